import { afterEach, beforeEach, mock, test } from 'node:test';
import assert from 'node:assert/strict';

import { installDom } from '../support/dom.js';
import { deferred, settle } from '../support/fakeBridge.js';
import { mountPdfCanvasViewer, pagePixelWidth, setPdfJsImporter } from '../../src/js/vac/PdfCanvasViewer.js';
import { fakePdfJs } from './pdfJsFake.js';

const PDF = new TextEncoder().encode('%PDF-1.4\n');
const SOURCE = 'http://127.0.0.1:14300/sia/vac/LFBO';
const TEXTS = { loadingText: 'Chargement du document…', errorText: 'Document indisponible' };

let dom;
let container;
let fetches;
let reply;
let originalFetch;
let warnings;

beforeEach(() => {
  dom = installDom();
  container = document.createElement('div');
  document.body.append(container);
  fetches = [];
  reply = () => new Response(PDF, { status: 200, headers: { 'Content-Type': 'application/pdf' } });
  originalFetch = globalThis.fetch;
  globalThis.fetch = async (url) => {
    fetches.push(String(url));
    return reply();
  };
  warnings = [];
  mock.method(console, 'warn', (...args) => warnings.push(args));
  mock.timers.enable({ apis: ['setTimeout', 'Date'] });
});

afterEach(async () => {
  mock.timers.runAll();
  await settle();
  mock.timers.reset();
  mock.restoreAll();
  globalThis.fetch = originalFetch;
  dom.remove();
});

// Monte la visionneuse sur un pdf.js factice et attend la mise en place des pages.
async function mounted(lib = fakePdfJs(), texts = TEXTS) {
  setPdfJsImporter(async () => lib);
  const viewer = mountPdfCanvasViewer(container, SOURCE, texts);
  await settle();
  return viewer;
}

const pagesBox = () => container.querySelector('.pdf-canvas-pages');
const status = () => container.querySelector('.pdf-canvas-status');
const placeholders = () => [...container.querySelectorAll('.pdf-canvas-page')];

// Rend les pages dues après le délai de mise en page, puis termine chaque rendu en cours.
async function renderDue(lib) {
  mock.timers.tick(150);
  for (const render of lib.renders) if (!render.cancelled) render.finish();
  await settle();
}

test('ouverture : octets de la route, polices standard et fil de travail de lib/, sans évaluation de code', async () => {
  const lib = fakePdfJs([[595, 842], [842, 595]]);
  await mounted(lib);
  assert.deepEqual(fetches, [SOURCE]);
  assert.match(lib.GlobalWorkerOptions.workerSrc, /\/js\/lib\/pdfjs\/pdf\.worker\.min\.mjs$/);
  const [{ params }] = lib.tasks;
  assert.deepEqual([...params.data], [...PDF]);
  assert.match(params.standardFontDataUrl, /\/js\/lib\/pdfjs\/standard_fonts\/$/);
  assert.equal(params.isEvalSupported, false);
  // Une page réservée par page du document, à sa proportion ; l'état de chargement disparaît.
  assert.equal(status(), null);
  const sizes = placeholders().map((page) => [parseFloat(page.style.width), parseFloat(page.style.height)]);
  assert.deepEqual(sizes.map(([width, height]) => [width, +height.toFixed(3)]), [[100, 141.513], [100, 70.665]]);
  assert.equal(pagesBox().style.width, '116px');
  assert.equal(lib.renders.length, 0, 'rien avant le délai de mise en page');
  await renderDue(lib);
  assert.deepEqual(lib.renders.map((render) => [render.page, render.canvas.width]), [[1, 100], [2, 100]]);
  assert.ok(placeholders().every((page) => page.querySelectorAll('canvas').length === 1));
});

test('plafond de 16 mégapixels par toile', () => {
  const cases = [
    // [largeur CSS, densité de pixels, hauteur / largeur, largeur rendue]
    [4000, 1, 1.414, 3363],
    [2000, 2, 1.414, 3363],
    [1000, 2, 1.414, 2000],
    [4000, 1, 1, 4000],
    [5000, 1, 1, 4000],
    [333.4, 1.5, 0.707, 500],
  ];
  for (const [cssWidth, ratio, heightToWidth, expected] of cases) {
    assert.equal(pagePixelWidth(cssWidth, ratio, heightToWidth), expected, `${cssWidth} × ${ratio} à ${heightToWidth}`);
  }
});

test('une page de proportion 1,414 demandée à 4 000 px est rendue à 3 363 px', async () => {
  globalThis.devicePixelRatio = 40;
  const lib = fakePdfJs([[1000, 1414]]);
  await mounted(lib);
  await renderDue(lib);
  const [render] = lib.renders;
  assert.equal(render.canvas.width, 3363);
  assert.equal(render.viewport.scale, 3363 / 1000);
  assert.equal(render.canvas.height, Math.round(1414 * 3363 / 1000));
});

test('zoom borné de 1 à 6 ; l’ancienne toile reste jusqu’à la fin du nouveau rendu', async () => {
  const lib = fakePdfJs();
  const viewer = await mounted(lib);
  await renderDue(lib);
  const first = container.querySelector('canvas');

  viewer.zoomOut();
  mock.timers.tick(150);
  assert.equal(pagesBox().style.width, '116px', 'zoom arrière à 1 : rien ne change');
  assert.equal(lib.renders.length, 1);

  for (let step = 0; step < 6; step += 1) viewer.zoomIn();
  assert.equal(pagesBox().style.width, '616px', 'six zooms avant s’arrêtent à 6');
  viewer.zoomIn();
  assert.equal(pagesBox().style.width, '616px');
  mock.timers.tick(150);
  assert.equal(lib.renders.length, 2, 'un seul rendu après la dernière mise en page');
  assert.equal(lib.renders[1].canvas.width, 600);
  assert.equal(container.querySelector('canvas'), first, 'page étirée, pas blanche, pendant le rendu');
  lib.renders[1].finish();
  await settle();
  assert.deepEqual([...container.querySelectorAll('canvas')], [lib.renders[1].canvas]);

  viewer.zoomFit();
  assert.equal(pagesBox().style.width, '116px');
});

