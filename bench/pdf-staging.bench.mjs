// Banc de la mise en attente et de l'enregistrement d'un PDF de 20 Mo dans la vraie fenêtre :
// A = POST « /pdf-staging » depuis la page puis « save_pdf » (dialogue d'essai) jusqu'au fichier
// écrit, mesuré dans la page ; B (ancre) = curl --data-binary vers la même route puis cp du
// fichier. Tours alternés A B A B… ; médianes, rapport A/B et charge de la machine.
//   node tools/run-e2e.mjs bench/pdf-staging.bench.mjs        (espace réseau à lui, port 14300)
// VENTREL_BENCH_ROUNDS (10) et VENTREL_BENCH_MIB (20) changent le nombre de tours et la taille.
// VENTREL_BENCH_VARIANTS compare d'autres façons de remettre les mêmes octets au chargeur
// (« typed », celle de la page, par défaut ; blobEach, blobPre, blobOnce, file, xhrBlob, xhrTyped,
// stream) ; VENTREL_BENCH_STRACE=1 ajoute un tour par variante sous strace du processus réseau de
// WebKit (tailles des écritures, hors chiffres).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync, statSync, writeFileSync } from 'node:fs';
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

    // Façons de remettre les mêmes octets au chargeur ; « typed » est celle de savePdfNative.
    // Mêmes octets, même en-tête, un POST.
    await driver.executeScript(`
      window.__benchBlob = new Blob([window.__benchPdf], { type: 'application/pdf' });`);
    const VARIANTS = (process.env.VENTREL_BENCH_VARIANTS ?? 'typed').split(',');
    const pageRound = (variant) => driver.executeAsyncScript(`
      const [variant, done] = arguments;
      const post = (body) => fetch('http://127.0.0.1:14300/pdf-staging', {
        method: 'POST', headers: { 'Content-Type': 'application/pdf' }, body });
      const xhr = (body) => new Promise((resolve, reject) => {
        const request = new XMLHttpRequest();
        request.open('POST', 'http://127.0.0.1:14300/pdf-staging');
        request.setRequestHeader('Content-Type', 'application/pdf');
        request.onload = () => resolve({ ok: request.status === 200, status: request.status, json: async () => JSON.parse(request.responseText) });
        request.onerror = () => reject(new Error('xhr'));
        request.send(body);
      });
      (async () => {
        const bytes = window.__benchPdf;
        // Blob fait hors chrono, puis laissé 2 s au processus réseau avant l'envoi.
        let early = null;
        if (variant === 'blobPre') { early = new Blob([bytes], { type: 'application/pdf' }); await new Promise((r) => setTimeout(r, 2000)); }
        const started = performance.now();
        let response;
        if (variant === 'typed') response = await post(bytes);
        else if (variant === 'blobEach') response = await post(new Blob([bytes], { type: 'application/pdf' }));
        else if (variant === 'blobPre') response = await post(early);
        else if (variant === 'blobOnce') response = await post(window.__benchBlob);
        else if (variant === 'file') response = await post(new File([bytes], 'banc.pdf', { type: 'application/pdf' }));
        else if (variant === 'xhrBlob') response = await xhr(new Blob([bytes], { type: 'application/pdf' }));
        else if (variant === 'xhrTyped') response = await xhr(bytes);
        else if (variant === 'stream') response = await fetch('http://127.0.0.1:14300/pdf-staging', {
          method: 'POST', headers: { 'Content-Type': 'application/pdf' }, duplex: 'half',
          body: new Blob([bytes]).stream() });
        else throw new Error('variante inconnue ' + variant);
        if (!response.ok) throw new Error('HTTP ' + response.status);
        const { id } = await response.json();
        const staged = performance.now();
        const written = await window.__VENTREL__.core.invoke('save_pdf', { defaultName: 'banc.pdf', stagedId: id });
        const ended = performance.now();
        return { ms: ended - started, postMs: staged - started, saveMs: ended - staged, written };
      })().then(done, (error) => done({ error: String(error) }));`, variant);

    const results = Object.fromEntries(VARIANTS.map((v) => [v, { a: [], posts: [], saves: [], b: [] }]));
    const fails = {};
    for (let round = 0; round < ROUNDS; round += 1) {
      for (const variant of VARIANTS) {
        if (fails[variant]) continue;
        const page = await pageRound(variant);
        if (page.error || page.written !== appTarget) { fails[variant] = JSON.stringify(page); continue; }
        assert.equal(statSync(appTarget).size, SIZE);
        // Mêmes octets que la source.
        assert.equal(spawnSync('cmp', [appTarget, source]).status, 0, variant);
        results[variant].a.push(page.ms);
        results[variant].posts.push(page.postMs);
        results[variant].saves.push(page.saveMs);

        const started = process.hrtime.bigint();
        const posted = curl();
        const copied = spawnSync('cp', [source, anchorTarget]);
        results[variant].b.push(Number(process.hrtime.bigint() - started) / 1e6);
        assert.ok(posted.stdout.trim().endsWith('200') && copied.status === 0, posted.stdout + posted.stderr);
      }
    }
    const [one, five] = loadavg();
    for (const variant of VARIANTS) {
      const { a, posts, saves, b } = results[variant];
      if (fails[variant]) { console.log(`${variant}: échec ${fails[variant]}`); continue; }
      console.log(`${variant.padEnd(9)} page ${median(a).toFixed(0)} ms (POST ${median(posts).toFixed(0)}, save_pdf ${median(saves).toFixed(0)}) ; ancre ${median(b).toFixed(0)} ms ; rapport ${(median(a) / median(b)).toFixed(2)} ; tours ${a.map((ms) => ms.toFixed(0)).join(' ')}`);
    }
    console.log(`charge ${one.toFixed(2)} (1 min), ${five.toFixed(2)} (5 min)`);
    // Un tour de plus par variante sous strace (hors chiffres) : taille des écritures du processus
    // réseau de WebKit.
    if (process.env.VENTREL_BENCH_STRACE) {
      const marker = `HOME=${app.sandbox.home}`;
      const network = readdirSync('/proc').filter((e) => /^\d+$/.test(e)).find((pid) => {
        try {
          return path.basename(readlinkSync(`/proc/${pid}/exe`)) === 'WebKitNetworkProcess'
            && readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(marker);
        } catch { return false; }
      });
      assert.ok(network, 'processus réseau introuvable');
      for (const variant of VARIANTS) {
        const out = path.join(work, `strace-${variant}.txt`);
        const tracer = spawn('strace', ['-f', '-qq', '-e', 'trace=write,writev,sendmsg,sendto,recvmsg,read,poll,ppoll', '-o', out, '-p', network], { stdio: 'ignore' });
        await new Promise((r) => setTimeout(r, 800));
        await pageRound(variant);
        tracer.kill('SIGINT');
        await new Promise((r) => tracer.on('exit', r));
        const sizes = {};
        const totals = {};
        let polls = 0;
        for (const line of readFileSync(out, 'utf8').split('\n')) {
          if (/\b(poll|ppoll)\(/.test(line)) { polls += 1; continue; }
          const m = /\b(write|writev|sendmsg|sendto|recvmsg|read)\(.*= (\d+)$/.exec(line);
          if (m) totals[m[1]] = [(totals[m[1]]?.[0] ?? 0) + 1, (totals[m[1]]?.[1] ?? 0) + Number(m[2])];
          if (m && Number(m[2]) >= 1024) sizes[`${m[1]}:${m[2]}`] = (sizes[`${m[1]}:${m[2]}`] ?? 0) + 1;
        }
        const top = Object.entries(sizes).sort((x, y) => y[1] - x[1]).slice(0, 8).map(([k, n]) => `${k}×${n}`).join(', ');
        console.log(`strace ${variant}: ${top} ; poll ${polls} ; totaux ${JSON.stringify(totals)}`);
      }
    }
  } finally {
    await app.stop();
    rmSync(work, { recursive: true, force: true });
  }
});
