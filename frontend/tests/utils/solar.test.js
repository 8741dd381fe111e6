import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';

import { CIVIL_TWILIGHT_DEG, isNightAt, solarEvent, SUN_ALTITUDE_DEG } from '../../src/js/utils/solar.js';

// Valeurs indépendantes : PyEphem, par tools/solar-reference/make-solar-reference.py.
const REFERENCE = JSON.parse(readFileSync(new URL('./fixtures/solar-reference.json', import.meta.url), 'utf8'));
// Une minute : l'équation du lever simplifiée (longitude laissée sur l'équinoxe de J2000,
// décalage de 0,0009 jour) s'écartait jusqu'à 3 minutes de l'heure de nuit.
const TOLERANCE_MIN = 1;

const minutesApart = (instant, iso) => Math.abs(instant.getTime() - Date.parse(iso)) / 60000;
const utc = (text) => Date.parse(text);

test('lever, coucher, aube et crépuscule civils suivent les éphémérides indépendantes', () => {
  assert.equal(REFERENCE.rows.length, 24);
  for (const row of REFERENCE.rows) {
    const base = utc(`${row.date}T00:00:00Z`);
    const sun = solarEvent(base, row.lat, row.lng, SUN_ALTITUDE_DEG);
    const civil = solarEvent(base, row.lat, row.lng, CIVIL_TWILIGHT_DEG);
    const cases = [['aube', civil.rise, row.dawn], ['lever', sun.rise, row.sunrise],
      ['coucher', sun.set, row.sunset], ['crépuscule', civil.set, row.dusk]];
    for (const [label, instant, expected] of cases) {
      const apart = minutesApart(instant, expected);
      assert.ok(apart <= TOLERANCE_MIN, `${row.place} ${row.date} ${label} : ${instant.toISOString()} au lieu de ${expected}`);
    }
  }
});

test('Marseille le 19 août : lever vers 04:50 Z, coucher vers 18:40 Z, crépuscule civil autour', () => {
  const base = utc('2026-08-19T00:00:00Z');
  const sun = solarEvent(base, 43.44, 5.22);
  const civil = solarEvent(base, 43.44, 5.22, CIVIL_TWILIGHT_DEG);
  assert.ok(minutesApart(sun.rise, '2026-08-19T04:50:00Z') <= 5, sun.rise.toISOString());
  assert.ok(minutesApart(sun.set, '2026-08-19T18:40:00Z') <= 5, sun.set.toISOString());
  assert.ok(civil.rise < sun.rise && civil.set > sun.set);
  assert.ok(sun.rise - civil.rise > 20 * 60000 && civil.set - sun.set > 20 * 60000);
});

test('jour et nuit polaires : aucun événement, et le test de nuit suit la saison', () => {
  const cases = [
    { label: 'Tromsø, solstice d’été', lat: 69.65, lng: 18.96, date: '2026-06-21', at: '2026-06-21T00:00:00Z', night: false },
    { label: 'Tromsø, solstice d’hiver', lat: 69.65, lng: 18.96, date: '2026-12-21', at: '2026-12-21T12:00:00Z', night: true },
    { label: 'Antarctique, juin', lat: -75, lng: 0, date: '2026-06-21', at: '2026-06-21T12:00:00Z', night: true },
    { label: 'Antarctique, décembre', lat: -75, lng: 0, date: '2026-12-21', at: '2026-12-21T00:00:00Z', night: false },
  ];
  for (const { label, lat, lng, date, at, night } of cases) {
    assert.equal(solarEvent(utc(`${date}T00:00:00Z`), lat, lng), null, label);
    assert.equal(isNightAt(utc(at), lat, lng), night, label);
  }
});

test('test de nuit aux latitudes ordinaires, y compris à l’ouest du méridien de Greenwich', () => {
  const cases = [
    { label: 'Brest à midi', at: '2026-03-20T12:00:00Z', lat: 48.4472, lng: -4.4186, night: false },
    { label: 'Brest avant le lever', at: '2026-03-20T05:30:00Z', lat: 48.4472, lng: -4.4186, night: true },
    { label: 'Brest après le coucher', at: '2026-03-20T19:30:00Z', lat: 48.4472, lng: -4.4186, night: true },
    { label: 'Nantes en début d’après-midi', at: '2026-12-21T13:00:00Z', lat: 47.1532, lng: -1.6107, night: false },
    { label: 'Lille à minuit', at: '2026-06-21T00:00:00Z', lat: 50.5633, lng: 3.0869, night: true },
    { label: 'Marseille, date en texte', at: '2026-06-21T12:00:00Z', lat: 43.44, lng: 5.22, night: false, asText: true },
    { label: 'entre coucher et crépuscule', at: '2026-03-20T18:45:00Z', lat: 48.4472, lng: -4.4186, night: true },
    { label: 'même heure, seuil du crépuscule civil', at: '2026-03-20T18:45:00Z', lat: 48.4472, lng: -4.4186, night: false, angle: CIVIL_TWILIGHT_DEG },
  ];
  for (const { label, at, lat, lng, night, asText, angle } of cases) {
    assert.equal(isNightAt(asText ? at : utc(at), lat, lng, angle), night, label);
  }
});

test('les heures rendues sont celles du jour UTC demandé, à l’est comme à l’ouest', () => {
  for (const lng of [-4.4186, -1.6107, 0, 0.3, 5.22, 9.5]) {
    const base = utc('2026-03-20T00:00:00Z');
    const { rise, set } = solarEvent(base, 47, lng);
    assert.equal(rise.toISOString().slice(0, 10), '2026-03-20', `lever, longitude ${lng}`);
    assert.equal(set.toISOString().slice(0, 10), '2026-03-20', `coucher, longitude ${lng}`);
  }
});

test('une valeur illisible donne une réponse neutre', () => {
  const cases = [
    [NaN, 48, 2], ['pas une date', 48, 2], [undefined, 48, 2], [1e20, 48, 2],
    [utc('2026-06-21T00:00:00Z'), NaN, 2], [utc('2026-06-21T00:00:00Z'), 48, Infinity],
  ];
  for (const [time, lat, lng] of cases) assert.equal(isNightAt(time, lat, lng), false, String(time));
  assert.equal(solarEvent(NaN, 48, 2), null);
  assert.equal(solarEvent(utc('2026-06-21T00:00:00Z'), 48, NaN), null);
});
