// Instance Overpass de la boucle locale pour les essais de bout en bout : le plan d'Avignon (LFMV,
// fixture des essais de la page) pour une requête autour d'Avignon, rien ailleurs. `env` donne ses
// adresses à `startApplication`, `queries` les requêtes reçues.
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';

export const LFMV = { lat: 43.907299, lng: 4.90182 };
const AVIGNON_OSM = JSON.parse(readFileSync(new URL('../../frontend/tests/fixtures/airfields/LFMV.json', import.meta.url), 'utf8')).osm;

export async function startOverpassPeer() {
  const queries = [];
  const server = createServer((request, response) => {
    let body = '';
    request.on('data', (chunk) => { body += chunk; });
    request.on('end', () => {
      const query = new URLSearchParams(body).get('data') ?? '';
      queries.push(query);
      const around = /around:\d+,(-?\d+\.\d+),(-?\d+\.\d+)/.exec(query);
      const nearAvignon = around && Math.abs(Number(around[1]) - LFMV.lat) < 0.05 && Math.abs(Number(around[2]) - LFMV.lng) < 0.05;
      response.writeHead(200, { 'Content-Type': 'application/json' });
      response.end(JSON.stringify({ version: 0.6, elements: nearAvignon ? AVIGNON_OSM.elements : [] }));
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const url = `http://127.0.0.1:${server.address().port}`;
  return {
    queries,
    env: Object.fromEntries([1, 2, 3, 4].map((n) => [`VENTREL_OVERPASS_${n}_BASE_URL`, url])),
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

