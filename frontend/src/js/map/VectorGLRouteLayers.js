// Calques de la route chargée et de ses zones de saisie, carte d'un espace pressé, et images que
// les producteurs dessinent en cours de route : cartouches d'étiquettes, caps et minutes de la
// route, cartes d'espace. Le moteur garde les images par style : ce module garde de quoi les
// reposer, ne pose que ce qui a changé et répond quand une tuile réclame une image absente.

import { imageDataOf } from './VectorGLImages.js';
import { ROUTE_HIT_LINE_LAYER, ROUTE_HIT_WP_LAYER, ROUTE_VERTICAL_PLAN_LAYER } from './VectorGLLayerOrder.js';

export const ROUTE_INACTIVE_COLOR = '#9aa6b2';
export const ROUTE_MAGENTA = '#ff00ff';
export const DEFAULT_ROUTE_HIT_WIDTH = 15;
const WAYPOINT_HIT_RADIUS = 12;
const HIT_OPACITY = 0.001;
const ZOOM_GROWTH_BASE = 1.26;
const LABEL_NAMESPACES = new Set(['asp', 'apt', 'nav', 'rpp']);

// Taille qui suit le zoom : valeurs aux zooms 5, 11 et 17, base 1,26.
const grow = (at5, at11, at17) => [
  'interpolate', ['exponential', ZOOM_GROWTH_BASE], ['zoom'], 5, at5, 11, at11, 17, at17,
];
// Magenta, ou gris quand la navigation est rendue inactive par un direct.
const stateColor = ['case', ['==', ['get', '_inactive'], true], ROUTE_INACTIVE_COLOR, ROUTE_MAGENTA];
const waypoint = (kind) => ['==', ['get', '_t'], kind];
const FREE = { 'icon-allow-overlap': true, 'icon-ignore-placement': true };
const ROUND = { 'line-cap': 'round', 'line-join': 'round' };

const ringBase = (kind) => ({
  type: 'circle', source: 'route-wp', filter: waypoint(kind),
  paint: {
    'circle-radius': grow(3.5, 14, 56), 'circle-color': 'rgba(0,0,0,0)', 'circle-stroke-color': '#000000',
    'circle-stroke-width': grow(1.75, 7, 28),
  },
});
const ringMagenta = (kind) => ({
  type: 'circle', source: 'route-wp', filter: waypoint(kind),
  paint: {
    'circle-radius': grow(3.5, 14, 56), 'circle-color': 'rgba(0,0,0,0)', 'circle-stroke-color': stateColor,
    'circle-stroke-width': grow(1.25, 5, 20),
  },
});

function freshImageState() {
  return {
    labelEntries: new Map(),
    liveLabels: new Map(),
    registry: new Map(),
    routeEntries: null,
    posedRoute: new Set(),
    verticalPlanEntries: null,
    posedVerticalPlan: new Set(),
    pressCards: new Map(),
    posedPressCards: new Set(),
    symbolScales: null,
    hitWidth: DEFAULT_ROUTE_HIT_WIDTH,
    restoring: false,
  };
}

let images = freshImageState();

const writesAllowed = (gl) => Boolean(gl.map) && (gl.isReady() || images.restoring);

