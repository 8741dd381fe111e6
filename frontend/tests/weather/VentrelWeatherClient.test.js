import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, afterEach, before, describe, mock, test } from 'node:test';

import * as pmtiles from 'pmtiles';

import { makeDemoWeather } from '../../../tools/demo-weather/make-demo-weather.mjs';
import { pointWeather } from '../../../tools/demo-weather/fields.mjs';
import { callsOf, deferred, installBridge, removeBridge, settle } from '../support/fakeBridge.js';
import { startRangeFileServer } from '../support/rangeFileServer.js';
import {
  cleanWeatherKey, clearWeatherClientCache, decodeWeatherZone, isOfflineWeatherManifest, loadVentrelWeatherForecasts,
  loadWeatherManifest, loadWeatherZone, validateWeatherManifest, weatherAdjacentArchiveKeys, weatherFieldTilesForTimestamp,
  weatherIsobarArtifactForTimestamp, weatherManifestMetadata, weatherManifestSavedAt, weatherTemperatureTilesForTimestamp,
  weatherWindTilesForTimestamp, weatherZoneId, weatherZoneTileAddress,
} from '../../src/js/weather/VentrelWeatherClient.js';
import {
  clearPointMeteogramCache, loadPointMeteogram, meteogramDayGroups, meteogramForecastTimestamps,
} from '../../src/js/weather/PointMeteogram.js';
import { resetWeatherTileCache } from '../../src/js/weather/WeatherTileCache.js';

const BASE = 'https://meteo.test/weather/v1';
const T0 = 1_800_000_000;

// Manifeste minimal au schéma 3 : trois échéances horaires, une archive de chaque sorte par échéance.
function manifestOf(overrides = {}) {
  const times = [T0, T0 + 3600, T0 + 7200];
  const per = (make) => Object.fromEntries(times.map((t, i) => [String(t), make(t, i)]));
  return {
    schemaVersion: 3, format: 'ventrel-weather-manifest', runId: '20270115T00Z', publicationId: '20270115T00Z-rev-1',
    runAt: '2027-01-15T00:00:00Z', bounds: { north: 55, west: -10, south: 40, east: 10 }, validTimes: times,
    pressureLevelsHpa: [850, 700],
    profileTiles: {
      format: 'pmtiles', addressing: 'ventrel-zone-grid-v1', tileZoom: 3, zoneSizeDeg: 5,
      forecasts: per((t, i) => ({ key: `runs/r1/profile/zones-${i}.pmtiles`, bytes: 100 })),
    },
    weatherTiles: {
      format: 'pmtiles', maxNativeZoom: 5, layers: { precipitation: { sourceLayer: 'precipitation' } },
      forecasts: per((t, i) => ({ validAt: `v${i}`, layers: { cloud: { key: `runs/r1/tiles/cloud-${i}.pmtiles` }, precipitation: { key: `runs/r1/tiles/rain-${i}.pmtiles` } } })),
    },
    windTiles: {
      format: 'pmtiles', levels: [{ key: 'surface' }, { key: '850' }], sourceLayer: 'vents',
      forecasts: per((t, i) => ({ validAt: `v${i}`, levels: { surface: { key: `runs/r1/wind/surface-${i}.pmtiles` }, 850: { key: `runs/r1/wind/850-${i}.pmtiles`, sourceLayer: 'w850' } } })),
    },
    temperatureTiles: {
      format: 'pmtiles', forecasts: per((t, i) => ({ validAt: `v${i}`, artifact: { key: `runs/r1/temperature/t-${i}.pmtiles` } })),
    },
    isobars: {
      format: 'pmtiles', tileZoom: 4, tileMaxZoom: 6, sourceLayers: { lines: 'isobars' },
      artifacts: times.map((t, i) => ({ validTime: t, key: `runs/r1/isobars/mslp-${i}.pmtiles` })),
    },
    ...overrides,
  };
}

const jsonResponse = (value, status = 200) => ({ ok: status >= 200 && status < 300, status, json: async () => value });

