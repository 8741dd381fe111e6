// Carte OACI de la page : statut des données installées, style OACI ou fond météo posé dans la
// carte, rechargement après un changement des archives, rendu hors écran pour l'impression.

import { GLYPHS_URL, TILE_PROXY } from '../config.js';
import { state } from '../state.js';
import { getInvoke } from '../utils/bridge.js';
import { setStyleAndWait } from './MapStyleLoader.js';
import { ensurePmtilesProtocol, resetPmtilesProtocol } from './PmtilesProtocolManager.js';
import { buildOaciStyle, buildWeatherStyle } from './ProtomapsOaciStyle.js';

export { ensurePmtilesProtocol } from './PmtilesProtocolManager.js';

export const OACI_DATA_CHANGED_EVENT = 'ventrel:oaci-data-changed';
export const OACI_STYLE_READY_EVENT = 'ventrel:oaci-style-ready';
export const OACI_STYLE_DETACHED_EVENT = 'ventrel:oaci-style-detached';

export const OACI_LOAD_TIMEOUT_MS = 30000;
export const OACI_RENDER_TIMEOUT_MS = 30000;

// Relief mondial servi par le serveur local, hors archives des pays.
const WORLD_TERRARIUM_URL = `${TILE_PROXY}/dem/terrarium/{z}/{x}/{y}.png`;
const WORLD_HYPSOMETRIC_URL = `${TILE_PROXY}/dem/hypsometric/{z}/{x}/{y}.png`;

const LARGE_AGGLOMERATION_MARK = '_large.';
// Lecture des métadonnées d'une archive pour sa mention : au-delà, la mention d'usage reste.
export const ARCHIVE_ATTRIBUTION_TIMEOUT_MS = 5000;

let statusRequest = null;
let chartMap = null;

// Page ouverte hors de l'application : rien d'installé, rien à annoncer.
function standbyStatus() {
  return { ready: false, countries: [], worldUrl: null, terrainVersion: '0', dataDir: '' };
}

function announce(type, detail) {
  document.dispatchEvent(detail === undefined ? new CustomEvent(type) : new CustomEvent(type, { detail }));
}

// Tous les appelants d'une même attente partagent la requête : un seul appel, une seule annonce.
export function refreshOaciDataStatus() {
  if (statusRequest) return statusRequest;
  const invoke = getInvoke();
  if (!invoke) return Promise.resolve(standbyStatus());
  statusRequest = invoke('get_oaci_data_status', {})
    .then((status) => {
      announce(OACI_DATA_CHANGED_EVENT, status);
      return status;
    })
    .finally(() => {
      statusRequest = null;
    });
  return statusRequest;
}

// Seul un `active` explicitement faux écarte un pays installé.
export function activeOaciCountries(status) {
  const countries = Array.isArray(status?.countries) ? status.countries : [];
  return countries.filter((entry) => entry?.installed === true && Boolean(entry.pmtilesUrl) && entry.active !== false);
}

// La version du relief dans l'adresse : des tuiles en cache d'un ancien relief ne servent plus.
export function versionedTerrainUrl(url, version) {
  const text = version === undefined || version === null || version === '' ? '0' : String(version);
  return `${url}?v=${encodeURIComponent(text)}`;
}

function countryStyleEntry(entry) {
  return {
    id: `d_${String(entry.country).toLowerCase()}`,
    url: entry.pmtilesUrl,
    terrainUrl: entry.terrainTerrariumUrl,
    hypsometricUrl: entry.terrainHypsometricUrl,
    supportLayers: entry.supportLayers === true,
  };
}

const featureCollection = (features = []) => ({ type: 'FeatureCollection', features });

// Objets d'un fichier d'appui ; null quand il manque ou ne se lit pas : la carte se passe de lui.
async function fetchFeatures(url, label) {
  try {
    const response = await fetch(url, { cache: 'no-store' });
    if (!response.ok) return null;
    const data = await response.json();
    if (!Array.isArray(data?.features)) throw new Error('FeatureCollection attendue');
    return data.features;
  } catch (error) {
    console.warn(`[OACI] ${label} indisponibles:`, url, error);
    return null;
  }
}

// Tous les fichiers d'une sorte à la fois, dans l'ordre des adresses.
async function loadFeatureFiles(urls, label = 'données') {
  const answers = await Promise.all(urls.map((url) => fetchFeatures(url, label)));
  return urls.map((url, index) => ({ url, features: answers[index] ?? [] }));
}

