// Comparaison du décodeur METAR / TAF de la page avec un décodeur indépendant (npm
// metar-taf-parser, dépendance de développement seulement) sur le corpus des essais : vent,
// visibilité, nuages, température et QNH doivent concorder pour chaque message.
//   node tools/metar-oracle/compare.mjs   → résumé, code de sortie 1 au moindre écart

import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { parseMetar, parseTAF } from 'metar-taf-parser';

import {
  decodeMetar, decodeTaf, metarConditionGroups, tafBaseConditionGroups,
} from '../../frontend/src/js/weather/MetarTafDecoder.js';

const here = path.dirname(fileURLToPath(import.meta.url));
export const CORPUS_FILE = path.join(here, '../../frontend/tests/fixtures/metar-corpus/reports.txt');

// { kind: 'metar' | 'taf', raw, source, line }
export function readCorpus(file = CORPUS_FILE) {
  const reports = [];
  let source = null;
  readFileSync(file, 'utf8').split('\n').forEach((text, index) => {
    const line = text.trim();
    const marker = /^# source: (\S+)/.exec(line);
    if (marker) source = marker[1];
    if (!line || line.startsWith('#')) return;
    reports.push({ kind: line.startsWith('TAF') ? 'taf' : 'metar', raw: line, source, line: index + 1 });
  });
  return reports;
}

const UNITS = { kt: 'KT', 'm/s': 'MPS', 'km/h': 'KM/H' };

function ourFields(groups) {
  const fields = { wind: null, variation: null, visibility: null, clouds: [], vertical: null, temperature: null, dewpoint: null, pressure: null, cavok: false };
  for (const group of groups) {
    switch (group.kind) {
      case 'wind':
        fields.wind = { degrees: group.direction === null ? null : Number(group.direction), speed: group.speed, gust: group.gust, unit: UNITS[group.unit] };
        break;
      case 'windVarying': fields.variation = [Number(group.from), Number(group.to)]; break;
      case 'cavok': fields.cavok = true; fields.visibility = { value: 9999, unit: 'm', above: true }; break;
      case 'visibility':
        if (fields.visibility) break; // la première (la visibilité dominante), pas la minimale
        if (group.miles !== undefined) {
          const [whole, fraction] = group.miles.includes(' ') ? group.miles.split(' ') : (group.miles.includes('/') ? ['0', group.miles] : [group.miles, null]);
          const [num, den] = fraction ? fraction.split('/').map(Number) : [0, 1];
          fields.visibility = { value: Number(whole) + num / den, unit: 'SM', above: group.bound === 'P', below: group.bound === 'M' };
        } else fields.visibility = { value: group.atLeast ? 9999 : group.metres, unit: 'm', above: Boolean(group.atLeast) };
        break;
      case 'cloud': fields.clouds.push({ quantity: group.cover, height: group.heightFt, type: group.type }); break;
      case 'cloudNone': fields.clouds.push({ quantity: group.code, height: null, type: null }); break;
      case 'vertical': fields.vertical = group.heightFt; break;
      case 'temperature': fields.temperature = group.temperature; fields.dewpoint = group.dewpoint; break;
      case 'pressure': fields.pressure = group.hpa !== undefined ? { value: group.hpa, unit: 'hPa' } : { value: group.inhg, unit: 'inHg' }; break;
      default: break;
    }
  }
  return fields;
}

const orNull = (value) => (value === undefined || Number.isNaN(value) ? null : value);

function oracleFields(report) {
  const wind = report.wind;
  const visibility = report.visibility;
  return {
    wind: wind ? { degrees: orNull(wind.degrees), speed: orNull(wind.speed), gust: orNull(wind.gust), unit: wind.unit } : null,
    variation: wind && wind.minVariation !== undefined ? [wind.minVariation, wind.maxVariation] : null,
    visibility: visibility ? { value: visibility.value, unit: visibility.unit, above: visibility.indicator === 'P', below: visibility.indicator === 'M' } : null,
    clouds: (report.clouds ?? []).map((cloud) => ({ quantity: cloud.quantity, height: orNull(cloud.height), type: cloud.type ?? null })),
    vertical: orNull(report.verticalVisibility),
    temperature: orNull(report.temperature),
    dewpoint: orNull(report.dewPoint),
    pressure: report.altimeter ? { value: report.altimeter.value, unit: report.altimeter.unit } : null,
    cavok: Boolean(report.cavok),
  };
}

