// Messages « map » : avertissements des fonds de carte.
export default {
  'map.warning.unavailable': ['Carte indisponible', 'Map unavailable'],
  'map.warning.loadProblem': ['problème de chargement', 'loading problem'],
  'map.warning.oaciDataMissing': ['Données absentes — ouvrir PARAMÈTRES → DATA', 'Data missing — open SETTINGS → DATA'],
  'map.warning.weatherBackgroundMissing': ['Fond mondial absent — ouvrir PARAMÈTRES → DATA', 'World map missing — open SETTINGS → DATA'],
};
