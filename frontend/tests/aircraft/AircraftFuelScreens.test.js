import { beforeEach, describe, mock, test } from 'node:test';
import assert from 'node:assert/strict';

import { normalizeProfile } from '../../src/js/aircraft/AircraftModel.js';
import * as manager from '../../src/js/aircraft/AircraftManager.js';
import {
  currentAircraftScreen, fuelTransferEditor, showAircraftScreen,
} from '../../src/js/aircraft/AircraftPanel.js';
import { openAircraft } from '../../src/js/aircraft/AircraftScreenKit.js';
import {
  buttonByText, change, click, inputNamed, screen, startAircraftPanel, startAircraftPanelBench, texts, useAircraftPanelPage,
} from '../support/aircraftPanelPage.js';
import { installDom } from '../support/dom.js';
import { resetPage, settle } from '../support/fakeBridge.js';

const close = (actual, expected, digits, label) => assert.ok(Math.abs(actual - expected) < 10 ** -digits, `${label}: ${actual} ≠ ${expected}`);

// Deux réservoirs d'aile, un croisière de 20 L/h au niveau de la mer et 40 L/h à 5000 ft.
function profileWith({ units = {}, fuel = {}, ...overrides } = {}) {
  return normalizeProfile({
    schemaVersion: 2,
    id: 'ac1',
    name: 'DR400',
    createdAt: '2024-01-01T00:00:00.000Z',
    defaultAltitudeFt: 2500,
    units,
    fuel: {
      tanks: [
        { id: 't1', name: 'Principal', armMm: 1100, capacityL: 100, defaultQtyL: 80, unusableL: 5 },
        { id: 't2', name: 'Auxiliaire', armMm: 900, capacityL: 40, defaultQtyL: 40, unusableL: 0 },
      ],
      consumption: { taxiTakeoffL: 2, landingL: 1, holdingMin: 30, reserveMin: 30, contingencyPercent: 10 },
      ...fuel,
    },
    performance: {
      cruise: { profiles: [{ id: 'c1', name: 'Éco', entries: [
        { id: 'e1', altitudeFt: 0, speedKt: 100, burnLph: 20 },
        { id: 'e2', altitudeFt: 5000, speedKt: 110, burnLph: 40 },
      ] }] },
    },
    ...overrides,
  });
}

const stored = () => manager.aircraftProfileById('ac1');

async function openScreen(profile, id, params = {}) {
  const store = await startAircraftPanel([profile]);
  openAircraft('ac1');
  // Un réservoir s'ouvre depuis l'écran carburant.
  if (id === 'tank') showAircraftScreen('fuel');
  if (id !== 'aircraft') showAircraftScreen(id, params);
  await settle();
  return store;
}

useAircraftPanelPage();

