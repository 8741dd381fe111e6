import { test } from 'node:test';
import assert from 'node:assert/strict';

import {
  FlightRecorder, MAX_TRACK_BYTES, decodeTrackPoints, thinTrack, trackStats,
} from '../../src/js/flight/FlightRecorder.js';
import { CIRCUIT, flightFixes } from '../../../tools/xgps-flight.mjs';

const T0 = Date.UTC(2026, 5, 14, 9, 0, 0);
const MPS_PER_KT = 1852 / 3600;

// Vol scripté de l'outil XGPS, ramené aux positions brutes du mode vol (un point par seconde).
function scripted(phases, { rate = 1, startMs = T0, altitude = true } = {}) {
  return flightFixes({ phases, rate }).map((fix) => ({
    tMs: startMs + Math.round(fix.t * 1000),
    lat: fix.lat,
    lon: fix.lng,
    altFt: altitude ? fix.altitudeM / 0.3048 : null,
    gsKt: fix.speedMps / MPS_PER_KT,
    trackDeg: fix.trackDeg,
  }));
}

const phase = (name, seconds, speedKt, climbFpm = 0, turnDegPerSec = 0) => ({ name, seconds, speedKt, climbFpm, turnDegPerSec });
const PARKING = [phase('roulage', 20, 8), phase('arrêt', 10, 0), phase('parqué', 200, 0)];
const CIRCUIT_PARKED = [...CIRCUIT, ...PARKING];

function run(fixes, source = 'flight', recorder = new FlightRecorder()) {
  if (!recorder.recording && recorder.phase === 'idle') recorder.begin(source);
  const closed = [];
  for (const fix of fixes) {
    const trace = recorder.onFix(fix);
    if (trace) closed.push(trace);
  }
  return { recorder, closed };
}

const eventTypes = (trace) => trace.events.map((event) => event.type);
const columnLengths = (trace) => Object.values(trace.points).map((column) => column.length);

test('circuit, tour de piste avec touch-and-go, long roulage : phases, événements et statistiques', () => {
  const touchAndGo = [
    ...CIRCUIT.slice(0, -1),
    phase('arrondi', 10, 25), phase('toucher', 16, 25), phase('remise des gaz', 12, 70), phase('montée', 40, 85, 900),
    phase('vent arrière', 60, 100), phase('descente', 60, 80, -800), phase('atterrissage', 20, 0), ...PARKING,
  ];
  const longTaxi = [
    phase('roulage', 120, 10), phase('point d’arrêt', 5, 0), phase('essais moteur', 240, 0),
    phase('roulement', 15, 45), phase('montée initiale', 30, 70, 1200), phase('montée', 50, 80, 2100),
    phase('croisière', 600, 100), phase('approche', 60, 70, -2350), phase('arrondi', 15, 25),
    phase('sortie de piste', 20, 25), phase('roulage', 60, 10), phase('arrêt', 5, 0), phase('parqué', 200, 0),
  ];
  const cases = [
    { label: 'circuit', phases: CIRCUIT_PARKED, events: ['offBlock', 'takeoff', 'landing', 'onBlock'], landings: 1, minFlight: 2, maxFlight: 4 },
    {
      label: 'touch-and-go', phases: touchAndGo,
      events: ['offBlock', 'takeoff', 'landing', 'takeoff', 'landing', 'onBlock'], landings: 2, minFlight: 6, maxFlight: 9,
    },
    { label: 'long roulage', phases: longTaxi, events: ['offBlock', 'takeoff', 'landing', 'onBlock'], landings: 1, minFlight: 11, maxFlight: 13, minAlt: 2500, minNm: 15 },
  ];
  for (const item of cases) {
    const fixes = scripted(item.phases);
    const { recorder, closed } = run(fixes);
    assert.equal(closed.length, 1, item.label);
    const [trace] = closed;
    assert.deepEqual(eventTypes(trace), item.events, item.label);
    assert.equal(trace.events[0].tMs, trace.startedAt, `${item.label} : offBlock au début de la trace`);
    assert.equal(new Set(columnLengths(trace)).size, 1, `${item.label} : colonnes d'égale longueur`);
    const stats = trackStats(trace);
    assert.equal(stats.landings, item.landings, item.label);
    assert.ok(stats.flightMin >= item.minFlight && stats.flightMin <= item.maxFlight, `${item.label} : ${stats.flightMin} min de vol`);
    assert.ok(stats.blockMin > stats.flightMin, item.label);
    if (item.minAlt) assert.ok(stats.maxAltFt >= item.minAlt, `${item.label} : ${stats.maxAltFt} ft`);
    if (item.minNm) assert.ok(stats.distanceNm > item.minNm, `${item.label} : ${stats.distanceNm} NM`);
    assert.equal(recorder.phase, 'idle', item.label);
    assert.equal(recorder.recording, false, item.label);
    if (item.label === 'long roulage') {
      // Le décollage est noté pendant la montée initiale, après les 15 s de roulement.
      const rollEndMs = T0 + (120 + 5 + 240 + 15) * 1000;
      const takeoff = trace.events.find((event) => event.type === 'takeoff');
      assert.ok(takeoff.tMs > rollEndMs && takeoff.tMs < rollEndMs + 30000, `décollage à ${(takeoff.tMs - T0) / 1000} s`);
    }
  }
});

