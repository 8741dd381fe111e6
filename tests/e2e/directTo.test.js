import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import webdriver from 'selenium-webdriver';

import {
  demoDistributionDir, installFranceOnOaciChart, saveScreenshot, settleView, useDemoApplication,
  waitForPage, enableOnlyOverlays,
} from './harness.js';

// Avion à 3 NM environ à l'ouest d'Abbeville (LFOI), sa balise ABB et ses points de report.
const POSITION = { lat: 50.1435, lng: 1.75 };
const VIEW = { center: [1.79, 50.14], zoom: 10.2 };
const DIALOG_GONE = "document.querySelector('dialog.direct-to-dialog') === null";

// Le mode vol n'existe pas encore : la boîte est ouverte depuis la page comme il le fera, sur les
// vrais jeux de données des calques ; le choix pose le Direct To et redessine la route.
function openFromPage(driver) {
  return driver.executeAsyncScript(`
    const [position, done] = arguments;
    (async () => {
      const { state } = await import('./src/js/state.js');
      const { getDataset } = await import('./src/js/map/VectorOverlayManager.js');
      const dialog = await import('./src/js/flight/DirectToDialog.js');
      window.__directToChosen = null;
      dialog.openDirectToDialog({
        position,
        loadDatasets: async () => {
          const [apt, nav, rpp] = await Promise.all(['apt', 'nav', 'rpp'].map((key) => getDataset(key)));
          return { apt, nav, rpp };
        },
        activeTargetId: null,
        hasRoute: false,
        formatDistance: (nm) => nm.toFixed(1),
        formatBearing: (deg) => String(Math.round(deg) % 360).padStart(3, '0') + '°',
        onSelect: (candidate) => {
          window.__directToChosen = { id: candidate.id, ident: candidate.ident, lat: candidate.lat, lng: candidate.lng };
          state.flightDirectTo = { from: { ...position }, to: { lat: candidate.lat, lng: candidate.lng }, groundSpeedKt: 100 };
          window.redrawRoute();
        },
        onResume: () => {},
      });
      return dialog.isDirectToDialogOpen();
    })().then(done, (error) => done(String(error?.stack ?? error)));`, POSITION);
}

// Rangées montrées : onglet choisi et, par rangée, badge, titre, détail, distance, relèvement.
function shownRows(driver) {
  return driver.executeScript(`
    const dialog = document.querySelector('dialog.direct-to-dialog');
    if (!dialog) return null;
    const text = (row, css) => row.querySelector(css)?.textContent ?? null;
    return {
      tab: dialog.querySelector('.direct-to-tab[aria-selected="true"]')?.dataset.tab ?? null,
      status: text(dialog, '.direct-to-status'),
      rows: [...dialog.querySelectorAll('.direct-to-row')].map((row) => ({
        id: row.dataset.id,
        badge: text(row, '.direct-to-badge'),
        title: text(row, '.direct-to-title'),
        detail: text(row, '.direct-to-detail'),
        distanceNm: Number.parseFloat(text(row, '.direct-to-distance')),
        bearing: text(row, '.direct-to-bearing'),
      })),
    };`);
}

function assertNearestFirst(rows, label) {
  assert.ok(rows.length > 0 && rows.length <= 40, `${label} : ${rows.length} rangées`);
  for (let i = 1; i < rows.length; i += 1) {
    assert.ok(rows[i].distanceNm >= rows[i - 1].distanceNm, `${label} : ${JSON.stringify(rows.slice(i - 1, i + 1))}`);
  }
}

async function chooseTab(driver, tab) {
  await driver.findElement({ css: `dialog.direct-to-dialog .direct-to-tab[data-tab="${tab}"]` }).click();
  await waitForPage(driver, `document.querySelector('dialog.direct-to-dialog .direct-to-tab[aria-selected="true"]')?.dataset.tab === '${tab}'`);
  return shownRows(driver);
}

