// Mesure, dans la vraie fenêtre (Xvfb, rendu GL logiciel) et sur la carte OACI de démonstration,
// le temps des images d'un déplacement de la carte avec les huit surcouches aéronautiques
// allumées, à côté du même déplacement sans surcouche, en tours alternés (sans, avec, sans…).
// Usage : node tools/measure-overlay-pan.mjs [tours]
import { FRAME_RECORDER } from './common/frameTimes.mjs';
import { installFranceOnOaciChart, startApplicationOnDemoDistribution, waitForTilesPainted } from '../tests/e2e/harness.js';

const rounds = Number(process.argv[2] ?? 3);
const KEYS = ['asp', 'apt', 'nav', 'rpp', 'obs', 'hot', 'itv', 'act'];
// Picardie au zoom 9 : toutes les surcouches de démonstration dans la vue.
const VIEW = { center: [1.85, 50.0], zoom: 9 };

const PAN_IN_PAGE = `
  const [keys, on, view, done] = arguments;
  ${FRAME_RECORDER}
  (async () => {
    const { state } = await import('./src/js/state.js');
    const overlays = await import('./src/js/map/VectorOverlayManager.js');
    await overlays.setEnabledOverlayKeys(on ? keys : [], { persist: false });
    const renderer = state.map.getMaplibreMap();
    renderer.jumpTo(view);
    await new Promise((resolve) => renderer.once('idle', resolve));
    await new Promise((resolve) => setTimeout(resolve, 700));
    const stop = recordFrames();
    // Aller et retour : la vue revient au même endroit pour le tour suivant.
    renderer.panBy([400, 150], { duration: 1500, easing: (t) => t });
    await new Promise((resolve) => setTimeout(resolve, 1600));
    renderer.panBy([-400, -150], { duration: 1500, easing: (t) => t });
    await new Promise((resolve) => setTimeout(resolve, 1600));
    return stop();
  })().then(done, (error) => done({ error: String(error?.stack ?? error) }));`;

const { app, distribution } = await startApplicationOnDemoDistribution();
try {
  const { driver } = app;
  await driver.manage().setTimeouts({ script: 60_000 });
  await installFranceOnOaciChart(driver);
  await waitForTilesPainted(driver);
  const results = { sans: [], avec: [] };
  for (let round = 1; round <= rounds; round += 1) {
    for (const on of [false, true]) {
      const result = await driver.executeAsyncScript(PAN_IN_PAGE, KEYS, on, VIEW);
      if (result.error) throw new Error(result.error);
      const label = on ? 'avec' : 'sans';
      results[label].push(result);
      console.log(`tour ${round} ${label} surcouches : ${result.frames} images, médiane ${result.median.toFixed(1)} ms, 95e centile ${result.p95.toFixed(1)} ms`);
    }
  }
  const mean = (list, field) => list.reduce((sum, r) => sum + r[field], 0) / list.length;
  for (const field of ['median', 'p95']) {
    const off = mean(results.sans, field);
    const on = mean(results.avec, field);
    console.log(`${field} moyen : sans ${off.toFixed(1)} ms, avec ${on.toFixed(1)} ms, rapport ${(on / off).toFixed(2)}`);
  }
} finally {
  await app.stop();
  await distribution.close();
}
