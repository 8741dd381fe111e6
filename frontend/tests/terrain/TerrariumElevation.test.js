import { after, test } from 'node:test';
import assert from 'node:assert/strict';

import { installDom } from '../support/dom.js';
import { callsOf, deferred, installBridge, removeBridge, settle } from '../support/fakeBridge.js';

const dom = installDom();
const calls = installBridge((name) => {
  if (name === 'get_oaci_data_status') return statusAnswer.promise;
  throw new Error(`commande inattendue ${name}`);
});
let statusAnswer = deferred();

const {
  TERRARIUM_TILE_SIZE,
  clearTerrariumTileCache,
  decodeTerrariumElevationMeters,
  decodeTerrariumTile,
  fetchTerrariumElevation,
  fetchTerrariumElevations,
  metersToTerrainFeet,
  terrariumTilePoint,
} = await import('../../src/js/terrain/TerrariumElevation.js');
const { latLonToPixel } = await import('../../src/js/utils/geo.js');

after(() => {
  removeBridge();
  dom.remove();
});

const PARIS = { lat: 48.8566, lng: 2.3522 };

// Tuile uniforme : chaque pixel porte les mêmes rouge, vert, bleu.
function uniformTile(red, green, blue = 0) {
  const data = new Uint8ClampedArray(TERRARIUM_TILE_SIZE * TERRARIUM_TILE_SIZE * 4);
  for (let i = 0; i < data.length; i += 4) data.set([red, green, blue, 255], i);
  return { width: TERRARIUM_TILE_SIZE, height: TERRARIUM_TILE_SIZE, data };
}

// Serveur de tuiles factice : chaque adresse demandée est notée ; `status` par adresse.
const PLAIN_TILE = uniformTile(128, 100);
function tileServer({ status = () => 200, tile = () => PLAIN_TILE } = {}) {
  const fetched = [];
  const decoded = [];
  return {
    fetched,
    decoded,
    options: {
      fetchImpl: async (url) => {
        fetched.push(url);
        const code = status(url);
        return { ok: code >= 200 && code < 300, status: code, url };
      },
      decodeTile: async (response) => {
        decoded.push(response.url);
        return tile(response.url);
      },
    },
  };
}

const tileAddress = (z, x, y, version = '0') => `http://127.0.0.1:14300/dem/terrarium/${z}/${x}/${y}.png?v=${version}`;

test('version du relief demandée une fois pour des appels simultanés, puis dans l’adresse des tuiles', async () => {
  const server = tileServer();
  const first = fetchTerrariumElevations([PARIS], server.options);
  const second = fetchTerrariumElevation({ lat: PARIS.lat + 0.0001, lng: PARIS.lng }, server.options);
  await settle();
  assert.equal(server.fetched.length, 0, 'aucune tuile avant la version');
  statusAnswer.resolve({ terrainVersion: 'fr 2' });
  const [elevations, single] = await Promise.all([first, second]);
  assert.equal(callsOf(calls, 'get_oaci_data_status').length, 1);
  const { z, x, y } = terrariumTilePoint(PARIS.lat, PARIS.lng);
  assert.deepEqual(server.fetched, [tileAddress(z, x, y, 'fr%202')], 'une seule requête pour les deux points');
  assert.equal(server.decoded.length, 1, 'un seul décodage');
  assert.ok(Math.abs(elevations[0] - 328.084) < 1e-9, `${elevations[0]}`);
  assert.ok(Math.abs(single - 328.084) < 1e-9, `${single}`);
  await fetchTerrariumElevations([PARIS], server.options);
  assert.equal(callsOf(calls, 'get_oaci_data_status').length, 1, 'version gardée');
  assert.equal(server.fetched.length, 1, 'tuile servie par le cache');
});

test('formule Terrarium et conversion en pieds', () => {
  for (const [rgb, metres] of [
    [[128, 0, 0], 0],
    [[128, 3, 128], 3.5],
    [[0, 0], -32768],
    [[146, 200, 64], 4808.25],
  ]) {
    assert.equal(decodeTerrariumElevationMeters(...rgb), metres, rgb.join(','));
  }
  assert.ok(Math.abs(metersToTerrainFeet(1000) - 3280.84) < 1e-9);
});

