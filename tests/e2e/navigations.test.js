import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { acceptDisclaimer, APP_BOOTED, DISCLAIMER_SHOWN, PAGE_STILL, saveScreenshot, startApplication, waitForPage } from './harness.js';
import { inPage, storedNavigations } from './navigationPage.js';

const LFPN = { lat: 48.7519, lng: 2.1061, icao: 'LFPN' };
const LFOB = { lat: 49.4544, lng: 2.1128, icao: 'LFOB' };
const NAME = 'Toussus <i>Beauvais</i>';

const openNavigation = (driver) => inPage(driver, `
  return { id: state.currentNavId, name: state.currentNavName, points: state.routePoints,
    active: document.querySelector('#activeNav .nav-item-name')?.textContent ?? null };`);

describe('navigations dans la vraie fenêtre', () => {
  let app;

  before(async () => {
    app = await startApplication();
    await waitForPage(app.driver, DISCLAIMER_SHOWN);
  });

  after(async () => {
    await app?.stop();
  });

  test('une navigation créée par le gestionnaire est rouverte au redémarrage, sans être redatée', async () => {
    // Le démarrage de la page tourne pendant l'avertissement : il doit être fini (navigation
    // rouverte, commandes publiées) avant que l'essai ne crée la sienne.
    await waitForPage(app.driver, APP_BOOTED, 60_000);
    const created = await inPage(app.driver, `
      manager.promptNewFlightPlan();
      document.getElementById('newRouteName').value = ${JSON.stringify(NAME)};
      picker.setPickedAirfield(document.getElementById('newRouteDeparture'), ${JSON.stringify(LFPN)});
      picker.setPickedAirfield(document.getElementById('newRouteArrival'), ${JSON.stringify(LFOB)});
      const ok = await manager.confirmNewFlightPlan();
      return { ok, id: state.currentNavId, error: document.getElementById('newRouteError').textContent || null };`);
    assert.equal(created.error ?? null, null, created.error);
    assert.equal(created.ok, true);
    const [stored] = await storedNavigations(app.driver);
    assert.equal(stored.id, created.id);
    assert.equal(stored.name, NAME);
    assert.deepEqual(stored.points.map((point) => point.name), ['LFPN', 'LFOB']);

    await app.restart();
    await waitForPage(app.driver, DISCLAIMER_SHOWN);
    await app.driver.wait(async () => (await openNavigation(app.driver)).id === created.id, 20_000, 'navigation rouverte');
    const reopened = await openNavigation(app.driver);
    assert.equal(reopened.name, NAME);
    assert.deepEqual(reopened.points.map((point) => point.name), ['LFPN', 'LFOB']);
    assert.equal(reopened.active, NAME);
    // La carte rouvre sur la vue enregistrée avec la navigation (cadrée sur LFPN-LFOB), pas sur Marseille.
    await app.driver.wait(async () => {
      const view = await inPage(app.driver, 'const c = state.map.getCenter(); return { lat: c.lat, lng: c.lng, zoom: state.map.getZoom() };');
      return Math.abs(view.lat - stored.center.lat) < 1e-3 && Math.abs(view.lng - stored.center.lng) < 1e-3
        && Math.abs(view.zoom - stored.zoom) < 1e-3;
    }, 10_000, `vue rouverte ${JSON.stringify({ center: stored.center, zoom: stored.zoom })}`);
    assert.ok(Math.abs(stored.center.lat - 49.1) < 0.5 && Math.abs(stored.center.lng - 2.1) < 0.5, JSON.stringify(stored.center));
    const markup = await app.driver.executeScript("return document.getElementById('activeNav').innerHTML;");
    assert.doesNotMatch(markup, /<i>/);

    // Rouvrir sans rien changer n'écrit rien : même date qu'à la création.
    const flushed = await inPage(app.driver, 'await manager.flushAutosave(); return true;');
    assert.equal(flushed, true);
    const [again] = await storedNavigations(app.driver);
    assert.equal(again.date, stored.date);
  });

  test('panneau des plans de vol et bibliothèque : création par le formulaire, erreur, suppression en deux temps (captures)', async () => {
    const { driver } = app;
    await acceptDisclaimer(driver);
    const panelOpen = "document.getElementById('savePanel').classList.contains('open')";
    await driver.findElement({ id: 'saveBtn' }).click();
    await waitForPage(driver, panelOpen);
    await waitForPage(driver, PAGE_STILL);

    // Deuxième navigation par le formulaire ; les terrains sont posés comme le ferait la liste du sélecteur.
    await driver.findElement({ id: 'newFlightPlanBtn' }).click();
    await waitForPage(driver, "document.getElementById('newRouteConfirm').hidden === false");
    await waitForPage(driver, PAGE_STILL);
    await driver.findElement({ id: 'newRouteName' }).sendKeys('Tour des terrains de la vallée de la Seine par Mantes et Vernon');
    await inPage(driver, `
      picker.setPickedAirfield(document.getElementById('newRouteDeparture'), ${JSON.stringify(LFOB)});
      picker.setPickedAirfield(document.getElementById('newRouteArrival'), ${JSON.stringify(LFPN)});
      return true;`);
    await driver.findElement({ id: 'newRouteConfirmBtn' }).click();
    await driver.wait(async () => (await storedNavigations(driver)).length === 2, 10_000, 'deuxième navigation écrite');
    const third = await inPage(driver, `
      manager.promptNewFlightPlan();
      document.getElementById('newRouteName').value = 'Étampes local';
      picker.setPickedAirfield(document.getElementById('newRouteDeparture'), ${JSON.stringify(LFOB)});
      picker.setPickedAirfield(document.getElementById('newRouteArrival'), ${JSON.stringify(LFOB)});
      return manager.confirmNewFlightPlan();`);
    assert.equal(third, true);

    // Panneau rouvert : formulaire avec l'erreur du nom manquant.
    await driver.findElement({ id: 'saveBtn' }).click();
    await waitForPage(driver, panelOpen);
    await waitForPage(driver, PAGE_STILL);
    await driver.findElement({ id: 'newFlightPlanBtn' }).click();
    // Le formulaire montré d'abord : sous charge, son bouton n'est pas encore là au clic suivant.
    await waitForPage(driver, "document.getElementById('newRouteConfirm').hidden === false");
    await waitForPage(driver, PAGE_STILL);
    await driver.findElement({ id: 'newRouteConfirmBtn' }).click();
    await waitForPage(driver, "document.getElementById('newRouteError').textContent === 'Donnez un nom au plan de vol.'");
    // Marque « non enregistré » montrée pour la capture seulement (une vraie modification serait écrite).
    await driver.executeScript("document.getElementById('nav-dirty-mark').hidden = false;");
    assert.ok(await saveScreenshot(driver, 'save-panel'));
    await driver.executeScript("document.getElementById('nav-dirty-mark').hidden = true;");
    await driver.findElement({ id: 'newRouteCancelBtn' }).click();

    await driver.findElement({ id: 'openNavLibrary' }).click();
    await waitForPage(driver, "document.getElementById('navLibraryDialog').open === true");
    assert.equal(await driver.executeScript("return document.querySelectorAll('#navList .nav-item').length;"), 2);
    await driver.findElement({ css: '#navList .nav-item-del' }).click();
    await waitForPage(driver, "document.querySelector('#navList .nav-delete-confirm') !== null");
    assert.equal(await driver.executeScript("return document.querySelector('#navList .nav-delete-question').textContent;"),
      'Supprimer le plan de vol « Tour des terrains de la vallée de la Seine par Mantes et Vernon » ?');
    assert.ok(await saveScreenshot(driver, 'nav-library-delete'));

    // Annuler ne supprime rien ; le filtre garde la ligne qui répond.
    await driver.findElement({ css: '#navList .nav-delete-confirm .btn:not(.btn-danger)' }).click();
    await waitForPage(driver, "document.querySelectorAll('#navList .nav-item').length === 2");
    await driver.findElement({ id: 'navLibraryFilter' }).sendKeys('beauvais');
    await waitForPage(driver, "document.getElementById('navLibraryFilter').value === 'beauvais' && document.querySelectorAll('#navList .nav-item').length === 1");
    assert.ok(await saveScreenshot(driver, 'nav-library-filter'));
    assert.equal(await driver.executeScript("return document.querySelector('#navList .nav-item-name').textContent;"), NAME);
    assert.equal((await storedNavigations(driver)).length, 3);
  });
});
