// Géométrie commune au schéma de la carte et au plan de la fiche : tri des éléments OSM d'un
// aérodrome, repère métrique local (x vers l'est, y vers le sud, comme un écran nord en haut) et
// petites opérations de vecteurs. Les deux dessins partent des mêmes éléments retenus, pour ne
// jamais montrer deux aérodromes différents.

import { ringContainsPoint } from '../map/geometry.js';

export const METRES_PER_DEGREE_LAT = 111320;

const isWay = (e) => e?.type === 'way' && Array.isArray(e.geometry) && e.geometry.length > 0;
const isNode = (e) => e?.type === 'node' && Number.isFinite(e.lat) && Number.isFinite(e.lon);
export const tagsOf = (e) => e?.tags ?? {};

// --- Vecteurs du plan local ---

export const angleOf = (from, to) => (Math.atan2(to.y - from.y, to.x - from.x) * 180) / Math.PI;

// Texte replié dans −90..90° pour se lire à l'endroit.
export function upright(angleDeg) {
  let a = ((angleDeg + 180) % 360 + 360) % 360 - 180;
  if (a > 90) a -= 180;
  if (a < -90) a += 180;
  return a;
}

export function unit(from, to) {
  const dx = to.x - from.x;
  const dy = to.y - from.y;
  const length = Math.hypot(dx, dy) || 1;
  return { x: dx / length, y: dy / length };
}

export const plus = (p, d, k) => ({ x: p.x + d.x * k, y: p.y + d.y * k });

export const normalOf = (d) => ({ x: -d.y, y: d.x });

// Rectangle le long de a → b, de demi-largeur donnée, prolongé aux deux bouts.
export function rectangle(a, b, halfWidth, extension) {
  const d = unit(a, b);
  const n = normalOf(d);
  const start = plus(a, d, -extension);
  const end = plus(b, d, extension);
  return [plus(start, n, halfWidth), plus(end, n, halfWidth), plus(end, n, -halfWidth), plus(start, n, -halfWidth)];
}

// Plus long segment de tous les chemins, une fois projetés.
export function longestSegment(ways, project) {
  let best = null;
  for (const way of ways) {
    for (let i = 1; i < way.geometry.length; i += 1) {
      const a = project(way.geometry[i - 1]);
      const b = project(way.geometry[i]);
      const length = Math.hypot(b.x - a.x, b.y - a.y);
      if (!best || length > best.length) best = { a, b, length };
    }
  }
  return best;
}

// Repère en mètres autour du point de référence (111 320 m par degré, la longitude réduite par
// le cosinus de la latitude de référence), et son inverse.
export function localFrame(reference) {
  const cosLat = Math.cos((reference.lat * Math.PI) / 180);
  return {
    toXY: (p) => ({
      x: (p.lon - reference.lon) * cosLat * METRES_PER_DEGREE_LAT,
      y: -(p.lat - reference.lat) * METRES_PER_DEGREE_LAT,
    }),
    toLonLat: (m) => [reference.lon + m.x / (cosLat * METRES_PER_DEGREE_LAT), reference.lat - m.y / METRES_PER_DEGREE_LAT],
  };
}

// Étendue d'un aérodrome en mètres du repère local (écarts d'au moins `minSpan`), ou null.
export function metricExtent(points, frame, minSpan) {
  let [minX, maxX, minY, maxY] = [Infinity, -Infinity, Infinity, -Infinity];
  // Boucle plutôt qu'un étalement d'arguments : un contour de centaines de milliers de points
  // dépasserait la pile.
  for (const point of points) {
    const m = frame.toXY(point);
    minX = Math.min(minX, m.x);
    maxX = Math.max(maxX, m.x);
    minY = Math.min(minY, m.y);
    maxY = Math.max(maxY, m.y);
  }
  if (!Number.isFinite(minX)) return null;
  return {
    midX: (minX + maxX) / 2, midY: (minY + maxY) / 2,
    spanX: Math.max(minSpan, maxX - minX), spanY: Math.max(minSpan, maxY - minY),
  };
}

// --- Éléments OSM retenus ---

// Moyenne des points d'un chemin.
export function wayCentroid(geometry) {
  const count = geometry.length;
  return {
    lat: geometry.reduce((sum, p) => sum + p.lat, 0) / count,
    lon: geometry.reduce((sum, p) => sum + p.lon, 0) / count,
  };
}

// Ce que les deux dessins tirent des éléments, autour du contour choisi par le modèle : chemins de
// pistes, voies, aires, hélisurfaces, bâtiments (dans le contour quand il existe), manches à air
// et postes de stationnement.
export function splitAirfieldElements(elements, outline) {
  const list = Array.isArray(elements) ? elements : [];
  const ways = list.filter(isWay);
  const nodes = list.filter(isNode);
  const byAeroway = (value) => ways.filter((way) => tagsOf(way).aeroway === value);
  const nodesBy = (value) => nodes.filter((node) => tagsOf(node).aeroway === value);
  const outlineRing = outline?.geometry.map((p) => [p.lon, p.lat]);
  const inOutline = (p) => !outline || ringContainsPoint(outlineRing, p.lat, p.lon);
  const point = (p, extra = {}) => ({ lat: p.lat, lon: p.lon, ...extra });
  return {
    runwayWays: byAeroway('runway'),
    taxiways: byAeroway('taxiway'),
    aprons: byAeroway('apron'),
    helipads: [...byAeroway('helipad').map((way) => wayCentroid(way.geometry)), ...nodesBy('helipad').map((node) => point(node))],
    buildings: ways.filter((way) => (tagsOf(way).aeroway === 'hangar' || tagsOf(way).building)
      && way.geometry.length > 2 && inOutline(wayCentroid(way.geometry))),
    windsocks: [
      ...nodes.filter((node) => tagsOf(node).windsock || tagsOf(node).aeroway === 'windsock').map((node) => point(node)),
      ...byAeroway('windsock').map((way) => wayCentroid(way.geometry)),
    ],
    stands: [
      ...byAeroway('parking_position').map((way) => ({ ...wayCentroid(way.geometry), ref: tagsOf(way).ref })),
      ...nodesBy('parking_position').map((node) => point(node, { ref: tagsOf(node).ref })),
    ],
  };
}

// Points qui donnent l'étendue : le contour ; sans lui pistes, voies et aires ; à défaut les pistes.
export function extentPointsOf(outline, runways, taxiways, aprons) {
  if (outline) return outline.geometry;
  const extent = [...runways.map((r) => r.way), ...taxiways, ...aprons].flatMap((way) => way.geometry);
  return extent.length > 0 ? extent : runways.flatMap((r) => r.way.geometry);
}

// La plus longue piste du modèle, ou null.
export function longestRunway(runways) {
  return runways.reduce((best, r) => (!best || r.lengthM > best.lengthM ? r : best), null);
}
