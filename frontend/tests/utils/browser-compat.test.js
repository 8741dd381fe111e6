import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import vm from 'node:vm';

// Le script classique, exécuté dans un contexte dont les tableaux n'ont pas « at ».
function contextWithoutAt() {
  const context = vm.createContext({});
  vm.runInContext('delete Array.prototype.at;', context);
  vm.runInContext(readFileSync(new URL('../../src/js/utils/browser-compat.js', import.meta.url), 'utf8'), context);
  return context;
}

test('Array.prototype.at ajouté suit les règles du langage', () => {
  const context = contextWithoutAt();
  const cases = [
    ['[1, 2, 3].at(-1)', 3],
    ['[1, 2, 3].at(3)', undefined],
    ['[1, 2, 3].at("1")', 2],
    ['[1, 2, 3].at(NaN)', 1],
    ['[1, 2, 3].at(-4)', undefined],
    ['[1, 2, 3].at(1.9)', 2],
    ['Array.prototype.at.call({ length: "2", 0: "a", 1: "b" }, -1)', 'b'],
    ['Object.getOwnPropertyDescriptor(Array.prototype, "at").enumerable', false],
  ];
  for (const [expression, expected] of cases) assert.equal(vm.runInContext(expression, context), expected, expression);
  assert.throws(() => vm.runInContext('Array.prototype.at.call(null, 0)', context), /Array.at requires an object/);
});
