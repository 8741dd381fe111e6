// Entrée unique de la page vers la prévision météo en grille : manifeste de la distribution
// (validé, gardé frais sans bloquer l'interface, copie hors ligne dans la table de cache),
// archives à lire pour une échéance, puis tuiles de zone du profil et prévisions en des points.

import { weatherDataBaseUrl } from '../config.js';
import { dbGetCache, dbPutCache } from '../storage/DbClient.js';
import { getInvoke, hasBridge } from '../utils/bridge.js';
import { relativeHumidityCloudProxy, weatherNumber } from './CloudCeiling.js';
import { loadLocalPmtilesWeatherManifest, localPmtilesWeatherBaseUrl } from './LocalPmtilesWeatherClient.js';
import { interpolatedZoneGridValue } from './WeatherInterpolation.js';
import {
  backendWeatherBaseUrl, primeWeatherTileCache, pruneWeatherTileCache, weatherTileCacheArchiveUrl,
} from './WeatherTileCache.js';

export { relativeHumidityCloudProxy } from './CloudCeiling.js';

export const MANIFEST_KEY = 'manifest.json';
export const MANIFEST_FORMAT = 'ventrel-weather-manifest';
export const SUPPORTED_SCHEMA = 3;
export const MANIFEST_FRESH_MS = 5 * 60 * 1000;
export const MANIFEST_STALE_MS = 30 * 60 * 1000;
export const DIRECT_FETCH_TIMEOUT_MS = 30 * 1000;
export const MANIFEST_STORE_NAMESPACE = 'weather';
export const MANIFEST_STORE_KEY = 'manifest-v2';
export const ZONE_SIZE_DEG = 5;
export const KNOTS_PER_MS = 1.9438444924406;
const ZONE_ADDRESSING = 'ventrel-zone-grid-v1';
const ZONE_FORMAT = 'ventrel-weather-profile-tile';
const MAX_ZONE_LOADS = 2;
const ZONE_CACHE_ENTRIES = 2;
const READER_CACHE_ENTRIES = 2;
const LOCAL_UNAVAILABLE = 'Données météo locales indisponibles sur 127.0.0.1:14301.';

const SURFACE_FIELDS = ['temperatureC', 'uWindMs', 'vWindMs', 'cloudCoverPct', 'precipitationRateMmH', 'ceilingAglM'];
const CLOUD_LAYER_FIELDS = ['lowCloudCoverPct', 'mediumCloudCoverPct', 'highCloudCoverPct'];
const PRESSURE_FIELDS = ['temperatureC', 'uWindMs', 'vWindMs', 'relativeHumidityPct', 'geopotentialHeightM'];
// Bornes physiques d'une valeur de tuile : au-delà, la tuile est refusée plutôt que dessinée.
const VALUE_LIMITS = {
  temperatureC: [-100, 70], uWindMs: [-150, 150], vWindMs: [-150, 150], cloudCoverPct: [0, 100],
  precipitationRateMmH: [0, 500], ceilingAglM: [0, 30000], meanSeaLevelPressureHpa: [850, 1100],
  lowCloudCoverPct: [0, 100], mediumCloudCoverPct: [0, 100], highCloudCoverPct: [0, 100],
  relativeHumidityPct: [0, 110], geopotentialHeightM: [-1000, 40000],
};

const isPlainObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);
const isBlank = (value) => typeof value !== 'string' || value.trim() === '';
const finiteNumber = (value) => (typeof value === 'number' && Number.isFinite(value) ? value : null);
const trimSlashes = (value) => String(value ?? '').trim().replace(/\/+$/, '');
const errorText = (error) => String(error?.message ?? error ?? '');

// Un instant en secondes ou en millisecondes (|v| ≥ 1e12) ; NaN pour ce qui n'est pas un nombre.
export function weatherTimeSeconds(value) {
  if (value === null || value === undefined || value === '') return Number.NaN;
  const number = Number(value);
  if (!Number.isFinite(number)) return Number.NaN;
  return Math.abs(number) >= 1e12 ? number / 1000 : number;
}

// ---------- Clés et adresses ----------

export function cleanWeatherKey(key) {
  const cleaned = String(key ?? '').trim().replace(/^\/+/, '');
  const segments = cleaned.split('/');
  if (cleaned === '' || cleaned.includes('\\') || cleaned.includes('://')
    || segments.some((segment) => segment === '' || segment === '.' || segment === '..')) {
    throw new Error(`Clé météo invalide: ${key}`);
  }
  return cleaned;
}

let _backendBase = ''; // adresse résolue par le back-end, lue avant la première demande du manifeste

