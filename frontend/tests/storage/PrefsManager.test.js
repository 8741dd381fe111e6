import { afterEach, beforeEach, mock, test } from 'node:test';
import assert from 'node:assert/strict';

import { callsOf, deferred, installBridge, removeBridge } from '../support/fakeBridge.js';
import { initPrefs, loadPrefs, savePrefs } from '../../src/js/storage/PrefsManager.js';

const copy = (value) => JSON.parse(JSON.stringify(value));

// Stockage local du navigateur, en mémoire.
function installLocalStorage(initial = {}) {
  const items = new Map(Object.entries(initial));
  globalThis.localStorage = {
    getItem: (key) => (items.has(key) ? items.get(key) : null),
    setItem: (key, value) => items.set(key, String(value)),
    removeItem: (key) => items.delete(key),
  };
  return items;
}

// Table des réglages de la base derrière un faux pont ; `hooks.put` peut retarder ou refuser.
function installStore(rows = {}, hooks = {}) {
  const settings = copy(rows);
  const calls = installBridge(async (name, args) => {
    if (name === 'db_get_settings') return copy(settings);
    if (name === 'db_put_setting') {
      await hooks.put?.(args);
      settings[args.key] = copy(args.value);
      return null;
    }
    return null;
  });
  return { settings, calls };
}

beforeEach(() => mock.timers.enable({ apis: ['setTimeout'] }));
afterEach(() => {
  mock.timers.reset();
  removeBridge();
  delete globalThis.localStorage;
});

test('démarrage natif : la ligne « prefs » l’emporte ; absente ou invalide, la copie locale est écrite une fois', async () => {
  const cases = [
    { label: 'ligne présente', rows: { prefs: { mapSource: 'oaci' } }, local: { language: 'en' }, expected: { mapSource: 'oaci' }, writes: 0 },
    { label: 'base vide, copie locale', rows: {}, local: { language: 'en' }, expected: { language: 'en' }, writes: 1 },
    { label: 'base vide, rien en local', rows: {}, local: null, expected: {}, writes: 0 },
    { label: 'ligne liste', rows: { prefs: [1, 2] }, local: { uiScale: 'large' }, expected: { uiScale: 'large' }, writes: 1 },
    { label: 'ligne nulle', rows: { prefs: null }, local: null, expected: {}, writes: 0 },
    { label: 'copie locale illisible', rows: {}, local: '{pas du json', expected: {}, writes: 0 },
  ];
  for (const { label, rows, local, expected, writes } of cases) {
    installLocalStorage(local === null ? {} : { ventrel_prefs: typeof local === 'string' ? local : JSON.stringify(local) });
    const { settings, calls } = installStore(rows);
    assert.deepEqual(await initPrefs(), expected, label);
    assert.deepEqual(loadPrefs(), expected, label);
    assert.equal(callsOf(calls, 'db_put_setting').length, writes, label);
    if (writes) assert.deepEqual(settings.prefs, expected, label);
  }
});

test('une lecture native en échec fait échouer le démarrage ; la copie locale sert ensuite', async () => {
  installLocalStorage({ ventrel_prefs: JSON.stringify({ language: 'en' }) });
  installBridge((name) => {
    if (name === 'db_get_settings') throw new Error('base de données verrouillée');
    return null;
  });
  await assert.rejects(initPrefs(), /base de données verrouillée/);
  assert.deepEqual(loadPrefs(), { language: 'en' });
});

test('enregistrer : fusion superficielle, null gardé, enregistrement courant changé tout de suite', async () => {
  installLocalStorage();
  const { settings } = installStore({ prefs: { aptFilters: { ulm: false, private: true }, lastNavId: 'n1' } });
  await initPrefs();
  const saving = savePrefs({ aptFilters: { ulm: true }, lastNavId: null, lastNavName: null });
  assert.deepEqual(loadPrefs(), { aptFilters: { ulm: true }, lastNavId: null, lastNavName: null });
  await saving;
  assert.deepEqual(settings.prefs, { aptFilters: { ulm: true }, lastNavId: null, lastNavName: null });
});

test('deux enregistrements à la suite, le premier encore en cours : la ligne garde les deux clés', async () => {
  installLocalStorage();
  const slow = deferred();
  let puts = 0;
  const { settings } = installStore({ prefs: {} }, { put: () => (++puts === 1 ? slow.promise : null) });
  await initPrefs();
  const first = savePrefs({ uiScale: 'large' });
  const second = savePrefs({ language: 'en' });
  slow.resolve();
  await Promise.all([first, second]);
  assert.deepEqual(settings.prefs, { uiScale: 'large', language: 'en' });
});

test('un document tiré d’une autre installation n’est pas écrasé par l’enregistrement suivant', async () => {
  installLocalStorage();
  const { settings } = installStore({ prefs: { language: 'fr', mapSource: 'oaci' } });
  await initPrefs();
  // La synchronisation fusionne les préférences partagées dans la ligne, page ouverte.
  settings.prefs = { language: 'en', aspFilters: { CTR: true }, mapSource: 'oaci' };
  await savePrefs({ uiScale: 'confort' });
  assert.deepEqual(settings.prefs, { language: 'en', aspFilters: { CTR: true }, mapSource: 'oaci', uiScale: 'confort' });
  // La page ne réapplique rien en cours de route : son enregistrement reste celui du démarrage.
  assert.equal(loadPrefs().language, 'fr');
});

test('une écriture en échec rejette ; sa clé part avec l’enregistrement suivant', async () => {
  installLocalStorage();
  let refuse = true;
  const warn = mock.method(console, 'warn', () => {});
  const { settings } = installStore({ prefs: {} }, {
    put: () => {
      if (refuse) throw new Error('disk I/O error');
    },
  });
  await initPrefs();
  await assert.rejects(savePrefs({ uiScale: 'large' }), /disk I\/O error/);
  assert.equal(loadPrefs().uiScale, 'large');
  refuse = false;
  await savePrefs({ language: 'en' });
  assert.deepEqual(settings.prefs, { uiScale: 'large', language: 'en' });
  warn.mock.restore();
});

test('mode navigateur : le stockage local est relu à chaque lecture et écrit à chaque enregistrement', async () => {
  const items = installLocalStorage({ ventrel_prefs: JSON.stringify({ language: 'en' }) });
  assert.deepEqual(await initPrefs(), { language: 'en' });
  items.set('ventrel_prefs', JSON.stringify({ language: 'fr', uiScale: 'compact' }));
  assert.deepEqual(loadPrefs(), { language: 'fr', uiScale: 'compact' });
  await savePrefs({ mapSource: 'sat' });
  assert.deepEqual(JSON.parse(items.get('ventrel_prefs')), { language: 'fr', uiScale: 'compact', mapSource: 'sat' });
  globalThis.localStorage.setItem = () => {
    throw new Error('QuotaExceededError');
  };
  await assert.rejects(savePrefs({ uiScale: 'large' }), /QuotaExceededError/);
  assert.equal(loadPrefs().uiScale, 'compact');
});