describe('écran carburant', () => {
  test('types, mode de saisie, liste des réservoirs et besoin fixe à l’altitude par défaut', async () => {
    await openScreen(profileWith({ fuel: { primaryType: 'avgas80' } }), 'fuel');
    const options = (name) => [...inputNamed(name).querySelectorAll('option')].map((option) => option.value);
    // Un type enregistré hors du catalogue reste proposé et choisi.
    assert.equal(options('primaryType').at(-1), 'avgas80');
    assert.equal(inputNamed('primaryType').value, 'avgas80');
    assert.ok(!options('secondaryType').includes('avgas80'));
    assert.ok(inputNamed('volumeUnit'));
    assert.deepEqual(texts('.aircraft-density-note'), ['Densité 0.72 kg/L · volumes en L']);
    assert.deepEqual(texts('[data-screen="tank"] .aircraft-row-label'), ['Principal', 'Auxiliaire']);
    assert.deepEqual(texts('[data-screen="tank"] .aircraft-row-sub'), ['100 L', '40 L']);
    // 30 L/h interpolés à 2500 ft : roulage 2 + atterrissage 1 + attente 30 min 15 + réserve 30 min 15.
    assert.deepEqual(texts('.aircraft-fuel-usable, .aircraft-fuel-fixed'), ['Carburant utilisable : 135 L', 'Besoin fixe (hors trajet) : 33 L']);
    assert.deepEqual(texts('.aircraft-warning'), []);

    await change(inputNamed('primaryType'), 'jeta1');
    await change(inputNamed('fuelInput'), 'mass');
    assert.equal(stored().fuel.primaryType, 'jeta1');
    assert.equal(stored().units.fuelInput, 'mass');
    assert.equal(inputNamed('volumeUnit'), null, 'unité de volume en mode masse');
    assert.deepEqual(texts('.aircraft-density-note'), ['Densité 0.80 kg/L · volumes en L']);
    // Quantités des listes en kg entiers : 100 L × 0.8.
    assert.deepEqual(texts('[data-screen="tank"] .aircraft-row-sub'), ['80 kg', '32 kg']);
  });

  test('consommations : pas d’attente de 5 min, imprévus bornés à 100 %, réserve en minutes ; dépassement annoncé', async () => {
    await openScreen(profileWith({ fuel: { tanks: [{ id: 't1', capacityL: 40, defaultQtyL: 40, unusableL: 10 }] } }), 'fuel');
    const field = (name) => inputNamed(name).closest('.aircraft-field');
    await click(buttonByText('+', field('holding')));
    assert.equal(stored().fuel.consumption.holdingMin, 35);
    await change(inputNamed('contingency'), '99');
    await click(buttonByText('+', field('contingency')));
    await click(buttonByText('+', field('contingency')));
    assert.equal(stored().fuel.consumption.contingencyPercent, 100);
    await change(inputNamed('reserve'), '45');
    assert.equal(stored().fuel.consumption.reserveMin, 45);
    // 30 L utilisables pour 2 + 1 + 17.5 + 22.5 = 43 L : besoin au-delà du carburant utilisable.
    assert.deepEqual(texts('.aircraft-fuel-usable, .aircraft-fuel-fixed'), ['Carburant utilisable : 30 L', 'Besoin fixe (hors trajet) : 43 L']);
    assert.deepEqual(texts('.aircraft-warning'), ['Dépasse le carburant utilisable']);
    assert.equal(screen().querySelector('.aircraft-warning').getAttribute('role'), 'alert');
  });

  test('synthèse en unités entières, arrondies depuis la valeur affichée dans les champs', async () => {
    const gallon = 3.785411784;
    // 10 gal et 0.5 gal tapés (divisés par le facteur) : 9.4999… gal utilisables, 9.50 dans les champs.
    await openScreen(profileWith({ units: { volume: 'usgal' }, fuel: { tanks: [{ id: 't1', capacityL: 10 / (1 / gallon), unusableL: 0.5 / (1 / gallon) }] } }), 'fuel');
    assert.deepEqual(texts('.aircraft-fuel-usable'), ['Carburant utilisable : 10 gal US']);
  });

  test('ajouter un réservoir l’ouvre ; ses champs vidés ne montrent ni NaN ni Infinity', async () => {
    const store = await openScreen(profileWith({ fuel: { tanks: [] } }), 'fuel');
    assert.deepEqual(texts('.aircraft-empty'), ['Aucun réservoir']);
    await click(buttonByText('Ajouter un réservoir'));
    const { id, params } = currentAircraftScreen();
    assert.equal(id, 'tank');
    assert.match(params.tankId, /^tank-/);
    assert.deepEqual(stored().fuel.tanks.map((tank) => tank.id), [params.tankId]);
    assert.deepEqual(store.profiles[0].fuel.tanks.map((tank) => tank.id), [params.tankId]);
    assert.equal(stored().weightBalance.loadPoints.filter((point) => point.tankId === params.tankId).length, 1);
    await change(inputNamed('tankCapacity'), '');
    await change(inputNamed('tankArm'), 'abc');
    assert.equal(stored().fuel.tanks[0].capacityL, 0);
    assert.ok(!/NaN|Infinity/.test(screen().textContent));
    showAircraftScreen('fuel');
    assert.ok(!/NaN|Infinity/.test(screen().textContent));
    assert.deepEqual(texts('[data-screen="tank"] .aircraft-row-label'), ['Réservoir sans nom']);
  });
});

