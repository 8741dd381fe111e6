import { afterEach, beforeEach, mock, test } from 'node:test';
import assert from 'node:assert/strict';

import { fakeEngine, mapViewDouble } from '../support/fakeMaplibre.js';
import { state } from '../../src/js/state.js';
import { registerGlFamily } from '../../src/js/map/VectorGLFamilies.js';
import { LAYER_INSTALL_STEPS, ROUTE_LAYERS, VAC_LAYERS, WEATHER_LABEL_LAYERS } from '../../src/js/map/VectorGLLayerOrder.js';
import {
  destroy,
  initGL,
  rebuildGL,
  resizeVectorGlMap,
  setOverlayVisibility,
  setRouteVisibility,
  setSourceData,
  setVacData,
  setVacVisible,
  setWeatherOverlayOpacity,
  whenReady,
} from '../../src/js/map/VectorGLRenderer.js';

const flush = () => new Promise((resolve) => setImmediate(resolve));

function deferred() {
  let resolve;
  const promise = new Promise((done) => { resolve = done; });
  return { promise, resolve };
}

function collection(...names) {
  return { type: 'FeatureCollection', features: names.map((name) => ({ type: 'Feature', geometry: null, properties: { name } })) };
}

// Style du moteur : l'objet de tracé de la carte y est posé. Un remplacement vide sources, calques
// et images ; le nouveau style n'accepte rien avant son « style.load ».
const PATH_STYLE = Object.freeze({
  sources: { 'ventrel-paths': { type: 'geojson' } },
  layers: [{ id: 'background', type: 'background' }, { id: 'ventrel-path-1', type: 'line', source: 'ventrel-paths' }],
});

function fakeRenderer({ styleLoaded = true } = {}) {
  const renderer = fakeEngine({ style: PATH_STYLE, tilesLoaded: styleLoaded, loadsStyles: false });
  renderer.strictSources = true;
  return renderer;
}

const replaceStyle = (renderer) => renderer.setStyle(PATH_STYLE);
const finishStyle = (renderer) => renderer.loadStyle();
const switchStyle = (renderer) => {
  replaceStyle(renderer);
  finishStyle(renderer);
};

// Objet carte de la page : donne le moteur et remonte l'objet de tracé au sommet.
const fakeMapView = (renderer) => mapViewDouble({ renderer });

const MEMBER_SOURCES = {
  'route-line-halo': 'route-line',
  'route-line': 'route-line',
  'route-alt-line': 'route-alt-line',
  'route-hit-line': 'route-hit',
  'asp-rz-fill': 'asp-rz',
  'asp-pz-line': 'asp-pz',
};

function sourceOf(id) {
  if (MEMBER_SOURCES[id]) return MEMBER_SOURCES[id];
  if (id.startsWith('vac-')) return 'vac-areas';
  if (id.startsWith('itv-')) return 'itv';
  if (id.startsWith('route-')) return 'route-wp';
  return 'asp';
}

const STACK_IDS = LAYER_INSTALL_STEPS.filter((step) => step.kind === 'add').flatMap((step) => step.layers);

function declarationsFor(ids) {
  const declarations = Object.fromEntries(ids.map((id) => [id, { type: 'line', source: sourceOf(id) }]));
  if (declarations['asp-rz-fill']) declarations['asp-rz-fill'].filter = ['==', ['get', 'rT'], 'f'];
  return declarations;
}

