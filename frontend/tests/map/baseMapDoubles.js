// Doublures des tests des fonds de carte : un faux moteur (sources, couches, style, événements)
// et un faux objet carte par-dessus, qui note les appels de caméra et de contrôles.

import { EARTH_RADIUS_M, LatLng, Point, latLngBounds } from '../../src/js/map/geometry.js';

function eventHub() {
  const listeners = new Map();
  return {
    on(types, fn) {
      for (const type of types.split(/\s+/)) {
        if (!listeners.has(type)) listeners.set(type, new Set());
        listeners.get(type).add(fn);
      }
    },
    off(types, fn) {
      for (const type of types.split(/\s+/)) listeners.get(type)?.delete(fn);
    },
    fire(type, event = {}) {
      for (const fn of [...(listeners.get(type) ?? [])]) fn({ type, ...event });
    },
    count: (type) => listeners.get(type)?.size ?? 0,
  };
}

// Un remplacement de style vide sources et couches ; « style.load » suit en micro-tâche, sauf
// quand `loadsStyles` est faux (style qui n'arrive jamais).
export function fakeRenderer({ styleLoaded = true, loadsStyles = true } = {}) {
  const hub = eventHub();
  const sources = new Map();
  let layers = [];
  const renderer = {
    ...hub,
    styles: [],
    setDataCalls: [],
    styleLoaded,
    loadsStyles,
    setStyle(style, options) {
      renderer.styles.push({ style, options });
      sources.clear();
      layers = [...(style.layers ?? [])];
      for (const [id, definition] of Object.entries(style.sources ?? {})) sources.set(id, { definition });
      if (renderer.loadsStyles) queueMicrotask(() => hub.fire('style.load'));
    },
    isStyleLoaded: () => renderer.styleLoaded,
    addSource(id, definition) {
      if (sources.has(id)) throw new Error(`source ${id} déjà présente`);
      sources.set(id, {
        definition,
        data: definition.data,
        setData(data) {
          this.data = data;
          renderer.setDataCalls.push(id);
        },
      });
    },
    getSource: (id) => sources.get(id),
    addLayer(layer, beforeId) {
      const index = beforeId === undefined ? -1 : layers.findIndex((candidate) => candidate.id === beforeId);
      if (index < 0) layers.push(layer);
      else layers.splice(index, 0, layer);
    },
    getLayer: (id) => layers.find((layer) => layer.id === id),
    layerIds: () => layers.map((layer) => layer.id),
  };
  return renderer;
}

// Mètres le long de l'équateur → degrés de longitude.
const metresToDegrees = (metres) => (metres / EARTH_RADIUS_M) * (180 / Math.PI);

// `nmPerPx` : distance au sol d'un pixel à mi-hauteur, le long de l'équateur.
export function mapViewDouble({ zoom = 8, renderer = fakeRenderer(), bounds = latLngBounds([43, 5], [44, 6]), nmPerPx = 0.05 } = {}) {
  const hub = eventHub();
  const view = {
    ...hub,
    renderer,
    zoom,
    bounds,
    nmPerPx,
    minZoom: 2.5,
    maxZoom: 13,
    zoomCalls: [],
    controls: [],
    getMaplibreMap: () => renderer,
    getZoom: () => view.zoom,
    setZoom(value, options) {
      view.zoomCalls.push([value, options]);
      view.zoom = value;
      return view;
    },
    setMinZoom(value) {
      view.minZoom = value;
      return view;
    },
    setMaxZoom(value) {
      view.maxZoom = value;
      return view;
    },
    getBounds: () => view.bounds,
    getSize: () => new Point(800, 600),
    containerPointToLatLng: ([x]) => new LatLng(0, metresToDegrees(x * view.nmPerPx * 1852)),
    addControl(control, position) {
      view.controls.push({ control, position, element: control.onAdd(renderer) });
      return view;
    },
  };
  return view;
}

// Le contrôle posé par la carte dont l'élément porte la classe donnée.
export function controlWithClass(view, className) {
  return view.controls.find(({ element }) => element.classList.contains(className));
}