async function loadFeatures(urls, label) {
  return featureCollection((await loadFeatureFiles(urls, label)).flatMap(({ features }) => features));
}

async function loadAgglomerations(urls) {
  const files = await loadFeatureFiles(urls, 'agglomérations');
  const of = (large) => featureCollection(files
    .filter(({ url }) => url.includes(LARGE_AGGLOMERATION_MARK) === large)
    .flatMap(({ features }) => features));
  return { medium: of(false), large: of(true) };
}

function presentUrls(countries, key) {
  return countries.map((entry) => entry[key]).filter((url) => typeof url === 'string' && url !== '');
}

// Fichiers d'appui des pays actifs, une sorte après l'autre. Avec les appuis dans les tuiles,
// seules les grandes agglomérations (vues avant le zoom des pays) et les sommets sont lus.
export async function loadOaciSupportFiles(countries, { supportInTiles = false } = {}) {
  const agglomerationUrls = countries
    .flatMap((entry) => (Array.isArray(entry.agglomerationUrls) ? entry.agglomerationUrls : []))
    .filter((url) => !supportInTiles || url.includes(LARGE_AGGLOMERATION_MARK));
  const agglomerations = await loadAgglomerations(agglomerationUrls);
  const peaks = await loadFeatures(presentUrls(countries, 'peakUrl'), 'sommets');
  const railways = supportInTiles
    ? featureCollection()
    : await loadFeatures(presentUrls(countries, 'railwayUrl'), 'voies ferrées');
  return { agglomerations, peaks, railways };
}

// Mention écrite dans une archive (données de démonstration, sources réelles), lue au travers du
// protocole de la carte pour partager en-tête et répertoires ; null si elle manque ou tarde.
async function archiveAttribution(url) {
  const Archive = globalThis.pmtiles?.PMTiles;
  if (typeof url !== 'string' || url === '' || typeof Archive !== 'function') return null;
  let timer;
  try {
    const protocol = ensurePmtilesProtocol();
    let archive = protocol?.get?.(url);
    if (!archive) {
      archive = new Archive(url);
      protocol?.add?.(archive);
    }
    const limit = new Promise((resolve) => { timer = setTimeout(resolve, ARCHIVE_ATTRIBUTION_TIMEOUT_MS, null); });
    const metadata = await Promise.race([archive.getMetadata(), limit]);
    const text = metadata?.attribution;
    return typeof text === 'string' && text.trim() !== '' ? text : null;
  } catch {
    return null;
  } finally {
    clearTimeout(timer);
  }
}

// Mentions par identifiant de source du style : fond mondial, pays et leurs archives de relief.
export async function loadArchiveAttributions(worldUrl, details) {
  const wanted = [['world', worldUrl]];
  for (const detail of details) {
    wanted.push([detail.id, detail.url]);
    wanted.push([`${detail.id}_terrain-dem`, detail.terrainUrl], [`${detail.id}_terrain-color`, detail.hypsometricUrl]);
  }
  const texts = await Promise.all(wanted.map(([, url]) => archiveAttribution(url)));
  return Object.fromEntries(wanted.map(([id], index) => [id, texts[index]]).filter(([, text]) => text !== null));
}

async function buildChartStyle(status) {
  const countries = activeOaciCountries(status);
  const details = countries.map(countryStyleEntry);
  // Tuiles récentes : agglomérations et voies ferrées y sont déjà.
  const supportInTiles = details.length > 0 && details.every((entry) => entry.supportLayers);
  const [{ agglomerations, peaks, railways }, attributions] = await Promise.all([
    loadOaciSupportFiles(countries, { supportInTiles }),
    loadArchiveAttributions(status.worldUrl, details),
  ]);
  return buildOaciStyle({
    attributions,
    worldUrl: status.worldUrl,
    details,
    terrainUrl: versionedTerrainUrl(WORLD_TERRARIUM_URL, status.terrainVersion),
    hypsometricUrl: versionedTerrainUrl(WORLD_HYPSOMETRIC_URL, status.terrainVersion),
    glyphsUrl: GLYPHS_URL,
    agglomerations,
    peaks,
    railways,
  });
}

function rendererOf(mapView) {
  return typeof mapView?.getMaplibreMap === 'function' ? mapView.getMaplibreMap() : mapView;
}

