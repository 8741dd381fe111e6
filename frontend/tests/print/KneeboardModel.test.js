import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';

import { setLanguage } from '../../src/js/i18n.js';
import {
  A5_MM, airportFrequencies, baseAirspaceName, buildKneeboardModel, datacardAirfield, duration, elevationOf, fuelLine,
  groupThousands, heading3, legTime, limitOf, mapPagesForScale, MAX_MAP_PAGES, mergeFrequencyRecords, pdfText,
  routeAirfields, routeAirspaceFrequencies, vacDetailSheet, vorNotes,
} from '../../src/js/print/KneeboardModel.js';

const turf = createRequire(import.meta.url)('@turf/turf');
setLanguage('fr');

const point = (lng, lat, properties = {}) => ({ type: 'Feature', geometry: { type: 'Point', coordinates: [lng, lat] }, properties });
const square = (west, south, east, north, properties) => ({
  type: 'Feature',
  geometry: { type: 'Polygon', coordinates: [[[west, south], [east, south], [east, north], [west, north], [west, south]]] },
  properties,
});
// Longitude à `nm` NM à l'est du méridien 2° E, mesurée comme la projection locale du module
// (centrée sur le début du segment, à 45° N).
const eastOf = (nm) => 2 + nm / (60 * Math.cos((45 * Math.PI) / 180));

describe('terrains du document', () => {
  const route = [{ lat: 45, lng: 2 }, { lat: 46, lng: 2 }];
  const dep = point(2, 45, { icaoCode: 'LFAA', name: 'Départ' });
  const arr = point(2, 46, { icaoCode: 'LFBB', name: 'Arrivée' });

  test('à 8,0 NM de la route un terrain est en route, à 8,1 NM non', () => {
    const near = point(eastOf(8.0) - 1e-9, 45.5, { icaoCode: 'LFNE' });
    const far = point(eastOf(8.1), 45.4, { icaoCode: 'LFFA' });
    const list = routeAirfields({ dep, arr, altn: null }, route, [near, far]);
    assert.deepEqual(list.map((item) => [item.icao, item.role, item.vac]), [
      ['LFAA', 'dep', true], ['LFBB', 'arr', true], ['LFNE', 'enroute', false],
    ]);
  });

  test('de dix candidats, les six premiers le long de la route ; départ et arrivée confondus une fois', () => {
    const candidates = Array.from({ length: 10 }, (_, i) => point(2.01, 45.9 - i * 0.08, { icaoCode: `LFX${i}` }));
    const list = routeAirfields({ dep, arr: dep, altn: null }, route, candidates);
    assert.deepEqual(list.map((item) => item.icao), ['LFAA', 'LFX9', 'LFX8', 'LFX7', 'LFX6', 'LFX5', 'LFX4']);
  });

  test('couche illisible : départ, arrivée et dégagement restent ; un terrain sans position est laissé', () => {
    const altn = point(2.5, 46, { icaoCode: 'LFCC' });
    const list = routeAirfields({ dep, arr: { properties: { icaoCode: 'LFZZ' } }, altn }, route, null);
    assert.deepEqual(list.map((item) => [item.key, item.role]), [['LFAA', 'dep'], ['LFCC', 'altn']]);
    const unnamed = routeAirfields({ dep: point(2.123456, 45.654321, {}), arr: null, altn: null }, route, null);
    assert.equal(unnamed[0].key, '45.6543,2.1235');
  });
});

