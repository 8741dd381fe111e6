// Espaces aériens à l'écran : filtre d'altitude de vol, bandes des zones réglementées, index de
// collisions et placement des étiquettes le long des bords. Le placement sert aussi l'impression,
// avec sa propre projection et son échelle.

import { latLonToMapPixel, mapPixelToLatLon } from '../utils/geo.js';
import { latLng } from './geometry.js';
import { createLabelCanvas, measureTextWidth } from './LabelCanvas.js';
import { getFilterCategory } from './OaciTheme.js';

export const LABEL_TYPES = Object.freeze(new Set([
  'CTR', 'TMA', 'CTA', 'ATZ', 'MATZ', 'RESTRICTED', 'DANGER', 'PROHIBITED', 'TRA', 'TSA', 'TMZ', 'RMZ',
]));
export const ASP_TEXT_CANVAS_MAX = 512;
export const ASP_TEXT_FONT_SIZE = 8.4;
export const ASP_TEXT_FONT_STACK = 'Arial, sans-serif';
export const ASP_TEXT_BUFFER_NM = 0.15;
export const ASP_CIRCLE_LABEL_INSET = 0.18;
export const RZ_CROWN_NM = 0.28125;
export const FLIGHT_AIRSPACE_MARGIN_FT = 1500;

const FEET_PER_METRE = 3.28084;
const METRES_PER_DEGREE = 111320;
const DEG = Math.PI / 180;
const BUFFER_STEPS = 8;
const LABEL_PADDING_PX = 4;
const CIRCLE_MIN_POINTS = 12;
const CIRCLE_MAX_RATIO = 1.15;
const GRID_MAX_CELLS = 256;
const ASP_TEXT_FONT = `400 ${ASP_TEXT_FONT_SIZE}px ${ASP_TEXT_FONT_STACK}`;
const CODED_TYPES = new Set(['RESTRICTED', 'DANGER', 'PROHIBITED']);
// Indicatif publié d'une zone R, D ou P : « LF-R1A LANESTER » → R1A.
const AREA_CODE = /^LF-?([RDP]\d+\S*)/;

const emptyCollection = () => ({ type: 'FeatureCollection', features: [] });
const upper = (value) => String(value ?? '').trim().toUpperCase();
const geometryLibrary = () => {
  const turf = globalThis.turf;
  return typeof turf?.buffer === 'function' && typeof turf?.difference === 'function' ? turf : null;
};

// --- Filtre d'altitude de vol ---

// Limite lue en pieds ; null quand elle ne se rapporte pas à la mer ou ne se lit pas.
function limitFeet(limit) {
  const text = upper(limit);
  if (!text) return null;
  if (/\b(ASFC|AGL|AAL)\b/.test(text) || text === 'SFC' || text === 'GND' || text === 'GROUND') return null;
  if (text === 'UNL' || text === 'UNLIMITED') return Infinity;
  const level = /^FL\s*(\d+(?:[.,]\d*)?)/.exec(text);
  if (level) return Number(level[1].replace(',', '.')) * 100;
  const number = /-?\d+(?:[.,]\d*)?/.exec(text);
  if (!number) return null;
  const value = Number(number[0].replace(',', '.'));
  if (!Number.isFinite(value)) return null;
  return /\bM\b/.test(text) ? value * FEET_PER_METRE : value;
}

// Vrai quand l'espace est à moins de 1 500 ft de l'altitude ; sans altitude, tout passe.
export function passesFlightAirspaceAltitude(feature, altitudeFt) {
  if (typeof altitudeFt !== 'number' || !Number.isFinite(altitudeFt)) return true;
  const props = feature?.properties ?? {};
  let lowerFt = limitFeet(props.lowerLimit) ?? -Infinity;
  let upperFt = limitFeet(props.upperLimit) ?? Infinity;
  if (upperFt < lowerFt) [lowerFt, upperFt] = [upperFt, lowerFt];
  return lowerFt <= altitudeFt + FLIGHT_AIRSPACE_MARGIN_FT && upperFt >= altitudeFt - FLIGHT_AIRSPACE_MARGIN_FT;
}

// --- Index de collisions ---

