import { afterEach, test } from 'node:test';
import assert from 'node:assert/strict';

import { detectMobilePlatform, isApplePlatform, isMobileLayout, markMobilePlatform } from '../../src/js/ui/Layout.js';

const DESKTOP_LINUX = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)';
const saved = { location: globalThis.location, localStorage: globalThis.localStorage };

function setEnvironment({ search = '', stored = null, userAgent = DESKTOP_LINUX, platform = '', touchPoints = 0, storageThrows = false }) {
  Object.defineProperty(globalThis, 'location', { value: { search }, configurable: true });
  Object.defineProperty(globalThis, 'navigator', { value: { userAgent, platform, maxTouchPoints: touchPoints }, configurable: true });
  Object.defineProperty(globalThis, 'localStorage', {
    value: {
      getItem: () => {
        if (storageThrows) throw new Error('stockage refusé');
        return stored;
      },
    },
    configurable: true,
  });
}

afterEach(() => {
  Object.defineProperty(globalThis, 'location', { value: saved.location, configurable: true });
  Object.defineProperty(globalThis, 'localStorage', { value: saved.localStorage, configurable: true });
});

test('la plateforme se force par l’adresse ou le stockage, sinon suit l’agent utilisateur', () => {
  const cases = [
    { label: 'bureau', env: {}, expected: null },
    { label: 'paramètre 1', env: { search: '?mobile=1' }, expected: 'ios' },
    { label: 'paramètre android', env: { search: '?mobile=android' }, expected: 'android' },
    { label: 'paramètre inconnu', env: { search: '?mobile=yes' }, expected: null },
    { label: 'paramètre inconnu puis agent Android', env: { search: '?mobile=yes', userAgent: 'Linux; Android 14' }, expected: 'android' },
    { label: 'stockage true', env: { stored: 'true' }, expected: 'ios' },
    { label: 'paramètre vide : le stockage compte', env: { search: '?mobile=', stored: 'android' }, expected: 'android' },
    { label: 'stockage illisible', env: { storageThrows: true, userAgent: 'iPhone OS 17' }, expected: 'ios' },
    { label: 'iPad', env: { userAgent: 'Mozilla/5.0 (iPad; CPU OS 17_0)' }, expected: 'ios' },
    { label: 'tablette en Macintosh', env: { userAgent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X)', touchPoints: 5 }, expected: 'ios' },
    { label: 'vrai Macintosh', env: { userAgent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X)', touchPoints: 0 }, expected: null },
  ];
  for (const { label, env, expected } of cases) {
    setEnvironment(env);
    assert.equal(detectMobilePlatform(), expected, label);
  }
});

test('markMobilePlatform pose les deux classes seulement sur une plateforme tactile', () => {
  const classes = new Set();
  const root = { classList: { add: (...names) => names.forEach((name) => classes.add(name)) } };
  setEnvironment({ search: '?mobile=android' });
  assert.equal(markMobilePlatform(root), 'android');
  assert.deepEqual([...classes].sort(), ['is-mobile', 'platform-android']);

  classes.clear();
  setEnvironment({});
  assert.equal(markMobilePlatform(root), null);
  assert.equal(classes.size, 0);
});

test('la disposition se lit sur la racine ; les systèmes d’Apple par la plateforme ou l’agent', () => {
  const root = (names) => ({ classList: { contains: (name) => names.includes(name) } });
  assert.equal(isMobileLayout(root(['is-mobile', 'platform-ios'])), true);
  assert.equal(isMobileLayout(root([])), false);
  assert.equal(isMobileLayout(null), false);
  const cases = [
    { label: 'Linux', env: { platform: 'Linux x86_64' }, expected: false },
    { label: 'Windows', env: { platform: 'Win32', userAgent: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64)' }, expected: false },
    { label: 'macOS', env: { platform: 'MacIntel' }, expected: true },
    { label: 'iPhone', env: { platform: 'iPhone' }, expected: true },
    { label: 'iPad', env: { platform: 'iPad' }, expected: true },
    { label: 'plateforme vide, agent Macintosh', env: { userAgent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X)' }, expected: true },
  ];
  for (const { label, env, expected } of cases) {
    setEnvironment(env);
    assert.equal(isApplePlatform(), expected, label);
  }
});
