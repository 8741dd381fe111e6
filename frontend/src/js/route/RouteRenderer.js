// Dessin de la route sur la carte : branches orthodromiques rognées aux cercles, cercles des
// points, branche pointillée du dégagement, un cap par branche, repères de temps, et la branche
// du direct en vol. Tout passe par les sources et images du cœur de carte ; les aides de style et
// de toile servent aussi à l'impression. La moitié « édition » vit dans RouteEditHandles.

import { state } from '../state.js';
import { t } from '../i18n.js';
import {
  METRES_PER_NAUTICAL_MILE,
  destPoint,
  distNM,
  getMagneticDeclination,
  greatCirclePoints,
  interpolate,
  tileResolution,
  trueBearing,
} from '../utils/geo.js';
import { getOverlayTuningSizeValue } from '../map/OverlayZoomTuning.js';
import { createLabelCanvas, measureTextWidth } from '../map/LabelCanvas.js';
import { connectMapServices } from '../map/MapServices.js';
import * as glRenderer from '../map/VectorGLRenderer.js';
import { ROUTE_INACTIVE_COLOR } from '../map/VectorGLRenderer.js';
import { savePrefs } from '../storage/PrefsManager.js';
import { isMobileLayout } from '../ui/Layout.js';
import { createRouteTiming } from './RouteTiming.js';

export const ROUTE_REDRAWN_EVENT = 'ventrel:route-redrawn';
export const ROUTE_HDG_FRAME_IMAGE = 'route-hdg-frame';
export const CAP_DRAG_FRAME_COLOR = '#22f4ff';
const IMAGE_PIXEL_RATIO = 2;
const HIT_LINE_WIDTH_PX = 15;
const MOBILE_INSERT_HIT_LINE_WIDTH_PX = 32;
const ARC_STEP_NM = 10;
const DEGENERATE_LEG_NM = 1e-9;
const MAX_TRIM_SHARE = 0.45;
const WAYPOINT_TRIM_PX = 14;
const DIRECT_TARGET_TRIM_PX = 19;
const ZOOM_GROWTH_BASE = 1.26;
const MARK_EPSILON_MIN = 0.001;
const TANGENT_FRACTION = 0.001;
const IMAGE_ZOOM = 13;
const DEFAULT_MIN_ZOOM = 2.5;
const DEFAULT_MAX_ZOOM = 13;
const MIN_SYMBOL_SCALE = 0.01;
const TEXT_FONT_FAMILY = '"Share Tech Mono"';
const CAP_TEXT_STROKE_PX = 4;
const TICK_TEXT_STROKE_PX = 2;
const TRIANGLE_SHARE = 0.44;
// Hachures du triangle du cadre, dans une boîte de référence de 300 × 173.
const HATCH_BOX = { width: 300, height: 173 };
const HATCH_SEGMENTS = [
  [103.82, 86.88, 186.48, 65.49],
  [74.34, 129.07, 205.55, 92.08],
  [43.71, 171.85, 225.79, 115.78],
  [144.86, 175.32, 242.55, 141.79],
  [128.10, 54.51, 173.18, 44.10],
];
// Rayon et trait du point de repère, comme son calque : valeurs aux zooms 5, 11 et 17.
const MARK_RADIUS_STOPS = [1.5, 5, 20];
const MARK_STROKE_STOPS = [0.5, 2, 8];
const MARK_STOP_ZOOMS = [5, 11, 17];

const BASE_STYLE = Object.freeze({
  lineColor: '#ff00ff',
  haloColor: '#000000',
  lineWeight: 6,
  haloWeight: 8,
  wpColor: '#ff00ff',
  wpHaloColor: '#000000',
  wpWeight: 5,
  wpRadius: 14,
  hdgColor: '#ff00ff',
  hdgWidth: 75,
  hdgHeight: 80,
  hdgFont: 30,
  hdgOffset: 90,
  hdgStroke: 2.5,
  tickRadius: 5,
  tickFont: 20,
  tickColor: '#ff00ff',
  tickHaloColor: '#000000',
});

const emptyCollection = () => ({ type: 'FeatureCollection', features: [] });
const collectionOf = (features) => ({ type: 'FeatureCollection', features });
const pointFeature = (point, properties) => ({
  type: 'Feature', geometry: { type: 'Point', coordinates: [point.lng, point.lat] }, properties,
});
const lineFeature = (points, properties) => ({
  type: 'Feature', geometry: { type: 'LineString', coordinates: points.map((p) => [p.lng, p.lat]) }, properties,
});
const finitePoint = (point) => Number.isFinite(point?.lat) && Number.isFinite(point?.lng);
const plainPoint = (point) => ({ lat: point.lat, lng: point.lng });