describe('écran réservoir', () => {
  test('table des saisies : unité affichée → litres du document', async () => {
    const cases = [
      { label: '10 gallons US', units: { volume: 'usgal' }, typed: '10', litres: 37.854, digits: 3 },
      { label: '10 gallons impériaux', units: { volume: 'impgal' }, typed: '10', litres: 45.4609, digits: 4 },
      { label: 'litres, virgule décimale', units: { volume: 'l' }, typed: '12,5', litres: 12.5, digits: 9 },
      { label: 'kg en mode masse divisés par la densité', units: { fuelInput: 'mass' }, typed: '72', litres: 100, digits: 9 },
      { label: 'lb en mode masse, JET A-1', units: { fuelInput: 'mass', weight: 'lb' }, fuel: { primaryType: 'jeta1' }, typed: '100', litres: 100 / (0.8 * 2.20462262), digits: 9 },
    ];
    // Réservoir vide : la capacité saisie n'est bornée par aucun carburant embarqué.
    const tanks = [{ id: 't1', capacityL: 100, defaultQtyL: 80 }, { id: 't2', capacityL: 40, defaultQtyL: 0 }];
    for (const { label, units, fuel = {}, typed, litres, digits } of cases) {
      await openScreen(profileWith({ units, fuel: { tanks, ...fuel } }), 'tank', { tankId: 't2' });
      await change(inputNamed('tankCapacity'), typed);
      close(stored().fuel.tanks[1].capacityL, litres, digits, label);
      // Relu dans la même unité, la saisie revient telle quelle.
      assert.equal(Number(inputNamed('tankCapacity').value), Number(typed.replace(',', '.')), label);
      await resetPage(mock);
      mock.timers.enable({ apis: ['setTimeout'] });
    }
  });

  test('nom, bras en pouces, quantité, inutilisable ; suppression en deux temps puis retour', async () => {
    const sequence = [{ tankId: 't2', transferL: 20 }, { tankId: 't1', transferL: 10 }];
    const store = await openScreen(profileWith({ units: { arm: 'in' }, fuel: { burnSequence: sequence } }), 'tank', { tankId: 't2' });
    await change(inputNamed('tankName'), 'Aile gauche');
    await change(inputNamed('tankArm'), '40');
    await change(inputNamed('tankDefaultQty'), '30');
    await change(inputNamed('tankUnusable'), '2');
    const tank = stored().fuel.tanks[1];
    assert.deepEqual([tank.name, tank.armMm, tank.defaultQtyL, tank.unusableL], ['Aile gauche', 1016, 30, 2]);
    assert.equal(stored().weightBalance.loadPoints.find((point) => point.tankId === 't2').name, 'Aile gauche');

    await click(buttonByText('Supprimer le réservoir'));
    assert.deepEqual(texts('.aircraft-confirm-question'), ['Supprimer le réservoir « Aile gauche » ?']);
    await click(buttonByText('Annuler'));
    assert.equal(stored().fuel.tanks.length, 2);
    assert.ok(buttonByText('Supprimer le réservoir'));

    await click(buttonByText('Supprimer le réservoir'));
    const confirm = buttonByText('Supprimer');
    confirm.click();
    confirm.click();
    await settle();
    await settle();
    assert.deepEqual(stored().fuel.tanks.map((entry) => entry.id), ['t1']);
    assert.deepEqual(store.profiles[0].fuel.tanks.map((entry) => entry.id), ['t1']);
    // Son point de chargement et son transfert disparaissent avec lui.
    assert.equal(stored().weightBalance.loadPoints.some((point) => point.tankId === 't2'), false);
    assert.deepEqual(stored().fuel.burnSequence, [{ tankId: 't1', transferL: 10 }]);
    assert.equal(currentAircraftScreen().id, 'fuel');
  });
});