// Famille de calques factice : déclare les calques demandés, pose les archives météo et note
// chaque étape de passe.
function fakeFamily({ ids = STACK_IDS, archives = true, icons = () => undefined, hooks = {} } = {}) {
  const calls = [];
  const note = (name) => (gl) => { calls.push(name); hooks[name]?.(gl); };
  const family = {
    calls,
    declareLayers: () => declarationsFor(ids),
    registerStaticImages: note('registerStaticImages'),
    loadIcons: (gl) => { note('loadIcons')(gl); return icons(); },
    addSources: (gl) => {
      note('addSources')(gl);
      if (archives && !gl.map.getSource('weather-pool-temperature-1')) gl.map.addSource('weather-pool-temperature-1', { type: 'vector' });
    },
    addArchiveLayers: (gl) => {
      note('addArchiveLayers')(gl);
      if (!archives) return;
      for (const id of WEATHER_LABEL_LAYERS) gl.addLayer({ id, type: 'symbol', source: 'weather-pool-temperature-1' });
    },
    restoreImages: note('restoreImages'),
    restoreWeather: note('restoreWeather'),
    applyZoomTuning: note('applyZoomTuning'),
    applyWeatherOpacity: note('applyWeatherOpacity'),
    forgetStyle: note('forgetStyle'),
    reset: note('reset'),
    missingImage: (id) => (id === 'weather-temperature--4' ? { image: { width: 96 }, options: { pixelRatio: 2 } } : null),
    operations: { setWeatherOverlayOpacity: (gl, opacity) => ({ ready: gl.isReady(), opacity }) },
  };
  return family;
}

let unregister = [];
let errors;

function useFamily(family) {
  unregister.push(registerGlFamily(family));
  return family;
}

function installed(options) {
  const renderer = fakeRenderer(options);
  const view = fakeMapView(renderer);
  const ready = initGL(view);
  return { renderer, view, ready };
}

beforeEach(() => {
  errors = mock.method(console, 'error', () => {});
});

afterEach(() => {
  destroy();
  for (const remove of unregister) remove();
  unregister = [];
  mock.restoreAll();
});

test('une passe crée les sources dans leur ordre, les points tuilés jusqu’au zoom 14, et laisse une source déjà là', async () => {
  useFamily(fakeFamily());
  const renderer = fakeRenderer();
  renderer.addSource('asp', { type: 'geojson', data: collection('déjà') });
  const existing = renderer.getSource('asp');
  await initGL(fakeMapView(renderer));

  assert.deepEqual([...renderer.sources.keys()], [
    'ventrel-paths', 'asp', 'asp-crown', 'asp-labels', 'apt', 'apt-labels', 'nav', 'nav-labels', 'rpp', 'rpp-labels',
    'obs', 'obs-wind', 'act', 'hot', 'airspace-press-card', 'airspace-press-card-actions', 'airspace-highlight',
    'route-wp', 'route-ticks', 'route-hdg', 'route-tick-lbl', 'route-vp', 'route-lines', 'aero-zones', 'vac', 'weather-pool-temperature-1',
  ]);
  assert.equal(renderer.getSource('asp'), existing);
  const maxzoom = (id) => renderer.getSource(id).definition.maxzoom;
  for (const id of ['apt', 'apt-labels', 'nav', 'nav-labels', 'rpp', 'rpp-labels', 'obs', 'obs-wind', 'act', 'hot', 'asp-labels']) {
    assert.equal(maxzoom(id), 14, id);
  }
  for (const id of ['asp-crown', 'airspace-highlight', 'route-wp', 'route-lines', 'aero-zones', 'vac']) assert.equal(maxzoom(id), undefined, id);
  assert.deepEqual(renderer.getSource('apt').data, { type: 'FeatureCollection', features: [] });
});

