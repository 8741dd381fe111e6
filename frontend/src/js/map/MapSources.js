// Les fonds de carte que le pilote choisit, leurs limites de zoom et le style des fonds raster.

import { GLYPHS_URL, IGN_OACI_OPTS, IGN_OACI_URL, OTM_URL, SAT_OPTS, SAT_URL } from '../config.js';

export const DEFAULT_MAP_SOURCE = 'oaci';
export const FALLBACK_MAP_SOURCE = 'aip';
export const SUPPORTED_MAP_SOURCES = Object.freeze(['ign', 'sat', 'aip', 'oaci', 'weather']);
// Le fond de la vue météo n'est jamais gardé : il ne dure que le temps de la vue.
export const PERSISTED_MAP_SOURCES = Object.freeze(['ign', 'sat', 'aip', 'oaci']);

// Les deux fonds vectoriels (carte OACI, fond météo) sont montés par le gestionnaire OACI.
export const CHART_MAP_SOURCES = Object.freeze(['oaci', 'weather']);

export const MAP_SOURCE_ZOOM_LIMITS = Object.freeze({
  oaci: Object.freeze({ min: 2.5, max: 17 }),
  aip: Object.freeze({ min: 2.5, max: 17 }),
  ign: Object.freeze({ min: 6, max: 13 }),
  sat: Object.freeze({ min: 2.5, max: 19 }),
  weather: Object.freeze({ min: 2.5, max: 17 }),
});

const OTM_OPTS = Object.freeze({ attribution: '© OpenTopoMap (CC-BY-SA)', maxZoom: 17 });

// Fonds raster : identifiant de la source du moteur, adresse des tuiles et leurs options.
export const RASTER_BASES = Object.freeze({
  aip: Object.freeze({ sourceId: 'opentopo', url: OTM_URL, options: OTM_OPTS }),
  ign: Object.freeze({ sourceId: 'ign', url: IGN_OACI_URL, options: IGN_OACI_OPTS }),
  sat: Object.freeze({ sourceId: 'sat', url: SAT_URL, options: SAT_OPTS }),
});

export function isSupportedMapSource(source) {
  return SUPPORTED_MAP_SOURCES.includes(source);
}

export function isPersistedMapSource(source) {
  return PERSISTED_MAP_SOURCES.includes(source);
}

// Fond demandé au démarrage : le choix gardé s'il fait partie des fonds gardés.
export function preferredMapSource(stored) {
  return isPersistedMapSource(stored) ? stored : DEFAULT_MAP_SOURCE;
}

// Zoom ramené dans les limites du fond, à la limite la plus proche.
export function clampZoom(zoom, { min, max }) {
  return Math.min(max, Math.max(min, zoom));
}

// Le zoom maximal de la source est le zoom natif des tuiles : le moteur agrandit au-delà.
export function rasterStyle(sourceId, url, options = {}) {
  return {
    version: 8,
    glyphs: GLYPHS_URL,
    sources: {
      [sourceId]: {
        type: 'raster',
        tiles: [url],
        tileSize: options.tileSize ?? 256,
        minzoom: options.minZoom ?? 0,
        maxzoom: options.maxNativeZoom ?? options.maxZoom ?? 22,
        attribution: options.attribution,
      },
    },
    layers: [
      { id: 'ventrel-background', type: 'background', paint: { 'background-color': '#0a0f1a' } },
      { id: `${sourceId}-raster`, type: 'raster', source: sourceId },
    ],
  };
}
