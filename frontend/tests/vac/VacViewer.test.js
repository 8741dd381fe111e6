import { afterEach, beforeEach, mock, test } from 'node:test';
import assert from 'node:assert/strict';

import { installDom } from '../support/dom.js';
import { callsOf, deferred, installBridge, removeBridge, settle } from '../support/fakeBridge.js';
import { setPdfJsImporter } from '../../src/js/vac/PdfCanvasViewer.js';
import { closeVacViewer, openSupAipViewer, openVacViewer } from '../../src/js/vac/VacViewer.js';
import { fakePdfJs } from './pdfJsFake.js';

const SIA = 'http://127.0.0.1:14300/sia';
const PDF = new TextEncoder().encode('%PDF-1.4\n%carte\n');
const BASE_2026 = 'https://www.sia.aviation-civile.gouv.fr/media/dvd/eAIP_19_MAR_2026/FRANCE/AIRAC-2026-03-19/html/eAIP';
const SUP_123 = { seq: 123, year: 2025, number: '123/25', title: 'Zone réglementée temporaire R 45' };

let dom;
let fetches;
let routes;
let originalFetch;
let warnings;

beforeEach(() => {
  dom = installDom({ settings: { disableIframePageLoading: true } });
  fetches = [];
  routes = {
    [`${SIA}/vac-link`]: () => Response.json({ eaipBase: BASE_2026, pdfTemplate: '{base}/VAC/{icao}.pdf' }),
    [`${SIA}/vac/LFBO`]: () => new Response(PDF, { status: 200 }),
    [`${SIA}/supaip-pdf/2025/123`]: () => new Response(PDF, { status: 200 }),
    'http://127.0.0.1:14300/pdf-staging': () => Response.json({ id: 7 }),
  };
  originalFetch = globalThis.fetch;
  globalThis.fetch = async (url, init) => {
    fetches.push({ url: String(url), init });
    const route = routes[String(url)];
    return route ? route() : new Response('{"error":"inconnu"}', { status: 404 });
  };
  warnings = [];
  mock.method(console, 'warn', (...args) => warnings.push(args));
});

afterEach(async () => {
  closeVacViewer();
  await settle();
  mock.restoreAll();
  removeBridge();
  globalThis.fetch = originalFetch;
  dom.remove();
});

const overlays = () => [...document.querySelectorAll('#vacViewerOverlay')];
const text = (selector) => document.querySelector(`#vacViewerOverlay ${selector}`)?.textContent;
const fetched = (url) => fetches.filter((call) => call.url === url);

test('code vide : rien ne s’ouvre, et la visionneuse ouverte se ferme', async () => {
  for (const code of ['', '   ', null, undefined]) {
    openVacViewer('LFBO', 'Toulouse');
    assert.equal(openVacViewer(code, 'Toulouse'), null, String(code));
    assert.deepEqual(overlays(), [], String(code));
  }
});

test('VAC : titre, sous-titre, ligne de source, étiquette, avertissement et cadre sur la route locale', async () => {
  const overlay = openVacViewer(' lfbo ', 'Toulouse Blagnac');
  assert.deepEqual(overlays(), [overlay]);
  assert.equal(overlay.querySelector('[role="dialog"]').getAttribute('aria-label'), 'Carte VAC de l’aérodrome');
  assert.equal(text('.vac-viewer-title'), 'VAC LFBO');
  assert.equal(text('.vac-viewer-subtitle'), 'Toulouse Blagnac');
  assert.equal(text('.vac-viewer-source'), 'SIA — Atlas VAC France');
  assert.equal(text('.vac-viewer-foot'), 'Document officiel du SIA affiché tel quel : vérifiez sa validité avant le vol.');
  assert.equal(overlay.querySelector('iframe').getAttribute('src'), `${SIA}/vac/LFBO`);
  assert.equal(overlay.querySelector('[data-zoom]'), null, 'pas de zoom sur le cadre');
  assert.equal(text('.vac-viewer-download'), 'Télécharger');
  assert.equal(text('.vac-viewer-close'), '×');
  assert.equal(overlay.querySelector('.vac-viewer-close').title, 'Fermer');
  // Une seule à la fois.
  openSupAipViewer(SUP_123);
  assert.equal(overlays().length, 1);
  assert.equal(text('.vac-viewer-title'), 'SUP AIP 123/25');
});

