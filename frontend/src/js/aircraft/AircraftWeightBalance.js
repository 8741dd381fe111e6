// Masse et centrage d'un profil avion : table de chargement, ordre et test du domaine de centrage,
// bornes du graphique, transferts de carburant entre réservoirs, trajectoire du centre de gravité
// à mesure que le carburant est consommé et vecteurs de chargement. Fonctions pures qui ne
// modifient jamais le profil. Unités strictes : bras en mm, masses en kg, moments en kg·mm.

import {
  finiteNumber, fuelDensityKgPerL, isObject, nonNegativeNumber, objects, tanksOf, toNumber,
} from './AircraftModel.js';

const TRAJECTORY_SAMPLES = 32;
const LOAD_POINT_KINDS = ['crew', 'passenger', 'baggage', 'tank'];

const text = (value) => (typeof value === 'string' ? value : '');
// Pas de centre de gravité sans masse, ni quand des valeurs démesurées débordent.
const centreOfGravity = (momentKgMm, weightKg) => {
  const armMm = momentKgMm / weightKg;
  return weightKg > 0 && Number.isFinite(armMm) ? armMm : null;
};


function row(id, kind, name, weightKg, armMm) {
  const momentKgMm = weightKg * armMm;
  return { id, kind, name, weightKg, armMm, momentKgMm: Number.isFinite(momentKgMm) ? momentKgMm : null };
}

// Une saisie présente sous l'identifiant du point l'emporte, même vide : elle vaut alors 0.
function enteredWeightKg(weightsById, point) {
  if (isObject(weightsById) && typeof point.id === 'string' && Object.hasOwn(weightsById, point.id)) {
    return nonNegativeNumber(weightsById[point.id], 0);
  }
  return nonNegativeNumber(point.defaultWeightKg, 0);
}

export function computeLoadout(profile, weightsById = {}) {
  const weightBalance = isObject(profile?.weightBalance) ? profile.weightBalance : {};
  const empty = isObject(weightBalance.empty) ? weightBalance.empty : {};
  const rows = [row('empty', 'empty', '', nonNegativeNumber(empty.weightKg, 0), finiteNumber(empty.armMm, 0))];
  for (const point of objects(weightBalance.loadPoints)) {
    rows.push(row(
      point.id,
      LOAD_POINT_KINDS.includes(point.kind) ? point.kind : 'baggage',
      text(point.name),
      enteredWeightKg(weightsById, point),
      finiteNumber(point.armMm, 0),
    ));
  }
  const totalWeightKg = rows.reduce((sum, entry) => sum + entry.weightKg, 0);
  const totalMomentKgMm = rows.reduce((sum, entry) => sum + entry.momentKgMm, 0);
  const finite = rows.every((entry) => entry.momentKgMm !== null)
    && Number.isFinite(totalWeightKg) && Number.isFinite(totalMomentKgMm);
  return {
    totalWeightKg: finite ? totalWeightKg : null,
    totalMomentKgMm: finite ? totalMomentKgMm : null,
    cgArmMm: finite ? centreOfGravity(totalMomentKgMm, totalWeightKg) : null,
    rows,
  };
}

function usableVertices(vertices) {
  return objects(vertices)
    .map((vertex) => ({ id: vertex.id, armMm: toNumber(vertex.armMm), weightKg: toNumber(vertex.weightKg) }))
    .filter((vertex) => vertex.armMm !== null && vertex.weightKg !== null);
}

// Signe du produit vectoriel (b - a) × (c - a), nul à la tolérance près.
function orientation(a, b, c) {
  const cross = (b.armMm - a.armMm) * (c.weightKg - a.weightKg) - (b.weightKg - a.weightKg) * (c.armMm - a.armMm);
  const scale = Math.abs(b.armMm - a.armMm) + Math.abs(b.weightKg - a.weightKg)
    + Math.abs(c.armMm - a.armMm) + Math.abs(c.weightKg - a.weightKg) + 1;
  if (Math.abs(cross) <= 1e-9 * scale * scale) return 0;
  return cross > 0 ? 1 : -1;
}

const withinBox = (a, b, p, tolerance) => p.armMm >= Math.min(a.armMm, b.armMm) - tolerance
  && p.armMm <= Math.max(a.armMm, b.armMm) + tolerance
  && p.weightKg >= Math.min(a.weightKg, b.weightKg) - tolerance
  && p.weightKg <= Math.max(a.weightKg, b.weightKg) + tolerance;

