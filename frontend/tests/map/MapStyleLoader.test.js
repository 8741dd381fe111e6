import { afterEach, mock, test } from 'node:test';
import assert from 'node:assert/strict';

import { STYLE_LOAD_TIMEOUT_MS, setStyleAndWait } from '../../src/js/map/MapStyleLoader.js';
import { fakeEngine } from '../support/fakeMaplibre.js';

const STYLE = { version: 8, sources: {}, layers: [] };

afterEach(() => mock.timers.reset());

test('remplacement complet du style, résolu au premier « style.load », puis plus écouté', async () => {
  const renderer = fakeEngine();
  await setStyleAndWait(renderer, STYLE);
  assert.equal(renderer.styles.length, 1);
  assert.equal(renderer.styles[0].style, STYLE);
  assert.deepEqual(renderer.styles[0].options, { diff: false });
  assert.equal(renderer.listenerCount('style.load'), 0);
});

test('sans chargement en 20 s : rejet, et un chargement tardif ne change plus rien', async () => {
  mock.timers.enable({ apis: ['setTimeout'] });
  const renderer = fakeEngine({ loadsStyles: false });
  const pending = setStyleAndWait(renderer, STYLE);
  mock.timers.tick(STYLE_LOAD_TIMEOUT_MS - 1);
  renderer.fire('style.load');
  await pending;

  const late = setStyleAndWait(renderer, STYLE);
  mock.timers.tick(STYLE_LOAD_TIMEOUT_MS);
  await assert.rejects(late, { message: 'Délai dépassé pendant le chargement du fond' });
  assert.equal(renderer.listenerCount('style.load'), 0);
});

test('un moteur qui refuse le style rejette aussitôt, sans écoute laissée', async () => {
  const renderer = fakeEngine();
  renderer.setStyle = () => {
    throw new Error('style invalide');
  };
  await assert.rejects(setStyleAndWait(renderer, STYLE), { message: 'style invalide' });
  assert.equal(renderer.listenerCount('style.load'), 0);
});
