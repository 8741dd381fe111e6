import { test } from 'node:test';
import assert from 'node:assert/strict';

import {
  HEADING_SMOOTH_TIME, flightAircraftNoseAnchor, flightAircraftScreenRotation, flightCameraShouldApply,
  flightMapCameraOptions, flightTrackUpCameraModel, flightVectorGeometry, metersToFeet, smoothTrackStep,
  updateFlightAircraftVisual, vectorUnchanged, flattenVectorCoordinates,
} from '../../src/js/flight/FlightCamera.js';
import { distNM } from '../../src/js/utils/earth.js';
import { trueBearing } from '../../src/js/utils/geo.js';

const POSITION = { lat: 48.6, lng: 2.3 };

test('modèle de caméra et options : suivi, nord ou route en haut, pivot aux deux tiers', () => {
  assert.equal(flightTrackUpCameraModel(0, 844, 10, true), null);
  assert.equal(flightTrackUpCameraModel(390, Number.NaN, 10, true), null);
  assert.deepEqual(flightTrackUpCameraModel(390, 844, -10, true), { bearing: 350, pivotX: 195, pivotY: 844 * 2 / 3, translation: [0, 844 * 2 / 3 - 422] });
  assert.equal(flightTrackUpCameraModel(390, 844, Number.NaN, false).bearing, 0);
  assert.deepEqual(flightTrackUpCameraModel(390, 844, 90, false).translation, [0, 0]);

  const cases = [
    ['route en haut, suivi', 143, 'track-up', true, { bearing: 143, center: [2.3, 48.6], offset: [0, 844 / 6] }],
    ['nord en haut, suivi', 143, 'north-up', true, { bearing: 0, center: [2.3, 48.6], offset: [0, 0] }],
    ['route en haut, carte déplacée', 270, 'track-up', false, { bearing: 270, around: [2.3, 48.6] }],
    ['nord en haut, carte déplacée', 143, 'north-up', false, null],
  ];
  for (const [label, track, mode, follow, expected] of cases) {
    const options = flightMapCameraOptions(390, 844, track, mode, follow, POSITION);
    if (expected === null) {
      assert.equal(options, null, label);
      continue;
    }
    assert.equal(options.bearing, expected.bearing, label);
    assert.deepEqual([options.pitch, options.duration, options.animate], [0, 0, false], label);
    assert.deepEqual(options.center, expected.center, label);
    assert.deepEqual(options.around, expected.around, label);
    if (expected.offset) {
      assert.equal(options.offset[0], expected.offset[0], label);
      assert.ok(Math.abs(options.offset[1] - expected.offset[1]) < 1e-9, label);
    }
  }
  assert.equal(flightMapCameraOptions(390, 844, 10, 'track-up', true, { lat: Number.NaN, lng: 2 }), null);
});

test('seuils de la caméra : 0,4 px, 0,05°, ancre apparue ou disparue', () => {
  // Projection simple : 1 degré = 1000 px.
  const project = ([lng, lat]) => ({ x: lng * 1000, y: -lat * 1000 });
  const base = { bearing: 10, center: [2, 48], offset: [0, 100] };
  const cases = [
    ['première commande', null, base, true],
    ['même vue', base, { ...base }, false],
    ['0,1 px', base, { ...base, center: [2.0001, 48] }, false],
    ['1 px', base, { ...base, center: [2.001, 48] }, true],
    ['cap changé de 1°', base, { ...base, bearing: 11 }, true],
    ['cap changé de 0,01°', base, { ...base, bearing: 10.01 }, false],
    ['cap 359,99 → 0 (plus court chemin)', { ...base, bearing: 359.99 }, { ...base, bearing: 0 }, false],
    ['décalage de 0,5 px', base, { ...base, offset: [0, 100.5] }, true],
    ['centre devenu pivot', base, { bearing: 10, around: [2, 48] }, true],
    ['pas d’options', base, null, false],
  ];
  for (const [label, previous, next, expected] of cases) {
    assert.equal(flightCameraShouldApply(previous, next, project), expected, label);
  }
  // Sans projection utilisable, tout changement compte.
  assert.equal(flightCameraShouldApply(base, { ...base, center: [2.0000001, 48] }, () => null), true);
});

