// Petits types de position de la page : coordonnée géographique, emprise géographique et point
// d'écran en pixels CSS. Module pur : ni carte ni document.
// Ordre des tableaux : `latLng` lit [latitude, longitude] ; `toArray` rend [longitude, latitude],
// l'ordre du moteur de carte et du GeoJSON ; `screenPoint` lit [x, y].

import { distNM, METRES_PER_NAUTICAL_MILE } from '../utils/earth.js';

export { EARTH_RADIUS_M } from '../utils/earth.js';

// Limite de latitude de la projection de Mercator (les pôles y sont à l'infini).
const MERCATOR_MAX_LAT = 85.05112878;
const DEFAULT_EQUALITY_MARGIN = 1e-9;

// Conversion en nombre de tous les constructeurs : ce qui ne se convertit pas, ou donne NaN,
// vaut 0 ; les infinis passent tels quels.
export function coerceNumber(value) {
  let number;
  try {
    number = Number(value);
  } catch {
    return 0;
  }
  return Number.isNaN(number) ? 0 : number;
}

export function clampLat(lat) {
  return Math.max(-MERCATOR_MAX_LAT, Math.min(MERCATOR_MAX_LAT, coerceNumber(lat)));
}

function isObject(value) {
  return value !== null && typeof value === 'object';
}

function firstPresent(...values) {
  return values.find((value) => value !== null && value !== undefined);
}

export class Point {
  constructor(x = 0, y = 0) {
    this.x = coerceNumber(x);
    this.y = coerceNumber(y);
  }

  add(other) {
    const point = screenPoint(other);
    return new Point(this.x + point.x, this.y + point.y);
  }

  subtract(other) {
    const point = screenPoint(other);
    return new Point(this.x - point.x, this.y - point.y);
  }

  multiplyBy(value) {
    return new Point(this.x * value, this.y * value);
  }

  divideBy(value) {
    return new Point(this.x / value, this.y / value);
  }

  distanceTo(other) {
    const point = screenPoint(other);
    return Math.hypot(this.x - point.x, this.y - point.y);
  }

  // Moitiés arrondies vers +∞ ; le « + 0 » évite un −0 (−0,5 donne 0).
  round() {
    return new Point(Math.round(this.x) + 0, Math.round(this.y) + 0);
  }
}

export function screenPoint(x, y) {
  if (x instanceof Point) return x;
  if (Array.isArray(x)) return new Point(x[0], x[1]);
  if (isObject(x)) return new Point(x.x, x.y);
  return new Point(x, y);
}

export class LatLng {
  constructor(lat = 0, lng = 0) {
    this.lat = coerceNumber(lat);
    this.lng = coerceNumber(lng);
  }

  equals(other, maxMargin = DEFAULT_EQUALITY_MARGIN) {
    const point = latLng(other);
    return Math.max(Math.abs(this.lat - point.lat), Math.abs(this.lng - point.lng)) <= maxMargin;
  }

  // Mètres, par le haversine de la géodésie de la page.
  distanceTo(other) {
    return distNM(this, latLng(other)) * METRES_PER_NAUTICAL_MILE;
  }

  toArray() {
    return [this.lng, this.lat];
  }
}

// Un objet se lit comme les coordonnées du moteur, les enregistrements tirés du GeoJSON et les
// points stockés : longitude dans `lng`, `lon` ou `longitude`, latitude dans `lat` ou `latitude`.
export function latLng(a, b) {
  if (a instanceof LatLng) return a;
  if (Array.isArray(a)) return new LatLng(a[0], a[1]);
  if (isObject(a)) return new LatLng(firstPresent(a.lat, a.latitude), firstPresent(a.lng, a.lon, a.longitude));
  return new LatLng(a, b);
}

// Écriture décimale la plus courte qui se relit en la même valeur, sans exposant pour les
// petites valeurs (1e-7 s'écrit 0.0000001).
function decimalText(value) {
  const text = String(value);
  const match = /^(-?)(\d)(?:\.(\d+))?e-(\d+)$/.exec(text);
  if (!match) return text;
  const [, sign, lead, rest = '', exponent] = match;
  return `${sign}0.${'0'.repeat(Number(exponent) - 1)}${lead}${rest}`;
}

// Une liste de points : un tableau dont le premier élément est lui-même un tableau ou un objet.
// Un tableau vide est une liste sans point, pas le point (0, 0).
function isPointList(value) {
  return Array.isArray(value) && (value.length === 0 || Array.isArray(value[0]) || isObject(value[0]));
}

// Emprise sans traitement de l'antiméridien (ouest ≤ est dans l'ordre numérique) ; elle ne fait
// que grandir. Vide : sud et ouest à +∞, nord et est à −∞.
export class LatLngBounds {
  #south = Infinity;
  #north = -Infinity;
  #west = Infinity;
  #east = -Infinity;

