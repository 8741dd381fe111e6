// Messages « waypoint » : points personnels du pilote.
export default {
  'waypoint.defaultName': ['Point', 'Waypoint'],
  'waypoint.nameAria': ['Nom du point', 'Waypoint name'],
  'waypoint.delete': ['Supprimer', 'Delete'],
  'waypoint.close': ['Fermer', 'Close'],
  'waypoint.layer': ['Mes points', 'My waypoints'],
  'waypoint.layer.title': ['Afficher mes points personnels sur la carte', 'Show my personal waypoints on the map'],
};
