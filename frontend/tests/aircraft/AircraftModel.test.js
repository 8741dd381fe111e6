import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import {
  DEFAULT_AIRCRAFT,
  createProfile,
  finiteNumber,
  fuelDensityKgPerL,
  makeId,
  migrateProfile,
  nonNegativeNumber,
  normalizeProfile,
  positiveNumber,
  tickInterval,
  toBoolean,
  toNumber,
} from '../../src/js/aircraft/AircraftModel.js';

const ISO_MS_Z = /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/;
const GENERATED_ID = (prefix) => new RegExp(`^${prefix}-[0-9a-z]+-[0-9a-z]{6}$`);

// Chemins de tous les nombres d'un document qui ne sont pas finis.
function nonFiniteNumbers(value, path = '$') {
  if (typeof value === 'number') return Number.isFinite(value) ? [] : [path];
  if (Array.isArray(value)) return value.flatMap((item, index) => nonFiniteNumbers(item, `${path}[${index}]`));
  if (value && typeof value === 'object') {
    return Object.entries(value).flatMap(([key, item]) => nonFiniteNumbers(item, `${path}.${key}`));
  }
  return [];
}

const DR400_FLAT = Object.freeze({
  id: 'dr400-fgkta',
  name: 'DR400',
  groundSpeedKt: 110,
  climbRateFpm: 700,
  descentRateFpm: 500,
  fuelBurnLph: 30,
  fuelCapacityL: 110,
  tickIntervalMin: 2,
  createdAt: '2024-03-01T08:00:00+00:00',
  updatedAt: '2024-03-02T09:30:00+00:00',
});

function withTanks(tanks, fuelExtra = {}, extra = {}) {
  return { schemaVersion: 2, id: 'a1', fuel: { tanks, ...fuelExtra }, ...extra };
}

describe('aides numériques', () => {
  test('toNumber : un nombre fini ou null, virgule décimale acceptée', () => {
    const cases = [
      [12, 12], [-3.5, -3.5], [0, 0], ['12,5', 12.5], [' 7.25 ', 7.25], ['-470', -470],
      ['31,5', 31.5], ['110,0', 110], ['108,4', 108.4], ['704,0', 704], ['403,00', 403], ['186,00', 186],
      ['', null], ['   ', null], ['abc', null], ['1,2,3', null], ['12kg', null], [null, null],
      [undefined, null], [true, null], [false, null], [Number.NaN, null], [Infinity, null],
      ['Infinity', null], ['1e400', null], [[], null], [{}, null], ['0x10', null],
    ];
    for (const [input, expected] of cases) assert.equal(toNumber(input), expected, JSON.stringify(input));
  });

  test('bornes et replis', () => {
    const cases = [
      [positiveNumber, 5, 9, 5], [positiveNumber, 0, 9, 9], [positiveNumber, -1, 9, 9], [positiveNumber, 'x', 9, 9],
      [nonNegativeNumber, 0, 9, 0], [nonNegativeNumber, '2,5', 9, 2.5], [nonNegativeNumber, -0.1, 9, 9],
      [nonNegativeNumber, null, 9, 9], [finiteNumber, -470, 0, -470], [finiteNumber, '', 3, 3],
      [finiteNumber, Infinity, 3, 3],
    ];
    for (const [helper, input, fallback, expected] of cases) {
      assert.equal(helper(input, fallback), expected, `${helper.name}(${JSON.stringify(input)})`);
    }
  });

  test('toBoolean et tickInterval', () => {
    const booleans = [
      [true, true], [false, false], [1, true], [0, false], ['true', true], ['false', false], [' TRUE ', true],
      ['oui', false], [2, false], [null, false], [undefined, false],
    ];
    for (const [input, expected] of booleans) assert.equal(toBoolean(input), expected, JSON.stringify(input));
    assert.equal(toBoolean('peut-être', true), true);
    const ticks = [[1, 1], [2, 2], ['5', 5], [10, 10], [7, 1], [0, 1], ['abc', 1], [null, 1], [2.5, 1]];
    for (const [input, expected] of ticks) assert.equal(tickInterval(input, 1), expected, JSON.stringify(input));
  });

  test('makeId : préfixe, instant en base 36, six caractères tirés', () => {
    const ids = new Set(Array.from({ length: 50 }, () => makeId('tank')));
    assert.equal(ids.size, 50);
    for (const id of ids) assert.match(id, GENERATED_ID('tank'));
  });

  test('masse volumique du carburant principal', () => {
    const cases = [
      ['avgas100ll', 0.72], ['mogas95', 0.75], ['jeta1', 0.80], [' diesel ', 0.84], ['electric', 0.72],
      ['kerosene-maison', 0.72], ['constructor', 0.72], [undefined, 0.72],
    ];
    for (const [type, expected] of cases) {
      assert.equal(fuelDensityKgPerL({ fuel: { primaryType: type } }), expected, String(type));
    }
    assert.equal(fuelDensityKgPerL(null), 0.72);
  });
});

