// Trousseau et serveur de comptes pour les signalements de bout en bout : un bus de session privé
// avec son gnome-keyring déverrouillé, puis build/tests/ventrel-report-peer, qui inscrit et connecte
// un pilote dans le dossier de données de l'application (jetons dans ce trousseau).
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync } from 'node:fs';
import { rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { buildDir } from './harness.js';
import { startPeerProcess } from './peerProcess.js';

export const reportPeerBinary = path.join(buildDir, 'tests', 'ventrel-report-peer');

async function waitFor(check, timeoutMs, what) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (check()) return;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`${what} sans réponse après ${timeoutMs} ms`);
}

// Rend { address, stop } ; le trousseau vit dans un dossier temporaire effacé par `stop`.
export async function startSecretService() {
  const home = mkdtempSync(path.join(tmpdir(), 'ventrel-trousseau-'));
  mkdirSync(path.join(home, 'run'), { mode: 0o700 });
  const address = `unix:path=${path.join(home, 'run', 'bus')}`;
  const env = { ...process.env, HOME: home, XDG_DATA_HOME: path.join(home, 'data'), XDG_RUNTIME_DIR: path.join(home, 'run'), DBUS_SESSION_BUS_ADDRESS: address };
  delete env.DISPLAY;
  const bus = spawn('dbus-daemon', ['--session', '--nofork', `--address=${address}`], { env, stdio: 'ignore' });
  const hasName = (name) => {
    try {
      return execFileSync('dbus-send', ['--session', '--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus',
        'org.freedesktop.DBus.NameHasOwner', `string:${name}`], { env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).includes('boolean true');
    } catch {
      return false;
    }
  };
  await waitFor(() => hasName('org.freedesktop.DBus'), 10_000, 'bus de session');
  // Un mot de passe vide ferait demander celui du nouveau trousseau par une fenêtre.
  const keyring = spawn('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'], { env, stdio: ['pipe', 'ignore', 'ignore'] });
  keyring.stdin.end('essai');
  await waitFor(() => hasName('org.freedesktop.secrets'), 10_000, 'trousseau');
  return {
    address,
    async stop() {
      keyring.kill();
      bus.kill();
      await rm(home, { recursive: true, force: true });
    },
  };
}

// Rend { convexUrl, stop } ; `env` doit porter le bus du trousseau.
export async function startReportPeer(appDataDir, env) {
  mkdirSync(appDataDir, { recursive: true });
  const previous = process.env.DBUS_SESSION_BUS_ADDRESS;
  process.env.DBUS_SESSION_BUS_ADDRESS = env.DBUS_SESSION_BUS_ADDRESS;
  try {
    return await startPeerProcess(reportPeerBinary, ['--app-data', appDataDir], 'pair des signalements');
  } finally {
    if (previous === undefined) delete process.env.DBUS_SESSION_BUS_ADDRESS;
    else process.env.DBUS_SESSION_BUS_ADDRESS = previous;
  }
}
