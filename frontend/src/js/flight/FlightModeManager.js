// Mode vol : la carte de préparation devient une carte mobile. Source de position (GPS de
// l'appareil ou simulateur), symbole de l'avion extrapolé à chaque image par le filtre de Kalman,
// caméra qui suit (nord ou route en haut) et cède dix secondes aux gestes du pilote, vecteur
// vitesse, instruments, destination, relief devant l'avion et Direct To.

import { getSelectedAircraftProfile } from '../aircraft/AircraftManager.js';
import { t } from '../i18n.js';
import {
  findNearestAirportFeature, findNearestRouteFeature, getAirspaceFeaturesForProfileSamples, getDataset,
  setFlightAirspaceAltitude,
} from '../map/VectorOverlayManager.js';
import { WEBGL_CONTEXT_LOST_EVENT, WEBGL_CONTEXT_RESTORED_EVENT } from '../map/WebglContextGuard.js';
import { redrawRoute, toggleRouteHeadingMode } from '../route/RouteRenderer.js';
import { state } from '../state.js';
import { buildAirspaceSections } from '../terrain/ProfileData.js';
import { fetchTerrariumElevations } from '../terrain/TerrariumElevation.js';
import * as verticalProfile from '../terrain/VerticalProfileManager.js';
import { isMobileLayout } from '../ui/Layout.js';
import { closeFlightLockedPanels } from '../ui/PanelManager.js';
import { isRadialMenuOpen } from '../ui/RadialMenu.js';
import { setUiScaleFlightMode } from '../ui/UiScale.js';
import { getInvoke } from '../utils/bridge.js';
import { distNM, METRES_PER_NAUTICAL_MILE } from '../utils/earth.js';
import { cancelFrame, requestFrame } from '../utils/frames.js';
import { trueBearing } from '../utils/geo.js';
import { closeDirectToDialog, openDirectToDialog } from './DirectToDialog.js';
import {
  AIRCRAFT_ICON_SIZE, CYAN, MOVE_RENDER_MPS, READOUT_DT, VECTOR_DT, flattenVectorCoordinates, flightAircraftNoseAnchor,
  flightCameraShouldApply, flightMapCameraOptions, flightVectorGeometry, metersToFeet, smoothTrackStep,
  updateFlightAircraftVisual, vectorUnchanged,
} from './FlightCamera.js';
import { FlightGestures } from './FlightGestures.js';
import {
  createFlightHud, directorStep, drawDestination, drawDirector, drawHeadingTape, drawZoneFrequencies, forgetHudMeasures,
} from './FlightHud.js';
import {
  DOUBLE_TAP_MS, KNOTS_PER_MPS, TERRAIN_MIN_HORIZON_CHANGE_NM, TERRAIN_MIN_MOVE_NM, TERRAIN_MIN_REFRESH_SECONDS,
  TERRAIN_MIN_TURN_DEG, TERRAIN_REFRESH_SECONDS, buildAheadTerrainSamples, directToGroundSpeedKt, distanceAlongFlightRouteNm,
  flightDestinationMarkerSize, flightDirectorModel, flightDisplayHeading, flightTerrainHorizonNm,
  flightWaypointIndexAtContainerPoint, formatFlightDistanceNm, formatFlightHeading, formatFlightWaypoint, gestureTimeMs,
  nextGroundSlope, selectTowerFrequency, zoneFrequencyRows,
} from './FlightInstruments.js';
import { CvTracker } from './KalmanTracker.js';
import { SimulationReceiver } from './SimulationReceiver.js';
import { beginTrackRecording, endTrackRecording, recordFlightFix } from './TrackRecorderManager.js';

export * from './FlightCamera.js';
export * from './FlightInstruments.js';
export { AUTO_RECENTER_MS, GESTURE_MOVE_PX } from './FlightGestures.js';

export const FLIGHT_MODE_CHANGED_EVENT = 'ventrel:flight-mode-changed';
export const VECTOR_SOURCE_ID = 'ventrel-flight-vector';
export const VECTOR_LAYERS = Object.freeze([
  {
    id: 'ventrel-flight-vector-casing', type: 'line', source: VECTOR_SOURCE_ID, filter: ['==', ['geometry-type'], 'LineString'],
    layout: { 'line-cap': 'round', 'line-join': 'round' }, paint: { 'line-color': '#000', 'line-width': 6, 'line-opacity': 0.85 },
  },
  {
    id: 'ventrel-flight-vector-line', type: 'line', source: VECTOR_SOURCE_ID, filter: ['==', ['geometry-type'], 'LineString'],
    layout: { 'line-cap': 'round', 'line-join': 'round' }, paint: { 'line-color': CYAN, 'line-width': 3, 'line-opacity': 0.95 },
  },
  {
    id: 'ventrel-flight-vector-dots', type: 'circle', source: VECTOR_SOURCE_ID, filter: ['==', ['geometry-type'], 'Point'],
    paint: {
      'circle-radius': 3.5, 'circle-color': CYAN, 'circle-opacity': 0.95,
      'circle-stroke-color': '#000', 'circle-stroke-width': 1.5, 'circle-stroke-opacity': 0.9,
    },
  },
]);

// Bornes d'un point avant qu'il n'atteigne la caméra : au-delà de 1 000 kt, ce n'est pas un avion.
export const MAX_FIX_SPEED_MPS = (1000 * METRES_PER_NAUTICAL_MILE) / 3600;
const SIMULATOR_FRESH_SECONDS = 5;
const GPS_TIMEOUT_MS = 15000;
const TOAST_MS = 3200;
const NAME_LOOKUP_NM = 0.15;
const AIRPORT_LOOKUP_NM = 1.5;
const AIRCRAFT_PATH = 'M48 9 79 82 48 68 17 82Z';

