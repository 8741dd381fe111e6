import { afterEach, beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { setLanguage } from '../../src/js/i18n.js';
import {
  addressEntries, communeEntries, createSearchField, createSearchIndex, datasetEntry, fold, makeEntry, rankEntry,
  searchEntries,
} from '../../src/js/tools/SearchManager.js';
import { installDom } from '../support/dom.js';

const point = (lng, lat) => ({ type: 'Point', coordinates: [lng, lat] });
const apt = (id, props, lng = 2, lat = 48) => ({ _id: id, geometry: point(lng, lat), properties: props });

const APT = [
  apt('cdg', { icao: 'LFPG', name: 'CHARLES DE GAULLE', iataCode: 'CDG' }, 2.55, 49.01),
  apt('tss', { icao: 'LFPN', name: 'TOUSSUS-LE-NOBLE' }, 2.1061, 48.7519),
  apt('lfpgx', { icao: '', altIdentifier: 'LF7501', name: 'LFPG HELIPORT' }, 2.3, 48.85),
  apt('crk', { icao: 'LFRK', name: 'CAEN-CARPIQUET' }, -0.4546, 49.1768),
];
const NAV = [{ _id: 'n1', geometry: point(2.2, 48.9), properties: { identifier: 'PGS', name: 'PONTOISE' } }];
const ASP = [{ _id: 'a1', _bbox: { minLat: 48, maxLat: 49, minLng: 1, maxLng: 3 }, geometry: { type: 'Polygon' }, properties: { name: 'TMA PARIS', type: 'TMA' } }];
const COMMUNES = {
  v: 1,
  communes: [
    ['Paris', 48.8534, 2.3488, '75001', 2103778],
    ['Saint-Denis', 48.9362, 2.3574, '93200', 113000],
    ['Saint-Denis', -20.8823, 55.4504, '97400', 150000],
    ['Étréchy', 48.4947, 2.1949, '91580', 6986],
    ['Toussus-le-Noble', 48.7475, 2.1153, '78117', 1100],
    ['Sans position', null, 2, '00000', 5],
  ],
};

function indexOf({ communes = COMMUNES, failing = [] } = {}) {
  const data = { apt: APT, nav: NAV, rpp: [], asp: ASP };
  return createSearchIndex({
    loadDataset: async (key) => {
      if (failing.includes(key)) throw new Error('hors ligne');
      return { features: data[key] };
    },
    loadCommunes: async () => {
      if (failing.includes('communes')) throw new Error('absent');
      return communes;
    },
  });
}

describe('repliement', () => {
  for (const [label, input, expected] of [
    ['accents et capitales', 'ÉTRÉCHY', 'etrechy'],
    ['accents et minuscules', 'étréchy', 'etrechy'],
    ['tirets et apostrophes', "Saint-Rémy-l'Honoré", 'saint remy l honore'],
    ['ponctuation répétée et bords', '  LF-R901A,  démo. ', 'lf r901a demo'],
    ['ligature gardée, cédille ôtée', 'Œuvre Façade', 'œuvre facade'],
  ]) {
    test(label, () => assert.equal(fold(input), expected));
  }
});

describe('classement', () => {
  const entry = (primary, codes = [], boost = 0) => makeEntry('apt', null, { lat: 0, lng: 0 }, primary, '', codes, 12, boost);

  test('rangs : identifiant égal, préfixe d’identifiant, début du titre, dans un identifiant, dans le titre', () => {
    for (const [label, e, q, rank] of [
      ['identifiant égal', entry('X', ['LFPG']), 'lfpg', 0],
      ['préfixe d’identifiant', entry('X', ['LFPG']), 'lfp', 1],
      ['début du titre', entry('Pontoise', []), 'pont', 2],
      ['dans un identifiant', entry('X', ['LFPG']), 'fpg', 3],
      ['mot dans le titre', entry('Toussus-le-Noble', []), 'noble', 4],
      ['rien', entry('Paris', ['LFPG']), 'zz', null],
    ]) assert.equal(rankEntry(e, fold(q)), rank, label);
  });

  test('à rang égal : la commune la plus peuplée, puis le titre le plus court, puis l’ordre alphabétique', () => {
    const entries = [
      entry('Saint-Denis-de-Pile', [], 5000), entry('Saint-Denis', [], 113000), entry('Saint-Denis', [], 150000),
      entry('Sainte-Croix'), entry('Saint-Amand'), entry('Saint-Alban'),
    ];
    const order = searchEntries(entries, 'saint').map((e) => `${e.primary}:${e.boost}`);
    assert.deepEqual(order, [
      'Saint-Denis:150000', 'Saint-Denis:113000', 'Saint-Denis-de-Pile:5000', 'Saint-Alban:0', 'Saint-Amand:0', 'Sainte-Croix:0',
    ]);
  });

  test('les 12 gardées au fil de la lecture sont celles d’un tri complet', () => {
    const entries = Array.from({ length: 400 }, (_, i) => entry(`Ville ${(i * 37) % 101} ${i % 7 ? '' : 'x'}`, i % 11 ? [] : [`VX${i}`], (i * 7919) % 50));
    for (const query of ['vi', 'ville 1', 'vx', 'x']) {
      const q = fold(query);
      const expected = entries.map((e) => ({ e, rank: rankEntry(e, q) })).filter((m) => m.rank !== null)
        .sort((a, b) => a.rank - b.rank || b.e.boost - a.e.boost || a.e.title.length - b.e.title.length
          || new Intl.Collator('fr-FR').compare(a.e.primary, b.e.primary))
        .slice(0, 12).map((m) => m.e);
      if (q.length >= 2) assert.deepEqual(searchEntries(entries, query), expected, query);
    }
  });

  test('une lettre ne donne rien ; 12 résultats au plus', () => {
    const entries = Array.from({ length: 30 }, (_, i) => entry(`Ville ${i}`));
    assert.deepEqual(searchEntries(entries, 'v'), []);
    assert.equal(searchEntries(entries, 'vi').length, 12);
  });
});

describe('entrées de l’index', () => {
  beforeEach(() => setLanguage('fr'));

  test('par catégorie : titres, sous-titres et identifiants', () => {
    const [cdg] = APT;
    const entryCdg = datasetEntry('apt', cdg);
    assert.equal(entryCdg.primary, 'CHARLES DE GAULLE');
    assert.equal(entryCdg.sub, 'Aérodrome · LFPG');
    assert.deepEqual(entryCdg.codes, ['lfpg', 'cdg']);
    assert.equal(entryCdg.zoom, 12);
    assert.equal(datasetEntry('apt', APT[2]).sub, 'Aérodrome · LF7501');
    assert.equal(datasetEntry('nav', NAV[0]).primary, 'PGS PONTOISE');
    const asp = datasetEntry('asp', ASP[0]);
    assert.deepEqual([asp.lat, asp.lng, asp.zoom, asp.sub], [48.5, 2, 9, 'Espace aérien · TMA']);
    assert.equal(datasetEntry('rpp', { geometry: point(1, 2), properties: {} }).primary, 'Point de report');
    assert.equal(datasetEntry('asp', { geometry: { type: 'Polygon' }, properties: { name: 'Sans emprise' } }), null);
  });

  test('répertoire : lignes sans position ignorées, sous-titre avec code postal, forme refusée', () => {
    const entries = communeEntries(COMMUNES);
    assert.equal(entries.length, 5);
    assert.equal(entries[0].sub, 'Commune · 75001');
    assert.equal(entries[0].boost, 2103778);
    assert.equal(communeEntries({ communes: [] }).length, 0);
    assert.equal(communeEntries({ v: 2, communes: COMMUNES.communes }).length, 0);
    assert.equal(communeEntries({ v: 1, communes: [['Sans code', 1, 2, '', 3]] })[0].sub, 'Commune');
  });
});

describe('index partagé', () => {
  beforeEach(() => setLanguage('fr'));

  test('« lfpg » donne Charles de Gaulle d’abord, devant les noms qui ne font que contenir les lettres', async () => {
    const index = indexOf();
    await index.buildSearchIndex();
    const found = index.search('lfpg');
    assert.equal(found[0].primary, 'CHARLES DE GAULLE');
    assert.equal(found[1].primary, 'LFPG HELIPORT');
  });

  test('commune et aérodrome : les deux catégories sortent, les terrains seuls pour le choix d’un terrain', async () => {
    const index = indexOf();
    await index.buildSearchIndex();
    // Même rang (début du titre) : la commune peuplée passe devant le terrain.
    assert.deepEqual(index.search('toussus').map((e) => e.key), ['commune', 'apt']);
    assert.deepEqual(index.searchAirfields('toussus'), [{ lat: 48.7519, lng: 2.1061, code: 'LFPN', name: 'TOUSSUS-LE-NOBLE', id: 'tss' }]);
    assert.equal(index.searchAirfields('etrechy').length, 0);
    assert.equal(index.searchAirfields('lf', 2).length, 2);
  });

  test('un jeu indisponible réduit l’index sans l’empêcher', async () => {
    const warn = console.warn;
    const warnings = [];
    console.warn = (...args) => warnings.push(args[0]);
    try {
      const index = indexOf({ failing: ['nav', 'communes'] });
      await index.buildSearchIndex();
      assert.equal(index.isReady(), true);
      assert.equal(index.search('pgs').length, 0);
      assert.equal(index.search('lfrk').length, 1);
      assert.deepEqual(warnings, ['Recherche — chargement nav indisponible:', 'Recherche — gazetteer communes indisponible:']);
    } finally {
      console.warn = warn;
    }
  });

  test('bâti une fois ; un index commencé avant un changement de langue n’est pas gardé', async () => {
    let loads = 0;
    let release;
    const gate = new Promise((resolve) => { release = resolve; });
    const index = createSearchIndex({
      loadDataset: async (key) => ({ features: key === 'apt' ? APT : [] }),
      loadCommunes: async () => {
        loads += 1;
        if (loads === 1) await gate;
        return COMMUNES;
      },
    });
    const first = index.buildSearchIndex();
    assert.equal(index.buildSearchIndex(), first);
    await new Promise((resolve) => setTimeout(resolve, 0));
    setLanguage('en');
    index.reset();
    const second = index.buildSearchIndex();
    release();
    await Promise.all([first, second]);
    assert.equal(index.search('lfpn')[0].sub, 'Aerodrome · LFPN');
    assert.equal(index.search('paris')[0].sub, 'Municipality · 75001');
    await index.buildSearchIndex();
    assert.equal(loads, 2);
    setLanguage('fr');
  });

  test('terrain le plus proche : dans 1,5 NM, sinon aucun ; à distance égale le dernier', async () => {
    const index = indexOf();
    await index.buildSearchIndex();
    assert.equal(index.nearestAirfield({ lat: 48.76, lng: 2.11 }).code, 'LFPN');
    assert.equal(index.nearestAirfield({ lat: 48.2, lng: 1.0 }), null);
    assert.equal(index.nearestAirfield(null), null);
    const twins = createSearchIndex({
      loadDataset: async (key) => ({ features: key === 'apt' ? [apt('a', { icao: 'AAAA' }, 2, 48), apt('b', { icao: 'BBBB' }, 2, 48)] : [] }),
      loadCommunes: async () => null,
    });
    await twins.buildSearchIndex();
    assert.equal(twins.nearestAirfield({ lat: 48, lng: 2 }).code, 'BBBB');
  });
});

describe('réponses de la recherche d’adresses', () => {
  beforeEach(() => setLanguage('fr'));

  test('forme attendue : position, zoom par type, titre et contexte', () => {
    const entries = addressEntries({
      features: [
        { geometry: point(2.35, 48.85), properties: { label: '8 Rue de Rivoli 75004 Paris', type: 'housenumber', context: '75, Paris' } },
        { geometry: point(2.1, 48.7), properties: { name: 'Toussus', type: 'municipality' } },
        { geometry: point(2.1, 48.7), properties: { type: 'autre' } },
        { geometry: point('x', 48.7), properties: { label: 'Sans position' } },
      ],
    });
    assert.deepEqual(entries.map((e) => [e.primary, e.sub, e.zoom]), [
      ['8 Rue de Rivoli 75004 Paris', '75, Paris', 16], ['Toussus', 'Adresse', 12], ['?', 'Adresse', 14],
    ]);
  });

  test('réponses mal formées : refusées en bloc', () => {
    for (const answer of [null, 'texte', { features: 'non' }, { type: 'FeatureCollection' }, [1, 2]]) {
      assert.equal(addressEntries(answer), null, JSON.stringify(answer));
    }
    const long = addressEntries({ features: [{ geometry: point(2, 48), properties: { label: 'x'.repeat(10_000) } }] });
    assert.equal(long[0].primary.length, 200);
    const many = addressEntries({ features: Array.from({ length: 50 }, () => ({ geometry: point(2, 48), properties: {} })) });
    assert.equal(many.length, 6);
  });
});

// Champ de la barre du haut sur un faux temps : les délais sont déroulés à la main.
function fakeTimers() {
  let now = 0;
  let id = 0;
  const pending = new Map();
  return {
    setTimeout(fn, ms) {
      id += 1;
      pending.set(id, { at: now + ms, fn });
      return id;
    },
    clearTimeout(handle) { pending.delete(handle); },
    async advance(ms) {
      const end = now + ms;
      for (;;) {
        const next = [...pending.entries()].filter(([, job]) => job.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
        if (!next) break;
        pending.delete(next[0]);
        now = next[1].at;
        next[1].fn();
        await new Promise((resolve) => setImmediate(resolve));
      }
      now = end;
      await new Promise((resolve) => setImmediate(resolve));
    },
  };
}

const jsonResponse = (value, { status = 200, headers = {} } = {}) => {
  const text = typeof value === 'string' ? value : JSON.stringify(value);
  return { ok: status >= 200 && status < 300, status, headers: new Map(Object.entries(headers)), text: async () => text };
};

const banAnswer = (label) => ({ features: [{ geometry: point(2.3, 48.8), properties: { label, type: 'street' } }] });

describe('champ de recherche', () => {
  let dom;
  let timers;
  let field;
  let requests;
  let answers;
  let flights;
  let opened;

  beforeEach(async () => {
    setLanguage('fr');
    dom = installDom({ html: `<div id="globalSearch"><input id="globalSearchInput"><span class="global-search-kbd"></span>
      <div id="globalSearchResults" hidden></div></div><button id="ailleurs">x</button>` });
    timers = fakeTimers();
    requests = [];
    answers = [];
    flights = [];
    opened = [];
    const index = indexOf();
    await index.buildSearchIndex();
    const document = dom.document;
    field = createSearchField({
      box: document.getElementById('globalSearch'),
      input: document.getElementById('globalSearchInput'),
      list: document.getElementById('globalSearchResults'),
      searchIndex: index,
      timers,
      fetchImpl: (url) => {
        requests.push(url);
        return new Promise((resolve, reject) => answers.push({ resolve, reject }));
      },
      openAirport: (feature) => { opened.push(feature._id); throw new Error('fiche absente'); },
      pageState: { map: { flyTo: (...args) => flights.push(args) } },
    });
  });

  afterEach(() => dom.remove());

  const input = () => dom.document.getElementById('globalSearchInput');
  const list = () => dom.document.getElementById('globalSearchResults');
  const items = () => [...list().querySelectorAll('.global-search-item')].map((item) => item.textContent);
  const type = async (text) => {
    input().value = text;
    input().dispatchEvent(new dom.window.Event('input'));
  };
  const key = (name, extra = {}) => input().dispatchEvent(new dom.window.KeyboardEvent('keydown', { key: name, bubbles: true, ...extra }));

  test('résultats après 140 ms, badges et textes, aria-expanded ; une lettre ferme la liste', async () => {
    input().focus();
    await type('lfpg');
    await timers.advance(139);
    assert.equal(list().hidden, true);
    await timers.advance(1);
    assert.equal(list().hidden, false);
    assert.equal(input().getAttribute('aria-expanded'), 'true');
    assert.equal(items()[0], 'APTCHARLES DE GAULLEAérodrome · LFPG');
    await type('l');
    await timers.advance(140);
    assert.equal(list().hidden, true);
    assert.equal(input().getAttribute('aria-expanded'), 'false');
    await type('zzzz');
    await timers.advance(140);
    assert.equal(list().textContent, 'Aucun résultat');
  });

  test('un nom tiré des données arrive en texte, jamais en balisage', async () => {
    answers = [];
    await type('rivoli');
    await timers.advance(260);
    assert.equal(requests.length, 1);
    answers[0].resolve(jsonResponse(banAnswer('<img src=x onerror=alert(1)>Rivoli')));
    await timers.advance(0);
    assert.equal(list().querySelector('img'), null);
    assert.match(list().textContent, /<img src=x onerror=alert\(1\)>Rivoli/);
  });

  test('adresses : requête codée après 3 caractères et 120 ms de plus, section à part', async () => {
    await type('to');
    await timers.advance(1000);
    assert.equal(requests.length, 0);
    await type('tou & s#');
    await timers.advance(140);
    assert.equal(requests.length, 0);
    await timers.advance(120);
    assert.deepEqual(requests, ['http://127.0.0.1:14300/ban?q=tou%20%26%20s%23&limit=6&autocomplete=1']);
    answers[0].resolve(jsonResponse(banAnswer('Rue de Toussus')));
    await timers.advance(0);
    assert.equal(list().querySelector('.global-search-section').textContent, 'Adresses');
    assert.equal(list().querySelector('.gs-ban').textContent, 'ADR');
  });

  test('une réponse tardive est ignorée ; raccourcir sous 3 caractères retire la section', async () => {
    await type('tous');
    await timers.advance(260);
    await type('toussus');
    await timers.advance(260);
    assert.equal(requests.length, 2);
    answers[1].resolve(jsonResponse(banAnswer('Récente')));
    await timers.advance(0);
    answers[0].resolve(jsonResponse(banAnswer('Ancienne')));
    await timers.advance(0);
    assert.match(list().textContent, /Récente/);
    assert.doesNotMatch(list().textContent, /Ancienne/);

    await type('toussus le');
    await timers.advance(260);
    await type('to');
    await timers.advance(140);
    answers[2].resolve(jsonResponse(banAnswer('Trop tard')));
    await timers.advance(0);
    assert.equal(list().querySelector('.global-search-section'), null);
    assert.doesNotMatch(list().textContent, /Trop tard/);
  });

  test('réponses d’adresses refusées : les résultats locaux restent', async () => {
    for (const [label, response] of [
      ['statut d’échec', jsonResponse(banAnswer('x'), { status: 502 })],
      ['pas du JSON', jsonResponse('<html>')],
      ['forme inattendue', jsonResponse({ features: { label: 'x' } })],
      ['taille annoncée trop grande', jsonResponse(banAnswer('x'), { headers: { 'content-length': String(10 * 1024 * 1024) } })],
      ['corps trop grand', jsonResponse(JSON.stringify(banAnswer('x')) + ' '.repeat(300 * 1024))],
    ]) {
      answers = [];
      requests = [];
      await type(label === 'pas du JSON' ? 'lfpn ' : 'lfpn');
      await timers.advance(260);
      answers[0].resolve(response);
      await timers.advance(0);
      assert.deepEqual(items(), ['APTTOUSSUS-LE-NOBLEAérodrome · LFPN'], label);
      assert.equal(list().querySelector('.global-search-section'), null, label);
    }
  });

  test('clavier : flèches cycliques, Entrée centre et ouvre la fiche (erreur ignorée), Échap ferme', async () => {
    input().focus();
    await type('lf');
    await timers.advance(140);
    const count = items().length;
    key('ArrowUp');
    assert.equal(list().querySelectorAll('.global-search-item')[count - 1].classList.contains('active'), true);
    key('ArrowDown');
    assert.equal(list().querySelectorAll('.global-search-item')[0].classList.contains('active'), true);
    key('ArrowDown');
    key('Enter');
    assert.equal(flights.length, 1);
    const [[center, zoom, options]] = flights;
    assert.equal(zoom, 12);
    assert.deepEqual(options, { duration: 600 });
    assert.ok(Array.isArray(center));
    assert.equal(opened.length, 1);
    assert.equal(list().hidden, true);
    assert.notEqual(input().value, 'lf');

    input().focus();
    await type('paris');
    await timers.advance(140);
    assert.equal(list().hidden, false);
    key('Escape');
    assert.equal(list().hidden, true);
  });

  test('une réponse d’adresses arrivée après le choix ne rouvre pas la liste', async () => {
    input().focus();
    await type('lfpg');
    await timers.advance(260);
    key('Enter');
    assert.equal(list().hidden, true);
    answers[0].resolve(jsonResponse(banAnswer('Tardive')));
    await timers.advance(0);
    assert.equal(list().hidden, true);
    await type('lfpn');
    await timers.advance(140);
    key('Escape');
    await timers.advance(1000);
    assert.equal(requests.length, 1);
  });

  test('commune choisie à la souris : centrée au zoom 12, sans fiche', async () => {
    await type('etrechy');
    await timers.advance(140);
    const item = list().querySelector('.global-search-item');
    item.dispatchEvent(new dom.window.MouseEvent('mousedown', { bubbles: true }));
    assert.deepEqual(flights, [[[48.4947, 2.1949], 12, { duration: 600 }]]);
    assert.equal(opened.length, 0);
    assert.equal(input().value, 'Étréchy');
  });

  test('Ctrl+K met le champ au point et sélectionne son texte ; un clic ailleurs ferme', async () => {
    input().value = 'paris';
    dom.document.dispatchEvent(new dom.window.KeyboardEvent('keydown', { key: 'k', ctrlKey: true, bubbles: true }));
    assert.equal(dom.document.activeElement, input());
    assert.equal(dom.document.querySelector('.global-search-kbd').textContent, 'Ctrl K');
    await timers.advance(140);
    await type('paris');
    await timers.advance(140);
    assert.equal(list().hidden, false);
    dom.document.getElementById('ailleurs').dispatchEvent(new dom.window.MouseEvent('mousedown', { bubbles: true }));
    assert.equal(list().hidden, true);
  });
});

describe('champ avant l’index', () => {
  let dom;
  afterEach(() => dom.remove());

  test('message d’indexation, puis les résultats une fois l’index bâti', async () => {
    setLanguage('fr');
    dom = installDom({ html: '<div id="b"><input id="i"><div id="l" hidden></div></div>' });
    const timers = fakeTimers();
    let release;
    const gate = new Promise((resolve) => { release = resolve; });
    const index = createSearchIndex({
      loadDataset: async (key) => ({ features: key === 'apt' ? APT : [] }),
      loadCommunes: () => gate,
    });
    const input = dom.document.getElementById('i');
    const list = dom.document.getElementById('l');
    createSearchField({ box: dom.document.getElementById('b'), input, list, searchIndex: index, timers, fetchImpl: () => new Promise(() => {}) });
    input.focus();
    input.value = 'lfpn';
    input.dispatchEvent(new dom.window.Event('input'));
    await timers.advance(140);
    assert.equal(list.textContent, 'Indexation en cours…');
    release(COMMUNES);
    await index.buildSearchIndex();
    await new Promise((resolve) => setImmediate(resolve));
    assert.match(list.textContent, /TOUSSUS-LE-NOBLE/);
  });
});
