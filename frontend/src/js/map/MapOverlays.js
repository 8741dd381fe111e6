// Objets simples à poser sur la carte unique (`state.map`) ou dans un groupe avec `addTo()` :
// groupes, tracés (polylignes, rectangles, cercles) et marqueurs HTML avec fiches de survol et
// fiches épinglées. Ils survivent aux changements de fond : la carte les réinstalle à chaque
// chargement de style. Une géométrie animée en continu (une trace de vol) a plutôt sa propre
// source sur la carte du moteur.

import { latLng, latLngBounds } from './geometry.js';
import { GeoPath } from './GeoPath.js';
import { LayerGroup } from './LayerGroup.js';
import { MarkerLayer } from './MarkerLayer.js';

export { DEFAULT_PATH_COLOR, GeoPath, INTERACTIVE_HIT_OPACITY } from './GeoPath.js';
export { LayerGroup } from './LayerGroup.js';
export { DEFAULT_CARD_CLOSE_DELAY_MS } from './MarkerCards.js';
export { MarkerLayer } from './MarkerLayer.js';
export { MapObject } from './MapObject.js';
export { PATH_SOURCE } from './PathFeatureStore.js';

export function createMarker(position, options) {
  return new MarkerLayer(position, options);
}

export function createCircleMarker(position, options) {
  return new GeoPath('circle', latLng(position), options);
}

export function createPolyline(positions, options) {
  return new GeoPath('polyline', positions.map((position) => latLng(position)), options);
}

export function createRectangle(bounds, options) {
  return new GeoPath('rectangle', latLngBounds(bounds), options);
}

export function createLayerGroup(objects = []) {
  const group = new LayerGroup();
  for (const object of objects) group.addLayer(object);
  return group;
}
