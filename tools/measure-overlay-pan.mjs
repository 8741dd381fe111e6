// Mesure, dans la vraie fenêtre (Xvfb, rendu GL logiciel) et sur la carte OACI de démonstration,
// le temps des images d'un déplacement de la carte avec les huit surcouches aéronautiques
// allumées, à côté du même déplacement sans surcouche, en tours alternés (sans, avec, sans…).
// Chaque condition donne aussi la médiane et le 95e centile de toutes ses images réunies, et le
// temps processeur du processus web par image (rendu logiciel compris), moins sensible à la charge
// de la machine que la durée des images.
// Avec --regle, les surcouches sont allumées dans les deux conditions : le même trajet du pointeur
// en glissé de la carte, puis en tracé de la règle de mesure (Maj tenue, un clic, les mouvements,
// un clic), en tours alternés ; chaque tracé compte aussi les mises à jour de la source de la
// règle par image (une au plus).
// Usage : node tools/measure-overlay-pan.mjs [tours] [calques séparés par des virgules] [--regle | --drag=annotation]
// Avec --drag=annotation : surcouches allumées dans les deux cas, le coin d'un rectangle annoté
// tiré au pointeur à côté du même trajet de pointeur qui déplace la carte (tours alternés).
import { readFileSync } from 'node:fs';
import webdriver from 'selenium-webdriver';
import { processesOf } from './common/appProcesses.mjs';
import { FRAME_RECORDER } from './common/frameTimes.mjs';
import {
  applicationProcesses, installFranceOnOaciChart, startApplicationOnDemoDistribution, waitForTilesPainted,
} from '../tests/e2e/harness.js';

const RULER_MODE = process.argv.includes('--regle');
const positional = process.argv.slice(2).filter((arg) => !arg.startsWith('--'));
const DRAG_MODE = process.argv.find((arg) => arg.startsWith('--drag='))?.slice('--drag='.length) ?? null;
const rounds = Number(positional[0] ?? 3);
const KEYS = positional[1] ? positional[1].split(',') : ['asp', 'apt', 'nav', 'rpp', 'obs', 'hot', 'itv', 'act'];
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

// --- Glisser d'une poignée d'annotation -----------------------------------------------------------

const DRAG_PATH = { dx: 300, dy: 120, steps: 200, stepMs: 16 };

// Un rectangle annoté autour du centre, sélectionné par un vrai clic ; rend le point de la fenêtre
// de son coin nord-est et celui d'une zone libre de la carte.
const ANNOTATION_IN_PAGE = `
  const [done] = arguments;
  (async () => {
    const { state } = await import('./src/js/state.js');
    const annotations = await import('./src/js/tools/AnnotationManager.js');
    const box = state.map.getContainer().getBoundingClientRect();
    const at = (x, y) => state.map.containerPointToLatLng([box.width / 2 + x, box.height / 2 + y]);
    const sw = at(-160, 60);
    const ne = at(-20, -60);
    annotations.loadAnnotations([{ type: 'rect', sw: { lat: sw.lat, lng: sw.lng }, ne: { lat: ne.lat, lng: ne.lng },
      strokeColor: '#ff00ff', fillColor: 'rgba(255,0,255,0.07)', weight: 5 }]);
    const page = (position) => {
      const point = state.map.latLngToContainerPoint(position);
      return { x: Math.round(box.left + point.x), y: Math.round(box.top + point.y) };
    };
    return { inside: page({ lat: (sw.lat + ne.lat) / 2, lng: (sw.lng + ne.lng) / 2 }), corner: page(ne),
      free: { x: Math.round(box.left + box.width / 2 - 200), y: Math.round(box.top + box.height / 2 + 180) } };
  })().then(done, (error) => done({ error: String(error?.stack ?? error) }));`;

