import { afterEach, beforeEach, mock, test } from 'node:test';
import assert from 'node:assert/strict';

import { installDom } from '../support/dom.js';
import { callsOf, installBridge, removeBridge, settle } from '../support/fakeBridge.js';
import { initI18n, setLanguage } from '../../src/js/i18n.js';
import {
  getUiScaleKey, initUiScale, setUiScale, setUiScaleFlightMode, suggestUiScaleKey, UI_SCALE_STORAGE_KEY,
} from '../../src/js/ui/UiScale.js';
import { initPrefsOrLocalCopy, loadPrefs } from '../../src/js/storage/PrefsManager.js';

let dom;
const root = () => document.documentElement;
const scale = () => [root().style.getPropertyValue('--ui-scale'), root().style.getPropertyValue('--ui-scale-boost')];

beforeEach(() => {
  dom = installDom();
});
afterEach(() => {
  setUiScaleFlightMode(false);
  dom.remove();
});

test('le cran proposé suit la largeur logique de l’écran', () => {
  const cases = [
    [[3840, 1], 'large'],
    [[2560, 1], 'confort'],
    [[1920, 1], 'standard'],
    [[3840, 2], 'standard'],
    [[390, 3, true], 'standard'],
    [[undefined, undefined], 'standard'],
    [[1400, 1], 'compact'],
    [[2800, 2], 'compact'],
    [[2200, 0], 'confort'],
  ];
  for (const [args, expected] of cases) assert.equal(suggestUiScaleKey(...args), expected, JSON.stringify(args));
});

test('un cran enregistré reste ; un cran inconnu est remplacé par la proposition, enregistrée', () => {
  assert.equal(getUiScaleKey(), 'standard');
  assert.equal(initUiScale({ uiScale: 'confort' }), 'confort');
  assert.deepEqual(scale(), ['1.15', '1']);
  Object.defineProperty(globalThis, 'screen', { value: { width: 3840 }, configurable: true });
  globalThis.devicePixelRatio = 1;
  assert.equal(initUiScale({ uiScale: 'gigantesque' }), 'large');
  assert.deepEqual(scale(), ['1.3', '1']);
  assert.equal(loadPrefs().uiScale, 'large');
});

test('changer de cran enregistre ; un cran inconnu ne change rien', () => {
  assert.equal(setUiScale('confort'), 'confort');
  assert.equal(setUiScale('énorme'), 'confort');
  assert.equal(loadPrefs().uiScale, 'confort');
  assert.equal(setUiScale('compact'), 'compact');
  assert.deepEqual(scale(), ['0.9', '1']);
});

test('le mode vol grossit d’un cran sur ordinateur, jamais au-delà du dernier ni sur mobile', () => {
  setUiScale('standard');
  setUiScaleFlightMode(true);
  assert.deepEqual(scale(), ['1', '1.15']);
  setUiScaleFlightMode(false);
  assert.deepEqual(scale(), ['1', '1']);
  setUiScale('large');
  setUiScaleFlightMode(true);
  assert.deepEqual(scale(), ['1.3', '1']);
  setUiScale('standard');
  root().classList.add('is-mobile');
  setUiScaleFlightMode(true);
  assert.deepEqual(scale(), ['1', '1']);
});

test('préférences illisibles au démarrage : le cran et la langue gardés localement s’appliquent, rien n’est écrit', async () => {
  Object.defineProperty(globalThis, 'screen', { value: { width: 3840 }, configurable: true });
  globalThis.devicePixelRatio = 1;
  const cases = [
    { label: 'copies locales', local: { [UI_SCALE_STORAGE_KEY]: 'compact', ventrel_language: 'en' }, scaleKey: 'compact', language: 'en' },
    { label: 'sans copie locale : cran proposé, non enregistré', local: {}, scaleKey: 'large', language: 'fr' },
  ];
  for (const { label, local, scaleKey, language } of cases) {
    localStorage.clear();
    for (const [key, value] of Object.entries(local)) localStorage.setItem(key, value);
    const calls = installBridge((name) => {
      if (name === 'db_get_settings') throw new Error('base verrouillée');
      return null;
    });
    const logged = mock.method(console, 'error', () => {});
    const { prefs, unread } = await initPrefsOrLocalCopy();
    assert.equal(unread, true, label);
    assert.equal(logged.mock.callCount(), 1, label);
    assert.equal(initUiScale(prefs, { prefsUnread: unread }), scaleKey, label);
    assert.equal(initI18n(prefs), language, label);
    await settle();
    assert.deepEqual(callsOf(calls, 'db_put_setting'), [], `${label} : la base n’est pas réécrite`);
    assert.equal(localStorage.getItem(UI_SCALE_STORAGE_KEY), local[UI_SCALE_STORAGE_KEY] ?? null, label);
    mock.restoreAll();
    removeBridge();
  }
  await setLanguage('fr', { persist: false });

  // Préférences lues : leur cran gagne et devient la copie locale.
  installBridge((name) => (name === 'db_get_settings' ? { prefs: { uiScale: 'confort' } } : null));
  const { prefs, unread } = await initPrefsOrLocalCopy();
  assert.equal(unread, false);
  assert.equal(initUiScale(prefs, { prefsUnread: unread }), 'confort');
  assert.equal(localStorage.getItem(UI_SCALE_STORAGE_KEY), 'confort');
  removeBridge();
});
