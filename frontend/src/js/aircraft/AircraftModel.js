// Provisoire : remplacé par le modèle de profil.
// Seules les aides dont les performances et le centrage ont besoin, avec leurs noms et signatures.

export const DEFAULT_AIRCRAFT = Object.freeze({
  schemaVersion: 2,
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

export const FUEL_DENSITY_KG_PER_L = Object.freeze({
  avgas100ll: 0.72,
  avgas91ul: 0.72,
  mogas95: 0.75,
  mogas98: 0.75,
  jeta1: 0.80,
  diesel: 0.84,
});
export const DEFAULT_FUEL_DENSITY_KG_PER_L = 0.72;

const DECIMAL_TEXT = /^[+-]?(\d+([.,]\d*)?|[.,]\d+)(e[+-]?\d+)?$/i;

export function toNumber(value) {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value !== 'string') return null;
  const text = value.trim();
  if (!DECIMAL_TEXT.test(text)) return null;
  const number = Number(text.replace(',', '.'));
  return Number.isFinite(number) ? number : null;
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

export function fuelDensityKgPerL(profile) {
  const type = typeof profile?.fuel?.primaryType === 'string' ? profile.fuel.primaryType.trim() : '';
  return Object.hasOwn(FUEL_DENSITY_KG_PER_L, type) ? FUEL_DENSITY_KG_PER_L[type] : DEFAULT_FUEL_DENSITY_KG_PER_L;
}
