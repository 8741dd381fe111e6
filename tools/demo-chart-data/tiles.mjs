// Découpe des couches GeoJSON en tuiles vectorielles (geojson-vt) et codage MVT par l'encodeur
// commun, sur une plage de niveaux et un rectangle ; les tuiles sans entité ne sont pas écrites.

import { GeoJSONVT } from '@maplibre/geojson-vt';

import { TILE_EXTENT, encodeTileLayers } from '../pmtiles-fixture/vector-tile.mjs';

const MERCATOR_LIMIT = 85.0511287798;

// Colonne et rangée (fractionnaires) de Web Mercator au niveau z.
export function tilePosition([lon, lat], z) {
  const size = 2 ** z;
  const clamped = Math.max(-MERCATOR_LIMIT, Math.min(MERCATOR_LIMIT, lat));
  const phi = (clamped * Math.PI) / 180;
  return [((lon + 180) / 360) * size, ((1 - Math.log(Math.tan(phi) + 1 / Math.cos(phi)) / Math.PI) / 2) * size];
}

// Tuiles du niveau z que touche le rectangle [ouest, sud, est, nord], rangées par colonne puis rangée.
export function tilesOverBox([west, south, east, north], z) {
  const last = 2 ** z - 1;
  const clampIndex = (value) => Math.max(0, Math.min(last, Math.floor(value)));
  const [minX, minY] = tilePosition([west, north], z).map(clampIndex);
  // Un bord est qui tombe sur une limite de tuile n'ouvre pas la colonne suivante.
  const [eastX, southY] = tilePosition([east, south], z);
  const maxX = clampIndex(Number.isInteger(eastX) ? eastX - 1 : eastX);
  const maxY = clampIndex(Number.isInteger(southY) ? southY - 1 : southY);
  const tiles = [];
  for (let x = minX; x <= maxX; x += 1) for (let y = minY; y <= maxY; y += 1) tiles.push({ z, x, y });
  return tiles;
}

// Une entité portant « min_zoom » n'entre que dans les tuiles de son niveau et au-delà.
const shownAt = (feature, z) => typeof feature.tags?.min_zoom !== 'number' || Math.floor(feature.tags.min_zoom) <= z;

// layers : [{ name, features: [Feature GeoJSON] }] dans l'ordre des couches de la tuile.
// Rend [{ z, x, y, data }] et, par couche, les niveaux où elle a des entités.
export function cutTiles(layers, { minZoom, maxZoom, bounds }) {
  const indexes = layers.map(({ name, features }) => ({
    name,
    index: features.length === 0 ? null : new GeoJSONVT({ type: 'FeatureCollection', features }, {
      maxZoom, indexMaxZoom: Math.min(maxZoom, 5), extent: TILE_EXTENT, buffer: 64, tolerance: 3,
    }),
  }));
  const zooms = new Map(layers.map(({ name }) => [name, { minzoom: Infinity, maxzoom: -Infinity }]));
  const tiles = [];
  for (let z = minZoom; z <= maxZoom; z += 1) {
    for (const tile of tilesOverBox(bounds, z)) {
      const layerMap = {};
      for (const { name, index } of indexes) {
        const features = (index?.getTile(z, tile.x, tile.y)?.features ?? []).filter((feature) => shownAt(feature, z));
        if (features.length === 0) continue;
        layerMap[name] = { features };
        const range = zooms.get(name);
        range.minzoom = Math.min(range.minzoom, z);
        range.maxzoom = Math.max(range.maxzoom, z);
      }
      if (Object.keys(layerMap).length > 0) tiles.push({ ...tile, data: encodeTileLayers(layerMap) });
    }
  }
  return { tiles, zooms };
}