const flight = {
  bound: false,
  active: false,
  sourceDialog: null,
  receiver: null,
  receiverClosing: Promise.resolve(),
  simulatorStatus: null,
  simulatorDetail: null,
  freshnessDeadline: null,
  droppedFixes: 0,
  follow: true,
  orientation: 'north-up',
  tracker: null,
  gpsWatch: null,
  frameRequest: null,
  marker: null,
  markerRotation: null,
  vectorInstalled: false,
  vectorCoordinates: null,
  lastPosition: null,
  lastReliableTrack: null,
  displayedTrack: null,
  trackVelocity: 0,
  altitudeFt: null,
  lastCamera: null,
  lastFrameSec: null,
  lastVectorSec: -Infinity,
  lastReadoutSec: -Infinity,
  renderedSinceReset: false,
  gestures: null,
  hud: null,
  toast: null,
  toastTimer: null,
  badge: null,
  button: null,
  // Instruments, destination, Direct To et relief.
  destinationIndex: 0,
  directTarget: null,
  directTargetId: null,
  lastGroundSpeedKt: 0,
  destinationAirport: null,
  destinationAirportFor: null,
  namesLookedUp: new WeakSet(),
  slopeDeg: 0,
  altitudeSample: null,
  zoneRows: [],
  terrain: { counter: 0, atSec: -Infinity, position: null, trackDeg: null, horizonNm: null },
  terrainAhead: null,
  destinationMarker: null,
  // Mesure des essais : arrivée de chaque point dans la page et première commande de caméra qui suit.
  latency: { pending: null, samples: [] },
};

const nowMs = () => performance.now();
const nowSec = () => nowMs() / 1000;

function renderer() {
  return state.map?.getMaplibreMap?.() ?? null;
}

function mapContainer() {
  return state.map?.getContainer?.() ?? renderer()?.getContainer?.() ?? null;
}

// --- Messages ---

function bodyElement(id, className, role) {
  const element = document.createElement('div');
  element.id = id;
  element.className = className;
  element.setAttribute('role', role);
  document.body.append(element);
  return element;
}

function showToast(message) {
  flight.toast ??= bodyElement('flightToast', 'flight-toast', 'alert');
  flight.toast.textContent = message;
  flight.toast.classList.add('show');
  clearTimeout(flight.toastTimer);
  flight.toastTimer = setTimeout(() => flight.toast?.classList.remove('show'), TOAST_MS);
}

// --- Bouton et état de la page ---

const PLANE_ICON = '<svg class="hicon flight-icon-plane" viewBox="0 0 24 24" aria-hidden="true"><path d="M12 2c.9 0 1.5.8 1.5 1.8V9l7.5 4.3V15l-7.5-2.2v5l2.3 1.7V21L12 20l-3.8 1v-1.5l2.3-1.7v-5L3 15v-1.7L10.5 9V3.8C10.5 2.8 11.1 2 12 2z"/></svg>';
const LOCATE_ICON = '<svg class="hicon flight-icon-locate" viewBox="0 0 24 24" aria-hidden="true"><circle cx="12" cy="12" r="4"/><path d="M12 2v4M12 18v4M2 12h4M18 12h4"/></svg>';

function createButton() {
  const button = document.createElement('button');
  button.id = 'flightBtn';
  button.type = 'button';
  button.className = 'icon-btn flight-mode-btn';
  button.innerHTML = PLANE_ICON + LOCATE_ICON;
  button.addEventListener('click', () => toggleFlightMode());
  // Le groupe des outils de préparation se cache en vol : le bouton reste dans le groupe de droite.
  const holder = document.querySelector('.header-right') ?? document.querySelector('.header-tools') ?? document.body;
  holder.append(button);
  return button;
}

function updateButton() {
  const button = flight.button;
  if (button) {
    button.classList.toggle('flight-active', flight.active);
    button.classList.toggle('flight-nofollow', flight.active && !flight.follow);
    button.setAttribute('aria-pressed', String(flight.active));
    const key = !flight.active ? 'flight.button.title' : (flight.follow ? 'flight.button.activeTitle' : 'flight.button.recenterTitle');
    button.title = t(key);
    button.setAttribute('aria-label', t(key));
  }
  const mobileButton = document.getElementById('mobileFlightBtn');
  mobileButton?.classList.toggle('active', flight.active);
  mobileButton?.setAttribute('aria-pressed', String(flight.active));
}

function applyActiveState(changed) {
  document.documentElement.classList.toggle('mobile-flight-active', flight.active);
  updateButton();
  if (changed) document.dispatchEvent(new CustomEvent(FLIGHT_MODE_CHANGED_EVENT, { detail: { active: flight.active } }));
  setUiScaleFlightMode(flight.active);
}

// --- Choix de la source ---

function closeSourceDialog() {
  const dialog = flight.sourceDialog;
  flight.sourceDialog = null;
  if (!dialog) return;
  if (dialog.open) dialog.close();
  dialog.remove();
}

function openSourceChoice() {
  if (flight.sourceDialog) return;
  const dialog = document.createElement('dialog');
  dialog.className = 'flight-source-dialog';
  const title = document.createElement('div');
  title.id = 'flightSourceTitle';
  title.className = 'p-head';
  title.textContent = t('flight.source.title').toUpperCase();
  dialog.append(title);
  for (const source of ['flight', 'simulation']) {
    const choice = document.createElement('button');
    choice.type = 'button';
    choice.className = 'btn flight-source-choice';
    choice.dataset.source = source;
    choice.textContent = t(`flight.source.${source}`);
    choice.addEventListener('click', () => {
      closeSourceDialog();
      startFlightMode(source);
    });
    dialog.append(choice);
  }
  const cancel = document.createElement('button');
  cancel.type = 'button';
  cancel.className = 'btn flight-source-cancel';
  cancel.textContent = t('flight.source.cancel');
  cancel.addEventListener('click', closeSourceDialog);
  dialog.append(cancel);
  dialog.addEventListener('cancel', (event) => {
    event.preventDefault();
    closeSourceDialog();
  });
  document.body.append(dialog);
  flight.sourceDialog = dialog;
  dialog.showModal();
}

