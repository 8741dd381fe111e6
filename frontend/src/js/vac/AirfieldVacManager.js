// Modèle de pistes partagé par le schéma de la carte et le plan de la fiche : les chemins OSM
// rapprochés des pistes officielles, la requête Overpass, le choix du contour de l'aérodrome et
// le cache des réponses OSM (mémoire, puis espace « vac_airfield » du stockage local). Les
// dessins n'y décident d'aucune dimension, surface, désignation ni seuil.

import { VAC_MIN_ZOOM } from '../config.js';
import { loadManagedGeojson } from '../data/GeojsonDataManager.js';
import { ringContainsPoint } from '../map/geometry.js';
import { setOverlayVisibility, setVacData, setVacVisible, whenReady } from '../map/VectorGLRenderer.js';
import { state } from '../state.js';
import { dbGetCache, dbPutCache, hasNativeDb } from '../storage/DbClient.js';
import { savePrefs } from '../storage/PrefsManager.js';
import { distNM, METRES_PER_NAUTICAL_MILE } from '../utils/earth.js';
import { trueBearing } from '../utils/geo.js';
import {
  METRES_PER_DEGREE_LAT, angleOf, extentPointsOf, localFrame, longestRunway, longestSegment, metricExtent, normalOf,
  plus, rectangle, splitAirfieldElements, tagsOf, unit, upright, wayCentroid,
} from './AirfieldGeometry.js';
import { fetchOverpassElements } from './OverpassClient.js';
import { setVacLoadingVisible, settleVacLoading, showVacLoading } from './VacLoadingIndicator.js';

export { METRES_PER_DEGREE_LAT, wayCentroid };
export const DEFAULT_RUNWAY_WIDTH_M = 30;
const MERGE_END_TOLERANCE_M = 20;
const MERGE_AXIS_TOLERANCE_DEG = 10;
const JOIN_GAP_M = 0.5;
const STRIP_BAND_MARGIN_M = 25;
export const OSM_RECORD_TTL_MS = 2_592_000_000;
export const VAC_CACHE_NAMESPACE = 'vac_airfield';
const OVERPASS_RADIUS_M = 1800;
const RETRY_BASE_MS = 15_000;
const RETRY_MAX_MS = 120_000;

export const POSITION_UNAVAILABLE = 'Position de l’aérodrome indisponible.';

// Corrections de dimensions connues, par aérodrome puis clé « référence:surface ».
const DIMENSION_CORRECTIONS = Object.freeze({
  LFNE: { '15R/33L:paved': { length: 800, width: 15 } },
  LFNR: { '16/34 ULM:grass': { length: 240, width: 14 } },
});

const GRASS_WORDS = ['grass', 'unpaved', 'earth', 'dirt', 'ground', 'sand', 'gravel', 'turf', 'compacted', 'fine_gravel', 'grass_paver'];
const PAVED_WORDS = ['asphalt', 'concrete', 'paved', 'bitumen', 'tarmac', 'sealed', 'paving_stones'];
const GRASS_CODES = new Set([2, 3, 9, 10, 14, 18]);
const ULM_WORDS = /\b(ulm|ultralight|ultra light|ultra-light|microlight)\b/i;
const GLIDER_WORDS = /\b(glider|sailplane|planeur|planeurs)\b/i;
const DESIGNATED = new Set(['yes', 'designated']);

// --- Géométrie ---

const asLatLng = (p) => ({ lat: p.lat, lng: p.lon });

export function distanceM(a, b) {
  return distNM(asLatLng(a), asLatLng(b)) * METRES_PER_NAUTICAL_MILE;
}

const bearingDeg = (a, b) => trueBearing(asLatLng(a), asLatLng(b));

export function measuredLengthM(geometry) {
  let total = 0;
  for (let i = 1; i < geometry.length; i += 1) total += distanceM(geometry[i - 1], geometry[i]);
  return total;
}

const angleDiff = (a, b) => {
  const d = Math.abs((((a - b) % 360) + 360) % 360);
  return Math.min(d, 360 - d);
};

function wayAxisDeg(way) {
  const g = way.geometry;
  return bearingDeg(g[0], g[g.length - 1]);
}

// Axes repliés : deux sens opposés comptent pour un même axe.
function axisDifference(a, b) {
  const d = angleDiff(wayAxisDeg(a), wayAxisDeg(b));
  return Math.min(d, 180 - d);
}

// Projection métrique locale autour d'une latitude.
function localXY(p, originLat) {
  return {
    x: p.lon * METRES_PER_DEGREE_LAT * Math.cos((originLat * Math.PI) / 180),
    y: p.lat * METRES_PER_DEGREE_LAT,
  };
}

function distanceToSegmentM(p, a, b) {
  const lat = (a.lat + b.lat) / 2;
  const [P, A, B] = [p, a, b].map((q) => localXY(q, lat));
  const dx = B.x - A.x;
  const dy = B.y - A.y;
  const span = dx * dx + dy * dy;
  const t = span > 0 ? Math.max(0, Math.min(1, ((P.x - A.x) * dx + (P.y - A.y) * dy) / span)) : 0;
  return Math.hypot(P.x - (A.x + t * dx), P.y - (A.y + t * dy));
}

// --- Étiquettes ---

// Nombre d'une étiquette (« 30 », « 30 m », « 12,5 ») ; 0 quand il n'y en a pas.
export function numericTag(value) {
  if (typeof value === 'number') return Number.isFinite(value) ? value : 0;
  const number = Number.parseFloat(String(value ?? '').replace(',', '.'));
  return Number.isFinite(number) ? number : 0;
}

export function osmSurfaceClass(surface) {
  const text = String(surface ?? '').toLowerCase();
  if (!text) return null;
  if (GRASS_WORDS.some((word) => text.includes(word))) return 'grass';
  if (PAVED_WORDS.some((word) => text.includes(word))) return 'paved';
  return null;
}

export function openAipSurfaceClass(code) {
  if (code === null || code === undefined || code === '') return null;
  const number = Number(code);
  if (!Number.isFinite(number)) return null;
  return GRASS_CODES.has(number) ? 'grass' : 'paved';
}

const wayTags = (way) => way.tags ?? {};
const waySurfaceClass = (way) => osmSurfaceClass(wayTags(way).surface);

