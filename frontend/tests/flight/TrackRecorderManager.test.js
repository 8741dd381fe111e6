import { after, before, beforeEach, test } from 'node:test';
import assert from 'node:assert/strict';

import { installBridge, removeBridge, settle } from '../support/fakeBridge.js';
import { installDom, pageMarkup } from '../support/dom.js';
import { CIRCUIT, flightFixes } from '../../../tools/xgps-flight.mjs';

// Le gestionnaire des enregistrements et la liste des vols sur une fausse base tenue en mémoire,
// qui parle les commandes du stockage (vols, pierres tombales, point de reprise).
let dom;
let tracks;
let recorder;
let layer;
let db;

function freshDb() {
  return { tracks: new Map(), tombstones: [], cache: new Map(), failPut: 0, calls: [] };
}

function answer(name, args) {
  db.calls.push(name);
  switch (name) {
    case 'db_get_flight_tracks':
      return [...db.tracks.values()].map(({ points: _points, ...summary }) => summary);
    case 'db_get_flight_track':
      return db.tracks.get(args.id) ?? null;
    case 'db_put_flight_track':
      if (db.failPut > 0) {
        db.failPut -= 1;
        throw new Error('disque plein');
      }
      db.tracks.set(args.track.id, structuredClone(args.track));
      return null;
    case 'db_delete_flight_track':
      db.tracks.delete(args.id);
      if (!args.local) db.tombstones.push(args.id);
      return null;
    case 'db_get_cache':
      return db.cache.get(`${args.namespace}/${args.key}`) ?? null;
    case 'db_put_cache':
      db.cache.set(`${args.namespace}/${args.key}`, structuredClone(args.value));
      return null;
    case 'db_delete_cache_namespace':
      for (const key of [...db.cache.keys()]) if (key.startsWith(`${args.namespace}/`)) db.cache.delete(key);
      return null;
    default:
      return null;
  }
}

const T0 = Date.UTC(2026, 5, 14, 9, 0, 0);
const MPS_PER_KT = 1852 / 3600;
const PARKING = [{ name: 'roulage', seconds: 20, speedKt: 8, turnDegPerSec: 0, climbFpm: 0 }, { name: 'arrêt', seconds: 5, speedKt: 0, turnDegPerSec: 0, climbFpm: 0 }, { name: 'parqué', seconds: 200, speedKt: 0, turnDegPerSec: 0, climbFpm: 0 }];
function circuit(startMs = T0, phases = [...CIRCUIT, ...PARKING]) {
  return flightFixes({ phases, rate: 1 }).map((fix) => ({
    tMs: startMs + Math.round(fix.t * 1000), lat: fix.lat, lon: fix.lng, altFt: fix.altitudeM / 0.3048,
    gsKt: fix.speedMps / MPS_PER_KT, trackDeg: fix.trackDeg,
  }));
}

const summary = (id, startedAt, name = id) => ({ id, v: 1, name, startedAt, endedAt: startedAt + 60000, source: 'flight', stats: {}, events: [] });
const wholeTrack = (id, startedAt, name = id) => ({
  ...summary(id, startedAt, name), points: { t: [0, 60], lat: [5000000, 5001000], lon: [200000, 201000], alt: [300, 900], gs: [40, 90], trk: [10, 10] },
});

before(async () => {
  dom = installDom({ html: `<button id="tracksBtn"></button>${pageMarkup('tracksPanel')}` });
  installBridge(answer);
  tracks = await import('../../src/js/flight/FlightTracksManager.js');
  recorder = await import('../../src/js/flight/TrackRecorderManager.js');
  layer = await import('../../src/js/flight/FlightTrackLayer.js');
});

beforeEach(async () => {
  db = freshDb();
  recorder._resetTrackRecorder();
  layer.hideFlightTrack();
  await tracks.reloadFlightTracks();
  for (const dialog of dom.document.querySelectorAll('dialog')) dialog.remove();
});

after(() => {
  removeBridge();
  dom.remove();
});

const alerts = () => [...dom.document.querySelectorAll('dialog')].map((dialog) => dialog.textContent);

test('quota : les 20 plus récents gardés, les plus anciens évincés du plus récent au plus ancien ; alerte dès 18', () => {
  const list = Array.from({ length: 22 }, (_, i) => summary(`t${i}`, T0 + i * 1000));
  const { kept, evicted } = tracks.applyTrackQuota(list);
  assert.equal(kept.length, 20);
  assert.deepEqual(evicted.map((doc) => doc.id), ['t1', 't0']);
  assert.deepEqual([17, 18].map((count) => tracks.trackQuotaWarning(count)), [false, true]);
  assert.deepEqual([[65, '1h05'], [0, '0h00'], [-5, '0h00'], [119.6, '2h00']].map(([min]) => tracks.formatTrackDuration(min)), ['1h05', '0h00', '0h00', '2h00']);
  assert.match(tracks.newFlightTrackId(), /^trk-[0-9a-z]+-[0-9a-z]{1,6}$/);
});

