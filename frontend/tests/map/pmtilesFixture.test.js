import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { VectorTile } from '@mapbox/vector-tile';
import { PbfReader } from 'pbf';
import { PMTiles, zxyToTileId } from 'pmtiles';

import {
  FIXTURE_BOUNDS, FIXTURE_CENTER, FIXTURE_METADATA, NOT_FOR_NAVIGATION, fixtureTiles,
} from '../../../tools/pmtiles-fixture/fixture-content.mjs';
import { COMPRESSION_NONE, TILE_TYPE_MVT, encodePmtilesArchive, tileId } from '../../../tools/pmtiles-fixture/pmtiles-archive.mjs';
import { FileRangeSource } from '../support/fileRangeSource.js';

const TOOL = fileURLToPath(new URL('../../../tools/make-pmtiles-fixture.mjs', import.meta.url));

let workDir;
let archivePath;
let reader;
const tiles = fixtureTiles();

before(() => {
  workDir = mkdtempSync(join(tmpdir(), 'ventrel-pmtiles-'));
  archivePath = join(workDir, 'sous-dossier', 'essai.pmtiles');
  execFileSync(process.execPath, [TOOL, archivePath], { stdio: 'pipe' });
  reader = new PMTiles(new FileRangeSource(archivePath));
});

after(() => rmSync(workDir, { recursive: true, force: true }));

const tileName = ({ z, x, y }) => `${z}/${x}/${y}`;
const distinctContents = new Set(tiles.map((tile) => Buffer.from(tile.data).toString('base64'))).size;

test('l’outil écrit une archive version 3 dont le lecteur PMTiles relit l’en-tête et les métadonnées', async () => {
  const header = await reader.getHeader();
  assert.equal(header.specVersion, 3);
  assert.equal(header.rootDirectoryOffset, 127);
  assert.equal(header.leafDirectoryLength, 0);
  assert.equal(header.tileDataOffset + header.tileDataLength, statSync(archivePath).size);
  assert.equal(header.internalCompression, 2);
  assert.equal(header.tileCompression, 1);
  assert.equal(header.tileType, 1);
  assert.equal(header.clustered, true);
  assert.deepEqual([header.minZoom, header.maxZoom], [0, 3]);
  assert.equal(header.numAddressedTiles, tiles.length);
  assert.equal(header.numTileContents, distinctContents);
  // Des séries de tuiles identiques : moins d'entrées que de tuiles, plus d'entrées que de contenus.
  assert.ok(header.numTileEntries < header.numAddressedTiles && header.numTileEntries > header.numTileContents);
  const near = (actual, expected) => Math.abs(actual - expected) < 1e-7;
  const bounds = [header.minLon, header.minLat, header.maxLon, header.maxLat];
  assert.ok(bounds.every((value, index) => near(value, FIXTURE_BOUNDS[index])), `emprise ${bounds}`);
  assert.ok(near(header.centerLon, FIXTURE_CENTER[0]) && near(header.centerLat, FIXTURE_CENTER[1]));
  assert.equal(header.centerZoom, FIXTURE_CENTER[2]);

  const metadata = await reader.getMetadata();
  assert.deepEqual(metadata, FIXTURE_METADATA);
  assert.equal(metadata.description, 'données d’essai, pas pour la navigation');
  assert.equal(metadata.attribution, NOT_FOR_NAVIGATION);
});

test('chaque tuile écrite revient à l’octet près ; une tuile non écrite répond undefined', async () => {
  assert.ok(tiles.some((tile) => tile.z === 3), 'tuiles du niveau 3 au-dessus de la France');
  for (const tile of tiles) {
    const answer = await reader.getZxy(tile.z, tile.x, tile.y);
    assert.ok(answer, `tuile ${tileName(tile)} absente`);
    assert.deepEqual(Buffer.from(answer.data), Buffer.from(tile.data), `tuile ${tileName(tile)}`);
  }
  const unwritten = [
    { z: 3, x: 0, y: 0 },
    { z: 3, x: 7, y: 7 },
    { z: 3, x: 3, y: 3 },
    { z: 4, x: 8, y: 5 },
  ];
  for (const tile of unwritten) {
    assert.equal(await reader.getZxy(tile.z, tile.x, tile.y), undefined, `tuile ${tileName(tile)}`);
  }
});

test('les numéros de tuile suivent la courbe de Hilbert du format', () => {
  for (let z = 0; z <= 6; z += 1) {
    const size = 2 ** z;
    for (let x = 0; x < size; x += 1) {
      for (let y = 0; y < size; y += 1) assert.equal(tileId(z, x, y), zxyToTileId(z, x, y), `${z}/${x}/${y}`);
    }
  }
  assert.equal(tileId(20, 2 ** 20 - 1, 0), zxyToTileId(20, 2 ** 20 - 1, 0));
  for (const [z, x, y] of [[1, 2, 0], [1, 0, -1], [2, 1.5, 0], [-1, 0, 0], [27, 0, 0]]) {
    assert.throws(() => tileId(z, x, y), undefined, `${z}/${x}/${y}`);
  }
});