test('un rendu dépassé est annulé en silence et n’entre jamais dans la page', async () => {
  const lib = fakePdfJs();
  const viewer = await mounted(lib);
  mock.timers.tick(150);
  viewer.zoomIn();
  mock.timers.tick(150);
  const [stale, fresh] = lib.renders;
  assert.equal(stale.cancelled, true);
  stale.finish();
  fresh.finish();
  await settle();
  assert.deepEqual([...container.querySelectorAll('canvas')], [fresh.canvas]);
  assert.deepEqual(warnings, []);
});

test('double tape : 2,5 puis retour à 1 ; deux tapes espacées ne zooment pas', async () => {
  await mounted();
  const scroller = container.querySelector('.pdf-canvas-scroller');
  const tap = () => scroller.dispatchEvent(new window.MouseEvent('click', { bubbles: true, clientX: 0, clientY: 0 }));
  tap();
  mock.timers.tick(301);
  tap();
  assert.equal(pagesBox().style.width, '116px');
  mock.timers.tick(200);
  tap();
  assert.equal(pagesBox().style.width, '266px');
  mock.timers.tick(100);
  tap();
  mock.timers.tick(100);
  tap();
  assert.equal(pagesBox().style.width, '116px');
});

test('pincement : zoom au rapport des écarts, défilement empêché, fini sous deux doigts', async () => {
  await mounted();
  const scroller = container.querySelector('.pdf-canvas-scroller');
  const touch = (type, points) => {
    const event = new window.Event(type, { bubbles: true, cancelable: true });
    Object.defineProperty(event, 'touches', { value: points.map(([clientX, clientY]) => ({ clientX, clientY })) });
    scroller.dispatchEvent(event);
    return event;
  };
  touch('touchstart', [[0, 0], [100, 0]]);
  const move = touch('touchmove', [[0, 0], [200, 0]]);
  assert.equal(move.defaultPrevented, true);
  assert.equal(pagesBox().style.width, '216px');
  touch('touchend', [[0, 0]]);
  const after = touch('touchmove', [[0, 0], [400, 0]]);
  assert.equal(after.defaultPrevented, false);
  assert.equal(pagesBox().style.width, '216px');
});

test('échec du chargement : texte d’erreur et message de la route, écrits comme du texte', async () => {
  const cases = [
    ['message de la route', 404, '{"error":"Carte VAC introuvable : <b>LFXX</b>"}', TEXTS, 'Document indisponible (Carte VAC introuvable : <b>LFXX</b>)'],
    ['corps illisible', 502, '<html>passerelle</html>', TEXTS, 'Document indisponible (HTTP 502)'],
    ['erreur vide', 500, '{"error":""}', TEXTS, 'Document indisponible (HTTP 500)'],
    ['sans texte d’erreur', 404, '{"error":"Carte VAC introuvable"}', { loadingText: '…' }, 'Carte VAC introuvable'],
  ];
  for (const [label, code, body, texts, expected] of cases) {
    container.replaceChildren();
    reply = () => new Response(body, { status: code });
    const lib = fakePdfJs();
    await mounted(lib, texts);
    assert.equal(status().textContent, expected, label);
    assert.ok(status().classList.contains('is-error'), label);
    assert.equal(status().querySelector('b'), null, label);
    assert.equal(lib.tasks.length, 0, label);
  }
});

test('un échec du chargement de pdf.js est oublié : la visionneuse suivante réessaie', async () => {
  let imports = 0;
  const lib = fakePdfJs();
  setPdfJsImporter(async () => {
    imports += 1;
    if (imports === 1) throw new Error('Importing a module script failed.');
    return lib;
  });
  mountPdfCanvasViewer(container, SOURCE, TEXTS);
  await settle();
  assert.equal(status().textContent, 'Document indisponible (Importing a module script failed.)');
  container.replaceChildren();
  mountPdfCanvasViewer(container, SOURCE, TEXTS);
  await settle();
  mountPdfCanvasViewer(document.createElement('div'), SOURCE, TEXTS);
  await settle();
  assert.equal(imports, 2, 'chargée une fois réussie, gardée ensuite');
  assert.equal(lib.tasks.length, 2);
});

test('détruite pendant le chargement de pdf.js ou l’ouverture du document : rien ne reste, aucune erreur', async () => {
  const loading = deferred();
  setPdfJsImporter(() => loading.promise);
  const early = mountPdfCanvasViewer(container, SOURCE, TEXTS);
  early.destroy();
  const lib = fakePdfJs();
  loading.resolve(lib);
  await settle();
  assert.equal(container.childElementCount, 0);
  assert.equal(lib.tasks.length, 0, 'aucun document ouvert après la destruction');

  const held = fakePdfJs([[595, 842]], { holdOpen: true });
  const opening = await mounted(held);
  opening.destroy();
  await settle();
  assert.equal(held.tasks[0].destroyed, true);
  held.tasks[0].open();
  await settle();
  assert.equal(container.childElementCount, 0);

  const rendering = fakePdfJs();
  const drawing = await mounted(rendering);
  mock.timers.tick(150);
  drawing.destroy();
  await settle();
  assert.equal(rendering.renders[0].cancelled, true);
  assert.equal(rendering.tasks[0].destroyed, true);
  assert.equal(container.childElementCount, 0);
  assert.deepEqual(warnings, []);
});
