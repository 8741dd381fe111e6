import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  buildAdaptiveCountryForecastGeoGrid, buildPointForecastGeoGrid, buildWeatherVectorData, buildWindBarbVectorFeatures,
  cloudCoverColor, cloudCoverStyleForOctas, cloudCoverToOctas, countryBoundsFromAirspaceGeojson, precipitationColorForRate,
  precipitationStyleForRate, renderWindBarbSvg, selectVentrelWeatherForecast, weatherContinentBoundsFromOaciStatus,
  weatherGridStepDegForZoom, weatherRasterDimensions, weatherStationsForVectorDisplay,
} from '../../src/js/weather/WeatherGrid.js';
import { windSpeedToBarbParts } from '../../src/js/weather/WindBarb.js';

test('pas de la grille selon le zoom', () => {
  for (const [zoom, step] of [[3.9, 4], [4, 2], [4.99, 2], [5, 1], [6.5, 0.5], [7, 0.25], [9, 0.25], ['x', 4], [Number.NaN, 4]]) {
    assert.equal(weatherGridStepDegForZoom(zoom), step, String(zoom));
  }
});

test('grille de points : 25 points sur un degré carré, limite sans centre aux indices réguliers', () => {
  const bounds = { south: 45, north: 46, west: 2, east: 3 };
  const full = buildPointForecastGeoGrid(bounds, { spacingDeg: 0.25 });
  assert.equal(full.points.length, 25);
  const limited = buildPointForecastGeoGrid(bounds, { spacingDeg: 0.25, maxPoints: 4 });
  assert.deepEqual(limited.points, [0, 8, 16, 24].map((i) => full.points[i]));
  assert.equal(limited.limited, true);
  assert.equal(limited.totalPoints, 25);
  // Avec un centre : les plus proches, rangés du nord au sud puis d'ouest en est.
  const near = buildPointForecastGeoGrid(bounds, { spacingDeg: 0.25, maxPoints: 4, center: { lat: 45.1, lng: 2.1 } });
  assert.deepEqual(near.points, [{ lat: 45.25, lng: 2 }, { lat: 45.25, lng: 2.25 }, { lat: 45, lng: 2 }, { lat: 45, lng: 2.25 }]);
  assert.deepEqual(buildPointForecastGeoGrid({ south: 45, north: Number.NaN, west: 2, east: 3 }).points, []);
  assert.equal(buildPointForecastGeoGrid(bounds, { spacingDeg: 0.01 }).spacingDeg, 0.1);
});

test('découpe par les géométries : un point sur un bord est dedans, un point dans un trou dehors', () => {
  const square = [[2, 45], [3, 45], [3, 46], [2, 46], [2, 45]];
  const hole = [[2.4, 45.4], [2.6, 45.4], [2.6, 45.6], [2.4, 45.6], [2.4, 45.4]];
  const geometry = { type: 'Polygon', coordinates: [square, hole] };
  const grid = buildPointForecastGeoGrid({ south: 44, north: 47, west: 1, east: 4 }, { spacingDeg: 0.5, clipGeometries: [{ geometry }] });
  const keys = grid.points.map((point) => `${point.lat},${point.lng}`);
  assert.ok(keys.includes('45,2'), 'coin');
  assert.ok(keys.includes('45.5,3'), 'bord est');
  assert.ok(!keys.includes('45.5,2.5'), 'dans le trou');
  assert.ok(!keys.includes('44.5,2.5'), 'dehors');
});

test('aires par pays et grille adaptative sous la limite', () => {
  const geojson = { type: 'FeatureCollection', features: [
    { properties: { country: 'fr' }, geometry: { type: 'Polygon', coordinates: [[[0, 43], [6, 43], [6, 49], [0, 49], [0, 43]]] } },
    { properties: { country: 'Belgique' }, geometry: { type: 'Polygon', coordinates: [[[3, 50], [5, 50], [5, 51], [3, 51], [3, 50]]] } },
  ] };
  const areas = countryBoundsFromAirspaceGeojson(geojson);
  assert.deepEqual(areas.map((area) => area.country), ['AIP', 'FR']);
  const grid = buildAdaptiveCountryForecastGeoGrid(areas, { initialSpacingDeg: 0.1, maxPoints: 100 });
  assert.ok(grid.points.length <= 100, String(grid.points.length));
  assert.equal(grid.baseSpacingDeg, 0.25);
  assert.equal(grid.spacingAdjusted, true);
  assert.equal(grid.limited, false);
});

