// Données du profil vertical le long de la route : stations toutes les demi-milles sur les
// orthodromies des branches, altitudes du sol (gardées par branche), eau de la carte et coupes
// des espaces aériens traversés, du plancher au plafond publiés.

import { geometryContainsPoint } from '../map/geometry.js';
import { OACI_DATA_CHANGED_EVENT } from '../map/ProtomapsOaciManager.js';
import { state } from '../state.js';
import { bboxOverlaps, getFeatureBbox } from '../utils/bboxFilter.js';
import { distNM, interpolate } from '../utils/geo.js';
import { fetchTerrariumElevations, metersToTerrainFeet } from './TerrariumElevation.js';

export const PROFILE_SAMPLE_STEP_NM = 0.5;
export const PROFILE_MAX_SAMPLES = 360;
export const PROFILE_SAFE_ALTITUDE_FT = 2500;
export const AIRSPACE_FLOOR_DEFAULT_FT = 0;
export const AIRSPACE_CEILING_DEFAULT_FT = 50000;

const MIN_STEP_NM = 0.1;
const DISTANCE_EPSILON_NM = 1e-6;
const INTERVAL_EPSILON_NM = 1e-9;
const LABEL_MAX_CHARS = 28;
const LABEL_CUT_CHARS = 27;
// Rééchelonnements au plus pour tenir la borne : le premier suffit presque toujours.
const MAX_STEP_REFINEMENTS = 20;

const finite = (value) => typeof value === 'number' && Number.isFinite(value);
const placed = (point) => finite(point?.lat) && finite(point?.lng);
const clamp = (value, low, high) => Math.min(high, Math.max(low, value));
const byDistanceThenLeg = (a, b) => a.distanceNm - b.distanceNm || a.segmentIndex - b.segmentIndex;

// --- Branches et stations ----------------------------------------------------------------------

// Branches de longueur non nulle ; une branche sautée garde son indice (celui de son premier point).
export function buildRouteSegments(points) {
  const list = Array.isArray(points) ? points : [];
  const segments = [];
  let startNm = 0;
  for (let index = 0; index + 1 < list.length; index += 1) {
    const a = list[index];
    const b = list[index + 1];
    const nm = placed(a) && placed(b) ? distNM(a, b) : Number.NaN;
    if (!(nm > 0)) continue;
    segments.push({ a, b, nm, startNm, index });
    startNm += nm;
  }
  for (const segment of segments) segment.totalNm = startNm;
  return segments;
}

const legSampleCount = (segment, stepNm) => Math.max(2, Math.ceil(segment.nm / stepNm) + 1);
// Les branches après la première partagent leur premier point avec la précédente.
const sampleCount = (segments, stepNm) => segments.reduce(
  (sum, segment, order) => sum + legSampleCount(segment, stepNm) - (order > 0 ? 1 : 0), 0);

// Pas effectif : le pas demandé, élargi en proportion quand la route dépasserait 360 stations
// (puis encore, si l'arrondi de chaque branche fait toujours dépasser).
export function effectiveProfileStepNm(segments, stepNm = PROFILE_SAMPLE_STEP_NM) {
  const base = Math.max(MIN_STEP_NM, finite(stepNm) ? stepNm : 1);
  if (!Array.isArray(segments) || segments.length === 0) return base;
  let step = base;
  let count = sampleCount(segments, step);
  // Chaque branche compte au moins deux stations : au-delà de 359 branches, rien n'y fait.
  const floor = segments.length + 1;
  for (let round = 0; round < MAX_STEP_REFINEMENTS && count > PROFILE_MAX_SAMPLES && count > floor; round += 1) {
    step *= count / PROFILE_MAX_SAMPLES;
    count = sampleCount(segments, step);
  }
  return step;
}

// Place d'une station sur sa branche, à la distance locale donnée.
const legPlacement = (segment, localNm) => ({
  distanceNm: segment.startNm + localNm,
  totalNm: segment.totalNm,
  segmentIndex: segment.index,
  segmentStartNm: segment.startNm,
  segmentDistanceNm: localNm,
  segmentTotalNm: segment.nm,
});

function legSamples(segment, stepNm, skipStart) {
  const count = legSampleCount(segment, stepNm);
  const samples = [];
  for (let j = skipStart ? 1 : 0; j < count; j += 1) {
    const localNm = (segment.nm * j) / (count - 1);
    const at = interpolate(segment.a, segment.b, localNm / segment.nm);
    samples.push({ lat: at.lat, lng: at.lng, ...legPlacement(segment, localNm) });
  }
  return samples;
}