test('perte du signal GPS en vol et au parking : la trace continue, rien n’est inventé', () => {
  const fixes = scripted([
    phase('roulage', 60, 10), phase('roulement', 20, 60), phase('montée', 120, 85, 1000), phase('croisière', 600, 100),
    phase('descente', 120, 70, -900), phase('atterrissage', 20, 0), phase('roulage', 30, 8), phase('arrêt', 5, 0),
    phase('parqué', 400, 0),
  ]);
  const cruiseStart = T0 + 200 * 1000;
  const landingAt = T0 + (60 + 20 + 120 + 600 + 120) * 1000;
  // Trou de 4 min en croisière, puis de 4 min au parking (dès le premier point arrêté).
  const gapInAir = (fix) => fix.tMs > cruiseStart + 60000 && fix.tMs <= cruiseStart + 300000;
  const parkedFrom = landingAt + (20 + 30 + 5) * 1000;
  const gapParked = (fix) => fix.tMs > parkedFrom + 2000 && fix.tMs <= parkedFrom + 242000;
  const recorder = new FlightRecorder();
  recorder.begin('flight');
  let closed = null;
  const phases = [];
  for (const fix of fixes.filter((item) => !gapInAir(item) && !gapParked(item))) {
    closed ??= recorder.onFix(fix);
    phases.push([fix.tMs, recorder.phase]);
  }
  const afterAirGap = phases.find(([tMs]) => tMs > cruiseStart + 300000);
  assert.equal(afterAirGap[1], 'airborne', 'le trou en vol ne fait pas atterrir');
  assert.ok(closed, 'la trace se ferme au premier point après le trou au parking');
  assert.deepEqual(eventTypes(closed), ['offBlock', 'takeoff', 'landing', 'onBlock']);
  const times = decodeTrackPoints(closed).map((fix) => fix.tMs);
  const gapPoints = times.filter((tMs) => tMs > cruiseStart + 60000 && tMs <= cruiseStart + 300000);
  assert.deepEqual(gapPoints, [], 'aucun point dans le trou');
  const widest = Math.max(...times.slice(1).map((tMs, index) => tMs - times[index]));
  assert.ok(widest >= 240000, 'le trou reste visible dans la trace');
  assert.ok(trackStats(closed).flightMin >= 13, 'le temps de vol couvre le trou');
});

