// Lanceur des fichiers de bout en bout : ordre des fichiers, sorties d'un bloc, échec rendu.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { schedule } from '../../../tools/run-e2e.mjs';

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
