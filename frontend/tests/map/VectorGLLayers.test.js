import { afterEach, beforeEach, mock, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

import { expression, validateStyleMin } from '@maplibre/maplibre-gl-style-spec';

import { fakeEngine, installFakeMaplibre, mapViewDouble } from '../support/fakeMaplibre.js';
import { installFakeCanvas } from '../support/fakeCanvas.js';
import { ACTIVITY_ICONS } from '../../src/js/map/ActivityZones.js';
import { registerApplicationLayers } from '../../src/js/map/VectorGLLayers.js';
import { ASP_LINE_LAYERS, ROUTE_LAYERS, VAC_LAYERS, WEATHER_LABEL_LAYERS } from '../../src/js/map/VectorGLLayerOrder.js';
import { aerodromePassesFilters, aptCategoryOfType, APT_TYPE_MAP } from '../../src/js/map/AerodromeTypes.js';
import { state } from '../../src/js/state.js';
import {
  computeCrowns,
  destroy,
  enrichAptStyles,
  enrichAspStyles,
  getAptIconDiagnostics,
  initGL,
  setOverlayVisibility,
  setOverlayZoomTuning,
  setRouteHitLineWidth,
  setRouteSymbolScales,
  setSourceData,
  setWeatherIsobarTiles,
  setWeatherOverlayOpacity,
  setWeatherPmtilesForecast,
  setWeatherPmtilesVisibility,
  setWeatherRasterImage,
  setWeatherRasterVisibility,
  setWeatherRenderTuning,
  setWeatherTemperatureTiles,
  setWeatherWindTiles,
  pruneLabelImages,
  removeAirspacePressCardImage,
  setAirspacePressCardScale,
  updateAirspacePressCardImage,
  updateLabelImages,
  updateRouteImages,
  whenReady,
} from '../../src/js/map/VectorGLRenderer.js';

const require = createRequire(import.meta.url);

const BASE_STYLE = Object.freeze({
  version: 8,
  sources: { base: { type: 'raster', tiles: ['http://127.0.0.1:14300/otm/{z}/{x}/{y}'], tileSize: 256 } },
  layers: [{ id: 'base', type: 'raster', source: 'base' }],
});

const PATTERN_STYLE = Object.freeze({
  sourceLayer: 'precipitation',
  classes: [
    { class: 4, minimumRateMmH: 1, color: '#39bff4', opacity: 0.5 },
    { class: 6, minimumRateMmH: 5 },
    { class: 8, minimumRateMmH: 20 },
  ],
});
const FORECAST = Object.freeze({ cloudUrl: 'http://x/cloud-t0.pmtiles', precipitationUrl: 'http://x/rain-t0.pmtiles', maxZoom: 6, precipitationStyle: PATTERN_STYLE });

let unregister;
let canvas;
let warnings;
let maplibre;

beforeEach(() => {
  maplibre = installFakeMaplibre();
  globalThis.pmtiles = { Protocol: class { tile() {} } };
  unregister = registerApplicationLayers();
  canvas = installFakeCanvas();
  warnings = mock.method(console, 'warn', () => {});
});

afterEach(() => {
  destroy();
  unregister();
  canvas.remove();
  maplibre.restore();
  delete globalThis.pmtiles;
  mock.restoreAll();
  state.map = null;
});

async function installed({ before } = {}) {
  const renderer = fakeEngine({ style: BASE_STYLE, loadsStyles: true });
  renderer.strictSources = true;
  before?.();
  initGL(mapViewDouble({ renderer }));
  await whenReady();
  return renderer;
}

async function switchStyle(renderer) {
  renderer.setStyle(BASE_STYLE);
  await new Promise((resolve) => setImmediate(resolve));
  await whenReady();
}

function setAllWeather() {
  setWeatherIsobarTiles({ url: 'http://x/isobars-t0.pmtiles', labelsSourceLayer: 'isobar_labels', tileMaxZoom: 5 });
  setWeatherWindTiles({ url: 'http://x/wind-t0.pmtiles' });
  setWeatherTemperatureTiles({ url: 'http://x/temperature-t0.pmtiles' });
  setWeatherPmtilesForecast(FORECAST);
  setWeatherRasterImage('cloud', { url: 'http://x/cloud.png', bounds: [[41, -5], [51, 10]] });
}

// Le style tel que le moteur le tient, à valider comme un style complet.
function styleOf(renderer) {
  const sources = Object.fromEntries([...renderer.sources].map(([id, source]) => [id, source.definition]));
  return { version: 8, glyphs: 'http://127.0.0.1:14300/oaci-fonts/{fontstack}/{range}.pbf', sources, layers: renderer.layers };
}

const evaluate = (value, zoom, properties = {}) => {
  const parsed = expression.createExpression(value, 'essai');
  assert.equal(parsed.result, 'success', JSON.stringify(parsed.value));
  return parsed.value.evaluate({ zoom }, { type: 'Point', properties });
};

const layerOf = (renderer, id) => renderer.getLayer(id);

test('chaque calque posé par les quatre familles passe le validateur de styles du moteur', async () => {
  setAllWeather();
  const renderer = await installed();
  const errors = validateStyleMin(styleOf(renderer));
  assert.deepEqual(errors.map((error) => error.message), []);
  const ids = renderer.layerIds();
  for (const id of [...VAC_LAYERS, ...ROUTE_LAYERS, ...WEATHER_LABEL_LAYERS, 'weather-cloud-pmtiles', 'weather-precipitation-pmtiles',
    'weather-cloud-raster', 'asp-crown-fill', 'asp-line-adiz', 'asp-rz-fill', 'itv-alt-label', 'apt-icon', 'rpp-label-icon',
    'airspace-press-card-action-close']) {
    assert.ok(ids.includes(id), id);
  }
});

test('pile : fond, champs météo, schémas, espaces, symboles, aérodromes, étiquettes météo, route, carte pressée', async () => {
  setAllWeather();
  const renderer = await installed();
  const ids = renderer.layerIds();
  const at = (id) => ids.indexOf(id);
  assert.equal(at('base'), 0);
  assert.ok(at('weather-cloud-raster') < at('vac-area-fill') && at('weather-cloud-pmtiles') < at('vac-area-fill'));
  assert.ok(at('vac-label-helipad') < at('asp-crown-fill'));
  assert.ok(at('hot-inner') < at('apt-icon') && at('rpp-label-icon') < at('apt-icon'));
  assert.ok(at('apt-label-icon') < at('weather-pmtiles-isobar-line'));
  assert.ok(at('weather-pmtiles-temperature-label') < at('route-line-halo'));
  assert.ok(at('route-hit-wp') < at('airspace-press-card-icon'));
});

test('styles des espaces : remplissage, bordure et groupe de tirets', () => {
  const cases = [
    [{ type: 'Restricted' }, { _fc: '#b32614', _fo: 0, _lw: 2.1, _dg: 's' }],
    [{ type: 'TRA' }, { _fo: 0, _lw: 2, _dg: 'tra_tsa' }],
    [{ type: 'other', class: 'D' }, { _lc: '#00008b', _lw: 2.5, _dg: 'd' }],
    [{ type: 'PROHIBITED' }, { _fo: 0.45, _lw: 2.45 }],
    [{ type: 'ctr' }, { _fc: '#1040b0', _fo: 0.2, _lw: 1.5, _dg: 's' }],
    [{ type: 'RMZ' }, { _fo: 0.02, _dg: 'tmz' }],
    [{ type: 'UIR' }, { _fc: '#000000', _lc: '#000000', _lw: 1.2, _dg: 'fir' }],
    [{ type: 'AWY' }, { _lc: '#555555', _dg: 'awy' }],
    [{ class: 'B' }, { _fo: 0.06, _lw: 2.8 }],
    [{ class: 'C' }, { _fo: 0.05, _lw: 2.2 }],
    [{ class: 'E' }, { _dg: 'e', _lw: 1 }],
    [{}, { _fc: '#aaaaaa', _fo: 0, _lw: 0.6, _dg: 's', _pat: 0 }],
  ];
  for (const [properties, expected] of cases) {
    const [feature] = enrichAspStyles([{ properties: { ...properties } }], () => 'cat');
    for (const [key, value] of Object.entries(expected)) assert.equal(feature.properties[key], value, `${JSON.stringify(properties)} ${key}`);
    assert.equal(feature.properties._fcat, 'cat');
  }
  // Une classe D sans style typé dessine la large bande intérieure.
  const band = { type: 'line', filter: ['==', ['get', '_dg'], 'd'] };
  assert.equal(expression.createExpression(band.filter, 'essai').value.evaluate({ zoom: 8 }, { properties: { _dg: 'd' } }), true);
});

test('espaces sans teinte : hors du remplissage, toujours dessinés par une seule bordure', async () => {
  const renderer = await installed();
  const keeps = (id) => {
    const parsed = expression.createExpression(layerOf(renderer, id).filter, { type: 'boolean' });
    assert.equal(parsed.result, 'success', id);
    return (properties) => parsed.value.evaluate({ zoom: 9 }, { type: 'Polygon', properties: { _src: 'asp', ...properties } });
  };
  const fill = keeps('asp-fill');
  const borders = ASP_LINE_LAYERS.map(keeps);
  const kinds = [{ type: 'FIR' }, { type: 'TMA', class: 'D' }, { type: 'RESTRICTED' }, { type: 'CTR' }, { type: 'PROHIBITED' },
    { type: 'RMZ' }, { class: 'C' }, { type: 'other', class: 'D' }, {}];
  for (const kind of kinds) {
    const [{ properties }] = enrichAspStyles([{ properties: { ...kind } }], () => 'cat');
    assert.equal(fill(properties), properties._fo > 0, JSON.stringify(kind));
    assert.equal(borders.filter((border) => border(properties)).length, 1, JSON.stringify(kind));
  }
});

test('aérodromes : catégorie, usage, icône et rotation', () => {
  const grass = [{ mainRunway: true, trueHeading: 135, surface: { composition: [2] } }];
  const paved = [{ trueHeading: 20, surface: { composition: [0] } }, { mainRunway: true, trueHeading: 135, surface: { composition: [0] } }];
  const cases = [
    [{ type: 3, runways: grass }, { _usage: 'mixed', _apt_icon: 'apt-unpaved-civil', _apt_rot: 90, _acat: 'aerodromes' }],
    [{ type: 1, private: true, runways: paved }, { _apt_icon: 'apt-private', _usage: 'civil', _acat: 'military' }],
    [{ type: 7, runways: paved }, { _apt_icon: 'apt-heliport-civil', _apt_rot: 0, _acat: 'helipad' }],
    [{ type: '4', runways: paved }, { _apt_icon: 'apt-heliport-civil', _acat: 'helipad' }],
    [{ type: 2, name: 'ISTRES BA 125', runways: paved }, { _usage: 'military', _apt_icon: 'apt-paved-military', _apt_rot: 90 }],
    [{ type: 2, name: 'BALE' }, { _usage: 'civil' }],
    [{ type: 2, name: 'Base MIL Nord' }, { _usage: 'military' }],
    [{ type: 5, runways: grass }, { _usage: 'military', _apt_icon: 'apt-unpaved-military', _acat: 'aerodromes' }],
    [{ type: 10 }, { _apt_icon: 'apt-seaplane-civil', _acat: 'seaplane', _apt_rot: 0 }],
    [{ type: 0 }, { _usage: 'military', _apt_icon: 'apt-paved-military', _acat: 'military' }],
    [{ type: 12 }, { _acat: 'other' }],
  ];
  for (const [properties, expected] of cases) {
    const [feature] = enrichAptStyles([{ properties: { ...properties } }]);
    for (const [key, value] of Object.entries(expected)) assert.equal(feature.properties[key], value, `${JSON.stringify(properties)} ${key}`);
  }
});

test('une seule table de types : le filtre cache exactement ce que la classification range sous chaque case', () => {
  const expected = { 0: 'military', 1: 'military', 2: 'aerodromes', 3: 'aerodromes', 4: 'helipad', 5: 'aerodromes', 6: 'ulm',
    7: 'helipad', 8: 'military', 9: 'aerodromes', 10: 'seaplane', 11: 'other', 12: 'other', 13: 'other' };
  const allOn = { aerodromes: true, ulm: true, helipad: true, glider: true, seaplane: true, military: true, other: true, private: true, ppr: true };
  for (const [type, category] of Object.entries(expected)) {
    const [feature] = enrichAptStyles([{ properties: { type: String(type) } }]);
    assert.equal(feature.properties._acat, category, `type ${type}`);
    for (const box of Object.keys(APT_TYPE_MAP)) {
      const shown = aerodromePassesFilters(feature.properties, { ...allOn, [box]: false });
      assert.equal(shown, box !== category, `type ${type}, case ${box} décochée`);
    }
  }
  assert.equal(aptCategoryOfType('x'), 'other');
  // « privé » et « PPR » cachent les points marqués, quelle que soit leur catégorie.
  assert.equal(aerodromePassesFilters({ type: 2, private: true }, { ...allOn, private: false }), false);
  assert.equal(aerodromePassesFilters({ type: 2, ppr: true }, { ...allOn, ppr: false }), false);
  assert.equal(aerodromePassesFilters({ type: 2 }, { ...allOn, private: false, ppr: false }), true);
});

test('diagnostic des icônes : 13 en attente avant toute passe ; réglage de zoom appliqué aux calques', async () => {
  const before = getAptIconDiagnostics();
  assert.equal(before.ready, false);
  assert.equal(Object.keys(before.icons).length, 13);
  assert.ok(Object.values(before.icons).every((icon) => icon.status === 'pending' && icon.hasImage === false));

  const renderer = await installed();
  assert.deepEqual([layerOf(renderer, 'apt-icon').minzoom, layerOf(renderer, 'apt-icon').maxzoom], [5, 13]);
  setOverlayZoomTuning({ apt_icon: { minzoom: 7, maxzoom: 15.8, stops: [{ zoom: 7.62, value: 0.01 }, { zoom: 14.19, value: 0.499 }] } });
  assert.deepEqual([layerOf(renderer, 'apt-icon').minzoom, layerOf(renderer, 'apt-icon').maxzoom], [7, 15.8]);
  assert.deepEqual(layerOf(renderer, 'apt-icon').layout['icon-size'], ['interpolate', ['linear'], ['zoom'], 7.62, 0.01, 14.19, 0.499]);
  // Les cibles à facteur : trait des points chauds au quart, ligne obligatoire × 1,3.
  assert.equal(evaluate(layerOf(renderer, 'hot-outer').paint['circle-stroke-width'], 10), 2.25);
  assert.equal(evaluate(layerOf(renderer, 'itv-line-mandatory').paint['line-width'], 13), 3.12);
  // Sans décodeur d'images, chaque icône d'aérodrome est dite introuvable et la passe aboutit.
  assert.ok(Object.values(getAptIconDiagnostics().icons).every((icon) => icon.status === 'load-error'));
  assert.equal(getAptIconDiagnostics().ready, true);
});

test('couronnes : tampon négatif de 0,3 NM des espaces contrôlés seulement ; sans Turf, collection vide', async () => {
  const square = (type) => ({ type: 'Feature', properties: { type, name: type }, geometry: { type: 'Polygon', coordinates: [[[5, 43], [5.2, 43], [5.2, 43.2], [5, 43.2], [5, 43]]] } });
  const input = { type: 'FeatureCollection', features: [square('ctr'), square('DANGER')] };
  assert.deepEqual(await computeCrowns(input), { type: 'FeatureCollection', features: [] });
  globalThis.turf = require('@turf/turf');
  try {
    const { features } = await computeCrowns(input);
    assert.equal(features.length, 1);
    assert.equal(features[0].properties.type, 'CTR');
    assert.equal(features[0].properties.name, 'ctr');
    const area = globalThis.turf.area(features[0]);
    const full = globalThis.turf.area(input.features[0]);
    // Bande de 0,3 NM (556 m) sur un carré d'environ 16 × 22 km : près de 12 % de sa surface.
    assert.ok(area / full > 0.1 && area / full < 0.13, String(area / full));
  } finally {
    delete globalThis.turf;
  }
});

const imageData = (width = 4, height = 4) => ({ width, height, data: new Uint8Array(width * height * 4) });

test('étiquettes : seules les nouvelles sont posées, l’élagage retire ce qu’aucune entrée ne nomme', async () => {
  const renderer = await installed();
  let drawn = 0;
  const lazy = () => { drawn += 1; return imageData(); };
  updateLabelImages('apt', [['apt-a', lazy], ['apt-b', lazy]]);
  updateLabelImages('apt', [['apt-b', lazy], ['apt-c', lazy]], { prune: false });
  assert.equal(drawn, 3);
  assert.deepEqual(['apt-a', 'apt-b', 'apt-c'].map((name) => renderer.hasImage(name)), [true, true, true]);
  pruneLabelImages('apt');
  assert.deepEqual(['apt-a', 'apt-b', 'apt-c'].map((name) => renderer.hasImage(name)), [false, true, true]);
  // Un espace de noms hors des quatre ne pose rien.
  updateLabelImages('zzz', [['zzz-a', lazy]]);
  assert.equal(renderer.hasImage('zzz-a'), false);
  // Après un changement de style, les étiquettes vivantes reviennent ; une tuile qui réclame une
  // image retirée la reçoit du registre.
  await switchStyle(renderer);
  assert.deepEqual(['apt-b', 'apt-c'].map((name) => renderer.hasImage(name)), [true, true]);
  renderer.removeImage('apt-c');
  assert.deepEqual(await renderer.requestImages(['apt-c']), ['apt-c']);
});

test('images de route : une image stable déjà posée reste, le cadre de cap est remplacé à chaque appel', async () => {
  const renderer = await installed();
  const label = imageData();
  updateRouteImages([{ name: 'route-hdg-frame', image: imageData() }, { name: 'hdg-090', image: label, options: { stable: true } }]);
  const posedLabel = renderer.images.get('hdg-090');
  const posedFrame = renderer.images.get('route-hdg-frame');
  updateRouteImages([{ name: 'route-hdg-frame', image: imageData() }, { name: 'hdg-090', image: imageData(), options: { stable: true } }]);
  assert.equal(renderer.images.get('hdg-090'), posedLabel);
  assert.notEqual(renderer.images.get('route-hdg-frame'), posedFrame);
  updateRouteImages([{ name: 'route-hdg-frame', image: imageData(), options: { pixelRatio: 2 } }]);
  assert.equal(renderer.hasImage('hdg-090'), false);
  assert.equal(renderer.images.get('route-hdg-frame').options.pixelRatio, 2);
});

test('carte d’un espace pressé : reposée après un changement de style, taille qui garde sa taille au sol, effacement', async () => {
  const renderer = await installed();
  updateAirspacePressCardImage('card-a', Object.assign(imageData(8, 4), { __labelPr: 2 }));
  await switchStyle(renderer);
  assert.equal(renderer.images.get('card-a').options.pixelRatio, 2);
  setAirspacePressCardScale(10, 0.5);
  const size = layerOf(renderer, 'airspace-press-card-icon').layout['icon-size'];
  assert.deepEqual(size, ['interpolate', ['exponential', 2], ['zoom'], 6, 0.5 / 16, 10, 0.5, 14, 8]);
  assert.deepEqual(layerOf(renderer, 'airspace-press-card-action-close').layout['icon-size'], size);
  setAirspacePressCardScale(10, -1);
  assert.equal(evaluate(layerOf(renderer, 'airspace-press-card-icon').layout['icon-size'], 10), 1);
  updateAirspacePressCardImage('card-b', imageData());
  removeAirspacePressCardImage('card-b');
  assert.equal(renderer.hasImage('card-b'), false);
  updateAirspacePressCardImage(null);
  assert.equal(renderer.hasImage('card-a'), false);
  await switchStyle(renderer);
  assert.equal(renderer.hasImage('card-a'), false);
});

test('largeur de saisie de la route : valeurs refusées sans effet ; tailles des symboles rendues après un changement de fond', async () => {
  const renderer = await installed();
  const width = () => layerOf(renderer, 'route-hit-line').paint['line-width'];
  assert.equal(width(), 15);
  for (const refused of [0, -3, 'abc', '22', 15, Number.NaN]) {
    setRouteHitLineWidth(refused);
    assert.equal(width(), 15, String(refused));
  }
  setRouteHitLineWidth(30);
  assert.equal(width(), 30);
  const sizes = { hdgIconSize: ['literal', 0.5], hdgLabelSize: 0.7, tickLabelSize: 0.8, tickLabelOffset: ['literal', [0, 1]] };
  setRouteSymbolScales(sizes);
  await switchStyle(renderer);
  assert.deepEqual(layerOf(renderer, 'route-hdg-icon').layout['icon-size'], sizes.hdgIconSize);
  assert.equal(layerOf(renderer, 'route-tick-icon').layout['icon-size'], 0.8);
  assert.deepEqual(layerOf(renderer, 'route-tick-icon').layout['icon-offset'], sizes.tickLabelOffset);
  assert.equal(width(), 30);
});

test('route inactive en gris, halo noir ; tailles qui suivent le zoom en base 1,26', async () => {
  const renderer = await installed();
  const line = layerOf(renderer, 'route-line').paint;
  assert.equal(evaluate(line['line-color'], 11, { _inactive: true }).toString(), '#9aa6b2');
  assert.equal(evaluate(line['line-color'], 11, {}).toString(), '#ff00ff');
  assert.equal(evaluate(layerOf(renderer, 'route-wp-end-yellow').paint['circle-stroke-color'], 11, { _inactive: true }).toString(), '#9aa6b2');
  assert.equal(layerOf(renderer, 'route-line-halo').paint['line-color'], '#000000');
  assert.equal(evaluate(line['line-width'], 11), 6);
  assert.equal(evaluate(line['line-width'], 17), 24);
  assert.equal(evaluate(layerOf(renderer, 'route-hit-wp').filter, 11, {}), false);
  assert.equal(evaluate(layerOf(renderer, 'route-hit-wp').filter, 11, { _i: 0 }), true);
});

test('schémas d’aérodrome : largeurs et textes à l’échelle du sol, planchers et plafond dans les valeurs', async () => {
  const renderer = await installed();
  // Vraie grandeur à 46° de latitude : 12 m font 57,9 px au zoom 18 (0,207 m par pixel).
  const taxiway = layerOf(renderer, 'vac-twy-fill').paint['line-width'];
  assert.equal(evaluate(taxiway, 12, {}), 1.5);
  assert.ok(Math.abs(evaluate(taxiway, 18, {}) - 12 / 0.2073) < 0.1, evaluate(taxiway, 18, {}));
  assert.ok(Math.abs(evaluate(taxiway, 18, { _w: 23 }) - 23 / 0.2073) < 0.1);
  const runwayText = layerOf(renderer, 'vac-label-rwy').layout['text-size'];
  assert.equal(evaluate(runwayText, 18, { _fit: 60 }), 255);
  assert.ok(Math.abs(evaluate(runwayText, 18, {}) - 8 / 0.2073) < 0.1);
  assert.equal(evaluate(runwayText, 12, { _fit: 20 }), 6);
  // Polices servies par la route locale, seules à écrire sur le fond hors ligne.
  const fonts = VAC_LAYERS.flatMap((id) => layerOf(renderer, id).layout?.['text-font'] ?? []);
  assert.ok(fonts.length && fonts.every((font) => ['Noto Sans Regular', 'Noto Sans Bold'].includes(font)));
  assert.equal(renderer.images.get('vac-windsock').image.width, 48);
  assert.equal(renderer.images.get('vac-parking-P').image.height, 26);
});

test('température posée avant le premier style : après trois changements, source du réservoir 0–6 et visibilité gardée', async () => {
  const renderer = await installed({
    before: () => {
      setWeatherTemperatureTiles({ url: 'http://x/temperature.pmtiles' });
      setOverlayVisibility('weather-temperature', true);
    },
  });
  for (let round = 0; round < 3; round += 1) {
    await switchStyle(renderer);
    const layer = layerOf(renderer, 'weather-pmtiles-temperature-label');
    const source = renderer.getSource(layer.source).definition;
    assert.match(layer.source, /^weather-pool-temperature-\d+$/);
    assert.deepEqual([source.url, source.minzoom, source.maxzoom], ['pmtiles://http://x/temperature.pmtiles', 0, 6]);
    assert.equal(layer.layout.visibility, 'visible');
  }
});

test('réservoir d’isobares : une heure déjà vue reprend sa source, au plus trois sources gardées', async () => {
  const renderer = await installed();
  const shown = () => layerOf(renderer, 'weather-pmtiles-isobar-line').source;
  setWeatherIsobarTiles({ url: 'http://x/iso-a.pmtiles' });
  const a = shown();
  const sourceA = renderer.getSource(a);
  setWeatherIsobarTiles({ url: 'http://x/iso-b.pmtiles' });
  const b = shown();
  setWeatherIsobarTiles({ url: 'http://x/iso-a.pmtiles' });
  assert.equal(shown(), a);
  assert.equal(renderer.getSource(a), sourceA);
  assert.ok(renderer.getSource(b));
  for (const hour of ['c', 'd', 'e', 'f']) setWeatherIsobarTiles({ url: `http://x/iso-${hour}.pmtiles` });
  const pooled = [...renderer.sources.keys()].filter((id) => id.startsWith('weather-pool-isobars-'));
  assert.ok(pooled.length <= 3, pooled.join(' '));
  assert.equal(renderer.getSource(shown()).definition.url, 'pmtiles://http://x/iso-f.pmtiles');
});

test('motifs de pluie par débit et seuils ; même prévision sans effet ; réglage des nuages ; opacité bornée', async () => {
  const renderer = await installed();
  setWeatherPmtilesForecast(FORECAST);
  const rain = () => layerOf(renderer, 'weather-precipitation-pmtiles');
  const patternFor = (cls) => evaluate(rain().paint['fill-pattern'], 8, { class: cls }).toString();
  assert.deepEqual([4, 6, 8, 99].map(patternFor), ['weather-rain-dots-4', 'weather-rain-lines-6', 'weather-rain-cross-8', 'weather-rain-dots-1']);
  const image = renderer.images.get('weather-rain-dots-4');
  assert.deepEqual([image.image.width, image.image.height, image.options.pixelRatio], [64, 64, 4]);

  const cloudSource = layerOf(renderer, 'weather-cloud-pmtiles').source;
  const added = renderer.addedLayers.length;
  setWeatherPmtilesForecast(structuredClone(FORECAST));
  assert.equal(renderer.addedLayers.length, added);
  assert.equal(layerOf(renderer, 'weather-cloud-pmtiles').source, cloudSource);

  setWeatherRenderTuning({ cloud: { opacity: 0.55, contrast: 0.25, brightness: -0.1, saturation: -0.4 }, rain: { mediumThresholdMmH: 10, strongThresholdMmH: 30 } });
  assert.deepEqual([6, 8].map(patternFor), ['weather-rain-dots-6', 'weather-rain-lines-8']);
  const cloud = layerOf(renderer, 'weather-cloud-pmtiles').paint;
  assert.deepEqual([cloud['raster-opacity'], cloud['raster-contrast'], cloud['raster-saturation'], cloud['raster-brightness-min']], [0.55, 0.25, -0.4, 0]);
  assert.ok(Math.abs(cloud['raster-brightness-max'] - 0.9) < 1e-9);

  for (const [given, expected] of [[0.05, 0.2], ['abc', 1], [0.5, 0.5], [3, 1]]) {
    setWeatherOverlayOpacity(given);
    assert.equal(layerOf(renderer, 'weather-cloud-pmtiles').paint['raster-opacity'], expected * 0.55, String(given));
  }
  setWeatherPmtilesVisibility(true);
  assert.equal(rain().layout.visibility, 'visible');
  setWeatherPmtilesForecast(null);
  assert.equal(rain(), undefined);
});

test('images géoréférencées : hors bornes cachées, sinon sous le premier calque de schéma', async () => {
  const renderer = await installed();
  setWeatherRasterImage('precipitation', { url: 'http://x/rain.png', bounds: [[41, -5], [51, 10]] });
  setWeatherRasterVisibility('precipitation', true);
  const ids = renderer.layerIds();
  assert.equal(ids.indexOf('weather-precipitation-raster'), ids.indexOf('vac-area-fill') - 1);
  assert.equal(renderer.visibilityOf('weather-precipitation-raster'), 'visible');
  assert.deepEqual(renderer.getSource('weather-precipitation-raster').definition.coordinates, [[-5, 51], [10, 51], [10, 41], [-5, 41]]);
  setWeatherRasterImage('precipitation', { url: 'http://x/rain.png', bounds: [[51, -5], [41, 10]] });
  assert.equal(renderer.visibilityOf('weather-precipitation-raster'), 'none');
});

test('étiquette de température dessinée à la demande ; barbules posées par classes de 5 kt', async () => {
  const renderer = await installed();
  // La tuile qui la réclame la reçoit avant d'être construite, par le résolveur.
  assert.deepEqual(await renderer.requestImages(['weather-temperature--4', 'weather-temperature-x']), ['weather-temperature--4']);
  const made = renderer.images.get('weather-temperature--4');
  assert.deepEqual([made.image.width, made.image.height, made.options.pixelRatio], [96, 44, 2]);
  assert.ok(canvas.made.some((drawn) => drawn.texts.includes('-4°C')));
  const barbs = [...renderer.images.keys()].filter((name) => name.startsWith('weather-wind-barb-'));
  assert.equal(barbs.length, 41);
  setWeatherWindTiles({ url: 'http://x/wind.pmtiles' });
  const icon = layerOf(renderer, 'weather-pmtiles-wind-barb').layout['icon-image'];
  assert.deepEqual([0, 2.4, 2.5, 47, 260].map((speedKt) => evaluate(icon, 4, { speedKt }).toString()),
    ['weather-wind-barb-0', 'weather-wind-barb-0', 'weather-wind-barb-5', 'weather-wind-barb-45', 'weather-wind-barb-200']);
  assert.equal(warnings.mock.calls.some((call) => String(call.arguments[0]).includes('Erreur')), false);
});

// Bord droit du dessin de chaque pictogramme, en px affichés à l'échelle 1 depuis le point publié
// (boîte de l'encre du PNG, tramé au quadruple).
function pictogramRightEdgesPx() {
  return Object.fromEntries(Object.entries(ACTIVITY_ICONS).map(([activity, { url, sizePx }]) => {
    const [width, , left] = execFileSync('convert', [fileURLToPath(new URL(`../../${url}`, import.meta.url)), '-format', '%@', 'info:'],
      { encoding: 'utf8' }).split(/[x+]/).map(Number);
    return [activity, (left + width) / 4 - sizePx[0] / 2];
  }));
}

// Le numéro commence juste à droite du pictogramme (1 px au moins, 3 px à l'échelle 1 au plus), à
// tout zoom où les deux sont montrés.
function assertNumbersClearOfPictograms(renderer, name) {
  const edges = pictogramRightEdgesPx();
  const label = layerOf(renderer, 'act-label');
  const icon = layerOf(renderer, 'act-icon');
  for (let zoom = Math.max(label.minzoom, icon.minzoom); zoom <= Math.min(label.maxzoom, icon.maxzoom); zoom += 0.25) {
    const textPx = evaluate(label.layout['text-size'], zoom);
    const iconSize = evaluate(icon.layout['icon-size'], zoom);
    for (const [activity, edgePx] of Object.entries(edges)) {
      const [offsetEm] = evaluate(label.layout['text-offset'], zoom, { _act: activity });
      const gapPx = offsetEm * textPx - edgePx * iconSize;
      assert.ok(gapPx >= 1 && gapPx <= 3 * iconSize, `${name}, ${activity} au zoom ${zoom} : écart ${gapPx.toFixed(2)} px`);
    }
  }
}

test('activités, itinéraires VFR, points chauds : filtres, tirets, badge et cercles du moteur', async () => {
  const renderer = await installed();
  // Les sources sont regroupées : chaque objet porte le nom de sa source dans `_src`.
  const filterOf = (id, source) => {
    const parsed = expression.createExpression(layerOf(renderer, id).filter, { type: 'boolean' });
    assert.equal(parsed.result, 'success', id);
    return (properties) => parsed.value.evaluate({ zoom: 12 }, { type: 'Point', properties: { _src: source, ...properties } });
  };

  // Pictogramme sur toute zone préparée ; numéro seulement quand il n'est pas vide.
  assert.deepEqual([{ _act: 'voltige' }, {}].map(filterOf('act-icon', 'act')), [true, false]);
  assert.deepEqual(layerOf(renderer, 'act-icon').layout['icon-image'], ['get', '_icon']);
  assertNumbersClearOfPictograms(renderer, 'réglage d’office');
  // Un réglage qui grossit les pictogrammes sans toucher aux numéros repousse les numéros.
  setOverlayZoomTuning({ act_icon: { minzoom: 9, maxzoom: 18.6, stops: [{ zoom: 9, value: 3 }, { zoom: 16, value: 5 }] } });
  assertNumbersClearOfPictograms(renderer, 'pictogrammes grossis');
  setOverlayZoomTuning({});
  assert.equal(layerOf(renderer, 'act-label').layout['text-anchor'], 'left');
  assert.equal(layerOf(renderer, 'act-label').paint['text-color'], '#e30613');
  const labelled = filterOf('act-label', 'act');
  assert.deepEqual([{ _act: 'voltige', _ref: '6158' }, { _act: 'voltige', _ref: '' }, { _ref: '12' }].map(labelled),
    [true, false, false]);

  // Une ligne par statut publié, les points de l'itinéraire jamais dessinés.
  const lines = [
    ['itv-line-mandatory', 'obligatoire', undefined, 'round', 1.3],
    ['itv-line-recommended', 'recommandé', [5, 2], 'butt', 1],
    ['itv-line-unspecified', 'non précisé', [2, 1.6], 'butt', 1],
  ];
  for (const [id, status, dashes, cap, factor] of lines) {
    const layer = layerOf(renderer, id);
    const keeps = filterOf(id, 'itv');
    assert.equal(keeps({ kind: 'segment', status }), true, id);
    assert.equal(keeps({ kind: 'point', status }), false, id);
    assert.equal(lines.filter(([, other]) => keeps({ kind: 'segment', status: other })).length, 1, id);
    assert.equal(layer.paint['line-color'], '#2e7d32');
    assert.deepEqual(layer.paint['line-dasharray'], dashes, id);
    assert.equal(layer.layout['line-cap'], cap, id);
    assert.equal(evaluate(layer.paint['line-width'], 9), Math.round(1.2 * factor * 1e4) / 1e4, id);
  }
  const badge = layerOf(renderer, 'itv-alt-label');
  assert.deepEqual([badge.layout['text-size'], badge.layout['text-font'], badge.paint['text-color'], badge.layout['text-keep-upright']],
    [8, ['Noto Sans Bold'], '#ffffff', true]);
  const badged = filterOf('itv-alt-label', 'itv');
  assert.deepEqual([{ kind: 'segment', alt_label: '2300 MAX' }, { kind: 'segment', alt_label: null }, { kind: 'point', alt_label: '1500' }]
    .map(badged), [true, false, false]);

  // Les itinéraires passent sous les symboles des balises, aérodromes et points de report.
  const ids = renderer.layerIds();
  const lowestPointIcon = Math.min(...['nav-icon', 'apt-icon', 'rpp-icon'].map((id) => ids.indexOf(id)));
  assert.ok(['itv-line-mandatory', 'itv-line-recommended', 'itv-line-unspecified', 'itv-alt-label']
    .every((id) => ids.includes(id) && ids.indexOf(id) < lowestPointIcon));

  // Rayon réglé (9 px par défaut), trait au quart, disque intérieur aux 2,5/6.
  const outer = layerOf(renderer, 'hot-outer').paint;
  const inner = layerOf(renderer, 'hot-inner').paint;
  assert.deepEqual([outer['circle-color'], outer['circle-stroke-color'], inner['circle-color']],
    ['rgba(232,160,0,0.4)', '#e8a000', '#e8a000']);
  assert.deepEqual([evaluate(outer['circle-radius'], 10), evaluate(outer['circle-stroke-width'], 10), evaluate(inner['circle-radius'], 10)],
    [9, 2.25, 3.75]);
});

test('pluie scalaire : couche GPU posée sous les schémas, gardée d’une échéance à l’autre, réglage et opacité remis', async () => {
  const renderer = await installed();
  const style = { rendering: 'scalar-webgl-pattern', encoding: { displayUnit: 'mm/h' } };
  setWeatherOverlayOpacity(0.5);
  setWeatherRenderTuning({ rain: { opacity: 0.8 } });
  setWeatherPmtilesForecast({ cloudUrl: 'http://x/cloud-t0.pmtiles', precipitationUrl: 'http://x/rain-t0.pmtiles', maxZoom: 5, precipitationStyle: style });
  const held = layerOf(renderer, 'weather-precipitation-pmtiles');
  assert.equal(held.type, 'custom');
  const rain = held.implementation;
  assert.deepEqual([rain.url, rain.maxZoom, rain.opacity, rain.visible], ['http://x/rain-t0.pmtiles', 5, 0.4, false]);
  const ids = renderer.layers.map((layer) => layer.id);
  assert.ok(ids.indexOf('weather-cloud-pmtiles') < ids.indexOf('weather-precipitation-pmtiles'));

  setWeatherPmtilesVisibility(true);
  setWeatherPmtilesForecast({ cloudUrl: 'http://x/cloud-t1.pmtiles', precipitationUrl: 'http://x/rain-t1.pmtiles', maxZoom: 5, precipitationStyle: style });
  assert.equal(layerOf(renderer, 'weather-precipitation-pmtiles').implementation, rain, 'la couche GPU et ses textures restent');
  assert.deepEqual([rain.url, rain.visible], ['http://x/rain-t1.pmtiles', true]);
  const order = renderer.layers.map((layer) => layer.id);
  assert.equal(order.indexOf('weather-cloud-pmtiles') + 1, order.indexOf('weather-precipitation-pmtiles'), 'les nuages juste sous la pluie');
  setWeatherRenderTuning({ rain: { mediumThresholdMmH: 4, opacity: 1 } });
  assert.deepEqual([rain.tuning.rain.mediumThresholdMmH, rain.opacity], [4, 0.5]);

  setWeatherPmtilesForecast(FORECAST);
  assert.equal(layerOf(renderer, 'weather-precipitation-pmtiles').type, 'fill', 'pluie en classes : retour au remplissage à motifs');
  setWeatherPmtilesForecast(null);
  assert.equal(layerOf(renderer, 'weather-precipitation-pmtiles'), undefined);
});
