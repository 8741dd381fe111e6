import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { request } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { startDemoDistribution } from '../../../tools/demo-distribution/server.mjs';

// Requête brute : fetch normaliserait les chemins « .. » avant de les envoyer.
function get(base, path, headers = {}) {
  return new Promise((resolve, reject) => {
    const req = request(`${base}${path}`, { headers }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
    });
    req.on('error', reject);
    req.path = path;
    req.end();
  });
}

describe('distribution de démonstration sur la boucle locale', () => {
  let root;
  let server;

  before(async () => {
    root = mkdtempSync(join(tmpdir(), 'ventrel-demo-'));
    mkdirSync(join(root, 'oaci', 'v1', 'fonts', 'Noto Sans Bold'), { recursive: true });
    writeFileSync(join(root, 'oaci', 'v1', 'archive.pmtiles'), Buffer.from('0123456789'));
    writeFileSync(join(root, 'oaci', 'v1', 'fonts', 'Noto Sans Bold', '0-255.pbf'), 'glyphes');
    mkdirSync(join(root, 'bucket'));
    for (const name of ['fr_apt.geojson', 'fr_asp.geojson', 'a&b.geojson']) writeFileSync(join(root, 'bucket', name), name);
    server = await startDemoDistribution(root);
  });

  after(async () => {
    await server?.close();
    rmSync(root, { recursive: true, force: true });
  });

  test('fichier entier, plages fermées et ouvertes, plage hors du fichier', async () => {
    const cases = [
      { range: undefined, status: 200, body: '0123456789' },
      { range: 'bytes=2-4', status: 206, body: '234', contentRange: 'bytes 2-4/10' },
      { range: 'bytes=7-', status: 206, body: '789', contentRange: 'bytes 7-9/10' },
      { range: 'bytes=8-100', status: 206, body: '89', contentRange: 'bytes 8-9/10' },
      { range: 'bytes=10-', status: 416, body: '' },
    ];
    for (const c of cases) {
      const answer = await get(server.url, '/oaci/v1/archive.pmtiles', c.range ? { Range: c.range } : {});
      assert.equal(answer.status, c.status, c.range);
      assert.equal(answer.body.toString(), c.body, c.range);
      if (c.contentRange) assert.equal(answer.headers['content-range'], c.contentRange);
    }
  });

  test('révision forte, la même pour chaque plage d’un fichier, une autre pour un autre contenu', async () => {
    const path = '/oaci/v1/archive.pmtiles';
    const first = (await get(server.url, path, { Range: 'bytes=0-1' })).headers.etag;
    assert.match(first, /^"[0-9a-f]+-[0-9a-f]+"$/);
    assert.equal((await get(server.url, path, { Range: 'bytes=5-' })).headers.etag, first);
    writeFileSync(join(root, 'oaci', 'v1', 'autre.pmtiles'), Buffer.from('01234567890'));
    assert.notEqual((await get(server.url, '/oaci/v1/autre.pmtiles', {})).headers.etag, first);
  });

  test('clés percent-encodées servies, chemins hors du dossier refusés', async () => {
    assert.equal((await get(server.url, '/oaci/v1/fonts/Noto%20Sans%20Bold/0-255.pbf')).body.toString(), 'glyphes');
    for (const path of ['/oaci/v1/..%2f..%2fetc/passwd', '/oaci/v1/%00', '/oaci/v1/a%2fb']) {
      assert.equal((await get(server.url, path)).status, 400, path);
    }
    assert.equal((await get(server.url, '/oaci/v1/absent.pmtiles')).status, 404);
  });

  test('liste ListObjectsV2 par pages, avec jeton de suite et échappements XML', async () => {
    const first = (await get(server.url, '/bucket/?list-type=2&max-keys=2')).body.toString();
    assert.match(first, /<IsTruncated>true<\/IsTruncated>/);
    assert.match(first, /<Key>a&amp;b.geojson<\/Key><Size>11<\/Size>/);
    const token = /<NextContinuationToken>([^<]+)</.exec(first)[1];
    const second = (await get(server.url, `/bucket/?list-type=2&max-keys=2&continuation-token=${token}`)).body.toString();
    assert.match(second, /<IsTruncated>false<\/IsTruncated>/);
    assert.match(second, /<Key>fr_asp.geojson<\/Key>/);
    assert.doesNotMatch(second, /NextContinuationToken/);
  });
});