test('enregistrement du 21e vol : le plus ancien part de cette installation sans suppression synchronisée, le rejeu se ferme', async () => {
  for (let i = 0; i < 20; i += 1) db.tracks.set(`t${i}`, wholeTrack(`t${i}`, T0 + i * 60000, `Vol ${i}`));
  await tracks.reloadFlightTracks();
  assert.equal(dom.document.getElementById('tracksCount').textContent, '20/20');
  assert.ok(dom.document.getElementById('tracksCount').classList.contains('near-limit'));
  layer.showFlightTrack(await tracks.getFlightTrack('t0'));
  assert.equal(layer.shownFlightTrackId(), 't0');
  const result = await tracks.saveFlightTrack(wholeTrack('t20', T0 + 20 * 60000, 'Vol 20'));
  assert.deepEqual(result, { evicted: ['t0'], count: 20 });
  assert.equal(db.tracks.has('t0'), false);
  assert.deepEqual(db.tombstones, [], 'une éviction ne supprime pas le vol des autres installations');
  assert.equal(layer.isFlightTrackShown(), false);
  assert.match(alerts().join(' '), /Limite de 20 vols atteinte : « Vol 0 »/);
  assert.equal(tracks.getFlightTrackSummaries().some((doc) => 'points' in doc), false);
});

test('un vol repris plus ancien que les 20 derniers n’est pas supprimé par son propre enregistrement', async () => {
  for (let i = 0; i < 20; i += 1) db.tracks.set(`t${i}`, wholeTrack(`t${i}`, T0 + (i + 1) * 3600000));
  await tracks.reloadFlightTracks();
  const old = wholeTrack('repris', T0);
  const result = await tracks.saveFlightTrack(old, { notify: false });
  assert.equal(db.tracks.has('repris'), true);
  assert.deepEqual(result.evicted, ['t0']);
  assert.ok(tracks.getFlightTrackSummaries().some((doc) => doc.id === 'repris'));
  assert.deepEqual(db.tombstones, []);
});

test('liste : loin de la limite, pas d’alerte ; renommage nettoyé ; suppression en place ; documents mal formés écartés', async () => {
  await tracks.saveFlightTrack(wholeTrack('a', T0, 'Premier'));
  assert.deepEqual(alerts(), []);
  assert.equal(dom.document.getElementById('tracksCount').textContent, '1/20');
  assert.equal(await tracks.renameFlightTrack('a', '  Tour de piste  '), true);
  assert.equal(db.tracks.get('a').name, 'Tour de piste');
  assert.equal(dom.document.querySelector('.track-row .track-name').textContent, 'Tour de piste');
  assert.equal(await tracks.renameFlightTrack('a', '   '), false);
  assert.equal(await tracks.renameFlightTrack('absent', 'x'), false);
  assert.equal(await tracks.renameFlightTrack('a', 'x'.repeat(80)), true);
  assert.equal(db.tracks.get('a').name.length, 60);
  // Un nom est du texte, jamais du balisage.
  await tracks.renameFlightTrack('a', '<img src=x onerror=alert(1)>');
  assert.equal(dom.document.querySelector('.track-row img'), null);
  dom.document.querySelector('.track-row .nav-item-del').click();
  assert.match(dom.document.querySelector('.nav-delete-question').textContent, /Supprimer le vol « <img/);
  dom.document.querySelector('.nav-delete-confirm .btn-danger').click();
  await settle();
  await settle();
  assert.equal(db.tracks.size, 0);
  assert.deepEqual(db.tombstones, ['a'], 'la suppression du pilote, elle, se synchronise');
  assert.equal(dom.document.querySelector('#tracksList .nav-list-empty').textContent, 'Aucun vol enregistré');

  db.tracks.set('bon', wholeTrack('bon', T0));
  db.tracks.set('sans-id', { ...wholeTrack('', T0), id: 42 });
  db.tracks.set('mauvais', { ...wholeTrack('mauvais', T0), startedAt: 'hier', events: 'x' });
  db.tracks.set('colonnes', { ...wholeTrack('colonnes', T0), points: { t: [0, 1], lat: [1], lon: [1, 2] } });
  const list = await tracks.reloadFlightTracks();
  assert.deepEqual(list.map((doc) => doc.id).sort(), ['bon', 'colonnes']);
  assert.equal(await tracks.getFlightTrack('colonnes'), null, 'colonnes de longueurs différentes : document écarté');
  assert.equal((await tracks.getFlightTrack('bon')).id, 'bon');
});

