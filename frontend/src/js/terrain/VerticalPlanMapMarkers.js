// Plan vertical sur la carte : une flèche en marche d'escalier à chaque BOC, TOC, TOD et BOD avec
// l'altitude visée à côté, dessinées en images du moteur sur la source « route-vp », et une poignée
// invisible (marqueur HTML du groupe `state.verticalPlanLayer`) à chaque consigne et à chaque
// repère déplaçable, que le pilote fait glisser le long de la route. Dessinés panneau ouvert ou
// fermé ; les éléments ne sont refaits que quand la clé de rendu change. La géométrie des flèches
// et des étiquettes sert aussi à l'impression de la carte.

import { getSelectedAircraftProfile } from '../aircraft/AircraftManager.js';
import { t } from '../i18n.js';
import { stopMapEvent } from '../map/MapEvents.js';
import { createLayerGroup, createMarker } from '../map/MapOverlays.js';
import { drawCanvas } from '../map/VectorGLImages.js';
import * as glRenderer from '../map/VectorGLRenderer.js';
import { routeEditInteractionsEnabled } from '../route/RouteEditMode.js';
import { state } from '../state.js';
import { isMobileLayout } from '../ui/Layout.js';
import { distNM, interpolate, pathLengthNM } from '../utils/geo.js';
import { escapeHtml } from '../utils/html.js';
import {
  DEFAULT_PLAN_GROUND_SPEED_KT,
  END_CONSTRAINT_ID,
  buildVerticalPlanProfile,
  ensureVerticalPlan,
  isDepartureBocMarker,
  isEndpointConstraint,
  upsertConstraint,
  verticalProfileRoutePoints,
} from './VerticalPlan.js';

export const MAP_VP_ARROW_SCALE = 0.975;
export const MAP_VP_LABEL_FONT_PX = 15;
export const MAP_VP_LABEL_LINE_PX = 17;
export const VERTICAL_PLAN_ARROW_STYLE = Object.freeze({
  outlineWidth: 5, fillWidth: 3.2, headLength: 11, headBack: 3, headHalfWidth: 6, headOutlineWidth: 0.9,
});
export const VERTICAL_PLAN_SOURCE = 'route-vp';

const ARROW_POINTS = Object.freeze({
  BOC: [[-17, 9], [5, 9], [12, -3]],
  TOC: [[-17, 8], [-8, -7], [12, -7]],
  TOD: [[-17, -8], [5, -8], [12, 4]],
  BOD: [[-17, -9], [-8, 6], [12, 6]],
});
const STRAIGHT_ARROW = [[-17, 0], [12, 0]];
const ARROW_REACH_PX = Math.round(22 * MAP_VP_ARROW_SCALE);
const ICON_PX = 34;
const CHAR_WIDTH_EM = 0.5;
const LABEL_GAP_PX = ARROW_REACH_PX + 3;
const STACKED_LABEL_GAP_PX = ARROW_REACH_PX + 14;
const TOUCHING_BOXES_PX = 2;
const LEADER_FROM_PX = 23;
const LEADER_TO_PX = 33;
const WAYPOINT_RADIUS_AT_11_PX = 14;
const ZOOM_GROWTH_BASE = 1.26;
const DEPARTURE_SHIFT_SHARE = 0.45;
const DELETE_MARKER_PX = 44;
const DELETE_MARKER_ANCHOR = [-12, 68];
const DISTANCE_EPSILON_NM = 1e-6;
const IMAGE_PIXEL_RATIO = 2;
const IMAGE_MARGIN_PX = 4;
const ARROW_COLOR = '#ff00ff';
const EDITING_COLOR = '#22f4ff';
const OUTLINE_COLOR = '#000000';
const LABEL_FONT_FAMILY = '"Share Tech Mono", monospace';
const LABEL_STROKE_PX = 4;

const finite = (value) => typeof value === 'number' && Number.isFinite(value);
const clamp = (value, low, high) => Math.min(high, Math.max(low, value));
const round = (value, digits) => (finite(value) ? Number(value.toFixed(digits)) : null);

