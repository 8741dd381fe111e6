// Rappel de mise à jour au changement de cycle AIRAC. Corps provisoire : le sous-système des
// données aéronautiques le remplace.

export function initDataUpdateNotifier() {}
