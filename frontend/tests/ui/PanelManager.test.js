import { after, beforeEach, test } from 'node:test';
import assert from 'node:assert/strict';

import { installDom } from '../support/dom.js';

// L'écoute de l'appui ailleurs est posée au chargement du module : un seul document pour le
// fichier, dont le corps est refait à chaque test.
const dom = installDom();
const { closeFlightLockedPanels, closePanel, togglePanel } = await import('../../src/js/ui/PanelManager.js');

const PAGE = `
  <header>
    <button id="saveBtn" class="icon-btn" data-action="togglePanel:savePanel,saveBtn"><svg><path id="saveIcon"/></svg></button>
    <button id="settingsBtn" class="icon-btn" aria-expanded="false" data-action="togglePanel:settingsPanel,settingsBtn"></button>
    <button id="profileBtn" class="icon-btn" aria-expanded="false"></button>
    <button id="snapBtn" class="icon-btn active" aria-pressed="true" data-action="toggleRouteSnap"></button>
    <button id="layersTab" class="ventrel-layer-tab" aria-controls="overlayPanel"></button>
    <div id="dataPanel" class="panel"><span id="dataInside">données</span></div>
    <div id="settingsPanel" class="panel">
      <button id="dataBtn" class="panel-toggle-btn" data-action="togglePanel:dataPanel,dataBtn"></button>
    </div>
    <div id="overlayPanel" class="panel"></div>
    <div id="savePanel" class="panel"><dialog id="navLibraryDialog"><span id="libraryRow">nav</span></dialog></div>
    <div id="tracksPanel" class="panel"></div>
    <div id="verticalProfilePanel" class="panel"></div>
  </header>
  <div id="map"></div>
  <dialog id="fplSettingsDialog"><input id="fplField"></dialog>`;

const $ = (id) => document.getElementById(id);
const isOpen = (id) => $(id).classList.contains('open');
const isActive = (id) => $(id).classList.contains('active');
const press = (id) => $(id).dispatchEvent(new window.PointerEvent('pointerdown', { bubbles: true, cancelable: true, button: 0 }));
const openIds = () => [...document.querySelectorAll('.panel.open')].map((panel) => panel.id);

let warnings;
const warn = console.warn;
beforeEach(() => {
  document.documentElement.className = '';
  document.body.innerHTML = PAGE;
  // Le bouton de la barre publie l'action, comme le fait le démarrage.
  for (const button of document.querySelectorAll('[data-action]')) {
    button.addEventListener('click', () => {
      const [panelId, btnId] = button.dataset.action.split(':')[1].split(',');
      togglePanel(panelId, btnId);
    });
  }
  warnings = [];
  console.warn = (...args) => warnings.push(args);
});
after(() => {
  console.warn = warn;
  dom.remove();
});

test('basculer ouvre le panneau et allume son bouton, puis referme les deux', () => {
  togglePanel('settingsPanel', 'settingsBtn');
  assert.deepEqual(openIds(), ['settingsPanel']);
  assert.ok(isActive('settingsBtn'));
  assert.equal($('settingsBtn').getAttribute('aria-expanded'), 'true');
  togglePanel('settingsPanel', 'settingsBtn');
  assert.deepEqual(openIds(), []);
  assert.equal(isActive('settingsBtn'), false);
  assert.equal($('settingsBtn').getAttribute('aria-expanded'), 'false');
});

test('ouvrir un panneau ferme les autres et éteint les autres commandes', () => {
  togglePanel('settingsPanel', 'settingsBtn');
  $('layersTab').classList.add('active');
  $('layersTab').setAttribute('aria-expanded', 'true');
  togglePanel('dataPanel', 'dataBtn');
  assert.deepEqual(openIds(), ['dataPanel']);
  assert.ok(isActive('dataBtn'));
  assert.equal(isActive('settingsBtn'), false);
  assert.equal($('settingsBtn').getAttribute('aria-expanded'), 'false');
  assert.equal(isActive('layersTab'), false);
  assert.equal($('layersTab').getAttribute('aria-expanded'), 'false');
  // Le bouton sans `aria-expanded` n'en reçoit pas.
  assert.equal($('dataBtn').hasAttribute('aria-expanded'), false);
  // L'aimant engagé reste allumé : ce n'est pas le bouton d'un panneau.
  assert.ok(isActive('snapBtn'));
});

test('un panneau ouvert par un autre code se referme sans laisser son bouton allumé', () => {
  $('savePanel').classList.add('open');
  togglePanel('savePanel', 'saveBtn');
  assert.equal(isOpen('savePanel'), false);
  assert.equal(isActive('saveBtn'), false);
});

