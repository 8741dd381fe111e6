// La route sur la page imprimée : branches orthodromiques, cercles, cadres de cap, repères de temps
// dont l'étiquette évite ce qui est déjà posé, branche du dégagement et flèches du plan vertical.
// Tout est en pixels imprimés ; `page.project` donne la position d'un point sur la page.

import { PX_PER_MM } from '../config.js';
import {
  buildCapCanvas, buildTickCanvas, getRStyle, routeHeadingForCap, tickLabelBoxSize, tickLabelCenterOffset,
} from '../route/RouteRenderer.js';
import { distNM, greatCirclePoints, interpolate, trueBearing } from '../utils/geo.js';
import { boundsOverlap, printRouteStyle, rotatedBounds } from './PrintSymbolSizes.js';

const ARC_STEP_NM = 2;
const MAX_TRIM_SHARE = 0.45;
const MIN_LEG_PX = 0.001;
const MARK_EPSILON_MIN = 0.001;
const OCCUPIED_PAD_MM = 0.4;
const LAST_WAYPOINT_GROWTH = 19 / 14;
const LAST_WAYPOINT_STROKE_GROWTH = 7 / 5;
const END_DOT_RADIUS_PX = 2.5;
const ALTERNATE_DASH_SHARE = 2.2;

const finitePoint = (point) => Number.isFinite(point?.lat) && Number.isFinite(point?.lng);

// Angle à l'écran (degrés, 0 = vers l'est, sens horaire) du segment de p à q.
const screenAngle = (p, q) => (Math.atan2(q.y - p.y, q.x - p.x) * 180) / Math.PI;

// Étiquette d'un repère : d'un côté de la route, sinon de l'autre, sinon aucune. `normal` est le
// vecteur unitaire vers le premier côté essayé ; rend {x, y, box} ou null.
export function placeTickLabel(anchor, normal, offsetPx, size, angleDeg, occupied, pad = 0) {
  for (const side of [1, -1]) {
    const x = anchor.x + normal.x * offsetPx * side;
    const y = anchor.y + normal.y * offsetPx * side;
    const box = rotatedBounds(x, y, size.width, size.height, angleDeg, 0, 0, pad);
    if (!occupied.some((other) => boundsOverlap(box, other))) return { x, y, box };
  }
  return null;
}

function strokePath(context, points, color, width, dash = null) {
  if (points.length < 2) return;
  context.save();
  context.beginPath();
  points.forEach((point, index) => (index === 0 ? context.moveTo(point.x, point.y) : context.lineTo(point.x, point.y)));
  context.strokeStyle = color;
  context.lineWidth = width;
  context.lineJoin = 'round';
  context.lineCap = dash ? 'butt' : 'round';
  if (dash) context.setLineDash(dash);
  context.stroke();
  context.restore();
}

// Les points de la branche, rognés du rayon des cercles à chaque bout (au plus 45 % de sa longueur).
function trimmedLeg(page, a, b, trimPx) {
  const pa = page.project(a);
  const pb = page.project(b);
  const lengthPx = Math.hypot(pb.x - pa.x, pb.y - pa.y);
  if (lengthPx < MIN_LEG_PX) return null;
  const trim = Math.min(trimPx, MAX_TRIM_SHARE * lengthPx) / lengthPx;
  return greatCirclePoints(a, b, ARC_STEP_NM, trim, 1 - trim).map((point) => page.project(point));
}

function drawCircle(context, centre, radius, stroke, style) {
  context.save();
  context.beginPath();
  context.arc(centre.x, centre.y, radius, 0, 2 * Math.PI);
  context.strokeStyle = style.wpHaloColor;
  context.lineWidth = stroke + 2 * (style.haloWeight - style.lineWeight);
  context.stroke();
  context.strokeStyle = style.wpColor;
  context.lineWidth = stroke;
  context.stroke();
  context.restore();
}

function drawCanvasAt(context, canvas, x, y, angleDeg = 0) {
  const width = canvas.__cssWidth ?? canvas.width;
  const height = canvas.__cssHeight ?? canvas.height;
  context.save();
  context.translate(x, y);
  if (angleDeg) context.rotate((angleDeg * Math.PI) / 180);
  context.drawImage(canvas, -width / 2, -height / 2, width, height);
  context.restore();
}

// Cadre de cap tourné avec le relèvement vrai ; la place prise est notée.
function drawCap(context, page, style, occupied, { a, b, stored }) {
  const bearing = trueBearing(a, b);
  const pa = page.project(a);
  const pb = page.project(b);
  const middle = page.project(interpolate(a, b, 0.5));
  const angle = screenAngle(pa, pb);
  let centre;
  if (finitePoint(stored)) centre = page.project(stored);
  else {
    const normal = ((angle + 90) * Math.PI) / 180;
    centre = { x: middle.x + Math.cos(normal) * style.hdgOffset, y: middle.y + Math.sin(normal) * style.hdgOffset };
  }
  const heading = routeHeadingForCap(bearing, page.unproject(centre));
  const canvas = buildCapCanvas(heading.text, style);
  if (!canvas) return;
  const screenBearing = angle + 90;
  drawCanvasAt(context, canvas, centre.x, centre.y, screenBearing);
  occupied.push(rotatedBounds(centre.x, centre.y, canvas.__cssWidth, canvas.__cssHeight, screenBearing, 0, 0, OCCUPIED_PAD_MM * PX_PER_MM));
}

