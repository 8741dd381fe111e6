// Moitié « édition » du dessin de la route : cibles, poignées, glisser, suppression, sélection.
// Corps provisoires : l'édition de la route les remplace.

// Début de redessin : touche de suppression armée, survol, sélection et poignées retirés.
export function clearRouteEditDecorations() {}

// Fin de redessin : poignées des points et des caps ({ kind, index, lngLat, widthPx, heightPx,
// text }), sélection remontrée si son index vaut encore.
export function installRouteEditHandles(_options = {}) {}

export function insertHdgForSegment(_k) {}
export function deleteHdgForWaypoint(_i) {}
export function clearWaypointSelection() {}
