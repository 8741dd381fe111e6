// Préférences de la page : un document plat, lu une fois au démarrage, partagé par tous les
// modules et réécrit en entier après chaque changement. Dans l'application, c'est la ligne
// « prefs » de la base ; sans base native, le stockage local sous `ventrel_prefs`.

import { dbGetSettings, dbPutSetting, hasNativeDb } from './DbClient.js';

export const PREFS_SETTING_KEY = 'prefs';
export const PREFS_STORAGE_KEY = 'ventrel_prefs';

// Enregistrement courant, jamais modifié sur place : chaque changement en crée un nouveau.
let currentPrefs = null;

function isRecord(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function readLocalPrefs() {
  try {
    const parsed = JSON.parse(globalThis.localStorage?.getItem(PREFS_STORAGE_KEY) ?? 'null');
    return parsed ?? {};
  } catch {
    return {};
  }
}

export async function initPrefs() {
  currentPrefs = null;
  const localPrefs = readLocalPrefs();
  if (!hasNativeDb()) {
    currentPrefs = localPrefs;
    return currentPrefs;
  }
  const settings = await dbGetSettings();
  if (hasNativeDb() && isRecord(settings?.[PREFS_SETTING_KEY])) {
    currentPrefs = settings[PREFS_SETTING_KEY];
    return currentPrefs;
  }
  // Première ouverture de la base (ou après une déconnexion) : copie unique du stockage local.
  currentPrefs = localPrefs;
  if (hasNativeDb() && isRecord(localPrefs) && Object.keys(localPrefs).length > 0) {
    await dbPutSetting(PREFS_SETTING_KEY, localPrefs);
  }
  return currentPrefs;
}

// Démarrage : quand la lecture de la base échoue, la copie locale tient lieu de préférences, pour
// que l'échelle et la langue gardées s'appliquent quand même ; `unread` le dit aux appelants.
export async function initPrefsOrLocalCopy() {
  try {
    return { prefs: await initPrefs(), unread: false };
  } catch (error) {
    console.error('[prefs] lecture des préférences au démarrage', error);
    return { prefs: loadPrefs(), unread: true };
  }
}

export function loadPrefs() {
  if (!hasNativeDb() || currentPrefs === null) currentPrefs = readLocalPrefs();
  return currentPrefs;
}

function mergePatch(patch) {
  const base = loadPrefs();
  return { ...(isRecord(base) ? base : {}), ...patch };
}

// Écritures natives, l'une après l'autre. Chacune relit la ligne stockée et n'y pose que les clés
// changées ici (celles de son correctif et celles d'une écriture précédente en échec) : un
// document tiré d'une autre installation n'est pas écrasé par les valeurs périmées en mémoire.
let nativeWrites = Promise.resolve();
const unwrittenKeys = new Set();

async function writeKeysOverStoredRow(keys) {
  const settings = await dbGetSettings();
  const stored = settings?.[PREFS_SETTING_KEY];
  const next = isRecord(stored) ? { ...stored } : { ...currentPrefs };
  for (const key of keys) next[key] = currentPrefs[key];
  await dbPutSetting(PREFS_SETTING_KEY, next);
}

function writeNative(patchKeys) {
  const task = nativeWrites.then(async () => {
    const keys = new Set([...unwrittenKeys, ...patchKeys]);
    try {
      await writeKeysOverStoredRow(keys);
      for (const key of keys) unwrittenKeys.delete(key);
    } catch (error) {
      for (const key of keys) unwrittenKeys.add(key);
      throw error;
    }
  });
  nativeWrites = task.catch(() => {});
  return task;
}

// La fusion est superficielle : une valeur du correctif remplace entièrement celle de sa clé.
// L'enregistrement courant change tout de suite, avant toute écriture.
export function savePrefs(patch) {
  const next = mergePatch(patch);
  currentPrefs = next;
  if (hasNativeDb()) return writeNative(Object.keys(patch ?? {}));
  try {
    globalThis.localStorage?.setItem(PREFS_STORAGE_KEY, JSON.stringify(next));
    return Promise.resolve();
  } catch (error) {
    return Promise.reject(error);
  }
}
