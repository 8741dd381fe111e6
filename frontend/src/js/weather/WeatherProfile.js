// Météo le long de la route : une colonne tous les 5 NM (vent, composante le long de la route,
// température, humidité, nébulosité à altitudes fixes, plafond), tirée des tuiles de zone de la
// prévision. Colonnes gardées en mémoire, dans la table de cache (ou le stockage local sans
// back-end) et reprises tant que le run publié ne change pas.

import { dbDeleteCacheNamespace, dbGetCache, dbPutCache, hasNativeDb } from '../storage/DbClient.js';
import { fnv1a32Base36 } from '../utils/hash.js';
import { distNM, interpolate, trueBearing } from '../utils/geo.js';
import { cloudCeilingAltitudeFt, cloudCoverFromLookup, cloudCoverLookupFor, weatherNumber } from './CloudCeiling.js';
import {
  cachedWeatherManifestRunId, loadVentrelWeatherForecasts, loadWeatherManifest, weatherManifestMetadata, weatherTimeSeconds,
} from './VentrelWeatherClient.js';
import { FEET_PER_METRE } from './PointMeteogram.js';

export { FEET_PER_METRE };
export const SURFACE_HEIGHT_FT = 10 * FEET_PER_METRE;
export const WEATHER_PROFILE_STEP_NM = 5;
export const WEATHER_PROFILE_MAX_ALT_FT = 33000;
export const WEATHER_PROFILE_CACHE_NAMESPACE = 'ecmwf_route_weather_profile';
export const WEATHER_PROFILE_KEY_PREFIX = 'route-weather:ecmwf-r2-profile-pmtiles:v5';
export const WEATHER_PROFILE_LOCAL_KEY = 'ventrel_ecmwf_route_weather_profile_cache_v4';
export const WEATHER_PROFILE_OLD_LOCAL_KEY = 'ventrel_ecmwf_route_weather_profile_cache_v3';
export const WEATHER_PROFILE_LOCAL_ENTRIES = 12;
export const WEATHER_PROFILE_MEMORY_ENTRIES = 20;
const SOURCE = 'r2-pmtiles';
const DISTANCE_EPSILON = 1e-6;
const MS_PER_HOUR = 3_600_000;

const TARGET_ALTITUDES_FT = [
  ...Array.from({ length: 12 }, (_, i) => (i + 1) * 1000),
  ...Array.from({ length: 6 }, (_, i) => 14000 + i * 2000),
  27000, 30000, 33000,
];

export const WEATHER_PROFILE_TARGET_LEVELS = Object.freeze([
  Object.freeze({ key: 'surface', label: '10 m', kind: 'surface' }),
  ...TARGET_ALTITUDES_FT.map((altitudeFt) => Object.freeze({
    key: `ft${altitudeFt}`,
    label: altitudeFt >= 10000 ? `FL${String(altitudeFt / 100).padStart(3, '0')}` : String(altitudeFt),
    kind: 'altitude',
    altitudeFt,
  })),
]);

export const WEATHER_PROFILE_PRESSURE_LEVELS = Object.freeze([
  [1000, 110], [925, 800], [850, 1500], [700, 3000], [600, 4200], [500, 5600], [400, 7200], [300, 9200], [250, 10400],
].map(([hpa, metres]) => Object.freeze({ value: `${hpa}hPa`, pressureHpa: hpa, defaultAltitudeFt: metres * FEET_PER_METRE })));

const PRESSURE_LEVELS_HPA = WEATHER_PROFILE_PRESSURE_LEVELS.map((level) => level.pressureHpa);

export function routeWeatherHourlyVariables() {
  const names = ['wind_speed_10m', 'wind_direction_10m', 'cloud_cover', 'cloud_cover_low', 'cloud_cover_mid', 'cloud_cover_high',
    'cloud_ceiling_agl_m', 'precipitation'];
  for (const { value } of WEATHER_PROFILE_PRESSURE_LEVELS) {
    for (const name of ['wind_speed_', 'wind_direction_', 'temperature_', 'relative_humidity_', 'cloud_cover_', 'geopotential_height_']) {
      names.push(`${name}${value}`);
    }
  }
  return names;
}

