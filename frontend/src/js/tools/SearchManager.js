// Recherche globale. Corps provisoire : le sous-système des outils de carte le remplace.

export function initSearch() {}

// Terrain le plus proche d'un point de la carte ; sans index de recherche, aucun.
export function nearestAirfield() {
  return null;
}
