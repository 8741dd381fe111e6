// Écrans du panneau avion : listes de vérification et une liste. Corps provisoire.

import { defineAircraftScreens } from './AircraftScreenKit.js';

defineAircraftScreens({});
