// Interaction du graphique du profil vertical : zoom et défilement (molette, pavé tactile, doigts),
// curseur et point correspondant sur la carte, consignes d'altitude posées, choisies, glissées,
// saisies et supprimées sur le graphique.
//
// Point d'entrée du panneau :
//   const interaction = installProfileChartInteraction(svg, {
//     panel,           // élément qui reçoit la molette (le panneau entier ; le SVG par défaut)
//     redraw(options), // dessin demandé { viewOnly, deferWeatherRaster, resetView, selectedConstraintId,
//                      // showDeleteButton, editingConstraintId } ; renderProfile par défaut
//     onPlanChanged(), // après chaque consigne rangée ou supprimée
//     getMap(),        // la carte (state.map par défaut) ; getPlan() (state.verticalPlan)
//     getProfile(), getView(), setView(view), // état du dessin par défaut
//     isFlightMode(), isReplay(), prompt,     // modes du panneau ; boîte de saisie (appPrompt)
//   });
//   interaction.selectedConstraintId(), .drawOptions(), .deselect(), .promptConstraint(...), .uninstall()

import { t } from '../i18n.js';
import { createCircleMarker } from '../map/MapOverlays.js';
import { FPL_EDIT_MODE_EVENT, routeEditInteractionsEnabled } from '../route/RouteEditMode.js';
import { state } from '../state.js';
import { isMobileLayout } from '../ui/Layout.js';
import { appPrompt } from '../ui/AppPrompt.js';
import { parseNumericInput } from '../utils/numericInput.js';
import { isTextEntry } from '../utils/textEntry.js';
import {
  altitudeFromY,
  altitudeTickStepFt,
  chartMetrics,
  chartPointFromEvent,
  clampProfileView,
  constraintHandleGeometry,
  distanceFromX,
  isInsidePlotBox,
  profileChartState,
  profileTotalNm,
  renderProfile,
  setProfileView,
  xFromDistance,
  yFromAltitude,
} from './ProfileChart.js';
import {
  ALTERNATE_CONSTRAINT_ID,
  altitudeAtDistance,
  ensureVerticalPlan,
  isEndpointConstraint,
  removeVerticalPlanConstraint,
  roundConstraintAltitudeFt,
  upsertConstraint,
} from './VerticalPlan.js';

export const WHEEL_PIXELS_PER_DOUBLING = 260;
export const WHEEL_MAX_AMPLITUDE_PX = 100;
export const WHEEL_LINE_PX = 16;
export const ALTITUDE_AXIS_ZONE_EXTRA = 24;
export const WHEEL_GUARD_AFTER_GESTURE_MS = 250;
export const TOUCH_AXIS_THRESHOLD_PX = 4;
export const TOUCH_VERTICAL_ZOOM_GAIN = 1.4;
export const TOUCH_CONSTRAINT_DRAG_THRESHOLD_PX = 8;
const PATH_TAP_TOLERANCE = 12;
const CONSTRAINT_HIT_RADIUS = 18;
const MARKER_HIT_RADIUS = 16;
const LEVEL_SNAP_DISTANCE = 18;
const MARKER_CONSTRAINT_MATCH_NM = 0.05;
const CURSOR_MARKER_STYLE = { radius: 7, color: '#ffffff', weight: 2, fillColor: '#ff00ff', fillOpacity: 0.95, interactive: false };

const finite = (value) => typeof value === 'number' && Number.isFinite(value);
const clamp = (value, low, high) => Math.min(high, Math.max(low, value));
const now = () => (globalThis.performance?.now?.() ?? Date.now());

// --- Arithmétique du zoom ----------------------------------------------------------------------------

export function zoomRangeAt(min, max, anchor, factor) {
  const range = Math.max(1e-6, max - min);
  const a = clamp((anchor - min) / range, 0, 1);
  return { min: anchor - a * range * factor, max: anchor + (1 - a) * range * factor };
}

export function touchPinchZoomFactor(startPx, currentPx) {
  return startPx > 0 && currentPx > 0 ? startPx / currentPx : 1;
}

export function touchVerticalZoomFactor(deltaY, chartHeightPx) {
  return Math.exp((deltaY * TOUCH_VERTICAL_ZOOM_GAIN) / Math.max(1, chartHeightPx));
}

