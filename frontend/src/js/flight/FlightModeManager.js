// Mode vol. Corps provisoires : le sous-système du mode vol les remplace.

export function initFlightMode() {}
export function toggleFlightMode() {}