const finite = (value) => typeof value === 'number' && Number.isFinite(value);
const isPlainObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);
const normalizeDeg = (deg) => ((deg % 360) + 360) % 360;
const RAD = Math.PI / 180;

// ---------- Échantillons ----------

export function weatherSampleDistances(totalNm, step) {
  const total = finite(totalNm) && totalNm > 0 ? totalNm : 0;
  const stepNm = Math.max(1, finite(step) ? step : WEATHER_PROFILE_STEP_NM);
  const distances = [];
  for (let index = 0; Number((index * stepNm).toFixed(6)) <= Number(total.toFixed(6)); index += 1) {
    distances.push(index * stepNm);
  }
  if (Math.abs(distances.at(-1) - total) > DISTANCE_EPSILON) distances.push(total);
  return distances;
}

function routeLegs(points) {
  const legs = [];
  let startNm = 0;
  for (let index = 1; index < points.length; index += 1) {
    const from = points[index - 1];
    const to = points[index];
    const lengthNm = distNM(from, to);
    if (!(Number.isFinite(lengthNm) && lengthNm > 0)) continue;
    legs.push({ from, to, startNm, endNm: startNm + lengthNm, lengthNm, bearingDeg: trueBearing(from, to) });
    startNm += lengthNm;
  }
  return legs;
}

// Relief du profil interpolé en distance : sa première valeur avant, sa dernière après, 0 sans relief.
function terrainAt(profile, distanceNm) {
  const list = (Array.isArray(profile) ? profile : []).filter((p) => finite(p?.distanceNm) && finite(p?.altitudeFt));
  if (list.length === 0) return 0;
  if (distanceNm <= list[0].distanceNm) return list[0].altitudeFt;
  for (let index = 1; index < list.length; index += 1) {
    const high = list[index];
    if (distanceNm <= high.distanceNm) {
      const low = list[index - 1];
      const span = high.distanceNm - low.distanceNm;
      return span > 0 ? low.altitudeFt + ((distanceNm - low.distanceNm) / span) * (high.altitudeFt - low.altitudeFt) : high.altitudeFt;
    }
  }
  return list.at(-1).altitudeFt;
}

export function buildRouteWeatherSamples(routePoints, terrainProfile, step = WEATHER_PROFILE_STEP_NM) {
  const points = (Array.isArray(routePoints) ? routePoints : []).filter((p) => finite(p?.lat) && finite(p?.lng));
  const legs = routeLegs(points);
  if (legs.length === 0) return [];
  const totalNm = legs.at(-1).endNm;
  return weatherSampleDistances(totalNm, step).map((distanceNm) => {
    const leg = legs.find((item) => item.endNm >= distanceNm) ?? legs.at(-1);
    const fraction = Math.min(1, Math.max(0, (distanceNm - leg.startNm) / leg.lengthNm));
    const point = interpolate(leg.from, leg.to, fraction);
    const terrainFt = terrainAt(terrainProfile, distanceNm);
    return {
      lat: point.lat, lng: point.lng, distanceNm, totalNm, bearingDeg: leg.bearingDeg, terrainFt,
      surfaceAltitudeFt: terrainFt + SURFACE_HEIGHT_FT,
    };
  });
}

// ---------- Colonnes ----------

// Composante le long de la route (kt), positive quand le vent pousse (vent arrière).
export function windComponentAlongRoute(speedKt, directionFromDeg, routeBearingDeg) {
  if (!finite(speedKt) || !finite(directionFromDeg) || !finite(routeBearingDeg)) return null;
  return speedKt * Math.cos((directionFromDeg + 180 - routeBearingDeg) * RAD);
}

// Vent de travers (kt), positif quand il vient de la droite de la route : le cap corrige à droite.
export function windCrossAlongRoute(speedKt, directionFromDeg, routeBearingDeg) {
  if (!finite(speedKt) || !finite(directionFromDeg) || !finite(routeBearingDeg)) return null;
  return speedKt * Math.sin((directionFromDeg - routeBearingDeg) * RAD);
}

function windVector(speedKt, directionDeg) {
  if (!finite(speedKt) || !finite(directionDeg)) return { uKt: null, vKt: null };
  return { uKt: -speedKt * Math.sin(directionDeg * RAD), vKt: -speedKt * Math.cos(directionDeg * RAD) };
}

