// Provisoire : données et graphique minimaux en attendant les modules du relief et du graphique.
import { distNM, interpolate } from '../utils/geo.js';

export function buildRouteSegments(points) {
  const legs = [];
  let startNm = 0;
  for (let index = 0; index + 1 < points.length; index += 1) {
    const nm = distNM(points[index], points[index + 1]);
    if (!(nm > 0)) continue;
    legs.push({ a: points[index], b: points[index + 1], nm, startNm, index });
    startNm += nm;
  }
  return legs.map((leg) => ({ ...leg, totalNm: startNm }));
}

export function buildProfileSamples(points, stepNm = 1) {
  const samples = [];
  for (const leg of buildRouteSegments(points)) {
    const count = Math.max(2, Math.ceil(leg.nm / stepNm) + 1);
    for (let j = samples.length ? 1 : 0; j < count; j += 1) {
      const local = (leg.nm * j) / (count - 1);
      const p = interpolate(leg.a, leg.b, local / leg.nm);
      samples.push({ lat: p.lat, lng: p.lng, distanceNm: leg.startNm + local, totalNm: leg.totalNm, segmentIndex: leg.index });
    }
  }
  return samples;
}

export async function buildProfileFromSegmentCache(samples, _segments, options = {}) {
  const elevations = options.fetchElevations ? await options.fetchElevations(samples) : samples.map(() => 0);
  return { profile: samples.map((sample, i) => ({ ...sample, altitudeFt: elevations[i] })).filter((s) => Number.isFinite(s.altitudeFt)), sampleHits: [] };
}

export const buildAirspaceSections = () => [];
export const classifyProfileSurfaceTypes = (profile) => profile;
export const profileTerrainAltitudeFt = (sample) => (sample?.surfaceType === 'water' ? 0 : sample?.altitudeFt ?? 0);
export function clearProfileSegmentCache() {}
export function summarizeProfile(profile) {
  if (!profile?.length) return { totalNm: 0, maxAltFt: 0, clearanceFt: 2500, samples: 0 };
  const maxAltFt = Math.max(...profile.map((sample) => sample.altitudeFt ?? 0));
  return { totalNm: profile[profile.length - 1].distanceNm, maxAltFt, clearanceFt: 2500 - maxAltFt, samples: profile.length };
}

export function defaultProfileView(profile, planProfile) {
  const high = Math.max(0, ...profile.map((s) => s.altitudeFt ?? 0), ...(planProfile?.points ?? []).map((p) => p.altitudeFt));
  return { xMinNm: 0, xMaxNm: Math.max(1, profile[profile.length - 1].distanceNm), yMinFt: 0, yMaxFt: Math.max(3000, Math.ceil(high / 500) * 500 + 500), yTickFt: 500 };
}
export const clampProfileView = (view) => view;
export function setChartMessage(text) {
  const svg = globalThis.document?.getElementById('profileChart');
  if (svg) svg.dataset.message = text;
}
export function drawProfileChart() {}
export function clearProfileChart() {}

import { buildVerticalPlanProfile, ensureEndpointConstraints, ensureVerticalPlan } from './VerticalProfileManager.js';
import { pathLengthNM } from '../utils/geo.js';

const chart = { view: null, drawOptions: null };
export const profileChartState = () => chart;
export const setProfileView = (view) => { chart.view = view; return view; };
export const updateChartMetrics = () => ({});
export const waterSurfaceIntervals = () => [];
export function installProfileChartInteraction() {
  let selected = null;
  return {
    selectedConstraintId: () => selected, select(id) { selected = id; }, drawOptions: () => ({}), deselect() { selected = null; },
    deleteSelected() {}, removeCursor() {}, uninstall() {},
  };
}
export function renderProfile(profile, resetView, options = {}) {
  const total = pathLengthNM(options.routePoints ?? []);
  const plan = options.plan ?? ensureVerticalPlan();
  ensureEndpointConstraints(plan, total, profile, options.routePoints);
  const planProfile = buildVerticalPlanProfile(total, plan, options.groundSpeedKt, options.aircraft);
  if (!chart.view || resetView) chart.view = defaultProfileView(profile, planProfile);
  return { view: chart.view, planProfile, alternatePlanProfile: { points: [] }, effectiveConstraints: [...plan.constraints], clearanceFt: null };
}
