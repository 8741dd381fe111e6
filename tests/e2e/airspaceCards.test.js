import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import {
  acceptDisclaimer, dragBy, invokeFromPage, saveScreenshot, startApplication, waitForPage, waitForTilesPainted,
} from './harness.js';
import { inPage, recordDirtyMarks, storedNavigations } from './navigationPage.js';

// CTR de démonstration d'Abbeville (cercle d'environ 5 NM autour de 50,14 N / 1,83 E).
const CTR_ID = 'demo-asp-0001';
const CTR_CENTRE = { lat: 50.1435, lng: 1.832 };
const VIEW = { center: [1.83, 50.14], zoom: 10 };

// État des cartes vu de la page : données sauvées, cartes dessinées par le moteur, point de la
// fenêtre de chaque centre et de chaque croix, marques de modification reçues.
const CARDS_SEEN = `
  const overlays = await import('./src/js/map/VectorOverlayManager.js');
  const cards = await import('./src/js/map/AirspaceCards.js');
  const { state } = await import('./src/js/state.js');
  const renderer = state.map.getMaplibreMap();
  const rect = state.map.getContainer().getBoundingClientRect();
  const saved = overlays.getAirspacePressCardData();
  const drawn = renderer.getLayer('airspace-press-card-icon')
    ? renderer.queryRenderedFeatures({ layers: ['airspace-press-card-icon'] }).length : -1;
  const points = saved.map((card) => {
    const centre = state.map.latLngToContainerPoint(card);
    const scale = cards.airspaceCardIconSize(renderer.getZoom(), card.lat);
    return {
      x: Math.round(rect.left + centre.x), y: Math.round(rect.top + centre.y),
      crossX: Math.round(rect.left + centre.x + (264 - 158) * scale), crossY: Math.round(rect.top + centre.y + (25 - 56) * scale),
    };
  });
  const dataset = await overlays.getDataset('asp');
  const ctr = dataset.features.find((feature) => feature.properties._id === '${CTR_ID}');
  return { saved, drawn, points, inCtr: saved.map((card) => overlays.pointInAirspace(card, ctr)), dirty: window.__dirtyMarks };`;

