import { after, afterEach, beforeEach, mock, test } from 'node:test';
import assert from 'node:assert/strict';

import { installDom } from '../support/dom.js';
import { callsOf, deferred, installBridge, resetPage, settle } from '../support/fakeBridge.js';
import { FakeMap, fakeEngine, fakeMaplibreNamespace, mapViewDouble } from '../support/fakeMaplibre.js';

const dom = installDom();
const SAVED = ['pmtiles', 'maplibregl'].map((name) => [name, Object.getOwnPropertyDescriptor(globalThis, name)]);
globalThis.pmtiles = { Protocol: class { async tile() { return null; } } };
globalThis.maplibregl = fakeMaplibreNamespace();

const { state } = await import('../../src/js/state.js');
const manager = await import('../../src/js/map/ProtomapsOaciManager.js');
const {
  OACI_LOAD_TIMEOUT_MS,
  OACI_RENDER_TIMEOUT_MS,
  activateProtomapsOaci,
  activateProtomapsWeather,
  activeOaciCountries,
  deactivateProtomapsOaci,
  getOaciMaplibreMap,
  loadOaciSupportFiles,
  refreshOaciDataStatus,
  reloadProtomapsOaci,
  renderProtomapsOaci,
  versionedTerrainUrl,
} = manager;

const DATA = 'http://127.0.0.1:14300/oaci-data';
const WORLD_URL = `${DATA}/world.pmtiles?v=4096-1700000000000`;
const TERRARIUM = 'http://127.0.0.1:14300/dem/terrarium/{z}/{x}/{y}.png';

const MISSING_WORLD = 'Installez le fond mondial OACI depuis PARAMÈTRES → DATA.';
const MISSING_WEATHER_WORLD = 'Installez le fond mondial depuis PARAMÈTRES → DATA.';

// Pays installé complet ; les fichiers d'appui portent le code du pays dans leur nom.
function country(code, overrides = {}) {
  const cc = code.toLowerCase();
  return {
    country: code,
    installed: true,
    pmtilesUrl: `${DATA}/${cc}.pmtiles?v=2048-1`,
    terrainTerrariumUrl: `${DATA}/${cc}_terrarium.pmtiles?v=0-1`,
    terrainHypsometricUrl: `${DATA}/${cc}_hypsometric.pmtiles?v=0-1`,
    supportLayers: false,
    agglomerationUrls: [`${DATA}/${cc}_agglo_medium.geojson`, `${DATA}/${cc}_agglo_large.geojson`],
    peakUrl: `${DATA}/${cc}_peaks.geojson?v=0-1`,
    railwayUrl: `${DATA}/${cc}_railways.geojson?v=0-1`,
    ...overrides,
  };
}

function chartStatus(overrides = {}) {
  return {
    ready: true,
    dataDir: '/data',
    worldUrl: WORLD_URL,
    terrainVersion: 'a'.repeat(64),
    countries: [country('FR')],
    ...overrides,
  };
}

const feature = (name) => ({
  type: 'Feature', properties: { name }, geometry: { type: 'Point', coordinates: [5, 45] },
});

// Faux `fetch` : chaque adresse répond par son corps (FeatureCollection d'un objet nommé
// d'après le fichier), sauf celles de `failures` : un statut HTTP, ou une levée.
function serveFiles(failures = {}) {
  const requests = [];
  mock.method(globalThis, 'fetch', async (url, options) => {
    requests.push({ url, options });
    const failure = failures[url];
    if (failure instanceof Error) throw failure;
    if (typeof failure === 'number') return new Response('absent', { status: failure });
    if (typeof failure === 'string') return new Response(failure, { status: 200 });
    const name = url.slice(url.lastIndexOf('/') + 1).split(/[.?]/)[0];
    return Response.json({ type: 'FeatureCollection', features: [feature(name)] });
  });
  return requests;
}

const EVENTS = ['ventrel:oaci-data-changed', 'ventrel:oaci-style-ready', 'ventrel:oaci-style-detached'];
let events = [];
for (const type of EVENTS) document.addEventListener(type, (event) => events.push({ type, detail: event.detail }));
const eventsOf = (type) => events.filter((event) => event.type === `ventrel:${type}`);

let warnings;

function answerStatus(status) {
  return installBridge((name) => {
    if (name !== 'get_oaci_data_status') throw new Error(`commande inattendue ${name}`);
    return typeof status === 'function' ? status() : status;
  });
}

