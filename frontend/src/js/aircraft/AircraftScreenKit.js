// Outillage des écrans du panneau avion : unités d'affichage, éléments, édition par le
// gestionnaire, pile d'écrans et rendu. Chaque module d'écrans déclare les siens ici ; tout texte
// montré est un nœud texte.

import { fuelDensityKgPerL, toNumber } from './AircraftModel.js';
import { aircraftProfileById, getSelectedAircraftProfile, updateAircraftProfile } from './AircraftManager.js';
import { t } from '../i18n.js';
import { parseNumericInput } from '../utils/numericInput.js';

export const AIRCRAFT_SCREEN_IDS = Object.freeze([
  'library', 'aircraft', 'fuel', 'tank', 'weightBalance', 'loadPoint', 'envelope', 'checklists',
  'checklist', 'equipment', 'performance', 'climb', 'descent', 'cruise', 'cruiseProfile', 'glide',
]);

const PANEL_ID = 'aircraftPanel';
const SCREEN_ID = 'aircraftScreen';
const SVG_NS = 'http://www.w3.org/2000/svg';

const POUNDS_PER_KG = 2.20462262;
const MM_PER_INCH = 25.4;
const LITRES_PER_US_GALLON = 3.785411784;
const LITRES_PER_IMPERIAL_GALLON = 4.54609;

let stack = [{ id: 'library', params: {} }];
let editedId = null;
// Écrans déclarés : identifiant → { title(profile), build(profile, params), wide? }.
const screens = new Map();

// --- Unités d'affichage ------------------------------------------------------------------------

function volumeFactor(unit) {
  if (unit === 'usgal') return 1 / LITRES_PER_US_GALLON;
  if (unit === 'impgal') return 1 / LITRES_PER_IMPERIAL_GALLON;
  return 1;
}

// Facteur (unités affichées par unité du document) et décimales d'une grandeur.
export function displayUnit(quantity, profile) {
  const units = profile?.units ?? {};
  const weightFactor = units.weight === 'lb' ? POUNDS_PER_KG : 1;
  switch (quantity) {
    case 'weight': return { factor: weightFactor, decimals: 1 };
    case 'arm': return units.arm === 'in' ? { factor: 1 / MM_PER_INCH, decimals: 3 } : { factor: 1, decimals: 2 };
    case 'fuel':
    case 'fuelFlow':
      if (units.fuelInput === 'mass') return { factor: fuelDensityKgPerL(profile) * weightFactor, decimals: 1 };
      return { factor: volumeFactor(units.volume), decimals: units.volume === 'l' || !units.volume ? 1 : 2 };
    default: return null;
  }
}

export function roundTo(value, decimals) {
  const scale = 10 ** decimals;
  return Math.round(value * scale) / scale;
}

export function toDisplayValue(canonical, quantity, profile) {
  const unit = displayUnit(quantity, profile);
  if (!unit) return canonical;
  const number = toNumber(canonical);
  return number === null ? null : roundTo(number * unit.factor, unit.decimals);
}

// Jamais arrondie : la valeur du document est exactement ce que le pilote a tapé.
export function toCanonicalValue(displayed, quantity, profile) {
  const unit = displayUnit(quantity, profile);
  if (!unit) return displayed;
  const number = typeof displayed === 'number' ? (Number.isFinite(displayed) ? displayed : null) : parseNumericInput(displayed);
  return number === null ? null : number / unit.factor;
}

export function weightUnitLabel(profile) {
  return t(`aircraft.unit.${profile.units.weight}`);
}

export function armUnitLabel(profile) {
  return t(`aircraft.unit.${profile.units.arm}`);
}

export function fuelUnitLabel(profile) {
  return profile.units.fuelInput === 'mass' ? weightUnitLabel(profile) : t(`aircraft.unit.${profile.units.volume}`);
}

export function numberText(value, decimals = null) {
  if (value === null || value === undefined || !Number.isFinite(value)) return '—';
  return decimals === null ? String(value) : value.toFixed(decimals);
}

// --- Éléments ------------------------------------------------------------------------------------