test('couleurs et catégories de nébulosité et de précipitations', () => {
  assert.equal(cloudCoverToOctas(55), 4);
  assert.deepEqual(cloudCoverStyleForOctas(4), { category: 'scattered', code: 'SCT', opacity: 0.5, color: '#ffffff' });
  assert.equal(cloudCoverStyleForOctas(0).code, 'SKC');
  assert.equal(cloudCoverStyleForOctas(8).code, 'OVC');
  assert.equal(precipitationStyleForRate(0.04), null);
  assert.deepEqual(cloudCoverColor(50), { r: 180, g: 192, b: 201, a: 0.22 });
  const between = cloudCoverColor(37.5);
  assert.deepEqual([between.r, between.g, between.b], [163, 175, 185]);
  assert.ok(Math.abs(between.a - 0.15) < 1e-9);
  assert.deepEqual(precipitationColorForRate(1000), { r: 200, g: 34, b: 184, a: 0.94 });
  // Entre deux arrêts, sur log(1 + taux).
  const mid = precipitationColorForRate(Math.expm1((Math.log1p(1) + Math.log1p(2.5)) / 2));
  assert.deepEqual([mid.r, mid.g, mid.b], [39, 147, 149]);
});

test('dimensions des images : agrandie à 512 px, jamais plus de 1536 px de côté ni 1 200 000 pixels', () => {
  const small = weatherRasterDimensions({ south: 45, north: 45.5, west: 2, east: 2.5 }, 0.25);
  assert.equal(Math.max(small.width, small.height), 512);
  const continent = weatherRasterDimensions({ south: 30, north: 72, west: -25, east: 45 }, 0.25);
  assert.ok(Math.max(continent.width, continent.height) <= 1536, JSON.stringify(continent));
  assert.ok(continent.width * continent.height <= 1_200_000, JSON.stringify(continent));
});

