// Accès des essais de bout en bout au gestionnaire des navigations de la page et à la base.
import assert from 'node:assert/strict';

import { invokeFromPage } from './harness.js';

// Exécute `body` dans la page avec `manager`, `picker`, `state` et les valeurs `args` sous la main ;
// une levée revient comme { error }.
export function inPage(driver, body, ...args) {
  return driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const args = Array.from(arguments).slice(0, -1);
    (async () => {
      const manager = await import('./src/js/route/StorageManager.js');
      const picker = await import('./src/js/tools/AirfieldPicker.js');
      const { state } = await import('./src/js/state.js');
      ${body}
    })().then(done, (error) => done({ error: String(error?.stack ?? error) }));`, ...args);
}

// Point de la fenêtre d'une position de la carte.
export const windowPoint = (driver, position) => inPage(driver, `
  const rect = state.map.getContainer().getBoundingClientRect();
  const point = state.map.latLngToContainerPoint(args[0]);
  return { x: Math.round(rect.left + point.x), y: Math.round(rect.top + point.y) };`, position);

const EARTH_RADIUS_NM = 3440.065;

// Distance orthodromique, calculée ici sans la page.
export function distanceNm(a, b) {
  const rad = Math.PI / 180;
  const dLat = (b.lat - a.lat) * rad;
  const dLng = (b.lng - a.lng) * rad;
  const h = Math.sin(dLat / 2) ** 2 + Math.cos(a.lat * rad) * Math.cos(b.lat * rad) * Math.sin(dLng / 2) ** 2;
  return 2 * EARTH_RADIUS_NM * Math.asin(Math.sqrt(h));
}

// Les marques « navigation modifiée » reçues vont dans `window.__dirtyMarks`, sans changer ce que
// fait le crochet.
export function recordDirtyMarks(driver) {
  return driver.executeScript(`
    window.__dirtyMarks = [];
    const hook = window._navDirty;
    window._navDirty = (dirty) => { window.__dirtyMarks.push(dirty); hook?.(dirty); };`);
}

export async function storedNavigations(driver) {
  const reply = await invokeFromPage(driver, 'db_get_navigations');
  assert.equal(reply.ok, true, JSON.stringify(reply.value));
  return reply.value;
}

// Route posée dans l'état de la page comme par une navigation ouverte, puis redessinée.
export function drawRoute(driver, points) {
  return driver.executeAsyncScript(`
    const [points, done] = arguments;
    (async () => {
      const { state } = await import('./src/js/state.js');
      const gl = await import('./src/js/map/VectorGLRenderer.js');
      await gl.whenReady();
      state.currentNavId = state.currentNavId ?? 'essai-dessin';
      state.currentNavName = state.currentNavName ?? 'Essai dessin';
      state.routePoints = points;
      state.hdgPositions = {};
      state.tickInterval = 5;
      let redrawn = 0;
      document.addEventListener('ventrel:route-redrawn', () => { redrawn += 1; }, { once: true });
      window.redrawRoute();
      return { redrawn, stats: document.getElementById('routeStats')?.textContent ?? null };
    })().then(done, (error) => done({ error: String(error?.stack ?? error) }));`, points);
}

// Un terrain choisi dans le formulaire d'une nouvelle navigation comme le pilote : le code tapé
// dans le champ, puis un clic sur l'élément de la liste qui répond au motif ; rend la valeur du champ.
export async function pickAirfieldByTyping(driver, fieldId, typed, pattern) {
  const field = await driver.findElement({ id: fieldId });
  await field.sendKeys(typed);
  const items = () => driver.executeScript(
    `return [...document.querySelectorAll('#${fieldId}Results .global-search-item')].map((item) => item.textContent);`);
  let texts = [];
  await driver.wait(async () => (texts = await items()).some((text) => pattern.test(text)), 20_000)
    .catch((error) => { throw new Error(`${error.message} : ${fieldId} ${JSON.stringify(texts)}`); });
  const at = texts.findIndex((text) => pattern.test(text));
  await (await driver.findElements({ css: `#${fieldId}Results .global-search-item` }))[at].click();
  return field.getAttribute('value');
}
