// METAR et TAF par aérodrome, pour les fanions de la carte et la planchette : lots de 200
// stations demandés l'un après l'autre à « noaa_metar_taf », réponse gardée 30 min en mémoire et
// dans la table de cache, normalisation des rapports et âge de publication.

import { t } from '../i18n.js';
import { provideKneeboardService } from '../print/KneeboardManager.js';
import { dbGetCache, dbPutCache, hasNativeDb } from '../storage/DbClient.js';
import { getInvoke } from '../utils/bridge.js';

export const NOAA_BATCH_SIZE = 200;
export const NOAA_CACHE_MAX_AGE_MS = 30 * 60 * 1000;
export const METAR_VALIDITY_MS = 60 * 60 * 1000;
export const NOAA_CACHE_NAMESPACE = 'noaa_metar_taf';

const MINUTE_MS = 60 * 1000;
const DAY_MS = 24 * 60 * MINUTE_MS;
const ICAO = /^[A-Z0-9]{4}$/;
const CATEGORIES = new Set(['VFR', 'MVFR', 'IFR', 'LIFR']);

// Seams des essais : horloge, commandes et stockage.
const DEFAULT_DEPS = Object.freeze({
  now: () => Date.now(),
  invoke: (name, args) => {
    const invoke = getInvoke();
    if (!invoke) return Promise.reject(new Error(t('weather.metarNativeOnly')));
    return invoke(name, args);
  },
  hasNativeStore: () => hasNativeDb(),
  readCache: (key) => dbGetCache(NOAA_CACHE_NAMESPACE, key),
  writeCache: (key, value) => dbPutCache(NOAA_CACHE_NAMESPACE, key, value),
});

let deps = DEFAULT_DEPS;
const memory = new Map();
const inFlight = new Map();

export function setMetarTafLoaderDeps(overrides) {
  deps = overrides ? { ...DEFAULT_DEPS, ...overrides } : DEFAULT_DEPS;
  memory.clear();
  inFlight.clear();
}

export const cleanIcao = (value) => String(value ?? '').trim().toUpperCase();
export const isIcao = (value) => ICAO.test(value);

// FNV-1a 32 bits sur les unités UTF-16, écrit en base 36.
export function fnv1a36(text) {
  let hash = 2166136261;
  for (let i = 0; i < text.length; i += 1) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return hash.toString(36);
}

export function noaaCacheKey(airports) {
  const countries = [...new Set(airports.map((airport) => String(airport.country ?? '').trim()).filter(Boolean))].sort();
  return `noaa:${countries.join(',')}:${airports.length}:${fnv1a36(airports.map((airport) => airport.icao).join(','))}`;
}

// --- Temps du service et des textes bruts ---------------------------------------------------------

// Date, nombre ou texte (secondes sous 10^12, sinon ms ; texte de date sans fuseau lu en UTC).
export function serviceTimeMs(value) {
  if (value instanceof Date) return Number.isFinite(value.getTime()) ? value.getTime() : null;
  if (typeof value === 'number') {
    if (!Number.isFinite(value)) return null;
    return Math.abs(value) < 1e12 ? value * 1000 : value;
  }
  if (typeof value !== 'string') return null;
  const text = value.trim();
  if (!text) return null;
  if (/^[-+]?\d+(\.\d+)?$/.test(text)) return serviceTimeMs(Number(text));
  let iso = text.replace(/^(\d{4}-\d{2}-\d{2}) (\d{2}:\d{2})/, '$1T$2');
  if (!/(Z|[+-]\d{2}:?\d{2})$/i.test(iso)) iso += 'Z';
  const ms = Date.parse(iso);
  return Number.isFinite(ms) ? ms : null;
}

function utcAt(year, month, day, hour, minute) {
  return Date.UTC(year, month, day, hour, minute);
}

// Jour, heure et minute UTC pris dans le mois de la référence, le précédent ou le suivant : le
// plus proche de la référence. Un jour absent d'un mois (31 avril) n'y est pas cherché.
export function nearestDayTimeMs(day, hour, minute, referenceMs) {
  const reference = new Date(referenceMs);
  let best = null;
  for (const offset of [-1, 0, 1]) {
    const year = reference.getUTCFullYear();
    const month = reference.getUTCMonth() + offset;
    const start = utcAt(year, month, 1, 0, 0);
    const daysInMonth = new Date(utcAt(year, month + 1, 1, 0, 0) - DAY_MS).getUTCDate();
    if (day < 1 || day > daysInMonth) continue;
    const candidate = start + (day - 1) * DAY_MS + hour * 60 * MINUTE_MS + minute * MINUTE_MS;
    if (best === null || Math.abs(candidate - referenceMs) < Math.abs(best - referenceMs)) best = candidate;
  }
  return best;
}

