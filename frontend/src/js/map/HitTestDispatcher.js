// Détection partagée des couches du moteur : une seule série d'écoutes sur la carte et une seule
// requête des objets rendus par événement du pointeur, limitée aux couches qui ont une écoute
// pour ce type. Les couches sans écoute (graduations, cercles décoratifs) ne coûtent rien.

import { normalizeMapEvent } from './MapEvents.js';

const HOVER_TYPES = ['mousemove', 'mouseover', 'mouseout'];
const DISCRETE_TYPES = ['click', 'dblclick', 'mousedown', 'mouseup', 'contextmenu'];

export class HitTestDispatcher {
  #map;
  // Identifiant de couche → émetteur, dans l'ordre d'inscription.
  #layers = new Map();
  // Couches sous le pointeur au dernier survol.
  #hovered = new Set();
  #installed = false;

  constructor(rendererMap) {
    this.#map = rendererMap;
  }

  get(layerId) {
    return this.#layers.get(layerId);
  }

  register(layerId, emitter) {
    this.#layers.set(layerId, emitter);
    this.#install();
    return emitter;
  }

  unregister(layerId) {
    this.#layers.delete(layerId);
    this.#hovered.delete(layerId);
  }

  #install() {
    if (this.#installed) return;
    this.#installed = true;
    this.#map.on('mousemove', (event) => this.#hover(event));
    // « mouseout » du moteur : le pointeur a quitté le canevas.
    this.#map.on('mouseout', (event) => this.#clearHover(event));
    for (const type of DISCRETE_TYPES) this.#map.on(type, (event) => this.#dispatch(type, event));
  }

  // Couches inscrites, présentes dans le style courant, dont l'émetteur écoute l'un des types.
  #candidates(types) {
    const ids = [];
    for (const [id, emitter] of this.#layers) {
      if (this.#map.getLayer(id) && types.some((type) => emitter.hasListeners(type))) ids.push(id);
    }
    return ids;
  }

  // Objets touchés groupés par couche, la plus haute d'abord, dans l'ordre du moteur. Une
  // requête qui échoue (style en cours de remplacement) ne touche rien.
  #query(types, event) {
    const hits = new Map();
    const layers = this.#candidates(types);
    if (layers.length === 0) return hits;
    let features;
    try {
      features = this.#map.queryRenderedFeatures(event.point, { layers });
    } catch {
      return hits;
    }
    for (const feature of features ?? []) {
      const id = feature.layer?.id;
      if (!hits.has(id)) hits.set(id, []);
      hits.get(id).push(feature);
    }
    return hits;
  }

  #hover(event) {
    const hits = this.#query(HOVER_TYPES, event);
    if (hits.size === 0 && this.#hovered.size === 0) return;
    const normalized = normalizeMapEvent(event);
    const previous = this.#hovered;
    this.#hovered = new Set(hits.keys());
    for (const id of previous) {
      if (!hits.has(id)) this.#layers.get(id)?.fire('mouseout', normalized);
    }
    for (const [id, features] of hits) {
      const emitter = this.#layers.get(id);
      if (!emitter) continue;
      const data = { ...normalized, features };
      if (!previous.has(id)) emitter.fire('mouseover', data);
      emitter.fire('mousemove', data);
    }
  }

  #clearHover(event) {
    if (this.#hovered.size === 0) return;
    const normalized = normalizeMapEvent(event);
    const hovered = this.#hovered;
    this.#hovered = new Set();
    for (const id of hovered) this.#layers.get(id)?.fire('mouseout', normalized);
  }

  // Une couche sert l'événement puis celles du dessous, sauf si son écoute vient d'empêcher
  // l'action par défaut : c'est le changement pendant l'appel qui compte, car le moteur empêche
  // lui-même celle de certains gestes.
  #dispatch(type, event) {
    const hits = this.#query([type], event);
    if (hits.size === 0) return;
    const normalized = normalizeMapEvent(event);
    const domEvent = normalized.originalEvent;
    for (const [id, features] of hits) {
      const emitter = this.#layers.get(id);
      if (!emitter) continue;
      const preventedBefore = Boolean(domEvent.defaultPrevented);
      emitter.fire(type, { ...normalized, features });
      if (!preventedBefore && domEvent.defaultPrevented) return;
    }
  }
}