// Trajet du pointeur joué dans la page, un mouvement toutes les 16 ms, par des événements de souris
// envoyés au canevas : les écoutes de la carte et des annotations font leur vrai travail. Un aller
// mesuré, puis le retour (non mesuré) remet la vue et le rectangle en place.
const PATH_IN_PAGE = `
  const [from, path, done] = arguments;
  ${FRAME_RECORDER}
  (async () => {
    const map = window.__ventrelMapForMeasure;
    const canvas = map.getCanvas();
    const source = map.getSource('ventrel-paths');
    let publishes = 0;
    const setData = source.setData;
    source.setData = function counted(data) { publishes += 1; return setData.call(this, data); };
    const send = (type, x, y) => canvas.dispatchEvent(new MouseEvent(type, {
      bubbles: true, cancelable: true, clientX: x, clientY: y, button: 0, buttons: type === 'mouseup' ? 0 : 1, view: window }));
    const walk = async (start, sign) => {
      send('mousedown', start.x, start.y);
      for (let i = 1; i <= path.steps; i += 1) {
        await new Promise((resolve) => setTimeout(resolve, path.stepMs));
        send('mousemove', start.x + (sign * path.dx * i) / path.steps, start.y + (sign * path.dy * i) / path.steps);
      }
      send('mouseup', start.x + sign * path.dx, start.y + sign * path.dy);
      await new Promise((resolve) => setTimeout(resolve, 200));
    };
    const stop = recordFrames();
    await walk(from, 1);
    const result = stop();
    result.publishes = publishes;
    source.setData = setData;
    await walk({ x: from.x + path.dx, y: from.y + path.dy }, -1);
    // En texte : le pilote refuse certaines valeurs numériques du relevé.
    return JSON.stringify(result);
  })().then(done, (error) => done({ error: String(error?.stack ?? error) }));`;

async function measuredPath(driver, from) {
  const reply = await driver.executeAsyncScript(PATH_IN_PAGE, from, DRAG_PATH);
  if (reply?.error) throw new Error(reply.error);
  return JSON.parse(reply);
}

async function measureAnnotationDrag() {
  const { app, distribution } = await startApplicationOnDemoDistribution();
  try {
    const { driver } = app;
    await driver.manage().setTimeouts({ script: 60_000 });
    await installFranceOnOaciChart(driver);
    await waitForTilesPainted(driver);
    await annotationDragRounds(driver);
  } finally {
    await app.stop();
    await distribution.close();
  }
}

async function annotationDragRounds(driver) {
  const settled = await driver.executeAsyncScript(SETTLE_IN_PAGE, KEYS, true, VIEW);
  if (settled !== true) throw new Error(settled.error);
  await driver.executeAsyncScript(`const done = arguments[0];
    import('./src/js/state.js').then(({ state }) => { window.__ventrelMapForMeasure = state.map.getMaplibreMap(); done(true); });`);
  const points = await driver.executeAsyncScript(ANNOTATION_IN_PAGE);
  if (points.error) throw new Error(points.error);
  await driver.actions({ async: true }).move(points.inside).click().perform();
  const selected = await driver.executeAsyncScript(`const done = arguments[0];
    import('./src/js/tools/AnnotationManager.js').then((m) => done(m.selectedAnnotation()?.type ?? null));`);
  if (selected !== 'rect') {
    const under = await driver.executeScript(`const point = arguments[0];
      const map = window.__ventrelMapForMeasure; const box = map.getContainer().getBoundingClientRect();
      return [document.elementFromPoint(point.x, point.y)?.className ?? null,
        map.queryRenderedFeatures([point.x - box.left, point.y - box.top]).slice(0, 5).map((f) => f.layer.id)];`, points.inside);
    throw new Error(`rectangle non sélectionné : ${selected} ; sous le pointeur ${JSON.stringify(under)}`);
  }
  const results = { carte: [], poignée: [] };
  for (let round = 1; round <= rounds; round += 1) {
    for (const label of ['carte', 'poignée']) {
      const result = await measuredPath(driver, label === 'carte' ? points.free : points.corner);
      if (!(result.frames > 0)) throw new Error(`aucune image relevée : ${JSON.stringify(result)}`);
      results[label].push(result);
      console.log(`tour ${round} ${label} : ${result.frames} images, médiane ${result.median.toFixed(1)} ms, `
        + `95e centile ${result.p95.toFixed(1)} ms, ${result.publishes} publications des tracés`);
    }
  }
  const pooled = (label) => results[label].flatMap((r) => r.list).sort((a, b) => a - b);
  const [pan, drag] = [pooled('carte'), pooled('poignée')];
  for (const [name, q] of [['médiane', 0.5], ['95e centile', 0.95]]) {
    console.log(`${name} des images réunies : carte ${quantile(pan, q).toFixed(1)} ms (${pan.length} images), `
      + `poignée ${quantile(drag, q).toFixed(1)} ms (${drag.length} images), rapport ${(quantile(drag, q) / quantile(pan, q)).toFixed(2)}`);
  }
  const publishes = results['poignée'].reduce((sum, r) => sum + r.publishes, 0);
  const frames = results['poignée'].reduce((sum, r) => sum + r.frames, 0);
  console.log(`publications des tracés pendant le glisser de la poignée : ${publishes} pour ${frames} images `
    + `(${(publishes / frames).toFixed(2)} par image)`);
}

