// Points personnels du pilote. Corps provisoires : le sous-système des outils de carte les remplace.

import { state } from '../state.js';
import { latLng } from '../map/geometry.js';
import { distNM, METRES_PER_NAUTICAL_MILE } from '../utils/geo.js';

export async function initUserWaypoints() {}
export async function reloadUserWaypointsFromDb() {}
export function refreshUserWaypointControl() {}

export function toggleUserWaypoints() {
  state.userWaypointsVisible = !state.userWaypointsVisible;
}

// Liste tenue en mémoire pour les recherches de la carte (accrochage d'un point de route, nom d'un
// point posé sur un point personnel) : le chargement et l'affichage la confient par `setUserWaypoints`.

let waypoints = [];

const hasPosition = (waypoint) => Number.isFinite(waypoint?.lat) && Number.isFinite(waypoint?.lng);

export function setUserWaypoints(list) {
  waypoints = Array.isArray(list) ? list.filter(hasPosition) : [];
}

export function getUserWaypoints() {
  return waypoints.map((waypoint) => ({ ...waypoint }));
}

// Le plus proche à l'écran dans le rayon ; à distance égale, le premier reste.
export function findUserWaypointNear(position, { radiusPx = 14, map = state.map } = {}) {
  if (!map?.latLngToContainerPoint || !position) return null;
  const origin = map.latLngToContainerPoint(latLng(position));
  let best = null;
  for (const waypoint of waypoints) {
    const point = map.latLngToContainerPoint(latLng(waypoint.lat, waypoint.lng));
    const distancePx = Math.hypot(point.x - origin.x, point.y - origin.y);
    if (!Number.isFinite(distancePx) || distancePx > radiusPx) continue;
    if (!best || distancePx < best.distancePx) best = { waypoint, distancePx };
  }
  return best ? { waypoint: { ...best.waypoint }, distancePx: best.distancePx } : null;
}

// Le plus proche au sol (orthodromie) dans `maxMeters`.
export function findUserWaypointAt(position, { maxMeters = 50 } = {}) {
  if (!position) return null;
  const origin = latLng(position);
  if (!Number.isFinite(origin.lat) || !Number.isFinite(origin.lng)) return null;
  let best = null;
  let bestMeters = Infinity;
  for (const waypoint of waypoints) {
    const meters = distNM(origin, waypoint) * METRES_PER_NAUTICAL_MILE;
    if (meters <= maxMeters && meters < bestMeters) {
      best = waypoint;
      bestMeters = meters;
    }
  }
  return best ? { ...best } : null;
}
