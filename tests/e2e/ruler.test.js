// Règle de mesure dans la vraie fenêtre, sur la carte OACI de démonstration : Maj tenue, un clic,
// la souris qui glisse, un second clic ; les textes lus à l'écran sont recalculés ici depuis les
// deux positions, sans la page. Maj relâchée, tout disparaît.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import webdriver from 'selenium-webdriver';

import {
  demoDistributionDir, installFranceOnOaciChart, saveScreenshot, useDemoApplication, waitForPage, waitForTilesPainted,
} from './harness.js';
import { distanceNm, inPage } from './navigationPage.js';

const { Key } = webdriver;

// Provence au zoom 9 : aérodromes, espaces et relief sous la règle.
const VIEW = { center: [5.4, 43.6], zoom: 9 };
const RULER_LAYERS = ['ventrel-ruler-halo', 'ventrel-ruler-line', 'ventrel-ruler-dot'];

const RAD = Math.PI / 180;

// Route vraie initiale de l'orthodromie, en degrés.
function initialBearing(a, b) {
  const y = Math.sin((b.lng - a.lng) * RAD) * Math.cos(b.lat * RAD);
  const x = Math.cos(a.lat * RAD) * Math.sin(b.lat * RAD)
    - Math.sin(a.lat * RAD) * Math.cos(b.lat * RAD) * Math.cos((b.lng - a.lng) * RAD);
  return Math.atan2(y, x) / RAD;
}

function expectedText(glyph, from, to, declination, groundSpeed) {
  const magnetic = String(Math.round((((initialBearing(from, to) - declination) % 360) + 360) % 360)).padStart(3, '0');
  const nm = distanceNm(from, to);
  const minutes = Math.round((nm / groundSpeed) * 60);
  const time = minutes < 60 ? `${minutes}'` : `${Math.floor(minutes / 60)}h${String(minutes % 60).padStart(2, '0')}'`;
  return `${glyph}  ${magnetic}°Mv  ·  ${nm.toFixed(1)} NM  ·  ${time}`;
}

const failed = (outcome) => (outcome && typeof outcome === 'object' && 'error' in outcome ? outcome.error : null);

// Ce que la règle montre : couches, données de la source, étiquettes visibles, classe du curseur.
const rulerSeen = (driver) => inPage(driver, `
  const renderer = state.map.getMaplibreMap();
  const source = renderer.getSource('ventrel-ruler');
  const data = source ? await source.getData() : null;
  const visible = (selector) => [...document.querySelectorAll(selector)]
    .filter((element) => element.style.display !== 'none')
    .map((element) => {
      const text = element.querySelector('.ventrel-ruler-text');
      return { text: text.textContent, transform: text.style.transform };
    });
  return {
    layers: renderer.getStyle().layers.map((layer) => layer.id).filter((id) => id.startsWith('ventrel-ruler')),
    features: data?.features.map((feature) => ({ kind: feature.properties._t ?? 'line', coordinates: feature.geometry.coordinates })) ?? null,
    labels: visible('.ventrel-ruler-label:not(.ventrel-ruler-tick-label)'),
    ticks: visible('.ventrel-ruler-tick-label'),
    cursor: state.map.getContainer().classList.contains('ruler-measuring'),
    boxZoom: state.map.getMaplibreMap().boxZoom.isEnabled(),
  };`);

