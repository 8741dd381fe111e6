// Liste des navigations, dernière navigation et sauvegarde automatique. Corps provisoires : le
// sous-système des routes les remplace.

export async function loadNav() {}
export async function deleteNav() {}
export function startRename() {}
export function exportActiveNav() {}
export function importNavs() {}
export function renderNavList() {}
export async function reloadNavsFromDb() {}
export async function loadLastNav() {}
export async function flushAutosave() {}
export function scheduleAutosave() {}
export function initFlightPlanPanel() {}
export function promptNewFlightPlan() {}
export function cancelNewFlightPlan() {}
export function confirmNewFlightPlan() {}
