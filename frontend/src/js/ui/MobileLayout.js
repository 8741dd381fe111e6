// Disposition tactile : tiroir de préparation et son onglet, feuilles du bas fermées d'un geste
// vers le bas, feuille de recherche et gardes des appuis sur la carte. Rien sur le bureau.

import { LANGUAGE_CHANGED_EVENT, t } from '../i18n.js';
import { state } from '../state.js';
import { setMobileFplEditMode } from '../route/RouteEditMode.js';
import { redrawRoute } from '../route/RouteRenderer.js';
import * as flightMode from '../flight/FlightModeManager.js';
import * as syncManager from '../account/SyncManager.js';
import { detectMobilePlatform, markMobilePlatform } from './Layout.js';
import { closePanel } from './PanelManager.js';

export { detectMobilePlatform };

export const SHEET_CLOSE_DISTANCE_PX = 90;
export const SHEET_CLOSE_VELOCITY_PX_MS = 0.6;
export const SHEET_DRAG_START_PX = 10;
// Course minimale avant que la vitesse seule suffise à fermer.
export const SHEET_VELOCITY_MIN_TRAVEL_PX = 30;
export const SHEET_UPWARD_TOLERANCE_PX = 4;
export const SHEET_SETTLE_MS = 200;
export const TAP_TOLERANCE_PX = 14;
export const SEARCH_FOCUS_DELAY_MS = 40;
// Le clic d'un toucher suit son lâcher de peu (300 ms au plus sur les navigateurs tactiles lents).
export const PRESS_CLICK_WINDOW_MS = 400;

export const SHEET_PANEL_IDS = Object.freeze([
  'savePanel', 'settingsPanel', 'aircraftPanel', 'dataPanel', 'tracksPanel',
  'overlayPanel', 'issueReportPanel', 'zoomTuningPanel', 'appUpdatePanel', 'appUpdateDonePanel',
]);

const MENU_ID = 'mobilePrepMenu';
const LAUNCHER_ID = 'mobilePrepLauncher';
const BACKDROP_ID = 'mobileSheetBackdrop';
const SEARCH_SHEET_ID = 'mobileSearchSheet';
const SEARCH_INPUT_ID = 'globalSearchInput';
const EDITABLE_SELECTOR = 'input, textarea, select, [contenteditable=""], [contenteditable="true"]';
const HANDLE_SELECTOR = '.mobile-sheet-grab, .mobile-prep-handle';
// Appuis laissés aux poignées de la route (elles gèrent elles-mêmes leurs gestes).
const ROUTE_HANDLE_SELECTOR = '.route-waypoint-touch-handle, .route-waypoint-delete-marker, .route-wp-trash';
const ROUTE_DOUBLE_TAP_SELECTOR = '.route-cap-handle';

// Pictogrammes au trait, 24 × 24 (balisage fixe, aucune donnée).
const svg = (body, { filled = false } = {}) => `<svg viewBox="0 0 24 24" width="24" height="24" aria-hidden="true" ${filled
  ? 'fill="currentColor" stroke="none"'
  : 'fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"'}>${body}</svg>`;

