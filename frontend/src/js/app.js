// Démarrage de l'application, appelé par `boot` pendant que le pilote lit l'avertissement : les
// trois phases passent par le contrôleur de progression, qui journalise et absorbe un échec.

import { state } from './state.js';
import { initMap, restoreMapSource, setMapSource } from './map/MapManager.js';
import { createLayerGroup } from './map/MapOverlays.js';
import { initGL, setRouteVisibility, whenReady } from './map/VectorGLRenderer.js';
import { loadPrefs } from './storage/PrefsManager.js';
import { initDeclarativeActions } from './ui/DeclarativeActions.js';
import { connectDrawingLayerServices, initDrawingLayerToggle } from './ui/DrawingLayerManager.js';
import { togglePanel } from './ui/PanelManager.js';

// Plus longue attente de la première image du moteur : le démarrage ne reste pas bloqué sur un
// style qui n'arrive pas (hors ligne, source indisponible).
const MAP_READY_WAIT_MS = 8000;

const ROUTE_GROUPS = ['routeLayer', 'waypointLayer', 'labelLayer', 'tickLayer', 'verticalPlanLayer'];

function createLayerGroups() {
  state.drawingsLayer = createLayerGroup().addTo(state.map);
  state.routeContainerLayer = createLayerGroup().addTo(state.map);
  for (const name of ROUTE_GROUPS) state[name] = createLayerGroup().addTo(state.routeContainerLayer);
}

function restoreDrawingVisibility(prefs) {
  const drawings = prefs.drawingsVisible !== false;
  const route = prefs.routeVisible == null ? drawings : prefs.routeVisible !== false;
  initDrawingLayerToggle(drawings, route);
}

function toggleOverlayPanel() {
  togglePanel('overlayPanel', 'overlayBtn');
}

// Actions déclarées du document, publiées à la fin du démarrage.
function publishWindowGlobals() {
  Object.assign(window, { togglePanel, setMapSource, toggleOverlayPanel });
}

async function startApplication() {
  initMap();
  createLayerGroups();
  initGL(state.map);
  connectDrawingLayerServices({ setRouteVisibility, whenReady });
  const prefs = loadPrefs();
  restoreDrawingVisibility(prefs);
  await restoreMapSource(prefs.mapSource);
  publishWindowGlobals();
}

function firstMapFrame() {
  const ready = whenReady().catch(() => {});
  return Promise.race([ready, new Promise((resolve) => setTimeout(resolve, MAP_READY_WAIT_MS))]);
}

export async function bootApp(progress) {
  initDeclarativeActions();
  await progress.run('storage', async () => {});
  await progress.run('app', startApplication);
  await progress.run('map', firstMapFrame);
}
