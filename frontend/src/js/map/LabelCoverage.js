// Couverture des étiquettes : celles construites pour une zone élargie à un zoom couvrent-elles
// encore la vue ? Version provisoire : seule la fonction dont a besoin le gestionnaire des surcouches.

export const ZOOM_EPSILON = 1e-6;

const finiteBounds = (b) => b && [b.south, b.north, b.west, b.east].every(Number.isFinite) && b.west <= b.east;

export function boundsContain(outer, inner) {
  if (!finiteBounds(outer) || !finiteBounds(inner)) return false;
  return inner.south >= outer.south && inner.north <= outer.north && inner.west >= outer.west && inner.east <= outer.east;
}

export function labelCoverageIsValid(memo, view) {
  if (!memo || !view || !Number.isFinite(memo.zoom) || !Number.isFinite(view.zoom)) return false;
  if (Math.abs(memo.zoom - view.zoom) > ZOOM_EPSILON) return false;
  return memo.cleared === true || boundsContain(memo.bounds, view.bounds);
}