describe('règle de mesure dans la vraie fenêtre', { skip: !existsSync(demoDistributionDir) && 'distribution de démonstration absente' }, () => {
  const demo = useDemoApplication();

  test('Maj, clic, mouvement, clic : routes, distance et temps à l’écran, graduations ; Maj relâchée, plus rien', async () => {
    const { driver } = demo.app;
    await installFranceOnOaciChart(driver);
    let done = await inPage(driver, 'state.map.getMaplibreMap().jumpTo(args[0]); return true;', VIEW);
    assert.equal(failed(done), null, failed(done));
    await waitForTilesPainted(driver);

    // L'en-tête tient la déclinaison du centre de la carte.
    const declination = await inPage(driver, `
      const geo = await import('./src/js/utils/geo.js');
      const centre = state.map.getCenter();
      return { shown: document.getElementById('decl').value,
        expected: geo.getMagneticDeclination(centre.lat, centre.lng).toFixed(1),
        gs: document.getElementById('gs').value };`);
    assert.equal(declination.shown, declination.expected, JSON.stringify(declination));

    // Mode tracé allumé : un clic de la règle ne doit pas commencer une route.
    await driver.findElement({ id: 'drawBtn' }).click();
    done = await inPage(driver, 'document.activeElement?.blur(); return state.drawingMode;');
    assert.equal(done, true);

    const box = await inPage(driver, `const r = state.map.getContainer().getBoundingClientRect();
      return { left: r.left, top: r.top, width: r.width, height: r.height };`);
    const from = { x: Math.round(box.left + box.width * 0.3), y: Math.round(box.top + box.height * 0.65) };
    const to = { x: Math.round(box.left + box.width * 0.68), y: Math.round(box.top + box.height * 0.35) };

    await driver.actions({ async: true }).keyDown(Key.SHIFT).perform();
    await waitForPage(driver, "document.getElementById('map').classList.contains('ruler-measuring')", 5_000);
    let chain = driver.actions({ async: true }).move(from).click();
    for (let i = 1; i <= 16; i += 1) {
      chain = chain.move({ x: Math.round(from.x + ((to.x - from.x) * i) / 16), y: Math.round(from.y + ((to.y - from.y) * i) / 16), duration: 15 });
    }
    await chain.click().perform();

    const positions = await inPage(driver, `return args.map(({ x, y }) => {
      const rect = state.map.getContainer().getBoundingClientRect();
      return state.map.containerPointToLatLng([x - rect.left, y - rect.top]);
    });`, from, to);
    const [a, b] = positions.map(({ lat, lng }) => ({ lat, lng }));
    let seen = null;
    await driver.wait(async () => {
      seen = await rulerSeen(driver);
      return seen.labels.length === 2 && seen.features?.filter((f) => f.kind === 'end').length === 2;
    }, 5_000).catch((error) => { throw new Error(`${error.message} : ${JSON.stringify(seen)}`); });
    await saveScreenshot(driver, 'ruler-measuring');

    const decl = Number(declination.shown);
    const gs = Number(declination.gs);
    assert.deepEqual(seen.labels.map((label) => label.text),
      [expectedText('▶', a, b, decl, gs), expectedText('◀', b, a, decl, gs)]);
    assert.deepEqual(seen.layers, RULER_LAYERS);
    assert.equal(seen.cursor, true);
    assert.equal(seen.boxZoom, false);
    // Le segment va du premier clic au second, à un pixel près.
    const [line] = seen.features;
    assert.equal(line.kind, 'line');
    for (const [index, position] of [[0, a], [1, b]]) {
      const [lng, lat] = line.coordinates[index];
      assert.ok(distanceNm({ lat, lng }, position) < 0.2, JSON.stringify({ index, lat, lng, position }));
    }
    // Graduations : pas de 5 NM entre 20 et 50 NM, de 10 entre 50 et 100.
    const nm = distanceNm(a, b);
    const step = nm > 50 ? 10 : nm > 20 ? 5 : nm > 10 ? 2 : 1;
    const expectedTicks = [];
    for (let n = step; n < nm - 0.05; n += step) expectedTicks.push(String(n));
    assert.ok(expectedTicks.length >= 2, `mesure trop courte pour l’essai : ${nm} NM`);
    assert.deepEqual(seen.ticks.map((tick) => tick.text), expectedTicks);
    assert.equal(seen.features.filter((f) => f.kind === 'tick').length, expectedTicks.length);
    // Texte tourné avec la ligne, jamais à l'envers.
    for (const label of [...seen.labels, ...seen.ticks]) {
      const angle = Number(/rotate\((-?[\d.e-]+)deg\)/.exec(label.transform)?.[1]);
      assert.ok(angle >= -90 && angle <= 90, label.transform);
    }
    assert.ok(seen.labels[0].transform === seen.labels[1].transform);
    // Aucune route commencée sous les clics de la règle.
    const route = await inPage(driver, `return { points: state.routePoints.length,
      prompt: document.getElementById('newRouteConfirm')?.hidden ?? true };`);
    assert.deepEqual(route, { points: 0, prompt: true });

    await driver.actions({ async: true }).keyUp(Key.SHIFT).perform();
    await driver.wait(async () => (seen = await rulerSeen(driver)).layers.length === 0, 5_000)
      .catch((error) => { throw new Error(`${error.message} : ${JSON.stringify(seen)}`); });
    assert.equal(seen.features, null, 'source retirée');
    assert.deepEqual([seen.labels, seen.ticks], [[], []]);
    assert.equal(seen.cursor, false);
    assert.equal(seen.boxZoom, true);
    assert.equal(await inPage(driver, "return document.querySelectorAll('.ventrel-ruler-label').length;"), 0);
    await driver.findElement({ id: 'drawBtn' }).click();
  });
});