// Services du cœur de carte ; les essais les remplacent.
let mapCore = glRenderer;
export function _useRouteMapCore(core) {
  mapCore = core ?? glRenderer;
}

// Poignées d'édition retirées puis reposées à chaque redessin : RouteEditHandles s'y inscrit.
let editDecorations = { clear: () => {}, install: () => {} };
export function setRouteEditDecorations({ clear, install }) {
  editDecorations = { clear, install };
}

connectMapServices({ refreshRouteZoomGeometry: () => refreshRouteZoomGeometry() });

// --- Style ---

export function getRStyle() {
  return { ...BASE_STYLE };
}

export function pxPerNm(zoom, lat) {
  return METRES_PER_NAUTICAL_MILE / tileResolution(zoom, lat);
}

function tuningFactor(key, zoom) {
  const value = getOverlayTuningSizeValue(state.overlayZoomTuning, key, zoom);
  return Number.isFinite(value) && value > 0 ? value : 1;
}

export function computeRouteStyle(zoom, lat, baseStyle = getRStyle()) {
  const base = { ...BASE_STYLE, ...baseStyle };
  const nmPx = pxPerNm(zoom, lat);
  const factor = 2 ** ((zoom - 11) / 3);
  const scaled = (value, min) => Math.max(min, Math.round(value * factor));
  const baseCapWidth = Math.max(20, Math.round(2.0 * nmPx));
  const baseTimeFont = Math.max(6, Math.round(0.6 * nmPx));
  const hdgWidth = Math.max(20, Math.round(baseCapWidth * tuningFactor('route_hdg', zoom)));
  return {
    ...base,
    zoom,
    pxPerNm: nmPx,
    lineWeight: scaled(base.lineWeight, 1),
    haloWeight: scaled(base.haloWeight, 2),
    wpRadius: scaled(base.wpRadius, 3),
    wpWeight: scaled(base.wpWeight, 1),
    hdgWidth,
    hdgHeight: Math.max(20, Math.round((hdgWidth * base.hdgHeight) / base.hdgWidth)),
    hdgFont: Math.max(8, Math.round((hdgWidth * base.hdgFont) / base.hdgWidth)),
    hdgOffset: Math.max(15, Math.round((baseCapWidth * base.hdgOffset) / base.hdgWidth)),
    tickFont: Math.max(6, Math.round(baseTimeFont * tuningFactor('route_tick', zoom))),
    tickRadius: Math.max(2, Math.round((baseTimeFont * base.tickRadius) / base.tickFont)),
  };
}

// --- Textes ---

const boldFont = (fontSize) => `bold ${fontSize}px ${TEXT_FONT_FAMILY}`;

function textMetrics(text, fontSize = 11) {
  const fs = Math.max(1, Number.isFinite(fontSize) ? fontSize : 11);
  const font = boldFont(fs);
  const textWidth = measureTextWidth(text, font);
  const halo = Math.max(2, Math.round(0.12 * fs));
  const padding = halo + Math.max(4, Math.round(0.18 * fs));
  return {
    font,
    fontSize: fs,
    textWidth,
    halo,
    width: Math.ceil(Math.max(1.8 * fs, textWidth) + 2 * padding),
    height: Math.ceil(1.35 * fs + 2 * padding),
  };
}

function drawCentredText(context, text, x, y, { font, color, haloColor, haloWidth }) {
  context.font = font;
  context.textAlign = 'center';
  context.textBaseline = 'middle';
  context.lineJoin = 'round';
  context.lineWidth = haloWidth;
  context.strokeStyle = haloColor;
  context.strokeText(text, x, y);
  context.fillStyle = color;
  context.fillText(text, x, y);
}

function buildTextCanvas(text, fontSize, color, haloColor) {
  const metrics = textMetrics(text, fontSize);
  const made = createLabelCanvas(metrics.width, metrics.height, IMAGE_PIXEL_RATIO);
  if (!made) return null;
  drawCentredText(made.context, text, made.canvas.__cssWidth / 2, made.canvas.__cssHeight / 2, {
    font: metrics.font, color, haloColor, haloWidth: metrics.halo,
  });
  return made.canvas;
}

// « 45' » sous l'heure, puis « 1:05 », « 12:30 ».
export function formatTickLabel(minutes) {
  const total = Math.round(minutes);
  if (total < 60) return `${total}'`;
  return `${Math.floor(total / 60)}:${String(total % 60).padStart(2, '0')}`;
}