export function weatherDistributionBaseUrl() {
  return weatherDataBaseUrl(globalThis.VENTREL_WEATHER_BASE_URL, _backendBase);
}

// Sans adresse donnée à la page, celle du back-end est demandée avant le premier manifeste.
function resolveWeatherDistributionBaseUrl() {
  const given = globalThis.VENTREL_WEATHER_BASE_URL;
  if (_backendBase || (typeof given === 'string' && given.trim() !== '')) return weatherDistributionBaseUrl();
  return backendWeatherBaseUrl().catch(() => '').then((resolved) => {
    _backendBase = resolved;
    return weatherDistributionBaseUrl();
  });
}

export function weatherDistributionUrl(key, base = weatherDistributionBaseUrl()) {
  const cleaned = cleanWeatherKey(key);
  return weatherTileCacheArchiveUrl(cleaned, base) ?? `${trimSlashes(base)}/${cleaned}`;
}

async function fetchWeatherJson(key, base) {
  const cleaned = cleanWeatherKey(key);
  const invoke = getInvoke();
  if (invoke && trimSlashes(base) === weatherDistributionBaseUrl()) {
    try {
      return await invoke('weather_fetch_json', { key: cleaned });
    } catch (error) {
      if (!errorText(error).toLowerCase().includes('unknown command')) throw error instanceof Error ? error : new Error(errorText(error));
    }
  }
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), DIRECT_FETCH_TIMEOUT_MS);
  try {
    const response = await fetch(`${trimSlashes(base)}/${cleaned}`, {
      cache: cleaned === MANIFEST_KEY ? 'no-store' : 'force-cache',
      headers: { Accept: 'application/json' },
      signal: controller.signal,
    });
    if (!response.ok) throw new Error(`distribution météo HTTP ${response.status}`);
    return await response.json();
  } finally {
    clearTimeout(timer);
  }
}

// ---------- Manifeste ----------

export function validateWeatherManifest(value) {
  if (!isPlainObject(value)) throw new Error('Manifest météo absent ou invalide.');
  if (value.schemaVersion !== SUPPORTED_SCHEMA) {
    throw new Error(`Version de manifest météo non prise en charge: ${value.schemaVersion}`);
  }
  if (value.format !== MANIFEST_FORMAT || isBlank(value.runId)) throw new Error('Manifest météo Ventrel invalide.');
  if (isBlank(value.publicationId)) throw new Error('Révision météo absente du manifest.');
  const times = value.validTimes;
  if (!Array.isArray(times) || times.length === 0 || !times.every((t) => finiteNumber(t) !== null && t > 0)) {
    throw new Error('Échéances météo absentes du manifest.');
  }
  const profile = value.profileTiles;
  if (!isPlainObject(profile) || profile.format !== 'pmtiles' || profile.addressing !== ZONE_ADDRESSING
    || !Number.isInteger(profile.tileZoom) || !isPlainObject(profile.forecasts)) {
    throw new Error('PMTiles numériques du profil absents du manifest.');
  }
  const published = Object.keys(profile.forecasts).map(Number).sort((a, b) => a - b);
  const announced = [...times].sort((a, b) => a - b);
  const keysOk = Object.values(profile.forecasts).every((entry) => typeof entry?.key === 'string' && entry.key.endsWith('.pmtiles'));
  if (published.length !== announced.length || published.some((t, i) => t !== announced[i]) || !keysOk) {
    throw new Error('Échéances PMTiles numériques incomplètes dans le manifest.');
  }
  return value;
}

let _memory = null; // { manifest, loadedAt }
let _inFlight = null;
// Pour chaque manifeste : base d'où il vient, lu du disque ou non, date de sa copie.
const _origins = new WeakMap();

function manifestBase(manifest) {
  return _origins.get(manifest)?.baseUrl ?? weatherDistributionBaseUrl();
}

async function storedManifestOr(failure) {
  if (!hasBridge()) throw failure;
  const row = await Promise.resolve().then(() => dbGetCache(MANIFEST_STORE_NAMESPACE, MANIFEST_STORE_KEY)).catch(() => null);
  let manifest;
  try {
    manifest = validateWeatherManifest(row?.manifest);
  } catch (invalid) {
    console.warn('[MÉTÉO] manifest hors ligne inutilisable:', errorText(invalid));
    throw failure;
  }
  const savedAt = finiteNumber(row.savedAt);
  _origins.set(manifest, { baseUrl: weatherDistributionBaseUrl(), offline: true, savedAt });
  _memory = { manifest, loadedAt: Date.now() };
  return manifest;
}