// Minuteries simulées partout : les délais de 30 s ne partent que sur demande.
beforeEach(() => {
  mock.timers.enable({ apis: ['setTimeout'] });
  deactivateProtomapsOaci();
  events = [];
  document.body.innerHTML = '';
  FakeMap.instances = [];
  Object.assign(state, { map: null, mapSource: null, overlayLayer: null, oaciGlLayer: null, oaciGlMap: null });
  warnings = mock.method(console, 'warn', () => {}).mock;
});

afterEach(() => resetPage(mock));

after(() => {
  for (const [name, descriptor] of SAVED) {
    if (descriptor) Object.defineProperty(globalThis, name, descriptor);
    else delete globalThis[name];
  }
  dom.remove();
});

test('adresse du relief mondial : version codée en composant d’adresse, « 0 » sans version', () => {
  const cases = [
    ['version avec espace', 'relief 2026', '?v=relief%202026'],
    ['sans version', undefined, '?v=0'],
    ['version nulle', null, '?v=0'],
    ['version vide', '', '?v=0'],
    ['caractères réservés', 'a&b=c/d', '?v=a%26b%3Dc%2Fd'],
  ];
  for (const [label, version, query] of cases) {
    assert.equal(versionedTerrainUrl(TERRARIUM, version), TERRARIUM + query, label);
  }
});

test('pays actifs : installés, avec archive, et sans `active` faux ; rien sans statut ni liste', () => {
  const status = {
    countries: [
      country('FR', { active: true }),
      country('BE', { active: false }),
      country('CH', { installed: false }),
      country('ES', { pmtilesUrl: null }),
      country('IT'),
    ],
  };
  assert.deepEqual(activeOaciCountries(status).map((entry) => entry.country), ['FR', 'IT']);
  for (const empty of [null, undefined, {}, { countries: [] }, { countries: null }]) {
    assert.deepEqual(activeOaciCountries(empty), [], JSON.stringify(empty));
  }
});

test('deux rafraîchissements en même temps : une commande, une annonce, le même statut', async () => {
  const reply = deferred();
  const status = chartStatus();
  const calls = answerStatus(() => reply.promise);
  const first = refreshOaciDataStatus();
  const second = refreshOaciDataStatus();
  assert.equal(first, second);
  reply.resolve(status);
  assert.equal(await first, status);
  assert.equal(await second, status);
  assert.equal(callsOf(calls, 'get_oaci_data_status').length, 1);
  assert.deepEqual(eventsOf('oaci-data-changed').map((event) => event.detail), [status]);

  // La requête finie, l'appel suivant redemande.
  await refreshOaciDataStatus();
  assert.equal(callsOf(calls, 'get_oaci_data_status').length, 2);
  assert.equal(eventsOf('oaci-data-changed').length, 2);
});

test('une commande en échec rejette sans annonce, et la suivante repart', async () => {
  let fail = true;
  const calls = installBridge(() => {
    if (fail) throw new Error('dossier DATA OACI non initialisé');
    return chartStatus();
  });
  await assert.rejects(refreshOaciDataStatus(), { message: 'dossier DATA OACI non initialisé' });
  assert.equal(eventsOf('oaci-data-changed').length, 0);
  fail = false;
  assert.equal((await refreshOaciDataStatus()).ready, true);
  assert.equal(calls.length, 2);
});

test('hors de l’application : statut d’attente, sans annonce', async () => {
  const status = await refreshOaciDataStatus();
  assert.deepEqual(status, { ready: false, countries: [], worldUrl: null, terrainVersion: '0', dataDir: '' });
  assert.equal(events.length, 0);
  await assert.rejects(activateProtomapsOaci(mapViewDouble()), { message: MISSING_WORLD });
  await assert.rejects(activateProtomapsWeather(mapViewDouble()), { message: MISSING_WEATHER_WORLD });
});

test('carte OACI activée : style complet posé, poignée, état de la page et annonce après chargement', async () => {
  answerStatus(chartStatus());
  serveFiles();
  const view = mapViewDouble();
  const renderer = view.getMaplibreMap();
  const readyBeforeLoad = [];
  renderer.on('style.load', () => readyBeforeLoad.push(eventsOf('oaci-style-ready').length));

  const handle = await activateProtomapsOaci(view);

  assert.equal(handle.source, 'oaci');
  assert.equal(handle.getMaplibreMap(), renderer);
  assert.equal(renderer.styles.length, 1);
  assert.deepEqual(renderer.styles[0].options, { diff: false });
  const { style } = renderer.styles[0];
  assert.equal(style.sources.world.url, `pmtiles://${WORLD_URL}`);
  assert.equal(style.glyphs, 'http://127.0.0.1:14300/oaci-fonts/{fontstack}/{range}.pbf');
  assert.equal(state.oaciGlLayer, handle);
  assert.equal(state.oaciGlMap, renderer);
  assert.equal(getOaciMaplibreMap(), renderer);
  assert.deepEqual(readyBeforeLoad, [0]);
  const ready = eventsOf('oaci-style-ready');
  assert.equal(ready.length, 1);
  assert.deepEqual(ready[0].detail, { map: renderer });
  assert.ok(globalThis.maplibregl.calls.some(([call, name]) => call === 'addProtocol' && name === 'pmtiles'));
});

