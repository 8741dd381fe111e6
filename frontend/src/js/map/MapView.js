// La carte unique de la page, autour de la carte du moteur : coordonnées { lat, lng } dans les
// événements et les conversions, objets de carte qui survivent aux changements de style,
// détection partagée des couches, navigation au pavé tactile et garde du contexte WebGL.
// L'interface du moteur reste accessible par `getMaplibreMap()`.

import { GLYPHS_URL } from '../config.js';
import { isMobileLayout } from '../ui/Layout.js';
import { latLonToPixel, pixelToLatLon } from '../utils/geo.js';
import { installAttributionToggle } from './AttributionToggle.js';
import { DesktopTrackpadNavigation } from './DesktopTrackpadNavigation.js';
import { Evented, eventTypes } from './Evented.js';
import { GeoPath } from './GeoPath.js';
import { HitTestDispatcher } from './HitTestDispatcher.js';
import { normalizeMapEvent } from './MapEvents.js';
import { PathFeatureStore } from './PathFeatureStore.js';
import { clampLat, latLng, latLngBounds, Point, screenPoint } from './geometry.js';
import { installWebglContextGuard } from './WebglContextGuard.js';

export { stopMapEvent } from './MapEvents.js';

// Sur tablette et téléphone : moins de mémoire graphique pendant les longs vols, pas de fondu
// des symboles à chaque image quand la caméra suit l'avion.
const MOBILE_TILE_CACHE_ZOOM_LEVELS = 3;
// Sur ordinateur aussi, le cache des tuiles sorties de la vue est borné : aux 5 niveaux du moteur,
// une trentaine de sources (relief, surcouches, route) gardaient chacune cinq écrans de tuiles,
// plus de 200 Mo du processus web après un tour de France. Deux écrans suffisent à revenir sur
// ses pas et à changer d'un niveau de zoom sans recharger.
const DESKTOP_TILE_CACHE_ZOOM_LEVELS = 2;

function emptyStyle() {
  return {
    version: 8,
    glyphs: GLYPHS_URL,
    sources: {},
    layers: [{ id: 'ventrel-background', type: 'background', paint: { 'background-color': '#0a0f1a' } }],
  };
}

function rendererOptions(container, options) {
  const settings = {
    container,
    style: emptyStyle(),
    center: latLng(options.center ?? [0, 0]).toArray(),
    zoom: options.zoom ?? 0,
    minZoom: options.minZoom ?? 0,
    maxZoom: options.maxZoom ?? 22,
    attributionControl: options.attributionControl === false ? false : { compact: true },
    dragRotate: false,
    pitchWithRotate: false,
    touchPitch: false,
    renderWorldCopies: false,
    maxTileCacheZoomLevels: DESKTOP_TILE_CACHE_ZOOM_LEVELS,
  };
  if (isMobileLayout()) {
    settings.maxTileCacheZoomLevels = MOBILE_TILE_CACHE_ZOOM_LEVELS;
    settings.fadeDuration = 0;
  }
  return settings;
}

// Une durée n'est passée que sans animation, et elle vaut alors 0 : une clé sans valeur
// laisserait la caméra immobile, l'absence de clé laisse la durée par défaut du moteur.
function cameraDuration(options) {
  return options?.animate === false ? { duration: 0 } : {};
}

export class MapView {
  #map;
  // Objets de carte attachés, dans l'ordre d'attachement.
  #objects = new Set();
  #paths;
  #hitTesting;
  // Type → fonction → [{ context, wrapper }] des abonnements de `on` et `once`.
  #bindings = new Map();