async function requestManifest() {
  const resolving = resolveWeatherDistributionBaseUrl();
  const base = typeof resolving === 'string' ? resolving : await resolving;
  const priming = primeWeatherTileCache(base).catch(() => null);
  let manifest;
  try {
    const [value] = await Promise.all([fetchWeatherJson(MANIFEST_KEY, base), priming]);
    manifest = validateWeatherManifest(value);
  } catch (error) {
    return storedManifestOr(error instanceof Error ? error : new Error(errorText(error)));
  }
  const previous = _memory?.manifest;
  if (!previous || previous.runId !== manifest.runId || previous.publicationId !== manifest.publicationId) {
    clearZoneCaches();
    pruneWeatherTileCache(manifest).catch(() => 0);
  }
  _origins.set(manifest, { baseUrl: base, offline: false, savedAt: null });
  _memory = { manifest, loadedAt: Date.now() };
  if (hasBridge()) {
    Promise.resolve()
      .then(() => dbPutCache(MANIFEST_STORE_NAMESPACE, MANIFEST_STORE_KEY, { savedAt: Date.now(), manifest }))
      .catch(() => {});
  }
  return manifest;
}

function startManifestRequest() {
  const request = requestManifest();
  _inFlight = request;
  const settled = () => {
    if (_inFlight === request) _inFlight = null;
  };
  request.then(settled, settled);
  return request;
}

export async function loadWeatherManifest({ force = false, localOnly = false } = {}) {
  if (localOnly) {
    const local = await loadLocalPmtilesWeatherManifest({ force });
    if (local?.format !== MANIFEST_FORMAT) throw new Error(LOCAL_UNAVAILABLE);
    validateWeatherManifest(local);
    _origins.set(local, { baseUrl: localPmtilesWeatherBaseUrl(), offline: false, savedAt: null });
    return local;
  }
  const age = _memory ? Date.now() - _memory.loadedAt : Number.POSITIVE_INFINITY;
  if (!force && age < MANIFEST_FRESH_MS) return _memory.manifest;
  if (!force && _inFlight) return age < MANIFEST_STALE_MS ? _memory.manifest : _inFlight;
  const request = startManifestRequest();
  if (!force && age < MANIFEST_STALE_MS) {
    // Revalidation de fond : son échec ne touche pas l'appelant.
    request.catch(() => {});
    return _memory.manifest;
  }
  return request;
}

export function isOfflineWeatherManifest(manifest) {
  return _origins.get(manifest)?.offline === true;
}

export function weatherManifestSavedAt(manifest) {
  return _origins.get(manifest)?.savedAt ?? null;
}

export function cachedWeatherManifestRunId() {
  return _memory?.manifest?.runId ?? null;
}

export function clearWeatherClientCache() {
  _memory = null;
  _inFlight = null;
  _backendBase = '';
  clearZoneCaches();
}

// ---------- Échéances et archives ----------

// L'entrée la plus proche de la cible (la plus tôt à égalité ; la première sans cible finie).
function nearestEntry(entries, target) {
  if (entries.length === 0) return null;
  const seconds = weatherTimeSeconds(target);
  if (!Number.isFinite(seconds)) return entries[0];
  let best = entries[0];
  for (const candidate of entries) {
    if (Math.abs(candidate.time - seconds) < Math.abs(best.time - seconds)) best = candidate;
  }
  return best;
}

function sortedForecasts(forecasts, accept) {
  return Object.entries(isPlainObject(forecasts) ? forecasts : {})
    .map(([time, entry]) => ({ time: Number(time), entry }))
    .filter(({ time, entry }) => Number.isFinite(time) && isPlainObject(entry) && accept(entry))
    .sort((a, b) => a.time - b.time);
}

const hasKey = (value) => typeof value?.key === 'string' && value.key !== '';

export function weatherFieldTilesForTimestamp(manifest, target) {
  const catalogue = manifest?.weatherTiles;
  if (catalogue?.format !== 'pmtiles') return null;
  const best = nearestEntry(sortedForecasts(catalogue.forecasts,
    (entry) => hasKey(entry.layers?.cloud) && hasKey(entry.layers?.precipitation)), target);
  if (!best) return null;
  const base = manifestBase(manifest);
  const cloud = best.entry.layers.cloud.key;
  const precipitation = best.entry.layers.precipitation.key;
  return {
    timestamp: best.time * 1000,
    validAt: best.entry.validAt,
    bounds: catalogue.bounds ?? manifest.bounds ?? null,
    cloudUrl: weatherDistributionUrl(cloud, base),
    precipitationUrl: weatherDistributionUrl(precipitation, base),
    precipitationStyle: catalogue.layers?.precipitation ?? {},
    keys: [cloud, precipitation],
    maxZoom: catalogue.maxNativeZoom ?? 4,
  };
}