// Archives qui portent leur propre mention (données de démonstration) : elle remplace la mention
// d'usage ; une archive sans mention, illisible ou qui tarde garde celle d'usage.
test('mentions des sources : celles des archives quand elles en ont, sinon celles d’usage', async () => {
  const read = [];
  const added = [];
  globalThis.pmtiles.Protocol.prototype.add = function add(archive) { added.push(archive.url); };
  globalThis.pmtiles.PMTiles = class {
    constructor(url) { this.url = url; }
    getMetadata() {
      read.push(this.url);
      if (this.url === WORLD_URL) return Promise.resolve({ attribution: 'Natural Earth — démonstration' });
      if (this.url.includes('/fr.pmtiles')) return Promise.resolve({ attribution: '  ' });
      if (this.url.includes('_terrarium')) return Promise.reject(new Error('archive illisible'));
      return new Promise(() => {});
    }
  };
  try {
    answerStatus(chartStatus());
    serveFiles();
    const view = mapViewDouble();
    const activation = activateProtomapsOaci(view);
    for (let i = 0; i < 20 && read.length < 3; i += 1) await settle();
    mock.timers.tick(manager.ARCHIVE_ATTRIBUTION_TIMEOUT_MS);
    await activation;
    const { sources } = view.getMaplibreMap().styles[0].style;
    assert.deepEqual(Object.fromEntries(['world', 'd_fr', 'd_fr_terrain-dem', 'd_fr_terrain-color', 'terrain-dem']
      .map((id) => [id, sources[id].attribution])), {
      world: 'Natural Earth — démonstration',
      d_fr: '© OpenStreetMap · Protomaps',
      'd_fr_terrain-dem': 'Relief: Copernicus GLO-90 (local)',
      'd_fr_terrain-color': 'Relief: Copernicus GLO-90 (local)',
      'terrain-dem': 'Relief: NOAA ETOPO5',
    });
    assert.equal(read.length, 4);
    assert.deepEqual(added, read, 'archives partagées avec le protocole de la carte');
  } finally {
    delete globalThis.pmtiles.PMTiles;
    delete globalThis.pmtiles.Protocol.prototype.add;
  }
});

test('une carte sans `getMaplibreMap` reçoit elle-même le style', async () => {
  answerStatus(chartStatus());
  serveFiles();
  const renderer = fakeEngine();
  const handle = await activateProtomapsOaci(renderer);
  assert.equal(handle.getMaplibreMap(), renderer);
  assert.equal(renderer.styles.length, 1);
});

test('statut pas prêt : la carte OACI refuse, sans rien toucher, le fond météo passe', async () => {
  const cases = [
    ['pas prêt', { ready: false }],
    ['sans archive mondiale', { worldUrl: null }],
  ];
  for (const [label, overrides] of cases) {
    answerStatus(chartStatus(overrides));
    serveFiles();
    const view = mapViewDouble();
    await assert.rejects(activateProtomapsOaci(view), { message: MISSING_WORLD }, label);
    assert.equal(view.renderer.styles.length, 0, label);
    assert.equal(globalThis.fetch.mock.callCount(), 0, label);
    assert.equal(getOaciMaplibreMap(), null, label);
    assert.equal(eventsOf('oaci-style-ready').length, 0, label);
  }

  answerStatus(chartStatus({ ready: false }));
  const view = mapViewDouble();
  const handle = await activateProtomapsWeather(view);
  assert.equal(handle.source, 'weather');
  assert.equal(view.renderer.styles[0].style.sources.world.url, `pmtiles://${WORLD_URL}`);
  assert.deepEqual(view.renderer.styles[0].options, { diff: false });
  const readyDetails = eventsOf('oaci-style-ready').map((event) => event.detail);
  assert.deepEqual(readyDetails, [{ map: view.renderer, source: 'weather' }]);
  assert.equal(state.oaciGlMap, view.renderer);

  answerStatus(chartStatus({ worldUrl: null }));
  await assert.rejects(activateProtomapsWeather(mapViewDouble()), { message: MISSING_WEATHER_WORLD });
});

