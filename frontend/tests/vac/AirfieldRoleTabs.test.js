import { afterEach, beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { installDom } from '../support/dom.js';
import { OverlayControl } from '../../src/js/map/OverlayControl.js';
import { ROUTE_REDRAWN_EVENT } from '../../src/js/route/RouteRenderer.js';
import { distNM } from '../../src/js/utils/geo.js';
import { state } from '../../src/js/state.js';
import {
  createAirfieldRoleTabs, refreshAirfieldRoleTabs, routeSignature, sameFeature,
} from '../../src/js/vac/AirfieldRoleTabs.js';
import { createAirportInfoPanel, ROLES_RESOLVED_EVENT } from '../../src/js/vac/AirportInfoPanel.js';

function aerodrome(icaoCode, name, lat, lng) {
  const feature = { type: 'Feature', geometry: { type: 'Point', coordinates: [lng, lat] }, properties: { icao: icaoCode, name } };
  Object.defineProperty(feature, '_sourceProperties', { value: { icaoCode, name }, enumerable: false });
  return feature;
}

const LFMV = aerodrome('LFMV', 'AVIGNON CAUMONT', 43.9073, 4.9018);
const LFNE = aerodrome('LFNE', 'SALON EYGUIERES', 43.6583, 5.0133);
const LFMO = aerodrome('LFMO', 'ORANGE CARITAT', 44.1403, 4.8667);
const AERODROMES = [LFMV, LFNE, LFMO];
const at = (feature) => ({ lat: feature.geometry.coordinates[1], lng: feature.geometry.coordinates[0] });

const flush = async () => {
  for (let i = 0; i < 5; i += 1) await new Promise((resolve) => setTimeout(resolve, 0));
};

let dom;
let route;
let lookups;
let failing;
let dirty;

// Le plus proche dans le rayon, comme le calque des aérodromes ; `failing` imite un calque qui
// ne se charge pas.
async function lookup(latlng, maxNm) {
  lookups.push([latlng, maxNm]);
  if (failing) throw new Error('apt: HTTP 503');
  let best = null;
  for (const feature of AERODROMES) {
    const d = distNM(latlng, at(feature));
    if (d <= maxNm && (!best || d < best.d)) best = { feature, d };
  }
  return best?.feature ?? null;
}

function setUp() {
  const sheet = createAirportInfoPanel({ loadDiagram: () => new Promise(() => {}), initDiagramZoom: () => null, getRoles: () => ({}) });
  const tabs = createAirfieldRoleTabs({ lookupAirport: lookup, openSheet: sheet.openAirportInfoPanel, route });
  return { sheet, tabs };
}

const tab = (role) => document.querySelector(`[data-airfield-route-role="${role}"]`);
const tabState = () => ['departure', 'arrival', 'alternate'].map((role) => [role, tab(role).disabled, tab(role).getAttribute('aria-pressed')]);
const redrawn = () => document.dispatchEvent(new CustomEvent(ROUTE_REDRAWN_EVENT));

beforeEach(() => {
  dom = installDom({ html: '<div id="overlayPanel" class="panel open"></div>' });
  document.body.append(new OverlayControl().onAdd());
  const layers = document.getElementById('overlayBtn');
  layers.classList.add('active');
  layers.setAttribute('aria-expanded', 'true');
  route = { routePoints: [], departureIsAirport: false, arrivalIsAirport: false, alternateAirport: null };
  lookups = [];
  failing = false;
  dirty = [];
  window._navDirty = (value) => dirty.push(value);
});

afterEach(() => {
  dom.remove();
});

describe('onglets des terrains de la route', () => {
  test('départ seul, puis arrivée et dégagement après le tracé ; un clic ouvre la fiche et ferme les calques', async () => {
    route.routePoints = [{ ...at(LFMV), name: 'AVIGNON CAUMONT' }];
    route.departureIsAirport = true;
    const { sheet, tabs } = setUp();
    const resolved = [];
    document.addEventListener(ROLES_RESOLVED_EVENT, (event) => resolved.push(event.detail));
    await tabs.initAirfieldRoleTabs();
    assert.deepEqual(tabState(), [['departure', false, 'false'], ['arrival', true, 'false'], ['alternate', true, 'false']]);
    assert.equal(tab('departure').title, 'Fiche du terrain de départ — LFMV');
    assert.equal(tab('arrival').getAttribute('aria-label'), 'Pas de terrain d’arrivée sur la route');
    assert.equal(document.querySelector('.ventrel-airfield-role-tabs').getAttribute('aria-label'), 'Diagrammes d’aérodrome de la route');
    assert.deepEqual(lookups.map(([, radius]) => radius), [1.5], 'départ aérodrome cherché à 1,5 NM');
    assert.deepEqual(resolved, [{ departure: LFMV, arrival: null, alternate: null }]);

    // Un point quelconque puis le terrain d'arrivée et le dégagement : rien avant le tracé.
    route.routePoints.push({ lat: 43.8, lng: 5.0 }, { ...at(LFNE), name: 'SALON' });
    route.arrivalIsAirport = true;
    route.alternateAirport = at(LFMO);
    assert.deepEqual(tabState().map(([, disabled]) => disabled), [false, true, true]);
    redrawn();
    await flush();
    assert.deepEqual(tabState(), [['departure', false, 'false'], ['arrival', false, 'false'], ['alternate', false, 'false']]);
    assert.equal(tab('alternate').title, 'Fiche du terrain de dégagement — LFMO');
    assert.deepEqual(lookups.slice(1).map(([, radius]) => radius), [1.5, 1.5, 2.5]);

    // Un second tracé sans changement ne cherche rien.
    redrawn();
    await flush();
    assert.equal(lookups.length, 4);

    tab('departure').dispatchEvent(new window.MouseEvent('click', { bubbles: true }));
    assert.equal(document.getElementById('airportInfoPanel')?.querySelector('.airport-sheet-name').textContent, 'AVIGNON CAUMONT');
    assert.equal(document.getElementById('overlayPanel').classList.contains('open'), false);
    assert.equal(document.getElementById('overlayBtn').classList.contains('active'), false);
    assert.equal(document.getElementById('overlayBtn').getAttribute('aria-expanded'), 'false');
    assert.deepEqual(tabState(), [['departure', false, 'true'], ['arrival', false, 'false'], ['alternate', false, 'false']]);
    sheet.closeAirportInfoPanel();
    assert.equal(tab('departure').getAttribute('aria-pressed'), 'false');
    assert.deepEqual(dirty, [], 'la recherche ne modifie pas la navigation');
  });

  test('drapeaux des terrains réécrits d’après ce qui est trouvé ; point ordinaire cherché à 0,12 NM', async () => {
    // Départ marqué aérodrome mais rien à 1,5 NM ; arrivée ordinaire posée sur un terrain.
    route.routePoints = [{ lat: 45.5, lng: 6.5 }, { lat: LFMO.geometry.coordinates[1] + 0.001, lng: LFMO.geometry.coordinates[0] }];
    route.departureIsAirport = true;
    const { tabs } = setUp();
    await tabs.initAirfieldRoleTabs();
    assert.deepEqual(lookups.map(([, radius]) => radius), [1.5, 0.12]);
    assert.equal(route.departureIsAirport, false);
    assert.equal(route.arrivalIsAirport, true);
    assert.deepEqual(tabState().map(([, disabled]) => disabled), [true, false, true]);
  });

  test('recherche en échec : les drapeaux enregistrés restent, rien n’est marqué modifié, le tracé suivant recommence', async () => {
    route.routePoints = [{ ...at(LFMV), name: 'AVIGNON CAUMONT' }, { ...at(LFNE), name: 'SALON' }];
    route.departureIsAirport = true;
    route.arrivalIsAirport = true;
    failing = true;
    const { tabs } = setUp();
    const resolved = [];
    document.addEventListener(ROLES_RESOLVED_EVENT, (event) => resolved.push(event.detail));
    await tabs.initAirfieldRoleTabs();
    assert.equal(route.departureIsAirport, true);
    assert.equal(route.arrivalIsAirport, true);
    assert.equal(routeSignature(route).endsWith('|1|1'), true);
    assert.deepEqual(dirty, []);
    assert.deepEqual(tabState().map(([, disabled]) => disabled), [true, true, true]);

    failing = false;
    redrawn();
    await flush();
    assert.deepEqual(tabState().map(([, disabled]) => disabled), [false, false, true]);
    assert.deepEqual(resolved.at(-1), { departure: LFMV, arrival: LFNE, alternate: null });
    assert.equal(route.departureIsAirport, true);
    assert.equal(route.arrivalIsAirport, true);
  });

  test('le calque des aérodromes qui ne se charge pas est un échec, pas une absence de terrain', async (t) => {
    const saved = { routePoints: state.routePoints, departureIsAirport: state.departureIsAirport, arrivalIsAirport: state.arrivalIsAirport };
    t.after(() => Object.assign(state, saved));
    Object.assign(state, { routePoints: [at(LFMV), at(LFNE)], departureIsAirport: true, arrivalIsAirport: true });
    const collection = { type: 'FeatureCollection', features: AERODROMES.map((f) => ({ ...f, properties: f._sourceProperties })) };
    let answer = new Response('indisponible', { status: 503 });
    t.mock.method(globalThis, 'fetch', async () => answer);
    await refreshAirfieldRoleTabs({ force: true });
    assert.deepEqual([state.departureIsAirport, state.arrivalIsAirport], [true, true]);
    assert.deepEqual(tabState().map(([, disabled]) => disabled), [true, true, true]);
    answer = new Response(JSON.stringify(collection), { status: 200 });
    await refreshAirfieldRoleTabs();
    assert.deepEqual(tabState().map(([, disabled]) => disabled), [false, false, true], 'recommencé au tracé suivant');
    assert.equal(tab('arrival').title, 'Fiche du terrain d’arrivée — LFNE');
  });

  test('un résultat d’un tracé plus ancien est jeté', async () => {
    route.routePoints = [{ ...at(LFMV) }];
    route.departureIsAirport = true;
    const pending = [];
    const slow = (latlng, maxNm) => new Promise((resolve) => pending.push(() => resolve(lookup(latlng, maxNm))));
    const tabs = createAirfieldRoleTabs({ lookupAirport: slow, openSheet: () => {}, route });
    const first = tabs.initAirfieldRoleTabs();
    await flush();
    assert.equal(tab('departure').getAttribute('aria-busy'), 'true');
    route.routePoints = [{ ...at(LFNE) }];
    const second = tabs.refreshAirfieldRoleTabs();
    await flush();
    pending[1]();
    await second;
    pending[0]();
    await first;
    assert.equal(tabs.features().departure, LFNE);
    assert.equal(tab('departure').title, 'Fiche du terrain de départ — LFNE');
    assert.equal(tab('departure').getAttribute('aria-busy'), null);
  });

  test('même terrain : même objet, même identité en texte, ou même position sans identité', () => {
    const bare = (lat, lng, extra = {}) => ({ geometry: { coordinates: [lng, lat] }, properties: { ...extra } });
    const cases = [
      [LFMV, LFMV, true, 'même objet'],
      [LFMV, aerodrome('LFMV', 'autre nom', 0, 0), true, 'même code OACI'],
      [bare(1, 1, { _id: 42 }), bare(2, 2, { _id: '42' }), true, '_id égaux en texte'],
      [bare(1, 1, { _id: 42 }), bare(1, 1), false, 'une seule identité'],
      [bare(1, 1), bare(1 + 5e-7, 1 - 5e-7), true, 'positions au millionième'],
      [bare(1, 1), bare(1 + 2e-6, 1), false, 'positions trop loin'],
      [LFMV, null, false, 'absent'],
    ];
    for (const [a, b, expected, label] of cases) assert.equal(sameFeature(a, b), expected, label);
  });
});