// Grille uniforme : une boîte posée est inscrite dans chaque case que couvre son étendue élargie de
// la marge ; une requête ne regarde que les boîtes qui partagent une case avec elle. Les réponses
// sont celles d'un test contre chaque boîte posée (inégalités strictes, marge comptée une fois).
export function createBoxCollisionIndex(pad, cellSize = 64) {
  const margin = Number.isFinite(pad) ? pad : 0;
  const cell = Number.isFinite(cellSize) && cellSize > 0 ? cellSize : 64;
  const grid = new Map();
  const large = [];
  const placed = [];
  const finite = (box) => Number.isFinite(box?.x) && Number.isFinite(box?.y)
    && Number.isFinite(box?.w) && Number.isFinite(box?.h);
  const overlaps = (candidate, box) => candidate.x < box.x + box.w + margin && candidate.x + candidate.w + margin > box.x
    && candidate.y < box.y + box.h + margin && candidate.y + candidate.h + margin > box.y;
  const span = (box, widen) => {
    const x0 = Math.floor((Math.min(box.x, box.x + box.w) - widen) / cell);
    const x1 = Math.floor((Math.max(box.x, box.x + box.w) + widen) / cell);
    const y0 = Math.floor((Math.min(box.y, box.y + box.h) - widen) / cell);
    const y1 = Math.floor((Math.max(box.y, box.y + box.h) + widen) / cell);
    return { x0, x1, y0, y1, cells: (x1 - x0 + 1) * (y1 - y0 + 1) };
  };

  function add(box) {
    if (!finite(box)) return;
    const entry = { x: box.x, y: box.y, w: box.w, h: box.h };
    placed.push(entry);
    const { x0, x1, y0, y1, cells } = span(entry, margin);
    if (cells > GRID_MAX_CELLS) {
      large.push(entry);
      return;
    }
    for (let i = x0; i <= x1; i += 1) {
      let column = grid.get(i);
      if (!column) grid.set(i, (column = new Map()));
      for (let j = y0; j <= y1; j += 1) {
        const list = column.get(j);
        if (list) list.push(entry);
        else column.set(j, [entry]);
      }
    }
  }

  function collides(box) {
    if (!finite(box)) return false;
    const { x0, x1, y0, y1, cells } = span(box, 0);
    if (cells > GRID_MAX_CELLS) return placed.some((entry) => overlaps(box, entry));
    if (large.some((entry) => overlaps(box, entry))) return true;
    for (let i = x0; i <= x1; i += 1) {
      const column = grid.get(i);
      if (!column) continue;
      for (let j = y0; j <= y1; j += 1) {
        const list = column.get(j);
        if (list && list.some((entry) => overlaps(box, entry))) return true;
      }
    }
    return false;
  }

  return { add, collides };
}

// --- Texte et toile des étiquettes ---

// Limite abrégée pour l'étiquette. Une valeur chiffrée reste telle que publiée, non arrondie et
// avec sa référence (« 1450 AMSL », « 1000 ASFC ») : arrondie ou sans référence, elle montrerait
// un plancher plus haut qu'il n'est et tairait s'il se compte depuis le sol ou depuis la mer.
function shortLimit(limit) {
  const text = String(limit ?? '').trim();
  if (!text) return '?';
  if (text.startsWith('FL')) return text.replace(/\s+/g, '');
  return text;
}

function labelHead(props) {
  const type = upper(props.type);
  if (!CODED_TYPES.has(type)) return type;
  const name = String(props.name ?? '').trim();
  return AREA_CODE.exec(name)?.[1] ?? (name || type);
}

// « CTR SFC-1500 AMSL », « R1A SFC-FL065 », « P2 SFC-3600 AMSL ».
export function _formatAspText(properties) {
  const props = properties ?? {};
  return `${labelHead(props)} ${shortLimit(props.lowerLimit)}-${shortLimit(props.upperLimit)}`;
}

const labelCanvases = new Map();

