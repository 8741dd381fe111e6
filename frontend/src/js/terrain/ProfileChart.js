// Dessin du graphique du profil vertical : géométrie du SVG étiré en largeur, fenêtre de vue
// (distance × altitude) et ses bornes, graduations, relief, eau, espaces aériens, plan vertical
// (repères, alertes, poignées de contrainte) et repères des points de la route.
// Les textes venus des données passent tous par `textContent`.

import { t } from '../i18n.js';
import { state } from '../state.js';
import { isMobileLayout } from '../ui/Layout.js';
import { distNM } from '../utils/geo.js';
import {
  altitudeAtDistance,
  buildAlternateVerticalPlanProfile,
  buildVerticalPlanProfile,
  ensureEndpointConstraints,
  ensureVerticalPlan,
  formatConstraintAltitudeFt,
  normalizeConstraints,
  planKey,
} from './VerticalPlan.js';
import { profileTerrainAltitudeFt } from './ProfileData.js';

const SVG_NS = 'http://www.w3.org/2000/svg';
export const CHART_VIEWBOX_WIDTH = 1000;
export const CHART_INITIAL_HEIGHT = 248;
export const PROFILE_MAX_ALTITUDE_FT = 50000;
export const PROFILE_MIN_ALTITUDE_SPAN_FT = 300;
const BASE_BOX = { left: 38, right: 984, top: 6, bottom: 204 };
// Hauteur du tracé dans le panneau à sa hauteur par défaut (258 px, SVG de 248).
const DEFAULT_PLOT_HEIGHT = BASE_BOX.bottom - BASE_BOX.top;
const ALTITUDE_TICK_STEPS_FT = [100, 250, 500, 1000, 2000, 5000, 10000];
const DEFAULT_VIEW_FLOOR_FT = 3000;
const WEATHER_VIEW_FLOOR_FT = 12500;
const CHAR_WIDTH_EM = 0.66;
const WAYPOINT_LABEL_GAP_PX = 4;
const MARKER_SLACK = 28;
const CONSTRAINT_SLACK = 34;
const AIRSPACE_VIEW_MARGIN_NM = 0.5;
const MARKER_DOT_OFFSET = 5;
const HATCH_SPACING = 8;
const HATCHED_TYPES = new Set(['PROHIBITED', 'RESTRICTED']);
const LAYER_IDS = [
  ['profileGrid', 'g'], ['profileWeather', 'g'], ['profileWeatherLabels', 'g'], ['profileAirspaces', 'g', true],
  ['profileFill', 'path', true], ['profileLine', 'path', true], ['profileWaterLine', 'path', true],
  ['profilePlannedHit', 'path', true], ['profilePlannedLine', 'path', true], ['profileAlternatePlannedLine', 'path', true],
  ['profileWarnings', 'g', true], ['profileMarkers', 'g'], ['profileWaypoints', 'g'], ['profileConstraints', 'g'],
  ['profileFlightAircraft', 'g'], ['profileCursorLine', 'line'],
];
const CLIP_ID = 'profileChartClip';

const finite = (value) => typeof value === 'number' && Number.isFinite(value);
const clamp = (value, low, high) => Math.min(high, Math.max(low, value));
const num = (value) => (finite(value) ? Number(value.toFixed(2)) : 0);

// --- Géométrie -----------------------------------------------------------------------------------

const metrics = { svg: null, height: CHART_INITIAL_HEIGHT, s: 1, k: 1, ...BASE_BOX, key: '' };
let measuredRect = null;

export function chartMetrics() {
  return metrics;
}

// Une mesure du SVG au plus par image.
function measureSvg(svg) {
  if (measuredRect) return measuredRect;
  const rect = svg.getBoundingClientRect?.() ?? { width: 0, height: 0, left: 0, top: 0 };
  const raf = globalThis.requestAnimationFrame ?? globalThis.window?.requestAnimationFrame;
  if (typeof raf === 'function') {
    measuredRect = rect;
    raf(() => { measuredRect = null; });
  }
  return rect;
}

export function forgetChartMeasure() {
  measuredRect = null;
}

export function updateChartMetrics(svg = metrics.svg) {
  if (!svg) return metrics;
  if (metrics.svg !== svg) {
    metrics.svg = svg;
    metrics.key = '';
    ensureChartLayers(svg);
  }
  const rect = measureSvg(svg);
  // SVG caché (panneau fermé) : la géométrie précédente reste.
  const s = rect.width > 0 ? Math.max(0.05, rect.width / CHART_VIEWBOX_WIDTH) : metrics.s;
  const k = isMobileLayout() ? 1.2 : 1;
  const height = rect.height > 0 ? Math.round(rect.height) : metrics.height;
  svg.style?.setProperty('--vp-text-unstretch', (1 / s).toFixed(4));
  const key = `${height}|${k}|${s}`;
  if (key === metrics.key) return metrics;
  const measured = rect.width > 0 || metrics.key !== '';
  Object.assign(metrics, {
    height, s, k, key,
    left: measured && rect.width > 0 ? (40 * k) / s : BASE_BOX.left,
    right: BASE_BOX.right,
    top: 6 * k,
    bottom: height - (44 + 18 * (k - 1)),
  });
  svg.setAttribute('viewBox', `0 0 ${CHART_VIEWBOX_WIDTH} ${height}`);
  svg.setAttribute('preserveAspectRatio', 'none');
  svg.style?.setProperty('--vp-label-font-size', `${10 * k}px`);
  svg.style?.setProperty('--vp-constraint-font-size', `${13 * k}px`);
  const cursor = svg.querySelector('#profileCursorLine');
  cursor?.setAttribute('y1', num(metrics.top));
  cursor?.setAttribute('y2', num(metrics.bottom));
  const clipRect = svg.querySelector(`#${CLIP_ID} rect`);
  if (clipRect) {
    clipRect.setAttribute('x', num(metrics.left));
    clipRect.setAttribute('y', num(metrics.top));
    clipRect.setAttribute('width', num(metrics.right - metrics.left));
    clipRect.setAttribute('height', num(Math.max(0, metrics.bottom - metrics.top)));
  }
  return metrics;
}

