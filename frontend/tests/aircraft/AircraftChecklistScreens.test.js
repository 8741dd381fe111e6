import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { normalizeProfile } from '../../src/js/aircraft/AircraftModel.js';
import * as manager from '../../src/js/aircraft/AircraftManager.js';
import { currentAircraftScreen, showAircraftScreen } from '../../src/js/aircraft/AircraftPanel.js';
import { setLanguage } from '../../src/js/i18n.js';
import {
  buttonByText, change, click, inputNamed, screen, startAircraftPanelBench, texts, title, useAircraftPanelPage,
} from '../support/aircraftPanelPage.js';
import { settle } from '../support/fakeBridge.js';

const PREFLIGHT = {
  id: 'cl-pre',
  name: 'Visite prévol',
  items: [
    { id: 'i1', label: 'Carburant purgé', done: true },
    { id: 'i2', label: 'Huile', done: false },
  ],
};

function profileWith(checklists) {
  return normalizeProfile({ schemaVersion: 2, id: 'ac1', name: 'DR400', createdAt: '2024-01-01T00:00:00.000Z', checklists });
}

const storedChecklists = (store) => store.profiles.find((profile) => profile.id === 'ac1').checklists;
const checklists = () => manager.aircraftProfileById('ac1').checklists;

async function start(list) {
  const bench = await startAircraftPanelBench([profileWith(list)]);
  await click(screen().querySelector('[data-aircraft-id="ac1"]'));
  return bench;
}

useAircraftPanelPage();

describe('écrans des check-lists', () => {
  test('liste avec le nombre d’éléments ; ajouter ouvre la nouvelle, la nommer l’écrit ; nom balisé montré en texte', async () => {
    const { store, puts } = await start([PREFLIGHT]);
    await click(screen().querySelector('[data-screen="checklists"]'));
    assert.equal(title(), 'Check-lists');
    assert.deepEqual(texts('.aircraft-row-label'), ['Visite prévol']);
    assert.deepEqual(texts('.aircraft-row-sub'), ['2 élément(s)']);

    await click(buttonByText('Ajouter une check-list'));
    const added = checklists()[1];
    assert.match(added.id, /^checklist-/);
    assert.deepEqual(currentAircraftScreen(), { id: 'checklist', params: { checklistId: added.id } });
    assert.equal(texts('.aircraft-empty')[0], 'Aucun élément');
    await change(inputNamed('checklistName'), '  <b>Avant décollage</b> ');
    assert.equal(storedChecklists(store)[1].name, '<b>Avant décollage</b>');

    await click(screen().querySelector('.aircraft-back'));
    assert.deepEqual(texts('.aircraft-row-label'), ['Visite prévol', '<b>Avant décollage</b>']);
    assert.deepEqual(texts('.aircraft-row-sub'), ['2 élément(s)', '0 élément(s)']);
    assert.equal(screen().querySelector('b'), null);
  });

  test('éléments : ajout, libellé, suppression en deux temps (annuler ne supprime rien) ; l’état coché reste', async () => {
    const { store, puts } = await start([PREFLIGHT]);
    showAircraftScreen('checklist', { checklistId: 'cl-pre' });
    await settle();
    assert.deepEqual([...screen().querySelectorAll('[name="itemLabel"]')].map((input) => input.value), ['Carburant purgé', 'Huile']);

    await click(buttonByText('Ajouter un élément'));
    const newInput = [...screen().querySelectorAll('[name="itemLabel"]')].at(-1);
    assert.equal(document.activeElement, newInput, 'le nouvel élément prend la saisie');
    await change(newInput, 'Verrière fermée');
    newInput.blur();
    assert.deepEqual(storedChecklists(store)[0].items.map((item) => [item.label, item.done]),
      [['Carburant purgé', true], ['Huile', false], ['Verrière fermée', false]]);

    const deleteOf = (id) => screen().querySelector(`[data-item-id="${id}"] .aircraft-delete`);
    await click(deleteOf('i2'));
    assert.deepEqual(texts('.aircraft-confirm-question'), ['Supprimer cet élément ?']);
    const writesBefore = puts().length;
    await click(buttonByText('Annuler'));
    assert.equal(puts().length, writesBefore);
    assert.equal(checklists()[0].items.length, 3);
    assert.ok(deleteOf('i2'), 'la croix revient après l’annulation');

    await click(deleteOf('i2'));
    const confirm = buttonByText('Supprimer');
    confirm.click();
    confirm.click();
    await settle();
    await settle();
    assert.deepEqual(storedChecklists(store)[0].items.map((item) => item.label), ['Carburant purgé', 'Verrière fermée']);
    assert.equal(currentAircraftScreen().id, 'checklist');
  });

  test('supprimer la check-list : la question la nomme, annuler la garde, confirmer revient à la liste', async () => {
    const { store, puts } = await start([PREFLIGHT, { id: 'cl-2', name: 'Arrivée', items: [] }]);
    showAircraftScreen('checklists');
    showAircraftScreen('checklist', { checklistId: 'cl-pre' });
    await settle();
    await click(buttonByText('Supprimer la check-list'));
    assert.deepEqual(texts('.aircraft-confirm-question'), ['Supprimer la check-list « Visite prévol » ?']);
    await click(buttonByText('Annuler'));
    assert.equal(checklists().length, 2);

    await click(buttonByText('Supprimer la check-list'));
    await click(buttonByText('Supprimer'));
    assert.deepEqual(storedChecklists(store).map((entry) => entry.id), ['cl-2']);
    assert.equal(currentAircraftScreen().id, 'checklists');
    assert.deepEqual(texts('.aircraft-row-label'), ['Arrivée']);
  });

  test('check-list ouverte supprimée par une synchronisation : la pile remonte à la liste', async () => {
    const { store, puts } = await start([PREFLIGHT, { id: 'cl-2', name: 'Arrivée', items: [] }]);
    showAircraftScreen('checklists');
    showAircraftScreen('checklist', { checklistId: 'cl-pre' });
    await settle();
    store.profiles[0].checklists = store.profiles[0].checklists.filter((entry) => entry.id !== 'cl-pre');
    await manager.reloadAircraftFromDb();
    await settle();
    assert.equal(currentAircraftScreen().id, 'checklists');
    assert.deepEqual(texts('.aircraft-row-label'), ['Arrivée']);
  });

  test('en anglais', async () => {
    await setLanguage('en', { persist: false });
    await start([PREFLIGHT]);
    showAircraftScreen('checklists');
    await settle();
    assert.equal(title(), 'Checklists');
    assert.deepEqual(texts('.aircraft-row-sub'), ['2 item(s)']);
    assert.ok(buttonByText('Add checklist'));
  });
});
