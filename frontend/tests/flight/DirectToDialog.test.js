import { afterEach, beforeEach, test } from 'node:test';
import assert from 'node:assert/strict';

import { installDom } from '../support/dom.js';
import { pressEscape } from '../support/dialog.js';
import { setLanguage } from '../../src/js/i18n.js';
import {
  DIRECT_TO_LIMIT,
  DIRECT_TO_TABS,
  buildDirectToCandidates,
  closeDirectToDialog,
  filterDirectToCandidates,
  isDirectToDialogOpen,
  openDirectToDialog,
} from '../../src/js/flight/DirectToDialog.js';

// Avion au-dessus de la Beauce ; toutes les cibles sur le parallèle, à l'est.
const POSITION = Object.freeze({ lat: 48.5, lng: 1.5 });
const east = (dLng) => ({ type: 'Point', coordinates: [POSITION.lng + dLng, POSITION.lat] });
const feature = (dLng, properties) => ({ type: 'Feature', geometry: east(dLng), properties });

// Aérodromes tels que les rend le jeu normalisé : propriétés d'origine à part, non énumérables.
function aerodrome(dLng, source) {
  const normalized = feature(dLng, { ...source, icao: source.icaoCode ?? '' });
  Object.defineProperty(normalized, '_sourceProperties', { value: source, enumerable: false });
  return normalized;
}

function datasets() {
  return {
    apt: {
      type: 'FeatureCollection',
      features: [
        aerodrome(0.3, { _id: 'a-lfpn', icaoCode: ' lfpn ', name: ' Toussus-le-Noble ', type: 2 }),
        aerodrome(0.1, { _id: 'a-lfoc', icaoCode: 'LFOC', name: 'Châteaudun', type: 0 }),
        aerodrome(0.05, { _id: 'a-heli', icaoCode: 'LFPI', name: 'Issy héliport', type: 7 }),
        aerodrome(0.06, { _id: 'a-hydro', icaoCode: 'LFXH', name: 'Hydrobase', type: 13 }),
        // Sans géométrie ponctuelle : pas de cible.
        { type: 'Feature', geometry: null, properties: { _id: 'a-nogeo', icaoCode: 'LFZZ', type: 2 } },
      ],
    },
    nav: {
      type: 'FeatureCollection',
      features: [
        feature(0.2, {
          _id: 'n-rbt', identifier: 'rbt', name: 'RAMBOUILLET', type: 4, _nav_label: 'VOR-DME',
          frequency: { value: '114.700', unit: 2 },
        }),
        feature(0.02, { _id: 'n-ils', identifier: 'PN', name: 'ILS 25', type: 6, _nav_label: 'ILS', frequency: { value: '110.300', unit: 2 } }),
        feature(0.4, { _id: 'n-ndb', identifier: 'CDN', name: 'CHATEAUDUN', type: 2, _nav_label: 'NDB', frequency: { value: '350', unit: 1 } }),
      ],
    },
    rpp: {
      type: 'FeatureCollection',
      features: [
        feature(0.25, { _id: 'r-sa', name: 'sa', compulsory: true, airports: ['a-lfpn'] }),
        feature(0.15, { _id: 'r-w', name: 'W', compulsory: false, airports: ['a-heli', 'a-inconnu'] }),
        feature(0.01, { _id: 'r-blank', name: '  ', airports: ['a-lfpn'] }),
      ],
    },
  };
}

const shape = ({ key, id, ident, name, detail }) => ({ key, id, ident, name, detail });

