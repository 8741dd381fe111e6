// Vent prévu le long de la route : seul auteur de `state.routeWindSamples` (composante le long de la
// route tous les 2 NM, à l'altitude du plan vertical) et de l'état de disponibilité que montre le
// panneau de la route active. Les services météo sont branchés par `setRouteWindSources`.

import { getSelectedAircraftProfile } from '../aircraft/AircraftManager.js';
import { navigationPerformance } from '../aircraft/AircraftPerformance.js';
import { state } from '../state.js';
import {
  altitudeAtDistance, buildVerticalPlanProfile, verticalProfileRoutePoints,
} from '../terrain/VerticalPlan.js';
import { pathLengthNM } from '../utils/geo.js';

export const ROUTE_WIND_CHANGED_EVENT = 'ventrel:route-wind-changed';
export const ROUTE_WIND_STEP_NM = 2;
export const ROUTE_WIND_DEFAULT_ALTITUDE_FT = 3000;
export const ROUTE_WIND_REFRESH_DELAY_MS = 400;
const COVERAGE_MARGIN_MS = 3600 * 1000;
const MILLISECONDS_THRESHOLD = 1e12;
const DISTANCE_TOLERANCE_NM = 1e-9;

// Sans source branchée, le bulletin ne publie aucune échéance : l'état est « unavailable ».
const NO_SOURCES = Object.freeze({
  loadWeatherManifest: async () => ({ validTimes: [] }),
  loadRouteWeatherProfile: async () => ({ columns: null }),
  interpolatedWindComponentKt: () => 0,
});

let sources = NO_SOURCES;
let status = { state: 'idle' };
let lastKey = null;
let requestNumber = 0;
let knownCoverage = null;
let scheduledTimer = null;

export function setRouteWindSources(next = null) {
  sources = { ...NO_SOURCES, ...(next ?? {}) };
}

const finite = (value) => typeof value === 'number' && Number.isFinite(value);
const round = (value, decimals) => Number(value.toFixed(decimals));

export function forecastCoverage(manifest) {
  const times = (Array.isArray(manifest?.validTimes) ? manifest.validTimes : [])
    .filter((time) => finite(time) && time > 0)
    .map((time) => (time < MILLISECONDS_THRESHOLD ? time * 1000 : time));
  if (times.length === 0) return null;
  return { fromMs: Math.min(...times), toMs: Math.max(...times) };
}

export function forecastCovers(coverage, timestamp) {
  if (!coverage || !finite(timestamp)) return false;
  return timestamp >= coverage.fromMs - COVERAGE_MARGIN_MS && timestamp <= coverage.toMs + COVERAGE_MARGIN_MS;
}

// Les colonnes au-delà de la route principale (branche de dégagement) ne sont pas échantillonnées.
export function sampleRouteWind(
  columns, totalNm, planPoints = [], defaultAltitudeFt = ROUTE_WIND_DEFAULT_ALTITUDE_FT, stepNm = ROUTE_WIND_STEP_NM,
) {
  if (!Array.isArray(columns) || columns.length === 0 || !(finite(totalNm) && totalNm > 0)) return null;
  const step = finite(stepNm) && stepNm > 0 ? stepNm : ROUTE_WIND_STEP_NM;
  const samples = [];
  for (let index = 0; index * step <= totalNm + DISTANCE_TOLERANCE_NM; index += 1) {
    const distanceNm = index * step;
    const altitudeFt = altitudeAtDistance(planPoints, distanceNm) ?? defaultAltitudeFt;
    const componentKt = sources.interpolatedWindComponentKt(columns, distanceNm, altitudeFt);
    const sample = { distanceNm: round(distanceNm, 3), componentKt: finite(componentKt) ? round(componentKt, 2) : 0 };
    // Le travers donne le cap à tenir ; sans source de travers, la composante seule.
    if (typeof sources.interpolatedWindCrossKt === 'function') {
      const crossKt = sources.interpolatedWindCrossKt(columns, distanceNm, altitudeFt);
      sample.crossKt = finite(crossKt) ? round(crossKt, 2) : 0;
    }
    samples.push(sample);
  }
  return samples;
}

export function routeWindStatus() {
  return { ...status };
}

function setStatus(next) {
  const clean = Object.fromEntries(Object.entries(next).filter(([, value]) => value !== undefined));
  if (JSON.stringify(clean) === JSON.stringify(status)) return;
  status = clean;
  globalThis.document?.dispatchEvent?.(new CustomEvent(ROUTE_WIND_CHANGED_EVENT, { detail: routeWindStatus() }));
}

