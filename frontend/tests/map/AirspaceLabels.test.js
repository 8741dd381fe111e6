import { afterEach, beforeEach, test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';

import { installDom } from '../support/dom.js';
import { installFakeCanvas } from '../support/fakeCanvas.js';

const require = createRequire(import.meta.url);
const realTurf = require('@turf/turf');

installDom();
const canvas = installFakeCanvas();
const { state } = await import('../../src/js/state.js');
const { _resetMeasureContext } = await import('../../src/js/map/LabelCanvas.js');
const { normalizeAirspace, getFilterCategory } = await import('../../src/js/map/OaciTheme.js');
const {
  ASP_TEXT_CANVAS_MAX, RZ_CROWN_NM, _aspLabelCanvas, _formatAspText, _resetAspLabelCanvases, buildAspLabels,
  buildProhibitedBandsForPrint, buildRestrictedBandsForPrint, computeAspLabelPlacements, createBoxCollisionIndex,
  passesFlightAirspaceAltitude,
} = await import('../../src/js/map/AirspaceLabels.js');
const { createOverlayManager } = await import('../../src/js/map/VectorOverlayManager.js');

_resetMeasureContext();
const DEFAULT_ASP_FILTERS = { ...state.aspFilters };

// Turf de la page, avec le compte des tampons demandés par distance.
let buffers;
function installTurf() {
  buffers = [];
  globalThis.turf = {
    ...realTurf,
    buffer: (feature, distance, options) => {
      buffers.push({ name: feature?.properties?.name, distance });
      return realTurf.buffer(feature, distance, options);
    },
  };
}

beforeEach(() => {
  installTurf();
  state.aspFilters = { ...DEFAULT_ASP_FILTERS };
  state.flightAirspaceAltitudeFt = null;
  state.overlayZoomTuning = {};
  _resetAspLabelCanvases();
});

afterEach(() => {
  delete globalThis.turf;
});

const withLimits = (lowerLimit, upperLimit) => ({ properties: { lowerLimit, upperLimit } });

test('filtre d\'altitude de vol : ±1 500 ft, niveaux, mètres, illimité, références sol, limites inversées', () => {
  const cases = [
    // [inférieure, supérieure, altitude ft, passe, repère]
    ['4000 FT AMSL', '6000 FT AMSL', 5000, true, 'englobe'],
    ['1000 FT AMSL', '3499 FT AMSL', 5000, false, 'plafond 1 ft trop bas'],
    ['6501 FT AMSL', '9000 FT AMSL', 5000, false, 'plancher 1 ft trop haut'],
    ['1000 FT AMSL', '3500 FT AMSL', 5000, true, 'plafond à la marge'],
    ['6500 FT AMSL', '9000 FT AMSL', 5000, true, 'plancher à la marge'],
    ['FL 065', 'FL 100', 5000, true, 'niveau 65 à la marge'],
    ['FL066', 'FL100', 5000, false, 'niveau 66'],
    ['fl 65,01', 'FL100', 5000, false, 'fl 65,01 = 6 501 ft'],
    ['1000 M AMSL', '1100 M AMSL', 5000, true, 'mètres dans la marge'],
    ['2000 M AMSL', '3000 M AMSL', 5000, false, 'mètres au-dessus'],
    ['500 FT AMSL', '1000 M AMSL', 5000, false, 'plafond de 3 281 ft'],
    ['FL100', 'UNL', 40000, true, 'illimité en haut'],
    ['FL100', 'UNLIMITED', 40000, true, 'illimité en toutes lettres'],
    ['FL100', 'UNL', 5000, false, 'trop bas pour FL100'],
    ['1000 AGL', '1000 ASFC', 20000, true, 'deux hauteurs : aucune n\'exclut'],
    ['SFC', '1000 AAL', 20000, true, 'sol et AAL'],
    ['GND', 'GROUND', 20000, true, 'GND et GROUND'],
    ['', undefined, 20000, true, 'vides'],
    ['UNKNOWN', 'UNKNOWN', 20000, true, 'illisibles'],
    ['SFC', '3000 FT AMSL', 20000, false, 'le plafond lisible tranche'],
    ['1000 ASFC', 'FL 195', 22000, false, 'le niveau lisible tranche'],
    ['1500 FT AMSL', 'FL100', 0, true, 'au sol : plancher 1 500'],
    ['1501 FT AMSL', 'FL100', 0, false, 'au sol : plancher 1 501'],
    ['9000 FT', '6500 FT', 5000, true, 'limites inversées'],
    ['9000 FT', '6500 FT', 3000, false, 'limites inversées, trop bas'],
  ];
  for (const [lower, upper, altitudeFt, expected, label] of cases) {
    assert.equal(passesFlightAirspaceAltitude(withLimits(lower, upper), altitudeFt), expected, label);
  }
  const swapped = withLimits('9000 FT', '6500 FT');
  passesFlightAirspaceAltitude(swapped, 5000);
  assert.deepEqual(swapped.properties, { lowerLimit: '9000 FT', upperLimit: '6500 FT' });
  assert.equal(passesFlightAirspaceAltitude({}, 5000), true, 'sans propriétés');
  for (const altitude of [null, undefined, NaN, Infinity, '5000']) {
    assert.equal(passesFlightAirspaceAltitude(withLimits('FL100', 'FL200'), altitude), true, String(altitude));
  }
});

test('index de collisions : marge comptée une fois, bornes strictes, boîtes non finies', () => {
  const index = createBoxCollisionIndex(4);
  index.add({ x: 0, y: 0, w: 60, h: 10 });
  const at = (x) => index.collides({ x, y: 0, w: 10, h: 10 });
  assert.equal(at(63.9), true);
  assert.equal(at(64), false);
  assert.equal(at(-13.9), true);
  assert.equal(at(-14), false);
  assert.equal(index.collides({ x: 10, y: 13.9, w: 10, h: 10 }), true);
  assert.equal(index.collides({ x: 10, y: 14, w: 10, h: 10 }), false);
  assert.equal(index.collides({ x: NaN, y: 0, w: 10, h: 10 }), false);
  index.add({ x: 200, y: 200, w: Infinity, h: 10 });
  assert.equal(index.collides({ x: 300, y: 200, w: 10, h: 10 }), false);
});

test('index de collisions : la grille répond comme le test de chaque boîte, grandes boîtes comprises', () => {
  // Suite pseudo-aléatoire fixe : l'essai se rejoue à l'identique.
  let seed = 12345;
  const random = () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
  };
  const box = () => {
    const big = random() < 0.05;
    return {
      x: (random() - 0.5) * 3000, y: (random() - 0.5) * 3000,
      w: big ? 1200 + random() * 1500 : random() * 90, h: big ? 1200 + random() * 1500 : random() * 40,
    };
  };
  for (const pad of [0, 2, 4, 70]) {
    const index = createBoxCollisionIndex(pad);
    const placed = [];
    const brute = (c) => placed.some((p) => c.x < p.x + p.w + pad && c.x + c.w + pad > p.x
      && c.y < p.y + p.h + pad && c.y + c.h + pad > p.y);
    let hits = 0;
    for (let i = 0; i < 1500; i += 1) {
      const candidate = box();
      const expected = brute(candidate);
      assert.equal(index.collides(candidate), expected, `pad ${pad}, boîte ${i} ${JSON.stringify(candidate)}`);
      if (expected) hits += 1;
      if (random() < 0.5) {
        index.add(candidate);
        placed.push(candidate);
      }
    }
    assert.ok(hits > 50 && hits < 1450, `pad ${pad}: ${hits} collisions, l'essai doit en voir des deux sortes`);
  }
});