test('fichiers d’appui lus selon les tuiles des pays actifs, sans cache, une sorte après l’autre', async () => {
  const fileOf = (url) => url.slice(url.lastIndexOf('/') + 1).split('?')[0];
  const cases = [
    {
      label: 'appuis dans toutes les tuiles : grandes agglomérations et sommets seuls',
      countries: [country('FR', { supportLayers: true }), country('IT', { supportLayers: true })],
      fetched: ['fr_agglo_large.geojson', 'it_agglo_large.geojson', 'fr_peaks.geojson', 'it_peaks.geojson'],
    },
    {
      label: 'un pays sans appuis dans ses tuiles : tout est lu',
      countries: [country('FR', { supportLayers: true }), country('IT')],
      fetched: [
        'fr_agglo_medium.geojson', 'fr_agglo_large.geojson', 'it_agglo_medium.geojson', 'it_agglo_large.geojson',
        'fr_peaks.geojson', 'it_peaks.geojson', 'fr_railways.geojson', 'it_railways.geojson',
      ],
    },
    {
      label: 'appuis « vrais » mais pas exactement true : tout est lu',
      countries: [country('FR', { supportLayers: 'true' })],
      fetched: ['fr_agglo_medium.geojson', 'fr_agglo_large.geojson', 'fr_peaks.geojson', 'fr_railways.geojson'],
    },
    {
      label: 'pays inactif ignoré, fichiers absents du statut sautés',
      countries: [
        country('BE', { active: false }),
        country('CH', { agglomerationUrls: [], peakUrl: null, railwayUrl: null }),
      ],
      fetched: [],
    },
  ];
  for (const { label, countries, fetched } of cases) {
    answerStatus(chartStatus({ countries }));
    const requests = serveFiles();
    await activateProtomapsOaci(mapViewDouble());
    assert.deepEqual(requests.map(({ url }) => fileOf(url)), fetched, label);
    assert.ok(requests.every(({ options }) => options?.cache === 'no-store'), label);
    mock.restoreAll();
    warnings = mock.method(console, 'warn', () => {}).mock;
  }
});

test('les trois sortes attendent la précédente ; les fichiers d’une sorte partent ensemble', async () => {
  const pending = new Map();
  mock.method(globalThis, 'fetch', (url) => {
    const reply = deferred();
    pending.set(url, reply);
    return reply.promise;
  });
  const answer = (url) => pending.get(url).resolve(Response.json({ type: 'FeatureCollection', features: [] }));
  const loading = loadOaciSupportFiles([country('FR'), country('IT')]);
  await settle();
  assert.deepEqual([...pending.keys()], [...country('FR').agglomerationUrls, ...country('IT').agglomerationUrls]);
  for (const url of pending.keys()) answer(url);
  await settle();
  assert.deepEqual([...pending.keys()].slice(4), [country('FR').peakUrl, country('IT').peakUrl]);
  answer(country('FR').peakUrl);
  answer(country('IT').peakUrl);
  await settle();
  assert.deepEqual([...pending.keys()].slice(6), [country('FR').railwayUrl, country('IT').railwayUrl]);
  answer(country('FR').railwayUrl);
  answer(country('IT').railwayUrl);
  await loading;
});

test('collections d’appui : agglomérations triées par le nom, fichiers en échec sans objets', async () => {
  const it = country('IT');
  serveFiles({
    [country('FR').agglomerationUrls[0]]: 404,
    [it.agglomerationUrls[1]]: new TypeError('Failed to fetch'),
    [it.peakUrl]: '{"type":',
    [it.railwayUrl]: '{"type":"Feature"}',
  });
  const { agglomerations, peaks, railways } = await loadOaciSupportFiles([country('FR'), it]);
  const names = (collection) => collection.features.map((item) => item.properties.name);
  assert.equal(agglomerations.medium.type, 'FeatureCollection');
  assert.deepEqual(names(agglomerations.medium), ['it_agglo_medium']);
  assert.deepEqual(names(agglomerations.large), ['fr_agglo_large']);
  assert.deepEqual(names(peaks), ['fr_peaks']);
  assert.deepEqual(names(railways), ['fr_railways']);

  // Le 404 passe en silence ; les autres échecs sont signalés avec l'adresse.
  const logged = warnings.calls.map((call) => call.arguments.slice(0, 2));
  assert.deepEqual(logged, [
    ['[OACI] agglomérations indisponibles:', it.agglomerationUrls[1]],
    ['[OACI] sommets indisponibles:', it.peakUrl],
    ['[OACI] voies ferrées indisponibles:', it.railwayUrl],
  ]);
});