export function tickLabelBoxSize(minutes, fontSize) {
  const metrics = textMetrics(formatTickLabel(minutes), fontSize);
  return { width: metrics.textWidth + metrics.halo, height: metrics.fontSize };
}

// Décalage du centre de l'étiquette depuis le point de repère, en pixels du style.
function labelOffsetPx(minutes, fontSize) {
  const metrics = textMetrics(formatTickLabel(minutes), fontSize);
  return measureTextWidth('0', metrics.font) + (metrics.textWidth + metrics.halo) / 2;
}

export function tickLabelCenterOffset(minutes, style) {
  const radius = style.tickRadius;
  return radius + Math.max(1, Math.round(0.4 * radius)) / 2 + labelOffsetPx(minutes, style.tickFont);
}

export function buildTickCanvas(minutes, angle, fontSize) {
  const text = formatTickLabel(minutes);
  const metrics = textMetrics(text, fontSize);
  const side = Math.ceil(Math.hypot(metrics.width, metrics.height)) + 4;
  const made = createLabelCanvas(side, side, IMAGE_PIXEL_RATIO);
  if (!made) return null;
  const { context } = made;
  context.translate(side / 2, side / 2);
  context.rotate(((Number(angle) || 0) * Math.PI) / 180);
  drawCentredText(context, text, 0, 0, {
    font: metrics.font, color: BASE_STYLE.tickColor, haloColor: '#000000', haloWidth: TICK_TEXT_STROKE_PX,
  });
  return made.canvas;
}

// --- Cadre du cap ---

// Géométrie du cadre pointé vers le nord : triangle hachuré sur 44 % de la hauteur, rectangle
// dessous ; la toile est complétée en bas pour que le centre du rectangle soit son centre.
function capFrameLayout(style) {
  const margin = Math.ceil(style.hdgStroke);
  const width = style.hdgWidth;
  const height = style.hdgHeight;
  const triangleHeight = TRIANGLE_SHARE * height;
  const rectCentreY = margin + triangleHeight + (height - triangleHeight) / 2;
  return {
    margin, width, height, triangleHeight,
    canvasWidth: width + 2 * margin,
    canvasHeight: Math.ceil(2 * rectCentreY),
    rectCentreY,
  };
}

function drawCapFrame(context, style, layout, frameColor) {
  const { margin, width, height, triangleHeight } = layout;
  const left = margin;
  const top = margin;
  context.lineWidth = style.hdgStroke;
  context.strokeStyle = frameColor;
  context.lineJoin = 'miter';
  context.beginPath();
  context.moveTo(left + width / 2, top);
  context.lineTo(left + width, top + triangleHeight);
  context.lineTo(left, top + triangleHeight);
  context.closePath();
  context.stroke();
  const sx = width / HATCH_BOX.width;
  const sy = triangleHeight / HATCH_BOX.height;
  context.beginPath();
  for (const [x1, y1, x2, y2] of HATCH_SEGMENTS) {
    context.moveTo(left + x1 * sx, top + y1 * sy);
    context.lineTo(left + x2 * sx, top + y2 * sy);
  }
  context.stroke();
  context.strokeRect(left, top + triangleHeight, width, height - triangleHeight);
}

function buildCapFrameCanvas(style, frameColor = '#000000') {
  const layout = capFrameLayout(style);
  const made = createLabelCanvas(layout.canvasWidth, layout.canvasHeight, IMAGE_PIXEL_RATIO);
  if (!made) return null;
  drawCapFrame(made.context, style, layout, frameColor);
  return made.canvas;
}

// Le cadre et son texte ; `frameColor` cyan pour la copie qui suit un glisser.
export function buildCapCanvas(text, style, { frameColor = '#000000' } = {}) {
  const layout = capFrameLayout(style);
  const made = createLabelCanvas(layout.canvasWidth, layout.canvasHeight, IMAGE_PIXEL_RATIO);
  if (!made) return null;
  drawCapFrame(made.context, style, layout, frameColor);
  drawCentredText(made.context, String(text ?? ''), layout.canvasWidth / 2, layout.rectCentreY, {
    font: boldFont(style.hdgFont), color: style.hdgColor, haloColor: '#000000', haloWidth: CAP_TEXT_STROKE_PX,
  });
  return made.canvas;
}

// --- Caps ---

function declinationAt(point) {
  try {
    const value = getMagneticDeclination(point.lat, point.lng);
    return Number.isFinite(value) ? value : 0;
  } catch {
    return 0;
  }
}