const ICONS = Object.freeze({
  layers: svg('<path d="M12 3 2.5 8 12 13l9.5-5z"/><path d="m2.5 12 9.5 5 9.5-5"/><path d="m2.5 16 9.5 5 9.5-5"/>'),
  nav: svg('<path d="M4 5h11"/><path d="M4 12h16"/><path d="M4 19h9"/><circle cx="19" cy="5" r="1.6"/><circle cx="17" cy="19" r="1.6"/>'),
  kneeboard: svg('<rect x="5" y="3.5" width="14" height="17" rx="2"/><path d="M9 3.5h6v3H9z"/><path d="M8.5 11h7"/><path d="M8.5 15h5"/>'),
  profile: svg('<path d="M3 19h18"/><path d="m3 16 5-6 4 3 4-7 5 5"/>'),
  flight: svg('<path d="M12 2c.9 0 1.5.8 1.5 1.8V9l7.5 4.3V15l-7.5-2.2v5l2.3 1.7V21L12 20l-3.8 1v-1.5l2.3-1.7v-5L3 15v-1.7L10.5 9V3.8C10.5 2.8 11.1 2 12 2z"/>', { filled: true }),
  search: svg('<circle cx="10.5" cy="10.5" r="6"/><path d="m15 15 5.5 5.5"/>'),
  tracks: svg('<path d="M4 19c3-1 4-5 7-6s5 1 9-6"/><circle cx="4" cy="19" r="1.6"/><circle cx="20" cy="7" r="1.6"/>'),
  settings: svg('<circle cx="12" cy="12" r="3"/><path d="M12 3v2.5M12 18.5V21M3 12h2.5M18.5 12H21M5.6 5.6l1.8 1.8M16.6 16.6l1.8 1.8M5.6 18.4l1.8-1.8M16.6 7.4l1.8-1.8"/>'),
  // Cadenas aux deux anses : la feuille de style montre la fermée au repos, l'ouverte en édition.
  edit: svg('<rect x="5" y="11" width="14" height="10" rx="2"/><path class="mobile-lock-closed" d="M8 11V8a4 4 0 0 1 8 0v3"/>'
    + '<path class="mobile-lock-open" d="M8 11V8a4 4 0 0 1 7.6-1.8"/><path d="M12 15v2"/>'),
});

const $ = (id) => globalThis.document?.getElementById(id) ?? null;
const root = () => globalThis.document.documentElement;
const now = () => Date.now();

// --- Règles des gestes (pures) -----------------------------------------------------------------

// Avant le début du glissé : « forget » (geste vers le haut ou de côté), « wait » ou « drag ».
export function swipeStartStep(dx, dy) {
  if (dy < -SHEET_UPWARD_TOLERANCE_PX || Math.abs(dx) > Math.abs(dy)) return 'forget';
  if (dy < SHEET_DRAG_START_PX) return 'wait';
  return 'drag';
}

// Le lâcher ferme : assez loin, ou assez loin pour que la vitesse moyenne compte et assez vite.
export function swipeCloses(offsetPx, elapsedMs) {
  const elapsed = Math.max(1, elapsedMs);
  if (offsetPx >= SHEET_CLOSE_DISTANCE_PX) return true;
  return offsetPx >= SHEET_VELOCITY_MIN_TRAVEL_PX && offsetPx / elapsed >= SHEET_CLOSE_VELOCITY_PX_MS;
}

export function withinTapTolerance(start, point) {
  return Math.hypot(point.x - start.x, point.y - start.y) <= TAP_TOLERANCE_PX;
}

// --- Feuilles --------------------------------------------------------------------------------

const sheets = () => SHEET_PANEL_IDS.map($).filter(Boolean);
const anyPanelOpen = () => Boolean(globalThis.document.querySelector('.panel.open'));

export function closeAllSheets() {
  const document = globalThis.document;
  for (const panel of document.querySelectorAll('.panel.open')) panel.classList.remove('open');
  // Les bascules d'état (aimant, édition) portent aria-pressed : leur témoin reste vrai.
  for (const control of document.querySelectorAll('.icon-btn.active, .panel-toggle-btn.active')) {
    if (!control.hasAttribute('aria-pressed')) control.classList.remove('active');
  }
  document.querySelector('.map-source-menu.open')?.classList.remove('open');
  setPreparationMenuOpen(false);
  setMobileSearchOpen(false);
}

function moveSheetsToBody() {
  for (const sheet of sheets()) {
    if (sheet.parentElement !== globalThis.document.body) globalThis.document.body.append(sheet);
  }
}

