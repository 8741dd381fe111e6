import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import {
  buildCloudCoverLookup, cloudCeilingAltitudeFt, cloudCoverFromLookup, cloudCoverLookupFor, refineHumidityProfile,
  relativeHumidityCloudProxy, relativeHumidityFrom, saturationVaporPressureHpa, specificHumidity,
} from '../../src/js/weather/CloudCeiling.js';
import { cloudRasterPixel } from '../../src/js/weather/CloudRaster.js';
import { cloudCoverAtAltitudeFt, dewPointC } from '../../src/js/weather/PointMeteogram.js';
import { weatherWind } from '../../src/js/weather/VentrelWeatherClient.js';
import {
  bilinearWeatherValue, interpolatedWeatherPatchValue, interpolatedZoneGridValue,
} from '../../src/js/weather/WeatherInterpolation.js';
import {
  formatForecastValidity, formatWeatherRunLabel, isWeatherRunObsolete, weatherRunObsoleteAt, weatherRunTimestamp,
} from '../../src/js/weather/WeatherRunStatus.js';

const close = (actual, expected, tolerance, label) => {
  assert.ok(Number.isFinite(actual), `${label} : ${actual}`);
  assert.ok(Math.abs(actual - expected) <= tolerance, `${label} : ${actual} au lieu de ${expected}`);
};

test('bilinéaire gardée : un trou du modèle n’est pas comblé', () => {
  assert.equal(bilinearWeatherValue(100, 0, 0, 0, 0.5, 0.5), 25);
  close(bilinearWeatherValue(100, 0, 0, null, 0.5, 0.5), 100 / 3, 1e-12, 'coin sud-est absent');
  assert.equal(bilinearWeatherValue(100, 0, 0, null, 1, 1), null);
  assert.equal(bilinearWeatherValue(100, '', undefined, 3, 0.5, 0.5), null);
});

test('grille de zone : coins, milieu, second plan, bords et entrées vides ou extrêmes', () => {
  const plane = (base) => Array.from({ length: 16 }, (_, i) => base + 10 * Math.floor(i / 4) + (i % 4));
  const zone = { grid: { north: 50, west: 0, stepDeg: 0.25, width: 4, height: 4 } };
  const values = [...plane(0), ...plane(100)];
  const at = (rows, columns) => ({ lat: 50 - rows * 0.25, lng: columns * 0.25 });
  close(interpolatedZoneGridValue(zone, values, at(1.5, 1.5)), 16.5, 1e-12, 'milieu');
  assert.equal(interpolatedZoneGridValue(zone, values, at(0, 0)), 0);
  assert.equal(interpolatedZoneGridValue(zone, values, at(0, 0), 16), 100);
  assert.equal(interpolatedZoneGridValue(zone, values, at(3, 3)), 33);
  // Hors de la grille : ramené au bord, jamais extrapolé.
  assert.equal(interpolatedZoneGridValue(zone, values, at(-2, 9)), 3);
  // Une seule ligne : la cellule la plus proche.
  const row = { grid: { north: 50, west: 0, stepDeg: 1, width: 3, height: 1 } };
  assert.equal(interpolatedZoneGridValue(row, [5, 6, 7], { lat: 12, lon: 1.4 }), 6);
  for (const [label, grid, data, point] of [
    ['valeurs vides', zone, [], at(1, 1)],
    ['valeurs nulles', zone, Array(16).fill(null), at(1.5, 1.5)],
    ['pas nul', { grid: { ...zone.grid, stepDeg: 0 } }, values, at(1, 1)],
    ['largeur nulle', { grid: { ...zone.grid, width: 0 } }, values, at(1, 1)],
    ['point sans latitude', zone, values, { lat: null, lng: 1 }],
    ['point illisible', zone, values, { lat: 'x', lng: 1 }],
    ['pas de grille', null, values, at(1, 1)],
    ['valeurs absentes', zone, undefined, at(1, 1)],
  ]) {
    assert.equal(interpolatedZoneGridValue(grid, data, point), null, label);
  }
  // Valeurs extrêmes : bornées aux coins intérieurs, jamais NaN ni infinies.
  const extreme = plane(0).map((v, i) => (i % 5 === 0 ? 1e308 : -1e308));
  const value = interpolatedZoneGridValue(zone, extreme, at(1.5, 1.5));
  assert.ok(value === null || Number.isFinite(value), String(value));
  assert.equal(interpolatedWeatherPatchValue(null, 0.5, 0.5), null);
});

