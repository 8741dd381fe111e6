// Mesure, dans la vraie fenêtre (Xvfb, rendu GL logiciel) et sur la carte OACI de démonstration,
// le temps des images d'un déplacement de la carte avec les huit surcouches aéronautiques
// allumées, à côté du même déplacement sans surcouche, en tours alternés (sans, avec, sans…).
// Chaque condition donne aussi la médiane et le 95e centile de toutes ses images réunies, et le
// temps processeur du processus web par image (rendu logiciel compris), moins sensible à la charge
// de la machine que la durée des images.
// Usage : node tools/measure-overlay-pan.mjs [tours] [calques séparés par des virgules]
import { readFileSync } from 'node:fs';
import { processesOf } from './common/appProcesses.mjs';
import { FRAME_RECORDER } from './common/frameTimes.mjs';
import {
  applicationProcesses, installFranceOnOaciChart, startApplicationOnDemoDistribution, waitForTilesPainted,
} from '../tests/e2e/harness.js';

const rounds = Number(process.argv[2] ?? 3);
const KEYS = process.argv[3] ? process.argv[3].split(',') : ['asp', 'apt', 'nav', 'rpp', 'obs', 'hot', 'itv', 'act'];
// Picardie au zoom 9 : toutes les surcouches de démonstration dans la vue.
const VIEW = { center: [1.85, 50.0], zoom: 9 };

const SETTLE_IN_PAGE = `
  const [keys, on, view, done] = arguments;
  (async () => {
    const { state } = await import('./src/js/state.js');
    const overlays = await import('./src/js/map/VectorOverlayManager.js');
    await overlays.setEnabledOverlayKeys(on ? keys : [], { persist: false });
    const renderer = state.map.getMaplibreMap();
    renderer.jumpTo(view);
    await new Promise((resolve) => renderer.once('idle', resolve));
    await new Promise((resolve) => setTimeout(resolve, 700));
    return true;
  })().then(done, (error) => done({ error: String(error?.stack ?? error) }));`;

const PAN_IN_PAGE = `
  const [done] = arguments;
  ${FRAME_RECORDER}
  (async () => {
    const { state } = await import('./src/js/state.js');
    const renderer = state.map.getMaplibreMap();
    const stop = recordFrames();
    // Aller et retour : la vue revient au même endroit pour le tour suivant.
    renderer.panBy([400, 150], { duration: 1500, easing: (t) => t });
    await new Promise((resolve) => setTimeout(resolve, 1600));
    renderer.panBy([-400, -150], { duration: 1500, easing: (t) => t });
    await new Promise((resolve) => setTimeout(resolve, 1600));
    return stop();
  })().then(done, (error) => done({ error: String(error?.stack ?? error) }));`;

// Temps processeur (ms) du processus web de l'application, tous fils compris.
function webProcessCpuMs(appPid) {
  const [web] = processesOf(appPid).web;
  try {
    const stat = readFileSync(`/proc/${web}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return ((Number(fields[11]) + Number(fields[12])) * 1000) / 100;
  } catch {
    return Number.NaN;
  }
}

const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];

const { app, distribution } = await startApplicationOnDemoDistribution();
try {
  const { driver } = app;
  await driver.manage().setTimeouts({ script: 60_000 });
  const [appPid] = applicationProcesses(app.sandbox).map(Number);
  await installFranceOnOaciChart(driver);
  await waitForTilesPainted(driver);
  const results = { sans: [], avec: [] };
  for (let round = 1; round <= rounds; round += 1) {
    for (const on of [false, true]) {
      const settled = await driver.executeAsyncScript(SETTLE_IN_PAGE, KEYS, on, VIEW);
      if (settled !== true) throw new Error(settled.error);
      const before = webProcessCpuMs(appPid);
      const result = await driver.executeAsyncScript(PAN_IN_PAGE);
      if (result.error) throw new Error(result.error);
      // Le temps processeur du déplacement seul (aller et retour, 3,2 s), image par image.
      result.cpuMs = webProcessCpuMs(appPid) - before;
      const label = on ? 'avec' : 'sans';
      results[label].push(result);
      console.log(`tour ${round} ${label} surcouches : ${result.frames} images, médiane ${result.median.toFixed(1)} ms, `
        + `95e centile ${result.p95.toFixed(1)} ms, processeur du processus web ${result.cpuMs.toFixed(0)} ms`);
    }
  }
  const mean = (list, field) => list.reduce((sum, r) => sum + r[field], 0) / list.length;
  for (const field of ['median', 'p95']) {
    const off = mean(results.sans, field);
    const on = mean(results.avec, field);
    console.log(`${field} moyen : sans ${off.toFixed(1)} ms, avec ${on.toFixed(1)} ms, rapport ${(on / off).toFixed(2)}`);
  }
  const pooled = (label) => results[label].flatMap((r) => r.list).sort((a, b) => a - b);
  const [off, on] = [pooled('sans'), pooled('avec')];
  for (const [name, q] of [['médiane', 0.5], ['95e centile', 0.95]]) {
    console.log(`${name} des images réunies : sans ${quantile(off, q).toFixed(1)} ms (${off.length} images), `
      + `avec ${quantile(on, q).toFixed(1)} ms (${on.length} images), rapport ${(quantile(on, q) / quantile(off, q)).toFixed(2)}`);
  }
  const cpuPerFrame = (label) => results[label].reduce((s, r) => s + r.cpuMs, 0) / results[label].reduce((s, r) => s + r.frames, 0);
  console.log(`processeur du processus web par image : sans ${cpuPerFrame('sans').toFixed(1)} ms, avec ${cpuPerFrame('avec').toFixed(1)} ms, `
    + `rapport ${(cpuPerFrame('avec') / cpuPerFrame('sans')).toFixed(2)}`);
} finally {
  await app.stop();
  await distribution.close();
}
