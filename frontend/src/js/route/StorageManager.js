// Les navigations du pilote : liste, création, ouverture, renommage, suppression, sauvegarde
// automatique une seconde après chaque modification, rechargement après une synchronisation.
// La base native fait foi ; sans back-end, le stockage local `ventrel_navs`.

import {
  aircraftDisplayName,
  aircraftProfileById,
  getSelectedAircraftProfile,
  selectAircraftProfileById,
  selectedAircraftId,
} from '../aircraft/AircraftManager.js';
import { navigationPerformance } from '../aircraft/AircraftPerformance.js';
import { getDateLocale, t } from '../i18n.js';
import { getAirspacePressCardData, loadAirspacePressCards } from '../map/VectorOverlayManager.js';
import { state } from '../state.js';
import {
  dbDeleteNavigation,
  dbGetNavigations,
  dbGetSettings,
  dbPutNavigation,
  dbPutNavigations,
  hasNativeDb,
} from '../storage/DbClient.js';
import { loadPrefs, savePrefs } from '../storage/PrefsManager.js';
import { attachAirfieldPicker, pickedAirfield, setPickedAirfield } from '../tools/AirfieldPicker.js';
import { getAnnotations, loadAnnotations } from '../tools/AnnotationManager.js';
import { nearestAirfield } from '../tools/SearchManager.js';
import { showAppAlert } from '../ui/AppAlert.js';
import { deleteConfirmation } from '../ui/DeleteConfirm.js';
import { openProfileHeightPx } from '../ui/Layout.js';
import { closePanel } from '../ui/PanelManager.js';
import { getInvoke } from '../utils/bridge.js';
import { offerDownload } from '../utils/download.js';
import { getMagneticDeclination } from '../utils/geo.js';
import {
  DEFAULT_RATE_FPM,
  buildNavDocument,
  cleanAlternateConstraint,
  cleanConstraints,
  cleanHdgPositions,
  importedNavDocument,
  latLngOrNull,
  newNavId,
  normalizeNavDocument,
  plannedDepartureMs,
  routeContent,
  routeDistanceNm,
  serializedContent,
  tickIntervalOf,
  validRoutePoints,
} from './NavigationDocument.js';
import { DEFAULT_EXPORT_KEY, encryptNavFile, exportKeyFrom, navFileName, navFileText } from './NavigationFile.js';
import { renderActiveRouteSummary } from './ActiveRoutePanel.js';
import { initialRoutePoints, setTickInterval } from './RouteManager.js';
import { redrawRoute } from './RouteRenderer.js';
import { createRouteTiming } from './RouteTiming.js';

export { validRoutePoints };

export const NAVS_STORAGE_KEY = 'ventrel_navs';
// Posée une fois la première recopie vers la base faite : vider la base ensuite (suppressions,
// purge à la déconnexion) ne fait pas revenir l'ancienne copie du navigateur.
export const NAVS_MIGRATED_KEY = 'ventrel_navs_migrated';
export const AUTOSAVE_DELAY_MS = 1000;
export const ROW_CLICK_DELAY_MS = 220;
const SAVE_PANEL_ID = 'savePanel';
const FIT_MAX_ZOOM = 11;
const MINUTES_PER_HOUR = 60;

let navs = [];
let storageReady = false;
let autosaveTimer = null;
let shownDate = null;
let shownContent = null;
let rowClickTimer = null;

const errorText = (error) => error?.message ?? String(error);
const element = (id) => globalThis.document?.getElementById(id) ?? null;

// --- Stockage -------------------------------------------------------------------------------------

function nativeMode() {
  return hasNativeDb();
}

function readBrowserList() {
  let parsed;
  try {
    parsed = JSON.parse(globalThis.localStorage?.getItem(NAVS_STORAGE_KEY) ?? '[]');
  } catch {
    parsed = [];
  }
  if (!Array.isArray(parsed)) parsed = [];
  let assigned = false;
  const list = parsed.map((raw, index) => {
    const { doc, assignedId } = normalizeNavDocument(raw, index);
    assigned ||= assignedId;
    return doc;
  });
  if (assigned) writeBrowserList(list);
  return list;
}

function writeBrowserList(list) {
  globalThis.localStorage?.setItem(NAVS_STORAGE_KEY, JSON.stringify(list));
}

function getNavs() {
  if (nativeMode() && storageReady) return navs;
  return readBrowserList();
}

function completeList(list) {
  return list.map((raw, index) => normalizeNavDocument(raw, index).doc);
}