// La carte est notée dès la pose du style ; poignée, état de la page et annonce attendent son
// chargement. Après un délai dépassé, c'est l'appelant qui détache.
async function attachStyle(mapView, style, source, timeoutMessage) {
  const map = rendererOf(mapView);
  chartMap = map;
  await setStyleAndWait(map, style, { timeoutMs: OACI_LOAD_TIMEOUT_MS, timeoutMessage });
  const handle = { source, getMaplibreMap: () => map };
  state.oaciGlLayer = handle;
  state.oaciGlMap = map;
  announce(OACI_STYLE_READY_EVENT, source === 'weather' ? { map, source } : { map });
  return handle;
}

export async function activateProtomapsOaci(mapView) {
  ensurePmtilesProtocol();
  const status = await refreshOaciDataStatus();
  if (status?.ready !== true || !status.worldUrl) {
    throw new Error('Installez le fond mondial OACI depuis PARAMÈTRES → DATA.');
  }
  const style = await buildChartStyle(status);
  return attachStyle(mapView, style, 'oaci', 'Délai dépassé pendant le chargement OACI');
}

// Le fond météo ne demande que l'archive mondiale, quels que soient les pays.
export async function activateProtomapsWeather(mapView) {
  ensurePmtilesProtocol();
  const status = await refreshOaciDataStatus();
  if (!status?.worldUrl) throw new Error('Installez le fond mondial depuis PARAMÈTRES → DATA.');
  const style = buildWeatherStyle({ worldUrl: status.worldUrl, glyphsUrl: GLYPHS_URL });
  return attachStyle(mapView, style, 'weather', 'Délai dépassé pendant le chargement du fond météo');
}

// Le style reste dans la carte : l'appelant pose le fond suivant.
export function deactivateProtomapsOaci() {
  chartMap = null;
  state.oaciGlLayer = null;
  state.oaciGlMap = null;
  announce(OACI_STYLE_DETACHED_EVENT);
}

// Après un remplacement d'archives : le protocole neuf relit en-têtes et répertoires. Rend la
// nouvelle poignée, ou null quand la carte OACI n'est pas montrée.
export async function reloadProtomapsOaci() {
  await refreshOaciDataStatus();
  if (state.mapSource !== 'oaci' || !state.map) return null;
  deactivateProtomapsOaci(state.map);
  resetPmtilesProtocol();
  state.overlayLayer = await activateProtomapsOaci(state.map);
  return state.overlayLayer;
}

export function getOaciMaplibreMap() {
  return chartMap;
}

function hiddenRenderContainer(width, height) {
  const container = document.createElement('div');
  container.setAttribute('aria-hidden', 'true');
  Object.assign(container.style, {
    position: 'fixed',
    left: '-100000px',
    top: '0',
    width: `${width}px`,
    height: `${height}px`,
    pointerEvents: 'none',
    opacity: '0',
  });
  document.body.append(container);
  return container;
}

// Même style et mêmes archives que la carte visible, dans une seconde carte hors écran ; quelle
// que soit l'issue, cette carte et son conteneur disparaissent.
export function renderProtomapsOaci({ centerLat, centerLng, zoom, width, height, pixelRatio = 1 }) {
  if (!chartMap) return Promise.reject(new Error('Carte OACI non initialisée'));
  const current = chartMap.getStyle?.();
  if (!current) return Promise.reject(new Error('Style OACI indisponible'));
  const style = structuredClone(current);
  return new Promise((resolve, reject) => {
    const container = hiddenRenderContainer(width, height);
    let offscreen = null;
    let finished = false;
    let timer = null;
    const finish = (outcome) => {
      if (finished) return;
      finished = true;
      clearTimeout(timer);
      try {
        offscreen?.remove();
      } catch (error) {
        console.warn('[OACI] carte du rendu non retirée:', error);
      }
      container.remove();
      outcome();
    };
    const capture = () => {
      const failed = () => finish(() => reject(new Error('Capture du rendu OACI impossible')));
      try {
        offscreen.getCanvas().toBlob((blob) => (blob ? finish(() => resolve(blob)) : failed()), 'image/png');
      } catch {
        failed();
      }
    };
    const timedOut = () => finish(() => reject(new Error('Délai dépassé pendant le rendu de la carte OACI')));
    timer = setTimeout(timedOut, OACI_RENDER_TIMEOUT_MS);
    try {
      offscreen = new globalThis.maplibregl.Map({
        container,
        style,
        center: [centerLng, centerLat],
        zoom,
        interactive: false,
        attributionControl: false,
        canvasContextAttributes: { preserveDrawingBuffer: true },
        fadeDuration: 0,
        pixelRatio,
      });
      offscreen.once('idle', capture);
    } catch (error) {
      finish(() => reject(error));
    }
  });
}
