// Filtre de Kalman à vitesse constante des positions (GPS de l'appareil ou simulateur) : une pose
// lisse que le mode vol extrapole à chaque image, et un second filtre pour l'angle de route afin
// que le symbole tourne sans à-coups. Calcul pur : ni document ni stockage.

export const kProcessNoise = 2.0; // m²·s⁻³
export const kMaxExtrapSeconds = 3.0;
export const kMinSpeedMps = 1.0; // environ 2 kt
export const kHeadingProcessNoise = 6.0; // deg²·s⁻³

const DEG = Math.PI / 180;
const MAX_FIX_GAP_SECONDS = 5;
const MIN_FIX_GAP_SECONDS = 0.001;
const TRACK_RESTART_SECONDS = 3;
const UNKNOWN_VELOCITY_SIGMA = 30;
const TRACK_RATE_SIGMA = 30;

// Une incertitude absente ou illisible compte comme la plus grande admise : un NaN empoisonnerait
// la covariance pour toujours.
function clampSigma(value, min, max) {
  if (!Number.isFinite(value)) return max;
  return Math.min(Math.max(value, min), max);
}

const wrap360 = (deg) => ((deg % 360) + 360) % 360;
const wrap180 = (deg) => wrap360(deg + 180) - 180;

export class Kalman1D {
  constructor() {
    this.p = 0;
    this.v = 0;
    this.p00 = 0;
    this.p01 = 0;
    this.p10 = 0;
    this.p11 = 0;
  }

  init(pos, vel, posVar, velVar) {
    this.p = pos;
    this.v = vel;
    this.p00 = posVar;
    this.p01 = 0;
    this.p10 = 0;
    this.p11 = velVar;
  }

  // P = F·P·Fᵀ + Q, F = [[1, dt], [0, 1]], Q = q·[[dt⁴/4, dt³/2], [dt³/2, dt²]].
  predict(dt, q) {
    const { p00, p01, p10, p11 } = this;
    const dt2 = dt * dt;
    this.p += this.v * dt;
    this.p00 = p00 + dt * (p01 + p10) + dt2 * p11 + (q * dt2 * dt2) / 4;
    this.p01 = p01 + dt * p11 + (q * dt2 * dt) / 2;
    this.p10 = p10 + dt * p11 + (q * dt2 * dt) / 2;
    this.p11 = p11 + q * dt2;
  }

  updatePos(z, r) {
    const { p00, p01, p10, p11 } = this;
    const y = z - this.p;
    const s = p00 + r;
    const k0 = p00 / s;
    const k1 = p10 / s;
    this.p += k0 * y;
    this.v += k1 * y;
    this.p00 = (1 - k0) * p00;
    this.p01 = (1 - k0) * p01;
    this.p10 = p10 - k1 * p00;
    this.p11 = p11 - k1 * p01;
  }

  updateVel(z, r) {
    const { p00, p01, p10, p11 } = this;
    const y = z - this.v;
    const s = p11 + r;
    const k0 = p01 / s;
    const k1 = p11 / s;
    this.p += k0 * y;
    this.v += k1 * y;
    this.p00 = p00 - k0 * p10;
    this.p01 = p01 - k0 * p11;
    this.p10 = p10 - k1 * p10;
    this.p11 = p11 - k1 * p11;
  }
}

export class CvTracker {
  static _earthR = 6378137.0;

  constructor({ q = kProcessNoise, qHeading = kHeadingProcessNoise } = {}) {
    this.q = q;
    this.qHeading = qHeading;
    this.east = new Kalman1D();
    this.north = new Kalman1D();
    this.track = new Kalman1D();
    this.trackActive = false;
    this.trackTSec = 0;
    this.initialized = false;
    this.originLat = 0;
    this.originLon = 0;
    this.mPerDegLat = 0;
    this.mPerDegLon = 0;
    this.lastFixTSec = 0;
  }

  setOrigin(lat, lon) {
    this.originLat = lat;
    this.originLon = wrap180(lon);
    this.mPerDegLat = CvTracker._earthR * DEG;
    this.mPerDegLon = CvTracker._earthR * Math.cos(lat * DEG) * DEG;
  }

