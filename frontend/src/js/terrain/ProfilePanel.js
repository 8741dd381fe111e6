// Panneau du profil vertical : ouverture et hauteur (préférences), ligne d'état, taux de montée et
// de descente, et la chaîne de rafraîchissement route → branches → stations → altitudes → coupes →
// plan → dessin. Le dessin et l'interaction du graphique, les données du relief et les repères de
// la carte vivent dans leurs modules ; ce module les enchaîne et tient l'état du panneau.

import {
  getSelectedAircraftProfile,
  updateSelectedAircraftPerformanceFromInputs,
} from '../aircraft/AircraftManager.js';
import { resizeVectorGlMap } from '../map/VectorGLRenderer.js';
import { state } from '../state.js';
import { isMobileLayout } from '../ui/Layout.js';
import { cancelFrame, requestFrame } from '../utils/frames.js';
import { loadPrefs, savePrefs } from '../storage/PrefsManager.js';
import { t } from '../i18n.js';
import {
  centeredAltitudeWindow,
  clearProfileChart,
  noteRouteTimedPlan,
  profileChartState,
  renderProfile,
  setChartMessage,
  setProfileView,
  updateChartMetrics,
} from './ProfileChart.js';
import {
  buildAirspaceSections,
  buildProfileFromSegmentCache,
  buildProfileSamples,
  buildRouteSegments,
  classifyProfileSurfaceTypes,
  clearProfileSegmentCache,
  summarizeProfile,
  waterSurfaceIntervals,
  withProfileSegmentCacheSetAside,
} from './ProfileData.js';
import { decodeTrackPoints } from '../flight/FlightRecorder.js';
import { removeTrackLineStyle, renderFlightAircraft, renderModeProfile, trackReplayGeometry } from './ProfileModes.js';
import { installProfileChartInteraction } from './ProfileInteraction.js';
import {
  clearWeatherProfile, connectProfileWeather, installProfileWeatherHooks, profileWeatherShown, refreshProfileWeatherButton,
  renderWeatherProfile, setProfileWeatherReplay, syncProfileWeatherAfterLoad,
} from './ProfileWeather.js';
import {
  clearVerticalPlanMapMarkers,
  connectVerticalPlanMapMarkers,
  renderVerticalPlanMapMarkers,
} from './VerticalPlanMapMarkers.js';
import {
  DEFAULT_PLAN_GROUND_SPEED_KT,
  ensureVerticalPlan,
  planKey,
  verticalProfileRoutePoints,
} from './VerticalPlan.js';
import { DEFAULT_RATE_FPM } from '../route/NavigationDocument.js';

export const PROFILE_DEFAULT_HEIGHT_PX = 258;
export const PROFILE_HEIGHT_STORAGE_KEY = 'ventrel_vertical_profile_height_v1';
export const PROFILE_REFRESH_DELAY_MS = 250;
export const PROFILE_STEP_NM = 0.5;
const HEIGHT_BOUNDS = Object.freeze({
  desktop: { minPx: 210, share: 0.7 },
  mobile: { minPx: 140, share: 0.85 },
});
const LAYOUT_SYNC_LATE_MS = 120;
const LOW_CLEARANCE_FT = 500;
const SAFE_ALTITUDE_REFERENCE_FT = 2500;
const OPEN_PREF = 'verticalProfileOpen';
const HEIGHT_PREF = 'verticalProfileHeight';

const finite = (value) => typeof value === 'number' && Number.isFinite(value);
const doc = () => globalThis.document ?? null;
const byId = (id) => doc()?.getElementById?.(id) ?? null;

// --- État du panneau -----------------------------------------------------------------------------

function freshPanelState() {
  return {
    initialized: false,
    open: false,
    heightPx: PROFILE_DEFAULT_HEIGHT_PX,
    profile: null,
    sections: [],
    waterIntervals: [],
    planProfile: null,
    alternatePlanProfile: null,
    effectiveConstraints: [],
    routeKey: null,
    sequence: 0,
    loading: false,
    refreshTimer: null,
    reloadTimer: null,
    frame: null,
    queuedDraw: null,
    resizing: false,
    interaction: null,
    lastDrawMs: null,
  };
}

let panel = freshPanelState();
// Sources des altitudes et des espaces (celles de la page sans remplacement ; les essais en posent).
let dataSources = {};

export function _setProfileDataSources(sources = {}) {
  dataSources = { ...sources };
}

// État lu par les autres parties du profil (impression, météo, mode vol).
export function verticalProfilePanelState() {
  return {
    open: panel.open,
    heightPx: panel.heightPx,
    profile: panel.profile,
    view: profileChartState().view,
    planProfile: panel.planProfile,
    alternatePlanProfile: panel.alternatePlanProfile,
    sections: panel.sections,
    effectiveConstraints: panel.effectiveConstraints,
    routeKey: panel.routeKey,
    sequence: panel.sequence,
    loading: panel.loading,
    lastDrawMs: panel.lastDrawMs,
  };
}

