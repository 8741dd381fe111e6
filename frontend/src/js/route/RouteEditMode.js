// Gestes d'édition permis sur ordinateur et sur mobile, et le mode « Édition FPL » du mobile.

import { state } from '../state.js';
import { isMobileLayout } from '../ui/Layout.js';

export const MOBILE_WAYPOINT_LIFT_PX = 72;
export const MOBILE_WAYPOINT_LIFT_DURATION_MS = 220;
export const FPL_EDIT_MODE_EVENT = 'ventrel:fpl-edit-mode';

export function routeEditInteractionsEnabled(isMobile = isMobileLayout(), editMode = state.mobileFplEditMode) {
  return !isMobile || editMode === true;
}

export function routePointCreationEnabled({
  isMobile = isMobileLayout(), drawingMode = state.drawingMode, editMode = state.mobileFplEditMode,
} = {}) {
  return drawingMode === true || (isMobile && editMode === true);
}

export function routeBranchPointCreationEnabled({ isMobile = isMobileLayout(), editMode = state.mobileFplEditMode } = {}) {
  return isMobile && editMode === true;
}

// Le point suit le doigt et monte au-dessus de lui, en douceur, pour rester visible.
export function mobileWaypointDragPoint({
  origin, pointerStart, pointerCurrent, elapsedMs,
  liftPx = MOBILE_WAYPOINT_LIFT_PX, liftDurationMs = MOBILE_WAYPOINT_LIFT_DURATION_MS,
}) {
  const progress = Math.min(1, Math.max(0, elapsedMs / Math.max(1, liftDurationMs)));
  const eased = progress * progress * (3 - 2 * progress);
  const lift = Math.max(0, liftPx) * eased;
  return {
    x: origin.x + (pointerCurrent.x - pointerStart.x),
    y: origin.y + (pointerCurrent.y - pointerStart.y) - lift,
    lift,
  };
}

export function setMobileFplEditMode(enabled, {
  root = globalThis.document?.documentElement,
  button = globalThis.document?.getElementById('drawBtn'),
} = {}) {
  const active = enabled === true;
  state.mobileFplEditMode = active;
  // La sélection part avec le mode ; les poignées, qui écoutent l'événement, retirent ses marques.
  if (!active) state.selectedRoutePointIndex = null;
  root?.classList.toggle('mobile-fpl-editing', active);
  if (button) {
    button.classList.toggle('active', active);
    button.setAttribute('aria-pressed', String(active));
  }
  globalThis.document?.dispatchEvent(new CustomEvent(FPL_EDIT_MODE_EVENT, { detail: { enabled: active } }));
  return active;
}
