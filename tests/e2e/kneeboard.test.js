import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync, copyFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import webdriver from 'selenium-webdriver';

import { acceptDisclaimer, saveScreenshot, screenshotDir, startApplication, waitForPage } from './harness.js';
import { drawRoute } from './navigationPage.js';
import { startAvignonOverpass } from './overpassPeer.js';
import { startSiaPeer } from './siaPeer.js';

const { Key } = webdriver;

const LFPN = { lat: 48.751925, lng: 2.106138 };
const LFRG = { lat: 49.365299, lng: 0.154324 };
const LFRK = { lat: 49.176848, lng: -0.454573 };
const ROUTE = [LFPN, { lat: 49.02, lng: 1.2 }, { lat: 49.2, lng: 0.65 }, LFRG];

const RAIL_SHOWN = "document.querySelector('#kbModal .kb-rail .kb-tile') !== null && document.querySelector('#kbModal .kb-dc-nav') !== null";

// Tâche la plus longue du fil de la page pendant `run` : l'écart entre deux minuteries de 5 ms.
async function longestTask(driver, run) {
  await driver.executeScript(`
    window.__kbGaps = { max: 0, last: performance.now(), on: true };
    const tick = () => {
      const now = performance.now();
      window.__kbGaps.max = Math.max(window.__kbGaps.max, now - window.__kbGaps.last);
      window.__kbGaps.last = now;
      if (window.__kbGaps.on) setTimeout(tick, 5);
    };
    setTimeout(tick, 5);`);
  await run();
  return driver.executeScript('window.__kbGaps.on = false; return window.__kbGaps.max;');
}

