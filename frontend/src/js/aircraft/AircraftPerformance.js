// Performances d'un profil avion : montée, descente et croisière selon l'altitude, carburant
// embarqué et utilisable, autonomie, bilan carburant d'un vol, plané, vitesse vraie en atmosphère
// standard et pente moyenne. Fonctions pures : toute valeur absente ou mal formée donne null ou une
// valeur neutre, jamais NaN, Infinity ni exception. Unités : ft, kt, ft/min, L, L/h, min.

import {
  DEFAULT_AIRCRAFT, isObject, nonNegativeNumber, objects, positiveNumber, tanksOf, toNumber,
} from './AircraftModel.js';
import { FEET_PER_NAUTICAL_MILE, METRES_PER_FOOT } from '../utils/geo.js';

// Atmosphère type OACI : gradient de la troposphère, température au sol, tropopause.
const ISA_LAPSE_RATE_K_PER_M = 0.0065;
const ISA_SEA_LEVEL_TEMPERATURE_K = 288.15;
const ISA_TROPOPAUSE_M = 11000;
const ISA_DENSITY_EXPONENT = 4.25588;
const ISA_STRATOSPHERE_SCALE_HEIGHT_M = 6341.62;

const GRADIENT_SLICES = 64;
const VALUE_KEYS = ['speedKt', 'burnLph'];

// Un débordement (valeurs absurdes) ne doit jamais sortir sous forme d'Infinity.
const finiteOr = (value, fallback) => (Number.isFinite(value) ? value : fallback);

// Une altitude qui n'est pas un nombre positif vaut le niveau de la mer.
function altitudeOrSeaLevel(altitudeFt) {
  return positiveNumber(altitudeFt, 0);
}

function interpolateVertical(block, altitudeFt) {
  if (!isObject(block)) return null;
  const seaRate = nonNegativeNumber(block.seaLevelRateFpm, 0);
  const ceilingRate = nonNegativeNumber(block.ceilingRateFpm, 0);
  // Sans aucun taux, la performance est inconnue : ce n'est pas un taux nul.
  if (seaRate === 0 && ceilingRate === 0) return null;
  const seaBurn = nonNegativeNumber(block.seaLevelBurnLph, 0);
  const ceilingFt = nonNegativeNumber(block.ceilingFt, 0);
  if (ceilingFt === 0) return { rateFpm: seaRate, burnLph: seaBurn };
  const ceilingBurn = nonNegativeNumber(block.ceilingBurnLph, 0);
  const fraction = Math.min(1, altitudeOrSeaLevel(altitudeFt) / ceilingFt);
  return {
    rateFpm: seaRate + (ceilingRate - seaRate) * fraction,
    burnLph: seaBurn + (ceilingBurn - seaBurn) * fraction,
  };
}

export function interpolateClimb(profile, altitudeFt) {
  return interpolateVertical(profile?.performance?.climb, altitudeFt);
}

export function interpolateDescent(profile, altitudeFt) {
  return interpolateVertical(profile?.performance?.descent, altitudeFt);
}

const trimmedText = (value) => (typeof value === 'string' ? value.trim() : '');

export function findCruiseProfile(profile, profileId = null) {
  const cruise = profile?.performance?.cruise;
  const profiles = objects(cruise?.profiles);
  const wanted = trimmedText(profileId) || trimmedText(cruise?.selectedProfileId);
  return (wanted && profiles.find((entry) => trimmedText(entry.id) === wanted)) || profiles[0] || null;
}

function cruiseEntries(cruiseProfile, valueKey) {
  const entries = objects(cruiseProfile.entries)
    .map((entry) => ({
      altitudeFt: toNumber(entry.altitudeFt),
      speedKt: nonNegativeNumber(entry.speedKt, 0),
      burnLph: nonNegativeNumber(entry.burnLph, 0),
    }))
    .filter((entry) => entry.altitudeFt !== null)
    .sort((a, b) => a.altitudeFt - b.altitudeFt);
  // Une case vide ne doit pas s'interpoler comme un zéro mesuré.
  return VALUE_KEYS.includes(valueKey) ? entries.filter((entry) => entry[valueKey] > 0) : entries;
}