function forecastIndex(times, target) {
  if (!Array.isArray(times) || times.length === 0) return -1;
  const targetSeconds = weatherTimeSeconds(target);
  const seconds = (value) => (typeof value === 'string' ? Date.parse(value) / 1000 : weatherTimeSeconds(value));
  if (!Number.isFinite(targetSeconds)) return 0;
  let best = 0;
  times.forEach((time, index) => {
    if (Math.abs(seconds(time) - targetSeconds) < Math.abs(seconds(times[best]) - targetSeconds)) best = index;
  });
  return best;
}

const seriesValue = (hourly, name, index) => weatherNumber(Array.isArray(hourly?.[name]) ? hourly[name][index] : null);

export function sourceLevelsForForecast(sample, response, target) {
  const hourly = response?.hourly;
  const index = forecastIndex(hourly?.time, target);
  if (index < 0) return [];
  const level = (key, altitudeFt, prefix, suffix, extra = {}) => {
    const speedKt = seriesValue(hourly, `wind_speed_${suffix}`, index);
    const directionDeg = seriesValue(hourly, `wind_direction_${suffix}`, index);
    return {
      key, altitudeFt, ...extra, speedKt, directionDeg, ...windVector(speedKt, directionDeg),
      componentKt: windComponentAlongRoute(speedKt, directionDeg, sample.bearingDeg),
      temperatureC: seriesValue(hourly, prefix.temperature, index),
      ...(prefix.humidity ? { relativeHumidityPct: seriesValue(hourly, prefix.humidity, index) } : {}),
      cloudCoverPct: seriesValue(hourly, prefix.cloud, index),
    };
  };
  const levels = [level('surface', sample.surfaceAltitudeFt, { temperature: 'temperature_2m', cloud: 'cloud_cover' }, '10m', {
    geopotentialHeightMeters: null,
  })];
  for (const { value, pressureHpa, defaultAltitudeFt } of WEATHER_PROFILE_PRESSURE_LEVELS) {
    const heightM = seriesValue(hourly, `geopotential_height_${value}`, index);
    const altitudeFt = heightM === null ? defaultAltitudeFt : heightM * FEET_PER_METRE;
    if (!(altitudeFt > sample.surfaceAltitudeFt + 1)) continue;
    levels.push(level(value, altitudeFt, {
      temperature: `temperature_${value}`, humidity: `relative_humidity_${value}`, cloud: `cloud_cover_${value}`,
    }, value, { pressureHpa, geopotentialHeightMeters: heightM }));
  }
  return levels.filter((l) => finite(l.altitudeFt)).sort((a, b) => a.altitudeFt - b.altitudeFt);
}

// Linéaire en altitude : la valeur du plus bas en dessous, rien au-dessus du plus haut.
function interpolateField(levels, field, altitudeFt) {
  const usable = levels.filter((l) => finite(l[field]));
  if (usable.length === 0) return null;
  if (altitudeFt <= usable[0].altitudeFt) return usable[0][field];
  for (let index = 1; index < usable.length; index += 1) {
    const high = usable[index];
    if (altitudeFt <= high.altitudeFt) {
      const low = usable[index - 1];
      const span = high.altitudeFt - low.altitudeFt;
      return span > 0 ? low[field] + ((altitudeFt - low.altitudeFt) / span) * (high[field] - low[field]) : high[field];
    }
  }
  return null;
}

export function columnCloudCoverLookup(sourceLevels) {
  return cloudCoverLookupFor(sourceLevels, { maxAltitudeFt: WEATHER_PROFILE_MAX_ALT_FT });
}

// Plafond BKN au-dessus de la surface ; une colonne qui porte de l'humidité sans l'atteindre est
// un ciel clair (null). Le plafond publié ne sert que sans aucune humidité, et 0 publié reste
// inconnu (brouillard ou couche sous le relief du modèle).
export function columnCeilingAltitudeFt(sourceLevels, sample, publishedCeilingM) {
  const levels = Array.isArray(sourceLevels) ? sourceLevels : [];
  const ceiling = cloudCeilingAltitudeFt(levels, { floorFt: sample?.surfaceAltitudeFt ?? null });
  if (ceiling !== null) return ceiling;
  if (levels.some((l) => finite(l?.relativeHumidityPct) && finite(l?.altitudeFt))) return null;
  const published = weatherNumber(publishedCeilingM);
  if (published === null || published <= 0) return null;
  return (weatherNumber(sample?.terrainFt) ?? 0) + published * FEET_PER_METRE;
}

