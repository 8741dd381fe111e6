// Démarrage de l'application, appelé par `boot` pendant que le pilote lit l'avertissement : les
// trois phases passent par le contrôleur de progression, qui journalise et absorbe un échec ;
// dans la phase « app », chaque étape est gardée à son tour, pour qu'une étape en échec ne fasse
// pas sauter les suivantes.

import { airportDiagnosticsEnabled, runAirportBuildDiagnostics } from './AirportDiagnostics.js';
import { APP_SERVICES } from './appServices.js';
import { APT_FILTER_LOGIC_VERSION } from './map/VectorOverlayManager.js';
import { state } from './state.js';
import { devMenuAccessCode, initDevMenu } from './ui/DevMenu.js';

export { runAirportBuildDiagnostics } from './AirportDiagnostics.js';

export { APT_FILTER_LOGIC_VERSION };
export const DECL_CENTER_GRID_DEG = 0.05;
export const DECL_REFERENCE_POINT = Object.freeze({ lat: 43.2965, lng: 5.3698 });
// Plus longue attente de la première image du moteur : le démarrage ne reste pas bloqué sur un
// style qui n'arrive pas (hors ligne, source indisponible).
export const MAP_READY_WAIT_MS = 8000;
const SAVE_LIST_DELAY_MS = 10;

const ROUTE_GROUPS = ['routeLayer', 'waypointLayer', 'labelLayer', 'tickLayer', 'verticalPlanLayer'];

const pause = () => new Promise((resolve) => setTimeout(resolve, 0));

const errorText = (error) => error?.message ?? String(error);

// Une étape en échec est journalisée ; le démarrage passe à la suivante.
async function step(name, run) {
  try {
    await run();
  } catch (error) {
    console.error(`[startup] étape « ${name} » en échec : ${errorText(error)}`, error);
  }
}

function createLayerGroups(s) {
  state.drawingsLayer = s.createLayerGroup().addTo(state.map);
  state.routeContainerLayer = s.createLayerGroup().addTo(state.map);
  for (const name of ROUTE_GROUPS) state[name] = s.createLayerGroup().addTo(state.routeContainerLayer);
}

function tickBoxes(selector, attribute, values) {
  const panel = document.getElementById('overlayPanel');
  for (const box of panel?.querySelectorAll(selector) ?? []) {
    const key = box.getAttribute(attribute);
    if (key in values) box.checked = Boolean(values[key]);
  }
}

function restoreDisplayPrefs(s, prefs) {
  const drawings = prefs.drawingsVisible !== false;
  const route = prefs.routeVisible == null ? drawings : prefs.routeVisible !== false;
  s.connectDrawingLayers();
  s.initDrawingLayerToggle(drawings, route);
  s.setRouteSnapEnabled(prefs.routeSnapEnabled !== false, { persist: false });
  s.setVacAutoDisplay(prefs.vacAutoDisplay !== false, { persist: false });
  if (['true', 'magnetic'].includes(prefs.routeHeadingMode)) state.routeHeadingMode = prefs.routeHeadingMode;
}

export function restoreAirspaceFilters(prefs) {
  const stored = prefs.aspFilters;
  const usable = stored && typeof stored === 'object' && Object.values(stored).some((value) => value === true);
  if (usable) Object.assign(state.aspFilters, stored);
  tickBoxes('input[data-asp-filter]', 'data-asp-filter', usable ? stored : state.aspFilters);
}

export function restoreAerodromeFilters(prefs) {
  const stored = prefs.aptFilters;
  if (stored && typeof stored === 'object') {
    Object.assign(state.aptFilters, stored);
    if (prefs.aptFilterLogicVersion !== APT_FILTER_LOGIC_VERSION) {
      state.aptFilters.private = true;
      state.aptFilters.ppr = true;
    }
  }
  tickBoxes('input[data-apt-filter]', 'data-apt-filter', state.aptFilters);
}

async function restoreOverlays(s, prefs) {
  const keys = Array.isArray(prefs.overlays) ? prefs.overlays : [];
  const panel = document.getElementById('overlayPanel');
  for (const key of keys) {
    const box = panel?.querySelector(`input[data-overlay="${CSS.escape(String(key))}"]`);
    if (box) box.checked = true;
    await step(`surcouche ${key}`, () => s.toggleOverlayLayer(key, true, { persist: false }));
  }
  s.refreshOverlayTuningTool();
}

// Déclinaison affichée dans l'en-tête, recalculée seulement quand le centre change de maille.
function followDeclination(s) {
  const show = (lat, lng) => {
    const value = s.getMagneticDeclination(lat, lng);
    const field = document.getElementById('decl');
    if (field) field.value = Number.isFinite(value) ? value.toFixed(1) : '';
    const unit = document.getElementById('declSrc');
    if (unit) unit.textContent = '°';
  };
  show(DECL_REFERENCE_POINT.lat, DECL_REFERENCE_POINT.lng);
  s.refreshRouteHeadingModeControl();
  let lastCell = null;
  state.map?.on?.('moveend', () => {
    const center = state.map.getCenter();
    const cell = `${Math.round(center.lat / DECL_CENTER_GRID_DEG)}:${Math.round(center.lng / DECL_CENTER_GRID_DEG)}`;
    if (cell === lastCell) return;
    lastCell = cell;
    try {
      show(center.lat, center.lng);
    } catch (error) {
      console.error(`[startup] déclinaison non mise à jour : ${errorText(error)}`);
    }
  });
}

