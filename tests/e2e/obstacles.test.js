import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { acceptDisclaimer, openOverlayPanel, saveScreenshot, startApplication, waitForPage } from './harness.js';

// Obstacles de démonstration (Picardie) : un parc de huit éoliennes, un de trois, un pylône de
// 330 ft et une antenne de 650 ft au-dessus du sol.
const WIDE_VIEW = { center: [1.89, 50.15], zoom: 9.2 };
const FARM_VIEW = { center: [1.6446, 50.2224], zoom: 13 };
const ICON_LAYERS = ['obs-icon', 'obs-high-icon', 'obs-wind-icon'];

// Cadre la vue, attend la reconstruction des groupes et les tuiles, puis compte les symboles
// dessinés par calque et relève les étiquettes publiées.
function drawnObstacles(driver, view) {
  return driver.executeAsyncScript(`
    const [view, layers, done] = arguments;
    (async () => {
      const gl = await import('./src/js/map/VectorGLRenderer.js');
      const { state } = await import('./src/js/state.js');
      const renderer = state.map.getMaplibreMap();
      await gl.whenReady();
      renderer.jumpTo(view);
      const count = () => {
        const counts = {};
        for (const layer of layers) {
          const drawn = renderer.getLayer(layer) ? renderer.queryRenderedFeatures({ layers: [layer] }) : null;
          counts[layer] = drawn ? drawn.length : -1;
        }
        return counts;
      };
      const total = () => Object.values(count()).reduce((sum, n) => sum + Math.max(0, n), 0);
      await new Promise((resolve) => setTimeout(resolve, 800));
      for (let attempt = 0; attempt < 100 && (total() === 0 || !renderer.areTilesLoaded()); attempt += 1) {
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 400))));
      const labels = (source) => renderer.querySourceFeatures(source).map((f) => f.properties._label);
      const distinct = (source) => [...new Set(labels(source))].sort();
      return { counts: count(), windLabels: distinct('obs-wind'), labels: distinct('obs') };
    })().then(done, (error) => done(String(error?.stack ?? error)));`, view, ICON_LAYERS);
}

describe('obstacles dans la fenêtre', () => {
  let app;

  before(async () => {
    app = await startApplication();
    await acceptDisclaimer(app.driver);
    await waitForPage(app.driver, "typeof window.toggleOverlayLayer === 'function'");
  });

  after(async () => {
    await app?.stop();
  });

  test('un symbole par parc de loin, un par éolienne de près ; obstacle haut à part', async () => {
    await openOverlayPanel(app.driver);
    await app.driver.findElement({ css: '#overlayPanel input[data-overlay="obs"]' }).click();

    const wide = await drawnObstacles(app.driver, WIDE_VIEW);
    assert.equal(typeof wide, 'object', String(wide));
    assert.deepEqual(wide.counts, { 'obs-icon': 1, 'obs-high-icon': 1, 'obs-wind-icon': 2 });
    assert.deepEqual(wide.windLabels, ['640 ft', '720 ft']);
    assert.deepEqual(wide.labels, ['540 ft', '890 ft']);
    await saveScreenshot(app.driver, 'obstacles-z9');

    const near = await drawnObstacles(app.driver, FARM_VIEW);
    assert.equal(typeof near, 'object', String(near));
    assert.equal(near.counts['obs-wind-icon'], 8);
    await saveScreenshot(app.driver, 'obstacles-z13');
  });
});
