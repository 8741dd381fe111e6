import { afterEach, beforeEach, mock, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';

import { LatLng } from '../../src/js/map/geometry.js';
import {
  DECL_CACHE_MAX, destPoint, EARTH_RADIUS_M, EARTH_RADIUS_NM, distNM, fmtDMS, getMagneticDeclination, greatCirclePoints, interpolate,
  latLonToPixel, pixelToLatLon, tileResolution, trueBearing,
} from '../../src/js/utils/geo.js';

// La page lit le modèle magnétique comme global classique « geomagnetism » : on le publie pareil.
const require = createRequire(import.meta.url);
const geomagnetismPackage = require('geomagnetism');
const DAY_MS = 86400000;

const near = (actual, expected, tolerance, label) => {
  assert.ok(Math.abs(actual - expected) <= tolerance, `${label} : ${actual} au lieu de ${expected} ± ${tolerance}`);
};
const pt = (lat, lng) => ({ lat, lng });
// Points de Los Angeles (LAX) et de New York (JFK) de l'Aviation Formulary d'Ed Williams.
const LAX = pt(33 + 57 / 60, -(118 + 24 / 60));
const JFK = pt(40 + 38 / 60, -(73 + 47 / 60));

beforeEach(() => {
  globalThis.geomagnetism = geomagnetismPackage;
});
afterEach(() => {
  mock.timers.reset();
  mock.restoreAll();
  delete globalThis.geomagnetism;
});

test('routes vraies et distances : cas cardinaux et références publiées', () => {
  const O = pt(0, 0);
  const cases = [
    ['nord', O, pt(1, 0), 0, 60.04046, 1e-4],
    ['est', O, pt(0, 1), 90, 60.04046, 1e-4],
    ['sud', O, pt(-1, 0), 180, 60.04046, 1e-4],
    ['ouest', O, pt(0, -1), 270, 60.04046, 1e-4],
    ['même point', O, O, 0, 0, 0],
    ['à travers l’antiméridien', pt(0, 179.5), pt(0, -179.5), 90, 60.04046, 1e-4],
    ['Marseille-Provence vers Avignon', pt(43.439271, 5.221424), pt(43.907299, 4.901831), 333.83, 31.35, 0.05],
    ['Avignon vers Marseille-Provence', pt(43.907299, 4.901831), pt(43.439271, 5.221424), 153.60, 31.35, 0.05],
    // Formulary : arc de 0,623585 rad (2144 NM à 1' par mille), route initiale 1,150035 rad ;
    // ramené ici au rayon de 3440,065 NM.
    ['LAX vers JFK', LAX, JFK, 1.150035 * (180 / Math.PI), 0.623585 * 3440.065, 0.01],
  ];
  for (const [label, a, b, bearing, distance, tolerance] of cases) {
    near(trueBearing(a, b), bearing, label === 'même point' ? 0 : Math.max(tolerance, 1e-6), `route ${label}`);
    near(distNM(a, b), distance, tolerance, `distance ${label}`);
  }
  assert.ok(Number.isNaN(distNM(pt(undefined, 0), pt(1, 1))));
  assert.ok(Number.isNaN(trueBearing(pt('abc', 0), pt(1, 1))));
});

// Antipodes et presque-antipodes : le terme du haversine dépasse 1 d’un ulp pour environ 4 % des
// paires antipodales tirées au hasard ; sans borne, √(1 − s) donne NaN.
test('distances antipodales et presque antipodales : toujours finies, demi-tour du globe', () => {
  const half = Math.PI * EARTH_RADIUS_NM;
  const metresNm = (metres) => metres / 1852;
  const northOf = (point, metres) => pt(point.lat + metresNm(metres) / 60, point.lng);
  const antipode = (point) => pt(-point.lat, point.lng > 0 ? point.lng - 180 : point.lng + 180);
  const cases = [
    ['équateur, 0 et 180', pt(0, 0), pt(0, 180), half],
    ['8° N et 8° S', pt(8, 0), pt(-8, 180), half],
    ['12° N 30° E et antipode', pt(12, 30), pt(-12, -150), half],
    ['pôle à pôle', pt(90, 0), pt(-90, 0), half],
    ['pôle à pôle, longitudes différentes', pt(90, 17), pt(-90, -40), half],
    ['tirage : 66,8352° N 123,8355° E', pt(66.8352, 123.8355), pt(-66.8352, -56.1645), half],
    ['tirage : 17,7194° N 45,3558° E', pt(17.7194, 45.3558), pt(-17.7194, -134.6442), half],
    ['tirage : 31,8259° S 128,9701° E', pt(-31.8259, 128.9701), pt(31.8259, -51.0299), half],
    ['tirage : 73,4597° S 114,6486° W', pt(-73.4597, -114.6486), pt(73.4597, 65.3514), half],
    ['5 m au nord de l’antipode', pt(17.7194, 45.3558), northOf(pt(-17.7194, -134.6442), 5), half - metresNm(5)],
    ['20 m au nord de l’antipode', pt(12, 30), northOf(pt(-12, -150), 20), half - metresNm(20)],
  ];
  // Près des antipodes, le haversine ne tient qu'au mètre près (√(1 − s) y perd ses chiffres).
  const toleranceNm = metresNm(2);
  for (const [label, a, b, expected] of cases) {
    near(distNM(a, b), expected, toleranceNm, label);
    near(distNM(b, a), expected, toleranceNm, `${label}, à rebours`);
    near(new LatLng(a.lat, a.lng).distanceTo(b), expected * 1852, 2, `${label}, en mètres`);
  }
  // Tirage reproductible de paires antipodales (générateur congruentiel) : aucune ne donne NaN.
  let seed = 12345;
  const random = () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
  };
  for (let i = 0; i < 2000; i += 1) {
    const a = pt(Math.round((random() * 180 - 90) * 1e4) / 1e4, Math.round((random() * 360 - 180) * 1e4) / 1e4);
    near(distNM(a, antipode(a)), half, toleranceNm, `${a.lat}, ${a.lng} et son antipode`);
  }
  assert.equal(EARTH_RADIUS_M, EARTH_RADIUS_NM * 1852, 'un seul rayon, les mètres en dérivent');
});

