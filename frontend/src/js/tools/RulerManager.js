// Règle de mesure. Corps provisoire : le sous-système des outils de carte le remplace.

export function initRuler() {}
