// Socle des objets posés sur la carte : identifiant, options, carte et groupe qui les tiennent.
// La carte leur dit `_attach` (carte) et `_detach()`, et appelle leur `_install()` éventuel à
// chaque chargement de style.

import { Evented } from './Evented.js';

let lastObjectNumber = 0;

export class MapObject extends Evented {
  constructor(options = {}) {
    super();
    lastObjectNumber += 1;
    this.id = `ventrel-object-${lastObjectNumber}`;
    this.options = { ...options };
    this._map = null;
    this._group = null;
    this._tooltip = null;
    this._popup = null;
  }

  // La cible est la carte ou un groupe.
  addTo(target) {
    target.addLayer(this);
    return this;
  }

  remove() {
    this._group?.removeLayer(this);
    this._map?.removeLayer(this);
    return this;
  }

  setStyle(options) {
    Object.assign(this.options, options);
    this._refresh();
    return this;
  }

  // Fiche de survol : texte HTML, options `interactive`, `closeDelay` (ms), `className`, `maxWidth`.
  bindTooltip(html, options = {}) {
    this._tooltip = { html, options };
    return this;
  }

  // Fiche épinglée par un clic : options `closeButton` (vrai par défaut), `className`, `maxWidth`.
  bindPopup(html, options = {}) {
    this._popup = { html, options };
    return this;
  }

  _attach(map) {
    this._map = map;
  }

  _detach() {
    this._map = null;
  }

  _refresh() {}
}
