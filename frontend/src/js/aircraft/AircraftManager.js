// La bibliothèque des profils avion de la page, seule à les écrire : chargement au démarrage, au
// moins un profil, avion sélectionné (celui de la navigation préparée, gardé dans la préférence
// `selectedAircraftProfileId`), écritures par les commandes de la base (hors coquille : le stockage
// local), réécriture locale des profils tout juste migrés, rechargement après une synchronisation
// tant que le pilote ne saisit rien, et recopie des chiffres de l'avion choisi dans les champs
// cachés de l'ancien panneau et l'état partagé.

import {
  AIRCRAFT_SCHEMA_VERSION,
  DEFAULT_AIRCRAFT,
  createProfile,
  nonNegativeNumber,
  normalizeProfile,
  positiveNumber,
  tickInterval,
} from './AircraftModel.js';
import { navigationPerformance, tableGovernedFigures } from './AircraftPerformance.js';
import { LANGUAGE_CHANGED_EVENT, t } from '../i18n.js';
import { state } from '../state.js';
import {
  dbDeleteAircraftProfile,
  dbGetAircraftProfiles,
  dbPutAircraftProfile,
  dbPutAircraftProfileLocal,
  hasNativeDb,
} from '../storage/DbClient.js';
import { loadPrefs, savePrefs } from '../storage/PrefsManager.js';
import { showAppAlert } from '../ui/AppAlert.js';

export const AIRCRAFT_STORAGE_KEY = 'ventrel_aircraft_profiles';
export const SELECTED_AIRCRAFT_PREF = 'selectedAircraftProfileId';

const PANEL_ID = 'aircraftPanel';
const EDITABLE_TAGS = new Set(['INPUT', 'TEXTAREA', 'SELECT']);

let profiles = [normalizeProfile(DEFAULT_AIRCRAFT)];
let selectedId = DEFAULT_AIRCRAFT.id;
const listeners = new Set();
const guards = new Set();
let controlsBound = false;

const errorText = (error) => error?.message ?? String(error);