test('les cibles viennent de la plus proche, à l\'est, sans hélisurface ni ILS', () => {
  const candidates = buildDirectToCandidates(datasets(), POSITION);
  assert.deepEqual(candidates.map(shape), [
    { key: 'apt', id: 'apt:a-lfoc', ident: 'LFOC', name: 'Châteaudun', detail: 'Aérodrome' },
    { key: 'rpp', id: 'rpp:r-w', ident: 'W', name: 'LFPI', detail: 'Point de report VFR' },
    { key: 'nav', id: 'nav:n-rbt', ident: 'RBT', name: 'RAMBOUILLET', detail: 'VOR-DME · 114.7' },
    { key: 'rpp', id: 'rpp:r-sa', ident: 'SA', name: 'LFPN', detail: 'Point de report obligatoire' },
    { key: 'apt', id: 'apt:a-lfpn', ident: 'LFPN', name: 'Toussus-le-Noble', detail: 'Aérodrome' },
    { key: 'nav', id: 'nav:n-ndb', ident: 'CDN', name: 'CHATEAUDUN', detail: 'NDB · 350' },
  ]);
  let previous = 0;
  for (const candidate of candidates) {
    assert.ok(candidate.distanceNm > previous, candidate.id);
    previous = candidate.distanceNm;
    assert.ok(Math.abs(candidate.bearingTrue - 90) < 0.5, `${candidate.id} ${candidate.bearingTrue}`);
  }
  // 0,1° de longitude à 48,5° N ≈ 3,98 NM.
  assert.ok(Math.abs(candidates[0].distanceNm - 3.98) < 0.02, String(candidates[0].distanceNm));
  assert.equal(candidates[0].lat, POSITION.lat);
  assert.equal(candidates[0].feature.properties.icao, 'LFOC');
});

test('identifiants de repli, fréquences et distances égales', () => {
  const at = (dLng) => `${POSITION.lat},${POSITION.lng + dLng}`;
  const sets = {
    apt: { features: [feature(0.1, { icao: 'lfxx', name: 'Sans id', type: 2 }), feature(0.2, { name: 'Ni id ni code', type: 2 })] },
    nav: {
      features: [
        feature(0.1, { identifier: 'ABC', type: 0, frequency: '113.000' }),
        feature(0.3, { _id: 'n-x', identifier: 'X', type: 99, frequency: { value: 'à venir' } }),
        feature(0.4, { _id: 'n-y', identifier: 'Y', type: 0, _nav_label: 'VOR' }),
      ],
    },
    rpp: { features: [feature(0.1, { name: 'Echo' })] },
  };
  const candidates = buildDirectToCandidates(sets, POSITION);
  assert.deepEqual(candidates.map(shape), [
    { key: 'apt', id: 'apt:LFXX', ident: 'LFXX', name: 'Sans id', detail: 'Aérodrome' },
    { key: 'nav', id: 'nav:ABC', ident: 'ABC', name: '', detail: 'Radionavigation · 113' },
    { key: 'rpp', id: `rpp:Echo@${at(0.1)}`, ident: 'ECHO', name: '', detail: 'Point de report VFR' },
    { key: 'apt', id: `apt:${at(0.2)}`, ident: '', name: 'Ni id ni code', detail: 'Aérodrome' },
    { key: 'nav', id: 'nav:n-x', ident: 'X', name: '', detail: 'Radionavigation · à venir' },
    { key: 'nav', id: 'nav:n-y', ident: 'Y', name: '', detail: 'VOR' },
  ]);
});

test('sans position valable, aucune cible', () => {
  for (const position of [null, undefined, {}, { lat: 48.5 }, { lat: Number.NaN, lng: 1 }, { lat: 'x', lng: 1 }]) {
    assert.deepEqual(buildDirectToCandidates(datasets(), position), [], JSON.stringify(position));
  }
  assert.deepEqual(buildDirectToCandidates({}, POSITION), []);
});

test('filtre par onglet et limite', () => {
  const candidates = buildDirectToCandidates(datasets(), POSITION);
  const ids = (list) => list.map((c) => c.id);
  const cases = [
    ['apt seul, du plus proche', ['apt'], ['apt:a-lfoc', 'apt:a-lfpn']],
    ['nav seul', ['nav'], ['nav:n-rbt', 'nav:n-ndb']],
    ['rpp seul', ['rpp'], ['rpp:r-w', 'rpp:r-sa']],
    ['tout, limite 2', ['all', 2], ['apt:a-lfoc', 'rpp:r-w']],
    ['onglet par défaut : tout', [], ids(candidates)],
    ['limite 0', ['all', 0], []],
  ];
  for (const [label, args, expected] of cases) {
    assert.deepEqual(ids(filterDirectToCandidates(candidates, ...args)), expected, label);
  }
  assert.deepEqual(DIRECT_TO_TABS, ['all', 'apt', 'nav', 'rpp']);
  const many = Array.from({ length: 55 }, (_, i) => ({ key: 'apt', id: String(i) }));
  assert.equal(filterDirectToCandidates(many).length, DIRECT_TO_LIMIT);
  assert.equal(DIRECT_TO_LIMIT, 40);
});

