// Temps et carburant des branches : chaque branche est intégrée pas à pas avec la performance de
// l'avion à la distance parcourue et, quand il y en a, la composante de vent le long de la route.

import { getSelectedAircraftProfile } from '../aircraft/AircraftManager.js';
import { navigationPerformance, phasePerformance } from '../aircraft/AircraftPerformance.js';
import { state } from '../state.js';
import {
  buildVerticalPlanProfile,
  defaultInitialSegmentAltitudeFt,
  defaultInitialSegmentDistanceNm,
  END_CONSTRAINT_ID,
  INITIAL_SEGMENT_CONSTRAINT_ID,
  isEndpointConstraint,
  normalizeConstraints,
  START_CONSTRAINT_ID,
} from '../terrain/VerticalPlan.js';
import { distNM, pathLengthNM } from '../utils/geo.js';
import { cleanAlternateConstraint } from './NavigationDocument.js';

export const SEGMENT_STEPS = 96;
// Vent de face : la vitesse sol ne descend jamais sous ce plancher.
export const MIN_WIND_GROUND_SPEED_KT = 20;
const INTERVAL_TOLERANCE_NM = 1e-9;
const MIN_INTERVAL_WIDTH_NM = 1e-6;
const PHASES = ['climb', 'level', 'descent'];

const fieldOf = (sample, field) => (typeof sample?.[field] === 'number' && Number.isFinite(sample[field]) ? sample[field] : 0);
const componentOf = (sample) => fieldOf(sample, 'componentKt');
const RAD = Math.PI / 180;

// Composante (kt, positive = arrière) : la première avant le premier point, la dernière après le
// dernier, linéaire entre deux.
function sampleFieldAtDistance(samples, distanceNm, field) {
  if (!Array.isArray(samples) || samples.length === 0 || !Number.isFinite(distanceNm)) return 0;
  if (distanceNm <= samples[0].distanceNm) return fieldOf(samples[0], field);
  for (let index = 1; index < samples.length; index += 1) {
    const low = samples[index - 1];
    const high = samples[index];
    if (distanceNm <= high.distanceNm + INTERVAL_TOLERANCE_NM) {
      const width = Math.max(MIN_INTERVAL_WIDTH_NM, high.distanceNm - low.distanceNm);
      const ratio = Math.min(1, Math.max(0, (distanceNm - low.distanceNm) / width));
      return fieldOf(low, field) + (fieldOf(high, field) - fieldOf(low, field)) * ratio;
    }
  }
  return fieldOf(samples[samples.length - 1], field);
}

export function windComponentAtDistance(samples, distanceNm) {
  return sampleFieldAtDistance(samples, distanceNm, 'componentKt');
}

// Travers (kt, positif venant de la droite) : 0 sans échantillon qui le porte.
export function windCrossAtDistance(samples, distanceNm) {
  return sampleFieldAtDistance(samples, distanceNm, 'crossKt');
}

// Triangle des vitesses : la dérive corrigée au cap (sin = travers / vitesse propre) réduit la
// vitesse le long de la route (vitesse propre × cos de la correction), puis la composante s'ajoute.
// Un travers plus fort que la vitesse propre ne se corrige plus : correction bornée à 90°.
export function windTriangle(trueAirspeedKt, componentKt, crossKt) {
  const ratio = trueAirspeedKt > 0 ? Math.min(1, Math.max(-1, crossKt / trueAirspeedKt)) : 0;
  const correction = Math.asin(ratio);
  return {
    groundSpeedKt: Math.max(MIN_WIND_GROUND_SPEED_KT, trueAirspeedKt * Math.cos(correction) + componentKt),
    windCorrectionDeg: correction / RAD,
  };
}

const emptyPhases = () => Object.fromEntries(PHASES.map((phase) => [phase, { min: 0, fuelL: 0 }]));
const phaseKey = (phase) => (phase === 'climb' || phase === 'descent' ? phase : 'level');

// `performanceAtDistance`(nm) → { groundSpeedKt, fuelBurnLph, phase? }.
export function integrateSegmentTime(startNm, lengthNm, performanceAtDistance, samples = [], steps = SEGMENT_STEPS) {
  const phases = emptyPhases();
  const length = Number.isFinite(lengthNm) && lengthNm > 0 ? lengthNm : 0;
  const count = Number.isInteger(steps) && steps > 0 ? steps : SEGMENT_STEPS;
  if (length === 0) return { segMin: 0, fuelL: 0, phases, fractionAtMin: () => 0, windCorrectionDeg: 0 };
  const withWind = Array.isArray(samples) && samples.length > 0;
  const stepNm = length / count;
  const cumulativeMin = [0];
  let totalMin = 0;
  let totalFuelL = 0;
  let correctionDegMin = 0;
  for (let k = 0; k < count; k += 1) {
    const distanceNm = startNm + (k + 0.5) * stepNm;
    const performance = performanceAtDistance(distanceNm) ?? {};
    let speedKt = performance.groundSpeedKt;
    let correctionDeg = 0;
    if (withWind) {
      const triangle = windTriangle(speedKt, windComponentAtDistance(samples, distanceNm), windCrossAtDistance(samples, distanceNm));
      speedKt = triangle.groundSpeedKt;
      correctionDeg = triangle.windCorrectionDeg;
    }
    const minutes = (stepNm / speedKt) * 60;
    correctionDegMin += correctionDeg * minutes;
    const fuelL = (minutes / 60) * (performance.fuelBurnLph ?? 0);
    totalMin += minutes;
    totalFuelL += fuelL;
    const phase = phases[phaseKey(performance.phase)];
    phase.min += minutes;
    phase.fuelL += fuelL;
    cumulativeMin.push(totalMin);
  }
  const fractionAtMin = (minutes) => {
    if (!(minutes > 0)) return 0;
    if (minutes >= totalMin) return 1;
    let k = 0;
    while (cumulativeMin[k + 1] < minutes) k += 1;
    const span = cumulativeMin[k + 1] - cumulativeMin[k];
    const ratio = span > 0 ? (minutes - cumulativeMin[k]) / span : 0;
    return (k + ratio) / count;
  };
  // Correction du cap de la branche : moyenne des pas pondérée par leur temps.
  const windCorrectionDeg = totalMin > 0 ? correctionDegMin / totalMin : 0;
  return { segMin: totalMin, fuelL: totalFuelL, phases, fractionAtMin, windCorrectionDeg };
}

