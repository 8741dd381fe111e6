import { test } from 'node:test';
import assert from 'node:assert/strict';

import { expression, featureFilter, latest, validateStyleMin } from '@maplibre/maplibre-gl-style-spec';
import { geoJSONToTile } from '@maplibre/geojson-vt';
import { fromGeojsonVt } from '@maplibre/vt-pbf';
import { VectorTile } from '@mapbox/vector-tile';
import { PbfReader } from 'pbf';

import {
  AGGLO_LAYERS,
  COUNTRY_EARTH,
  OACI_LABELS,
  OACI_OVER,
  OACI_UNDER,
  PEAK_LAYERS,
  RAILWAY_LAYERS,
  SUPPORT_TILE_LAYER,
  buildOaciStyle,
  buildWeatherStyle,
  oaciSupportData,
  zoneClone,
} from '../../src/js/map/ProtomapsOaciStyle.js';

const BASE = 'http://127.0.0.1:14300';
const WORLD_URL = `${BASE}/oaci-data/world.pmtiles?v=10-1`;
const GLYPHS_URL = `${BASE}/oaci-fonts/{fontstack}/{range}.pbf`;
const FONT_STACKS = ['Noto Sans Regular', 'Noto Sans Bold', 'Noto Sans Italic'];

const country = (code, { relief = true, supportLayers = false } = {}) => ({
  id: `d_${code}`,
  url: `${BASE}/oaci-data/${code}.pmtiles?v=20-2`,
  ...(relief ? {
    terrainUrl: `${BASE}/oaci-data/${code}_terrarium.pmtiles?v=30-3`,
    hypsometricUrl: `${BASE}/oaci-data/${code}_hypsometric.pmtiles?v=40-4`,
  } : {}),
  supportLayers,
});

const polygon = (properties) => ({
  type: 'Feature', properties, geometry: { type: 'Polygon', coordinates: [[[2, 48], [3, 48], [3, 49], [2, 48]]] },
});
const line = (properties) => ({
  type: 'Feature', properties, geometry: { type: 'LineString', coordinates: [[2, 48], [3, 49]] },
});
const collection = (...features) => ({ type: 'FeatureCollection', features });

function build(overrides = {}) {
  return buildOaciStyle({
    worldUrl: WORLD_URL,
    terrainUrl: `${BASE}/dem/terrarium/{z}/{x}/{y}.png?v=0`,
    hypsometricUrl: `${BASE}/dem/hypsometric/{z}/{x}/{y}.png?v=0`,
    glyphsUrl: GLYPHS_URL,
    ...overrides,
  });
}

const ids = (style) => style.layers.map((layer) => layer.id);
const layerOf = (style, id) => {
  const found = style.layers.find((layer) => layer.id === id);
  assert.ok(found, `calque ${id} absent`);
  return found;
};
const cloneIds = (prefix, ...lists) => lists.flat().map((layer) => prefix + layer.id);
const TABLES = { COUNTRY_EARTH, OACI_UNDER, OACI_OVER, OACI_LABELS, AGGLO_LAYERS, RAILWAY_LAYERS, PEAK_LAYERS };
const definition = (id) => Object.values(TABLES).flat().find((layer) => layer.id === id);

const STYLE_CASES = [
  { label: 'sans pays', style: () => build() },
  { label: 'un pays avec relief', style: () => build({ details: [country('fr')] }) },
  { label: 'un pays sans relief', style: () => build({ details: [country('fr', { relief: false })] }) },
  { label: 'un pays aux calques de support dans les tuiles', style: () => build({ details: [country('fr', { supportLayers: true })] }) },
  {
    label: 'deux pays dont un sans calques de support',
    style: () => build({
      details: [country('fr', { supportLayers: true }), country('be', { relief: false })],
      agglomerations: { medium: collection(polygon({ name: 'Melun' })), large: collection(polygon({ name: 'Paris' })) },
      railways: collection(line({})),
      peaks: collection({ type: 'Feature', properties: { name: 'Mont Blanc', elevation: 4808 }, geometry: { type: 'Point', coordinates: [6.86, 45.83] } }),
    }),
  },
  { label: 'fond météo', style: () => buildWeatherStyle({ worldUrl: WORLD_URL, glyphsUrl: GLYPHS_URL }) },
];

