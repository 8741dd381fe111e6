import { after, before, beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { state } from '../../src/js/state.js';
import { loadPrefs } from '../../src/js/storage/PrefsManager.js';
import { distNM, trueBearing } from '../../src/js/utils/geo.js';
import { pageMarkup } from '../support/dom.js';
import { mountMapView } from '../support/fakeMaplibre.js';
import {
  LOCAL_FLIGHT_HEADINGS_DEG, LOCAL_FLIGHT_OFFSET_NM, initialRoutePoints, isAirfieldRoutePoint, sameAirfield,
} from '../../src/js/route/NewRouteAirfields.js';
import { deleteHdgForWaypoint, insertHdgForSegment, legIndexOf } from '../../src/js/route/RouteEdits.js';

// Les modules de la page lisent le document dès leur chargement : la carte d'essai d'abord.
const mounted = mountMapView();
const engine = mounted.map;
const {
  mobileWaypointDragPoint, routeEditInteractionsEnabled, routePointCreationEnabled, setMobileFplEditMode,
} = await import('../../src/js/route/RouteEditMode.js');
const {
  _resetRouteEditTargets, _routeEditDecorations, clearRouteEditDecorations, installRouteEditHandles,
  routePointDragActive,
} = await import('../../src/js/route/RouteEditHandles.js');
const routes = await import('../../src/js/route/RouteManager.js');

const LFML = { lat: 43.4367, lng: 5.2150, icao: 'LFML', name: ' Marseille Provence ' };
const LFMV = { lat: 43.9073, lng: 4.9018, icao: 'LFMV', name: '' };

const near = (actual, expected, tolerance, label) =>
  assert.ok(Math.abs(actual - expected) <= tolerance, `${label}: ${actual} au lieu de ${expected}`);

describe('terrains d’une nouvelle navigation', () => {
  test('deux terrains, vol local, terrain manquant', () => {
    assert.deepEqual(initialRoutePoints(LFML, LFMV), [
      { lat: LFML.lat, lng: LFML.lng, name: 'Marseille Provence' },
      { lat: LFMV.lat, lng: LFMV.lng, name: 'LFMV' },
    ]);
    for (const [departure, arrival] of [[null, LFMV], [LFML, undefined], [undefined, null]]) {
      assert.deepEqual(initialRoutePoints(departure, arrival), []);
    }
    // 2° ouest : les caps magnétiques 045° et 135° sont les vrais 043° et 133°.
    const local = initialRoutePoints(LFMV, { ...LFMV }, -2);
    assert.equal(local.length, 4);
    assert.deepEqual(local[0], local[3]);
    [43, 133].forEach((bearing, i) => {
      const point = local[i + 1];
      assert.equal(point.name, undefined, 'point du tour de piste sans nom');
      near(distNM(local[0], point), LOCAL_FLIGHT_OFFSET_NM, 1e-6, 'distance');
      near(trueBearing(local[0], point), bearing, 0.01, 'cap vrai');
    });
    // Déclinaison illisible : 0.
    const plain = initialRoutePoints(LFMV, LFMV, Number.NaN);
    near(trueBearing(plain[0], plain[1]), LOCAL_FLIGHT_HEADINGS_DEG[0], 0.01, 'sans déclinaison');
  });

  test('même terrain : par identifiant quand les deux en ont, sinon par position au millionième', () => {
    const cases = [
      [{ id: 7, lat: 1, lng: 1 }, { id: '7', lat: 2, lng: 2 }, true, 'ids égaux en texte'],
      [{ id: 7, lat: 1, lng: 1 }, { id: 8, lat: 1, lng: 1 }, false, 'ids différents, même lieu'],
      [{ id: 7, lat: 1, lng: 1 }, { lat: 1 + 5e-7, lng: 1 }, true, 'un seul id : position'],
      [{ lat: 1, lng: 1 }, { lat: 1 + 2e-6, lng: 1 }, false, 'position trop loin'],
      [null, { lat: 1, lng: 1 }, false, 'absent'],
    ];
    for (const [a, b, expected, label] of cases) assert.equal(sameAirfield(a, b), expected, label);
  });

  test('points protégés seulement tant que leur drapeau est levé', () => {
    const route = (departureIsAirport, arrivalIsAirport) => ({
      routePoints: [LFML, { lat: 43.6, lng: 5 }, LFMV], departureIsAirport, arrivalIsAirport,
    });
    const cases = [
      [route(true, false), 0, true], [route(false, true), 0, false], [route(true, false), 2, false],
      [route(false, true), 2, true], [route(true, true), 1, false], [route(true, true), 5, false],
      [route(true, true), -1, false], [route(true, true), 0.5, false], [route(true, true), '0', false],
    ];
    for (const [model, index, expected] of cases) {
      assert.equal(isAirfieldRoutePoint(index, model), expected, `${JSON.stringify(index)} ${model.departureIsAirport}/${model.arrivalIsAirport}`);
    }
  });
});

describe('gestes permis et montée du point sous le doigt', () => {
  test('édition et création selon l’appareil et les modes', () => {
    const cases = [
      [false, false, false, true, false], [false, true, false, true, true],
      [true, false, false, false, false], [true, false, true, true, true], [true, true, false, false, true],
    ];
    for (const [isMobile, drawingMode, editMode, editing, creation] of cases) {
      const label = JSON.stringify({ isMobile, drawingMode, editMode });
      assert.equal(routeEditInteractionsEnabled(isMobile, editMode), editing, label);
      assert.equal(routePointCreationEnabled({ isMobile, drawingMode, editMode }), creation, label);
    }
  });

  test('origine (100, 200), doigt de (20, 30) à (40, 50), 72 px en 200 ms', () => {
    const cases = [[0, 120, 220, 0], [100, 120, 184, 36], [300, 120, 148, 72]];
    for (const [elapsedMs, x, y, lift] of cases) {
      const point = mobileWaypointDragPoint({
        origin: { x: 100, y: 200 }, pointerStart: { x: 20, y: 30 }, pointerCurrent: { x: 40, y: 50 },
        elapsedMs, liftPx: 72, liftDurationMs: 200,
      });
      assert.deepEqual(point, { x, y, lift }, `${elapsedMs} ms`);
    }
  });
});

describe('caps placés renumérotés', () => {
  const hdg = (keys) => Object.fromEntries(keys.map((key) => [key, { lat: key, lng: key }]));
  test('insertion dans une branche et retrait d’un point', () => {
    const cases = [
      ['insertion branche 1', (route) => insertHdgForSegment(1, route), [0, 1, 2, 3], { 0: 0, 3: 2, 4: 3 }],
      ['insertion en tête', (route) => insertHdgForSegment(0, route), [0, 1], { 2: 1 }],
      ['retrait du point 2', (route) => deleteHdgForWaypoint(2, route), [0, 1, 2, 3], { 0: 0, 2: 3 }],
      ['retrait du premier point', (route) => deleteHdgForWaypoint(0, route), [0, 1, 2], { 0: 1, 1: 2 }],
    ];
    for (const [label, run, keys, expected] of cases) {
      const route = { hdgPositions: hdg(keys) };
      run(route);
      const seen = Object.fromEntries(Object.entries(route.hdgPositions).map(([key, value]) => [key, value.lat]));
      assert.deepEqual(seen, Object.fromEntries(Object.entries(expected).map(([k, v]) => [String(k), v])), label);
    }
  });

  test('index de branche lu de la couche de détection', () => {
    const cases = [[1, 1], ['1', 1], [0, 0], [-1, null], [0.5, null], ['x', null], [undefined, null], [2, null], ['', null], [null, null]];
    for (const [value, expected] of cases) assert.equal(legIndexOf(value, 3), expected, JSON.stringify(value));
  });
});

// --- Commandes et gestes sur une vraie vue de carte posée sur le moteur factice ---------------------

let dirty;
let prompts;

const A = { lat: 43, lng: 5 };
const B = { lat: 44, lng: 5 };
const C = { lat: 45, lng: 6 };

function resetRoute(points = [A, B, C], overrides = {}) {
  Object.assign(state, {
    currentNavId: 'nav-1', routePoints: points.map((point) => ({ ...point })), hdgPositions: {},
    departureIsAirport: false, arrivalIsAirport: false, alternateAirport: null, alternateHdgPosition: null,
    selectedRoutePointIndex: null, drawingMode: false, mobileFplEditMode: false, routeSnapEnabled: false,
    verticalPlan: { climbRateFpm: 500, descentRateFpm: 500, constraints: [{ id: 'c' }], alternateConstraint: null },
    ...overrides,
  });
  state.weather.pointPickMode = false;
  dirty = 0;
  prompts = [];
  window._segmentInsert = false;
}

// Événement de pointeur du moteur à la position donnée (projection factice : 100 px par degré).
function fire(type, position, original = {}) {
  engine.fire(type, {
    point: { x: position.lng * 100, y: -position.lat * 100 },
    lngLat: { lng: position.lng, lat: position.lat },
    originalEvent: { button: 0, ctrlKey: false, preventDefault() {}, stopPropagation() {}, ...original },
  });
}

const under = (layer, properties) => { engine.rendered = [{ layer: { id: layer }, properties }]; };
const names = () => state.routePoints.map((point) => `${point.lat},${point.lng}`);
const mobile = (on) => document.documentElement.classList.toggle('is-mobile', on);

before(() => {
  engine.loadStyle();
  for (const id of ['route-hit-wp', 'route-hit-line']) engine.addLayer({ id, type: 'circle', source: 'route-wp' });
  state.map = mounted.view;
  window._navDirty = (value) => { if (value) dirty += 1; };
  window._promptNewFlightPlan = (options) => { prompts.push(options); return false; };
  // Les outils de la route tels que le document de la page les écrit.
  document.body.insertAdjacentHTML('beforeend', pageMarkup('routeTools') + pageMarkup('newRouteConfirm'));
  routes.initRouteEvents();
});

after(() => {
  _resetRouteEditTargets();
  state.map = null;
  mounted.remove();
});

// Le dessin est absent de ces essais : les décorations d'un essai sont retirées avant le suivant.
beforeEach(() => {
  clearRouteEditDecorations();
  mobile(false);
  engine.rendered = [];
  resetRoute();
});

describe('commandes de la route', () => {
  test('ajout : sans navigation le formulaire s’ouvre ; avant l’arrivée désignée ; en fin sinon', () => {
    resetRoute([], { currentNavId: null });
    assert.equal(routes.addRoutePoint({ lat: 43.5, lng: 5.1 }, { role: 'departure' }), false);
    assert.deepEqual(prompts, [{ initialPoint: { lat: 43.5, lng: 5.1 }, initialPointRole: 'departure' }]);
    assert.equal(state.routePoints.length, 0);

    resetRoute([A, B, C], { arrivalIsAirport: true, departureIsAirport: true, hdgPositions: { 0: A, 1: B } });
    assert.equal(routes.addRoutePoint({ lat: 44.5, lng: 5.5 }), true);
    assert.deepEqual(names(), ['43,5', '44,5', '44.5,5.5', '45,6']);
    assert.deepEqual(Object.keys(state.hdgPositions), ['0'], 'le cap de la branche coupée redevient automatique');
    assert.equal(dirty, 1);

    resetRoute([A, B], { alternateHdgPosition: C });
    routes.addRoutePoint(C);
    assert.deepEqual(names(), ['43,5', '44,5', '45,6']);
    assert.deepEqual(state.alternateHdgPosition, C, 'un ajout ordinaire garde le cap du dégagement');
  });

  test('terrains désignés : même terrain sans effet, autre terrain remplacé, tête et fin ajoutées', () => {
    const X = { lat: 42, lng: 3, name: 'LFMP' };
    const cases = [
      ['même départ', { departureIsAirport: true }, routes.toggleDepartureAirport, A, ['43,5', '44,5', '45,6'], 0],
      ['même arrivée', { arrivalIsAirport: true }, routes.toggleArrivalAirport, C, ['43,5', '44,5', '45,6'], 0],
      ['autre départ', { departureIsAirport: true }, routes.toggleDepartureAirport, X, ['42,3', '44,5', '45,6'], 1],
      ['autre arrivée', { arrivalIsAirport: true, alternateHdgPosition: A }, routes.toggleArrivalAirport, X, ['43,5', '44,5', '42,3'], 1],
      ['départ en tête', {}, routes.toggleDepartureAirport, X, ['42,3', '43,5', '44,5', '45,6'], 1],
      ['arrivée ajoutée', { alternateHdgPosition: A }, routes.toggleArrivalAirport, X, ['43,5', '44,5', '45,6', '42,3'], 1],
    ];
    for (const [label, flags, designate, airfield, expected, edits] of cases) {
      resetRoute([A, B, C], flags);
      designate(airfield);
      assert.deepEqual(names(), expected, label);
      assert.equal(dirty, edits, label);
      if (edits) assert.equal(state.alternateHdgPosition === null, designate === routes.toggleArrivalAirport || flags.alternateHdgPosition === undefined, label);
    }
    resetRoute([A, B, C], { departureIsAirport: true, arrivalIsAirport: true });
    assert.deepEqual(routes.getAirportRoles(A), { departure: true, arrival: false, alternate: false });
    routes.toggleAlternateAirport(X);
    assert.deepEqual(routes.getAirportRoles({ lat: 42, lng: 3 }), { departure: false, arrival: false, alternate: true });
    routes.toggleAlternateAirport({ lat: 42, lng: 3 });
    assert.equal(state.alternateAirport, null, 'le même terrain retire le dégagement');
    resetRoute([], { currentNavId: null });
    routes.toggleArrivalAirport(X);
    assert.deepEqual(prompts, [{ initialPoint: X, initialPointRole: 'arrival' }]);
  });

  test('annulation et effacement', () => {
    resetRoute([A, B, C], { departureIsAirport: true, arrivalIsAirport: true, hdgPositions: { 0: A, 1: B }, alternateHdgPosition: C });
    routes.undoPoint();
    assert.deepEqual(names(), ['43,5', '44,5'], 'l’arrivée désignée part aussi');
    assert.deepEqual(Object.keys(state.hdgPositions), ['0']);
    assert.equal(state.arrivalIsAirport, false);
    assert.equal(state.alternateHdgPosition, null);
    routes.undoPoint();
    routes.undoPoint();
    assert.equal(state.departureIsAirport, false, 'route vide : plus de départ');
    const before = dirty;
    routes.undoPoint();
    assert.equal(dirty, before, 'rien à annuler');

    resetRoute([A, B], { alternateAirport: C, departureIsAirport: true, hdgPositions: { 0: A } });
    routes.clearRoute();
    assert.deepEqual(
      [state.routePoints, state.hdgPositions, state.departureIsAirport, state.alternateAirport, state.verticalPlan.constraints],
      [[], {}, false, null, []],
    );
    assert.equal(state.currentNavId, 'nav-1', 'la navigation reste courante');
    assert.equal(dirty, 1);
  });

  test('effacement confirmé sur place ; formulaire de création sans gestionnaire des navigations', () => {
    const shown = (id) => !document.getElementById(id).hidden;
    document.getElementById('clearRouteBtn').click();
    assert.deepEqual([shown('clearRouteBtn'), shown('clearRouteConfirm')], [false, true]);
    document.getElementById('clearRouteNo').click();
    assert.deepEqual([shown('clearRouteBtn'), shown('clearRouteConfirm'), state.routePoints.length], [true, false, 3]);
    document.getElementById('clearRouteBtn').click();
    document.getElementById('clearRouteYes').click();
    assert.deepEqual([shown('clearRouteBtn'), state.routePoints.length, dirty], [true, 0, 1]);

    const hook = window._promptNewFlightPlan;
    delete window._promptNewFlightPlan;
    try {
      const cases = [[routes.promptNewRoute, true], [routes.cancelNewRoute, false], [routes.promptNewRoute, true], [routes.confirmNewRoute, false]];
      for (const [command, open] of cases) {
        assert.equal(command(), false, command.name);
        assert.equal(shown('newRouteConfirm'), open, command.name);
      }
    } finally {
      window._promptNewFlightPlan = hook;
    }
  });

  test('intervalle des repères et aimant', () => {
    routes.setTickInterval(5);
    assert.equal(state.tickInterval, 5);
    assert.equal(document.getElementById('t5').classList.contains('active'), true);
    assert.equal(document.getElementById('t1').classList.contains('active'), false);
    assert.equal(document.getElementById('tickCurrent').textContent, "5'");
    routes.setTickInterval(1, { markDirty: false });
    routes.setTickInterval(3);
    assert.equal(state.tickInterval, 1, 'une valeur hors liste ne change rien');
    assert.equal(dirty, 1, 'seul le premier changement est noté');
    routes.setRouteSnapEnabled('non', { persist: false });
    assert.equal(state.routeSnapEnabled, true);
    routes.setRouteSnapEnabled(false, { persist: false });
    assert.equal(document.getElementById('snapBtn').getAttribute('aria-pressed'), 'false');
    assert.notEqual(loadPrefs().routeSnapEnabled, false, 'sans persist, rien d’écrit');
    routes.toggleRouteSnap();
    assert.deepEqual([state.routeSnapEnabled, loadPrefs().routeSnapEnabled], [true, true]);
    routes.toggleRouteSnap();
    assert.equal(loadPrefs().routeSnapEnabled, false);
  });
});

describe('gestes sur la carte', () => {
  test('touche sur une branche en mode d’édition mobile : insertion et sélection, sinon ajout', () => {
    const P = { lat: 44.5, lng: 5.5 };
    const cases = [
      ['branche 1', 1, ['43,5', '44,5', '44.5,5.5', '45,6'], 2],
      ['branche en texte', '1', ['43,5', '44,5', '44.5,5.5', '45,6'], 2],
      ['branche -1', -1, ['43,5', '44,5', '45,6', '44.5,5.5'], null],
      ['branche 0.5', 0.5, ['43,5', '44,5', '45,6', '44.5,5.5'], null],
      ['branche texte', 'x', ['43,5', '44,5', '45,6', '44.5,5.5'], null],
      ['branche absente', undefined, ['43,5', '44,5', '45,6', '44.5,5.5'], null],
      ['au-delà de la dernière', 2, ['43,5', '44,5', '45,6', '44.5,5.5'], null],
    ];
    for (const [label, seg, expected, selected] of cases) {
      mobile(true);
      resetRoute([A, B, C], { mobileFplEditMode: true, hdgPositions: { 0: A, 1: B, 2: C } });
      under('route-hit-line', { _seg: seg });
      fire('click', P);
      assert.deepEqual(names(), expected, label);
      assert.equal(state.selectedRoutePointIndex, selected, label);
      if (selected !== null) assert.deepEqual(Object.keys(state.hdgPositions), ['0', '3'], label);
    }
    // Une seconde touche ailleurs ajoute normalement.
    mobile(true);
    resetRoute([A, B, C], { mobileFplEditMode: true });
    under('route-hit-line', { _seg: 1 });
    fire('click', P);
    engine.rendered = [];
    fire('click', { lat: 46, lng: 7 });
    assert.deepEqual(names(), ['43,5', '44,5', '44.5,5.5', '45,6', '46,7']);
  });

  test('touche ou clic sans effet', () => {
    const cases = [
      ['choix d’un point météo', true, { mobileFplEditMode: true }, {}, () => { state.weather.pointPickMode = true; }],
      ['hors du mode d’édition', true, {}, {}, () => {}],
      ['avec Ctrl', true, { mobileFplEditMode: true }, { ctrlKey: true }, () => {}],
      ['ordinateur sans mode tracé', false, {}, {}, () => {}],
    ];
    for (const [label, isMobile, flags, original, arrange] of cases) {
      mobile(isMobile);
      resetRoute([A, B, C], flags);
      arrange();
      under('route-hit-line', { _seg: 1 });
      fire('click', { lat: 44.5, lng: 5.5 }, original);
      assert.deepEqual(names(), ['43,5', '44,5', '45,6'], label);
      assert.equal(dirty, 0, label);
    }
  });

  test('Ctrl : appui sur une branche inséré une fois ; relâchement ailleurs ajouté ; mode tracé le temps de la touche', () => {
    document.dispatchEvent(new window.KeyboardEvent('keydown', { key: 'Control', ctrlKey: true }));
    assert.equal(state.drawingMode, true);
    under('route-hit-line', { _seg: 0 });
    fire('mousedown', { lat: 43.5, lng: 5 }, { ctrlKey: true });
    fire('mouseup', { lat: 43.5, lng: 5 }, { ctrlKey: true });
    fire('click', { lat: 43.5, lng: 5 }, { ctrlKey: true });
    assert.deepEqual(names(), ['43,5', '43.5,5', '44,5', '45,6'], 'inséré une fois, sans ajout au relâchement');
    assert.equal(window._segmentInsert, false);
    engine.rendered = [];
    fire('mousedown', { lat: 46, lng: 7 }, { ctrlKey: true });
    fire('mouseup', { lat: 46, lng: 7 }, { ctrlKey: true });
    assert.deepEqual(names().at(-1), '46,7');
    state.weather.pointPickMode = true;
    fire('mouseup', { lat: 47, lng: 7 }, { ctrlKey: true });
    assert.equal(state.routePoints.length, 5, 'pas pendant le choix d’un point météo');
    document.dispatchEvent(new window.KeyboardEvent('keyup', { key: 'Control' }));
    assert.equal(state.drawingMode, false);
  });

  test('glisser d’un point : terrain protégé refusé ; relâché sur un dialogue, le glisser finit et s’enregistre', () => {
    resetRoute([A, B, C], { departureIsAirport: true, hdgPositions: { 0: A, 1: B } });
    under('route-hit-wp', { _i: 0 });
    fire('mousedown', A);
    assert.equal(routePointDragActive(), false, 'départ désigné : la carte se déplace');
    assert.equal(engine.dragPan.isEnabled(), true);

    under('route-hit-wp', { _i: 1 });
    fire('mousedown', B);
    assert.equal(routePointDragActive(), true);
    assert.equal(engine.dragPan.isEnabled(), false, 'panoramique coupé pendant le glisser');
    window.dispatchEvent(new window.MouseEvent('mousemove', { clientX: 550, clientY: -4450 }));
    const dialog = document.createElement('dialog');
    document.body.append(dialog);
    dialog.dispatchEvent(new window.MouseEvent('mouseup', { bubbles: true }));
    assert.equal(routePointDragActive(), false);
    assert.equal(engine.dragPan.isEnabled(), true);
    assert.deepEqual(names(), ['43,5', '44.5,5.5', '45,6']);
    assert.deepEqual(state.hdgPositions, {}, 'caps des deux branches du point rendus automatiques');
    assert.equal(dirty, 1);
    dialog.remove();

    // Fenêtre quittée pendant le glisser, sans mouvement : fin sans modification.
    fire('mousedown', B);
    window.dispatchEvent(new window.Event('blur'));
    assert.equal(routePointDragActive(), false);
    assert.equal(dirty, 1);
  });

  test('survol et touche Suppr : point ordinaire retiré, terrain protégé gardé, champ de saisie ignoré', () => {
    const press = (key, target = document) => target.dispatchEvent(new window.KeyboardEvent('keydown', { key, bubbles: true }));
    resetRoute([A, B, C], { arrivalIsAirport: true });
    under('route-hit-wp', { _i: 2 });
    fire('mousemove', C);
    assert.equal(_routeEditDecorations().hoverIndex, 2);
    press('Delete');
    assert.equal(state.routePoints.length, 3, 'arrivée protégée');
    under('route-hit-wp', { _i: 1 });
    fire('mousemove', B);
    const input = document.createElement('input');
    document.body.append(input);
    press('Backspace', input);
    assert.equal(state.routePoints.length, 3, 'frappe dans un champ');
    input.remove();
    press('Backspace');
    assert.deepEqual(names(), ['43,5', '45,6']);
    assert.equal(dirty, 1);
    assert.equal(_routeEditDecorations().hoverIndex, null);
    press('Delete');
    assert.equal(state.routePoints.length, 2, 'touche désarmée après la suppression');
  });

  test('mode d’édition mobile : poignées, touche qui sélectionne, poubelle, terrains non glissables', () => {
    mobile(true);
    resetRoute([A, B, C], { departureIsAirport: true, selectedRoutePointIndex: 1 });
    const seen = [];
    const listener = (event) => seen.push(event.detail.enabled);
    document.addEventListener('ventrel:fpl-edit-mode', listener);
    setMobileFplEditMode(true);
    installRouteEditHandles({ caps: [{ kind: 'leg', index: 0, lngLat: { lat: 43.5, lng: 5 }, widthPx: 30, heightPx: 32, text: '000°' }] });
    const handles = [...document.querySelectorAll('.route-waypoint-touch-handle')];
    assert.deepEqual(handles.map((h) => h.dataset.draggable), ['false', 'true', 'true']);
    assert.equal(document.querySelector('.route-cap-handle').style.width, '44px', 'poignée de cap d’au moins 44 px');
    assert.equal(_routeEditDecorations().trashShown, true, 'sélection remontrée avec sa poubelle');
    handles[0].dispatchEvent(new window.PointerEvent('pointerdown', { clientX: 500, clientY: -4300, bubbles: true }));
    window.dispatchEvent(new window.PointerEvent('pointermove', { clientX: 600, clientY: -4400 }));
    window.dispatchEvent(new window.PointerEvent('pointerup', {}));
    assert.deepEqual(names(), ['43,5', '44,5', '45,6'], 'départ désigné non glissable');
    assert.equal(state.selectedRoutePointIndex, 0);
    assert.equal(_routeEditDecorations().trashShown, false, 'pas de poubelle sur un terrain protégé');
    handles[2].dispatchEvent(new window.PointerEvent('pointerdown', { clientX: 600, clientY: -4500, bubbles: true }));
    window.dispatchEvent(new window.PointerEvent('pointerup', {}));
    const trash = document.querySelector('.route-wp-trash-btn');
    assert.equal(trash.getAttribute('aria-label'), 'Supprimer ce waypoint');
    trash.dispatchEvent(new window.MouseEvent('click', { bubbles: true }));
    assert.deepEqual(names(), ['43,5', '44,5']);
    assert.equal(state.selectedRoutePointIndex, null);
    // Glisser d'un point ordinaire : il suit le doigt (la montée part de 0), sans poubelle,
    // même après le redessin de la fin.
    clearRouteEditDecorations();
    installRouteEditHandles({ caps: [] });
    const middle = document.querySelectorAll('.route-waypoint-touch-handle')[1];
    middle.dispatchEvent(new window.PointerEvent('pointerdown', { clientX: 500, clientY: -4400, bubbles: true }));
    window.dispatchEvent(new window.PointerEvent('pointermove', { clientX: 520, clientY: -4420 }));
    assert.equal(engine.dragPan.isEnabled(), false);
    window.dispatchEvent(new window.PointerEvent('pointerup', {}));
    assert.equal(engine.dragPan.isEnabled(), true);
    assert.equal(state.selectedRoutePointIndex, 1);
    const moved = state.routePoints[1];
    assert.ok(moved.lng >= 5.2 - 1e-9 && moved.lat >= 44.2 - 1e-9 && moved.lat < 45, JSON.stringify(moved));
    clearRouteEditDecorations();
    installRouteEditHandles({ caps: [] });
    assert.equal(_routeEditDecorations().trashShown, false);
    assert.equal(dirty, 2, 'suppression puis glisser');
    setMobileFplEditMode(false);
    assert.deepEqual(seen, [true, false]);
    assert.equal(document.documentElement.classList.contains('mobile-fpl-editing'), false);
    document.removeEventListener('ventrel:fpl-edit-mode', listener);
  });

  test('cap glissé puis remis en automatique par double clic', () => {
    resetRoute([A, B, C], { alternateAirport: { lat: 42, lng: 4 } });
    installRouteEditHandles({
      caps: [
        { kind: 'leg', index: 1, lngLat: { lat: 44.5, lng: 5.5 }, widthPx: 30, heightPx: 32, text: '045°' },
        { kind: 'alternate', index: 0, lngLat: { lat: 43.5, lng: 5 }, widthPx: 30, heightPx: 32, text: '200°' },
      ],
    });
    const [leg, alternate] = document.querySelectorAll('.route-cap-handle');
    leg.dispatchEvent(new window.PointerEvent('pointerdown', { button: 0, clientX: 550, clientY: -4450, bubbles: true }));
    window.dispatchEvent(new window.PointerEvent('pointermove', { clientX: 560, clientY: -4460 }));
    window.dispatchEvent(new window.PointerEvent('pointerup', {}));
    assert.deepEqual(state.hdgPositions, { 1: { lat: 44.6, lng: 5.6 } });
    alternate.dispatchEvent(new window.PointerEvent('pointerdown', { button: 0, clientX: 500, clientY: -4350, bubbles: true }));
    window.dispatchEvent(new window.PointerEvent('pointermove', { clientX: 510, clientY: -4360 }));
    window.dispatchEvent(new window.PointerEvent('pointerup', {}));
    assert.deepEqual(state.alternateHdgPosition, { lat: 43.6, lng: 5.1 });
    assert.equal(dirty, 2);
    leg.dispatchEvent(new window.MouseEvent('dblclick', { bubbles: true }));
    alternate.dispatchEvent(new window.MouseEvent('dblclick', { bubbles: true }));
    assert.deepEqual([state.hdgPositions, state.alternateHdgPosition], [{}, null]);
    assert.equal(dirty, 4);
    assert.equal(state.routePoints.length, 3, 'les caps ne touchent pas la route');
  });
});