test('une agglomération en 404 : aucun avertissement, la carte se charge quand même', async () => {
  answerStatus(chartStatus());
  serveFiles({ [country('FR').agglomerationUrls[0]]: 404 });
  const handle = await activateProtomapsOaci(mapViewDouble());
  assert.equal(handle.source, 'oaci');
  assert.equal(warnings.callCount(), 0);
  assert.equal(eventsOf('oaci-style-ready').length, 1);
});

test('style non chargé en 30 s : rejet au texte du fond, ni poignée ni annonce', async () => {
  const cases = [
    ['carte OACI', activateProtomapsOaci, 'Délai dépassé pendant le chargement OACI'],
    ['fond météo', activateProtomapsWeather, 'Délai dépassé pendant le chargement du fond météo'],
  ];
  for (const [label, activate, message] of cases) {
    answerStatus(chartStatus());
    serveFiles();
    const renderer = fakeEngine({ loadsStyles: false });
    const pending = activate(mapViewDouble({ renderer }));
    pending.catch(() => {});
    while (renderer.styles.length === 0) await settle();
    mock.timers.tick(OACI_LOAD_TIMEOUT_MS - 1);
    await settle();
    assert.equal(eventsOf('oaci-style-ready').length, 0, label);
    mock.timers.tick(1);
    await assert.rejects(pending, { message }, label);
    assert.equal(renderer.listenerCount('style.load'), 0, label);
    assert.equal(state.oaciGlLayer, null, label);
    assert.equal(eventsOf('oaci-style-ready').length, 0, label);
    // La carte reste notée : l'appelant détache.
    assert.equal(getOaciMaplibreMap(), renderer, label);
  }
});

test('détacher oublie la carte et l’état de la page, annonce, et laisse le style en place', async () => {
  answerStatus(chartStatus());
  serveFiles();
  const view = mapViewDouble();
  await activateProtomapsOaci(view);
  deactivateProtomapsOaci(view);
  assert.equal(getOaciMaplibreMap(), null);
  assert.equal(state.oaciGlLayer, null);
  assert.equal(state.oaciGlMap, null);
  assert.equal(view.renderer.styles.length, 1);
  assert.equal(eventsOf('oaci-style-detached').length, 1);
  assert.equal(eventsOf('oaci-style-detached')[0].detail, null);
});

test('recharger sous le fond météo : statut relu et annoncé, carte laissée telle quelle', async () => {
  answerStatus(chartStatus());
  const view = mapViewDouble();
  state.map = view;
  const weather = await activateProtomapsWeather(view);
  state.mapSource = 'weather';
  state.overlayLayer = weather;
  const calls = answerStatus(chartStatus());
  events = [];

  assert.equal(await reloadProtomapsOaci(), null);
  assert.equal(calls.length, 1);
  assert.equal(eventsOf('oaci-data-changed').length, 1);
  assert.equal(eventsOf('oaci-style-detached').length, 0);
  assert.equal(view.renderer.styles.length, 1);
  assert.equal(state.overlayLayer, weather);
  assert.equal(getOaciMaplibreMap(), view.renderer);
});

test('recharger sous la carte OACI : détachée, protocole renouvelé, reposée, nouvelle poignée', async () => {
  answerStatus(chartStatus());
  serveFiles();
  const view = mapViewDouble();
  state.map = view;
  state.mapSource = 'oaci';
  state.overlayLayer = await activateProtomapsOaci(view);
  const before = state.overlayLayer;
  globalThis.maplibregl.calls.length = 0;
  events = [];

  const handle = await reloadProtomapsOaci();
  assert.notEqual(handle, before);
  assert.equal(state.overlayLayer, handle);
  assert.equal(state.oaciGlLayer, handle);
  assert.deepEqual(globalThis.maplibregl.calls, [['removeProtocol', 'pmtiles'], ['addProtocol', 'pmtiles']]);
  assert.equal(view.renderer.styles.length, 2);
  assert.deepEqual(events.map((event) => event.type), [
    'ventrel:oaci-data-changed', 'ventrel:oaci-style-detached', 'ventrel:oaci-data-changed', 'ventrel:oaci-style-ready',
  ]);
});