// Texte « 093° » du cap, vrai ou magnétique selon le mode ; la déclinaison au cap (est positive).
export function routeHeadingForCap(trueHeadingDeg, capPosition) {
  const declination = declinationAt(capPosition);
  const heading = state.routeHeadingMode === 'true' ? trueHeadingDeg : trueHeadingDeg - declination;
  const degrees = Math.round((heading + 360) % 360) % 360;
  return { text: `${String(degrees).padStart(3, '0')}°`, declination };
}

// Le point déplacé de `offsetPx` pixels du style dans la direction vraie donnée.
export function offsetPoint(point, bearingDeg, offsetPx, pixelsPerNm = pxPerNm(currentZoom(), point.lat)) {
  return destPoint(point, bearingDeg, offsetPx / pixelsPerNm);
}

// --- Carte ---

function currentZoom() {
  const zoom = state.map?.getZoom?.();
  return Number.isFinite(zoom) ? zoom : DEFAULT_MAX_ZOOM;
}

function currentLat() {
  const lat = state.map?.getCenter?.()?.lat;
  return Number.isFinite(lat) ? lat : 46.5;
}

function zoomLimits() {
  const min = state.map?.getMinZoom?.();
  const max = state.map?.getMaxZoom?.();
  return {
    min: Number.isFinite(min) ? min : DEFAULT_MIN_ZOOM,
    max: Number.isFinite(max) ? max : DEFAULT_MAX_ZOOM,
  };
}

function mapBearing() {
  const bearing = state.map?.getMaplibreMap?.()?.getBearing?.();
  return Number.isFinite(bearing) ? bearing : 0;
}

// Angle à l'écran de la tangente à la branche, en degrés.
function screenTangentAngle(a, b, fraction) {
  const before = interpolate(a, b, Math.max(0, fraction - TANGENT_FRACTION));
  const after = interpolate(a, b, Math.min(1, fraction + TANGENT_FRACTION));
  const project = state.map?.latLngToContainerPoint?.bind(state.map);
  if (project) {
    const p = project(before);
    const q = project(after);
    if (Number.isFinite(p?.x) && Number.isFinite(q?.x) && (p.x !== q.x || p.y !== q.y)) {
      return (Math.atan2(q.y - p.y, q.x - p.x) * 180) / Math.PI;
    }
  }
  return trueBearing(before, after) - 90 - mapBearing();
}

const growAtZoom = (zoom, base = 1.26) => base ** (zoom - 11);

function exponentialStops(values, zoom) {
  const zooms = MARK_STOP_ZOOMS;
  if (zoom <= zooms[0]) return values[0];
  if (zoom >= zooms[zooms.length - 1]) return values[values.length - 1];
  const index = zoom < zooms[1] ? 1 : 2;
  const span = zooms[index] - zooms[index - 1];
  const ratio = (ZOOM_GROWTH_BASE ** (zoom - zooms[index - 1]) - 1) / (ZOOM_GROWTH_BASE ** span - 1);
  return values[index - 1] + (values[index] - values[index - 1]) * ratio;
}

const outerMarkRadius = (zoom) => exponentialStops(MARK_RADIUS_STOPS, zoom)
  + exponentialStops(MARK_STROKE_STOPS, zoom) / 2;

// --- État du module ---

const imageNames = new Map();
const canvasByName = new Map();
let previousTextNames = new Set();
let usedTextNames = new Set();
let frameKey = null;
let frameCanvas = null;
let decorationsHidden = false;
let lastDecorations = { hdg: emptyCollection(), ticks: emptyCollection(), tickLabels: emptyCollection() };
let lastCaps = [];
let lastLines = null;

function textImageName(prefix, text, fontSize, color, haloColor) {
  const key = `${prefix}|${text}|${fontSize}|${color}|${haloColor}`;
  let name = imageNames.get(key);
  if (!name) {
    name = `rtxt-${imageNames.size + 1}`;
    imageNames.set(key, name);
  }
  if (!canvasByName.has(name)) canvasByName.set(name, buildTextCanvas(text, fontSize, color, haloColor));
  return name;
}

// --- Géométrie des branches ---

// Les points tels quels : `_i` et `_seg` sont les index de `state.routePoints` que lit l'édition.
const routePoints = () => (Array.isArray(state.routePoints) ? state.routePoints : []);

function legLine(a, b, trimNm, inactive) {
  const lengthNm = distNM(a, b);
  let start = 0;
  let end = 1;
  if (lengthNm >= DEGENERATE_LEG_NM) {
    const trim = Math.min(trimNm, MAX_TRIM_SHARE * lengthNm);
    start = trim / lengthNm;
    end = 1 - trim / lengthNm;
  }
  return lineFeature(greatCirclePoints(a, b, ARC_STEP_NM, start, end), { _inactive: inactive });
}

