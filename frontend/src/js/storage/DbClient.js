// Client du stockage de la page : une fonction par commande de la base. Sans back-end, les
// lectures rendent une valeur vide de la bonne forme et les écritures réussissent sans rien
// faire, pour que les appelants n'aient pas de second chemin.

import { scheduleSync } from '../account/SyncManager.js';
import { getInvoke, hasBridge } from '../utils/bridge.js';

const UNDECIDED = 'undecided';
const AVAILABLE = 'available';
const UNAVAILABLE = 'unavailable';

// Indisponible est définitif jusqu'au rechargement : plus aucune écriture n'atteint la base,
// d'où une décision prise sur les seuls messages de commande inexistante.
let _dbAvailable = UNDECIDED;

// « failed to run command: file not found » parle d'un fichier absent, pas d'une commande.
const MISSING_COMMAND_PATTERN = /(^|\W)command(\s+\S+)?\s+not found(\W|$)/;

function errorText(error) {
  if (error === null || error === undefined) return '';
  try {
    const message = String(error.message ?? '');
    return message !== '' ? message : String(error);
  } catch {
    // Une valeur sans conversion en texte (objet sans prototype) ne dit rien d'une commande.
    return '';
  }
}

export function isMissingCommandError(error) {
  const text = errorText(error).toLowerCase();
  return MISSING_COMMAND_PATTERN.test(text) || text.includes('unknown command') || text.includes('unexpected db_');
}

export function hasNativeDb() {
  return hasBridge() && _dbAvailable !== UNAVAILABLE;
}

async function invokeDb(command, args = {}, fallback = null) {
  const invoke = getInvoke();
  if (!invoke || _dbAvailable === UNAVAILABLE) return fallback;
  try {
    const reply = await invoke(command, args);
    if (_dbAvailable !== UNAVAILABLE) _dbAvailable = AVAILABLE;
    return reply;
  } catch (error) {
    if (!isMissingCommandError(error)) throw error;
    _dbAvailable = UNAVAILABLE;
    return fallback;
  }
}

function logDbError(action, error) {
  console.warn(`[sqlite] ${action}:`, error);
}

// L'échec est déjà journalisé par l'écriture ; le gestionnaire vide évite seulement un rejet
// non traité sur la branche de la synchronisation.
function afterWrite(task) {
  task.then(() => scheduleSync(), () => {});
  return task;
}

// L'appel part aussitôt ; le journal ne change pas la promesse rendue, que l'appelant peut
// attendre ou non.
function write(command, args, action) {
  const task = invokeDb(command, args);
  task.catch((error) => logDbError(action, error));
  return task;
}

function syncedWrite(command, args, action) {
  return afterWrite(write(command, args, action));
}

function nameOrId(doc) {
  return doc?.name || doc?.id || '';
}

export function dbGetSettings() {
  return invokeDb('db_get_settings', {}, {});
}

export function dbPutSetting(key, value) {
  return syncedWrite('db_put_setting', { key, value }, `écriture réglage ${key}`);
}

export function dbGetNavigations() {
  return invokeDb('db_get_navigations', {}, []);
}

export function dbPutNavigations(navs) {
  return syncedWrite('db_put_navigations', { navs }, 'écriture navigations');
}

export function dbPutNavigation(nav) {
  return syncedWrite('db_put_navigation', { nav }, `écriture navigation ${nameOrId(nav)}`);
}

export function dbDeleteNavigation(id) {
  return syncedWrite('db_delete_navigation', { id }, `suppression navigation ${id}`);
}

export function dbGetAircraftProfiles() {
  return invokeDb('db_get_aircraft_profiles', {}, []);
}

export function dbPutAircraftProfile(profile) {
  return syncedWrite('db_put_aircraft_profile', { profile }, `écriture profil avion ${profile?.name || ''}`);
}

// Réécriture locale d'un profil ramené à la forme courante : poussé avec son ancien
// updatedAt, il perdrait le conflit et le rechargement qui suit le réécrirait sans fin.
export function dbPutAircraftProfileLocal(profile) {
  const action = `migration profil avion ${profile?.name || ''}`;
  return write('db_put_aircraft_profile', { profile, markDirty: false }, action);
}

export function dbDeleteAircraftProfile(id) {
  return syncedWrite('db_delete_aircraft_profile', { id }, `suppression profil avion ${id}`);
}

export function dbGetUserWaypoints() {
  return invokeDb('db_get_user_waypoints', {}, []);
}

export function dbPutUserWaypoint(waypoint) {
  return syncedWrite('db_put_user_waypoint', { waypoint }, `écriture point personnel ${nameOrId(waypoint)}`);
}

export function dbDeleteUserWaypoint(id) {
  return syncedWrite('db_delete_user_waypoint', { id }, `suppression point personnel ${id}`);
}

export function dbGetFlightTracks() {
  return invokeDb('db_get_flight_tracks', {}, []);
}

export function dbGetFlightTrack(id) {
  return invokeDb('db_get_flight_track', { id }, null);
}

export function dbPutFlightTrack(track) {
  return syncedWrite('db_put_flight_track', { track }, `écriture vol ${nameOrId(track)}`);
}

export function dbDeleteFlightTrack(id) {
  return syncedWrite('db_delete_flight_track', { id }, `suppression vol ${id}`);
}

// Éviction du quota : retirée d'ici seulement, sans suppression synchronisée vers les autres
// installations.
export function dbEvictFlightTrack(id) {
  return write('db_delete_flight_track', { id, local: true }, `éviction vol ${id}`);
}

export function dbGetCache(namespace, key) {
  return invokeDb('db_get_cache', { namespace, key }, null);
}

export function dbPutCache(namespace, key, value) {
  return write('db_put_cache', { namespace, key, value }, `écriture cache ${namespace}`);
}

export function dbDeleteCacheNamespace(namespace) {
  return write('db_delete_cache_namespace', { namespace }, `purge cache ${namespace}`);
}
