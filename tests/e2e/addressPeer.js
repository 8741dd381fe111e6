// Pair de la recherche d'adresses pour les essais : sert GET /search/ en GeoJSON (la forme de la
// recherche nationale : FeatureCollection de points, propriétés label, name, type, context) et
// note chaque requête reçue.
import { createServer } from 'node:http';

// `answer(query)` : les objets GeoJSON rendus pour la requête lue.
export async function startAddressPeer(answer) {
  const requests = [];
  const server = createServer((request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    if (url.pathname !== '/search/') {
      response.writeHead(404).end();
      return;
    }
    const query = Object.fromEntries(url.searchParams);
    requests.push({ raw: url.search, query });
    response.writeHead(200, { 'Content-Type': 'application/json' });
    response.end(JSON.stringify({ type: 'FeatureCollection', features: answer(query) }));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    requests,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
