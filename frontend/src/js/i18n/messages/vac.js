// Messages « vac » : marques de chargement et d’échec des plans d’aérodrome.
export default {
  'vac.loading': ['Chargement du plan…', 'Loading diagram…'],
  'vac.unavailable': ['Plan indisponible', 'Diagram unavailable'],
};
