import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import webdriver from 'selenium-webdriver';

import { clickText, goTo, openPanel, screenIs } from './aircraftPanel.js';
import { acceptDisclaimer, invokeFromPage, saveScreenshot, startApplication, waitForPage } from './harness.js';

const { By } = webdriver;

const AIRCRAFT_NAME = 'Robin <b>DR400</b>';
// Domaine de centrage en mm et kg ; le pilote tapé trop lourd en sort par le haut.
const VERTICES = [[900, 500], [1100, 500], [1100, 1000], [950, 1000]];

// Saisie par les gestionnaires du champ (valeur puis « change », comme à la sortie du champ) ;
// on attend que le rendu qui suit soit passé avant la saisie suivante.
async function typeNamed(driver, name, text, index = 0) {
  await driver.executeScript(`
    const [name, text, index] = arguments;
    const field = document.querySelectorAll('#aircraftScreen [name="' + name + '"]')[index];
    field.value = text;
    field.dispatchEvent(new Event('change'));`, name, text, index);
  await driver.sleep(150);
}

const verdict = (driver) => driver.executeScript(
  "return document.querySelector('#aircraftScreen .aircraft-verdict')?.textContent ?? null;");

describe('écrans avion dans la vraie fenêtre', () => {
  let app;

  before(async () => {
    app = await startApplication();
    await acceptDisclaimer(app.driver);
  });

  after(async () => {
    await app?.stop();
  });

  test('un avion créé aux écrans, chargé hors de son domaine, est signalé et retrouvé au redémarrage', async () => {
    const { driver } = app;
    await openPanel(driver);
    await waitForPage(driver, screenIs('library'));
    await clickText(driver, 'Ajouter un avion');
    await waitForPage(driver, screenIs('aircraft'));
    await typeNamed(driver, 'name', AIRCRAFT_NAME);
    await waitForPage(driver, `document.querySelector('#aircraftScreen .aircraft-screen-title').textContent === ${JSON.stringify(AIRCRAFT_NAME)}`);

    await goTo(driver, 'weightBalance');
    await typeNamed(driver, 'emptyWeight', '600');
    await typeNamed(driver, 'emptyArm', '1000');
    await clickText(driver, 'Ajouter un point de chargement');
    await waitForPage(driver, screenIs('loadPoint'));
    await typeNamed(driver, 'pointName', 'Pilote');
    await typeNamed(driver, 'pointArm', '1000');
    await typeNamed(driver, 'pointDefaultWeight', '500');
    await clickText(driver, 'Retour');
    await waitForPage(driver, screenIs('weightBalance'));

    await goTo(driver, 'envelope');
    for (let i = 0; i < VERTICES.length; i += 1) {
      await clickText(driver, 'Ajouter un sommet');
      await waitForPage(driver, `document.querySelectorAll('#aircraftScreen .aircraft-vertex-row').length === ${i + 1}`);
    }
    for (const [index, [armMm, weightKg]] of VERTICES.entries()) {
      await typeNamed(driver, 'vertexArm', String(armMm), index);
      await typeNamed(driver, 'vertexWeight', String(weightKg), index);
    }
    await driver.wait(async () => (await verdict(driver)) === 'Centrage hors enveloppe · Total 1100.0 kg', 10_000, 'verdict hors enveloppe');
    assert.equal(await driver.findElements(By.css('#aircraftScreen .cg.cg-out')).then((nodes) => nodes.length), 1);
    const shot = await saveScreenshot(driver, 'aircraft-envelope-outside');
    assert.ok(shot);

    const reply = await invokeFromPage(driver, 'db_get_aircraft_profiles');
    assert.equal(reply.ok, true, JSON.stringify(reply.value));
    const stored = reply.value.find((profile) => profile.name === AIRCRAFT_NAME);
    assert.ok(stored, 'avion écrit dans la base');
    assert.deepEqual(stored.weightBalance.envelope.vertices.map((vertex) => [vertex.armMm, vertex.weightKg]), VERTICES);

    await app.restart();
    await acceptDisclaimer(app.driver);
    await openPanel(app.driver);
    await waitForPage(app.driver, screenIs('library'));
    await app.driver.findElement(By.css(`#aircraftScreen [data-aircraft-id="${stored.id}"]`)).click();
    await waitForPage(app.driver, screenIs('aircraft'));
    await goTo(app.driver, 'weightBalance');
    await goTo(app.driver, 'envelope');
    assert.equal(await verdict(app.driver), 'Centrage hors enveloppe · Total 1100.0 kg');
    const markup = await app.driver.executeScript("return document.getElementById('aircraftScreen').innerHTML;");
    assert.doesNotMatch(markup, /<b>/);
    await saveScreenshot(app.driver, 'aircraft-envelope-after-restart');
  });
});
