import { afterEach, beforeEach, describe, mock, test } from 'node:test';
import assert from 'node:assert/strict';

import { DEFAULT_AIRCRAFT, normalizeProfile } from '../../src/js/aircraft/AircraftModel.js';
import { setLanguage } from '../../src/js/i18n.js';
import { state } from '../../src/js/state.js';
import { initPrefs } from '../../src/js/storage/PrefsManager.js';
import { installAircraftStore } from '../support/aircraftPanelPage.js';
import { installDom, pageMarkup } from '../support/dom.js';
import { callsOf, resetPage, settle } from '../support/fakeBridge.js';

const copy = (value) => JSON.parse(JSON.stringify(value));

// Chaque import a son propre état de module (liste, sélection, abonnés).
let instanceCount = 0;
function freshManager() {
  instanceCount += 1;
  return import(`../../src/js/aircraft/AircraftManager.js?instance=${instanceCount}`);
}

const FLAT_ROW = Object.freeze({
  id: 'flat1',
  name: 'DR400',
  groundSpeedKt: 110,
  climbRateFpm: 700,
  descentRateFpm: 500,
  fuelBurnLph: 30,
  fuelCapacityL: 110,
  tickIntervalMin: 2,
  createdAt: '2024-03-01T08:00:00+00:00',
  updatedAt: '2024-03-02T09:30:00+00:00',
});

function documentOf(overrides) {
  return normalizeProfile({ schemaVersion: 2, createdAt: '2024-01-01T00:00:00.000Z', ...overrides });
}

async function startNative(options) {
  const bench = installAircraftStore(options);
  await initPrefs();
  const manager = await freshManager();
  await manager.initAircraftProfiles();
  await settle();
  return { ...bench, manager };
}

const fieldValue = (id) => document.getElementById(id).value;
const optionTexts = () => [...document.getElementById('aircraftProfileSelect').options].map((option) => option.textContent);

let dom;
let redraws;
let navDirty;

beforeEach(() => {
  mock.timers.enable({ apis: ['setTimeout'] });
  dom = installDom({ html: pageMarkup('aircraftPanel') + pageMarkup('verticalProfilePanel') });
  redraws = mock.fn();
  navDirty = mock.fn();
  window.redrawRoute = redraws;
  window._navDirty = navDirty;
  state.currentNavId = null;
  state.tickInterval = 1;
  state.verticalPlan = { climbRateFpm: 500, descentRateFpm: 500, constraints: [], alternateConstraint: null };
});

afterEach(async () => {
  await resetPage(mock);
  await setLanguage('fr', { persist: false });
  dom.remove();
});