// Avale une fois le clic qui suit l'appui en cours, quelle que soit sa cible. Sans ce clic (geste
// annulé, doigt glissé), l'avaleur part peu après le lâcher, ou au prochain appui : un clic du
// clavier plus tard n'est jamais avalé.
function swallowClickOfCurrentPress() {
  const document = globalThis.document;
  let releaseTimer = null;
  const swallow = (event) => {
    event.preventDefault();
    event.stopImmediatePropagation();
    disarm();
  };
  const released = () => {
    clearTimeout(releaseTimer);
    releaseTimer = setTimeout(disarm, PRESS_CLICK_WINDOW_MS);
  };
  const disarm = () => {
    clearTimeout(releaseTimer);
    document.removeEventListener('click', swallow, true);
    document.removeEventListener('pointerdown', disarm, true);
    document.removeEventListener('pointerup', released, true);
    document.removeEventListener('pointercancel', released, true);
  };
  document.addEventListener('click', swallow, true);
  document.addEventListener('pointerup', released, true);
  document.addEventListener('pointercancel', released, true);
  setTimeout(() => document.addEventListener('pointerdown', disarm, true), 0);
}

function installBackdrop() {
  const document = globalThis.document;
  let backdrop = $(BACKDROP_ID);
  if (!backdrop) {
    backdrop = document.createElement('div');
    backdrop.id = BACKDROP_ID;
    document.body.append(backdrop);
    // Le fond cesse d'être touchable dès l'appui : le clic qui suit tomberait sur la carte.
    backdrop.addEventListener('pointerdown', () => {
      closeAllSheets();
      swallowClickOfCurrentPress();
    });
    const sync = () => backdrop.classList.toggle('show', anyPanelOpen());
    const observer = new globalThis.MutationObserver(sync);
    for (const sheet of sheets()) observer.observe(sheet, { attributes: true, attributeFilter: ['class'] });
    sync();
  }
  return backdrop;
}

function addGrabHandles() {
  for (const sheet of sheets()) {
    if (!sheet.querySelector(':scope > .mobile-sheet-grab')) {
      const grab = globalThis.document.createElement('div');
      grab.className = 'mobile-sheet-grab';
      grab.setAttribute('aria-hidden', 'true');
      grab.append(globalThis.document.createElement('span'));
      sheet.prepend(grab);
    }
    sheet.classList.add('sheet-grabbable');
    installSwipeToClose(sheet, { canStart: () => sheet.scrollTop <= 0, close: () => closePanel(sheet.id) });
  }
}

// Glisser vers le bas pour fermer ; l'élément suit le doigt par `--sheet-drag`.
function installSwipeToClose(element, { canStart, close }) {
  if (element.dataset.sheetSwipe === '1') return;
  element.dataset.sheetSwipe = '1';
  let press = null;
  let settleTimer = null;

  const settle = () => {
    const dragged = press?.dragged === true;
    element.classList.remove('sheet-dragging');
    element.style.removeProperty('--sheet-drag');
    if (dragged) {
      element.classList.add('sheet-settling');
      clearTimeout(settleTimer);
      settleTimer = setTimeout(() => element.classList.remove('sheet-settling'), SHEET_SETTLE_MS);
    }
    press = null;
  };

  element.addEventListener('pointerdown', (event) => {
    if (event.isPrimary === false) return;
    const target = event.target;
    if (!target?.closest?.(HANDLE_SELECTOR) && (target?.closest?.(EDITABLE_SELECTOR) || !canStart(event))) return;
    press = { x: event.clientX, y: event.clientY, time: now(), dragging: false, dragged: false, offset: 0 };
  });
  element.addEventListener('pointermove', (event) => {
    if (event.isPrimary === false || !press) return;
    const dx = event.clientX - press.x;
    const dy = event.clientY - press.y;
    if (!press.dragging) {
      const step = swipeStartStep(dx, dy);
      if (step === 'forget') press = null;
      if (step !== 'drag') return;
      press.dragging = true;
      press.dragged = true;
      clearTimeout(settleTimer);
      element.classList.remove('sheet-settling');
      element.classList.add('sheet-dragging');
      try {
        element.setPointerCapture?.(event.pointerId);
      } catch {
        // pointeur déjà relâché : le glissé continue sans capture
      }
    }
    press.offset = Math.max(0, dy);
    element.style.setProperty('--sheet-drag', `${press.offset}px`);
    if (event.cancelable) event.preventDefault();
  });
  element.addEventListener('pointerup', () => {
    if (!press) return;
    const closes = press.dragging && swipeCloses(press.offset, now() - press.time);
    if (press.dragged) {
      // Le clic de fin de geste ne doit pas cocher la case ou presser le bouton survolé.
      const swallow = (click) => {
        click.preventDefault();
        click.stopPropagation();
      };
      element.addEventListener('click', swallow, true);
      setTimeout(() => element.removeEventListener('click', swallow, true), 0);
    }
    settle();
    if (closes) close();
  });
  element.addEventListener('pointercancel', settle);
}