test('bicubique bornée contre scipy (splines d’Hermite) sur des grilles aléatoires', (t) => {
  if (!existsSync('/usr/lib/python3/dist-packages/scipy')) {
    t.skip('python3-scipy absent (scripts/install-deps)');
    return;
  }
  let seed = 7;
  const random = () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
  };
  const cases = [];
  for (let i = 0; i < 200; i += 1) {
    const width = 4 + Math.floor(random() * 6);
    const height = 4 + Math.floor(random() * 6);
    const values = Array.from({ length: width * height }, () => Math.round((random() * 60 - 20) * 10) / 10);
    // Au moins une cellule de marge autour de la cellule choisie : l'anneau complet existe.
    const gx = 1 + random() * (width - 3 - 1e-6);
    const gy = 1 + random() * (height - 3 - 1e-6);
    cases.push({ width, height, values, gx, gy });
  }
  const oracle = fileURLToPath(new URL('../../../tests/tools/bicubic_oracle.py', import.meta.url));
  const { values: expected } = JSON.parse(execFileSync('/usr/bin/python3', [oracle], { input: JSON.stringify({ cases }) }).toString());
  cases.forEach((c, i) => {
    const zone = { grid: { north: 47, west: -3, stepDeg: 0.25, width: c.width, height: c.height } };
    const point = { lat: 47 - c.gy * 0.25, lng: -3 + c.gx * 0.25 };
    close(interpolatedZoneGridValue(zone, c.values, point), expected[i], 1e-9, `cas ${i}`);
  });
});

test('Magnus contre la table publiée de la pression de vapeur saturante sur l’eau', () => {
  // Table de référence (hPa) : la forme de Magnus (17,625 ; 243,04) la suit à 0,5 % près de −20 à 40 °C.
  for (const [temperature, table] of [[-20, 1.2540], [-10, 2.8627], [0, 6.1121], [10, 12.279], [20, 23.388], [30, 42.455], [40, 73.814]]) {
    const es = saturationVaporPressureHpa(temperature);
    close(es / table, 1, 0.005, `${temperature} °C`);
  }
  // Table du point de rosée (°C) pour une température et une humidité relative.
  for (const [temperature, rh, dew] of [[20, 100, 20], [20, 50, 9.3], [30, 60, 21.4], [10, 80, 6.7], [0, 70, -4.8]]) {
    close(dewPointC(temperature, rh), dew, 0.1, `${temperature} °C à ${rh} %`);
  }
  close(dewPointC(20, 130), 20, 1e-9, 'au-delà de 100 % : 100 %');
  for (const [t, rh] of [[20, 0], [20, -5], [null, 50], [20, ''], [undefined, 50], ['abc', 40]]) {
    assert.equal(dewPointC(t, rh), null, `${t} / ${rh}`);
  }
  // Humidité spécifique et retour : l'humidité relative revient.
  const q = specificHumidity(65, 12, 900);
  close(relativeHumidityFrom(q, 12, 900), 65, 1e-9, 'aller-retour');
  assert.equal(specificHumidity(50, 10, 0), null);
  assert.equal(specificHumidity(null, 10, 1000), null);
  assert.equal(relativeHumidityFrom(0.5, 10, 1000), 100);
});

test('vent des composantes : convention météorologique (d’où il vient)', () => {
  const kt = 1.9438444924406;
  const west = weatherWind(20 / kt, 0);
  close(west.speedKt, 20, 1e-9, 'vitesse du 270');
  close(west.directionDeg, 270, 1e-9, 'vent du 270 : u = +20, v = 0');
  const north = weatherWind(0, -10);
  close(north.speedKt, 19.438444924406, 1e-9, 'vitesse du nord');
  close(north.directionDeg, 0, 1e-9, 'u = 0, v = −10 : du nord');
  close(weatherWind(0, 10).directionDeg, 180, 1e-9, 'du sud');
  close(weatherWind(-10, 0).directionDeg, 90, 1e-9, 'de l’est');
  assert.deepEqual(weatherWind(null, 3), { speedKt: null, directionDeg: null });
  assert.deepEqual(weatherWind(Number.NaN, 3), { speedKt: null, directionDeg: null });
});

