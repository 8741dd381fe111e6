// Vols enregistrés : la liste (résumés sans points), le quota de 20 vols, le renommage, la
// suppression et le panneau « tracksPanel ». La base native fait foi ; le stockage local ne sert
// que sans back-end.

import { getDateLocale, LANGUAGE_CHANGED_EVENT, t } from '../i18n.js';
import {
  dbDeleteFlightTrack, dbEvictFlightTrack, dbGetFlightTrack, dbGetFlightTracks, dbPutFlightTrack, hasNativeDb,
} from '../storage/DbClient.js';
import { showAppAlert } from '../ui/AppAlert.js';
import { appPrompt } from '../ui/AppPrompt.js';
import { deleteConfirmation } from '../ui/DeleteConfirm.js';
import { closePanel } from '../ui/PanelManager.js';
import {
  FLIGHT_TRACK_DISPLAY_EVENT, hideFlightTrack, showFlightTrack, shownFlightTrackId,
} from './FlightTrackLayer.js';

export const MAX_FLIGHT_TRACKS = 20;
export const QUOTA_WARNING_AT = 18;
export const FLIGHT_TRACKS_STORAGE_KEY = 'ventrel_flight_tracks';
const MAX_NAME_LENGTH = 60;
const ROW_CLICK_DELAY_MS = 220;
const TRACK_COLUMNS = Object.freeze(['t', 'lat', 'lon', 'alt', 'gs', 'trk']);
const EVENT_TYPES = new Set(['offBlock', 'takeoff', 'landing', 'onBlock']);

let summaries = [];
let rowClickTimer = null;
let bound = false;

export function newFlightTrackId(nowMs = Date.now()) {
  return `trk-${nowMs.toString(36)}-${Math.random().toString(36).slice(2, 8)}`;
}

const startOf = (doc) => (typeof doc?.startedAt === 'number' && Number.isFinite(doc.startedAt) ? doc.startedAt : 0);
const byStartDescending = (a, b) => startOf(b) - startOf(a);
const withoutPoints = ({ points: _points, ...summary }) => summary;

export function applyTrackQuota(list, max = MAX_FLIGHT_TRACKS) {
  const sorted = [...list].sort(byStartDescending);
  return { kept: sorted.slice(0, max), evicted: sorted.slice(max) };
}

export function trackQuotaWarning(count, { warnAt = QUOTA_WARNING_AT } = {}) {
  return count >= warnAt;
}

export function formatTrackDuration(minutes) {
  const whole = Math.max(0, Math.round(Number(minutes) || 0));
  return `${Math.floor(whole / 60)}h${String(whole % 60).padStart(2, '0')}`;
}

// Forme d'un document venu d'ailleurs (synchronisation, fichier, stockage local) : un résumé
// mal formé est écarté sans empêcher les autres de se charger.
const isText = (value) => typeof value === 'string';
const isFiniteNumber = (value) => typeof value === 'number' && Number.isFinite(value);
const optional = (value, check) => value === undefined || value === null || check(value);
const isAirfield = (value) => typeof value === 'object' && isText(value.code ?? '') && isText(value.name ?? '');

export function isFlightTrackSummaryShape(doc) {
  if (!doc || typeof doc !== 'object' || Array.isArray(doc)) return false;
  if (!isText(doc.id) || doc.id === '') return false;
  if (!optional(doc.name, isText) || !optional(doc.startedAt, isFiniteNumber) || !optional(doc.endedAt, isFiniteNumber)) return false;
  if (!optional(doc.departure, isAirfield) || !optional(doc.arrival, isAirfield)) return false;
  if (!optional(doc.stats, (stats) => typeof stats === 'object' && !Array.isArray(stats))) return false;
  return optional(doc.events, (events) => Array.isArray(events)
    && events.every((event) => event && EVENT_TYPES.has(event.type) && isFiniteNumber(event.tMs)));
}

export function isFlightTrackDocumentShape(doc) {
  if (!isFlightTrackSummaryShape(doc)) return false;
  const points = doc.points;
  if (!points || typeof points !== 'object' || !Array.isArray(points.t)) return false;
  const length = points.t.length;
  return TRACK_COLUMNS.every((name) => {
    const column = points[name];
    if (column === undefined && (name === 'gs' || name === 'trk' || name === 'alt')) return true;
    return Array.isArray(column) && column.length === length
      && column.every((value) => value === null ? name === 'alt' || name === 'trk' : isFiniteNumber(value));
  });
}

function shapedSummaries(list, origin) {
  const kept = [];
  for (const doc of Array.isArray(list) ? list : []) {
    if (isFlightTrackSummaryShape(doc)) kept.push(withoutPoints(doc));
    else console.warn(`[vols] document ${origin} ignoré : forme invalide`, doc?.id ?? '');
  }
  return kept.sort(byStartDescending);
}

// --- Stockage local de secours ---------------------------------------------------------------------

