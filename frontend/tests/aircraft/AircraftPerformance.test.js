import { test } from 'node:test';
import assert from 'node:assert/strict';

import {
  cruiseEnduranceRange, findCruiseProfile, fuelPlan, glideDistanceNm, indicatedToTrueSpeedKt, interpolateClimb,
  interpolateDescent, navigationPerformance, phasePerformance, resolveCruise, totalFuelCapacityL, usableFuelL,
  verticalGradient,
} from '../../src/js/aircraft/AircraftPerformance.js';
import { assertAllFinite, BROKEN_NUMBERS, BROKEN_PROFILES } from '../support/finite.js';

const near = (actual, expected, tolerance, label) => {
  assert.ok(Math.abs(actual - expected) <= tolerance, `${label} : ${actual} au lieu de ${expected} ± ${tolerance}`);
};

const climbBlock = (block) => ({ performance: { climb: block } });
const cruiseTable = (entries, extra = {}) => ({
  performance: { cruise: { selectedProfileId: '', profiles: [{ id: 'c', name: '', entries }] } },
  ...extra,
});
const tanks = (...list) => ({ fuel: { tanks: list } });

test('montée et descente interpolées entre le niveau de la mer et le plafond', () => {
  const linear = { seaLevelRateFpm: 1000, ceilingRateFpm: 500, ceilingFt: 10000, seaLevelBurnLph: 40, ceilingBurnLph: 30 };
  const cases = [
    ['mi-plafond', linear, 5000, { rateFpm: 750, burnLph: 35 }],
    ['au-dessus du plafond', linear, 12000, { rateFpm: 500, burnLph: 30 }],
    ['niveau de la mer', linear, 0, { rateFpm: 1000, burnLph: 40 }],
    ['altitude négative = mer', linear, -500, { rateFpm: 1000, burnLph: 40 }],
    ['altitude texte = mer', linear, 'abc', { rateFpm: 1000, burnLph: 40 }],
    ['plafond nul : valeurs du sol partout', { ...linear, ceilingFt: 0 }, 8000, { rateFpm: 1000, burnLph: 40 }],
    ['seul le taux au plafond', { ceilingRateFpm: 300, ceilingFt: 6000 }, 3000, { rateFpm: 150, burnLph: 0 }],
    ['aucun taux : inconnu', { seaLevelBurnLph: 30, ceilingFt: 10000 }, 5000, null],
    ['taux négatifs : inconnu', { seaLevelRateFpm: -700, ceilingRateFpm: -1 }, 5000, null],
    ['bloc absent', undefined, 5000, null],
  ];
  for (const [label, block, altitude, expected] of cases) {
    assert.deepEqual(interpolateClimb(climbBlock(block), altitude), expected, `montée, ${label}`);
    assert.deepEqual(interpolateDescent({ performance: { descent: block } }, altitude), expected, `descente, ${label}`);
  }
});

test('choix du profil de croisière', () => {
  const profile = {
    performance: { cruise: { selectedProfileId: 'eco', profiles: [{ id: 'fast', entries: [] }, { id: 'eco', entries: [] }] } },
  };
  const cases = [
    ['le sélectionné par défaut', profile, undefined, 'eco'],
    ['null = le sélectionné', profile, null, 'eco'],
    ['par identifiant', profile, 'fast', 'fast'],
    ['identifiant inconnu : le premier', profile, 'nope', 'fast'],
    ['sélection inconnue : le premier', { performance: { cruise: { selectedProfileId: 'x', profiles: [{ id: 'a' }] } } }, undefined, 'a'],
  ];
  for (const [label, input, id, expected] of cases) assert.equal(findCruiseProfile(input, id)?.id, expected, label);
  assert.equal(findCruiseProfile({ performance: { cruise: { profiles: [] } } }), null, 'sans profil');
  assert.equal(findCruiseProfile(null), null, 'sans document');
});