test('humidité vers nébulosité, plafond BKN et table par altitude', () => {
  for (const [rh, cover] of [[80, 50], [40, 0], [120, 100], [null, null], [undefined, null], ['', null], ['x', null]]) {
    assert.equal(relativeHumidityCloudProxy(rh), cover, String(rh));
  }
  const level = (altitudeFt, relativeHumidityPct) => ({ altitudeFt, relativeHumidityPct });
  assert.equal(cloudCeilingAltitudeFt([level(1000, 70), level(4000, 90)], { refine: false }), 3250);
  assert.equal(cloudCeilingAltitudeFt([level(1000, 75), level(4000, 75)], { refine: false }), null);
  assert.equal(cloudCeilingAltitudeFt([level(200, 99), level(3000, 95)], { floorFt: 1000 }), 3000);
  assert.equal(cloudCeilingAltitudeFt([]), null);
  assert.equal(cloudCeilingAltitudeFt(null), null);
  // 50 % de nébulosité n'est pas un plafond : la règle est celle de 5 octas.
  assert.equal(cloudCeilingAltitudeFt([level(1000, 80)], { refine: false }), null);

  // Affinage entre 1000 et 925 hPa : des niveaux tous les 100 ft, humidité bornée, sans NaN.
  const column = [
    { altitudeFt: 360, pressureHpa: 1000, temperatureC: 12, relativeHumidityPct: 80 },
    { altitudeFt: 2500, pressureHpa: 925, temperatureC: 7, relativeHumidityPct: 95 },
    { altitudeFt: 4800, pressureHpa: 850, temperatureC: 3, relativeHumidityPct: 70 },
  ];
  const refined = refineHumidityProfile(column);
  assert.equal(refined[0].altitudeFt, 360);
  assert.equal(refined[1].altitudeFt, 460);
  assert.equal(refined.at(-1).altitudeFt, 4800);
  assert.ok(refined.every((l) => Number.isFinite(l.relativeHumidityPct) && l.relativeHumidityPct >= 0 && l.relativeHumidityPct <= 100));
  const ceiling = cloudCeilingAltitudeFt(column);
  assert.ok(ceiling > 360 && ceiling < 2500, String(ceiling));
  // Sans température, pas d'affinage : la liste elle-même.
  const bare = [level(1000, 70), level(4000, 90)];
  assert.equal(refineHumidityProfile(bare), bare);

  const lookup = buildCloudCoverLookup(column);
  assert.equal(lookup.values.length, 201);
  assert.equal(cloudCoverFromLookup(lookup, 0), relativeHumidityCloudProxy(80));
  close(cloudCoverFromLookup(lookup, 99_999), relativeHumidityCloudProxy(70), 1e-4, 'au-dessus : le dernier niveau');
  assert.equal(cloudCoverFromLookup(lookup, null), null);
  assert.equal(cloudCoverFromLookup(null, 1000), null);
  assert.equal(buildCloudCoverLookup([]), null);
  assert.equal(cloudCoverLookupFor(column), cloudCoverLookupFor(column), 'une seule table par liste');
  assert.equal(cloudCoverLookupFor([]), null);
  // Colonne sans humidité : la règle ancienne sur les nébulosités des niveaux.
  assert.equal(cloudCoverAtAltitudeFt([{ altitudeFt: 1000, cloudCoverPct: 20 }, { altitudeFt: 3000, cloudCoverPct: 60 }], 2000), 40);
  assert.equal(cloudCoverAtAltitudeFt([{ altitudeFt: 1000, cloudCoverPct: 20 }], 0), 20);
  assert.equal(cloudCoverAtAltitudeFt([], 1000), null);
});

test('rampe de la nébulosité', () => {
  assert.equal(cloudRasterPixel(5), null);
  assert.equal(cloudRasterPixel(5.5), null);
  assert.ok(cloudRasterPixel(8).a < 12);
  const over = (pixel) => Math.round(pixel.r * (pixel.a / 255) + 255 * (1 - pixel.a / 255));
  assert.ok(over(cloudRasterPixel(100)) < 150);
  assert.ok(over(cloudRasterPixel(15)) > 215);
  assert.deepEqual(cloudRasterPixel(100), { r: 118, g: 118, b: 124, a: 235 });
  for (const missing of [null, undefined, '', Number.NaN, 'x']) assert.equal(cloudRasterPixel(missing), null);
});

test('âge du run et libellés', () => {
  const run = weatherRunTimestamp({ runAt: '2026-07-22T12:00:00Z' });
  assert.equal(weatherRunObsoleteAt(run), Date.parse('2026-07-22T19:15:00Z'));
  assert.equal(isWeatherRunObsolete(run, Date.parse('2026-07-22T19:15:00Z') - 1), false);
  assert.equal(isWeatherRunObsolete(run, Date.parse('2026-07-22T19:15:00Z')), true);
  assert.equal(isWeatherRunObsolete(weatherRunTimestamp({ runAt: 'hier' }), Date.now()), false);
  assert.deepEqual(formatWeatherRunLabel(run), { cycle: '12Z', date: '22 juil.' });
  assert.deepEqual(formatWeatherRunLabel(null), { cycle: '--', date: '' });
  assert.equal(formatForecastValidity(Date.parse('2026-07-22T15:30:00Z')).utcTime, '15:30Z');
  assert.match(formatForecastValidity(Date.parse('2026-07-22T15:30:00Z'), 'en-GB').localTime, /^\d\d:\d\d$/);
  assert.deepEqual(formatForecastValidity(undefined), { day: '--', localTime: '--:--', utcTime: '', full: '' });
});
