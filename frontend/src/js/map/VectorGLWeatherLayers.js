// Couches météo de l'installateur GL : archives PMTiles des isobares, du vent, des températures,
// de la nébulosité et des précipitations, gardées par famille dans un réservoir de sources ;
// leurs calques et styles, motifs de pluie, barbules et étiquettes de température, opacité,
// réglage du rendu et images géoréférencées. Les champs teintent le fond sous les schémas et
// toutes les surcouches ; les étiquettes passent sous la route.

import { currentOverlayZoomTuning } from './VectorGLAeroLayers.js';
import { drawCanvas, imageDataOf } from './VectorGLImages.js';
import { ROUTE_HALO_LAYER, VAC_LAYERS, WEATHER_LABEL_LAYERS } from './VectorGLLayerOrder.js';
import { buildZoomInterpolation, getOverlayZoomRange, sanitizeWindBarbAppearance } from './OverlayZoomTuning.js';
import { ensurePmtilesProtocol } from './PmtilesProtocolManager.js';
import { createScalarRainLayer } from '../weather/ScalarRainLayer.js';
import { sanitizeWeatherRenderTuning } from '../weather/WeatherRenderTuning.js';

export const WEATHER_SOURCE_POOL_LIMIT = 3;
export const WEATHER_MIN_OPACITY = 0.2;
const ATTRIBUTION = '© ECMWF';
const CLOUD_LAYER = 'weather-cloud-pmtiles';
const RAIN_LAYER = 'weather-precipitation-pmtiles';
const RASTER_LAYERS = { cloud: 'weather-cloud-raster', precipitation: 'weather-precipitation-raster' };
const ISOBAR_CARTOUCHE = 'weather-isobar-label-synoptic-compact-v4';
const FAMILY_LAYERS = {
  isobars: ['weather-pmtiles-isobar-line', 'weather-pmtiles-isobar-label', 'weather-pmtiles-pressure-center'],
  wind: ['weather-pmtiles-wind-barb', 'weather-pmtiles-wind-label'],
  temperature: ['weather-pmtiles-temperature-label'],
};
const FAMILY_KEYS = { isobars: 'weather-isobars', wind: 'weather-wind', temperature: 'weather-temperature' };
// Opacité de base de chaque calque d'étiquettes, par propriété.
const LABEL_OPACITY = {
  'weather-pmtiles-isobar-line': [['line-opacity', 0.92]],
  'weather-pmtiles-isobar-label': [['text-opacity', 1], ['icon-opacity', 1]],
  'weather-pmtiles-pressure-center': [['text-opacity', 1]],
  'weather-pmtiles-wind-barb': [['icon-opacity', 0.96]],
  'weather-pmtiles-wind-label': [['text-opacity', 0.92]],
  'weather-pmtiles-temperature-label': [['icon-opacity', 1]],
};

const PATTERN_DEFAULTS = Object.freeze({
  'rain-dots': { kind: 'dots', size: 5, dotRadius: 0.45, density: 6 },
  'rain-lines': { kind: 'lines', size: 5, lineWidth: 0.5, density: 6 },
  'rain-cross': { kind: 'cross', size: 5, lineWidth: 0.5, density: 6 },
});

const number = (value, fallback) => (typeof value === 'number' && Number.isFinite(value) ? value : fallback);
const clamp = (value, low, high) => Math.min(high, Math.max(low, value));

// Descripteurs d'archives ramenés à leurs champs et défauts ; sans adresse, aucun.
const urlOf = (descriptor) => {
  const url = typeof descriptor?.url === 'string' ? descriptor.url.trim() : '';
  return url || null;
};

function normaliseDescriptor(family, descriptor) {
  const url = urlOf(descriptor);
  if (!url) return null;
  if (family === 'isobars') {
    const tileMinZoom = number(descriptor.tileMinZoom, 0);
    const given = number(descriptor.tileMaxZoom, null);
    return {
      url,
      linesSourceLayer: descriptor.linesSourceLayer || 'isobars',
      labelsSourceLayer: descriptor.labelsSourceLayer || '',
      centersSourceLayer: descriptor.centersSourceLayer || 'pressure_centers', tileMinZoom,
      tileMaxZoom: given === null ? tileMinZoom : Math.max(tileMinZoom, given),
    };
  }
  const minZoom = number(descriptor.minZoom, 0);
  const given = number(descriptor.maxZoom, null);
  return {
    url, sourceLayer: descriptor.sourceLayer || family, minZoom,
    maxZoom: given === null ? (family === 'wind' ? 5 : 6) : Math.max(minZoom, given),
  };
}

