// Le seul moteur de carte factice des tests : carte (événements, style, sources, couches, images,
// tuiles, requête des objets rendus), marqueurs et fiches, publiés sous `globalThis.maplibregl`
// ou construits à part ; et une doublure de l'objet carte de la page par-dessus. Les éléments du
// document demandent un document installé (support/dom.js).

import { EARTH_RADIUS_M, LatLng, Point, latLngBounds } from '../../src/js/map/geometry.js';
import { MapView } from '../../src/js/map/MapView.js';
import { installDom } from './dom.js';

class FakeEmitter {
  #listeners = new Map();

  // Plusieurs types séparés par des blancs, comme l'objet carte de la page.
  on(types, fn) {
    for (const type of types.split(/\s+/)) {
      if (!this.#listeners.has(type)) this.#listeners.set(type, []);
      this.#listeners.get(type).push(fn);
    }
    return this;
  }

  once(type, fn) {
    const wrapper = (event) => {
      this.off(type, wrapper);
      fn(event);
    };
    wrapper.original = fn;
    return this.on(type, wrapper);
  }

  off(types, fn) {
    for (const type of types.split(/\s+/)) {
      const list = this.#listeners.get(type) ?? [];
      const index = list.findIndex((listener) => listener === fn || listener.original === fn);
      if (index >= 0) list.splice(index, 1);
    }
    return this;
  }

  fire(type, data = {}) {
    for (const listener of [...(this.#listeners.get(type) ?? [])]) listener({ type, target: this, ...data });
    return this;
  }

  // Sans type : toutes les écoutes.
  listenerCount(type) {
    if (type === undefined) return [...this.#listeners.values()].reduce((total, list) => total + list.length, 0);
    return this.#listeners.get(type)?.length ?? 0;
  }
}

class FakeHandler {
  constructor() {
    this.on = true;
    this.rotation = true;
  }

  enable() {
    this.on = true;
  }

  disable() {
    this.on = false;
  }

  isEnabled() {
    return this.on;
  }

  disableRotation() {
    this.rotation = false;
  }
}

// La carte du moteur. Le style n'accepte sources et couches qu'après son « style.load »
// (`loadStyle()`), et `isStyleLoaded()` attend en plus les tuiles (`fullyLoaded`), comme le vrai.
// `setStyle` vide sources, couches et images ; avec `loadsStyles`, « style.load » suit en
// micro-tâche, sinon le test appelle `loadStyle()`.
export class FakeMap extends FakeEmitter {
  constructor(options = {}) {
    super();
    this.options = options;
    this.calls = [];
    this.styles = [];
    this.queries = [];
    this.rendered = [];
    this.queryError = null;
    this.styleReady = false;
    this.fullyLoaded = false;
    this.loadsStyles = false;
    // Vrai : une couche dont la source manque est refusée, comme le vrai moteur.
    this.strictSources = false;
    this.pendingStyle = null;
    this.sources = new Map();
    this.layers = [];
    this.images = new Map();
    this.dataUpdates = [];
    this.layoutCalls = [];
    this.addedLayers = [];
    this.resizes = 0;
    this.zoom = options.zoom ?? 0;
    this.center = { lng: options.center?.[0] ?? 0, lat: options.center?.[1] ?? 0 };
    this.container = typeof options.container === 'string' ? document.getElementById(options.container) : (options.container ?? null);
    this.rendererAttributionClicks = 0;
    if (this.container) this.#mountInContainer(options);
    for (const name of ['dragPan', 'boxZoom', 'scrollZoom', 'doubleClickZoom', 'touchZoomRotate']) this[name] = new FakeHandler();
    FakeMap.instances.push(this);
  }

  static instances = [];

  #mountInContainer(options) {
    this.canvasContainer = document.createElement('div');
    this.canvasContainer.className = 'maplibregl-canvas-container';
    this.canvas = document.createElement('canvas');
    this.canvasContainer.append(this.canvas);
    this.container.append(this.canvasContainer);
    if (options.attributionControl !== false) {
      this.container.insertAdjacentHTML('beforeend',
        '<details class="maplibregl-ctrl maplibregl-ctrl-attrib"><summary class="maplibregl-ctrl-attrib-button"></summary></details>');
      this.container.querySelector('.maplibregl-ctrl-attrib-button')
        .addEventListener('click', () => { this.rendererAttributionClicks += 1; });
    }
  }

  // Le style demandé pose ses sources et couches, puis « style.load » part ; les tuiles peuvent
  // charger encore. Les couches ainsi posées ne comptent pas dans `addedLayers`.
  loadStyle() {
    const style = this.pendingStyle ?? {};
    this.pendingStyle = null;
    this.loadedStyle = style;
    for (const [id, definition] of Object.entries(style.sources ?? {})) this.sources.set(id, this.#newSource(id, definition));
    this.layers = (style.layers ?? []).map((layer) => structuredClone(layer));
    this.styleReady = true;
    this.addedLayers = [];
    this.fire('style.load');
  }

  // Tuile de la source : chargée, ou en échec (statut HTTP, ou absent pour une erreur réseau).
  // Le moteur dit le 404 par « sourcedata » avec une tuile en échec, les autres échecs par « error ».
  tileLoaded(sourceId) {
    return this.fire('sourcedata', { dataType: 'source', sourceId, tile: { state: 'loaded' } });
  }

  tileFailed(sourceId, status) {
    const tile = { state: 'errored' };
    if (status === 404) return this.fire('sourcedata', { dataType: 'source', sourceId, tile });
    const error = Object.assign(new Error(status ? `Bad response (${status})` : 'Failed to fetch'), status ? { status } : {});
    return this.fire('error', { error, sourceId, tile });
  }

  #checkLoaded() {
    if (!this.styleReady) throw new Error('Style is not done loading');
  }

  #newSource(id, definition) {
    const map = this;
    return {
      definition,
      data: definition.data,
      setDataCalls: 0,
      setData(data) {
        this.data = data;
        this.setDataCalls += 1;
        map.dataUpdates.push(id);
      },
    };
  }

  setStyle(style, options) {
    this.calls.push(['setStyle', style, options]);
    this.styles.push({ style, options });
    this.styleReady = false;
    this.sources.clear();
    this.layers = [];
    this.images.clear();
    this.pendingStyle = style;
    this.fire('styledataloading');
    if (this.loadsStyles) queueMicrotask(() => { if (this.pendingStyle === style) this.loadStyle(); });
  }

  isStyleLoaded() {
    return this.styleReady && this.fullyLoaded;
  }

  // Le style chargé tel qu'il a été posé ; rien tant qu'aucun n'est chargé.
  getStyle() {
    return this.styleReady ? this.loadedStyle : undefined;
  }

  loaded() {
    return this.isStyleLoaded();
  }

  addSource(id, definition) {
    this.#checkLoaded();
    if (this.sources.has(id)) throw new Error(`source ${id} exists`);
    this.sources.set(id, this.#newSource(id, definition));
  }

  getSource(id) {
    return this.sources.get(id);
  }

  removeSource(id) {
    if (this.layers.some((layer) => layer.source === id)) throw new Error(`source ${id} in use`);
    this.sources.delete(id);
  }

  addLayer(layer, beforeId) {
    this.#checkLoaded();
    if (this.getLayer(layer.id)) throw new Error(`layer ${layer.id} exists`);
    if (this.strictSources && layer.source && !this.sources.has(layer.source)) throw new Error(`no source ${layer.source}`);
    const index = beforeId === undefined ? -1 : this.layers.findIndex((candidate) => candidate.id === beforeId);
    // Une couche personnalisée est tenue comme le moteur la tient : son objet en `implementation`.
    const held = layer.type === 'custom' ? { id: layer.id, type: 'custom', implementation: layer } : structuredClone(layer);
    this.layers.splice(index < 0 ? this.layers.length : index, 0, held);
    this.addedLayers.push(layer.id);
  }

  getLayer(id) {
    return this.layers.find((layer) => layer.id === id);
  }

  removeLayer(id) {
    this.layers = this.layers.filter((layer) => layer.id !== id);
  }

  moveLayer(id, beforeId) {
    const layer = this.getLayer(id);
    if (!layer || (beforeId && !this.getLayer(beforeId))) throw new Error(`cannot move ${id}`);
    this.removeLayer(id);
    const index = beforeId ? this.layers.findIndex((candidate) => candidate.id === beforeId) : this.layers.length;
    this.layers.splice(index, 0, layer);
  }

  setPaintProperty(id, name, value) {
    const layer = this.getLayer(id);
    layer.paint = { ...layer.paint, [name]: value };
  }

  setLayoutProperty(id, name, value) {
    const layer = this.getLayer(id);
    if (!layer) throw new Error(`no layer ${id}`);
    layer.layout = { ...layer.layout, [name]: value };
    this.layoutCalls.push([id, name, value]);
  }

  visibilityOf(id) {
    return this.getLayer(id)?.layout?.visibility;
  }

  layerIds() {
    return this.layers.map((layer) => layer.id);
  }

  hasImage(id) {
    return this.images.has(id);
  }

  addImage(id, image, options) {
    if (this.images.has(id)) throw new Error(`image ${id} exists`);
    this.images.set(id, { image, options });
  }

  updateImage(id, image) {
    const known = this.images.get(id);
    if (!known) throw new Error(`no image ${id}`);
    this.images.set(id, { ...known, image, updates: (known.updates ?? 0) + 1 });
  }

  removeImage(id) {
    this.images.delete(id);
  }

  setMissingStyleImageResolver(resolver) {
    this.missingImageResolver = resolver;
    return this;
  }

  // Une tuile réclame des images, comme le vrai moteur : le résolveur d'abord ; la tuile reçoit
  // ce qui existe alors, et « styleimagemissing » ne part qu'ensuite, trop tard pour elle. Rend
  // les noms que la tuile a reçus.
  async requestImages(ids) {
    const missing = ids.filter((id) => !this.images.has(id));
    if (this.missingImageResolver) await Promise.allSettled(missing.map((id) => this.missingImageResolver(id)));
    const received = ids.filter((id) => this.images.has(id));
    for (const id of ids.filter((name) => !received.includes(name))) this.fire('styleimagemissing', { id });
    return received;
  }

  setLayerZoomRange(id, minzoom, maxzoom) {
    const layer = this.getLayer(id);
    if (!layer) throw new Error(`no layer ${id}`);
    Object.assign(layer, { minzoom, maxzoom });
  }

  // `rendered` : les objets sous le pointeur, la couche la plus haute d'abord.
  queryRenderedFeatures(point, options) {
    this.queries.push({ point, layers: options.layers });
    if (this.queryError) throw this.queryError;
    return this.rendered.filter((feature) => options.layers.includes(feature.layer.id));
  }

  resize(...args) {
    this.resizes += 1;
    this.calls.push(['resize', ...args]);
    return this;
  }

  getCanvas() {
    return this.canvas;
  }

  getContainer() {
    return this.container;
  }

  getCanvasContainer() {
    return this.canvasContainer;
  }

  getCenter() {
    return this.center;
  }

  getZoom() {
    return this.zoom;
  }

  getMinZoom() {
    return this.options.minZoom;
  }

  getMaxZoom() {
    return this.options.maxZoom;
  }

  getBounds() {
    return { getSouth: () => 43, getWest: () => 5, getNorth: () => 44, getEast: () => 6 };
  }

  // Projection factice : 100 px par degré depuis (0, 0).
  project([lng, lat]) {
    return { x: lng * 100, y: -lat * 100 };
  }

  unproject([x, y]) {
    return { lng: x / 100, lat: -y / 100 };
  }
}

for (const name of ['setMinZoom', 'setMaxZoom', 'easeTo', 'flyTo', 'fitBounds', 'panBy', 'stop', 'triggerRepaint', 'addControl', 'removeControl', 'remove']) {
  FakeMap.prototype[name] = function record(...args) {
    this.calls.push([name, ...args]);
    return this;
  };
}

// Un moteur hors document, pour les modules qui le reçoivent tout fait. Par défaut le style est
// posé et chargé, tuiles comprises, et chaque `setStyle` se charge de lui-même.
export function fakeEngine({ style = { layers: [] }, styleReady = true, tilesLoaded = true, loadsStyles = true, options } = {}) {
  const engine = new FakeMap(options);
  engine.setStyle(style);
  engine.calls = [];
  engine.styles = [];
  if (styleReady) engine.loadStyle();
  engine.fullyLoaded = tilesLoaded;
  engine.loadsStyles = loadsStyles;
  return engine;
}

export class FakeMarker extends FakeEmitter {
  constructor(options) {
    super();
    this.options = options;
    this.element = options.element;
    this.element.classList.add('maplibregl-marker');
    this.map = null;
    this.opacity = options.opacity;
    FakeMarker.created.push(this);
  }

  static created = [];

  setLngLat([lng, lat]) {
    this.lngLat = { lng, lat };
    return this;
  }

  getLngLat() {
    return this.lngLat;
  }

  setOpacity(value) {
    this.opacity = value;
    return this;
  }

  setDraggable(value) {
    this.options = { ...this.options, draggable: value };
    return this;
  }

  isDraggable() {
    return Boolean(this.options.draggable);
  }

  addTo(map) {
    this.map = map;
    map.getCanvasContainer().append(this.element);
    return this;
  }

  remove() {
    this.element.remove();
    this.map = null;
    return this;
  }
}

export class FakePopup {
  constructor(options) {
    this.options = options;
    this.element = null;
    this.map = null;
  }

  setLngLat([lng, lat]) {
    this.lngLat = { lng, lat };
    return this;
  }

  setHTML(html) {
    this.html = html;
    return this;
  }

  addTo(map) {
    this.map = map;
    this.element = document.createElement('div');
    this.element.className = 'maplibregl-popup';
    this.element.innerHTML = this.html;
    map.getContainer().append(this.element);
    FakePopup.opened.push(this);
    return this;
  }

  static opened = [];

  isOpen() {
    return this.map !== null;
  }

  getElement() {
    return this.element;
  }

  remove() {
    this.element?.remove();
    this.map = null;
    return this;
  }
}

// L'espace de noms du moteur : constructeurs, et chargeurs par schéma (`addProtocol`), notés.
// `removable` faux : un moteur sans `removeProtocol`.
export function fakeMaplibreNamespace({ removable = true } = {}) {
  const loaders = new Map();
  const calls = [];
  const namespace = {
    Map: FakeMap,
    Marker: FakeMarker,
    Popup: FakePopup,
    calls,
    loaders,
    addProtocol(name, loader) {
      calls.push(['addProtocol', name]);
      loaders.set(name, loader);
    },
  };
  if (removable) {
    namespace.removeProtocol = (name) => {
      calls.push(['removeProtocol', name]);
      loaders.delete(name);
    };
  }
  return namespace;
}

export function installFakeMaplibre() {
  const saved = Object.getOwnPropertyDescriptor(globalThis, 'maplibregl');
  FakeMap.instances = [];
  FakeMarker.created = [];
  FakePopup.opened = [];
  globalThis.maplibregl = fakeMaplibreNamespace();
  return {
    restore() {
      if (saved) Object.defineProperty(globalThis, 'maplibregl', saved);
      else delete globalThis.maplibregl;
    },
  };
}

// Événement du document minimal pour les événements du moteur.
export function domEvent({ prevented = false } = {}) {
  return {
    defaultPrevented: prevented,
    stopped: false,
    preventDefault() {
      this.defaultPrevented = true;
    },
    stopPropagation() {
      this.stopped = true;
    },
    stopImmediatePropagation() {
      this.stopped = true;
    },
  };
}

// Une vue de carte montée sur le faux moteur, dans un document de test ; `remove()` défait tout.
export function mountMapView() {
  const dom = installDom({ html: '<div id="map"></div>' });
  const fake = installFakeMaplibre();
  const view = new MapView('map');
  return {
    dom,
    view,
    map: view.getMaplibreMap(),
    remove() {
      fake.restore();
      dom.remove();
    },
  };
}

// Mètres le long de l'équateur → degrés de longitude.
const metresToDegrees = (metres) => (metres / EARTH_RADIUS_M) * (180 / Math.PI);

// Doublure de l'objet carte de la page sur le moteur factice : elle note les appels de caméra,
// de contrôles et de groupes. `nmPerPx` : distance au sol d'un pixel à mi-hauteur, le long de
// l'équateur.
export function mapViewDouble({ zoom = 8, renderer = fakeEngine(), bounds = latLngBounds([43, 5], [44, 6]), nmPerPx = 0.05, layers = [] } = {}) {
  const hub = new FakeEmitter();
  const view = {
    on: (types, fn) => hub.on(types, fn),
    off: (types, fn) => hub.off(types, fn),
    fire: (type, event) => hub.fire(type, event),
    count: (type) => hub.listenerCount(type),
    renderer,
    zoom,
    bounds,
    nmPerPx,
    minZoom: 2.5,
    maxZoom: 13,
    zoomCalls: [],
    controls: [],
    layers: new Set(layers),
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
    hasLayer: (group) => view.layers.has(group),
    addLayer(group) {
      view.layers.add(group);
      return view;
    },
    removeLayer(group) {
      view.layers.delete(group);
      return view;
    },
    // Remonte l'objet de tracé de la carte au sommet, s'il est posé.
    bringPathLayersToFront() {
      if (renderer.getLayer('ventrel-path-1')) renderer.moveLayer('ventrel-path-1');
    },
  };
  return view;
}

// Le contrôle posé par la carte dont l'élément porte la classe donnée.
export function controlWithClass(view, className) {
  return view.controls.find(({ element }) => element.classList.contains(className));
}
