// Commandes de la route (ajout, annulation, effacement, terrains désignés, repères de temps,
// aimant) et écoutes du clavier et de la carte. Chaque modification redessine la route et la
// note modifiée, ce qui programme la sauvegarde automatique.

import { ROUTE_HIT_LINE_LAYER } from '../map/VectorGLLayerOrder.js';
import { state } from '../state.js';
import { savePrefs } from '../storage/PrefsManager.js';
import { isMobileLayout } from '../ui/Layout.js';
import {
  clearInsertCursor, clearWaypointSelection, installRouteEditTargets, routeEdited, selectWaypoint, snappedRoutePoint,
} from './RouteEditHandles.js';
import { routePointCreationEnabled, setMobileFplEditMode } from './RouteEditMode.js';
import {
  addPoint, airportRoles, clearRouteModel, designateArrival, designateDeparture, insertPointAfter, legIndexOf,
  toggleAlternate, undoLastPoint,
} from './RouteEdits.js';
import { redrawRoute } from './RouteRenderer.js';

export { initialRoutePoints } from './NewRouteAirfields.js';
export { refreshRouteHeadingModeControl, toggleRouteHeadingMode } from './RouteRenderer.js';

export const TICK_INTERVALS_MIN = Object.freeze([1, 2, 5, 10]);

const element = (id) => globalThis.document?.getElementById(id) ?? null;
const hook = (name) => {
  const fn = globalThis.window?.[name];
  return typeof fn === 'function' ? fn : null;
};

// Mode tracé verrouillé par le bouton ; Ctrl maintenu l'ouvre le temps de l'appui.
let drawingLocked = false;
let drawingByControl = false;
let eventsInstalled = false;

function showDrawingMode() {
  const button = element('drawBtn');
  if (button && !isMobileLayout()) {
    button.classList.toggle('active', state.drawingMode);
    button.classList.toggle('active-lock', drawingLocked);
  }
  state.map?.getContainer?.()?.classList.toggle('drawing', state.drawingMode);
}

// Sur mobile, le même bouton ouvre ou ferme le mode « Édition FPL ».
export function toggleDraw() {
  if (isMobileLayout()) {
    setMobileFplEditMode(!state.mobileFplEditMode);
    redrawRoute();
    return;
  }
  drawingLocked = !drawingLocked;
  drawingByControl = false;
  state.drawingMode = drawingLocked;
  showDrawingMode();
}

export function setRouteSnapEnabled(enabled, { persist = true } = {}) {
  state.routeSnapEnabled = enabled !== false;
  const button = element('snapBtn');
  if (button) {
    button.classList.toggle('active', state.routeSnapEnabled);
    button.setAttribute('aria-pressed', String(state.routeSnapEnabled));
  }
  if (persist) {
    savePrefs({ routeSnapEnabled: state.routeSnapEnabled })
      .catch((error) => console.warn('[prefs] aimant des waypoints non gardé:', error));
  }
}

export function toggleRouteSnap() {
  setRouteSnapEnabled(!state.routeSnapEnabled);
}

// Sans navigation courante, le formulaire de création s'ouvre avec le point : une route part
// toujours d'une navigation nommée.
export function addRoutePoint(latlng, { role = null } = {}) {
  const point = snappedRoutePoint(latlng);
  if (state.currentNavId === null || state.currentNavId === undefined) {
    promptNewRoute({ initialPoint: point, initialPointRole: role ?? null });
    return false;
  }
  clearWaypointSelection();
  addPoint(point, role);
  routeEdited();
  return true;
}

export function undoPoint() {
  if (state.routePoints.length === 0) return;
  clearWaypointSelection();
  undoLastPoint();
  routeEdited();
}

// La navigation reste courante et s'enregistre vide.
export function clearRoute() {
  clearWaypointSelection();
  clearRouteModel();
  routeEdited();
}

export function getAirportRoles(latlng) {
  return airportRoles(latlng);
}

function designate(latlng, role, apply) {
  if (!latlng || !Number.isFinite(Number(latlng.lat)) || !Number.isFinite(Number(latlng.lng))) return false;
  clearWaypointSelection();
  if (state.currentNavId === null && state.routePoints.length === 0) {
    promptNewRoute({ initialPoint: latlng, initialPointRole: role });
    return false;
  }
  if (!apply(latlng)) return false;
  routeEdited();
  return true;
}

export function toggleDepartureAirport(latlng) {
  return designate(latlng, 'departure', designateDeparture);
}

export function toggleArrivalAirport(latlng) {
  return designate(latlng, 'arrival', designateArrival);
}

export function toggleAlternateAirport(latlng) {
  if (!latlng || !Number.isFinite(Number(latlng.lat)) || !Number.isFinite(Number(latlng.lng))) return false;
  toggleAlternate(latlng);
  routeEdited();
  return true;
}

