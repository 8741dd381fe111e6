// Provisoire : remplacé par les performances de l'avion.
// Seuls les chiffres de navigation dont le gestionnaire a besoin, avec leur nom et leur signature ;
// ici sans les tables de croisière ni les blocs de montée et de descente.

import { DEFAULT_AIRCRAFT, nonNegativeNumber, positiveNumber } from './AircraftModel.js';

export function navigationPerformance(profile) {
  const tanks = Array.isArray(profile?.fuel?.tanks) ? profile.fuel.tanks : [];
  const usableL = tanks.reduce(
    (sum, tank) => sum + Math.max(0, nonNegativeNumber(tank?.capacityL, 0) - nonNegativeNumber(tank?.unusableL, 0)),
    0,
  );
  return {
    groundSpeedKt: positiveNumber(profile?.groundSpeedKt, DEFAULT_AIRCRAFT.groundSpeedKt),
    climbRateFpm: positiveNumber(profile?.climbRateFpm, DEFAULT_AIRCRAFT.climbRateFpm),
    descentRateFpm: positiveNumber(profile?.descentRateFpm, DEFAULT_AIRCRAFT.descentRateFpm),
    fuelBurnLph: nonNegativeNumber(profile?.fuelBurnLph, 0),
    fuelCapacityL: tanks.length > 0 ? usableL : nonNegativeNumber(profile?.fuelCapacityL, 0),
  };
}
