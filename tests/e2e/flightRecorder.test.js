import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';

import {
  acceptDisclaimer, demoDistributionDir, installFranceOnOaciChart, invokeFromPage, saveScreenshot,
  startApplicationOnDemoDistribution, startMobileDemoApplication, waitForPage,
} from './harness.js';
import { flightFixes, openXgpsSender, playFlight } from '../../tools/xgps-flight.mjs';

// L'enregistreur dans la vraie fenêtre : vols scriptés envoyés en XGPS, application tuée par
// SIGKILL en l'air puis après l'atterrissage, vol repris du point de reprise au redémarrage ;
// vols enregistrés, rejeu sur la carte et profil ; coût d'un vol de trois heures.
const RATE = 2;
const CHECKPOINT_INTERVAL_MS = 30_000;
const phase = (name, seconds, speedKt, climbFpm = 0, turnDegPerSec = 0) => ({ name, seconds, speedKt, climbFpm, turnDegPerSec });
const TAKEOFF = [phase('arrêt', 4, 0), phase('roulage', 12, 12), phase('roulement', 16, 65), phase('montée', 45, 85, 1000)];
// Points de reprise à 37,5 s du départ puis toutes les 30 s : le décollage (35,5 s) entre dans celui
// de 67,5 s, l'atterrissage (170,5 s, tenu 15 s) dans celui de 187,5 s ; chaque vol est tué plus de
// 20 s après le point de reprise qui porte l'événement.
const IN_THE_AIR = [...TAKEOFF, phase('virage', 15, 95, 200, 3)];
const LANDED = [...TAKEOFF, phase('virage', 30, 95, 0, 3), phase('descente', 45, 75, -900), phase('atterrissage', 22, 20),
  phase('dégagement', 10, 10), phase('roulage', 25, 10)];

