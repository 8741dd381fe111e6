// Fiche d'aérodrome dans la vraie fenêtre, sur la France de démonstration installée : ouverte d'un
// clic sur Avignon (inspecteur de la carte) puis par la recherche ; onglets des terrains qui
// suivent une navigation ; carte VAC et NOTAM de Toulouse servis par le pair du SIA. Le plan
// vient d'une instance Overpass de la boucle locale qui connaît Avignon. Une capture par étape
// (airport-sheet-*.png).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';

import webdriver from 'selenium-webdriver';

import { startDemoDistribution } from '../../tools/demo-distribution/server.mjs';
import {
  acceptDisclaimer, demoDistributionDir, demoDistributionEnvironment, installFranceOnOaciChart, saveScreenshot,
  startApplication, waitForPage, waitForTilesPainted, enableOnlyOverlays,
} from './harness.js';
import { inPage, windowPoint } from './navigationPage.js';
import { LFMV, startAvignonOverpass } from './overpassPeer.js';
import { siaPeerBinary, startSiaPeer } from './siaPeer.js';

const { Key } = webdriver;

const LFMO = { lat: 44.1401, lng: 4.86855 };
const LFNH = { lat: 44.02985, lng: 5.078145 };

let shot = 0;
async function screenshot(driver, name) {
  shot += 1;
  await driver.executeAsyncScript('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 300)));');
  return saveScreenshot(driver, `airport-sheet-${String(shot).padStart(2, '0')}-${name}`);
}

// Ce que montre la fiche ouverte.
const sheetSeen = (driver) => driver.executeScript(`
  const sheet = document.getElementById('airportInfoPanel');
  if (!sheet) return null;
  const texts = (selector) => [...sheet.querySelectorAll(selector)].map((node) => node.textContent);
  return {
    name: sheet.querySelector('.airport-sheet-name')?.textContent ?? null,
    codes: sheet.querySelector('.airport-sheet-codes')?.textContent ?? null,
    badges: texts('.airport-badge'),
    runways: [...sheet.querySelectorAll('.airport-runways tbody tr')].map((row) => [...row.cells].map((cell) => cell.textContent)),
    ephemeris: [...sheet.querySelectorAll('.airport-sheet-section')]
      .filter((section) => section.querySelector('.airport-sheet-section-title')?.textContent === 'Éphémérides')
      .flatMap((section) => [...section.querySelectorAll('.airport-sheet-row')].map((row) => [row.firstChild.textContent, row.lastChild.textContent])),
    sia: sheet.querySelector('.airport-sia') !== null,
    source: sheet.querySelector('.airport-source')?.textContent ?? null,
    diagramStatus: sheet.querySelector('.airport-diagram-status')?.textContent ?? null,
    diagramDrawn: sheet.querySelector('.airfield-diagram-viewport svg.airfield-diagram-svg') !== null,
    roles: Object.fromEntries([...sheet.querySelectorAll('[data-airport-role]')].map((b) => [b.dataset.airportRole, b.getAttribute('aria-pressed')])),
  };`);

const tabsSeen = (driver) => driver.executeScript(`
  return Object.fromEntries([...document.querySelectorAll('[data-airfield-route-role]')].map((tab) => [tab.dataset.airfieldRouteRole,
    { disabled: tab.disabled, pressed: tab.getAttribute('aria-pressed'), title: tab.title }]));`);

async function waitForSheet(driver, name) {
  await waitForPage(driver, `document.querySelector('#airportInfoPanel .airport-sheet-name')?.textContent === ${JSON.stringify(name)}`, 10_000);
}

async function closeSheet(driver) {
  await driver.findElement({ css: '#airportInfoPanel [data-airport-close]' }).click();
  await waitForPage(driver, "document.getElementById('airportInfoPanel') === null", 5_000);
}

async function openBySearch(driver, typed, name) {
  const input = await driver.findElement({ id: 'globalSearchInput' });
  await input.click();
  await input.clear();
  await input.sendKeys(typed);
  await waitForPage(driver, `[...document.querySelectorAll('#globalSearchResults .global-search-item')]
    .some((item) => item.textContent.includes(${JSON.stringify(typed.toUpperCase())}))`, 20_000);
  await input.sendKeys(Key.ENTER);
  await waitForSheet(driver, name);
}

const ready = existsSync(demoDistributionDir) && existsSync(siaPeerBinary);