const figures = (entry) => ({ speedKt: entry.speedKt, burnLph: entry.burnLph });

export function resolveCruise(profile, { profileId = null, altitudeFt = 0, valueKey = null } = {}) {
  const cruiseProfile = findCruiseProfile(profile, profileId);
  if (!cruiseProfile) return null;
  const entries = cruiseEntries(cruiseProfile, valueKey);
  if (entries.length === 0) return null;
  const altitude = altitudeOrSeaLevel(altitudeFt);
  const lowest = entries[0].altitudeFt;
  const highest = entries[entries.length - 1].altitudeFt;
  // Pas d'extrapolation : l'entrée extrême tient au-delà ; à altitude égale, la seconde l'emporte.
  if (altitude >= highest) return figures(entries[entries.length - 1]);
  if (altitude <= lowest) return figures(entries.findLast((entry) => entry.altitudeFt === lowest));
  const upper = entries.findIndex((entry) => entry.altitudeFt > altitude);
  const below = entries[upper - 1];
  const above = entries[upper];
  const fraction = finiteOr((altitude - below.altitudeFt) / (above.altitudeFt - below.altitudeFt), 0);
  return {
    speedKt: below.speedKt + (above.speedKt - below.speedKt) * fraction,
    burnLph: below.burnLph + (above.burnLph - below.burnLph) * fraction,
  };
}


export function totalFuelCapacityL(profile) {
  const total = tanksOf(profile).reduce((sum, tank) => sum + nonNegativeNumber(tank.capacityL, 0), 0);
  return finiteOr(total, 0);
}

export function usableFuelL(profile) {
  const total = tanksOf(profile).reduce(
    (sum, tank) => sum + Math.max(0, nonNegativeNumber(tank.capacityL, 0) - nonNegativeNumber(tank.unusableL, 0)),
    0,
  );
  return finiteOr(total, 0);
}

// Dérivées, jamais saisies : sur le carburant utilisable physique, réserve comprise.
export function cruiseEnduranceRange(profile, entry) {
  const usableL = usableFuelL(profile);
  const burnLph = nonNegativeNumber(entry?.burnLph, 0);
  if (usableL <= 0 || burnLph <= 0) return { enduranceH: null, rangeNm: null };
  const enduranceH = finiteOr(usableL / burnLph, null);
  const speedKt = nonNegativeNumber(entry.speedKt, 0);
  const rangeNm = enduranceH !== null && speedKt > 0 ? finiteOr(enduranceH * speedKt, null) : null;
  return { enduranceH, rangeNm };
}

// Réserve finale : 45 min à partir de 45, sinon 30 (VFR de jour).
function reserveMinutes(value) {
  return nonNegativeNumber(value, 0) >= 45 ? 45 : 30;
}

