// Points personnels du pilote (« Mes points ») : liste en mémoire, calque de marqueurs, fiche de
// renommage et de suppression, recherches de la carte (accrochage d'un point de route, nom d'un
// point posé sur un point personnel). La base est la référence ; le stockage local n'est que le
// repli du navigateur, recopié une seule fois dans une base vide.

import { t } from '../i18n.js';
import { latLng } from '../map/geometry.js';
import { stopMapEvent } from '../map/MapEvents.js';
import { createLayerGroup, createMarker } from '../map/MapOverlays.js';
import { state } from '../state.js';
import { dbDeleteUserWaypoint, dbGetUserWaypoints, dbPutUserWaypoint, hasNativeDb } from '../storage/DbClient.js';
import { loadPrefs, savePrefs } from '../storage/PrefsManager.js';
import { escapeHtml } from '../utils/html.js';

export const USER_WAYPOINT_SNAP_RADIUS_PX = 14;
export const USER_WAYPOINT_MATCH_METERS = 50;
export const USER_WAYPOINTS_STORAGE_KEY = 'ventrel_user_waypoints';
// Posée une fois la recopie du repli faite (ou inutile) : une base vidée ensuite (suppressions,
// purge du compte) ne reçoit plus jamais l'ancienne copie du navigateur.
export const USER_WAYPOINTS_MIGRATED_KEY = 'ventrel_user_waypoints_migrated';
export const USER_WAYPOINTS_BUTTON_ID = 'userWaypointsBtn';

const NAME_MAX_CHARS = 60;
const NOTE_MAX_CHARS = 240;
const CARD_OFFSET_PX = 28;
const MARKER_SIZE = [26, 26];
const MARKER_ANCHOR = [13, 20];
const LOG_TAG = '[points personnels]';

const MARKER_SVG = '<svg viewBox="0 0 26 26" width="26" height="26" aria-hidden="true">'
  + '<path d="M13 4.6 22 20.4H4Z" fill="rgba(6, 9, 16, 0.72)" stroke="#39ff14" stroke-width="1.8" stroke-linejoin="round"/>'
  + '<circle cx="13" cy="15.6" r="1.8" fill="#39ff14"/></svg>';

let waypoints = [];
let card = null;

// --- Enregistrement normalisé -----------------------------------------------------------------

export function newUserWaypointId(nowMs = Date.now()) {
  return `wpt-${nowMs.toString(36)}-${Math.random().toString(36).slice(2, 8)}`;
}

const trimmedText = (value, maxChars) => (value === undefined || value === null ? '' : String(value).trim().slice(0, maxChars));
const givenText = (value) => (value === undefined || value === null || value === '' ? null : String(value));

export function normalizeUserWaypoint(input) {
  if (!input || typeof input !== 'object') return null;
  const lat = Number(input.lat);
  const lng = Number(input.lng);
  if (!Number.isFinite(lat) || !Number.isFinite(lng) || Math.abs(lat) > 90 || Math.abs(lng) > 180) return null;
  const createdAt = givenText(input.createdAt) ?? new Date().toISOString();
  return {
    id: givenText(input.id) ?? newUserWaypointId(),
    name: trimmedText(input.name, NAME_MAX_CHARS) || t('waypoint.defaultName'),
    lat,
    lng,
    note: trimmedText(input.note, NOTE_MAX_CHARS),
    createdAt,
    updatedAt: givenText(input.updatedAt) ?? createdAt,
  };
}

const normalizedList = (list) => (Array.isArray(list) ? list.map(normalizeUserWaypoint).filter(Boolean) : []);
const copy = (waypoint) => ({ ...waypoint });

export function getUserWaypoints() {
  return waypoints.map(copy);
}

// Liste confiée telle quelle (normalisée), sans toucher au stockage : pour les essais des modules
// qui lisent les points personnels.
export function setUserWaypoints(list) {
  waypoints = normalizedList(list);
}

// --- Recherches de la carte ---------------------------------------------------------------------

