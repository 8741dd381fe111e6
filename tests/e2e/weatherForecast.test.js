// Prévision météo en un point dans la vraie fenêtre : la distribution météo de démonstration
// (3 h) servie par plages sur la boucle locale, le manifeste lu par « weather_fetch_json », les
// zones du profil lues par le lecteur PMTiles de la page à travers la route /weather-cache du
// back-end ; puis distribution coupée : copie hors ligne du manifeste et archives du cache.
// Capture weather-forecast.png.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { makeDemoWeather } from '../../tools/demo-weather/make-demo-weather.mjs';
import { startRangeFileServer } from '../../frontend/tests/support/rangeFileServer.js';
import { acceptDisclaimer, saveScreenshot, startApplication } from './harness.js';

const POINT = { lat: 47.2, lng: 1.7 };

function inPage(driver, body, ...args) {
  return driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const args = Array.from(arguments).slice(0, -1);
    (async () => {
      const client = await import('./src/js/weather/VentrelWeatherClient.js');
      const meteogram = await import('./src/js/weather/PointMeteogram.js');
      const tiles = await import('./src/js/weather/WeatherTileCache.js');
      ${body}
    })().then(done, (error) => done({ error: String(error?.message ?? error) }));`, ...args);
}

describe('prévision en un point dans la vraie fenêtre', () => {
  let dir;
  let server;
  let app;
  let base;

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'meteo-e2e-'));
    makeDemoWeather(dir, { hours: 3 });
    server = await startRangeFileServer(dir);
    base = `${server.url}/weather/v1`;
    app = await startApplication({ env: { VENTREL_WEATHER_BASE_URL: base } });
    await acceptDisclaimer(app.driver);
  });

  after(async () => {
    await app?.stop();
    server?.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  test('météogramme par le cache du back-end, puis hors ligne', async () => {
    const { driver } = app;
    // La page ne reçoit aucune adresse : elle prend celle que le back-end a résolue.
    const online = await inPage(driver, `
      const baseUrl = client.weatherDistributionBaseUrl;
      const manifest = await client.loadWeatherManifest();
      const started = performance.now();
      const result = await meteogram.loadPointMeteogram(args[1]);
      const elapsedMs = performance.now() - started;
      const profileKeys = Object.values(manifest.profileTiles.forecasts).map((f) => f.key);
      const coverage = await tiles.weatherTileCacheCoverage(profileKeys);
      return { runId: manifest.runId, steps: result.steps.length, missing: result.missingCount, elapsedMs,
        temperature: result.steps[0].temperatureC, levels: result.steps[0].levels.length,
        cloudUrl: client.weatherFieldTilesForTimestamp(manifest, manifest.validTimes[0]).cloudUrl,
        ready: [...coverage.values()].every((entry) => entry.ready), offline: client.isOfflineWeatherManifest(manifest),
        base: baseUrl() };`,
    base, POINT);
    assert.equal(online.error, undefined, online.error);
    assert.equal(online.steps, 4, JSON.stringify(online));
    assert.equal(online.missing, 0);
    assert.equal(online.levels, 6);
    assert.ok(Number.isFinite(online.temperature));
    assert.ok(online.cloudUrl.startsWith('http://127.0.0.1:14300/weather-cache/runs/'), online.cloudUrl);
    assert.equal(online.ready, true);
    assert.equal(online.offline, false);
    assert.equal(online.base, base);
    // Le back-end a lu les archives par plages ; la page n'a jamais joint la distribution elle-même.
    assert.ok(server.seen.some((url) => url.includes('/profile/zones-000.pmtiles')));
    console.log(`[météo] météogramme de 4 échéances par le cache : ${online.elapsedMs.toFixed(0)} ms`);

    server.close();
    const offline = await inPage(driver, `
      client.clearWeatherClientCache();
      meteogram.clearPointMeteogramCache();
      const manifest = await client.loadWeatherManifest();
      const result = await meteogram.loadPointMeteogram(args[0]);
      return { offline: client.isOfflineWeatherManifest(manifest), savedAt: client.weatherManifestSavedAt(manifest),
        steps: result.steps.length, missing: result.missingCount };`, POINT);
    assert.equal(offline.error, undefined, offline.error);
    assert.equal(offline.offline, true);
    assert.ok(Number.isFinite(offline.savedAt));
    assert.equal(offline.steps, 4);
    await saveScreenshot(driver, 'weather-forecast');
  });
});