export function el(tag, { className = '', text = null, attrs = {} } = {}, children = []) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== null) node.textContent = text;
  for (const [name, value] of Object.entries(attrs)) node.setAttribute(name, String(value));
  for (const child of children) if (child) node.append(child);
  return node;
}

export function svgEl(tag, attrs = {}, children = []) {
  const node = document.createElementNS(SVG_NS, tag);
  for (const [name, value] of Object.entries(attrs)) node.setAttribute(name, String(value));
  for (const child of children) if (child) node.append(child);
  return node;
}

export function svgTitle(text) {
  const title = svgEl('title');
  title.textContent = text;
  return title;
}

export function button(text, onClick, { className = 'btn', disabled = false, title = '' } = {}) {
  const node = el('button', { className, text, attrs: { type: 'button' } });
  if (title) node.title = title;
  node.disabled = disabled;
  node.addEventListener('click', onClick);
  return node;
}

export function section(titleKey, children) {
  return el('section', { className: 'aircraft-section' }, [
    titleKey ? el('h3', { className: 'aircraft-section-title', text: t(titleKey) }) : null,
    ...children,
  ]);
}

export function navRow(label, sub, id, params = {}) {
  const row = el('button', { className: 'aircraft-row', attrs: { type: 'button', 'data-screen': id } }, [
    el('span', { className: 'aircraft-row-label', text: label }),
    sub ? el('span', { className: 'aircraft-row-sub', text: sub }) : null,
  ]);
  row.addEventListener('click', () => showAircraftScreen(id, params));
  return row;
}

export function blurOnEnter(input) {
  input.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') input.blur();
  });
}

export function labelled(label, control, unit = '') {
  return el('label', { className: 'aircraft-field' }, [
    el('span', { className: 'aircraft-field-label', text: label }),
    control,
    unit ? el('span', { className: 'aircraft-field-unit', text: unit }) : null,
  ]);
}

export function textField(label, value, commit, { name = '' } = {}) {
  const input = el('input', { attrs: { type: 'text', ...(name ? { name } : {}) } });
  input.value = value ?? '';
  blurOnEnter(input);
  input.addEventListener('change', () => commit(input.value.trim()));
  return labelled(label, input);
}

