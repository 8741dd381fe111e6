import { after, afterEach, beforeEach, mock, test } from 'node:test';
import assert from 'node:assert/strict';

import { installDom } from '../support/dom.js';
import { deferred } from '../support/fakeBridge.js';
import { mapViewDouble } from '../support/fakeMaplibre.js';

// Le gestionnaire des panneaux écoute le document dès son chargement : un seul document pour
// le fichier, dont le corps est refait à chaque test.
const dom = installDom();
const { t } = await import('../../src/js/i18n.js');
const { state } = await import('../../src/js/state.js');
const { PREFS_STORAGE_KEY } = await import('../../src/js/storage/PrefsManager.js');
const { connectMapServices } = await import('../../src/js/map/MapServices.js');
const { restoreMapSource, setMapSource } = await import('../../src/js/map/MapSourceSwitcher.js');

const PAGE = `
  <div id="settingsPanel" class="panel"><button id="dataBtn" class="panel-toggle-btn" data-action="togglePanel:dataPanel,dataBtn"></button></div>
  <div id="dataPanel" class="panel"></div>
  <button id="mapSourceCurrent"></button>
  <button id="msrc-oaci" title="Carte OACI hors-ligne Protomaps">OACI</button>
  <button id="msrc-aip" title="Carte topographique OpenTopo">AIP</button>
  <button id="msrc-sat" title="Satellite ESRI">SAT</button>
  <button id="msrc-ign" title="">IGN</button>`;

const READY = Object.freeze({ ready: true, worldUrl: 'http://127.0.0.1:14300/oaci-data/world.pmtiles' });

let view;
let chart;

// Gestionnaire OACI et calques GL factices ; `status` est une valeur ou une fonction.
function chartServices({ status = READY } = {}) {
  const calls = [];
  const services = {
    calls,
    statusRequests: 0,
    refreshOaciDataStatus: async () => {
      services.statusRequests += 1;
      return typeof status === 'function' ? status() : status;
    },
    activateProtomapsOaci: async () => {
      calls.push('activate oaci');
      return { source: 'oaci' };
    },
    activateProtomapsWeather: async () => {
      calls.push('activate weather');
      return { source: 'weather' };
    },
    deactivateProtomapsOaci: () => calls.push('deactivate'),
    rebuildGL: async () => calls.push('rebuild'),
  };
  return services;
}

function useChart(options) {
  chart = chartServices(options);
  connectMapServices(chart);
}

// Remplace un service déjà branché.
function override(name, fn) {
  chart[name] = fn;
  connectMapServices({ [name]: fn });
}

function reset({ current = null, zoom = 8 } = {}) {
  document.body.innerHTML = PAGE;
  localStorage.clear();
  state.mapSource = current;
  state.overlayLayer = null;
  view = mapViewDouble({ zoom });
  state.map = view;
  useChart();
}

const $ = (id) => document.getElementById(id);
const storedMapSource = () => JSON.parse(localStorage.getItem(PREFS_STORAGE_KEY) ?? '{}').mapSource;
const storePrefs = (prefs) => localStorage.setItem(PREFS_STORAGE_KEY, JSON.stringify(prefs));
const styleSources = () => view.renderer.styles.map(({ style }) => Object.keys(style.sources)[0]);
const activeButtons = () => [...document.querySelectorAll('[id^="msrc-"].active')].map((button) => button.id);
const failOnce = (message) => {
  let pending = true;
  return async () => {
    if (!pending) return;
    pending = false;
    throw new Error(message);
  };
};

beforeEach(() => {
  reset();
  mock.method(console, 'warn', () => {});
});
afterEach(() => {
  mock.timers.reset();
  mock.restoreAll();
});
after(() => {
  state.map = null;
  state.mapSource = null;
  dom.remove();
});

