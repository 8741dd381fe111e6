import { test } from 'node:test';
import assert from 'node:assert/strict';

import { state } from '../../src/js/state.js';
import {
  buildAlternateVerticalPlanProfile,
  buildVerticalPlanProfile,
  defaultInitialSegmentAltitudeFt,
  defaultInitialSegmentDistanceNm,
  ensureEndpointConstraints,
  ensureVerticalPlan,
  formatConstraintAltitudeFt,
  isDepartureBocMarker,
  planKey,
  removeVerticalPlanConstraint,
  roundConstraintAltitudeFt,
  upsertConstraint,
  verticalProfileRoutePoints,
} from '../../src/js/terrain/VerticalProfileManager.js';
import { EARTH_RADIUS_NM } from '../../src/js/utils/geo.js';

const plan = (...pairs) => ({
  climbRateFpm: 500,
  descentRateFpm: 500,
  constraints: pairs.map(([distanceNm, altitudeFt, id = `c${distanceNm}`]) => ({ id, distanceNm, altitudeFt })),
});
const path = (profile) => profile.points.map((point) => [Number(point.distanceNm.toFixed(6)), point.altitudeFt]);
const marks = (profile) => profile.markers.map((marker) => [marker.type, Number(marker.distanceNm.toFixed(6)), marker.altitudeFt]);
// Point sur l'équateur à une distance donnée de l'origine.
const east = (nm) => ({ lat: 0, lng: (nm / EARTH_RADIUS_NM) * (180 / Math.PI) });

test('plan vertical à 500 ft/min et 120 kt (250 ft/NM) : chemin et repères', () => {
  for (const { label, total, constraints, points, markers, warnings = [] } of [
    {
      label: 'palier puis montée au plus tard',
      total: 40,
      constraints: [[0, 1000], [20, 1000], [40, 3000]],
      points: [[0, 1000], [20, 1000], [32, 1000], [40, 3000]],
      markers: [['BOC', 32, 1000], ['TOC', 40, 3000]],
    },
    {
      label: 'première montée depuis l’aérodrome',
      total: 20,
      constraints: [[0, 1000], [20, 3000]],
      points: [[0, 1000], [8, 3000], [20, 3000]],
      markers: [['BOC', 0, 1000], ['TOC', 8, 3000]],
    },
    {
      label: 'descente au plus tard',
      total: 20,
      constraints: [[0, 3000], [20, 1000]],
      points: [[0, 3000], [12, 3000], [20, 1000]],
      markers: [['TOD', 12, 3000], ['BOD', 20, 1000]],
    },
    {
      label: 'montée impossible en 4 NM',
      total: 4,
      constraints: [[0, 1000], [4, 3000]],
      points: [[0, 1000], [4, 3000]],
      markers: [['BOC', 0, 1000]],
      warnings: [['climb', 0, 4, 1000, 3000, 'Montée insuffisante']],
    },
    {
      label: 'descente impossible en 2 NM',
      total: 2,
      constraints: [[0, 3000], [2, 1000]],
      points: [[0, 3000], [2, 1000]],
      markers: [['TOD', 0, 3000]],
      warnings: [['descent', 0, 2, 3000, 1000, 'Descente insuffisante']],
    },
    {
      label: 'palier constant',
      total: 20,
      constraints: [[0, 2500], [20, 2500]],
      points: [[0, 2500], [20, 2500]],
      markers: [],
    },
    {
      label: 'montée, croisière, descente',
      total: 30,
      constraints: [[0, 700, 'route_start_altitude'], [15, 3700, 'route_initial_segment_altitude'], [30, 2200, 'route_end_altitude']],
      points: [[0, 700], [12, 3700], [15, 3700], [24, 3700], [30, 2200]],
      markers: [['BOC', 0, 700], ['TOC', 12, 3700], ['TOD', 24, 3700], ['BOD', 30, 2200]],
    },
  ]) {
    const profile = buildVerticalPlanProfile(total, plan(...constraints), 120);
    assert.deepEqual(path(profile), points, `${label} : points`);
    assert.deepEqual(marks(profile), markers, `${label} : repères`);
    assert.deepEqual(profile.warnings.map((w) => [w.type, w.fromNm, w.toNm, w.fromAltitudeFt, w.toAltitudeFt, w.message]), warnings, `${label} : alertes`);
    assert.equal(profile.segments.some((segment) => segment.warning), warnings.length > 0, `${label} : segment en alerte`);
  }
});

