import assert from 'node:assert/strict';
import { beforeEach, describe, test } from 'node:test';

import {
  fnv1a36, formatNoaaAgeMinutes, loadMetarTafForAirports, metarAgeStatus, noaaCacheKey, normalizeNoaaMetarTafPayload,
  rawDayTimeMs, rawTafValidityMs, serviceTimeMs, setMetarTafLoaderDeps, tafAgeStatus,
} from '../../src/js/weather/MetarTafLoader.js';

const at = (iso) => Date.parse(iso);
const MINUTE = 60_000;

// Back-end simulé : note chaque lot et répond un METAR par station.
function fakeBackEnd({ fail = null, store = null } = {}) {
  const calls = [];
  const clock = { now: at('2026-03-15T06:00:00Z') };
  setMetarTafLoaderDeps({
    now: () => clock.now,
    invoke: async (name, args) => {
      calls.push({ name, ids: [...args.ids] });
      if (fail && fail(calls.length)) throw new Error('NOAA AWC metar HTTP 500 Internal Server Error: panne');
      return {
        metars: args.ids.map((id) => ({ icaoId: id, rawOb: `METAR ${id} 150530Z 27005KT CAVOK 10/05 Q1020`, fltCat: 'VFR' })),
        tafs: [],
      };
    },
    hasNativeStore: () => store !== null,
    readCache: async (key) => store?.get(key) ?? null,
    writeCache: async (key, value) => store?.set(key, structuredClone(value)),
  });
  return { calls, clock };
}

const airports = (count) => Array.from({ length: count }, (_, i) => ({ icao: `K${String(i).padStart(3, '0')}`, name: `T${i}`, country: 'US' }));

describe('demande en lots et cache', () => {
  beforeEach(() => setMetarTafLoaderDeps(null));

  test('450 aérodromes : trois lots de 200, 200 et 50, l’un après l’autre, avec progression', async () => {
    const { calls } = fakeBackEnd();
    const progress = [];
    const answer = await loadMetarTafForAirports(airports(450), (step) => progress.push(step));
    assert.deepEqual(calls.map((call) => call.ids.length), [200, 200, 50]);
    assert.equal(calls[0].ids[0], 'K000');
    assert.equal(calls[2].ids.at(-1), 'K449');
    assert.deepEqual(progress, [1, 2, 3].map((completedRequests) => ({ completedRequests, totalRequests: 3, idCount: 450 })));
    assert.equal(Object.keys(answer.metars).length, 450);
    assert.equal(answer.fromCache, false);
    assert.equal(answer.ageMs, 0);
  });

  test('dans les 30 min la même liste vient du cache, avec son âge ; au-delà elle est redemandée', async () => {
    const { calls, clock } = fakeBackEnd();
    await loadMetarTafForAirports(airports(3));
    clock.now += 29 * MINUTE + 59_000;
    const cached = await loadMetarTafForAirports(airports(3));
    assert.equal(calls.length, 1);
    assert.equal(cached.fromCache, true);
    assert.equal(cached.ageMs, 29 * MINUTE + 59_000);
    clock.now += 1000;
    const fresh = await loadMetarTafForAirports(airports(3));
    assert.equal(calls.length, 2);
    assert.equal(fresh.fromCache, false);
  });

  test('une entrée datée du futur (horloge reculée) n’est pas reprise', async () => {
    const { calls, clock } = fakeBackEnd();
    await loadMetarTafForAirports(airports(2));
    clock.now -= MINUTE;
    await loadMetarTafForAirports(airports(2));
    assert.equal(calls.length, 2);
  });

  test('la table de cache sert après un redémarrage (mémoire vide)', async () => {
    const store = new Map();
    const first = fakeBackEnd({ store });
    await loadMetarTafForAirports(airports(2));
    assert.equal(store.size, 1);
    const [key, entry] = [...store][0];
    assert.equal(key, noaaCacheKey(airports(2)));
    assert.equal(entry.createdAt, first.clock.now);
    const second = fakeBackEnd({ store });
    second.clock.now = first.clock.now + 10 * MINUTE;
    const answer = await loadMetarTafForAirports(airports(2));
    assert.equal(second.calls.length, 0);
    assert.equal(answer.fromCache, true);
    assert.equal(answer.ageMs, 10 * MINUTE);
  });

  test('un lot en échec fait échouer toute la demande, rien n’est gardé', async () => {
    const store = new Map();
    const { calls } = fakeBackEnd({ fail: (n) => n % 2 === 0, store });
    await assert.rejects(loadMetarTafForAirports(airports(250)), /HTTP 500/);
    assert.equal(calls.length, 2);
    assert.equal(store.size, 0);
    await assert.rejects(loadMetarTafForAirports(airports(250)), /HTTP 500/);
    assert.equal(calls.length, 4, 'redemandé : ni cache ni demande en cours laissés');
  });

  test('deux demandes simultanées de la même liste partagent un seul envoi', async () => {
    const { calls } = fakeBackEnd();
    const [a, b] = await Promise.all([loadMetarTafForAirports(airports(5)), loadMetarTafForAirports(airports(5))]);
    assert.equal(calls.length, 1);
    assert.equal(a.fromCache, false);
    assert.deepEqual([b.fromCache, b.ageMs], [true, 0]);
  });

  test('liste nettoyée : casse, blancs, doublons, codes invalides ; vide sans appel', async () => {
    const { calls } = fakeBackEnd();
    await loadMetarTafForAirports([{ icao: ' lfpg ' }, { icao: 'LFPG' }, { icao: 'LF-G' }, { icao: 'lfbo' }]);
    assert.deepEqual(calls[0].ids, ['LFPG', 'LFBO']);
    const empty = await loadMetarTafForAirports([{ icao: 'X' }]);
    assert.deepEqual(empty, { metars: {}, tafs: {}, fromCache: false, ageMs: null });
    assert.equal(calls.length, 1);
  });

  test('sans pont de commandes, le message de l’application seule', async () => {
    setMetarTafLoaderDeps({ hasNativeStore: () => false });
    await assert.rejects(loadMetarTafForAirports([{ icao: 'LFPG' }]), { message: 'TAF/METAR NOAA disponible uniquement dans l’application.' });
  });
});

