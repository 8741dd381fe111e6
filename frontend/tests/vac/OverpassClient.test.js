import { afterEach, beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { OVERPASS_MAX_BYTES, fetchOverpassElements, overpassElements } from '../../src/js/vac/OverpassClient.js';
import { installBridge, removeBridge } from '../support/fakeBridge.js';

const QUERY = '[out:json][timeout:25];\nout geom;';

describe('échange avec Overpass', () => {
  let fetches;
  let originalFetch;
  let answers;

  beforeEach(() => {
    fetches = [];
    answers = [];
    originalFetch = globalThis.fetch;
    globalThis.fetch = async (url, options = {}) => {
      fetches.push({ url: String(url), options });
      return answers.shift()();
    };
  });

  afterEach(() => {
    globalThis.fetch = originalFetch;
    removeBridge();
  });

  test('hors de la coquille : envoi direct en formulaire, puis la route locale en secours', async () => {
    answers = [() => new Response('trop de requêtes', { status: 429 }), () => new Response('{"elements":[]}', { status: 200 })];
    assert.deepEqual(await fetchOverpassElements(QUERY), []);
    const [direct, proxy] = fetches;
    assert.equal(direct.options.method, 'POST');
    assert.equal(direct.options.headers['Content-Type'], 'application/x-www-form-urlencoded');
    assert.equal(direct.options.headers.Accept, 'application/json');
    assert.equal(direct.options.body, `data=${encodeURIComponent(QUERY)}`);
    assert.equal(proxy.url, `http://127.0.0.1:14300/overpass?data=${encodeURIComponent(QUERY)}`);
  });

  test('les deux échecs sont rapportés ensemble', async () => {
    answers = [() => new Response('', { status: 429 }), () => Promise.reject(new TypeError('Load failed'))];
    await assert.rejects(fetchOverpassElements(QUERY), { message: 'Load failed après échec direct : Overpass HTTP 429' });
  });

  test('dans la coquille : la route locale seule', async () => {
    installBridge(() => null);
    answers = [() => new Response('', { status: 502 })];
    await assert.rejects(fetchOverpassElements(QUERY), { message: 'Overpass (proxy) HTTP 502' });
    assert.equal(fetches.length, 1);
  });

  test('une réponse trop volumineuse est refusée, annoncée ou non', async () => {
    installBridge(() => null);
    const big = new Uint8Array(OVERPASS_MAX_BYTES + 1).fill(32);
    answers = [
      () => new Response('{"elements":[]}', { status: 200, headers: { 'Content-Length': String(OVERPASS_MAX_BYTES + 1) } }),
      () => new Response(new ReadableStream({
        start(controller) {
          controller.enqueue(big);
          controller.close();
        },
      }), { status: 200 }),
    ];
    await assert.rejects(fetchOverpassElements(QUERY), { message: 'Réponse Overpass trop volumineuse.' });
    await assert.rejects(fetchOverpassElements(QUERY), { message: 'Réponse Overpass trop volumineuse.' });
  });
});

describe('forme d’une réponse', () => {
  test('ce qui n’est pas un objet à liste d’éléments est refusé', () => {
    for (const text of ['<html>', '[]', 'null', '"texte"', '{"elements":{}}', '{"elements":"x"}']) {
      assert.throws(() => overpassElements(text), { message: 'Réponse Overpass illisible.' }, text);
    }
  });

  test('sans liste : aucun élément', () => {
    assert.deepEqual(overpassElements('{"remark":"runtime error"}'), []);
  });

  test('éléments nettoyés : points non finis retirés, centre fini gardé, étiquettes en texte seulement, types inconnus écartés', () => {
    const elements = overpassElements(JSON.stringify({
      elements: [
        { type: 'way', id: 1, tags: { aeroway: 'runway', width: 30, ref: { toString: 1 }, name: ['a'] }, geometry: [{ lat: 1, lon: 2 }, { lat: 'x', lon: 3 }, { lat: 1.1, lon: 2.1, extra: 1 }] },
        { type: 'node', id: 2, lat: 'x', lon: 3 },
        { type: 'node', id: 3, lat: 1, lon: 2, tags: null },
        { type: 'area', id: 4 },
        null,
        // Réponses « out center » de la recherche des aérodromes : le centre seul les place.
        { type: 'way', id: 5, tags: { aeroway: 'aerodrome' }, center: { lat: 46.5, lon: 7.5, extra: 1 } },
        { type: 'relation', id: 6, tags: {}, center: { lat: 46.6, lon: 'x' } },
      ],
    }));
    assert.deepEqual(elements, [
      { type: 'way', id: 1, tags: { aeroway: 'runway', width: '30' }, geometry: [{ lat: 1, lon: 2 }, { lat: 1.1, lon: 2.1 }] },
      { type: 'node', id: 3, tags: {}, lat: 1, lon: 2 },
      { type: 'way', id: 5, tags: { aeroway: 'aerodrome' }, center: { lat: 46.5, lon: 7.5 }, geometry: [] },
      { type: 'relation', id: 6, tags: {} },
    ]);
  });
});