export function touchSingleGestureAxis(dx, dy, threshold = TOUCH_AXIS_THRESHOLD_PX) {
  if (Math.hypot(dx, dy) < threshold) return null;
  return Math.abs(dy) >= Math.abs(dx) ? 'vertical' : 'horizontal';
}

// Pincement du pavé tactile : WebKit sous Linux le livre en molette avec Ctrl.
export function isPinchZoomWheel(event) {
  return event?.ctrlKey === true;
}

export function isVerticalAxisZoomZone(chartX) {
  return finite(chartX) && chartX >= 0 && chartX <= chartMetrics().left + ALTITUDE_AXIS_ZONE_EXTRA;
}

export function shouldHandleProfileWheelZoom(event, chartX) {
  return isVerticalAxisZoomZone(chartX) || isPinchZoomWheel(event);
}

export function shouldHandleChartGestureZoom(chartX) {
  return !isVerticalAxisZoomZone(chartX);
}

// L'axe des altitudes zoome dans l'autre sens que le graphique.
export function wheelZoomFactor(deltaY, chartX) {
  const step = Math.exp((Math.min(Math.abs(deltaY), WHEEL_MAX_AMPLITUDE_PX) * Math.LN2) / WHEEL_PIXELS_PER_DOUBLING);
  const axis = isVerticalAxisZoomZone(chartX);
  if (deltaY < 0) return axis ? step : 1 / step;
  return axis ? 1 / step : step;
}

export function wheelDeltaPixels(event, pagePx = 0) {
  const scale = event?.deltaMode === 1 ? WHEEL_LINE_PX : event?.deltaMode === 2 ? pagePx : 1;
  const x = finite(event?.deltaX) ? event.deltaX * scale : 0;
  const y = finite(event?.deltaY) ? event.deltaY * scale : 0;
  return { x, y };
}

export function panProfileViewByDeltaX(view, totalNm, chartWidthPx, deltaX) {
  const shift = deltaX * ((view.xMaxNm - view.xMinNm) / Math.max(1, chartWidthPx));
  return clampProfileView({ ...view, xMinNm: view.xMinNm + shift, xMaxNm: view.xMaxNm + shift }, totalNm);
}

export function zoomViewHorizontally(view, totalNm, chartX, factor) {
  const anchor = distanceFromX(chartX, view);
  const { min, max } = zoomRangeAt(view.xMinNm, view.xMaxNm, anchor, factor);
  return clampProfileView({ ...view, xMinNm: min, xMaxNm: max }, totalNm);
}

// Zoom de l'axe des altitudes ancré à 0 ft ; le pas des graduations suit la nouvelle étendue.
export function zoomViewVertically(view, totalNm, factor, anchorFt = 0) {
  const { min, max } = zoomRangeAt(view.yMinFt, view.yMaxFt, anchorFt, factor);
  return clampProfileView({ ...view, yMinFt: min, yMaxFt: max, yTickFt: altitudeTickStepFt(max - min) }, totalNm);
}

// --- Recherche sous le pointeur ------------------------------------------------------------------------

function editableConstraints(chart) {
  const list = [...(chart.planProfile?.segmentConstraints ?? [])];
  const alternate = chart.alternatePlanProfile?.editableConstraint;
  if (alternate && finite(alternate.distanceNm)) list.push(alternate);
  return list;
}

export function constraintAtPoint(chart, point) {
  const { view } = chart;
  if (!view) return null;
  let best = null;
  for (const constraint of editableConstraints(chart)) {
    if (constraint.distanceNm < view.xMinNm || constraint.distanceNm > view.xMaxNm) continue;
    const handle = constraintHandleGeometry(xFromDistance(constraint.distanceNm, view), yFromAltitude(constraint.altitudeFt, view));
    const [upper, lower] = handle.bars.map((bar) => bar.hit);
    // La bande entre les deux barres est le point de la consigne, là où passe le chemin : un
    // double clic posé dessus édite la consigne au lieu d'en créer une seconde.
    const between = { x: upper.x, y: upper.y + upper.height, width: upper.width, height: Math.max(0, lower.y - upper.y - upper.height), centre: { x: handle.x, y: handle.y } };
    for (const hit of [upper, lower, between]) {
      if (point.x < hit.x || point.x > hit.x + hit.width || point.y < hit.y || point.y > hit.y + hit.height) continue;
      const centre = hit.centre ?? { x: hit.x + hit.width / 2, y: hit.y + hit.height / 2 };
      const distance = Math.hypot(point.x - centre.x, point.y - centre.y);
      if (distance <= CONSTRAINT_HIT_RADIUS && (!best || distance < best.distance)) best = { constraint, distance };
    }
  }
  return best?.constraint ?? null;
}