test('clé de cache : pays triés, compte et FNV-1a en base 36', () => {
  assert.equal(fnv1a36(''), (2166136261).toString(36));
  // Valeur de référence du FNV-1a 32 bits de « a » : 0xe40c292c.
  assert.equal(fnv1a36('a'), (0xe40c292c).toString(36));
  const list = [{ icao: 'LFPG', country: 'FR' }, { icao: 'EBBR', country: 'BE' }, { icao: 'LFBO', country: 'FR' }, { icao: 'XXXX', country: '' }];
  assert.equal(noaaCacheKey(list), `noaa:BE,FR:4:${fnv1a36('LFPG,EBBR,LFBO,XXXX')}`);
});

test('normalisation des rapports du service', () => {
  const { metars, tafs } = normalizeNoaaMetarTafPayload({
    metars: [
      { icaoId: 'lfpg', rawOb: '  METAR LFPG 150600Z 27005KT CAVOK 10/05 Q1020  ', fltCat: 'mvfr', obsTime: 1773554400 },
      { icaoId: 'LFP', rawOb: 'METAR LFP' },
      'METAR', null, [],
      { icao: 'LFBO', rawText: 'METAR LFBO', flightCategory: 'XXX', validTo: 5 },
      { id: 'LFBO', raw: 'METAR LFBO 2' },
    ],
    tafs: [{ icaoId: 'LFPG', rawTaf: 'TAF LFPG', bulletinTime: '2026-03-15 05:00:00', validStart: 1, validEnd: 2 }],
  });
  assert.deepEqual(Object.keys(metars), ['LFPG', 'LFBO']);
  assert.deepEqual(metars.LFPG, { raw: 'METAR LFPG 150600Z 27005KT CAVOK 10/05 Q1020', fltCat: 'MVFR', reportTime: 1773554400, validTimeTo: null });
  assert.equal(metars.LFBO.raw, 'METAR LFBO 2', 'le dernier de même code l’emporte');
  assert.equal(metars.LFBO.fltCat, '');
  assert.deepEqual(tafs.LFPG, { raw: 'TAF LFPG', issueTime: '2026-03-15 05:00:00', validTimeFrom: 1, validTimeTo: 2 });
  assert.deepEqual(normalizeNoaaMetarTafPayload(null), { metars: {}, tafs: {} });
});

test('temps du service', () => {
  const cases = [
    [1773554400, at('2026-03-15T06:00:00Z'), 'secondes'],
    [1773554400000, at('2026-03-15T06:00:00Z'), 'millisecondes'],
    ['1773554400', at('2026-03-15T06:00:00Z'), 'texte numérique'],
    ['2026-03-15 06:00:00', at('2026-03-15T06:00:00Z'), 'blanc et sans fuseau : UTC'],
    ['2026-03-15T08:00:00+02:00', at('2026-03-15T06:00:00Z'), 'avec fuseau'],
    ['2026-03-15T06:00:00.000Z', at('2026-03-15T06:00:00Z'), 'ISO'],
    [new Date('2026-03-15T06:00:00Z'), at('2026-03-15T06:00:00Z'), 'date'],
    ['pas une date', null, 'illisible'],
    [null, null, 'absent'],
    [Number.NaN, null, 'NaN'],
  ];
  for (const [value, expected, label] of cases) assert.equal(serviceTimeMs(value), expected, label);
});