// Espace normalisé depuis le format openAIP.
const ft = (value, referenceDatum = 1) => ({ value, unit: 1, referenceDatum });
const sfc = { value: 0, unit: 1, referenceDatum: 0 };
const fl = (value) => ({ value, unit: 6, referenceDatum: 2 });
function airspace(name, type, lowerLimit, upperLimit, geometry = null) {
  return normalizeAirspace({ type: 'Feature', geometry, properties: { name, type, icaoClass: 8, lowerLimit, upperLimit } });
}

test('texte des étiquettes : valeur et référence telles que publiées, jamais arrondies', () => {
  const cases = [
    [airspace('LF-P2 CIVAUX', 3, sfc, ft(3600)), 'P2 SFC-3600 AMSL'],
    [airspace('CTR ESSAI', 4, sfc, ft(2000)), 'CTR SFC-2000 AMSL'],
    [airspace('TMA ESSAI', 7, ft(1450), fl(65)), 'TMA 1450 AMSL-FL065'],
    [airspace('LF-R1A LANESTER', 1, ft(1000, 0), ft(1450)), 'R1A 1000 ASFC-1450 AMSL'],
    [airspace('LF-D904 ESSAI', 2, ft(1450, 0), fl(95)), 'D904 1450 ASFC-FL095'],
    [airspace('LF-R905 ESSAI', 1, { value: 300, unit: 0, referenceDatum: 0 }, { value: 1000, unit: 0, referenceDatum: 1 }),
      'R905 300 M ASFC-1000 M AMSL'],
    [airspace('LF-R901A DÉMO', 1, sfc, ft(3550, 2)), 'R901A SFC-3550'],
    [airspace('ZONE SANS CODE', 1, null, fl(115)), 'ZONE SANS CODE ?-FL115'],
    [airspace('', 2, sfc, sfc), 'DANGER SFC-SFC'],
    [{ properties: { type: 'ATZ', lowerLimit: '1000 M AMSL', upperLimit: '1450 AMSL' } }, 'ATZ 1000 M AMSL-1450 AMSL'],
    [{ properties: { type: 'RMZ', lowerLimit: 'GND', upperLimit: '1500 FT AMSL' } }, 'RMZ GND-1500 FT AMSL'],
  ];
  for (const [feature, expected] of cases) assert.equal(_formatAspText(feature.properties), expected, expected);
});