test('croisière interpolée, triée, sans extrapolation ni zéro mesuré', () => {
  const outOfOrder = cruiseTable([
    { altitudeFt: 10000, speedKt: 140, burnLph: 30 },
    { altitudeFt: 0, speedKt: 100, burnLph: 20 },
    { altitudeFt: 'haut', speedKt: 999, burnLph: 999 },
  ]);
  const holes = cruiseTable([
    { altitudeFt: 0, speedKt: 100, burnLph: 0 },
    { altitudeFt: 5000, speedKt: 0, burnLph: 30 },
    { altitudeFt: 10000, speedKt: 140, burnLph: 0 },
  ]);
  const twins = cruiseTable([
    { altitudeFt: 0, speedKt: 90, burnLph: 18 },
    { altitudeFt: 4000, speedKt: 100, burnLph: 20 },
    { altitudeFt: 4000, speedKt: 110, burnLph: 22 },
    { altitudeFt: 8000, speedKt: 130, burnLph: 26 },
  ]);
  const cases = [
    ['désordre trié, milieu', outOfOrder, { altitudeFt: 5000 }, { speedKt: 120, burnLph: 25 }],
    ['sous la plus basse', outOfOrder, { altitudeFt: -200 }, { speedKt: 100, burnLph: 20 }],
    ['au-dessus de la plus haute', outOfOrder, { altitudeFt: 15000 }, { speedKt: 140, burnLph: 30 }],
    ['vitesse sur ses lignes remplies', holes, { altitudeFt: 2500, valueKey: 'speedKt' }, { speedKt: 110, burnLph: 0 }],
    ['vitesse à 7 500 ft', holes, { altitudeFt: 7500, valueKey: 'speedKt' }, { speedKt: 130, burnLph: 0 }],
    ['débit sur sa seule ligne', holes, { altitudeFt: 7500, valueKey: 'burnLph' }, { speedKt: 0, burnLph: 30 }],
    ['deux entrées à la même altitude : la seconde', twins, { altitudeFt: 4000 }, { speedKt: 110, burnLph: 22 }],
    ['une seule entrée partout', cruiseTable([{ altitudeFt: 3000, speedKt: 95, burnLph: 21 }]), { altitudeFt: 9000 }, { speedKt: 95, burnLph: 21 }],
  ];
  for (const [label, profile, options, expected] of cases) assert.deepEqual(resolveCruise(profile, options), expected, label);
  assert.equal(resolveCruise(cruiseTable([])), null, 'sans entrée');
  assert.equal(resolveCruise(cruiseTable([{ altitudeFt: 0, speedKt: 0, burnLph: 20 }]), { valueKey: 'speedKt' }), null, 'aucune vitesse remplie');
});

test('contenance, carburant utilisable, autonomie et distance franchissable', () => {
  const two = tanks({ capacityL: 130, unusableL: 5 }, { capacityL: 60 });
  assert.equal(totalFuelCapacityL(two), 190);
  assert.equal(usableFuelL(two), 185);
  assert.equal(usableFuelL(tanks({ capacityL: 10, unusableL: 30 })), 0, 'inutilisable plus grand que la contenance');
  assert.equal(totalFuelCapacityL({}), 0);
  const cases = [
    ['150 L à 30 L/h et 100 kt', { speedKt: 100, burnLph: 30 }, { enduranceH: 5, rangeNm: 500 }],
    ['vitesse nulle', { speedKt: 0, burnLph: 30 }, { enduranceH: 5, rangeNm: null }],
    ['débit nul', { speedKt: 100, burnLph: 0 }, { enduranceH: null, rangeNm: null }],
    ['sans entrée', null, { enduranceH: null, rangeNm: null }],
  ];
  for (const [label, entry, expected] of cases) {
    assert.deepEqual(cruiseEnduranceRange(tanks({ capacityL: 160, unusableL: 10 }), entry), expected, label);
  }
  assert.deepEqual(cruiseEnduranceRange({}, { speedKt: 100, burnLph: 30 }), { enduranceH: null, rangeNm: null }, 'sans réservoir');
});

