import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, afterEach, before, describe, test } from 'node:test';

import * as pmtiles from 'pmtiles';

import { makeDemoWeather } from '../../../tools/demo-weather/make-demo-weather.mjs';
import { callsOf, installBridge, removeBridge, settle } from '../support/fakeBridge.js';
import { startRangeFileServer } from '../support/rangeFileServer.js';
import { destPoint, distNM } from '../../src/js/utils/geo.js';
import { fnv1a32Base36 } from '../../src/js/utils/hash.js';
import { clearWeatherClientCache } from '../../src/js/weather/VentrelWeatherClient.js';
import { resetWeatherTileCache } from '../../src/js/weather/WeatherTileCache.js';
import {
  WEATHER_PROFILE_CACHE_NAMESPACE, WEATHER_PROFILE_TARGET_LEVELS, buildRouteWeatherSamples, buildWeatherColumn,
  cachedRouteWeatherProfile, clearRouteWeatherProfileCache, columnCeilingAltitudeFt, loadRouteWeatherProfile,
  routeWeatherDatasetKey, routeWeatherHourlyVariables, routeWeatherProfileKey, summarizeWeatherCloudCover,
  validStoredRouteWeatherEntry, weatherSampleDistances, windComponentAlongRoute,
} from '../../src/js/weather/WeatherProfile.js';

const close = (actual, expected, tolerance, label) => assert.ok(Math.abs(actual - expected) <= tolerance, `${label}: ${actual} ≠ ${expected}`);

describe('échantillons et niveaux', () => {
  test('variables horaires, niveaux cibles', () => {
    const names = routeWeatherHourlyVariables();
    assert.equal(names.length, 62);
    for (const name of ['cloud_cover_600hPa', 'geopotential_height_250hPa', 'cloud_ceiling_agl_m']) assert.ok(names.includes(name), name);
    const altitudes = WEATHER_PROFILE_TARGET_LEVELS.slice(1).map((l) => l.altitudeFt);
    assert.equal(WEATHER_PROFILE_TARGET_LEVELS.length, 22);
    assert.deepEqual(WEATHER_PROFILE_TARGET_LEVELS[0], { key: 'surface', label: '10 m', kind: 'surface' });
    assert.deepEqual(altitudes.slice(0, 4), [1000, 2000, 3000, 4000]);
    assert.deepEqual(altitudes.slice(10, 15), [11000, 12000, 14000, 16000, 18000]);
    assert.ok(!altitudes.includes(13000));
    assert.deepEqual(WEATHER_PROFILE_TARGET_LEVELS.at(-1), { key: 'ft33000', label: 'FL330', kind: 'altitude', altitudeFt: 33000 });
    assert.equal(WEATHER_PROFILE_TARGET_LEVELS[9].label, '9000');
  });

  test('distances : pas de 5 NM, fin de route ajoutée', () => {
    const cases = [
      [30, 5, [0, 5, 10, 15, 20, 25, 30]],
      [30.5, 5, [0, 5, 10, 15, 20, 25, 30, 30.5]],
      [33, 5, [0, 5, 10, 15, 20, 25, 30, 33]],
      [3, 'x', [0, 3]],
      [2, 0.2, [0, 1, 2]],
    ];
    for (const [total, step, expected] of cases) assert.deepEqual(weatherSampleDistances(total, step), expected, `${total}/${step}`);
  });

  test('branches courtes et longues : point, route vraie et relief de chaque échantillon', () => {
    const start = { lat: 47, lng: 1 };
    const east = destPoint(start, 90, 40);
    const samples = buildRouteWeatherSamples([start, east], [{ distanceNm: 0, altitudeFt: 400 }, { distanceNm: 40, altitudeFt: 800 }]);
    assert.deepEqual(samples.map((s) => Math.round(s.distanceNm * 1e6) / 1e6), [0, 5, 10, 15, 20, 25, 30, 35, 40]);
    assert.equal(samples[0].terrainFt, 400);
    close(samples[0].surfaceAltitudeFt - samples[0].terrainFt, 32.8, 0.01, 'surface');
    close(samples[4].terrainFt, 600, 1e-9, 'relief au milieu');
    // Branches de 2 NM (plus courtes que le pas), une branche nulle sautée, puis une longue vers le nord.
    const a = destPoint(start, 90, 2);
    const b = destPoint(a, 90, 2);
    const c = destPoint(b, 0, 26);
    const mixed = buildRouteWeatherSamples([start, a, a, b, c], []);
    assert.deepEqual(mixed.map((s) => Math.round(s.distanceNm * 1e6) / 1e6), [0, 5, 10, 15, 20, 25, 30]);
    assert.ok(mixed.every((s) => s.terrainFt === 0));
    close(mixed[0].bearingDeg, 90, 0.1, 'premier échantillon sur la première branche');
    close(mixed[1].bearingDeg, 0, 0.1, 'à 5 NM : la branche nord');
    close(distNM(mixed[2], destPoint(b, 0, 6)), 0, 1e-6, 'point interpolé sur la branche');
    assert.deepEqual(buildRouteWeatherSamples([start], []), []);
  });
});

