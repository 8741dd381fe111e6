import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { acceptDisclaimer, openOverlayPanel, saveScreenshot, startApplication, waitForPage } from './harness.js';
import { startTilePeer } from './tilePeer.js';

const NOTICE = "(document.querySelector('#mapNotice.show .map-notice-text')?.textContent ?? null)";
const OPEN_DIALOGS = "document.querySelectorAll('dialog[open]').length";
const MAP_CENTRE = "(() => { const { lng, lat } = window.__map.getCenter(); return [lng, lat]; })()";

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

  test('un seul avis non modal en français : la carte se déplace dessous, il part quand les tuiles reviennent', async () => {
    await waitForPage(app.driver, `${NOTICE} !== null`);
    // Fondu achevé avant la mesure et la capture.
    await new Promise((resolve) => setTimeout(resolve, 400));
    await saveScreenshot(app.driver, 'basemap-tiles-failed');
    assert.match(await app.driver.executeScript(`return ${NOTICE};`), /^Le fond de carte ne se charge pas : aucune tuile reçue \((réponse HTTP 502|serveur injoignable)\)\./);
    assert.ok(tiles.requested.length >= 4);
    assert.equal(await app.driver.executeScript(`return ${OPEN_DIALOGS};`), 0, 'aucune boîte modale');
    // Centré sous l'en-tête ; le texte laisse passer le pointeur vers la carte, seul le bouton le prend.
    const layout = await app.driver.executeScript(`
      const notice = document.getElementById('mapNotice');
      const box = notice.getBoundingClientRect();
      const text = notice.querySelector('.map-notice-text').getBoundingClientRect();
      const close = document.getElementById('mapNoticeClose').getBoundingClientRect();
      const header = document.querySelector('.header-tools').getBoundingClientRect();
      const at = (rect) => document.elementFromPoint(rect.left + rect.width / 2, rect.top + rect.height / 2);
      return {
        offCentre: Math.abs(box.left + box.width / 2 - innerWidth / 2),
        belowHeader: box.top - header.bottom,
        opacity: Number(getComputedStyle(notice).opacity),
        underText: at(text).closest('#map') !== null,
        underClose: at(close).closest('#mapNoticeClose') !== null,
        grab: [Math.round(text.left + 20), Math.round(text.top + text.height / 2)],
      };`);
    assert.ok(layout.offCentre < 2 && layout.belowHeader > 0 && layout.opacity === 1, JSON.stringify(layout));
    assert.ok(layout.underText && layout.underClose, JSON.stringify(layout));
    // Panneau des couches ouvert : l'avis reste entier à sa gauche, son bouton de fermeture à portée.
    await openOverlayPanel(app.driver);
    await new Promise((resolve) => setTimeout(resolve, 400));
    await saveScreenshot(app.driver, 'basemap-notice-layers-open');
    const beside = await app.driver.executeScript(`
      const box = document.getElementById('mapNotice').getBoundingClientRect();
      const panel = document.getElementById('overlayPanel').getBoundingClientRect();
      const close = document.getElementById('mapNoticeClose').getBoundingClientRect();
      const hit = document.elementFromPoint(close.left + close.width / 2, close.top + close.height / 2);
      return { gap: panel.left - box.right, left: box.left, closeReached: hit?.closest('#mapNoticeClose') !== null };`);
    assert.ok(beside.gap >= 8 && beside.left >= 0 && beside.closeReached, JSON.stringify(beside));
    await app.driver.executeScript('window.toggleOverlayPanel();');
    await waitForPage(app.driver, "!document.getElementById('overlayPanel').classList.contains('open')");

    // Le quadrillage est là dès le démarrage, avant tout mouvement et sans aucune tuile.
    assert.equal(await app.driver.executeAsyncScript(`
      const done = arguments[0];
      import('./src/js/state.js').then(({ state }) => {
        window.__map = state.map.getMaplibreMap();
        done(Boolean(window.__map.getLayer('aip-graticule')));
      });`), true);

    // Un vrai glisser du pointeur, saisi sur le texte de l'avis, déplace la carte.
    const centreBefore = await app.driver.executeScript(`return ${MAP_CENTRE};`);
    const [x, y] = layout.grab;
    await app.driver.actions({ async: true })
      .move({ x, y })
      .press()
      .move({ x: x + 60, y: y + 40, duration: 100 })
      .move({ x: x + 250, y: y + 160, duration: 300 })
      .release()
      .perform();
    // Le moteur applique le glisser à ses images suivantes : sous charge, bien après le relâché.
    let centreAfter;
    const moved = () => centreBefore[0] - centreAfter[0] > 0.1 && centreAfter[1] - centreBefore[1] > 0.1;
    for (const deadline = Date.now() + 10_000; ;) {
      centreAfter = await app.driver.executeScript(`return ${MAP_CENTRE};`);
      if (moved() || Date.now() > deadline) break;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    assert.ok(moved(), JSON.stringify({ centreBefore, centreAfter }));

    // D'autres tuiles en échec ne répètent pas l'avis ni n'ouvrent de boîte.
    await app.driver.executeScript('window.__map.panBy([300, 0], { animate: false });');
    await new Promise((resolve) => setTimeout(resolve, 1500));
    assert.equal(await app.driver.executeScript(`return document.querySelectorAll('#mapNotice.show').length + ${OPEN_DIALOGS};`), 1);

    tiles.failWith(null);
    const before = tiles.requested.length;
    await app.driver.executeScript('window.__map.panBy([-900, 400], { animate: false });');
    await app.driver.wait(() => tiles.requested.length > before, 10_000, 'nouvelles tuiles demandées');
    await waitForPage(app.driver, `${NOTICE} === null`);
    // Le fondu achevé, l'avis est hors d'atteinte du pointeur et de la lecture d'écran.
    await waitForPage(app.driver, "getComputedStyle(document.getElementById('mapNotice')).visibility === 'hidden'", 5000);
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
