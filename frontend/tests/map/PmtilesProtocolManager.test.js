import { afterEach, beforeEach, test } from 'node:test';
import assert from 'node:assert/strict';

import * as realPmtiles from 'pmtiles';

import { fakeMaplibreNamespace } from '../support/fakeMaplibre.js';

import { FIXTURE_BOUNDS, FIXTURE_CENTER, FIXTURE_METADATA, fixtureTiles } from '../../../tools/pmtiles-fixture/fixture-content.mjs';
import { COMPRESSION_NONE, TILE_TYPE_MVT, encodePmtilesArchive } from '../../../tools/pmtiles-fixture/pmtiles-archive.mjs';

const MODULE_URL = new URL('../../src/js/map/PmtilesProtocolManager.js', import.meta.url).href;
const SAVED = ['pmtiles', 'maplibregl'].map((name) => [name, Object.getOwnPropertyDescriptor(globalThis, name)]);

// État du module neuf à chaque essai : le drapeau d'enregistrement vit au niveau du module.
let loads = 0;
const freshManager = () => import(`${MODULE_URL}?essai=${(loads += 1)}`);

// Bibliothèque PMTiles factice : chaque objet protocole répond par la réponse programmée.
function fakePmtiles(answerFor = () => ({ data: new Uint8Array([1]) })) {
  const created = [];
  class Protocol {
    calls = [];

    constructor() {
      created.push(this);
    }

    async tile(request, abortController) {
      this.calls.push([request, abortController]);
      return answerFor(request);
    }
  }
  return { Protocol, created };
}

let library;
let renderer;

beforeEach(() => {
  library = fakePmtiles();
  renderer = fakeMaplibreNamespace();
  globalThis.pmtiles = library;
  globalThis.maplibregl = renderer;
});

afterEach(() => {
  for (const [name, descriptor] of SAVED) {
    if (descriptor) Object.defineProperty(globalThis, name, descriptor);
    else delete globalThis[name];
  }
});

const request = (url) => ({ url, type: 'arrayBuffer' });

test('deux appels à ensurePmtilesProtocol enregistrent le schéma une fois et rendent le même objet', async () => {
  const { ensurePmtilesProtocol } = await freshManager();
  const first = ensurePmtilesProtocol();
  const second = ensurePmtilesProtocol();
  assert.equal(first, second);
  assert.deepEqual(library.created, [first]);
  assert.deepEqual(renderer.calls, [['addProtocol', 'pmtiles']]);
});

test('sans bibliothèque ou sans moteur, rien n’est enregistré et un appel suivant réessaie', async () => {
  const cases = [
    ['pmtiles', undefined, 'Bibliothèque PMTiles indisponible'],
    ['pmtiles', {}, 'Bibliothèque PMTiles indisponible'],
    ['pmtiles', { Protocol: 'pas un constructeur' }, 'Bibliothèque PMTiles indisponible'],
    ['maplibregl', undefined, 'MapLibre GL indisponible'],
    ['maplibregl', { removeProtocol() {} }, 'MapLibre GL indisponible'],
  ];
  for (const [name, value, message] of cases) {
    library = fakePmtiles();
    renderer = fakeMaplibreNamespace();
    globalThis.pmtiles = library;
    globalThis.maplibregl = renderer;
    globalThis[name] = value;
    const { ensurePmtilesProtocol, resetPmtilesProtocol } = await freshManager();
    for (const call of [ensurePmtilesProtocol, resetPmtilesProtocol]) {
      assert.throws(call, { message }, `${name} = ${JSON.stringify(value)}`);
    }
    assert.deepEqual(library.created, [], `${name} = ${JSON.stringify(value)}`);
    assert.deepEqual(renderer.calls, [], `${name} = ${JSON.stringify(value)}`);

    globalThis.pmtiles = library;
    globalThis.maplibregl = renderer;
    assert.equal(ensurePmtilesProtocol(), library.created[0]);
    assert.deepEqual(renderer.calls, [['addProtocol', 'pmtiles']]);
  }
});

test('le chargeur rend la réponse elle-même, avec la requête et le contrôleur transmis tels quels', async () => {
  const withCache = { data: new Uint8Array([7, 8]), cacheControl: 'max-age=60', expires: 'demain' };
  const emptyVectorTile = { data: new Uint8Array() };
  const answers = new Map([['pmtiles://local/5/16/11', withCache], ['pmtiles://local/0/0/0', emptyVectorTile]]);
  library = fakePmtiles((tileRequest) => answers.get(tileRequest.url));
  globalThis.pmtiles = library;
  const { ensurePmtilesProtocol } = await freshManager();
  const protocol = ensurePmtilesProtocol();
  const loader = renderer.loaders.get('pmtiles');
  for (const [url, answer] of answers) {
    const tileRequest = request(url);
    const controller = new AbortController();
    assert.equal(await loader(tileRequest, controller), answer, url);
    const [passedRequest, passedController] = protocol.calls.at(-1);
    assert.equal(passedRequest, tileRequest);
    assert.equal(passedController, controller);
  }
});