function migrationDone() {
  return globalThis.localStorage?.getItem(NAVS_MIGRATED_KEY) === '1';
}

function markMigrationDone() {
  globalThis.localStorage?.setItem(NAVS_MIGRATED_KEY, '1');
}

async function persistDocument(doc, list) {
  if (nativeMode()) await dbPutNavigation(doc);
  else writeBrowserList(list);
}

async function removeDocument(id, list) {
  if (nativeMode()) await dbDeleteNavigation(id);
  else writeBrowserList(list);
}

// Une lecture de la base qui échoue (ligne illisible, erreur du magasin) n'est pas une base
// vide : elle lève, et l'appelant ne remplace rien.
async function readStoredList() {
  const list = await dbGetNavigations();
  if (!Array.isArray(list)) throw new Error('réponse de la base inattendue pour les navigations');
  return completeList(list);
}

let listeningToRedraws = false;

export async function initStorage() {
  storageReady = false;
  if (globalThis.window) globalThis.window._navAutomaticChange = applyAutomaticRouteChange;
  if (!listeningToRedraws && globalThis.document) {
    listeningToRedraws = true;
    globalThis.document.addEventListener('ventrel:route-redrawn', refreshOpenDuration);
  }
  if (!nativeMode()) {
    navs = readBrowserList();
    storageReady = true;
    return;
  }
  let stored;
  try {
    stored = await readStoredList();
  } catch (error) {
    console.error('[sqlite] lecture navigations:', error);
    navs = [];
    storageReady = true;
    return;
  }
  if (stored.length > 0 || migrationDone()) {
    navs = stored;
    markMigrationDone();
    storageReady = true;
    return;
  }
  const browser = readBrowserList();
  navs = browser;
  storageReady = true;
  if (browser.length === 0) {
    markMigrationDone();
    return;
  }
  try {
    await dbPutNavigations(browser);
    markMigrationDone();
  } catch (error) {
    // Déjà journalisé par le client ; la prochaine ouverture retentera la recopie.
    console.warn('[sqlite] recopie des navigations du navigateur non faite:', error);
  }
}

// --- Contenu courant --------------------------------------------------------------------------------

function currentContent() {
  return routeContent({
    aircraftId: selectedAircraftId(),
    annotations: getAnnotations() ?? [],
    airspaceCards: getAirspacePressCardData() ?? [],
  });
}

function currentView() {
  const map = state.map;
  try {
    const center = map?.getCenter?.();
    return { center: center ? { lat: center.lat, lng: center.lng } : null, zoom: map?.getZoom?.() };
  } catch {
    return {};
  }
}

function rememberLastNav(doc) {
  savePrefs({ lastNavId: doc.id, lastNavName: doc.name, lastNavDate: doc.date })
    .catch((error) => console.warn('[prefs] dernière navigation non gardée:', error));
}

function markClean() {
  globalThis.window?._navDirty?.(false);
}

function hasPendingChanges() {
  if (autosaveTimer !== null) return true;
  if (state.currentNavId === null) return false;
  return serializedContent(currentContent()) !== shownContent;
}

// Réécriture automatique de la route (altitudes des extrémités qui suivent le relief) : tant que le
// pilote n'a rien changé, elle devient le contenu montré, si bien qu'ouvrir une navigation ne la
// redate jamais ; elle sera écrite avec la prochaine modification du pilote.
export function applyAutomaticRouteChange(apply) {
  const untouched = state.currentNavId !== null && !hasPendingChanges();
  apply();
  if (untouched) shownContent = serializedContent(currentContent());
  else if (state.currentNavId !== null) globalThis.window?._navDirty?.(true);
}

// --- Sauvegarde automatique -------------------------------------------------------------------------

export function scheduleAutosave() {
  if (state.currentNavId === null) return;
  if (autosaveTimer !== null) clearTimeout(autosaveTimer);
  autosaveTimer = setTimeout(() => {
    autosaveTimer = null;
    saveCurrent().catch((error) => console.error('[autosave] échec:', error));
  }, AUTOSAVE_DELAY_MS);
}

export function cancelAutosave() {
  if (autosaveTimer !== null) clearTimeout(autosaveTimer);
  autosaveTimer = null;
}

async function saveCurrent({ refreshList = true } = {}) {
  const list = getNavs();
  const index = list.findIndex((doc) => doc.id === state.currentNavId);
  if (index < 0) {
    state.currentNavId = null;
    state.currentNavName = null;
    return;
  }
  const content = currentContent();
  const stored = list[index];
  const doc = buildNavDocument(
    { id: stored.id, name: stored.name, date: new Date().toISOString(), sortOrder: stored.sortOrder },
    content,
    currentView(),
  );
  shownDate = doc.date;
  shownContent = serializedContent(content);
  list[index] = doc;
  await persistDocument(doc, list);
  rememberLastNav(doc);
  if (refreshList) renderNavList();
  markClean();
}

