// Enregistreur de vol : automate pur. Il reçoit les positions brutes du mode vol, découpe le vol en
// phases (roulage, en vol, roulage, parqué) et garde une trace échantillonnée en colonnes d'entiers.
// Aucun accès au document ni au stockage : le gestionnaire des enregistrements s'en charge.

import { distNM } from '../utils/earth.js';

export const START_GS_KT = 3;
export const TAKEOFF_GS_KT = 30;
export const TAKEOFF_HEIGHT_FT = 50;
export const TAKEOFF_HOLD_MS = 5000;
export const LANDING_HOLD_MS = 15000;
export const LANDING_ALT_BAND_FT = 50;
export const PARKED_HOLD_MS = 180000;
export const MAX_TRACK_BYTES = 800000;
export const TRACK_FORMAT_VERSION = 1;

export const MIN_SAMPLE_MS = 1000;
export const STEADY_SAMPLE_MS = 5000;
export const STOPPED_SAMPLE_MS = 30000;
const STEADY_GS_KT = 3;
const STEADY_ALT_FT = 30;
const STEADY_TRACK_DEG = 3;
const COORD_SCALE = 1e5;
const MAX_THIN_PASSES = 16;
const MS_PER_MINUTE = 60000;

const COLUMNS = Object.freeze(['t', 'lat', 'lon', 'alt', 'gs', 'trk']);
const finite = (value) => typeof value === 'number' && Number.isFinite(value);

// Position brute ramenée à la forme de l'enregistreur, ou null quand elle est inutilisable.
function normalizeFix(fix) {
  const tMs = Number(fix?.tMs);
  const lat = Number(fix?.lat);
  const lon = Number(fix?.lon);
  if (!Number.isFinite(tMs) || !Number.isFinite(lat) || !Number.isFinite(lon)) return null;
  const gs = Number(fix.gsKt);
  const trk = fix.trackDeg === null || fix.trackDeg === undefined ? NaN : Number(fix.trackDeg);
  const alt = fix.altFt === null || fix.altFt === undefined ? NaN : Number(fix.altFt);
  return {
    tMs,
    lat,
    lon,
    altFt: Number.isFinite(alt) ? alt : null,
    gsKt: Number.isFinite(gs) && gs >= 0 ? gs : 0,
    trackDeg: Number.isFinite(trk) && trk >= 0 ? trk % 360 : null,
  };
}

function angleGapDeg(a, b) {
  const gap = Math.abs(a - b) % 360;
  return gap > 180 ? 360 - gap : gap;
}

function isSteady(previous, fix) {
  if (Math.abs(fix.gsKt - previous.gsKt) > STEADY_GS_KT) return false;
  if (fix.altFt !== null && previous.altFt !== null && Math.abs(fix.altFt - previous.altFt) > STEADY_ALT_FT) {
    return false;
  }
  if (fix.trackDeg !== null && previous.trackDeg !== null && angleGapDeg(fix.trackDeg, previous.trackDeg) > STEADY_TRACK_DEG) {
    return false;
  }
  return true;
}

const eventAt = (type, fix) => ({ type, tMs: fix.tMs, lat: fix.lat, lon: fix.lon, altFt: fix.altFt });
const emptyPoints = () => Object.fromEntries(COLUMNS.map((name) => [name, []]));

export class FlightRecorder {
  #source = 'flight';
  #phase = 'idle';
  #track = null;
  #last = null;
  #taxiAltSum = 0;
  #taxiAltCount = 0;
  #takeoffCandidate = null;
  #landingCandidate = null;
  #parkedCandidate = null;

  begin(source = 'flight') {
    this.#source = source === 'simulation' ? 'simulation' : 'flight';
    this.#reset();
  }