// --- Démarrage et arrêt ---

function resetInstrumentState() {
  const points = state.routePoints ?? [];
  flight.destinationIndex = points.length > 1 ? 1 : 0;
  flight.directTarget = null;
  flight.directTargetId = null;
  state.flightDirectTo = null;
  flight.lastGroundSpeedKt = 0;
  flight.destinationAirport = null;
  flight.destinationAirportFor = null;
  flight.slopeDeg = 0;
  flight.altitudeSample = null;
  flight.zoneRows = [];
  flight.terrain = { counter: flight.terrain.counter + 1, atSec: -Infinity, position: null, trackDeg: null, horizonNm: null };
  flight.terrainAhead = null;
}

function resetPose() {
  flight.tracker = new CvTracker();
  flight.lastPosition = null;
  flight.lastReliableTrack = null;
  flight.displayedTrack = null;
  flight.trackVelocity = 0;
  flight.altitudeFt = null;
  flight.lastFrameSec = null;
  flight.lastVectorSec = -Infinity;
  flight.lastReadoutSec = -Infinity;
  flight.lastCamera = null;
  flight.renderedSinceReset = false;
  flight.latency.pending = null;
}

export function startFlightMode(source = 'flight') {
  if (flight.active) return true;
  if (source === 'flight' && !globalThis.navigator?.geolocation) {
    showToast(t('flight.gps.unavailable'));
    return false;
  }
  flight.active = true;
  state.flightPositionSource = source;
  flight.follow = true;
  flight.orientation = 'north-up';
  flight.gestures?.reset();
  flight.droppedFixes = 0;
  resetPose();
  resetInstrumentState();
  try {
    beginTrackRecording(source);
  } catch (error) {
    console.error('[vols] début de l’enregistrement', error);
  }
  applyActiveState(true);
  closeFlightLockedPanels();
  buildHud();
  if (isMobileLayout()) verticalProfile.setVerticalProfileFlightMode?.(true);
  if (source === 'simulation') {
    startSimulator();
  } else {
    flight.gpsWatch = navigator.geolocation.watchPosition(
      (position) => {
        if (state.flightPositionSource === 'flight') onPosition(position);
      },
      (error) => {
        if (state.flightPositionSource === 'flight') onGpsError(error);
      },
      { enableHighAccuracy: true, maximumAge: 0, timeout: GPS_TIMEOUT_MS },
    );
  }
  if (flight.active && flight.frameRequest === null) flight.frameRequest = requestFrame(frame);
  return flight.active;
}

function onGpsError(error) {
  if (error?.code === 1) {
    showToast(t('flight.gps.denied'));
    stopFlightMode();
  } else {
    showToast(t('flight.gps.error'));
  }
}

function startSimulator() {
  setSimulatorStatus('waiting', null);
  const invoke = getInvoke();
  if (!invoke) {
    stopFlightMode();
    showToast(t('flight.source.nativeOnly'));
    return;
  }
  const receiver = new SimulationReceiver({
    invoke,
    onPosition: (position) => {
      if (flight.receiver === receiver) onPosition(position);
    },
    onStatus: (status, detail) => {
      if (flight.receiver === receiver) setSimulatorStatus(status, detail);
    },
  });
  flight.receiver = receiver;
  const previous = flight.receiverClosing;
  previous
    .catch(() => {})
    .then(() => {
      if (flight.receiver !== receiver || !flight.active) return undefined;
      return receiver.start();
    })
    .catch((error) => {
      if (flight.receiver !== receiver) return;
      console.error('[vols] démarrage du simulateur', error);
      stopFlightMode();
      showToast(t('flight.source.startError'));
    });
}

function stopSimulator() {
  const receiver = flight.receiver;
  flight.receiver = null;
  if (receiver) {
    const previous = flight.receiverClosing;
    flight.receiverClosing = previous
      .catch(() => {})
      .then(() => receiver.stop())
      .catch((error) => {
        console.error('[vols] arrêt du simulateur', error);
        showToast(t('flight.source.stopError'));
      });
  }
  flight.badge?.remove();
  flight.badge = null;
  flight.simulatorStatus = null;
  flight.simulatorDetail = null;
  flight.freshnessDeadline = null;
}

export function stopFlightMode() {
  if (!flight.active) return false;
  flight.active = false;
  state.flightPositionSource = null;
  endTrackRecording()?.catch?.((error) => console.error('[vols] clôture', error));
  stopSimulator();
  try {
    setFlightAirspaceAltitude(null);
  } catch {
    // calques absents : rien à filtrer
  }
  flight.gestures?.reset();
  if (flight.gpsWatch !== null) navigator.geolocation?.clearWatch(flight.gpsWatch);
  flight.gpsWatch = null;
  if (flight.frameRequest !== null) cancelFrame(flight.frameRequest);
  flight.frameRequest = null;
  flight.tracker = null;
  removeMapObjects();
  flight.hud?.root.remove();
  flight.hud = null;
  verticalProfile.setVerticalProfileFlightAircraft?.(null);
  verticalProfile.setVerticalProfileFlightMode?.(false);
  closeDirectToDialog();
  clearDirectTo();
  const map = renderer();
  try {
    map?.stop?.();
    map?.jumpTo?.({ bearing: 0, pitch: 0, center: map.getCenter() });
  } catch {
    // carte sans style : la vue se remettra d'elle-même
  }
  mapContainer()?.classList.remove('flight-track-up');
  flight.terrain.counter += 1;
  applyActiveState(true);
  return true;
}

export function isFlightModeActive() {
  return flight.active;
}

export function toggleFlightMode() {
  if (!flight.active) {
    openSourceChoice();
  } else if (flight.follow) {
    stopFlightMode();
  } else {
    setFollow(true);
    applyCamera();
  }
}