// Premier groupe DDHHMMZ d'un texte brut, près de la référence.
export function rawDayTimeMs(raw, referenceMs) {
  const match = /(?:^|\s)(\d{2})(\d{2})(\d{2})Z(?=\s|$)/.exec(String(raw ?? ''));
  if (!match) return null;
  const [day, hour, minute] = match.slice(1).map(Number);
  if (hour > 23 || minute > 59) return null;
  return nearestDayTimeMs(day, hour, minute, referenceMs);
}

// Validité DDHH/DDHH d'un TAF : début près de la référence, fin près du début (24 h vaut 00 h
// du lendemain), une fin qui ne suit pas le début passe au mois suivant.
export function rawTafValidityMs(raw, referenceMs) {
  const match = /(?:^|\s)(\d{2})(\d{2})\/(\d{2})(\d{2})(?=\s|$)/.exec(String(raw ?? ''));
  if (!match) return null;
  const [fromDay, fromHour, toDay, toHour] = match.slice(1).map(Number);
  if (fromHour > 24 || toHour > 24) return null;
  const at = (day, hour, near) => {
    const base = nearestDayTimeMs(day, hour === 24 ? 0 : hour, 0, near);
    return base === null ? null : base + (hour === 24 ? DAY_MS : 0);
  };
  const from = at(fromDay, fromHour, referenceMs);
  if (from === null) return null;
  let to = at(toDay, toHour, from);
  if (to === null) return null;
  if (to <= from) {
    const later = new Date(to);
    to = Date.UTC(later.getUTCFullYear(), later.getUTCMonth() + 1, later.getUTCDate(), later.getUTCHours());
  }
  return { fromMs: from, toMs: to };
}

// --- Normalisation ------------------------------------------------------------------------------

const firstPresent = (item, names) => {
  for (const name of names) {
    if (item[name] !== undefined && item[name] !== null && item[name] !== '') return item[name];
  }
  return undefined;
};

function byIcao(items, shape) {
  const map = {};
  for (const item of Array.isArray(items) ? items : []) {
    if (!item || typeof item !== 'object' || Array.isArray(item)) continue;
    const icao = cleanIcao(firstPresent(item, ['icaoId', 'icao', 'id']));
    if (!isIcao(icao)) continue;
    map[icao] = shape(item);
  }
  return map;
}

const text = (value) => (value === undefined ? '' : String(value).trim());

export function normalizeNoaaMetarTafPayload(payload) {
  const metars = byIcao(payload?.metars, (item) => {
    const category = String(firstPresent(item, ['fltCat', 'flightCategory']) ?? '').toUpperCase();
    return {
      raw: text(firstPresent(item, ['rawOb', 'rawText', 'raw'])),
      fltCat: CATEGORIES.has(category) ? category : '',
      reportTime: firstPresent(item, ['reportTime', 'receiptTime', 'obsTime']) ?? null,
      validTimeTo: firstPresent(item, ['validTimeTo', 'validTo', 'validEnd']) ?? null,
    };
  });
  const tafs = byIcao(payload?.tafs, (item) => ({
    raw: text(firstPresent(item, ['rawTAF', 'rawTaf', 'rawText', 'raw'])),
    issueTime: firstPresent(item, ['issueTime', 'bulletinTime']) ?? null,
    validTimeFrom: firstPresent(item, ['validTimeFrom', 'validFrom', 'validStart']) ?? null,
    validTimeTo: firstPresent(item, ['validTimeTo', 'validTo', 'validEnd']) ?? null,
  }));
  return { metars, tafs };
}

// --- Âge ---------------------------------------------------------------------------------------------

function ageStatus(publishedMs, validUntilMs, nowMs) {
  if (publishedMs === null) return null;
  return {
    minutes: Math.max(0, Math.floor((nowMs - publishedMs) / MINUTE_MS)),
    expired: validUntilMs === null ? false : nowMs > validUntilMs,
  };
}

export function metarAgeStatus(metar, nowMs = deps.now()) {
  if (!metar) return null;
  const published = serviceTimeMs(metar.reportTime) ?? rawDayTimeMs(metar.raw, nowMs);
  if (published === null) return null;
  const validUntil = serviceTimeMs(metar.validTimeTo) ?? published + METAR_VALIDITY_MS;
  return ageStatus(published, validUntil, nowMs);
}