describe('démarrage', () => {
  test('un profil plat lu de la base est réécrit une fois, sans marque, aux identifiants dérivés ; un document de version 2 ne l’est pas', async () => {
    const current = documentOf({ id: 'v2', name: 'Cessna', registration: 'F-HABC' });
    const { store, puts, manager } = await startNative({ profiles: [FLAT_ROW, current], prefs: { selectedAircraftProfileId: 'flat1' } });
    assert.equal(puts().length, 1);
    const [{ profile, markDirty }] = puts();
    assert.equal(markDirty, false);
    assert.equal(profile.id, 'flat1');
    assert.equal(profile.updatedAt, FLAT_ROW.updatedAt);
    assert.deepEqual(profile.fuel.tanks.map((tank) => tank.id), ['tank-flat1-1']);
    assert.equal(manager.aircraftProfileById('flat1').fuel.tanks[0].id, 'tank-flat1-1');

    // Préférence suivie, chiffres recopiés dans les champs cachés et l'état partagé, sans redessin.
    assert.equal(manager.selectedAircraftId(), 'flat1');
    assert.deepEqual(['gs', 'profileClimbRate', 'profileDescentRate', 'aircraftFuelBurn', 'aircraftFuelCapacity', 'aircraftTickInterval'].map(fieldValue),
      ['110', '700', '500', '30', '110', '2']);
    assert.deepEqual([state.tickInterval, state.verticalPlan.climbRateFpm, state.verticalPlan.descentRateFpm], [2, 700, 500]);
    assert.equal(redraws.mock.callCount(), 0);
    assert.deepEqual(optionTexts(), ['DR400', 'Cessna']);
    assert.equal(fieldValue('aircraftProfileSelect'), 'flat1');

    // Second démarrage sur la base réécrite : plus rien à migrer, mêmes identifiants.
    const before = puts().length;
    const again = await freshManager();
    await again.initAircraftProfiles();
    assert.equal(puts().length, before);
    assert.equal(again.aircraftProfileById('flat1').fuel.tanks[0].id, 'tank-flat1-1');
    assert.equal(store.profiles[0].schemaVersion, 2);
  });

  test('deux installations qui migrent le même profil plat obtiennent les mêmes identifiants', async () => {
    const first = await startNative({ profiles: [FLAT_ROW] });
    const firstDoc = first.puts()[0].profile;
    await resetPage(mock);
    mock.timers.enable({ apis: ['setTimeout'] });
    const second = await startNative({ profiles: [FLAT_ROW] });
    assert.deepEqual(second.puts()[0].profile, firstDoc);
  });

  test('base vide : la liste locale, ou le profil par défaut, est écrite dans la base ; préférence absente : le premier', async () => {
    localStorage.setItem('ventrel_aircraft_profiles', JSON.stringify([{ id: 'local1', name: 'Robin' }, 'déchet']));
    const { puts, manager } = await startNative();
    assert.deepEqual(puts().map(({ profile, markDirty }) => [profile.id, markDirty]), [['local1', undefined]]);
    assert.equal(manager.selectedAircraftId(), 'local1');

    localStorage.clear();
    const bare = await startNative();
    assert.deepEqual(bare.puts().map(({ profile }) => profile.id), ['default-aircraft']);
    assert.deepEqual(bare.manager.listAircraftProfiles().map((profile) => profile.id), ['default-aircraft']);
  });

  test('base illisible : la copie locale sert, rien n’est écrit dans la base', async () => {
    mock.method(console, 'error', () => {});
    const { puts, manager } = await startNative({ fail: { db_get_aircraft_profiles: 'disque plein' } });
    assert.deepEqual(puts(), []);
    assert.deepEqual(manager.listAircraftProfiles().map((profile) => profile.id), ['default-aircraft']);
  });

  test('sans coquille : le stockage local, illisible compté vide, réécrit avec le profil par défaut', async () => {
    localStorage.setItem('ventrel_aircraft_profiles', '{pas du json');
    const manager = await freshManager();
    await manager.initAircraftProfiles();
    const stored = JSON.parse(localStorage.getItem('ventrel_aircraft_profiles'));
    assert.deepEqual(stored.map((profile) => profile.id), ['default-aircraft']);
    await manager.updateSelectedAircraftProfile((profile) => { profile.name = 'Jodel'; });
    assert.equal(JSON.parse(localStorage.getItem('ventrel_aircraft_profiles'))[0].name, 'Jodel');
    assert.equal(await manager.reloadAircraftFromDb(), null);
  });
});

