import { test } from 'node:test';
import assert from 'node:assert/strict';

import { boundsContain, labelCoverageIsValid, ZOOM_EPSILON } from '../../src/js/map/LabelCoverage.js';

const MEMO_BOUNDS = { south: 47, north: 49, west: 1, east: 4 };
const view = (zoom, south, north, west, east) => ({ zoom, bounds: { south, north, west, east } });

test('couverture des étiquettes : même zoom et vue dans l’emprise élargie', () => {
  const memo = { zoom: 9, bounds: MEMO_BOUNDS };
  const cases = [
    ['vue intérieure', memo, view(9, 47.5, 48.5, 1.5, 3.5), true],
    ['autre zoom', memo, view(9.25, 47.5, 48.5, 1.5, 3.5), false],
    ['zoom à moins d’epsilon', memo, view(9 + ZOOM_EPSILON / 2, 47.5, 48.5, 1.5, 3.5), true],
    ['dépasse à l’est', memo, view(9, 47.5, 48.5, 3.0, 5.0), false],
    ['dépasse au nord seulement', memo, view(9, 47.5, 49.5, 1.5, 3.5), false],
    ['dépasse à l’ouest seulement', memo, view(9, 47.5, 48.5, 0.5, 3.5), false],
    ['emprise même du mémo (bords compris)', memo, view(9, 47, 49, 1, 4), true],
    ['mémo effacé, même zoom', { zoom: 9, cleared: true }, view(9, -80, 80, -170, 170), true],
    ['mémo effacé, autre zoom', { zoom: 9, cleared: true }, view(8, 47.5, 48.5, 1.5, 3.5), false],
    ['mémo sans zoom', { bounds: MEMO_BOUNDS }, view(9, 47.5, 48.5, 1.5, 3.5), false],
    ['sans mémo', null, view(9, 47.5, 48.5, 1.5, 3.5), false],
    ['vue sans zoom', memo, { bounds: { south: 47.5, north: 48.5, west: 1.5, east: 3.5 } }, false],
    ['sans vue', memo, undefined, false],
    ['valeur NaN', memo, view(9, Number.NaN, 48.5, 1.5, 3.5), false],
    ['zoom NaN des deux côtés', { zoom: Number.NaN, cleared: true }, view(Number.NaN, 47.5, 48.5, 1.5, 3.5), false],
    ['vue sur l’antiméridien', { zoom: 9, bounds: { south: -10, north: 10, west: -180, east: 180 } },
      view(9, -5, 5, 179, -179), false],
    ['mémo sur l’antiméridien', { zoom: 9, bounds: { south: -10, north: 10, west: 179, east: -179 } },
      view(9, -5, 5, 179.5, 179.8), false],
    ['mémo sans emprise', { zoom: 9 }, view(9, 47.5, 48.5, 1.5, 3.5), false],
  ];
  for (const [label, memoCase, viewCase, expected] of cases) {
    assert.equal(labelCoverageIsValid(memoCase, viewCase), expected, label);
  }
});

test('contenance : arguments manquants ou non finis refusés', () => {
  assert.equal(boundsContain(MEMO_BOUNDS, { ...MEMO_BOUNDS }), true);
  assert.equal(boundsContain(null, MEMO_BOUNDS), false);
  assert.equal(boundsContain(MEMO_BOUNDS, undefined), false);
  assert.equal(boundsContain(MEMO_BOUNDS, { ...MEMO_BOUNDS, north: Infinity }), false);
  assert.equal(boundsContain({ ...MEMO_BOUNDS, east: '4' }, MEMO_BOUNDS), false);
});