function isRecord(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function copyOf(profile) {
  return JSON.parse(JSON.stringify(profile));
}

function indexOfId(id) {
  return profiles.findIndex((profile) => profile.id === id);
}

// La liste n'est jamais vide.
function setProfiles(list) {
  profiles = list.length > 0 ? list : [normalizeProfile(DEFAULT_AIRCRAFT)];
}

// --- Stockage ------------------------------------------------------------------------------------

function readLocalList() {
  try {
    const parsed = JSON.parse(globalThis.localStorage?.getItem(AIRCRAFT_STORAGE_KEY) ?? '[]');
    return Array.isArray(parsed) ? parsed.filter(isRecord).map(normalizeProfile) : [];
  } catch {
    return [];
  }
}

function writeLocalList(list) {
  globalThis.localStorage?.setItem(AIRCRAFT_STORAGE_KEY, JSON.stringify(list));
}

// Une écriture du pilote : datée maintenant, marquée pour la synchronisation.
async function persistProfile(profile) {
  profile.updatedAt = new Date().toISOString();
  if (hasNativeDb()) await dbPutAircraftProfile(profile);
  else writeLocalList(profiles);
}

function persistInBackground(profile, actionKey) {
  persistProfile(profile).catch((error) => console.warn(`[sqlite] ${t(actionKey)}:`, error));
}

// Un document lu qui n'était pas déjà de la version courante est réécrit tel que normalisé, sans
// marque ni nouvelle date : le compte garde l'ancien jusqu'à la première vraie modification, et
// aucune boucle envoi, tirage, migration ne démarre.
async function persistMigratedProfiles(rawList, normalized) {
  const writes = [];
  rawList.forEach((raw, index) => {
    if (isRecord(raw) && raw.schemaVersion === AIRCRAFT_SCHEMA_VERSION) return;
    writes.push(dbPutAircraftProfileLocal(normalized[index]));
  });
  // Chaque échec est déjà journalisé par le client de la base ; la liste reste utilisable.
  await Promise.allSettled(writes);
}

// --- Abonnés et gardes -------------------------------------------------------------------------------

function notify() {
  for (const listener of [...listeners]) {
    try {
      listener();
    } catch (error) {
      console.error('[aircraft] abonné en erreur:', error);
    }
  }
}

function focusInAircraftField() {
  const active = globalThis.document?.activeElement;
  return Boolean(active && EDITABLE_TAGS.has(active.tagName) && active.closest?.(`#${PANEL_ID}`));
}

function editingBlocksReload() {
  if (focusInAircraftField()) return true;
  let blocked = false;
  for (const guard of [...guards]) {
    try {
      if (guard() === true) blocked = true;
    } catch (error) {
      console.error('[aircraft] garde de saisie en erreur:', error);
    }
  }
  return blocked;
}

export function onAircraftProfilesChanged(listener) {
  if (typeof listener !== 'function') return () => {};
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function registerAircraftEditingGuard(guard) {
  if (typeof guard !== 'function') return () => {};
  guards.add(guard);
  return () => guards.delete(guard);
}

// --- Lecture ------------------------------------------------------------------------------------------

export function listAircraftProfiles() {
  return [...profiles];
}

export function aircraftProfileById(id) {
  return profiles.find((profile) => profile.id === id) ?? null;
}

export function getSelectedAircraftProfile() {
  return aircraftProfileById(selectedId) ?? profiles[0];
}

export function selectedAircraftId() {
  return getSelectedAircraftProfile().id;
}

// Le nom de repli n'est jamais écrit : un nom laissé vide reste vide dans le document.
export function aircraftDisplayName(profile) {
  const own = (typeof profile?.name === 'string' ? profile.name.trim() : '')
    || (typeof profile?.registration === 'string' ? profile.registration.trim() : '');
  if (own) return own;
  const index = profile ? indexOfId(profile.id) : -1;
  const fallback = t('aircraft.defaultName');
  return index > 0 ? `${fallback} ${index + 1}` : fallback;
}

export function aircraftSummaryById(id) {
  const profile = aircraftProfileById(id);
  if (!profile) return null;
  return { id: profile.id, name: aircraftDisplayName(profile), groundSpeedKt: navigationPerformance(profile).groundSpeedKt };
}

export function selectedAircraftPerformance(altitudeFt) {
  const profile = getSelectedAircraftProfile();
  return altitudeFt === undefined ? navigationPerformance(profile) : navigationPerformance(profile, altitudeFt);
}

// Ce qui change les temps et le carburant de la navigation.
function calculationSignature(profile) {
  return JSON.stringify([
    navigationPerformance(profile), profile.performance, profile.defaultAltitudeFt, profile.fuel, profile.tickIntervalMin,
  ]);
}

// --- Application à la page ------------------------------------------------------------------------

function field(id) {
  return globalThis.document?.getElementById(id) ?? null;
}

function setFieldValue(id, value) {
  const element = field(id);
  if (element) element.value = String(value);
}

function callHook(name, ...args) {
  const hook = globalThis.window?.[name];
  if (typeof hook !== 'function') return;
  try {
    hook(...args);
  } catch (error) {
    console.error(`[aircraft] ${name} en erreur:`, error);
  }
}

function reportNavigationDirty() {
  if (state.currentNavId) callHook('_navDirty', true);
}

const RATE_FIELDS = [['gs', 'groundSpeed'], ['profileClimbRate', 'climb'], ['profileDescentRate', 'descent']];

// Un champ du profil que les tableaux de performances de l'avion remplacent ne fait rien : il passe
// en lecture seule et dit d'où vient son chiffre, plutôt que d'accepter une saisie sans effet.
export function syncRateFieldSources(profile = getSelectedAircraftProfile()) {
  const governed = tableGovernedFigures(profile);
  for (const [id, figure] of RATE_FIELDS) {
    const element = field(id);
    if (!element) continue;
    const locked = governed[figure];
    element.readOnly = locked;
    element.closest('.profile-rate')?.classList.toggle('from-aircraft', locked);
    if (locked) element.title = t('profile.rates.fromAircraft', { name: aircraftDisplayName(profile) });
    else element.removeAttribute('title');
  }
  return governed;
}

function applyProfile(profile, { redraw = false } = {}) {
  const figures = navigationPerformance(profile);
  setFieldValue('gs', figures.groundSpeedKt);
  setFieldValue('profileClimbRate', figures.climbRateFpm);
  setFieldValue('profileDescentRate', figures.descentRateFpm);
  syncRateFieldSources(profile);
  setFieldValue('aircraftFuelBurn', figures.fuelBurnLph > 0 ? figures.fuelBurnLph : '');
  setFieldValue('aircraftFuelCapacity', figures.fuelCapacityL > 0 ? figures.fuelCapacityL : '');
  setFieldValue('aircraftTickInterval', profile.tickIntervalMin);
  if (!isRecord(state.verticalPlan)) {
    state.verticalPlan = { climbRateFpm: 500, descentRateFpm: 500, constraints: [], alternateConstraint: null };
  }
  state.verticalPlan.climbRateFpm = figures.climbRateFpm;
  state.verticalPlan.descentRateFpm = figures.descentRateFpm;
  state.tickInterval = profile.tickIntervalMin;
  if (redraw) {
    callHook('redrawRoute');
    callHook('_verticalProfileRouteChanged', { resetView: false });
  }
}

function renderControls() {
  const selected = getSelectedAircraftProfile();
  const select = field('aircraftProfileSelect');
  if (select) {
    select.replaceChildren(...profiles.map((profile) => {
      const option = globalThis.document.createElement('option');
      option.value = profile.id;
      option.textContent = aircraftDisplayName(profile);
      return option;
    }));
    select.value = selected.id;
  }
  const remove = field('aircraftProfileDelete');
  if (remove) remove.disabled = profiles.length <= 1;
  setFieldValue('aircraftProfileName', selected.name);
}

// --- Sélection ----------------------------------------------------------------------------------------

function savePreferenceInBackground(id) {
  if (loadPrefs()?.[SELECTED_AIRCRAFT_PREF] === id) return;
  Promise.resolve()
    .then(() => savePrefs({ [SELECTED_AIRCRAFT_PREF]: id }))
    .catch((error) => console.warn('[aircraft] préférence de l’avion sélectionné non écrite:', error));
}

// Sélection immédiate, au chargement d'une navigation.
export function selectAircraftProfileById(id, { refresh = false } = {}) {
  const profile = aircraftProfileById(id);
  if (!profile) return false;
  selectedId = profile.id;
  savePreferenceInBackground(profile.id);
  renderControls();
  applyProfile(profile, { redraw: refresh });
  notify();
  return true;
}

// Choix du pilote : la préférence est écrite d'abord ; en échec, rien ne change.
export async function selectAircraftProfile(id, { refresh = true } = {}) {
  const profile = aircraftProfileById(id);
  if (!profile) return false;
  if (loadPrefs()?.[SELECTED_AIRCRAFT_PREF] !== profile.id) await savePrefs({ [SELECTED_AIRCRAFT_PREF]: profile.id });
  selectedId = profile.id;
  renderControls();
  applyProfile(profile, { redraw: refresh });
  reportNavigationDirty();
  notify();
  return true;
}

// --- Modifications --------------------------------------------------------------------------------------

// Le modificateur travaille sur une copie : s'il lève, la liste n'a pas changé. Sa valeur rendue ne
// remplace le profil que si c'est un objet (la valeur d'une affectation en fonction fléchée d'une
// ligne ne crée jamais un profil vierge). L'identifiant reste celui du profil modifié : changé,
// il laisserait l'ancienne ligne dans la base.
function editedCopy(profile, mutate) {
  const working = copyOf(profile);
  const returned = typeof mutate === 'function' ? mutate(working) : undefined;
  return normalizeProfile({ ...(isRecord(returned) ? returned : working), id: profile.id });
}

function storeInList(profile) {
  const index = indexOfId(profile.id);
  if (index >= 0) profiles[index] = profile;
  else profiles.push(profile);
}

export async function updateAircraftProfile(id, mutate, { applyCore = false } = {}) {
  const current = aircraftProfileById(id) ?? getSelectedAircraftProfile();
  const wasSelected = current.id === getSelectedAircraftProfile().id;
  const signatureBefore = calculationSignature(current);
  const next = editedCopy(current, mutate);
  storeInList(next);
  const written = persistProfile(next);
  renderControls();
  if (wasSelected) {
    if (applyCore || calculationSignature(next) !== signatureBefore) {
      applyProfile(next, { redraw: true });
      reportNavigationDirty();
    }
  } else {
    notify();
  }
  await written;
  return next;
}

export function updateSelectedAircraftProfile(mutate, options = {}) {
  return updateAircraftProfile(selectedAircraftId(), mutate, options);
}

// Chiffres tapés dans le profil vertical : seules les valeurs positives remplacent le noyau plat.
export function updateSelectedAircraftPerformanceFromInputs({ groundSpeedKt, climbRateFpm, descentRateFpm } = {}) {
  const current = getSelectedAircraftProfile();
  const next = editedCopy(current, (profile) => {
    profile.groundSpeedKt = positiveNumber(groundSpeedKt, profile.groundSpeedKt);
    profile.climbRateFpm = positiveNumber(climbRateFpm, profile.climbRateFpm);
    profile.descentRateFpm = positiveNumber(descentRateFpm, profile.descentRateFpm);
  });
  storeInList(next);
  persistInBackground(next, 'aircraft.sqlite.performance');
  notify();
  return next;
}

// Copie de l'avion sélectionné, sans identifiant, dates, immatriculation ni nom.
export async function addAircraftProfile({ select = true } = {}) {
  const source = copyOf(getSelectedAircraftProfile());
  for (const key of ['id', 'createdAt', 'updatedAt', 'registration']) delete source[key];
  const profile = createProfile({ ...source, name: '' });
  profiles.push(profile);
  try {
    await persistProfile(profile);
  } catch (error) {
    profiles = profiles.filter((entry) => entry !== profile);
    throw error;
  }
  if (select) {
    await selectAircraftProfile(profile.id);
  } else {
    renderControls();
    notify();
  }
  return profile;
}

// La suppression est faite dans la base d'abord : en échec, la liste reste telle quelle.
export async function deleteAircraftProfile(id) {
  const index = indexOfId(id);
  if (index < 0 || profiles.length <= 1) return false;
  const wasSelected = id === selectedAircraftId();
  const remaining = profiles.filter((profile) => profile.id !== id);
  if (hasNativeDb()) await dbDeleteAircraftProfile(id);
  else writeLocalList(remaining);
  setProfiles(remaining);
  if (wasSelected) {
    await selectAircraftProfile(profiles[0].id);
  } else {
    renderControls();
    notify();
  }
  return true;
}

// --- Champs cachés de l'ancien panneau --------------------------------------------------------------

function alertOnFailure(task, messageKey) {
  Promise.resolve().then(task).catch((error) => {
    console.error(`[aircraft] ${t(messageKey, { error: errorText(error) })}`, error);
    showAppAlert(t(messageKey, { error: errorText(error) }));
  });
}

function logOnFailure(task, actionKey) {
  Promise.resolve().then(task).catch((error) => console.warn(`[sqlite] ${t(actionKey)}:`, error));
}

function bindControls() {
  if (controlsBound || !globalThis.document) return;
  controlsBound = true;
  field('aircraftProfileSelect')?.addEventListener('change', (event) => {
    alertOnFailure(() => selectAircraftProfile(event.target.value), 'aircraft.select.error');
  });
  field('aircraftProfileAdd')?.addEventListener('click', () => {
    alertOnFailure(() => addAircraftProfile(), 'aircraft.create.error');
  });
  field('aircraftProfileDelete')?.addEventListener('click', () => {
    alertOnFailure(() => deleteAircraftProfile(selectedAircraftId()), 'aircraft.delete.error');
  });
  const name = field('aircraftProfileName');
  name?.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') event.target.blur();
  });
  name?.addEventListener('change', (event) => {
    const next = String(event.target.value ?? '').trim();
    if (!next || next === getSelectedAircraftProfile().name) {
      renderControls();
      return;
    }
    alertOnFailure(() => updateSelectedAircraftProfile((profile) => { profile.name = next; }), 'aircraft.rename.error');
  });
  field('aircraftTickInterval')?.addEventListener('change', (event) => {
    const minutes = tickInterval(event.target.value, null);
    if (minutes === null) return;
    logOnFailure(
      () => updateSelectedAircraftProfile((profile) => { profile.tickIntervalMin = minutes; }, { applyCore: true }),
      'aircraft.sqlite.tick',
    );
  });
  for (const [id, key] of [['aircraftFuelBurn', 'fuelBurnLph'], ['aircraftFuelCapacity', 'fuelCapacityL']]) {
    field(id)?.addEventListener('change', (event) => {
      const value = nonNegativeNumber(event.target.value, 0);
      logOnFailure(async () => {
        await updateSelectedAircraftProfile((profile) => { profile[key] = value; });
      }, 'aircraft.sqlite.performance');
    });
  }
}