// Branchements du panneau et du graphique (profil actif, sélection, redessin), posés par le panneau.
const hooks = {
  activePlanProfile: () => null,
  selectedConstraintId: () => null,
  chartDraggingConstraintIds: () => [],
  selectConstraint: () => {},
  deleteSelectedConstraint: () => {},
  redrawProfile: () => {},
  trackReplayActive: () => false,
};

export function connectVerticalPlanMapMarkers(partial = {}) {
  for (const [name, fn] of Object.entries(partial)) if (typeof fn === 'function') hooks[name] = fn;
}

let lastRenderKey = null;
let handles = [];
let mapDrag = null; // { id, altitudeFt, snap, element, mapDraggingWasOn }
let renderGeneration = 0;
let mapCore = glRenderer;

// Pour les essais : cœur de carte remplacé.
export function _setVerticalPlanMapCore(core) {
  mapCore = core ?? glRenderer;
}

// --- Géométrie des flèches et des étiquettes ------------------------------------------------------

export function verticalPlanMapArrowPoints(type) {
  const points = ARROW_POINTS[String(type ?? '').toUpperCase()] ?? STRAIGHT_ARROW;
  return points.map(([x, y]) => [x, y]);
}

export function verticalPlanMapArrowPath(type) {
  return verticalPlanMapArrowPoints(type)
    .map(([x, y], index) => `${index === 0 ? 'M' : 'L'} ${x} ${y}`)
    .join(' ');
}

export function verticalPlanMapArrowTransform(screenAngleDeg) {
  const angle = finite(screenAngleDeg) ? screenAngleDeg : 0;
  return `rotate(${(angle + 90).toFixed(1)}) scale(${MAP_VP_ARROW_SCALE})`;
}

export function verticalPlanMapLabelText(marker) {
  if (finite(marker?.targetAltitudeFt)) return String(Math.round(marker.targetAltitudeFt));
  if (finite(marker?.altitudeFt)) return String(Math.round(marker.altitudeFt));
  return '--';
}

export function shouldRenderVerticalPlanMapMarker(marker) {
  return Boolean(marker) && marker.constraintId !== END_CONSTRAINT_ID;
}

export function routeWaypointDiameterPx(zoom) {
  const level = finite(zoom) ? zoom : 11;
  return Math.max(6, WAYPOINT_RADIUS_AT_11_PX * ZOOM_GROWTH_BASE ** (level - 11) * 2);
}

// Côté des étiquettes : la normale (sin θ, −cos θ), à l'opposé des minutes de la route.
function labelNormal(screenAngleDeg) {
  const theta = ((finite(screenAngleDeg) ? screenAngleDeg : 0) * Math.PI) / 180;
  return { x: Math.sin(theta), y: -Math.cos(theta) };
}

function labelBox(anchor, normal, lines, gap) {
  const width = Math.max(0, ...lines.map((line) => line.length)) * MAP_VP_LABEL_FONT_PX * CHAR_WIDTH_EM;
  const height = lines.length * MAP_VP_LABEL_LINE_PX;
  const reach = gap + (Math.abs(normal.x) * width) / 2 + (Math.abs(normal.y) * height) / 2;
  const cx = anchor.x + normal.x * reach;
  const cy = anchor.y + normal.y * reach;
  return { cx, cy, left: cx - width / 2, right: cx + width / 2, top: cy - height / 2, bottom: cy + height / 2 };
}

const boxesTouch = (a, b) => a.left <= b.right + TOUCHING_BOXES_PX && b.left <= a.right + TOUCHING_BOXES_PX
  && a.top <= b.bottom + TOUCHING_BOXES_PX && b.top <= a.bottom + TOUCHING_BOXES_PX;

