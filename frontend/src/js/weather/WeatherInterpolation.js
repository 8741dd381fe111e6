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

// Bloc 4 × 4 (`cubic`, lignes du sud au nord, colonnes d'ouest en est) : Catmull-Rom sur chaque
// ligne puis entre les lignes, borné aux coins intérieurs ; sans bloc, la bilinéaire gardée.
export function interpolatedWeatherPatchValue(patch, x, y) {
  if (!patch) return null;
  if (Array.isArray(patch.cubic) && patch.cubic.length === 4) {
    const fx = clampWeatherRatio(x);
    const fy = clampWeatherRatio(y);
    const rows = patch.cubic.map((row) => catmullRomWeatherValue(row[0], row[1], row[2], row[3], fx));
    const value = catmullRomWeatherValue(rows[0], rows[1], rows[2], rows[3], 1 - fy);
    if (!Number.isFinite(value)) return null;
    return Math.min(patch.maximum, Math.max(patch.minimum, value));
  }
  return bilinearWeatherValue(patch.northWest, patch.northEast, patch.southWest, patch.southEast, x, y);
}

// Valeur d'une grille de zone (rangée par lignes depuis le coin nord-ouest, à partir de `offset`)
// en un point { lat, lng | lon }.
export function interpolatedZoneGridValue(zone, values, point, offset = 0) {
  const grid = zone?.grid ?? zone ?? {};
  // Une entrée absente n'est jamais lue comme 0.
  const number = (value) => (present(value) ? Number(value) : Number.NaN);
  const width = number(grid.width);
  const height = number(grid.height);
  const step = number(grid.stepDeg ?? grid.step);
  const north = number(grid.north);
  const west = number(grid.west);
  const lat = number(point?.lat);
  const lon = number(point?.lng ?? point?.lon);
  const start = Number.isInteger(offset) && offset >= 0 ? offset : 0;
  if (![width, height, step, north, west, lat, lon].every(Number.isFinite) || width < 1 || height < 1 || step <= 0) return null;
  if (!Array.isArray(values) && !ArrayBuffer.isView(values)) return null;
  const at = (row, column) => {
    const value = values[start + row * width + column];
    return present(value) ? Number(value) : null;
  };
  const clamp = (value, low, high) => Math.min(high, Math.max(low, value));
  if (width === 1 || height === 1) {
    const row = clamp(Math.round((north - lat) / step), 0, height - 1);
    const column = clamp(Math.round((lon - west) / step), 0, width - 1);
    return at(row, column);
  }
  const gy = clamp((north - lat) / step, 0, height - 1);
  const gx = clamp((lon - west) / step, 0, width - 1);
  const northRow = Math.min(height - 2, Math.floor(gy));
  const westColumn = Math.min(width - 2, Math.floor(gx));
  const southRow = northRow + 1;
  const eastColumn = westColumn + 1;
  const corners = [at(northRow, westColumn), at(northRow, eastColumn), at(southRow, westColumn), at(southRow, eastColumn)];
  const patch = { northWest: corners[0], northEast: corners[1], southWest: corners[2], southEast: corners[3] };
  if (corners.every((value) => value !== null)) {
    patch.minimum = Math.min(...corners);
    patch.maximum = Math.max(...corners);
    if (northRow > 0 && southRow + 1 < height && westColumn > 0 && eastColumn + 1 < width) {
      const cubic = [southRow + 1, southRow, northRow, northRow - 1].map((row) =>
        [westColumn - 1, westColumn, eastColumn, eastColumn + 1].map((column) => at(row, column)));
      if (cubic.every((row) => row.every((value) => value !== null))) patch.cubic = cubic;
    }
  }
  return interpolatedWeatherPatchValue(patch, gx - westColumn, gy - northRow);
}
