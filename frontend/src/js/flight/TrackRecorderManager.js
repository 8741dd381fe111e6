// Enregistrement des vols : relie le mode vol, l'enregistreur et la liste des vols. Chaque trace
// fermée devient un document de vol ; la trace ouverte est recopiée toutes les 30 s dans un point
// de reprise, relu au démarrage après un arrêt brutal.

import { getDateLocale } from '../i18n.js';
import { dbDeleteCacheNamespace, dbGetCache, dbPutCache, hasNativeDb } from '../storage/DbClient.js';
import { buildSearchIndex, nearestAirfield } from '../tools/SearchManager.js';
import { FlightRecorder, TRACK_FORMAT_VERSION, trackStats } from './FlightRecorder.js';
import { newFlightTrackId, saveFlightTrack } from './FlightTracksManager.js';

export const CHECKPOINT_INTERVAL_MS = 30000;
export const AIRFIELD_MATCH_NM = 3;
export const CHECKPOINT_NAMESPACE = 'flight_track_live';
export const CHECKPOINT_KEY = 'current';
export const CHECKPOINT_STORAGE_KEY = 'ventrel_flight_track_live';

const manager = {
  recorder: null,
  lastCheckpointMs: null,
  checkpointWritten: false,
  // Trace fermée que la base a refusée : elle occupe le point de reprise jusqu'à son écriture.
  unsaved: null,
};

// --- Point de reprise ------------------------------------------------------------------------------

const checkpoint = {
  async read() {
    if (hasNativeDb()) return dbGetCache(CHECKPOINT_NAMESPACE, CHECKPOINT_KEY);
    const text = globalThis.localStorage?.getItem(CHECKPOINT_STORAGE_KEY);
    return text ? JSON.parse(text) : null;
  },
  async write(snapshot) {
    if (hasNativeDb()) return dbPutCache(CHECKPOINT_NAMESPACE, CHECKPOINT_KEY, snapshot);
    try {
      globalThis.localStorage?.setItem(CHECKPOINT_STORAGE_KEY, JSON.stringify(snapshot));
    } catch {
      // stockage local plein : le vol continue sans point de reprise
    }
    return null;
  },
  async clear() {
    if (hasNativeDb()) return dbDeleteCacheNamespace(CHECKPOINT_NAMESPACE);
    globalThis.localStorage?.removeItem(CHECKPOINT_STORAGE_KEY);
    return null;
  },
};

function writeCheckpoint(snapshot) {
  manager.checkpointWritten = true;
  return checkpoint.write(snapshot).catch((error) => console.warn('[vols] point de reprise', error));
}

function clearCheckpoint({ force = false } = {}) {
  if (!manager.checkpointWritten && !force) return Promise.resolve();
  manager.checkpointWritten = false;
  return checkpoint.clear().catch((error) => console.warn('[vols] effacement du point de reprise', error));
}

// Une trace fermée mise en point de reprise : restaurée puis finie, elle redonne la même trace.
const closedTraceCheckpoint = (trace) => ({
  v: TRACK_FORMAT_VERSION, source: trace.source, phase: 'taxi', track: trace, taxiAltSum: 0, taxiAltCount: 0, last: null,
});

// --- Document --------------------------------------------------------------------------------------

function airfieldAt(findAirfield, event) {
  if (!event) return null;
  try {
    const found = findAirfield({ lat: event.lat, lng: event.lon }, AIRFIELD_MATCH_NM);
    if (!found) return null;
    return { code: String(found.code ?? ''), name: String(found.name ?? '') };
  } catch {
    return null;
  }
}

const airfieldLabel = (airfield) => airfield?.code || airfield?.name || '—';

export function buildTrackDocument(trace, { findAirfield = nearestAirfield, id = newFlightTrackId() } = {}) {
  const events = trace.events ?? [];
  const departure = airfieldAt(findAirfield, events.find((event) => event.type === 'takeoff'));
  const arrival = airfieldAt(findAirfield, events.findLast((event) => event.type === 'landing'));
  const date = new Date(trace.startedAt).toLocaleDateString(getDateLocale(), { day: '2-digit', month: '2-digit' });
  return {
    id,
    v: TRACK_FORMAT_VERSION,
    name: `${airfieldLabel(departure)} → ${airfieldLabel(arrival)} · ${date}`,
    startedAt: trace.startedAt,
    endedAt: trace.endedAt,
    source: trace.source,
    departure,
    arrival,
    stats: trackStats(trace),
    events,
    points: trace.points,
  };
}

// La trace n'est retirée du point de reprise qu'une fois écrite : un échec de la base la garde
// pour le prochain démarrage.
async function storeTrace(trace, { findAirfield } = {}) {
  let doc = null;
  try {
    doc = buildTrackDocument(trace, findAirfield ? { findAirfield } : {});
    await saveFlightTrack(doc);
  } catch (error) {
    console.error('[vols] enregistrement impossible', error);
    manager.unsaved = trace;
    await writeCheckpoint(closedTraceCheckpoint(trace));
    return null;
  }
  if (manager.unsaved === trace) manager.unsaved = null;
  await clearCheckpoint({ force: true });
  return doc;
}

// --- Mode vol --------------------------------------------------------------------------------------

export function beginTrackRecording(source = 'flight') {
  manager.recorder = new FlightRecorder();
  manager.recorder.begin(source);
  manager.lastCheckpointMs = null;
}

export const isTrackRecording = () => manager.recorder?.recording ?? false;

export function recordFlightFix(fix) {
  const recorder = manager.recorder;
  if (!recorder) return;
  const closed = recorder.onFix(fix);
  if (closed) {
    storeTrace(closed);
    manager.lastCheckpointMs = null;
    return;
  }
  if (!recorder.recording) return;
  const atMs = Number.isFinite(fix?.tMs) ? fix.tMs : Date.now();
  if (manager.lastCheckpointMs === null) manager.lastCheckpointMs = atMs;
  if (atMs - manager.lastCheckpointMs < CHECKPOINT_INTERVAL_MS) return;
  manager.lastCheckpointMs = atMs;
  if (manager.unsaved) {
    // Le vol fermé passe avant le vol en cours, qui reste en mémoire.
    storeTrace(manager.unsaved);
    return;
  }
  const snapshot = recorder.snapshot();
  if (snapshot) writeCheckpoint(snapshot);
}

export async function endTrackRecording() {
  const recorder = manager.recorder;
  manager.recorder = null;
  if (manager.unsaved) await storeTrace(manager.unsaved);
  const trace = recorder?.finish() ?? null;
  if (!trace) {
    if (!manager.unsaved) await clearCheckpoint();
    return null;
  }
  return storeTrace(trace);
}

export async function recoverInterruptedTrack() {
  let snapshot;
  try {
    snapshot = await checkpoint.read();
  } catch (error) {
    console.warn('[vols] lecture du point de reprise', error);
    return null;
  }
  if (!snapshot?.track) return null;
  const trace = FlightRecorder.restore(snapshot).finish();
  if (!trace) {
    await clearCheckpoint({ force: true });
    return null;
  }
  try {
    await buildSearchIndex();
  } catch {
    // sans index, les terrains restent sans nom
  }
  return storeTrace(trace);
}

export function _resetTrackRecorder() {
  manager.recorder = null;
  manager.lastCheckpointMs = null;
  manager.checkpointWritten = false;
  manager.unsaved = null;
}
