// Nébulosité par altitude tirée de l'humidité, affinée tous les 100 ft, et plafond (base de la
// première couche fragmentée, 5 octas). Constantes de Magnus partagées avec le point de rosée.

export const BKN_CLOUD_COVER_PCT = 62.5;
export const CLOUD_STEP_FT = 100;
export const CLOUD_TOP_FT = 20000;
export const MAGNUS_A = 17.625;
export const MAGNUS_B_C = 243.04;
const MAGNUS_E0_HPA = 6.112;

// Nombre fini, ou null pour ce qui manque (null, undefined, texte vide) : jamais 0 par défaut.
export function weatherNumber(value) {
  if (value === null || value === undefined || value === '') return null;
  const number = Number(value);
  return Number.isFinite(number) ? number : null;
}

const clamp = (value, low, high) => Math.min(high, Math.max(low, value));

// Nébulosité approchée d'une humidité relative : (HR − 60) × 2,5 bornée à [0, 100].
export function relativeHumidityCloudProxy(relativeHumidityPct) {
  const rh = weatherNumber(relativeHumidityPct);
  return rh === null ? null : Math.min(100, Math.max(0, (rh - 60) * 2.5));
}

export function saturationVaporPressureHpa(temperatureC) {
  const t = weatherNumber(temperatureC);
  if (t === null || t + MAGNUS_B_C === 0) return null;
  const value = MAGNUS_E0_HPA * Math.exp((MAGNUS_A * t) / (t + MAGNUS_B_C));
  return Number.isFinite(value) ? value : null;
}

export function specificHumidity(relativeHumidityPct, temperatureC, pressureHpa) {
  const rh = weatherNumber(relativeHumidityPct);
  const p = weatherNumber(pressureHpa);
  const es = saturationVaporPressureHpa(temperatureC);
  if (rh === null || p === null || es === null || p <= 0) return null;
  const e = (rh / 100) * es;
  return (0.622 * e) / Math.max(1e-6, p - 0.378 * e);
}

export function relativeHumidityFrom(q, temperatureC, pressureHpa) {
  const humidity = weatherNumber(q);
  const p = weatherNumber(pressureHpa);
  const es = saturationVaporPressureHpa(temperatureC);
  if (humidity === null || p === null || es === null || es <= 0) return null;
  const e = (humidity * p) / (0.622 + 0.378 * humidity);
  return clamp((100 * e) / es, 0, 100);
}

// Niveaux intermédiaires tous les `stepFt` (pression en log, température et humidité spécifique
// linéaires en altitude) : le modèle ne publie rien entre 1000 et 925 hPa.
export function refineHumidityProfile(levels, { stepFt = CLOUD_STEP_FT, maxAltitudeFt = CLOUD_TOP_FT } = {}) {
  const list = Array.isArray(levels) ? levels : [];
  const kept = list.map((level) => ({
    level,
    altitudeFt: weatherNumber(level?.altitudeFt),
    pressureHpa: weatherNumber(level?.pressureHpa),
    temperatureC: weatherNumber(level?.temperatureC),
    relativeHumidityPct: weatherNumber(level?.relativeHumidityPct),
  })).filter((l) => l.altitudeFt !== null && l.pressureHpa !== null && l.pressureHpa > 0 && l.temperatureC !== null
    && l.relativeHumidityPct !== null)
    .map((l) => ({ ...l, q: specificHumidity(l.relativeHumidityPct, l.temperatureC, l.pressureHpa) }))
    .filter((l) => l.q !== null)
    .sort((a, b) => a.altitudeFt - b.altitudeFt);
  const step = weatherNumber(stepFt);
  if (kept.length < 2 || step === null || step <= 0) return list;
  const top = Math.min(weatherNumber(maxAltitudeFt) ?? CLOUD_TOP_FT, kept.at(-1).altitudeFt);
  const refined = [];
  for (let i = 0; i + 1 < kept.length; i += 1) {
    const low = kept[i];
    const high = kept[i + 1];
    const span = high.altitudeFt - low.altitudeFt;
    for (let a = low.altitudeFt; a < high.altitudeFt && a <= top; a += step) {
      const f = span > 0 ? (a - low.altitudeFt) / span : 0;
      const pressureHpa = Math.exp(Math.log(low.pressureHpa) + f * (Math.log(high.pressureHpa) - Math.log(low.pressureHpa)));
      const temperatureC = low.temperatureC + f * (high.temperatureC - low.temperatureC);
      const q = low.q + f * (high.q - low.q);
      refined.push({ pressureHpa, altitudeFt: a, temperatureC, relativeHumidityPct: relativeHumidityFrom(q, temperatureC, pressureHpa) });
    }
  }
  refined.push({ ...kept.at(-1).level });
  return refined;
}