function segmentsIntersect(p1, p2, q1, q2) {
  const o1 = orientation(p1, p2, q1);
  const o2 = orientation(p1, p2, q2);
  const o3 = orientation(q1, q2, p1);
  const o4 = orientation(q1, q2, p2);
  if (o1 !== o2 && o3 !== o4) return true;
  return (o1 === 0 && withinBox(p1, p2, q1, 0)) || (o2 === 0 && withinBox(p1, p2, q2, 0))
    || (o3 === 0 && withinBox(q1, q2, p1, 0)) || (o4 === 0 && withinBox(q1, q2, p2, 0));
}

function isSimplePolygon(vertices) {
  const count = vertices.length;
  for (let i = 0; i < count; i += 1) {
    for (let j = i + 1; j < count; j += 1) {
      const adjacent = j === i + 1 || (i === 0 && j === count - 1);
      if (adjacent) continue;
      if (segmentsIntersect(vertices[i], vertices[(i + 1) % count], vertices[j], vertices[(j + 1) % count])) return false;
    }
  }
  return true;
}

export function orderEnvelopeVertices(vertices) {
  const usable = usableVertices(vertices);
  // L'ordre saisi, quand il décrit un polygone simple, est la seule description d'un domaine concave.
  if (usable.length < 3 || isSimplePolygon(usable)) return usable;
  const meanArm = usable.reduce((sum, vertex) => sum + vertex.armMm, 0) / usable.length;
  const meanWeight = usable.reduce((sum, vertex) => sum + vertex.weightKg, 0) / usable.length;
  const keyed = usable.map((vertex) => ({
    vertex,
    angle: Math.atan2(vertex.weightKg - meanWeight, vertex.armMm - meanArm),
    distance: Math.hypot(vertex.weightKg - meanWeight, vertex.armMm - meanArm),
  }));
  keyed.sort((a, b) => a.angle - b.angle || a.distance - b.distance);
  return keyed.map((entry) => entry.vertex);
}

export function envelopeBounds(envelope) {
  const vertices = usableVertices(envelope?.vertices);
  if (vertices.length === 0) return null;
  const arms = vertices.map((vertex) => vertex.armMm);
  const weights = vertices.map((vertex) => vertex.weightKg);
  return {
    minArmMm: Math.min(...arms),
    maxArmMm: Math.max(...arms),
    minWeightKg: Math.min(...weights),
    maxWeightKg: Math.max(...weights),
  };
}

function onSegment(a, b, p) {
  const cross = (b.armMm - a.armMm) * (p.weightKg - a.weightKg) - (b.weightKg - a.weightKg) * (p.armMm - a.armMm);
  const tolerance = 1e-9 * (Math.abs(b.armMm - a.armMm) + Math.abs(b.weightKg - a.weightKg)
    + Math.abs(p.armMm - a.armMm) + Math.abs(p.weightKg - a.weightKg) + 1);
  return Math.abs(cross) <= tolerance && withinBox(a, b, p, tolerance);
}

export function isInsideEnvelope(envelope, point) {
  if (!isObject(envelope)) return null;
  const vertices = orderEnvelopeVertices(envelope.vertices);
  if (vertices.length < 3) return null;
  const armMm = toNumber(point?.armMm);
  const weightKg = toNumber(point?.weightKg);
  if (armMm === null || weightKg === null) return null;
  const p = { armMm, weightKg };
  // La limite est admissible : décidée avant le lancer de rayon.
  for (let i = 0; i < vertices.length; i += 1) {
    if (onSegment(vertices[i], vertices[(i + 1) % vertices.length], p)) return true;
  }
  let inside = false;
  for (let i = 0, j = vertices.length - 1; i < vertices.length; j = i, i += 1) {
    const vi = vertices[i];
    const vj = vertices[j];
    if ((vi.weightKg > weightKg) !== (vj.weightKg > weightKg)
      && armMm < (vj.armMm - vi.armMm) * (weightKg - vi.weightKg) / (vj.weightKg - vi.weightKg) + vi.armMm) {
      inside = !inside;
    }
  }
  return inside;
}

