import { before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import webdriver from 'selenium-webdriver';

import { existsSync } from 'node:fs';

import {
  acceptDisclaimer, demoDistributionDir, dragBy, installFranceOnOaciChart, invokeFromPage, saveScreenshot,
  useDemoApplication, waitForPage, waitForTilesPainted,
} from './harness.js';
import { recordDirtyMarks, windowPoint } from './navigationPage.js';

const { Key } = webdriver;

const LFPN = { lat: 48.7519, lng: 2.1061, icao: 'LFPN' };
const LFOB = { lat: 49.4544, lng: 2.1128, icao: 'LFOB' };
const NAME = 'Toussus Beauvais édition';
const P1 = { lat: 49.02, lng: 1.92 };
const P2 = { lat: 49.24, lng: 2.32 };
const VIEW = { center: [2.1, 49.1], zoom: 8 };

function inPage(driver, body, ...args) {
  return driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const args = Array.from(arguments).slice(0, -1);
    (async () => {
      const manager = await import('./src/js/route/StorageManager.js');
      const picker = await import('./src/js/tools/AirfieldPicker.js');
      const gl = await import('./src/js/map/VectorGLRenderer.js');
      const { state } = await import('./src/js/state.js');
      ${body}
    })().then(done, (error) => done({ error: String(error?.stack ?? error) }));`, ...args);
}

// Le dessin de la route a publié ses sources et la carte les rend : autant de cercles rendus
// (couche de détection `_i`) que de points, puis deux images pour que les couches suivent.
const ROUTE_DRAWN = `
  const renderer = state.map.getMaplibreMap();
  const circles = () => new Set(renderer.queryRenderedFeatures({ layers: [gl.ROUTE_HIT_WP_LAYER] })
    .map((feature) => feature.properties._i)).size;
  for (let attempt = 0; attempt < 50 && circles() !== state.routePoints.length; attempt += 1) {
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 200))));
  return circles();`;

const routeDrawn = async (driver) => {
  const count = await inPage(driver, ROUTE_DRAWN);
  const expected = (await routeSeen(driver)).points.length;
  assert.equal(count, expected, `cercles rendus : ${JSON.stringify(count)}`);
};

const routeSeen = (driver) => inPage(driver, `
  return { id: state.currentNavId, points: state.routePoints, drawing: state.drawingMode,
    arrival: state.arrivalIsAirport, dirty: window.__dirtyMarks ?? [] };`);

async function storedNavigation(driver, id) {
  const reply = await invokeFromPage(driver, 'db_get_navigations');
  assert.equal(reply.ok, true, JSON.stringify(reply.value));
  return reply.value.find((nav) => nav.id === id);
}

// La sauvegarde automatique part une seconde après la dernière modification.
async function waitForStoredPoints(driver, id, count) {
  let stored;
  await driver.wait(async () => (stored = await storedNavigation(driver, id))?.points?.length === count, 10_000,
    `${count} points enregistrés`).catch((error) => { throw new Error(`${error.message} ${JSON.stringify(stored)}`); });
  return stored;
}

const click = (driver, at) => driver.actions({ async: true }).move(at).click().perform();

// Sur la carte OACI de démonstration, données de la France installées (accrochage aux points).
describe('édition de la route sur la carte de la vraie fenêtre', {
  skip: !existsSync(demoDistributionDir) && 'distribution de démonstration absente',
}, () => {
  const demo = useDemoApplication();

  before(async () => {
    await installFranceOnOaciChart(demo.app.driver);
    await waitForPage(demo.app.driver, "typeof window._confirmNewFlightPlan === 'function' && typeof window._navDirty === 'function'");
    await recordDirtyMarks(demo.app.driver);
  });

  test('points tracés, supprimé au survol, inséré avec Ctrl, glissé ; retrouvé au redémarrage ; annulé', async () => {
    let { driver } = demo.app;
    const created = await inPage(driver, `
      manager.promptNewFlightPlan();
      document.getElementById('newRouteName').value = ${JSON.stringify(NAME)};
      picker.setPickedAirfield(document.getElementById('newRouteDeparture'), ${JSON.stringify(LFPN)});
      picker.setPickedAirfield(document.getElementById('newRouteArrival'), ${JSON.stringify(LFOB)});
      const ok = await manager.confirmNewFlightPlan();
      return { ok, id: state.currentNavId };`);
    assert.equal(created.ok, true, JSON.stringify(created));
    // Vue fixe sur la route, quelle que soit la taille de la fenêtre.
    await inPage(driver, 'state.map.getMaplibreMap().jumpTo(args[0]); return true;', VIEW);
    await waitForTilesPainted(driver);
    await routeDrawn(driver);

    // Mode tracé par son bouton : deux clics ajoutent deux points avant l'arrivée désignée.
    await driver.findElement({ id: 'drawBtn' }).click();
    assert.equal((await routeSeen(driver)).drawing, true);
    await click(driver, await windowPoint(driver, P1));
    await click(driver, await windowPoint(driver, P2));
    let seen = await routeSeen(driver);
    assert.deepEqual(seen.points.map((p) => p.name ?? null), ['LFPN', null, null, 'LFOB']);
    assert.equal(seen.dirty.filter(Boolean).length, 2);
    let stored = await waitForStoredPoints(driver, created.id, 4);
    assert.deepEqual(stored.points, seen.points);
    await routeDrawn(driver);

    // Survol hors du mode tracé, puis Suppr : le second point part.
    await driver.findElement({ id: 'drawBtn' }).click();
    await driver.actions({ async: true }).move(await windowPoint(driver, seen.points[2])).perform();
    await driver.wait(async () => (await inPage(driver,
      "return document.querySelector('.route-wp-focus-ring') !== null;")) === true, 5_000, 'anneau de survol');
    await driver.actions({ async: true }).sendKeys(Key.DELETE).perform();
    const drawn = seen.points;
    seen = await routeSeen(driver);
    assert.deepEqual(seen.points, [drawn[0], drawn[1], drawn[3]]);
    await routeDrawn(driver);

    // Ctrl + clic au milieu de la première branche : un point inséré, pas d'ajout au relâchement.
    const a = await windowPoint(driver, seen.points[0]);
    const b = await windowPoint(driver, seen.points[1]);
    const middle = { x: Math.round((a.x + b.x) / 2), y: Math.round((a.y + b.y) / 2) };
    // Une chaîne par geste : la touche reste enfoncée d'une chaîne à l'autre.
    await driver.actions({ async: true }).keyDown(Key.CONTROL).perform();
    await driver.actions({ async: true }).move(middle).press().release().perform();
    await driver.actions({ async: true }).keyUp(Key.CONTROL).perform();
    seen = await routeSeen(driver);
    assert.equal(seen.points.length, 4, JSON.stringify(seen.points));
    assert.ok(seen.points[1].lat > LFPN.lat && seen.points[1].lat < P1.lat, JSON.stringify(seen.points[1]));
    assert.equal(seen.drawing, false, 'Ctrl relâché : plus de mode tracé');
    await routeDrawn(driver);

    // Glisser du troisième point à la souris.
    const from = await windowPoint(driver, seen.points[2]);
    await dragBy(driver, from, 60, -40);
    seen = await routeSeen(driver);
    const landed = await windowPoint(driver, seen.points[2]);
    assert.ok(Math.abs(landed.x - (from.x + 60)) <= 2 && Math.abs(landed.y - (from.y - 40)) <= 2, JSON.stringify({ from, landed }));
    assert.equal(await inPage(driver, 'return state.map.dragging.enabled();'), true, 'panoramique rendu');
    stored = await driver.wait(async () => {
      const nav = await storedNavigation(driver, created.id);
      return JSON.stringify(nav.points) === JSON.stringify(seen.points) ? nav : null;
    }, 10_000, 'position glissée enregistrée');
    assert.deepEqual(stored.points.map((p) => p.name ?? null), ['LFPN', null, null, 'LFOB']);
    await routeDrawn(driver);
    await saveScreenshot(driver, 'route-edited');

    // Redémarrage : la même route, sans nouvelle date.
    await demo.app.restart();
    driver = demo.app.driver;
    await acceptDisclaimer(driver);
    await driver.wait(async () => (await routeSeen(driver)).id === created.id, 20_000, 'navigation rouverte');
    await waitForPage(driver, "typeof window._navDirty === 'function'");
    const reopened = await routeSeen(driver);
    assert.deepEqual(reopened.points, stored.points);
    await inPage(driver, 'await manager.flushAutosave(); return true;');
    assert.equal((await storedNavigation(driver, created.id)).date, stored.date);

    // Annuler retire le dernier point, arrivée désignée comprise, et l'enregistre.
    await driver.findElement({ id: 'undoPointBtn' }).click();
    seen = await routeSeen(driver);
    assert.deepEqual(seen.points, stored.points.slice(0, 3));
    assert.equal(seen.arrival, false);
    await waitForStoredPoints(driver, created.id, 3);
  });

  // Disposition mobile, mode « Édition FPL » : le point glissé depuis sa poignée de 44 px monte
  // de 72 px au-dessus du doigt en 220 ms, pour rester visible.
  test('mobile : le point glissé depuis sa poignée monte de 72 px au-dessus du pointeur', async () => {
    const { driver } = demo.app;
    const handles = await inPage(driver, `
      const mode = await import('./src/js/route/RouteEditMode.js');
      const renderer = await import('./src/js/route/RouteRenderer.js');
      document.documentElement.classList.add('is-mobile');
      mode.setMobileFplEditMode(true);
      state.map.getMaplibreMap().jumpTo(args[0]);
      renderer.redrawRoute();
      for (let attempt = 0; attempt < 50; attempt += 1) {
        const found = document.querySelectorAll('.route-waypoint-touch-handle').length;
        if (found === state.routePoints.length && found > 0) break;
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
      return [...document.querySelectorAll('.route-waypoint-touch-handle')].map((element) => {
        const rect = element.getBoundingClientRect();
        return { index: element.dataset.routeIndex, draggable: element.dataset.draggable, width: Math.round(rect.width) };
      });`, VIEW);
    const before = await routeSeen(driver);
    assert.equal(handles.length, before.points.length, JSON.stringify(handles));
    assert.deepEqual(handles.map((h) => h.draggable), before.points.map((_p, i) => String(i !== 0)));
    assert.ok(handles.every((h) => h.width === 44), JSON.stringify(handles));
    await waitForTilesPainted(driver);

    const from = await windowPoint(driver, before.points[1]);
    await dragBy(driver, from, 40, 60, 16);
    const seen = await routeSeen(driver);
    const landed = await windowPoint(driver, seen.points[1]);
    assert.ok(Math.abs(landed.x - (from.x + 40)) <= 2 && Math.abs(landed.y - (from.y + 60 - 72)) <= 2,
      JSON.stringify({ from, landed }));
    assert.deepEqual(seen.points[0], before.points[0], 'terrain de départ intact');
    await driver.wait(async () => {
      const nav = await storedNavigation(driver, seen.id);
      return JSON.stringify(nav.points) === JSON.stringify(seen.points);
    }, 10_000, 'position glissée enregistrée');
    await saveScreenshot(driver, 'route-mobile-lift');
    await inPage(driver, `
      const mode = await import('./src/js/route/RouteEditMode.js');
      mode.setMobileFplEditMode(false);
      document.documentElement.classList.remove('is-mobile');
      return true;`);
  });
});