test('cas limites de l’automate', async (t) => {
  await t.test('deux minutes à 2 kt : pas de trace', () => {
    const { recorder } = run(scripted([phase('lent', 1, 2), phase('lent', 120, 2)]));
    assert.equal(recorder.recording, false);
    assert.equal(recorder.finish(), null);
  });
  await t.test('arrêt de quatre minutes au point d’arrêt avant le vol : pas de clôture', () => {
    const { recorder, closed } = run(scripted([phase('roulage', 60, 10), phase('arrêt', 5, 0), phase('point d’arrêt', 240, 0)]));
    assert.equal(closed.length, 0);
    assert.equal(recorder.phase, 'taxi');
    assert.equal(recorder.finish(), null, 'roulage seul : pas un vol');
  });
  await t.test('trente secondes sous 30 kt en descente de 900 à 600 ft : toujours en vol', () => {
    const recorder = new FlightRecorder();
    recorder.begin('flight');
    let tMs = T0;
    const at = (altFt, gsKt) => recorder.onFix({ tMs: (tMs += 1000), lat: 50, lon: 2, altFt, gsKt, trackDeg: 90 });
    for (let i = 0; i < 10; i += 1) at(100, 10);
    for (let i = 0; i < 20; i += 1) at(300 + i * 30, 70);
    assert.equal(recorder.phase, 'airborne');
    for (let i = 0; i <= 30; i += 1) at(900 - i * 10, 25);
    assert.equal(recorder.phase, 'airborne');
  });
  await t.test('vitesse seule (sans altitude) : 10 s à 60 kt après le roulage donnent le vol', () => {
    const { recorder } = run(scripted([phase('roulage', 30, 10), phase('accélération', 2, 60), phase('roulement', 10, 60)], { altitude: false }));
    assert.equal(recorder.phase, 'airborne');
    assert.equal(recorder.hasTakeoff, true);
  });
  await t.test('simulateur fini en croisière : décollage sans atterrissage', () => {
    const { recorder } = run(scripted([phase('roulage', 30, 10), phase('roulement', 20, 60), phase('montée', 60, 90, 1000), phase('croisière', 540, 100)]), 'simulation');
    const trace = recorder.finish();
    assert.equal(trace.source, 'simulation');
    assert.deepEqual(eventTypes(trace), ['offBlock', 'takeoff']);
    assert.ok(trackStats(trace).flightMin >= 10);
  });
  await t.test('deux étapes séparées d’une minute d’arrêt : une trace ; deux parkings : deux traces', () => {
    const leg = [phase('roulage', 60, 10), ...CIRCUIT.slice(1)];
    const oneStop = run(scripted([...leg, phase('arrêt', 60, 0), ...leg, ...PARKING]));
    assert.equal(oneStop.closed.length, 1);
    assert.deepEqual(eventTypes(oneStop.closed[0]), ['offBlock', 'takeoff', 'landing', 'takeoff', 'landing', 'onBlock']);
    assert.equal(trackStats(oneStop.closed[0]).landings, 2);
    const twoParkings = run(scripted([...leg, ...PARKING, ...leg, ...PARKING]));
    assert.equal(twoParkings.closed.length, 2);
    for (const trace of twoParkings.closed) assert.deepEqual(eventTypes(trace), ['offBlock', 'takeoff', 'landing', 'onBlock']);
  });
  await t.test('échantillonnage : dix minutes de croisière stable gardent entre 100 et 125 points', () => {
    const recorder = new FlightRecorder();
    recorder.begin('flight');
    run(scripted([phase('roulage', 30, 10), phase('roulement', 20, 60), phase('montée', 60, 90, 1000)]), 'flight', recorder);
    const before = recorder.snapshot().track.points.t.length;
    run(scripted([phase('croisière', 600, 90)], { startMs: T0 + 111000 }).map((fix) => ({ ...fix, altFt: 1200, trackDeg: 20 })), 'flight', recorder);
    const kept = recorder.snapshot().track.points.t.length - before;
    assert.ok(kept >= 100 && kept <= 125, `${kept} points`);
  });
  await t.test('positions inutilisables et retours en arrière ignorés', () => {
    const recorder = new FlightRecorder();
    recorder.begin('flight');
    for (const bad of [{ tMs: NaN, lat: 50, lon: 2, gsKt: 10 }, { tMs: T0, lat: 'x', lon: 2, gsKt: 10 }, null]) recorder.onFix(bad);
    assert.equal(recorder.recording, false);
    recorder.onFix({ tMs: T0, lat: 50, lon: 2, altFt: 'haut', gsKt: 10, trackDeg: 725 });
    recorder.onFix({ tMs: T0 - 5000, lat: 51, lon: 3, altFt: 200, gsKt: 10, trackDeg: 10 });
    const { points } = recorder.snapshot().track;
    assert.deepEqual([points.t, points.alt, points.trk], [[0], [null], [5]]);
  });
});

