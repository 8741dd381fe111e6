import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { acceptDisclaimer, saveScreenshot, startApplication, waitForPage } from './harness.js';
import { startTilePeer } from './tilePeer.js';

const OPEN_ALERTS = "[...document.querySelectorAll('dialog.app-alert[open]')].map((dialog) => dialog.querySelector('p').textContent)";

// Le fond topographique, seul fond du démarrage sans données OACI, vise un pair qui répond 502 à
// toute tuile : le pilote doit le lire au lieu d'une carte vide.
describe('fond de carte dont aucune tuile n’arrive', () => {
  let app;
  let tiles;

  before(async () => {
    tiles = await startTilePeer({ status: 502 });
    app = await startApplication({ env: { VENTREL_OTM_BASE_URL: tiles.url } });
    await acceptDisclaimer(app.driver);
    await waitForPage(app.driver, "document.getElementById('msrc-aip').classList.contains('active')");
  });

  after(async () => {
    await app?.stop();
    tiles?.close();
  });

  test('un seul avis en français, retiré quand les tuiles reviennent', async () => {
    await waitForPage(app.driver, `${OPEN_ALERTS}.length > 0`);
    const shown = await app.driver.executeScript(`return ${OPEN_ALERTS};`);
    await saveScreenshot(app.driver, 'basemap-tiles-failed');
    assert.equal(shown.length, 1, JSON.stringify(shown));
    assert.match(shown[0], /^Le fond de carte ne se charge pas : aucune tuile reçue \((réponse HTTP 502|serveur injoignable)\)\./);
    assert.ok(tiles.requested.length >= 4);
    // La boîte est centrée dans la fenêtre, pas collée à un coin.
    const offCentre = await app.driver.executeScript(`
      const box = document.querySelector('dialog.app-alert[open]').getBoundingClientRect();
      return [Math.abs(box.left + box.width / 2 - innerWidth / 2), Math.abs(box.top + box.height / 2 - innerHeight / 2)];`);
    assert.ok(offCentre.every((distance) => distance < 2), JSON.stringify(offCentre));
    // Le quadrillage est là dès le démarrage, avant tout mouvement et sans aucune tuile.
    assert.equal(await app.driver.executeAsyncScript(`
      const done = arguments[0];
      import('./src/js/state.js').then(({ state }) => done(Boolean(state.map.getMaplibreMap().getLayer('aip-graticule'))));`), true);

    // D'autres tuiles en échec ne répètent pas l'avis.
    await app.driver.executeScript("import('./src/js/state.js').then(({ state }) => state.map.getMaplibreMap().panBy([300, 0], { animate: false }));");
    await new Promise((resolve) => setTimeout(resolve, 1500));
    assert.equal((await app.driver.executeScript(`return ${OPEN_ALERTS};`)).length, 1);

    tiles.failWith(null);
    const before = tiles.requested.length;
    await app.driver.executeScript("import('./src/js/state.js').then(({ state }) => state.map.getMaplibreMap().panBy([-900, 400], { animate: false }));");
    await app.driver.wait(() => tiles.requested.length > before, 10_000, 'nouvelles tuiles demandées');
    await waitForPage(app.driver, `${OPEN_ALERTS}.length === 0`);
    await saveScreenshot(app.driver, 'basemap-tiles-back');
  });

  test('l’échelle reste au-dessus des coordonnées, à toute taille de fenêtre et d’interface', async () => {
    const overlap = () => app.driver.executeScript(`
      const box = (element) => element.getBoundingClientRect();
      const scale = [document.querySelector('.ventrel-scale-bar'), document.querySelector('.ventrel-scale-label')].map(box);
      const coords = box(document.getElementById('coordDisplay'));
      return { scaleBottom: Math.max(...scale.map((rect) => rect.bottom)), coordsTop: coords.top, width: innerWidth, height: innerHeight };`);
    const sizes = [
      { label: 'fenêtre du banc', rect: null, uiScale: 'standard', flight: false },
      { label: 'petite fenêtre, grande interface en mode vol', rect: { width: 640, height: 420 }, uiScale: 'large', flight: true },
    ];
    for (const { label, rect, uiScale, flight } of sizes) {
      if (rect) await app.driver.manage().window().setRect(rect);
      await app.driver.executeAsyncScript(`
        const [key, flight, done] = arguments;
        import('./src/js/ui/UiScale.js').then(({ setUiScale, setUiScaleFlightMode }) => {
          setUiScale(key);
          setUiScaleFlightMode(flight);
          requestAnimationFrame(() => requestAnimationFrame(done));
        });`, uiScale, flight);
      const measured = await overlap();
      await saveScreenshot(app.driver, `basemap-scale-${uiScale}`);
      assert.ok(measured.scaleBottom <= measured.coordsTop, `${label} : ${JSON.stringify(measured)}`);
    }
  });
});
