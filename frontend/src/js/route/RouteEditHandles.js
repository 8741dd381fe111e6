// Moitié « édition » du dessin de la route : cibles de détection, glisser des points et des caps,
// survol et touche de suppression, sélection et poubelle du mobile, curseur d'insertion.
// Le dessin (RouteRenderer) appelle `clearRouteEditDecorations` au début de chaque redessin et
// `installRouteEditHandles` à sa fin.

import { t } from '../i18n.js';
import { stopMapEvent } from '../map/MapEvents.js';
import { createMarker } from '../map/MapOverlays.js';
import { ROUTE_HIT_LINE_LAYER, ROUTE_HIT_WP_LAYER } from '../map/VectorGLLayerOrder.js';
import { snapRouteWaypointLatLng } from '../map/VectorOverlayManager.js';
import { state } from '../state.js';
import { isMobileLayout } from '../ui/Layout.js';
import { cancelFrame, requestFrame } from '../utils/frames.js';
import { isAirfieldRoutePoint } from './NewRouteAirfields.js';
import { FPL_EDIT_MODE_EVENT, mobileWaypointDragPoint, routeEditInteractionsEnabled } from './RouteEditMode.js';
import { insertPointAfter, legIndexOf, movePoint, removePoint, routePoint } from './RouteEdits.js';
import * as renderer from './RouteRenderer.js';

export { deleteHdgForWaypoint, insertHdgForSegment } from './RouteEdits.js';

export const EDIT_CYAN = '#22f4ff';
export const HOVER_RING_FILL_OPACITY = 0.24;
export const SELECTION_RING_FILL_OPACITY = 0.28;
export const TOUCH_HANDLE_PX = 44;
export const TRASH_BUTTON_PX = 44;
// Centre de la poubelle par rapport au point, en pixels (à droite, au-dessus).
export const TRASH_OFFSET_PX = Object.freeze({ x: 34, y: -46 });
// La copie d'un cap glissé reste au plus ce temps, le temps que la source des caps soit redessinée.
export const CAP_COPY_MAX_MS = 500;
// Au-delà de ce déplacement, un appui sur une poignée est un glisser, pas une touche.
const TAP_SLOP_PX = 4;
const HDG_SOURCE = 'route-hdg';

const INSERT_CURSOR = `url("data:image/svg+xml;utf8,${encodeURIComponent(
  "<svg xmlns='http://www.w3.org/2000/svg' width='24' height='24'>"
  + "<path d='M10 2v16M2 10h16' stroke='#000' stroke-width='4'/>"
  + `<path d='M10 2v16M2 10h16' stroke='${EDIT_CYAN}' stroke-width='2'/>`
  + `<path d='M19 15v8M15 19h8' stroke='${EDIT_CYAN}' stroke-width='2'/></svg>`,
)}") 10 10, crosshair`;

// Décorations du dernier redessin.
let hover = null; // { index, marker }
let armedDeleteIndex = null;
let selection = null; // { ring, trash }
// La sélection faite par un glisser reste sans poubelle aux redessins suivants.
let selectionWithTrash = true;
let pointHandles = [];
let capHandles = [];
let capCopy = null; // { marker, timer, stopWatching }
let pointDrag = null;
let frameRequest = null;
let targetsInstalled = false;

const map = () => state.map;
const rendererMap = () => state.vectorGlLayer?.getMaplibreMap?.() ?? state.map?.getMaplibreMap?.() ?? null;
const reportDirty = () => globalThis.window?._navDirty?.(true);

export function focusRingRadiusPx(zoom) {
  return Math.max(10, Math.round(14 * 1.26 ** (zoom - 11)));
}

// Fin d'édition : redessin complet, modification notée.
export function routeEdited({ notifyProfile = true } = {}) {
  renderer.redrawRoute({ notifyProfile });
  reportDirty();
}

export function snappedRoutePoint(position) {
  return routePoint(snapRouteWaypointLatLng(position) ?? position);
}

// Les lignes et cercles suivent le point une fois par image au plus.
function scheduleDragRefresh(index) {
  if (frameRequest !== null) return;
  frameRequest = requestFrame(() => {
    frameRequest = null;
    renderer.refreshRouteDragGeometry(index);
  });
}

function stopDragRefresh() {
  if (frameRequest !== null) cancelFrame(frameRequest);
  frameRequest = null;
}