export function weatherWindTilesForTimestamp(manifest, target, level = 'surface') {
  const catalogue = manifest?.windTiles;
  if (catalogue?.format !== 'pmtiles') return null;
  const levels = (Array.isArray(catalogue.levels) ? catalogue.levels : []).map((item) => item?.key);
  if (!levels.includes(level)) return null;
  const best = nearestEntry(sortedForecasts(catalogue.forecasts, (entry) => hasKey(entry.levels?.[level])), target);
  if (!best) return null;
  const artifact = best.entry.levels[level];
  return {
    timestamp: best.time * 1000,
    validAt: best.entry.validAt,
    level,
    bounds: catalogue.bounds ?? manifest.bounds ?? null,
    url: weatherDistributionUrl(artifact.key, manifestBase(manifest)),
    key: artifact.key,
    sourceLayer: artifact.sourceLayer ?? catalogue.sourceLayer ?? 'wind',
    minZoom: catalogue.minZoom ?? 0,
    maxZoom: catalogue.maxNativeZoom ?? 5,
  };
}

export function weatherTemperatureTilesForTimestamp(manifest, target) {
  const catalogue = manifest?.temperatureTiles;
  if (catalogue?.format !== 'pmtiles') return null;
  const best = nearestEntry(sortedForecasts(catalogue.forecasts, (entry) => hasKey(entry.artifact)), target);
  if (!best) return null;
  const artifact = best.entry.artifact;
  return {
    timestamp: best.time * 1000,
    validAt: best.entry.validAt,
    bounds: catalogue.bounds ?? manifest.bounds ?? null,
    url: weatherDistributionUrl(artifact.key, manifestBase(manifest)),
    key: artifact.key,
    sourceLayer: artifact.sourceLayer ?? catalogue.sourceLayer ?? 'temperature',
    minZoom: catalogue.minZoom ?? 0,
    maxZoom: catalogue.maxNativeZoom ?? 6,
  };
}

export function weatherIsobarArtifactForTimestamp(manifest, target) {
  const catalogue = manifest?.isobars;
  if (catalogue?.format !== 'pmtiles') return null;
  // Dans l'ordre de la liste, sans tri.
  const entries = (Array.isArray(catalogue.artifacts) ? catalogue.artifacts : [])
    .filter((artifact) => hasKey(artifact) && finiteNumber(artifact.validTime) !== null)
    .map((artifact) => ({ time: artifact.validTime, entry: artifact }));
  const best = nearestEntry(entries, target);
  if (!best) return null;
  const minimum = finiteNumber(catalogue.tileMinZoom) ?? finiteNumber(catalogue.tileZoom) ?? 0;
  const maximum = finiteNumber(catalogue.tileMaxZoom) ?? finiteNumber(catalogue.tileZoom);
  return {
    ...best.entry,
    url: weatherDistributionUrl(best.entry.key, manifestBase(manifest)),
    linesSourceLayer: catalogue.sourceLayers?.lines || 'isobars',
    labelsSourceLayer: catalogue.sourceLayers?.labels || '',
    centersSourceLayer: catalogue.sourceLayers?.centers || 'pressure_centers',
    tileMinZoom: minimum,
    tileMaxZoom: maximum === null ? minimum : Math.max(minimum, maximum),
  };
}

export function weatherAdjacentArchiveKeys(manifest, target, level = 'surface') {
  const times = (Array.isArray(manifest?.validTimes) ? manifest.validTimes : [])
    .filter((t) => finiteNumber(t) !== null).sort((a, b) => a - b);
  const seconds = weatherTimeSeconds(target);
  if (times.length === 0 || !Number.isFinite(seconds)) return [];
  let index = 0;
  times.forEach((time, i) => {
    if (Math.abs(time - seconds) < Math.abs(times[index] - seconds)) index = i;
  });
  const keys = [];
  for (const time of [times[index - 1], times[index + 1]]) {
    if (time === undefined) continue;
    const t = String(time);
    const field = manifest.weatherTiles?.forecasts?.[t]?.layers;
    const isobar = (manifest.isobars?.artifacts ?? []).find((artifact) => artifact?.validTime === time);
    for (const key of [field?.cloud?.key, field?.precipitation?.key, manifest.windTiles?.forecasts?.[t]?.levels?.[level]?.key,
      manifest.temperatureTiles?.forecasts?.[t]?.artifact?.key, isobar?.key, manifest.profileTiles?.forecasts?.[t]?.key]) {
      if (typeof key === 'string' && key.endsWith('.pmtiles')) keys.push(key);
    }
  }
  return keys;
}