const sameFields = (a, b) => JSON.stringify(a) === JSON.stringify(b);

function freshSettings() {
  return {
    descriptors: { isobars: null, wind: null, temperature: null },
    forecast: null,
    rasters: new Map(),
    rasterVisibility: new Map(),
    opacity: 1,
    fieldVisible: false,
    tuning: sanitizeWeatherRenderTuning(null),
    rainLayer: null,
    barbs: sanitizeWindBarbAppearance(null),
    temperatureImages: new Map(),
  };
}

const freshStyleState = () => ({ pool: new Map(), serial: 0 });

let settings = freshSettings();
let styleState = freshStyleState();

// Réservoir : une source par famille et adresse, les trois plus récentes gardées.
function acquire(map, family, url, describe) {
  const key = `${family}::${url}`;
  styleState.serial += 1;
  const pooled = styleState.pool.get(key);
  if (pooled && map.getSource(pooled.id)) {
    pooled.used = styleState.serial;
    return pooled.id;
  }
  const id = `weather-pool-${family}-${styleState.serial}`;
  map.addSource(id, describe());
  styleState.pool.set(key, { id, family, used: styleState.serial });
  prune(map, family, id);
  return id;
}

function sourcesInUse(map) {
  const layers = [...WEATHER_LABEL_LAYERS, CLOUD_LAYER, RAIN_LAYER];
  return new Set(layers.map((id) => map.getLayer(id)?.source).filter(Boolean));
}

function prune(map, family, keptId) {
  const entries = [...styleState.pool].filter(([
    , entry,
  ]) => entry.family === family).sort((a, b) => b[1].used - a[1].used);
  const inUse = sourcesInUse(map);
  for (const [key, entry] of entries.slice(WEATHER_SOURCE_POOL_LIMIT)) {
    if (entry.id === keptId || inUse.has(entry.id)) continue;
    if (map.getSource(entry.id)) map.removeSource(entry.id);
    styleState.pool.delete(key);
  }
}

const vectorSource = (url, minzoom, maxzoom) => ({
  type: 'vector', url: `pmtiles://${url}`, minzoom, maxzoom, attribution: ATTRIBUTION,
});

function familySource(map, family) {
  const descriptor = settings.descriptors[family];
  if (!descriptor) return null;
  // Le schéma « pmtiles » n'est posé d'avance que par la carte OACI : sur un autre fond, les
  // archives météo ne se liraient pas.
  ensurePmtilesProtocol();
  const [minzoom, maxzoom] = family === 'isobars' ? [
    descriptor.tileMinZoom, descriptor.tileMaxZoom,
  ] : [descriptor.minZoom, descriptor.maxZoom];
  return acquire(map, family, descriptor.url, () => vectorSource(descriptor.url, minzoom, maxzoom));
}

const visibilityOf = (gl, key) => (gl.overlayVisibility(key) === true ? 'visible' : 'none');

function isobarLayers(source, descriptor) {
  const anchored = Boolean(descriptor.labelsSourceLayer);
  const rotation = anchored ? ['coalesce', ['get', 'angle'], 0] : 0;
  return [
    {
      id: 'weather-pmtiles-isobar-line', type: 'line', source, 'source-layer': descriptor.linesSourceLayer,
      layout: { visibility: 'none', 'line-cap': 'round', 'line-join': 'round' },
      paint: {
        'line-color': [
          'interpolate', ['linear'], ['get', 'pressureHpa'], 980, '#c6dcf4', 1000, '#d7e8f6', 1012, '#d9efe3', 1024,
          '#f2edbd', 1040, '#f5e6a8',
        ],
        'line-width': ['interpolate', ['linear'], ['zoom'], 0, 0.75, 6, 1, 12, 1.15],
      },
    },
    {
      id: 'weather-pmtiles-isobar-label', type: 'symbol', source,
      'source-layer': anchored ? descriptor.labelsSourceLayer : descriptor.linesSourceLayer,
      minzoom: 3,
      layout: {
        visibility: 'none', 'symbol-placement': anchored ? 'point' : 'line', 'text-field': [
          'to-string', ['get', 'label'],
        ],
        'text-font': ['Noto Sans Bold'], 'text-size': 10, 'text-max-angle': 35, 'text-padding': 16,
        'text-rotation-alignment': 'map', 'text-pitch-alignment': 'map', 'text-keep-upright': true,
        'text-rotate': rotation, 'icon-image': ISOBAR_CARTOUCHE, 'icon-rotate': rotation,
        'icon-rotation-alignment': 'map', 'icon-text-fit': 'none',
      },
      paint: { 'text-color': '#111510' },
    },
    {
      id: 'weather-pmtiles-pressure-center', type: 'symbol', source, 'source-layer': descriptor.centersSourceLayer,
      minzoom: 1,
      layout: {
        visibility: 'none',
        'text-field': [
          'format', ['to-string', ['get', 'kind']], { 'font-scale': 1.3 }, '\n', {},
          ['to-string', ['get', 'pressureHpa']], { 'font-scale': 0.78 },
        ],
        'text-font': ['Noto Sans Regular'], 'text-size': ['interpolate', ['linear'], ['zoom'], 1, 9.5, 3, 11, 6, 12.5],
        'text-line-height': 0.95, 'text-anchor': 'center', 'text-padding': 1,
        'symbol-sort-key': ['-', 0, ['coalesce', ['get', 'prominenceHpa'], 0]],
      },
      paint: {
        'text-color': ['match', ['get', 'kind'], 'H', '#ffe36b', 'L', '#84c9ff', '#ffffff'],
        'text-halo-color': 'rgba(5, 7, 10, 0.92)', 'text-halo-width': 1.35, 'text-halo-blur': 0.35,
      },
    },
  ];
}