function svgElement(tag, attributes = {}, parent = null) {
  const element = document.createElementNS(SVG_NS, tag);
  for (const [name, value] of Object.entries(attributes)) {
    if (value !== undefined && value !== null) element.setAttribute(name, String(value));
  }
  parent?.appendChild(element);
  return element;
}

function svgText(x, y, text, attributes = {}, parent = null) {
  const element = svgElement('text', { x: num(x), y: num(y), ...attributes }, parent);
  element.textContent = text;
  anchorProfileTextOrigin(element);
  return element;
}

// Les couches absentes du document sont créées dans l'ordre de dessin, avec le découpage.
export function ensureChartLayers(svg) {
  let defs = svg.querySelector('defs');
  if (!defs) defs = svg.insertBefore(svgElement('defs'), svg.firstChild);
  if (!svg.querySelector(`#${CLIP_ID}`)) {
    const clip = svgElement('clipPath', { id: CLIP_ID }, defs);
    svgElement('rect', { x: BASE_BOX.left, y: BASE_BOX.top, width: BASE_BOX.right - BASE_BOX.left, height: BASE_BOX.bottom - BASE_BOX.top }, clip);
  }
  for (const [id, tag, clipped] of LAYER_IDS) {
    let element = svg.querySelector(`#${id}`);
    if (!element) element = svgElement(tag, { id }, svg);
    if (clipped) element.setAttribute('clip-path', `url(#${CLIP_ID})`);
  }
  const cursor = svg.querySelector('#profileCursorLine');
  cursor.classList.add('vp-cursor-line');
  if (!cursor.hasAttribute('visibility')) cursor.setAttribute('visibility', 'hidden');
  const Observer = globalThis.window?.MutationObserver ?? globalThis.MutationObserver;
  if (!svg.__vpTextObserver && typeof Observer === 'function') {
    svg.__vpTextObserver = new Observer((records) => {
      for (const record of records) record.addedNodes.forEach((node) => { if (node.nodeType === 1) anchorProfileTextOrigin(node); });
    });
    svg.__vpTextObserver.observe(svg, { childList: true, subtree: true });
  }
}

const layer = (id) => metrics.svg?.querySelector(`#${id}`) ?? null;

function clearLayer(id) {
  const element = layer(id);
  if (!element) return null;
  if (element.tagName.toLowerCase() === 'path') element.setAttribute('d', '');
  else element.replaceChildren();
  return element;
}

// Chaque texte est ramené à ses proportions autour de son propre point.
export function anchorProfileTextOrigin(element) {
  if (!element) return;
  const texts = element.tagName?.toLowerCase() === 'text' ? [element] : [...(element.querySelectorAll?.('text') ?? [])];
  for (const text of texts) {
    const x = Number.parseFloat(text.getAttribute('x'));
    const y = Number.parseFloat(text.getAttribute('y'));
    text.style.transformOrigin = `${finite(x) ? x : 0}px ${finite(y) ? y : 0}px`;
  }
}

// --- Coordonnées ---------------------------------------------------------------------------------

export function xFromDistance(distanceNm, view) {
  const { left, right } = metrics;
  return left + ((distanceNm - view.xMinNm) / Math.max(0.001, view.xMaxNm - view.xMinNm)) * (right - left);
}

export function distanceFromX(x, view) {
  const { left, right } = metrics;
  const ratio = (clamp(x, left, right) - left) / Math.max(1e-9, right - left);
  return view.xMinNm + ratio * Math.max(0.001, view.xMaxNm - view.xMinNm);
}

export function yFromAltitude(altitudeFt, view) {
  const { top, bottom } = metrics;
  return bottom - ((altitudeFt - view.yMinFt) / Math.max(1, view.yMaxFt - view.yMinFt)) * (bottom - top);
}

export function altitudeFromY(y, view) {
  const { top, bottom } = metrics;
  const ratio = (bottom - clamp(y, top, bottom)) / Math.max(1e-9, bottom - top);
  return view.yMinFt + ratio * Math.max(1, view.yMaxFt - view.yMinFt);
}

// Point d'un événement du pointeur en unités du graphique.
export function chartPointFromEvent(svg, event) {
  const rect = measureSvg(svg);
  const width = rect.width > 0 ? rect.width : CHART_VIEWBOX_WIDTH * metrics.s;
  const height = rect.height > 0 ? rect.height : metrics.height;
  return {
    x: ((event.clientX - (rect.left ?? 0)) * CHART_VIEWBOX_WIDTH) / width,
    y: ((event.clientY - (rect.top ?? 0)) * metrics.height) / height,
    widthPx: width,
    heightPx: height,
  };
}

export function isInsidePlotBox(point) {
  return point.x >= metrics.left && point.x <= metrics.right && point.y >= metrics.top && point.y <= metrics.bottom;
}

// --- Fenêtre de vue ------------------------------------------------------------------------------

export function altitudeTickStepFt(spanFt) {
  const target = Math.max(100, finite(spanFt) ? spanFt / 5 : 0);
  let best = ALTITUDE_TICK_STEPS_FT[0];
  for (const step of ALTITUDE_TICK_STEPS_FT) {
    if (Math.abs(step - target) < Math.abs(best - target)) best = step;
  }
  return best;
}

export function clampProfileView(view, totalNm) {
  if (!finite(totalNm) || totalNm <= 0) {
    return { xMinNm: 0, xMaxNm: 1, yMinFt: 0, yMaxFt: DEFAULT_VIEW_FLOOR_FT, yTickFt: altitudeTickStepFt(DEFAULT_VIEW_FLOOR_FT) };
  }
  const minRange = Math.min(totalNm, Math.max(1, totalNm * 0.04));
  let xMin = finite(view?.xMinNm) ? view.xMinNm : 0;
  let xMax = finite(view?.xMaxNm) ? view.xMaxNm : totalNm;
  if (xMax < xMin) [xMin, xMax] = [xMax, xMin];
  const range = clamp(xMax - xMin, minRange, totalNm);
  const centre = (xMin + xMax) / 2;
  xMin = clamp(centre - range / 2, 0, totalNm - range);
  const yMinRaw = finite(view?.yMinFt) ? view.yMinFt : 0;
  const yMaxRaw = finite(view?.yMaxFt) ? view.yMaxFt : yMinRaw + DEFAULT_VIEW_FLOOR_FT;
  const span = clamp(Math.abs(yMaxRaw - yMinRaw), PROFILE_MIN_ALTITUDE_SPAN_FT, PROFILE_MAX_ALTITUDE_FT);
  const yMin = clamp(Math.min(yMinRaw, yMaxRaw), 0, PROFILE_MAX_ALTITUDE_FT - span);
  const tick = finite(view?.yTickFt) && view.yTickFt > 0 ? view.yTickFt : altitudeTickStepFt(span);
  return { xMinNm: xMin, xMaxNm: xMin + range, yMinFt: yMin, yMaxFt: yMin + span, yTickFt: tick };
}

