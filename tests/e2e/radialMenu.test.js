// Menu contextuel de la carte dans la vraie fenêtre, sur la France de démonstration : clic droit sur
// la carte nue → l'anneau ; couronne du point → insertion dans la route, puis enregistrement dans
// « Mes points » ; clic droit sur un aérodrome → désigné départ par sa couronne. Les plaques et
// pictogrammes arrivent à la page.
import { before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';

import {
  demoDistributionDir, installFranceOnOaciChart, invokeFromPage, saveScreenshot, useDemoApplication, waitForPage, waitForTilesPainted,
} from './harness.js';
import { inPage, windowPoint } from './navigationPage.js';

// Modules de la page que lisent ces essais, en plus de ceux de `inPage`.
const MODULES = `
  const route = await import('./src/js/route/RouteManager.js');
  const radial = await import('./src/js/ui/RadialMenu.js');`;

const LFPN = { lat: 48.7519, lng: 2.1061, icao: 'LFPN' };
const LFOB = { lat: 49.4544, lng: 2.1128, icao: 'LFOB' };
// Des points sans aérodrome ni point de report à portée d'accrochage.
const BARE = { lat: 48.93, lng: 2.36 };
const SAVED = { lat: 48.9, lng: 2.5 };
const VIEW = { center: [2.2, 48.98], zoom: 9.2 };

const failed = (outcome) => (outcome && typeof outcome === 'object' && 'error' in outcome ? outcome.error : null);

// Centre à l'écran d'un élément du menu : milieu de l'anneau pour un secteur (angle et rayon de la
// géométrie, à l'échelle de la racine), centre de la face pour une pastille.
async function itemPoint(driver, id) {
  const point = await inPage(driver, `${MODULES}
  const element = document.querySelector('[data-radial-id="' + args[0] + '"]');
  if (!element) return { error: 'élément absent : ' + args[0] };
  if (element.classList.contains('radial-dot')) {
    const box = element.querySelector('.radial-dot-face').getBoundingClientRect();
    return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };
  }
  const root = document.querySelector('.radial-menu-root').getBoundingClientRect();
  const sectors = [...document.querySelectorAll('.radial-sector')];
  const { mid } = radial.sectorAngles(sectors.indexOf(element), sectors.length);
  const G = radial.RADIAL_GEOMETRY;
  const scale = root.width / G.size;
  const at = radial.polarPoint((G.ringInner + G.ringOuter) / 2 * scale, mid, 0);
  return { x: Math.round(root.left + root.width / 2 + at.x), y: Math.round(root.top + root.height / 2 + at.y) };`, id);
  assert.equal(failed(point), null, failed(point));
  return point;
}

const menuSeen = (driver) => driver.executeScript(`
  const item = (id) => document.querySelector('[data-radial-id="' + id + '"]');
  return {
    open: document.querySelector('.radial-menu-overlay') !== null,
    sectors: [...document.querySelectorAll('.radial-sector')].map((element) => element.getAttribute('data-radial-id')),
    states: Object.fromEntries([...document.querySelectorAll('[data-radial-id]')].map((element) =>
      [element.getAttribute('data-radial-id'), (element.getAttribute('class').match(/is-(enabled|disabled|active)/) ?? [])[1]])),
    hints: Object.fromEntries([...document.querySelectorAll('.radial-sector')].map((element) =>
      [element.getAttribute('data-radial-id'), element.querySelector('title').textContent])),
    openCrowns: [...document.querySelectorAll('.radial-crown.is-open')].map((element) => element.getAttribute('data-parent-id')),
    hub: document.querySelector('.radial-hub-label')?.textContent ?? null,
  };`);

const rightClick = (driver, at) => driver.actions({ async: true }).move(at).contextClick().perform();
const hover = (driver, at) => driver.actions({ async: true }).move({ ...at, duration: 120 }).perform();
const click = (driver, at) => driver.actions({ async: true }).move(at).click().perform();

// Deux images peintes puis un temps : la capture montre l'état que l'essai vient de lire.
async function shoot(driver, name) {
  await driver.executeAsyncScript('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 300)));');
  await saveScreenshot(driver, name);
}

async function openMenuAt(driver, position) {
  await rightClick(driver, await windowPoint(driver, position));
  await waitForPage(driver, "document.querySelector('.radial-menu-overlay') !== null", 10_000);
  // Entrée de 140 ms, puis une image.
  await driver.sleep(300);
}

describe('menu contextuel de la carte dans la vraie fenêtre', {
  skip: !existsSync(demoDistributionDir) && 'distribution de démonstration absente',
}, () => {
  const demo = useDemoApplication({ windowRect: { width: 1280, height: 800 } });

  before(async () => {
    const { driver } = demo.app;
    await installFranceOnOaciChart(driver);
    await waitForPage(driver, "typeof window._confirmNewFlightPlan === 'function'");
    const created = await inPage(driver, `
      manager.promptNewFlightPlan();
      document.getElementById('newRouteName').value = 'Menu circulaire';
      picker.setPickedAirfield(document.getElementById('newRouteDeparture'), args[0]);
      picker.setPickedAirfield(document.getElementById('newRouteArrival'), args[1]);
      const ok = await manager.confirmNewFlightPlan();
      state.map.getMaplibreMap().jumpTo(args[2]);
      return { ok, id: state.currentNavId };`, LFPN, LFOB, VIEW);
    assert.equal(created.ok, true, JSON.stringify(created));
    await waitForTilesPainted(driver);
  });

  test('plaques et pictogrammes servis à la page', async () => {
    const sizes = await inPage(demo.app.driver, `${MODULES}
      const images = Object.values(radial.ICONS).filter((icon) => icon.image);
      return Promise.all(images.map(async ({ image }) => {
        const reply = await fetch(image);
        const picture = new Image();
        picture.src = image;
        await picture.decode();
        return [image.split('/').pop(), reply.status, picture.naturalWidth];
      }));`);
    assert.equal(failed(sizes), null, failed(sizes));
    assert.deepEqual(sizes.sort(), [
      ['icon-alternate.png', 200, 128], ['icon-arrival.png', 200, 128], ['icon-departure.png', 200, 128],
      ['icon-metar.png', 200, 96], ['icon-meteoview.png', 200, 96],
    ]);
  });

  test('clic droit sur la carte nue → anneau → couronne du point → insertion dans la route', async () => {
    const { driver } = demo.app;
    const before = await inPage(driver, 'return state.routePoints.map((point) => ({ lat: point.lat, lng: point.lng }));');
    await openMenuAt(driver, BARE);
    let seen = await menuSeen(driver);
    // Pas de secteur météo tant que l'affichage météo n'est pas là.
    assert.deepEqual(seen.sectors, ['airfield', 'waypoint', 'airspace']);
    assert.equal(seen.states.airfield, 'disabled');
    assert.equal(seen.states.waypoint, 'enabled');
    assert.equal(seen.hints.airfield, 'Aucun aérodrome ici');
    assert.equal(seen.hub, 'Fermer');
    await shoot(driver, 'radial-menu-ring');

    await hover(driver, await itemPoint(driver, 'waypoint'));
    await driver.wait(async () => (await menuSeen(driver)).openCrowns.includes('waypoint'), 5_000, 'couronne du point ouverte');
    seen = await menuSeen(driver);
    assert.equal(seen.hub, 'Point');
    await hover(driver, await itemPoint(driver, 'waypoint-route'));
    assert.equal((await menuSeen(driver)).hub, 'Insérer dans la route');
    await shoot(driver, 'radial-menu-waypoint-crown');

    await click(driver, await itemPoint(driver, 'waypoint-route'));
    await waitForPage(driver, "document.querySelector('.radial-menu-overlay') === null", 5_000);
    const after = await inPage(driver, 'return state.routePoints.map((point) => ({ lat: point.lat, lng: point.lng }));');
    assert.equal(after.length, before.length + 1, JSON.stringify(after));
    const added = after.filter((point) => !before.some((old) => old.lat === point.lat && old.lng === point.lng));
    assert.equal(added.length, 1, JSON.stringify(after));
    assert.ok(Math.abs(added[0].lat - BARE.lat) < 0.01 && Math.abs(added[0].lng - BARE.lng) < 0.01, JSON.stringify(added));

    // Enregistré dans « Mes points » : sa fiche s'ouvre aussitôt, nom par défaut sélectionné.
    await openMenuAt(driver, SAVED);
    await hover(driver, await itemPoint(driver, 'waypoint'));
    await driver.wait(async () => (await menuSeen(driver)).openCrowns.includes('waypoint'), 5_000, 'couronne du point rouverte');
    await click(driver, await itemPoint(driver, 'waypoint-save'));
    await waitForPage(driver, "document.querySelector('.user-waypoint-card') !== null", 5_000);
    assert.equal(await driver.findElement({ css: '.user-waypoint-card-name' }).getAttribute('value'), 'Point');
    assert.equal(await driver.executeScript('return document.activeElement?.className;'), 'user-waypoint-card-name');
    await driver.wait(async () => (await invokeFromPage(driver, 'db_get_user_waypoints')).value?.length === 1, 10_000, 'point écrit');
    const [stored] = (await invokeFromPage(driver, 'db_get_user_waypoints')).value;
    assert.ok(Math.abs(stored.lat - SAVED.lat) < 0.01 && Math.abs(stored.lng - SAVED.lng) < 0.01, JSON.stringify(stored));
    await driver.findElement({ css: '.user-waypoint-card-close' }).click();
  });

  test('clic droit sur un aérodrome → couronne de l’aérodrome → désigné départ', async () => {
    const { driver } = demo.app;
    // Position de Pontoise dans les données installées : les rôles se comparent au millionième de degré.
    const lfpt = await inPage(driver, `
      const overlays = await import('./src/js/map/VectorOverlayManager.js');
      const feature = (await overlays.getDataset('apt')).features.find((entry) => entry.properties.icaoCode === 'LFPT');
      const [lng, lat] = feature.geometry.coordinates;
      return { lat, lng };`);
    assert.equal(failed(lfpt), null, failed(lfpt));
    const roles = () => inPage(driver, `${MODULES} return route.getAirportRoles(args[0]);`, lfpt);
    assert.deepEqual(await roles(), { departure: false, arrival: false, alternate: false });
    await openMenuAt(driver, lfpt);
    let seen = await menuSeen(driver);
    assert.equal(seen.states.airfield, 'enabled');
    assert.match(seen.hints.airfield, /LFPT/);

    await hover(driver, await itemPoint(driver, 'airfield'));
    await driver.wait(async () => (await menuSeen(driver)).openCrowns.includes('airfield'), 5_000, 'couronne de l’aérodrome ouverte');
    seen = await menuSeen(driver);
    assert.deepEqual(['airfield-departure', 'airfield-arrival', 'airfield-alternate'].map((id) => seen.states[id]),
      ['enabled', 'enabled', 'enabled']);
    await hover(driver, await itemPoint(driver, 'airfield-departure'));
    await shoot(driver, 'radial-menu-airfield-crown');

    await click(driver, await itemPoint(driver, 'airfield-departure'));
    await waitForPage(driver, "document.querySelector('.radial-menu-overlay') === null", 5_000);
    assert.equal((await roles()).departure, true);

    const first = await inPage(driver, 'return { point: state.routePoints[0], airport: state.departureIsAirport };');
    assert.deepEqual(first, { point: lfpt, airport: true });

    // Rouvert au même endroit : le rôle tenu est actif.
    await openMenuAt(driver, lfpt);
    await hover(driver, await itemPoint(driver, 'airfield'));
    await driver.wait(async () => (await menuSeen(driver)).openCrowns.includes('airfield'), 5_000, 'couronne rouverte');
    assert.equal((await menuSeen(driver)).states['airfield-departure'], 'active');
    await driver.actions({ async: true }).sendKeys('\uE00C').perform();
    await waitForPage(driver, "document.querySelector('.radial-menu-overlay') === null", 5_000);
  });
});