describe('fiche d’aérodrome dans la vraie fenêtre', {
  skip: !ready && 'distribution de démonstration ou pair du SIA absents',
}, () => {
  let app;
  let distribution;
  let overpass;
  let sia;

  before(async () => {
    overpass = await startAvignonOverpass();
    sia = await startSiaPeer();
    distribution = await startDemoDistribution(demoDistributionDir);
    app = await startApplication({ env: { ...demoDistributionEnvironment(distribution.url), ...overpass.env, ...sia.env } });
    await app.driver.manage().window().setRect({ width: 1500, height: 940 });
    await acceptDisclaimer(app.driver);
    await installFranceOnOaciChart(app.driver);
    await waitForPage(app.driver, "typeof window._confirmNewFlightPlan === 'function' && typeof window.openAirportInfoPanel === 'function'");
    const shown = await enableOnlyOverlays(app.driver, ['apt']);
    assert.deepEqual([...shown], ['apt']);
  });

  after(async () => {
    await app?.stop();
    await distribution?.close();
    await sia?.stop();
    await overpass?.close();
  });

  test('un clic sur Avignon ouvre sa fiche : badges, pistes, éphémérides, documents du SIA, plan', async () => {
    const { driver } = app;
    await inPage(driver, 'state.map.getMaplibreMap().jumpTo({ center: [args[0].lng, args[0].lat], zoom: 11 });', LFMV);
    await waitForTilesPainted(driver);
    await driver.executeScript('window.toggleAirspaceInspectorMode();');
    const at = await windowPoint(driver, LFMV);
    await driver.actions({ async: true }).move(at).click().perform();
    await waitForPage(driver, "document.querySelector('#airspaceInspectorPanel [data-airport-index]') !== null", 10_000);
    await driver.findElement({ css: '#airspaceInspectorPanel [data-airport-index]' }).click();
    await waitForSheet(driver, 'AVIGNON CAUMONT');
    // L'inspecteur reste ouvert sous la fiche ; il s'éteint après elle.
    await waitForPage(driver, "document.querySelector('#airportInfoPanel .airport-diagram-status')?.textContent === 'Diagramme prêt'", 20_000);

    const seen = await sheetSeen(driver);
    assert.equal(seen.codes, 'LFMV');
    assert.deepEqual(seen.badges, ['Aérodrome civil', 'VFR']);
    assert.deepEqual(seen.runways.map((row) => row[0]), ['17 ★', '35 ★']);
    assert.deepEqual(seen.runways[0].slice(1, 4), ['169°', '1880 m × 45 m', 'Asphalte']);
    assert.equal(seen.runways[0][6], 'VAC');
    assert.deepEqual(seen.ephemeris.map(([label]) => label), ['Aube civile', 'Lever du soleil', 'Coucher du soleil', 'Crépuscule civil']);
    assert.ok(seen.ephemeris.every(([, value]) => /^\d\d:\d\d Z$/.test(value)), JSON.stringify(seen.ephemeris));
    assert.equal(seen.sia, true);
    assert.equal(seen.source, 'Source : openAIP');
    assert.equal(seen.diagramDrawn, true);
    assert.ok(overpass.queries.some((query) => query.includes('43.907299,4.901820')), 'requête Overpass autour d’Avignon');
    await screenshot(driver, 'avignon');

    await closeSheet(driver);
    await driver.executeScript('window.toggleAirspaceInspectorMode();');
  });

  test('un résultat de la recherche ouvre la fiche ; Échap la ferme ; sans plan OSM le nouvel essai est offert', async () => {
    const { driver } = app;
    await openBySearch(driver, 'lfnh', 'EDGAR SOUMILLE');
    await waitForPage(driver, "document.querySelector('#airportInfoPanel .airport-diagram-status')?.textContent === 'Diagramme indisponible'", 20_000);
    const error = await driver.executeScript("return document.querySelector('#airportInfoPanel .airport-diagram-error')?.textContent;");
    assert.match(error, /Aucune géométrie d’aérodrome disponible dans OpenStreetMap\.Réessayer/);
    await screenshot(driver, 'search-no-osm');
    await driver.findElement({ css: 'body' }).sendKeys(Key.ESCAPE);
    await waitForPage(driver, "document.getElementById('airportInfoPanel') === null", 5_000);
  });

  test('les onglets suivent la navigation ; un onglet ouvre sa fiche et ferme les calques', async () => {
    const { driver } = app;
    let tabs = await tabsSeen(driver);
    assert.deepEqual(Object.values(tabs).map((tab) => tab.disabled), [true, true, true]);

    const created = await inPage(driver, `
      manager.promptNewFlightPlan();
      document.getElementById('newRouteName').value = 'Avignon Orange';
      picker.setPickedAirfield(document.getElementById('newRouteDeparture'), args[0]);
      picker.setPickedAirfield(document.getElementById('newRouteArrival'), args[1]);
      return { ok: await manager.confirmNewFlightPlan() };`, { ...LFMV, icao: 'LFMV' }, { ...LFMO, icao: 'LFMO' });
    assert.equal(created.ok, true, JSON.stringify(created));
    await driver.wait(async () => !(await tabsSeen(driver)).arrival.disabled, 10_000, 'onglet d’arrivée activé');
    tabs = await tabsSeen(driver);
    assert.equal(tabs.departure.title, 'Fiche du terrain de départ — LFMV');
    assert.equal(tabs.arrival.title, 'Fiche du terrain d’arrivée — LFMO');
    assert.equal(tabs.alternate.disabled, true);

    // Le dégagement désigné depuis la fiche d'Edgar Soumille.
    await openBySearch(driver, 'lfnh', 'EDGAR SOUMILLE');
    await driver.findElement({ css: '#airportInfoPanel [data-airport-role="alternate"]' }).click();
    await waitForPage(driver, "document.querySelector('#airportInfoPanel [data-airport-role=\"alternate\"]').getAttribute('aria-pressed') === 'true'", 5_000);
    await closeSheet(driver);
    await driver.wait(async () => !(await tabsSeen(driver)).alternate.disabled, 10_000, 'onglet du dégagement activé');
    const stored = await inPage(driver, 'return { alternate: state.alternateAirport, dep: state.departureIsAirport, arr: state.arrivalIsAirport };');
    assert.ok(Math.abs(stored.alternate.lat - LFNH.lat) < 1e-6, JSON.stringify(stored));
    assert.equal(stored.dep, true);
    assert.equal(stored.arr, true);

    await driver.findElement({ id: 'overlayBtn' }).click();
    await waitForPage(driver, "document.getElementById('overlayPanel').classList.contains('open')");
    await screenshot(driver, 'tabs-layers-open');
    await driver.findElement({ css: '[data-airfield-route-role="departure"]' }).click();
    await waitForSheet(driver, 'AVIGNON CAUMONT');
    assert.equal(await driver.executeScript("return document.getElementById('overlayPanel').classList.contains('open');"), false);
    assert.equal(await driver.findElement({ id: 'overlayBtn' }).getAttribute('aria-expanded'), 'false');
    tabs = await tabsSeen(driver);
    assert.deepEqual([tabs.departure.pressed, tabs.arrival.pressed, tabs.alternate.pressed], ['true', 'false', 'false']);
    const seen = await sheetSeen(driver);
    assert.deepEqual(seen.roles, { departure: 'true', arrival: 'false', alternate: 'false' });
    await screenshot(driver, 'departure-tab');
    await closeSheet(driver);
    assert.equal((await tabsSeen(driver)).departure.pressed, 'false');
  });

  test('de la fiche de Toulouse à sa carte VAC, puis à ses NOTAM', async () => {
    const { driver } = app;
    await openBySearch(driver, 'lfbo', 'TOULOUSE-BLAGNAC');
    await driver.findElement({ css: '#airportInfoPanel [data-sia-vac]' }).click();
    await waitForPage(driver, "document.getElementById('vacViewerOverlay') !== null", 10_000);
    const viewer = await driver.executeScript(`const overlay = document.getElementById('vacViewerOverlay');
      return { text: overlay.textContent, frame: overlay.querySelector('iframe')?.getAttribute('src') ?? null };`);
    assert.match(viewer.text, /VAC LFBO/);
    assert.match(viewer.frame ?? '', /\/sia\/vac\/LFBO$/);
    await driver.sleep(1500);
    await screenshot(driver, 'vac-viewer');
    // Échap ferme la visionneuse seule ; la fiche reste dessous.
    await driver.findElement({ css: 'body' }).sendKeys(Key.ESCAPE);
    await waitForPage(driver, "document.getElementById('vacViewerOverlay') === null", 5_000);
    assert.notEqual(await sheetSeen(driver), null);

    await driver.findElement({ css: '#airportInfoPanel [data-sia-notam]' }).click();
    await waitForPage(driver, `(() => { const zone = document.querySelector('#airportInfoPanel .airport-notam-zone');
      return zone && !zone.hidden && (zone.querySelector('.notam-category, .notam-empty, .airport-notam-error') !== null); })()`, 30_000);
    const notams = await driver.executeScript(`const zone = document.querySelector('#airportInfoPanel .airport-notam-zone');
      return { error: zone.querySelector('.airport-notam-error')?.textContent ?? null,
        header: zone.querySelector('.notam-pib-header')?.textContent ?? null,
        items: zone.querySelectorAll('.notam-item').length };`);
    assert.equal(notams.error, null, notams.error);
    assert.match(notams.header ?? '', /NOTAM$/);
    assert.ok(notams.items > 0, JSON.stringify(notams));
    await driver.executeScript("document.querySelector('#airportInfoPanel .airport-sia').scrollIntoView({ block: 'start' });");
    await screenshot(driver, 'notams');
    await closeSheet(driver);
  });
});
