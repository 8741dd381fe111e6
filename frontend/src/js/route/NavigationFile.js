// Fichier d'échange d'une navigation : en-tête, puis Base64 du vecteur d'initialisation (12 octets)
// suivi du chiffré AES-256-GCM et de son étiquette. La clé vient d'une phrase et d'un sel communs
// à toutes les installations : c'est un brouillage, pas une protection.

export const NAV_FILE_HEADER = 'VENTREL_ENC_V1:';
// Réglage qui remplace la clé intégrée : { passphrase: texte, saltHex: octets du sel en hexadécimal }.
export const EXPORT_KEY_SETTING = 'navExportKey';
export const DEFAULT_EXPORT_KEY = Object.freeze({
  passphrase: 'Vtl-Nav#Export!2026x',
  saltHex: '76656e7472656c2d6e617673616c74',
});
const IV_BYTES = 12;
const TAG_BYTES = 16;
const PBKDF2_ITERATIONS = 100000;
const KEY_BITS = 256;
const HEX_PATTERN = /^(?:[0-9a-f]{2})+$/i;

const subtle = () => globalThis.crypto.subtle;

function isRecord(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function hexBytes(hex) {
  return Uint8Array.from(hex.match(/../g), (pair) => Number.parseInt(pair, 16));
}

// La clé du réglage quand elle est bien formée ; sinon la clé intégrée (mêmes fichiers partout).
export function exportKeyFrom(settings) {
  const key = isRecord(settings) ? settings[EXPORT_KEY_SETTING] : null;
  if (isRecord(key) && typeof key.passphrase === 'string' && key.passphrase !== ''
    && typeof key.saltHex === 'string' && HEX_PATTERN.test(key.saltHex)) {
    return { passphrase: key.passphrase, saltHex: key.saltHex.toLowerCase() };
  }
  if (key !== null && key !== undefined) console.warn('[export] réglage de clé mal formé, clé intégrée utilisée');
  return DEFAULT_EXPORT_KEY;
}

const derivedKeys = new Map();

function cryptoKey({ passphrase, saltHex }) {
  const cacheKey = `${saltHex}:${passphrase}`;
  if (!derivedKeys.has(cacheKey)) {
    const derived = subtle()
      .importKey('raw', new TextEncoder().encode(passphrase), 'PBKDF2', false, ['deriveKey'])
      .then((material) => subtle().deriveKey(
        { name: 'PBKDF2', hash: 'SHA-256', salt: hexBytes(saltHex), iterations: PBKDF2_ITERATIONS },
        material,
        { name: 'AES-GCM', length: KEY_BITS },
        false,
        ['encrypt', 'decrypt'],
      ));
    derived.catch(() => derivedKeys.delete(cacheKey));
    derivedKeys.set(cacheKey, derived);
  }
  return derivedKeys.get(cacheKey);
}

function toBase64(bytes) {
  let binary = '';
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary);
}

function fromBase64(text) {
  // atob tolère les blancs : le fichier n'en porte pas.
  if (!/^[A-Za-z0-9+/]*={0,2}$/.test(text) || text.length % 4 !== 0) throw new Error('Base64 invalide');
  return Uint8Array.from(atob(text), (char) => char.charCodeAt(0));
}

export async function encryptNavFile(plaintext, exportKey) {
  const iv = globalThis.crypto.getRandomValues(new Uint8Array(IV_BYTES));
  const key = await cryptoKey(exportKey);
  const sealed = new Uint8Array(await subtle().encrypt({ name: 'AES-GCM', iv }, key, new TextEncoder().encode(plaintext)));
  const bytes = new Uint8Array(IV_BYTES + sealed.length);
  bytes.set(iv);
  bytes.set(sealed, IV_BYTES);
  return NAV_FILE_HEADER + toBase64(bytes);
}

// Le texte JSON du fichier : déchiffré après l'en-tête, tel quel sans lui. Lève sur un Base64
// invalide, un contenu trop court ou une authentification manquée.
export async function navFileText(text, exportKey) {
  if (!text.startsWith(NAV_FILE_HEADER)) return text;
  const bytes = fromBase64(text.slice(NAV_FILE_HEADER.length));
  if (bytes.length < IV_BYTES + TAG_BYTES) throw new Error('contenu chiffré trop court');
  const key = await cryptoKey(exportKey);
  const plain = await subtle().decrypt({ name: 'AES-GCM', iv: bytes.subarray(0, IV_BYTES) }, key, bytes.subarray(IV_BYTES));
  return new TextDecoder('utf-8', { fatal: true }).decode(plain);
}

// Nom proposé : tout caractère hors lettres ASCII, chiffres, « _ » et « - » devient « _ ».
export function navFileName(name) {
  return `${String(name ?? '').replace(/[^A-Za-z0-9_-]/gu, '_')}.json`;
}
