// Géodésie de la page : routes vraies et distances orthodromiques (milles nautiques), points sur
// l'orthodromie, déclinaison magnétique du modèle mondial, coordonnées en degrés, minutes et
// millièmes de minute, conversions Web Mercator. Aucun élément du document n'est touché.

import { latLng } from '../map/geometry.js';
import { EARTH_RADIUS_NM, distNM } from './earth.js';

export {
  EARTH_RADIUS_M, EARTH_RADIUS_NM, FEET_PER_NAUTICAL_MILE, METRES_PER_FOOT, METRES_PER_NAUTICAL_MILE, distNM,
} from './earth.js';

const WEB_MERCATOR_CIRCUMFERENCE_M = 2 * Math.PI * 6378137;
const TILE_SIZE = 256;
const DEFAULT_STEP_NM = 10;
const DEGENERATE_ARC = 1e-12;

export const DECL_GRID_DEG = 0.05;
export const DECL_CACHE_MAX = 4096;

const RAD = Math.PI / 180;
const DEG = 180 / Math.PI;

export function trueBearing(a, b) {
  const phiA = a.lat * RAD;
  const phiB = b.lat * RAD;
  const dLambda = (b.lng - a.lng) * RAD;
  const y = Math.sin(dLambda) * Math.cos(phiB);
  const x = Math.cos(phiA) * Math.sin(phiB) - Math.sin(phiA) * Math.cos(phiB) * Math.cos(dLambda);
  return (Math.atan2(y, x) * DEG + 360) % 360;
}

// Longueur d'une ligne brisée : somme des orthodromies de ses points successifs.
export function pathLengthNM(points) {
  if (!Array.isArray(points)) return 0;
  let totalNm = 0;
  for (let index = 1; index < points.length; index += 1) totalNm += distNM(points[index - 1], points[index]);
  return totalNm;
}

function unitVector(point) {
  const phi = point.lat * RAD;
  const lambda = point.lng * RAD;
  return [Math.cos(phi) * Math.cos(lambda), Math.cos(phi) * Math.sin(lambda), Math.sin(phi)];
}

// Interpolation sphérique des vecteurs unitaires ; points confondus ou antipodes (orthodromie
// indéterminée) : simple mélange des coordonnées.
export function interpolate(a, b, f) {
  const va = unitVector(a);
  const vb = unitVector(b);
  const dot = Math.min(1, Math.max(-1, va[0] * vb[0] + va[1] * vb[1] + va[2] * vb[2]));
  const angle = Math.acos(dot);
  const sinAngle = Math.sin(angle);
  if (angle < DEGENERATE_ARC || Math.abs(sinAngle) < DEGENERATE_ARC) {
    return latLng(a.lat + (b.lat - a.lat) * f, a.lng + (b.lng - a.lng) * f);
  }
  const wa = Math.sin((1 - f) * angle) / sinAngle;
  const wb = Math.sin(f * angle) / sinAngle;
  const [x, y, z] = va.map((component, i) => wa * component + wb * vb[i]);
  return latLng(Math.atan2(z, Math.hypot(x, y)) * DEG, Math.atan2(y, x) * DEG);
}

// Points de l'orthodromie, extrémités comprises, jamais plus espacés que le pas : des segments
// droits entre eux montrent l'arc.
export function greatCirclePoints(a, b, maxStepNM = DEFAULT_STEP_NM, startFraction = 0, endFraction = 1) {
  const span = Math.abs(endFraction - startFraction);
  const step = Number.isFinite(maxStepNM) && maxStepNM > 0 ? maxStepNM : DEFAULT_STEP_NM;
  const steps = Math.max(1, Math.ceil((distNM(a, b) * span) / step));
  const points = [];
  for (let i = 0; i <= steps; i += 1) {
    points.push(interpolate(a, b, startFraction + ((endFraction - startFraction) * i) / steps));
  }
  return points;
}

// La longitude d'arrivée n'est pas ramenée dans [−180, 180].
export function destPoint(pt, bearingDeg, distanceNm) {
  const d = distanceNm / EARTH_RADIUS_NM;
  const theta = bearingDeg * RAD;
  const phi1 = pt.lat * RAD;
  const phi2 = Math.asin(Math.sin(phi1) * Math.cos(d) + Math.cos(phi1) * Math.sin(d) * Math.cos(theta));
  const lambda2 = pt.lng * RAD + Math.atan2(
    Math.sin(theta) * Math.sin(d) * Math.cos(phi1),
    Math.cos(d) - Math.sin(phi1) * Math.sin(phi2),
  );
  return { lat: phi2 * DEG, lng: lambda2 * DEG };
}