export function planFuelTransfers(profile) {
  const tanks = tanksOf(profile);
  const quantities = tanks.map((tank) => nonNegativeNumber(tank.defaultQtyL, 0));
  // Un réservoir vide n'acquiert pas son inutilisable.
  const floorsL = tanks.map((tank, index) => Math.min(quantities[index], nonNegativeNumber(tank.unusableL, 0)));
  const steps = objects(profile?.fuel?.burnSequence).map((step) => {
    const tankId = typeof step.tankId === 'string' ? step.tankId.trim() : '';
    const index = tankId ? tanks.findIndex((tank) => tank.id === tankId) : -1;
    if (index < 0) return { tankId, index: -1, startL: 0, availableL: 0, effectiveL: 0 };
    const startL = quantities[index];
    const availableL = Math.max(0, startL - floorsL[index]);
    const effectiveL = Math.min(availableL, nonNegativeNumber(step.transferL, 0));
    quantities[index] = startL - effectiveL;
    return { tankId, index, startL, availableL, effectiveL };
  });
  return { steps, remainingL: quantities, floorsL };
}

export function computeFuelTrajectory(profile) {
  const tanks = tanksOf(profile);
  const plan = planFuelTransfers(profile);
  const startL = tanks.map((tank) => nonNegativeNumber(tank.defaultQtyL, 0));
  if (!startL.some((quantity, index) => quantity > plan.floorsL[index])) return [];
  const loadout = computeLoadout(profile);
  if (loadout.totalMomentKgMm === null) return [];
  const density = fuelDensityKgPerL(profile);
  const tankArms = tanks.map((tank) => finiteNumber(tank.armMm, 0));
  const base = loadout.rows.filter((entry) => entry.kind !== 'tank');
  const baseWeightKg = base.reduce((sum, entry) => sum + entry.weightKg, 0);
  const baseMomentKgMm = base.reduce((sum, entry) => sum + entry.momentKgMm, 0);

  const points = [];
  let finalWeightKg = 0;
  const append = (quantities, stage) => {
    let weightKg = baseWeightKg;
    let momentKgMm = baseMomentKgMm;
    quantities.forEach((quantity, index) => {
      weightKg += quantity * density;
      momentKgMm += quantity * density * tankArms[index];
    });
    finalWeightKg = weightKg;
    const armMm = centreOfGravity(momentKgMm, weightKg);
    if (armMm !== null) points.push({ armMm, weightKg, stage });
  };

  const quantities = [...startL];
  append(quantities, { kind: 'departure' });
  // Les transferts dans l'ordre, puis chaque réservoir consommé jusqu'à son plancher.
  const phases = [];
  plan.steps.forEach((step, position) => {
    if (step.index >= 0) phases.push({ index: step.index, targetL: step.startL - step.effectiveL, transfer: position + 1 });
  });
  tanks.forEach((tank, index) => phases.push({ index, targetL: plan.floorsL[index], transfer: null }));
  for (const phase of phases) {
    const fromL = quantities[phase.index];
    if (!(fromL > phase.targetL)) continue;
    for (let sample = 1; sample <= TRAJECTORY_SAMPLES; sample += 1) {
      const last = sample === TRAJECTORY_SAMPLES;
      quantities[phase.index] = last ? phase.targetL : fromL + (phase.targetL - fromL) * sample / TRAJECTORY_SAMPLES;
      append(quantities, last ? {
        kind: 'transfer',
        tankId: tanks[phase.index].id,
        quantityL: fromL - phase.targetL,
        transfer: phase.transfer,
        automatic: phase.transfer === null,
      } : null);
    }
  }
  if (finalWeightKg > 0 && points.length >= 2) points[points.length - 1].stage = { kind: 'empty' };
  return points;
}

export function computeLoadingVectors(profile, weightsById = {}) {
  const loadout = computeLoadout(profile, weightsById);
  if (loadout.totalMomentKgMm === null) return [];
  const [empty, ...rows] = loadout.rows;
  let weightKg = empty.weightKg;
  let momentKgMm = empty.momentKgMm;
  const vectors = [];
  for (const entry of rows) {
    if (entry.kind === 'tank' || !(entry.weightKg > 0)) continue;
    const nextWeightKg = weightKg + entry.weightKg;
    const nextMomentKgMm = momentKgMm + entry.momentKgMm;
    const fromArmMm = centreOfGravity(momentKgMm, weightKg);
    const toArmMm = centreOfGravity(nextMomentKgMm, nextWeightKg);
    if (fromArmMm !== null && toArmMm !== null) {
      vectors.push({
        id: entry.id,
        name: entry.name,
        addedWeightKg: entry.weightKg,
        from: { weightKg, armMm: fromArmMm },
        to: { weightKg: nextWeightKg, armMm: toArmMm },
      });
    }
    weightKg = nextWeightKg;
    momentKgMm = nextMomentKgMm;
  }
  return vectors;
}