test('interpolation sur l’orthodromie', () => {
  const mid = interpolate(pt(60, -20), pt(60, 20), 0.5);
  assert.ok(mid instanceof LatLng);
  near(mid.lat, 61.51876, 1e-5, 'latitude du milieu (l’arc monte vers le pôle)');
  near(mid.lng, 0, 1e-9, 'longitude du milieu');
  near(distNM(pt(60, -20), mid), distNM(mid, pt(60, 20)), 1e-9, 'milieu à égale distance');

  const ends = [[0, LAX], [1, JFK]];
  for (const [f, expected] of ends) {
    const point = interpolate(LAX, JFK, f);
    near(point.lat, expected.lat, 1e-9, `latitude à ${f}`);
    near(point.lng, expected.lng, 1e-9, `longitude à ${f}`);
  }

  // Antipodes et points confondus : mélange des coordonnées.
  const degenerate = [
    [pt(10, 20), pt(-10, -160), 0.25, pt(5, -25)],
    [pt(45, 5), pt(45, 5), 0.7, pt(45, 5)],
  ];
  for (const [a, b, f, expected] of degenerate) {
    const point = interpolate(a, b, f);
    assert.ok(point instanceof LatLng);
    near(point.lat, expected.lat, 1e-9, 'latitude mélangée');
    near(point.lng, expected.lng, 1e-9, 'longitude mélangée');
  }
});

test('échantillonnage de l’orthodromie : nombre de points, pas, portion et antiméridien', () => {
  const longitudes = (points) => points.map((point) => Math.round(point.lng * 1e9) / 1e9);
  const cases = [
    ['pas de 20 NM', [pt(0, 0), pt(0, 1), 20], [0, 0.25, 0.5, 0.75, 1]],
    ['jambe nulle', [pt(0, 1), pt(0, 1), 20], [1, 1]],
    ['portion de 0,5 à 1', [pt(0, 0), pt(0, 1), 10, 0.5, 1], [0.5, 0.625, 0.75, 0.875, 1]],
    ['portion à rebours', [pt(0, 0), pt(0, 1), 20, 1, 0.5], [1, 0.75, 0.5]],
    ['antiméridien', [pt(0, 179.5), pt(0, -179.5), 20], [179.5, 179.75, 180, -179.75, -179.5]],
  ];
  for (const [label, args, expected] of cases) {
    const points = greatCirclePoints(...args);
    assert.ok(points.every((point) => point instanceof LatLng), label);
    assert.deepEqual(longitudes(points), expected, label);
  }

  // Pas nul, négatif ou non numérique : 10 NM (60,04 NM → 7 pas, 8 points).
  for (const step of [0, -5, Number.NaN, '20', undefined]) {
    assert.equal(greatCirclePoints(pt(0, 0), pt(0, 1), step).length, 8, String(step));
  }
  const points = greatCirclePoints(LAX, JFK, 25);
  for (let i = 1; i < points.length; i += 1) assert.ok(distNM(points[i - 1], points[i]) <= 25 + 1e-9);
  near(points.at(-1).lat, JFK.lat, 1e-9, 'dernier point');
});

