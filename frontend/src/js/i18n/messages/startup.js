// Messages « startup » : accroche de l’écran de démarrage et noms des phases.
export default {
  'startup.tagline': ['Préparation de vol VFR', 'VFR flight preparation'],
  'startup.phase.init': ['Initialisation', 'Initialising'],
  'startup.phase.code': ['Chargement de l’application', 'Loading the application'],
  'startup.phase.storage': ['Ouverture des données', 'Opening data'],
  'startup.phase.app': ['Initialisation de l’application', 'Initialising the application'],
  'startup.phase.map': ['Préparation de la carte', 'Preparing the map'],
  'startup.phase.ready': ['Prêt', 'Ready'],
};