test('lisseur amorti critique de la route affichée', () => {
  // Sans pas de temps, rien ne bouge.
  assert.deepEqual(smoothTrackStep(10, 3, 50, 0), { value: 10, velocity: 3 });
  // Un pas : formule fermée du lisseur (ω = 2 / 0,35).
  const omega = 2 / HEADING_SMOOTH_TIME;
  const x = omega * 0.05;
  const e = 1 / (1 + x + 0.48 * x * x + 0.235 * x ** 3);
  const change = 10 - 50;
  const temp = omega * change * 0.05;
  const one = smoothTrackStep(10, 0, 50, 0.05);
  assert.ok(Math.abs(one.value - (50 + (change + temp) * e)) < 1e-12);
  assert.ok(Math.abs(one.velocity - (-omega * temp) * e) < 1e-12);
  // Le pas est borné à 0,1 s : une image perdue d'une seconde ne fait pas sauter l'angle.
  assert.deepEqual(smoothTrackStep(10, 0, 50, 1), smoothTrackStep(10, 0, 50, 0.1));
  // 350 → 10 passe par 0 (20° par le plus court), pas par 180.
  let state = { value: 350, velocity: 0 };
  const seen = [];
  for (let i = 0; i < 60; i += 1) {
    state = smoothTrackStep(state.value, state.velocity, 10, 1 / 60);
    seen.push(state.value);
  }
  assert.ok(seen.every((v) => v >= 349.9 || v <= 10.01), JSON.stringify(seen.slice(0, 5)));
  assert.ok(Math.abs(state.value - 10) < 0.6, String(state.value));
  // Amorti critique : jamais au-delà de la cible.
  state = { value: 0, velocity: 0 };
  for (let i = 0; i < 300; i += 1) {
    state = smoothTrackStep(state.value, state.velocity, 90, 1 / 60);
    assert.ok(state.value <= 90 + 1e-9, `dépassement ${state.value}`);
  }
  assert.ok(Math.abs(state.value - 90) < 0.01);
});

test('symbole : rotation à l’écran, ancre au nez, opacité à la première mise à jour', () => {
  assert.equal(flightAircraftScreenRotation(143, 'track-up'), 0);
  assert.equal(flightAircraftScreenRotation(143, 'north-up'), 143);
  assert.equal(flightAircraftScreenRotation(-10, 'north-up'), 350);
  assert.deepEqual(flightAircraftNoseAnchor(96), [48, 9]);
  assert.deepEqual(flightAircraftNoseAnchor(44), [22, 4.125]);
  const marker = { style: { opacity: '0' } };
  const rotation = { style: {} };
  assert.equal(updateFlightAircraftVisual(marker, rotation, 200, 'north-up'), 200);
  assert.equal(rotation.style.transform, 'rotate(200deg)');
  assert.equal(marker.style.opacity, '1');
  assert.ok(Math.abs(metersToFeet(762) - 2500) < 0.1);
});

test('vecteur vitesse : un trait et trois points à 2, 5 et 10 minutes le long de la route', () => {
  assert.deepEqual(flightVectorGeometry(POSITION, { moving: false, speed: 50 }, 90).features, []);
  assert.deepEqual(flightVectorGeometry(POSITION, { moving: true, speed: 50 }, Number.NaN).features, []);
  const speed = 61.73; // 120 kt
  const geometry = flightVectorGeometry(POSITION, { moving: true, speed }, 45);
  const [line, ...dots] = geometry.features;
  assert.equal(line.geometry.type, 'LineString');
  assert.deepEqual(dots.map((dot) => dot.geometry.type), ['Point', 'Point', 'Point']);
  assert.deepEqual(dots[2].geometry.coordinates, line.geometry.coordinates[1], 'le dernier point au bout du trait');
  const distances = dots.map(({ geometry: { coordinates: [lng, lat] } }) => distNM(POSITION, { lat, lng }));
  [2, 5, 10].forEach((minutes, i) => assert.ok(Math.abs(distances[i] - 2 * minutes) < 0.01, `${minutes} min : ${distances[i]}`));
  for (const dot of dots) {
    const [lng, lat] = dot.geometry.coordinates;
    assert.ok(Math.abs(trueBearing(POSITION, { lat, lng }) - 45) < 0.1);
  }
  const flat = flattenVectorCoordinates(geometry);
  assert.equal(flat.length, 10);
  assert.equal(vectorUnchanged(flat, flat.map((v) => v + 5e-7)), true);
  assert.equal(vectorUnchanged(flat, flat.map((v, i) => (i === 3 ? v + 2e-6 : v))), false);
  assert.equal(vectorUnchanged(null, flat), false);
});
