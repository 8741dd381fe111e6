import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { normalizeProfile } from '../../src/js/aircraft/AircraftModel.js';
import * as manager from '../../src/js/aircraft/AircraftManager.js';
import {
  currentAircraftScreen,
  envelopeGraph,
  initAircraftPanel,
  showAircraftScreen,
  toCanonicalValue,
  toDisplayValue,
} from '../../src/js/aircraft/AircraftPanel.js';
import {
  buttonByText, change, click, inputNamed, screen, startAircraftPanel, texts, title, useAircraftPanelPage,
} from '../support/aircraftPanelPage.js';
import { state } from '../../src/js/state.js';
import { installDom } from '../support/dom.js';
import { settle } from '../support/fakeBridge.js';

// Domaine d'un quadriplace léger : bras en mm, masses en kg.
const ENVELOPE = [
  { id: 'v1', armMm: 900, weightKg: 500 },
  { id: 'v2', armMm: 1100, weightKg: 500 },
  { id: 'v3', armMm: 1100, weightKg: 1000 },
  { id: 'v4', armMm: 950, weightKg: 1000 },
];

function profileWith(overrides = {}) {
  return normalizeProfile({
    schemaVersion: 2,
    id: 'ac1',
    name: 'DR400',
    createdAt: '2024-01-01T00:00:00.000Z',
    weightBalance: {
      empty: { weightKg: 600, armMm: 1000 },
      loadPoints: [{ id: 'pilot', name: 'Pilote', armMm: 1000, kind: 'crew', defaultWeightKg: 80 }],
      envelope: { vertices: ENVELOPE },
    },
    ...overrides,
  });
}


useAircraftPanelPage();

describe('unités d’affichage', () => {
  const kgLbInMm = (units) => normalizeProfile({ schemaVersion: 2, id: 'u', units });
  test('table des conversions : affichage arrondi, valeur du document jamais arrondie', () => {
    const cases = [
      { label: '704 kg en livres', canonical: 704, quantity: 'weight', units: { weight: 'lb' }, display: 1552.1 },
      { label: 'kg inchangé', canonical: 704, quantity: 'weight', units: { weight: 'kg' }, display: 704 },
      { label: 'bras en pouces, 3 décimales', canonical: 1000, quantity: 'arm', units: { arm: 'in' }, display: 39.37 },
      { label: 'bras en mm, 2 décimales', canonical: 1000.126, quantity: 'arm', units: { arm: 'mm' }, display: 1000.13 },
      { label: 'litres en gallons US', canonical: 37.854, quantity: 'fuel', units: { volume: 'usgal' }, display: 10 },
      { label: 'litres en gallons impériaux', canonical: 45.4609, quantity: 'fuelFlow', units: { volume: 'impgal' }, display: 10 },
      { label: 'mode masse : densité × kg', canonical: 100, quantity: 'fuel', units: { fuelInput: 'mass' }, display: 72 },
      { label: 'mode masse en livres', canonical: 100, quantity: 'fuel', units: { fuelInput: 'mass', weight: 'lb' }, display: 158.7 },
      { label: 'valeur vide', canonical: null, quantity: 'weight', units: {}, display: null },
    ];
    for (const { label, canonical, quantity, units, display } of cases) {
      assert.equal(toDisplayValue(canonical, quantity, kgLbInMm(units)), display, label);
    }
    const entries = [
      { label: '800 tapés en lb', typed: '800', quantity: 'weight', units: { weight: 'lb' }, stored: 362.8739, digits: 4 },
      { label: 'pouces ×25,4', typed: '40', quantity: 'arm', units: { arm: 'in' }, stored: 1016, digits: 9 },
      { label: '10 gallons US', typed: '10', quantity: 'fuel', units: { volume: 'usgal' }, stored: 37.854, digits: 3 },
      { label: 'kg saisis en mode masse : divisés par la densité', typed: '72', quantity: 'fuel', units: { fuelInput: 'mass' }, stored: 100, digits: 9 },
      { label: 'virgule décimale', typed: '12,5', quantity: 'weight', units: {}, stored: 12.5, digits: 9 },
    ];
    for (const { label, typed, quantity, units, stored, digits } of entries) {
      const value = toCanonicalValue(typed, quantity, kgLbInMm(units));
      assert.ok(Math.abs(value - stored) < 10 ** -digits, `${label}: ${value}`);
    }
    assert.equal(toCanonicalValue('', 'weight', kgLbInMm({})), null);
    assert.equal(toCanonicalValue('abc', 'arm', kgLbInMm({})), null);
    assert.equal(toCanonicalValue('texte', 'name', kgLbInMm({})), 'texte');
  });
});

