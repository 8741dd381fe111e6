// Rappel de mise à jour des données : au changement de cycle AIRAC, et pour une publication en
// cours de cycle, propose une fois dans un petit bandeau les mises à jour des pays installés.
// Une proposition porte la signature de ce qu'elle télécharge ; une signature déjà traitée
// (acceptée ou remise à plus tard) n'est plus proposée.

import { t } from '../i18n.js';
import { loadPrefs, savePrefs } from '../storage/PrefsManager.js';
import { airacCycleId } from './airac.js';
import {
  countryName, formatDownloadBytes, inspectInstalledUpdates, startPendingUpdates,
} from './GeojsonDataManager.js';

export const PREF_KEY = 'airacUpdateCycle';
export const SIGNATURE_KEY = 'dataUpdateSignature';
// L'application peut rester ouverte des jours ; voir si le cycle a changé ne coûte aucun réseau.
export const RECHECK_INTERVAL_MS = 3_600_000;
// Cycle déjà traité : la distribution n'est pas interrogée plus souvent que cela.
export const MIDCYCLE_RECHECK_MS = 21_600_000;
export const START_DELAY_MS = 4_000;

const TOAST_ID = 'dataUpdateToast';

const byId = (id) => globalThis.document?.getElementById(id) ?? null;
const nextFrame = (callback) => (typeof globalThis.requestAnimationFrame === 'function'
  ? globalThis.requestAnimationFrame(callback)
  : setTimeout(callback, 0));

// Fabrique : un essai y injecte l'horloge, les minuteries, les préférences et le gestionnaire.
export function createDataUpdateNotifier({
  now = () => Date.now(),
  timers = globalThis,
  requestFrame = nextFrame,
  inspect = inspectInstalledUpdates,
  startUpdates = startPendingUpdates,
  readPrefs = loadPrefs,
  writePrefs = savePrefs,
} = {}) {
  let clock = now;
  let pending = null;
  let lastMidcycleCheckMs = -Infinity;
  let checking = false;
  let wired = false;

  async function markHandled(cycle, signature = '') {
    try {
      await writePrefs({ [PREF_KEY]: cycle, [SIGNATURE_KEY]: signature });
    } catch (error) {
      console.warn('[DATA] cycle AIRAC non mémorisé:', error);
    }
  }

  function updateMessage(cycle, summary) {
    const needsData = (summary?.data ?? []).length > 0;
    const needsMap = (summary?.map ?? []).length > 0;
    let what = t('update.toast.data');
    if (needsData && needsMap) what = t('update.toast.both');
    else if (needsMap) what = t('update.toast.map');
    const size = Number(summary?.size) || 0;
    return t('update.toast.body', {
      cycle,
      what,
      countries: (summary?.countries ?? []).map((code) => countryName(code)).join(', '),
      size: size !== 0 ? ` (${formatDownloadBytes(size)})` : '',
    });
  }

  function showToast(cycle, summary) {
    pending = { cycle, signature: summary?.signature ?? '' };
    const toast = byId(TOAST_ID);
    if (!toast) return;
    const text = byId('dataUpdateToastText');
    if (text) text.textContent = updateMessage(cycle, summary);
    toast.hidden = false;
    // Une image plus tard : la transition d'apparition part de l'état caché.
    requestFrame(() => {
      if (!toast.hidden) toast.classList.add('is-visible');
    });
  }

  function hideToast() {
    const toast = byId(TOAST_ID);
    if (!toast) return;
    toast.hidden = true;
    toast.classList.remove('is-visible');
  }

  // Le bandeau traité : son cycle et sa signature sont retenus, qu'il soit accepté ou remis.
  async function answerPending() {
    hideToast();
    const answered = pending;
    pending = null;
    if (answered) await markHandled(answered.cycle, answered.signature);
  }

  async function onLater() {
    await answerPending();
  }

  async function onApply() {
    await answerPending();
    try {
      await startUpdates();
    } catch (error) {
      console.warn('[DATA] mise à jour des données impossible:', error);
    }
  }

  async function checkForCycleUpdates({ force = false } = {}) {
    if (checking) return null;
    checking = true;
    try {
      const cycle = airacCycleId(clock());
      const prefs = readPrefs() ?? {};
      const handled = prefs[PREF_KEY] === cycle;
      if (!force && handled && clock() - lastMidcycleCheckMs < MIDCYCLE_RECHECK_MS) return null;
      // L'espacement de six heures part du premier examen fait dans un cycle déjà traité.
      if (handled) lastMidcycleCheckMs = clock();
      const summary = await inspect();
      // Rien de conclu (sans back-end, ou sans état réel) : le cycle reste à traiter.
      if (!summary) return null;
      if (!(summary.countries ?? []).length) {
        await markHandled(cycle, '');
        return summary;
      }
      if (!force && handled && (summary.signature ?? '') === (prefs[SIGNATURE_KEY] ?? '')) return null;
      showToast(cycle, summary);
      return summary;
    } catch (error) {
      console.warn('[DATA] vérification de cycle AIRAC impossible:', error);
      return null;
    } finally {
      checking = false;
    }
  }

  function initDataUpdateNotifier({ now: injectedNow, startDelayMs = START_DELAY_MS } = {}) {
    if (typeof injectedNow === 'function') clock = injectedNow;
    if (!wired) {
      wired = true;
      byId('dataUpdateToastLater')?.addEventListener('click', () => onLater());
      byId('dataUpdateToastApply')?.addEventListener('click', () => onApply());
    }
    const tick = () => checkForCycleUpdates();
    timers.setTimeout(() => {
      tick();
      timers.setInterval(tick, RECHECK_INTERVAL_MS);
    }, startDelayMs);
  }

  return { initDataUpdateNotifier, checkForCycleUpdates, updateMessage };
}

const notifier = createDataUpdateNotifier();

export const { initDataUpdateNotifier, checkForCycleUpdates, updateMessage } = notifier;
