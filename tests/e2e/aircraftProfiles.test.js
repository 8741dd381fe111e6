import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';

import { DISCLAIMER_SHOWN, buildDir, invokeFromPage, startApplication, waitForPage } from './harness.js';

const invokeTool = path.join(buildDir, 'tools', 'ventrel-invoke');

// Profil plat d'une installation ancienne, écrit par le vrai répartiteur avant le lancement.
const FLAT_PROFILE = {
  id: 'flat-e2e',
  name: 'DR400 ancien',
  groundSpeedKt: 110,
  climbRateFpm: 700,
  descentRateFpm: 500,
  fuelBurnLph: 30,
  fuelCapacityL: 110,
  tickIntervalMin: 2,
  createdAt: '2024-03-01T08:00:00+00:00',
  updatedAt: '2024-03-02T09:30:00+00:00',
};

const CREATED_NAME = 'Robin <b>DR401</b>';

function inPage(driver, body) {
  return driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    (async () => {
      const manager = await import('./src/js/aircraft/AircraftManager.js');
      ${body}
    })().then(done, (error) => done({ error: String(error?.stack ?? error) }));`);
}

const libraryState = (driver) => inPage(driver, `
  return {
    ids: manager.listAircraftProfiles().map((profile) => profile.id),
    selected: manager.selectedAircraftId(),
    names: [...document.getElementById('aircraftProfileSelect').options].map((option) => option.textContent),
    gs: document.getElementById('gs').value,
    fuelCapacity: document.getElementById('aircraftFuelCapacity').value,
  };`);

async function storedProfiles(driver) {
  const reply = await invokeFromPage(driver, 'db_get_aircraft_profiles');
  assert.equal(reply.ok, true, JSON.stringify(reply.value));
  return reply.value;
}

// Attend la fin du chargement de la bibliothèque (le démarrage tourne pendant l'avertissement).
const libraryHolds = (driver, id) => driver.wait(async () => {
  const { ids } = await libraryState(driver);
  return Array.isArray(ids) && ids.includes(id);
}, 20_000, `bibliothèque avec ${id}`);

describe('profils avion dans la vraie fenêtre', () => {
  let app;
  let createdId;

  before(async () => {
    app = await startApplication({
      beforeLaunch(sandbox) {
        execFileSync(invokeTool, ['db_put_aircraft_profile', JSON.stringify({ profile: FLAT_PROFILE })], { env: sandbox.env });
      },
    });
    await waitForPage(app.driver, DISCLAIMER_SHOWN);
  });

  after(async () => {
    await app?.stop();
  });

  test('un profil plat de la base est migré et réécrit avec ses identifiants dérivés, sans changer sa date', async () => {
    await libraryHolds(app.driver, 'flat-e2e');
    const [stored] = await storedProfiles(app.driver);
    assert.equal(stored.schemaVersion, 2);
    assert.equal(stored.updatedAt, FLAT_PROFILE.updatedAt);
    assert.deepEqual(stored.fuel.tanks.map((tank) => [tank.id, tank.capacityL]), [['tank-flat-e2e-1', 110]]);
    assert.deepEqual(stored.performance.cruise.profiles.map((profile) => profile.id), ['cruise-flat-e2e-1']);
    const state = await libraryState(app.driver);
    assert.deepEqual([state.ids, state.selected, state.gs, state.fuelCapacity], [['flat-e2e'], 'flat-e2e', '110', '110']);
  });

  test('un avion créé par le gestionnaire est écrit, reste sélectionné au redémarrage et son nom reste du texte', async () => {
    const created = await inPage(app.driver, `
      const profile = await manager.addAircraftProfile();
      const edited = await manager.updateSelectedAircraftProfile((draft) => {
        draft.name = ${JSON.stringify(CREATED_NAME)};
        draft.groundSpeedKt = 105;
        // Sans table de croisière, la vitesse de navigation est la vitesse plate.
        draft.performance.cruise.profiles = [];
        draft.fuel.tanks = [{ id: 'main', name: 'Principal', capacityL: 120, unusableL: 4, defaultQtyL: 80, armMm: 1100 }];
      });
      return { id: profile.id, editedId: edited.id, selected: manager.selectedAircraftId() };`);
    assert.equal(created.error, undefined, created.error);
    createdId = created.id;
    assert.deepEqual([created.editedId, created.selected], [createdId, createdId]);
    const stored = (await storedProfiles(app.driver)).find((profile) => profile.id === createdId);
    assert.deepEqual([stored.name, stored.groundSpeedKt, stored.fuel.tanks[0].id], [CREATED_NAME, 105, 'main']);
    assert.equal(stored.weightBalance.loadPoints.find((point) => point.kind === 'tank').id, 'load-main');

    await app.restart();
    await waitForPage(app.driver, DISCLAIMER_SHOWN);
    await libraryHolds(app.driver, createdId);
    const state = await libraryState(app.driver);
    assert.equal(state.selected, createdId);
    assert.deepEqual(state.ids.slice().sort(), [createdId, 'flat-e2e'].sort());
    assert.ok(state.names.includes(CREATED_NAME), JSON.stringify(state.names));
    assert.equal(state.gs, '105');
    // Capacité des réservoirs utilisable : 120 - 4.
    assert.equal(state.fuelCapacity, '116');
    const markup = await app.driver.executeScript("return document.getElementById('aircraftProfileSelect').innerHTML;");
    assert.doesNotMatch(markup, /<b>/);
  });
});