export function setFlightModeActive(active, source) {
  if (active) {
    if (!flight.active) {
      if (source === 'flight' || source === 'simulation') startFlightMode(source);
      else openSourceChoice();
    }
  } else {
    closeSourceDialog();
    stopFlightMode();
  }
  return flight.active;
}

// --- Lien simulateur ---

function badgeText(status, detail) {
  const parts = [t(`flight.source.${status}`)];
  if (detail?.sender) parts.push(t('flight.source.sender', { sender: detail.sender }));
  const rejected = (Number(detail?.invalidDatagrams) || 0) + flight.droppedFixes;
  if (rejected > 0) parts.push(t('flight.source.rejected', { count: rejected }));
  return parts.join(' · ');
}

function drawBadge() {
  if (!flight.active || state.flightPositionSource !== 'simulation') return;
  flight.badge ??= bodyElement('flightSimulationStatus', 'flight-simulation-status', 'status');
  flight.badge.dataset.status = flight.simulatorStatus;
  // L'adresse vient du réseau : texte seulement.
  flight.badge.textContent = badgeText(flight.simulatorStatus, flight.simulatorDetail);
}

function setSimulatorStatus(status, detail) {
  if (!flight.active || state.flightPositionSource !== 'simulation') return;
  const previous = flight.simulatorStatus;
  flight.simulatorStatus = status;
  if (detail) flight.simulatorDetail = detail;
  drawBadge();
  if (status === 'lost' && previous !== 'lost') {
    flight.freshnessDeadline = null;
    resetAfterLostLink();
  }
}

// Plus rien de ce qui vient de l'ancienne position ne reste affiché ni en mémoire.
function resetAfterLostLink() {
  resetPose();
  flight.slopeDeg = 0;
  flight.altitudeSample = null;
  flight.lastGroundSpeedKt = 0;
  flight.terrain = { counter: flight.terrain.counter + 1, atSec: -Infinity, position: null, trackDeg: null, horizonNm: null };
  flight.terrainAhead = null;
  flight.zoneRows = [];
  try {
    setFlightAirspaceAltitude(null);
  } catch {
    // calques absents
  }
  verticalProfile.setVerticalProfileFlightAircraft?.(null);
  verticalProfile.setVerticalProfileFlightTerrain?.([], []);
  closeDirectToDialog();
  removeMapObjects();
  buildHud();
}

// --- Points de position ---

function validFix(coords) {
  const lat = Number(coords?.latitude);
  const lon = Number(coords?.longitude);
  if (!Number.isFinite(lat) || !Number.isFinite(lon) || Math.abs(lat) > 90 || Math.abs(lon) > 180) return false;
  const speed = coords.speed;
  return !(Number.isFinite(speed) && speed > MAX_FIX_SPEED_MPS);
}

function onPosition(position) {
  if (!flight.active || !flight.tracker) return;
  const coords = position?.coords;
  if (!validFix(coords)) {
    flight.droppedFixes += 1;
    drawBadge();
    return;
  }
  const arrivalMs = nowMs();
  if (state.flightPositionSource === 'simulation') {
    const ageSec = Number.isFinite(coords.ageMs) ? coords.ageMs / 1000 : 0;
    flight.freshnessDeadline = arrivalMs / 1000 + Math.max(0, SIMULATOR_FRESH_SECONDS - ageSec);
  }
  const gs = Number.isFinite(coords.speed) && coords.speed >= 0 ? coords.speed : 0;
  const track = Number.isFinite(coords.heading) && coords.heading >= 0 ? coords.heading : -1;
  const altitude = Number.isFinite(coords.altitude) ? coords.altitude : null;
  const tMs = Number.isFinite(position.timestamp) ? position.timestamp : Date.now();
  try {
    recordFlightFix({
      tMs, lat: coords.latitude, lon: coords.longitude, altFt: altitude === null ? null : metersToFeet(altitude),
      gsKt: (gs * 3600) / METRES_PER_NAUTICAL_MILE, trackDeg: track >= 0 ? track : null,
    });
  } catch (error) {
    console.error('[vols] enregistrement du point', error);
  }
  if (altitude !== null) {
    const feet = metersToFeet(altitude);
    flight.altitudeFt = flight.altitudeFt === null ? feet : 0.75 * flight.altitudeFt + 0.25 * feet;
    const slope = nextGroundSlope(flight.slopeDeg, flight.altitudeSample, flight.altitudeFt, tMs, gs);
    flight.slopeDeg = slope.slopeDeg;
    flight.altitudeSample = slope.sample;
  }
  try {
    setFlightAirspaceAltitude(altitude === null ? null : flight.altitudeFt);
  } catch {
    // calques absents
  }
  flight.tracker.onGps({
    lat: coords.latitude,
    lon: coords.longitude,
    accM: Number.isFinite(coords.accuracy) && coords.accuracy > 0 ? coords.accuracy : 10.0,
    speed: gs,
    speedAccM: 2.0,
    headingDeg: track,
    headingAccDeg: 10.0,
    hasVel: gs > 0.5 && track >= 0,
    tSec: arrivalMs / 1000,
  });
  flight.latency.pending = { lat: coords.latitude, arrivedAt: Date.now() };
}

// --- Image ---

