import assert from 'node:assert/strict';
import { afterEach, mock, test } from 'node:test';

import { callsOf, installBridge, removeBridge } from '../support/fakeBridge.js';
import {
  absoluteLocalWeatherUrl, loadLocalPmtilesWeatherManifest, localPmtilesForecast, localPmtilesWeatherBaseUrl,
  resetLocalPmtilesWeatherClient,
} from '../../src/js/weather/LocalPmtilesWeatherClient.js';
import {
  collectWeatherArchiveKeys, primeWeatherTileCache, pruneWeatherTileCache, resetWeatherTileCache, warmWeatherTileCache,
  weatherArchivePrefix, weatherArchivesReadyOffline, weatherTileCacheActive, weatherTileCacheArchiveUrl,
  weatherTileCacheCoverage,
} from '../../src/js/weather/WeatherTileCache.js';

const BASE = 'https://meteo.test/weather/v1';
const PROXY = 'http://127.0.0.1:14300/weather-cache';

afterEach(() => {
  resetWeatherTileCache();
  resetLocalPmtilesWeatherClient();
  removeBridge();
  mock.restoreAll();
});

test('actif pour la distribution lue : adresses réécrites vers la route du cache', async () => {
  const calls = installBridge(() => ({ available: true, baseUrl: `${BASE}/`, proxyUrl: `${PROXY}/` }));
  const state = await primeWeatherTileCache(`${BASE}//`);
  assert.deepEqual(state, { baseUrl: BASE, active: true, proxyUrl: PROXY });
  await primeWeatherTileCache(BASE);
  assert.equal(callsOf(calls, 'weather_cache_status').length, 1, 'une seule demande de l’état');
  assert.equal(weatherTileCacheArchiveUrl('runs/a/cloud.pmtiles', BASE), `${PROXY}/runs/a/cloud.pmtiles`);
  assert.equal(weatherTileCacheArchiveUrl('manifest.json', BASE), null);
  assert.equal(weatherTileCacheArchiveUrl('runs/a/cloud.pmtiles', 'https://autre.test/weather/v1'), null);
});

test('inactif : autre distribution, commande inconnue, pas de coquille — rien n’est appelé', async () => {
  const setups = [
    () => installBridge(() => ({ available: true, baseUrl: 'https://autre.test/weather/v1' })),
    () => installBridge(() => { throw new Error('unknown command weather_cache_status'); }),
    () => installBridge(() => ({ available: false, baseUrl: BASE })),
    () => [],
  ];
  for (const setup of setups) {
    resetWeatherTileCache();
    removeBridge();
    const calls = setup();
    const state = await primeWeatherTileCache(BASE);
    assert.equal(state.active, false);
    assert.equal(state.proxyUrl, PROXY, 'à défaut, la route du serveur local');
    assert.equal(weatherTileCacheActive(), false);
    assert.equal(await warmWeatherTileCache(['a.pmtiles']), 0);
    assert.equal(await pruneWeatherTileCache({ a: { key: 'runs/r/a.pmtiles' }, b: { key: 'runs/r/b.pmtiles' } }), 0);
    assert.deepEqual(await weatherTileCacheCoverage(['a.pmtiles']), new Map());
    assert.deepEqual(calls.map((c) => c.name).filter((n) => n !== 'weather_cache_status'), []);
  }
});

test('préchauffage, couverture, purge et leurs échecs neutres', async () => {
  let fail = false;
  const calls = installBridge((name, args) => {
    if (fail) throw new Error('panne');
    if (name === 'weather_cache_status') return { available: true, baseUrl: BASE, proxyUrl: PROXY };
    if (name === 'weather_cache_warm') return 2;
    if (name === 'weather_cache_retain') return 'beaucoup';
    if (name === 'weather_cache_coverage') {
      return args.keys.map((key) => ({ key, ready: key === 'a.pmtiles', cachedBytes: key === 'a.pmtiles' ? 65536 : 'x', totalBytes: 100000 }));
    }
    return null;
  });
  await primeWeatherTileCache(BASE);
  assert.equal(await warmWeatherTileCache(['a.pmtiles', 'a.pmtiles', 'b.pmtiles', 'manifest.json', null]), 2);
  assert.deepEqual(callsOf(calls, 'weather_cache_warm')[0].args, { keys: ['a.pmtiles', 'b.pmtiles'] });
  const coverage = await weatherTileCacheCoverage(['a.pmtiles', 'b.pmtiles', 'c.json']);
  assert.deepEqual(coverage.get('a.pmtiles'), { ready: true, cachedBytes: 65536, totalBytes: 100000 });
  assert.deepEqual(coverage.get('b.pmtiles'), { ready: false, cachedBytes: 0, totalBytes: 100000 });
  assert.equal(await weatherArchivesReadyOffline(['a.pmtiles']), true);
  assert.equal(await weatherArchivesReadyOffline(['a.pmtiles', 'b.pmtiles']), false);
  assert.equal(await weatherArchivesReadyOffline([]), false);
  assert.equal(await pruneWeatherTileCache({ runs: [{ key: '/runs/r1/a.pmtiles' }, { key: 'runs/r1/b/c.pmtiles' }] }), 0);
  assert.deepEqual(callsOf(calls, 'weather_cache_retain')[0].args, { prefix: 'runs/r1/' });
  // Deux archives à la racine : pas de préfixe, pas de purge.
  assert.equal(await pruneWeatherTileCache({ a: { key: 'un.pmtiles' }, b: { key: 'deux.pmtiles' } }), 0);
  assert.equal(callsOf(calls, 'weather_cache_retain').length, 1);

  fail = true;
  const warn = mock.method(console, 'warn', () => {});
  assert.equal(await warmWeatherTileCache(['a.pmtiles']), 0);
  assert.deepEqual(await weatherTileCacheCoverage(['a.pmtiles']), new Map());
  assert.equal(await pruneWeatherTileCache({ a: { key: 'runs/r1/a.pmtiles' } }), 0);
  assert.deepEqual(warn.mock.calls.map((c) => c.arguments[0]), [
    "[MÉTÉO] préchauffage du cache d'archives impossible:",
    "[MÉTÉO] couverture du cache d'archives indisponible:",
    "[MÉTÉO] purge du cache d'archives impossible:",
  ]);
});

