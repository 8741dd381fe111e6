import { afterEach, beforeEach, mock, test } from 'node:test';
import assert from 'node:assert/strict';

import { installDom } from './support/dom.js';
import { installBridge, removeBridge, settle } from './support/fakeBridge.js';
import { state } from '../src/js/state.js';
import { DEV_MENU_WINDOW_MS, initDevMenu } from '../src/js/ui/DevMenu.js';

// Certains modules de la page écoutent le document dès leur évaluation.
const importDom = installDom();
const { APP_SERVICES, WINDOW_GLOBALS } = await import('../src/js/appServices.js');
const { bootApp, MAP_READY_WAIT_MS } = await import('../src/js/app.js');
importDom.remove();

const PANEL = `<input id="decl" type="hidden"><span id="declSrc"></span><button id="saveBtn"></button>
<div id="devMenu" class="dev-menu dev-menu-hidden" hidden></div>
<div id="zoomTuningPanel" class="panel open"></div><button id="zoomTuningBtn" class="active"></button>
<div id="issueReportPanel" class="panel open"></div><button id="issueReportBtn" class="active"></button>
<div id="overlayPanel">
  <input type="checkbox" data-asp-filter="CTR"><input type="checkbox" data-asp-filter="FIR">
  <input type="checkbox" data-apt-filter="ulm"><input type="checkbox" data-apt-filter="private">
  <input type="checkbox" data-overlay="apt"><input type="checkbox" data-overlay="nav"><input type="checkbox" data-overlay="obs">
  <input id="searchField" type="text">
</div>`;

// Ordre du démarrage : chaque nom est une fonction des services, notée à son appel.
const START_ORDER = [
  'initDeclarativeActions', 'initMobileUi', 'initStorage', 'initMap', 'createLayerGroup',
  'initRouteEvents', 'initRuler', 'initAnnotations', 'initOverlay', 'initAirfieldRoleTabs', 'initSearch', 'initAirfieldVac',
  'initGeojsonDataPanel', 'initDataUpdateNotifier', 'initAppUpdates', 'initSettingsMenu', 'initSettingsPanel',
  'initAircraftProfiles', 'initAircraftPanel', 'initVerticalProfile', 'initFlightMode', 'initMeteogram', 'initMapContextMenu',
  'initUserWaypoints', 'initFlightTrackLayer', 'whenReady', 'loadPrefs', 'connectDrawingLayers', 'initDrawingLayerToggle',
  'setRouteSnapEnabled', 'setVacAutoDisplay', 'loadOverlayTuningPrefs', 'initOverlayTuningTool', 'initOaciRenderConsole',
  'initWeatherTool', 'initWeatherView', 'initWeatherRenderTuningTool', 'initIssueReporter', 'initSync', 'initSyncIndicator',
  'restoreMapSource', 'toggleOverlayLayer', 'refreshOverlayTuningTool', 'getMagneticDeclination',
  'refreshRouteHeadingModeControl', 'initFlightPlanPanel', 'loadLastNav',
];

const SAVED_FIELDS = ['map', 'aspFilters', 'aptFilters', 'routeHeadingMode', 'routePoints', 'drawingsLayer', 'routeContainerLayer'];
let saved;
let dom;
let calls;

function fakeMapView() {
  const listeners = {};
  const view = {
    center: { lat: 43.3, lng: 5.37 },
    on(type, fn) { (listeners[type] ??= []).push(fn); },
    getCenter() { return view.center; },
    moveTo(lat, lng) {
      view.center = { lat, lng };
      for (const fn of listeners.moveend ?? []) fn();
    },
  };
  return view;
}

// Doublures de tous les services : chacune note son nom ; `overrides` remplace des réponses.
function services(overrides = {}) {
  calls = [];
  const record = (name, answer) => (...args) => {
    calls.push({ name, args });
    return answer ? answer(...args) : undefined;
  };
  const answers = {
    initMap: () => { state.map = fakeMapView(); },
    createLayerGroup: () => ({ addTo() { return this; } }),
    whenReady: () => Promise.resolve(),
    loadPrefs: () => ({}),
    getMagneticDeclination: () => 1.64,
    restoreMapSource: async () => true,
    hasBridge: () => false,
    getInvoke: () => null,
    t: (key) => key,
    ...overrides,
  };
  const doubles = {};
  for (const [name, value] of Object.entries(APP_SERVICES)) {
    doubles[name] = typeof value === 'function' ? record(name, answers[name]) : value;
  }
  doubles.windowGlobals = { toggleDraw: () => 'toggleDraw' };
  return doubles;
}