function frame() {
  flight.frameRequest = requestFrame(frame);
  const now = nowSec();
  if (state.flightPositionSource === 'simulation' && flight.freshnessDeadline !== null && now > flight.freshnessDeadline) {
    setSimulatorStatus('lost', null);
  }
  const tracker = flight.tracker;
  if (!tracker?.initialized) return;
  const dt = flight.lastFrameSec === null ? 0 : now - flight.lastFrameSec;
  flight.lastFrameSec = now;
  const pose = tracker.project(now);
  if (!pose) return;
  flight.lastPosition = { lat: pose.lat, lng: pose.lon };
  const target = pose.moving ? pose.trackDeg : (flight.lastReliableTrack ?? flight.displayedTrack ?? 0);
  if (flight.displayedTrack === null) {
    flight.displayedTrack = target;
    flight.trackVelocity = 0;
  } else {
    const next = smoothTrackStep(flight.displayedTrack, flight.trackVelocity, target, dt);
    flight.displayedTrack = next.value;
    flight.trackVelocity = next.velocity;
  }
  if (pose.moving) flight.lastReliableTrack = flight.displayedTrack;

  if (now - flight.lastReadoutSec >= READOUT_DT) {
    flight.lastReadoutSec = now;
    updateReadouts(pose);
  }
  const map = renderer();
  if (!map) return;
  if (!flight.marker) createAircraftMarker(map);
  if (pose.speed > MOVE_RENDER_MPS || !flight.renderedSinceReset) {
    flight.marker?.setLngLat([pose.lon, pose.lat]);
    updateFlightAircraftVisual(flight.marker, flight.markerRotation, flight.displayedTrack, flight.orientation);
    if (now - flight.lastVectorSec >= VECTOR_DT) {
      flight.lastVectorSec = now;
      publishVector(map, pose);
    }
    flight.renderedSinceReset = true;
  }
  applyCamera();
  if (pose.moving) requestTerrainAhead(pose, now);
}

// --- Symbole, vecteur et caméra ---

function createAircraftMarker(map) {
  const Marker = globalThis.maplibregl?.Marker;
  if (typeof Marker !== 'function') return;
  const element = document.createElement('div');
  element.className = 'flight-plane';
  element.style.width = `${AIRCRAFT_ICON_SIZE}px`;
  element.style.height = `${AIRCRAFT_ICON_SIZE}px`;
  element.style.opacity = '0';
  element.style.zIndex = '2';
  const rotation = document.createElement('div');
  rotation.className = 'flight-plane-rot';
  rotation.innerHTML = `<svg viewBox="0 0 96 96" width="${AIRCRAFT_ICON_SIZE}" height="${AIRCRAFT_ICON_SIZE}" aria-hidden="true">`
    + `<path d="${AIRCRAFT_PATH}" fill="${CYAN}" stroke="#000" stroke-width="8" stroke-linejoin="round"/></svg>`;
  const [noseX, noseY] = flightAircraftNoseAnchor(AIRCRAFT_ICON_SIZE);
  rotation.style.transformOrigin = `${noseX}px ${noseY}px`;
  element.append(rotation);
  let lastUp = -Infinity;
  element.addEventListener('pointerup', (event) => {
    event.stopPropagation();
    const at = gestureTimeMs(event);
    if (at - lastUp <= DOUBLE_TAP_MS) {
      lastUp = -Infinity;
      toggleOrientation();
    } else {
      lastUp = at;
    }
  });
  element.addEventListener('dblclick', (event) => event.stopPropagation());
  flight.marker = new Marker({ element, anchor: 'top-left', offset: [-noseX, -noseY] }).setLngLat([0, 0]).addTo(map);
  flight.markerRotation = rotation;
  installVectorLayers(map);
}

function toggleOrientation() {
  flight.orientation = flight.orientation === 'track-up' ? 'north-up' : 'track-up';
  showToast(flight.orientation === 'track-up' ? 'TRACK-UP' : 'NORTH-UP');
  flight.lastCamera = null;
  flight.renderedSinceReset = false;
  if (flight.orientation === 'north-up') {
    try {
      renderer()?.jumpTo?.({ bearing: 0 });
    } catch {
      // carte sans style
    }
  }
}

function installVectorLayers(map) {
  try {
    if (!map.getSource(VECTOR_SOURCE_ID)) {
      map.addSource(VECTOR_SOURCE_ID, { type: 'geojson', data: { type: 'FeatureCollection', features: [] } });
    }
    for (const layer of VECTOR_LAYERS) if (!map.getLayer(layer.id)) map.addLayer(structuredClone(layer));
    flight.vectorInstalled = true;
    flight.vectorCoordinates = null;
  } catch {
    // style pas prêt : le prochain « style.load » posera les couches
    flight.vectorInstalled = false;
  }
}

function publishVector(map, pose) {
  const geometry = flightVectorGeometry(flight.lastPosition, pose, flight.displayedTrack);
  const flat = flattenVectorCoordinates(geometry);
  if (flight.vectorInstalled && vectorUnchanged(flight.vectorCoordinates, flat)) return;
  if (!flight.vectorInstalled) installVectorLayers(map);
  const source = map.getSource?.(VECTOR_SOURCE_ID);
  if (!source) return;
  source.setData(geometry);
  flight.vectorCoordinates = flat;
}

function removeMapObjects() {
  flight.marker?.remove();
  flight.marker = null;
  flight.markerRotation = null;
  flight.destinationMarker?.remove();
  flight.destinationMarker = null;
  const map = renderer();
  if (map) {
    try {
      for (const layer of [...VECTOR_LAYERS].reverse()) if (map.getLayer(layer.id)) map.removeLayer(layer.id);
      if (map.getSource(VECTOR_SOURCE_ID)) map.removeSource(VECTOR_SOURCE_ID);
    } catch {
      // style en rechargement : les couches sont déjà parties
    }
  }
  flight.vectorInstalled = false;
  flight.vectorCoordinates = null;
}

function applyCamera() {
  const map = renderer();
  if (!map || !flight.lastPosition || flight.gestures?.active || isRadialMenuOpen()) return;
  const container = map.getContainer?.();
  const width = container?.clientWidth;
  const height = container?.clientHeight;
  container?.classList.toggle('flight-track-up', flight.orientation === 'track-up');
  const options = flightMapCameraOptions(width, height, flight.displayedTrack, flight.orientation, flight.follow, flight.lastPosition);
  if (!flightCameraShouldApply(flight.lastCamera, options, (lngLat) => map.project(lngLat))) return;
  map.easeTo(options);
  flight.lastCamera = options;
  const pending = flight.latency.pending;
  if (pending) {
    flight.latency.pending = null;
    flight.latency.samples.push({ ...pending, cameraAt: Date.now() });
    if (flight.latency.samples.length > 2000) flight.latency.samples.shift();
  }
}