afterEach(() => {
  clearWeatherClientCache();
  resetWeatherTileCache();
  removeBridge();
  delete globalThis.VENTREL_WEATHER_BASE_URL;
  mock.restoreAll();
  mock.timers.reset();
});

describe('manifeste', () => {
  test('validation : règles dans leur ordre et leurs textes', () => {
    const m = manifestOf();
    const without = (path, value) => {
      const copy = structuredClone(m);
      const keys = path.split('.');
      let node = copy;
      for (const key of keys.slice(0, -1)) node = node[key];
      node[keys.at(-1)] = value;
      return copy;
    };
    const extraStep = without('profileTiles.forecasts', { ...m.profileTiles.forecasts, [T0 + 9999]: { key: 'x.pmtiles' } });
    const cases = [
      [null, 'Manifest météo absent ou invalide.'],
      [[m], 'Manifest météo absent ou invalide.'],
      [without('schemaVersion', 2), 'Version de manifest météo non prise en charge: 2'],
      [without('schemaVersion', 4), 'Version de manifest météo non prise en charge: 4'],
      // La version passe avant tout le reste.
      [{ ...without('schemaVersion', '3'), format: 'autre' }, 'Version de manifest météo non prise en charge: 3'],
      [without('format', 'ventrel-weather-pmtiles-test-manifest'), 'Manifest météo Ventrel invalide.'],
      [{ ...without('runId', '  '), publicationId: '' }, 'Manifest météo Ventrel invalide.'],
      [{ ...without('publicationId', ' '), validTimes: [] }, 'Révision météo absente du manifest.'],
      [without('validTimes', []), 'Échéances météo absentes du manifest.'],
      [without('validTimes', [T0, Number.NaN]), 'Échéances météo absentes du manifest.'],
      [without('validTimes', [T0, -5]), 'Échéances météo absentes du manifest.'],
      [without('validTimes', [T0, '7']), 'Échéances météo absentes du manifest.'],
      [without('profileTiles.addressing', 'xyz'), 'PMTiles numériques du profil absents du manifest.'],
      [without('profileTiles.tileZoom', 3.5), 'PMTiles numériques du profil absents du manifest.'],
      [without('profileTiles.forecasts', null), 'PMTiles numériques du profil absents du manifest.'],
      [without('profileTiles', undefined), 'PMTiles numériques du profil absents du manifest.'],
      [extraStep, 'Échéances PMTiles numériques incomplètes dans le manifest.'],
      [without('validTimes', [T0, T0 + 3600, T0 + 7201]), 'Échéances PMTiles numériques incomplètes dans le manifest.'],
      [without(`profileTiles.forecasts.${T0}`, { key: 'zones.json' }), 'Échéances PMTiles numériques incomplètes dans le manifest.'],
    ];
    for (const [value, message] of cases) assert.throws(() => validateWeatherManifest(value), { message }, message);
    assert.equal(validateWeatherManifest(m), m);
    // Les échéances peuvent être publiées dans un autre ordre que la liste.
    assert.equal(validateWeatherManifest(without('validTimes', [T0 + 7200, T0, T0 + 3600])).runId, m.runId);
  });

  test('frais 5 min, périmé 30 min : la revalidation ne bloque jamais l’interface', async () => {
    mock.timers.enable({ apis: ['Date'], now: 1_000_000 });
    globalThis.VENTREL_WEATHER_BASE_URL = BASE;
    const answers = [];
    const fetchMock = mock.method(globalThis, 'fetch', (url, init) => {
      assert.equal(url, `${BASE}/manifest.json`);
      assert.equal(init.cache, 'no-store');
      assert.equal(init.headers.Accept, 'application/json');
      const next = deferred();
      answers.push(next);
      return next.promise;
    });
    const first = manifestOf();
    const pending = loadWeatherManifest();
    answers[0].resolve(jsonResponse(first));
    assert.equal(await pending, first);
    mock.timers.tick(4 * 60 * 1000);
    assert.equal(await loadWeatherManifest(), first);
    assert.equal(fetchMock.mock.callCount(), 1);

    // Dix minutes : la copie tout de suite, une seule nouvelle requête, même appelé deux fois.
    mock.timers.tick(6 * 60 * 1000);
    assert.equal(await loadWeatherManifest(), first);
    assert.equal(await loadWeatherManifest(), first);
    assert.equal(fetchMock.mock.callCount(), 2);
    const second = manifestOf({ publicationId: 'rev-2' });
    answers[1].resolve(jsonResponse(second));
    await settle();
    assert.equal(await loadWeatherManifest(), second);
    assert.equal(fetchMock.mock.callCount(), 2);

    // Forcé : toujours une nouvelle requête, attendue.
    const forced = loadWeatherManifest({ force: true });
    assert.equal(fetchMock.mock.callCount(), 3);
    answers[2].resolve(jsonResponse(second));
    assert.equal(await forced, second);

    // Au-delà de 30 min, l'appel attend la requête ; sans coquille, son échec remonte.
    mock.timers.tick(31 * 60 * 1000);
    const late = loadWeatherManifest();
    const waiting = loadWeatherManifest();
    assert.equal(fetchMock.mock.callCount(), 4);
    answers[3].resolve(jsonResponse({}, 503));
    await assert.rejects(late, { message: 'distribution météo HTTP 503' });
    await assert.rejects(waiting, { message: 'distribution météo HTTP 503' });

    // Une revalidation de fond qui échoue ne touche pas l'appelant.
    answers.length = 0;
    const again = loadWeatherManifest();
    answers[0].resolve(jsonResponse(second));
    assert.equal(await again, second);
    mock.timers.tick(6 * 60 * 1000);
    assert.equal(await loadWeatherManifest(), second);
    answers[1].reject(new TypeError('fetch failed'));
    await settle();
  });

  test('coquille : la commande du back-end, la copie écrite, la purge d’un nouveau run', async () => {
    const m = manifestOf();
    const calls = installBridge((name) => {
      if (name === 'weather_cache_status') return { available: true, baseUrl: `${BASE}/`, proxyUrl: 'http://127.0.0.1:14300/weather-cache' };
      if (name === 'weather_fetch_json') return m;
      if (name === 'weather_cache_retain') return 1234;
      return null;
    });
    globalThis.VENTREL_WEATHER_BASE_URL = BASE;
    assert.equal(await loadWeatherManifest(), m);
    await settle();
    assert.deepEqual(callsOf(calls, 'weather_fetch_json').map((c) => c.args), [{ key: 'manifest.json' }]);
    assert.deepEqual(callsOf(calls, 'weather_cache_retain').map((c) => c.args), [{ prefix: 'runs/r1/' }]);
    const stored = callsOf(calls, 'db_put_cache')[0].args;
    assert.equal(stored.namespace, 'weather');
    assert.equal(stored.key, 'manifest-v2');
    assert.equal(stored.value.manifest, m);
    assert.ok(Number.isFinite(stored.value.savedAt));
    assert.equal(isOfflineWeatherManifest(m), false);
    // Les archives passent par la route du cache, le manifeste jamais.
    const fields = weatherFieldTilesForTimestamp(m, T0);
    assert.equal(fields.cloudUrl, 'http://127.0.0.1:14300/weather-cache/runs/r1/tiles/cloud-0.pmtiles');
    // Même run relu de force : ni purge ni zone oubliée.
    await loadWeatherManifest({ force: true });
    await settle();
    assert.equal(callsOf(calls, 'weather_cache_retain').length, 1);
  });

  test('sans adresse donnée à la page : celle que le back-end a résolue, demandée une fois', async () => {
    const m = manifestOf();
    const demo = 'http://127.0.0.1:14302/weather/v1';
    const calls = installBridge((name) => {
      if (name === 'weather_cache_status') return { available: true, baseUrl: `${demo}/`, proxyUrl: 'http://127.0.0.1:14300/weather-cache' };
      if (name === 'weather_fetch_json') return m;
      return null;
    });
    delete globalThis.VENTREL_WEATHER_BASE_URL;
    assert.equal(await loadWeatherManifest(), m);
    await loadWeatherManifest({ force: true });
    // Le manifeste vient de la commande du back-end et les archives de la route du cache.
    assert.equal(callsOf(calls, 'weather_fetch_json').length, 2);
    assert.equal(callsOf(calls, 'weather_cache_status').length, 1);
    assert.equal(weatherFieldTilesForTimestamp(m, T0).cloudUrl, 'http://127.0.0.1:14300/weather-cache/runs/r1/tiles/cloud-0.pmtiles');
  });

  test('hors ligne : la copie de la table de cache, sinon l’erreur du réseau', async () => {
    const m = manifestOf();
    let row = { savedAt: 1_700_000_000_000, manifest: m };
    const calls = installBridge((name) => {
      if (name === 'weather_fetch_json') throw new Error('distribution météo inaccessible: Could not connect');
      if (name === 'db_get_cache') return row;
      return null;
    });
    const offline = await loadWeatherManifest();
    assert.deepEqual(offline, m);
    assert.equal(isOfflineWeatherManifest(offline), true);
    assert.equal(weatherManifestSavedAt(offline), 1_700_000_000_000);
    assert.deepEqual(callsOf(calls, 'db_get_cache')[0].args, { namespace: 'weather', key: 'manifest-v2' });
    await settle();
    assert.equal(callsOf(calls, 'weather_cache_retain').length, 0);
    assert.equal(callsOf(calls, 'db_put_cache').length, 0);

    const warn = mock.method(console, 'warn', () => {});
    for (const stale of [null, { savedAt: 1, manifest: { ...m, schemaVersion: 2 } }]) {
      clearWeatherClientCache();
      row = stale;
      await assert.rejects(loadWeatherManifest(), { message: 'distribution météo inaccessible: Could not connect' });
    }
    assert.equal(warn.mock.calls.at(-1).arguments[0], '[MÉTÉO] manifest hors ligne inutilisable:');
    assert.equal(warn.mock.calls.at(-1).arguments[1], 'Version de manifest météo non prise en charge: 2');
  });

  test('locale : refusée quand le serveur local ne répond pas', async () => {
    globalThis.VENTREL_WEATHER_PMTILES_TEST_BASE_URL = 'http://127.0.0.1:1';
    try {
      await assert.rejects(loadWeatherManifest({ localOnly: true, force: true }),
        { message: 'Données météo locales indisponibles sur 127.0.0.1:14301.' });
    } finally {
      delete globalThis.VENTREL_WEATHER_PMTILES_TEST_BASE_URL;
    }
  });
});