export function isVerticalProfileOpen() {
  return panel.open;
}

// --- Hauteur --------------------------------------------------------------------------------------

export function profilePanelHeightBounds(windowHeightPx = globalThis.window?.innerHeight, mobile = isMobileLayout()) {
  const { minPx, share } = mobile ? HEIGHT_BOUNDS.mobile : HEIGHT_BOUNDS.desktop;
  const windowPx = finite(windowHeightPx) && windowHeightPx > 0 ? windowHeightPx : 0;
  return { minPx, maxPx: Math.max(minPx, Math.round(windowPx * share)) };
}

export function clampProfilePanelHeight(heightPx, windowHeightPx, mobile) {
  const { minPx, maxPx } = profilePanelHeightBounds(windowHeightPx, mobile);
  const value = finite(heightPx) ? heightPx : PROFILE_DEFAULT_HEIGHT_PX;
  return Math.round(Math.min(maxPx, Math.max(minPx, value)));
}

function storedHeightPx() {
  const prefs = loadPrefs() ?? {};
  if (finite(prefs[HEIGHT_PREF])) return prefs[HEIGHT_PREF];
  let legacy = null;
  try {
    legacy = Number.parseFloat(globalThis.localStorage?.getItem(PROFILE_HEIGHT_STORAGE_KEY) ?? '');
  } catch {
    legacy = null;
  }
  if (!finite(legacy)) return PROFILE_DEFAULT_HEIGHT_PX;
  if (legacy !== PROFILE_DEFAULT_HEIGHT_PX) persistHeight(legacy);
  return legacy;
}

function persistHeight(heightPx) {
  Promise.resolve()
    .then(() => savePrefs({ [HEIGHT_PREF]: heightPx }))
    .catch((error) => console.warn('[profil] hauteur du panneau non enregistrée:', error));
}

function publishHeight() {
  doc()?.documentElement?.style?.setProperty('--profile-height', `${panel.heightPx}px`);
}

// Hauteur posée (bornée) ; `persist` l'enregistre, `sync` refait la carte.
export function setProfilePanelHeight(heightPx, { persist = false, sync = true } = {}) {
  panel.heightPx = clampProfilePanelHeight(heightPx);
  publishHeight();
  if (persist) persistHeight(panel.heightPx);
  if (sync) syncMapLayout();
  return panel.heightPx;
}

// --- Mise en page de la carte ---------------------------------------------------------------------

// Après un changement de hauteur ou de visibilité : deux images plus tard, puis 120 ms après.
export function syncMapLayout({ markers = true } = {}) {
  const apply = () => {
    try {
      state.map?.resize?.();
      resizeVectorGlMap();
    } catch (error) {
      console.warn('[profil] carte non redimensionnée:', error);
    }
    if (markers) renderVerticalPlanMapMarkers(panel.open ? panel.planProfile ?? undefined : undefined);
  };
  requestFrame(() => requestFrame(apply));
  setTimeout(apply, LAYOUT_SYNC_LATE_MS);
}

// --- Textes --------------------------------------------------------------------------------------

export function formatProfileFeet(value) {
  return finite(value) ? `${Math.round(value)} ft` : '--';
}

function setText(id, text) {
  const element = byId(id);
  if (element) element.textContent = text;
}

export function planSuffix(plan = state.verticalPlan) {
  return Array.isArray(plan?.constraints) && plan.constraints.length > 0 ? 'contraintes altitude' : 'sans contrainte altitude';
}

function setStatus(text) {
  setText('profileStatus', text);
}

function setSummaryTexts({ totalNm = null, samples = null, maxAltFt = null, clearanceFt = null } = {}) {
  setText('profileDistance', finite(totalNm) ? `${Math.round(totalNm)} NM` : '-- NM');
  setText('profileSamples', finite(samples) && samples > 0 ? `${samples} pts` : '-- pts');
  setText('profileMaxAlt', `Terrain ${formatProfileFeet(maxAltFt)}`);
  setText('profileClearance', `Marge ${formatProfileFeet(clearanceFt)}`);
  byId('profileClearance')?.classList.toggle('bad', finite(clearanceFt) && clearanceFt < LOW_CLEARANCE_FT);
}

function hasPlanWarning() {
  return (panel.planProfile?.warnings?.length ?? 0) + (panel.alternatePlanProfile?.warnings?.length ?? 0) > 0;
}

function toggleButtons() {
  return ['profileBtn', 'mobileProfileBtn'].map(byId).filter(Boolean);
}

function refreshToggleWarning() {
  const warn = panel.open && hasPlanWarning();
  for (const button of toggleButtons()) button.classList.toggle('profile-status-warn', warn);
}

const refreshWeatherButton = () => refreshProfileWeatherButton();