// Module de la page chargé dans la fenêtre ; `body` voit `m` et `args`.
function inPage(driver, modulePath, body, ...args) {
  return driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const args = Array.from(arguments).slice(0, -1);
    (async () => {
      const m = await import('${modulePath}');
      ${body}
    })().then(done, (error) => done({ error: String(error?.stack ?? error) }));`, ...args);
}

const TRACKS = './src/js/flight/FlightTracksManager.js';
const summaries = (driver) => inPage(driver, TRACKS, 'return m.getFlightTrackSummaries();');
const wholeTrack = (driver, id) => inPage(driver, TRACKS, 'return m.getFlightTrack(args[0]);', id);

async function waitFor(check, label, timeoutMs = 60_000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`attente trop longue : ${label}`);
    await sleep(250);
  }
}

async function startSimulatorFlightMode(driver) {
  await waitForPage(driver, "document.getElementById('flightBtn') !== null");
  await inPage(driver, './src/js/flight/FlightModeManager.js', 'return m.setFlightModeActive(true);');
  await driver.findElement({ css: '.flight-source-dialog [data-source="simulation"]' }).click();
  await waitForPage(driver, "document.getElementById('flightSimulationStatus')?.dataset.status === 'waiting'");
}

// Joue le vol jusqu'au bout et rend l'heure (ms) du dernier point envoyé.
async function fly(sender, phases) {
  let lastSentMs = null;
  await playFlight(sender, flightFixes({ phases, rate: RATE }), { rate: RATE, onFix: (_fix, sentAt) => { lastSentMs = sentAt; } });
  return lastSentMs;
}

async function restartedAfterKill(app) {
  await app.kill();
  await acceptDisclaimer(app.driver);
}

const eventTypes = (doc) => doc.events.map((event) => event.type);
const lastPointMs = (doc) => doc.startedAt + doc.points.t.at(-1) * 1000;

describe('enregistreur de vol dans la vraie fenêtre', {
  skip: !existsSync(demoDistributionDir) && 'distribution de démonstration absente',
}, () => {
  let app;
  let distribution;
  let sender;

  before(async () => {
    ({ app, distribution } = await startApplicationOnDemoDistribution());
    await app.driver.manage().window().setRect({ width: 1400, height: 900 });
    await installFranceOnOaciChart(app.driver);
    sender = await openXgpsSender();
  });

  after(async () => {
    sender?.close();
    await app?.stop();
    await distribution?.close();
  });

  test('SIGKILL en l’air puis après l’atterrissage : vol repris du point de reprise, rien de plus vieux que 30 s perdu', async () => {
    await startSimulatorFlightMode(app.driver);
    const killedAirborne = await fly(sender, IN_THE_AIR);
    await sleep(300);
    await restartedAfterKill(app);
    let list = await waitFor(async () => {
      const found = await summaries(app.driver);
      return Array.isArray(found) && found.length === 1 ? found : null;
    }, 'vol repris en l’air');
    let doc = await wholeTrack(app.driver, list[0].id);
    assert.deepEqual(eventTypes(doc), ['offBlock', 'takeoff']);
    assert.equal(doc.source, 'simulation');
    const airborneLossMs = killedAirborne - lastPointMs(doc);
    assert.ok(airborneLossMs <= CHECKPOINT_INTERVAL_MS + 1500, `${airborneLossMs} ms perdues en l’air`);
    assert.ok(doc.name.startsWith('LFOI → — · '), doc.name);
    assert.equal((await invokeFromPage(app.driver, 'db_get_cache', { namespace: 'flight_track_live', key: 'current' })).value, null);

    await startSimulatorFlightMode(app.driver);
    const killedLanded = await fly(sender, LANDED);
    await sleep(300);
    await restartedAfterKill(app);
    list = await waitFor(async () => {
      const found = await summaries(app.driver);
      return Array.isArray(found) && found.length === 2 ? found : null;
    }, 'vol repris après l’atterrissage');
    doc = await wholeTrack(app.driver, list[0].id);
    assert.deepEqual(eventTypes(doc), ['offBlock', 'takeoff', 'landing', 'onBlock']);
    assert.equal(doc.stats.landings, 1);
    assert.ok(doc.name.startsWith('LFOI → LFOI · '), doc.name);
    const landedLossMs = killedLanded - lastPointMs(doc);
    assert.ok(landedLossMs <= CHECKPOINT_INTERVAL_MS + 1500, `${landedLossMs} ms perdues au sol`);
    console.log(`[mesure] perte au SIGKILL : ${airborneLossMs} ms en l’air, ${landedLossMs} ms au sol (intervalle ${CHECKPOINT_INTERVAL_MS} ms)`);
  });

  test('vol de trois heures à un point par seconde : coût par point, point de reprise, document, rejeu', async () => {
    const { driver } = app;
    const cruise = [];
    for (let i = 0; i < 30; i += 1) cruise.push(phase('croisière', 240, 105 + (i % 3) * 5, 0, 0), phase('virage', 60, 110, i % 2 ? 150 : -150, i % 2 ? 1 : -1));
    const phases = [phase('roulage', 300, 12), phase('roulement', 20, 60), phase('montée', 500, 90, 700), ...cruise,
      phase('descente', 540, 90, -600), phase('atterrissage', 30, 15), phase('roulage', 300, 10)];
    const startMs = Date.now() - 4 * 3600_000;
    const fixes = flightFixes({ phases, rate: 1 }).map((fix) => ({
      tMs: startMs + Math.round(fix.t * 1000), lat: fix.lat, lon: fix.lng, altFt: fix.altitudeM / 0.3048,
      gsKt: fix.speedMps / (1852 / 3600), trackDeg: fix.trackDeg,
    }));
    const result = await inPage(driver, './src/js/flight/TrackRecorderManager.js', `
      const { FlightRecorder } = await import('./src/js/flight/FlightRecorder.js');
      const fixes = args[0];
      const bare = new FlightRecorder();
      bare.begin('flight');
      let t0 = performance.now();
      for (const fix of fixes) bare.onFix(fix);
      const perFixUs = ((performance.now() - t0) * 1000) / fixes.length;
      // Le chemin réel : chaque point par le gestionnaire, point de reprise toutes les 30 s.
      const tasks = [];
      m.beginTrackRecording('flight');
      let snapshotAt = null;
      // Comme en vol, la page rend la main entre deux points : les écritures du point de reprise
      // partent vers la base au lieu de s'entasser derrière une boucle serrée.
      for (const [index, fix] of fixes.entries()) {
        if (index === fixes.length - 400) snapshotAt = performance.now();
        t0 = performance.now();
        m.recordFlightFix(fix);
        tasks.push(performance.now() - t0);
        if (index % 30 === 29) await new Promise((resolve) => setTimeout(resolve, 0));
      }
      const recorder = new FlightRecorder();
      recorder.begin('flight');
      for (const fix of fixes.slice(0, -400)) recorder.onFix(fix);
      t0 = performance.now();
      const snapshot = recorder.snapshot();
      const text = JSON.stringify(snapshot);
      const checkpointMs = performance.now() - t0;
      t0 = performance.now();
      await window.__VENTREL__.core.invoke('db_put_cache', { namespace: 'flight_track_live', key: 'current', value: snapshot });
      const checkpointRoundTripMs = performance.now() - t0;
      const doc = await m.endTrackRecording();
      const tracks = await import('${TRACKS}');
      await new Promise((resolve) => setTimeout(resolve, 500));
      const list = tracks.getFlightTrackSummaries();
      const sorted = [...tasks].sort((a, b) => a - b);
      return { perFixUs, longestTaskMs: sorted.at(-1), p99TaskMs: sorted[Math.floor(sorted.length * 0.99)],
        checkpointMs, checkpointRoundTripMs, checkpointBytes: text.length, docBytes: doc ? JSON.stringify(doc).length : null,
        points: doc?.points.t.length ?? null, id: doc?.id ?? null, flightMin: doc?.stats.flightMin ?? null, blockMin: doc?.stats.blockMin ?? null, listed: list.length,
        events: doc?.events.map((e) => e.type) ?? null };`, fixes);
    assert.equal(result.error, undefined, result.error);
    console.log(`[mesure] ${fixes.length} points : ${result.perFixUs.toFixed(2)} µs par point (automate seul) ; appel le plus long `
      + `${result.longestTaskMs.toFixed(2)} ms (99 % sous ${result.p99TaskMs.toFixed(2)} ms) ; point de reprise en fin de vol `
      + `${result.checkpointBytes} octets, copie et texte ${result.checkpointMs.toFixed(2)} ms, aller-retour vers SQLite `
      + `${result.checkpointRoundTripMs.toFixed(1)} ms ; document ${result.docBytes} octets, ${result.points} points`);
    assert.deepEqual(result.events, ['offBlock', 'takeoff', 'landing', 'onBlock']);
    assert.ok(result.blockMin >= 175 && result.flightMin >= 165, `${result.blockMin} min de bloc, ${result.flightMin} min de vol`);
    assert.ok(result.docBytes < 800_000);
    // L'appel le plus long est rapporté : sur une machine chargée, un ramasse-miettes ou le pont
    // encombré le portent au-delà d'une image ; 99 % des appels doivent tenir dans une image.
    assert.ok(result.p99TaskMs < 16, `99 % des appels sous ${result.p99TaskMs} ms`);

    // Ouverture du vol en rejeu depuis la liste : carte, bandeau et profil.
    await driver.findElement({ id: 'profileBtn' }).click();
    await driver.findElement({ id: 'tracksBtn' }).click();
    await waitForPage(driver, `document.querySelector('#tracksList .track-row[data-track-id="${result.id}"]') !== null`);
    await sleep(400);
    await saveScreenshot(driver, 'tracks-panel');
    const openedAt = Date.now();
    await driver.findElement({ css: `#tracksList .track-row[data-track-id="${result.id}"] .track-figures` }).click();
    await waitForPage(driver, "document.querySelector('.flight-track-banner') !== null", 10_000);
    const layerMs = Date.now() - openedAt;
    await waitForPage(driver, "document.getElementById('profileStatus')?.textContent.startsWith('Trace · ')", 60_000);
    const profileMs = Date.now() - openedAt;
    const replay = await driver.executeScript(`return { banner: document.querySelector('.flight-track-banner').textContent,
        panelOpen: document.getElementById('tracksPanel').classList.contains('open'),
        trackLine: document.getElementById('profilePlannedLine').classList.contains('vp-track-line') };`);
    assert.equal(replay.panelOpen, false);
    assert.equal(replay.trackLine, true);
    assert.match(replay.banner, /Rejeu/);
    assert.match(replay.banner, /Alt\. max \d+ ft/);
    const layers = await inPage(driver, './src/js/state.js', `const map = m.state.map.getMaplibreMap();
      return ['ventrel-flight-track-casing', 'ventrel-flight-track-line', 'ventrel-flight-track-events'].map((id) => Boolean(map.getLayer(id)));`);
    assert.deepEqual(layers, [true, true, true]);
    await sleep(1500);
    await saveScreenshot(driver, 'track-replay');
    console.log(`[mesure] ouverture du rejeu du vol de 3 h : carte et bandeau ${layerMs} ms (aller-retour WebDriver compris), profil sous la trace ${profileMs} ms`);

    await driver.findElement({ css: '.flight-track-banner-close' }).click();
    await waitForPage(driver, "document.querySelector('.flight-track-banner') === null");
  });
});

