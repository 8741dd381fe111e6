// Banc de la prévision en un point depuis la distribution météo de démonstration (48 h, servie
// par plages sur la boucle locale) : météogramme complet (tous les niveaux, 49 échéances) à
// froid puis de nouveau (archives déjà lues, lecteurs et zones de la page vidés), et coût d'une
// colonne de profil : une zone échantillonnée à tous les niveaux puis la nébulosité aux 22
// altitudes de la route. Un relevé, pas un essai.
//
//   node bench/weather-point-forecast.mjs [tours]
import { mkdtempSync, rmSync } from 'node:fs';
import { cpus, loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';

import * as pmtiles from 'pmtiles';

import { makeDemoWeather } from '../tools/demo-weather/make-demo-weather.mjs';
import { startRangeFileServer } from '../frontend/tests/support/rangeFileServer.js';
import { buildCloudCoverLookup, cloudCoverFromLookup } from '../frontend/src/js/weather/CloudCeiling.js';
import { clearPointMeteogramCache, loadPointMeteogram } from '../frontend/src/js/weather/PointMeteogram.js';
import {
  clearWeatherClientCache, loadWeatherManifest, loadWeatherZone, weatherResponseAtPoint,
} from '../frontend/src/js/weather/VentrelWeatherClient.js';

const rounds = Number(process.argv[2] ?? 5);
const ALTITUDES_FT = [1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000, 10000, 11000, 12000, 14000, 16000, 18000,
  20000, 22000, 24000, 26000, 28000, 30000, 33000];
globalThis.pmtiles = pmtiles;
const dir = mkdtempSync(join(tmpdir(), 'banc-meteo-'));
const { manifest: published } = makeDemoWeather(dir);
const server = await startRangeFileServer(dir);
globalThis.VENTREL_WEATHER_BASE_URL = `${server.url}/weather/v1`;
const point = { lat: 47.2, lng: 1.7 };

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const cold = [];
const again = [];
for (let round = 0; round < rounds; round += 1) {
  for (const [list, clearReaders] of [[cold, true], [again, false]]) {
    if (clearReaders) clearWeatherClientCache();
    clearPointMeteogramCache();
    const start = performance.now();
    const meteogram = await loadPointMeteogram(point);
    list.push(performance.now() - start);
    if (meteogram.steps.length !== published.validTimes.length) throw new Error('échéances manquantes');
  }
}

const manifest = await loadWeatherManifest();
const zone = await loadWeatherZone('N45E000', manifest, manifest.validTimes[6]);
const columns = 2000;
const start = performance.now();
for (let i = 0; i < columns; i += 1) {
  const at = { lat: 45.1 + (i % 97) * 0.04, lng: 0.1 + (i % 89) * 0.05 };
  const response = weatherResponseAtPoint(zone, at, { targetTimestamp: manifest.validTimes[6] });
  const levels = manifest.pressureLevelsHpa.map((hpa) => ({
    altitudeFt: response.hourly[`geopotential_height_${hpa}hPa`][0] * 3.280839895, pressureHpa: hpa,
    temperatureC: response.hourly[`temperature_${hpa}hPa`][0], relativeHumidityPct: response.hourly[`relative_humidity_${hpa}hPa`][0],
  }));
  const lookup = buildCloudCoverLookup(levels, { maxAltitudeFt: 33000 });
  for (const altitude of ALTITUDES_FT) cloudCoverFromLookup(lookup, altitude);
}
const perColumn = (performance.now() - start) / columns;

console.log(`machine : ${cpus().length} cœurs, charge ${loadavg().map((v) => v.toFixed(1)).join(' ')}`);
console.log(`météogramme (${published.validTimes.length} échéances, ${manifest.pressureLevelsHpa.length} niveaux) : `
  + `à froid ${median(cold).toFixed(0)} ms, archives déjà lues ${median(again).toFixed(0)} ms (médianes sur ${rounds} tours alternés)`);
console.log(`colonne de profil (une zone, tous les niveaux, 22 altitudes) : ${(perColumn * 1000).toFixed(0)} µs`);
server.close();
rmSync(dir, { recursive: true, force: true });