describe('fréquences des espaces le long de la route', () => {
  const route = [{ lat: 45, lng: 2 }, { lat: 45, lng: 3 }];
  const ft = (value, referenceDatum = 1) => ({ value, unit: 1, referenceDatum });
  const fl = (value) => ({ value, unit: 6, referenceDatum: 2 });
  const freq = (value, primary = true) => ({ value, primary, name: 'Info' });
  const crossing = (properties) => square(2.4, 44.9, 2.6, 45.1, properties);

  test('TMA X 1 et TMA X 2 sur la même fréquence : TMA X de 1500 ft au FL115', () => {
    const { zones } = routeAirspaceFrequencies(route, [
      crossing({ type: 7, name: 'TMA X 2', lowerLimit: ft(3500), upperLimit: fl(115), frequencies: [freq('120.1')] }),
      crossing({ type: 7, name: 'TMA X 1', lowerLimit: ft(1500), upperLimit: ft(3500), frequencies: [freq('120.100')] }),
    ], 5000, turf);
    assert.equal(zones.length, 1);
    assert.deepEqual([zones[0].name, zones[0].value, zones[0].lower, zones[0].upper], ['TMA X', '120.100', '1500 ft', 'FL115']);
  });

  test('plancher FL095 : laissé sous 7 500 ft de plafond, gardé à 8 000 ; un SIV jamais', () => {
    const zone = crossing({ type: 7, name: 'TMA HAUTE', lowerLimit: fl(95), upperLimit: fl(195), frequencies: [freq('121.0')] });
    const siv = crossing({ type: 33, name: 'SIV HAUT 1.1', lowerLimit: fl(95), upperLimit: fl(195), frequencies: [freq('124.0'), freq('125.0', false)] });
    const cases = [[7500, 0], [8000, 1]];
    for (const [ceiling, zones] of cases) {
      const result = routeAirspaceFrequencies(route, [zone, siv], ceiling, turf);
      assert.equal(result.zones.length, zones, `plafond ${ceiling}`);
      assert.deepEqual(result.info.map((r) => [r.name, r.value]), [['SIV HAUT', '124.000'], ['SIV HAUT', '125.000']]);
    }
  });

  test('une zone hors de la route, sans fréquence ou d’un autre type ne compte pas ; sa principale seulement', () => {
    const result = routeAirspaceFrequencies(route, [
      square(2.4, 46, 2.6, 46.2, { type: 4, name: 'CTR LOIN', lowerLimit: ft(0, 0), upperLimit: ft(2000), frequencies: [freq('118.0')] }),
      crossing({ type: 4, name: 'CTR MUETTE', lowerLimit: ft(0, 0), upperLimit: ft(2000), frequencies: [] }),
      crossing({ type: 1, name: 'R 12', lowerLimit: ft(0, 0), upperLimit: ft(2000), frequencies: [freq('119.0')] }),
      crossing({ type: 4, name: 'CTR PRES', lowerLimit: ft(0, 0), upperLimit: ft(2000), frequencies: [freq('119.5', false), freq('118.7')] }),
    ], 3000, turf);
    assert.deepEqual(result.zones.map((r) => [r.tag, r.name, r.value, r.lower]), [['CTR', 'CTR PRES', '118.700', 'SFC']]);
  });

  test('limites et noms de base', () => {
    const limits = [
      [{ value: 65, unit: 6, referenceDatum: 2 }, 6500, 'FL065'],
      [{ value: 0, unit: 1, referenceDatum: 0 }, 0, 'SFC'],
      [{ value: 1000, unit: 1, referenceDatum: 0 }, 1000, '1000 ft AGL'],
      [{ value: 2500, unit: 1, referenceDatum: 1 }, 2500, '2500 ft'],
      [{ value: 300, unit: 0, referenceDatum: 1 }, 984, '984 ft'],
      [null, null, ''],
    ];
    for (const [limit, feet, label] of limits) assert.deepEqual(limitOf(limit), { ft: feet, label }, JSON.stringify(limit));
    assert.deepEqual(['TMA AJACCIO 2', 'SIV BALE 1.1', 'CTR TOURS 3B', 'TMA 2000'].map(baseAirspaceName),
      ['TMA AJACCIO', 'SIV BALE', 'CTR TOURS', 'TMA']);
    const sorted = mergeFrequencyRecords([
      { name: 'B', value: '1', lowerFt: null }, { name: 'A', value: '1', lowerFt: 500 }, { name: 'C', value: '1', lowerFt: 0 },
    ]);
    assert.deepEqual(sorted.map((r) => r.name), ['B', 'C', 'A']);
  });
});