function directLine(directTo, zoom, nmPx) {
  const lengthNm = distNM(directTo.from, directTo.to);
  let end = 1;
  if (lengthNm >= DEGENERATE_LEG_NM) {
    end = 1 - Math.min((DIRECT_TARGET_TRIM_PX * growAtZoom(zoom)) / nmPx, MAX_TRIM_SHARE * lengthNm) / lengthNm;
  }
  return lineFeature(greatCirclePoints(directTo.from, directTo.to, ARC_STEP_NM, 0, end), { _inactive: false, _direct: true });
}

// Un point seul est un départ (un terrain de départ posé, rien d'autre encore).
function waypointKind(index, count) {
  if (index === 0) return 'start';
  return index === count - 1 ? 'end' : 'mid';
}

function waypointFeatures(points, inactive, directTo) {
  const features = points.map((point, index) => pointFeature(point, {
    _t: waypointKind(index, points.length), _i: index, _inactive: inactive,
  }));
  if (points.length > 0 && finitePoint(state.alternateAirport)) {
    features.push(pointFeature(state.alternateAirport, { _t: 'end', _i: -1, _inactive: inactive }));
  }
  if (directTo) features.push(pointFeature(directTo.to, { _t: 'end', _i: -1, _inactive: false }));
  return features;
}

function buildLines(points, inactive, directTo) {
  const zoom = currentZoom();
  const nmPx = pxPerNm(zoom, currentLat());
  const trimNm = (WAYPOINT_TRIM_PX * growAtZoom(zoom)) / nmPx;
  const legs = [];
  for (let i = 0; i + 1 < points.length; i += 1) legs.push(legLine(points[i], points[i + 1], trimNm, inactive));
  lastLines = { zoom, count: points.length, trimNm, inactive, legs };
  return collectionOf([...legs, ...(directTo ? [directLine(directTo, zoom, nmPx)] : [])]);
}

function publishLinesAndCircles(points, inactive, directTo) {
  mapCore.setSourceData('route-line', buildLines(points, inactive, directTo));
  mapCore.setSourceData('route-wp', collectionOf(waypointFeatures(points, inactive, directTo)));
}

// --- Redessin complet ---

function timeMarks(a, b, segment, firstMin, endMin, elapsedMin, options) {
  const { interval, tickFont, color, haloColor, inactive, marks, labels } = options;
  for (let mark = firstMin; mark < endMin - MARK_EPSILON_MIN; mark += interval) {
    const fraction = segment.fractionAtMin(mark - elapsedMin);
    const position = interpolate(a, b, fraction);
    marks.push(pointFeature(position, { _inactive: inactive }));
    const text = formatTickLabel(mark);
    labels.push({
      position,
      minutes: mark,
      labelImg: textImageName('rtck-label', text, tickFont, color, haloColor),
      angle: screenTangentAngle(a, b, fraction) + 90 + mapBearing(),
    });
  }
}

function capFeature(position, bearing, text, style, color) {
  return pointFeature(position, {
    _labelImg: textImageName('rhdg-label', text, style.hdgFont, color, '#000000'),
    _bearing: bearing,
  });
}

function capPositionFor(stored, a, b, bearing, screenStyle) {
  if (finitePoint(stored)) return plainPoint(stored);
  const middle = interpolate(a, b, 0.5);
  return offsetPoint(middle, bearing + 90, screenStyle.hdgOffset, pxPerNm(screenStyle.zoom, middle.lat));
}

function symbolStops() {
  const { min, max } = zoomLimits();
  const stops = [min];
  for (let zoom = Math.floor(min * 2) / 2 + 0.5; zoom < max; zoom += 0.5) if (zoom > min) stops.push(zoom);
  if (max > min) stops.push(max);
  return stops;
}

