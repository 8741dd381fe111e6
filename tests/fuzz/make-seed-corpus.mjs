// Graines binaires des cibles de fuzzing (cellules DEM, archives PMTiles, flux gzip, nombres de
// 64 bits) ; les graines textuelles sont écrites à la main dans corpus/.
// Usage : node tests/fuzz/make-seed-corpus.mjs
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';

import { encodePmtilesArchive } from '../../tools/pmtiles-fixture/pmtiles-archive.mjs';

const corpus = join(dirname(fileURLToPath(import.meta.url)), 'corpus');
function seed(target, name, bytes) {
  mkdirSync(join(corpus, target), { recursive: true });
  writeFileSync(join(corpus, target, name), bytes);
}

// Cellule « DEM1 » : origine, pas, largeur, hauteur, puis les échantillons int16 en gzip.
function demCell({ originLon, originLat, columnStep, rowStep, width, height, samples }) {
  const header = Buffer.alloc(44);
  header.write('DEM1', 0, 'latin1');
  header.writeDoubleLE(originLon, 4);
  header.writeDoubleLE(originLat, 12);
  header.writeDoubleLE(columnStep, 20);
  header.writeDoubleLE(rowStep, 28);
  header.writeUInt32LE(width, 36);
  header.writeUInt32LE(height, 40);
  const body = Buffer.alloc(2 * samples.length);
  samples.forEach((sample, k) => body.writeInt16LE(sample, 2 * k));
  return Buffer.concat([header, gzipSync(body)]);
}
const cell = { originLon: 5, originLat: 46, columnStep: 0.5, rowStep: 0.5, width: 3, height: 3,
  samples: [100, 200, 300, 400, 500, 450, -32768, 250, 0] };
seed('dem-cells', 'cell-3x3', demCell(cell));
seed('dem-cells', 'cell-no-data', demCell({ ...cell, samples: Array(9).fill(-32768) }));
seed('dem-cells', 'cell-short-samples', demCell({ ...cell, samples: [1, 2, 3] }));
seed('dem-cells', 'regression-dem-nan-origin', demCell({ ...cell, originLon: NaN, originLat: NaN, samples: Array(9).fill(500) }));
seed('dem-cells', 'regression-dem-huge-step', demCell({ ...cell, columnStep: 1e300, rowStep: -1e300, samples: Array(9).fill(500) }));
seed('dem-cells', 'regression-dem-infinite-origin', demCell({ ...cell, originLat: Infinity, samples: Array(9).fill(500) }));

// Archives PMTiles : une petite à répertoire racine seul, une à répertoires feuilles gzip.
const few = [];
for (let z = 0; z <= 1; z += 1) {
  for (let x = 0; x < 2 ** z; x += 1) for (let y = 0; y < 2 ** z; y += 1) few.push({ z, x, y, data: Buffer.from(`t${z}${x}${y}`) });
}
few.push({ z: 5, x: 16, y: 11, data: Buffer.from('france') });
const archive = (tiles) => encodePmtilesArchive({ tiles, metadata: { vector_layers: [{ id: 'ventrel_support' }] },
  tileType: 2, tileCompression: 1, bounds: [-5, 41, 10, 51], center: [2, 46, 5] });
const small = archive(few);
seed('pmtiles', 'archive-root-only', small);
seed('pmtiles', 'archive-truncated', small.subarray(0, 140));
// Des tuiles éparses autour de la France au niveau 14 (tirage fixe, pas de série) : la racine ne
// tient plus, l'archive a des répertoires feuilles gzip de 4096 entrées.
const many = [];
let draw = 7;
for (let x = 8000; x < 8600; x += 1) {
  for (let y = 5600; y < 6000; y += 1) {
    draw = (draw * 1103515245 + 12345) % 2147483648;
    if (draw % 3 === 0 && !(x === 8434 && y === 5835)) many.push({ z: 14, x, y, data: Buffer.from('m') });
  }
}
many.push({ z: 14, x: 8434, y: 5835, data: Buffer.from('cible') });
seed('pmtiles', 'archive-gzip-leaves', archive(many));
seed('pmtiles', 'gzip-text', gzipSync(Buffer.from('{"vector_layers":[]}')));

// Millisecondes et secondes signées aux bords de int64, en tête d'entrée.
const int64 = (value) => { const b = Buffer.alloc(8); b.writeBigInt64LE(value); return b; };
seed('text', 'regression-iso-from-ms-int64-min', int64(-(2n ** 63n)));
seed('text', 'regression-iso-from-ms-int64-max', int64(2n ** 63n - 1n));
seed('text', 'ms-2026', int64(1786961700000n));

// Une clé d'export aux milliers d'échappements : la lecture doit rester linéaire.
const escapes = '&amp;'.repeat(400000);
seed('manifests', 'regression-export-listing-many-escapes',
  `<ListBucketResult><Contents><Key>fr_${escapes}.geojson</Key><Size>1</Size></Contents></ListBucketResult>`);
