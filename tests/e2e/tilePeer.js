// Pair de tuiles de la boucle locale pour les tests : sert /{z}/{x}/{y}.png, une image PNG de
// 256 × 256 d'une teinte par tuile, bordée d'un trait clair, et note les tuiles demandées.
// `failWith(status)` le fait répondre ce statut à toute tuile (null : tuiles servies de nouveau).
import { createServer } from 'node:http';
import { deflateSync } from 'node:zlib';

const SIZE = 256;

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

export const TILE_BORDER = [240, 240, 240];

export function tileColour(z, x, y) {
  return [40 + ((x * 53) % 160), 60 + ((y * 97) % 150), 90 + ((z * 31) % 120)];
}

export function tilePng(z, x, y) {
  const fill = tileColour(z, x, y);
  const rows = [];
  for (let row = 0; row < SIZE; row += 1) {
    const line = Buffer.alloc(1 + SIZE * 3);
    for (let column = 0; column < SIZE; column += 1) {
      const edge = row < 2 || column < 2;
      (edge ? TILE_BORDER : fill).forEach((value, channel) => { line[1 + column * 3 + channel] = value; });
    }
    rows.push(line);
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(SIZE, 0);
  header.writeUInt32BE(SIZE, 4);
  header.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(Buffer.concat(rows))),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

export async function startTilePeer({ status = null } = {}) {
  const requested = [];
  let failure = status;
  const server = createServer((request, response) => {
    const match = /^\/(\d+)\/(\d+)\/(\d+)\.png$/.exec(request.url);
    if (!match) {
      response.writeHead(404).end();
      return;
    }
    const [z, x, y] = match.slice(1).map(Number);
    requested.push(`${z}/${x}/${y}`);
    if (failure !== null) {
      response.writeHead(failure, { 'Content-Type': 'text/plain' }).end('panne du pair');
      return;
    }
    response.writeHead(200, { 'Content-Type': 'image/png' }).end(tilePng(z, x, y));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    requested,
    failWith: (next) => { failure = next; },
    close: () => server.close(),
  };
}