describe('bibliothèque et fiche de l’avion', () => {
  test('ouvrir, modifier et ajouter n’importe quel avion sans changer celui de la navigation ; nom balisé montré en texte', async () => {
    await startAircraftPanel([profileWith(), profileWith({ id: 'ac2', name: '<b>Robin</b>' })]);
    assert.equal(title(), 'Avions');
    assert.deepEqual(texts('.aircraft-library-row .aircraft-row-label'), ['DR400', '<b>Robin</b>']);
    assert.equal(screen().querySelector('b'), null);
    assert.deepEqual(texts('.aircraft-row-note'), ['Avion de la navigation']);
    // Seul l'avion de la navigation porte la marque que la feuille colore en vert.
    assert.deepEqual([...screen().querySelectorAll('.aircraft-library-row.is-active')].map((row) => row.dataset.aircraftId), ['ac1']);
    // Sans immatriculation, la ligne ne montre que le nom et sa note (jamais « null »).
    assert.deepEqual(texts('.aircraft-library-row'), ['DR400Avion de la navigation', '<b>Robin</b>']);

    await click(screen().querySelector('[data-aircraft-id="ac2"]'));
    assert.equal(currentAircraftScreen().id, 'aircraft');
    assert.equal(title(), '<b>Robin</b>');
    await change(inputNamed('registration'), 'F-GABC');
    assert.equal(manager.aircraftProfileById('ac2').registration, 'F-GABC');
    assert.equal(manager.selectedAircraftId(), 'ac1');

    showAircraftScreen('library');
    await click(buttonByText('Ajouter un avion'));
    const ids = manager.listAircraftProfiles().map((profile) => profile.id);
    assert.equal(ids.length, 3);
    assert.equal(manager.selectedAircraftId(), 'ac1');
    assert.equal(currentAircraftScreen().id, 'aircraft');
    await change(inputNamed('name'), 'Nouveau');
    assert.equal(manager.aircraftProfileById(ids[2]).name, 'Nouveau');
  });

  test('suppression en deux temps : annuler ne supprime rien, confirmer supprime une fois et revient à la bibliothèque', async () => {
    const store = await startAircraftPanel([profileWith(), profileWith({ id: 'ac2', name: 'Cessna' })]);
    await click(screen().querySelector('[data-aircraft-id="ac2"]'));
    await click(buttonByText('Supprimer l’avion'));
    assert.deepEqual(texts('.aircraft-confirm-question'), ['Supprimer l’avion « Cessna » ?']);
    await click(buttonByText('Annuler'));
    assert.equal(manager.listAircraftProfiles().length, 2);
    assert.ok(buttonByText('Supprimer l’avion'));

    await click(buttonByText('Supprimer l’avion'));
    const confirm = buttonByText('Supprimer');
    confirm.click();
    confirm.click();
    await settle();
    await settle();
    assert.deepEqual(manager.listAircraftProfiles().map((profile) => profile.id), ['ac1']);
    assert.deepEqual(store.profiles.map((profile) => profile.id), ['ac1']);
    assert.equal(currentAircraftScreen().id, 'library');

    // Le dernier avion ne se supprime pas.
    await click(screen().querySelector('[data-aircraft-id="ac1"]'));
    assert.equal(buttonByText('Supprimer l’avion').disabled, true);
  });

  test('pas de nouveau rendu pendant une saisie ; un champ rendu avant un changement d’unité garde son unité', async () => {
    await startAircraftPanel([profileWith()]);
    await click(screen().querySelector('[data-aircraft-id="ac1"]'));
    await click(screen().querySelector('[data-screen="weightBalance"]'));
    const emptyWeight = inputNamed('emptyWeight');
    assert.equal(emptyWeight.value, '600');
    // Le pilote passe en livres par un autre champ pendant que la masse à vide est encore affichée en kg.
    const weightUnit = inputNamed('weightUnit');
    emptyWeight.focus();
    await change(weightUnit, 'lb');
    assert.equal(inputNamed('emptyWeight'), emptyWeight, 'rendu pendant la saisie');
    await change(emptyWeight, '704');
    assert.equal(manager.aircraftProfileById('ac1').weightBalance.empty.weightKg, 704);
    emptyWeight.blur();
    await change(inputNamed('weightUnit'), 'lb');
    assert.equal(inputNamed('emptyWeight').value, '1552.1');
    await change(inputNamed('emptyWeight'), '800');
    assert.ok(Math.abs(manager.aircraftProfileById('ac1').weightBalance.empty.weightKg - 362.87) < 0.005);
  });

  test('équipements : cocher ajoute, décocher retire, un code hors liste reste proposé', async () => {
    await startAircraftPanel([profileWith({ flightPlan: { equipment: ['S', 'Q9'] } })]);
    await click(screen().querySelector('[data-aircraft-id="ac1"]'));
    await click(screen().querySelector('[data-screen="equipment"]'));
    const box = (code) => screen().querySelector(`[data-code="${code}"] input`);
    assert.equal(box('Q9').checked, true);
    box('G').checked = true;
    await change(box('G'), 'on');
    box('S').checked = false;
    await change(box('S'), 'on');
    assert.deepEqual(manager.aircraftProfileById('ac1').flightPlan.equipment, ['Q9', 'G']);
    assert.deepEqual(texts('.aircraft-equipment-summary'), ['Codes choisis : Q9, G']);
  });

  // La navigation ouverte n'est marquée modifiée que par ce qui change ses calculs, et par
  // l'intervalle des repères, qui remplace toujours celui de la navigation (même valeur que l'avion).
  const navigationEdits = [
    { label: 'immatriculation', edit: () => change(inputNamed('registration'), 'F-GABC'), dirty: 0 },
    { label: 'nom', edit: () => change(inputNamed('name'), 'DR400 bis'), dirty: 0 },
    {
      label: 'masse à vide',
      edit: async () => {
        await click(screen().querySelector('[data-screen="weightBalance"]'));
        await change(inputNamed('emptyWeight'), '620');
      },
      dirty: 0,
    },
    {
      label: 'check-list ajoutée',
      edit: async () => {
        await click(screen().querySelector('[data-screen="checklists"]'));
        await click(buttonByText('Ajouter une check-list'));
      },
      dirty: 0,
    },
    { label: 'altitude par défaut (calculs)', edit: () => change(inputNamed('defaultAltitude'), '4500'), dirty: 1 },
    { label: 'intervalle des repères inchangé', edit: () => change(inputNamed('tickInterval'), '1'), dirty: 1, tickInterval: 1 },
  ];
  for (const { label, edit, dirty, tickInterval } of navigationEdits) {
    test(`navigation ouverte et avion de la navigation modifié : ${label}`, async () => {
      await startAircraftPanel([profileWith()]);
      state.currentNavId = 'nav-1';
      state.tickInterval = 5;
      let reports = 0;
      window._navDirty = (value) => { if (value) reports += 1; };
      await click(screen().querySelector('[data-aircraft-id="ac1"]'));
      await edit();
      assert.equal(reports, dirty);
      if (tickInterval !== undefined) assert.equal(state.tickInterval, tickInterval);
    });
  }

  test('le panneau rouvert montre l’écran laissé', async () => {
    await startAircraftPanel([profileWith()]);
    await click(screen().querySelector('[data-aircraft-id="ac1"]'));
    await click(screen().querySelector('[data-screen="weightBalance"]'));
    initAircraftPanel();
    assert.equal(currentAircraftScreen().id, 'weightBalance');
    assert.equal(title(), 'Masse et centrage');
  });
});

