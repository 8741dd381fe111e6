// Altitude du sol de la page, en pieds : un pixel des tuiles Terrarium du serveur local (zoom 11)
// par point. Les tuiles décodées sont gardées dans un cache borné, clé par version du relief
// installé : après un changement du relief, aucune tuile de l'ancienne version n'est relue.

import { TILE_PROXY } from '../config.js';
import { OACI_DATA_CHANGED_EVENT, versionedTerrainUrl } from '../map/ProtomapsOaciManager.js';
import { isMobileLayout } from '../ui/Layout.js';
import { getInvoke } from '../utils/bridge.js';
import { latLonToPixel } from '../utils/geo.js';

export const TERRARIUM_ZOOM = 11;
export const TERRARIUM_TILE_SIZE = 256;

// Facteur du format Terrarium des pages (celui des données publiées, pas 1 / 0,3048).
const FEET_PER_METRE = 3.28084;
const TERRARIUM_OFFSET_M = 32768;
const MERCATOR_MAX_LAT = 85.05112878;
// Une tuile décodée pèse 256 Kio : 24 tuiles ≈ 6 Mo sur mobile, 96 ≈ 24 Mo ailleurs.
const TILE_CACHE_LIMIT = 96;
const TILE_CACHE_LIMIT_MOBILE = 24;
const DECODE_FAILURE = 'Décodage PNG Terrarium impossible';

const terrain = { version: '0', resolved: false, pending: null, changes: 0 };
const tileCache = new Map();

export function decodeTerrariumElevationMeters(red, green, blue = 0) {
  return red * 256 + green + blue / 256 - TERRARIUM_OFFSET_M;
}

export function metersToTerrainFeet(metres) {
  return metres * FEET_PER_METRE;
}

const clamp = (value, low, high) => Math.min(high, Math.max(low, value));
const placed = (point) => Number.isFinite(point?.lat) && Number.isFinite(point?.lng);

export function terrariumTilePoint(lat, lng, zoom = TERRARIUM_ZOOM) {
  const z = Math.max(0, Math.round(Number.isFinite(zoom) ? zoom : 0));
  const scale = 2 ** z;
  const longitude = ((((lng + 180) % 360) + 360) % 360) - 180;
  const world = latLonToPixel(clamp(lat, -MERCATOR_MAX_LAT, MERCATOR_MAX_LAT), longitude, z);
  const worldX = world.x / TERRARIUM_TILE_SIZE;
  const worldY = world.y / TERRARIUM_TILE_SIZE;
  const x = clamp(Math.floor(worldX), 0, scale - 1);
  const y = clamp(Math.floor(worldY), 0, scale - 1);
  return {
    z,
    x,
    y,
    pixelX: clamp(Math.floor((worldX - x) * TERRARIUM_TILE_SIZE), 0, TERRARIUM_TILE_SIZE - 1),
    pixelY: clamp(Math.floor((worldY - y) * TERRARIUM_TILE_SIZE), 0, TERRARIUM_TILE_SIZE - 1),
  };
}

const versionText = (value) => (value === undefined || value === null || value === '' ? '0' : String(value));

// Version du relief : demandée une fois au back-end (appels simultanés partagés) ; un échec est
// muet et garde la version connue. Un changement annoncé pendant l'appel l'emporte sur sa réponse.
export async function currentTerrainVersion() {
  if (terrain.resolved) return terrain.version;
  const invoke = getInvoke();
  if (!invoke) {
    terrain.resolved = true;
    return terrain.version;
  }
  if (!terrain.pending) {
    const changesBefore = terrain.changes;
    terrain.pending = invoke('get_oaci_data_status', {})
      .then((status) => {
        if (terrain.changes === changesBefore) terrain.version = versionText(status?.terrainVersion);
      }, () => {})
      .finally(() => {
        terrain.resolved = true;
        terrain.pending = null;
      });
  }
  await terrain.pending;
  return terrain.version;
}

function tileCacheLimit() {
  return isMobileLayout() ? TILE_CACHE_LIMIT_MOBILE : TILE_CACHE_LIMIT;
}

export function clearTerrariumTileCache() {
  tileCache.clear();
}

function loadImage(url) {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.decoding = 'async';
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error(DECODE_FAILURE));
    image.src = url;
  });
}

function readbackCanvas() {
  if (typeof OffscreenCanvas === 'function') return new OffscreenCanvas(TERRARIUM_TILE_SIZE, TERRARIUM_TILE_SIZE);
  const canvas = document.createElement('canvas');
  canvas.width = TERRARIUM_TILE_SIZE;
  canvas.height = TERRARIUM_TILE_SIZE;
  return canvas;
}

