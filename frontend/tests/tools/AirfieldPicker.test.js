import { afterEach, beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { setLanguage } from '../../src/js/i18n.js';
import {
  airfieldLabel, attachAirfieldPicker, hasUnpickedText, pickedAirfield, setPickedAirfield,
} from '../../src/js/tools/AirfieldPicker.js';
import { installDom } from '../support/dom.js';

const LFPN = { lat: 48.7519, lng: 2.1061, code: 'LFPN', name: 'TOUSSUS', id: 'tss' };
const LFRK = { lat: 49.1768, lng: -0.4546, code: 'LFRK', name: 'CAEN-CARPIQUET', id: 'crk' };
const AIRFIELDS = [LFPN, LFRK, { lat: 48, lng: 2, code: 'LF7501', name: '', id: 'x' }];

describe('libellé du terrain choisi', () => {
  for (const [label, airfield, expected] of [
    ['code et nom', LFPN, 'LFPN — TOUSSUS'],
    ['nom égal au code', { code: 'LFPN', name: 'LFPN' }, 'LFPN'],
    ['code seul', { code: 'LF7501', name: '' }, 'LF7501'],
    ['nom seul', { code: '', name: 'Ferme' }, 'Ferme'],
    ['aucun', null, ''],
  ]) {
    test(label, () => assert.equal(airfieldLabel(airfield), expected));
  }
});

describe('choix d’un terrain', () => {
  let dom;
  let input;
  let list;
  let submitted;
  let cancelled;
  let ready;
  let builds;

  beforeEach(() => {
    setLanguage('fr');
    dom = installDom({ html: '<input id="f"><div id="l" hidden></div><input id="autre">' });
    input = dom.document.getElementById('f');
    list = dom.document.getElementById('l');
    submitted = 0;
    cancelled = 0;
    ready = true;
    builds = [];
    attachAirfieldPicker(input, list, {
      onSubmit: () => { submitted += 1; },
      onCancel: () => { cancelled += 1; },
      search: (query) => (ready ? AIRFIELDS.filter((a) => `${a.code} ${a.name}`.toLowerCase().includes(query.trim().toLowerCase())) : []),
      isReady: () => ready,
      buildIndex: () => new Promise((resolve) => builds.push(resolve)),
    });
    input.focus();
  });

  afterEach(() => dom.remove());

  const type = (text) => {
    input.value = text;
    input.dispatchEvent(new dom.window.Event('input'));
  };
  const key = (name) => input.dispatchEvent(new dom.window.KeyboardEvent('keydown', { key: name, bubbles: true }));
  const items = () => [...list.querySelectorAll('.global-search-item')];

  test('un texte libre n’est pas un terrain ; seul un choix dans la liste compte', () => {
    type('LFPN');
    assert.equal(pickedAirfield(input), null);
    assert.equal(hasUnpickedText(input), true);
    items()[0].dispatchEvent(new dom.window.MouseEvent('mousedown', { bubbles: true }));
    assert.deepEqual(pickedAirfield(input), LFPN);
    assert.equal(input.value, 'LFPN — TOUSSUS');
    assert.equal(hasUnpickedText(input), false);
    assert.equal(list.hidden, true);
    type('LFPN — TOUSSU');
    assert.equal(pickedAirfield(input), null);
    assert.equal(hasUnpickedText(input), true);
    setPickedAirfield(input, null);
    assert.equal(hasUnpickedText(input), false);
  });

  test('liste : badge APT, nom en gras, catégorie et code ; flèches et Entrée choisissent', () => {
    type('lf');
    assert.equal(input.getAttribute('aria-expanded'), 'true');
    assert.deepEqual(items().map((item) => item.textContent), [
      'APTTOUSSUSAérodrome · LFPN', 'APTCAEN-CARPIQUETAérodrome · LFRK', 'APTLF7501Aérodrome · LF7501',
    ]);
    assert.equal(items()[0].querySelector('.global-search-badge.gs-apt').textContent, 'APT');
    key('ArrowDown');
    key('ArrowDown');
    assert.equal(items()[1].classList.contains('active'), true);
    key('Enter');
    assert.equal(pickedAirfield(input).code, 'LFRK');
    assert.equal(submitted, 0);
    key('Enter');
    assert.equal(submitted, 1);
  });

  test('Entrée sans surlignage prend le premier ; Échap ferme, puis annule', () => {
    type('caen');
    key('Enter');
    assert.equal(pickedAirfield(input).code, 'LFRK');
    type('lf');
    key('Escape');
    assert.equal(list.hidden, true);
    assert.equal(cancelled, 0);
    key('Escape');
    assert.equal(cancelled, 1);
  });

  test('sans résultat : message vide, fermeture sous 2 caractères, fermeture en quittant le champ', () => {
    type('zzz');
    assert.equal(list.textContent, 'Aucun résultat');
    type('z');
    assert.equal(list.hidden, true);
    type('lf');
    input.dispatchEvent(new dom.window.Event('blur'));
    assert.equal(list.hidden, true);
    assert.equal(input.getAttribute('aria-expanded'), 'false');
  });

  test('index pas encore bâti : message d’indexation, puis la liste', async () => {
    ready = false;
    type('lfpn');
    assert.equal(list.textContent, 'Indexation en cours…');
    ready = true;
    builds[0]();
    await new Promise((resolve) => setImmediate(resolve));
    assert.equal(items().length, 1);
  });

  test('un nom tiré des données arrive en texte', () => {
    const dom2 = dom;
    const field = dom2.document.getElementById('autre');
    const list2 = dom2.document.createElement('div');
    attachAirfieldPicker(field, list2, { search: () => [{ lat: 1, lng: 2, code: 'X', name: '<b onmouseover=1>Piège</b>', id: 'p' }] });
    field.value = 'pi';
    field.dispatchEvent(new dom2.window.Event('input'));
    assert.equal(list2.querySelector('b b'), null);
    assert.equal(list2.querySelector('.global-search-item b').textContent, '<b onmouseover=1>Piège</b>');
  });
});