export function centeredAltitudeWindow(altitudeFt, spanFt) {
  const span = finite(spanFt) ? clamp(spanFt, PROFILE_MIN_ALTITUDE_SPAN_FT, PROFILE_MAX_ALTITUDE_FT) : DEFAULT_VIEW_FLOOR_FT;
  const centre = finite(altitudeFt) ? altitudeFt : 0;
  const yMinFt = clamp(centre - span / 2, 0, PROFILE_MAX_ALTITUDE_FT - span);
  return { yMinFt, yMaxFt: yMinFt + span, yTickFt: altitudeTickStepFt(span) };
}

// Vue par défaut : tout le profil, hauteur au-dessus du plus haut relief ou chemin prévu.
export function defaultProfileView(totalNm, highestFt, { weatherActive = false } = {}) {
  const top = finite(highestFt) ? Math.ceil((highestFt + 500) / 500) * 500 : 0;
  const base = Math.max(DEFAULT_VIEW_FLOOR_FT, top, weatherActive ? WEATHER_VIEW_FLOOR_FT : 0);
  const ratio = Math.max(1, metrics.bottom - metrics.top) / DEFAULT_PLOT_HEIGHT;
  // Un panneau plus bas que celui par défaut réduit la hauteur montrée, jamais sous le plus haut
  // relief ou chemin prévu : la croisière reste dans le graphique.
  const yMaxFt = Math.min(PROFILE_MAX_ALTITUDE_FT, Math.max(base * ratio, top));
  return {
    xMinNm: 0,
    xMaxNm: Math.max(1, finite(totalNm) ? totalNm : 0),
    yMinFt: 0,
    yMaxFt,
    yTickFt: altitudeTickStepFt(Math.max(base, yMaxFt)),
  };
}

export function distanceTickIntervalNm(xMin, xMax, target = 7) {
  const wanted = Math.abs(xMax - xMin) / Math.max(1, target - 1);
  if (!finite(wanted) || wanted <= 0) return 1;
  const power = 10 ** Math.floor(Math.log10(wanted));
  for (const scale of [0.1, 1, 10, 100]) {
    for (const base of [2, 5, 10]) {
      const step = base * power * scale;
      if (step >= wanted - 1e-12) return Number(step.toPrecision(12));
    }
  }
  return 1000 * power;
}

function decimalsFor(step) {
  if (step >= 1) return 0;
  for (let decimals = 1; decimals < 2; decimals += 1) {
    if (Math.abs(step * 10 ** decimals - Math.round(step * 10 ** decimals)) < 1e-9) return decimals;
  }
  return 2;
}

export function horizontalDistanceTicks(view) {
  const step = distanceTickIntervalNm(view.xMinNm, view.xMaxNm);
  const decimals = decimalsFor(step);
  const ticks = [];
  const first = Math.ceil(view.xMinNm / step - 1e-9);
  for (let index = first; index * step <= view.xMaxNm + 1e-9 && ticks.length < 1000; index += 1) {
    const nm = Number((index * step).toFixed(9));
    ticks.push({ nm, label: `${nm.toFixed(decimals)} NM` });
  }
  return ticks;
}

function altitudeTicks(view) {
  const step = view.yTickFt > 0 ? view.yTickFt : altitudeTickStepFt(view.yMaxFt - view.yMinFt);
  const ticks = [];
  for (let ft = Math.ceil(view.yMinFt / step - 1e-9) * step; ft <= view.yMaxFt + 1e-6 && ticks.length < 1000; ft += step) ticks.push(ft);
  return ticks;
}

// --- Grille, message ------------------------------------------------------------------------------

export function drawGrid(view) {
  const grid = clearLayer('profileGrid');
  if (!grid) return;
  const { left, right, top, bottom, k, s } = metrics;
  for (const ft of altitudeTicks(view)) {
    const y = yFromAltitude(ft, view);
    if (y < top - 0.5 || y > bottom + 0.5) continue;
    svgElement('line', { class: 'vp-grid-line', x1: num(left), x2: num(right), y1: num(y), y2: num(y) }, grid);
    svgText(left - (6 * k) / s, y, String(Math.round(ft)), { class: 'vp-axis-label vp-altitude-label', 'text-anchor': 'end', 'dominant-baseline': 'middle' }, grid);
  }
  for (const tick of horizontalDistanceTicks(view)) {
    const x = xFromDistance(tick.nm, view);
    if (x < left - 0.5 || x > right + 0.5) continue;
    svgElement('line', { class: 'vp-grid-line vp-grid-line-faint', x1: num(x), x2: num(x), y1: num(top), y2: num(bottom) }, grid);
    svgText(x, bottom + 18 * k, tick.label, { class: 'vp-axis-label vp-distance-label', 'text-anchor': 'middle' }, grid);
  }
  drawAxes(grid);
  if (!isMobileLayout()) svgText(right - 62, bottom + 34 * k, 'Distance', { class: 'vp-axis-title', 'text-anchor': 'middle' }, grid);
}

function drawAxes(grid) {
  const { left, right, top, bottom } = metrics;
  svgElement('line', { class: 'vp-axis', x1: num(left), x2: num(right), y1: num(bottom), y2: num(bottom) }, grid);
  svgElement('line', { class: 'vp-axis', x1: num(left), x2: num(left), y1: num(top), y2: num(bottom) }, grid);
}

