import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';

import {
  demoDistributionDir, dragBy, enableOnlyOverlays, installFranceOnOaciChart, saveScreenshot, settleView,
  startApplicationOnDemoDistribution, startMobileDemoApplication, waitForPage,
} from './harness.js';
import { distanceNm, drawRoute, windowPoint } from './navigationPage.js';
import { LFOI, flightFixes, openXgpsSender, playFlight, xgpsSentence } from '../../tools/xgps-flight.mjs';

const RATE = 2;
const FIXES = flightFixes({ rate: RATE });
// Route autour du tour de piste : LFOI, deux points à plus de 1,5 NM de tout aérodrome (leur nom
// reste le leur), LFOI.
function offset(from, bearingDeg, nm) {
  const rad = Math.PI / 180;
  const d = nm / 3440.065;
  const lat1 = from.lat * rad;
  const lat2 = Math.asin(Math.sin(lat1) * Math.cos(d) + Math.cos(lat1) * Math.sin(d) * Math.cos(bearingDeg * rad));
  const lng2 = from.lng * rad + Math.atan2(Math.sin(bearingDeg * rad) * Math.sin(d) * Math.cos(lat1), Math.cos(d) - Math.sin(lat1) * Math.sin(lat2));
  return { lat: lat2 / rad, lng: lng2 / rad };
}
const ROUTE = [
  { lat: LFOI.lat, lng: LFOI.lng, name: 'LFOI' },
  { ...offset(LFOI, 60, 2.6), name: 'Vent traversier' },
  { ...offset(LFOI, 140, 2.6), name: 'Base' },
  { lat: LFOI.lat, lng: LFOI.lng, name: 'LFOI' },
];
const VIEW = { center: [LFOI.lng + 0.02, LFOI.lat + 0.005], zoom: 11.5, bearing: 0 };

// Module du mode vol chargé dans la page ; `body` voit `flight`, `state` et `args`.
function inFlight(driver, body, ...args) {
  return driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const args = Array.from(arguments).slice(0, -1);
    (async () => {
      const flight = await import('./src/js/flight/FlightModeManager.js');
      const { state } = await import('./src/js/state.js');
      ${body}
    })().then(done, (error) => done({ error: String(error?.stack ?? error) }));`, ...args);
}

const snapshot = (driver) => inFlight(driver, 'return flight._flightModeSnapshot();');

// Double clic sur le symbole de l'avion. Les relâchers sont notés à leur heure d'événement : si le
// pilote de test les a envoyés à plus de 420 ms l'un de l'autre (machine chargée), ce n'était pas un
// double appui et le geste est refait (trois fois au plus) ; sinon la bascule doit avoir eu lieu.
async function doubleTapPlane(driver) {
  await driver.executeScript(`if (!window.__planeUps) {
    window.__planeUps = [];
    document.addEventListener('pointerup', (event) => {
      if (event.target?.closest?.('.flight-plane')) window.__planeUps.push(event.timeStamp);
    }, { capture: true });
  }`);
  for (let attempt = 1; ; attempt += 1) {
    await driver.executeScript('window.__planeUps.length = 0;');
    const before = (await snapshot(driver)).orientation;
    const plane = await driver.findElement({ css: '.flight-plane' });
    await driver.actions({ async: true }).doubleClick(plane).perform();
    await sleep(2000);
    const ups = await driver.executeScript('return window.__planeUps.slice();');
    const turned = (await snapshot(driver)).orientation !== before;
    const gap = ups.length === 2 ? Math.round(ups[1] - ups[0]) : null;
    const seen = gap === null ? `${ups.length} relâcher(s)` : `relâchers à ${gap} ms`;
    if (turned || attempt === 3 || !(gap > 420)) {
      console.log(`[vol] double clic sur l'avion : ${seen}, essai ${attempt}`);
      return;
    }
    console.log(`[vol] double clic refait : ${seen}, envoyés trop loin l'un de l'autre`);
    await sleep(1000);
  }
}

