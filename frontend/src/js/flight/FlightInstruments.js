// Calculs purs des instruments de vol : caps et distances affichés, trigrammes des points,
// directeur vers la destination, fréquence de la tour, bande de caps, relief devant l'avion,
// distance le long de la route, pente sol et fréquences des zones traversées.

import { frequencyList, pickByTypes } from '../print/KneeboardModel.js';
import { state } from '../state.js';
import { distNM } from '../utils/earth.js';
import { destPoint, getMagneticDeclination } from '../utils/geo.js';
import { wrap360, FEET_PER_METRE } from './FlightCamera.js';

export const DIRECT_TO_MIN_GS_KT = 40;
export const TERRAIN_REFRESH_SECONDS = 6;
export const TERRAIN_MIN_REFRESH_SECONDS = 2;
export const TERRAIN_MIN_MOVE_NM = 0.35;
export const TERRAIN_MIN_TURN_DEG = 4;
export const TERRAIN_MIN_HORIZON_CHANGE_NM = 2;
export const DOUBLE_TAP_MS = 420;
export const KNOTS_PER_MPS = 1.94384;
export const DEFAULT_DIRECT_TO_GS_KT = 100;
export const ZONE_FREQUENCY_ROWS_MAX = 5;
export const ZONE_LABEL_MAX_CHARS = 18;
export const ZONE_SECTION_RADIUS_NM = 0.05;

const DEG = Math.PI / 180;
const TOWER_TYPE_PRIORITY = Object.freeze([14, 16, 12, 4]);
const HEADING_LABELS = Object.freeze({ 0: 'N', 90: 'E', 180: 'S', 270: 'O' });

// Heure d'un geste : celle de l'événement, prise à son entrée, et non celle de son traitement,
// pour qu'une image lente entre deux relâchers ne défasse pas un double appui.
export function gestureTimeMs(event) {
  const stamp = event?.timeStamp;
  return Number.isFinite(stamp) && stamp > 0 ? stamp : performance.now();
}

export function formatFlightHeading(degrees) {
  if (!Number.isFinite(degrees)) return '---';
  const value = wrap360(Math.round(degrees)) % 360;
  return String(value === 0 ? 360 : value).padStart(3, '0');
}

export function flightWaypointTrigram(name) {
  if (name === null || name === undefined) return '';
  const plain = String(name).normalize('NFD').replace(/[\u0300-\u036f]/g, '').toUpperCase();
  return (plain.match(/[A-Z0-9]/g) ?? []).slice(0, 3).join('');
}

const airportProps = (feature) => feature?._sourceProperties ?? feature?.properties ?? null;

export function formatFlightWaypoint(point, index) {
  const airportName = airportProps(point?._airportFeature)?.name;
  const fromAirport = flightWaypointTrigram(airportName);
  if (fromAirport) return fromAirport;
  for (const key of ['name', 'label', 'identifier', 'ident', 'icao', 'code']) {
    const trigram = flightWaypointTrigram(point?.[key]);
    if (trigram) return trigram;
  }
  return String((Number.isInteger(index) ? index : 0) + 1);
}

export function formatFlightDistanceNm(distanceNm) {
  if (!Number.isFinite(distanceNm)) return '--';
  return distanceNm < 100 ? distanceNm.toFixed(1) : String(Math.round(distanceNm));
}

export function flightDisplayHeading(trueDegrees, position, mode = state.routeHeadingMode) {
  const wrapped = wrap360(trueDegrees);
  if (mode !== 'magnetic' || !position) return wrapped;
  try {
    const declination = getMagneticDeclination(position.lat, position.lng ?? position.lon);
    return Number.isFinite(declination) ? wrap360(trueDegrees - declination) : wrapped;
  } catch {
    return wrapped;
  }
}

export function flightDirectorModel(currentHeading, targetHeading, viewportWidth, stepPx = 34) {
  if (![currentHeading, targetHeading, viewportWidth, stepPx].every(Number.isFinite)) {
    return { visible: false, offset: 0, saturated: false, direction: 1 };
  }
  const delta = (((targetHeading - currentHeading + 540) % 360) + 360) % 360 - 180;
  const raw = (delta * stepPx) / 5;
  const limit = Math.max(24, viewportWidth / 2 - 22);
  const offset = Math.max(-limit, Math.min(limit, raw));
  return { visible: true, offset, saturated: Math.abs(raw) > limit, direction: delta < 0 ? -1 : 1, delta };
}

