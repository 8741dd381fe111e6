// Images dessinées par la page pour le moteur : toile 2D, données d'image et chargement d'icônes.

// Toile de la taille demandée, ou null quand l'environnement n'en dessine pas ; `contextOptions`
// va au premier contexte 2D (le seul qui compte).
export function createCanvas(width, height, contextOptions = undefined) {
  const doc = globalThis.document;
  const canvas = typeof globalThis.OffscreenCanvas === 'function'
    ? new globalThis.OffscreenCanvas(width, height)
    : doc?.createElement?.('canvas');
  if (!canvas) return null;
  canvas.width = width;
  canvas.height = height;
  return canvas.getContext?.('2d', contextOptions) ? canvas : null;
}

// Dessine sur une toile neuve ; rend la toile, ou null sans toile 2D.
export function drawCanvas(width, height, draw) {
  const canvas = createCanvas(width, height);
  if (!canvas) return null;
  draw(canvas.getContext('2d'), canvas);
  return canvas;
}

// Données d'image que le moteur accepte ({ width, height, data }) ; une donnée d'image passe telle quelle.
export function imageDataOf(image) {
  if (!image) return null;
  if (image.data && Number.isFinite(image.width) && !image.getContext) return image;
  const context = image.getContext?.('2d');
  if (!context) return null;
  const data = context.getImageData(0, 0, image.width, image.height);
  return { width: data.width, height: data.height, data: new Uint8Array(data.data.buffer) };
}

// Pose une image quand le moteur n'en a pas encore de ce nom.
export function addImageOnce(map, name, image, options) {
  if (!map || map.hasImage(name)) return false;
  const data = imageDataOf(image);
  if (!data) return false;
  map.addImage(name, data, options);
  return true;
}

// Remplace l'image de ce nom (retirée puis posée).
export function replaceImage(map, name, image, options) {
  const data = imageDataOf(image);
  if (!map || !data) return false;
  if (map.hasImage(name)) map.removeImage(name);
  map.addImage(name, data, options);
  return true;
}

// Décode une image depuis son adresse ; rejette sur échec de chargement.
export function loadImage(url) {
  return new Promise((resolve, reject) => {
    const Picture = globalThis.Image;
    if (typeof Picture !== 'function') {
      reject(new Error('décodage d’image indisponible'));
      return;
    }
    const image = new Picture();
    image.decoding = 'async';
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error(`image illisible : ${String(url).slice(0, 64)}`));
    image.src = url;
  });
}