function windLayers(gl, source, descriptor) {
  const visibility = visibilityOf(gl, 'weather-wind');
  const speedClass = ['min', 200, ['*', 5, ['floor', ['/', ['+', ['get', 'speedKt'], 2.5], 5]]]];
  return [
    {
      id: 'weather-pmtiles-wind-barb', type: 'symbol', source, 'source-layer': descriptor.sourceLayer,
      layout: {
        visibility, 'icon-image': ['concat', 'weather-wind-barb-', ['to-string', speedClass]], 'icon-size': 0.55,
        'icon-rotate': [
          'coalesce', ['get', 'directionDeg'], 0,
        ], 'icon-rotation-alignment': 'map', 'icon-pitch-alignment': 'map',
        'icon-allow-overlap': true, 'icon-ignore-placement': true,
      },
    },
    {
      id: 'weather-pmtiles-wind-label', type: 'symbol', source, 'source-layer': descriptor.sourceLayer, filter: [
        '==', ['get', 'speedKt'], -1,
      ],
      layout: {
        visibility,
        'text-field': [
          'concat', ['to-string', ['get', 'directionDeg']], '°', '\n', ['to-string', ['get', 'speedKt']], ' kt',
        ],
        'text-font': ['Noto Sans Regular'], 'text-size': 11,
      },
    },
  ];
}

function temperatureLayers(gl, source, descriptor) {
  return [{
    id: 'weather-pmtiles-temperature-label', type: 'symbol', source, 'source-layer': descriptor.sourceLayer,
    layout: {
      visibility: visibilityOf(gl, 'weather-temperature'),
      'icon-image': ['concat', 'weather-temperature-', ['to-string', ['round', ['/', ['get', 'tempC10'], 10]]]],
      'icon-size': 1, 'icon-anchor': 'center', 'icon-padding': 2,
    },
  }];
}

function familyLayers(gl, family, source) {
  const descriptor = settings.descriptors[family];
  if (family === 'isobars') return isobarLayers(source, descriptor);
  if (family === 'wind') return windLayers(gl, source, descriptor);
  return temperatureLayers(gl, source, descriptor);
}

function addFamilyLayers(gl, family) {
  const map = gl.map;
  const source = familySource(map, family);
  if (!source) return;
  for (const layer of familyLayers(gl, family, source)) {
    if (!map.getLayer(layer.id)) gl.addLayer(layer);
  }
}

function removeFamilyLayers(map, family) {
  for (const id of [...FAMILY_LAYERS[family]].reverse()) {
    if (map.getLayer(id)) map.removeLayer(id);
  }
}

function applyFamilyVisibility(gl, family) {
  for (const key of ['weather', FAMILY_KEYS[family]]) {
    const stored = gl.overlayVisibility(key);
    if (stored === undefined) continue;
    for (const id of FAMILY_LAYERS[family]) {
      if (gl.map.getLayer(id)) gl.map.setLayoutProperty(id, 'visibility', stored ? 'visible' : 'none');
    }
  }
}

