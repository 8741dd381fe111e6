// Empreintes courtes de textes : FNV-1a 32 bits sur les unités UTF-16 (identique aux octets pour un
// texte ASCII), pour les clés de cache et l'empreinte des réglages livrés.

const FNV1A_32_OFFSET_BASIS = 0x811c9dc5;
const FNV1A_32_PRIME = 0x01000193;

export function fnv1a32(text) {
  let hash = FNV1A_32_OFFSET_BASIS;
  for (let index = 0; index < text.length; index += 1) {
    hash ^= text.charCodeAt(index);
    hash = Math.imul(hash, FNV1A_32_PRIME);
  }
  return hash >>> 0;
}

export const fnv1a32Hex = (text) => fnv1a32(text).toString(16).padStart(8, '0');
export const fnv1a32Base36 = (text) => fnv1a32(text).toString(36);