// Le plus proche à l'écran dans le rayon, rendu { waypoint, distancePx } ; à distance égale, le
// premier reste.
export function findUserWaypointNear(position, { radiusPx = USER_WAYPOINT_SNAP_RADIUS_PX, map = state.map } = {}) {
  if (!map?.latLngToContainerPoint || !position || !waypoints.length) return null;
  const origin = map.latLngToContainerPoint(latLng(position));
  let best = null;
  for (const waypoint of waypoints) {
    const point = map.latLngToContainerPoint(latLng(waypoint.lat, waypoint.lng));
    const distancePx = Math.hypot(point.x - origin.x, point.y - origin.y);
    if (!Number.isFinite(distancePx) || distancePx > radiusPx) continue;
    if (!best || distancePx < best.distancePx) best = { waypoint, distancePx };
  }
  return best ? { waypoint: copy(best.waypoint), distancePx: best.distancePx } : null;
}

// Le plus proche au sol dans `maxMeters`, sans carte.
export function findUserWaypointAt(position, { maxMeters = USER_WAYPOINT_MATCH_METERS } = {}) {
  if (!position) return null;
  const origin = latLng(position);
  if (!Number.isFinite(origin.lat) || !Number.isFinite(origin.lng)) return null;
  let best = null;
  let bestMeters = Infinity;
  for (const waypoint of waypoints) {
    const meters = origin.distanceTo(waypoint);
    if (meters <= maxMeters && meters < bestMeters) {
      best = waypoint;
      bestMeters = meters;
    }
  }
  return best ? copy(best) : null;
}

export function formatCoords({ lat, lng }) {
  const part = (value, positive, negative) => `${Math.abs(value).toFixed(4)}° ${value < 0 ? negative : positive}`;
  return `${part(lat, 'N', 'S')} · ${part(lng, 'E', 'W')}`;
}

// --- Stockage -----------------------------------------------------------------------------------

// Texte illisible ou autre chose qu'un tableau : rien.
function readFallback() {
  try {
    return normalizedList(JSON.parse(globalThis.localStorage?.getItem(USER_WAYPOINTS_STORAGE_KEY) ?? '[]'));
  } catch {
    return [];
  }
}

// Un stockage plein garde le changement en mémoire seulement.
function writeFallback() {
  try {
    globalThis.localStorage?.setItem(USER_WAYPOINTS_STORAGE_KEY, JSON.stringify(waypoints));
  } catch (error) {
    console.warn(`${LOG_TAG} stockage local non écrit :`, error);
  }
}

function migrationDone() {
  try {
    return globalThis.localStorage?.getItem(USER_WAYPOINTS_MIGRATED_KEY) === '1';
  } catch {
    return false;
  }
}

function markMigrationDone() {
  try {
    globalThis.localStorage?.setItem(USER_WAYPOINTS_MIGRATED_KEY, '1');
  } catch (error) {
    console.warn(`${LOG_TAG} recopie du navigateur non marquée :`, error);
  }
}

// Une réponse qui n'est pas une liste est une lecture en échec, pas une base vide.
async function readStoredList() {
  const list = await dbGetUserWaypoints();
  if (!Array.isArray(list)) throw new Error('réponse de la base inattendue pour les points personnels');
  return normalizedList(list);
}

function persistPut(waypoint) {
  if (hasNativeDb()) return dbPutUserWaypoint(copy(waypoint));
  writeFallback();
  return Promise.resolve(null);
}

function persistDelete(id) {
  if (hasNativeDb()) return dbDeleteUserWaypoint(id);
  writeFallback();
  return Promise.resolve(null);
}

