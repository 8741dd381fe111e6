// Impression et planchette. Corps provisoires : le sous-système de l'impression les remplace.

export function openPrintDialog() {}
export function closePrintDialog() {}
export function enterPrintPlacementMode() {}
export function openKneeboardDialog() {}
