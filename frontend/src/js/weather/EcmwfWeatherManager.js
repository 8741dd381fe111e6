// Panneau météo de la carte : réglages du pilote, échéances du run ECMWF publié, les quatre
// couches en grille (vent, température, nuages + précipitations, isobares) remises au moteur de
// la carte, bascule d'un run périmé vers le run publié suivant, travail hors ligne depuis le
// cache local des archives, et annonce de chaque changement d'échéance au reste de la page.

import { getDateLocale, t } from '../i18n.js';
import { ensurePmtilesProtocol } from '../map/PmtilesProtocolManager.js';
import * as renderer from '../map/VectorGLRenderer.js';
import { state } from '../state.js';
import { dbGetSettings, dbPutSetting, hasNativeDb } from '../storage/DbClient.js';
import { refreshMetarTafExpiry, setMetarTafLayerDeps, toggleMetarTaf } from './MetarTafLayer.js';
import {
  isOfflineWeatherManifest, loadWeatherManifest, weatherAdjacentArchiveKeys, weatherFieldTilesForTimestamp,
  weatherIsobarArtifactForTimestamp, weatherManifestMetadata, weatherManifestSavedAt,
  weatherTemperatureTilesForTimestamp, weatherWindTilesForTimestamp,
} from './VentrelWeatherClient.js';
import { isWeatherRunObsolete, weatherRunTimestamp } from './WeatherRunStatus.js';
import { warmWeatherTileCache, weatherTileCacheCoverage } from './WeatherTileCache.js';
import { initWeatherTimelineBar, renderWeatherTimelineBar } from './WeatherTimelineBar.js';

export const WEATHER_SETTINGS_STORAGE_KEY = 'ventrel_ecmwf_weather_settings';
export const WEATHER_SETTINGS_ROW = 'ecmwfWeatherSettings';
export const WEATHER_LAYER_KEYS = Object.freeze(['wind', 'temperature', 'cloud', 'isobars']);
const LAYER_LABEL_KEYS = {
  wind: 'weather.wind', temperature: 'weather.temperature', cloud: 'weather.cloud', isobars: 'weather.isobars',
};
// Seul le vent suit le niveau choisi ; la température reste à 2 m.
const FOLLOWS_LEVEL = new Set(['wind']);
export const WEATHER_LEVELS = Object.freeze([
  { value: 'surface', label: '10 m', detailKey: 'weather.altitude.surfaceDetail' },
  { value: '1000hPa', label: '350 ft', detail: '~350 ft / 1000 hPa' },
  { value: '925hPa', label: '2 500 ft', detail: '~2 500 ft / 925 hPa' },
  { value: '850hPa', label: 'FL050', detail: '~5 000 ft / 850 hPa' },
  { value: '700hPa', label: 'FL100', detail: '~10 000 ft / 700 hPa' },
  { value: '600hPa', label: 'FL140', detail: '~14 000 ft / 600 hPa' },
  { value: '500hPa', label: 'FL180', detail: '~18 000 ft / 500 hPa' },
  { value: '400hPa', label: 'FL240', detail: '~24 000 ft / 400 hPa' },
  { value: '300hPa', label: 'FL300', detail: '~30 000 ft / 300 hPa' },
  { value: '250hPa', label: 'FL340', detail: '~34 000 ft / 250 hPa' },
]);
const LEGACY_LEVELS = ['surface', '850hPa', '700hPa'];
const FALLBACK_HOURS = [0, 12, 24, 48, 72];
const HOUR_MS = 3600 * 1000;
const CHECK_INTERVAL_MS = 60 * 1000;
const METADATA_INTERVAL_MS = 15 * 60 * 1000;
const CHECK_SPACING_MS = 5 * 60 * 1000;
const LATEST_CONFIRMED_MS = 20 * 60 * 1000;

export const DEFAULT_WEATHER_SETTINGS = Object.freeze({
  forecastHour: 0, forecastTimestamp: null, forecastRunId: null, altitudeIndex: 0, altitudeValue: 'surface',
  activeLayer: 'wind', activeLayers: [], transparency: 0,
});

const clamp = (value, low, high) => Math.min(high, Math.max(low, value));
const isLayer = (key) => WEATHER_LAYER_KEYS.includes(key);
const isPlainObject = (value) => Boolean(value) && typeof value === 'object' && !Array.isArray(value);
const finite = (value) => typeof value === 'number' && Number.isFinite(value);