// Textes des membres, les textes égaux consécutifs fondus en une ligne.
function mergedLines(items, members) {
  const lines = [];
  const lineMembers = [];
  for (const index of members) {
    const text = items[index].text;
    if (lines.length > 0 && lines[lines.length - 1] === text) lineMembers[lineMembers.length - 1].push(index);
    else {
      lines.push(text);
      lineMembers.push([index]);
    }
  }
  return { lines, lineMembers };
}

// Étiquettes le long de la route : une étiquette qui touche la précédente rejoint son bloc (seul
// le dernier bloc est comparé) ; le premier membre de chaque bloc reçoit sa mise en page.
export function layoutVerticalPlanMapLabels(items) {
  const list = Array.isArray(items) ? items : [];
  const clusters = [];
  list.forEach((item, index) => {
    const position = { x: item.x, y: item.y };
    const normal = labelNormal(item.screenAngleDeg);
    const single = labelBox(position, normal, [String(item.text)], LABEL_GAP_PX);
    const last = clusters[clusters.length - 1];
    if (last && boxesTouch(single, last.box)) {
      last.members.push(index);
      last.anchor = {
        x: last.members.reduce((sum, member) => sum + list[member].x, 0) / last.members.length,
        y: last.members.reduce((sum, member) => sum + list[member].y, 0) / last.members.length,
      };
      Object.assign(last, mergedLines(list, last.members));
      last.box = labelBox(last.anchor, last.normal, last.lines, last.lines.length > 1 ? STACKED_LABEL_GAP_PX : LABEL_GAP_PX);
      return;
    }
    clusters.push({
      members: [index], anchor: position, normal, lines: [String(item.text)], lineMembers: [[index]], box: single,
    });
  });
  const layouts = list.map(() => null);
  for (const cluster of clusters) {
    const owner = list[cluster.members[0]];
    const { anchor, normal } = cluster;
    layouts[cluster.members[0]] = {
      lines: cluster.lines,
      lineMembers: cluster.lineMembers,
      offset: { x: cluster.box.cx - owner.x, y: cluster.box.cy - owner.y },
      leader: cluster.lines.length > 1
        ? {
          from: { x: anchor.x + normal.x * LEADER_FROM_PX - owner.x, y: anchor.y + normal.y * LEADER_FROM_PX - owner.y },
          to: { x: anchor.x + normal.x * LEADER_TO_PX - owner.x, y: anchor.y + normal.y * LEADER_TO_PX - owner.y },
        }
        : null,
    };
  }
  return layouts;
}

// --- Points de la route ---------------------------------------------------------------------------

function routeLegs(points) {
  const legs = [];
  let startNm = 0;
  for (let index = 0; index + 1 < (points?.length ?? 0); index += 1) {
    const a = points[index];
    const b = points[index + 1];
    const nm = distNM(a, b);
    if (!(nm > 0)) continue;
    legs.push({ a, b, nm, startNm, index });
    startNm += nm;
  }
  return legs;
}

const plainPoint = (position) => ({ lat: position.lat, lng: position.lng });

function screenAngleDeg(map, a, b) {
  const pa = map.latLngToContainerPoint(plainPoint(a));
  const pb = map.latLngToContainerPoint(plainPoint(b));
  return (Math.atan2(pb.y - pa.y, pb.x - pa.x) * 180) / Math.PI;
}

// Point de la route (dégagement compris) à une distance du départ, avec l'angle à l'écran de sa
// branche ; la fin exacte d'une branche qui n'est pas la dernière passe sur la suivante.
export function routePointAtDistance(distanceNm, { map = state.map, points = verticalProfileRoutePoints() } = {}) {
  if (!map || !finite(distanceNm)) return null;
  const legs = routeLegs(points);
  if (legs.length === 0) return null;
  const leg = legs.find((candidate, index) => index === legs.length - 1
    || distanceNm < candidate.startNm + candidate.nm - DISTANCE_EPSILON_NM);
  const fraction = clamp((distanceNm - leg.startNm) / leg.nm, 0, 1);
  return { latlng: plainPoint(interpolate(leg.a, leg.b, fraction)), screenAngleDeg: screenAngleDeg(map, leg.a, leg.b) };
}

