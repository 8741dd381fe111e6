// Schémas d'aérodrome et cartes VAC. Corps provisoires : le sous-système des documents
// d'aérodrome les remplace.

import { state } from '../state.js';

export function initAirfieldVac() {}

export function setVacAutoDisplay(enabled) {
  state.vacAutoDisplay = enabled !== false;
}

export function toggleVacAutoDisplay() {
  state.vacAutoDisplay = !state.vacAutoDisplay;
}
