import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { acceptDisclaimer, openOverlayPanel, saveScreenshot, settleView, startApplication, waitForPage } from './harness.js';

// Obstacles de démonstration (Picardie) : un parc de huit éoliennes, un de trois, un pylône de
// 330 ft et une antenne de 650 ft au-dessus du sol.
const WIDE_VIEW = { center: [1.89, 50.15], zoom: 9.2 };
const FARM_VIEW = { center: [1.6446, 50.2224], zoom: 13 };
const ICON_LAYERS = ['obs-icon', 'obs-high-icon', 'obs-wind-icon'];

// Cadre la vue, attend la reconstruction des groupes et les tuiles, puis compte les symboles
// dessinés par calque et relève les étiquettes publiées.
async function drawnObstacles(driver, view) {
  const counts = await settleView(driver, view, ICON_LAYERS);
  if (typeof counts !== 'object') return counts;
  const labels = await driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    import('./src/js/state.js').then(({ state }) => {
      const renderer = state.map.getMaplibreMap();
      const distinct = (source) => [...new Set(renderer.querySourceFeatures(source).map((f) => f.properties._label))].sort();
      done({ windLabels: distinct('obs-wind'), labels: distinct('obs') });
    }, (error) => done(String(error)));`);
  return { counts, ...labels };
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