// Ce que la météo du profil demande : les points du profil (dégagement compris) et son relief.
function weatherContext() {
  if (!panel.open || !Array.isArray(panel.profile) || panel.profile.length < 2) return null;
  return { points: verticalProfileRoutePoints(), profile: panel.profile, suffix: planSuffix() };
}

// --- Ouverture -----------------------------------------------------------------------------------

export function setVerticalProfileOpen(open, { persist = true } = {}) {
  const opened = open === true;
  panel.open = opened;
  const element = byId('verticalProfilePanel');
  if (element) {
    element.hidden = !opened;
    element.classList.toggle('open', opened);
  }
  for (const button of toggleButtons()) {
    button.classList.toggle('active', opened);
    button.setAttribute('aria-pressed', String(opened));
  }
  doc()?.body?.classList.toggle('profile-open', opened);
  if (persist) {
    Promise.resolve()
      .then(() => savePrefs({ [OPEN_PREF]: opened }))
      .catch((error) => console.warn('[profil] ouverture du panneau non enregistrée:', error));
  }
  if (!opened) {
    panel.interaction?.removeCursor?.();
    panel.planProfile = null;
    panel.alternatePlanProfile = null;
  }
  refreshWeatherButton();
  refreshToggleWarning();
  syncMapLayout();
  if (opened) refreshVerticalProfile();
  return opened;
}

export function toggleVerticalProfile() {
  return setVerticalProfileOpen(!panel.open);
}

export function openVerticalProfile(options = {}) {
  return setVerticalProfileOpen(true, options);
}

// --- Taux ----------------------------------------------------------------------------------------

function positiveField(id, fallback) {
  const value = Number(byId(id)?.value);
  return value > 0 ? value : fallback;
}

export function groundSpeedFieldKt() {
  return positiveField('gs', DEFAULT_PLAN_GROUND_SPEED_KT);
}

// Les champs montrent les taux du plan, arrondis, sauf celui où le pilote tape.
export function fillRateInputs(plan = ensureVerticalPlan()) {
  const active = doc()?.activeElement ?? null;
  for (const [id, value] of [['profileClimbRate', plan.climbRateFpm], ['profileDescentRate', plan.descentRateFpm]]) {
    const field = byId(id);
    if (field && field !== active) field.value = String(Math.round(value));
  }
}

// Un champ en lecture seule montre le chiffre des tableaux de l'avion : il n'est pas recopié dans
// les chiffres plats de l'avion (ils gardent leur valeur).
const editableValue = (id, value) => (byId(id)?.readOnly ? undefined : value);

function applyRateInputs({ groundSpeedChanged = false } = {}) {
  const plan = ensureVerticalPlan();
  plan.climbRateFpm = positiveField('profileClimbRate', DEFAULT_RATE_FPM);
  plan.descentRateFpm = positiveField('profileDescentRate', DEFAULT_RATE_FPM);
  try {
    updateSelectedAircraftPerformanceFromInputs({
      groundSpeedKt: editableValue('gs', groundSpeedFieldKt()),
      climbRateFpm: editableValue('profileClimbRate', plan.climbRateFpm),
      descentRateFpm: editableValue('profileDescentRate', plan.descentRateFpm),
    });
  } catch (error) {
    console.warn('[profil] performance de l’avion non mise à jour:', error);
  }
  if (groundSpeedChanged) globalThis.window?.redrawRoute?.();
  if (panel.open) refreshVerticalProfile();
  else renderVerticalPlanMapMarkers();
}

function installRateInputs() {
  for (const [id, groundSpeedChanged] of [['profileClimbRate', false], ['profileDescentRate', false], ['gs', true]]) {
    const field = byId(id);
    if (!field) continue;
    field.addEventListener('change', () => applyRateInputs({ groundSpeedChanged }));
    field.addEventListener('keydown', (event) => {
      if (event.key === 'Enter') applyRateInputs({ groundSpeedChanged });
    });
  }
}

// --- Dessin --------------------------------------------------------------------------------------

const chartSvg = () => byId('profileChart');

// État vide : textes remis, message dans le graphique, données du panneau et repères retirés.
export function renderEmpty(message = 'Tracez au moins 2 points') {
  setStatus(message);
  setSummaryTexts();
  updateChartMetrics(chartSvg());
  clearProfileChart();
  setChartMessage(message);
  clearVerticalPlanMapMarkers();
  clearProfileSegmentCache();
  clearWeatherProfile();
  Object.assign(panel, {
    profile: null, sections: [], waterIntervals: [], planProfile: null, alternatePlanProfile: null, effectiveConstraints: [],
  });
  // Sans vue, le prochain dessin prend la vue par défaut du nouveau profil.
  profileChartState().view = null;
  refreshToggleWarning();
}

