// Champs météo synthétiques mais cohérents entre eux, sur la France : une dépression qui traverse
// le nord d'ouest en est en 48 h avec son front froid, un anticyclone au sud-ouest, le vent
// géostrophique tiré de la pression, l'atmosphère type pour les niveaux, l'humidité, les nuages et
// la pluie le long du front. Données de démonstration — pas pour la navigation.

export const PRESSURE_LEVELS_HPA = [1000, 925, 850, 700, 500, 300];

const OMEGA_RAD_S = 7.2921e-5;
const AIR_DENSITY_KG_M3 = 1.225;
const METRES_PER_DEGREE = 111_195;
const LAPSE_RATE_C_PER_KM = 6.5;
const STANDARD_MSLP_HPA = 1013.25;
const FRONT_HALF_WIDTH_DEG = 1.2;

const gauss = (distanceSq, sigma) => Math.exp(-distanceSq / (2 * sigma * sigma));

// Centre de la dépression à l'heure h (0 à 48) : de l'Atlantique à l'Allemagne.
function lowCentre(hour) {
  const f = hour / 48;
  return { lon: -9 + 20 * f, lat: 52.5 + 1.5 * Math.sin(Math.PI * f), depthHpa: 16 + 8 * Math.sin(Math.PI * f) };
}

// Pression au niveau de la mer (hPa).
export function mslpHpa(lon, lat, hour) {
  const low = lowCentre(hour);
  const dx = (lon - low.lon) * Math.cos((lat * Math.PI) / 180);
  const dy = lat - low.lat;
  const high = 10 * gauss((lon + 12) ** 2 + (lat - 38) ** 2, 7);
  return STANDARD_MSLP_HPA + 1 - low.depthHpa * gauss(dx * dx + dy * dy, 4.5) + high;
}

// Distance (degrés) au front froid, une ligne qui part du centre vers le sud-sud-ouest et tourne
// vers l'est avec le temps ; Infinity au nord du centre. Négative à l'arrière (ouest) du front.
export function frontDistanceDeg(lon, lat, hour) {
  const low = lowCentre(hour);
  if (lat > low.lat) return Infinity;
  const angle = ((200 + 25 * (hour / 48)) * Math.PI) / 180;  // direction du front depuis le nord
  const along = [Math.sin(angle), Math.cos(angle)];
  const px = (lon - low.lon) * Math.cos((lat * Math.PI) / 180);
  const py = lat - low.lat;
  const t = px * along[0] + py * along[1];
  if (t < 0 || t > 14) return Infinity;
  return px * along[1] - py * along[0];
}

// Vent géostrophique (m/s) par différences centrées de la pression.
export function geostrophicWindMs(lon, lat, hour) {
  const step = 0.25;
  const dpdx = (mslpHpa(lon + step, lat, hour) - mslpHpa(lon - step, lat, hour)) * 100
    / (2 * step * METRES_PER_DEGREE * Math.cos((lat * Math.PI) / 180));
  const dpdy = (mslpHpa(lon, lat + step, hour) - mslpHpa(lon, lat - step, hour)) * 100 / (2 * step * METRES_PER_DEGREE);
  const f = 2 * OMEGA_RAD_S * Math.sin((lat * Math.PI) / 180);
  return { u: -dpdy / (AIR_DENSITY_KG_M3 * f), v: dpdx / (AIR_DENSITY_KG_M3 * f) };
}

// Hauteur de l'atmosphère type d'un niveau (m), décalée par la pression au sol.
export function geopotentialHeightM(levelHpa, mslp) {
  return 44_330.8 * (1 - (levelHpa / STANDARD_MSLP_HPA) ** 0.190263) + (mslp - STANDARD_MSLP_HPA) * 8.3;
}

// Tout ce qu'un point porte à une heure donnée (heure UTC absolue pour le cycle du jour).
export function pointWeather(lon, lat, hour, utcHour) {
  const mslp = mslpHpa(lon, lat, hour);
  const g = geostrophicWindMs(lon, lat, hour);
  const front = frontDistanceDeg(lon, lat, hour);
  const inFront = Number.isFinite(front) ? gauss(front * front, FRONT_HALF_WIDTH_DEG) : 0;
  const behind = Number.isFinite(front) && front < 0 ? Math.min(1, -front / 4) : 0;
  const solarHour = (utcHour + lon / 15 + 24) % 24;
  const diurnalC = 4 * Math.cos(((solarHour - 15) * Math.PI) / 12);
  const surfaceC = 14 - 0.6 * (lat - 45) + diurnalC - 3 * behind - 2 * inFront;
  // Frottement : vent de surface plus faible et tourné vers la basse pression.
  const turn = (-20 * Math.PI) / 180;
  const surfaceWind = {
    u: 0.7 * (g.u * Math.cos(turn) - g.v * Math.sin(turn)),
    v: 0.7 * (g.u * Math.sin(turn) + g.v * Math.cos(turn)),
  };
  const low = lowCentre(hour);
  const nearLow = gauss((lon - low.lon) ** 2 + (lat - low.lat) ** 2, 3);
  const surfaceRh = Math.min(100, 60 + 38 * inFront + 20 * nearLow - 10 * behind);
  const precipitationMmH = inFront > 0.35 ? Number((5 * inFront ** 2).toFixed(2)) : 0;
  const lowCloud = clampPct(((surfaceRh - 70) / 30) * 100);
  const midCloud = clampPct(inFront * 110 + nearLow * 40);
  const highCloud = clampPct(Number.isFinite(front) ? gauss((front - 2) ** 2, 2.5) * 90 : 0);
  const cloudCoverPct = clampPct(Math.max(lowCloud, midCloud, highCloud) + 0.2 * Math.min(lowCloud, midCloud));
  const ceilingAglM = cloudCoverPct >= 50 ? Math.round(2500 - 2100 * Math.max(inFront, lowCloud / 100)) : null;
  const levels = PRESSURE_LEVELS_HPA.map((levelHpa) => {
    const heightM = geopotentialHeightM(levelHpa, mslp);
    const speedUp = 1 + 0.18 * (heightM / 1000);
    return {
      levelHpa,
      heightM,
      temperatureC: surfaceC - LAPSE_RATE_C_PER_KM * (heightM / 1000),
      uWindMs: g.u * speedUp,
      vWindMs: g.v * speedUp,
      relativeHumidityPct: clampPct(surfaceRh - (heightM / 1000) * (8 - 6 * inFront)),
    };
  });
  return {
    mslp, surfaceC, surfaceWind, surfaceRh, precipitationMmH, cloudCoverPct, ceilingAglM, lowCloud, midCloud,
    highCloud, levels,
  };
}

function clampPct(value) {
  return Math.max(0, Math.min(100, value));
}

export function windSpeedKt({ u, v }) {
  return Math.sqrt(u * u + v * v) * 1.9438444924406;
}

// D'où vient le vent, en degrés.
export function windDirectionDeg({ u, v }) {
  return ((Math.atan2(-u, -v) * 180) / Math.PI + 360) % 360;
}
