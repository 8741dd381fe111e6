import { afterEach, beforeEach, test } from 'node:test';
import assert from 'node:assert/strict';

import { installDom, pageMarkup } from '../support/dom.js';
import { setLanguage } from '../../src/js/i18n.js';
import { showMapNotice } from '../../src/js/ui/MapNotice.js';

let dom;
beforeEach(() => {
  dom = installDom({ html: pageMarkup('mapNotice') });
});
afterEach(async () => {
  await setLanguage('fr', { persist: false });
  dom.remove();
});

const notice = () => document.getElementById('mapNotice');
const shown = () => (notice().classList.contains('show') ? notice().querySelector('.map-notice-text').textContent : null);

test('l’avis du document est une zone d’état annoncée sans interrompre, rien d’une boîte modale', () => {
  assert.equal(notice().getAttribute('role'), 'status');
  assert.equal(notice().getAttribute('aria-live'), 'polite');
  assert.equal(shown(), null, 'caché au départ');
  showMapNotice('<b>Fond</b> absent');
  assert.equal(shown(), '<b>Fond</b> absent', 'texte tel quel, jamais lu comme du balisage');
  assert.equal(notice().querySelector('b'), null);
  assert.equal(document.querySelector('dialog'), null);
});

test('retrait : seul l’avis encore affiché part ; fermé par le pilote, son retrait ne touche pas au suivant', () => {
  const withdrawFirst = showMapNotice('premier');
  const withdrawSecond = showMapNotice('second');
  assert.equal(shown(), 'second', 'le dernier l’emporte');
  withdrawFirst();
  assert.equal(shown(), 'second', 'le retrait d’un avis remplacé ne cache pas le suivant');
  withdrawSecond();
  assert.equal(shown(), null);

  const withdrawClosed = showMapNotice('fermé');
  document.getElementById('mapNoticeClose').click();
  assert.equal(shown(), null);
  showMapNotice('nouveau');
  withdrawClosed();
  assert.equal(shown(), 'nouveau');
});

test('le bouton de fermeture porte son titre et son nom accessible dans la langue de l’interface', async () => {
  const close = () => document.getElementById('mapNoticeClose');
  for (const [language, label] of [['en', 'Close the notice'], ['fr', 'Fermer l’avis']]) {
    await setLanguage(language, { persist: false });
    assert.deepEqual([close().title, close().getAttribute('aria-label')], [label, label], language);
  }
});