function sameSamples(a, b) {
  if (a === b) return true;
  if (!Array.isArray(a) || !Array.isArray(b) || a.length !== b.length) return false;
  return a.every((sample, index) => sample.distanceNm === b[index].distanceNm && sample.componentKt === b[index].componentKt
    && sample.crossKt === b[index].crossKt);
}

// Le dessin du profil ne change pas avec le vent : le prévenir effacerait sa météo.
function storeSamples(samples) {
  if (sameSamples(state.routeWindSamples, samples)) return;
  state.routeWindSamples = samples;
  globalThis.window?.redrawRoute?.({ notifyProfile: false });
}

const hasDeparture = () => finite(state.plannedDepartureAt) && state.plannedDepartureAt > 0;
const errorText = (error) => (error instanceof Error ? error.message : String(error));

function requestContext() {
  const aircraft = getSelectedAircraftProfile();
  const defaultAltitudeFt = finite(aircraft?.defaultAltitudeFt) ? aircraft.defaultAltitudeFt : ROUTE_WIND_DEFAULT_ALTITUDE_FT;
  const totalNm = pathLengthNM(state.routePoints);
  const plan = buildVerticalPlanProfile(totalNm, state.verticalPlan, navigationPerformance(aircraft).groundSpeedKt, aircraft);
  const profilePoints = verticalProfileRoutePoints();
  const key = JSON.stringify([
    state.plannedDepartureAt,
    state.useForecastWind === true,
    defaultAltitudeFt,
    profilePoints.map((point) => [round(point.lat, 5), round(point.lng, 5)]),
    plan.points.map((point) => [round(point.distanceNm, 2), point.altitudeFt]),
  ]);
  return { key, totalNm, planPoints: plan.points, profilePoints, defaultAltitudeFt };
}

export async function refreshRouteWind({ force = false } = {}) {
  clearTimeout(scheduledTimer);
  scheduledTimer = null;
  if (!Array.isArray(state.routePoints) || state.routePoints.length < 2 || !hasDeparture()) {
    lastKey = null;
    requestNumber += 1;
    storeSamples(null);
    setStatus({ state: state.routePoints?.length >= 2 ? 'no-date' : 'idle' });
    return;
  }
  const context = requestContext();
  if (context.key === lastKey && !force) return;
  lastKey = context.key;
  const request = ++requestNumber;
  const stale = () => request !== requestNumber;
  // Une couverture déjà connue évite que l'offre clignote pendant qu'on déplace un point.
  if (!knownCoverage) setStatus({ state: 'checking' });

  let manifest;
  try {
    manifest = await sources.loadWeatherManifest();
  } catch (error) {
    if (stale()) return;
    storeSamples(null);
    setStatus({ state: 'error', message: errorText(error) });
    return;
  }
  if (stale()) return;
  const coverage = forecastCoverage(manifest);
  knownCoverage = coverage;
  if (!forecastCovers(coverage, state.plannedDepartureAt)) {
    storeSamples(null);
    setStatus({ state: 'unavailable', coverage: coverage ?? undefined });
    return;
  }
  if (state.useForecastWind !== true) {
    storeSamples(null);
    setStatus({ state: 'available', coverage });
    return;
  }

  setStatus({ state: 'loading', coverage });
  try {
    const profile = await sources.loadRouteWeatherProfile(context.profilePoints, [], {
      targetTimestamp: state.plannedDepartureAt, routeKey: state.currentNavId ?? 'route',
    });
    if (stale()) return;
    const samples = sampleRouteWind(profile?.columns, context.totalNm, context.planPoints, context.defaultAltitudeFt);
    storeSamples(samples);
    setStatus({ state: samples ? 'ready' : 'unavailable', coverage });
  } catch (error) {
    if (stale()) return;
    storeSamples(null);
    setStatus({ state: 'error', message: errorText(error) });
  }
}

function refreshLogged() {
  refreshRouteWind().catch((error) => console.error('[MÉTÉO] vent de la route :', error));
}

export function scheduleRouteWindRefresh() {
  clearTimeout(scheduledTimer);
  scheduledTimer = setTimeout(refreshLogged, ROUTE_WIND_REFRESH_DELAY_MS);
}

globalThis.document?.addEventListener?.('ventrel:route-redrawn', scheduleRouteWindRefresh);
