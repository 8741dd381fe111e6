// Altitudes du sol lues par la page dans la vraie fenêtre (tuiles Terrarium décodées par le
// moteur web et relues d'un canevas), comparées à la même tuile servie par la route du relief et
// décodée ici, sans la page ; cache relu quand la version du relief change ; données du profil
// d'une route vers les Alpes.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { inflateSync } from 'node:zlib';

import { latLonToPixel } from '../../frontend/src/js/utils/geo.js';
import { demoDistributionDir, installFranceOnOaciChart, useDemoApplication } from './harness.js';
import { existsSync } from 'node:fs';

const LOOPBACK = 'http://127.0.0.1:14300';
const TERRARIUM_ZOOM = 11;
const FEET_PER_METRE = 3.28084;

// Points nommés et altitudes plausibles (m) de leur pixel au zoom 11 (≈ 50 m de côté). Hors des
// dalles SRTM de démonstration (le Ventoux en a une), le relief vient d'ETOPO5, lissé sur 9 km :
// le Mont Blanc n'y dépasse pas 2 000 m.
const PLACES = [
  { name: 'Paris', lat: 48.8566, lng: 2.3522, min: 20, max: 150 },
  { name: 'Lyon', lat: 45.764, lng: 4.8357, min: 150, max: 350 },
  { name: 'Mont Blanc', lat: 45.8326, lng: 6.8652, min: 1500, max: 4810 },
  { name: 'Clermont-Ferrand', lat: 45.7772, lng: 3.087, min: 300, max: 600 },
  { name: 'Mont Ventoux', lat: 44.1741, lng: 5.2789, min: 1500, max: 1912 },
  { name: 'golfe du Lion', lat: 42.9, lng: 4.2, min: -3000, max: 0 },
];

// --- PNG 8 bits RVB ou RVBA sans entrelacement, décodé ici pour ne pas dépendre de la page ---

function paeth(a, b, c) {
  const p = a + b - c;
  const pa = Math.abs(p - a);
  const pb = Math.abs(p - b);
  const pc = Math.abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

function decodePng(bytes) {
  assert.deepEqual([...bytes.subarray(0, 8)], [137, 80, 78, 71, 13, 10, 26, 10], 'signature PNG');
  let width = 0;
  let height = 0;
  let channels = 0;
  const idat = [];
  for (let at = 8; at < bytes.length;) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      const [depth, colour, , , interlace] = body.subarray(8, 13);
      assert.equal(depth, 8, 'profondeur 8 bits');
      assert.equal(interlace, 0, 'sans entrelacement');
      channels = { 2: 3, 6: 4 }[colour];
      assert.ok(channels, `type de couleur ${colour}`);
    } else if (type === 'IDAT') {
      idat.push(body);
    }
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const pixels = Buffer.alloc(stride * height);
  for (let row = 0; row < height; row += 1) {
    const filter = raw[row * (stride + 1)];
    const line = raw.subarray(row * (stride + 1) + 1, (row + 1) * (stride + 1));
    for (let i = 0; i < stride; i += 1) {
      const left = i >= channels ? pixels[row * stride + i - channels] : 0;
      const up = row > 0 ? pixels[(row - 1) * stride + i] : 0;
      const corner = row > 0 && i >= channels ? pixels[(row - 1) * stride + i - channels] : 0;
      const predictor = [0, left, up, (left + up) >> 1, paeth(left, up, corner)][filter];
      pixels[row * stride + i] = (line[i] + predictor) & 0xff;
    }
  }
  return { width, height, channels, pixels };
}

// Altitude (m) du pixel de la tuile servie par la route du relief, tuile et pixel calculés par la
// projection de la géodésie de la page (pas par le module essayé).
async function servedElevationMetres(place, version) {
  const world = latLonToPixel(place.lat, place.lng, TERRARIUM_ZOOM);
  const [x, y] = [Math.floor(world.x / 256), Math.floor(world.y / 256)];
  const response = await fetch(`${LOOPBACK}/dem/terrarium/${TERRARIUM_ZOOM}/${x}/${y}.png?v=${encodeURIComponent(version)}`);
  assert.equal(response.status, 200, `${place.name} : tuile ${x}/${y}`);
  const tile = decodePng(Buffer.from(await response.arrayBuffer()));
  const at = ((Math.floor(world.y) % 256) * tile.width + (Math.floor(world.x) % 256)) * tile.channels;
  const [red, green, blue] = tile.pixels.subarray(at, at + 3);
  return red * 256 + green + blue / 256 - 32768;
}

