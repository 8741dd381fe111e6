import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';

import { callsOf, installBridge, removeBridge } from '../support/fakeBridge.js';
import { FakeMarker, mountMapView } from '../support/fakeMaplibre.js';

// Le mode vol sur le vrai client du simulateur (interrogation réelle de 500 ms), un faux pont et
// le faux moteur de carte : la caméra note ses commandes.
let mounted;
let flight;
let state;
let replies;
let calls;

async function until(check, label, timeoutMs = 4000) {
  const end = Date.now() + timeoutMs;
  while (!check()) {
    if (Date.now() > end) throw new Error(`attente trop longue : ${label}`);
    await sleep(20);
  }
}

const fix = (sequence, extra = {}) => ({
  latitude: 50.14, longitude: 1.83, altitude: 762, heading: 20, speed: 45, ageMs: 0, sequence,
  sender: '192.168.1.20', invalidDatagrams: 0, ...extra,
});

before(async () => {
  mounted = mountMapView();
  const map = mounted.map;
  map.setStyle({ layers: [] });
  map.loadStyle();
  map.cameraCalls = [];
  // Pas de serveur local : le relief devant l'avion échoue tout de suite, sans réseau.
  globalThis.fetch = async () => new Response('', { status: 404 });
  map.easeTo = (options) => map.cameraCalls.push(options);
  map.jumpTo = (options) => map.cameraCalls.push({ jump: options });
  map.stop = () => {};
  const container = map.getContainer();
  Object.defineProperty(container, 'clientWidth', { value: 800 });
  Object.defineProperty(container, 'clientHeight', { value: 600 });
  replies = [];
  calls = installBridge((name) => {
    if (name === 'simulation_status') return replies.length > 1 ? replies.shift() : replies[0] ?? null;
    if (name === 'simulation_start' && replies.failStart) throw new Error('port pris');
    return null;
  });
  ({ state } = await import('../../src/js/state.js'));
  state.map = mounted.view;
  state.routePoints = [];
  flight = await import('../../src/js/flight/FlightModeManager.js');
  flight.initFlightMode();
});

after(() => {
  flight?.stopFlightMode();
  removeBridge();
  mounted?.remove();
});

const badge = () => document.getElementById('flightSimulationStatus');
const planes = () => FakeMarker.created.filter((marker) => marker.element.classList.contains('flight-plane') && marker.map);

test('perte du signal : tout ce qui venait de la position est effacé, un bon point reconnecte', async () => {
  replies.push(fix(1));
  assert.equal(flight.setFlightModeActive(true, 'simulation'), true);
  await until(() => badge()?.dataset.status === 'connected' && planes().length === 1, 'premier point');
  await until(() => flight._flightModeSnapshot().vector?.length === 10, 'vecteur vitesse');
  let snap = flight._flightModeSnapshot();
  assert.ok(Math.abs(snap.altitudeFt - 2500) < 1, String(snap.altitudeFt));
  assert.ok(Math.abs(state.flightAirspaceAltitudeFt - 2500) < 1);
  assert.match(badge().textContent, /connecté · émetteur 192\.168\.1\.20$/);
  assert.ok(mounted.map.cameraCalls.length > 0, 'la caméra suit');
  assert.equal(document.getElementById('fhGs').textContent, '87');

  // Point de plus de 5 s : lien perdu au prochain relevé.
  replies.splice(0, replies.length, fix(1, { ageMs: 5001 }));
  await until(() => badge()?.dataset.status === 'lost', 'signal perdu');
  await sleep(100);
  snap = flight._flightModeSnapshot();
  assert.deepEqual(
    { initialized: snap.initialized, position: snap.position, altitude: snap.altitudeFt, track: snap.displayedTrack, vector: snap.vector },
    { initialized: false, position: null, altitude: null, track: null, vector: null },
  );
  assert.equal(planes().length, 0, 'symbole retiré');
  assert.equal(state.flightAirspaceAltitudeFt, null, 'filtre des espaces levé');
  assert.equal(document.getElementById('fhGs').textContent, '--');
  assert.equal(document.getElementById('fhTrk').textContent, '---');
  const cameraCalls = mounted.map.cameraCalls.length;
  await sleep(200);
  assert.equal(mounted.map.cameraCalls.length, cameraCalls, 'plus de caméra sans position');

  // Un point hors bornes est jeté et compté ; le suivant reconnecte.
  replies.splice(0, replies.length, fix(2, { speed: 600 }), fix(3, { invalidDatagrams: 2 }));
  await until(() => badge()?.dataset.status === 'connected' && planes().length === 1, 'reconnexion');
  assert.match(badge().textContent, /3 trame\(s\) refusée\(s\)/, badge().textContent);
  assert.equal(flight._flightModeSnapshot().droppedFixes, 1);

  assert.equal(flight.setFlightModeActive(false), false);
  assert.equal(badge(), null);
  assert.equal(planes().length, 0);
  assert.equal(document.documentElement.classList.contains('mobile-flight-active'), false);
  await until(() => callsOf(calls, 'simulation_stop').length === 1, 'arrêt du récepteur');
});

test('double appui sur le symbole : compté à l’heure des relâchers, pas à celle de leur traitement', async () => {
  replies.splice(0, replies.length, fix(10));
  assert.equal(flight.setFlightModeActive(true, 'simulation'), true);
  await until(() => badge()?.dataset.status === 'connected' && planes().length === 1, 'premier point');
  const plane = planes()[0].element;
  const release = (at) => {
    const event = new Event('pointerup', { bubbles: true });
    Object.defineProperty(event, 'timeStamp', { value: at });
    plane.dispatchEvent(event);
  };
  assert.equal(flight._flightModeSnapshot().orientation, 'north-up');
  const base = performance.now();
  // Relâchers à 300 ms l'un de l'autre, traités 700 ms l'un après l'autre (image lente) : double appui ;
  // à 500 ms : deux appuis simples ; à 200 ms : double appui.
  for (const { first, gapMs, handledAfterMs, expected } of [
    { first: base, gapMs: 300, handledAfterMs: 700, expected: 'track-up' },
    { first: base + 5000, gapMs: 500, handledAfterMs: 0, expected: 'track-up' },
    { first: base + 10_000, gapMs: 200, handledAfterMs: 0, expected: 'north-up' },
  ]) {
    release(first);
    await sleep(handledAfterMs);
    release(first + gapMs);
    assert.equal(flight._flightModeSnapshot().orientation, expected, `relâchers à ${gapMs} ms`);
  }
  flight.stopFlightMode();
});

test('échec du démarrage : mode vol inactif, badge retiré, l’arrêt est quand même envoyé', async () => {
  flight.stopFlightMode();
  replies.failStart = true;
  const before = callsOf(calls, 'simulation_stop').length;
  flight.setFlightModeActive(true, 'simulation');
  await until(() => !flight.isFlightModeActive(), 'arrêt après l’échec');
  assert.equal(badge(), null);
  assert.equal(document.getElementById('flightToast').textContent, 'Démarrage de la liaison simulateur impossible');
  await until(() => callsOf(calls, 'simulation_stop').length === before + 1, 'stop envoyé');
  replies.failStart = false;
});
