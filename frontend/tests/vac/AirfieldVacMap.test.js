import { afterEach, beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { latLng, latLngBounds } from '../../src/js/map/geometry.js';
import { state } from '../../src/js/state.js';
import { createAirfieldVacMap, vacRetryDelayMs } from '../../src/js/vac/AirfieldVacManager.js';
import { airfieldFixture } from '../support/airfieldFixtures.js';
import { deferred } from '../support/fakeBridge.js';
import { fakeClock } from '../support/fakeClock.js';
import { installDom } from '../support/dom.js';

const LFMV = airfieldFixture('LFMV');
const SPAN_DEG = 0.02;

const aerodrome = (code, lat, lon) => ({ type: 'Feature', geometry: { type: 'Point', coordinates: [lon, lat] }, properties: { icaoCode: code, runways: [] } });

// Carte factice : zoom, centre et vue réglables, écouteurs notés.
function fakeMap({ zoom = 14, center = { lat: 43.9073, lon: 4.9018 } } = {}) {
  const listeners = new Map();
  const engineListeners = new Map();
  const on = (table) => (type, run) => table.set(type, [...(table.get(type) ?? []), run]);
  const map = {
    zoom,
    center,
    on: on(listeners),
    fire: (type) => (listeners.get(type) ?? []).forEach((run) => run()),
    getZoom: () => map.zoom,
    getCenter: () => latLng(map.center.lat, map.center.lon),
    getBounds: () => latLngBounds([map.center.lat - SPAN_DEG, map.center.lon - SPAN_DEG], [map.center.lat + SPAN_DEG, map.center.lon + SPAN_DEG]),
    engine: { on: on(engineListeners), fire: (type) => (engineListeners.get(type) ?? []).forEach((run) => run()) },
    getMaplibreMap: () => map.engine,
  };
  return map;
}

function fakeRenderer() {
  const calls = [];
  return {
    calls,
    published: () => calls.filter(([name]) => name === 'setVacData').map(([, data]) => data),
    visibility: (key) => calls.filter(([name, k]) => name === 'setOverlayVisibility' && k === key).map(([, , v]) => v),
    setVacData: (data) => calls.push(['setVacData', data]),
    setVacVisible: (visible) => calls.push(['setVacVisible', visible]),
    setOverlayVisibility: (key, visible) => calls.push(['setOverlayVisibility', key, visible]),
    whenReady: () => Promise.resolve(),
  };
}

function fakeLoading() {
  const calls = [];
  return {
    calls,
    showVacLoading: (code, position, label) => calls.push(['show', code, label]),
    settleVacLoading: (code, options) => calls.push(['settle', code, options]),
    setVacLoadingVisible: (visible) => calls.push(['visible', visible]),
  };
}

// Un gestionnaire sur des doublures ; `airfields` donne la réponse OSM de chaque code (une valeur,
// une promesse, ou une fonction appelée à chaque lecture).
function harness({ index = [aerodrome('LFMV', 43.9073, 4.9018)], airfields = {}, fresh = () => false, overpass = () => [], zoom, center, iconsChosen = true } = {}) {
  const clock = fakeClock(1_000_000);
  const map = fakeMap({ zoom, center });
  const renderer = fakeRenderer();
  const loading = fakeLoading();
  const reads = [];
  const queries = [];
  const saved = [];
  const vac = createAirfieldVacMap({
    map: () => map,
    renderer,
    loading,
    loadIndex: () => ({ type: 'FeatureCollection', features: index }),
    readAirfield: (code) => {
      reads.push({ code, at: clock.now() });
      const answer = airfields[code];
      return typeof answer === 'function' ? answer() : answer ?? { elements: [], createdAt: 0 };
    },
    hasFreshRecord: fresh,
    queryOverpass: (query) => {
      queries.push({ query, at: clock.now() });
      return overpass(query);
    },
    savePrefs: (patch) => {
      saved.push(patch);
      return Promise.resolve();
    },
    aerodromeIconsChosen: () => iconsChosen,
    now: clock.now,
    setTimer: clock.setTimer,
    clearTimer: clock.clearTimer,
  });
  return { vac, clock, map, renderer, loading, reads, queries, saved };
}

const lfmvRecord = () => ({ elements: LFMV.osm.elements, createdAt: 0 });

let dom;
beforeEach(() => {
  dom = installDom({ html: '<button id="vacAutoBtn" type="button" class="btn" aria-pressed="false">VAC auto</button>' });
  state.vacAutoDisplay = true;
});
afterEach(() => {
  dom.remove();
  state.vacAutoDisplay = true;
});

describe('schémas d’aérodrome sur la carte', () => {
  test('zoom 14 : Avignon publié une fois pour un même ensemble, icônes gardées ; au-dessus de 15 elles cèdent la place', async () => {
    const h = harness({ airfields: { LFMV: lfmvRecord() } });
    await h.vac.init();
    await h.clock.advance(1000);
    assert.deepEqual(h.reads.map((r) => r.code), ['LFMV']);
    const [data] = h.renderer.published().slice(-1);
    assert.ok(data.rwyFill.features.length > 0 && data.labels.features.length > 0);
    assert.deepEqual(h.renderer.visibility('apt'), [], 'icônes laissées au choix du pilote à 14');
    const publishedBefore = h.renderer.published().length;
    h.map.fire('moveend');
    await h.clock.advance(1000);
    assert.equal(h.renderer.published().length, publishedBefore, 'même ensemble : rien de republié');

    h.map.zoom = 16;
    h.map.fire('zoomend');
    await h.clock.advance(1000);
    assert.deepEqual(h.renderer.visibility('apt'), [false]);
    // Changement de fond : republication forcée du même ensemble.
    h.map.engine.fire('style.load');
    await h.clock.advance(10);
    assert.equal(h.renderer.published().length, publishedBefore + 1);
  });

  test('option éteinte, ou zoom sous 13 : schémas et marques cachés, icônes rendues au choix du panneau', async () => {
    for (const [label, iconsChosen, off] of [
      ['option éteinte, case cochée', true, (h) => h.vac.setAutoDisplay(false)],
      ['option éteinte, case décochée', false, (h) => h.vac.setAutoDisplay(false)],
      ['zoom 12', true, (h) => { h.map.zoom = 12; h.map.fire('zoomend'); }],
    ]) {
      state.vacAutoDisplay = true;
      const h = harness({ airfields: { LFMV: lfmvRecord() }, zoom: 16, iconsChosen });
      await h.vac.init();
      await h.clock.advance(1000);
      assert.deepEqual(h.renderer.visibility('apt'), [false], label);
      off(h);
      await h.clock.advance(1000);
      assert.deepEqual(h.renderer.visibility('apt'), [false, iconsChosen], label);
      assert.deepEqual(h.renderer.calls.at(-1), ['setVacVisible', false], label);
      assert.deepEqual(h.loading.calls.at(-1), ['visible', false], label);
      const button = document.getElementById('vacAutoBtn');
      const on = state.vacAutoDisplay;
      assert.deepEqual([button.classList.contains('active'), button.getAttribute('aria-pressed')], [on, String(on)], label);
    }
  });

  test('préférence : gardée sauf persist false ; tout sauf false vaut allumé', async () => {
    const h = harness();
    const cases = [[false, {}, false, [{ vacAutoDisplay: false }]], [undefined, {}, true, [{ vacAutoDisplay: true }]], [0, { persist: false }, true, []]];
    for (const [value, options, expected, saves] of cases) {
      h.saved.length = 0;
      h.vac.setAutoDisplay(value, options);
      await h.clock.advance(0);
      assert.equal(state.vacAutoDisplay, expected, String(value));
      assert.deepEqual(h.saved, saves, String(value));
      assert.equal(document.getElementById('vacAutoBtn').getAttribute('aria-pressed'), String(expected));
    }
  });

  test('mises à jour regroupées : 150 ms après le dernier appel, au plus 500 ms après le premier', async () => {
    const cases = [
      { label: 'un appel', calls: [0], expected: [150] },
      { label: 'deux appels rapprochés', calls: [0, 100], expected: [250] },
      { label: 'flot continu toutes les 100 ms', calls: [0, 100, 200, 300, 400, 500, 600, 700, 800, 900], expected: [500, 1000] },
    ];
    for (const { label, calls, expected } of cases) {
      const h = harness({ index: [] });
      await h.vac.init();
      await h.clock.advance(1000);
      const start = h.clock.now();
      const times = [];
      const record = h.renderer.setVacVisible;
      h.renderer.setVacVisible = (visible) => {
        times.push(h.clock.now() - start);
        record(visible);
      };
      let elapsed = 0;
      for (const at of calls) {
        await h.clock.advance(at - elapsed);
        elapsed = at;
        h.vac.scheduleUpdate();
      }
      await h.clock.advance(2000);
      assert.deepEqual(times, expected, label);
    }
  });

  test('au plus trois aérodromes par mise à jour, deux lectures en cours, le plus proche d’abord ; aucun n’est oublié', async () => {
    const centre = { lat: 45, lon: 2 };
    const index = [['A4', 0.008], ['A1', 0.001], ['A3', 0.006], ['A2', 0.004], ['A5', 0.01]].map(([code, d]) => aerodrome(code, 45 + d, 2));
    const answers = Object.fromEntries(index.map((f) => [f.properties.icaoCode, deferred()]));
    const h = harness({ index, center: centre, airfields: Object.fromEntries(Object.entries(answers).map(([code, d]) => [code, () => d.promise])) });
    await h.vac.init();
    await h.clock.advance(1000);
    assert.deepEqual(h.reads.map((r) => r.code), ['A1', 'A2']);
    answers.A1.resolve({ elements: [], createdAt: 0 });
    await h.clock.advance(1000);
    assert.deepEqual(h.reads.map((r) => r.code), ['A1', 'A2', 'A3']);
    answers.A2.resolve({ elements: [], createdAt: 0 });
    answers.A3.resolve({ elements: [], createdAt: 0 });
    await h.clock.advance(1000);
    assert.deepEqual(h.reads.map((r) => r.code), ['A1', 'A2', 'A3', 'A4', 'A5']);
    // Un aérodrome sans données OSM est construit vide et montre l'échec une fois.
    assert.deepEqual(h.loading.calls.filter(([name, code]) => name === 'settle' && code === 'A1'), [['settle', 'A1', { ok: false }]]);
  });

  test('une réponse fraîche en mémoire passe outre la limite des lectures en cours', async () => {
    const index = ['B1', 'B2', 'B3'].map((code, i) => aerodrome(code, 45 + i * 0.001, 2));
    const never = () => new Promise(() => {});
    const h = harness({ index, center: { lat: 45, lon: 2 }, fresh: (code) => code === 'B3', airfields: { B1: never, B2: never, B3: lfmvRecord() } });
    await h.vac.init();
    await h.clock.advance(1000);
    assert.deepEqual(h.reads.map((r) => r.code), ['B1', 'B2', 'B3']);
  });

  test('échecs : nouvel essai après 15 s, 30 s, 1 min puis toutes les 2 min, carte immobile ; marque ambre une seule fois', async () => {
    const h = harness({ airfields: { LFMV: () => Promise.reject(new Error('Overpass (proxy) HTTP 429')) } });
    const warn = console.warn;
    console.warn = () => {};
    try {
      await h.vac.init();
      await h.clock.advance(10 * 60_000);
    } finally {
      console.warn = warn;
    }
    const gaps = h.reads.slice(1).map((read, i) => read.at - h.reads[i].at);
    // Délai de l'essai, 100 ms de marge, puis le regroupement de 150 ms.
    assert.deepEqual(gaps.slice(0, 5), [1, 2, 3, 4, 5].map((count) => vacRetryDelayMs(count) + 100 + 150));
    const settles = h.loading.calls.filter(([name]) => name === 'settle').map(([, , options]) => options);
    assert.deepEqual(settles.slice(0, 3), [{ ok: false, quiet: false }, { ok: false, quiet: true }, { ok: false, quiet: true }]);
    assert.deepEqual(h.loading.calls.filter(([name]) => name === 'show')[0], ['show', 'LFMV', 'LFMV']);
  });

  test('découverte OSM : un aérodrome étranger sans code OACI est lu et dessiné sous sa clé technique', async () => {
    const centre = { lat: 46.5, lon: 7.5 };
    const strip = { type: 'way', id: 4242, center: { lat: 46.501, lon: 7.501 }, tags: { aeroway: 'aerodrome', name: 'Flugplatz Test' } };
    const ghost = { type: 'way', id: 4343, tags: { aeroway: 'aerodrome', icao: 'LSXX' } };
    const h = harness({ index: [], center: centre, overpass: () => [strip, ghost], airfields: { 'OSM-way-4242': { elements: LFMV.osm.elements, createdAt: 0 } } });
    await h.vac.init();
    await h.clock.advance(2000);
    assert.equal(h.queries.length, 1);
    assert.match(h.queries[0].query, /^\[out:json\]\[timeout:25\];nwr\["aeroway"="aerodrome"\]\(46\.46\d*,7\.46\d*,46\.53\d*,7\.53\d*\);out center tags;$/);
    assert.deepEqual(h.reads.map((r) => r.code), ['OSM-way-4242']);
    assert.deepEqual(h.loading.calls.find(([name]) => name === 'show'), ['show', 'OSM-way-4242', 'Flugplatz Test']);
    assert.ok(h.renderer.published().at(-1).rwyFill.features.length > 0);
    // Même vue : déjà cherchée, aucune nouvelle requête.
    h.map.fire('moveend');
    await h.clock.advance(1000);
    assert.equal(h.queries.length, 1);
  });

  test('découverte en échec : la même requête attend son délai au lieu de repartir à chaque mise à jour', async () => {
    const warn = console.warn;
    console.warn = () => {};
    try {
      const h = harness({ index: [], overpass: () => Promise.reject(new Error('Overpass (proxy) HTTP 502')) });
      await h.vac.init();
      await h.clock.advance(10_000);
      h.map.fire('moveend');
      await h.clock.advance(1000);
      assert.equal(h.queries.length, 1, 'pas avant 15 s');
      await h.clock.advance(5000);
      h.map.fire('moveend');
      await h.clock.advance(1000);
      assert.equal(h.queries.length, 2, 'essai repris une fois le délai passé');
    } finally {
      console.warn = warn;
    }
  });
});
