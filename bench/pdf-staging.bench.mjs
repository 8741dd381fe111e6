// Banc de la mise en attente et de l'enregistrement d'un PDF de 20 Mo dans la vraie fenêtre :
// A = fetch POST « /pdf-staging » depuis la page puis « save_pdf » (dialogue d'essai) jusqu'au
// fichier écrit, mesuré dans la page ; B (ancre) = curl --data-binary vers la même route puis cp
// du fichier. Tours alternés A B A B… ; médianes, rapport A/B et charge de la machine.
//   node tools/run-e2e.mjs bench/pdf-staging.bench.mjs        (espace réseau à lui, port 14300)
// VENTREL_BENCH_ROUNDS (10) et VENTREL_BENCH_MIB (20) changent le nombre de tours et la taille.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import path from 'node:path';

import { DISCLAIMER_SHOWN, invokeFromPage, startApplication, waitForPage } from '../tests/e2e/harness.js';

const ROUNDS = Number(process.env.VENTREL_BENCH_ROUNDS ?? 10);
const SIZE = Number(process.env.VENTREL_BENCH_MIB ?? 20) * 1024 * 1024;
const HEADER = '%PDF-1.7\n';

// Mêmes octets dans la page et dans le fichier de l'ancre.
function pdfBytes(size) {
  const bytes = Buffer.alloc(size);
  bytes.write(HEADER, 'latin1');
  for (let i = HEADER.length; i < size; i += 1) bytes[i] = (i * 131 + (i >> 11)) % 256;
  return bytes;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

test(`banc : PDF de ${SIZE / 1048576} Mio, page → fichier contre curl + cp`, { timeout: 900_000 }, async () => {
  const work = mkdtempSync(path.join(tmpdir(), 'ventrel-pdf-bench-'));
  const source = path.join(work, 'source.pdf');
  writeFileSync(source, pdfBytes(SIZE));
  const appTarget = path.join(work, 'app.pdf');
  const anchorTarget = path.join(work, 'cp.pdf');
  const answerFile = path.join(work, 'dialogue.txt');
  writeFileSync(answerFile, appTarget);
  const app = await startApplication({ env: { VENTREL_TEST_SAVE_DIALOG_ANSWER_FILE: answerFile } });
  try {
    const { driver } = app;
    await waitForPage(driver, DISCLAIMER_SHOWN);
    await driver.executeScript(`
      const [size, header] = arguments;
      const bytes = new Uint8Array(size);
      bytes.set(new TextEncoder().encode(header));
      for (let i = header.length; i < size; i += 1) bytes[i] = (i * 131 + (i >> 11)) % 256;
      window.__benchPdf = bytes;`, SIZE, HEADER);

    const curl = () => spawnSync('curl', ['-sS', '-o', '-', '-w', '\\n%{http_code}', '--data-binary', `@${source}`,
      '-H', 'Content-Type: application/pdf', 'http://127.0.0.1:14300/pdf-staging'], { encoding: 'utf8' });
    const check = curl();
    const [answer, status] = check.stdout.trim().split('\n');
    assert.equal(status, '200', check.stdout + check.stderr);
    assert.match(answer, /^\{"id":\d+\}$/);

    const pageRound = () => driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      (async () => {
        const started = performance.now();
        const response = await fetch('http://127.0.0.1:14300/pdf-staging', {
          method: 'POST', headers: { 'Content-Type': 'application/pdf' }, body: window.__benchPdf });
        if (!response.ok) throw new Error('HTTP ' + response.status);
        const { id } = await response.json();
        const staged = performance.now();
        const written = await window.__VENTREL__.core.invoke('save_pdf', { defaultName: 'banc.pdf', stagedId: id });
        const ended = performance.now();
        return { ms: ended - started, postMs: staged - started, saveMs: ended - staged, written };
      })().then(done, (error) => done({ error: String(error) }));`);

    const a = [];
    const posts = [];
    const saves = [];
    const b = [];
    for (let round = 0; round < ROUNDS; round += 1) {
      const page = await pageRound();
      assert.equal(page.written, appTarget, JSON.stringify(page));
      assert.equal(statSync(appTarget).size, SIZE);
      a.push(page.ms);
      posts.push(page.postMs);
      saves.push(page.saveMs);

      const started = process.hrtime.bigint();
      const posted = curl();
      const copied = spawnSync('cp', [source, anchorTarget]);
      b.push(Number(process.hrtime.bigint() - started) / 1e6);
      assert.ok(posted.stdout.trim().endsWith('200') && copied.status === 0, posted.stdout + posted.stderr);
    }
    const [one, five] = loadavg();
    const ratio = median(a) / median(b);
    console.log(`A page → fichier : médiane ${median(a).toFixed(1)} ms (${a.map((ms) => ms.toFixed(0)).join(', ')})`);
    console.log(`  dont POST ${median(posts).toFixed(1)} ms, save_pdf ${median(saves).toFixed(1)} ms (médianes)`);
    console.log(`B curl + cp      : médiane ${median(b).toFixed(1)} ms (${b.map((ms) => ms.toFixed(0)).join(', ')})`);
    console.log(`rapport A/B ${ratio.toFixed(2)} ; charge ${one.toFixed(2)} (1 min), ${five.toFixed(2)} (5 min)`);
  } finally {
    await app.stop();
    rmSync(work, { recursive: true, force: true });
  }
});