test('repères : consigne visée et consigne d’appartenance ; seule la croisière est une consigne de segment', () => {
  const profile = buildVerticalPlanProfile(30, plan(
    [0, 700, 'route_start_altitude'], [15, 3700, 'route_initial_segment_altitude'], [30, 2200, 'route_end_altitude'],
  ));
  const [boc, toc, tod, bod] = profile.markers;
  assert.deepEqual([toc.constraintId, toc.targetConstraintId, toc.targetAltitudeFt], ['route_start_altitude', 'route_initial_segment_altitude', 3700]);
  assert.ok(isDepartureBocMarker(boc));
  assert.ok(!isDepartureBocMarker(toc));
  assert.deepEqual([tod.constraintId, tod.targetConstraintId, bod.constraintId], ['route_initial_segment_altitude', 'route_end_altitude', 'route_end_altitude']);
  assert.deepEqual(profile.segmentConstraints.map((c) => c.id), ['route_initial_segment_altitude']);
  assert.deepEqual(profile.endpointConstraints.map((c) => c.id), ['route_start_altitude', 'route_end_altitude']);
  assert.deepEqual(profile.segments.map((s) => [s.type, s.fromNm, s.toNm]), [
    ['climb', 0, 12], ['level', 12, 15], ['level', 15, 24], ['descent', 24, 30],
  ]);
});

test('avec l’avion : ses taux, et une montée au-delà du plafond manquée', () => {
  const aircraft = { groundSpeedKt: 120, climbRateFpm: 1000, descentRateFpm: 500 };
  const profile = buildVerticalPlanProfile(40, plan([0, 0], [20, 2000], [40, 0]), 120, aircraft);
  assert.deepEqual(marks(profile), [['BOC', 0, 0], ['TOC', 4, 2000], ['TOD', 32, 2000], ['BOD', 40, 0]]);
  assert.deepEqual(profile.warnings, []);

  const capped = {
    groundSpeedKt: 120,
    performance: { climb: { seaLevelRateFpm: 1000, ceilingRateFpm: 0, ceilingFt: 10000 } },
  };
  const high = buildVerticalPlanProfile(40, plan([0, 10000], [40, 11000]), 120, capped);
  assert.deepEqual(high.warnings.map((w) => w.type), ['climb']);
  assert.ok(!high.markers.some((marker) => marker.type === 'TOC'));
  assert.deepEqual(path(high), [[0, 10000], [40, 11000]]);
});

test('entrées vides ou fausses : chemin vide, jamais NaN ni Infinity', () => {
  for (const [label, total, vertical, speed] of [
    ['route nulle', 0, plan([0, 1000], [10, 2000]), 120],
    ['route négative', -5, plan([0, 1000], [10, 2000]), 120],
    ['route illisible', Number.NaN, plan([0, 1000], [10, 2000]), 120],
    ['une seule consigne', 10, plan([0, 1000]), 120],
    ['pas de plan', 10, null, 120],
  ]) {
    const profile = buildVerticalPlanProfile(total, vertical, speed);
    assert.deepEqual([profile.points, profile.markers, profile.warnings, profile.segments], [[], [], [], []], label);
  }
  for (const [label, vertical, speed] of [
    ['vitesse nulle', plan([0, 1000], [10, 3000]), 0],
    ['vitesse négative', plan([0, 1000], [10, 3000]), -50],
    ['taux nuls', { climbRateFpm: 0, descentRateFpm: -1, constraints: plan([0, 1000], [10, 3000], [20, 0]).constraints }, 120],
    ['consignes illisibles ignorées', { constraints: [{ id: 'a', distanceNm: 0, altitudeFt: 1000 }, { id: 'b', distanceNm: 'x', altitudeFt: 2 }, { id: 'c', distanceNm: 30, altitudeFt: 1000 }] }, 120],
  ]) {
    const profile = buildVerticalPlanProfile(20, vertical, speed);
    const numbers = [...profile.points, ...profile.markers, ...profile.segments].flatMap((item) => Object.values(item).filter((v) => typeof v === 'number'));
    assert.ok(numbers.length > 0 && numbers.every(Number.isFinite), `${label} : ${JSON.stringify(profile.points)}`);
    assert.ok(profile.points.every((point) => point.distanceNm >= 0 && point.distanceNm <= 20), `${label} : distances bornées`);
  }
});