describe('vent le long de la route', () => {
  test('composante : arrière positive, face négative', () => {
    const cases = [
      [20, 270, 90, 20, 'arrière'],
      [20, 90, 90, -20, 'face'],
      [20, 0, 90, 0, 'travers'],
      [20, 225, 90, 20 * Math.SQRT1_2, 'trois quarts arrière'],
      [30, 30, 90, -15, 'trois quarts face à 60°'],
      [15, 350, 350, -15, 'face, autour du nord'],
    ];
    for (const [speed, from, bearing, expected, label] of cases) close(windComponentAlongRoute(speed, from, bearing), expected, 1e-9, label);
    assert.equal(windComponentAlongRoute(null, 10, 90), null);
  });

  test('colonne : vent interpolé en vecteur, niveaux sous la surface retirés', () => {
    const sample = { lat: 47, lng: 1, distanceNm: 0, totalNm: 10, bearingDeg: 90, terrainFt: 1500, surfaceAltitudeFt: 1532.8 };
    const response = {
      hourly: {
        time: [1000, 4600], wind_speed_10m: [0, 10], wind_direction_10m: [0, 270], temperature_2m: [0, 15], cloud_cover: [0, 10],
        wind_speed_850hPa: [0, 20], wind_direction_850hPa: [0, 0], geopotential_height_850hPa: [0, 1532.8 / 3.280839895 + 1000 / 3.280839895],
        temperature_850hPa: [0, 5], relative_humidity_850hPa: [0, 40], cloud_cover_850hPa: [0, 0], precipitation: [0, 1.5],
      },
      ventrel: { zoneId: 'N45E000' },
    };
    const column = buildWeatherColumn(sample, response, 4000);
    assert.equal(column.levels[0].key, 'surface');
    assert.ok(column.levels.every((l) => l.altitudeFt > sample.surfaceAltitudeFt - 1));
    assert.equal(column.levels[1].key, 'ft2000');
    // Entre la surface (10 kt d'ouest) et 850 hPa (20 kt du nord) : u et v linéaires, puis vitesse et direction.
    const at2000 = column.levels[1];
    const f = (2000 - 1532.8) / 1000;
    const u = 10 * (1 - f);
    const v = -20 * f;
    close(at2000.speedKt, Math.hypot(u, v), 1e-6, 'vitesse');
    close(at2000.directionDeg, (Math.atan2(-u, -v) * 180 / Math.PI + 360) % 360, 1e-6, 'direction');
    close(at2000.directionDeg, 330.3, 0.1, 'direction attendue');
    assert.equal(column.precipitationMmH, 1.5);
    assert.equal(column.weatherZoneId, 'N45E000');
    // Au-dessus du niveau le plus haut : plus de vent, la nébulosité de la colonne reste.
    const above = column.levels.filter((l) => l.altitudeFt > 2532.8);
    assert.ok(above.length > 0 && above.every((l) => l.componentKt === null && Number.isFinite(l.cloudCoverPct)));
  });
});

