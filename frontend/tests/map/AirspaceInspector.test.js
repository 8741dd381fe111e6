import { afterEach, beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { installDom } from '../support/dom.js';

const dom = installDom({ html: '<div id="map"><div id="canvas"></div><button id="onMapButton">+</button></div>' });
const { state } = await import('../../src/js/state.js');
const { createOverlayManager } = await import('../../src/js/map/VectorOverlayManager.js');
const inspectorModule = await import('../../src/js/map/AirspaceInspector.js');
const { airspaceProfileRole, layoutCompactProfile } = await import('../../src/js/map/AirspaceProfileLayout.js');
const {
  createAirspaceInspector, _airspaceHoursText, _formatVerticalLimitForInspector, _parseAirspaceLimitForInspectorProfile,
  airspaceFrequencyRows, colorWithAlpha,
} = inspectorModule;

// Carte plate : 1024 px par degré, coin nord-ouest 49 N / 2 E, conteneur au coin de la fenêtre.
const PX_PER_DEG = 1024;
function mapDouble() {
  const container = document.getElementById('map');
  const fits = [];
  return {
    fits,
    on() {},
    getZoom: () => 10,
    getBounds: () => ({ getSouth: () => 48, getNorth: () => 49, getWest: () => 2, getEast: () => 3 }),
    getContainer: () => container,
    latLngToContainerPoint: ({ lat, lng }) => ({ x: (lng - 2) * PX_PER_DEG, y: (49 - lat) * PX_PER_DEG }),
    containerPointToLatLng: ({ x, y }) => ({ lat: 49 - y / PX_PER_DEG, lng: 2 + x / PX_PER_DEG }),
    getMaplibreMap: () => ({ fitBounds: (bounds, options) => fits.push({ bounds, options }) }),
  };
}

const limit = (value, unit, referenceDatum) => ({ value, unit, referenceDatum });
const square = (lng, lat, side) => [[[lng, lat], [lng + side, lat], [lng + side, lat + side], [lng, lat + side], [lng, lat]]];
const airspace = (side, properties) => ({
  type: 'Feature', geometry: { type: 'Polygon', coordinates: square(2.5 - side / 2, 48.5 - side / 2, side) }, properties,
});
const HOSTILE = '<img src=x onerror="window.__pwned=1">CTR "pirate"';
const freq = (value, extra = {}) => ({ value, unit: 2, type: 14, primary: false, ...extra });

function demoData() {
  return {
    asp: {
      type: 'FeatureCollection',
      features: [
        airspace(0.1, {
          _id: 'ctr', name: HOSTILE, type: 4, icaoClass: 3, lowerLimit: limit(0, 1, 0), upperLimit: limit(2000, 1, 1),
          remarks: 'Ligne une#<b>ligne deux</b>', frequencies: [freq('120.500', { name: 'Tour <i>x</i>', primary: true })],
          hoursOfOperation: { operatingHours: Array.from({ length: 7 }, (_, day) => ({ dayOfWeek: day, startTime: '00:00', endTime: '00:00' })) },
        }),
        airspace(0.4, {
          _id: 'tma', name: 'TMA DÉMO', type: 7, icaoClass: 4, lowerLimit: limit(2000, 1, 1), upperLimit: limit(115, 6, 2),
          frequencies: [freq('125.300'), freq('125.300', { name: 'doublon' }), freq('290.000')],
        }),
        airspace(0.2, {
          _id: 'r', name: 'LF-R 1', type: 1, icaoClass: 8, lowerLimit: limit(0, 1, 0), upperLimit: limit(65, 6, 2),
          hoursOfOperation: { operatingHours: Array.from({ length: 7 }, (_, day) => ({ dayOfWeek: day, sunrise: true, sunset: true })) },
        }),
        airspace(0.9, { _id: 'fir', name: 'FIR PARIS', type: 10, icaoClass: 8, frequencies: [freq('290.125'), freq('282.000')] }),
        airspace(0.8, { _id: 'siv', name: 'SIV DÉMO', type: 33, icaoClass: 6, lowerLimit: limit(0, 1, 0), upperLimit: limit(55, 6, 2) }),
        airspace(0.01, { _id: 'loin', name: 'LOIN', type: 4, icaoClass: 3 }),
      ].map((feature, index) => (index === 5
        ? { ...feature, geometry: { type: 'Polygon', coordinates: square(2.955, 48.955, 0.03) } } : feature)),
    },
    apt: {
      type: 'FeatureCollection',
      features: [{
        type: 'Feature', geometry: { type: 'Point', coordinates: [2.5 + 10 / PX_PER_DEG, 48.5] },
        properties: {
          name: 'ABBEVILLE <script>', icaoCode: 'LFOI', altIdentifier: 'LFOI', type: 2, elevation: { value: 67, unit: 0 }, private: true,
          frequencies: [freq('123.500', { name: 'A/A', primary: true })],
        },
      }],
    },
  };
}

const rendererDouble = (published) => ({
  setSourceData: (key, data) => published.push({ key, data }),
  setOverlayVisibility() {},
  enrichAspStyles: (features, category) => {
    for (const feature of features) feature.properties._fcat = category(feature);
  },
  enrichAptStyles() {},
});

function markerDouble(placed) {
  return (position, options) => {
    const marker = {
      position, options, removed: false,
      addTo() { placed.push(marker); return marker; },
      setLatLng(next) { marker.position = next; },
      remove() { marker.removed = true; },
    };
    return marker;
  };
}

// Point d'écran au centre des carrés (48,5 N / 2,5 E), décalé de `dx` pixels.
const centre = (dx = 0) => ({ x: 512 + dx, y: 512 });
const panel = () => document.getElementById('airspaceInspectorPanel');
const detail = () => document.getElementById('airspaceInspectorDetail');
const cardTitles = (root = panel()) => [...root.querySelectorAll('.airspace-inspector-airspace .airspace-inspector-title')]
  .map((element) => element.textContent);
const settle = () => new Promise((resolve) => setImmediate(resolve));

let world;

function setup({ data = demoData(), failing = new Set(), wrap = (overlays) => overlays } = {}) {
  const published = [];
  const placed = [];
  const manager = createOverlayManager({
    renderer: rendererDouble(published),
    pageState: state,
    persist: async () => {},
    loadGeojson: async (key) => {
      if (failing.has(key)) throw new Error(`${key} absent`);
      return structuredClone(data[key] ?? { type: 'FeatureCollection', features: [] });
    },
  });
  const inspector = createAirspaceInspector({
    overlays: wrap(manager), pageState: state, renderer: rendererDouble(published), placeMarker: markerDouble(placed),
    chromeSelector: 'button, .panel', airportRadiusPx: 36, now: () => world.nowMs,
  });
  world = { nowMs: 1_000_000, published, placed, inspector, manager };
  return world;
}

describe('inspecteur D-EVO', () => {
  let savedMap;
  let savedFilters;

  beforeEach(() => {
    savedMap = state.map;
    savedFilters = state.aspFilters;
    state.map = mapDouble();
    state.aspFilters = { CTR: true, TMA: true, RESTRICTED: false, FIR: true, other: true };
  });

  afterEach(() => {
    world?.inspector.setAirspaceInspectorMode(false);
    world?.inspector.closeAirspaceInspector();
    state.map = savedMap;
    state.aspFilters = savedFilters;
  });

  test('un clic liste les espaces au-dessus du point, réticule, colonne et sections', async () => {
    const { inspector, placed } = setup();
    inspector.setAirspaceInspectorMode(true);
    const container = document.getElementById('map');
    assert.ok(container.classList.contains('airspace-inspector-mode-cursor'));
    const click = new window.MouseEvent('click', { bubbles: true, cancelable: true, clientX: 512, clientY: 512 });
    let reachedMap = false;
    document.getElementById('canvas').addEventListener('click', () => { reachedMap = true; }, { once: true });
    document.getElementById('canvas').dispatchEvent(click);
    await settle();
    await settle();
    assert.equal(reachedMap, false, 'le clic est consommé avant la carte');
    assert.ok(click.defaultPrevented);

    assert.ok(panel(), 'panneau ouvert');
    assert.equal(panel().getAttribute('aria-label'), 'Inspecteur de carte');
    assert.equal(placed.length, 1);
    assert.deepEqual([placed[0].options.icon.className, placed[0].options.icon.iconAnchor], ['airspace-inspector-reticle', [15, 15]]);
    // Colonne : base (CTR, TMA) puis spéciale (R) ; SIV et FIR, le plus petit d'abord : information de vol.
    assert.deepEqual(cardTitles(), [HOSTILE, 'TMA DÉMO', 'LF-R 1', 'SIV DÉMO', 'FIR PARIS']);
    const sections = [...panel().querySelectorAll('.airspace-inspector-section-title')].map((element) => element.textContent);
    assert.deepEqual(sections, ['Points tournants', 'Information de vol']);
    const bands = [...panel().querySelectorAll('.airspace-cursor-profile-band')];
    assert.deepEqual(bands.map((band) => band.className.split(' ')[1]), ['role-base', 'role-base', 'role-special']);
    assert.ok(!bands.some((band) => band.title.startsWith('FIR') || band.title.startsWith('SIV')));
    assert.equal(panel().querySelector('.airspace-cursor-profile-ground').textContent, 'SFC');
    // Fréquences : le doublon une fois, l'UHF écartée quand la VHF existe ; la FIR n'a que de l'UHF.
    const freqsOf = (title) => [...[...panel().querySelectorAll('.airspace-inspector-airspace')]
      .find((card) => card.querySelector('.airspace-inspector-title').textContent === title)
      .querySelectorAll('.airspace-inspector-freq-value')].map((element) => element.textContent);
    assert.deepEqual(freqsOf('TMA DÉMO'), ['125,300']);
    assert.deepEqual(freqsOf('FIR PARIS'), ['290,125', '282,000']);
    // Aérodrome : codes, élévation convertie, type, services.
    const airport = panel().querySelector('.airspace-inspector-airport');
    assert.equal(airport.querySelector('.airspace-inspector-title').textContent, 'ABBEVILLE <script>');
    assert.equal(airport.querySelector('.airspace-inspector-band').textContent, 'IDENT LFOI · ÉLÉVATION 220 ft · Aérodrome civil');
    assert.equal(airport.querySelector('.airspace-inspector-services').textContent, 'Privé');

    // Nouveau clic : le panneau reste, le réticule se déplace, le contenu change.
    const farClick = new window.MouseEvent('click', { bubbles: true, cancelable: true, clientX: 983, clientY: 41 });
    document.getElementById('canvas').dispatchEvent(farClick);
    await settle();
    await settle();
    assert.equal(placed.length, 1);
    assert.ok(placed[0].position.lng > 2.95);
    assert.deepEqual(cardTitles(), ['LOIN']);

    // Un clic sur l'interface posée sur la carte n'inspecte pas.
    document.getElementById('onMapButton').click();
    await settle();
    assert.deepEqual(cardTitles(), ['LOIN']);

    // Échap : le mode s'éteint et tout se ferme.
    document.dispatchEvent(new window.KeyboardEvent('keydown', { key: 'Escape' }));
    assert.equal(panel(), null);
    assert.ok(placed[0].removed);
    assert.ok(!container.classList.contains('airspace-inspector-mode-cursor'));
  });

  test('un nom d’espace hostile reste du texte dans la carte, la colonne et le détail', async () => {
    const { inspector } = setup();
    await inspector.openAirspaceInspectorAt({ lat: 48.5, lng: 2.5 }, centre());
    panel().querySelector('.airspace-inspector-airspace').click();
    assert.ok(detail());
    for (const root of [panel(), detail()]) {
      assert.equal(root.querySelectorAll('img, script, b, i').length, 0, root.id);
    }
    assert.equal(window.__pwned, undefined);
    assert.equal(detail().querySelector('.airspace-inspector-title').textContent, HOSTILE);
    assert.ok(panel().querySelector('.airspace-cursor-profile-band').title.startsWith(HOSTILE));
    const remarks = [...detail().querySelectorAll('p')].map((element) => element.textContent);
    assert.deepEqual(remarks, ['Ligne une', '<b>ligne deux</b>']);
  });

  test('une inspection plus lente partie avant une autre est ignorée', async () => {
    const gates = [];
    setup({
      wrap: (overlays) => ({
        ...overlays,
        getDataset: (key) => new Promise((resolve) => gates.push({ key, open: () => resolve(overlays.getDataset(key)) })),
      }),
    });
    const { inspector } = world;
    const slow = inspector._openAirspaceInspectorAt({ lat: 48.5, lng: 2.5 }, centre());
    const fast = inspector._openAirspaceInspectorAt({ lat: 48.96, lng: 2.96 }, { x: 983, y: 41 });
    for (const gate of gates.slice(2)) gate.open();
    await fast;
    assert.deepEqual(cardTitles(), ['LOIN']);
    for (const gate of gates.slice(0, 2)) gate.open();
    await slow;
    assert.deepEqual(cardTitles(), ['LOIN'], 'la réponse tardive ne remplace pas la plus récente');

    // Fermé pendant qu'une inspection charge : rien ne se rouvre.
    inspector.closeAirspaceInspector();
    const pending = inspector._openAirspaceInspectorAt({ lat: 48.5, lng: 2.5 }, centre());
    inspector.closeAirspaceInspector();
    for (const gate of gates.slice(4)) gate.open();
    await pending;
    assert.equal(panel(), null);
  });

  test('espaces indisponibles : le message, et les aérodromes quand même', async () => {
    const warnings = [];
    const original = console.warn;
    console.warn = (message) => warnings.push(message);
    try {
      const { inspector } = setup({ failing: new Set(['asp']) });
      await inspector.openAirspaceInspectorAt({ lat: 48.5, lng: 2.5 }, centre());
    } finally {
      console.warn = original;
    }
    assert.equal(panel().querySelector('.airspace-inspector-alert').textContent, 'Espaces aériens indisponibles');
    assert.equal(panel().querySelectorAll('.airspace-inspector-airport').length, 1);
    assert.ok(panel().querySelector('.airspace-cursor-profile-empty'));
    assert.ok(warnings.includes('Inspecteur airspace — espaces aériens indisponibles:'));
    world.inspector.closeAirspaceInspector();

    const empty = setup({ data: {} });
    await empty.inspector.openAirspaceInspectorAt({ lat: 48.5, lng: 2.5 }, centre());
    assert.equal(panel().querySelector('.airspace-inspector-empty').textContent, 'Aucune donnée vectorielle au point inspecté.');
  });

  test('détail, surlignage, cadrage, sélection multiple et filtre masquant', async () => {
    const { inspector, published } = setup();
    await inspector.openAirspaceInspectorAt({ lat: 48.5, lng: 2.5 }, centre());
    const cardNamed = (title) => [...panel().querySelectorAll('.airspace-inspector-airspace')]
      .find((card) => card.querySelector('.airspace-inspector-title').textContent === title);
    const highlighted = () => published.filter(({ key }) => key === 'airspace-highlight').at(-1).data.features;

    cardNamed('LF-R 1').click();
    assert.ok(cardNamed('LF-R 1').classList.contains('detailed'));
    assert.equal(detail().getAttribute('aria-label'), 'Détail de l’espace aérien');
    assert.equal(detail().querySelector('.airspace-inspector-kicker').textContent, 'RESTRICTED');
    assert.match(detail().textContent, /Cet espace aérien est masqué par les filtres de la carte\./);
    const rows = Object.fromEntries([...detail().querySelectorAll('.airspace-inspector-detail-row')]
      .map((row) => [row.querySelector('.airspace-inspector-detail-label').textContent, row.querySelector('.airspace-inspector-detail-value').textContent]));
    assert.deepEqual([rows.Plafond, rows.Plancher, rows.Horaires, rows.Source], ['FL65', 'Surface', 'HJ', 'openAIP']);
    assert.equal(highlighted().length, 1);
    assert.deepEqual(highlighted()[0].properties, {});
    const fit = state.map.fits.at(-1);
    assert.deepEqual(fit.bounds, [[2.4, 48.4], [2.6, 48.6]]);
    assert.equal(fit.options.maxZoom, 12);
    assert.equal(fit.options.duration, 600);

    // Un autre espace au clavier : le détail passe à lui ; H24 ; pas d'avertissement de filtre.
    cardNamed(HOSTILE).dispatchEvent(new window.KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    assert.equal(detail().querySelector('.airspace-inspector-kicker').textContent, 'CTR · Classe D');
    assert.doesNotMatch(detail().textContent, /masqué/);
    assert.match(detail().textContent, /H24/);
    assert.match(detail().textContent, /Tour <i>x<\/i>Principale/);

    // Double clic : ajouté à la sélection, la colonne ne dessine que la sélection.
    cardNamed('TMA DÉMO').dispatchEvent(new window.MouseEvent('dblclick', { bubbles: true }));
    const drawnTitles = () => [...panel().querySelectorAll('.airspace-cursor-profile-band')].map((band) => band.title.split(' · ')[0]);
    assert.deepEqual(drawnTitles().sort(), [HOSTILE, 'TMA DÉMO'].sort());
    assert.equal(highlighted().length, 2);

    // Second clic sur l'espace détaillé : détail fermé, il quitte la sélection.
    cardNamed(HOSTILE).click();
    assert.equal(detail(), null);
    assert.deepEqual(drawnTitles(), ['TMA DÉMO']);
    cardNamed('TMA DÉMO').click();
    cardNamed('TMA DÉMO').click();
    assert.equal(drawnTitles().length, 3, 'plus rien de choisi : toute la colonne revient');
    assert.equal(highlighted().length, 0);

    inspector.closeAirspaceInspector();
    assert.equal(panel(), null);
    assert.equal(highlighted().length, 0);
  });

  test('ouverture par le menu : le clic qui le ferme n’est pas une inspection', async () => {
    const { inspector } = setup();
    await inspector.openAirspaceInspectorAt({ lat: 48.5, lng: 2.5 }, centre());
    assert.deepEqual(cardTitles().length, 5);
    world.nowMs += 100;
    document.getElementById('canvas').dispatchEvent(new window.MouseEvent('click', { bubbles: true, clientX: 983, clientY: 41 }));
    await settle();
    assert.equal(cardTitles().length, 5);
    world.nowMs += 400;
    document.getElementById('canvas').dispatchEvent(new window.MouseEvent('click', { bubbles: true, clientX: 983, clientY: 41 }));
    await settle();
    await settle();
    assert.deepEqual(cardTitles(), ['LOIN']);
    assert.equal(inspector.openAirspaceInspectorAt(null, centre()), undefined);
  });
});

describe('textes et lecture des limites', () => {
  test('limites affichées', () => {
    const cases = [
      ['SFC', 'Surface'], ['FL 065', 'FL65'], ['FL 195', 'FL195'], ['1000 ASFC', '1000 ft AGL'], ['3300 AMSL', '3300 ft'],
      ['2500', '2500 ft'], ['1500.5 AMSL', '1500,5 ft'], ['UNL', 'UNL'], ['', ''], [null, ''],
    ];
    for (const [input, expected] of cases) assert.equal(_formatVerticalLimitForInspector(input), expected, String(input));
  });

  test('limites lues par la colonne', () => {
    const cases = [
      ['0 ASFC', 0, 'lower', 0], ['1 AGL', 500, 'lower', 0], ['1 AGL', 500, 'upper', 1], ['FL 195', 0, 'upper', 19500],
      ['UNL', 0, 'upper', 60000], ['GND', 500, 'lower', 0], ['', 8500, 'upper', 8500], ['n/a', 8500, 'upper', 8500],
      ['300 M', 0, 'upper', 300 * 3.28084], ['300 M AMSL', 0, 'upper', 300], ['2,5 ft', 0, 'upper', 2.5],
    ];
    for (const [input, fallback, bound, expected] of cases) {
      assert.ok(Math.abs(_parseAirspaceLimitForInspectorProfile(input, fallback, bound) - expected) < 1e-9, `${input} ${bound}`);
    }
  });

  test('horaires', () => {
    const week = (slot) => Array.from({ length: 7 }, (_, day) => ({ dayOfWeek: day, ...slot }));
    const cases = [
      ['sans horaire', null, ''],
      ['sans créneau', { operatingHours: [], remarks: 'HX' }, 'HX'],
      ['H24', { operatingHours: week({ startTime: '00:00', endTime: '00:00' }) }, 'H24'],
      ['HJ', { operatingHours: week({ sunrise: true, sunset: true }) }, 'HJ'],
      ['créneaux', { operatingHours: [{ dayOfWeek: 0, startTime: '08:00', endTime: '12:00' }, { dayOfWeek: 5, sunrise: true, endTime: '18:00' }], remarks: 'sauf fériés' },
        'Lun 08:00–12:00, Sam SR–18:00 · sauf fériés'],
    ];
    for (const [label, schedule, expected] of cases) assert.equal(_airspaceHoursText(schedule), expected, label);
  });

  test('fréquences des cartes', () => {
    const cases = [
      ['fréquence seule sans liste', { frequency: '119.000' }, 2, [['Fréquence', '119.000']]],
      ['principale d’abord, type à défaut de nom', { frequencies: [freq('121.000', { name: '' }), freq('118.100', { name: 'Tour P', primary: true })] }, 2,
        [['Tour P', '118.100'], ['Tour', '121.000']]],
      ['doublon et VHF préférée', { frequencies: [freq('250.000'), freq('130.000'), freq('130.000')] }, 2, [['Tour', '130.000']]],
      ['UHF seule', { frequencies: [freq('250.000'), freq('260.000'), freq('270.000')] }, 3, [['Tour', '250.000'], ['Tour', '260.000'], ['Tour', '270.000']]],
      ['sans valeur', { frequencies: [freq('')] }, 2, []],
    ];
    for (const [label, properties, max, expected] of cases) {
      assert.deepEqual(airspaceFrequencyRows(properties, max).map((row) => [row.name, row.value]), expected, label);
    }
  });

  test('couleurs translucides', () => {
    assert.equal(colorWithAlpha('#1040b0', 0.12), 'rgba(16,64,176,0.12)');
    assert.equal(colorWithAlpha('rgb(36, 67, 132)', 0.32), 'rgba(36,67,132,0.32)');
    assert.equal(colorWithAlpha('red', 0.58), 'red');
  });
});

describe('colonne compacte', () => {
  test('rôles', () => {
    const cases = [
      ['', 'FIR', 'info'], [' g ', 'siv', 'info'], ['SUA', 'RESTRICTED', 'special'], ['D', 'DANGER', 'special'],
      ['', 'OTHER', 'special'], ['D', 'CTR', 'base'], ['', 'TMZ', 'base'], ['E', 'OTHER', 'base'],
    ];
    for (const [cls, type, role] of cases) assert.equal(airspaceProfileRole(cls, type), role, `${cls} ${type}`);
  });

  test('bandes : profondeur, étiquettes, base puis spéciales', () => {
    const { bands, topFt } = layoutCompactProfile([
      { label: 'R', lowerFt: 0, upperFt: 6500, role: 'special' },
      { label: 'TMA', lowerFt: 2000, upperFt: 11500, role: 'base' },
      { label: 'CTR', lowerFt: 0, upperFt: 2000, role: 'base' },
      { label: 'ATZ', lowerFt: 0, upperFt: 2000, role: 'base' },
      { label: 'FIR', lowerFt: 0, upperFt: 60000, role: 'info' },
    ]);
    assert.equal(topFt, 11500);
    assert.deepEqual(bands.map((band) => [band.label, band.depth, band.showLower, band.showUpper]), [
      ['CTR', 0, false, true], ['ATZ', 1, false, false], ['TMA', 0, false, true], ['R', 0, false, true],
    ]);
    assert.equal(bands[0].bottomPct, 0);
    assert.ok(bands[0].heightPct > 20, 'une tranche basse reste lisible');
    assert.ok(Math.abs(bands[2].bottomPct + bands[2].heightPct - 100) < 1e-9);
    assert.deepEqual(layoutCompactProfile([{ lowerFt: 0, upperFt: 1, role: 'info' }]), { bands: [], topFt: null });
    const deep = layoutCompactProfile(Array.from({ length: 5 }, (_, i) => ({ label: `B${i}`, lowerFt: 0, upperFt: 1000 + i, role: 'base' })));
    assert.deepEqual(deep.bands.map((band) => [band.depth, band.overflow]), [[0, false], [1, false], [2, false], [3, false], [3, true]]);
  });
});

process.on('exit', () => dom.remove());