describe('saisies refusées', () => {
  // Saisie hors bornes ou qui n'est pas un nombre : message en clair, champ revenu à sa valeur,
  // profil inchangé, rien d'écrit. Principal : 100 L, 80 L embarqués ; imprévus 10 %.
  const cases = [
    { label: 'plus que la capacité', screen: 'tank', field: 'tankDefaultQty', typed: '500', shown: '80', error: 'Plus que la capacité du réservoir (100 L) : valeur inchangée' },
    { label: 'inutilisable au-delà de la capacité', screen: 'tank', field: 'tankUnusable', typed: '150', shown: '5', error: 'Plus que la capacité du réservoir (100 L) : valeur inchangée' },
    { label: 'capacité sous le carburant embarqué', screen: 'tank', field: 'tankCapacity', typed: '50', shown: '100', error: 'Moins que le carburant embarqué (80 L) : valeur inchangée' },
    { label: 'quantité négative', screen: 'tank', field: 'tankDefaultQty', typed: '-5', shown: '80', error: 'Au moins 0 L : valeur inchangée' },
    { label: 'roulage négatif', screen: 'fuel', field: 'taxiTakeoff', typed: '-2', shown: '2', error: 'Au moins 0 L : valeur inchangée' },
    { label: 'roulage en lettres', screen: 'fuel', field: 'taxiTakeoff', typed: 'abc', shown: '2', error: '« abc » n’est pas un nombre : valeur inchangée' },
    { label: 'imprévus de 5000 %', screen: 'fuel', field: 'contingency', typed: '5000', shown: '10', error: 'Au plus 100 % : valeur inchangée' },
    { label: 'attente en lettres', screen: 'fuel', field: 'holding', typed: '3O', shown: '30', error: '« 3O » n’est pas un nombre : valeur inchangée' },
  ];
  for (const { label, screen: id, field, typed, shown, error } of cases) {
    test(label, async () => {
      const { puts } = await startAircraftPanelBench([profileWith()]);
      openAircraft('ac1');
      showAircraftScreen('fuel');
      if (id === 'tank') showAircraftScreen('tank', { tankId: 't1' });
      await settle();
      const before = JSON.stringify(stored());
      const written = puts().length;
      await change(inputNamed(field), typed);
      assert.equal(JSON.stringify(stored()), before, 'profil inchangé');
      assert.equal(puts().length, written, 'rien d’écrit');
      assert.equal(inputNamed(field).value, shown);
      const message = inputNamed(field).closest('.aircraft-field').querySelector('.aircraft-field-error');
      assert.equal(message?.textContent, error);
      assert.equal(message.getAttribute('role'), 'alert');
    });
  }

  test('la capacité tapée juste avant compte, même sans que l’écran se redessine', async () => {
    await openScreen(profileWith(), 'tank', { tankId: 't1' });
    // Le pilote passe d'un champ à l'autre : la saisie en cours bloque le rendu.
    inputNamed('tankDefaultQty').focus();
    await change(inputNamed('tankCapacity'), '150');
    await change(inputNamed('tankDefaultQty'), '120');
    assert.deepEqual([stored().fuel.tanks[0].capacityL, stored().fuel.tanks[0].defaultQtyL], [150, 120]);
    assert.equal(screen().querySelector('.aircraft-field-error'), null);
  });

  test('une saisie correcte efface le message ; à la capacité exacte, en gallons, le document vaut la capacité', async () => {
    await openScreen(profileWith({ units: { volume: 'usgal' } }), 'tank', { tankId: 't1' });
    await change(inputNamed('tankDefaultQty'), '40');
    assert.ok(inputNamed('tankDefaultQty').closest('.aircraft-field').querySelector('.aircraft-field-error'));
    // 100 L affichés 26.42 gal : relus, ils feraient 100.01 L.
    await change(inputNamed('tankDefaultQty'), '26.42');
    assert.equal(stored().fuel.tanks[0].defaultQtyL, 100);
    assert.equal(screen().querySelector('.aircraft-field-error'), null);
  });
});

