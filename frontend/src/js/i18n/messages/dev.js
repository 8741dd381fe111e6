// Messages « dev » : menu développeur, réglage des zooms, bouton de signalement.
export default {
  'dev.menu.aria': ['Menu développeur', 'Developer menu'],
  'dev.ign.title': ['Carte OACI IGN (scan raster)', 'IGN ICAO chart (raster scan)'],
  'dev.zoom.title': ['Outil de réglage des zooms des calques', 'Overlay zoom tuning tool'],
  'dev.zoom.label': ['Réglage zoom', 'Zoom tuning'],
  'dev.issue.title': ['Signaler un problème ou proposer une évolution', 'Report a problem or suggest an improvement'],
  'dev.issue.label': ['Signaler un problème', 'Report a problem'],
};
