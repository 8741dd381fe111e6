// Heures du soleil par l'équation du lever (précision de l'ordre de la minute) : lever, coucher
// et crépuscule civil pour l'éphéméride de la fiche d'aérodrome, test de nuit du météogramme.
// Module pur : ni document ni réseau.

export const SUN_ALTITUDE_DEG = -0.833;
export const CIVIL_TWILIGHT_DEG = -6;

const MS_PER_DAY = 86400000;
const JD_UNIX_EPOCH = 2440587.5;
const J2000 = 2451545.0;
const OBLIQUITY_DEG = 23.44;
const DAYS_PER_YEAR = 365.24;
const MARCH_EQUINOX_DAY = 81;

const RAD = Math.PI / 180;
const DEG = 180 / Math.PI;

const toJulian = (ms) => ms / MS_PER_DAY + JD_UNIX_EPOCH;
const fromJulian = (jd) => new Date((jd - JD_UNIX_EPOCH) * MS_PER_DAY);
const sinDeg = (deg) => Math.sin(deg * RAD);
const mod360 = (deg) => ((deg % 360) + 360) % 360;

function timeMs(value) {
  if (value instanceof Date) return value.getTime();
  if (typeof value === 'number') return value;
  if (typeof value === 'string' && value.trim() !== '') return Date.parse(value);
  return NaN;
}

// Le cycle est compté depuis le midi UTC du jour demandé : compté depuis minuit, il tombait la
// veille pour toute longitude à l'ouest de 0,32° E (Brest, Nantes, Bordeaux) et rendait les
// heures de la veille.
export function solarEvent(baseDate, latitude, longitude, angle = SUN_ALTITUDE_DEG) {
  const baseMs = timeMs(baseDate);
  if (!Number.isFinite(baseMs) || !Number.isFinite(latitude) || !Number.isFinite(longitude)
    || !Number.isFinite(angle)) return null;
  const noon = Math.floor(toJulian(baseMs) + 0.5);
  const lw = -longitude;
  const n = Math.round(noon - J2000 - 0.0009 - lw / 360);
  const jStar = J2000 + 0.0009 + lw / 360 + n;
  const meanAnomaly = mod360(357.5291 + 0.98560028 * (jStar - J2000));
  const centre = 1.9148 * sinDeg(meanAnomaly) + 0.02 * sinDeg(2 * meanAnomaly) + 0.0003 * sinDeg(3 * meanAnomaly);
  const lambda = mod360(meanAnomaly + centre + 180 + 102.9372);
  const transit = jStar + 0.0053 * sinDeg(meanAnomaly) - 0.0069 * sinDeg(2 * lambda);
  const sinDecl = sinDeg(lambda) * sinDeg(OBLIQUITY_DEG);
  const cosDecl = Math.cos(Math.asin(sinDecl));
  const cosOmega = (sinDeg(angle) - sinDeg(latitude) * sinDecl) / (Math.cos(latitude * RAD) * cosDecl);
  if (!(cosOmega >= -1 && cosOmega <= 1)) return null;
  const omega = Math.acos(cosOmega) * DEG;
  return { rise: fromJulian(transit - omega / 360), set: fromJulian(transit + omega / 360) };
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
