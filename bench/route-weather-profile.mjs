// Banc du profil météo d'une route de 250 NM depuis la distribution météo de démonstration servie
// par plages sur la boucle locale : à froid (lecteurs, zones et profils de la page vidés), puis
// chaud (même route, même run : la mémoire répond ; puis l'entrée du stockage local relue), et le
// passage sur les pixels de l'image des nuages (2 250 × 420). Un relevé, pas un essai.
//
//   node bench/route-weather-profile.mjs [tours]
import { mkdtempSync, rmSync } from 'node:fs';
import { cpus, loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';

import * as pmtiles from 'pmtiles';

import { makeDemoWeather } from '../tools/demo-weather/make-demo-weather.mjs';
import { startRangeFileServer } from '../frontend/tests/support/rangeFileServer.js';
import { destPoint, pathLengthNM } from '../frontend/src/js/utils/geo.js';
import { clearWeatherClientCache } from '../frontend/src/js/weather/VentrelWeatherClient.js';
import {
  cachedRouteWeatherProfile, clearRouteWeatherProfileCache, loadRouteWeatherProfile,
} from '../frontend/src/js/weather/WeatherProfile.js';

const rounds = Number(process.argv[2] ?? 5);
globalThis.pmtiles = pmtiles;
const store = new Map();
globalThis.localStorage = { getItem: (k) => store.get(k) ?? null, setItem: (k, v) => store.set(k, String(v)), removeItem: (k) => store.delete(k) };
const dir = mkdtempSync(join(tmpdir(), 'banc-meteo-route-'));
const { manifest } = makeDemoWeather(dir, { hours: 6 });
const server = await startRangeFileServer(dir);
globalThis.VENTREL_WEATHER_BASE_URL = `${server.url}/weather/v1`;

// Bordeaux vers le nord-est en trois branches, 250 NM.
const start = { lat: 44.83, lng: -0.7 };
const a = destPoint(start, 60, 90);
const b = destPoint(a, 45, 90);
const route = [start, a, b, destPoint(b, 70, 70)];
const totalNm = pathLengthNM(route);
const target = manifest.validTimes[2] * 1000;
const { weatherCloudCoverPixels } = await import('../frontend/src/js/terrain/ProfileWeather.js').catch(() => ({}));

const median = (values) => [...values].sort((x, y) => x - y)[Math.floor(values.length / 2)];
const timed = async (run) => {
  const begin = performance.now();
  const value = await run();
  return [performance.now() - begin, value];
};
const cold = [];
const warmMemory = [];
const warmSync = [];
const warmStored = [];
let columns = [];
for (let round = 0; round < rounds; round += 1) {
  clearWeatherClientCache();
  clearRouteWeatherProfileCache();
  store.clear();
  const [coldMs, profile] = await timed(() => loadRouteWeatherProfile(route, [], { targetTimestamp: target }));
  if (profile.fromCache || profile.columns.length < 50) throw new Error(`profil inattendu : ${profile.columns.length} colonnes`);
  columns = profile.columns;
  cold.push(coldMs);
  const [memoryMs, again] = await timed(() => loadRouteWeatherProfile(route, [], { targetTimestamp: target }));
  if (!again.fromCache) throw new Error('mémoire non reprise');
  warmMemory.push(memoryMs);
  const [syncMs, cached] = await timed(() => cachedRouteWeatherProfile(route, [], { targetTimestamp: target }));
  if (!cached) throw new Error('profil en mémoire absent');
  warmSync.push(syncMs);
  clearRouteWeatherProfileCache();
  const [storedMs, stored] = await timed(() => loadRouteWeatherProfile(route, [], { targetTimestamp: target }));
  if (!stored.fromCache) throw new Error('entrée rangée non reprise');
  warmStored.push(storedMs);
}
let pixelsMs = null;
if (weatherCloudCoverPixels) [pixelsMs] = await timed(() => weatherCloudCoverPixels(columns, totalNm));

console.log(`machine : ${cpus().length} cœurs, charge ${loadavg().map((v) => v.toFixed(1)).join(' ')}`);
console.log(`route ${totalNm.toFixed(0)} NM, ${columns.length} colonnes × 22 niveaux (médianes sur ${rounds} tours)`);
console.log(`à froid (distribution sur la boucle locale) : ${median(cold).toFixed(0)} ms`);
console.log(`chaud, mémoire : ${median(warmMemory).toFixed(2)} ms ; cachedRouteWeatherProfile : ${median(warmSync).toFixed(2)} ms ;`
  + ` entrée du stockage relue : ${median(warmStored).toFixed(1)} ms`);
if (pixelsMs !== null) console.log(`pixels de l'image des nuages : ${pixelsMs.toFixed(0)} ms (une fois par contenu de colonnes, gardée ensuite)`);
server.close();
rmSync(dir, { recursive: true, force: true });
