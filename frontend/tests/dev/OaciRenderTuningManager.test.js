import { test } from 'node:test';
import assert from 'node:assert/strict';

import { initOaciRenderConsole } from '../../src/js/dev/DeveloperTools.js';
import { applyAllGroups } from '../../src/js/dev/OaciRenderTuningManager.js';
import { OACI_STYLE_READY_EVENT } from '../../src/js/map/ProtomapsOaciManager.js';
import { buildOaciStyle } from '../../src/js/map/ProtomapsOaciStyle.js';
import { state } from '../../src/js/state.js';

const BASE = 'http://127.0.0.1:14300';

// Style réel d'un pays avec relief et couches d'appui dans ses tuiles, tenu par un moteur factice
// qui garde plages, visibilités et propriétés posées.
function chartStyle() {
  return buildOaciStyle({
    worldUrl: `${BASE}/oaci-data/world.pmtiles`,
    details: [{
      id: 'd_fr', url: `${BASE}/oaci-data/fr.pmtiles`, terrainUrl: `${BASE}/oaci-data/fr_t.pmtiles`,
      hypsometricUrl: `${BASE}/oaci-data/fr_h.pmtiles`, supportLayers: true,
    }],
    terrainUrl: `${BASE}/dem/{z}/{x}/{y}.png`,
    hypsometricUrl: `${BASE}/hypso/{z}/{x}/{y}.png`,
    glyphsUrl: `${BASE}/oaci-fonts/{fontstack}/{range}.pbf`,
  });
}

function fakeMap(style = chartStyle()) {
  const handlers = new Map();
  const map = {
    style: structuredClone(style),
    getStyle: () => map.style,
    getLayer: (id) => map.style.layers.find((layer) => layer.id === id),
    setLayerZoomRange(id, minzoom, maxzoom) {
      Object.assign(map.getLayer(id), { minzoom, maxzoom });
    },
    setLayoutProperty(id, property, value) {
      const layer = map.getLayer(id);
      layer.layout = { ...layer.layout, [property]: value };
    },
    setPaintProperty(id, property, value) {
      const layer = map.getLayer(id);
      layer.paint = { ...layer.paint, [property]: value };
    },
    on: (type, handler) => handlers.set(type, handler),
    off: (type) => handlers.delete(type),
    fire: (type) => handlers.get(type)?.(),
  };
  return map;
}

// Dessiné au zoom donné : calque visible et zoom dans sa plage (fin de plage exclue, comme le moteur).
function drawnAt(map, id, zoom) {
  const layer = map.getLayer(id);
  assert.ok(layer, id);
  return layer.layout?.visibility !== 'none' && zoom >= (layer.minzoom ?? 0) && zoom < (layer.maxzoom ?? 24);
}

test('réglages livrés : ce que la carte OACI dessine par zoom, monde et pays', () => {
  const map = fakeMap();
  applyAllGroups(map);
  const cases = [
    // villes moyennes dès 9, villages dès 10,5 ; les grandes villes restent dès 3
    ['d_fr_place-town-label', 8.5, false], ['d_fr_place-town-label', 9, true], ['w_place-town-label', 8, false],
    ['d_fr_place-village-label', 10, false], ['d_fr_place-village-label', 10.5, true],
    ['w_place-city-label', 4, true], ['d_fr_place-city-label', 8, true],
    ['d_fr_place-town', 12, false],
    // routes principales dès 9 : le trait bas zoom n'a plus de plage
    ['w_road-primary-low', 7, false], ['d_fr_road-primary-low', 8, false], ['d_fr_road-primary', 9, true],
    // relief estompé dès 8, teinte à tout zoom
    ['hillshade', 7, false], ['d_fr_hillshade', 7.5, false], ['d_fr_hillshade', 8, true],
    ['hypsometric-tint', 2, true], ['d_fr_hypsometric-tint', 6, true],
    // forêts dès 7, et la copie du pays garde sa borne haute
    ['w_landcover-wood', 6, false], ['d_fr_landcover-wood', 7, true], ['d_fr_landcover-wood', 10, false],
    // les plages des copies sont gardées : grandes agglomérations du GeoJSON jusqu'aux pays
    ['landuse-urban-large', 5, true], ['landuse-urban-large', 6, false], ['d_fr_landuse-urban-large', 6, true],
    ['d_fr_landuse-urban-medium', 7.9, false], ['d_fr_landuse-urban-medium', 8, true],
    ['d_fr_water', 6, true], ['w_water', 3, true],
  ];
  const wrong = cases.filter(([id, zoom, drawn]) => drawnAt(map, id, zoom) !== drawn);
  assert.deepEqual(wrong, []);
  assert.equal(map.getLayer('d_fr_place-town-label').layout['text-size'], 13.2 * 0.8);
  assert.equal(map.getLayer('d_fr_place-town-label').paint['text-halo-width'], 0);
  assert.equal(map.getLayer('d_fr_hillshade').paint['hillshade-exaggeration'], 0.26);
  // les autres groupes gardent leurs valeurs de référence
  assert.deepEqual(map.getLayer('w_place-city-label').layout['text-size'], ['interpolate', ['linear'], ['zoom'], 4, 15.4, 10, 22.4]);
  assert.deepEqual(map.getLayer('d_fr_place-town-label').layout['text-font'], ['Noto Sans Regular']);
});

test('un second passage sur le même style ne resserre rien de plus', () => {
  const map = fakeMap();
  applyAllGroups(map);
  const once = structuredClone(map.style.layers);
  applyAllGroups(map);
  assert.deepEqual(map.style.layers, once);
});

test('réglages posés à l’annonce du style OACI et à chaque rechargement, jamais sur la vue météo', () => {
  const previous = state.mapSource;
  const listeners = new Map();
  const saved = globalThis.document;
  globalThis.document = {
    addEventListener: (type, handler) => listeners.set(type, handler),
  };
  try {
    initOaciRenderConsole();
    const weather = fakeMap();
    state.mapSource = 'weather';
    listeners.get(OACI_STYLE_READY_EVENT)({ detail: { map: weather, source: 'weather' } });
    assert.equal(weather.getLayer('d_fr_place-town-label').minzoom, 6);

    const chart = fakeMap();
    state.mapSource = 'oaci';
    listeners.get(OACI_STYLE_READY_EVENT)({ detail: { map: chart } });
    assert.equal(chart.getLayer('d_fr_place-town-label').minzoom, 9);
    chart.style = structuredClone(chartStyle());
    chart.fire('style.load');
    assert.equal(chart.getLayer('d_fr_place-town-label').minzoom, 9);
  } finally {
    globalThis.document = saved;
    state.mapSource = previous;
  }
});
