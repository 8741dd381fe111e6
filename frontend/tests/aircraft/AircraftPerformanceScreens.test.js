import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { normalizeProfile } from '../../src/js/aircraft/AircraftModel.js';
import * as manager from '../../src/js/aircraft/AircraftManager.js';
import { currentAircraftScreen, showAircraftScreen } from '../../src/js/aircraft/AircraftPanel.js';
import {
  buttonByText, change, click, inputNamed, screen as aircraftScreen, startAircraftPanel, texts as screenTexts,
  title as screenTitle, useAircraftPanelPage as useAircraftPage,
} from '../support/aircraftPanelPage.js';
import { settle } from '../support/fakeBridge.js';

const LITRES_PER_US_GALLON = 3.785411784;

function profileWith(overrides = {}) {
  return normalizeProfile({
    schemaVersion: 2,
    id: 'ac1',
    name: 'DR400',
    createdAt: '2024-01-01T00:00:00.000Z',
    defaultAltitudeFt: 5000,
    ...overrides,
  });
}

// Deux profils de croisière : « Éco » a deux lignes (0 ft 100 kt 20 L/h, 10000 ft 140 kt 30 L/h).
const CRUISE = {
  selectedProfileId: 'eco',
  profiles: [
    { id: 'eco', name: 'Éco', entries: [
      { id: 'e2', altitudeFt: 10000, powerSetting: '2300 tr/min', speedKt: 140, burnLph: 30 },
      { id: 'e1', altitudeFt: 0, powerSetting: '2300 tr/min', speedKt: 100, burnLph: 20 },
    ] },
    { id: 'fast', name: '', entries: [] },
  ],
};

const panel = () => document.getElementById('aircraftPanel');
const screen = aircraftScreen;
const title = screenTitle;
const texts = screenTexts;
const stored = () => manager.aircraftProfileById('ac1');
const cruiseOf = (id) => stored().performance.cruise.profiles.find((cruise) => cruise.id === id);

// L'avion est ouvert depuis la bibliothèque, puis l'écran demandé est empilé.
async function open(profile, screenId, params = {}) {
  const store = await startAircraftPanel([profile]);
  await click(screen().querySelector('[data-aircraft-id="ac1"]'));
  showAircraftScreen(screenId, params);
  return store;
}

function assertNoBadNumber() {
  assert.doesNotMatch(screen().textContent, /NaN|Infinity|undefined/);
}

useAircraftPage();

describe('écran des performances', () => {
  test('note puis lignes montée, croisière (nombre de profils), descente, plané', async () => {
    await open(profileWith({ performance: { cruise: CRUISE } }), 'performance');
    assert.equal(title(), 'Performances');
    assert.match(screen().querySelector('.aircraft-note').textContent, /temps, le carburant et le profil vertical/);
    const rows = [...screen().querySelectorAll('.aircraft-row')].map((row) => [
      row.getAttribute('data-screen'), row.querySelector('.aircraft-row-sub')?.textContent ?? '',
    ]);
    assert.deepEqual(rows, [['climb', ''], ['cruise', '2'], ['descent', ''], ['glide', '']]);
    await click(screen().querySelector('[data-screen="cruise"]'));
    assert.equal(currentAircraftScreen().id, 'cruise');
  });
});

