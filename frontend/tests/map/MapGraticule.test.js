import { afterEach, beforeEach, test } from 'node:test';
import assert from 'node:assert/strict';

import { latLngBounds } from '../../src/js/map/geometry.js';
import { GRATICULE_ID, graticuleData, graticuleGrid, graticuleStep, updateGraticule } from '../../src/js/map/MapGraticule.js';
import { state } from '../../src/js/state.js';
import { fakeEngine, mapViewDouble } from '../support/fakeMaplibre.js';

beforeEach(() => {
  state.mapSource = 'aip';
});
afterEach(() => {
  state.mapSource = null;
});

test('pas du quadrillage selon le zoom', () => {
  const cases = [[13, 1 / 6], [10, 1 / 6], [9.99, 0.5], [8, 0.5], [7.9, 1], [2.5, 1]];
  for (const [zoom, step] of cases) assert.equal(graticuleStep(zoom), step, `zoom ${zoom}`);
});

test('grille calée sur le pas, lignes de bord à bord comprises', () => {
  const grid = graticuleGrid(latLngBounds([43.12, 5.05], [43.9, 5.95]), 9);
  assert.equal(grid.key, '0.5|43|44|5|6');
  const lines = graticuleData(grid).features.map((feature) => feature.geometry.coordinates);
  assert.deepEqual(lines, [
    [[5, 43], [6, 43]], [[5, 43.5], [6, 43.5]], [[5, 44], [6, 44]],
    [[5, 43], [5, 44]], [[5.5, 43], [5.5, 44]], [[6, 43], [6, 44]],
  ]);
});

test('au pas de 1/6°, la dernière ligne n’est pas perdue par les arrondis', () => {
  // De 5° à 6° par additions successives de 1/6, la somme dépasse 6 et perd le méridien 6°.
  const grid = graticuleGrid(latLngBounds([43.05, 5.05], [43.95, 5.95]), 11);
  assert.equal(grid.key, `${1 / 6}|43|44|5|6`);
  const meridians = graticuleData(grid).features
    .map((feature) => feature.geometry.coordinates)
    .filter(([from, to]) => from[0] === to[0]);
  assert.equal(meridians.length, 7);
  assert.ok(Math.abs(meridians.at(-1)[0][0] - 6) < 1e-9);
});

test('posé sous les diagrammes d’aérodrome, republié seulement quand la maille change', () => {
  const renderer = fakeEngine({
    style: { layers: [{ id: 'ventrel-background' }, { id: 'vac-area-fill' }, { id: 'route-line' }] },
    loadsStyles: false,
  });
  const view = mapViewDouble({ renderer, zoom: 9, bounds: latLngBounds([43.12, 5.05], [43.9, 5.95]) });

  updateGraticule(view);
  assert.deepEqual(renderer.layerIds(), ['ventrel-background', GRATICULE_ID, 'vac-area-fill', 'route-line']);
  assert.deepEqual(renderer.getLayer(GRATICULE_ID).paint, { 'line-color': '#5577aa', 'line-width': 0.4, 'line-opacity': 0.45 });

  view.bounds = latLngBounds([43.2, 5.1], [43.8, 5.9]);
  updateGraticule(view);
  assert.deepEqual(renderer.dataUpdates, []);

  view.bounds = latLngBounds([43.6, 5.1], [44.3, 5.9]);
  updateGraticule(view);
  assert.deepEqual(renderer.dataUpdates, [GRATICULE_ID]);

  // Un nouveau style emporte la source : rien tant qu'il charge, puis elle revient, même pour la
  // maille déjà publiée.
  renderer.setStyle({ layers: [{ id: 'ventrel-background' }] });
  updateGraticule(view);
  assert.deepEqual(renderer.layerIds(), []);
  renderer.loadStyle();
  updateGraticule(view);
  assert.deepEqual(renderer.layerIds(), ['ventrel-background', GRATICULE_ID]);
});

test('dessiné dès le chargement du style, tuiles encore en route ; rien hors du fond OPEN TOPO ni avant le style', () => {
  const cases = [
    { label: 'tuiles en chargement', source: 'aip', styleReady: true, drawn: true },
    { label: 'fond satellite', source: 'sat', styleReady: true, drawn: false },
    { label: 'style en chargement', source: 'aip', styleReady: false, drawn: false },
  ];
  for (const { label, source, styleReady, drawn } of cases) {
    state.mapSource = source;
    const renderer = fakeEngine({ styleReady, tilesLoaded: false });
    assert.equal(renderer.isStyleLoaded(), false, label);
    updateGraticule(mapViewDouble({ renderer }));
    assert.equal(Boolean(renderer.getSource(GRATICULE_ID)), drawn, label);
    assert.equal(Boolean(renderer.getLayer(GRATICULE_ID)), drawn, label);
  }
  updateGraticule(null);
});