test('toile d\'étiquette : taille du texte + 4 px, 8,4 px centré, cache de 512 textes, le plus ancien part', () => {
  const first = _aspLabelCanvas('CTR SFC-2000');
  // Toile factice : 4,2 px par caractère à 8,4 px.
  assert.equal(first.__cssWidth, Math.ceil(12 * 4.2) + 4);
  assert.equal(first.__cssHeight, 13);
  assert.equal(first.width, first.__cssWidth * first.__labelPr);
  assert.deepEqual(first.texts, ['CTR SFC-2000']);
  assert.equal(first.context.font, '400 8.4px Arial, sans-serif');
  assert.equal(_aspLabelCanvas('CTR SFC-2000'), first);
  const second = _aspLabelCanvas('texte 0');
  for (let i = 1; i < ASP_TEXT_CANVAS_MAX - 1; i += 1) _aspLabelCanvas(`texte ${i}`);
  assert.equal(_aspLabelCanvas('CTR SFC-2000'), first, 'cache plein, rien ne part encore');
  _aspLabelCanvas('un de trop');
  assert.notEqual(_aspLabelCanvas('CTR SFC-2000'), first, 'le plus ancien est parti');
  assert.notEqual(_aspLabelCanvas('texte 0'), second, 'puis le suivant, remplacé par le retour du premier');
  assert.ok(canvas.made.length > ASP_TEXT_CANVAS_MAX);
});

// Projection d'essai : 1 000 px par degré, y vers le bas.
const PX_PER_DEG = 1000;
const project = (lat, lng) => ({ x: lng * PX_PER_DEG, y: -lat * PX_PER_DEG });
const circleGeometry = (lng, lat, radiusNm) => realTurf.circle([lng, lat], radiusNm, { units: 'nauticalmiles', steps: 64 }).geometry;
const rectangle = (west, south, east, north) => ({
  type: 'Polygon', coordinates: [[[west, south], [east, south], [east, north], [west, north], [west, south]]],
});
const place = (features, extra = {}) => computeAspLabelPlacements({
  features, projectFn: project, aspFilters: state.aspFilters, getFilterCategoryFn: getFilterCategory, ...extra,
});

