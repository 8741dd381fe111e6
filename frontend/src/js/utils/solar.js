// Heures du soleil (position du soleil en basse précision de l'almanach astronomique, à
// quelques secondes près) : lever, coucher et crépuscule civil pour l'éphéméride de la fiche
// d'aérodrome, test de nuit du météogramme.
// Module pur : ni document ni réseau.

export const SUN_ALTITUDE_DEG = -0.833;
export const CIVIL_TWILIGHT_DEG = -6;

const MS_PER_DAY = 86400000;
const JD_UNIX_EPOCH = 2440587.5;
const J2000 = 2451545.0;
const DAYS_PER_CENTURY = 36525;
const OBLIQUITY_DEG = 23.44;
const DAYS_PER_YEAR = 365.24;
const MARCH_EQUINOX_DAY = 81;
// Une estimation au midi du lieu puis deux reprises à l'heure trouvée : la déclinaison et
// l'équation du temps bougent peu en quelques heures.
const EVENT_ITERATIONS = 3;

const RAD = Math.PI / 180;
const DEG = 180 / Math.PI;

const toJulian = (ms) => ms / MS_PER_DAY + JD_UNIX_EPOCH;
const fromJulian = (jd) => new Date((jd - JD_UNIX_EPOCH) * MS_PER_DAY);
const sinDeg = (deg) => Math.sin(deg * RAD);
const cosDeg = (deg) => Math.cos(deg * RAD);
const mod360 = (deg) => ((deg % 360) + 360) % 360;

function timeMs(value) {
  if (value instanceof Date) return value.getTime();
  if (typeof value === 'number') return value;
  if (typeof value === 'string' && value.trim() !== '') return Date.parse(value);
  return NaN;
}

// Déclinaison apparente et équation du temps (degrés) au jour julien donné, en siècles juliens
// depuis J2000 : longitude moyenne et anomalie moyenne, équation du centre, longitude apparente
// (nutation et aberration), obliquité corrigée. L'écart TT − UT (environ 70 s) est négligé :
// il déplace le soleil de moins d'un millième de degré.
function sunAt(jd) {
  const t = (jd - J2000) / DAYS_PER_CENTURY;
  const meanLongitude = mod360(280.46646 + 36000.76983 * t + 0.0003032 * t * t);
  const meanAnomaly = mod360(357.52911 + 35999.05029 * t - 0.0001537 * t * t);
  const eccentricity = 0.016708634 - 0.000042037 * t - 0.0000001267 * t * t;
  const centre = (1.914602 - 0.004817 * t - 0.000014 * t * t) * sinDeg(meanAnomaly)
    + (0.019993 - 0.000101 * t) * sinDeg(2 * meanAnomaly)
    + 0.000289 * sinDeg(3 * meanAnomaly);
  const node = 125.04 - 1934.136 * t;
  const apparentLongitude = meanLongitude + centre - 0.00569 - 0.00478 * sinDeg(node);
  const meanObliquity = 23 + (26 + (21.448 - t * (46.815 + t * (0.00059 - t * 0.001813))) / 60) / 60;
  const obliquity = meanObliquity + 0.00256 * cosDeg(node);
  const declination = Math.asin(sinDeg(obliquity) * sinDeg(apparentLongitude)) * DEG;
  // Équation du temps (temps vrai − temps moyen), en radians puis en degrés.
  const y = Math.tan((obliquity / 2) * RAD) ** 2;
  const l2 = 2 * meanLongitude * RAD;
  const m = meanAnomaly * RAD;
  const equation = y * Math.sin(l2) - 2 * eccentricity * Math.sin(m)
    + 4 * eccentricity * y * Math.sin(m) * Math.cos(l2)
    - 0.5 * y * y * Math.sin(2 * l2) - 1.25 * eccentricity * eccentricity * Math.sin(2 * m);
  return { declination, equationOfTime: equation * DEG };
}

// Instant (jour julien) où le soleil atteint l'angle, le matin (sign −1) ou le soir (+1), ou null
// s'il ne l'atteint pas ce jour-là. Le passage au méridien est le midi moyen du lieu corrigé de
// l'équation du temps ; déclinaison et équation sont reprises à l'heure trouvée.
function crossing(noon, latitude, longitude, angle, sign) {
  let jd = noon - longitude / 360;
  for (let i = 0; i < EVENT_ITERATIONS; i += 1) {
    const { declination, equationOfTime } = sunAt(jd);
    const cosOmega = (sinDeg(angle) - sinDeg(latitude) * sinDeg(declination))
      / (cosDeg(latitude) * cosDeg(declination));
    if (!(cosOmega >= -1 && cosOmega <= 1)) return null;
    const omega = Math.acos(cosOmega) * DEG;
    jd = noon - (longitude + equationOfTime - sign * omega) / 360;
  }
  return jd;
}

// Le cycle est compté depuis le midi UTC du jour demandé : compté depuis minuit, il tombait la
// veille pour toute longitude à l'ouest de 0,32° E (Brest, Nantes, Bordeaux) et rendait les
// heures de la veille.
export function solarEvent(baseDate, latitude, longitude, angle = SUN_ALTITUDE_DEG) {
  const baseMs = timeMs(baseDate);
  if (!Number.isFinite(baseMs) || !Number.isFinite(latitude) || !Number.isFinite(longitude)
    || !Number.isFinite(angle)) return null;
  const noon = Math.floor(toJulian(baseMs) + 0.5);
  const rise = crossing(noon, latitude, longitude, angle, -1);
  const set = crossing(noon, latitude, longitude, angle, 1);
  if (rise === null || set === null) return null;
  return { rise: fromJulian(rise), set: fromJulian(set) };
}

function dayOfYear(date) {
  return Math.floor((date.getTime() - Date.UTC(date.getUTCFullYear(), 0, 1)) / MS_PER_DAY) + 1;
}

// Sans valeur lisible la réponse est neutre (jour) : le météogramme n'assombrit rien au hasard.
export function isNightAt(time, latitude, longitude, angle = SUN_ALTITUDE_DEG) {
  const ms = timeMs(time);
  if (!Number.isFinite(ms) || !Number.isFinite(latitude) || !Number.isFinite(longitude)) return false;
  const day = new Date(ms);
  if (Number.isNaN(day.getTime())) return false;
  const midnight = Date.UTC(day.getUTCFullYear(), day.getUTCMonth(), day.getUTCDate());
  const event = solarEvent(midnight, latitude, longitude, angle);
  if (!event) {
    // Jour ou nuit polaire : l'hémisphère du soleil décide (0 compte pour le nord).
    const declination = OBLIQUITY_DEG * sinDeg((360 / DAYS_PER_YEAR) * (dayOfYear(day) - MARCH_EQUINOX_DAY));
    return (latitude >= 0) !== (declination >= 0);
  }
  return ms < event.rise.getTime() || ms > event.set.getTime();
}
