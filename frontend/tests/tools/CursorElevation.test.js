import { afterEach, beforeEach, mock, test } from 'node:test';
import assert from 'node:assert/strict';

import { installDom } from '../support/dom.js';
import { deferred, settle } from '../support/fakeBridge.js';

const NNBSP = '\u202f';

let dom;
let instanceCount = 0;
// Module neuf par essai (son cache est celui de la page) ; le document d'abord, pour son écoute.
async function freshModule() {
  instanceCount += 1;
  return import(`../../src/js/tools/CursorElevation.js?instance=${instanceCount}`);
}

beforeEach(() => {
  dom = installDom();
  mock.timers.enable({ apis: ['setTimeout'] });
});

afterEach(() => {
  mock.timers.reset();
  dom.remove();
});

// Recherche d'essai : textes affichés et appels du chargeur, chacun réglé à la main.
function lookupWith(module, delayMs = 100) {
  const shown = [];
  const loads = [];
  const lookup = module.createCursorElevationLookup({
    delayMs,
    onUpdate: (text) => shown.push(text),
    elevationLoader: (point) => {
      const pending = deferred();
      loads.push({ point, ...pending });
      return pending.promise;
    },
  });
  return { lookup, shown, loads };
}

test('altitude écrite à la française, espace fine insécable entre les milliers', async () => {
  const { formatTerrainElevation } = await freshModule();
  const cases = [
    [1234.6, `ALT 1${NNBSP}235 FT`], [456.4, 'ALT 456 FT'], [0, 'ALT 0 FT'], [-0.4, 'ALT 0 FT'],
    [999.5, `ALT 1${NNBSP}000 FT`], [15781, `ALT 15${NNBSP}781 FT`], [1234567, `ALT 1${NNBSP}234${NNBSP}567 FT`],
    [-1234, `ALT -1${NNBSP}234 FT`], [null, 'ALT — FT'], [undefined, 'ALT — FT'], [Number.NaN, 'ALT — FT'],
    [Infinity, 'ALT — FT'], ['1234', 'ALT — FT'],
  ];
  for (const [value, text] of cases) assert.equal(formatTerrainElevation(value), text, String(value));
});

test('attente de 100 ms avant tout chargement, puis la valeur lue', async () => {
  const module = await freshModule();
  const { lookup, shown, loads } = lookupWith(module);
  lookup({ lat: 45.1, lng: 5.2 });
  assert.deepEqual(shown, ['ALT … FT']);
  mock.timers.tick(99);
  assert.equal(loads.length, 0, 'rien avant le délai');
  mock.timers.tick(1);
  assert.equal(loads.length, 1);
  assert.deepEqual(loads[0].point, { lat: 45.1, lng: 5.2 });
  loads[0].resolve(456.4);
  await settle();
  assert.deepEqual(shown, ['ALT … FT', 'ALT 456 FT']);
});

test('délai de 180 ms par défaut ; le pointeur qui bouge relance l’attente', async () => {
  const module = await freshModule();
  assert.equal(module.DEFAULT_DELAY_MS, 180);
  const loads = [];
  const lookup = module.createCursorElevationLookup({ elevationLoader: async (point) => { loads.push(point); return 10; } });
  lookup({ lat: 45, lng: 5 });
  mock.timers.tick(179);
  lookup({ lat: 45.01, lng: 5 });
  mock.timers.tick(179);
  assert.equal(loads.length, 0);
  mock.timers.tick(1);
  assert.deepEqual(loads, [{ lat: 45.01, lng: 5 }], 'seule la dernière position est lue');
});

test('seule la dernière demande est servie ; une réponse dépassée est jetée', async () => {
  const module = await freshModule();
  const { lookup, shown, loads } = lookupWith(module);
  lookup({ lat: 45, lng: 5 });
  mock.timers.tick(100);
  lookup({ lat: 46, lng: 6 });
  mock.timers.tick(100);
  loads[1].resolve(2000);
  await settle();
  loads[0].resolve(1000);
  await settle();
  assert.deepEqual(shown, ['ALT … FT', 'ALT … FT', `ALT 2${NNBSP}000 FT`]);
  // La réponse jetée n'est pas gardée : la position est relue.
  lookup({ lat: 45, lng: 5 });
  mock.timers.tick(100);
  assert.equal(loads.length, 3);
});

test('maille de quatre décimales gardée, servie sans attente, oubliée quand le relief change', async () => {
  const module = await freshModule();
  const { lookup, shown, loads } = lookupWith(module);
  lookup({ lat: 45.12341, lng: 5.43211 });
  mock.timers.tick(100);
  loads[0].resolve(1234.6);
  await settle();
  shown.length = 0;
  lookup({ lat: 45.12344, lng: 5.43209 });
  assert.deepEqual(shown, [`ALT 1${NNBSP}235 FT`], 'même maille : tout de suite, sans chargement');
  mock.timers.tick(1000);
  assert.equal(loads.length, 1);

  document.dispatchEvent(new CustomEvent('ventrel:oaci-data-changed', { detail: { terrainVersion: 'v2' } }));
  lookup({ lat: 45.12341, lng: 5.43211 });
  assert.deepEqual(shown.at(-1), 'ALT … FT');
  mock.timers.tick(100);
  assert.equal(loads.length, 2, 'relue sous le nouveau relief');
});

test('chargement en échec ou valeur absente : « ALT — FT », rien de gardé', async () => {
  const module = await freshModule();
  const { lookup, shown, loads } = lookupWith(module);
  lookup({ lat: 45, lng: 5 });
  mock.timers.tick(100);
  loads[0].reject(new Error('Terrarium 503'));
  await settle();
  assert.deepEqual(shown, ['ALT … FT', 'ALT — FT']);
  lookup({ lat: 45, lng: 5 });
  mock.timers.tick(100);
  loads[1].resolve(null);
  await settle();
  assert.equal(shown.at(-1), 'ALT — FT');
  lookup({ lat: 45, lng: 5 });
  assert.equal(shown.at(-1), 'ALT … FT', 'une valeur absente n’est pas gardée');
});

test('chargeur par défaut : la tuile Terrarium du niveau 11, par le fetch donné', async () => {
  const module = await freshModule();
  const urls = [];
  const shown = [];
  const fetchImpl = async (url) => {
    urls.push(url);
    return { ok: false, status: 503 };
  };
  const lookup = module.createCursorElevationLookup({ delayMs: 10, fetchImpl, onUpdate: (text) => shown.push(text) });
  lookup({ lat: 48.8566, lng: 2.3522 });
  mock.timers.tick(10);
  for (let i = 0; i < 5; i += 1) await settle();
  assert.equal(urls.length, 1);
  assert.match(urls[0], /\/dem\/terrarium\/11\/1037\/704\.png\?v=/);
  assert.equal(shown.at(-1), 'ALT — FT');
});