test('un panneau ou un bouton absent ne change rien et avertit', () => {
  togglePanel('settingsPanel', 'settingsBtn');
  togglePanel('nullePart', 'saveBtn');
  togglePanel('savePanel', 'boutonAbsent');
  assert.deepEqual(openIds(), ['settingsPanel']);
  assert.equal(warnings.length, 2);
  assert.equal(warnings[0][0], '[panneaux] panneau ou bouton introuvable :');
});

test('en vol, les panneaux de préparation restent fermés ; le profil vertical s’ouvre encore', () => {
  document.documentElement.classList.add('mobile-flight-active');
  for (const [panelId, btnId] of [['overlayPanel', 'layersTab'], ['savePanel', 'saveBtn'], ['settingsPanel', 'settingsBtn'],
    ['dataPanel', 'dataBtn'], ['tracksPanel', 'saveBtn']]) {
    togglePanel(panelId, btnId);
    assert.equal(isOpen(panelId), false, panelId);
    assert.equal(isActive(btnId), false, btnId);
  }
  togglePanel('verticalProfilePanel', 'profileBtn');
  assert.deepEqual(openIds(), ['verticalProfilePanel']);
});

test('fermer les panneaux de préparation ferme la navigation et éteint son bouton', () => {
  togglePanel('savePanel', 'saveBtn');
  $('verticalProfilePanel').classList.add('open');
  closeFlightLockedPanels();
  assert.equal(isOpen('savePanel'), false);
  assert.equal(isActive('saveBtn'), false);
  assert.equal($('saveBtn').getAttribute('aria-expanded'), 'false');
  assert.deepEqual(openIds(), ['verticalProfilePanel']);
});

test('fermer un panneau éteint ses commandes propres et celles qui le contrôlent', () => {
  $('overlayPanel').classList.add('open');
  $('layersTab').classList.add('active');
  $('settingsBtn').classList.add('active');
  closePanel('overlayPanel');
  assert.equal(isOpen('overlayPanel'), false);
  assert.equal(isActive('layersTab'), false);
  assert.equal($('layersTab').getAttribute('aria-expanded'), 'false');
  assert.ok(isActive('settingsBtn'), 'une commande d’un autre panneau reste allumée');
  // Panneau déjà fermé ou absent : rien.
  $('saveBtn').classList.add('active');
  closePanel('savePanel');
  closePanel('nullePart');
  assert.ok(isActive('saveBtn'));
});

test('un appui sur la carte ferme le panneau des réglages', () => {
  togglePanel('settingsPanel', 'settingsBtn');
  press('map');
  assert.equal(isOpen('settingsPanel'), false);
  assert.equal(isActive('settingsBtn'), false);
  assert.equal($('settingsBtn').getAttribute('aria-expanded'), 'false');
});

test('un appui ailleurs épargne un panneau occupé, un appui dedans ou dans une boîte ouverte', () => {
  togglePanel('dataPanel', 'dataBtn');
  $('dataPanel').setAttribute('data-busy', '1');
  press('map');
  assert.ok(isOpen('dataPanel'), 'occupé');
  $('dataPanel').removeAttribute('data-busy');
  press('dataInside');
  assert.ok(isOpen('dataPanel'), 'appui dedans');
  $('fplSettingsDialog').showModal();
  press('fplField');
  assert.ok(isOpen('dataPanel'), 'boîte de dialogue ouverte');
  $('fplSettingsDialog').close();
  press('fplField');
  assert.equal(isOpen('dataPanel'), false, 'boîte refermée');
});

test('seuls les panneaux de la liste se ferment par un appui ailleurs', () => {
  $('overlayPanel').classList.add('open');
  $('verticalProfilePanel').classList.add('open');
  press('map');
  assert.deepEqual(openIds(), ['overlayPanel', 'verticalProfilePanel']);
});

test('appuyer sur le bouton de la navigation ouverte la referme et laisse le bouton éteint', () => {
  $('saveIcon').dispatchEvent(new window.MouseEvent('click', { bubbles: true }));
  assert.ok(isOpen('savePanel'));
  press('saveIcon');
  assert.ok(isOpen('savePanel'), 'l’appui laisse le panneau au clic du bouton');
  $('saveIcon').dispatchEvent(new window.MouseEvent('click', { bubbles: true }));
  assert.equal(isOpen('savePanel'), false);
  assert.equal(isActive('saveBtn'), false);
});

test('l’appui ailleurs passe avant les commandes, en capture', () => {
  togglePanel('settingsPanel', 'settingsBtn');
  let openWhenMapSaw = null;
  $('map').addEventListener('pointerdown', () => { openWhenMapSaw = isOpen('settingsPanel'); });
  press('map');
  assert.equal(openWhenMapSaw, false);
});