export function tafAgeStatus(taf, nowMs = deps.now()) {
  if (!taf) return null;
  const published = serviceTimeMs(taf.issueTime) ?? rawDayTimeMs(taf.raw, nowMs);
  if (published === null) return null;
  const validUntil = serviceTimeMs(taf.validTimeTo) ?? rawTafValidityMs(taf.raw, published)?.toMs ?? null;
  return ageStatus(published, validUntil, nowMs);
}

export function formatNoaaAgeMinutes(minutes) {
  const value = Math.max(0, Math.floor(Number(minutes) || 0));
  if (value < 60) return `${value} min`;
  if (value < 24 * 60) return `${String(Math.floor(value / 60)).padStart(2, '0')}:${String(value % 60).padStart(2, '0')}`;
  const days = Math.floor(value / (24 * 60));
  return `${days} ${days >= 2 ? 'jours' : 'jour'}`;
}

// --- Demande en lots et cache --------------------------------------------------------------------

async function requestBatches(icaos, onProgress) {
  const payload = { metars: [], tafs: [] };
  const totalRequests = Math.ceil(icaos.length / NOAA_BATCH_SIZE);
  for (let index = 0; index < totalRequests; index += 1) {
    const ids = icaos.slice(index * NOAA_BATCH_SIZE, (index + 1) * NOAA_BATCH_SIZE);
    const answer = await deps.invoke('noaa_metar_taf', { ids });
    if (Array.isArray(answer?.metars)) payload.metars.push(...answer.metars);
    if (Array.isArray(answer?.tafs)) payload.tafs.push(...answer.tafs);
    onProgress?.({ completedRequests: index + 1, totalRequests, idCount: icaos.length });
  }
  return payload;
}

function usableEntry(value) {
  return value && typeof value === 'object' && Number.isFinite(value.createdAt) && value.payload
    && typeof value.payload === 'object' ? value : null;
}

async function cachedEntry(key) {
  if (memory.has(key)) return memory.get(key);
  if (!deps.hasNativeStore()) return null;
  const stored = usableEntry(await Promise.resolve(deps.readCache(key)).catch(() => null));
  if (stored) memory.set(key, stored);
  return stored;
}

async function cachedRequest(airports, onProgress) {
  const key = noaaCacheKey(airports);
  const entry = await cachedEntry(key);
  const now = deps.now();
  if (entry) {
    const age = now - entry.createdAt;
    if (age >= 0 && age < NOAA_CACHE_MAX_AGE_MS) return { payload: entry.payload, fromCache: true, ageMs: age };
  }
  if (inFlight.has(key)) {
    const payload = await inFlight.get(key);
    return { payload, fromCache: true, ageMs: 0 };
  }
  const request = requestBatches(airports.map((airport) => airport.icao), onProgress);
  inFlight.set(key, request);
  try {
    const payload = await request;
    const stored = { createdAt: deps.now(), payload };
    memory.set(key, stored);
    if (deps.hasNativeStore()) Promise.resolve(deps.writeCache(key, stored)).catch(() => {});
    return { payload, fromCache: false, ageMs: 0 };
  } finally {
    inFlight.delete(key);
  }
}

// Première occurrence gardée ; un code qui n'a pas quatre lettres ou chiffres est écarté.
function cleanAirports(airports) {
  const seen = new Set();
  const kept = [];
  for (const airport of Array.isArray(airports) ? airports : []) {
    const icao = cleanIcao(airport?.icao);
    if (!isIcao(icao) || seen.has(icao)) continue;
    seen.add(icao);
    kept.push({ ...airport, icao });
  }
  return kept;
}

export async function loadMetarTafForAirports(airports, onProgress) {
  const list = cleanAirports(airports);
  if (!list.length) return { metars: {}, tafs: {}, fromCache: false, ageMs: null };
  const answer = await cachedRequest(list, onProgress);
  return { ...normalizeNoaaMetarTafPayload(answer.payload), fromCache: answer.fromCache, ageMs: answer.ageMs };
}

// La planchette reçoit le même chargeur, avec l'heure de la réponse.
provideKneeboardService('loadMetarTaf', async (airports) => {
  const answer = await loadMetarTafForAirports(airports);
  const fetchedAt = deps.now() - (answer.ageMs ?? 0);
  return { ...answer, fetchedAt };
});
