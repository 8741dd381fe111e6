// Envoi d'une requête Overpass : par la route locale dans la coquille, sinon directement au
// service public puis, en secours, par la route locale. La réponse est bornée en taille et
// vérifiée dans sa forme avant d'atteindre le modèle.

import { OVERPASS_PROXY_URL, OVERPASS_URL } from '../config.js';
import { hasBridge } from '../utils/bridge.js';

// Une réponse ordinaire pèse environ 70 ko : au-delà de 16 Mio, ce n'est plus un aérodrome.
export const OVERPASS_MAX_BYTES = 16 * 1024 * 1024;

const TOO_LARGE = 'Réponse Overpass trop volumineuse.';
const UNREADABLE = 'Réponse Overpass illisible.';

async function readCappedText(response) {
  const declared = Number(response.headers?.get?.('content-length'));
  if (Number.isFinite(declared) && declared > OVERPASS_MAX_BYTES) throw new Error(TOO_LARGE);
  const reader = response.body?.getReader?.();
  if (!reader) {
    const text = await response.text();
    if (text.length > OVERPASS_MAX_BYTES) throw new Error(TOO_LARGE);
    return text;
  }
  const chunks = [];
  let total = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    total += value.byteLength;
    if (total > OVERPASS_MAX_BYTES) {
      reader.cancel().catch(() => {});
      throw new Error(TOO_LARGE);
    }
    chunks.push(value);
  }
  const bytes = new Uint8Array(total);
  let offset = 0;
  for (const chunk of chunks) {
    bytes.set(chunk, offset);
    offset += chunk.byteLength;
  }
  return new TextDecoder().decode(bytes);
}

const finite = (value) => typeof value === 'number' && Number.isFinite(value);

// Étiquettes : du texte seulement ; un nombre devient texte, le reste est écarté.
function cleanTags(tags) {
  const clean = {};
  if (!tags || typeof tags !== 'object' || Array.isArray(tags)) return clean;
  for (const [key, value] of Object.entries(tags)) {
    if (typeof value === 'string') clean[key] = value;
    else if (finite(value)) clean[key] = String(value);
  }
  return clean;
}

const cleanPoint = (p) => (finite(p?.lat) && finite(p?.lon) ? { lat: p.lat, lon: p.lon } : null);

// Seuls les chemins à géométrie et les nœuds placés servent ; un point non fini est retiré. Le
// centre (réponse « out center ») est gardé quand il est fini : la découverte des aérodromes
// n'a que lui pour placer un chemin ou une relation.
function cleanElement(element) {
  if (!element || typeof element !== 'object') return null;
  const base = { type: element.type, id: element.id, tags: cleanTags(element.tags) };
  const center = cleanPoint(element.center);
  if (center) base.center = center;
  if (element.type === 'way') {
    const geometry = Array.isArray(element.geometry)
      ? element.geometry.map(cleanPoint).filter(Boolean)
      : [];
    return { ...base, geometry };
  }
  if (element.type === 'node') return finite(element.lat) && finite(element.lon) ? { ...base, lat: element.lat, lon: element.lon } : null;
  if (element.type === 'relation') return base;
  return null;
}

export function overpassElements(text) {
  let document;
  try {
    document = JSON.parse(text);
  } catch {
    throw new Error(UNREADABLE);
  }
  if (!document || typeof document !== 'object' || Array.isArray(document)) throw new Error(UNREADABLE);
  if (document.elements === undefined || document.elements === null) return [];
  if (!Array.isArray(document.elements)) throw new Error(UNREADABLE);
  return document.elements.map(cleanElement).filter(Boolean);
}

async function viaProxy(query) {
  const response = await fetch(`${OVERPASS_PROXY_URL}?data=${encodeURIComponent(query)}`);
  if (!response.ok) throw new Error(`Overpass (proxy) HTTP ${response.status}`);
  return overpassElements(await readCappedText(response));
}

async function direct(query) {
  const response = await fetch(OVERPASS_URL, {
    method: 'POST',
    headers: { 'Content-Type': 'application/x-www-form-urlencoded', Accept: 'application/json' },
    body: `data=${encodeURIComponent(query)}`,
  });
  if (!response.ok) throw new Error(`Overpass HTTP ${response.status}`);
  return overpassElements(await readCappedText(response));
}

const messageOf = (error) => (error instanceof Error ? error.message : String(error));

export async function fetchOverpassElements(query) {
  if (hasBridge()) return viaProxy(query);
  try {
    return await direct(query);
  } catch (directError) {
    try {
      return await viaProxy(query);
    } catch (proxyError) {
      throw new Error(`${messageOf(proxyError)} après échec direct : ${messageOf(directError)}`);
    }
  }
}
