// Banc du kneeboard dans la vraie fenêtre (pairs SIA et Overpass du projet) : route de 6 branches
// LFPN → LFOP, dégagement LFPT (3 terrains), 4 pages de carte.
// - Tâche la plus longue du fil de la page (écart entre deux minuteries de 5 ms) pendant
//   l'ouverture du dialogue (clic → rail et premier aperçu peints, plus 500 ms), pendant le passage
//   d'un aperçu à l'autre, et, ancre du même tour, pendant la même durée sans rien faire, la carte
//   au repos. Tours alternés ancre / ouverture ; médianes et pires.
// - Génération, du clic à « Générer » au fichier écrit : modèle (à l'ouverture), rendus des
//   cartes, dessin du PDF, dépôt et enregistrement.
//   node tools/run-e2e.mjs bench/kneeboard.bench.mjs        (espace réseau à lui, port 14300)
// VENTREL_BENCH_ROUNDS (6) et VENTREL_BENCH_GENERATIONS (2) changent le nombre de tours.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import path from 'node:path';

import { acceptDisclaimer, startApplication, waitForPage, waitForTilesPainted } from '../tests/e2e/harness.js';
import { drawRoute } from '../tests/e2e/navigationPage.js';
import { startAvignonOverpass } from '../tests/e2e/overpassPeer.js';
import { startSiaPeer } from '../tests/e2e/siaPeer.js';

const ROUNDS = Number(process.env.VENTREL_BENCH_ROUNDS ?? 6);
const GENERATIONS = Number(process.env.VENTREL_BENCH_GENERATIONS ?? 2);
const P = (lng, lat) => ({ lat, lng });
const LFPN = P(2.106138, 48.751925);
const LFOP = P(1.176195, 49.38525);
const LFPT = P(2.035272, 49.095914);
const ROUTE = [LFPN, P(1.95, 48.85), P(1.8, 48.95), P(1.65, 49.05), P(1.5, 49.15), P(1.33, 49.28), LFOP];
const PREVIEWS = ['freq', 'weather', 'notam', 'vac:LFPN', 'map', 'datacard'];

const PREVIEW_READY = `(() => { const preview = document.querySelector('#kbModal .kb-preview');
  return document.querySelector('#kbModal .kb-rail .kb-tile') !== null && preview !== null
    && preview.childElementCount > 0 && !preview.querySelector('.kb-status'); })()`;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const summary = (values) => `médiane ${median(values).toFixed(0)} ms, pire ${Math.max(...values).toFixed(0)} ms`;

// Écart le plus long entre deux minuteries de 5 ms pendant `run`, puis `tailMs` de plus.
async function longestTask(driver, run, tailMs = 500) {
  await driver.executeScript(`
    window.__kbGaps = { max: 0, last: performance.now(), on: true };
    const tick = () => {
      const now = performance.now();
      window.__kbGaps.max = Math.max(window.__kbGaps.max, now - window.__kbGaps.last);
      window.__kbGaps.last = now;
      if (window.__kbGaps.on) setTimeout(tick, 5);
    };
    setTimeout(tick, 5);`);
  const started = Date.now();
  await run();
  await new Promise((resolve) => setTimeout(resolve, tailMs));
  const gap = await driver.executeScript('window.__kbGaps.on = false; return window.__kbGaps.max;');
  return { gap, ms: Date.now() - started };
}

let peer;
let overpass;
let app;
let work;
let target;

before(async () => {
  peer = await startSiaPeer();
  overpass = await startAvignonOverpass();
  work = mkdtempSync(path.join(tmpdir(), 'ventrel-kb-bench-'));
  const answer = path.join(work, 'reponse-du-dialogue');
  target = path.join(work, 'planchette.pdf');
  writeFileSync(answer, `${target}\n`);
  app = await startApplication({ env: { ...peer.env, ...overpass.env, VENTREL_TEST_SAVE_DIALOG_ANSWER_FILE: answer } });
  await acceptDisclaimer(app.driver);
  const drawn = await drawRoute(app.driver, ROUTE);
  assert.equal(drawn.error, undefined, drawn.error);
  await app.driver.executeScript(`
    const [alternate] = arguments;
    return import('./src/js/state.js').then(({ state }) => {
      state.currentNavName = 'Banc LFPN → LFOP';
      state.departureIsAirport = true;
      state.arrivalIsAirport = true;
      state.alternateAirport = alternate;
    });`, LFPT);
});

