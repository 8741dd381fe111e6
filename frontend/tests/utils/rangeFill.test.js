import { afterEach, beforeEach, test } from 'node:test';
import assert from 'node:assert/strict';

import { installDom } from '../support/dom.js';
import { bindRangeFill, paintRangeFill } from '../../src/js/utils/rangeFill.js';

let dom;
beforeEach(() => {
  dom = installDom({ html: '<input id="slider" type="range">' });
});
afterEach(() => dom.remove());

const slider = () => document.getElementById('slider');
const fill = (input) => input.style.getPropertyValue('--range-fill');

// Un curseur du document borne lui-même sa valeur ; un objet qui n'en fait rien montre la
// limite à 0–100 %.
const looseSlider = (min, max, value) => {
  const properties = new Map();
  const style = { setProperty: (name, text) => properties.set(name, text), getPropertyValue: (name) => properties.get(name) };
  return { min, max, value, style };
};

test('part remplie selon la valeur, les bornes et leurs textes', () => {
  const cases = [
    [['0', '200', '50'], '25%'],
    [['-10', '10', '0'], '50%'],
    [['0', '200', '250'], '100%'],
    [['0', '200', '-20'], '0%'],
    [['5', '5', '5'], '0%'],
    [['10', '0', '5'], '0%'],
    [['', '4', '1'], '25%'],
    [['abc', '4', '3'], '75%'],
  ];
  for (const [[min, max, value], expected] of cases) {
    const input = looseSlider(min, max, value);
    paintRangeFill(input);
    assert.equal(fill(input), expected, `${min}–${max} à ${value}`);
  }
  const input = slider();
  Object.assign(input, { min: '0', max: '200' });
  input.value = '50';
  paintRangeFill(input);
  assert.equal(fill(input), '25%');
});

test('un curseur lié porte la classe, est peint aussitôt et suit ses saisies', () => {
  const input = slider();
  Object.assign(input, { min: '0', max: '10' });
  input.value = '2';
  assert.equal(bindRangeFill(input), input);
  assert.ok(input.classList.contains('range-fill'));
  assert.equal(fill(input), '20%');
  input.value = '7';
  input.dispatchEvent(new Event('input'));
  assert.equal(fill(input), '70%');
});
