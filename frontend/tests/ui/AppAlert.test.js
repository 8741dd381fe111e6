import { afterEach, beforeEach, test } from 'node:test';
import assert from 'node:assert/strict';

import { installDom } from '../support/dom.js';
import { pressEscape } from '../support/dialog.js';
import { installIosAlertFallback, showAppAlert } from '../../src/js/ui/AppAlert.js';

const alerts = () => [...document.querySelectorAll('dialog.app-alert')];
const okButton = (dialog) => dialog.querySelector('.route-dialog-actions > button.btn');

let dom;
beforeEach(() => {
  dom = installDom();
});
afterEach(() => {
  // Vide la file même après un échec, pour ne pas bloquer les tests suivants.
  for (let dialog = alerts()[0]; dialog; dialog = alerts()[0]) dialog.close();
  dom.remove();
});

test('un message sur deux lignes avec un long chemin : les deux lignes, coupure partout, OK retire la boîte', () => {
  const message = 'PDF enregistré :\n/home/pilote/Documents/Ventrel/log-de-navigation-LFPN-LFOP-2025-06-14.pdf';
  assert.equal(showAppAlert(message), undefined);

  const [dialog] = alerts();
  assert.ok(dialog.open);
  assert.ok(dialog.classList.contains('route-dialog'));
  assert.equal(dialog.getAttribute('role'), 'alertdialog');
  assert.equal(dialog.parentElement, document.body);
  const paragraph = dialog.querySelector('p');
  assert.equal(paragraph.textContent, message);
  assert.equal(paragraph.className, 'app-alert-message');
  assert.equal(okButton(dialog).textContent, 'OK');
  assert.equal(document.activeElement, okButton(dialog));

  okButton(dialog).click();
  assert.deepEqual(alerts(), []);
});

test('les alertes se suivent dans une seule boîte ; Échap passe aussi à la suivante', () => {
  showAppAlert('Quota atteint');
  showAppAlert(new Error('Vol introuvable'));
  showAppAlert(null);
  showAppAlert(42);

  const seen = [];
  const closers = [(dialog) => okButton(dialog).click(), pressEscape, (dialog) => okButton(dialog).click(), pressEscape];
  for (const closeIt of closers) {
    const shown = alerts();
    assert.equal(shown.length, 1);
    seen.push(shown[0].querySelector('p').textContent);
    closeIt(shown[0]);
  }
  assert.deepEqual(seen, ['Quota atteint', 'Error: Vol introuvable', '', '42']);
  assert.deepEqual(alerts(), []);

  // File vide : une nouvelle alerte s'ouvre aussitôt.
  showAppAlert('Encore');
  assert.equal(alerts()[0].querySelector('p').textContent, 'Encore');
});

test('installIosAlertFallback ne remplace l’alerte native que sur iOS', () => {
  const native = window.alert;
  for (const platform of ['android', null, undefined]) {
    assert.equal(installIosAlertFallback(platform), false, String(platform));
    assert.equal(window.alert, native, String(platform));
  }

  assert.equal(installIosAlertFallback('ios'), true);
  assert.notEqual(window.alert, native);
  window.alert('Plan de vol enregistré');
  assert.equal(alerts().length, 1);
  assert.equal(alerts()[0].querySelector('p').textContent, 'Plan de vol enregistré');
});
