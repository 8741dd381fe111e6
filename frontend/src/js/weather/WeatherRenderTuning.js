// Réglage du rendu météo (modèle 2, seuils de pluie en mm/h) : aspect des nuages et de la pluie,
// seuils des motifs. La console de développement l'édite, le moteur de la carte le remet à la
// couche de pluie.

export const WEATHER_RENDER_TUNING_STORAGE_KEY = 'ventrel.dev.weather-render-tuning.v2';
export const WEATHER_RENDER_TUNING_VERSION = 2;

// [défaut, minimum, maximum] par champ.
const RANGES = {
  cloud: {
    opacity: [1, 0, 1], contrast: [0, -1, 1], brightness: [0, -0.5, 0.5], saturation: [0, -1, 1],
  },
  rain: {
    opacity: [1, 0, 1], densityMultiplier: [6, 1, 12], dotRadius: [0.45, 0.2, 1.2], lineWidth: [0.5, 0.2, 1.5],
    mediumThresholdMmH: [2.5, 0.1, 20],
  },
};

const clamp = (value, low, high) => Math.min(high, Math.max(low, value));
const asNumber = (value) => (typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN);

function group(values, ranges) {
  return Object.fromEntries(Object.entries(ranges).map(([key, [fallback, low, high]]) => {
    const value = asNumber(values?.[key]);
    return [key, Number.isFinite(value) ? clamp(value, low, high) : fallback];
  }));
}

export function createDefaultWeatherRenderTuning() {
  return sanitizeWeatherRenderTuning(null);
}

export function sanitizeWeatherRenderTuning(value) {
  const cloud = group(value?.cloud, RANGES.cloud);
  const rain = group(value?.rain, RANGES.rain);
  const medium = rain.mediumThresholdMmH;
  const strong = asNumber(value?.rain?.strongThresholdMmH);
  rain.strongThresholdMmH = Number.isFinite(strong) ? clamp(strong, medium + 0.1, 100) : Math.max(10, medium + 0.1);
  return { version: WEATHER_RENDER_TUNING_VERSION, cloud, rain };
}

// Motif des classes de précipitations vectorielles selon leur taux.
export function weatherPatternNameForRate(rate, tuning) {
  const { mediumThresholdMmH, strongThresholdMmH } = sanitizeWeatherRenderTuning(tuning).rain;
  if (typeof rate !== 'number' || !Number.isFinite(rate) || rate < mediumThresholdMmH) return 'rain-dots';
  return rate < strongThresholdMmH ? 'rain-lines' : 'rain-cross';
}
