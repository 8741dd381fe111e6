// Banc de l'index de la recherche globale sur les vraies données livrées avec la page
// (frontend/data/fr_{apt,rpp,nav,asp}.geojson préparés par le gestionnaire des surcouches, et
// frontend/data/fr_communes.json) : construction de l'index, puis une recherche par frappe sur des
// mots tapés lettre à lettre. Ancre : un simple filtre « contient » sur les titres repliés, en
// tours alternés avec la vraie recherche. Un relevé, pas un essai.
//
//   node bench/search-index.mjs [tours]
import { readFileSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { performance } from 'node:perf_hooks';

import { createOverlayManager } from '../frontend/src/js/map/VectorOverlayManager.js';
import { createSearchIndex, fold } from '../frontend/src/js/tools/SearchManager.js';

const rounds = Number(process.argv[2] ?? 30);
const page = new URL('../frontend/', import.meta.url);
const overlays = createOverlayManager({
  renderer: {},
  loadGeojson: async (_key, file) => JSON.parse(readFileSync(new URL(file, page), 'utf8')),
  persist: async () => {},
});
const communesText = readFileSync(new URL('data/fr_communes.json', page), 'utf8');

const WORDS = [
  'lfpg', 'lfpn', 'toussus', 'charles de gaulle', 'paris', 'saint', 'etrechy', 'marseille', 'caen carpiquet',
  'la rochelle', 'mont', 'le', 'sa', 'pontoise', 'abbeville', 'tma', 'ctr', 'lf-r', 'villeneuve', 'bordeaux',
];
const KEYSTROKES = WORDS.flatMap((word) => Array.from({ length: word.length - 1 }, (_, i) => word.slice(0, i + 2)));

const quantile = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
};
const describe = (values) => `p50 ${quantile(values, 0.5).toFixed(3)} ms, p95 ${quantile(values, 0.95).toFixed(3)} ms, `
  + `max ${Math.max(...values).toFixed(3)} ms`;

function newIndex() {
  return createSearchIndex({ loadDataset: (key) => overlays.getDataset(key), loadCommunes: async () => JSON.parse(communesText) });
}

const firstStart = performance.now();
const first = newIndex();
await first.buildSearchIndex();
const firstMs = performance.now() - firstStart;

const builds = [];
const entryBuilds = [];
let index = null;
for (let round = 0; round < rounds; round += 1) {
  const start = performance.now();
  index = newIndex();
  await index.buildSearchIndex();
  builds.push(performance.now() - start);
  entryBuilds.push(index.lastBuild().indexMs);
}
const entries = index.entries();
const counts = {};
for (const entry of entries) counts[entry.key] = (counts[entry.key] ?? 0) + 1;

// Vérification avant les chiffres : ce que rend la recherche.
const check = index.search('lfpg')[0];
if (check?.primary !== 'CHARLES DE GAULLE') throw new Error(`« lfpg » ne donne pas Charles de Gaulle d'abord : ${check?.primary}`);
const anchorHits = (q) => entries.filter((entry) => entry.title.includes(q)).slice(0, 12);
if (anchorHits('paris').length === 0) throw new Error('ancre sans résultat');

const searchMs = [];
const airfieldMs = [];
const anchorMs = [];
for (let round = 0; round < rounds; round += 1) {
  for (const query of KEYSTROKES) {
    let start = performance.now();
    index.search(query);
    searchMs.push(performance.now() - start);
    start = performance.now();
    anchorHits(fold(query));
    anchorMs.push(performance.now() - start);
    start = performance.now();
    index.searchAirfields(query);
    airfieldMs.push(performance.now() - start);
  }
}

console.log(`node ${process.version}, ${cpus().length} cœurs, charge ${loadavg().map((v) => v.toFixed(2)).join(' ')}`);
console.log(`index : ${entries.length} entrées (${Object.entries(counts).map(([k, n]) => `${k} ${n}`).join(', ')})`);
console.log(`construction, données aéronautiques lues et préparées comprises : ${firstMs.toFixed(1)} ms`);
console.log(`construction, répertoire des communes relu (JSON.parse) à chaque fois, ${rounds} tours : ${describe(builds)}`);
console.log(`dont les seules entrées (données lues) : ${describe(entryBuilds)}`);
console.log(`recherche par frappe (${KEYSTROKES.length} frappes × ${rounds}) : ${describe(searchMs)}`);
console.log(`choix d'un terrain par frappe : ${describe(airfieldMs)}`);
console.log(`ancre, filtre « contient » sur les titres : ${describe(anchorMs)} ; rapport des p95 `
  + `${(quantile(searchMs, 0.95) / quantile(anchorMs, 0.95)).toFixed(2)}`);