test('placement d\'un cercle : au-dessus du centre, décalé d\'un pas quand la place est prise', () => {
  const a = airspace('CTR A', 4, sfc, ft(2000), circleGeometry(2, 48, 5));
  const b = airspace('CTR B', 4, sfc, ft(2000), circleGeometry(2, 48, 5));
  const [first, second] = place([a, b]);
  assert.equal(first.isCircle, true);
  assert.equal(first.angleRad, 0);
  // Point haut du contour intérieur (5 − 0,15 NM au nord), rapproché du centre de 18 %.
  const topLat = 48 + (4.85 / 60) * 0.82;
  assert.ok(Math.abs(first.cy - -topLat * PX_PER_DEG) < 1, String(first.cy));
  assert.ok(Math.abs(first.cx - 2 * PX_PER_DEG) < 0.5, String(first.cx));
  assert.equal(first.canvas, second.canvas, 'même texte, même toile');
  assert.equal(second.cx, first.cx);
  const near = (value, expected) => Math.abs(value - expected) < 1e-6;
  assert.ok(near(second.cy - first.cy, first.canvas.__cssHeight + 4), String(second.cy - first.cy));
  // À l'échelle 3 (impression) le pas se multiplie.
  const [, printed] = place([a, b], { scale: 3 });
  assert.ok(near(printed.cy - first.cy, 3 * (first.canvas.__cssHeight + 4)), String(printed.cy - first.cy));
});

test('placement sur les bords : la plus longue arête libre, lue de gauche à droite ; rien sans arête assez longue', () => {
  // Rectangle large : ses deux longs côtés, horizontaux, précèdent les petits.
  const wide = rectangle(2, 48, 2.3, 48.05);
  const r1 = airspace('LF-R1 ESSAI', 1, sfc, ft(1450), wide);
  const r2 = airspace('LF-R2 ESSAI', 1, sfc, ft(1450), wide);
  const [first, second] = place([r1, r2]);
  assert.equal(first.isCircle, false);
  assert.ok(Math.abs(first.angleRad) < 1e-9 && Math.abs(second.angleRad) < 1e-9, 'arêtes lues vers la droite');
  // Longs côtés du contour intérieur, 0,15 NM (0,0025°) en dedans.
  const inner = [-(48.05 - 0.0025) * PX_PER_DEG, -(48 + 0.0025) * PX_PER_DEG];
  const side = (y) => inner.findIndex((edge) => Math.abs(edge - y) < 1);
  assert.ok(side(first.cy) >= 0 && side(second.cy) >= 0, JSON.stringify([first.cy, second.cy]));
  assert.notEqual(side(first.cy), side(second.cy), 'la seconde prend l\'autre long côté');
  assert.ok(Math.abs(first.cx - 2.15 * PX_PER_DEG) < 1 && Math.abs(second.cx - 2.15 * PX_PER_DEG) < 1);
  // Arête en pente : angle de la pente à l'écran, jamais à rebours.
  const slanted = airspace('LF-R3 ESSAI', 1, sfc, ft(1450), {
    type: 'Polygon', coordinates: [[[2, 48], [2.4, 48.2], [2.4, 48], [2, 48]]],
  });
  const [tilted] = place([slanted]);
  assert.ok(tilted.angleRad < 0 && tilted.angleRad > -Math.PI / 2, String(tilted.angleRad));

  // Trop petit à cette échelle : la marche s'arrête à la première arête trop courte.
  let projected = 0;
  const counting = (lat, lng) => {
    projected += 1;
    return { x: lng * 100, y: -lat * 100 };
  };
  const tiny = airspace('LF-R4 ESSAI', 1, sfc, ft(1450), rectangle(2, 48, 2.3, 48.05));
  assert.deepEqual(computeAspLabelPlacements({ features: [tiny], projectFn: counting, aspFilters: state.aspFilters }), []);
  assert.equal(projected, 2);
});

