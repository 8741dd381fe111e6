import { afterEach, beforeEach, mock, test } from 'node:test';
import assert from 'node:assert/strict';

import { SIMULATION_POLL_MS, SimulationReceiver } from '../../src/js/flight/SimulationReceiver.js';
import { deferred, settle } from '../support/fakeBridge.js';

// Répartiteur factice : chaque commande prend la prochaine réponse de sa file (valeur, erreur ou
// promesse différée) ; les appels sont notés dans l'ordre.
function fakeBackend(replies = {}) {
  const calls = [];
  const queues = Object.fromEntries(Object.entries(replies).map(([name, list]) => [name, [...list]]));
  const invoke = (name) => {
    calls.push(name);
    const next = queues[name]?.length ? queues[name].shift() : null;
    if (next instanceof Error) return Promise.reject(next);
    if (next && typeof next.then === 'function') return next;
    return Promise.resolve(next);
  };
  return { invoke, calls };
}

const fix = (sequence, ageMs, extra = {}) => ({
  latitude: 48.85,
  longitude: 2.35,
  altitude: 300.5,
  heading: 90,
  speed: 51.4,
  ageMs,
  sequence,
  sender: '192.168.1.20',
  invalidDatagrams: 0,
  ...extra,
});

const flush = settle;

async function nextPoll() {
  mock.timers.tick(SIMULATION_POLL_MS);
  await flush();
}

function receiverOn(backend, now = () => 10000) {
  const positions = [];
  const statuses = [];
  const receiver = new SimulationReceiver({
    invoke: backend.invoke,
    onPosition: (position) => positions.push(position),
    onStatus: (status, detail) => statuses.push({ status, detail }),
    now,
  });
  return { receiver, positions, statuses };
}

beforeEach(() => mock.timers.enable({ apis: ['setTimeout'] }));
afterEach(() => mock.timers.reset());

test('chaque nouveau point devient une position de GPS, une seule fois par numéro', async () => {
  const backend = fakeBackend({ simulation_status: [fix(1, 100), fix(1, 600), fix(2, 50)] });
  const { receiver, positions, statuses } = receiverOn(backend);
  await receiver.start();
  assert.deepEqual(backend.calls, ['simulation_start', 'simulation_status']);
  assert.deepEqual(
    statuses.map((s) => s.status),
    ['waiting', 'connected'],
  );
  assert.deepEqual(statuses[1].detail, { sender: '192.168.1.20', invalidDatagrams: 0 });
  assert.deepEqual(positions, [
    {
      coords: { accuracy: 1, latitude: 48.85, longitude: 2.35, altitude: 300.5, heading: 90, speed: 51.4, ageMs: 100, sequence: 1 },
      timestamp: 9900,
    },
  ]);
  await nextPoll();
  assert.equal(positions.length, 1, 'même numéro : même point');
  await nextPoll();
  assert.equal(positions.length, 2);
  assert.equal(positions[1].coords.sequence, 2);
  assert.equal(positions[1].timestamp, 9950);
  assert.equal(backend.calls.filter((c) => c === 'simulation_status').length, 3);
  await receiver.stop();
});

test('états du lien selon la réponse et ce qui a déjà été remis', async () => {
  const steps = [
    { label: 'rien encore', reply: null, status: 'waiting', positions: 0 },
    { label: 'point trop vieux, aucun remis', reply: fix(1, 5001), status: 'waiting', positions: 0 },
    { label: '5000 ms tout juste', reply: fix(1, 5000), status: 'connected', positions: 1 },
    { label: 'vieilli après un point remis', reply: fix(1, 5001), status: 'lost', positions: 1 },
    { label: 'état illisible après un point', reply: { sequence: 3 }, status: 'lost', positions: 1 },
    { label: 'erreur de la tâche', reply: new Error('simulation_receive_failed'), status: 'lost', positions: 1 },
    { label: 'reprise', reply: fix(2, 0), status: 'connected', positions: 2 },
  ];
  const backend = fakeBackend({ simulation_status: steps.map((s) => s.reply) });
  const { receiver, positions, statuses } = receiverOn(backend);
  await receiver.start();
  statuses.shift(); // « waiting » du démarrage
  for (const [index, step] of steps.entries()) {
    if (index > 0) await nextPoll();
    assert.equal(statuses.at(-1).status, step.status, step.label);
    assert.equal(statuses.length, index + 1, step.label);
    assert.equal(positions.length, step.positions, step.label);
  }
  await receiver.stop();
});

test('stop pendant le démarrage : ni état, ni interrogation, arrêt envoyé après la réponse', async () => {
  const start = deferred();
  const backend = fakeBackend({ simulation_start: [start.promise] });
  const { receiver, statuses } = receiverOn(backend);
  const started = receiver.start();
  const stopped = receiver.stop();
  await flush();
  assert.deepEqual(backend.calls, ['simulation_start'], 'arrêt retenu tant que le démarrage n’a pas répondu');
  start.resolve(null);
  await Promise.all([started, stopped]);
  assert.deepEqual(backend.calls, ['simulation_start', 'simulation_stop']);
  await nextPoll();
  assert.deepEqual(backend.calls, ['simulation_start', 'simulation_stop']);
  assert.deepEqual(statuses, []);
  assert.equal(receiver.timer, null);
});

test('une réponse arrivée après stop est ignorée et rien n’est reprogrammé', async () => {
  const late = deferred();
  const backend = fakeBackend({ simulation_status: [null, late.promise] });
  const { receiver, statuses, positions } = receiverOn(backend);
  await receiver.start();
  mock.timers.tick(SIMULATION_POLL_MS);
  await receiver.stop();
  late.resolve(fix(1, 0));
  await flush();
  await nextPoll();
  assert.deepEqual(
    statuses.map((s) => s.status),
    ['waiting', 'waiting'],
  );
  assert.deepEqual(positions, []);
  assert.deepEqual(backend.calls, ['simulation_start', 'simulation_status', 'simulation_status', 'simulation_stop']);
});

test('échec du démarrage rendu à l’appelant, échec de l’arrêt aussi', async () => {
  const backend = fakeBackend({
    simulation_start: [new Error('simulation_bind: Address already in use')],
    simulation_stop: [new Error('arrêt impossible')],
  });
  const { receiver, statuses } = receiverOn(backend);
  await assert.rejects(receiver.start(), /simulation_bind: Address already in use/);
  assert.deepEqual(statuses, []);
  await assert.rejects(receiver.stop(), /arrêt impossible/);
  assert.deepEqual(backend.calls, ['simulation_start', 'simulation_stop']);
});

test('un rappel qui échoue n’arrête pas l’interrogation', async () => {
  const backend = fakeBackend({ simulation_status: [fix(1, 0), fix(2, 0)] });
  const errors = [];
  const logged = mock.method(console, 'error', (...args) => errors.push(args));
  const positions = [];
  const receiver = new SimulationReceiver({
    invoke: backend.invoke,
    onPosition: (position) => {
      positions.push(position);
      throw new Error('mode vol en faute');
    },
    onStatus: () => {},
  });
  await assert.rejects(receiver.start(), /mode vol en faute/);
  await nextPoll();
  assert.equal(positions.length, 2);
  assert.equal(errors.length, 1);
  logged.mock.restore();
  await receiver.stop();
});