// --- Démarrage et rechargement ------------------------------------------------------------------------

async function loadInitialList() {
  const localList = readLocalList();
  const fallback = () => (localList.length > 0 ? localList : [normalizeProfile(DEFAULT_AIRCRAFT)]);
  if (hasNativeDb()) {
    let stored;
    try {
      stored = await dbGetAircraftProfiles();
    } catch (error) {
      // Base illisible : on travaille sur la copie locale sans rien écrire par-dessus la base.
      console.error('[aircraft] lecture des profils avion impossible:', error);
      return fallback();
    }
    if (hasNativeDb()) {
      if (Array.isArray(stored) && stored.length > 0) {
        const list = stored.map(normalizeProfile);
        await persistMigratedProfiles(stored, list);
        return list;
      }
      const list = fallback();
      await Promise.allSettled(list.map((profile) => dbPutAircraftProfile(profile)));
      return list;
    }
  }
  const list = fallback();
  try {
    writeLocalList(list);
  } catch (error) {
    console.warn('[aircraft] liste locale des profils non écrite:', error);
  }
  return list;
}

let languageListening = false;

export async function initAircraftProfiles() {
  setProfiles(await loadInitialList());
  const preferred = loadPrefs()?.[SELECTED_AIRCRAFT_PREF];
  selectedId = aircraftProfileById(preferred) ? preferred : profiles[0].id;
  bindControls();
  renderControls();
  selectAircraftProfileById(selectedId, { refresh: false });
  if (!languageListening && globalThis.document) {
    languageListening = true;
    globalThis.document.addEventListener(LANGUAGE_CHANGED_EVENT, () => syncRateFieldSources());
  }
  return listAircraftProfiles();
}

// Après un tirage de la synchronisation. Rien tant que le pilote saisit dans un champ avion : le
// cycle suivant rechargera.
export async function reloadAircraftFromDb() {
  if (!hasNativeDb() || editingBlocksReload()) return null;
  const stored = await dbGetAircraftProfiles();
  if (!Array.isArray(stored) || stored.length === 0 || editingBlocksReload()) return null;
  const previous = getSelectedAircraftProfile();
  const signatureBefore = calculationSignature(previous);
  const list = stored.map(normalizeProfile);
  setProfiles(list);
  await persistMigratedProfiles(stored, list);
  const kept = aircraftProfileById(selectedId);
  if (!kept) {
    await selectAircraftProfile(profiles[0].id, { refresh: true });
    return listAircraftProfiles();
  }
  renderControls();
  if (calculationSignature(kept) !== signatureBefore) applyProfile(kept, { redraw: true });
  notify();
  return listAircraftProfiles();
}

