import { test } from 'node:test';
import assert from 'node:assert/strict';

import { bboxOverlaps, filterByBounds, getFeatureBbox, precomputeBboxes } from '../../src/js/utils/bboxFilter.js';

const feature = (geometry, name) => ({ type: 'Feature', geometry, properties: { name } });
const box = (minLng, maxLng, minLat, maxLat) => ({ minLng, maxLng, minLat, maxLat });

test('boîte englobante de chaque type de géométrie', () => {
  const cases = [
    ['point', { type: 'Point', coordinates: [2.5, 48.1] }, box(2.5, 2.5, 48.1, 48.1)],
    ['ligne', { type: 'LineString', coordinates: [[1, 45], [3, 44], [2, 46]] }, box(1, 3, 44, 46)],
    ['polygone à trou', { type: 'Polygon', coordinates: [
      [[0, 0], [4, 0], [4, 3], [0, 0]], [[1, 1], [2, 1], [1, 2], [1, 1]]] }, box(0, 4, 0, 3)],
    ['multipolygone', { type: 'MultiPolygon', coordinates: [
      [[[0, 0], [1, 0], [0, 1], [0, 0]]], [[[-5, 7], [-4, 7], [-5, 8], [-5, 7]]]] }, box(-5, 1, 0, 8)],
    ['positions avec altitude', { type: 'LineString', coordinates: [[1, 2, 300], [3, 4, 900]] }, box(1, 3, 2, 4)],
    ['collection de géométries', { type: 'GeometryCollection', geometries: [
      { type: 'Point', coordinates: [10, 20] }, { type: 'LineString', coordinates: [[-1, -2], [0, 0]] }] },
    box(-1, 10, -2, 20)],
    ['géométrie vide', { type: 'Polygon', coordinates: [] }, null],
    ['sans géométrie', null, null],
  ];
  for (const [label, geometry, expected] of cases) assert.deepEqual(getFeatureBbox(feature(geometry)), expected, label);
});

test('un très grand anneau ne déborde pas la pile des appels', () => {
  const ring = Array.from({ length: 200000 }, (_, i) => [i / 1e5, 0 - i / 1e5]);
  assert.deepEqual(getFeatureBbox(feature({ type: 'Polygon', coordinates: [ring] })), box(0, 1.99999, -1.99999, 0));
});

test('chevauchement : les bords qui se touchent comptent', () => {
  const bounds = { south: 47, north: 49, west: 1, east: 4 };
  const cases = [
    ['intérieure', box(2, 3, 47.5, 48), true],
    ['touche l’est', box(4, 5, 47.5, 48), true],
    ['touche le sud', box(2, 3, 46, 47), true],
    ['à l’ouest', box(-1, 0.99, 47.5, 48), false],
    ['au nord', box(2, 3, 49.01, 50), false],
    ['englobe la vue', box(-10, 10, 40, 60), true],
    ['sans boîte', null, false],
  ];
  for (const [label, candidate, expected] of cases) assert.equal(bboxOverlaps(candidate, bounds), expected, label);
});

test('filtrage par emprise : objets partagés, boîtes précalculées, objets sans géométrie écartés', () => {
  const inside = feature({ type: 'Point', coordinates: [2, 48] }, 'dedans');
  const outside = feature({ type: 'Point', coordinates: [8, 48] }, 'dehors');
  const bare = { type: 'Feature', geometry: null, properties: { name: 'nu' } };
  const collection = { type: 'FeatureCollection', ventrel: { layer: 'apt' }, features: [inside, outside, bare] };
  precomputeBboxes(collection);
  assert.deepEqual(inside._bbox, box(2, 2, 48, 48));
  assert.equal('_bbox' in bare, false);

  const bounds = { south: 47, north: 49, west: 1, east: 4 };
  const filtered = filterByBounds(collection, bounds);
  assert.notEqual(filtered, collection);
  assert.equal(filtered.type, 'FeatureCollection');
  assert.equal(filtered.features.length, 1);
  assert.equal(filtered.features[0], inside, 'même objet, pas une copie');
  assert.equal(collection.features.length, 3, 'la collection source est intacte');

  // La boîte précalculée fait foi : l'objet n'est pas reparcouru.
  outside._bbox = box(1.5, 2.5, 47.5, 48.5);
  assert.deepEqual(filterByBounds(collection, bounds).features.map((f) => f.properties.name), ['dedans', 'dehors']);
  // Sans boîte précalculée, elle est calculée.
  const fresh = {
    type: 'FeatureCollection', features: [feature({ type: 'Point', coordinates: [3, 48] }, 'neuf'), bare],
  };
  assert.deepEqual(filterByBounds(fresh, bounds).features.map((f) => f.properties.name), ['neuf']);
  assert.deepEqual(filterByBounds(null, bounds).features, []);
});