test('placement : filtres de catégorie, types non étiquetés, sans bibliothèque de géométrie', () => {
  const ctr = airspace('CTR', 4, sfc, ft(2000), circleGeometry(2, 48, 5));
  const fir = airspace('FIR', 10, sfc, fl(195), circleGeometry(4, 48, 30));
  state.aspFilters = { ...DEFAULT_ASP_FILTERS, FIR: true };
  assert.equal(place([ctr, fir]).length, 1, 'une FIR n\'a pas d\'étiquette');
  state.aspFilters = { ...DEFAULT_ASP_FILTERS, CTR: false };
  assert.equal(place([ctr]).length, 0);
  state.aspFilters = { ...DEFAULT_ASP_FILTERS };
  delete globalThis.turf;
  const other = airspace('CTR', 4, sfc, ft(2000), circleGeometry(3, 48, 5));
  assert.deepEqual(place([other]), []);
  installTurf();
  assert.equal(place([other]).length, 1, 'la bibliothèque arrivée après coup sert');
});

test('bandes des zones R : 0,28125 NM à l\'intérieur, propriétés copiées et rT « f » ; rien pour les P', () => {
  const restricted = airspace('LF-R1 ESSAI', 1, sfc, ft(1450), rectangle(2, 48, 2.2, 48.2));
  const ctr = airspace('CTR', 4, sfc, ft(2000), rectangle(2, 48, 2.2, 48.2));
  const small = airspace('LF-R2 PETITE', 1, sfc, ft(1450), circleGeometry(3, 48, 0.2));
  const { features } = buildRestrictedBandsForPrint([restricted, ctr, small]);
  assert.equal(features.length, 2);
  assert.equal(features[0].properties.rT, 'f');
  assert.equal(features[0].properties.name, 'LF-R1 ESSAI');
  assert.equal(restricted.properties.rT, undefined, 'l\'espace n\'est pas modifié');
  const ratio = realTurf.area(features[0]) / realTurf.area(restricted);
  assert.ok(ratio > 0.1 && ratio < 0.15, String(ratio));
  assert.equal(features[1].geometry, small.geometry, 'zone plus étroite que la bande : toute la zone');
  assert.deepEqual(buffers.map((entry) => entry.distance), [-RZ_CROWN_NM, -RZ_CROWN_NM]);
  assert.deepEqual(buildProhibitedBandsForPrint([restricted]), { type: 'FeatureCollection', features: [] });
  delete globalThis.turf;
  assert.deepEqual(buildRestrictedBandsForPrint([restricted]).features, []);
});

// Moteur de substitution qui note chaque appel dans l'ordre.
function rendererDouble() {
  const calls = [];
  const sources = new Map();
  const visibility = new Map();
  return {
    calls,
    sources,
    visibility,
    initGL: () => Promise.resolve(),
    whenReady: () => Promise.resolve(),
    setSourceData: (key, data) => {
      calls.push(['source', key]);
      sources.set(key, data);
    },
    setOverlayVisibility: (key, visible) => visibility.set(key, visible),
    updateLabelImages: (ns, entries, options) => calls.push(['images', ns, entries, options]),
    updateAspLabelImages: (entries, options) => calls.push(['asp-images', entries, options]),
    pruneLabelImages: (ns) => calls.push(['prune', ns]),
    enrichAspStyles: (features, category) => {
      for (const feature of features) feature.properties._fcat = category(feature);
    },
    computeCrowns: async () => ({ type: 'FeatureCollection', features: [] }),
  };
}

const WORLD = (zoom) => 512 * 2 ** zoom;
function mapDouble(zoom = 11) {
  // Vue sur 48–48,5 N, 2–2,6 E ; projection de la vue (512 px au zoom 0).
  const mercator = (lat) => Math.log(Math.tan(Math.PI / 4 + (lat * Math.PI) / 360));
  return {
    getZoom: () => zoom,
    getBounds: () => ({ getSouth: () => 48, getNorth: () => 48.5, getWest: () => 2, getEast: () => 2.6 }),
    on: () => {},
    project: (position, z) => ({
      x: ((position.lng + 180) / 360) * WORLD(z), y: (0.5 - mercator(position.lat) / (2 * Math.PI)) * WORLD(z),
    }),
    unproject: ({ x, y }, z) => ({
      lng: (x / WORLD(z)) * 360 - 180,
      lat: (Math.atan(Math.sinh(Math.PI * (1 - (2 * y) / WORLD(z)))) * 180) / Math.PI,
    }),
  };
}

