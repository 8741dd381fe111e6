// Contenu de l'archive d'essai : un fond carré dans chaque tuile des niveaux 0 à 2 du monde, et,
// des niveaux 0 à 3 au-dessus de la France, une couche « essai » avec un hexagone grossier de la
// France et le point de Paris. Données d'essai, pas pour la navigation.

import { TILE_EXTENT, encodeVectorTile } from './vector-tile.mjs';

export const NOT_FOR_NAVIGATION = 'données d’essai, pas pour la navigation';

const WORLD_MAX_ZOOM = 2;
const FRANCE_MAX_ZOOM = 3;
const MERCATOR_LIMIT = 85.0511287798;

// [longitude, latitude] : Dunkerque, Lauterbourg, Menton, Cerbère, Hendaye, pointe Saint-Mathieu.
const FRANCE_OUTLINE = [[2.37, 51.05], [8.2, 48.97], [7.5, 43.78], [3.17, 42.43], [-1.78, 43.36], [-4.77, 48.34]];
const PARIS = [2.35, 48.86];

export const FIXTURE_BOUNDS = [-180, -MERCATOR_LIMIT, 180, MERCATOR_LIMIT];
export const FIXTURE_CENTER = [...PARIS, FRANCE_MAX_ZOOM];

export const FIXTURE_METADATA = {
  name: 'Ventrel — archive d’essai',
  description: NOT_FOR_NAVIGATION,
  attribution: NOT_FOR_NAVIGATION,
  version: '1',
  vector_layers: [
    { id: 'fond', description: 'carré couvrant la tuile', minzoom: 0, maxzoom: FRANCE_MAX_ZOOM, fields: {} },
    { id: 'essai', description: 'France grossière et Paris', minzoom: 0, maxzoom: FRANCE_MAX_ZOOM, fields: { nom: 'String' } },
  ],
};

// Position en tuiles (fractionnaire) de Web Mercator au niveau z.
function worldPosition([lon, lat], z) {
  const size = 2 ** z;
  const phi = (lat * Math.PI) / 180;
  return [((lon + 180) / 360) * size, ((1 - Math.log(Math.tan(phi) + 1 / Math.cos(phi)) / Math.PI) / 2) * size];
}

function tilePoint(lonLat, { z, x, y }) {
  const [worldX, worldY] = worldPosition(lonLat, z);
  return [Math.round((worldX - x) * TILE_EXTENT), Math.round((worldY - y) * TILE_EXTENT)];
}

const containsPoint = (tile, lonLat) => {
  const [worldX, worldY] = worldPosition(lonLat, tile.z);
  return Math.floor(worldX) === tile.x && Math.floor(worldY) === tile.y;
};

// Tuiles que touche le rectangle englobant de la France.
function franceTiles(z) {
  const lons = FRANCE_OUTLINE.map(([lon]) => lon);
  const lats = FRANCE_OUTLINE.map(([, lat]) => lat);
  const [minX, minY] = worldPosition([Math.min(...lons), Math.max(...lats)], z).map(Math.floor);
  const [maxX, maxY] = worldPosition([Math.max(...lons), Math.min(...lats)], z).map(Math.floor);
  const tiles = [];
  for (let x = minX; x <= maxX; x += 1) for (let y = minY; y <= maxY; y += 1) tiles.push({ z, x, y });
  return tiles;
}

function worldTiles(z) {
  const size = 2 ** z;
  return Array.from({ length: size * size }, (_, index) => ({ z, x: index % size, y: Math.floor(index / size) }));
}

const FOND_LAYER = {
  name: 'fond',
  features: [{ type: 'Polygon', coordinates: [[[0, 0], [TILE_EXTENT, 0], [TILE_EXTENT, TILE_EXTENT], [0, TILE_EXTENT]]] }],
};

function essaiLayer(tile) {
  const features = [{
    type: 'Polygon',
    coordinates: [FRANCE_OUTLINE.map((lonLat) => tilePoint(lonLat, tile))],
    properties: { nom: 'France (essai)' },
  }];
  if (containsPoint(tile, PARIS)) features.push({ type: 'Point', coordinates: tilePoint(PARIS, tile), properties: { nom: 'Paris' } });
  return { name: 'essai', features };
}

// [{ z, x, y, data }] : les tuiles du fond seul ont toutes le même contenu.
export function fixtureTiles() {
  const key = ({ z, x, y }) => `${z}/${x}/${y}`;
  const overFrance = new Map();
  for (let z = 0; z <= FRANCE_MAX_ZOOM; z += 1) for (const tile of franceTiles(z)) overFrance.set(key(tile), tile);
  const tiles = new Map();
  for (let z = 0; z <= WORLD_MAX_ZOOM; z += 1) for (const tile of worldTiles(z)) tiles.set(key(tile), tile);
  for (const [name, tile] of overFrance) tiles.set(name, tile);
  return [...tiles.values()].map((tile) => {
    const layers = overFrance.has(key(tile)) ? [FOND_LAYER, essaiLayer(tile)] : [FOND_LAYER];
    return { ...tile, data: encodeVectorTile(layers) };
  });
}
