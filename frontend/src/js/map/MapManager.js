// L'unique carte de la page et ses fonds : création au démarrage, bascule entre les fonds.

import { state } from '../state.js';
import { MapView } from './MapView.js';
import { connectMapServices } from './MapServices.js';
import { mapViewOptions, setupMap } from './MapSetup.js';
import {
  activateProtomapsOaci,
  activateProtomapsWeather,
  deactivateProtomapsOaci,
  refreshOaciDataStatus,
} from './ProtomapsOaciManager.js';
import { rebuildGL } from './VectorGLRenderer.js';

export { connectMapServices } from './MapServices.js';
export {
  DEFAULT_MAP_SOURCE,
  FALLBACK_MAP_SOURCE,
  PERSISTED_MAP_SOURCES,
  SUPPORTED_MAP_SOURCES,
} from './MapSources.js';
export { restoreMapSource, setMapSource } from './MapSourceSwitcher.js';
export { setStyleAndWait } from './MapStyleLoader.js';

// Appelée une fois par le démarrage de l'application.
export function initMap() {
  connectMapServices({
    rebuildGL,
    refreshOaciDataStatus,
    activateProtomapsOaci,
    activateProtomapsWeather,
    deactivateProtomapsOaci,
  });
  const mapView = new MapView('map', mapViewOptions());
  state.map = mapView;
  setupMap(mapView);
  return mapView;
}
