// Outil et vue météo, météogramme. Corps provisoires : le sous-système de l'affichage météo les
// remplace.

import { setMapSource } from '../map/MapManager.js';

// La couche METAR / TAF ; son chargeur sert aussi la planchette dès que ce module est chargé.
export {
  activeMetarTafAirports, refreshMetarTafExpiry, toggleMetarTaf, toggleMetarTafDecoded,
} from './MetarTafLayer.js';
export {
  formatNoaaAgeMinutes, loadMetarTafForAirports, metarAgeStatus, normalizeNoaaMetarTafPayload, tafAgeStatus,
} from './MetarTafLoader.js';
// Grilles, rampes de couleurs, images en Mercator et barbules de l'affichage météo.
export * from './WeatherGrid.js';

export async function initWeatherTool() {}
export function initWeatherView() {}
export function initMeteogram() {}
export function toggleMeteogramPickMode() {}

// Choix d'un fond depuis la vue météo : la vue est quittée avec le fond choisi.
export function selectMapSource(source, options) {
  return setMapSource(source, options);
}