export async function flushAutosave({ refreshList = true } = {}) {
  if (!hasPendingChanges()) return;
  cancelAutosave();
  await saveCurrent({ refreshList });
}

// Une sauvegarde en échec avant une autre action ne l'empêche pas : elle est journalisée.
async function flushQuietly(options) {
  try {
    await flushAutosave(options);
  } catch (error) {
    console.error('[autosave] échec:', error);
  }
}

// --- Contexte de la route ---------------------------------------------------------------------------

function keptRates() {
  const plan = state.verticalPlan ?? {};
  return {
    climbRateFpm: Number.isFinite(plan.climbRateFpm) && plan.climbRateFpm > 0 ? plan.climbRateFpm : DEFAULT_RATE_FPM,
    descentRateFpm: Number.isFinite(plan.descentRateFpm) && plan.descentRateFpm > 0 ? plan.descentRateFpm : DEFAULT_RATE_FPM,
  };
}

function tellVerticalProfile() {
  globalThis.window?._verticalProfileRouteChanged?.({ resetView: true });
}

function resetRouteContext(points, alternate) {
  state.routePoints = points;
  state.hdgPositions = {};
  state.departureIsAirport = points.length >= 1;
  state.arrivalIsAirport = points.length >= 2;
  state.alternateAirport = alternate ? { lat: alternate.lat, lng: alternate.lng } : null;
  state.alternateHdgPosition = null;
  state.plannedDepartureAt = null;
  state.routeWindSamples = null;
  state.selectedRoutePointIndex = null;
  state.verticalPlan = { ...keptRates(), constraints: [], alternateConstraint: null };
  loadAnnotations([]);
  loadAirspacePressCards([]);
  redrawRoute();
  tellVerticalProfile();
}

function applyDocument(doc, { keepView }) {
  if (typeof doc.aircraftId === 'string' && aircraftProfileById(doc.aircraftId)) {
    selectAircraftProfileById(doc.aircraftId, { refresh: false });
  }
  state.routePoints = validRoutePoints(doc.points);
  state.hdgPositions = cleanHdgPositions(doc.hdgPositions);
  state.verticalPlan = {
    ...keptRates(),
    constraints: cleanConstraints(doc.verticalPlan?.constraints),
    alternateConstraint: cleanAlternateConstraint(doc.verticalPlan?.alternateConstraint),
  };
  state.departureIsAirport = doc.departureIsAirport === true;
  state.arrivalIsAirport = doc.arrivalIsAirport === true;
  state.alternateAirport = latLngOrNull(doc.alternateAirport);
  state.alternateHdgPosition = latLngOrNull(doc.alternateHdgPosition);
  state.plannedDepartureAt = plannedDepartureMs(doc.plannedDepartureAt);
  state.useForecastWind = doc.useForecastWind === true;
  state.routeWindSamples = null;
  setTickInterval(tickIntervalOf(doc.tickInterval), { markDirty: false });
  const center = latLngOrNull(doc.center);
  if (!keepView && center) {
    // Par l'interface de MapView ([lat, lng]) : un appel facultatif absent n'échouerait qu'en silence.
    state.map?.setView([center.lat, center.lng], Number.isFinite(doc.zoom) ? doc.zoom : undefined, { animate: false });
    showDeclination(center);
  }
  loadAnnotations(Array.isArray(doc.annotations) ? doc.annotations : []);
  // Les cartes reviennent après les données des espaces : leur pose compte dans le contenu chargé,
  // sans quoi la navigation paraîtrait modifiée (redatée au départ, jamais rafraîchie au tirage).
  loadAirspacePressCards(Array.isArray(doc.airspaceCards) ? doc.airspaceCards : [], { applyRestored: applyAutomaticRouteChange });
  redrawRoute();
  tellVerticalProfile();
}

function showDeclination(center) {
  const field = element('decl');
  const source = element('declSrc');
  try {
    if (field) field.value = getMagneticDeclination(center.lat, center.lng).toFixed(1);
    if (source) source.textContent = '°';
  } catch (error) {
    console.warn('[navigation] déclinaison non calculée:', error);
  }
}

// --- Ouverture ---------------------------------------------------------------------------------------