test('bilan carburant', () => {
  const consumption = { taxiTakeoffL: 8, holdingMin: 10, landingL: 4, contingencyPercent: 5 };
  const base = {
    fuelBurnLph: 30,
    fuel: { tanks: [{ capacityL: 190, unusableL: 5 }], consumption },
  };
  const with45 = { ...base, fuel: { ...base.fuel, consumption: { ...consumption, reserveMin: 45 } } };
  const cases = [
    ['120 min à 30 L/h', base, { flightTimeMin: 120 },
      { tripL: 60, holdingL: 5, reserveL: 15, contingencyL: 3, totalL: 95, remainingL: 90, exceedsUsable: false, contingencyPercent: 5 }],
    ['délestage intégré, dégagement, réserve 45 min', with45, { flightTimeMin: 120, tripL: 40, alternateL: 6 },
      { tripL: 40, alternateL: 6, reserveL: 22.5, contingencyL: 2, totalL: 87.5, reserveMin: 45 }],
    ['vent déjà compté', base, { flightTimeMin: 120, windAccounted: true },
      { contingencyL: 0, contingencyPercent: 0, configuredContingencyPercent: 5, totalL: 92, windAccounted: true }],
    ['délestage négatif : calculé sur le temps', base, { flightTimeMin: 60, tripL: -5 }, { tripL: 30 }],
    ['temps de vol texte : délestage nul', base, { flightTimeMin: 'abc' }, { tripL: 0, flightTimeMin: 0, totalL: 32 }],
    ['temps négatif : délestage nul', base, { flightTimeMin: -60 }, { tripL: 0 }],
    ['au-delà de l’utilisable', base, { flightTimeMin: 360 }, { tripL: 180, totalL: 221, remainingL: -36, exceedsUsable: true }],
    ['sans réservoir, débit plat de 24 L/h', { fuelBurnLph: 24 }, { flightTimeMin: 60 },
      { tripL: 24, usableL: 0, remainingL: null, exceedsUsable: false, contingencyPercent: 10, reserveMin: 30 }],
    ['débit de la croisière choisie', {
      fuelBurnLph: 99, ...cruiseTable([{ altitudeFt: 0, speedKt: 100, burnLph: 20 }, { altitudeFt: 8000, speedKt: 120, burnLph: 28 }]),
    }, { flightTimeMin: 60, cruiseAltitudeFt: 4000 }, { cruiseBurnLph: 24, tripL: 24 }],
    ['croisière sans débit : débit plat', { fuelBurnLph: 18, ...cruiseTable([{ altitudeFt: 0, speedKt: 100, burnLph: 0 }]) },
      { flightTimeMin: 60 }, { cruiseBurnLph: 18 }],
    ['sans débit du tout', {}, { flightTimeMin: 60 }, { cruiseBurnLph: 0, totalL: 0 }],
  ];
  for (const [label, profile, options, expected] of cases) {
    const plan = fuelPlan(profile, options);
    for (const [key, value] of Object.entries(expected)) assert.equal(plan[key], value, `${label} : ${key}`);
    assertAllFinite(plan, label);
  }
  assert.deepEqual(Object.keys(fuelPlan({})), [
    'taxiTakeoffL', 'tripL', 'holdingL', 'landingL', 'alternateL', 'reserveL', 'contingencyL', 'totalL', 'usableL',
    'remainingL', 'exceedsUsable', 'cruiseBurnLph', 'flightTimeMin', 'holdingMin', 'reserveMin', 'contingencyPercent',
    'configuredContingencyPercent', 'windAccounted',
  ]);
  for (const input of [null, undefined, 'abc', [], 3]) assert.equal(fuelPlan(input), null, `sans profil : ${input}`);
});

// EASA Part-NCO (NCO.OP.125) : en VFR de jour, au moins 30 minutes de vol à l'altitude de
// croisière normale après l'arrivée ; de nuit 45 minutes. Réserve = débit de croisière × durée.
test('réserve finale selon la Part-NCO', () => {
  const cases = [
    ['jour VFR par défaut', undefined, 30],
    ['30 min', 30, 30],
    ['entre les deux : 30', 40, 30],
    ['nuit', 45, 45],
    ['plus de 45 : 45', 60, 45],
    ['négatif : 30', -45, 30],
  ];
  for (const [label, reserveMin, minutes] of cases) {
    const plan = fuelPlan({ fuelBurnLph: 36, fuel: { consumption: { reserveMin } } }, { flightTimeMin: 0 });
    assert.equal(plan.reserveMin, minutes, label);
    assert.equal(plan.reserveL, 36 * minutes / 60, label);
  }
});

