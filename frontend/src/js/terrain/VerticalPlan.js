// Plan vertical de la route (consignes d'altitude → montée, palier, descente, repères
// BOC/TOC/TOD/BOD et alertes), en fonctions pures sur `state.verticalPlan`. Le panneau, le
// graphique, les données du relief et les repères de la carte le lisent ici.

import { selectedAircraftPerformance } from '../aircraft/AircraftManager.js';
import { verticalGradient } from '../aircraft/AircraftPerformance.js';
import { cleanAlternateConstraint, DEFAULT_RATE_FPM } from '../route/NavigationDocument.js';
import { state } from '../state.js';
import { distNM } from '../utils/geo.js';

export const DEFAULT_PLAN_GROUND_SPEED_KT = 120;
export const DEFAULT_BRANCH_CLEARANCE_FT = 1000;
export const START_CONSTRAINT_ID = 'route_start_altitude';
export const END_CONSTRAINT_ID = 'route_end_altitude';
export const INITIAL_SEGMENT_CONSTRAINT_ID = 'route_initial_segment_altitude';
export const ALTERNATE_CONSTRAINT_ID = 'alternate_segment_altitude';
const ENDPOINT_IDS = new Set([START_CONSTRAINT_ID, END_CONSTRAINT_ID]);
const ALTERNATE_RATIO_DEFAULT = 0.5;
const DISTANCE_EPSILON_NM = 1e-6;
const ALTITUDE_EPSILON_FT = 1;
const ENDPOINT_TOLERANCE_MIN_NM = 0.02;
const ENDPOINT_TOLERANCE_RATIO = 0.001;
const ALTITUDE_STEP_FT = 100;
const MIN_GROUND_SPEED_PER_MIN = 0.1;
const MESSAGES = { climb: 'Montée insuffisante', descent: 'Descente insuffisante' };

const finite = (value) => typeof value === 'number' && Number.isFinite(value);
const positive = (value) => finite(value) && value > 0;
const isRecord = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);
const clamp = (value, low, high) => Math.min(high, Math.max(low, value));
const roundUpToStep = (altitudeFt) => Math.ceil(altitudeFt / ALTITUDE_STEP_FT) * ALTITUDE_STEP_FT;

export function endpointToleranceNm(totalNm) {
  return Math.max(ENDPOINT_TOLERANCE_MIN_NM, (positive(totalNm) ? totalNm : 0) * ENDPOINT_TOLERANCE_RATIO);
}

export function isEndpointConstraint(constraint) {
  return ENDPOINT_IDS.has(constraint?.id);
}

// --- Consignes ---------------------------------------------------------------------------------------

function cleanId(id, index, distanceNm) {
  if (typeof id === 'string' && id !== '') return id.replace(/[^A-Za-z0-9_-]/g, '_');
  return `vc_${index}_${Math.round(distanceNm)}`;
}

export function newConstraintId(nowMs = Date.now()) {
  const random = Array.from({ length: 5 }, () => Math.floor(Math.random() * 36).toString(36)).join('');
  return `vc_${nowMs.toString(36)}_${random}`;
}