export async function loadNav(index, { closePanel: close = true, saveCurrent: save = true, force = false, keepView = false } = {}) {
  const list = getNavs();
  const doc = Number.isInteger(index) ? list[index] : undefined;
  if (!doc) return false;
  if (doc.id === state.currentNavId && !force) {
    state.currentNavName = doc.name;
    if (close) closePanel(SAVE_PANEL_ID);
    return true;
  }
  if (save) await flushQuietly({ refreshList: false });
  cancelAutosave();
  state.currentNavId = doc.id;
  state.currentNavName = doc.name;
  state.selectedRoutePointIndex = null;
  shownDate = doc.date ?? null;
  applyDocument(doc, { keepView });
  rememberLastNav(doc);
  markClean();
  shownContent = serializedContent(currentContent());
  renderNavList();
  if (close) closePanel(SAVE_PANEL_ID);
  return true;
}

const dateMs = (doc) => {
  const ms = Date.parse(doc?.date);
  return Number.isFinite(ms) ? ms : 0;
};

export function pickLastNavIndex(list, prefs) {
  if (prefs && Object.hasOwn(prefs, 'lastNavId') && prefs.lastNavId === null) return -1;
  if (list.length === 0) return -1;
  const { lastNavId, lastNavName, lastNavDate } = prefs ?? {};
  if (lastNavId) {
    const byId = list.findIndex((doc) => doc.id === lastNavId);
    if (byId >= 0) return byId;
  }
  if (lastNavName) {
    if (lastNavDate) {
      const exact = list.findIndex((doc) => doc.name === lastNavName && doc.date === lastNavDate);
      if (exact >= 0) return exact;
    }
    const byName = list.findIndex((doc) => doc.name === lastNavName);
    if (byName >= 0) return byName;
  }
  let best = 0;
  for (let i = 1; i < list.length; i += 1) if (dateMs(list[i]) > dateMs(list[best])) best = i;
  return best;
}

export async function loadLastNav() {
  const index = pickLastNavIndex(getNavs(), loadPrefs());
  if (index < 0) return false;
  return loadNav(index, { closePanel: false, saveCurrent: false });
}

// --- Rechargement après synchronisation ---------------------------------------------------------

export async function reloadNavsFromDb() {
  if (!nativeMode()) return null;
  const reply = await dbGetNavigations();
  if (!Array.isArray(reply)) return null;
  navs = completeList(reply);
  storageReady = true;
  const index = navs.findIndex((doc) => doc.id === state.currentNavId);
  if (index >= 0 && !hasPendingChanges()) {
    const doc = navs[index];
    if (doc.date !== shownDate || doc.name !== state.currentNavName) {
      await loadNav(index, { force: true, keepView: true, saveCurrent: false, closePanel: false });
    }
  }
  renderNavList();
  return navs;
}

// --- Création -----------------------------------------------------------------------------------

const sameName = (a, b) => a.toLocaleLowerCase() === b.toLocaleLowerCase();

function showNewRouteError(message, field) {
  const target = element('newRouteError');
  if (target) {
    target.textContent = message;
    target.hidden = false;
  }
  field?.focus?.();
  return false;
}

function frontSortOrder(list) {
  let smallest = 0;
  for (const doc of list) if (Number.isFinite(doc.sortOrder) && doc.sortOrder < smallest) smallest = doc.sortOrder;
  return smallest - 1;
}

function fitOnRoute(points, alternate) {
  const map = state.map;
  const all = [...points, ...(alternate ? [alternate] : [])];
  if (!map?.fitBounds || all.length === 0) return;
  const lngs = all.map((p) => p.lng);
  const lats = all.map((p) => p.lat);
  const bounds = [[Math.min(...lngs), Math.min(...lats)], [Math.max(...lngs), Math.max(...lats)]];
  try {
    map.fitBounds(bounds, {
      padding: { top: 90, left: 60, right: 60, bottom: 60 + openProfileHeightPx() }, maxZoom: FIT_MAX_ZOOM, animate: false,
    });
  } catch {
    map.fitBounds(bounds, { padding: 20, maxZoom: FIT_MAX_ZOOM, animate: false });
  }
}

