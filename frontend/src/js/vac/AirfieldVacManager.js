// Modèle de pistes partagé par le schéma de la carte et le plan de la fiche : les chemins OSM
// rapprochés des pistes officielles, la requête Overpass, le choix du contour de l'aérodrome et
// le cache des réponses OSM (mémoire, puis espace « vac_airfield » du stockage local). Les
// dessins n'y décident d'aucune dimension, surface, désignation ni seuil.

import { state } from '../state.js';
import { dbGetCache, dbPutCache, hasNativeDb } from '../storage/DbClient.js';
import { distNM, METRES_PER_NAUTICAL_MILE } from '../utils/earth.js';
import { trueBearing } from '../utils/geo.js';
import { ringContainsPoint } from '../map/geometry.js';
import { fetchOverpassElements } from './OverpassClient.js';

export const METRES_PER_DEGREE_LAT = 111320;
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

// Moyenne des points d'un chemin.
export function wayCentroid(geometry) {
  const count = geometry.length;
  return {
    lat: geometry.reduce((sum, p) => sum + p.lat, 0) / count,
    lon: geometry.reduce((sum, p) => sum + p.lon, 0) / count,
  };
}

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
  const record = await getAirfieldData(airfieldCacheKey(feature), position);
  return record.elements;
}

export function vacRetryDelayMs(failureCount) {
  const exponent = Math.max(0, (Number(failureCount) || 0) - 1);
  return Math.min(RETRY_BASE_MS * 2 ** exponent, RETRY_MAX_MS);
}

// --- Affichage automatique ---

export function initAirfieldVac() {}

export function setVacAutoDisplay(enabled) {
  state.vacAutoDisplay = enabled !== false;
}

export function toggleVacAutoDisplay() {
  state.vacAutoDisplay = !state.vacAutoDisplay;
}