// --- Feuille de recherche ----------------------------------------------------------------------

let searchFocusTimer = null;

export function setMobileSearchOpen(open) {
  const effective = open === true && !root().classList.contains('mobile-flight-active');
  root().classList.toggle('mobile-search-open', effective);
  $(SEARCH_SHEET_ID)?.setAttribute('aria-hidden', String(!effective));
  clearTimeout(searchFocusTimer);
  const input = $(SEARCH_INPUT_ID);
  if (effective) searchFocusTimer = setTimeout(() => $(SEARCH_INPUT_ID)?.focus(), SEARCH_FOCUS_DELAY_MS);
  else input?.blur();
  return effective;
}

function buildSearchSheet() {
  const document = globalThis.document;
  let sheet = $(SEARCH_SHEET_ID);
  if (!sheet) {
    sheet = document.createElement('section');
    sheet.id = SEARCH_SHEET_ID;
    sheet.className = 'mobile-search-sheet';
    sheet.setAttribute('aria-hidden', 'true');
    document.body.append(sheet);
    document.addEventListener('keydown', (event) => {
      if (event.key === 'Escape' && root().classList.contains('mobile-search-open')) setMobileSearchOpen(false);
    });
  }
  sheet.setAttribute('aria-label', t('mobile.menu.search'));
  const search = $('globalSearch');
  if (search && search.parentElement !== sheet) sheet.append(search);
}

// --- Tiroir de préparation ---------------------------------------------------------------------

export function isPreparationMenuOpen() {
  return $(MENU_ID)?.classList.contains('open') === true;
}

export function setPreparationMenuOpen(open) {
  const active = open === true;
  const menu = $(MENU_ID);
  menu?.classList.toggle('open', active);
  menu?.setAttribute('aria-hidden', String(!active));
  root().classList.toggle('mobile-prep-menu-open', active);
  $(LAUNCHER_ID)?.setAttribute('aria-expanded', String(active));
}

function openPreparationMenu() {
  closeAllSheets();
  // Dans le conteneur des contrôles du moteur (contexte d'empilement propre), les onglets
  // des terrains passeraient sous les instruments de vol.
  const control = globalThis.document.querySelector('.ventrel-overlay-control');
  if (control && control.parentElement !== globalThis.document.body) globalThis.document.body.append(control);
  setPreparationMenuOpen(true);
}

const clickDesktop = (id) => () => $(id)?.click();

function redrawRouteIfShown() {
  if (state.routeLayer) redrawRoute();
}

function isFlightActive() {
  if (typeof flightMode.isFlightModeActive === 'function') return flightMode.isFlightModeActive() === true;
  return root().classList.contains('mobile-flight-active');
}

function switchFlightMode() {
  setMobileFplEditMode(false);
  redrawRouteIfShown();
  const next = !isFlightActive();
  if (typeof flightMode.setFlightModeActive === 'function') flightMode.setFlightModeActive(next);
  else flightMode.toggleFlightMode?.();
}

function toggleFplEditMode() {
  setMobileFplEditMode(!state.mobileFplEditMode);
  redrawRouteIfShown();
}

