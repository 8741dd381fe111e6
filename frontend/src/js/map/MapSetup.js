// Réglages de création de la carte et ce qui s'y branche une fois créée : quadrillage, état du
// bouton OACI, contrôles fixes, lecture des coordonnées sous le curseur.

import { t } from '../i18n.js';
import { state } from '../state.js';
import { isMobileLayout } from '../ui/Layout.js';
import { closePanel } from '../ui/PanelManager.js';
import { fmtDMS } from '../utils/geo.js';
import { watchBaseMapTiles } from './BaseMapTileWatch.js';
import { updateGraticule } from './MapGraticule.js';
import { mapService, refreshChartStatus } from './MapServices.js';
import { clearMapSourceWarning, markMapSourceButton, showMapSourceButtons } from './MapSourceButtons.js';
import { clampZoom } from './MapSources.js';
import { OverlayControl } from './OverlayControl.js';
import { OACI_DATA_CHANGED_EVENT } from './ProtomapsOaciManager.js';
import { ScaleBarControl } from './ScaleBarControl.js';
import { ZoomDisplayControl } from './ZoomDisplayControl.js';

export { OACI_DATA_CHANGED_EVENT };
const TEST_VIEW_PARAM = 'weatherPmtilesTestCenter';

const DEFAULT_CENTER = Object.freeze([43.2965, 5.3698]);
const DEFAULT_ZOOM = 8;
const INITIAL_ZOOM_LIMITS = Object.freeze({ min: 2.5, max: 13 });
const TRACKPAD_SENSITIVITY = 1.5;

function parseNumber(text) {
  return text.trim() === '' ? Number.NaN : Number(text);
}

// Vue d'essai « lat,lng[,zoom] » de l'adresse de la page ; null quand elle manque ou ne vaut rien.
export function readTestView(search = globalThis.location?.search ?? '') {
  const value = new URLSearchParams(search).get(TEST_VIEW_PARAM);
  if (value === null) return null;
  const parts = value.split(',');
  if (parts.length < 2 || parts.length > 3) return null;
  const [lat, lng, zoom = DEFAULT_ZOOM] = parts.map(parseNumber);
  if (![lat, lng, zoom].every(Number.isFinite)) return null;
  if (Math.abs(lat) > 85 || Math.abs(lng) > 180) return null;
  return { center: [lat, lng], zoom: clampZoom(zoom, INITIAL_ZOOM_LIMITS) };
}

// La molette du moteur reste coupée : sur le bureau, la navigation au pavé tactile la remplace.
export function mapViewOptions({ mobile = isMobileLayout(), testView = readTestView() } = {}) {
  return {
    center: testView?.center ?? [...DEFAULT_CENTER],
    zoom: testView?.zoom ?? DEFAULT_ZOOM,
    minZoom: INITIAL_ZOOM_LIMITS.min,
    maxZoom: INITIAL_ZOOM_LIMITS.max,
    scrollWheelZoom: false,
    smoothWheelZoom: !mobile,
    smoothSensitivity: TRACKPAD_SENSITIVITY,
    doubleClickZoom: !mobile,
  };
}

function showOaciStatus(status) {
  if (status?.ready === true) clearMapSourceWarning('oaci');
  else markMapSourceButton('oaci', t('map.warning.oaciDataMissing'));
}

function watchChartData() {
  refreshChartStatus().then(showOaciStatus, () => markMapSourceButton('oaci', t('map.warning.unavailable')));
  document.addEventListener(OACI_DATA_CHANGED_EVENT, (event) => {
    showOaciStatus(event.detail);
    showMapSourceButtons(state.mapSource);
  });
}

// La recherche d'altitude est créée au premier mouvement : les outils de carte qui la
// fournissent s'initialisent après la carte.
function watchCursor(mapView) {
  const coordValue = document.getElementById('coordValue');
  const cursorElevation = document.getElementById('cursorElevation');
  const showElevation = (text) => { cursorElevation.textContent = text; };
  let lookupElevation = null;
  mapView.on('mousemove', (event) => {
    const { lat, lng } = event.latlng;
    if (coordValue) coordValue.textContent = `${fmtDMS(lat, true)}   ${fmtDMS(lng, false)}`;
    if (!cursorElevation) return;
    lookupElevation ??= mapService('createCursorElevationLookup')?.({ onUpdate: showElevation }) ?? null;
    lookupElevation?.(event.latlng);
  });
}

export function setupMap(mapView, { mobile = isMobileLayout() } = {}) {
  mapView.on('moveend', () => updateGraticule(mapView));
  watchChartData();
  watchBaseMapTiles(mapView.getMaplibreMap());
  // Seule la découpe des segments aux points tournants dépend du zoom ; caps et repères
  // minute suivent par des expressions du moteur.
  mapView.on('zoomend', () => mapService('refreshRouteZoomGeometry')?.());
  mapView.addControl(new ScaleBarControl(mapView), 'bottom-left');
  if (!mobile) mapView.addControl(new ZoomDisplayControl(mapView), 'top-right');
  mapView.addControl(new OverlayControl(), 'top-right');
  watchCursor(mapView);
  mapView.on('click', () => closePanel('overlayPanel'));
}