  constructor(a, b) {
    if (a !== null && a !== undefined) this.extend(a);
    if (b !== null && b !== undefined) this.extend(b);
  }

  #isEmpty() {
    return this.#south > this.#north;
  }

  // Une emprise vide n'étend rien : ses coins infinis rendraient l'emprise infinie.
  extend(value) {
    if (value instanceof LatLngBounds) {
      if (!value.#isEmpty()) this.extend(value.getSouthWest()).extend(value.getNorthEast());
      return this;
    }
    if (isPointList(value)) {
      for (const item of value) this.extend(item);
      return this;
    }
    const point = latLng(value);
    this.#south = Math.min(this.#south, point.lat);
    this.#north = Math.max(this.#north, point.lat);
    this.#west = Math.min(this.#west, point.lng);
    this.#east = Math.max(this.#east, point.lng);
    return this;
  }

  isValid() {
    return Number.isFinite(this.#south) && Number.isFinite(this.#west);
  }

  getSouth() {
    return this.#south;
  }

  getNorth() {
    return this.#north;
  }

  getWest() {
    return this.#west;
  }

  getEast() {
    return this.#east;
  }

  getSouthWest() {
    return new LatLng(this.#south, this.#west);
  }

  getSouthEast() {
    return new LatLng(this.#south, this.#east);
  }

  getNorthWest() {
    return new LatLng(this.#north, this.#west);
  }

  getNorthEast() {
    return new LatLng(this.#north, this.#east);
  }

  getCenter() {
    return new LatLng((this.#south + this.#north) / 2, (this.#west + this.#east) / 2);
  }

  contains(point) {
    const { lat, lng } = latLng(point);
    return this.#south <= lat && lat <= this.#north && this.#west <= lng && lng <= this.#east;
  }

  // Chaque côté recule de ratio × l'étendue de son axe ; une emprise vide le reste.
  pad(ratio) {
    const padded = new LatLngBounds();
    if (this.#isEmpty()) return padded;
    const dLat = (this.#north - this.#south) * ratio;
    const dLng = (this.#east - this.#west) * ratio;
    padded.#south = this.#south - dLat;
    padded.#north = this.#north + dLat;
    padded.#west = this.#west - dLng;
    padded.#east = this.#east + dLng;
    return padded;
  }

  toBBoxString() {
    return [this.#west, this.#south, this.#east, this.#north].map(decimalText).join(',');
  }
}

export function latLngBounds(a, b) {
  if (a instanceof LatLngBounds) return a;
  return new LatLngBounds(a, b);
}

// --- Point dans un polygone (GeoJSON, longitude puis latitude) ---

const HORIZONTAL_EDGE_DLAT = 1e-12;
const finiteVertex = (vertex) => Number.isFinite(vertex?.[0]) && Number.isFinite(vertex?.[1]);

// Parité du lancer de rayon : chaque arête qui enjambe la latitude du point, à l'est de celui-ci,
// bascule « dedans ». Un sommet non fini est sauté : ses voisins finis se rejoignent.
export function ringContainsPoint(ring, lat, lng) {
  if (!Array.isArray(ring)) return false;
  let previous = null;
  for (let i = ring.length - 1; i >= 0 && !previous; i -= 1) if (finiteVertex(ring[i])) previous = ring[i];
  if (!previous) return false;
  let inside = false;
  for (const vertex of ring) {
    if (!finiteVertex(vertex)) continue;
    const [xi, yi] = vertex;
    const [xj, yj] = previous;
    previous = vertex;
    if ((yi > lat) === (yj > lat)) continue;
    const dLat = yj - yi || HORIZONTAL_EDGE_DLAT;
    if (lng < ((xj - xi) * (lat - yi)) / dLat + xi) inside = !inside;
  }
  return inside;
}

// Dans l'anneau extérieur et dans aucun trou.
export function polygonContainsPoint(rings, lat, lng) {
  if (!Array.isArray(rings) || !ringContainsPoint(rings[0], lat, lng)) return false;
  return !rings.slice(1).some((hole) => ringContainsPoint(hole, lat, lng));
}

// Polygon ou MultiPolygon ; toute autre géométrie ne contient rien.
export function geometryContainsPoint(geometry, lat, lng) {
  if (geometry?.type === 'Polygon') return polygonContainsPoint(geometry.coordinates, lat, lng);
  if (geometry?.type === 'MultiPolygon' && Array.isArray(geometry.coordinates)) {
    return geometry.coordinates.some((rings) => polygonContainsPoint(rings, lat, lng));
  }
  return false;
}