test('la pile finale suit l’ordre fixé, tracés au sommet ; une seconde passe sur le même style n’ajoute rien', async () => {
  useFamily(fakeFamily());
  const { renderer, view, ready } = installed();
  await ready;

  assert.deepEqual(renderer.layerIds(), [
    'background',
    ...VAC_LAYERS,
    'asp-crown-fill', 'asp-fill', 'asp-pattern', 'asp-band-d',
    'asp-line-s', 'asp-line-d', 'asp-line-e', 'asp-line-f', 'asp-line-tra_tsa', 'asp-line-tmz', 'asp-line-fir', 'asp-line-awy', 'asp-line-adiz',
    'asp-rz-fill', 'asp-pz-line',
    'airspace-highlight-fill', 'airspace-highlight-casing', 'airspace-highlight-line',
    'itv-line-mandatory', 'itv-line-recommended', 'itv-line-unspecified', 'itv-alt-label',
    'nav-icon', 'rpp-icon', 'obs-icon', 'obs-high-icon', 'obs-label', 'obs-wind-icon', 'obs-wind-label',
    'act-icon', 'act-label', 'hot-outer', 'hot-inner',
    'asp-label-icon', 'nav-label-icon', 'rpp-label-icon',
    'apt-icon', 'apt-label-icon',
    'weather-pmtiles-isobar-line', 'weather-pmtiles-isobar-label', 'weather-pmtiles-pressure-center',
    'weather-pmtiles-wind-barb', 'weather-pmtiles-wind-label', 'weather-pmtiles-temperature-label',
    ...ROUTE_LAYERS,
    'airspace-press-card-icon', 'airspace-press-card-action-close',
    'ventrel-path-1',
  ]);

  renderer.addedLayers = [];
  await rebuildGL(view);
  assert.deepEqual(renderer.addedLayers, []);
});

test('sans leurs cibles, les calques ne sont pas déplacés, et une passe répétée sans halo ne double aucun calque', async () => {
  useFamily(fakeFamily({ ids: ['vac-area-fill', 'apt-icon', 'apt-label-icon'], archives: false }));
  const { renderer, view, ready } = installed();
  await ready;
  assert.deepEqual(renderer.layerIds(), ['background', 'vac-area-fill', 'apt-icon', 'apt-label-icon', 'ventrel-path-1']);

  await rebuildGL(view);
  assert.deepEqual(renderer.layerIds(), ['background', 'vac-area-fill', 'apt-icon', 'apt-label-icon', 'ventrel-path-1']);
  assert.equal(errors.mock.callCount(), 0);
});

test('un calque déclaré sur un membre passe sur la source composite, filtré sur `_src`', async () => {
  useFamily(fakeFamily());
  const { renderer, ready } = installed();
  await ready;

  for (const member of ['route-line', 'route-alt-line', 'route-hit', 'asp-rz', 'asp-pz', 'itv', 'vac-areas', 'vac-labels']) {
    assert.equal(renderer.getSource(member), undefined, member);
  }
  for (const composite of ['route-lines', 'aero-zones', 'vac']) assert.ok(renderer.getSource(composite), composite);

  const altLine = renderer.getLayer('route-alt-line');
  assert.equal(altLine.source, 'route-lines');
  assert.deepEqual(altLine.filter, ['==', ['get', '_src'], 'route-alt-line']);
  const rzFill = renderer.getLayer('asp-rz-fill');
  assert.equal(rzFill.source, 'aero-zones');
  assert.deepEqual(rzFill.filter, ['all', ['==', ['get', '_src'], 'asp-rz'], ['==', ['get', 'rT'], 'f']]);
  assert.equal(renderer.getLayer('vac-label-rwy').source, 'vac');
  // Un calque sur une source ordinaire reste tel que déclaré.
  assert.equal(renderer.getLayer('apt-icon').source, 'asp');
  assert.equal(renderer.getLayer('apt-icon').filter, undefined);
});

test('les membres d’une source composite se partagent la source sans s’écraser ni toucher aux objets du producteur', async () => {
  useFamily(fakeFamily());
  const { renderer, ready } = installed();
  await ready;
  const main = collection('LFML-LFMN');
  setSourceData('route-alt-line', collection('dégagement'));
  setSourceData('route-line', main);
  setSourceData('route-hit', null);

  const shared = renderer.getSource('route-lines').data;
  assert.deepEqual(shared.features.map((feature) => [feature.properties._src, feature.properties.name]), [
    ['route-line', 'LFML-LFMN'],
    ['route-alt-line', 'dégagement'],
  ]);
  assert.deepEqual(main.features[0].properties, { name: 'LFML-LFMN' });

  const apt = collection('LFML');
  setSourceData('apt', apt);
  assert.equal(renderer.getSource('apt').data, apt);
  // Une clé sans source est gardée et sans effet.
  setSourceData('sans-source', collection('x'));
  assert.equal(renderer.getSource('sans-source'), undefined);
});

