import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import {
  acceptDisclaimer, applicationProcesses, clickFound, installFranceOnOaciChart, saveScreenshot, screenshotDir,
  startApplication, startApplicationOnDemoDistribution, waitForPage,
} from './harness.js';
import { distanceNm, drawRoute, inPage, windowPoint } from './navigationPage.js';

// Deux aérodromes sur la même page A4 au 1:250 000, et un point entre eux.
const LFPN = { lat: 48.751925, lng: 2.106138 };
const LFPT = { lat: 49.096647, lng: 2.040833 };
const ROUTE = [LFPN, { lat: 48.93, lng: 1.93 }, LFPT];
const CENTRE = { lat: (LFPN.lat + LFPT.lat) / 2, lng: (LFPN.lng + LFPT.lng) / 2 };
const DPI = 300;
const MARGIN_PX = Math.round((10 * DPI) / 25.4);
const WAYPOINT_RADIUS_PX = Math.round((1.2 * DPI) / 25.4);

// Web Mercator écrit ici, sans le code de la page : position en pixels du zoom 11.
function mercatorPx(lat, lng) {
  const size = 256 * 2 ** 11;
  const phi = (lat * Math.PI) / 180;
  return { x: ((lng + 180) / 360) * size, y: ((1 - Math.log(Math.tan(phi) + 1 / Math.cos(phi)) / Math.PI) / 2) * size };
}

// Image PPM brute (P6) de pdftoppm.
function readPpm(file) {
  const bytes = readFileSync(file);
  const header = bytes.subarray(0, 64).toString('latin1').split(/\s+/);
  const [width, height] = [Number(header[1]), Number(header[2])];
  const offset = bytes.indexOf(0x0a, bytes.indexOf(0x0a, bytes.indexOf(0x0a) + 1) + 1) + 1;
  return { width, height, pixel: (x, y) => { const i = offset + (y * width + x) * 3; return [bytes[i], bytes[i + 1], bytes[i + 2]]; } };
}

const isMagenta = ([r, g, b]) => r > 200 && g < 80 && b > 200;
const isBarInk = ([r, g, b]) => Math.abs(r - 0x1d) < 40 && Math.abs(g - 0x27) < 40 && Math.abs(b - 0x33) < 40;

// Centre du cercle de point tournant magenta le plus net autour d'une position attendue.
function ringCentre(image, guess, radius, search = 40) {
  let best = { score: -1 };
  for (let cy = Math.round(guess.y) - search; cy <= guess.y + search; cy += 1) {
    for (let cx = Math.round(guess.x) - search; cx <= guess.x + search; cx += 1) {
      let score = 0;
      for (let step = 0; step < 48; step += 1) {
        const angle = (step / 48) * 2 * Math.PI;
        if (isMagenta(image.pixel(Math.round(cx + radius * Math.cos(angle)), Math.round(cy + radius * Math.sin(angle))))) score += 1;
      }
      if (score > best.score) best = { x: cx, y: cy, score };
    }
  }
  return best;
}

// La barre d'échelle : la plus longue suite horizontale de l'encre de la barre dans le coin bas gauche.
function scaleBarLength(image) {
  let best = 0;
  for (let y = image.height - MARGIN_PX - 300; y < image.height - MARGIN_PX; y += 1) {
    let first = -1;
    let last = -1;
    for (let x = MARGIN_PX; x < MARGIN_PX + 900; x += 1) {
      if (!isBarInk(image.pixel(x, y))) continue;
      if (first < 0) first = x;
      last = x;
    }
    // Une ligne du cadre de la barre : encre d'un bout à l'autre.
    let filled = 0;
    for (let x = first; x >= 0 && x <= last; x += 1) if (isBarInk(image.pixel(x, y))) filled += 1;
    if (first >= 0 && filled > 0.97 * (last - first + 1)) best = Math.max(best, last - first + 1);
  }
  return best;
}

