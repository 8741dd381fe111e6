// Écrans du panneau avion : carburant, réservoir et éditeur des transferts. Corps provisoire.

import { defineAircraftScreens } from './AircraftScreenKit.js';

defineAircraftScreens({});

// Éditeur des transferts de carburant (aussi utilisé par le panneau de la route active).
export function fuelTransferEditor() {
  return null;
}