test('chaque style construit passe le validateur du moteur, avec les seules polices servies et le relief réservé à l’ombrage', () => {
  for (const { label, style: make } of STYLE_CASES) {
    const style = make();
    assert.deepEqual(validateStyleMin(style).map((error) => error.message), [], label);
    assert.equal(style.version, 8, label);
    assert.equal(style.glyphs, GLYPHS_URL, label);
    assert.equal(new Set(ids(style)).size, style.layers.length, `${label} : identifiants en double`);
    for (const layer of style.layers) {
      const font = layer.layout?.['text-font'];
      if (layer.type === 'symbol') {
        assert.equal(font.length, 1, `${label} : ${layer.id}`);
        assert.ok(FONT_STACKS.includes(font[0]), `${label} : ${layer.id} ${font}`);
      }
      const sourceType = style.sources[layer.source]?.type;
      assert.equal(sourceType === 'raster-dem', layer.type === 'hillshade', `${label} : ${layer.id} sur ${sourceType}`);
    }
  }
});

test('les définitions partagées sont en lecture seule et la construction ne les touche pas', () => {
  const snapshot = JSON.stringify(TABLES);
  const isDeepFrozen = (value) => typeof value !== 'object' || value === null
    || (Object.isFrozen(value) && Object.values(value).every(isDeepFrozen));
  for (const [name, layers] of Object.entries(TABLES)) assert.ok(isDeepFrozen(layers), name);
  for (const { style } of STYLE_CASES) style();
  assert.equal(JSON.stringify(TABLES), snapshot);
});

test('un pays avec relief : sources, ordre des calques et schéma des identifiants', () => {
  const style = build({ details: [country('fr')] });
  assert.deepEqual(Object.keys(style.sources),
    ['world', 'terrain-dem', 'terrain-color', 'oaci-support', 'peaks', 'd_fr', 'd_fr_terrain-dem', 'd_fr_terrain-color']);
  const zooms = (id) => [style.sources[id].minzoom, style.sources[id].maxzoom];
  for (const id of ['world', 'terrain-dem', 'terrain-color']) assert.deepEqual(zooms(id), [0, 5], id);
  for (const id of ['d_fr', 'd_fr_terrain-dem', 'd_fr_terrain-color']) assert.deepEqual(zooms(id), [6, 11], id);
  assert.equal(style.sources.world.url, `pmtiles://${WORLD_URL}`);
  assert.equal(style.sources.d_fr.url, `pmtiles://${country('fr').url}`);
  assert.equal(style.sources['d_fr_terrain-dem'].url, `pmtiles://${country('fr').terrainUrl}`);
  assert.equal(style.sources['d_fr_terrain-color'].url, `pmtiles://${country('fr').hypsometricUrl}`);
  assert.deepEqual(style.sources['terrain-dem'].tiles, [`${BASE}/dem/terrarium/{z}/{x}/{y}.png?v=0`]);
  assert.equal(style.sources['terrain-dem'].encoding, 'terrarium');
  assert.equal(style.sources['d_fr_terrain-dem'].encoding, 'terrarium');

  assert.deepEqual(ids(style), [
    'background', 'hypsometric-tint', 'hillshade',
    ...cloneIds('w_', OACI_UNDER, OACI_OVER, OACI_LABELS),
    ...cloneIds('d_fr_', COUNTRY_EARTH),
    'd_fr_hypsometric-tint', 'd_fr_hillshade',
    ...cloneIds('d_fr_', OACI_UNDER),
    ...cloneIds('', AGGLO_LAYERS, RAILWAY_LAYERS),
    ...cloneIds('d_fr_', OACI_OVER, OACI_LABELS),
    ...cloneIds('', PEAK_LAYERS),
  ]);

  for (const layer of style.layers) {
    if (layer.id.startsWith('w_')) assert.equal(layer.source, 'world', layer.id);
    if (layer.id.startsWith('d_fr_') && !/_(hypsometric-tint|hillshade)$/.test(layer.id)) assert.equal(layer.source, 'd_fr', layer.id);
  }
  assert.equal(layerOf(style, 'd_fr_earth')['source-layer'], 'earth');
  assert.equal(layerOf(style, 'd_fr_water').minzoom, 6);
  assert.equal(layerOf(style, 'd_fr_place-village-label')['source-layer'], 'places');
  assert.equal(layerOf(style, 'd_fr_place-village-label').minzoom, 9);
  assert.equal(layerOf(style, 'd_fr_hypsometric-tint').source, 'd_fr_terrain-color');
  assert.equal(layerOf(style, 'd_fr_hillshade').source, 'd_fr_terrain-dem');
  for (const id of ['hypsometric-tint', 'hillshade']) {
    assert.equal(layerOf(style, id).minzoom, 0, id);
    assert.equal(layerOf(style, `d_fr_${id}`).minzoom, 6, id);
    assert.equal(layerOf(style, id).maxzoom, undefined, id);
    assert.deepEqual(layerOf(style, `d_fr_${id}`).paint, layerOf(style, id).paint, id);
  }
});