// Les stations d'une branche ne dépendent que d'elle et du pas effectif : une branche inchangée
// garde les mêmes quand une autre change.
export function buildProfileSamples(points, stepNm = 1) {
  const segments = buildRouteSegments(points);
  if (segments.length === 0) return [];
  const step = effectiveProfileStepNm(segments, stepNm);
  return segments.flatMap((segment, order) => legSamples(segment, step, order > 0));
}

// --- Altitudes et espaces, gardés par branche ---------------------------------------------------

let segmentCache = new Map();

export function clearProfileSegmentCache() {
  segmentCache = new Map();
}

// Le rejeu d'une trace lit son relief sans toucher aux branches gardées de la route, rendues
// ensuite quoi qu'il arrive.
export async function withProfileSegmentCacheSetAside(task) {
  const kept = segmentCache;
  segmentCache = new Map();
  try {
    return await task();
  } finally {
    segmentCache = kept;
  }
}

const coordinateText = (point) => `${point.lat.toFixed(5)},${point.lng.toFixed(5)}`;
const segmentKey = (segment, stepNm) => [stepNm.toFixed(3), coordinateText(segment.a), coordinateText(segment.b)].join('|');

// Altitudes en pieds des stations ; celles sans altitude finie sont écartées. Le relief mondial
// porte les fonds marins : une côte interpolée vers la mer donnerait un sol (et un terrain
// d'arrivée) sous la mer ; la surface de l'eau est le plancher du profil. `showChartMessage`
// reçoit le texte à montrer dans le graphique pendant le chargement.
export async function loadElevations(samples, { fetchElevations = fetchTerrariumElevations, showChartMessage } = {}) {
  const list = Array.isArray(samples) ? samples : [];
  if (list.length === 0) return [];
  showChartMessage?.(`Chargement relief Terrarium · ${list.length} pts`);
  const elevations = await fetchElevations(list);
  return list
    .map((sample, index) => ({ ...sample, altitudeFt: finite(elevations?.[index]) ? Math.max(0, elevations[index]) : Number.NaN }))
    .filter((sample) => finite(sample.altitudeFt));
}

async function overlayAirspaceLookup() {
  const overlays = await import('../map/VectorOverlayManager.js');
  return overlays.getAirspaceFeaturesForProfileSamples;
}

// Espaces contenant chaque station ; un échec n'enlève que les coupes.
export async function loadAirspaceHits(samples, { getAirspaceFeatures } = {}) {
  const list = Array.isArray(samples) ? samples : [];
  if (list.length === 0) return [];
  try {
    const lookup = getAirspaceFeatures ?? await overlayAirspaceLookup();
    const hits = await lookup(list);
    return list.map((sample, index) => ({
      distanceNm: finite(hits?.[index]?.distanceNm) ? hits[index].distanceNm : sample.distanceNm,
      features: Array.isArray(hits?.[index]?.features) ? hits[index].features : [],
      segmentIndex: sample.segmentIndex,
      segmentDistanceNm: sample.segmentDistanceNm,
    }));
  } catch (error) {
    console.warn('Coupe espaces aériens indisponible:', error);
    return [];
  }
}

// Une ligne gardée (distance locale à la branche) replacée sur la branche d'aujourd'hui.
function rebased(row, segment) {
  return { ...row, ...legPlacement(segment, clamp(row.localDistanceNm, 0, segment.nm)) };
}

function groupBySegment(rows) {
  const groups = new Map();
  for (const row of rows) {
    if (!groups.has(row.segmentIndex)) groups.set(row.segmentIndex, []);
    groups.get(row.segmentIndex).push(row);
  }
  return groups;
}

const withLocalDistance = (row) => ({ ...row, localDistanceNm: row.segmentDistanceNm });

