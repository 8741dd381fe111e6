import { test, mock, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';

import { SYNC_IDLE_DELAY_MS, scheduleSync, syncNow } from '../../src/js/account/SyncManager.js';
import { callsOf, deferred, installBridge, resetPage, settle } from '../support/fakeBridge.js';

beforeEach(() => mock.timers.enable({ apis: ['setTimeout'] }));
afterEach(() => resetPage(mock));

test('syncNow partage le cycle en cours puis en permet un nouveau', async () => {
  const reply = deferred();
  const calls = installBridge(() => reply.promise);
  const first = syncNow();
  const second = syncNow();
  assert.equal(second, first, 'même promesse pendant le cycle');
  assert.equal(callsOf(calls, 'sync_now').length, 1);

  // Un cycle programmé qui arrive pendant le cycle en cours le rejoint.
  scheduleSync();
  mock.timers.tick(SYNC_IDLE_DELAY_MS);
  assert.equal(callsOf(calls, 'sync_now').length, 1);

  reply.resolve({ pulled: 0 });
  assert.deepEqual(await first, { pulled: 0 });
  syncNow();
  assert.equal(callsOf(calls, 'sync_now').length, 2, 'un cycle terminé libère la place');
  await settle();
});

test('des appels de scheduleSync à 3 000 ms d’écart ne donnent qu’un cycle, 4 000 ms après le dernier', async () => {
  const calls = installBridge(() => ({}));
  for (let i = 0; i < 3; i += 1) {
    scheduleSync();
    mock.timers.tick(3000);
    assert.equal(callsOf(calls, 'sync_now').length, 0, `aucun cycle après l’appel ${i + 1}`);
  }
  // Valeurs écrites en clair : le délai attendu est celui du comportement, pas de la constante.
  mock.timers.tick(999);
  assert.equal(callsOf(calls, 'sync_now').length, 0);
  mock.timers.tick(1);
  assert.deepEqual(calls, [{ name: 'sync_now', args: {} }]);
  await settle();
});

test('hors de la coquille, rien n’est programmé ni appelé', async () => {
  assert.doesNotThrow(() => scheduleSync());
  assert.equal(await syncNow(), null);
  // Un pont apparu après coup ne réveille pas une programmation qui n’a pas eu lieu.
  const calls = installBridge(() => ({}));
  mock.timers.tick(SYNC_IDLE_DELAY_MS);
  assert.deepEqual(calls, []);
});

test('un cycle en échec est signalé en avertissement, résout null et libère la place', async () => {
  const warn = mock.method(console, 'warn', () => {});
  const failure = { code: 'offline', message: 'hors ligne' };
  const calls = installBridge(() => {
    throw failure;
  });
  scheduleSync();
  mock.timers.tick(SYNC_IDLE_DELAY_MS);
  assert.equal(await syncNow(), null, 'le cycle programmé, rejoint, ne rejette pas');
  assert.equal(warn.mock.callCount(), 1);
  const [prefix, error] = warn.mock.calls[0].arguments;
  assert.match(prefix, /^\[sync\]/);
  assert.equal(error, failure);

  syncNow();
  assert.equal(callsOf(calls, 'sync_now').length, 2);
  await settle();
});
