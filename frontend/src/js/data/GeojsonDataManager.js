// Données aéronautiques de la page : chargement d'un calque, depuis ce que le back-end a installé
// pour les pays actifs, sinon depuis le fichier livré avec la page.

import { getInvoke } from '../utils/bridge.js';

// Clé de calque → appel read_geojson_data en cours, partagé par tous ceux qui le demandent.
const inFlight = new Map();

function readInstalled(invoke, key) {
  let pending = inFlight.get(key);
  if (!pending) {
    pending = invoke('read_geojson_data', { key }).finally(() => inFlight.delete(key));
    inFlight.set(key, pending);
  }
  return pending;
}

// Texte de la réponse ; null pour un corps vide ou toute autre forme (le fichier livré sert alors).
function replyText(reply) {
  if (typeof reply === 'string') return reply;
  let bytes = null;
  if (reply instanceof ArrayBuffer) bytes = new Uint8Array(reply);
  else if (ArrayBuffer.isView(reply)) bytes = new Uint8Array(reply.buffer, reply.byteOffset, reply.byteLength);
  else if (Array.isArray(reply)) bytes = Uint8Array.from(reply);
  if (!bytes || bytes.length === 0) return null;
  return new TextDecoder('utf-8').decode(bytes);
}

// Chaque appelant analyse le texte lui-même : deux appelants n'ont jamais le même objet.
// Un rejet du back-end n'est pas rattrapé : l'appelant le reçoit, sans repli.
export async function loadManagedGeojson(key, fallbackUrl) {
  const invoke = getInvoke();
  if (invoke) {
    const text = replyText(await readInstalled(invoke, key));
    if (text !== null) return JSON.parse(text);
  }
  const response = await fetch(fallbackUrl, { cache: 'no-store' });
  if (!response.ok) throw new Error(`${fallbackUrl}: HTTP ${response.status}`);
  return response.json();
}

// Panneau des données de carte et aéronautiques. Corps provisoire : le panneau des données le remplace.
export function initGeojsonDataPanel() {}
