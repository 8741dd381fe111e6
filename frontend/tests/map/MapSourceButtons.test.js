import { after, beforeEach, test } from 'node:test';
import assert from 'node:assert/strict';

import { installDom } from '../support/dom.js';
import { clearMapSourceWarning, markMapSourceButton, showMapSourceButtons } from '../../src/js/map/MapSourceButtons.js';

const BUTTONS = `
  <button id="mapSourceCurrent" title="">OACI</button>
  <button id="msrc-oaci" title="Carte OACI hors-ligne Protomaps" data-map-label="OACI">OACI</button>
  <button id="msrc-aip" title="Carte topographique OpenTopo">AIP</button>
  <button id="msrc-sat" title="">SAT</button>`;

const dom = installDom();
after(() => dom.remove());
beforeEach(() => {
  document.body.innerHTML = BUTTONS;
});

const $ = (id) => document.getElementById(id);

test('le titre d’origine est gardé une seule fois et rendu quand l’avertissement part', () => {
  markMapSourceButton('oaci', 'Carte indisponible');
  markMapSourceButton('oaci', 'Données absentes — ouvrir PARAMÈTRES → DATA');
  const button = $('msrc-oaci');
  assert.ok(button.classList.contains('map-status-warn'));
  assert.equal(button.title, 'Carte OACI hors-ligne Protomaps - Données absentes — ouvrir PARAMÈTRES → DATA');

  clearMapSourceWarning('oaci');
  assert.equal(button.classList.contains('map-status-warn'), false);
  assert.equal(button.title, 'Carte OACI hors-ligne Protomaps');
  assert.equal(button.dataset.baseTitle, undefined);
});

test('un bouton sans titre prend son texte, et un fond sans bouton ne fait rien', () => {
  markMapSourceButton('sat', 'problème de chargement');
  assert.equal($('msrc-sat').title, 'SAT - problème de chargement');
  clearMapSourceWarning('sat');
  assert.equal($('msrc-sat').title, '');

  markMapSourceButton('weather', 'Fond mondial absent');
  clearMapSourceWarning('weather');
});

test('le fond courant allume son seul bouton et se reflète dans l’indicateur compact', () => {
  markMapSourceButton('aip', 'Carte indisponible');
  showMapSourceButtons('aip');
  const pressed = ['oaci', 'aip', 'sat'].map((key) => [
    key,
    $(`msrc-${key}`).classList.contains('active'),
    $(`msrc-${key}`).getAttribute('aria-pressed'),
  ]);
  assert.deepEqual(pressed, [['oaci', false, 'false'], ['aip', true, 'true'], ['sat', false, 'false']]);
  assert.equal($('mapSourceCurrent').textContent, 'AIP');
  assert.equal($('mapSourceCurrent').title, 'AIP');
  assert.ok($('mapSourceCurrent').classList.contains('map-status-warn'));

  // Le libellé déclaré passe avant le texte ; l'avertissement suit le bouton actif.
  showMapSourceButtons('oaci');
  assert.equal($('mapSourceCurrent').textContent, 'OACI');
  assert.equal($('mapSourceCurrent').classList.contains('map-status-warn'), false);

  showMapSourceButtons(null);
  assert.equal(document.querySelectorAll('.active').length, 0);
});
