// Cycle AIRAC (rythme de publication de 28 jours) d'un instant UTC. Même règle que le module
// airac du back-end : les deux côtés donnent le même début et le même identifiant.

export const AIRAC_EPOCH_UTC = Date.UTC(2020, 0, 2);
export const AIRAC_PERIOD_MS = 28 * 86_400_000;

// Rang depuis l'époque, arrondi vers le bas (négatif avant l'époque).
function cycleIndex(at) {
  return Math.floor((Number(at) - AIRAC_EPOCH_UTC) / AIRAC_PERIOD_MS);
}

export function airacCycleStart(at = Date.now()) {
  return AIRAC_EPOCH_UTC + cycleIndex(at) * AIRAC_PERIOD_MS;
}

export function nextAiracStart(at = Date.now()) {
  return airacCycleStart(at) + AIRAC_PERIOD_MS;
}

// « AANN » : année du début du cycle sur deux chiffres, puis rang du cycle dans cette année,
// compté sur les débuts de cycle (jamais le jour de l'année divisé par 28).
export function airacCycleId(at = Date.now()) {
  const index = cycleIndex(at);
  const year = new Date(AIRAC_EPOCH_UTC + index * AIRAC_PERIOD_MS).getUTCFullYear();
  const firstIndex = Math.ceil((Date.UTC(year, 0, 1) - AIRAC_EPOCH_UTC) / AIRAC_PERIOD_MS);
  const twoDigits = (value) => String(value).padStart(2, '0');
  return twoDigits(((year % 100) + 100) % 100) + twoDigits(index - firstIndex + 1);
}
