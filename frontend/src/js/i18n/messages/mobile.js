// Messages « mobile » : tiroir de préparation et feuilles du mode tactile.
export default {
  'mobile.menu.aria': ['Outils de préparation de vol', 'Flight preparation tools'],
  'mobile.menu.open': ['Ouvrir les outils de préparation de vol', 'Open the flight preparation tools'],
  'mobile.menu.layers': ['Calques', 'Layers'],
  'mobile.menu.nav': ['Navigations', 'Flight plans'],
  'mobile.menu.profile': ['Profil', 'Profile'],
  'mobile.menu.flight': ['Mode vol', 'Flight mode'],
  'mobile.menu.edit': ['Édition FPL', 'FPL editing'],
  'mobile.menu.kneeboard': ['Kneeboard', 'Kneeboard'],
  'mobile.menu.search': ['Recherche', 'Search'],
  'mobile.menu.settings': ['Réglages', 'Settings'],
  'mobile.sheet.close': ['Fermer', 'Close'],
  'mobile.menu.tracks': ['Vols', 'Flights'],
};
