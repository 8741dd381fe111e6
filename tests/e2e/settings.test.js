import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { acceptDisclaimer, invokeFromPage, saveScreenshot as saveFrame, startApplication, waitForPage } from './harness.js';

const MENU_READY = "document.getElementById('settingsPanel')?.dataset.settingsMenu === 'ready' && typeof window.togglePanel === 'function'";
const PANEL_OPEN = "document.getElementById('settingsPanel').classList.contains('open')";

// Ce que montre le panneau : titre, lignes listées avec leur nom et leur résumé, rubrique ouverte.
const panelView = (driver) => driver.executeScript(`
  const panel = document.getElementById('settingsPanel');
  const shown = (node) => node && !node.hidden && node.offsetParent !== null;
  return {
    title: document.getElementById('settingsPanelTitle').textContent,
    rows: [...document.getElementById('settingsMenu').children].filter(shown).map((row) => [
      row.querySelector('[data-settings-name], #settingsAircraftLabel').textContent,
      row.querySelector('[data-settings-summary]').textContent,
    ]),
    screen: [...panel.querySelectorAll('[data-settings-screen]')].filter(shown).map((s) => s.dataset.settingsScreen),
    back: shown(document.getElementById('settingsBackBtn')),
    lang: document.documentElement.lang,
    scale: document.documentElement.style.getPropertyValue('--ui-scale'),
  };`);

// La capture rend la dernière image peinte : deux images et un court délai après le dernier clic.
async function saveScreenshot(driver, name) {
  await driver.executeAsyncScript(`const done = arguments[0];
    requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 300)));`);
  return saveFrame(driver, name);
}

async function openSettings(driver) {
  await driver.findElement({ id: 'settingsBtn' }).click();
  await waitForPage(driver, PANEL_OPEN);
}

// Le résumé suit un tour de boucle après le clic.
async function clickAndSettle(driver, locator) {
  await driver.findElement(locator).click();
  await driver.executeAsyncScript('const done = arguments[0]; setTimeout(() => setTimeout(done, 0), 0);');
}