// Pixels RGBA de la tuile, relus d'un canevas. Aucune conversion de couleurs : ce sont des
// altitudes codées, pas une image à montrer.
export async function decodeTerrariumTile(response) {
  const blob = await response.blob();
  let bitmap = null;
  let objectUrl = null;
  try {
    try {
      bitmap = await createImageBitmap(blob, { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
    } catch {
      bitmap = null;
    }
    let source = bitmap;
    if (!source) {
      objectUrl = URL.createObjectURL(blob);
      source = await loadImage(objectUrl);
    }
    const context = readbackCanvas().getContext('2d', { willReadFrequently: true });
    if (!context) throw new Error(DECODE_FAILURE);
    context.drawImage(source, 0, 0, TERRARIUM_TILE_SIZE, TERRARIUM_TILE_SIZE);
    return context.getImageData(0, 0, TERRARIUM_TILE_SIZE, TERRARIUM_TILE_SIZE);
  } finally {
    bitmap?.close?.();
    if (objectUrl) URL.revokeObjectURL(objectUrl);
  }
}

// Promesse de la tuile décodée, partagée par les demandes de même version ; une tuile en échec
// quitte le cache pour être redemandée au prochain appel.
async function loadTile(z, x, y, fetchImpl, decodeTile) {
  const version = await currentTerrainVersion();
  const key = [version, z, x, y].join('/');
  const hit = tileCache.get(key);
  if (hit) {
    tileCache.delete(key);
    tileCache.set(key, hit);
    return hit;
  }
  const url = versionedTerrainUrl(`${TILE_PROXY}/dem/terrarium/${z}/${x}/${y}.png`, version);
  const pending = (async () => {
    const response = await fetchImpl(url);
    if (!response.ok) throw new Error(`Terrarium ${response.status}`);
    return decodeTile(response);
  })();
  tileCache.set(key, pending);
  const limit = tileCacheLimit();
  for (const oldest of tileCache.keys()) {
    if (tileCache.size <= limit) break;
    tileCache.delete(oldest);
  }
  pending.catch(() => {
    if (tileCache.get(key) === pending) tileCache.delete(key);
  });
  return pending;
}

// Altitudes en pieds, dans l'ordre des points ; un point sans coordonnées finies donne NaN sans
// rien demander. Rejetée dès qu'une tuile nécessaire échoue.
export async function fetchTerrariumElevations(points, options = {}) {
  const {
    zoom = TERRARIUM_ZOOM,
    fetchImpl = (url) => globalThis.fetch(url),
    decodeTile = decodeTerrariumTile,
  } = options;
  const list = Array.isArray(points) ? points : [];
  const tilePoints = list.map((point) => (placed(point) ? terrariumTilePoint(point.lat, point.lng, zoom) : null));
  const loads = new Map();
  for (const at of tilePoints) {
    if (!at) continue;
    const key = `${at.z}/${at.x}/${at.y}`;
    if (!loads.has(key)) loads.set(key, loadTile(at.z, at.x, at.y, fetchImpl, decodeTile));
  }
  const keys = [...loads.keys()];
  const images = await Promise.all(loads.values());
  const imageOf = new Map(keys.map((key, index) => [key, images[index]]));
  return tilePoints.map((at) => {
    if (!at) return Number.NaN;
    const image = imageOf.get(`${at.z}/${at.x}/${at.y}`);
    const data = image?.data;
    const offset = (at.pixelY * (image?.width ?? TERRARIUM_TILE_SIZE) + at.pixelX) * 4;
    if (!data || offset + 2 >= data.length) return Number.NaN;
    return metersToTerrainFeet(decodeTerrariumElevationMeters(data[offset], data[offset + 1], data[offset + 2]));
  });
}

export async function fetchTerrariumElevation(point, options) {
  const [elevationFt] = await fetchTerrariumElevations([point], options);
  return Number.isFinite(elevationFt) ? elevationFt : null;
}

function onOaciDataChanged(event) {
  const version = versionText(event?.detail?.terrainVersion);
  terrain.resolved = true;
  terrain.changes += 1;
  if (version === terrain.version) return;
  terrain.version = version;
  tileCache.clear();
}

globalThis.document?.addEventListener?.(OACI_DATA_CHANGED_EVENT, onOaciDataChanged);
