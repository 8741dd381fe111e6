// Tailles sur le papier de tout ce qui est dessiné par-dessus le fond de carte : un symbole garde
// la même taille imprimée au 1:250 000 comme au 1:500 000. Et les boîtes d'encombrement qui
// servent à écarter les étiquettes les unes des autres.

import { PX_PER_MM } from '../config.js';
import { METRES_PER_NAUTICAL_MILE } from '../utils/geo.js';

// Les symboles mesurés en NM à l'écran s'impriment à leur taille au 1:500 000.
export const PRINT_REFERENCE_SCALE = 500000;
// Le fond vectoriel est rendu en double densité : noms et traits deux fois plus gros sur le papier.
export const PRINT_BASEMAP_PIXEL_RATIO = 2;

export const PRINT_ROUTE_MM = Object.freeze({
  line: 0.6,
  lineHalo: 0.9,
  waypointRadius: 1.2,
  waypointStroke: 0.35,
  headingBoxWidth: 9,
  headingBoxStroke: 0.22,
  headingBoxGap: 2.2,
  tickRadius: 0.7,
  tickFont: 3,
});

export const PRINT_OVERLAY_MM = Object.freeze({
  airportIcon: 5.5,
  navaidIcon: 4.5,
  reportingPointIcon: 3,
  obstacleIcon: 2.2,
  windTurbineAltitudeFont: 2.0,
  activityMmPerIconPx: 0.11,
  activityLabelFont: 2.0,
  thermalHotspotRadius: 1.4,
});

// Pixels imprimés par pixel CSS des toiles d'étiquettes.
export const PRINT_LABEL_SCALE = Object.freeze({
  airspace: 2.8,
  airport: 2.2,
  navaid: 2.2,
  reportingPoint: 2.0,
  graticule: 2.4,
});

// Pixels imprimés par pixel CSS des traits des calques.
export const PRINT_LINE_SCALE = 1.9;

// Proportions du cadre de cap de l'écran (75 × 80, police 30).
const HEADING_BOX_REFERENCE = Object.freeze({ width: 75, height: 80, font: 30 });

export function mmToPrintPx(mm) {
  return mm * PX_PER_MM;
}

// 1 NM au 1:500 000 : 1 852 000 mm / 500 000 = 3,704 mm de papier.
export function nmToPrintPxAtReferenceScale(nm) {
  return mmToPrintPx((nm * METRES_PER_NAUTICAL_MILE * 1000) / PRINT_REFERENCE_SCALE);
}

// Le style de la route de l'écran aux tailles du papier ; les couleurs restent celles de l'écran.
export function printRouteStyle(baseStyle = {}) {
  const hdgWidth = Math.round(mmToPrintPx(PRINT_ROUTE_MM.headingBoxWidth));
  return {
    ...baseStyle,
    lineWeight: mmToPrintPx(PRINT_ROUTE_MM.line),
    haloWeight: mmToPrintPx(PRINT_ROUTE_MM.lineHalo),
    wpRadius: Math.round(mmToPrintPx(PRINT_ROUTE_MM.waypointRadius)),
    wpWeight: Math.max(1, Math.round(mmToPrintPx(PRINT_ROUTE_MM.waypointStroke))),
    hdgWidth,
    hdgHeight: (hdgWidth * HEADING_BOX_REFERENCE.height) / HEADING_BOX_REFERENCE.width,
    hdgFont: (hdgWidth * HEADING_BOX_REFERENCE.font) / HEADING_BOX_REFERENCE.width,
    // Le cadre ne couvre jamais le trait : demi-largeur plus l'écart.
    hdgOffset: hdgWidth / 2 + mmToPrintPx(PRINT_ROUTE_MM.headingBoxGap),
    hdgStroke: mmToPrintPx(PRINT_ROUTE_MM.headingBoxStroke),
    tickRadius: Math.round(mmToPrintPx(PRINT_ROUTE_MM.tickRadius)),
    tickFont: Math.round(mmToPrintPx(PRINT_ROUTE_MM.tickFont)),
  };
}

// Boîte alignée sur les axes d'un rectangle w × h tourné de `angleDeg` autour de (cx, cy), son
// centre d'abord déplacé de (ox, oy) dans le repère tourné, élargie de `pad`.
export function rotatedBounds(cx, cy, w, h, angleDeg, ox = 0, oy = 0, pad = 0) {
  const angle = (angleDeg * Math.PI) / 180;
  const cos = Math.cos(angle);
  const sin = Math.sin(angle);
  const x = cx + ox * cos - oy * sin;
  const y = cy + ox * sin + oy * cos;
  const halfWidth = (Math.abs(w * cos) + Math.abs(h * sin)) / 2 + pad;
  const halfHeight = (Math.abs(w * sin) + Math.abs(h * cos)) / 2 + pad;
  return { minX: x - halfWidth, minY: y - halfHeight, maxX: x + halfWidth, maxY: y + halfHeight };
}

export function pointsBounds(points, pad = 0) {
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (const point of points) {
    minX = Math.min(minX, point.x);
    minY = Math.min(minY, point.y);
    maxX = Math.max(maxX, point.x);
    maxY = Math.max(maxY, point.y);
  }
  return { minX: minX - pad, minY: minY - pad, maxX: maxX + pad, maxY: maxY + pad };
}

// Chevauchement strict : deux boîtes qui se touchent ne se chevauchent pas.
export function boundsOverlap(a, b) {
  return a.minX < b.maxX && b.minX < a.maxX && a.minY < b.maxY && b.minY < a.maxY;
}