test('point de reprise : instantané sérialisé puis restauré après la montée', () => {
  const { recorder } = run(scripted([phase('roulage', 60, 10), phase('roulement', 20, 60), phase('montée', 90, 85, 1000)]));
  const snapshot = JSON.parse(JSON.stringify(recorder.snapshot()));
  assert.equal(snapshot.v, 1);
  assert.equal(snapshot.phase, 'airborne');
  const restored = FlightRecorder.restore(snapshot);
  assert.equal(restored.phase, 'airborne');
  assert.equal(restored.hasTakeoff, true);
  assert.equal(restored.recording, true);
  // Un point plus ancien que le dernier gardé reste ignoré après la reprise.
  restored.onFix({ ...snapshot.last, tMs: snapshot.last.tMs - 1000, lat: 0 });
  const trace = restored.finish();
  assert.deepEqual(eventTypes(trace), ['offBlock', 'takeoff']);
  assert.deepEqual(trace.points, snapshot.track.points);
  for (const broken of [null, {}, { track: { events: [] } }, { track: { points: {}, events: 'x' } }]) {
    const empty = FlightRecorder.restore(broken);
    assert.equal(empty.phase, 'idle');
    assert.equal(empty.recording, false);
  }
  assert.equal(FlightRecorder.restore({ ...snapshot, source: 'drôle', track: { ...snapshot.track, source: 'simulation' } }).source, 'simulation');
});

test('éclaircissement : 4000 points ramenés sous le tiers du texte', () => {
  const n = 4000;
  const column = (f) => Array.from({ length: n }, (_, i) => f(i));
  const track = {
    startedAt: T0, endedAt: T0 + (n - 1) * 1000, source: 'flight',
    events: [{ type: 'offBlock', tMs: T0, lat: 50, lon: 2, altFt: 100 }, { type: 'takeoff', tMs: T0 + 60000, lat: 50, lon: 2, altFt: 200 }],
    points: { t: column((i) => i), lat: column((i) => 5000000 + i), lon: column((i) => 200000 + i), alt: column((i) => 1000 + (i % 50)), gs: column(() => 90), trk: column(() => null) },
  };
  const limit = Math.floor(JSON.stringify(track).length / 3);
  const thinned = thinTrack(structuredClone(track), limit);
  assert.ok(JSON.stringify(thinned).length <= limit);
  assert.equal(thinned.points.t[0], 0);
  assert.equal(thinned.points.t.at(-1), 3999);
  assert.deepEqual(thinned.events, track.events);
  assert.equal(new Set(columnLengths(thinned)).size, 1);
  assert.equal(thinTrack(structuredClone(track)).points.t.length, n, 'sous la limite de 800000 octets : intact');
  assert.ok(MAX_TRACK_BYTES === 800000);
});

test('statistiques : blocs et vol d’une heure avec décollage à +5 min et atterrissage à +50 min', () => {
  const event = (type, minutes) => ({ type, tMs: T0 + minutes * 60000, lat: 50, lon: 2, altFt: null });
  const stats = trackStats({
    startedAt: T0, endedAt: T0 + 3600000,
    events: [event('offBlock', 0), event('takeoff', 5), event('landing', 50), event('onBlock', 60)],
    points: { t: [0, 3600], lat: [5000000, 5100000], lon: [200000, 200000], alt: [null, 300], gs: [0, 0], trk: [null, null] },
  });
  assert.deepEqual(stats, { blockMin: 60, flightMin: 45, distanceNm: 60, maxAltFt: 300, landings: 1 });
  assert.deepEqual(decodeTrackPoints({ startedAt: T0, points: { t: [2], lat: [5000000], lon: [200000], alt: [null] } }),
    [{ tMs: T0 + 2000, lat: 50, lon: 2, altFt: null, gsKt: 0, trackDeg: null }]);
});
