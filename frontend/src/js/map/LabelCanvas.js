// Toiles des étiquettes de la carte et de l'impression : haute densité, dessinées une fois, lues
// une fois par le moteur (jamais montrées telles quelles). Mesure du texte sur une toile commune.

import { createCanvas } from './VectorGLImages.js';

// Densité fixée au chargement : au moins deux pixels physiques par pixel CSS.
export const LABEL_PR = Math.max(2, Math.ceil(Number(globalThis.devicePixelRatio) || 1));

const cssSize = (value) => Math.max(2, Math.ceil(Number.isFinite(value) ? value : 0));

// Toile de CSS `width` × `height` (arrondis au pixel supérieur, 2 au moins) ; le contexte dessine
// en unités CSS. La toile porte sa densité et sa taille CSS pour le moteur. Null sans toile 2D.
export function createLabelCanvas(width, height, pixelRatio = LABEL_PR) {
  const cssWidth = cssSize(width);
  const cssHeight = cssSize(height);
  const canvas = createCanvas(cssWidth * pixelRatio, cssHeight * pixelRatio, { willReadFrequently: true });
  if (!canvas) return null;
  const context = canvas.getContext('2d');
  context.setTransform?.(pixelRatio, 0, 0, pixelRatio, 0, 0);
  canvas.__labelPr = pixelRatio;
  canvas.__cssWidth = cssWidth;
  canvas.__cssHeight = cssHeight;
  return { canvas, context };
}

let measureContext;

function sharedContext() {
  if (measureContext === undefined) measureContext = createCanvas(4, 4)?.getContext('2d') ?? null;
  return measureContext;
}

// Largeur du texte dans la police donnée, arrondie au pixel supérieur ; 0 sans toile.
export function measureTextWidth(text, font) {
  const context = sharedContext();
  if (!context) return 0;
  context.font = font;
  const width = context.measureText(String(text ?? ''))?.width;
  return Number.isFinite(width) ? Math.ceil(width) : 0;
}

// Mots coupés sur les blancs ; un mot plus large que la limite reste entier sur sa ligne.
export function wrapWords(text, font, maxWidth) {
  const lines = [];
  let line = '';
  for (const word of String(text ?? '').split(/\s+/).filter(Boolean)) {
    const candidate = line ? `${line} ${word}` : word;
    if (line && measureTextWidth(candidate, font) > maxWidth) {
      lines.push(line);
      line = word;
    } else {
      line = candidate;
    }
  }
  if (line) lines.push(line);
  return lines;
}

// Pour les essais : oublie la toile de mesure (une toile factice installée après coup).
export function _resetMeasureContext() {
  measureContext = undefined;
}