test('une tuile absente finit en 404 nommant l’URL ; les erreurs de la bibliothèque passent telles quelles', async () => {
  const corrupt = new Error('Wrong magic number for PMTiles archive');
  const aborted = new DOMException('The operation was aborted.', 'AbortError');
  const missing = new Map([
    ['pmtiles://local/9/263/189', { data: null }],
    ['pmtiles://local/9/263/190', { data: undefined, cacheControl: 'no-cache' }],
    ['pmtiles://local/4/8/4', undefined],
  ]);
  const failures = new Map([['pmtiles://local/4/8/5', corrupt], ['pmtiles://local/4/8/6', aborted]]);
  library = fakePmtiles((tileRequest) => {
    if (failures.has(tileRequest.url)) throw failures.get(tileRequest.url);
    return missing.get(tileRequest.url);
  });
  globalThis.pmtiles = library;
  const { ensurePmtilesProtocol } = await freshManager();
  ensurePmtilesProtocol();
  const loader = renderer.loaders.get('pmtiles');

  for (const url of missing.keys()) {
    await assert.rejects(loader(request(url), new AbortController()), (error) => {
      assert.equal(error.message, `Tuile PMTiles absente : ${url}`);
      assert.equal(error.status, 404);
      return true;
    });
  }
  for (const [url, failure] of failures) {
    await assert.rejects(loader(request(url), new AbortController()), (error) => error === failure, url);
  }
});

test('resetPmtilesProtocol retire « pmtiles » une fois, réenregistre un protocole neuf et le garde', async () => {
  const { ensurePmtilesProtocol, resetPmtilesProtocol } = await freshManager();
  const first = ensurePmtilesProtocol();
  const oldLoader = renderer.loaders.get('pmtiles');
  const renewed = resetPmtilesProtocol();
  assert.notEqual(renewed, first);
  assert.deepEqual(renderer.calls, [['addProtocol', 'pmtiles'], ['removeProtocol', 'pmtiles'], ['addProtocol', 'pmtiles']]);
  assert.equal(ensurePmtilesProtocol(), renewed);
  assert.equal(renderer.calls.length, 3);

  // Le nouveau chargeur interroge le nouvel objet, dont les caches d'archive partent vides.
  const newLoader = renderer.loaders.get('pmtiles');
  assert.notEqual(newLoader, oldLoader);
  await newLoader(request('pmtiles://local/0/0/0'), new AbortController());
  assert.equal(renewed.calls.length, 1);
  assert.equal(first.calls.length, 0);
});

test('resetPmtilesProtocol sans enregistrement préalable ou sans retrait offert par le moteur enregistre quand même', async () => {
  const cases = [
    ['jamais enregistré', { removable: true }, false, [['addProtocol', 'pmtiles']]],
    ['moteur sans retrait', { removable: false }, true, [['addProtocol', 'pmtiles'], ['addProtocol', 'pmtiles']]],
  ];
  for (const [label, rendererOptions, registerFirst, expectedCalls] of cases) {
    library = fakePmtiles();
    renderer = fakeMaplibreNamespace(rendererOptions);
    globalThis.pmtiles = library;
    globalThis.maplibregl = renderer;
    const { ensurePmtilesProtocol, resetPmtilesProtocol } = await freshManager();
    if (registerFirst) ensurePmtilesProtocol();
    const renewed = resetPmtilesProtocol();
    assert.equal(renewed, library.created.at(-1), label);
    assert.deepEqual(renderer.calls, expectedCalls, label);
    assert.equal(ensurePmtilesProtocol(), renewed, label);
  }
});

// Archive en mémoire, lue par plages comme par le serveur local.
function memoryArchive(key, { tiles, tileType }) {
  const bytes = encodePmtilesArchive({
    tiles, tileType, metadata: FIXTURE_METADATA, tileCompression: COMPRESSION_NONE, bounds: FIXTURE_BOUNDS, center: FIXTURE_CENTER,
  });
  return new realPmtiles.PMTiles({
    getKey: () => key,
    getBytes: async (offset, length) => {
      const range = bytes.subarray(offset, offset + length);
      return { data: range.buffer.slice(range.byteOffset, range.byteOffset + range.length) };
    },
  });
}

test('avec la vraie bibliothèque PMTiles : description, tuiles écrites, tuile vectorielle vide, 404 matriciel', async () => {
  globalThis.pmtiles = realPmtiles;
  const { ensurePmtilesProtocol } = await freshManager();
  const protocol = ensurePmtilesProtocol();
  assert.ok(protocol instanceof realPmtiles.Protocol);
  const vectorTiles = fixtureTiles();
  protocol.add(memoryArchive('essai', { tiles: vectorTiles, tileType: TILE_TYPE_MVT }));
  // Octets quelconques : le lecteur ne décode pas les images.
  const rasterTile = { z: 1, x: 1, y: 0, data: Uint8Array.of(0x89, 0x50, 0x4e, 0x47) };
  protocol.add(memoryArchive('relief', { tiles: [rasterTile], tileType: 2 }));
  const loader = renderer.loaders.get('pmtiles');
  const load = (url, type = 'arrayBuffer') => loader({ url, type }, new AbortController());

  const description = await load('pmtiles://essai', 'json');
  assert.deepEqual(description.data.tiles, ['pmtiles://essai/{z}/{x}/{y}']);
  assert.deepEqual([description.data.minzoom, description.data.maxzoom], [0, 3]);
  for (const tile of vectorTiles) {
    const answer = await load(`pmtiles://essai/${tile.z}/${tile.x}/${tile.y}`);
    assert.deepEqual(Buffer.from(answer.data), Buffer.from(tile.data));
  }
  assert.equal((await load('pmtiles://essai/3/0/0')).data.byteLength, 0);
  assert.deepEqual(Buffer.from((await load('pmtiles://relief/1/1/0')).data), Buffer.from(rasterTile.data));
  await assert.rejects(load('pmtiles://relief/1/0/0'), { message: 'Tuile PMTiles absente : pmtiles://relief/1/0/0', status: 404 });
});
