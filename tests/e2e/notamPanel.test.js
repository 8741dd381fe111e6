// Panneau NOTAM · SUP AIP de la route dans la vraie fenêtre, contre les pairs du SIA : navigation
// Millau → point 44°03′N 3°48′E → Uzès faite par les fonctions de la page, panneau ouvert du
// bouton du résumé de la route, demande reçue par SOFIA, cartes du SUP AIP 208/26 (dix zones lues
// dans son PDF), zone choisie tracée et cadrée, avis de route modifiée, couches reposées après un
// changement de fond, fermeture. Capture notam-panel-zone.png.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import https from 'node:https';

import { demoDistributionDir, installFranceOnOaciChart, saveScreenshot, startApplicationOnDemoDistribution, waitForPage, waitForTilesPainted } from './harness.js';
import { inPage } from './navigationPage.js';
import { siaPeerBinary, startSiaPeer } from './siaPeer.js';

const LFCM = { lat: 43.989349, lng: 3.182995, icao: 'LFCM' };
const LFNU = { lat: 44.0847, lng: 4.3953, icao: 'LFNU' };
const MIDDLE = { lat: 44.05, lng: 3.8 };
const LAYERS = ['notam-panel-fill', 'notam-panel-sup-line', 'notam-panel-notam-line'];
const SOURCE = 'notam-panel-areas';

// Ce que le pair SOFIA a reçu de la dernière demande d'exposé de route.
function lastRouteRequest(sia) {
  return new Promise((resolve, reject) => {
    https.get(`${sia.sofiaBaseUrl}/peer/last-narrow-route`, { ca: readFileSync(sia.caBundle) }, (response) => {
      let body = '';
      response.on('data', (chunk) => { body += chunk; });
      response.on('end', () => resolve(JSON.parse(body)));
    }).on('error', reject);
  });
}

const mapState = (driver) => inPage(driver, `
  const map = state.map.getMaplibreMap();
  const source = map.getSource(${JSON.stringify(SOURCE)});
  const center = map.getCenter();
  const data = source ? await source.getData() : null;
  return {
    layers: ${JSON.stringify(LAYERS)}.map((id) => Boolean(map.getLayer(id))),
    source: Boolean(source),
    selected: data ? data.features.filter((feature) => feature.properties.selected).map((feature) => feature.properties.zone) : null,
    center: [center.lng, center.lat],
    zoom: map.getZoom(),
    bounds: map.getBounds().toArray(),
    moving: map.isMoving(),
  };`);

const ready = existsSync(demoDistributionDir) && existsSync(siaPeerBinary);

// Un clic dans la page sur l'élément présent à cet instant : le panneau se redessine en entier à
// chaque changement, un élément trouvé d'abord puis cliqué ensuite peut ne plus y être.
async function clickInPage(driver, css) {
  const clicked = await driver.executeScript(`
    const target = document.querySelector(arguments[0]);
    if (!target) return false;
    target.click();
    return true;`, css);
  assert.ok(clicked, css);
}

