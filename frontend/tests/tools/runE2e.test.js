// Lanceur des fichiers de bout en bout : ordre des fichiers, sorties d'un bloc, échec rendu.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import {
  crashedInGlDriver, glDriverFaults, newGlDriverFaults, schedule,
} from '../../../tools/run-e2e.mjs';

const runner = fileURLToPath(new URL('../../../tools/run-e2e.mjs', import.meta.url));

test('les fichiers les plus longs partent d’abord, les inconnus avant eux, par taille', () => {
  const sizes = { 'a.test.js': 100, 'b.test.js': 900, 'c.test.js': 500, 'd.test.js': 50 };
  const cases = [
    { label: 'durées connues', durations: { 'a.test.js': 10, 'b.test.js': 30, 'c.test.js': 20, 'd.test.js': 40 }, expected: ['d', 'b', 'c', 'a'] },
    { label: 'aucune durée', durations: {}, expected: ['b', 'c', 'a', 'd'] },
    { label: 'un fichier nouveau', durations: { 'a.test.js': 10, 'b.test.js': 30, 'c.test.js': 20 }, expected: ['d', 'b', 'c', 'a'] },
  ];
  for (const { label, durations, expected } of cases) {
    const files = Object.keys(sizes).map((name) => `/essais/${name}`);
    const order = schedule(files, durations, (file) => sizes[path.basename(file)]);
    assert.deepEqual(order.map((file) => path.basename(file, '.test.js')), expected, label);
  }
});

test('relance après une faute du pilote GL : seulement avec les deux traces, celle de l’application et celle du noyau', () => {
  const old = '[16770.29] SkiaGPUWorker[6485]: segfault at 5596a291e000 ip 00007f861eae0219 sp 00007f8609ff8738 error 4 in swrast_dri.so[6e0219,7f861e490000+104a000]';
  const fresh = '[29931.94] traps: WebKitWebProces[14882] general protection fault ip:7f0b3aae01fc sp:7ffc818be998 error:0 in swrast_dri.so[6e01fc,7f0b3a490000+104a000]';
  const other = '[29935.00] ventrel[21676]: segfault at 18 ip 00007fd58c6aa370 sp 00007fd5687f73b8 error 4 in libc.so.6[8c370,7fd58c644000+156000]';
  const before = glDriverFaults(`${old}\n${other}\n`);
  assert.deepEqual(before, [old]);
  assert.equal(glDriverFaults(undefined), null);
  const crashLog = 'essai…\n[shell] processus web arrêté (plantage)\n';
  for (const [label, appLog, after, expected] of [
    ['plantage et faute nouvelle', crashLog, [old, fresh], true],
    ['faute ancienne seulement', crashLog, [old], false],
    ['faute nouvelle mais aucun plantage noté', 'essai…\n', [old, fresh], false],
    ['mémoire dépassée : pas le pilote', '[shell] processus web arrêté (mémoire dépassée)\n', [old, fresh], false],
    // L'anneau du noyau a perdu l'ancienne ligne : la nouvelle reste reconnue.
    ['ancienne ligne sortie de l’anneau', crashLog, [fresh], true],
    ['faute hors du pilote', crashLog, [old, other], false],
  ]) {
    const faults = newGlDriverFaults(before, glDriverFaults(after.join('\n')));
    assert.equal(crashedInGlDriver(appLog, faults), expected, label);
  }
  assert.deepEqual(newGlDriverFaults(null, [fresh]), [], 'sans journal du noyau avant : rien');
});

function freePort() {
  return new Promise((resolve) => {
    const server = createServer().listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Chaque fichier tient le même port un moment en écrivant deux lignes : lancés ensemble, ils ne
// réussissent que dans des espaces réseau distincts.
const holdingPort = (name) => `
import { test } from 'node:test';
import { createServer } from 'node:net';
test('${name}', async () => {
  const server = createServer();
  await new Promise((resolve, reject) => server.once('error', reject).listen(Number(process.env.ESSAI_PORT), '127.0.0.1', resolve));
  console.log('${name}-début');
  await new Promise((resolve) => setTimeout(resolve, 600));
  console.log('${name}-fin');
  await new Promise((resolve) => server.close(resolve));
});
`;

test('fichiers lancés ensemble : sorties d’un bloc, bilan, cause des échecs redite, code 1 si l’un échoue', async () => {
  const folder = mkdtempSync(path.join(tmpdir(), 'ventrel-run-e2e-'));
  try {
    const files = ['un', 'deux'].map((name) => {
      const file = path.join(folder, `${name}.test.js`);
      writeFileSync(file, holdingPort(name));
      return file;
    });
    const failing = path.join(folder, 'rate.test.js');
    writeFileSync(failing, "import { test } from 'node:test';\ntest('rate', () => { throw new Error('raté exprès'); });\n");

    const env = { ...process.env, ESSAI_PORT: String(await freePort()), VENTREL_BUILD_DIR: path.join(folder, 'build') };
    const { code, stdout } = await new Promise((resolve) => {
      execFile(process.execPath, [runner, '--jobs=3', ...files, failing], { env }, (error, out) => resolve({ code: error?.code ?? 0, stdout: out }));
    });

    assert.equal(code, 1, stdout);
    const blocks = stdout.split(/^──── /m).slice(1);
    assert.equal(blocks.length, 3, stdout);
    for (const name of ['un', 'deux']) {
      const own = blocks.filter((block) => block.includes(`${name}-début`));
      assert.equal(own.length, 1, stdout);
      assert.match(own[0], new RegExp(`^\\S*${name}\\.test\\.js : réussi`), stdout);
      assert.match(own[0], new RegExp(`${name}-début\\n${name}-fin\\n`), stdout);
    }
    assert.match(stdout, /ÉCHEC rate\.test\.js +0\/1/, stdout);
    assert.match(stdout, /\[e2e\] 2\/3 fichiers réussis, 2\/3 essais/, stdout);
    assert.match(stdout, /\[e2e\] en échec : rate\.test\.js$/m, stdout);
    // La cause est redite après le bilan : la fin du journal suffit à la lire.
    const summary = stdout.slice(stdout.indexOf('[e2e] bilan'));
    assert.match(summary, /── rate\.test\.js : essais en échec ──\n✖ failing tests:[^]*raté exprès/, stdout);
    // Seules les durées des fichiers réussis servent à l'ordre suivant.
    const durations = JSON.parse(readFileSync(path.join(folder, 'build', 'e2e-durations.json'), 'utf8'));
    assert.deepEqual(Object.keys(durations).sort(), ['deux.test.js', 'un.test.js']);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});