function quantile(sorted, q) {
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
}

const summary = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return { n: sorted.length, median: quantile(sorted, 0.5), p95: quantile(sorted, 0.95), max: sorted.at(-1) };
};

// Vol joué en tâche de fond ; `pause` coupe l'envoi (perte du signal), `stop` l'arrête.
function backgroundFlight(sender, fixes = FIXES) {
  const control = { sent: new Map(), index: 0, stopped: false, done: null, phase: null };
  control.done = playFlight(sender, fixes, {
    rate: RATE,
    shouldStop: () => control.stopped,
    onFix: (fix, sentAt) => {
      control.sent.set(fix.lat.toFixed(6), sentAt);
      control.index += 1;
      control.phase = fix.phase;
    },
  });
  return control;
}

async function waitForPhase(control, phase, timeoutMs = 120_000) {
  const end = Date.now() + timeoutMs;
  while (control.phase !== phase) {
    if (Date.now() > end) throw new Error(`phase ${phase} jamais atteinte (${control.phase})`);
    await sleep(100);
  }
}

// Intervalles entre images, mesurés dans la page de `startFrames` à `stopFrames`.
function startFrames(driver) {
  return driver.executeScript(`
    const run = { intervals: [], last: null, stopped: false };
    window.__frames = run;
    const step = (now) => {
      if (run.stopped) return;
      if (run.last !== null) run.intervals.push(now - run.last);
      run.last = now;
      requestAnimationFrame(step);
    };
    requestAnimationFrame(step);`);
}

function stopFrames(driver) {
  return driver.executeScript('window.__frames.stopped = true; return window.__frames.intervals;');
}

// Toutes les surcouches aéronautiques allumées.
async function enableAllOverlays(driver) {
  const keys = await driver.executeAsyncScript(`const done = arguments[0];
    import('./src/js/map/VectorOverlayManager.js').then((o) => done([...o.AERONAUTICAL_OVERLAY_KEYS]));`);
  return enableOnlyOverlays(driver, keys);
}

function rendererView(driver) {
  return inFlight(driver, `
    const map = state.map.getMaplibreMap();
    const c = map.getCenter();
    return { lat: c.lat, lng: c.lng, bearing: map.getBearing(), pitch: map.getPitch(),
      trackUp: map.getContainer().classList.contains('flight-track-up') };`);
}