describe('montée et descente', () => {
  // Taux de 1000 ft/min au niveau de la mer, 500 au plafond de 10000 ft : 750 à 5000 ft.
  const entries = [
    ['indicatedSpeed', '75', 'indicatedSpeedKt', 75],
    ['seaLevelRate', '1000', 'seaLevelRateFpm', 1000],
    ['seaLevelBurn', '30', 'seaLevelBurnLph', 30],
    ['ceiling', '10000', 'ceilingFt', 10000],
    ['ceilingRate', '500', 'ceilingRateFpm', 500],
    ['ceilingBurn', '20', 'ceilingBurnLph', 20],
  ];

  for (const phase of ['climb', 'descent']) {
    test(`${phase} : saisie, ligne interpolée à l’altitude par défaut, tenue même quand le champ suivant a le focus`, async () => {
      await open(profileWith(), phase);
      const line = () => screen().querySelector('.aircraft-interpolated').textContent;
      assert.equal(line(), 'Aucun taux renseigné');
      for (const [name, typed, key, value] of entries) {
        await change(inputNamed(name), typed);
        assert.equal(stored().performance[phase][key], value, name);
      }
      assert.equal(line(), 'À 5000 ft : 750 ft/min · 25.0 L/h');

      // Le pilote passe au champ suivant : pas de rendu, mais la ligne dérivée suit.
      const ceilingRate = inputNamed('ceilingRate');
      ceilingRate.focus();
      await change(inputNamed('seaLevelRate'), '1500');
      assert.equal(inputNamed('ceilingRate'), ceilingRate, 'rendu pendant la saisie');
      assert.equal(line(), 'À 5000 ft : 1000 ft/min · 25.0 L/h');
      ceilingRate.blur();
    });
  }

  test('pas de 50 et 500 bornés à zéro ; consommation en gallons US convertie à la saisie et à l’affichage', async () => {
    await open(profileWith({ units: { volume: 'usgal' } }), 'climb');
    const stepper = (name, sign) => [...inputNamed(name).closest('.aircraft-field').querySelectorAll('.aircraft-step')]
      .find((node) => node.textContent === sign);
    await click(stepper('seaLevelRate', '+'));
    await click(stepper('seaLevelRate', '+'));
    await click(stepper('ceiling', '+'));
    await click(stepper('ceilingRate', '−'));
    const climb = stored().performance.climb;
    assert.deepEqual([climb.seaLevelRateFpm, climb.ceilingFt, climb.ceilingRateFpm], [100, 500, 0]);

    assert.equal(inputNamed('seaLevelBurn').closest('.aircraft-field').querySelector('.aircraft-field-unit').textContent, 'gal US/h');
    await change(inputNamed('seaLevelBurn'), '10');
    assert.ok(Math.abs(stored().performance.climb.seaLevelBurnLph - 10 * LITRES_PER_US_GALLON) < 1e-9);
    assert.equal(inputNamed('seaLevelBurn').value, '10');
    // Plafond à 500 ft, l'altitude par défaut au-dessus : valeurs du plafond (0 ft/min, 0 gal/h).
    assert.equal(screen().querySelector('.aircraft-interpolated').textContent, 'À 5000 ft : 0 ft/min · 0.00 gal US/h');
    assertNoBadNumber();
  });
});

describe('croisière', () => {
  test('profil actif, une ligne par profil résolue à l’altitude par défaut, ajout ouvert', async () => {
    await open(profileWith({ performance: { cruise: CRUISE } }), 'cruise');
    assert.equal(title(), 'Croisière');
    assert.equal(inputNamed('activeCruise').value, 'eco');
    const rows = [...screen().querySelectorAll('[data-screen="cruiseProfile"]')].map((row) => [
      row.querySelector('.aircraft-row-label').textContent, row.querySelector('.aircraft-row-sub').textContent,
    ]);
    // Sans ligne, ni vitesse ni consommation : un tiret, jamais zéro.
    assert.deepEqual(rows, [
      ['Éco', '2 ligne(s) · 120 kt · 25.0 L/h'],
      ['Profil sans nom', '0 ligne(s) · — kt · — L/h'],
    ]);
    await change(inputNamed('activeCruise'), 'fast');
    assert.equal(stored().performance.cruise.selectedProfileId, 'fast');

    await click(buttonByText('Ajouter un profil de croisière'));
    const { id, params } = currentAircraftScreen();
    assert.equal(id, 'cruiseProfile');
    assert.deepEqual(cruiseOf(params.cruiseId), { id: params.cruiseId, name: '', entries: [] });
    assertNoBadNumber();
  });

  test('sans profil : ni sélecteur ni ligne, le texte vide', async () => {
    await open(profileWith(), 'cruise');
    assert.equal(inputNamed('activeCruise'), null);
    assert.deepEqual(texts('.aircraft-empty'), ['Aucun profil de croisière']);
  });
});

