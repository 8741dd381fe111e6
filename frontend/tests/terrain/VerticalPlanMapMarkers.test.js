import { afterEach, beforeEach, test } from 'node:test';
import assert from 'node:assert/strict';

import { state } from '../../src/js/state.js';
import {
  _resetVerticalPlanMapMarkers,
  _setVerticalPlanMapCore,
  _verticalPlanMapDrag,
  connectVerticalPlanMapMarkers,
  layoutVerticalPlanMapLabels,
  renderVerticalPlanMapMarkers,
  routeDistanceAtLatLng,
  routePointAtDistance,
  routeWaypointDiameterPx,
  verticalPlanMapArrowPath,
  verticalPlanMapArrowTransform,
  verticalPlanMapLabelText,
} from '../../src/js/terrain/VerticalProfileManager.js';
import { EARTH_RADIUS_NM } from '../../src/js/utils/geo.js';

const DEG_PER_NM = (180 / Math.PI) / EARTH_RADIUS_NM;
const east = (nm, lat = 0) => ({ lat, lng: nm * DEG_PER_NM });

// Carte plate : `scale` px par degré, décalée de `shift` px ; y vers le bas.
function flatMap({ scale = 2000, shift = { x: 0, y: 0 }, zoom = 11 } = {}) {
  let dragging = true;
  return {
    getZoom: () => zoom,
    latLngToContainerPoint: (p) => ({ x: p.lng * scale + shift.x, y: -p.lat * scale + shift.y }),
    containerPointToLatLng: ([x, y]) => ({ lat: -(y - shift.y) / scale, lng: (x - shift.x) / scale }),
    dragging: { enabled: () => dragging, enable: () => { dragging = true; }, disable: () => { dragging = false; } },
  };
}

function recordingCore() {
  const sources = new Map();
  let imageCalls = 0;
  return {
    sources,
    imageCalls: () => imageCalls,
    setSourceData: (key, data) => sources.set(key, data),
    updateVerticalPlanImages: () => { imageCalls += 1; },
  };
}

// Groupe de poignées noté, jamais attaché à un moteur.
function recordingGroup() {
  const layers = [];
  return {
    layers,
    addLayer: (layer) => { layers.push(layer); },
    clearLayers: () => { layers.length = 0; },
  };
}

let core;
let dirty;

beforeEach(() => {
  core = recordingCore();
  _setVerticalPlanMapCore(core);
  _resetVerticalPlanMapMarkers();
  state.verticalPlanLayer = recordingGroup();
  state.verticalPlan = { climbRateFpm: 500, descentRateFpm: 500, constraints: [], alternateConstraint: null };
  state.alternateAirport = null;
  dirty = 0;
  globalThis.window = { _navDirty: () => { dirty += 1; } };
  connectVerticalPlanMapMarkers({ activePlanProfile: () => null, selectedConstraintId: () => null, redrawProfile: () => {} });
});

afterEach(() => {
  _setVerticalPlanMapCore(null);
  state.map = null;
  state.routePoints = [];
  state.verticalPlanLayer = null;
  delete globalThis.window;
});

test('flèches : tracé par type, rotation de l’angle + 90° et échelle', () => {
  for (const [type, path] of [
    ['BOC', 'M -17 9 L 5 9 L 12 -3'],
    ['toc', 'M -17 8 L -8 -7 L 12 -7'],
    ['TOD', 'M -17 -8 L 5 -8 L 12 4'],
    ['BOD', 'M -17 -9 L -8 6 L 12 6'],
    ['autre', 'M -17 0 L 12 0'],
  ]) assert.equal(verticalPlanMapArrowPath(type), path, type);
  assert.equal(verticalPlanMapArrowTransform(0), 'rotate(90.0) scale(0.975)');
  assert.equal(verticalPlanMapArrowTransform(-60.04), 'rotate(30.0) scale(0.975)');
});

