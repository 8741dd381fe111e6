import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';

import {
  CvTracker,
  Kalman1D,
  kHeadingProcessNoise,
  kMaxExtrapSeconds,
  kProcessNoise,
} from '../../src/js/flight/KalmanTracker.js';

const R = 6378137.0;
const DEG = Math.PI / 180;

function close(actual, expected, label, tolerance = 1e-12) {
  assert.ok(
    Math.abs(actual - expected) <= tolerance * Math.max(1, Math.abs(expected)),
    `${label} : ${actual} au lieu de ${expected}`,
  );
}

const covariance = (axis) => [axis.p, axis.v, axis.p00, axis.p01, axis.p10, axis.p11];

function gps(overrides) {
  return {
    lat: 45,
    lon: 0,
    accM: 1,
    speed: 10,
    speedAccM: 0.1,
    headingDeg: 90,
    headingAccDeg: 1,
    hasVel: true,
    tSec: 100,
    ...overrides,
  };
}

test('un pas du filtre à une dimension, calculé à la main', () => {
  const axis = new Kalman1D();
  axis.init(0, 10, 4, 1);
  // Prédiction sur 1 s, q = 2 : P = F·P·Fᵀ + 2·[[1/4, 1/2], [1/2, 1]].
  axis.predict(1, 2);
  covariance(axis).forEach((v, i) => close(v, [10, 10, 5.5, 2, 2, 3][i], `prédiction ${i}`));
  // Position mesurée 12, r = 5.5 : S = 11, gains 1/2 et 2/11.
  axis.updatePos(12, 5.5);
  covariance(axis).forEach((v, i) => close(v, [11, 10 + 4 / 11, 2.75, 1, 1, 29 / 11][i], `position ${i}`));
  // Vitesse mesurée v + 4, r = 15/11 : S = 4, gains 1/4 et 29/44.
  axis.updateVel(axis.v + 4, 15 / 11);
  const expected = [12, 10 + 4 / 11 + 29 / 11, 2.5, 15 / 44, 15 / 44, 435 / 484];
  covariance(axis).forEach((v, i) => close(v, expected[i], `vitesse ${i}`));
});

test('premier point : origine, échelles, vitesse et pose extrapolée bornée à 3 s', () => {
  const tracker = new CvTracker();
  assert.equal(tracker.initialized, false);
  assert.equal(tracker.project(100), null);
  tracker.onGps(gps({}));
  assert.equal(tracker.initialized, true);
  close(tracker.mPerDegLat, R * DEG, 'mètres par degré de latitude');
  close(tracker.mPerDegLon, R * Math.cos(45 * DEG) * DEG, 'mètres par degré de longitude');
  // accM 1 relevé à 3 m, speedAccM 0.1 relevé à 0.5 m/s.
  assert.deepEqual([tracker.east.p00, tracker.east.p11], [9, 0.25]);
  close(tracker.east.v, 10, 'vitesse est');
  const at1 = tracker.project(101);
  close(at1.lon, 10 / tracker.mPerDegLon, 'longitude à 1 s');
  close(at1.lat, 45, 'latitude à 1 s');
  close(at1.trackDeg, 90, 'route');
  assert.equal(at1.moving, true);
  const at3 = tracker.project(100 + kMaxExtrapSeconds);
  const at10 = tracker.project(110);
  assert.deepEqual(at10, at3, 'au-delà de 3 s la pose se fige');
  assert.deepEqual(tracker.project(99), tracker.project(100), 'jamais avant le dernier point');
});

test('route 2° contre une estimation de 358° : +4°, pas −356°', () => {
  const tracker = new CvTracker();
  tracker.onGps(gps({ headingDeg: 358, headingAccDeg: 2 }));
  tracker.onGps(gps({ headingDeg: 2, headingAccDeg: 2, tSec: 101 }));
  // Prédiction sur 1 s (qHeading 6) : p00 = 4 + 900 + 1.5 ; mesure 362, r = 4.
  const expected = 358 + (4 * 905.5) / 909.5 - 360;
  close(tracker.project(101).trackDeg, expected, 'route filtrée');
  assert.ok(tracker.project(101).trackDeg < 4);
});

test('sans vitesse, le filtre de route ne bouge pas et la route suit la vitesse', () => {
  const tracker = new CvTracker();
  tracker.onGps(gps({ hasVel: false, headingDeg: 90 }));
  tracker.onGps(gps({ hasVel: false, headingDeg: 90, lat: 45 + 20 / (R * DEG), tSec: 101 }));
  assert.equal(tracker.trackActive, false);
  const pose = tracker.project(101);
  assert.ok(tracker.north.v > 0);
  close(pose.trackDeg, Math.atan2(tracker.east.v, tracker.north.v) / DEG, 'route de la vitesse');
  // Route absente (négative) ou illisible : même chose, et jamais de boucle sans fin.
  tracker.onGps(gps({ headingDeg: -1, tSec: 102 }));
  tracker.onGps(gps({ headingDeg: Infinity, tSec: 103 }));
  assert.equal(tracker.trackActive, false);
});

