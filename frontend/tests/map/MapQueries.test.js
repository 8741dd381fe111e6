import { afterEach, beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { installDom } from '../support/dom.js';

const dom = installDom({
  html: `<div id="map"><div id="plain"></div><div class="route-waypoint-touch-handle"><span id="handle"></span></div></div>
    <div class="panel"><span id="inPanel"></span></div><button id="btn"><span id="inButton"></span></button>`,
});
const { state } = await import('../../src/js/state.js');
const { createOverlayManager, mapEventClientPoint, pointInAirspace } = await import('../../src/js/map/VectorOverlayManager.js');
const { setUserWaypoints } = await import('../../src/js/tools/UserWaypointsManager.js');

// Puissance de deux : positions et distances exactes, les égalités sont de vraies égalités.
const PX_PER_DEG = 1024;
const CONTAINER = { left: 100, top: 50 };

// Carte plate : 1024 px par degré, coin nord-ouest 49 N / 2 E, conteneur décalé dans la fenêtre.
function mapDouble() {
  const view = { zoom: 10, south: 48, north: 49, west: 2, east: 3 };
  return {
    view,
    on() {},
    getZoom: () => view.zoom,
    getBounds: () => ({
      getSouth: () => view.south, getNorth: () => view.north, getWest: () => view.west, getEast: () => view.east,
    }),
    getContainer: () => ({ getBoundingClientRect: () => ({ ...CONTAINER }) }),
    latLngToContainerPoint: ({ lat, lng }) => ({ x: (lng - view.west) * PX_PER_DEG, y: (view.north - lat) * PX_PER_DEG }),
    containerPointToLatLng: ({ x, y }) => ({ lat: view.north - y / PX_PER_DEG, lng: view.west + x / PX_PER_DEG }),
  };
}

const point = (lng, lat, properties) => ({ type: 'Feature', geometry: { type: 'Point', coordinates: [lng, lat] }, properties });
const square = (lng, lat, side) => [[lng, lat], [lng + side, lat], [lng + side, lat + side], [lng, lat + side], [lng, lat]];
const airspace = (rings, properties) => ({ type: 'Feature', geometry: { type: 'Polygon', coordinates: rings }, properties });
const collection = (features) => ({ type: 'FeatureCollection', features });
const limit = (value, unit, referenceDatum) => ({ value, unit, referenceDatum });

const rendererDouble = () => ({
  initGL: () => Promise.resolve(),
  whenReady: () => Promise.resolve(),
  setSourceData() {},
  setOverlayVisibility() {},
  updateLabelImages() {},
  enrichAspStyles: (features, category) => {
    for (const feature of features) feature.properties._fcat = category(feature);
  },
  enrichAptStyles() {},
});

let data;
let failing;
let map;
let savedMap;
let savedTuning;

function makeManager() {
  return createOverlayManager({
    renderer: rendererDouble(),
    pageState: state,
    persist: async () => {},
    loadGeojson: async (key) => {
      if (failing.has(key)) throw new Error(`${key} absent`);
      return structuredClone(data[key] ?? collection([]));
    },
  });
}

async function managerWith(keys) {
  const manager = makeManager();
  for (const key of keys) await manager.toggleOverlayLayer(key, true, { persist: false });
  return manager;
}

// Position à `dx`, `dy` pixels de 48.5 N / 2.5 E.
const at = (dx = 0, dy = 0) => ({ lat: 48.5 - dy / PX_PER_DEG, lng: 2.5 + dx / PX_PER_DEG });
const coords = (position) => [position.lng, position.lat];

beforeEach(() => {
  failing = new Set();
  data = {};
  map = mapDouble();
  savedMap = state.map;
  savedTuning = state.overlayZoomTuning;
  state.map = map;
  state.overlayZoomTuning = {};
  state.routeSnapEnabled = true;
  state.userWaypointsVisible = true;
  state.drawingMode = false;
  setUserWaypoints([]);
});

afterEach(() => {
  state.map = savedMap;
  state.overlayZoomTuning = savedTuning;
  state.routeSnapEnabled = true;
  state.drawingMode = false;
  setUserWaypoints([]);
});

describe('accrochage des points de route', () => {
  test('priorité point de report > balise > aérodrome à distance égale, le point personnel gagne les égalités', async () => {
    data.rpp = collection([point(...coords(at(5, 0)), { name: 'WHISKEY' })]);
    data.nav = collection([point(...coords(at(-5, 0)), { identifier: 'PGS', name: 'PONTOISE', type: 0 })]);
    data.apt = collection([point(...coords(at(0, 5)), { icaoCode: 'LFPN', name: 'Toussus', type: 2 })]);
    const manager = await managerWith(['rpp', 'nav', 'apt']);

    const first = manager.findRouteWaypointSnapTarget(at());
    assert.equal(first.key, 'rpp');
    assert.equal(first.label, 'WHISKEY');
    assert.equal(first.type, 'point de report');
    assert.ok(Math.abs(first.distancePx - 5) < 1e-6);

    // Point personnel à la même distance : il l'emporte.
    setUserWaypoints([{ id: 'u1', name: 'Ma ferme', ...at(0, -5) }]);
    const mine = manager.findRouteWaypointSnapTarget(at());
    assert.deepEqual([mine.key, mine.feature, mine.label, mine.type], ['usr', null, 'Ma ferme', 'Mes points']);

    // Masqués, les points personnels ne comptent plus.
    state.userWaypointsVisible = false;
    assert.equal(manager.findRouteWaypointSnapTarget(at()).key, 'rpp');
  });

  test('une balise strictement plus proche bat le point de report ; rien au-delà du rayon', async () => {
    data.rpp = collection([point(...coords(at(6, 0)), { name: 'WHISKEY' })]);
    data.nav = collection([point(...coords(at(0, 4)), { identifier: 'PGS', name: '', type: 0 })]);
    const manager = await managerWith(['rpp', 'nav']);
    const target = manager.findRouteWaypointSnapTarget(at());
    assert.deepEqual([target.key, target.label, target.type], ['nav', 'PGS', 'VOR']);
    assert.equal(manager.findRouteWaypointSnapTarget(at(30, 0)), null);
    // Rayon de 11 px par défaut : la balise à 11,3 px n'est prise qu'avec un rayon de 12 px.
    assert.equal(manager.findRouteWaypointSnapTarget(at(-8, 12)), null);
    assert.equal(manager.findRouteWaypointSnapTarget(at(-8, 12), { radiusPx: 12 }).key, 'nav');
  });

  test('position nommée, inchangée sans accrochage ou quand il est coupé', async () => {
    data.nav = collection([point(...coords(at(3, 0)), { identifier: 'PGS', name: '  ', type: 0 })]);
    const manager = await managerWith(['nav']);

    const snapped = manager.snapRouteWaypointLatLng(at());
    assert.deepEqual([snapped.lat, snapped.lng, snapped.name], [at(3, 0).lat, at(3, 0).lng, 'PGS']);

    const far = at(40, 0);
    assert.equal(manager.snapRouteWaypointLatLng(far), far);

    state.routeSnapEnabled = false;
    const given = at();
    const unchanged = manager.snapRouteWaypointLatLng(given);
    assert.equal(unchanged, given);
    assert.equal(unchanged.name, undefined);
  });

  test("aérodrome éteint, hors de sa plage de zoom ou filtré : jamais une cible, mais toujours trouvé au sol", async () => {
    data.apt = collection([point(...coords(at(2, 0)), { icaoCode: 'LFPN', name: 'Toussus', type: 2 })]);
    const off = makeManager();
    assert.equal(off.findRouteWaypointSnapTarget(at()), null);
    assert.equal((await off.findNearestAirportFeature(at())).properties.icao, 'LFPN');

    const manager = await managerWith(['apt']);
    assert.equal(manager.findRouteWaypointSnapTarget(at()).label, 'LFPN');
    state.overlayZoomTuning = { apt_icon: { minzoom: 11 }, apt_label: { minzoom: 12 } };
    assert.equal(manager.findRouteWaypointSnapTarget(at()), null);
    state.overlayZoomTuning = { apt_icon: { minzoom: 11 } };
    assert.equal(manager.findRouteWaypointSnapTarget(at()).key, 'apt', 'étiquette visible : la cible reste');

    state.overlayZoomTuning = {};
    const savedFilters = { ...state.aptFilters };
    try {
      for (const key of Object.keys(state.aptFilters)) state.aptFilters[key] = false;
      assert.equal(manager.findRouteWaypointSnapTarget(at()), null);
    } finally {
      Object.assign(state.aptFilters, savedFilters);
    }
  });
});

describe('objets les plus proches au sol', () => {
  test('aérodrome le plus proche dans la limite en milles, null sans données', async () => {
    // 0,02° de latitude ≈ 1,2 NM ; 0,03° ≈ 1,8 NM.
    data.apt = collection([
      point(2.5, 48.53, { icaoCode: 'LFFAR', type: 2 }),
      point(2.5, 48.52, { icaoCode: 'LFNEAR', type: 2 }),
    ]);
    const manager = makeManager();
    assert.equal((await manager.findNearestAirportFeature(at())).properties.icao, 'LFNEAR');
    assert.equal(await manager.findNearestAirportFeature(at(), 1), null);
    assert.equal((await manager.findNearestAirportFeature(at(), 2.5)).properties.icao, 'LFNEAR');

    data.apt = collection([point(2.5, 48.53, { icaoCode: 'LFFAR', type: 2 })]);
    assert.equal(await makeManager().findNearestAirportFeature(at()), null);

    failing.add('apt');
    assert.equal(await makeManager().findNearestAirportFeature(at()), null);
  });

  test('objet de route le plus proche parmi les trois calques ; un point personnel sur place passe devant', async () => {
    data.apt = collection([point(2.5, 48.51, { icaoCode: 'LFPN', type: 2 })]);
    data.nav = collection([point(2.5, 48.505, { identifier: 'PGS', name: 'PONTOISE' })]);
    data.rpp = collection([point(2.5, 48.508, { name: 'WHISKEY' })]);
    failing.add('rpp');
    const manager = makeManager();
    const nearest = await manager.findNearestRouteFeature(at());
    assert.deepEqual([nearest.key, nearest.label], ['nav', 'PGS PONTOISE']);

    // À 30 m : le point personnel, même si la balise est plus proche.
    data.nav = collection([point(2.5, 48.5001, { identifier: 'PGS' })]);
    setUserWaypoints([{ id: 'u1', name: 'Ma ferme', lat: 48.50027, lng: 2.5 }]);
    const mine = await makeManager().findNearestRouteFeature(at());
    assert.equal(mine.key, 'usr');
    assert.equal(mine.label, 'Ma ferme');
    assert.equal(mine.feature.properties.name, 'Ma ferme');

    assert.equal(await makeManager().findNearestRouteFeature({ lat: 47, lng: 1 }), null);
  });
});

describe('espaces aériens', () => {
  // Grand carré 48–49 N (FIR, filtre coupé), TMA 48.2–48.8 percée d'un trou, CTR 48.4–48.6.
  function airspaces() {
    return collection([
      airspace([square(2, 48, 1)], { name: 'FIR', type: 10, lowerLimit: limit(0, 1, 0), upperLimit: limit(195, 6, 1) }),
      airspace([square(2.2, 48.2, 0.6), square(2.25, 48.25, 0.1)], {
        name: 'TMA', type: 7, lowerLimit: limit(1500, 1, 1), upperLimit: limit(65, 6, 1),
      }),
      airspace([square(2.4, 48.4, 0.2)], { name: 'CTR', type: 4, lowerLimit: limit(0, 1, 0), upperLimit: limit(1500, 1, 1) }),
    ]);
  }

  test('échantillons du profil : espaces contenant chaque point, le plus local d’abord, limites publiées', async () => {
    data.asp = airspaces();
    const samples = [
      { lat: 48.5, lng: 2.5, distanceNm: 0 },
      { lat: 48.3, lng: 2.3, distanceNm: 12 },
      { lat: 48.7, lng: 2.3, distanceNm: 20 },
      { lat: Number.NaN, lng: 2.3, distanceNm: 25 },
      { lat: 48.1, lng: 2.1, distanceNm: 30 },
    ];
    const result = await makeManager().getAirspaceFeaturesForProfileSamples(samples);
    const names = result.map(({ distanceNm, features }) => [distanceNm, features.map((f) => f.properties.name)]);
    assert.deepEqual(names, [[0, ['CTR', 'TMA']], [12, []], [20, ['TMA']], [25, []], [30, []]]);
    const [ctr, tma] = result[0].features;
    assert.deepEqual([ctr.properties.lowerLimit, ctr.properties.upperLimit], ['SFC', '1500 AMSL']);
    assert.deepEqual([tma.properties.lowerLimit, tma.properties.upperLimit], ['1500 AMSL', 'FL 065']);
  });

  test('échantillons vides ou sans coordonnées : liste vide ; données absentes : rejet', async () => {
    data.asp = airspaces();
    const manager = makeManager();
    assert.deepEqual(await manager.getAirspaceFeaturesForProfileSamples(null), []);
    assert.deepEqual(await manager.getAirspaceFeaturesForProfileSamples([]), []);
    assert.deepEqual(await manager.getAirspaceFeaturesForProfileSamples([{ lat: 'x', lng: null, distanceNm: 1 }]), []);
    failing.add('asp');
    await assert.rejects(makeManager().getAirspaceFeaturesForProfileSamples([{ lat: 48.5, lng: 2.5, distanceNm: 0 }]));
  });

  test('point dans un espace : trou exclu, multipolygone, bord de boîte, autre géométrie', () => {
    const holed = airspace([square(0, 0, 10), square(4, 4, 2)], {});
    const multi = { type: 'Feature', geometry: { type: 'MultiPolygon', coordinates: [[square(0, 0, 1)], [square(5, 5, 1)]] } };
    const cases = [
      [holed, { lat: 1, lng: 1 }, true],
      [holed, { lat: 5, lng: 5 }, false],
      [multi, { lat: 5.5, lng: 5.5 }, true],
      [multi, { lat: 3, lng: 3 }, false],
      [point(1, 1, {}), { lat: 1, lng: 1 }, false],
    ];
    for (const [feature, position, expected] of cases) {
      assert.equal(pointInAirspace(position, feature), expected, JSON.stringify(position));
    }
  });

  test('sondage sous un clic : aérodrome le plus proche à 36 px, espaces filtres ignorés, le plus petit d’abord', async () => {
    data.asp = airspaces();
    data.apt = collection([
      point(...coords(at(30, 0)), { icaoCode: 'LFFAR', type: 2 }),
      point(...coords(at(0, 20)), { icaoCode: 'LFNEAR', type: 2 }),
      point(...coords(at(0, 40)), { icaoCode: 'LFOUT', type: 2 }),
    ]);
    const manager = makeManager();
    const client = { x: CONTAINER.left + 512, y: CONTAINER.top + 512 };
    const probe = await manager.probeMapContextAt(client);
    assert.ok(Math.abs(probe.latlng.lat - 48.5) < 1e-9 && Math.abs(probe.latlng.lng - 2.5) < 1e-9);
    assert.equal(probe.airport.properties.icao, 'LFNEAR');
    assert.deepEqual(probe.airspaces.map((f) => f.properties.name), ['CTR', 'TMA', 'FIR']);

    const noAirport = await manager.probeMapContextAt({ x: CONTAINER.left + 900, y: CONTAINER.top + 900 });
    assert.equal(noAirport.airport, null);
    assert.deepEqual(noAirport.airspaces.map((f) => f.properties.name), ['FIR']);

    assert.deepEqual(await manager.probeMapContextAt(null), { latlng: null, airport: null, airspaces: [] });
  });

  test('sondage avec données absentes : null et liste vide, signalés', async () => {
    failing = new Set(['apt', 'asp']);
    const warnings = [];
    const original = console.warn;
    console.warn = (message) => warnings.push(message);
    try {
      const probe = await makeManager().probeMapContextAt({ x: CONTAINER.left + 512, y: CONTAINER.top + 512 });
      assert.equal(probe.airport, null);
      assert.deepEqual(probe.airspaces, []);
    } finally {
      console.warn = original;
    }
    assert.deepEqual(warnings.sort(), [
      'D-EVO — sondage aérodromes indisponible:', 'D-EVO — sondage espaces aériens indisponible:',
    ]);
  });
});

describe('gestes sur la carte', () => {
  const byId = (id) => dom.window.document.getElementById(id);

  test('isBareMapGesture', () => {
    const manager = makeManager();
    const cases = [
      ['carte nue', { target: byId('plain') }, {}, false, true],
      ['dans un panneau', { target: byId('inPanel') }, {}, false, false],
      ['sur un bouton', { target: byId('inButton') }, {}, false, false],
      ['événement du moteur enveloppé', { originalEvent: { target: byId('btn') } }, {}, false, false],
      ['poignée, clic secondaire', { target: byId('handle') }, {}, false, true],
      ['poignée, appui long', { target: byId('handle') }, { allowWaypointHandle: false }, false, false],
      ['mode tracé', { target: byId('plain') }, {}, true, false],
    ];
    for (const [name, event, options, drawing, expected] of cases) {
      state.drawingMode = drawing;
      assert.equal(manager.isBareMapGesture(event, options), expected, name);
    }
  });

  test('isBareMapGesture refuse un cartouche d’espace aérien dessiné sous le point (±5 px)', () => {
    const manager = makeManager();
    // Cartouche posé par le moteur au point (200, 100) du conteneur.
    const queries = [];
    const cardRenderer = {
      getLayer: (id) => (id === 'airspace-press-card-icon' ? { id } : undefined),
      queryRenderedFeatures: ([[x0, y0], [x1, y1]], options) => {
        queries.push(options.layers);
        return x0 <= 200 && 200 <= x1 && y0 <= 100 && 100 <= y1 ? [{ properties: { _id: 1 } }] : [];
      },
    };
    const savedLayer = state.vectorGlLayer;
    state.vectorGlLayer = { getMaplibreMap: () => cardRenderer };
    try {
      const click = (x, y) => ({ target: byId('plain'), clientX: CONTAINER.left + x, clientY: CONTAINER.top + y });
      const cases = [
        ['sur le cartouche', click(200, 100), false],
        ['à 5 px du cartouche', click(205, 95), false],
        ['à 6 px du cartouche', click(206, 100), true],
        ['toucher sur le cartouche', { target: byId('plain'), touches: [{ clientX: 300, clientY: 150 }] }, false],
        ['événement du moteur sur le cartouche', { originalEvent: click(200, 100) }, false],
        ['sans position', { target: byId('plain') }, true],
      ];
      for (const [name, event, expected] of cases) assert.equal(manager.isBareMapGesture(event), expected, name);
      assert.ok(queries.every((layers) => layers.length === 1 && layers[0] === 'airspace-press-card-icon'));

      // Moteur sans calque de cartouches (style en cours de chargement) : carte nue.
      cardRenderer.getLayer = () => undefined;
      assert.equal(manager.isBareMapGesture(click(200, 100)), true);
    } finally {
      state.vectorGlLayer = savedLayer;
    }
  });

  test('mapEventClientPoint', () => {
    assert.deepEqual(mapEventClientPoint({ touches: [{ clientX: 1, clientY: 2 }], clientX: 9, clientY: 9 }), { x: 1, y: 2 });
    assert.deepEqual(mapEventClientPoint({ touches: [], changedTouches: [{ clientX: 3, clientY: 4 }] }), { x: 3, y: 4 });
    assert.deepEqual(mapEventClientPoint({ clientX: 5, clientY: 6 }), { x: 5, y: 6 });
    assert.equal(mapEventClientPoint({}), null);
    assert.equal(mapEventClientPoint(null), null);
  });
});
