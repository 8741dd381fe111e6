// Saisie de la route et ses commandes. Corps provisoires : le sous-système des routes les
// remplace ; ils gardent seulement l'état partagé que d'autres modules lisent.

import { state } from '../state.js';

export { refreshRouteHeadingModeControl, toggleRouteHeadingMode } from './RouteRenderer.js';

export function initRouteEvents() {}

export function toggleDraw() {
  state.drawingMode = !state.drawingMode;
}

export function toggleRouteSnap() {
  state.routeSnapEnabled = !state.routeSnapEnabled;
}

export function setRouteSnapEnabled(enabled) {
  state.routeSnapEnabled = enabled !== false;
}

export function undoPoint() {}
export function clearRoute() {}
export function promptNewRoute() {}
export function cancelNewRoute() {}
export function confirmNewRoute() {}

export function setTickInterval(minutes) {
  const value = Number(minutes);
  if (Number.isFinite(value) && value > 0) state.tickInterval = value;
}


// Points de départ d'une nouvelle navigation : le départ puis l'arrivée, nommés par leur code.
export function initialRoutePoints(departure, arrival) {
  const point = (airfield) => {
    const entry = { lat: airfield.lat, lng: airfield.lng };
    const name = String(airfield.icao || airfield.name || '').trim();
    if (name) entry.name = name;
    return entry;
  };
  return [departure, arrival].filter(Boolean).map(point);
}