export function promptNewFlightPlan({ initialPoint = null, initialPointRole = null } = {}) {
  const panel = element(SAVE_PANEL_ID);
  panel?.classList.add('open');
  const form = element('newRouteConfirm');
  if (form) form.hidden = false;
  const name = element('newRouteName');
  if (name) name.value = '';
  for (const id of ['newRouteDeparture', 'newRouteArrival', 'newRouteAlternate']) setPickedAirfield(element(id), null);
  const error = element('newRouteError');
  if (error) {
    error.textContent = '';
    error.hidden = true;
  }
  if (initialPoint && (initialPointRole === 'departure' || initialPointRole === 'arrival')) {
    const airfield = nearestAirfield(initialPoint);
    if (airfield) setPickedAirfield(element(initialPointRole === 'departure' ? 'newRouteDeparture' : 'newRouteArrival'), airfield);
  }
  name?.focus?.();
}

export function cancelNewFlightPlan() {
  const form = element('newRouteConfirm');
  if (form) form.hidden = true;
}

export async function confirmNewFlightPlan() {
  const nameField = element('newRouteName');
  const name = String(nameField?.value ?? '').trim();
  if (!name) return showNewRouteError(t('save.name.required'), nameField);
  const list = getNavs();
  if (list.some((doc) => typeof doc.name === 'string' && sameName(doc.name, name))) {
    showNewRouteError(t('save.name.duplicate'), nameField);
    nameField?.select?.();
    return false;
  }
  const departureField = element('newRouteDeparture');
  const arrivalField = element('newRouteArrival');
  const alternateField = element('newRouteAlternate');
  const departure = pickedAirfield(departureField);
  if (!departure) return showNewRouteError(t('route.new.departure.required'), departureField);
  const arrival = pickedAirfield(arrivalField);
  if (!arrival) return showNewRouteError(t('route.new.arrival.required'), arrivalField);
  const alternate = pickedAirfield(alternateField);
  if (!alternate && String(alternateField?.value ?? '').trim() !== '') {
    return showNewRouteError(t('route.new.alternate.invalid'), alternateField);
  }
  try {
    await flushAutosave({ refreshList: false });
    cancelAutosave();
    const declination = getMagneticDeclination(departure.lat, departure.lng);
    const points = validRoutePoints(initialRoutePoints(departure, arrival, declination));
    resetRouteContext(points, alternate);
    fitOnRoute(points, alternate);
    const content = currentContent();
    const doc = buildNavDocument(
      { id: newNavId(), name, date: new Date().toISOString(), sortOrder: frontSortOrder(getNavs()) },
      content,
      currentView(),
    );
    const next = [doc, ...getNavs()];
    if (nativeMode() && storageReady) navs = next;
    await persistDocument(doc, next);
    state.currentNavId = doc.id;
    state.currentNavName = doc.name;
    shownDate = doc.date;
    shownContent = serializedContent(content);
    rememberLastNav(doc);
    cancelNewFlightPlan();
    renderNavList();
    markClean();
    closePanel(SAVE_PANEL_ID);
    return true;
  } catch (error) {
    return showNewRouteError(t('save.unavailable', { error: errorText(error) }), null);
  }
}

// --- Renommage et suppression -------------------------------------------------------------------

// Par identifiant : la liste a pu être relue pendant la saisie. La liste en mémoire et l'état ne
// changent qu'une fois l'écriture faite, pour qu'un échec signalé ne laisse pas le nouveau nom à
// l'écran (ni la sauvegarde suivante l'écrire).
async function renameNav(id, newName) {
  await flushAutosave({ refreshList: false });
  const list = getNavs();
  const doc = list.find((entry) => entry.id === id);
  if (!doc) return;
  const renamed = { ...doc, name: newName };
  const next = list.map((entry) => (entry.id === id ? renamed : entry));
  await persistDocument(renamed, next);
  if (nativeMode() && storageReady) navs = next;
  if (renamed.id === state.currentNavId) {
    state.currentNavName = newName;
    rememberLastNav(renamed);
  }
}

export function startRename(index) {
  const list = getNavs();
  const doc = list[index];
  const label = globalThis.document?.querySelector(`[data-nav-index="${index}"] .nav-item-name`);
  if (!doc || !label) return;
  const input = globalThis.document.createElement('input');
  input.className = 'nav-rename-input';
  input.value = doc.name;
  let done = false;
  const commit = async () => {
    if (done) return;
    done = true;
    const newName = input.value.trim();
    if (newName && newName !== doc.name) {
      try {
        await renameNav(doc.id, newName);
      } catch (error) {
        showAppAlert(t('save.renameError', { error: errorText(error) }));
      }
    }
    renderNavList();
  };
  input.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') commit();
    if (event.key === 'Escape') {
      done = true;
      renderNavList();
    }
  });
  input.addEventListener('blur', () => commit());
  label.replaceWith(input);
  input.focus?.();
  input.select?.();
}