describe('descripteurs d’une échéance', () => {
  test('secondes ou millisecondes, plus proche, égalité vers la plus tôt', () => {
    globalThis.VENTREL_WEATHER_BASE_URL = BASE;
    const m = manifestOf();
    for (const target of [T0 + 3600, (T0 + 3600) * 1000, T0 + 3000, (T0 + 4000) * 1000]) {
      const fields = weatherFieldTilesForTimestamp(m, target);
      assert.equal(fields.timestamp, (T0 + 3600) * 1000, String(target));
      assert.equal(fields.cloudUrl, `${BASE}/runs/r1/tiles/cloud-1.pmtiles`);
      assert.deepEqual(fields.keys, ['runs/r1/tiles/cloud-1.pmtiles', 'runs/r1/tiles/rain-1.pmtiles']);
      assert.equal(fields.maxZoom, 5);
      assert.deepEqual(fields.bounds, m.bounds);
    }
    assert.equal(weatherFieldTilesForTimestamp(m, T0 + 1800).timestamp, T0 * 1000, 'à mi-chemin : la plus tôt');
    assert.equal(weatherFieldTilesForTimestamp(m, Number.NaN).timestamp, T0 * 1000, 'sans cible : la première');
    assert.equal(weatherFieldTilesForTimestamp(m, '').timestamp, T0 * 1000);
    assert.equal(weatherFieldTilesForTimestamp({ ...m, weatherTiles: { ...m.weatherTiles, format: 'png' } }, T0), null);

    const wind = weatherWindTilesForTimestamp(m, (T0 + 7200) * 1000, '850');
    assert.deepEqual([wind.key, wind.sourceLayer, wind.minZoom, wind.maxZoom, wind.level], ['runs/r1/wind/850-2.pmtiles', 'w850', 0, 5, '850']);
    assert.equal(weatherWindTilesForTimestamp(m, T0).sourceLayer, 'vents');
    assert.equal(weatherWindTilesForTimestamp(m, T0, '500'), null);
    const temperature = weatherTemperatureTilesForTimestamp(m, T0);
    assert.deepEqual([temperature.sourceLayer, temperature.maxZoom], ['temperature', 6]);

    const isobars = weatherIsobarArtifactForTimestamp(m, T0 + 3599);
    assert.deepEqual([isobars.key, isobars.tileMinZoom, isobars.tileMaxZoom, isobars.linesSourceLayer, isobars.centersSourceLayer],
      ['runs/r1/isobars/mslp-1.pmtiles', 4, 6, 'isobars', 'pressure_centers']);
    const hostile = manifestOf();
    hostile.isobars.artifacts[0].key = 'runs/../../etc/x.pmtiles';
    assert.throws(() => weatherIsobarArtifactForTimestamp(hostile, T0), { message: 'Clé météo invalide: runs/../../etc/x.pmtiles' });

    assert.deepEqual(weatherAdjacentArchiveKeys(m, T0 + 3600), [
      'runs/r1/tiles/cloud-0.pmtiles', 'runs/r1/tiles/rain-0.pmtiles', 'runs/r1/wind/surface-0.pmtiles',
      'runs/r1/temperature/t-0.pmtiles', 'runs/r1/isobars/mslp-0.pmtiles', 'runs/r1/profile/zones-0.pmtiles',
      'runs/r1/tiles/cloud-2.pmtiles', 'runs/r1/tiles/rain-2.pmtiles', 'runs/r1/wind/surface-2.pmtiles',
      'runs/r1/temperature/t-2.pmtiles', 'runs/r1/isobars/mslp-2.pmtiles', 'runs/r1/profile/zones-2.pmtiles',
    ]);
    assert.deepEqual(weatherAdjacentArchiveKeys(m, null), []);
    assert.deepEqual(weatherAdjacentArchiveKeys({}, T0), []);

    const meta = weatherManifestMetadata(m, 42);
    assert.deepEqual(meta, { checkedAt: 42, unavailable: false, latestAvailabilityTime: Date.parse(m.runAt),
      latestReadyTime: Date.parse(m.runAt), runId: m.runId, items: [] });
    assert.equal(weatherManifestMetadata({ runAt: 'bientôt' }).unavailable, true);
    assert.deepEqual(meteogramForecastTimestamps(m), m.validTimes.map((t) => t * 1000));
  });

  test('nettoyage des clés', () => {
    for (const [key, cleaned] of [[' /runs/a.pmtiles ', 'runs/a.pmtiles'], ['//manifest.json', 'manifest.json'], ['a/b.c/d', 'a/b.c/d']]) {
      assert.equal(cleanWeatherKey(key), cleaned);
    }
    for (const key of ['', '   ', '/', 'a//b', 'a/./b', '../x', 'a/..', 'a\\b', 'https://ailleurs/x.pmtiles', null, undefined]) {
      assert.throws(() => cleanWeatherKey(key), { message: `Clé météo invalide: ${key}` }, String(key));
    }
  });
});

