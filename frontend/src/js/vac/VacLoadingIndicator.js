// Marque de chargement d'un schéma d'aérodrome : une lunette posée sur le point de référence
// pendant que ses données OSM arrivent, ambre quand elles manquent. Le délai d'apparition évite
// qu'un schéma servi par le cache fasse clignoter une marque.

import { t } from '../i18n.js';
import { createMarker } from '../map/MapOverlays.js';
import { state } from '../state.js';

export const SHOW_DELAY_MS = 350;
export const ERROR_HOLD_MS = 4000;
export const FADE_MS = 240;
export const MARKER_SIZE_PX = 44;

// Gabarit fixe : aucun texte de données n'y entre ; code et message vont par textContent.
const MARKER_HTML = '<div class="vac-loading-scope" aria-hidden="true"><span class="vac-loading-ping"></span>'
  + '<span class="vac-loading-ring"></span><span class="vac-loading-sweep"></span><span class="vac-loading-dot"></span></div>'
  + '<div class="vac-loading-tag" role="status"><b class="vac-loading-code"></b> <span class="vac-loading-text"></span></div>';

const finitePosition = (position) => Number.isFinite(position?.lat) && Number.isFinite(position?.lon);

function defaultDependencies() {
  return {
    map: () => state.map,
    createMarker,
    setTimer: (run, ms) => setTimeout(run, ms),
    clearTimer: (id) => clearTimeout(id),
    nextFrame: (run) => (typeof globalThis.requestAnimationFrame === 'function' ? globalThis.requestAnimationFrame(run) : setTimeout(run, 16)),
    t,
  };
}

export function createVacLoadingIndicator(overrides = {}) {
  const deps = { ...defaultDependencies(), ...overrides };
  const entries = new Map();
  let hidden = false;

  const clearTimers = (entry) => {
    for (const name of ['showTimer', 'holdTimer', 'removeTimer']) {
      if (entry[name] !== null) deps.clearTimer(entry[name]);
      entry[name] = null;
    }
  };

  function discard(entry) {
    clearTimers(entry);
    entry.marker?.remove();
    if (entries.get(entry.code) === entry) entries.delete(entry.code);
  }

  function attach(entry) {
    entry.showTimer = null;
    const map = deps.map();
    if (!map || entry.marker) return;
    const half = MARKER_SIZE_PX / 2;
    entry.marker = deps.createMarker([entry.position.lat, entry.position.lon], {
      icon: { className: 'vac-loading', html: MARKER_HTML, iconSize: [MARKER_SIZE_PX, MARKER_SIZE_PX], iconAnchor: [half, half] },
      interactive: false,
      keyboard: false,
    });
    entry.marker.addTo(map);
    const element = entry.marker.getElement();
    if (!element) return;
    element.querySelector('.vac-loading-code').textContent = entry.label;
    element.querySelector('.vac-loading-text').textContent = deps.t('vac.loading');
    element.classList.toggle('is-hidden', hidden);
    deps.nextFrame(() => {
      if (entries.get(entry.code) === entry) element.classList.add('is-shown');
    });
  }

  function showVacLoading(code, position, label) {
    if (!finitePosition(position)) return;
    const previous = entries.get(code);
    if (previous) discard(previous);
    const entry = {
      code, position: { lat: position.lat, lon: position.lon }, label: String(label ?? code ?? ''),
      marker: null, showTimer: null, holdTimer: null, removeTimer: null,
    };
    entries.set(code, entry);
    entry.showTimer = deps.setTimer(() => attach(entry), SHOW_DELAY_MS);
  }

  function settleVacLoading(code, { ok = true, quiet = false } = {}) {
    const entry = entries.get(code);
    if (!entry || entry.holdTimer !== null || entry.removeTimer !== null) return;
    const success = ok !== false || quiet === true;
    if (entry.showTimer !== null) {
      deps.clearTimer(entry.showTimer);
      entry.showTimer = null;
      // Réglé avant d'apparaître : rien à montrer d'un succès ; un échec se montre quand même.
      if (success) {
        entries.delete(code);
        return;
      }
      attach(entry);
    }
    const element = entry.marker?.getElement();
    if (!success && element) {
      element.classList.add('is-error');
      element.querySelector('.vac-loading-text').textContent = deps.t('vac.unavailable');
    }
    entry.holdTimer = deps.setTimer(() => {
      entry.holdTimer = null;
      element?.classList.remove('is-shown');
      entry.removeTimer = deps.setTimer(() => {
        entry.removeTimer = null;
        discard(entry);
      }, FADE_MS);
    }, success ? 0 : ERROR_HOLD_MS);
  }

  function setVacLoadingVisible(visible) {
    hidden = !visible;
    for (const entry of entries.values()) entry.marker?.getElement()?.classList.toggle('is-hidden', hidden);
  }

  return { showVacLoading, settleVacLoading, setVacLoadingVisible, size: () => entries.size };
}

const indicator = createVacLoadingIndicator();

export const { showVacLoading, settleVacLoading, setVacLoadingVisible } = indicator;
