import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';

import {
  demoDistributionDir, installFranceOnOaciChart, saveScreenshot, settleView, useDemoApplication, enableOnlyOverlays,
} from './harness.js';
import { drawRoute } from './navigationPage.js';

const ALL_KEYS = ['asp', 'apt', 'nav', 'rpp', 'obs', 'hot', 'itv', 'act'];
// Paris au zoom 8 : grande agglomération, espaces de Roissy, d'Orly et du Bourget, aérodromes
// autour des villes.
const PARIS_Z8 = { center: [2.35, 48.86], zoom: 8 };
// Toussus → Beauvais par l'ouest de Paris, repères chaque minute comme pour un nouvel avion.
const ROUTE = [
  { lat: 48.7519, lng: 2.1061, name: 'LFPN' }, { lat: 49.05, lng: 1.62 }, { lat: 49.4544, lng: 2.1128, name: 'LFOB' },
];
const ROUTE_Z8 = { center: [1.86, 49.1], zoom: 8 };
const CABLE_Z10 = { center: [1.9136, 50.4387], zoom: 10.2 };

// État des calques à l'écran : objets rendus par calque et plage de zoom du calque.
function layerReport(driver, layers) {
  return driver.executeAsyncScript(`
    const [layers, done] = arguments;
    (async () => {
      const { state } = await import('./src/js/state.js');
      const renderer = state.map.getMaplibreMap();
      const out = { zoom: renderer.getZoom(), layers: {} };
      for (const id of layers) {
        const layer = renderer.getLayer(id);
        out.layers[id] = layer ? {
          rendered: renderer.queryRenderedFeatures({ layers: [id] }).length,
          minzoom: layer.minzoom ?? 0, maxzoom: layer.maxzoom ?? 24,
          visibility: renderer.getLayoutProperty(id, 'visibility') ?? 'visible',
        } : null;
      }
      out.order = renderer.getStyle().layers.map((layer) => layer.id);
      return out;
    })().then(done, (error) => done({ error: String(error?.stack ?? error) }));`, layers);
}

describe('carte OACI de démonstration au zoom 8 : ce qui encombre', {
  skip: !existsSync(demoDistributionDir) && 'distribution de démonstration absente',
}, () => {
  const demo = useDemoApplication({ windowRect: { width: 1400, height: 900 } });

  test('Paris et une route au zoom 8', async () => {
    const { driver } = demo.app;
    await installFranceOnOaciChart(driver);
    const switched = await enableOnlyOverlays(driver, ALL_KEYS);
    assert.ok(Array.isArray(switched), switched);

    // Au zoom 8 : pas de villes moyennes (dès 9) ni de routes principales (dès 9) sous les
    // aérodromes ; les grandes villes restent. Agglomérations et noms sous toutes les surcouches.
    const watched = ['asp-line-s', 'apt-icon', 'd_fr_landuse-urban-large', 'd_fr_place-town-label',
      'd_fr_place-city-label', 'd_fr_road-primary-low', 'd_fr_road-primary'];
    const paris = await settleView(driver, PARIS_Z8, ['asp-line-s', 'apt-icon']);
    assert.equal(typeof paris, 'object', String(paris));
    await saveScreenshot(driver, 'clutter-paris-z8');
    const report = await layerReport(driver, watched);
    assert.equal(report.error, undefined, report.error);
    const summary = JSON.stringify(report.layers);
    assert.equal(report.layers['d_fr_place-town-label'].minzoom, 9, summary);
    assert.equal(report.layers['d_fr_place-town-label'].rendered, 0, summary);
    assert.equal(report.layers['d_fr_road-primary-low'].rendered, 0, summary);
    assert.ok(report.layers['d_fr_place-city-label'].rendered > 0, summary);
    assert.ok(report.layers['d_fr_landuse-urban-large'].rendered > 0, summary);
    assert.ok(report.layers['asp-line-s'].rendered > 0 && report.layers['apt-icon'].rendered > 0, summary);
    const at = (id) => report.order.indexOf(id);
    for (const chart of ['d_fr_landuse-urban-large', 'd_fr_place-city-label', 'd_fr_place-town-label']) {
      assert.ok(at('asp-fill') > at(chart) && at('apt-icon') > at(chart), chart);
    }

    // Zone de treuillage de vol libre : le mot CABLE est son pictogramme, son numéro le suit dès 10.
    const cable = await settleView(driver, CABLE_Z10, ['act-icon', 'act-label'], { every: true });
    assert.equal(typeof cable, 'object', String(cable));
    assert.ok(cable['act-icon'] > 0 && cable['act-label'] > 0, JSON.stringify(cable));
    await saveScreenshot(driver, 'clutter-cable-z10');

    const drawn = await drawRoute(driver, ROUTE);
    assert.equal(drawn.error, undefined, drawn.error);
    await driver.executeScript('window.setTickInterval(1, { markDirty: false });');
    const route = await settleView(driver, ROUTE_Z8, ['route-tick-icon']);
    assert.equal(typeof route, 'object', String(route));
    await saveScreenshot(driver, 'clutter-route-z8');
    const ticks = await layerReport(driver, ['route-tick-dot', 'route-tick-icon']);
    const dots = ticks.layers['route-tick-dot'];
    const labels = ticks.layers['route-tick-icon'];
    assert.deepEqual([labels.minzoom, labels.maxzoom], [dots.minzoom, dots.maxzoom], JSON.stringify(ticks.layers));
    assert.equal(labels.rendered, dots.rendered, JSON.stringify(ticks.layers));
  });
});
