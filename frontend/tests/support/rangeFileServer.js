// Serveur HTTP de boucle locale d'un dossier, par plages d'octets comme une distribution : note
// chaque adresse demandée et compte les octets servis ; une clé posée dans `refused` répond 500.
import { readFileSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { join, normalize } from 'node:path';

export async function startRangeFileServer(root) {
  const seen = [];
  const refused = new Set();
  const served = { bytes: 0 };
  const server = createServer((request, response) => {
    const path = normalize(join(root, decodeURIComponent(new URL(request.url, 'http://boucle').pathname)));
    seen.push(request.url);
    if (!path.startsWith(root) || [...refused].some((key) => request.url.endsWith(key))) {
      response.writeHead(500).end();
      return;
    }
    let bytes;
    try {
      if (!statSync(path).isFile()) throw new Error('dossier');
      bytes = readFileSync(path);
    } catch {
      response.writeHead(404).end();
      return;
    }
    const range = /^bytes=(\d+)-(\d+)$/.exec(request.headers.range ?? '');
    if (!range) {
      served.bytes += bytes.length;
      response.writeHead(200, { 'Content-Length': bytes.length }).end(bytes);
      return;
    }
    const first = Number(range[1]);
    const last = Math.min(Number(range[2]), bytes.length - 1);
    response.writeHead(206, { 'Content-Range': `bytes ${first}-${last}/${bytes.length}`, 'Content-Length': last - first + 1 });
    served.bytes += Math.max(0, last - first + 1);
    response.end(bytes.subarray(first, last + 1));
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  return { url: `http://127.0.0.1:${server.address().port}`, seen, refused, served, close: () => {
    server.close();
    server.closeAllConnections();
  } };
}