export function fuelPlan(profile, {
  flightTimeMin = 0,
  cruiseProfileId = null,
  cruiseAltitudeFt = 0,
  tripL = null,
  alternateL = 0,
  windAccounted = false,
} = {}) {
  if (!isObject(profile)) return null;
  const consumption = isObject(profile.fuel?.consumption) ? profile.fuel.consumption : {};
  const cruise = resolveCruise(profile, { profileId: cruiseProfileId, altitudeFt: cruiseAltitudeFt, valueKey: 'burnLph' });
  const cruiseBurnLph = cruise && cruise.burnLph > 0 ? cruise.burnLph : nonNegativeNumber(profile.fuelBurnLph, 0);
  const flightMin = nonNegativeNumber(flightTimeMin, 0);
  const givenTripL = nonNegativeNumber(tripL, null);
  const trip = givenTripL !== null ? givenTripL : cruiseBurnLph * flightMin / 60;
  const holdingMin = nonNegativeNumber(consumption.holdingMin, 0);
  const reserveMin = reserveMinutes(consumption.reserveMin);
  const holdingL = cruiseBurnLph * holdingMin / 60;
  const reserveL = cruiseBurnLph * reserveMin / 60;
  const taxiTakeoffL = nonNegativeNumber(consumption.taxiTakeoffL, 0);
  const landingL = nonNegativeNumber(consumption.landingL, 0);
  const alternate = nonNegativeNumber(alternateL, 0);
  const accounted = windAccounted === true;
  const configuredContingencyPercent = nonNegativeNumber(consumption.contingencyPercent, 10);
  // Le vent prévu est déjà dans le temps de vol : pas de marge de route en plus.
  const contingencyPercent = accounted ? 0 : configuredContingencyPercent;
  const contingencyL = trip * contingencyPercent / 100;
  const totalL = taxiTakeoffL + trip + landingL + holdingL + alternate + reserveL + contingencyL;
  const usableL = usableFuelL(profile);
  const plan = {
    taxiTakeoffL,
    tripL: trip,
    holdingL,
    landingL,
    alternateL: alternate,
    reserveL,
    contingencyL,
    totalL,
    usableL,
    // Sans réservoir décrit, aucun dépassement n'est jamais annoncé.
    remainingL: usableL > 0 ? usableL - totalL : null,
    exceedsUsable: usableL > 0 && totalL > usableL,
    cruiseBurnLph,
    flightTimeMin: flightMin,
    holdingMin,
    reserveMin,
    contingencyPercent,
    configuredContingencyPercent,
    windAccounted: accounted,
  };
  // Des valeurs démesurées qui débordent ne donnent pas de bilan plutôt qu'un faux.
  return Object.values(plan).every((value) => typeof value !== 'number' || Number.isFinite(value)) ? plan : null;
}

export function glideDistanceNm(profile, heightFt) {
  const glide = profile?.performance?.glide;
  if (!isObject(glide)) return null;
  const glideRatio = nonNegativeNumber(glide.glideRatio, 0);
  const speedKt = nonNegativeNumber(glide.speedKt, 0);
  const sinkRateFpm = nonNegativeNumber(glide.sinkRateFpm, 0);
  let ratio = null;
  if (glideRatio > 0) ratio = glideRatio;
  else if (speedKt > 0 && sinkRateFpm > 0) ratio = (speedKt * FEET_PER_NAUTICAL_MILE / 60) / sinkRateFpm;
  if (ratio === null) return null;
  return finiteOr(ratio * altitudeOrSeaLevel(heightFt) / FEET_PER_NAUTICAL_MILE, null);
}

function defaultAltitudeFt(profile, altitudeFt) {
  if (altitudeFt === undefined || altitudeFt === null) return altitudeOrSeaLevel(profile?.defaultAltitudeFt);
  return altitudeOrSeaLevel(altitudeFt);
}

export function navigationPerformance(profile, altitudeFt) {
  const altitude = defaultAltitudeFt(profile, altitudeFt);
  const speed = resolveCruise(profile, { altitudeFt: altitude, valueKey: 'speedKt' });
  const burn = resolveCruise(profile, { altitudeFt: altitude, valueKey: 'burnLph' });
  const climb = interpolateClimb(profile, altitude);
  const descent = interpolateDescent(profile, altitude);
  return {
    groundSpeedKt: speed && speed.speedKt > 0
      ? speed.speedKt
      : positiveNumber(profile?.groundSpeedKt, DEFAULT_AIRCRAFT.groundSpeedKt),
    climbRateFpm: climb ? climb.rateFpm : positiveNumber(profile?.climbRateFpm, DEFAULT_AIRCRAFT.climbRateFpm),
    descentRateFpm: descent
      ? descent.rateFpm
      : positiveNumber(profile?.descentRateFpm, DEFAULT_AIRCRAFT.descentRateFpm),
    fuelBurnLph: burn && burn.burnLph > 0 ? burn.burnLph : nonNegativeNumber(profile?.fuelBurnLph, 0),
    fuelCapacityL: tanksOf(profile).length > 0 ? usableFuelL(profile) : nonNegativeNumber(profile?.fuelCapacityL, 0),
  };
}