describe('zones du profil', () => {
  test('identifiants et adresses aux bords de la grille', () => {
    for (const [lat, lon, id] of [[48.5, 2.2, 'N45E000'], [51, -1, 'N50W005'], [-1, -6, 'S05W010'], [0, 0, 'N00E000'],
      [-0.001, -0.001, 'S05W005'], [54.999, 9.999, 'N50E005'], [40, -10, 'N40W010']]) {
      assert.equal(weatherZoneId(lat, lon), id, `${lat}, ${lon}`);
    }
    for (const args of [[Number.NaN, 1], [1, Infinity], [1, 1, 0], ['48', 2]]) assert.equal(weatherZoneId(...args), null);
    const small = { bounds: { north: 50, west: 0, south: 45, east: 5 }, profileTiles: { tileZoom: 7, zoneSizeDeg: 5 } };
    assert.deepEqual(weatherZoneTileAddress('N45E000', small), { z: 7, x: 0, y: 0 });
    const demo = manifestOf();
    assert.deepEqual(weatherZoneTileAddress('N40W010', demo), { z: 3, x: 0, y: 0 });
    assert.deepEqual(weatherZoneTileAddress('N50E005', demo), { z: 3, x: 3, y: 2 });
    for (const id of ['N45E00', 'X45E000', 'n45e000', 'N45E000 ']) {
      assert.throws(() => weatherZoneTileAddress(id, demo), { message: `Identifiant de zone météo invalide: ${id}` });
    }
  });

  test('décodage et validation d’une tuile : règles dans leur ordre, valeurs bornées', () => {
    const m = manifestOf({ pressureLevelsHpa: [850, 700] });
    m.profileTiles.encoding = { scales: {
      surface: { temperatureC: 0.1, uWindMs: 0.1, vWindMs: 0.1, cloudCoverPct: 1, precipitationRateMmH: 0.01, ceilingAglM: 1 },
      cloudLayers: { lowCloudCoverPct: 1, mediumCloudCoverPct: 1, highCloudCoverPct: 1 },
      pressure: { temperatureC: 0.1, uWindMs: 0.1, vWindMs: 0.1, relativeHumidityPct: 1, geopotentialHeightM: 1 },
    } };
    const cells = (v) => [v, v, v, v];
    const payload = () => ({
      schemaVersion: 1, format: 'ventrel-weather-profile-tile', runId: m.runId, zoneId: 'N45E000', validTime: T0,
      grid: { north: 50, west: 0, stepDeg: 5, width: 2, height: 2 },
      surface: { temperatureC: cells(125), uWindMs: cells(-100), vWindMs: cells(0), cloudCoverPct: cells(40),
        precipitationRateMmH: cells(null), ceilingAglM: cells(800) },
      cloudLayers: { lowCloudCoverPct: cells(10), mediumCloudCoverPct: cells(20), highCloudCoverPct: cells(30) },
      pressure: { temperatureC: [...cells(50), ...cells(-20)], uWindMs: [...cells(0), ...cells(0)], vWindMs: [...cells(0), ...cells(0)],
        relativeHumidityPct: [...cells(80), ...cells(40)], geopotentialHeightM: [...cells(1500), ...cells(3000)] },
    });
    const zone = decodeWeatherZone(payload(), m, 'N45E000', T0);
    assert.deepEqual(zone.surface.temperatureC, cells(12.5));
    assert.deepEqual(zone.surface.precipitationRateMmH, cells(null));
    assert.deepEqual(zone.validTimes, [T0]);
    assert.deepEqual(zone.pressureLevelsHpa, [850, 700]);
    const mutate = (change) => {
      const p = payload();
      change(p);
      return p;
    };
    const cases = [
      ['pas un objet', 'oui', 'Zone météo N45E000 invalide.'],
      ['schéma', mutate((p) => { p.schemaVersion = 2; }), 'Zone météo N45E000 incompatible avec le manifest.'],
      ['autre run', mutate((p) => { p.runId = 'autre'; }), 'Zone météo N45E000 incompatible avec le manifest.'],
      ['autre zone', mutate((p) => { p.zoneId = 'N50E000'; }), 'Zone météo N45E000 incompatible avec le manifest.'],
      ['grille vide', mutate((p) => { p.grid.width = 0; }), 'Grille météo N45E000 invalide.'],
      ['grille fractionnaire', mutate((p) => { p.grid.width = 1.5; }), 'Grille météo N45E000 invalide.'],
      ['pas illisible', mutate((p) => { p.grid.stepDeg = 'x'; }), 'Grille météo N45E000 invalide.'],
      ['autre échéance', mutate((p) => { p.validTime = T0 + 3600; }), 'Échéances de la zone météo N45E000 invalides.'],
      ['surface courte', mutate((p) => { p.surface.cloudCoverPct.pop(); }), 'Dimensions numériques de la zone météo N45E000 invalides.'],
      ['couche absente', mutate((p) => { delete p.cloudLayers.highCloudCoverPct; }), 'Dimensions numériques de la zone météo N45E000 invalides.'],
      ['niveaux courts', mutate((p) => { p.pressure.geopotentialHeightM.length = 4; }), 'Dimensions numériques de la zone météo N45E000 invalides.'],
      ['valeur texte', mutate((p) => { p.surface.temperatureC[1] = '12'; }), 'Valeur illisible dans la zone météo N45E000 (temperatureC).'],
      ['humidité impossible', mutate((p) => { p.pressure.relativeHumidityPct[0] = 500; }), 'Valeur hors limites dans la zone météo N45E000 (relativeHumidityPct).'],
      ['vent extrême', mutate((p) => { p.surface.uWindMs[0] = 1e9; }), 'Valeur hors limites dans la zone météo N45E000 (uWindMs).'],
    ];
    for (const [label, value, message] of cases) {
      assert.throws(() => decodeWeatherZone(value, m, 'N45E000', T0), { message }, label);
    }
    // Une échelle illisible vide le champ, qui ne passe plus la validation des dimensions.
    const broken = structuredClone(m);
    broken.profileTiles.encoding.scales.surface.temperatureC = 'x';
    assert.throws(() => decodeWeatherZone(payload(), broken, 'N45E000', T0), { message: 'Dimensions numériques de la zone météo N45E000 invalides.' });
  });
});

