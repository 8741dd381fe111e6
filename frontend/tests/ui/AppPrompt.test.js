import { afterEach, beforeEach, test } from 'node:test';
import assert from 'node:assert/strict';

import { installDom } from '../support/dom.js';
import { pressEscape, typeInto } from '../support/dialog.js';
import { setLanguage } from '../../src/js/i18n.js';
import { appPrompt, parseNumericInput } from '../../src/js/ui/AppPrompt.js';

const prompts = () => [...document.querySelectorAll('dialog.app-prompt')];
const only = () => {
  const shown = prompts();
  assert.equal(shown.length, 1);
  return shown[0];
};
const inputOf = (dialog) => dialog.querySelector('.app-prompt-row > input.p-in');
const actionButtons = (dialog) => [...dialog.querySelectorAll('.route-dialog-actions > button.btn')];
const okOf = (dialog) => actionButtons(dialog)[1];
const closeOf = (dialog) => dialog.querySelector('.route-dialog-head > button.btn');

function pressEnter(input) {
  const event = new window.KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true });
  input.dispatchEvent(event);
  return event;
}

let dom;
beforeEach(() => {
  dom = installDom();
});
afterEach(async () => {
  await setLanguage('fr', { persist: false });
  dom.remove();
});

test('parseNumericInput lit point ou virgule décimale, sinon null', () => {
  const cases = [
    ['3500', 3500],
    [' 4500,5 ', 4500.5],
    ['-12.5', -12.5],
    ['+3', 3],
    [',5', 0.5],
    ['2,5e2', 250],
    [1200, 1200],
    ['', null],
    ['  ', null],
    ['FL45', null],
    [null, null],
    [undefined, null],
    ['12abc', null],
    ['1,5,5', null],
    ['4 500', null],
    ['0x10', null],
    ['Infinity', null],
    ['1e999', null],
  ];
  for (const [raw, expected] of cases) {
    assert.equal(parseNumericInput(raw), expected, JSON.stringify(raw));
  }
});

test('invite numérique d’altitude : boîte, champ, unité, boutons ; OK rend le texte tapé', async () => {
  const answer = appPrompt({ title: 'Altitude prévue', label: 'Altitude', value: 3000, unit: 'ft', numeric: true });
  const dialog = only();
  assert.ok(dialog.open);
  assert.ok(dialog.classList.contains('route-dialog'));
  assert.equal(dialog.parentElement, document.body);
  assert.equal(dialog.getAttribute('aria-label'), 'Altitude prévue');
  assert.equal(dialog.querySelector('.route-dialog-head > h2').textContent, 'Altitude prévue');
  assert.equal(closeOf(dialog).textContent, '×');
  assert.equal(closeOf(dialog).getAttribute('aria-label'), 'Fermer');
  assert.equal(dialog.querySelector('label.app-prompt-field > .app-prompt-label').textContent, 'Altitude');

  const input = inputOf(dialog);
  assert.equal(input.value, '3000');
  assert.equal(input.type, 'text');
  assert.equal(input.getAttribute('inputmode'), 'decimal');
  assert.equal(input.getAttribute('autocomplete'), 'off');
  assert.equal(document.activeElement, input);
  assert.deepEqual([input.selectionStart, input.selectionEnd], [0, 4]);
  assert.equal(dialog.querySelector('.app-prompt-row > .app-prompt-unit').textContent, 'ft');
  assert.deepEqual(actionButtons(dialog).map((button) => button.textContent), ['Annuler', 'OK']);

  typeInto(input, '4500');
  okOf(dialog).click();
  assert.equal(await answer, '4500');
  assert.deepEqual(prompts(), []);
});

test('Entrée confirme le texte, sans action par défaut', async () => {
  const answer = appPrompt({ title: 'Renommer le vol', label: 'Nom', value: '1200' });
  const event = pressEnter(inputOf(only()));
  assert.equal(event.defaultPrevented, true);
  assert.equal(await answer, '1200');
  assert.deepEqual(prompts(), []);
});

test('Annuler, × et Échap rendent null et ne laissent aucune boîte', async () => {
  const ways = {
    annuler: (dialog) => actionButtons(dialog)[0].click(),
    croix: (dialog) => closeOf(dialog).click(),
    echap: pressEscape,
  };
  for (const [name, renounce] of Object.entries(ways)) {
    const answer = appPrompt({ title: 'Renommer le vol', label: 'Nom', value: 'Vol du matin' });
    const dialog = only();
    typeInto(inputOf(dialog), 'Autre nom');
    renounce(dialog);
    assert.equal(await answer, null, name);
    assert.deepEqual(prompts(), [], name);
  }
});

test('une saisie numérique invalide ne se confirme pas ; la virgule tapée est rendue telle quelle', async () => {
  let settled = false;
  const answer = appPrompt({ title: 'Altitude prévue', label: 'Altitude', numeric: true });
  answer.then(() => { settled = true; });
  const dialog = only();
  const input = inputOf(dialog);
  assert.equal(okOf(dialog).disabled, true);

  okOf(dialog).dispatchEvent(new window.MouseEvent('click', { bubbles: true }));
  assert.equal(pressEnter(input).defaultPrevented, true);
  typeInto(input, 'abc');
  assert.equal(okOf(dialog).disabled, true);
  pressEnter(input);
  await new Promise((resolve) => setImmediate(resolve));
  assert.equal(settled, false);
  assert.ok(dialog.open && dialog.isConnected);

  typeInto(input, '2500,5');
  assert.equal(okOf(dialog).disabled, false);
  okOf(dialog).click();
  assert.equal(await answer, '2500,5');
});

test('invite de texte : champ vide accepté, ni unité ni mode décimal', async () => {
  const answer = appPrompt({ title: 'Renommer le vol', label: 'Nom' });
  const dialog = only();
  assert.equal(dialog.querySelector('.app-prompt-unit'), null);
  assert.equal(inputOf(dialog).hasAttribute('inputmode'), false);
  assert.equal(okOf(dialog).disabled, false);
  okOf(dialog).click();
  assert.equal(await answer, '');
});

test('en anglais, les boutons et la fermeture suivent la langue', async () => {
  await setLanguage('en', { persist: false });
  const answer = appPrompt({ title: 'Planned altitude', label: 'Altitude' });
  const dialog = only();
  assert.deepEqual(actionButtons(dialog).map((button) => button.textContent), ['Cancel', 'OK']);
  assert.equal(closeOf(dialog).getAttribute('aria-label'), 'Close');
  pressEscape(dialog);
  assert.equal(await answer, null);
});
