// Mesure la mémoire des trois processus (application, WebKitWebProcess, WebKitNetworkProcess) avec
// la France installée, la carte OACI montrée et les huit surcouches allumées : relevé « au repos »
// après 30 s sans rien faire, puis crête pendant des déplacements à travers la France, puis de
// nouveau au repos. RSS et PSS lus dans /proc/<pid>/smaps_rollup, toutes les 200 ms.
// `niveaux` : nombre d'écrans de tuiles gardés hors de la vue, imposé au moteur avant la carte OACI
// (5, le défaut du moteur, sert d'ancre pour comparer au réglage de l'application).
// Usage : node tools/measure-memory.mjs [secondes de déplacement] [niveaux]
import { MAP_GL_BYTES, MAP_STATS } from './common/mapStats.mjs';
import { sample, showWithSplit } from './common/memorySplit.mjs';
import { startDemoDistribution } from './demo-distribution/server.mjs';
import {
  applicationProcesses, demoDistributionDir, demoDistributionEnvironment, DISCLAIMER_SHOWN, installFranceOnOaciChart,
  startApplication, STARTUP_SCREEN_REMOVED, waitForPage, waitForTilesPainted,
} from '../tests/e2e/harness.js';

const panSeconds = Number(process.argv[2] ?? 40);
const cacheLevels = process.argv[3] === undefined ? null : Number(process.argv[3]);
const KEYS = ['asp', 'apt', 'nav', 'rpp', 'obs', 'hot', 'itv', 'act'];
const IDLE_MS = 30_000;

let measuredApp = 0;
const show = (label, s) => showWithSplit(label, s, measuredApp);

const PAN_IN_PAGE = `
  const [seconds, done] = arguments;
  (async () => {
    const { state } = await import('./src/js/state.js');
    const renderer = state.map.getMaplibreMap();
    // Tour de France aux zooms 8 à 10 : les tuiles de la carte et des surcouches changent sans cesse.
    const stops = [[2.35, 48.85, 9], [5.4, 43.3, 9], [-1.55, 47.2, 10], [1.44, 43.6, 8], [7.75, 48.58, 10],
      [4.85, 45.75, 9], [-4.48, 48.39, 9], [3.06, 50.63, 10], [6.1, 46.2, 8], [-0.57, 44.84, 9]];
    const end = performance.now() + seconds * 1000;
    for (let i = 0; performance.now() < end; i += 1) {
      const [lng, lat, zoom] = stops[i % stops.length];
      renderer.flyTo({ center: [lng, lat], zoom, duration: 1500 });
      await new Promise((resolve) => setTimeout(resolve, 1600));
      renderer.panBy([300, 200], { duration: 800 });
      await new Promise((resolve) => setTimeout(resolve, 900));
    }
    return true;
  })().then(done, (error) => done({ error: String(error?.stack ?? error) }));`;

const STATS_IN_PAGE = `
  const done = arguments[arguments.length - 1];
  ${MAP_STATS}
  ${MAP_GL_BYTES}
  import('./src/js/state.js').then(({ state }) => {
    const { sources, ...totals } = mapStats(state.map.getMaplibreMap());
    done({ ...totals, gl: mapGlBytes(state.map.getMaplibreMap()), workers: globalThis.maplibregl.getWorkerCount() });
  }, (error) => done({ error: String(error) }));`;

const showTiles = async (driver) => {
  const s = await driver.executeAsyncScript(STATS_IN_PAGE);
  console.log(`  moteur : ${s.sourceCount} sources, ${s.inView} tuiles vues, ${s.cached} gardées hors vue, `
    + `${s.imageCount} images (${s.imageMB.toFixed(1)} Mo), ${s.layers} calques, ${s.workers} fils de travail`);
  console.log(`  mémoire graphique estimée : sommets ${s.gl.vertexMB.toFixed(1)} Mo, textures ${s.gl.textureMB.toFixed(1)} Mo, `
    + `atlas ${s.gl.atlasMB.toFixed(1)} Mo (+ copie JS ${s.gl.atlasCopyMB.toFixed(1)} Mo), ${s.gl.tiles} tuiles`);
};

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Démarrage à la main plutôt que par le banc : sur une machine chargée, l'écran de démarrage met
// plus que les 20 s du banc à partir, et la mémoire n'en dépend pas.
const STARTUP_WAIT_MS = 180_000;
const distribution = await startDemoDistribution(demoDistributionDir);
const app = await startApplication({ env: demoDistributionEnvironment(distribution.url) });
try {
  await waitForPage(app.driver, DISCLAIMER_SHOWN, STARTUP_WAIT_MS);
  await app.driver.findElement({ id: 'startupDisclaimerAccept' }).click();
  await waitForPage(app.driver, STARTUP_SCREEN_REMOVED, STARTUP_WAIT_MS);
  const { driver } = app;
  await driver.manage().setTimeouts({ script: (panSeconds + 60) * 1000 });
  const [appPid] = applicationProcesses(app.sandbox).map(Number);
  measuredApp = appPid;
  await waitForTilesPainted(driver);
  await sleep(IDLE_MS / 3);
  show('avant installation (avertissement accepté, fond topographique)', sample(appPid));
  await showTiles(driver);
  if (cacheLevels !== null) {
    // Lu par chaque source à son ajout : celles de la carte OACI le prennent.
    await driver.executeScript(`return import('./src/js/state.js').then(({ state }) => {
      state.map.getMaplibreMap()._maxTileCacheZoomLevels = arguments[0];
    });`, cacheLevels);
  }
  await installFranceOnOaciChart(driver);
  await driver.executeAsyncScript(`
    const [keys, done] = arguments;
    (async () => {
      const overlays = await import('./src/js/map/VectorOverlayManager.js');
      await overlays.setEnabledOverlayKeys(keys, { persist: false });
      const { state } = await import('./src/js/state.js');
      state.map.getMaplibreMap().jumpTo({ center: [2.35, 48.85], zoom: 9 });
    })().then(() => done(true), (e) => done(String(e)));`, KEYS);
  await waitForTilesPainted(driver);
  await sleep(IDLE_MS);
  show('au repos (30 s après la carte et les surcouches)', sample(appPid));
  await showTiles(driver);

  let peak = sample(appPid);
  let peakPss = peak;
  let stop = false;
  const sampler = (async () => {
    while (!stop) {
      const s = sample(appPid);
      if (s.rss > peak.rss) peak = s;
      if (s.pss > peakPss.pss) peakPss = s;
      await sleep(200);
    }
  })();
  const panned = await driver.executeAsyncScript(PAN_IN_PAGE, panSeconds);
  stop = true;
  await sampler;
  if (panned !== true) throw new Error(JSON.stringify(panned));
  show(`crête RSS pendant ${panSeconds} s de déplacements`, peak);
  show('crête PSS', peakPss);
  await sleep(IDLE_MS);
  show('au repos 30 s après les déplacements', sample(appPid));
  await showTiles(driver);
} finally {
  await app.stop();
  await distribution.close();
}
