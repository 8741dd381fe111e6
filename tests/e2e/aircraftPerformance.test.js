import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import webdriver from 'selenium-webdriver';

import { clickText, goTo, openPanel, screenIs } from './aircraftPanelDriver.js';
import { invokeFromPage, saveScreenshot, useApplication, waitForPage } from './harness.js';

const { By, Key } = webdriver;

const AIRCRAFT_NAME = 'Robin DR400-120';
// 120 L utilisables : 30 L/h donnent 4:00 d'autonomie, 440 NM à 110 kt.
const TANK = { id: 'tank-main', name: 'Principal', armMm: 1100, capacityL: 125, unusableL: 5, defaultQtyL: 100 };

const derivedCells = (driver) => driver.executeScript(`
  const row = document.querySelector('#aircraftScreen [data-entry-id]');
  return [row.querySelector('.aircraft-cruise-endurance').textContent, row.querySelector('.aircraft-cruise-range').textContent];`);

// Frappe au clavier dans le champ nommé, vidé d'abord sans événement ; le champ reste focalisé.
// Un rendu qui suit la navigation peut remplacer le champ trouvé : on le cherche de nouveau.
async function typeNamed(driver, name, text) {
  for (let attempt = 0; ; attempt += 1) {
    try {
      const input = await driver.findElement(By.css(`#aircraftScreen [name="${name}"]`));
      await driver.executeScript('arguments[0].value = "";', input);
      await input.sendKeys(text);
      return input;
    } catch (error) {
      if (attempt >= 20 || !['StaleElementReferenceError', 'ElementNotInteractableError'].includes(error.name)) throw error;
      await driver.sleep(100);
    }
  }
}

// La capture peut montrer une image en retard sur la page : on laisse passer deux images peintes.
async function screenshot(driver, name) {
  await driver.executeAsyncScript('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));');
  await driver.sleep(150);
  await saveScreenshot(driver, name);
}

describe('écrans de performances dans la vraie fenêtre', () => {
  const session = useApplication({ accept: true });

  test('profil de croisière saisi au clavier : autonomie et distance suivent la frappe, le profil est écrit', async () => {
    const { driver } = session.app;
    await openPanel(driver);
    await waitForPage(driver, screenIs('library'));
    await clickText(driver, 'Ajouter un avion');
    await waitForPage(driver, screenIs('aircraft'));
    await typeNamed(driver, 'name', AIRCRAFT_NAME + Key.ENTER);
    await waitForPage(driver, `document.querySelector('#aircraftScreen .aircraft-screen-title').textContent === ${JSON.stringify(AIRCRAFT_NAME)}`);
    // Le réservoir est posé par le gestionnaire : ses écrans ne sont pas l'objet de cet essai.
    const aircraftId = await driver.executeAsyncScript(`
      const [name, tank, done] = arguments;
      import('./src/js/aircraft/AircraftManager.js').then(async (manager) => {
        const profile = manager.listAircraftProfiles().find((candidate) => candidate.name === name);
        await manager.updateAircraftProfile(profile.id, (doc) => { doc.fuel.tanks.push(tank); });
        done(profile.id);
      });`, AIRCRAFT_NAME, TANK);

    await goTo(driver, 'performance');
    await goTo(driver, 'cruise');
    assert.equal(await driver.executeScript("return document.getElementById('aircraftPanel').classList.contains('is-wide');"), false);
    await clickText(driver, 'Ajouter un profil de croisière');
    await waitForPage(driver, screenIs('cruiseProfile'));
    assert.equal(await driver.executeScript("return document.getElementById('aircraftPanel').classList.contains('is-wide');"), true);
    await typeNamed(driver, 'cruiseName', 'Économique' + Key.ENTER);
    await clickText(driver, 'Ajouter une ligne');
    await waitForPage(driver, "document.querySelectorAll('#aircraftScreen [data-entry-id]').length === 1");
    assert.deepEqual(await derivedCells(driver), ['—', '—']);

    await typeNamed(driver, 'entryAltitude', '4500');
    await typeNamed(driver, 'entryBurn', '30');
    assert.deepEqual(await derivedCells(driver), ['4:00', '—']);
    await typeNamed(driver, 'entryPower', '2400 tr/min');
    const speed = await typeNamed(driver, 'entrySpeed', '11');
    assert.deepEqual(await derivedCells(driver), ['4:00', '44']);
    await speed.sendKeys('0');
    assert.deepEqual(await derivedCells(driver), ['4:00', '440']);
    // Toujours le même champ, toujours focalisé : aucun rendu pendant la frappe (un champ remplacé serait périmé).
    assert.equal(await driver.executeScript('return document.activeElement === arguments[0];', speed), true);
    await screenshot(driver, 'aircraft-cruise-profile');
    await speed.sendKeys(Key.ENTER);

    await driver.wait(async () => {
      const reply = await invokeFromPage(driver, 'db_get_aircraft_profiles');
      const entry = reply.value?.find((profile) => profile.id === aircraftId)?.performance.cruise.profiles[0]?.entries[0];
      return entry?.speedKt === 110;
    }, 10_000, 'ligne de croisière écrite');
    const reply = await invokeFromPage(driver, 'db_get_aircraft_profiles');
    assert.equal(reply.ok, true, JSON.stringify(reply.value));
    const cruise = reply.value.find((profile) => profile.id === aircraftId).performance.cruise;
    assert.equal(cruise.profiles.length, 1);
    assert.equal(cruise.profiles[0].name, 'Économique');
    const [entry] = cruise.profiles[0].entries;
    assert.deepEqual(
      { altitudeFt: entry.altitudeFt, powerSetting: entry.powerSetting, speedKt: entry.speedKt, burnLph: entry.burnLph },
      { altitudeFt: 4500, powerSetting: '2400 tr/min', speedKt: 110, burnLph: 30 },
    );
    assert.deepEqual(await derivedCells(driver), ['4:00', '440']);

    await clickText(driver, 'Retour');
    await waitForPage(driver, screenIs('cruise'));
    assert.equal(await driver.executeScript("return document.getElementById('aircraftPanel').classList.contains('is-wide');"), false);
    const row = await driver.executeScript("return document.querySelector('#aircraftScreen [data-screen=\"cruiseProfile\"] .aircraft-row-sub').textContent;");
    assert.equal(row, '1 ligne(s) · 110 kt · 30.0 L/h');
    await screenshot(driver, 'aircraft-cruise');

    // Les autres écrans de performances, vus dans la fenêtre.
    await clickText(driver, 'Retour');
    await waitForPage(driver, screenIs('performance'));
    await screenshot(driver, 'aircraft-performance');
    await goTo(driver, 'climb');
    await typeNamed(driver, 'seaLevelRate', '700' + Key.ENTER);
    await typeNamed(driver, 'seaLevelBurn', '32' + Key.ENTER);
    await waitForPage(driver, `document.querySelector('#aircraftScreen .aircraft-interpolated')?.textContent === 'À 0 ft : 700 ft/min · 32.0 L/h'`, 10_000);
    await screenshot(driver, 'aircraft-climb');
    await clickText(driver, 'Retour');
    await waitForPage(driver, screenIs('performance'));
    await goTo(driver, 'glide');
    await typeNamed(driver, 'glideSpeed', '70' + Key.ENTER);
    await typeNamed(driver, 'sinkRate', '650' + Key.ENTER);
    await waitForPage(driver, `document.querySelector('#aircraftScreen .aircraft-glide-distance')?.textContent === 'Distance de plané depuis l’altitude par défaut : 0.0 NM'`, 10_000);
    await screenshot(driver, 'aircraft-glide');
  });
});
