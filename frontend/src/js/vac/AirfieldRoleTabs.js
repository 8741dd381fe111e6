// Onglets de rôle des aérodromes. Corps provisoire : le sous-système des documents d'aérodrome
// le remplace.

export function initAirfieldRoleTabs() {}