function clientToContainerPoint(clientX, clientY) {
  const rect = map()?.getContainer?.()?.getBoundingClientRect?.() ?? { left: 0, top: 0 };
  return { x: clientX - rect.left, y: clientY - rect.top };
}

function clientToLatLng(event) {
  const point = clientToContainerPoint(event.clientX, event.clientY);
  return map().containerPointToLatLng([point.x, point.y]);
}

// --- Anneaux, sélection, poubelle ---------------------------------------------------------------

function ringMarker(position, fillOpacity) {
  const radius = focusRingRadiusPx(map()?.getZoom?.() ?? 11);
  const size = radius * 2;
  const marker = createMarker(position, {
    icon: { className: 'route-wp-focus-ring', iconSize: [size, size] }, interactive: false,
  }).addTo(map());
  const element = marker.getElement();
  if (element) {
    Object.assign(element.style, {
      boxSizing: 'border-box',
      borderRadius: '50%',
      border: `3px solid ${EDIT_CYAN}`,
      background: `rgba(34, 244, 255, ${fillOpacity})`,
      pointerEvents: 'none',
    });
  }
  return marker;
}

function hideHover() {
  hover?.marker.remove();
  hover = null;
  armedDeleteIndex = null;
}

function showHover(index) {
  if (hover?.index !== index) {
    hideHover();
    hover = { index, marker: ringMarker(state.routePoints[index], HOVER_RING_FILL_OPACITY) };
  }
  armedDeleteIndex = isAirfieldRoutePoint(index) ? null : index;
}

function removeSelectionMarkers() {
  selection?.ring.remove();
  selection?.trash?.remove();
  selection = null;
}

export function clearWaypointSelection() {
  state.selectedRoutePointIndex = null;
  selectionWithTrash = true;
  removeSelectionMarkers();
}

function trashMarker(index) {
  const size = TRASH_BUTTON_PX;
  const marker = createMarker(state.routePoints[index], {
    icon: {
      className: 'route-wp-trash',
      iconSize: [size, size],
      iconAnchor: [size / 2 - TRASH_OFFSET_PX.x, size / 2 - TRASH_OFFSET_PX.y],
    },
  }).addTo(map());
  const element = marker.getElement();
  if (!element) return marker;
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'route-wp-trash-btn';
  button.textContent = '🗑';
  button.title = t('route.waypoint.delete');
  button.setAttribute('aria-label', t('route.waypoint.delete'));
  // La carte ne voit pas l'appui : pas de point ajouté ni de carte déplacée.
  for (const type of ['pointerdown', 'mousedown', 'touchstart', 'dblclick']) {
    button.addEventListener(type, (event) => event.stopPropagation());
  }
  button.addEventListener('click', (event) => {
    event.stopPropagation();
    event.preventDefault();
    deleteRoutePointAt(index);
  });
  element.append(button);
  return marker;
}

// Sélection du mode d'édition mobile ; la poubelle seulement pour un point non protégé.
export function selectWaypoint(index, { trash = true } = {}) {
  if (!Number.isInteger(index) || index < 0 || index >= state.routePoints.length || !map()) {
    clearWaypointSelection();
    return;
  }
  removeSelectionMarkers();
  state.selectedRoutePointIndex = index;
  selectionWithTrash = trash;
  selection = {
    ring: ringMarker(state.routePoints[index], SELECTION_RING_FILL_OPACITY),
    trash: trash && !isAirfieldRoutePoint(index) ? trashMarker(index) : null,
  };
}

// Suppression par la touche ou la poubelle ; rend vrai quand le point est parti.
export function deleteRoutePointAt(index) {
  if (!removePoint(index)) return false;
  hideHover();
  clearWaypointSelection();
  routeEdited();
  return true;
}

// --- Début et fin de redessin -------------------------------------------------------------------

export function clearRouteEditDecorations() {
  hideHover();
  removeSelectionMarkers();
  for (const handle of [...pointHandles, ...capHandles]) handle.remove();
  pointHandles = [];
  capHandles = [];
}

