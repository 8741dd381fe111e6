// Langue de l'interface : recherche des messages (`t`), choix au démarrage, bascule à chaud et
// réécriture des textes fixes du document.

import { TRANSLATIONS } from './i18n/catalogue.js';
import { STATIC_BINDINGS } from './i18n/bindings.js';
import { savePrefs } from './storage/PrefsManager.js';

export const FALLBACK_LANGUAGE = 'fr';
export const LANGUAGE_STORAGE_KEY = 'ventrel_language';
export const LANGUAGE_CHANGED_EVENT = 'ventrel:language-changed';

const PLACEHOLDER_PATTERN = /\{([A-Za-z0-9_]+)\}/g;

let currentLanguage = FALLBACK_LANGUAGE;

function normalizeLanguage(language) {
  return String(language ?? '').toLowerCase().startsWith('en') ? 'en' : 'fr';
}

function hasOwn(object, key) {
  return Object.prototype.hasOwnProperty.call(object, key);
}

// Un seul passage : une valeur insérée n'est pas relue, un nom sans paramètre reste tel quel.
function fillPlaceholders(text, params) {
  return text.replace(PLACEHOLDER_PATTERN, (whole, name) => (hasOwn(params, name) ? String(params[name]) : whole));
}

export function t(key, params = {}) {
  const messages = TRANSLATIONS[currentLanguage];
  let text = key;
  if (hasOwn(messages, key)) text = messages[key];
  else if (hasOwn(TRANSLATIONS[FALLBACK_LANGUAGE], key)) text = TRANSLATIONS[FALLBACK_LANGUAGE][key];
  return fillPlaceholders(String(text), params ?? {});
}

export function getLanguage() {
  return currentLanguage;
}

export function getDateLocale() {
  return currentLanguage === 'en' ? 'en-US' : 'fr-FR';
}

function readStoredLanguage() {
  try {
    return globalThis.localStorage?.getItem(LANGUAGE_STORAGE_KEY) ?? '';
  } catch {
    return '';
  }
}

function writeStoredLanguage(language) {
  try {
    globalThis.localStorage?.setItem(LANGUAGE_STORAGE_KEY, language);
  } catch {
    // stockage local indisponible : la préférence suffit
  }
}

function lastDirectTextNode(element) {
  for (let node = element.lastChild; node; node = node.previousSibling) {
    if (node.nodeType === 3) return node;
  }
  return null;
}

// Remplace le dernier texte direct de l'élément sans toucher à ses enfants (la case à cocher qui
// précède le libellé garde son état) ; l'espace qui le séparait d'eux est gardé.
function replaceTailText(element, text) {
  const node = lastDirectTextNode(element);
  if (!node) {
    element.append(` ${text}`);
    return;
  }
  const leading = /^\s*/.exec(node.nodeValue)[0];
  node.nodeValue = `${leading}${text}`;
}

function applyForm(element, { form, attribute }, text) {
  if (form === 'text') element.textContent = text;
  else if (form === 'attribute' || form === 'groupAttribute') element.setAttribute(attribute, text);
  else if (form === 'placeholder') element.setAttribute('placeholder', text);
  else if (form === 'tail') replaceTailText(element, text);
}

function applyBinding(root, binding) {
  const elements = binding.form === 'groupAttribute'
    ? root.querySelectorAll(binding.selector)
    : [root.querySelector(binding.selector)].filter(Boolean);
  if (elements.length === 0) return;
  const text = t(binding.key);
  for (const element of elements) applyForm(element, binding, text);
}

export function applyTranslations(root = globalThis.document) {
  if (!root?.documentElement) return;
  root.documentElement.setAttribute('lang', currentLanguage);
  for (const binding of STATIC_BINDINGS) applyBinding(root, binding);
  // Libellés des cases du panneau des couches : chacun porte sa clé.
  for (const label of root.querySelectorAll('[data-i18n-tail]')) replaceTailText(label, t(label.dataset.i18nTail));
}

export function initI18n(prefs = {}) {
  const stored = readStoredLanguage();
  const requested = prefs?.language || stored || FALLBACK_LANGUAGE;
  currentLanguage = normalizeLanguage(requested);
  applyTranslations();
  return currentLanguage;
}

export function setLanguage(language, { persist = true } = {}) {
  const next = normalizeLanguage(language);
  if (next === currentLanguage) {
    applyTranslations();
    return Promise.resolve();
  }
  currentLanguage = next;
  writeStoredLanguage(next);
  applyTranslations();
  globalThis.document?.dispatchEvent(new CustomEvent(LANGUAGE_CHANGED_EVENT, { detail: { language: next } }));
  return persist ? savePrefs({ language: next }) : Promise.resolve();
}
