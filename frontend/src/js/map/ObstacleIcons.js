// Obstacles : classement (éolienne, obstacle haut, obstacle dessiné), icônes et filtres du moteur.
// Partagé par la carte et l'impression.

export const OBS_DEFAULT_ICON_ID = 'obs-default';
export const OBS_DEFAULT_ICON_URL = 'data/icones/obstacles/obstacle.png';
export const OBS_HIGH_ICON_ID = 'obs-high';
export const OBS_HIGH_ICON_URL = 'data/icones/obstacles/obstacle-haut.png';
export const OBS_WIND_TURBINE_ICON_ID = 'obs-wind-turbine';
export const OBS_WIND_TURBINE_ICON_URL = 'data/icones/obstacles/eolienne.png';
export const OBS_ICON_COLOR = '#134094';
export const OBS_MIN_AGL_FT = 300;
export const OBS_HIGH_MIN_AGL_FT = 500;
export const OBS_DEFAULT_SIZE_PX = 20;
export const OBS_WIND_TURBINE_SIZE_PX = 24;

// Filtres des calques du moteur sur les propriétés des groupes publiés.
export const OBS_HIGH_FILTER = Object.freeze(['==', ['get', '_high'], 1]);
export const OBS_STANDARD_FILTER = Object.freeze(['!=', ['get', '_high'], 1]);
export const OBS_LABEL_FILTER = Object.freeze(['==', ['typeof', ['get', '_altFt']], 'number']);

const FEET_PER_METRE = 3.28084;
const UNIT_FEET = 1;
const WIND_TURBINE_WORDS = Object.freeze(['olienne', 'wind turbine', 'windturbine', 'wind_turbine']);

// Mesure {value, unit} (0 : mètres, 1 : pieds) ou nombre nu lu en pieds → pieds entiers, ou null.
function measureFt(measure) {
  const isObject = measure !== null && typeof measure === 'object';
  const value = isObject ? measure.value : measure;
  if (typeof value !== 'number' || !Number.isFinite(value)) return null;
  const feet = !isObject || measure.unit === UNIT_FEET ? value : value * FEET_PER_METRE;
  return Math.round(feet);
}

export function isWindTurbineObstacle(properties) {
  const name = properties?.name ?? '';
  const kind = properties?.sia?.kind ?? '';
  const text = `${name} ${kind}`.toLowerCase();
  return WIND_TURBINE_WORDS.some((word) => text.includes(word));
}

export function obstacleAltitudeFt(properties) {
  return measureFt(properties?.elevation);
}

export function obstacleHeightFtAgl(properties) {
  return measureFt(properties?.height);
}

// Copies à plat pour les tuiles du moteur, qui ne portent pas d'objets imbriqués.
export function enrichObstacleStyles(features) {
  for (const feature of Array.isArray(features) ? features : []) {
    if (!feature) continue;
    const properties = feature.properties ?? {};
    feature.properties = properties;
    properties._wind = isWindTurbineObstacle(properties) ? 1 : 0;
    const altitude = obstacleAltitudeFt(properties);
    const height = obstacleHeightFtAgl(properties);
    if (altitude === null) delete properties._altFt;
    else properties._altFt = altitude;
    if (height === null) delete properties._aglFt;
    else properties._aglFt = height;
  }
}

// Éolienne selon la copie à plat quand elle existe, sinon selon le texte.
export function obstacleIsWindTurbine(properties) {
  const wind = properties?._wind;
  if (wind === 1) return true;
  if (wind === undefined || wind === null) return isWindTurbineObstacle(properties);
  return false;
}

const heightOf = (properties) => (
  Number.isFinite(properties?._aglFt) ? properties._aglFt : obstacleHeightFtAgl(properties));

export function isHighObstacle(properties) {
  const height = heightOf(properties);
  return height !== null && height >= OBS_HIGH_MIN_AGL_FT;
}

export function obstacleIsVisible(properties) {
  if (properties?._wind === 1 || isWindTurbineObstacle(properties)) return true;
  const height = heightOf(properties);
  return height === null || height >= OBS_MIN_AGL_FT;
}