// Échelles des symboles par arrêt de zoom ; écrit aussi les décalages `_tickOff<i>` des étiquettes.
function symbolScales(imageStyle, lat, labelTexts) {
  const stops = symbolStops();
  const interpolation = (ratioAt) => [
    'interpolate', ['linear'], ['zoom'], ...stops.flatMap((zoom) => [zoom, ratioAt(zoom)]),
  ];
  const styles = new Map(stops.map((zoom) => [zoom, computeRouteStyle(zoom, lat)]));
  const ratio = (value, reference) => Math.max(MIN_SYMBOL_SCALE, value / reference);
  const tickSize = (zoom) => ratio(styles.get(zoom).tickFont, imageStyle.tickFont);
  for (const label of labelTexts) {
    const offset = labelOffsetPx(label.minutes, imageStyle.tickFont);
    stops.forEach((zoom, index) => {
      label.properties[`_tickOff${index}`] = [offset + outerMarkRadius(zoom) / tickSize(zoom), 0];
    });
  }
  const offsetExpression = stops.length > 1
    ? ['interpolate', ['linear'], ['zoom'], ...stops.flatMap((zoom, index) => [
      zoom, ['array', 'number', 2, ['get', `_tickOff${index}`]],
    ])]
    : ['array', 'number', 2, ['get', '_tickOff0']];
  const single = (ratioAt) => (stops.length > 1 ? interpolation(ratioAt) : ratioAt(stops[0]));
  return {
    hdgIconSize: single((zoom) => ratio(styles.get(zoom).hdgWidth, imageStyle.hdgWidth)),
    hdgLabelSize: single((zoom) => ratio(styles.get(zoom).hdgFont, imageStyle.hdgFont)),
    tickLabelSize: single(tickSize),
    tickLabelOffset: offsetExpression,
  };
}

function publishImages(imageStyle) {
  const key = `${imageStyle.hdgWidth}|${imageStyle.hdgHeight}|${imageStyle.hdgStroke}|${IMAGE_PIXEL_RATIO}`;
  const frameChanged = key !== frameKey || !frameCanvas;
  if (frameChanged) {
    frameCanvas = buildCapFrameCanvas(imageStyle);
    frameKey = key;
    mapCore.setSourceData('route-hdg', emptyCollection());
  }
  const entries = [{
    name: ROUTE_HDG_FRAME_IMAGE, image: frameCanvas, options: { stable: !frameChanged, pixelRatio: IMAGE_PIXEL_RATIO },
  }];
  const posted = new Set([...usedTextNames, ...previousTextNames]);
  for (const name of posted) {
    const canvas = canvasByName.get(name);
    if (canvas) entries.push({ name, image: canvas, options: { stable: true, pixelRatio: IMAGE_PIXEL_RATIO } });
  }
  for (const name of [...canvasByName.keys()]) if (!posted.has(name)) canvasByName.delete(name);
  previousTextNames = usedTextNames;
  mapCore.updateRouteImages(entries);
}

function publishDecorations() {
  const shown = decorationsHidden
    ? { hdg: emptyCollection(), ticks: emptyCollection(), tickLabels: emptyCollection() }
    : lastDecorations;
  mapCore.setSourceData('route-ticks', shown.ticks);
  mapCore.setSourceData('route-hdg', shown.hdg);
  mapCore.setSourceData('route-tick-lbl', shown.tickLabels);
}

function setStats(text) {
  const element = globalThis.document?.getElementById?.('routeStats');
  if (element) element.textContent = text;
}

function finishRedraw(notifyProfile) {
  if (notifyProfile !== false) globalThis.window?._verticalProfileRouteChanged?.();
  globalThis.document?.dispatchEvent?.(new globalThis.Event(ROUTE_REDRAWN_EVENT));
}

function clearDrawing(notifyProfile) {
  for (const source of ['route-line', 'route-alt-line', 'route-wp', 'route-hit', 'route-ticks', 'route-hdg', 'route-tick-lbl']) {
    mapCore.setSourceData(source, emptyCollection());
  }
  mapCore.updateRouteImages([]);
  frameKey = null;
  previousTextNames = new Set();
  canvasByName.clear();
  lastDecorations = { hdg: emptyCollection(), ticks: emptyCollection(), tickLabels: emptyCollection() };
  lastCaps = [];
  lastLines = null;
  setStats(t('route.stats.empty'));
  state.routeHeadingDeclinationAverage = null;
  refreshRouteHeadingModeControl();
  finishRedraw(notifyProfile);
}

