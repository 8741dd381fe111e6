import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { acceptDisclaimer, startApplication, waitForPage } from './harness.js';

const classesOf = (driver, ...ids) => driver.executeScript(
  'return arguments[0].map((id) => [id, [...document.getElementById(id).classList].filter((c) => c === "open" || c === "active")]);',
  ids,
);
const openAlerts = (driver) => driver.executeScript(
  "return [...document.querySelectorAll('dialog.app-alert[open]')].map((dialog) => dialog.querySelector('p').textContent);",
);
// L'alerte suivante s'ouvre sur l'événement « close » de la précédente, qui arrive après le clic.
async function waitForAlerts(driver, expected) {
  let seen;
  await driver.wait(async () => {
    seen = await openAlerts(driver);
    return JSON.stringify(seen) === JSON.stringify(expected);
  }, 5000).catch(() => {});
  assert.deepEqual(seen, expected);
}

// Vrais clics dans la fenêtre de l'application, démarrage terminé.
describe('panneaux, actions déclarées, alertes et saisies dans la fenêtre', () => {
  let app;

  before(async () => {
    app = await startApplication();
    await acceptDisclaimer(app.driver);
    await waitForPage(app.driver, "typeof window.togglePanel === 'function'");
  });

  after(async () => {
    await app?.stop();
  });

  test('un bouton déclaré ouvre son panneau, un autre le remplace, un appui ailleurs le ferme', async () => {
    await app.driver.findElement({ id: 'settingsBtn' }).click();
    assert.deepEqual(await classesOf(app.driver, 'settingsPanel', 'settingsBtn'), [['settingsPanel', ['open']], ['settingsBtn', ['active']]]);
    await app.driver.findElement({ id: 'tracksBtn' }).click();
    assert.deepEqual(await classesOf(app.driver, 'settingsPanel', 'settingsBtn', 'tracksPanel'), [
      ['settingsPanel', []], ['settingsBtn', []], ['tracksPanel', ['open']],
    ]);
    await app.driver.findElement({ id: 'map' }).click();
    assert.deepEqual(await classesOf(app.driver, 'tracksPanel', 'tracksBtn'), [['tracksPanel', []], ['tracksBtn', []]]);
  });

  test('une déclaration hors de la liste n’exécute rien', async () => {
    await app.driver.executeScript(`
      window.__ran = false;
      const button = document.createElement('button');
      button.id = 'intrus';
      button.dataset.action = 'eval:window.__ran=true';
      button.textContent = 'intrus';
      button.style.cssText = 'position:fixed;left:200px;top:300px;z-index:5000';
      document.body.append(button);`);
    await app.driver.findElement({ id: 'intrus' }).click();
    assert.equal(await app.driver.executeScript('return window.__ran'), false);
    assert.match(app.driverLog(), /\[actions\] action refusée ou inconnue : eval:window.__ran=true/);
  });

  test('les alertes passent une à une, la saisie numérique accepte la virgule', async () => {
    await app.driver.executeAsyncScript(`
      const done = arguments[0];
      import('./src/js/ui/AppAlert.js').then(({ showAppAlert }) => {
        showAppAlert('Premier message');
        showAppAlert('Second message');
        done();
      });`);
    await waitForAlerts(app.driver, ['Premier message']);
    await app.driver.findElement({ css: 'dialog.app-alert[open] button' }).click();
    await waitForAlerts(app.driver, ['Second message']);
    await app.driver.findElement({ css: 'dialog.app-alert[open] button' }).click();
    await waitForAlerts(app.driver, []);

    await app.driver.executeAsyncScript(`
      const done = arguments[0];
      import('./src/js/ui/AppPrompt.js').then(({ appPrompt }) => {
        window.__answer = appPrompt({ title: 'Contrainte', label: 'Altitude', unit: 'ft', numeric: true });
        done();
      });`);
    const input = await app.driver.findElement({ css: 'dialog.app-prompt[open] input' });
    await input.sendKeys('2500,5');
    const [, ok] = await app.driver.findElements({ css: 'dialog.app-prompt[open] .route-dialog-actions button' });
    await ok.click();
    assert.equal(await app.driver.executeAsyncScript('window.__answer.then(arguments[0]);'), '2500,5');
  });
});