test('un schéma d’aérodrome publie la source « vac » une seule fois, ses dix jeux marqués ; sans schéma rien ne change', async () => {
  useFamily(fakeFamily());
  const { renderer, ready } = installed();
  await ready;
  const fields = ['areas', 'buildings', 'rwyCasing', 'rwyFill', 'twy', 'thr', 'helipads', 'windsocks', 'parkings', 'labels'];
  const vac = renderer.getSource('vac');
  const before = vac.setDataCalls;

  setVacData(Object.fromEntries(fields.map((field) => [field, collection(field)])));
  assert.equal(vac.setDataCalls, before + 1);
  assert.deepEqual(vac.data.features.map((feature) => [feature.properties._src, feature.properties.name]), [
    ['vac-areas', 'areas'], ['vac-buildings', 'buildings'], ['vac-rwy-casing', 'rwyCasing'], ['vac-rwy-fill', 'rwyFill'],
    ['vac-twy', 'twy'], ['vac-thr', 'thr'], ['vac-helipads', 'helipads'], ['vac-windsocks', 'windsocks'],
    ['vac-parking', 'parkings'], ['vac-labels', 'labels'],
  ]);

  setVacData(null);
  setVacData({ twy: collection('seul') });
  assert.equal(vac.setDataCalls, before + 2);
  assert.deepEqual(vac.data.features.map((feature) => feature.properties._src), ['vac-twy']);
});

test('les données données avant l’installation ou pendant un changement de style sont sur la carte après la passe suivante', async () => {
  useFamily(fakeFamily());
  setSourceData('apt', collection('LFML'));
  setSourceData('route-line', collection('branche'));
  setVacData({ areas: collection('aire') });
  const { renderer, view, ready } = installed();
  await ready;

  assert.deepEqual(renderer.getSource('apt').data, collection('LFML'));
  assert.deepEqual(renderer.getSource('route-lines').data.features.map((feature) => feature.properties._src), ['route-line']);
  assert.deepEqual(renderer.getSource('vac').data.features.map((feature) => feature.properties.name), ['aire']);

  replaceStyle(renderer);
  setSourceData('nav', collection('MTG'));
  setVacData({ areas: collection('nouvelle aire') });
  finishStyle(renderer);
  await whenReady();
  assert.deepEqual(renderer.getSource('nav').data, collection('MTG'));
  assert.deepEqual(renderer.getSource('vac').data.features.map((feature) => feature.properties.name), ['nouvelle aire']);

  // Passe sur le même style : les sources déjà là reçoivent ce qui a été donné pendant la passe.
  const pass = rebuildGL(view);
  setSourceData('nav', collection('LFMN'));
  assert.deepEqual(renderer.getSource('nav').data, collection('MTG'));
  await pass;
  assert.deepEqual(renderer.getSource('nav').data, collection('LFMN'));
});

test('après trois changements de style, route, température visible et remises des familles reviennent à chaque fois', async () => {
  const family = useFamily(fakeFamily());
  setSourceData('route-line', collection('LFML-LFMN'));
  setOverlayVisibility('weather-temperature', true);
  setVacVisible(false);
  const { renderer, ready } = installed();
  await ready;

  for (let switchIndex = 1; switchIndex <= 3; switchIndex += 1) {
    family.calls.length = 0;
    switchStyle(renderer);
    await whenReady();
    assert.deepEqual(renderer.getSource('route-lines').data.features.map((feature) => feature.properties.name), ['LFML-LFMN']);
    assert.equal(renderer.visibilityOf('weather-pmtiles-temperature-label'), 'visible');
    assert.equal(renderer.visibilityOf('vac-area-fill'), 'none');
    assert.deepEqual(family.calls, [
      'forgetStyle', 'registerStaticImages', 'loadIcons', 'addSources', 'addArchiveLayers',
      'restoreImages', 'restoreWeather', 'applyZoomTuning', 'applyWeatherOpacity',
    ]);
  }
});

