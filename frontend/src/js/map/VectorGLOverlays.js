// Clés de visibilité des surcouches et calques que chacune montre ou cache. La surbrillance d'un
// espace et la carte d'un espace pressé n'ont pas de clé : toujours visibles quand elles ont des données.

import {
  ASP_BASE_LAYERS,
  ITV_LAYERS,
  ROUTE_LAYERS,
  VAC_LAYERS,
  WEATHER_ISOBAR_LAYERS,
  WEATHER_LABEL_LAYERS,
  WEATHER_TEMPERATURE_LAYERS,
  WEATHER_WIND_LAYERS,
} from './VectorGLLayerOrder.js';

const OVERLAY_LAYERS = new Map([
  ['asp', [...ASP_BASE_LAYERS, 'asp-label-icon']],
  ['asp_rz', ['asp-rz-fill']],
  ['asp_pz', ['asp-pz-line']],
  ['apt', ['apt-icon', 'apt-label-icon']],
  ['nav', ['nav-icon', 'nav-label-icon']],
  ['rpp', ['rpp-icon', 'rpp-label-icon']],
  ['obs', ['obs-icon', 'obs-high-icon', 'obs-label', 'obs-wind-icon', 'obs-wind-label']],
  ['act', ['act-icon', 'act-label']],
  ['hot', ['hot-outer', 'hot-inner']],
  ['itv', ITV_LAYERS],
  ['weather', WEATHER_LABEL_LAYERS],
  ['weather-isobars', WEATHER_ISOBAR_LAYERS],
  ['weather-wind', WEATHER_WIND_LAYERS],
  ['weather-temperature', WEATHER_TEMPERATURE_LAYERS],
  // Les deux calques de saisie en font partie : une route cachée ne se laisse pas attraper.
  ['route', ROUTE_LAYERS],
  ['vac', VAC_LAYERS],
]);

export function isOverlayKey(key) {
  return OVERLAY_LAYERS.has(key);
}

export function overlayLayers(key) {
  return OVERLAY_LAYERS.get(key) ?? [];
}