function drawOptions(extra = {}) {
  return {
    svg: chartSvg(),
    routePoints: state.routePoints,
    alternateAirport: state.alternateAirport,
    plan: ensureVerticalPlan(),
    groundSpeedKt: groundSpeedFieldKt(),
    aircraft: getSelectedAircraftProfile(),
    sections: panel.sections,
    waterIntervals: panel.waterIntervals,
    weatherActive: profileWeatherShown(),
    ...(panel.interaction?.drawOptions?.() ?? {}),
    ...extra,
  };
}

function clearanceOf(result, summary) {
  if (finite(result?.clearanceFt)) return result.clearanceFt;
  return SAFE_ALTITUDE_REFERENCE_FT - (summary?.maxAltFt ?? 0);
}

// Dessin du profil chargé ; les dessins « vue seule » (zoom, défilement) gardent l'eau, le plan et
// les repères de la carte.
function drawNow(resetView = false, options = {}) {
  if (panel.frame !== null) {
    cancelFrame(panel.frame);
    panel.frame = null;
    panel.queuedDraw = null;
  }
  if (activeMode()) return drawModeNow(resetView);
  const profile = panel.profile;
  if (!Array.isArray(profile) || profile.length < 2) {
    renderEmpty('Altitude indisponible');
    return null;
  }
  const viewOnly = options.viewOnly === true && !resetView;
  if (!viewOnly) {
    const classified = classifyProfileSurfaceTypes(profile);
    if (classified !== profile) panel.profile = classified;
    panel.waterIntervals = waterSurfaceIntervals(panel.profile);
  }
  const result = renderProfile(panel.profile, resetView, drawOptions({ ...options, viewOnly }));
  if (!result) return null;
  renderWeatherProfile(result.view, { deferCloudRaster: options.deferWeatherRaster === true });
  if (!viewOnly) {
    panel.planProfile = result.planProfile;
    panel.alternatePlanProfile = result.alternatePlanProfile;
    panel.effectiveConstraints = result.effectiveConstraints;
    if (!panel.resizing) renderVerticalPlanMapMarkers(panel.planProfile);
  }
  refreshToggleWarning();
  const summary = summarizeProfile(panel.profile);
  setSummaryTexts({
    totalNm: summary.totalNm, samples: summary.samples, maxAltFt: summary.maxAltFt, clearanceFt: clearanceOf(result, summary),
  });
  return result;
}

// Dessins interactifs : un par image au plus, options fondues (« vue seule » et « météo différée »
// seulement si toutes les demandes le disent).
export function scheduleProfileDraw(options = {}) {
  const queued = panel.queuedDraw;
  panel.queuedDraw = queued
    ? {
      ...queued,
      ...options,
      viewOnly: queued.viewOnly === true && options.viewOnly === true,
      deferWeatherRaster: queued.deferWeatherRaster === true && options.deferWeatherRaster === true,
      resetView: queued.resetView === true || options.resetView === true,
      keepStatus: queued.keepStatus === true && options.keepStatus === true,
    }
    : { ...options };
  if (panel.frame !== null) return;
  panel.frame = requestFrame(() => {
    panel.frame = null;
    const request = panel.queuedDraw ?? {};
    panel.queuedDraw = null;
    if (activeMode()) {
      if (panel.open) drawModeNow(request.resetView === true);
      return;
    }
    if (!panel.open || !panel.profile) return;
    drawNow(request.resetView === true, request);
    if (request.keepStatus !== true) setStatus(`Profil vertical ${planSuffix()}`);
  });
}

// --- Rafraîchissement ----------------------------------------------------------------------------

function routeKeyOf(points, plan, groundSpeedKt) {
  return ['2', planKey(plan, groundSpeedKt), ...points.map((point) => `${point.lat.toFixed(5)},${point.lng.toFixed(5)}`)].join('|');
}

