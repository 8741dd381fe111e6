// Série temporelle en un point de la carte sur toutes les échéances publiées : température,
// point de rosée, vent, nébulosités, pluie, pression, plafond et colonne par niveau de pression.

import {
  MAGNUS_A, MAGNUS_B_C, buildCloudCoverLookup, cloudCeilingAltitudeFt, cloudCoverFromLookup, weatherNumber,
} from './CloudCeiling.js';
import { loadVentrelWeatherForecasts, loadWeatherManifest, weatherTimeSeconds } from './VentrelWeatherClient.js';

export const METEOGRAM_PRESSURE_LEVELS_HPA = [1000, 925, 850, 700, 600, 500, 400, 300, 250];
export const METEOGRAM_TOP_FT = 30000;
export const FEET_PER_METRE = 3.280839895;
const STEPS_AT_ONCE = 4;
const METEOGRAMS_KEPT = 4;

const _meteograms = new Map();

export function meteogramForecastTimestamps(manifest) {
  const forecasts = manifest?.profileTiles?.forecasts;
  if (!forecasts || typeof forecasts !== 'object') return [];
  return Object.entries(forecasts)
    .filter(([, entry]) => typeof entry?.key === 'string' && entry.key !== '')
    .map(([time]) => weatherTimeSeconds(time) * 1000)
    .filter(Number.isFinite)
    .sort((a, b) => a - b);
}

export function dewPointC(temperatureC, relativeHumidityPct) {
  const t = weatherNumber(temperatureC);
  const rh = weatherNumber(relativeHumidityPct);
  if (t === null || rh === null || rh <= 0) return null;
  const gamma = (MAGNUS_A * t) / (MAGNUS_B_C + t) + Math.log(Math.min(100, rh) / 100);
  return (MAGNUS_B_C * gamma) / (MAGNUS_A - gamma);
}

const at = (series, index) => weatherNumber(Array.isArray(series) ? series[index] : null);

export function buildMeteogramStep(response, time) {
  const times = response?.hourly?.time;
  const target = weatherTimeSeconds(time);
  if (!Array.isArray(times) || times.length === 0 || !Number.isFinite(target)) return null;
  let index = 0;
  times.forEach((value, i) => {
    if (Math.abs(weatherTimeSeconds(value) - target) < Math.abs(weatherTimeSeconds(times[index]) - target)) index = i;
  });
  const hourly = response.hourly;
  const levels = [];
  for (const hpa of METEOGRAM_PRESSURE_LEVELS_HPA) {
    const height = at(hourly[`geopotential_height_${hpa}hPa`], index);
    if (height === null) continue;
    levels.push({
      hpa,
      pressureHpa: hpa,
      altitudeFt: height * FEET_PER_METRE,
      temperatureC: at(hourly[`temperature_${hpa}hPa`], index),
      relativeHumidityPct: at(hourly[`relative_humidity_${hpa}hPa`], index),
      cloudCoverPct: at(hourly[`cloud_cover_${hpa}hPa`], index),
      windSpeedKt: at(hourly[`wind_speed_${hpa}hPa`], index),
      windDirectionDeg: at(hourly[`wind_direction_${hpa}hPa`], index),
    });
  }
  const temperatureC = at(hourly.temperature_2m, index);
  const lowest = [...levels].sort((a, b) => a.altitudeFt - b.altitudeFt).find((level) => level.relativeHumidityPct !== null);
  const ceilingAgl = at(hourly.cloud_ceiling_agl_m, index);
  return {
    timestamp: weatherTimeSeconds(times[index]) * 1000,
    temperatureC,
    dewPointC: dewPointC(temperatureC, lowest?.relativeHumidityPct),
    windSpeedKt: at(hourly.wind_speed_10m, index),
    windDirectionDeg: at(hourly.wind_direction_10m, index),
    cloudCoverPct: at(hourly.cloud_cover, index),
    cloudLowPct: at(hourly.cloud_cover_low, index),
    cloudMidPct: at(hourly.cloud_cover_mid, index),
    cloudHighPct: at(hourly.cloud_cover_high, index),
    precipitationMmH: at(hourly.precipitation, index),
    pressureHpa: at(hourly.mean_sea_level_pressure, index),
    ceilingAltitudeFt: cloudCeilingAltitudeFt(levels),
    ceilingAglFt: ceilingAgl === null ? null : ceilingAgl * FEET_PER_METRE,
    levels,
  };
}

