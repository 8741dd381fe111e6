// Interpolation des valeurs en grille : bilinéaire gardée (un trou du modèle n'est pas comblé)
// et Catmull-Rom bornée.

export const BILINEAR_MINIMUM_SUPPORT = 0.65;

const present = (value) => value !== null && value !== undefined && value !== '' && Number.isFinite(Number(value));

export function clampWeatherRatio(value) {
  const number = typeof value === 'number' && Number.isFinite(value) ? value : 0;
  return Math.min(1, Math.max(0, number));
}

export function bilinearWeatherValue(northWest, northEast, southWest, southEast, x, y, minimumSupport = BILINEAR_MINIMUM_SUPPORT) {
  const fx = clampWeatherRatio(x);
  const fy = clampWeatherRatio(y);
  const corners = [[northWest, (1 - fx) * (1 - fy)], [northEast, fx * (1 - fy)], [southWest, (1 - fx) * fy], [southEast, fx * fy]]
    .filter(([value]) => present(value));
  if (corners.length < 3) return null;
  const weight = corners.reduce((sum, [, w]) => sum + w, 0);
  if (weight < minimumSupport || weight <= 0) return null;
  return corners.reduce((sum, [value, w]) => sum + Number(value) * w, 0) / weight;
}

export function catmullRomWeatherValue(p0, p1, p2, p3, ratio) {
  const t = clampWeatherRatio(ratio);
  return 0.5 * (2 * p1 + (-p0 + p2) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t * t + (-p0 + 3 * p1 - 3 * p2 + p3) * t * t * t);
}
