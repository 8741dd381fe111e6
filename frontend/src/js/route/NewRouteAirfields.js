// Points d'une nouvelle navigation et points de terrain protégés de la route.

import { state } from '../state.js';
import { destPoint } from '../utils/geo.js';

export const LOCAL_FLIGHT_OFFSET_NM = 3;
export const LOCAL_FLIGHT_HEADINGS_DEG = Object.freeze([45, 135]);

// Écart en degrés sous lequel deux positions sont le même lieu.
const SAME_PLACE_DEG = 1e-6;

export function samePlace(a, b) {
  if (!a || !b) return false;
  return Math.abs(Number(a.lat) - Number(b.lat)) < SAME_PLACE_DEG
    && Math.abs(Number(a.lng) - Number(b.lng)) < SAME_PLACE_DEG;
}

// Deux terrains identifiés se comparent par identifiant ; sinon par position.
export function sameAirfield(a, b) {
  if (!a || !b) return false;
  const hasId = (airfield) => airfield.id !== undefined && airfield.id !== null && airfield.id !== '';
  if (hasId(a) && hasId(b)) return String(a.id) === String(b.id);
  return samePlace(a, b);
}

// Point de route d'un terrain : sa position, nommée par son nom, sinon par son code.
export function airfieldRoutePoint(airfield) {
  const point = { lat: Number(airfield.lat), lng: Number(airfield.lng) };
  const name = [airfield.name, airfield.icao, airfield.icaoCode, airfield.code]
    .map((value) => (typeof value === 'string' ? value.trim() : ''))
    .find((value) => value !== '');
  if (name) point.name = name;
  return point;
}

// Vol local (même terrain) : deux points à 3 NM sur les caps magnétiques 045° et 135°.
export function initialRoutePoints(departure, arrival, declinationDeg = 0) {
  if (!departure || !arrival) return [];
  const start = airfieldRoutePoint(departure);
  const end = airfieldRoutePoint(arrival);
  if (!sameAirfield(departure, arrival)) return [start, end];
  const declination = Number.isFinite(declinationDeg) ? declinationDeg : 0;
  const around = LOCAL_FLIGHT_HEADINGS_DEG.map((headingDeg) => {
    const { lat, lng } = destPoint(start, (headingDeg + declination + 360) % 360, LOCAL_FLIGHT_OFFSET_NM);
    return { lat, lng };
  });
  return [start, ...around, end];
}

export function isAirfieldRoutePoint(index, routeState = state) {
  const count = routeState.routePoints?.length ?? 0;
  if (!Number.isInteger(index) || index < 0 || index >= count) return false;
  if (index === 0 && routeState.departureIsAirport === true) return true;
  return index === count - 1 && routeState.arrivalIsAirport === true;
}
