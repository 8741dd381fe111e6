// Dessin de la route sur la carte. Corps provisoires : le dessin complet les remplace.
// La moitié « édition » (poignées, glisser, suppression, sélection) vit dans RouteEditHandles.

import { state } from '../state.js';

export { clearWaypointSelection, deleteHdgForWaypoint, insertHdgForSegment } from './RouteEditHandles.js';

export function redrawRoute() {}

// Fin de zoom : seules les lignes (rognées selon le zoom) sont refaites.
export function refreshRouteZoomGeometry() {}

// Glisser d'un point : lignes et cercles des deux branches qui touchent le point (toutes si le
// nombre de points ou le zoom a changé), une fois par image au plus.
export function refreshRouteDragGeometry(_pointIndex) {}

// Pendant un glisser : caps, repères de temps et leurs étiquettes cachés.
export function setRouteDecorationsHidden(_hidden) {}

// Glisser d'un cap : le cap dessiné quitte sa source ({ kind: 'leg' | 'alternate', index }).
export function removeRouteCapFromSource(_cap) {}

// Image d'un cap ; options.frameColor colore le cadre (cyan pour la copie qui suit un glisser).
export function buildCapCanvas(_text, _style, _options = {}) {
  return null;
}

export function activeDirectTo(directTo = state.flightDirectTo) {
  const finite = (point) => Number.isFinite(point?.lat) && Number.isFinite(point?.lng);
  return directTo && finite(directTo.from) && finite(directTo.to) ? directTo : null;
}

export function routeIsInactive() {
  return activeDirectTo() !== null;
}

export function toggleRouteHeadingMode() {
  state.routeHeadingMode = state.routeHeadingMode === 'true' ? 'magnetic' : 'true';
}

export function refreshRouteHeadingModeControl() {}