export function buildWeatherColumn(sample, response, target) {
  const sourceLevels = sourceLevelsForForecast(sample, response, target);
  if (sourceLevels.length === 0) return null;
  const lookup = columnCloudCoverLookup(sourceLevels);
  const levels = [];
  for (const targetLevel of WEATHER_PROFILE_TARGET_LEVELS) {
    const altitudeFt = targetLevel.kind === 'surface' ? sample.surfaceAltitudeFt : targetLevel.altitudeFt;
    if (altitudeFt <= sample.surfaceAltitudeFt - 1) continue;
    const uKt = interpolateField(sourceLevels, 'uKt', altitudeFt);
    const vKt = interpolateField(sourceLevels, 'vKt', altitudeFt);
    const hasWind = finite(uKt) && finite(vKt);
    const speedKt = hasWind ? Math.hypot(uKt, vKt) : null;
    const directionDeg = hasWind ? normalizeDeg(Math.atan2(-uKt, -vKt) / RAD) : null;
    const componentKt = hasWind ? windComponentAlongRoute(speedKt, directionDeg, sample.bearingDeg) : null;
    const crossKt = hasWind ? windCrossAlongRoute(speedKt, directionDeg, sample.bearingDeg) : null;
    const cloudCoverPct = cloudCoverFromLookup(lookup, altitudeFt) ?? interpolateField(sourceLevels, 'cloudCoverPct', altitudeFt);
    if (!finite(componentKt) && !finite(cloudCoverPct)) continue;
    levels.push({
      ...targetLevel, altitudeFt, speedKt, directionDeg, componentKt, crossKt,
      temperatureC: interpolateField(sourceLevels, 'temperatureC', altitudeFt),
      relativeHumidityPct: interpolateField(sourceLevels, 'relativeHumidityPct', altitudeFt),
      cloudCoverPct,
    });
  }
  const hourly = response?.hourly;
  const index = forecastIndex(hourly?.time, target);
  return {
    ...sample,
    levels,
    displayLevels: sourceLevels,
    precipitationMmH: seriesValue(hourly, 'precipitation', index),
    cloudLayers: {
      lowPct: seriesValue(hourly, 'cloud_cover_low', index),
      mediumPct: seriesValue(hourly, 'cloud_cover_mid', index),
      highPct: seriesValue(hourly, 'cloud_cover_high', index),
    },
    ceilingAltitudeFt: columnCeilingAltitudeFt(sourceLevels, sample, seriesValue(hourly, 'cloud_ceiling_agl_m', index)),
    weatherZoneId: typeof response?.ventrel?.zoneId === 'string' ? response.ventrel.zoneId : null,
  };
}

export function buildWeatherProfile(samples, responses, target) {
  return samples
    .map((sample, index) => (responses?.[index] ? buildWeatherColumn(sample, responses[index], target) : null))
    .filter((column) => column && column.levels.length > 0);
}

export function summarizeWeatherCloudCover(columns) {
  const covers = [];
  for (const column of Array.isArray(columns) ? columns : []) {
    for (const level of Array.isArray(column?.levels) ? column.levels : []) {
      if (finite(level?.cloudCoverPct)) covers.push(Math.min(100, Math.max(0, level.cloudCoverPct)));
    }
  }
  if (covers.length === 0) return { count: 0, maxPct: null, avgPct: null };
  return { count: covers.length, maxPct: Math.max(...covers), avgPct: covers.reduce((a, b) => a + b, 0) / covers.length };
}

const zoneCountOf = (columns) => new Set(columns.map((c) => c?.weatherZoneId).filter((id) => typeof id === 'string')).size;

// ---------- Clés ----------

const DATASET_KEY = `${WEATHER_PROFILE_KEY_PREFIX}:ifs025:h78:max${WEATHER_PROFILE_MAX_ALT_FT}:${
  fnv1a32Base36(routeWeatherHourlyVariables().join(','))}`;