describe('fiche d’aérodrome', () => {
  test('élévations : objet, nombre nu en mètres ou en pieds', () => {
    const cases = [
      [{ elevation: { value: 152, unit: 0 } }, { ft: 499, m: 152 }],
      [{ elevation: { value: 499, unit: 1 } }, { ft: 499, m: 152 }],
      [{ elevation: 152, elevationUnit: 'm' }, { ft: 499, m: 152 }],
      [{ elevation: 499, elevationUnit: 'ft' }, { ft: 499, m: 152 }],
      [{ elevation: null }, null],
    ];
    for (const [props, expected] of cases) assert.deepEqual(elevationOf(props), expected, JSON.stringify(props));
  });

  test('fiche VAC : coordonnées, hPa, déclinaison, fréquences et pistes', () => {
    const feature = point(-1.52, 48.752, {
      elevation: { value: 152, unit: 0 },
      magneticDeclination: -0.4,
      frequencies: [{ value: '118.3', type: 4, primary: false }, { value: '120.075', type: 14, primary: true, name: 'Tour' }, { value: '', type: 15 }],
      runways: [{
        designator: '05', trueHeading: 52, mainRunway: true, turnDirection: 1, pilotCtrlLighting: true,
        surface: { mainComposite: 2 }, dimension: { length: { value: 780, unit: 0 }, width: { value: 25, unit: 0 } },
        declaredDistance: { tora: { value: 780, unit: 0 }, lda: { value: 700, unit: 0 } },
      }],
    });
    const sheet = vacDetailSheet(feature, Date.UTC(2026, 5, 21, 8));
    assert.equal(sheet.coordText, "N48°45.12'  W001°31.20'");
    assert.deepEqual([sheet.elevM, sheet.elevFt, sheet.hpa, sheet.declText], [152, 499, 19, '0.4°W']);
    assert.deepEqual(sheet.freqs.map((f) => [f.tag, f.value, f.primary]), [['TWR', '120.075', true], ['CTAF', '118.300', false]]);
    assert.deepEqual(sheet.runways[0], {
      desig: '05', hdg: '052°', dim: '780 × 25 m', surf: 'Herbe', tora: 780, lda: 700, main: true, extras: 'Tour gauche · Éclairage pilotable',
    });
    // Solstice d'été en Normandie : lever vers 04 h UTC, coucher vers 20 h UTC.
    assert.match(sheet.eph.sunrise, /^0[34]:\d\d$/);
    assert.match(sheet.eph.sunset, /^2[01]:\d\d$/);
    assert.ok(sheet.eph.dawn < sheet.eph.sunrise && sheet.eph.dusk > sheet.eph.sunset);
  });

  test('datacard : fréquences par priorité de type, la principale d’abord, quatre pistes au plus', () => {
    const feature = point(2, 45, {
      icaoCode: 'lfxy', name: ' Terrain ', elevation: 100, elevationUnit: 'm',
      frequencies: [
        { value: '119.1', type: 16 }, { value: '118.5', type: 12, primary: true }, { value: '121.8', type: 9 },
        { value: '123.5', type: 11 }, { value: '126.1', type: 11, primary: true },
      ],
      runways: ['04', '22', '04', '10', '28', '16'].map((designator) => ({ designator })),
    });
    assert.deepEqual(datacardAirfield(feature), {
      icao: 'LFXY', name: 'Terrain', gnd: '121.800', twr: '119.100', atis: '126.100', rwy: '04/22/10/28', elevFt: 328,
    });
    assert.deepEqual(datacardAirfield(null), { icao: '', name: '', gnd: '', twr: '', atis: '', rwy: '', elevFt: '' });
    const list = airportFrequencies({ properties: { frequencies: Array.from({ length: 10 }, (_, i) => ({ value: `12${i}.0`, type: 99, primary: i === 9 })) } });
    assert.equal(list.length, 8);
    assert.deepEqual([list[0].value, list[0].tag], ['129.000', 'FREQ']);
  });

  test('notes VOR : les deux plus proches à 100 NM, QDR avec la déclinaison du VOR', () => {
    const vor = (ident, lng, lat, declination, type = 4) => point(lng, lat, { identifier: ident, type, frequency: { value: '113.6' }, magneticDeclination: declination });
    const navaids = [
      vor('NOR', 2, 45.5, 2), vor('SUD', 2, 44.8, 0), vor('LOIN', 2, 47, 0),
      vor('NDB', 2, 45.1, 0, 2), point(2, 45.2, { identifier: 'SANS', type: 4, frequency: null }),
    ];
    assert.deepEqual(vorNotes({ lat: 45, lng: 2 }, navaids, () => 0), ['SUD 113,60 000°/12', 'NOR 113,60 178°/30']);
  });
});

