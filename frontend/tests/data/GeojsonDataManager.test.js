import { afterEach, beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { loadManagedGeojson } from '../../src/js/data/GeojsonDataManager.js';
import { callsOf, deferred, installBridge, removeBridge, settle } from '../support/fakeBridge.js';

const SHIPPED = { type: 'FeatureCollection', features: [{ id: 'livré' }] };

function bytesOf(value) {
  return new TextEncoder().encode(JSON.stringify(value));
}

describe('chargement d’un calque', () => {
  let fetches;
  let originalFetch;
  let shippedStatus;

  beforeEach(() => {
    fetches = [];
    shippedStatus = 200;
    originalFetch = globalThis.fetch;
    globalThis.fetch = async (url, options) => {
      fetches.push({ url, options });
      return new Response(JSON.stringify(SHIPPED), { status: shippedStatus });
    };
  });

  afterEach(() => {
    globalThis.fetch = originalFetch;
    removeBridge();
  });

  test('les octets UTF-8 du back-end, sous toutes leurs formes, donnent le calque installé', async () => {
    const collection = { type: 'FeatureCollection', features: [{ id: 'é' }] };
    const bytes = bytesOf(collection);
    const forms = [
      ['ArrayBuffer', bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength)],
      ['Uint8Array', bytes],
      ['vue partielle', new Uint8Array([32, ...bytes, 32]).subarray(1, bytes.length + 1)],
      ['tableau d’octets', Array.from(bytes)],
      ['texte', JSON.stringify(collection)],
    ];
    for (const [label, reply] of forms) {
      installBridge(() => reply);
      const loaded = await loadManagedGeojson('apt', 'data/fr_apt.geojson');
      assert.equal(loaded.features[0].id, 'é', label);
    }
    assert.equal(fetches.length, 0);
  });

  test('un corps vide ou une forme inconnue : le fichier livré, sans cache', async () => {
    for (const reply of [new ArrayBuffer(0), new Uint8Array(0), [], null, 42, { bytes: [] }]) {
      fetches = [];
      installBridge(() => reply);
      assert.deepEqual(await loadManagedGeojson('apt', 'data/fr_apt.geojson'), SHIPPED);
      assert.deepEqual(fetches, [{ url: 'data/fr_apt.geojson', options: { cache: 'no-store' } }]);
    }
  });

  test('deux chargements ensemble : un seul appel, deux objets distincts', async () => {
    const answer = deferred();
    const calls = installBridge(() => answer.promise);
    const first = loadManagedGeojson('asp', 'data/fr_asp.geojson');
    const second = loadManagedGeojson('asp', 'data/fr_asp.geojson');
    await settle();
    answer.resolve(bytesOf({ type: 'FeatureCollection', features: [] }));
    const [a, b] = await Promise.all([first, second]);
    assert.deepEqual(callsOf(calls, 'read_geojson_data'), [{ name: 'read_geojson_data', args: { key: 'asp' } }]);
    assert.notEqual(a, b);
    assert.deepEqual(a, b);
    // Réglé, l'appel n'est plus partagé : le suivant redemande.
    await loadManagedGeojson('asp', 'data/fr_asp.geojson');
    assert.equal(callsOf(calls, 'read_geojson_data').length, 2);
  });

  test('sans pont, le fichier livré et jamais le back-end', async () => {
    removeBridge();
    assert.deepEqual(await loadManagedGeojson('nav', 'data/fr_nav.geojson'), SHIPPED);
    assert.equal(fetches[0].url, 'data/fr_nav.geojson');
  });

  test('fichier livré absent : l’adresse et le statut', async () => {
    shippedStatus = 404;
    installBridge(() => new ArrayBuffer(0));
    await assert.rejects(loadManagedGeojson('apt', 'data/fr_apt.geojson'), { message: 'data/fr_apt.geojson: HTTP 404' });
  });

  test('un rejet du back-end va à l’appelant, sans repli, et libère la clé', async () => {
    const calls = installBridge(() => {
      throw 'calque inconnu: xyz';
    });
    await assert.rejects(loadManagedGeojson('xyz', 'data/fr_xyz.geojson'), (error) => error === 'calque inconnu: xyz');
    await assert.rejects(loadManagedGeojson('xyz', 'data/fr_xyz.geojson'));
    assert.equal(callsOf(calls, 'read_geojson_data').length, 2);
    assert.equal(fetches.length, 0);
  });
});
