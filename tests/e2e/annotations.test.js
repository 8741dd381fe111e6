// Annotations dans la vraie fenêtre, sur la carte OACI de la France installée : la barre ouverte
// par son bouton, un texte, un rectangle (appui, glisser, relâchement), une ligne (deux clics) et une
// note NAV (formulaire) ; le rectangle sélectionné, un coin tiré, restylé par la barre de
// propriétés ; la navigation marquée modifiée et enregistrée, puis tout revient à sa réouverture.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { isDeepStrictEqual } from 'node:util';
import webdriver from 'selenium-webdriver';

import {
  demoDistributionDir, dragBy, installFranceOnOaciChart, invokeFromPage, saveScreenshot, useDemoApplication,
  waitForTilesPainted,
} from './harness.js';
import { inPage, recordDirtyMarks, storedNavigations } from './navigationPage.js';

const { Key } = webdriver;

// Une annotation d'une version plus récente : la page ne la dessine pas, mais ne doit pas la perdre.
const FOREIGN = { type: 'circle', lat: 45.1, lng: 5.6, radiusNm: 2 };
const VIEW = { center: { lat: 45.05, lng: 5.55 }, zoom: 10 };
const navigation = (id, annotations) => ({
  id, name: `Essai ${id}`, date: '2026-01-05T10:00:00.000Z', sortOrder: 0,
  points: [{ lat: 44.95, lng: 5.3, name: 'A' }, { lat: 45.15, lng: 5.85, name: 'B' }],
  center: VIEW.center, zoom: VIEW.zoom, annotations,
});
const TEXT = 'Col <b>de</b> l’Arc';

const annotationsModule = "await import('./src/js/tools/AnnotationManager.js')";

const failed = (outcome) => (outcome && typeof outcome === 'object' && 'error' in outcome ? outcome.error : null);

async function inPageOk(driver, body, ...args) {
  const outcome = await inPage(driver, body, ...args);
  assert.equal(failed(outcome), null, failed(outcome));
  return outcome;
}

async function open(driver, id) {
  return inPageOk(driver, `
    const list = await manager.reloadNavsFromDb();
    await manager.loadNav(list.findIndex((nav) => nav.id === args[0]), { closePanel: false });
    return state.currentNavId;`, id);
}

const shown = (driver) => inPageOk(driver, `
  const annotations = ${annotationsModule};
  const engine = state.map.getMaplibreMap();
  const paths = engine.getStyle().layers.filter((layer) => layer.source === 'ventrel-paths');
  return {
    records: annotations.getAnnotations(),
    texts: [...document.querySelectorAll('.ann-marker .ann-txt')].map((node) => node.textContent),
    navMains: [...document.querySelectorAll('.ann-marker .ann-nav-main')].map((node) => node.textContent),
    fills: paths.filter((layer) => layer.type === 'fill').length,
    lines: paths.filter((layer) => layer.type === 'line').length,
    handles: paths.filter((layer) => layer.type === 'circle').length,
    props: document.querySelector('.ann-props-title')?.textContent ?? null,
  };`);

// Point de la fenêtre (pixels du document) d'une position de la carte.
const viewportPoint = (driver, position) => inPageOk(driver, `
  const box = state.map.getContainer().getBoundingClientRect();
  const point = state.map.latLngToContainerPoint(args[0]);
  return { x: Math.round(box.left + point.x), y: Math.round(box.top + point.y) };`, position);

// Point de la fenêtre décalé du centre de la carte.
const fromCentre = (driver, dx, dy) => inPageOk(driver, `
  const box = state.map.getContainer().getBoundingClientRect();
  return { x: Math.round(box.left + box.width / 2 + args[0]), y: Math.round(box.top + box.height / 2 + args[1]) };`, dx, dy);

const clickAt = (driver, { x, y }) => driver.actions({ async: true }).move({ x, y }).click().perform();
const tool = (driver, className) => driver.findElement({ css: `.ann-tb .${className}` }).click();
const frames = (driver) => driver.executeAsyncScript(`
  const done = arguments[arguments.length - 1];
  requestAnimationFrame(() => requestAnimationFrame(() => done(true)));`);