export function installRouteEditHandles({ caps = [] } = {}) {
  if (!map()) return;
  if (routeEditInteractionsEnabled()) {
    if (isMobileLayout()) state.routePoints.forEach((_point, index) => pointHandles.push(pointHandle(index)));
    for (const cap of Array.isArray(caps) ? caps : []) {
      if (cap?.lngLat) capHandles.push(capHandle(cap));
    }
  }
  const selected = state.selectedRoutePointIndex;
  if (Number.isInteger(selected) && selected >= 0 && selected < state.routePoints.length) {
    selectWaypoint(selected, { trash: selectionWithTrash });
  } else {
    clearWaypointSelection();
  }
}

// --- Glisser d'un point à la souris -------------------------------------------------------------

function beginPointDrag(index) {
  pointDrag = { index, moved: false, cleanup: null };
  map().dragging?.disable?.();
  renderer.setRouteDecorationsHidden(true);
  hideHover();
}

function dragPointTo(position) {
  if (!pointDrag) return;
  movePoint(pointDrag.index, snappedRoutePoint(position));
  pointDrag.moved = true;
  scheduleDragRefresh(pointDrag.index);
}

// Fin du glisser, quelle que soit la façon : panoramique rendu, redessin complet.
export function endPointDrag() {
  if (!pointDrag) return;
  const { moved, cleanup } = pointDrag;
  pointDrag = null;
  cleanup?.();
  stopDragRefresh();
  map()?.dragging?.enable?.();
  renderer.setRouteDecorationsHidden(false);
  renderer.redrawRoute();
  if (moved) reportDirty();
}

export function routePointDragActive() {
  return pointDrag !== null;
}

function startDesktopDrag(event) {
  const original = event.originalEvent ?? {};
  if (original.button !== undefined && original.button !== 0) return;
  if (pointDrag || state.drawingMode || !routeEditInteractionsEnabled()) return;
  const index = hitPointIndex(event);
  // Un terrain protégé laisse l'appui déplacer la carte.
  if (index === null || isAirfieldRoutePoint(index)) return;
  beginPointDrag(index);
  const stopFollowing = followPointer((moveEvent) => dragPointTo(clientToLatLng(moveEvent)), endPointDrag, {
    move: 'mousemove', ends: ['mouseup'],
  });
  map().on?.('mouseup', endPointDrag);
  pointDrag.cleanup = () => {
    stopFollowing();
    map()?.off?.('mouseup', endPointDrag);
  };
  stopMapEvent(event);
}

function hitPointIndex(event) {
  const index = event?.features?.[0]?.properties?._i;
  return Number.isInteger(index) && index >= 0 && index < state.routePoints.length ? index : null;
}

// Suit le pointeur dans toute la fenêtre (écoutes capturantes) jusqu'au relâchement, à
// l'annulation ou à la perte du focus, puis appelle `onEnd` ; rend l'arrêt sans `onEnd`.
function followPointer(onMove, onEnd, { move = 'pointermove', ends = ['pointerup', 'pointercancel'] } = {}) {
  const view = globalThis.window;
  const stop = () => {
    view.removeEventListener(move, onMove, true);
    for (const type of ends) view.removeEventListener(type, finish, true);
    view.removeEventListener('blur', finish);
  };
  function finish() {
    stop();
    onEnd();
  }
  view.addEventListener(move, onMove, true);
  for (const type of ends) view.addEventListener(type, finish, true);
  view.addEventListener('blur', finish);
  return stop;
}

// --- Poignées du mobile ---------------------------------------------------------------------------

function pointHandle(index) {
  const protectedPoint = isAirfieldRoutePoint(index);
  const marker = createMarker(state.routePoints[index], {
    icon: { className: 'route-waypoint-touch-handle', iconSize: [TOUCH_HANDLE_PX, TOUCH_HANDLE_PX] },
  }).addTo(map());
  const element = marker.getElement();
  if (!element) return marker;
  element.dataset.routeIndex = String(index);
  element.dataset.draggable = String(!protectedPoint);
  element.addEventListener('pointerdown', (event) => {
    event.stopPropagation();
    event.preventDefault?.();
    pressPointHandle(index, marker, event, protectedPoint);
  });
  for (const type of ['mousedown', 'touchstart', 'click', 'dblclick']) {
    element.addEventListener(type, (event) => event.stopPropagation());
  }
  return marker;
}