// Profil et coupes des stations : seules les branches changées sont relues (altitudes en un seul
// appel, espaces en un seul appel). Options : `reuseSegments`, `refreshAirspaces`, `stepNm` (le pas
// demandé des stations), `showChartMessage`, et les sources `fetchElevations`, `getAirspaceFeatures`.
export async function buildProfileFromSegmentCache(samples, segments, options = {}) {
  const { reuseSegments = true, refreshAirspaces = false, stepNm = PROFILE_SAMPLE_STEP_NM } = options;
  const legs = Array.isArray(segments) ? segments : [];
  const step = effectiveProfileStepNm(legs, stepNm);
  const samplesByLeg = groupBySegment(Array.isArray(samples) ? samples : []);
  const entries = new Map();
  const queued = [];
  for (const segment of legs) {
    const key = segmentKey(segment, step);
    const count = samplesByLeg.get(segment.index)?.length ?? 0;
    const cached = segmentCache.get(segment.index);
    // Le nombre de stations compte aussi : une branche devenue première gagne son point de départ.
    if (reuseSegments && cached?.key === key && cached.sampleCount === count && cached.profile.length > 0) {
      entries.set(segment.index, { ...cached, sampleHits: refreshAirspaces ? [] : cached.sampleHits });
    } else {
      queued.push({ segment, key, count });
    }
  }
  const queuedSamples = queued.flatMap(({ segment }) => samplesByLeg.get(segment.index) ?? []);
  const loaded = groupBySegment(await loadElevations(queuedSamples, options));
  for (const { segment, key, count } of queued) {
    const profile = (loaded.get(segment.index) ?? []).map(withLocalDistance);
    entries.set(segment.index, { key, sampleCount: count, profile, sampleHits: [] });
  }
  const withoutHits = legs.filter((segment) => entries.get(segment.index).sampleHits.length === 0);
  const hitRows = withoutHits.flatMap((segment) => entries.get(segment.index).profile.map((row) => rebased(row, segment)));
  const hitsByLeg = groupBySegment(await loadAirspaceHits(hitRows, options));
  for (const segment of withoutHits) {
    const hits = hitsByLeg.get(segment.index);
    if (hits) entries.get(segment.index).sampleHits = hits.map(withLocalDistance);
  }
  segmentCache = entries;
  const profile = [];
  const sampleHits = [];
  for (const segment of legs) {
    const entry = entries.get(segment.index);
    for (const row of entry.profile) profile.push(rebased(row, segment));
    for (const hit of entry.sampleHits) sampleHits.push(rebased(hit, segment));
  }
  return { profile: profile.sort(byDistanceThenLeg), sampleHits: sampleHits.sort(byDistanceThenLeg) };
}

// --- Coupes des espaces aériens -----------------------------------------------------------------

const REGULATED_TYPES = new Set(['RESTRICTED', 'DANGER', 'PROHIBITED', 'TRA', 'TSA', 'WARNING', 'ALERT']);
const CONTROLLED_TYPES = new Set(['CTR', 'ATZ', 'TMA', 'CTA', 'TMZ', 'RMZ', 'MATZ']);
const CONTROLLED_CLASSES = new Set(['C', 'D', 'E', 'F']);
const HATCHED_TYPES = new Set(['PROHIBITED', 'RESTRICTED']);
const DASHES = {
  d: [6, 3], e: [10, 5], f: [4, 6], tra_tsa: [6, 4], tmz: [2, 6], fir: [16, 6], awy: [10, 6], adiz: [8, 5],
};
const DEFAULT_FILL = '#aaaaaa';
const DEFAULT_STROKE_WIDTH = 0.6;

const text = (value) => (value === undefined || value === null ? '' : String(value).trim());
const upperText = (value) => text(value).toUpperCase();
const propsOf = (feature) => feature?.properties ?? {};

export function airspaceSectionKey(feature) {
  const p = propsOf(feature);
  if (text(p._id)) return text(p._id);
  if (text(feature?.id)) return text(feature.id);
  return [text(p.name) || 'ASP', p.type, p.class, p.lowerLimit, p.upperLimit].map(text).join('|');
}

export function airspaceSectionLabel(feature) {
  const p = propsOf(feature);
  const name = (text(p.name) || text(p.type) || 'ASP').replace(/^FRANCE\s+/i, '');
  return name.length > LABEL_MAX_CHARS ? `${name.slice(0, LABEL_CUT_CHARS)}…` : name;
}

export function airspaceKind(feature) {
  const p = propsOf(feature);
  const type = upperText(p.type);
  if (REGULATED_TYPES.has(type)) return 'regulated';
  if (CONTROLLED_TYPES.has(type) || CONTROLLED_CLASSES.has(upperText(p.class))) return 'controlled';
  return 'other';
}

// Style d'une coupe : { fill, fillOpacity, stroke, strokeWidth, dash [trait, blanc] ou null,
// band {color, opacity, width} ou null, hatch }, d'après les propriétés d'affichage de la carte.
export function airspaceSectionStyle(feature) {
  const p = propsOf(feature);
  const type = upperText(p.type);
  const fill = text(p._fc) || DEFAULT_FILL;
  const dashGroup = text(p._dg);
  let band = null;
  if (type === 'RESTRICTED') band = { color: '#b32614', opacity: 0.18, width: 7 };
  else if (dashGroup === 'd') band = { color: '#00008b', opacity: 0.12, width: 14 };
  return {
    fill,
    fillOpacity: finite(Number(p._fo)) && text(p._fo) !== '' ? Number(p._fo) : 0,
    stroke: text(p._lc) || fill,
    strokeWidth: Math.max(DEFAULT_STROKE_WIDTH, finite(Number(p._lw)) && text(p._lw) !== '' ? Number(p._lw) : 0),
    dash: DASHES[dashGroup] ? [...DASHES[dashGroup]] : null,
    band,
    hatch: HATCHED_TYPES.has(type),
  };
}