// Liste de départ avec la base : la sienne dès qu'elle a un point ou que le repli y a déjà été
// recopié ; sinon le repli, recopié une fois. Une lecture en échec garde le repli tant qu'il n'a
// pas rejoint la base (après, il est périmé : des points supprimés y dorment encore).
async function startingList(fallback) {
  let stored;
  try {
    stored = await readStoredList();
  } catch (error) {
    console.warn(`${LOG_TAG} lecture en base impossible:`, error);
    return migrationDone() ? [] : fallback;
  }
  // La base vient de se dire absente (commande inconnue) : la page repasse en mode navigateur.
  if (!hasNativeDb()) return fallback;
  if (stored.length > 0 || migrationDone() || fallback.length === 0) {
    markMigrationDone();
    return stored;
  }
  const writes = await Promise.allSettled(fallback.map((waypoint) => dbPutUserWaypoint(copy(waypoint))));
  // Un échec laisse la recopie à refaire à la prochaine ouverture si la base est restée vide.
  if (writes.every((write) => write.status === 'fulfilled')) markMigrationDone();
  return fallback;
}

export async function initUserWaypoints() {
  try {
    const fallback = readFallback();
    waypoints = hasNativeDb() ? await startingList(fallback) : fallback;
  } catch (error) {
    console.warn(`${LOG_TAG} initialisation :`, error);
  }
  try {
    const prefs = loadPrefs() ?? {};
    setUserWaypointsVisible(prefs.userWaypointsVisible !== false, { persist: false });
  } catch (error) {
    console.warn(`${LOG_TAG} affichage :`, error);
  }
  return getUserWaypoints();
}

// Après une synchronisation : la liste de la base remplace celle de la mémoire.
export async function reloadUserWaypointsFromDb() {
  if (!hasNativeDb()) return null;
  waypoints = await readStoredList();
  if (card && !waypoints.some((waypoint) => waypoint.id === card.id)) closeUserWaypointCard();
  renderUserWaypointLayer();
  return getUserWaypoints();
}

// --- Ajout, modification, suppression ------------------------------------------------------------

// La mémoire et le calque changent d'abord ; une écriture en base qui échoue rejette (le client
// du stockage l'a déjà journalisée).
export async function addUserWaypoint(input) {
  const waypoint = normalizeUserWaypoint(input);
  if (!waypoint) return null;
  const index = waypoints.findIndex((entry) => entry.id === waypoint.id);
  if (index >= 0) waypoints[index] = waypoint;
  else waypoints.push(waypoint);
  renderUserWaypointLayer();
  await persistPut(waypoint);
  return copy(waypoint);
}

export async function updateUserWaypoint(id, patch = {}) {
  const index = waypoints.findIndex((entry) => entry.id === id);
  if (index < 0) return null;
  const stored = waypoints[index];
  const waypoint = normalizeUserWaypoint({
    ...stored, ...patch, id: stored.id, createdAt: stored.createdAt, updatedAt: new Date().toISOString(),
  });
  if (!waypoint) return null;
  waypoints[index] = waypoint;
  renderUserWaypointLayer();
  await persistPut(waypoint);
  return copy(waypoint);
}

export async function deleteUserWaypoint(id) {
  const index = waypoints.findIndex((entry) => entry.id === id);
  if (index < 0) return false;
  waypoints.splice(index, 1);
  closeUserWaypointCard();
  renderUserWaypointLayer();
  await persistDelete(id);
  return true;
}

// --- Visibilité ---------------------------------------------------------------------------------

export function refreshUserWaypointsControl() {
  const box = globalThis.document?.getElementById(USER_WAYPOINTS_BUTTON_ID);
  if (!box) return;
  box.checked = state.userWaypointsVisible !== false;
  const title = t('waypoint.layer.title');
  box.title = title;
  const label = box.closest('label');
  if (label) label.title = title;
}

export function setUserWaypointsVisible(visible, { persist = true } = {}) {
  state.userWaypointsVisible = visible !== false;
  if (!state.userWaypointsVisible) closeUserWaypointCard();
  renderUserWaypointLayer();
  refreshUserWaypointsControl();
  if (persist) {
    savePrefs({ userWaypointsVisible: state.userWaypointsVisible })
      .catch((error) => console.warn(`${LOG_TAG} préférence non enregistrée :`, error));
  }
  return state.userWaypointsVisible;
}

