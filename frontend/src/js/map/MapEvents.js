// Événements de la carte vus par la page : coordonnées { lat, lng }, point du conteneur et
// événement du document ; et la façon dont une écoute marque un événement comme traité.

import { latLng, screenPoint } from './geometry.js';

// Copie de l'événement du moteur, plus `latlng` (de `lngLat`, sinon d'un `latlng` déjà là),
// `containerPoint` (de `point`) et `originalEvent` (l'événement du document, sinon lui-même).
export function normalizeMapEvent(event) {
  const normalized = { ...event };
  const position = event.lngLat ?? event.latlng;
  if (position) normalized.latlng = latLng(position);
  if (event.point) normalized.containerPoint = screenPoint(event.point);
  normalized.originalEvent = event.originalEvent ?? event;
  return normalized;
}

// Une écoute de couche détectée l'appelle pour que les couches du dessous ne soient pas servies.
export function stopMapEvent(event) {
  const target = event?.originalEvent ?? event;
  if (!target) return;
  if (typeof target.preventDefault === 'function') target.preventDefault();
  if (typeof target.stopPropagation === 'function') target.stopPropagation();
  if (typeof target.stopImmediatePropagation === 'function') target.stopImmediatePropagation();
}