function pressPointHandle(index, marker, downEvent, protectedPoint) {
  const start = { x: downEvent.clientX, y: downEvent.clientY };
  const startedAt = Date.now();
  const origin = map().latLngToContainerPoint(state.routePoints[index]);
  let dragging = false;
  const onMove = (event) => {
    const current = { x: event.clientX, y: event.clientY };
    if (!dragging) {
      if (protectedPoint || Math.hypot(current.x - start.x, current.y - start.y) <= TAP_SLOP_PX) return;
      dragging = true;
      beginPointDrag(index);
      selectWaypoint(index, { trash: false });
    }
    const lifted = mobileWaypointDragPoint({
      origin, pointerStart: start, pointerCurrent: current, elapsedMs: Date.now() - startedAt,
    });
    const position = map().containerPointToLatLng([lifted.x, lifted.y]);
    dragPointTo(position);
    marker.setLatLng(position);
    selection?.ring.setLatLng(position);
  };
  followPointer(onMove, () => {
    if (dragging) endPointDrag();
    else selectWaypoint(index, { trash: true });
  });
}

// --- Caps ------------------------------------------------------------------------------------------

function storeCapPosition(cap, position) {
  const point = { lat: position.lat, lng: position.lng };
  if (cap.kind === 'alternate') state.alternateHdgPosition = point;
  else state.hdgPositions[cap.index] = point;
}

function resetCapPosition(cap) {
  if (cap.kind === 'alternate') state.alternateHdgPosition = null;
  else delete state.hdgPositions[cap.index];
}

function removeCapCopy() {
  if (!capCopy) return;
  clearTimeout(capCopy.timer);
  capCopy.stopWatching?.();
  capCopy.marker.remove();
  capCopy = null;
}

function showCapCopy(cap, size) {
  removeCapCopy();
  const marker = createMarker(cap.lngLat, {
    icon: { className: 'route-cap-drag-copy', iconSize: size }, interactive: false,
  }).addTo(map());
  const style = renderer.computeRouteStyle?.(map().getZoom(), cap.lngLat.lat, renderer.getRStyle?.());
  const canvas = renderer.buildCapCanvas(cap.text, style, { frameColor: EDIT_CYAN });
  const element = marker.getElement();
  if (element && canvas && typeof canvas === 'object' && 'style' in canvas) {
    canvas.style.width = '100%';
    canvas.style.height = '100%';
    element.append(canvas);
  }
  capCopy = { marker, timer: null, stopWatching: null };
}

// La copie reste jusqu'au nouveau rendu de la source des caps, au plus CAP_COPY_MAX_MS.
function dropCapCopyAfterRender() {
  if (!capCopy) return;
  const copy = capCopy;
  const engine = rendererMap();
  const onData = (event) => {
    if (event?.sourceId === HDG_SOURCE) removeCapCopy();
  };
  engine?.on?.('sourcedata', onData);
  copy.stopWatching = () => engine?.off?.('sourcedata', onData);
  copy.timer = setTimeout(removeCapCopy, CAP_COPY_MAX_MS);
}

function capHandle(cap) {
  const mobile = isMobileLayout();
  const width = Math.max(mobile ? TOUCH_HANDLE_PX : 1, Math.round(cap.widthPx) || 0);
  const height = Math.max(mobile ? TOUCH_HANDLE_PX : 1, Math.round(cap.heightPx) || 0);
  const marker = createMarker(cap.lngLat, {
    icon: { className: 'route-cap-handle', iconSize: [width, height] },
  }).addTo(map());
  const element = marker.getElement();
  if (!element) return marker;
  element.dataset.capKind = cap.kind;
  element.dataset.capIndex = String(cap.index);
  element.addEventListener('pointerdown', (event) => {
    if (event.button !== undefined && event.button !== 0) return;
    event.stopPropagation();
    event.preventDefault?.();
    dragCap(cap, marker, [width, height]);
  });
  for (const type of ['mousedown', 'touchstart', 'click']) {
    element.addEventListener(type, (event) => event.stopPropagation());
  }
  element.addEventListener('dblclick', (event) => {
    event.stopPropagation();
    event.preventDefault?.();
    resetCapPosition(cap);
    routeEdited({ notifyProfile: false });
  });
  return marker;
}

function dragCap(cap, marker, size) {
  let moved = false;
  const onMove = (event) => {
    if (!moved) {
      moved = true;
      renderer.removeRouteCapFromSource({ kind: cap.kind, index: cap.index });
      showCapCopy(cap, size);
    }
    const position = clientToLatLng(event);
    storeCapPosition(cap, position);
    marker.setLatLng(position);
    capCopy?.marker.setLatLng(position);
  };
  followPointer(onMove, () => {
    if (!moved) return;
    // Un cap ne change ni la route ni son profil.
    routeEdited({ notifyProfile: false });
    dropCapCopyAfterRender();
  });
}