test('écarts de temps bornés : 0 s devient 1 ms, plus de 5 s devient 5 s', () => {
  for (const [label, gap, bounded] of [
    ['même instant', 0, 0.001],
    ['temps qui recule', -2, 0.001],
    ['trou de 60 s', 60, 5],
  ]) {
    const tracker = new CvTracker();
    tracker.onGps(gps({ hasVel: false }));
    const reference = new Kalman1D();
    reference.init(0, 0, 9, 900);
    reference.predict(bounded, kProcessNoise);
    reference.updatePos(0, 9);
    tracker.onGps(gps({ hasVel: false, tSec: 100 + gap }));
    covariance(tracker.east).forEach((v, i) => close(v, covariance(reference)[i], `${label} ${i}`));
  }
});

test('l’antiméridien n’est pas un saut de 360°', () => {
  const tracker = new CvTracker();
  tracker.onGps(gps({ lat: 0, lon: 179.9999, headingDeg: 90, speed: 20 }));
  tracker.onGps(gps({ lat: 0, lon: -179.9999, headingDeg: 90, speed: 20, tSec: 101 }));
  const pose = tracker.project(101);
  assert.ok(Math.abs(pose.lon) > 179.999, `longitude ${pose.lon}`);
  assert.ok(pose.speed < 40, `vitesse ${pose.speed}`);
});

test('incertitude illisible : la plus grande admise, jamais un NaN', () => {
  const tracker = new CvTracker();
  tracker.onGps(gps({ accM: NaN, speedAccM: undefined, headingAccDeg: null }));
  assert.deepEqual([tracker.east.p00, tracker.east.p11, tracker.track.p00], [100 ** 2, 50 ** 2, 45 ** 2]);
  tracker.onGps(gps({ accM: NaN, tSec: 101 }));
  assert.ok(Number.isFinite(tracker.project(101).lat));
});

// Un vol d'essai : virage, arrêt, pertes de vitesse et de route, trous de 4 s et de 8 s, même instant.
function flightScenario() {
  const fixes = [];
  let t = 1000;
  for (let i = 0; i < 40; i += 1) {
    const heading = (350 + i * 7) % 360;
    const noisy = Math.sin(i * 1.7) * 3;
    const fix = {
      lat: 43.6 + Math.min(i, 28) * 0.0004 + Math.cos(i) * 1e-6,
      lon: 1.45 + Math.min(i, 28) * 0.0003 + Math.sin(i * 0.9) * 1e-6,
      accM: 4 + Math.abs(noisy),
      speed: i > 28 ? 0.2 : 45 + noisy,
      speedAccM: 0.8,
      headingDeg: i % 9 === 4 ? -1 : heading + noisy,
      headingAccDeg: 3 + Math.abs(noisy),
      hasVel: i % 11 !== 5,
      tSec: t,
      projectAt: [t, t + 0.5, t + 7],
    };
    fixes.push(fix);
    t += i === 12 ? 4 : i === 25 ? 8 : i === 18 ? 0 : 1;
  }
  return fixes;
}

test('un vol entier contre l’oracle numpy (forme matricielle générale)', () => {
  const fixes = flightScenario();
  const oracle = fileURLToPath(new URL('../../../tests/tools/kalman_oracle.py', import.meta.url));
  // Le Python de Debian : c'est lui qui porte python3-numpy (paquet des essais).
  const output = execFileSync('/usr/bin/python3', [oracle], {
    input: JSON.stringify({ q: kProcessNoise, qHeading: kHeadingProcessNoise, fixes }),
  });
  const { steps } = JSON.parse(output.toString());
  assert.equal(steps.length, fixes.length);
  const tracker = new CvTracker();
  fixes.forEach((fix, i) => {
    tracker.onGps(fix);
    const step = steps[i];
    covariance(tracker.east).forEach((v, k) => close(v, step.east[k], `point ${i} est ${k}`, 1e-9));
    covariance(tracker.north).forEach((v, k) => close(v, step.north[k], `point ${i} nord ${k}`, 1e-9));
    assert.equal(tracker.trackActive, step.track !== null, `point ${i} filtre de route`);
    if (step.track) covariance(tracker.track).forEach((v, k) => close(v, step.track[k], `point ${i} route ${k}`, 1e-9));
    close(tracker.originLat, step.origin[0], `point ${i} origine lat`, 1e-12);
    close(tracker.originLon, step.origin[1], `point ${i} origine lon`, 1e-12);
    fix.projectAt.forEach((at, k) => {
      const pose = tracker.project(at);
      const expected = step.poses[k];
      for (const key of ['lat', 'lon', 'speed', 'trackDeg']) close(pose[key], expected[key], `point ${i} pose ${k} ${key}`, 1e-9);
      assert.equal(pose.moving, expected.moving, `point ${i} pose ${k} en mouvement`);
    });
  });
  // Le vol passe bien par l'arrêt : la fin du vol est sous le seuil de mouvement.
  assert.ok(steps.some((step) => step.poses.some((pose) => !pose.moving)));
});
