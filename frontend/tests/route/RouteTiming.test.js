import { test } from 'node:test';
import assert from 'node:assert/strict';

import {
  createRouteTiming,
  integrateSegmentTime,
  windComponentAtDistance,
} from '../../src/js/route/RouteTiming.js';
import { EARTH_RADIUS_NM } from '../../src/js/utils/geo.js';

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

// Route droite sur l'équateur : les distances y sont exactes.
const eastRoute = (...nms) => nms.map((nm) => ({ lat: 0, lng: (nm / EARTH_RADIUS_NM) * (180 / Math.PI) }));
const constraints = (...pairs) => pairs.map(([distanceNm, altitudeFt], index) => ({ id: `c${index}`, distanceNm, altitudeFt }));

test('le long du plan : la descente de 2000 ft à 500 ft/min et 80 kt prend les 4 dernières minutes et 0,4 L', () => {
  const aircraft = { groundSpeedKt: 80, fuelBurnLph: 6, climbRateFpm: 500, descentRateFpm: 500 };
  // 16 NM : le TOD tombe à 16 − 5⅓ NM, sur une limite de pas.
  const timing = createRouteTiming({
    aircraft,
    routePoints: eastRoute(0, 16),
    verticalPlan: { climbRateFpm: 500, descentRateFpm: 500, constraints: constraints([0, 2000], [16, 0]), alternateConstraint: null },
    useForecastWind: false,
    windSamples: null,
  });
  const leg = timing.segment(0, 16);
  near(leg.phases.descent.min, 4, 'minutes de descente', 1e-6);
  near(leg.phases.descent.fuelL, 0.4, 'carburant de descente', 1e-6);
  near(leg.phases.level.min, 8, 'palier avant le TOD', 1e-6);
  near(leg.segMin, 12, 'total', 1e-6);
});

test('montée : vitesse vraie et débit de la montée, phase lue sur la pente du plan', () => {
  const aircraft = {
    groundSpeedKt: 100,
    fuelBurnLph: 20,
    performance: { climb: { seaLevelRateFpm: 500, seaLevelBurnLph: 40, ceilingFt: 0, indicatedSpeedKt: 60 } },
  };
  const timing = createRouteTiming({
    aircraft,
    routePoints: eastRoute(0, 20),
    verticalPlan: { constraints: constraints([0, 0], [20, 1000]) },
    useForecastWind: false,
  });
  const leg = timing.segment(0, 20);
  // 1000 ft à 500 ft/min : 2 min, à un pas d'intégration près (le TOC tombe entre deux pas).
  assert.ok(Math.abs(leg.phases.climb.min - 2) < 0.25, `montée d'environ 2 min : ${leg.phases.climb.min}`);
  near(leg.phases.climb.fuelL / leg.phases.climb.min * 60, 40, 'débit de montée', 1e-9);
  near(leg.phases.level.fuelL / leg.phases.level.min * 60, 20, 'débit de croisière', 1e-9);
  assert.equal(leg.phases.descent.min, 0);
});

test('vent prévu : vitesse sol = vitesse propre + composante le long de la route, plancher 20 kt', () => {
  const aircraft = { groundSpeedKt: 100, fuelBurnLph: 30 };
  const at = (componentKt) => [{ distanceNm: 0, componentKt }, { distanceNm: 10, componentKt }];
  for (const [label, componentKt, minutes] of [
    ['vent arrière 20 kt', 20, 5],
    ['vent de face 30 kt', -30, 60 / 7],
    ['calme', 0, 6],
    ['vent de face 90 kt : plancher', -90, 30],
  ]) {
    const base = { aircraft, routePoints: eastRoute(0, 10), verticalPlan: { constraints: [] }, windSamples: at(componentKt) };
    near(createRouteTiming({ ...base, useForecastWind: true }).segment(0, 10).segMin, minutes, label, 1e-9);
    near(createRouteTiming({ ...base, useForecastWind: false }).segment(0, 10).segMin, 6, `${label}, vent non demandé`, 1e-9);
  }
});

test('dégagement : palier à l’altitude de sa consigne, jamais de vent', () => {
  const aircraft = {
    groundSpeedKt: 90,
    defaultAltitudeFt: 0,
    performance: { cruise: { selectedProfileId: 'p', profiles: [{ id: 'p', entries: [{ altitudeFt: 0, speedKt: 100, burnLph: 20 }, { altitudeFt: 10000, speedKt: 140, burnLph: 30 }] }] } },
  };
  const windSamples = [{ distanceNm: 0, componentKt: -50 }, { distanceNm: 30, componentKt: -50 }];
  const base = { aircraft, routePoints: eastRoute(0, 10), useForecastWind: true, windSamples };
  const withConstraint = createRouteTiming({ ...base, verticalPlan: { constraints: [], alternateConstraint: { distanceRatio: 0.5, altitudeFt: 5000 } } });
  near(withConstraint.segment(10, 12, true).segMin, 6, 'à 5000 ft : 120 kt', 1e-9);
  near(withConstraint.segment(10, 12, true).fuelL, 2.5, 'à 5000 ft : 25 L/h', 1e-9);
  const without = createRouteTiming({ ...base, verticalPlan: { constraints: constraints([0, 0], [10, 0]), alternateConstraint: null } });
  near(without.segment(10, 10, true).segMin, 6, 'altitude par défaut : 100 kt', 1e-9);
  near(without.segment(0, 10).segMin, 12, 'la route principale prend le vent : 50 kt', 1e-9);
});
