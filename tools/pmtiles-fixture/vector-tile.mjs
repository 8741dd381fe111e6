// Codage des tuiles vectorielles (MVT 2, étendue 4096) : le seul encodeur des outils est vt-pbf,
// qui prend les tuiles dans la forme que rend geojson-vt.

import { fromGeojsonVt } from '@maplibre/vt-pbf';

export const TILE_EXTENT = 4096;

const MVT_VERSION = 2;
const GEOMETRY_TYPES = { Point: 1, Polygon: 3 };

// layerMap : { nom de couche: { features: [{ type: 1 | 2 | 3, geometry, tags }] } } (forme geojson-vt,
// coordonnées entières de la tuile) ; les couches sont écrites dans l'ordre des clés.
export function encodeTileLayers(layerMap) {
  return fromGeojsonVt(layerMap, { version: MVT_VERSION, extent: TILE_EXTENT });
}

// Aire de l'arpenteur en coordonnées de tuile (y vers le bas) : positive pour un contour extérieur.
function surveyorArea(ring) {
  let area = 0;
  ring.forEach(([x, y], index) => {
    const [nextX, nextY] = ring[(index + 1) % ring.length];
    area += x * nextY - nextX * y;
  });
  return area / 2;
}

function closedRing(ring, exterior) {
  const oriented = (surveyorArea(ring) > 0) === exterior ? ring : [...ring].reverse();
  return [...oriented, oriented[0]];
}

function tileFeature({ type, coordinates, properties = {} }) {
  if (!(type in GEOMETRY_TYPES)) throw new Error(`type de géométrie non pris en charge : ${type}`);
  const geometry = type === 'Point' ? [coordinates] : coordinates.map((ring, index) => closedRing(ring, index === 0));
  return { type: GEOMETRY_TYPES[type], geometry, tags: properties };
}

// Tuile écrite à la main (archives d'essai) : [{ name, features: [{ type: 'Point' | 'Polygon',
// coordinates, properties }] }], un point étant [x, y] et une surface une liste de contours
// (l'extérieur d'abord, sans répéter le premier sommet).
export function encodeVectorTile(layers) {
  return encodeTileLayers(Object.fromEntries(layers.map(({ name, features }) => [name, { features: features.map(tileFeature) }])));
}
