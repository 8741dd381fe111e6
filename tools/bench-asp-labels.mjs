// Banc du placement des étiquettes d'espaces aériens (Node, sans moteur) : tous les espaces de
// démonstration, projetés comme la carte (monde de 512 × 2^zoom px), aux zooms 7, 9 et 11. Premier
// passage à caches froids (contours intérieurs, arêtes, toiles), puis passages chauds. Référence :
// le même placement avec un index qui teste chaque boîte posée, en tours alternés A B A B.
// Les toiles sont celles, factices, des essais de la page (mesure du texte au nombre de caractères).
//
//   node tools/bench-asp-labels.mjs [tours] [zooms, ex. 7,9,11]
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { performance } from 'node:perf_hooks';

import { installFakeCanvas } from '../frontend/tests/support/fakeCanvas.js';

const require = createRequire(import.meta.url);
globalThis.turf = require('@turf/turf');
installFakeCanvas();

const { state } = await import('../frontend/src/js/state.js');
const { latLonToPixel } = await import('../frontend/src/js/utils/geo.js');
const { normalizeAirspace } = await import('../frontend/src/js/map/OaciTheme.js');
const { _resetAspLabelCanvases, computeAspLabelPlacements } = await import('../frontend/src/js/map/AirspaceLabels.js');

const ROUNDS = Number(process.argv[2]) || 20;
const ZOOMS = process.argv[3] ? process.argv[3].split(',').map(Number) : [7, 9, 11];
const raw = JSON.parse(readFileSync(new URL('../frontend/data/fr_asp.geojson', import.meta.url), 'utf8'));
// Objets neufs à chaque appel : les caches par objet repartent de rien.
const freshFeatures = () => structuredClone(raw.features).map(normalizeAirspace);

function bruteForceIndex(pad) {
  const placed = [];
  return {
    add: (box) => placed.push(box),
    collides: (c) => placed.some((p) => c.x < p.x + p.w + pad && c.x + c.w + pad > p.x
      && c.y < p.y + p.h + pad && c.y + c.h + pad > p.y),
  };
}

const VARIANTS = { grille: undefined, 'chaque boîte': bruteForceIndex };

function run(features, zoom, createIndexFn) {
  const started = performance.now();
  const placements = computeAspLabelPlacements({
    features, projectFn: (lat, lng) => latLonToPixel(lat, lng, zoom + 1), aspFilters: state.aspFilters,
    ...(createIndexFn ? { createIndexFn } : {}),
  });
  return { ms: performance.now() - started, placements };
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};
const signature = (placements) => placements.map((p) => `${p.canvas.__aspText}@${p.cx.toFixed(3)},${p.cy.toFixed(3)}`).join('|');

const COLD_ROUNDS = 5;
console.log(`${raw.features.length} espaces ; ${COLD_ROUNDS} tours froids et ${ROUNDS} tours chauds par variante, alternés`);
// Premier passage de tout le processus (compilation à la volée comprise), écarté ensuite.
_resetAspLabelCanvases();
console.log(`tout premier passage (zoom 9, caches et compilation froids) : ${run(freshFeatures(), 9).ms.toFixed(1)} ms`);
for (const zoom of ZOOMS) {
  const names = Object.keys(VARIANTS);
  const cold = Object.fromEntries(names.map((name) => [name, []]));
  const warm = Object.fromEntries(names.map((name) => [name, []]));
  const features = {};
  for (let round = 0; round < COLD_ROUNDS; round += 1) {
    for (const [name, factory] of Object.entries(VARIANTS)) {
      _resetAspLabelCanvases();
      features[name] = freshFeatures();
      cold[name].push(run(features[name], zoom, factory).ms);
    }
  }
  for (let round = 0; round < ROUNDS; round += 1) {
    for (const [name, factory] of Object.entries(VARIANTS)) warm[name].push(run(features[name], zoom, factory));
  }
  const [grid, brute] = names;
  const same = signature(warm[grid][0].placements) === signature(warm[brute][0].placements);
  const coldGrid = median(cold[grid]);
  const coldBrute = median(cold[brute]);
  const warmGrid = median(warm[grid].map((r) => r.ms));
  const warmBrute = median(warm[brute].map((r) => r.ms));
  console.log(`zoom ${zoom} : ${warm[grid][0].placements.length} étiquettes ; `
    + `froid médiane ${coldGrid.toFixed(1)} ms (réf. ${coldBrute.toFixed(1)} ms) ; `
    + `chaud médiane ${warmGrid.toFixed(2)} ms (réf. ${warmBrute.toFixed(2)} ms, réf./grille ${(warmBrute / warmGrid).toFixed(2)}) ; `
    + `placements identiques : ${same ? 'oui' : 'NON'}`);
}
