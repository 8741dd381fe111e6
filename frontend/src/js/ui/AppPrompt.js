// Saisie d'une valeur dans une boîte de dialogue de la page, à la place du prompt natif (toujours
// vide sous iOS) ; mode numérique qui accepte la virgule décimale.

import { t } from '../i18n.js';
import { parseNumericInput } from '../utils/numericInput.js';

export { parseNumericInput };

const textOf = (value) => (value === null || value === undefined ? '' : String(value));

function createElement(tag, className, text) {
  const element = document.createElement(tag);
  if (className) element.className = className;
  if (text !== undefined) element.textContent = text;
  return element;
}

function createButton(text) {
  const button = createElement('button', 'btn', text);
  button.type = 'button';
  return button;
}

function buildPromptDialog({ title, label, value, unit, numeric }) {
  const dialog = createElement('dialog', 'route-dialog app-prompt');
  dialog.setAttribute('aria-label', title);

  const head = createElement('div', 'route-dialog-head');
  const close = createButton('×');
  close.setAttribute('aria-label', t('prompt.close'));
  head.append(createElement('h2', '', title), close);

  const field = createElement('label', 'app-prompt-field');
  const row = createElement('div', 'app-prompt-row');
  const input = createElement('input', 'p-in');
  input.type = 'text';
  input.autocomplete = 'off';
  // Champ texte et non numérique : la virgule tapée reste telle quelle.
  if (numeric) input.inputMode = 'decimal';
  input.value = value;
  row.append(input);
  if (unit) row.append(createElement('span', 'app-prompt-unit', unit));
  field.append(createElement('span', 'app-prompt-label', label), row);

  const actions = createElement('div', 'route-dialog-actions');
  const cancel = createButton(t('prompt.cancel'));
  const ok = createButton(t('prompt.ok'));
  actions.append(cancel, ok);

  dialog.append(head, field, actions);
  return { dialog, input, ok, cancel, close };
}

// Promesse du texte saisi, tel quel, ou null si le pilote renonce.
export function appPrompt({ title, label, value = '', unit = '', numeric = false } = {}) {
  const { dialog, input, ok, cancel, close } = buildPromptDialog({
    title: textOf(title),
    label: textOf(label),
    value: textOf(value),
    unit: textOf(unit),
    numeric,
  });
  const isValid = () => !numeric || parseNumericInput(input.value) !== null;
  let result = null;

  const refreshValidity = () => { ok.disabled = !isValid(); };
  const confirm = () => {
    if (!isValid()) return;
    result = input.value;
    dialog.close();
  };

  input.addEventListener('input', refreshValidity);
  input.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter') return;
    event.preventDefault();
    confirm();
  });
  ok.addEventListener('click', confirm);
  cancel.addEventListener('click', () => dialog.close());
  close.addEventListener('click', () => dialog.close());
  refreshValidity();

  return new Promise((resolve) => {
    // Annuler, × et Échap ferment sans résultat.
    dialog.addEventListener('close', () => {
      dialog.remove();
      resolve(result);
    }, { once: true });
    document.body.append(dialog);
    dialog.showModal();
    input.focus();
    input.select();
  });
}
