import { afterEach, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';

import {
  aspLabelWidthPx,
  buildAirportLabelData,
  buildAspLabelCanvas,
  classifyAirport,
  formatLimit,
  geoCenter,
  getFilterCategory,
  groupAirspaceStacks,
  normalizeAirport,
  normalizeAirspace,
  passesAptFilters,
  styleAirspace,
} from '../../src/js/map/OaciTheme.js';
import { APT_TYPE_MAP } from '../../src/js/map/AerodromeTypes.js';
import { state } from '../../src/js/state.js';

const asp = (properties, geometry = null) => ({ type: 'Feature', id: 1, geometry, properties });

// Compare les seuls membres attendus, avec l'entrée en étiquette.
function assertMembers(actual, expected, input) {
  for (const [key, value] of Object.entries(expected)) {
    assert.equal(actual[key], value, `${JSON.stringify(input)} ${key}`);
  }
}
const limit = (value, unit, referenceDatum) => ({ value, unit, referenceDatum });

test('limites verticales affichées', () => {
  const cases = [
    [limit(0, 1, 0), 'SFC'],
    [limit(65, 6, 2), 'FL 065'],
    [limit(115, 6, 2), 'FL 115'],
    [limit(3300, 1, 1), '3300 AMSL'],
    [limit(1000, 1, 0), '1000 ASFC'],
    [limit(0, 1, 1), '0 AMSL'],
    [limit(4500, 1, 2), '4500'],
    [limit(4500, 0, 2), '4500 M'],
    [limit(1000, 0, 1), '1000 M AMSL'],
    [limit(300, 0, 0), '300 M ASFC'],
    [limit(0, 0, 0), 'SFC'],
    [null, ''],
    [undefined, ''],
    [limit(null, 1, 1), ''],
  ];
  for (const [input, expected] of cases) assert.equal(formatLimit(input), expected, JSON.stringify(input));
});

test('espaces aériens normalisés : classe, type, limites et fréquence ; la source est intacte', () => {
  const cases = [
    [{ type: 1, icaoClass: 8, lowerLimit: limit(0, 1, 0), upperLimit: limit(65, 6, 2) },
      { type: 'RESTRICTED', class: '', lowerLimit: 'SFC', upperLimit: 'FL 065', frequency: null }],
    [{ type: 4, icaoClass: 3,
      frequencies: [{ value: '119.250', primary: false }, { value: '120.500', primary: true }] },
      { type: 'CTR', class: 'D', frequency: '120.500', lowerLimit: '', upperLimit: '' }],
    [{ type: 7, icaoClass: 4, frequencies: [{ value: '124.350' }, { value: '128.100' }] },
      { type: 'TMA', class: 'E', frequency: '124.350' }],
    [{ type: 32, icaoClass: 7 }, { type: 'OTHER', class: 'SUA' }],
    [{ type: 99, icaoClass: 0 }, { type: 'OTHER', class: 'A' }],
    [{ type: 33, icaoClass: 6 }, { type: 'SIV', class: 'G' }],
    [{ type: 34 }, { type: 'LTA', class: '' }],
    [{ type: '26', icaoClass: 2 }, { type: 'CTA', class: 'C' }],
  ];
  for (const [properties, expected] of cases) {
    const source = asp(structuredClone(properties), { type: 'Point', coordinates: [1, 2] });
    const before = structuredClone(source);
    const normalised = normalizeAirspace(source);
    assert.deepEqual(source, before, 'source modifiée');
    assert.notEqual(normalised.properties, source.properties);
    assert.equal(normalised.id, 1);
    assert.deepEqual(normalised.geometry, source.geometry);
    assertMembers(normalised.properties, expected, properties);
    for (const key of ['lowerLimitUnit', 'lowerLimitRef', 'upperLimitUnit', 'upperLimitRef']) {
      assert.equal(normalised.properties[key], '');
    }
    assert.equal(normalised.properties.icaoClass, properties.icaoClass, 'propriétés sources gardées');
  }
});

const BERRE = {
  name: 'BERRE', icaoCode: 'LFNR', type: 2,
  elevation: { value: 33, unit: 0, referenceDatum: 1 },
  frequencies: [
    { value: '130.100', name: 'BERRE RADIO', primary: false },
    { value: '118.330', name: 'A/A', primary: true },
  ],
  runways: [
    { designator: '11', trueHeading: 110, mainRunway: true, surface: { composition: [0] },
      dimension: { length: { value: 1000, unit: 0 } } },
    { designator: '29', trueHeading: 290, mainRunway: true, surface: { composition: [0] },
      dimension: { length: { value: 1000, unit: 0 } } },
  ],
};

test('aérodrome BERRE : normalisé puis étiqueté', () => {
  const source = {
    type: 'Feature', geometry: { type: 'Point', coordinates: [5.17, 43.52] }, properties: structuredClone(BERRE),
  };
  const { properties } = normalizeAirport(source);
  assert.deepEqual(source.properties, BERRE, 'source modifiée');
  assert.equal(properties.icao, 'LFNR');
  assert.equal(properties.controlled, true);
  assert.equal(properties.elevation, 33);
  assert.equal(properties.elevationUnit, 'm');
  assert.equal(properties.frequency, '118.330');
  assert.equal(properties.frequencyName, 'A/A');
  assert.deepEqual(buildAirportLabelData(properties), {
    code: 'LFNR', name: 'BERRE', elev: '108', freq: '118.33', rwyHm: '10', isMilitary: false,
  });
});

test('aérodromes normalisés : altitude, fréquence, code', () => {
  const cases = [
    [{ elevation: { value: 118, unit: 1 } }, { elevation: 118, elevationUnit: 'ft', icao: '', controlled: false },
      { elev: '118' }],
    [{ elevation: { value: 33, unit: 0 } }, { elevation: 33, elevationUnit: 'm' }, { elev: '108' }],
    [{}, { elevation: null, elevationUnit: '', frequency: null, frequencyName: '' }, { elev: '', freq: '' }],
    [{ frequencies: [{ value: '123.500', name: 'LE CASTELLET INFO' }, { value: '119.000', name: 'LE CASTELLET TWR' }] },
      { frequency: '123.500', frequencyName: 'LE CASTELLET INFO' }, { freq: '123.5', name: 'LE CASTELLET' }],
    [{ frequencies: [{ value: '118.000', primary: true }] }, { frequency: '118.000', frequencyName: '' },
      { freq: '118.0' }],
  ];
  for (const [properties, expected, label] of cases) {
    const normalised = normalizeAirport({ type: 'Feature', geometry: null, properties }).properties;
    assertMembers(normalised, expected, properties);
    assertMembers(buildAirportLabelData(normalised), label, properties);
  }
});

test('données d’étiquette : nom radio, codes de repli, fréquence, altitude, piste, militaire', () => {
  const cases = [
    [{ name: 'Le Castellet', frequencyName: 'Le Castellet Info' }, { name: 'LE CASTELLET' }],
    [{ name: 'Toulouse', frequencyName: 'TOULOUSE BLAGNAC tower' }, { name: 'TOULOUSE BLAGNAC' }],
    [{ name: 'Cannes', frequencyName: 'CANNES INFORMATION' }, { name: 'CANNES INFORMATION' }],
    [{ name: 'Lognes', frequencyName: 'APP' }, { name: 'LOGNES' }],
    [{ name: 'Nîmes', frequencyName: 'NIMES GARONS APPROACH ATIS' }, { name: 'NIMES GARONS' }],
    [{ altIdentifier: 'LF3452', iataCode: 'XYZ' }, { code: 'LF3452' }],
    [{ iataCode: 'XYZ' }, { code: 'XYZ' }],
    [{}, { code: '', name: '', elev: '', freq: '', rwyHm: '' }],
    [{ frequency: 'inconnue' }, { freq: 'inconnue' }],
    [{ frequency: 122.1 }, { freq: '122.1' }],
    [{ frequency: '121.025' }, { freq: '121.025' }],
    [{ elevation: 'n/a', elevationUnit: 'ft' }, { elev: '' }],
    [{ elevation: { value: 100, unit: 1 } }, { elev: '100' }],
    [{ elevation: { value: 100, unit: 0 } }, { elev: '328' }],
    [{ elevation: 100 }, { elev: '328' }],
    [{ runways: [{ dimension: { length: { value: 999 } } }, { dimension: { length: { value: 1870 } } }] },
      { rwyHm: '18' }],
    [{ runways: [{ dimension: { length: { value: 0 } } }, { dimension: {} }] }, { rwyHm: '' }],
    [{ type: 0 }, { isMilitary: true }],
    [{ type: 3, name: 'BA 123 ORLEANS' }, { isMilitary: false }],
    [{ type: 2, name: 'ISTRES BA125' }, { isMilitary: true }],
  ];
  for (const [properties, expected] of cases) {
    assertMembers(buildAirportLabelData(properties), expected, properties);
  }
});

test('classement des aérodromes', () => {
  const grass = { mainRunway: true, trueHeading: 135, surface: { composition: [2] } };
  const paved = { trueHeading: 20, surface: { composition: [0] } };
  const cases = [
    [{ type: 2, icao: 'LFNR', runways: [paved, grass] },
      { usage: 'civil', surface: 'unpaved', isIFR: true, runwayHeading: 135 }],
    [{ type: 3, icao: 'LFX', runways: [paved] }, { usage: 'mixed', surface: 'paved', isIFR: false, runwayHeading: 20 }],
    [{ type: 4 }, { surface: 'heliport', runwayHeading: null }],
    [{ type: 7, runways: [paved] }, { surface: 'heliport' }],
    [{ type: 10 }, { surface: 'seaplane' }],
    [{ type: 6, runways: [grass] }, { surface: 'ulm' }],
    [{ type: 1, private: true }, { surface: 'private', usage: 'civil' }],
    [{ type: 1, private: false }, { surface: 'paved' }],
    [{ type: 8 }, { usage: 'military' }],
    [{ type: 2, name: 'CAZAUX MIL' }, { usage: 'military' }],
    [{ type: 2, name: 'MILLAU' }, { usage: 'civil' }],
  ];
  for (const [properties, expected] of cases) {
    const classification = classifyAirport(properties);
    assertMembers(classification, expected, properties);
  }
});

test('style d’impression des espaces aériens', () => {
  const red = '#b32614';
  const blue = 'rgb(36,67,132)';
  const cases = [
    [{ type: 'RESTRICTED' },
      { color: red, weight: 2.1, fillColor: red, fillOpacity: 0, dashArray: null, lineCap: 'butt' }],
    [{ type: 'DANGER' }, { color: red, weight: 2, fillColor: red, fillOpacity: 0, lineCap: 'butt' }],
    [{ type: 'PROHIBITED' },
      { color: red, weight: 2.45, fillColor: red, fillOpacity: 0.45, dashArray: null, lineCap: 'butt' }],
    [{ type: 'TRA' }, { color: red, weight: 2, fillColor: red, fillOpacity: 0, dashArray: '6,4', lineCap: 'butt' }],
    [{ type: 'TSA', class: 'A' },
      { color: red, weight: 2, fillColor: red, fillOpacity: 0, dashArray: '6,4', lineCap: 'butt' }],
    [{ type: 'WARNING' }, { color: red, weight: 2, fillColor: red, fillOpacity: 0.1, lineCap: 'butt' }],
    [{ type: 'MATZ' },
      { color: blue, weight: 1.5, fillColor: blue, fillOpacity: 0.2, dashArray: null, lineCap: 'butt' }],
    [{ type: 'CTA', class: 'D' },
      { color: blue, weight: 1.5, fillColor: blue, fillOpacity: 0, dashArray: null, lineCap: 'butt' }],
    [{ type: 'RMZ' },
      { color: blue, weight: 1.5, fillColor: blue, fillOpacity: 0.02, dashArray: '2,6', lineCap: 'square' }],
    [{ type: 'ACC' }, { color: '#000', weight: 1.2, fillOpacity: 0, dashArray: '16,6', lineCap: 'butt' }],
    [{ type: 'AWY' }, { color: '#555', weight: 1, fillOpacity: 0, dashArray: '10,6' }],
    [{ type: 'ADIZ' }, { color: red, weight: 1.5, fillOpacity: 0, dashArray: '8,5' }],
    [{ type: 'OTHER', class: 'B' }, { color: red, weight: 2.8, fillColor: red, fillOpacity: 0.06 }],
    [{ type: 'SIV', class: 'C' }, { color: blue, weight: 2.2, fillColor: blue, fillOpacity: 0.05 }],
    [{ type: 'OTHER', class: 'D' },
      { color: '#00008b', weight: 2.5, fillOpacity: 0, dashArray: '6,3', lineCap: 'butt' }],
    [{ type: 'GLIDER', class: 'E' }, { color: blue, weight: 1, fillOpacity: 0, dashArray: '10,5' }],
    [{ type: 'OTHER', class: 'F' }, { color: blue, weight: 0.8, fillOpacity: 0, dashArray: '4,6' }],
    [{ type: 'OTHER', class: 'G' }, { color: '#aaaaaa', weight: 0.6, fillOpacity: 0 }],
    [{}, { color: '#aaaaaa', weight: 0.6, fillOpacity: 0 }],
  ];
  for (const [properties, expected] of cases) {
    assert.deepEqual(styleAirspace(asp(properties)), expected, JSON.stringify(properties));
  }
  // Une copie par appel : l'appelant peut la modifier sans toucher la table.
  styleAirspace(asp({ type: 'DANGER' })).color = '#fff';
  assert.equal(styleAirspace(asp({ type: 'DANGER' })).color, red);
  // Un espace brut (code numérique) reçoit le style de son type.
  assert.equal(styleAirspace(asp({ type: 3 })).weight, 2.45);
});

test('catégorie du filtre des espaces aériens', () => {
  const cases = [
    ['CTR', 'CTR'], ['ATZ', 'ATZ'], ['MATZ', 'ATZ'], ['TMA', 'TMA'], ['CTA', 'CTA'], ['PROHIBITED', 'PROHIBITED'],
    ['RESTRICTED', 'RESTRICTED'], ['DANGER', 'DANGER'], ['TRA', 'TRA'], ['TSA', 'TRA'], ['WARNING', 'WARNING'],
    ['ALERT', 'WARNING'], ['TMZ', 'TMZ'], ['RMZ', 'RMZ'], ['FIR', 'FIR'], ['UIR', 'UIR'], ['ACC', 'UIR'],
    ['SIV', 'other'], ['GLIDER', 'other'], ['OTHER', 'other'], [undefined, 'other'], [4, 'CTR'], [9, 'TRA'],
  ];
  for (const [type, category] of cases) assert.equal(getFilterCategory(asp({ type })), category, String(type));
});

const savedAptFilters = { ...state.aptFilters };
afterEach(() => { state.aptFilters = { ...savedAptFilters }; });

test('filtre des aérodromes : catégorie de la table partagée, puis privé et PPR', () => {
  const allOn = Object.fromEntries([...Object.keys(APT_TYPE_MAP), 'private', 'ppr'].map((key) => [key, true]));
  const apt = (properties) => ({ type: 'Feature', geometry: null, properties });
  const cases = [
    ['tout coché', {}, { type: 2 }, true],
    ['aérodrome privé, « privés » décoché', { private: false }, { type: 2, private: true }, false],
    ['aérodrome public, « privés » décoché', { private: false }, { type: 2, private: false }, true],
    ['PPR décoché', { ppr: false }, { type: 9, ppr: true }, false],
    ['catégorie décochée', { aerodromes: false }, { type: 5 }, false],
    ['type en texte', { ulm: false }, { type: '6' }, false],
    ['militaire', { military: false }, { type: 0 }, false],
    ['hydrosurface', { seaplane: false }, { type: 10 }, false],
    ['fermé', { other: false }, { type: 13 }, false],
    ['type inconnu', { other: false }, { type: 42 }, false],
    // Hélistation de type 4 : la case « Hélipads », comme le classement de la carte.
    ['hélistation de type 4', { helipad: false }, { type: 4 }, false],
    ['hélistation de type 4, « autres » décoché', { other: false }, { type: 4 }, true],
  ];
  for (const [label, off, properties, expected] of cases) {
    state.aptFilters = { ...allOn, ...off };
    assert.equal(passesAptFilters(apt(properties)), expected, label);
  }
  // Aucun type ne mène à « Planeurs » : la décocher ne cache rien.
  state.aptFilters = { ...allOn, glider: false };
  for (let type = 0; type <= 20; type += 1) assert.equal(passesAptFilters(apt({ type })), true, `type ${type}`);
});

test('centre d’un polygone pour l’impression', () => {
  const ring = [[0, 0], [4, 0], [4, 2], [0, 2], [0, 0]];
  assert.deepEqual(geoCenter({ type: 'Polygon', coordinates: [ring, [[1, 1], [2, 1], [1, 1]]] }), [0.8, 1.6]);
  const far = [[10, 10], [11, 10], [10, 10]];
  assert.deepEqual(geoCenter({ type: 'MultiPolygon', coordinates: [[ring], [far]] }), [0.8, 1.6]);
  assert.equal(geoCenter({ type: 'Point', coordinates: [1, 2] }), null);
  assert.equal(geoCenter({ type: 'Polygon', coordinates: [] }), null);
  assert.equal(geoCenter(null), null);
});

test('largeur du cartouche : ses crochets couvrent 4 NM', () => {
  // Zoom 10 à l'équateur : 152,87 m par pixel.
  assert.ok(Math.abs(aspLabelWidthPx(10, 0) - 60.687) < 0.01);
  // Un zoom de plus double la largeur ; à 60° de latitude elle double aussi.
  assert.ok(Math.abs(aspLabelWidthPx(11, 0) / aspLabelWidthPx(10, 0) - 2) < 1e-9);
  assert.ok(Math.abs(aspLabelWidthPx(10, 60) / aspLabelWidthPx(10, 0) - 2) < 1e-9);
});

test('piles d’espaces : même géométrie, du plus haut au plus bas, dans l’ordre d’apparition', () => {
  const square = { type: 'Polygon', coordinates: [[[0, 0], [1, 0], [1, 1], [0, 0]]] };
  const other = { type: 'Polygon', coordinates: [[[5, 5], [6, 5], [6, 6], [5, 5]]] };
  const features = [
    asp({ name: 'A1', upperLimit: '3000 AMSL' }, square),
    asp({ name: 'B', upperLimit: 'SFC' }, other),
    asp({ name: 'A2', upperLimit: 'FL 065' }, structuredClone(square)),
    asp({ name: 'A3', upperLimit: '' }, square),
    asp({ name: 'A4', upperLimit: 'SFC' }, square),
    asp({ name: 'A5', upperLimit: 'FL ???' }, square),
    asp({ name: 'A6', upperLimit: '4500' }, square),
  ];
  const stacks = groupAirspaceStacks(features).map((stack) => stack.map((f) => f.properties.name));
  assert.deepEqual(stacks, [['A2', 'A6', 'A1', 'A4', 'A5', 'A3'], ['B']]);
});

// Toile qui note chaque texte écrit avec sa position et l'état du pinceau, chaque tracé et chaque case.
function installRecordingCanvas() {
  const saved = Object.getOwnPropertyDescriptor(globalThis, 'OffscreenCanvas');
  globalThis.OffscreenCanvas = class {
    constructor(width, height) {
      this.width = width;
      this.height = height;
      this.texts = [];
      this.lines = [];
      this.rects = [];
      const canvas = this;
      let path = [];
      const ctx = {
        scale(x, y) { canvas.scaled = [x, y]; },
        beginPath() { path = []; },
        moveTo(x, y) { path.push([x, y]); },
        lineTo(x, y) { path.push([x, y]); },
        stroke() {
          canvas.lines.push({ points: path, width: ctx.lineWidth, color: ctx.strokeStyle, cap: ctx.lineCap });
        },
        fillRect(x, y, w, h) { canvas.rects.push({ x, y, w, h, color: ctx.fillStyle }); },
        fillText(text, x, y) {
          canvas.texts.push({
            text, x, y, font: ctx.font, color: ctx.fillStyle, align: ctx.textAlign, baseline: ctx.textBaseline,
          });
        },
      };
      this.ctx = ctx;
    }

    getContext(kind) { return kind === '2d' ? this.ctx : null; }
  };
  return () => {
    if (saved) Object.defineProperty(globalThis, 'OffscreenCanvas', saved);
    else delete globalThis.OffscreenCanvas;
  };
}

const near = (a, b) => Math.abs(a - b) < 1e-6;
const NAME_FONT = '600 9.88px Calibri, Arial, sans-serif';
const ALTITUDE_FONT = '500 16.93px Calibri, Arial, sans-serif';
const FREQUENCY_FONT = '500 9.88px Calibri, Arial, sans-serif';
const CLASS_FONT = '600 14px Calibri, Arial, sans-serif';

test('cartouche d’un empilement contrôlé : crochets, classes, altitudes arrondies, fréquences distinctes', (t) => {
  t.after(installRecordingCanvas());
  const stack = [
    { properties: { name: 'FRANCE TMA 2', type: 'TMA', class: 'D', upperLimit: '2000 AMSL', lowerLimit: '1000 AMSL',
      frequency: '124.350' } },
    { properties: { name: 'TMA 1', type: 'TMA', class: 'E', upperLimit: 'FL 115', lowerLimit: '3281 AMSL',
      frequency: '124.350' } },
    { properties: { name: 'TMA 3', type: 'TMA', class: '', upperLimit: '1000 AMSL', lowerLimit: 'SFC',
      frequency: '119.700' } },
  ];
  const canvas = buildAspLabelCanvas(stack, 240);
  // Hauteur : 3 noms, 4 altitudes, 2 fréquences.
  const firstAltitudeY = 33.48 + 24 + 26.65;
  const lastFrequencyY = firstAltitudeY + 3 * 23.28 + 22.46 + 12;
  assert.equal(canvas.width, 240);
  assert.equal(canvas.height, Math.round((240 * (lastFrequencyY + 29.6)) / 158.75));
  assert.ok(near(canvas.scaled[0], 240 / 158.75));
  const texts = (font) => canvas.texts.filter((entry) => entry.font === font).map((entry) => entry.text);
  assert.deepEqual(texts(NAME_FONT), ['TMA 1', 'TMA 2', 'TMA 3']);
  assert.deepEqual(texts(ALTITUDE_FONT), ['FL 115', '3300 AMSL', '1000 AMSL', 'SFC']);
  assert.deepEqual(texts(FREQUENCY_FONT), ['124.350', '119.700']);
  assert.deepEqual(texts(CLASS_FONT), ['E', 'D'], 'lettre de classe seulement quand il y en a une');
  const firstAltitude = canvas.texts.find((entry) => entry.text === 'FL 115');
  assert.ok(near(firstAltitude.y, firstAltitudeY));
  assert.equal(firstAltitude.x, 88);
  assert.equal(firstAltitude.color, '#1040b0');
  assert.equal(firstAltitude.align, 'center');
  assert.equal(firstAltitude.baseline, 'alphabetic');
  const classE = canvas.texts.find((entry) => entry.text === 'E');
  assert.equal(classE.color, '#ffffff');
  assert.ok(near(classE.y, firstAltitudeY + 6.56 + 0.72));
  const brackets = canvas.lines.filter((line) => line.width === 4.9);
  assert.equal(brackets.length, 2);
  assert.equal(brackets[0].cap, 'butt');
  assert.deepEqual(brackets[0].points[0], [33.19, 33.48 - 2.54]);
  assert.ok(near(brackets[0].points[2][1], lastFrequencyY - 3.34));
  assert.equal(canvas.rects.length, 3, 'une case de classe par strate');
  assert.ok(near(canvas.rects[0].y, firstAltitudeY + 6.56 - 10.87));
  const separators = canvas.lines.filter((line) => line.width === 2.87);
  assert.equal(separators.length, 3);
  assert.deepEqual(separators.map((line) => line.points[0][0]), [29.5, 29.5, 29.5]);
});

test('cartouche R/D : code seul, sans crochets ni classes ni fréquence ; une strate seule', (t) => {
  t.after(installRecordingCanvas());
  const restricted = {
    name: 'LF-R45A CAZAUX', type: 'RESTRICTED', class: '', upperLimit: 'FL 065', lowerLimit: 'SFC',
    frequency: '122.000',
  };
  const canvas = buildAspLabelCanvas(restricted);
  assert.equal(canvas.width, 120);
  assert.equal(canvas.height, Math.round((120 * (33.48 + 26.65 + 23.28 + 22.46 + 29.6)) / 158.75));
  assert.deepEqual(canvas.texts.map((entry) => entry.text), ['LF-R45A', 'FL 065', 'SFC']);
  assert.ok(canvas.texts.every((entry) => entry.color === '#b32614'));
  assert.equal(canvas.lines.filter((line) => line.width === 4.9).length, 0);
  assert.equal(canvas.rects.length, 0);
  assert.deepEqual(canvas.lines.map((line) => line.points[0][0]), [19.98]);

  // Une zone interdite est rouge mais garde ses crochets ; « FRANCE » retiré du nom.
  const prohibited = buildAspLabelCanvas([
    { name: 'FRANCE LF-P 23', type: 'PROHIBITED', upperLimit: '1000 ASFC', lowerLimit: 'SFC' },
  ]);
  assert.equal(prohibited.texts[0].text, 'LF-P 23');
  assert.equal(prohibited.texts[0].color, '#b32614');
  assert.equal(prohibited.lines.filter((line) => line.width === 4.9).length, 2);
  // Largeur minimale de 8 pixels.
  assert.equal(buildAspLabelCanvas(restricted, 3).width, 8);
});

test('données de démonstration livrées : chaque espace et chaque aérodrome se lit', () => {
  const read = (name) => JSON.parse(readFileSync(new URL(`../../data/${name}`, import.meta.url), 'utf8'));
  const categories = new Set(['CTR', 'ATZ', 'TMA', 'CTA', 'PROHIBITED', 'RESTRICTED', 'DANGER', 'TRA', 'WARNING', 'TMZ',
    'RMZ', 'FIR', 'UIR', 'other']);
  const airspaces = read('fr_asp.geojson').features.map(normalizeAirspace);
  assert.ok(airspaces.length > 0);
  for (const feature of airspaces) {
    const { properties } = feature;
    assert.notEqual(properties.type, 'OTHER', properties.name);
    for (const key of ['lowerLimit', 'upperLimit']) {
      assert.match(properties[key], /^(SFC|FL \d{3}|\d+( AMSL| ASFC)?)$/, `${properties.name} ${key}`);
    }
    assert.ok(categories.has(getFilterCategory(feature)), properties.name);
    assert.equal(typeof styleAirspace(feature).color, 'string');
  }
  for (const feature of read('fr_apt.geojson').features.map(normalizeAirport)) {
    const data = buildAirportLabelData(feature.properties);
    for (const key of ['code', 'name', 'elev', 'freq', 'rwyHm']) {
      assert.equal(typeof data[key], 'string', `${feature.properties.name} ${key}`);
    }
    assert.ok(data.code || data.name, 'une étiquette sans code ni nom');
    assert.match(data.elev, /^(\d+)?$/);
  }
});
