import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';

import {
  demoDistributionDir, installFranceOnOaciChart, saveScreenshot, settleView, useDemoApplication,
} from './harness.js';
import { drawRoute } from './navigationPage.js';

const LFPN = { lat: 48.7519, lng: 2.1061, name: 'LFPN' };
const TURN = { lat: 49.05, lng: 1.62 };
const LFOB = { lat: 49.4544, lng: 2.1128, name: 'LFOB' };
const ROUTE_LAYERS = [
  'route-line', 'route-wp-start-magenta', 'route-wp-mid-magenta', 'route-wp-end-yellow', 'route-hdg-icon',
  'route-hdg-label-icon', 'route-tick-dot', 'route-tick-icon',
];
// Toute la route, puis le point tournant de près (caps et étiquettes plus grands).
const VIEW = { center: [1.86, 49.1], zoom: 8.7 };
const CLOSE_VIEW = { center: [1.72, 49.02], zoom: 10.5 };

// Objets des calques de la route rendus à l'écran, avec leurs propriétés utiles.
function renderedRoute(driver) {
  return driver.executeAsyncScript(`
    const [layers, done] = arguments;
    (async () => {
      const { state } = await import('./src/js/state.js');
      const renderer = state.map.getMaplibreMap();
      const out = {};
      for (const layer of layers) {
        out[layer] = renderer.getLayer(layer)
          ? renderer.queryRenderedFeatures({ layers: [layer] }).map((f) => ({ ...f.properties }))
          : null;
      }
      out.images = renderer.listImages().filter((name) => name === 'route-hdg-frame' || name.startsWith('rtxt-'));
      out.hdgSize = renderer.getLayoutProperty('route-hdg-icon', 'icon-size');
      return out;
    })().then(done, (error) => done({ error: String(error?.stack ?? error) }));`, ROUTE_LAYERS);
}

describe('dessin de la route sur la carte OACI de démonstration', {
  skip: !existsSync(demoDistributionDir) && 'distribution de démonstration absente',
}, () => {
  const demo = useDemoApplication({ windowRect: { width: 1400, height: 900 } });

  test('LFPN → un point → LFOB : branches, cercles, caps lisibles et repères de temps', async () => {
    const { driver } = demo.app;
    await installFranceOnOaciChart(driver);
    const drawn = await drawRoute(driver, [LFPN, TURN, LFOB]);
    assert.equal(drawn.error, undefined, drawn.error);
    assert.equal(drawn.redrawn, 1);
    assert.match(drawn.stats, /^3 WPT · \d+\.\d NM · \d+ min$/);

    const settled = await settleView(driver, VIEW, ROUTE_LAYERS, { every: true });
    assert.equal(typeof settled, 'object', String(settled));
    const file = await saveScreenshot(driver, 'route-rendering-z9');
    const seen = await renderedRoute(driver);
    assert.equal(seen.error, undefined, seen.error);
    const summary = JSON.stringify({ settled, file });

    assert.ok(seen['route-line'].length >= 2, summary);
    assert.ok(seen['route-line'].every((p) => p._inactive === false), summary);
    assert.deepEqual(seen['route-wp-start-magenta'].map((p) => p._i), [0], summary);
    assert.deepEqual(seen['route-wp-mid-magenta'].map((p) => p._i), [1], summary);
    assert.deepEqual(seen['route-wp-end-yellow'].map((p) => p._i), [2], summary);
    assert.equal(new Set(seen['route-hdg-label-icon'].map((p) => p._labelImg)).size, 2, summary);
    assert.ok(seen['route-tick-dot'].length >= 2, summary);
    assert.ok(seen['route-tick-icon'].every((p) => /^rtxt-\d+$/.test(p._labelImg)), summary);
    assert.ok(seen.images.includes('route-hdg-frame'), summary);
    assert.equal(seen.hdgSize[0], 'interpolate');

    const close = await settleView(driver, CLOSE_VIEW, ['route-hdg-icon', 'route-tick-icon'], { every: true });
    assert.equal(typeof close, 'object', String(close));
    await saveScreenshot(driver, 'route-rendering-z10');
  });
});