function markerAtPoint(chart, point) {
  const { view } = chart;
  let best = null;
  for (const marker of [...(chart.planProfile?.markers ?? []), ...(chart.alternatePlanProfile?.markers ?? [])]) {
    const distance = Math.hypot(point.x - xFromDistance(marker.distanceNm, view), point.y - yFromAltitude(marker.altitudeFt, view));
    if (distance <= MARKER_HIT_RADIUS && (!best || distance < best.distance)) best = { marker, distance };
  }
  return best?.marker ?? null;
}

// Le chemin prévu (principal ou dégagement) à moins de 12 × k unités du point.
function pathAtPoint(chart, point) {
  const { view } = chart;
  const distanceNm = distanceFromX(point.x, view);
  const tolerance = PATH_TAP_TOLERANCE * chartMetrics().k;
  let best = null;
  for (const [kind, plan] of [['main', chart.planProfile], ['alternate', chart.alternatePlanProfile]]) {
    const points = plan?.points;
    if (!Array.isArray(points) || points.length < 2) continue;
    if (distanceNm < points[0].distanceNm - 1e-6 || distanceNm > points[points.length - 1].distanceNm + 1e-6) continue;
    const altitudeFt = altitudeAtDistance(points, distanceNm);
    const gap = Math.abs(point.y - yFromAltitude(altitudeFt, view));
    if (gap <= tolerance && (!best || gap < best.gap)) best = { kind, distanceNm, altitudeFt, gap };
  }
  return best;
}

function levelSegmentNear(chart, point) {
  const { view } = chart;
  const distanceNm = distanceFromX(point.x, view);
  let best = null;
  for (const segment of chart.planProfile?.segments ?? []) {
    if (segment.type !== 'level' || distanceNm < segment.fromNm || distanceNm > segment.toNm) continue;
    const gap = Math.abs(point.y - yFromAltitude(segment.fromAltitudeFt, view));
    if (gap <= LEVEL_SNAP_DISTANCE && (!best || gap < best.gap)) best = { distanceNm, altitudeFt: segment.fromAltitudeFt, gap };
  }
  return best;
}

function nearestSample(profile, distanceNm) {
  let best = null;
  for (const sample of Array.isArray(profile) ? profile : []) {
    if (!finite(sample?.distanceNm) || !finite(sample?.lat) || !finite(sample?.lng)) continue;
    if (!best || Math.abs(sample.distanceNm - distanceNm) < Math.abs(best.distanceNm - distanceNm)) best = sample;
  }
  return best;
}

// --- Installation ---------------------------------------------------------------------------------------