test('consignes normalisées : identifiants nettoyés, distances bornées, tri par distance puis identifiant', () => {
  const profile = buildVerticalPlanProfile(10, { constraints: [
    { id: 'z', distanceNm: 12, altitudeFt: 1500.4, manual: 'yes' },
    { distanceNm: 3.6, altitudeFt: 2000 },
    { id: 'b é/1', distanceNm: -2, altitudeFt: 900, manual: true },
    { id: 'a', distanceNm: 10, altitudeFt: 1000 },
  ] });
  assert.deepEqual(profile.constraints, [
    { id: 'b___1', distanceNm: 0, altitudeFt: 900, manual: true },
    { id: 'vc_1_4', distanceNm: 3.6, altitudeFt: 2000 },
    { id: 'a', distanceNm: 10, altitudeFt: 1000 },
    { id: 'z', distanceNm: 10, altitudeFt: 1500 },
  ]);
});

test('branche de dégagement : altitude par défaut, montée immédiate, consigne gardée', () => {
  const terrain = [
    { distanceNm: 0, altitudeFt: 300 }, { distanceNm: 20, altitudeFt: 900 },
    { distanceNm: 30, altitudeFt: 1851 }, { distanceNm: 50, altitudeFt: 900 },
  ];
  const vertical = { climbRateFpm: 500, descentRateFpm: 500, constraints: [], alternateConstraint: null };
  const branch = buildAlternateVerticalPlanProfile(terrain, 20, 1200, vertical, 120);
  assert.deepEqual([branch.branchStartNm, branch.branchEndNm], [20, 50]);
  assert.deepEqual(branch.editableConstraint, { id: 'alternate_segment_altitude', distanceNm: 35, altitudeFt: 2900, manual: false });
  const [boc, toc] = branch.markers;
  assert.deepEqual([boc.type, boc.distanceNm, toc.type, Number(toc.distanceNm.toFixed(6))], ['BOC', 20, 'TOC', 26.8]);
  assert.ok(path(branch).some(([nm, ft]) => nm === 35 && ft === 2900));
  assert.deepEqual(path(branch).at(-1), [50, 900]);

  const saved = buildAlternateVerticalPlanProfile(terrain, 20, 1200, { ...vertical, alternateConstraint: { distanceRatio: 0.25, altitudeFt: 2800, manual: true } }, 120);
  assert.deepEqual(saved.editableConstraint, { id: 'alternate_segment_altitude', distanceNm: 27.5, altitudeFt: 2800, manual: true });

  for (const [label, samples, total] of [
    ['pas de relief', [], 20], ['un seul point', [{ distanceNm: 20, altitudeFt: 900 }], 20], ['pas de branche', terrain, 50],
  ]) assert.deepEqual(buildAlternateVerticalPlanProfile(samples, total, 1200, vertical), { points: [] }, label);
});

test('aides des consignes', () => {
  assert.equal(defaultInitialSegmentAltitudeFt(720, 720), 1800);
  assert.equal(defaultInitialSegmentAltitudeFt(720, 720, 3251), 4300);
  assert.equal(defaultInitialSegmentAltitudeFt(null, undefined), 1000);
  for (const [value, rounded, text] of [[3049, 3000, '3000 ft'], [3050, 3100, '3100 ft'], ['x', null, '--'], [Infinity, null, '--']]) {
    assert.equal(roundConstraintAltitudeFt(value), rounded, `arrondi ${value}`);
    assert.equal(formatConstraintAltitudeFt(value), text, `texte ${value}`);
  }
  const three = [east(0), east(5), east(20)];
  assert.ok(Math.abs(defaultInitialSegmentDistanceNm(20, three) - 5) < 1e-9, 'première branche');
  assert.equal(defaultInitialSegmentDistanceNm(20, [east(0), east(20)]), 10, 'deux points : moitié');
  assert.equal(defaultInitialSegmentDistanceNm(20, [east(0), east(0.01), east(20)]), 10, 'première branche dans la tolérance');
  assert.equal(defaultInitialSegmentDistanceNm(0, three), null);

  const vertical = plan([0, 1000], [10, 2000]);
  const before = JSON.stringify(vertical);
  assert.equal(removeVerticalPlanConstraint(vertical, 'absent', 10), false);
  assert.equal(JSON.stringify(vertical), before);
  assert.equal(removeVerticalPlanConstraint(vertical, 'c10', 10), true);
  assert.deepEqual(vertical.constraints.map((c) => c.id), ['c0']);
});