describe('paramètres dans la fenêtre', () => {
  let app;

  before(async () => {
    app = await startApplication();
    await acceptDisclaimer(app.driver);
    await waitForPage(app.driver, MENU_READY);
  });

  after(async () => {
    await app?.stop();
  });

  test('menu, rubrique, réglages gardés après redémarrage, bascule de langue', async () => {
    let { driver } = app;
    await openSettings(driver);
    const list = await panelView(driver);
    assert.equal(list.title, 'PARAMÈTRES');
    assert.equal(list.back, false);
    assert.deepEqual(list.screen, []);
    // Sans compte connecté, pas de ligne du compte ; la rubrique Application porte les mises à jour.
    assert.deepEqual(list.rows.map(([name]) => name), ['Langue et affichage', 'Avions', 'Route', 'Cartes et données', 'Application', 'Aide']);
    const summaries = Object.fromEntries(list.rows);
    assert.match(summaries['Langue et affichage'], /^Français · (Compact|Standard|Confort|Large)$/);
    assert.equal(summaries.Avions, '1 avion');
    assert.equal(summaries.Route, 'HDG Mag · aimant');
    assert.match(summaries['Cartes et données'], /^aucun pays · Cycle \d{4}$/);
    assert.equal(summaries.Aide, 'Manuel');
    await saveScreenshot(driver, 'settings-menu');

    await clickAndSettle(driver, { css: '[data-settings-open="display"]' });
    let view = await panelView(driver);
    assert.deepEqual([view.title, view.screen, view.back], ['Langue et affichage', ['display'], true]);
    await clickAndSettle(driver, { css: '[data-ui-scale="large"]' });
    assert.equal((await panelView(driver)).scale, '1.3');
    await clickAndSettle(driver, { css: '[data-language-option="en"]' });
    view = await panelView(driver);
    assert.deepEqual([view.title, view.screen, view.lang], ['Language and display', ['display'], 'en']);
    await saveScreenshot(driver, 'settings-display-en');

    // Rubrique Route : l'aimant hébergé coupe celui de la barre d'outils.
    await clickAndSettle(driver, { id: 'settingsBackBtn' });
    await clickAndSettle(driver, { css: '[data-settings-open="route"]' });
    await clickAndSettle(driver, { id: 'settingsSnapBtn' });
    assert.equal(await driver.executeScript("return document.getElementById('snapBtn').getAttribute('aria-pressed');"), 'false');
    await saveScreenshot(driver, 'settings-route-en');
    await clickAndSettle(driver, { id: 'settingsBackBtn' });
    view = await panelView(driver);
    assert.equal(view.title, 'SETTINGS');
    assert.deepEqual(view.rows, [
      ['Language and display', 'English · Large'], ['Aircraft', '1 aircraft'], ['Route', 'HDG Mag · no magnet'],
      ['Maps and data', summaries['Cartes et données'].replace('aucun pays', 'no country')],
      ['Application', summaries.Application], ['Help', 'Manual'],
    ]);
    await saveScreenshot(driver, 'settings-menu-en');

    // Les préférences sont dans la base avant l'arrêt.
    await driver.wait(async () => {
      const settings = await invokeFromPage(driver, 'db_get_settings');
      const prefs = settings.value?.prefs ?? {};
      return prefs.language === 'en' && prefs.uiScale === 'large' && prefs.routeSnapEnabled === false;
    }, 5000);

    await app.restart();
    driver = app.driver;
    await acceptDisclaimer(driver);
    await waitForPage(driver, MENU_READY);
    await openSettings(driver);
    view = await panelView(driver);
    assert.deepEqual([view.lang, view.scale, view.title], ['en', '1.3', 'SETTINGS']);
    assert.deepEqual(Object.fromEntries(view.rows)['Language and display'], 'English · Large');
    assert.deepEqual(Object.fromEntries(view.rows).Route, 'HDG Mag · no magnet');
    await saveScreenshot(driver, 'settings-menu-after-restart');

    // Retour au français : tous les noms et résumés suivent.
    await clickAndSettle(driver, { css: '[data-settings-open="display"]' });
    await clickAndSettle(driver, { css: '[data-language-option="fr"]' });
    await clickAndSettle(driver, { css: '[data-ui-scale="standard"]' });
    await clickAndSettle(driver, { id: 'settingsBackBtn' });
    view = await panelView(driver);
    assert.deepEqual([view.lang, view.scale, view.title], ['fr', '1', 'PARAMÈTRES']);
    assert.deepEqual(view.rows, [
      ['Langue et affichage', 'Français · Standard'], ['Avions', '1 avion'], ['Route', 'HDG Mag · sans aimant'],
      ['Cartes et données', summaries['Cartes et données']], ['Application', summaries.Application], ['Aide', 'Manuel'],
    ]);
  });

  test('la ligne Avions ouvre le panneau avion ; la rubrique Cartes et données ouvre le panneau des données', async () => {
    const { driver } = app;
    if (!(await driver.executeScript(`return ${PANEL_OPEN};`))) await openSettings(driver);
    await driver.findElement({ id: 'aircraftBtn' }).click();
    await waitForPage(driver, "document.getElementById('aircraftPanel').classList.contains('open')");
    assert.equal(await driver.executeScript(`return ${PANEL_OPEN};`), false);

    await openSettings(driver);
    await clickAndSettle(driver, { css: '[data-settings-open="data"]' });
    await saveScreenshot(driver, 'settings-data');
    await driver.findElement({ id: 'dataBtn' }).click();
    await waitForPage(driver, "document.getElementById('dataPanel').classList.contains('open')");
    assert.equal(await driver.executeScript(`return ${PANEL_OPEN};`), false);
  });
});