// --- Boîte ---

let dom;
beforeEach(async () => {
  dom = installDom();
  await setLanguage('fr', { persist: false });
});
afterEach(() => {
  closeDirectToDialog();
  dom.remove();
});

const dialogs = () => [...document.querySelectorAll('dialog.direct-to-dialog')];
const only = () => {
  const shown = dialogs();
  assert.equal(shown.length, 1);
  return shown[0];
};
const rows = () => [...only().querySelectorAll('.direct-to-row')];
const rowTexts = () => rows().map((row) => row.textContent);
const tabOf = (tab) => only().querySelector(`.direct-to-tab[data-tab="${tab}"]`);
const selectedTab = () => only().querySelector('.direct-to-tab[aria-selected="true"]')?.dataset.tab;
const statusText = () => only().querySelector('.direct-to-status')?.textContent ?? null;
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => { resolve = res; reject = rej; });
  return { promise, resolve, reject };
}

function open(overrides = {}) {
  const calls = { select: [], resume: 0 };
  openDirectToDialog({
    position: POSITION,
    loadDatasets: async () => datasets(),
    formatDistance: (nm) => nm.toFixed(1),
    formatBearing: (deg) => `${Math.round(deg)}°`,
    onSelect: (candidate) => calls.select.push(candidate),
    onResume: () => { calls.resume += 1; },
    ...overrides,
  });
  return calls;
}

test('liste : chargement, rangées, cible active, choix d\'une rangée', async () => {
  const calls = open({ activeTargetId: 'nav:n-rbt', activeLabel: 'RBT' });
  assert.equal(isDirectToDialogOpen(), true);
  assert.equal(only().open, true);
  assert.equal(only().querySelector('h2').textContent, 'Direct To');
  assert.equal(only().querySelector('.direct-to-close').getAttribute('aria-label'), 'Fermer');
  assert.equal(statusText(), 'Recherche…');
  await settle();
  assert.equal(statusText(), null);
  assert.deepEqual(rowTexts().slice(0, 3), [
    'ADLFOC ChâteaudunAérodrome4.0 NM90°',
    'VFRW LFPIPoint de report VFR6.0 NM90°',
    'NAVRBT RAMBOUILLETVOR-DME · 114.78.0 NM90°',
  ]);
  assert.deepEqual(rows().filter((row) => row.classList.contains('active')).map((row) => row.dataset.id), ['nav:n-rbt']);
  rows()[2].click();
  assert.equal(isDirectToDialogOpen(), false);
  assert.equal(dialogs().length, 0);
  assert.deepEqual(calls.select.map((c) => c.id), ['nav:n-rbt']);
  assert.equal(calls.select[0].feature.properties.identifier, 'rbt');
});

test('bandeau du Direct actif : absent, reprise de la navigation ou annulation', async () => {
  const cases = [
    ['sans Direct actif', { activeTargetId: null, hasRoute: true }, null],
    ['navigation chargée', { activeTargetId: 'apt:a-lfoc', activeLabel: 'LFOC', hasRoute: true }, ['Direct actif', 'LFOC', 'Reprendre la navigation']],
    ['sans navigation', { activeTargetId: 'apt:a-lfoc', activeLabel: '  ', hasRoute: false }, ['Direct actif', '—', 'Annuler le Direct To']],
  ];
  for (const [label, options, expected] of cases) {
    const calls = open(options);
    const banner = only().querySelector('.direct-to-banner');
    if (!expected) {
      assert.equal(banner, null, label);
      closeDirectToDialog();
      continue;
    }
    assert.deepEqual([...banner.children].map((node) => node.textContent), expected, label);
    banner.querySelector('button').click();
    assert.equal(isDirectToDialogOpen(), false, label);
    assert.equal(calls.resume, 1, label);
    assert.deepEqual(calls.select, [], label);
  }
});