test('point de destination', () => {
  const cases = [
    ['est', pt(0, 0), 90, 60.04046, pt(0, 1), 1e-6],
    ['nord', pt(0, 0), 0, 60.04046, pt(1, 0), 1e-6],
    ['au-delà de 180°', pt(0, 179.5), 90, 60.04046, pt(0, 180.5), 1e-6],
    // Formulary : 100 NM (0,0290888 rad) de LAX au 066 → 34°37'N 116°33'W, à la minute.
    ['LAX au 066', LAX, 66, 0.0290888 * 3440.065, pt(34 + 37 / 60, -(116 + 33 / 60)), 1 / 120],
  ];
  for (const [label, start, bearing, distance, expected, tolerance] of cases) {
    const point = destPoint(start, bearing, distance);
    assert.deepEqual(Object.keys(point), ['lat', 'lng'], label);
    near(point.lat, expected.lat, tolerance, `latitude ${label}`);
    near(point.lng, expected.lng, tolerance, `longitude ${label}`);
  }
});

test('coordonnées en degrés, minutes et millièmes de minute', () => {
  const cases = [
    [43.421866, true, '43°25\'312 N'],
    [-5.221424, false, '005°13\'285 W'],
    [0, true, '00°00\'000 N'],
    [0, false, '000°00\'000 E'],
    [-0, false, '000°00\'000 E'],
    [43.4333333, true, '43°26\'000 N'],
    [-43.99999999, true, '44°00\'000 S'],
    [179.999995, false, '180°00\'000 E'],
  ];
  for (const [deg, isLat, expected] of cases) assert.equal(fmtDMS(deg, isLat), expected, String(deg));
});

test('Web Mercator : pixels, retour et résolution', () => {
  assert.deepEqual(latLonToPixel(0, 0, 0), { x: 128, y: 128 });
  const paris = latLonToPixel(48.8566, 2.3522, 10);
  near(paris.x, 132784.82, 0.005, 'x de Paris');
  near(paris.y, 90184.98, 0.005, 'y de Paris');
  for (const [lat, lon, z] of [[48.8566, 2.3522, 10], [-33.9, 151.2, 3.5], [85, -179.9, 0], [-60, 120, 17]]) {
    const { x, y } = latLonToPixel(lat, lon, z);
    const back = pixelToLatLon(x, y, z);
    near(back.lat, lat, 1e-6, `latitude ${lat} au zoom ${z}`);
    near(back.lng, lon, 1e-6, `longitude ${lon} au zoom ${z}`);
  }
  near(tileResolution(0, 0), 156543.033928, 1e-6, 'résolution au zoom 0');
  near(tileResolution(10, 45), 108.098282, 1e-6, 'résolution au zoom 10, 45°');
});

// Valeurs officielles livrées avec la bibliothèque, au niveau de l'ellipsoïde : la fonction
// n'évalue qu'à la hauteur 0, les autres lignes (3 à 98 km) ne la concernent pas. Les années
// décimales se lisent comme la bibliothèque : année UTC + fraction × 365 jours.
function officialSeaLevelRows() {
  const text = readFileSync(join(dirname(require.resolve('geomagnetism')), 'test', 'values.csv'), 'utf8');
  const [header, ...lines] = text.trim().split(/\r?\n/);
  const names = header.split(',');
  return lines
    .map((line) => Object.fromEntries(line.split(',').map((value, i) => [names[i], Number(value)])))
    .filter((row) => row.alt === 0);
}
const decimalYearTime = (year) => Date.UTC(Math.floor(year)) + (year - Math.floor(year)) * 365 * DAY_MS;

test('déclinaison : valeurs officielles du modèle mondial, centre de case compris', () => {
  const rows = officialSeaLevelRows();
  assert.ok(rows.some((row) => row.date >= 2025), 'une ligne du modèle 2025 au moins');
  mock.timers.enable({ apis: ['Date'], now: 0 });
  for (const row of rows) {
    mock.timers.setTime(decimalYearTime(row.date));
    const label = `${row.date} (${row.lat}, ${row.lon})`;
    const onGrid = Number.isInteger(row.lat) && Number.isInteger(row.lon);
    // Tolérance des valeurs officielles 0,01° ; hors centre de case, encore 0,01° au plus.
    const declination = getMagneticDeclination(row.lat, row.lon);
    near(declination, row.decl, onGrid ? 0.01 : 0.02, label);
    assert.equal(getMagneticDeclination(row.lat + 0.01, row.lon - 0.01), declination, `même case que ${label}`);
  }
});

// Bibliothèque témoin : compte les modèles datés et les évaluations de point.
function countingLibrary() {
  const counts = { builds: 0, points: 0 };
  const library = {
    model(...args) {
      counts.builds += 1;
      const model = geomagnetismPackage.model(...args);
      const point = model.point.bind(model);
      model.point = (coords) => {
        counts.points += 1;
        return point(coords);
      };
      return model;
    },
  };
  globalThis.geomagnetism = library;
  return counts;
}