test('clés des fonds : style monté, couche de fond publiée, clés inconnues refusées', async () => {
  const cases = [
    { source: 'aip', ok: true, styles: ['opentopo'], calls: ['rebuild'], overlay: { source: 'aip' } },
    { source: 'ign', ok: true, styles: ['ign'], calls: ['rebuild'], overlay: { source: 'ign' } },
    { source: 'sat', ok: true, styles: ['sat'], calls: ['rebuild'], overlay: { source: 'sat' } },
    { source: 'oaci', ok: true, styles: [], calls: ['activate oaci', 'rebuild'], overlay: { source: 'oaci' } },
    { source: 'weather', ok: true, styles: [], calls: ['activate weather', 'rebuild'], overlay: { source: 'weather' } },
    { source: 'osm', ok: false, styles: [], calls: [], overlay: null },
    { source: 'OACI', ok: false, styles: [], calls: [], overlay: null },
    { source: undefined, ok: false, styles: [], calls: [], overlay: null },
  ];
  for (const { source, ok, styles, calls, overlay } of cases) {
    reset();
    const label = String(source);
    assert.equal(await setMapSource(source), ok, label);
    assert.equal(state.mapSource, ok ? source : null, label);
    assert.deepEqual(styleSources(), styles, label);
    assert.deepEqual(chart.calls, calls, label);
    assert.deepEqual(state.overlayLayer, overlay, label);
    assert.deepEqual(activeButtons(), ok && $(`msrc-${source}`) ? [`msrc-${source}`] : [], label);
  }
});

test('limites de zoom de chaque fond, zoom ramené sans animation', async () => {
  const cases = [
    { from: 'sat', zoom: 18, to: 'oaci', limits: [2.5, 17], setZoom: [[17, { animate: false }]] },
    { from: null, zoom: 4, to: 'ign', limits: [6, 13], setZoom: [[6, { animate: false }]] },
    { from: 'sat', zoom: 18.5, to: 'ign', limits: [6, 13], setZoom: [[13, { animate: false }]] },
    { from: null, zoom: 2, to: 'aip', limits: [2.5, 17], setZoom: [[2.5, { animate: false }]] },
    { from: 'aip', zoom: 17, to: 'weather', limits: [2.5, 17], setZoom: [] },
    { from: 'ign', zoom: 6, to: 'sat', limits: [2.5, 19], setZoom: [] },
  ];
  for (const { from, zoom, to, limits, setZoom } of cases) {
    reset({ current: from, zoom });
    const label = `${from} z${zoom} → ${to}`;
    assert.equal(await setMapSource(to), true, label);
    assert.deepEqual([view.minZoom, view.maxZoom], limits, label);
    assert.deepEqual(view.zoomCalls, setZoom, label);
  }
});

test('le fond déjà courant rend vrai aussitôt, sans style ni statut', async () => {
  reset({ current: 'oaci' });
  assert.equal(await setMapSource('oaci'), true);
  assert.deepEqual(view.renderer.styles, []);
  assert.equal(chart.statusRequests, 0);
  assert.deepEqual(chart.calls, []);
});

test('données absentes : refus marqué sur le bouton, fond courant gardé et enregistré, panneau DATA ouvert', async () => {
  const cases = [
    { source: 'oaci', status: { ready: false, worldUrl: READY.worldUrl }, warning: 'map.warning.oaciDataMissing' },
    { source: 'weather', status: { ready: true, worldUrl: null }, warning: 'map.warning.weatherBackgroundMissing' },
  ];
  for (const { source, status, warning } of cases) {
    reset({ current: 'sat' });
    useChart({ status });
    assert.equal(await setMapSource(source), false, source);
    assert.equal(state.mapSource, 'sat', source);
    assert.deepEqual(chart.calls, [], source);
    assert.deepEqual(activeButtons(), ['msrc-sat'], source);
    assert.equal(storedMapSource(), 'sat', source);
    assert.ok($('dataPanel').classList.contains('open'), source);
    const button = $(`msrc-${source}`);
    if (button) {
      assert.ok(button.classList.contains('map-status-warn'), source);
      assert.equal(button.title, `Carte OACI hors-ligne Protomaps - ${t(warning)}`, source);
    }
  }
});