export const routeWeatherDatasetKey = () => DATASET_KEY;

const sampleText = (sample, withTerrain) => [
  sample.lat.toFixed(4), sample.lng.toFixed(4), ...(withTerrain ? [Math.round(sample.terrainFt)] : []), Math.round(sample.bearingDeg),
].join(',');

export const routeWeatherSamplesSignature = (samples) => fnv1a32Base36(samples.map((s) => sampleText(s, true)).join('|'));
export const routeWeatherGeometrySignature = (samples) => fnv1a32Base36(samples.map((s) => sampleText(s, false)).join('|'));

function targetMs(value) {
  const seconds = weatherTimeSeconds(value);
  return Number.isFinite(seconds) ? seconds * 1000 : Date.now();
}

export function routeWeatherProfileKey(samples, targetTimestamp) {
  return [routeWeatherDatasetKey(), Math.round(targetMs(targetTimestamp) / MS_PER_HOUR), samples.length,
    routeWeatherSamplesSignature(samples)].join('|');
}

// ---------- Entrées rangées ----------

const validLevel = (level) => isPlainObject(level) && finite(level.altitudeFt);
const validColumn = (column) => isPlainObject(column) && finite(column.distanceNm) && finite(column.lat) && finite(column.lng)
  && Array.isArray(column.levels) && column.levels.every(validLevel)
  && (column.displayLevels === undefined || (Array.isArray(column.displayLevels) && column.displayLevels.every(validLevel)));
const validSample = (sample) => isPlainObject(sample) && finite(sample.lat) && finite(sample.lng) && finite(sample.distanceNm)
  && finite(sample.bearingDeg);

// Une entrée relue (table de cache ou stockage local) n'est reprise qu'entière et bien formée ;
// sinon elle est écartée et la météo recalculée.
export function validStoredRouteWeatherEntry(entry) {
  return isPlainObject(entry) && Array.isArray(entry.columns) && entry.columns.every(validColumn)
    && (entry.samples === undefined || entry.samples === null || (Array.isArray(entry.samples) && entry.samples.every(validSample)))
    && (entry.runId === null || entry.runId === undefined || typeof entry.runId === 'string')
    && (entry.cloudSummary === undefined || entry.cloudSummary === null || isPlainObject(entry.cloudSummary));
}

function readLocalEntries() {
  try {
    const parsed = JSON.parse(globalThis.localStorage?.getItem(WEATHER_PROFILE_LOCAL_KEY) ?? 'null');
    return isPlainObject(parsed) ? parsed : {};
  } catch {
    return {};
  }
}

function writeLocalEntries(entries) {
  try {
    globalThis.localStorage?.removeItem(WEATHER_PROFILE_OLD_LOCAL_KEY);
    const kept = Object.entries(entries)
      .sort(([, a], [, b]) => (Number(b?.createdAt) || 0) - (Number(a?.createdAt) || 0))
      .slice(0, WEATHER_PROFILE_LOCAL_ENTRIES);
    globalThis.localStorage?.setItem(WEATHER_PROFILE_LOCAL_KEY, JSON.stringify(Object.fromEntries(kept)));
  } catch {
    // Le stockage plein ou refusé ne bloque jamais le profil.
  }
}

async function readStoredEntry(key) {
  let entry = null;
  try {
    entry = hasNativeDb() ? await dbGetCache(WEATHER_PROFILE_CACHE_NAMESPACE, key) : readLocalEntries()[key] ?? null;
  } catch {
    entry = null;
  }
  return validStoredRouteWeatherEntry(entry) ? entry : null;
}

async function writeStoredEntry(key, entry) {
  try {
    if (hasNativeDb()) {
      await dbPutCache(WEATHER_PROFILE_CACHE_NAMESPACE, key, entry);
      return;
    }
    writeLocalEntries({ ...readLocalEntries(), [key]: entry });
  } catch {
    // Journalisé par le client du stockage ; le profil est déjà répondu.
  }
}

// ---------- Invalidation ----------

