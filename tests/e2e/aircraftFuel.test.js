import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { addAircraftFromLibrary, clickText, goTo, screenIs, typeNamed } from './aircraftPanelDriver.js';
import { invokeFromPage, saveScreenshot, useApplication, waitForPage } from './harness.js';

const LITRES_PER_US_GALLON = 3.785411784;

async function storedAircraft(driver, id) {
  const reply = await invokeFromPage(driver, 'db_get_aircraft_profiles');
  assert.equal(reply.ok, true, JSON.stringify(reply.value));
  return reply.value.find((profile) => profile.id === id);
}

const editedId = (driver) => driver.executeAsyncScript(`
  const done = arguments[arguments.length - 1];
  import('./src/js/aircraft/AircraftManager.js').then(({ listAircraftProfiles }) => done(listAircraftProfiles().at(-1).id));`);

describe('carburant de l’avion dans la vraie fenêtre', () => {
  const session = useApplication({ accept: true });

  test('un réservoir saisi en gallons US est écrit en litres ; l’éditeur des transferts va jusqu’au disponible exact', async () => {
    const { driver } = session.app;
    await addAircraftFromLibrary(driver);
    const id = await editedId(driver);
    await typeNamed(driver, 'name', 'Robin DR400-120 Petit Prince');

    await goTo(driver, 'fuel');
    await typeNamed(driver, 'volumeUnit', 'usgal');
    await waitForPage(driver, "document.querySelector('#aircraftScreen .aircraft-density-note')?.textContent === 'Densité 0.72 kg/L · volumes en gal US'");
    await clickText(driver, 'Ajouter un réservoir');
    await waitForPage(driver, screenIs('tank'));
    await typeNamed(driver, 'tankName', 'Réservoir principal de fuselage');
    await typeNamed(driver, 'tankCapacity', '10');
    await typeNamed(driver, 'tankDefaultQty', '8');
    await typeNamed(driver, 'tankUnusable', '0.5');
    // Plus que la capacité : refusé en clair, rien d'écrit.
    const fieldError = (name) => driver.executeScript(
      `return document.querySelector('#aircraftScreen [name="${name}"]').closest('.aircraft-field').querySelector('.aircraft-field-error')?.textContent ?? null;`);
    const beforeRefused = JSON.stringify(await storedAircraft(driver, id));
    await typeNamed(driver, 'tankDefaultQty', '500');
    assert.equal(await fieldError('tankDefaultQty'), 'Plus que la capacité du réservoir (10 gal US) : valeur inchangée');
    assert.equal(await driver.executeScript("return document.querySelector('#aircraftScreen [name=\"tankDefaultQty\"]').value;"), '8');
    assert.equal(JSON.stringify(await storedAircraft(driver, id)), beforeRefused);
    await saveScreenshot(driver, 'aircraft-fuel-tank-refused');
    await typeNamed(driver, 'tankDefaultQty', '8');
    await saveScreenshot(driver, 'aircraft-fuel-tank');

    const stored = await storedAircraft(driver, id);
    const [tank] = stored.fuel.tanks;
    assert.ok(Math.abs(tank.capacityL - 10 * LITRES_PER_US_GALLON) < 1e-9, `capacité ${tank.capacityL}`);
    assert.ok(Math.abs(tank.capacityL - 37.854) < 0.001);
    assert.equal(stored.units.volume, 'usgal');

    await clickText(driver, 'Retour');
    await waitForPage(driver, screenIs('fuel'));
    const row = await driver.executeScript("return document.querySelector('#aircraftScreen [data-screen=\"tank\"]').textContent;");
    assert.equal(row, 'Réservoir principal de fuselage10 gal US');
    await typeNamed(driver, 'taxiTakeoff', '1');
    await typeNamed(driver, 'holding', '30');
    await waitForPage(driver, "document.querySelector('#aircraftScreen [name=\"taxiTakeoff\"]').value === '1'");
    const { consumption } = (await storedAircraft(driver, id)).fuel;
    assert.ok(Math.abs(consumption.taxiTakeoffL - LITRES_PER_US_GALLON) < 1e-9, `roulage ${consumption.taxiTakeoffL}`);
    assert.equal(consumption.holdingMin, 30);
    for (const [name, typed, error] of [
      ['taxiTakeoff', '-1', 'Au moins 0 gal US : valeur inchangée'],
      ['taxiTakeoff', 'abc', '« abc » n’est pas un nombre : valeur inchangée'],
      ['contingency', '5000', 'Au plus 100 % : valeur inchangée'],
    ]) {
      await typeNamed(driver, name, typed);
      assert.equal(await fieldError(name), error, `${name} ${typed}`);
    }
    assert.deepEqual((await storedAircraft(driver, id)).fuel.consumption, consumption, 'consommations inchangées');
    await saveScreenshot(driver, 'aircraft-fuel-screen-refused');
    await typeNamed(driver, 'contingency', '10');
    await saveScreenshot(driver, 'aircraft-fuel-screen');

    // L'éditeur des transferts, monté dans le panneau avion à la place de l'écran (qui se redessine à
    // chaque écriture), enregistre par le gestionnaire ; poussé au maximum, il donne exactement la
    // quantité disponible.
    await driver.executeAsyncScript(`
      const [id, done] = arguments;
      Promise.all([import('./src/js/aircraft/AircraftPanel.js'), import('./src/js/aircraft/AircraftManager.js')])
        .then(([{ fuelTransferEditor }, { aircraftProfileById, updateAircraftProfile }]) => {
          const editor = fuelTransferEditor(aircraftProfileById(id), {
            current: () => aircraftProfileById(id),
            commit: (burnSequence) => updateAircraftProfile(id, (doc) => { doc.fuel.burnSequence = burnSequence; }),
          });
          editor.id = 'transferEditorUnderTest';
          document.getElementById('aircraftScreen').hidden = true;
          document.getElementById('aircraftPanel').append(editor);
          done();
        });`, id);
    await driver.executeScript("[...document.querySelectorAll('#transferEditorUnderTest button')].at(-1).click();");
    await waitForPage(driver, "document.querySelectorAll('#transferEditorUnderTest input[type=\"range\"]').length === 1");
    await driver.executeScript(`
      const slider = document.querySelector('#transferEditorUnderTest input[type="range"]');
      slider.value = '0';
      slider.dispatchEvent(new Event('input'));
      slider.dispatchEvent(new Event('change'));`);
    await driver.sleep(150);
    assert.equal((await storedAircraft(driver, id)).fuel.burnSequence[0].transferL, 0);
    await driver.executeScript(`
      const slider = document.querySelector('#transferEditorUnderTest input[type="range"]');
      slider.value = slider.max;
      slider.dispatchEvent(new Event('input'));
      slider.dispatchEvent(new Event('change'));`);
    await driver.sleep(150);
    const sliderMax = await driver.executeScript("return document.querySelector('#transferEditorUnderTest input[type=\"range\"]').max;");
    assert.equal(sliderMax, '7.5');
    const after = await storedAircraft(driver, id);
    const [loaded] = after.fuel.tanks;
    assert.equal(after.fuel.burnSequence[0].transferL, loaded.defaultQtyL - loaded.unusableL);
    await saveScreenshot(driver, 'aircraft-fuel-transfers');
  });
});
