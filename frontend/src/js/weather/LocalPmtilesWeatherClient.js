// Manifeste d'un serveur météo local de développement et d'essais de chaîne. Rien de
// l'application n'écoute sur ce port : les chemins de production ne le demandent jamais.

export const DEFAULT_LOCAL_BASE_URL = 'http://127.0.0.1:14301';
const MANIFEST_PATH = 'manifest.json';
const PROBE_TIMEOUT_MS = 1200;
const ACCEPTED_FORMATS = new Set(['ventrel-weather-manifest', 'ventrel-weather-pmtiles-test-manifest']);

let _manifestRequest = null;

export function localPmtilesWeatherBaseUrl() {
  const override = globalThis.VENTREL_WEATHER_PMTILES_TEST_BASE_URL;
  if (typeof override === 'string' && override.trim() !== '') return override.trim().replace(/\/+$/, '');
  const agent = String(globalThis.navigator?.userAgent ?? '');
  if (agent.toLowerCase().includes('jsdom')) return null;
  return DEFAULT_LOCAL_BASE_URL;
}

export function absoluteLocalWeatherUrl(base, key) {
  if (!base || !key) return null;
  return `${base}/${String(key).replace(/^\/+/, '')}`;
}

async function fetchLocalManifest(base) {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), PROBE_TIMEOUT_MS);
  try {
    const response = await fetch(absoluteLocalWeatherUrl(base, MANIFEST_PATH), { cache: 'no-store', signal: controller.signal });
    if (!response.ok) return null;
    const manifest = await response.json();
    return ACCEPTED_FORMATS.has(manifest?.format) ? manifest : null;
  } catch {
    return null;
  } finally {
    clearTimeout(timer);
  }
}

export function loadLocalPmtilesWeatherManifest({ force = false } = {}) {
  if (force) _manifestRequest = null;
  const base = localPmtilesWeatherBaseUrl();
  if (!base) return Promise.resolve(null);
  if (!_manifestRequest) _manifestRequest = fetchLocalManifest(base);
  return _manifestRequest;
}

export function localPmtilesForecast(manifest, timeMs) {
  if (!manifest || typeof manifest !== 'object') return null;
  const catalogue = manifest.format === 'ventrel-weather-manifest' ? manifest.weatherTiles ?? {} : manifest;
  const entries = Object.entries(catalogue.forecasts ?? {})
    .map(([time, entry]) => ({ time: Number(time), entry }))
    .filter(({ time, entry }) => Number.isFinite(time) && entry?.layers)
    .sort((a, b) => a.time - b.time);
  if (entries.length === 0) return null;
  const target = Number(timeMs) / 1000;
  let best = entries[0];
  if (Number.isFinite(target)) {
    for (const candidate of entries) {
      if (Math.abs(candidate.time - target) < Math.abs(best.time - target)) best = candidate;
    }
  }
  const base = localPmtilesWeatherBaseUrl();
  return {
    timestamp: best.time * 1000,
    validAt: best.entry.validAt,
    bounds: catalogue.bounds ?? manifest.bounds ?? null,
    cloudUrl: absoluteLocalWeatherUrl(base, best.entry.layers.cloud?.key),
    precipitationUrl: absoluteLocalWeatherUrl(base, best.entry.layers.precipitation?.key),
    precipitationStyle: catalogue.layers?.precipitation ?? {},
    maxZoom: catalogue.maxNativeZoom ?? 6,
  };
}

export function resetLocalPmtilesWeatherClient() {
  _manifestRequest = null;
}
