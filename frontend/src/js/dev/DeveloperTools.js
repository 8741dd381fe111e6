// Consoles de réglage et signalement de problèmes. Les panneaux des consoles restent à faire ;
// les réglages en vigueur (surcouches et carte OACI) sont déjà posés au démarrage.

import { sanitizeOverlayZoomTuning, sanitizeWindBarbAppearance } from '../map/OverlayZoomTuning.js';
import { tuningDefaultsBase } from '../map/tuningDefaults.js';
import { setOverlayZoomTuning, setWindBarbAppearance } from '../map/VectorGLRenderer.js';
import { state } from '../state.js';

export { initOaciRenderConsole } from './OaciRenderTuningManager.js';
export { initIssueReporter } from './ReportIssueManager.js';

// Réglage enregistré, repris seulement s'il a été fait sur les défauts livrés actuels.
export function loadOverlayTuningPrefs(prefs) {
  if (!prefs || typeof prefs !== 'object' || prefs.tuningDefaultsBase !== tuningDefaultsBase) return {};
  return { overlayZoomTuning: prefs.overlayZoomTuning, windBarbAppearance: prefs.windBarbAppearance };
}

let tuningInstalled = false;

// Démarrage : réglages assainis (les absents prennent les défauts), posés dans l'état partagé et
// donnés au moteur. Sans cela l'état reste vide et tout paraît visible à tout zoom.
export function initOverlayTuningTool(prefValue, windBarbAppearance, { renderer = { setOverlayZoomTuning, setWindBarbAppearance } } = {}) {
  if (tuningInstalled) return;
  tuningInstalled = true;
  state.overlayZoomTuning = sanitizeOverlayZoomTuning(prefValue);
  state.windBarbAppearance = sanitizeWindBarbAppearance(windBarbAppearance);
  renderer.setOverlayZoomTuning(state.overlayZoomTuning);
  renderer.setWindBarbAppearance(state.windBarbAppearance);
}

export function refreshOverlayTuningTool() {}
export function initWeatherRenderTuningTool() {}