describe('mode vol sur le simulateur, fenêtre de bureau 1400 × 900', {
  skip: !existsSync(demoDistributionDir) && 'distribution de démonstration absente',
}, () => {
  let app;
  let distribution;
  let sender;

  before(async () => {
    ({ app, distribution } = await startApplicationOnDemoDistribution());
    await app.driver.manage().window().setRect({ width: 1400, height: 900 });
    sender = await openXgpsSender();
  });

  after(async () => {
    sender?.close();
    await app?.stop();
    await distribution?.close();
  });

  test('source au choix, GPS de l’appareil simulé : une seule surveillance, levée à l’arrêt', async () => {
    const { driver } = app;
    await installFranceOnOaciChart(driver);
    await waitForPage(driver, "document.getElementById('flightBtn') !== null");
    // Pas de GeoClue ici : la géolocalisation de la page est remplacée par une fausse.
    await driver.executeScript(`
      const watches = new Map();
      let next = 1;
      window.__geo = { watches, started: 0 };
      Object.defineProperty(navigator, 'geolocation', { configurable: true, value: {
        watchPosition(success) { const id = next++; watches.set(id, success); window.__geo.started += 1; return id; },
        clearWatch(id) { watches.delete(id); },
        getCurrentPosition() {},
      } });`);
    await driver.findElement({ id: 'flightBtn' }).click();
    await waitForPage(driver, "document.querySelector('dialog.flight-source-dialog') !== null");
    const choices = await driver.executeScript(`return [...document.querySelectorAll('.flight-source-dialog [data-source]')]
      .map((b) => b.dataset.source);`);
    assert.deepEqual(choices, ['flight', 'simulation']);
    await saveScreenshot(driver, 'flight-source-choice');
    await driver.findElement({ css: '.flight-source-dialog [data-source="flight"]' }).click();
    const started = await driver.executeScript(`
      for (const success of window.__geo.watches.values()) {
        success({ coords: { latitude: ${LFOI.lat}, longitude: ${LFOI.lng}, altitude: 67, speed: 0, heading: null, accuracy: 5 },
          timestamp: Date.now() });
      }
      return { watches: window.__geo.watches.size, started: window.__geo.started,
        root: document.documentElement.classList.contains('mobile-flight-active') };`);
    assert.deepEqual(started, { watches: 1, started: 1, root: true });
    await waitForPage(driver, "document.querySelector('.flight-plane') !== null");
    // Bouton encore visible en vol : c'est lui qui arrête.
    assert.equal(await driver.findElement({ id: 'flightBtn' }).isDisplayed(), true);
    await driver.findElement({ id: 'flightBtn' }).click();
    const stopped = await driver.executeScript(`return { watches: window.__geo.watches.size,
      plane: document.querySelector('.flight-plane') !== null,
      root: document.documentElement.classList.contains('mobile-flight-active') };`);
    assert.deepEqual(stopped, { watches: 0, plane: false, root: false });
  });

  test('vol scripté : carte mobile, gestes, route en haut, mesures, perte du signal', async () => {
    const { driver } = app;
    const overlays = await enableAllOverlays(driver);
    assert.ok(Array.isArray(overlays) && overlays.length >= 5, JSON.stringify(overlays));
    const drawn = await drawRoute(driver, ROUTE);
    assert.equal(drawn.error, undefined, JSON.stringify(drawn));
    await settleView(driver, VIEW, ['route-line']);

    await driver.findElement({ id: 'flightBtn' }).click();
    await driver.findElement({ css: '.flight-source-dialog [data-source="simulation"]' }).click();
    await waitForPage(driver, "document.getElementById('flightSimulationStatus')?.dataset.status === 'waiting'");

    const flight = backgroundFlight(sender);
    try {
      await waitForPage(driver, "document.getElementById('flightSimulationStatus')?.dataset.status === 'connected'", 10_000);
      const badge = await driver.findElement({ id: 'flightSimulationStatus' }).getText();
      assert.match(badge, /127\.0\.0\.1/, badge);

      // Montée : symbole, vecteur vitesse, caméra centrée sur l'avion, vitesse affichée.
      await waitForPhase(flight, 'montée');
      await sleep(6000);
      let state = await snapshot(driver);
      assert.equal(state.active, true);
      assert.equal(state.marker, true);
      assert.equal(state.vector?.length, 10, 'un trait et trois points');
      const view = await rendererView(driver);
      assert.ok(distanceNm(view, state.position) < 0.05, `caméra ${JSON.stringify(view)} avion ${JSON.stringify(state.position)}`);
      const gs = Number(await driver.findElement({ id: 'fhGs' }).getText());
      assert.ok(gs >= 65 && gs <= 95, `vitesse ${gs}`);
      // Route magnétique par défaut : 020 vrai moins la déclinaison d'Abbeville (1° E environ).
      const trk = Number(await driver.findElement({ id: 'fhTrk' }).getText());
      assert.ok(Math.abs(trk - 19) <= 2, `route ${trk}`);
      await saveScreenshot(driver, 'flight-desktop-montee');

      // Le pilote déplace la carte : le suivi cède, puis revient 10 s après le geste.
      const mapBox = await driver.findElement({ css: '.maplibregl-canvas' }).getRect();
      await dragBy(driver, { x: Math.round(mapBox.x + 300), y: Math.round(mapBox.y + 300) }, 200, 120);
      await waitForPage(driver, "document.getElementById('flightBtn').classList.contains('flight-nofollow')", 2000);
      const releasedAt = Date.now();
      await saveScreenshot(driver, 'flight-desktop-geste');
      await sleep(8000);
      assert.equal(await driver.executeScript("return document.getElementById('flightBtn').classList.contains('flight-nofollow');"), true);
      await waitForPage(driver, "!document.getElementById('flightBtn').classList.contains('flight-nofollow')", 5000);
      const resumedAfter = Date.now() - releasedAt;
      assert.ok(resumedAfter >= 9500 && resumedAfter <= 12_500, `reprise après ${resumedAfter} ms`);

      // Double appui sur le symbole : route en haut, la carte tourne avec la route.
      await waitForPhase(flight, 'virage vent traversier');
      await doubleTapPlane(driver);
      state = await snapshot(driver);
      const turned = await rendererView(driver);
      assert.equal(state.orientation, 'track-up');
      assert.equal(turned.trackUp, true);
      assert.ok(Math.abs(((turned.bearing - state.displayedTrack + 540) % 360) - 180) < 3, `cap ${turned.bearing} route ${state.displayedTrack}`);
      await saveScreenshot(driver, 'flight-desktop-route-en-haut');

      // Temps des images : carte mobile (suivi, 2 points par seconde) contre la même vue déplacée
      // à la main, en tours alternés ; après chaque glisser, le bouton recentre.
      const follow = [];
      const panned = [];
      for (let round = 0; round < 3; round += 1) {
        const started = Date.now();
        await startFrames(driver);
        const box = await driver.findElement({ css: '.maplibregl-canvas' }).getRect();
        const from = { x: Math.round(box.x + 500), y: Math.round(box.y + 400) };
        // Même durée que le glisser qui suit : le glisser dure le temps de ses pas.
        await sleep(2500);
        follow.push(...await stopFrames(driver));
        await startFrames(driver);
        await dragBy(driver, from, round % 2 ? -300 : 300, 100, 80);
        panned.push(...await stopFrames(driver));
        console.log(`[mode vol] tour ${round + 1} : ${Date.now() - started} ms`);
        await driver.findElement({ id: 'flightBtn' }).click();
        await waitForPage(driver, "!document.getElementById('flightBtn').classList.contains('flight-nofollow')", 3000);
      }
      const moving = summary(follow);
      const byHand = summary(panned);
      console.log(`[mode vol] images (ms) carte mobile ${JSON.stringify(moving)} ; déplacée à la main ${JSON.stringify(byHand)}`);
      assert.ok(moving.median <= 1.25 * byHand.median, `médiane ${moving.median} contre ${byHand.median}`);

      // Le vol continue jusqu'à l'atterrissage.
      await flight.done;
      await sleep(1500);
      state = await snapshot(driver);
      const latencies = state.latency
        .map((sample) => sample.cameraAt - flight.sent.get(sample.lat.toFixed(6)))
        .filter(Number.isFinite);
      console.log(`[mode vol] trame → caméra (ms) ${JSON.stringify(summary(latencies))}`);
      assert.ok(latencies.length > 100, `${latencies.length} mesures`);
      assert.ok(summary(latencies).p95 <= 900, JSON.stringify(summary(latencies)));
      // Posé : le filtre ramène la vitesse vers zéro (il ne l'y met pas d'un coup).
      const landedKt = Number(await driver.findElement({ id: 'fhGs' }).getText());
      assert.ok(landedKt <= 10, `vitesse posé ${landedKt}`);

      // Silence de plus de 5 s : signal perdu, tout ce qui venait de la position est effacé.
      await waitForPage(driver, "document.getElementById('flightSimulationStatus')?.dataset.status === 'lost'", 9000);
      state = await snapshot(driver);
      assert.deepEqual(
        { initialized: state.initialized, position: state.position, altitude: state.altitudeFt, marker: state.marker, vector: state.vector },
        { initialized: false, position: null, altitude: null, marker: false, vector: null },
      );
      assert.equal(await driver.findElement({ id: 'fhGs' }).getText(), '--');
      const filter = await driver.executeAsyncScript(`const done = arguments[0];
        import('./src/js/state.js').then(({ state }) => done(state.flightAirspaceAltitudeFt ?? null));`);
      assert.equal(filter, null);
      await saveScreenshot(driver, 'flight-desktop-signal-perdu');

      // Un point hors bornes (1 200 kt) est jeté et compté ; un bon point reconnecte.
      await sender.send(xgpsSentence({ ...FIXES.at(-1), speedMps: 620 }));
      await sender.send(xgpsSentence(FIXES.at(-1)));
      await waitForPage(driver, "document.getElementById('flightSimulationStatus')?.dataset.status === 'connected'", 5000);
      await waitForPage(driver, "document.querySelector('.flight-plane') !== null", 3000);
      const rejected = await driver.findElement({ id: 'flightSimulationStatus' }).getText();
      assert.match(rejected, /1 trame\(s\) refusée\(s\)/, rejected);
    } finally {
      flight.stopped = true;
      await flight.done;
    }

    // Arrêt : plus de badge, carte remise nord en haut, route seule.
    await driver.findElement({ id: 'flightBtn' }).click();
    await sleep(500);
    const end = await rendererView(driver);
    assert.equal(end.bearing, 0);
    assert.equal(end.trackUp, false);
    assert.equal(await driver.executeScript("return document.getElementById('flightSimulationStatus');"), null);
    assert.equal((await snapshot(driver)).active, false);
  });
});

