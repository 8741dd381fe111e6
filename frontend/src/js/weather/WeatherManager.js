// Outil et vue météo, météogramme. Corps provisoires : le sous-système de l'affichage météo les
// remplace.

import { setMapSource } from '../map/MapManager.js';

export async function initWeatherTool() {}
export function initWeatherView() {}
export function initMeteogram() {}
export function toggleMeteogramPickMode() {}

// Choix d'un fond depuis la vue météo : la vue est quittée avec le fond choisi.
export function selectMapSource(source, options) {
  return setMapSource(source, options);
}