describe('pages de la carte de route', () => {
  const pageKm = (scale) => [(A5_MM.width - 20) * scale / 1e6, (A5_MM.height - 20) * scale / 1e6];

  test('une route courte tient sur une page centrée', () => {
    const pages = mapPagesForScale([{ lat: 45, lng: 2 }, { lat: 45.1, lng: 2.1 }], null, 250000);
    assert.equal(pages.length, 1);
    assert.deepEqual(pages[0].center, { lat: 45.05, lng: 2.05 });
    // 128 × 190 mm au 1/250 000 : 32 × 47,5 km.
    const heightKm = (pages[0].bounds.north - pages[0].bounds.south) * 111.32;
    assert.ok(Math.abs(heightKm - pageKm(250000)[1]) < 0.5, `${heightKm}`);
  });

  test('une longue route : huit pages au plus, dans l’ordre du trajet, chacune sur la route', () => {
    const route = [{ lat: 43, lng: -1 }, { lat: 47, lng: 1 }, { lat: 44, lng: 6 }];
    const pages = mapPagesForScale(route, null, 250000);
    assert.equal(pages.length, MAX_MAP_PAGES);
    for (let i = 1; i < pages.length; i += 1) assert.ok(pages[i].firstNm >= pages[i - 1].firstNm);
    assert.equal(pages[0].firstNm, 0);
    const wide = mapPagesForScale([{ lat: 45, lng: 2 }, { lat: 45.6, lng: 2 }], null, 250000);
    assert.equal(wide.length, 2);
    assert.ok(wide.every((page) => page.bounds.west < 2 && page.bounds.east > 2));
  });
});

describe('écritures', () => {
  test('caps, temps, durées, milliers, carburant', () => {
    assert.deepEqual([heading3(5), heading3(359.6), heading3(-3)], ['005', '000', '357']);
    assert.deepEqual([legTime(2.5), legTime(0), duration(65), duration(600)], ['02:30', '00:00', '1h05', '10h00']);
    assert.deepEqual([groupThousands(2400), groupThousands(1234567), groupThousands(999), groupThousands(-12000)], ['2 400', '1 234 567', '999', '-12 000']);
    assert.equal(fuelLine({ gsKt: 104.6, burnLph: 28, headwindKt: -3.4 }), '105 kt · 28 L/h · -3 kt');
    assert.equal(fuelLine({ gsKt: 100, headwindKt: 4 }), '100 kt · +4 kt');
  });

  test('texte du PDF en WinAnsi : rien n’est perdu, pas un chiffre', () => {
    const cases = [
      ['LFPN ▸ LFRG', 'LFPN » LFRG'],
      ['← retour • ○', '« retour · ·'],
      ['2\u202f400 ft', '2 400 ft'],
      ['FL065–FL115 − 3', 'FL065–FL115 - 3'],
      ['Île d’Yeu « Œ » 121.500', 'Île d’Yeu « Œ » 121.500'],
      ['Łódź 118.7 ✈', '?ódz 118.7 ?'],
    ];
    for (const [input, expected] of cases) assert.equal(pdfText(input), expected, input);
  });
});