describe('bibliothèque', () => {
  test('noms affichés : le nom, sinon l’immatriculation, sinon « Avion » suivi du rang ; en anglais « Aircraft »', async () => {
    const { manager } = await startNative({
      profiles: [documentOf({ id: 'a' }), documentOf({ id: 'b' }), documentOf({ id: 'c', registration: ' F-GKTA ' }), documentOf({ id: 'd', name: ' Robin ' })],
    });
    assert.deepEqual(optionTexts(), ['Avion', 'Avion 2', 'F-GKTA', 'Robin']);
    await setLanguage('en', { persist: false });
    assert.deepEqual(manager.listAircraftProfiles().map(manager.aircraftDisplayName), ['Aircraft', 'Aircraft 2', 'F-GKTA', 'Robin']);
    assert.equal(manager.aircraftProfileById('a').name, '');
    assert.deepEqual(manager.aircraftSummaryById('d'), { id: 'd', name: 'Robin', groundSpeedKt: 120 });
    assert.equal(manager.aircraftSummaryById('absent'), null);
  });

  test('modifier : une affectation d’une ligne renomme sans ajouter ; un objet rendu remplace le profil ; écriture marquée', async () => {
    const { puts, manager } = await startNative({ profiles: [documentOf({ id: 'a', name: 'Robin' })] });
    await manager.updateAircraftProfile('a', (profile) => (profile.name = 'Jodel'));
    assert.deepEqual(manager.listAircraftProfiles().map((profile) => [profile.id, profile.name]), [['a', 'Jodel']]);
    const [written] = puts().slice(-1);
    assert.equal(written.markDirty, undefined);
    assert.notEqual(written.profile.updatedAt, '2024-01-01T00:00:00.000Z');

    // L'identifiant reste celui du profil modifié, même si le remplaçant en porte un autre.
    await manager.updateAircraftProfile('a', () => ({ id: 'autre', name: 'Remplaçant', groundSpeedKt: 95 }));
    assert.deepEqual(manager.listAircraftProfiles().map((profile) => [profile.id, profile.name, profile.groundSpeedKt]), [['a', 'Remplaçant', 95]]);
    await manager.updateAircraftProfile('a', () => [1, 2]);
    assert.equal(manager.listAircraftProfiles().length, 1);
  });

  test('modifier l’avion sélectionné : chiffres recalculés et navigation sale ; un autre : les abonnés, sans redessin', async () => {
    const { manager } = await startNative({ profiles: [documentOf({ id: 'a' }), documentOf({ id: 'b' })] });
    state.currentNavId = 'nav-1';
    const heard = mock.fn();
    manager.onAircraftProfilesChanged(heard);

    await manager.updateAircraftProfile('a', (profile) => { profile.name = 'Robin'; });
    assert.deepEqual([redraws.mock.callCount(), navDirty.mock.callCount(), heard.mock.callCount()], [0, 0, 0]);

    await manager.updateAircraftProfile('a', (profile) => { profile.groundSpeedKt = 105; });
    assert.deepEqual([redraws.mock.callCount(), navDirty.mock.calls.map((call) => call.arguments), heard.mock.callCount()], [1, [[true]], 0]);
    assert.equal(fieldValue('gs'), '105');

    await manager.updateAircraftProfile('a', (profile) => { profile.name = 'Robin bis'; }, { applyCore: true });
    assert.equal(redraws.mock.callCount(), 2);

    await manager.updateAircraftProfile('b', (profile) => { profile.groundSpeedKt = 150; });
    assert.deepEqual([redraws.mock.callCount(), heard.mock.callCount()], [2, 1]);
    assert.equal(fieldValue('gs'), '105');
  });

  test('un modificateur qui lève ne change rien ; une écriture refusée rejette', async () => {
    const { manager } = await startNative({ profiles: [documentOf({ id: 'a', name: 'Robin' })], fail: {} });
    await assert.rejects(manager.updateAircraftProfile('a', () => { throw new Error('saisie'); }), /saisie/);
    assert.equal(manager.aircraftProfileById('a').name, 'Robin');
  });

  test('ajouter : copie de l’avion sélectionné sans identifiant, dates, immatriculation ni nom ; sélectionnée ou non', async () => {
    const source = documentOf({ id: 'a', name: 'Robin', registration: 'F-GKTA', groundSpeedKt: 105, fuel: { tanks: [{ id: 't1', capacityL: 100 }] } });
    const { store, manager } = await startNative({ profiles: [source] });
    const heard = mock.fn();
    manager.onAircraftProfilesChanged(heard);

    const added = await manager.addAircraftProfile({ select: false });
    assert.notEqual(added.id, 'a');
    assert.match(added.id, /^aircraft-/);
    assert.deepEqual([added.name, added.registration, added.groundSpeedKt, added.fuel.tanks[0].capacityL], ['', '', 105, 100]);
    assert.notEqual(added.createdAt, source.createdAt);
    assert.equal(manager.selectedAircraftId(), 'a');
    assert.equal(heard.mock.callCount(), 1);
    assert.ok(store.profiles.some((profile) => profile.id === added.id));

    const selected = await manager.addAircraftProfile();
    assert.equal(manager.selectedAircraftId(), selected.id);
    assert.equal(store.settings.prefs.selectedAircraftProfileId, selected.id);
    assert.deepEqual(optionTexts(), ['Robin', 'Avion 2', 'Avion 3']);
  });

  test('ajout refusé par la base : la liste ne change pas', async () => {
    const { manager } = await startNative({ profiles: [documentOf({ id: 'a' })], fail: { db_put_aircraft_profile: 'disque plein' } });
    mock.method(console, 'warn', () => {});
    await assert.rejects(manager.addAircraftProfile(), /disque plein/);
    assert.deepEqual(manager.listAircraftProfiles().map((profile) => profile.id), ['a']);
  });

  test('supprimer : jamais le dernier ni un inconnu ; l’avion sélectionné cède la place au premier', async () => {
    const { calls, store, manager } = await startNative({
      profiles: [documentOf({ id: 'a' }), documentOf({ id: 'b' }), documentOf({ id: 'c' })],
      prefs: { selectedAircraftProfileId: 'b' },
    });
    assert.equal(await manager.deleteAircraftProfile('absent'), false);
    assert.equal(await manager.deleteAircraftProfile('b'), true);
    assert.equal(manager.selectedAircraftId(), 'a');
    assert.equal(store.settings.prefs.selectedAircraftProfileId, 'a');
    assert.equal(await manager.deleteAircraftProfile('c'), true);
    assert.equal(document.getElementById('aircraftProfileDelete').disabled, true);
    assert.equal(await manager.deleteAircraftProfile('a'), false);
    assert.deepEqual(callsOf(calls, 'db_delete_aircraft_profile').map((call) => call.args.id), ['b', 'c']);
    assert.deepEqual(manager.listAircraftProfiles().map((profile) => profile.id), ['a']);
  });

  test('suppression refusée par la base : la liste reste entière', async () => {
    const { manager } = await startNative({
      profiles: [documentOf({ id: 'a' }), documentOf({ id: 'b' })], fail: { db_delete_aircraft_profile: 'verrouillée' },
    });
    mock.method(console, 'warn', () => {});
    await assert.rejects(manager.deleteAircraftProfile('b'), /verrouillée/);
    assert.deepEqual(manager.listAircraftProfiles().map((profile) => profile.id), ['a', 'b']);
  });

  test('sélection : par identifiant sur-le-champ, ou attendue avec la préférence ; inconnue : false', async () => {
    const { store, manager } = await startNative({ profiles: [documentOf({ id: 'a' }), documentOf({ id: 'b', tickIntervalMin: 5 })] });
    const heard = mock.fn();
    manager.onAircraftProfilesChanged(heard);
    assert.equal(manager.selectAircraftProfileById('absent'), false);
    assert.equal(manager.selectAircraftProfileById('b'), true);
    assert.deepEqual([manager.selectedAircraftId(), state.tickInterval, redraws.mock.callCount(), heard.mock.callCount()], ['b', 5, 0, 1]);
    await settle();
    assert.equal(store.settings.prefs.selectedAircraftProfileId, 'b');

    state.currentNavId = 'nav-1';
    assert.equal(await manager.selectAircraftProfile('a'), true);
    assert.deepEqual([state.tickInterval, redraws.mock.callCount(), navDirty.mock.callCount(), heard.mock.callCount()], [1, 1, 1, 2]);
    assert.equal(await manager.selectAircraftProfile('absent'), false);
  });

  test('chiffres du profil vertical : seules les valeurs positives remplacent le noyau plat', async () => {
    const { puts, manager } = await startNative({ profiles: [documentOf({ id: 'a', groundSpeedKt: 100, climbRateFpm: 600, descentRateFpm: 400 })] });
    const heard = mock.fn();
    manager.onAircraftProfilesChanged(heard);
    manager.updateSelectedAircraftPerformanceFromInputs({ groundSpeedKt: 110, climbRateFpm: -5, descentRateFpm: 'abc' });
    await settle();
    const profile = manager.getSelectedAircraftProfile();
    assert.deepEqual([profile.groundSpeedKt, profile.climbRateFpm, profile.descentRateFpm], [110, 600, 400]);
    assert.equal(puts().slice(-1)[0].profile.groundSpeedKt, 110);
    assert.equal(heard.mock.callCount(), 1);
    assert.equal(manager.selectedAircraftPerformance().groundSpeedKt, 110);
  });

  test('un abonné qui lève est journalisé, les autres sont appelés ; se désabonner', async () => {
    const { manager } = await startNative({ profiles: [documentOf({ id: 'a' }), documentOf({ id: 'b' })] });
    const errors = mock.method(console, 'error', () => {});
    const heard = mock.fn();
    manager.onAircraftProfilesChanged(() => { throw new Error('abonné'); });
    const unsubscribe = manager.onAircraftProfilesChanged(heard);
    manager.selectAircraftProfileById('b');
    assert.equal(heard.mock.callCount(), 1);
    assert.equal(errors.mock.calls[0].arguments[0], '[aircraft] abonné en erreur:');
    unsubscribe();
    manager.selectAircraftProfileById('a');
    assert.equal(heard.mock.callCount(), 1);
  });
});

