import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { acceptDisclaimer, openOverlayPanel, saveScreenshot, startApplication, waitForPage } from './harness.js';

// Au nord d'Abbeville : le haut de la CTR et de la TMA de démonstration, où vont leurs étiquettes ;
// zones R, D et P à l'est et au sud dans la vue large.
const CLOSE_VIEW = { center: [1.8319, 50.27], zoom: 11 };
const WIDE_VIEW = { center: [1.9, 50.0], zoom: 8 };
// Zone LF-R901A DÉMO, polygonale : étiquette le long d'un bord.
const ZONE_VIEW = { center: [2.48, 50.18], zoom: 10.5 };

// Cadre la vue, attend la reconstruction des étiquettes (après « moveend ») et les tuiles, puis
// rend les espaces et les étiquettes dessinés.
function drawnAirspaceLayers(driver, view, altitudeFt) {
  return driver.executeAsyncScript(`
    const [view, altitudeFt, done] = arguments;
    (async () => {
      const gl = await import('./src/js/map/VectorGLRenderer.js');
      const { ASP_LINE_LAYERS } = await import('./src/js/map/VectorGLLayerOrder.js');
      const overlays = await import('./src/js/map/VectorOverlayManager.js');
      const { state } = await import('./src/js/state.js');
      const renderer = state.map.getMaplibreMap();
      await gl.whenReady();
      overlays.setFlightAirspaceAltitude(altitudeFt);
      renderer.jumpTo(view);
      const query = (layers) => layers.every((id) => renderer.getLayer(id)) ? renderer.queryRenderedFeatures({ layers }) : [];
      // Chaque espace dessiné a sa bordure ; le remplissage ne prend que les espaces teintés.
      await new Promise((resolve) => setTimeout(resolve, 700));
      for (let attempt = 0; attempt < 100 && (query(ASP_LINE_LAYERS).length === 0 || !renderer.areTilesLoaded()); attempt += 1) {
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 400))));
      const labels = query(['asp-label-icon']).map((f) => f.properties._img);
      return {
        airspaces: [...new Set(query(ASP_LINE_LAYERS).map((f) => f.properties.name))].sort(),
        labels: [...new Set(labels)],
        imagesPresent: labels.every((name) => renderer.hasImage(name)),
        restrictedBands: query(['asp-rz-fill']).length,
      };
    })().then(done, (error) => done(String(error?.stack ?? error)));`, view, altitudeFt);
}

describe('étiquettes des espaces aériens dans la fenêtre', () => {
  let app;

  before(async () => {
    app = await startApplication();
    await acceptDisclaimer(app.driver);
    await waitForPage(app.driver, "typeof window.toggleOverlayLayer === 'function'");
    await openOverlayPanel(app.driver);
    await app.driver.findElement({ css: '#overlayPanel input[data-overlay="asp"]' }).click();
    // Panneau refermé : la carte entière pour les captures.
    await app.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      import('./src/js/map/VectorOverlayManager.js').then((overlays) => done(overlays.toggleOverlayPanel()));`);
    await waitForPage(app.driver, "!document.getElementById('overlayPanel').classList.contains('open')");
  });

  after(async () => {
    await app?.stop();
  });

  test('au zoom 11 chaque espace vu porte son étiquette ; au zoom 8 aucune ; le filtre d\'altitude retire la CTR', async () => {
    const close = await drawnAirspaceLayers(app.driver, CLOSE_VIEW, null);
    await saveScreenshot(app.driver, 'airspace-labels-zoom-11');
    assert.equal(typeof close, 'object', String(close));
    assert.ok(close.airspaces.includes('CTR DÉMO') && close.airspaces.includes('TMA DÉMO 1'), JSON.stringify(close));
    assert.ok(close.labels.length >= 2, JSON.stringify(close));
    assert.equal(close.imagesPresent, true);

    const zone = await drawnAirspaceLayers(app.driver, ZONE_VIEW, null);
    await saveScreenshot(app.driver, 'airspace-labels-zone-r901a');
    assert.ok(zone.airspaces.includes('LF-R901A DÉMO') && zone.labels.length >= 1, JSON.stringify(zone));
    assert.ok(zone.restrictedBands > 0, 'bande intérieure de la zone R');

    const wide = await drawnAirspaceLayers(app.driver, WIDE_VIEW, null);
    await saveScreenshot(app.driver, 'airspace-labels-zoom-8');
    assert.ok(wide.airspaces.length >= 6, JSON.stringify(wide));
    assert.deepEqual(wide.labels, [], 'étiquettes cachées sous le zoom 10');

    // En vol à 6 000 ft : la CTR SFC-2000 AMSL sort, la TMA 2000 AMSL-FL115 reste, une étiquette de moins.
    const flying = await drawnAirspaceLayers(app.driver, CLOSE_VIEW, 6000);
    await saveScreenshot(app.driver, 'airspace-labels-zoom-11-6000ft');
    assert.ok(!flying.airspaces.includes('CTR DÉMO') && flying.airspaces.includes('TMA DÉMO 1'), JSON.stringify(flying));
    assert.ok(flying.labels.length < close.labels.length, JSON.stringify({ close, flying }));

    const landed = await drawnAirspaceLayers(app.driver, CLOSE_VIEW, null);
    assert.deepEqual(landed.airspaces, close.airspaces);
    assert.equal(landed.labels.length, close.labels.length);
  });
});
