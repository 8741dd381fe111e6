// Panneaux flottants de la barre d'outils : un seul ouvert à la fois, certains fermés par un
// appui ailleurs, ceux de la préparation refusés pendant le mode vol.

import { parseActionSpec } from './DeclarativeActions.js';

export const DISMISS_ON_OUTSIDE_CLICK = Object.freeze(['dataPanel', 'savePanel', 'settingsPanel', 'aircraftPanel', 'tracksPanel']);
export const FLIGHT_LOCKED_PANELS = Object.freeze([
  'overlayPanel',
  'savePanel',
  'aircraftPanel',
  'settingsPanel',
  'dataPanel',
  'tracksPanel',
]);

const TOGGLE_CONTROLS = '.icon-btn, .panel-toggle-btn, .ventrel-layer-tab';

function isFlightLocked() {
  return document.documentElement.classList.contains('mobile-flight-active');
}

function deactivate(control) {
  control.classList.remove('active');
  if (control.hasAttribute('aria-expanded')) control.setAttribute('aria-expanded', 'false');
}

// Commandes propres d'un panneau : celles dont l'action déclarée le nomme en argument.
function ownControls(panelId) {
  return [...document.querySelectorAll('[data-action]')].filter((element) =>
    parseActionSpec(element.getAttribute('data-action'))?.args.includes(panelId));
}

export function togglePanel(panelId, btnId) {
  if (isFlightLocked() && FLIGHT_LOCKED_PANELS.includes(panelId)) return;
  const panel = document.getElementById(panelId);
  const button = document.getElementById(btnId);
  if (!panel || !button) {
    console.warn('[panneaux] panneau ou bouton introuvable :', panelId, btnId);
    return;
  }
  for (const other of document.querySelectorAll('.panel')) {
    if (other.id !== panelId) other.classList.remove('open');
  }
  // Les interrupteurs d'outil (`aria-pressed` : tracé, aimant, profil) gardent leur état : leur
  // `active` dit l'outil engagé, pas un panneau ouvert.
  for (const control of document.querySelectorAll(TOGGLE_CONTROLS)) {
    if (control.id !== btnId && !control.hasAttribute('aria-pressed')) deactivate(control);
  }
  // Le bouton suit l'état du panneau : un panneau ouvert par un autre code se referme sans
  // laisser son bouton allumé.
  const open = panel.classList.toggle('open');
  button.classList.toggle('active', open);
  if (button.hasAttribute('aria-expanded')) button.setAttribute('aria-expanded', String(open));
}

export function closePanel(panelId) {
  const panel = document.getElementById(panelId);
  if (!panel?.classList.contains('open')) return;
  panel.classList.remove('open');
  const own = ownControls(panelId);
  for (const control of document.querySelectorAll(TOGGLE_CONTROLS)) {
    if (own.includes(control) || control.getAttribute('aria-controls') === panelId) {
      control.classList.remove('active');
      control.setAttribute('aria-expanded', 'false');
    }
  }
}

export function closeFlightLockedPanels() {
  for (const panelId of FLIGHT_LOCKED_PANELS) closePanel(panelId);
}

// Appui ailleurs, en capture, avant toute commande. Un appui sur le bouton propre du panneau
// est laissé à son clic, qui le referme ; un appui dans une boîte de dialogue ouverte (toutes
// sont modales, certaines ouvertes depuis le panneau) ne ferme rien.
function closeOnOutsidePress(event) {
  const target = event.target;
  if (target?.closest?.('dialog[open]')) return;
  for (const panelId of DISMISS_ON_OUTSIDE_CLICK) {
    const panel = document.getElementById(panelId);
    if (!panel?.classList.contains('open') || panel.hasAttribute('data-busy')) continue;
    if (panel.contains(target) || ownControls(panelId).some((control) => control.contains(target))) continue;
    closePanel(panelId);
  }
}

// Sans document (module chargé hors d'une page), rien à écouter.
globalThis.document?.addEventListener('pointerdown', closeOnOutsidePress, true);
