// Opérations sur le modèle de la route (points, terrains désignés, caps placés) : elles modifient
// l'état donné (l'état partagé par défaut) et ne dessinent rien ; l'appelant redessine et note
// la modification.

import { state } from '../state.js';
import { airfieldRoutePoint, isAirfieldRoutePoint, sameAirfield, samePlace } from './NewRouteAirfields.js';

// Point de route simple : position et nom facultatif, sans les méthodes d'un point de carte.
export function routePoint(position) {
  const point = { lat: Number(position.lat), lng: Number(position.lng) };
  const name = typeof position.name === 'string' ? position.name.trim() : '';
  if (name) point.name = name;
  return point;
}

// Index de branche lu d'un objet de la couche de détection : un entier, ou son texte.
export function legIndexOf(value, pointCount) {
  const number = typeof value === 'string' && value.trim() !== '' ? Number(value) : value;
  if (typeof number !== 'number' || !Number.isInteger(number)) return null;
  return number >= 0 && number < pointCount - 1 ? number : null;
}

function legKeys(route) {
  return Object.entries(route.hdgPositions ?? {})
    .map(([key, position]) => [Number(key), position])
    .filter(([leg]) => Number.isInteger(leg));
}

// Point inséré dans la branche k : la branche coupée revient au cap automatique.
export function insertHdgForSegment(k, route = state) {
  const next = {};
  for (const [leg, position] of legKeys(route)) {
    if (leg < k) next[leg] = position;
    else if (leg > k) next[leg + 1] = position;
  }
  route.hdgPositions = next;
}

// Point i retiré : les deux branches qui le touchaient reviennent au cap automatique.
export function deleteHdgForWaypoint(i, route = state) {
  const next = {};
  for (const [leg, position] of legKeys(route)) {
    if (leg < i - 1) next[leg] = position;
    else if (leg > i) next[leg - 1] = position;
  }
  route.hdgPositions = next;
}

const lastIndex = (route) => route.routePoints.length - 1;

export function insertPointAfter(index, point, route = state) {
  insertHdgForSegment(index, route);
  route.routePoints.splice(index + 1, 0, routePoint(point));
  return index + 1;
}

// Ajout ordinaire : avant l'arrivée désignée, sinon en fin ; rend l'index du point.
export function addPoint(point, role = null, route = state) {
  const count = route.routePoints.length;
  if (route.arrivalIsAirport && count >= 2 && !role) return insertPointAfter(count - 2, point, route);
  route.routePoints.push(routePoint(point));
  if (role === 'departure') route.departureIsAirport = true;
  if (role === 'arrival') route.arrivalIsAirport = true;
  return count;
}

// Le point déplacé rend automatiques les caps des deux branches qui le touchent.
export function movePoint(index, position, route = state) {
  delete route.hdgPositions[index - 1];
  delete route.hdgPositions[index];
  if (index === lastIndex(route)) route.alternateHdgPosition = null;
  route.routePoints[index] = routePoint(position);
}

// Un terrain protégé ne se retire pas ; rend vrai quand le point est parti.
export function removePoint(index, route = state) {
  if (!Number.isInteger(index) || index < 0 || index > lastIndex(route)) return false;
  if (isAirfieldRoutePoint(index, route)) return false;
  const wasLast = index === lastIndex(route);
  deleteHdgForWaypoint(index, route);
  route.routePoints.splice(index, 1);
  if (index === 0) route.departureIsAirport = false;
  if (wasLast) {
    route.arrivalIsAirport = false;
    route.alternateHdgPosition = null;
  }
  return true;
}

// Retire le dernier point, arrivée désignée comprise.
export function undoLastPoint(route = state) {
  const count = route.routePoints.length;
  if (count === 0) return false;
  delete route.hdgPositions[count - 2];
  route.routePoints.pop();
  route.arrivalIsAirport = false;
  route.alternateHdgPosition = null;
  if (route.routePoints.length === 0) route.departureIsAirport = false;
  return true;
}

export function clearRouteModel(route = state) {
  route.routePoints = [];
  route.hdgPositions = {};
  route.departureIsAirport = false;
  route.arrivalIsAirport = false;
  route.alternateAirport = null;
  route.alternateHdgPosition = null;
  if (route.verticalPlan) route.verticalPlan = { ...route.verticalPlan, constraints: [], alternateConstraint: null };
}

// Rend vrai quand la route a changé.
export function designateDeparture(airfield, route = state) {
  const point = airfieldRoutePoint(airfield);
  if (route.departureIsAirport && route.routePoints.length > 0) {
    if (sameAirfield(route.routePoints[0], airfield)) return false;
    movePoint(0, point, route);
    return true;
  }
  insertHdgForSegment(0, route);
  route.routePoints.unshift(point);
  route.departureIsAirport = true;
  return true;
}

export function designateArrival(airfield, route = state) {
  const point = airfieldRoutePoint(airfield);
  const count = route.routePoints.length;
  if (route.arrivalIsAirport && count > 0) {
    if (sameAirfield(route.routePoints[count - 1], airfield)) return false;
    movePoint(count - 1, point, route);
    return true;
  }
  route.routePoints.push(point);
  route.arrivalIsAirport = true;
  route.alternateHdgPosition = null;
  return true;
}

export function toggleAlternate(airfield, route = state) {
  route.alternateAirport = sameAirfield(route.alternateAirport, airfield) ? null : airfieldRoutePoint(airfield);
  route.alternateHdgPosition = null;
}

export function airportRoles(position, route = state) {
  const points = route.routePoints;
  return {
    departure: route.departureIsAirport === true && samePlace(points[0], position),
    arrival: route.arrivalIsAirport === true && samePlace(points[points.length - 1], position),
    alternate: samePlace(route.alternateAirport, position),
  };
}