export function weatherManifestMetadata(manifest, checkedAt = Date.now()) {
  const runAt = Date.parse(manifest?.runAt ?? '');
  const known = Number.isFinite(runAt);
  return {
    checkedAt,
    unavailable: !known,
    latestAvailabilityTime: known ? runAt : null,
    latestReadyTime: known ? runAt : null,
    runId: typeof manifest?.runId === 'string' ? manifest.runId : null,
    items: [],
  };
}

// ---------- Zones du profil ----------

const _zones = new Map(); // clé → zone décodée, la plus récente en dernier
const _zoneLoads = new Map();
const _readers = new Map();

function clearZoneCaches() {
  _zones.clear();
  _zoneLoads.clear();
  _readers.clear();
}

function remember(map, key, value, limit) {
  map.delete(key);
  map.set(key, value);
  while (map.size > limit) map.delete(map.keys().next().value);
}

export function weatherZoneId(lat, lon, size = ZONE_SIZE_DEG) {
  if (![lat, lon, size].every((v) => typeof v === 'number' && Number.isFinite(v)) || size <= 0) return null;
  const south = Math.floor(lat / size) * size;
  const west = Math.floor(lon / size) * size;
  const ns = south >= 0 ? 'N' : 'S';
  const ew = west >= 0 ? 'E' : 'W';
  return `${ns}${String(Math.abs(south)).padStart(2, '0')}${ew}${String(Math.abs(west)).padStart(3, '0')}`;
}

const pointLon = (point) => Number(point?.lng ?? point?.lon);

function zoneOfPoint(point, manifest) {
  const lat = weatherNumber(point?.lat);
  const lon = weatherNumber(point?.lng ?? point?.lon);
  if (lat === null || lon === null) return null;
  const b = manifest?.bounds ?? {};
  if ([b.north, b.south, b.west, b.east].every(Number.isFinite)
    && !(lat >= b.south && lat < b.north && lon >= b.west && lon < b.east)) return null;
  return weatherZoneId(lat, lon, finiteNumber(manifest?.profileTiles?.zoneSizeDeg) ?? ZONE_SIZE_DEG);
}

function profileStep(manifest, target) {
  const best = nearestEntry(sortedForecasts(manifest?.profileTiles?.forecasts, (entry) => hasKey(entry)), target);
  if (!best) throw new Error('Aucune échéance PMTiles numérique disponible.');
  return { time: best.time, key: best.entry.key };
}

// Tuile (z, x, y) d'une zone : y compte les zones vers le nord depuis la borne sud.
export function weatherZoneTileAddress(zoneId, manifest) {
  const match = /^([NS])(\d{2})([EW])(\d{3})$/.exec(String(zoneId));
  if (!match) throw new Error(`Identifiant de zone météo invalide: ${zoneId}`);
  const profile = manifest?.profileTiles ?? {};
  const size = finiteNumber(profile.zoneSizeDeg) ?? ZONE_SIZE_DEG;
  const bounds = profile.bounds ?? manifest?.bounds ?? {};
  const south = (match[1] === 'N' ? 1 : -1) * Number(match[2]);
  const west = (match[3] === 'E' ? 1 : -1) * Number(match[4]);
  return { z: profile.tileZoom, x: Math.round((west - bounds.west) / size), y: Math.round((south - bounds.south) / size) };
}

function readerFor(url) {
  const Archive = globalThis.pmtiles?.PMTiles;
  if (typeof Archive !== 'function') throw new Error('Lecteur PMTiles indisponible.');
  const reader = _readers.get(url) ?? new Archive(url);
  remember(_readers, url, reader, READER_CACHE_ENTRIES);
  return reader;
}

function scaledValues(values, scale, field, zoneId) {
  if (!Array.isArray(values)) return values;
  if (typeof scale !== 'number' || !Number.isFinite(scale)) return [];
  const limits = VALUE_LIMITS[field];
  return values.map((raw) => {
    if (raw === null) return null;
    if (typeof raw !== 'number' || !Number.isFinite(raw)) throw new Error(`Valeur illisible dans la zone météo ${zoneId} (${field}).`);
    const value = raw * scale;
    if (limits && (value < limits[0] || value > limits[1])) {
      throw new Error(`Valeur hors limites dans la zone météo ${zoneId} (${field}).`);
    }
    return value;
  });
}