describe('graphique de centrage', () => {
  const verdict = (graph) => graph.querySelector('.aircraft-verdict')?.textContent ?? null;
  test('verdict selon le chargement par défaut ; présentation en indice de moment', () => {
    installDom({ html: '' });
    const cases = [
      { label: 'dans le domaine', pilot: 80, expected: 'Centrage dans l’enveloppe · Total 680.0 kg', cg: 'cg-in' },
      { label: 'trop lourd', pilot: 500, expected: 'Centrage hors enveloppe · Total 1100.0 kg', cg: 'cg-out' },
      { label: 'sans masse de chargement', pilot: 0, expected: 'Aucune masse de chargement saisie', cg: null },
    ];
    for (const { label, pilot, expected, cg } of cases) {
      const profile = profileWith();
      profile.weightBalance.loadPoints[0].defaultWeightKg = pilot;
      const graph = envelopeGraph(normalizeProfile(profile));
      assert.equal(verdict(graph), expected, label);
      assert.equal(graph.querySelector('.cg')?.getAttribute('class').split(' ')[1] ?? null, cg, label);
    }
    const few = profileWith();
    few.weightBalance.envelope.vertices = ENVELOPE.slice(0, 2);
    assert.deepEqual([...envelopeGraph(normalizeProfile(few)).querySelectorAll('p')].map((p) => p.textContent),
      ['Enveloppe non définie (au moins 3 sommets)']);

    const abscissae = (profile) => [...envelopeGraph(profile).querySelectorAll('.graduation')].map((node) => node.textContent);
    const datum = profileWith();
    const moment = normalizeProfile({ ...datum, weightBalance: { ...datum.weightBalance, envelope: { graphKind: 'momentIndex', vertices: ENVELOPE } } });
    // Bornes élargies de 8 % : bras 900 à 1100 mm → 884 à 1116 ; indice de moment 450 à 1100 → 398 à 1152.
    assert.deepEqual(abscissae(datum), ['884', '1116', '460', '1040']);
    assert.deepEqual(abscissae(moment), ['398', '1152', '460', '1040']);
  });

  test('trajectoire du carburant numérotée et nom de point en texte', () => {
    installDom({ html: '' });
    const profile = profileWith({
      fuel: { tanks: [
        { id: 't1', name: '<i>Principal</i>', armMm: 1200, capacityL: 100, defaultQtyL: 80, unusableL: 5 },
        { id: 't2', name: 'Auxiliaire', armMm: 900, capacityL: 40, defaultQtyL: 40, unusableL: 0 },
      ] },
    });
    profile.weightBalance.loadPoints[0].name = '<img src=x>';
    const graph = envelopeGraph(normalizeProfile(profile));
    const stops = [...graph.querySelectorAll('.aircraft-trajectory-stops li')].map((node) => node.textContent);
    assert.equal(stops.length, 3);
    assert.match(stops[0], /^1\. Départ · /);
    assert.match(stops[1], /^2\. Réservoir suivant \(automatique\) · /);
    assert.match(stops[2], /^3\. Carburant utilisable épuisé · /);
    assert.equal(graph.querySelector('img'), null);
    assert.equal(graph.querySelector('.loading-vector title').textContent, '<img src=x> · 80.0 kg');
  });
});
