import { test } from 'node:test';
import assert from 'node:assert/strict';

import {
  createRouteTiming,
  integrateSegmentTime,
  windComponentAtDistance,
} from '../../src/js/route/RouteTiming.js';

const near = (actual, expected, label, tolerance = 1e-9) => assert.ok(
  Math.abs(actual - expected) <= tolerance, `${label} : ${actual} au lieu de ${expected}`,
);
const constant = (groundSpeedKt, fuelBurnLph = 0, phase = 'level') => () => ({ groundSpeedKt, fuelBurnLph, phase });

test('composante du vent le long de la route', () => {
  const samples = [{ distanceNm: 0, componentKt: -20 }, { distanceNm: 10, componentKt: 20 }, { distanceNm: 20, componentKt: 'x' }];
  for (const [distanceNm, expected, label] of [
    [-5, -20, 'avant le premier'],
    [0, -20, 'sur le premier'],
    [5, 0, 'au milieu'],
    [7.5, 10, 'aux trois quarts'],
    [10, 20, 'sur le deuxième'],
    [15, 10, 'vers une composante illisible (0)'],
    [30, 0, 'après le dernier'],
    [Number.NaN, 0, 'distance illisible'],
  ]) near(windComponentAtDistance(samples, distanceNm), expected, label);
  near(windComponentAtDistance([], 3), 0, 'sans échantillon');
  near(windComponentAtDistance(null, 3), 0, 'sans liste');
});

test('100 kt constants sur 10 NM : 6 minutes ; branche de longueur nulle : rien', () => {
  const leg = integrateSegmentTime(0, 10, constant(100, 30));
  near(leg.segMin, 6, 'minutes');
  near(leg.fuelL, 3, 'carburant');
  near(leg.phases.level.min, 6, 'palier');
  near(leg.fractionAtMin(3), 0.5, 'moitié du temps');

  const empty = integrateSegmentTime(4, 0, constant(100, 30));
  assert.deepEqual([empty.segMin, empty.fuelL, empty.fractionAtMin(1)], [0, 0, 0]);
});

test('deux vitesses : temps, carburant, phases et fractions du temps', () => {
  // 12 NM en deux pas : 6 NM à 60 kt et 40 L/h en montée, puis 6 NM à 120 kt et 20 L/h.
  const performance = (distanceNm) => (distanceNm < 6
    ? { groundSpeedKt: 60, fuelBurnLph: 40, phase: 'climb' }
    : { groundSpeedKt: 120, fuelBurnLph: 20 });
  const leg = integrateSegmentTime(0, 12, performance, [], 2);
  near(leg.segMin, 9, 'minutes');
  near(leg.fuelL, 5, 'carburant');
  near(leg.phases.climb.min, 6, 'montée min');
  near(leg.phases.climb.fuelL, 4, 'montée L');
  near(leg.phases.level.min, 3, 'palier min');
  near(leg.phases.level.fuelL, 1, 'palier L');
  for (const [minutes, fraction] of [[-1, 0], [0, 0], [3, 0.25], [6, 0.5], [7.5, 0.75], [9, 1], [10, 1]]) {
    near(leg.fractionAtMin(minutes), fraction, `${minutes} min`);
  }
});

test('vent : plancher de 20 kt, et une branche qui accélère passe la moitié du temps avant mi-distance', () => {
  const headwind = integrateSegmentTime(0, 10, constant(60, 30), [{ distanceNm: 0, componentKt: -100 }]);
  near(headwind.segMin, 30, 'minutes au plancher');
  near(headwind.fuelL, 15, 'carburant au plancher');

  const samples = [{ distanceNm: 0, componentKt: -20 }, { distanceNm: 20, componentKt: 20 }];
  const leg = integrateSegmentTime(10, 10, constant(100), samples);
  near(leg.segMin, 30 * Math.log(1.2), 'minutes', 1e-4);
  assert.ok(leg.fractionAtMin(leg.segMin / 2) < 0.5, 'plus lente au début : la moitié du temps tombe avant mi-distance');

  // Sans échantillon la vitesse n'a pas de plancher.
  near(integrateSegmentTime(0, 1, constant(10)).segMin, 6, 'lent sans vent');
});

test('instantané de la route : palier à la vitesse de l’avion, dégagement compris', () => {
  const aircraft = { groundSpeedKt: 90, fuelBurnLph: 27, defaultAltitudeFt: 2500 };
  const timing = createRouteTiming({ aircraft });
  near(timing.segment(0, 30).segMin, 20, 'branche');
  near(timing.segment(30, 15, true).segMin, 10, 'dégagement');
  near(timing.segment(0, 30).fuelL, 9, 'carburant');
});