const openaip = (name, type, lowerLimit, upperLimit, geometry) => ({
  type: 'Feature', geometry, properties: { name, type, icaoClass: 8, lowerLimit, upperLimit },
});
const DATASET = () => ({
  type: 'FeatureCollection',
  features: [
    openaip('CTR ESSAI', 4, sfc, ft(2000), circleGeometry(2.2, 48.2, 5)),
    openaip('LF-R5 ESSAI', 1, ft(3000), fl(65), rectangle(2.3, 48.3, 2.5, 48.4)),
    openaip('LF-P6 ESSAI', 3, sfc, ft(1450), circleGeometry(2.5, 48.1, 1)),
  ],
});

function makeManager(renderer) {
  const manager = createOverlayManager({
    renderer, pageState: state, persist: async () => {}, loadGeojson: async () => DATASET(),
  });
  state.map = mapDouble();
  manager.initOverlay();
  return manager;
}

test('étiquettes de la carte : segments de deux points nommés par leur texte, images sans élagage puis élagage', async () => {
  const renderer = rendererDouble();
  const manager = makeManager(renderer);
  assert.equal(await manager.toggleOverlayLayer('asp', true, { persist: false }), true);
  const published = renderer.sources.get('asp-labels');
  assert.equal(published.features.length, 3);
  const images = renderer.calls.find((call) => call[0] === 'asp-images');
  assert.deepEqual(images[2], { prune: false });
  const names = images[1].map(([name]) => name);
  assert.deepEqual(names.map((name) => /^asp-lbl-\d+$/.test(name)), [true, true, true]);
  assert.deepEqual(images[1].map(([, image]) => image.__aspText).sort(), ['CTR SFC-2000 AMSL', 'P6 SFC-1450 AMSL', 'R5 3000 AMSL-FL065']);
  assert.deepEqual(published.features.map((feature) => feature.properties._img).sort(), [...names].sort());
  // Ordre : images posées, source publiée une fois, puis élagage.
  const order = renderer.calls.map((call) => (call[0] === 'source' ? `source:${call[1]}` : call[0]))
    .filter((entry) => ['asp-images', 'source:asp-labels', 'prune'].includes(entry));
  assert.deepEqual(order, ['asp-images', 'source:asp-labels', 'prune']);
  // Chaque segment fait la toile + 4 px à l'écran, centré sur le placement.
  const zoom = 11;
  const mapProjection = mapDouble(zoom);
  for (const feature of published.features) {
    const [start, end] = feature.geometry.coordinates.map(([lng, lat]) => mapProjection.project({ lat, lng }, zoom));
    const image = images[1].find(([name]) => name === feature.properties._img)[1];
    assert.ok(Math.abs(Math.hypot(end.x - start.x, end.y - start.y) - (image.__cssWidth + 4)) < 1e-6);
  }
  // Même contenu, même nom après une reconstruction.
  manager.refreshOverlayLabels();
  const again = renderer.calls.filter((call) => call[0] === 'asp-images').at(-1);
  assert.deepEqual(again[1].map(([name]) => name).sort(), [...names].sort());
});

