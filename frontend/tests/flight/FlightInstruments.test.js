import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';

import {
  buildAheadTerrainSamples, buildHeadingTapeModel, directToGroundSpeedKt, distanceAlongFlightRouteNm,
  flightDestinationMarkerSize, flightDirectorModel, flightDisplayHeading, flightTerrainHorizonNm,
  flightWaypointIndexAtContainerPoint, flightWaypointTrigram, formatFlightDistanceNm, formatFlightHeading,
  formatFlightWaypoint, formatFrequency, nextGroundSlope, selectTowerFrequency, zoneFrequencyRows,
} from '../../src/js/flight/FlightInstruments.js';
import { distNM } from '../../src/js/utils/earth.js';
import { getMagneticDeclination, trueBearing } from '../../src/js/utils/geo.js';

// La page lit le modèle magnétique comme global classique « geomagnetism ».
globalThis.geomagnetism = createRequire(import.meta.url)('geomagnetism');

test('formats des caps, distances, fréquences et trigrammes', () => {
  const headings = [[0, '360'], [19.4, '019'], [359.7, '360'], [-10, '350'], [Number.NaN, '---'], [180, '180']];
  for (const [input, expected] of headings) assert.equal(formatFlightHeading(input), expected, String(input));
  const distances = [[8.27, '8.3'], [123.8, '124'], [Number.NaN, '--'], [99.96, '100.0']];
  for (const [input, expected] of distances) assert.equal(formatFlightDistanceNm(input), expected, String(input));
  assert.equal(formatFrequency(118.7), '118,700');
  assert.equal(formatFrequency('123.5'), '123,500');
  assert.equal(formatFrequency('  FIS  '), 'FIS');
  const trigrams = [['Melun', 'MEL'], ['Étréchy', 'ETR'], ['  ', ''], [null, ''], ['A-1 b', 'A1B']];
  for (const [input, expected] of trigrams) assert.equal(flightWaypointTrigram(input), expected, String(input));

  const marseille = { properties: { name: 'LFML' } };
  Object.defineProperty(marseille, '_sourceProperties', { value: { name: 'MARSEILLE PROVENCE' } });
  assert.equal(formatFlightWaypoint({ name: 'LFML', _airportFeature: marseille }, 0), 'MAR');
  assert.equal(formatFlightWaypoint({ name: 'Melun' }, 0), 'MEL');
  assert.equal(formatFlightWaypoint({ ident: 'abb' }, 0), 'ABB');
  assert.equal(formatFlightWaypoint({ lat: 1, lng: 2 }, 3), '4');
});

test('cap affiché : vrai ou magnétique selon le mode, déclinaison à la position', () => {
  assert.equal(flightDisplayHeading(5, null, 'true'), 5);
  assert.equal(flightDisplayHeading(365, { lat: 48, lng: 2 }, 'true'), 5);
  const at = { lat: 48, lng: 2 };
  const declination = getMagneticDeclination(48, 2);
  assert.ok(declination > 0.5 && declination < 4, String(declination));
  assert.ok(Math.abs(flightDisplayHeading(90, at, 'magnetic') - (90 - declination)) < 1e-9);
  assert.ok(Math.abs(flightDisplayHeading(1, at, 'magnetic') - (361 - declination)) < 1e-9, 'ramené dans [0, 360)');
  // Sans position, le cap reste vrai même en magnétique.
  assert.equal(flightDisplayHeading(90, null, 'magnetic'), 90);
});

test('directeur vers la destination : décalage, saturation et sens', () => {
  const cases = [
    ['10° à droite sur 390 px', 90, 100, 390, { visible: true, saturated: false, direction: 1, offset: 68 }],
    ['demi-tour : saturé, à gauche', 90, 270, 390, { visible: true, saturated: true, direction: -1, offset: -173 }],
    ['à gauche par le nord', 10, 350, 390, { visible: true, saturated: false, direction: -1, offset: -136 }],
    ['écran étroit : limite 24 px', 0, 10, 60, { visible: true, saturated: true, direction: 1, offset: 24 }],
    ['cap inconnu', Number.NaN, 100, 390, { visible: false, offset: 0 }],
  ];
  for (const [label, current, target, width, expected] of cases) {
    const model = flightDirectorModel(current, target, width);
    for (const [key, value] of Object.entries(expected)) assert.equal(model[key], value, `${label} : ${key}`);
  }
});

