import { afterEach, beforeEach, test } from 'node:test';
import assert from 'node:assert/strict';

import { installDom } from '../support/dom.js';
import { setLanguage } from '../../src/js/i18n.js';
import { closeHelpViewer, helpUrl, openHelpViewer } from '../../src/js/help/HelpViewer.js';

const overlays = () => [...document.querySelectorAll('#helpViewerOverlay')];

function press(target) {
  target.dispatchEvent(new window.Event('pointerdown', { bubbles: true }));
}

function escapeOn(target) {
  target.dispatchEvent(new window.KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
}

// Fenêtre du cadre : happy-dom ne charge pas le manuel, le cadre reçoit une fenêtre de remplacement.
function loadFrame(overlay, frameWindow) {
  const frame = overlay.querySelector('iframe');
  Object.defineProperty(frame, 'contentWindow', { configurable: true, get: frameWindow });
  frame.dispatchEvent(new window.Event('load'));
}

let dom;
beforeEach(() => {
  dom = installDom({ settings: { disableIframePageLoading: true } });
});
afterEach(async () => {
  closeHelpViewer();
  await setLanguage('fr', { persist: false });
  dom.remove();
});

test('adresse du manuel : langue gardée ou française, ancre nettoyée', () => {
  const cases = [
    ['fr', undefined, 'help/fr/index.html'],
    ['en', 'mode-vol', 'help/en/index.html#mode-vol'],
    ['de', 'plans', 'help/fr/index.html#plans'],
    ['en', 'plans">' + '<script>', 'help/en/index.html#plansscript'],
    ['fr', '"<>', 'help/fr/index.html'],
    [undefined, 'Route-2', 'help/fr/index.html#Route-2'],
  ];
  for (const [language, section, expected] of cases) {
    assert.equal(helpUrl(language, section), expected, `${language} ${section}`);
  }
});

test('ouverture : boîte nommée, croix, cadre sur le manuel de la langue courante ; une seule à la fois', async () => {
  const first = openHelpViewer();
  assert.equal(first.parentElement, document.body);
  const box = first.querySelector('[role="dialog"]');
  assert.equal(box.getAttribute('aria-label'), 'MANUEL UTILISATEUR');
  assert.equal(first.querySelector('.help-viewer-title').textContent, 'MANUEL UTILISATEUR');
  const close = first.querySelector('button');
  assert.equal(close.textContent, '×');
  assert.equal(close.title, 'Fermer le manuel');
  assert.equal(close.getAttribute('aria-label'), 'Fermer le manuel');
  const frame = first.querySelector('iframe');
  assert.equal(frame.getAttribute('src'), 'help/fr/index.html');
  assert.equal(frame.title, 'MANUEL UTILISATEUR');

  await setLanguage('en', { persist: false });
  // Le cadre ouvert garde sa langue ; l'ouverture suivante suit la nouvelle.
  assert.equal(frame.getAttribute('src'), 'help/fr/index.html');
  const second = openHelpViewer('mode-vol');
  assert.deepEqual(overlays(), [second]);
  assert.equal(second.querySelector('iframe').getAttribute('src'), 'help/en/index.html#mode-vol');
  assert.equal(second.querySelector('button').title, 'Close the manual');
  assert.equal(second.querySelector('[role="dialog"]').getAttribute('aria-label'), 'USER MANUAL');
});

test('une section venue d\'ailleurs n\'injecte rien dans le balisage', () => {
  const overlay = openHelpViewer('x" onload="alert(1)');
  const frame = overlay.querySelector('iframe');
  assert.equal(frame.getAttribute('src'), 'help/fr/index.html#xonloadalert1');
  assert.equal(frame.getAttribute('onload'), null);
});

test('fermeture : le fond et la croix ferment, la boîte non', () => {
  const overlay = openHelpViewer();
  for (const inside of [overlay.querySelector('.help-viewer-head'), overlay.querySelector('iframe'), overlay.querySelector('[role="dialog"]')]) {
    press(inside);
    assert.deepEqual(overlays(), [overlay]);
  }
  press(overlay);
  assert.deepEqual(overlays(), []);

  openHelpViewer().querySelector('button').click();
  assert.deepEqual(overlays(), []);
});

test('Échap ferme depuis la page ou depuis le manuel, puis n\'agit plus', () => {
  openHelpViewer();
  escapeOn(document.body);
  assert.deepEqual(overlays(), []);

  const frameWindow = new window.EventTarget();
  const overlay = openHelpViewer();
  loadFrame(overlay, () => frameWindow);
  escapeOn(frameWindow);
  assert.deepEqual(overlays(), []);

  // Plus de viewer : Échap ne retire plus rien, même un élément qui porterait le même nom.
  const stray = document.createElement('div');
  stray.id = 'helpViewerOverlay';
  document.body.appendChild(stray);
  escapeOn(document.body);
  escapeOn(frameWindow);
  assert.deepEqual(overlays(), [stray]);
});

test('cadre d\'une autre origine : pas d\'écoute dans le manuel, la croix et le fond ferment encore', () => {
  const overlay = openHelpViewer();
  loadFrame(overlay, () => {
    throw new window.DOMException('Blocked a frame', 'SecurityError');
  });
  press(overlay);
  assert.deepEqual(overlays(), []);
});