// --- Cibles de détection, survol, touche de suppression, insertion sur une branche ---------------

function editableTarget(target) {
  return Boolean(target?.closest?.('input, textarea, select, [contenteditable="true"]'));
}

function canvasElement() {
  return rendererMap()?.getCanvas?.() ?? null;
}

export function clearInsertCursor() {
  const canvas = canvasElement();
  if (canvas?.style.cursor === INSERT_CURSOR) canvas.style.cursor = '';
}

function showInsertCursor() {
  const canvas = canvasElement();
  if (canvas) canvas.style.cursor = INSERT_CURSOR;
}

export function insertCursorShown() {
  return canvasElement()?.style.cursor === INSERT_CURSOR;
}

// Ctrl + appui sur une branche : le point s'insère dans la branche, sans ajout au relâchement.
function insertOnLeg(event) {
  const original = event.originalEvent ?? {};
  if (!original.ctrlKey || (original.button !== undefined && original.button !== 0)) return;
  if (state.weather?.pointPickMode || !routeEditInteractionsEnabled()) return;
  const leg = legIndexOf(event.features?.[0]?.properties?._seg, state.routePoints.length);
  if (leg === null || !event.latlng) return;
  clearWaypointSelection();
  insertPointAfter(leg, snappedRoutePoint(event.latlng));
  globalThis.window._segmentInsert = true;
  stopMapEvent(event);
  routeEdited();
}

function onDeleteKey(event) {
  if (event.key !== 'Delete' && event.key !== 'Backspace') return;
  if (armedDeleteIndex === null || pointDrag || editableTarget(event.target)) return;
  event.preventDefault();
  deleteRoutePointAt(armedDeleteIndex);
}

// Posé une fois, avec les écoutes de la carte (RouteManager.initRouteEvents).
export function installRouteEditTargets() {
  const view = map();
  if (targetsInstalled || !view?.createHitTarget) return;
  targetsInstalled = true;
  const points = view.createHitTarget(ROUTE_HIT_WP_LAYER);
  points.on('mousedown', startDesktopDrag);
  const onHover = (event) => {
    if (pointDrag || state.drawingMode || isMobileLayout()) return hideHover();
    const index = hitPointIndex(event);
    if (index === null) hideHover();
    else showHover(index);
  };
  points.on('mouseover', onHover);
  points.on('mousemove', onHover);
  points.on('mouseout', hideHover);
  const legs = view.createHitTarget(ROUTE_HIT_LINE_LAYER);
  legs.on('mousedown', insertOnLeg);
  legs.on('mousemove', (event) => {
    if (event.originalEvent?.ctrlKey && routeEditInteractionsEnabled()) showInsertCursor();
    else clearInsertCursor();
  });
  legs.on('mouseout', clearInsertCursor);
  globalThis.document?.addEventListener('keydown', onDeleteKey);
  globalThis.document?.addEventListener(FPL_EDIT_MODE_EVENT, onFplEditMode);
}

function onFplEditMode(event) {
  if (event.detail?.enabled !== true) clearWaypointSelection();
}

// Pour les essais : état des décorations du dernier redessin.
export function _routeEditDecorations() {
  return {
    hoverIndex: hover?.index ?? null,
    armedDeleteIndex,
    selectionShown: selection !== null,
    trashShown: Boolean(selection?.trash),
    pointHandles: pointHandles.length,
    capHandles: capHandles.length,
    capCopyShown: capCopy !== null,
  };
}

export function _resetRouteEditTargets() {
  endPointDrag();
  clearRouteEditDecorations();
  removeCapCopy();
  targetsInstalled = false;
  globalThis.document?.removeEventListener('keydown', onDeleteKey);
  globalThis.document?.removeEventListener(FPL_EDIT_MODE_EVENT, onFplEditMode);
}

// Le rendu pose et retire les poignées à chaque redessin ; elles s'y inscrivent, car elles
// dessinent par lui et il ne les importe pas.
renderer.setRouteEditDecorations({ clear: clearRouteEditDecorations, install: installRouteEditHandles });
