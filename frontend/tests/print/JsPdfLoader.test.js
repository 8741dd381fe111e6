import { afterEach, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import vm from 'node:vm';

import { installDom } from '../support/dom.js';
import { loadJsPdf } from '../../src/js/print/JsPdfLoader.js';

// happy-dom ne charge pas les scripts : il signale un succès, et l'essai pose le global attendu.
let dom;
afterEach(() => {
  delete globalThis.jspdf;
  dom?.remove();
  dom = null;
});

test('jsPDF chargé une seule fois, en script classique de lib/, constructeur rendu', async () => {
  dom = installDom({ settings: { disableJavaScriptFileLoading: true, handleDisabledFileLoadingAsSuccess: true } });
  function jsPDF() {}
  globalThis.jspdf = { jsPDF };
  assert.equal(await loadJsPdf(), jsPDF);
  assert.equal(await loadJsPdf(), jsPDF);
  const scripts = [...document.head.querySelectorAll('script')];
  assert.equal(scripts.length, 1);
  assert.match(scripts[0].src, /\/frontend\/src\/js\/lib\/jspdf\.umd\.min\.js$/);
});

test('script chargé sans le global attendu : erreur claire', async () => {
  dom = installDom({ settings: { disableJavaScriptFileLoading: true, handleDisabledFileLoadingAsSuccess: true } });
  await assert.rejects(loadJsPdf(), /jsPDF chargée mais illisible/);
});

test('le script livré par le paquet pose bien le global « jspdf.jsPDF »', () => {
  const script = createRequire(import.meta.url).resolve('jspdf/dist/jspdf.umd.min.js');
  const sandbox = { navigator: { userAgent: 'essai' }, console, atob, btoa, TextEncoder, TextDecoder };
  sandbox.window = sandbox;
  sandbox.self = sandbox;
  vm.runInNewContext(readFileSync(script, 'utf8'), sandbox);
  assert.equal(typeof sandbox.jspdf?.jsPDF, 'function');
});