test('distance de plané', () => {
  const feetPerNm = 1852 / 0.3048;
  const cases = [
    ['finesse donnée', { glideRatio: 10 }, 6000, 10 * 6000 / feetPerNm],
    ['finesse prioritaire', { glideRatio: 8, speedKt: 65, sinkRateFpm: 700 }, 3000, 8 * 3000 / feetPerNm],
    ['finesse de la vitesse et du taux de chute', { speedKt: 65, sinkRateFpm: 650 }, 3000, 65 * 3000 / 650 / 60],
    ['hauteur négative', { glideRatio: 9 }, -100, 0],
  ];
  for (const [label, glide, height, expected] of cases) near(glideDistanceNm({ performance: { glide } }, height), expected, 1e-9, label);
  assert.equal(glideDistanceNm({ performance: { glide: { speedKt: 65 } } }, 3000), null, 'sans taux de chute');
  assert.equal(glideDistanceNm({}, 3000), null, 'sans bloc');
});

test('chiffres de navigation et leurs replis', () => {
  const fast = { id: 'fast', entries: [{ altitudeFt: 0, speedKt: 130, burnLph: 34 }] };
  const eco = { id: 'eco', entries: [{ altitudeFt: 0, speedKt: 105, burnLph: 24 }] };
  const profile = {
    groundSpeedKt: 110, climbRateFpm: 700, descentRateFpm: 600, fuelBurnLph: 30, fuelCapacityL: 110, defaultAltitudeFt: 6000,
    performance: {
      climb: { seaLevelRateFpm: 800, ceilingRateFpm: 400, ceilingFt: 12000 },
      cruise: { selectedProfileId: 'fast', profiles: [fast, eco] },
    },
    fuel: { tanks: [{ capacityL: 120, unusableL: 4 }] },
  };
  assert.deepEqual(navigationPerformance(profile), {
    groundSpeedKt: 130, climbRateFpm: 600, descentRateFpm: 600, fuelBurnLph: 34, fuelCapacityL: 116,
  }, 'altitude par défaut du profil');
  assert.equal(navigationPerformance(profile, 0).climbRateFpm, 800, 'altitude donnée');
  const before = structuredClone(profile);
  const switched = { ...profile, performance: { ...profile.performance, cruise: { selectedProfileId: 'eco', profiles: [fast, eco] } } };
  assert.equal(navigationPerformance(switched).groundSpeedKt, 105, 'croisière « eco » choisie');
  assert.deepEqual(profile, before, 'le profil n’est jamais modifié');
  assert.equal(switched.groundSpeedKt, 110, 'valeur plate gardée');
  const cases = [
    ['valeurs plates', { groundSpeedKt: 95, climbRateFpm: 650, descentRateFpm: 450, fuelBurnLph: 22, fuelCapacityL: 80 },
      { groundSpeedKt: 95, climbRateFpm: 650, descentRateFpm: 450, fuelBurnLph: 22, fuelCapacityL: 80 }],
    ['rien', {}, { groundSpeedKt: 120, climbRateFpm: 500, descentRateFpm: 500, fuelBurnLph: 0, fuelCapacityL: 0 }],
    ['valeurs invalides', { groundSpeedKt: 'abc', climbRateFpm: -3, fuelBurnLph: 'zz', fuelCapacityL: -1 },
      { groundSpeedKt: 120, climbRateFpm: 500, descentRateFpm: 500, fuelBurnLph: 0, fuelCapacityL: 0 }],
    ['réservoirs prioritaires sur la contenance plate', { fuelCapacityL: 200, fuel: { tanks: [{ capacityL: 50, unusableL: 2 }] } },
      { groundSpeedKt: 120, climbRateFpm: 500, descentRateFpm: 500, fuelBurnLph: 0, fuelCapacityL: 48 }],
  ];
  for (const [label, input, expected] of cases) assert.deepEqual(navigationPerformance(input, 0), expected, label);
});

