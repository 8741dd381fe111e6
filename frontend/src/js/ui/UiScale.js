// Échelle de l'interface (« Affichage ») : la taille de base du document vaut 16 px × le facteur
// du cran × le renfort du mode vol ; la carte, en pixels, n'est pas touchée.

import { loadPrefs, savePrefs } from '../storage/PrefsManager.js';
import { isMobileLayout } from './Layout.js';

export const UI_SCALE_STEPS = Object.freeze([
  Object.freeze({ key: 'compact', factor: 0.9 }),
  Object.freeze({ key: 'standard', factor: 1 }),
  Object.freeze({ key: 'confort', factor: 1.15 }),
  Object.freeze({ key: 'large', factor: 1.3 }),
]);

const DEFAULT_KEY = 'standard';
// Copie locale du cran, comme la langue a la sienne : elle sert quand les préférences de la base
// n'ont pas pu être lues au démarrage.
export const UI_SCALE_STORAGE_KEY = 'ventrel_ui_scale';

let currentKey = DEFAULT_KEY;
let flightMode = false;

function stepIndex(key) {
  const index = UI_SCALE_STEPS.findIndex((step) => step.key === key);
  return index >= 0 ? index : UI_SCALE_STEPS.findIndex((step) => step.key === DEFAULT_KEY);
}

function isStepKey(key) {
  return UI_SCALE_STEPS.some((step) => step.key === key);
}

function rootElement() {
  return globalThis.document?.documentElement ?? null;
}

function applyScale() {
  const root = rootElement();
  if (!root) return;
  const index = stepIndex(currentKey);
  const factor = UI_SCALE_STEPS[index].factor;
  const boosted = UI_SCALE_STEPS[Math.min(index + 1, UI_SCALE_STEPS.length - 1)].factor;
  root.style.setProperty('--ui-scale', String(factor));
  root.style.setProperty('--ui-scale-boost', String(flightMode ? boosted / factor : 1));
}

function rootIsMobile() {
  return isMobileLayout(rootElement());
}

export function getUiScaleKey() {
  return currentKey;
}

export function suggestUiScaleKey(screenWidth, pixelRatio, isMobile = false) {
  if (isMobile) return 'standard';
  const ratio = typeof pixelRatio === 'number' && pixelRatio > 0 ? pixelRatio : 1;
  const logicalWidth = typeof screenWidth === 'number' && screenWidth > 0 ? screenWidth / ratio : 0;
  if (logicalWidth === 0) return 'standard';
  if (logicalWidth >= 3000) return 'large';
  if (logicalWidth >= 2200) return 'confort';
  if (logicalWidth <= 1400) return 'compact';
  return 'standard';
}

function readLocalCopy() {
  try {
    return globalThis.localStorage?.getItem(UI_SCALE_STORAGE_KEY) ?? '';
  } catch {
    return '';
  }
}

function storeLocalCopy(key) {
  try {
    globalThis.localStorage?.setItem(UI_SCALE_STORAGE_KEY, key);
  } catch {
    // stockage local refusé : la préférence de la base reste la référence
  }
}

// Seul le premier démarrage propose un cran, enregistré aussitôt ; ensuite l'application n'en
// change plus d'elle-même. `prefsUnread` : les préférences de la base n'ont pas pu être lues ; la
// copie locale du cran s'applique, et un cran proposé n'est pas enregistré (il remplacerait
// celui de la base).
export function initUiScale(prefs = loadPrefs(), { prefsUnread = false } = {}) {
  const localCopy = readLocalCopy();
  if (isStepKey(prefs?.uiScale)) {
    currentKey = prefs.uiScale;
    storeLocalCopy(currentKey);
  } else if (prefsUnread && isStepKey(localCopy)) {
    currentKey = localCopy;
  } else {
    currentKey = suggestUiScaleKey(globalThis.screen?.width, globalThis.devicePixelRatio, rootIsMobile());
    if (!prefsUnread) {
      storeLocalCopy(currentKey);
      savePrefs({ uiScale: currentKey }).catch(() => {});
    }
  }
  applyScale();
  return currentKey;
}

export function setUiScale(key) {
  if (!isStepKey(key)) return currentKey;
  currentKey = key;
  storeLocalCopy(key);
  applyScale();
  savePrefs({ uiScale: key }).catch(() => {});
  return currentKey;
}

// Les commandes mobiles sont dimensionnées en pixels : pas de renfort sur une plateforme tactile.
export function setUiScaleFlightMode(active) {
  flightMode = Boolean(active) && !rootIsMobile();
  applyScale();
}