test('bandes des zones R : jamais calculées filtre R éteint, une seule fois par jeu de données ensuite', async () => {
  const renderer = rendererDouble();
  state.aspFilters = { ...DEFAULT_ASP_FILTERS, RESTRICTED: false };
  const manager = makeManager(renderer);
  await manager.toggleOverlayLayer('asp', true, { persist: false });
  const bandBuffers = () => buffers.filter((entry) => entry.distance === -RZ_CROWN_NM).length;
  assert.equal(bandBuffers(), 0);
  assert.equal(renderer.visibility.get('asp_rz'), false);
  assert.equal(renderer.sources.has('asp-rz'), false);
  assert.deepEqual(renderer.sources.get('asp').features.map((f) => f.properties.name), ['CTR ESSAI', 'LF-P6 ESSAI']);

  const box = document.createElement('input');
  box.type = 'checkbox';
  box.setAttribute('data-asp-filter', 'RESTRICTED');
  document.body.innerHTML = '<div id="overlayPanel"><input type="checkbox" data-overlay="asp" checked></div>';
  manager.initOverlay();
  document.getElementById('overlayPanel').append(box);
  box.checked = true;
  box.dispatchEvent(new Event('change', { bubbles: true }));
  assert.equal(bandBuffers(), 1);
  assert.equal(renderer.visibility.get('asp_rz'), true);
  assert.deepEqual(renderer.sources.get('asp-rz').features.map((f) => [f.properties.name, f.properties.rT]), [['LF-R5 ESSAI', 'f']]);
  box.checked = false;
  box.dispatchEvent(new Event('change', { bubbles: true }));
  assert.equal(renderer.visibility.get('asp_rz'), false);
  box.checked = true;
  box.dispatchEvent(new Event('change', { bubbles: true }));
  assert.equal(bandBuffers(), 1, 'gardées pour ce jeu de données');
  await manager.reloadGeojsonData();
  assert.equal(bandBuffers(), 2, 'données rechargées : calculées de nouveau');
  assert.equal(renderer.visibility.get('asp_pz'), true);
  assert.deepEqual(renderer.sources.get('asp-pz').features, []);
  document.body.innerHTML = '';
});

test('altitude de vol : sources et étiquettes refaites seulement quand un espace change de côté', async () => {
  const renderer = rendererDouble();
  const manager = makeManager(renderer);
  await manager.toggleOverlayLayer('asp', true, { persist: false });
  const count = (key) => renderer.calls.filter((call) => call[0] === 'source' && call[1] === key).length;
  const names = () => renderer.sources.get('asp').features.map((f) => f.properties.name);
  const labelCount = () => renderer.sources.get('asp-labels').features.length;
  let asp = count('asp');
  let labels = count('asp-labels');
  const expectRebuild = (altitude, rebuilt, label) => {
    manager.setFlightAirspaceAltitude(altitude);
    assert.equal(count('asp') - asp, rebuilt ? 1 : 0, `${label} : source asp`);
    assert.equal(count('asp-labels') - labels, rebuilt ? 1 : 0, `${label} : étiquettes`);
    asp = count('asp');
    labels = count('asp-labels');
  };
  // CTR SFC-2000, R5 3000-FL065, P6 SFC-1450.
  expectRebuild(1500, false, 'tout reste visible à 1 500 ft');
  assert.equal(state.flightAirspaceAltitudeFt, 1500);
  expectRebuild(1600, false, 'même résultat');
  expectRebuild(1600, false, 'valeur inchangée');
  expectRebuild(3000, true, 'P6 sort (1 450 < 1 500)');
  assert.deepEqual(names(), ['CTR ESSAI', 'LF-R5 ESSAI']);
  assert.equal(labelCount(), 2);
  expectRebuild(3400, false, 'CTR encore dedans (2 000 ≥ 1 900)');
  expectRebuild(8100, true, 'CTR sort, R5 (FL065) sort aussi');
  assert.deepEqual(names(), []);
  assert.equal(labelCount(), 0);
  expectRebuild(Number.NaN, true, 'fin du mode vol : tout revient');
  assert.equal(state.flightAirspaceAltitudeFt, null);
  assert.equal(labelCount(), 3);
  expectRebuild(null, false, 'déjà sans filtre');
});

test('données de démonstration : chaque zone R, D ou P a son indicatif publié ; la P903 se lit P903 SFC-3600 AMSL', async () => {
  const { readFileSync } = await import('node:fs');
  const shipped = JSON.parse(readFileSync(new URL('../../data/fr_asp.geojson', import.meta.url), 'utf8'));
  const features = shipped.features.map(normalizeAirspace);
  assert.ok(features.length >= 100, String(features.length));
  for (const { properties } of features) {
    assert.match(properties.name, /DÉMO/);
    if (['RESTRICTED', 'DANGER', 'PROHIBITED'].includes(properties.type)) {
      assert.match(_formatAspText(properties), /^[RDP]\d+[A-Z]? \S/, properties.name);
    }
  }
  const p903 = features.find((feature) => feature.properties.name === 'LF-P903 DÉMO');
  assert.equal(_formatAspText(p903.properties), 'P903 SFC-3600 AMSL');
});