function declareLayers() {
  return {
    'route-line-halo': {
      type: 'line', source: 'route-line', layout: ROUND,
      paint: { 'line-color': '#000000', 'line-width': grow(2, 8, 32), 'line-opacity': 0.95 },
    },
    'route-line': {
      type: 'line', source: 'route-line', layout: ROUND,
      paint: { 'line-color': stateColor, 'line-width': grow(1.5, 6, 24), 'line-opacity': 0.95 },
    },
    'route-alt-line': {
      type: 'line', source: 'route-alt-line', layout: { 'line-cap': 'butt', 'line-join': 'round' },
      paint: {
        'line-color': stateColor, 'line-width': grow(1.5, 6, 24), 'line-opacity': 0.95, 'line-dasharray': [2.2, 2.2],
      },
    },
    'route-tick-dot': {
      type: 'circle', source: 'route-ticks',
      paint: {
        'circle-radius': grow(1.5, 5, 20), 'circle-color': stateColor, 'circle-stroke-color': '#000000',
        'circle-stroke-width': grow(0.5, 2, 8),
      },
    },
    'route-wp-start': ringBase('start'),
    'route-wp-start-magenta': ringMagenta('start'),
    'route-wp-mid': ringBase('mid'),
    'route-wp-mid-magenta': ringMagenta('mid'),
    'route-wp-end-base': {
      type: 'circle', source: 'route-wp', filter: waypoint('end'),
      paint: {
        'circle-radius': grow(4.75, 19, 76), 'circle-color': 'rgba(0,0,0,0)', 'circle-stroke-color': '#000000',
        'circle-stroke-width': grow(1.75, 7, 28),
      },
    },
    'route-wp-end-yellow': {
      type: 'circle', source: 'route-wp', filter: waypoint('end'),
      paint: {
        'circle-radius': grow(4.75, 19, 76), 'circle-color': 'rgba(0,0,0,0)', 'circle-stroke-color': stateColor,
        'circle-stroke-width': grow(1.25, 5, 20),
      },
    },
    'route-wp-end-dot': {
      type: 'circle', source: 'route-wp', filter: waypoint('end'),
      paint: { 'circle-radius': 2.5, 'circle-color': '#000000' },
    },
    'route-hdg-icon': {
      type: 'symbol', source: 'route-hdg',
      layout: {
        ...FREE, 'icon-image': 'route-hdg-frame', 'icon-rotate': ['coalesce', ['get', '_bearing'], 0],
        'icon-rotation-alignment': 'map', 'icon-pitch-alignment': 'map', 'icon-size': 1,
      },
    },
    'route-hdg-label-icon': {
      type: 'symbol', source: 'route-hdg',
      layout: {
        ...FREE, 'icon-image': ['get', '_labelImg'], 'icon-rotate': ['coalesce', ['get', '_bearing'], 0],
        'icon-rotation-alignment': 'map', 'icon-pitch-alignment': 'map', 'icon-size': 1,
      },
    },
    'route-tick-icon': {
      type: 'symbol', source: 'route-tick-lbl',
      layout: {
        ...FREE, 'icon-image': ['get', '_labelImg'], 'icon-rotate': [
          'coalesce', ['get', '_angle'], 0,
        ], 'icon-offset': [0, 0],
        'icon-rotation-alignment': 'map', 'icon-pitch-alignment': 'map', 'icon-size': 1,
      },
    },
    [ROUTE_VERTICAL_PLAN_LAYER]: {
      type: 'symbol', source: 'route-vp',
      layout: {
        ...FREE, 'icon-image': ['get', '_img'], 'icon-anchor': 'center', 'icon-size': 1,
        'icon-rotation-alignment': 'viewport', 'icon-pitch-alignment': 'viewport',
      },
    },
    [ROUTE_HIT_LINE_LAYER]: {
      type: 'line', source: 'route-hit', layout: ROUND,
      paint: { 'line-color': '#000000', 'line-width': images.hitWidth, 'line-opacity': HIT_OPACITY },
    },
    [ROUTE_HIT_WP_LAYER]: {
      type: 'circle', source: 'route-wp', filter: ['>=', ['coalesce', ['get', '_i'], -1], 0],
      paint: {
        'circle-radius': WAYPOINT_HIT_RADIUS, 'circle-color': '#000000', 'circle-opacity': HIT_OPACITY,
        'circle-stroke-width': 0,
      },
    },
    'airspace-press-card-icon': {
      type: 'symbol', source: 'airspace-press-card',
      layout: {
        ...FREE, 'icon-image': ['get', '_img'], 'icon-anchor': 'center', 'icon-size': 1,
        'icon-rotation-alignment': 'viewport', 'icon-pitch-alignment': 'viewport',
      },
    },
    'airspace-press-card-action-close': {
      type: 'symbol', source: 'airspace-press-card-actions', filter: ['==', ['get', '_kind'], 'close'],
      layout: {
        ...FREE, 'icon-image': 'airspace-action-close', 'icon-anchor': 'center', 'icon-offset': [
          106, -29,
        ], 'icon-size': 1,
        'icon-rotation-alignment': 'viewport', 'icon-pitch-alignment': 'viewport',
      },
    },
  };
}