test('point de tuile : bords, pôles, longitudes hors plage et zoom', () => {
  for (const [label, args, expected] of [
    ['origine au zoom 1', [0, 0, 1], { z: 1, x: 1, y: 1, pixelX: 0, pixelY: 0 }],
    ['latitude 89 bornée à la rangée 0', [89, 0, 11], { z: 11, x: 1024, y: 0, pixelX: 0, pixelY: 0 }],
    ['latitude −89 bornée à la dernière rangée', [-89, 0, 11], { z: 11, x: 1024, y: 2047, pixelX: 0, pixelY: 255 }],
    ['longitude 180 ramenée à −180', [0, 180, 11], { z: 11, x: 0, y: 1024, pixelX: 0, pixelY: 0 }],
    ['dernier pixel avant l’antiméridien', [0, 179.9999, 11], { z: 11, x: 2047, y: 1024, pixelX: 255, pixelY: 0 }],
    ['zoom illisible pris pour 0', [10, 10, 'abc'], { z: 0, x: 0, y: 0, pixelX: 135, pixelY: 120 }],
    ['zoom arrondi', [0, 0, 0.6], { z: 1, x: 1, y: 1, pixelX: 0, pixelY: 0 }],
  ]) {
    assert.deepEqual(terrariumTilePoint(...args), expected, label);
  }
  assert.deepEqual(terrariumTilePoint(45, 190), terrariumTilePoint(45, -170), 'longitude 190 lue −170');
  assert.deepEqual(terrariumTilePoint(-45, -540.5), terrariumTilePoint(-45, 179.5), 'longitude −540,5 lue 179,5');
  // Contrôle indépendant par la projection de la géodésie de la page, en des points de France.
  for (const point of [PARIS, { lat: 45.8326, lng: 6.8652 }, { lat: 43.2999, lng: 5.3811 }]) {
    const pixel = latLonToPixel(point.lat, point.lng, 11);
    const at = terrariumTilePoint(point.lat, point.lng);
    assert.deepEqual(
      [at.x, at.y, at.pixelX, at.pixelY],
      [Math.floor(pixel.x / 256), Math.floor(pixel.y / 256), Math.floor(pixel.x) % 256, Math.floor(pixel.y) % 256],
      JSON.stringify(point),
    );
  }
});

test('pixel lu à sa place dans la tuile, points dans leur ordre, point sans coordonnées à NaN', async () => {
  clearTerrariumTileCache();
  // Altitude = 10 × colonne + rangée, en mètres.
  const server = tileServer({
    tile: () => {
      const image = uniformTile(0, 0);
      for (let row = 0; row < 256; row += 1) {
        for (let column = 0; column < 256; column += 1) {
          const metres = 10 * column + row + 32768;
          image.data.set([Math.floor(metres / 256), metres % 256, 0], (row * 256 + column) * 4);
        }
      }
      return image;
    },
  });
  const points = [{ lat: 45.8326, lng: 6.8652 }, { lat: Number.NaN, lng: 2 }, PARIS, null];
  const elevations = await fetchTerrariumElevations(points, server.options);
  for (const index of [0, 2]) {
    const at = terrariumTilePoint(points[index].lat, points[index].lng);
    assert.ok(Math.abs(elevations[index] - metersToTerrainFeet(10 * at.pixelX + at.pixelY)) < 1e-9, `point ${index}`);
  }
  assert.ok(Number.isNaN(elevations[1]) && Number.isNaN(elevations[3]));
  assert.equal(server.fetched.length, 2, 'une tuile par point placé, rien pour les autres');
  assert.equal(await fetchTerrariumElevation({ lat: 'x', lng: 2 }, server.options), null);
  assert.deepEqual(await fetchTerrariumElevations([], server.options), []);
});

