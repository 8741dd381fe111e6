// Écran de compte au démarrage. Tant que le compte n'est pas construit, l'installation est
// locale : le démarrage passe aussitôt, fenêtre encore cachée.

import { t } from '../i18n.js';
import { getInvoke } from '../utils/bridge.js';

export async function requireAccount() {}

// Codes d'erreur du compte qui ont leur texte au catalogue ; les autres montrent leur message.
const NAMED_ERROR_CODES = new Set([
  'offline', 'invalidCredentials', 'invalidCode', 'resetUnavailable', 'signUpUnavailable', 'notInvited',
  'pendingChanges', 'emailTaken', 'rateLimited', 'notConfigured', 'signedOut', 'tokenExpired',
  'unauthenticated', 'missingFields', 'weakPassword', 'server',
]);

// Dernier état du compte rendu par une commande du compte ; aucun avant le premier appel.
let lastStatus = null;

export function getAccountStatus() {
  return lastStatus;
}

function isRecord(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// Le back-end refuse par un texte : un enregistrement JSON { code, message } quand le compte le
// nomme, sinon un message libre (commande pas encore construite, pont en échec).
function accountErrorOf(error) {
  if (isRecord(error) && typeof error.code === 'string') return { code: error.code, message: String(error.message ?? '') };
  const text = String(error?.message ?? error ?? '');
  try {
    const parsed = JSON.parse(text);
    if (isRecord(parsed) && typeof parsed.code === 'string') return { code: parsed.code, message: String(parsed.message ?? '') };
  } catch {
    // texte libre
  }
  return { code: '', message: text };
}

// Déconnexion non forcée : le back-end refuse (« pendingChanges ») tant que des modifications
// locales n'ont pas rejoint le compte, et ne purge rien dans ce cas.
export async function signOut() {
  const invoke = getInvoke();
  if (!invoke) throw { code: 'notConfigured', message: t('account.error.notConfigured') };
  let status;
  try {
    status = await invoke('account_sign_out', {});
  } catch (error) {
    throw accountErrorOf(error);
  }
  lastStatus = isRecord(status) ? status : { signedIn: false };
  return lastStatus;
}

export function accountErrorText(error) {
  const code = typeof error?.code === 'string' ? error.code : '';
  if (NAMED_ERROR_CODES.has(code)) return t(`account.error.${code}`);
  const message = typeof error?.message === 'string' ? error.message.trim() : '';
  return message || t('account.error.server');
}
