import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import { DISCLAIMER_SHOWN, invokeFromPage, screenshotDir, startApplication, waitForPage } from './harness.js';

// PDF fait dans la page (octets quelconques après l'en-tête), posté comme la page le fera :
// octets bruts, type application/pdf ; rend { status, text }.
function postFromPage(driver, size, header = '%PDF-1.7\n') {
  return driver.executeAsyncScript(`
    const [size, header, done] = arguments;
    const bytes = new Uint8Array(size);
    bytes.set(new TextEncoder().encode(header));
    for (let i = header.length; i < size; i += 1) bytes[i] = (i * 131) % 256;
    fetch('http://127.0.0.1:14300/pdf-staging', { method: 'POST', headers: { 'Content-Type': 'application/pdf' }, body: bytes })
      .then(async (response) => done({ status: response.status, text: await response.text() }),
            (error) => done({ error: String(error) }));`, size, header);
}

function expectedBytes(size, header = '%PDF-1.7\n') {
  const bytes = Buffer.alloc(size);
  bytes.write(header, 'latin1');
  for (let i = header.length; i < size; i += 1) bytes[i] = (i * 131) % 256;
  return bytes;
}

describe('PDF mis en attente par la page et enregistré par save_pdf, dans la vraie fenêtre', () => {
  let app;
  let folder;
  let answerFile;

  // Réponse du dialogue d'essai relue à chaque demande : un chemin, ou rien pour annuler.
  const answer = (target) => writeFileSync(answerFile, target ?? '');
  const requests = () => readFileSync(`${answerFile}.requests`, 'utf8').trim().split('\n').map((line) => JSON.parse(line));

  before(async () => {
    app = await startApplication({
      beforeLaunch: (sandbox) => {
        folder = path.join(sandbox.home, 'exports');
        mkdirSync(folder, { recursive: true });
        answerFile = path.join(sandbox.home, 'dialogue.txt');
        sandbox.env.VENTREL_TEST_SAVE_DIALOG_ANSWER_FILE = answerFile;
      },
    });
    await waitForPage(app.driver, DISCLAIMER_SHOWN);
  });

  after(async () => {
    await app?.stop();
  });

  test('un PDF posté puis enregistré : fichier identique, chemin rendu ; annulé : null et PDF consommé', async () => {
    const { driver } = app;
    const posted = await postFromPage(driver, 300_000);
    assert.equal(posted.status, 200, JSON.stringify(posted));
    const { id } = JSON.parse(posted.text);
    const target = path.join(folder, 'planche.pdf');
    answer(target);
    const saved = await invokeFromPage(driver, 'save_pdf', { defaultName: 'nav_kneeboard.pdf', stagedId: id });
    assert.deepEqual(saved, { ok: true, value: target });
    assert.ok(readFileSync(target).equals(expectedBytes(300_000)));
    assert.deepEqual(requests().at(-1), { suggestedName: 'nav_kneeboard.pdf', filterName: 'PDF', extension: 'pdf' });

    const again = await postFromPage(driver, 1000);
    const second = JSON.parse(again.text).id;
    assert.equal(second, id + 1);
    answer(null);
    const cancelled = await invokeFromPage(driver, 'save_pdf', { defaultName: 'dossier/../vol.pdf', stagedId: second });
    assert.deepEqual(cancelled, { ok: true, value: null });
    assert.equal(requests().at(-1).suggestedName, 'dossier_.._vol.pdf');
    const gone = await invokeFromPage(driver, 'save_pdf', { defaultName: 'vol.pdf', stagedId: second });
    assert.deepEqual(gone, { ok: false, value: 'PDF introuvable ou expiré : relancez la génération.' });
    assert.deepEqual(readdirSync(folder), ['planche.pdf']);
  });

  test('un corps qui n’est pas un PDF : 400 « PDF attendu » ; au-delà de 256 Mio : 413, lisibles par la page', async () => {
    const refused = await postFromPage(app.driver, 4, '%PDF');
    assert.deepEqual(refused, { status: 400, text: 'PDF attendu' });
    // Le moteur envoie tout le corps avant de lire : le serveur le lit et le jette après son refus.
    const { script } = await app.driver.manage().getTimeouts();
    await app.driver.manage().setTimeouts({ script: 120_000 });
    try {
      const oversized = await postFromPage(app.driver, 268_435_457);
      assert.deepEqual(oversized, { status: 413, text: 'requête trop volumineuse' });
    } finally {
      await app.driver.manage().setTimeouts({ script });
    }
  });
});

// Le vrai dialogue GTK, sans la variable d'essai : une capture de l'écran, puis Échap l'annule.
describe('dialogue d’enregistrement natif de save_pdf', () => {
  let app;

  before(async () => {
    // Un gestionnaire de fenêtres pour donner le clavier au dialogue.
    app = await startApplication({ windowManager: true });
    await waitForPage(app.driver, DISCLAIMER_SHOWN);
  });

  after(async () => {
    await app?.stop();
  });

  test('le dialogue s’ouvre avec le nom proposé et le filtre PDF ; Échap rend null', async () => {
    const { driver } = app;
    const posted = await postFromPage(driver, 2000);
    assert.equal(posted.status, 200, JSON.stringify(posted));
    const { id } = JSON.parse(posted.text);
    await driver.executeScript(`
      window.__savePdfAnswer = undefined;
      window.__VENTREL__.core.invoke('save_pdf', { defaultName: 'nav_kneeboard.pdf', stagedId: arguments[0] })
        .then((value) => { window.__savePdfAnswer = { ok: true, value }; },
              (value) => { window.__savePdfAnswer = { ok: false, value }; });`, id);
    const env = { ...process.env, DISPLAY: app.display };
    const xdotool = (...args) => execFileSync('xdotool', args, { env, encoding: 'utf8', timeout: 10_000 }).trim();
    // Le dialogue est une fenêtre de premier niveau de notre processus, titrée « Enregistrer ».
    const deadline = Date.now() + 20_000;
    let dialog = '';
    while (!dialog && Date.now() < deadline) {
      try {
        dialog = xdotool('search', '--onlyvisible', '--name', '^Enregistrer$').split('\n')[0];
      } catch {
        await new Promise((resolve) => setTimeout(resolve, 200));
      }
    }
    assert.ok(dialog, 'dialogue d’enregistrement non ouvert');
    await new Promise((resolve) => setTimeout(resolve, 1000));
    mkdirSync(screenshotDir, { recursive: true });
    const shot = path.join(screenshotDir, 'save-pdf-dialog.png');
    execFileSync('import', ['-display', app.display, '-window', 'root', shot], { timeout: 20_000 });
    assert.ok(existsSync(shot));
    xdotool('windowactivate', '--sync', dialog);
    xdotool('key', 'Escape');
    await driver.wait(async () => (await driver.executeScript('return window.__savePdfAnswer ?? null;')) !== null, 10_000);
    assert.deepEqual(await driver.executeScript('return window.__savePdfAnswer;'), { ok: true, value: null });
  });
});
