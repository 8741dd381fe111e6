import { test } from 'node:test';
import assert from 'node:assert/strict';
import { booleanPointInPolygon, point, polygon } from '@turf/turf';

import {
  computeFuelTrajectory, computeLoadingVectors, computeLoadout, envelopeBounds, isInsideEnvelope, orderEnvelopeVertices,
  planFuelTransfers,
} from '../../src/js/aircraft/AircraftWeightBalance.js';
import { assertAllFinite, BROKEN_PROFILES } from '../support/finite.js';

const near = (actual, expected, tolerance, label) => {
  assert.ok(Math.abs(actual - expected) <= tolerance, `${label} : ${actual} au lieu de ${expected} ± ${tolerance}`);
};
const vertex = (armMm, weightKg, id = `v${armMm}-${weightKg}`) => ({ id, armMm, weightKg });
const envelopeOf = (pairs) => ({ graphKind: 'datumDistance', vertices: pairs.map(([arm, weight]) => vertex(arm, weight)) });
const pairsOf = (vertices) => vertices.map((entry) => [entry.armMm, entry.weightKg]);

const loadPoint = (id, kind, armMm, defaultWeightKg, extra = {}) => ({
  id, name: id, kind, armMm, defaultWeightKg, maxWeightKg: 0, tankId: null, ...extra,
});
const profileWith = ({ empty = { weightKg: 0, armMm: 0 }, loadPoints = [], tanks = [], burnSequence = [], primaryType = 'avgas100ll' }) => ({
  fuel: { primaryType, tanks, burnSequence },
  weightBalance: { modelName: '', empty, loadPoints, envelope: { graphKind: 'datumDistance', vertices: [] } },
});

test('table de chargement, masse totale, moment et centre de gravité', () => {
  const profile = profileWith({
    empty: { weightKg: 704, armMm: 403 },
    loadPoints: [
      loadPoint('pilot', 'crew', 439, 80),
      loadPoint('passenger', 'passenger', 439, 0),
      loadPoint('bags', 'baggage', -470, 0),
    ],
  });
  const moment = 704 * 403 + 80 * 439 + 70 * 439 + 10 * -470;
  const cases = [
    ['saisies', { passenger: 70, bags: 10 }, 864, moment],
    ['sans saisie : masses par défaut', {}, 784, 704 * 403 + 80 * 439],
    ['saisie texte « abc » = 0', { pilot: 'abc' }, 704, 704 * 403],
    ['saisie négative = 0', { pilot: -80 }, 704, 704 * 403],
    ['saisie à virgule', { passenger: '70,5' }, 854.5, 704 * 403 + 80 * 439 + 70.5 * 439],
    ['saisies absentes', null, 784, 704 * 403 + 80 * 439],
  ];
  for (const [label, weights, total, totalMoment] of cases) {
    const loadout = computeLoadout(profile, weights);
    assert.equal(loadout.rows.length, 4, label);
    assert.equal(loadout.totalWeightKg, total, label);
    assert.equal(loadout.totalMomentKgMm, totalMoment, label);
    assert.equal(loadout.cgArmMm, totalMoment / total, label);
  }
  assert.deepEqual(computeLoadout(profile).rows[0], {
    id: 'empty', kind: 'empty', name: '', weightKg: 704, armMm: 403, momentKgMm: 704 * 403,
  }, 'la masse à vide en première ligne');
  assert.deepEqual(computeLoadout(profile, { bags: 10 }).rows[3], {
    id: 'bags', kind: 'baggage', name: 'bags', weightKg: 10, armMm: -470, momentKgMm: -4700,
  });
  const noMass = computeLoadout(profileWith({ loadPoints: [loadPoint('x', 'autre', 'loin', 'lourd')] }));
  assert.deepEqual(noMass, {
    totalWeightKg: 0, totalMomentKgMm: 0, cgArmMm: null,
    rows: [
      { id: 'empty', kind: 'empty', name: '', weightKg: 0, armMm: 0, momentKgMm: 0 },
      { id: 'x', kind: 'baggage', name: 'x', weightKg: 0, armMm: 0, momentKgMm: 0 },
    ],
  }, 'sans masse : pas de centre de gravité, genre inconnu = bagages');
  const overflow = computeLoadout(profileWith({ empty: { weightKg: 1e200, armMm: 1e200 }, loadPoints: [loadPoint('p', 'crew', 400, 80)] }));
  assert.deepEqual([overflow.totalWeightKg, overflow.totalMomentKgMm, overflow.cgArmMm, overflow.rows[0].momentKgMm],
    [null, null, null, null], 'un moment qui déborde ne donne aucun centre de gravité plutôt qu’un faux');
  const before = structuredClone(profile);
  computeLoadout(profile, { pilot: 90 });
  assert.deepEqual(profile, before, 'le profil n’est jamais modifié');
});