// RSS du processus web de l'application (Kio) : courant et pic du noyau.
function webProcessMemory(sandbox) {
  const [appPid] = applicationProcesses(sandbox);
  for (const pid of readdirSync('/proc').filter((entry) => /^\d+$/.test(entry))) {
    try {
      const status = readFileSync(`/proc/${pid}/status`, 'utf8');
      const ppid = /PPid:\s+(\d+)/.exec(status)?.[1];
      if (ppid !== appPid || path.basename(readlinkSync(`/proc/${pid}/exe`)) !== 'WebKitWebProcess') continue;
      return { pid, rssKb: Number(/VmRSS:\s+(\d+)/.exec(status)[1]) };
    } catch {
      // processus fini entre-temps
    }
  }
  throw new Error('processus web introuvable');
}

describe('impression de la carte dans la vraie fenêtre', () => {
  let app;
  let work;
  let answer;
  let target;

  before(async () => {
    work = mkdtempSync(path.join(tmpdir(), 'ventrel-print-e2e-'));
    answer = path.join(work, 'reponse-du-dialogue');
    target = path.join(work, 'carte.pdf');
    writeFileSync(answer, `${target}\n`);
    app = await startApplication({ env: { VENTREL_TEST_SAVE_DIALOG_ANSWER_FILE: answer } });
    await acceptDisclaimer(app.driver);
    const drawn = await drawRoute(app.driver, ROUTE);
    assert.equal(drawn.error, undefined, drawn.error);
    await inPage(app.driver, `state.currentNavName = 'LFPN → LFPT';
      state.tickInterval = 2;
      state.map.setView(args[0], 9);
      const overlays = await import('./src/js/map/VectorOverlayManager.js');
      await overlays.setEnabledOverlayKeys(['asp', 'apt', 'nav', 'rpp'], { persist: false });
      const annotations = await import('./src/js/tools/AnnotationManager.js');
      annotations.addNavAnnotation({ lat: 48.85, lng: 2.2 }, { type: 'frequency', label: 'TOUSSUS', frequency: '119.300', note: 'sol' });`, CENTRE);
  });

  after(async () => {
    await app?.stop();
    if (work) rmSync(work, { recursive: true, force: true });
  });

  test('placement depuis la planchette, glisser, quatre pages A4 enregistrées, échelle mesurée', { timeout: 240_000 }, async () => {
    const { driver } = app;
    // Le panneau du profil pose le plan vertical (ses flèches vont sur le papier), puis se ferme.
    await driver.findElement({ id: 'profileBtn' }).click();
    await driver.wait(() => inPage(driver, 'return (state.verticalPlan?.constraints?.length ?? 0) >= 2;'), 30_000, 'plan vertical posé');
    await driver.findElement({ id: 'profileBtn' }).click();

    // Le chemin du pilote : planchette, page « carte », impression séparée, mode placement.
    await driver.findElement({ id: 'kneeboardBtn' }).click();
    await waitForPage(driver, "document.querySelector('#kbModal [data-kb-view=\"map\"]') !== null", 30_000);
    await driver.findElement({ css: '#kbModal [data-kb-view="map"]' }).click();
    await waitForPage(driver, "document.querySelector('#kbModal [data-kb-placement]') !== null", 10_000);
    await driver.executeScript(`
      const set = (selector, value) => { const field = document.querySelector(selector); field.value = value; field.dispatchEvent(new Event('change')); };
      set('#kbModal [data-kb-sep-format]', 'a4-landscape');
      set('#kbModal [data-kb-sep-scale]', '250000');`);
    // Le changement de format et d'échelle redessine la planchette : le bouton est cherché de nouveau.
    await clickFound(() => driver.findElement({ css: '#kbModal [data-kb-placement]' }));
    await waitForPage(driver, "document.getElementById('kbModal') === null && document.querySelector('#printToolbar [data-pp-page=\"1\"]') !== null", 30_000);
    const pagesOf = () => inPage(driver, `const print = await import('./src/js/print/PrintManager.js');
      return { pages: print.printPlacementPages(), config: { ...print.printConfig } };`);
    const first = await pagesOf();
    assert.deepEqual(first.config, { scale: 250000, format: 'a4-landscape' });
    assert.equal(first.pages.length, 1);
    await new Promise((resolve) => setTimeout(resolve, 800));
    await saveScreenshot(driver, 'map-print-placement');

    // Le rectangle se saisit et se glisse ; la page suit le pointeur.
    // Le calque du rectangle peut n'être posé qu'après quelques images : un glisser qui n'a rien
    // saisi est refait, trois fois au plus.
    const at = await windowPoint(driver, { lat: first.pages[0].bounds.north - 0.05, lng: first.pages[0].centre.lng });
    let dragged = first.pages[0];
    for (let attempt = 0; attempt < 3 && dragged.centre.lng === first.pages[0].centre.lng; attempt += 1) {
      await driver.actions({ async: true }).move({ x: at.x, y: at.y }).press().move({ x: at.x + 30, y: at.y + 20, duration: 300 })
        .move({ x: at.x + 60, y: at.y + 40, duration: 300 }).release().perform();
      dragged = (await pagesOf()).pages[0];
      if (dragged.centre.lng === first.pages[0].centre.lng) await new Promise((resolve) => setTimeout(resolve, 1000));
    }
    assert.ok(dragged.centre.lng > first.pages[0].centre.lng + 0.05, `centre ${JSON.stringify(dragged.centre)}`);
    assert.ok(dragged.centre.lat < first.pages[0].centre.lat - 0.02, `centre ${JSON.stringify(dragged.centre)}`);
    await saveScreenshot(driver, 'map-print-dragged');

    // Trois pages de plus par le bouton, puis toutes posées : P1 sur la route, les autres autour.
    for (let index = 0; index < 3; index += 1) await driver.findElement({ css: '#printToolbar .pp-add' }).click();
    await inPage(driver, `const print = await import('./src/js/print/PrintManager.js');
      print.movePrintPage(1, args[0]);
      print.movePrintPage(2, { lat: args[0].lat + 0.4, lng: args[0].lng });
      print.movePrintPage(3, { lat: args[0].lat, lng: args[0].lng + 0.9 });
      print.movePrintPage(4, { lat: args[0].lat - 0.4, lng: args[0].lng - 0.9 });`, CENTRE);
    const placed = await pagesOf();
    assert.deepEqual(placed.pages.map((page) => page.id), [1, 2, 3, 4]);
    const chips = await driver.executeScript("return [...document.querySelectorAll('#printToolbar .pp-chip')].map((chip) => chip.firstChild.textContent);");
    assert.deepEqual(chips, ['P1', 'P2', 'P3', 'P4']);
    await new Promise((resolve) => setTimeout(resolve, 1500));
    await saveScreenshot(driver, 'map-print-four-pages');

    // Mémoire du processus web pendant l'impression, relevée toutes les 50 ms.
    const before = webProcessMemory(app.sandbox);
    let peakKb = before.rssKb;
    const series = [];
    const sampler = setInterval(() => {
      try {
        const { rssKb } = webProcessMemory(app.sandbox);
        series.push([Date.now(), rssKb]);
        peakKb = Math.max(peakKb, rssKb);
      } catch {
        // relevé manqué
      }
    }, 50);
    // Le nom de la navigation (l'enregistrement automatique de l'essai, sans navigation stockée, l'efface).
    await inPage(driver, "state.currentNavName = 'LFPN → LFPT';");
    rmSync(target, { force: true });
    const started = Date.now();
    await driver.findElement({ css: '#printToolbar [data-pp-generate]' }).click();
    try {
      await driver.wait(async () => existsSync(target) && await driver.executeScript("return document.getElementById('printToolbar') === null;"), 150_000, 'PDF enregistré');
    } finally {
      clearInterval(sampler);
    }
    const elapsedMs = Date.now() - started;
    await new Promise((resolve) => setTimeout(resolve, 8000));
    const afterKb = webProcessMemory(app.sandbox).rssKb;

    const requests = readFileSync(`${answer}.requests`, 'utf8').trim().split('\n').map((line) => JSON.parse(line));
    assert.equal(requests.at(-1).suggestedName, 'LFPN___LFPT.pdf');
    const info = execFileSync('pdfinfo', [target], { encoding: 'utf8' });
    assert.match(info, /Pages:\s+4\b/);
    assert.match(info, /Page size:\s+841\.89 x 595\.28 pts/);
    const images = execFileSync('pdfimages', ['-list', target], { encoding: 'utf8' }).trim().split('\n').slice(2);
    assert.equal(images.length, 4, images.join('\n'));
    for (const line of images) assert.match(line, /\s3508\s+2480\s/, line);

    // Les pages à regarder : 100 DPI entières, un morceau à 300 DPI.
    execFileSync('pdftoppm', ['-r', '100', '-png', target, path.join(work, 'page')]);
    for (const name of readdirSync(work).filter((file) => file.startsWith('page') && file.endsWith('.png'))) {
      copyFileSync(path.join(work, name), path.join(screenshotDir, `map-print-100dpi-${name}`));
    }
    const lfpn = mercatorPx(LFPN.lat, LFPN.lng);
    const page1 = placed.pages[0].bounds;
    const nw = mercatorPx(page1.north, page1.west);
    const se = mercatorPx(page1.south, page1.east);
    const factor = (3508 - 2 * MARGIN_PX) / (se.x - nw.x);
    const toPage = (p) => ({ x: MARGIN_PX + (p.x - nw.x) * factor, y: MARGIN_PX + (p.y - nw.y) * factor });
    const cropAt = toPage(lfpn);
    execFileSync('pdftoppm', ['-r', '300', '-f', '1', '-l', '1', '-x', String(Math.round(cropAt.x - 500)), '-y', String(Math.round(cropAt.y - 400)),
      '-W', '1000', '-H', '800', '-png', '-singlefile', target, path.join(screenshotDir, 'map-print-300dpi-crop')]);

    // L'échelle vue du dehors : deux aérodromes de la route, leur distance calculée ici, contre la barre.
    execFileSync('pdftoppm', ['-r', '300', '-f', '1', '-l', '1', '-singlefile', target, path.join(work, 'full')]);
    const image = readPpm(path.join(work, 'full.ppm'));
    // 595,28 pt à 300 DPI : pdftoppm arrondit à 2 481 lignes.
    assert.equal(image.width, 3508);
    assert.ok(Math.abs(image.height - 2480) <= 1, String(image.height));
    const a = ringCentre(image, toPage(lfpn), WAYPOINT_RADIUS_PX);
    const b = ringCentre(image, toPage(mercatorPx(LFPT.lat, LFPT.lng)), WAYPOINT_RADIUS_PX * (19 / 14));
    assert.ok(a.score > 20 && b.score > 20, `cercles des terrains : ${JSON.stringify({ a, b })}`);
    const pxPerNmRoute = Math.hypot(b.x - a.x, b.y - a.y) / distanceNm(LFPN, LFPT);
    const barPx = scaleBarLength(image);
    const pxPerNmBar = barPx / 5;
    const errorPct = ((pxPerNmBar - pxPerNmRoute) / pxPerNmRoute) * 100;
    assert.ok(Math.abs(errorPct) < 1.5, `barre ${barPx} px pour 5 NM, route ${pxPerNmRoute.toFixed(2)} px/NM, écart ${errorPct.toFixed(2)} %`);

    const timings = await inPage(driver, `const print = await import('./src/js/print/PrintManager.js');
      return print.lastPrintTimings();`);
    assert.equal(timings.length, 4);
    // Mémoire aux étapes de chaque page (Mio) : début, PNG fait, page ajoutée.
    const rssAt = (ms) => ((series.find(([at]) => at >= ms) ?? series.at(-1))[1] / 1024).toFixed(0);
    console.log(`RSS par page : ${timings.map((entry) => `${rssAt(entry.startedAt)}→${rssAt(entry.encodedAt)}→${rssAt(entry.doneAt)}`).join(' | ')} ; `
      + `flux ${timings.map((entry) => (entry.imageBytes / 1048576).toFixed(1)).join(', ')} Mio ; fin ${rssAt(timings.at(-1).doneAt + 1)} ; `
      + `pic ${(peakKb / 1024).toFixed(0)} à ${series.find(([, kb]) => kb === peakKb)[0] - timings[0].startedAt} ms du début (pages finies à ${timings.at(-1).doneAt - timings[0].startedAt} ms)`);
    // Codage nu de jsPDF sur la même image : PNG de la page 1 rendue de nouveau, ajouté puis sorti.
    const bare = await inPage(driver, `const print = await import('./src/js/print/PrintManager.js');
      const { loadJsPdf } = await import('./src/js/print/JsPdfLoader.js');
      const JsPdf = await loadJsPdf();
      const canvas = await print.renderRoutePageCanvas(args[0], 250000, 297, 210, '1/1', 1);
      const blob = await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
      const png = new Uint8Array(await blob.arrayBuffer());
      canvas.width = 0; canvas.height = 0;
      const runs = [];
      for (let round = 0; round < 3; round += 1) {
        const started = performance.now();
        const pdf = new JsPdf({ orientation: 'landscape', unit: 'mm', format: 'a4' });
        pdf.addImage(png, 'PNG', 0, 0, 297, 210, undefined, 'FAST');
        pdf.output('arraybuffer');
        runs.push(performance.now() - started);
      }
      return Math.min(...runs);`, page1);
    const mean = (key) => timings.reduce((sum, entry) => sum + entry[key], 0) / timings.length;
    const encodeMs = mean('encodeMs') + mean('pdfMs');
    console.log(`impression : 4 pages A4 en ${elapsedMs} ms (clic → fichier) ; par page : fond ${mean('renderMs').toFixed(0)} ms, `
      + `composition ${mean('composeMs').toFixed(0)} ms, RGB + zlib ${mean('encodeMs').toFixed(0)} ms, ajout PDF ${mean('pdfMs').toFixed(0)} ms `
      + `(codage PDF ${encodeMs.toFixed(0)} ms contre jsPDF nu sur le PNG de la même page : ${bare.toFixed(0)} ms, rapport ${(encodeMs / bare).toFixed(2)}) ; `
      + `RSS du processus web : avant ${(before.rssKb / 1024).toFixed(0)} Mio, pic ${(peakKb / 1024).toFixed(0)} Mio, `
      + `après ${(afterKb / 1024).toFixed(0)} Mio ; échelle : barre ${barPx} px pour 5 NM, LFPN–LFPT ${distanceNm(LFPN, LFPT).toFixed(2)} NM `
      + `= ${Math.hypot(b.x - a.x, b.y - a.y).toFixed(1)} px, écart ${errorPct.toFixed(2)} %`);
    assert.ok(peakKb - before.rssKb < 600 * 1024, `croissance ${((peakKb - before.rssKb) / 1024).toFixed(0)} Mio`);
    assert.ok(afterKb < peakKb, 'la mémoire redescend après le pic');
  });

  // Les calques du pays de démonstration (Somme) : éoliennes et antenne, activités, zone R, et une
  // carte d'espace posée sur elle ; fond OpenTopo (tuiles absentes : carrés gris), donc cartouches
  // empilés. L'encre de chaque symbole est cherchée autour de sa place sur la page.
  test('obstacles, activités, bande R, cartouches empilés et carte d’espace sur le papier', { timeout: 120_000 }, async () => {
    const { driver } = app;
    const found = await inPage(driver, `const overlays = await import('./src/js/map/VectorOverlayManager.js');
      await overlays.setEnabledOverlayKeys(['asp', 'obs', 'act'], { persist: false });
      await overlays.loadAirspacePressCards([args[1]]);
      const { PRINT_FORMATS, pageBoundsAround, usableSizeMm } = await import('./src/js/print/PrintPages.js');
      const { renderPrintPage } = await import('./src/js/print/PrintPageRenderer.js');
      const a4 = PRINT_FORMATS['a4-landscape'];
      const { bounds } = pageBoundsAround(args[0], 250000, usableSizeMm(a4));
      const canvas = await renderPrintPage({ bounds, scale: 250000, widthMm: a4.width, heightMm: a4.height, label: '1/1', mapSource: 'aip' });
      const { page } = canvas.__printGeometry;
      const context = canvas.getContext('2d');
      // Pixels proches d'une couleur dans un carré de 'mm' autour d'un point (décalé de dx mm).
      const inkAround = (at, colour, mm, dx = 0) => {
        const p = page.project(at);
        const half = Math.round((mm * 300) / 25.4 / 2);
        const shift = Math.round((dx * 300) / 25.4);
        const data = context.getImageData(Math.round(p.x) + shift - half, Math.round(p.y) - half, 2 * half, 2 * half).data;
        const [r, g, b] = [1, 3, 5].map((i) => parseInt(colour.slice(i, i + 2), 16));
        let count = 0;
        for (let i = 0; i < data.length; i += 4) if (Math.abs(data[i] - r) + Math.abs(data[i + 1] - g) + Math.abs(data[i + 2] - b) < 60) count += 1;
        return count;
      };
      const result = {
        turbines: inkAround(args[2], '#134094', 3),
        antenna: inkAround(args[3], '#134094', 3),
        acrobaticsLabel: inkAround(args[4], '#e30613', 4, 3.5),
        empty: inkAround({ lat: args[0].lat + 0.05, lng: args[0].lng - 0.3 }, '#134094', 3),
      };
      result.png = canvas.toDataURL('image/png');
      canvas.width = 0; canvas.height = 0;
      return result;`, { lat: 50.15, lng: 2.1 }, { lat: 50.12, lng: 2.46 }, { lat: 50.3274, lng: 2.1384 }, { lat: 49.970309, lng: 1.676519 }, { lat: 50.268687, lng: 1.903187 });
    writeFileSync(path.join(screenshotDir, 'map-print-somme-overlays.png'), Buffer.from(found.png.split(',')[1], 'base64'));
    delete found.png;
    assert.ok(found.turbines > 20 && found.antenna > 20 && found.acrobaticsLabel > 20, JSON.stringify(found));
    assert.equal(found.empty, 0, JSON.stringify(found));
  });
});