// Échéances d'un manifeste : temps valides en ms, sans doublon, croissants ; heure = écart au run.
export function weatherForecastOptionsFromManifest(manifest) {
  const times = [...new Set((Array.isArray(manifest?.validTimes) ? manifest.validTimes : [])
    .map(Number).filter((value) => Number.isFinite(value) && value > 0)
    .map((value) => (value < 1e12 ? value * 1000 : value)))].sort((a, b) => a - b);
  if (times.length === 0) return { options: [], runTime: null };
  const parsed = Date.parse(manifest?.runAt ?? '');
  const runTime = Number.isFinite(parsed) ? parsed : times[0];
  return {
    runTime,
    options: times.map((timestamp) => ({ timestamp, forecastHour: Math.max(0, Math.round((timestamp - runTime) / HOUR_MS)) })),
  };
}

function nearestOption(options, target) {
  let best = null;
  for (const option of options) {
    if (!finite(option.timestamp)) continue;
    if (!best || Math.abs(option.timestamp - target) < Math.abs(best.timestamp - target)) best = option;
  }
  return best;
}

// Niveau d'un enregistrement : par sa valeur, sinon la table ancienne, sinon le premier.
export function resolveWeatherLevel(settings) {
  const byValue = WEATHER_LEVELS.findIndex((level) => level.value === settings?.altitudeValue);
  if (byValue >= 0) return byValue;
  const index = Number(settings?.altitudeIndex);
  const legacy = LEGACY_LEVELS[clamp(Number.isFinite(index) ? Math.round(index) : 0, 0, 2)];
  return Math.max(0, WEATHER_LEVELS.findIndex((level) => level.value === legacy));
}

export function sanitizeWeatherTransparency(value) {
  const number = typeof value === 'string' && value.trim() !== '' ? Number(value) : value;
  return finite(number) ? clamp(Math.round(number), 0, 80) : 0;
}

export function sanitizeWeatherLayers(value) {
  const list = typeof value === 'string' ? [value] : Array.isArray(value) ? value : [];
  return [...new Set(list.filter(isLayer))];
}

// Libellés des couches pour les messages : minuscules, « a, b et c ».
export function weatherLayerLabels(layers) {
  const labels = layers.map((key) => t(LAYER_LABEL_KEYS[key]).toLowerCase());
  if (labels.length === 0) return t('weather.generic');
  if (labels.length === 1) return labels[0];
  return `${labels.slice(0, -1).join(', ')} ${t('weather.and')} ${labels.at(-1)}`;
}

function formatSavedAt(savedAt, locale) {
  const date = new Date(typeof savedAt === 'number' ? savedAt : Date.parse(savedAt ?? ''));
  if (!Number.isFinite(date.getTime())) return '--';
  return new Intl.DateTimeFormat(locale, {
    day: 'numeric', month: 'short', hour: '2-digit', minute: '2-digit', hourCycle: 'h23',
  }).format(date);
}

const documentOf = () => globalThis.document ?? null;