describe('prévisions depuis la distribution de démonstration', () => {
  let dir;
  let server;
  let base;
  let demo;

  before(async () => {
    globalThis.pmtiles = pmtiles;
    dir = mkdtempSync(join(tmpdir(), 'meteo-page-'));
    demo = makeDemoWeather(dir, { run: '2026-12-17T00Z', hours: 2 });
    server = await startRangeFileServer(dir);
    base = `${server.url}/weather/v1`;
  });
  after(() => {
    server.close();
    rmSync(dir, { recursive: true, force: true });
    delete globalThis.pmtiles;
  });

  test('un point, une échéance, un niveau : les valeurs du champ aux nœuds de la grille', async () => {
    globalThis.VENTREL_WEATHER_BASE_URL = base;
    const second = demo.manifest.validTimes[1];
    server.seen.length = 0;
    const points = [{ lat: 48.5, lng: 2.25 }, { lat: 48.75, lon: 2 }, { lat: 60, lng: 0 }, { lat: 55, lng: 0 }];
    const progress = [];
    const { responses, manifest, failedZoneIds } = await loadVentrelWeatherForecasts(points, {
      targetTimestamp: second * 1000, pressureLevelsHpa: [700], onProgress: (p) => progress.push(p),
    });
    assert.equal(manifest.runId, '20261217T00Z');
    assert.deepEqual(failedZoneIds, []);
    assert.deepEqual(progress, [{ completedZones: 1, totalZones: 1 }]);
    assert.equal(responses[2], null, 'hors couverture');
    assert.equal(responses[3], null, 'sur la borne nord : pas de zone');
    const response = responses[0];
    assert.deepEqual(response.hourly.time, [second]);
    assert.deepEqual(Object.keys(response.hourly).filter((k) => k.includes('hPa')).sort(), [
      'cloud_cover_700hPa', 'geopotential_height_700hPa', 'relative_humidity_700hPa', 'temperature_700hPa',
      'wind_direction_700hPa', 'wind_speed_700hPa']);
    assert.equal(response.ventrel.zoneId, 'N45E000');
    assert.equal(response.ventrel.interpolation, 'bounded-bicubic');
    const truth = pointWeather(2.25, 48.5, 1, 1);
    assert.ok(Math.abs(response.hourly.temperature_2m[0] - truth.surfaceC) <= 0.051, `${response.hourly.temperature_2m[0]} / ${truth.surfaceC}`);
    assert.ok(Math.abs(response.hourly.mean_sea_level_pressure[0] - truth.mslp) <= 0.051);
    const level = truth.levels[3];
    assert.ok(Math.abs(response.hourly.temperature_700hPa[0] - level.temperatureC) <= 0.051);
    assert.ok(Math.abs(response.hourly.geopotential_height_700hPa[0] - level.heightM) <= 0.51);
    assert.ok(Math.abs(response.hourly.wind_speed_700hPa[0] - Math.hypot(level.uWindMs, level.vWindMs) * 1.9438444924406) < 0.3);
    for (const values of Object.values(response.hourly)) {
      assert.ok(values.every((v) => v === null || Number.isFinite(v)), 'ni NaN ni infini');
    }
    // Instantané compact : le vent et la température du niveau demandé, le reste de la surface.
    const { responses: snapshots } = await loadVentrelWeatherForecasts([points[0]], {
      targetTimestamp: second, compactSnapshot: true, pressureLevelHpa: 700,
    });
    const snapshot = snapshots[0];
    assert.equal(snapshot.format, 'ventrel-weather-snapshot');
    assert.equal(snapshot.timestamp, second * 1000);
    assert.equal(snapshot.tempC, response.hourly.temperature_700hPa[0]);
    assert.equal(snapshot.speedKt, response.hourly.wind_speed_700hPa[0]);
    assert.equal(snapshot.pressureHpa, response.hourly.mean_sea_level_pressure[0]);
    assert.equal(snapshot.gustKt, null);
    // Deux points de la même zone : une seule lecture de tuile ; la zone gardée sert la suivante.
    const reads = server.seen.filter((url) => url.includes('/profile/')).length;
    await loadWeatherZone('N45E000', manifest, second);
    assert.equal(server.seen.filter((url) => url.includes('/profile/')).length, reads);
  });

  test('météogramme : toutes les échéances, une perdue comptée, hors couverture refusé', async () => {
    globalThis.VENTREL_WEATHER_BASE_URL = base;
    clearPointMeteogramCache();
    const full = await loadPointMeteogram({ lat: 47.1, lng: -1.6 });
    assert.equal(full.steps.length, 3);
    assert.equal(full.missingCount, 0);
    const step = full.steps[1];
    assert.equal(step.timestamp, demo.manifest.validTimes[1] * 1000);
    assert.deepEqual(step.levels.map((l) => l.hpa), [1000, 925, 850, 700, 500, 300]);
    assert.ok(step.levels.every((l) => Number.isFinite(l.altitudeFt) && Number.isFinite(l.temperatureC)));
    assert.ok(Number.isFinite(step.dewPointC) && step.dewPointC <= step.temperatureC + 1e-9);
    assert.ok(step.ceilingAltitudeFt === null || Number.isFinite(step.ceilingAltitudeFt));
    assert.equal(await loadPointMeteogram({ lat: 47.1, lng: -1.6 }), full, 'gardé en mémoire');
    const groups = meteogramDayGroups([{ timestamp: Date.parse('2026-12-17T10:00:00') }, { timestamp: Date.parse('2026-12-17T22:00:00') },
      { timestamp: Date.parse('2026-12-18T01:00:00') }]);
    assert.deepEqual(groups.map((g) => [g.count, g.label]), [[2, 'jeudi 17'], [1, 'vendredi 18']]);

    clearWeatherClientCache();
    clearPointMeteogramCache();
    server.refused.add('zones-001.pmtiles');
    const warn = mock.method(console, 'warn', () => {});
    try {
      const partial = await loadPointMeteogram({ lat: 47.1, lng: -1.6 });
      assert.equal(partial.steps.length, 2);
      assert.equal(partial.missingCount, 1);
      await assert.rejects(loadPointMeteogram({ lat: 30, lng: 0 }), { message: 'Aucune échéance météo lisible en ce point.' });
    } finally {
      server.refused.clear();
      warn.mock.restore();
    }
  });
});