// Champ numérique, converti ou non. Le facteur est fixé au rendu : un changement d'unité ultérieur
// ne réinterprète pas ce que le pilote a tapé dans l'unité affichée. Bornes `min` et `max` dans
// l'unité affichée, `min` à 0 sauf pour un bras (seul il peut être négatif) ; `maxCanonical` borne
// dans l'unité du document (capacité d'un réservoir) ; `minKey` et `maxKey` disent quelle borne.
// Une borne peut être une fonction, lue à la saisie : l'écran ne se redessine pas tant que le
// pilote passe d'un champ à l'autre, et la capacité tapée juste avant doit compter.
export function numberField(label, canonical, commit, {
  quantity = null, profile = null, unit = '', name = '', step = null,
  min = quantity === 'arm' ? null : 0, max = null, maxCanonical = null,
  minKey = 'aircraft.input.belowMin', maxKey = 'aircraft.input.aboveMax',
} = {}) {
  const unitAtRender = quantity ? displayUnit(quantity, profile) : null;
  const shown = unitAtRender ? toDisplayValue(canonical, quantity, profile) : toNumber(canonical);
  const input = el('input', { attrs: { type: 'text', inputmode: 'decimal', ...(name ? { name } : {}) } });
  const previousText = shown === null ? '' : String(shown);
  input.value = previousText;
  blurOnEnter(input);
  const factor = unitAtRender?.factor ?? 1;
  const decimals = unitAtRender?.decimals ?? 6;
  const read = (bound) => (typeof bound === 'function' ? bound() ?? null : bound);
  const lowerBound = () => read(min);
  const upperCanonical = () => read(maxCanonical);
  const upperBound = () => {
    const canonicalMax = upperCanonical();
    return canonicalMax === null ? read(max) : roundTo(canonicalMax * factor, decimals);
  };
  const error = el('span', { className: 'aircraft-field-error', attrs: { role: 'alert' } });
  // Saisie refusée : le message dit pourquoi, le champ reprend sa valeur, rien n'est enregistré.
  const refuse = (text) => {
    error.textContent = text;
    field.append(error);
    input.value = previousText;
    input.setAttribute('aria-invalid', 'true');
    return false;
  };
  const submit = (text) => {
    if (text.trim() === '') {
      error.remove();
      input.removeAttribute('aria-invalid');
      commit('');
      return true;
    }
    const number = parseNumericInput(text);
    if (number === null) return refuse(t('aircraft.input.notNumber', { value: text.trim() }));
    const amount = (bound) => (unit ? `${bound} ${unit}` : String(bound));
    const lower = lowerBound();
    const upper = upperBound();
    if (lower !== null && number < lower) return refuse(t(minKey, { amount: amount(lower) }));
    if (upper !== null && number > upper) return refuse(t(maxKey, { amount: amount(upper) }));
    error.remove();
    input.removeAttribute('aria-invalid');
    let value = unitAtRender ? number / unitAtRender.factor : number;
    // Le maximum affiché est arrondi : il vaut exactement la borne du document.
    const canonicalMax = upperCanonical();
    if (canonicalMax !== null) value = Math.min(value, canonicalMax);
    commit(value);
    return true;
  };
  input.addEventListener('change', () => submit(input.value));
  const field = labelled(label, input, unit);
  if (step !== null) {
    const stepBy = (direction) => {
      const current = parseNumericInput(input.value) ?? 0;
      let next = current + direction * step;
      const lower = lowerBound();
      const upper = upperBound();
      if (lower !== null) next = Math.max(lower, next);
      if (upper !== null) next = Math.min(upper, next);
      input.value = String(roundTo(next, 6));
      submit(input.value);
    };
    field.append(
      button('−', () => stepBy(-1), { className: 'btn aircraft-step', title: t('aircraft.step.decrease') }),
      button('+', () => stepBy(1), { className: 'btn aircraft-step', title: t('aircraft.step.increase') }),
    );
  }
  return field;
}

export function selectField(label, options, value, commit, { name = '' } = {}) {
  const select = el('select', { attrs: name ? { name } : {} });
  for (const option of options) {
    const node = el('option', { text: option.label, attrs: { value: option.value } });
    select.append(node);
  }
  select.value = String(value);
  select.addEventListener('change', () => commit(select.value));
  return labelled(label, select);
}

export function toggleField(label, checked, commit) {
  const input = el('input', { attrs: { type: 'checkbox' } });
  input.checked = Boolean(checked);
  input.addEventListener('change', () => commit(input.checked));
  return labelled(label, input);
}

// Suppression en deux temps : le bouton cède sa place à la question et à ses deux réponses.
export function deleteControl(label, question, onConfirm, { disabled = false, title = '' } = {}) {
  const trigger = button(label, () => {
    const confirm = button(t('aircraft.confirm.delete'), async () => {
      confirm.disabled = true;
      cancel.disabled = true;
      try {
        await onConfirm();
      } catch (error) {
        console.error(`[aircraft] ${t('aircraft.save.error')}:`, error);
      }
      render({ preserveScroll: false });
    }, { className: 'btn btn-danger aircraft-confirm-delete' });
    const cancel = button(t('aircraft.confirm.cancel'), () => render(), { className: 'btn aircraft-confirm-cancel' });
    trigger.replaceWith(el('span', { className: 'aircraft-confirm' }, [
      el('span', { className: 'aircraft-confirm-question', text: question }),
      confirm,
      cancel,
    ]));
  }, { className: 'btn btn-danger aircraft-delete', disabled, title });
  return trigger;
}

// --- Édition -----------------------------------------------------------------------------------------

export function typingInPanel() {
  const active = globalThis.document?.activeElement;
  return Boolean(active && (active.tagName === 'INPUT' || active.tagName === 'TEXTAREA') && active.closest?.(`#${PANEL_ID}`));
}

export function editedProfile() {
  return aircraftProfileById(editedId) ?? getSelectedAircraftProfile();
}