export function setTickInterval(value, { markDirty = true } = {}) {
  const minutes = Number(value);
  if (!TICK_INTERVALS_MIN.includes(minutes)) return;
  state.tickInterval = minutes;
  for (const choice of TICK_INTERVALS_MIN) element(`t${choice}`)?.classList.toggle('active', choice === minutes);
  const current = element('tickCurrent');
  if (current) current.textContent = `${minutes}'`;
  const selector = element('aircraftTickInterval');
  if (selector) selector.value = String(minutes);
  redrawRoute();
  if (markDirty) globalThis.window?._navDirty?.(true);
}

// Formulaire de création du gestionnaire des navigations ; sans lui, seul le bloc s'ouvre ou se
// ferme.
function creationForm(hookName, args, { open }) {
  const forward = hook(hookName);
  if (forward) return forward(...args);
  const form = element('newRouteConfirm');
  if (form) form.hidden = !open;
  return false;
}

export function promptNewRoute(options = {}) {
  return creationForm('_promptNewFlightPlan', [options], { open: true });
}

export function cancelNewRoute() {
  return creationForm('_cancelNewFlightPlan', [], { open: false });
}

export function confirmNewRoute() {
  return creationForm('_confirmNewFlightPlan', [], { open: false });
}

// --- Écoutes ------------------------------------------------------------------------------------

function rendererMap() {
  return state.vectorGlLayer?.getMaplibreMap?.() ?? state.map?.getMaplibreMap?.() ?? null;
}

// Branche touchée exactement au pixel du clic, ou null.
function tappedLeg(event) {
  const engine = rendererMap();
  if (!engine?.getLayer?.(ROUTE_HIT_LINE_LAYER)) return null;
  const point = event.containerPoint ?? (event.latlng ? state.map.latLngToContainerPoint(event.latlng) : null);
  if (!point) return null;
  let features;
  try {
    features = engine.queryRenderedFeatures([point.x, point.y], { layers: [ROUTE_HIT_LINE_LAYER] });
  } catch {
    return null;
  }
  return legIndexOf(features?.[0]?.properties?._seg, state.routePoints.length);
}

function onMapClick(event) {
  const original = event.originalEvent ?? {};
  // Le clic avec Ctrl revient à l'écoute du relâchement.
  if (original.ctrlKey || state.weather?.pointPickMode || !event.latlng) return;
  if (!routePointCreationEnabled()) return;
  if (isMobileLayout() && state.mobileFplEditMode && state.currentNavId !== null) {
    const leg = tappedLeg(event);
    if (leg !== null) {
      const index = insertPointAfter(leg, snappedRoutePoint(event.latlng));
      routeEdited();
      selectWaypoint(index);
      return;
    }
  }
  addRoutePoint(event.latlng);
}

function onMapRelease(event) {
  const original = event.originalEvent ?? {};
  if (!original.ctrlKey || (original.button !== undefined && original.button !== 0)) return;
  if (globalThis.window?._segmentInsert) {
    globalThis.window._segmentInsert = false;
    return;
  }
  if (state.weather?.pointPickMode || !event.latlng) return;
  addRoutePoint(event.latlng);
}

function onKeyDown(event) {
  if (event.key !== 'Control' || state.drawingMode) return;
  drawingByControl = true;
  state.drawingMode = true;
  showDrawingMode();
}

function leaveControlDrawing() {
  clearInsertCursor();
  if (!drawingByControl) return;
  drawingByControl = false;
  if (!drawingLocked) state.drawingMode = false;
  showDrawingMode();
}

// Effacement confirmé sur place : le bouton cède la place à la question et à ses deux boutons.
function bindClearConfirmation() {
  const button = element('clearRouteBtn');
  const question = element('clearRouteConfirm');
  if (!button || !question) return;
  const ask = (open) => {
    button.hidden = open;
    question.hidden = !open;
  };
  button.addEventListener('click', () => ask(true));
  element('clearRouteNo')?.addEventListener('click', () => ask(false));
  element('clearRouteYes')?.addEventListener('click', () => {
    ask(false);
    clearRoute();
  });
}

export function initRouteEvents() {
  if (eventsInstalled || !state.map) return;
  eventsInstalled = true;
  bindClearConfirmation();
  const document = globalThis.document;
  document.addEventListener('keydown', onKeyDown);
  document.addEventListener('keyup', (event) => {
    if (event.key === 'Control') leaveControlDrawing();
  });
  globalThis.window.addEventListener('blur', leaveControlDrawing);
  state.map.getContainer?.()?.addEventListener('contextmenu', (event) => {
    if (event.ctrlKey) event.preventDefault();
  });
  state.map.on('click', onMapClick);
  state.map.on('mouseup', onMapRelease);
  installRouteEditTargets();
}