describe('rechargement après un tirage', () => {
  test('un profil venu du compte est listé ; l’avion sélectionné supprimé ailleurs cède la place au premier', async () => {
    const { store, manager } = await startNative({ profiles: [documentOf({ id: 'a' }), documentOf({ id: 'b' })], prefs: { selectedAircraftProfileId: 'b' } });
    store.profiles = [documentOf({ id: 'a' }), documentOf({ id: 'z', name: 'Venu du compte' })];
    const list = await manager.reloadAircraftFromDb();
    assert.deepEqual(list.map((profile) => profile.id), ['a', 'z']);
    assert.equal(manager.selectedAircraftId(), 'a');
    assert.equal(redraws.mock.callCount(), 1);
    assert.deepEqual(optionTexts(), ['Avion', 'Venu du compte']);
  });

  test('nouveaux chiffres pour l’avion sélectionné : recopiés et redessinés ; tirage identique : pas de redessin', async () => {
    const { store, manager } = await startNative({ profiles: [documentOf({ id: 'a', groundSpeedKt: 100 })] });
    const heard = mock.fn();
    manager.onAircraftProfilesChanged(heard);
    await manager.reloadAircraftFromDb();
    assert.deepEqual([redraws.mock.callCount(), heard.mock.callCount()], [0, 1]);
    store.profiles = [documentOf({ id: 'a', groundSpeedKt: 125 })];
    await manager.reloadAircraftFromDb();
    assert.deepEqual([redraws.mock.callCount(), fieldValue('gs')], [1, '125']);
  });

  test('un profil plat tiré est réécrit sans marque ; une réponse vide ne change rien', async () => {
    const { store, puts, manager } = await startNative({ profiles: [documentOf({ id: 'a' })] });
    store.profiles = [documentOf({ id: 'a' }), copy(FLAT_ROW)];
    await manager.reloadAircraftFromDb();
    assert.deepEqual(puts().map(({ profile, markDirty }) => [profile.id, markDirty]), [['flat1', false]]);
    store.profiles = [];
    assert.equal(await manager.reloadAircraftFromDb(), null);
    assert.deepEqual(manager.listAircraftProfiles().map((profile) => profile.id), ['a', 'flat1']);
  });

  test('pendant une saisie dans un champ avion, ou quand une garde le demande, rien ne change', async () => {
    const { calls, store, manager } = await startNative({ profiles: [documentOf({ id: 'a', name: 'Robin' })] });
    store.profiles = [documentOf({ id: 'a', name: 'Changé ailleurs' })];
    const reads = () => callsOf(calls, 'db_get_aircraft_profiles').length;
    const readsBefore = reads();

    const typing = document.createElement('input');
    document.getElementById('aircraftPanel').append(typing);
    typing.focus();
    assert.equal(await manager.reloadAircraftFromDb(), null);
    typing.blur();

    const errors = mock.method(console, 'error', () => {});
    manager.registerAircraftEditingGuard(() => { throw new Error('garde'); });
    const unregister = manager.registerAircraftEditingGuard(() => true);
    assert.equal(await manager.reloadAircraftFromDb(), null);
    assert.equal(reads(), readsBefore);
    assert.equal(manager.aircraftProfileById('a').name, 'Robin');
    assert.equal(errors.mock.calls[0].arguments[0], '[aircraft] garde de saisie en erreur:');

    unregister();
    await manager.reloadAircraftFromDb();
    assert.equal(manager.aircraftProfileById('a').name, 'Changé ailleurs');
  });
});

