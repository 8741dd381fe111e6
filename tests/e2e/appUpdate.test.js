// Mise à jour de l'application dans la vraie fenêtre : flux signé par l'outil du dépôt (clé
// jetable), servi en HTTPS par le pair des mises à jour ; recherche depuis les paramètres,
// panneau des notes, verrou du mode vol, téléchargement vérifié, installation dans un dossier
// d'essai (les fichiers remplacés par renommage), redémarrage, puis au lancement suivant le
// panneau de l'issue. Captures app-update-*.png.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import {
  acceptDisclaimer, applicationProcesses, saveScreenshot, startApplication, waitForPage,
} from './harness.js';
import { buildUpdateFeed, startUpdatePeer, updatePeerBinary } from './updatePeer.js';

const NOTES = '## Nouveautés\\n- Carte **plus fluide** au zoom.\\n- Nouveau calque `METAR`.\\n\\nCorrections diverses.';
const MENU_READY = "document.getElementById('settingsPanel')?.dataset.settingsMenu === 'ready'";
const PANEL_OPEN = "document.getElementById('appUpdatePanel').classList.contains('open')";

async function screenshot(driver, name) {
  await driver.executeAsyncScript('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 400)));');
  return saveScreenshot(driver, `app-update-${name}`);
}

const text = (driver, id) => driver.executeScript(`return document.getElementById('${id}')?.textContent ?? null;`);

