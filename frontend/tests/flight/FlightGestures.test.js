import { test } from 'node:test';
import assert from 'node:assert/strict';

import { AUTO_RECENTER_MS, FlightGestures } from '../../src/js/flight/FlightGestures.js';
import { fakeClock } from '../support/fakeClock.js';

// Mode vol actif : le suivi se coupe au début d'un geste et revient au recentrage.
function setup() {
  const clock = fakeClock();
  const log = [];
  const view = { follow: true };
  const gestures = new FlightGestures({
    onBegin: () => {
      view.follow = false;
      log.push(['begin', clock.now()]);
    },
    onEnd: () => log.push(['end', clock.now()]),
    onRecenter: () => {
      view.follow = true;
      log.push(['recenter', clock.now()]);
    },
    canRecenter: () => !view.follow,
    setTimer: clock.setTimer,
    clearTimer: clock.clearTimer,
  });
  return { clock, log, view, gestures };
}

test('un toucher de 1 px n’est pas un geste ; 20 px suspendent le suivi tout de suite', async () => {
  const { clock, view, gestures } = setup();
  gestures.pointerDown(1, 100, 100);
  gestures.pointerMove(1, 101, 100);
  gestures.pointerUp(1);
  await clock.advance(AUTO_RECENTER_MS * 2);
  assert.equal(view.follow, true);
  assert.equal(gestures.active, false);

  gestures.pointerDown(2, 100, 100);
  gestures.pointerMove(2, 120, 100);
  assert.equal(view.follow, false);
  assert.equal(gestures.active, true);
});

test('glisser puis relâcher : le suivi revient 10 s après le dernier geste, pas avant', async () => {
  const { clock, log, view, gestures } = setup();
  gestures.pointerDown(1, 0, 0);
  gestures.pointerMove(1, 30, 0);
  await clock.advance(1000);
  gestures.pointerUp(1);
  // 420 ms d'inertie, puis 10 s.
  await clock.advance(420 + AUTO_RECENTER_MS - 1);
  assert.equal(view.follow, false);
  await clock.advance(1);
  assert.equal(view.follow, true);
  assert.deepEqual(log.map(([kind]) => kind), ['begin', 'end', 'recenter']);
  assert.equal(log.at(-1)[1], 1000 + 420 + AUTO_RECENTER_MS);

  // Un nouveau geste pendant l'attente la recommence à sa fin.
  gestures.pointerDown(2, 0, 0);
  gestures.pointerMove(2, 0, 10);
  gestures.pointerUp(2);
  await clock.advance(5000);
  gestures.wheel();
  await clock.advance(260 + AUTO_RECENTER_MS - 1);
  assert.equal(view.follow, false);
  await clock.advance(1);
  assert.equal(view.follow, true);
});

test('gestes de la carte et second doigt ; remise à zéro à l’arrêt', async () => {
  const { clock, view, gestures } = setup();
  gestures.mapGestureStart('dragstart');
  gestures.mapGestureStart('zoomstart');
  gestures.mapGestureEnd('dragstart');
  assert.equal(gestures.active, true, 'le zoom de la carte continue');
  gestures.mapGestureEnd('zoomstart');
  assert.equal(gestures.active, false, 'fin immédiate aux événements de fin de la carte');
  await clock.advance(AUTO_RECENTER_MS);
  assert.equal(view.follow, true);

  gestures.pointerDown(1, 0, 0);
  gestures.pointerDown(2, 50, 50);
  assert.equal(view.follow, false, 'deux doigts : un geste');
  gestures.reset();
  assert.equal(gestures.active, false);
  assert.equal(clock.pending(), 0);
  await clock.advance(AUTO_RECENTER_MS * 2);
  assert.equal(view.follow, false, 'rien ne recentre après l’arrêt');
});
