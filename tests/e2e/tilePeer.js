// Pair de tuiles de la boucle locale pour les tests : sert /{z}/{x}/{y}.png, une image PNG de
// 256 × 256 d'une teinte par tuile, bordée d'un trait clair, et note les tuiles demandées.
// `failWith(status)` le fait répondre ce statut à toute tuile (null : tuiles servies de nouveau).
import { createServer } from 'node:http';

import { encodePng } from '../../tools/common/png.mjs';

const SIZE = 256;

export const TILE_BORDER = [240, 240, 240];

export function tileColour(z, x, y) {
  return [40 + ((x * 53) % 160), 60 + ((y * 97) % 150), 90 + ((z * 31) % 120)];
}

export function tilePng(z, x, y) {
  const fill = tileColour(z, x, y);
  const pixels = Buffer.alloc(SIZE * SIZE * 3);
  for (let row = 0; row < SIZE; row += 1) {
    for (let column = 0; column < SIZE; column += 1) {
      const edge = row < 2 || column < 2;
      pixels.set(edge ? TILE_BORDER : fill, (row * SIZE + column) * 3);
    }
  }
  return encodePng(SIZE, SIZE, pixels, 3);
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