test('date du cycle dans la ligne de source ; une recherche qui échoue ne change rien', async () => {
  const cases = [
    ['base du cycle', () => Response.json({ eaipBase: BASE_2026 }), 'SIA — Atlas VAC France · eAIP 19 MAR 2026'],
    ['casse quelconque', () => Response.json({ eaipBase: 'https://x/EAIP_02_apr_2026/' }), 'SIA — Atlas VAC France · eAIP 02 apr 2026'],
    ['route en échec', () => Response.json({ error: 'SOFIA injoignable' }, { status: 502 }), 'SIA — Atlas VAC France'],
    ['base sans date', () => Response.json({ eaipBase: 'https://x/eAIP/FRANCE' }), 'SIA — Atlas VAC France'],
    ['base absente', () => Response.json({}), 'SIA — Atlas VAC France'],
    ['réponse illisible', () => new Response('<html>', { status: 200 }), 'SIA — Atlas VAC France'],
    ['réseau coupé', () => { throw new TypeError('Load failed'); }, 'SIA — Atlas VAC France'],
  ];
  for (const [label, answer, expected] of cases) {
    routes[`${SIA}/vac-link`] = answer;
    openVacViewer('LFBO', 'Toulouse Blagnac');
    await settle();
    assert.equal(text('.vac-viewer-source'), expected, label);
  }
});

test('une date arrivée après la fermeture ne touche pas la visionneuse suivante', async () => {
  const link = deferred();
  routes[`${SIA}/vac-link`] = () => link.promise;
  openVacViewer('LFBO', 'Toulouse');
  openSupAipViewer(SUP_123);
  link.resolve(Response.json({ eaipBase: BASE_2026 }));
  await settle();
  assert.equal(text('.vac-viewer-source'), 'SIA — SUP AIP en vigueur');
});

test('SUP AIP : sans année ni numéro rien ne s’ouvre ; 123/25 sur sa route', () => {
  for (const reference of [{ seq: 123, number: '123/25' }, { year: 2025 }, null, {}]) {
    assert.equal(openSupAipViewer(reference), null, JSON.stringify(reference));
    assert.deepEqual(overlays(), [], JSON.stringify(reference));
  }
  const overlay = openSupAipViewer(SUP_123);
  assert.equal(overlay.querySelector('[role="dialog"]').getAttribute('aria-label'), 'Supplément AIP');
  assert.equal(text('.vac-viewer-title'), 'SUP AIP 123/25');
  assert.equal(text('.vac-viewer-subtitle'), SUP_123.title);
  assert.equal(text('.vac-viewer-source'), 'SIA — SUP AIP en vigueur');
  assert.equal(overlay.querySelector('iframe').getAttribute('src'), `${SIA}/supaip-pdf/2025/123`);
});

test('les textes des données entrent comme du texte', () => {
  const hostile = '<img src=x onerror="alert(1)">Blagnac';
  openVacViewer('LFBO', hostile);
  assert.equal(text('.vac-viewer-subtitle'), hostile);
  assert.equal(document.querySelector('#vacViewerOverlay img'), null);
  openSupAipViewer({ ...SUP_123, number: '<b>1</b>', title: '"><script>x()</script>' });
  assert.equal(text('.vac-viewer-title'), 'SUP AIP <b>1</b>');
  assert.equal(text('.vac-viewer-subtitle'), '"><script>x()</script>');
  assert.equal(document.querySelector('#vacViewerOverlay b, #vacViewerOverlay script'), null);
});