  constructor(container, options = {}) {
    const map = new globalThis.maplibregl.Map(rendererOptions(container, options));
    this.#map = map;
    installAttributionToggle(map.getContainer());
    installWebglContextGuard(map);
    this.#paths = new PathFeatureStore(map);
    this.#hitTesting = new HitTestDispatcher(map);
    this.dragging = {
      enable: () => map.dragPan.enable(),
      disable: () => map.dragPan.disable(),
      enabled: () => map.dragPan.isEnabled(),
    };
    this.boxZoom = map.boxZoom;
    // La seule fiche épinglée de la carte (objets de carte).
    this.pinnedPopup = null;
    map.touchZoomRotate.disableRotation();
    if (options.doubleClickZoom === false) map.doubleClickZoom.disable();
    if (options.smoothWheelZoom === true) {
      new DesktopTrackpadNavigation(map, { zoomSensitivity: options.smoothSensitivity }).enable();
    } else if (options.scrollWheelZoom === false) {
      map.scrollZoom.disable();
    }
    // Chaque remplacement de style vide le moteur : les objets attachés se réinstallent.
    map.on('style.load', () => {
      for (const object of [...this.#objects]) object._install?.();
    });
  }

  getMaplibreMap() {
    return this.#map;
  }

  getContainer() {
    return this.#map.getContainer();
  }

  // Caméra

  getCenter() {
    return latLng(this.#map.getCenter());
  }

  getZoom() {
    return this.#map.getZoom();
  }

  getMinZoom() {
    return this.#map.getMinZoom();
  }

  getMaxZoom() {
    return this.#map.getMaxZoom();
  }

  setMinZoom(zoom) {
    this.#map.setMinZoom(zoom);
    return this;
  }

  setMaxZoom(zoom) {
    this.#map.setMaxZoom(zoom);
    return this;
  }

  setZoom(zoom, options) {
    this.#map.easeTo({ zoom, ...cameraDuration(options) });
    return this;
  }

  setView(center, zoom, options) {
    this.#map.easeTo({ center: latLng(center).toArray(), zoom: zoom ?? this.getZoom(), ...cameraDuration(options) });
    return this;
  }

  // Un objet de caméra du moteur (avec `center`) lui est passé tel quel.
  flyTo(center, zoom, options) {
    if (center !== null && typeof center === 'object' && !Array.isArray(center) && 'center' in center) {
      this.#map.flyTo(center);
    } else {
      this.#map.flyTo({ center: latLng(center).toArray(), zoom: zoom ?? this.getZoom(), ...options });
    }
    return this;
  }

  // Emprise au format du moteur ([[ouest, sud], [est, nord]]) et options du moteur.
  fitBounds(bounds, options) {
    this.#map.fitBounds(bounds, options);
    return this;
  }

  panBy(offset, options) {
    const { x, y } = screenPoint(offset);
    this.#map.panBy([x, y], cameraDuration(options));
    return this;
  }

  stop() {
    this.#map.stop();
    return this;
  }

  resize() {
    this.#map.resize();
    return this;
  }

  // Conversions

  getBounds() {
    const bounds = this.#map.getBounds();
    return latLngBounds([bounds.getSouth(), bounds.getWest()], [bounds.getNorth(), bounds.getEast()]);
  }

  getSize() {
    const container = this.getContainer();
    return new Point(container.clientWidth, container.clientHeight);
  }

  latLngToContainerPoint(position) {
    const { x, y } = this.#map.project(latLng(position).toArray());
    return new Point(x, y);
  }

  containerPointToLatLng(point) {
    const { x, y } = screenPoint(point);
    return latLng(this.#map.unproject([x, y]));
  }

  // Point du conteneur sous un événement de souris du document, calculé comme le moteur le fait
  // (bord et mise à l'échelle CSS du conteneur compris) : pour les écoutes qui prennent le clic
  // avant lui.
  mouseEventToContainerPoint(event) {
    const container = this.getContainer();
    const rect = container.getBoundingClientRect();
    const scaleX = rect.width / container.offsetWidth || 1;
    const scaleY = rect.height / container.offsetHeight || 1;
    return new Point(
      (event.clientX - rect.left) / scaleX - container.clientLeft,
      (event.clientY - rect.top) / scaleY - container.clientTop,
    );
  }

  mouseEventToLatLng(event) {
    return this.containerPointToLatLng(this.mouseEventToContainerPoint(event));
  }

  // Web Mercator de la page : un monde de 512 px au zoom 0, la taille des tuiles du moteur,
  // soit les tuiles de 256 px au zoom suivant.
  project(position, zoom) {
    const { lat, lng } = latLng(position);
    const { x, y } = latLonToPixel(clampLat(lat), lng, (zoom ?? this.getZoom()) + 1);
    return new Point(x, y);
  }

  unproject(point, zoom) {
    const { x, y } = screenPoint(point);
    return latLng(pixelToLatLon(x, y, (zoom ?? this.getZoom()) + 1));
  }

  // Style et contrôles

  setStyle(style, options) {
    this.#map.setStyle(style, options);
    return this;
  }

  isStyleLoaded() {
    return this.#map.isStyleLoaded();
  }

  loaded() {
    return this.#map.loaded();
  }

  addControl(control, position) {
    this.#map.addControl(control, position);
    return this;
  }

  removeControl(control) {
    this.#map.removeControl(control);
    return this;
  }

  // Objets de carte

  addLayer(object) {
    if (!object || this.#objects.has(object)) return this;
    this.#objects.add(object);
    object._attach(this);
    return this;
  }

  removeLayer(object) {
    if (!this.#objects.has(object)) return this;
    object._detach();
    this.#objects.delete(object);
    return this;
  }

  hasLayer(object) {
    return this.#objects.has(object);
  }

  // Le poseur des couches GL l'appelle à la fin de chaque passe : les tracés restent au-dessus
  // des couches de l'application.
  bringPathLayersToFront() {
    for (const object of this.#objects) {
      if (!(object instanceof GeoPath)) continue;
      for (const id of object.layerIds()) {
        if (this.#map.getLayer(id)) this.#map.moveLayer(id);
      }
    }
    return this;
  }

  // Services des tracés : source partagée et détection.

  setPathFeature(id, feature) {
    this.#paths.set(id, feature);
  }

  removePathFeature(id) {
    this.#paths.remove(id);
  }

  ensurePathSource() {
    this.#paths.ensureSource();
  }

  // Les changements de tracés faits dans `run` partent ensemble au moteur.
  batchPathUpdates(run) {
    return this.#paths.batch(run);
  }

  registerHitLayer(layerId, emitter) {
    this.#hitTesting.register(layerId, emitter);
  }

  unregisterHitLayer(layerId) {
    this.#hitTesting.unregister(layerId);
  }

  // Détection d'une couche posée hors des objets de carte : un producteur qui dessine beaucoup
  // d'éléments dans une couche s'abonne à son émetteur et les distingue par `event.features`.
  createHitTarget(layerId) {
    return this.#hitTesting.get(layerId) ?? this.#hitTesting.register(layerId, new Evented());
  }

  removeHitTarget(layerId) {
    this.#hitTesting.unregister(layerId);
    return this;
  }

  // Événements du moteur, à charge normalisée

  on(types, fn, context) {
    for (const type of eventTypes(types)) this.#subscribe(type, fn, context, false);
    return this;
  }

  once(types, fn, context) {
    for (const type of eventTypes(types)) this.#subscribe(type, fn, context, true);
    return this;
  }

  // Sans nom, rien n'est retiré.
  off(types, fn, context) {
    for (const type of eventTypes(types)) {
      for (const [listener, records] of [...(this.#bindings.get(type) ?? [])]) {
        if (fn !== undefined && listener !== fn) continue;
        for (const record of [...records]) {
          if (context !== undefined && record.context !== context) continue;
          this.#map.off(type, record.wrapper);
          this.#forget(type, listener, record);
        }
      }
    }
    return this;
  }

  #subscribe(type, fn, context, once) {
    if (!this.#bindings.has(type)) this.#bindings.set(type, new Map());
    const byFunction = this.#bindings.get(type);
    if (!byFunction.has(fn)) byFunction.set(fn, []);
    const record = { context, wrapper: null };
    record.wrapper = (event) => {
      if (once) this.#forget(type, fn, record);
      fn.call(context ?? this, normalizeMapEvent(event));
    };
    byFunction.get(fn).push(record);
    if (once) this.#map.once(type, record.wrapper);
    else this.#map.on(type, record.wrapper);
  }

  #forget(type, fn, record) {
    const byFunction = this.#bindings.get(type);
    const records = byFunction?.get(fn);
    const index = records?.indexOf(record) ?? -1;
    if (index < 0) return;
    records.splice(index, 1);
    if (records.length === 0) byFunction.delete(fn);
    if (byFunction.size === 0) this.#bindings.delete(type);
  }
}
