// Banc du décodeur METAR / TAF de la page contre npm metar-taf-parser sur le corpus des essais,
// dans un seul processus Node, en tours alternés : messages décodés par seconde, médiane des tours.
//   node bench/metar-decoder.mjs [tours] [passes par tour]
// Échoue (code 1) si le nôtre décode moins de messages par seconde que la référence.

import { performance } from 'node:perf_hooks';

import { parseMetar, parseTAF } from 'metar-taf-parser';

import { readCorpus } from '../tools/metar-oracle/compare.mjs';
import { decodeMetar, decodeTaf } from '../frontend/src/js/weather/MetarTafDecoder.js';

const rounds = Number(process.argv[2] ?? 15);
const passes = Number(process.argv[3] ?? 20);
const reports = readCorpus();

const contenders = {
  ventrel: (report) => (report.kind === 'taf' ? decodeTaf(report.raw) : decodeMetar(report.raw)),
  'metar-taf-parser': (report) => (report.kind === 'taf' ? parseTAF(report.raw) : parseMetar(report.raw)),
};

let sink = 0;
function runRound(decode) {
  const start = performance.now();
  for (let pass = 0; pass < passes; pass += 1) {
    for (const report of reports) sink += decode(report) ? 1 : 0;
  }
  const seconds = (performance.now() - start) / 1000;
  return (reports.length * passes) / seconds;
}

// Chauffe du compilateur, puis tours alternés (l'ordre change à chaque tour).
for (const decode of Object.values(contenders)) runRound(decode);
const rates = { ventrel: [], 'metar-taf-parser': [] };
const names = Object.keys(contenders);
for (let round = 0; round < rounds; round += 1) {
  const order = round % 2 === 0 ? names : [...names].reverse();
  for (const name of order) rates[name].push(runRound(contenders[name]));
}
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ours = median(rates.ventrel);
const theirs = median(rates['metar-taf-parser']);
console.log(`${reports.length} messages × ${passes} passes × ${rounds} tours alternés (contrôle ${sink})`);
console.log(`ventrel          : ${Math.round(ours)} messages/s`);
console.log(`metar-taf-parser : ${Math.round(theirs)} messages/s`);
console.log(`rapport          : ${(ours / theirs).toFixed(2)}`);
process.exitCode = ours >= theirs ? 0 : 1;
