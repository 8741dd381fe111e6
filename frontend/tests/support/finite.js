import assert from 'node:assert/strict';

// Aucun NaN ni Infinity, à quelque profondeur que ce soit du résultat.
export function assertAllFinite(value, label, path = 'résultat') {
  if (typeof value === 'number') {
    assert.ok(Number.isFinite(value), `${label} : ${path} vaut ${value}`);
  } else if (Array.isArray(value)) {
    value.forEach((entry, index) => assertAllFinite(entry, label, `${path}[${index}]`));
  } else if (value !== null && typeof value === 'object') {
    for (const [key, entry] of Object.entries(value)) assertAllFinite(entry, label, `${path}.${key}`);
  }
}

// Profils abîmés : absents, vides, nuls, négatifs, textes, démesurés.
export const BROKEN_PROFILES = [
  ['indéfini', undefined],
  ['null', null],
  ['objet vide', {}],
  ['tableau', []],
  ['texte', 'abc'],
  ['nombre', 42],
  ['blocs nuls', { performance: null, fuel: null, weightBalance: null }],
  ['blocs de mauvais type', {
    performance: { climb: 'x', descent: 3, cruise: { profiles: [null, 1, { entries: [null, { altitudeFt: 'abc' }] }] }, glide: [] },
    fuel: { tanks: 'plein', burnSequence: {}, consumption: 'x' },
    weightBalance: { empty: 5, loadPoints: [null, 'pilote'], envelope: { vertices: 'x' } },
  }],
  ['zéros', {
    groundSpeedKt: 0, climbRateFpm: 0, descentRateFpm: 0, fuelBurnLph: 0, fuelCapacityL: 0,
    performance: {
      climb: { indicatedSpeedKt: 0, seaLevelRateFpm: 0, ceilingRateFpm: 0, ceilingFt: 0 },
      descent: { seaLevelRateFpm: 0, ceilingRateFpm: 0 },
      cruise: { profiles: [{ id: 'c', entries: [{ altitudeFt: 0, speedKt: 0, burnLph: 0 }, { altitudeFt: 0, speedKt: 0, burnLph: 0 }] }] },
      glide: { glideRatio: 0, speedKt: 0, sinkRateFpm: 0 },
    },
    fuel: { tanks: [{ id: 't', capacityL: 0, unusableL: 0, defaultQtyL: 0, armMm: 0 }], burnSequence: [{ tankId: 't', transferL: 0 }] },
    weightBalance: {
      empty: { weightKg: 0, armMm: 0 },
      loadPoints: [{ id: 'p', kind: 'crew', armMm: 0, defaultWeightKg: 0 }],
      envelope: { vertices: [{ armMm: 0, weightKg: 0 }, { armMm: 0, weightKg: 0 }, { armMm: 0, weightKg: 0 }] },
    },
  }],
  ['négatifs', {
    groundSpeedKt: -1, climbRateFpm: -3, descentRateFpm: -5, fuelBurnLph: -30, fuelCapacityL: -110, defaultAltitudeFt: -500,
    performance: {
      climb: { indicatedSpeedKt: -70, seaLevelRateFpm: -700, ceilingRateFpm: -100, ceilingFt: -8000, seaLevelBurnLph: -30 },
      descent: { indicatedSpeedKt: -90, seaLevelRateFpm: 500, ceilingRateFpm: 500, ceilingFt: -1 },
      cruise: { profiles: [{ id: 'c', entries: [{ altitudeFt: -1000, speedKt: -100, burnLph: -20 }, { altitudeFt: 4000, speedKt: 110, burnLph: 25 }] }] },
      glide: { glideRatio: -9, speedKt: -70, sinkRateFpm: -600 },
    },
    fuel: {
      tanks: [{ id: 't', capacityL: -100, unusableL: -5, defaultQtyL: -40, armMm: -300 }],
      burnSequence: [{ tankId: 't', transferL: -10 }],
      consumption: { taxiTakeoffL: -3, holdingMin: -10, landingL: -2, contingencyPercent: -5, reserveMin: -45 },
    },
    weightBalance: {
      empty: { weightKg: -600, armMm: -400 },
      loadPoints: [{ id: 'p', kind: 'crew', armMm: -470, defaultWeightKg: -80 }],
      envelope: { vertices: [{ armMm: -1, weightKg: -1 }, { armMm: 5, weightKg: -1 }, { armMm: 5, weightKg: 4 }] },
    },
  }],
  ['textes', {
    groundSpeedKt: 'abc', climbRateFpm: '', fuelBurnLph: 'zz', defaultAltitudeFt: 'haut',
    performance: {
      climb: { seaLevelRateFpm: '700', ceilingRateFpm: 'x', ceilingFt: '10 000' },
      cruise: { selectedProfileId: 7, profiles: [{ id: 3, entries: [{ altitudeFt: '2500', speedKt: '105,5', burnLph: 'vingt' }] }] },
      glide: { glideRatio: 'neuf', speedKt: '70', sinkRateFpm: '650' },
    },
    fuel: { primaryType: 12, tanks: [{ id: 't', capacityL: '100', unusableL: 'x', defaultQtyL: '60,5', armMm: 'avant' }] },
    weightBalance: {
      empty: { weightKg: '704,0', armMm: '403,00' },
      loadPoints: [{ id: 'p', kind: 'pilote', armMm: '439', defaultWeightKg: 'lourd' }],
      envelope: { vertices: [{ armMm: 'a', weightKg: 1 }, { armMm: 1, weightKg: 'b' }, { armMm: '1', weightKg: '2' }] },
    },
  }],
  ['démesurés', {
    groundSpeedKt: Number.MAX_VALUE, fuelBurnLph: Number.MAX_VALUE, defaultAltitudeFt: Number.MAX_VALUE,
    performance: {
      climb: { indicatedSpeedKt: Number.MAX_VALUE, seaLevelRateFpm: Number.MAX_VALUE, ceilingRateFpm: 1e-300, ceilingFt: 1e-300, seaLevelBurnLph: Number.MAX_VALUE },
      descent: { indicatedSpeedKt: 1e-300, seaLevelRateFpm: 1e-300, ceilingRateFpm: Number.MAX_VALUE, ceilingFt: Number.MAX_VALUE },
      cruise: { profiles: [{ id: 'c', entries: [{ altitudeFt: -Number.MAX_VALUE, speedKt: Number.MAX_VALUE, burnLph: 1e-300 }, { altitudeFt: Number.MAX_VALUE, speedKt: 1e-300, burnLph: Number.MAX_VALUE }] }] },
      glide: { glideRatio: Number.MAX_VALUE },
    },
    fuel: {
      tanks: [
        { id: 'a', capacityL: Number.MAX_VALUE, unusableL: 0, defaultQtyL: Number.MAX_VALUE, armMm: Number.MAX_VALUE },
        { id: 'b', capacityL: Number.MAX_VALUE, unusableL: 0, defaultQtyL: Number.MAX_VALUE, armMm: -Number.MAX_VALUE },
      ],
      burnSequence: [{ tankId: 'a', transferL: Number.MAX_VALUE }],
      consumption: { taxiTakeoffL: Number.MAX_VALUE, holdingMin: Number.MAX_VALUE, landingL: Number.MAX_VALUE, contingencyPercent: Number.MAX_VALUE },
    },
    weightBalance: {
      empty: { weightKg: Number.MAX_VALUE, armMm: Number.MAX_VALUE },
      loadPoints: [{ id: 'p', kind: 'crew', armMm: -Number.MAX_VALUE, defaultWeightKg: Number.MAX_VALUE }],
      envelope: { vertices: [{ armMm: -Number.MAX_VALUE, weightKg: 0 }, { armMm: Number.MAX_VALUE, weightKg: 0 }, { armMm: 0, weightKg: Number.MAX_VALUE }] },
    },
  }],
];

// Altitudes, hauteurs, quantités : absentes, nulles, négatives, textes, non finies, démesurées.
export const BROKEN_NUMBERS = [undefined, null, 0, -500, 'abc', '', '5000', NaN, Infinity, -Infinity, Number.MAX_VALUE, true, {}, []];