describe('kneeboard dans la vraie fenêtre', () => {
  let peer;
  let overpass;
  let app;
  let work;
  let answer;
  let target;

  before(async () => {
    peer = await startSiaPeer();
    overpass = await startAvignonOverpass();
    work = mkdtempSync(path.join(tmpdir(), 'ventrel-kb-e2e-'));
    answer = path.join(work, 'reponse-du-dialogue');
    target = path.join(work, 'planchette.pdf');
    writeFileSync(answer, `${target}\n`);
    app = await startApplication({ env: { ...peer.env, ...overpass.env, VENTREL_TEST_SAVE_DIALOG_ANSWER_FILE: answer } });
    await acceptDisclaimer(app.driver);
    const drawn = await drawRoute(app.driver, ROUTE);
    assert.equal(drawn.error, undefined, drawn.error);
    await app.driver.executeScript(`
      const [alternate] = arguments;
      return import('./src/js/state.js').then(({ state }) => {
        state.currentNavName = 'LFPN → LFRG vol/1';
        state.departureIsAirport = true;
        state.arrivalIsAirport = true;
        state.alternateAirport = alternate;
      });`, LFRK);
  });

  after(async () => {
    await app?.stop();
    await peer?.stop();
    await overpass?.close();
    if (work) rmSync(work, { recursive: true, force: true });
  });

  test('aperçus de chaque page, puis le PDF A5 enregistré par save_pdf', { timeout: 360_000 }, async () => {
    const { driver } = app;
    const openGap = await longestTask(driver, async () => {
      await driver.findElement({ id: 'kneeboardBtn' }).click();
      await waitForPage(driver, RAIL_SHOWN, 30_000);
    });
    const rail = await driver.executeScript(`
      const modal = document.getElementById('kbModal');
      return { count: modal.querySelector('.kb-page-count').textContent,
        tiles: [...modal.querySelectorAll('.kb-tile')].map((tile) => tile.dataset.kbView),
        nav: modal.querySelector('.kb-dc-nav strong').textContent,
        log: [...modal.querySelectorAll('.kb-log-name')].map((name) => name.textContent) };`);
    assert.equal(rail.nav, 'LFPN → LFRG vol/1');
    assert.deepEqual(rail.tiles.slice(0, 4), ['datacard', 'freq', 'weather', 'notam']);
    assert.ok(rail.tiles.includes('vac:LFPN') && rail.tiles.includes('vac:LFRG') && rail.tiles.includes('vac:LFRK'), rail.tiles.join());
    assert.equal(rail.log[0], 'LFPN');
    assert.equal(rail.log.at(-1), 'LFRK', 'le rang du dégagement');
    await driver.findElement({ css: '#kbModal .kb-dc-pilot' }).sendKeys('J. Dupont');
    await saveScreenshot(driver, 'kneeboard-datacard');

    // Avignon ajouté par son code : le pair Overpass en connaît le plan.
    await driver.findElement({ css: '#kbModal .kb-add-input' }).sendKeys('lfmv', Key.ENTER);
    await driver.wait(() => driver.executeScript(`return document.querySelector('#kbModal [data-kb-view="vac:LFMV"].is-active') !== null;`), 20_000, 'LFMV ajouté');
    let previewGap = 0;
    const texts = {};
    for (const view of ['freq', 'weather', 'notam', 'vac:LFMV', 'map']) {
      previewGap = Math.max(previewGap, await longestTask(driver, async () => {
        await driver.findElement({ css: `#kbModal [data-kb-view="${view}"]` }).click();
        await driver.wait(() => driver.executeScript(`
          const preview = document.querySelector('#kbModal .kb-preview');
          return preview && !preview.querySelector('.kb-status');`), 20_000, `aperçu ${view}`);
      }));
      texts[view] = await driver.executeScript(`const preview = document.querySelector('#kbModal .kb-preview');
        return preview.textContent + (preview.querySelector('.kb-vac-svg') ? ' [plan]' : '');`);
      await saveScreenshot(driver, `kneeboard-${view.replace(':', '-')}`);
    }
    assert.match(texts.notam, /PIB route étroite/);
    assert.ok(texts['vac:LFMV'].endsWith(' [plan]'), texts['vac:LFMV']);

    rmSync(target, { force: true });
    const started = Date.now();
    await driver.findElement({ css: '#kbModal [data-kb-generate]' }).click();
    // Les pages de carte à 300 DPI prennent plusieurs secondes chacune.
    await driver.wait(async () => existsSync(target) && await driver.executeScript("return document.getElementById('kbModal') === null;"), 240_000, 'PDF enregistré');
    const elapsedMs = Date.now() - started;
    const timings = await driver.executeAsyncScript(`
      const done = arguments[0];
      import('./src/js/print/KneeboardManager.js').then((module) => done(module.lastKneeboardTimings()));`);
    const requests = readFileSync(`${answer}.requests`, 'utf8').trim().split('\n').map((line) => JSON.parse(line));
    assert.equal(requests.at(-1).suggestedName, 'LFPN___LFRG_vol_1_kneeboard.pdf');

    const info = execFileSync('pdfinfo', [target], { encoding: 'utf8' });
    assert.match(info, /Page size:\s+419\.53 x 595\.28 pts/);
    const pages = Number(/Pages:\s+(\d+)/.exec(info)[1]);
    const text = execFileSync('pdftotext', ['-layout', target, '-'], { encoding: 'utf8' }).replace(/\s+/g, ' ');
    for (const expected of ['DATA', 'LFPN » LFRG vol/1', 'J. Dupont', 'TOUSSUS-LE-NOBLE', 'DEAUVILLE NORMANDIE', 'CAEN CARPIQUET',
      'FRÉQUENCES RADIO', 'MÉTÉO · METAR / TAF', 'Service NOAA indisponible', 'NOTAM', 'VAC · DÉPART', 'VAC · ARRIVÉE', 'VAC · DÉGAGEMENT', 'VAC · EN ROUTE', 'AVIGNON']) {
      assert.ok(text.includes(expected), `« ${expected} » absent du PDF :\n${text.slice(0, 3000)}`);
    }
    // Les fréquences des terrains de la démonstration, sans un chiffre perdu.
    const frequencies = [...text.matchAll(/\b1[1-3]\d\.\d{3}\b/g)].map((match) => match[0]);
    assert.ok(frequencies.length >= 6, frequencies.join(' '));

    // Les pages de carte sont des images A5 à 300 DPI, plus la page d'erreur de carte.
    const mapImages = execFileSync('pdfimages', ['-list', target], { encoding: 'utf8' }).trim().split('\n').slice(2)
      .filter((line) => /\s1748\s+2480\s/.test(line));
    assert.ok(mapImages.length >= 1, 'aucune page de carte A5 à 300 DPI');
    assert.ok(!text.includes('CARTE DE ROUTE 1/'), 'page d’erreur de carte dans le PDF');

    // Chaque page en image, pour les regarder.
    const pngPrefix = path.join(work, 'page');
    execFileSync('pdftoppm', ['-r', '80', '-png', target, pngPrefix]);
    for (const name of readdirSync(work).filter((file) => file.startsWith('page') && file.endsWith('.png'))) {
      copyFileSync(path.join(work, name), path.join(screenshotDir, `kneeboard-pdf-${name}`));
    }
    console.log(`kneeboard : ${pages} pages, ${(timings.bytes / 1024).toFixed(0)} Kio ; clic → fichier ${elapsedMs} ms ; `
      + `modèle ${timings.modelMs?.toFixed(0)} ms, dialogue ${timings.dialogMs?.toFixed(0)} ms, cartes ${timings.mapMs.toFixed(0)} ms, dessin ${timings.drawMs.toFixed(0)} ms, `
      + `dépôt ${timings.saveMs.toFixed(0)} ms ; tâche la plus longue : ouverture ${openGap.toFixed(0)} ms, aperçus ${previewGap.toFixed(0)} ms`);
  });
});