describe('panneau NOTAM · SUP AIP de la route', { skip: !ready && 'distribution de démonstration ou pair du SIA absents' }, () => {
  let app;
  let distribution;
  let sia;

  before(async () => {
    sia = await startSiaPeer();
    ({ app, distribution } = await startApplicationOnDemoDistribution({ env: sia.env }));
    await app.driver.manage().window().setRect({ width: 1500, height: 940 });
    await installFranceOnOaciChart(app.driver);
    await waitForPage(app.driver, "typeof window._confirmNewFlightPlan === 'function'");
  });

  after(async () => {
    await app?.stop();
    await distribution?.close();
    await sia?.stop();
  });

  test('bulletin de la route, cartes du SUP AIP, zone tracée et cadrée, route modifiée, fermeture', async () => {
    const { driver } = app;
    // Uzès manque aux aérodromes de démonstration : il est ajouté au calque, comme le ferait un jeu complet.
    const found = await inPage(driver, `
      const overlays = await import('./src/js/map/VectorOverlayManager.js');
      const apt = await overlays.getDataset('apt');
      if (!apt.features.some((feature) => feature.properties.icaoCode === 'LFNU')) {
        apt.features.push({ type: 'Feature', geometry: { type: 'Point', coordinates: [args[0].lng, args[0].lat] },
          properties: { icaoCode: 'LFNU', icao: 'LFNU', name: 'UZES', type: 2 } });
      }
      const codes = [];
      for (const point of args) codes.push((await overlays.findNearestAirportFeature(point, 1.5))?.properties.icaoCode ?? null);
      return codes;`, LFNU, LFCM);
    assert.deepEqual(found, ['LFNU', 'LFCM']);

    const made = await inPage(driver, `
      const edits = await import('./src/js/route/RouteEdits.js');
      manager.promptNewFlightPlan();
      document.getElementById('newRouteName').value = 'Millau Uzès';
      picker.setPickedAirfield(document.getElementById('newRouteDeparture'), args[0]);
      picker.setPickedAirfield(document.getElementById('newRouteArrival'), args[1]);
      const ok = await manager.confirmNewFlightPlan();
      edits.insertPointAfter(0, args[2]);
      window.redrawRoute();
      await new Promise((resolve) => setTimeout(resolve, 500));
      return { ok, points: state.routePoints.map((p) => [p.lat, p.lng]), departure: state.departureIsAirport, arrival: state.arrivalIsAirport };`,
    LFCM, LFNU, MIDDLE);
    assert.equal(made.ok, true, JSON.stringify(made));
    assert.equal(made.points.length, 3);
    assert.deepEqual([made.departure, made.arrival], [true, true]);

    await driver.findElement({ id: 'saveBtn' }).click();
    await waitForPage(driver, "document.querySelector('#activeRouteSummary .route-summary-notam') !== null");
    await clickInPage(driver, '#activeRouteSummary .route-summary-notam');
    await waitForPage(driver, "document.getElementById('notamRoutePanel') !== null && !document.getElementById('savePanel').classList.contains('open')");
    // Tous les suppléments chargés : plus aucun rendu ne remplacera les éléments cliqués ensuite.
    await waitForPage(driver, "document.querySelectorAll('#notamRoutePanel .notam-zone').length === 10 && ![...document.querySelectorAll('#notamRoutePanel .notam-sup-status')].some((status) => status.textContent.includes('Chargement'))", 60_000);

    const fields = await lastRouteRequest(sia);
    assert.deepEqual(fields.filter(([name]) => name === 'route[]').map(([, value]) => value), ['LFCM', '4403N00348E', 'LFNU']);
    assert.deepEqual(fields.filter(([name]) => name === 'alt[]'), [], 'aucun dégagement');

    const seen = await driver.executeScript(`
      const panel = document.getElementById('notamRoutePanel');
      return {
        nav: panel.querySelector('.notam-panel-nav')?.textContent,
        cards: [...panel.querySelectorAll('.notam-sup-card')].map((card) => card.dataset.supKey),
        title: panel.querySelector('[data-sup-key="2026-208"] .notam-sup-title').textContent,
        dates: panel.querySelector('[data-sup-key="2026-208"] .notam-sup-dates').textContent,
        zones: [...panel.querySelectorAll('[data-sup-key="2026-208"] .notam-zone-name')].map((node) => node.textContent),
        onRoute: panel.querySelectorAll('[data-sup-key="2026-208"] .notam-zone .notam-badge-route').length,
        other: panel.querySelector('[data-sup-key="2025-123"] .notam-sup-status')?.textContent,
        blocks: [...panel.querySelectorAll('.notam-panel-block-title')].map((node) => node.textContent),
        scripts: panel.querySelectorAll('script').length,
      };`);
    assert.equal(seen.nav, 'Millau Uzès');
    assert.deepEqual(seen.cards, ['2026-208', '2025-123']);
    assert.equal(seen.title, 'Création de zones réglementées temporaires pour l’exercice « GARRIGUE 2026 »');
    assert.equal(seen.dates, 'Validité 02/02/2026 → 13/02/2026');
    assert.deepEqual(seen.zones, ['ZRT GARDON 1', 'ZRT GARDON 2', 'ZRT GARDON 3', 'ZRT GARDON 4', 'ZRT COSTIERES 1', 'ZRT COSTIERES 2',
      'TSA VISTRENQUE', 'TSA VIDOURLE', 'Secteur UZEGE NORD', 'Secteur UZEGE SUD']);
    assert.ok(seen.onRoute >= 1, JSON.stringify(seen));
    assert.equal(seen.other, 'Aucune zone lisible dans le document.');
    assert.deepEqual(seen.blocks, ['Départ LFCM — MILLAU LARZAC', 'Destination LFNU — UZES', 'FIR traversées', 'Autres NOTAM']);
    assert.equal(seen.scripts, 0);

    const before = await mapState(driver);
    assert.deepEqual(before.layers, [true, true, true]);
    assert.deepEqual(before.selected, []);
    await clickInPage(driver, '#notamRoutePanel [data-select="zone:2026-208:0"]');
    await driver.wait(async () => {
      const now = await mapState(driver);
      return !now.moving && (now.center[0] !== before.center[0] || now.zoom !== before.zoom);
    }, 10_000, 'la carte cadre la zone');
    const framed = await mapState(driver);
    assert.deepEqual(framed.selected, ['ZRT GARDON 1']);
    // GARDON 1 (44°00′–44°05.5′ N, 4°12′–4°28′ E) dans la vue.
    const [[west, south], [east, north]] = framed.bounds;
    assert.ok(west < 4.2 && east > 4.47 && south < 44.0 && north > 44.09, JSON.stringify(framed.bounds));
    await waitForTilesPainted(driver);
    await saveScreenshot(driver, 'notam-panel-zone');

    // Nouveau fond : les couches du panneau reviennent avec la sélection.
    const switched = await inPage(driver, `
      const { setMapSource } = await import('./src/js/map/MapManager.js');
      await setMapSource('aip', { openDataPanel: false, persist: false });
      await new Promise((resolve) => setTimeout(resolve, 1500));
      return setMapSource('oaci', { openDataPanel: false, persist: false });`);
    assert.equal(switched, true);
    await driver.wait(async () => (await mapState(driver)).layers.every(Boolean), 10_000, 'couches reposées');
    assert.deepEqual((await mapState(driver)).selected, ['ZRT GARDON 1']);

    await inPage(driver, `
      const edits = await import('./src/js/route/RouteEdits.js');
      edits.movePoint(1, { lat: 44.1, lng: 3.9 });
      window.redrawRoute();`);
    await waitForPage(driver, "document.querySelector('#notamRoutePanel .notam-panel-stale') !== null");

    await clickInPage(driver, '#notamRoutePanel [data-notam-close]');
    await waitForPage(driver, "document.getElementById('notamRoutePanel') === null");
    const closed = await mapState(driver);
    assert.deepEqual([closed.source, ...closed.layers], [false, false, false, false]);
  });
});