test('barbules : 65 kt font un fanion, une barbe et une demi-barbe', () => {
  assert.deepEqual(windSpeedToBarbParts(65), { roundedKt: 65, flags: 1, full: 1, half: 1, calm: false, stemOnly: false });
  assert.deepEqual(windSpeedToBarbParts(0.5), { roundedKt: 0, flags: 0, full: 0, half: 0, calm: true, stemOnly: false });
  assert.equal(windSpeedToBarbParts(2.4).stemOnly, true);
  assert.deepEqual([windSpeedToBarbParts(12).full, windSpeedToBarbParts(12).half], [1, 0]);
  const kinds = buildWindBarbVectorFeatures({ lat: 45, lng: 2, speedKt: 65, directionDeg: 270 }, { id: 1 }).map((item) => item.properties._kind);
  assert.deepEqual(kinds, ['stem', 'flag', 'full', 'half']);
  assert.deepEqual(buildWindBarbVectorFeatures({ lat: 45, lng: 2, speedKt: 0 }).map((item) => item.properties._kind), ['calm', 'calm']);
  const svg = renderWindBarbSvg({ speedKt: 65, directionDeg: 270 });
  assert.equal((svg.match(/<polygon/g) ?? []).length, 1);
  assert.equal((svg.match(/<line/g) ?? []).length, 3, 'hampe, barbe, demi-barbe');
  assert.match(svg, /<title>65 kt du 270°<\/title>/);
  assert.match(renderWindBarbSvg({ speedKt: 10, directionDeg: 90, label: '<b>' }), /<title>&#60;b&#62;<\/title>/);
  const data = buildWeatherVectorData([{ lat: 45, lng: 2, speedKt: 12, gustKt: 25, directionDeg: 5 }, { lat: 46, lng: 2 }]);
  assert.deepEqual(data.labels.features.map((item) => [item.properties._stationId, item.properties._directionLabel, item.properties._speedLabel]),
    [['w0', '005°', '12G25'], ['w1', '---°', '--']]);
  const shown = weatherStationsForVectorDisplay([{ lat: 45, lng: 2 }, { lat: 45.25, lng: 2 }, { lat: 60, lng: 2 }], { zoom: 5, bounds: { south: 44, north: 46, west: 1, east: 3 } });
  assert.deepEqual(shown, [{ lat: 45, lng: 2 }]);
});

test('zones des continents : pays actifs seulement, bornées par le manifeste, nord et est exclus', () => {
  const europe = [-25, 34, 45, 72];
  const country = (code, extra = {}) => ({
    country: code, installed: true, pmtilesUrl: `http://127.0.0.1:14300/oaci-data/${code}.pmtiles`,
    continent: 'Europe', continentBounds: europe, ...extra,
  });
  const status = { countries: [
    country('FR'), country('BE'), country('FR'),
    country('ES', { active: false }), country('IT', { installed: false }), country('DE', { pmtilesUrl: null }),
    country('MA', { continent: 'Afrique', continentBounds: [-20, -35, 52, 41] }),
    // Continent hors du manifeste : aucune zone.
    country('AU', { continent: 'Océanie', continentBounds: [110, -50, 180, 0] }),
    country('XX', { continent: null }), country('YY', { continentBounds: [1, 2] }),
  ] };
  const areas = weatherContinentBoundsFromOaciStatus(status, { north: 55, west: -10, south: 40, east: 10 });
  assert.deepEqual(areas.map((a) => [a.country, a.countries]), [['continent:Afrique', ['MA']], ['continent:Europe', ['FR', 'BE']]]);
  const [africa, eur] = areas;
  assert.deepEqual(eur.bounds, { south: 40, north: 55 - 0.000001, west: -10, east: 10 - 0.000001 });
  assert.equal(eur.gridSourceKey, 'oaci-active-continent');
  assert.equal(eur.continent, 'Europe');
  assert.deepEqual(africa.bounds, { south: 40, north: 41, west: -10, east: 10 - 0.000001 });
  assert.deepEqual(weatherContinentBoundsFromOaciStatus(status, null), []);
  assert.deepEqual(weatherContinentBoundsFromOaciStatus(null, { north: 55, west: -10, south: 40, east: 10 }), []);
});

test('échantillon d’une prévision : échéance la plus proche, variables du niveau, valeurs manquantes nulles', () => {
  const T = 1_800_000_000;
  const response = { hourly: {
    time: [T, T + 3600, T + 7200],
    temperature_2m: [10, 11, ''], wind_speed_10m: [5, 6, 7], wind_direction_10m: [270, 280, 'x'], wind_gusts_10m: [null, 15, 18],
    temperature_850hPa: [1, 2, 3], wind_speed_850hPa: [20, 21, 22], wind_direction_850hPa: [250, 255, 260],
    cloud_cover: [50, 60], precipitation: [0, 0.4, 1.2], mean_sea_level_pressure: [1015, 1014, 1013],
  } };
  for (const [level, target, expected] of [
    ['surface', (T + 3000) * 1000, { timestamp: (T + 3600) * 1000, tempC: 11, speedKt: 6, gustKt: 15, directionDeg: 280, cloudCoverPct: 60, precipitationMmH: 0.4, pressureHpa: 1014 }],
    ['850hPa', T + 9000, { timestamp: (T + 7200) * 1000, tempC: 3, speedKt: 22, gustKt: null, directionDeg: 260, cloudCoverPct: null, precipitationMmH: 1.2, pressureHpa: 1013 }],
    // À égalité entre deux échéances : la première.
    [{ value: 'surface' }, (T + 1800) * 1000, { timestamp: T * 1000, tempC: 10, speedKt: 5, gustKt: null, directionDeg: 270, cloudCoverPct: 50, precipitationMmH: 0, pressureHpa: 1015 }],
    ['surface', (T + 7200) * 1000, { timestamp: (T + 7200) * 1000, tempC: null, speedKt: 7, gustKt: 18, directionDeg: null, cloudCoverPct: null, precipitationMmH: 1.2, pressureHpa: 1013 }],
  ]) {
    assert.deepEqual(selectVentrelWeatherForecast(response, level, target), expected, `${JSON.stringify(level)} ${target}`);
  }
  // Échéances en texte de date (UTC sans fuseau écrit).
  const texts = { hourly: { time: ['2027-01-15T00:00', '2027-01-15T01:00'], temperature_2m: [4, 5] } };
  const at = selectVentrelWeatherForecast(texts, 'surface', Date.UTC(2027, 0, 15, 0, 50));
  assert.equal(at.tempC, 5);
  assert.equal(at.timestamp, Date.UTC(2027, 0, 15, 1));
  for (const bad of [null, {}, { hourly: { time: [] } }, { hourly: { time: ['pas une date'] } }]) {
    assert.equal(selectVentrelWeatherForecast(bad, 'surface', Date.now()), null);
  }
});