export function formatFrequency(value) {
  if (typeof value === 'number' && Number.isFinite(value)) return value.toFixed(3).replace('.', ',');
  const text = value === null || value === undefined ? '' : String(value).trim();
  const number = Number(text.replace(',', '.'));
  return text && Number.isFinite(number) && /^[0-9.,]+$/.test(text) ? number.toFixed(3).replace('.', ',') : text;
}

function frequencyValue(entry) {
  if (entry === null || entry === undefined) return '';
  return typeof entry === 'object' ? formatFrequency(entry.value ?? entry.frequency ?? '') : formatFrequency(entry);
}

export function selectTowerFrequency(feature) {
  const props = airportProps(feature);
  return props ? formatFrequency(pickByTypes(frequencyList(props), TOWER_TYPE_PRIORITY)) : '';
}

const markerRadius = (zoom, isArrival) => (isArrival ? 19 : 14) * 1.26 ** (zoom - 11);

export function flightDestinationMarkerSize(zoom, isRouteArrival) {
  if (!Number.isFinite(zoom)) return 42;
  return Math.max(22, Math.round(2 * markerRadius(zoom, isRouteArrival) + 9));
}

export function flightWaypointIndexAtContainerPoint(target, waypointPoints, zoom) {
  if (!target || !Number.isFinite(target.x) || !Number.isFinite(target.y) || !Array.isArray(waypointPoints) || !Number.isFinite(zoom)) {
    return -1;
  }
  let best = -1;
  let bestDistance = Infinity;
  const last = waypointPoints.length - 1;
  waypointPoints.forEach((point, index) => {
    if (!point || !Number.isFinite(point.x) || !Number.isFinite(point.y)) return;
    const isArrival = index === last && waypointPoints.length >= 2;
    const radius = Math.max(22, markerRadius(zoom, isArrival) + 8);
    const distance = Math.hypot(point.x - target.x, point.y - target.y);
    if (distance <= radius && distance < bestDistance) {
      best = index;
      bestDistance = distance;
    }
  });
  return best;
}

export function flightTerrainHorizonNm(speedMps) {
  const knots = Math.max(0, Number.isFinite(speedMps) ? speedMps * KNOTS_PER_MPS : 0);
  return knots / 6;
}

export function buildAheadTerrainSamples(position, trackDeg, horizonNm, maxSamples = 64) {
  const lat = Number(position?.lat);
  const lng = Number(position?.lng ?? position?.lon);
  if (![lat, lng, trackDeg, horizonNm].every(Number.isFinite) || horizonNm <= 0) return [];
  const count = Math.max(2, Math.min(maxSamples, Math.ceil(horizonNm / TERRAIN_MIN_MOVE_NM) + 1));
  const samples = [];
  for (let i = 0; i < count; i += 1) {
    const distanceNm = (horizonNm * i) / (count - 1);
    const point = destPoint({ lat, lng }, trackDeg, distanceNm);
    samples.push({ lat: point.lat, lng: point.lng, distanceNm });
  }
  return samples;
}

const finitePoint = (point) => point && Number.isFinite(point.lat) && Number.isFinite(point.lng);

export function distanceAlongFlightRouteNm(position, routePoints) {
  if (!Array.isArray(routePoints) || routePoints.length < 2 || !finitePoint(position)) return null;
  let before = 0;
  let best = null;
  for (let i = 0; i < routePoints.length - 1; i += 1) {
    const a = routePoints[i];
    const b = routePoints[i + 1];
    if (!finitePoint(a) || !finitePoint(b)) continue;
    const legNm = distNM(a, b);
    const scale = 60 * Math.max(0.01, Math.cos(((a.lat + b.lat + position.lat) / 3) * DEG));
    const ax = (a.lng - position.lng) * scale;
    const ay = (a.lat - position.lat) * 60;
    const bx = (b.lng - position.lng) * scale;
    const by = (b.lat - position.lat) * 60;
    const dx = bx - ax;
    const dy = by - ay;
    const length2 = dx * dx + dy * dy;
    const ratio = length2 > 0 ? Math.max(0, Math.min(1, -(ax * dx + ay * dy) / length2)) : 0;
    const lateral = Math.hypot(ax + ratio * dx, ay + ratio * dy);
    if (!best || lateral < best.lateral) best = { lateral, distance: before + ratio * legNm };
    before += legNm;
  }
  return best ? best.distance : null;
}

