// Points personnels du pilote. Corps provisoires : le sous-système des outils de carte les remplace.

import { state } from '../state.js';

export async function initUserWaypoints() {}
export async function reloadUserWaypointsFromDb() {}
export function refreshUserWaypointControl() {}

export function toggleUserWaypoints() {
  state.userWaypointsVisible = !state.userWaypointsVisible;
}