// Désignation réduite : le premier groupe de chiffres et un suffixe L, R ou C éventuel.
function reduceDesignator(text) {
  const match = /(\d+)([LRC])?/i.exec(String(text ?? ''));
  return match ? match[0].toUpperCase() : '';
}

export function designatorTokens(way) {
  return String(wayTags(way).ref ?? '').split('/').map(reduceDesignator).filter(Boolean);
}

export function referenceKey(way) {
  return String(wayTags(way).ref ?? '').split('/').map((t) => t.trim().toUpperCase()).filter(Boolean).sort().join('/');
}

export function usageLabel(way) {
  const tags = wayTags(way);
  const text = [tags.ref, tags.name, tags.description, tags.usage].filter((v) => v !== undefined && v !== null).join(' ');
  if (ULM_WORDS.test(text) || DESIGNATED.has(String(tags.ultralight ?? '').toLowerCase())) return 'ULM';
  if (GLIDER_WORDS.test(text) || DESIGNATED.has(String(tags.glider ?? '').toLowerCase())) return 'PLANEUR';
  return null;
}

// --- Fusion des tronçons ---

function joinWays(a, b) {
  const ga = a.geometry;
  const gb = b.geometry;
  const reversed = [...gb].reverse();
  const candidates = [
    { gap: distanceM(ga[ga.length - 1], gb[0]), first: ga, second: gb },
    { gap: distanceM(ga[ga.length - 1], gb[gb.length - 1]), first: ga, second: reversed },
    { gap: distanceM(ga[0], gb[gb.length - 1]), first: gb, second: ga },
    { gap: distanceM(ga[0], gb[0]), first: reversed, second: ga },
  ];
  const best = candidates.reduce((m, c) => (c.gap < m.gap ? c : m));
  if (best.gap > MERGE_END_TOLERANCE_M) return null;
  const tail = best.gap < JOIN_GAP_M ? best.second.slice(1) : best.second;
  return [...best.first, ...tail];
}

function canMerge(a, b) {
  const key = referenceKey(a);
  if (!key || key !== referenceKey(b)) return false;
  const sa = waySurfaceClass(a);
  const sb = waySurfaceClass(b);
  if (sa && sb && sa !== sb) return false;
  const ua = usageLabel(a);
  const ub = usageLabel(b);
  if ((ua || ub) && ua !== ub) return false;
  return axisDifference(a, b) <= MERGE_AXIS_TOLERANCE_DEG;
}

export function mergeOsmRunwayWays(ways) {
  const list = (Array.isArray(ways) ? ways : [])
    .filter((way) => Array.isArray(way?.geometry) && way.geometry.length >= 2)
    .map((way) => ({ ...way, tags: { ...wayTags(way) }, geometry: way.geometry.map((p) => ({ lat: p.lat, lon: p.lon })) }));
  let merged = true;
  while (merged) {
    merged = false;
    for (let i = 0; i < list.length && !merged; i += 1) {
      for (let j = i + 1; j < list.length && !merged; j += 1) {
        if (!canMerge(list[i], list[j])) continue;
        const geometry = joinWays(list[i], list[j]);
        if (!geometry) continue;
        const longer = measuredLengthM(list[j].geometry) > measuredLengthM(list[i].geometry) ? list[j] : list[i];
        const tags = { ...longer.tags, length: measuredLengthM(geometry).toFixed(1) };
        delete tags.runway;
        list[i] = { ...longer, tags, geometry };
        list.splice(j, 1);
        merged = true;
      }
    }
  }
  return list;
}

// --- Pistes officielles ---

const officialWidth = (runway) => numericTag(runway?.dimension?.width?.value);
const officialLength = (runway) => numericTag(runway?.dimension?.length?.value);
const officialSurfaceClass = (runway) => openAipSurfaceClass(runway?.surface?.mainComposite);

function designatorRank(way, designator) {
  const reduced = reduceDesignator(designator);
  if (!reduced) return Infinity;
  const tokens = designatorTokens(way);
  if (tokens.includes(reduced)) return 0;
  const number = Number.parseInt(reduced, 10);
  const suffixed = /[LRC]$/.test(reduced);
  const near = tokens.some((token) => Number.parseInt(token, 10) === number && !(suffixed && /[LRC]$/.test(token)));
  return near ? 1 : Infinity;
}

function dimensionDifference(way, runway) {
  const tags = wayTags(way);
  let diff = 0;
  const width = numericTag(tags.width);
  const officialW = officialWidth(runway);
  if (width > 0 && officialW > 0) diff += Math.abs(width - officialW) / officialW;
  const tagLength = numericTag(tags.length);
  const length = tagLength > 0 ? tagLength : measuredLengthM(way.geometry);
  const officialL = officialLength(runway);
  if (length > 0 && officialL > 0) diff += Math.abs(length - officialL) / officialL;
  return diff;
}

function surfaceMismatch(way, runway) {
  const official = officialSurfaceClass(runway);
  const own = waySurfaceClass(way);
  return official && own && official !== own ? 1 : 0;
}