// Limite publiée lue en pieds au-dessus de la mer, sur un sol à `groundFt`. Une limite marquée M
// (mètres, ainsi écrite par la carte) est convertie : lue en pieds, elle serait 3,3 fois trop basse.
export function airspaceLimitFt(limit, fallbackFt, groundFt) {
  const value = upperText(limit).replace(/\s+/g, ' ');
  if (!value) return fallbackFt;
  if (value === 'SFC' || value === 'GND') return groundFt;
  const level = /^FL ?(-?\d+(?:[.,]\d+)?)/.exec(value);
  if (level) return Number(level[1].replace(',', '.')) * 100;
  const number = /-?\d+(?:[.,]\d+)?/.exec(value);
  if (!number) return fallbackFt;
  const given = Number(number[0].replace(',', '.'));
  const feet = /\bM\b/.test(value) ? metersToTerrainFeet(given) : given;
  return /\b(ASFC|AGL|AAL)\b/.test(value) ? feet + groundFt : feet;
}

export function airspaceVerticalSlice(feature, groundFt) {
  const p = propsOf(feature);
  const ground = finite(groundFt) ? groundFt : 0;
  let lowerFt = airspaceLimitFt(p.lowerLimit, AIRSPACE_FLOOR_DEFAULT_FT, ground);
  let upperFt = airspaceLimitFt(p.upperLimit, AIRSPACE_CEILING_DEFAULT_FT, ground);
  if (!finite(lowerFt)) lowerFt = AIRSPACE_FLOOR_DEFAULT_FT;
  if (!finite(upperFt)) upperFt = AIRSPACE_CEILING_DEFAULT_FT;
  if (upperFt < lowerFt) [lowerFt, upperFt] = [upperFt, lowerFt];
  return { lowerFt: Math.max(AIRSPACE_FLOOR_DEFAULT_FT, lowerFt), upperFt: Math.min(AIRSPACE_CEILING_DEFAULT_FT, upperFt) };
}

// Résultat d'espaces d'une station : celui de même rang s'il est à la même distance, sinon celui
// de cette distance (à 1e-6 NM près) : une branche sans résultat ne décale pas les suivantes.
function hitForSample(sampleHits, index, sample) {
  const same = sampleHits[index];
  if (same && (!finite(same.distanceNm) || Math.abs(same.distanceNm - sample.distanceNm) <= DISTANCE_EPSILON_NM)) return same;
  return sampleHits.find((hit) => finite(hit?.distanceNm) && Math.abs(hit.distanceNm - sample.distanceNm) <= DISTANCE_EPSILON_NM) ?? null;
}

export function buildAirspaceSections(profile, sampleHits) {
  const samples = Array.isArray(profile) ? profile : [];
  const hits = Array.isArray(sampleHits) ? sampleHits : [];
  const sections = [];
  const open = new Map();
  samples.forEach((sample, index) => {
    const seen = new Set();
    const ground = profileTerrainAltitudeFt(sample);
    for (const feature of hitForSample(hits, index, sample)?.features ?? []) {
      const key = airspaceSectionKey(feature);
      if (seen.has(key)) continue;
      const { lowerFt, upperFt } = airspaceVerticalSlice(feature, ground);
      if (upperFt <= lowerFt) continue;
      seen.add(key);
      let section = open.get(key);
      if (!section) {
        const p = propsOf(feature);
        section = {
          key,
          feature,
          label: airspaceSectionLabel(feature),
          limits: [text(p.lowerLimit), text(p.upperLimit)].filter(Boolean).join(' - '),
          kind: airspaceKind(feature),
          style: airspaceSectionStyle(feature),
          points: [],
        };
        open.set(key, section);
        sections.push(section);
      }
      section.points.push({ distanceNm: sample.distanceNm, lowerFt, upperFt });
    }
    for (const key of [...open.keys()]) if (!seen.has(key)) open.delete(key);
  });
  return sections;
}

// --- Résumé et sol dessiné ----------------------------------------------------------------------

export function profileTerrainAltitudeFt(sample) {
  if (sample?.surfaceType === 'water') return 0;
  return finite(sample?.altitudeFt) ? sample.altitudeFt : 0;
}

let lastSummary = { profile: null, summary: null };

