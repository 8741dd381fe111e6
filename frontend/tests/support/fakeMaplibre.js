// Moteur de carte factice publié sous `globalThis.maplibregl` : carte (événements, style, sources,
// couches, requête des objets rendus), marqueurs et fiches. Il suffit d'un document installé
// (support/dom.js). Le style n'accepte sources et couches qu'après `loadStyle()`, comme le vrai.

import { MapView } from '../../src/js/map/MapView.js';
import { installDom } from './dom.js';

class FakeEmitter {
  #listeners = new Map();

  on(type, fn) {
    if (!this.#listeners.has(type)) this.#listeners.set(type, []);
    this.#listeners.get(type).push(fn);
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

  off(type, fn) {
    const list = this.#listeners.get(type) ?? [];
    const index = list.findIndex((listener) => listener === fn || listener.original === fn);
    if (index >= 0) list.splice(index, 1);
    return this;
  }

  fire(type, data = {}) {
    for (const listener of [...(this.#listeners.get(type) ?? [])]) listener({ type, target: this, ...data });
    return this;
  }

  listenerCount(type) {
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

export class FakeMap extends FakeEmitter {
  constructor(options) {
    super();
    this.options = options;
    this.calls = [];
    this.queries = [];
    this.rendered = [];
    this.queryError = null;
    this.styleReady = false;
    this.fullyLoaded = false;
    this.sources = new Map();
    this.layers = [];
    this.zoom = options.zoom;
    this.center = { lng: options.center[0], lat: options.center[1] };
    this.container = typeof options.container === 'string' ? document.getElementById(options.container) : options.container;
    this.canvasContainer = document.createElement('div');
    this.canvasContainer.className = 'maplibregl-canvas-container';
    this.canvas = document.createElement('canvas');
    this.canvasContainer.append(this.canvas);
    this.container.append(this.canvasContainer);
    this.rendererAttributionClicks = 0;
    if (options.attributionControl !== false) {
      this.container.insertAdjacentHTML('beforeend',
        '<details class="maplibregl-ctrl maplibregl-ctrl-attrib"><summary class="maplibregl-ctrl-attrib-button"></summary></details>');
      this.container.querySelector('.maplibregl-ctrl-attrib-button')
        .addEventListener('click', () => { this.rendererAttributionClicks += 1; });
    }
    for (const name of ['dragPan', 'boxZoom', 'scrollZoom', 'doubleClickZoom', 'touchZoomRotate']) this[name] = new FakeHandler();
    FakeMap.instances.push(this);
  }

  static instances = [];

  // Le style accepte sources et couches et « style.load » part ; les tuiles chargent encore.
  loadStyle() {
    this.styleReady = true;
    this.fire('style.load');
  }

  #checkLoaded() {
    if (!this.styleReady) throw new Error('Style is not done loading');
  }

  setStyle(style, options) {
    this.calls.push(['setStyle', style, options]);
    this.styleReady = false;
    this.sources.clear();
    this.layers = [];
  }

  isStyleLoaded() {
    return this.styleReady && this.fullyLoaded;
  }

  loaded() {
    return this.isStyleLoaded();
  }

  addSource(id, definition) {
    this.#checkLoaded();
    if (this.sources.has(id)) throw new Error(`source ${id} exists`);
    const source = {
      definition,
      data: definition.data,
      setDataCalls: 0,
      setData(data) {
        this.data = data;
        this.setDataCalls += 1;
      },
    };
    this.sources.set(id, source);
  }

  getSource(id) {
    return this.sources.get(id);
  }

  addLayer(layer) {
    this.#checkLoaded();
    if (this.getLayer(layer.id)) throw new Error(`layer ${layer.id} exists`);
    this.layers.push(structuredClone(layer));
  }

  getLayer(id) {
    return this.layers.find((layer) => layer.id === id);
  }

  removeLayer(id) {
    this.layers = this.layers.filter((layer) => layer.id !== id);
  }

  moveLayer(id) {
    const layer = this.getLayer(id);
    this.removeLayer(id);
    this.layers.push(layer);
  }

  setPaintProperty(id, name, value) {
    this.getLayer(id).paint[name] = value;
  }

  layerIds() {
    return this.layers.map((layer) => layer.id);
  }

  // `rendered` : les objets sous le pointeur, la couche la plus haute d'abord.
  queryRenderedFeatures(point, options) {
    this.queries.push({ point, layers: options.layers });
    if (this.queryError) throw this.queryError;
    return this.rendered.filter((feature) => options.layers.includes(feature.layer.id));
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

for (const name of ['setMinZoom', 'setMaxZoom', 'easeTo', 'flyTo', 'panBy', 'stop', 'resize', 'triggerRepaint', 'addControl', 'removeControl']) {
  FakeMap.prototype[name] = function record(...args) {
    this.calls.push([name, ...args]);
    return this;
  };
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

export function installFakeMaplibre() {
  const saved = Object.getOwnPropertyDescriptor(globalThis, 'maplibregl');
  FakeMap.instances = [];
  FakeMarker.created = [];
  FakePopup.opened = [];
  globalThis.maplibregl = { Map: FakeMap, Marker: FakeMarker, Popup: FakePopup };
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
