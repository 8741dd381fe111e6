// Une page opaque versée dans le PDF en un flux Flate à prédicteur PNG (/Predictor 15), fait ici
// avec le zlib natif du moteur (CompressionStream). jsPDF décoderait puis recompresserait un PNG en
// tableaux JS ligne à ligne : près d'un Go de mémoire passagère pour une page A4 à 300 DPI.

const FORMAT = 'PNGSTREAM';
const SUB_FILTER = 1;

// Pixels RGBA (getImageData) → lignes RGB filtrées « Sub » puis compressées en zlib.
export async function rgbFlateStream({ data, width, height }) {
  const rowLength = 1 + width * 3;
  const rows = new Uint8Array(rowLength * height);
  for (let y = 0; y < height; y += 1) {
    let out = y * rowLength;
    let from = y * width * 4;
    rows[out] = SUB_FILTER;
    out += 1;
    let r = 0;
    let g = 0;
    let b = 0;
    for (let x = 0; x < width; x += 1, from += 4, out += 3) {
      rows[out] = (data[from] - r) & 0xff;
      rows[out + 1] = (data[from + 1] - g) & 0xff;
      rows[out + 2] = (data[from + 2] - b) & 0xff;
      r = data[from];
      g = data[from + 1];
      b = data[from + 2];
    }
  }
  const compressed = new Blob([rows]).stream().pipeThrough(new CompressionStream('deflate'));
  return { width, height, colours: 3, data: new Uint8Array(await new Response(compressed).arrayBuffer()) };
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

// Ajoute le flux (de `rgbFlateStream`) comme image de la page courante.
export function addFlateImage(pdf, JsPdf, stream, x, y, width, height) {
  registerFormat(JsPdf, pdf);
  pending = stream;
  aliasCounter += 1;
  try {
    pdf.addImage(stream.data, FORMAT, x, y, width, height, `ventrel-page-${aliasCounter}`, 'NONE');
  } finally {
    pending = null;
  }
}