test('panneau DATA après un refus : ouvert seulement s’il est demandé, jamais refermé', async () => {
  const cases = [
    { openDataPanel: true, initiallyOpen: false, open: true },
    { openDataPanel: true, initiallyOpen: true, open: true },
    { openDataPanel: false, initiallyOpen: false, open: false },
  ];
  for (const { openDataPanel, initiallyOpen, open } of cases) {
    reset();
    useChart({ status: { ready: false, worldUrl: null } });
    $('dataPanel').classList.toggle('open', initiallyOpen);
    await setMapSource('oaci', { openDataPanel });
    assert.equal($('dataPanel').classList.contains('open'), open, JSON.stringify({ openDataPanel, initiallyOpen }));
  }
});

test('le fond météo n’est jamais écrit dans la préférence', async () => {
  reset({ current: 'oaci' });
  storePrefs({ mapSource: 'oaci' });
  assert.equal(await setMapSource('weather', { persist: false }), true);
  assert.deepEqual(chart.calls, ['deactivate', 'activate weather', 'rebuild']);
  assert.equal(storedMapSource(), 'oaci');

  reset({ current: 'sat' });
  storePrefs({ mapSource: 'sat' });
  useChart({ status: { ready: false, worldUrl: null } });
  assert.equal(await setMapSource('weather', { persist: false }), false);
  assert.equal(storedMapSource(), 'sat');

  // Même demandé avec enregistrement, le fond météo n'est pas un fond gardé ; les autres le sont.
  reset({ current: 'sat' });
  storePrefs({ mapSource: 'sat' });
  assert.equal(await setMapSource('weather'), true);
  assert.equal(storedMapSource(), 'sat');
  await setMapSource('ign');
  assert.equal(storedMapSource(), 'ign');
});

test('une bascule qui attendait le statut renonce quand une plus récente a commencé', async () => {
  const status = deferred();
  useChart({ status: () => status.promise });
  const first = setMapSource('oaci');
  const second = setMapSource('aip');
  assert.equal(await second, true);
  status.resolve(READY);
  assert.equal(await first, false);
  assert.equal(state.mapSource, 'aip');
  assert.deepEqual(chart.calls, ['rebuild']);
  assert.deepEqual(styleSources(), ['opentopo']);
});

test('activation de la carte OACI en échec : retour au fond précédent, ou plus aucun fond', async () => {
  await setMapSource('sat');
  override('activateProtomapsOaci', async () => {
    throw new Error('Délai dépassé pendant le chargement OACI');
  });
  assert.equal(await setMapSource('oaci'), false);
  assert.equal(state.mapSource, 'sat');
  assert.equal(storedMapSource(), 'sat');
  assert.deepEqual(styleSources(), ['sat', 'sat']);
  assert.ok(chart.calls.includes('deactivate'));
  assert.equal($('msrc-oaci').title, 'Carte OACI hors-ligne Protomaps - Délai dépassé pendant le chargement OACI');
  assert.deepEqual(activeButtons(), ['msrc-sat']);

  reset();
  override('activateProtomapsOaci', async () => {
    throw new Error();
  });
  assert.equal(await setMapSource('oaci'), false);
  assert.equal(state.mapSource, null);
  assert.deepEqual(activeButtons(), []);
  assert.equal($('msrc-oaci').title, `Carte OACI hors-ligne Protomaps - ${t('map.warning.unavailable')}`);
});

