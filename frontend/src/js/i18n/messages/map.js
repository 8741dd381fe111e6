// Messages « map » : avertissements des fonds de carte et avis posé sur la carte.
export default {
  'map.warning.unavailable': ['Carte indisponible', 'Map unavailable'],
  'map.warning.loadProblem': ['problème de chargement', 'loading problem'],
  'map.warning.oaciDataMissing': ['Données absentes — ouvrir PARAMÈTRES → DATA', 'Data missing — open SETTINGS → DATA'],
  'map.warning.weatherBackgroundMissing': ['Fond mondial absent — ouvrir PARAMÈTRES → DATA', 'World map missing — open SETTINGS → DATA'],
  'map.warning.baseTilesFailed': [
    'Le fond de carte ne se charge pas : aucune tuile reçue ({reason}). Vérifiez la connexion ou choisissez un autre fond de carte.',
    'The base map is not loading: no tile received ({reason}). Check the connection or choose another base map.',
  ],
  'map.warning.tileStatus': ['réponse HTTP {status}', 'HTTP response {status}'],
  'map.warning.tileUnreachable': ['serveur injoignable', 'server unreachable'],
  'map.notice.close': ['Fermer l’avis', 'Close the notice'],
};
