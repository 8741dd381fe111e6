// Points personnels dans la vraie fenêtre : repli du navigateur recopié une fois dans la base,
// calque « Mes points », fiche (renommage, suppression), rien qui revienne au redémarrage ; et
// l'altitude du sol sous le pointeur dans la ligne d'état, sur la France installée.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';

import {
  acceptDisclaimer, demoDistributionDir, installFranceOnOaciChart, invokeFromPage, openOverlayPanel, saveScreenshot,
  useDemoApplication, waitForPage, waitForTilesPainted,
} from './harness.js';

const FALLBACK_KEY = 'ventrel_user_waypoints';
const MIGRATED_KEY = 'ventrel_user_waypoints_migrated';
// Copie d'une installation passée par le navigateur : elle doit rejoindre la base une fois.
const BROWSER_COPY = [{
  id: 'wpt-browser-1', name: 'Ferme <b>Dupont</b>', lat: 45.1802, lng: 5.7155, note: '',
  createdAt: '2026-03-01T08:00:00.000Z', updatedAt: '2026-03-01T08:00:00.000Z',
}];
const VIEW = { center: [5.74, 45.19], zoom: 10 };
const STARTED = "typeof window.toggleUserWaypoints === 'function'";

function inPage(driver, body, ...args) {
  return driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const args = Array.from(arguments).slice(0, -1);
    (async () => {
      const manager = await import('./src/js/tools/UserWaypointsManager.js');
      const { state } = await import('./src/js/state.js');
      ${body}
    })().then(done, (error) => done({ error: String(error?.stack ?? error) }));`, ...args);
}

const failed = (outcome) => (outcome && typeof outcome === 'object' && 'error' in outcome ? outcome.error : null);

async function storedWaypoints(driver) {
  const reply = await invokeFromPage(driver, 'db_get_user_waypoints');
  assert.equal(reply.ok, true, JSON.stringify(reply.value));
  return reply.value;
}

const shownLayer = (driver) => driver.executeScript(`
  return [...document.querySelectorAll('.user-waypoint-marker')].map((marker) => {
    const label = marker.querySelector('.user-waypoint-label');
    return { text: label.textContent, elements: label.children.length };
  });`);

async function restart(app) {
  await app.restart();
  await acceptDisclaimer(app.driver);
  await waitForPage(app.driver, STARTED);
}

async function showView(driver) {
  const done = await inPage(driver, 'state.map.getMaplibreMap().jumpTo(args[0]); return true;', VIEW);
  assert.equal(failed(done), null, failed(done));
  await waitForTilesPainted(driver);
}

describe('points personnels dans la vraie fenêtre', { skip: !existsSync(demoDistributionDir) && 'distribution de démonstration absente' }, () => {
  const session = useDemoApplication();

  test('repli recopié une fois, calque, fiche, renommage, suppression ; rien ne revient au redémarrage', async () => {
    const { app } = session;
    await installFranceOnOaciChart(app.driver);
    // Une installation qui a tenu ses points dans le navigateur, jamais recopiés.
    await app.driver.executeScript(`localStorage.setItem(arguments[0], arguments[1]); localStorage.removeItem(arguments[2]);`,
      FALLBACK_KEY, JSON.stringify(BROWSER_COPY), MIGRATED_KEY);
    await restart(app);
    assert.deepEqual((await storedWaypoints(app.driver)).map((entry) => entry.name), ['Ferme <b>Dupont</b>']);

    // Un point créé par la page.
    const added = await inPage(app.driver, 'return manager.addUserWaypoint({ lat: 45.2, lng: 5.78, name: "PONT" });');
    assert.equal(failed(added), null, failed(added));
    assert.match(added.id, /^wpt-/);
    assert.deepEqual((await storedWaypoints(app.driver)).map((entry) => entry.name).sort(), ['Ferme <b>Dupont</b>', 'PONT']);

    await showView(app.driver);
    assert.deepEqual(await shownLayer(app.driver), [{ text: 'Ferme <b>Dupont</b>', elements: 0 }, { text: 'PONT', elements: 0 }]);
    await openOverlayPanel(app.driver);
    const box = await app.driver.findElement({ id: 'userWaypointsBtn' });
    assert.equal(await box.isSelected(), true);
    assert.equal(await box.getAttribute('title'), 'Afficher mes points personnels sur la carte');
    await saveScreenshot(app.driver, 'user-waypoints-layer');
    // Masqués puis remontrés par la case ; la préférence suit.
    await box.click();
    await waitForPage(app.driver, "document.querySelectorAll('.user-waypoint-marker').length === 0");
    await box.click();
    await waitForPage(app.driver, "document.querySelectorAll('.user-waypoint-marker').length === 2");
    await app.driver.findElement({ id: 'overlayBtn' }).click();

    // Fiche du point recopié, ouverte par un vrai clic sur son marqueur.
    const marker = await app.driver.findElement({ xpath: "//div[contains(@class,'user-waypoint-marker')][.//span[starts-with(text(),'Ferme')]]" });
    await app.driver.actions({ async: true }).move({ origin: marker }).click().perform();
    await waitForPage(app.driver, "document.querySelector('.user-waypoint-card') !== null");
    const field = await app.driver.findElement({ css: '.user-waypoint-card-name' });
    assert.equal(await field.getAttribute('value'), 'Ferme <b>Dupont</b>');
    assert.equal(await app.driver.executeScript("return document.activeElement?.className;"), 'user-waypoint-card-name');
    assert.equal(await app.driver.findElement({ css: '.user-waypoint-card-coords' }).getText(), '45.1802° N · 5.7155° E');
    // Nom sélectionné à l'ouverture : la frappe le remplace ; Entrée le valide.
    await app.driver.actions({ async: true }).sendKeys('FERME DUPONT', '\uE007').perform();
    await app.driver.wait(async () => (await storedWaypoints(app.driver)).some((entry) => entry.name === 'FERME DUPONT'), 10_000, 'renommage écrit')
      .catch(async (error) => {
        const seen = await app.driver.executeScript("const f = document.querySelector('.user-waypoint-card-name'); return { value: f?.value, active: document.activeElement?.className, cards: document.querySelectorAll('.user-waypoint-card').length };");
        throw new Error(`${error.message} ${JSON.stringify(seen)} ${JSON.stringify(await storedWaypoints(app.driver))}`);
      });
    await waitForPage(app.driver, "[...document.querySelectorAll('.user-waypoint-label')].some((label) => label.textContent === 'FERME DUPONT')");
    await saveScreenshot(app.driver, 'user-waypoints-card');

    await app.driver.findElement({ css: '.user-waypoint-card-delete' }).click();
    await waitForPage(app.driver, "document.querySelector('.user-waypoint-card') === null");
    await app.driver.wait(async () => (await storedWaypoints(app.driver)).length === 1, 10_000, 'suppression écrite');
    const removed = await inPage(app.driver, 'return manager.deleteUserWaypoint(args[0]);', added.id);
    assert.equal(removed, true);
    assert.deepEqual(await storedWaypoints(app.driver), []);

    // Table vide, copie du navigateur toujours là : rien ne revient.
    await restart(app);
    assert.equal(await app.driver.executeScript('return localStorage.getItem(arguments[0]);', FALLBACK_KEY), JSON.stringify(BROWSER_COPY));
    assert.deepEqual(await storedWaypoints(app.driver), []);
    assert.deepEqual(await inPage(app.driver, 'return manager.getUserWaypoints();'), []);
    await showView(app.driver);
    assert.deepEqual(await shownLayer(app.driver), []);
  });

  test('altitude du sol sous le pointeur dans la ligne d’état', async () => {
    const { driver } = session.app;
    await showView(driver);
    // Le centre de la vue, près de Grenoble.
    const target = await inPage(driver, `
      const rect = state.map.getContainer().getBoundingClientRect();
      const x = Math.round(rect.left + rect.width / 2);
      const y = Math.round(rect.top + rect.height / 2);
      const at = state.map.containerPointToLatLng([x - rect.left, y - rect.top]);
      return { x, y, lat: at.lat, lng: at.lng };`);
    assert.equal(failed(target), null, failed(target));
    await driver.actions({ async: true }).move({ x: target.x - 20, y: target.y - 20 }).move({ x: target.x, y: target.y, duration: 100 }).perform();
    await driver.wait(async () => /^ALT -?\d/.test(await driver.findElement({ id: 'cursorElevation' }).getText()), 10_000, 'altitude affichée');
    const shown = await driver.executeScript("return document.getElementById('cursorElevation').textContent;");
    const expected = await inPage(driver, `
      const terrain = await import('./src/js/terrain/TerrariumElevation.js');
      const { formatTerrainElevation } = await import('./src/js/tools/CursorElevation.js');
      return formatTerrainElevation(await terrain.fetchTerrariumElevation({ lat: args[0], lng: args[1] }));`, target.lat, target.lng);
    console.log(`pointeur en ${target.lat.toFixed(4)}, ${target.lng.toFixed(4)} : ${JSON.stringify(shown)}`);
    assert.match(shown, /^ALT -?\d{1,3}(\u202f\d{3})* FT$/);
    assert.equal(shown, expected);
    const feet = Number(shown.replace(/[^\d-]/g, ''));
    assert.ok(feet > 500 && feet < 10000, `${feet} ft autour de Grenoble`);
    await saveScreenshot(driver, 'cursor-elevation');
  });
});
