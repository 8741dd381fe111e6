// Impression : la carte sur papier garde ses corps provisoires ; la planchette vient de KneeboardManager.

export function openPrintDialog() {}
export function closePrintDialog() {}
export function enterPrintPlacementMode() {}
export { openKneeboardDialog } from './KneeboardManager.js';
