import { afterEach, beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';

import * as turf from '@turf/turf';

import { setLanguage } from '../../src/js/i18n.js';
import {
  createNotamRoutePanel, isDrawableZone, NOTAM_FILL_LAYER, NOTAM_PANEL_ID, NOTAM_PANEL_LAYERS, NOTAM_SOURCE_ID,
  triggerTitle,
} from '../../src/js/sia/NotamRoutePanel.js';
import { featuresBounds } from '../../src/js/sia/SupAipGeometry.js';
import { state } from '../../src/js/state.js';
import { installDom } from '../support/dom.js';
import { deferred } from '../support/fakeBridge.js';
import { fakeEngine } from '../support/fakeMaplibre.js';

const peerFixture = (name) => readFileSync(new URL(`../../../tests/peers/fixtures/${name}`, import.meta.url), 'utf8');
const ROUTE_PIB = JSON.parse(peerFixture('sofia-pib-route-supaip.json'));
const SUP_208_TEXT = peerFixture('supaip-208-26.txt');
const SUP_208 = {
  seq: 208, year: 2026, number: '208/26', title: 'Zones réglementées <i>GARRIGUE</i> 2026', validFrom: '02/02/2026',
  validTo: '13/02/2026', url: 'https://www.sia.aviation-civile.gouv.fr/media/supaip/208-26.pdf', text: SUP_208_TEXT,
  fromCache: false,
};
const SUP_123 = { seq: 123, year: 2025, number: '123/25', title: 'Zone réglementée temporaire', text: 'Objet : exercice.', fromCache: true };

const LFCM = { lat: 43.9893, lng: 3.183 };
const MIDDLE = { lat: 44.05, lng: 3.8 };
const LFNU = { lat: 44.0847, lng: 4.3953 };
const LFMT = { lat: 43.5762, lng: 3.963 };
const EGLL = { lat: 51.47, lng: -0.4543 };
const AIRPORTS = [['LFCM', LFCM], ['LFNU', LFNU], ['LFMT', LFMT], ['EGLL', EGLL]];

const aerodrome = (code, position) => ({
  type: 'Feature', geometry: { type: 'Point', coordinates: [position.lng, position.lat] }, properties: { icaoCode: code },
});

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

let dom;
let map;
let calls;
let documents;
let bulletin;

function services(overrides = {}) {
  return {
    findAirport: async (point, maxNm) => {
      calls.lookups.push(maxNm);
      const found = AIRPORTS.find(([, at]) => Math.abs(at.lat - point.lat) < 0.01 && Math.abs(at.lng - point.lng) < 0.01);
      return found ? aerodrome(...found) : null;
    },
    fetchRouteNotams: (items, options) => {
      calls.route.push({ items, options });
      return bulletin ? bulletin.promise : Promise.resolve(structuredClone(ROUTE_PIB));
    },
    fetchAeroNotams: (codes) => {
      calls.aero.push(codes);
      return Promise.resolve({ listnotams: { AD: codes.map((code) => ({ code, name: `Terrain ${code}` })) } });
    },
    fetchSupAipDocument: (reference) => {
      calls.sup.push(`${reference.year}-${reference.seq}`);
      const answer = documents[`${reference.year}-${reference.seq}`];
      if (answer instanceof Error) return Promise.reject(answer);
      return answer?.promise ?? Promise.resolve(structuredClone(answer));
    },
    openSupAipViewer: (reference) => calls.viewer.push(reference),
    turf: () => turf,
    renderer: () => map,
    ...overrides,
  };
}

async function openPanel(overrides) {
  const panel = createNotamRoutePanel(services(overrides));
  await panel.open();
  await flush();
  return panel;
}

const element = () => document.getElementById(NOTAM_PANEL_ID);
const mapFeatures = () => map.getSource(NOTAM_SOURCE_ID)?.data.features ?? [];
const selectedOnMap = () => mapFeatures().filter((feature) => feature.properties.selected)
  .map((feature) => feature.properties.kind === 'sup' ? feature.properties.zone : `notam ${feature.properties.uid}`);
const fits = () => map.calls.filter(([name]) => name === 'fitBounds');
const click = (node) => node.dispatchEvent(new window.MouseEvent('click', { bubbles: true }));
const selector = (key) => [...element().querySelectorAll('[data-select]')].find((node) => node.dataset.select === key);

beforeEach(async () => {
  dom = installDom({ html: '<div id="verticalProfilePanel" hidden></div>' });
  await setLanguage('fr', { persist: false });
  map = fakeEngine();
  calls = { lookups: [], route: [], aero: [], sup: [], viewer: [] };
  documents = { '2026-208': SUP_208, '2025-123': SUP_123 };
  bulletin = null;
  Object.assign(state, {
    routePoints: [{ ...LFCM }, { ...MIDDLE }, { ...LFNU }],
    departureIsAirport: true,
    arrivalIsAirport: true,
    alternateAirport: null,
    currentNavName: 'Millau → Uzès',
  });
});

afterEach(() => {
  document.getElementById(NOTAM_PANEL_ID)?.remove();
  dom.remove();
});

describe('choix du bulletin', () => {
  test('route étroite entre deux terrains français, sinon bulletin d’aérodromes, sinon erreur', async () => {
    const cases = [
      { label: 'exemple de la route', route: { points: [LFCM, MIDDLE, LFNU] },
        expected: { route: { items: ['LFCM', '4403N00348E', 'LFNU'], options: { alternates: [] } } }, lookups: [1.5, 1.5] },
      { label: 'dégagement français', route: { points: [LFCM, MIDDLE, LFNU], alternate: LFMT },
        expected: { route: { items: ['LFCM', '4403N00348E', 'LFNU'], options: { alternates: ['LFMT'] } } }, lookups: [1.5, 1.5, 2.5] },
      { label: 'départ qui n’est pas un terrain', route: { points: [LFCM, MIDDLE, LFNU], departure: false },
        expected: { aero: ['LFNU'] }, lookups: [1.5] },
      { label: 'aller-retour sur le même terrain', route: { points: [LFCM, MIDDLE, LFCM] },
        expected: { aero: ['LFCM'] }, lookups: [1.5, 1.5] },
      { label: 'départ étranger', route: { points: [EGLL, LFNU], alternate: LFMT }, expected: { aero: ['LFNU', 'LFMT'] }, lookups: [1.5, 1.5, 2.5] },
      { label: 'aucun terrain français', route: { points: [EGLL, MIDDLE] },
        expected: { error: 'Aucun aérodrome français. Le briefing SOFIA ne couvre que les aérodromes français (codes LF).' }, lookups: [1.5, 1.5] },
      { label: 'un seul point', route: { points: [LFCM] }, expected: { error: 'Tracez une route d’au moins deux points.' }, lookups: [] },
    ];
    for (const { label, route, expected, lookups } of cases) {
      calls = { lookups: [], route: [], aero: [], sup: [], viewer: [] };
      Object.assign(state, {
        routePoints: route.points.map((point) => ({ ...point })),
        departureIsAirport: route.departure !== false,
        alternateAirport: route.alternate ?? null,
      });
      const panel = await openPanel();
      assert.deepEqual(calls.lookups.sort(), lookups.sort(), label);
      if (expected.route) assert.deepEqual(calls.route, [expected.route], label);
      if (expected.aero) assert.deepEqual(calls.aero, [expected.aero], label);
      if (expected.error) {
        assert.equal(panel.view().status, 'error', label);
        assert.match(element().querySelector('.notam-panel-error').textContent, new RegExp(expected.error.replace(/[().]/g, '\\$&')), label);
      }
      panel.close();
    }
  });

  test('une recherche de terrain en échec compte pour aucun terrain', async () => {
    const panel = await openPanel({ findAirport: () => { throw new Error('calque absent'); } });
    assert.equal(panel.view().status, 'error');
    assert.match(element().textContent, /Aucun aérodrome français/);
  });

  test('bulletin d’aérodromes : une section par terrain, titrée du code et du nom', async () => {
    state.departureIsAirport = false;
    const panel = await openPanel();
    assert.deepEqual(panel.view().sections.map(({ kind, title, subtitle }) => [kind, title, subtitle]), [['AD', 'LFNU', 'Terrain LFNU']]);
  });
});

describe('cartes des SUP AIP et sections des NOTAM', () => {
  test('regroupement par supplément, ordre, zones, badges et sections', async () => {
    const panel = await openPanel();
    const view = panel.view();
    assert.deepEqual(view.sups.map(({ key, triggers, activations, references }) => [key, triggers.length, activations.length, references.length]),
      [['2026-208', 1, 1, 0], ['2025-123', 0, 0, 1]], 'déclencheur répliqué compté une fois, année décroissante');
    const cards = [...element().querySelectorAll('.notam-sup-card')];
    assert.deepEqual(cards.map((card) => card.dataset.supKey), ['2026-208', '2025-123']);
    const [first, second] = cards;
    assert.equal(first.querySelector('.notam-sup-title').textContent, 'Zones réglementées <i>GARRIGUE</i> 2026');
    assert.equal(first.querySelector('.notam-sup-dates').textContent, 'Validité 02/02/2026 → 13/02/2026');
    assert.deepEqual([...first.querySelectorAll('.notam-sup-head .notam-badge')].map((node) => node.textContent), ['Sur la route']);
    const zones = [...first.querySelectorAll('.notam-zone')];
    assert.equal(zones.length, 10);
    assert.equal(zones[0].querySelector('.notam-zone-name').textContent, 'ZRT GARDON 1');
    assert.equal(zones[0].querySelector('.notam-zone-limits').textContent, 'SFC / FL 115');
    assert.equal(zones[2].querySelector('.notam-zone-exclusion').textContent, 'À l’exclusion de LF R 11A SAINT CHRISTOL');
    assert.equal(first.querySelector('.notam-sup-activation').textContent, 'Activation · ZRT GARDON 1 · 03/02/2026 06:00 → 03/02/2026 18:30 UTC');
    // GARDON 1 couvre la dernière branche vers Uzès ; COSTIERES 1, au sud de Nîmes, en est loin.
    const crossing = Object.fromEntries(view.sups[0].features.map((zone) => [zone.properties.zone, zone.properties.crossesRoute]));
    assert.equal(crossing['ZRT GARDON 1'], true);
    assert.equal(crossing['ZRT COSTIERES 1'], false);
    assert.equal(second.querySelector('.notam-sup-status').textContent, 'Aucune zone lisible dans le document.');
    assert.deepEqual([...second.querySelectorAll('.notam-badge')].map((node) => node.textContent), ['Copie hors ligne']);
    assert.equal(second.querySelector('.notam-sup-title').textContent, 'Zone réglementée temporaire');

    assert.deepEqual([...element().querySelectorAll('.notam-panel-block-title')].map((node) => node.textContent),
      ['Départ LFCM — MILLAU LARZAC', 'Destination LFNU — UZES', 'FIR traversées', 'Autres NOTAM']);
    assert.match(element().querySelector('.notam-pib-header').textContent, /6 NOTAM$/);
    assert.deepEqual(selectedOnMap(), [], 'zones tracées, aucune choisie');
    assert.equal(mapFeatures().length, 10);
    assert.deepEqual(NOTAM_PANEL_LAYERS.map((id) => Boolean(map.getLayer(id))), [true, true, true]);
  });

  test('les textes du bulletin et du document arrivent en texte', async () => {
    await openPanel();
    assert.equal(element().querySelector('script, b, i'), null);
    const crane = [...element().querySelectorAll('.notam-text')].find((node) => node.textContent.startsWith('GRUE'));
    assert.equal(crane.textContent, 'GRUE <b>HAUTEUR 450FT</b> & "BALISEE" <script>alert(\'x\')</script>.');
  });

  test('supplément illisible : la carte garde le titre du déclencheur et rien sur la carte', async () => {
    documents['2026-208'] = new Error('SUP AIP indisponible (HTTP 502 Bad Gateway).');
    const panel = await openPanel();
    const card = element().querySelector('[data-sup-key="2026-208"]');
    assert.equal(card.querySelector('.notam-sup-title').textContent, 'CREATION DE 10 ZONES REGLEMENTEES TEMPORAIRES.');
    assert.equal(card.querySelector('.notam-sup-dates').textContent, 'Validité 02/02/2026 06:00 → 13/02/2026 18:30');
    assert.equal(card.querySelector('.notam-sup-status').textContent, 'Supplément indisponible : SUP AIP indisponible (HTTP 502 Bad Gateway).');
    assert.equal(panel.view().sups[0].status, 'error');
    assert.equal(mapFeatures().length, 0);
  });

  test('titre du déclencheur', () => {
    const cases = [
      ['NOTAM DECLENCHEUR - SUP AIP 208/26 : CREATION DE 10 ZONES REGLEMENTEES TEMPORAIRES. CE SUP AIP EST EN LIGNE.', 'CREATION DE 10 ZONES REGLEMENTEES TEMPORAIRES.'],
      ['SUP AIP 208/26 MODIFIE : ZONES   DECALEES\nVERS L\'EST', 'ZONES DECALEES VERS L\'EST'],
      ['TRIGGER NOTAM AIP SUP 5/26. NEW TMA. THIS AIP SUP IS ONLINE.', 'NEW TMA.'],
      ['SUP AIP N° 12/2026 PARACHUTAGES', 'PARACHUTAGES'],
      ['PISTE FERMEE.', ''],
    ];
    for (const [text, expected] of cases) assert.equal(triggerTitle({ text }), expected, text);
    assert.equal(triggerTitle(null), '');
  });

  test('le bouton du document ouvre la visionneuse du supplément', async () => {
    await openPanel();
    click(element().querySelector('[data-sup-open="2026-208"]'));
    assert.deepEqual(calls.viewer, [{ seq: 208, year: 2026, number: '208/26', title: SUP_208.title }]);
  });
});

describe('chargements successifs', () => {
  test('seul le dernier chargement applique ses résultats, suppléments compris', async () => {
    bulletin = deferred();
    const first = deferred();
    documents['2026-208'] = first;
    const panel = createNotamRoutePanel(services());
    const firstLoad = panel.open();
    await flush();
    assert.equal(element().querySelector('[data-notam-refresh]').disabled, true, 'actualisation désactivée pendant le chargement');
    const older = bulletin;
    bulletin = null;
    const secondLoad = panel.load();
    await flush();
    const latest = panel.view();
    older.resolve({ listnotams: {} });
    await firstLoad;
    assert.equal(panel.view(), latest, 'bulletin d’un chargement dépassé écarté');
    assert.equal(latest.sups.length, 2);

    // Le supplément du chargement suivant arrive ; un troisième chargement le rend caduc.
    const third = panel.load();
    first.resolve(structuredClone(SUP_208));
    await secondLoad;
    await flush();
    assert.equal(latest.sups[0].status, 'loading', 'supplément d’un chargement dépassé écarté');
    documents['2026-208'] = SUP_208;
    await third;
    assert.equal(panel.view().sups[0].status, 'ready');
    panel.close();
  });
});

describe('rendus groupés', () => {
  test('les suppléments arrivés dans une même image donnent un seul rendu de la carte', async () => {
    const pending = { '2026-208': deferred(), '2025-123': deferred() };
    documents = pending;
    const panel = createNotamRoutePanel(services());
    const loading = panel.open();
    await flush();
    const source = map.getSource(NOTAM_SOURCE_ID);
    const before = source.setDataCalls;
    pending['2026-208'].resolve(structuredClone(SUP_208));
    pending['2025-123'].resolve(structuredClone(SUP_123));
    await loading;
    assert.equal(source.setDataCalls - before, 1, 'un rendu pour les deux suppléments');
    assert.equal(mapFeatures().length, 10);
    assert.ok(element().textContent.includes('208/26'));
    panel.close();
  });
});

describe('route modifiée', () => {
  test('l’avis apparaît quand la signature change, sans recharger', async () => {
    const cases = [
      ['même route redessinée', () => {}, false],
      ['déplacement sous le dix-millième de degré', () => { state.routePoints[1].lat += 0.00001; }, false],
      ['point déplacé', () => { state.routePoints[1].lat += 0.01; }, true],
      ['arrivée qui n’est plus un terrain', () => { state.arrivalIsAirport = false; }, true],
      ['dégagement ajouté', () => { state.alternateAirport = { ...LFMT }; }, true],
    ];
    for (const [label, change, stale] of cases) {
      Object.assign(state, { routePoints: [{ ...LFCM }, { ...MIDDLE }, { ...LFNU }], arrivalIsAirport: true, alternateAirport: null });
      calls.route = [];
      const panel = await openPanel();
      change();
      document.dispatchEvent(new window.Event('ventrel:route-redrawn'));
      assert.equal(panel.view().stale, stale, label);
      assert.equal(Boolean(element().querySelector('.notam-panel-stale')), stale, label);
      assert.equal(calls.route.length, 1, `${label} : pas de rechargement`);
      panel.close();
    }
  });

  test('l’actualisation recharge et efface l’avis ; la langue change le panneau', async () => {
    const panel = await openPanel();
    state.routePoints[1].lng += 0.1;
    document.dispatchEvent(new window.Event('ventrel:route-redrawn'));
    click(element().querySelector('[data-notam-refresh]'));
    await flush();
    assert.equal(calls.route.length, 2);
    assert.equal(panel.view().stale, false);
    assert.equal(calls.route[1].items[1], '4403N00354E');
    await setLanguage('en', { persist: false });
    assert.equal(element().querySelector('.notam-panel-heading').textContent, 'Cited SUP AIP2');
    await setLanguage('fr', { persist: false });
    panel.close();
  });
});

describe('sélection et cadrage', () => {
  const RIGHT_PANEL = { left: 1000, width: 400, top: 56, height: 700 };
  const LEFT_PANEL = { left: 10, width: 380, top: 56, height: 700 };

  function placePanel(rect) {
    element().getBoundingClientRect = () => ({ ...rect, right: rect.left + rect.width, bottom: rect.top + rect.height });
  }

  test('zone seule, supplément entier, bascule, NOTAM lié et cercle d’un NOTAM', async () => {
    const panel = await openPanel();
    placePanel(RIGHT_PANEL);
    const steps = [
      ['zone:2026-208:0', ['ZRT GARDON 1'], 1],
      ['sup:2026-208', panel.view().sups[0].features.map((zone) => zone.properties.zone), 2],
      ['sup:2026-208', [], 2],
      ['notam:20260203010', panel.view().sups[0].features.map((zone) => zone.properties.zone), 3],
      ['notam:20260203011', ['notam 20260203011'], 4],
    ];
    for (const [key, expected, fitCount] of steps) {
      const node = key.startsWith('notam:')
        ? element().querySelector(`[data-notam-uid="${key.slice(6)}"]`)
        : selector(key);
      click(node);
      assert.deepEqual(selectedOnMap(), expected, key);
      assert.equal(fits().length, fitCount, `${key} : cadrages`);
    }
    const circle = mapFeatures().find((feature) => feature.properties.kind === 'notam');
    assert.equal(circle.geometry.coordinates[0].length, 73);
    assert.equal(element().querySelector('[data-notam-uid="20260203011"]').getAttribute('aria-pressed'), 'true');
    // L'activité de 80 NM cite le 123/25, sans zone : rien à tracer, pas même son cercle.
    click(element().querySelector('[data-notam-uid="20260203012"]'));
    assert.deepEqual(selectedOnMap(), [], 'zone de plus de 60 NM jamais tracée');
    assert.equal(element().querySelector('[data-notam-uid="20260201002"]').getAttribute('aria-pressed'), 'false');
    click(element().querySelector('[data-notam-uid="20260203011"]'));
  });

  test('marges du cadrage : profil vertical et côté du panneau', async () => {
    const profile = document.getElementById('verticalProfilePanel');
    const cases = [
      ['panneau à droite, profil fermé', RIGHT_PANEL, null, { top: 70, bottom: 40, left: 40, right: 440 }],
      ['panneau à gauche, profil ouvert de 300 px', LEFT_PANEL, '300px', { top: 70, bottom: 340, left: 420, right: 40 }],
      ['profil ouvert sans hauteur posée', RIGHT_PANEL, '', { top: 70, bottom: 298, left: 40, right: 440 }],
    ];
    window.innerWidth = 1400;
    for (const [label, rect, height, padding] of cases) {
      profile.hidden = height === null;
      document.documentElement.style.setProperty('--profile-height', height ?? '');
      const panel = await openPanel();
      placePanel(rect);
      map.calls = [];
      panel.select('zone:2026-208:0');
      const [[, bounds, options]] = fits();
      assert.deepEqual(options, { padding, maxZoom: 11, duration: 600 }, label);
      assert.deepEqual(bounds, featuresBounds([panel.view().sups[0].features[0]]), label);
      panel.close();
    }
  });

  test('un cadrage refusé est repris avec une marge de 20 px', async () => {
    const panel = await openPanel();
    const seen = [];
    map.fitBounds = (bounds, options) => {
      seen.push(options.padding);
      if (typeof options.padding === 'object') throw new Error('marges trop grandes');
    };
    panel.select('sup:2026-208');
    assert.deepEqual(seen.map((padding) => typeof padding === 'object' ? 'marges' : padding), ['marges', 20]);
  });

  test('un clic sur une zone de la carte la choisit dans la liste, sans cadrer', async () => {
    const panel = await openPanel();
    const scrolled = [];
    window.HTMLElement.prototype.scrollIntoView = function scroll() { scrolled.push(this.dataset.select); };
    map.rendered = [
      { layer: { id: NOTAM_FILL_LAYER }, properties: { kind: 'notam', uid: 'x' } },
      { layer: { id: NOTAM_FILL_LAYER }, properties: { kind: 'sup', supKey: '2026-208', zoneIndex: 3 } },
    ];
    map.fire('click', { point: { x: 120, y: 80 } });
    assert.equal(panel.view().selected, 'zone:2026-208:3');
    assert.deepEqual(map.queries.at(-1), { point: [120, 80], layers: [NOTAM_FILL_LAYER] });
    assert.equal(fits().length, 0);
    assert.deepEqual(selectedOnMap(), ['ZRT GARDON 4']);
    assert.equal(selector('zone:2026-208:3').getAttribute('aria-pressed'), 'true');
    assert.deepEqual(scrolled, ['zone:2026-208:3']);
    map.rendered = [{ layer: { id: NOTAM_FILL_LAYER }, properties: { kind: 'notam', uid: 'x' } }];
    map.fire('click', { point: { x: 10, y: 10 } });
    assert.equal(panel.view().selected, 'zone:2026-208:3', 'un cercle de NOTAM ne se choisit pas sur la carte');
  });

  test('copier le texte d’un NOTAM ne le choisit pas ; Entrée et Espace le choisissent', async () => {
    const panel = await openPanel();
    const item = () => element().querySelector('[data-notam-uid="20260203011"]');
    document.getSelection = () => ({ toString: () => 'LARGAGE' });
    click(item().querySelector('.notam-text'));
    assert.equal(panel.view().selected, '');
    document.getSelection = () => ({ toString: () => '' });
    click(item().querySelector('.notam-text'));
    assert.equal(panel.view().selected, 'notam:20260203011');
    for (const key of ['Enter', ' ']) {
      item().dispatchEvent(new window.KeyboardEvent('keydown', { key, bubbles: true }));
    }
    assert.equal(panel.view().selected, 'notam:20260203011', 'Entrée efface, Espace rechoisit');
    item().dispatchEvent(new window.KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    assert.equal(panel.view().selected, '');
  });
});

describe('carte', () => {
  test('les couches et la sélection reviennent après un changement de fond', async () => {
    const panel = await openPanel();
    panel.select('zone:2026-208:1', { frame: false });
    map.loadsStyles = false;
    map.setStyle({ layers: [] });
    panel.select('zone:2026-208:1', { frame: false });
    panel.select('zone:2026-208:1', { frame: false });
    assert.equal(map.getSource(NOTAM_SOURCE_ID), undefined, 'style en cours : rien n’est posé, rien ne lève');
    map.loadStyle();
    assert.deepEqual(NOTAM_PANEL_LAYERS.map((id) => Boolean(map.getLayer(id))), [true, true, true]);
    assert.deepEqual(selectedOnMap(), ['ZRT GARDON 2']);
  });

  test('fermer retire panneau, source, couches et écoutes ; un résultat tardif ne rouvre rien', async () => {
    const before = { style: map.listenerCount('style.load'), click: map.listenerCount('click') };
    const panel = await openPanel();
    assert.equal(map.listenerCount('style.load'), before.style + 1);
    bulletin = deferred();
    panel.load();
    click(element().querySelector('[data-notam-close]'));
    assert.equal(element(), null);
    assert.equal(map.getSource(NOTAM_SOURCE_ID), undefined);
    assert.deepEqual(NOTAM_PANEL_LAYERS.map((id) => Boolean(map.getLayer(id))), [false, false, false]);
    assert.deepEqual({ style: map.listenerCount('style.load'), click: map.listenerCount('click') }, before);
    bulletin.resolve(structuredClone(ROUTE_PIB));
    await flush();
    document.dispatchEvent(new window.Event('ventrel:route-redrawn'));
    map.loadStyle();
    assert.equal(element(), null);
    assert.equal(map.getSource(NOTAM_SOURCE_ID), undefined);
    assert.equal(panel.view().status, 'idle');
  });

  test('forme des zones admises sur la carte', () => {
    const ring = [[4, 44], [4.1, 44], [4.1, 44.1], [4, 44]];
    const polygon = (coordinates) => ({ type: 'Feature', properties: {}, geometry: { type: 'Polygon', coordinates } });
    const cases = [
      ['anneau fermé de quatre positions', polygon([ring]), true],
      ['anneau ouvert', polygon([ring.slice(0, 3).concat([[4.2, 44.2]])]), false],
      ['trois positions', polygon([ring.slice(0, 3)]), false],
      ['coordonnée non finie', polygon([[[4, 44], [NaN, 44], [4.1, 44.1], [4, 44]]]), false],
      ['latitude hors bornes', polygon([[[4, 95], [4.1, 44], [4.1, 44.1], [4, 95]]]), false],
      ['longitude hors bornes', polygon([[[200, 44], [4.1, 44], [4.1, 44.1], [200, 44]]]), false],
      ['position en texte', polygon([[['4', 44], [4.1, 44], [4.1, 44.1], ['4', 44]]]), false],
      ['sans anneau', polygon([]), false],
      ['point', { type: 'Feature', geometry: { type: 'Point', coordinates: [4, 44] } }, false],
      ['rien', null, false],
    ];
    for (const [label, feature, expected] of cases) assert.equal(isDrawableZone(feature), expected, label);
  });
});
