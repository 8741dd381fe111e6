// Toile 2D factice pour les essais de la page : happy-dom n'en dessine pas. Chaque toile note
// les textes écrits et rend des données d'image de sa taille ; un texte mesure la moitié de la
// taille de sa police par caractère ; les autres opérations ne font rien.

const fontSizePx = (font) => Number(/(\d+(?:\.\d+)?)px/.exec(String(font ?? ''))?.[1] ?? 10);

export class FakeCanvas {
  constructor(width = 300, height = 150) {
    this.width = width;
    this.height = height;
    this.texts = [];
    const canvas = this;
    this.context = new Proxy({
      canvas,
      font: '10px sans-serif',
      fillText(text) { canvas.texts.push(String(text)); },
      measureText(text) { return { width: String(text ?? '').length * fontSizePx(this.font) * 0.5 }; },
      getImageData(_x, _y, w, h) { return { width: w, height: h, data: new Uint8ClampedArray(w * h * 4) }; },
    }, {
      get(target, name) {
        if (name in target) return target[name];
        return () => {};
      },
      set(target, name, value) {
        target[name] = value;
        return true;
      },
    });
  }

  getContext(kind) {
    return kind === '2d' ? this.context : null;
  }
}

// Publie la toile factice comme OffscreenCanvas ; rend la fonction qui la retire.
export function installFakeCanvas() {
  const saved = Object.getOwnPropertyDescriptor(globalThis, 'OffscreenCanvas');
  const made = [];
  globalThis.OffscreenCanvas = class extends FakeCanvas {
    constructor(width, height) {
      super(width, height);
      made.push(this);
    }
  };
  return {
    made,
    remove() {
      if (saved) Object.defineProperty(globalThis, 'OffscreenCanvas', saved);
      else delete globalThis.OffscreenCanvas;
    },
  };
}
