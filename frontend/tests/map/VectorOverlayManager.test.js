import { afterEach, beforeEach, test } from 'node:test';
import assert from 'node:assert/strict';

import { installDom, pageMarkup } from '../support/dom.js';

const dom = installDom();
const { state } = await import('../../src/js/state.js');
const {
  AERONAUTICAL_OVERLAY_KEYS, DEBOUNCE_MAX_MS, createOverlayManager,
} = await import('../../src/js/map/VectorOverlayManager.js');

const DEFAULT_ASP_FILTERS = { ...state.aspFilters };
const DEFAULT_APT_FILTERS = { ...state.aptFilters };

// Espaces au format openAIP : une CTR (type 4), une FIR (type 10, cachée par défaut).
function aspCollection() {
  const square = (lng, lat) => ({
    type: 'Polygon', coordinates: [[[lng, lat], [lng + 0.2, lat], [lng + 0.2, lat + 0.2], [lng, lat + 0.2], [lng, lat]]],
  });
  return {
    type: 'FeatureCollection',
    features: [
      { type: 'Feature', geometry: square(2, 48), properties: { name: 'CTR ESSAI', type: 4, icaoClass: 3 } },
      { type: 'Feature', geometry: square(2.5, 48.5), properties: { name: 'FIR ESSAI', type: 10, icaoClass: 6 } },
    ],
  };
}

function pointCollection(name) {
  return {
    type: 'FeatureCollection',
    features: [{ type: 'Feature', geometry: { type: 'Point', coordinates: [2.3, 48.3] }, properties: { name, type: 2 } }],
  };
}

const SHIPPED = { asp: aspCollection, apt: () => pointCollection('LFPO'), nav: () => pointCollection('PGS') };

// Moteur de substitution : garde la dernière collection de chaque source et chaque visibilité.
function rendererDouble() {
  const sources = new Map();
  const visibility = new Map();
  const labelImages = [];
  return {
    sources,
    visibility,
    labelImages,
    initGL: () => Promise.resolve(),
    whenReady: () => Promise.resolve(),
    setSourceData: (key, data) => sources.set(key, data),
    setOverlayVisibility: (key, visible) => visibility.set(key, visible),
    updateLabelImages: (ns, entries) => labelImages.push([ns, entries]),
    enrichAspStyles: (features, category) => {
      for (const feature of features) feature.properties._fcat = category(feature);
    },
    enrichAptStyles: (features) => {
      for (const feature of features) feature.properties._apt_icon = 'icone';
    },
    computeCrowns: async () => ({ type: 'FeatureCollection', features: [] }),
  };
}

// Carte de substitution : vue 48–49 N / 2–3 E, zoom réglable, écoutes par type.
function mapDouble() {
  const handlers = new Map();
  const view = { zoom: 10, south: 48, north: 49, west: 2, east: 3 };
  return {
    view,
    on: (type, handler) => handlers.set(type, [...(handlers.get(type) ?? []), handler]),
    fire: (type) => (handlers.get(type) ?? []).forEach((handler) => handler()),
    getZoom: () => view.zoom,
    getBounds: () => ({
      getSouth: () => view.south, getNorth: () => view.north, getWest: () => view.west, getEast: () => view.east,
    }),
  };
}