const MENU_BUTTONS = Object.freeze([
  { id: 'mobileLayersBtn', key: 'mobile.menu.layers', icon: 'layers', action: () => globalThis.toggleOverlayPanel?.() },
  { id: 'mobileNavBtn', key: 'mobile.menu.nav', icon: 'nav', action: clickDesktop('saveBtn') },
  { id: 'mobileKneeboardBtn', key: 'mobile.menu.kneeboard', icon: 'kneeboard', action: clickDesktop('kneeboardBtn') },
  { id: 'mobileProfileBtn', key: 'mobile.menu.profile', icon: 'profile', pressed: true, action: clickDesktop('profileBtn') },
  { id: 'mobileFlightBtn', key: 'mobile.menu.flight', icon: 'flight', pressed: true, extraClass: 'mobile-prep-fly', action: switchFlightMode },
  { id: 'mobileSearchBtn', key: 'mobile.menu.search', icon: 'search', action: () => setMobileSearchOpen(true) },
  { id: 'mobileTracksBtn', key: 'mobile.menu.tracks', icon: 'tracks', action: clickDesktop('tracksBtn') },
  { id: 'mobileSettingsBtn', key: 'mobile.menu.settings', icon: 'settings', action: clickDesktop('settingsBtn') },
  { id: 'drawBtn', key: 'mobile.menu.edit', icon: 'edit', pressed: true, action: toggleFplEditMode },
]);

function labelMenuButton(button) {
  const text = t(button.dataset.mobileLabel);
  const label = button.querySelector('.mobile-prep-label');
  if (label) label.textContent = text;
  button.setAttribute('aria-label', text);
}

// Le bouton d'édition du bureau (même identifiant) devient la tuile : il n'en existe qu'un.
function menuButton({ id, key, icon, pressed, extraClass, action }) {
  const document = globalThis.document;
  const button = $(id) ?? document.createElement('button');
  button.id = id;
  button.type = 'button';
  button.className = extraClass ? `mobile-prep-action ${extraClass}` : 'mobile-prep-action';
  button.removeAttribute('data-action');
  button.removeAttribute('title');
  button.dataset.mobileLabel = key;
  button.innerHTML = ICONS[icon];
  const label = document.createElement('span');
  label.className = 'mobile-prep-label';
  button.append(label);
  if (pressed) button.setAttribute('aria-pressed', id === 'drawBtn' ? String(state.mobileFplEditMode === true) : 'false');
  if (id === 'drawBtn') button.classList.toggle('active', state.mobileFplEditMode === true);
  labelMenuButton(button);
  button.addEventListener('click', (event) => {
    event.stopPropagation();
    setPreparationMenuOpen(false);
    action();
  });
  installTouchActivation(button);
  return button;
}

function buildPreparationMenu() {
  const document = globalThis.document;
  if ($(MENU_ID)) return;
  const menu = document.createElement('nav');
  menu.id = MENU_ID;
  menu.className = 'mobile-prep-menu';
  menu.setAttribute('aria-hidden', 'true');
  const handle = document.createElement('div');
  handle.className = 'mobile-prep-handle';
  handle.setAttribute('aria-hidden', 'true');
  const grid = document.createElement('div');
  grid.className = 'mobile-prep-grid';
  for (const spec of MENU_BUTTONS) grid.append(menuButton(spec));
  menu.append(handle, grid);
  document.body.append(menu);
  installSwipeToClose(menu, {
    canStart: (event) => !event.target?.closest?.('.mobile-prep-action'),
    close: () => setPreparationMenuOpen(false),
  });
}

function buildLauncher() {
  const document = globalThis.document;
  if ($(LAUNCHER_ID)) return;
  const launcher = document.createElement('button');
  launcher.id = LAUNCHER_ID;
  launcher.type = 'button';
  launcher.className = 'mobile-prep-launcher sync-indicator';
  launcher.setAttribute('aria-controls', MENU_ID);
  launcher.setAttribute('aria-expanded', 'false');
  const dot = document.createElement('span');
  dot.className = 'sync-dot';
  launcher.append(dot);
  launcher.addEventListener('click', (event) => {
    event.stopPropagation();
    if (isPreparationMenuOpen()) setPreparationMenuOpen(false);
    else openPreparationMenu();
  });
  installTouchActivation(launcher);
  document.body.append(launcher);
  syncManager.renderSyncIndicator?.();
}

function relabel() {
  $(MENU_ID)?.setAttribute('aria-label', t('mobile.menu.aria'));
  const launcher = $(LAUNCHER_ID);
  if (launcher) {
    launcher.title = t('mobile.menu.open');
    launcher.setAttribute('aria-label', t('mobile.menu.open'));
  }
  $(SEARCH_SHEET_ID)?.setAttribute('aria-label', t('mobile.menu.search'));
  for (const button of globalThis.document.querySelectorAll('.mobile-prep-action[data-mobile-label]')) labelMenuButton(button);
}

