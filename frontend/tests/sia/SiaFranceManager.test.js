import { afterEach, beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';

import {
  aerodromesFromAeroPib, collectSupAipRefs, fetchAeroNotams, fetchRouteNotams, fetchSupAipDocument, fetchVacInfo,
  isFrenchIcao, notamsOfSections, sectionsFromRoutePib, sofiaWaypoint, supAipPdfProxyUrl, supAipReference,
  vacPdfProxyUrl,
} from '../../src/js/sia/SiaFranceManager.js';
import { callsOf, installBridge, removeBridge, settle } from '../support/fakeBridge.js';

// Exposés du pair SOFIA (un seul exemplaire, à la racine du dépôt) et cas propres à la page.
const peerFixture = (name) => JSON.parse(readFileSync(new URL(`../../../tests/peers/fixtures/${name}`, import.meta.url), 'utf8'));
const pageFixture = (name) => JSON.parse(readFileSync(new URL(`./fixtures/pib/${name}`, import.meta.url), 'utf8'));
const AERO_PIB = peerFixture('sofia-pib-aero.json');
const ROUTE_PIB = peerFixture('sofia-pib-route.json');
const SUPAIP_PIB = pageFixture('pib-route-supaip.json');

const BASE = 'http://127.0.0.1:14300/sia';
const near = (actual, expected, label) => assert.ok(Math.abs(actual - expected) < 1e-4, `${label} : ${actual} au lieu de ${expected}`);
const uids = (notams) => notams.map((notam) => notam.uid);

describe('codes et points de route', () => {
  test('isFrenchIcao', () => {
    const cases = [['LFBO', true], [' lfpg ', true], ['LF12', false], ['LFBOX', false], ['EGLL', false], ['', false],
      [null, false], [undefined, false]];
    for (const [code, expected] of cases) assert.equal(isFrenchIcao(code), expected, String(code));
  });

  test('sofiaWaypoint arrondit à la minute et reporte 60 minutes sur les degrés', () => {
    const cases = [
      [{ lat: 43.999, lng: 3.19 }, '4400N00311E'],
      [{ lat: 44.05, lng: 3.8 }, '4403N00348E'],
      [{ lat: 48.4472, lng: -4.4186 }, '4827N00425W'],
      [{ lat: -33.5, lng: -70.75 }, '3330S07045W'],
      [{ lat: 0, lng: 0 }, '0000N00000E'],
      [{ lat: 12.9999, lng: 179.9999 }, '1300N18000E'],
      [{ lat: '43.5', lng: '1.25' }, '4330N00115E'],
      [{ lat: NaN, lng: 3 }, ''],
      [{ lat: 43, lng: Infinity }, ''],
      [{}, ''],
      [null, ''],
    ];
    for (const [point, expected] of cases) assert.equal(sofiaWaypoint(point), expected, JSON.stringify(point));
  });
});

describe('requêtes vers les routes SIA', () => {
  let fetches;
  let reply;
  let originalFetch;

  beforeEach(() => {
    fetches = [];
    reply = () => new Response('{"ok":true}', { status: 200 });
    originalFetch = globalThis.fetch;
    globalThis.fetch = async (url) => {
      fetches.push(String(url));
      return reply(String(url));
    };
  });

  afterEach(() => {
    globalThis.fetch = originalFetch;
    removeBridge();
  });

  const queryOf = (url) => Object.fromEntries(new URL(url).searchParams);

  test('adresses et paramètres des bulletins', async () => {
    const cases = [
      { label: 'aérodromes nettoyés', call: () => fetchAeroNotams([' lfbo ', '', 'LFPG', '  ']),
        path: '/sia/notam-aero', query: { icaos: 'LFBO,LFPG', duration: '1200' } },
      { label: 'durée choisie', call: () => fetchAeroNotams(['LFBO'], { duration: '0600' }),
        path: '/sia/notam-aero', query: { icaos: 'LFBO', duration: '0600' } },
      { label: 'route aux défauts', call: () => fetchRouteNotams(['lfcm', ' 4403n00348e ', '', 'LFNU']),
        path: '/sia/notam-route',
        query: { route: 'LFCM,4403N00348E,LFNU', duration: '1200', fl_upper: '115', width: '20', radius_ad: '10' } },
      { label: 'route avec dégagements', call: () => fetchRouteNotams(['LFCM', 'LFNU'], {
        duration: '0300', flUpper: '065', width: '10', radiusAd: '5', alternates: ['', ' lfmt ', 'LFNH'] }),
        path: '/sia/notam-route',
        query: { route: 'LFCM,LFNU', duration: '0300', fl_upper: '065', width: '10', radius_ad: '5', alternates: 'LFMT,LFNH' } },
      { label: 'dégagements tous vides', call: () => fetchRouteNotams(['LFCM', 'LFNU'], { alternates: ['', '  '] }),
        path: '/sia/notam-route', query: { route: 'LFCM,LFNU', duration: '1200', fl_upper: '115', width: '20', radius_ad: '10' } },
      { label: 'options laissées vides', call: () => fetchRouteNotams(['LFCM', 'LFNU'], { duration: undefined, width: null }),
        path: '/sia/notam-route', query: { route: 'LFCM,LFNU', duration: '1200', fl_upper: '115', width: '20', radius_ad: '10' } },
      { label: 'durée laissée vide', call: () => fetchAeroNotams(['LFBO'], { duration: undefined }),
        path: '/sia/notam-aero', query: { icaos: 'LFBO', duration: '1200' } },
      { label: 'lien VAC', call: () => fetchVacInfo(), path: '/sia/vac-link', query: {} },
    ];
    for (const { label, call, path, query } of cases) {
      fetches = [];
      assert.deepEqual(await call(), { ok: true }, label);
      assert.equal(fetches.length, 1, label);
      const url = new URL(fetches[0]);
      assert.equal(url.origin + url.pathname, `http://127.0.0.1:14300${path}`, label);
      assert.deepEqual(queryOf(fetches[0]), query, label);
    }
  });

  test('entrées insuffisantes : erreur française, aucune requête', async () => {
    const cases = [
      [() => fetchAeroNotams([]), 'Aucun code OACI fourni.'],
      [() => fetchAeroNotams(['', '  ', null]), 'Aucun code OACI fourni.'],
      [() => fetchRouteNotams(['LFBO']), 'Route incomplète.'],
      [() => fetchRouteNotams(['LFBO', ' ', '']), 'Route incomplète.'],
      [() => fetchRouteNotams(undefined), 'Route incomplète.'],
    ];
    for (const [call, message] of cases) await assert.rejects(call(), { message });
    assert.equal(fetches.length, 0);
  });

  test('réponses en échec ou illisibles', async () => {
    const cases = [
      { status: 400, body: '{"error":"Durée invalide (format HHMM, 0001 à 9600)."}', message: 'Durée invalide (format HHMM, 0001 à 9600).' },
      { status: 502, body: '{"error":"SOFIA injoignable : délai dépassé"}', message: 'SOFIA injoignable : délai dépassé' },
      { status: 502, body: '<html>Bad gateway</html>', message: 'SIA HTTP 502' },
      { status: 404, body: '{"detail":"x"}', message: 'SIA HTTP 404' },
      { status: 200, body: '<div id="Message">maintenance</div>', message: 'Réponse SIA illisible.' },
      { status: 200, body: '', message: 'Réponse SIA illisible.' },
    ];
    for (const { status, body, message } of cases) {
      reply = () => new Response(body, { status });
      await assert.rejects(fetchAeroNotams(['LFBO']), { message }, `${status} ${body}`);
    }
  });

  test('adresses des documents : code encodé, numéros de SUP AIP en nombres', () => {
    assert.equal(vacPdfProxyUrl(' lfbo '), `${BASE}/vac/LFBO`);
    assert.equal(vacPdfProxyUrl('../x?y'), `${BASE}/vac/..%2FX%3FY`);
    assert.equal(supAipPdfProxyUrl({ year: 2026, seq: 208 }), `${BASE}/supaip-pdf/2026/208`);
    assert.equal(supAipPdfProxyUrl({ year: '2026', seq: '005' }), `${BASE}/supaip-pdf/2026/5`);
  });

  test('un SUP AIP reçu est gardé hors ligne ; en échec, la copie qui a un texte répond', async () => {
    const store = new Map();
    const calls = installBridge((name, args) => {
      if (name === 'db_put_cache') store.set(`${args.namespace}/${args.key}`, structuredClone(args.value));
      if (name === 'db_get_cache') return store.get(`${args.namespace}/${args.key}`) ?? null;
      return null;
    });
    const doc = { year: 2026, seq: 208, title: 'ZRT VINON', text: 'LIMITES LATÉRALES …' };
    reply = () => new Response(JSON.stringify(doc), { status: 200 });
    const before = Date.now();
    assert.deepEqual(await fetchSupAipDocument({ year: 2026, seq: 208 }), { ...doc, fromCache: false });
    await settle();
    assert.equal(new URL(fetches[0]).pathname, '/sia/supaip/2026/208');
    const saved = store.get('sup_aip/2026-208');
    assert.deepEqual(saved.doc, doc);
    assert.ok(saved.savedAt >= before && saved.savedAt <= Date.now());

    reply = () => new Response('{"error":"Site du SIA injoignable : délai dépassé"}', { status: 502 });
    assert.deepEqual(await fetchSupAipDocument({ year: 2026, seq: 208 }), { ...doc, fromCache: true, savedAt: saved.savedAt });

    store.set('sup_aip/2026-5', { savedAt: 1, doc: { year: 2026, seq: 5, text: '' } });
    await assert.rejects(fetchSupAipDocument({ year: 2026, seq: 5 }), { message: 'Site du SIA injoignable : délai dépassé' });
    await assert.rejects(fetchSupAipDocument({ year: 2026, seq: 6 }), { message: 'Site du SIA injoignable : délai dépassé' });
    assert.equal(callsOf(calls, 'db_put_cache').length, 1);
  });

  test('sans le stockage natif, ni écriture ni copie', async () => {
    reply = () => new Response('{"error":"SUP AIP 208/26 absent de la liste en vigueur du SIA."}', { status: 404 });
    await assert.rejects(fetchSupAipDocument({ year: 2026, seq: 208 }), { message: 'SUP AIP 208/26 absent de la liste en vigueur du SIA.' });
  });
});

describe('lecture des bulletins', () => {
  test('exposé d’aérodromes : entrées, catégories et NOTAM normalisés', () => {
    const aerodromes = aerodromesFromAeroPib(AERO_PIB);
    assert.deepEqual(aerodromes.map(({ code, name }) => [code, name]), [['LFBO', 'TOULOUSE BLAGNAC'], ['LFPG', 'PARIS CHARLES DE GAULLE']]);
    const [lfbo, lfpg] = aerodromes;
    assert.deepEqual(lfbo.categories.map(({ key, label }) => [key, label]), [['aerodromes_services', 'Services d’aérodrome']]);
    // Clé absente du catalogue : la clé du bulletin telle quelle.
    assert.deepEqual(lfpg.categories.map(({ key, label }) => [key, label]),
      [['aerodromes_services', 'Services d’aérodrome'], ['navigation_aids', 'navigation_aids']]);

    const [closure, hours] = lfbo.categories[0].notams;
    const raw = AERO_PIB.listnotams.AD[0].aerodromes_services[0];
    assert.deepEqual(closure, {
      id: 'A1187/26', nof: 'LFFA', type: 'N', referred: '', start: '19/03/2026 06:00', end: '20/03/2026 19:00',
      estimated: true, permanent: false, lower: 0, upper: 999, schedule: '0600-1900',
      // Le texte reste brut, guillemets, « & » et chevrons compris : l'affichage l'insère en texte.
      text: raw.multiLanguage.itemE, textIsFrench: true, uid: '20260318001', itemA: 'LFBO', qCode: 'MRLC',
      area: { lat: 43 + 37 / 60, lng: 1 + 22 / 60, radiusNm: 5 }, supAip: null,
    });
    assert.match(closure.text, /"PHASE 2" & BALISAGE <HS>\. CONTACTER L'AIS\./);
    assert.deepEqual([hours.type, hours.referred, hours.permanent, hours.estimated, hours.end], ['R', 'A1012/26', true, false, 'PERM']);

    const ils = lfpg.categories[1].notams[0];
    assert.equal(ils.textIsFrench, false);
    assert.equal(ils.text, AERO_PIB.listnotams.AD[1].navigation_aids[0].itemE);
    assert.deepEqual(lfpg.categories[0].notams[0].supAip, { seq: 123, year: 2025, number: '123/25', role: 'reference', zone: '' });
  });

  test('exposé de route du pair : sections dans l’ordre, FIR avec l’aérodrome impacté', () => {
    const sections = sectionsFromRoutePib(ROUTE_PIB);
    assert.deepEqual(sections.map(({ kind, title, subtitle }) => [kind, title, subtitle]), [
      ['AD', 'Départ', 'LFCM — MILLAU LARZAC'],
      ['AD', 'Aérodrome survolé', 'LFNW — LUNEL'],
      ['AD', 'Destination', 'LFNU — UZES'],
      ['FIR', 'FIR traversées', ''],
    ]);
    const departure = sections[0].categories[0].notams[0];
    near(departure.area.lat, 43.9833, 'latitude');
    near(departure.area.lng, 3.1833, 'longitude');
    assert.equal(departure.area.radiusNm, 5);
    assert.equal(departure.impacted, undefined);
    const fir = sections[3].categories;
    assert.deepEqual(fir.map(({ key }) => key), ['LFMM']);
    assert.deepEqual(fir[0].notams.map(({ id, impacted }) => [id, impacted]), [['W705/26', 'UZES'], ['W706/26', 'UZES']]);
    assert.deepEqual(fir[0].notams[0].supAip, { seq: 123, year: 2025, number: '123/25', role: 'activation', zone: 'ZRT CEVENNES' });
  });

  test('exposé de route aux cas limites : entrées écartées, sections sans catégorie, autres NOTAM', () => {
    const sections = sectionsFromRoutePib(SUPAIP_PIB);
    assert.deepEqual(sections.map(({ kind, title, subtitle, categories }) => [kind, title, subtitle, categories.map(({ key }) => key)]), [
      ['AD', 'Départ', 'LFMA — AIX LES MILLES', ['aerodromes_services', 'balisage']],
      ['AD', 'Dégagement', 'LFMQ — LE CASTELLET', []],
      ['AD', 'Destination', 'LFNF — VINON', ['reglementation_espace_aerien']],
      ['FIR', 'FIR traversées', '', ['LFMM']],
      ['OTHER', 'Autres NOTAM', '', ['other']],
    ]);
    const [departure, , , fir, other] = sections;
    assert.deepEqual(uids(departure.categories[0].notams), ['20260401001']);
    assert.equal(departure.categories[1].notams[0].area, null, 'rayon nul');
    assert.deepEqual(fir.categories[0].notams.map(({ uid, impacted }) => [uid, impacted]), [
      ['20260401001', 'VINON'], ['20260401002', 'VINON'], ['20260401003', 'VINON'], ['20260401004', 'LFMQ'],
    ]);
    assert.equal(other.categories[0].label, 'Divers');
    assert.deepEqual(uids(other.categories[0].notams), ['20260401005']);
    assert.equal(other.categories[0].notams[0].supAip, null, 'une AIC n’est pas un SUP AIP');
  });

  test('un déclencheur répété dans plusieurs sections ne compte qu’une fois', () => {
    const notams = notamsOfSections(sectionsFromRoutePib(SUPAIP_PIB));
    assert.equal(notams.length, 9);
    const groups = collectSupAipRefs(notams);
    assert.deepEqual(groups.map(({ key, seq, year, number }) => [key, seq, year, number]), [
      ['2026-208', 208, 2026, '208/26'],
      ['2026-5', 5, 2026, '005/26'],
    ]);
    const [vinon, paragliding] = groups;
    assert.deepEqual(uids(vinon.triggers), ['20260401001', '20260401002']);
    assert.deepEqual(uids(vinon.activations), ['20260401003']);
    assert.equal(vinon.activations[0].supAip.zone, 'ZRT VINON');
    assert.deepEqual(vinon.references, []);
    assert.deepEqual(uids(paragliding.references), ['20260401004']);
  });

  test('groupes rangés par année puis numéro décroissants ; même objet jamais deux fois', () => {
    const notam = (uid, seq, year) => ({ uid, supAip: { seq, year, number: '', role: 'reference', zone: '' } });
    const same = notam('', 3, 2026);
    const groups = collectSupAipRefs([notam('a', 9, 2025), same, same, notam('b', 12, 2026), notam('', 3, 2026), { uid: 'c', supAip: null }]);
    assert.deepEqual(groups.map(({ key }) => key), ['2026-12', '2026-3', '2025-9']);
    assert.equal(groups[1].references.length, 2, 'deux NOTAM sans uid, objets distincts');
  });

  test('bulletins mal formés : rien, sans échec', () => {
    for (const bulletin of [null, undefined, 'texte', 42, {}, { listnotams: null }, { listnotams: { AD: 'x', FIR: [], Other: {} } }]) {
      assert.deepEqual(aerodromesFromAeroPib(bulletin), [], JSON.stringify(bulletin));
      assert.deepEqual(sectionsFromRoutePib(bulletin), [], JSON.stringify(bulletin));
    }
    const odd = { listnotams: { AD: [null, 7, { code: 'LFBO', aerodromes_services: [null, 'x', { itemE: '  ' }, { itemE: 'RWY CLSD.' }], extra: 'x' }] } };
    const [lfbo] = aerodromesFromAeroPib(odd);
    assert.deepEqual([lfbo.code, lfbo.name], ['LFBO', '']);
    assert.deepEqual(lfbo.categories[0].notams.map(({ id, type, text, uid }) => [id, type, text, uid]), [['', 'N', 'RWY CLSD.', '']]);
    assert.deepEqual(collectSupAipRefs(null), []);
    assert.deepEqual(notamsOfSections(undefined), []);
  });
});

describe('références de SUP AIP', () => {
  const raw = ({ fr, en = 'SEE FRENCH TEXT.', code45 = 'XX' }) => ({
    qLine: { code23: 'RT', code45 }, itemE: en, ...(fr === undefined ? {} : { multiLanguage: { itemE: fr } }),
  });
  const ref = (seq, year, role = 'reference', zone = '') => ({
    seq, year, number: `${String(seq).padStart(3, '0')}/${String(year % 100).padStart(2, '0')}`, role, zone,
  });

  test('citations, rôles et zones', () => {
    const cases = [
      ['déclencheur TT', raw({ fr: 'NOTAM DECLENCHEUR - SUP AIP 208/26 : CREATION DE ZONES.', code45: 'TT' }), ref(208, 2026, 'trigger')],
      ['anglais seul, numéro court', raw({ en: 'AIP SUP 5/26 PARAGLIDING COMPETITION.' }), ref(5, 2026)],
      ['activation', raw({ fr: 'SUP AIP 208/26 : ZONE ZRT VINON ACTIVE.' }), ref(208, 2026, 'activation', 'ZRT VINON')],
      ['activation anglaise', raw({ fr: 'VOIR SUP AIP 208/26.', en: 'AREA LF-R 45 A ACT.' }), ref(208, 2026, 'activation', 'LF-R 45 A')],
      ['PHASE', raw({ fr: 'SUP AIP 12/26 PHASE 2 ACT DE 0800 A 1200.' }), ref(12, 2026, 'activation', '2')],
      ['TRIGGER sans TT', raw({ fr: 'SUP AIP 208/26.', en: 'TRIGGER NOTAM - AIP SUP 208/26.' }), ref(208, 2026, 'trigger')],
      ['déclencheur prime l’activation', raw({ fr: 'SUP AIP 208/26 : ZONE ZRT VINON ACTIVE.', code45: 'TT' }), ref(208, 2026, 'trigger')],
      ['N° et année longue', raw({ fr: 'CF. SUP AIP N° 12/2026.' }), ref(12, 2026)],
      ['minuscules, NO., blancs', raw({ fr: 'voir sup  aip no. 7 / 26' }), ref(7, 2026)],
      ['français avant anglais', raw({ fr: 'SUP AIP 10/26.', en: 'AIP SUP 11/26.' }), ref(10, 2026)],
      ['« ACTIVATED » n’est pas ACT', raw({ fr: 'SUP AIP 3/26 ZONE R 45 ACTIVATED.' }), ref(3, 2026)],
      ['AIC', raw({ fr: 'VOIR AIC 12/26.', en: 'SEE AIC 12/26.' }), null],
      ['aucun supplément', raw({ fr: 'PISTE FERMEE.' }), null],
      ['sans texte', {}, null],
      ['année hors siècle', raw({ fr: 'SUP AIP 12/1999.' }), null],
      ['numéro nul', raw({ fr: 'SUP AIP 0/26.' }), null],
      ['numéro de 4 chiffres', raw({ fr: 'SUP AIP 1234/26.' }), null],
      ['collé à un mot', raw({ fr: 'XSUP AIP 12/26.' }), null],
      ['pas un objet', 'SUP AIP 12/26', null],
    ];
    for (const [label, notam, expected] of cases) assert.deepEqual(supAipReference(notam), expected, label);
  });
});
