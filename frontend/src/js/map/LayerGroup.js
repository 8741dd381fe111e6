// Groupe d'objets de carte : attaché, il attache ses enfants à la carte, y compris ceux ajoutés
// plus tard ; détaché, il les détache.

import { MapObject } from './MapObject.js';

export class LayerGroup extends MapObject {
  #children = new Set();

  addLayer(object) {
    if (!object) return this;
    object._group = this;
    this.#children.add(object);
    this._map?.addLayer(object);
    return this;
  }

  removeLayer(object) {
    if (!this.#children.has(object)) return this;
    object._map?.removeLayer(object);
    this.#children.delete(object);
    object._group = null;
    return this;
  }

  clearLayers() {
    for (const child of [...this.#children]) this.removeLayer(child);
    return this;
  }

  eachLayer(fn, context) {
    for (const child of [...this.#children]) fn.call(context, child);
    return this;
  }

  hasLayer(object) {
    return this.#children.has(object);
  }

  _attach(map) {
    super._attach(map);
    for (const child of this.#children) map.addLayer(child);
  }

  _detach() {
    for (const child of this.#children) this._map.removeLayer(child);
    super._detach();
  }
}
