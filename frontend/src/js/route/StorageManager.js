// Stockage des navigations. Corps provisoire : le sous-système des routes le remplace.

export async function initStorage() {}
