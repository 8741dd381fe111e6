import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createDecipheriv, pbkdf2Sync } from 'node:crypto';
import { existsSync, mkdirSync, readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';

import { acceptDisclaimer, APP_BOOTED, DISCLAIMER_SHOWN, PAGE_STILL, saveScreenshot, startApplication, waitForPage } from './harness.js';
import { inPage, storedNavigations } from './navigationPage.js';

const LFPN = { lat: 48.7519, lng: 2.1061, icao: 'LFPN' };
const LFOB = { lat: 49.4544, lng: 2.1128, icao: 'LFOB' };
const NAME = 'Toussus → Beauvais <b>été</b>';
const HEADER = 'VENTREL_ENC_V1:';

// Lecture du fichier par le module crypto de Node, avec la clé intégrée de l'application.
function decryptFile(text) {
  const bytes = Buffer.from(text.slice(HEADER.length), 'base64');
  const key = pbkdf2Sync('Vtl-Nav#Export!2026x', Buffer.from('ventrel-navsalt'), 100000, 32, 'sha256');
  const decipher = createDecipheriv('aes-256-gcm', key, bytes.subarray(0, 12));
  decipher.setAuthTag(bytes.subarray(bytes.length - 16));
  return Buffer.concat([decipher.update(bytes.subarray(12, bytes.length - 16)), decipher.final()]).toString('utf8');
}

describe('fichiers d’échange dans la vraie fenêtre', () => {
  let app;
  let exportPath;

  before(async () => {
    // Le dialogue d'enregistrement est remplacé par la variable d'essai de la coquille : il répond
    // ce chemin, l'écriture reste celle de l'application.
    app = await startApplication({
      beforeLaunch: (sandbox) => {
        const folder = path.join(sandbox.home, 'exports');
        mkdirSync(folder, { recursive: true });
        exportPath = path.join(folder, 'vol.json');
        sandbox.env.VENTREL_TEST_SAVE_DIALOG_PATH = exportPath;
      },
    });
    await waitForPage(app.driver, DISCLAIMER_SHOWN);
  });

  after(async () => {
    await app?.stop();
  });

  test('export de la navigation ouverte par le bouton, fichier sur le disque, import par le champ fichier', async () => {
    const { driver } = app;
    // Sous charge, la navigation créée pendant le démarrage croisait la réouverture de la dernière
    // navigation, et le clic d'export pouvait précéder la publication des commandes.
    await waitForPage(driver, APP_BOOTED, 60_000);
    const created = await inPage(driver, `
      manager.promptNewFlightPlan();
      document.getElementById('newRouteName').value = ${JSON.stringify(NAME)};
      picker.setPickedAirfield(document.getElementById('newRouteDeparture'), ${JSON.stringify(LFPN)});
      picker.setPickedAirfield(document.getElementById('newRouteArrival'), ${JSON.stringify(LFOB)});
      return manager.confirmNewFlightPlan();`);
    assert.equal(created, true);
    const [stored] = await storedNavigations(driver);

    await acceptDisclaimer(driver);
    await driver.findElement({ id: 'saveBtn' }).click();
    await waitForPage(driver, "document.getElementById('savePanel').classList.contains('open')");
    await waitForPage(driver, "document.getElementById('exportActiveNavBtn').disabled === false");
    // Le panneau s'ouvre en glissant : un clic pendant l'animation visait le bouton là où il n'était
    // pas encore (vu sous charge, aucun fichier écrit).
    await waitForPage(driver, PAGE_STILL);
    await inPage(driver, `document.getElementById('exportActiveNavBtn').addEventListener('click', () => {
      window.__exportClicks = (window.__exportClicks ?? 0) + 1;
    }, { capture: true });`);
    await driver.findElement({ id: 'exportActiveNavBtn' }).click();
    await driver.wait(() => existsSync(exportPath), 20_000, 'fichier exporté').catch(async (error) => {
      const seen = await inPage(driver, `return {
        clicks: window.__exportClicks ?? 0,
        action: typeof window.exportActiveNav,
        booted: performance.getEntriesByName('ventrel:map-ready').length > 0,
        alert: document.querySelector('dialog.app-alert[open]')?.textContent ?? null,
      };`);
      throw new Error(`${error.message} ${JSON.stringify(seen)}`);
    });
    const text = readFileSync(exportPath, 'utf8');
    assert.ok(text.startsWith(HEADER));
    assert.deepEqual(JSON.parse(decryptFile(text)), [stored], 'le document tel que gardé par la base');
    assert.deepEqual(readdirNames(path.dirname(exportPath)), ['vol.json'], 'aucun fichier temporaire laissé');

    // Même nom déjà présent : l'import ne reprend rien, et le dit.
    const alertText = "return document.querySelector('dialog.app-alert[open] .app-alert-message')?.textContent ?? null;";
    const dismissAlert = async () => {
      await driver.findElement({ css: 'dialog.app-alert[open] button' }).click();
      await waitForPage(driver, "document.querySelector('dialog.app-alert[open]') === null");
    };
    await driver.findElement({ id: 'importNavsInput' }).sendKeys(exportPath);
    await driver.wait(async () => (await inPage(driver, alertText)) !== null, 10_000, 'compte rendu de l’import');
    assert.equal(await inPage(driver, alertText), `0 plan de vol importé. Nom déjà utilisé, non importé : ${NAME}.`);
    assert.equal((await storedNavigations(driver)).length, 1);
    assert.ok(await saveScreenshot(driver, 'navigation-files-import-skipped'));
    await dismissAlert();

    // Navigation supprimée, puis reprise du fichier : elle revient sous un identifiant neuf.
    assert.equal(await inPage(driver, 'return manager.deleteNav(0, { confirmed: true });'), true);
    assert.equal((await storedNavigations(driver)).length, 0);
    await driver.findElement({ id: 'importNavsInput' }).sendKeys(exportPath);
    await driver.wait(async () => (await storedNavigations(driver)).length === 1, 10_000, 'navigation importée');
    await driver.wait(async () => (await inPage(driver, alertText)) === '1 plan de vol importé.', 10_000, 'import annoncé');
    await dismissAlert();
    const [imported] = await storedNavigations(driver);
    assert.notEqual(imported.id, stored.id);
    assert.deepEqual({ ...imported, id: stored.id }, stored);

    await driver.findElement({ id: 'openNavLibrary' }).click();
    await waitForPage(driver, "document.getElementById('navLibraryDialog').open === true");
    assert.equal(await driver.executeScript("return document.querySelector('#navList .nav-item-name')?.textContent;"), NAME);
    assert.equal(await driver.executeScript("return document.querySelector('#navList b');"), null, 'nom montré comme texte');
    assert.ok(await saveScreenshot(driver, 'navigation-files-import'));
  });
});

function readdirNames(folder) {
  return readdirSync(folder).sort();
}
