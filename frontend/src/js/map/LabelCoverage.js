// Les étiquettes construites pour une emprise élargie, à un zoom donné, couvrent-elles encore la
// vue ? Un déplacement resté dans cette emprise ne coûte alors rien (en vol, la caméra suit l'avion
// au moindre demi-pixel).

// Deux zooms plus proches que ceci sont le même zoom.
export const ZOOM_EPSILON = 1e-6;

const BOUND_KEYS = ['south', 'north', 'west', 'east'];

function usableBounds(bounds) {
  if (!bounds) return false;
  if (!BOUND_KEYS.every((key) => Number.isFinite(bounds[key]))) return false;
  // Emprise à cheval sur l'antiméridien : non traitée, jamais tenue pour couverte.
  return bounds.west <= bounds.east;
}

export function boundsContain(outer, inner) {
  if (!usableBounds(outer) || !usableBounds(inner)) return false;
  return inner.south >= outer.south && inner.north <= outer.north
    && inner.west >= outer.west && inner.east <= outer.east;
}

// memo : { zoom, bounds } (emprise élargie des étiquettes) ou { zoom, cleared: true } quand les
// étiquettes du calque sont cachées à ce zoom ; view : { zoom, bounds } de la vue, non élargie.
export function labelCoverageIsValid(memo, view) {
  if (!memo || !view) return false;
  if (!Number.isFinite(memo.zoom) || !Number.isFinite(view.zoom)) return false;
  // Placement calculé en pixels à un zoom, tailles d'étiquette dépendant du zoom.
  if (Math.abs(memo.zoom - view.zoom) > ZOOM_EPSILON) return false;
  if (memo.cleared === true) return true;
  return boundsContain(memo.bounds, view.bounds);
}
