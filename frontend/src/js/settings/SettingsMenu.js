// Menu des paramètres : liste des rubriques et leurs résumés, rubrique ouverte dans le même
// panneau avec un bouton Retour, rubriques vides cachées. Les commandes des rubriques restent à
// leurs modules ; ce menu les héberge et lit leur état.

import { LANGUAGE_CHANGED_EVENT, t } from '../i18n.js';
import { listAircraftProfiles, onAircraftProfilesChanged } from '../aircraft/AircraftManager.js';

const PANEL_ID = 'settingsPanel';
export const SUMMARY_SEPARATOR = ' · ';

// Titre de chaque rubrique : la clé du nom de sa ligne dans la liste.
export const SCREEN_TITLES = Object.freeze({
  display: 'settings.menu.display',
  route: 'settings.route.label',
  data: 'settings.menu.data',
  account: 'settings.account.label',
  app: 'appUpdate.settings.label',
  help: 'settings.help.label',
});

// Rubrique ouverte, ou null pour la liste.
let openScreen = null;
// Bibliothèque des avions lue pour le résumé (remplaçable par les essais).
let aircraftLibrary = { listAircraftProfiles, onAircraftProfilesChanged };

const element = (id) => globalThis.document?.getElementById(id) ?? null;
const panel = () => element(PANEL_ID);

function isScreenName(name) {
  return typeof name === 'string' && Object.prototype.hasOwnProperty.call(SCREEN_TITLES, name);
}

// Montré : ni l'élément ni ses parents jusqu'à la rubrique ne portent `hidden` (la rubrique
// elle-même est cachée tant qu'elle n'est pas ouverte).
function isShownWithin(node, screen) {
  for (let current = node; current && current !== screen; current = current.parentElement) {
    if (current.hidden) return false;
  }
  return true;
}

const isPressed = (button) => button?.getAttribute('aria-pressed') === 'true';
const textOf = (node) => (node?.textContent ?? '').trim();
const joined = (parts) => parts.map((part) => String(part ?? '').trim()).filter(Boolean).join(SUMMARY_SEPARATOR);

function pressedLabel(root, selector) {
  return textOf([...root.querySelectorAll(selector)].find(isPressed));
}

function aircraftSummary() {
  const n = aircraftLibrary.listAircraftProfiles().length;
  return t(n === 1 ? 'settings.summary.aircraft.one' : 'settings.summary.aircraft.many', { n });
}

function routeSummary() {
  const snap = element('snapBtn');
  return joined([
    textOf(element('headingModeBtn')),
    snap ? t(isPressed(snap) ? 'settings.summary.snapOn' : 'settings.summary.snapOff') : '',
  ]);
}

// Pied du panneau des données : pays installés, et le cycle seulement s'il porte un numéro
// (« Cache » n'en est pas un).
function dataSummary() {
  const cycle = textOf(element('dataCycleLabel'));
  return joined([textOf(element('dataInstalledCountry')), /\d/.test(cycle) ? cycle : '']);
}

function updateShown() {
  const row = element('settingsUpdateRow');
  return Boolean(row) && !row.hidden;
}

export function settingsSummaries(root = panel()) {
  if (!root) return {};
  return {
    display: joined([pressedLabel(root, '[data-language-option]'), pressedLabel(root, '[data-ui-scale]')]),
    aircraft: aircraftSummary(),
    route: routeSummary(),
    data: dataSummary(),
    account: textOf(element('settingsAccountEmail')),
    app: updateShown() ? t('settings.summary.updateAvailable') : textOf(element('settingsAppVersion')),
    help: t('settings.summary.help'),
  };
}