// Horloge et minuteries à la main : `advance` fait partir les minuteries échues dans l'ordre.
function fakeClock() {
  let current = 0;
  let nextId = 1;
  const pending = new Map();
  return {
    now: () => current,
    timers: {
      setTimeout: (run, delay) => {
        const id = nextId++;
        pending.set(id, { run, at: current + delay });
        return id;
      },
      clearTimeout: (id) => pending.delete(id),
    },
    advance(ms) {
      const end = current + ms;
      for (;;) {
        const due = [...pending].filter(([, timer]) => timer.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
        if (!due) break;
        pending.delete(due[0]);
        current = due[1].at;
        due[1].run();
      }
      current = end;
    },
  };
}

let renderer;
let map;
let saved;
let loads;
let failing;

function makeManager(extra = {}) {
  return createOverlayManager({
    renderer,
    pageState: state,
    persist: async (patch) => {
      saved.push(patch);
    },
    loadGeojson: async (key) => {
      loads.push(key);
      await Promise.resolve();
      if (failing.has(key)) throw new Error(`lecture impossible : ${key}`);
      return (SHIPPED[key] ?? (() => pointCollection(key)))();
    },
    ...extra,
  });
}

beforeEach(() => {
  document.body.innerHTML = pageMarkup('overlayPanel');
  renderer = rendererDouble();
  map = mapDouble();
  state.map = map;
  state.aspFilters = { ...DEFAULT_ASP_FILTERS };
  state.aptFilters = { ...DEFAULT_APT_FILTERS };
  state.overlayZoomTuning = {};
  saved = [];
  loads = [];
  failing = new Set();
});

afterEach(() => {
  state.map = null;
});

const box = (selector) => document.querySelector(`#overlayPanel ${selector}`);
const names = (collection) => collection.features.map((feature) => feature.properties.name);

test('le panneau liste les huit calques dans l’ordre, et les filtres par défaut', () => {
  const keys = [...document.querySelectorAll('#overlayPanel input[data-overlay]')].map((input) => input.dataset.overlay);
  assert.deepEqual(keys, ['asp', 'apt', 'nav', 'rpp', 'itv', 'obs', 'act', 'hot']);
  assert.deepEqual([...keys].sort(), [...AERONAUTICAL_OVERLAY_KEYS].sort());
  const ticked = [...document.querySelectorAll('#overlayPanel input[data-asp-filter]')]
    .filter((input) => input.checked).map((input) => input.dataset.aspFilter);
  assert.deepEqual(ticked, ['CTR', 'ATZ', 'TMA', 'CTA', 'PROHIBITED', 'RESTRICTED', 'DANGER', 'TRA', 'WARNING', 'TMZ', 'RMZ']);
  assert.equal(document.querySelectorAll('#overlayPanel input[data-apt-filter]:checked').length, 9);
});

test('des demandes simultanées d’un calque partagent une lecture ; un échec est retenté', async () => {
  const manager = makeManager();
  const [first, second] = await Promise.all([manager.getDataset('asp'), manager.getDataset('asp')]);
  assert.deepEqual(loads, ['asp']);
  assert.equal(first, second);
  assert.equal(first.features[0].properties.type, 'CTR');
  assert.equal(first.features[0].properties._fcat, 'CTR');
  assert.deepEqual(first.features[0]._bbox, { minLng: 2, maxLng: 2.2, minLat: 48, maxLat: 48.2 });
  assert.equal(await manager.getDataset('xyz'), null);

  failing.add('nav');
  await assert.rejects(manager.getDataset('nav'), /lecture impossible/);
  failing.clear();
  assert.equal((await manager.getDataset('nav')).features.length, 1);
  assert.deepEqual(loads, ['asp', 'nav', 'nav']);
});

test('les propriétés lues d’un aérodrome restent sur l’objet normalisé, hors énumération', async () => {
  const apt = await makeManager().getDataset('apt');
  const [feature] = apt.features;
  assert.equal(feature._sourceProperties.name, 'LFPO');
  assert.ok(!Object.keys(feature).includes('_sourceProperties'));
  assert.equal(feature.properties._apt_icon, 'icone');
});

test('allumer les espaces publie les catégories cochées, enregistre le choix ; éteindre vide les sources', async () => {
  const manager = makeManager();
  assert.equal(await manager.toggleOverlayLayer('asp', true), true);
  assert.deepEqual(names(renderer.sources.get('asp')), ['CTR ESSAI']);
  assert.equal(renderer.visibility.get('asp'), true);
  assert.equal(box('input[data-overlay="asp"]').checked, true);
  assert.deepEqual(saved.at(-1), { overlays: ['asp'] });
  assert.deepEqual(manager.getEnabledOverlayKeys(), ['asp']);

  assert.equal(await manager.toggleOverlayLayer('asp', false), true);
  for (const source of ['asp', 'asp-crown', 'asp-rz', 'asp-pz', 'asp-labels']) {
    assert.deepEqual(renderer.sources.get(source).features, [], source);
  }
  for (const group of ['asp', 'asp_rz', 'asp_pz']) assert.equal(renderer.visibility.get(group), false, group);
  assert.equal(box('input[data-overlay="asp"]').checked, false);
  assert.deepEqual(saved.at(-1), { overlays: [] });
  // Le jeu reste en mémoire pour la recherche et l'impression.
  await manager.getDataset('asp');
  assert.deepEqual(loads, ['asp']);
});

test('clé inconnue, lecture en échec, obstacles : ce que rend et publie l’allumage', async () => {
  const manager = makeManager();
  assert.equal(await manager.toggleOverlayLayer('zzz', true), false);
  assert.deepEqual(saved, []);

  failing.add('nav');
  assert.equal(await manager.toggleOverlayLayer('nav', true), false);
  assert.equal(box('input[data-overlay="nav"]').checked, false);
  assert.deepEqual(manager.getEnabledOverlayKeys(), []);
  assert.deepEqual(saved.at(-1), { overlays: [] });

  assert.equal(await manager.toggleOverlayLayer('obs', true), true);
  assert.equal(renderer.sources.has('obs'), false);
  assert.equal(renderer.visibility.get('obs'), true);
});

test('obstacles allumés : copies à plat au chargement, groupes publiés par la reconstruction', async () => {
  const point = (lng, lat, properties) => ({
    type: 'Feature', geometry: { type: 'Point', coordinates: [lng, lat] }, properties,
  });
  const obstacles = {
    type: 'FeatureCollection',
    features: [
      point(2.5, 48.5, { name: 'Eolienne', elevation: { value: 640, unit: 1 }, height: { value: 120, unit: 1 } }),
      point(2.6, 48.6, { name: 'Pylône', elevation: { value: 300, unit: 0 }, height: { value: 160, unit: 0 } }),
      point(2.7, 48.7, { name: 'Antenne', elevation: { value: 900, unit: 1 }, height: { value: 200, unit: 1 } }),
    ],
  };
  const manager = makeManager({ loadGeojson: async () => structuredClone(obstacles) });
  manager.initOverlay();
  assert.equal(await manager.toggleOverlayLayer('obs', true), true);
  const dataset = await manager.getDataset('obs');
  assert.deepEqual(dataset.features.map(({ properties: p }) => [p._wind, p._altFt, p._aglFt]),
    [[1, 640, 120], [0, 984, 525], [0, 900, 200]]);
  const published = (key) => renderer.sources.get(key).features.map((feature) => feature.properties);
  assert.deepEqual(published('obs-wind'), [{ _high: 0, _altFt: 640, _label: '640 ft' }]);
  assert.deepEqual(published('obs'), [{ _high: 1, _altFt: 984, _label: '984 ft' }]);

  await manager.toggleOverlayLayer('obs', false);
  assert.deepEqual(renderer.sources.get('obs').features, []);
  assert.deepEqual(renderer.sources.get('obs-wind').features, []);
});

test('zones d’activité : préparées au chargement, publiées entières ; un code sans pictogramme ne porte rien', async () => {
  const zone = (kind, id) => ({
    type: 'Feature', geometry: { type: 'Point', coordinates: [2.5, 48.5] }, properties: { name: kind, sia: { kind, id } },
  });
  const zones = { type: 'FeatureCollection', features: [zone('Vol', '[LF][Vol 6158]'), zone('SUR', '[LF][SUR 12]')] };
  const manager = makeManager({ loadGeojson: async () => structuredClone(zones) });
  assert.equal(await manager.toggleOverlayLayer('act', true, { persist: false }), true);
  const published = renderer.sources.get('act').features.map(({ properties: p }) => [p.name, p._act, p._icon, p._ref]);
  assert.deepEqual(published, [['Vol', 'voltige', 'act-voltige', '6158'], ['SUR', undefined, undefined, undefined]]);
});

test('au redémarrage, les calques enregistrés sont rallumés sans réécrire les préférences', async () => {
  const before = makeManager();
  await before.toggleOverlayLayer('asp', true);
  await before.toggleOverlayLayer('nav', true);
  const stored = saved.at(-1).overlays;
  assert.deepEqual(stored, ['asp', 'nav']);

  // Nouvelle page : nouveau document, nouveau moteur, même préférence.
  document.body.innerHTML = pageMarkup('overlayPanel');
  renderer = rendererDouble();
  saved = [];
  const after = makeManager();
  after.initOverlay();
  for (const key of [...stored, 'inconnu']) await after.toggleOverlayLayer(key, true, { persist: false });
  assert.deepEqual(after.getEnabledOverlayKeys(), ['asp', 'nav']);
  assert.equal(box('input[data-overlay="asp"]').checked, true);
  assert.equal(box('input[data-overlay="nav"]').checked, true);
  assert.deepEqual(names(renderer.sources.get('asp')), ['CTR ESSAI']);
  assert.deepEqual(saved, []);
});

test('setEnabledOverlayKeys aligne l’ensemble ; une valeur qui n’est pas une liste éteint tout', async () => {
  const manager = makeManager();
  assert.deepEqual(await manager.setEnabledOverlayKeys(['nav', 'asp', 'bidon'], { persist: false }), ['asp', 'nav']);
  assert.deepEqual(saved, []);
  assert.deepEqual(await manager.setEnabledOverlayKeys('asp'), []);
  assert.deepEqual(saved, [{ overlays: [] }]);
  assert.equal(box('input[data-overlay="asp"]').checked, false);
});

test('un filtre d’espace décoché est enregistré et retire ses espaces de la carte', async () => {
  const manager = makeManager();
  manager.initOverlay();
  await manager.toggleOverlayLayer('asp', true);
  let profileAsked = null;
  window._verticalProfileRouteChanged = (options) => { profileAsked = options; };
  const ctr = box('input[data-asp-filter="CTR"]');
  ctr.checked = false;
  ctr.dispatchEvent(new Event('change', { bubbles: true }));
  assert.equal(state.aspFilters.CTR, false);
  await Promise.resolve();
  assert.equal(saved.at(-1).aspFilters.CTR, false);
  assert.deepEqual(names(renderer.sources.get('asp')), []);
  assert.deepEqual(profileAsked, { refreshAirspaces: true });
  delete window._verticalProfileRouteChanged;

  const privateBox = box('input[data-apt-filter="private"]');
  privateBox.checked = false;
  privateBox.dispatchEvent(new Event('change', { bubbles: true }));
  await Promise.resolve();
  assert.equal(saved.at(-1).aptFilters.private, false);
  assert.equal(saved.at(-1).aptFilterLogicVersion, 2);

  const expand = box('.overlay-expand-btn[data-target="asp-children"]');
  assert.equal(document.getElementById('asp-children').hidden, true);
  expand.click();
  assert.equal(document.getElementById('asp-children').hidden, false);
  assert.equal(expand.textContent, '▾');
  expand.click();
  assert.equal(expand.textContent, '▸');
});

test('étiquettes : un flot de fins de déplacement reconstruit avant 500 ms ; un petit déplacement ne coûte rien', async () => {
  const clock = fakeClock();
  const builds = [];
  const manager = makeManager({
    now: clock.now, timers: clock.timers, labelBuilders: { asp: (features, context) => builds.push(context.zoom) },
  });
  manager.initOverlay();
  await manager.toggleOverlayLayer('asp', true);
  assert.equal(builds.length, 1);

  // Une fin de déplacement toutes les 100 ms, chacune à un zoom nouveau : le plafond tient.
  let elapsed = 0;
  while (elapsed < DEBOUNCE_MAX_MS && builds.length === 1) {
    map.view.zoom += 0.01;
    map.fire('moveend');
    clock.advance(100);
    elapsed += 100;
  }
  assert.equal(builds.length, 2, 'reconstruit pendant le flot');
  assert.ok(elapsed <= DEBOUNCE_MAX_MS);

  // Même zoom, déplacement dans la marge de 15 % : rien ; puis un changement de zoom : une fois.
  clock.advance(1000);
  const settled = builds.length;
  map.view.west += 0.1;
  map.view.east += 0.1;
  map.fire('moveend');
  clock.advance(1000);
  assert.equal(builds.length, settled);
  map.view.zoom += 0.5;
  map.fire('zoomend');
  clock.advance(1000);
  assert.equal(builds.length, settled + 1);
});

test('hors de sa plage de zoom, un calque efface ses étiquettes au lieu de les construire', async () => {
  const builds = [];
  state.overlayZoomTuning = { nav_label: { minzoom: 12, maxzoom: 18, stops: [] } };
  const manager = makeManager({ labelBuilders: { nav: () => builds.push('nav') } });
  manager.initOverlay();
  await manager.toggleOverlayLayer('nav', true);
  assert.deepEqual(builds, []);
  assert.deepEqual(renderer.sources.get('nav-labels').features, []);
  assert.deepEqual(manager._coverage.get('nav'), { zoom: 10, cleared: true });
});

test('un rechargement dont un calque échoue recharge les autres et nomme celui en échec', async () => {
  const manager = makeManager();
  manager.initOverlay();
  for (const key of ['asp', 'apt', 'nav']) await manager.toggleOverlayLayer(key, true);
  const oldApt = await manager.getDataset('apt');
  renderer.sources.clear();
  loads = [];

  failing.add('apt');
  await assert.rejects(manager.reloadGeojsonData(), (error) => {
    assert.deepEqual(error.failedKeys, ['apt']);
    assert.match(error.message, /apt/);
    return true;
  });
  assert.deepEqual(loads, ['asp', 'apt', 'nav']);
  // Les calques suivants sont de nouveau publiés, celui en échec garde ses données d'avant.
  assert.deepEqual(names(renderer.sources.get('asp')), ['CTR ESSAI']);
  assert.equal(renderer.sources.get('nav').features.length, 1);
  assert.equal(await manager.getDataset('apt'), oldApt);
  assert.deepEqual(manager.getEnabledOverlayKeys(), ['asp', 'apt', 'nav']);

  failing.clear();
  await manager.reloadGeojsonData();
  assert.notEqual(await manager.getDataset('apt'), oldApt);
});

test('les objets pour l’impression : calques allumés et chargés, dans l’emprise, filtres appliqués', async () => {
  const manager = makeManager();
  await manager.toggleOverlayLayer('asp', true);
  await manager.getDataset('nav');
  const bounds = { getSouth: () => 47, getNorth: () => 49, getWest: () => 1, getEast: () => 4 };
  const result = manager.getEnabledOverlayFeatures(bounds);
  assert.deepEqual(result.map((entry) => entry.key), ['asp']);
  assert.deepEqual(result[0].features.map((feature) => feature.properties.name), ['CTR ESSAI']);
});

test.after(() => dom.remove());