test('ordre des sommets du domaine', () => {
  const bowTie = [[361, 1200], [680, 1200], [361, 704], [680, 704]];
  const stepped = [[400, 700], [400, 1200], [600, 1200], [500, 950], [600, 700]];
  const input = envelopeOf(bowTie).vertices;
  const frozen = structuredClone(input);
  const reordered = orderEnvelopeVertices(input);
  assert.deepEqual(input, frozen, 'l’entrée n’est pas modifiée');
  // Tri par angle autour du centroïde (520,5 ; 952) : de -π à π.
  assert.deepEqual(pairsOf(reordered), [[361, 704], [680, 704], [680, 1200], [361, 1200]], 'nœud papillon réordonné');
  const cases = [
    ['escalier gardé tel quel', stepped, stepped],
    ['triangle', [[0, 0], [100, 0], [0, 100]], [[0, 0], [100, 0], [0, 100]]],
    ['deux sommets rendus tels quels', [[1, 2], [3, 4]], [[1, 2], [3, 4]]],
    ['sommet touchant une arête non voisine : réordonné',
      [[0, 0], [10, 0], [5, 0], [5, 10]], [[0, 0], [5, 0], [10, 0], [5, 10]]],
  ];
  for (const [label, pairs, expected] of cases) assert.deepEqual(pairsOf(orderEnvelopeVertices(envelopeOf(pairs).vertices)), expected, label);
  const withJunk = [vertex(0, 0), { id: 'x', armMm: 'abc', weightKg: 5 }, null, vertex(100, 0), { armMm: 3 }, vertex(0, 100)];
  assert.deepEqual(pairsOf(orderEnvelopeVertices(withJunk)), [[0, 0], [100, 0], [0, 100]], 'sommets non numériques ignorés');
  assert.deepEqual(orderEnvelopeVertices(null), []);
});

test('point dans le domaine, limite comprise', () => {
  const bowTie = envelopeOf([[361, 1200], [680, 1200], [361, 704], [680, 704]]);
  const stepped = envelopeOf([[400, 700], [400, 1200], [600, 1200], [500, 950], [600, 700]]);
  const triangle = envelopeOf([[0, 0], [100, 0], [0, 100]]);
  const cases = [
    ['nœud papillon, centre', bowTie, [500, 950], true],
    ['escalier, dans l’encoche', stepped, [550, 950], false],
    ['escalier, haut', stepped, [450, 1100], true],
    ['escalier, bas', stepped, [450, 800], true],
    ['escalier, fond de l’encoche', stepped, [500, 950], true],
    ['triangle, dedans', triangle, [20, 20], true],
    ['triangle, dehors', triangle, [60, 60], false],
    ['triangle, sur l’hypoténuse', triangle, [50, 50], true],
    ['triangle, sommet 1', triangle, [0, 0], true],
    ['triangle, sommet 2', triangle, [100, 0], true],
    ['triangle, sommet 3', triangle, [0, 100], true],
    ['triangle, juste dehors', triangle, [50, 50.001], false],
    ['triangle, bras à virgule', triangle, ['20,5', 20], true],
    ['deux sommets', envelopeOf([[0, 0], [1, 1]]), [0, 0], null],
    ['point sans bras', triangle, ['abc', 20], null],
    ['point sans masse', triangle, [20, undefined], null],
  ];
  for (const [label, envelope, [armMm, weightKg], expected] of cases) {
    assert.equal(isInsideEnvelope(envelope, { armMm, weightKg }), expected, label);
  }
  assert.equal(isInsideEnvelope(undefined, { armMm: 1, weightKg: 1 }), null, 'domaine absent');
  assert.equal(isInsideEnvelope(triangle, null), null, 'point absent');
});

