// Disposition mobile. Rien sur le bureau ; corps provisoire jusqu'à la disposition mobile.

export function initMobileUi() {}
