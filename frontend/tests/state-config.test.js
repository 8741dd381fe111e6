import { test } from 'node:test';
import assert from 'node:assert/strict';

import { state } from '../src/js/state.js';
import { IGN_OACI_URL, PX_PER_MM, weatherDataBaseUrl, WEATHER_DATA_BASE_URL } from '../src/js/config.js';

test('un état neuf a une route vide, le cap magnétique et les filtres par défaut', () => {
  assert.deepEqual(state.routePoints, []);
  assert.equal(state.routeHeadingMode, 'magnetic');
  for (const off of ['FIR', 'UIR', 'other']) assert.equal(state.aspFilters[off], false, off);
  for (const on of ['CTR', 'ATZ', 'TMA', 'CTA', 'PROHIBITED', 'RESTRICTED', 'DANGER', 'TRA', 'WARNING', 'TMZ', 'RMZ']) {
    assert.equal(state.aspFilters[on], true, on);
  }
  assert.ok(Object.values(state.aptFilters).every((shown) => shown === true));
  assert.equal(state.weather.forecastLabel, 'T+0');
});

test('l’adresse de la distribution météo perd ses barres finales', () => {
  const cases = [
    { label: 'remplacement avec barre', override: 'http://127.0.0.1:9000/weather/v1/', expected: 'http://127.0.0.1:9000/weather/v1' },
    { label: 'remplacement avec plusieurs barres', override: 'https://meteo.example//', expected: 'https://meteo.example' },
    { label: 'sans remplacement', override: undefined, expected: 'https://dist.ventrel.fr/weather/v1' },
    { label: 'remplacement vide', override: '  ', expected: 'https://dist.ventrel.fr/weather/v1' },
  ];
  for (const { label, override, expected } of cases) assert.equal(weatherDataBaseUrl(override), expected, label);
  assert.equal(WEATHER_DATA_BASE_URL, 'https://dist.ventrel.fr/weather/v1');
});

test('les constantes d’impression et la carte IGN', () => {
  assert.ok(Math.abs(PX_PER_MM - 11.811) < 0.001);
  assert.ok(IGN_OACI_URL.startsWith('http://127.0.0.1:14300/ign?SERVICE=WMTS&REQUEST=GetTile'));
  assert.ok(!IGN_OACI_URL.includes('apikey'), 'la clé IGN ne quitte pas le back-end');
});
