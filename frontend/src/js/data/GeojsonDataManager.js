// Données aéronautiques de la page : chargement d'un calque, depuis ce que le back-end a installé
// pour les pays actifs, sinon depuis le fichier livré avec la page.

import { getDateLocale } from '../i18n.js';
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

// Provisoire : remplacé par le gestionnaire des données.
const REGION_NAME_OVERRIDES = Object.freeze({ XK: 'Kosovo' });

function normalizeCountry(code) {
  const text = String(code ?? '').trim().toUpperCase();
  return /^[A-Z]{2}$/.test(text) ? text : '';
}

export function countryName(code) {
  const country = normalizeCountry(code);
  if (!country) return code === null || code === undefined ? '' : code;
  if (REGION_NAME_OVERRIDES[country]) return REGION_NAME_OVERRIDES[country];
  try {
    return new Intl.DisplayNames([getDateLocale()], { type: 'region' }).of(country) || country;
  } catch {
    return country;
  }
}

const BYTE_UNITS = Object.freeze([[1e9, 'Go', 1], [1e6, 'Mo', 1], [1e3, 'Ko', 0]]);

export function formatDownloadBytes(bytes) {
  const value = Number(bytes) > 0 ? Number(bytes) : 0;
  const [divisor, unit, decimals] = BYTE_UNITS.find(([threshold]) => value >= threshold) ?? [1, 'o', 0];
  const number = new Intl.NumberFormat(getDateLocale(), { maximumFractionDigits: decimals }).format(value / divisor);
  return `${number}\u00a0${unit}`;
}

export function updateSignature(infos) {
  return (infos ?? [])
    .map((info) => [
      info.country,
      info.needsData ? `data=${info.dataVersion ?? '?'}` : '',
      info.needsMap ? `map=${info.mapVersion ?? '?'}` : '',
    ].join(':'))
    .sort()
    .join('|');
}

export async function inspectInstalledUpdates() {
  return null;
}

export function startPendingUpdates() {
  const panel = globalThis.document?.getElementById('dataPanel');
  if (panel && !panel.classList.contains('open')) globalThis.window?.togglePanel?.('dataPanel', 'dataBtn');
}