  get recording() { return this.#track !== null; }
  get hasTakeoff() { return this.#track?.events.some((event) => event.type === 'takeoff') ?? false; }
  get phase() { return this.#phase; }
  get source() { return this.#source; }

  onFix(rawFix) {
    const fix = normalizeFix(rawFix);
    if (!fix) return null;
    if (this.#track && this.#last && fix.tMs <= this.#last.tMs) return null;
    if (this.#phase === 'idle') {
      if (fix.gsKt > START_GS_KT) this.#open(fix);
      return null;
    }
    return this.#phase === 'taxi' ? this.#onTaxiFix(fix) : this.#onAirborneFix(fix);
  }

  finish() { return this.#close(null); }

  snapshot() {
    if (!this.#track) return null;
    return {
      v: TRACK_FORMAT_VERSION,
      source: this.#source,
      phase: this.#phase === 'airborne' ? 'airborne' : 'taxi',
      track: structuredClone(this.#track),
      taxiAltSum: this.#taxiAltSum,
      taxiAltCount: this.#taxiAltCount,
      last: this.#last ? { ...this.#last } : null,
    };
  }

  static restore(snapshot) {
    const recorder = new FlightRecorder();
    const track = snapshot?.track;
    if (!track || typeof track !== 'object' || !track.points || !Array.isArray(track.events)) return recorder;
    const source = [snapshot.source, track.source].find((value) => value === 'flight' || value === 'simulation');
    recorder.#source = source ?? 'flight';
    recorder.#phase = snapshot.phase === 'airborne' ? 'airborne' : 'taxi';
    recorder.#track = { ...structuredClone(track), source: recorder.#source };
    recorder.#taxiAltSum = finite(snapshot.taxiAltSum) ? snapshot.taxiAltSum : 0;
    recorder.#taxiAltCount = finite(snapshot.taxiAltCount) ? snapshot.taxiAltCount : 0;
    recorder.#last = normalizeFix(snapshot.last);
    return recorder;
  }

  #reset() {
    this.#phase = 'idle';
    this.#track = null;
    this.#last = null;
    this.#taxiAltSum = 0;
    this.#taxiAltCount = 0;
    this.#takeoffCandidate = null;
    this.#landingCandidate = null;
    this.#parkedCandidate = null;
  }

  #open(fix) {
    this.#track = {
      startedAt: fix.tMs,
      endedAt: fix.tMs,
      source: this.#source,
      events: [eventAt('offBlock', fix)],
      points: emptyPoints(),
    };
    this.#phase = 'taxi';
    this.#keep(fix, true);
    this.#addTaxiAltitude(fix);
  }

  #addTaxiAltitude(fix) {
    if (fix.altFt === null || fix.gsKt > TAKEOFF_GS_KT) return;
    this.#taxiAltSum += fix.altFt;
    this.#taxiAltCount += 1;
  }

  #onTaxiFix(fix) {
    this.#addTaxiAltitude(fix);
    const average = this.#taxiAltCount > 0 ? this.#taxiAltSum / this.#taxiAltCount : null;
    const climbed = fix.altFt === null || average === null || fix.altFt > average + TAKEOFF_HEIGHT_FT;
    if (fix.gsKt > TAKEOFF_GS_KT && climbed) {
      this.#takeoffCandidate ??= fix;
      if (fix.tMs - this.#takeoffCandidate.tMs >= TAKEOFF_HOLD_MS) {
        this.#track.events.push(eventAt('takeoff', this.#takeoffCandidate));
        this.#takeoffCandidate = null;
        this.#landingCandidate = null;
        this.#parkedCandidate = null;
        this.#phase = 'airborne';
        this.#keep(fix, true);
        return null;
      }
    } else {
      this.#takeoffCandidate = null;
    }
    this.#keep(fix, false);
    if (!this.#track.events.some((event) => event.type === 'landing')) return null;
    if (fix.gsKt < START_GS_KT) {
      this.#parkedCandidate ??= fix;
      if (fix.tMs - this.#parkedCandidate.tMs >= PARKED_HOLD_MS) return this.#close(this.#parkedCandidate);
    } else {
      this.#parkedCandidate = null;
    }
    return null;
  }

  #onAirborneFix(fix) {
    this.#keep(fix, false);
    if (fix.gsKt >= TAKEOFF_GS_KT) {
      this.#landingCandidate = null;
      return null;
    }
    const candidate = this.#landingCandidate;
    if (!candidate) {
      this.#landingCandidate = { fix, minFt: fix.altFt, maxFt: fix.altFt };
    } else if (fix.altFt !== null) {
      candidate.minFt = candidate.minFt === null ? fix.altFt : Math.min(candidate.minFt, fix.altFt);
      candidate.maxFt = candidate.maxFt === null ? fix.altFt : Math.max(candidate.maxFt, fix.altFt);
      // Encore en descente ou en vol lent : la tenue repart de ce point.
      if (candidate.maxFt - candidate.minFt >= LANDING_ALT_BAND_FT) {
        this.#landingCandidate = { fix, minFt: fix.altFt, maxFt: fix.altFt };
      }
    }
    const start = this.#landingCandidate.fix;
    if (fix.tMs - start.tMs >= LANDING_HOLD_MS) {
      this.#track.events.push(eventAt('landing', start));
      this.#phase = 'taxi';
      // Un second décollage se mesure sur le terrain où l'avion se trouve.
      this.#taxiAltSum = 0;
      this.#taxiAltCount = 0;
      this.#landingCandidate = null;
      this.#takeoffCandidate = null;
      this.#parkedCandidate = null;
    }
    return null;
  }

  #keep(fix, forced) {
    const previous = this.#last;
    if (!forced && previous) {
      const elapsed = fix.tMs - previous.tMs;
      if (elapsed < MIN_SAMPLE_MS) return;
      const stopped = fix.gsKt < START_GS_KT && previous.gsKt < START_GS_KT;
      if (stopped && elapsed < STOPPED_SAMPLE_MS) return;
      if (!stopped && elapsed < STEADY_SAMPLE_MS && isSteady(previous, fix)) return;
    }
    const points = this.#track.points;
    points.t.push(Math.round((fix.tMs - this.#track.startedAt) / 1000));
    points.lat.push(Math.round(fix.lat * COORD_SCALE));
    points.lon.push(Math.round(fix.lon * COORD_SCALE));
    points.alt.push(fix.altFt === null ? null : Math.round(fix.altFt));
    points.gs.push(Math.round(fix.gsKt));
    points.trk.push(fix.trackDeg === null ? null : Math.round(fix.trackDeg));
    this.#track.endedAt = fix.tMs;
    this.#last = fix;
  }

  #close(onBlockFix) {
    const track = this.#track;
    const flown = this.hasTakeoff;
    const wasTaxi = this.#phase === 'taxi';
    const last = this.#last;
    this.#reset();
    if (!track) return null;
    if (onBlockFix) {
      track.events.push(eventAt('onBlock', onBlockFix));
      track.endedAt = onBlockFix.tMs;
    } else {
      if (last) track.endedAt = last.tMs;
      if (wasTaxi && flown && last) track.events.push(eventAt('onBlock', last));
    }
    return flown ? thinTrack(track) : null;
  }
}

// Points de la trace sous forme de positions ; « gs » absent se lit 0.
export function decodeTrackPoints(track) {
  const points = track?.points;
  const times = Array.isArray(points?.t) ? points.t : [];
  const startedAt = Number(track?.startedAt) || 0;
  const column = (name, index) => (Array.isArray(points?.[name]) ? points[name][index] : undefined);
  const fixes = [];
  for (let index = 0; index < times.length; index += 1) {
    const alt = column('alt', index);
    const gs = column('gs', index);
    const trk = column('trk', index);
    fixes.push({
      tMs: startedAt + Number(times[index]) * 1000,
      lat: Number(column('lat', index)) / COORD_SCALE,
      lon: Number(column('lon', index)) / COORD_SCALE,
      altFt: finite(alt) ? alt : null,
      gsKt: finite(gs) ? gs : 0,
      trackDeg: finite(trk) ? trk : null,
    });
  }
  return fixes;
}

const wholeMinutes = (ms) => Math.max(0, Math.round(ms / MS_PER_MINUTE));

export function trackStats(track) {
  const fixes = decodeTrackPoints(track).filter((fix) => Number.isFinite(fix.lat) && Number.isFinite(fix.lon));
  let distance = 0;
  let maxAlt = null;
  for (let index = 0; index < fixes.length; index += 1) {
    const fix = fixes[index];
    if (index > 0) {
      const previous = fixes[index - 1];
      distance += distNM({ lat: previous.lat, lng: previous.lon }, { lat: fix.lat, lng: fix.lon });
    }
    if (fix.altFt !== null) maxAlt = maxAlt === null ? fix.altFt : Math.max(maxAlt, fix.altFt);
  }
  const events = Array.isArray(track?.events) ? track.events : [];
  const startedAt = Number(track?.startedAt) || 0;
  const endedAt = Number(track?.endedAt) || startedAt;
  const offBlock = events.find((event) => event.type === 'offBlock')?.tMs ?? startedAt;
  const onBlock = events.findLast((event) => event.type === 'onBlock')?.tMs ?? endedAt;
  let flightMs = 0;
  let takeoffAt = null;
  for (const event of events) {
    if (event.type === 'takeoff' && takeoffAt === null) takeoffAt = event.tMs;
    if (event.type === 'landing' && takeoffAt !== null) {
      flightMs += event.tMs - takeoffAt;
      takeoffAt = null;
    }
  }
  if (takeoffAt !== null) flightMs += endedAt - takeoffAt;
  return {
    blockMin: wholeMinutes(onBlock - offBlock),
    flightMin: wholeMinutes(flightMs),
    distanceNm: Math.round(distance * 10) / 10,
    maxAltFt: maxAlt === null ? null : Math.round(maxAlt),
    landings: events.filter((event) => event.type === 'landing').length,
  };
}

// Filet de sécurité : une entrée sur deux (et la dernière) tant que le texte dépasse la limite.
export function thinTrack(track, maxBytes = MAX_TRACK_BYTES) {
  const points = track.points;
  const count = () => (Array.isArray(points?.t) ? points.t.length : 0);
  for (let pass = 0; pass < MAX_THIN_PASSES && count() > 2 && JSON.stringify(track).length > maxBytes; pass += 1) {
    for (const name of COLUMNS) {
      const column = points[name];
      if (!Array.isArray(column)) continue;
      const lastIndex = column.length - 1;
      points[name] = column.filter((_, index) => index % 2 === 0 || index === lastIndex);
    }
  }
  return track;
}
