import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';

import {
  AIRAC_EPOCH_UTC,
  AIRAC_PERIOD_MS,
  airacCycleId,
  airacCycleStart,
  nextAiracStart,
} from '../../src/js/data/airac.js';

// Vecteurs partagés avec les essais du back-end : les deux côtés donnent les mêmes cycles.
const { cases } = JSON.parse(readFileSync(new URL('../../../tests/airac/cycle_vectors.json', import.meta.url), 'utf8'));

test('constantes du cycle', () => {
  assert.equal(AIRAC_EPOCH_UTC, Date.UTC(2020, 0, 2));
  assert.equal(AIRAC_PERIOD_MS, 2_419_200_000);
});

test('cycle, début et cycle suivant des vecteurs partagés', () => {
  assert.ok(cases.length > 10);
  for (const { label, at, cycle, start, next } of cases) {
    const ms = Date.parse(at);
    assert.equal(airacCycleId(ms), cycle, label);
    assert.equal(airacCycleStart(ms), Date.parse(start), label);
    assert.equal(nextAiracStart(ms), Date.parse(next), label);
    // Une Date passe comme ses millisecondes.
    assert.equal(airacCycleId(new Date(ms)), cycle, label);
  }
});

test('120 débuts de cycle consécutifs tombent un jeudi à minuit UTC', () => {
  let start = AIRAC_EPOCH_UTC;
  for (let i = 0; i < 120; i += 1) {
    const day = new Date(start);
    assert.equal(day.getUTCDay(), 4, day.toISOString());
    assert.equal(start % 86_400_000, 0);
    assert.equal(airacCycleStart(start + AIRAC_PERIOD_MS - 1), start);
    start = nextAiracStart(start);
  }
});