export function normalizeConstraints(constraints, totalNm) {
  if (!positive(totalNm) || !Array.isArray(constraints)) return [];
  const list = [];
  constraints.forEach((entry, index) => {
    if (!isRecord(entry) || !finite(entry.distanceNm) || !finite(entry.altitudeFt)) return;
    const constraint = {
      id: cleanId(entry.id, index, entry.distanceNm),
      distanceNm: clamp(entry.distanceNm, 0, totalNm),
      altitudeFt: Math.round(entry.altitudeFt),
    };
    if (entry.manual === true) constraint.manual = true;
    list.push(constraint);
  });
  return list.sort((a, b) => a.distanceNm - b.distanceNm || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
}

export function ensureVerticalPlan() {
  if (!isRecord(state.verticalPlan)) {
    state.verticalPlan = { climbRateFpm: DEFAULT_RATE_FPM, descentRateFpm: DEFAULT_RATE_FPM, constraints: [] };
  }
  const plan = state.verticalPlan;
  if (!positive(plan.climbRateFpm)) plan.climbRateFpm = DEFAULT_RATE_FPM;
  if (!positive(plan.descentRateFpm)) plan.descentRateFpm = DEFAULT_RATE_FPM;
  if (!Array.isArray(plan.constraints)) plan.constraints = [];
  plan.alternateConstraint = cleanAlternateConstraint(plan.alternateConstraint);
  return plan;
}

export function roundConstraintAltitudeFt(altitudeFt) {
  return finite(altitudeFt) ? Math.round(altitudeFt / ALTITUDE_STEP_FT) * ALTITUDE_STEP_FT : null;
}

export function formatConstraintAltitudeFt(value) {
  return finite(value) ? `${roundConstraintAltitudeFt(value)} ft` : '--';
}

export function defaultEndpointAltitudeFt(_role, terrainFt) {
  return finite(terrainFt) ? Math.round(terrainFt) : 0;
}

export function defaultInitialSegmentAltitudeFt(startAltitudeFt, endAltitudeFt, maxTerrainFt = null) {
  const start = finite(startAltitudeFt) ? startAltitudeFt : 0;
  const end = finite(endAltitudeFt) ? endAltitudeFt : 0;
  const terrain = finite(maxTerrainFt) ? maxTerrainFt : Math.max(start, end);
  return roundUpToStep(Math.max(terrain, start, end) + DEFAULT_BRANCH_CLEARANCE_FT);
}

export function defaultInitialSegmentDistanceNm(totalNm, points = state.routePoints) {
  if (!positive(totalNm)) return null;
  if (Array.isArray(points) && points.length > 2) {
    const firstLegNm = distNM(points[0], points[1]);
    const tolerance = endpointToleranceNm(totalNm);
    if (firstLegNm > tolerance && firstLegNm < totalNm - tolerance) return firstLegNm;
  }
  return totalNm / 2;
}

export function removeVerticalPlanConstraint(plan, id, totalNm = null) {
  if (!isRecord(plan) || !Array.isArray(plan.constraints)) return false;
  const kept = plan.constraints.filter((constraint) => constraint?.id !== id);
  if (kept.length === plan.constraints.length) return false;
  plan.constraints = positive(totalNm) ? normalizeConstraints(kept, totalNm) : kept;
  return true;
}

// Range une consigne posée ou déplacée par le pilote (donc `manual`). `context` : le plan
// (`state.verticalPlan` par défaut), la longueur de la route et, pour la consigne du dégagement,
// la branche { startNm, endNm }. Rend la consigne rangée (distance absolue) ou null.
export function upsertConstraint(id, distanceNm, altitudeFt, { plan = ensureVerticalPlan(), totalNm, branch = null } = {}) {
  if (!finite(distanceNm) || !finite(altitudeFt) || !isRecord(plan)) return null;
  if (id === ALTERNATE_CONSTRAINT_ID) {
    const lengthNm = finite(branch?.startNm) && finite(branch?.endNm) ? branch.endNm - branch.startNm : 0;
    if (!(lengthNm > DISTANCE_EPSILON_NM)) return null;
    const boundedNm = clamp(distanceNm, branch.startNm + lengthNm * 0.05, branch.startNm + lengthNm * 0.95);
    plan.alternateConstraint = { distanceRatio: (boundedNm - branch.startNm) / lengthNm, altitudeFt: Math.round(altitudeFt), manual: true };
    globalThis.window?._navDirty?.(true);
    return { id, distanceNm: boundedNm, altitudeFt: Math.round(altitudeFt), manual: true };
  }
  if (!positive(totalNm)) return null;
  const stored = {
    id: typeof id === 'string' && id !== '' ? cleanId(id, 0, 0) : newConstraintId(),
    distanceNm: clamp(distanceNm, 0, totalNm),
    altitudeFt: Math.round(altitudeFt),
    manual: true,
  };
  const others = (Array.isArray(plan.constraints) ? plan.constraints : []).filter((constraint) => constraint?.id !== stored.id);
  plan.constraints = normalizeConstraints([...others, stored], totalNm);
  globalThis.window?._navDirty?.(true);
  return plan.constraints.find((constraint) => constraint.id === stored.id) ?? null;
}

function currentPerformance() {
  try {
    return selectedAircraftPerformance();
  } catch {
    return null;
  }
}

// Clé du plan : ce qui change le chemin prévu (performances de l'avion choisi, vitesse, taux,
// consigne du dégagement, consignes).
export function planKey(plan, groundSpeedKt, performance = currentPerformance()) {
  const alternate = cleanAlternateConstraint(plan?.alternateConstraint);
  return [
    JSON.stringify(performance ?? null),
    groundSpeedKt,
    plan?.climbRateFpm,
    plan?.descentRateFpm,
    alternate ? `alt:${alternate.distanceRatio.toFixed(3)}:${alternate.altitudeFt}` : 'alt:auto',
    constraintKey(plan?.constraints),
  ].join('|');
}

export function isDepartureBocMarker(marker) {
  return marker?.type === 'BOC' && marker.constraintId === START_CONSTRAINT_ID
    && finite(marker.distanceNm) && Math.abs(marker.distanceNm) <= DISTANCE_EPSILON_NM;
}

// --- Extrémités et croisière automatique ------------------------------------------------------------

function nearestTerrainFt(samples, distanceNm) {
  let best = null;
  for (const sample of samples) {
    if (!best || Math.abs(sample.distanceNm - distanceNm) < Math.abs(best.distanceNm - distanceNm)) best = sample;
  }
  return best ? Math.round(best.altitudeFt) : 0;
}

const constraintKey = (list) => (Array.isArray(list) ? list : []).map((constraint) => [
  constraint?.id,
  finite(constraint?.distanceNm) ? constraint.distanceNm.toFixed(2) : '',
  finite(constraint?.altitudeFt) ? Math.round(constraint.altitudeFt) : '',
  constraint?.manual === true ? 'm' : 'a',
].join(':')).join('|');

// Réécriture du plan par la page elle-même : le gestionnaire des navigations décide si elle compte
// comme une modification (elle ne la compte pas tant que le pilote n'a rien changé).
function applyAutomaticPlanChange(apply) {
  const hook = globalThis.window?._navAutomaticChange;
  if (typeof hook === 'function') {
    hook(apply);
    return;
  }
  apply();
  globalThis.window?._navDirty?.(true);
}

// Les extrémités suivent le relief du départ et de l'arrivée ; la consigne de croisière automatique
// suit le relief et la première branche tant que le pilote ne l'a pas figée. `terrainProfile` :
// échantillons { distanceNm, altitudeFt } le long de la route.
export function ensureEndpointConstraints(plan, totalNm, terrainProfile = [], routePoints = state.routePoints) {
  if (!isRecord(plan) || !positive(totalNm)) return false;
  const before = Array.isArray(plan.constraints) ? plan.constraints : [];
  const normalized = normalizeConstraints(before, totalNm);
  const terrain = (Array.isArray(terrainProfile) ? terrainProfile : [])
    .filter((sample) => finite(sample?.distanceNm) && finite(sample?.altitudeFt));
  const departureFt = nearestTerrainFt(terrain, 0);
  const arrivalFt = nearestTerrainFt(terrain, totalNm);
  const onRoute = terrain.filter((sample) => sample.distanceNm >= 0 && sample.distanceNm <= totalNm);
  const highestFt = onRoute.length > 0 ? Math.max(...onRoute.map((sample) => sample.altitudeFt)) : null;
  const previousCruise = normalized.find((constraint) => constraint.id === INITIAL_SEGMENT_CONSTRAINT_ID);
  const cruiseFt = previousCruise?.manual === true
    ? previousCruise.altitudeFt
    : defaultInitialSegmentAltitudeFt(departureFt, arrivalFt, highestFt);
  const cruiseNm = defaultInitialSegmentDistanceNm(totalNm, routePoints);

  const tolerance = endpointToleranceNm(totalNm);
  const kept = normalized.filter((constraint) => !isEndpointConstraint(constraint)
    && constraint.distanceNm > tolerance && constraint.distanceNm < totalNm - tolerance);
  const cruise = kept.find((constraint) => constraint.id === INITIAL_SEGMENT_CONSTRAINT_ID);
  if (cruise && cruise.manual !== true) {
    if (Math.abs(cruise.distanceNm - cruiseNm) > DISTANCE_EPSILON_NM) cruise.distanceNm = cruiseNm;
    if (Math.abs(cruise.altitudeFt - cruiseFt) > ALTITUDE_EPSILON_FT) cruise.altitudeFt = cruiseFt;
  } else if (!cruise) {
    const added = { id: INITIAL_SEGMENT_CONSTRAINT_ID, distanceNm: cruiseNm, altitudeFt: cruiseFt };
    if (previousCruise?.manual === true) added.manual = true;
    kept.push(added);
  }
  kept.push(
    { id: START_CONSTRAINT_ID, distanceNm: 0, altitudeFt: departureFt },
    { id: END_CONSTRAINT_ID, distanceNm: totalNm, altitudeFt: arrivalFt },
  );
  const next = normalizeConstraints(kept, totalNm);
  const changed = next.length !== before.length || constraintKey(next) !== constraintKey(before);
  if (JSON.stringify(next) !== JSON.stringify(before)) applyAutomaticPlanChange(() => { plan.constraints = next; });
  return changed;
}

// --- Chemin ------------------------------------------------------------------------------------------

// Pente en ft par NM ; 0 quand l'avion ne peut pas monter (ou descendre) là : la consigne est manquée.
function gradientFor(phase, fromFt, toFt, plan, groundSpeedKt, aircraft) {
  if (aircraft) return verticalGradient(aircraft, fromFt, toFt, phase);
  const rate = phase === 'climb' ? plan?.climbRateFpm : plan?.descentRateFpm;
  const rateFpm = positive(rate) ? rate : 1;
  const speedKt = positive(groundSpeedKt) ? groundSpeedKt : DEFAULT_PLAN_GROUND_SPEED_KT;
  return rateFpm / Math.max(MIN_GROUND_SPEED_PER_MIN, speedKt / 60);
}

function pathBuilder(totalNm) {
  const points = [];
  const markers = [];
  const warnings = [];
  const segments = [];
  let last = null;
  const addPoint = (distanceNm, altitudeFt) => {
    const point = { distanceNm: clamp(distanceNm, 0, totalNm), altitudeFt: Math.round(altitudeFt) };
    if (last && Math.abs(last.distanceNm - point.distanceNm) <= DISTANCE_EPSILON_NM && last.altitudeFt === point.altitudeFt) return;
    points.push(point);
    last = point;
  };
  const addSegment = (type, fromNm, toNm, fromFt, toFt, warning = false) => {
    if (Math.abs(toNm - fromNm) < DISTANCE_EPSILON_NM && Math.abs(toFt - fromFt) < ALTITUDE_EPSILON_FT) return;
    segments.push({
      fromNm: clamp(fromNm, 0, totalNm),
      toNm: clamp(toNm, 0, totalNm),
      fromAltitudeFt: Math.round(fromFt),
      toAltitudeFt: Math.round(toFt),
      type,
      warning,
      message: warning ? MESSAGES[type] : '',
    });
  };
  const addMarker = (type, distanceNm, altitudeFt, constraintId, target) => {
    const marker = {
      type,
      distanceNm: clamp(distanceNm, 0, totalNm),
      altitudeFt: Math.round(altitudeFt),
      targetAltitudeFt: target.altitudeFt,
      targetConstraintId: target.id,
      constraintId,
    };
    const twin = markers.some((other) => other.type === marker.type && other.constraintId === marker.constraintId
      && Math.abs(other.distanceNm - marker.distanceNm) <= DISTANCE_EPSILON_NM
      && Math.abs(other.altitudeFt - marker.altitudeFt) <= ALTITUDE_EPSILON_FT);
    if (!twin) markers.push(marker);
  };
  const addWarning = (type, from, to) => warnings.push({
    type,
    fromNm: from.distanceNm,
    toNm: to.distanceNm,
    fromAltitudeFt: from.altitudeFt,
    toAltitudeFt: to.altitudeFt,
    message: MESSAGES[type],
  });
  return { points, markers, warnings, segments, addPoint, addSegment, addMarker, addWarning };
}

function splitConstraints(constraints) {
  return {
    constraints,
    segmentConstraints: constraints.filter((constraint) => !isEndpointConstraint(constraint)),
    endpointConstraints: constraints.filter(isEndpointConstraint),
  };
}

export function buildVerticalPlanProfile(totalNm, verticalPlan, groundSpeedKt = DEFAULT_PLAN_GROUND_SPEED_KT, aircraft = null) {
  const constraints = normalizeConstraints(verticalPlan?.constraints, totalNm);
  const path = pathBuilder(positive(totalNm) ? totalNm : 0);
  const result = () => ({
    points: path.points, markers: path.markers, warnings: path.warnings, segments: path.segments, ...splitConstraints(constraints),
  });
  if (!positive(totalNm) || constraints.length < 2) return result();
  path.addPoint(constraints[0].distanceNm, constraints[0].altitudeFt);
  for (let index = 1; index < constraints.length; index += 1) {
    const from = constraints[index - 1];
    const to = constraints[index];
    const legNm = to.distanceNm - from.distanceNm;
    const changeFt = to.altitudeFt - from.altitudeFt;
    if (legNm <= 0) {
      path.addPoint(to.distanceNm, to.altitudeFt);
    } else if (Math.abs(changeFt) < ALTITUDE_EPSILON_FT) {
      path.addSegment('level', from.distanceNm, to.distanceNm, from.altitudeFt, from.altitudeFt);
      path.addPoint(to.distanceNm, from.altitudeFt);
    } else if (changeFt > 0) {
      climbLeg(path, from, to, legNm, changeFt / gradientFor('climb', from.altitudeFt, to.altitudeFt, verticalPlan, groundSpeedKt, aircraft), index === 1);
    } else {
      descentLeg(path, from, to, legNm, -changeFt / gradientFor('descent', from.altitudeFt, to.altitudeFt, verticalPlan, groundSpeedKt, aircraft));
    }
  }
  return result();
}

// Consigne manquée : le chemin va droit à la consigne, segment et alerte marqués.
function missedTransition(path, kind, startType, from, to) {
  path.addMarker(startType, from.distanceNm, from.altitudeFt, from.id, to);
  path.addSegment(kind, from.distanceNm, to.distanceNm, from.altitudeFt, to.altitudeFt, true);
  path.addWarning(kind, from, to);
  path.addPoint(to.distanceNm, to.altitudeFt);
}

// Changement d'altitude commencé le plus tard possible : palier, puis montée ou descente qui finit
// sur la consigne.
function lateTransition(path, kind, [startType, endType], from, to, spanNm) {
  const startNm = to.distanceNm - spanNm;
  path.addSegment('level', from.distanceNm, startNm, from.altitudeFt, from.altitudeFt);
  path.addPoint(startNm, from.altitudeFt);
  path.addMarker(startType, startNm, from.altitudeFt, from.id, to);
  path.addSegment(kind, startNm, to.distanceNm, from.altitudeFt, to.altitudeFt);
  path.addPoint(to.distanceNm, to.altitudeFt);
  path.addMarker(endType, to.distanceNm, to.altitudeFt, to.id, to);
}

// La première montée part de l'aérodrome et se met en palier après le TOC (qui appartient au
// départ) ; les suivantes partent le plus tard possible. Une pente nulle donne une distance infinie :
// consigne manquée.
function climbLeg(path, from, to, legNm, climbNm, firstPair) {
  if (!(climbNm <= legNm)) {
    missedTransition(path, 'climb', 'BOC', from, to);
  } else if (firstPair) {
    const tocNm = from.distanceNm + climbNm;
    path.addMarker('BOC', from.distanceNm, from.altitudeFt, from.id, to);
    path.addSegment('climb', from.distanceNm, tocNm, from.altitudeFt, to.altitudeFt);
    path.addPoint(tocNm, to.altitudeFt);
    path.addMarker('TOC', tocNm, to.altitudeFt, from.id, to);
    path.addSegment('level', tocNm, to.distanceNm, to.altitudeFt, to.altitudeFt);
    path.addPoint(to.distanceNm, to.altitudeFt);
  } else {
    lateTransition(path, 'climb', ['BOC', 'TOC'], from, to, climbNm);
  }
}

function descentLeg(path, from, to, legNm, descentNm) {
  if (!(descentNm <= legNm)) missedTransition(path, 'descent', 'TOD', from, to);
  else lateTransition(path, 'descent', ['TOD', 'BOD'], from, to, descentNm);
}

// Altitude le long d'un chemin : tenue avant le premier point et après le dernier, linéaire entre deux.
export function altitudeAtDistance(points, distanceNm) {
  if (!Array.isArray(points) || points.length === 0 || !finite(distanceNm)) return null;
  if (distanceNm <= points[0].distanceNm) return points[0].altitudeFt;
  for (let index = 1; index < points.length; index += 1) {
    const low = points[index - 1];
    const high = points[index];
    if (distanceNm <= high.distanceNm) {
      const width = Math.max(DISTANCE_EPSILON_NM, high.distanceNm - low.distanceNm);
      return low.altitudeFt + (high.altitudeFt - low.altitudeFt) * clamp((distanceNm - low.distanceNm) / width, 0, 1);
    }
  }
  return points[points.length - 1].altitudeFt;
}

// --- Branche de dégagement ---------------------------------------------------------------------------

const terrainOf = (sample) => (finite(sample?.altitudeFt) ? sample.altitudeFt : null);

function alternateBranch(terrainProfile, routeTotalNm) {
  const samples = Array.isArray(terrainProfile) ? terrainProfile.filter((sample) => finite(sample?.distanceNm)) : [];
  if (samples.length < 2 || !finite(routeTotalNm)) return null;
  const startNm = routeTotalNm;
  const endNm = samples[samples.length - 1].distanceNm;
  if (!(endNm - startNm > DISTANCE_EPSILON_NM)) return null;
  const terrain = samples.filter((sample) => sample.distanceNm >= startNm - DISTANCE_EPSILON_NM && terrainOf(sample) !== null);
  return { startNm, endNm, lengthNm: endNm - startNm, terrain };
}

export function buildAlternateVerticalPlanProfile(
  terrainProfile, routeTotalNm, startAltitudeFt, verticalPlan, groundSpeedKt = DEFAULT_PLAN_GROUND_SPEED_KT, aircraft = null,
) {
  const branch = alternateBranch(terrainProfile, routeTotalNm);
  if (!branch || branch.terrain.length === 0) return { points: [] };
  const { terrain, lengthNm } = branch;
  const startFt = finite(startAltitudeFt) ? startAltitudeFt : terrainOf(terrain[0]);
  const endFt = terrainOf(terrain[terrain.length - 1]);
  const highestFt = Math.max(...terrain.map(terrainOf));
  const saved = cleanAlternateConstraint(verticalPlan?.alternateConstraint);
  const ratio = saved ? saved.distanceRatio : ALTERNATE_RATIO_DEFAULT;
  const altitudeFt = saved ? saved.altitudeFt : roundUpToStep(highestFt + DEFAULT_BRANCH_CLEARANCE_FT);
  const branchPlan = {
    climbRateFpm: verticalPlan?.climbRateFpm,
    descentRateFpm: verticalPlan?.descentRateFpm,
    constraints: [
      { id: START_CONSTRAINT_ID, distanceNm: 0, altitudeFt: startFt },
      { id: ALTERNATE_CONSTRAINT_ID, distanceNm: ratio * lengthNm, altitudeFt },
      { id: END_CONSTRAINT_ID, distanceNm: lengthNm, altitudeFt: endFt },
    ],
  };
  const profile = buildVerticalPlanProfile(lengthNm, branchPlan, groundSpeedKt, aircraft);
  const shift = (item) => ({ ...item, distanceNm: item.distanceNm + branch.startNm });
  const shiftSpan = (item) => ({ ...item, fromNm: item.fromNm + branch.startNm, toNm: item.toNm + branch.startNm });
  return {
    ...profile,
    points: profile.points.map(shift),
    markers: profile.markers.map(shift),
    warnings: profile.warnings.map(shiftSpan),
    segments: profile.segments.map(shiftSpan),
    constraints: profile.constraints.map(shift),
    segmentConstraints: profile.segmentConstraints.map(shift),
    endpointConstraints: profile.endpointConstraints.map(shift),
    branchStartNm: branch.startNm,
    branchEndNm: branch.endNm,
    editableConstraint: {
      id: ALTERNATE_CONSTRAINT_ID,
      distanceNm: branch.startNm + ratio * lengthNm,
      altitudeFt: Math.round(altitudeFt),
      manual: saved?.manual === true,
    },
  };
}

// --- Points de la route ------------------------------------------------------------------------------

// Les points de la route, suivis du dégagement quand il se distingue de l'arrivée ; la liste reçue
// n'est jamais modifiée.
export function verticalProfileRoutePoints(routePoints = state.routePoints, alternateAirport = state.alternateAirport) {
  const points = Array.isArray(routePoints) ? [...routePoints] : [];
  const arrival = points[points.length - 1];
  const located = (point) => finite(point?.lat) && finite(point?.lng);
  if (points.length >= 2 && located(arrival) && located(alternateAirport)
    && distNM(arrival, alternateAirport) > DISTANCE_EPSILON_NM) {
    points.push(alternateAirport);
  }
  return points;
}
