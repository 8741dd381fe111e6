// jsPDF (environ 360 Ko) n'est chargé qu'à la première création d'un PDF, en script classique.

import { loadClassicScript } from '../utils/loadScript.js';

// Flate sans perte : une page A5 à 300 DPI en RGBA brut ferait 17 Mo ; plus lent ne gagne rien.
export const PDF_IMAGE_COMPRESSION = 'FAST';

const JSPDF_SCRIPT_URL = new URL('../lib/jspdf.umd.min.js', import.meta.url).href;

// Le constructeur jsPDF.
export async function loadJsPdf() {
  await loadClassicScript(JSPDF_SCRIPT_URL);
  const jsPDF = globalThis.jspdf?.jsPDF;
  if (typeof jsPDF !== 'function') throw new Error('bibliothèque jsPDF chargée mais illisible');
  return jsPDF;
}
