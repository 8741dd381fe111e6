import { afterEach, beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { installDom } from '../support/dom.js';
import { installFakeCanvas } from '../support/fakeCanvas.js';

const dom = installDom({ html: '<div id="map"><div id="canvas"></div></div>' });
const fakeCanvas = installFakeCanvas();
const { state } = await import('../../src/js/state.js');
const { createOverlayManager } = await import('../../src/js/map/VectorOverlayManager.js');
const { _airspaceFeatureKey } = await import('../../src/js/map/AirspaceInspector.js');
const {
  AIRSPACE_CARD_ACTION_SUPPRESS_MS, airspaceCardFrequencyText, airspaceCardIconSize, airspaceCardLimitText,
  drawAirspacePressCard,
} = await import('../../src/js/map/AirspaceCards.js');

// Carte plate : 1024 px par degré, coin nord-ouest 49 N / 2 E, conteneur décalé dans la fenêtre.
const PX_PER_DEG = 1024;
const CONTAINER = { left: 100, top: 50 };
const ZOOM = 10;

const limit = (value, unit, referenceDatum) => ({ value, unit, referenceDatum });
const square = (lng, lat, side) => [[[lng, lat], [lng + side, lat], [lng + side, lat + side], [lng, lat + side], [lng, lat]]];
const airspace = (lng, lat, side, properties) => ({ type: 'Feature', geometry: { type: 'Polygon', coordinates: square(lng, lat, side) }, properties });
const HOSTILE = '<img src=x onerror="window.__pwned=1">ctr "pirate"';

// CTR de 0,2° dans une TMA de 0,6°, toutes deux centrées sur 48,5 N / 2,5 E ; une zone R à l'écart.
function airspaces() {
  return {
    type: 'FeatureCollection',
    features: [
      airspace(2.2, 48.2, 0.6, {
        _id: 'tma', name: 'TMA DÉMO', type: 7, icaoClass: 4, lowerLimit: limit(2000, 1, 1), upperLimit: limit(115, 6, 2),
        frequencies: [{ value: '124.350', name: 'Approche', primary: true }],
      }),
      airspace(2.4, 48.4, 0.2, {
        _id: 'ctr', name: HOSTILE, type: 4, icaoClass: 3, lowerLimit: limit(0, 1, 0), upperLimit: limit(2000, 1, 1),
        frequencies: [{ value: '120.500', name: 'Tour', primary: true }],
      }),
      airspace(2.8, 48.8, 0.05, { _id: 'r', name: 'LF-R 1', type: 1, icaoClass: 8, lowerLimit: limit(0, 1, 0), upperLimit: limit(1000, 1, 0) }),
    ],
  };
}

// Moteur de la carte : ses cartes d'espace sont là où le cartouche est dessiné (316 × 112 à l'échelle).
function engineDouble(world) {
  return {
    getZoom: () => ZOOM,
    getLayer: (id) => (id === 'airspace-press-card-icon' ? {} : undefined),
    queryRenderedFeatures([[x0, y0], [x1, y1]], { layers }) {
      assert.deepEqual(layers, ['airspace-press-card-icon']);
      const shown = world.sources.get('airspace-press-card')?.features ?? [];
      return [...shown].reverse().filter((feature) => {
        const [lng, lat] = feature.geometry.coordinates;
        const centre = world.map.latLngToContainerPoint({ lat, lng });
        const scale = airspaceCardIconSize(ZOOM, lat);
        const halfW = (316 * scale) / 2;
        const halfH = (112 * scale) / 2;
        return x1 >= centre.x - halfW && x0 <= centre.x + halfW && y1 >= centre.y - halfH && y0 <= centre.y + halfH;
      });
    },
  };
}

function mapDouble(world) {
  const container = document.getElementById('map');
  container.getBoundingClientRect = () => ({ ...CONTAINER, right: 1124, bottom: 1074, width: 1024, height: 1024 });
  const handlers = new Map();
  const engine = engineDouble(world);
  return {
    dragging: { enable: () => world.dragging.push('on'), disable: () => world.dragging.push('off') },
    on: (type, handler) => handlers.set(type, [...(handlers.get(type) ?? []), handler]),
    fire: (type) => (handlers.get(type) ?? []).forEach((handler) => handler()),
    getZoom: () => ZOOM,
    getBounds: () => ({ getSouth: () => 48, getNorth: () => 49, getWest: () => 2, getEast: () => 3 }),
    getContainer: () => container,
    getMaplibreMap: () => engine,
    latLngToContainerPoint: ({ lat, lng }) => ({ x: (lng - 2) * PX_PER_DEG, y: (49 - lat) * PX_PER_DEG }),
    containerPointToLatLng: ({ x, y }) => ({ lat: 49 - y / PX_PER_DEG, lng: 2 + x / PX_PER_DEG }),
  };
}

function rendererDouble(world) {
  return {
    whenReady: () => Promise.resolve(),
    setSourceData(key, data) {
      world.sources.set(key, data);
      world.writes.push(key);
    },
    setOverlayVisibility() {},
    enrichAspStyles: (features, category) => {
      for (const feature of features) feature.properties._fcat = category(feature);
    },
    updateAirspacePressCardImage(name, canvas) {
      if (!name) world.images.clear();
      else world.images.set(name, canvas);
    },
    removeAirspacePressCardImage: (name) => world.images.delete(name),
    setAirspacePressCardScale: (zoom, size) => world.scales.push({ zoom, size }),
  };
}

let world;

const PAGE = '<div id="map"><div id="canvas"></div></div>';

function setup({ loadAsp = async () => airspaces() } = {}) {
  // Conteneur neuf : les poignées d'un gestionnaire précédent restent sur l'ancien.
  document.body.innerHTML = PAGE;
  world = {
    sources: new Map(), writes: [], images: new Map(), scales: [], dragging: [], modified: 0, suppressed: [], warnings: [],
  };
  world.map = mapDouble(world);
  state.map = world.map;
  state.vectorGlLayer = null;
  state.drawingMode = false;
  world.manager = createOverlayManager({
    renderer: rendererDouble(world),
    pageState: state,
    persist: async () => {},
    loadGeojson: async (key) => (key === 'asp' ? loadAsp() : { type: 'FeatureCollection', features: [] }),
    airspaceCards: {
      suppressInspectorClicks: (ms) => world.suppressed.push(ms),
      markModified: () => { world.modified += 1; },
      loadFont: () => Promise.resolve(),
    },
  });
  world.manager.initOverlay();
  return world;
}

const cards = () => world.manager._airspaceCards._cards();
const shownIds = () => cards().map((card) => card.features[card.selectedIndex].properties._id);
// Point de la fenêtre d'une position, décalé de `dx`, `dy` pixels.
function clientAt({ lat, lng }, dx = 0, dy = 0) {
  const point = world.map.latLngToContainerPoint({ lat, lng });
  return { clientX: CONTAINER.left + point.x + dx, clientY: CONTAINER.top + point.y + dy };
}
// Croix d'une carte : (264, 25) de la toile, à l'échelle, depuis son centre (158, 56).
function crossOf(card) {
  const scale = airspaceCardIconSize(ZOOM, card.latlng.lat);
  return clientAt(card.latlng, (264 - 158) * scale, (25 - 56) * scale);
}
function fire(target, type, point, extra = {}) {
  const event = new window.MouseEvent(type, { bubbles: true, cancelable: true, button: 0, ...point, ...extra });
  target.dispatchEvent(event);
  return event;
}
const onMap = () => document.getElementById('canvas');
const deg = (px) => px / PX_PER_DEG;
const CENTRE = { lat: 48.5, lng: 2.5 };

describe('cartes d’espace aérien', () => {
  let savedMap;
  let savedWarn;

  beforeEach(() => {
    savedMap = state.map;
    savedWarn = console.warn;
    console.warn = (...args) => world?.warnings.push(args);
  });

  afterEach(() => {
    console.warn = savedWarn;
    state.map = savedMap;
    state.drawingMode = false;
    document.body.classList.remove('airspace-card-dragging');
  });

  test('restauration : clé, sinon identifiant, sinon le plus petit ; cartes hors espace ou sans position écartées', async () => {
    setup();
    const data = await world.manager.getDataset('asp');
    const tmaKey = _airspaceFeatureKey(data.features.find((feature) => feature.properties._id === 'tma'));
    const cases = [
      { label: 'clé de la TMA', saved: { ...CENTRE, selectedKey: tmaKey, featureId: 'ctr' }, shown: 'tma' },
      { label: 'clé périmée, identifiant de la CTR', saved: { ...CENTRE, selectedKey: 'ancienne|clé', featureId: 'ctr' }, shown: 'ctr' },
      { label: 'ni clé ni identifiant : la plus petite', saved: { lat: 48.45, lng: 2.45, selectedKey: 'x', featureId: 'disparu' }, shown: 'ctr' },
      { label: 'identifiant seul, TMA hors de la CTR', saved: { lat: 48.25, lng: 2.25, featureId: 'tma' }, shown: 'tma' },
      { label: 'hors de tout espace', saved: { lat: 48.1, lng: 2.1, selectedKey: tmaKey }, shown: null },
      { label: 'latitude non finie', saved: { lat: Number.NaN, lng: 2.5, selectedKey: tmaKey }, shown: null },
      { label: 'latitude en texte', saved: { lat: '48.5', lng: 2.5, selectedKey: tmaKey }, shown: null },
      { label: 'pas un objet', saved: null, shown: null },
    ];
    await world.manager.loadAirspacePressCards(cases.map((entry) => entry.saved));
    assert.deepEqual(shownIds(), cases.filter((entry) => entry.shown).map((entry) => entry.shown));
    assert.equal(world.modified, 0, 'une restauration ne modifie pas la navigation');

    const saved = world.manager.getAirspacePressCardData();
    assert.deepEqual(saved[0], {
      lat: 48.5, lng: 2.5, selectedKey: tmaKey, featureId: 'tma', name: 'TMA DÉMO', type: 'TMA', class: 'E',
      lowerLimit: '2000 AMSL', upperLimit: 'FL 115',
    });
    assert.deepEqual(saved.map((card) => [card.featureId, card.lat, card.lng]), [
      ['tma', 48.5, 2.5], ['ctr', 48.5, 2.5], ['ctr', 48.45, 2.45], ['tma', 48.25, 2.25],
    ]);
    // Ce qui est sauvé se restaure à l'identique.
    await world.manager.loadAirspacePressCards(structuredClone(saved));
    assert.deepEqual(world.manager.getAirspacePressCardData(), saved);

    // Sources : un point par carte, l'image nommée par la carte, une croix par carte ; échelle
    // calculée à la latitude de la dernière carte.
    const images = world.sources.get('airspace-press-card').features.map((feature) => feature.properties._img);
    assert.deepEqual(images, cards().map((card) => card.imageName));
    assert.deepEqual([...world.images.keys()], images);
    assert.ok(images.every((name) => /^airspace-press-card-\d+$/.test(name)));
    assert.deepEqual(world.sources.get('airspace-press-card-actions').features.map((feature) => feature.properties._kind),
      ['close', 'close', 'close', 'close']);
    assert.deepEqual(world.scales.at(-1), { zoom: ZOOM, size: airspaceCardIconSize(ZOOM, 48.25) });
  });

  test('une navigation sans cartes efface les précédentes ; sans carte, les déplacements ne publient rien', async () => {
    setup();
    await world.manager.loadAirspacePressCards([{ ...CENTRE, featureId: 'ctr' }]);
    assert.equal(cards().length, 1);
    await world.manager.loadAirspacePressCards(undefined);
    assert.deepEqual(cards(), []);
    assert.equal(world.images.size, 0);
    assert.deepEqual(world.sources.get('airspace-press-card').features, []);
    assert.deepEqual(world.sources.get('airspace-press-card-actions').features, []);
    assert.deepEqual(world.manager.getAirspacePressCardData(), []);

    world.writes.length = 0;
    world.map.fire('moveend');
    world.map.fire('zoomend');
    await world.manager.loadAirspacePressCards([]);
    assert.deepEqual(world.writes.filter((key) => key.startsWith('airspace-press-card')), []);
  });

  test('espaces illisibles : rien de restauré, message en console ; une restauration dépassée est abandonnée', async () => {
    setup({ loadAsp: async () => { throw new Error('asp absent'); } });
    await world.manager.loadAirspacePressCards([{ ...CENTRE, featureId: 'ctr' }]);
    assert.deepEqual(cards(), []);
    assert.equal(world.warnings[0][0], 'Cartouches airspace non restaurés:');

    let release;
    const gate = new Promise((resolve) => { release = resolve; });
    setup({ loadAsp: async () => { await gate; return airspaces(); } });
    const first = world.manager.loadAirspacePressCards([{ ...CENTRE, featureId: 'tma' }, { ...CENTRE, featureId: 'tma' }]);
    const second = world.manager.loadAirspacePressCards([{ ...CENTRE, featureId: 'ctr' }]);
    release();
    await Promise.all([first, second]);
    assert.deepEqual(shownIds(), ['ctr']);
  });

  test('glisser : la carte suit le pointeur dans son espace et s’arrête au bord ; la navigation est modifiée', async () => {
    setup();
    await world.manager.loadAirspacePressCards([{ ...CENTRE, featureId: 'ctr' }]);
    const [card] = cards();
    // Saisie à 10 px à gauche du centre : le centre garde ce décalage.
    const down = fire(onMap(), 'mousedown', clientAt(CENTRE, -10, 0));
    assert.ok(down.defaultPrevented);
    assert.deepEqual(world.dragging, ['off']);
    assert.ok(document.body.classList.contains('airspace-card-dragging'));

    const inside = fire(onMap(), 'mousemove', clientAt(CENTRE, 30, -20));
    assert.ok(inside.defaultPrevented);
    assert.ok(Math.abs(card.latlng.lng - (2.5 + deg(40))) < 1e-9);
    assert.ok(Math.abs(card.latlng.lat - (48.5 + deg(20))) < 1e-9);
    assert.deepEqual(world.sources.get('airspace-press-card').features[0].geometry.coordinates, [card.latlng.lng, card.latlng.lat]);

    // Centre à 0,15° à l'est : dans la TMA mais hors de la CTR montrée, refusé.
    const kept = { ...card.latlng };
    const outside = fire(onMap(), 'mousemove', clientAt({ lat: 48.5, lng: 2.65 }, -10, 0));
    assert.ok(outside.defaultPrevented);
    assert.deepEqual({ lat: card.latlng.lat, lng: card.latlng.lng }, { lat: kept.lat, lng: kept.lng });

    assert.equal(world.modified, 0);
    fire(document, 'mouseup', clientAt(CENTRE));
    assert.deepEqual(world.dragging, ['off', 'on']);
    assert.ok(!document.body.classList.contains('airspace-card-dragging'));
    assert.equal(world.modified, 1);
    assert.deepEqual(world.suppressed, [AIRSPACE_CARD_ACTION_SUPPRESS_MS]);
    assert.equal(world.manager.getAirspacePressCardData()[0].lng, card.latlng.lng);

    // Après le relâchement, le pointeur ne mène plus la carte.
    fire(onMap(), 'mousemove', clientAt(CENTRE, 5, 5));
    assert.deepEqual({ lat: card.latlng.lat, lng: card.latlng.lng }, { lat: kept.lat, lng: kept.lng });
  });

  test('pas de glisser : bouton secondaire, mode tracé, carte nue ; un clic sans mouvement ne modifie rien', async () => {
    setup();
    await world.manager.loadAirspacePressCards([{ ...CENTRE, featureId: 'ctr' }]);
    const cases = [
      { label: 'bouton secondaire', extra: { button: 2 }, drawing: false, at: clientAt(CENTRE) },
      { label: 'mode tracé', extra: {}, drawing: true, at: clientAt(CENTRE) },
      { label: 'hors de la carte', extra: {}, drawing: false, at: clientAt(CENTRE, 0, 200) },
    ];
    for (const { label, extra, drawing, at } of cases) {
      state.drawingMode = drawing;
      const down = fire(onMap(), 'mousedown', at, extra);
      assert.equal(down.defaultPrevented, false, label);
      assert.deepEqual(world.dragging, [], label);
    }
    state.drawingMode = false;
    fire(onMap(), 'mousedown', clientAt(CENTRE));
    fire(document, 'mouseup', clientAt(CENTRE));
    assert.deepEqual(world.dragging, ['off', 'on']);
    assert.equal(world.modified, 0);
    assert.deepEqual(world.suppressed, []);
  });

  test('la croix ferme la carte du dessus seulement et modifie la navigation', async () => {
    setup();
    await world.manager.loadAirspacePressCards([
      { ...CENTRE, featureId: 'ctr' }, { ...CENTRE, featureId: 'tma' }, { lat: 48.45, lng: 2.45, featureId: 'ctr' },
    ]);
    const [under, top, other] = cards();
    const down = fire(onMap(), 'mousedown', crossOf(top));
    assert.ok(down.defaultPrevented);
    assert.deepEqual(cards(), [under, other]);
    assert.equal(world.images.has(top.imageName), false);
    assert.deepEqual(world.sources.get('airspace-press-card').features.map((feature) => feature.properties._id), [under.id, other.id]);
    assert.equal(world.modified, 1);
    assert.deepEqual(world.dragging, [], 'la croix ne commence pas de glisser');

    // La dernière carte fermée vide les deux sources.
    fire(onMap(), 'mousedown', crossOf(other));
    fire(onMap(), 'mousedown', crossOf(under));
    assert.deepEqual(cards(), []);
    assert.deepEqual(world.sources.get('airspace-press-card-actions').features, []);
    assert.equal(world.modified, 3);
  });

  test('un zoom ne fait que remettre l’échelle ; un rechargement des données republie les cartes', async () => {
    setup();
    await world.manager.loadAirspacePressCards([{ ...CENTRE, featureId: 'ctr' }]);
    world.writes.length = 0;
    world.scales.length = 0;
    world.map.fire('zoom');
    assert.deepEqual(world.writes, []);
    assert.equal(world.scales.length, 1);
    await world.manager.reloadGeojsonData();
    assert.deepEqual(world.writes, ['airspace-press-card', 'airspace-press-card-actions']);
  });

  test('la toile : textes des données tels quels, jamais dans le document ; impression à 8,75 NM', async () => {
    setup();
    await world.manager.loadAirspacePressCards([{ ...CENTRE, featureId: 'ctr' }]);
    const [card] = cards();
    const canvas = world.images.get(card.imageName);
    // Badge, titre raccourci à 178 px (10 px par caractère en 20 px), plafond, plancher, fréquence,
    // croix, et le nombre des autres espaces au même point.
    assert.deepEqual(canvas.texts, ['D', `${HOSTILE.toUpperCase().slice(0, 16)}…`, '2000', 'SFC', '120.500', '×', '+1']);
    assert.equal(document.querySelector('img'), null);
    assert.equal(window.__pwned, undefined);
    assert.equal(document.body.innerHTML, PAGE);
    assert.deepEqual([canvas.__cssWidth, canvas.__cssHeight], [316, 112]);

    const printed = world.manager.getAirspacePressCardsForPrint();
    assert.equal(printed.length, 1);
    assert.equal(printed[0].widthNm, 8.75);
    assert.deepEqual(printed[0].latlng, card.latlng);
    assert.notEqual(printed[0].canvas, canvas, 'une toile neuve pour l’impression');
    assert.deepEqual(printed[0].canvas.texts, canvas.texts);
  });
});

describe('textes du cartouche', () => {
  test('limites', () => {
    const cases = [
      ['SFC', 'SFC'], ['FL 115', 'FL 115'], ['fl  65', 'FL 65'], ['2000 AMSL', '2000'], ['1000 ASFC', '1000 AGL'],
      ['300 M AMSL', '300 M'], ['', '?'], [null, '?'], ['UNL', 'UNL'],
    ];
    for (const [input, expected] of cases) assert.equal(airspaceCardLimitText(input), expected, String(input));
  });

  test('fréquence : la principale de l’espace, sinon nom et valeur de la liste', () => {
    const cases = [
      [{ frequency: '120.500', frequencies: [{ name: 'Tour', value: '119.000' }] }, '120.500'],
      [{ frequency: null, frequencies: [{ name: 'Info', value: '' }, { name: 'Tour', value: '', primary: true }] }, 'Tour'],
      [{ frequencies: [{ name: 'Info', value: '125.000' }] }, 'Info 125.000'],
      [{}, ''],
    ];
    for (const [properties, expected] of cases) assert.equal(airspaceCardFrequencyText(properties), expected);
  });

  test('sans espace : couleur par défaut, titre « Espace aérien », limites inconnues', () => {
    const canvas = drawAirspacePressCard(null);
    assert.deepEqual(canvas.texts, ['ASP', 'ESPACE AÉRIEN', '?', '?', '×']);
  });
});

process.on('exit', () => {
  fakeCanvas.remove();
  dom.remove();
});
