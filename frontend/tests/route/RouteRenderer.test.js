import { afterEach, beforeEach, test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';

import { validateStyleMin } from '@maplibre/maplibre-gl-style-spec';

import { installDom } from '../support/dom.js';
import { installFakeCanvas } from '../support/fakeCanvas.js';
import { state } from '../../src/js/state.js';
import { _resetMeasureContext } from '../../src/js/map/LabelCanvas.js';
import { destPoint, getMagneticDeclination } from '../../src/js/utils/geo.js';
import {
  _useRouteMapCore,
  computeRouteStyle,
  formatTickLabel,
  redrawRoute,
  refreshRouteZoomGeometry,
  refreshRouteDragGeometry,
  removeRouteCapFromSource,
  routeHeadingForCap,
  setRouteDecorationsHidden,
  toggleRouteHeadingMode,
} from '../../src/js/route/RouteRenderer.js';

// La page lit le modèle magnétique comme global classique « geomagnetism ».
globalThis.geomagnetism = createRequire(import.meta.url)('geomagnetism');

const LFPN = { lat: 48.7517, lng: 2.1061, name: 'LFPN' };
const MIDDLE = { lat: 48.45, lng: 1.6 };
const LFOB = { lat: 49.4544, lng: 2.1128, name: 'LFOB' };

// Cœur de carte noté : chaque appel, dans l'ordre, et la dernière donnée de chaque source.
function recordingCore() {
  const calls = [];
  const sources = new Map();
  return {
    calls,
    sources,
    features: (key) => sources.get(key)?.features ?? [],
    imageCalls: () => calls.filter(([kind]) => kind === 'images').map(([, entries]) => entries),
    setSourceData(key, data) {
      calls.push(['source', key, data]);
      sources.set(key, data);
    },
    updateRouteImages(entries) { calls.push(['images', entries]); },
    setRouteSymbolScales(scales) { calls.push(['scales', scales]); },
    setRouteHitLineWidth(px) { calls.push(['hit', px]); },
  };
}

// Carte de la page : zoom 9 au-dessus de Paris, projection plate à 100 px par degré.
const mapDouble = (zoom = 9) => ({
  getZoom: () => zoom,
  getCenter: () => ({ lat: 48.8, lng: 2.2 }),
  getMinZoom: () => 2.5,
  getMaxZoom: () => 13,
  latLngToContainerPoint: (p) => ({ x: p.lng * 100, y: -p.lat * 100 }),
  getMaplibreMap: () => ({ getBearing: () => 0 }),
  // Les poignées d'édition posées en fin de dessin : ici, sans effet.
  addLayer: () => {},
  removeLayer: () => {},
});

let dom;
let canvas;
let core;
let profileCalls;
let redrawn;

beforeEach(() => {
  dom = installDom({
    html: '<span id="routeStats"></span><button id="headingModeBtn" type="button"></button>',
  });
  canvas = installFakeCanvas();
  _resetMeasureContext();
  core = recordingCore();
  _useRouteMapCore(core);
  Object.assign(state, {
    map: mapDouble(),
    routePoints: [],
    flightDirectTo: null,
    alternateAirport: null,
    alternateHdgPosition: null,
    hdgPositions: {},
    tickInterval: 1,
    routeHeadingMode: 'magnetic',
    mobileFplEditMode: false,
    overlayZoomTuning: {},
  });
  profileCalls = 0;
  window._verticalProfileRouteChanged = () => { profileCalls += 1; };
  redrawn = 0;
  document.addEventListener('ventrel:route-redrawn', () => { redrawn += 1; });
});

afterEach(() => {
  _useRouteMapCore(null);
  canvas.remove();
  dom.remove();
  state.map = null;
});

const props = (key) => core.features(key).map((feature) => feature.properties);

test('une route de trois points : deux branches actives, trois cercles, deux cibles de branche, deux caps', () => {
  state.routePoints = [LFPN, MIDDLE, LFOB];
  redrawRoute();

  assert.deepEqual(props('route-line'), [{ _inactive: false }, { _inactive: false }]);
  assert.deepEqual(props('route-wp'), [
    { _t: 'start', _i: 0, _inactive: false },
    { _t: 'mid', _i: 1, _inactive: false },
    { _t: 'end', _i: 2, _inactive: false },
  ]);
  assert.deepEqual(props('route-hit').map((p) => p._seg), [0, 1]);
  assert.equal(core.features('route-hdg').length, 2);
  assert.ok(core.features('route-ticks').length > 10, 'repères chaque minute sur une heure de vol');
  assert.equal(core.features('route-ticks').length, core.features('route-tick-lbl').length);
  assert.equal(profileCalls, 1);
  assert.equal(redrawn, 1);
  assert.match(document.getElementById('routeStats').textContent, /^3 WPT · \d+\.\d NM · \d+ min$/);

  // Les branches s'arrêtent avant les cercles ; la cible de branche, elle, est entière.
  const offStart = (feature) => Math.hypot(
    feature.geometry.coordinates[0][0] - LFPN.lng, feature.geometry.coordinates[0][1] - LFPN.lat,
  );
  assert.ok(offStart(core.features('route-line')[0]) > 0.005);
  assert.ok(offStart(core.features('route-hit')[0]) < 1e-9);
});

test('les sources de la route sont publiées lignes et cercles d’abord, puis le reste après les images', () => {
  redrawRoute();
  state.routePoints = [LFPN, MIDDLE, LFOB];
  core.calls.length = 0;
  redrawRoute();
  const order = core.calls.map(([kind, key]) => (kind === 'source' ? key : kind));
  assert.deepEqual(order, [
    'route-line', 'route-wp', 'hit', 'route-hdg', 'images',
    'route-alt-line', 'route-hit', 'route-ticks', 'route-hdg', 'route-tick-lbl', 'scales',
  ]);
});

test('un direct sur trois points : route grise, branche du direct active, son cercle, son cap et ses repères', () => {
  state.routePoints = [LFPN, MIDDLE, LFOB];
  const from = { lat: 48.9, lng: 2.3 };
  // 2,5 NM à 60 kt : 2,5 minutes, deux repères à intervalle d'une minute.
  state.flightDirectTo = { from, to: destPoint(from, 45, 2.5), groundSpeedKt: 60 };
  redrawRoute({ notifyProfile: false });

  assert.deepEqual(props('route-line'), [
    { _inactive: true }, { _inactive: true }, { _inactive: false, _direct: true },
  ]);
  assert.deepEqual(props('route-wp').at(-1), { _t: 'end', _i: -1, _inactive: false });
  assert.deepEqual(props('route-wp').slice(0, 3).map((p) => p._inactive), [true, true, true]);
  assert.equal(core.features('route-hdg').length, 3);
  const activeMarks = props('route-ticks').filter((p) => p._inactive === false);
  assert.equal(activeMarks.length, 2);
  assert.equal(profileCalls, 0);
  assert.equal(redrawn, 1);
  // Le direct se dessine en magenta, la route en gris : leurs textes ont chacun leur image.
  const [legCap, , directCap] = props('route-hdg');
  assert.notEqual(legCap._labelImg, directCap._labelImg);
});

test('un direct sans navigation est dessiné seul, et sa fin rend la route active', () => {
  const from = { lat: 48.9, lng: 2.3 };
  state.flightDirectTo = { from, to: destPoint(from, 90, 20), groundSpeedKt: 100 };
  redrawRoute();
  assert.deepEqual(props('route-line'), [{ _inactive: false, _direct: true }]);
  assert.deepEqual(props('route-wp'), [{ _t: 'end', _i: -1, _inactive: false }]);
  assert.equal(core.features('route-hit').length, 0);

  state.flightDirectTo = null;
  state.routePoints = [LFPN, LFOB];
  redrawRoute();
  assert.deepEqual(props('route-line'), [{ _inactive: false }]);
});

test('un point seul : un cercle de départ, aucune branche, statistiques à zéro', () => {
  state.routePoints = [LFPN];
  redrawRoute();
  assert.deepEqual(props('route-wp'), [{ _t: 'start', _i: 0, _inactive: false }]);
  assert.equal(core.features('route-line').length, 0);
  assert.equal(core.features('route-hdg').length, 0);
  assert.equal(document.getElementById('routeStats').textContent, '1 WPT · 0.0 NM · 0 min');
  assert.equal(state.routeHeadingDeclinationAverage, null);
});

test('sans point ni direct : sources vidées, images retirées, texte « aucune route »', () => {
  state.routePoints = [LFPN, LFOB];
  redrawRoute();
  state.routePoints = [];
  core.calls.length = 0;
  redrawRoute();
  for (const key of ['route-line', 'route-alt-line', 'route-wp', 'route-hit', 'route-ticks', 'route-hdg', 'route-tick-lbl']) {
    assert.deepEqual(core.features(key), [], key);
  }
  assert.deepEqual(core.imageCalls(), [[]]);
  assert.equal(document.getElementById('routeStats').textContent, 'Aucune route tracée');
  assert.equal(profileCalls, 2);
});

test('style inchangé : le cadre est reposé comme stable et aucune source de caps ou d’étiquettes n’est vidée', () => {
  state.routePoints = [LFPN, MIDDLE, LFOB];
  redrawRoute();
  const frameOf = (entries) => entries.find((entry) => entry.name === 'route-hdg-frame');
  assert.equal(frameOf(core.imageCalls()[0]).options.stable, false);

  core.calls.length = 0;
  redrawRoute();
  assert.equal(frameOf(core.imageCalls()[0]).options.stable, true);
  const emptied = core.calls.filter(([kind, key, data]) => kind === 'source'
    && ['route-hdg', 'route-tick-lbl'].includes(key) && data.features.length === 0);
  assert.deepEqual(emptied, []);

  // Un autre zoom d'image (tuning des caps) refait le cadre : la source des caps est vidée avant.
  state.overlayZoomTuning = { route_hdg: { stops: [{ zoom: 2.5, value: 2 }, { zoom: 20, value: 2 }] } };
  core.calls.length = 0;
  redrawRoute();
  const order = core.calls.map(([kind, key, data]) => (kind === 'source' ? `${key}:${data.features.length}` : kind));
  assert.ok(order.indexOf('route-hdg:0') < order.indexOf('images'));
  assert.equal(frameOf(core.imageCalls()[0]).options.stable, false);
});

test('une étiquette qui ne sert plus reste posée un seul redessin de plus ; un texte garde son nom', () => {
  state.routePoints = [LFPN, LFOB];
  redrawRoute();
  const firstCap = props('route-hdg')[0]._labelImg;
  assert.match(firstCap, /^rtxt-\d+$/);
  const names = () => core.imageCalls().at(-1).map((entry) => entry.name);

  state.routePoints = [LFPN, MIDDLE];
  redrawRoute();
  assert.notEqual(props('route-hdg')[0]._labelImg, firstCap);
  assert.ok(names().includes(firstCap), 'encore posée un redessin');

  redrawRoute();
  assert.ok(!names().includes(firstCap), 'retirée au suivant');

  state.routePoints = [LFPN, LFOB];
  redrawRoute();
  assert.equal(props('route-hdg')[0]._labelImg, firstCap);
});

test('un repère à moins de 0,001 minute de la fin d’une branche n’est pas dessiné', () => {
  state.tickInterval = 1;
  // Avion par défaut : 120 kt, donc 2 NM par minute.
  for (const { minutes, marks } of [
    { minutes: 2, marks: 1 },
    { minutes: 2.0005, marks: 1 },
    { minutes: 2.01, marks: 2 },
    { minutes: 0.5, marks: 0 },
  ]) {
    state.routePoints = [LFPN, destPoint(LFPN, 90, minutes * 2)];
    redrawRoute();
    assert.equal(core.features('route-ticks').length, marks, `${minutes} min`);
  }
});

test('le dégagement : branche pointillée, cercle d’arrivée, cap à poignée et repères depuis une minute', () => {
  state.routePoints = [LFPN, LFOB];
  state.alternateAirport = destPoint(LFOB, 0, 5);
  redrawRoute();
  assert.equal(core.features('route-alt-line').length, 1);
  assert.deepEqual(props('route-wp').at(-1), { _t: 'end', _i: -1, _inactive: false });
  assert.equal(core.features('route-hdg').length, 2);
  // 5 NM à 120 kt : 2,5 minutes, repères « 1' » et « 2' » sur la branche.
  const labelTexts = props('route-tick-lbl').slice(-2).map((p) => textOfImage(p._labelImg));
  assert.deepEqual(labelTexts, ["1'", "2'"]);
});

function textOfImage(name) {
  const entry = core.imageCalls().at(-1).find((candidate) => candidate.name === name);
  return entry?.image.texts.at(-1);
}

test('texte du cap : trois chiffres, vrai ou corrigé de la déclinaison au cap', () => {
  const paris = { lat: 48.8, lng: 2.3 };
  const declination = getMagneticDeclination(paris.lat, paris.lng);
  assert.ok(declination > 0.5 && declination < 4, `déclinaison est en France (${declination})`);
  const pad = (value) => `${String(value).padStart(3, '0')}°`;
  for (const { mode, heading, text } of [
    { mode: 'true', heading: 5, text: '005°' },
    { mode: 'true', heading: 359.6, text: '000°' },
    { mode: 'true', heading: 90.4, text: '090°' },
    { mode: 'magnetic', heading: 95, text: pad(Math.round(95 - declination)) },
    { mode: 'magnetic', heading: 1, text: pad(Math.round(361 - declination) % 360) },
  ]) {
    state.routeHeadingMode = mode;
    assert.equal(routeHeadingForCap(heading, paris).text, text, `${mode} ${heading}`);
  }

  // Sur la carte : l'image du cap porte ce texte, et la moyenne des déclinaisons est tenue.
  state.routeHeadingMode = 'true';
  state.routePoints = [paris, destPoint(paris, 90, 30)];
  redrawRoute();
  assert.equal(textOfImage(props('route-hdg')[0]._labelImg), '090°');
  assert.ok(Math.abs(state.routeHeadingDeclinationAverage - declination) < 0.2);
});

test('bouton du mode de cap : texte, état, titre avec la déclinaison moyenne, préférence enregistrée', async () => {
  state.routePoints = [LFPN, LFOB];
  redrawRoute();
  const button = document.getElementById('headingModeBtn');
  assert.equal(button.textContent, 'HDG Mag');
  assert.equal(button.getAttribute('aria-pressed'), 'false');
  assert.match(button.title, /^Afficher les caps vrais \(déclinaison moyenne \d\.\d° E\)$/);

  toggleRouteHeadingMode();
  assert.equal(state.routeHeadingMode, 'true');
  assert.equal(button.textContent, 'HDG True');
  assert.ok(button.classList.contains('active'));
  assert.equal(button.getAttribute('aria-pressed'), 'true');
  assert.match(button.title, /^Afficher les caps magnétiques/);
  await new Promise((resolve) => setImmediate(resolve));
  assert.equal(JSON.parse(localStorage.getItem('ventrel_prefs')).routeHeadingMode, 'true');

  state.routePoints = [];
  redrawRoute();
  assert.match(button.title, /\(déclinaison moyenne --\)$/);
});

test('largeur de la cible des branches : 32 px en insertion mobile, 15 px sinon', () => {
  state.routePoints = [LFPN, LFOB];
  for (const { mobile, editMode, px } of [
    { mobile: false, editMode: false, px: 15 },
    { mobile: false, editMode: true, px: 15 },
    { mobile: true, editMode: false, px: 15 },
    { mobile: true, editMode: true, px: 32 },
  ]) {
    document.documentElement.classList.toggle('is-mobile', mobile);
    state.mobileFplEditMode = editMode;
    core.calls.length = 0;
    redrawRoute();
    assert.deepEqual(core.calls.filter(([kind]) => kind === 'hit'), [['hit', px]], `mobile ${mobile}, édition ${editMode}`);
  }
});

test('échelles des symboles : une valeur par demi-zoom, décalages des étiquettes par arrêt, style valide', () => {
  state.routePoints = [LFPN, MIDDLE, LFOB];
  redrawRoute();
  const [, scales] = core.calls.find(([kind]) => kind === 'scales');
  const stops = scales.hdgIconSize.slice(3).filter((_, index) => index % 2 === 0);
  assert.deepEqual([stops[0], stops[1], stops.at(-2), stops.at(-1)], [2.5, 3, 12.5, 13]);
  assert.equal(stops.length, 22);
  // Images dessinées au zoom 13 : l'échelle y vaut 1 et décroît vers les petits zooms.
  const values = scales.hdgIconSize.slice(4).filter((_, index) => index % 2 === 0);
  assert.equal(values.at(-1), 1);
  assert.ok(values.every((value, index) => index === 0 || value >= values[index - 1]));
  const label = props('route-tick-lbl')[0];
  for (let index = 0; index < stops.length; index += 1) {
    const [x, y] = label[`_tickOff${index}`];
    assert.ok(x > 0 && y === 0, `_tickOff${index}`);
  }

  const layout = {
    'icon-image': ['get', '_labelImg'],
    'icon-size': scales.tickLabelSize,
    'icon-offset': scales.tickLabelOffset,
  };
  const style = {
    version: 8,
    sources: { 'route-tick-lbl': { type: 'geojson', data: { type: 'FeatureCollection', features: [] } } },
    layers: [
      { id: 'route-tick-icon', type: 'symbol', source: 'route-tick-lbl', layout },
      { id: 'route-hdg-icon', type: 'symbol', source: 'route-tick-lbl', layout: { 'icon-size': scales.hdgIconSize } },
    ],
  };
  assert.deepEqual(validateStyleMin(style).map((error) => error.message), []);
});

test('style à l’échelle : valeurs à deux zooms, facteur de réglage des caps', () => {
  const pick = (style) => [style.lineWeight, style.haloWeight, style.wpRadius, style.wpWeight, style.hdgWidth,
    style.hdgHeight, style.hdgFont, style.hdgOffset, style.tickFont, style.tickRadius];
  for (const { zoom, tuning, expected } of [
    { zoom: 11, tuning: {}, expected: [6, 8, 14, 5, 48, 51, 19, 58, 15, 4] },
    { zoom: 8, tuning: {}, expected: [3, 4, 7, 3, 20, 21, 8, 24, 6, 2] },
    {
      zoom: 11,
      tuning: { route_hdg: { stops: [{ zoom: 2.5, value: 2 }, { zoom: 20, value: 2 }] } },
      expected: [6, 8, 14, 5, 96, 102, 38, 58, 15, 4],
    },
    {
      zoom: 11,
      tuning: { route_tick: { stops: [{ zoom: 2.5, value: 0 }, { zoom: 20, value: 0 }] } },
      expected: [6, 8, 14, 5, 48, 51, 19, 58, 15, 4],
    },
  ]) {
    state.overlayZoomTuning = tuning;
    assert.deepEqual(pick(computeRouteStyle(zoom, 0)), expected, `zoom ${zoom} ${JSON.stringify(tuning)}`);
  }
});

test('texte des repères de temps', () => {
  for (const [minutes, text] of [[45, "45'"], [59.4, "59'"], [59.6, '1:00'], [65, '1:05'], [750, '12:30']]) {
    assert.equal(formatTickLabel(minutes), text);
  }
});

test('pendant un glisser : décors cachés puis rendus, cap glissé retiré de sa source, fin de zoom : lignes seules', () => {
  state.routePoints = [LFPN, MIDDLE, LFOB];
  redrawRoute();
  const caps = core.features('route-hdg');

  setRouteDecorationsHidden(true);
  for (const key of ['route-hdg', 'route-ticks', 'route-tick-lbl']) assert.deepEqual(core.features(key), [], key);
  setRouteDecorationsHidden(false);
  assert.deepEqual(core.features('route-hdg'), caps);

  removeRouteCapFromSource({ kind: 'leg', index: 0 });
  assert.deepEqual(core.features('route-hdg'), [caps[1]]);

  core.calls.length = 0;
  refreshRouteZoomGeometry();
  assert.deepEqual(core.calls.map(([, key]) => key), ['route-line']);
});

test('glisser d’un point : seules les deux branches qui le touchent sont refaites, toutes si le nombre change', () => {
  const fourth = destPoint(LFOB, 90, 20);
  state.routePoints = [LFPN, MIDDLE, LFOB, fourth];
  redrawRoute();
  const before = core.features('route-line');

  state.routePoints = [LFPN, MIDDLE, destPoint(LFOB, 0, 3), fourth];
  refreshRouteDragGeometry(2);
  const after = core.features('route-line');
  assert.equal(after[0], before[0], 'branche 0 gardée');
  assert.notDeepEqual(after[1], before[1]);
  assert.notDeepEqual(after[2], before[2]);
  assert.deepEqual(core.features('route-wp')[2].geometry.coordinates, [state.routePoints[2].lng, state.routePoints[2].lat]);

  state.routePoints = [LFPN, MIDDLE, LFOB];
  refreshRouteDragGeometry(1);
  assert.equal(core.features('route-line').length, 2);
  assert.deepEqual(props('route-wp').map((p) => p._t), ['start', 'mid', 'end']);
});