export function toggleUserWaypointsVisible() {
  return setUserWaypointsVisible(state.userWaypointsVisible === false);
}

// --- Calque -------------------------------------------------------------------------------------

function markerHtml(waypoint) {
  return `${MARKER_SVG}<span class="user-waypoint-label">${escapeHtml(waypoint.name)}</span>`;
}

export function renderUserWaypointLayer() {
  const map = state.map;
  if (!map) return;
  state.userWaypointLayer ??= createLayerGroup();
  const group = state.userWaypointLayer;
  group.clearLayers();
  if (state.userWaypointsVisible === false) {
    if (map.hasLayer(group)) map.removeLayer(group);
    return;
  }
  for (const waypoint of waypoints) {
    const marker = createMarker([waypoint.lat, waypoint.lng], {
      icon: { className: 'user-waypoint-marker', html: markerHtml(waypoint), iconSize: MARKER_SIZE, iconAnchor: MARKER_ANCHOR },
      keyboard: false,
    });
    marker.on('click', (event) => {
      stopMapEvent(event);
      openUserWaypointCard(waypoint.id);
    });
    group.addLayer(marker);
  }
  if (!map.hasLayer(group)) map.addLayer(group);
}

// --- Fiche --------------------------------------------------------------------------------------

function placeCard() {
  if (!card) return;
  const waypoint = waypoints.find((entry) => entry.id === card.id);
  const point = waypoint ? state.map?.latLngToContainerPoint?.(latLng(waypoint.lat, waypoint.lng)) : null;
  if (!point) return;
  card.element.style.left = `${point.x}px`;
  card.element.style.top = `${point.y - CARD_OFFSET_PX}px`;
}

function cardButton(className, text, action) {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = className;
  button.textContent = text;
  button.addEventListener('click', (event) => {
    event.stopPropagation();
    action();
  });
  return button;
}

export function openUserWaypointCard(id) {
  const waypoint = waypoints.find((entry) => entry.id === id);
  const container = state.map?.getContainer?.();
  if (!waypoint || !container) return null;
  closeUserWaypointCard();
  const element = document.createElement('div');
  element.className = 'user-waypoint-card';
  element.dataset.waypointId = id;
  // Les gestes sur la fiche ne traversent pas vers la carte (pas de point de route posé).
  for (const type of ['click', 'dblclick', 'mousedown', 'pointerdown', 'touchstart', 'contextmenu', 'wheel']) {
    element.addEventListener(type, (event) => event.stopPropagation());
  }

  const name = document.createElement('input');
  name.type = 'text';
  name.className = 'user-waypoint-card-name';
  name.maxLength = NAME_MAX_CHARS;
  name.value = waypoint.name;
  name.setAttribute('aria-label', t('waypoint.nameAria'));
  name.addEventListener('change', () => {
    updateUserWaypoint(id, { name: name.value })
      .then((saved) => {
        if (saved && card?.id === id && document.activeElement !== name) name.value = saved.name;
      })
      .catch((error) => console.warn(`${LOG_TAG} renommage :`, error));
  });

  const coords = document.createElement('div');
  coords.className = 'user-waypoint-card-coords';
  coords.textContent = formatCoords(waypoint);

  const actions = document.createElement('div');
  actions.className = 'user-waypoint-card-actions';
  actions.append(
    cardButton('user-waypoint-card-delete', t('waypoint.delete'), () => {
      deleteUserWaypoint(id).catch((error) => console.warn(`${LOG_TAG} suppression :`, error));
    }),
    cardButton('user-waypoint-card-close', t('waypoint.close'), () => closeUserWaypointCard()),
  );

  element.append(name, coords, actions);
  container.append(element);
  const follow = () => placeCard();
  state.map.on?.('move', follow);
  card = { id, element, follow, map: state.map };
  placeCard();
  name.focus();
  name.select();
  return element;
}

export function closeUserWaypointCard() {
  if (!card) return;
  card.map?.off?.('move', card.follow);
  card.element.remove();
  card = null;
}