// Distance le long de la route (sans le dégagement) du point le plus proche, à l'écran, d'une
// position de la carte.
export function routeDistanceAtLatLng(latlng, { map = state.map, points = state.routePoints } = {}) {
  if (!map || !finite(latlng?.lat) || !finite(latlng?.lng)) return null;
  const p = map.latLngToContainerPoint(plainPoint(latlng));
  let best = null;
  for (const leg of routeLegs(points)) {
    const a = map.latLngToContainerPoint(plainPoint(leg.a));
    const b = map.latLngToContainerPoint(plainPoint(leg.b));
    const dx = b.x - a.x;
    const dy = b.y - a.y;
    const lengthSq = dx * dx + dy * dy;
    const along = lengthSq > 0 ? clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / lengthSq, 0, 1) : 0;
    const gap = Math.hypot(a.x + dx * along - p.x, a.y + dy * along - p.y);
    if (best && gap >= best.gap) continue;
    best = {
      gap,
      distanceNm: leg.startNm + along * leg.nm,
      latlng: plainPoint(interpolate(leg.a, leg.b, along)),
      screenAngleDeg: (Math.atan2(dy, dx) * 180) / Math.PI,
    };
  }
  if (!best) return null;
  const { gap, ...snap } = best;
  return snap;
}

// Le BOC du départ avance sur la première branche pour ne pas se cacher sous le symbole du départ.
function departureShiftedPoint(map, points, routePoint) {
  const legs = routeLegs(points);
  if (legs.length === 0) return routePoint;
  const a = map.latLngToContainerPoint(plainPoint(legs[0].a));
  const b = map.latLngToContainerPoint(plainPoint(legs[0].b));
  const lengthPx = Math.hypot(b.x - a.x, b.y - a.y);
  if (!(lengthPx > 0)) return routePoint;
  const shiftPx = Math.min(routeWaypointDiameterPx(map.getZoom?.()), DEPARTURE_SHIFT_SHARE * lengthPx);
  const moved = map.containerPointToLatLng([a.x + ((b.x - a.x) / lengthPx) * shiftPx, a.y + ((b.y - a.y) / lengthPx) * shiftPx]);
  return { ...routePoint, latlng: plainPoint(moved) };
}

// --- Profil actif et spécifications --------------------------------------------------------------

function groundSpeedKt() {
  const value = Number(globalThis.document?.getElementById?.('gs')?.value);
  return value > 0 ? value : DEFAULT_PLAN_GROUND_SPEED_KT;
}

// Le profil du panneau quand il en montre un ; sinon le plan enregistré, sur la route sans dégagement.
export function activeVerticalPlanProfile() {
  const shown = hooks.activePlanProfile();
  if (shown) return shown;
  const plan = ensureVerticalPlan();
  return buildVerticalPlanProfile(pathLengthNM(state.routePoints), plan, groundSpeedKt(), getSelectedAircraftProfile());
}

export function verticalPlanMapEditingEnabled() {
  return !hooks.trackReplayActive() && routeEditInteractionsEnabled();
}

function editingConstraintIds() {
  const ids = new Set(hooks.chartDraggingConstraintIds() ?? []);
  const selected = hooks.selectedConstraintId();
  if (selected) ids.add(selected);
  if (mapDrag) ids.add(mapDrag.id);
  return ids;
}

