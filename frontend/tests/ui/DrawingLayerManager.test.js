import { afterEach, beforeEach, test } from 'node:test';
import assert from 'node:assert/strict';

import { installDom } from '../support/dom.js';
import { mapViewDouble } from '../support/fakeMaplibre.js';
import { deferred, settle } from '../support/fakeBridge.js';
import { state } from '../../src/js/state.js';
import { PREFS_STORAGE_KEY } from '../../src/js/storage/PrefsManager.js';
import {
  connectDrawingLayerServices,
  initDrawingLayerToggle,
  setDrawingsVisible,
  setRouteVisible,
} from '../../src/js/ui/DrawingLayerManager.js';

const BOXES = `<div id="overlayPanel" class="panel">
  <label><input id="drawingsBox" type="checkbox" data-drawings-layer> Afficher les dessins</label>
  <label><input id="routeBox" type="checkbox" data-route-layer> Afficher les routes</label>
</div>`;

const SAVED = ['map', 'drawingsLayer', 'routeContainerLayer', 'drawingsVisible', 'routeVisible'];
let saved;
let dom;
let calls;
let ready;

function useMap() {
  state.drawingsLayer = { name: 'dessins' };
  state.routeContainerLayer = { name: 'route' };
  state.map = mapViewDouble({ layers: [state.drawingsLayer, state.routeContainerLayer] });
  return state.map.layers;
}

function connectFakes() {
  calls = { annotations: [], routeGl: [] };
  ready = deferred();
  connectDrawingLayerServices({
    setAnnotationsVisible: (visible) => calls.annotations.push(visible),
    setRouteVisibility: (visible) => calls.routeGl.push(visible),
    whenReady: () => ready.promise,
  });
}

const storedPrefs = () => JSON.parse(localStorage.getItem(PREFS_STORAGE_KEY) ?? '{}');
const box = (id) => document.getElementById(id);
const untick = (id) => {
  box(id).checked = false;
  box(id).dispatchEvent(new window.Event('change', { bubbles: true }));
};

beforeEach(() => {
  saved = Object.fromEntries(SAVED.map((key) => [key, state[key]]));
  dom = installDom({ html: BOXES });
});
afterEach(() => {
  Object.assign(state, saved);
  connectDrawingLayerServices();
  dom.remove();
});

test('au démarrage (dessins cachés, route visible) : rien n’est enregistré', async () => {
  const layers = useMap();
  connectFakes();
  initDrawingLayerToggle(false, true);
  assert.equal(state.drawingsVisible, false);
  assert.equal(box('drawingsBox').checked, false);
  assert.equal(layers.has(state.drawingsLayer), false);
  assert.deepEqual(calls.annotations, [false]);
  assert.equal(state.routeVisible, true);
  assert.equal(box('routeBox').checked, true);
  assert.ok(layers.has(state.routeContainerLayer));
  await settle();
  assert.deepEqual(storedPrefs(), {});

  untick('routeBox');
  await settle();
  assert.equal(state.routeVisible, false);
  assert.equal(layers.has(state.routeContainerLayer), false);
  assert.equal(state.drawingsVisible, false);
  assert.deepEqual(calls.annotations, [false]);
  assert.deepEqual(storedPrefs(), { routeVisible: false });
});

test('la case des dessins les cache, les remontre et enregistre seulement sa clé', async () => {
  const layers = useMap();
  connectFakes();
  initDrawingLayerToggle();
  untick('drawingsBox');
  await settle();
  assert.equal(layers.has(state.drawingsLayer), false);
  assert.deepEqual(storedPrefs(), { drawingsVisible: false });
  box('drawingsBox').checked = true;
  box('drawingsBox').dispatchEvent(new window.Event('change', { bubbles: true }));
  await settle();
  assert.ok(layers.has(state.drawingsLayer));
  assert.equal(layers.size, 2, 'le groupe n’est pas posé deux fois');
  assert.deepEqual(calls.annotations, [true, false, true]);
  assert.deepEqual(storedPrefs(), { drawingsVisible: true });
});

test('seule la valeur false cache ; les cases suivent l’état', async () => {
  useMap();
  const cases = [[false, false], [true, true], [undefined, true], [null, true], [0, true]];
  for (const [value, expected] of cases) {
    setDrawingsVisible(value, { persist: false });
    setRouteVisible(value, { persist: false });
    assert.deepEqual([state.drawingsVisible, state.routeVisible], [expected, expected], String(value));
    assert.deepEqual([box('drawingsBox').checked, box('routeBox').checked], [expected, expected], String(value));
  }
  await settle();
  assert.deepEqual(storedPrefs(), {});
});

test('les couches GL de la route suivent tout de suite, puis l’état courant une fois prêtes', async () => {
  useMap();
  connectFakes();
  setRouteVisible(false, { persist: false });
  setRouteVisible(true, { persist: false });
  assert.deepEqual(calls.routeGl, [false, true]);
  ready.resolve();
  await settle();
  assert.deepEqual(calls.routeGl, [false, true, true, true]);
});

test('une installation GL en échec n’empêche rien et ne laisse pas de rejet', async () => {
  useMap();
  connectFakes();
  setRouteVisible(false);
  ready.reject(new Error('style remplacé'));
  await settle();
  assert.deepEqual(calls.routeGl, [false]);
  assert.deepEqual(storedPrefs(), { routeVisible: false });
});

test('sans carte, sans groupes, sans services ni cases : rien ne casse et l’état est tenu', async () => {
  dom.remove();
  dom = installDom();
  state.map = null;
  state.drawingsLayer = null;
  state.routeContainerLayer = null;
  initDrawingLayerToggle(false, false);
  assert.deepEqual([state.drawingsVisible, state.routeVisible], [false, false]);
  state.map = mapViewDouble();
  setRouteVisible(true);
  setDrawingsVisible(true);
  await settle();
  assert.equal(state.map.layers.size, 0);
  assert.deepEqual(storedPrefs(), { routeVisible: true, drawingsVisible: true });
});

test('une case seule (celle de la route) suffit', () => {
  dom.remove();
  dom = installDom({ html: '<input id="routeBox" type="checkbox" data-route-layer>' });
  useMap();
  initDrawingLayerToggle(true, false);
  assert.equal(box('routeBox').checked, false);
  assert.equal(state.map.layers.has(state.routeContainerLayer), false);
  assert.ok(state.map.layers.has(state.drawingsLayer));
});