const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);

// Mêmes faits, écrits autrement : « pas de couche » (NSC, NCD, SKC, CLR) s'y lit comme une liste
// vide, un vent tout en barres comme pas de vent, et les fractions de mille arrondies au centième.
const layersOnly = (clouds) => clouds.filter((cloud) => ['FEW', 'SCT', 'BKN', 'OVC'].includes(cloud.quantity));
const knownWind = (wind) => (wind && (wind.degrees !== null || wind.speed !== null) ? wind : null);

function normalisedVisibility(visibility) {
  if (!visibility) return null;
  return { value: Math.round(visibility.value * 100) / 100, unit: visibility.unit, above: Boolean(visibility.above), below: Boolean(visibility.below) };
}

// Écarts d'un message : [champ, le nôtre, le sien].
// `readers` : lecteurs des groupes à comparer (les essais y plantent une faute).
export function compareReport(report, readers = {}) {
  const { metarGroups = metarConditionGroups, tafGroups = tafBaseConditionGroups } = readers;
  const ours = ourFields(report.kind === 'taf' ? tafGroups(report.raw) : metarGroups(report.raw));
  const theirs = oracleFields(report.kind === 'taf' ? parseTAF(report.raw) : parseMetar(report.raw));
  const differences = [];
  const check = (field, a, b) => {
    if (!same(a, b)) differences.push([field, a, b]);
  };
  check('vent', knownWind(ours.wind), knownWind(theirs.wind));
  check('secteur du vent', ours.variation, theirs.variation);
  check('visibilité', normalisedVisibility(ours.visibility), normalisedVisibility(theirs.visibility));
  check('nuages', layersOnly(ours.clouds), layersOnly(theirs.clouds));
  check('visibilité verticale', ours.vertical, theirs.vertical);
  if (report.kind === 'metar') {
    check('température', ours.temperature, theirs.temperature);
    check('point de rosée', ours.dewpoint, theirs.dewpoint);
    check('QNH', ours.pressure, theirs.pressure);
  }
  return differences;
}

// Décodage complet de la page : ni exception ni NaN dans un texte.
export function decodeProblems(report) {
  try {
    const sections = report.kind === 'taf' ? decodeTaf(report.raw) : decodeMetar(report.raw);
    const text = JSON.stringify(sections);
    return /NaN|undefined|Infinity/.test(text) ? [`texte suspect : ${text}`] : [];
  } catch (error) {
    return [`exception : ${error?.stack ?? error}`];
  }
}

export function compareCorpus(reports = readCorpus()) {
  const disagreements = [];
  const problems = [];
  for (const report of reports) {
    const differences = compareReport(report);
    if (differences.length) disagreements.push({ report, differences });
    const issues = decodeProblems(report);
    if (issues.length) problems.push({ report, issues });
  }
  return { count: reports.length, disagreements, problems };
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? '').href) {
  const { count, disagreements, problems } = compareCorpus();
  for (const { report, differences } of disagreements) {
    console.log(`ligne ${report.line} (${report.source}) ${report.raw}`);
    for (const [field, ours, theirs] of differences) console.log(`  ${field} : nous ${JSON.stringify(ours)} / lui ${JSON.stringify(theirs)}`);
  }
  for (const { report, issues } of problems) console.log(`ligne ${report.line} : ${issues.join(' ; ')}`);
  console.log(`${count} messages, ${disagreements.length} en désaccord, ${problems.length} mal décodés`);
  process.exitCode = disagreements.length || problems.length ? 1 : 0;
}
