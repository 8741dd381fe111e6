// Fonctions des modules de la page que le démarrage appelle, réunies en un seul objet : le
// démarrage n'appelle qu'elles, et les essais lui donnent des doublures à la place.

import { initSync, initSyncIndicator } from './account/SyncManager.js';
import { initAircraftProfiles, reloadAircraftFromDb } from './aircraft/AircraftManager.js';
import { initAircraftPanel } from './aircraft/AircraftPanel.js';
import { initDataUpdateNotifier } from './data/DataUpdateNotifier.js';
import { initGeojsonDataPanel } from './data/GeojsonDataManager.js';
import {
  initIssueReporter,
  initOaciRenderConsole,
  initOverlayTuningTool,
  initWeatherRenderTuningTool,
  loadOverlayTuningPrefs,
  refreshOverlayTuningTool,
} from './dev/DeveloperTools.js';
import { initFlightMode, toggleFlightMode } from './flight/FlightModeManager.js';
import { initFlightTrackLayer } from './flight/FlightTrackLayer.js';
import { initFlightTracks } from './flight/FlightTracksManager.js';
import { recoverInterruptedTrack } from './flight/TrackRecorderManager.js';
import { openHelpViewer } from './help/HelpViewer.js';
import { LANGUAGE_CHANGED_EVENT, t } from './i18n.js';
import { connectMapServices, initMap, restoreMapSource } from './map/MapManager.js';
import { createLayerGroup } from './map/MapOverlays.js';
import { registerApplicationLayers } from './map/VectorGLLayers.js';
import { setRouteVisibility, whenReady } from './map/VectorGLRenderer.js';
import {
  initOverlay,
  reloadGeojsonData,
  toggleAirspaceInspectorMode,
  toggleOverlayLayer,
  toggleOverlayPanel,
} from './map/VectorOverlayManager.js';
import {
  closePrintDialog, enterPrintPlacementMode, openKneeboardDialog, openPrintDialog,
} from './print/PrintManager.js';
import { initActiveRoutePanel } from './route/ActiveRoutePanel.js';
import { setRouteWindSources } from './route/RouteWind.js';
import {
  cancelNewFlightPlan,
  confirmNewFlightPlan,
  deleteNav,
  exportActiveNav,
  flushAutosave,
  importNavs,
  initFlightPlanPanel,
  initStorage,
  loadLastNav,
  loadNav,
  promptNewFlightPlan,
  reloadNavsFromDb,
  renderNavList,
  scheduleAutosave,
  startRename,
} from './route/StorageManager.js';
import {
  cancelNewRoute,
  clearRoute,
  confirmNewRoute,
  initRouteEvents,
  promptNewRoute,
  refreshRouteHeadingModeControl,
  setRouteSnapEnabled,
  setTickInterval,
  toggleDraw,
  toggleRouteHeadingMode,
  toggleRouteSnap,
  undoPoint,
} from './route/RouteManager.js';
import { redrawRoute } from './route/RouteRenderer.js';
import { initSettingsMenu } from './settings/SettingsMenu.js';
import { initSettingsPanel } from './settings/SettingsManager.js';
import { loadPrefs } from './storage/PrefsManager.js';
import {
  openVerticalProfile, initVerticalProfile, interpolatedWindComponentKt, interpolatedWindCrossKt, refreshVerticalProfile,
  toggleVerticalProfile,
} from './terrain/VerticalProfileManager.js';
import { loadWeatherManifest } from './weather/VentrelWeatherClient.js';
import { loadRouteWeatherProfile } from './weather/WeatherProfile.js';
import { getAnnotations, initAnnotations, loadAnnotations, setAnnotationsVisible } from './tools/AnnotationManager.js';
import { createCursorElevationLookup } from './tools/CursorElevation.js';
import { initMapContextMenu } from './tools/MapContextMenu.js';
import { initRuler } from './tools/RulerManager.js';
import { initSearch } from './tools/SearchManager.js';
import {
  initUserWaypoints,
  refreshUserWaypointsControl,
  reloadUserWaypointsFromDb,
  toggleUserWaypointsVisible,
} from './tools/UserWaypointsManager.js';
import { initDeclarativeActions } from './ui/DeclarativeActions.js';
import { connectDrawingLayerServices, initDrawingLayerToggle } from './ui/DrawingLayerManager.js';
import { initMobileUi } from './ui/MobileLayout.js';
import { togglePanel } from './ui/PanelManager.js';
import { getInvoke, hasBridge } from './utils/bridge.js';
import { getMagneticDeclination } from './utils/geo.js';
import { initAirfieldRoleTabs } from './vac/AirfieldRoleTabs.js';
import { initAirfieldVac, setVacAutoDisplay, toggleVacAutoDisplay } from './vac/AirfieldVacManager.js';
import { initAppUpdates } from './update/AppUpdateManager.js';
import {
  initMeteogram,
  initWeatherTool,
  initWeatherView,
  selectMapSource,
  toggleMeteogramPickMode,
} from './weather/WeatherManager.js';

