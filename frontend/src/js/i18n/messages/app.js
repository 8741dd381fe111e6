// Messages « app » : nom de la langue, mots « prêt » et « chargement ».
export default {
  'app.languageName': ['Français', 'English'],
  'app.ready': ['Prêt', 'Ready'],
  'app.loading': ['Chargement…', 'Loading…'],
  'app.loadingTiles': ['Chargement des tuiles…', 'Loading tiles…'],
};