// Performance le long du plan vertical : la phase suit la pente du segment où tombe la distance ;
// hors de tout segment, palier à l'altitude par défaut de l'avion.
function performanceAlongPlan(aircraft, segments) {
  const level = phasePerformance(aircraft, undefined, 'level');
  return (distanceNm) => {
    const segment = segments.find((item) => item.fromNm <= distanceNm && distanceNm <= item.toNm);
    if (!segment) return { ...level, phase: 'level' };
    const spanNm = segment.toNm - segment.fromNm;
    const ratio = spanNm > 0 ? (distanceNm - segment.fromNm) / spanNm : 0;
    const altitudeFt = segment.fromAltitudeFt + (segment.toAltitudeFt - segment.fromAltitudeFt) * ratio;
    let phase = 'level';
    if (segment.toAltitudeFt > segment.fromAltitudeFt) phase = 'climb';
    else if (segment.toAltitudeFt < segment.fromAltitudeFt) phase = 'descent';
    return { ...phasePerformance(aircraft, altitudeFt, phase), phase };
  };
}

// Plan des temps : celui du pilote ; tant que le profil ne l'a pas encore posé (moins de deux
// consignes, relief pas lu), le plan automatique sans relief, départ et arrivée à 0 ft et croisière
// au plus haut de la règle automatique et de l'altitude de l'avion. Sans lui, tout était palier :
// montée et descente à 0 min au bilan. Rien n'est écrit dans le plan de la navigation.
function timingPlan(verticalPlan, totalNm, routePoints, aircraft) {
  const constraints = normalizeConstraints(verticalPlan?.constraints, totalNm);
  if (!(totalNm > 0) || constraints.length >= 2) return verticalPlan;
  const segments = constraints.filter((constraint) => !isEndpointConstraint(constraint));
  const aircraftFt = Number(aircraft?.defaultAltitudeFt);
  const cruiseFt = Math.max(defaultInitialSegmentAltitudeFt(0, 0), Number.isFinite(aircraftFt) ? aircraftFt : 0);
  const cruise = segments.length > 0
    ? segments
    : [{ id: INITIAL_SEGMENT_CONSTRAINT_ID, distanceNm: defaultInitialSegmentDistanceNm(totalNm, routePoints), altitudeFt: cruiseFt }];
  return {
    ...verticalPlan,
    constraints: [
      { id: START_CONSTRAINT_ID, distanceNm: 0, altitudeFt: 0 }, ...cruise, { id: END_CONSTRAINT_ID, distanceNm: totalNm, altitudeFt: 0 },
    ],
  };
}

// Un instantané par redessin, journal ou bilan. La branche de dégagement vole en palier à l'altitude
// de sa consigne, sans vent : le vent échantillonné suit les caps de la route principale.
export function createRouteTiming({
  aircraft = getSelectedAircraftProfile(),
  routePoints = state.routePoints,
  verticalPlan = state.verticalPlan,
  useForecastWind = state.useForecastWind,
  windSamples = state.routeWindSamples,
} = {}) {
  const totalNm = pathLengthNM(routePoints);
  const groundSpeedKt = navigationPerformance(aircraft).groundSpeedKt;
  const { segments } = buildVerticalPlanProfile(totalNm, timingPlan(verticalPlan, totalNm, routePoints, aircraft), groundSpeedKt, aircraft);
  const mainPerformance = performanceAlongPlan(aircraft, segments);
  const samples = useForecastWind === true && Array.isArray(windSamples) ? windSamples : [];
  const alternateAltitudeFt = cleanAlternateConstraint(verticalPlan?.alternateConstraint)?.altitudeFt;
  const alternateLevel = { ...phasePerformance(aircraft, alternateAltitudeFt, 'level'), phase: 'level' };
  const segment = (startNm, lengthNm, alternate = false) => (alternate
    ? integrateSegmentTime(startNm, lengthNm, () => alternateLevel)
    : integrateSegmentTime(startNm, lengthNm, mainPerformance, samples));
  // La route entière, branche par branche comme les repères de temps de la carte : la ligne de
  // stats, la fiche de la navigation et le bilan lisent ce même total, arrondi une fois à l'affichage.
  const route = () => {
    const phases = emptyPhases();
    let segMin = 0;
    let fuelL = 0;
    let startNm = 0;
    const points = Array.isArray(routePoints) ? routePoints : [];
    for (let index = 1; index < points.length; index += 1) {
      const lengthNm = distNM(points[index - 1], points[index]);
      const leg = segment(startNm, lengthNm);
      segMin += leg.segMin;
      fuelL += leg.fuelL;
      for (const key of PHASES) {
        phases[key].min += leg.phases[key].min;
        phases[key].fuelL += leg.phases[key].fuelL;
      }
      startNm += lengthNm;
    }
    return { segMin, fuelL, phases };
  };
  return { segment, route };
}