test('fermeture par le fond, la croix et Échap ; une pression dans la boîte laisse ouvert', () => {
  const press = (target) => target.dispatchEvent(new window.Event('pointerdown', { bubbles: true }));
  const escape = () => document.dispatchEvent(new window.KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
  const ways = [
    ['fond', (overlay) => press(overlay)],
    ['croix', (overlay) => overlay.querySelector('.vac-viewer-close').click()],
    ['Échap', () => escape()],
  ];
  for (const [label, close] of ways) {
    const overlay = openVacViewer('LFBO', 'Toulouse');
    press(overlay.querySelector('.vac-viewer-title'));
    assert.equal(overlays().length, 1, label);
    close(overlay);
    assert.deepEqual(overlays(), [], label);
  }
});

test('téléchargement : octets de la route déposés puis save_pdf avec le nom du document', async () => {
  const calls = installBridge((name) => (name === 'save_pdf' ? '/home/pilote/VAC-LFBO.pdf' : null));
  const cases = [
    [() => openVacViewer(' lfbo ', 'Toulouse'), `${SIA}/vac/LFBO`, 'VAC-LFBO.pdf'],
    [() => openSupAipViewer(SUP_123), `${SIA}/supaip-pdf/2025/123`, 'SUP-AIP-123-25.pdf'],
  ];
  for (const [open, source, fileName] of cases) {
    fetches = [];
    const button = open().querySelector('.vac-viewer-download');
    button.click();
    assert.equal(button.disabled, true);
    assert.equal(button.textContent, 'Téléchargement…');
    await settle();
    assert.equal(fetched(source).length, 1, fileName);
    const [staging] = fetched('http://127.0.0.1:14300/pdf-staging');
    assert.deepEqual(new Uint8Array(staging.init.body), PDF, fileName);
    assert.deepEqual(callsOf(calls, 'save_pdf').at(-1).args, { defaultName: fileName, stagedId: 7 });
    assert.equal(button.disabled, false);
    assert.equal(button.textContent, 'Télécharger');
  }
  assert.deepEqual(document.querySelectorAll('dialog.app-alert').length, 0, 'pas d’alerte sur le bureau');
});

test('téléchargement en échec : signalé sur le bouton seul, rien d’enregistré', async () => {
  const calls = installBridge(() => '/tmp/x.pdf');
  const failures = [
    ['route en échec', () => { routes[`${SIA}/vac/LFBO`] = () => new Response('{"error":"absente"}', { status: 404 }); }],
    ['dépôt refusé', () => { routes['http://127.0.0.1:14300/pdf-staging'] = () => new Response('', { status: 413 }); }],
  ];
  for (const [label, breakIt] of failures) {
    breakIt();
    const button = openVacViewer('LFBO', 'Toulouse').querySelector('.vac-viewer-download');
    button.click();
    await settle();
    assert.equal(button.textContent, 'Échec du téléchargement', label);
    assert.equal(button.disabled, false, label);
  }
  assert.deepEqual(callsOf(calls, 'save_pdf'), []);
  assert.equal(warnings.length, 2);
});

test('iOS : le chemin enregistré est annoncé', async () => {
  document.documentElement.classList.add('platform-ios');
  installBridge(() => 'Documents/VAC-LFBO.pdf');
  openVacViewer('LFBO', 'Toulouse').querySelector('.vac-viewer-download').click();
  await settle();
  assert.equal(document.querySelector('dialog.app-alert .app-alert-message')?.textContent, 'PDF enregistré :\nDocuments/VAC-LFBO.pdf');
});

test('sans pont : le PDF se télécharge comme fichier du navigateur, sous son nom', async () => {
  const links = [];
  mock.method(window.HTMLAnchorElement.prototype, 'click', function click() {
    links.push({ href: this.href, download: this.download });
  });
  openSupAipViewer(SUP_123).querySelector('.vac-viewer-download').click();
  await settle();
  assert.equal(links.length, 1);
  assert.equal(links[0].download, 'SUP-AIP-123-25.pdf');
  assert.match(links[0].href, /^blob:/);
  assert.equal(fetched('http://127.0.0.1:14300/pdf-staging').length, 0);
});

test('mobile : visionneuse sur canevas avec zoom ; fermée pendant le chargement de pdf.js, rien ne reste', async () => {
  document.documentElement.classList.add('is-mobile', 'platform-android');
  const loading = deferred();
  setPdfJsImporter(() => loading.promise);
  const overlay = openVacViewer('LFBO', 'Toulouse');
  assert.equal(overlay.querySelector('iframe'), null);
  assert.deepEqual([...overlay.querySelectorAll('[data-zoom]')].map((button) => [button.textContent, button.title]),
    [['−', 'Zoom arrière'], ['↔', 'Ajuster à la largeur'], ['+', 'Zoom avant']]);
  assert.equal(text('.pdf-canvas-status'), 'Chargement du document…');
  closeVacViewer();
  const lib = fakePdfJs();
  loading.resolve(lib);
  await settle();
  assert.deepEqual(overlays(), []);
  assert.equal(document.querySelector('.pdf-canvas-scroller'), null);
  assert.equal(lib.tasks.length, 0);
  assert.deepEqual(warnings, []);
});

test('mobile : un document que le SIA ne fournit pas montre « Document indisponible » et le message', async () => {
  document.documentElement.classList.add('is-mobile');
  setPdfJsImporter(async () => fakePdfJs());
  routes[`${SIA}/vac/LFXX`] = () => Response.json({ error: 'Carte VAC introuvable pour LFXX' }, { status: 404 });
  openVacViewer('LFXX', 'Inconnu');
  await settle();
  const status = document.querySelector('#vacViewerOverlay .pdf-canvas-status');
  assert.equal(status.textContent, 'Document indisponible (Carte VAC introuvable pour LFXX)');
  assert.ok(status.classList.contains('is-error'));
});
