import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { acceptDisclaimer, openOverlayPanel, saveScreenshot, startApplication, waitForPage, waitForTilesPainted } from './harness.js';

// Abbeville (LFOI), dans la CTR de démonstration livrée.
const ABBEVILLE = { lng: 1.83, lat: 50.14 };
const VIEW = { center: [1.83, 50.1], zoom: 9 };

// Cadre la carte et rend le point de la fenêtre où tombe Abbeville.
function abbevilleOnScreen(driver) {
  return driver.executeAsyncScript(`
    const [view, at, done] = arguments;
    import('./src/js/state.js').then(async ({ state }) => {
      state.map.getMaplibreMap().jumpTo(view);
      await new Promise((resolve) => setTimeout(resolve, 300));
      const point = state.map.latLngToContainerPoint(at);
      const rect = state.map.getContainer().getBoundingClientRect();
      done({ x: Math.round(rect.left + point.x), y: Math.round(rect.top + point.y) });
    }, (error) => done(String(error)));`, VIEW, ABBEVILLE);
}

const panelState = (driver) => driver.executeScript(`
  const panel = document.getElementById('airspaceInspectorPanel');
  if (!panel) return null;
  return {
    titles: [...panel.querySelectorAll('.airspace-inspector-airspace .airspace-inspector-title')].map((e) => e.textContent),
    bands: panel.querySelectorAll('.airspace-cursor-profile-band').length,
    reticle: document.querySelectorAll('.airspace-inspector-reticle').length,
    cursor: document.querySelector('.airspace-inspector-mode-cursor') !== null,
  };`);

describe('inspecteur D-EVO dans la fenêtre', () => {
  let app;

  before(async () => {
    app = await startApplication();
    await acceptDisclaimer(app.driver);
    await waitForPage(app.driver, "typeof window.toggleAirspaceInspectorMode === 'function'");
  });

  after(async () => {
    await app?.stop();
  });

  test('un clic dans la CTR d’Abbeville la liste avec la TMA, réticule, colonne et détail', async () => {
    // Les espaces dessinés sur la carte, pour voir la CTR sous le réticule.
    await openOverlayPanel(app.driver);
    await app.driver.findElement({ css: '#overlayPanel input[data-overlay="asp"]' }).click();
    await app.driver.executeScript('window.toggleOverlayPanel();');
    await waitForPage(app.driver, "!document.getElementById('overlayPanel').classList.contains('open')");

    await app.driver.executeScript('window.toggleAirspaceInspectorMode();');
    const { x, y } = await abbevilleOnScreen(app.driver);
    await waitForTilesPainted(app.driver);
    await app.driver.actions({ async: true }).move({ x, y }).click().perform();
    await waitForPage(app.driver, "document.querySelector('#airspaceInspectorPanel .airspace-inspector-airspace') !== null", 10_000);

    const seen = await panelState(app.driver);
    assert.deepEqual(seen.titles, ['CTR DÉMO', 'TMA DÉMO 1']);
    assert.equal(seen.bands, 2);
    assert.equal(seen.reticle, 1);
    assert.ok(seen.cursor);

    await app.driver.findElement({ css: '#airspaceInspectorPanel .airspace-inspector-airspace' }).click();
    await waitForPage(app.driver, "document.getElementById('airspaceInspectorDetail') !== null", 5_000);
    const detailTitle = await app.driver.executeScript(
      "return document.querySelector('#airspaceInspectorDetail .airspace-inspector-title').textContent;");
    assert.equal(detailTitle, 'CTR DÉMO');
    // Cadrage de 600 ms, puis les tuiles.
    await new Promise((resolve) => setTimeout(resolve, 900));
    await waitForTilesPainted(app.driver);
    await saveScreenshot(app.driver, 'airspace-inspector');

    // La croix du panneau éteint le mode et ferme tout.
    await app.driver.findElement({ css: '#airspaceInspectorPanel .devo-head .airspace-inspector-close' }).click();
    assert.equal(await panelState(app.driver), null);
    assert.equal(await app.driver.executeScript(
      "return document.querySelectorAll('.airspace-inspector-reticle, #airspaceInspectorDetail, .airspace-inspector-mode-cursor').length;"), 0);
  });
});