describe('impression sur la carte OACI rendue hors écran', () => {
  let app;
  let distribution;
  let work;

  before(async () => {
    work = mkdtempSync(path.join(tmpdir(), 'ventrel-print-oaci-'));
    const answer = path.join(work, 'reponse-du-dialogue');
    writeFileSync(answer, `${path.join(work, 'oaci.pdf')}\n`);
    ({ app, distribution } = await startApplicationOnDemoDistribution({ env: { VENTREL_TEST_SAVE_DIALOG_ANSWER_FILE: answer } }));
    await installFranceOnOaciChart(app.driver);
    const drawn = await drawRoute(app.driver, ROUTE);
    assert.equal(drawn.error, undefined, drawn.error);
    await inPage(app.driver, `state.currentNavName = 'LFPN → LFPT';
      state.map.setView(args[0], 9);`, CENTRE);
  });

  after(async () => {
    await app?.stop();
    await distribution?.close();
    if (work) rmSync(work, { recursive: true, force: true });
  });

  test('une page A5 portrait au 1:100 000 sur le fond OACI', { timeout: 180_000 }, async () => {
    const { driver } = app;
    const target = path.join(work, 'oaci.pdf');
    await inPage(driver, `const print = await import('./src/js/print/PrintManager.js');
      print.startMapPlacement(100000, 'a5-portrait');
      print.movePrintPage(1, args[0]);`, LFPN);
    await driver.findElement({ css: '#printToolbar [data-pp-generate]' }).click();
    await driver.wait(async () => existsSync(target), 120_000, 'PDF enregistré');
    const info = execFileSync('pdfinfo', [target], { encoding: 'utf8' });
    assert.match(info, /Pages:\s+1\b/);
    assert.match(info, /Page size:\s+419\.53 x 595\.28 pts/);
    execFileSync('pdftoppm', ['-r', '100', '-png', '-singlefile', target, path.join(screenshotDir, 'map-print-oaci-100dpi')]);
    // Le fond n'est pas blanc : la carte hors écran a bien été dessinée dans la surface utile.
    execFileSync('pdftoppm', ['-r', '50', '-singlefile', target, path.join(work, 'small')]);
    const image = readPpm(path.join(work, 'small.ppm'));
    const colours = new Set();
    for (let y = 40; y < image.height - 40; y += 7) for (let x = 40; x < image.width - 40; x += 7) colours.add(image.pixel(x, y).join(','));
    assert.ok(colours.size > 30, `couleurs du fond : ${colours.size}`);
    const timings = await inPage(driver, `const print = await import('./src/js/print/PrintManager.js');
      return print.lastPrintTimings();`);
    console.log(`OACI : fond ${timings[0].renderMs.toFixed(0)} ms, composition ${timings[0].composeMs.toFixed(0)} ms, RGB + zlib ${timings[0].encodeMs.toFixed(0)} ms, PDF ${timings[0].pdfMs.toFixed(0)} ms`);
  });
});
