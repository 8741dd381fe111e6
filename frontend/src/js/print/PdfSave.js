// Enregistrement d'un PDF fait dans la page : les octets passent par le serveur local (une
// commande voyage en JSON, où un PDF de 20 Mo en ferait 70), puis « save_pdf » ouvre le
// dialogue natif avec le numéro de dépôt.

import { TILE_PROXY } from '../config.js';
import { t } from '../i18n.js';
import { getInvoke } from '../utils/bridge.js';

export const PDF_STAGING_URL = `${TILE_PROXY}/pdf-staging`;

// Chemin écrit, ou null quand le pilote annule le dialogue.
export async function savePdfNative(bytes, defaultName) {
  const invoke = getInvoke();
  if (!invoke) throw new Error('enregistrement du PDF : pont de commandes absent');
  // Les octets tels quels (ArrayBuffer ou tableau typé), jamais en tableau JSON.
  const response = await fetch(PDF_STAGING_URL, {
    method: 'POST',
    headers: { 'Content-Type': 'application/pdf' },
    body: bytes,
  });
  if (!response.ok) throw new Error(t('pdf.stageError', { status: response.status }));
  const stagedId = stagedIdOf(await response.json().catch(() => null));
  return invoke('save_pdf', { defaultName, stagedId });
}

// Une réponse sans numéro lisible ne doit pas partir vers « save_pdf » : le dépôt serait perdu
// sous un autre numéro.
function stagedIdOf(answer) {
  const id = answer?.id;
  if (!Number.isSafeInteger(id) || id < 0) throw new Error('dépôt du PDF : réponse sans numéro');
  return id;
}

// iOS enregistre dans le dossier des documents de l'application sans rien demander.
export function pdfSavedWithoutPicker() {
  return globalThis.document?.documentElement?.classList?.contains('platform-ios') ?? false;
}