function moveLabelsBelowRoute(map) {
  if (!map.getLayer(ROUTE_HALO_LAYER)) return;
  for (const id of WEATHER_LABEL_LAYERS) {
    if (map.getLayer(id)) map.moveLayer(id, ROUTE_HALO_LAYER);
  }
}

function applyWindTuning(map) {
  const entry = currentOverlayZoomTuning().wind_barb;
  const layer = 'weather-pmtiles-wind-barb';
  if (!entry || !map.getLayer(layer)) return;
  const { minzoom, maxzoom } = getOverlayZoomRange(entry);
  map.setLayerZoomRange(layer, minzoom, maxzoom);
  map.setLayoutProperty(layer, 'icon-size', buildZoomInterpolation(entry.stops));
}

function setArchive(gl, family, descriptor) {
  const next = normaliseDescriptor(family, descriptor);
  if (sameFields(next, settings.descriptors[family])) return;
  settings.descriptors[family] = next;
  if (!gl.isReady()) return;
  const map = gl.map;
  removeFamilyLayers(map, family);
  if (next) {
    addFamilyLayers(gl, family);
    applyFamilyVisibility(gl, family);
    applyOpacity(gl);
    if (family === 'wind') applyWindTuning(map);
    moveLabelsBelowRoute(map);
    gl.bringPathLayersToFront();
  }
}

// Ancre des champs : premier calque de schéma, sinon la couronne des espaces, sinon la première
// étiquette météo, sinon le halo de la route.
function fieldAnchor(map) {
  const candidates = [...VAC_LAYERS, 'asp-crown-fill', ...WEATHER_LABEL_LAYERS, ROUTE_HALO_LAYER];
  return candidates.find((id) => map.getLayer(id));
}

const RAIN_PATTERNS = Object.keys(PATTERN_DEFAULTS);

function patternDefinitions(style) {
  const tuning = settings.tuning.rain;
  let definitions;
  if (style?.patterns && typeof style.patterns === 'object') {
    definitions = Object.fromEntries(RAIN_PATTERNS.map((name) => [
      name, { ...PATTERN_DEFAULTS[name], ...style.patterns[name] },
    ]));
  } else {
    definitions = structuredClone(PATTERN_DEFAULTS);
    if (style?.pattern && typeof style.pattern === 'object') {
      definitions['rain-dots'] = {
        ...definitions['rain-dots'], ...style.pattern, kind: 'dots', dotRadius: 0.45, density: 6,
      };
    }
  }
  for (const name of RAIN_PATTERNS) definitions[name].density = tuning.densityMultiplier;
  definitions['rain-dots'].dotRadius = tuning.dotRadius;
  definitions['rain-lines'].lineWidth = tuning.lineWidth;
  definitions['rain-cross'].lineWidth = tuning.lineWidth;
  return definitions;
}

function drawPattern(definition, color, opacity) {
  return drawCanvas(64, 64, (context) => {
    const base = Math.max(4, number(definition.size, 5));
    const density = clamp(number(definition.density, 6), 1, 12);
    const repetitions = Math.max(1, Math.round(16 / (base / Math.sqrt(density))));
    const pitch = 16 / repetitions;
    context.scale(4, 4);
    context.fillStyle = color;
    context.globalAlpha = opacity;
    if (definition.kind === 'dots') {
      const radius = Math.max(0.4, number(definition.dotRadius, 0.45));
      for (let column = 0; column <= repetitions; column += 1) {
        for (let row = 0; row <= repetitions; row += 1) {
          context.beginPath();
          context.arc(column * pitch, row * pitch, radius, 0, Math.PI * 2);
          context.fill();
        }
      }
      return;
    }
    const width = clamp(number(definition.lineWidth, 0.5), 0.4, 16);
    for (let k = 0; k <= repetitions; k += 1) {
      context.fillRect(0, k * pitch - width / 2, 16, width);
      if (definition.kind === 'cross') context.fillRect(k * pitch - width / 2, 0, width, 16);
    }
  });
}

// Motif d'une classe : son débit minimal le choisit par les seuils ; sinon son propre motif,
// sinon son numéro.
function classPattern(entry) {
  const { mediumThresholdMmH: mediumMmH, strongThresholdMmH: strongMmH } = settings.tuning.rain;
  const rate = Number.isFinite(entry.minimumRateMmH) ? entry.minimumRateMmH
    : Number.isFinite(entry.minimumAmountMm3h) ? entry.minimumAmountMm3h / 3 : NaN;
  if (Number.isFinite(rate)) return rate < mediumMmH ? 'rain-dots' : rate < strongMmH ? 'rain-lines' : 'rain-cross';
  if (RAIN_PATTERNS.includes(entry.pattern)) return entry.pattern;
  return entry.class >= 8 ? 'rain-cross' : entry.class >= 5 ? 'rain-lines' : 'rain-dots';
}