// Toile d'une étiquette, gardée par texte (512 au plus, la plus ancienne part d'abord).
export function _aspLabelCanvas(text) {
  const cached = labelCanvases.get(text);
  if (cached) return cached;
  const made = createLabelCanvas(measureTextWidth(text, ASP_TEXT_FONT) + LABEL_PADDING_PX,
    ASP_TEXT_FONT_SIZE + LABEL_PADDING_PX);
  if (!made) return null;
  const { canvas, context } = made;
  context.font = ASP_TEXT_FONT;
  context.fillStyle = '#000000';
  context.textAlign = 'center';
  context.textBaseline = 'middle';
  context.fillText(text, canvas.__cssWidth / 2, canvas.__cssHeight / 2);
  canvas.__aspText = text;
  if (labelCanvases.size >= ASP_TEXT_CANVAS_MAX) labelCanvases.delete(labelCanvases.keys().next().value);
  labelCanvases.set(text, canvas);
  return canvas;
}

// Pour les essais : vide le cache des toiles.
export function _resetAspLabelCanvases() {
  labelCanvases.clear();
}

// --- Géométrie propre à chaque espace, calculée une fois ---

const innerRings = new WeakMap();
const circles = new WeakMap();
const sortedEdges = new WeakMap();

const outerRingOf = (geometry) => {
  if (geometry?.type === 'Polygon') return geometry.coordinates?.[0] ?? null;
  if (geometry?.type === 'MultiPolygon') return geometry.coordinates?.[0]?.[0] ?? null;
  return null;
};

// Contour intérieur à 0,15 NM ; null sans bibliothèque de géométrie ou quand elle échoue.
export function _getInnerRing(feature) {
  if (innerRings.has(feature)) return innerRings.get(feature);
  const turf = geometryLibrary();
  // Sans bibliothèque rien n'est retenu : elle peut arriver plus tard.
  if (!turf) return null;
  let ring = null;
  try {
    const inner = turf.buffer(feature, -ASP_TEXT_BUFFER_NM, { units: 'nauticalmiles', steps: BUFFER_STEPS });
    const candidate = outerRingOf(inner?.geometry);
    ring = Array.isArray(candidate) && candidate.length >= 2 ? candidate : null;
  } catch {
    ring = null;
  }
  innerRings.set(feature, ring);
  return ring;
}

// Espace à peu près circulaire (sur son propre contour) : { centroid: [lng, lat] } ou null.
export function _isApproxCircle(feature) {
  if (circles.has(feature)) return circles.get(feature);
  let result = null;
  const ring = outerRingOf(feature?.geometry);
  if (Array.isArray(ring) && ring.length >= CIRCLE_MIN_POINTS) {
    const vertices = ring.slice(0, -1);
    const lng = vertices.reduce((sum, point) => sum + point[0], 0) / vertices.length;
    const lat = vertices.reduce((sum, point) => sum + point[1], 0) / vertices.length;
    const cosLat = Math.cos(lat * DEG);
    let smallest = Infinity;
    let largest = 0;
    for (const [x, y] of vertices) {
      const distance = Math.hypot((x - lng) * cosLat, y - lat);
      smallest = Math.min(smallest, distance);
      largest = Math.max(largest, distance);
    }
    if (smallest > 0 && largest / smallest < CIRCLE_MAX_RATIO) result = { centroid: [lng, lat] };
  }
  circles.set(feature, result);
  return result;
}

// Arêtes du contour intérieur, la plus longue d'abord (longueur en mètres, plan local).
export function _aspSortedSegments(feature) {
  if (sortedEdges.has(feature)) return sortedEdges.get(feature);
  const ring = _getInnerRing(feature);
  if (!ring) return [];
  const cosLat = Math.cos(((ring[0][1] + ring[Math.floor(ring.length / 2)][1]) / 2) * DEG);
  const edges = [];
  for (let i = 0; i + 1 < ring.length; i += 1) {
    const a = ring[i];
    const b = ring[i + 1];
    edges.push({ a, b, lengthM: Math.hypot((b[0] - a[0]) * cosLat, b[1] - a[1]) * METRES_PER_DEGREE });
  }
  edges.sort((first, second) => second.lengthM - first.lengthM);
  sortedEdges.set(feature, edges);
  return edges;
}

// --- Placement ---

function topPoint(ring) {
  let best = ring[0];
  for (const point of ring) if (point[1] > best[1]) best = point;
  return best;
}