export async function deleteNav(index, { confirmed = false } = {}) {
  if (confirmed !== true) return false;
  let list = getNavs();
  const target = list[index];
  if (!target) return false;
  const isOpen = target.id === state.currentNavId;
  if (isOpen) cancelAutosave();
  else {
    await flushQuietly({ refreshList: false });
    list = getNavs();
  }
  const at = list.findIndex((doc) => doc.id === target.id);
  if (at < 0) return false;
  const next = list.filter((doc) => doc.id !== target.id);
  try {
    await removeDocument(target.id, next);
  } catch (error) {
    showAppAlert(t('save.deleteError', { error: errorText(error) }));
    return false;
  }
  if (nativeMode() && storageReady) navs = next;
  if (isOpen) {
    state.currentNavId = null;
    state.currentNavName = null;
    shownDate = null;
    shownContent = null;
    resetRouteContext([], null);
    savePrefs({ lastNavId: null, lastNavName: null, lastNavDate: null })
      .catch((error) => console.warn('[prefs] dernière navigation non effacée:', error));
  }
  renderNavList();
  return true;
}

// --- Liste --------------------------------------------------------------------------------------

function aircraftOf(doc) {
  const profile = typeof doc.aircraftId === 'string' ? aircraftProfileById(doc.aircraftId) : null;
  if (profile) return { name: aircraftDisplayName(profile), groundSpeedKt: navigationPerformance(profile).groundSpeedKt };
  if (doc.aircraft && typeof doc.aircraft === 'object') {
    return { name: String(doc.aircraft.name ?? ''), groundSpeedKt: Number(doc.aircraft.groundSpeedKt) };
  }
  return null;
}

export function formatDurationMin(minutes) {
  if (!Number.isFinite(minutes) || minutes <= 0) return '—';
  const rounded = Math.round(minutes);
  if (rounded >= MINUTES_PER_HOUR) {
    return `${Math.floor(rounded / MINUTES_PER_HOUR)}h${String(rounded % MINUTES_PER_HOUR).padStart(2, '0')}`;
  }
  return `${rounded} min`;
}

// Avec le profil de l'avion, le même temps que la ligne de stats et le bilan : la route branche
// par branche le long du plan vertical enregistré, sans vent. Sinon distance et vitesse sol.
function durationMin(doc, distanceNm) {
  const profile = typeof doc.aircraftId === 'string' ? aircraftProfileById(doc.aircraftId) : null;
  if (profile) {
    return createRouteTiming({
      aircraft: profile, routePoints: validRoutePoints(doc.points), verticalPlan: doc.verticalPlan, useForecastWind: false, windSamples: null,
    }).route().segMin;
  }
  const aircraft = aircraftOf(doc);
  const groundSpeedKt = Number.isFinite(aircraft?.groundSpeedKt) && aircraft.groundSpeedKt > 0
    ? aircraft.groundSpeedKt
    : navigationPerformance(getSelectedAircraftProfile()).groundSpeedKt;
  return groundSpeedKt > 0 ? (distanceNm / groundSpeedKt) * MINUTES_PER_HOUR : NaN;
}

// La navigation ouverte : le temps de la route à l'écran, celui de la ligne de stats, avec le plan
// vertical que le profil a posé (le document n'a encore que celui de sa dernière écriture).
function openRouteMin() {
  return createRouteTiming().route().segMin;
}

function durationText(doc, minutes) {
  return `${formatDurationMin(minutes)} · ${validRoutePoints(doc.points).length} ${t('save.meta.wpt')}`;
}

// Après chaque redessin de la route, la fiche ouverte suit sans refaire la liste.
function refreshOpenDuration() {
  const shown = globalThis.document?.querySelector?.('#activeNav .nav-item-duration');
  const doc = getNavs().find((entry) => entry.id === state.currentNavId);
  if (shown && doc) shown.textContent = durationText({ ...doc, points: state.routePoints }, openRouteMin());
}

export function foldText(text) {
  return String(text ?? '').normalize('NFD').replace(/\p{M}/gu, '').toLowerCase();
}

function localDateTime(doc) {
  const ms = Date.parse(doc.date);
  if (!Number.isFinite(ms)) return { date: '', time: '' };
  const when = new Date(ms);
  const locale = getDateLocale();
  return {
    date: when.toLocaleDateString(locale),
    time: when.toLocaleTimeString(locale, { hour: '2-digit', minute: '2-digit' }),
  };
}