const canvasOf = (source) => (typeof source === 'function' ? source() : source);

function poseLabels(gl, ns, entries) {
  const map = gl.map;
  const live = images.liveLabels.get(ns) ?? new Set();
  images.liveLabels.set(ns, live);
  for (const [name, source] of entries) {
    if (live.has(name) && map.hasImage(name)) continue;
    const canvas = canvasOf(source);
    const data = imageDataOf(canvas);
    if (!data) continue;
    const options = { pixelRatio: canvas.__labelPr ?? 1 };
    images.registry.set(name, { image: data, options });
    if (map.hasImage(name)) map.removeImage(name);
    map.addImage(name, data, options);
    live.add(name);
  }
}

function pruneLabels(gl, ns) {
  const map = gl.map;
  const live = images.liveLabels.get(ns);
  if (!live) return;
  const wanted = new Set((images.labelEntries.get(ns) ?? []).map(([name]) => name));
  for (const name of [...live]) {
    if (wanted.has(name)) continue;
    if (map.hasImage(name)) map.removeImage(name);
    images.registry.delete(name);
    live.delete(name);
  }
}

function updateLabelImages(gl, ns, entries, { prune = true } = {}) {
  const list = [...(entries ?? [])];
  images.labelEntries.set(ns, list);
  if (!LABEL_NAMESPACES.has(ns) || !writesAllowed(gl)) return;
  poseLabels(gl, ns, list);
  if (prune !== false) pruneLabels(gl, ns);
}

function pruneLabelImages(gl, ns) {
  if (LABEL_NAMESPACES.has(ns) && writesAllowed(gl)) pruneLabels(gl, ns);
}

// Pose les images nommées d'un jeu ({ name, image, options }) ; une image stable déjà posée ne
// l'est pas de nouveau ; celles des appels précédents absentes du jeu sont retirées.
function poseNamedImages(gl, entries, posed) {
  const map = gl.map;
  const named = new Set();
  for (const { name, image, options = {} } of entries) {
    named.add(name);
    if (options.stable && posed.has(name) && map.hasImage(name)) continue;
    const data = imageDataOf(image);
    if (!data) continue;
    const pixelRatio = options.pixelRatio ?? image.__routePr ?? 1;
    if (map.hasImage(name)) map.removeImage(name);
    map.addImage(name, data, { pixelRatio });
    posed.add(name);
  }
  for (const name of [...posed]) {
    if (named.has(name)) continue;
    if (map.hasImage(name)) map.removeImage(name);
    posed.delete(name);
  }
}

function updateRouteImages(gl, entries) {
  images.routeEntries = [...(entries ?? [])];
  if (writesAllowed(gl)) poseNamedImages(gl, images.routeEntries, images.posedRoute);
}

function updateVerticalPlanImages(gl, entries) {
  images.verticalPlanEntries = [...(entries ?? [])];
  if (writesAllowed(gl)) poseNamedImages(gl, images.verticalPlanEntries, images.posedVerticalPlan);
}

function setRouteHitLineWidth(gl, width) {
  const value = typeof width === 'number' ? width : NaN;
  if (!Number.isFinite(value) || value <= 0 || value === images.hitWidth) return;
  images.hitWidth = value;
  if (gl.isReady() && gl.map.getLayer(ROUTE_HIT_LINE_LAYER)) gl.map.setPaintProperty(
    ROUTE_HIT_LINE_LAYER, 'line-width', value,
  );
}