function defaultStorage() {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

const DEFAULT_DEPS = {
  now: () => Date.now(),
  document: documentOf,
  storage: defaultStorage,
  hasNativeDb, dbGetSettings, dbPutSetting,
  loadWeatherManifest, isOfflineWeatherManifest, weatherManifestSavedAt, weatherManifestMetadata,
  weatherFieldTilesForTimestamp, weatherIsobarArtifactForTimestamp, weatherWindTilesForTimestamp,
  weatherTemperatureTilesForTimestamp, weatherAdjacentArchiveKeys,
  weatherTileCacheCoverage, warmWeatherTileCache, ensurePmtilesProtocol,
  renderer,
  timeline: { init: initWeatherTimelineBar, render: renderWeatherTimelineBar },
  toggleMetarTaf, refreshMetarTafExpiry, setMetarTafLayerDeps,
  isOnline: () => globalThis.navigator?.onLine !== false,
  setInterval: (fn, ms) => globalThis.setInterval(fn, ms),
  hook: (name) => (typeof globalThis.window?.[name] === 'function' ? globalThis.window[name] : null),
};

export function createEcmwfWeatherManager(overrides = {}) {
  const deps = { ...DEFAULT_DEPS, ...overrides };
  let settings = { ...DEFAULT_WEATHER_SETTINGS };
  let options = FALLBACK_HOURS.map((forecastHour) => ({ forecastHour, timestamp: null }));
  let runId = null;
  let runTime = null;
  let requestNumber = 0;
  let busy = false;
  let metadata = null;
  let lastCheckAt = 0;
  let checkInFlight = null;
  let publishedRunTime = null;
  let publishedSeenAt = 0;
  const shown = { isobars: null, wind: null, temperature: null };
  let bound = false;
  // Choix gardé lu au démarrage : les échéances de secours n'ont pas d'heure et l'effaceraient
  // avant que le premier manifeste ne soit lu.
  let storedChoice = null;

  const doc = () => deps.document();
  const byId = (id) => doc()?.getElementById(id) ?? null;
  const weather = () => state.weather;

  function setMessage(text, tone = '') {
    const line = byId('weatherGridMsg');
    if (!line) return;
    line.textContent = text;
    line.className = tone ? `weather-dev-msg ${tone}` : 'weather-dev-msg';
  }

  // --- Réglages gardés ---------------------------------------------------------------
  function readLocal() {
    try {
      const value = JSON.parse(deps.storage()?.getItem(WEATHER_SETTINGS_STORAGE_KEY) ?? 'null');
      return isPlainObject(value) ? value : {};
    } catch {
      return {};
    }
  }

  async function loadSettings() {
    const local = readLocal();
    let stored = local;
    if (deps.hasNativeDb()) {
      try {
        const row = (await deps.dbGetSettings())?.[WEATHER_SETTINGS_ROW];
        if (isPlainObject(row)) stored = row;
        else if (Object.keys(local).length > 0) await deps.dbPutSetting(WEATHER_SETTINGS_ROW, local);
      } catch (error) {
        console.warn('[MÉTÉO] réglages météo illisibles:', error);
      }
    }
    stored = { ...stored };
    if (stored.altitudeValue === undefined) {
      const index = Number(stored.altitudeIndex);
      stored.altitudeValue = LEGACY_LEVELS[clamp(Number.isFinite(index) ? Math.round(index) : 0, 0, 2)];
    }
    return stored;
  }

  function saveSettings() {
    const record = { ...settings };
    if (deps.hasNativeDb()) {
      Promise.resolve(deps.dbPutSetting(WEATHER_SETTINGS_ROW, record)).catch(() => {});
      return;
    }
    try {
      deps.storage()?.setItem(WEATHER_SETTINGS_STORAGE_KEY, JSON.stringify(record));
    } catch (error) {
      console.warn('[MÉTÉO] réglages météo non enregistrés:', error);
    }
  }

  // --- Échéance choisie ----------------------------------------------------------------
  function chosenOption() {
    const now = deps.now();
    const byTime = options.find((option) => finite(option.timestamp) && option.timestamp === settings.forecastTimestamp);
    if (byTime) return byTime;
    const byHour = options.find((option) => option.forecastHour === settings.forecastHour);
    if (byHour) return byHour;
    const target = now + settings.forecastHour * HOUR_MS;
    let best = null;
    let bestGap = Infinity;
    for (const option of options) {
      const gap = finite(option.timestamp)
        ? Math.abs(option.timestamp - target) / HOUR_MS : Math.abs(option.forecastHour - settings.forecastHour);
      if (gap < bestGap) {
        best = option;
        bestGap = gap;
      }
    }
    return best;
  }

  const shownTime = (option = chosenOption()) => (
    finite(option?.timestamp) ? option.timestamp : deps.now() + (option?.forecastHour ?? 0) * HOUR_MS);
  const offsetHours = (option) => (finite(option?.timestamp)
    ? Math.max(0, Math.round((option.timestamp - deps.now()) / HOUR_MS)) : option?.forecastHour ?? 0);

  function forecastLabel(option) {
    if (!finite(option?.timestamp)) return `T+${option?.forecastHour ?? 0}`;
    return new Intl.DateTimeFormat(getDateLocale(), {
      weekday: 'short', day: 'numeric', hour: '2-digit', minute: '2-digit', hourCycle: 'h23',
    }).format(new Date(option.timestamp));
  }

  function copyTimeToState(option) {
    weather().forecastTimestamp = shownTime(option);
    weather().forecastHour = offsetHours(option);
    weather().forecastLabel = forecastLabel(option);
  }

  function levelValue() {
    return WEATHER_LEVELS[settings.altitudeIndex]?.value ?? 'surface';
  }

  function updateSettings(patch = {}, { notifyProfile = false, persist = true } = {}) {
    settings = { ...settings, ...patch };
    if (patch.altitudeIndex !== undefined && patch.altitudeValue === undefined) {
      const index = Number(patch.altitudeIndex);
      settings.altitudeValue = WEATHER_LEVELS[clamp(Number.isFinite(index) ? Math.round(index) : 0, 0, 9)].value;
    }
    const option = chosenOption();
    settings.forecastTimestamp = finite(option?.timestamp) ? option.timestamp : null;
    settings.forecastRunId = finite(option?.timestamp) ? runId : null;
    settings.forecastHour = offsetHours(option);
    const level = resolveWeatherLevel(settings);
    settings.altitudeIndex = level;
    settings.altitudeValue = WEATHER_LEVELS[level].value;
    settings.activeLayers = sanitizeWeatherLayers(settings.activeLayers);
    if (!isLayer(settings.activeLayer)) settings.activeLayer = settings.activeLayers.at(-1) ?? 'wind';
    settings.transparency = sanitizeWeatherTransparency(settings.transparency);
    copyTimeToState(option);
    weather().transparency = settings.transparency;
    weather().opacity = (100 - settings.transparency) / 100;
    deps.renderer.setWeatherOverlayOpacity?.(weather().opacity);
    if (persist) saveSettings();
    refreshControls();
    doc()?.dispatchEvent(new CustomEvent('ventrel:weather-forecast-changed', {
      detail: { timestamp: weather().forecastTimestamp },
    }));
    if (notifyProfile) deps.hook('_verticalProfileWeatherSettingsChanged')?.();
    return settings;
  }

  function applyManifest(manifest) {
    const { options: next, runTime: nextRunTime } = weatherForecastOptionsFromManifest(manifest);
    if (next.length === 0) return false;
    const now = deps.now();
    const stored = storedChoice ?? settings;
    storedChoice = null;
    const sameRun = stored.forecastRunId !== null && stored.forecastRunId !== undefined
      && String(stored.forecastRunId) === String(manifest?.runId) && finite(stored.forecastTimestamp);
    const target = sameRun ? stored.forecastTimestamp : now + stored.forecastHour * HOUR_MS;
    const chosen = nearestOption(next, target);
    options = next;
    runId = manifest?.runId ?? null;
    runTime = weatherRunTimestamp(manifest) ?? nextRunTime;
    settings.forecastTimestamp = chosen.timestamp;
    settings.forecastRunId = runId;
    settings.forecastHour = Math.max(0, Math.round((chosen.timestamp - now) / HOUR_MS));
    copyTimeToState(chosen);
    saveSettings();
    return true;
  }

  // --- Couches affichées ---------------------------------------------------------------
  function displayedLayers() {
    if (!weather().enabled) return [];
    const grid = weather().lastPointGrid;
    return sanitizeWeatherLayers(grid?.layers ?? grid?.layer ?? []);
  }

  function applyVisibility() {
    deps.renderer.setOverlayVisibility?.('weather', false);
    deps.renderer.setWeatherPmtilesVisibility?.(false);
    if (!weather().enabled) return;
    const shownLayers = displayedLayers();
    if (shownLayers.includes('cloud') && weather().pmtilesForecast) deps.renderer.setWeatherPmtilesVisibility?.(true);
    if (!shownLayers.some((layer) => layer !== 'cloud')) return;
    // Le groupe « weather » rallume ses trois clés : chaque clé est redonnée après lui.
    deps.renderer.setOverlayVisibility?.('weather', true);
    for (const layer of WEATHER_LAYER_KEYS) {
      if (layer !== 'cloud') deps.renderer.setOverlayVisibility?.(`weather-${layer}`, shownLayers.includes(layer));
    }
  }

  function pointGrid(layers, timestamp) {
    return {
      count: 0, requestedCount: 0, failedCount: 0, layer: layers.at(-1) ?? null, layers: [...layers],
      level: levelValue(), forecastHour: settings.forecastHour, forecastTimestamp: timestamp, countries: [],
      continents: [], requestBounds: null, timestamp: deps.now(),
      modelAvailabilityTime: metadata?.latestAvailabilityTime ?? null,
    };
  }

  function subjectMessage(layers) {
    const text = t(layers.length > 1 ? 'weather.subject.many' : 'weather.subject.one', {
      layers: weatherLayerLabels(layers),
    });
    return `${text}.`;
  }

  function removeRasters() {
    deps.renderer.setWeatherRasterImage?.('cloud', null);
    deps.renderer.setWeatherRasterImage?.('precipitation', null);
  }

  async function configureLayer(layer, manifest, timestamp, level) {
    if (layer === 'cloud') {
      const tiles = deps.weatherFieldTilesForTimestamp(manifest, timestamp);
      if (!tiles?.cloudUrl || !tiles?.precipitationUrl) {
        weather().pmtilesForecast = null;
        deps.renderer.setWeatherPmtilesForecast?.(null);
        return false;
      }
      removeRasters();
      weather().pmtilesForecast = tiles;
      deps.renderer.setWeatherPmtilesForecast?.(tiles);
      metadata = deps.weatherManifestMetadata(manifest, deps.now());
      return true;
    }
    const family = {
      isobars: ['setWeatherIsobarTiles', '[MÉTÉO] isobares PMTiles indisponibles:'],
      wind: ['setWeatherWindTiles', '[MÉTÉO] vent PMTiles indisponible:'],
      temperature: ['setWeatherTemperatureTiles', '[MÉTÉO] température PMTiles indisponible:'],
    }[layer];
    try {
      let artifact = null;
      if (layer === 'isobars') artifact = deps.weatherIsobarArtifactForTimestamp(manifest, timestamp);
      else if (layer === 'wind') artifact = deps.weatherWindTilesForTimestamp(manifest, timestamp, level);
      else artifact = deps.weatherTemperatureTilesForTimestamp(manifest, timestamp);
      if (artifact) deps.ensurePmtilesProtocol();
      deps.renderer[family[0]]?.(artifact ?? null);
      if (!artifact) {
        shown[layer] = null;
        return false;
      }
      if (layer === 'isobars') shown.isobars = Number(artifact.validTime) * 1000;
      else if (layer === 'wind') {
        shown.wind = { timestamp: artifact.timestamp, level };
        weather().windPmtilesArtifact = artifact;
      } else {
        shown.temperature = artifact.timestamp;
        weather().temperaturePmtilesArtifact = artifact;
      }
      metadata = deps.weatherManifestMetadata(manifest, deps.now());
      return true;
    } catch (error) {
      console.warn(family[1], error);
      shown[layer] = null;
      try {
        deps.renderer[family[0]]?.(null);
      } catch {
        // rien de plus à défaire
      }
      return false;
    }
  }

  function archiveKeysFor(layer, manifest, timestamp, level) {
    if (layer === 'cloud') return deps.weatherFieldTilesForTimestamp(manifest, timestamp)?.keys ?? [];
    const artifact = layer === 'isobars' ? deps.weatherIsobarArtifactForTimestamp(manifest, timestamp)
      : layer === 'wind' ? deps.weatherWindTilesForTimestamp(manifest, timestamp, level)
        : deps.weatherTemperatureTilesForTimestamp(manifest, timestamp);
    return typeof artifact?.key === 'string' ? [artifact.key] : [];
  }

  function setBusy(value) {
    busy = value;
    refreshControls();
  }

  async function showSelectedLayers() {
    const mine = ++requestNumber;
    const timestamp = shownTime();
    const level = levelValue();
    let layers = [...settings.activeLayers];
    setBusy(true);
    setMessage(t('weather.loadingEcmwf'));
    try {
      const manifest = await deps.loadWeatherManifest();
      const offline = deps.isOfflineWeatherManifest(manifest);
      if (!offline) notePublished(manifest);
      let suffix = '';
      if (offline) {
        const keysByLayer = new Map(layers.map((layer) => [layer, archiveKeysFor(layer, manifest, timestamp, level)]));
        const coverage = await deps.weatherTileCacheCoverage([...keysByLayer.values()].flat());
        const kept = layers.filter((layer) => {
          const keys = keysByLayer.get(layer);
          return keys.length > 0 && keys.every((key) => coverage.get(key)?.ready === true);
        });
        if (kept.length === 0) throw new Error(t('weather.offlineNoTiles'));
        const dropped = layers.filter((layer) => !kept.includes(layer));
        suffix = t('weather.offlineNotice', { saved: formatSavedAt(deps.weatherManifestSavedAt(manifest), getDateLocale()) });
        if (dropped.length > 0) suffix += ` ${t('weather.offlineTilesUnavailable', { layers: weatherLayerLabels(dropped) })}`;
        layers = kept;
      }
      const results = await Promise.all(layers.map((layer) => configureLayer(layer, manifest, timestamp, level)));
      if (mine !== requestNumber) return false;
      const failed = layers.filter((_, index) => !results[index]);
      if (failed.length > 0) throw new Error(t('weather.tilesUnavailable', { layers: weatherLayerLabels(failed) }));
      Promise.resolve()
        .then(() => deps.warmWeatherTileCache(deps.weatherAdjacentArchiveKeys(manifest, timestamp, level)))
        .catch(() => {});
      weather().pointMarkers = [];
      weather().pointMarker = null;
      weather().enabled = layers.length > 0;
      weather().activeLayers = [...layers];
      weather().lastPointGrid = pointGrid(layers, timestamp);
      await deps.renderer.whenReady?.();
      if (mine !== requestNumber) return false;
      if (!layers.includes('cloud')) removeRasters();
      applyVisibility();
      refreshControls();
      setMessage(`${subjectMessage(layers)}${suffix}`, 'ok');
      return true;
    } catch (error) {
      if (mine === requestNumber) setMessage(String(error?.message ?? error), 'bad');
      return false;
    } finally {
      if (mine === requestNumber) setBusy(false);
    }
  }

  // Ce qui est chargé sert-il encore la demande ? Alors seule la visibilité change.
  function loadedFits(layers) {
    const grid = weather().lastPointGrid;
    if (!grid || grid.forecastTimestamp !== shownTime()) return false;
    if (layers.some((layer) => FOLLOWS_LEVEL.has(layer)) && grid.level !== levelValue()) return false;
    const time = shownTime();
    return layers.every((layer) => {
      if (layer === 'temperature') return shown.temperature === time;
      if (layer === 'cloud') return weather().pmtilesForecast?.timestamp === time;
      if (layer === 'isobars') return shown.isobars === time;
      return shown.wind !== null && shown.wind.timestamp === time && shown.wind.level === levelValue();
    });
  }

  async function showLayers(layers, { persist = true } = {}) {
    updateSettings({ activeLayers: layers, activeLayer: layers.at(-1) ?? settings.activeLayer }, { persist });
    let done;
    if (loadedFits(layers)) {
      weather().enabled = true;
      weather().activeLayers = [...layers];
      weather().lastPointGrid = { ...weather().lastPointGrid, layers: [...layers], layer: layers.at(-1) };
      applyVisibility();
      refreshControls();
      setMessage(`${subjectMessage(layers)}`, 'ok');
      done = true;
    } else {
      done = await showSelectedLayers();
    }
    deps.hook('_verticalProfileWeatherRequested')?.();
    return done;
  }

  function hideLayer(layer) {
    const remaining = displayedLayers().filter((key) => key !== layer);
    updateSettings({ activeLayers: remaining, activeLayer: remaining.at(-1) ?? layer });
    weather().activeLayers = [...remaining];
    if (weather().lastPointGrid) {
      weather().lastPointGrid = { ...weather().lastPointGrid, layers: [...remaining], layer: remaining.at(-1) ?? null };
    }
    weather().enabled = remaining.length > 0;
    applyVisibility();
    refreshControls();
    setMessage(t('weather.layerHidden.named', { layer: t(LAYER_LABEL_KEYS[layer]).toLowerCase() }), 'warn');
    deps.hook('_verticalProfileWeatherSync')?.();
  }

  async function toggleLayer(layer) {
    if (!isLayer(layer) || busy) return false;
    const current = displayedLayers();
    if (current.includes(layer)) {
      hideLayer(layer);
      return false;
    }
    return showLayers([...current, layer]);
  }

  async function setDisplayedWeatherLayers(layers, { persist = true } = {}) {
    const wanted = sanitizeWeatherLayers(layers);
    if (wanted.length === 0) {
      updateSettings({ activeLayers: [] }, { persist });
      weather().enabled = false;
      weather().activeLayers = [];
      applyVisibility();
      refreshControls();
      setMessage(t('weather.layerHidden.generic'), 'warn');
      deps.hook('_verticalProfileWeatherSync')?.();
      return [];
    }
    const before = { ...settings };
    await showLayers(wanted, { persist });
    if (!persist) {
      settings.activeLayers = before.activeLayers;
      settings.activeLayer = before.activeLayer;
    }
    return displayedLayers();
  }

  async function selectIndex(index) {
    const option = options[index];
    if (!option) return false;
    updateSettings({ forecastTimestamp: option.timestamp, forecastHour: option.forecastHour }, { notifyProfile: true });
    if (displayedLayers().length > 0) {
      settings.activeLayers = displayedLayers();
      const done = await showSelectedLayers();
      if (!done) throw new Error('échéance non affichée');
    }
    return true;
  }

  function selectWeatherForecastAtTimestamp(timestamp) {
    const value = Number(timestamp);
    if (!Number.isFinite(value)) return null;
    const best = nearestOption(options, value < 1e12 ? value * 1000 : value);
    if (!best) return null;
    if (best.timestamp !== shownTime()) selectIndex(options.indexOf(best)).catch(() => {});
    return best.timestamp;
  }

  function setWeatherAltitudeIndex(index) {
    updateSettings({ altitudeIndex: index });
    if (displayedLayers().some((layer) => FOLLOWS_LEVEL.has(layer))) {
      settings.activeLayers = displayedLayers();
      showSelectedLayers();
    }
    return settings.altitudeIndex;
  }

  // --- Run périmé ----------------------------------------------------------------------
  function notePublished(manifest) {
    const time = weatherRunTimestamp(manifest);
    if (time === null) return;
    publishedRunTime = time;
    publishedSeenAt = deps.now();
  }

  function layersExpired() {
    const shownAvailability = weather().lastPointGrid?.modelAvailabilityTime;
    return finite(shownAvailability) && shownAvailability > 0 && Boolean(metadata) && !metadata.unavailable
      && finite(metadata.latestAvailabilityTime) && deps.now() >= (metadata.latestReadyTime ?? Infinity)
      && metadata.latestAvailabilityTime > shownAvailability;
  }

  const runStale = () => isWeatherRunObsolete(runTime, deps.now()) || layersExpired();

  function runShownObsolete() {
    if (layersExpired()) return true;
    const confirmed = publishedRunTime !== null && deps.now() - publishedSeenAt < LATEST_CONFIRMED_MS
      && (runTime === null || publishedRunTime <= runTime);
    return runStale() && !confirmed;
  }

  function checkObsoleteRun({ force = false } = {}) {
    if (checkInFlight) return checkInFlight;
    if (displayedLayers().length === 0 || busy || !runStale() || !deps.isOnline()) {
      refreshControls();
      return Promise.resolve(false);
    }
    if (!force && deps.now() - lastCheckAt < CHECK_SPACING_MS) return Promise.resolve(false);
    lastCheckAt = deps.now();
    checkInFlight = (async () => {
      try {
        let manifest;
        try {
          manifest = await deps.loadWeatherManifest({ force: true });
        } catch (error) {
          console.warn('[MÉTÉO] manifest R2 injoignable, run affiché conservé:', error);
          return false;
        }
        if (deps.isOfflineWeatherManifest(manifest)) return false;
        notePublished(manifest);
        metadata = deps.weatherManifestMetadata(manifest, deps.now());
        const nextRun = weatherRunTimestamp(manifest);
        const newer = String(manifest?.runId ?? '') !== String(runId ?? '') && (runTime === null || (nextRun !== null && nextRun > runTime));
        if (!newer || !applyManifest(manifest)) return false;
        updateSettings({}, { notifyProfile: true });
        settings.activeLayers = displayedLayers();
        await showSelectedLayers();
        return true;
      } finally {
        checkInFlight = null;
        refreshControls();
      }
    })();
    return checkInFlight;
  }

  // --- Commandes du panneau ------------------------------------------------------------
  function timelineModel() {
    const allTimed = options.length > 0 && options.every((option) => finite(option.timestamp));
    const chosen = chosenOption();
    return {
      visible: displayedLayers().length > 0 && allTimed,
      options: allTimed ? options : [],
      index: Math.max(0, options.indexOf(chosen)),
      runTimestamp: runTime,
      obsolete: runShownObsolete(),
      busy,
    };
  }

  function refreshControls() {
    const d = doc();
    if (!d) return;
    const displayed = displayedLayers();
    const expired = layersExpired();
    for (const button of d.querySelectorAll('[data-weather-layer]')) {
      const on = displayed.includes(button.dataset.weatherLayer);
      button.classList.toggle('active', on);
      button.setAttribute('aria-pressed', String(on));
      button.disabled = busy;
      button.classList.toggle('weather-data-expired', expired);
    }
    const select = byId('weatherAltitudeSelect');
    if (select) select.value = String(settings.altitudeIndex);
    const slider = byId('weatherTransparency');
    if (slider) {
      slider.value = String(settings.transparency);
      slider.style.setProperty('--weather-transparency-fill', `${(settings.transparency / 80) * 100}%`);
    }
    const readout = byId('weatherTransparencyValue');
    if (readout) readout.textContent = `${settings.transparency}%`;
    deps.refreshMetarTafExpiry?.();
    deps.timeline.render(timelineModel());
  }

  function weatherAltitudeChoices() {
    return WEATHER_LEVELS.map((level, index) => ({
      index, value: level.value, label: level.label, detail: level.detailKey ? t(level.detailKey) : level.detail,
    }));
  }

  function renderLevelChooser() {
    const select = byId('weatherAltitudeSelect');
    if (!select) return;
    select.replaceChildren(...weatherAltitudeChoices().map((choice) => {
      const option = doc().createElement('option');
      option.value = String(choice.index);
      option.textContent = choice.label;
      option.title = choice.detail;
      return option;
    }));
    select.setAttribute('aria-label', t('weather.altitude.aria'));
    select.value = String(settings.altitudeIndex);
  }

  function relabel() {
    for (const button of doc()?.querySelectorAll('[data-weather-layer]') ?? []) {
      const label = t(LAYER_LABEL_KEYS[button.dataset.weatherLayer] ?? '');
      button.title = label;
      const text = button.querySelector('.weather-layer-label');
      if (text) text.textContent = label;
    }
  }

  function bindControls() {
    if (bound) return;
    bound = true;
    const d = doc();
    for (const button of d?.querySelectorAll('[data-weather-layer]') ?? []) {
      button.addEventListener('click', () => {
        if (!button.disabled) toggleLayer(button.dataset.weatherLayer);
      });
    }
    byId('weatherAltitudeSelect')?.addEventListener('change', (event) => setWeatherAltitudeIndex(Number(event.target.value)));
    byId('weatherTransparency')?.addEventListener('input', (event) => updateSettings({ transparency: event.target.value }));
    byId('metarTafBtn')?.addEventListener('click', () => deps.toggleMetarTaf());
  }

  const idleMessage = () => setMessage(t('weather.defaultMsg'), 'warn');

  async function initWeatherTool() {
    settings = { ...DEFAULT_WEATHER_SETTINGS, ...(await loadSettings()) };
    storedChoice = {
      forecastTimestamp: settings.forecastTimestamp, forecastRunId: settings.forecastRunId,
      forecastHour: finite(Number(settings.forecastHour)) ? Math.max(0, Math.round(Number(settings.forecastHour))) : 0,
    };
    deps.timeline.init({ onSelectIndex: selectIndex });
    renderLevelChooser();
    relabel();
    updateSettings({}, { persist: false });
    bindControls();
    deps.setMetarTafLayerDeps?.({ setStatus: setMessage });
    Promise.resolve().then(() => deps.loadWeatherManifest()).then((manifest) => {
      if (!deps.isOfflineWeatherManifest(manifest)) notePublished(manifest);
      metadata = deps.weatherManifestMetadata(manifest, deps.now());
      if (applyManifest(manifest)) updateSettings({}, { persist: false });
    }).catch((error) => console.warn('[MÉTÉO] échéances ECMWF de production indisponibles:', error));
    weather().metarTafEnabled = false;
    idleMessage();
    const d = doc();
    d?.addEventListener('ventrel:language-changed', () => {
      renderLevelChooser();
      relabel();
      refreshControls();
      if (!weather().enabled && !weather().metarTafEnabled) idleMessage();
    });
    globalThis.window?.addEventListener?.('online', () => checkObsoleteRun({ force: true }));
    d?.addEventListener('visibilitychange', () => {
      if (d.visibilityState !== 'hidden') checkObsoleteRun();
    });
    deps.setInterval(() => {
      refreshControls();
      checkObsoleteRun();
    }, CHECK_INTERVAL_MS);
    deps.setInterval(() => {
      if (!finite(weather().lastPointGrid?.modelAvailabilityTime)) return;
      deps.loadWeatherManifest().then((manifest) => {
        if (!deps.isOfflineWeatherManifest(manifest)) metadata = deps.weatherManifestMetadata(manifest, deps.now());
      }).catch(() => {});
    }, METADATA_INTERVAL_MS);
  }

  return {
    initWeatherTool,
    updateSettings,
    applyManifest,
    toggleLayer,
    selectIndex,
    selectWeatherForecastAtTimestamp,
    weatherAltitudeChoices,
    getWeatherAltitudeIndex: () => settings.altitudeIndex,
    setWeatherAltitudeIndex,
    getDisplayedWeatherLayers: displayedLayers,
    setDisplayedWeatherLayers,
    checkObsoleteRun,
    refreshControls,
    timelineModel,
    settings: () => ({ ...settings }),
    options: () => options.map((option) => ({ ...option })),
  };
}

const manager = createEcmwfWeatherManager();

export const {
  initWeatherTool, selectWeatherForecastAtTimestamp, weatherAltitudeChoices, getWeatherAltitudeIndex,
  setWeatherAltitudeIndex, getDisplayedWeatherLayers, setDisplayedWeatherLayers,
} = manager;