test('les clones du monde gardent leurs zooms, ceux d’un pays commencent au zoom 6', () => {
  for (const details of [[], [country('fr')]]) {
    const style = build({ details });
    for (const def of [...OACI_UNDER, ...OACI_OVER, ...OACI_LABELS]) {
      const world = layerOf(style, `w_${def.id}`);
      assert.equal(world.minzoom, def.minzoom, world.id);
      assert.equal(world.maxzoom, def.maxzoom, world.id);
      if (details.length === 0) continue;
      const local = layerOf(style, `d_fr_${def.id}`);
      assert.equal(local.minzoom, Math.max(def.minzoom ?? 0, 6), local.id);
      assert.equal(local.maxzoom, def.maxzoom, local.id);
    }
    // La mer, la glace et les grandes villes restent visibles à tout zoom par surzoom.
    for (const id of ['w_water', 'w_water-outline', 'w_landcover-ice', 'w_place-city-label']) {
      assert.equal(layerOf(style, id).maxzoom, undefined, id);
    }
  }
});

test('sans pays, le fond mondial termine la liste : ni calque de pays, ni support, ni sommets', () => {
  const style = build({ railways: collection(line({})), peaks: collection() });
  assert.equal(style.layers.filter((layer) => layer.id.startsWith('d_')).length, 0);
  assert.deepEqual(ids(style), ['background', 'hypsometric-tint', 'hillshade', ...cloneIds('w_', OACI_UNDER, OACI_OVER, OACI_LABELS)]);
});

test('un pays sans relief garde son masque de terre mais n’a ni source ni calque de relief', () => {
  for (const missing of ['terrainUrl', 'hypsometricUrl']) {
    const detail = country('fr');
    delete detail[missing];
    const style = build({ details: [detail] });
    assert.ok(ids(style).includes('d_fr_earth'), missing);
    assert.deepEqual(Object.keys(style.sources).filter((id) => id.startsWith('d_fr')), ['d_fr'], missing);
    assert.equal(ids(style).filter((id) => /hypsometric|hillshade/.test(id)).length, 2, missing);
  }
});