const progress = {
  async run(_name, fn) {
    try {
      return await fn();
    } catch {
      return undefined;
    }
  },
};

const names = () => calls.map((call) => call.name);
const argsOf = (name) => calls.filter((call) => call.name === name).map((call) => call.args);
const box = (selector) => document.querySelector(selector);

beforeEach(() => {
  saved = Object.fromEntries(SAVED_FIELDS.map((field) => [field, structuredClone(state[field] ?? null)]));
  state.routePoints = [];
  dom = installDom({ html: PANEL, url: 'http://ventrel-app.localhost/index.html' });
  globalThis.CSS = { escape: (value) => value };
});

afterEach(() => {
  for (const field of SAVED_FIELDS) state[field] = saved[field];
  dom.remove();
  delete globalThis.CSS;
  removeBridge();
  mock.restoreAll();
  mock.timers.reset();
});

test('le démarrage appelle les modules dans l’ordre fixé et publie les globaux à la fin', async () => {
  const doubles = services({ loadPrefs: () => ({ overlays: ['apt'] }) });
  await bootApp(progress, doubles);
  const seen = names().filter((name) => START_ORDER.includes(name));
  // Une seule occurrence par nom suffit à lire l'ordre : les groupes de calques sont sept.
  assert.deepEqual([...new Set(seen)], START_ORDER);
  assert.equal(argsOf('createLayerGroup').length, 7);
  assert.equal(window.toggleDraw(), 'toggleDraw');
  assert.equal(typeof window._navDirty, 'function');
  assert.equal(typeof window._promptNewFlightPlan, 'function');
  // Le panneau des données recharge les surcouches ; une mise à jour vide d'abord la sauvegarde.
  assert.equal(argsOf('initGeojsonDataPanel')[0][0].reloadOverlays, doubles.reloadGeojsonData);
  argsOf('initAppUpdates')[0][0].flushNavigation();
  assert.deepEqual(argsOf('flushAutosave'), [[{ refreshList: false }]]);
});

test('une étape qui lève est journalisée en français et les suivantes sont faites', async () => {
  const errors = mock.method(console, 'error', () => {});
  const fail = () => { throw new Error('panne'); };
  await bootApp(progress, services({ initRuler: fail, getMagneticDeclination: fail, initWeatherTool: async () => fail() }));
  for (const later of ['initAnnotations', 'initWeatherView', 'restoreMapSource', 'initFlightPlanPanel', 'loadLastNav']) {
    assert.ok(names().includes(later), later);
  }
  assert.equal(typeof window.toggleDraw, 'function');
  const logged = errors.mock.calls.map((call) => call.arguments[0]);
  assert.ok(logged.some((text) => text.includes('règle') && text.includes('panne')), logged.join('\n'));
  assert.ok(logged.some((text) => text.includes('déclinaison')), logged.join('\n'));
});

test('préférences rendues sans être réécrites : visibilités, accrochage, schémas, mode de cap', async () => {
  const cases = [
    [{}, [true, true], true, true, 'magnetic'],
    [{ drawingsVisible: false }, [false, false], true, true, 'magnetic'],
    [{ drawingsVisible: false, routeVisible: true, routeSnapEnabled: false, vacAutoDisplay: false, routeHeadingMode: 'true' }, [false, true], false, false, 'true'],
    [{ routeHeadingMode: 'grid' }, [true, true], true, true, 'magnetic'],
  ];
  for (const [prefs, toggles, snap, vac, heading] of cases) {
    state.routeHeadingMode = 'magnetic';
    await bootApp(progress, services({ loadPrefs: () => prefs }));
    const label = JSON.stringify(prefs);
    assert.deepEqual(argsOf('initDrawingLayerToggle')[0], toggles, label);
    assert.deepEqual(argsOf('setRouteSnapEnabled')[0], [snap, { persist: false }], label);
    assert.deepEqual(argsOf('setVacAutoDisplay')[0], [vac, { persist: false }], label);
    assert.equal(state.routeHeadingMode, heading, label);
  }
});

