import { afterEach, beforeEach, test } from 'node:test';
import assert from 'node:assert/strict';

import { pdfSavedWithoutPicker, savePdfNative } from '../../src/js/print/PdfSave.js';
import { callsOf, installBridge, removeBridge } from '../support/fakeBridge.js';
import { installDom } from '../support/dom.js';

const PDF = new TextEncoder().encode('%PDF-1.4\n%fin\n');

let posts;
let answer;
let originalFetch;
let calls;

beforeEach(() => {
  posts = [];
  answer = () => new Response('{"id":7}', { status: 200 });
  originalFetch = globalThis.fetch;
  globalThis.fetch = async (url, init) => {
    posts.push({ url: String(url), init });
    return answer();
  };
  calls = installBridge((name) => (name === 'save_pdf' ? '/tmp/nav_kneeboard.pdf' : null));
});

afterEach(() => {
  globalThis.fetch = originalFetch;
  removeBridge();
});

test('dépôt puis save_pdf : octets postés tels quels, numéro et nom transmis, chemin rendu', async () => {
  const path = await savePdfNative(PDF, 'nav_kneeboard.pdf');
  assert.equal(path, '/tmp/nav_kneeboard.pdf');
  assert.equal(posts.length, 1);
  const [{ url, init }] = posts;
  assert.equal(url, 'http://127.0.0.1:14300/pdf-staging');
  assert.equal(init.method, 'POST');
  assert.equal(init.headers['Content-Type'], 'application/pdf');
  // Le même tableau d'octets, pas un texte JSON.
  assert.equal(init.body, PDF);
  assert.deepEqual(callsOf(calls, 'save_pdf').map((call) => call.args), [{ defaultName: 'nav_kneeboard.pdf', stagedId: 7 }]);
});

test('dialogue annulé : null', async () => {
  calls = installBridge(() => null);
  assert.equal(await savePdfNative(PDF.buffer, 'carte.pdf'), null);
  assert.equal(posts[0].init.body, PDF.buffer);
});

test('dépôt refusé ou réponse sans numéro : erreur, save_pdf jamais appelé', async () => {
  const cases = [
    ['corps trop grand', () => new Response('trop grand', { status: 413 }), /Transfert du PDF impossible \(HTTP 413\)/],
    ['pas un PDF', () => new Response('PDF attendu', { status: 400 }), /HTTP 400/],
    ['réponse illisible', () => new Response('pas du json', { status: 200 }), /réponse sans numéro/],
    ['numéro absent', () => new Response('{}', { status: 200 }), /réponse sans numéro/],
    ['numéro en texte', () => new Response('{"id":"7"}', { status: 200 }), /réponse sans numéro/],
    ['numéro négatif', () => new Response('{"id":-1}', { status: 200 }), /réponse sans numéro/],
  ];
  for (const [label, reply, message] of cases) {
    answer = reply;
    await assert.rejects(savePdfNative(PDF, 'nav_kneeboard.pdf'), message, label);
  }
  assert.deepEqual(callsOf(calls, 'save_pdf'), []);
});

test('sans pont de commandes : erreur avant tout dépôt', async () => {
  removeBridge();
  await assert.rejects(savePdfNative(PDF, 'x.pdf'), /pont de commandes absent/);
  assert.equal(posts.length, 0);
});

test('enregistrement sans sélecteur seulement sur iOS', () => {
  const dom = installDom();
  try {
    assert.equal(pdfSavedWithoutPicker(), false);
    document.documentElement.classList.add('is-mobile', 'platform-android');
    assert.equal(pdfSavedWithoutPicker(), false);
    document.documentElement.classList.replace('platform-android', 'platform-ios');
    assert.equal(pdfSavedWithoutPicker(), true);
  } finally {
    dom.remove();
  }
});
