// Espaces aériens à l'écran : filtre d'altitude de vol, couronnes, bandes des zones réglementées,
// index de collisions et placement des étiquettes le long des bords.

// Constructeur des étiquettes du calque `asp` (features de la vue élargie, contexte du gestionnaire).
export function buildAspLabels(_features, _context) {}