// `applyCore` : seul l'intervalle des repères de temps le demande (il remplace celui de la
// navigation même inchangé) ; le reste ne touche la navigation que s'il change ses calculs.
export function edit(mutate, { applyCore = false } = {}) {
  const id = editedProfile().id;
  return updateAircraftProfile(id, mutate, { applyCore })
    .catch((error) => console.error(`[aircraft] ${t('aircraft.save.error')}:`, error))
    .then(() => requestRender());
}

export function requestRender() {
  if (typingInPanel()) return;
  render();
}

// --- Pile et rendu --------------------------------------------------------------------------------

function screenElement() {
  const panel = document.getElementById(PANEL_ID);
  if (!panel) return null;
  let screen = document.getElementById(SCREEN_ID);
  if (!screen) {
    screen = el('div', { className: 'aircraft-screen', attrs: { id: SCREEN_ID } });
    panel.append(screen);
  }
  return screen;
}

export function popScreen() {
  if (stack.length > 1) stack = stack.slice(0, -1);
  render({ preserveScroll: false });
}

function goBack() {
  if (stack.length > 1) {
    popScreen();
    return;
  }
  // Chargé à la demande : le gestionnaire des panneaux s'attache au document dès son import.
  import('../ui/PanelManager.js').then(({ closePanel, togglePanel }) => {
    closePanel(PANEL_ID);
    togglePanel('settingsPanel', 'settingsBtn');
  }).catch((error) => console.error('[aircraft] retour aux paramètres impossible:', error));
}

export function currentAircraftScreen() {
  const top = stack[stack.length - 1];
  return { id: top.id, params: { ...top.params } };
}

export function showAircraftScreen(id, params = {}) {
  if (!AIRCRAFT_SCREEN_IDS.includes(id)) return;
  stack = id === 'library' ? [{ id: 'library', params: {} }] : [...stack, { id, params: { ...params } }];
  render({ preserveScroll: false });
}

export function resetAircraftPanel() {
  stack = [{ id: 'library', params: {} }];
  editedId = null;
  render({ preserveScroll: false });
}

export function render({ preserveScroll = true } = {}) {
  const screen = screenElement();
  if (!screen) return;
  // L'avion ouvert a disparu (supprimé ici ou par une synchronisation) : retour à la bibliothèque.
  if (stack.length > 1 && editedId !== null && !aircraftProfileById(editedId)) {
    stack = [{ id: 'library', params: {} }];
    editedId = null;
  }
  const profile = editedProfile();
  let top = stack[stack.length - 1];
  let content = screens.get(top.id)?.build(profile, top.params) ?? null;
  // Écran dont l'objet a disparu ou pas encore construit : on remonte d'un cran.
  while (!content && stack.length > 1) {
    stack = stack.slice(0, -1);
    top = stack[stack.length - 1];
    content = screens.get(top.id)?.build(profile, top.params) ?? null;
  }
  const scrollTop = preserveScroll ? screen.scrollTop : 0;
  const header = el('div', { className: 'aircraft-screen-header' }, [
    button(t('aircraft.back'), goBack, { className: 'btn aircraft-back' }),
    el('h2', { className: 'aircraft-screen-title', text: screens.get(top.id)?.title(profile) ?? '' }),
  ]);
  screen.setAttribute('data-screen', top.id);
  // Un écran qui le déclare (tableau large) élargit le panneau, pour lui seul.
  document.getElementById(PANEL_ID).classList.toggle('is-wide', screens.get(top.id)?.wide === true);
  screen.replaceChildren(header, el('div', { className: 'aircraft-screen-body' }, content ?? []));
  screen.scrollTop = scrollTop;
}

// Un module d'écrans déclare les siens : { id: { title(profile), build(profile, params), wide? } }.
export function defineAircraftScreens(table) {
  for (const [id, screen] of Object.entries(table)) screens.set(id, screen);
}

// Avion ouvert depuis la bibliothèque, sans le sélectionner pour la navigation.
export function openAircraft(id) {
  editedId = id;
  showAircraftScreen('aircraft');
}

// Après la suppression de l'avion ouvert : retour à la bibliothèque.
export function forgetEditedAircraft() {
  editedId = null;
  stack = [{ id: 'library', params: {} }];
}