export async function refreshVerticalProfile(force = false, { resetView = false, refreshAirspaces = false } = {}) {
  if (!panel.open) return;
  if (activeMode()) {
    panel.loading = false;
    refreshMode();
    return;
  }
  const plan = ensureVerticalPlan();
  fillRateInputs(plan);
  if ((state.routePoints?.length ?? 0) < 2) {
    panel.routeKey = null;
    panel.loading = false;
    renderEmpty();
    return;
  }
  panel.sequence += 1;
  const sequence = panel.sequence;
  const points = verticalProfileRoutePoints();
  const key = routeKeyOf(points, plan, groundSpeedFieldKt());
  if (!force && key === panel.routeKey && panel.profile) {
    panel.loading = false;
    return;
  }
  const startedMs = globalThis.performance?.now?.() ?? Date.now();
  const segments = buildRouteSegments(points);
  const samples = buildProfileSamples(points, PROFILE_STEP_NM);
  panel.loading = true;
  setStatus(`Chargement route ${samples.length} pts`);
  updateChartMetrics(chartSvg());
  if (!panel.profile) setChartMessage(`Chargement route · ${samples.length} pts`);
  try {
    const { profile, sampleHits } = await buildProfileFromSegmentCache(samples, segments, {
      reuseSegments: !force,
      refreshAirspaces,
      stepNm: PROFILE_STEP_NM,
      ...dataSources,
      showChartMessage: (text) => {
        if (!panel.profile) setChartMessage(text);
      },
    });
    if (sequence !== panel.sequence || !panel.open) return;
    panel.loading = false;
    if (!Array.isArray(profile) || profile.length < 2) {
      panel.routeKey = null;
      renderEmpty('Aucune altitude reçue');
      return;
    }
    panel.profile = profile;
    panel.sections = buildAirspaceSections(profile, sampleHits);
    // Le plan réparé à ce dessin change la clé : elle est prise après.
    drawNow(force || resetView);
    panel.routeKey = routeKeyOf(points, ensureVerticalPlan(), groundSpeedFieldKt());
    panel.lastDrawMs = (globalThis.performance?.now?.() ?? Date.now()) - startedMs;
    setStatus(`Profil route ${planSuffix()}`);
    syncProfileWeatherAfterLoad(weatherContext());
  } catch (error) {
    if (sequence !== panel.sequence) return;
    panel.loading = false;
    panel.routeKey = null;
    console.error('Profil vertical Terrarium', error);
    renderEmpty(error?.message ?? String(error));
  }
}

// Changement de la route : rafraîchissement 250 ms après le dernier appel ; panneau fermé, seuls
// les repères de la carte suivent.
export function scheduleRefresh(options = {}) {
  panel.routeKey = null;
  clearWeatherProfile();
  panel.loading = (state.routePoints?.length ?? 0) >= 2;
  clearVerticalPlanMapMarkers();
  panel.planProfile = null;
  panel.alternatePlanProfile = null;
  if (panel.refreshTimer !== null) clearTimeout(panel.refreshTimer);
  panel.refreshTimer = setTimeout(() => {
    panel.refreshTimer = null;
    refreshVerticalProfile(false, options);
  }, PROFILE_REFRESH_DELAY_MS);
}

export function verticalProfileRouteChanged(options = {}) {
  noteRouteTimedPlan(ensureVerticalPlan(), groundSpeedFieldKt());
  fillRateInputs();
  if (panel.open) {
    scheduleRefresh(options);
    return;
  }
  refreshWeatherButton();
  renderVerticalPlanMapMarkers();
}

// --- Mode vol et rejeu d'un vol ------------------------------------------------------------------

const FLIGHT_WAITING = Object.freeze({
  status: 'Acquisition du terrain devant l’avion…',
  message: 'Terrain des 10 prochaines minutes en cours de chargement',
});

function freshFlightState() {
  return { active: false, profile: [], sections: [], drawn: false, aircraft: null };
}

function freshReplayState(sequence = 0) {
  return {
    active: false, track: null, polyline: [], altitudePoints: [], maxAltFt: null, profile: null, sections: [],
    drawn: false, loaded: false, loading: false, error: null, sequence,
  };
}

const modes = { flight: freshFlightState(), replay: freshReplayState() };

// Le mode vol passe avant le rejeu.
function activeMode() {
  if (modes.flight.active) return 'flight';
  return modes.replay.active ? 'replay' : null;
}

// Entrer ou sortir d'un mode : le profil et le plan de la route sont oubliés (ses branches gardées
// restent), toute lecture de la route en cours est périmée.
function leaveRouteDrawing() {
  panel.sequence += 1;
  panel.loading = false;
  if (panel.refreshTimer !== null) clearTimeout(panel.refreshTimer);
  panel.refreshTimer = null;
  profileChartState().view = null;
  panel.interaction?.removeCursor?.();
  clearVerticalPlanMapMarkers();
  Object.assign(panel, {
    profile: null, sections: [], waterIntervals: [], planProfile: null, alternatePlanProfile: null, effectiveConstraints: [],
    routeKey: null,
  });
}

function setModeTexts({ status, distance = '-- NM', samples = '-- pts', terrain = 'Terrain --', clearance = 'Marge --' }) {
  setStatus(status);
  setText('profileDistance', distance);
  setText('profileSamples', samples);
  setText('profileMaxAlt', terrain);
  setText('profileClearance', clearance);
  byId('profileClearance')?.classList.remove('bad');
}

function modeWaiting({ status, message, distance, clearance }) {
  setModeTexts({ status, distance, clearance });
  updateChartMetrics(chartSvg());
  clearProfileChart();
  setChartMessage(message);
}

function replayMaxAltText() {
  return t('tracks.profile.maxAlt', { alt: formatProfileFeet(modes.replay.maxAltFt) });
}