// Repères toutes les `interval` minutes sur une branche : point, anneau, étiquette d'un côté libre.
function drawTicks(context, page, style, occupied, { a, b, segment, firstMin, endMin, elapsedMin, interval }) {
  const pa = page.project(a);
  const pb = page.project(b);
  const angle = screenAngle(pa, pb);
  const normalRad = ((angle + 90) * Math.PI) / 180;
  const normal = { x: Math.cos(normalRad), y: Math.sin(normalRad) };
  for (let mark = firstMin; mark < endMin - MARK_EPSILON_MIN; mark += interval) {
    const fraction = segment.fractionAtMin(mark - elapsedMin);
    const at = page.project(interpolate(a, b, fraction));
    context.save();
    context.beginPath();
    context.arc(at.x, at.y, style.tickRadius, 0, 2 * Math.PI);
    context.fillStyle = style.tickColor;
    context.fill();
    context.strokeStyle = style.tickHaloColor;
    context.lineWidth = Math.max(1, Math.round(0.4 * style.tickRadius));
    context.stroke();
    context.restore();
    const size = tickLabelBoxSize(mark, style.tickFont);
    const labelAngle = angle + 90;
    const placed = placeTickLabel(at, normal, tickLabelCenterOffset(mark, style), size, labelAngle, occupied);
    if (!placed) continue;
    const canvas = buildTickCanvas(mark, 0, style.tickFont);
    if (canvas) drawCanvasAt(context, canvas, placed.x, placed.y, labelAngle);
    occupied.push(placed.box);
  }
}

// Route, dégagement et repères ; `occupied` reçoit cadres et étiquettes (les flèches du plan y
// sont déjà quand le plan est imprimé).
export function drawPrintRoute(context, page, { points, alternate, timing, tickInterval, hdgPositions, alternateHdgPosition, occupied }) {
  const style = printRouteStyle(getRStyle());
  const route = points.filter(finitePoint);
  if (route.length === 0) return;
  const interval = Number(tickInterval) > 0 ? Number(tickInterval) : 1;
  for (let i = 0; i + 1 < route.length; i += 1) {
    const leg = trimmedLeg(page, route[i], route[i + 1], style.wpRadius);
    if (!leg) continue;
    strokePath(context, leg, style.haloColor, style.haloWeight);
    strokePath(context, leg, style.lineColor, style.lineWeight);
  }
  const hasAlternate = finitePoint(alternate);
  if (hasAlternate) {
    const leg = trimmedLeg(page, route[route.length - 1], alternate, style.wpRadius);
    const dash = ALTERNATE_DASH_SHARE * style.lineWeight;
    if (leg) strokePath(context, leg, style.lineColor, style.lineWeight, [dash, dash]);
  }
  route.forEach((point, index) => {
    const last = index === route.length - 1 && !hasAlternate;
    drawCircle(context, page.project(point), last ? style.wpRadius * LAST_WAYPOINT_GROWTH : style.wpRadius,
      last ? style.wpWeight * LAST_WAYPOINT_STROKE_GROWTH : style.wpWeight, style);
  });
  const ends = hasAlternate ? [alternate] : [route[route.length - 1]];
  for (const end of ends) {
    const at = page.project(end);
    if (hasAlternate) drawCircle(context, at, style.wpRadius * LAST_WAYPOINT_GROWTH, style.wpWeight * LAST_WAYPOINT_STROKE_GROWTH, style);
    context.beginPath();
    context.arc(at.x, at.y, END_DOT_RADIUS_PX, 0, 2 * Math.PI);
    context.fillStyle = '#000000';
    context.fill();
  }
  // Cadres d'abord : les étiquettes des repères les évitent.
  const legs = [];
  let totalNm = 0;
  let elapsedMin = 0;
  for (let i = 0; i + 1 < route.length; i += 1) {
    const a = route[i];
    const b = route[i + 1];
    const lengthNm = distNM(a, b);
    const segment = timing.segment(totalNm, lengthNm);
    drawCap(context, page, style, occupied, { a, b, stored: hdgPositions?.[i] });
    const firstMin = Math.ceil((elapsedMin + MARK_EPSILON_MIN) / interval) * interval;
    legs.push({ a, b, segment, firstMin, endMin: elapsedMin + segment.segMin, elapsedMin, interval });
    totalNm += lengthNm;
    elapsedMin += segment.segMin;
  }
  if (hasAlternate) {
    const origin = route[route.length - 1];
    const segment = timing.segment(totalNm, distNM(origin, alternate), true);
    drawCap(context, page, style, occupied, { a: origin, b: alternate, stored: alternateHdgPosition });
    legs.push({ a: origin, b: alternate, segment, firstMin: interval, endMin: segment.segMin, elapsedMin: 0, interval });
  }
  for (const leg of legs) drawTicks(context, page, style, occupied, leg);
}