test('cacher la route cache ses seize calques, saisie comprise, et le reste après un changement de style', async () => {
  useFamily(fakeFamily());
  const { renderer, ready } = installed();
  await ready;
  setRouteVisibility(false);
  for (const id of ROUTE_LAYERS) assert.equal(renderer.visibilityOf(id), 'none', id);

  switchStyle(renderer);
  await whenReady();
  for (const id of ROUTE_LAYERS) assert.equal(renderer.visibilityOf(id), 'none', id);
});

test('une clé hors de la table ne touche pas le moteur ; avant la passe, une visibilité est seulement gardée', async () => {
  useFamily(fakeFamily());
  const renderer = fakeRenderer({ styleLoaded: false });
  initGL(fakeMapView(renderer));
  setOverlayVisibility('apt', false);
  assert.deepEqual(renderer.layoutCalls, []);

  renderer.fire('style.load');
  await whenReady();
  assert.equal(renderer.visibilityOf('apt-icon'), 'none');
  assert.equal(renderer.visibilityOf('apt-label-icon'), 'none');

  renderer.layoutCalls = [];
  setOverlayVisibility('inconnue', true);
  setOverlayVisibility('route-line', false);
  assert.deepEqual(renderer.layoutCalls, []);
});

test('une passe rejoue les visibilités dans l’ordre où elles ont été données en dernier', async () => {
  useFamily(fakeFamily());
  const { renderer, ready } = installed();
  await ready;
  setOverlayVisibility('weather-wind', true);
  setOverlayVisibility('weather', false);
  setOverlayVisibility('weather-wind', true);
  const live = WEATHER_LABEL_LAYERS.map((id) => renderer.visibilityOf(id));
  assert.deepEqual(live, ['none', 'none', 'none', 'visible', 'visible', 'none']);

  switchStyle(renderer);
  await whenReady();
  assert.deepEqual(WEATHER_LABEL_LAYERS.map((id) => renderer.visibilityOf(id)), live);
});

test('rebuildGL pendant l’attente des icônes rend la même promesse et la boucle refait une passe', async () => {
  let icons = deferred();
  const family = useFamily(fakeFamily({ icons: () => icons.promise }));
  const { renderer, view, ready } = installed();
  await flush();
  assert.equal(whenReady(), ready);

  const again = rebuildGL(view);
  assert.equal(again, ready);
  const first = icons;
  icons = deferred();
  first.resolve();
  await flush();
  assert.equal(renderer.getLayer('route-line-halo'), undefined, 'la passe dépassée ne pose rien');
  icons.resolve();
  await ready;
  assert.equal(family.calls.filter((call) => call === 'loadIcons').length, 2);
  assert.ok(renderer.getLayer('route-line-halo'));
});

test('un style remplacé pendant l’attente des icônes fait reprendre la passe sur le nouveau style, dans la même boucle', async () => {
  let icons = deferred();
  const family = useFamily(fakeFamily({ icons: () => icons.promise }));
  const { renderer, ready } = installed();
  await flush();
  switchStyle(renderer);
  switchStyle(renderer);
  assert.equal(whenReady(), ready);

  const first = icons;
  icons = deferred();
  first.resolve();
  await flush();
  icons.resolve();
  await ready;
  assert.equal(family.calls.filter((call) => call === 'loadIcons').length, 2);
  assert.ok(renderer.getLayer('route-line-halo'));
  assert.equal(errors.mock.callCount(), 0);
});

