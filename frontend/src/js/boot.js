// Séquence de démarrage de la page : ouvre la fenêtre dès que l'écran de démarrage est peint,
// attend le compte, montre l'avertissement et charge le gros de la page pendant sa lecture.

import { requireAccount } from './account/AccountManager.js';
import { initI18n } from './i18n.js';
import { initPrefsOrLocalCopy } from './storage/PrefsManager.js';
import { installIosAlertFallback } from './ui/AppAlert.js';
import { markMobilePlatform } from './ui/Layout.js';
import {
  afterDisclaimerPainted,
  closeStartupScreen,
  prepareStartupScreen,
  revealStartupWindow,
  showStartupDisclaimer,
  startStartupProgress,
} from './ui/StartupDisclaimerManager.js';
import { initUiScale } from './ui/UiScale.js';
import { initWindowControls } from './ui/WindowControlsManager.js';
import { getCurrentWindow } from './utils/bridge.js';
import { loadClassicScript } from './utils/loadScript.js';

export const BOOT_TIMEOUT_MS = 30000;
export const DISCLAIMER_FADE_MS = 240;
export const RUNTIME_SCRIPTS = Object.freeze(
  ['lib/geomagnetism.js', 'lib/pmtiles.js', 'lib/turf.min.js'].map((path) => new URL(path, import.meta.url).href),
);
const WINDOW_REVEAL_SAFETY_MS = 3000;

const STARTUP_MARKS = [
  ['ventrel:window', 'fenêtre'],
  ['ventrel:disclaimer', 'disclaimer'],
  ['ventrel:map-ready', 'carte prête'],
  ['ventrel:accepted', 'acceptation'],
  ['ventrel:map-shown', 'carte affichée'],
];

const delay = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function mark(name) {
  globalThis.performance?.mark?.(name);
}

function markSeconds(name) {
  const entries = globalThis.performance?.getEntriesByName?.(name, 'mark') ?? [];
  const latest = entries.at(-1);
  return latest ? `${(latest.startTime / 1000).toFixed(2)} s` : '—';
}

export function logStartupTimings() {
  console.info(`[startup] ${STARTUP_MARKS.map(([name, label]) => `${label} ${markSeconds(name)}`).join(' · ')}`);
}

// Fermer la fenêtre quitte l'application ; sans coquille, la page ferme sa propre fenêtre.
export function quitApp() {
  try {
    const currentWindow = getCurrentWindow();
    if (currentWindow) {
      Promise.resolve(currentWindow.close()).catch(() => globalThis.close());
      return;
    }
  } catch {
    // fermeture par la page ci-dessous
  }
  globalThis.close();
}

// Les bibliothèques classiques publient des globaux que les modules lisent à l'évaluation :
// elles passent avant l'import de l'application.
export async function loadApplication() {
  await Promise.all([...RUNTIME_SCRIPTS.map(loadClassicScript), import('./map/maplibre-global.js')]);
  return import('./app.js');
}

function createWindowRevealer() {
  let shown = false;
  const reveal = async () => {
    if (!shown) {
      shown = true;
      mark('ventrel:window');
    }
    try {
      await revealStartupWindow();
    } catch (error) {
      console.error('[startup] ouverture de la fenêtre', error);
    }
  };
  return { reveal, isShown: () => shown };
}

async function prepareScreen() {
  try {
    const [{ prefs, unread }] = await Promise.all([initPrefsOrLocalCopy(), prepareStartupScreen()]);
    initUiScale(prefs, { prefsUnread: unread });
    initI18n(prefs);
  } catch (error) {
    console.error('[startup] préparation de l’écran de démarrage', error);
  }
}

async function loadInBackground(progress) {
  await afterDisclaimerPainted();
  const app = await progress.run('code', loadApplication);
  if (app) await app.bootApp(progress);
  mark('ventrel:map-ready');
}

async function boot() {
  initWindowControls();
  installIosAlertFallback(markMobilePlatform());

  const windowRevealer = createWindowRevealer();
  const safetyTimer = setTimeout(windowRevealer.reveal, WINDOW_REVEAL_SAFETY_MS);

  await prepareScreen();

  try {
    await requireAccount({ beforeScreen: windowRevealer.reveal });
  } catch (error) {
    console.error('[startup] contrôle du compte', error);
  }

  const accepted = showStartupDisclaimer({ onDecline: quitApp, immediate: !windowRevealer.isShown() });
  mark('ventrel:disclaimer');
  clearTimeout(safetyTimer);
  await windowRevealer.reveal();

  const progress = startStartupProgress();
  const bootStartedAt = Date.now();
  let loadingEnded = false;
  const loading = loadInBackground(progress)
    .catch((error) => console.error('[startup] chargement', error))
    .finally(() => { loadingEnded = true; });

  await accepted;
  mark('ventrel:accepted');

  const loadedFirst = await Promise.race([loading.then(() => true), delay(DISCLAIMER_FADE_MS).then(() => false)]);
  if (!loadedFirst) {
    progress.show();
    const remainingMs = Math.max(0, BOOT_TIMEOUT_MS - (Date.now() - bootStartedAt));
    await Promise.race([loading, delay(remainingMs)]);
    await progress.complete();
  }

  closeStartupScreen();
  mark('ventrel:map-shown');
  if (loadingEnded) logStartupTimings();
}

boot().catch((error) => console.error('[startup] démarrage', error));