function humidityLevels(levels) {
  return (Array.isArray(levels) ? levels : [])
    .map((level) => ({ altitudeFt: weatherNumber(level?.altitudeFt), rh: weatherNumber(level?.relativeHumidityPct) }))
    .filter((l) => l.altitudeFt !== null && l.rh !== null)
    .sort((a, b) => a.altitudeFt - b.altitudeFt);
}

export function buildCloudCoverLookup(levels, { stepFt = CLOUD_STEP_FT, maxAltitudeFt = CLOUD_TOP_FT } = {}) {
  const kept = humidityLevels(refineHumidityProfile(levels, { stepFt, maxAltitudeFt }));
  const step = weatherNumber(stepFt);
  const top = weatherNumber(maxAltitudeFt);
  if (kept.length === 0 || step === null || step <= 0 || top === null || top < 0) return null;
  const cells = Math.floor(top / step) + 1;
  const values = new Float32Array(cells);
  let j = 0;
  for (let i = 0; i < cells; i += 1) {
    const a = i * step;
    while (j + 1 < kept.length && kept[j + 1].altitudeFt <= a) j += 1;
    let rh;
    if (a <= kept[0].altitudeFt) rh = kept[0].rh;
    else if (j + 1 >= kept.length) rh = kept.at(-1).rh;
    else {
      const low = kept[j];
      const high = kept[j + 1];
      const span = high.altitudeFt - low.altitudeFt;
      rh = span > 0 ? low.rh + ((a - low.altitudeFt) / span) * (high.rh - low.rh) : low.rh;
    }
    values[i] = relativeHumidityCloudProxy(rh);
  }
  return { stepFt: step, maxAltitudeFt: top, values };
}

const _lookups = new WeakMap();

export function cloudCoverLookupFor(levels, options = {}) {
  if (!Array.isArray(levels) || levels.length === 0) return null;
  if (!_lookups.has(levels)) _lookups.set(levels, buildCloudCoverLookup(levels, options));
  return _lookups.get(levels);
}

export function cloudCoverFromLookup(lookup, altitudeFt) {
  const altitude = weatherNumber(altitudeFt);
  const cells = lookup?.values?.length ?? 0;
  if (altitude === null || cells === 0) return null;
  const position = clamp(altitude / lookup.stepFt, 0, cells - 1);
  const low = Math.floor(position);
  const high = Math.min(cells - 1, low + 1);
  const f = position - low;
  return lookup.values[low] + f * (lookup.values[high] - lookup.values[low]);
}

export function cloudCeilingAltitudeFt(levels, { thresholdPct = BKN_CLOUD_COVER_PCT, floorFt = null, refine = true } = {}) {
  const threshold = weatherNumber(thresholdPct) ?? BKN_CLOUD_COVER_PCT;
  const floor = weatherNumber(floorFt);
  const kept = humidityLevels(refine ? refineHumidityProfile(levels) : levels)
    .map((l) => ({ altitudeFt: l.altitudeFt, cover: relativeHumidityCloudProxy(l.rh) }))
    .filter((l) => floor === null || l.altitudeFt >= floor);
  for (let i = 0; i < kept.length; i += 1) {
    if (kept[i].cover < threshold) continue;
    if (i === 0) return kept[i].altitudeFt;
    const below = kept[i - 1];
    const rise = kept[i].cover - below.cover;
    const f = rise > 0 ? (threshold - below.cover) / rise : 1;
    return below.altitudeFt + f * (kept[i].altitudeFt - below.altitudeFt);
  }
  return null;
}
