// Outil et vue météo, météogramme, barre des échéances : le point d'entrée de l'affichage météo.

// La couche METAR / TAF ; son chargeur sert aussi la planchette dès que ce module est chargé.
export {
  activeMetarTafAirports, refreshMetarTafExpiry, toggleMetarTaf, toggleMetarTafDecoded,
} from './MetarTafLayer.js';
export {
  formatNoaaAgeMinutes, loadMetarTafForAirports, metarAgeStatus, normalizeNoaaMetarTafPayload, tafAgeStatus,
} from './MetarTafLoader.js';
// Grilles, rampes de couleurs, images en Mercator et barbules de l'affichage météo.
export * from './WeatherGrid.js';
export {
  getDisplayedWeatherLayers, getWeatherAltitudeIndex, initWeatherTool, selectWeatherForecastAtTimestamp,
  setDisplayedWeatherLayers, setWeatherAltitudeIndex, weatherAltitudeChoices,
} from './EcmwfWeatherManager.js';
export { closeMeteogram, initMeteogram, openMeteogramAt, toggleMeteogramPickMode } from './MeteogramPanel.js';
export {
  activateWeatherView, initWeatherView, refreshWeatherViewButton, selectMapSource, setWeatherViewActive, toggleWeatherView,
} from './WeatherViewManager.js';
export {
  initWeatherTimelineBar, isWeatherTimelinePlaying, renderWeatherTimelineBar, stopWeatherTimelinePlayback,
} from './WeatherTimelineBar.js';