describe('éditeur des transferts', () => {
  beforeEach(() => installDom({ html: '' }));

  const sliders = (editor) => [...editor.querySelectorAll('input[type="range"]')];
  const bounds = (editor) => sliders(editor).map((slider) => [Number(slider.max), Number(slider.value), slider.disabled]);

  function slide(slider, value, type) {
    slider.value = String(value);
    slider.dispatchEvent(new window.Event(type));
  }

  test('curseurs bornés par la quantité disponible ; bouger prévisualise et rebornes les autres, relâcher enregistre', () => {
    const profile = profileWith({ fuel: { burnSequence: [{ tankId: 't1', transferL: 30 }, { tankId: 't1', transferL: 20 }, { tankId: 't2', transferL: 0 }] } });
    const previews = [];
    const commits = [];
    const editor = fuelTransferEditor(profile, {
      preview: (next) => previews.push(next),
      commit: (sequence) => commits.push(sequence),
    });
    assert.deepEqual(texts('.aircraft-transfer-title', editor), ['Transfert 1', 'Transfert 2', 'Transfert 3']);
    // t1 : 80 L embarqués, plancher 5 L ; t2 : 40 L sans inutilisable.
    assert.deepEqual(bounds(editor), [[75, 30, false], [45, 20, false], [40, 0, false]]);
    assert.deepEqual(texts('.aircraft-transfer-quantity', editor), ['30.0 L', '20.0 L', '0.0 L']);

    slide(sliders(editor)[0], 60, 'input');
    assert.equal(previews.length, 1);
    assert.deepEqual(previews[0].fuel.burnSequence.map((step) => step.transferL), [60, 20, 0]);
    assert.deepEqual(bounds(editor), [[75, 60, false], [15, 15, false], [40, 0, false]]);
    assert.deepEqual(texts('.aircraft-transfer-quantity', editor), ['60.0 L', '15.0 L', '0.0 L']);
    assert.deepEqual(commits, []);

    slide(sliders(editor)[0], 60, 'change');
    assert.deepEqual(commits, [[{ tankId: 't1', transferL: 60 }, { tankId: 't1', transferL: 20 }, { tankId: 't2', transferL: 0 }]]);
  });

  test('au maximum, exactement la quantité disponible, même quand l’unité affichée ne la redonne pas', () => {
    const cases = [
      { label: 'gallons US arrondis vers le haut', units: { volume: 'usgal' }, loadedL: 33.3, max: 8.8 },
      { label: 'gallons US arrondis vers le bas', units: { volume: 'usgal' }, loadedL: 33.2, max: 8.77 },
      { label: 'kg en mode masse', units: { fuelInput: 'mass' }, loadedL: 33.37, max: 24 },
    ];
    for (const { label, units, loadedL, max } of cases) {
      const profile = profileWith({ units, fuel: {
        tanks: [{ id: 't1', capacityL: 50, defaultQtyL: loadedL, unusableL: 0 }],
        burnSequence: [{ tankId: 't1', transferL: 1 }],
      } });
      const commits = [];
      const editor = fuelTransferEditor(profile, { commit: (sequence) => commits.push(sequence) });
      const [slider] = sliders(editor);
      assert.equal(Number(slider.max), max, label);
      slide(slider, slider.max, 'change');
      assert.equal(commits[0][0].transferL, loadedL, label);
    }
  });

  test('ajouter, retirer, changer de réservoir ; curseur éteint sans carburant disponible ; rien sans réservoir', () => {
    let current = profileWith({ fuel: { burnSequence: [{ tankId: 't1', transferL: 30 }] } });
    const commits = [];
    const editor = fuelTransferEditor(current, {
      current: () => current,
      commit: (sequence, next) => { commits.push(sequence); current = next; },
    });
    // Tout ce qui reste au premier réservoir au-dessus de son plancher : 80 - 30 - 5.
    editor.querySelector('.aircraft-add').click();
    assert.deepEqual(commits.at(-1), [{ tankId: 't1', transferL: 30 }, { tankId: 't1', transferL: 45 }]);
    assert.equal(sliders(editor).length, 2);
    // Le premier réservoir est épuisé : une étape de plus n'a plus rien à déplacer.
    editor.querySelector('.aircraft-add').click();
    assert.deepEqual(bounds(editor)[2], [0, 0, true]);

    const select = editor.querySelectorAll('select')[2];
    assert.deepEqual([...select.options].map((option) => option.textContent), ['Principal', 'Auxiliaire']);
    select.value = 't2';
    select.dispatchEvent(new window.Event('change'));
    assert.deepEqual(commits.at(-1)[2], { tankId: 't2', transferL: 0 });
    assert.deepEqual(bounds(editor)[2], [40, 0, false]);

    const remove = editor.querySelectorAll('.aircraft-transfer-remove')[0];
    assert.equal(remove.title, 'Retirer le transfert 1');
    remove.click();
    assert.deepEqual(commits.at(-1), [{ tankId: 't1', transferL: 45 }, { tankId: 't2', transferL: 0 }]);
    assert.deepEqual(texts('.aircraft-transfer-title', editor), ['Transfert 1', 'Transfert 2']);

    const empty = fuelTransferEditor(profileWith({ fuel: { tanks: [], burnSequence: [] } }));
    assert.equal(empty.childElementCount, 0);
    empty.refreshTransfers(current);
    assert.equal(sliders(empty).length, 2);
    assert.ok(!/NaN|Infinity/.test(editor.textContent + empty.textContent));
  });
});