function candidatesOf(features, aspFilters, categoryOf) {
  const candidates = [];
  for (const feature of features ?? []) {
    const props = feature?.properties;
    if (!props || aspFilters?.[categoryOf(feature)] !== true || !LABEL_TYPES.has(upper(props.type))) continue;
    const ring = _getInnerRing(feature);
    if (!ring) continue;
    const canvas = _aspLabelCanvas(_formatAspText(props));
    if (!canvas) continue;
    const circle = _isApproxCircle(feature);
    const candidate = { canvas, area: canvas.__cssWidth * canvas.__cssHeight };
    if (circle) {
      candidate.centroid = circle.centroid;
      candidate.top = topPoint(ring);
    } else {
      candidate.edges = _aspSortedSegments(feature);
      if (candidate.edges.length === 0) continue;
    }
    candidates.push(candidate);
  }
  // Les grandes d'abord, les petites se logent autour ; à aire égale, l'ordre des espaces.
  return candidates.sort((a, b) => b.area - a.area);
}

const finitePoint = (point) => Number.isFinite(point?.x) && Number.isFinite(point?.y);

function placeOnCircle(candidate, w, h, scale, index, projectFn) {
  const top = projectFn(candidate.top[1], candidate.top[0]);
  const centre = projectFn(candidate.centroid[1], candidate.centroid[0]);
  if (!finitePoint(top) || !finitePoint(centre)) return null;
  const x = top.x + ASP_CIRCLE_LABEL_INSET * (centre.x - top.x);
  const y = top.y + ASP_CIRCLE_LABEL_INSET * (centre.y - top.y);
  const step = h + 4 * scale;
  const tries = [0, step, 2 * step, -step, -2 * step].map((offset) => ({
    offset, box: { x: x - (w / 2 + 2 * scale), y: y + offset - h / 2, w: w + 4 * scale, h },
  }));
  const chosen = tries.find((attempt) => !index.collides(attempt.box)) ?? tries[0];
  return { box: chosen.box, cx: x, cy: y + chosen.offset, angleRad: 0, isCircle: true };
}

function placeOnEdge(candidate, w, h, scale, index, projectFn) {
  let first = null;
  for (const edge of candidate.edges) {
    const a = projectFn(edge.a[1], edge.a[0]);
    const b = projectFn(edge.b[1], edge.b[0]);
    if (!finitePoint(a) || !finitePoint(b)) continue;
    let dx = b.x - a.x;
    let dy = b.y - a.y;
    // Arêtes triées : la suivante est plus courte encore.
    if (Math.hypot(dx, dy) < w + 4 * scale) break;
    if (dx < 0) {
      dx = -dx;
      dy = -dy;
    }
    const angleRad = Math.atan2(dy, dx);
    const cos = Math.abs(Math.cos(angleRad));
    const sin = Math.abs(Math.sin(angleRad));
    const bw = w * cos + h * sin;
    const bh = w * sin + h * cos;
    const cx = (a.x + b.x) / 2;
    const cy = (a.y + b.y) / 2;
    const placement = { box: { x: cx - bw / 2, y: cy - bh / 2, w: bw, h: bh }, cx, cy, angleRad, isCircle: false };
    if (!index.collides(placement.box)) return placement;
    first ??= placement;
  }
  return first;
}

// Une étiquette par espace étiqueté, sur la plus longue arête libre de son contour intérieur
// (au-dessus du centre pour un cercle). `projectFn` (lat, lng) → { x, y } en pixels de la cible ;
// `scale` : pixels de la cible par pixel CSS des toiles. `createIndexFn` : pour le banc, qui le
// compare au test de chaque boîte.
export function computeAspLabelPlacements({
  features, projectFn, aspFilters, getFilterCategoryFn = getFilterCategory, scale = 1,
  createIndexFn = createBoxCollisionIndex,
} = {}) {
  if (typeof projectFn !== 'function') return [];
  const ratio = Number.isFinite(scale) && scale > 0 ? scale : 1;
  const index = createIndexFn(2 * ratio);
  const placements = [];
  for (const candidate of candidatesOf(features, aspFilters, getFilterCategoryFn)) {
    const w = candidate.canvas.__cssWidth * ratio;
    const h = candidate.canvas.__cssHeight * ratio;
    const place = candidate.edges ? placeOnEdge : placeOnCircle;
    const placement = place(candidate, w, h, ratio, index, projectFn);
    if (!placement) continue;
    index.add(placement.box);
    const { cx, cy, angleRad, isCircle } = placement;
    placements.push({ canvas: candidate.canvas, cx, cy, angleRad, isCircle });
  }
  return placements;
}

