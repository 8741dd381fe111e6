import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import webdriver from 'selenium-webdriver';

import { addAircraftFromLibrary, clickText, goTo, openPanel, screenIs, typeNamed } from './aircraftPanelDriver.js';
import { acceptDisclaimer, invokeFromPage, saveScreenshot, useApplication, waitForPage } from './harness.js';

const { By } = webdriver;

const AIRCRAFT_NAME = 'Robin <b>DR400</b>';
// Domaine de centrage en mm et kg ; le pilote tapé trop lourd en sort par le haut.
const VERTICES = [[900, 500], [1100, 500], [1100, 1000], [950, 1000]];

const verdict = (driver) => driver.executeScript(
  "return document.querySelector('#aircraftScreen .aircraft-verdict')?.textContent ?? null;");

describe('écrans avion dans la vraie fenêtre', () => {
  const session = useApplication({ accept: true });

  test('un avion créé aux écrans, chargé hors de son domaine, est signalé et retrouvé au redémarrage', async () => {
    const { driver } = session.app;
    await addAircraftFromLibrary(driver);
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

    await session.app.restart();
    await acceptDisclaimer(session.app.driver);
    await openPanel(session.app.driver);
    await waitForPage(session.app.driver, screenIs('library'));
    await session.app.driver.findElement(By.css(`#aircraftScreen [data-aircraft-id="${stored.id}"]`)).click();
    await waitForPage(session.app.driver, screenIs('aircraft'));
    await goTo(session.app.driver, 'weightBalance');
    await goTo(session.app.driver, 'envelope');
    assert.equal(await verdict(session.app.driver), 'Centrage hors enveloppe · Total 1100.0 kg');
    const markup = await session.app.driver.executeScript("return document.getElementById('aircraftScreen').innerHTML;");
    assert.doesNotMatch(markup, /<b>/);
    await saveScreenshot(session.app.driver, 'aircraft-envelope-after-restart');
  });

  test('check-lists : une check-list créée aux écrans, ses éléments écrits, la suppression d’un élément demandée puis annulée', async () => {
    const { driver } = session.app;
    await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      import('./src/js/aircraft/AircraftPanel.js').then(({ showAircraftScreen }) => done(showAircraftScreen('library')));`);
    await waitForPage(driver, screenIs('library'));
    const aircraftId = await driver.executeScript("return document.querySelector('#aircraftScreen [data-aircraft-id]').getAttribute('data-aircraft-id');");
    await driver.findElement(By.css(`#aircraftScreen [data-aircraft-id="${aircraftId}"]`)).click();
    await waitForPage(driver, screenIs('aircraft'));
    await goTo(driver, 'checklists');
    await clickText(driver, 'Ajouter une check-list');
    await waitForPage(driver, screenIs('checklist'));
    await typeNamed(driver, 'checklistName', 'Avant <i>décollage</i>');
    const labels = ['Verrière fermée et verrouillée', 'Compensateur au neutre'];
    for (let i = 0; i < labels.length; i += 1) {
      await clickText(driver, 'Ajouter un élément');
      await waitForPage(driver, `document.querySelectorAll('#aircraftScreen [name="itemLabel"]').length === ${i + 1}`);
      await typeNamed(driver, 'itemLabel', labels[i], i);
    }
    await driver.executeScript('document.activeElement?.blur();');
    await driver.findElement(By.css('#aircraftScreen .aircraft-checklist-item .aircraft-delete')).click();
    await waitForPage(driver, "document.querySelector('#aircraftScreen .aircraft-confirm-question')?.textContent === 'Supprimer cet élément ?'");
    assert.ok(await saveScreenshot(driver, 'aircraft-checklist-delete'));
    await clickText(driver, 'Annuler');
    await clickText(driver, 'Retour');
    await waitForPage(driver, screenIs('checklists'));
    const rows = await driver.executeScript(
      "return [...document.querySelectorAll('#aircraftScreen .aircraft-row')].map((row) => row.textContent);");
    assert.deepEqual(rows, ['Avant <i>décollage</i>2 élément(s)']);
    assert.ok(await saveScreenshot(driver, 'aircraft-checklists'));

    const reply = await invokeFromPage(driver, 'db_get_aircraft_profiles');
    assert.equal(reply.ok, true, JSON.stringify(reply.value));
    const [checklist] = reply.value.find((profile) => profile.id === aircraftId).checklists;
    assert.equal(checklist.name, 'Avant <i>décollage</i>');
    assert.deepEqual(checklist.items.map((item) => [item.label, item.done]), labels.map((label) => [label, false]));
  });
});
