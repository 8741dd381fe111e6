import assert from 'node:assert/strict';
import { afterEach, beforeEach, test } from 'node:test';

import { state } from '../../src/js/state.js';
import { createWeatherViewManager } from '../../src/js/weather/WeatherViewManager.js';
import { installDom } from '../support/dom.js';

let dom;
let world;
let view;

beforeEach(() => {
  dom = installDom({ html: '<button id="weatherViewBtn"></button>' });
  Object.assign(state.weather, { viewActive: false, viewSwitching: false, viewSnapshot: null });
  state.mapSource = 'oaci';
  world = { overlays: ['asp', 'apt'], layers: ['temperature'], refused: new Set(), saves: [] };
  view = createWeatherViewManager({
    setMapSource: async (source, options = {}) => {
      if (world.refused.has(source)) return false;
      state.mapSource = source;
      world.saves.push(['source', source, options.persist !== false]);
      return true;
    },
    getEnabledOverlayKeys: () => [...world.overlays],
    setEnabledOverlayKeys: async (keys, { persist }) => { world.overlays = [...keys]; world.saves.push(['overlays', persist]); },
    getDisplayedWeatherLayers: () => [...world.layers],
    setDisplayedWeatherLayers: async (layers, { persist }) => { world.layers = [...layers]; world.saves.push(['layers', persist]); return layers; },
  });
  view.initWeatherView();
});
afterEach(() => dom.remove());

test('entrée : instantané, surcouches coupées et couches de la vue, rien d’enregistré ; second appui sans effet', async () => {
  assert.equal(await view.activateWeatherView(), true);
  assert.deepEqual(state.weather.viewSnapshot, { mapSource: 'oaci', overlayKeys: ['asp', 'apt'], weatherLayers: ['temperature'] });
  assert.deepEqual([state.mapSource, world.overlays, world.layers], ['weather', [], ['cloud', 'isobars', 'wind']]);
  assert.deepEqual(world.saves, [['source', 'weather', false], ['overlays', false], ['layers', false]]);
  const button = document.getElementById('weatherViewBtn');
  assert.ok(button.classList.contains('active'));
  assert.equal(button.textContent, 'VUE MÉTÉO');
  const saves = world.saves.length;
  await view.activateWeatherView();
  assert.equal(world.saves.length, saves);
  assert.equal(state.weather.viewActive, true);
});

test('une autre carte restaure surcouches et couches ; une carte refusée garde la vue', async () => {
  await view.setWeatherViewActive(true);
  world.refused.add('sat');
  assert.equal(await view.selectMapSource('sat'), false);
  assert.equal(state.weather.viewActive, true);
  assert.deepEqual(world.layers, ['cloud', 'isobars', 'wind']);
  assert.equal(await view.selectMapSource('aip'), true);
  assert.deepEqual([state.mapSource, world.overlays, world.layers, state.weather.viewActive], ['aip', ['asp', 'apt'], ['temperature'], false]);
});

test('fond météo impossible : rien ne change ; sortie par le menu : fond d’avant', async () => {
  world.refused.add('weather');
  assert.equal(await view.toggleWeatherView(), false);
  assert.deepEqual([state.weather.viewActive, world.overlays, state.mapSource], [false, ['asp', 'apt'], 'oaci']);
  world.refused.clear();
  await view.toggleWeatherView();
  await view.toggleWeatherView();
  assert.deepEqual([state.mapSource, world.overlays, world.layers, state.weather.viewSnapshot], ['oaci', ['asp', 'apt'], ['temperature'], null]);
});
