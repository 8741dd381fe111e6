// L'archive d'essai entière, en mémoire : écrite par l'outil, servie par les tests de la carte.
import { COMPRESSION_NONE, TILE_TYPE_MVT, encodePmtilesArchive } from './pmtiles-archive.mjs';
import { FIXTURE_BOUNDS, FIXTURE_CENTER, FIXTURE_METADATA, fixtureTiles } from './fixture-content.mjs';

export function fixtureArchive() {
  const tiles = fixtureTiles();
  const archive = encodePmtilesArchive({
    tiles,
    metadata: FIXTURE_METADATA,
    tileType: TILE_TYPE_MVT,
    tileCompression: COMPRESSION_NONE,
    bounds: FIXTURE_BOUNDS,
    center: FIXTURE_CENTER,
  });
  return { archive, tileCount: tiles.length };
}
