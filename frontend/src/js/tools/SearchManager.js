// Recherche globale. Corps provisoire : le sous-système des outils de carte le remplace.

export function initSearch() {}
