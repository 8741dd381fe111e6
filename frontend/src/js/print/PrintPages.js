// Géométrie des pages imprimées : formats, marges, emprise au sol d'une page autour d'un centre,
// barre d'échelle et quadrillage. Placement à l'écran, planchette et rendu partagent ces règles,
// si bien que le rectangle posé sur la carte et le contenu imprimé ont la même géométrie Mercator.

import { PRINT_Z_OSM } from '../config.js';
import { latLonToPixel, METRES_PER_NAUTICAL_MILE, pixelToLatLon, tileResolution } from '../utils/geo.js';

export const PRINT_FORMATS = Object.freeze({
  'a4-landscape': Object.freeze({ width: 297, height: 210, orientation: 'landscape', paper: 'a4' }),
  'a4-portrait': Object.freeze({ width: 210, height: 297, orientation: 'portrait', paper: 'a4' }),
  'a5-landscape': Object.freeze({ width: 210, height: 148, orientation: 'landscape', paper: 'a5' }),
  'a5-portrait': Object.freeze({ width: 148, height: 210, orientation: 'portrait', paper: 'a5' }),
});
export const PAGE_MARGIN_MM = 10;
const SCALE_BAR_MAX_MM = 50;
// (NM au total, segments), du plus court au plus long.
export const SCALE_BAR_CANDIDATES = Object.freeze([[1, 4], [2, 4], [5, 5], [10, 5], [20, 4], [50, 5], [100, 4], [200, 4]]);

export function usableSizeMm(paper) {
  return { width: paper.width - 2 * PAGE_MARGIN_MM, height: paper.height - 2 * PAGE_MARGIN_MM };
}

// Emprise au sol, en km, de la surface utile d'une page à l'échelle donnée.
export function groundSizeKm(scale, usable) {
  return { width: (scale * usable.width) / 1e6, height: (scale * usable.height) / 1e6 };
}

// Le rectangle de pixels Mercator du zoom 11 autour du centre, de la taille au sol de la surface
// utile, mesurée avec la résolution des tuiles à la latitude du centre.
export function pageBoundsAround(center, scale, usable) {
  const metresPerPixel = tileResolution(PRINT_Z_OSM, center.lat);
  const widthPx = ((scale * usable.width) / 1000) / metresPerPixel;
  const heightPx = ((scale * usable.height) / 1000) / metresPerPixel;
  const middle = latLonToPixel(center.lat, center.lng, PRINT_Z_OSM);
  const northWest = pixelToLatLon(middle.x - widthPx / 2, middle.y - heightPx / 2, PRINT_Z_OSM);
  const southEast = pixelToLatLon(middle.x + widthPx / 2, middle.y + heightPx / 2, PRINT_Z_OSM);
  return {
    center: { lat: center.lat, lng: center.lng },
    bounds: { south: southEast.lat, west: northWest.lng, north: northWest.lat, east: southEast.lng },
    widthPx,
    heightPx,
  };
}

// Longueur sur le papier, en mm, de `nm` milles à l'échelle donnée.
export function nmToPaperMm(nm, scale) {
  return (nm * METRES_PER_NAUTICAL_MILE * 1000) / scale;
}

// La plus longue barre qui tient dans 50 mm (la première quand aucune ne tient).
export function scaleBarChoice(scale) {
  let chosen = SCALE_BAR_CANDIDATES[0];
  for (const candidate of SCALE_BAR_CANDIDATES) if (nmToPaperMm(candidate[0], scale) <= SCALE_BAR_MAX_MM) chosen = candidate;
  const [totalNm, segments] = chosen;
  return { totalNm, segments, lengthMm: nmToPaperMm(totalNm, scale) };
}

const frenchNumber = (value) => (Math.round(value * 100) / 100).toString().replace('.', ',');

// Valeurs au-dessus des graduations : toutes quand un segment vaut un nombre entier de NM, sinon
// une sur deux (chaque demi-barre).
export function scaleBarLabels({ totalNm, segments }) {
  const segmentNm = totalNm / segments;
  const every = Number.isInteger(segmentNm) ? 1 : segments / 2;
  const labels = [];
  for (let index = 0; index <= segments; index += 1) {
    if (index % every === 0 || index === segments) labels.push({ index, text: frenchNumber(index * segmentNm) });
  }
  return labels;
}

// Pas du quadrillage en minutes d'arc selon le zoom effectif de la page.
export function graticuleStepMinutes(effectiveZoom) {
  if (effectiveZoom >= 10) return 10;
  if (effectiveZoom >= 8) return 30;
  return 60;
}

// « 48°30'N », « 2°E » (minutes omises quand elles sont nulles).
export function graticuleLabel(valueDeg, isLat) {
  const letter = isLat ? (valueDeg < 0 ? 'S' : 'N') : (valueDeg < 0 ? 'W' : 'E');
  const totalMinutes = Math.round(Math.abs(valueDeg) * 60);
  const degrees = Math.floor(totalMinutes / 60);
  const minutes = totalMinutes % 60;
  return minutes === 0 ? `${degrees}°${letter}` : `${degrees}°${minutes}'${letter}`;
}

// Les tuiles de 256 px du zoom 11 qui couvrent l'emprise, et l'origine en pixels de la première.
export function tilesCovering(bounds, z = PRINT_Z_OSM) {
  const northWest = latLonToPixel(bounds.north, bounds.west, z);
  const southEast = latLonToPixel(bounds.south, bounds.east, z);
  const x0 = Math.floor(northWest.x / 256);
  const y0 = Math.floor(northWest.y / 256);
  const x1 = Math.floor((southEast.x - 1e-9) / 256);
  const y1 = Math.floor((southEast.y - 1e-9) / 256);
  const tiles = [];
  for (let y = y0; y <= y1; y += 1) for (let x = x0; x <= x1; x += 1) tiles.push({ z, x, y });
  return { tiles, columns: x1 - x0 + 1, rows: y1 - y0 + 1, originX: x0 * 256, originY: y0 * 256, northWest, southEast };
}