describe('profil de croisière', () => {
  // 30 gallons US utilisables, affichage en gallons US.
  const tank = { id: 't1', name: 'Principal', capacityL: 30 * LITRES_PER_US_GALLON, unusableL: 0 };
  const withTable = (overrides = {}) => profileWith({
    units: { volume: 'usgal' },
    fuel: { tanks: [tank] },
    performance: { cruise: { profiles: [{ id: 'eco', name: 'Éco', entries: [{ id: 'e1', altitudeFt: 0, powerSetting: '', speedKt: 0, burnLph: 0 }] }] } },
    ...overrides,
  });

  test('le panneau ne s’élargit que pour cet écran', async () => {
    await open(withTable(), 'cruise');
    assert.equal(panel().classList.contains('is-wide'), false);
    await click(screen().querySelector('[data-screen="cruiseProfile"]'));
    assert.equal(panel().classList.contains('is-wide'), true);
    await click(buttonByText('Retour'));
    assert.equal(currentAircraftScreen().id, 'cruise');
    assert.equal(panel().classList.contains('is-wide'), false);
  });

  test('autonomie et distance recalculées sur place pendant la frappe, sans rendu ni perte du focus', async () => {
    await open(withTable(), 'cruiseProfile', { cruiseId: 'eco' });
    const cells = () => [texts('.aircraft-cruise-endurance')[0], texts('.aircraft-cruise-range')[0]];
    assert.deepEqual(cells(), ['—', '—']);
    const speed = inputNamed('entrySpeed');
    const burn = inputNamed('entryBurn');
    const cases = [
      { label: '10 gal/h à 100 kt', speed: '100', burn: '10', expected: ['3:00', '300'] },
      { label: 'minutes arrondies sur deux chiffres', speed: '100', burn: '27.69', expected: ['1:05', '108'] },
      { label: 'virgule décimale', speed: '100', burn: '27,69', expected: ['1:05', '108'] },
      { label: 'vitesse vide : autonomie seule', speed: '', burn: '10', expected: ['3:00', '—'] },
      { label: 'consommation nulle', speed: '100', burn: '0', expected: ['—', '—'] },
      { label: 'consommation vide', speed: '100', burn: '', expected: ['—', '—'] },
      { label: 'texte illisible', speed: 'abc', burn: '1e999', expected: ['—', '—'] },
    ];
    for (const { label, speed: speedText, burn: burnText, expected } of cases) {
      speed.focus();
      speed.value = speedText;
      speed.dispatchEvent(new window.Event('input'));
      burn.focus();
      burn.value = burnText;
      burn.dispatchEvent(new window.Event('input'));
      await settle();
      assert.deepEqual(cells(), expected, label);
      assert.equal(inputNamed('entryBurn'), burn, `${label} : rendu pendant la frappe`);
      assert.equal(document.activeElement, burn, label);
      assertNoBadNumber();
    }
    // La frappe seule n'écrit rien ; la sortie du champ enregistre en litres.
    assert.equal(cruiseOf('eco').entries[0].burnLph, 0);
    await change(speed, '100');
    await change(burn, '10');
    assert.equal(cruiseOf('eco').entries[0].speedKt, 100);
    assert.ok(Math.abs(cruiseOf('eco').entries[0].burnLph - 10 * LITRES_PER_US_GALLON) < 1e-9);
    assert.equal(inputNamed('entryBurn'), burn, 'rendu avec le focus dans le tableau');
    assert.deepEqual(cells(), ['3:00', '300']);
    burn.blur();
  });

  test('nom, ajout d’une ligne, régime en texte, colonnes en unités d’affichage', async () => {
    await open(withTable(), 'cruiseProfile', { cruiseId: 'eco' });
    assert.deepEqual(texts('.aircraft-cruise-table th'),
      ['Altitude (ft)', 'Consommation (gal US/h)', 'Régime', 'TAS (kt)', 'Autonomie (h:mm)', 'Distance franchissable (NM)', '']);
    await change(inputNamed('cruiseName'), '<b>Rapide</b>');
    assert.equal(cruiseOf('eco').name, '<b>Rapide</b>');
    await click(buttonByText('Ajouter une ligne'));
    const entries = cruiseOf('eco').entries;
    assert.equal(entries.length, 2);
    assert.deepEqual({ ...entries[1], id: undefined }, { id: undefined, altitudeFt: 0, powerSetting: '', speedKt: 0, burnLph: 0 });
    assert.match(entries[1].id, /^entry-/);
    await change(inputNamed('entryPower', 1), ' 2400 tr/min ');
    await change(inputNamed('entryAltitude', 1), '4500');
    assert.deepEqual([cruiseOf('eco').entries[1].powerSetting, cruiseOf('eco').entries[1].altitudeFt], ['2400 tr/min', 4500]);
    assert.equal(screen().querySelector('b'), null);
    assertNoBadNumber();
  });

  test('suppression d’une ligne puis du profil, en deux temps ; le profil actif supprimé n’est plus désigné', async () => {
    const profile = withTable();
    profile.performance.cruise.selectedProfileId = 'eco';
    profile.performance.cruise.profiles.push({ id: 'other', name: 'Autre', entries: [] });
    await open(normalizeProfile(profile), 'cruise');
    await click(screen().querySelector('[data-screen="cruiseProfile"]'));

    await click(screen().querySelector('.aircraft-cell-tools .aircraft-delete'));
    assert.deepEqual(texts('.aircraft-confirm-question'), ['Supprimer cette ligne ?']);
    await click(buttonByText('Annuler'));
    assert.equal(cruiseOf('eco').entries.length, 1);
    assert.equal(screen().querySelectorAll('[data-entry-id]').length, 1);
    await click(screen().querySelector('.aircraft-cell-tools .aircraft-delete'));
    const confirm = buttonByText('Supprimer');
    confirm.click();
    confirm.click();
    await settle();
    await settle();
    assert.deepEqual(cruiseOf('eco').entries, []);
    assert.deepEqual(texts('.aircraft-empty'), ['Aucune ligne']);

    await click(buttonByText('Supprimer le profil de croisière'));
    assert.deepEqual(texts('.aircraft-confirm-question'), ['Supprimer le profil « Éco » ?']);
    await click(buttonByText('Annuler'));
    assert.ok(cruiseOf('eco'));
    await click(buttonByText('Supprimer le profil de croisière'));
    await click(buttonByText('Supprimer'));
    assert.equal(cruiseOf('eco'), undefined);
    assert.deepEqual(stored().performance.cruise.profiles.map((cruise) => cruise.id), ['other']);
    assert.equal(stored().performance.cruise.selectedProfileId, '');
    assert.equal(currentAircraftScreen().id, 'cruise');
    assert.equal(inputNamed('activeCruise').value, 'other');
    assert.equal(panel().classList.contains('is-wide'), false);
  });
});