test('texte des étiquettes et diamètre du point de route', () => {
  for (const [label, marker, text] of [
    ['altitude visée arrondie', { type: 'TOD', altitudeFt: 5200, targetAltitudeFt: 8100.4 }, '8100'],
    ['sans cible : altitude du repère', { type: 'BOC', altitudeFt: 1600 }, '1600'],
    ['rien de lisible', { type: 'BOC' }, '--'],
  ]) assert.equal(verticalPlanMapLabelText(marker), text, label);
  assert.equal(routeWaypointDiameterPx(11), 28);
  assert.equal(Number(routeWaypointDiameterPx(12).toFixed(2)), 35.28);
  assert.equal(routeWaypointDiameterPx('x'), 28);
});

test('étiquettes : côté opposé aux minutes, blocs des étiquettes qui se touchent', () => {
  const [towardsEast] = layoutVerticalPlanMapLabels([{ x: 100, y: 100, screenAngleDeg: 0, text: '3000' }]);
  assert.ok(towardsEast.offset.y < 0);
  assert.equal(Math.abs(towardsEast.offset.x), 0);
  assert.equal(towardsEast.leader, null);
  const [towardsSouth] = layoutVerticalPlanMapLabels([{ x: 100, y: 100, screenAngleDeg: 90, text: '3000' }]);
  assert.ok(towardsSouth.offset.x > 0);

  const stacked = layoutVerticalPlanMapLabels([
    { x: 100, y: 100, screenAngleDeg: -60, text: '8100' },
    { x: 106, y: 90, screenAngleDeg: -60, text: '95' },
    { x: 300, y: 300, screenAngleDeg: -60, text: '1600' },
  ]);
  assert.deepEqual(stacked[0].lines, ['8100', '95']);
  assert.deepEqual(stacked[0].lineMembers, [[0], [1]]);
  assert.notEqual(stacked[0].leader, null);
  assert.equal(stacked[1], null);
  assert.deepEqual(stacked[2].lines, ['1600']);

  const same = layoutVerticalPlanMapLabels([
    { x: 100, y: 100, screenAngleDeg: 0, text: '3000' },
    { x: 110, y: 100, screenAngleDeg: 0, text: '3000' },
  ]);
  assert.deepEqual(same[0].lineMembers, [[0, 1]]);
  assert.equal(same[0].leader, null);
});

test('points de la route : fin de branche sur la suivante, distance d’une position', () => {
  const map = flatMap();
  const corner = east(10);
  const points = [east(0), corner, { lat: 10 * DEG_PER_NM, lng: corner.lng }];
  const onCorner = routePointAtDistance(10, { map, points });
  assert.equal(Math.round(onCorner.screenAngleDeg), -90, 'la seconde branche monte vers le nord');
  assert.equal(Math.round(routePointAtDistance(5, { map, points }).screenAngleDeg), 0);
  assert.equal(routePointAtDistance(5, { map, points: [east(0)] }), null);
  assert.equal(routePointAtDistance(5, { map: null, points }), null);

  // Un peu au sud du milieu de la première branche : 5 NM ; près du milieu de la seconde : 15 NM.
  const snapFirst = routeDistanceAtLatLng({ lat: -0.5 * DEG_PER_NM, lng: 5 * DEG_PER_NM }, { map, points });
  assert.ok(Math.abs(snapFirst.distanceNm - 5) < 0.01, String(snapFirst.distanceNm));
  assert.ok(Math.abs(snapFirst.latlng.lat) < 1e-9);
  const snapSecond = routeDistanceAtLatLng({ lat: 5 * DEG_PER_NM, lng: corner.lng + 0.3 * DEG_PER_NM }, { map, points });
  assert.ok(Math.abs(snapSecond.distanceNm - 15) < 0.01, String(snapSecond.distanceNm));
});

