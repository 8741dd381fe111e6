// Écriture d'une archive PMTiles version 3 : en-tête de 127 octets, répertoire racine (qui renvoie
// à des répertoires feuilles quand les entrées n'y tiennent pas) et métadonnées JSON compressés en
// gzip, tuiles rangées dans l'ordre de la courbe de Hilbert, contenus identiques écrits une fois.

import { gzipSync } from 'node:zlib';

import { pushVarint } from './varint.mjs';

export const HEADER_LENGTH = 127;
export const COMPRESSION_NONE = 1;
export const COMPRESSION_GZIP = 2;
export const TILE_TYPE_MVT = 1;

// L'en-tête et le répertoire racine doivent tenir dans les 16 Kio que le lecteur lit d'abord.
const FIRST_READ_LENGTH = 16384;
const MAGIC = 'PMTiles';

// Numéro de tuile : les tuiles des niveaux inférieurs d'abord, puis la position sur la courbe de
// Hilbert du niveau.
export function tileId(z, x, y) {
  const size = 2 ** z;
  if (!Number.isInteger(z) || z < 0 || z > 26) throw new Error(`niveau de zoom invalide : ${z}`);
  if (!Number.isInteger(x) || !Number.isInteger(y) || x < 0 || y < 0 || x >= size || y >= size) {
    throw new Error(`tuile hors du niveau ${z} : ${x}/${y}`);
  }
  let position = 0;
  let column = x;
  let row = y;
  for (let half = size / 2; half >= 1; half /= 2) {
    const right = (column & half) > 0 ? 1 : 0;
    const low = (row & half) > 0 ? 1 : 0;
    position += half * half * ((3 * right) ^ low);
    if (low === 0) {
      if (right === 1) {
        column = size - 1 - column;
        row = size - 1 - row;
      }
      [column, row] = [row, column];
    }
  }
  return (4 ** z - 1) / 3 + position;
}

// Un contenu déjà écrit est repris ; une tuile qui suit la précédente avec le même contenu
// allonge la série de l'entrée au lieu d'en ouvrir une.
function layoutTiles(tiles) {
  const sorted = tiles.map((tile) => ({ ...tile, id: tileId(tile.z, tile.x, tile.y) })).sort((a, b) => a.id - b.id);
  const entries = [];
  const contents = new Map();
  const chunks = [];
  let dataLength = 0;
  sorted.forEach((tile, index) => {
    if (index > 0 && sorted[index - 1].id === tile.id) throw new Error(`tuile en double : ${tile.z}/${tile.x}/${tile.y}`);
    const data = Buffer.from(tile.data);
    if (data.length === 0) throw new Error(`tuile vide : ${tile.z}/${tile.x}/${tile.y}`);
    const key = data.toString('base64');
    if (!contents.has(key)) {
      contents.set(key, dataLength);
      chunks.push(data);
      dataLength += data.length;
    }
    const offset = contents.get(key);
    const last = entries.at(-1);
    if (last && last.tileId + last.runLength === tile.id && last.offset === offset) last.runLength += 1;
    else entries.push({ tileId: tile.id, offset, length: data.length, runLength: 1 });
  });
  return { entries, tileData: Buffer.concat(chunks), contentCount: contents.size, zooms: sorted.map((tile) => tile.z) };
}

// Répertoire : nombre d'entrées, écarts de numéros, séries, longueurs, puis décalages (0 quand
// l'entrée suit la précédente dans les données, sinon décalage + 1), tous en varint.
function encodeDirectory(entries) {
  const bytes = [];
  pushVarint(bytes, entries.length);
  let previousId = 0;
  for (const entry of entries) {
    pushVarint(bytes, entry.tileId - previousId);
    previousId = entry.tileId;
  }
  for (const entry of entries) pushVarint(bytes, entry.runLength);
  for (const entry of entries) pushVarint(bytes, entry.length);
  entries.forEach((entry, index) => {
    const previous = entries[index - 1];
    const follows = previous && entry.offset === previous.offset + previous.length;
    pushVarint(bytes, follows ? 0 : entry.offset + 1);
  });
  return Buffer.from(bytes);
}

