import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { PMTiles } from 'pmtiles';

import { NOT_FOR_NAVIGATION, makeDemoWeather } from '../../../tools/demo-weather/make-demo-weather.mjs';
import { geostrophicWindMs, mslpHpa } from '../../../tools/demo-weather/fields.mjs';

class FileSource {
  constructor(path) {
    this.path = path;
    this.bytes = readFileSync(path);
  }
  getKey() { return this.path; }
  async getBytes(offset, length) {
    return { data: this.bytes.buffer.slice(this.bytes.byteOffset + offset, this.bytes.byteOffset + offset + length) };
  }
}

let dir;
let result;
const archive = (key) => new PMTiles(new FileSource(join(result.root, key)));

before(() => {
  dir = mkdtempSync(join(tmpdir(), 'demo-meteo-'));
  result = makeDemoWeather(dir, { run: '2026-12-17T00Z', hours: 2 });
});
after(() => rmSync(dir, { recursive: true, force: true }));

describe('distribution météo de démonstration', () => {
  test('manifeste au schéma 3, échéances horaires, chaque archive listée avec sa taille', () => {
    const { manifest } = result;
    assert.equal(manifest.schemaVersion, 3);
    assert.equal(manifest.format, 'ventrel-weather-manifest');
    assert.equal(manifest.runId, '20261217T00Z');
    assert.equal(manifest.publicationId, '20261217T00Z-rev-1');
    assert.equal(manifest.runAt, '2026-12-17T00:00:00.000Z');
    assert.equal(manifest.notice, NOT_FOR_NAVIGATION);
    const start = Date.UTC(2026, 11, 17) / 1000;
    assert.deepEqual(manifest.validTimes, [start, start + 3600, start + 7200]);
    assert.deepEqual(Object.keys(manifest.profileTiles.forecasts).map(Number), manifest.validTimes);
    const listed = new Map();
    const walk = (value) => {
      if (Array.isArray(value)) value.forEach(walk);
      else if (value && typeof value === 'object') {
        if (typeof value.key === 'string' && value.key.endsWith('.pmtiles')) listed.set(value.key, value.bytes);
        Object.values(value).forEach(walk);
      }
    };
    walk(manifest);
    assert.equal(listed.size, 3 * 9);  // zones, nuages, pluie, quatre vents, température, isobares
    for (const [key, bytes] of listed) {
      assert.ok(key.startsWith('runs/20261217T00Z-rev-1/'), key);
      assert.equal(bytes, result.archives.get(key), key);
    }
  });

  test('chaque archive porte la mention de démonstration', async () => {
    for (const key of result.archives.keys()) {
      const metadata = await archive(key).getMetadata();
      assert.ok(metadata.name.includes(NOT_FOR_NAVIGATION), key);
      assert.ok(metadata.attribution.includes(NOT_FOR_NAVIGATION), key);
    }
  });

  test('zones du profil lisibles à leur adresse, aux dimensions annoncées', async () => {
    const { manifest } = result;
    const t = String(manifest.validTimes[1]);
    const reader = archive(manifest.profileTiles.forecasts[t].key);
    // N45E000 : (0 − (−10)) / 5 = 2, (45 − 40) / 5 = 1.
    const tile = await reader.getZxy(manifest.profileTiles.tileZoom, 2, 1);
    const zone = JSON.parse(new TextDecoder().decode(tile.data));
    assert.equal(zone.format, 'ventrel-weather-profile-tile');
    assert.equal(zone.zoneId, 'N45E000');
    assert.equal(zone.runId, manifest.runId);
    assert.equal(zone.validTime, Number(t));
    const cells = zone.grid.width * zone.grid.height;
    for (const values of [...Object.values(zone.surface), ...Object.values(zone.cloudLayers)]) assert.equal(values.length, cells);
    for (const values of Object.values(zone.pressure)) assert.equal(values.length, cells * manifest.pressureLevelsHpa.length);

    // Gradient adiabatique de l'atmosphère type entre 850 et 500 hPa : 6,5 °C par km.
    const { scales } = manifest.profileTiles.encoding;
    const level = (name, index, cell) => zone.pressure[name][index * cells + cell] * scales.pressure[name];
    const i850 = manifest.pressureLevelsHpa.indexOf(850);
    const i500 = manifest.pressureLevelsHpa.indexOf(500);
    for (const cell of [0, 100, cells - 1]) {
      const lapse = (level('temperatureC', i850, cell) - level('temperatureC', i500, cell))
        / ((level('geopotentialHeightM', i500, cell) - level('geopotentialHeightM', i850, cell)) / 1000);
      assert.ok(Math.abs(lapse - 6.5) < 0.1, `gradient ${lapse}`);
    }
    // La pluie tombe dans l'air le plus humide de la zone.
    const humidity = { wet: [], dry: [] };
    for (let cell = 0; cell < cells; cell += 1) {
      humidity[zone.surface.precipitationRateMmH[cell] > 0 ? 'wet' : 'dry'].push(zone.pressure.relativeHumidityPct[cell]);
    }
    const mean = (values) => values.reduce((sum, value) => sum + value, 0) / values.length;
    if (humidity.wet.length > 0) assert.ok(mean(humidity.wet) > mean(humidity.dry) + 10);
  });

  test('vent géostrophique le long des isobares, la basse pression à sa gauche', () => {
    for (const [lon, lat, hour] of [[-2, 48, 0], [3, 50, 24], [6, 44, 40]]) {
      const { u, v } = geostrophicWindMs(lon, lat, hour);
      const step = 0.01;
      const gx = (mslpHpa(lon + step, lat, hour) - mslpHpa(lon - step, lat, hour)) / Math.cos((lat * Math.PI) / 180);
      const gy = mslpHpa(lon, lat + step, hour) - mslpHpa(lon, lat - step, hour);
      const norm = Math.hypot(u, v) * Math.hypot(gx, gy);
      assert.ok(Math.abs(u * gx + v * gy) / norm < 0.05, 'vent parallèle aux isobares');
      // Hémisphère nord : gradient (vers les hautes pressions) à droite du vent.
      assert.ok(u * gy - v * gx < 0, 'basse pression à gauche');
    }
  });

  test('même run, mêmes octets', () => {
    const again = makeDemoWeather(join(dir, 'bis'), { run: '2026-12-17T00Z', hours: 2 });
    for (const key of ['manifest.json', ...result.archives.keys()]) {
      assert.ok(readFileSync(join(again.root, key)).equals(readFileSync(join(result.root, key))), key);
    }
  });
});
