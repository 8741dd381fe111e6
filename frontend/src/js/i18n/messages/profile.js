// Messages « profile » : panneau du profil vertical, contraintes d’altitude, météo du profil.
export default {
  'profile.title': ['Profil vertical', 'Vertical profile'],
  'profile.resize.title': ['Redimensionner le profil vertical', 'Resize the vertical profile'],
  'profile.weather.ready': ['Météo du profil vertical affichée', 'Vertical profile weather shown'],
  'profile.constraint.delete': ['Supprimer cette contrainte d\'altitude', 'Delete this altitude constraint'],
  'profile.constraint.prompt.title': ['Altitude prévue', 'Planned altitude'],
  'profile.constraint.prompt.label': ['Altitude prévue à ce point du profil', 'Planned altitude at this point of the profile'],
  'profile.weather.loading': ['Chargement de la météo du profil vertical…', 'Loading vertical profile weather…'],
  'profile.weather.hidden': ['Météo du profil vertical masquée', 'Vertical profile weather hidden'],
  'profile.weather.button': ['Météo du profil vertical', 'Vertical profile weather'],
  'profile.rates.climb': ['Montée', 'Climb'],
  'profile.rates.descent': ['Descente', 'Descent'],
  'profile.rates.groundSpeed': ['Vitesse sol', 'Ground speed'],
  'profile.rates.fromAircraft': ['Donné par les tableaux de performances de l’avion « {name} » (Avion › Performances)', 'Given by the performance tables of the aircraft “{name}” (Aircraft › Performance)'],
  'profile.ceilingRow': ['PLAFOND ft', 'CEILING ft'],
};
