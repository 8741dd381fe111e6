// État des boutons de fond de carte (« msrc-… ») et de l'indicateur compact du fond courant.

import { SUPPORTED_MAP_SOURCES } from './MapSources.js';

const MAP_STATUS_WARN_CLASS = 'map-status-warn';

function sourceButton(source) {
  return document.getElementById(`msrc-${source}`);
}

// Le titre d'origine n'est gardé qu'une fois : deux avertissements de suite ne s'empilent pas.
export function markMapSourceButton(source, message) {
  const button = sourceButton(source);
  if (!button) return;
  if (button.dataset.baseTitle === undefined) button.dataset.baseTitle = button.title;
  const base = button.dataset.baseTitle || button.textContent.trim();
  button.classList.add(MAP_STATUS_WARN_CLASS);
  button.title = `${base} - ${message}`;
}

export function clearMapSourceWarning(source) {
  const button = sourceButton(source);
  if (!button) return;
  button.classList.remove(MAP_STATUS_WARN_CLASS);
  if (button.dataset.baseTitle === undefined) return;
  button.title = button.dataset.baseTitle;
  delete button.dataset.baseTitle;
}

// Sans fond courant (null), aucun bouton n'est allumé.
export function showMapSourceButtons(source) {
  let active = null;
  for (const candidate of SUPPORTED_MAP_SOURCES) {
    const button = sourceButton(candidate);
    if (!button) continue;
    const isActive = candidate === source;
    button.classList.toggle('active', isActive);
    button.setAttribute('aria-pressed', String(isActive));
    if (isActive) active = button;
  }
  const indicator = document.getElementById('mapSourceCurrent');
  if (!indicator || !active) return;
  const label = active.dataset.mapLabel || active.textContent.trim();
  indicator.title = label;
  indicator.textContent = label;
  indicator.classList.toggle(MAP_STATUS_WARN_CLASS, active.classList.contains(MAP_STATUS_WARN_CLASS));
}