// Atmosphère type OACI (Doc 7488) calculée ici à partir de ses constantes publiées, sans le code
// testé : g0 = 9,80665 m/s², R = 287,05287 J/(kg·K), T0 = 288,15 K, gradient 6,5 K/km jusqu'à
// 11 km puis 216,65 K ; densité relative σ = (T/T0)^(g0/(R·L) - 1) puis exp(-g0·Δh/(R·T11)).
const G0 = 9.80665;
const R_AIR = 287.05287;
const T0 = 288.15;
const LAPSE = 0.0065;
const T11 = 216.65;
function isaDensityRatio(altitudeFt) {
  const h = altitudeFt * 0.3048;
  const exponent = G0 / (R_AIR * LAPSE) - 1;
  if (h <= 11000) return ((T0 - LAPSE * h) / T0) ** exponent;
  return (T11 / T0) ** exponent * Math.exp(-G0 * (h - 11000) / (R_AIR * T11));
}
// Quelques densités relatives de la table de l'atmosphère type (4 décimales publiées).
const ISA_TABLE_SIGMA = [[0, 1], [2000, 0.9428], [5000, 0.8617], [10000, 0.7385], [20000, 0.5328], [40000, 0.2462]];

test('vitesse vraie en atmosphère type', () => {
  near(indicatedToTrueSpeedKt(75, 5000), 80.8, 0.05, '75 kt à 5 000 ft');
  for (const altitudeFt of [0, 1000, 5000, 10000, 20000, 36089, 40000, 50000]) {
    near(indicatedToTrueSpeedKt(100, altitudeFt), 100 / Math.sqrt(isaDensityRatio(altitudeFt)), 1e-3, `formules, ${altitudeFt} ft`);
  }
  for (const [altitudeFt, sigma] of ISA_TABLE_SIGMA) {
    // Tolérance : l'arrondi à la quatrième décimale de σ, sur la vitesse en 1/√σ.
    const trueKt = 100 / Math.sqrt(sigma);
    near(indicatedToTrueSpeedKt(100, altitudeFt), trueKt, trueKt * 0.00005 / sigma, `table, ${altitudeFt} ft`);
  }
  const neutral = [
    ['altitude négative', 75, -500, 75],
    ['altitude texte', 75, 'abc', 75],
    ['vitesse texte', 'abc', 5000, 0],
    ['vitesse négative', -75, 5000, 0],
    ['vitesse à virgule', '75,0', 0, 75],
  ];
  for (const [label, speed, altitude, expected] of neutral) assert.equal(indicatedToTrueSpeedKt(speed, altitude), expected, label);
  assert.equal(indicatedToTrueSpeedKt(75, Number.MAX_VALUE), null, 'densité nulle : pas de vitesse');
});

test('chiffres de phase : vitesse vraie et débit des blocs', () => {
  const profile = {
    groundSpeedKt: 110, fuelBurnLph: 30,
    performance: {
      climb: { indicatedSpeedKt: 75, seaLevelRateFpm: 700, seaLevelBurnLph: 38 },
      descent: { indicatedSpeedKt: 0, seaLevelRateFpm: 500, seaLevelBurnLph: 0 },
    },
  };
  const climb = phasePerformance(profile, 5000, 'climb');
  near(climb.groundSpeedKt, 75 / Math.sqrt(isaDensityRatio(5000)), 1e-3, 'montée : vitesse vraie');
  assert.equal(climb.fuelBurnLph, 38, 'montée : débit du bloc');
  assert.equal(climb.climbRateFpm, 700);
  const cases = [
    ['descente sans vitesse ni débit', 'descent', { groundSpeedKt: 110, fuelBurnLph: 30, descentRateFpm: 500 }],
    ['palier', 'level', { groundSpeedKt: 110, fuelBurnLph: 30, climbRateFpm: 700 }],
    ['phase inconnue = palier', 'virage', { groundSpeedKt: 110, fuelBurnLph: 30 }],
    ['phase par défaut', undefined, { groundSpeedKt: 110 }],
  ];
  for (const [label, phase, expected] of cases) {
    const figures = phasePerformance(profile, 5000, phase);
    for (const [key, value] of Object.entries(expected)) assert.equal(figures[key], value, `${label} : ${key}`);
  }
});