describe('plané', () => {
  test('finesse au pas de 0,5, ou vitesse et taux de chute ; distance depuis l’altitude par défaut', async () => {
    // 6076.11548556 ft = 1 NM : la distance vaut la finesse.
    await open(profileWith({ defaultAltitudeFt: 6076.11548556 }), 'glide');
    const line = () => screen().querySelector('.aircraft-glide-distance').textContent;
    assert.equal(line(), 'Renseignez la finesse, ou la vitesse et le taux de chute');
    const plus = [...inputNamed('glideRatio').closest('.aircraft-field').querySelectorAll('.aircraft-step')].find((node) => node.textContent === '+');
    await click(plus);
    assert.equal(stored().performance.glide.glideRatio, 0.5);
    assert.equal(line(), 'Distance de plané depuis l’altitude par défaut : 0.5 NM');

    const cases = [
      { label: 'finesse saisie', ratio: '10', speed: '', sink: '', expected: 'Distance de plané depuis l’altitude par défaut : 10.0 NM' },
      // 60 kt et 600 ft/min : finesse 6076.1 / 600 ≈ 10.13.
      { label: 'vitesse et taux de chute', ratio: '', speed: '60', sink: '600', expected: 'Distance de plané depuis l’altitude par défaut : 10.1 NM' },
      { label: 'taux de chute nul', ratio: '0', speed: '60', sink: '0', expected: 'Renseignez la finesse, ou la vitesse et le taux de chute' },
    ];
    for (const { label, ratio, speed, sink, expected } of cases) {
      // Le focus reste dans le panneau : la ligne suit sans rendu.
      inputNamed('sinkRate').focus();
      await change(inputNamed('glideRatio'), ratio);
      await change(inputNamed('glideSpeed'), speed);
      await change(inputNamed('sinkRate'), sink);
      assert.equal(line(), expected, label);
      assertNoBadNumber();
    }
  });
});
