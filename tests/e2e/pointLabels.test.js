import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';

import {
  demoDistributionDir, installFranceOnOaciChart, openOverlayPanel, saveScreenshot, settleView,
  useDemoApplication, waitForPage, waitForTilesPainted,
} from './harness.js';

// Abbeville (LFOI), sa balise ABB et ses points de report.
const VIEWS = [
  { name: 'point-labels-z9', view: { center: [1.84, 50.16], zoom: 9.3 } },
  { name: 'point-labels-z10', view: { center: [1.84, 50.15], zoom: 10.4 } },
];
const LABEL_LAYERS = ['apt-label-icon', 'nav-label-icon', 'rpp-label-icon'];

// Cadre la vue, puis relève les cartouches dessinés par calque et les images posées par espace de
// noms (données simples).
async function drawnLabels(driver, view) {
  const drawn = await settleView(driver, view, LABEL_LAYERS);
  if (typeof drawn !== 'object') return drawn;
  const images = await driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    import('./src/js/state.js').then(({ state }) => {
      const images = {};
      for (const name of state.map.getMaplibreMap().listImages()) {
        const ns = /^(apt|nav|rpp)-lbl-/.exec(name)?.[1];
        if (ns) images[ns] = (images[ns] ?? 0) + 1;
      }
      done(images);
    }, (error) => done(String(error)));`);
  return { drawn, images };
}

describe('cartouches des aérodromes, balises et points de report sur la carte OACI', {
  skip: !existsSync(demoDistributionDir) && 'distribution de démonstration absente',
}, () => {
  const demo = useDemoApplication();

  test('les trois calques cochés posent leurs cartouches autour d’Abbeville', async () => {
    const { driver } = demo.app;
    await installFranceOnOaciChart(driver);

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