export function filterNavs(list, query) {
  const wanted = foldText(query).trim();
  if (!wanted) return list;
  return list.filter((doc) => {
    const { date } = localDateTime(doc);
    return foldText(`${doc.name} ${aircraftOf(doc)?.name ?? ''} ${date}`).includes(wanted);
  });
}

function renderRow(doc, index) {
  const documentRef = globalThis.document;
  const row = documentRef.createElement('div');
  row.className = 'nav-item';
  row.dataset.navIndex = String(index);
  const main = documentRef.createElement('div');
  main.className = 'nav-item-main';
  const name = documentRef.createElement('div');
  name.className = 'nav-item-name';
  name.textContent = doc.name;
  name.title = t('save.rename.hint');
  const meta = documentRef.createElement('div');
  meta.className = 'nav-item-meta';
  const { date, time } = localDateTime(doc);
  const aircraft = aircraftOf(doc);
  meta.textContent = `${aircraft?.name ? `${aircraft.name} · ` : ''}${date} ${time}`.trim();
  main.append(name, meta);
  const figures = documentRef.createElement('div');
  figures.className = 'nav-item-figures';
  const distanceNm = routeDistanceNm(doc.points);
  // Deux lignes : la distance, puis la durée et le nombre de points.
  const distance = documentRef.createElement('span');
  distance.className = 'nav-item-distance';
  distance.textContent = `${Math.round(distanceNm)} NM`;
  const open = doc.id === state.currentNavId;
  const duration = documentRef.createElement('span');
  duration.className = 'nav-item-duration';
  duration.textContent = durationText(doc, open ? openRouteMin() : durationMin(doc, distanceNm));
  figures.append(distance, ' ', duration);
  row.append(main, figures);
  name.addEventListener('dblclick', (event) => {
    event.stopPropagation();
    clearTimeout(rowClickTimer);
    rowClickTimer = null;
    startRename(index);
  });
  if (!open) {
    row.addEventListener('click', (event) => {
      if (event.target.closest?.('button, input')) return;
      clearTimeout(rowClickTimer);
      rowClickTimer = setTimeout(() => {
        rowClickTimer = null;
        globalThis.document.getElementById('navLibraryDialog')?.close?.();
        loadNav(index).catch((error) => showAppAlert(t('save.unavailable', { error: errorText(error) })));
      }, ROW_CLICK_DELAY_MS);
    });
  }
  const remove = documentRef.createElement('button');
  remove.type = 'button';
  remove.className = 'nav-item-del';
  remove.textContent = '✕';
  remove.title = t('save.delete.title');
  remove.setAttribute('aria-label', t('save.delete.aria'));
  remove.addEventListener('click', (event) => {
    event.stopPropagation();
    row.replaceWith(deleteConfirmation({
      question: t('save.delete.confirm', { name: doc.name }),
      confirmLabel: t('save.delete.action'),
      cancelLabel: t('save.delete.cancel'),
      onConfirm: () => deleteNav(index, { confirmed: true }),
      onCancel: () => renderNavList(),
    }));
  });
  row.append(remove);
  return row;
}

export function renderNavList() {
  const activeBox = element('activeNav');
  const listBox = element('navList');
  if (!activeBox && !listBox) return;
  const list = getNavs();
  const indexed = list.map((doc, index) => ({ doc, index }));
  const active = indexed.find(({ doc }) => doc.id === state.currentNavId);
  if (activeBox) {
    activeBox.replaceChildren();
    if (active) activeBox.append(renderRow(active.doc, active.index));
    else activeBox.textContent = t('save.active.empty');
  }
  const others = indexed.filter(({ doc }) => doc.id !== state.currentNavId).sort((a, b) => dateMs(b.doc) - dateMs(a.doc));
  const count = element('openNavCount');
  if (count) count.textContent = String(others.length);
  const exportButton = element('exportActiveNavBtn');
  if (exportButton) exportButton.disabled = !active;
  renderActiveRouteSummary();
  if (!listBox) return;
  const kept = new Set(filterNavs(others.map(({ doc }) => doc), element('navLibraryFilter')?.value ?? ''));
  const shown = others.filter(({ doc }) => kept.has(doc));
  listBox.replaceChildren();
  if (shown.length === 0) {
    listBox.textContent = t(list.length === 0 ? 'save.empty' : 'save.open.empty');
    return;
  }
  for (const { doc, index } of shown) listBox.append(renderRow(doc, index));
}

// --- Panneau ------------------------------------------------------------------------------------