// Route de 40 NM vers l'est : départ 0 ft, croisière manuelle à 20 NM et 3000 ft, arrivée 0 ft.
function planRoute(map = flatMap()) {
  state.map = map;
  state.routePoints = [east(0), east(40)];
  state.verticalPlan.constraints = [
    { id: 'route_start_altitude', distanceNm: 0, altitudeFt: 0 },
    { id: 'route_initial_segment_altitude', distanceNm: 20, altitudeFt: 3000, manual: true },
    { id: 'route_end_altitude', distanceNm: 40, altitudeFt: 0 },
  ];
}

test('repères de la carte : BOD de l’arrivée absent, clé de rendu stable tant que rien ne se voit changer', () => {
  planRoute();
  assert.equal(renderVerticalPlanMapMarkers(), true);
  const types = core.sources.get('route-vp').features.map((feature) => feature.properties._type);
  assert.deepEqual(types, ['BOC', 'TOC', 'TOD'], 'le BOD de l’arrivée n’est pas dessiné');
  const constraintHandles = state.verticalPlanLayer.layers.filter((layer) => /route-vp-constraint-icon/.test(layer.options.icon.className));
  assert.equal(constraintHandles.length, 1, 'une poignée pour la seule consigne de segment');
  const departure = core.sources.get('route-vp').features[0].geometry.coordinates;
  assert.ok(departure[0] > 0, 'le BOC du départ avance sur la première branche');

  assert.equal(renderVerticalPlanMapMarkers(undefined, { skipIfUnchanged: true }), false, 'rien n’a changé');
  state.map = flatMap({ shift: { x: 250, y: -80 } });
  assert.equal(renderVerticalPlanMapMarkers(undefined, { skipIfUnchanged: true }), false, 'un déplacement de la carte ne refait rien');
  state.verticalPlan.constraints[1].altitudeFt = 3500;
  assert.equal(renderVerticalPlanMapMarkers(undefined, { skipIfUnchanged: true }), true, 'une altitude changée refait les repères');
  assert.equal(core.imageCalls(), 2);

  state.routePoints = [east(0)];
  renderVerticalPlanMapMarkers();
  assert.deepEqual(core.sources.get('route-vp').features, []);
  assert.deepEqual(state.verticalPlanLayer.layers, []);
});

test('glisser une poignée sur la carte : la distance suit la route, l’altitude reste', () => {
  const map = flatMap();
  planRoute(map);
  let redraws = 0;
  let selected = null;
  connectVerticalPlanMapMarkers({ redrawProfile: () => { redraws += 1; }, selectConstraint: (id) => { selected = id; } });
  renderVerticalPlanMapMarkers();
  const handle = { setLatLng(position) { this.position = position; }, getElement: () => null };
  _verticalPlanMapDrag.begin(handle, { id: 'route_initial_segment_altitude', distanceNm: 20, altitudeFt: 3000 });
  assert.equal(selected, 'route_initial_segment_altitude');
  assert.equal(map.dragging.enabled(), false, 'la carte ne se déplace pas pendant le glisser');
  assert.equal(renderVerticalPlanMapMarkers(), false, 'pas de redessin sous le doigt');
  // Le pointeur passe au nord de la route, à 30 NM : la poignée reste sur la route.
  _verticalPlanMapDrag.follow(handle, { lat: 3 * DEG_PER_NM, lng: 30 * DEG_PER_NM });
  assert.ok(Math.abs(handle.position.lat) < 1e-9);
  _verticalPlanMapDrag.end();
  assert.equal(map.dragging.enabled(), true);
  const cruise = state.verticalPlan.constraints.find((constraint) => constraint.id === 'route_initial_segment_altitude');
  assert.ok(Math.abs(cruise.distanceNm - 30) < 0.01, String(cruise.distanceNm));
  assert.equal(cruise.altitudeFt, 3000);
  assert.equal(cruise.manual, true);
  assert.ok(dirty >= 1, 'la navigation est marquée modifiée');
  assert.ok(redraws >= 2);
});