test('deux pays : sources de chaque pays groupées, groupes de calques dans l’ordre des pays', () => {
  const style = build({ details: [country('fr'), country('be')] });
  assert.deepEqual(Object.keys(style.sources).slice(5),
    ['d_fr', 'd_fr_terrain-dem', 'd_fr_terrain-color', 'd_be', 'd_be_terrain-dem', 'd_be_terrain-color']);
  const at = (id) => ids(style).indexOf(id);
  // Toutes les terres, puis tous les reliefs, puis tous les dessous, puis le support, puis tous les dessus.
  assert.ok(at('d_be_earth') < at('d_fr_hypsometric-tint'));
  assert.ok(at('d_be_hillshade') < at('d_fr_landcover-wood'));
  assert.ok(at('d_be_aerodrome-area-outline') < at('railway'));
  assert.ok(at('railway-hatch') < at('d_fr_landuse-urban-outline'));
  assert.ok(at('d_fr_waterway-label') < at('d_be_landuse-urban-outline'));
  assert.equal(at('mountain-peak-label'), style.layers.length - 1);
});

test('support dans les tuiles d’un pays : clones sur la source du pays, grandes agglomérations du GeoJSON jusqu’au zoom 6', () => {
  const style = build({ details: [country('fr', { supportLayers: true })] });
  const large = layerOf(style, 'landuse-urban-large');
  assert.equal(large.source, 'oaci-support');
  assert.equal(large.minzoom, 4);
  assert.equal(large.maxzoom, 6);
  assert.equal(AGGLO_LAYERS.find((layer) => layer.id === 'landuse-urban-large').maxzoom, undefined);
  assert.ok(!ids(style).includes('landuse-urban-medium'));
  assert.ok(!ids(style).includes('railway'));

  for (const def of [...AGGLO_LAYERS, ...RAILWAY_LAYERS]) {
    const local = layerOf(style, `d_fr_${def.id}`);
    assert.equal(local.source, 'd_fr', local.id);
    assert.equal(local['source-layer'], SUPPORT_TILE_LAYER, local.id);
    assert.deepEqual(local.filter, def.filter, local.id);
    assert.equal(local.minzoom, Math.max(def.minzoom, 6), local.id);
  }
  assert.equal(layerOf(style, 'd_fr_landuse-urban-medium').minzoom, 8);
  assert.equal(layerOf(style, 'd_fr_railway').minzoom, 6);

  // Les calques de remplissage et de trait du pays au-dessus du zoom 6 tirent tous d'une seule source, à la suite.
  const from = ids(style).indexOf('d_fr_landcover-wood');
  for (const layer of style.layers.slice(from)) {
    if (['fill', 'line'].includes(layer.type) && (layer.maxzoom ?? 24) > 6) assert.equal(layer.source, 'd_fr', layer.id);
  }
});

test('le support passe par le GeoJSON dès qu’un pays ne le porte pas dans ses tuiles', () => {
  const cases = [
    { label: 'un pays sans support', details: [country('fr')] },
    { label: 'support non booléen', details: [{ ...country('fr'), supportLayers: 'true' }] },
    { label: 'deux pays, le second sans support', details: [country('fr', { supportLayers: true }), country('be')] },
  ];
  for (const { label, details } of cases) {
    const style = build({ details });
    for (const def of [...AGGLO_LAYERS, ...RAILWAY_LAYERS]) {
      const plain = layerOf(style, def.id);
      assert.equal(plain.source, 'oaci-support', `${label} : ${def.id}`);
      assert.equal(plain.maxzoom, undefined, `${label} : ${def.id}`);
      assert.equal(plain.paint, def.paint, `${label} : ${def.id} doit être la définition ou sa copie légère`);
    }
    assert.ok(!ids(style).some((id) => /^d_.*_(railway|landuse-urban-(medium|large))/.test(id)), label);
  }
  const both = build({ details: [country('fr', { supportLayers: true }), country('be', { supportLayers: true })] });
  assert.deepEqual(ids(both).filter((id) => /railway$/.test(id)), ['d_fr_railway', 'd_be_railway']);
  assert.equal(ids(both).filter((id) => id === 'landuse-urban-large').length, 1);
  for (const def of PEAK_LAYERS) assert.equal(layerOf(both, def.id).paint, def.paint, def.id);
});