after(async () => {
  await app?.stop();
  await peer?.stop();
  await overpass?.close();
  if (work) rmSync(work, { recursive: true, force: true });
});

test(`banc : kneeboard, ${ROUTE.length - 1} branches, 3 terrains`, { timeout: 900_000 }, async () => {
  const { driver } = app;
  const opens = [];
  const anchors = [];
  const readies = [];
  const previews = [];
  for (let round = 0; round < ROUNDS; round += 1) {
    await waitForTilesPainted(driver);
    const open = await longestTask(driver, async () => {
      await driver.findElement({ id: 'kneeboardBtn' }).click();
      await waitForPage(driver, PREVIEW_READY, 30_000);
    });
    opens.push(open.gap);
    readies.push(open.ms - 500);
    let worst = 0;
    for (const view of PREVIEWS) {
      const shown = await longestTask(driver, async () => {
        await driver.findElement({ css: `#kbModal [data-kb-view="${view}"]` }).click();
        await waitForPage(driver, PREVIEW_READY, 30_000);
      }, 200);
      worst = Math.max(worst, shown.gap);
    }
    previews.push(worst);
    await driver.findElement({ css: '#kbModal [data-kb-cancel]' }).click();
    await waitForPage(driver, "document.getElementById('kbModal') === null", 10_000);
    // Ancre du même tour : rien ne bouge pendant la durée de l'ouverture.
    await waitForTilesPainted(driver);
    anchors.push((await longestTask(driver, () => new Promise((resolve) => setTimeout(resolve, open.ms - 500)))).gap);
  }

  const generations = [];
  for (let round = 0; round < GENERATIONS; round += 1) {
    await waitForTilesPainted(driver);
    await driver.findElement({ id: 'kneeboardBtn' }).click();
    await waitForPage(driver, PREVIEW_READY, 30_000);
    rmSync(target, { force: true });
    const started = Date.now();
    await driver.findElement({ css: '#kbModal [data-kb-generate]' }).click();
    await driver.wait(async () => existsSync(target) && await driver.executeScript("return document.getElementById('kbModal') === null;"), 240_000, 'PDF enregistré');
    const elapsedMs = Date.now() - started;
    const timings = await driver.executeAsyncScript(`
      const done = arguments[0];
      import('./src/js/print/KneeboardManager.js').then((module) => done(module.lastKneeboardTimings()));`);
    generations.push({ elapsedMs, ...timings });
  }
  const pages = await driver.executeAsyncScript(`
    const done = arguments[0];
    Promise.all([import('./src/js/state.js'), import('./src/js/print/KneeboardModel.js')]).then(([{ state }, model]) =>
      done(model.mapPagesForScale(state.routePoints, state.alternateAirport, model.MAP_SCALES[0]).length));`);
  assert.equal(pages, 4, 'pages de carte');

  const [one, five] = loadavg();
  console.log(`[banc kneeboard] ${ROUNDS} tours ; charge ${one.toFixed(2)} (1 min), ${five.toFixed(2)} (5 min)`);
  console.log(`[banc kneeboard] ouverture, clic → aperçu prêt : ${summary(readies)}`);
  console.log(`[banc kneeboard] tâche la plus longue, ouverture : ${summary(opens)} ; tours ${opens.map((ms) => ms.toFixed(0)).join(' ')}`);
  console.log(`[banc kneeboard] tâche la plus longue, ancre (carte au repos) : ${summary(anchors)} ; tours ${anchors.map((ms) => ms.toFixed(0)).join(' ')}`);
  console.log(`[banc kneeboard] tâche la plus longue, aperçus (${PREVIEWS.length} par tour) : ${summary(previews)}`);
  for (const g of generations) {
    console.log(`[banc kneeboard] génération ${pages} pages de carte, ${(g.bytes / 1024).toFixed(0)} Kio : clic → fichier ${g.elapsedMs} ms ; `
      + `modèle ${g.modelMs?.toFixed(0)} ms (à l'ouverture), cartes ${g.mapMs.toFixed(0)} ms, dessin ${g.drawMs.toFixed(0)} ms, `
      + `dépôt et enregistrement ${g.saveMs.toFixed(0)} ms`);
  }
});