// Générateur déterministe (mulberry32) : les mêmes points à chaque passage.
function random(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const INCH_MM = 25.4;
const POUND_KG = 0.45359237;
const imperial = (pairs) => pairs.map(([inches, pounds]) => [inches * INCH_MM, pounds * POUND_KG]);
// Formes de domaines de manuels de vol : limites avant inclinées, limite arrière droite, et deux
// domaines non convexes (avant en escalier, catégories normale et utilitaire réunies).
const REAL_ENVELOPES = [
  ['monomoteur quadriplace haut', imperial([[35, 1500], [35, 1950], [38.5, 2300], [47.3, 2300], [47.3, 1500]])],
  ['monomoteur quadriplace bas', imperial([[82, 1200], [82, 1950], [87, 2440], [93, 2440], [93, 1200]])],
  ['biplace école', imperial([[31, 1100], [31, 1350], [32.65, 1670], [36.5, 1670], [36.5, 1100]])],
  ['avant en escalier', [[205, 500], [205, 780], [300, 780], [300, 900], [560, 900], [560, 500]]],
  ['normale et utilitaire', [[350, 550], [350, 850], [420, 1000], [520, 1000], [520, 850], [600, 850], [600, 550]]],
];

test('point dans le domaine comparé à booleanPointInPolygon de Turf sur des domaines réels', () => {
  const next = random(25);
  for (const [label, pairs] of REAL_ENVELOPES) {
    const turfShape = polygon([[...pairs, pairs[0]]]);
    const envelope = envelopeOf(pairs);
    const xs = pairs.map(([arm]) => arm);
    const ys = pairs.map(([, weight]) => weight);
    const [minX, maxX, minY, maxY] = [Math.min(...xs), Math.max(...xs), Math.min(...ys), Math.max(...ys)];
    let insideCount = 0;
    for (let i = 0; i < 2000; i += 1) {
      const armMm = minX - 0.1 * (maxX - minX) + next() * 1.2 * (maxX - minX);
      const weightKg = minY - 0.1 * (maxY - minY) + next() * 1.2 * (maxY - minY);
      const expected = booleanPointInPolygon(point([armMm, weightKg]), turfShape);
      assert.equal(isInsideEnvelope(envelope, { armMm, weightKg }), expected, `${label} : (${armMm}, ${weightKg})`);
      if (expected) insideCount += 1;
    }
    assert.ok(insideCount > 200 && insideCount < 1800, `${label} : tirage équilibré (${insideCount} dedans)`);
    // La limite compte dedans, comme chez Turf sans « ignoreBoundary ».
    pairs.forEach(([ax, ay], index) => {
      const [bx, by] = pairs[(index + 1) % pairs.length];
      for (const fraction of [0, 0.5]) {
        const onEdge = { armMm: ax + (bx - ax) * fraction, weightKg: ay + (by - ay) * fraction };
        assert.equal(booleanPointInPolygon(point([onEdge.armMm, onEdge.weightKg]), turfShape), true, `${label} : Turf, bord ${index}`);
        assert.equal(isInsideEnvelope(envelope, onEdge), true, `${label} : bord ${index} à ${fraction}`);
      }
    });
  }
  // Des sommets de domaines convexes saisis dans le désordre donnent le même verdict.
  for (const [label, pairs] of REAL_ENVELOPES.slice(0, 3)) {
    const turfShape = polygon([[...pairs, pairs[0]]]);
    const shuffled = envelopeOf([pairs[0], pairs[2], pairs[4], pairs[1], pairs[3]]);
    const xs = pairs.map(([arm]) => arm);
    const ys = pairs.map(([, weight]) => weight);
    for (let i = 0; i < 500; i += 1) {
      const armMm = Math.min(...xs) - 20 + next() * (Math.max(...xs) - Math.min(...xs) + 40);
      const weightKg = Math.min(...ys) - 20 + next() * (Math.max(...ys) - Math.min(...ys) + 40);
      const expected = booleanPointInPolygon(point([armMm, weightKg]), turfShape);
      assert.equal(isInsideEnvelope(shuffled, { armMm, weightKg }), expected, `${label} dans le désordre : (${armMm}, ${weightKg})`);
    }
  }
});

test('bornes du graphique du domaine', () => {
  const cases = [
    ['escalier', envelopeOf([[400, 700], [400, 1200], [600, 1200], [500, 950], [600, 700]]),
      { minArmMm: 400, maxArmMm: 600, minWeightKg: 700, maxWeightKg: 1200 }],
    ['un seul sommet', envelopeOf([[-30, 5]]), { minArmMm: -30, maxArmMm: -30, minWeightKg: 5, maxWeightKg: 5 }],
    ['sommets non numériques', { vertices: [{ armMm: 'x', weightKg: 1 }] }, null],
    ['aucun sommet', { vertices: [] }, null],
    ['domaine absent', undefined, null],
  ];
  for (const [label, envelope, expected] of cases) assert.deepEqual(envelopeBounds(envelope), expected, label);
});

const frontRear = (burnSequence) => profileWith({
  tanks: [
    { id: 'front', name: 'Avant', armMm: -200, capacityL: 100, unusableL: 10, defaultQtyL: 60 },
    { id: 'rear', name: 'Arrière', armMm: 1200, capacityL: 50, unusableL: 5, defaultQtyL: 30 },
  ],
  burnSequence,
});

test('plan des transferts de carburant', () => {
  const step = (tankId, index, startL, availableL, effectiveL) => ({ tankId, index, startL, availableL, effectiveL });
  const cases = [
    ['avant, arrière, avant', frontRear([{ tankId: 'front', transferL: 10 }, { tankId: 'rear', transferL: 20 }, { tankId: 'front', transferL: 15 }]), {
      steps: [step('front', 0, 60, 50, 10), step('rear', 1, 30, 25, 20), step('front', 0, 50, 40, 15)],
      remainingL: [35, 10], floorsL: [10, 5],
    }],
    ['trois fois 45 L sur 60 L, plancher 10', frontRear([1, 2, 3].map(() => ({ tankId: 'front', transferL: 45 }))), {
      steps: [step('front', 0, 60, 50, 45), step('front', 0, 15, 5, 5), step('front', 0, 10, 0, 0)],
      remainingL: [10, 30], floorsL: [10, 5],
    }],
    ['réservoir inconnu, transfert négatif ou texte', frontRear([{ tankId: 'ghost', transferL: 10 }, { tankId: 'rear', transferL: -5 }, { tankId: ' rear ', transferL: '5,5' }]), {
      steps: [step('ghost', -1, 0, 0, 0), step('rear', 1, 30, 25, 0), step('rear', 1, 30, 25, 5.5)],
      remainingL: [60, 24.5], floorsL: [10, 5],
    }],
    ['réservoir vide : pas d’inutilisable acquis', profileWith({ tanks: [{ id: 't', capacityL: 40, unusableL: 3, defaultQtyL: 0 }] }),
      { steps: [], remainingL: [0], floorsL: [0] }],
    ['sans carburant', {}, { steps: [], remainingL: [], floorsL: [] }],
  ];
  for (const [label, profile, expected] of cases) assert.deepEqual(planFuelTransfers(profile), expected, label);
});

test('trajectoire du centre de gravité à mesure que le carburant est consommé', () => {
  const density = 0.72;
  const profile = frontRear([{ tankId: 'front', transferL: 10 }, { tankId: 'rear', transferL: 20 }, { tankId: 'front', transferL: 15 }]);
  profile.weightBalance.empty = { weightKg: 600, armMm: 400 };
  profile.weightBalance.loadPoints = [
    loadPoint('pilot', 'crew', 500, 80),
    // Le point miroir d'un réservoir ne compte pas dans la base : le carburant vient des réservoirs.
    loadPoint('load-front', 'tank', -200, 43.2, { tankId: 'front' }),
  ];
  const baseWeight = 680;
  const baseMoment = 600 * 400 + 80 * 500;
  const at = (front, rear) => {
    const weightKg = baseWeight + (front + rear) * density;
    return { weightKg, armMm: (baseMoment + front * density * -200 + rear * density * 1200) / weightKg };
  };
  const points = computeFuelTrajectory(profile);
  assert.equal(points.length, 1 + 5 * 32, 'départ puis 32 échantillons par phase');
  const stops = points.filter((entry) => entry.stage);
  const expected = [
    [60, 30, { kind: 'departure' }],
    [50, 30, { kind: 'transfer', tankId: 'front', quantityL: 10, transfer: 1, automatic: false }],
    [50, 10, { kind: 'transfer', tankId: 'rear', quantityL: 20, transfer: 2, automatic: false }],
    [35, 10, { kind: 'transfer', tankId: 'front', quantityL: 15, transfer: 3, automatic: false }],
    [10, 10, { kind: 'transfer', tankId: 'front', quantityL: 25, transfer: null, automatic: true }],
    [10, 5, { kind: 'empty' }],
  ];
  assert.equal(stops.length, expected.length);
  expected.forEach(([front, rear, stage], index) => {
    const reference = at(front, rear);
    near(stops[index].weightKg, reference.weightKg, 1e-9, `arrêt ${index} : masse`);
    near(stops[index].armMm, reference.armMm, 1e-9, `arrêt ${index} : bras`);
    assert.deepEqual(stops[index].stage, stage, `arrêt ${index} : étape`);
  });
  // Les points intermédiaires suivent le moment, pas la droite entre deux arrêts.
  const middle = points[16];
  const reference = at(55, 30);
  near(middle.armMm, reference.armMm, 1e-9, 'milieu du premier transfert');
  assert.equal(middle.stage, null);
});

test('trajectoire : cas limites', () => {
  const lonely = computeFuelTrajectory(profileWith({ tanks: [{ id: 't', armMm: 1000, capacityL: 40, unusableL: 0, defaultQtyL: 10 }] }));
  assert.ok(lonely.length > 1 && lonely.every((entry) => entry.weightKg > 0), 'masses positives');
  assert.ok(lonely.every((entry) => Math.abs(entry.armMm - 1000) < 1e-9), 'au bras du réservoir');
  assert.ok(!lonely.some((entry) => entry.stage?.kind === 'empty'), 'aucun point « vide » quand tout est consommé');
  const diesel = computeFuelTrajectory(profileWith({
    empty: { weightKg: 500, armMm: 0 }, primaryType: 'diesel',
    tanks: [{ id: 't', armMm: 1000, capacityL: 40, unusableL: 0, defaultQtyL: 10 }],
  }));
  near(diesel[0].weightKg, 508.4, 1e-9, 'densité du carburant principal');
  const cases = [
    ['carburant au plancher', profileWith({ empty: { weightKg: 500, armMm: 0 }, tanks: [{ id: 't', capacityL: 40, unusableL: 5, defaultQtyL: 5 }] })],
    ['réservoirs vides', profileWith({ empty: { weightKg: 500, armMm: 0 }, tanks: [{ id: 't', capacityL: 40, unusableL: 5, defaultQtyL: 0 }] })],
    ['sans réservoir', profileWith({ empty: { weightKg: 500, armMm: 0 } })],
  ];
  for (const [label, profile] of cases) assert.deepEqual(computeFuelTrajectory(profile), [], label);
});

test('vecteurs de chargement', () => {
  const profile = profileWith({
    empty: { weightKg: 600, armMm: 400 },
    loadPoints: [
      loadPoint('pilot', 'crew', 500, 80),
      loadPoint('load-t', 'tank', 300, 40, { tankId: 't' }),
      loadPoint('bags', 'baggage', 1000, 20),
    ],
  });
  assert.deepEqual(computeLoadingVectors(profile), [
    { id: 'pilot', name: 'pilot', addedWeightKg: 80, from: { weightKg: 600, armMm: 400 }, to: { weightKg: 680, armMm: 280000 / 680 } },
    { id: 'bags', name: 'bags', addedWeightKg: 20, from: { weightKg: 680, armMm: 280000 / 680 }, to: { weightKg: 700, armMm: 300000 / 700 } },
  ]);
  assert.deepEqual(computeLoadingVectors(profile, { pilot: 0 }), [
    { id: 'bags', name: 'bags', addedWeightKg: 20, from: { weightKg: 600, armMm: 400 }, to: { weightKg: 620, armMm: 260000 / 620 } },
  ], 'pilote saisi à 0');
  const noEmpty = { ...profile, weightBalance: { ...profile.weightBalance, empty: { weightKg: 0, armMm: 0 } } };
  assert.deepEqual(computeLoadingVectors(noEmpty).map((entry) => entry.id), ['bags'], 'pas de vecteur depuis une masse nulle');
  assert.deepEqual(computeLoadingVectors({}), []);
});

test('aucune valeur non finie ne sort, quelles que soient les entrées', () => {
  const weights = [undefined, null, {}, { p: 'abc' }, { p: -5 }, { p: Number.MAX_VALUE }, { p: Infinity }, { p: NaN }];
  const points = [undefined, null, {}, { armMm: NaN, weightKg: 1 }, { armMm: Infinity, weightKg: 1 }, { armMm: 1e308, weightKg: 1e308 }, { armMm: 1, weightKg: 1 }];
  for (const [label, profile] of BROKEN_PROFILES) {
    for (const entry of weights) {
      assertAllFinite(computeLoadout(profile, entry), `computeLoadout, ${label}`);
      assertAllFinite(computeLoadingVectors(profile, entry), `computeLoadingVectors, ${label}`);
    }
    assertAllFinite(planFuelTransfers(profile), `planFuelTransfers, ${label}`);
    assertAllFinite(computeFuelTrajectory(profile), `computeFuelTrajectory, ${label}`);
    const envelope = profile?.weightBalance?.envelope;
    assertAllFinite(orderEnvelopeVertices(envelope?.vertices), `orderEnvelopeVertices, ${label}`);
    assertAllFinite(envelopeBounds(envelope), `envelopeBounds, ${label}`);
    for (const entry of points) {
      const verdict = isInsideEnvelope(envelope, entry);
      assert.ok(verdict === true || verdict === false || verdict === null, `isInsideEnvelope, ${label}`);
    }
  }
});