export function setChartMessage(text) {
  const grid = clearLayer('profileGrid');
  if (!grid) return;
  const { left, right, top, bottom } = metrics;
  drawAxes(grid);
  svgText((left + right) / 2, (top + bottom) / 2, text ?? '', { class: 'vp-message', 'text-anchor': 'middle', 'dominant-baseline': 'middle' }, grid);
}

// Vide toutes les couches dessinées (état vide du panneau).
export function clearProfileChart() {
  for (const [id] of LAYER_IDS) {
    if (id !== 'profileCursorLine') clearLayer(id);
  }
  Object.assign(chartState, { profile: null, view: null, planProfile: null, alternatePlanProfile: null, sections: [], effectiveConstraints: [] });
}

// --- Relief et eau ----------------------------------------------------------------------------------

function polyline(points) {
  return points.map(([x, y], index) => `${index === 0 ? 'M' : 'L'}${num(x)} ${num(y)}`).join(' ');
}

export function buildTerrainSvgPaths(profile, view) {
  const samples = (Array.isArray(profile) ? profile : []).filter((sample) => finite(sample?.distanceNm));
  if (samples.length < 2 || !view) return { line: '', fill: '' };
  const points = samples.map((sample) => [xFromDistance(sample.distanceNm, view), yFromAltitude(profileTerrainAltitudeFt(sample), view)]);
  const line = polyline(points);
  const bottom = num(metrics.bottom);
  const fill = `${line} L${num(points[points.length - 1][0])} ${bottom} L${num(points[0][0])} ${bottom} Z`;
  return { line, fill };
}

function waterPath(intervals, view) {
  const y = num(yFromAltitude(0, view));
  return (Array.isArray(intervals) ? intervals : [])
    .filter((interval) => finite(interval?.fromNm) && finite(interval?.toNm) && interval.toNm > interval.fromNm)
    .map((interval) => `M${num(xFromDistance(interval.fromNm, view))} ${y} L${num(xFromDistance(interval.toNm, view))} ${y}`)
    .join(' ');
}

// --- Espaces aériens ----------------------------------------------------------------------------------

function dashText(dash) {
  if (Array.isArray(dash)) return dash.filter(finite).join(' ') || null;
  return typeof dash === 'string' && dash.trim() !== '' ? dash : null;
}

function sectionShape(section, view) {
  const points = (Array.isArray(section?.points) ? section.points : []).filter((point) => finite(point?.distanceNm)
    && finite(point?.lowerFt) && finite(point?.upperFt)
    && point.distanceNm >= view.xMinNm - AIRSPACE_VIEW_MARGIN_NM && point.distanceNm <= view.xMaxNm + AIRSPACE_VIEW_MARGIN_NM);
  if (points.length === 0) return null;
  if (points.length === 1) {
    const [point] = points;
    const x = xFromDistance(point.distanceNm, view);
    const upper = yFromAltitude(point.upperFt, view);
    const lower = yFromAltitude(point.lowerFt, view);
    return { d: polyline([[x - 3, upper], [x + 3, upper], [x + 3, lower], [x - 3, lower]]) + ' Z', xMin: x - 3, xMax: x + 3, yMin: upper, yMax: lower };
  }
  const upper = points.map((point) => [xFromDistance(point.distanceNm, view), yFromAltitude(point.upperFt, view)]);
  const lower = points.map((point) => [xFromDistance(point.distanceNm, view), yFromAltitude(point.lowerFt, view)]).reverse();
  const all = [...upper, ...lower];
  return {
    d: `${polyline(all)} Z`,
    xMin: Math.min(...all.map((p) => p[0])),
    xMax: Math.max(...all.map((p) => p[0])),
    yMin: Math.min(...all.map((p) => p[1])),
    yMax: Math.max(...all.map((p) => p[1])),
  };
}

function hatchPath(shape) {
  const lines = [];
  const height = shape.yMax - shape.yMin;
  for (let x = shape.xMin - height; x <= shape.xMax && lines.length < 2000; x += HATCH_SPACING) {
    lines.push(`M${num(x)} ${num(shape.yMax)} L${num(x + height)} ${num(shape.yMin)}`);
  }
  return lines.join(' ');
}

export function airspaceTooltip(section) {
  return [section?.label, section?.limits].filter((part) => typeof part === 'string' && part !== '').join(' · ');
}

// Style d'une coupe : { fill, fillOpacity, stroke, strokeWidth, dash, band {color, opacity, width}, hatch }.
export function renderAirspaces(sections, view) {
  const group = clearLayer('profileAirspaces');
  if (!group || !view) return;
  (Array.isArray(sections) ? sections : []).forEach((section, index) => {
    const shape = sectionShape(section, view);
    if (!shape) return;
    const style = section.style ?? {};
    const type = String(section.feature?.properties?.type ?? '').toUpperCase();
    const item = svgElement('g', { class: `vp-airspace vp-airspace-${section.kind ?? 'other'}` }, group);
    if (style.band && finite(style.band.width)) {
      svgElement('path', {
        class: 'vp-airspace-band', d: shape.d, fill: 'none', stroke: style.band.color, 'stroke-opacity': style.band.opacity, 'stroke-width': style.band.width,
      }, item);
    }
    const fill = style.fill ?? '#aaaaaa';
    const path = svgElement('path', {
      class: 'vp-airspace-shape',
      d: shape.d,
      fill,
      'fill-opacity': finite(style.fillOpacity) ? style.fillOpacity : 0,
      stroke: style.stroke ?? fill,
      'stroke-width': Math.max(0.6, finite(style.strokeWidth) ? style.strokeWidth : 0.6),
      'stroke-dasharray': dashText(style.dash),
    }, item);
    const title = svgElement('title', {}, path);
    title.textContent = airspaceTooltip(section);
    if (style.hatch === true || HATCHED_TYPES.has(type)) {
      const clipId = `vp-airspace-clip-${index}`;
      const clip = svgElement('clipPath', { id: clipId }, item);
      svgElement('path', { d: shape.d }, clip);
      svgElement('path', {
        class: 'vp-airspace-hatch', d: hatchPath(shape), fill: 'none', stroke: style.stroke ?? fill, 'stroke-width': 1, 'stroke-dasharray': '1 4', 'clip-path': `url(#${clipId})`,
      }, item);
    }
  });
}

