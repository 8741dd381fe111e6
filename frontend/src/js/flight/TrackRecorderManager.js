// Enregistrement des vols. Corps provisoires : le sous-système du mode vol les remplace.

export function beginTrackRecording() {}
export function recordFlightFix() {}
export async function endTrackRecording() {
  return null;
}
