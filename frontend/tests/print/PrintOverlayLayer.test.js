// Calques imprimés : obstacles regroupés et leurs altitudes, activités, bandes des zones R,
// cartouches empilés d'OpenTopo, cartes d'espace posées, icônes absentes.
import { afterEach, beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { PX_PER_MM } from '../../src/js/config.js';
import { ACTIVITY_COLOR } from '../../src/js/map/ActivityZones.js';
import { OBS_ICON_COLOR } from '../../src/js/map/ObstacleIcons.js';
import {
  _resetPrintAssets, drawAirspacePressCards, drawPrintOverlays, stackedLabelWidthPx,
} from '../../src/js/print/PrintOverlayLayer.js';
import { state } from '../../src/js/state.js';
import { installFakeCanvas } from '../support/fakeCanvas.js';

// 1 mm de papier par millième de degré, dans les deux sens : les distances se lisent en mm.
const MM = PX_PER_MM;
const page = {
  effectiveZoom: 14,
  project: ({ lat, lng }) => ({ x: (lng - 2) * 1000 * MM, y: (49 - lat) * 1000 * MM }),
};
const at = (xMm, yMm) => [2 + xMm / 1000, 49 - yMm / 1000];

// Contexte qui note les images posées (translations comprises, sans rotation) et les textes
// écrits avec leur couleur.
function recordingContext() {
  const images = [];
  const texts = [];
  const fills = [];
  const stack = [];
  let origin = { x: 0, y: 0 };
  const target = {
    images, texts, fills, font: '10px sans-serif', fillStyle: '#000', globalAlpha: 1,
    save() { stack.push({ origin, font: this.font, fillStyle: this.fillStyle, globalAlpha: this.globalAlpha }); },
    restore() { ({ origin, font: this.font, fillStyle: this.fillStyle, globalAlpha: this.globalAlpha } = stack.pop()); },
    translate(x, y) { origin = { x: origin.x + x, y: origin.y + y }; },
    drawImage(image, x, y, width, height) { images.push({ name: image.name ?? 'toile', x: origin.x + x, y: origin.y + y, width, height }); },
    fillText(text, x, y) { texts.push({ text, x, y, colour: this.fillStyle, font: this.font }); },
    fill() { fills.push({ colour: this.fillStyle, alpha: this.globalAlpha }); },
    measureText(text) { return { width: String(text).length * Number(/([\d.]+)px/.exec(this.font)[1]) * 0.5 }; },
  };
  return new Proxy(target, {
    get: (object, key) => (key in object ? object[key] : () => {}),
    set: (object, key, value) => { object[key] = value; return true; },
  });
}

let missing = new Set();
let warnings = [];
const savedImage = globalThis.Image;
const savedWarn = console.warn;
const savedFilters = { ...state.aspFilters };

beforeEach(() => {
  _resetPrintAssets();
  missing = new Set();
  warnings = [];
  console.warn = (...args) => warnings.push(args.map(String).join(' '));
  globalThis.Image = class {
    set src(url) {
      this.name = String(url).split('/').at(-1);
      this.naturalWidth = 40;
      this.naturalHeight = 40;
      setTimeout(() => (missing.has(this.name) ? this.onerror?.() : this.onload?.()));
    }
  };
});

afterEach(() => {
  globalThis.Image = savedImage;
  console.warn = savedWarn;
  Object.assign(state.aspFilters, savedFilters);
});

const point = (xMm, yMm, properties) => ({ type: 'Feature', geometry: { type: 'Point', coordinates: at(xMm, yMm) }, properties });
const obstacle = (xMm, yMm, altitudeFt, heightFt, name = 'Pylône') => point(xMm, yMm, {
  name, elevation: { value: altitudeFt, unit: 1 }, height: { value: heightFt, unit: 1 },
});
const mm = (px) => Math.round((px / MM) * 100) / 100;

describe('obstacles imprimés', () => {
  test('un symbole par groupe au rayon du papier, trop bas écartés, altitudes du plus haut, sans chevauchement', async () => {
    const context = recordingContext();
    const features = [
      obstacle(10, 10, 1200, 600), obstacle(11, 10, 900, 400), // un groupe : le plus haut le porte
      obstacle(30, 10, 700, 350), // seul, assez loin pour son propre symbole
      obstacle(34, 10, 650, 320), // hors du rayon, mais son altitude couvrirait celle du précédent
      obstacle(60, 10, 2000, 100), // trop bas au-dessus du sol : pas montré
      obstacle(80, 30, 1500, 450, 'Éolienne E1'),
    ];
    await drawPrintOverlays(context, page, [{ key: 'obs', features }], { tuning: {} });
    const icons = context.images.map(({ name, x, width }) => ({ name, xMm: mm(x + width / 2), sizeMm: mm(width) }));
    assert.deepEqual(icons, [
      { name: 'obstacle-haut.png', xMm: 10, sizeMm: 2.2 },
      { name: 'obstacle.png', xMm: 30, sizeMm: 2.2 },
      { name: 'obstacle.png', xMm: 34, sizeMm: 2.2 },
      { name: 'eolienne.png', xMm: 80, sizeMm: 2.64 },
    ]);
    assert.deepEqual(context.texts.map(({ text }) => text), ['1500 ft', '1200 ft', '700 ft']);
    for (const text of context.texts) {
      assert.equal(text.colour, OBS_ICON_COLOR);
      assert.match(text.font, /^italic [\d.]+px 'Barlow Condensed'/);
    }
  });

  test('le réglage par zoom qui cache les obstacles les laisse hors du papier', async () => {
    const context = recordingContext();
    const hidden = { obs_icon: { minzoom: 15 }, obs_wind_icon: { minzoom: 15 } };
    await drawPrintOverlays(context, page, [{ key: 'obs', features: [obstacle(10, 10, 1200, 600), obstacle(40, 10, 900, 400, 'Éolienne')] }], { tuning: hidden });
    assert.deepEqual(context.images, []);
    assert.deepEqual(context.texts, []);
  });

  test('une icône absente laisse son symbole de côté et le dit', async () => {
    missing.add('obstacle-haut.png');
    const context = recordingContext();
    await drawPrintOverlays(context, page, [{ key: 'obs', features: [obstacle(10, 10, 1200, 600), obstacle(40, 10, 900, 350)] }], { tuning: {} });
    assert.deepEqual(context.images.map(({ name }) => name), ['obstacle.png']);
    assert.ok(warnings.some((line) => line.startsWith('[Print] Icône obstacle introuvable : obs-high')), warnings.join('\n'));
  });
});

describe('activités imprimées', () => {
  const zone = (xMm, kind, id) => point(xMm, 20, { name: 'Zone', sia: { kind, id } });

  test('pictogramme à 0,11 mm par pixel, référence AIP à sa droite, code sans pictogramme sauté', async () => {
    const context = recordingContext();
    await drawPrintOverlays(context, page, [{
      key: 'act', features: [zone(10, 'Vol', '[LF][Vol 6158]'), zone(40, 'Pje', '[LF][Pje 12]'), zone(70, 'SUR', '[LF][SUR 3]')],
    }], { tuning: {} });
    assert.deepEqual(context.images.map(({ name, width, height }) => [name, mm(width), mm(height)]), [
      ['voltige.png', 2.64, 3.63], ['parachutisme.png', 2.09, 2.75],
    ]);
    assert.deepEqual(context.texts.map(({ text, x, colour }) => [text, mm(x), colour]), [
      ['6158', 11.72, ACTIVITY_COLOR], ['12', 41.45, ACTIVITY_COLOR],
    ]);
    missing.add('ballon.png');
    _resetPrintAssets();
    await drawPrintOverlays(recordingContext(), page, [{ key: 'act', features: [zone(10, 'Bal', '[LF][Bal 1]')] }], { tuning: {} });
    assert.ok(warnings.some((line) => line.startsWith('[Print] Icône activité introuvable : act-ballon')), warnings.join('\n'));
  });
});

describe('espaces aériens imprimés', () => {
  const square = (xMm, sizeMm, properties, yMm = 0) => {
    const [west, north] = at(xMm, yMm);
    const [east, south] = at(xMm + sizeMm, yMm + sizeMm);
    return {
      type: 'Feature', properties,
      geometry: { type: 'Polygon', coordinates: [[[west, south], [east, south], [east, north], [west, north], [west, south]]] },
    };
  };

  test('la bande intérieure des zones R se hachure seulement quand leur filtre est allumé', async () => {
    const bandFills = (context) => context.fills.filter(({ colour, alpha }) => colour === '#b32614' && alpha === 0.25);
    const savedTurf = globalThis.turf;
    globalThis.turf = await import('@turf/turf');
    try {
      const zoneR = square(10, 20, { name: 'LF-R45 ESSAI', type: 'RESTRICTED', _fcat: 'RESTRICTED' });
      const layers = [{ key: 'asp', features: [zoneR] }];
      state.aspFilters.RESTRICTED = true;
      const shown = recordingContext();
      await drawPrintOverlays(shown, page, layers, { tuning: { asp_label: { minzoom: 99 } } });
      assert.equal(bandFills(shown).length, 1);
      state.aspFilters.RESTRICTED = false;
      const hidden = recordingContext();
      await drawPrintOverlays(hidden, page, layers, { tuning: { asp_label: { minzoom: 99 } } });
      assert.equal(bandFills(hidden).length, 0);
    } finally {
      globalThis.turf = savedTurf;
    }
  });

  test('OpenTopo : un cartouche empilé par géométrie, des seuls types listés, à sa largeur du 1:500 000, sans chevauchement', async () => {
    const canvases = installFakeCanvas();
    try {
      const features = [
        square(10, 20, { name: 'CTR ESSAI', type: 'CTR', _fcat: 'CTR', upperLimit: '1500', lowerLimit: 'SFC' }),
        square(10, 20, { name: 'TMA ESSAI', type: 'TMA', _fcat: 'TMA', upperLimit: 'FL65', lowerLimit: '1500' }),
        square(50, 20, { name: 'AVERTISSEMENT', type: 'WARNING', _fcat: 'WARNING' }),
      ];
      const context = recordingContext();
      await drawPrintOverlays(context, page, [{ key: 'asp', features }], { tuning: {}, mapSource: 'aip' });
      assert.equal(context.images.length, 1);
      const [label] = context.images;
      // 4 NM entre les crochets au 1:500 000 : 14,8 mm, le cartouche entier 18,56 mm, au pixel près.
      assert.equal(mm(stackedLabelWidthPx()), 18.56);
      assert.ok(Math.abs(label.width - stackedLabelWidthPx()) <= 0.5, String(label.width));
      // Centre : moyenne du premier anneau, point de fermeture compris (10 + 40 / 5 mm).
      assert.equal(mm(label.x + label.width / 2), 18);
      assert.ok(canvases.made[0].texts.some((text) => text.includes('TMA ESSAI')), canvases.made[0].texts.join(' | '));

      // Une CTR au centre de sa TMA (centres à 16 × 24 mm) : son cartouche descend sous celui de la TMA.
      const nested = [
        square(0, 40, { name: 'TMA LARGE', type: 'TMA', _fcat: 'TMA', upperLimit: 'FL65', lowerLimit: '1500' }),
        square(12, 10, { name: 'CTR AU CENTRE', type: 'CTR', _fcat: 'CTR', upperLimit: '1500', lowerLimit: 'SFC' }, 18),
      ];
      const both = recordingContext();
      await drawPrintOverlays(both, page, [{ key: 'asp', features: nested }], { tuning: {}, mapSource: 'aip' });
      const [tma, ctr] = both.images;
      assert.equal(both.images.length, 2);
      assert.equal(mm(ctr.x), mm(tma.x));
      assert.ok(ctr.y >= tma.y + tma.height, JSON.stringify(both.images));
    } finally {
      canvases.remove();
    }
  });
});

test('une carte d’espace posée s’imprime à sa largeur du 1:500 000, centrée sur sa place', () => {
  const context = recordingContext();
  const canvas = { width: 632, height: 224 };
  drawAirspacePressCards(context, page, [
    { latlng: { lat: 49 - 0.02, lng: 2.05 }, widthNm: 8.75, canvas },
    { latlng: { lat: Number.NaN, lng: 2 }, widthNm: 8.75, canvas },
  ]);
  assert.equal(context.images.length, 1);
  const [card] = context.images;
  assert.equal(mm(card.width), 32.41);
  assert.equal(mm(card.height), mm((card.width * 224) / 632));
  assert.deepEqual([mm(card.x + card.width / 2), mm(card.y + card.height / 2)], [50, 20]);
});