// Spécifications des poignées et des repères, calculées avant tout élément.
export function computeVerticalPlanMapSpecs(planProfile, { map = state.map } = {}) {
  const points = verticalProfileRoutePoints();
  const options = { map, points };
  const editing = verticalPlanMapEditingEnabled();
  const editingIds = editingConstraintIds();
  const selected = hooks.selectedConstraintId();
  const dragging = mapDrag !== null || (hooks.chartDraggingConstraintIds() ?? []).length > 0;
  const constraints = [];
  (planProfile?.segmentConstraints ?? []).forEach((constraint, index) => {
    const routePoint = routePointAtDistance(constraint.distanceNm, options);
    if (!routePoint) return;
    constraints.push({
      constraint,
      index,
      routePoint,
      editable: editing,
      editing: editingIds.has(constraint.id),
      deletable: isMobileLayout() && editing && !dragging && selected === constraint.id,
    });
  });
  const markers = [];
  (planProfile?.markers ?? []).forEach((marker, index) => {
    if (!shouldRenderVerticalPlanMapMarker(marker)) return;
    let routePoint = routePointAtDistance(marker.distanceNm, options);
    if (!routePoint) return;
    if (isDepartureBocMarker(marker)) routePoint = departureShiftedPoint(map, points, routePoint);
    markers.push({
      marker,
      index,
      routePoint,
      draggable: editing && !isEndpointConstraint({ id: marker.constraintId }),
      editing: editingIds.has(marker.constraintId),
    });
  });
  const layouts = layoutVerticalPlanMapLabels(markers.map((spec) => {
    const screen = map.latLngToContainerPoint(spec.routePoint.latlng);
    return { x: screen.x, y: screen.y, screenAngleDeg: spec.routePoint.screenAngleDeg, text: verticalPlanMapLabelText(spec.marker) };
  }));
  markers.forEach((spec, index) => {
    const layout = layouts[index];
    spec.label = layout;
    spec.editingLines = layout
      ? layout.lineMembers.map((members) => members.some((member) => markers[member].editing))
      : null;
  });
  return { constraints, markers };
}

// Clé de rendu : ce qui se voit (positions à 7 décimales, angles à 0,1°, lignes, décalages
// arrondis, présence d'un trait de rappel, drapeaux).
export function verticalPlanMapRenderKey(specs) {
  const place = (routePoint) => [
    round(routePoint.latlng.lat, 7), round(routePoint.latlng.lng, 7), round(routePoint.screenAngleDeg, 1),
  ];
  return JSON.stringify([
    specs.constraints.map((spec) => [
      spec.constraint.id, spec.constraint.altitudeFt, ...place(spec.routePoint), spec.editable, spec.editing, spec.deletable,
    ]),
    specs.markers.map((spec) => [
      spec.marker.type, spec.marker.constraintId, verticalPlanMapLabelText(spec.marker), ...place(spec.routePoint),
      spec.draggable, spec.editing,
      spec.label ? [spec.label.lines, Math.round(spec.label.offset.x), Math.round(spec.label.offset.y), spec.label.leader !== null] : null,
      spec.editingLines,
    ]),
  ]);
}

// --- Images du moteur ----------------------------------------------------------------------------

function drawArrow(context, type, angleDeg, color) {
  const style = VERTICAL_PLAN_ARROW_STYLE;
  const points = verticalPlanMapArrowPoints(type);
  context.save();
  context.rotate(((angleDeg + 90) * Math.PI) / 180);
  context.scale(MAP_VP_ARROW_SCALE, MAP_VP_ARROW_SCALE);
  context.lineJoin = 'round';
  context.lineCap = 'round';
  const trace = () => {
    context.beginPath();
    points.forEach(([x, y], index) => (index === 0 ? context.moveTo(x, y) : context.lineTo(x, y)));
  };
  trace();
  context.strokeStyle = OUTLINE_COLOR;
  context.lineWidth = style.outlineWidth;
  context.stroke();
  trace();
  context.strokeStyle = color;
  context.lineWidth = style.fillWidth;
  context.stroke();
  const [px, py] = points[points.length - 2];
  const [ex, ey] = points[points.length - 1];
  context.translate(ex, ey);
  context.rotate(Math.atan2(ey - py, ex - px));
  context.beginPath();
  context.moveTo(-style.headBack, -style.headHalfWidth);
  context.lineTo(style.headLength - style.headBack, 0);
  context.lineTo(-style.headBack, style.headHalfWidth);
  context.closePath();
  context.fillStyle = color;
  context.fill();
  context.strokeStyle = OUTLINE_COLOR;
  context.lineWidth = style.headOutlineWidth;
  context.stroke();
  context.restore();
}

