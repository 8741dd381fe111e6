// Document du profil avion (version 2) : valeurs par défaut, normalisation et migration unique du
// profil plat d'origine. Module pur : ni page, ni état, ni stockage, ni texte montré au pilote.
// Toute lecture (base, synchronisation, écran) passe par `normalizeProfile`, qui rend un document
// complet et garde les champs qu'elle ne connaît pas : une installation plus ancienne ne détruit
// jamais ce qu'une plus récente a écrit.

import { parseNumericInput } from '../utils/numericInput.js';

export const AIRCRAFT_SCHEMA_VERSION = 2;
export const TICK_INTERVALS = Object.freeze([1, 2, 5, 10]);

export const ICON_KINDS = Object.freeze(['fixedWing', 'microlight', 'helicopter', 'glider', 'other']);

// Unités d'affichage seulement : le document reste en kg, litres et millimètres.
export const WEIGHT_UNITS = Object.freeze(['kg', 'lb']);
export const VOLUME_UNITS = Object.freeze(['l', 'usgal', 'impgal']);
export const FUEL_INPUT_MODES = Object.freeze(['volume', 'mass']);
export const ARM_UNITS = Object.freeze(['mm', 'in']);

// « tank » seulement pour les points recopiés des réservoirs.
export const LOAD_POINT_KINDS = Object.freeze(['crew', 'passenger', 'baggage', 'tank']);
export const ENVELOPE_GRAPH_KINDS = Object.freeze(['datumDistance', 'momentIndex']);

// Un type hors de la liste est gardé tel quel.
export const FUEL_TYPES = Object.freeze(['avgas100ll', 'avgas91ul', 'mogas95', 'mogas98', 'jeta1', 'diesel', 'electric', 'none']);

export const FUEL_DENSITY_KG_PER_L = Object.freeze({
  avgas100ll: 0.72,
  avgas91ul: 0.72,
  mogas95: 0.75,
  mogas98: 0.75,
  jeta1: 0.80,
  diesel: 0.84,
});
export const DEFAULT_FUEL_DENSITY_KG_PER_L = 0.72;

export const FUEL_RESERVE_MINUTES = Object.freeze([30, 45]);

export const DEFAULT_AIRCRAFT = Object.freeze({
  schemaVersion: AIRCRAFT_SCHEMA_VERSION,
  id: 'default-aircraft',
  name: '',
  registration: '',
  createdAt: '',
  updatedAt: '',
  iconKind: 'fixedWing',
  defaultAltitudeFt: 0,
  groundSpeedKt: 120,
  climbRateFpm: 500,
  descentRateFpm: 500,
  fuelBurnLph: 0,
  fuelCapacityL: 0,
  tickIntervalMin: 1,
});

const DEFAULT_FUEL_TYPE = 'avgas100ll';
const DEFAULT_CONTINGENCY_PERCENT = 10;
const LONG_RESERVE_MIN = 45;
const SHORT_RESERVE_MIN = 30;
const ID_RANDOM_CHARS = 6;

// --- Nombres et textes ---------------------------------------------------------------------

// Objet simple (ni tableau ni null) ; listes réduites à leurs objets ; réservoirs d'un profil.
export const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);
export const objects = (value) => (Array.isArray(value) ? value.filter(isObject) : []);
export const tanksOf = (profile) => objects(profile?.fuel?.tanks);

// Un nombre fini, ou null : les booléens, le texte vide et null ne valent pas zéro.
export function toNumber(value) {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value !== 'string') return null;
  return parseNumericInput(value);
}

export function positiveNumber(value, fallback) {
  const number = toNumber(value);
  return number !== null && number > 0 ? number : fallback;
}

export function nonNegativeNumber(value, fallback) {
  const number = toNumber(value);
  return number !== null && number >= 0 ? number : fallback;
}

export function finiteNumber(value, fallback) {
  const number = toNumber(value);
  return number !== null ? number : fallback;
}

export function toBoolean(value, fallback = false) {
  if (value === true || value === 1) return true;
  if (value === false || value === 0) return false;
  if (typeof value === 'string') {
    const text = value.trim().toLowerCase();
    if (text === 'true') return true;
    if (text === 'false') return false;
  }
  return fallback;
}