// Les commandes hébergées de la rubrique Route renvoient aux boutons de la route, qui gardent
// leur place ; elles en recopient l'état.
function mirrorRouteControls() {
  const heading = element('headingModeBtn');
  const headingCopy = element('settingsHeadingModeBtn');
  if (heading && headingCopy) {
    headingCopy.textContent = heading.textContent;
    if (heading.title) headingCopy.title = heading.title;
    headingCopy.setAttribute('aria-pressed', String(isPressed(heading)));
    headingCopy.classList.toggle('active', isPressed(heading));
  }
  const snap = element('snapBtn');
  const snapCopy = element('settingsSnapBtn');
  if (snap && snapCopy) {
    snapCopy.setAttribute('aria-pressed', String(isPressed(snap)));
    snapCopy.classList.toggle('active', isPressed(snap));
  }
}

export function refreshSettingsSummaries() {
  const root = panel();
  if (!root) return;
  mirrorRouteControls();
  const summaries = settingsSummaries(root);
  for (const slot of root.querySelectorAll('[data-settings-summary]')) {
    slot.textContent = summaries[slot.dataset.settingsSummary] ?? '';
  }
  for (const name of root.querySelectorAll('[data-settings-name]')) {
    const key = SCREEN_TITLES[name.dataset.settingsName];
    if (key) name.textContent = t(key);
  }
  const aircraftLabel = element('settingsAircraftLabel');
  if (aircraftLabel) aircraftLabel.textContent = t('settings.aircraft.label');
  for (const row of root.querySelectorAll('[data-settings-open]')) {
    const screen = root.querySelector(`[data-settings-screen="${row.dataset.settingsOpen}"]`);
    const filled = Boolean(screen) && [...screen.querySelectorAll('.settings-row')].some((item) => isShownWithin(item, screen));
    row.hidden = !filled;
    if (row.dataset.settingsOpen === 'app') row.classList.toggle('has-update', updateShown());
  }
}

export function currentSettingsScreen() {
  return openScreen;
}

export function showSettingsScreen(name) {
  openScreen = isScreenName(name) ? name : null;
  const root = panel();
  if (!root) return;
  for (const screen of root.querySelectorAll('[data-settings-screen]')) {
    screen.hidden = screen.dataset.settingsScreen !== openScreen;
  }
  const menu = element('settingsMenu');
  if (menu) menu.hidden = openScreen !== null;
  const back = element('settingsBackBtn');
  if (back) back.hidden = openScreen === null;
  const title = element('settingsPanelTitle');
  if (title) title.textContent = t(openScreen ? SCREEN_TITLES[openScreen] : 'settings.panel.title');
  refreshSettingsSummaries();
}

// Ouverture du panneau sur la liste : résumés à jour ; fermeture : retour à la liste.
function watchPanelOpening(root) {
  if (typeof MutationObserver !== 'function') return;
  let wasOpen = root.classList.contains('open');
  new MutationObserver(() => {
    const open = root.classList.contains('open');
    if (open === wasOpen) return;
    wasOpen = open;
    if (open && openScreen === null) refreshSettingsSummaries();
    else if (!open && openScreen !== null) showSettingsScreen(null);
  }).observe(root, { attributes: true, attributeFilter: ['class'] });
}

export function initSettingsMenu({ aircraft = aircraftLibrary } = {}) {
  const root = panel();
  if (!root || root.dataset.settingsMenu === 'ready') return;
  root.dataset.settingsMenu = 'ready';
  aircraftLibrary = aircraft;
  root.addEventListener('click', (event) => {
    const row = event.target?.closest?.('[data-settings-open]');
    if (row && root.contains(row)) showSettingsScreen(row.dataset.settingsOpen);
    else if (event.target?.closest?.('#settingsBackBtn')) showSettingsScreen(null);
    // Un tour plus tard : le module de la commande cliquée a posé son nouvel état.
    setTimeout(() => showSettingsScreen(openScreen), 0);
  });
  watchPanelOpening(root);
  globalThis.document.addEventListener(LANGUAGE_CHANGED_EVENT, () => showSettingsScreen(openScreen));
  aircraft.onAircraftProfilesChanged(() => refreshSettingsSummaries());
  showSettingsScreen(null);
}
