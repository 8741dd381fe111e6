import { afterEach, test } from 'node:test';
import assert from 'node:assert/strict';

import { installDom } from '../support/dom.js';
import { loadClassicScript } from '../../src/js/utils/loadScript.js';

// happy-dom ne charge pas les scripts : il signale à la place un succès ou un échec.
let dom;
const inserted = (src) => [...document.head.querySelectorAll('script')].filter((script) => script.src === src);
const useDocument = (loadsSucceed) => {
  dom = installDom({ settings: { disableJavaScriptFileLoading: true, handleDisabledFileLoadingAsSuccess: loadsSucceed } });
};

afterEach(() => dom.remove());

test('un même script n’est inséré qu’une fois, sans exécution asynchrone', async () => {
  useDocument(true);
  const first = loadClassicScript('src/js/lib/pmtiles.js');
  const second = loadClassicScript(new URL('src/js/lib/pmtiles.js', document.baseURI).href);
  assert.equal(first, second);
  await first;
  await loadClassicScript('src/js/lib/pmtiles.js');
  const scripts = inserted('http://localhost/src/js/lib/pmtiles.js');
  assert.equal(scripts.length, 1);
  assert.equal(scripts[0].async, false);
});

test('après un échec, l’adresse est oubliée et un nouvel appel réinsère le script', async () => {
  useDocument(false);
  const failing = loadClassicScript('lib/absent.js');
  await assert.rejects(failing, { message: 'Script introuvable : http://localhost/lib/absent.js' });
  const retry = loadClassicScript('lib/absent.js');
  assert.notEqual(retry, failing);
  await assert.rejects(retry, /Script introuvable/);
  assert.equal(inserted('http://localhost/lib/absent.js').length, 2);
});
