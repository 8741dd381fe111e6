// Écrans du panneau avion : performances, montée, descente, croisière, profil de croisière et plané. Corps provisoire.

import { defineAircraftScreens } from './AircraftScreenKit.js';

defineAircraftScreens({});
