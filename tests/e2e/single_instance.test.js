import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import path from 'node:path';

import { isolatedEnvironment, startXvfb, ventrelBinary } from './harness.js';

const EXIT_TIMEOUT_MS = 10_000;

function launch(env, args = []) {
  const child = spawn(ventrelBinary, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  child.output = '';
  child.stdout.on('data', (chunk) => { child.output += chunk; });
  child.stderr.on('data', (chunk) => { child.output += chunk; });
  return child;
}

function exitOf(child, timeoutMs = EXIT_TIMEOUT_MS) {
  return new Promise((resolve, reject) => {
    if (child.exitCode !== null) return resolve(child.exitCode);
    const timer = setTimeout(() => reject(new Error(`toujours en marche après ${timeoutMs} ms`)), timeoutMs);
    child.once('exit', (code) => { clearTimeout(timer); resolve(code); });
  });
}

async function waitForFile(file, timeoutMs = EXIT_TIMEOUT_MS) {
  const deadline = Date.now() + timeoutMs;
  while (!existsSync(file)) {
    if (Date.now() > deadline) throw new Error(`absent : ${file}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

describe('instance unique', () => {
  let xvfb;
  let sandbox;
  let first;

  before(async () => {
    xvfb = await startXvfb();
    sandbox = isolatedEnvironment(xvfb.display);
    first = launch(sandbox.env);
    // La base existe une fois la mise en place faite ; la prise d'instance écoute déjà.
    await waitForFile(path.join(sandbox.dataDir, 'ventrel.sqlite'));
  });

  after(async () => {
    first?.kill();
    if (first) await exitOf(first).catch(() => {});
    xvfb?.stop();
    await sandbox?.remove();
  });

  test('un second lancement, avec ou sans arguments ou lien, s’arrête et laisse la première copie', async () => {
    for (const args of [[], ['--inconnu', 'fichier.json'], ['ventrel://navigation/42']]) {
      const second = launch(sandbox.env, args);
      assert.equal(await exitOf(second), 0, `${args.join(' ')}\n${second.output}`);
      // La remise passe avant le serveur local : la seconde copie ne tente jamais le port, ni
      // ne le prendrait à une première copie encore en train de démarrer.
      assert.doesNotMatch(second.output, /Address already in use|\[tile proxy\]|14300/, `${args.join(' ')}\n${second.output}`);
    }
    assert.equal(first.exitCode, null, first.output);
  });

  test('un autre dossier de données a sa propre instance', async () => {
    const other = isolatedEnvironment(xvfb.display);
    const separate = launch(other.env);
    try {
      await waitForFile(path.join(other.dataDir, 'ventrel.sqlite'));
      assert.equal(separate.exitCode, null, separate.output);
    } finally {
      separate.kill();
      await exitOf(separate).catch(() => {});
      await other.remove();
    }
  });
});