test('rendu avant toute activation : rejet, sans conteneur ni carte', async () => {
  await assert.rejects(renderProtomapsOaci({ centerLat: 45, centerLng: 5, zoom: 9, width: 400, height: 300 }), {
    message: 'Carte OACI non initialisée',
  });
  assert.equal(document.body.children.length, 0);
  assert.equal(FakeMap.instances.length, 0);
});

test('rendu d’une carte dont le style n’est pas encore chargé : « Style OACI indisponible »', async () => {
  answerStatus(chartStatus());
  serveFiles();
  const renderer = fakeEngine({ styleReady: false, loadsStyles: false });
  activateProtomapsOaci(mapViewDouble({ renderer })).catch(() => {});
  while (renderer.styles.length === 0) await settle();
  await assert.rejects(renderProtomapsOaci({ centerLat: 45, centerLng: 5, zoom: 9, width: 400, height: 300 }), {
    message: 'Style OACI indisponible',
  });
  assert.equal(document.body.children.length, 0);
});

// Carte OACI active, puis un rendu lancé ; rend la promesse du rendu et la carte hors écran.
async function startRender(request) {
  answerStatus(chartStatus());
  serveFiles();
  const view = mapViewDouble();
  await activateProtomapsOaci(view);
  const rendering = renderProtomapsOaci(request);
  rendering.catch(() => {});
  const offscreen = FakeMap.instances.at(-1);
  return { view, rendering, offscreen };
}

test('rendu hors écran : copie du style, carte cachée, image PNG au premier repos, tout retiré', async () => {
  const request = { centerLat: 45.5, centerLng: 5.25, zoom: 9, width: 400, height: 300 };
  const { view, rendering, offscreen } = await startRender(request);
  const container = offscreen.options.container;
  assert.equal(container.parentNode, document.body);
  assert.equal(container.getAttribute('aria-hidden'), 'true');
  const { style } = container;
  assert.deepEqual(
    [style.position, style.left, style.top, style.width, style.height, style.pointerEvents, style.opacity],
    ['fixed', '-100000px', '0px', '400px', '300px', 'none', '0'],
  );
  const { options } = offscreen;
  const visible = view.renderer.getStyle();
  assert.notEqual(options.style, visible);
  assert.deepEqual(options.style, visible);
  assert.deepEqual(options.center, [5.25, 45.5]);
  assert.equal(options.zoom, 9);
  assert.equal(options.interactive, false);
  assert.equal(options.attributionControl, false);
  assert.equal(options.canvasContextAttributes.preserveDrawingBuffer, true);
  assert.equal(options.fadeDuration, 0);
  assert.equal(options.pixelRatio, 1);

  const types = [];
  offscreen.canvas.toBlob = (done, type) => {
    types.push(type);
    done(new Blob(['png'], { type }));
  };
  offscreen.fire('idle');
  const image = await rendering;
  assert.ok(image instanceof Blob);
  assert.deepEqual(types, ['image/png']);
  assert.equal(container.parentNode, null);
  assert.equal(document.body.children.length, 0);
  assert.ok(offscreen.calls.some(([name]) => name === 'remove'));

  // Un second repos ne capture plus.
  offscreen.fire('idle');
  assert.equal(types.length, 1);
});

test('rendu sans image ou hors délai : rejet au bon texte, carte et conteneur retirés', async () => {
  const cases = [
    ['pas d’image', (offscreen) => {
      offscreen.canvas.toBlob = (done) => done(null);
      offscreen.fire('idle');
    }, 'Capture du rendu OACI impossible'],
    ['toile refusée', (offscreen) => {
      offscreen.canvas.toBlob = () => {
        throw new Error('SecurityError');
      };
      offscreen.fire('idle');
    }, 'Capture du rendu OACI impossible'],
    ['délai dépassé', () => mock.timers.tick(OACI_RENDER_TIMEOUT_MS),
      'Délai dépassé pendant le rendu de la carte OACI'],
  ];
  for (const [label, outcome, message] of cases) {
    const request = { centerLat: 45, centerLng: 5, zoom: 9, width: 200, height: 100, pixelRatio: 2 };
    const { rendering, offscreen } = await startRender(request);
    assert.equal(offscreen.options.pixelRatio, 2, label);
    outcome(offscreen);
    await assert.rejects(rendering, { message }, label);
    assert.equal(document.body.children.length, 0, label);
    assert.ok(offscreen.calls.some(([name]) => name === 'remove'), label);
    document.body.innerHTML = '';
  }
});
