// Vol scripté envoyé en trames XGPS sur la boucle locale : roulage, décollage, montée, virages,
// descente et atterrissage autour d'Abbeville (LFOI), deux points par seconde. Sert aux essais
// de bout en bout du mode vol et à qui veut voir la carte mobile sans simulateur :
//
//   node tools/xgps-flight.mjs [hôte] [points par seconde]
//
// Les trames partent vers UDP 49002 de l'hôte (127.0.0.1 par défaut).
import dgram from 'node:dgram';
import { once } from 'node:events';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';

export const XGPS_PORT = 49002;
const EARTH_RADIUS_M = 6371008.8;
const METRES_PER_FOOT = 0.3048;
const MPS_PER_KT = 1852 / 3600;
const RAD = Math.PI / 180;

// Seuil de piste 02 d'Abbeville, altitude du terrain.
export const LFOI = Object.freeze({ lat: 50.1378, lng: 1.8292, elevationFt: 220 });

// Phases : durée (s), vitesse visée (kt) atteinte en fin de phase, taux de virage (°/s, + à droite),
// vario (ft/min). Le cap de départ est celui de la piste.
export const CIRCUIT = Object.freeze([
  { name: 'arrêt', seconds: 6, speedKt: 0, turnDegPerSec: 0, climbFpm: 0 },
  { name: 'décollage', seconds: 14, speedKt: 70, turnDegPerSec: 0, climbFpm: 0 },
  { name: 'montée', seconds: 30, speedKt: 85, turnDegPerSec: 0, climbFpm: 1000 },
  { name: 'virage vent traversier', seconds: 30, speedKt: 100, turnDegPerSec: 3, climbFpm: 400 },
  { name: 'croisière', seconds: 20, speedKt: 110, turnDegPerSec: 0, climbFpm: 0 },
  { name: 'virage vent arrière', seconds: 30, speedKt: 100, turnDegPerSec: 3, climbFpm: 0 },
  { name: 'descente', seconds: 30, speedKt: 90, turnDegPerSec: 0, climbFpm: -700 },
  { name: 'virage final', seconds: 60, speedKt: 80, turnDegPerSec: 3, climbFpm: -500 },
  { name: 'atterrissage', seconds: 20, speedKt: 0, turnDegPerSec: 0, climbFpm: 0 },
]);

function move(at, trackDeg, metres) {
  const d = metres / EARTH_RADIUS_M;
  const phi1 = at.lat * RAD;
  const theta = trackDeg * RAD;
  const phi2 = Math.asin(Math.sin(phi1) * Math.cos(d) + Math.cos(phi1) * Math.sin(d) * Math.cos(theta));
  const lambda = at.lng * RAD + Math.atan2(Math.sin(theta) * Math.sin(d) * Math.cos(phi1), Math.cos(d) - Math.sin(phi1) * Math.sin(phi2));
  return { lat: phi2 / RAD, lng: lambda / RAD };
}

// Points du vol à `rate` par seconde : { t (s), lat, lng, altitudeM, trackDeg, speedMps, phase }.
export function flightFixes({ start = LFOI, runwayDeg = 20, phases = CIRCUIT, rate = 2 } = {}) {
  const fixes = [];
  let at = { lat: start.lat, lng: start.lng };
  let track = runwayDeg;
  let speedKt = 0;
  let altitudeFt = start.elevationFt;
  let t = 0;
  const dt = 1 / rate;
  for (const phase of phases) {
    const steps = Math.round(phase.seconds * rate);
    const fromKt = speedKt;
    for (let i = 1; i <= steps; i += 1) {
      speedKt = fromKt + ((phase.speedKt - fromKt) * i) / steps;
      track = (((track + phase.turnDegPerSec * dt) % 360) + 360) % 360;
      altitudeFt = Math.max(start.elevationFt, altitudeFt + (phase.climbFpm / 60) * dt);
      at = move(at, track, speedKt * MPS_PER_KT * dt);
      t += dt;
      fixes.push({ t, ...at, altitudeM: altitudeFt * METRES_PER_FOOT, trackDeg: track, speedMps: speedKt * MPS_PER_KT, phase: phase.name });
    }
  }
  return fixes;
}

// Phrase XGPS : nom, longitude, latitude, altitude (m), route (°), vitesse sol (m/s).
export function xgpsSentence(fix, name = 'Ventrel Vol') {
  return `XGPS${name},${fix.lng.toFixed(6)},${fix.lat.toFixed(6)},${fix.altitudeM.toFixed(1)},${fix.trackDeg.toFixed(2)},${fix.speedMps.toFixed(2)}`;
}

export async function openXgpsSender({ host = '127.0.0.1', bindAddress = '127.0.0.1' } = {}) {
  const socket = dgram.createSocket('udp4');
  socket.bind({ address: bindAddress, port: 0 });
  await once(socket, 'listening');
  return {
    send: (text) => new Promise((resolve, reject) => {
      socket.send(text, XGPS_PORT, host, (error) => (error ? reject(error) : resolve(Date.now())));
    }),
    close: () => socket.close(),
  };
}

// Joue les points en temps réel ; `onFix(fix, sentAtMs)` après chaque envoi, `shouldPause()` vrai
// suspend l'envoi (perte du signal) sans faire avancer le vol.
export async function playFlight(sender, fixes, { rate = 2, onFix, shouldStop = () => false } = {}) {
  const periodMs = 1000 / rate;
  let next = Date.now();
  for (const fix of fixes) {
    if (shouldStop()) return;
    const sentAt = await sender.send(xgpsSentence(fix));
    await onFix?.(fix, sentAt);
    next += periodMs;
    await sleep(Math.max(0, next - Date.now()));
  }
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const host = process.argv[2] ?? '127.0.0.1';
  const rate = Number(process.argv[3] ?? 2);
  const sender = await openXgpsSender({ host, bindAddress: '0.0.0.0' });
  const fixes = flightFixes({ rate });
  let phase = '';
  await playFlight(sender, fixes, {
    rate,
    onFix: (fix) => {
      if (fix.phase !== phase) {
        phase = fix.phase;
        console.log(`${fix.t.toFixed(1)} s : ${phase}`);
      }
    },
  });
  sender.close();
}