function setFollow(follow) {
  flight.follow = follow;
  flight.lastCamera = null;
  if (follow) flight.renderedSinceReset = false;
  updateButton();
}

// --- Instruments ---

function buildHud() {
  flight.hud?.root.remove();
  flight.hud = createFlightHud({
    mobile: isMobileLayout(),
    headingModeLetter: headingModeLetter(),
    onToggleHeadingMode: () => {
      try {
        toggleRouteHeadingMode();
      } catch (error) {
        console.error('Bascule des caps indisponible:', error);
      }
      flight.lastReadoutSec = -Infinity;
    },
    onStepDestination: (step) => stepDestination(step),
    onOpenDirectTo: () => openFlightDirectTo(),
  });
  document.body.append(flight.hud.root);
  if (flight.hud.mobile) refreshDestination();
}

const headingModeLetter = () => (state.routeHeadingMode === 'true' ? 'T' : 'M');

function updateReadouts(pose) {
  const hud = flight.hud;
  if (!hud) return;
  const gsKt = Math.round(pose.speed * KNOTS_PER_MPS);
  flight.lastGroundSpeedKt = pose.moving ? gsKt : 0;
  const heading = flightDisplayHeading(flight.displayedTrack, flight.lastPosition);
  hud.elements.gs.textContent = String(gsKt);
  if (pose.moving) hud.elements.trk.textContent = formatFlightHeading(heading);
  if (hud.mobile) {
    hud.elements.alt.textContent = flight.altitudeFt === null ? '--' : String(Math.round(flight.altitudeFt / 10) * 10);
    hud.elements.mode.textContent = headingModeLetter();
    drawHeadingTape(hud, heading);
    refreshDestination();
  }
  verticalProfile.setVerticalProfileFlightAircraft?.({
    distanceNm: distanceAlongFlightRouteNm(flight.lastPosition, state.routePoints),
    altitudeFt: flight.altitudeFt,
    slopeDeg: flight.slopeDeg,
    groundSpeedKt: gsKt,
  });
}

function currentDestination() {
  if (flight.directTarget) return { point: flight.directTarget, index: -1 };
  const points = state.routePoints ?? [];
  if (points.length === 0) return null;
  const index = Math.max(0, Math.min(points.length - 1, flight.destinationIndex));
  return { point: points[index], index };
}

function lookUpName(point) {
  if (flight.namesLookedUp.has(point)) return;
  flight.namesLookedUp.add(point);
  Promise.resolve(findNearestRouteFeature(point, NAME_LOOKUP_NM))
    .then((found) => {
      const props = found?.feature?.properties ?? found?.properties ?? {};
      const name = [props.name, props.identifier, props.icao, props.altIdentifier, props.iataCode]
        .map((value) => (value === null || value === undefined ? '' : String(value).trim())).find(Boolean);
      if (!name) return;
      point.name = name;
      if (flight.active && currentDestination()?.point === point) refreshDestination();
    })
    .catch(() => {});
}

function resolveAirport(point) {
  if (point._airportFeature) return point._airportFeature;
  if (point._notAirport) return null;
  if (flight.destinationAirportFor === point) return flight.destinationAirport;
  flight.destinationAirportFor = point;
  flight.destinationAirport = null;
  Promise.resolve(findNearestAirportFeature(point, AIRPORT_LOOKUP_NM))
    .then((found) => {
      const feature = found?.feature ?? found ?? null;
      if (!feature || flight.destinationAirportFor !== point) return;
      point._airportFeature = feature;
      flight.destinationAirport = feature;
      if (!point.name) {
        const props = feature._sourceProperties ?? feature.properties ?? {};
        const name = [props.icaoCode, props.icao, props.name].find((value) => value && String(value).trim());
        if (name) point.name = String(name).trim();
      }
      if (flight.active) refreshDestination();
    })
    .catch(() => {});
  return null;
}

function refreshDestination() {
  const hud = flight.hud;
  if (!hud?.mobile) return;
  const destination = currentDestination();
  const direct = Boolean(flight.directTarget);
  if (!destination?.point) {
    drawDestination(hud, { ident: '--', distance: '--', frequency: '', direct: false });
    drawDirector(hud, null);
    flight.destinationMarker?.remove();
    flight.destinationMarker = null;
    return;
  }
  const { point, index } = destination;
  const ident = formatFlightWaypoint(point, index);
  if (/^\d+$/.test(ident)) lookUpName(point);
  const airport = resolveAirport(point);
  const distance = flight.lastPosition ? distNM(flight.lastPosition, point) : NaN;
  drawDestination(hud, { ident, distance: formatFlightDistanceNm(distance), frequency: airport ? selectTowerFrequency(airport) : '', direct });
  drawDestinationMarker(point, !direct && index === (state.routePoints?.length ?? 0) - 1 && state.routePoints.length >= 2);
  if (flight.lastPosition && flight.displayedTrack !== null) {
    const width = globalThis.innerWidth ?? 390;
    const current = flightDisplayHeading(flight.displayedTrack, flight.lastPosition);
    const target = flightDisplayHeading(trueBearing(flight.lastPosition, point), flight.lastPosition);
    drawDirector(hud, flightDirectorModel(current, target, width, directorStep(hud)));
  } else {
    drawDirector(hud, null);
  }
}

function drawDestinationMarker(point, isArrival) {
  const map = renderer();
  const Marker = globalThis.maplibregl?.Marker;
  if (!map || typeof Marker !== 'function') return;
  const size = flightDestinationMarkerSize(map.getZoom?.(), isArrival);
  if (!flight.destinationMarker) {
    const element = document.createElement('div');
    element.className = 'flight-destination-map-marker';
    const diamond = document.createElement('div');
    diamond.className = 'flight-destination-diamond';
    element.append(diamond);
    element.style.pointerEvents = 'none';
    // Sous le symbole de l'avion, quel que soit l'ordre de création des marqueurs.
    element.style.zIndex = '1';
    flight.destinationMarker = new Marker({ element }).setLngLat([point.lng, point.lat]).addTo(map);
  }
  const element = flight.destinationMarker.getElement();
  element.style.width = `${size}px`;
  element.style.height = `${size}px`;
  flight.destinationMarker.setLngLat([point.lng, point.lat]);
}