function drawModeNow(resetView = false) {
  const mode = activeMode();
  if (mode === 'flight') {
    const flight = modes.flight;
    if (flight.profile.length < 2) {
      modeWaiting({ ...FLIGHT_WAITING, distance: '10 min' });
      return null;
    }
    const view = renderModeProfile(flight.profile, resetView || !flight.drawn, {
      svg: chartSvg(), mode: 'flight', sections: flight.sections, aircraft: flight.aircraft,
    });
    if (!view) return null;
    flight.drawn = true;
    // Le zoom vertical garde la fenêtre centrée sur l'avion.
    if (finite(flight.aircraft?.altitudeFt)) {
      const centred = centeredAltitudeWindow(flight.aircraft.altitudeFt, view.yMaxFt - view.yMinFt);
      if (Math.abs(centred.yMinFt - view.yMinFt) > 0.5) {
        Object.assign(profileChartState().view, centred);
        renderModeProfile(flight.profile, false, { svg: chartSvg(), mode: 'flight', sections: flight.sections, aircraft: flight.aircraft });
      }
    }
    renderFlightAircraft(flight.aircraft, { flightMode: true });
    const summary = summarizeProfile(flight.profile);
    const clearance = finite(flight.aircraft?.altitudeFt) && finite(summary.maxAltFt)
      ? flight.aircraft.altitudeFt - summary.maxAltFt : null;
    setModeTexts({
      status: 'Mode vol · terrain des 10 prochaines minutes',
      distance: `${summary.totalNm.toFixed(1)} NM · 10 min`,
      samples: `${summary.samples} pts`,
      terrain: `Terrain ${formatProfileFeet(summary.maxAltFt)}`,
      clearance: `Marge ${formatProfileFeet(clearance)}`,
    });
    byId('profileClearance')?.classList.toggle('bad', finite(clearance) && clearance < LOW_CLEARANCE_FT);
    return view;
  }
  if (mode === 'replay') {
    const replay = modes.replay;
    if (!replay.profile) return null;
    const view = renderModeProfile(replay.profile, resetView || !replay.drawn, {
      svg: chartSvg(), mode: 'replay', sections: replay.sections, altitudePoints: replay.altitudePoints, maxAltFt: replay.maxAltFt,
    });
    if (!view) return null;
    replay.drawn = true;
    renderFlightAircraft(null);
    const summary = summarizeProfile(replay.profile);
    setModeTexts({
      status: t('tracks.profile.status', { name: replay.track?.name ?? '' }),
      distance: `${Math.round(summary.totalNm)} NM`,
      samples: `${summary.samples} pts`,
      terrain: `Terrain ${formatProfileFeet(summary.maxAltFt)}`,
      clearance: replayMaxAltText(),
    });
    return view;
  }
  return null;
}

async function loadTrackReplayProfile() {
  const replay = modes.replay;
  if (replay.polyline.length < 2) {
    replay.loaded = true;
    replay.error = t('tracks.profile.empty');
    modeWaiting({ status: replay.error, message: replay.error });
    return;
  }
  replay.sequence += 1;
  const sequence = replay.sequence;
  const track = replay.track;
  replay.loading = true;
  const loading = t('tracks.profile.loading');
  modeWaiting({ status: loading, message: loading, clearance: replayMaxAltText() });
  try {
    const points = replay.polyline;
    const { profile, sampleHits } = await withProfileSegmentCacheSetAside(() => buildProfileFromSegmentCache(
      buildProfileSamples(points, PROFILE_STEP_NM), buildRouteSegments(points),
      { reuseSegments: false, stepNm: PROFILE_STEP_NM, ...dataSources },
    ));
    if (sequence !== modes.replay.sequence || modes.replay.track !== track) return;
    replay.loading = false;
    replay.loaded = true;
    if (!Array.isArray(profile) || profile.length < 2) throw new Error('Aucune altitude reçue');
    replay.profile = profile;
    replay.sections = buildAirspaceSections(profile, sampleHits);
    refreshVerticalProfile();
  } catch (error) {
    if (sequence !== modes.replay.sequence || modes.replay.track !== track) return;
    replay.loading = false;
    replay.loaded = true;
    replay.error = error?.message ?? String(error);
    console.error('Profil vertical trace', error);
    modeWaiting({ status: replay.error, message: replay.error });
  }
}

function refreshMode() {
  const mode = activeMode();
  if (mode === 'flight') {
    drawModeNow(!modes.flight.drawn);
    return;
  }
  const replay = modes.replay;
  if (replay.profile) drawModeNow(!replay.drawn);
  else if (!replay.loaded && !replay.loading) loadTrackReplayProfile();
  else if (replay.error) modeWaiting({ status: replay.error, message: replay.error });
}

// Retour à la route : vue remise à zéro quand le panneau est ouvert, sinon seuls les repères.
function backToRoute() {
  if (panel.open) refreshVerticalProfile(true, { resetView: true });
  else renderVerticalPlanMapMarkers();
}