export function redrawRoute({ notifyProfile = true } = {}) {
  editDecorations.clear();
  const points = routePoints();
  const directTo = activeDirectTo();
  if (points.length === 0 && !directTo) {
    clearDrawing(notifyProfile);
    return;
  }
  const inactive = directTo !== null;
  const timing = createRouteTiming();
  const zoom = currentZoom();
  const lat = currentLat();
  const screenStyle = computeRouteStyle(zoom, lat);
  const imageStyle = computeRouteStyle(Math.max(zoom, Math.min(zoomLimits().max, IMAGE_ZOOM)), lat);
  publishLinesAndCircles(points, inactive, directTo);

  usedTextNames = new Set();
  const routeColor = inactive ? ROUTE_INACTIVE_COLOR : imageStyle.hdgColor;
  const tickColor = inactive ? ROUTE_INACTIVE_COLOR : imageStyle.tickColor;
  const interval = Number(state.tickInterval) > 0 ? Number(state.tickInterval) : 1;
  const hits = [];
  const caps = [];
  const capFeatures = [];
  const marks = [];
  const labels = [];
  const declinations = [];
  const markOptions = (color, markInactive) => ({
    interval, tickFont: imageStyle.tickFont, color, haloColor: imageStyle.tickHaloColor, inactive: markInactive, marks, labels,
  });
  // Le cadre suit la route ; le texte donne le cap à tenir (corrigé du vent prévu quand il s'applique).
  const addCap = (position, bearing, color, handle, correctionDeg = 0) => {
    const heading = routeHeadingForCap(bearing + (Number.isFinite(correctionDeg) ? correctionDeg : 0), position);
    const feature = capFeature(position, bearing, heading.text, imageStyle, color);
    capFeatures.push(feature);
    if (handle) {
      caps.push({
        ...handle, lngLat: plainPoint(position), widthPx: screenStyle.hdgWidth, heightPx: screenStyle.hdgHeight, text: heading.text,
      });
    }
    return heading;
  };

  let totalNm = 0;
  let elapsedMin = 0;
  for (let i = 0; i + 1 < points.length; i += 1) {
    const a = points[i];
    const b = points[i + 1];
    const bearing = trueBearing(a, b);
    const lengthNm = distNM(a, b);
    const segment = timing.segment(totalNm, lengthNm);
    hits.push(lineFeature(greatCirclePoints(a, b, ARC_STEP_NM), { _seg: i }));
    const position = capPositionFor(state.hdgPositions?.[i], a, b, bearing, screenStyle);
    declinations.push(addCap(position, bearing, routeColor, { kind: 'leg', index: i }, segment.windCorrectionDeg).declination);
    const first = Math.ceil((elapsedMin + MARK_EPSILON_MIN) / interval) * interval;
    timeMarks(a, b, segment, first, elapsedMin + segment.segMin, elapsedMin, markOptions(tickColor, inactive));
    totalNm += lengthNm;
    elapsedMin += segment.segMin;
  }

  const altFeatures = [];
  const alternate = state.alternateAirport;
  if (points.length > 0 && finitePoint(alternate)) {
    const origin = points[points.length - 1];
    const lengthNm = distNM(origin, alternate);
    const bearing = trueBearing(origin, alternate);
    const segment = timing.segment(totalNm, lengthNm, true);
    altFeatures.push(legLine(origin, alternate, lastLines.trimNm, inactive));
    const position = capPositionFor(state.alternateHdgPosition, origin, alternate, bearing, screenStyle);
    addCap(position, bearing, routeColor, { kind: 'alternate', index: 0 });
    timeMarks(origin, alternate, segment, interval, segment.segMin, 0, markOptions(tickColor, inactive));
  }

  if (directTo) {
    const lengthNm = distNM(directTo.from, directTo.to);
    const bearing = trueBearing(directTo.from, directTo.to);
    const speedKt = Number(directTo.groundSpeedKt);
    const minutes = speedKt > 0 ? (lengthNm / speedKt) * 60 : 0;
    const middle = interpolate(directTo.from, directTo.to, 0.5);
    addCap(offsetPoint(middle, bearing + 90, screenStyle.hdgOffset, pxPerNm(zoom, middle.lat)), bearing, imageStyle.hdgColor, null);
    const segment = { fractionAtMin: (mark) => (minutes > 0 ? mark / minutes : 0) };
    timeMarks(directTo.from, directTo.to, segment, interval, minutes, 0, markOptions(imageStyle.tickColor, false));
  }

  for (const feature of capFeatures) usedTextNames.add(feature.properties._labelImg);
  for (const label of labels) usedTextNames.add(label.labelImg);
  const labelFeatures = labels.map((label) => {
    const properties = { _labelImg: label.labelImg, _angle: label.angle };
    label.properties = properties;
    return pointFeature(label.position, properties);
  });
  const scales = symbolScales(imageStyle, lat, labels);

  mapCore.setRouteHitLineWidth(isMobileLayout() && state.mobileFplEditMode
    ? MOBILE_INSERT_HIT_LINE_WIDTH_PX
    : HIT_LINE_WIDTH_PX);
  publishImages(imageStyle);
  mapCore.setSourceData('route-alt-line', collectionOf(altFeatures));
  mapCore.setSourceData('route-hit', collectionOf(hits));
  lastDecorations = { hdg: collectionOf(capFeatures), ticks: collectionOf(marks), tickLabels: collectionOf(labelFeatures) };
  lastCaps = capFeatures.map((_, index) => caps[index] ?? null);
  publishDecorations();

  state.routeHeadingDeclinationAverage = declinations.length
    ? declinations.reduce((sum, value) => sum + value, 0) / declinations.length
    : null;
  refreshRouteHeadingModeControl();
  mapCore.setRouteSymbolScales(scales);
  editDecorations.install({ caps });
  setStats(t('route.stats', {
    points: points.length, distance: totalNm.toFixed(1), minutes: Math.round(elapsedMin),
  }));
  finishRedraw(notifyProfile);
}

