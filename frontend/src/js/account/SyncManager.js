// Déclenchement des cycles de synchronisation du compte.

import { getInvoke, hasBridge } from '../utils/bridge.js';

// Chaque écriture repousse le cycle : aucun cycle ne part au milieu d'une saisie.
export const SYNC_IDLE_DELAY_MS = 4000;

let idleTimer = null;
let cycleInFlight = null;

// Un seul cycle à la fois : deux cycles concurrents se disputeraient les mêmes lignes et
// curseurs. Ne rejette jamais : un échec de synchronisation n'interrompt pas la page.
export function syncNow() {
  if (cycleInFlight) return cycleInFlight;
  const invoke = getInvoke();
  if (!invoke) return Promise.resolve(null);
  const cycle = invoke('sync_now', {}).catch((error) => {
    console.warn('[sync] cycle interrompu', error);
    return null;
  });
  cycleInFlight = cycle;
  // Enregistré avant tout appelant : celui qui attend le cycle peut en relancer un aussitôt.
  cycle.then(() => {
    cycleInFlight = null;
  });
  return cycle;
}

export function scheduleSync() {
  if (!hasBridge()) return;
  clearTimeout(idleTimer);
  idleTimer = setTimeout(() => {
    idleTimer = null;
    syncNow();
  }, SYNC_IDLE_DELAY_MS);
}

// Début de la synchronisation et témoin de l'en-tête. Corps provisoires : le sous-système du
// compte les remplace.
export function initSync() {}
export function initSyncIndicator() {}
