// Consoles de réglage et signalement de problèmes. Corps provisoires : le sous-système des outils
// de développement les remplace.

// Sans profil enregistré sous les défauts actuels, aucun réglage n'est repris.
export function loadOverlayTuningPrefs() {
  return {};
}

export function initOverlayTuningTool() {}
export function refreshOverlayTuningTool() {}
export function initOaciRenderConsole() {}
export function initWeatherRenderTuningTool() {}
export function initIssueReporter() {}
