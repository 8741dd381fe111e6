// Mises à jour de l'application. Corps provisoire : le sous-système des mises à jour le remplace.

export function initAppUpdates() {
  return null;
}
