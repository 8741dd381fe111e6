import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';

import {
  demoDistributionDir, installFranceOnOaciChart, saveScreenshot, settleView, useDemoApplication,
} from './harness.js';

const ALL_KEYS = ['asp', 'apt', 'nav', 'rpp', 'obs', 'hot', 'itv', 'act'];
// Picardie : la CTR et la TMA d'Abbeville, ses points de report, sa balise, les obstacles et les
// zones d'activité de démonstration.
const VIEWS = [
  { name: 'overlays-on-chart-z8', view: { center: [1.85, 50.05], zoom: 8 }, every: false },
  // Au zoom 11 chaque calque doit dessiner : on l'attend de chacun (les icônes des points de
  // report arrivent après la reconstruction différée des étiquettes, plus tard sur une machine chargée).
  { name: 'overlays-on-chart-z11', view: { center: [1.83, 50.14], zoom: 11 }, every: true },
];
const DRAWN_LAYERS = ['asp-fill', 'apt-icon', 'nav-icon', 'rpp-icon'];

// Images d'étiquettes posées dans le moteur, par espace de noms (données simples).
function labelImages(driver) {
  return driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    import('./src/js/state.js').then(({ state }) => {
      const counts = {};
      for (const name of state.map.getMaplibreMap().listImages()) {
        const ns = /^(asp|apt|nav|rpp)-lbl-/.exec(name)?.[1];
        if (ns) counts[ns] = (counts[ns] ?? 0) + 1;
      }
      done(counts);
    }, (error) => done(String(error)));`);
}

// Les huit surcouches ensemble sur la carte OACI de démonstration, comme un pilote les allume.
describe('toutes les surcouches sur la carte OACI de démonstration', {
  skip: !existsSync(demoDistributionDir) && 'distribution de démonstration absente',
}, () => {
  const demo = useDemoApplication();

  test('zooms 8 et 11 : espaces, cartouches, obstacles, zones d’activité et itinéraires ensemble', async () => {
    const { driver } = demo.app;
    await installFranceOnOaciChart(driver);
    const switched = await driver.executeAsyncScript(`
      const [keys, done] = arguments;
      (async () => {
        const overlays = await import('./src/js/map/VectorOverlayManager.js');
        await overlays.setEnabledOverlayKeys(keys, { persist: false });
        return overlays.getEnabledOverlayKeys();
      })().then(done, (e) => done(String(e)));`, ALL_KEYS);
    assert.deepEqual([...switched].sort(), [...ALL_KEYS].sort());

    const seen = {};
    for (const { name, view, every } of VIEWS) {
      const drawn = await settleView(driver, view, DRAWN_LAYERS, { every });
      assert.equal(typeof drawn, 'object', String(drawn));
      await saveScreenshot(driver, name);
      seen[name] = { drawn, images: await labelImages(driver) };
    }
    const close = seen['overlays-on-chart-z11'];
    for (const layer of DRAWN_LAYERS) assert.ok(close.drawn[layer] > 0, `${layer} : ${JSON.stringify(close)}`);
    for (const ns of ['asp', 'apt', 'nav', 'rpp']) assert.ok(close.images[ns] > 0, `${ns} : ${JSON.stringify(close)}`);
    // Au zoom 8 les étiquettes des espaces sont cachées (visibles dès le zoom 10).
    assert.equal(seen['overlays-on-chart-z8'].images.asp ?? 0, 0, JSON.stringify(seen['overlays-on-chart-z8']));
  });
});
