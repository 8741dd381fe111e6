// Écrit une petite archive PMTiles version 3 de tuiles vectorielles (données d'essai, pas pour la
// navigation) pour les essais de la carte.
// Usage : node tools/make-pmtiles-fixture.mjs [sortie.pmtiles] (par défaut build/fixtures/fixture.pmtiles)
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { fixtureArchive } from './pmtiles-fixture/fixture-archive.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const output = resolve(process.argv[2] ?? join(root, 'build', 'fixtures', 'fixture.pmtiles'));

const { archive, tileCount } = fixtureArchive();
mkdirSync(dirname(output), { recursive: true });
writeFileSync(output, archive);
console.log(`[fixture] archive PMTiles écrite : ${output} (${tileCount} tuiles, ${archive.length} octets)`);