// --- Plan vertical ------------------------------------------------------------------------------------

function pathAlong(points, view) {
  const valid = (Array.isArray(points) ? points : []).filter((point) => finite(point?.distanceNm) && finite(point?.altitudeFt));
  if (valid.length < 2) return '';
  return polyline(valid.map((point) => [xFromDistance(point.distanceNm, view), yFromAltitude(point.altitudeFt, view)]));
}

// Le morceau du chemin entre deux distances.
function pathBetween(points, fromNm, toNm, view) {
  const inside = points.filter((point) => point.distanceNm > fromNm && point.distanceNm < toNm);
  return pathAlong([
    { distanceNm: fromNm, altitudeFt: altitudeAtDistance(points, fromNm) },
    ...inside,
    { distanceNm: toNm, altitudeFt: altitudeAtDistance(points, toNm) },
  ], view);
}

// Tronçons continus où `test` (distance, altitude prévue) est vrai, sur les distances données.
function runsWhere(distances, points, test) {
  const runs = [];
  let open = null;
  for (const distanceNm of distances) {
    const altitudeFt = altitudeAtDistance(points, distanceNm);
    if (finite(altitudeFt) && test(distanceNm, altitudeFt)) {
      if (open) open.toNm = distanceNm;
      else open = { fromNm: distanceNm, toNm: distanceNm };
    } else if (open) {
      runs.push(open);
      open = null;
    }
  }
  if (open) runs.push(open);
  return runs.filter((run) => run.toNm > run.fromNm);
}

// Où le chemin prévu passe sous le relief ou dans un espace réglementé.
export function planConflicts(planPoints, profile, sections = []) {
  const points = (Array.isArray(planPoints) ? planPoints : []).filter((point) => finite(point?.distanceNm) && finite(point?.altitudeFt));
  if (points.length < 2) return [];
  const start = points[0].distanceNm;
  const end = points[points.length - 1].distanceNm;
  const samples = (Array.isArray(profile) ? profile : []).filter((sample) => finite(sample?.distanceNm)
    && sample.distanceNm >= start && sample.distanceNm <= end);
  const ground = new Map(samples.map((sample) => [sample.distanceNm, profileTerrainAltitudeFt(sample)]));
  const conflicts = runsWhere(samples.map((sample) => sample.distanceNm), points, (distanceNm, altitudeFt) => altitudeFt < ground.get(distanceNm))
    .map((run) => ({ ...run, type: 'terrain', message: 'Sous le relief' }));
  for (const section of Array.isArray(sections) ? sections : []) {
    if (section?.kind !== 'regulated') continue;
    const slices = (Array.isArray(section.points) ? section.points : [])
      .filter((point) => finite(point?.distanceNm) && point.distanceNm >= start && point.distanceNm <= end);
    const byDistance = new Map(slices.map((point) => [point.distanceNm, point]));
    const runs = runsWhere(slices.map((point) => point.distanceNm), points, (distanceNm, altitudeFt) => {
      const slice = byDistance.get(distanceNm);
      return altitudeFt > slice.lowerFt && altitudeFt < slice.upperFt;
    });
    // Une coupe d'un seul point compte aussi : un court passage reste signalé.
    if (runs.length === 0 && slices.length === 1) {
      const altitudeFt = altitudeAtDistance(points, slices[0].distanceNm);
      if (altitudeFt > slices[0].lowerFt && altitudeFt < slices[0].upperFt) {
        runs.push({ fromNm: Math.max(start, slices[0].distanceNm - 0.25), toNm: Math.min(end, slices[0].distanceNm + 0.25) });
      }
    }
    for (const run of runs) conflicts.push({ ...run, type: 'airspace', message: `Dans ${section.label ?? 'ASP'}` });
  }
  return conflicts;
}

const markerBefore = (type) => type === 'BOC' || type === 'TOD';

export function markerTooltip(marker) {
  return `${marker.type} · ${marker.distanceNm.toFixed(1)} NM · ${Math.round(marker.altitudeFt)} ft`;
}

// Poignée « = » d'une contrainte : deux barres et leurs zones de prise, en unités du graphique.
export function constraintHandleGeometry(x, y) {
  const { k, s, left, right } = metrics;
  const barWidth = (18 * k) / s;
  const barHeight = 3 * k;
  const hitWidth = (28 * k) / s;
  const hitHeight = 11 * k;
  const cx = clamp(x, left + barWidth / 2, right - barWidth / 2);
  const bars = [y - 8 * k, y + 5 * k].map((barY) => ({
    x: cx - barWidth / 2, y: barY, width: barWidth, height: barHeight,
    hit: { x: cx - hitWidth / 2, y: barY + barHeight / 2 - hitHeight / 2, width: hitWidth, height: hitHeight },
  }));
  return { x: cx, y, bars };
}

function constraintLabelPosition(x, y) {
  const { k, s, left, right, top, bottom } = metrics;
  const nearRight = x > right - (70 * k) / s;
  const labelX = clamp(nearRight ? x - (22 * k) / s : x + (22 * k) / s, left + (14 * k) / s, right - (14 * k) / s);
  let labelY = y - 16 * k;
  if (labelY < top + 14 * k) labelY = y + 16 * k;
  labelY = clamp(labelY, top + 14 * k, bottom - 14 * k);
  return { x: labelX, y: labelY, anchor: nearRight ? 'end' : 'start' };
}

export const CONSTRAINT_DELETE_RADIUS = 20;

export function constraintDeleteButtonPosition(handleX, handleY) {
  const { s, left, top } = metrics;
  const x = Math.max(left + CONSTRAINT_DELETE_RADIUS / s, handleX - 46 / s);
  const above = handleY - 40;
  const y = above - CONSTRAINT_DELETE_RADIUS < top ? handleY + 40 : above;
  return { x, y, radius: CONSTRAINT_DELETE_RADIUS };
}