test('fréquence de la tour : type 14 avant 12, la principale dans le type', () => {
  const airport = (frequencies) => ({ properties: { frequencies } });
  assert.equal(selectTowerFrequency(airport([{ type: 12, value: '123.500', primary: true }, { type: 14, value: '118.700' }])), '118,700');
  assert.equal(selectTowerFrequency(airport([{ type: 14, value: '118.700' }, { type: 14, value: '120.100', primary: true }])), '120,100');
  assert.equal(selectTowerFrequency(airport([{ type: 4, value: '119.000' }, { type: 16, value: '121.300' }])), '121,300');
  assert.equal(selectTowerFrequency(airport([{ type: 9, value: '130.000' }])), '');
  assert.equal(selectTowerFrequency(null), '');
});

test('taille de la marque de destination et sélection d’un point de route à l’écran', () => {
  assert.equal(flightDestinationMarkerSize(11, false), 37);
  assert.equal(flightDestinationMarkerSize(11, true), 47);
  assert.ok(flightDestinationMarkerSize(5, true) >= 22);
  assert.equal(flightDestinationMarkerSize(Number.NaN, true), 42);
  const points = [{ x: 40, y: 80 }, { x: 140, y: 160 }, { x: 280, y: 300 }];
  const cases = [[{ x: 145, y: 158 }, 1], [{ x: 255, y: 300 }, 2], [{ x: 200, y: 220 }, -1], [{ x: Number.NaN, y: 0 }, -1]];
  for (const [target, expected] of cases) assert.equal(flightWaypointIndexAtContainerPoint(target, points, 11), expected, JSON.stringify(target));
  // Le rayon de l'arrivée (19) ne vaut que pour une route d'au moins deux points.
  assert.equal(flightWaypointIndexAtContainerPoint({ x: 65, y: 80 }, [{ x: 40, y: 80 }], 11), -1);
});

test('relief devant l’avion : horizon de 10 minutes, points le long de la route', () => {
  const horizons = [[120 / 1.94384, 20], [90 / 1.94384, 15], [0, 0], [-5, 0]];
  for (const [speed, expected] of horizons) assert.ok(Math.abs(flightTerrainHorizonNm(speed) - expected) < 1e-9, String(speed));
  assert.deepEqual(buildAheadTerrainSamples({ lat: 48, lng: 2 }, 90, 0), []);
  assert.deepEqual(buildAheadTerrainSamples({ lat: Number.NaN, lng: 2 }, 90, 20), []);
  const start = { lat: 48, lng: 2 };
  const samples = buildAheadTerrainSamples(start, 90, 20);
  assert.equal(samples.length, 59);
  assert.equal(samples[0].distanceNm, 0);
  assert.equal(samples.at(-1).distanceNm, 20);
  assert.ok(Math.abs(distNM(start, samples.at(-1)) - 20) < 1e-6);
  assert.ok(samples.at(-1).lng > start.lng && Math.abs(trueBearing(start, samples.at(-1)) - 90) < 0.01);
  assert.equal(buildAheadTerrainSamples(start, 90, 100).length, 64, 'au plus 64 points');
});

test('distance le long de la route : projection sur la branche la plus proche', () => {
  const route = [{ lat: 48, lng: 2 }, { lat: 48, lng: 3 }, { lat: 49, lng: 3 }];
  const first = distNM(route[0], route[1]);
  const total = first + distNM(route[1], route[2]);
  const onFirst = distanceAlongFlightRouteNm({ lat: 48.01, lng: 2.5 }, route);
  assert.ok(Math.abs(onFirst - first / 2) < 0.2, String(onFirst));
  const onSecond = distanceAlongFlightRouteNm({ lat: 48.5, lng: 3.01 }, route);
  assert.ok(Math.abs(onSecond - (first + total) / 2) < 0.3, String(onSecond));
  assert.equal(distanceAlongFlightRouteNm({ lat: 48, lng: 2 }, [route[0]]), null);
  assert.equal(distanceAlongFlightRouteNm({ lat: 47, lng: 1 }, route), 0, 'avant le départ : 0');
});