function inPage(driver, body, ...args) {
  return driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const args = Array.from(arguments).slice(0, -1);
    (async () => {
      const terrain = await import('./src/js/terrain/TerrariumElevation.js');
      ${body}
    })().then(done, (error) => done({ error: String(error?.stack ?? error) }));`, ...args);
}

const failed = (outcome) => (outcome && typeof outcome === 'object' && 'error' in outcome ? outcome.error : null);

describe('altitudes du sol dans la vraie fenêtre', { skip: !existsSync(demoDistributionDir) && 'distribution de démonstration absente' }, () => {
  const session = useDemoApplication();
  let version = null;

  test('points nommés : valeur de la page = pixel de la tuile servie, à un pas Terrarium près', async () => {
    const { driver } = session.app;
    await installFranceOnOaciChart(driver);
    const read = await inPage(driver, `
      const status = await window.__VENTREL__.core.invoke('get_oaci_data_status', {});
      const elevations = await terrain.fetchTerrariumElevations(args[0]);
      return { elevations, version: await terrain.currentTerrainVersion(), backEnd: String(status.terrainVersion) };`,
    PLACES.map(({ lat, lng }) => ({ lat, lng })));
    assert.equal(failed(read), null, failed(read));
    assert.equal(read.version, read.backEnd, 'version du relief de la page = celle du back-end');
    version = read.version;
    const served = [];
    for (const place of PLACES) served.push(await servedElevationMetres(place, version));
    console.log(PLACES.map((place, i) => `${place.name} : page ${(read.elevations[i] / FEET_PER_METRE).toFixed(2)} m, tuile ${served[i]} m`).join('\n'));
    for (const [index, place] of PLACES.entries()) {
      const pageMetres = read.elevations[index] / FEET_PER_METRE;
      assert.ok(Math.abs(pageMetres - served[index]) <= 1, `${place.name} : page ${pageMetres} m, tuile ${served[index]} m`);
      assert.ok(served[index] >= place.min && served[index] <= place.max, `${place.name} : ${served[index]} m hors de ${place.min}..${place.max}`);
    }
  });

  test('cache : gardé à la même version, relu sous la nouvelle quand le relief change', async () => {
    const { driver } = session.app;
    assert.ok(version, 'version connue du premier essai');
    const outcome = await inPage(driver, `
      const { refreshOaciDataStatus } = await import('./src/js/map/ProtomapsOaciManager.js');
      const urls = [];
      const fetchImpl = (url) => { urls.push(url); return fetch(url); };
      const paris = [{ lat: 48.8566, lng: 2.3522 }];
      const lookup = () => terrain.fetchTerrariumElevations(paris, { fetchImpl });
      const first = await lookup();
      await refreshOaciDataStatus();
      const same = await lookup();
      const announce = (terrainVersion) => document.dispatchEvent(
        new CustomEvent('ventrel:oaci-data-changed', { detail: { terrainVersion } }));
      announce(args[0] + '-essai');
      const changed = await lookup();
      announce(args[0]);
      const back = await lookup();
      return { urls, values: [first[0], same[0], changed[0], back[0]] };`, version);
    assert.equal(failed(outcome), null, failed(outcome));
    const versions = outcome.urls.map((url) => new URL(url).searchParams.get('v'));
    assert.deepEqual(versions, [`${version}-essai`, version], 'aucune requête tant que la version ne change pas');
    assert.ok(outcome.values.every((value) => value === outcome.values[0]), JSON.stringify(outcome.values));
  });

  test('données du profil LFPN → LFLB : 360 stations au plus, relief et espaces traversés', async () => {
    const { driver } = session.app;
    const outcome = await inPage(driver, `
      const data = await import('./src/js/terrain/VerticalProfileManager.js');
      const route = [{ lat: 48.7519, lng: 2.1061 }, { lat: 45.6381, lng: 5.8803 }];
      const started = performance.now();
      const samples = data.buildProfileSamples(route, data.PROFILE_SAMPLE_STEP_NM);
      const legs = data.buildRouteSegments(route);
      data.clearProfileSegmentCache();
      const { profile, sampleHits } = await data.buildProfileFromSegmentCache(samples, legs);
      const loadMs = performance.now() - started;
      const sections = data.buildAirspaceSections(profile, sampleHits);
      let again = performance.now();
      await data.buildProfileFromSegmentCache(samples, legs);
      const cachedMs = performance.now() - again;
      // Tuiles à redécoder (le cache HTTP du moteur les garde), espaces déjà chargés.
      terrain.clearTerrariumTileCache();
      data.clearProfileSegmentCache();
      again = performance.now();
      await data.buildProfileFromSegmentCache(samples, legs);
      const decodeMs = performance.now() - again;
      return {
        samples: samples.length, profile: profile.length, hits: sampleHits.length, loadMs, cachedMs, decodeMs,
        totalNm: legs[0].nm, summary: data.summarizeProfile(profile),
        sections: sections.map(({ label, limits, kind, points }) => ({ label, limits, kind, points })),
      };`);
    assert.equal(failed(outcome), null, failed(outcome));
    console.log(`profil LFPN → LFLB (${outcome.totalNm.toFixed(1)} NM) : ${outcome.samples} stations, relief et espaces en ${outcome.loadMs.toFixed(0)} ms au premier chargement, ${outcome.decodeMs.toFixed(0)} ms tuiles à redécoder, ${outcome.cachedMs.toFixed(0)} ms tout gardé`);
    assert.ok(outcome.samples <= 360 && outcome.samples >= 350, `${outcome.samples} stations`);
    assert.equal(outcome.profile, outcome.samples, 'une altitude par station');
    assert.equal(outcome.hits, outcome.samples, 'un résultat d’espaces par station');
    assert.ok(outcome.summary.maxAltFt > 1000, `relief le plus haut ${outcome.summary.maxAltFt} ft`);
    assert.ok(outcome.sections.length > 0, 'des espaces traversés');
    for (const section of outcome.sections) {
      assert.ok(section.label && section.limits, JSON.stringify(section));
      assert.ok(section.points.every((point) => Number.isFinite(point.distanceNm) && point.lowerFt < point.upperFt), section.label);
    }
    console.log(outcome.sections.map((section) => `${section.label} [${section.limits}] ${section.kind}`).join('\n'));
  });
});