// Les familles de calques sont branchées avant qu'un producteur ne leur confie quoi que ce soit.
registerApplicationLayers();
// La carte demande l'altitude sous le pointeur aux outils de carte, chargés après elle.
connectMapServices({ createCursorElevationLookup });
// Vent prévu de la route : le manifeste, le profil météo de la route et les interpolations du profil.
setRouteWindSources({
  loadWeatherManifest: () => loadWeatherManifest(),
  loadRouteWeatherProfile,
  interpolatedWindComponentKt,
  interpolatedWindCrossKt,
});

// Fonctions publiées sur l'objet global à la fin du démarrage, sous ces noms.
export const WINDOW_GLOBALS = Object.freeze({
  toggleDraw,
  toggleRouteSnap,
  undoPoint,
  clearRoute,
  promptNewRoute,
  cancelNewRoute,
  confirmNewRoute,
  setTickInterval,
  redrawRoute,
  toggleRouteHeadingMode,
  toggleVacAutoDisplay,
  toggleUserWaypoints: toggleUserWaypointsVisible,
  toggleVerticalProfile,
  refreshVerticalProfile,
  toggleFlightMode,
  toggleMeteogramPickMode,
  togglePanel,
  setMapSource: selectMapSource,
  loadNav,
  deleteNav,
  startRename,
  exportActiveNav,
  importNavs,
  getAnnotations,
  loadAnnotations,
  openPrintDialog,
  closePrintDialog,
  enterPrintPlacementMode,
  openKneeboardDialog,
  openHelpViewer: () => openHelpViewer(),
  toggleOverlayPanel,
  toggleOverlayLayer,
  reloadGeojsonData,
  toggleAirspaceInspectorMode,
});

export const APP_SERVICES = Object.freeze({
  // Socle de la page
  initDeclarativeActions,
  initMobileUi,
  initStorage,
  initMap,
  createLayerGroup,
  whenReady,
  loadPrefs,
  getInvoke,
  hasBridge,
  getMagneticDeclination,
  t,
  languageChangedEvent: LANGUAGE_CHANGED_EVENT,
  connectDrawingLayers: () => connectDrawingLayerServices({ setAnnotationsVisible, setRouteVisibility, whenReady }),
  initDrawingLayerToggle,
  restoreMapSource,
  windowGlobals: WINDOW_GLOBALS,
  // Modules des sous-systèmes
  initRouteEvents,
  initRuler,
  initAnnotations,
  initOverlay,
  initAirfieldRoleTabs,
  initSearch,
  initAirfieldVac,
  initGeojsonDataPanel,
  reloadGeojsonData,
  initDataUpdateNotifier,
  initAppUpdates,
  flushAutosave,
  initSettingsMenu,
  initSettingsPanel,
  initAircraftProfiles,
  initAircraftPanel,
  initVerticalProfile,
  initFlightMode,
  initMeteogram,
  initMapContextMenu,
  initUserWaypoints,
  initFlightTrackLayer,
  initFlightTracks,
  recoverInterruptedTrack,
  redrawRoute,
  setRouteSnapEnabled,
  setVacAutoDisplay,
  loadOverlayTuningPrefs,
  initOverlayTuningTool,
  initOaciRenderConsole,
  initWeatherTool,
  initWeatherView,
  initWeatherRenderTuningTool,
  initIssueReporter,
  initSync,
  initSyncIndicator,
  reloadNavsFromDb,
  reloadAircraftFromDb,
  reloadUserWaypointsFromDb,
  toggleOverlayLayer,
  refreshOverlayTuningTool,
  refreshRouteHeadingModeControl,
  refreshUserWaypointsControl,
  renderNavList,
  initFlightPlanPanel,
  initActiveRoutePanel,
  promptNewFlightPlan,
  cancelNewFlightPlan,
  confirmNewFlightPlan,
  loadLastNav,
  openVerticalProfile,
  scheduleAutosave,
});