function scaledGroup(group, scales, zoneId) {
  if (!isPlainObject(group)) return group;
  return Object.fromEntries(Object.entries(group).map(([field, values]) =>
    [field, scaledValues(values, scales?.[field], field, zoneId)]));
}

// Tuile décodée et mise à l'échelle, puis validée ; `step` en secondes.
export function decodeWeatherZone(payload, manifest, zoneId, step) {
  if (!isPlainObject(payload)) throw new Error(`Zone météo ${zoneId} invalide.`);
  const scales = manifest?.profileTiles?.encoding?.scales ?? {};
  const validTime = finiteNumber(payload.validTime);
  const zone = {
    ...payload,
    surface: scaledGroup(payload.surface, scales.surface, zoneId),
    cloudLayers: isPlainObject(payload.cloudLayers)
      ? { ...scaledGroup(payload.cloudLayers, scales.cloudLayers, zoneId), validTimes: [validTime] } : payload.cloudLayers,
    pressure: scaledGroup(payload.pressure, scales.pressure, zoneId),
    validTimes: [validTime],
    pressureLevelsHpa: manifest?.profileTiles?.pressureLevelsHpa ?? manifest?.pressureLevelsHpa ?? [],
  };
  return validateWeatherZone(zone, manifest, zoneId, step);
}

export function validateWeatherZone(zone, manifest, zoneId, step) {
  if (!isPlainObject(zone)) throw new Error(`Zone météo ${zoneId} invalide.`);
  if (zone.schemaVersion !== 1 || zone.format !== ZONE_FORMAT || zone.runId !== manifest?.runId || zone.zoneId !== zoneId) {
    throw new Error(`Zone météo ${zoneId} incompatible avec le manifest.`);
  }
  // Largeur et hauteur entières chacune : un produit entier de deux fractions fausserait les index.
  const width = zone.grid?.width;
  const height = zone.grid?.height;
  const cells = width * height;
  if (!Number.isInteger(width) || !Number.isInteger(height) || cells <= 0 || finiteNumber(zone.grid?.stepDeg) === null
    || finiteNumber(zone.grid?.north) === null || finiteNumber(zone.grid?.west) === null) {
    throw new Error(`Grille météo ${zoneId} invalide.`);
  }
  const times = zone.validTimes;
  if (!Array.isArray(times) || times.length !== 1 || !(times[0] > 0) || times[0] !== step) {
    throw new Error(`Échéances de la zone météo ${zoneId} invalides.`);
  }
  const levels = Array.isArray(zone.pressureLevelsHpa) ? zone.pressureLevelsHpa.length : 0;
  const sized = (group, fields, count) => fields.every((field) => Array.isArray(group?.[field]) && group[field].length === count);
  if (!sized(zone.surface, SURFACE_FIELDS, cells) || !sized(zone.cloudLayers, CLOUD_LAYER_FIELDS, cells)
    || !sized(zone.pressure, PRESSURE_FIELDS, cells * levels)
    || (zone.surface.meanSeaLevelPressureHpa !== undefined && !sized(zone.surface, ['meanSeaLevelPressureHpa'], cells))) {
    throw new Error(`Dimensions numériques de la zone météo ${zoneId} invalides.`);
  }
  return zone;
}

async function fetchZone(zoneId, manifest, step, url) {
  const address = weatherZoneTileAddress(zoneId, manifest);
  const tile = await readerFor(url).getZxy(address.z, address.x, address.y);
  if (!tile?.data || tile.data.byteLength === 0) throw new Error(`Zone météo ${zoneId} absente du PMTiles.`);
  let payload;
  try {
    payload = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(tile.data));
  } catch {
    throw new Error(`Zone météo ${zoneId} invalide.`);
  }
  return decodeWeatherZone(payload, manifest, zoneId, step);
}

export function loadWeatherZone(zoneId, manifest, target) {
  let step;
  let url;
  try {
    step = profileStep(manifest, target);
    weatherZoneTileAddress(zoneId, manifest);
    url = weatherDistributionUrl(step.key, manifestBase(manifest));
  } catch (error) {
    return Promise.reject(error);
  }
  const memoryKey = `${manifest.runId}:${step.time}:${zoneId}`;
  const cached = _zones.get(memoryKey);
  if (cached) {
    remember(_zones, memoryKey, cached, ZONE_CACHE_ENTRIES);
    return Promise.resolve(cached);
  }
  const running = _zoneLoads.get(memoryKey);
  if (running) return running;
  const load = fetchZone(zoneId, manifest, step.time, url).then((zone) => {
    remember(_zones, memoryKey, zone, ZONE_CACHE_ENTRIES);
    return zone;
  });
  _zoneLoads.set(memoryKey, load);
  const done = () => {
    if (_zoneLoads.get(memoryKey) === load) _zoneLoads.delete(memoryKey);
  };
  load.then(done, done);
  return load;
}

