// Les deux interrupteurs de visibilité de la carte : « dessins » (annotations et tracés) et
// « route », avec leurs préférences `drawingsVisible` et `routeVisible`.

import { state } from '../state.js';
import { savePrefs } from '../storage/PrefsManager.js';

const DRAWINGS_BOX = 'input[data-drawings-layer]';
const ROUTE_BOX = 'input[data-route-layer]';

// Services des modules d'annotations et des couches GL, branchés par le démarrage ; absents,
// ils sont simplement sautés.
let services = {};

export function connectDrawingLayerServices({ setAnnotationsVisible, setRouteVisibility, whenReady } = {}) {
  services = { setAnnotationsVisible, setRouteVisibility, whenReady };
}

// Groupe posé sur la carte ou retiré, par l'ensemble des calques de la carte ; rien tant que la
// carte ou le groupe n'existent pas.
function showGroup(group, visible) {
  const map = state.map;
  if (!map || !group) return;
  const present = map.hasLayer(group);
  if (visible && !present) map.addLayer(group);
  else if (!visible && present) map.removeLayer(group);
}

function syncBoxes() {
  for (const box of document.querySelectorAll(DRAWINGS_BOX)) box.checked = state.drawingsVisible;
  for (const box of document.querySelectorAll(ROUTE_BOX)) box.checked = state.routeVisible;
}

function store(patch) {
  savePrefs(patch).catch((error) => console.warn('[calques] préférence non enregistrée :', error));
}

// Les couches GL de la route n'existent peut-être pas encore : l'état courant est appliqué tout
// de suite, puis de nouveau quand l'installation est prête (un double basculement entre-temps
// n'y remet pas l'ancienne valeur).
function applyRouteGlVisibility() {
  const { setRouteVisibility, whenReady } = services;
  if (!setRouteVisibility) return;
  setRouteVisibility(state.routeVisible);
  whenReady?.().then(() => setRouteVisibility(state.routeVisible), () => {});
}

export function setDrawingsVisible(visible, { persist = true } = {}) {
  state.drawingsVisible = visible !== false;
  showGroup(state.drawingsLayer, state.drawingsVisible);
  services.setAnnotationsVisible?.(state.drawingsVisible);
  syncBoxes();
  if (persist) store({ drawingsVisible: state.drawingsVisible });
}

export function setRouteVisible(visible, { persist = true } = {}) {
  state.routeVisible = visible !== false;
  showGroup(state.routeContainerLayer, state.routeVisible);
  applyRouteGlVisibility();
  syncBoxes();
  if (persist) store({ routeVisible: state.routeVisible });
}

export function initDrawingLayerToggle(initialDrawingsVisible = true, initialRouteVisible = true) {
  for (const box of document.querySelectorAll(DRAWINGS_BOX)) {
    box.addEventListener('change', () => setDrawingsVisible(box.checked));
  }
  for (const box of document.querySelectorAll(ROUTE_BOX)) {
    box.addEventListener('change', () => setRouteVisible(box.checked));
  }
  setDrawingsVisible(initialDrawingsVisible, { persist: false });
  setRouteVisible(initialRouteVisible, { persist: false });
}