describe('champs cachés de l’ancien panneau', () => {
  const change = (id, value) => {
    const element = document.getElementById(id);
    element.value = value;
    element.dispatchEvent(new Event('change'));
  };

  test('liste, ajout, nom, repères et carburant passent par le gestionnaire', async () => {
    const { puts, manager } = await startNative({ profiles: [documentOf({ id: 'a', name: 'Robin' }), documentOf({ id: 'b', name: 'Jodel' })] });
    change('aircraftProfileSelect', 'b');
    await settle();
    assert.equal(manager.selectedAircraftId(), 'b');

    const writes = puts().length;
    change('aircraftProfileName', '   ');
    change('aircraftProfileName', 'Jodel');
    await settle();
    assert.equal(puts().length, writes);
    change('aircraftProfileName', ' Jodel D140 ');
    await settle();
    assert.equal(manager.aircraftProfileById('b').name, 'Jodel D140');

    change('aircraftTickInterval', '5');
    await settle();
    assert.deepEqual([manager.aircraftProfileById('b').tickIntervalMin, state.tickInterval], [5, 5]);
    assert.ok(redraws.mock.callCount() >= 1);

    change('aircraftFuelBurn', '28,5');
    change('aircraftFuelCapacity', 'abc');
    await settle();
    await settle();
    const profile = manager.aircraftProfileById('b');
    assert.deepEqual([profile.fuelBurnLph, profile.fuelCapacityL, fieldValue('aircraftFuelBurn'), fieldValue('aircraftFuelCapacity')], [28.5, 0, '28.5', '']);

    document.getElementById('aircraftProfileAdd').click();
    await settle();
    await settle();
    assert.equal(manager.listAircraftProfiles().length, 3);
  });

  test('une sélection refusée est annoncée par une alerte et ne change rien', async () => {
    const { manager } = await startNative({
      profiles: [documentOf({ id: 'a' }), documentOf({ id: 'b' })], fail: { db_put_setting: 'base verrouillée' },
    });
    mock.method(console, 'error', () => {});
    mock.method(console, 'warn', () => {});
    change('aircraftProfileSelect', 'b');
    await settle();
    await settle();
    assert.equal(manager.selectedAircraftId(), 'a');
    assert.equal(document.querySelector('dialog.app-alert p')?.textContent, 'Sélection avion impossible: base verrouillée');
  });
});