// --- Bandes des zones réglementées et interdites ---

// Bande intérieure de 0,28125 NM de chaque zone R, marquée `rT` « f » pour le remplissage.
export function buildRestrictedBandsForPrint(features) {
  const turf = geometryLibrary();
  const result = emptyCollection();
  if (!turf) return result;
  for (const feature of features ?? []) {
    if (upper(feature?.properties?.type) !== 'RESTRICTED' || !feature.geometry) continue;
    try {
      const inner = turf.buffer(feature, -RZ_CROWN_NM, { units: 'nauticalmiles', steps: BUFFER_STEPS });
      // Zone entière à moins d'une bande du bord : la bande est la zone.
      const band = inner?.geometry?.coordinates?.length
        ? turf.difference(turf.featureCollection([feature, inner]))
        : { type: 'Feature', geometry: feature.geometry };
      if (!band?.geometry) continue;
      result.features.push({ type: 'Feature', geometry: band.geometry, properties: { ...feature.properties, rT: 'f' } });
    } catch {
      // Géométrie refusée par la bibliothèque : zone sautée.
    }
  }
  return result;
}

// Les zones interdites se montrent par leur seul remplissage : pas de hachures.
export function buildProhibitedBandsForPrint(_features) {
  return emptyCollection();
}

// --- Étiquettes de la carte ---

function mapProjection(map, zoom) {
  if (typeof map?.project === 'function' && typeof map?.unproject === 'function') {
    return {
      project: (lat, lng) => map.project(latLng(lat, lng), zoom),
      unproject: (x, y) => map.unproject({ x, y }, zoom),
    };
  }
  return {
    project: (lat, lng) => latLonToMapPixel(lat, lng, zoom),
    unproject: (x, y) => mapPixelToLatLon(x, y, zoom),
  };
}

// Constructeur des étiquettes du calque `asp` (features de la vue élargie, contexte du gestionnaire) :
// un segment de deux points par étiquette, l'image au milieu, alignée sur lui et sur la carte.
export function buildAspLabels(features, context) {
  const { zoom, renderer, labelImageName, pageState, map } = context ?? {};
  if (!renderer || !Number.isFinite(zoom)) return;
  const altitudeFt = pageState?.flightAirspaceAltitudeFt;
  const { project, unproject } = mapProjection(map, zoom);
  const placements = computeAspLabelPlacements({
    features: (features ?? []).filter((feature) => passesFlightAirspaceAltitude(feature, altitudeFt)),
    projectFn: project,
    aspFilters: pageState?.aspFilters,
    getFilterCategoryFn: getFilterCategory,
    scale: 1,
  });
  const images = new Map();
  const lines = [];
  for (const { canvas, cx, cy, angleRad } of placements) {
    const name = labelImageName?.('asp', canvas.__aspText);
    if (!name) continue;
    const half = canvas.__cssWidth / 2 + 2;
    const dx = Math.cos(angleRad) * half;
    const dy = Math.sin(angleRad) * half;
    const start = unproject(cx - dx, cy - dy);
    const end = unproject(cx + dx, cy + dy);
    images.set(name, canvas);
    lines.push({
      type: 'Feature',
      geometry: { type: 'LineString', coordinates: [[start.lng, start.lat], [end.lng, end.lat]] },
      properties: { _img: name },
    });
  }
  const entries = [...images];
  if (typeof renderer.updateAspLabelImages === 'function') renderer.updateAspLabelImages(entries, { prune: false });
  else renderer.updateLabelImages?.('asp', entries, { prune: false });
  renderer.setSourceData('asp-labels', { type: 'FeatureCollection', features: lines });
  renderer.pruneLabelImages?.('asp');
}