function drawLabel(context, label, editingLines) {
  const { offset, lines, leader } = label;
  if (leader) {
    context.beginPath();
    context.moveTo(leader.from.x, leader.from.y);
    context.lineTo(leader.to.x, leader.to.y);
    context.strokeStyle = OUTLINE_COLOR;
    context.lineWidth = 3;
    context.stroke();
    context.strokeStyle = ARROW_COLOR;
    context.lineWidth = 1.5;
    context.stroke();
  }
  context.font = `${MAP_VP_LABEL_FONT_PX}px ${LABEL_FONT_FAMILY}`;
  context.textAlign = 'center';
  context.textBaseline = 'middle';
  context.lineJoin = 'round';
  const top = offset.y - (lines.length * MAP_VP_LABEL_LINE_PX) / 2;
  lines.forEach((line, index) => {
    const y = top + (index + 0.5) * MAP_VP_LABEL_LINE_PX;
    context.strokeStyle = OUTLINE_COLOR;
    context.lineWidth = LABEL_STROKE_PX;
    context.strokeText(line, offset.x, y);
    context.fillStyle = editingLines?.[index] ? EDITING_COLOR : ARROW_COLOR;
    context.fillText(line, offset.x, y);
  });
}

// Demi-étendue de l'image autour du point : la flèche, puis l'étiquette et son trait.
// L'impression de la carte dessine les mêmes flèches et étiquettes sur sa page.
export { drawArrow as drawVerticalPlanArrow, drawLabel as drawVerticalPlanLabel };

function imageHalfExtent(label) {
  let x = ICON_PX / 2;
  let y = ICON_PX / 2;
  if (label) {
    const width = Math.max(...label.lines.map((line) => line.length)) * MAP_VP_LABEL_FONT_PX * CHAR_WIDTH_EM;
    const height = label.lines.length * MAP_VP_LABEL_LINE_PX;
    x = Math.max(x, Math.abs(label.offset.x) + width / 2 + LABEL_STROKE_PX);
    y = Math.max(y, Math.abs(label.offset.y) + height / 2 + LABEL_STROKE_PX);
  }
  return { x: Math.ceil(x + IMAGE_MARGIN_PX), y: Math.ceil(y + IMAGE_MARGIN_PX) };
}

function markerImage(spec) {
  const half = imageHalfExtent(spec.label);
  return drawCanvas(half.x * 2 * IMAGE_PIXEL_RATIO, half.y * 2 * IMAGE_PIXEL_RATIO, (context) => {
    context.scale(IMAGE_PIXEL_RATIO, IMAGE_PIXEL_RATIO);
    context.translate(half.x, half.y);
    drawArrow(context, spec.marker.type, spec.routePoint.screenAngleDeg, spec.editing ? EDITING_COLOR : ARROW_COLOR);
    if (spec.label) drawLabel(context, spec.label, spec.editingLines);
  });
}

function publishImages(specs) {
  renderGeneration += 1;
  const entries = [];
  const features = specs.markers.map((spec, index) => {
    const name = `vp-map-${renderGeneration}-${index}`;
    const image = markerImage(spec);
    if (image) entries.push({ name, image, options: { pixelRatio: IMAGE_PIXEL_RATIO } });
    return {
      type: 'Feature',
      geometry: { type: 'Point', coordinates: [spec.routePoint.latlng.lng, spec.routePoint.latlng.lat] },
      properties: {
        _img: name, _type: spec.marker.type, _constraintId: spec.marker.constraintId, _label: verticalPlanMapLabelText(spec.marker),
      },
    };
  });
  mapCore.updateVerticalPlanImages(entries);
  mapCore.setSourceData(VERTICAL_PLAN_SOURCE, { type: 'FeatureCollection', features });
}

// --- Poignées ------------------------------------------------------------------------------------