const styleClasses = (style) => {
  const classes = Array.isArray(style?.classes) ? style.classes : [];
  return classes.filter((entry) => typeof entry?.class === 'number');
};

function drawPatternImages(map, style) {
  const definitions = patternDefinitions(style);
  for (const entry of styleClasses(style)) {
    const color = typeof entry.color === 'string' ? entry.color : '#39bff4';
    const opacity = clamp(entry.opacity ? number(entry.opacity, 0.5) : 0.5, 0.15, 1);
    for (const name of RAIN_PATTERNS) {
      const data = imageDataOf(drawPattern(definitions[name], color, opacity));
      if (!data) continue;
      const id = `weather-${name}-${entry.class}`;
      if (map.hasImage(id)) map.updateImage(id, data);
      else map.addImage(id, data, { pixelRatio: 4 });
    }
  }
}

export function rainPatternExpression(style) {
  const cases = styleClasses(style).flatMap((entry) => [entry.class, `weather-${classPattern(entry)}-${entry.class}`]);
  const fallback = 'weather-rain-dots-1';
  return cases.length ? ['match', ['get', 'class'], ...cases, fallback] : fallback;
}

function removeFieldLayers(map, { keepRain = false } = {}) {
  for (const id of keepRain ? [CLOUD_LAYER] : [CLOUD_LAYER, RAIN_LAYER]) {
    if (map.getLayer(id)) map.removeLayer(id);
  }
  if (!keepRain) settings.rainLayer = null;
}

const fieldVisibility = () => (settings.fieldVisible ? 'visible' : 'none');
const rainOpacity = () => settings.opacity * settings.tuning.rain.opacity;

function installFieldLayers(gl) {
  const map = gl.map;
  const forecast = settings.forecast;
  if (!forecast) {
    removeFieldLayers(map);
    return;
  }
  ensurePmtilesProtocol();
  const style = forecast.precipitationStyle ?? null;
  const scalar = style?.rendering === 'scalar-webgl-pattern';
  const maxzoom = Number(forecast.maxZoom) > 0 ? Number(forecast.maxZoom) : 6;
  if (!scalar) drawPatternImages(map, style);
  // La couche GPU gardée garde ses shaders et ses textures, celles de l'échéance quittée aussi.
  const current = map.getLayer(RAIN_LAYER);
  const reusable = scalar && settings.rainLayer !== null
    && (current === settings.rainLayer || current?.implementation === settings.rainLayer);
  removeFieldLayers(map, { keepRain: Boolean(reusable) });
  const anchor = fieldAnchor(map);
  const insertion = reusable ? RAIN_LAYER : anchor;
  const cloud = acquire(
    map, 'cloud', forecast.cloudUrl,
    () => ({ type: 'raster', url: `pmtiles://${forecast.cloudUrl}`, tileSize: 256, maxzoom }),
  );
  gl.addLayer({
    id: CLOUD_LAYER, type: 'raster', source: cloud,
    layout: { visibility: fieldVisibility() }, paint: { 'raster-resampling': 'linear', 'raster-fade-duration': 0 },
  }, insertion);
  if (reusable) {
    const rain = settings.rainLayer;
    rain.setArchive({ url: forecast.precipitationUrl, maxZoom: maxzoom, style });
    rain.setTuning(settings.tuning);
    rain.setOpacity(rainOpacity());
    rain.setVisible(settings.fieldVisible);
    return;
  }
  if (scalar) {
    const rain = createScalarRainLayer({
      id: RAIN_LAYER, url: forecast.precipitationUrl, maxZoom: maxzoom, style, tuning: settings.tuning, opacity: rainOpacity(),
    });
    rain.setVisible(settings.fieldVisible);
    settings.rainLayer = rain;
    gl.addLayer(rain, anchor);
    return;
  }
  const rain = acquire(
    map, 'precipitation', forecast.precipitationUrl, () => vectorSource(forecast.precipitationUrl, 0, maxzoom),
  );
  gl.addLayer({
    id: RAIN_LAYER, type: 'fill', source: rain, 'source-layer': style?.sourceLayer || 'precipitation',
    layout: { visibility: fieldVisibility() }, paint: { 'fill-pattern': rainPatternExpression(style) },
  }, insertion);
}