function readLocalTracks() {
  try {
    const list = JSON.parse(globalThis.localStorage?.getItem(FLIGHT_TRACKS_STORAGE_KEY) ?? '[]');
    return Array.isArray(list) ? list.filter((doc) => doc && isText(doc.id)) : [];
  } catch {
    return [];
  }
}

function writeLocalTracks(list) {
  try {
    globalThis.localStorage?.setItem(FLIGHT_TRACKS_STORAGE_KEY, JSON.stringify(list));
  } catch {
    console.warn('[vols] stockage local plein');
  }
}

const store = {
  list: async () => (hasNativeDb() ? dbGetFlightTracks() : readLocalTracks()),
  get: async (id) => (hasNativeDb() ? dbGetFlightTrack(id) : readLocalTracks().find((doc) => doc.id === id) ?? null),
  put: async (track) => {
    if (hasNativeDb()) return dbPutFlightTrack(track);
    writeLocalTracks([...readLocalTracks().filter((doc) => doc.id !== track.id), track]);
    return null;
  },
  remove: async (id, { evicted = false } = {}) => {
    if (hasNativeDb()) return evicted ? dbEvictFlightTrack(id) : dbDeleteFlightTrack(id);
    writeLocalTracks(readLocalTracks().filter((doc) => doc.id !== id));
    return null;
  },
};

// --- Liste -----------------------------------------------------------------------------------------

export const getFlightTrackSummaries = () => summaries.map((summary) => structuredClone(summary));

export async function reloadFlightTracks() {
  try {
    summaries = shapedSummaries(await store.list(), 'de la base');
  } catch (error) {
    console.warn('[vols] lecture impossible', error);
    return getFlightTrackSummaries();
  }
  const shown = shownFlightTrackId();
  if (shown && !summaries.some((summary) => summary.id === shown)) hideFlightTrack();
  renderFlightTrackList();
  return getFlightTrackSummaries();
}

export async function getFlightTrack(id) {
  const doc = await store.get(id);
  if (!doc) return null;
  if (!isFlightTrackDocumentShape(doc)) {
    console.warn('[vols] document ignoré : forme invalide', id);
    return null;
  }
  return doc;
}

// Le quota s'applique ici, pour cette installation seulement : un vol évincé est retiré de la
// base locale sans suppression synchronisée (le serveur tient son propre quota), et le vol qu'on
// enregistre n'est jamais évincé par son propre enregistrement (vol repris ou plus ancien que
// les 20 derniers).
export async function saveFlightTrack(track, { notify = true } = {}) {
  if (!track?.id) return { evicted: [], count: summaries.length };
  await store.put(track);
  const summary = withoutPoints(track);
  const others = summaries.filter((doc) => doc.id !== track.id);
  const { kept, evicted } = applyTrackQuota(others, MAX_FLIGHT_TRACKS - 1);
  summaries = [...kept, summary].sort(byStartDescending);
  const evictedIds = [];
  for (const doc of evicted) {
    if (shownFlightTrackId() === doc.id) hideFlightTrack();
    try {
      await store.remove(doc.id, { evicted: true });
      evictedIds.push(doc.id);
    } catch (error) {
      console.warn('[vols] éviction impossible', doc.id, error);
    }
  }
  renderFlightTrackList();
  if (notify) {
    if (evicted.length > 0) showAppAlert(t('tracks.quota.evicted', { max: MAX_FLIGHT_TRACKS, name: evicted[0].name ?? '' }));
    else if (trackQuotaWarning(summaries.length)) {
      showAppAlert(t('tracks.quota.warning', { count: summaries.length, max: MAX_FLIGHT_TRACKS }));
    }
  }
  return { evicted: evictedIds, count: summaries.length };
}

export async function renameFlightTrack(id, name) {
  const cleaned = String(name ?? '').trim().slice(0, MAX_NAME_LENGTH);
  if (!cleaned) return false;
  const doc = await store.get(id);
  if (!doc) return false;
  const renamed = { ...doc, name: cleaned };
  await store.put(renamed);
  summaries = summaries.map((summary) => (summary.id === id ? { ...summary, name: cleaned } : summary));
  renderFlightTrackList();
  return true;
}

export async function deleteFlightTrack(id) {
  if (shownFlightTrackId() === id) hideFlightTrack();
  await store.remove(id);
  summaries = summaries.filter((summary) => summary.id !== id);
  renderFlightTrackList();
  return true;
}

// --- Panneau ---------------------------------------------------------------------------------------

const element = (id) => globalThis.document?.getElementById?.(id) ?? null;
const airfieldLabel = (airfield) => airfield?.code || airfield?.name || '—';
const errorText = (error) => String(error?.message ?? error ?? '');

function whenText(ms) {
  if (!isFiniteNumber(ms)) return '';
  const when = new Date(ms);
  const locale = getDateLocale();
  return `${when.toLocaleDateString(locale)} ${when.toLocaleTimeString(locale, { hour: '2-digit', minute: '2-digit' })}`;
}