test('bande de caps, vitesse du Direct To et pente sol', () => {
  const tape = buildHeadingTapeModel(19, 2);
  assert.equal(tape.base, 20);
  assert.equal(tape.residual, -1);
  assert.deepEqual(tape.ticks.map((tick) => tick.label), ['01', '', '02', '', '03']);
  assert.deepEqual(tape.ticks.filter((tick) => tick.major).map((tick) => tick.index), [-2, 0, 2]);
  assert.deepEqual(buildHeadingTapeModel(0, 2).ticks.map((tick) => tick.label), ['35', '', 'N', '', '01']);
  assert.equal(buildHeadingTapeModel(270).ticks[12].label, 'O');
  assert.equal(buildHeadingTapeModel(10).ticks.length, 25);

  const speeds = [[[118, 100], 118], [[12, 100], 100], [[null, 95], 95], [[0, Number.NaN], 100], [[40, 90], 40]];
  for (const [[gps, planned], expected] of speeds) assert.equal(directToGroundSpeedKt(gps, planned), expected, `${gps}, ${planned}`);

  // Montée de 500 ft/min à 60 m/s : atan2(500/60 ft, 60 × 3,28084 ft) ≈ 2,42°, lissé à 20 %.
  const first = nextGroundSlope(0, null, 1000, 0, 60);
  assert.equal(first.slopeDeg, 0);
  const second = nextGroundSlope(0, first.sample, 1000 + 500 / 60, 1000, 60);
  const measured = Math.atan2(500 / 60, 60 * 3.28084) * 180 / Math.PI;
  assert.ok(Math.abs(second.slopeDeg - 0.2 * measured) < 1e-9);
  assert.equal(nextGroundSlope(1, first.sample, 2000, 1000, 1).slopeDeg, 1, 'sous 2 m/s : inchangée');
  assert.equal(nextGroundSlope(1, first.sample, 2000, 30000, 60).slopeDeg, 1, 'plus de 20 s : inchangée');
  assert.equal(nextGroundSlope(0, first.sample, 9000, 1000, 60).slopeDeg, 0.2 * 20, 'bornée à 20°');
});

test('fréquences des zones où se trouve l’avion', () => {
  const section = (name, points, frequencies, label = 'LBL') => ({ feature: { properties: { name, frequencies } }, label, points });
  const sections = [
    section('FRANCE CTR PARIS LE BOURGET', [{ distanceNm: 0, lowerFt: 0, upperFt: 1500 }], [{ value: '119.250' }, { value: '120.000', primary: true }]),
    section('TMA 1', [{ distanceNm: 0, lowerFt: 1500, upperFt: 3500 }], [{ value: '121.150' }]),
    section('TMA HAUTE', [{ distanceNm: 0, lowerFt: 3500, upperFt: 6000 }], [{ value: '125.000' }]),
    section('PLUS LOIN', [{ distanceNm: 3, lowerFt: 0, upperFt: 6000 }], [{ value: '126.000' }]),
    section('DOUBLON', [{ distanceNm: 0.02, lowerFt: 0, upperFt: 6000 }], [{ value: '121.150' }]),
    section('', [{ distanceNm: 0, lowerFt: 0, upperFt: 6000 }], [], 'SANS NOM'),
  ];
  sections[5].frequency = 130.5;
  assert.deepEqual(zoneFrequencyRows(sections, 1500), [
    { label: 'CTR PARIS LE BOURG', value: '120,000' },
    { label: 'TMA 1', value: '121,150' },
    { label: 'SANS NOM', value: '130,500' },
  ]);
  assert.deepEqual(zoneFrequencyRows(sections, Number.NaN), []);
});