  toLatLon(eastM, northM) {
    return { lat: this.originLat + northM / this.mPerDegLat, lon: wrap180(this.originLon + eastM / this.mPerDegLon) };
  }

  onGps({ lat, lon, accM, speed, speedAccM, headingDeg, headingAccDeg, hasVel, tSec }) {
    const rPos = clampSigma(accM, 3, 100) ** 2;
    const rVel = hasVel ? clampSigma(speedAccM, 0.5, 50) ** 2 : UNKNOWN_VELOCITY_SIGMA ** 2;
    const vEast = hasVel ? speed * Math.sin(headingDeg * DEG) : 0;
    const vNorth = hasVel ? speed * Math.cos(headingDeg * DEG) : 0;

    if (!this.initialized) {
      this.setOrigin(lat, lon);
      this.east.init(0, vEast, rPos, rVel);
      this.north.init(0, vNorth, rPos, rVel);
      this.lastFixTSec = tSec;
      this.initialized = true;
      this.updateTrack(headingDeg, headingAccDeg, hasVel, tSec);
      return;
    }

    let dt = tSec - this.lastFixTSec;
    if (!(dt > 0)) dt = MIN_FIX_GAP_SECONDS;
    // Borne la croissance de la covariance après un trou dans les points.
    if (dt > MAX_FIX_GAP_SECONDS) dt = MAX_FIX_GAP_SECONDS;
    this.east.predict(dt, this.q);
    this.north.predict(dt, this.q);
    // L'écart de longitude pris au plus court : l'antiméridien n'est pas un saut de 360°.
    this.east.updatePos(wrap180(lon - this.originLon) * this.mPerDegLon, rPos);
    this.north.updatePos((lat - this.originLat) * this.mPerDegLat, rPos);
    if (hasVel) {
      this.east.updateVel(vEast, rVel);
      this.north.updateVel(vNorth, rVel);
    }
    this.lastFixTSec = tSec;

    // Recentrage : le plan local reste petit, les échelles justes à la latitude de l'avion.
    const centre = this.toLatLon(this.east.p, this.north.p);
    this.setOrigin(centre.lat, centre.lon);
    this.east.p = 0;
    this.north.p = 0;

    this.updateTrack(headingDeg, headingAccDeg, hasVel, tSec);
  }

  updateTrack(headingDeg, headingAccDeg, hasVel, tSec) {
    // Une route infinie ferait tourner sans fin le rapprochement à ±180°.
    if (!hasVel || !Number.isFinite(headingDeg) || headingDeg < 0) return;
    const rHead = clampSigma(headingAccDeg, 2, 45) ** 2;
    const elapsed = tSec - this.trackTSec;
    if (!this.trackActive || elapsed > TRACK_RESTART_SECONDS) {
      this.track.init(headingDeg, 0, rHead, TRACK_RATE_SIGMA ** 2);
      this.trackActive = true;
    } else {
      this.track.predict(Math.max(0, elapsed), this.qHeading);
      // Mesure ramenée à ±180° de l'estimation (2° contre 358° : +4°, pas −356°), en un pas.
      let z = headingDeg + 360 * Math.round((this.track.p - headingDeg) / 360);
      while (z - this.track.p > 180) z -= 360;
      while (z - this.track.p < -180) z += 360;
      this.track.updatePos(z, rHead);
    }
    this.trackTSec = tSec;
  }

  project(nowSec) {
    if (!this.initialized) return null;
    const dt = Math.min(Math.max(nowSec - this.lastFixTSec, 0), kMaxExtrapSeconds) || 0;
    const { lat, lon } = this.toLatLon(this.east.p + this.east.v * dt, this.north.p + this.north.v * dt);
    const speed = Math.hypot(this.east.v, this.north.v);
    const trackDeg = this.trackActive
      ? wrap360(this.track.p)
      : wrap360(Math.atan2(this.east.v, this.north.v) / DEG);
    return { lat, lon, speed, trackDeg, moving: speed > kMinSpeedMps };
  }
}
