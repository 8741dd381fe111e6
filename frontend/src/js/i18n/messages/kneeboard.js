// Messages « kneeboard » : préparation, génération et enregistrement du kneeboard.
export default {
  'kneeboard.needWaypoints': ['Tracez au moins 2 waypoints avant de générer un kneeboard.', 'Draw at least 2 waypoints before generating a kneeboard.'],
  'kneeboard.preparing': ['Préparation du kneeboard…', 'Preparing the kneeboard…'],
  'kneeboard.prepareError': ['Erreur de préparation : {error}', 'Preparation error: {error}'],
  'kneeboard.generating': ['Génération…', 'Generating…'],
  'kneeboard.mapProgress': ['Carte {current}/{total}…', 'Map {current}/{total}…'],
  'kneeboard.saving': ['Enregistrement…', 'Saving…'],
  'kneeboard.savedTo': ['Kneeboard enregistré :\n{path}', 'Kneeboard saved to:\n{path}'],
  'kneeboard.error': ['Erreur génération kneeboard : {error}', 'Kneeboard generation error: {error}'],
  'kneeboard.generate': ['▶ Générer PDF', '▶ Generate PDF'],
};
