// Distribution de démonstration sur la boucle locale : sert un dossier tel quel (GET, HEAD, plages
// « bytes=a-b » et « bytes=a- », ETag fort), et répond aux listes ListObjectsV2 (« ?list-type=2 ») d'un
// sous-dossier comme le ferait un stockage objet. Données de démonstration — pas pour la navigation.
//
//   node tools/demo-distribution/server.mjs DOSSIER [--port N]
//
// Écrit sur la sortie une ligne « VENTREL_DEMO_DISTRIBUTION=http://127.0.0.1:PORT » quand il écoute.

import { createReadStream } from 'node:fs';
import { readdir, stat } from 'node:fs/promises';
import { createServer } from 'node:http';
import { resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const LISTING_MAX_KEYS = 1000;

const xmlEscaped = (text) =>
  String(text).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&apos;' })[c]);

// Chemin de la requête → chemin sous la racine, ou null (segment vide, « . », « .. », séparateur
// décodé, octet nul).
function localPath(root, pathname) {
  const segments = pathname.split('/').slice(1);
  const decoded = [];
  for (let index = 0; index < segments.length; index += 1) {
    const raw = segments[index];
    if (raw === '' && index === segments.length - 1) break;
    let segment;
    try {
      segment = decodeURIComponent(raw);
    } catch {
      return null;
    }
    if (segment === '' || segment === '.' || segment === '..' || /[/\\\0]/.test(segment)) return null;
    decoded.push(segment);
  }
  const path = resolve(root, ...decoded);
  return path === root || path.startsWith(root + sep) ? path : null;
}

// Plage « bytes=a-b » ou « bytes=a- » d'un fichier de `size` octets ; null : en-tête absent ;
// 'invalid' : plage hors du fichier.
function requestedRange(header, size) {
  if (!header) return null;
  const match = /^bytes=(\d+)-(\d*)$/.exec(header.trim());
  if (!match) return 'invalid';
  const start = Number(match[1]);
  const end = match[2] === '' ? size - 1 : Math.min(Number(match[2]), size - 1);
  return start < size && start <= end ? { start, end } : 'invalid';
}

async function listedObjects(folder) {
  const objects = [];
  for (const entry of (await readdir(folder, { withFileTypes: true })).sort((a, b) => (a.name < b.name ? -1 : 1))) {
    if (entry.isFile()) objects.push({ key: entry.name, size: (await stat(resolve(folder, entry.name))).size });
  }
  return objects;
}

async function answerListing(response, folder, query) {
  const objects = await listedObjects(folder);
  const maxKeys = Math.max(1, Math.min(LISTING_MAX_KEYS, Number(query.get('max-keys')) || LISTING_MAX_KEYS));
  const start = Number(query.get('continuation-token') || 0);
  const page = objects.slice(start, start + maxKeys);
  const truncated = start + maxKeys < objects.length;
  const contents = page
    .map((o) => `<Contents><Key>${xmlEscaped(o.key)}</Key><Size>${o.size}</Size></Contents>`)
    .join('');
  const next = truncated ? `<NextContinuationToken>${start + maxKeys}</NextContinuationToken>` : '';
  const body = `<?xml version="1.0" encoding="UTF-8"?>\n<ListBucketResult><KeyCount>${page.length}</KeyCount>`
    + `<MaxKeys>${maxKeys}</MaxKeys><IsTruncated>${truncated}</IsTruncated>${contents}${next}</ListBucketResult>`;
  response.writeHead(200, { 'Content-Type': 'application/xml', 'Content-Length': Buffer.byteLength(body) });
  response.end(body);
}

function answerText(response, status, text) {
  response.writeHead(status, { 'Content-Type': 'text/plain; charset=utf-8', 'Content-Length': Buffer.byteLength(text) });
  response.end(text);
}

async function answer(root, request, response, log) {
  const url = new URL(request.url, 'http://localhost');
  const path = localPath(root, url.pathname);
  log?.({ method: request.method, path: url.pathname, range: request.headers.range ?? null });
  if (request.method !== 'GET' && request.method !== 'HEAD') return answerText(response, 405, 'méthode refusée');
  if (!path) return answerText(response, 400, 'chemin refusé');
  const info = await stat(path).catch(() => null);
  if (info?.isDirectory() && url.searchParams.get('list-type') === '2') return answerListing(response, path, url.searchParams);
  if (!info?.isFile()) return answerText(response, 404, 'objet absent');
  const range = requestedRange(request.headers.range, info.size);
  if (range === 'invalid') {
    response.writeHead(416, { 'Content-Range': `bytes */${info.size}` });
    return response.end();
  }
  const { start, end } = range ?? { start: 0, end: info.size - 1 };
  // Révision forte de l'objet (taille et date) : le cache météo de l'application la compare.
  const headers = {
    'Content-Length': end - start + 1, 'Accept-Ranges': 'bytes', 'Content-Type': 'application/octet-stream',
    ETag: `"${info.size.toString(16)}-${Math.floor(info.mtimeMs).toString(16)}"`,
  };
  if (range) headers['Content-Range'] = `bytes ${start}-${end}/${info.size}`;
  response.writeHead(range ? 206 : 200, headers);
  if (request.method === 'HEAD' || info.size === 0) return response.end();
  createReadStream(path, { start, end }).pipe(response);
}

// Démarre le serveur ; `log` reçoit chaque requête. Rend { url, close }.
export function startDemoDistribution(folder, { port = 0, log } = {}) {
  const root = resolve(folder);
  const server = createServer((request, response) => {
    answer(root, request, response, log).catch(() => {
      if (!response.headersSent) answerText(response, 500, 'erreur du serveur de démonstration');
      else response.destroy();
    });
  });
  return new Promise((resolvePromise, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => {
      resolvePromise({
        url: `http://127.0.0.1:${server.address().port}`,
        close: () => new Promise((done) => { server.closeAllConnections?.(); server.close(() => done()); }),
      });
    });
  });
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const [folder, ...rest] = process.argv.slice(2);
  if (!folder) {
    console.error('usage : node tools/demo-distribution/server.mjs DOSSIER [--port N]');
    process.exit(2);
  }
  const portIndex = rest.indexOf('--port');
  const port = portIndex >= 0 ? Number(rest[portIndex + 1]) : 0;
  const { url } = await startDemoDistribution(folder, { port });
  console.log(`VENTREL_DEMO_DISTRIBUTION=${url}`);
  for (const signal of ['SIGINT', 'SIGTERM']) process.on(signal, () => process.exit(0));
}