function forecastOf(forecast) {
  const named = (url) => typeof url === 'string' && url !== '';
  if (!forecast || !named(forecast.cloudUrl) || !named(forecast.precipitationUrl)) return null;
  return forecast;
}

function sameForecast(a, b) {
  if (a === b) return true;
  if (!a || !b) return false;
  return a.cloudUrl === b.cloudUrl && a.precipitationUrl === b.precipitationUrl
    && Number(a.maxZoom) === Number(b.maxZoom)
    && JSON.stringify(a.precipitationStyle ?? null) === JSON.stringify(b.precipitationStyle ?? null);
}

function setWeatherPmtilesForecast(gl, forecast) {
  const next = forecastOf(forecast);
  if (sameForecast(next, settings.forecast)) return;
  settings.forecast = next;
  if (!gl.isReady()) return;
  installFieldLayers(gl);
  applyOpacity(gl);
}

function setWeatherPmtilesVisibility(gl, visible) {
  settings.fieldVisible = Boolean(visible);
  if (!gl.isReady()) return;
  for (const id of [CLOUD_LAYER, RAIN_LAYER]) {
    if (id === RAIN_LAYER && settings.rainLayer) settings.rainLayer.setVisible(settings.fieldVisible);
    else if (gl.map.getLayer(id)) gl.map.setLayoutProperty(id, 'visibility', fieldVisibility());
  }
}

function rasterCorners(bounds) {
  const [[south, west] = [], [north, east] = []] = Array.isArray(bounds) ? bounds : [];
  if (![south, west, north, east].every(Number.isFinite) || north <= south || east <= west) return null;
  return [[west, north], [east, north], [east, south], [west, south]];
}

function applyRaster(gl, key) {
  const map = gl.map;
  const id = RASTER_LAYERS[key];
  const raster = settings.rasters.get(key);
  const corners = raster ? rasterCorners(raster.bounds) : null;
  if (!corners) {
    if (map.getLayer(id)) map.setLayoutProperty(id, 'visibility', 'none');
    return;
  }
  const source = map.getSource(id);
  if (typeof source?.updateImage === 'function') {
    source.updateImage({ url: raster.url, coordinates: corners });
  } else {
    if (map.getLayer(id)) map.removeLayer(id);
    if (source) map.removeSource(id);
    map.addSource(id, { type: 'image', url: raster.url, coordinates: corners });
  }
  if (!map.getLayer(id)) {
    gl.addLayer({
      id, type: 'raster', source: id, layout: { visibility: 'none' },
      paint: { 'raster-opacity': settings.opacity, 'raster-resampling': 'linear', 'raster-fade-duration': 0 },
    }, fieldAnchor(map));
  }
}

function applyRasterVisibility(gl, key) {
  const id = RASTER_LAYERS[key];
  if (gl.map.getLayer(id)) gl.map.setLayoutProperty(
    id, 'visibility', settings.rasterVisibility.get(key) ? 'visible' : 'none',
  );
}

function setWeatherRasterImage(gl, key, raster) {
  if (!RASTER_LAYERS[key]) return;
  if (raster?.url) settings.rasters.set(key, { url: raster.url, bounds: raster.bounds });
  else settings.rasters.delete(key);
  if (gl.isReady()) applyRaster(gl, key);
}

function setWeatherRasterVisibility(gl, key, visible) {
  if (!RASTER_LAYERS[key]) return;
  settings.rasterVisibility.set(key, Boolean(visible));
  if (gl.isReady()) applyRasterVisibility(gl, key);
}

function applyOpacity(gl) {
  const map = gl.map;
  const overlay = settings.opacity;
  for (const [id, properties] of Object.entries(LABEL_OPACITY)) {
    if (!map.getLayer(id)) continue;
    for (const [property, base] of properties) map.setPaintProperty(id, property, base * overlay);
  }
  for (const id of Object.values(RASTER_LAYERS)) {
    if (map.getLayer(id)) map.setPaintProperty(id, 'raster-opacity', overlay);
  }
  const { cloud, rain } = settings.tuning;
  if (map.getLayer(CLOUD_LAYER)) {
    map.setPaintProperty(CLOUD_LAYER, 'raster-opacity', overlay * cloud.opacity);
    map.setPaintProperty(CLOUD_LAYER, 'raster-contrast', cloud.contrast);
    map.setPaintProperty(CLOUD_LAYER, 'raster-saturation', cloud.saturation);
    map.setPaintProperty(CLOUD_LAYER, 'raster-brightness-min', Math.max(0, cloud.brightness));
    map.setPaintProperty(CLOUD_LAYER, 'raster-brightness-max', Math.min(1, 1 + cloud.brightness));
  }
  if (settings.rainLayer) settings.rainLayer.setOpacity(overlay * rain.opacity);
  else if (map.getLayer(RAIN_LAYER)) map.setPaintProperty(RAIN_LAYER, 'fill-opacity', overlay * rain.opacity);
}