export function summarizeProfile(profile) {
  if (profile === lastSummary.profile && lastSummary.summary) return lastSummary.summary;
  const samples = Array.isArray(profile) ? profile : [];
  let maxAltFt = 0;
  samples.forEach((sample, index) => {
    const altitudeFt = finite(sample?.altitudeFt) ? sample.altitudeFt : 0;
    if (index === 0 || altitudeFt > maxAltFt) maxAltFt = altitudeFt;
  });
  const last = samples[samples.length - 1];
  const summary = {
    totalNm: finite(last?.distanceNm) ? last.distanceNm : 0,
    maxAltFt,
    clearanceFt: PROFILE_SAFE_ALTITUDE_FT - maxAltFt,
    samples: samples.length,
  };
  lastSummary = { profile, summary };
  return summary;
}

// --- Eau de la carte ----------------------------------------------------------------------------

const WATER_LAYER = 'water';

function waterSources(style) {
  const sources = new Set();
  for (const layer of Array.isArray(style?.layers) ? style.layers : []) {
    if (layer?.type !== 'fill' || !layer.source) continue;
    const id = String(layer.id ?? '');
    if (layer['source-layer'] === WATER_LAYER || id === WATER_LAYER || id.endsWith(`_${WATER_LAYER}`)) sources.add(layer.source);
  }
  return [...sources];
}

function loadedWaterFeatures(renderer, sources) {
  return sources.flatMap((source) => {
    try {
      const features = renderer.querySourceFeatures(source, { sourceLayer: WATER_LAYER });
      return Array.isArray(features) ? features : [];
    } catch {
      return [];
    }
  });
}

export function waterFeatureContainsPoint(feature, lng, lat) {
  if (!finite(lng) || !finite(lat)) return false;
  return geometryContainsPoint(feature?.geometry, lat, lng);
}

function currentRenderer() {
  const map = state.map;
  return typeof map?.getMaplibreMap === 'function' ? map.getMaplibreMap() : null;
}

// Le profil avec ses stations sous l'eau de la carte marquées « water » (copies) ; le même tableau
// quand rien ne change, pour que l'appelant ne redessine qu'à bon escient.
export function classifyProfileSurfaceTypes(profile, renderer = currentRenderer()) {
  if (!Array.isArray(profile) || profile.length === 0 || !renderer) return profile;
  let style = null;
  try {
    style = renderer.getStyle?.();
  } catch {
    return profile;
  }
  const sources = waterSources(style);
  if (sources.length === 0) return profile;
  // Boîte de chaque objet calculée une fois : les tuiles chargées en portent des centaines.
  const boxed = loadedWaterFeatures(renderer, sources)
    .map((feature) => ({ feature, box: getFeatureBbox(feature) }))
    .filter(({ box }) => box);
  if (boxed.length === 0) return profile;
  const contains = (sample) => {
    const at = { south: sample.lat, north: sample.lat, west: sample.lng, east: sample.lng };
    return boxed.some(({ feature, box }) => bboxOverlaps(box, at) && waterFeatureContainsPoint(feature, sample.lng, sample.lat));
  };
  let changed = false;
  const classified = profile.map((sample) => {
    if (sample?.surfaceType === 'water' || !placed(sample)) return sample;
    if (!contains(sample)) return sample;
    changed = true;
    return { ...sample, surfaceType: 'water' };
  });
  return changed ? classified : profile;
}

// Étendues d'eau le long du profil : entre une station d'eau et une station de terre, la côte
// est prise au milieu ; les étendues qui se touchent se fondent.
export function waterSurfaceIntervals(profile) {
  const samples = Array.isArray(profile) ? profile : [];
  const intervals = [];
  const isWater = (sample) => sample?.surfaceType === 'water';
  for (let index = 0; index + 1 < samples.length; index += 1) {
    const a = samples[index];
    const b = samples[index + 1];
    if (!isWater(a) && !isWater(b)) continue;
    if (!finite(a.distanceNm) || !finite(b.distanceNm)) continue;
    const middle = (a.distanceNm + b.distanceNm) / 2;
    const fromNm = isWater(a) ? a.distanceNm : middle;
    const toNm = isWater(b) ? b.distanceNm : middle;
    if (!(toNm - fromNm > INTERVAL_EPSILON_NM)) continue;
    const last = intervals[intervals.length - 1];
    if (last && fromNm <= last.toNm + INTERVAL_EPSILON_NM) last.toNm = Math.max(last.toNm, toNm);
    else intervals.push({ fromNm, toNm });
  }
  return intervals;
}

// Relief changé : les altitudes gardées par branche ne valent plus.
globalThis.document?.addEventListener?.(OACI_DATA_CHANGED_EVENT, clearProfileSegmentCache);