function renderedDirectBranch(driver) {
  return driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    import('./src/js/state.js').then(({ state }) => {
      const renderer = state.map.getMaplibreMap();
      done(renderer.queryRenderedFeatures({ layers: ['route-line'] }).map((f) => ({ ...f.properties })));
    }, (error) => done(String(error)));`);
}

describe('boîte Direct To sur la carte OACI de démonstration', {
  skip: !existsSync(demoDistributionDir) && 'distribution de démonstration absente',
}, () => {
  const demo = useDemoApplication({ windowRect: { width: 1400, height: 900 } });

  test('près d’Abbeville : cibles les plus proches par onglet, choix d’LFOI, branche magenta dessinée', async () => {
    const { driver } = demo.app;
    await installFranceOnOaciChart(driver);
    // Calques des cibles allumés : la cible choisie se voit au bout de la branche.
    const overlays = await enableOnlyOverlays(driver, ['apt', 'nav', 'rpp']);
    assert.deepEqual([...overlays].sort(), ['apt', 'nav', 'rpp']);
    await settleView(driver, VIEW, ['apt-label-icon']);

    assert.equal(await openFromPage(driver), true);
    await waitForPage(driver, "document.querySelector('dialog.direct-to-dialog .direct-to-row') !== null");
    const all = await shownRows(driver);
    assert.equal(all.tab, 'all');
    assertNearestFirst(all.rows, 'tout');
    assert.equal(all.rows.length, 40, 'le jeu de démonstration a plus de 40 cibles autour d’Abbeville');
    assert.deepEqual(new Set(all.rows.map((row) => row.badge)), new Set(['AD', 'NAV', 'VFR']));
    await saveScreenshot(driver, 'direct-to-all');

    const airfields = await chooseTab(driver, 'apt');
    assertNearestFirst(airfields.rows, 'terrains');
    assert.ok(airfields.rows.every((row) => row.badge === 'AD' && row.detail === 'Aérodrome'), JSON.stringify(airfields.rows));
    const lfoi = airfields.rows[0];
    assert.match(lfoi.title, /^LFOI /);
    assert.ok(lfoi.distanceNm > 2.5 && lfoi.distanceNm < 4, JSON.stringify(lfoi));
    assert.match(lfoi.bearing, /^(08[7-9]|09[0-3])°$/);

    const beacons = await chooseTab(driver, 'nav');
    assertNearestFirst(beacons.rows, 'radionav');
    assert.ok(beacons.rows.every((row) => row.badge === 'NAV'), JSON.stringify(beacons.rows));
    assert.ok(beacons.rows.some((row) => row.title === 'ABB ABBEVILLE' && row.detail === 'VOR-DME · 108.45'), JSON.stringify(beacons.rows.slice(0, 3)));

    const points = await chooseTab(driver, 'rpp');
    assertNearestFirst(points.rows, 'points VFR');
    assert.ok(points.rows.every((row) => row.badge === 'VFR'), JSON.stringify(points.rows));
    assert.ok(points.rows.some((row) => row.title === 'NOVEMBER LFOI' && row.detail === 'Point de report obligatoire'), JSON.stringify(points.rows));
    await saveScreenshot(driver, 'direct-to-rpp');

    await chooseTab(driver, 'apt');
    await driver.findElement({ css: `dialog.direct-to-dialog .direct-to-row[data-id="${lfoi.id}"]` }).click();
    await waitForPage(driver, `${DIALOG_GONE} && window.__directToChosen !== null`);
    const chosen = await driver.executeScript('return window.__directToChosen;');
    assert.equal(chosen.ident, 'LFOI');

    const drawn = await settleView(driver, VIEW, ['route-line']);
    assert.ok(drawn['route-line'] > 0, JSON.stringify(drawn));
    const branch = await renderedDirectBranch(driver);
    assert.ok(Array.isArray(branch) && branch.some((line) => line._direct === true && line._inactive === false), JSON.stringify(branch));
    await saveScreenshot(driver, 'direct-to-branch');

    // L'onglet choisi revient à l'ouverture suivante ; Échap, le fond et × ferment sans choisir.
    const closings = [
      ['Échap', () => driver.actions({ async: true }).sendKeys(webdriver.Key.ESCAPE).perform()],
      ['fond', () => driver.actions({ async: true }).move({ x: 60, y: 450 }).click().perform()],
      ['×', () => driver.findElement({ css: 'dialog.direct-to-dialog .direct-to-close' }).click()],
    ];
    for (const [label, close] of closings) {
      assert.equal(await openFromPage(driver), true, label);
      await waitForPage(driver, "document.querySelector('dialog.direct-to-dialog .direct-to-row') !== null");
      assert.equal((await shownRows(driver)).tab, 'apt', label);
      await close();
      await waitForPage(driver, DIALOG_GONE);
      assert.equal(await driver.executeScript('return window.__directToChosen;'), null, label);
    }
  });
});