test('données de support : marquées, dans l’ordre moyennes, grandes, voies ferrées, géométrie partagée', () => {
  const medium = collection(polygon({ name: 'Melun' }), polygon({ name: 'Meaux' }));
  const large = collection({ type: 'Feature', geometry: polygon({}).geometry });
  const rail = line({ name: 'LGV' });
  const data = oaciSupportData(medium, large, collection(rail));
  assert.equal(data.type, 'FeatureCollection');
  assert.deepEqual(data.features.map((feature) => [feature.properties._src, feature.properties.name]), [
    ['agglo-moyenne', 'Melun'], ['agglo-moyenne', 'Meaux'], ['agglo-grande', undefined], ['railways', 'LGV'],
  ]);
  assert.equal(data.features[3].geometry, rail.geometry);
  assert.notEqual(data.features[3], rail);
  assert.deepEqual(rail.properties, { name: 'LGV' }, 'les entités reçues ne sont pas marquées');
  assert.deepEqual(data.features[2].properties, { _src: 'agglo-grande' });

  assert.deepEqual(oaciSupportData(undefined, null, collection(rail)).features.map((f) => f.properties._src), ['railways']);
  assert.deepEqual(oaciSupportData().features, []);

  const style = build({ details: [country('fr')], agglomerations: { medium, large }, railways: collection(rail), peaks: null });
  assert.deepEqual(Object.keys(style.sources).filter((id) => /railways|agglo/.test(id)), []);
  const support = style.sources['oaci-support'];
  assert.equal(support.type, 'geojson');
  assert.deepEqual(support.data.features.map((feature) => feature.properties._src),
    ['agglo-moyenne', 'agglo-moyenne', 'agglo-grande', 'railways']);
  assert.equal(support.data.features[3].geometry, rail.geometry);
  assert.deepEqual(style.sources.peaks, { type: 'geojson', data: { type: 'FeatureCollection', features: [] } });
});

test('zoneClone : copies profondes renommées, zoom minimal d’un pays au moins 6', () => {
  const defs = [
    { id: 'sans-zoom', type: 'line', source: 'protomaps', paint: { 'line-dasharray': [1, 2] } },
    { id: 'bas', type: 'fill', source: 'protomaps', minzoom: 3, maxzoom: 10, filter: ['==', ['get', 'kind'], 'a'] },
    { id: 'haut', type: 'symbol', source: 'protomaps', minzoom: 10.5, layout: { 'text-font': ['Noto Sans Regular'] } },
  ];
  const snapshot = structuredClone(defs);
  const shared = (a, b) => typeof a === 'object' && a !== null
    && (a === b || Object.keys(a).some((key) => shared(a[key], b[key])));

  const country = zoneClone(defs, 'd_ch', 'd_ch_', 'country');
  assert.deepEqual(country.map((layer) => [layer.id, layer.source, layer.minzoom, layer.maxzoom]),
    [['d_ch_sans-zoom', 'd_ch', 6, undefined], ['d_ch_bas', 'd_ch', 6, 10], ['d_ch_haut', 'd_ch', 10.5, undefined]]);
  const world = zoneClone(defs, 'world', 'w_', 'world');
  assert.deepEqual(world.map((layer) => [layer.id, layer.source, layer.minzoom, layer.maxzoom]),
    [['w_sans-zoom', 'world', undefined, undefined], ['w_bas', 'world', 3, 10], ['w_haut', 'world', 10.5, undefined]]);

  for (const clones of [country, world]) {
    clones.forEach((clone, index) => assert.ok(!shared(clone, defs[index]), clone.id));
    clones[0].paint['line-dasharray'].push(9);
    clones[1].filter[2] = 'b';
  }
  assert.deepEqual(defs, snapshot);
  // Les tables de l'application sont gelées, mais leurs clones se modifient librement.
  const water = zoneClone(OACI_OVER, 'd_fr', 'd_fr_', 'country').find((layer) => layer.id === 'd_fr_water');
  water.paint['fill-color'] = '#000000';
  assert.notEqual(definition('water').paint['fill-color'], '#000000');
});