export function setVerticalProfileFlightMode(active) {
  const entering = active === true;
  if (modes.flight.active === entering) return;
  leaveRouteDrawing();
  modes.flight = freshFlightState();
  modes.flight.active = entering;
  refreshToggleWarning();
  if (entering) {
    if (panel.open) modeWaiting({ ...FLIGHT_WAITING, distance: '10 min' });
    return;
  }
  renderFlightAircraft(null);
  if (modes.replay.active) {
    modes.replay.drawn = false;
    if (panel.open) refreshMode();
    return;
  }
  backToRoute();
}

export function setVerticalProfileFlightTerrain(profile = [], airspaceSections = []) {
  const flight = modes.flight;
  if (!flight.active) return;
  const previousTotalNm = flight.profile.length ? flight.profile[flight.profile.length - 1].distanceNm : null;
  flight.profile = (Array.isArray(profile) ? profile : []).filter((sample) => finite(sample?.distanceNm) && finite(sample?.altitudeFt));
  flight.sections = Array.isArray(airspaceSections) ? airspaceSections : [];
  if (!panel.open) return;
  if (flight.profile.length < 2) {
    modeWaiting({ ...FLIGHT_WAITING, distance: '10 min' });
    return;
  }
  // Un pilote qui n'a pas zoomé voit toujours les dix minutes entières.
  const view = profileChartState().view;
  const totalNm = flight.profile[flight.profile.length - 1].distanceNm;
  if (flight.drawn && view && finite(previousTotalNm)) {
    const wholeHorizon = Math.abs(view.xMinNm) <= 0.05
      && Math.abs(view.xMaxNm - previousTotalNm) <= Math.max(0.05, previousTotalNm * 0.01);
    if (wholeHorizon) {
      view.xMinNm = 0;
      view.xMaxNm = totalNm;
    }
  }
  drawModeNow(!flight.drawn);
}

export function setVerticalProfileFlightAircraft(aircraft = null) {
  const flight = modes.flight;
  if (!aircraft) {
    flight.aircraft = null;
    renderFlightAircraft(null);
    return;
  }
  flight.aircraft = {
    distanceNm: flight.active ? 0 : (finite(aircraft.distanceNm) ? aircraft.distanceNm : Number.NaN),
    altitudeFt: finite(aircraft.altitudeFt) ? aircraft.altitudeFt : Number.NaN,
    slopeDeg: finite(aircraft.slopeDeg) ? aircraft.slopeDeg : 0,
    groundSpeedKt: finite(aircraft.groundSpeedKt) ? aircraft.groundSpeedKt : 0,
  };
  if (!flight.active) return;
  const view = profileChartState().view;
  if (view && finite(flight.aircraft.altitudeFt)) {
    const centred = centeredAltitudeWindow(flight.aircraft.altitudeFt, view.yMaxFt - view.yMinFt);
    if (Math.abs(centred.yMinFt - view.yMinFt) > 0.5 && panel.open && flight.profile.length >= 2) {
      Object.assign(view, centred);
      scheduleProfileDraw({ viewOnly: true });
      return;
    }
  }
  renderFlightAircraft(flight.aircraft, { flightMode: true });
}

export function setVerticalProfileTrack(track = null) {
  if (!track && !modes.replay.active) return;
  leaveRouteDrawing();
  setProfileWeatherReplay(Boolean(track));
  if (track) {
    const geometry = trackReplayGeometry(decodeTrackPoints(track));
    modes.replay = {
      ...freshReplayState(modes.replay.sequence + 1), active: true, track, ...geometry,
    };
    refreshToggleWarning();
    if (panel.open) refreshVerticalProfile();
    return;
  }
  modes.replay = freshReplayState(modes.replay.sequence + 1);
  removeTrackLineStyle(chartSvg());
  refreshToggleWarning();
  if (activeMode() === 'flight') return;
  backToRoute();
}

// État lu par les essais.
export function verticalProfileModeState() {
  return {
    mode: activeMode(),
    flight: { ...modes.flight },
    replay: { ...modes.replay },
  };
}

// --- Poignée de hauteur ----------------------------------------------------------------------------

