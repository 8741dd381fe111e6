// Panneau des données de carte et aéronautiques. Corps provisoire : le sous-système des données
// aéronautiques le remplace.

export function initGeojsonDataPanel() {}