export function initFlightPlanPanel() {
  const name = element('newRouteName');
  name?.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') confirmNewFlightPlan();
    if (event.key === 'Escape') cancelNewFlightPlan();
  });
  for (const id of ['newRouteDeparture', 'newRouteArrival', 'newRouteAlternate']) {
    attachAirfieldPicker(element(id), element(`${id}Results`), { onSubmit: confirmNewFlightPlan, onCancel: cancelNewFlightPlan });
  }
  element('newFlightPlanBtn')?.addEventListener('click', () => promptNewFlightPlan());
  element('newRouteConfirmBtn')?.addEventListener('click', () => confirmNewFlightPlan());
  element('newRouteCancelBtn')?.addEventListener('click', () => cancelNewFlightPlan());
  element('navLibraryFilter')?.addEventListener('input', () => renderNavList());
  element('openNavLibrary')?.addEventListener('click', () => {
    renderNavList();
    element('navLibraryDialog')?.showModal?.();
  });
  element('closeNavLibrary')?.addEventListener('click', () => element('navLibraryDialog')?.close?.());
}

// --- Fichiers d'échange ----------------------------------------------------------------------------

async function exportKey() {
  if (!nativeMode()) return DEFAULT_EXPORT_KEY;
  return exportKeyFrom(await dbGetSettings());
}

// Le fichier de la navigation ouverte : true écrit, false annulé ou rien d'ouvert. Un échec est
// montré au pilote (et rend false) : un export perdu sans un mot ne se voit qu'en vol.
export async function exportActiveNav() {
  try {
    await flushAutosave({ refreshList: false });
    const doc = getNavs().find((nav) => nav.id === state.currentNavId);
    if (!doc) return false;
    const content = await encryptNavFile(JSON.stringify([doc]), await exportKey());
    const fileName = navFileName(doc.name);
    const invoke = getInvoke();
    if (!invoke) {
      offerDownload(content, fileName, 'application/json');
      return true;
    }
    return (await invoke('save_json', { defaultName: fileName, content })) === true;
  } catch (error) {
    console.error('[export] échec:', error);
    showAppAlert(t('save.exportError', { error: errorText(error) }));
    return false;
  }
}

async function readImportFile(file) {
  try {
    const parsed = JSON.parse(await navFileText(await file.text(), await exportKey()));
    return Array.isArray(parsed) ? parsed : null;
  } catch {
    return null;
  }
}

// Les documents importés sont ajoutés un à un, chacun sous un identifiant neuf (celui du fichier
// peut être celui d'une autre navigation d'ici) ; les navigations existantes ne sont ni redatées
// ni réécrites. La liste en mémoire ne reçoit un document qu'une fois écrit.
export async function importNavs(fileInput) {
  const file = fileInput?.files?.[0];
  if (!file) return 0;
  fileInput.value = '';
  const imported = await readImportFile(file);
  if (!imported) {
    showAppAlert(t('save.importInvalid'));
    return 0;
  }
  await flushQuietly({ refreshList: false });
  const list = getNavs();
  const names = new Set(list.map((doc) => doc.name));
  const ids = new Set(list.map((doc) => doc.id));
  let added = 0;
  const taken = [];
  let unreadable = 0;
  try {
    for (const raw of imported) {
      let id = newNavId();
      while (ids.has(id)) id = newNavId();
      const doc = importedNavDocument(raw, { id, sortOrder: list.length, nowIso: new Date().toISOString() });
      if (!doc) {
        unreadable += 1;
        continue;
      }
      if (names.has(doc.name)) {
        taken.push(doc.name);
        continue;
      }
      list.push(doc);
      try {
        await persistDocument(doc, list);
      } catch (error) {
        list.pop();
        throw error;
      }
      names.add(doc.name);
      ids.add(id);
      added += 1;
    }
  } catch (error) {
    showAppAlert(t('save.unavailable', { error: errorText(error) }));
    renderNavList();
    return added;
  }
  renderNavList();
  showAppAlert(importSummaryText(added, taken, unreadable));
  return added;
}

// Ce que l'import a pris et ce qu'il a laissé : un nom déjà pris n'est jamais sauté en silence.
function importSummaryText(added, taken, unreadable) {
  const form = (count) => (count > 1 ? 'many' : 'one');
  const parts = [t(`save.import.done.${form(added)}`, { count: added })];
  if (taken.length > 0) parts.push(t(`save.import.taken.${form(taken.length)}`, { names: taken.join(', ') }));
  if (unreadable > 0) parts.push(t(`save.import.unreadable.${form(unreadable)}`, { count: unreadable }));
  return parts.join(' ');
}
