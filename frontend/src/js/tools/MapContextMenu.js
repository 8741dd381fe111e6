// Menu contextuel de la carte. Corps provisoire : le sous-système des outils de carte le remplace.

export function initMapContextMenu() {}