test('onglets : liste filtrée, remise en haut, onglet gardé à l\'ouverture suivante', async () => {
  open();
  assert.equal(selectedTab(), 'all');
  assert.deepEqual([...only().querySelectorAll('.direct-to-tab')].map((tab) => tab.textContent), ['Tout', 'Terrains', 'Radionav', 'Points VFR']);
  await settle();
  const list = only().querySelector('.direct-to-list');
  list.scrollTop = 120;
  tabOf('apt').click();
  assert.equal(selectedTab(), 'apt');
  assert.deepEqual(rows().map((row) => row.dataset.id), ['apt:a-lfoc', 'apt:a-lfpn']);
  assert.equal(list.scrollTop, 0);
  closeDirectToDialog();

  open();
  assert.equal(selectedTab(), 'apt');
  await settle();
  assert.deepEqual(rows().map((row) => row.dataset.id), ['apt:a-lfoc', 'apt:a-lfpn']);
  tabOf('all').click();
});

test('textes vides : aucun point, sans position, échec du chargement', async (t) => {
  const errors = [];
  t.mock.method(console, 'error', (...args) => errors.push(args));
  const cases = [
    ['aucune donnée', { loadDatasets: async () => ({ apt: null, nav: null, rpp: null }) }, 'Aucun point disponible', 0],
    ['sans position', { position: null }, 'Aucun point disponible', 0],
    ['chargeur en échec', { loadDatasets: async () => { throw new Error('disque'); } }, 'Points indisponibles', 1],
    ['chargeur qui lève', { loadDatasets: () => { throw new Error('tout de suite'); } }, 'Points indisponibles', 1],
  ];
  for (const [label, options, expected, logged] of cases) {
    errors.length = 0;
    open(options);
    await settle();
    assert.equal(statusText(), expected, label);
    assert.deepEqual(rows(), [], label);
    assert.equal(errors.filter(([message]) => message === 'Direct To : cibles indisponibles').length, logged, label);
    closeDirectToDialog();
  }
});

test('un nom hostile reste du texte', async () => {
  const hostile = '<img src=x onerror="window.__pwned=1">';
  open({
    loadDatasets: async () => ({
      apt: { features: [aerodrome(0.1, { _id: 'a-evil', icaoCode: 'LFEV', name: hostile, type: 2 })] },
      nav: null,
      rpp: { features: [feature(0.2, { _id: 'r-evil', name: hostile, airports: [] })] },
    }),
  });
  await settle();
  assert.equal(only().querySelector('img'), null);
  assert.deepEqual(rows().map((row) => row.querySelector('.direct-to-title').textContent), [`LFEV ${hostile}`, hostile.toUpperCase()]);
});

test('chargement fini après fermeture ou remplacement : résultat perdu', async () => {
  const late = deferred();
  open({ loadDatasets: () => late.promise });
  const closed = only();
  closeDirectToDialog();
  assert.equal(isDirectToDialogOpen(), false);
  late.resolve(datasets());
  await settle();
  assert.equal(dialogs().length, 0);
  assert.equal(closed.querySelector('.direct-to-row'), null);
  assert.equal(closed.querySelector('.direct-to-status').textContent, 'Recherche…');

  const first = deferred();
  open({ loadDatasets: () => first.promise });
  const replaced = only();
  open({ loadDatasets: async () => ({ apt: null, nav: null, rpp: null }) });
  first.resolve(datasets());
  await settle();
  assert.equal(statusText(), 'Aucun point disponible');
  assert.deepEqual(rows(), []);
  assert.equal(replaced.querySelector('.direct-to-row'), null);
});

test('Échap, fond et × ferment sans choix', async () => {
  const gestures = [
    ['Échap', (dialog) => pressEscape(dialog)],
    ['clic sur le fond', (dialog) => dialog.dispatchEvent(new window.MouseEvent('click', { bubbles: true, clientX: 5000, clientY: 5000 }))],
    ['×', (dialog) => dialog.querySelector('.direct-to-close').click()],
  ];
  for (const [label, gesture] of gestures) {
    const calls = open();
    await settle();
    gesture(only());
    assert.equal(isDirectToDialogOpen(), false, label);
    assert.equal(dialogs().length, 0, label);
    assert.deepEqual(calls.select, [], label);
    assert.equal(calls.resume, 0, label);
  }
});