export function tickInterval(value, fallback) {
  const number = toNumber(value);
  return TICK_INTERVALS.includes(number) ? number : fallback;
}

function trimmedText(value) {
  return typeof value === 'string' ? value.trim() : '';
}

function oneOf(value, allowed, fallback) {
  const text = trimmedText(value);
  return allowed.includes(text) ? text : fallback;
}

function isRecord(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function recordOf(value) {
  return isRecord(value) ? value : {};
}

function recordsOf(value) {
  return Array.isArray(value) ? value.filter(isRecord) : [];
}

function randomBase36(length) {
  const bytes = new Uint8Array(length);
  if (typeof globalThis.crypto?.getRandomValues === 'function') globalThis.crypto.getRandomValues(bytes);
  else for (let i = 0; i < length; i += 1) bytes[i] = Math.floor(Math.random() * 256);
  return Array.from(bytes, (byte) => (byte % 36).toString(36)).join('');
}

export function makeId(prefix) {
  return `${prefix}-${Date.now().toString(36)}-${randomBase36(ID_RANDOM_CHARS)}`;
}

function idOr(value, prefix) {
  return trimmedText(value) || makeId(prefix);
}

// Copie indépendante d'un document JSON (ni fonction, ni NaN, ni référence partagée avec
// l'appelant) ; ce qui ne se sérialise pas compte comme vide.
function jsonCopy(value) {
  try {
    const text = JSON.stringify(value);
    return text === undefined ? null : JSON.parse(text);
  } catch {
    return null;
  }
}

export function fuelDensityKgPerL(profile) {
  const type = trimmedText(profile?.fuel?.primaryType);
  return Object.hasOwn(FUEL_DENSITY_KG_PER_L, type) ? FUEL_DENSITY_KG_PER_L[type] : DEFAULT_FUEL_DENSITY_KG_PER_L;
}

// --- Migration du profil plat ----------------------------------------------------------------

// Identifiants tirés de celui du profil : deux installations qui migrent le même profil obtiennent
// les mêmes ; sans identifiant, des identifiants neufs.
function seedId(prefix, profileId) {
  return profileId ? `${prefix}-${profileId}-1` : makeId(prefix);
}

// Seulement sous la version 2 : sur un document récent, un réservoir supprimé ne revient pas.
function seedFromFlatProfile(doc) {
  const profileId = trimmedText(doc.id);
  const capacityL = positiveNumber(doc.fuelCapacityL, 0);
  const burnLph = positiveNumber(doc.fuelBurnLph, 0);
  const fuel = recordOf(doc.fuel);
  if (capacityL > 0 && recordsOf(fuel.tanks).length === 0) {
    fuel.tanks = [{
      id: seedId('tank', profileId), name: '', armMm: 0, defaultQtyL: 0, capacityL, unusableL: 0,
    }];
  }
  doc.fuel = fuel;
  const performance = recordOf(doc.performance);
  const cruise = recordOf(performance.cruise);
  if (burnLph > 0 && recordsOf(cruise.profiles).length === 0) {
    cruise.profiles = [{
      id: seedId('cruise', profileId),
      name: '',
      entries: [{
        id: seedId('entry', profileId),
        altitudeFt: 0,
        powerSetting: '',
        speedKt: positiveNumber(doc.groundSpeedKt, DEFAULT_AIRCRAFT.groundSpeedKt),
        burnLph,
      }],
    }];
  }
  performance.cruise = cruise;
  doc.performance = performance;
}

// --- Carburant ---------------------------------------------------------------------------------

function normalizeTank(raw) {
  return {
    ...raw,
    id: idOr(raw.id, 'tank'),
    name: trimmedText(raw.name),
    armMm: finiteNumber(raw.armMm, 0),
    defaultQtyL: nonNegativeNumber(raw.defaultQtyL, 0),
    capacityL: nonNegativeNumber(raw.capacityL, 0),
    unusableL: nonNegativeNumber(raw.unusableL, 0),
  };
}

function usableOf(tank) {
  return Math.max(0, tank.capacityL - tank.unusableL);
}

// Étapes de transfert en litres ; les anciennes étapes cumulées (quantité ou pourcentage consommé
// depuis le plein) deviennent la part qui dépasse le plus haut cumul déjà vu pour ce réservoir.
function normalizeBurnSequence(rawSteps, tanks) {
  const tanksById = new Map(tanks.map((tank) => [tank.id, tank]));
  const highestCumulativeL = new Map();
  const steps = [];
  for (const raw of recordsOf(rawSteps)) {
    const tankId = trimmedText(raw.tankId);
    const tank = tanksById.get(tankId);
    if (!tank) continue;
    const usable = usableOf(tank);
    const clamp = (litres) => Math.min(usable, Math.max(0, litres));
    if (raw.transferL !== undefined && raw.transferL !== null) {
      steps.push({ tankId, transferL: clamp(toNumber(raw.transferL) ?? 0) });
      continue;
    }
    const consumedL = toNumber(raw.consumedL);
    const percent = Math.min(100, nonNegativeNumber(raw.consumedPercent, 100));
    const cumulative = clamp(consumedL ?? (usable * percent) / 100);
    const highest = highestCumulativeL.get(tankId) ?? 0;
    steps.push({ tankId, transferL: Math.max(0, cumulative - highest) });
    highestCumulativeL.set(tankId, Math.max(highest, cumulative));
  }
  return steps;
}

function normalizeConsumption(raw) {
  const reserve = toNumber(raw.reserveMin);
  return {
    ...raw,
    taxiTakeoffL: nonNegativeNumber(raw.taxiTakeoffL, 0),
    holdingMin: nonNegativeNumber(raw.holdingMin, 0),
    landingL: nonNegativeNumber(raw.landingL, 0),
    contingencyPercent: nonNegativeNumber(raw.contingencyPercent, DEFAULT_CONTINGENCY_PERCENT),
    reserveMin: reserve !== null && reserve >= LONG_RESERVE_MIN ? LONG_RESERVE_MIN : SHORT_RESERVE_MIN,
  };
}

function normalizeFuel(raw) {
  const tanks = recordsOf(raw.tanks).map(normalizeTank);
  return {
    ...raw,
    primaryType: trimmedText(raw.primaryType) || DEFAULT_FUEL_TYPE,
    secondaryType: trimmedText(raw.secondaryType) || 'none',
    tanks,
    burnSequence: normalizeBurnSequence(raw.burnSequence, tanks),
    consumption: normalizeConsumption(recordOf(raw.consumption)),
  };
}

// --- Masse et centrage -------------------------------------------------------------------------

function normalizeLoadPoint(raw) {
  return {
    ...raw,
    id: idOr(raw.id, 'load'),
    name: trimmedText(raw.name),
    armMm: finiteNumber(raw.armMm, 0),
    kind: oneOf(raw.kind, LOAD_POINT_KINDS, 'baggage'),
    tankId: null,
    maxWeightKg: nonNegativeNumber(raw.maxWeightKg, 0),
    defaultWeightKg: nonNegativeNumber(raw.defaultWeightKg, 0),
  };
}

// Point de chargement d'un réservoir : tout vient du réservoir, sauf l'identifiant (la clé de la
// masse saisie par le pilote) et les champs inconnus.
function tankPoint(raw, tank, densityKgPerL) {
  return {
    ...raw,
    id: trimmedText(raw.id) || `load-${tank.id}`,
    name: tank.name,
    armMm: tank.armMm,
    kind: 'tank',
    tankId: tank.id,
    maxWeightKg: tank.capacityL * densityKgPerL,
    defaultWeightKg: tank.defaultQtyL * densityKgPerL,
  };
}

// Les points des réservoirs sont dérivés, jamais saisis : un par réservoir, à la place du premier
// point qui le nommait, les autres ajoutés à la fin.
function normalizeLoadPoints(rawPoints, tanks, densityKgPerL) {
  const tanksById = new Map(tanks.map((tank) => [tank.id, tank]));
  const mirrored = new Set();
  const points = [];
  for (const raw of recordsOf(rawPoints)) {
    if (trimmedText(raw.kind) !== 'tank') {
      points.push(normalizeLoadPoint(raw));
      continue;
    }
    const tank = tanksById.get(trimmedText(raw.tankId));
    if (!tank || mirrored.has(tank.id)) continue;
    mirrored.add(tank.id);
    points.push(tankPoint(raw, tank, densityKgPerL));
  }
  for (const tank of tanks) {
    if (!mirrored.has(tank.id)) points.push(tankPoint({}, tank, densityKgPerL));
  }
  return points;
}

function normalizeVertex(raw) {
  return {
    ...raw,
    id: idOr(raw.id, 'vertex'),
    armMm: finiteNumber(raw.armMm, 0),
    weightKg: nonNegativeNumber(raw.weightKg, 0),
  };
}

function normalizeWeightBalance(raw, tanks, densityKgPerL) {
  const empty = recordOf(raw.empty);
  const envelope = recordOf(raw.envelope);
  return {
    ...raw,
    modelName: trimmedText(raw.modelName),
    empty: { ...empty, weightKg: nonNegativeNumber(empty.weightKg, 0), armMm: finiteNumber(empty.armMm, 0) },
    loadPoints: normalizeLoadPoints(raw.loadPoints, tanks, densityKgPerL),
    envelope: {
      ...envelope,
      graphKind: oneOf(envelope.graphKind, ENVELOPE_GRAPH_KINDS, 'datumDistance'),
      vertices: recordsOf(envelope.vertices).map(normalizeVertex),
    },
  };
}

// --- Check-lists, performances, plan de vol ------------------------------------------------------

function normalizeChecklist(raw) {
  return {
    ...raw,
    id: idOr(raw.id, 'checklist'),
    name: trimmedText(raw.name),
    items: recordsOf(raw.items).map((item) => ({
      ...item,
      id: idOr(item.id, 'item'),
      label: trimmedText(item.label),
      done: toBoolean(item.done, false),
    })),
  };
}

const VERTICAL_BLOCK_FIELDS = ['indicatedSpeedKt', 'seaLevelRateFpm', 'seaLevelBurnLph', 'ceilingFt', 'ceilingRateFpm', 'ceilingBurnLph'];
const GLIDE_FIELDS = ['glideRatio', 'speedKt', 'sinkRateFpm'];

function nonNegativeFields(raw, fields) {
  const block = { ...raw };
  for (const field of fields) block[field] = nonNegativeNumber(raw[field], 0);
  return block;
}

// Le régime est un libellé (« 2400 RPM », « 75 % », « 24"/2400 ») : un nombre est gardé en texte.
function powerSettingText(value) {
  if (typeof value === 'number' && Number.isFinite(value)) return String(value);
  return trimmedText(value);
}

function normalizeCruiseProfile(raw) {
  return {
    ...raw,
    id: idOr(raw.id, 'cruise'),
    name: trimmedText(raw.name),
    entries: recordsOf(raw.entries).map((entry) => ({
      ...entry,
      id: idOr(entry.id, 'entry'),
      altitudeFt: nonNegativeNumber(entry.altitudeFt, 0),
      powerSetting: powerSettingText(entry.powerSetting),
      speedKt: nonNegativeNumber(entry.speedKt, 0),
      burnLph: nonNegativeNumber(entry.burnLph, 0),
    })),
  };
}

function normalizePerformance(raw) {
  const cruise = recordOf(raw.cruise);
  return {
    ...raw,
    climb: nonNegativeFields(recordOf(raw.climb), VERTICAL_BLOCK_FIELDS),
    cruise: {
      ...cruise,
      selectedProfileId: trimmedText(cruise.selectedProfileId),
      profiles: recordsOf(cruise.profiles).map(normalizeCruiseProfile),
    },
    descent: nonNegativeFields(recordOf(raw.descent), VERTICAL_BLOCK_FIELDS),
    glide: nonNegativeFields(recordOf(raw.glide), GLIDE_FIELDS),
  };
}

function equipmentCodes(value) {
  const codes = [];
  for (const code of Array.isArray(value) ? value : []) {
    const text = trimmedText(code);
    if (text && !codes.includes(text)) codes.push(text);
  }
  return codes;
}

function normalizeFlightPlan(raw) {
  return {
    ...raw,
    icaoType: trimmedText(raw.icaoType).toUpperCase(),
    colours: trimmedText(raw.colours),
    equipment: equipmentCodes(raw.equipment),
    hexCode: trimmedText(raw.hexCode).toUpperCase(),
    brsFitted: toBoolean(raw.brsFitted, false),
  };
}

// --- Document ------------------------------------------------------------------------------------

export function normalizeProfile(raw) {
  const doc = recordOf(jsonCopy(raw));
  const version = nonNegativeNumber(doc.schemaVersion, 1);
  if (version < AIRCRAFT_SCHEMA_VERSION) seedFromFlatProfile(doc);

  const units = recordOf(doc.units);
  const fuel = normalizeFuel(recordOf(doc.fuel));
  const densityKgPerL = fuelDensityKgPerL({ fuel });
  const direct = recordOf(doc.direct);
  const costs = recordOf(doc.costs);
  const createdAt = trimmedText(doc.createdAt) || new Date().toISOString();

  return {
    ...doc,
    schemaVersion: AIRCRAFT_SCHEMA_VERSION,
    id: idOr(doc.id, 'aircraft'),
    name: trimmedText(doc.name),
    registration: trimmedText(doc.registration),
    iconKind: oneOf(doc.iconKind, ICON_KINDS, DEFAULT_AIRCRAFT.iconKind),
    defaultAltitudeFt: nonNegativeNumber(doc.defaultAltitudeFt, DEFAULT_AIRCRAFT.defaultAltitudeFt),
    groundSpeedKt: positiveNumber(doc.groundSpeedKt, DEFAULT_AIRCRAFT.groundSpeedKt),
    climbRateFpm: positiveNumber(doc.climbRateFpm, DEFAULT_AIRCRAFT.climbRateFpm),
    descentRateFpm: positiveNumber(doc.descentRateFpm, DEFAULT_AIRCRAFT.descentRateFpm),
    fuelBurnLph: nonNegativeNumber(doc.fuelBurnLph, DEFAULT_AIRCRAFT.fuelBurnLph),
    fuelCapacityL: nonNegativeNumber(doc.fuelCapacityL, DEFAULT_AIRCRAFT.fuelCapacityL),
    tickIntervalMin: tickInterval(doc.tickIntervalMin, DEFAULT_AIRCRAFT.tickIntervalMin),
    units: {
      ...units,
      weight: oneOf(units.weight, WEIGHT_UNITS, 'kg'),
      volume: oneOf(units.volume, VOLUME_UNITS, 'l'),
      fuelInput: oneOf(units.fuelInput, FUEL_INPUT_MODES, 'volume'),
      arm: oneOf(units.arm, ARM_UNITS, 'mm'),
    },
    fuel,
    weightBalance: normalizeWeightBalance(recordOf(doc.weightBalance), fuel.tanks, densityKgPerL),
    checklists: recordsOf(doc.checklists).map(normalizeChecklist),
    performance: normalizePerformance(recordOf(doc.performance)),
    flightPlan: normalizeFlightPlan(recordOf(doc.flightPlan)),
    direct: { ...direct, minRunwayLengthM: nonNegativeNumber(direct.minRunwayLengthM, 0) },
    costs: { ...costs, hourlyCost: nonNegativeNumber(costs.hourlyCost, 0), fuelIncluded: toBoolean(costs.fuelIncluded, false) },
    createdAt,
    updatedAt: trimmedText(doc.updatedAt) || createdAt,
  };
}

// La même opération, sous le nom de son intention.
export function migrateProfile(raw) {
  return normalizeProfile(raw);
}

export function createProfile(overrides = {}) {
  const given = recordOf(overrides);
  const now = new Date().toISOString();
  return normalizeProfile({
    ...DEFAULT_AIRCRAFT,
    ...given,
    schemaVersion: AIRCRAFT_SCHEMA_VERSION,
    id: trimmedText(given.id) || makeId('aircraft'),
    createdAt: trimmedText(given.createdAt) || now,
    updatedAt: trimmedText(given.updatedAt) || now,
  });
}