test('clés d’archives d’un manifeste et préfixe du run', () => {
  const manifest = {
    a: { key: '/runs/20260819T00Z-rev-1/tiles/cloud.pmtiles' },
    b: [{ key: 'runs/20260819T00Z-rev-1/wind/surface.pmtiles' }, { key: 'manifest.json' }],
    deep: { 1: { 2: { 3: { 4: { 5: { 6: { 7: { 8: { key: 'trop/profond.pmtiles' } } } } } } } } },
  };
  assert.deepEqual(collectWeatherArchiveKeys(manifest), [
    'runs/20260819T00Z-rev-1/tiles/cloud.pmtiles', 'runs/20260819T00Z-rev-1/wind/surface.pmtiles',
  ]);
  assert.equal(weatherArchivePrefix(manifest), 'runs/20260819T00Z-rev-1/');
  assert.equal(weatherArchivePrefix({}), '');
  assert.equal(weatherArchivePrefix({ a: { key: 'un.pmtiles' }, b: { key: 'deux.pmtiles' } }), '');
  assert.equal(weatherArchivePrefix({ a: { key: '/x.pmtiles' } }), '');
});

test('client local : manifeste de test accepté, échéances lues à la racine', async () => {
  globalThis.VENTREL_WEATHER_PMTILES_TEST_BASE_URL = ' http://127.0.0.1:14301/ ';
  try {
    assert.equal(localPmtilesWeatherBaseUrl(), 'http://127.0.0.1:14301');
    assert.equal(absoluteLocalWeatherUrl('http://h', '//a/b.pmtiles'), 'http://h/a/b.pmtiles');
    assert.equal(absoluteLocalWeatherUrl(null, 'a'), null);
    const local = {
      format: 'ventrel-weather-pmtiles-test-manifest', bounds: { north: 1 },
      forecasts: { 100: { validAt: 'a', layers: { cloud: { key: 'c0.pmtiles' }, precipitation: { key: 'p0.pmtiles' } } },
        200: { validAt: 'b', layers: { cloud: { key: 'c1.pmtiles' }, precipitation: { key: 'p1.pmtiles' } } } },
    };
    const fetchMock = mock.method(globalThis, 'fetch', async (url, init) => {
      assert.equal(url, 'http://127.0.0.1:14301/manifest.json');
      assert.equal(init.cache, 'no-store');
      return { ok: true, json: async () => local };
    });
    assert.equal(await loadLocalPmtilesWeatherManifest(), local);
    assert.equal(await loadLocalPmtilesWeatherManifest(), local);
    assert.equal(fetchMock.mock.callCount(), 1);
    assert.deepEqual(localPmtilesForecast(local, 150_000), {
      timestamp: 100_000, validAt: 'a', bounds: { north: 1 }, cloudUrl: 'http://127.0.0.1:14301/c0.pmtiles',
      precipitationUrl: 'http://127.0.0.1:14301/p0.pmtiles', precipitationStyle: {}, maxZoom: 6,
    });
    fetchMock.mock.mockImplementation(async () => ({ ok: true, json: async () => ({ format: 'autre' }) }));
    assert.equal(await loadLocalPmtilesWeatherManifest({ force: true }), null);
    fetchMock.mock.mockImplementation(async () => { throw new TypeError('connexion refusée'); });
    assert.equal(await loadLocalPmtilesWeatherManifest({ force: true }), null);
    assert.equal(localPmtilesForecast({ forecasts: {} }, 0), null);
  } finally {
    delete globalThis.VENTREL_WEATHER_PMTILES_TEST_BASE_URL;
  }
});
