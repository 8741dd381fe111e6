// Une page PNG opaque versée telle quelle dans le PDF : les données IDAT d'un PNG 8 bits RGB (ou
// gris) non entrelacé sont déjà un flux Flate à prédicteurs PNG, que le PDF lit avec
// /DecodeParms << /Predictor 15 >>. jsPDF décoderait puis recompresserait l'image en tableaux JS
// ligne à ligne : près d'un Go de mémoire passagère pour une page A4 à 300 DPI.

const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
const COLOURS_BY_TYPE = new Map([[0, 1], [2, 3]]);
const FORMAT = 'PNGSTREAM';

const readU32 = (bytes, at) => ((bytes[at] << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3]) >>> 0;
const chunkType = (bytes, at) => String.fromCharCode(bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]);

// {width, height, colours, data} d'un PNG qui se verse tel quel, sinon null (alpha, palette,
// 16 bits, entrelacé, ou fichier tronqué : jsPDF s'en charge alors).
export function pngStream(bytes) {
  if (!(bytes instanceof Uint8Array) || bytes.length < 33) return null;
  if (PNG_SIGNATURE.some((value, index) => bytes[index] !== value)) return null;
  if (chunkType(bytes, 12) !== 'IHDR') return null;
  const width = readU32(bytes, 16);
  const height = readU32(bytes, 20);
  const depth = bytes[24];
  const colours = COLOURS_BY_TYPE.get(bytes[25]);
  if (!width || !height || depth !== 8 || !colours || bytes[26] !== 0 || bytes[27] !== 0 || bytes[28] !== 0) return null;
  const parts = [];
  let total = 0;
  let complete = false;
  let at = 8;
  while (at + 12 <= bytes.length) {
    const length = readU32(bytes, at);
    const type = chunkType(bytes, at + 4);
    const end = at + 12 + length;
    if (end > bytes.length) return null;
    if (type === 'IDAT') {
      parts.push(bytes.subarray(at + 8, at + 8 + length));
      total += length;
    } else if (type === 'IEND') {
      complete = true;
      break;
    }
    at = end;
  }
  // Sans IEND, le fichier est tronqué : un flux coupé ferait une page fausse.
  if (!complete || total === 0) return null;
  const data = new Uint8Array(total);
  let offset = 0;
  for (const part of parts) {
    data.set(part, offset);
    offset += part.length;
  }
  return { width, height, colours, data };
}

let pending = null;
let aliasCounter = 0;

// jsPDF copie ses greffons dans chaque document à sa création : le format va dans l'API (qui dit
// s'il est pris en charge) et dans le document déjà créé (qui l'appelle).
function registerFormat(JsPdf, pdf) {
  const name = `process${FORMAT}`;
  if (typeof JsPdf.API[name] !== 'function') JsPdf.API[name] = processPngStream;
  if (typeof pdf[name] !== 'function') pdf[name] = processPngStream;
}

function processPngStream(_bytes, index, alias) {
  const stream = pending;
  if (!stream) throw new Error('flux PNG absent');
  return {
    alias,
    index,
    data: this.__addimage__.arrayBufferToBinaryString(stream.data),
    filter: this.decode.FLATE_DECODE,
    decodeParameters: `/Predictor 15 /Colors ${stream.colours} /BitsPerComponent 8 /Columns ${stream.width}`,
    predictor: 15,
    width: stream.width,
    height: stream.height,
    bitsPerComponent: 8,
    colorSpace: stream.colours === 3 ? 'DeviceRGB' : 'DeviceGray',
  };
}

// Ajoute l'image PNG à la page courante ; rend vrai quand le flux a été versé sans décodage.
export function addPngImage(pdf, JsPdf, pngBytes, x, y, width, height, compression) {
  const stream = pngStream(pngBytes);
  if (!stream) {
    pdf.addImage(pngBytes, 'PNG', x, y, width, height, undefined, compression);
    return false;
  }
  registerFormat(JsPdf, pdf);
  pending = stream;
  aliasCounter += 1;
  try {
    pdf.addImage(stream.data, FORMAT, x, y, width, height, `ventrel-png-${aliasCounter}`, compression);
  } finally {
    pending = null;
  }
  return true;
}