describe('modèle', () => {
  const NM_PER_DEGREE = 3440.065 * Math.PI / 180;
  const route = [{ lat: 45, lng: 2 }, { lat: 45 + 30 / NM_PER_DEGREE, lng: 2 }, { lat: 45 + 60 / NM_PER_DEGREE, lng: 2 }];
  const fakeTiming = { segment: (_start, lengthNm) => ({ segMin: lengthNm * 0.6 }) };
  const deps = (overrides = {}) => ({
    state: {
      routePoints: route, alternateAirport: null, verticalPlan: {}, currentNavName: '', departureIsAirport: true,
      arrivalIsAirport: true, useForecastWind: false, routeWindSamples: null, plannedDepartureAt: Date.UTC(2026, 2, 20, 9),
    },
    profile: { registration: 'F-GABC', name: 'DR400', flightPlan: { icaoType: 'DR40' }, defaultAltitudeFt: 3500 },
    performance: { groundSpeedKt: 100, fuelBurnLph: 30 },
    summary: { minimum: 42.4, loaded: 110, usable: 100 },
    timing: fakeTiming,
    groundSpeedField: '',
    verticalProfile: (totalNm) => ({
      points: [{ distanceNm: 0, altitudeFt: 500 }, { distanceNm: 10, altitudeFt: 4500 }, { distanceNm: totalNm, altitudeFt: 4500 }],
      segments: [{ type: 'climb', fromNm: 0, toNm: 10, fromAltitudeFt: 500, toAltitudeFt: 4500 },
        { type: 'level', fromNm: 10, toNm: totalNm, fromAltitudeFt: 4500, toAltitudeFt: 4500 }],
    }),
    phaseBurnLph: (_profile, altitudeFt) => (altitudeFt === 4500 ? 25 : 99),
    findRouteLabel: async (p) => (p === route[0] ? 'LFAA' : p === route[2] ? 'LFBB' : null),
    findAirport: async (p) => (p === route[0] ? point(2, 45, { icaoCode: 'LFAA' }) : p === route[2] ? point(2, route[2].lat, { icaoCode: 'LFBB' }) : null),
    loadLayer: async () => ({ features: [] }),
    annotations: [
      { type: 'frequency', label: 'SIV', frequency: '124.350', note: 'contact' },
      { type: 'report-point', code: 'SA', label: 'Sierra', note: '' },
      { type: 'text', text: 'x' },
    ],
    declinationAt: () => 2,
    windComponentAt: () => -12,
    now: () => Date.UTC(2026, 0, 1),
    turf,
    ...overrides,
  });

  test('log, carburant, nom, annotations', async () => {
    const model = await buildKneeboardModel(deps());
    assert.equal(model.navName, 'LFAA ▸ LFBB');
    assert.deepEqual(model.waypoints.map((w) => w.name), ['LFAA', 'WPT2', 'LFBB']);
    const [, second, third] = model.waypoints;
    assert.equal(model.waypoints[0].hdg, undefined);
    assert.deepEqual([second.hdg, Math.round(second.distNm), Math.round(second.eteMin), second.legAltFt], [358, 30, 18, 4500]);
    assert.deepEqual([Math.round(third.cumNm), Math.round(third.cumMin)], [60, 36]);
    assert.equal(Math.round(model.gsAvgKt), 100);
    assert.deepEqual(model.fuel, { consoLph: 25, minL: 42.4, fobL: 110, autonMin: 240 });
    assert.deepEqual([model.immat, model.type, model.date], ['F-GABC', 'DR40', '20/03/26']);
    assert.equal(model.headwindKt, null);
    assert.deepEqual(model.freqs, [{ label: 'SIV', freq: '124.350', note: 'contact' }]);
    assert.deepEqual(model.reps, [{ code: 'SA', label: 'Sierra', note: '' }]);
    assert.deepEqual(model.airfields.map((a) => a.role), ['dep', 'arr']);
    assert.match(model.sr, /^0\d:\d\d$/);
  });

  test('vent prévu : vent de face positif ; sans libellés le nom est vide ; les lectures en échec ne cassent rien', async () => {
    const failing = async () => { throw new Error('indisponible'); };
    const base = deps();
    const model = await buildKneeboardModel(deps({
      state: { ...base.state, useForecastWind: true, routeWindSamples: [{ distanceNm: 0, componentKt: -12 }], departureIsAirport: false, arrivalIsAirport: false },
      findRouteLabel: failing, loadLayer: failing, findAirport: failing,
    }));
    assert.equal(model.windOn, true);
    assert.equal(model.headwindKt, 12);
    assert.equal(model.navName, '');
    assert.deepEqual(model.waypoints.map((w) => w.name), ['WPT1', 'WPT2', 'WPT3']);
    assert.deepEqual(model.airfields, []);
  });
});
