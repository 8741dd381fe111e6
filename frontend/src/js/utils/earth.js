// La Terre de la page : son rayon, les unités de longueur et la distance orthodromique. Module sans
// import, sous la géodésie (utils/geo.js, qui le réexporte) et les types de position
// (map/geometry.js) : les deux s'en servent sans s'importer l'un l'autre.

export const EARTH_RADIUS_NM = 3440.065;
export const METRES_PER_NAUTICAL_MILE = 1852;
export const METRES_PER_FOOT = 0.3048;
export const FEET_PER_NAUTICAL_MILE = METRES_PER_NAUTICAL_MILE / METRES_PER_FOOT;
// Le rayon en mètres se déduit du seul rayon de la page, en milles.
export const EARTH_RADIUS_M = EARTH_RADIUS_NM * METRES_PER_NAUTICAL_MILE;

const RAD = Math.PI / 180;

// Haversine. Le terme est borné à [0, 1] : l'arrondi le fait parfois dépasser 1 pour deux points
// presque antipodaux, et √(1 − s) donnerait NaN.
export function distNM(a, b) {
  const phiA = a.lat * RAD;
  const phiB = b.lat * RAD;
  const raw = Math.sin((phiB - phiA) / 2) ** 2
    + Math.cos(phiA) * Math.cos(phiB) * Math.sin(((b.lng - a.lng) * RAD) / 2) ** 2;
  const s = Math.min(1, Math.max(0, raw));
  return EARTH_RADIUS_NM * 2 * Math.atan2(Math.sqrt(s), Math.sqrt(1 - s));
}