export function installProfileChartInteraction(svg, options = {}) {
  const chart = profileChartState();
  const panel = options.panel ?? svg;
  const getProfile = options.getProfile ?? (() => chart.profile);
  const getView = options.getView ?? (() => chart.view);
  const setView = options.setView ?? ((view) => setProfileView(view));
  const getPlan = options.getPlan ?? (() => ensureVerticalPlan());
  const getMap = options.getMap ?? (() => state.map);
  const isFlightMode = options.isFlightMode ?? (() => false);
  const isReplay = options.isReplay ?? (() => false);
  const prompt = options.prompt ?? appPrompt;
  const onPlanChanged = options.onPlanChanged ?? (() => {});
  const doc = svg.ownerDocument;

  const s = {
    pan: null, drag: null, selectedId: null, touch: null, gesture: null, lastGestureMs: -Infinity, cursorMarker: null,
  };

  const editingEnabled = () => !isReplay() && routeEditInteractionsEnabled();
  const drawOptions = () => ({
    selectedConstraintId: s.selectedId,
    editingConstraintId: s.drag?.id ?? null,
    showDeleteButton: isMobileLayout() && editingEnabled() && !s.drag?.moved,
  });
  chart.drawOptions = drawOptions;
  const redraw = (extra = {}) => {
    const request = { ...extra, ...drawOptions() };
    if (options.redraw) options.redraw(request);
    else renderProfile(getProfile(), request.resetView === true, request);
  };
  const totalNm = () => profileTotalNm(getProfile());
  const routeTotalNm = () => (finite(chart.routeTotalNm) && chart.routeTotalNm > 0 ? chart.routeTotalNm : totalNm());
  const branch = () => {
    const alternate = chart.alternatePlanProfile;
    return finite(alternate?.branchStartNm) ? { startNm: alternate.branchStartNm, endNm: alternate.branchEndNm } : null;
  };
  const store = (id, distanceNm, altitudeFt) => upsertConstraint(id, distanceNm, altitudeFt, {
    plan: getPlan(), totalNm: routeTotalNm(), branch: branch(),
  });
  const planChanged = () => {
    redraw({ deferWeatherRaster: true });
    onPlanChanged();
  };
  const applyView = (view) => {
    setView(view);
    redraw({ viewOnly: true, deferWeatherRaster: true });
  };
  const plotWidthPx = (point) => ((chartMetrics().right - chartMetrics().left) / 1000) * point.widthPx;

  // --- Curseur -------------------------------------------------------------------------------------
  const cursorLine = () => svg.querySelector('#profileCursorLine');
  function removeCursor() {
    cursorLine()?.setAttribute('visibility', 'hidden');
    s.cursorMarker?.remove?.();
    s.cursorMarker = null;
  }
  function showCursorAt(distanceNm) {
    const view = getView();
    const map = getMap();
    if (!view) return null;
    const { left, right } = chartMetrics();
    const x = clamp(xFromDistance(distanceNm, view), left, right);
    const line = cursorLine();
    line?.setAttribute('x1', x.toFixed(2));
    line?.setAttribute('x2', x.toFixed(2));
    line?.setAttribute('visibility', 'visible');
    const sample = nearestSample(getProfile(), distanceNm);
    if (!sample || !map) return sample;
    if (s.cursorMarker) s.cursorMarker.setLatLng([sample.lat, sample.lng]);
    else s.cursorMarker = createCircleMarker([sample.lat, sample.lng], CURSOR_MARKER_STYLE).addTo(map);
    return sample;
  }
  function updateCursor(point) {
    const view = getView();
    if (!getProfile() || !view) return;
    showCursorAt(distanceFromX(point.x, view));
    const editable = editingEnabled() && (constraintAtPoint(chart, point) || markerAtPoint(chart, point));
    svg.style.cursor = editable ? 'move' : '';
  }

  // --- Consignes -----------------------------------------------------------------------------------
  function startConstraintDrag(constraint, event, point) {
    s.selectedId = constraint.id;
    s.drag = {
      id: constraint.id,
      startNm: constraint.distanceNm,
      fixed: isEndpointConstraint(constraint),
      touch: event.pointerType === 'touch',
      startClient: { x: event.clientX, y: event.clientY },
      moved: event.pointerType !== 'touch',
      dragged: false,
      pointerId: event.pointerId,
    };
    svg.setPointerCapture?.(event.pointerId);
    redraw({ deferWeatherRaster: true });
    updateCursor(point);
  }

  function markerConstraint(marker) {
    const plan = getPlan();
    if (marker.constraintId === ALTERNATE_CONSTRAINT_ID) return chart.alternatePlanProfile?.editableConstraint ?? null;
    const list = Array.isArray(plan.constraints) ? plan.constraints : [];
    return list.find((constraint) => constraint.id === marker.constraintId)
      ?? list.find((constraint) => Math.abs(constraint.distanceNm - marker.distanceNm) <= MARKER_CONSTRAINT_MATCH_NM)
      ?? null;
  }

  // Glisser un repère : sa consigne est d'abord posée à la place du repère.
  function startMarkerDrag(marker, event, point) {
    const constraint = markerConstraint(marker);
    if (!constraint || isEndpointConstraint(constraint)) return false;
    const stored = store(constraint.id, marker.distanceNm, marker.altitudeFt);
    if (!stored) return false;
    startConstraintDrag(stored, event, point);
    return true;
  }

  function constraintFromElement(target) {
    const element = target?.closest?.('.vp-constraint, .vp-marker');
    if (!element || !svg.contains(element)) return null;
    const id = element.getAttribute('data-constraint-id');
    if (element.classList.contains('vp-marker')) {
      return { marker: (chart.planProfile?.markers ?? []).concat(chart.alternatePlanProfile?.markers ?? [])
        .find((marker) => marker.constraintId === id && String(marker.distanceNm) === element.getAttribute('data-distance-nm')) ?? null };
    }
    return { constraint: editableConstraints(chart).find((constraint) => constraint.id === id) ?? null };
  }

  function currentAltitudeOf(id) {
    const plan = getPlan();
    if (id === ALTERNATE_CONSTRAINT_ID) return plan.alternateConstraint?.altitudeFt ?? null;
    return (plan.constraints ?? []).find((constraint) => constraint.id === id)?.altitudeFt ?? null;
  }

  function moveConstraint(point) {
    const view = getView();
    const { drag } = s;
    let distanceNm;
    if (drag.id === ALTERNATE_CONSTRAINT_ID) distanceNm = distanceFromX(point.x, view);
    else if (drag.fixed) distanceNm = drag.startNm;
    else distanceNm = clamp(distanceFromX(point.x, view), 0, routeTotalNm());
    const stored = store(drag.id, distanceNm, altitudeFromY(point.y, view));
    if (!stored) return;
    drag.dragged = true;
    redraw({ deferWeatherRaster: true });
  }

  function endConstraintDrag() {
    const { drag } = s;
    s.drag = null;
    if (!drag) return;
    svg.releasePointerCapture?.(drag.pointerId);
    if (drag.dragged && !drag.fixed) {
      const altitudeFt = currentAltitudeOf(drag.id);
      const rounded = roundConstraintAltitudeFt(altitudeFt);
      const plan = getPlan();
      const distanceNm = drag.id === ALTERNATE_CONSTRAINT_ID
        ? chart.alternatePlanProfile?.editableConstraint?.distanceNm
        : (plan.constraints ?? []).find((constraint) => constraint.id === drag.id)?.distanceNm;
      if (rounded !== null && rounded !== altitudeFt && finite(distanceNm)) store(drag.id, distanceNm, rounded);
    }
    if (drag.dragged) planChanged();
    else redraw({ deferWeatherRaster: true });
  }

  function createConstraintAt(distanceNm, altitudeFt) {
    if (distanceNm > routeTotalNm() + 1e-9) return null;
    return store(null, distanceNm, altitudeFt);
  }

  function deleteSelected() {
    const id = s.selectedId;
    if (!id) return false;
    const plan = getPlan();
    let removed = false;
    if (id === ALTERNATE_CONSTRAINT_ID) {
      removed = plan.alternateConstraint !== null && plan.alternateConstraint !== undefined;
      plan.alternateConstraint = null;
    } else {
      removed = removeVerticalPlanConstraint(plan, id, routeTotalNm());
    }
    s.selectedId = null;
    if (removed) globalThis.window?._navDirty?.(true);
    planChanged();
    return removed;
  }

  function deselect() {
    if (!s.selectedId) return;
    s.selectedId = null;
    redraw({ viewOnly: true });
    options.onSelectionChanged?.(null);
  }

  // Saisie de l'altitude d'une consigne (nouvelle ou existante) ; rien ne change sans nombre valable.
  async function promptConstraint(distanceNm, existing = null, initialAltitudeFt = null) {
    const profile = getProfile();
    if (!profile) return false;
    const planned = altitudeAtDistance(chart.planProfile?.points, distanceNm);
    const terrain = nearestSample(profile, distanceNm) ?? profile.find((sample) => finite(sample?.distanceNm));
    const value = [existing?.altitudeFt, initialAltitudeFt, planned, finite(terrain?.altitudeFt) ? terrain.altitudeFt + 1000 : null]
      .find(finite);
    const answer = await prompt({
      title: t('profile.constraint.prompt.title'),
      label: t('profile.constraint.prompt.label'),
      value: finite(value) ? String(Math.round(value)) : '',
      unit: 'ft',
      numeric: true,
    });
    if (answer === null || answer === undefined || getProfile() !== profile) return false;
    if (existing && !(getPlan().constraints ?? []).some((constraint) => constraint.id === existing.id)) return false;
    const altitudeFt = parseNumericInput(answer);
    if (altitudeFt === null) return false;
    const stored = store(existing?.id ?? null, existing ? existing.distanceNm : distanceNm, altitudeFt);
    if (!stored) return false;
    s.selectedId = stored.id;
    planChanged();
    return true;
  }

  // --- Doigts --------------------------------------------------------------------------------------
  const pointerDistance = (a, b) => Math.hypot(a.x - b.x, a.y - b.y);
  function restartTouch() {
    const touch = s.touch;
    const fingers = [...touch.pointers.values()];
    touch.startView = getView();
    if (fingers.length >= 2) {
      touch.mode = 'horizontal-pinch';
      touch.pinched = true;
      touch.startDistance = pointerDistance(fingers[0], fingers[1]);
      const rect = svg.getBoundingClientRect();
      const midX = (fingers[0].x + fingers[1].x) / 2;
      touch.anchorX = chartPointFromEvent(svg, { clientX: midX, clientY: rect.top ?? 0 }).x;
    } else if (fingers.length === 1) {
      touch.mode = 'single-pending';
      touch.start = { ...fingers[0] };
    }
  }
  function startTouch(event) {
    s.touch = { pointers: new Map([[event.pointerId, { x: event.clientX, y: event.clientY }]]), pinched: false };
    restartTouch();
  }
  function moveTouch(event, point) {
    const touch = s.touch;
    if (!touch.pointers.has(event.pointerId)) return;
    touch.pointers.set(event.pointerId, { x: event.clientX, y: event.clientY });
    const fingers = [...touch.pointers.values()];
    const total = totalNm();
    if (touch.mode === 'horizontal-pinch' && fingers.length >= 2) {
      const factor = touchPinchZoomFactor(touch.startDistance, pointerDistance(fingers[0], fingers[1]));
      applyView(zoomViewHorizontally(touch.startView, total, touch.anchorX, factor));
      return;
    }
    const dx = event.clientX - touch.start.x;
    const dy = event.clientY - touch.start.y;
    if (touch.mode === 'single-pending') {
      const axis = touchSingleGestureAxis(dx, dy);
      if (!axis) return;
      touch.mode = axis === 'vertical' ? 'vertical-drag' : 'horizontal-pan';
      removeCursor();
    }
    if (touch.mode === 'vertical-drag') {
      applyView(zoomViewVertically(touch.startView, total, touchVerticalZoomFactor(dy, point.heightPx)));
    } else if (touch.mode === 'horizontal-pan') {
      applyView(panProfileViewByDeltaX(touch.startView, total, plotWidthPx(point), -dx));
    }
  }
  function endTouch(event, point) {
    const touch = s.touch;
    const wasTap = touch.mode === 'single-pending' && !touch.pinched && touch.pointers.size === 1;
    touch.pointers.delete(event.pointerId);
    if (touch.pointers.size > 0) {
      restartTouch();
      return;
    }
    s.touch = null;
    if (wasTap && event.type === 'pointerup') tap(point);
  }

  function tap(point) {
    const view = getView();
    if (!view || !isInsidePlotBox(point) || constraintAtPoint(chart, point)) return;
    const onPath = pathAtPoint(chart, point);
    if (onPath) {
      if (onPath.kind !== 'main' || !editingEnabled() || isFlightMode()) return;
      const created = createConstraintAt(onPath.distanceNm, roundConstraintAltitudeFt(onPath.altitudeFt));
      if (!created) return;
      s.selectedId = created.id;
      planChanged();
      return;
    }
    const sample = showCursorAt(distanceFromX(point.x, view));
    const map = getMap();
    if (sample && map && map.getBounds && !map.getBounds().contains([sample.lat, sample.lng])) {
      map.setView([sample.lat, sample.lng], map.getZoom(), { animate: true });
    }
  }

  // --- Écouteurs -----------------------------------------------------------------------------------
  function onPointerDown(event) {
    if (event.button !== 0 && event.button !== undefined) return;
    const view = getView();
    if (!getProfile() || !view) return;
    const point = chartPointFromEvent(svg, event);
    if (event.pointerType === 'touch' && s.touch) {
      s.touch.pointers.set(event.pointerId, { x: event.clientX, y: event.clientY });
      restartTouch();
      return;
    }
    if (event.target?.closest?.('.vp-constraint-delete')) {
      event.preventDefault?.();
      deleteSelected();
      return;
    }
    const editing = editingEnabled();
    if (event.ctrlKey && editing && !isFlightMode()) {
      const level = levelSegmentNear(chart, point);
      const created = level
        ? createConstraintAt(level.distanceNm, level.altitudeFt)
        : createConstraintAt(distanceFromX(point.x, view), altitudeFromY(point.y, view));
      if (created) {
        event.preventDefault?.();
        startConstraintDrag(created, event, point);
        onPlanChanged();
      }
      return;
    }
    if (editing) {
      const constraint = constraintAtPoint(chart, point);
      if (constraint) {
        event.preventDefault?.();
        startConstraintDrag(constraint, event, point);
        return;
      }
      const marker = markerAtPoint(chart, point);
      if (marker && startMarkerDrag(marker, event, point)) return;
      const element = constraintFromElement(event.target);
      if (element?.constraint) {
        startConstraintDrag(element.constraint, event, point);
        return;
      }
      if (element?.marker && startMarkerDrag(element.marker, event, point)) return;
    }
    deselect();
    if (event.pointerType === 'touch') {
      startTouch(event);
      return;
    }
    s.pan = { x: event.clientX, view: { ...view }, pointerId: event.pointerId };
    svg.setPointerCapture?.(event.pointerId);
  }

  function onPointerMove(event) {
    const point = chartPointFromEvent(svg, event);
    if (s.touch && event.pointerType === 'touch' && !s.drag) {
      moveTouch(event, point);
      return;
    }
    if (s.drag) {
      if (s.drag.touch && !s.drag.moved) {
        const moved = Math.hypot(event.clientX - s.drag.startClient.x, event.clientY - s.drag.startClient.y);
        if (moved < TOUCH_CONSTRAINT_DRAG_THRESHOLD_PX) return;
        s.drag.moved = true;
      }
      moveConstraint(point);
      updateCursor(point);
      return;
    }
    if (s.pan) {
      applyView(panProfileViewByDeltaX(s.pan.view, totalNm(), plotWidthPx(point), -(event.clientX - s.pan.x)));
    }
    updateCursor(point);
  }

  function onPointerUp(event) {
    const point = chartPointFromEvent(svg, event);
    if (s.drag) {
      endConstraintDrag();
      return;
    }
    if (s.touch && event.pointerType === 'touch') {
      endTouch(event, point);
      return;
    }
    if (s.pan) {
      svg.releasePointerCapture?.(s.pan.pointerId);
      s.pan = null;
    }
  }

  function onMouseLeave() {
    removeCursor();
    if (s.pan) s.pan = null;
    if (s.drag) endConstraintDrag();
  }

  function onDoubleClick(event) {
    const view = getView();
    if (!getProfile() || !view) return;
    const point = chartPointFromEvent(svg, event);
    if (event.altKey) {
      if (options.resetView) options.resetView();
      else redraw({ resetView: true });
      return;
    }
    if (isFlightMode()) return;
    if (editingEnabled()) {
      const found = constraintAtPoint(chart, point) ?? constraintFromElement(event.target)?.constraint;
      if (found) {
        if (found.id !== ALTERNATE_CONSTRAINT_ID) void promptConstraint(found.distanceNm, found);
        return;
      }
      const onPath = pathAtPoint(chart, point);
      if (onPath) {
        if (onPath.kind === 'main' && onPath.distanceNm <= routeTotalNm() + 1e-9) {
          void promptConstraint(onPath.distanceNm, null, roundConstraintAltitudeFt(onPath.altitudeFt));
        }
        return;
      }
    }
    const sample = nearestSample(getProfile(), distanceFromX(point.x, view));
    const map = getMap();
    if (sample && map?.setView) map.setView([sample.lat, sample.lng], map.getZoom(), { animate: true });
  }

  function onWheel(event) {
    if (s.touch || now() - s.lastGestureMs < WHEEL_GUARD_AFTER_GESTURE_MS) {
      event.preventDefault();
      return;
    }
    const rect = svg.getBoundingClientRect();
    if (rect.width > 0 && (event.clientX < rect.left || event.clientX > rect.right || event.clientY < rect.top || event.clientY > rect.bottom)) return;
    const view = getView();
    if (!getProfile() || !view) return;
    const point = chartPointFromEvent(svg, event);
    const delta = wheelDeltaPixels(event, point.widthPx);
    event.preventDefault();
    const total = totalNm();
    if (shouldHandleProfileWheelZoom(event, point.x)) {
      const factor = wheelZoomFactor(delta.y, point.x);
      applyView(isVerticalAxisZoomZone(point.x)
        ? zoomViewVertically(view, total, factor)
        : zoomViewHorizontally(view, total, point.x, factor));
    } else if (delta.x !== 0) {
      applyView(panProfileViewByDeltaX(view, total, plotWidthPx(point), delta.x));
    }
    updateCursor(point);
  }

  function onGestureStart(event) {
    event.preventDefault?.();
    s.lastGestureMs = now();
    if (s.touch) return;
    const point = chartPointFromEvent(svg, event);
    s.gesture = { anchorX: point.x, view: getView(), ignored: !shouldHandleChartGestureZoom(point.x) || !getView() };
  }
  function onGestureChange(event) {
    event.preventDefault?.();
    s.lastGestureMs = now();
    if (s.touch || !s.gesture || s.gesture.ignored || !(event.scale > 0)) return;
    applyView(zoomViewHorizontally(s.gesture.view, totalNm(), s.gesture.anchorX, 1 / event.scale));
  }
  function onGestureEnd(event) {
    event.preventDefault?.();
    s.lastGestureMs = now();
    s.gesture = null;
  }

  function onContextMenu(event) {
    if (event.ctrlKey) event.preventDefault();
  }

  function onKeyDown(event) {
    if (event.key !== 'Delete' && event.key !== 'Backspace') return;
    if (!s.selectedId || isTextEntry(doc.activeElement)) return;
    event.stopPropagation();
    deleteSelected();
  }

  function onFplEditMode(event) {
    if (event.detail?.enabled === false) deselect();
  }

  function onMapClick(event) {
    const target = event?.originalEvent?.target;
    if (target?.closest?.('.route-vp-marker, .vp-constraint-delete')) return;
    deselect();
  }

  const listeners = [
    [svg, 'pointerdown', onPointerDown], [svg, 'pointermove', onPointerMove], [svg, 'pointerup', onPointerUp],
    [svg, 'pointercancel', onPointerUp], [svg, 'dblclick', onDoubleClick], [svg, 'gesturestart', onGestureStart],
    [svg, 'gesturechange', onGestureChange], [svg, 'gestureend', onGestureEnd], [svg, 'mouseleave', onMouseLeave],
    [svg, 'contextmenu', onContextMenu], [doc, 'keydown', onKeyDown], [doc, FPL_EDIT_MODE_EVENT, onFplEditMode],
  ];
  for (const [target, type, handler] of listeners) target.addEventListener(type, handler);
  panel.addEventListener('wheel', onWheel, { capture: true, passive: false });
  const map = getMap();
  map?.on?.('click', onMapClick);

  return {
    selectedConstraintId: () => s.selectedId,
    select(id) { s.selectedId = id; },
    drawOptions,
    deselect,
    deleteSelected,
    promptConstraint,
    removeCursor,
    uninstall() {
      for (const [target, type, handler] of listeners) target.removeEventListener(type, handler);
      panel.removeEventListener('wheel', onWheel, { capture: true });
      map?.off?.('click', onMapClick);
      if (chart.drawOptions === drawOptions) chart.drawOptions = null;
      removeCursor();
    },
  };
}