// Entités de tuile vectorielle : 1 point, 2 ligne, 3 polygone (multi compris).
const POINT = 1;
const LINE = 2;
const POLYGON = 3;
const FILTER_CASES = [
  { id: 'water', type: POLYGON, properties: { kind: 'lake' }, expected: true, label: 'plan d’eau' },
  { id: 'water', type: POINT, properties: { kind: 'lake' }, expected: false, label: 'point d’étiquette hors remplissage' },
  { id: 'waterway', type: LINE, properties: { kind: 'river' }, expected: true, label: 'rivière' },
  { id: 'waterway', type: POLYGON, properties: { kind: 'river' }, expected: false, label: 'surface de rivière' },
  { id: 'waterway', type: LINE, properties: { kind: 'ditch' }, expected: false, label: 'fossé' },
  { id: 'water-label-lake', type: POINT, properties: { kind: 'water', kind_detail: 'lake' }, expected: true, label: 'lac' },
  { id: 'water-label-lake', type: POINT, properties: { kind: 'water' }, expected: true, label: 'lac sans détail' },
  { id: 'water-label-lake', type: POINT, properties: { kind: 'water', kind_detail: 'river' }, expected: false, label: 'point répété le long d’une rivière' },
  { id: 'water-label-lake', type: POINT, properties: { kind: 'water', kind_detail: 'canal' }, expected: false, label: 'point répété le long d’un canal' },
  { id: 'water-label-sea', type: POINT, properties: { kind: 'bay' }, expected: true, label: 'baie' },
  { id: 'water-label-sea', type: POLYGON, properties: { kind: 'sea' }, expected: false, label: 'surface de mer' },
  { id: 'boundary-country', type: LINE, properties: { kind: 'region', kind_detail: 2 }, expected: true, label: 'niveau 2' },
  { id: 'boundary-country', type: LINE, properties: { kind: 'region', kind_detail: 3 }, expected: false, label: 'niveau 3' },
  { id: 'boundary-country', type: LINE, properties: { kind: 'region' }, expected: false, label: 'niveau absent' },
  { id: 'boundary-country', type: LINE, properties: { kind: 'country', kind_detail: 4 }, expected: true, label: 'genre pays' },
  { id: 'road-primary', type: LINE, properties: { kind: 'highway' }, expected: true, label: 'autoroute' },
  { id: 'road-primary', type: LINE, properties: { kind: 'major_road', kind_detail: 'trunk_link' }, expected: true, label: 'bretelle de voie rapide' },
  { id: 'road-primary', type: LINE, properties: { kind: 'major_road', kind_detail: 'secondary' }, expected: false, label: 'route secondaire' },
  { id: 'road-secondary', type: LINE, properties: { kind: 'major_road', kind_detail: 'tertiary' }, expected: true, label: 'route tertiaire' },
  { id: 'place-village', type: POINT, properties: { kind: 'locality' }, expected: true, label: 'rang absent = 0' },
  { id: 'place-village', type: POINT, properties: { kind: 'locality', population_rank: 6 }, expected: true, label: 'rang 6' },
  { id: 'place-village', type: POINT, properties: { kind: 'locality', population_rank: 7 }, expected: false, label: 'rang 7' },
  { id: 'place-town', type: POINT, properties: { kind: 'locality', population_rank: 7 }, expected: true, label: 'rang 7' },
  { id: 'place-town', type: POINT, properties: { kind: 'locality', population_rank: 10 }, expected: true, label: 'rang 10' },
  { id: 'place-town', type: POINT, properties: { kind: 'locality', population_rank: 11 }, expected: false, label: 'rang 11' },
  { id: 'place-city', type: POINT, properties: { kind: 'locality', population_rank: 11 }, expected: true, label: 'rang 11' },
  { id: 'place-city', type: POINT, properties: { kind: 'locality' }, expected: false, label: 'rang absent' },
  { id: 'place-city-label', type: POINT, properties: { kind: 'region', population_rank: 15 }, expected: false, label: 'région' },
  { id: 'aerodrome-runway', type: LINE, properties: { kind: 'aeroway', kind_detail: 'runway' }, expected: true, label: 'piste' },
  { id: 'landuse-urban-medium', type: POLYGON, properties: { _src: 'agglo-moyenne' }, expected: true, label: 'agglomération moyenne' },
  { id: 'landuse-urban-medium', type: POLYGON, properties: { _src: 'agglo-grande' }, expected: false, label: 'grande agglomération' },
  { id: 'railway-hatch', type: LINE, properties: { _src: 'railways' }, expected: true, label: 'voie ferrée' },
];

