import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import webdriver from 'selenium-webdriver';

import { startAddressPeer } from './addressPeer.js';
import { acceptDisclaimer, saveScreenshot, startApplication, waitForPage } from './harness.js';
import { inPage, storedNavigations } from './navigationPage.js';

const { Key, until } = webdriver;

// Coordonnées des données de démonstration livrées (frontend/data/fr_apt.geojson).
const LFPN = { lat: 48.751925, lng: 2.106138 };
const LFRK = { lat: 49.176848, lng: -0.454573 };
const LFPG = { lat: 49.010986, lng: 2.562412 };
const ETRECHY = { lat: 48.4947, lng: 2.1949 };

const itemTexts = (driver, listId) => driver.executeScript(
  `return [...document.querySelectorAll('#${listId} .global-search-item')].map((item) => item.textContent);`);

async function waitForItems(driver, listId, pattern) {
  let texts = [];
  await driver.wait(async () => (texts = await itemTexts(driver, listId)).some((text) => pattern.test(text)), 20_000)
    .catch((error) => { throw new Error(`${error.message} : ${JSON.stringify(texts)}`); });
  return texts;
}

async function clickItem(driver, listId, pattern) {
  const texts = await itemTexts(driver, listId);
  const at = texts.findIndex((text) => pattern.test(text));
  if (at < 0) throw new Error(`aucun élément ${pattern} dans #${listId} : ${JSON.stringify(texts)}`);
  const items = await driver.findElements({ css: `#${listId} .global-search-item` });
  await items[at].click();
}

async function centreAndZoom(driver) {
  return inPage(driver, 'const c = state.map.getCenter(); return { lat: c.lat, lng: c.lng, zoom: state.map.getZoom() };');
}

async function waitForCentre(driver, target, zoom) {
  let seen = null;
  await driver.wait(async () => {
    seen = await centreAndZoom(driver);
    return Math.abs(seen.lat - target.lat) < 1e-3 && Math.abs(seen.lng - target.lng) < 1e-3 && Math.abs(seen.zoom - zoom) < 0.01;
  }, 10_000).catch((error) => { throw new Error(`${error.message} : ${JSON.stringify(seen)}`); });
}

