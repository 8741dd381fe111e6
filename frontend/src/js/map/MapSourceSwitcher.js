// Bascule du fond de carte : chaque bascule remplace tout le style du moteur, puis les calques GL
// de l'application sont réinstallés.

import { t } from '../i18n.js';
import { state } from '../state.js';
import { loadPrefs, savePrefs } from '../storage/PrefsManager.js';
import { togglePanel } from '../ui/PanelManager.js';
import { updateGraticule } from './MapGraticule.js';
import { mapService, refreshChartStatus } from './MapServices.js';
import { clearMapSourceWarning, markMapSourceButton, showMapSourceButtons } from './MapSourceButtons.js';
import {
  CHART_MAP_SOURCES,
  FALLBACK_MAP_SOURCE,
  MAP_SOURCE_ZOOM_LIMITS,
  RASTER_BASES,
  clampZoom,
  isPersistedMapSource,
  isSupportedMapSource,
  preferredMapSource,
  rasterStyle,
} from './MapSources.js';
import { setStyleAndWait } from './MapStyleLoader.js';

// Issues d'une bascule. Le démarrage distingue un refus définitif (données absentes) d'une panne
// passagère (statut illisible, activation ou chargement en échec).
const SWITCHED = 'switched';
const UNSUPPORTED = 'unsupported';
const SUPERSEDED = 'superseded';
const NOT_READY = 'not-ready';
const STATUS_UNAVAILABLE = 'status-unavailable';
const FAILED = 'failed';

// Chaque appel prend un numéro : une bascule qui attendait le statut renonce si une plus récente
// a commencé entre-temps.
let latestRequest = 0;

// La préférence ne garde qu'un fond gardé, ou null tant qu'aucun fond n'a été montré.
function storeMapSource(source) {
  if (source !== null && !isPersistedMapSource(source)) return;
  savePrefs({ mapSource: source }).catch((error) => console.warn('[carte] fond de carte non enregistré :', error));
}

// Statut des données de la carte, ou null quand il n'a pas pu être lu.
async function readChartStatus() {
  try {
    return (await refreshChartStatus()) ?? null;
  } catch (error) {
    console.warn('[OACI] Statut DATA indisponible:', error);
    return null;
  }
}

function isChartReady(source, status) {
  return source === 'weather' ? Boolean(status?.worldUrl) : status?.ready === true;
}

function refuseChart(source, status, { openDataPanel, persist }) {
  markMapSourceButton(source, t(source === 'weather' ? 'map.warning.weatherBackgroundMissing' : 'map.warning.oaciDataMissing'));
  showMapSourceButtons(state.mapSource);
  // Un statut illisible ne dit rien des données : le choix gardé du pilote n'est pas remplacé.
  if (persist && status) storeMapSource(state.mapSource);
  if (openDataPanel && !document.getElementById('dataPanel')?.classList.contains('open')) togglePanel('dataPanel', 'dataBtn');
  return status ? NOT_READY : STATUS_UNAVAILABLE;
}

// Le zoom lu avant de poser les limites : le moteur le ramène parfois lui-même, sans le dire.
function applyZoomLimits(map, source) {
  const limits = MAP_SOURCE_ZOOM_LIMITS[source];
  const zoom = map.getZoom();
  map.setMinZoom(limits.min);
  map.setMaxZoom(limits.max);
  const clamped = clampZoom(zoom, limits);
  if (clamped !== zoom) map.setZoom(clamped, { animate: false });
}

async function rebuildApplicationLayers() {
  await mapService('rebuildGL')?.(state.map);
}

// Plus aucun fond courant : le démarrage peut alors essayer le fond de secours.
function dropCurrentSource(source) {
  if (state.mapSource !== source) return;
  state.mapSource = null;
  showMapSourceButtons(null);
}

async function mountChart(source, previous, persist) {
  try {
    const activate = mapService(source === 'oaci' ? 'activateProtomapsOaci' : 'activateProtomapsWeather');
    if (!activate) throw new Error(t('map.warning.unavailable'));
    state.overlayLayer = await activate(state.map);
    await rebuildApplicationLayers();
    return SWITCHED;
  } catch (error) {
    console.warn('[carte]', `Carte ${source} indisponible:`, error);
    markMapSourceButton(source, error?.message || t('map.warning.unavailable'));
    if (state.mapSource === source && previous) await switchMapSource(previous, { openDataPanel: false, persist });
    else dropCurrentSource(source);
    return FAILED;
  }
}

// Un fond raster en échec garde sa sélection, bouton marqué, sauf s'il était le premier : le
// démarrage doit alors pouvoir passer au fond de secours. Dans tous les cas, l'échec est rendu.
async function mountRaster(source, previous) {
  const { sourceId, url, options } = RASTER_BASES[source];
  try {
    await setStyleAndWait(state.map.getMaplibreMap(), rasterStyle(sourceId, url, options));
    await rebuildApplicationLayers();
    if (source === 'aip') updateGraticule(state.map);
    state.overlayLayer = { source };
    return SWITCHED;
  } catch (error) {
    if (source === 'aip') {
      console.warn('[carte]', 'Carte OPEN TOPO indisponible:', error);
      markMapSourceButton(source, t('map.warning.unavailable'));
    } else {
      console.warn('[carte]', `Fond ${source} indisponible:`, error);
      markMapSourceButton(source, t('map.warning.loadProblem'));
    }
    if (!previous) dropCurrentSource(source);
    return FAILED;
  }
}

async function switchMapSource(source, { openDataPanel = true, persist = true } = {}) {
  if (!isSupportedMapSource(source)) {
    console.warn('[carte]', `Source de carte ignorée: ${source}`);
    return UNSUPPORTED;
  }
  latestRequest += 1;
  const request = latestRequest;
  if (source === state.mapSource) return SWITCHED;
  const isChart = CHART_MAP_SOURCES.includes(source);
  if (isChart) {
    const status = await readChartStatus();
    if (request !== latestRequest) return SUPERSEDED;
    if (!isChartReady(source, status)) return refuseChart(source, status, { openDataPanel, persist });
  }
  const previous = state.mapSource;
  state.mapSource = source;
  if (persist) storeMapSource(source);
  clearMapSourceWarning(source);
  showMapSourceButtons(source);
  // Les couches de l'application restent dans le même moteur : seul l'état du fond quitté part.
  if (CHART_MAP_SOURCES.includes(previous)) mapService('deactivateProtomapsOaci')?.(state.map);
  applyZoomLimits(state.map, source);
  return isChart ? mountChart(source, previous, persist) : mountRaster(source, previous);
}

// Vrai quand la bascule est faite ou n'avait rien à changer, faux quand elle est refusée ou a
// échoué.
export async function setMapSource(source, options = {}) {
  return (await switchMapSource(source, options)) === SWITCHED;
}

// Fond du démarrage : le choix gardé, sinon le fond par défaut ; s'il ne peut être montré et
// qu'aucun fond n'est affiché, le fond de secours. Celui-ci n'est gardé que sur une réponse
// « données absentes » : après une panne passagère, le pilote retrouve son fond au démarrage
// suivant.
export async function restoreMapSource(stored = loadPrefs()?.mapSource) {
  const preferred = preferredMapSource(stored);
  const outcome = await switchMapSource(preferred, { openDataPanel: false });
  if (outcome === SWITCHED) return true;
  if (outcome === SUPERSEDED || state.mapSource || preferred === FALLBACK_MAP_SOURCE) return false;
  return setMapSource(FALLBACK_MAP_SOURCE, { openDataPanel: false, persist: outcome === NOT_READY });
}
