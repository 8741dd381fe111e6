import assert from 'node:assert/strict';
import { test } from 'node:test';

import { compareCorpus, compareReport, readCorpus } from '../../../tools/metar-oracle/compare.mjs';

// Le corpus entier contre le décodeur indépendant : vent, visibilité, nuages, température, QNH.
test('le corpus se décode comme le décodeur de référence, sans exception ni NaN', () => {
  const reports = readCorpus();
  assert.ok(reports.length >= 250, `corpus de ${reports.length} messages`);
  for (const needed of ['CAVOK', 'NSC', 'VV///', 'RMK', 'AUTO', '//']) {
    assert.ok(reports.some((report) => report.raw.split(' ').some((word) => word === needed || word.startsWith(needed))), needed);
  }
  const { disagreements, problems } = compareCorpus(reports);
  const lines = (items, show) => items.slice(0, 10).map(show).join('\n');
  assert.deepEqual(problems, [], lines(problems, ({ report, issues }) => `${report.line} ${report.raw} : ${issues}`));
  assert.equal(disagreements.length, 0, lines(disagreements, ({ report, differences }) => `${report.line} ${report.raw} : ${JSON.stringify(differences)}`));
});

// La comparaison voit une faute plantée dans nos lecteurs : rafale perdue, hauteur fausse, signe du
// point de rosée oublié.
test('la comparaison signale chaque champ faussé', async () => {
  const { metarConditionGroups } = await import('../../src/js/weather/MetarTafDecoder.js');
  const report = { kind: 'metar', raw: 'METAR LFPG 151200Z 24015G25KT 9999 BKN008 12/M01 Q1012' };
  assert.deepEqual(compareReport(report), []);
  const faults = [
    ['vent', (group) => (group.kind === 'wind' ? { ...group, gust: null } : group)],
    ['nuages', (group) => (group.kind === 'cloud' ? { ...group, heightFt: group.heightFt * 10 } : group)],
    ['point de rosée', (group) => (group.kind === 'temperature' ? { ...group, dewpoint: Math.abs(group.dewpoint) } : group)],
    ['QNH', (group) => (group.kind === 'pressure' ? { ...group, hpa: group.hpa + 1 } : group)],
  ];
  for (const [field, fault] of faults) {
    const differences = compareReport(report, { metarGroups: (raw) => metarConditionGroups(raw).map(fault) });
    assert.deepEqual(differences.map(([name]) => name), [field], field);
  }
});