function cardsSeen(driver) {
  return driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    (async () => { ${CARDS_SEEN} })().then(done, (error) => done(String(error?.stack ?? error)));`);
}

// Restaure des cartes comme à l'ouverture d'une navigation, puis attend que le moteur les dessine.
function restoreCards(driver, saved) {
  return driver.executeAsyncScript(`
    const [saved, done] = arguments;
    (async () => {
      const overlays = await import('./src/js/map/VectorOverlayManager.js');
      const { state } = await import('./src/js/state.js');
      const renderer = state.map.getMaplibreMap();
      await overlays.loadAirspacePressCards(saved);
      const drawn = () => (renderer.getLayer('airspace-press-card-icon')
        ? renderer.queryRenderedFeatures({ layers: ['airspace-press-card-icon'] }).length : 0);
      for (let attempt = 0; attempt < 50 && drawn() === 0; attempt += 1) await new Promise((resolve) => setTimeout(resolve, 100));
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 300))));
    })().then(() => done(null), (error) => done(String(error?.stack ?? error)));`, saved);
}

const frames = (driver) => driver.executeAsyncScript(`
  const done = arguments[arguments.length - 1];
  requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 300)));`);

const distanceDeg = (a, b) => Math.hypot((a.lng - b.lng) * Math.cos((b.lat * Math.PI) / 180), a.lat - b.lat);

describe('cartes d’espace aérien dans la fenêtre', () => {
  let app;

  before(async () => {
    app = await startApplication();
    await acceptDisclaimer(app.driver);
    await waitForPage(app.driver, "typeof window.toggleOverlayLayer === 'function'");
    // Les espaces dessinés, pour voir la carte dans sa CTR.
    assert.equal(await app.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      window.toggleOverlayLayer('asp', true).then(done, (error) => done(String(error)));`), true);
    await recordDirtyMarks(app.driver);
    await app.driver.executeScript(`
      return import('./src/js/state.js').then(({ state }) => { state.map.getMaplibreMap().jumpTo(arguments[0]); });`, VIEW);
    await waitForTilesPainted(app.driver);
  });

  after(async () => {
    await app?.stop();
  });

  test('restaurée dans la CTR d’Abbeville, glissée dedans, arrêtée au bord, fermée par sa croix', async () => {
    // Une carte dans la CTR, une autre hors de tout espace (écartée).
    assert.equal(await restoreCards(app.driver, [
      { lat: 50.14, lng: 1.83, selectedKey: 'périmée', featureId: CTR_ID, name: 'CTR DÉMO' },
      { lat: 45.0, lng: -20.0, selectedKey: 'x', featureId: null },
    ]), null);
    let seen = await cardsSeen(app.driver);
    assert.equal(seen.saved.length, 1);
    assert.deepEqual([seen.saved[0].featureId, seen.saved[0].name, seen.saved[0].type], [CTR_ID, 'CTR DÉMO', 'CTR']);
    assert.equal(seen.drawn, 1);
    assert.deepEqual(seen.dirty, [], 'une restauration ne modifie pas la navigation');
    await saveScreenshot(app.driver, 'airspace-card-restored');

    // Dans la CTR : la carte suit le pointeur.
    const start = seen.saved[0];
    await dragBy(app.driver, seen.points[0], 60, 40);
    await frames(app.driver);
    seen = await cardsSeen(app.driver);
    const moved = seen.saved[0];
    assert.ok(moved.lng > start.lng + 0.02 && moved.lat < start.lat - 0.01, JSON.stringify({ start, moved }));
    assert.deepEqual(seen.inCtr, [true]);
    assert.deepEqual(seen.dirty, [true]);
    assert.equal(seen.drawn, 1);
    await saveScreenshot(app.driver, 'airspace-card-moved');

    // Vers l'est bien au-delà du bord : la carte s'arrête au dernier point dans la CTR.
    await dragBy(app.driver, seen.points[0], 420, 0, 30);
    await frames(app.driver);
    seen = await cardsSeen(app.driver);
    const stopped = seen.saved[0];
    assert.deepEqual(seen.inCtr, [true]);
    assert.ok(stopped.lng > moved.lng + 0.04, JSON.stringify({ moved, stopped }));
    // Rayon de la CTR de démonstration ≈ 0,083° de latitude : la carte touche presque le bord.
    assert.ok(distanceDeg(stopped, CTR_CENTRE) > 0.06, JSON.stringify(stopped));
    assert.deepEqual(seen.dirty, [true, true]);
    assert.equal(await app.driver.executeScript("return document.body.classList.contains('airspace-card-dragging');"), false);
    await saveScreenshot(app.driver, 'airspace-card-at-edge');

    // La croix ferme la carte.
    const { crossX, crossY } = seen.points[0];
    await app.driver.actions({ async: true }).move({ x: crossX, y: crossY }).click().perform();
    await frames(app.driver);
    seen = await cardsSeen(app.driver);
    assert.deepEqual(seen.saved, []);
    assert.equal(seen.drawn, 0);
    assert.deepEqual(seen.dirty, [true, true, true]);
    await saveScreenshot(app.driver, 'airspace-card-closed');
  });

  test('ouvrir une navigation à carte d’espace, puis une autre, ne réécrit ni ne redate la première', async () => {
    const navigation = (id, airspaceCards) => ({
      id, name: `Essai ${id}`, date: '2026-01-05T10:00:00.000Z', sortOrder: 0,
      points: [{ lat: 50.1, lng: 1.7, name: 'A' }, { lat: 50.2, lng: 1.95, name: 'B' }],
      center: { lat: 50.14, lng: 1.83 }, zoom: 10, airspaceCards,
    });
    const card = { lat: 50.14, lng: 1.83, selectedKey: null, featureId: CTR_ID, name: 'CTR DÉMO', type: 'CTR' };
    for (const nav of [navigation('cartes', [card]), navigation('autre', [])]) {
      const put = await invokeFromPage(app.driver, 'db_put_navigation', { nav });
      assert.equal(put.ok, true, JSON.stringify(put.value));
    }
    const before = (await storedNavigations(app.driver)).find((nav) => nav.id === 'cartes');
    const open = (id, withCards) => inPage(app.driver, `
      const overlays = await import('./src/js/map/VectorOverlayManager.js');
      const list = await manager.reloadNavsFromDb();
      await manager.loadNav(list.findIndex((nav) => nav.id === args[0]), { closePanel: false });
      // Les cartes reviennent après les données des espaces ; la sauvegarde automatique aurait suivi.
      for (let attempt = 0; attempt < 50 && args[1] && overlays.getAirspacePressCardData().length === 0; attempt += 1) {
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
      await new Promise((resolve) => setTimeout(resolve, 1500));
      return { id: state.currentNavId, cards: overlays.getAirspacePressCardData().map((entry) => entry.featureId) };`, id, withCards);
    assert.deepEqual(await open('cartes', true), { id: 'cartes', cards: [CTR_ID] });
    await saveScreenshot(app.driver, 'airspace-card-navigation-opened');
    assert.deepEqual(await open('autre', false), { id: 'autre', cards: [] });
    const after = (await storedNavigations(app.driver)).find((nav) => nav.id === 'cartes');
    assert.equal(after.date, before.date, 'navigation non redatée');
    assert.deepEqual(after, before);
  });
});
