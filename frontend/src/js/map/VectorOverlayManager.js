// Gestionnaire des surcouches aéronautiques. Corps provisoires : le sous-système des données
// aéronautiques les remplace ; ils branchent déjà l'installateur GL et la visibilité des couches.

import { state } from '../state.js';
import { savePrefs } from '../storage/PrefsManager.js';
import { togglePanel } from '../ui/PanelManager.js';
import { initGL, setOverlayVisibility } from './VectorGLRenderer.js';

const enabledOverlays = new Set();

export function initOverlay() {
  initGL(state.map);
}

export async function reloadGeojsonData() {}

export async function toggleOverlayLayer(key, visible, { persist = true } = {}) {
  if (visible) enabledOverlays.add(key);
  else enabledOverlays.delete(key);
  setOverlayVisibility(key, Boolean(visible));
  if (persist) await savePrefs({ overlays: [...enabledOverlays] });
}

export function toggleOverlayPanel() {
  togglePanel('overlayPanel', 'overlayBtn');
}

export function toggleAirspaceInspectorMode() {}