describe('normalizeProfile', () => {
  test('profil plat : valeurs et dates gardées, un réservoir et un profil de croisière aux identifiants dérivés', () => {
    const doc = migrateProfile(DR400_FLAT);
    assert.equal(doc.schemaVersion, 2);
    for (const key of Object.keys(DR400_FLAT)) assert.equal(doc[key], DR400_FLAT[key], key);
    assert.deepEqual(doc.fuel.tanks, [
      { id: 'tank-dr400-fgkta-1', name: '', armMm: 0, defaultQtyL: 0, capacityL: 110, unusableL: 0 },
    ]);
    assert.deepEqual(doc.performance.cruise.profiles, [{
      id: 'cruise-dr400-fgkta-1',
      name: '',
      entries: [{ id: 'entry-dr400-fgkta-1', altitudeFt: 0, powerSetting: '', speedKt: 110, burnLph: 30 }],
    }]);
    // Les blocs de montée et de descente ne sont pas tirés des taux plats.
    assert.equal(doc.performance.climb.seaLevelRateFpm, 0);
    assert.equal(doc.weightBalance.loadPoints[0].id, 'load-tank-dr400-fgkta-1');
    // Deux installations qui migrent le même profil obtiennent le même document.
    assert.deepEqual(normalizeProfile(DR400_FLAT), doc);
  });

  test('profil plat sans consommation ni capacité : ni réservoir ni croisière ; sans identifiant : identifiants tirés', () => {
    const bare = normalizeProfile({ ...DR400_FLAT, fuelBurnLph: 0, fuelCapacityL: 0 });
    assert.deepEqual([bare.fuel.tanks, bare.performance.cruise.profiles], [[], []]);
    const anonymous = normalizeProfile({ fuelCapacityL: 80, fuelBurnLph: 20, groundSpeedKt: 0 });
    assert.match(anonymous.id, GENERATED_ID('aircraft'));
    assert.match(anonymous.fuel.tanks[0].id, GENERATED_ID('tank'));
    assert.equal(anonymous.performance.cruise.profiles[0].entries[0].speedKt, 120);
  });

  test('un document migré dont on a vidé les réservoirs reste sans réservoir', () => {
    const migrated = normalizeProfile(DR400_FLAT);
    migrated.fuel.tanks = [];
    migrated.performance.cruise.profiles = [];
    const again = normalizeProfile(migrated);
    assert.deepEqual([again.fuel.tanks, again.weightBalance.loadPoints, again.performance.cruise.profiles], [[], [], []]);
  });

  test('null et {} : document complet de version 2 aux valeurs par défaut', () => {
    for (const input of [null, {}, undefined, 'texte', 42, []]) {
      const doc = normalizeProfile(input);
      assert.equal(doc.schemaVersion, 2);
      assert.match(doc.id, GENERATED_ID('aircraft'));
      assert.equal(doc.groundSpeedKt, 120);
      assert.equal(doc.tickIntervalMin, 1);
      assert.match(doc.createdAt, ISO_MS_Z);
      assert.equal(doc.updatedAt, doc.createdAt);
      assert.deepEqual([doc.fuel.tanks, doc.weightBalance.loadPoints, doc.checklists], [[], [], []]);
      assert.deepEqual(doc.units, { weight: 'kg', volume: 'l', fuelInput: 'volume', arm: 'mm' });
      assert.deepEqual(doc.fuel.consumption, { taxiTakeoffL: 0, holdingMin: 0, landingL: 0, contingencyPercent: 10, reserveMin: 30 });
    }
  });

  test('les champs inconnus survivent, à la racine comme dedans ; une version 3 revient en version 2', () => {
    const doc = normalizeProfile({
      schemaVersion: 3,
      id: 'a3',
      futureField: { nested: [1, 'deux'] },
      fuel: { futureFuelField: 'x', tanks: [{ id: 't1', capacityL: 50, futureTankField: true }] },
      costs: { futureCostField: 7 },
      performance: { climb: { futureClimbField: 'y' }, cruise: { futureCruiseField: 1 } },
      weightBalance: { empty: { futureEmptyField: 2 }, envelope: { futureEnvelopeField: 3 } },
    });
    assert.equal(doc.schemaVersion, 2);
    assert.deepEqual(doc.futureField, { nested: [1, 'deux'] });
    assert.equal(doc.fuel.futureFuelField, 'x');
    assert.equal(doc.fuel.tanks[0].futureTankField, true);
    assert.equal(doc.costs.futureCostField, 7);
    assert.equal(doc.performance.climb.futureClimbField, 'y');
    assert.equal(doc.performance.cruise.futureCruiseField, 1);
    assert.equal(doc.weightBalance.empty.futureEmptyField, 2);
    assert.equal(doc.weightBalance.envelope.futureEnvelopeField, 3);
  });

  test('valeurs invalides : replis du tableau ; un bras négatif reste', () => {
    const doc = normalizeProfile({
      schemaVersion: 2,
      groundSpeedKt: 'abc',
      climbRateFpm: -3,
      descentRateFpm: 0,
      fuelBurnLph: 'zz',
      fuelCapacityL: -1,
      tickIntervalMin: 7,
      iconKind: 'rocket',
      defaultAltitudeFt: null,
      units: { weight: 'stone', volume: ' usgal ', fuelInput: 'mass', arm: 'cm' },
      fuel: { primaryType: '  ', secondaryType: '', consumption: { reserveMin: 44, contingencyPercent: -5 } },
      weightBalance: {
        empty: { weightKg: '704,0', armMm: '403,00' },
        loadPoints: [{ id: ' p1 ', name: ' Pilote ', armMm: -470, kind: 'pilot', maxWeightKg: -1, tankId: 'x' }],
        envelope: { graphKind: 'pie', vertices: [{ armMm: 'a', weightKg: -5 }, 'sommet'] },
      },
      checklists: [{ name: ' Avant ', items: [{ label: ' Essence ', done: 'true' }, { done: 'peut-être' }] }, null],
      flightPlan: { brsFitted: 1 },
      costs: { hourlyCost: '185,5', fuelIncluded: 'false' },
      direct: { minRunwayLengthM: -200 },
    });
    assert.deepEqual(
      [doc.groundSpeedKt, doc.climbRateFpm, doc.descentRateFpm, doc.fuelBurnLph, doc.fuelCapacityL, doc.tickIntervalMin, doc.iconKind, doc.defaultAltitudeFt],
      [120, 500, 500, 0, 0, 1, 'fixedWing', 0],
    );
    assert.deepEqual(doc.units, { weight: 'kg', volume: 'usgal', fuelInput: 'mass', arm: 'mm' });
    assert.deepEqual([doc.fuel.primaryType, doc.fuel.secondaryType], ['avgas100ll', 'none']);
    assert.deepEqual([doc.fuel.consumption.reserveMin, doc.fuel.consumption.contingencyPercent], [30, 10]);
    assert.deepEqual(doc.weightBalance.empty, { weightKg: 704, armMm: 403 });
    assert.deepEqual(doc.weightBalance.loadPoints, [
      { id: 'p1', name: 'Pilote', armMm: -470, kind: 'baggage', tankId: null, maxWeightKg: 0, defaultWeightKg: 0 },
    ]);
    assert.equal(doc.weightBalance.envelope.graphKind, 'datumDistance');
    assert.equal(doc.weightBalance.envelope.vertices.length, 1);
    assert.deepEqual([doc.weightBalance.envelope.vertices[0].armMm, doc.weightBalance.envelope.vertices[0].weightKg], [0, 0]);
    assert.match(doc.weightBalance.envelope.vertices[0].id, GENERATED_ID('vertex'));
    assert.equal(doc.checklists.length, 1);
    assert.match(doc.checklists[0].id, GENERATED_ID('checklist'));
    assert.deepEqual(doc.checklists[0].items.map(({ label, done }) => [label, done]), [['Essence', true], ['', false]]);
    assert.match(doc.checklists[0].items[1].id, GENERATED_ID('item'));
    assert.equal(doc.flightPlan.brsFitted, true);
    assert.deepEqual(doc.costs, { hourlyCost: 185.5, fuelIncluded: false });
    assert.equal(doc.direct.minRunwayLengthM, 0);
    assert.equal(normalizeProfile({ fuel: { consumption: { reserveMin: '45' } } }).fuel.consumption.reserveMin, 45);
    assert.equal(normalizeProfile({ fuel: { consumption: { reserveMin: 90 } } }).fuel.consumption.reserveMin, 45);
    assert.equal(normalizeProfile({ fuel: { primaryType: ' kerosene-maison ' } }).fuel.primaryType, 'kerosene-maison');
  });

  test('plan de vol : codes nettoyés, type et code hexadécimal en capitales', () => {
    const doc = normalizeProfile({
      flightPlan: { equipment: [' G', 'O ', 'G', ' Y ', '', '  ', 7], icaoType: ' d140 ', hexCode: '3a1b2c', colours: ' W/R ' },
    });
    assert.deepEqual(doc.flightPlan, { equipment: ['G', 'O', 'Y'], icaoType: 'D140', hexCode: '3A1B2C', colours: 'W/R', brsFitted: false });
  });

  test('points de chargement des réservoirs : tirés du réservoir et de la masse volumique', () => {
    const aft = { id: 'tank-aft', name: 'Aft Tank', armMm: 1310, capacityL: 130, defaultQtyL: 60 };
    const avgas = normalizeProfile(withTanks([aft]));
    assert.equal(avgas.weightBalance.loadPoints.length, 1);
    const [point] = avgas.weightBalance.loadPoints;
    assert.deepEqual({ ...point, maxWeightKg: undefined, defaultWeightKg: undefined }, {
      id: 'load-tank-aft', name: 'Aft Tank', armMm: 1310, kind: 'tank', tankId: 'tank-aft', maxWeightKg: undefined, defaultWeightKg: undefined,
    });
    assert.ok(Math.abs(point.maxWeightKg - 93.6) < 1e-9);
    assert.ok(Math.abs(point.defaultWeightKg - 43.2) < 1e-9);
    const diesel = normalizeProfile(withTanks([aft], { primaryType: 'diesel' }));
    assert.ok(Math.abs(diesel.weightBalance.loadPoints[0].defaultWeightKg - 50.4) < 1e-9);

    // Le premier point d'un réservoir gagne (son identifiant et sa place), le reste disparaît.
    const crowded = normalizeProfile(withTanks([aft], {}, {
      weightBalance: {
        loadPoints: [
          { id: 'pilot', name: 'Pilote', kind: 'crew', armMm: 400, defaultWeightKg: 80 },
          { id: 'mine', kind: 'tank', tankId: ' tank-aft ', name: 'ancien nom', armMm: 1, maxWeightKg: 999 },
          { id: 'second', kind: 'tank', tankId: 'tank-aft' },
          { id: 'ghost', kind: 'tank', tankId: 'tank-gone' },
          { id: 'bags', name: 'Bagages', kind: 'baggage', armMm: 900 },
        ],
      },
    }));
    assert.deepEqual(crowded.weightBalance.loadPoints.map(({ id, name, kind, armMm }) => [id, name, kind, armMm]), [
      ['pilot', 'Pilote', 'crew', 400], ['mine', 'Aft Tank', 'tank', 1310], ['bags', 'Bagages', 'baggage', 900],
    ]);
  });

  test('séquence de transferts : réservoirs connus seulement, quantités bornées à l’utilisable', () => {
    const tanks = [{ id: 'front', capacityL: 100 }, { id: 'rear', capacityL: 100 }];
    const burnSequence = [
      { tankId: ' front ', transferL: '30,5', note: 'jeté' }, { tankId: 'rear', transferL: 150 }, { tankId: 'front', transferL: 0 },
      { tankId: 'front', transferL: -10 }, { tankId: 'missing', transferL: 50 }, null, {}, 'étape',
    ];
    const doc = normalizeProfile(withTanks(tanks, { burnSequence }));
    assert.deepEqual(doc.fuel.burnSequence, [
      { tankId: 'front', transferL: 30.5 }, { tankId: 'rear', transferL: 100 }, { tankId: 'front', transferL: 0 }, { tankId: 'front', transferL: 0 },
    ]);
    doc.fuel.tanks = doc.fuel.tanks.filter((tank) => tank.id !== 'front');
    assert.deepEqual(normalizeProfile(doc).fuel.burnSequence, [{ tankId: 'rear', transferL: 100 }]);
    assert.deepEqual(normalizeProfile(withTanks(tanks, { burnSequence: 'front' })).fuel.burnSequence, []);
  });

  test('anciennes étapes cumulées : la part au-delà du plus haut cumul, stable ensuite', () => {
    const tanks = [{ id: 't', capacityL: 100, unusableL: 20 }, { id: 'u', capacityL: 50 }];
    const burnSequence = [
      { tankId: 't', consumedPercent: 25 }, { tankId: 'u', consumedL: 125 }, { tankId: 't', consumedPercent: 25, consumedL: 32 },
      { tankId: 't', consumedL: 10 }, { tankId: 't', consumedL: 200 }, { tankId: 't', consumedL: -10 },
    ];
    const doc = normalizeProfile(withTanks(tanks, { burnSequence }));
    assert.deepEqual(doc.fuel.burnSequence.map((step) => [step.tankId, step.transferL]), [
      ['t', 20], ['u', 50], ['t', 12], ['t', 0], ['t', 48], ['t', 0],
    ]);
    doc.fuel.tanks[0].capacityL = 200;
    assert.deepEqual(normalizeProfile(doc).fuel.burnSequence, doc.fuel.burnSequence);
    // Sans quantité ni pourcentage, l'étape vide tout l'utilisable.
    assert.deepEqual(normalizeProfile(withTanks(tanks, { burnSequence: [{ tankId: 't' }] })).fuel.burnSequence, [{ tankId: 't', transferL: 80 }]);
  });

  test('croisière : régime en texte coupé, vide sans valeur', () => {
    const doc = normalizeProfile({
      schemaVersion: 2,
      performance: { cruise: { selectedProfileId: ' eco ', profiles: [{ id: 'eco', entries: [{ altitudeFt: 4500 }, { powerSetting: ' 2400 RPM ' }, { powerSetting: 75 }] }] } },
    });
    assert.equal(doc.performance.cruise.selectedProfileId, 'eco');
    assert.deepEqual(doc.performance.cruise.profiles[0].entries.map((entry) => entry.powerSetting), ['', '2400 RPM', '75']);
    const { altitudeFt, powerSetting, speedKt, burnLph } = doc.performance.cruise.profiles[0].entries[0];
    assert.deepEqual([altitudeFt, powerSetting, speedKt, burnLph], [4500, '', 0, 0]);
  });

  test('aucun NaN ni infini ne sort, quelle que soit la valeur posée dans un champ numérique', () => {
    const hostile = [Number.NaN, Infinity, -Infinity, 'Infinity', '1e400', -1, '', 'abc', null, {}, [], true];
    const fields = [
      (v) => ({ groundSpeedKt: v, climbRateFpm: v, descentRateFpm: v, fuelBurnLph: v, fuelCapacityL: v, tickIntervalMin: v, defaultAltitudeFt: v }),
      (v) => ({ fuel: { tanks: [{ id: 't', armMm: v, defaultQtyL: v, capacityL: v, unusableL: v }], burnSequence: [{ tankId: 't', transferL: v }, { tankId: 't', consumedL: v, consumedPercent: v }] } }),
      (v) => ({ fuel: { consumption: { taxiTakeoffL: v, holdingMin: v, landingL: v, contingencyPercent: v, reserveMin: v } } }),
      (v) => ({ weightBalance: { empty: { weightKg: v, armMm: v }, loadPoints: [{ armMm: v, maxWeightKg: v, defaultWeightKg: v }], envelope: { vertices: [{ armMm: v, weightKg: v }] } } }),
      (v) => ({ performance: { climb: { seaLevelRateFpm: v, ceilingFt: v }, descent: { ceilingBurnLph: v }, glide: { glideRatio: v }, cruise: { profiles: [{ entries: [{ altitudeFt: v, speedKt: v, burnLph: v }] }] } } }),
      (v) => ({ direct: { minRunwayLengthM: v }, costs: { hourlyCost: v } }),
    ];
    for (const value of hostile) {
      for (const [index, build] of fields.entries()) {
        for (const schemaVersion of [undefined, 2]) {
          const doc = normalizeProfile({ schemaVersion, ...build(value) });
          assert.deepEqual(nonFiniteNumbers(doc), [], `champs ${index}, valeur ${String(value)}`);
        }
      }
    }
  });

  test('idempotent', () => {
    const inputs = [
      null, {}, DR400_FLAT, { schemaVersion: 3, futureField: 1 },
      withTanks([{ id: 'front', capacityL: 100, unusableL: 10, defaultQtyL: 60 }], { burnSequence: [{ tankId: 'front', consumedPercent: 50 }] }, {
        weightBalance: { loadPoints: [{ name: 'Pilote' }, { kind: 'tank', tankId: 'front' }], envelope: { vertices: [{ armMm: 1, weightKg: 2 }] } },
        checklists: [{ items: [{}] }],
        performance: { cruise: { profiles: [{ entries: [{}] }] } },
      }),
    ];
    for (const input of inputs) {
      const once = normalizeProfile(input);
      assert.deepEqual(normalizeProfile(once), once, JSON.stringify(input));
    }
  });

  test('modifier un document normalisé ne touche ni les valeurs par défaut ni la normalisation suivante', () => {
    const source = { schemaVersion: 2, fuel: { tanks: [{ id: 't', capacityL: 40 }] }, futureField: { a: 1 } };
    const first = normalizeProfile(source);
    first.units.weight = 'lb';
    first.fuel.consumption.reserveMin = 45;
    first.fuel.tanks[0].capacityL = 999;
    first.futureField.a = 2;
    first.groundSpeedKt = 200;
    assert.deepEqual(source.fuel.tanks[0], { id: 't', capacityL: 40 });
    assert.deepEqual(source.futureField, { a: 1 });
    const second = normalizeProfile({});
    assert.equal(second.units.weight, 'kg');
    assert.equal(second.fuel.consumption.reserveMin, 30);
    assert.equal(DEFAULT_AIRCRAFT.groundSpeedKt, 120);
    assert.ok(Object.isFrozen(DEFAULT_AIRCRAFT));
  });
});

describe('createProfile', () => {
  test('valeurs par défaut, identifiant et dates neufs, ou ceux des surcharges', () => {
    const fresh = createProfile();
    assert.match(fresh.id, GENERATED_ID('aircraft'));
    assert.notEqual(fresh.id, DEFAULT_AIRCRAFT.id);
    assert.match(fresh.createdAt, ISO_MS_Z);
    assert.equal(fresh.updatedAt, fresh.createdAt);
    assert.deepEqual([fresh.schemaVersion, fresh.groundSpeedKt, fresh.iconKind], [2, 120, 'fixedWing']);

    const given = createProfile({ id: 'mine', name: ' Robin ', createdAt: '2024-01-01T00:00:00.000Z', schemaVersion: 1, fuelCapacityL: 100 });
    assert.deepEqual([given.id, given.name, given.createdAt, given.schemaVersion], ['mine', 'Robin', '2024-01-01T00:00:00.000Z', 2]);
    assert.match(given.updatedAt, ISO_MS_Z);
    // Un nouveau document n'est pas migré : pas de réservoir tiré de la capacité plate.
    assert.deepEqual(given.fuel.tanks, []);
  });
});
