// Le banc lui-même : l'arrêt d'une application finit même quand son pilote est déjà mort d'un signal
// (sa fin est alors notée par signalCode, pas par exitCode).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, readlinkSync } from 'node:fs';

import { startApplication } from './harness.js';

function ownDrivers() {
  return readdirSync('/proc').filter((entry) => /^\d+$/.test(entry)).filter((pid) => {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      return parent === process.pid && readlinkSync(`/proc/${pid}/exe`).endsWith('/WebKitWebDriver');
    } catch {
      return false;
    }
  });
}

test('l’arrêt finit quand le pilote est mort d’un signal avant lui', { timeout: 90_000 }, async () => {
  const app = await startApplication();
  const drivers = ownDrivers();
  assert.equal(drivers.length, 1);
  process.kill(Number(drivers[0]), 'SIGKILL');
  // La fin du pilote est annoncée avant l'arrêt, comme quand il tombe pendant un essai.
  await new Promise((resolve) => setTimeout(resolve, 1000));
  const stopped = await Promise.race([app.stop().then(() => 'arrêtée'),
    new Promise((resolve) => setTimeout(() => resolve('arrêt pendu'), 30_000))]);
  assert.equal(stopped, 'arrêtée');
});