describe('jour et heure des textes bruts', () => {
  test('le mois le plus proche de la référence', () => {
    const cases = [
      ['METAR LFPG 150600Z', '2026-03-15T07:00:00Z', '2026-03-15T06:00:00Z', 'même mois'],
      ['METAR LFPG 312330Z', '2026-04-01T00:10:00Z', '2026-03-31T23:30:00Z', 'fin du mois précédent'],
      ['METAR LFPG 010030Z', '2026-03-31T23:50:00Z', '2026-04-01T00:30:00Z', 'début du mois suivant'],
      ['METAR LFPG 312330Z', '2026-12-31T23:50:00Z', '2026-12-31T23:30:00Z', 'fin d’année'],
      ['METAR LFPG 010010Z', '2026-12-31T23:50:00Z', '2027-01-01T00:10:00Z', 'année suivante'],
      ['METAR LFPG 282300Z', '2026-03-01T00:30:00Z', '2026-02-28T23:00:00Z', 'février court'],
    ];
    for (const [raw, reference, expected, label] of cases) {
      assert.equal(rawDayTimeMs(raw, at(reference)), at(expected), label);
    }
    // Un 30 n'existe pas en février : pris en janvier ou en mars, jamais au 2 mars.
    assert.ok([at('2026-01-30T23:00:00Z'), at('2026-03-30T23:00:00Z')].includes(rawDayTimeMs('METAR LFPG 302300Z', at('2026-03-01T00:30:00Z'))));
    assert.equal(rawDayTimeMs('METAR LFPG 152500Z', at('2026-03-15T00:00:00Z')), null);
    assert.equal(rawDayTimeMs('METAR LFPG', at('2026-03-15T00:00:00Z')), null);
  });

  test('validité DDHH/DDHH : 24 h, fin près du début, passage du mois', () => {
    const cases = [
      ['TAF LFPG 150500Z 1506/1612', '2026-03-15T05:00:00Z', '2026-03-15T06:00:00Z', '2026-03-16T12:00:00Z'],
      ['TAF LFPG 150500Z 1506/1524', '2026-03-15T05:00:00Z', '2026-03-15T06:00:00Z', '2026-03-16T00:00:00Z'],
      ['TAF LFPG 301700Z 3018/0106', '2026-04-30T17:00:00Z', '2026-04-30T18:00:00Z', '2026-05-01T06:00:00Z'],
      ['TAF LFPG 311700Z 3118/0124', '2026-12-31T17:00:00Z', '2026-12-31T18:00:00Z', '2027-01-02T00:00:00Z'],
    ];
    for (const [raw, reference, from, to] of cases) {
      assert.deepEqual(rawTafValidityMs(raw, at(reference)), { fromMs: at(from), toMs: at(to) }, raw);
    }
  });
});

describe('âge des rapports', () => {
  test('METAR : publication, validité d’une heure', () => {
    const metar = { raw: 'METAR LFPG 150600Z', reportTime: '2026-03-15T06:00:00Z' };
    assert.deepEqual(metarAgeStatus(metar, at('2026-03-15T06:30:00Z')), { minutes: 30, expired: false });
    assert.deepEqual(metarAgeStatus(metar, at('2026-03-15T07:01:00Z')), { minutes: 61, expired: true });
    // Sans heure du service, le groupe du texte ; une horloge en retard ne donne pas d'âge négatif.
    assert.deepEqual(metarAgeStatus({ raw: 'METAR LFPG 150600Z' }, at('2026-03-15T05:50:00Z')), { minutes: 0, expired: false });
    assert.equal(metarAgeStatus({ raw: 'METAR LFPG' }, at('2026-03-15T05:50:00Z')), null);
  });

  test('TAF : fin du texte ou fin donnée par le service', () => {
    const taf = { raw: 'TAF LFPG 150500Z 1506/1512 27005KT CAVOK', issueTime: '2026-03-15T05:00:00Z' };
    assert.deepEqual(tafAgeStatus(taf, at('2026-03-15T12:01:00Z')), { minutes: 421, expired: true });
    const extended = { ...taf, validTimeTo: at('2026-03-16T03:00:00Z') / 1000 };
    assert.deepEqual(tafAgeStatus(extended, at('2026-03-15T06:47:00Z')), { minutes: 107, expired: false });
    assert.deepEqual(tafAgeStatus({ raw: 'TAF LFPG 150500Z' }, at('2026-03-15T06:00:00Z')), { minutes: 60, expired: false });
  });

  test('affichage de l’âge', () => {
    const cases = [[0, '0 min'], [17, '17 min'], [59, '59 min'], [60, '01:00'], [287, '04:47'], [1439, '23:59'], [1440, '1 jour'], [2880, '2 jours']];
    for (const [minutes, text] of cases) assert.equal(formatNoaaAgeMinutes(minutes), text, String(minutes));
  });
});