test('filtres des espaces et des aérodromes rendus selon leurs règles', async () => {
  const cases = [
    // Tout faux : ignoré, les défauts cochent les cases.
    [{ aspFilters: { CTR: false, FIR: false } }, { CTR: true, FIR: false }],
    [{ aspFilters: { CTR: false, FIR: true } }, { CTR: false, FIR: true }],
  ];
  const defaults = structuredClone(state.aspFilters);
  for (const [prefs, expected] of cases) {
    state.aspFilters = structuredClone(defaults);
    await bootApp(progress, services({ loadPrefs: () => prefs }));
    assert.equal(state.aspFilters.CTR, expected.CTR);
    assert.equal(state.aspFilters.FIR, expected.FIR);
    assert.equal(box('[data-asp-filter="CTR"]').checked, expected.CTR);
    assert.equal(box('[data-asp-filter="FIR"]').checked, expected.FIR);
  }

  const aptDefaults = structuredClone(state.aptFilters);
  const aptCases = [
    [{ aptFilters: { ulm: false, private: false, ppr: false } }, { ulm: false, private: true, ppr: true }],
    [{ aptFilters: { ulm: false, private: false, ppr: false }, aptFilterLogicVersion: 1 }, { ulm: false, private: true, ppr: true }],
    [{ aptFilters: { ulm: true, private: false, ppr: false }, aptFilterLogicVersion: 2 }, { ulm: true, private: false, ppr: false }],
  ];
  for (const [prefs, expected] of aptCases) {
    state.aptFilters = structuredClone(aptDefaults);
    await bootApp(progress, services({ loadPrefs: () => prefs }));
    for (const [key, value] of Object.entries(expected)) assert.equal(state.aptFilters[key], value, `${JSON.stringify(prefs)} ${key}`);
    assert.equal(box('[data-apt-filter="private"]').checked, expected.private);
    assert.equal(box('[data-apt-filter="ulm"]').checked, expected.ulm);
  }
});

test('fond gardé, surcouches gardées cochées et allumées sans réécrire les préférences', async () => {
  await bootApp(progress, services({ loadPrefs: () => ({ mapSource: 'weather', overlays: ['apt', 'obs'] }) }));
  assert.deepEqual(argsOf('restoreMapSource'), [['weather']]);
  assert.deepEqual(argsOf('toggleOverlayLayer'), [['apt', true, { persist: false }], ['obs', true, { persist: false }]]);
  assert.deepEqual([box('[data-overlay="apt"]').checked, box('[data-overlay="nav"]').checked, box('[data-overlay="obs"]').checked], [true, false, true]);
});

test('déclinaison du point de référence, recalculée seulement au changement de maille de 0,05°', async () => {
  await bootApp(progress, services());
  assert.deepEqual(argsOf('getMagneticDeclination'), [[43.2965, 5.3698]]);
  assert.equal(box('#decl').value, '1.6');
  assert.equal(box('#declSrc').textContent, '°');
  state.map.moveTo(43.5, 5.5);
  state.map.moveTo(43.51, 5.52);
  state.map.moveTo(43.5, 5.5);
  assert.equal(argsOf('getMagneticDeclination').length, 2);
  state.map.moveTo(43.6, 5.5);
  assert.deepEqual(argsOf('getMagneticDeclination').at(-1), [43.6, 5.5]);
});

test('route restaurée redessinée quand le moteur est prêt ; phase carte bornée à 8 s', async () => {
  state.routePoints = [{ lat: 43, lng: 5 }];
  await bootApp(progress, services());
  await settle();
  assert.equal(argsOf('redrawRoute').length, 1);

  mock.timers.enable({ apis: ['setTimeout'] });
  let ended = false;
  const boot = bootApp(progress, services({ whenReady: () => new Promise(() => {}) })).then(() => { ended = true; });
  for (let round = 0; round < 20 && !ended; round += 1) {
    mock.timers.tick(MAP_READY_WAIT_MS / 4);
    await settle();
  }
  await boot;
  assert.equal(ended, true);
});

function key(target, value, extra = {}) {
  target.dispatchEvent(new window.KeyboardEvent('keydown', { key: value, bubbles: true, ...extra }));
}

function typeCode(code, { target = document.body, clock, stepMs = 100 } = {}) {
  for (const letter of code) {
    key(target, letter);
    clock.now += stepMs;
  }
}