async function openTrack(id) {
  try {
    const doc = await getFlightTrack(id);
    if (!doc) throw new Error(t('tracks.missing'));
    closePanel('tracksPanel');
    showFlightTrack(doc);
    renderFlightTrackList();
  } catch (error) {
    showAppAlert(t('tracks.loadError', { error: errorText(error) }));
  }
}

async function promptRename(summary) {
  const name = await appPrompt({ title: t('tracks.rename.title'), label: t('tracks.rename.label'), value: summary.name ?? '' });
  if (name === null) return;
  await renameFlightTrack(summary.id, name).catch((error) => console.warn('[vols] renommage impossible', error));
}

function trackRow(summary) {
  const page = globalThis.document;
  const row = page.createElement('div');
  row.className = `nav-row nav-item track-row${summary.id === shownFlightTrackId() ? ' active' : ''}`;
  row.dataset.trackId = summary.id;
  const main = page.createElement('div');
  main.className = 'nav-item-main track-row-main';
  const name = page.createElement('div');
  name.className = 'nav-item-name track-name';
  name.textContent = summary.name ?? '';
  name.title = t('tracks.rename.hint');
  const meta = page.createElement('div');
  meta.className = 'nav-item-meta track-meta-line';
  if (summary.source === 'simulation') {
    const badge = page.createElement('span');
    badge.className = 'track-sim-badge';
    badge.textContent = t('tracks.sim');
    meta.append(badge, ' ');
  }
  meta.append(`${airfieldLabel(summary.departure)} → ${airfieldLabel(summary.arrival)} · ${whenText(summary.startedAt)}`);
  main.append(name, meta);
  const stats = summary.stats ?? {};
  const figures = page.createElement('div');
  figures.className = 'nav-item-figures track-figures';
  const distance = page.createElement('span');
  distance.className = 'nav-item-distance track-distance';
  distance.textContent = isFiniteNumber(stats.distanceNm) ? `${Math.round(stats.distanceNm)} NM` : '—';
  const times = page.createElement('span');
  times.className = 'nav-item-duration track-times';
  times.textContent = t('tracks.meta', { block: formatTrackDuration(stats.blockMin), flight: formatTrackDuration(stats.flightMin) });
  figures.append(distance, times);
  const remove = page.createElement('button');
  remove.type = 'button';
  remove.className = 'nav-item-del';
  remove.textContent = '✕';
  remove.title = t('tracks.delete.title');
  remove.setAttribute('aria-label', t('tracks.delete.aria', { name: summary.name ?? '' }));
  remove.addEventListener('click', (event) => {
    event.stopPropagation();
    row.replaceWith(deleteConfirmation({
      question: t('tracks.delete.confirm', { name: summary.name ?? '' }),
      confirmLabel: t('tracks.delete.action'),
      cancelLabel: t('tracks.delete.cancel'),
      onConfirm: async () => {
        try {
          await deleteFlightTrack(summary.id);
        } catch {
          showAppAlert(t('tracks.deleteError'));
          renderFlightTrackList();
        }
      },
      onCancel: () => renderFlightTrackList(),
    }));
  });
  name.addEventListener('dblclick', (event) => {
    event.stopPropagation();
    clearTimeout(rowClickTimer);
    rowClickTimer = null;
    promptRename(summary);
  });
  row.addEventListener('click', (event) => {
    if (event.target.closest?.('button, input')) return;
    clearTimeout(rowClickTimer);
    rowClickTimer = setTimeout(() => {
      rowClickTimer = null;
      openTrack(summary.id);
    }, ROW_CLICK_DELAY_MS);
  });
  row.append(main, figures, remove);
  return row;
}

export function renderFlightTrackList() {
  if (!element('tracksList')) return;
  const button = element('tracksBtn');
  if (button) {
    button.title = t('tracks.button.title');
    button.setAttribute('aria-label', t('tracks.button.title'));
  }
  element('tracksPanelTitle').textContent = t('tracks.panel.title');
  element('tracksHint').textContent = t('tracks.hint');
  const count = element('tracksCount');
  count.textContent = `${summaries.length}/${MAX_FLIGHT_TRACKS}`;
  count.classList.toggle('near-limit', trackQuotaWarning(summaries.length));
  const list = element('tracksList');
  if (summaries.length === 0) {
    const empty = globalThis.document.createElement('div');
    empty.className = 'nav-list-empty';
    empty.textContent = t('tracks.empty');
    list.replaceChildren(empty);
    return;
  }
  list.replaceChildren(...summaries.map(trackRow));
}

export async function initFlightTracks() {
  if (!bound) {
    bound = true;
    const page = globalThis.document;
    page?.addEventListener?.('ventrel:sync-pulled', () => { reloadFlightTracks(); });
    page?.addEventListener?.(LANGUAGE_CHANGED_EVENT, () => renderFlightTrackList());
    page?.addEventListener?.(FLIGHT_TRACK_DISPLAY_EVENT, () => renderFlightTrackList());
  }
  return reloadFlightTracks();
}