test('points du profil : le dégagement s’ajoute seulement s’il est ailleurs que l’arrivée', () => {
  const route = [east(0), east(10)];
  const copy = JSON.stringify(route);
  assert.equal(verticalProfileRoutePoints(route, east(15)).length, 3);
  assert.equal(verticalProfileRoutePoints(route, east(10)).length, 2, 'dégagement sur l’arrivée');
  assert.equal(verticalProfileRoutePoints(route, { lat: Number.NaN, lng: 0 }).length, 2, 'dégagement sans position');
  assert.equal(verticalProfileRoutePoints([east(0)], east(15)).length, 1, 'un seul point');
  assert.equal(JSON.stringify(route), copy, 'liste reçue intacte');
});

test('plan de l’état réparé', () => {
  const saved = state.verticalPlan;
  try {
    state.verticalPlan = 'x';
    assert.deepEqual(ensureVerticalPlan(), { climbRateFpm: 500, descentRateFpm: 500, constraints: [], alternateConstraint: null });
    state.verticalPlan = { climbRateFpm: -3, descentRateFpm: 700, constraints: 'x', alternateConstraint: { distanceRatio: 0, altitudeFt: 2450.6, manual: 1 } };
    assert.deepEqual(ensureVerticalPlan(), {
      climbRateFpm: 500, descentRateFpm: 700, constraints: [], alternateConstraint: { distanceRatio: 0.5, altitudeFt: 2451, manual: false },
    });
  } finally {
    state.verticalPlan = saved;
  }
});

test('extrémités au relief et croisière automatique ; les consignes du pilote restent', () => {
  const route = [east(0), east(30)];
  const terrain = [{ distanceNm: 0, altitudeFt: 700.4 }, { distanceNm: 10, altitudeFt: 1200 }, { distanceNm: 30, altitudeFt: 2200 }];
  const vertical = { climbRateFpm: 500, descentRateFpm: 500, constraints: [] };
  const ids = () => vertical.constraints.map((c) => [c.id, Number(c.distanceNm.toFixed(6)), c.altitudeFt, c.manual === true]);

  assert.equal(ensureEndpointConstraints(vertical, 30, terrain, route), true);
  assert.deepEqual(ids(), [
    ['route_start_altitude', 0, 700, false], ['route_initial_segment_altitude', 15, 3200, false], ['route_end_altitude', 30, 2200, false],
  ]);
  assert.equal(ensureEndpointConstraints(vertical, 30, terrain, route), false, 'déjà à jour');

  // Le relief change : extrémités et croisière automatique suivent ; une consigne du pilote reste,
  // une consigne posée sur une extrémité disparaît.
  vertical.constraints.push({ id: 'vc_pilote', distanceNm: 20, altitudeFt: 4500, manual: true }, { id: 'vc_bord', distanceNm: 29.99, altitudeFt: 900 });
  const higher = [{ distanceNm: 0, altitudeFt: 300 }, { distanceNm: 12, altitudeFt: 3251 }, { distanceNm: 30, altitudeFt: 500 }];
  assert.equal(ensureEndpointConstraints(vertical, 30, higher, route), true);
  assert.deepEqual(ids(), [
    ['route_start_altitude', 0, 300, false], ['route_initial_segment_altitude', 15, 4300, false],
    ['vc_pilote', 20, 4500, true], ['route_end_altitude', 30, 500, false],
  ]);

  // Croisière figée par le pilote : son altitude tient, même une fois la route raccourcie.
  vertical.constraints[1] = { ...vertical.constraints[1], altitudeFt: 5500, manual: true };
  assert.equal(ensureEndpointConstraints(vertical, 24, higher, [east(0), east(24)]), true);
  assert.deepEqual(ids().find(([id]) => id === 'route_initial_segment_altitude'), ['route_initial_segment_altitude', 15, 5500, true]);

  // Sans relief : extrémités à 0 ft ; route de longueur nulle : rien ne bouge.
  const bare = { constraints: [] };
  ensureEndpointConstraints(bare, 10, [], [east(0), east(10)]);
  assert.deepEqual(bare.constraints.map((c) => c.altitudeFt), [0, 1000, 0]);
  const before = JSON.stringify(vertical);
  assert.equal(ensureEndpointConstraints(vertical, 0, higher, route), false);
  assert.equal(JSON.stringify(vertical), before);
});