test('les tuiles se décodent en MVT : couches, noms, Paris à sa place, contour extérieur positif', () => {
  const decode = (tile) => new VectorTile(new PbfReader(Buffer.from(tile.data)));
  const parisTile = tiles.find((tile) => tile.z === 3 && tile.x === 4 && tile.y === 2);
  const layers = decode(parisTile).layers;
  assert.deepEqual(Object.keys(layers).sort(), ['essai', 'fond']);
  assert.equal(layers.essai.extent, 4096);
  const features = Array.from({ length: layers.essai.length }, (_, index) => layers.essai.feature(index));
  assert.deepEqual(features.map((feature) => [feature.type, feature.properties.nom]), [[3, 'France (essai)'], [1, 'Paris']]);
  const [lon, lat] = features[1].toGeoJSON(parisTile.x, parisTile.y, parisTile.z).geometry.coordinates;
  assert.ok(Math.abs(lon - 2.35) < 0.02 && Math.abs(lat - 48.86) < 0.02, `Paris en ${lon}, ${lat}`);

  // Aire de l'arpenteur en coordonnées de tuile : positive pour un contour extérieur.
  const area = (ring) => ring.reduce((sum, point, index) => {
    const next = ring[(index + 1) % ring.length];
    return sum + point.x * next.y - next.x * point.y;
  }, 0);
  for (const tile of tiles) {
    for (const layer of Object.values(decode(tile).layers)) {
      for (let index = 0; index < layer.length; index += 1) {
        const feature = layer.feature(index);
        if (feature.type === 3) assert.ok(area(feature.loadGeometry()[0]) > 0, `${layer.name} en ${tileName(tile)}`);
      }
    }
  }
  const oceanTile = tiles.find((tile) => tile.z === 2 && tile.x === 0 && tile.y === 3);
  assert.deepEqual(Object.keys(decode(oceanTile).layers), ['fond']);
});

test('l’écriture refuse une archive vide, une tuile en double ou une tuile sans octets', () => {
  const archive = (archiveTiles) => encodePmtilesArchive({
    tiles: archiveTiles,
    metadata: {},
    tileType: TILE_TYPE_MVT,
    tileCompression: COMPRESSION_NONE,
    bounds: FIXTURE_BOUNDS,
    center: FIXTURE_CENTER,
  });
  const data = Uint8Array.of(1, 2, 3);
  const cases = [
    [[], /archive sans tuile/],
    [[{ z: 1, x: 0, y: 1, data }, { z: 1, x: 0, y: 1, data }], /tuile en double : 1\/0\/1/],
    [[{ z: 0, x: 0, y: 0, data: new Uint8Array() }], /tuile vide : 0\/0\/0/],
  ];
  for (const [archiveTiles, message] of cases) assert.throws(() => archive(archiveTiles), message);
});

test('un répertoire trop grand pour la première lecture passe dans des feuilles que le lecteur suit', async () => {
  // Contenus tous différents, de longueurs et d'écarts irréguliers : une entrée par tuile, que gzip
  // ne réduit pas assez pour tenir dans la racine.
  const manyTiles = [];
  let seed = 1;
  const nextRandom = () => {
    seed = (seed * 1103515245 + 12345) % 2 ** 31;
    return seed;
  };
  for (let z = 0; z <= 8; z += 1) {
    const size = 2 ** z;
    for (let x = 0; x < size; x += 1) {
      for (let y = 0; y < size; y += 1) {
        if (z > 0 && nextRandom() % 3 === 0) continue;
        manyTiles.push({ z, x, y, data: Buffer.from(`${z}/${x}/${y}`.padEnd(8 + (nextRandom() % 300), '.')) });
      }
    }
  }
  const path = join(workDir, 'feuilles.pmtiles');
  writeFileSync(path, encodePmtilesArchive({
    tiles: manyTiles, metadata: { nom: 'feuilles' }, tileType: TILE_TYPE_MVT, tileCompression: COMPRESSION_NONE,
    bounds: FIXTURE_BOUNDS, center: FIXTURE_CENTER,
  }));
  const leafReader = new PMTiles(new FileRangeSource(path));
  const header = await leafReader.getHeader();
  assert.ok(header.leafDirectoryLength > 0, 'répertoires feuilles');
  assert.ok(header.rootDirectoryOffset + header.rootDirectoryLength <= 16384, 'racine dans les 16 Kio');
  assert.equal(header.leafDirectoryOffset, header.jsonMetadataOffset + header.jsonMetadataLength);
  assert.equal(header.tileDataOffset, header.leafDirectoryOffset + header.leafDirectoryLength);
  assert.equal(header.tileDataOffset + header.tileDataLength, statSync(path).size);
  assert.deepEqual([header.numAddressedTiles, header.numTileEntries, header.numTileContents], Array(3).fill(manyTiles.length));
  assert.deepEqual(await leafReader.getMetadata(), { nom: 'feuilles' });
  for (const [z, x, y] of [[0, 0, 0], [5, 17, 3], [7, 0, 0], [8, 255, 255], [8, 128, 31], [6, 63, 0], [8, 3, 200], [8, 77, 101]]) {
    const answer = await leafReader.getZxy(z, x, y);
    const expected = manyTiles.find((tile) => tile.z === z && tile.x === x && tile.y === y);
    if (expected) assert.deepEqual(Buffer.from(answer.data), expected.data, `${z}/${x}/${y}`);
    else assert.equal(answer, undefined, `${z}/${x}/${y}`);
  }
  assert.equal(await leafReader.getZxy(9, 0, 0), undefined);
});
