import { test } from 'node:test';
import assert from 'node:assert/strict';

import { GLYPHS_URL, IGN_OACI_URL, OTM_URL, SAT_URL } from '../../src/js/config.js';
import {
  PERSISTED_MAP_SOURCES,
  RASTER_BASES,
  SUPPORTED_MAP_SOURCES,
  preferredMapSource,
  rasterStyle,
} from '../../src/js/map/MapSources.js';

test('le fond météo est une source connue mais jamais gardée', () => {
  assert.deepEqual(SUPPORTED_MAP_SOURCES, ['ign', 'sat', 'aip', 'oaci', 'weather']);
  assert.deepEqual(PERSISTED_MAP_SOURCES, ['ign', 'sat', 'aip', 'oaci']);
});

test('style raster de chaque fond : source, tuiles, zooms natifs et couches', () => {
  const cases = [
    { key: 'aip', id: 'opentopo', url: OTM_URL, minzoom: 0, maxzoom: 17, attribution: '© OpenTopoMap (CC-BY-SA)' },
    { key: 'ign', id: 'ign', url: IGN_OACI_URL, minzoom: 6, maxzoom: 11, attribution: /Carte OACI$/ },
    {
      key: 'sat',
      id: 'sat',
      url: SAT_URL,
      minzoom: 2.5,
      maxzoom: 17,
      attribution: 'Tiles &copy; Esri &mdash; Source: Esri, USGS, AEX, GeoEye, Getmapping, Aerogrid, IGN',
    },
  ];
  for (const { key, id, url, minzoom, maxzoom, attribution } of cases) {
    const base = RASTER_BASES[key];
    const style = rasterStyle(base.sourceId, base.url, base.options);
    assert.equal(style.version, 8, key);
    assert.equal(style.glyphs, GLYPHS_URL, key);
    assert.deepEqual(Object.keys(style.sources), [id], key);
    const source = style.sources[id];
    assert.deepEqual(
      { type: source.type, tiles: source.tiles, tileSize: source.tileSize, minzoom: source.minzoom, maxzoom: source.maxzoom },
      { type: 'raster', tiles: [url], tileSize: 256, minzoom, maxzoom },
      key,
    );
    if (attribution instanceof RegExp) assert.match(source.attribution, attribution, key);
    else assert.equal(source.attribution, attribution, key);
    assert.deepEqual(style.layers, [
      { id: 'ventrel-background', type: 'background', paint: { 'background-color': '#0a0f1a' } },
      { id: `${id}-raster`, type: 'raster', source: id },
    ], key);
  }
});

test('style raster sans options : tuiles de 256, zooms 0 à 22', () => {
  const { minzoom, maxzoom, tileSize } = rasterStyle('essai', 'http://x/{z}/{x}/{y}').sources.essai;
  assert.deepEqual({ minzoom, maxzoom, tileSize }, { minzoom: 0, maxzoom: 22, tileSize: 256 });
});

test('fond demandé au démarrage selon la préférence gardée', () => {
  const cases = [
    ['oaci', 'oaci'],
    ['aip', 'aip'],
    ['sat', 'sat'],
    ['ign', 'ign'],
    ['weather', 'oaci'],
    [null, 'oaci'],
    [undefined, 'oaci'],
    ['OACI', 'oaci'],
    ['osm', 'oaci'],
  ];
  for (const [stored, expected] of cases) assert.equal(preferredMapSource(stored), expected, String(stored));
});