function installResizeGrip() {
  const grip = byId('profileResizeGrip');
  if (!grip) return;
  let drag = null;
  grip.addEventListener('pointerdown', (event) => {
    if (event.button !== undefined && event.button !== 0) return;
    event.preventDefault();
    const svg = chartSvg();
    drag = {
      pointerId: event.pointerId,
      startY: event.clientY,
      startHeightPx: panel.heightPx,
      startSvgPx: svg?.getBoundingClientRect?.().height ?? 0,
      startView: profileChartState().view ? { ...profileChartState().view } : null,
    };
    grip.setPointerCapture?.(event.pointerId);
    panel.resizing = true;
    doc()?.body?.classList.add('profile-resizing');
  });
  grip.addEventListener('pointermove', (event) => {
    if (!drag || event.pointerId !== drag.pointerId) return;
    const height = setProfilePanelHeight(drag.startHeightPx + (drag.startY - event.clientY), { sync: false });
    // L'altitude par pixel reste : le panneau montre plus ou moins d'altitudes, sans zoomer.
    const view = drag.startView;
    if (view && drag.startSvgPx > 0) {
      const ratio = (drag.startSvgPx + (height - drag.startHeightPx)) / drag.startSvgPx;
      setProfileView({ ...view, yMaxFt: view.yMinFt + (view.yMaxFt - view.yMinFt) * Math.max(0.05, ratio) });
      scheduleProfileDraw({ viewOnly: true, deferWeatherRaster: true });
    }
  });
  const finish = (event) => {
    if (!drag || event.pointerId !== drag.pointerId) return;
    drag = null;
    panel.resizing = false;
    doc()?.body?.classList.remove('profile-resizing');
    persistHeight(panel.heightPx);
    syncMapLayout();
  };
  grip.addEventListener('pointerup', finish);
  grip.addEventListener('pointercancel', finish);
}

// --- Démarrage -----------------------------------------------------------------------------------

function installInteraction() {
  const svg = chartSvg();
  if (!svg) return;
  updateChartMetrics(svg);
  panel.interaction = installProfileChartInteraction(svg, {
    panel: byId('verticalProfilePanel') ?? svg,
    redraw: (options) => scheduleProfileDraw(options),
    onPlanChanged: () => {},
  });
  connectVerticalPlanMapMarkers({
    activePlanProfile: () => (panel.open ? panel.planProfile : null),
    selectedConstraintId: () => panel.interaction?.selectedConstraintId?.() ?? null,
    chartDraggingConstraintIds: () => {
      const id = panel.interaction?.drawOptions?.()?.editingConstraintId;
      return id ? [id] : [];
    },
    selectConstraint: (id) => panel.interaction?.select?.(id),
    deleteSelectedConstraint: () => panel.interaction?.deleteSelected?.(),
    redrawProfile: () => {
      if (panel.open && panel.profile) scheduleProfileDraw({ deferWeatherRaster: true });
    },
  });
}

function installListeners() {
  toggleButtons().forEach((button) => button.addEventListener('click', () => toggleVerticalProfile()));
  doc()?.addEventListener('ventrel:oaci-data-changed', () => {
    clearProfileSegmentCache();
    panel.routeKey = null;
    if (panel.reloadTimer !== null) clearTimeout(panel.reloadTimer);
    panel.reloadTimer = setTimeout(() => {
      panel.reloadTimer = null;
      refreshVerticalProfile(true);
    }, PROFILE_REFRESH_DELAY_MS);
  });
  doc()?.addEventListener('ventrel:language-changed', refreshWeatherButton);
  doc()?.addEventListener('ventrel:fpl-edit-mode', () => {
    if (panel.open) renderVerticalPlanMapMarkers(panel.planProfile ?? undefined);
  });
  const map = state.map;
  map?.on?.('zoomend moveend', () => renderVerticalPlanMapMarkers(undefined, { skipIfUnchanged: true }));
  // L'eau de la carte arrive avec ses tuiles : reclassée quand le moteur se repose.
  map?.getMaplibreMap?.()?.on?.('idle', () => {
    if (!panel.open || !panel.profile || panel.loading) return;
    const classified = classifyProfileSurfaceTypes(panel.profile);
    if (classified === panel.profile) return;
    panel.profile = classified;
    scheduleProfileDraw({ deferWeatherRaster: true });
  });
  globalThis.window?.addEventListener?.('resize', () => {
    const before = panel.heightPx;
    if (setProfilePanelHeight(before, { sync: false }) !== before) persistHeight(panel.heightPx);
    syncMapLayout();
  });
}

export function initVerticalProfile() {
  if (panel.initialized) return;
  panel.initialized = true;
  panel.heightPx = clampProfilePanelHeight(storedHeightPx());
  publishHeight();
  fillRateInputs(ensureVerticalPlan());
  installRateInputs();
  installResizeGrip();
  installInteraction();
  installListeners();
  if (globalThis.window) globalThis.window._verticalProfileRouteChanged = verticalProfileRouteChanged;
  connectProfileWeather({
    redraw: (options) => {
      if (panel.open && panel.profile) scheduleProfileDraw({ ...options, keepStatus: true });
    },
    status: setStatus,
    profile: weatherContext,
    isOpen: () => panel.open,
    open: () => setVerticalProfileOpen(true),
  });
  installProfileWeatherHooks();
  refreshWeatherButton();
  renderEmpty();
}

// Pour les essais.
export function _resetProfilePanel() {
  if (panel.refreshTimer !== null) clearTimeout(panel.refreshTimer);
  if (panel.reloadTimer !== null) clearTimeout(panel.reloadTimer);
  panel.interaction?.uninstall?.();
  panel = freshPanelState();
  modes.flight = freshFlightState();
  modes.replay = freshReplayState();
}