function markerLayerGroup() {
  if (!state.verticalPlanLayer) {
    state.verticalPlanLayer = createLayerGroup().addTo(state.routeContainerLayer ?? state.map);
  }
  return state.verticalPlanLayer;
}

const HIT_ZONE_HTML = '<span class="route-vp-hit"></span>';

function handleMarker(latlng, className, { interactive, zIndexOffset, tooltip }) {
  const marker = createMarker(latlng, {
    icon: { className, html: HIT_ZONE_HTML, iconSize: [ICON_PX, ICON_PX], iconAnchor: [ICON_PX / 2, ICON_PX / 2] },
    interactive,
    draggable: interactive,
    keyboard: false,
    zIndexOffset,
  });
  marker.bindTooltip(escapeHtml(tooltip));
  return marker;
}

function installDrag(marker, { id, distanceNm, altitudeFt }) {
  marker.on('click', (event) => {
    if (event?.originalEvent) stopMapEvent(event);
    hooks.selectConstraint(id);
    hooks.redrawProfile();
    renderVerticalPlanMapMarkers(undefined, { skipIfUnchanged: true });
  });
  marker.on('dragstart', () => beginMapDrag(marker, { id, distanceNm, altitudeFt }));
  marker.on('drag', (event) => followMapDrag(marker, event?.latlng ?? marker.getLatLng()));
  marker.on('dragend', () => endMapDrag());
}

// Branche du dégagement : de la fin de la route au dégagement ; null sans dégagement.
function alternateBranchSpan() {
  const routeNm = pathLengthNM(state.routePoints);
  const points = verticalProfileRoutePoints();
  if (points.length <= (state.routePoints?.length ?? 0)) return null;
  return { startNm: routeNm, endNm: pathLengthNM(points) };
}

function storeConstraint(id, distanceNm, altitudeFt) {
  return upsertConstraint(id, distanceNm, altitudeFt, {
    plan: ensureVerticalPlan(), totalNm: pathLengthNM(state.routePoints), branch: alternateBranchSpan(),
  });
}

function beginMapDrag(marker, { id, distanceNm, altitudeFt }) {
  lastRenderKey = null;
  storeConstraint(id, distanceNm, altitudeFt);
  hooks.selectConstraint(id);
  const dragging = state.map?.dragging;
  const mapDraggingWasOn = Boolean(dragging?.enabled?.());
  if (mapDraggingWasOn) dragging.disable();
  const element = marker.getElement?.();
  element?.classList.add('route-vp-marker-dragging');
  mapDrag = { id, altitudeFt, snap: null, mapDraggingWasOn };
  hooks.redrawProfile();
}

function followMapDrag(marker, latlng) {
  if (!mapDrag) return;
  const snap = routeDistanceAtLatLng(latlng);
  if (!snap) return;
  mapDrag.snap = snap;
  marker.setLatLng(snap.latlng);
}

function endMapDrag() {
  if (!mapDrag) return;
  const { id, altitudeFt, snap, mapDraggingWasOn } = mapDrag;
  mapDrag = null;
  if (mapDraggingWasOn) state.map?.dragging?.enable?.();
  if (snap) storeConstraint(id, snap.distanceNm, altitudeFt);
  lastRenderKey = null;
  hooks.redrawProfile();
  renderVerticalPlanMapMarkers();
}

export function verticalPlanMapDragActive() {
  return mapDrag !== null;
}

function deleteMarker(latlng) {
  const marker = createMarker(latlng, {
    icon: {
      className: 'route-waypoint-delete-marker',
      iconSize: [DELETE_MARKER_PX, DELETE_MARKER_PX],
      iconAnchor: DELETE_MARKER_ANCHOR,
    },
    zIndexOffset: 1000,
  });
  return marker;
}

