// Cartouches des aérodromes, des balises et des points de report : toiles haute densité nommées
// par leur contenu, posées sur le point avec un décalage en pixels.

export function buildAptLabels(_features, _context) {}
export function buildNavLabels(_features, _context) {}
export function buildRppLabels(_features, _context) {}
