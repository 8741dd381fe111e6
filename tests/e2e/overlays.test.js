import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { acceptDisclaimer, openOverlayPanel, saveScreenshot, startApplication, waitForPage } from './harness.js';

// Vue qui tient les six espaces de démonstration autour d'Abbeville et leurs voisins (Picardie).
const DEMO_VIEW = { center: [1.77, 50.04], zoom: 8.6 };

// Cadre la vue, attend les tuiles peintes et compte les espaces dessinés.
function drawnAirspaces(driver) {
  return driver.executeAsyncScript(`
    const [view, done] = arguments;
    (async () => {
      const gl = await import('./src/js/map/VectorGLRenderer.js');
      const { ASP_LINE_LAYERS } = await import('./src/js/map/VectorGLLayerOrder.js');
      const { state } = await import('./src/js/state.js');
      const renderer = state.map.getMaplibreMap();
      renderer.jumpTo(view);
      await gl.whenReady();
      // Chaque espace dessiné l'est par une seule de ses bordures ; le remplissage ne prend que les teintés.
      const layers = () => ASP_LINE_LAYERS.filter((id) => renderer.getLayer(id));
      const count = () => (layers().length ? renderer.queryRenderedFeatures({ layers: layers() }).length : -1);
      for (let attempt = 0; attempt < 100 && (count() <= 0 || !renderer.areTilesLoaded()); attempt += 1) {
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 400))));
      const names = new Set(renderer.queryRenderedFeatures({ layers: layers() }).map((f) => f.properties.name));
      return [...names].sort();
    })().then(done, (error) => done(String(error?.stack ?? error)));`, DEMO_VIEW);
}

const aspTicked = (driver) => driver.executeScript(
  "return document.querySelector('#overlayPanel input[data-overlay=\"asp\"]').checked;");

describe('panneau des calques aéronautiques dans la fenêtre', () => {
  let app;

  before(async () => {
    app = await startApplication();
    await acceptDisclaimer(app.driver);
    await waitForPage(app.driver, "typeof window.toggleOverlayLayer === 'function'");
  });

  after(async () => {
    await app?.stop();
  });

  test('cocher « Espaces aériens » dessine les espaces de démonstration ; le choix survit au redémarrage', async () => {
    await openOverlayPanel(app.driver);
    const labels = await app.driver.executeScript(
      "return [...document.querySelectorAll('#overlayPanel input[data-overlay]')].map((box) => box.parentElement.textContent.trim());");
    assert.deepEqual(labels, [
      'Espaces aériens', 'Aéroports', 'Navaids (VOR/NDB)', 'Points de report', 'Itinéraires VFR', 'Obstacles',
      'Zones d\'activité', 'Hotspots thermiques',
    ]);
    assert.equal(await app.driver.executeScript("return document.getElementById('overlayAeroTitle').textContent;"),
      'CALQUES AÉRONAUTIQUES');

    await app.driver.findElement({ css: '#overlayPanel input[data-overlay="asp"]' }).click();
    const drawn = await drawnAirspaces(app.driver);
    assert.ok(Array.isArray(drawn), String(drawn));
    // Les catégories cochées par défaut : CTR, ATZ, TMA, zones R, P et D, RMZ.
    assert.deepEqual(drawn, [
      'ATZ ALBERT BRAY DÉMO', 'ATZ BEAUVAIS-TILLÉ DÉMO', "ATZ LE TOUQUET-CÔTE D'OPALE DÉMO", 'ATZ MERVILLE-CALONNE DÉMO',
      'CTR DÉMO', 'CTR LILLE DÉMO', 'LF-D904 DÉMO', 'LF-P903 DÉMO', 'LF-R901A DÉMO', 'LF-R902 DÉMO', 'LF-R935 DÉMO',
      'RMZ MERVILLE-CALONNE DÉMO', 'TMA DÉMO 1',
    ]);
    await app.driver.findElement({ css: '.overlay-expand-btn[data-target="asp-children"]' }).click();
    await saveScreenshot(app.driver, 'overlays-airspaces');

    await app.restart();
    await acceptDisclaimer(app.driver);
    await waitForPage(app.driver, "document.querySelector('#overlayPanel input[data-overlay=\"asp\"]')?.checked === true");
    assert.equal(await aspTicked(app.driver), true);
    assert.deepEqual(await drawnAirspaces(app.driver), drawn);
    await openOverlayPanel(app.driver);
    await saveScreenshot(app.driver, 'overlays-airspaces-restarted');
  });
});
