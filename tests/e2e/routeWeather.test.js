// Météo de la route dans la vraie fenêtre, sur la distribution météo de démonstration servie par
// plages sur la boucle locale : profil météo de la route (colonnes de 5 NM, 22 niveaux) dessiné
// dans le profil vertical par son bouton, puis vent prévu appliqué aux temps de la route (état
// « available » puis « ready »). Captures route-weather-profile.png et route-weather-timing.png.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { makeDemoWeather } from '../../tools/demo-weather/make-demo-weather.mjs';
import { startRangeFileServer } from '../../frontend/tests/support/rangeFileServer.js';
import { APP_BOOTED, acceptDisclaimer, saveScreenshot, startApplication, waitForPage } from './harness.js';

// Toussus vers Dijon puis Lyon : trois branches, environ 230 NM.
const ROUTE = [{ lat: 48.7519, lng: 2.1061 }, { lat: 48.2, lng: 3.3 }, { lat: 47.2687, lng: 5.09 }, { lat: 45.7272, lng: 4.9443 }];

function inPage(driver, body, ...args) {
  return driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const args = Array.from(arguments).slice(0, -1);
    (async () => {
      const { state } = await import('./src/js/state.js');
      const wind = await import('./src/js/route/RouteWind.js');
      const timing = await import('./src/js/route/RouteTiming.js');
      const profile = await import('./src/js/terrain/VerticalProfileManager.js');
      ${body}
    })().then(done, (error) => done({ error: String(error?.stack ?? error) }));`, ...args);
}

describe('météo de la route dans la vraie fenêtre', () => {
  let dir;
  let server;
  let app;
  let manifest;

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'meteo-route-e2e-'));
    ({ manifest } = makeDemoWeather(dir, { hours: 6 }));
    server = await startRangeFileServer(dir);
    app = await startApplication({ env: { VENTREL_WEATHER_BASE_URL: `${server.url}/weather/v1` } });
    await app.driver.manage().window().setRect({ x: 0, y: 0, width: 1400, height: 900 });
    await app.driver.manage().setTimeouts({ script: 120_000 });
    await acceptDisclaimer(app.driver);
    await waitForPage(app.driver, APP_BOOTED, 60_000);
  });

  after(async () => {
    await app?.stop();
    server?.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  test('profil avec météo, puis temps de la route au vent prévu', async () => {
    const { driver } = app;
    const placed = await inPage(driver, `
      state.routePoints = args[0].map((point) => ({ ...point }));
      window.redrawRoute();
      state.map.getMaplibreMap().jumpTo({ center: [3.6, 47.3], zoom: 6.4 });
      return state.routePoints.length;`, ROUTE);
    assert.equal(placed, 4, JSON.stringify(placed));
    await driver.findElement({ id: 'profileBtn' }).click();
    await waitForPage(driver, "/^Profil (route|vertical) /.test(document.getElementById('profileStatus')?.textContent ?? '')", 60_000);
    await waitForPage(driver, "document.getElementById('profileWeatherPanelBtn').disabled === false");

    const started = Date.now();
    await driver.findElement({ id: 'profileWeatherPanelBtn' }).click();
    await waitForPage(driver, "document.getElementById('profileWeatherPanelBtn').classList.contains('active')", 60_000);
    const coldMs = Date.now() - started;
    await waitForPage(driver, "document.querySelector('#profileWeather image.vp-weather-raster') !== null", 20_000);
    const drawn = await inPage(driver, `
      const weather = profile.profileWeatherState();
      const { WEATHER_PROFILE_TARGET_LEVELS } = await import('./src/js/weather/WeatherProfile.js');
      // Les niveaux sous la surface (10 m au-dessus du relief) sont retirés de la colonne.
      const expectedLevels = (column) => WEATHER_PROFILE_TARGET_LEVELS
        .filter((level) => level.kind === 'surface' || level.altitudeFt > column.surfaceAltitudeFt - 1).length;
      return {
        state: weather.state, columns: weather.columns.length,
        levels: weather.columns.map((c) => [c.levels.length, expectedLevels(c)]),
        spacing: weather.columns.slice(1).map((c, i) => c.distanceNm - weather.columns[i].distanceNm),
        barbs: document.querySelectorAll('#profileWeather .vp-weather-barb').length,
        ceilings: [...document.querySelectorAll('#profileWeatherLabels .vp-ceiling-value')].map((e) => e.textContent),
        legend: document.querySelector('#profileWeatherLabels .vp-weather-legend')?.textContent ?? '',
        status: document.getElementById('profileStatus').textContent,
        pressed: document.getElementById('profileWeatherPanelBtn').getAttribute('aria-pressed'),
        image: document.querySelector('#profileWeather image.vp-weather-raster')?.getAttribute('href')?.slice(0, 22) ?? '',
        forecastLabel: profile.forecastContext().label,
      };`);
    assert.equal(drawn.error, undefined, drawn.error);
    assert.equal(drawn.state, 'ready');
    assert.ok(drawn.columns >= 40, `${drawn.columns} colonnes`);
    assert.ok(drawn.spacing.slice(0, -1).every((step) => Math.abs(step - 5) < 1e-6), 'une colonne tous les 5 NM');
    assert.ok(drawn.levels.every(([count, expected]) => count === expected), JSON.stringify(drawn.levels));
    assert.ok(drawn.levels.filter(([count]) => count === 22).length > drawn.columns / 2, 'la plupart des colonnes ont les 22 niveaux');
    assert.ok(drawn.barbs > 50, `${drawn.barbs} barbules`);
    assert.ok(drawn.ceilings.length > 3, JSON.stringify(drawn.ceilings));
    // L'échéance est celle de l'outil météo (son libellé), sinon « T+0 ».
    assert.ok(drawn.legend.startsWith(`ECMWF R2 ${drawn.forecastLabel} · `), `${drawn.legend} / ${drawn.forecastLabel}`);
    assert.match(drawn.legend, / · \d+ zones? route · ← face \/ arrière → · /);
    assert.ok(drawn.status.includes(`météo ${drawn.forecastLabel}`), drawn.status);
    assert.equal(drawn.pressed, 'true');
    assert.equal(drawn.image, 'data:image/png;base64,');
    console.log(`[météo] profil de la route à froid, clic → dessin : ${coldMs} ms`);
    await saveScreenshot(driver, 'route-weather-profile');

    // Même route, même run : la météo masquée puis redemandée vient de la mémoire, sans attente.
    await driver.findElement({ id: 'profileWeatherPanelBtn' }).click();
    await waitForPage(driver, "document.getElementById('profileWeatherPanelBtn').getAttribute('aria-pressed') === 'false'");
    const warmStart = Date.now();
    await driver.findElement({ id: 'profileWeatherPanelBtn' }).click();
    await waitForPage(driver, "document.getElementById('profileWeatherPanelBtn').classList.contains('active')", 20_000);
    console.log(`[météo] profil de la route chaud, clic → dessin : ${Date.now() - warmStart} ms`);
    assert.match(await driver.executeScript("return document.getElementById('profileStatus').textContent;"), /· cache$/);

    // Vent prévu : couvert mais pas demandé (« available »), puis demandé (« ready »).
    const departure = manifest.validTimes[1] * 1000;
    const offered = await inPage(driver, `
      state.plannedDepartureAt = args[0];
      state.useForecastWind = false;
      await wind.refreshRouteWind({ force: true });
      return wind.routeWindStatus();`, departure);
    assert.equal(offered.state, 'available', JSON.stringify(offered));
    const timed = await inPage(driver, `
      const calm = timing.createRouteTiming({ useForecastWind: false }).route().segMin;
      state.useForecastWind = true;
      await wind.refreshRouteWind({ force: true });
      const status = wind.routeWindStatus();
      const snapshot = timing.createRouteTiming();
      const legs = [];
      let startNm = 0;
      const { distNM, trueBearing } = await import('./src/js/utils/geo.js');
      for (let i = 1; i < state.routePoints.length; i += 1) {
        const lengthNm = distNM(state.routePoints[i - 1], state.routePoints[i]);
        const leg = snapshot.segment(startNm, lengthNm);
        legs.push({ groundSpeedKt: lengthNm / leg.segMin * 60, headingDeg: trueBearing(state.routePoints[i - 1], state.routePoints[i]) + leg.windCorrectionDeg,
          trackDeg: trueBearing(state.routePoints[i - 1], state.routePoints[i]) });
        startNm += lengthNm;
      }
      return { status, calm, windy: snapshot.route().segMin, samples: state.routeWindSamples?.length ?? 0, legs,
        withCross: (state.routeWindSamples ?? []).some((s) => s.crossKt !== 0) };`);
    assert.equal(timed.error, undefined, timed.error);
    assert.equal(timed.status.state, 'ready', JSON.stringify(timed.status));
    assert.ok(timed.samples > 100, `${timed.samples} échantillons`);
    assert.ok(timed.withCross, 'le travers est échantillonné');
    assert.notEqual(timed.windy.toFixed(3), timed.calm.toFixed(3), 'le vent change le temps de la route');
    assert.ok(timed.legs.some((leg) => Math.abs(leg.headingDeg - leg.trackDeg) > 0.5), JSON.stringify(timed.legs));
    console.log(`[météo] temps de la route : ${timed.calm.toFixed(1)} min sans vent, ${timed.windy.toFixed(1)} min au vent prévu ; `
      + timed.legs.map((leg) => `Vs ${leg.groundSpeedKt.toFixed(0)} kt, route ${leg.trackDeg.toFixed(0)}°, cap ${leg.headingDeg.toFixed(0)}°`).join(' ; '));
    await driver.findElement({ id: 'saveBtn' }).click();
    await new Promise((resolve) => setTimeout(resolve, 800));
    await saveScreenshot(driver, 'route-weather-timing');
  });
});