if (DRAG_MODE === 'annotation') {
  await measureAnnotationDrag();
  process.exit(0);
}
// Trajet du pointeur, en fraction de la carte : du bas à gauche vers le haut à droite, par pas
// de 16 ms (une image), 1,6 s en tout.
const PATH_STEPS = 100;
const PATH = { from: [0.22, 0.72], to: [0.78, 0.3] };

const START_RECORDING_IN_PAGE = `
  ${FRAME_RECORDER}
  window.__stopFrames = recordFrames();`;

// Mises à jour de la source de la règle comptées image par image, à côté du relevé des images ;
// une image où tombe un clic compte à part : le clic dessine aussitôt, sans attendre l'image.
const START_RULER_RECORDING_IN_PAGE = `
  const [done] = arguments;
  ${FRAME_RECORDER}
  import('./src/js/state.js').then(({ state }) => {
    const source = state.map.getMaplibreMap().getSource('ventrel-ruler');
    if (!source) return done({ error: 'règle non active' });
    let updates = 0;
    const setData = source.setData.bind(source);
    source.setData = (data) => { updates += 1; return setData(data); };
    // Le relâchement du bouton précède le clic, que la règle arrête.
    let clicked = false;
    const onRelease = () => { clicked = true; };
    window.addEventListener('mouseup', onRelease, true);
    const perFrame = [];
    let running = true;
    const close = () => {
      perFrame.push({ updates, clicked });
      updates = 0;
      clicked = false;
    };
    const tick = () => {
      close();
      if (running) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
    const stopFrames = recordFrames();
    window.__stopFrames = () => {
      running = false;
      close();
      window.removeEventListener('mouseup', onRelease, true);
      const most = (list) => Math.max(0, ...list.map((frame) => frame.updates));
      return {
        ...stopFrames(),
        updates: perFrame.reduce((sum, frame) => sum + frame.updates, 0),
        maxUpdatesPerFrame: most(perFrame.filter((frame) => !frame.clicked)),
        maxUpdatesPerClickFrame: most(perFrame.filter((frame) => frame.clicked)),
      };
    };
    done(true);
  }, (error) => done({ error: String(error) }));`;

async function pointerPath(driver) {
  const box = await driver.executeScript(`const r = document.getElementById('map').getBoundingClientRect();
    return { left: r.left, top: r.top, width: r.width, height: r.height };`);
  const at = ([fx, fy]) => ({ x: Math.round(box.left + box.width * fx), y: Math.round(box.top + box.height * fy) });
  const [from, to] = [at(PATH.from), at(PATH.to)];
  const points = [];
  for (let i = 1; i <= PATH_STEPS; i += 1) {
    points.push({ x: Math.round(from.x + ((to.x - from.x) * i) / PATH_STEPS), y: Math.round(from.y + ((to.y - from.y) * i) / PATH_STEPS) });
  }
  return { from, points };
}

const along = (chain, points) => points.reduce((actions, point) => actions.move({ ...point, duration: 16 }), chain);

// Glissé de la carte sur le trajet, bouton tenu.
async function plainDrag(driver, path) {
  await driver.executeScript(START_RECORDING_IN_PAGE);
  await along(driver.actions({ async: true }).move(path.from).press(), path.points).release().perform();
  return driver.executeScript('return window.__stopFrames();');
}

// Tracé de la règle sur le même trajet : Maj tenue, un clic au départ, les mouvements, un clic.
async function rulerTrace(driver, path) {
  await driver.actions({ async: true }).keyDown(webdriver.Key.SHIFT).move(path.from).perform();
  try {
    const started = await driver.executeAsyncScript(START_RULER_RECORDING_IN_PAGE);
    if (started !== true) throw new Error(started.error);
    await along(driver.actions({ async: true }).click(), path.points).click().perform();
    return await driver.executeScript('return window.__stopFrames();');
  } finally {
    await driver.actions({ async: true }).keyUp(webdriver.Key.SHIFT).perform();
  }
}

