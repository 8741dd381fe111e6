// Tracés dessinés par le moteur : cercle, rectangle et polyligne (tout autre genre se dessine en
// polyligne). Leurs objets vivent dans la source partagée de la carte, chaque couche filtrée sur
// `_src` = l'identifiant du tracé. Aucun tracé n'écoute le moteur lui-même : la détection partagée
// de la carte n'interroge que les couches dont l'objet a une écoute pour l'événement.

import { latLng, LatLngBounds, latLngBounds } from './geometry.js';
import { MapObject } from './MapObject.js';
import { PATH_SOURCE } from './PathFeatureStore.js';

export const DEFAULT_PATH_COLOR = '#3388ff';
// Le moteur ne détecte pas une géométrie tout à fait transparente ; une alpha infime garde les
// zones de saisie invisibles et détectables.
export const INTERACTIVE_HIT_OPACITY = 0.001;

const DEFAULT_WEIGHT = 3;
const DEFAULT_OPACITY = 1;
const DEFAULT_FILL_OPACITY = 0.2;
const DEFAULT_RADIUS = 6;
const DEFAULT_LINE_SHAPE = 'round';

function numberOr(value, fallback) {
  const number = value === null || value === undefined ? NaN : Number(value);
  return Number.isNaN(number) ? fallback : number;
}

// Valeurs de peinture tirées des options.
function paintValues(options) {
  const interactive = Boolean(options.interactive);
  let color = options.color || DEFAULT_PATH_COLOR;
  if (interactive && String(color).toLowerCase() === 'transparent') color = '#000000';
  let opacity = numberOr(options.opacity, DEFAULT_OPACITY);
  if (interactive && opacity <= 0) opacity = INTERACTIVE_HIT_OPACITY;
  return {
    color,
    opacity,
    weight: numberOr(options.weight, DEFAULT_WEIGHT),
    fillColor: options.fillColor || color,
    fillOpacity: numberOr(options.fillOpacity, DEFAULT_FILL_OPACITY),
    radius: numberOr(options.radius, DEFAULT_RADIUS),
  };
}

function circlePaint(paint) {
  return {
    'circle-radius': paint.radius,
    'circle-color': paint.fillColor,
    'circle-opacity': paint.fillOpacity,
    'circle-stroke-color': paint.color,
    'circle-stroke-width': paint.weight,
    'circle-stroke-opacity': paint.opacity,
  };
}

function linePaint(paint) {
  return { 'line-color': paint.color, 'line-width': paint.weight, 'line-opacity': paint.opacity };
}

function fillPaint(paint) {
  return { 'fill-color': paint.fillColor, 'fill-opacity': paint.fillOpacity };
}

function setPaint(rendererMap, layerId, paint) {
  for (const [name, value] of Object.entries(paint)) rendererMap.setPaintProperty(layerId, name, value);
}

export class GeoPath extends MapObject {
  // Genre « circle » : un LatLng ; « rectangle » : un LatLngBounds ; sinon une liste de LatLng.
  constructor(kind, geometry, options = {}) {
    super(options);
    this.kind = kind;
    this._geometry = geometry;
  }

  // Couche de remplissage (rectangles seulement) puis couche principale.
  layerIds() {
    return [`${this.id}-fill`, this.id];
  }

  setLatLng(position) {
    this._geometry = latLng(position);
    this._refresh();
    return this;
  }

  getLatLng() {
    return this._geometry;
  }

  setLatLngs(positions) {
    this._geometry = positions.map((position) => latLng(position));
    this._refresh();
    return this;
  }

  getLatLngs() {
    return this._geometry;
  }

  setBounds(bounds) {
    this._geometry = latLngBounds(bounds);
    this._refresh();
    return this;
  }

  // Pour un cercle ou une polyligne : l'emprise de la géométrie.
  getBounds() {
    return this.kind === 'rectangle' ? this._geometry : new LatLngBounds(this._geometry);
  }

