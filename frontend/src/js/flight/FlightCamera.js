// Calculs purs de la carte mobile : caméra qui suit l'avion (nord en haut ou route en haut),
// lissage de la route affichée, rotation et ancre du symbole, vecteur vitesse. Ni document ni
// carte : le mode vol et les essais les appellent avec leurs valeurs.

import { METRES_PER_NAUTICAL_MILE } from '../utils/earth.js';
import { destPoint } from '../utils/geo.js';

export const CYAN = '#00e5ff';
export const AIRCRAFT_ICON_SIZE = 44;
export const AIRCRAFT_VIEWBOX_SIZE = 96;
export const AIRCRAFT_NOSE_Y = 9;
export const HEADING_SMOOTH_TIME = 0.35; // s
export const VECTOR_DT = 0.12; // s
export const READOUT_DT = 0.2; // s
export const MOVE_RENDER_MPS = 0.3;
export const CAMERA_MIN_PIXEL_STEP = 0.4;
export const CAMERA_MIN_BEARING_STEP = 0.05; // degrés
export const VECTOR_EPSILON = 1e-6; // degrés
export const FEET_PER_METRE = 3.28084;

// Pas de lissage plus long : après une image perdue, le suiveur ne saute pas.
const SMOOTH_MAX_DT = 0.1;
// Marques du vecteur vitesse : 2, 5 et 10 minutes de vol.
const VECTOR_MARK_SECONDS = Object.freeze([120, 300, 600]);

export const wrap360 = (deg) => ((deg % 360) + 360) % 360;

export function metersToFeet(meters) {
  return meters * FEET_PER_METRE;
}

// Suiveur amorti critique de l'angle : { value, velocity } vers la cible, le plus court chemin.
export function smoothTrackStep(current, velocity, target, dt) {
  if (!(dt > 0)) return { value: current, velocity };
  const step = Math.min(dt, SMOOTH_MAX_DT);
  const delta = target - current;
  const reduced = delta - 360 * Math.round(delta / 360);
  const goal = current + reduced;
  const omega = 2 / HEADING_SMOOTH_TIME;
  const x = omega * step;
  const e = 1 / (1 + x + 0.48 * x * x + 0.235 * x * x * x);
  const change = current - goal;
  const temp = (velocity + omega * change) * step;
  return {
    value: wrap360(goal + (change + temp) * e),
    velocity: (velocity - omega * temp) * e,
  };
}

export function flightTrackUpCameraModel(width, height, trackDeg, follow) {
  if (!(Number.isFinite(width) && width > 0 && Number.isFinite(height) && height > 0)) return null;
  const bearing = Number.isFinite(trackDeg) ? wrap360(trackDeg) : 0;
  const pivotX = width / 2;
  // En suivi, l'avion est plus bas que le centre : on voit plus loin devant lui.
  const pivotY = follow ? (height * 2) / 3 : height / 2;
  return { bearing, pivotX, pivotY, translation: [pivotX - width / 2, pivotY - height / 2] };
}

function finitePosition(position) {
  const lat = Number(position?.lat);
  const lng = Number(position?.lng ?? position?.lon);
  return position && Number.isFinite(lat) && Number.isFinite(lng) ? { lat, lng } : null;
}

export function flightMapCameraOptions(width, height, trackDeg, orientationMode, follow, position) {
  const model = flightTrackUpCameraModel(width, height, trackDeg, follow);
  const at = finitePosition(position);
  if (!model || !at) return null;
  const trackUp = orientationMode === 'track-up';
  if (!follow && !trackUp) return null;
  const options = { bearing: trackUp ? model.bearing : 0, pitch: 0, duration: 0, animate: false };
  if (follow) {
    options.center = [at.lng, at.lat];
    options.offset = trackUp ? model.translation : [0, 0];
  } else {
    // Le pilote déplace la carte : on tourne autour de l'avion sans le recentrer.
    options.around = [at.lng, at.lat];
  }
  return options;
}