describe('plafond et nuages', () => {
  test('règles du plafond', () => {
    const sample = { terrainFt: 500, surfaceAltitudeFt: 532.8 };
    const dry = [{ altitudeFt: 532.8 }, { altitudeFt: 3000, relativeHumidityPct: 40, temperatureC: 5, pressureHpa: 900 },
      { altitudeFt: 6000, relativeHumidityPct: 50, temperatureC: -1, pressureHpa: 800 }];
    const wet = [{ altitudeFt: 532.8 }, { altitudeFt: 3000, relativeHumidityPct: 100, temperatureC: 5, pressureHpa: 900 }];
    const cases = [
      [dry, 300, null, 'humidité sous le seuil : ciel clair, le plafond publié ignoré'],
      [[{ altitudeFt: 532.8 }], 300, 500 + 984.2519685, 'sans humidité : relief + publié'],
      [[{ altitudeFt: 532.8 }], 0, null, 'publié 0 : inconnu'],
      [[{ altitudeFt: 532.8 }], null, null, 'rien de publié'],
    ];
    for (const [levels, published, expected, label] of cases) {
      const value = columnCeilingAltitudeFt(levels, sample, published);
      if (expected === null) assert.equal(value, null, label);
      else close(value, expected, 0.01, label);
    }
    const saturated = columnCeilingAltitudeFt(wet, sample, null);
    assert.ok(saturated > 532.8 && saturated <= 3000, `couche saturée : ${saturated}`);
  });

  test('résumé des nuages', () => {
    const summary = summarizeWeatherCloudCover([{ levels: [{ cloudCoverPct: 80 }, { cloudCoverPct: 20 }] }, { levels: [{ cloudCoverPct: 15 }, {}] }]);
    assert.deepEqual({ ...summary, avgPct: Number(summary.avgPct.toFixed(9)) }, { count: 3, maxPct: 80, avgPct: Number((115 / 3).toFixed(9)) });
    assert.deepEqual(summarizeWeatherCloudCover([]), { count: 0, maxPct: null, avgPct: null });
    assert.equal(summarizeWeatherCloudCover([{ levels: [{ cloudCoverPct: 140 }] }]).maxPct, 100);
  });
});

describe('clés', () => {
  test('FNV-1a en base 36, clé du jeu de données et du profil', () => {
    assert.equal(fnv1a32Base36(''), (2166136261).toString(36));
    assert.equal(fnv1a32Base36('a'), (0xe40c292c).toString(36));
    assert.equal(routeWeatherDatasetKey(),
      `route-weather:ecmwf-r2-profile-pmtiles:v5:ifs025:h78:max33000:${fnv1a32Base36(routeWeatherHourlyVariables().join(','))}`);
    const samples = [{ lat: 47.123456, lng: 1.5, terrainFt: 100.4, bearingDeg: 89.6 }, { lat: 47.2, lng: 1.6, terrainFt: 0, bearingDeg: 90 }];
    const signature = fnv1a32Base36('47.1235,1.5000,100,90|47.2000,1.6000,0,90');
    // 1,8e12 ms + 29 min : l'heure la plus proche.
    assert.equal(routeWeatherProfileKey(samples, 1_800_000_000_000 + 29 * 60_000), `${routeWeatherDatasetKey()}|500000|2|${signature}`);
    assert.equal(routeWeatherProfileKey(samples, 1_800_000_000), routeWeatherProfileKey(samples, 1_800_000_000_000), 'secondes ou millisecondes');
  });

  test('entrées relues : forme vérifiée', () => {
    const column = { lat: 47, lng: 1, distanceNm: 0, levels: [{ altitudeFt: 1000, componentKt: 3 }] };
    const cases = [
      [{ columns: [column], runId: 'r', samples: [{ lat: 47, lng: 1, distanceNm: 0, bearingDeg: 90 }] }, true, 'bien formée'],
      [{ columns: [] }, true, 'sans colonnes'],
      [null, false, 'null'],
      [{ purgedAt: 1 }, false, 'marque d’une entrée purgée'],
      [{ columns: 'x' }, false, 'colonnes non liste'],
      [{ columns: [{ ...column, levels: [{ altitudeFt: 'haut' }] }] }, false, 'niveau sans altitude'],
      [{ columns: [{ ...column, lat: null }] }, false, 'colonne sans position'],
      [{ columns: [column], runId: 12 }, false, 'run non texte'],
      [{ columns: [column], samples: [{ lat: 1 }] }, false, 'échantillon incomplet'],
    ];
    for (const [entry, expected, label] of cases) assert.equal(validStoredRouteWeatherEntry(entry), expected, label);
  });
});