describe('profil vertical en mode vol, disposition tactile 390 × 844', {
  skip: !existsSync(demoDistributionDir) && 'distribution de démonstration absente',
}, () => {
  let app;
  let distribution;
  let sender;

  before(async () => {
    ({ app, distribution } = await startMobileDemoApplication());
    await installFranceOnOaciChart(app.driver);
    sender = await openXgpsSender();
  });

  after(async () => {
    sender?.close();
    await app?.stop();
    await distribution?.close();
  });

  test('relief des dix prochaines minutes et symbole de l’avion', async () => {
    const { driver } = app;
    await inPage(driver, './src/js/terrain/VerticalProfileManager.js', 'm.setVerticalProfileOpen(true, { persist: false }); return true;');
    await driver.executeScript("document.getElementById('dataUpdateToastLater')?.click();");
    await startSimulatorFlightMode(driver);
    let current = null;
    let seen = false;
    // Le vol s'arrête dès la capture prise : le reste du virage n'apprend rien.
    const flying = playFlight(sender, flightFixes({ phases: [...TAKEOFF, phase('virage', 60, 95, 300, 2)], rate: RATE }), {
      rate: RATE, onFix: (fix) => { current = fix.phase; }, shouldStop: () => seen,
    });
    try {
      await waitFor(() => current === 'virage', 'virage en montée', 120_000);
      await sleep(8000);
      await waitForPage(driver, "document.getElementById('profileStatus')?.textContent === 'Mode vol · terrain des 10 prochaines minutes'", 90_000);
      await waitForPage(driver, "document.querySelector('#profileFlightAircraft')?.getAttribute('visibility') === 'visible'", 30_000);
      const shown = await driver.executeScript(`return { distance: document.getElementById('profileDistance').textContent,
        clearance: document.getElementById('profileClearance').textContent,
        terrain: document.getElementById('profileLine').getAttribute('d').length,
        vector: document.querySelector('.vp-flight-vector')?.getAttribute('visibility') };`);
      assert.match(shown.distance, /^\d+\.\d NM · 10 min$/);
      assert.match(shown.clearance, /^Marge -?\d+ ft$/);
      assert.ok(shown.terrain > 20);
      await sleep(2000);
      await saveScreenshot(driver, 'profile-in-flight');
    } finally {
      seen = true;
      await flying;
    }
  });
});