function stepDestination(step) {
  const points = state.routePoints ?? [];
  const hadDirect = Boolean(flight.directTarget);
  const next = Math.max(0, Math.min(points.length - 1, flight.destinationIndex + step));
  if (next === flight.destinationIndex && !hadDirect) return;
  if (hadDirect) clearDirectTo();
  flight.destinationIndex = next;
  refreshDestination();
}

function selectDestinationIndex(index) {
  clearDirectTo();
  flight.destinationIndex = index;
  refreshDestination();
}

// --- Direct To ---

function headingFormat(deg) {
  const heading = flightDisplayHeading(deg, flight.lastPosition);
  return `${formatFlightHeading(heading)}°${headingModeLetter()}`;
}

export function openFlightDirectTo() {
  if (!flight.active) return;
  if (!flight.lastPosition) {
    showToast(t('flight.direct.waitingGps'));
    return;
  }
  openDirectToDialog({
    position: { ...flight.lastPosition },
    loadDatasets: async () => {
      const [apt, nav, rpp] = await Promise.all(['apt', 'nav', 'rpp'].map((key) => getDataset(key)));
      return { apt, nav, rpp };
    },
    activeTargetId: flight.directTarget ? flight.directTargetId : null,
    activeLabel: flight.directTarget ? (flight.directTarget.name || flight.directTarget.icao) : null,
    hasRoute: (state.routePoints?.length ?? 0) > 0,
    formatDistance: formatFlightDistanceNm,
    formatBearing: headingFormat,
    onSelect: (candidate) => activateDirectTo(candidate),
    onResume: () => {
      clearDirectTo();
      refreshDestination();
    },
  });
}

function activateDirectTo(candidate) {
  if (!flight.active || !flight.lastPosition || !candidate) return;
  const isAirport = candidate.key === 'apt';
  const name = isAirport ? (candidate.name || candidate.ident) : (candidate.ident || candidate.name);
  const target = { lat: candidate.lat, lng: candidate.lng, name, icao: isAirport ? candidate.ident : '' };
  if (isAirport) target._airportFeature = candidate.feature;
  else target._notAirport = true;
  flight.directTarget = target;
  flight.directTargetId = candidate.id;
  const planned = Number(getSelectedAircraftProfile?.()?.groundSpeedKt);
  state.flightDirectTo = {
    from: { ...flight.lastPosition },
    to: { lat: target.lat, lng: target.lng },
    groundSpeedKt: directToGroundSpeedKt(flight.lastGroundSpeedKt, planned),
  };
  refreshDestination();
  redrawAfterDirectTo();
}

function redrawAfterDirectTo() {
  try {
    redrawRoute({ notifyProfile: false });
  } catch (error) {
    console.error('Direct To : redessin de la route impossible', error);
  }
}

function clearDirectTo() {
  const wasActive = Boolean(flight.directTarget || state.flightDirectTo);
  flight.directTarget = null;
  flight.directTargetId = null;
  state.flightDirectTo = null;
  if (wasActive) redrawAfterDirectTo();
}

// --- Relief et espaces devant l'avion ---

function requestTerrainAhead(pose, now) {
  const terrain = flight.terrain;
  const horizonNm = flightTerrainHorizonNm(pose.speed);
  const track = flight.displayedTrack;
  const changed = !terrain.position
    || distNM(terrain.position, flight.lastPosition) >= TERRAIN_MIN_MOVE_NM
    || Math.abs(((track - terrain.trackDeg + 540) % 360) - 180) >= TERRAIN_MIN_TURN_DEG
    || Math.abs(horizonNm - terrain.horizonNm) >= TERRAIN_MIN_HORIZON_CHANGE_NM;
  const elapsed = now - terrain.atSec;
  if (elapsed < TERRAIN_MIN_REFRESH_SECONDS || (elapsed < TERRAIN_REFRESH_SECONDS && !changed)) return;
  terrain.atSec = now;
  terrain.position = { ...flight.lastPosition };
  terrain.trackDeg = track;
  terrain.horizonNm = horizonNm;
  terrain.counter += 1;
  const request = terrain.counter;
  const samples = buildAheadTerrainSamples(flight.lastPosition, track, horizonNm);
  if (samples.length === 0) return;
  Promise.all([
    fetchTerrariumElevations(samples),
    Promise.resolve().then(() => getAirspaceFeaturesForProfileSamples(samples)).catch(() => []),
  ])
    .then(([elevations, hits]) => {
      if (!flight.active || flight.terrain.counter !== request) return;
      const profile = samples
        .map((sample, i) => ({ ...sample, altitudeFt: elevations?.[i] }))
        .filter((sample) => Number.isFinite(sample.altitudeFt));
      const sections = buildAirspaceSections(profile, hits);
      flight.terrainAhead = { profile, sections };
      flight.zoneRows = zoneFrequencyRows(sections, flight.altitudeFt);
      drawZoneFrequencies(flight.hud, flight.zoneRows);
      verticalProfile.setVerticalProfileFlightTerrain?.(profile, sections);
    })
    .catch((error) => {
      if (!flight.active || flight.terrain.counter !== request) return;
      console.warn('Fréquences des zones indisponibles:', error);
      flight.zoneRows = [];
      drawZoneFrequencies(flight.hud, []);
    });
}

// --- Gestes et écoutes ---