describe('champs du profil vertical que les tableaux de l’avion donnent', () => {
  const CLIMB = { seaLevelRateFpm: 800, ceilingFt: 10000, ceilingRateFpm: 300 };
  const DESCENT = { seaLevelRateFpm: 600 };
  const CRUISE = { selectedProfileId: 'c', profiles: [{ id: 'c', name: 'Éco', entries: [{ altitudeFt: 0, speedKt: 105, burnLph: 26 }] }] };
  const locks = () => ['gs', 'profileClimbRate', 'profileDescentRate'].map((id) => document.getElementById(id).readOnly);

  // Sans tableau, la saisie du panneau est le chiffre plat que les calculs prennent ; avec un
  // tableau, elle ne ferait rien : le champ est verrouillé et dit pourquoi.
  test('verrouillés un par un selon le tableau qui existe, rendus à la saisie sans tableau', async () => {
    const { manager } = await startNative({
      profiles: [
        documentOf({ id: 'plat', name: 'Plat' }),
        documentOf({ id: 'montee', name: 'Montée', performance: { climb: CLIMB } }),
        documentOf({ id: 'descente', name: 'Descente', performance: { descent: DESCENT } }),
        documentOf({ id: 'croisiere', name: 'Croisière', performance: { cruise: CRUISE } }),
        documentOf({ id: 'tout', name: 'Tout', performance: { climb: CLIMB, descent: DESCENT, cruise: CRUISE } }),
      ],
    });
    for (const [id, expected, values] of [
      ['montee', [false, true, false], ['120', '800', '500']],
      ['descente', [false, false, true], ['120', '500', '600']],
      ['croisiere', [true, false, false], ['105', '500', '500']],
      ['tout', [true, true, true], ['105', '800', '600']],
      ['plat', [false, false, false], ['120', '500', '500']],
    ]) {
      assert.equal(manager.selectAircraftProfileById(id), true, id);
      assert.deepEqual(locks(), expected, id);
      assert.deepEqual(['gs', 'profileClimbRate', 'profileDescentRate'].map(fieldValue), values, id);
    }
    assert.equal(document.getElementById('profileClimbRate').hasAttribute('title'), false);

    manager.selectAircraftProfileById('montee');
    assert.equal(document.getElementById('profileClimbRate').title,
      'Donné par les tableaux de performances de l’avion « Montée » (Avion › Performances)');
    await setLanguage('en', { persist: false });
    assert.equal(document.getElementById('profileClimbRate').title, 'Given by the performance tables of the aircraft “Montée” (Aircraft › Performance)');
  });

  test('un tableau ajouté à l’avion sélectionné verrouille son champ', async () => {
    const { manager } = await startNative({ profiles: [documentOf({ id: 'a', name: 'Robin' })] });
    assert.deepEqual(locks(), [false, false, false]);
    await manager.updateSelectedAircraftProfile((profile) => { profile.performance.climb = { ...CLIMB }; });
    assert.deepEqual(locks(), [false, true, false]);
    assert.equal(fieldValue('profileClimbRate'), '800');
  });
});

