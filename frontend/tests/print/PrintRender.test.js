import { afterEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { jsPDF } from 'jspdf';

import { setLanguage } from '../../src/js/i18n.js';
import { buildPrintPdf, printFileName, setPrintServices } from '../../src/js/print/PrintManager.js';
import {
  loadTileImage, oaciRenderRequest, printPageGeometry, renderPrintPage, setPrintRenderServices, TAINTED_CANVAS_MESSAGE,
} from '../../src/js/print/PrintPageRenderer.js';
import { PRINT_FORMATS, pageBoundsAround, usableSizeMm } from '../../src/js/print/PrintPages.js';
import { state } from '../../src/js/state.js';

setLanguage('fr');

// Un contexte 2D qui accepte tout et note ses appels ; `tainted` : la toile ne se relit plus.
function fakeCanvas(width, height, { tainted = false } = {}) {
  const calls = [];
  const target = {
    measureText: (text) => ({ width: String(text).length * 5 }),
    getImageData(x, y, w, h) {
      if (tainted) throw Object.assign(new Error('The operation is insecure.'), { name: 'SecurityError' });
      return { data: new Uint8ClampedArray(w * h * 4).fill(200), width: w, height: h };
    },
  };
  const context = new Proxy(target, {
    get(object, key) {
      if (key in object) return object[key];
      return (...args) => { calls.push([key, object.fillStyle, ...args]); };
    },
  });
  return {
    width, height, calls, getContext: () => context,

  };
}

const A4 = PRINT_FORMATS['a4-landscape'];
const request = (overrides = {}) => ({
  bounds: pageBoundsAround({ lat: 48.9, lng: 1.3 }, 250000, usableSizeMm(A4)).bounds,
  scale: 250000, widthMm: A4.width, heightMm: A4.height, label: '1/1', mapSource: 'aip', navName: 'Essai', date: new Date(2026, 2, 20),
  ...overrides,
});

afterEach(() => {
  setPrintRenderServices(null);
  setPrintServices(null);
  state.routePoints = [];
});

describe('tuiles lues avec CORS', () => {
  class FakeImage {
    static made = [];
    constructor() { FakeImage.made.push(this); }
    set src(value) {
      this.crossOriginAtSrc = this.crossOrigin;
      this.url = value;
      if (value) queueMicrotask(() => (value.includes('absente') ? this.onerror?.() : this.onload?.()));
    }
  }

  test('crossOrigin « anonymous » est posé avant l’adresse ; une tuile absente est un échec', async () => {
    const image = await loadTileImage('http://127.0.0.1:14300/otm/11/1031/702', { ImageClass: FakeImage });
    assert.equal(image.crossOriginAtSrc, 'anonymous');
    await assert.rejects(loadTileImage('http://127.0.0.1:14300/otm/absente', { ImageClass: FakeImage }), /tuile non chargée/);
  });
});

describe('rendu d’une page', () => {
  test('une toile souillée donne une erreur claire, jamais une page blanche', async () => {
    setPrintRenderServices({
      createCanvas: (w, h) => fakeCanvas(w, h, { tainted: true }),
      loadTile: async () => ({}),
      overlays: () => [],
      annotations: () => [],
    });
    await assert.rejects(renderPrintPage(request()), (error) => error.message === TAINTED_CANVAS_MESSAGE);
  });

  test('les tuiles qui échouent deviennent des carrés gris barrés ; la page est rendue à 300 DPI', async () => {
    const made = [];
    const asked = [];
    setPrintRenderServices({
      createCanvas: (w, h) => {
        const canvas = fakeCanvas(w, h);
        made.push(canvas);
        return canvas;
      },
      loadTile: async (url) => {
        asked.push(url);
        throw new Error('hors ligne');
      },
      overlays: () => [],
      annotations: () => [],
    });
    const canvas = await renderPrintPage(request());
    assert.equal(canvas, made[0]);
    assert.deepEqual([canvas.width, canvas.height], [3508, 2480]);
    assert.ok(asked.length > 0 && asked.every((url) => url.startsWith('http://127.0.0.1:14300/otm/11/')), asked[0]);
    // La toile de travail reçoit un carré gris par tuile manquée, puis est rendue à la mémoire.
    const grey = made[1].calls.filter(([name, fill]) => name === 'fillRect' && fill === '#e8e8e8');
    assert.equal(grey.length, asked.length);
    assert.deepEqual([made[1].width, made[1].height], [0, 0]);
    assert.ok(Number.isFinite(canvas.__printTimings.renderMs) && Number.isFinite(canvas.__printTimings.composeMs));
  });

  test('un fond raster inconnu est refusé par son nom', async () => {
    setPrintRenderServices({ createCanvas: (w, h) => fakeCanvas(w, h), overlays: () => [], annotations: () => [] });
    await assert.rejects(renderPrintPage(request({ mapSource: 'osm' })), /Source raster non prise en charge pour l'impression: osm/);
  });

  test('la carte OACI hors écran : moitié de la surface utile, densité double, zoom de l’échelle', () => {
    const page = printPageGeometry(request().bounds, A4.width, A4.height);
    const asked = oaciRenderRequest(page, 250000);
    assert.deepEqual([asked.width, asked.height, asked.pixelRatio], [Math.round(page.usable.width / 2), Math.round(page.usable.height / 2), 2]);
    // Au zoom demandé, un pixel CSS de la carte hors écran couvre deux pixels imprimés.
    const metresPerCssPx = (40075016.686 * Math.cos((page.centre.lat * Math.PI) / 180)) / (512 * 2 ** asked.zoom);
    assert.ok(Math.abs(metresPerCssPx - 2 * (250000 * 0.0254) / 300) < 1e-6, String(metresPerCssPx));
  });
});

describe('document PDF', () => {
  const pages = [{ id: 1, bounds: request().bounds }, { id: 2, bounds: request().bounds }];

  test('aucune page rendue : pas de PDF, chaque échec est dit', async () => {
    const alerts = [];
    setPrintServices({
      renderPage: async () => { throw new Error(TAINTED_CANVAS_MESSAGE); },
      alert: (text) => alerts.push(text),
      ensureAssets: async () => {},
      loadJsPdf: async () => jsPDF,
    });
    assert.equal(await buildPrintPdf(pages), null);
    assert.deepEqual(alerts, [1, 2].map((id) => `Erreur rendu page ${id}: ${TAINTED_CANVAS_MESSAGE}`));
  });

  test('une page souillée à la lecture des pixels est sautée, les autres font le PDF', async () => {
    const alerts = [];
    let call = 0;
    setPrintServices({
      renderPage: async () => {
        call += 1;
        return fakeCanvas(10, 10, { tainted: call === 1 });
      },
      alert: (text) => alerts.push(text),
      ensureAssets: async () => {},
      loadJsPdf: async () => jsPDF,
    });
    const bytes = await buildPrintPdf(pages);
    const text = Buffer.from(bytes).toString('latin1');
    assert.equal((text.match(/\/Type \/Page\b/g) ?? []).length, 1);
    assert.deepEqual(alerts, [`Erreur rendu page 1: ${TAINTED_CANVAS_MESSAGE}`]);
  });

  test('nom du fichier', () => {
    assert.equal(printFileName('LFPN → LFRG vol/1'), 'LFPN___LFRG_vol_1.pdf');
    assert.equal(printFileName('  '), 'ventrel.pdf');
    assert.equal(printFileName(null), 'ventrel.pdf');
  });
});
