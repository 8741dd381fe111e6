// Écrit une petite archive PMTiles version 3 de tuiles vectorielles (données d'essai, pas pour la
// navigation) pour les essais de la carte.
// Usage : node tools/make-pmtiles-fixture.mjs [sortie.pmtiles] (par défaut build/fixtures/fixture.pmtiles)
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { COMPRESSION_NONE, TILE_TYPE_MVT, encodePmtilesArchive } from './pmtiles-fixture/pmtiles-archive.mjs';
import { FIXTURE_BOUNDS, FIXTURE_CENTER, FIXTURE_METADATA, fixtureTiles } from './pmtiles-fixture/fixture-content.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const output = resolve(process.argv[2] ?? join(root, 'build', 'fixtures', 'fixture.pmtiles'));

const tiles = fixtureTiles();
const archive = encodePmtilesArchive({
  tiles,
  metadata: FIXTURE_METADATA,
  tileType: TILE_TYPE_MVT,
  tileCompression: COMPRESSION_NONE,
  bounds: FIXTURE_BOUNDS,
  center: FIXTURE_CENTER,
});
mkdirSync(dirname(output), { recursive: true });
writeFileSync(output, archive);
console.log(`[fixture] archive PMTiles écrite : ${output} (${tiles.length} tuiles, ${archive.length} octets)`);