// Chiffres du panneau du profil que les tableaux de l'avion fixent : là, le champ plat (vitesse sol,
// taux de montée ou de descente) n'entre plus dans aucun calcul.
export function tableGovernedFigures(profile, altitudeFt) {
  const altitude = defaultAltitudeFt(profile, altitudeFt);
  const speed = resolveCruise(profile, { altitudeFt: altitude, valueKey: 'speedKt' });
  return {
    groundSpeed: Boolean(speed && speed.speedKt > 0),
    climb: interpolateClimb(profile, altitude) !== null,
    descent: interpolateDescent(profile, altitude) !== null,
  };
}

// Vitesse indiquée prise pour vitesse équivalente, atmosphère type jusqu'à la stratosphère isotherme.
export function indicatedToTrueSpeedKt(speedKt, altitudeFt) {
  const speed = nonNegativeNumber(speedKt, 0);
  const heightM = altitudeOrSeaLevel(altitudeFt) * METRES_PER_FOOT;
  const theta = 1 - ISA_LAPSE_RATE_K_PER_M * Math.min(heightM, ISA_TROPOPAUSE_M) / ISA_SEA_LEVEL_TEMPERATURE_K;
  const sigma = theta ** ISA_DENSITY_EXPONENT
    * Math.exp(-Math.max(0, heightM - ISA_TROPOPAUSE_M) / ISA_STRATOSPHERE_SCALE_HEIGHT_M);
  // Au-delà de toute altitude représentable la densité s'annule : pas de vitesse vraie à donner.
  return finiteOr(speed / Math.sqrt(sigma), null);
}

export function phasePerformance(profile, altitudeFt, phase = 'level') {
  const altitude = defaultAltitudeFt(profile, altitudeFt);
  const result = navigationPerformance(profile, altitude);
  if (phase !== 'climb' && phase !== 'descent') return result;
  const block = profile?.performance?.[phase];
  const indicatedKt = nonNegativeNumber(isObject(block) ? block.indicatedSpeedKt : null, 0);
  if (indicatedKt > 0) {
    const trueKt = indicatedToTrueSpeedKt(indicatedKt, altitude);
    if (trueKt !== null && trueKt > 0) result.groundSpeedKt = trueKt;
  }
  const vertical = interpolateVertical(block, altitude);
  if (vertical && vertical.burnLph > 0) result.fuelBurnLph = vertical.burnLph;
  return result;
}

// Pente moyenne en ft par NM, toujours positive ; l'intégration suit le taux qui décroît.
export function verticalGradient(profile, fromFt, toFt, phase) {
  const from = altitudeOrSeaLevel(fromFt);
  const to = altitudeOrSeaLevel(toFt);
  if (from === to) return 1;
  const rateKey = phase === 'climb' ? 'climbRateFpm' : 'descentRateFpm';
  if (!(phasePerformance(profile, from, phase)[rateKey] > 0) || !(phasePerformance(profile, to, phase)[rateKey] > 0)) {
    return 0;
  }
  const sliceFt = (to - from) / GRADIENT_SLICES;
  const sliceHeightFt = Math.abs(sliceFt);
  let distanceNm = 0;
  for (let slice = 0; slice < GRADIENT_SLICES; slice += 1) {
    const middle = phasePerformance(profile, from + (slice + 0.5) * sliceFt, phase);
    const rateFpm = middle[rateKey];
    if (!(rateFpm > 0)) return 0;
    distanceNm += (sliceHeightFt / rateFpm) * middle.groundSpeedKt / 60;
  }
  const gradient = Math.abs(to - from) / distanceNm;
  return Number.isFinite(gradient) && gradient > 0 ? gradient : 0;
}