describe('annotations dans la vraie fenêtre', { skip: !existsSync(demoDistributionDir) && 'distribution de démonstration absente' }, () => {
  const session = useDemoApplication({ windowRect: { width: 1400, height: 900 } });

  test('dessinées, sélectionnées, tirées, restylées, enregistrées et rendues à la réouverture', async () => {
    const { driver } = session.app;
    await installFranceOnOaciChart(driver);
    for (const nav of [navigation('annotations', [FOREIGN]), navigation('autre', [])]) {
      const put = await invokeFromPage(driver, 'db_put_navigation', { nav });
      assert.equal(put.ok, true, JSON.stringify(put.value));
    }
    assert.equal(await open(driver, 'annotations'), 'annotations');
    await waitForTilesPainted(driver);
    await recordDirtyMarks(driver);

    // La barre s'ouvre par son bouton de l'en-tête.
    const toggle = await driver.findElement({ id: 'annotationToolsBtn' });
    await toggle.click();
    assert.equal(await toggle.getAttribute('aria-pressed'), 'true');
    assert.equal(await driver.executeScript("return document.querySelector('.ann-tb').classList.contains('ann-tb-hidden');"), false);

    // Texte : un clic, le champ, Entrée.
    await tool(driver, 'ann-text');
    await clickAt(driver, await fromCentre(driver, -300, -170));
    await driver.findElement({ css: '.ann-txt-input' }).sendKeys(TEXT, Key.ENTER);

    // Rectangle : appui, glisser, relâchement.
    await tool(driver, 'ann-rect');
    await dragBy(driver, await fromCentre(driver, -120, -90), 200, 140);

    // Ligne : deux clics.
    await tool(driver, 'ann-arrow');
    await clickAt(driver, await fromCentre(driver, 150, -140));
    await driver.actions({ async: true }).move(await fromCentre(driver, 220, -60)).perform();
    await clickAt(driver, await fromCentre(driver, 300, 20));

    // Note NAV : un clic, le formulaire.
    await tool(driver, 'ann-nav');
    await clickAt(driver, await fromCentre(driver, -320, 140));
    const form = await driver.findElement({ css: '.ann-nav-form' });
    await form.findElement({ css: '[name="label"]' }).sendKeys('GRENOBLE INFO');
    await form.findElement({ css: '[name="value"]' }).sendKeys('120.700');
    await form.findElement({ css: '[name="note"]' }).sendKeys('Contact <avant> le col');
    await frames(driver);
    await saveScreenshot(driver, 'annotations-nav-form');
    await form.findElement({ css: '.ann-nav-save' }).click();
    await tool(driver, 'ann-nav');
    await frames(driver);

    let seen = await shown(driver);
    assert.deepEqual(seen.records.map((record) => record.type), ['text', 'rect', 'arrow', 'frequency', 'circle'], JSON.stringify(seen.records));
    assert.deepEqual(seen.texts, [TEXT]);
    assert.deepEqual(seen.navMains, ['GRENOBLE INFO 120.700']);
    assert.deepEqual(seen.records[4], FOREIGN);
    await saveScreenshot(driver, 'annotations-drawn');

    // Sélection du rectangle par un clic à l'intérieur, puis son coin nord-est tiré.
    const drawnRect = seen.records[1];
    const inside = await viewportPoint(driver, { lat: (drawnRect.sw.lat + drawnRect.ne.lat) / 2, lng: (drawnRect.sw.lng + drawnRect.ne.lng) / 2 });
    await clickAt(driver, inside);
    await frames(driver);
    seen = await shown(driver);
    assert.deepEqual([seen.props, seen.handles], ['RECT', 4]);
    const corner = await viewportPoint(driver, drawnRect.ne);
    await dragBy(driver, corner, 80, -50);
    await frames(driver);
    seen = await shown(driver);
    const reshaped = seen.records[1];
    assert.deepEqual(reshaped.sw, drawnRect.sw, 'le coin opposé reste');
    assert.ok(reshaped.ne.lng > drawnRect.ne.lng + 0.02 && reshaped.ne.lat > drawnRect.ne.lat + 0.01, JSON.stringify({ drawnRect, reshaped }));
    assert.equal(seen.handles, 4);

    // Restyle : épaisseur tapée au clavier, couleur du trait choisie.
    const weight = await driver.findElement({ css: '.ann-props input[type="number"]' });
    await weight.sendKeys(Key.END, Key.BACK_SPACE, '3', Key.TAB);
    await driver.executeScript(`
      const stroke = document.querySelector('.ann-props input[type="color"]');
      stroke.value = '#00c8ff';
      stroke.dispatchEvent(new Event('input', { bubbles: true }));`);
    await frames(driver);
    await saveScreenshot(driver, 'annotations-selected');
    seen = await shown(driver);
    assert.deepEqual([seen.records[1].weight, seen.records[1].strokeColor], [3, '#00c8ff']);

    // Marquée modifiée, puis enregistrée une seconde plus tard (la base range les clés de chaque
    // objet : même contenu, pas même texte).
    const marks = await driver.executeScript('return window.__dirtyMarks;');
    assert.ok(marks.filter((mark) => mark === true).length >= 6, JSON.stringify(marks));
    let stored = null;
    await driver.wait(async () => {
      stored = (await storedNavigations(driver)).find((nav) => nav.id === 'annotations');
      return isDeepStrictEqual(stored?.annotations, seen.records);
    }, 10_000).catch((error) => { throw new Error(`${error.message} : ${JSON.stringify(stored?.annotations)}`); });

    // Une autre navigation, puis retour : tout revient, dessiné comme avant.
    assert.equal(await open(driver, 'autre'), 'autre');
    const other = await shown(driver);
    assert.deepEqual([other.records, other.texts, other.fills], [[], [], 0]);
    assert.equal(await open(driver, 'annotations'), 'annotations');
    await frames(driver);
    const back = await shown(driver);
    assert.deepEqual(back.records, seen.records);
    assert.deepEqual([back.texts, back.navMains, back.fills, back.handles], [[TEXT], ['GRENOBLE INFO 120.700'], 1, 0]);
    await saveScreenshot(driver, 'annotations-reopened');
  });
});