const shortestAngle = (a, b) => Math.abs(wrap360(a - b + 180) - 180);

function anchorOf(options) {
  return options?.center ?? options?.around ?? null;
}

function anchorMoved(previous, next, project) {
  const a = anchorOf(previous);
  const b = anchorOf(next);
  if (!a && !b) return false;
  if (!a || !b) return true;
  if (Boolean(previous.center) !== Boolean(next.center)) return true;
  let pa;
  let pb;
  try {
    pa = typeof project === 'function' ? project(a) : null;
    pb = typeof project === 'function' ? project(b) : null;
  } catch {
    pa = null;
  }
  if (!pa || !pb || ![pa.x, pa.y, pb.x, pb.y].every(Number.isFinite)) {
    return a[0] !== b[0] || a[1] !== b[1];
  }
  return Math.hypot(pa.x - pb.x, pa.y - pb.y) >= CAMERA_MIN_PIXEL_STEP;
}

export function flightCameraShouldApply(previous, next, project) {
  if (!next) return false;
  if (!previous) return true;
  if (shortestAngle(previous.bearing ?? 0, next.bearing ?? 0) >= CAMERA_MIN_BEARING_STEP) return true;
  const [px, py] = previous.offset ?? [0, 0];
  const [nx, ny] = next.offset ?? [0, 0];
  if (Math.hypot(px - nx, py - ny) >= CAMERA_MIN_PIXEL_STEP) return true;
  return anchorMoved(previous, next, project);
}

export function flightAircraftScreenRotation(trackDeg, orientationMode) {
  if (orientationMode === 'track-up') return 0;
  return Number.isFinite(trackDeg) ? wrap360(trackDeg) : 0;
}

export function updateFlightAircraftVisual(marker, rotationElement, trackDeg, orientationMode) {
  const rotation = flightAircraftScreenRotation(trackDeg, orientationMode);
  if (rotationElement?.style) rotationElement.style.transform = `rotate(${rotation}deg)`;
  const element = typeof marker?.getElement === 'function' ? marker.getElement() : marker;
  if (element?.style) element.style.opacity = '1';
  return rotation;
}

export function flightAircraftNoseAnchor(iconSize = AIRCRAFT_ICON_SIZE) {
  return [iconSize / 2, (iconSize * AIRCRAFT_NOSE_Y) / AIRCRAFT_VIEWBOX_SIZE];
}

const EMPTY_COLLECTION = Object.freeze({ type: 'FeatureCollection', features: Object.freeze([]) });

// Trait jusqu'à 10 minutes puis trois points à 2, 5 et 10 minutes, le long de la route.
export function flightVectorGeometry(pos, pose, track) {
  const at = finitePosition(pos);
  if (!at || !pose?.moving || !Number.isFinite(pose.speed) || !Number.isFinite(track)) return EMPTY_COLLECTION;
  const marks = VECTOR_MARK_SECONDS.map((seconds) => {
    const end = destPoint(at, track, (pose.speed * seconds) / METRES_PER_NAUTICAL_MILE);
    return [end.lng, end.lat];
  });
  if (!marks.flat().every(Number.isFinite)) return EMPTY_COLLECTION;
  const line = { type: 'Feature', properties: {}, geometry: { type: 'LineString', coordinates: [[at.lng, at.lat], marks[2]] } };
  const dots = marks.map((coordinates) => ({ type: 'Feature', properties: {}, geometry: { type: 'Point', coordinates } }));
  return { type: 'FeatureCollection', features: [line, ...dots] };
}

export function flattenVectorCoordinates(collection) {
  const values = [];
  for (const feature of collection?.features ?? []) {
    const { type, coordinates } = feature.geometry;
    for (const point of type === 'Point' ? [coordinates] : coordinates) values.push(point[0], point[1]);
  }
  return values;
}

export function vectorUnchanged(previous, next) {
  if (!previous || previous.length !== next.length) return false;
  return next.every((value, index) => Math.abs(value - previous[index]) <= VECTOR_EPSILON);
}
