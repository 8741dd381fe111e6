// Cache d'archives météo du back-end vu de la page : décide une fois s'il sert la distribution
// lue par la page, réécrit alors les adresses d'archives vers la route du cache, et enveloppe
// les commandes de purge, de préchauffage et de couverture. Le manifeste n'y passe jamais.

import { TILE_PROXY } from '../config.js';
import { getInvoke } from '../utils/bridge.js';

const ARCHIVE_SUFFIX = '.pmtiles';
const WALK_DEPTH_LIMIT = 8;

let _state = null;
let _statusRequest = null;

const trimSlashes = (value) => String(value ?? '').trim().replace(/\/+$/, '');
const isArchiveKey = (value) => typeof value === 'string' && value.endsWith(ARCHIVE_SUFFIX);
const asNumber = (value) => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

function statusRequest(invoke) {
  if (!_statusRequest) _statusRequest = invoke('weather_cache_status', {}).catch(() => null);
  return _statusRequest;
}

// Adresse de la distribution que le back-end sert ('' sans back-end ou sans réponse).
export async function backendWeatherBaseUrl() {
  const invoke = getInvoke();
  const status = invoke ? await statusRequest(invoke) : null;
  return typeof status?.baseUrl === 'string' ? trimSlashes(status.baseUrl) : '';
}

export async function primeWeatherTileCache(baseUrl) {
  const base = trimSlashes(baseUrl);
  if (_state && _state.baseUrl === base) return _state;
  const invoke = getInvoke();
  const status = invoke ? await statusRequest(invoke) : null;
  const active = Boolean(status?.available) && base !== '' && trimSlashes(status?.baseUrl) === base;
  const proxy = typeof status?.proxyUrl === 'string' && status.proxyUrl.trim() !== ''
    ? trimSlashes(status.proxyUrl)
    : `${TILE_PROXY}/weather-cache`;
  _state = { baseUrl: base, active, proxyUrl: proxy };
  return _state;
}

export function weatherTileCacheActive() {
  return Boolean(_state?.active);
}

export function weatherTileCacheArchiveUrl(key, baseUrl) {
  if (!_state?.active || trimSlashes(baseUrl) !== _state.baseUrl || !isArchiveKey(key)) return null;
  return `${_state.proxyUrl}/${key}`;
}

// Clés d'archives d'une valeur, en profondeur d'abord et dans l'ordre des propriétés.
export function collectWeatherArchiveKeys(value) {
  const keys = [];
  const walk = (node, depth) => {
    if (depth > WALK_DEPTH_LIMIT || node === null || typeof node !== 'object') return;
    if (Array.isArray(node)) {
      for (const item of node) walk(item, depth + 1);
      return;
    }
    for (const [name, member] of Object.entries(node)) {
      if (name === 'key' && isArchiveKey(member)) keys.push(member.replace(/^\/+/, ''));
      else walk(member, depth + 1);
    }
  };
  walk(value, 0);
  return keys;
}

function distinctArchiveKeys(keys) {
  return [...new Set((Array.isArray(keys) ? keys : []).filter(isArchiveKey))];
}

// Plus long début commun des clés, coupé après sa dernière barre.
export function weatherArchivePrefix(manifest) {
  const keys = collectWeatherArchiveKeys(manifest);
  if (keys.length === 0) return '';
  let common = keys[0];
  for (const key of keys.slice(1)) {
    let length = 0;
    while (length < common.length && length < key.length && common[length] === key[length]) length += 1;
    common = common.slice(0, length);
  }
  const slash = common.lastIndexOf('/');
  if (common === '' || slash < 1) return '';
  return common.slice(0, slash + 1);
}

export async function pruneWeatherTileCache(manifest) {
  const invoke = getInvoke();
  const prefix = weatherArchivePrefix(manifest);
  if (!weatherTileCacheActive() || !invoke || prefix === '') return 0;
  try {
    return asNumber(await invoke('weather_cache_retain', { prefix }));
  } catch (error) {
    console.warn("[MÉTÉO] purge du cache d'archives impossible:", error);
    return 0;
  }
}

export async function warmWeatherTileCache(keys) {
  const invoke = getInvoke();
  const archives = distinctArchiveKeys(keys);
  if (!weatherTileCacheActive() || !invoke || archives.length === 0) return 0;
  try {
    return asNumber(await invoke('weather_cache_warm', { keys: archives }));
  } catch (error) {
    console.warn("[MÉTÉO] préchauffage du cache d'archives impossible:", error);
    return 0;
  }
}

export async function weatherTileCacheCoverage(keys) {
  const coverage = new Map();
  const invoke = getInvoke();
  const archives = distinctArchiveKeys(keys);
  if (!weatherTileCacheActive() || !invoke || archives.length === 0) return coverage;
  try {
    const reply = await invoke('weather_cache_coverage', { keys: archives });
    for (const entry of Array.isArray(reply) ? reply : []) {
      if (typeof entry?.key !== 'string') continue;
      coverage.set(entry.key, {
        ready: entry.ready === true, cachedBytes: asNumber(entry.cachedBytes), totalBytes: asNumber(entry.totalBytes),
      });
    }
  } catch (error) {
    console.warn("[MÉTÉO] couverture du cache d'archives indisponible:", error);
    return new Map();
  }
  return coverage;
}

export async function weatherArchivesReadyOffline(keys) {
  const archives = distinctArchiveKeys(keys);
  if (archives.length === 0) return false;
  const coverage = await weatherTileCacheCoverage(archives);
  return archives.every((key) => coverage.get(key)?.ready === true);
}

export function resetWeatherTileCache() {
  _state = null;
  _statusRequest = null;
}