// ---------- Prévisions en des points ----------

function nearestIndex(times, target) {
  const seconds = weatherTimeSeconds(target);
  if (!Number.isFinite(seconds) || times.length === 0) return 0;
  let best = 0;
  times.forEach((time, i) => {
    if (Math.abs(weatherTimeSeconds(time) - seconds) < Math.abs(weatherTimeSeconds(times[best]) - seconds)) best = i;
  });
  return best;
}

export function weatherWind(u, v) {
  if (typeof u !== 'number' || typeof v !== 'number' || !Number.isFinite(u) || !Number.isFinite(v)) {
    return { speedKt: null, directionDeg: null };
  }
  const directionDeg = ((Math.atan2(-u, -v) * 180) / Math.PI + 360) % 360;
  return { speedKt: Math.hypot(u, v) * KNOTS_PER_MS, directionDeg };
}

function zoneSampler(zone, point) {
  const cells = zone.grid.width * zone.grid.height;
  const levelCount = zone.pressureLevelsHpa.length;
  return {
    surface: (field, t) => interpolatedZoneGridValue(zone, zone.surface?.[field], point, t * cells),
    cloud: (field, t) => interpolatedZoneGridValue(zone, zone.cloudLayers?.[field], point, t * cells),
    pressure: (field, t, l) => interpolatedZoneGridValue(zone, zone.pressure?.[field], point, (t * levelCount + l) * cells),
  };
}

export function weatherResponseAtPoint(zone, point, { targetTimestamp = null, pressureLevelsHpa = null } = {}) {
  const times = zone.validTimes;
  const hasTarget = Number.isFinite(weatherTimeSeconds(targetTimestamp));
  const steps = hasTarget ? [nearestIndex(times, targetTimestamp)] : times.map((_, i) => i);
  const wanted = Array.isArray(pressureLevelsHpa) ? pressureLevelsHpa.map(Number) : null;
  const levels = zone.pressureLevelsHpa.map((hpa, index) => ({ hpa: Number(hpa), index }))
    .filter(({ hpa }) => !wanted || wanted.includes(hpa));
  const sample = zoneSampler(zone, point);
  const cloudTimes = zone.cloudLayers?.validTimes ?? times;
  const hourly = {
    time: [], temperature_2m: [], wind_speed_10m: [], wind_direction_10m: [], wind_gusts_10m: [], cloud_cover: [],
    cloud_cover_low: [], cloud_cover_mid: [], cloud_cover_high: [], cloud_ceiling_agl_m: [], precipitation: [],
    mean_sea_level_pressure: [],
  };
  for (const { hpa } of levels) {
    for (const name of ['temperature', 'wind_speed', 'wind_direction', 'relative_humidity', 'cloud_cover', 'geopotential_height']) {
      hourly[`${name}_${hpa}hPa`] = [];
    }
  }
  for (const t of steps) {
    hourly.time.push(times[t]);
    hourly.temperature_2m.push(sample.surface('temperatureC', t));
    const wind = weatherWind(sample.surface('uWindMs', t), sample.surface('vWindMs', t));
    hourly.wind_speed_10m.push(wind.speedKt);
    hourly.wind_direction_10m.push(wind.directionDeg);
    hourly.wind_gusts_10m.push(null);
    hourly.cloud_cover.push(sample.surface('cloudCoverPct', t));
    const c = nearestIndex(cloudTimes, times[t]);
    hourly.cloud_cover_low.push(sample.cloud('lowCloudCoverPct', c));
    hourly.cloud_cover_mid.push(sample.cloud('mediumCloudCoverPct', c));
    hourly.cloud_cover_high.push(sample.cloud('highCloudCoverPct', c));
    hourly.cloud_ceiling_agl_m.push(sample.surface('ceilingAglM', t));
    hourly.precipitation.push(sample.surface('precipitationRateMmH', t));
    hourly.mean_sea_level_pressure.push(sample.surface('meanSeaLevelPressureHpa', t));
    for (const { hpa, index } of levels) {
      const levelWind = weatherWind(sample.pressure('uWindMs', t, index), sample.pressure('vWindMs', t, index));
      const humidity = sample.pressure('relativeHumidityPct', t, index);
      hourly[`temperature_${hpa}hPa`].push(sample.pressure('temperatureC', t, index));
      hourly[`wind_speed_${hpa}hPa`].push(levelWind.speedKt);
      hourly[`wind_direction_${hpa}hPa`].push(levelWind.directionDeg);
      hourly[`relative_humidity_${hpa}hPa`].push(humidity);
      hourly[`cloud_cover_${hpa}hPa`].push(relativeHumidityCloudProxy(humidity));
      hourly[`geopotential_height_${hpa}hPa`].push(sample.pressure('geopotentialHeightM', t, index));
    }
  }
  return {
    latitude: Number(point?.lat),
    longitude: pointLon(point),
    utc_offset_seconds: 0,
    timezone: 'GMT',
    hourly,
    ventrel: {
      source: 'ECMWF IFS Open Data', runId: zone.runId, runAt: zone.runAt ?? null, zoneId: zone.zoneId,
      gridStepDeg: zone.grid.stepDeg, interpolation: 'bounded-bicubic',
    },
  };
}