function listenToDocument(s) {
  document.addEventListener('ventrel:sync-pulled', () => {
    const reload = (run, message) => Promise.resolve().then(run).catch((error) => console.error(message, error));
    reload(s.reloadNavsFromDb, '[sync] liste des navigations non rafraîchie:');
    reload(s.reloadAircraftFromDb, '[sync] profils avion non rafraîchis:');
    reload(s.reloadUserWaypointsFromDb, '[sync] points personnels non rafraîchis:');
  });
  document.addEventListener(s.languageChangedEvent, () => {
    s.refreshRouteHeadingModeControl();
    s.refreshUserWaypointsControl();
    s.renderNavList();
    if (state.routePoints.length) {
      s.redrawRoute({ notifyProfile: false });
    } else {
      const stats = document.getElementById('routeStats');
      if (stats) stats.textContent = s.t('route.stats.empty');
    }
  });
}

function publishNavDirty(s) {
  window._navDirty = (dirty) => {
    const mark = document.getElementById('nav-dirty-mark');
    if (mark) mark.hidden = !dirty;
    if (dirty) s.scheduleAutosave();
  };
}

async function startApplication(s) {
  await step('carte', () => s.initMap());
  await step('groupes de calques', () => createLayerGroups(s));
  await pause();
  for (const [name, run] of [
    ['événements de route', s.initRouteEvents], ['règle', s.initRuler], ['annotations', s.initAnnotations],
    ['surcouches', s.initOverlay], ['rôles des aérodromes', s.initAirfieldRoleTabs], ['recherche', s.initSearch],
    ['schémas d’aérodrome', s.initAirfieldVac],
  ]) await step(name, run);
  await pause();
  await step('panneau des données', () => s.initGeojsonDataPanel({ reloadOverlays: s.reloadGeojsonData }));
  await step('rappel de cycle', () => s.initDataUpdateNotifier());
  await step(
    'mises à jour', () => s.initAppUpdates({ flushNavigation: () => s.flushAutosave({ refreshList: false }) }),
  );
  for (const [name, run] of [
    [
      'menu des paramètres', s.initSettingsMenu,
    ], ['paramètres', s.initSettingsPanel], ['profils avion', s.initAircraftProfiles],
    ['panneau avion', s.initAircraftPanel], ['profil vertical', s.initVerticalProfile], ['mode vol', s.initFlightMode],
    ['météogramme', s.initMeteogram], ['menu contextuel', s.initMapContextMenu], [
      'points personnels', s.initUserWaypoints,
    ],
  ]) await step(name, run);
  await step('traces de vol', () => {
    s.initFlightTrackLayer();
    Promise.resolve()
      .then(() => s.initFlightTracks())
      .then(() => s.recoverInterruptedTrack())
      .catch((error) => console.error('[vols] initialisation', error));
  });
  const diagnostics = airportDiagnosticsEnabled();
  s.whenReady().catch(() => {}).then(() => {
    if (state.routePoints.length) s.redrawRoute();
    if (diagnostics) runAirportBuildDiagnostics('gl-ready');
  });

  let prefs = {};
  await step('préférences', () => {
    prefs = s.loadPrefs() ?? {};
    restoreDisplayPrefs(s, prefs);
  });
  await step('réglages des surcouches', () => {
    const tuning = s.loadOverlayTuningPrefs(prefs) ?? {};
    s.initOverlayTuningTool(tuning.overlayZoomTuning, tuning.windBarbAppearance);
  });
  await step('console OACI', () => s.initOaciRenderConsole());
  await step('outil météo', () => s.initWeatherTool());
  for (const [name, run] of [
    ['vue météo', s.initWeatherView], [
      'réglage météo', s.initWeatherRenderTuningTool,
    ], ['signalement', s.initIssueReporter],
    ['synchronisation', s.initSync], ['témoin de synchronisation', s.initSyncIndicator],
  ]) await step(name, run);
  await step('écoutes du document', () => listenToDocument(s));
  await step('filtres des espaces', () => restoreAirspaceFilters(prefs));
  await step('filtres des aérodromes', () => restoreAerodromeFilters(prefs));
  await step('fond de carte', () => s.restoreMapSource(prefs.mapSource));
  await step('surcouches gardées', () => restoreOverlays(s, prefs));
  await step('déclinaison', () => followDeclination(s));
  await step('plan de vol', () => {
    s.initFlightPlanPanel();
    s.initActiveRoutePanel();
    Object.assign(window, {
      _promptNewFlightPlan: s.promptNewFlightPlan,
      _cancelNewFlightPlan: s.cancelNewFlightPlan,
      _confirmNewFlightPlan: s.confirmNewFlightPlan,
    });
  });
  await step('dernière navigation', () => s.loadLastNav());
  await step('profil vertical ouvert', () => {
    if (prefs.verticalProfileOpen === true) s.openVerticalProfile({ persist: false });
  });
  await step('marque de modification', () => publishNavDirty(s));
  await step('bouton des navigations', () => {
    document.getElementById('saveBtn')?.addEventListener(
      'click', () => setTimeout(() => s.renderNavList(), SAVE_LIST_DELAY_MS),
    );
  });
  initDevMenu({
    code: devMenuAccessCode(prefs),
    invoke: (...args) => s.getInvoke()(...args),
    hasBridge: s.hasBridge,
  }).catch((error) => console.error('[dev] menu développeur', error));
  Object.assign(window, s.windowGlobals);
}

function firstMapFrame(s) {
  const ready = s.whenReady().catch(() => {});
  let timer;
  const limit = new Promise((resolve) => { timer = setTimeout(resolve, MAP_READY_WAIT_MS); });
  return Promise.race([ready, limit]).finally(() => clearTimeout(timer));
}

export async function bootApp(progress, services = APP_SERVICES) {
  services.initDeclarativeActions();
  services.initMobileUi();
  await progress.run('storage', () => services.initStorage());
  await progress.run('app', () => startApplication(services));
  await progress.run('map', () => firstMapFrame(services));
}

if (airportDiagnosticsEnabled()) runAirportBuildDiagnostics('early');