test('consigne rangée par le pilote : remplacée ou ajoutée, bornée, refusée sans nombre', () => {
  const dirty = [];
  globalThis.window = { _navDirty: (value) => dirty.push(value) };
  try {
    const stored = plan([0, 500, 'route_start_altitude'], [10, 3000, 'vc_a'], [20, 800, 'route_end_altitude']);
    for (const { label, args, expected } of [
      { label: 'déplacée', args: ['vc_a', 12.5, 3049.4], expected: { id: 'vc_a', distanceNm: 12.5, altitudeFt: 3049, manual: true } },
      { label: 'bornée à la route', args: ['vc_b', 35, 2000], expected: { id: 'vc_b', distanceNm: 20, altitudeFt: 2000, manual: true } },
      { label: 'identifiant nettoyé', args: ['x<y>', 5, 1500], expected: { id: 'x_y_', distanceNm: 5, altitudeFt: 1500, manual: true } },
    ]) {
      assert.deepEqual(upsertConstraint(...args, { plan: stored, totalNm: 20 }), expected, label);
    }
    assert.equal(stored.constraints.filter((constraint) => constraint.id === 'vc_a').length, 1, 'une seule consigne par identifiant');
    assert.deepEqual(stored.constraints.map((constraint) => constraint.distanceNm), [0, 5, 12.5, 20, 20]);
    const fresh = upsertConstraint(null, 7, 2500, { plan: stored, totalNm: 20 });
    assert.match(fresh.id, /^vc_[0-9a-z]+_[0-9a-z]{5}$/);
    const before = JSON.stringify(stored);
    const marks = dirty.length;
    for (const bad of [[Number.NaN, 1000], [5, Number.NaN], [5, null]]) {
      assert.equal(upsertConstraint('vc_a', ...bad, { plan: stored, totalNm: 20 }), null);
    }
    assert.equal(upsertConstraint('vc_a', 5, 1000, { plan: stored, totalNm: 0 }), null, 'route sans longueur');
    assert.equal(JSON.stringify(stored), before, 'rien de rangé');
    assert.equal(dirty.length, marks, 'navigation non marquée');

    const branch = { startNm: 20, endNm: 40 };
    for (const [distanceNm, ratio, absolute] of [[25, 0.25, 25], [20.2, 0.05, 21], [45, 0.95, 39]]) {
      const alternate = upsertConstraint('alternate_segment_altitude', distanceNm, 2800.4, { plan: stored, totalNm: 20, branch });
      assert.ok(Math.abs(stored.alternateConstraint.distanceRatio - ratio) < 1e-9, `rapport à ${distanceNm} NM`);
      assert.ok(Math.abs(alternate.distanceNm - absolute) < 1e-9);
      assert.equal(stored.alternateConstraint.altitudeFt, 2800);
      assert.equal(stored.alternateConstraint.manual, true);
    }
    assert.equal(upsertConstraint('alternate_segment_altitude', 25, 2800, { plan: stored, totalNm: 20 }), null, 'sans branche');
  } finally {
    delete globalThis.window;
  }
});

test('clé du plan : change avec ce qui change le chemin', () => {
  const base = plan([0, 500, 'route_start_altitude'], [10, 3000, 'vc_a']);
  const key = planKey(base, 120, { climbRateFpm: 700 });
  assert.equal(key, '{"climbRateFpm":700}|120|500|500|alt:auto|route_start_altitude:0.00:500:a|vc_a:10.00:3000:a');
  for (const [label, change, speed = 120, performance = { climbRateFpm: 700 }] of [
    ['vitesse', (p) => p, 100],
    ['performances', (p) => p, 120, { climbRateFpm: 800 }],
    ['taux de montée', (p) => ({ ...p, climbRateFpm: 600 })],
    ['dégagement', (p) => ({ ...p, alternateConstraint: { distanceRatio: 0.25, altitudeFt: 2800, manual: true } })],
    ['consigne déplacée', (p) => ({ ...p, constraints: [p.constraints[0], { ...p.constraints[1], distanceNm: 10.01 }] })],
    ['consigne figée', (p) => ({ ...p, constraints: [p.constraints[0], { ...p.constraints[1], manual: true }] })],
  ]) {
    assert.notEqual(planKey(change(base), speed, performance), key, label);
  }
  assert.match(planKey(base, 120, { climbRateFpm: 700 }), /alt:auto/);
  assert.match(planKey({ ...base, alternateConstraint: { distanceRatio: 0.25, altitudeFt: 2800.4 } }, 120, null), /\|alt:0\.250:2800\|/);
});