function compareTuples(a, b) {
  for (let i = 0; i < a.length; i += 1) if (a[i] !== b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

function associate(ways, officials) {
  const entries = ways.map((way) => ({ way, received: [], usage: usageLabel(way), auxiliary: false, strip: false }));
  for (const runway of officials) {
    let best = null;
    for (const entry of entries) {
      const rank = designatorRank(entry.way, runway?.designator);
      if (!Number.isFinite(rank)) continue;
      const key = [rank, surfaceMismatch(entry.way, runway), dimensionDifference(entry.way, runway), entry.usage ? 1 : 0];
      if (!best || compareTuples(key, best.key) < 0) best = { entry, key };
    }
    best?.entry.received.push(runway);
  }
  for (const entry of entries) {
    entry.auxiliary = Boolean(entry.usage) && entry.received.length === 0
      && officials.some((runway) => Number.isFinite(designatorRank(entry.way, runway?.designator)));
  }
  return entries;
}

function officialOf(entry) {
  let best = null;
  for (const runway of entry.received) {
    const key = [designatorRank(entry.way, runway.designator), dimensionDifference(entry.way, runway)];
    if (!best || compareTuples(key, best.key) < 0) best = { runway, key };
  }
  return best?.runway ?? null;
}

function officialForToken(entry, token) {
  const exact = entry.received.find((runway) => reduceDesignator(runway.designator) === token);
  if (exact) return exact;
  const number = Number.parseInt(token, 10);
  let best = null;
  for (const runway of entry.received) {
    if (Number.parseInt(reduceDesignator(runway.designator), 10) !== number) continue;
    const diff = dimensionDifference(entry.way, runway);
    if (!best || diff < best.diff) best = { runway, diff };
  }
  return best?.runway ?? null;
}

// Seuil décalé : la longueur physique sert de référence ; TORA − LDA n'est qu'un repli, la TORA
// pouvant elle-même commencer au seuil décalé.
export function displacedThresholdM(runway, runwayLengthM) {
  const lda = numericTag(runway?.declaredDistance?.lda?.value);
  if (!(lda > 0)) return 0;
  const official = officialLength(runway);
  const physical = official > 0 ? official : runwayLengthM;
  if (physical >= lda) return physical - lda;
  const tora = numericTag(runway?.declaredDistance?.tora?.value);
  return tora > 0 ? Math.max(0, tora - lda) : 0;
}

// --- Normalisation ---

const aerodromeProperties = (aerodrome) => aerodrome?._sourceProperties ?? aerodrome?.properties ?? aerodrome ?? {};
const officialRunways = (props) => (Array.isArray(props.runways) ? props.runways.filter(Boolean) : []);

function aerodromeCode(props) {
  return String(props.icaoCode || props.icao || '').trim().toUpperCase();
}

function normalizedEntries(aerodrome, ways) {
  const props = aerodromeProperties(aerodrome);
  const officials = officialRunways(props);
  const entries = associate(mergeOsmRunwayWays(ways), officials);
  const groups = new Map();
  for (const entry of entries) {
    const key = referenceKey(entry.way);
    if (!key) continue;
    if (!groups.has(key)) groups.set(key, []);
    groups.get(key).push(entry);
  }
  for (const group of groups.values()) {
    for (const entry of group) {
      const official = officialOf(entry);
      if (!official) continue;
      if (officialWidth(official) > 0) entry.way.tags.width = officialWidth(official);
      if (officialLength(official) > 0) entry.way.tags.length = officialLength(official);
    }
    const matching = group.filter((entry) => {
      const official = officialOf(entry);
      return official && waySurfaceClass(entry.way) === officialSurfaceClass(official);
    });
    const candidates = matching.length > 0 ? matching : group;
    const base = candidates.reduce((best, entry) => {
      const key = [-numericTag(entry.way.tags.width), -measuredLengthM(entry.way.geometry)];
      return !best || compareTuples(key, best.key) < 0 ? { entry, key } : best;
    }, null).entry;
    const baseSurface = waySurfaceClass(base.way);
    const baseWidth = numericTag(base.way.tags.width) || DEFAULT_RUNWAY_WIDTH_M;
    const bg = base.way.geometry;
    for (const entry of group) {
      if (entry === base) continue;
      const surface = waySurfaceClass(entry.way);
      if (!surface || !baseSurface || surface === baseSurface) continue;
      if (axisDifference(entry.way, base.way) > MERGE_AXIS_TOLERANCE_DEG) continue;
      const g = entry.way.geometry;
      const mid = { lat: (g[0].lat + g[g.length - 1].lat) / 2, lon: (g[0].lon + g[g.length - 1].lon) / 2 };
      if (distanceToSegmentM(mid, bg[0], bg[bg.length - 1]) > baseWidth / 2 + STRIP_BAND_MARGIN_M) continue;
      entry.strip = true;
      if (!(numericTag(entry.way.tags.length) > 0)) entry.way.tags.length = measuredLengthM(g).toFixed(1);
    }
  }
  const corrections = DIMENSION_CORRECTIONS[aerodromeCode(props)] ?? {};
  for (const entry of entries) {
    const correction = corrections[`${referenceKey(entry.way)}:${waySurfaceClass(entry.way)}`];
    if (!correction) continue;
    entry.way.tags.length = correction.length;
    entry.way.tags.width = correction.width;
  }
  // Tri stable : pistes ordinaires avant les bandes, puis de la plus large à la plus étroite.
  return entries
    .map((entry, index) => ({ entry, index }))
    .sort((a, b) => (a.entry.strip - b.entry.strip)
      || (numericTag(b.entry.way.tags.width) - numericTag(a.entry.way.tags.width)) || a.index - b.index)
    .map(({ entry }) => entry);
}

export function normalizeOsmRunwayWays(aerodrome, ways) {
  return normalizedEntries(aerodrome, ways).map((entry) => entry.way);
}

// --- Modèle ---

// Groupement des milliers à la française, par espace fine insécable.
export function frenchGrouped(value) {
  return String(Math.round(value)).replace(/\B(?=(\d{3})+(?!\d))/g, '\u202f');
}

export function defaultSurfaceClass(aerodrome) {
  const runways = officialRunways(aerodromeProperties(aerodrome));
  const main = runways.find((runway) => runway.mainRunway) ?? runways[0];
  return (main?.surface ? officialSurfaceClass(main) : null) ?? 'grass';
}

function runwayEnds(entry, lengthM) {
  const tokens = designatorTokens(entry.way);
  if (entry.strip || entry.auxiliary || tokens.length !== 2) return [];
  const g = entry.way.geometry;
  const number = Number.parseInt(tokens[0], 10);
  const [atFirst, atLast] = angleDiff(wayAxisDeg(entry.way), number * 10) <= 90 ? tokens : [tokens[1], tokens[0]];
  const end = (point, towards, token) => {
    const official = officialForToken(entry, token);
    return {
      point, towards, designator: official ? String(official.designator).trim() : token,
      displacementM: official ? displacedThresholdM(official, lengthM) : 0,
    };
  };
  return [end(g[0], g[1], atFirst), end(g[g.length - 1], g[g.length - 2], atLast)];
}

export function buildAirfieldRunwayModel(aerodrome, ways) {
  const fallbackSurface = defaultSurfaceClass(aerodrome);
  return normalizedEntries(aerodrome, ways).map((entry) => {
    const tags = entry.way.tags;
    const widthM = numericTag(tags.width) || DEFAULT_RUNWAY_WIDTH_M;
    const lengthM = numericTag(tags.length) || measuredLengthM(entry.way.geometry);
    const prefix = entry.auxiliary ? `${entry.usage} · ` : '';
    return {
      way: entry.way,
      widthM,
      lengthM,
      dimensionText: tags.ref ? `${prefix}${frenchGrouped(lengthM)} x ${Math.round(widthM)}` : '',
      surfaceClass: waySurfaceClass(entry.way) ?? fallbackSurface,
      isSurfaceStrip: entry.strip,
      isAuxiliaryRunway: entry.auxiliary,
      usageLabel: entry.auxiliary ? entry.usage : null,
      ends: runwayEnds(entry, lengthM),
    };
  });
}

// --- Requête Overpass ---

const filter = (key, value) => (value === undefined ? `["${key}"]` : `["${key}"="${value}"]`);

export function airfieldOverpassQuery(lat, lon) {
  const at = `${Number(lat).toFixed(6)},${Number(lon).toFixed(6)}`;
  const around = `around:${OVERPASS_RADIUS_M},${at}`;
  const members = [
    'way(pivot.fields);',
    'rel(pivot.fields);',
    '.nearby;',
    `way(area.fields)${filter('aeroway')};`,
    `way(area.fields)${filter('building')};`,
    `node(area.fields)${filter('aeroway')};`,
    `node(area.fields)${filter('windsock')};`,
    `way(${around})${filter('aeroway')};`,
    `node(${around})${filter('aeroway')};`,
    `node(${around})${filter('windsock')};`,
  ];
  return [
    '[out:json][timeout:25];',
    `is_in(${at})->.inside;`,
    `area.inside${filter('aeroway', 'aerodrome')}->.a1;`,
    `way(${around})${filter('aeroway', 'aerodrome')}->.nearby;`,
    '.nearby map_to_area->.a2;',
    '(.a1; .a2;)->.fields;',
    '(',
    ...members.map((line) => `  ${line}`),
    ');',
    'out geom;',
  ].join('\n');
}

// --- Contour de l'aérodrome ---

export function pickAerodromeField(ways, reference) {
  const fields = (Array.isArray(ways) ? ways : []).filter((way) => wayTags(way).aeroway === 'aerodrome'
    && Array.isArray(way.geometry) && way.geometry.length > 2);
  if (fields.length === 0 || !reference) return null;
  const inside = fields.find((way) => ringContainsPoint(way.geometry.map((p) => [p.lon, p.lat]), reference.lat, reference.lon));
  if (inside) return inside;
  let nearest = null;
  for (const way of fields) {
    const d = distanceM(wayCentroid(way.geometry), reference);
    if (!nearest || d < nearest.d) nearest = { way, d };
  }
  return nearest.way;
}

// Position de référence d'un objet aérodrome (GeoJSON), ou null.
export function aerodromePosition(feature) {
  const coordinates = feature?.geometry?.coordinates;
  const lon = Number(coordinates?.[0]);
  const lat = Number(coordinates?.[1]);
  return Array.isArray(coordinates) && Number.isFinite(lat) && Number.isFinite(lon) ? { lat, lon } : null;
}

// Le seul choix de contour : la carte et le plan de la fiche passent tous deux par ici, pour ne
// jamais montrer deux aérodromes différents.
export function airfieldOutline(feature, elements) {
  const position = aerodromePosition(feature);
  const ways = (Array.isArray(elements) ? elements : []).filter((e) => e?.type === 'way' && Array.isArray(e.geometry));
  return position ? pickAerodromeField(ways, position) : null;
}

// --- Cache des réponses OSM ---

const records = new Map();
const inFlight = new Map();

const isRecord = (value) => Boolean(value) && Array.isArray(value.elements) && Number.isFinite(value.createdAt);

async function storedRecord(key) {
  if (!hasNativeDb()) return null;
  try {
    const value = await dbGetCache(VAC_CACHE_NAMESPACE, key);
    return isRecord(value) ? value : null;
  } catch (error) {
    console.warn('[sqlite] lecture cache vac_airfield:', error);
    return null;
  }
}

export async function getAirfieldData(key, arp) {
  const now = Date.now();
  let record = records.get(key) ?? null;
  if (!record) {
    record = await storedRecord(key);
    if (record) records.set(key, record);
  }
  if (record && now - record.createdAt < OSM_RECORD_TTL_MS) return record;
  if (inFlight.has(key)) return inFlight.get(key);
  const request = fetchOverpassElements(airfieldOverpassQuery(arp.lat, arp.lon))
    .then((elements) => {
      const fresh = { elements, createdAt: now };
      records.set(key, fresh);
      if (hasNativeDb()) dbPutCache(VAC_CACHE_NAMESPACE, key, fresh).catch(() => {});
      return fresh;
    })
    .finally(() => inFlight.delete(key));
  inFlight.set(key, request);
  return request;
}

// Réponse fraîche déjà en mémoire : la lire ne coûte aucun échange.
export function hasFreshAirfieldData(key, now = Date.now()) {
  const record = records.get(key);
  return Boolean(record) && now - record.createdAt < OSM_RECORD_TTL_MS;
}

// Pour les essais : oublie les réponses gardées en mémoire.
export function forgetAirfieldData() {
  records.clear();
  inFlight.clear();
}

const blankless = (value) => (value === null || value === undefined ? '' : String(value).trim());

export function airfieldCacheKey(feature) {
  const raw = feature?._sourceProperties ?? feature?.properties ?? {};
  const props = feature?.properties ?? {};
  const position = aerodromePosition(feature);
  const code = [raw.icaoCode, props.icao, props.altIdentifier ?? raw.altIdentifier, props.name ?? raw.name]
    .map(blankless).find(Boolean)
    ?? (position ? `${position.lat.toFixed(5)},${position.lon.toFixed(5)}` : '');
  return code.toUpperCase();
}

export async function loadAirfieldDiagramElements(feature) {
  const position = aerodromePosition(feature);
  if (!position) throw new Error(POSITION_UNAVAILABLE);
  const key = airfieldCacheKey(feature);
  const record = await getAirfieldData(key, position);
  // Un succès de la fiche nourrit aussi la carte, sans attendre le prochain mouvement.
  if (!airfieldVacMap().isBuilt(key)) airfieldVacMap().scheduleUpdate();
  return record.elements;
}

export function vacRetryDelayMs(failureCount) {
  const exponent = Math.max(0, (Number(failureCount) || 0) - 1);
  return Math.min(RETRY_BASE_MS * 2 ** exponent, RETRY_MAX_MS);
}


// --- Schémas sur la carte : objets GeoJSON d'un aérodrome ---

// Les dix groupes d'un schéma, dans l'ordre où le moteur les reçoit.
export const VAC_GROUPS = Object.freeze(['areas', 'twy', 'rwyCasing', 'rwyFill', 'thr', 'helipads', 'windsocks', 'parkings', 'buildings', 'labels']);

const MAP_COLOURS = Object.freeze({
  outlineFill: '#cbe3a2', outlineEdge: '#7bb04e',
  runway: { grass: '#6f9e44', paved: '#6f7378' },
  casing: { grass: '#FEFB53', paved: '#ffffff' },
  taxiway: { grass: '#a9cd7d', paved: '#c5c9ce' },
  taxiwayEdge: { grass: '#74a049', paved: '#9aa0a6' },
  apron: { grass: '#bcd98f', paved: '#d3d7dc' }, apronEdge: '#9aa6ad',
});
const DEFAULT_TAXIWAY_WIDTH_M = 12;
const CASING_GROWTH_M = 2;
const THRESHOLD_MARKING_MIN_M = 30;
const CHEVRON_SPACING_M = 70;
const CHEVRON_MAX = 4;
const CHEVRON_TIP_MAX_M = 18;
const DESIGNATOR_SETBACK_M = 12;
// Fusion des hélisurfaces : 28 unités du plan de la fiche, ramenées en mètres à son échelle.
const HELIPAD_MERGE_UNITS = 28;
const HELIPAD_MERGE_DEFAULT_M = 60;
const PLAN_FIT_WIDTH = 1176;
const PLAN_FIT_HEIGHT = 1018;
const PLAN_FIT = 0.93;
const MIN_SPAN_M = 50;

const emptyGroups = () => Object.fromEntries(VAC_GROUPS.map((group) => [group, []]));
const pointFeature = (coordinates, properties = {}) => ({ type: 'Feature', geometry: { type: 'Point', coordinates }, properties });
const lineFeature = (coordinates, properties = {}) => ({ type: 'Feature', geometry: { type: 'LineString', coordinates }, properties });
const polygonFeature = (ring, properties = {}) => ({ type: 'Feature', geometry: { type: 'Polygon', coordinates: [ring] }, properties });
const surfaceOf = (way) => (osmSurfaceClass(tagsOf(way).surface) === 'grass' ? 'grass' : 'paved');

// Anneau fermé quand ses bouts diffèrent.
function closedRing(coordinates) {
  const first = coordinates[0];
  const last = coordinates[coordinates.length - 1];
  return first[0] === last[0] && first[1] === last[1] ? coordinates : [...coordinates, first];
}

const wayRing = (way) => closedRing(way.geometry.map((p) => [p.lon, p.lat]));

function helipadMergeDistanceM(extent) {
  if (!extent) return HELIPAD_MERGE_DEFAULT_M;
  const scale = Math.min(PLAN_FIT_WIDTH / extent.spanX, PLAN_FIT_HEIGHT / extent.spanY) * PLAN_FIT;
  return HELIPAD_MERGE_UNITS / scale;
}

// Seuil décalé : barre au seuil réel, chevrons dans la zone décalée pointés vers la barre.
function thresholdMarkings(point, landing, displacementM, widthM) {
  const normal = normalOf(landing);
  const halfBar = (widthM / 2) * 0.9;
  const threshold = plus(point, landing, displacementM);
  const lines = [[plus(threshold, normal, halfBar), plus(threshold, normal, -halfBar)]];
  const count = Math.max(1, Math.min(CHEVRON_MAX, Math.round(displacementM / CHEVRON_SPACING_M)));
  const tip = Math.min(CHEVRON_TIP_MAX_M, displacementM / (count + 2));
  const arm = halfBar * 0.55;
  for (let i = 1; i <= count; i += 1) {
    const centre = plus(point, landing, (displacementM * i) / (count + 1));
    const head = plus(centre, landing, tip / 2);
    const back = plus(centre, landing, -tip / 2);
    lines.push([plus(back, normal, arm), head, plus(back, normal, -arm)]);
  }
  return lines;
}

function addRunways(groups, runways, frame) {
  const { toXY, toLonLat } = frame;
  const ring = (corners) => closedRing(corners.map(toLonLat));
  for (const runway of runways) {
    const g = runway.way.geometry;
    const a = toXY(g[0]);
    const b = toXY(g[g.length - 1]);
    const half = runway.widthM / 2;
    if (!runway.isSurfaceStrip) {
      groups.rwyCasing.push(polygonFeature(ring(rectangle(a, b, half + CASING_GROWTH_M, CASING_GROWTH_M)), { _c: MAP_COLOURS.casing[runway.surfaceClass] }));
    }
    groups.rwyFill.push(polygonFeature(ring(rectangle(a, b, half, 0)), { _c: MAP_COLOURS.runway[runway.surfaceClass] }));
    if (runway.dimensionText) {
      const middle = { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 };
      groups.labels.push(pointFeature(toLonLat(middle), {
        _cls: 'rwy', _kind: 'dim', _text: runway.dimensionText, _rot: upright(angleOf(a, b)), _fit: runway.widthM * 0.44,
      }));
    }
    if (runway.isSurfaceStrip || runway.ends.length !== 2) continue;
    for (const end of runway.ends) {
      const point = toXY(end.point);
      const landing = unit(point, toXY(end.towards));
      const designator = String(end.designator);
      const at = plus(point, landing, end.displacementM + runway.widthM * 0.9 + DESIGNATOR_SETBACK_M);
      groups.labels.push(pointFeature(toLonLat(at), {
        _cls: 'rwy', _kind: 'qfu', _text: designator, _rot: angleOf({ x: 0, y: 0 }, landing) + 90,
        _fit: runway.widthM / (designator.length * 0.72 + 0.3),
      }));
      if (end.displacementM <= THRESHOLD_MARKING_MIN_M) continue;
      for (const line of thresholdMarkings(point, landing, end.displacementM, runway.widthM)) {
        groups.thr.push(lineFeature(line.map(toLonLat)));
      }
    }
  }
}

function addTaxiways(groups, taxiways, frame) {
  const byRef = new Map();
  for (const way of taxiways) {
    if (way.geometry.length < 2) continue;
    const surface = surfaceOf(way);
    groups.twy.push(lineFeature(way.geometry.map((p) => [p.lon, p.lat]), {
      _w: numericTag(tagsOf(way).width) || DEFAULT_TAXIWAY_WIDTH_M,
      _edge: MAP_COLOURS.taxiwayEdge[surface], _fill: MAP_COLOURS.taxiway[surface],
    }));
    const ref = String(tagsOf(way).ref ?? '').trim();
    if (!ref) continue;
    if (!byRef.has(ref)) byRef.set(ref, []);
    byRef.get(ref).push(way);
  }
  for (const [ref, ways] of byRef) {
    const segment = longestSegment(ways, frame.toXY);
    if (!segment) continue;
    const middle = { x: (segment.a.x + segment.b.x) / 2, y: (segment.a.y + segment.b.y) / 2 };
    groups.labels.push(pointFeature(frame.toLonLat(middle), { _cls: 'twy', _text: ref, _rot: upright(angleOf(segment.a, segment.b)) }));
  }
}

// Objets d'un aérodrome pour la source « vac », dans le repère métrique de son point de
// référence ; les textes des étiquettes OSM restent des données que le moteur écrit tels quels.
export function buildAirfieldFeatures(aerodrome, elements) {
  const groups = emptyGroups();
  const reference = aerodromePosition(aerodrome);
  if (!reference) return groups;
  const frame = localFrame(reference);
  const outline = airfieldOutline(aerodrome, elements);
  const parts = splitAirfieldElements(elements, outline);
  const runways = buildAirfieldRunwayModel(aerodrome, parts.runwayWays);
  const extent = metricExtent(extentPointsOf(outline, runways, parts.taxiways, parts.aprons), frame, MIN_SPAN_M);
  const mergeM = helipadMergeDistanceM(extent);

  if (outline) groups.areas.push(polygonFeature(wayRing(outline), { _fill: MAP_COLOURS.outlineFill, _stroke: MAP_COLOURS.outlineEdge }));
  for (const apron of parts.aprons) {
    if (apron.geometry.length < 3) continue;
    groups.areas.push(polygonFeature(wayRing(apron), { _fill: MAP_COLOURS.apron[surfaceOf(apron)], _stroke: MAP_COLOURS.apronEdge }));
  }
  addTaxiways(groups, parts.taxiways, frame);
  addRunways(groups, runways, frame);

  const placed = [];
  for (const helipad of parts.helipads) {
    const m = frame.toXY(helipad);
    if (placed.some((q) => Math.hypot(q.x - m.x, q.y - m.y) < mergeM)) continue;
    placed.push(m);
    groups.helipads.push(pointFeature([helipad.lon, helipad.lat]));
    groups.labels.push(pointFeature([helipad.lon, helipad.lat], { _cls: 'helipad', _text: 'H' }));
  }
  for (const stand of parts.stands) {
    groups.parkings.push(pointFeature([stand.lon, stand.lat], { _ref: String(stand.ref ?? '').trim() }));
  }
  const longest = longestRunway(runways);
  const lg = longest?.way.geometry;
  const sockRotation = lg ? angleOf(frame.toXY(lg[0]), frame.toXY(lg[lg.length - 1])) : 0;
  for (const sock of parts.windsocks) groups.windsocks.push(pointFeature([sock.lon, sock.lat], { _rot: sockRotation }));
  for (const building of parts.buildings) groups.buildings.push(polygonFeature(wayRing(building)));
  return groups;
}

function visitPositions(coordinates, visit) {
  if (!Array.isArray(coordinates)) return;
  if (typeof coordinates[0] === 'number') {
    visit(coordinates[0], coordinates[1]);
    return;
  }
  for (const child of coordinates) visitPositions(child, visit);
}

export function computeAirfieldFeatureBounds(groups) {
  let bounds = null;
  for (const features of Object.values(groups ?? {})) {
    for (const feature of Array.isArray(features) ? features : []) {
      visitPositions(feature?.geometry?.coordinates, (lon, lat) => {
        if (!Number.isFinite(lon) || !Number.isFinite(lat)) return;
        if (!bounds) bounds = { south: lat, west: lon, north: lat, east: lon };
        bounds.south = Math.min(bounds.south, lat);
        bounds.north = Math.max(bounds.north, lat);
        bounds.west = Math.min(bounds.west, lon);
        bounds.east = Math.max(bounds.east, lon);
      });
    }
  }
  return bounds;
}

function plainBounds(bounds) {
  if (!bounds) return null;
  const read = (getter, field) => (typeof bounds[getter] === 'function' ? bounds[getter]() : bounds[field]);
  const box = { south: read('getSouth', 'south'), west: read('getWest', 'west'), north: read('getNorth', 'north'), east: read('getEast', 'east') };
  return Object.values(box).every(Number.isFinite) ? box : null;
}

export function boundsIntersectsMapBounds(bounds, mapBounds) {
  const a = plainBounds(bounds);
  const b = plainBounds(mapBounds);
  if (!a || !b) return false;
  return a.south <= b.north && a.north >= b.south && a.west <= b.east && a.east >= b.west;
}

const trimmed = (value) => (value === null || value === undefined ? '' : String(value).trim());

// Aérodrome OSM trouvé hors de l'index (à l'étranger, sans code OACI) : une clé technique
// « OSM-… » quand il n'a aucun code.
export function osmAerodromeToFeature(element) {
  const at = element?.center ?? element;
  const lat = Number(at?.lat);
  const lon = Number(at?.lon);
  if (at?.lat === null || at?.lon === null || !Number.isFinite(lat) || !Number.isFinite(lon)) return null;
  const tags = element.tags ?? {};
  const code = (trimmed(tags.icao) || trimmed(tags.ref) || trimmed(tags.iata)).toUpperCase();
  const technical = `${element.type}-${element.id !== undefined && element.id !== null ? element.id : `${lat},${lon}`}`;
  const key = code || `OSM-${technical}`.trim();
  return {
    key,
    feature: {
      type: 'Feature',
      geometry: { type: 'Point', coordinates: [lon, lat] },
      properties: {
        icaoCode: trimmed(tags.icao) ? trimmed(tags.icao).toUpperCase() : null,
        altIdentifier: trimmed(tags.ref) || trimmed(tags.iata) || key,
        name: trimmed(tags.name) || trimmed(tags['name:en']) || key,
        runways: [],
        _osmDiscovered: true,
      },
    },
  };
}

// --- Schémas sur la carte : choix des aérodromes ---

const SELECTION_PAD = 0.15;
const DISCOVERY_PAD = 0.35;
const MAX_FETCHES_PER_UPDATE = 3;
const MAX_FETCHES_IN_FLIGHT = 2;
const ICON_HIDE_ABOVE_ZOOM = 15;
const DEBOUNCE_MS = 150;
const DEBOUNCE_CEILING_MS = 500;
const RETRY_MARGIN_MS = 100;
const INDEX_RETRY_MS = 15_000;
const APT_INDEX_FALLBACK = 'data/fr_apt.geojson';

// Aérodromes à dessiner (construits, dans la vue élargie ou dont la géométrie la touche) et à
// charger (point de référence dans la vue élargie, pas encore construits), du plus proche du
// centre au plus loin ; au plus trois à charger.
export function airfieldsForUpdate({ index, builtBounds, viewBounds, center }) {
  const padded = viewBounds.pad(SELECTION_PAD);
  const render = [];
  const fetch = [];
  for (const [code, feature] of index) {
    const position = aerodromePosition(feature);
    if (!position) continue;
    const d = (position.lat - center.lat) ** 2 + (position.lon - center.lng) ** 2;
    const inside = padded.contains([position.lat, position.lon]);
    const built = builtBounds.has(code);
    if (built && (inside || boundsIntersectsMapBounds(builtBounds.get(code), padded))) render.push({ code, d });
    // Les déjà construits ne prennent pas la place d'un aérodrome encore à charger.
    if (inside && !built) fetch.push({ code, d });
  }
  const byDistance = (a, b) => a.d - b.d;
  return {
    render: render.sort(byDistance).map((entry) => entry.code),
    fetch: fetch.sort(byDistance).slice(0, MAX_FETCHES_PER_UPDATE).map((entry) => entry.code),
  };
}

function discoveryQuery(box) {
  return `[out:json][timeout:25];nwr["aeroway"="aerodrome"](${[box.south, box.west, box.north, box.east].join(',')});out center tags;`;
}

const containsBox = (outer, inner) => outer.south <= inner.south && outer.west <= inner.west
  && outer.north >= inner.north && outer.east >= inner.east;

function loadingLabel(code, feature) {
  if (!code.startsWith('OSM-')) return code;
  const props = feature?.properties ?? {};
  const alternative = trimmed(props.altIdentifier);
  if (alternative && !alternative.toUpperCase().startsWith('OSM-')) return alternative;
  return trimmed(props.name) || code;
}

const errorText = (error) => (error instanceof Error ? error.message : String(error));

function defaultDependencies() {
  return {
    map: () => state.map,
    renderer: { setVacData, setVacVisible, setOverlayVisibility, whenReady },
    loading: { showVacLoading, settleVacLoading, setVacLoadingVisible },
    loadIndex: () => loadManagedGeojson('apt', APT_INDEX_FALLBACK),
    readAirfield: getAirfieldData,
    hasFreshRecord: (key) => hasFreshAirfieldData(key),
    queryOverpass: fetchOverpassElements,
    savePrefs,
    // Le choix du pilote pour les icônes : la case « apt » du panneau des calques.
    aerodromeIconsChosen: () => Boolean(globalThis.document?.querySelector('#overlayPanel input[data-overlay="apt"]')?.checked),
    now: () => Date.now(),
    setTimer: (run, ms) => setTimeout(run, ms),
    clearTimer: (id) => clearTimeout(id),
  };
}

// Le gestionnaire des schémas de la carte ; les dépendances remplacées servent aux essais.
export function createAirfieldVacMap(overrides = {}) {
  const deps = { ...defaultDependencies(), ...overrides };
  const s = {
    index: new Map(),
    indexLoaded: false,
    indexLoading: null,
    indexFailedAt: null,
    groups: new Map(),
    bounds: new Map(),
    pending: new Set(),
    failures: new Map(),
    searched: [],
    discovering: false,
    discoveryFailure: null,
    timer: null,
    deadline: null,
    rendererReady: false,
    // Rien de publié vaut l'ensemble vide : le moteur part sans schéma, inutile de le lui redire.
    lastKey: '',
    iconsHidden: false,
  };

  function scheduleUpdate() {
    const now = deps.now();
    if (s.deadline === null) s.deadline = now + DEBOUNCE_CEILING_MS;
    if (s.timer !== null) deps.clearTimer(s.timer);
    s.timer = deps.setTimer(() => {
      s.timer = null;
      s.deadline = null;
      update();
    }, Math.max(0, Math.min(DEBOUNCE_MS, s.deadline - now)));
  }

  function loadIndex() {
    if (s.indexLoaded) return Promise.resolve();
    if (s.indexLoading) return s.indexLoading;
    s.indexLoading = Promise.resolve()
      .then(() => deps.loadIndex())
      .then((collection) => {
        for (const feature of Array.isArray(collection?.features) ? collection.features : []) {
          const code = trimmed(feature?.properties?.icaoCode).toUpperCase();
          if (code && aerodromePosition(feature)) s.index.set(code, feature);
        }
        s.indexLoaded = true;
      })
      .catch((error) => {
        s.indexFailedAt = deps.now();
        console.warn('[VAC] Index openAIP indisponible:', error);
      })
      .finally(() => {
        s.indexLoading = null;
      });
    return s.indexLoading;
  }

  function restoreIcons() {
    if (!s.iconsHidden) return;
    s.iconsHidden = false;
    deps.renderer.setOverlayVisibility('apt', deps.aerodromeIconsChosen());
  }

  function hideIcons() {
    s.iconsHidden = true;
    deps.renderer.setOverlayVisibility('apt', false);
  }

  // Un échec de la découverte attend son délai, comme un aérodrome : sans cela chaque mise à
  // jour relancerait aussitôt la même requête vers un service qui refuse.
  function discover(map) {
    if (s.discovering || !s.indexLoaded) return;
    const failure = s.discoveryFailure;
    if (failure && deps.now() - failure.at < vacRetryDelayMs(failure.count)) return;
    const box = plainBounds(map.getBounds()?.pad?.(DISCOVERY_PAD));
    if (!box || s.searched.some((searched) => containsBox(searched, box))) return;
    s.discovering = true;
    Promise.resolve()
      .then(() => deps.queryOverpass(discoveryQuery(box)))
      .then((elements) => {
        for (const element of Array.isArray(elements) ? elements : []) {
          const found = osmAerodromeToFeature(element);
          if (found && !s.index.has(found.key)) s.index.set(found.key, found.feature);
        }
        s.searched.push(box);
        s.discoveryFailure = null;
      })
      .catch((error) => {
        s.discoveryFailure = { at: deps.now(), count: (s.discoveryFailure?.count ?? 0) + 1 };
        console.warn('[VAC] Recherche des aérodromes OSM en échec:', errorText(error));
      })
      .finally(() => {
        s.discovering = false;
        scheduleUpdate();
      });
  }

  function fetchAirfield(code) {
    const feature = s.index.get(code);
    const position = aerodromePosition(feature);
    s.pending.add(code);
    deps.loading.showVacLoading(code, position, loadingLabel(code, feature));
    Promise.resolve()
      .then(() => deps.readAirfield(code, position))
      .then((record) => {
        const groups = buildAirfieldFeatures(feature, record?.elements);
        s.groups.set(code, groups);
        s.bounds.set(code, computeAirfieldFeatureBounds(groups));
        s.failures.delete(code);
        const empty = VAC_GROUPS.every((group) => groups[group].length === 0);
        deps.loading.settleVacLoading(code, { ok: !empty });
      })
      .catch((error) => {
        const count = (s.failures.get(code)?.count ?? 0) + 1;
        s.failures.set(code, { at: deps.now(), count });
        console.warn(`[VAC] ${code} : plan OSM indisponible:`, errorText(error));
        // Nouvel essai même si la carte ne bouge plus.
        deps.setTimer(scheduleUpdate, vacRetryDelayMs(count) + RETRY_MARGIN_MS);
        deps.loading.settleVacLoading(code, { ok: false, quiet: count > 1 });
      })
      .finally(() => {
        s.pending.delete(code);
        scheduleUpdate();
      });
  }

  function publish(codes) {
    const key = codes.join(',');
    if (key !== s.lastKey) {
      const data = Object.fromEntries(VAC_GROUPS.map((group) => [group, {
        type: 'FeatureCollection', features: codes.flatMap((code) => s.groups.get(code)?.[group] ?? []),
      }]));
      deps.renderer.setVacData(data);
      s.lastKey = key;
    }
    deps.renderer.setVacVisible(true);
  }

  function update() {
    if (!s.rendererReady) return;
    const map = deps.map();
    const zoom = Number(map?.getZoom?.());
    if (state.vacAutoDisplay === false || !map || !(zoom >= VAC_MIN_ZOOM)) {
      restoreIcons();
      deps.renderer.setVacVisible(false);
      deps.loading.setVacLoadingVisible(false);
      return;
    }
    if (!s.indexLoaded && !s.indexLoading && deps.now() - (s.indexFailedAt ?? -Infinity) >= INDEX_RETRY_MS) {
      loadIndex().then(() => s.indexLoaded && scheduleUpdate());
    }
    deps.loading.setVacLoadingVisible(true);
    discover(map);
    const viewBounds = map.getBounds();
    const center = map.getCenter();
    const { render, fetch } = viewBounds && center
      ? airfieldsForUpdate({ index: s.index, builtBounds: s.bounds, viewBounds, center })
      : { render: [], fetch: [] };
    if (zoom > ICON_HIDE_ABOVE_ZOOM && render.length > 0) hideIcons();
    else restoreIcons();
    for (const code of fetch) {
      if (s.groups.has(code) || s.pending.has(code)) continue;
      if (!deps.hasFreshRecord(code)) {
        const failure = s.failures.get(code);
        if (failure && deps.now() - failure.at < vacRetryDelayMs(failure.count)) continue;
        if (s.pending.size >= MAX_FETCHES_IN_FLIGHT) continue;
      }
      fetchAirfield(code);
    }
    publish(render);
  }

  function refreshControl() {
    const button = globalThis.document?.getElementById('vacAutoBtn');
    if (!button) return;
    const on = state.vacAutoDisplay !== false;
    button.classList.toggle('active', on);
    button.setAttribute('aria-pressed', String(on));
  }

  function setAutoDisplay(enabled, { persist = true } = {}) {
    state.vacAutoDisplay = enabled !== false;
    refreshControl();
    if (persist) {
      Promise.resolve()
        .then(() => deps.savePrefs({ vacAutoDisplay: state.vacAutoDisplay }))
        .catch((error) => console.warn('[prefs] affichage des schémas VAC non gardé:', error));
    }
    scheduleUpdate();
  }

  // Après un changement de fond, le moteur reconstruit ses calques : republication forcée.
  function onStyleLoad() {
    s.rendererReady = false;
    Promise.resolve()
      .then(() => deps.renderer.whenReady())
      .catch(() => {})
      .then(() => {
        s.rendererReady = true;
        s.lastKey = null;
        update();
      });
  }

  function init() {
    const map = deps.map();
    if (!map) return Promise.resolve();
    refreshControl();
    map.on('zoomend', scheduleUpdate);
    map.on('moveend', scheduleUpdate);
    map.getMaplibreMap?.()?.on?.('style.load', onStyleLoad);
    return Promise.resolve()
      .then(() => deps.renderer.whenReady())
      .catch(() => {})
      .then(() => {
        s.rendererReady = true;
        return loadIndex();
      })
      .then(() => scheduleUpdate());
  }

  return {
    init,
    update,
    scheduleUpdate,
    setAutoDisplay,
    refreshControl,
    isBuilt: (code) => s.groups.has(code),
  };
}

let defaultMap = null;

function airfieldVacMap() {
  defaultMap ??= createAirfieldVacMap();
  return defaultMap;
}

// Au démarrage : n'attend ni le moteur ni l'index, qui arrivent en arrière-plan.
export function initAirfieldVac() {
  airfieldVacMap().init().catch((error) => console.error('[VAC] initialisation des schémas:', error));
}

export function setVacAutoDisplay(enabled, options) {
  airfieldVacMap().setAutoDisplay(enabled, options);
}

export function toggleVacAutoDisplay() {
  airfieldVacMap().setAutoDisplay(state.vacAutoDisplay === false);
}

export function refreshVacAutoDisplayControl() {
  airfieldVacMap().refreshControl();
}
