import { afterEach, beforeEach, describe, mock, test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';

import { setLanguage, t } from '../../src/js/i18n.js';
import { DEFAULT_EXPORT_KEY, NAV_FILE_HEADER, encryptNavFile, navFileText } from '../../src/js/route/NavigationFile.js';
import { state } from '../../src/js/state.js';
import { getAirspacePressCardData } from '../../src/js/map/VectorOverlayManager.js';
import { ensureEndpointConstraints } from '../../src/js/terrain/VerticalProfileManager.js';
import { distNM, pathLengthNM } from '../../src/js/utils/geo.js';
import { aircraftProfileById, initAircraftProfiles } from '../../src/js/aircraft/AircraftManager.js';
import { createRouteTiming } from '../../src/js/route/RouteTiming.js';
import { ROUTE_AIRCRAFT } from '../support/routeAircraft.js';
import { initPrefs, loadPrefs } from '../../src/js/storage/PrefsManager.js';
import { setPickedAirfield } from '../../src/js/tools/AirfieldPicker.js';
import { addNavAnnotation, getAnnotations } from '../../src/js/tools/AnnotationManager.js';
import { MapView } from '../../src/js/map/MapView.js';
import { installDom, pageMarkup } from '../support/dom.js';
import { callsOf, installBridge, resetPage, settle } from '../support/fakeBridge.js';

// La page lit le modèle magnétique comme global classique « geomagnetism ».
globalThis.geomagnetism = createRequire(import.meta.url)('geomagnetism');

const copy = (value) => JSON.parse(JSON.stringify(value));

let instanceCount = 0;
function freshManager() {
  instanceCount += 1;
  return import(`../../src/js/route/StorageManager.js?instance=${instanceCount}`);
}

const LFPN = { lat: 48.7519, lng: 2.1061, icao: 'LFPN' };
const LFOB = { lat: 49.4544, lng: 2.1128, icao: 'LFOB' };

function navDoc(id, overrides = {}) {
  return {
    id,
    name: `Navigation ${id}`,
    date: '2026-04-01T10:00:00.000Z',
    sortOrder: 0,
    points: [{ lat: 48.75, lng: 2.1, name: 'LFPN' }, { lat: 49.45, lng: 2.11, name: 'LFOB' }],
    center: { lat: 49, lng: 2 },
    zoom: 8,
    ...overrides,
  };
}

// La table des navigations et la ligne des préférences derrière un faux pont.
// `geojson` : calques installés rendus par `read_geojson_data`, par clé.
function installStore({ navs = [], prefs = null, fail = {}, geojson = {}, aircraft = [] } = {}) {
  const store = { navs: copy(navs), settings: prefs ? { prefs: copy(prefs) } : {}, aircraft: copy(aircraft) };
  const calls = installBridge((name, args) => {
    if (fail[name]) throw new Error(fail[name]);
    switch (name) {
      case 'db_get_navigations': return copy(store.navs);
      case 'db_put_navigation': {
        const index = store.navs.findIndex((nav) => nav.id === args.nav.id);
        if (index >= 0) store.navs[index] = copy(args.nav);
        else store.navs.push(copy(args.nav));
        return null;
      }
      case 'db_put_navigations': store.navs = copy(args.navs); return null;
      case 'db_delete_navigation': store.navs = store.navs.filter((nav) => nav.id !== args.id); return null;
      case 'db_get_settings': return copy(store.settings);
      case 'db_put_setting': store.settings[args.key] = copy(args.value); return null;
      case 'read_geojson_data': return geojson[args.key] ?? null;
      case 'db_get_aircraft_profiles': return copy(store.aircraft);
      default: return null;
    }
  });
  return { store, calls, puts: () => callsOf(calls, 'db_put_navigation').map((call) => call.args.nav) };
}

async function startNative(options) {
  const bench = installStore(options);
  await initPrefs();
  const manager = await freshManager();
  await manager.initStorage();
  await settle();
  return { ...bench, manager };
}

function fakeMap() {
  let center = { lat: 46.5, lng: 2.5 };
  let zoom = 6;
  return {
    getCenter: () => ({ ...center }),
    getZoom: () => zoom,
    views: [],
    // Comme MapView : centre [lat, lng], zoom courant quand il manque.
    setView(at, z, options) {
      this.views.push({ at, zoom: z, options });
      center = { lat: at[0], lng: at[1] };
      if (Number.isFinite(z)) zoom = z;
      return this;
    },
    fitBounds: mock.fn(),
    // Poignées d'édition posées par le dessin de la route : sans effet ici.
    addLayer: () => {},
    removeLayer: () => {},
    move(lat, lng, z) {
      center = { lat, lng };
      zoom = z;
    },
  };
}

let dom;

beforeEach(() => {
  mock.timers.enable({ apis: ['setTimeout', 'Date'], now: Date.parse('2026-05-01T08:00:00.000Z') });
  dom = installDom({ html: pageMarkup('savePanel') });
  localStorage.clear();
  state.map = fakeMap();
  Object.assign(state, {
    currentNavId: null, currentNavName: null, routePoints: [], hdgPositions: {}, tickInterval: 1,
    plannedDepartureAt: null, useForecastWind: false, departureIsAirport: false, arrivalIsAirport: false,
    alternateAirport: null, alternateHdgPosition: null,
    verticalPlan: { climbRateFpm: 500, descentRateFpm: 500, constraints: [], alternateConstraint: null },
  });
});

// Une alerte laissée ouverte retiendrait derrière elle celles des essais suivants.
function dismissAlerts() {
  for (let open = document.querySelector('.app-alert'); open; open = document.querySelector('.app-alert')) open.close();
}

afterEach(async () => {
  dismissAlerts();
  await resetPage(mock);
  await setLanguage('fr', { persist: false });
  state.map = null;
  dom.remove();
});

describe('création', () => {
  const cases = [
    { label: 'nom vide', name: '  ', dep: LFPN, arr: LFOB, error: 'save.name.required' },
    { label: 'même nom à la casse près', name: 'navigation Locale', dep: LFPN, arr: LFOB, error: 'save.name.duplicate' },
    { label: 'départ non choisi', name: 'Nouvelle', dep: null, arr: LFOB, error: 'route.new.departure.required' },
    { label: 'arrivée non choisie', name: 'Nouvelle', dep: LFPN, arr: null, error: 'route.new.arrival.required' },
    { label: 'dégagement tapé sans choix', name: 'Nouvelle', dep: LFPN, arr: LFOB, alternateText: 'LFP', error: 'route.new.alternate.invalid' },
    { label: 'nom qui ne diffère que par un accent', name: 'Navigation locale é', dep: LFPN, arr: LFOB, error: null },
    { label: 'accent seul', name: 'Navigatión locale', dep: LFPN, arr: LFOB, error: null },
  ];
  for (const item of cases) {
    test(`contrôles : ${item.label}`, async () => {
      const existing = navDoc('nav-old', { name: 'Navigation locale', sortOrder: -2 });
      const { manager, puts } = await startNative({ navs: [existing] });
      manager.promptNewFlightPlan();
      document.getElementById('newRouteName').value = item.name;
      setPickedAirfield(document.getElementById('newRouteDeparture'), item.dep);
      setPickedAirfield(document.getElementById('newRouteArrival'), item.arr);
      if (item.alternateText) document.getElementById('newRouteAlternate').value = item.alternateText;
      const created = await manager.confirmNewFlightPlan();
      await settle();
      if (item.error) {
        assert.equal(created, false);
        assert.equal(document.getElementById('newRouteError').textContent, t(item.error));
        assert.equal(puts().length, 0);
        return;
      }
      assert.equal(created, true);
      const [doc] = puts();
      assert.equal(doc.name, item.name.trim());
      assert.equal(doc.sortOrder, -3);
      assert.match(doc.id, /^nav-[0-9a-z]+-[0-9a-z]{1,6}$/);
      assert.deepEqual(doc.points.map((p) => p.name), ['LFPN', 'LFOB']);
      assert.equal(doc.date, '2026-05-01T08:00:00.000Z');
      assert.equal(state.currentNavId, doc.id);
      assert.deepEqual([state.departureIsAirport, state.arrivalIsAirport], [true, true]);
      assert.equal(loadPrefs().lastNavId, doc.id);
    });
  }
});

describe('sauvegarde automatique', () => {
  test('une navigation inchangée n’est jamais redatée ; une modification l’est, même non signalée', async () => {
    const { manager, puts } = await startNative({ navs: [navDoc('a'), navDoc('b')] });
    assert.equal(await manager.loadNav(0), true);
    assert.equal(state.currentNavId, 'a');

    // Carte déplacée : pas une modification.
    state.map.move(45, 3, 10);
    await manager.flushAutosave();
    await manager.loadNav(1);
    assert.equal(puts().length, 0);

    // Modification non signalée : écrite au changement de navigation.
    state.routePoints = [...state.routePoints, { lat: 49.9, lng: 2.3 }];
    await manager.loadNav(0);
    assert.equal(puts().length, 1);
    assert.equal(puts()[0].id, 'b');
    assert.equal(puts()[0].points.length, 3);
    assert.equal(puts()[0].date, '2026-05-01T08:00:00.000Z');

    // Modification signalée : écrite une seconde plus tard, pas avant.
    state.routePoints = [state.routePoints[0]];
    manager.scheduleAutosave();
    mock.timers.tick(999);
    await settle();
    assert.equal(puts().length, 1);
    mock.timers.tick(1);
    await settle();
    assert.equal(puts().length, 2);
    assert.deepEqual(puts()[1].points, [{ lat: 48.75, lng: 2.1, name: 'LFPN' }]);
    // Puis plus rien à écrire.
    await manager.flushAutosave();
    assert.equal(puts().length, 2);
  });

  test('les extrémités posées au relief après l’ouverture ne redatent pas la navigation ; elles partent avec la modification suivante', async () => {
    const { manager, puts } = await startNative({ navs: [navDoc('a'), navDoc('b')] });
    window._navDirty = (dirty) => { if (dirty) manager.scheduleAutosave(); };
    const terrain = [{ distanceNm: 0, altitudeFt: 538 }, { distanceNm: 42, altitudeFt: 351 }];
    try {
      await manager.loadNav(0);
      assert.equal(ensureEndpointConstraints(state.verticalPlan, pathLengthNM(state.routePoints), terrain), true);
      mock.timers.tick(1000);
      await settle();
      await manager.loadNav(1);
      assert.equal(puts().length, 0, 'ouvrir puis quitter sans rien changer n’écrit rien');

      await manager.loadNav(0);
      ensureEndpointConstraints(state.verticalPlan, pathLengthNM(state.routePoints), terrain);
      state.tickInterval = 5;
      window._navDirty(true);
      mock.timers.tick(1000);
      await settle();
      assert.equal(puts().length, 1);
      assert.deepEqual(puts()[0].verticalPlan.constraints.map((c) => [c.id, c.altitudeFt]), [
        ['route_start_altitude', 538], ['route_initial_segment_altitude', 1600], ['route_end_altitude', 351],
      ]);
    } finally {
      delete window._navDirty;
    }
  });

  test('une navigation à cartes d’espace aérien, restaurées après l’ouverture, n’est ni redatée ni tenue pour modifiée', async () => {
    const ctr = {
      type: 'Feature',
      geometry: { type: 'Polygon', coordinates: [[[2, 48.6], [2.3, 48.6], [2.3, 48.9], [2, 48.9], [2, 48.6]]] },
      properties: { _id: 'ctr-1', name: 'CTR DÉMO', type: 4, icaoClass: 3 },
    };
    const card = { lat: 48.75, lng: 2.15, selectedKey: null, featureId: 'ctr-1', name: 'CTR DÉMO', type: '4', class: '3', lowerLimit: '', upperLimit: '' };
    const { manager, store, puts } = await startNative({
      navs: [navDoc('a', { airspaceCards: [card] }), navDoc('b')],
      geojson: { asp: JSON.stringify({ type: 'FeatureCollection', features: [ctr] }) },
    });
    window._navDirty = (dirty) => { if (dirty) manager.scheduleAutosave(); };
    try {
      await manager.loadNav(0);
      for (let i = 0; i < 5; i += 1) await settle();
      assert.deepEqual(getAirspacePressCardData().map((entry) => entry.featureId), ['ctr-1'], 'cartes restaurées');
      await manager.loadNav(1);
      assert.equal(puts().length, 0, 'ouvrir une autre navigation ne réécrit pas la première');

      await manager.loadNav(0);
      for (let i = 0; i < 5; i += 1) await settle();
      store.navs[0] = navDoc('a', { date: '2026-04-02T10:00:00.000Z', points: [{ lat: 47, lng: 1 }], airspaceCards: [card] });
      await manager.reloadNavsFromDb();
      assert.deepEqual(state.routePoints, [{ lat: 47, lng: 1 }], 'le tirage rafraîchit l’écran');
      for (let i = 0; i < 5; i += 1) await settle();
      mock.timers.tick(1000);
      await settle();
      assert.equal(puts().length, 0);
    } finally {
      delete window._navDirty;
    }
  });

  test('le document réécrit perd les champs hérités et les trous de points', async () => {
    const legacy = navDoc('a', { points: [{ lat: 1, lng: 2 }, null, null, { lat: 3, lng: 4, name: ' X ' }], aircraft: { name: 'Vieux', groundSpeedKt: 90 }, extra: 1 });
    const { manager, puts } = await startNative({ navs: [legacy] });
    await manager.loadNav(0);
    assert.deepEqual(state.routePoints, [{ lat: 1, lng: 2 }, { lat: 3, lng: 4, name: 'X' }]);
    state.tickInterval = 5;
    await manager.flushAutosave();
    const [doc] = puts();
    assert.deepEqual(doc.points, [{ lat: 1, lng: 2 }, { lat: 3, lng: 4, name: 'X' }]);
    assert.equal(doc.tickInterval, 5);
    assert.equal('aircraft' in doc, false);
    assert.equal('extra' in doc, false);
  });
});

describe('annotations de la navigation', () => {
  const RECT = { type: 'rect', sw: { lat: 48.8, lng: 2.1 }, ne: { lat: 49, lng: 2.3 }, strokeColor: '#ff00ff', fillColor: 'rgba(255,0,255,0.07)', weight: 5 };
  // Venue d'une version plus récente (synchronisation, import) : cette page ne la dessine pas.
  const FOREIGN = { type: 'circle', lat: 48.9, lng: 2.2, radiusNm: 3 };

  test('gardées à la sauvegarde, rendues à la réouverture, même celles que la page ne dessine pas', async () => {
    mock.method(console, 'warn', () => {});
    const { manager, puts, store } = await startNative({ navs: [navDoc('a', { annotations: [FOREIGN, RECT] }), navDoc('b')] });
    window._navDirty = (dirty) => { if (dirty) manager.scheduleAutosave(); };
    await manager.loadNav(0);
    assert.deepEqual(getAnnotations(), [RECT, FOREIGN]);

    const note = addNavAnnotation({ lat: 48.85, lng: 2.15 }, { type: 'frequency', label: 'PARIS INFO', value: '125.700' });
    mock.timers.tick(1000);
    await settle();
    assert.equal(puts().length, 1, 'l’ajout programme la sauvegarde');
    assert.deepEqual(store.navs[0].annotations, [RECT, note, FOREIGN]);

    await manager.loadNav(1);
    assert.deepEqual(getAnnotations(), [], 'une autre navigation remplace les annotations');
    await manager.loadNav(0);
    assert.deepEqual(getAnnotations(), [RECT, note, FOREIGN]);
    await manager.loadNav(1);
    assert.equal(puts().length, 1, 'rouvrir sans changer n’écrit rien');
  });
});

describe('rechargement après un tirage', () => {
  test('sans modification locale, la version tirée remplace l’écran sans bouger la carte', async () => {
    const { manager, store, puts } = await startNative({ navs: [navDoc('a')] });
    await manager.loadNav(0);
    state.map.move(44, 1, 9);
    store.navs[0] = navDoc('a', { date: '2026-04-02T10:00:00.000Z', points: [{ lat: 47, lng: 1 }] });
    await manager.reloadNavsFromDb();
    assert.deepEqual(state.routePoints, [{ lat: 47, lng: 1 }]);
    assert.deepEqual(state.map.getCenter(), { lat: 44, lng: 1 });
    await manager.flushAutosave();
    assert.equal(puts().length, 0);
  });

  test('ouvrir une navigation n’est pas une modification : le tirage suivant la remplace', async () => {
    const { manager, store, puts } = await startNative({ navs: [navDoc('a', { tickInterval: 5 })] });
    // Le crochet de la page : une modification programme la sauvegarde automatique.
    window._navDirty = (dirty) => { if (dirty) manager.scheduleAutosave(); };
    await manager.loadNav(0);
    assert.equal(state.tickInterval, 5);
    store.navs[0] = navDoc('a', { date: '2026-04-02T10:00:00.000Z', points: [{ lat: 47, lng: 1 }] });
    await manager.reloadNavsFromDb();
    assert.deepEqual(state.routePoints, [{ lat: 47, lng: 1 }]);
    await manager.flushAutosave();
    assert.equal(puts().length, 0);
    delete window._navDirty;
  });

  test('un renommage distant sans nouvelle date est repris', async () => {
    const { manager, store } = await startNative({ navs: [navDoc('a')] });
    await manager.loadNav(0);
    store.navs[0] = navDoc('a', { name: 'Renommée ailleurs' });
    await manager.reloadNavsFromDb();
    assert.equal(state.currentNavName, 'Renommée ailleurs');
  });

  test('une modification en attente garde l’écran ; la sauvegarde suivante écrit la version locale', async () => {
    const { manager, store, puts } = await startNative({ navs: [navDoc('a')] });
    await manager.loadNav(0);
    state.routePoints = [{ lat: 50, lng: 3 }];
    manager.scheduleAutosave();
    store.navs[0] = navDoc('a', { date: '2026-04-02T10:00:00.000Z', points: [{ lat: 47, lng: 1 }] });
    await manager.reloadNavsFromDb();
    assert.deepEqual(state.routePoints, [{ lat: 50, lng: 3 }]);
    await manager.flushAutosave();
    assert.deepEqual(puts().at(-1).points, [{ lat: 50, lng: 3 }]);
  });
});

describe('démarrage et recopie du navigateur', () => {
  const browserCopy = [navDoc('local-1'), { name: 'sans id', points: [] }];

  test('base vide à la première ouverture : la copie du navigateur est recopiée une fois', async () => {
    localStorage.setItem('ventrel_navs', JSON.stringify(browserCopy));
    const { calls, store } = await startNative({ navs: [] });
    assert.equal(callsOf(calls, 'db_put_navigations').length, 1);
    assert.equal(store.navs.length, 2);
    assert.ok(store.navs.every((nav) => typeof nav.id === 'string' && nav.id !== ''));

    // Tout supprimé ensuite : la copie ne revient pas au démarrage suivant.
    store.navs = [];
    const manager = await freshManager();
    await manager.initStorage();
    assert.equal(callsOf(calls, 'db_put_navigations').length, 1);
  });

  const failures = [
    { label: 'une ligne illisible', fail: { db_get_navigations: 'expected value at line 1 column 1' } },
    { label: 'une erreur du magasin', fail: { db_get_navigations: 'base de données verrouillée' } },
  ];
  for (const { label, fail } of failures) {
    test(`une lecture en échec (${label}) ne vaut pas une base vide : rien n’est remplacé`, async () => {
      localStorage.setItem('ventrel_navs', JSON.stringify(browserCopy));
      const errors = mock.method(console, 'error', () => {});
      const { calls } = await startNative({ navs: [navDoc('stored')], fail });
      assert.equal(callsOf(calls, 'db_put_navigations').length, 0);
      assert.equal(localStorage.getItem('ventrel_navs_migrated'), null);
      assert.ok(errors.mock.callCount() >= 1);
    });
  }
});

describe('sans back-end', () => {
  test('le stockage local tient la liste : identifiants complétés, création et suppression écrites', async () => {
    localStorage.setItem('ventrel_navs', JSON.stringify([{ name: 'Sans id', points: [{ lat: 1, lng: 2 }] }]));
    await initPrefs();
    const manager = await freshManager();
    await manager.initStorage();
    const stored = JSON.parse(localStorage.getItem('ventrel_navs'));
    assert.match(stored[0].id, /^nav-/);
    assert.equal(stored[0].sortOrder, 0);

    manager.promptNewFlightPlan();
    document.getElementById('newRouteName').value = 'Locale';
    setPickedAirfield(document.getElementById('newRouteDeparture'), LFPN);
    setPickedAirfield(document.getElementById('newRouteArrival'), LFOB);
    assert.equal(await manager.confirmNewFlightPlan(), true);
    const afterCreate = JSON.parse(localStorage.getItem('ventrel_navs'));
    assert.deepEqual(afterCreate.map((nav) => nav.name), ['Locale', 'Sans id']);

    assert.equal(await manager.deleteNav(0), false);
    assert.equal(await manager.deleteNav(0, { confirmed: true }), true);
    assert.deepEqual(JSON.parse(localStorage.getItem('ventrel_navs')).map((nav) => nav.name), ['Sans id']);
    assert.equal(state.currentNavId, null);
    assert.deepEqual(state.routePoints, []);
    assert.equal(loadPrefs().lastNavId, null);
    // Navigation ouverte supprimée : rien ne s'ouvre au démarrage suivant.
    assert.equal(await manager.loadLastNav(), false);
  });

  test('un texte illisible se lit comme une liste vide', async () => {
    localStorage.setItem('ventrel_navs', '{pas du json');
    const manager = await freshManager();
    await manager.initStorage();
    manager.renderNavList();
    assert.equal(document.getElementById('navList').textContent, t('save.empty'));
  });
});

describe('dernière navigation et liste', () => {
  test('choix de la navigation à rouvrir', async () => {
    const { pickLastNavIndex } = await freshManager();
    const list = [
      navDoc('a', { name: 'Un', date: '2026-01-01T00:00:00.000Z' }),
      navDoc('b', { name: 'Deux', date: '2026-03-01T00:00:00.000Z' }),
      navDoc('c', { name: 'Deux', date: '2026-02-01T00:00:00.000Z' }),
      navDoc('d', { name: 'Quatre', date: 'illisible' }),
    ];
    const cases = [
      { label: 'supprimée par le pilote', prefs: { lastNavId: null, lastNavName: 'Un' }, expected: -1 },
      { label: 'par identifiant', prefs: { lastNavId: 'c' }, expected: 2 },
      { label: 'par nom et date', prefs: { lastNavId: 'x', lastNavName: 'Deux', lastNavDate: '2026-02-01T00:00:00.000Z' }, expected: 2 },
      { label: 'par nom seul', prefs: { lastNavName: 'Deux', lastNavDate: 'autre' }, expected: 1 },
      { label: 'la plus récente', prefs: {}, expected: 1 },
    ];
    for (const { label, prefs, expected } of cases) assert.equal(pickLastNavIndex(list, prefs), expected, label);
  });

  test('la navigation rouverte au démarrage remet la carte sur sa vue enregistrée, sans animation', async () => {
    const { manager } = await startNative({
      navs: [navDoc('a', { center: { lat: 43.7, lng: 6.2 }, zoom: 9.5 }), navDoc('b', { center: { lat: 48.1, lng: -1.6 }, zoom: null })],
      prefs: { lastNavId: 'a' },
    });
    assert.equal(await manager.loadLastNav(), true);
    assert.deepEqual([state.map.getCenter(), state.map.getZoom()], [{ lat: 43.7, lng: 6.2 }, 9.5]);
    assert.equal(state.map.views.at(-1).options.animate, false);
    // Sans zoom enregistré, le zoom courant reste.
    await manager.loadNav(1);
    assert.deepEqual([state.map.getCenter(), state.map.getZoom()], [{ lat: 48.1, lng: -1.6 }, 9.5]);
  });

  test('le faux plan ne prête au gestionnaire que des opérations de MapView', () => {
    const helpers = new Set(['move']);
    const missing = Object.entries(fakeMap())
      .filter(([name, value]) => typeof value === 'function' && !helpers.has(name))
      .map(([name]) => name)
      .filter((name) => typeof MapView.prototype[name] !== 'function');
    assert.deepEqual(missing, []);
  });

  test('filtre sans accents ni casse, plus récente d’abord, navigation ouverte à part', async () => {
    const { manager } = await startNative({
      navs: [
        navDoc('a', { name: 'Étretat', date: '2026-01-01T00:00:00.000Z' }),
        navDoc('b', { name: 'Beauvais', date: '2026-03-01T00:00:00.000Z' }),
        navDoc('c', { name: 'Etampes', date: '2026-02-01T00:00:00.000Z' }),
      ],
    });
    await manager.loadNav(1);
    const names = () => [...document.querySelectorAll('#navList .nav-item-name')].map((node) => node.textContent);
    assert.deepEqual(names(), ['Etampes', 'Étretat']);
    assert.equal(document.querySelector('#activeNav .nav-item-name').textContent, 'Beauvais');
    assert.equal(document.getElementById('openNavCount').textContent, '2');
    document.getElementById('navLibraryFilter').value = 'ETR';
    manager.renderNavList();
    assert.deepEqual(names(), ['Étretat']);
    assert.match(document.querySelector('#navList .nav-item-figures').textContent, /^42 NM /);
  });
});

// Une navigation, un temps : la fiche lit la route branche par branche le long du plan enregistré,
// comme la ligne de stats, pas la distance sur la vitesse de croisière.
test('durée de la fiche : le temps de la route le long de son plan, arrondi une fois', async () => {
  const climber = { id: 'ac-t', ...ROUTE_AIRCRAFT, performance: { ...ROUTE_AIRCRAFT.performance, climb: { seaLevelRateFpm: 300, ceilingFt: 0, indicatedSpeedKt: 60 } } };
  const points = [{ lat: 48.75, lng: 2.1, name: 'LFPN' }, { lat: 49.1, lng: 2.3, name: 'PT' }, { lat: 49.45, lng: 2.11, name: 'LFOB' }];
  const totalNm = pathLengthNM(points);
  const verticalPlan = {
    constraints: [
      { id: 'route_start_altitude', distanceNm: 0, altitudeFt: 300 }, { id: 'route_initial_segment_altitude', distanceNm: 20, altitudeFt: 4500, manual: true },
      { id: 'route_end_altitude', distanceNm: totalNm, altitudeFt: 300 },
    ],
    alternateConstraint: null,
  };
  const { manager } = await startNative({ navs: [navDoc('a', { aircraftId: 'ac-t', points, verticalPlan }), navDoc('b')], aircraft: [climber] });
  await initAircraftProfiles();
  manager.renderNavList();
  const timing = createRouteTiming({ aircraft: aircraftProfileById('ac-t'), routePoints: points, verticalPlan, useForecastWind: false, windSamples: null });
  let legsMin = 0;
  for (let index = 1, startNm = 0; index < points.length; startNm += distNM(points[index - 1], points[index]), index += 1) {
    legsMin += timing.segment(startNm, distNM(points[index - 1], points[index])).segMin;
  }
  const card = [...document.querySelectorAll('.nav-item')].find((row) => row.querySelector('.nav-item-name').textContent === 'Navigation a');
  const shown = card.querySelector('.nav-item-duration').textContent.split(' · ')[0];
  assert.equal(shown, `${Math.round(legsMin)} min`);
  assert.notEqual(Math.round(legsMin), Math.round((totalNm / 100) * 60), 'la montée lente compte');
});

// La navigation ouverte : sa fiche dit le temps de la route à l'écran, avec le plan que le profil
// a posé après l'ouverture (pas encore écrit dans le document), et suit chaque redessin.
test('durée de la fiche ouverte : le plan à l’écran, suivi à chaque redessin de la route', async () => {
  const climber = { id: 'ac-t', ...ROUTE_AIRCRAFT, performance: { ...ROUTE_AIRCRAFT.performance, climb: { seaLevelRateFpm: 300, ceilingFt: 0, indicatedSpeedKt: 60 } } };
  const points = [{ lat: 48.75, lng: 2.1, name: 'LFPN' }, { lat: 49.45, lng: 2.11, name: 'LFOB' }];
  const totalNm = pathLengthNM(points);
  const { manager } = await startNative({ navs: [navDoc('a', { aircraftId: 'ac-t', points }), navDoc('b')], aircraft: [climber] });
  await initAircraftProfiles();
  await manager.loadNav(0);
  const openCard = () => document.querySelector('#activeNav .nav-item-duration').textContent.split(' · ')[0];
  const liveMin = () => manager.formatDurationMin(createRouteTiming().route().segMin);
  assert.equal(openCard(), liveMin());
  // Le profil pose une croisière haute : la montée lente allonge le temps.
  const before = openCard();
  state.verticalPlan.constraints = [
    { id: 'route_start_altitude', distanceNm: 0, altitudeFt: 300 }, { id: 'route_initial_segment_altitude', distanceNm: 10, altitudeFt: 6500 },
    { id: 'route_end_altitude', distanceNm: totalNm, altitudeFt: 300 },
  ];
  document.dispatchEvent(new window.Event('ventrel:route-redrawn'));
  assert.equal(openCard(), liveMin());
  assert.notEqual(openCard(), before, 'la croisière haute compte');
  manager.renderNavList();
  assert.equal(openCard(), liveMin(), 'la liste refaite garde le temps à l’écran');
});

describe('renommage', () => {
  const KEPT_DATE = '2026-04-01T10:00:00.000Z';
  const activeName = () => document.querySelector('#activeNav .nav-item-name')?.textContent;

  async function renameOpen(manager, typed, { keys = [], blur = false }) {
    document.querySelector('#activeNav .nav-item-name').dispatchEvent(new window.MouseEvent('dblclick', { bubbles: true }));
    const input = document.querySelector('#activeNav .nav-rename-input');
    assert.ok(input, 'le nom devient un champ');
    input.value = typed;
    for (const key of keys) input.dispatchEvent(new window.KeyboardEvent('keydown', { key }));
    if (blur) input.dispatchEvent(new window.FocusEvent('blur'));
    for (let i = 0; i < 4; i += 1) await settle();
  }

  const cases = [
    { label: 'Entrée : nom coupé de ses blancs', typed: '  Tour de Paris  ', keys: ['Enter'], expected: 'Tour de Paris' },
    { label: 'quitter le champ valide', typed: 'Par la sortie', blur: true, expected: 'Par la sortie' },
    { label: 'Entrée puis sortie du champ : une seule écriture', typed: 'Une fois', keys: ['Enter'], blur: true, expected: 'Une fois' },
    { label: 'Échap abandonne, même suivi de la sortie du champ', typed: 'Autre', keys: ['Escape'], blur: true, expected: null },
    { label: 'nom inchangé', typed: ' Navigation a ', keys: ['Enter'], expected: null },
    { label: 'nom vide', typed: '   ', keys: ['Enter'], expected: null },
    // Le renommage ne contrôle pas les doublons (seule la création le fait).
    { label: 'nom d’une autre navigation', typed: 'NAVIGATION B', keys: ['Enter'], expected: 'NAVIGATION B' },
  ];
  for (const { label, typed, keys, blur, expected } of cases) {
    test(`navigation ouverte : ${label}`, async () => {
      const { manager, puts, store } = await startNative({ navs: [navDoc('a'), navDoc('b')] });
      await manager.loadNav(0);
      await renameOpen(manager, typed, { keys, blur });
      if (expected === null) {
        assert.equal(puts().length, 0);
        assert.equal(state.currentNavName, 'Navigation a');
        assert.equal(activeName(), 'Navigation a');
        return;
      }
      assert.deepEqual(puts().map((doc) => [doc.id, doc.name, doc.date]), [['a', expected, KEPT_DATE]], 'écrite une fois, sans être redatée');
      assert.equal(store.navs.find((doc) => doc.id === 'a').name, expected);
      assert.equal(state.currentNavName, expected);
      assert.equal(loadPrefs().lastNavName, expected);
      assert.equal(activeName(), expected);
    });
  }

  test('une autre navigation se renomme sans toucher à la navigation ouverte', async () => {
    const { manager, puts } = await startNative({ navs: [navDoc('a'), navDoc('b')] });
    await manager.loadNav(0);
    manager.startRename(1);
    const input = document.querySelector('#navList .nav-rename-input');
    input.value = 'Vers Beauvais';
    input.dispatchEvent(new window.KeyboardEvent('keydown', { key: 'Enter' }));
    for (let i = 0; i < 4; i += 1) await settle();
    assert.deepEqual(puts().map((doc) => [doc.id, doc.name]), [['b', 'Vers Beauvais']]);
    assert.equal(state.currentNavName, 'Navigation a');
    assert.equal(loadPrefs().lastNavName, 'Navigation a');
    assert.deepEqual([...document.querySelectorAll('#navList .nav-item-name')].map((node) => node.textContent), ['Vers Beauvais']);
  });

  test('une écriture en échec est signalée et ne laisse pas le nouveau nom, ni à l’écran ni à la sauvegarde suivante', async () => {
    const fail = {};
    const { manager, store } = await startNative({ navs: [navDoc('a'), navDoc('b')], fail });
    await manager.loadNav(0);
    fail.db_put_navigation = 'disque plein';
    await renameOpen(manager, 'Perdue', { keys: ['Enter'] });
    assert.equal(document.querySelector('.app-alert-message')?.textContent, 'Renommage impossible: disque plein');
    assert.equal(state.currentNavName, 'Navigation a');
    assert.equal(activeName(), 'Navigation a');

    delete fail.db_put_navigation;
    state.routePoints = [{ lat: 47, lng: 1 }];
    await manager.flushAutosave();
    assert.equal(store.navs.find((doc) => doc.id === 'a').name, 'Navigation a');
  });
});

describe('fichiers d’échange', () => {
  // Un document complet tel qu'une sauvegarde l'écrit, pour qu'un aller-retour se compare octet
  // pour octet.
  const saved = (id, name, overrides = {}) => ({
    id, name, date: '2026-04-11T09:30:12.512Z', sortOrder: -1,
    points: [{ lat: 43.6, lng: 6.1, name: 'LFMQ' }, { lat: 43.8, lng: 6.3 }],
    hdgPositions: { 0: { lat: 43.7, lng: 6.2 } }, tickInterval: 2,
    verticalPlan: { constraints: [{ id: 'c1', distanceNm: 4, altitudeFt: 3500 }], alternateConstraint: null },
    aircraftId: 'ac-1', plannedDepartureAt: '2026-04-12T08:00:00.000Z', useForecastWind: true,
    departureIsAirport: true, arrivalIsAirport: true, alternateAirport: null, alternateHdgPosition: null,
    center: { lat: 43.7, lng: 6.2 }, zoom: 9, annotations: [{ kind: 'note', text: 'x' }], airspaceCards: [],
    ...overrides,
  });
  const fileInput = (text) => ({ files: [new File([text], 'plans.json')], value: 'C:\\fakepath\\plans.json' });
  const alertText = () => document.querySelector('.app-alert-message')?.textContent ?? null;
  const listedNames = () => [...document.querySelectorAll('#activeNav .nav-item-name, #navList .nav-item-name')]
    .map((node) => node.textContent).sort();

  async function exported(options, { answer = true, fail = null } = {}) {
    const bench = await startNative(options);
    await bench.manager.loadNav(0);
    const saveCalls = [];
    const invoke = globalThis.__VENTREL__.core.invoke;
    globalThis.__VENTREL__.core.invoke = (name, args) => {
      if (name !== 'save_json') return invoke(name, args);
      saveCalls.push(args);
      return fail ? Promise.reject(fail) : Promise.resolve(answer);
    };
    const result = await bench.manager.exportActiveNav();
    return { ...bench, result, saveCalls };
  }

  test('export puis import sur une autre installation : le document revient octet pour octet, sous un identifiant neuf', async () => {
    const original = saved('nav-a', 'Tour du Verdon / été');
    const { result, saveCalls, store } = await exported({ navs: [original] });
    assert.equal(result, true);
    assert.equal(saveCalls.length, 1);
    assert.equal(saveCalls[0].defaultName, 'Tour_du_Verdon____t_.json');
    assert.ok(saveCalls[0].content.startsWith(NAV_FILE_HEADER));
    assert.equal(await navFileText(saveCalls[0].content, DEFAULT_EXPORT_KEY), JSON.stringify([store.navs[0]]));

    await resetPage(mock);
    mock.timers.enable({ apis: ['setTimeout', 'Date'], now: Date.parse('2026-05-02T08:00:00.000Z') });
    const other = await startNative({ navs: [saved('nav-b', 'Autre')] });
    const before = copy(other.store.navs);
    const input = fileInput(saveCalls[0].content);
    assert.equal(await other.manager.importNavs(input), 1);
    assert.equal(input.value, '', 'le même fichier peut être repris');
    assert.equal(alertText(), '1 plan de vol importé.');
    assert.deepEqual(other.store.navs[0], before[0], 'la navigation existante n’est ni redatée ni réécrite');
    const [, imported] = other.store.navs;
    assert.notEqual(imported.id, 'nav-a');
    assert.equal(JSON.stringify({ ...imported, id: 'nav-a' }), JSON.stringify(original));
    assert.equal(callsOf(other.calls, 'db_put_navigations').length, 0);
    assert.deepEqual(listedNames(), ['Autre', 'Tour du Verdon / été']);
  });

  test('la clé réglée remplace la clé intégrée', async () => {
    const key = { passphrase: 'phrase-de-ce-club', saltHex: '0011223344' };
    const bench = await startNative({ navs: [saved('nav-a', 'A')] });
    await bench.manager.loadNav(0);
    bench.store.settings.navExportKey = key;
    const calls = [];
    const invoke = globalThis.__VENTREL__.core.invoke;
    globalThis.__VENTREL__.core.invoke = (name, args) => (name === 'save_json' ? (calls.push(args), Promise.resolve(true)) : invoke(name, args));
    await bench.manager.exportActiveNav();
    assert.equal(await navFileText(calls[0].content, key), JSON.stringify([bench.store.navs[0]]));
    await assert.rejects(navFileText(calls[0].content, DEFAULT_EXPORT_KEY));
  });

  test('un export en échec est montré au pilote ; une annulation ne dit rien', async () => {
    const failed = await exported({ navs: [saved('nav-a', 'A')] }, { fail: 'écriture fichier: Permission non accordée' });
    assert.equal(failed.result, false);
    assert.equal(alertText(), 'Export impossible: écriture fichier: Permission non accordée');
    dismissAlerts();
    await resetPage(mock);
    mock.timers.enable({ apis: ['setTimeout', 'Date'], now: Date.parse('2026-05-01T08:00:00.000Z') });
    const cancelled = await exported({ navs: [saved('nav-a', 'A')] }, { answer: false });
    assert.equal(cancelled.result, false);
    assert.equal(alertText(), null);
  });

  test('identifiants et noms : une collision d’identifiant n’échoue pas, un nom déjà pris est sauté', async () => {
    const file = JSON.stringify([
      saved('nav-a', 'Reprise'),
      saved('nav-x', 'Existante'),
      saved('nav-y', 'Double'),
      saved('nav-y', 'Double', { zoom: 3 }),
      { name: 'Sans identifiant', points: [{ lat: 1, lng: 2 }, null, 'x'], evil: '<img src=x onerror=alert(1)>' },
      'pas un objet',
    ]);
    const { manager, store, puts } = await startNative({ navs: [saved('nav-a', 'Existante')] });
    assert.equal(await manager.importNavs(fileInput(file)), 3);
    // Rien n'est sauté en silence : les noms déjà pris et l'entrée illisible sont dits.
    assert.equal(alertText(), '3 plans de vol importés. Noms déjà utilisés, non importés : Existante, Double. 1 entrée illisible, non importée.');
    assert.deepEqual(store.navs.map((doc) => doc.name), ['Existante', 'Reprise', 'Double', 'Sans identifiant']);
    assert.equal(new Set(store.navs.map((doc) => doc.id)).size, 4);
    assert.equal(store.navs[0].id, 'nav-a');
    assert.equal(store.navs[2].zoom, 9, 'le premier des deux homonymes');
    assert.deepEqual(store.navs[3].points, [{ lat: 1, lng: 2 }]);
    assert.equal('evil' in store.navs[3], false, 'un champ inconnu n’est pas repris');
    assert.equal(store.navs[3].sortOrder, 3);
    assert.equal(puts().length, 3, 'un document écrit à la fois');
    // La liste en mémoire suit la base : rechargée, elle est la même.
    assert.deepEqual(listedNames(), ['Double', 'Existante', 'Reprise', 'Sans identifiant']);
    assert.deepEqual((await manager.reloadNavsFromDb()).map((doc) => doc.name), store.navs.map((doc) => doc.name));
  });

  test('JSON en clair, nom balisé montré comme texte', async () => {
    const { manager, store } = await startNative({ navs: [] });
    const name = '<b onmouseover="x()">Gras</b>';
    assert.equal(await manager.importNavs(fileInput(JSON.stringify([saved('nav-z', name)]))), 1);
    assert.equal(store.navs[0].name, name);
    assert.deepEqual(listedNames(), [name]);
    assert.equal(document.querySelector('#savePanel b'), null);
  });

  test('fichiers refusés : message unique, rien d’écrit', async () => {
    const encryptedObject = await encryptNavFile('{"name":"objet"}', DEFAULT_EXPORT_KEY);
    const tampered = (await encryptNavFile('[]', DEFAULT_EXPORT_KEY)).slice(0, -4) + 'AAAA';
    const cases = [
      ['objet JSON en clair', '{"name":"objet"}'],
      ['objet JSON chiffré', encryptedObject],
      ['JSON invalide', '[{"name":'],
      ['chiffré altéré', tampered],
      ['Base64 invalide', `${NAV_FILE_HEADER}%%%`],
    ];
    for (const [label, text] of cases) {
      const { manager, calls, store } = await startNative({ navs: [saved('nav-a', 'A')] });
      const before = copy(store.navs);
      assert.equal(await manager.importNavs(fileInput(text)), 0, label);
      assert.equal(alertText(), 'Fichier invalide ou corrompu.', label);
      assert.equal(callsOf(calls, 'db_put_navigation').length + callsOf(calls, 'db_put_navigations').length, 0, label);
      assert.deepEqual(store.navs, before, label);
      dismissAlerts();
      await resetPage(mock);
      mock.timers.enable({ apis: ['setTimeout', 'Date'], now: Date.parse('2026-05-01T08:00:00.000Z') });
    }
  });

  test('une écriture en échec au milieu garde les documents déjà écrits et la liste en accord avec la base', async () => {
    const fail = {};
    const { manager, store } = await startNative({ navs: [saved('nav-a', 'A')], fail });
    let writes = 0;
    const invoke = globalThis.__VENTREL__.core.invoke;
    globalThis.__VENTREL__.core.invoke = (name, args) => {
      if (name === 'db_put_navigation' && ++writes === 2) return Promise.reject(new Error('disque plein'));
      return invoke(name, args);
    };
    const file = JSON.stringify([saved('n1', 'B'), saved('n2', 'C'), saved('n3', 'D')]);
    assert.equal(await manager.importNavs(fileInput(file)), 1);
    assert.equal(alertText(), 'Sauvegarde impossible: disque plein');
    assert.deepEqual(store.navs.map((doc) => doc.name), ['A', 'B']);
    assert.deepEqual(listedNames(), ['A', 'B']);
  });
});