function bindMapGestures(container) {
  const gestures = flight.gestures;
  const options = { capture: true, passive: true };
  container.addEventListener('pointerdown', (event) => flight.active && gestures.pointerDown(event.pointerId, event.clientX, event.clientY), options);
  container.addEventListener('pointermove', (event) => flight.active && gestures.pointerMove(event.pointerId, event.clientX, event.clientY), options);
  for (const type of ['pointerup', 'pointercancel']) {
    container.addEventListener(type, (event) => flight.active && gestures.pointerUp(event.pointerId), options);
  }
  // Vues web sans événements de pointeur : les touchers font de même.
  if (typeof globalThis.PointerEvent !== 'function') {
    const each = (event, run) => {
      for (const touch of event.changedTouches ?? []) run(touch);
    };
    container.addEventListener('touchstart', (event) => flight.active && each(event, (touch) => gestures.pointerDown(`t${touch.identifier}`, touch.clientX, touch.clientY)), options);
    container.addEventListener('touchmove', (event) => flight.active && each(event, (touch) => gestures.pointerMove(`t${touch.identifier}`, touch.clientX, touch.clientY)), options);
    for (const type of ['touchend', 'touchcancel']) {
      container.addEventListener(type, (event) => flight.active && each(event, (touch) => gestures.pointerUp(`t${touch.identifier}`)), options);
    }
  }
  container.addEventListener('wheel', () => flight.active && gestures.wheel(), options);
}

function bindDestinationEvents(container) {
  if (container.dataset.flightDestinationEvents) return;
  container.dataset.flightDestinationEvents = '1';
  const hit = (event) => {
    if (!flight.active || !flight.hud?.mobile) return -1;
    if (event.target?.closest?.('.flight-plane')) return -1;
    const map = renderer();
    const box = container.getBoundingClientRect();
    const target = { x: event.clientX - box.left, y: event.clientY - box.top };
    const points = (state.routePoints ?? []).map((point) => map?.project([point.lng, point.lat]) ?? null);
    return flightWaypointIndexAtContainerPoint(target, points, map?.getZoom?.());
  };
  const select = (event, index) => {
    selectDestinationIndex(index);
    event.preventDefault();
    event.stopPropagation();
  };
  container.addEventListener('dblclick', (event) => {
    const index = hit(event);
    if (index >= 0) select(event, index);
  }, { capture: true });
  let lastTap = { at: -Infinity, index: -1 };
  container.addEventListener('pointerup', (event) => {
    if (event.pointerType === 'mouse') return;
    const index = hit(event);
    if (index < 0) return;
    const at = gestureTimeMs(event);
    if (at - lastTap.at <= DOUBLE_TAP_MS && lastTap.index === index) {
      lastTap = { at: -Infinity, index: -1 };
      select(event, index);
    } else {
      lastTap = { at, index };
    }
  }, { capture: true });
}

function bindRendererEvents(map) {
  for (const type of ['dragstart', 'zoomstart']) {
    map.on(type, (event) => {
      // Seuls les gestes du pilote comptent, pas les mouvements demandés par le code.
      if (flight.active && event?.originalEvent) flight.gestures.mapGestureStart(type);
    });
  }
  for (const [type, start] of [['dragend', 'dragstart'], ['zoomend', 'zoomstart']]) {
    map.on(type, () => {
      if (flight.gestures.mapGestures.has(start)) flight.gestures.mapGestureEnd(start);
    });
  }
  map.on('style.load', () => {
    if (!flight.active || !flight.marker) return;
    flight.vectorInstalled = false;
    installVectorLayers(map);
  });
  map.on('zoom', () => {
    if (flight.active && flight.destinationMarker) refreshDestination();
  });
}

export function initFlightMode() {
  if (flight.bound) return;
  if (!state.map) throw new Error('carte absente');
  flight.bound = true;
  flight.button = createButton();
  updateButton();
  flight.gestures = new FlightGestures({
    onBegin: () => {
      flight.lastCamera = null;
      if (flight.follow) setFollow(false);
    },
    onEnd: () => {
      flight.lastCamera = null;
    },
    canRecenter: () => flight.active && !flight.follow,
    onRecenter: () => {
      setFollow(true);
      applyCamera();
    },
  });
  const container = mapContainer();
  if (container) {
    bindMapGestures(container);
    bindDestinationEvents(container);
  }
  const map = renderer();
  if (map) bindRendererEvents(map);
  document.addEventListener(WEBGL_CONTEXT_LOST_EVENT, () => flight.active && showToast(t('flight.webgl.lost')));
  document.addEventListener(WEBGL_CONTEXT_RESTORED_EVENT, () => flight.active && showToast(t('flight.webgl.restored')));
  globalThis.addEventListener?.('resize', () => forgetHudMeasures(flight.hud));
  globalThis.addEventListener?.('orientationchange', () => forgetHudMeasures(flight.hud));
}

// État lisible par les essais de bout en bout et le banc (copie, jamais la référence).
export function _flightModeSnapshot() {
  return {
    active: flight.active,
    source: state.flightPositionSource,
    follow: flight.follow,
    orientation: flight.orientation,
    initialized: Boolean(flight.tracker?.initialized),
    position: flight.lastPosition ? { ...flight.lastPosition } : null,
    displayedTrack: flight.displayedTrack,
    altitudeFt: flight.altitudeFt,
    slopeDeg: flight.slopeDeg,
    simulatorStatus: flight.simulatorStatus,
    droppedFixes: flight.droppedFixes,
    destinationIndex: flight.destinationIndex,
    directTo: state.flightDirectTo ? structuredClone(state.flightDirectTo) : null,
    terrainAhead: flight.terrainAhead ? structuredClone(flight.terrainAhead) : null,
    zoneRows: [...flight.zoneRows],
    marker: Boolean(flight.marker),
    vector: flight.vectorCoordinates ? [...flight.vectorCoordinates] : null,
    lastCamera: flight.lastCamera ? structuredClone(flight.lastCamera) : null,
    latency: flight.latency.samples.map((sample) => ({ ...sample })),
  };
}