describe('mode vol sur le simulateur, disposition tactile 390 × 844', {
  skip: !existsSync(demoDistributionDir) && 'distribution de démonstration absente',
}, () => {
  const WIDTH = 390;
  const HEIGHT = 844;
  let app;
  let distribution;
  let sender;

  before(async () => {
    ({ app, distribution } = await startMobileDemoApplication({ width: WIDTH, height: HEIGHT }));
    sender = await openXgpsSender();
  });

  after(async () => {
    sender?.close();
    await app?.stop();
    await distribution?.close();
  });

  const text = (driver, id) => driver.executeScript(`return document.getElementById('${id}')?.textContent ?? null;`);
  const hud = (driver) => driver.executeScript(`const v = (id) => document.getElementById(id)?.textContent ?? null;
    const freq = document.getElementById('fhDestFrequency');
    return { gs: v('fhGs'), alt: v('fhAlt'), trk: v('fhTrk'), mode: v('fhHeadingMode'), dest: v('fhDest'),
      distance: v('fhDestDistance'), frequency: freq && !freq.hidden ? freq.textContent : null,
      direct: document.getElementById('fhDest')?.classList.contains('direct') ?? null,
      director: document.getElementById('fhDirector')?.classList.contains('visible') ?? null,
      labels: [...document.querySelectorAll('.flight-heading-tick.major')].map((t) => t.textContent).slice(0, 4) };`);

  async function doubleTap(driver, css) {
    const element = await driver.findElement({ css });
    await driver.actions({ async: true }).doubleClick(element).perform();
  }

  test('bande des instruments, destination et fréquence de la tour, Direct To et reprise', async () => {
    const { driver } = app;
    await installFranceOnOaciChart(driver);
    const drawn = await drawRoute(driver, ROUTE);
    assert.equal(drawn.error, undefined, JSON.stringify(drawn));
    await settleView(driver, VIEW, ['route-line']);
    const opened = await inFlight(driver, 'return flight.setFlightModeActive(true);');
    assert.equal(opened, false, 'le choix de la source est ouvert');
    await driver.findElement({ css: '.flight-source-dialog [data-source="simulation"]' }).click();
    await waitForPage(driver, "document.querySelector('.flight-hud-mobile') !== null");
    // Avant le premier point : valeurs d'attente, destination = second point de la route.
    assert.deepEqual(await hud(driver), {
      gs: '--', alt: '--', trk: '---', mode: 'M', dest: 'VEN', distance: '--', frequency: null, direct: false, director: false, labels: [],
    });
    await saveScreenshot(driver, 'flight-mobile-attente');

    const flight = backgroundFlight(sender, FIXES.filter((fix) => fix.t <= 100));
    try {
      await waitForPhase(flight, 'virage vent traversier');
      await sleep(4000);
      let shown = await hud(driver);
      assert.match(shown.gs, /^\d+$/);
      assert.match(shown.alt, /^\d+0$/);
      assert.match(shown.trk, /^\d{3}$/);
      assert.equal(shown.director, true);
      assert.equal(shown.dest, 'VEN');
      assert.ok(Number(shown.distance) < 3, shown.distance);
      assert.ok(shown.labels.length > 0, 'graduations étiquetées');
      await saveScreenshot(driver, 'flight-mobile-virage');

      // Relief et espaces devant l'avion, lus par la recherche d'altitude de la page.
      const state = await snapshot(driver);
      assert.ok(state.terrainAhead?.profile.length >= 2, JSON.stringify(state.terrainAhead));
      assert.ok(state.terrainAhead.profile.every((sample) => Number.isFinite(sample.altitudeFt)));
      assert.ok(state.terrainAhead.profile.at(-1).distanceNm > 10, 'dix minutes de vol devant');

      // Destination suivante par double appui : base, puis l'arrivée et sa fréquence de tour.
      await doubleTap(driver, '.fh-dest-next');
      await waitForPage(driver, "document.getElementById('fhDest').textContent === 'BAS'", 3000);
      await doubleTap(driver, '.fh-dest-next');
      await waitForPage(driver, "document.getElementById('fhDestFrequency')?.hidden === false", 5000);
      shown = await hud(driver);
      assert.equal(shown.dest, 'ABB');
      assert.equal(shown.frequency, 'TWR 123,500');
      await saveScreenshot(driver, 'flight-mobile-arrivee');

      // Direct To vers Le Touquet depuis l'identifiant de la destination.
      await doubleTap(driver, '#fhDest');
      await waitForPage(driver, "document.querySelector('dialog.direct-to-dialog .direct-to-row') !== null", 10_000);
      await driver.findElement({ css: 'dialog.direct-to-dialog .direct-to-tab[data-tab="apt"]' }).click();
      const row = await driver.findElement({ xpath: "//dialog[contains(@class,'direct-to-dialog')]//button[.//strong[text()='LFAT']]" });
      await row.click();
      await waitForPage(driver, "document.getElementById('fhDest').classList.contains('direct')", 3000);
      shown = await hud(driver);
      assert.equal(shown.dest, 'LET');
      assert.equal(shown.frequency, 'TWR 118,450');
      const direct = (await snapshot(driver)).directTo;
      assert.ok(distanceNm(direct.to, { lat: 50.51825, lng: 1.62193 }) < 0.01, JSON.stringify(direct));
      assert.ok(direct.groundSpeedKt >= 40, JSON.stringify(direct));
      await sleep(800);
      await saveScreenshot(driver, 'flight-mobile-direct-to');

      // Reprise de la navigation : la route revient seule, la destination aussi.
      await doubleTap(driver, '#fhDest');
      await waitForPage(driver, "document.querySelector('dialog.direct-to-dialog .direct-to-resume') !== null", 5000);
      await driver.findElement({ css: 'dialog.direct-to-dialog .direct-to-resume' }).click();
      await waitForPage(driver, "!document.getElementById('fhDest').classList.contains('direct')", 3000);
      assert.equal((await snapshot(driver)).directTo, null);
      assert.equal(await text(driver, 'fhDest'), 'ABB');
    } finally {
      flight.stopped = true;
      await flight.done;
    }
    assert.equal(await inFlight(driver, 'return flight.setFlightModeActive(false);'), false);
    assert.equal(await driver.executeScript("return document.querySelector('.flight-hud-mobile');"), null);
  });
});
