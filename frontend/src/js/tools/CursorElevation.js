// Altitude du sol sous le pointeur, pour la ligne d'état de la carte : lue quand le pointeur s'est
// posé (180 ms), gardée par maille de quatre décimales (≈ 11 m), oubliée quand le relief change.

import { OACI_DATA_CHANGED_EVENT } from '../map/ProtomapsOaciManager.js';
import { fetchTerrariumElevation } from '../terrain/TerrariumElevation.js';

export const DEFAULT_DELAY_MS = 180;

const NARROW_NO_BREAK_SPACE = '\u202f';
const PENDING_TEXT = 'ALT … FT';
const MISSING_TEXT = 'ALT — FT';
const CELL_DECIMALS = 4;

const cache = new Map();
// Une réponse lue sous l'ancien relief n'entre pas dans le cache vidé entre-temps.
let cacheGeneration = 0;

export function clearCursorElevationCache() {
  cache.clear();
  cacheGeneration += 1;
}

globalThis.document?.addEventListener?.(OACI_DATA_CHANGED_EVENT, clearCursorElevationCache);

// Milliers séparés à la française par une espace fine insécable.
export function formatTerrainElevation(altitudeFt) {
  if (typeof altitudeFt !== 'number' || !Number.isFinite(altitudeFt)) return MISSING_TEXT;
  const rounded = Math.round(altitudeFt);
  const digits = String(Math.abs(rounded)).replace(/\B(?=(\d{3})+(?!\d))/g, NARROW_NO_BREAK_SPACE);
  return `ALT ${rounded < 0 ? '-' : ''}${digits} FT`;
}

const cellKey = (lat, lng) => `${lng.toFixed(CELL_DECIMALS)},${lat.toFixed(CELL_DECIMALS)}`;

// Rend la fonction appelée à chaque mouvement du pointeur : seule la dernière demande est servie.
export function createCursorElevationLookup({
  onUpdate = () => {},
  delayMs = DEFAULT_DELAY_MS,
  fetchImpl,
  elevationLoader = fetchTerrariumElevation,
} = {}) {
  let timer = null;
  let latest = 0;
  const report = (text) => {
    try {
      onUpdate(text);
    } catch (error) {
      console.warn('[altitude] affichage :', error);
    }
  };
  return (position) => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    latest += 1;
    const request = latest;
    const lat = Number(position?.lat);
    const lng = Number(position?.lng);
    if (!Number.isFinite(lat) || !Number.isFinite(lng)) {
      report(MISSING_TEXT);
      return;
    }
    const key = cellKey(lat, lng);
    if (cache.has(key)) {
      report(formatTerrainElevation(cache.get(key)));
      return;
    }
    report(PENDING_TEXT);
    timer = setTimeout(async () => {
      timer = null;
      const generation = cacheGeneration;
      let altitudeFt;
      try {
        altitudeFt = await elevationLoader({ lat, lng }, { fetchImpl });
      } catch {
        if (request === latest) report(MISSING_TEXT);
        return;
      }
      if (request !== latest) return;
      if (Number.isFinite(altitudeFt) && generation === cacheGeneration) cache.set(key, altitudeFt);
      report(formatTerrainElevation(altitudeFt));
    }, delayMs);
  };
}