  // Un substitut d'élément dont le style n'accepte que « cursor », appliqué au canevas du
  // moteur : le code qui pose un curseur au survol vaut pour les tracés comme pour les marqueurs.
  getElement() {
    const canvas = this._map?.getMaplibreMap().getCanvas?.();
    if (!canvas) return null;
    const style = {
      get cursor() {
        return canvas.style.cursor;
      },
      set cursor(value) {
        canvas.style.cursor = value;
      },
      setProperty(name, value) {
        if (name === 'cursor') canvas.style.cursor = value;
      },
      removeProperty(name) {
        if (name === 'cursor') canvas.style.removeProperty('cursor');
      },
    };
    return { style };
  }

  _attach(map) {
    super._attach(map);
    this._install();
  }

  // À l'attachement et à chaque chargement de style. Avant que le style accepte les couches,
  // l'échec est muet : le prochain chargement réessaie, l'objet reste gardé par la carte.
  _install() {
    const rendererMap = this._map?.getMaplibreMap();
    if (!rendererMap) return;
    if (!rendererMap.getLayer(this.id)) {
      try {
        this._map.setPathFeature(this.id, this.#feature());
        this._map.ensurePathSource();
        this.#addLayers(rendererMap);
      } catch {
        return;
      }
    }
    this._map.registerHitLayer(this.id, this);
  }

  _refresh() {
    if (!this._map) return;
    this._map.setPathFeature(this.id, this.#feature());
    const rendererMap = this._map.getMaplibreMap();
    if (!rendererMap.getLayer(this.id)) return;
    const paint = paintValues(this.options);
    if (this.kind === 'circle') {
      setPaint(rendererMap, this.id, circlePaint(paint));
      return;
    }
    setPaint(rendererMap, this.id, linePaint(paint));
    if (this.kind === 'rectangle' && rendererMap.getLayer(`${this.id}-fill`)) {
      setPaint(rendererMap, `${this.id}-fill`, fillPaint(paint));
    }
  }

  _detach() {
    const map = this._map;
    if (!map) return;
    map.unregisterHitLayer(this.id);
    const rendererMap = map.getMaplibreMap();
    for (const id of this.layerIds()) {
      if (rendererMap.getLayer(id)) rendererMap.removeLayer(id);
    }
    map.removePathFeature(this.id);
    super._detach();
  }

  // Objet GeoJSON du tracé, en [lng, lat] ; la carte ajoute `_src`.
  #feature() {
    let geometry;
    if (this.kind === 'circle') {
      geometry = { type: 'Point', coordinates: this._geometry.toArray() };
    } else if (this.kind === 'rectangle') {
      const box = this._geometry;
      const ring = [box.getSouthWest(), box.getNorthWest(), box.getNorthEast(), box.getSouthEast(), box.getSouthWest()];
      geometry = { type: 'Polygon', coordinates: [ring.map((corner) => corner.toArray())] };
    } else {
      geometry = { type: 'LineString', coordinates: this._geometry.map((position) => position.toArray()) };
    }
    return { type: 'Feature', geometry, properties: {} };
  }

  // Tirets « 4,3 » ou « 4 3 », comme en SVG.
  #dashedLinePaint(paint) {
    const values = linePaint(paint);
    if (this.options.dashArray) values['line-dasharray'] = String(this.options.dashArray).trim().split(/[\s,]+/).map(Number);
    return values;
  }

  #addLayers(rendererMap) {
    const base = { source: PATH_SOURCE, filter: ['==', ['get', '_src'], this.id] };
    const paint = paintValues(this.options);
    if (this.kind === 'circle') {
      rendererMap.addLayer({ ...base, id: this.id, type: 'circle', paint: circlePaint(paint) });
      return;
    }
    if (this.kind === 'rectangle') {
      const fillId = `${this.id}-fill`;
      if (!rendererMap.getLayer(fillId)) rendererMap.addLayer({ ...base, id: fillId, type: 'fill', paint: fillPaint(paint) });
      rendererMap.addLayer({ ...base, id: this.id, type: 'line', paint: this.#dashedLinePaint(paint) });
      return;
    }
    const linePaintValues = this.#dashedLinePaint(paint);
    rendererMap.addLayer({
      ...base,
      id: this.id,
      type: 'line',
      layout: { 'line-cap': this.options.lineCap || DEFAULT_LINE_SHAPE, 'line-join': this.options.lineJoin || DEFAULT_LINE_SHAPE },
      paint: linePaintValues,
    });
  }
}
