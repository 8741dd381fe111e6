// Dessin de la route sur la carte. Corps provisoire : le sous-système des routes le remplace.

export function redrawRoute() {}