test('les filtres, évalués par le moteur sur des entités de tuile', () => {
  for (const { id, type, properties, expected, label } of FILTER_CASES) {
    const filter = featureFilter(definition(id).filter, id);
    assert.equal(filter.filter({ zoom: 10 }, { type, properties }), expected, `${id} : ${label}`);
  }
  // Les filtres de la vue météo reprennent ceux de la carte.
  const weather = buildWeatherStyle({ worldUrl: WORLD_URL, glyphsUrl: GLYPHS_URL });
  assert.deepEqual(weather.layers.find((layer) => layer.id === 'weather-country-boundaries').filter, definition('boundary-country').filter);
});

test('un multipolygone d’une vraie tuile passe le filtre « Polygon » des terres et de l’eau', () => {
  const land = {
    type: 'Feature', properties: { kind: 'earth' },
    geometry: { type: 'MultiPolygon', coordinates: [
      [[[1, 47], [2, 47], [2, 48], [1, 48], [1, 47]]],
      [[[3, 47], [4, 47], [4, 48], [3, 48], [3, 47]]],
    ] },
  };
  const cut = geoJSONToTile(collection(land), 0, 0, 0, { extent: 4096, buffer: 64 });
  const bytes = fromGeojsonVt({ earth: cut }, { version: 2, extent: 4096 });
  const feature = new VectorTile(new PbfReader(Buffer.from(bytes))).layers.earth.feature(0);
  assert.equal(feature.type, POLYGON);
  assert.equal(feature.loadGeometry().length, 2);
  for (const id of ['earth', 'water']) {
    assert.equal(featureFilter(definition(id).filter, id).filter({ zoom: 8 }, feature), true, id);
  }
});

test('étiquette des sommets : nom français, sinon le nom, et l’altitude sur une seconde ligne', () => {
  const spec = latest.layout_symbol['text-field'];
  const parsed = expression.createPropertyExpression(definition('mountain-peak-label').layout['text-field'], 'essai', spec);
  assert.equal(parsed.result, 'success', JSON.stringify(parsed.value));
  const cases = [
    { properties: { name: 'Mont Blanc', 'name:fr': 'Mont-Blanc', elevation: 4808 }, expected: 'Mont-Blanc\n4808 m' },
    { properties: { name: 'Monte Rosa', elevation: 4634 }, expected: 'Monte Rosa\n4634 m' },
    { properties: { name: 'Puy de Dôme' }, expected: 'Puy de Dôme' },
  ];
  for (const { properties, expected } of cases) {
    assert.equal(String(parsed.value.evaluate({ zoom: 10 }, { type: POINT, properties })), expected);
  }
});

test('fond météo : le seul fond mondial et quatre calques, sans relief', () => {
  const style = buildWeatherStyle({ worldUrl: WORLD_URL, glyphsUrl: GLYPHS_URL });
  assert.deepEqual(Object.keys(style.sources), ['world']);
  assert.deepEqual(style.sources.world, {
    type: 'vector', url: `pmtiles://${WORLD_URL}`, minzoom: 0, maxzoom: 5, attribution: '© OpenStreetMap · Protomaps',
  });
  assert.deepEqual(ids(style), ['weather-background', 'weather-land', 'weather-coastline', 'weather-country-boundaries']);
  assert.deepEqual(style.layers.slice(1).map((layer) => layer['source-layer']), ['earth', 'earth', 'boundaries']);
});