function setWeatherOverlayOpacity(gl, opacity) {
  settings.opacity = typeof opacity === 'number' && Number.isFinite(opacity) ? clamp(
    opacity, WEATHER_MIN_OPACITY, 1,
  ) : 1;
  if (gl.isReady()) applyOpacity(gl);
}

function setWeatherRenderTuning(gl, tuning) {
  settings.tuning = sanitizeWeatherRenderTuning(tuning);
  if (!gl.isReady()) return;
  const style = settings.forecast?.precipitationStyle;
  if (settings.rainLayer) settings.rainLayer.setTuning(settings.tuning);
  else if (settings.forecast && style?.rendering !== 'scalar-webgl-pattern') {
    drawPatternImages(gl.map, style);
    if (gl.map.getLayer(RAIN_LAYER)) gl.map.setPaintProperty(RAIN_LAYER, 'fill-pattern', rainPatternExpression(style));
  }
  applyOpacity(gl);
}

// Barbule de S nœuds : fanions de 50, barbes de 10, une demi-barbe de 5 après arrondi à 5 kt.
export function barbParts(speedKt) {
  if (!(speedKt >= 1)) return { calm: true, pennants: 0, full: 0, half: 0 };
  let rest = Math.round(speedKt / 5) * 5;
  const pennants = Math.floor(rest / 50);
  rest -= pennants * 50;
  const full = Math.floor(rest / 10);
  rest -= full * 10;
  return { calm: false, pennants, full, half: rest >= 5 ? 1 : 0 };
}

const FEATHER_ANGLE = (20 * Math.PI) / 180;

function drawBarb(speedKt, { lengthScale: scale, strokeWidth }) {
  return drawCanvas(128, 128, (context) => {
    const parts = barbParts(speedKt);
    const strokes = [];
    if (parts.calm) {
      strokes.push((ctx) => ctx.arc(64, 64, 8 * scale, 0, Math.PI * 2));
    } else {
      const top = 64 - 24 * scale;
      const spacing = 6.5 * scale;
      strokes.push((ctx) => { ctx.moveTo(64, 64 + 24 * scale); ctx.lineTo(64, top); });
      let y = top;
      for (let i = 0; i < parts.pennants; i += 1) {
        const side = 15 * scale;
        const outward = side * Math.sin(FEATHER_ANGLE);
        const at = y;
        strokes.push((ctx) => { ctx.moveTo(64, at); ctx.lineTo(
          64 + side, at + 13 * scale - outward,
        ); ctx.lineTo(64, at + 13 * scale); });
        y += 2.15 * spacing;
      }
      if (parts.pennants && parts.full + parts.half) y += spacing;
      const feathers = [...Array(parts.full).fill(15 * scale), ...(parts.half ? [15 * scale * 0.58] : [])];
      for (const side of feathers) {
        const outward = side * Math.sin(FEATHER_ANGLE);
        const at = y;
        strokes.push((ctx) => { ctx.moveTo(64, at); ctx.lineTo(64 + side, at - outward); });
        y += spacing;
      }
    }
    context.lineCap = 'round';
    context.lineJoin = 'round';
    for (const [color, width] of [['#05070a', (strokeWidth + 2.4) * 2], ['#00e0ff', strokeWidth * 2]]) {
      context.strokeStyle = color;
      context.lineWidth = width;
      for (const stroke of strokes) {
        context.beginPath();
        stroke(context);
        context.stroke();
      }
    }
  });
}

const BARB_SPEEDS = Array.from({ length: 41 }, (_, index) => index * 5);

function poseBarbs(map, inPlace) {
  for (const speed of BARB_SPEEDS) {
    const name = `weather-wind-barb-${speed}`;
    const data = imageDataOf(drawBarb(speed, settings.barbs));
    if (!data) return;
    if (map.hasImage(name)) {
      if (inPlace) map.updateImage(name, data);
    } else {
      map.addImage(name, data, { pixelRatio: 2 });
    }
  }
}