function fillDeleteButton(marker) {
  const element = marker.getElement?.();
  if (!element) return;
  const button = globalThis.document.createElement('button');
  button.type = 'button';
  button.className = 'route-waypoint-delete-button';
  button.textContent = '🗑';
  button.title = t('profile.constraint.delete');
  button.setAttribute('aria-label', t('profile.constraint.delete'));
  for (const type of ['pointerdown', 'mousedown', 'touchstart', 'dblclick']) {
    button.addEventListener(type, (event) => event.stopPropagation());
  }
  button.addEventListener('click', (event) => {
    event.stopPropagation();
    event.preventDefault();
    hooks.deleteSelectedConstraint();
  });
  element.append(button);
}

function constraintHandle(spec, group) {
  const { constraint } = spec;
  const className = `route-vp-constraint-icon${spec.editing ? ' route-vp-constraint-editing' : ''}`;
  const marker = handleMarker(spec.routePoint.latlng, className, {
    interactive: spec.editable, zIndexOffset: 900 + spec.index, tooltip: `Contrainte ${constraint.altitudeFt} ft`,
  });
  if (spec.editable) installDrag(marker, { id: constraint.id, distanceNm: constraint.distanceNm, altitudeFt: constraint.altitudeFt });
  group.addLayer(marker);
  handles.push(marker);
  if (spec.deletable) {
    const trash = deleteMarker(spec.routePoint.latlng);
    group.addLayer(trash);
    fillDeleteButton(trash);
    handles.push(trash);
  }
}

function planMarkerHandle(spec, group) {
  const { marker } = spec;
  const type = String(marker.type).toLowerCase();
  const classes = ['route-vp-marker-icon', `route-vp-marker-icon-${type}`];
  if (spec.draggable) classes.push('route-vp-marker-draggable');
  if (spec.editing) classes.push('route-vp-marker-editing');
  const handle = handleMarker(spec.routePoint.latlng, classes.join(' '), {
    interactive: spec.draggable,
    zIndexOffset: 850,
    tooltip: `${marker.type} · consigne ${verticalPlanMapLabelText(marker)} ft`,
  });
  if (spec.draggable) {
    installDrag(handle, { id: marker.constraintId, distanceNm: marker.distanceNm, altitudeFt: marker.altitudeFt });
  }
  group.addLayer(handle);
  handles.push(handle);
}

// --- Dessin --------------------------------------------------------------------------------------

export function clearVerticalPlanMapMarkers() {
  for (const handle of handles) handle.remove();
  handles = [];
  state.verticalPlanLayer?.clearLayers?.();
  lastRenderKey = null;
  mapCore.updateVerticalPlanImages([]);
  mapCore.setSourceData(VERTICAL_PLAN_SOURCE, { type: 'FeatureCollection', features: [] });
}

// Rend vrai quand les éléments ont été refaits.
export function renderVerticalPlanMapMarkers(planProfile = undefined, { skipIfUnchanged = false } = {}) {
  const map = state.map;
  if (!map || (state.routePoints?.length ?? 0) < 2) {
    if (lastRenderKey !== null || handles.length > 0) clearVerticalPlanMapMarkers();
    return false;
  }
  // Le marqueur tiré reste à lui jusqu'au lâcher.
  if (mapDrag) return false;
  const specs = computeVerticalPlanMapSpecs(planProfile ?? activeVerticalPlanProfile(), { map });
  const key = verticalPlanMapRenderKey(specs);
  if (skipIfUnchanged && key === lastRenderKey) return false;
  for (const handle of handles) handle.remove();
  handles = [];
  const group = markerLayerGroup();
  group.clearLayers();
  specs.constraints.forEach((spec) => constraintHandle(spec, group));
  specs.markers.forEach((spec) => planMarkerHandle(spec, group));
  publishImages(specs);
  lastRenderKey = key;
  return true;
}

// Pour les essais.
export function _resetVerticalPlanMapMarkers() {
  handles = [];
  mapDrag = null;
  lastRenderKey = null;
  renderGeneration = 0;
}

export const _verticalPlanMapDrag = { begin: beginMapDrag, follow: followMapDrag, end: endMapDrag };