const e7 = (degrees) => Math.round(degrees * 1e7);

function encodeHeader(fields) {
  const header = Buffer.alloc(HEADER_LENGTH);
  header.write(MAGIC, 0, 'ascii');
  header.writeUInt8(3, 7);
  [
    fields.rootOffset, fields.rootLength, fields.metadataOffset, fields.metadataLength,
    fields.leafOffset, fields.leafLength, fields.tileDataOffset, fields.tileDataLength,
    fields.addressedTiles, fields.entryCount, fields.contentCount,
  ].forEach((value, index) => header.writeBigUInt64LE(BigInt(value), 8 + index * 8));
  header.writeUInt8(1, 96);
  header.writeUInt8(COMPRESSION_GZIP, 97);
  header.writeUInt8(fields.tileCompression, 98);
  header.writeUInt8(fields.tileType, 99);
  header.writeUInt8(fields.minZoom, 100);
  header.writeUInt8(fields.maxZoom, 101);
  const [west, south, east, north] = fields.bounds;
  [west, south, east, north].forEach((degrees, index) => header.writeInt32LE(e7(degrees), 102 + index * 4));
  const [centerLon, centerLat, centerZoom] = fields.center;
  header.writeUInt8(centerZoom, 118);
  header.writeInt32LE(e7(centerLon), 119);
  header.writeInt32LE(e7(centerLat), 123);
  return header;
}

// Répertoire racine seul s'il tient dans la première lecture ; sinon des feuilles de
// `leafSize` entrées (doublé jusqu'à ce que la racine tienne), la racine ne portant que leurs
// renvois (série 0, décalage dans la zone des feuilles).
function buildDirectories(entries) {
  const root = gzipSync(encodeDirectory(entries));
  if (HEADER_LENGTH + root.length <= FIRST_READ_LENGTH) return { root, leaves: Buffer.alloc(0) };
  for (let leafSize = 4096; ; leafSize *= 2) {
    const leafChunks = [];
    const rootEntries = [];
    let leavesLength = 0;
    for (let start = 0; start < entries.length; start += leafSize) {
      const leaf = gzipSync(encodeDirectory(entries.slice(start, start + leafSize)));
      rootEntries.push({ tileId: entries[start].tileId, offset: leavesLength, length: leaf.length, runLength: 0 });
      leafChunks.push(leaf);
      leavesLength += leaf.length;
    }
    const leafRoot = gzipSync(encodeDirectory(rootEntries));
    if (HEADER_LENGTH + leafRoot.length <= FIRST_READ_LENGTH) return { root: leafRoot, leaves: Buffer.concat(leafChunks) };
  }
}

// tiles : [{ z, x, y, data }] ; bounds : [ouest, sud, est, nord] ; center : [lon, lat, zoom].
export function encodePmtilesArchive({ tiles, metadata, tileType, tileCompression, bounds, center }) {
  if (tiles.length === 0) throw new Error('archive sans tuile');
  const { entries, tileData, contentCount, zooms } = layoutTiles(tiles);
  const { root, leaves } = buildDirectories(entries);
  const metadataBytes = gzipSync(Buffer.from(JSON.stringify(metadata), 'utf8'));
  const metadataOffset = HEADER_LENGTH + root.length;
  const leafOffset = metadataOffset + metadataBytes.length;
  const header = encodeHeader({
    rootOffset: HEADER_LENGTH,
    rootLength: root.length,
    metadataOffset,
    metadataLength: metadataBytes.length,
    leafOffset,
    leafLength: leaves.length,
    tileDataOffset: leafOffset + leaves.length,
    tileDataLength: tileData.length,
    addressedTiles: tiles.length,
    entryCount: entries.length,
    contentCount,
    tileCompression,
    tileType,
    minZoom: zooms.reduce((low, z) => Math.min(low, z)),
    maxZoom: zooms.reduce((high, z) => Math.max(high, z)),
    bounds,
    center,
  });
  return Buffer.concat([header, root, metadataBytes, leaves, tileData]);
}
