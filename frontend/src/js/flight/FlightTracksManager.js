// Traces de vol enregistrées. Corps provisoires : le sous-système du mode vol les remplace.

export function initFlightTrackLayer() {}
export async function initFlightTracks() {}
export async function recoverInterruptedTrack() {}
