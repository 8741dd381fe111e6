import assert from 'node:assert/strict';
import { afterEach, beforeEach, describe, test } from 'node:test';

import { state } from '../../src/js/state.js';
import {
  buildMeteogramSvg, createMeteogramPanel, meteogramAltitudeLabel, meteogramCeilingFt, meteogramTimeScale,
} from '../../src/js/weather/MeteogramPanel.js';
import { installDom } from '../support/dom.js';
import { settle } from '../support/fakeBridge.js';

const H = 3600e3;
// Neuf échéances trihoraires à partir de 06:00 locale : deux jours.
const start = new Date(2026, 11, 18, 6, 0, 0).getTime();
const stepAt = (i, extra = {}) => ({
  timestamp: start + i * 3 * H, temperatureC: 5 + i, dewPointC: 1 + i / 2, windSpeedKt: 10 + i, windDirectionDeg: 270,
  cloudCoverPct: 60, precipitationMmH: 0, pressureHpa: 1015 - i, ceilingAltitudeFt: null, ceilingAglFt: 0, levels: [], ...extra,
});
const NINE = Array.from({ length: 9 }, (_, i) => stepAt(i));

const count = (svg, pattern) => (svg.match(pattern) ?? []).length;

test('graphe vide sans échéance ; neuf échéances : heures, températures, barbules, plafonds, deux jours', () => {
  assert.equal(buildMeteogramSvg([]), '');
  assert.equal(buildMeteogramSvg(null), '');
  const svg = buildMeteogramSvg(NINE, { rasterToDataUrl: () => null });
  assert.ok(svg.startsWith('<svg') && svg.includes('viewBox="0 0 1360 330"'));
  assert.equal(count(svg, /class="mg-hour"/g), 9);
  assert.equal(count(svg, /class="mg-temp-value"/g), 9);
  assert.equal(count(svg, /class="mg-dew-value"/g), 9);
  assert.equal(count(svg, /class="mg-barb"/g), 9);
  assert.equal(count(svg, /class="mg-base[^"]*"/g), 9);
  assert.equal(count(svg, /class="mg-day-label"/g), 2);
});

test('échelle : médiane des écarts, cellules jointives, bords d’une demi-médiane', () => {
  const scale = meteogramTimeScale(NINE.map((step) => step.timestamp));
  assert.equal(scale.median, 3 * H);
  assert.equal(scale.cells[0].x0, 132);
  assert.ok(Math.abs(scale.cells.at(-1).x1 - 1346) < 1e-9);
  scale.cells.slice(1).forEach((cell, i) => assert.ok(Math.abs(cell.x0 - scale.cells[i].x1) < 1e-9));
  assert.equal(meteogramTimeScale([start]).median, 3 * H);
  assert.deepEqual([1000, 5000, 10000, 30000].map(meteogramAltitudeLabel), ['1 000 ft', '5 000 ft', 'FL100', 'FL300']);
});

test('pluie, plafond et barbule : une barre étiquetée, plafond au-dessus du sol, vent du nord tourné de 90', () => {
  const rainy = buildMeteogramSvg([stepAt(0, { precipitationMmH: 1.4 })], { rasterToDataUrl: () => null });
  assert.equal(count(rainy, /class="mg-rain-bar"/g), 1);
  assert.match(rainy, />1\.4 mm\/h</);
  assert.deepEqual(meteogramCeilingFt({ ceilingAltitudeFt: 2400 }, 400), { agl: 2000, amsl: 2400 });
  const ceiling = buildMeteogramSvg([stepAt(0, { ceilingAltitudeFt: 2400 })], { terrainFt: 400, rasterToDataUrl: () => null });
  assert.match(ceiling, /class="mg-base mg-base-mid"[^>]*><title>2000 ft AGL · 2400 ft AMSL<\/title>2000</);
  const none = buildMeteogramSvg([stepAt(0, { ceilingAltitudeFt: null, ceilingAglFt: 0, levels: [] })], { rasterToDataUrl: () => null });
  assert.match(none, /class="mg-base mg-base-none"[^>]*>--</);
  const north = buildMeteogramSvg([stepAt(0, { windDirectionDeg: 0, windSpeedKt: 25 })], { rasterToDataUrl: () => null });
  assert.match(north, /class="mg-barb" transform="translate\([^)]*\) rotate\(90\.0\)"/);
});

test('textes du graphe échappés', () => {
  const svg = buildMeteogramSvg([stepAt(0)], { locale: 'fr-FR', rasterToDataUrl: () => 'data:image/png;base64,"><script>' });
  assert.doesNotMatch(svg, /<script>/);
});

describe('panneau dans le document', () => {
  let dom;
  let selected;
  let panelApi;
  let load;
  beforeEach(() => {
    dom = installDom({ html: '<div id="map"></div><button id="meteogramPickBtn"></button>' });
    selected = [];
    load = async () => ({ steps: NINE, runAt: '2026-12-18T00:00:00Z', missingCount: 1 });
    state.weather.forecastTimestamp = NINE[2].timestamp;
    panelApi = createMeteogramPanel({
      loadPointMeteogram: (...args) => load(...args),
      fetchTerrariumElevation: async () => 1312.3,
      selectWeatherForecastAtTimestamp: (time) => selected.push(time),
      createMarker: () => ({ addTo() { return this; }, setLatLng() {}, remove() {} }),
      map: () => ({ on() {}, getContainer: () => document.getElementById('map') }),
    });
    panelApi.initMeteogram();
  });
  afterEach(() => dom.remove());

  test('ouverture : en-tête, curseur sur l’échéance de la carte sans la déplacer, pied de page', async () => {
    assert.equal(await panelApi.openMeteogramAt({ lat: 47.2, lng: -1.7 }), true);
    const panel = document.getElementById('meteogramPanel');
    assert.equal(panel.hidden, false);
    assert.equal(panel.querySelector('.mg-place').textContent, '47.200° N  1.700° W');
    assert.equal(panel.querySelector('.mg-run').textContent, 'RUN 00Z · 18 déc.');
    assert.equal(panelApi.cursorIndex(), 2);
    assert.deepEqual(selected, []);
    assert.match(panel.querySelector('.mg-foot').textContent, /Terrain 400 m \(1312 ft\) · 1 échéance\(s\) indisponible\(s\)$/);
    assert.equal(panel.querySelectorAll('header, footer').length, 0);
    state.weather.forecastTimestamp = NINE[5].timestamp;
    document.dispatchEvent(new CustomEvent('ventrel:weather-forecast-changed', { detail: {} }));
    assert.equal(panelApi.cursorIndex(), 5);
    assert.deepEqual(selected, []);
  });

  test('échec du chargement : message avec l’erreur, ton « bad » ; une ouverture plus récente l’emporte', async () => {
    load = async () => { throw new Error('hors couverture'); };
    await panelApi.openMeteogramAt({ lat: 10, lng: 10 });
    const status = document.querySelector('#meteogramPanel .mg-status');
    assert.equal(status.textContent, 'Météogramme indisponible : hors couverture');
    assert.ok(status.classList.contains('bad'));
    let release;
    load = () => new Promise((resolve) => { release = resolve; });
    const first = panelApi.openMeteogramAt({ lat: 1, lng: 1 });
    load = async () => ({ steps: NINE.slice(0, 2), runAt: null, missingCount: 0 });
    await panelApi.openMeteogramAt({ lat: 2, lng: 2 });
    release({ steps: NINE, runAt: null });
    assert.equal(await first, false);
    assert.equal(document.querySelectorAll('#meteogramPanel .mg-hour').length, 2);
  });

  test('mode cible : bouton pressé, clic de carte ouvre le météogramme, Échap ferme', async () => {
    panelApi.toggleMeteogramPickMode();
    assert.equal(state.weather.pointPickMode, true);
    assert.equal(document.getElementById('meteogramPickBtn').getAttribute('aria-pressed'), 'true');
    assert.ok(document.getElementById('map').classList.contains('meteogram-picking'));
    panelApi.onMapClick({ latlng: { lat: 45, lng: 3 } });
    assert.equal(state.weather.pointPickMode, false);
    await settle();
    assert.equal(document.getElementById('meteogramPanel').hidden, false);
    document.dispatchEvent(new window.KeyboardEvent('keydown', { key: 'Escape' }));
    assert.equal(document.getElementById('meteogramPanel').hidden, true);
  });
});