test('déclinaison : une évaluation par case, arrondi des moitiés vers le haut, modèle refait à minuit UTC', () => {
  mock.timers.enable({ apis: ['Date'], now: Date.parse('2026-03-01T23:59:59.999Z') });
  const counts = countingLibrary();
  const value = getMagneticDeclination(43.3, 5.4);
  assert.equal(getMagneticDeclination(43.31, 5.41), value);
  assert.deepEqual(counts, { builds: 1, points: 1 });

  const cells = [
    [0, 10, 2],
    [-0.025, 10, 2],
    [0.025, 10, 3],
    [0.05, 10, 3],
    [43.33, 5.4, 4],
  ];
  for (const [lat, lon, points] of cells) {
    getMagneticDeclination(lat, lon);
    assert.equal(counts.points, points, `(${lat}, ${lon})`);
  }

  mock.timers.setTime(Date.parse('2026-03-02T00:00:00.000Z'));
  const nextDay = getMagneticDeclination(43.3, 5.4);
  assert.deepEqual(counts, { builds: 2, points: 5 });

  // Une autre bibliothèque publiée : modèle refait le même jour ; la case vaut la valeur de son
  // centre, quel que soit le premier point demandé.
  const replaced = countingLibrary();
  assert.equal(getMagneticDeclination(43.31, 5.41), nextDay);
  assert.deepEqual(replaced, { builds: 1, points: 1 });
});

test('déclinaison : la mémoire pleine est vidée d’un coup', () => {
  mock.timers.enable({ apis: ['Date'], now: Date.parse('2027-06-01T12:00:00Z') });
  const counts = countingLibrary();
  for (let i = 0; i < DECL_CACHE_MAX; i += 1) getMagneticDeclination(0, i * 0.05 - 180);
  getMagneticDeclination(0, -180);
  assert.equal(counts.points, DECL_CACHE_MAX);
  getMagneticDeclination(10, 0);
  getMagneticDeclination(10, 0);
  getMagneticDeclination(0, -180);
  assert.equal(counts.points, DECL_CACHE_MAX + 2);
});

test('déclinaison : sans bibliothèque, l’erreur passe et rien n’est retenu', () => {
  mock.timers.enable({ apis: ['Date'], now: Date.parse('2026-07-14T08:00:00Z') });
  const counts = countingLibrary();
  const value = getMagneticDeclination(48.85, 2.35);
  const library = globalThis.geomagnetism;
  delete globalThis.geomagnetism;
  assert.throws(() => getMagneticDeclination(48.85, 2.35), TypeError);
  globalThis.geomagnetism = library;
  assert.equal(getMagneticDeclination(48.85, 2.35), value);
  assert.deepEqual(counts, { builds: 1, points: 1 });
});

test('déclinaison hors de la période du modèle : valeur du bord de la période, avertissement une fois par jour', () => {
  const warn = mock.method(console, 'warn', () => {});
  // La bibliothèque signale aussi, en anglais, le modèle pris hors de sa période.
  mock.method(console, 'error', () => {});
  const cases = [
    ['2030-06-01T10:00:00Z', '2029-11-13T03:00:00Z', 'WMM-2025 valable du 2024-11-13 au 2029-11-13 seulement : déclinaison calculée au 2029-11-13'],
    ['2010-01-01T10:00:00Z', '2014-12-15T07:00:00Z', 'WMM-2015 valable du 2014-12-15 au 2019-12-15 seulement : déclinaison calculée au 2014-12-15'],
  ];
  mock.timers.enable({ apis: ['Date'], now: 0 });
  for (const [now, edge, message] of cases) {
    mock.timers.setTime(Date.parse(now));
    assert.throws(() => geomagnetismPackage.model(), /Model is only valid/);
    const expected = geomagnetismPackage.model(new Date(edge)).point([43.3, 5.4, 0]).decl;
    warn.mock.resetCalls();
    near(getMagneticDeclination(43.3, 5.4), expected, 1e-9, now);
    near(getMagneticDeclination(48.85, 2.35), geomagnetismPackage.model(new Date(edge)).point([48.85, 2.35, 0]).decl, 1e-9, now);
    assert.deepEqual(warn.mock.calls.map((call) => call.arguments), [[`[geo] modèle magnétique ${message}`]]);
  }

  // Juste avant la fin : modèle du jour, sans avertissement.
  mock.timers.setTime(Date.parse('2029-11-13T02:00:00Z'));
  warn.mock.resetCalls();
  near(getMagneticDeclination(43.3, 5.4), geomagnetismPackage.model().point([43.3, 5.4, 0]).decl, 1e-9, 'dernier jour');
  assert.equal(warn.mock.callCount(), 0);
});