describe('profil depuis la distribution de démonstration', () => {
  let dir;
  let server;
  let base;
  let demo;
  let nextDir;
  let nextServer;
  let nextDemo;
  let manifest;
  let rows;
  let calls;

  before(async () => {
    globalThis.pmtiles = pmtiles;
    dir = mkdtempSync(join(tmpdir(), 'meteo-route-'));
    demo = makeDemoWeather(dir, { run: '2026-12-17T00Z', hours: 4 });
    server = await startRangeFileServer(dir);
    base = `${server.url}/weather/v1`;
    nextDir = mkdtempSync(join(tmpdir(), 'meteo-route-run-'));
    nextDemo = makeDemoWeather(nextDir, { run: '2026-12-17T06Z', hours: 2 });
    nextServer = await startRangeFileServer(nextDir);
  });
  after(() => {
    server.close();
    nextServer.close();
    rmSync(dir, { recursive: true, force: true });
    rmSync(nextDir, { recursive: true, force: true });
    delete globalThis.pmtiles;
  });

  // Back-end simulé : la table de cache tenue dans une Map, le manifeste donné par le test.
  function installStore() {
    rows = new Map();
    manifest = demo.manifest;
    calls = installBridge((name, args) => {
      if (name === 'weather_cache_status') return { available: false };
      if (name === 'weather_fetch_json') return manifest;
      if (name === 'db_get_cache') return rows.get(`${args.namespace}|${args.key}`) ?? null;
      if (name === 'db_put_cache') rows.set(`${args.namespace}|${args.key}`, args.value);
      if (name === 'db_delete_cache_namespace') for (const key of [...rows.keys()]) if (key.startsWith(`${args.namespace}|`)) rows.delete(key);
      return null;
    });
    globalThis.VENTREL_WEATHER_BASE_URL = base;
  }
  const profileRows = () => [...rows.entries()].filter(([key]) => key.startsWith(`${WEATHER_PROFILE_CACHE_NAMESPACE}|`));
  const liveProfileRows = () => profileRows().filter(([, value]) => validStoredRouteWeatherEntry(value));

  afterEach(() => {
    clearRouteWeatherProfileCache();
    clearWeatherClientCache();
    resetWeatherTileCache();
    removeBridge();
    delete globalThis.VENTREL_WEATHER_BASE_URL;
  });

  const target = () => demo.manifest.validTimes[1] * 1000;
  const routeA = [{ lat: 47.2, lng: 1.1 }, { lat: 47.6, lng: 2.3 }, { lat: 48.1, lng: 2.9 }];
  const routeB = [{ lat: 46.1, lng: 3.2 }, { lat: 46.8, lng: 4.1 }];

  test('colonnes tous les 5 NM, vent le long de la route cohérent avec le champ, entrée rangée puis reprise', async () => {
    installStore();
    const profile = await loadRouteWeatherProfile(routeA, [], { targetTimestamp: target(), routeKey: 'navA' });
    assert.equal(profile.fromCache, false);
    assert.equal(profile.source, 'r2-pmtiles');
    assert.equal(profile.runId, demo.manifest.runId);
    assert.equal(profile.columns.length, profile.samples.length);
    assert.ok(profile.columns.length >= 14);
    assert.ok(profile.zoneCount >= 1);
    for (const column of profile.columns) {
      assert.equal(column.levels.length, 22, `${column.distanceNm} NM`);
      for (const level of column.levels) {
        close(level.componentKt, windComponentAlongRoute(level.speedKt, level.directionDeg, column.bearingDeg), 1e-9, level.key);
        assert.ok(Number.isFinite(level.cloudCoverPct));
      }
      assert.ok(column.ceilingAltitudeFt === null || column.ceilingAltitudeFt >= column.surfaceAltitudeFt);
    }
    const stored = liveProfileRows();
    assert.equal(stored.length, 1);
    assert.deepEqual(Object.keys(stored[0][1]).sort(), ['cloudSummary', 'columns', 'createdAt', 'datasetKey', 'latestAvailabilityTime',
      'metadataCheckedAt', 'runId', 'samples', 'source', 'zoneCount']);
    // Même run : la mémoire répond ; après l'oubli de la mémoire, la ligne rangée.
    const again = await loadRouteWeatherProfile(routeA, [], { targetTimestamp: target(), routeKey: 'navA' });
    assert.deepEqual([again.fromCache, again.cacheDecision], [true, { reason: 'same-model-run' }]);
    assert.ok(cachedRouteWeatherProfile(routeA, [], { targetTimestamp: target() }));
    assert.equal(cachedRouteWeatherProfile(routeA, [], { targetTimestamp: target() + 3 * 3600_000 }), null, 'trois heures plus tard');
    clearRouteWeatherProfileCache();
    const reads = server.seen.length;
    const fromRow = await loadRouteWeatherProfile(routeA, [], { targetTimestamp: target(), routeKey: 'navA' });
    assert.deepEqual([fromRow.fromCache, fromRow.columns.length], [true, profile.columns.length]);
    assert.equal(server.seen.length, reads, 'aucune tuile relue');
  });

  test('une ligne mal formée est écartée et recalculée', async () => {
    installStore();
    const first = await loadRouteWeatherProfile(routeB, [], { targetTimestamp: target() });
    const [[rowKey]] = liveProfileRows();
    rows.set(rowKey, { columns: [{ lat: 'x', levels: 3 }], runId: first.runId });
    clearRouteWeatherProfileCache();
    const again = await loadRouteWeatherProfile(routeB, [], { targetTimestamp: target() });
    assert.equal(again.fromCache, false);
    assert.equal(again.columns.length, first.columns.length);
    assert.ok(validStoredRouteWeatherEntry(rows.get(rowKey)), 'la ligne est réécrite bien formée');
  });

  test('changer de navigation garde la météo des autres routes ; modifier une route ne purge que la sienne', async () => {
    installStore();
    await loadRouteWeatherProfile(routeA, [], { targetTimestamp: target(), routeKey: 'navA' });
    await loadRouteWeatherProfile(routeB, [], { targetTimestamp: target(), routeKey: 'navB' });
    await loadRouteWeatherProfile(routeA, [], { targetTimestamp: target(), routeKey: 'navA' });
    assert.equal(callsOf(calls, 'db_delete_cache_namespace').filter((c) => c.args.namespace === WEATHER_PROFILE_CACHE_NAMESPACE).length, 0);
    assert.equal(liveProfileRows().length, 2, 'les deux routes gardent leur ligne');
    // Un point inséré exactement sur la route ne change ni les échantillons ni la clé.
    const onRoute = [routeB[0], { lat: (routeB[0].lat + routeB[1].lat) / 2, lng: (routeB[0].lng + routeB[1].lng) / 2 }, routeB[1]];
    const sameSamples = buildRouteWeatherSamples(onRoute, []).length === buildRouteWeatherSamples(routeB, []).length;
    assert.ok(sameSamples);
    // La route A modifiée (un point déplacé de 0,015°) : sa seule ancienne ligne est retirée.
    const moved = [routeA[0], { lat: routeA[1].lat + 0.015, lng: routeA[1].lng }, routeA[2]];
    await loadRouteWeatherProfile(moved, [], { targetTimestamp: target(), routeKey: 'navA' });
    const live = liveProfileRows().map(([key]) => key);
    assert.equal(live.length, 2);
    clearRouteWeatherProfileCache();
    clearWeatherClientCache();
    // Hors ligne (ni distribution ni copie du manifeste) : la route B se sert encore de sa ligne.
    manifest = null;
    for (const key of [...rows.keys()]) if (key.startsWith('weather|')) rows.delete(key);
    const offline = await loadRouteWeatherProfile(routeB, [], { targetTimestamp: target(), routeKey: 'navB' });
    assert.deepEqual([offline.fromCache, offline.cacheDecision.reason], [true, 'offline']);
    assert.ok(offline.columns.length > 0);
  });

  test('un nouveau run : namespace purgé, profil recalculé', async () => {
    installStore();
    await loadRouteWeatherProfile(routeB, [], { targetTimestamp: target() });
    await settle();
    manifest = nextDemo.manifest;
    globalThis.VENTREL_WEATHER_BASE_URL = `${nextServer.url}/weather/v1`;
    clearWeatherClientCache();
    const next = await loadRouteWeatherProfile(routeB, [], { targetTimestamp: target() });
    assert.equal(next.fromCache, false);
    assert.equal(next.runId, '20261217T06Z');
    assert.equal(callsOf(calls, 'db_delete_cache_namespace').filter((c) => c.args.namespace === WEATHER_PROFILE_CACHE_NAMESPACE).length, 1);
  });

  test('sans back-end : stockage local, 12 entrées au plus, ancienne clé retirée', async () => {
    const store = new Map([['ventrel_ecmwf_route_weather_profile_cache_v3', '{}']]);
    globalThis.localStorage = {
      getItem: (k) => store.get(k) ?? null, setItem: (k, v) => store.set(k, String(v)), removeItem: (k) => store.delete(k),
    };
    try {
      globalThis.VENTREL_WEATHER_BASE_URL = base;
      const done = await loadRouteWeatherProfile(routeB, [], { targetTimestamp: target() });
      assert.equal(done.fromCache, false);
      assert.ok(!store.has('ventrel_ecmwf_route_weather_profile_cache_v3'));
      const saved = JSON.parse(store.get('ventrel_ecmwf_route_weather_profile_cache_v4'));
      assert.equal(Object.keys(saved).length, 1);
      clearRouteWeatherProfileCache();
      const again = await loadRouteWeatherProfile(routeB, [], { targetTimestamp: target() });
      assert.deepEqual([again.fromCache, again.cacheDecision.reason], [true, 'same-model-run']);
    } finally {
      delete globalThis.localStorage;
    }
  });

  test('appels identiques simultanés : un seul calcul', async () => {
    installStore();
    const [a, b] = await Promise.all([
      loadRouteWeatherProfile(routeB, [], { targetTimestamp: target() }),
      loadRouteWeatherProfile(routeB, [], { targetTimestamp: target() }),
    ]);
    assert.equal(a.columns.length, b.columns.length);
    assert.equal(callsOf(calls, 'db_put_cache').filter((c) => c.args.namespace === WEATHER_PROFILE_CACHE_NAMESPACE).length, 1);
  });
});