// Déclinaison : un modèle daté par jour UTC et par bibliothèque, et des valeurs mémorisées par
// case de 0,05° (le centre de la case reste à moins de 0,01° de la valeur exacte).
let declModel = null;
let declLibrary = null;
let declDay = '';
const declCache = new Map();

const isoDay = (date) => date.toISOString().slice(0, 10);

// Hors de toute période du modèle (horloge au-delà de sa fin, ou fausse), la valeur est celle du
// bord de la période la plus proche, plutôt qu'une erreur qui arrêterait le démarrage.
function timedModel(library) {
  const modelAt = library.model.bind(library);
  try {
    return modelAt();
  } catch {
    const now = new Date();
    const nearest = modelAt(now, { allowOutOfBoundsModel: true });
    const edge = now > nearest.end_date ? nearest.end_date : nearest.start_date;
    console.warn(`[geo] modèle magnétique ${nearest.name} valable du ${isoDay(nearest.start_date)} au ${isoDay(nearest.end_date)} seulement : déclinaison calculée au ${isoDay(edge)}`);
    return modelAt(edge);
  }
}

function declinationModel() {
  const library = globalThis.geomagnetism;
  const day = isoDay(new Date());
  if (declModel && declLibrary === library && declDay === day) return declModel;
  const model = timedModel(library);
  declModel = model;
  declLibrary = library;
  declDay = day;
  declCache.clear();
  return model;
}

// Degrés, positive à l'est : cap magnétique = cap vrai − déclinaison.
export function getMagneticDeclination(lat, lon) {
  const model = declinationModel();
  const gLat = Math.round(lat / DECL_GRID_DEG);
  const gLon = Math.round(lon / DECL_GRID_DEG);
  const key = gLat * 100000 + gLon;
  if (declCache.has(key)) return declCache.get(key);
  const declination = model.point([gLat * DECL_GRID_DEG, gLon * DECL_GRID_DEG, 0]).decl;
  if (declCache.size >= DECL_CACHE_MAX) declCache.clear();
  declCache.set(key, declination);
  return declination;
}

// « 43°25'312 N » : degrés, minutes et millièmes de minute, arrondis au millième.
export function fmtDMS(deg, isLat) {
  const letter = isLat ? (deg < 0 ? 'S' : 'N') : (deg < 0 ? 'W' : 'E');
  const thousandths = Math.round(Math.abs(deg) * 60000);
  const degrees = String(Math.floor(thousandths / 60000)).padStart(isLat ? 2 : 3, '0');
  const minutes = String(Math.floor(thousandths / 1000) % 60).padStart(2, '0');
  const rest = String(thousandths % 1000).padStart(3, '0');
  return `${degrees}°${minutes}'${rest} ${letter}`;
}

// Web Mercator en tuiles de 256 pixels ; latitudes non bornées (rester dans ±85,0511°).
const worldSize = (z) => 2 ** z * TILE_SIZE;

export function latLonToPixel(lat, lon, z) {
  const phi = lat * RAD;
  const size = worldSize(z);
  return {
    x: ((lon + 180) / 360) * size,
    y: ((1 - Math.log(Math.tan(phi) + 1 / Math.cos(phi)) / Math.PI) / 2) * size,
  };
}

export function pixelToLatLon(x, y, z) {
  const size = worldSize(z);
  return {
    lat: Math.atan(Math.sinh(Math.PI * (1 - (2 * y) / size))) * DEG,
    lng: (x / size) * 360 - 180,
  };
}

// Pixels CSS du monde de la carte à son zoom (512 px au zoom 0, comme MapView.project).
export const latLonToMapPixel = (lat, lon, mapZoom) => latLonToPixel(lat, lon, mapZoom + 1);
export const mapPixelToLatLon = (x, y, mapZoom) => pixelToLatLon(x, y, mapZoom + 1);

export function tileResolution(z, lat) {
  return (WEB_MERCATOR_CIRCUMFERENCE_M * Math.cos(lat * RAD)) / worldSize(z);
}
