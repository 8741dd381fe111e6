import { test, mock, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';

import { SYNC_IDLE_DELAY_MS } from '../../src/js/account/SyncManager.js';
import { callsOf, deferred, installBridge, resetPage, settle } from '../support/fakeBridge.js';

// Chaque import porte sa propre requête, donc son propre état de disponibilité.
let instanceCount = 0;
function freshDbClient() {
  instanceCount += 1;
  return import(`../../src/js/storage/DbClient.js?instance=${instanceCount}`);
}

const NAV = { id: 'n1', name: 'LFPN → LFOP' };
const PROFILE = { id: 'p1', name: 'F-GKTA' };
const WAYPOINT = { id: 'w1', name: 'Château' };
const TRACK = { id: 't1', name: 'Tour de piste' };

// Les vingt fonctions, plus les variantes du libellé (nom, sinon identifiant, sinon rien).
// `log` absent : une lecture, jamais journalisée.
const STORE_CALLS = [
  { call: (db) => db.dbGetSettings(), command: 'db_get_settings', args: {}, fallback: {} },
  {
    call: (db) => db.dbPutSetting('prefs', { units: 'nm' }),
    command: 'db_put_setting',
    args: { key: 'prefs', value: { units: 'nm' } },
    log: 'écriture réglage prefs',
    sync: true,
  },
  { call: (db) => db.dbGetNavigations(), command: 'db_get_navigations', args: {}, fallback: [] },
  {
    call: (db) => db.dbPutNavigations([NAV]),
    command: 'db_put_navigations',
    args: { navs: [NAV] },
    log: 'écriture navigations',
    sync: true,
  },
  {
    call: (db) => db.dbPutNavigation(NAV),
    command: 'db_put_navigation',
    args: { nav: NAV },
    log: 'écriture navigation LFPN → LFOP',
    sync: true,
  },
  {
    call: (db) => db.dbPutNavigation({ id: 'n2', name: '' }),
    command: 'db_put_navigation',
    args: { nav: { id: 'n2', name: '' } },
    log: 'écriture navigation n2',
    sync: true,
  },
  {
    call: (db) => db.dbPutNavigation({}),
    command: 'db_put_navigation',
    args: { nav: {} },
    log: 'écriture navigation ',
    sync: true,
  },
  {
    call: (db) => db.dbDeleteNavigation('n1'),
    command: 'db_delete_navigation',
    args: { id: 'n1' },
    log: 'suppression navigation n1',
    sync: true,
  },
  { call: (db) => db.dbGetAircraftProfiles(), command: 'db_get_aircraft_profiles', args: {}, fallback: [] },
  {
    call: (db) => db.dbPutAircraftProfile(PROFILE),
    command: 'db_put_aircraft_profile',
    args: { profile: PROFILE },
    log: 'écriture profil avion F-GKTA',
    sync: true,
  },
  {
    call: (db) => db.dbPutAircraftProfile({ id: 'p2' }),
    command: 'db_put_aircraft_profile',
    args: { profile: { id: 'p2' } },
    log: 'écriture profil avion ',
    sync: true,
  },
  {
    call: (db) => db.dbPutAircraftProfileLocal(PROFILE),
    command: 'db_put_aircraft_profile',
    args: { profile: PROFILE, markDirty: false },
    log: 'migration profil avion F-GKTA',
    sync: false,
  },
  {
    call: (db) => db.dbPutAircraftProfileLocal({ id: 'p2' }),
    command: 'db_put_aircraft_profile',
    args: { profile: { id: 'p2' }, markDirty: false },
    log: 'migration profil avion ',
    sync: false,
  },
  {
    call: (db) => db.dbDeleteAircraftProfile('p1'),
    command: 'db_delete_aircraft_profile',
    args: { id: 'p1' },
    log: 'suppression profil avion p1',
    sync: true,
  },
  { call: (db) => db.dbGetUserWaypoints(), command: 'db_get_user_waypoints', args: {}, fallback: [] },
  {
    call: (db) => db.dbPutUserWaypoint(WAYPOINT),
    command: 'db_put_user_waypoint',
    args: { waypoint: WAYPOINT },
    log: 'écriture point personnel Château',
    sync: true,
  },
  {
    call: (db) => db.dbPutUserWaypoint({ id: 'w2' }),
    command: 'db_put_user_waypoint',
    args: { waypoint: { id: 'w2' } },
    log: 'écriture point personnel w2',
    sync: true,
  },
  {
    call: (db) => db.dbDeleteUserWaypoint('w1'),
    command: 'db_delete_user_waypoint',
    args: { id: 'w1' },
    log: 'suppression point personnel w1',
    sync: true,
  },
  { call: (db) => db.dbGetFlightTracks(), command: 'db_get_flight_tracks', args: {}, fallback: [] },
  { call: (db) => db.dbGetFlightTrack('t1'), command: 'db_get_flight_track', args: { id: 't1' }, fallback: null },
  {
    call: (db) => db.dbPutFlightTrack(TRACK),
    command: 'db_put_flight_track',
    args: { track: TRACK },
    log: 'écriture vol Tour de piste',
    sync: true,
  },
  {
    call: (db) => db.dbPutFlightTrack({ id: 't2' }),
    command: 'db_put_flight_track',
    args: { track: { id: 't2' } },
    log: 'écriture vol t2',
    sync: true,
  },
  {
    call: (db) => db.dbDeleteFlightTrack('t1'),
    command: 'db_delete_flight_track',
    args: { id: 't1' },
    log: 'suppression vol t1',
    sync: true,
  },
  {
    call: (db) => db.dbGetCache('meteo', 'LFPN'),
    command: 'db_get_cache',
    args: { namespace: 'meteo', key: 'LFPN' },
    fallback: null,
  },
  {
    call: (db) => db.dbPutCache('meteo', 'LFPN', { metar: 'LFPN 121030Z' }),
    command: 'db_put_cache',
    args: { namespace: 'meteo', key: 'LFPN', value: { metar: 'LFPN 121030Z' } },
    log: 'écriture cache meteo',
    sync: false,
  },
  {
    call: (db) => db.dbDeleteCacheNamespace('meteo'),
    command: 'db_delete_cache_namespace',
    args: { namespace: 'meteo' },
    log: 'purge cache meteo',
    sync: false,
  },
];

const isWrite = (entry) => entry.log !== undefined;
const label = (entry) => `${entry.command} ${JSON.stringify(entry.args)}`;

// Une écriture sans repli explicite rend null sans back-end.
const fallbackOf = (entry) => (isWrite(entry) ? null : entry.fallback);

function failEveryCommand(error) {
  return () => {
    throw error;
  };
}

beforeEach(() => mock.timers.enable({ apis: ['setTimeout'] }));
afterEach(() => resetPage(mock));

test('isMissingCommandError ne reconnaît que les commandes inexistantes', async () => {
  const { isMissingCommandError } = await freshDbClient();
  const cases = [
    { label: 'commande nommée', error: 'Command db_get_user_waypoints not found', expected: true },
    { label: 'objet erreur', error: new Error('Command db_get_navigations not found'), expected: true },
    { label: 'commande sans nom', error: 'Command not found', expected: true },
    { label: 'majuscules', error: 'UNKNOWN COMMAND db_put_cache', expected: true },
    { label: 'unknown command', error: 'unknown command', expected: true },
    { label: 'unexpected db_', error: 'unexpected db_put_setting', expected: true },
    { label: 'fin sur ponctuation', error: 'error: command db_x not found.', expected: true },
    { label: 'message vide, texte de l’objet', error: { message: '', toString: () => 'Command x not found' }, expected: true },
    { label: 'base verrouillée', error: 'base de données verrouillée', expected: false },
    { label: 'table absente', error: 'no such table: user_waypoints', expected: false },
    { label: 'texte vide', error: '', expected: false },
    { label: 'null', error: null, expected: false },
    { label: 'undefined', error: undefined, expected: false },
    { label: 'fichier absent', error: 'failed to run command: file not found', expected: false },
    { label: 'deux mots entre commande et not found', error: 'command db x not found', expected: false },
    { label: 'mot collé avant command', error: 'subcommand db_x not found', expected: false },
    { label: 'mot collé après found', error: 'command db_x not foundry', expected: false },
    { label: 'enregistrement de compte', error: { code: 'server', message: 'délai dépassé' }, expected: false },
    { label: 'objet sans prototype', error: Object.create(null), expected: false },
  ];
  for (const { label: name, error, expected } of cases) {
    assert.equal(isMissingCommandError(error), expected, name);
  }
});

test('chaque fonction part aussitôt avec sa commande et exactement ses clés, et rend la réponse', async () => {
  const db = await freshDbClient();
  for (const entry of STORE_CALLS) {
    const calls = installBridge((name) => ({ reply: name }));
    const pending = entry.call(db);
    assert.deepEqual(calls, [{ name: entry.command, args: entry.args }], label(entry));
    assert.deepEqual(await pending, { reply: entry.command }, label(entry));
  }
  assert.equal(db.hasNativeDb(), true);
});

test('sans pont, tout rend un repli neuf sans rien demander', async () => {
  const db = await freshDbClient();
  assert.equal(db.hasNativeDb(), false);
  for (const entry of STORE_CALLS) {
    const first = await entry.call(db);
    assert.deepEqual(first, fallbackOf(entry), label(entry));
    if (first !== null) assert.notEqual(await entry.call(db), first, `repli partagé : ${label(entry)}`);
  }
});

test('une commande inexistante fait passer toute la suite au repli, sans plus appeler le pont', async () => {
  const db = await freshDbClient();
  const calls = installBridge(failEveryCommand('Command db_get_navigations not found'));
  assert.equal(db.hasNativeDb(), true, 'indécis compte pour disponible');
  assert.deepEqual(await db.dbGetNavigations(), []);
  assert.equal(db.hasNativeDb(), false);
  for (const entry of STORE_CALLS) {
    assert.deepEqual(await entry.call(db), fallbackOf(entry), label(entry));
  }
  assert.equal(calls.filter((call) => call.name.startsWith('db_')).length, 1);
});

test('indisponible reste définitif même si un appel croisé réussit ensuite', async () => {
  const db = await freshDbClient();
  const late = deferred();
  const calls = installBridge((name) => {
    if (name === 'db_get_settings') return late.promise;
    throw 'unknown command';
  });
  const settings = db.dbGetSettings();
  assert.deepEqual(await db.dbGetNavigations(), []);
  late.resolve({ prefs: {} });
  assert.deepEqual(await settings, { prefs: {} });
  assert.equal(db.hasNativeDb(), false);
  await db.dbGetUserWaypoints();
  assert.equal(calls.length, 2);
});

test('un échec du stockage passe tel quel, est journalisé pour les écritures et ne demande pas de cycle', async () => {
  const db = await freshDbClient();
  for (const failure of ['base de données verrouillée', new Error('no such table: user_waypoints')]) {
    for (const entry of STORE_CALLS) {
      const warn = mock.method(console, 'warn', () => {});
      const calls = installBridge(failEveryCommand(failure));
      await assert.rejects(entry.call(db), (error) => error === failure, label(entry));
      const expectedLogs = isWrite(entry) ? [[`[sqlite] ${entry.log}:`, failure]] : [];
      assert.deepEqual(warn.mock.calls.map((c) => c.arguments), expectedLogs, label(entry));
      mock.timers.tick(SYNC_IDLE_DELAY_MS);
      assert.equal(callsOf(calls, 'sync_now').length, 0, label(entry));
      warn.mock.restore();
    }
  }
  assert.equal(db.hasNativeDb(), true, 'un échec du stockage ne rend pas la base indisponible');
  const calls = installBridge(() => 'ok');
  assert.equal(await db.dbGetSettings(), 'ok');
  assert.equal(calls.length, 1);
});

test('seules les écritures de données synchronisées demandent un cycle, 4 s après leur succès', async () => {
  const db = await freshDbClient();
  for (const entry of STORE_CALLS) {
    const calls = installBridge(() => null);
    await entry.call(db);
    mock.timers.tick(3999);
    assert.equal(callsOf(calls, 'sync_now').length, 0, label(entry));
    mock.timers.tick(1);
    assert.equal(callsOf(calls, 'sync_now').length, entry.sync ? 1 : 0, label(entry));
    await settle();
  }
});

test('une rafale d’écritures donne un seul cycle, 4 s après la dernière', async () => {
  const db = await freshDbClient();
  const calls = installBridge(() => null);
  await db.dbPutNavigation(NAV);
  mock.timers.tick(3000);
  await db.dbPutUserWaypoint(WAYPOINT);
  mock.timers.tick(3000);
  await db.dbPutSetting('prefs', {});
  mock.timers.tick(3999);
  assert.equal(callsOf(calls, 'sync_now').length, 0);
  mock.timers.tick(1);
  assert.equal(callsOf(calls, 'sync_now').length, 1);
});

test('une écriture qui échoue sans être attendue ne laisse aucun rejet non traité', async () => {
  const db = await freshDbClient();
  mock.method(console, 'warn', () => {});
  const unhandled = [];
  const onUnhandled = (reason) => unhandled.push(reason);
  process.on('unhandledRejection', onUnhandled);
  try {
    installBridge(failEveryCommand('base de données verrouillée'));
    db.dbPutFlightTrack(TRACK);
    db.dbPutCache('meteo', 'LFPN', {});
    await settle();
    await settle();
  } finally {
    process.off('unhandledRejection', onUnhandled);
  }
  assert.deepEqual(unhandled, []);
});

test('un pont qui lève sur-le-champ donne une promesse rejetée, jamais une levée', async () => {
  const db = await freshDbClient();
  const warn = mock.method(console, 'warn', () => {});
  globalThis.__VENTREL__ = {
    core: {
      invoke() {
        throw 'base de données verrouillée';
      },
    },
  };
  let pending;
  assert.doesNotThrow(() => {
    pending = db.dbPutSetting('prefs', {});
  });
  await assert.rejects(pending, (error) => error === 'base de données verrouillée');
  assert.equal(warn.mock.callCount(), 1);
});
