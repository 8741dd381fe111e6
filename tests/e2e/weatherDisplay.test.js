// Affichage météo dans la vraie fenêtre : distribution météo de démonstration (48 h) servie par
// plages sur la boucle locale, carte OACI de la distribution de démonstration ; pluie par la couche
// GPU comparée au calcul du processeur, vent, température, barre des échéances avec lecture,
// météogramme en un point, vue météo. Captures weather-rain, weather-wind, weather-temperature,
// weather-timeline, weather-meteogram. Avec VENTREL_E2E_WEATHER_FIGURES=1, les mesures de la lecture
// et du rapport GPU / image matricielle sont écrites dans build/e2e-logs/weather-figures.json.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { makeDemoWeather } from '../../tools/demo-weather/make-demo-weather.mjs';
import { startRangeFileServer } from '../../frontend/tests/support/rangeFileServer.js';
import {
  installFranceOnOaciChart, logDir, openOverlayPanel, saveScreenshot, startApplicationOnDemoDistribution, waitForPage,
  waitForTilesPainted,
} from './harness.js';

const FRANCE = { center: [2.3, 46.6], zoom: 5 };
const FIGURES = process.env.VENTREL_E2E_WEATHER_FIGURES === '1';

function inPage(driver, body, ...args) {
  return driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const args = Array.from(arguments).slice(0, -1);
    (async () => {
      const { state } = await import('./src/js/state.js');
      const renderer = state.map.getMaplibreMap();
      ${body}
    })().then(done, (error) => done({ error: String(error?.stack ?? error) }));`, ...args);
}

async function clickLayer(driver, layer) {
  await driver.findElement({ css: `[data-weather-layer="${layer}"]` }).click();
  await waitForPage(driver, `!document.querySelector('[data-weather-layer="${layer}"]').disabled`
    + " && /weather-dev-msg (ok|warn|bad)/.test(document.getElementById('weatherGridMsg').className)", 60_000);
  return driver.executeScript("return document.getElementById('weatherGridMsg').textContent;");
}

describe('affichage météo dans la vraie fenêtre', () => {
  let dir;
  let server;
  let session;

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'meteo-affichage-'));
    makeDemoWeather(dir, { hours: 48 });
    server = await startRangeFileServer(dir);
    session = await startApplicationOnDemoDistribution({ env: { VENTREL_WEATHER_BASE_URL: `${server.url}/weather/v1` } });
    await installFranceOnOaciChart(session.app.driver);
    await session.app.driver.manage().setTimeouts({ script: 120_000 });
  });

  after(async () => {
    await session?.app?.stop();
    await session?.distribution?.close();
    server?.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  test('décodage et palette de la pluie sur la carte graphique = calcul du processeur', async () => {
    const result = await inPage(session.app.driver, `
      const rain = await import('./src/js/weather/ScalarRainLayer.js');
      const canvas = document.createElement('canvas');
      canvas.width = 256;
      canvas.height = 1;
      const gl = canvas.getContext('webgl2', { premultipliedAlpha: false, antialias: false });
      const located = rain.createScalarRainProgram(gl);
      // Motif plein : pas de 0,58 px sous des points de 1,2 px et des traits de 1,5 px.
      const style = { patterns: { 'rain-dots': { size: 2 } } };
      const tuning = { rain: { densityMultiplier: 12, dotRadius: 1.2, lineWidth: 1.5 } };
      const tile = new Uint8Array(256 * 4);
      for (let code = 0; code < 256; code += 1) tile.set([code, 0, 0, 255], code * 4);
      gl.activeTexture(gl.TEXTURE0);
      const tileTexture = gl.createTexture();
      gl.bindTexture(gl.TEXTURE_2D, tileTexture);
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 256, 1, 0, gl.RGBA, gl.UNSIGNED_BYTE, tile);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
      gl.activeTexture(gl.TEXTURE1);
      rain.uploadScalarRainPalette(gl, gl.createTexture(), style);
      gl.activeTexture(gl.TEXTURE0);
      gl.bindTexture(gl.TEXTURE_2D, tileTexture);
      gl.useProgram(located.program);
      rain.setScalarRainUniforms(gl, located, rain.scalarRainUniformValues(style, tuning, 1, 1), new Float32Array([1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]));
      const buffer = gl.createBuffer();
      gl.bindBuffer(gl.ARRAY_BUFFER, buffer);
      gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 0, 0, 1, -1, 1, 0, -1, 1, 0, 1, 1, 1, 1, 1]), gl.STATIC_DRAW);
      gl.enableVertexAttribArray(located.attributes.pos);
      gl.enableVertexAttribArray(located.attributes.uv);
      gl.vertexAttribPointer(located.attributes.pos, 2, gl.FLOAT, false, 16, 0);
      gl.vertexAttribPointer(located.attributes.uv, 2, gl.FLOAT, false, 16, 8);
      gl.viewport(0, 0, 256, 1);
      gl.clearColor(0, 0, 0, 0);
      gl.clear(gl.COLOR_BUFFER_BIT);
      gl.disable(gl.BLEND);
      gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
      const pixels = new Uint8Array(256 * 4);
      gl.readPixels(0, 0, 256, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixels);
      const lut = rain.createScalarRainColorLut(style);
      let worst = 0;
      let worstCode = -1;
      let drawn = 0;
      for (let code = 0; code < 256; code += 1) {
        const rate = rain.scalarRainRateForCode(code, style);
        const visible = rate === null ? 0 : rain.scalarRainVisibilityForRate(rate, style);
        const alpha = (lut[code * 4 + 3] / 255) * visible;
        const expected = alpha < 0.002 ? [0, 0, 0, 0] : [lut[code * 4], lut[code * 4 + 1], lut[code * 4 + 2], Math.round(alpha * 255)];
        const got = [...pixels.slice(code * 4, code * 4 + 4)];
        if (got[3] > 0) drawn += 1;
        const gap = Math.max(...got.map((value, i) => Math.abs(value - expected[i])));
        if (gap > worst) { worst = gap; worstCode = code; }
      }
      return { worst, worstCode, drawn, error: gl.getError() };`);
    assert.equal(result.error, 0, JSON.stringify(result));
    assert.ok(result.drawn > 200, JSON.stringify(result));
    assert.ok(result.worst <= 2, `écart GPU/CPU ${JSON.stringify(result)}`);
  });

  test('pluie, vent, température, barre des échéances avec lecture, météogramme, vue météo', async () => {
    const { driver } = session.app;
    await openOverlayPanel(driver);
    await inPage(driver, 'renderer.jumpTo(args[0]); return true;', FRANCE);

    assert.equal(await clickLayer(driver, 'cloud'), 'Couche nuages + précipitations ECMWF affichée.');
    await waitForTilesPainted(driver);
    const rain = await inPage(driver, `
      for (let i = 0; i < 100; i += 1) {
        const layer = renderer.getLayer('weather-precipitation-pmtiles')?.implementation;
        if (layer?.textures?.size > 0) break;
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
      const layer = renderer.getLayer('weather-precipitation-pmtiles');
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 300))));
      return { type: layer?.type, textures: layer?.implementation?.textures?.size ?? 0, url: layer?.implementation?.url ?? '' };`);
    assert.equal(rain.type, 'custom', JSON.stringify(rain));
    assert.ok(rain.textures > 0, JSON.stringify(rain));
    assert.match(rain.url, /precipitation-\d{3}\.pmtiles$/);
    await saveScreenshot(driver, 'weather-rain');

    // Barre des échéances : visible, 49 échéances ; lecture de trois pas.
    await waitForPage(driver, "document.getElementById('weatherTimeline')?.hidden === false");
    const before = await driver.executeScript("return document.querySelector('.wx-timeline-step').textContent;");
    await driver.findElement({ css: '.wx-timeline-play' }).click();
    const played = await inPage(driver, `
      const seen = [];
      const listener = (event) => seen.push(event.detail.timestamp);
      document.addEventListener('ventrel:weather-forecast-changed', listener);
      await new Promise((resolve) => setTimeout(resolve, 7500));
      document.removeEventListener('ventrel:weather-forecast-changed', listener);
      return { steps: [...new Set(seen)], playing: document.querySelector('.wx-timeline-play').classList.contains('is-playing') };`);
    assert.equal(played.playing, true);
    assert.ok(played.steps.length >= 2 && played.steps.length <= 4, JSON.stringify(played));
    await saveScreenshot(driver, 'weather-timeline');
    await driver.findElement({ css: '.wx-timeline-play' }).click();
    const after = await driver.executeScript("return document.querySelector('.wx-timeline-step').textContent;");
    assert.notEqual(after, before);
    assert.equal(await driver.executeScript("return document.querySelector('.wx-timeline-play').classList.contains('is-playing');"), false);

    // Vent à FL050, puis température seule.
    assert.equal(await clickLayer(driver, 'cloud'), 'Couche nuages + précipitations ECMWF masquée.');
    await driver.executeScript("const s = document.getElementById('weatherAltitudeSelect'); s.value = '3'; s.dispatchEvent(new Event('change'));");
    assert.equal(await clickLayer(driver, 'wind'), 'Couche vent ECMWF affichée.');
    await waitForTilesPainted(driver);
    const windUrl = await inPage(driver, "const { state: s } = await import('./src/js/state.js'); return s.weather.windPmtilesArtifact?.url ?? '';");
    assert.match(windUrl, /wind\/850hPa-\d{3}\.pmtiles$/);
    await saveScreenshot(driver, 'weather-wind');
    await clickLayer(driver, 'wind');
    assert.equal(await clickLayer(driver, 'temperature'), 'Couche température ECMWF affichée.');
    await waitForTilesPainted(driver);
    await saveScreenshot(driver, 'weather-temperature');

    // Météogramme au centre de la carte par le mode cible.
    await driver.findElement({ id: 'meteogramPickBtn' }).click();
    const map = await driver.findElement({ id: 'map' });
    const rect = await map.getRect();
    await driver.actions({ async: true }).move({ x: Math.round(rect.x + rect.width / 2), y: Math.round(rect.y + rect.height * 0.45) }).click().perform();
    await waitForPage(driver, "document.querySelector('#meteogramPanel .mg-svg') !== null", 60_000);
    const meteogram = await driver.executeScript(`
      const panel = document.getElementById('meteogramPanel');
      return { hours: panel.querySelectorAll('.mg-hour').length, status: panel.querySelector('.mg-status').textContent,
        cursor: panel.querySelector('.mg-cursor').getAttribute('visibility'), foot: panel.querySelector('.mg-foot').textContent };`);
    assert.equal(meteogram.hours, 49, JSON.stringify(meteogram));
    assert.equal(meteogram.cursor, 'visible');
    assert.match(meteogram.foot, /ECMWF IFS/);
    await saveScreenshot(driver, 'weather-meteogram');
    await driver.executeScript("document.querySelector('#meteogramPanel .mg-close').click();");

    // Vue météo : nuages, isobares et vent ; une autre carte rend la température.
    await driver.executeScript("document.getElementById('weatherViewBtn').click();");
    await waitForPage(driver, "document.getElementById('weatherViewBtn').classList.contains('active')", 60_000);
    await waitForPage(driver, "!document.querySelector('[data-weather-layer=\"wind\"]').disabled && document.querySelector('[data-weather-layer=\"wind\"]').classList.contains('active')", 60_000);
    await waitForTilesPainted(driver);
    await saveScreenshot(driver, 'weather-view');
    const restored = await inPage(driver, `
      const view = await import('./src/js/weather/WeatherViewManager.js');
      const manager = await import('./src/js/weather/EcmwfWeatherManager.js');
      const { state: s } = await import('./src/js/state.js');
      const shown = await view.selectMapSource('oaci');
      for (let i = 0; i < 100 && manager.getDisplayedWeatherLayers().join() !== 'temperature'; i += 1) await new Promise((r) => setTimeout(r, 100));
      return { shown, layers: manager.getDisplayedWeatherLayers(), source: s.mapSource, active: s.weather.viewActive };`);
    assert.deepEqual(restored, { shown: true, layers: ['temperature'], source: 'oaci', active: false });
  });

  test('mesures : lecture de 48 pas avec la pluie, couche GPU contre image matricielle', { skip: !FIGURES }, async () => {
    const { driver } = session.app;
    await inPage(driver, `
      const manager = await import('./src/js/weather/EcmwfWeatherManager.js');
      await manager.setDisplayedWeatherLayers(['cloud'], { persist: false });
      renderer.jumpTo(args[0]);
      return true;`, FRANCE);
    await waitForTilesPainted(driver);
    const steps = [];
    for (let step = 1; step <= 48; step += 1) {
      const bytesBefore = server.served.bytes;
      const figure = await inPage(driver, `
        const manager = await import('./src/js/weather/EcmwfWeatherManager.js');
        const { state: s } = await import('./src/js/state.js');
        const started = performance.now();
        const target = s.weather.forecastTimestamp + 3600e3;
        manager.selectWeatherForecastAtTimestamp(target);
        for (let i = 0; i < 600 && s.weather.lastPointGrid?.forecastTimestamp !== target; i += 1) await new Promise((r) => setTimeout(r, 10));
        const loaded = performance.now() - started;
        // Images jusqu'à ce que la couche n'attende plus de tuile, leur durée la plus longue.
        const layer = renderer.getLayer('weather-precipitation-pmtiles').implementation;
        const frames = [];
        let last = performance.now();
        for (let i = 0; i < 60; i += 1) {
          await new Promise((r) => requestAnimationFrame(r));
          const now = performance.now();
          frames.push(now - last);
          last = now;
          if (i > 4 && layer.pending.size === 0 && layer.decoded.size === 0 && renderer.areTilesLoaded()) break;
        }
        return { loadedMs: loaded, settledMs: performance.now() - started, frames: frames.length, maxFrameMs: Math.max(...frames) };`);
      steps.push({ step, ...figure, bytes: server.served.bytes - bytesBefore });
    }
    const ratio = await inPage(driver, `
      const gl = await import('./src/js/map/VectorGLRenderer.js');
      const { state: s } = await import('./src/js/state.js');
      const layer = renderer.getLayer('weather-precipitation-pmtiles').implementation;
      const frameTime = async () => {
        const times = [];
        for (let i = 0; i < 40; i += 1) {
          const started = performance.now();
          renderer.triggerRepaint();
          await new Promise((r) => renderer.once('render', r));
          times.push(performance.now() - started);
        }
        times.sort((a, b) => a - b);
        return times[Math.floor(times.length / 2)];
      };
      gl.setWeatherPmtilesVisibility(false);
      const none = await frameTime();
      gl.setWeatherPmtilesVisibility(true);
      s.map.getMaplibreMap().setLayoutProperty('weather-cloud-pmtiles', 'visibility', 'none');
      const gpu = await frameTime();
      layer.setVisible(false);
      renderer.addSource('mesure-pluie-raster', { type: 'raster', url: 'pmtiles://' + layer.url, tileSize: 256, maxzoom: layer.maxZoom });
      renderer.addLayer({ id: 'mesure-pluie-raster', type: 'raster', source: 'mesure-pluie-raster', paint: { 'raster-fade-duration': 0 } }, 'weather-precipitation-pmtiles');
      for (let i = 0; i < 100 && !renderer.areTilesLoaded(); i += 1) await new Promise((r) => setTimeout(r, 100));
      const raster = await frameTime();
      renderer.removeLayer('mesure-pluie-raster');
      renderer.removeSource('mesure-pluie-raster');
      layer.setVisible(true);
      return { noneMs: none, gpuMs: gpu, rasterMs: raster, ratio: gpu / raster };`);
    mkdirSync(logDir, { recursive: true });
    writeFileSync(join(logDir, 'weather-figures.json'), `${JSON.stringify({ steps, ratio }, null, 1)}\n`);
    assert.equal(steps.length, 48);
    assert.ok(Number.isFinite(ratio.ratio), JSON.stringify(ratio));
  });
});