describe('recherche et choix des terrains dans la vraie fenêtre', () => {
  let app;
  let peer;

  before(async () => {
    peer = await startAddressPeer((query) => [
      { type: 'Feature', geometry: { type: 'Point', coordinates: [2.1921, 48.4951] },
        properties: { label: `12 Rue de la <b>Gare</b> 91580 ${query.q}`, type: 'street', context: '91, Essonne, Île-de-France' } },
    ]);
    app = await startApplication({ env: { VENTREL_BAN_BASE_URL: peer.url } });
    await acceptDisclaimer(app.driver);
    await waitForPage(app.driver, 'Boolean(window._confirmNewFlightPlan)');
  });

  after(async () => {
    await app?.stop();
    await peer?.close();
  });

  test('une navigation créée en tapant et en choisissant : « lfpn », « lfrk », puis Créer', async () => {
    const { driver } = app;
    // Le panneau s'ouvre, puis le formulaire : chaque étape attend la précédente.
    await driver.findElement({ id: 'saveBtn' }).click();
    await waitForPage(driver, "document.getElementById('savePanel').classList.contains('open')");
    await driver.findElement({ id: 'newFlightPlanBtn' }).click();
    await waitForPage(driver, "document.getElementById('newRouteConfirm').hidden === false");
    const name = await driver.findElement({ id: 'newRouteName' });
    // Sous forte charge (40), l'ouverture du formulaire a dépassé 5 s.
    await driver.wait(until.elementIsVisible(name), 15_000);
    await name.sendKeys('Toussus Carpiquet');

    // Un texte libre n'est pas un terrain : Créer le refuse.
    await driver.findElement({ id: 'newRouteDeparture' }).sendKeys('lfpn');
    await driver.findElement({ id: 'newRouteConfirmBtn' }).click();
    const refusal = () => driver.executeScript("return document.getElementById('newRouteError').textContent;");
    await driver.wait(async () => (await refusal()) === 'Choisissez le terrain de départ dans la liste.', 5000)
      .catch(async (error) => { throw new Error(`${error.message} : ${JSON.stringify(await refusal())}`); });

    const departure = await driver.findElement({ id: 'newRouteDeparture' });
    await departure.clear();
    await departure.sendKeys('lfpn');
    const offered = await waitForItems(driver, 'newRouteDepartureResults', /LFPN/);
    await saveScreenshot(driver, 'search-new-route-departure');
    assert.equal(offered[0], 'APTTOUSSUS-LE-NOBLEAérodrome · LFPN');
    assert.equal(await departure.getAttribute('aria-expanded'), 'true');
    await clickItem(driver, 'newRouteDepartureResults', /LFPN/);
    assert.equal(await departure.getAttribute('value'), 'LFPN — TOUSSUS-LE-NOBLE');

    const arrival = await driver.findElement({ id: 'newRouteArrival' });
    await arrival.sendKeys('lfrk');
    await waitForItems(driver, 'newRouteArrivalResults', /LFRK/);
    await saveScreenshot(driver, 'search-new-route-picker');
    await arrival.sendKeys(Key.ARROW_DOWN, Key.ENTER);
    assert.equal(await arrival.getAttribute('value'), 'LFRK — CAEN CARPIQUET');

    // « Toussus » trouve aussi le terrain, par son nom ; Échap referme la liste sans choisir.
    const alternate = await driver.findElement({ id: 'newRouteAlternate' });
    await alternate.sendKeys('Toussus');
    assert.match((await waitForItems(driver, 'newRouteAlternateResults', /LFPN/))[0], /LFPN/);
    await alternate.sendKeys(Key.ESCAPE);
    await alternate.clear();

    await driver.findElement({ id: 'newRouteConfirmBtn' }).click();
    await driver.wait(async () => (await inPage(driver, 'return state.currentNavName;')) === 'Toussus Carpiquet', 10_000);
    const seen = await inPage(driver, `return {
      points: state.routePoints.map((p) => ({ lat: p.lat, lng: p.lng, name: p.name })),
      stats: document.getElementById('routeStats').textContent,
      centre: state.map.getCenter(), zoom: state.map.getZoom() };`);
    // La carte est cadrée sur la route, et la route y est dessinée.
    assert.ok(seen.centre.lng > LFRK.lng && seen.centre.lng < LFPN.lng && seen.zoom <= 11, JSON.stringify(seen));
    await driver.wait(async () => (await inPage(driver,
      `const renderer = state.map.getMaplibreMap();
       return renderer.getLayer('route-line') ? renderer.queryRenderedFeatures({ layers: ['route-line'] }).length : 0;`)) > 0,
    20_000, 'route dessinée');
    assert.deepEqual(seen.points.map((p) => p.name), ['TOUSSUS-LE-NOBLE', 'CAEN CARPIQUET']);
    assert.ok(Math.abs(seen.points[0].lat - LFPN.lat) < 1e-6 && Math.abs(seen.points[1].lng - LFRK.lng) < 1e-6, JSON.stringify(seen));
    assert.notEqual(seen.stats, 'Aucune route tracée');
    const [stored] = await storedNavigations(driver);
    assert.equal(stored.name, 'Toussus Carpiquet');
    assert.deepEqual(stored.points.map((p) => p.name), ['TOUSSUS-LE-NOBLE', 'CAEN CARPIQUET']);
    assert.equal(stored.departureIsAirport, true);
    assert.equal(stored.arrivalIsAirport, true);
    await saveScreenshot(driver, 'search-new-route-created');
  });

  test('recherche du haut : « lfpg » d’abord Charles de Gaulle, centré au zoom 12', async () => {
    const { driver } = app;
    await driver.findElement({ id: 'globalSearchInput' }).click();
    await saveScreenshot(driver, 'search-top-empty');
    await driver.findElement({ id: 'globalSearchInput' }).sendKeys('lfpg');
    // La liste de « lfp » contient déjà LFPG, derrière LFPC : on attend celle de « lfpg », où il
    // passe en tête (sous charge, la frappe du dernier caractère arrive après la première liste).
    let texts = [];
    await driver.wait(async () => (texts = await itemTexts(driver, 'globalSearchResults'))[0]?.includes('LFPG'), 20_000)
      .catch((error) => { throw new Error(`${error.message} : ${JSON.stringify(texts)}`); });
    assert.equal(texts[0], 'APTCHARLES DE GAULLEAérodrome · LFPG');
    await saveScreenshot(driver, 'search-top-lfpg');
    await driver.findElement({ id: 'globalSearchInput' }).sendKeys(Key.ENTER);
    await waitForCentre(driver, LFPG, 12);
    assert.equal(await driver.findElement({ id: 'globalSearchInput' }).getAttribute('value'), 'CHARLES DE GAULLE');
    assert.equal(await driver.findElement({ id: 'globalSearchResults' }).isDisplayed(), false);
  });

  // Un relevé, pas une exigence : la machine est partagée et chargée.
  test('relevé dans la page : construction de l’index et recherche par frappe', async () => {
    const seen = await app.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      (async () => {
        const search = await import('./src/js/tools/SearchManager.js');
        await search.buildSearchIndex();
        const words = ['lfpg', 'toussus', 'charles de gaulle', 'paris', 'saint', 'etrechy', 'marseille', 'la rochelle', 'mont', 'le'];
        const keys = words.flatMap((w) => Array.from({ length: w.length - 1 }, (_, i) => w.slice(0, i + 2)));
        const times = [];
        for (let round = 0; round < 20; round += 1) {
          for (const q of keys) {
            const start = performance.now();
            search.searchAll(q);
            times.push(performance.now() - start);
          }
        }
        times.sort((a, b) => a - b);
        return { build: search.searchIndexBuildTimes(), p50: times[Math.floor(times.length / 2)],
          p95: times[Math.floor(times.length * 0.95)], max: times[times.length - 1], count: times.length };
      })().then(done, (error) => done({ error: String(error) }));`);
    console.log(`index de recherche dans la page : ${seen.build?.indexMs?.toFixed(1)} ms pour les entrées, `
      + `${seen.build?.totalMs?.toFixed(1)} ms lectures comprises ; ${seen.count} frappes : `
      + `p50 ${seen.p50?.toFixed(2)} ms, p95 ${seen.p95?.toFixed(2)} ms, max ${seen.max?.toFixed(2)} ms`);
    assert.equal(seen.error, undefined, seen.error);
  });

  test('une commune et les adresses du pair : requête codée, noms en texte, commune centrée', async () => {
    const { driver } = app;
    await driver.executeScript('document.dispatchEvent(new KeyboardEvent("keydown", { key: "k", ctrlKey: true, bubbles: true }));');
    const input = await driver.findElement({ id: 'globalSearchInput' });
    assert.equal(await driver.executeScript('return document.activeElement.id;'), 'globalSearchInput');
    await input.sendKeys(Key.BACK_SPACE, 'Étréchy');
    await waitForItems(driver, 'globalSearchResults', /Rue de la.*Étréchy/);
    const list = await driver.executeScript(`const list = document.getElementById('globalSearchResults');
      return { section: list.querySelector('.global-search-section')?.textContent ?? null,
        injected: list.querySelectorAll('b b').length, text: list.textContent };`);
    assert.equal(list.section, 'Adresses');
    assert.equal(list.injected, 0);
    assert.match(list.text, /12 Rue de la <b>Gare<\/b> 91580 Étréchy/);
    assert.ok(peer.requests.some((r) => r.query.q === 'Étréchy' && r.raw.startsWith('?q=%C3%89tr%C3%A9chy&limit=6&autocomplete=1')),
      JSON.stringify(peer.requests));
    const texts = await itemTexts(driver, 'globalSearchResults');
    assert.equal(texts[0], 'VILÉtréchyCommune · 91580');
    await saveScreenshot(driver, 'search-top-commune');
    await input.sendKeys(Key.ARROW_DOWN, Key.ENTER);
    await waitForCentre(driver, ETRECHY, 12);
  });
});