// --- Activation directe au toucher ---------------------------------------------------------------

function findTouch(list, id) {
  for (const touch of list ?? []) if (touch.identifier === id) return touch;
  return null;
}

// Le clic synthétique après un toucher peut se perdre quand le mode vol réécrit l'écran entre
// l'appui et le lâcher : la fin du toucher presse le bouton elle-même.
function installTouchActivation(button) {
  if (button.dataset.touchActivation === '1') return;
  button.dataset.touchActivation = '1';
  let tracked = null;
  button.addEventListener('touchstart', (event) => {
    tracked = null;
    if (event.touches.length !== 1 || button.disabled) return;
    const touch = event.changedTouches[0];
    if (touch) tracked = { id: touch.identifier, x: touch.clientX, y: touch.clientY };
  }, { passive: true });
  button.addEventListener('touchmove', (event) => {
    if (!tracked) return;
    const touch = findTouch(event.touches, tracked.id);
    if (event.touches.length > 1 || !touch || !withinTapTolerance(tracked, { x: touch.clientX, y: touch.clientY })) tracked = null;
  }, { passive: true });
  button.addEventListener('touchcancel', () => {
    tracked = null;
  });
  button.addEventListener('touchend', (event) => {
    const start = tracked;
    tracked = null;
    if (!start || event.touches.length > 0 || button.disabled || !event.cancelable) return;
    const touch = findTouch(event.changedTouches, start.id);
    if (!touch || !withinTapTolerance(start, { x: touch.clientX, y: touch.clientY })) return;
    event.preventDefault();
    button.click();
  });
}

// --- Gardes des appuis sur la carte --------------------------------------------------------------

function installMapTapGuards() {
  const map = $('map');
  if (!map || map.dataset.mobileTapGuards === '1') return;
  map.dataset.mobileTapGuards = '1';
  let press = null;
  let swallowNextClick = false;
  map.addEventListener('pointerdown', (event) => {
    if (event.isPrimary === false) return;
    if (event.target?.closest?.(ROUTE_HANDLE_SELECTOR)) return;
    press = { x: event.clientX, y: event.clientY, menuOpen: isPreparationMenuOpen() };
  });
  map.addEventListener('pointerup', (event) => {
    if (event.isPrimary === false || !press) return;
    const start = press;
    press = null;
    if (!start.menuOpen || !withinTapTolerance(start, { x: event.clientX, y: event.clientY })) return;
    if (event.cancelable) event.preventDefault();
    swallowNextClick = true;
    setPreparationMenuOpen(false);
  });
  map.addEventListener('pointercancel', () => {
    press = null;
  });
  // Le toucher qui ferme le tiroir n'agit pas sur la navigation dessous.
  map.addEventListener('click', (event) => {
    if (!swallowNextClick) return;
    swallowNextClick = false;
    event.preventDefault();
    event.stopImmediatePropagation();
  }, true);
  // Jamais de zoom au double toucher ; les poignées de la route gardent le leur.
  map.addEventListener('dblclick', (event) => {
    if (event.target?.closest?.(ROUTE_DOUBLE_TAP_SELECTOR)) return;
    event.preventDefault();
    event.stopImmediatePropagation();
  }, true);
}

// --- Démarrage -------------------------------------------------------------------------------

let languageListening = false;

function buildLayout() {
  moveSheetsToBody();
  installBackdrop();
  addGrabHandles();
  buildSearchSheet();
  buildPreparationMenu();
  buildLauncher();
  relabel();
  installMapTapGuards();
  if (!languageListening) {
    languageListening = true;
    globalThis.document.addEventListener(LANGUAGE_CHANGED_EVENT, relabel);
  }
}

export function initMobileUi() {
  const platform = markMobilePlatform();
  if (!platform) return undefined;
  const document = globalThis.document;
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', buildLayout, { once: true });
  else buildLayout();
  return platform;
}
