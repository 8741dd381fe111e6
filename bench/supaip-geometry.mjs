// Banc de la lecture des zones de SUP AIP : les 200 plus longs textes du corpus produit par
// tools/make-supaip-corpus.mjs (environ 2 Mo), chacun lu plusieurs fois ; on retient le meilleur
// tour de chaque texte (le bruit du poste ne fait qu'ajouter) et le pire des tours. Ancre : une
// simple lecture linéaire du même texte (normalisation et repli des blancs). Échoue si un texte
// dépasse 50 ms.
//
//   node bench/supaip-geometry.mjs [tours]
import { cpus, loadavg } from 'node:os';
import { performance } from 'node:perf_hooks';

import { normalizeSupAipText, parseSupAipZones } from '../frontend/src/js/sia/SupAipGeometry.js';
import { supAipCorpus } from '../tools/make-supaip-corpus.mjs';

const LARGEST = 200;
const LIMIT_MS = 50;
const rounds = Number(process.argv[2] ?? 5);

const texts = supAipCorpus().sort((a, b) => b.text.length - a.text.length).slice(0, LARGEST);
const bytes = texts.reduce((sum, { text }) => sum + Buffer.byteLength(text), 0);

const quantile = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
};
const describe = (values) => `moyenne ${(values.reduce((a, b) => a + b, 0) / values.length).toFixed(3)} ms, `
  + `p50 ${quantile(values, 0.5).toFixed(3)} ms, p95 ${quantile(values, 0.95).toFixed(3)} ms, max ${Math.max(...values).toFixed(3)} ms`;

// Vérification avant les chiffres : le corpus donne des zones.
let zones = 0;
for (const { text } of texts) zones += parseSupAipZones(text).features.length;
if (zones === 0) throw new Error('le corpus ne donne aucune zone');

const best = [];
const worst = [];
const anchor = [];
for (const { name, text } of texts) {
  const times = [];
  for (let round = 0; round < rounds; round += 1) {
    const start = performance.now();
    parseSupAipZones(text, { number: name });
    times.push(performance.now() - start);
  }
  best.push({ name, chars: text.length, ms: Math.min(...times) });
  worst.push({ name, chars: text.length, ms: Math.max(...times) });
  const start = performance.now();
  normalizeSupAipText(text).replace(/\s+/g, ' ');
  anchor.push(performance.now() - start);
}

const slowest = [...best].sort((a, b) => b.ms - a.ms)[0];
const worstRound = [...worst].sort((a, b) => b.ms - a.ms)[0];
console.log(`node ${process.version}, ${cpus().length} cœurs, charge ${loadavg().map((v) => v.toFixed(2)).join(' ')}`);
console.log(`${texts.length} textes, ${(bytes / 1e6).toFixed(2)} Mo, ${zones} zones, ${rounds} tours par texte`);
console.log(`par texte (meilleur tour) : ${describe(best.map((b) => b.ms))}`);
console.log(`pire cas (meilleur tour) : ${slowest.name}, ${slowest.chars} caractères, ${slowest.ms.toFixed(3)} ms`);
console.log(`pire tour de tous : ${worstRound.name}, ${worstRound.ms.toFixed(3)} ms`);
console.log(`ancre, normalisation et repli des blancs : ${describe(anchor)}`);
if (slowest.ms > LIMIT_MS) {
  console.error(`${slowest.name} dépasse ${LIMIT_MS} ms`);
  process.exitCode = 1;
}
