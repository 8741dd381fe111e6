// Profils avion. Corps provisoires : le sous-système des avions les remplace.

export async function initAircraftProfiles() {}
export async function reloadAircraftFromDb() {}
export function initAircraftPanel() {}
