// Instance Overpass de la boucle locale pour les essais de bout en bout : chaque requête reçue est
// notée, et `answer(query)` donne les éléments rendus (rien par défaut), ou { status, delayMs }
// pour une réponse en échec, retardée. Les quatre adresses Overpass de l'application pointent
// sur elle.
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';

// Avignon (LFMV) et son plan OSM, fixture des essais de la page.
export const LFMV = { lat: 43.907299, lng: 4.90182 };
export const AVIGNON_OSM = JSON.parse(readFileSync(new URL('../../frontend/tests/fixtures/airfields/LFMV.json', import.meta.url), 'utf8')).osm;

// Position d'une requête « around:rayon,lat,lon », ou null.
export function aroundOf(query) {
  const around = /around:\d+,(-?\d+\.\d+),(-?\d+\.\d+)/.exec(query);
  return around ? { lat: Number(around[1]), lng: Number(around[2]) } : null;
}

// Requête autour d'un point connu, à 0,05° près.
export const isAround = (query, position) => {
  const at = aroundOf(query);
  return Boolean(at) && Math.abs(at.lat - position.lat) < 0.05 && Math.abs(at.lng - position.lng) < 0.05;
};

export async function startOverpassPeer(answer = () => []) {
  const queries = [];
  const server = createServer((request, response) => {
    let body = '';
    request.on('data', (chunk) => { body += chunk; });
    request.on('end', () => {
      const query = new URLSearchParams(body).get('data') ?? '';
      queries.push(query);
      const answered = answer(query) ?? [];
      const { status = 200, delayMs = 0 } = Array.isArray(answered) ? {} : answered;
      setTimeout(() => {
        response.writeHead(status, { 'Content-Type': 'application/json' });
        response.end(status === 200 ? JSON.stringify({ version: 0.6, elements: Array.isArray(answered) ? answered : [] }) : '{}');
      }, delayMs);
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

// Le plan d'Avignon pour une requête autour d'Avignon, rien ailleurs.
export const startAvignonOverpass = () => startOverpassPeer((query) => (isAround(query, LFMV) ? AVIGNON_OSM.elements : []));