describe('silhouettes', () => {
  test('cinq dessins en traits seuls ; un genre inconnu donne « other » ; la classe est nettoyée', async () => {
    const { AIRCRAFT_ICON_KINDS, aircraftIconSvg } = await import('../../src/js/aircraft/AircraftIcons.js');
    assert.deepEqual([...AIRCRAFT_ICON_KINDS], ['fixedWing', 'microlight', 'helicopter', 'glider', 'other']);
    const drawings = AIRCRAFT_ICON_KINDS.map((kind) => aircraftIconSvg(kind));
    assert.equal(new Set(drawings).size, 5);
    for (const svg of drawings) {
      const root = new window.DOMParser().parseFromString(svg, 'image/svg+xml').documentElement;
      assert.equal(root.tagName.toLowerCase(), 'svg');
      assert.deepEqual([root.getAttribute('viewBox'), root.getAttribute('aria-hidden'), root.getAttribute('class')], ['0 0 24 24', 'true', 'hicon']);
      assert.doesNotMatch(svg, /\b(fill|stroke|stroke-width|style|color)=/);
    }
    assert.equal(aircraftIconSvg('rocket'), aircraftIconSvg('other'));
    assert.equal(aircraftIconSvg(undefined), aircraftIconSvg('other'));
    assert.equal(aircraftIconSvg('toString'), aircraftIconSvg('other'));
    assert.match(aircraftIconSvg('glider', { className: 'ab"c<d>e' }), /class="abcde"/);
    assert.match(aircraftIconSvg('glider', { className: 'lib-icon is_sel' }), /class="lib-icon is_sel"/);
    assert.match(aircraftIconSvg('glider', { className: '"<>' }), /class="hicon"/);
    assert.equal(DEFAULT_AIRCRAFT.iconKind, 'fixedWing');
  });
});