// Points au centre des tuiles 11/x/700, une tuile distincte par x.
const tileCentre = (x) => ({ lat: 50.0, lng: ((x + 0.5) / 2048) * 360 - 180 });
const fetchedX = (server) => server.fetched.map((url) => Number(/\/11\/(\d+)\//.exec(url)[1]));

test('cache des tuiles : au plus 96, la plus ancienne sortie d’abord, un succès remis au bout', async () => {
  clearTerrariumTileCache();
  const server = tileServer();
  for (let x = 0; x < 96; x += 1) await fetchTerrariumElevations([tileCentre(x)], server.options);
  await fetchTerrariumElevations([tileCentre(0)], server.options);
  assert.equal(server.fetched.length, 96, 'la tuile 0 vient du cache');
  await fetchTerrariumElevations([tileCentre(96)], server.options);
  server.fetched.length = 0;
  await fetchTerrariumElevations([tileCentre(0), tileCentre(2)], server.options);
  assert.deepEqual(fetchedX(server), [], 'la tuile 1 est sortie à sa place');
  await fetchTerrariumElevations([tileCentre(1)], server.options);
  assert.deepEqual(fetchedX(server), [1]);
});

test('cache des tuiles : borne de 24 lue à chaque insertion quand la page passe en disposition mobile', async (t) => {
  clearTerrariumTileCache();
  const server = tileServer();
  for (let x = 0; x < 40; x += 1) await fetchTerrariumElevations([tileCentre(x)], server.options);
  document.documentElement.classList.add('is-mobile');
  t.after(() => document.documentElement.classList.remove('is-mobile'));
  await fetchTerrariumElevations([tileCentre(40)], server.options);
  server.fetched.length = 0;
  await fetchTerrariumElevations([17, 16].map(tileCentre), server.options);
  assert.deepEqual(fetchedX(server), [16], 'seules les 24 dernières restent : 17 à 40');
});

test('changement du relief : même version sans effet, nouvelle version relue sous sa clé', async () => {
  clearTerrariumTileCache();
  const server = tileServer();
  await fetchTerrariumElevations([PARIS], server.options);
  const announce = (detail) => document.dispatchEvent(new CustomEvent('ventrel:oaci-data-changed', { detail }));
  announce({ terrainVersion: 'fr 2' });
  await fetchTerrariumElevations([PARIS], server.options);
  assert.equal(server.fetched.length, 1, 'même version : cache gardé');
  announce({ terrainVersion: 7 });
  await fetchTerrariumElevations([PARIS], server.options);
  announce({});
  await fetchTerrariumElevations([PARIS], server.options);
  const { z, x, y } = terrariumTilePoint(PARIS.lat, PARIS.lng);
  assert.deepEqual(server.fetched, ['fr%202', '7', '0'].map((version) => tileAddress(z, x, y, version)));
  assert.equal(callsOf(calls, 'get_oaci_data_status').length, 1, 'la version vient des annonces');
});

test('tuile en erreur HTTP : rejet « Terrarium {statut} », rien en cache, nouvel essai au prochain appel', async () => {
  clearTerrariumTileCache();
  let status = 503;
  const server = tileServer({ status: () => status });
  const points = [PARIS, { lat: 45.8326, lng: 6.8652 }];
  await assert.rejects(fetchTerrariumElevations(points, server.options), { message: 'Terrarium 503' });
  await assert.rejects(fetchTerrariumElevation(PARIS, server.options), { message: 'Terrarium 503' });
  status = 200;
  const elevations = await fetchTerrariumElevations(points, server.options);
  assert.equal(elevations.length, 2);
  assert.equal(server.fetched.length, 5, 'deux tuiles, la première redemandée, puis les deux');
  assert.equal(server.decoded.length, 2);
});

// Toile factice qui note l'image dessinée et rend des pixels connus.
function installReadbackCanvas(t) {
  const drawn = [];
  const saved = Object.getOwnPropertyDescriptor(globalThis, 'OffscreenCanvas');
  globalThis.OffscreenCanvas = class {
    constructor(width, height) {
      Object.assign(this, { width, height });
    }

    getContext(kind, options) {
      assert.equal(kind, '2d');
      assert.equal(options?.willReadFrequently, true);
      return {
        drawImage: (...args) => drawn.push(args),
        getImageData: (_x, _y, w, h) => ({ ...uniformTile(128, 7), width: w, height: h }),
      };
    }
  };
  t.after(() => {
    if (saved) Object.defineProperty(globalThis, 'OffscreenCanvas', saved);
    else delete globalThis.OffscreenCanvas;
  });
  return drawn;
}

function replaceGlobal(t, name, value) {
  const saved = Object.getOwnPropertyDescriptor(globalThis, name);
  globalThis[name] = value;
  t.after(() => {
    if (saved) Object.defineProperty(globalThis, name, saved);
    else delete globalThis[name];
  });
}

const pngResponse = () => ({ blob: async () => new Blob([new Uint8Array([137, 80, 78, 71])], { type: 'image/png' }) });

test('décodage PNG : image bitmap sans conversion de couleurs, dessinée en 256 × 256 puis libérée', async (t) => {
  const drawn = installReadbackCanvas(t);
  const bitmap = { closed: false, close() { this.closed = true; } };
  let bitmapOptions = null;
  replaceGlobal(t, 'createImageBitmap', async (_blob, options) => {
    bitmapOptions = options;
    return bitmap;
  });
  const image = await decodeTerrariumTile(pngResponse());
  assert.deepEqual([image.width, image.height, image.data[1]], [256, 256, 7]);
  assert.deepEqual(drawn, [[bitmap, 0, 0, 256, 256]]);
  assert.equal(bitmap.closed, true);
  assert.equal(bitmapOptions.colorSpaceConversion, 'none');
});

test('décodage PNG : repli sur un élément image, adresse temporaire rendue, échec nommé', async (t) => {
  const drawn = installReadbackCanvas(t);
  replaceGlobal(t, 'createImageBitmap', async () => {
    throw new Error('refusé');
  });
  const revoked = [];
  let loads = true;
  replaceGlobal(t, 'URL', Object.assign(Object.create(URL), {
    createObjectURL: () => 'blob:tuile',
    revokeObjectURL: (url) => revoked.push(url),
  }));
  replaceGlobal(t, 'Image', class {
    set src(url) {
      this.url = url;
      setImmediate(() => (loads ? this.onload() : this.onerror()));
    }
  });
  const image = await decodeTerrariumTile(pngResponse());
  assert.equal(image.data[0], 128);
  assert.equal(drawn[0][0].url, 'blob:tuile');
  loads = false;
  await assert.rejects(decodeTerrariumTile(pngResponse()), { message: 'Décodage PNG Terrarium impossible' });
  assert.deepEqual(revoked, ['blob:tuile', 'blob:tuile']);
});