const CONDITIONS = RULER_MODE
  ? [
    { label: 'glissé', overlays: true, run: plainDrag },
    { label: 'règle', overlays: true, run: rulerTrace },
  ]
  : [
    { label: 'sans', overlays: false, run: (driver) => driver.executeAsyncScript(PAN_IN_PAGE) },
    { label: 'avec', overlays: true, run: (driver) => driver.executeAsyncScript(PAN_IN_PAGE) },
  ];

const { app, distribution } = await startApplicationOnDemoDistribution();
try {
  const { driver } = app;
  await driver.manage().setTimeouts({ script: 60_000 });
  const [appPid] = applicationProcesses(app.sandbox).map(Number);
  await installFranceOnOaciChart(driver);
  await waitForTilesPainted(driver);
  const path = RULER_MODE ? await pointerPath(driver) : null;
  const results = Object.fromEntries(CONDITIONS.map(({ label }) => [label, []]));
  for (let round = 1; round <= rounds; round += 1) {
    for (const { label, overlays, run } of CONDITIONS) {
      const settled = await driver.executeAsyncScript(SETTLE_IN_PAGE, KEYS, overlays, VIEW);
      if (settled !== true) throw new Error(settled.error);
      const before = webProcessCpuMs(appPid);
      const result = await run(driver, path);
      if (result.error) throw new Error(result.error);
      // Le temps processeur du déplacement seul, image par image.
      result.cpuMs = webProcessCpuMs(appPid) - before;
      results[label].push(result);
      const updates = 'updates' in result
        ? `, ${result.updates} mises à jour de la règle, au plus ${result.maxUpdatesPerFrame} par image de mouvement `
          + `et ${result.maxUpdatesPerClickFrame} par image d'un clic` : '';
      console.log(`tour ${round} ${label}${RULER_MODE ? '' : ' surcouches'} : ${result.frames} images, `
        + `médiane ${result.median.toFixed(1)} ms, 95e centile ${result.p95.toFixed(1)} ms, `
        + `processeur du processus web ${result.cpuMs.toFixed(0)} ms${updates}`);
    }
  }
  const [base, other] = CONDITIONS.map(({ label }) => label);
  const mean = (list, field) => list.reduce((sum, r) => sum + r[field], 0) / list.length;
  for (const field of ['median', 'p95']) {
    const off = mean(results[base], field);
    const on = mean(results[other], field);
    console.log(`${field} moyen : ${base} ${off.toFixed(1)} ms, ${other} ${on.toFixed(1)} ms, rapport ${(on / off).toFixed(2)}`);
  }
  const pooled = (label) => results[label].flatMap((r) => r.list).sort((a, b) => a - b);
  const [off, on] = [pooled(base), pooled(other)];
  for (const [name, q] of [['médiane', 0.5], ['95e centile', 0.95]]) {
    console.log(`${name} des images réunies : ${base} ${quantile(off, q).toFixed(1)} ms (${off.length} images), `
      + `${other} ${quantile(on, q).toFixed(1)} ms (${on.length} images), rapport ${(quantile(on, q) / quantile(off, q)).toFixed(2)}`);
  }
  const cpuPerFrame = (label) => results[label].reduce((s, r) => s + r.cpuMs, 0) / results[label].reduce((s, r) => s + r.frames, 0);
  console.log(`processeur du processus web par image : ${base} ${cpuPerFrame(base).toFixed(1)} ms, ${other} ${cpuPerFrame(other).toFixed(1)} ms, `
    + `rapport ${(cpuPerFrame(other) / cpuPerFrame(base)).toFixed(2)}`);
  if (RULER_MODE) {
    const worst = (field) => Math.max(...results[other].map((r) => r[field]));
    console.log(`mises à jour de la règle : au plus ${worst('maxUpdatesPerFrame')} par image de mouvement, `
      + `${worst('maxUpdatesPerClickFrame')} dans l'image d'un clic (la mise à jour du clic s'ajoute à celle de l'image)`);
  }
} finally {
  await app.stop();
  await distribution.close();
}
