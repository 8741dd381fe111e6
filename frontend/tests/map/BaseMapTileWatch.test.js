import { afterEach, beforeEach, test } from 'node:test';
import assert from 'node:assert/strict';

import { installDom, pageMarkup } from '../support/dom.js';
import { fakeEngine } from '../support/fakeMaplibre.js';
import { setLanguage, t } from '../../src/js/i18n.js';
import { FAILED_TILES_BEFORE_ALERT, watchBaseMapTiles } from '../../src/js/map/BaseMapTileWatch.js';

// Avis affichés sur la carte ; une boîte modale compterait aussi, pour qu'elle ne revienne pas.
const alerts = () => [
  ...[...document.querySelectorAll('.map-notice.show')].map((notice) => notice.querySelector('.map-notice-text').textContent),
  ...[...document.querySelectorAll('dialog')].map((dialog) => `boîte : ${dialog.textContent}`),
];
const failing = (reason) => t('map.warning.baseTilesFailed', { reason });
const fail = (engine, count, sourceId = 'opentopo', status = 502) => {
  for (let i = 0; i < count; i += 1) engine.tileFailed(sourceId, status);
};

let dom;
let engine;
beforeEach(() => {
  dom = installDom({ html: pageMarkup('mapNotice') });
  engine = fakeEngine();
  watchBaseMapTiles(engine);
});
afterEach(async () => {
  await setLanguage('fr', { persist: false });
  dom.remove();
});

test('toutes les tuiles du fond en échec : un seul avis en français, quel que soit l’échec', () => {
  const cases = [
    { label: 'relais en 502', sourceId: 'opentopo', status: 502, reason: 'réponse HTTP 502' },
    { label: 'tuiles absentes (404, dit par « sourcedata »)', sourceId: 'sat', status: 404, reason: 'réponse HTTP 404' },
    { label: 'serveur injoignable (réponse illisible)', sourceId: 'ign', status: null, reason: 'serveur injoignable' },
  ];
  for (const { label, sourceId, status, reason } of cases) {
    fail(engine, FAILED_TILES_BEFORE_ALERT - 1, sourceId, status);
    assert.deepEqual(alerts(), [], `${label} : pas avant ${FAILED_TILES_BEFORE_ALERT} échecs`);
    fail(engine, 20, sourceId, status);
    assert.deepEqual(alerts(), [`Le fond de carte ne se charge pas : aucune tuile reçue (${reason}). Vérifiez la connexion ou choisissez un autre fond de carte.`], label);
    engine.tileLoaded(sourceId);
    assert.deepEqual(alerts(), [], `${label} : l’avis part à la première tuile reçue`);
  }
});

test('l’avis revient à la panne suivante, pas pour des échecs mêlés de tuiles reçues ni pour d’autres sources', () => {
  fail(engine, FAILED_TILES_BEFORE_ALERT);
  assert.equal(alerts().length, 1);
  engine.tileLoaded('opentopo');
  for (let i = 0; i < 5; i += 1) {
    fail(engine, FAILED_TILES_BEFORE_ALERT - 1);
    engine.tileLoaded('opentopo');
  }
  fail(engine, 10, 'ventrel-paths');
  engine.fire('error', { error: new Error('style invalide') });
  engine.fire('error', { error: new Error('sans tuile'), sourceId: 'opentopo' });
  assert.deepEqual(alerts(), []);

  // Un autre fond repart de zéro, et l'avis du fond quitté part avec lui (la carte OACI n'a
  // aucune tuile raster qui le retirerait).
  fail(engine, FAILED_TILES_BEFORE_ALERT);
  assert.equal(alerts().length, 1);
  engine.setStyle({ layers: [] });
  engine.loadStyle();
  assert.deepEqual(alerts(), [], 'avis retiré par le changement de fond');
  fail(engine, FAILED_TILES_BEFORE_ALERT - 1);
  engine.setStyle({ layers: [] });
  engine.loadStyle();
  fail(engine, FAILED_TILES_BEFORE_ALERT - 1, 'sat');
  assert.deepEqual(alerts(), []);
  fail(engine, 1, 'sat');
  assert.deepEqual(alerts(), [failing(t('map.warning.tileStatus', { status: 502 }))]);
});

test('avis fermé par le pilote : pas répété tant que la panne dure, de retour à la panne suivante', () => {
  fail(engine, FAILED_TILES_BEFORE_ALERT);
  document.getElementById('mapNoticeClose').click();
  fail(engine, 30);
  assert.deepEqual(alerts(), []);
  engine.tileLoaded('opentopo');
  fail(engine, FAILED_TILES_BEFORE_ALERT);
  assert.deepEqual(alerts(), [failing(t('map.warning.tileStatus', { status: 502 }))]);
});

test('en anglais, l’avis est en anglais', async () => {
  await setLanguage('en', { persist: false });
  fail(engine, FAILED_TILES_BEFORE_ALERT);
  assert.deepEqual(alerts(), ['The base map is not loading: no tile received (HTTP response 502). Check the connection or choose another base map.']);
});