function drawConstraint(parent, constraint, view, { className, tooltip, selected, editing }) {
  const x = xFromDistance(constraint.distanceNm, view);
  const y = yFromAltitude(constraint.altitudeFt, view);
  const handle = constraintHandleGeometry(x, y);
  const classes = ['vp-constraint', className, selected ? 'selected' : '', editing ? 'editing' : ''].filter(Boolean).join(' ');
  const group = svgElement('g', { class: classes, 'data-constraint-id': constraint.id, 'data-distance-nm': constraint.distanceNm }, parent);
  svgElement('title', {}, group).textContent = tooltip;
  const label = constraintLabelPosition(handle.x, y);
  svgText(label.x, label.y, formatConstraintAltitudeFt(constraint.altitudeFt), { class: 'vp-constraint-label', 'text-anchor': label.anchor, 'dominant-baseline': 'middle' }, group);
  for (const bar of handle.bars) {
    svgElement('rect', { class: 'vp-constraint-hit', x: num(bar.hit.x), y: num(bar.hit.y), width: num(bar.hit.width), height: num(bar.hit.height), fill: 'transparent' }, group);
    svgElement('rect', {
      class: 'vp-constraint-bar', x: num(bar.x), y: num(bar.y), width: num(bar.width), height: num(bar.height), rx: num((1.5 * metrics.k) / metrics.s), ry: num(1.5 * metrics.k),
    }, group);
  }
  return handle;
}

function drawDeleteButton(parent, handle, constraintId) {
  const { s } = metrics;
  const position = constraintDeleteButtonPosition(handle.x, handle.y);
  const group = svgElement('g', { class: 'vp-constraint-delete', 'data-constraint-id': constraintId, role: 'button' }, parent);
  const text = t('profile.constraint.delete');
  group.setAttribute('aria-label', text);
  svgElement('title', {}, group).textContent = text;
  const inner = svgElement('g', { transform: `translate(${num(position.x)} ${num(position.y)}) scale(${num(1 / s)} 1)` }, group);
  svgElement('circle', { class: 'vp-constraint-delete-disc', cx: 0, cy: 0, r: position.radius }, inner);
  // Corbeille : couvercle, poignée et cuve.
  svgElement('path', { class: 'vp-constraint-delete-icon', d: 'M-7 -6 H7 M-3 -6 V-9 H3 V-6 M-5 -6 L-4 8 H4 L5 -6 M-1.5 -3 V5 M1.5 -3 V5', fill: 'none' }, inner);
  return position;
}

// `options` : { selectedConstraintId, editingConstraintId, showDeleteButton, deleteLabel, profile, sections }.
export function renderVerticalPlan(planProfile, view, alternatePlanProfile = null, options = {}) {
  const planned = clearLayer('profilePlannedLine');
  const hit = clearLayer('profilePlannedHit');
  const alternateLine = clearLayer('profileAlternatePlannedLine');
  const warnings = clearLayer('profileWarnings');
  const markers = clearLayer('profileMarkers');
  const constraints = clearLayer('profileConstraints');
  if (!view || !planProfile) return;
  const mainD = pathAlong(planProfile.points, view);
  planned?.setAttribute('d', mainD);
  planned?.classList.add('vp-planned-line');
  hit?.setAttribute('d', mainD);
  hit?.classList.add('vp-planned-hit');
  alternateLine?.setAttribute('d', pathAlong(alternatePlanProfile?.points, view));
  alternateLine?.classList.add('vp-alternate-planned-line');
  const { top, bottom, left, right } = metrics;

  const paths = [planProfile, alternatePlanProfile].filter((plan) => Array.isArray(plan?.points) && plan.points.length >= 2);
  for (const plan of paths) {
    for (const warning of Array.isArray(plan.warnings) ? plan.warnings : []) {
      const d = pathBetween(plan.points, warning.fromNm, warning.toNm, view);
      if (!d) continue;
      const path = svgElement('path', { class: `vp-warning vp-warning-${warning.type}`, d }, warnings);
      svgElement('title', {}, path).textContent = warning.message;
    }
    for (const conflict of planConflicts(plan.points, options.profile, options.sections)) {
      const d = pathBetween(plan.points, conflict.fromNm, conflict.toNm, view);
      if (!d) continue;
      const path = svgElement('path', { class: `vp-warning vp-warning-${conflict.type}`, d }, warnings);
      svgElement('title', {}, path).textContent = conflict.message;
    }
    for (const marker of Array.isArray(plan.markers) ? plan.markers : []) {
      const x = xFromDistance(marker.distanceNm, view);
      const y = yFromAltitude(marker.altitudeFt, view);
      if (x < left || x > right || y < top - MARKER_SLACK || y > bottom + MARKER_SLACK) continue;
      const editing = options.editingConstraintId && marker.constraintId === options.editingConstraintId;
      const group = svgElement('g', {
        class: `vp-marker vp-marker-${marker.type}${editing ? ' editing' : ''}`,
        'data-type': marker.type,
        'data-constraint-id': marker.constraintId,
        'data-distance-nm': marker.distanceNm,
        'data-altitude-ft': marker.altitudeFt,
      }, markers);
      svgElement('title', {}, group).textContent = markerTooltip(marker);
      svgElement('line', { class: 'vp-marker-pin', x1: num(x), x2: num(x), y1: num(y - 8), y2: num(y + 8) }, group);
      const dotX = x + (markerBefore(marker.type) ? -MARKER_DOT_OFFSET : MARKER_DOT_OFFSET) / metrics.s;
      svgElement('ellipse', { class: 'vp-marker-dot', cx: num(dotX), cy: num(y), rx: num(3.8 / metrics.s), ry: 3.8 }, group);
      svgElement('circle', { class: 'vp-marker-hit', cx: num(x), cy: num(y), r: 18, fill: 'transparent' }, group);
    }
  }

  const inView = (constraint) => {
    const x = xFromDistance(constraint.distanceNm, view);
    const y = yFromAltitude(constraint.altitudeFt, view);
    return x >= left - CONSTRAINT_SLACK && x <= right + CONSTRAINT_SLACK && y >= top - CONSTRAINT_SLACK && y <= bottom + CONSTRAINT_SLACK;
  };
  const drawn = [];
  for (const constraint of Array.isArray(planProfile.segmentConstraints) ? planProfile.segmentConstraints : []) {
    if (!inView(constraint)) continue;
    drawn.push([constraint.id, drawConstraint(constraints, constraint, view, {
      className: 'vp-segment-constraint',
      tooltip: `Contrainte segment · ${constraint.distanceNm.toFixed(1)} NM · ${Math.round(constraint.altitudeFt)} ft`,
      selected: constraint.id === options.selectedConstraintId,
      editing: constraint.id === options.editingConstraintId,
    })]);
  }
  const alternate = alternatePlanProfile?.editableConstraint;
  if (alternate && finite(alternate.distanceNm) && inView(alternate)) {
    const fromBranchNm = alternate.distanceNm - (alternatePlanProfile.branchStartNm ?? 0);
    drawn.push([alternate.id, drawConstraint(constraints, alternate, view, {
      className: 'vp-alternate-constraint',
      tooltip: `Contrainte alternate · ${fromBranchNm.toFixed(1)} NM · ${Math.round(alternate.altitudeFt)} ft`,
      selected: alternate.id === options.selectedConstraintId,
      editing: alternate.id === options.editingConstraintId,
    })]);
  }
  if (options.showDeleteButton && options.selectedConstraintId) {
    const selected = drawn.find(([id]) => id === options.selectedConstraintId);
    if (selected) drawDeleteButton(constraints, selected[1], selected[0]);
  }
}