// Fin de zoom : seules les lignes (rognées selon le zoom) sont refaites.
export function refreshRouteZoomGeometry() {
  const points = routePoints();
  const directTo = activeDirectTo();
  if (points.length === 0 && !directTo) return;
  mapCore.setSourceData('route-line', buildLines(points, directTo !== null, directTo));
}

// Glisser d'un point : lignes et cercles des deux branches qui touchent le point (toutes si le
// nombre de points ou le zoom a changé), une fois par image au plus.
export function refreshRouteDragGeometry(pointIndex) {
  const points = routePoints();
  const directTo = activeDirectTo();
  const inactive = directTo !== null;
  const zoom = currentZoom();
  if (!lastLines || lastLines.count !== points.length || lastLines.zoom !== zoom || lastLines.inactive !== inactive) {
    publishLinesAndCircles(points, inactive, directTo);
    return;
  }
  for (const leg of [pointIndex - 1, pointIndex]) {
    if (leg >= 0 && leg + 1 < points.length) {
      lastLines.legs[leg] = legLine(points[leg], points[leg + 1], lastLines.trimNm, inactive);
    }
  }
  const nmPx = pxPerNm(zoom, currentLat());
  mapCore.setSourceData('route-line', collectionOf([
    ...lastLines.legs, ...(directTo ? [directLine(directTo, zoom, nmPx)] : []),
  ]));
  mapCore.setSourceData('route-wp', collectionOf(waypointFeatures(points, inactive, directTo)));
}

// Pendant un glisser : caps, repères de temps et leurs étiquettes cachés.
export function setRouteDecorationsHidden(hidden) {
  const next = Boolean(hidden);
  if (next === decorationsHidden) return;
  decorationsHidden = next;
  publishDecorations();
}

// Glisser d'un cap : le cap dessiné quitte sa source ({ kind: 'leg' | 'alternate', index }).
export function removeRouteCapFromSource(cap) {
  const matches = (entry) => entry && entry.kind === cap?.kind && (cap.kind === 'alternate' || entry.index === cap.index);
  const at = lastCaps.findIndex(matches);
  if (at < 0) return;
  const features = lastDecorations.hdg.features.filter((_, index) => index !== at);
  lastCaps = lastCaps.filter((_, index) => index !== at);
  lastDecorations = { ...lastDecorations, hdg: collectionOf(features) };
  if (!decorationsHidden) mapCore.setSourceData('route-hdg', lastDecorations.hdg);
}

export function activeDirectTo(directTo = state.flightDirectTo) {
  return directTo && finitePoint(directTo.from) && finitePoint(directTo.to) ? directTo : null;
}

export function routeIsInactive() {
  return activeDirectTo() !== null;
}

// --- Mode de cap ---

function declinationText(average) {
  if (!Number.isFinite(average)) return '--';
  const magnitude = Math.abs(average);
  const side = magnitude < 0.05 ? '' : (average > 0 ? ' E' : ' W');
  return `${magnitude.toFixed(1)}°${side}`;
}

export function toggleRouteHeadingMode() {
  state.routeHeadingMode = state.routeHeadingMode === 'true' ? 'magnetic' : 'true';
  Promise.resolve()
    .then(() => savePrefs({ routeHeadingMode: state.routeHeadingMode }))
    .catch((error) => console.error('[route] préférence du mode de cap non enregistrée', error));
  refreshRouteHeadingModeControl();
  redrawRoute();
}

export function refreshRouteHeadingModeControl() {
  const button = globalThis.document?.getElementById?.('headingModeBtn');
  if (!button) return;
  const isTrue = state.routeHeadingMode === 'true';
  button.textContent = t(isTrue ? 'route.heading.true.short' : 'route.heading.magnetic.short');
  button.classList.toggle('active', isTrue);
  button.setAttribute('aria-pressed', String(isTrue));
  button.title = t(isTrue ? 'route.heading.showMagnetic' : 'route.heading.showTrue', {
    declination: declinationText(state.routeHeadingDeclinationAverage),
  });
}