describe('mise à jour de l’application dans la vraie fenêtre', {
  skip: !existsSync(updatePeerBinary) && 'pair des mises à jour absent',
}, () => {
  let app;
  let peer;
  let work;
  let prefix;

  before(async () => {
    work = mkdtempSync(path.join(os.tmpdir(), 'ventrel-update-e2e-'));
    const tree = path.join(work, 'arbre');
    prefix = path.join(work, 'installe');
    mkdirSync(tree);
    mkdirSync(prefix);
    writeFileSync(path.join(tree, 'ventrel'), '#!/bin/sh\necho ventrel 0.35.0\n');
    chmodSync(path.join(tree, 'ventrel'), 0o755);
    writeFileSync(path.join(tree, 'LISEZMOI'), 'Ventrel 0.35.0\n');
    writeFileSync(path.join(prefix, 'ventrel'), 'ancien binaire');
    writeFileSync(path.join(prefix, 'a-garder'), 'fichier local');
    buildUpdateFeed(path.join(work, 'flux'), '0.35.0', tree, NOTES);
    peer = await startUpdatePeer(path.join(work, 'flux'));
    app = await startApplication({ env: { ...peer.env, VENTREL_UPDATE_INSTALL_DIR: prefix } });
    await app.driver.manage().window().setRect({ width: 1400, height: 900 });
    await acceptDisclaimer(app.driver);
    await waitForPage(app.driver, MENU_READY);
  });

  after(async () => {
    await app?.stop();
    await peer?.stop();
    if (work) rmSync(work, { recursive: true, force: true });
  });

  test('recherche manuelle, panneau des notes, verrou du vol, puis installation et redémarrage', async () => {
    let { driver } = app;
    await driver.findElement({ id: 'settingsBtn' }).click();
    await driver.findElement({ css: '[data-settings-open="app"]' }).click();
    assert.equal(await text(driver, 'settingsAppVersion'), 'Version 0.34.3');
    await driver.findElement({ id: 'appUpdateCheckBtn' }).click();
    await waitForPage(driver, PANEL_OPEN);
    assert.equal(await text(driver, 'appUpdateBtn'), 'Mettre à jour — 0.35.0');
    assert.equal(await text(driver, 'appUpdateNewVersion'), '0.35.0');
    const notes = await driver.executeScript(`const n = document.getElementById('appUpdateNotes');
      return { headings: [...n.querySelectorAll('h4')].map((h) => h.textContent), items: [...n.querySelectorAll('li')].map((li) => li.textContent),
        paragraphs: [...n.querySelectorAll('p')].map((p) => p.textContent) };`);
    assert.deepEqual(notes, { headings: ['Nouveautés'], items: ['Carte plus fluide au zoom.', 'Nouveau calque METAR.'], paragraphs: ['Corrections diverses.'] });
    assert.equal(await driver.executeScript("return document.getElementById('settingsUpdateDot').hidden"), false);
    await screenshot(driver, 'panneau');

    // Mode vol : le bouton d'action se désactive et dit pourquoi ; rien n'est téléchargé.
    await driver.executeScript(`document.documentElement.classList.add('mobile-flight-active');
      document.dispatchEvent(new CustomEvent('ventrel:flight-mode-changed', { detail: { active: true } }));`);
    assert.equal(await driver.executeScript("return document.getElementById('appUpdateActionBtn').disabled"), true);
    assert.equal(await text(driver, 'appUpdateMessage'), 'Mode vol actif : la mise à jour sera possible après le vol.');
    await screenshot(driver, 'vol');
    await driver.executeScript(`document.documentElement.classList.remove('mobile-flight-active');
      document.dispatchEvent(new CustomEvent('ventrel:flight-mode-changed', { detail: { active: false } }));`);
    assert.equal(readFileSync(path.join(prefix, 'ventrel'), 'utf8'), 'ancien binaire');

    // Mise à jour : l'application se relance ; la relance (sans pilote) est arrêtée aussitôt vue.
    const before = new Set(applicationProcesses(app.sandbox));
    await driver.findElement({ id: 'appUpdateActionBtn' }).click();
    let relaunched = null;
    const deadline = Date.now() + 60_000;
    while (!relaunched && Date.now() < deadline) {
      relaunched = applicationProcesses(app.sandbox).find((pid) => !before.has(pid)) ?? null;
      if (!relaunched) await new Promise((resolve) => setTimeout(resolve, 20));
    }
    if (!relaunched) {
      const shown = await driver.executeScript(`return ['appUpdateMessage', 'appUpdateActionBtn', 'appUpdateProgressDetail']
        .map((id) => id + ': ' + document.getElementById(id)?.textContent).join(' | ');`).catch((error) => String(error));
      assert.fail(`aucune relance du binaire (${shown})`);
    }
    // Le nouveau processus se lance avant que l'ancien ferme sa fenêtre : l'ancien sort d'abord,
    // puis la relance (qui tourne sans pilote) est arrêtée avant d'avoir démarré sa page.
    while (Date.now() < deadline && applicationProcesses(app.sandbox).some((pid) => before.has(pid))) {
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    assert.deepEqual(applicationProcesses(app.sandbox).filter((pid) => before.has(pid)), [], 'l’ancienne instance s’est fermée');
    // g_spawn_async passe par un processus intermédiaire : la relance est celle qui reste.
    const running = applicationProcesses(app.sandbox);
    assert.ok(running.length > 0, 'la relance ne tourne plus');
    for (const pid of running) process.kill(Number(pid), 'SIGKILL');
    assert.equal(readFileSync(path.join(prefix, 'ventrel'), 'utf8'), '#!/bin/sh\necho ventrel 0.35.0\n');
    assert.equal(readFileSync(path.join(prefix, 'LISEZMOI'), 'utf8'), 'Ventrel 0.35.0\n');
    assert.equal(readFileSync(path.join(prefix, 'a-garder'), 'utf8'), 'fichier local');
    assert.deepEqual(readdirSync(prefix).filter((name) => name.startsWith('.ventrel-update')), []);

    // Lancement suivant : le binaire de ces essais est toujours en 0.34.3, l'issue le dit.
    await app.restart();
    driver = app.driver;
    await acceptDisclaimer(driver);
    await waitForPage(driver, "document.getElementById('appUpdateDonePanel').classList.contains('open')");
    assert.equal(await text(driver, 'appUpdateDoneTitle'), 'Mise à jour non installée');
    assert.equal(await text(driver, 'appUpdateDoneMessage'),
      'La version 0.35.0 n’a pas été installée : Ventrel 0.34.3 est toujours en place. La mise à jour vous sera proposée de nouveau.');
    await screenshot(driver, 'issue');
    await driver.findElement({ id: 'appUpdateDoneOkBtn' }).click();
    assert.equal(await driver.executeScript("return document.getElementById('appUpdateDonePanel').classList.contains('open')"), false);
  });
});