const _memory = new Map(); // clé → { result, geometry }, la plus récente en dernier
const _inFlight = new Map();
const _geometryByRoute = new Map(); // route → dernière géométrie vue
const _storedKeysByGeometry = new Map(); // géométrie → clés rangées pendant la séance
let _lastRunId = null;

function rememberStoredKey(geometry, key) {
  if (!_storedKeysByGeometry.has(geometry)) _storedKeysByGeometry.set(geometry, new Set());
  _storedKeysByGeometry.get(geometry).add(key);
}

// Une route dont la géométrie change perd ses seules entrées ; les autres routes (d'autres
// navigations) gardent leur météo hors ligne. La table n'a pas de suppression par clé : l'entrée
// est remplacée par une marque sans colonnes, que la relecture écarte.
async function purgeGeometry(geometry) {
  for (const [key, entry] of _memory) if (entry.geometry === geometry) _memory.delete(key);
  const keys = [..._storedKeysByGeometry.get(geometry) ?? []];
  _storedKeysByGeometry.delete(geometry);
  try {
    if (hasNativeDb()) {
      const purgedAt = Date.now();
      await Promise.all(keys.map((key) => dbPutCache(WEATHER_PROFILE_CACHE_NAMESPACE, key, { purgedAt })));
      return;
    }
    const entries = readLocalEntries();
    const before = Object.keys(entries).length;
    for (const [key, entry] of Object.entries(entries)) {
      const samples = Array.isArray(entry?.samples) && entry.samples.every(validSample) ? entry.samples : null;
      if (keys.includes(key) || (samples && routeWeatherGeometrySignature(samples) === geometry)) delete entries[key];
    }
    if (Object.keys(entries).length !== before) writeLocalEntries(entries);
  } catch {
    // Une purge manquée laisse des entrées que la rétention de la table retire.
  }
}

async function purgeAll() {
  _memory.clear();
  _storedKeysByGeometry.clear();
  try {
    if (hasNativeDb()) await dbDeleteCacheNamespace(WEATHER_PROFILE_CACHE_NAMESPACE);
    else globalThis.localStorage?.removeItem(WEATHER_PROFILE_LOCAL_KEY);
  } catch {
    // Ignoré : les entrées d'un ancien run sont écartées par leur run.
  }
}

function noteRouteGeometry(routeKey, geometry) {
  const last = _geometryByRoute.get(routeKey);
  _geometryByRoute.set(routeKey, geometry);
  if (last === undefined || last === geometry) return null;
  // La même géométrie peut encore servir une autre route ouverte : on ne la purge pas.
  for (const [otherRoute, other] of _geometryByRoute) if (otherRoute !== routeKey && other === last) return null;
  return purgeGeometry(last);
}

function noteRunId(runId) {
  const last = _lastRunId;
  _lastRunId = runId;
  if (last === null || runId === null || last === runId) return null;
  return purgeAll();
}

function remember(key, result, geometry) {
  _memory.delete(key);
  _memory.set(key, { result, geometry });
}

function trimMemory() {
  while (_memory.size > WEATHER_PROFILE_MEMORY_ENTRIES) _memory.delete(_memory.keys().next().value);
}

const cachedAnswer = (result, reason) => ({ ...result, fromCache: true, cacheDecision: { reason } });

function resultFromEntry(entry, samples) {
  const columns = entry.columns;
  return {
    columns,
    samples: Array.isArray(entry.samples) ? entry.samples : samples,
    cloudSummary: isPlainObject(entry.cloudSummary) ? entry.cloudSummary : summarizeWeatherCloudCover(columns),
    createdAt: entry.createdAt ?? null,
    runId: entry.runId ?? null,
    latestAvailabilityTime: entry.latestAvailabilityTime ?? null,
    metadataCheckedAt: entry.metadataCheckedAt ?? null,
    source: typeof entry.source === 'string' ? entry.source : SOURCE,
    zoneCount: finite(entry.zoneCount) ? entry.zoneCount : zoneCountOf(columns),
    fromCache: false,
  };
}

const entryOf = (result, datasetKey) => ({
  createdAt: result.createdAt, columns: result.columns, samples: result.samples, cloudSummary: result.cloudSummary,
  runId: result.runId, datasetKey, latestAvailabilityTime: result.latestAvailabilityTime,
  metadataCheckedAt: result.metadataCheckedAt, source: result.source, zoneCount: result.zoneCount,
});

