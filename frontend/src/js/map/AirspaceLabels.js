// Espaces aériens à l'écran : filtre d'altitude de vol, couronnes, bandes des zones réglementées,
// index de collisions et placement des étiquettes le long des bords.

const finiteBox = (box) => [box?.x, box?.y, box?.w, box?.h].every(Number.isFinite);

// Index des boîtes posées {x, y, w, h} en pixels : deux boîtes se touchent quand elles se
// chevauchent, marge `pad` comptée une fois (inégalités strictes). Version provisoire qui
// compare chaque boîte posée ; `cellSize` sert à la grille.
export function createBoxCollisionIndex(pad, cellSize = 64) {
  void cellSize;
  const margin = Number.isFinite(pad) ? pad : 0;
  const boxes = [];
  const hits = (a, b) => a.x < b.x + b.w + margin && a.x + a.w + margin > b.x
    && a.y < b.y + b.h + margin && a.y + a.h + margin > b.y;
  return {
    add(box) {
      if (finiteBox(box)) boxes.push({ x: box.x, y: box.y, w: box.w, h: box.h });
    },
    collides(box) {
      return finiteBox(box) && boxes.some((placed) => hits(box, placed));
    },
  };
}

// Constructeur des étiquettes du calque `asp` (features de la vue élargie, contexte du gestionnaire).
export function buildAspLabels(_features, _context) {}