function applySymbolScales(gl) {
  const scales = images.symbolScales;
  const map = gl.map;
  if (!scales || !map) return;
  const set = (layer, property, value) => {
    if (value !== undefined && map.getLayer(layer)) map.setLayoutProperty(layer, property, value);
  };
  set('route-hdg-icon', 'icon-size', scales.hdgIconSize);
  set('route-hdg-label-icon', 'icon-size', scales.hdgLabelSize);
  set('route-tick-icon', 'icon-size', scales.tickLabelSize);
  set('route-tick-icon', 'icon-offset', scales.tickLabelOffset);
}

function setRouteSymbolScales(gl, { hdgIconSize, hdgLabelSize, tickLabelSize, tickLabelOffset } = {}) {
  images.symbolScales = { hdgIconSize, hdgLabelSize, tickLabelSize, tickLabelOffset };
  if (gl.isReady()) applySymbolScales(gl);
}

function posePressCard(map, name, canvas) {
  const data = imageDataOf(canvas);
  if (!data) return;
  if (map.hasImage(name)) map.removeImage(name);
  map.addImage(name, data, { pixelRatio: canvas.__labelPr ?? 1 });
  images.posedPressCards.add(name);
}

function updateAirspacePressCardImage(gl, name, canvas) {
  if (!name || !canvas) {
    images.pressCards.clear();
    if (writesAllowed(gl)) {
      for (const posed of images.posedPressCards) {
        if (gl.map.hasImage(posed)) gl.map.removeImage(posed);
      }
      images.posedPressCards.clear();
    }
    return;
  }
  images.pressCards.set(name, canvas);
  if (writesAllowed(gl)) posePressCard(gl.map, name, canvas);
}

function removeAirspacePressCardImage(gl, name) {
  if (!name) return;
  images.pressCards.delete(name);
  if (!gl.isReady()) return;
  if (gl.map.hasImage(name)) gl.map.removeImage(name);
  images.posedPressCards.delete(name);
}

function setAirspacePressCardScale(gl, currentZoom, currentSize) {
  if (!gl.isReady()) return;
  const size = Number.isFinite(currentSize) && currentSize > 0 ? currentSize : 1;
  const expression = [
    'interpolate', ['exponential', 2], ['zoom'], currentZoom - 4, size / 16, currentZoom, size, currentZoom + 4,
    size * 16,
  ];
  for (const layer of ['airspace-press-card-icon', 'airspace-press-card-action-close']) {
    if (gl.map.getLayer(layer)) gl.map.setLayoutProperty(layer, 'icon-size', expression);
  }
}

// Le nouveau style n'a aucune image : chaque jeu est reposé en entier.
function restoreImages(gl) {
  images.restoring = true;
  try {
    for (const [ns, entries] of images.labelEntries) updateLabelImages(gl, ns, entries);
    if (images.routeEntries) updateRouteImages(gl, images.routeEntries);
    if (images.verticalPlanEntries) updateVerticalPlanImages(gl, images.verticalPlanEntries);
    for (const [name, canvas] of images.pressCards) posePressCard(gl.map, name, canvas);
    applySymbolScales(gl);
  } finally {
    images.restoring = false;
  }
}

// Une tuile réclame une image retirée entre-temps : le registre la redonne.
function missingImage(id) {
  return images.registry.get(id) ?? null;
}

export const routeLayersFamily = Object.freeze({
  declareLayers,
  restoreImages,
  missingImage,
  reset: () => { images = freshImageState(); },
  operations: {
    updateLabelImages,
    updateAspLabelImages: (gl, entries, options) => updateLabelImages(gl, 'asp', entries, options),
    pruneLabelImages,
    updateRouteImages,
    updateVerticalPlanImages,
    setRouteSymbolScales,
    setRouteHitLineWidth,
    updateAirspacePressCardImage,
    removeAirspacePressCardImage,
    setAirspacePressCardScale,
  },
});
