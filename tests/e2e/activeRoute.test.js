import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { ROUTE_AIRCRAFT as AIRCRAFT } from '../../frontend/tests/support/routeAircraft.js';
import { acceptDisclaimer, APP_BOOTED, saveScreenshot, useApplication, waitForPage } from './harness.js';
import { distanceNm } from './navigationPage.js';

const LFPN = { lat: 48.7519, lng: 2.1061, icao: 'LFPN' };
const LFOB = { lat: 49.4544, lng: 2.1128, icao: 'LFOB' };

function inPage(driver, body) {
  return driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    (async () => {
      const manager = await import('./src/js/route/StorageManager.js');
      const aircraft = await import('./src/js/aircraft/AircraftManager.js');
      const picker = await import('./src/js/tools/AirfieldPicker.js');
      const { state } = await import('./src/js/state.js');
      ${body}
    })().then(done, (error) => done({ error: String(error?.stack ?? error) }));`);
}

const tileTexts = (driver) => driver.executeScript(`
  return Object.fromEntries([...document.querySelectorAll('#activeRouteSummary .route-summary-tile')]
    .map((tile) => [tile.dataset.tile, tile.querySelector('.route-summary-tile-value').textContent]));`);

describe('route active dans la vraie fenêtre', () => {
  const session = useApplication();

  test('une navigation et son avion : temps et carburant du panneau, bilan carburant (captures)', async () => {
    const { driver } = session.app;
    await waitForPage(driver, APP_BOOTED, 60_000);
    const prepared = await inPage(driver, `
      await aircraft.updateSelectedAircraftProfile((profile) => ({ ...profile, ...${JSON.stringify(AIRCRAFT)} }));
      manager.promptNewFlightPlan();
      document.getElementById('newRouteName').value = 'Toussus Beauvais';
      picker.setPickedAirfield(document.getElementById('newRouteDeparture'), ${JSON.stringify(LFPN)});
      picker.setPickedAirfield(document.getElementById('newRouteArrival'), ${JSON.stringify(LFOB)});
      const ok = await manager.confirmNewFlightPlan();
      return { ok, points: state.routePoints.length, error: document.getElementById('newRouteError').textContent || null };`);
    assert.equal(prepared.error ?? null, null, prepared.error);
    assert.equal(prepared.ok, true);

    await acceptDisclaimer(driver);
    await driver.findElement({ id: 'saveBtn' }).click();
    await waitForPage(driver, "document.getElementById('savePanel').classList.contains('open')");
    await waitForPage(driver, "document.querySelectorAll('#activeRouteSummary .route-summary-tile').length === 4");

    // Trajet à 100 kt et 20 L/h ; minimum = roulage 2 + trajet + atterrissage 1 + attente 10 + réserve 10 + 10 % du trajet.
    const nm = distanceNm(LFPN, LFOB);
    const tripL = (nm / 100) * 20;
    const minimumL = 2 + tripL + 1 + 10 + 10 + tripL * 0.1;
    const tiles = await tileTexts(driver);
    assert.deepEqual(tiles, {
      minimum: `${Math.round(minimumL)} L`,
      loaded: '50 L',
      weight: `${Math.round(600 + 80 + 50 * 0.72)} kg`,
      performance: 'Économique',
    });
    const picked = await driver.executeScript(
      "const select = document.querySelector('#activeRouteSummary select'); return select.options[select.selectedIndex].text;");
    assert.equal(picked, 'F-GABC');
    assert.equal(await driver.executeScript("return document.querySelector('#activeRouteSummary .route-summary-warning');"), null);
    await saveScreenshot(driver, 'active-route-panel');

    await driver.findElement({ css: '#activeRouteSummary [data-tile="minimum"]' }).click();
    await waitForPage(driver, "document.querySelector('#savePanel dialog.route-fuel-budget')?.open === true");
    const budget = await driver.executeScript(`
      const dialog = document.querySelector('#savePanel dialog.route-fuel-budget');
      const row = (key) => dialog.querySelector('tr[data-row="' + key + '"]');
      const minutes = (key) => Number(row(key).querySelector('.route-fuel-detail').textContent.replace(' min', ''));
      return {
        minutes: ['climb', 'cruise', 'descent'].map(minutes),
        total: dialog.querySelector('.route-fuel-total').textContent,
      };`);
    // Route à deux points, profil jamais ouvert : la montée et la descente du plan automatique
    // comptent (jamais 0 min), et les trois phases font le trajet.
    assert.equal(budget.total, `Carburant minimum: ${Math.round(minimumL)} L`);
    const [climbMin, cruiseMin, descentMin] = budget.minutes;
    assert.ok(climbMin > 0 && descentMin > 0, JSON.stringify(budget));
    assert.ok(Math.abs(climbMin + cruiseMin + descentMin - (nm / 100) * 60) <= 1.5, JSON.stringify(budget));
    await saveScreenshot(driver, 'active-route-fuel-budget');
    await driver.findElement({ css: '#savePanel dialog.route-fuel-budget .route-summary-actions .btn:not(.is-primary)' }).click();
    await waitForPage(driver, "document.querySelector('#savePanel dialog.route-fuel-budget') === null");

    await driver.findElement({ css: '#activeRouteSummary [data-tile="loaded"]' }).click();
    await waitForPage(driver, "document.querySelector('#savePanel dialog.route-loading-fuel svg') !== null");
    await saveScreenshot(driver, 'active-route-fuel-editor');
    await driver.findElement({ css: '#savePanel dialog.route-loading-fuel .route-summary-actions .btn:not(.is-primary)' }).click();
    await waitForPage(driver, "document.querySelector('#savePanel dialog.route-summary-dialog') === null");

    // Un passager arrière de 400 kg : 1116 kg pour une enveloppe qui s'arrête à 900 kg, dit en clair.
    await inPage(driver, `
      await aircraft.updateSelectedAircraftProfile((profile) => {
        profile.weightBalance.loadPoints.push({ id: 'rear', kind: 'passenger', name: 'Arrière', armMm: 1000, defaultWeightKg: 400, maxWeightKg: 400 });
      });
      return null;`);
    await driver.findElement({ css: '#activeRouteSummary [data-tile="weight"]' }).click();
    await waitForPage(driver, "document.querySelector('#savePanel dialog.route-summary-dialog svg') !== null");
    const warning = await driver.executeScript(
      "return document.querySelector('#savePanel dialog.route-summary-dialog .cg-out.aircraft-warning')?.textContent ?? null;");
    assert.equal(warning, 'Centrage hors enveloppe · Total 1116.0 kg');
    await saveScreenshot(driver, 'active-route-mass-outside');
  });
});