test('vol fermé au parking : document nommé par les terrains, point de reprise effacé après l’écriture', async () => {
  recorder.beginTrackRecording('simulation');
  for (const fix of circuit()) recorder.recordFlightFix(fix);
  await settle();
  await settle();
  assert.equal(db.tracks.size, 1);
  const [doc] = db.tracks.values();
  assert.equal(doc.v, 1);
  assert.equal(doc.source, 'simulation');
  assert.match(doc.id, /^trk-/);
  assert.deepEqual(doc.events.map((event) => event.type), ['offBlock', 'takeoff', 'landing', 'onBlock']);
  assert.equal(doc.stats.landings, 1);
  assert.equal(db.cache.size, 0, 'point de reprise effacé une fois le vol écrit');
  assert.equal(await recorder.endTrackRecording(), null);

  const named = recorder.buildTrackDocument({ ...doc, startedAt: Date.UTC(2026, 9, 1, 8), endedAt: Date.UTC(2026, 9, 1, 9) }, {
    id: 'trk-x', findAirfield: (latlng, radiusNm) => {
      assert.equal(radiusNm, 3);
      return latlng.lat < 50.2 ? { code: 'LFPM', name: 'Melun' } : { code: '', name: 'Pré' };
    },
  });
  assert.ok(named.name.startsWith('LFPM → LFPM · 01/10'), named.name);
  assert.deepEqual(named.departure, { code: 'LFPM', name: 'Melun' });
  const anonymous = recorder.buildTrackDocument(doc, { findAirfield: () => null });
  assert.ok(anonymous.name.startsWith('— → — · '));
  assert.equal(anonymous.departure, null);
});

test('point de reprise toutes les 30 s ; une base qui refuse le vol le garde en point de reprise pour le démarrage suivant', async () => {
  const fixes = circuit();
  recorder.beginTrackRecording('flight');
  const landed = fixes.findIndex((fix) => fix.tMs >= T0 + 200000);
  for (const fix of fixes.slice(0, landed)) recorder.recordFlightFix(fix);
  await settle();
  const live = db.cache.get('flight_track_live/current');
  assert.equal(live.v, 1);
  assert.ok(fixes[landed - 1].tMs - (live.track.startedAt + live.track.points.t.at(-1) * 1000) <= 30000, 'le point de reprise a moins de 30 s');
  db.failPut = 1;
  for (const fix of fixes.slice(landed)) recorder.recordFlightFix(fix);
  await settle();
  await settle();
  assert.equal(db.tracks.size, 0);
  const kept = db.cache.get('flight_track_live/current');
  assert.ok(kept, 'échec d’écriture : le point de reprise reste');
  assert.deepEqual(kept.track.events.map((event) => event.type), ['offBlock', 'takeoff', 'landing', 'onBlock'], 'il contient le vol fermé entier');
  // L'application est tuée avant de réessayer ; au démarrage suivant le vol est repris et écrit,
  // puis le point effacé.
  recorder._resetTrackRecorder();
  const recovered = await recorder.recoverInterruptedTrack();
  assert.ok(recovered);
  assert.deepEqual(recovered.events.map((event) => event.type), ['offBlock', 'takeoff', 'landing', 'onBlock']);
  assert.equal(db.tracks.size, 1);
  assert.equal(db.cache.size, 0);
});

test('reprise au démarrage : vol interrompu en l’air fini et écrit ; roulage seul effacé ; point illisible laissé en place', async () => {
  recorder.beginTrackRecording('flight');
  for (const fix of circuit().filter((fix) => fix.tMs < T0 + 120000)) recorder.recordFlightFix(fix);
  await settle();
  recorder._resetTrackRecorder();
  const doc = await recorder.recoverInterruptedTrack();
  assert.deepEqual(doc.events.map((event) => event.type), ['offBlock', 'takeoff']);
  assert.equal(db.cache.size, 0);

  db.cache.set('flight_track_live/current', { v: 1, phase: 'taxi', track: { startedAt: T0, endedAt: T0, events: [{ type: 'offBlock', tMs: T0 }], points: { t: [0], lat: [0], lon: [0], alt: [null], gs: [5], trk: [null] } } });
  assert.equal(await recorder.recoverInterruptedTrack(), null);
  assert.equal(db.cache.size, 0, 'pas un vol : effacé');

  const failing = installBridge((name, args) => {
    if (name === 'db_get_cache') throw new Error('base verrouillée');
    return answer(name, args);
  });
  db.cache.set('flight_track_live/current', { v: 1 });
  assert.equal(await recorder.recoverInterruptedTrack(), null);
  assert.ok(db.cache.has('flight_track_live/current'));
  assert.equal(failing.some((call) => call.name === 'db_delete_cache_namespace'), false);
  installBridge(answer);
});

test('quitter le mode vol sans rouler ne touche pas au point de reprise', async () => {
  recorder.beginTrackRecording('flight');
  recorder.recordFlightFix({ tMs: T0, lat: 50, lon: 2, altFt: 200, gsKt: 0, trackDeg: null });
  assert.equal(await recorder.endTrackRecording(), null);
  await settle();
  assert.equal(db.calls.includes('db_delete_cache_namespace'), false);
});