test('pente moyenne intégrée le long du taux qui décroît', () => {
  // 80 kt, taux de 1 000 ft/min au sol à 500 ft/min à 10 000 ft : temps = ∫ dh / (1000 - 0,05 h)
  // = 20 ln 2 min, distance = 80 × 20 ln 2 / 60 NM.
  const falling = {
    groundSpeedKt: 80,
    performance: { climb: { indicatedSpeedKt: 0, seaLevelRateFpm: 1000, ceilingRateFpm: 500, ceilingFt: 10000 } },
  };
  const reference = 10000 / (80 * 20 * Math.LN2 / 60);
  near(verticalGradient(falling, 0, 10000, 'climb'), reference, reference * 1e-4, 'montée de 0 à 10 000 ft');
  near(verticalGradient(falling, 10000, 0, 'climb'), reference, reference * 1e-4, 'même pente dans l’autre sens');
  const zeroCeiling = { groundSpeedKt: 80, performance: { climb: { seaLevelRateFpm: 1000, ceilingRateFpm: 0, ceilingFt: 10000 } } };
  const constant = { groundSpeedKt: 120, descentRateFpm: 600 };
  const cases = [
    ['altitudes égales', falling, 1000, 1000, 'climb', 1],
    ['plafond à taux nul, au-dessus', zeroCeiling, 11000, 12000, 'climb', 0],
    ['plafond à taux nul, jusqu’au plafond', zeroCeiling, 0, 10000, 'climb', 0],
    ['descente à taux constant', constant, 6000, 1000, 'descent', 600 / 2],
    ['phase inconnue : taux de descente', constant, 1000, 3000, 'palier', 600 / 2],
    ['altitudes négatives égales', falling, -500, 'abc', 'climb', 1],
  ];
  for (const [label, profile, from, to, phase, expected] of cases) {
    near(verticalGradient(profile, from, to, phase), expected, 1e-9, label);
  }
});

test('aucune valeur non finie ne sort, quelles que soient les entrées', () => {
  const calls = [
    ['interpolateClimb', (profile, n) => interpolateClimb(profile, n)],
    ['interpolateDescent', (profile, n) => interpolateDescent(profile, n)],
    ['findCruiseProfile', (profile, n) => findCruiseProfile(profile, n)],
    ['resolveCruise', (profile, n) => resolveCruise(profile, { profileId: n, altitudeFt: n })],
    ['resolveCruise vitesse', (profile, n) => resolveCruise(profile, { altitudeFt: n, valueKey: 'speedKt' })],
    ['totalFuelCapacityL', (profile) => totalFuelCapacityL(profile)],
    ['usableFuelL', (profile) => usableFuelL(profile)],
    ['cruiseEnduranceRange', (profile, n) => cruiseEnduranceRange(profile, { speedKt: n, burnLph: n })],
    ['fuelPlan', (profile, n) => fuelPlan(profile, {
      flightTimeMin: n, cruiseProfileId: n, cruiseAltitudeFt: n, tripL: n, alternateL: n, windAccounted: n,
    })],
    ['glideDistanceNm', (profile, n) => glideDistanceNm(profile, n)],
    ['navigationPerformance', (profile, n) => navigationPerformance(profile, n)],
    ['indicatedToTrueSpeedKt', (profile, n) => indicatedToTrueSpeedKt(n, n)],
    ['phasePerformance montée', (profile, n) => phasePerformance(profile, n, 'climb')],
    ['phasePerformance descente', (profile, n) => phasePerformance(profile, n, 'descent')],
    ['verticalGradient', (profile, n) => verticalGradient(profile, n, 9000, 'climb')],
    ['verticalGradient descente', (profile, n) => verticalGradient(profile, 12000, n, 'descent')],
  ];
  for (const [profileLabel, profile] of BROKEN_PROFILES) {
    for (const number of BROKEN_NUMBERS) {
      for (const [name, call] of calls) assertAllFinite(call(profile, number), `${name}, ${profileLabel}, ${String(number)}`);
    }
  }
});