export function cloudCoverAtAltitudeFt(levels, altitudeFt) {
  const altitude = weatherNumber(altitudeFt);
  if (altitude === null) return null;
  const fromLookup = cloudCoverFromLookup(buildCloudCoverLookup(levels, { maxAltitudeFt: METEOGRAM_TOP_FT }), altitude);
  if (fromLookup !== null) return fromLookup;
  const usable = (Array.isArray(levels) ? levels : [])
    .map((level) => ({ a: weatherNumber(level?.altitudeFt), c: weatherNumber(level?.cloudCoverPct) }))
    .filter((l) => l.a !== null && l.c !== null)
    .sort((x, y) => x.a - y.a);
  if (usable.length === 0) return null;
  if (altitude <= usable[0].a) return usable[0].c;
  if (altitude >= usable.at(-1).a) return usable.at(-1).c;
  const upper = usable.findIndex((l) => l.a >= altitude);
  const low = usable[upper - 1];
  const high = usable[upper];
  return high.a === low.a ? high.c : low.c + ((altitude - low.a) / (high.a - low.a)) * (high.c - low.c);
}

export function meteogramDayGroups(steps, locale = 'fr-FR') {
  const groups = [];
  const format = new Intl.DateTimeFormat(locale, { weekday: 'long', day: 'numeric' });
  for (const step of Array.isArray(steps) ? steps : []) {
    const date = new Date(step.timestamp);
    if (Number.isNaN(date.getTime())) continue;
    const key = `${date.getFullYear()}-${date.getMonth() + 1}-${date.getDate()}`;
    const last = groups.at(-1);
    if (last?.key === key) {
      last.to = step.timestamp;
      last.count += 1;
    } else {
      groups.push({ key, from: step.timestamp, to: step.timestamp, count: 1, label: format.format(date) });
    }
  }
  return groups;
}

export async function loadPointMeteogram(point, { onProgress = null, forceRefresh = false } = {}) {
  const manifest = await loadWeatherManifest({ force: forceRefresh });
  const steps = meteogramForecastTimestamps(manifest);
  if (steps.length === 0) throw new Error('Aucune échéance météo publiée.');
  const lat = Number(point?.lat);
  const lng = Number(point?.lng ?? point?.lon);
  const memoryKey = `${manifest.runId}|${lat.toFixed(3)},${lng.toFixed(3)}`;
  if (!forceRefresh && _meteograms.has(memoryKey)) return _meteograms.get(memoryKey);
  const results = steps.map(() => null);
  let next = 0;
  let completed = 0;
  const worker = async () => {
    while (next < steps.length) {
      const index = next;
      next += 1;
      try {
        const { responses } = await loadVentrelWeatherForecasts([{ lat, lng }], {
          targetTimestamp: steps[index], pressureLevelsHpa: METEOGRAM_PRESSURE_LEVELS_HPA,
        });
        results[index] = responses[0] ? buildMeteogramStep(responses[0], steps[index]) : null;
      } catch {
        results[index] = null;
      }
      completed += 1;
      onProgress?.({ completed, total: steps.length });
    }
  };
  await Promise.all(Array.from({ length: Math.min(STEPS_AT_ONCE, steps.length) }, worker));
  const readable = results.filter((step) => step !== null);
  if (readable.length === 0) throw new Error('Aucune échéance météo lisible en ce point.');
  const meteogram = {
    point: { lat, lng }, runId: manifest.runId, runAt: manifest.runAt, steps: readable,
    missingCount: steps.length - readable.length, createdAt: Date.now(),
  };
  _meteograms.delete(memoryKey);
  _meteograms.set(memoryKey, meteogram);
  while (_meteograms.size > METEOGRAMS_KEPT) _meteograms.delete(_meteograms.keys().next().value);
  return meteogram;
}

export function clearPointMeteogramCache() {
  _meteograms.clear();
}