export function weatherSnapshotAtPoint(zone, point, { targetTimestamp = null, pressureLevelHpa = null } = {}) {
  const t = nearestIndex(zone.validTimes, targetTimestamp);
  const sample = zoneSampler(zone, point);
  let wind = weatherWind(sample.surface('uWindMs', t), sample.surface('vWindMs', t));
  let tempC = sample.surface('temperatureC', t);
  const level = pressureLevelHpa === null ? -1 : zone.pressureLevelsHpa.map(Number).indexOf(Number(pressureLevelHpa));
  if (level >= 0) {
    wind = weatherWind(sample.pressure('uWindMs', t, level), sample.pressure('vWindMs', t, level));
    tempC = sample.pressure('temperatureC', t, level);
  }
  return {
    format: 'ventrel-weather-snapshot',
    timestamp: weatherTimeSeconds(zone.validTimes[t]) * 1000,
    speedKt: wind.speedKt,
    gustKt: null,
    directionDeg: wind.directionDeg,
    tempC,
    cloudCoverPct: sample.surface('cloudCoverPct', t),
    precipitationMmH: sample.surface('precipitationRateMmH', t),
    pressureHpa: sample.surface('meanSeaLevelPressureHpa', t),
    runId: zone.runId,
    zoneId: zone.zoneId,
  };
}

export async function loadVentrelWeatherForecasts(points, {
  forceManifest = false, onProgress = null, targetTimestamp = null, pressureLevelsHpa = null, compactSnapshot = false,
  pressureLevelHpa = null, localOnly = false,
} = {}) {
  const list = Array.isArray(points) ? points : [];
  if (list.length === 0) return { responses: [], manifest: null, failedZoneIds: [] };
  const manifest = await loadWeatherManifest({ force: forceManifest, localOnly });
  const zoneIds = list.map((point) => zoneOfPoint(point, manifest));
  const distinct = [...new Set(zoneIds.filter((id) => id !== null))];
  if (distinct.length === 0) throw new Error('Aucun point ne se trouve dans la couverture météo ECMWF publiée.');
  const responses = list.map(() => null);
  const failedZoneIds = [];
  let completedZones = 0;
  let next = 0;
  let loaded = 0;
  const worker = async () => {
    while (next < distinct.length) {
      const zoneId = distinct[next];
      next += 1;
      try {
        const zone = await loadWeatherZone(zoneId, manifest, targetTimestamp);
        const withRun = zone.runAt === undefined ? { ...zone, runAt: manifest.runAt } : zone;
        zoneIds.forEach((id, i) => {
          if (id !== zoneId) return;
          responses[i] = compactSnapshot
            ? weatherSnapshotAtPoint(withRun, list[i], { targetTimestamp, pressureLevelHpa })
            : weatherResponseAtPoint(withRun, list[i], { targetTimestamp, pressureLevelsHpa });
        });
        loaded += 1;
      } catch (error) {
        console.warn(`[MÉTÉO] zone ${zoneId} illisible:`, errorText(error));
        failedZoneIds.push(zoneId);
      }
      completedZones += 1;
      onProgress?.({ completedZones, totalZones: distinct.length });
    }
  };
  await Promise.all(Array.from({ length: Math.min(MAX_ZONE_LOADS, distinct.length) }, worker));
  if (loaded === 0) throw new Error(`Zones météo ECMWF indisponibles: ${failedZoneIds.join(', ')}.`);
  return { responses, manifest, failedZoneIds };
}
