// Signalement d'un problème de bout en bout : le dialogue ouvert depuis l'aide des paramètres,
// un rapport avec capture envoyé au relais du vrai serveur de comptes (pilote connecté, jetons
// dans un vrai trousseau), la capture comparée à une capture X de la même fenêtre ; mesure de la
// capture contre « import -window ».
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import path from 'node:path';

import {
  acceptDisclaimer, invokeFromPage, saveScreenshot as saveFrame, screenshotDir, startApplication, waitForPage, waitForTilesPainted,
} from './harness.js';
import { startReportPeer, startSecretService } from './reportPeer.js';

const PANEL_OPEN = "document.getElementById('issueReportPanel').classList.contains('open')";

async function saveScreenshot(driver, name) {
  await driver.executeAsyncScript(`const done = arguments[0];
    requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 300)));`);
  return saveFrame(driver, name);
}

// Pixels RVBA d'une image PNG, par ImageMagick.
function rgba(pngBytes) {
  return execFileSync('convert', ['png:-', '-depth', '8', 'rgba:-'], { input: pngBytes, maxBuffer: 64 * 1024 * 1024 });
}

function pngSize(bytes) {
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

describe('signalement d’un problème', () => {
  let app;
  let keyring;
  let peer;

  before(async () => {
    keyring = await startSecretService();
    app = await startApplication({
      env: { DBUS_SESSION_BUS_ADDRESS: keyring.address },
      beforeLaunch: async (sandbox) => {
        peer = await startReportPeer(sandbox.dataDir, sandbox.env);
        sandbox.env.VENTREL_CONVEX_URL = peer.convexUrl;
        sandbox.env.VENTREL_TEST_SAVE_DIALOG_ANSWER_FILE = path.join(sandbox.home, 'reponse-dialogue');
      },
    });
    await acceptDisclaimer(app.driver);
  });

  after(async () => {
    await app?.stop();
    await peer?.stop();
    await keyring?.stop();
  });

  test('le dialogue s’ouvre depuis l’aide et envoie un rapport avec la capture de la fenêtre', async () => {
    const { driver } = app;
    await waitForPage(driver, "document.getElementById('issueReportMsg').textContent === 'Envoi par le serveur VENTREL, avec ton compte.'");
    // Carte peinte avant l'envoi : la capture et la capture X de témoin montrent la même image.
    await waitForTilesPainted(driver);
    await driver.findElement({ id: 'settingsBtn' }).click();
    await driver.findElement({ css: '[data-settings-open="help"]' }).click();
    await driver.findElement({ id: 'issueReportBtn' }).click();
    await waitForPage(driver, PANEL_OPEN);
    await driver.findElement({ id: 'issueReportTitle' }).sendKeys('Carte figée après un zoom');
    await driver.findElement({ id: 'issueReportDescription' }).sendKeys('Après un zoom sur Lyon, la carte ne répond plus aux glissements.');
    await driver.findElement({ id: 'issueReportScreenshot' }).click();
    await driver.findElement({ id: 'issueReportRefreshBtn' }).click();
    const preview = await driver.executeScript("return document.getElementById('issueContextPreview').textContent");
    assert.match(preview, /^Mode: navigation\nCarte: .+ \/ z \d+(\.\d+)?\nRoute: 0 point\(s\), snap ON\nDernière action: click - Aide Manuel ›\nCompte: inconnu \/ sqlite\nErreurs relevées: \d+\nVersion: 0\.34\.3$/);
    await saveScreenshot(driver, 'issue-report-dialog');

    await driver.findElement({ id: 'issueReportSendBtn' }).click();
    await waitForPage(driver, "document.getElementById('issueReportSendBtn').dataset.mode === 'close'", 60_000);
    const message = await driver.executeScript("return document.getElementById('issueReportMsg').textContent");
    assert.equal(message, `Issue créée: ${peer.convexUrl}/issues/1`);
    assert.equal(await driver.executeScript("return document.getElementById('issueReportPanel').style.visibility"), '');
    await saveScreenshot(driver, 'issue-report-sent');

    const report = await (await fetch(`${peer.convexUrl}/issues/1`)).json();
    assert.equal(report.kind, 'bug');
    assert.equal(report.title, 'Carte figée après un zoom');
    assert.equal(report.screenshotError, null);
    assert.equal(report.context.storage.backend, 'sqlite');
    assert.equal(report.context.account.known, false);
    assert.doesNotMatch(JSON.stringify(report.context), /pilote@example\.org|eyJ/);

    // La capture jointe : la fenêtre telle qu'à l'écran, panneau caché, comparée à une capture X.
    const shot = Buffer.from(await (await fetch(`${peer.convexUrl}/issues/1/screenshot.png`)).arrayBuffer());
    const rect = await driver.manage().window().getRect();
    assert.deepEqual(pngSize(shot), { width: rect.width, height: rect.height });
    await driver.executeScript("document.getElementById('issueReportPanel').style.visibility = 'hidden'");
    await driver.executeAsyncScript('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 200)));');
    const reference = execFileSync('import', ['-display', app.display, '-window', 'root', '-crop',
      `${rect.width}x${rect.height}+${rect.x}+${rect.y}`, '+repage', 'png:-'], { maxBuffer: 64 * 1024 * 1024 });
    await driver.executeScript("document.getElementById('issueReportPanel').style.visibility = ''");
    writeFileSync(path.join(screenshotDir, 'issue-report-capture.png'), shot);
    writeFileSync(path.join(screenshotDir, 'issue-report-x-reference.png'), reference);
    const ours = rgba(shot);
    const theirs = rgba(reference);
    assert.equal(ours.length, theirs.length);
    let different = 0;
    for (let i = 0; i < ours.length; i += 4) {
      if (Math.abs(ours[i] - theirs[i]) + Math.abs(ours[i + 1] - theirs[i + 1]) + Math.abs(ours[i + 2] - theirs[i + 2]) > 24) different += 1;
    }
    const share = different / (ours.length / 4);
    console.log(`[signalement] pixels différents de la capture X : ${(share * 100).toFixed(2)} %`);
    assert.ok(share < 0.02, `capture éloignée de l'écran : ${(share * 100).toFixed(2)} % de pixels différents`);
  });

  test('mesure : capture de la fenêtre (PNG compris) contre import -window', async () => {
    const { driver } = app;
    const target = path.join(app.sandbox.home, 'capture.png');
    writeFileSync(app.sandbox.env.VENTREL_TEST_SAVE_DIALOG_ANSWER_FILE, `${target}\n`);
    const rect = await driver.manage().window().getRect();
    assert.deepEqual([rect.width, rect.height], [1400, 900]);
    const windowId = execFileSync('xdotool', ['search', '--onlyvisible', '--name', 'Ventrel'], { env: { ...process.env, DISPLAY: app.display }, encoding: 'utf8' })
      .trim().split('\n')[0];
    const ours = [];
    const theirs = [];
    for (let round = 0; round < 5; round += 1) {
      let started = performance.now();
      assert.deepEqual(await invokeFromPage(driver, 'capture_screenshot', { defaultName: 'ventrel.png' }), { ok: true, value: true });
      ours.push(performance.now() - started);
      started = performance.now();
      execFileSync('import', ['-display', app.display, '-window', windowId, path.join(app.sandbox.home, 'import.png')]);
      theirs.push(performance.now() - started);
    }
    const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
    const size = pngSize(execFileSync('cat', [target]));
    assert.deepEqual(size, { width: 1400, height: 900 });
    console.log(`[signalement] capture 1400 × 900 (PNG compris, commande entière) : médiane ${median(ours).toFixed(1)} ms ; import -window : ${median(theirs).toFixed(1)} ms ; rapport ${(median(ours) / median(theirs)).toFixed(2)}`);
  });
});