// --- Points de la route -------------------------------------------------------------------------------

export function waypointName(point, index) {
  for (const candidate of [point?.name, point?.label]) {
    if (typeof candidate === 'string' && candidate.trim() !== '') return candidate;
  }
  return `W${index + 1}`;
}

// Distance de chaque point depuis le départ, le long des branches.
export function routePointDistances(routePoints) {
  const points = Array.isArray(routePoints) ? routePoints : [];
  const distances = [];
  let total = 0;
  points.forEach((point, index) => {
    if (index > 0) {
      const leg = distNM(points[index - 1], point);
      if (finite(leg)) total += leg;
    }
    distances.push(total);
  });
  return distances;
}

export function renderWaypoints(routePoints, view, alternate = null) {
  const group = clearLayer('profileWaypoints');
  if (!group || !view) return;
  const { k, s, bottom, left, right } = metrics;
  const distances = routePointDistances(routePoints);
  const items = (Array.isArray(routePoints) ? routePoints : []).map((point, index) => ({
    nm: distances[index], name: waypointName(point, index), className: 'vp-waypoint',
  }));
  if (alternate && finite(alternate.distanceNm)) {
    items.push({ nm: alternate.distanceNm, name: alternate.name || 'ALT', className: 'vp-waypoint vp-waypoint-alternate' });
  }
  items.sort((a, b) => a.nm - b.nm);
  const gap = WAYPOINT_LABEL_GAP_PX / s;
  let previousEnd = -Infinity;
  for (const item of items) {
    const x = xFromDistance(item.nm, view);
    // Une unité de marge : l'arrivée, au bout de la vue, garde son repère malgré les arrondis.
    if (!finite(x) || x < left - 1 || x > right + 1) continue;
    const tick = svgElement('g', { class: item.className }, group);
    svgElement('line', { class: 'vp-waypoint-tick', x1: num(x), x2: num(x), y1: num(bottom), y2: num(bottom + 8 * k) }, tick);
    const width = (item.name.length * 10 * k * CHAR_WIDTH_EM) / s;
    const labelGap = WAYPOINT_LABEL_GAP_PX / s;
    const onLeft = x + labelGap + width > CHART_VIEWBOX_WIDTH;
    const start = onLeft ? x - labelGap - width : x + labelGap;
    if (start < previousEnd + gap) continue;
    previousEnd = start + width;
    // Nom le long du repère, au-dessus des distances.
    svgText(onLeft ? x - labelGap : x + labelGap, bottom + 8 * k, item.name, {
      class: 'vp-waypoint-label', 'text-anchor': onLeft ? 'end' : 'start',
    }, tick);
  }
}

// --- Dessin complet -----------------------------------------------------------------------------------

// État du dessin lu par l'interaction et le panneau.
const chartState = {
  profile: null, view: null, planProfile: null, alternatePlanProfile: null, sections: [], effectiveConstraints: [],
  routeTotalNm: 0, routePoints: [], options: {}, drawOptions: null, timedPlanKey: null,
};

export function profileChartState() {
  return chartState;
}

export function setProfileView(view) {
  chartState.view = clampProfileView(view, profileTotalNm(chartState.profile));
  return chartState.view;
}

export function profileTotalNm(profile) {
  const samples = Array.isArray(profile) ? profile : [];
  const last = samples[samples.length - 1];
  return finite(last?.distanceNm) ? last.distanceNm : 0;
}

function highestPlottedFt(profile, plans) {
  let highest = 0;
  for (const sample of profile) highest = Math.max(highest, profileTerrainAltitudeFt(sample));
  for (const plan of plans) {
    for (const point of Array.isArray(plan?.points) ? plan.points : []) if (finite(point?.altitudeFt)) highest = Math.max(highest, point.altitudeFt);
  }
  return highest;
}

// Clairance : plus petite marge entre le chemin prévu (principal et dégagement) et le relief.
// Partie en route d'un plan : du premier TOC au dernier TOD. Le plan part du sol et y revient :
// la montée initiale et la descente finale donneraient toujours une marge nulle (affichée en
// défaut sur toute route). Sans palier, tout le plan compte.
function enRouteRange(plan) {
  const points = plan.points;
  const range = [points[0].distanceNm, points[points.length - 1].distanceNm];
  const markers = Array.isArray(plan.markers) ? plan.markers : [];
  const tocs = markers.filter((marker) => marker?.type === 'TOC' && finite(marker.distanceNm)).map((m) => m.distanceNm);
  const tods = markers.filter((marker) => marker?.type === 'TOD' && finite(marker.distanceNm)).map((m) => m.distanceNm);
  if (tocs.length === 0 || tods.length === 0) return range;
  const from = Math.min(...tocs);
  const to = Math.max(...tods);
  return from <= to ? [from, to] : range;
}