test('un fond raster en échec ne se dit pas réussi ; sa sélection ne reste que s’il succédait à un fond', async () => {
  const failures = {
    'calques GL': () => override('rebuildGL', failOnce('[VectorGL] pas de couches')),
    'style jamais chargé': () => { view.renderer.loadsStyles = false; },
  };
  const cases = [
    { source: 'sat', failure: 'calques GL', warning: 'map.warning.loadProblem' },
    { source: 'ign', failure: 'style jamais chargé', warning: 'map.warning.loadProblem' },
    { source: 'aip', failure: 'calques GL', warning: 'map.warning.unavailable' },
  ];
  for (const { source, failure, warning } of cases) {
    for (const current of ['oaci', null]) {
      reset({ current });
      failures[failure]();
      mock.timers.enable({ apis: ['setTimeout'] });
      const label = `${source} (${failure}) après ${current}`;
      const switching = setMapSource(source);
      mock.timers.tick(20000);
      assert.equal(await switching, false, label);
      assert.equal(state.mapSource, current ? source : null, label);
      assert.ok($(`msrc-${source}`).title.endsWith(` - ${t(warning)}`), label);
      assert.ok($(`msrc-${source}`).classList.contains('map-status-warn'), label);
      mock.timers.reset();
    }
  }
});

test('au démarrage, un fond gardé qui ne se monte pas laisse place au fond de secours, sans effacer le choix', async () => {
  storePrefs({ mapSource: 'sat' });
  override('rebuildGL', failOnce('[VectorGL] pas de couches'));
  assert.equal(await restoreMapSource(), true);
  assert.equal(state.mapSource, 'aip');
  assert.deepEqual(styleSources(), ['sat', 'opentopo']);
  assert.equal(storedMapSource(), 'sat');
  assert.equal($('dataPanel').classList.contains('open'), false);

  // Le fond de secours lui-même en échec : pas d'autre essai.
  reset();
  override('rebuildGL', failOnce('[VectorGL] pas de couches'));
  assert.equal(await restoreMapSource('aip'), false);
  assert.equal(state.mapSource, null);
  assert.deepEqual(styleSources(), ['opentopo']);
});

test('statut des données illisible : le choix OACI du pilote reste enregistré ; « données absentes » seul écrit AIP', async () => {
  const cases = [
    { label: 'commande en échec', services: { status: () => Promise.reject(new Error('fonctionnalité non disponible : get_oaci_data_status')) }, stored: 'oaci' },
    { label: 'gestionnaire absent', services: null, stored: 'oaci' },
    { label: 'données absentes', services: { status: { ready: false, worldUrl: null } }, stored: 'aip' },
  ];
  for (const { label, services, stored } of cases) {
    reset();
    storePrefs({ mapSource: 'oaci' });
    if (services) useChart(services);
    else connectMapServices({ refreshOaciDataStatus: undefined });
    assert.equal(await restoreMapSource(), true, label);
    assert.equal(state.mapSource, 'aip', label);
    assert.equal(storedMapSource(), stored, label);

    // Le pilote réessaie la carte OACI pendant la panne : sa préférence ne bouge pas non plus.
    await setMapSource('oaci');
    assert.equal(storedMapSource(), stored, label);
  }
});

test('fond du démarrage selon la préférence gardée, sans ouvrir le panneau DATA', async () => {
  const cases = [
    { stored: 'sat', shown: 'sat' },
    { stored: 'ign', shown: 'ign' },
    { stored: 'aip', shown: 'aip' },
    { stored: 'oaci', shown: 'oaci' },
    { stored: 'weather', shown: 'oaci' },
    { stored: null, shown: 'oaci' },
    { stored: 'osm', shown: 'oaci' },
  ];
  for (const { stored, shown } of cases) {
    reset();
    storePrefs({ mapSource: stored });
    assert.equal(await restoreMapSource(), true, String(stored));
    assert.equal(state.mapSource, shown, String(stored));
  }
});

test('au démarrage, un choix du pilote fait pendant l’attente du statut n’est pas écrasé par le secours', async () => {
  const answers = [deferred(), deferred()];
  const pending = [...answers];
  useChart({ status: () => pending.shift().promise });
  const starting = restoreMapSource('oaci');
  const choosing = setMapSource('weather', { persist: false });
  answers[0].resolve({ ready: false, worldUrl: null });
  assert.equal(await starting, false);
  answers[1].resolve(READY);
  assert.equal(await choosing, true);
  assert.equal(state.mapSource, 'weather');
  assert.deepEqual(styleSources(), []);
});