export function buildHeadingTapeModel(degrees, radius = 12) {
  const heading = Number.isFinite(degrees) ? degrees : 0;
  const base = Math.round(heading / 5) * 5;
  const ticks = [];
  for (let index = -radius; index <= radius; index += 1) {
    const value = wrap360(base + 5 * index);
    const major = value % 10 === 0;
    const label = major ? (HEADING_LABELS[value] ?? String(Math.floor(value / 10)).padStart(2, '0')) : '';
    ticks.push({ index, value, major, label });
  }
  return { base: wrap360(base), residual: heading - base, ticks };
}

export function directToGroundSpeedKt(gpsGroundSpeedKt, plannedGroundSpeedKt) {
  if (Number.isFinite(gpsGroundSpeedKt) && gpsGroundSpeedKt >= DIRECT_TO_MIN_GS_KT) return gpsGroundSpeedKt;
  if (Number.isFinite(plannedGroundSpeedKt) && plannedGroundSpeedKt > 0) return plannedGroundSpeedKt;
  return DEFAULT_DIRECT_TO_GS_KT;
}

// Pente sol lissée : { slopeDeg, sample } après un point d'altitude (pieds) à `tMs`.
export function nextGroundSlope(slopeDeg, sample, altitudeFt, tMs, speedMps) {
  const next = { altitudeFt, tMs };
  if (!sample || !Number.isFinite(altitudeFt) || !(speedMps >= 2)) return { slopeDeg, sample: next };
  const elapsed = (tMs - sample.tMs) / 1000;
  if (!(elapsed > 0 && elapsed <= 20)) return { slopeDeg, sample: next };
  const horizontalFt = speedMps * elapsed * FEET_PER_METRE;
  if (horizontalFt < 1) return { slopeDeg, sample: next };
  const measured = Math.max(-20, Math.min(20, Math.atan2(altitudeFt - sample.altitudeFt, horizontalFt) / DEG));
  return { slopeDeg: 0.8 * slopeDeg + 0.2 * measured, sample: next };
}

function zoneLabel(section) {
  const props = section?.feature?.properties ?? {};
  const raw = [props.name, section?.label, props.type].map((v) => (v === null || v === undefined ? '' : String(v).trim())).find(Boolean);
  const text = (raw || 'ZONE').replace(/^france\s+/i, '');
  return (text || 'ZONE').slice(0, ZONE_LABEL_MAX_CHARS);
}

function zoneFrequency(section) {
  const list = section?.frequencies ?? section?.feature?.properties?.frequencies;
  if (Array.isArray(list) && list.length > 0) return frequencyValue(list.find((entry) => entry?.primary === true) ?? list[0]);
  const single = section?.frequency ?? section?.feature?.properties?.frequency;
  return single === undefined || single === null ? '' : frequencyValue(single);
}

// Fréquences des zones où se trouve l'avion (début de section sous l'avion, altitude dans la tranche).
export function zoneFrequencyRows(sections, altitudeFt) {
  if (!Number.isFinite(altitudeFt) || !Array.isArray(sections)) return [];
  const rows = [];
  const seen = new Set();
  for (const section of sections) {
    const first = section?.points?.[0];
    if (!first || !(Math.abs(Number(first.distanceNm)) <= ZONE_SECTION_RADIUS_NM)) continue;
    if (!(altitudeFt >= Number(first.lowerFt) && altitudeFt <= Number(first.upperFt))) continue;
    const value = zoneFrequency(section);
    if (!value || seen.has(value)) continue;
    seen.add(value);
    rows.push({ label: zoneLabel(section), value });
    if (rows.length >= ZONE_FREQUENCY_ROWS_MAX) break;
  }
  return rows;
}
