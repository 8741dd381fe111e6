import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import path from 'node:path';

import { startDemoDistribution } from '../../tools/demo-distribution/server.mjs';
import {
  acceptDisclaimer, buildDir, invokeFromPage, openOverlayPanel, saveScreenshot, startApplication, waitForPage,
  waitForTilesPainted,
} from './harness.js';

const DISTRIBUTION = path.join(buildDir, 'demo-distribution');
// Abbeville (LFOI), sa balise ABB et ses points de report.
const VIEWS = [
  { name: 'point-labels-z9', view: { center: [1.84, 50.16], zoom: 9.3 } },
  { name: 'point-labels-z10', view: { center: [1.84, 50.15], zoom: 10.4 } },
];
const LABEL_LAYERS = ['apt-label-icon', 'nav-label-icon', 'rpp-label-icon'];

// Cadre la vue, laisse passer la reconstruction des cartouches et les tuiles, puis relève les
// images posées par espace de noms et les cartouches dessinés par calque (données simples).
function drawnLabels(driver, view) {
  return driver.executeAsyncScript(`
    const [view, layers, done] = arguments;
    (async () => {
      const gl = await import('./src/js/map/VectorGLRenderer.js');
      const { state } = await import('./src/js/state.js');
      const renderer = state.map.getMaplibreMap();
      await gl.whenReady();
      renderer.jumpTo(view);
      const drawn = () => Object.fromEntries(layers.map((layer) => [
        layer, renderer.getLayer(layer) ? renderer.queryRenderedFeatures({ layers: [layer] }).length : -1,
      ]));
      await new Promise((resolve) => setTimeout(resolve, 900));
      for (let attempt = 0; attempt < 100 && (Object.values(drawn()).some((n) => n <= 0) || !renderer.areTilesLoaded()); attempt += 1) {
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 400))));
      const images = {};
      for (const name of renderer.listImages()) {
        const ns = /^(apt|nav|rpp)-lbl-/.exec(name)?.[1];
        if (ns) images[ns] = (images[ns] ?? 0) + 1;
      }
      return { images, drawn: drawn() };
    })().then(done, (error) => done(String(error?.stack ?? error)));`, view, LABEL_LAYERS);
}

describe('cartouches des aérodromes, balises et points de report sur la carte OACI', {
  skip: !existsSync(DISTRIBUTION) && 'distribution de démonstration absente',
}, () => {
  let app;
  let distribution;

  before(async () => {
    distribution = await startDemoDistribution(DISTRIBUTION);
    const base = distribution.url;
    app = await startApplication({
      env: {
        VENTREL_OACI_BASE_URL: `${base}/oaci/v1`,
        VENTREL_AERO_BASE_URL: `${base}/oaci/v1`,
        VENTREL_OPENAIP_BASE_URL: `${base}/openaip-system-exports`,
      },
    });
    await acceptDisclaimer(app.driver);
    await waitForPage(app.driver, "typeof window.setMapSource === 'function' && typeof window.toggleOverlayLayer === 'function'");
  });

  after(async () => {
    await app?.stop();
    await distribution?.close();
  });

  test('les trois calques cochés posent leurs cartouches autour d’Abbeville', async () => {
    const { driver } = app;
    const update = await invokeFromPage(driver, 'update_geojson_data', { country: 'FR' });
    assert.equal(update.ok, true, JSON.stringify(update.value));
    const switched = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      import('./src/js/map/MapManager.js').then(({ setMapSource }) => setMapSource('oaci')).then(done, (e) => done(String(e)));`);
    assert.equal(switched, true);

    await openOverlayPanel(driver);
    for (const key of ['apt', 'nav', 'rpp']) {
      await driver.findElement({ css: `#overlayPanel input[data-overlay="${key}"]` }).click();
    }
    // Le panneau recouvre le bouton de l'en-tête : fermé par le bouton, depuis la page.
    await driver.executeScript("document.getElementById('overlayBtn').click();");
    await waitForPage(driver, "!document.getElementById('overlayPanel').classList.contains('open')");

    for (const { name, view } of VIEWS) {
      const labels = await drawnLabels(driver, view);
      assert.equal(typeof labels, 'object', String(labels));
      for (const ns of ['apt', 'nav', 'rpp']) assert.ok(labels.images[ns] > 0, `${name} : ${JSON.stringify(labels)}`);
      for (const layer of LABEL_LAYERS) assert.ok(labels.drawn[layer] > 0, `${name} : ${JSON.stringify(labels)}`);
      await waitForTilesPainted(driver);
      await saveScreenshot(driver, name);
    }
  });
});