async function computeProfile(key, samples, target, geometry, forceRefresh) {
  const { responses, manifest } = await loadVentrelWeatherForecasts(samples, {
    targetTimestamp: target, pressureLevelsHpa: PRESSURE_LEVELS_HPA, localOnly: false, forceManifest: forceRefresh,
  });
  const columns = buildWeatherProfile(samples, responses, target);
  const metadata = weatherManifestMetadata(manifest);
  const result = {
    columns, samples, cloudSummary: summarizeWeatherCloudCover(columns), createdAt: Date.now(), runId: metadata.runId,
    latestAvailabilityTime: metadata.latestAvailabilityTime, metadataCheckedAt: metadata.checkedAt, source: SOURCE,
    zoneCount: zoneCountOf(columns), fromCache: false,
  };
  remember(key, result, geometry);
  rememberStoredKey(geometry, key);
  await writeStoredEntry(key, entryOf(result, routeWeatherDatasetKey()));
  return result;
}

// `routeKey` nomme la route (la navigation ouverte) : sa géométrie qui change ne purge que ses entrées.
export async function loadRouteWeatherProfile(routePoints, terrainProfile, {
  targetTimestamp = Date.now(), stepNm = WEATHER_PROFILE_STEP_NM, forceRefresh = false, routeKey = 'route',
} = {}) {
  const samples = buildRouteWeatherSamples(routePoints, terrainProfile, stepNm);
  if (samples.length === 0) return { columns: [], samples: [], fromCache: false };
  const geometry = routeWeatherGeometrySignature(samples);
  await noteRouteGeometry(routeKey, geometry);
  const key = routeWeatherProfileKey(samples, targetTimestamp);
  const memory = forceRefresh ? null : _memory.get(key) ?? null;

  let manifest;
  try {
    manifest = await loadWeatherManifest({ force: forceRefresh });
  } catch (error) {
    const stored = memory?.result ?? await readStoredEntry(key);
    if (!stored) throw error;
    const result = memory ? memory.result : resultFromEntry(stored, samples);
    return cachedAnswer({
      ...result, samples: Array.isArray(result.samples) ? result.samples : samples,
      cloudSummary: result.cloudSummary ?? summarizeWeatherCloudCover(result.columns),
    }, 'offline');
  }
  const runId = typeof manifest?.runId === 'string' ? manifest.runId : null;
  await noteRunId(runId);

  const fresh = forceRefresh ? null : _memory.get(key);
  if (fresh && fresh.result.runId === runId) return cachedAnswer(fresh.result, 'same-model-run');
  if (!forceRefresh) {
    const stored = await readStoredEntry(key);
    if (stored && stored.runId === runId) {
      const result = resultFromEntry(stored, samples);
      remember(key, result, geometry);
      rememberStoredKey(geometry, key);
      return cachedAnswer(result, 'same-model-run');
    }
  }
  if (_inFlight.has(key) && !forceRefresh) return { ...(await _inFlight.get(key)), fromCache: true };
  const computation = computeProfile(key, samples, targetTimestamp, geometry, forceRefresh);
  _inFlight.set(key, computation);
  try {
    const result = await computation;
    trimMemory();
    return result;
  } finally {
    if (_inFlight.get(key) === computation) _inFlight.delete(key);
  }
}

export function cachedRouteWeatherProfile(routePoints, terrainProfile, {
  targetTimestamp = Date.now(), stepNm = WEATHER_PROFILE_STEP_NM,
} = {}) {
  const runId = cachedWeatherManifestRunId();
  if (runId === null) return null;
  const samples = buildRouteWeatherSamples(routePoints, terrainProfile, stepNm);
  if (samples.length === 0) return null;
  const entry = _memory.get(routeWeatherProfileKey(samples, targetTimestamp));
  return entry && entry.result.runId === runId ? cachedAnswer(entry.result, 'same-model-run') : null;
}

export function clearRouteWeatherProfileCache() {
  _memory.clear();
  _inFlight.clear();
  _geometryByRoute.clear();
  _storedKeysByGeometry.clear();
  _lastRunId = null;
}
