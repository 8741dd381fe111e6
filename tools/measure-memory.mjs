// Mesure la mémoire des trois processus (application, WebKitWebProcess, WebKitNetworkProcess) avec
// la France installée, la carte OACI montrée et les huit surcouches allumées : relevé « au repos »
// après 30 s sans rien faire, puis crête pendant des déplacements à travers la France, puis de
// nouveau au repos. RSS et PSS lus dans /proc/<pid>/smaps_rollup, toutes les 200 ms.
// `niveaux` : nombre d'écrans de tuiles gardés hors de la vue, imposé au moteur avant la carte OACI
// (5, le défaut du moteur, sert d'ancre pour comparer au réglage de l'application).
// Usage : node tools/measure-memory.mjs [secondes de déplacement] [niveaux]
import { readFileSync } from 'node:fs';
import { processesOf } from './common/appProcesses.mjs';
import { MAP_STATS } from './common/mapStats.mjs';
import {
  applicationProcesses, installFranceOnOaciChart, startApplicationOnDemoDistribution, waitForTilesPainted,
} from '../tests/e2e/harness.js';

const panSeconds = Number(process.argv[2] ?? 40);
const cacheLevels = process.argv[3] === undefined ? null : Number(process.argv[3]);
const KEYS = ['asp', 'apt', 'nav', 'rpp', 'obs', 'hot', 'itv', 'act'];
const IDLE_MS = 30_000;

function rollup(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    const kb = (field) => Number(new RegExp(`^${field}:\\s+(\\d+)`, 'm').exec(text)?.[1] ?? 0);
    return { rss: kb('Rss') / 1024, pss: kb('Pss') / 1024 };
  } catch {
    return { rss: 0, pss: 0 };
  }
}

function sample(appPid) {
  const groups = processesOf(appPid);
  const out = {};
  let rss = 0;
  let pss = 0;
  for (const group of ['application', 'web', 'network']) {
    const figures = groups[group].map(rollup);
    out[group] = {
      rss: figures.reduce((s, f) => s + f.rss, 0), pss: figures.reduce((s, f) => s + f.pss, 0), count: figures.length,
    };
    rss += out[group].rss;
    pss += out[group].pss;
  }
  return { ...out, rss, pss };
}

const show = (label, s) => console.log(`${label} : application ${s.application.rss.toFixed(0)} Mo RSS / ${s.application.pss.toFixed(0)} PSS, `
  + `web ${s.web.rss.toFixed(0)} / ${s.web.pss.toFixed(0)} (${s.web.count}), réseau ${s.network.rss.toFixed(0)} / ${s.network.pss.toFixed(0)}, `
  + `total ${s.rss.toFixed(0)} Mo RSS, ${s.pss.toFixed(0)} Mo PSS`);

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
  import('./src/js/state.js').then(({ state }) => {
    const { sources, ...totals } = mapStats(state.map.getMaplibreMap());
    done(totals);
  }, (error) => done({ error: String(error) }));`;

const showTiles = async (driver) => {
  const s = await driver.executeAsyncScript(STATS_IN_PAGE);
  console.log(`  moteur : ${s.sourceCount} sources, ${s.inView} tuiles vues, ${s.cached} gardées hors vue, `
    + `${s.imageCount} images (${s.imageMB.toFixed(1)} Mo), ${s.layers} calques`);
};

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const { app, distribution } = await startApplicationOnDemoDistribution();
try {
  const { driver } = app;
  await driver.manage().setTimeouts({ script: (panSeconds + 60) * 1000 });
  const [appPid] = applicationProcesses(app.sandbox).map(Number);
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