function isobarCartouche() {
  return drawCanvas(66, 26, (context) => {
    context.fillStyle = 'rgba(239, 243, 174, 0.84)';
    context.strokeStyle = 'rgba(42, 56, 50, 0.24)';
    context.lineWidth = 1.5;
    context.beginPath();
    context.roundRect(1.5, 1.5, 63, 23, 13);
    context.fill();
    context.stroke();
  });
}

const TEMPERATURE_STOPS = [
  [-30, [23, 70, 162]], [-10, [36, 119, 196]], [0, [59, 157, 212]], [10, [147, 106, 155]], [20, [214, 76, 69]],
  [35, [153, 27, 27]],
];

export function temperatureColor(celsius) {
  if (!(celsius > TEMPERATURE_STOPS[0][0])) return `rgb(${TEMPERATURE_STOPS[0][1].join(', ')})`;
  const last = TEMPERATURE_STOPS.at(-1);
  if (celsius >= last[0]) return `rgb(${last[1].join(', ')})`;
  const upperIndex = TEMPERATURE_STOPS.findIndex(([at]) => at > celsius);
  const [lowAt, low] = TEMPERATURE_STOPS[upperIndex - 1];
  const [highAt, high] = TEMPERATURE_STOPS[upperIndex];
  const f = (celsius - lowAt) / (highAt - lowAt);
  return `rgb(${low.map((channel, i) => Math.round(channel + (high[i] - channel) * f)).join(', ')})`;
}

export const temperatureText = (celsius) => `${Math.round(celsius)}°C`;

function drawTemperature(celsius) {
  return drawCanvas(96, 44, (context) => {
    context.font = '600 24px "Barlow Condensed", sans-serif';
    context.textAlign = 'center';
    context.textBaseline = 'middle';
    context.fillStyle = temperatureColor(celsius);
    context.fillText(temperatureText(celsius), 48, 23);
  });
}

const TEMPERATURE_IMAGE = /^weather-temperature-(-?\d+(?:\.\d+)?)$/;

function missingImage(id) {
  const match = TEMPERATURE_IMAGE.exec(String(id));
  if (!match) return null;
  const known = settings.temperatureImages.get(id);
  if (known) return known;
  const data = imageDataOf(drawTemperature(Number(match[1])));
  if (!data) return null;
  const made = { image: data, options: { pixelRatio: 2 } };
  settings.temperatureImages.set(id, made);
  return made;
}

function registerStaticImages(gl) {
  const map = gl.map;
  poseBarbs(map, false);
  if (!map.hasImage(ISOBAR_CARTOUCHE)) {
    const data = imageDataOf(isobarCartouche());
    if (data) map.addImage(ISOBAR_CARTOUCHE, data, { pixelRatio: 2 });
  }
}

function setWindBarbAppearance(gl, appearance) {
  settings.barbs = sanitizeWindBarbAppearance(appearance);
  if (gl.isReady()) poseBarbs(gl.map, true);
}

function addSources(gl) {
  for (const family of Object.keys(FAMILY_LAYERS)) familySource(gl.map, family);
}

function addArchiveLayers(gl) {
  for (const family of Object.keys(FAMILY_LAYERS)) addFamilyLayers(gl, family);
}

function restoreWeather(gl) {
  for (const key of settings.rasters.keys()) applyRaster(gl, key);
  for (const key of settings.rasterVisibility.keys()) applyRasterVisibility(gl, key);
  installFieldLayers(gl);
  applyWindTuning(gl.map);
}

export const weatherLayersFamily = Object.freeze({
  registerStaticImages,
  addSources,
  addArchiveLayers,
  restoreWeather,
  applyWeatherOpacity: applyOpacity,
  missingImage,
  forgetStyle: () => { styleState = freshStyleState(); },
  reset: () => {
    settings = freshSettings();
    styleState = freshStyleState();
  },
  operations: {
    setWeatherIsobarTiles: (gl, descriptor) => setArchive(gl, 'isobars', descriptor),
    setWeatherWindTiles: (gl, descriptor) => setArchive(gl, 'wind', descriptor),
    setWeatherTemperatureTiles: (gl, descriptor) => setArchive(gl, 'temperature', descriptor),
    setWeatherPmtilesForecast,
    setWeatherPmtilesVisibility,
    setWeatherRasterImage,
    setWeatherRasterVisibility,
    setWeatherOverlayOpacity,
    setWeatherRenderTuning,
    setWindBarbAppearance,
  },
});