export function planClearanceFt(profile, plans) {
  let clearance = null;
  const ranges = plans.map((plan) => (Array.isArray(plan?.points) && plan.points.length >= 2 ? enRouteRange(plan) : null));
  for (const sample of Array.isArray(profile) ? profile : []) {
    for (const [index, plan] of plans.entries()) {
      const points = plan?.points;
      const range = ranges[index];
      if (!range) continue;
      if (sample.distanceNm < range[0] - 1e-6 || sample.distanceNm > range[1] + 1e-6) continue;
      const margin = altitudeAtDistance(points, sample.distanceNm) - profileTerrainAltitudeFt(sample);
      if (finite(margin) && (clearance === null || margin < clearance)) clearance = margin;
    }
  }
  return clearance;
}

// Dessine le profil (relief, eau, espaces, plan, points). Les options de données restent d'un
// dessin à l'autre ; la sélection vient de l'interaction installée (`chartState.drawOptions`).
// `options` :
// { svg, routePoints, alternateAirport, plan, groundSpeedKt, aircraft, sections, waterIntervals,
//   weatherActive, viewOnly, selectedConstraintId, editingConstraintId, showDeleteButton }.
// Les temps et le carburant de la route suivent le plan vertical : quand le dessin le rend autre que
// celui du dernier calcul de la route (relief lu, consigne posée ou glissée), la route est refaite,
// sans renvoyer au profil qui vient de la dessiner. Sinon la ligne de stats, la fiche et le minimum
// restaient sur le plan d'avant.
// La route vient d'être recalculée avec ce plan (appelé à chaque redessin qui prévient le profil).
export function noteRouteTimedPlan(plan, groundSpeedKt) {
  chartState.timedPlanKey = planKey(plan, groundSpeedKt);
}

function retimeRouteWhenPlanChanged(plan, groundSpeedKt) {
  const key = planKey(plan, groundSpeedKt);
  if (key === chartState.timedPlanKey) return;
  chartState.timedPlanKey = key;
  const redraw = globalThis.window?.redrawRoute;
  if (typeof redraw === 'function') queueMicrotask(() => redraw({ notifyProfile: false }));
}

// Rend { view, planProfile, alternatePlanProfile, clearanceFt, effectiveConstraints } ou null.
export function renderProfile(profile, resetView = false, options = {}) {
  const { viewOnly: _viewOnly, deferWeatherRaster: _defer, resetView: _reset, ...lasting } = options;
  chartState.options = { ...chartState.options, ...lasting };
  const merged = { ...chartState.options, ...chartState.drawOptions?.(), ...options };
  updateChartMetrics(merged.svg ?? metrics.svg);
  const samples = (Array.isArray(profile) ? profile : []).filter((sample) => finite(sample?.distanceNm));
  if (samples.length < 2) {
    clearProfileChart();
    setChartMessage('Altitude indisponible');
    return null;
  }
  const routePoints = merged.routePoints ?? state.routePoints;
  const distances = routePointDistances(routePoints);
  const routeTotalNm = distances.length >= 2 ? distances[distances.length - 1] : profileTotalNm(samples);
  const viewOnly = merged.viewOnly === true && chartState.profile === profile && chartState.planProfile && !resetView;
  if (!viewOnly) {
    const plan = merged.plan ?? ensureVerticalPlan();
    plan.constraints = normalizeConstraints(plan.constraints, routeTotalNm);
    ensureEndpointConstraints(plan, routeTotalNm, samples, routePoints);
    const groundSpeedKt = finite(merged.groundSpeedKt) && merged.groundSpeedKt > 0 ? merged.groundSpeedKt : 120;
    const planProfile = buildVerticalPlanProfile(routeTotalNm, plan, groundSpeedKt, merged.aircraft ?? null);
    const endAltitudeFt = altitudeAtDistance(planProfile.points, routeTotalNm);
    Object.assign(chartState, {
      planProfile,
      alternatePlanProfile: buildAlternateVerticalPlanProfile(samples, routeTotalNm, endAltitudeFt, plan, groundSpeedKt, merged.aircraft ?? null),
      effectiveConstraints: plan.constraints.map((constraint) => ({ ...constraint })),
    });
    if (plan === state.verticalPlan) retimeRouteWhenPlanChanged(plan, groundSpeedKt);
  }
  Object.assign(chartState, { profile, routeTotalNm, routePoints, sections: Array.isArray(merged.sections) ? merged.sections : [] });
  const plans = [chartState.planProfile, chartState.alternatePlanProfile];
  const totalNm = profileTotalNm(samples);
  if (!chartState.view || resetView) {
    chartState.view = defaultProfileView(totalNm, highestPlottedFt(samples, plans), { weatherActive: merged.weatherActive === true });
  }
  chartState.view = clampProfileView(chartState.view, totalNm);
  const { view } = chartState;

  drawGrid(view);
  renderAirspaces(chartState.sections, view);
  const terrain = buildTerrainSvgPaths(samples, view);
  const fill = layer('profileFill');
  fill?.setAttribute('d', terrain.fill);
  fill?.classList.add('vp-terrain-fill');
  const line = layer('profileLine');
  line?.setAttribute('d', terrain.line);
  line?.classList.add('vp-terrain-line');
  const water = layer('profileWaterLine');
  water?.setAttribute('d', waterPath(merged.waterIntervals, view));
  water?.classList.add('vp-water-line');
  renderVerticalPlan(chartState.planProfile, view, chartState.alternatePlanProfile, {
    selectedConstraintId: merged.selectedConstraintId,
    editingConstraintId: merged.editingConstraintId,
    showDeleteButton: merged.showDeleteButton,
    profile: samples,
    sections: chartState.sections,
  });
  const alternate = chartState.alternatePlanProfile?.branchEndNm;
  const alternateAirport = merged.alternateAirport ?? state.alternateAirport;
  renderWaypoints(routePoints, view, finite(alternate) ? { distanceNm: alternate, name: alternateAirport?.name } : null);
  return {
    view,
    planProfile: chartState.planProfile,
    alternatePlanProfile: chartState.alternatePlanProfile,
    effectiveConstraints: chartState.effectiveConstraints,
    clearanceFt: planClearanceFt(samples, plans),
  };
}

