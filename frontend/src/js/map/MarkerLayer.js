// Marqueur HTML : un élément du document placé par le moteur au-dessus du canevas. Il ne craint
// pas les remplacements de style.

import { latLng } from './geometry.js';
import { MapObject } from './MapObject.js';
import { MarkerCards } from './MarkerCards.js';

// Événements du pointeur de l'élément → événements du marqueur.
const POINTER_EVENTS = [
  ['click', 'click'],
  ['dblclick', 'dblclick'],
  ['mousedown', 'mousedown'],
  ['mouseup', 'mouseup'],
  ['mouseenter', 'mouseover'],
  ['mouseleave', 'mouseout'],
  ['contextmenu', 'contextmenu'],
];
const DRAG_EVENTS = ['dragstart', 'drag', 'dragend'];

// Bloc de classe `className` (sinon « ventrel-marker ») : le HTML de l'icône, puis son image.
function markerElement(icon) {
  const element = document.createElement('div');
  element.className = icon.className || 'ventrel-marker';
  if (icon.html) element.innerHTML = icon.html;
  if (icon.iconUrl) {
    const image = document.createElement('img');
    image.src = icon.iconUrl;
    image.alt = '';
    element.append(image);
  }
  if (icon.iconSize) {
    element.style.width = `${icon.iconSize[0]}px`;
    element.style.height = `${icon.iconSize[1]}px`;
  }
  return element;
}

// Décalage qui pose le pixel `iconAnchor` de l'icône sur la position (son centre sans ancre).
function anchorOffset(icon) {
  if (!icon.iconAnchor) return [0, 0];
  const [width, height] = icon.iconSize ?? [0, 0];
  return [width / 2 - icon.iconAnchor[0], height / 2 - icon.iconAnchor[1]];
}

export class MarkerLayer extends MapObject {
  #position;
  #icon;
  #rendererMarker = null;
  #element = null;
  #cards = new MarkerCards(this);

  // Icône : `className`, `html`, `iconUrl`, `iconSize` [l, h], `iconAnchor` [x, y] ; options
  // `opacity`, `interactive`, `zIndexOffset`, `draggable`.
  constructor(position, options = {}) {
    super(options);
    this.#position = latLng(position);
    this.#icon = options.icon ?? {};
  }

  setLatLng(position) {
    this.#position = latLng(position);
    this.#rendererMarker?.setLngLat(this.#position.toArray());
    return this;
  }

  getLatLng() {
    return this.#rendererMarker ? latLng(this.#rendererMarker.getLngLat()) : this.#position;
  }

  getElement() {
    return this.#element;
  }

  // Attaché : détaché puis rattaché, avec un nouvel élément.
  setIcon(icon) {
    this.#icon = icon ?? {};
    const map = this._map;
    if (map) {
      this._detach();
      this._attach(map);
    }
    return this;
  }

  // Sans recréer l'élément : un marqueur sélectionné devient déplaçable, puis ne l'est plus.
  setDraggable(value) {
    this.options.draggable = Boolean(value);
    this.#rendererMarker?.setDraggable(this.options.draggable);
    return this;
  }

  setOpacity(value) {
    this.options.opacity = value;
    this.#rendererMarker?.setOpacity(value);
    return this;
  }

  bindTooltip(html, options) {
    super.bindTooltip(html, options);
    if (this.#element) this.#cards.bind(this.#element);
    return this;
  }

  bindPopup(html, options) {
    super.bindPopup(html, options);
    if (this.#element) this.#cards.bind(this.#element);
    return this;
  }

  _attach(map) {
    super._attach(map);
    const { opacity, interactive, zIndexOffset, draggable } = this.options;
    const element = markerElement(this.#icon);
    if (interactive === false) element.style.pointerEvents = 'none';
    if (zIndexOffset !== undefined && zIndexOffset !== null) element.style.zIndex = String(zIndexOffset);
    const markerOptions = { element, anchor: 'center', offset: anchorOffset(this.#icon), draggable: Boolean(draggable) };
    // L'opacité passe par le moteur, qui la réécrit sur l'élément à chaque mise à jour.
    if (opacity !== undefined && opacity !== null) markerOptions.opacity = opacity;
    const rendererMarker = new globalThis.maplibregl.Marker(markerOptions)
      .setLngLat(this.#position.toArray())
      .addTo(map.getMaplibreMap());
    for (const type of DRAG_EVENTS) {
      rendererMarker.on(type, (event) => {
        this.#position = latLng(rendererMarker.getLngLat());
        this.fire(type, { ...event, latlng: this.#position, originalEvent: event.originalEvent ?? event });
      });
    }
    for (const [domType, type] of POINTER_EVENTS) {
      element.addEventListener(domType, (event) => this.fire(type, { originalEvent: event, latlng: this.getLatLng() }));
    }
    this.#rendererMarker = rendererMarker;
    this.#element = element;
    this.#cards.bind(element);
  }

  _detach() {
    this.#cards.closeAll();
    this.#rendererMarker?.remove();
    this.#rendererMarker = null;
    this.#element = null;
    super._detach();
  }
}