test('une erreur due au remplacement du style en pleine passe est reprise en silence', async () => {
  let replaceOnce = true;
  useFamily(fakeFamily({
    hooks: {
      restoreImages: (gl) => {
        if (!replaceOnce) return;
        replaceOnce = false;
        replaceStyle(gl.map);
        gl.map.addSource('x', { type: 'geojson' });
      },
    },
  }));
  const { renderer } = installed();
  await flush();
  assert.equal(errors.mock.callCount(), 0);

  finishStyle(renderer);
  await whenReady();
  assert.ok(renderer.getLayer('route-line-halo'));
  assert.equal(errors.mock.callCount(), 0);
});

test('toute autre erreur de passe est journalisée et fait échouer la promesse ; le chargement de style suivant réessaie', async () => {
  let failing = true;
  useFamily(fakeFamily({
    hooks: {
      applyZoomTuning: () => {
        if (failing) throw new Error('réglage invalide');
      },
    },
  }));
  const { renderer, ready } = installed();
  await assert.rejects(ready, /réglage invalide/);
  await assert.rejects(whenReady(), /réglage invalide/);
  assert.equal(errors.mock.calls[0].arguments[0], '[VectorGL] Erreur initialisation GL:');
  resizeVectorGlMap();
  assert.equal(renderer.resizes, 0, 'pas prête après un échec');

  failing = false;
  switchStyle(renderer);
  await whenReady();
  resizeVectorGlMap();
  assert.equal(renderer.resizes, 1);
});

test('whenReady : résolue avant initGL, puis attend le premier chargement complet quand le style n’est pas chargé', async () => {
  await whenReady();
  useFamily(fakeFamily());
  const renderer = fakeRenderer({ styleLoaded: false });
  let settled = false;
  const ready = initGL(fakeMapView(renderer));
  ready.then(() => { settled = true; });
  await flush();
  assert.equal(settled, false);
  assert.equal(renderer.getLayer('route-line-halo'), undefined);

  renderer.fire('load');
  await ready;
  assert.ok(renderer.getLayer('route-line-halo'));
});

test('le premier « style.load » installe sans attendre les tuiles, et les images manquantes sont fournies par les familles', async () => {
  useFamily(fakeFamily());
  const renderer = fakeRenderer({ styleLoaded: false });
  initGL(renderer);
  renderer.fire('style.load');
  await whenReady();
  assert.ok(renderer.getLayer('route-line-halo'));

  renderer.fire('styleimagemissing', { id: 'weather-temperature--4' });
  assert.deepEqual(renderer.images.get('weather-temperature--4'), { image: { width: 96 }, options: { pixelRatio: 2 } });
  renderer.images.set('weather-temperature--4', 'déjà posée');
  renderer.fire('styleimagemissing', { id: 'weather-temperature--4' });
  renderer.fire('styleimagemissing', { id: 'inconnue' });
  assert.equal(renderer.images.get('weather-temperature--4'), 'déjà posée');
  assert.equal(renderer.hasImage('inconnue'), false);
});

test('la poignée est publiée dans l’état ; destroy se désabonne, oublie tout et remet les familles à zéro', async () => {
  const family = useFamily(fakeFamily());
  setSourceData('apt', collection('LFML'));
  setRouteVisibility(false);
  const { renderer, ready } = installed();
  await ready;
  assert.equal(state.vectorGlLayer.getMaplibreMap(), renderer);

  destroy();
  assert.equal(state.vectorGlLayer, null);
  assert.equal(renderer.listenerCount(), 0);
  assert.ok(family.calls.includes('reset'));
  resizeVectorGlMap();
  assert.equal(renderer.resizes, 0);

  const other = fakeRenderer();
  await initGL(other);
  assert.deepEqual(other.getSource('apt').data.features, []);
  assert.equal(other.visibilityOf('route-line'), undefined);
});

test('les opérations des familles reçoivent l’installateur ; sans famille, elles ne font rien', async () => {
  assert.equal(setWeatherOverlayOpacity(0.5), undefined);
  useFamily(fakeFamily());
  const { ready } = installed();
  await ready;
  assert.deepEqual(setWeatherOverlayOpacity(0.5), { ready: true, opacity: 0.5 });
});