test('menu développeur : code tapé hors des champs en 6 s, réglage du code, Échap', async () => {
  const menu = () => box('#devMenu');
  const cases = [
    ['tapé dans un champ', { target: 'searchField' }, false],
    ['tapé dehors en 1 s', {}, true],
    ['tapé avec une pause au-delà de 6 s', { stepMs: DEV_MENU_WINDOW_MS / 8 }, false],
    ['avec Ctrl', { ctrl: true }, false],
  ];
  for (const [label, { target, stepMs, ctrl }, shown] of cases) {
    dom.remove();
    dom = installDom({ html: PANEL, url: 'http://ventrel-app.localhost/index.html' });
    const clock = { now: 1000 };
    await initDevMenu({ code: 'quokka-tune', now: () => clock.now, hasBridge: () => false, location: { hostname: 'ventrel-app.localhost' } });
    const element = target ? box(`#${target}`) : document.body;
    if (ctrl) {
      for (const letter of 'quokka-tune') key(element, letter, { ctrlKey: true });
    } else {
      typeCode('quokka-tune', { target: element, clock, stepMs });
    }
    assert.equal(!menu().hidden, shown, label);
    assert.equal(document.documentElement.classList.contains('dev-mode'), shown, label);
  }

  // Code réglé ailleurs que par défaut ; Échap cache et ferme les deux panneaux.
  const clock = { now: 0 };
  dom.remove();
  dom = installDom({ html: PANEL, url: 'http://ventrel-app.localhost/index.html' });
  await initDevMenu({ code: 'ab-cd', now: () => clock.now, hasBridge: () => false, location: { hostname: 'x' } });
  typeCode('xxquokka-tune', { clock });
  assert.equal(menu().hidden, true);
  typeCode('AB-CD', { clock });
  assert.equal(menu().hidden, false);
  assert.equal(menu().classList.contains('dev-menu-hidden'), false);
  key(document.body, 'Escape');
  assert.equal(menu().hidden, true);
  assert.equal(document.documentElement.classList.contains('dev-mode'), false);
  assert.equal(box('#zoomTuningPanel').classList.contains('open'), false);
  assert.equal(box('#issueReportBtn').classList.contains('active'), false);
});

test('menu développeur montré d’emblée : page locale sans coquille, ou mode développeur de la coquille', async () => {
  const cases = [
    ['localhost sans coquille', false, 'localhost', null, true],
    ['page de l’application sans coquille', false, 'ventrel-app.localhost', null, false],
    ['coquille en mode développeur', true, 'localhost', () => true, true],
    ['coquille hors mode développeur', true, 'localhost', () => false, false],
    ['coquille en échec', true, 'localhost', () => { throw new Error('absent'); }, false],
  ];
  for (const [label, bridge, hostname, answer, shown] of cases) {
    dom.remove();
    dom = installDom({ html: PANEL });
    const bridgeCalls = bridge ? installBridge(answer) : [];
    const invoke = (name, args) => globalThis.__VENTREL__.core.invoke(name, args);
    await initDevMenu({ code: 'quokka-tune', invoke, hasBridge: () => bridge, location: { hostname } });
    assert.equal(!box('#devMenu').hidden, shown, label);
    if (bridge) assert.deepEqual(bridgeCalls.map((call) => call.name), ['is_dev_mode'], label);
    removeBridge();
  }
});

test('code du menu développeur : réglage `devMenuAccessCode`, sinon le code par défaut', async () => {
  const { devMenuAccessCode } = await import('../src/js/ui/DevMenu.js');
  assert.equal(devMenuAccessCode({}), 'quokka-tune');
  assert.equal(devMenuAccessCode({ devMenuAccessCode: '  ' }), 'quokka-tune');
  assert.equal(devMenuAccessCode({ devMenuAccessCode: 'Zebu-Nine' }), 'zebu-nine');
});

test('les globaux de la page nomment les fonctions des modules', () => {
  const expected = ['toggleDraw', 'toggleRouteSnap', 'undoPoint', 'clearRoute', 'promptNewRoute', 'cancelNewRoute', 'confirmNewRoute',
    'setTickInterval', 'redrawRoute', 'toggleRouteHeadingMode', 'toggleVacAutoDisplay', 'toggleUserWaypoints', 'toggleVerticalProfile',
    'refreshVerticalProfile', 'toggleFlightMode', 'toggleMeteogramPickMode', 'togglePanel', 'setMapSource', 'loadNav', 'deleteNav',
    'startRename', 'exportActiveNav', 'importNavs', 'getAnnotations', 'loadAnnotations', 'openPrintDialog', 'closePrintDialog',
    'enterPrintPlacementMode', 'openKneeboardDialog', 'openHelpViewer', 'toggleOverlayPanel', 'toggleOverlayLayer', 'reloadGeojsonData',
    'toggleAirspaceInspectorMode'];
  assert.deepEqual(Object.keys(WINDOW_GLOBALS).sort(), expected.sort());
  for (const name of expected) assert.equal(typeof WINDOW_GLOBALS[name], 'function', name);
});
