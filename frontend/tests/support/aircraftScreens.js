// Banc des essais des écrans avion : base de profils simulée derrière le faux pont, démarrage du
// panneau et gestes du pilote (saisie validée, clic), chacun suivi du temps de laisser passer
// l'écriture et le rendu.

import { afterEach, beforeEach, mock } from 'node:test';

import * as manager from '../../src/js/aircraft/AircraftManager.js';
import { initAircraftPanel, resetAircraftPanel } from '../../src/js/aircraft/AircraftPanel.js';
import { setLanguage } from '../../src/js/i18n.js';
import { state } from '../../src/js/state.js';
import { initPrefs } from '../../src/js/storage/PrefsManager.js';
import { installDom, pageMarkup } from './dom.js';
import { installBridge, resetPage, settle } from './fakeBridge.js';

const copy = (value) => JSON.parse(JSON.stringify(value));

// Chaque essai du fichier sur une page neuve : panneau avion, bouton et panneau des paramètres
// (le retour à la racine y mène), minuteries simulées, français.
export function useAircraftPage() {
  let dom;
  beforeEach(() => {
    mock.timers.enable({ apis: ['setTimeout'] });
    dom = installDom({ html: `${pageMarkup('aircraftPanel')}<button id="settingsBtn"></button><div id="settingsPanel" class="panel"></div>` });
    window.redrawRoute = () => {};
    window._navDirty = () => {};
    state.currentNavId = null;
    state.verticalPlan = { climbRateFpm: 500, descentRateFpm: 500, constraints: [], alternateConstraint: null };
  });
  afterEach(async () => {
    await resetPage(mock);
    await setLanguage('fr', { persist: false });
    dom.remove();
  });
}

export function installAircraftStore(profiles) {
  const store = { profiles: copy(profiles), settings: {} };
  installBridge((name, args) => {
    switch (name) {
      case 'db_get_aircraft_profiles': return copy(store.profiles);
      case 'db_put_aircraft_profile': {
        const index = store.profiles.findIndex((profile) => profile.id === args.profile.id);
        if (index >= 0) store.profiles[index] = copy(args.profile);
        else store.profiles.push(copy(args.profile));
        return null;
      }
      case 'db_delete_aircraft_profile':
        store.profiles = store.profiles.filter((profile) => profile.id !== args.id);
        return null;
      case 'db_get_settings': return copy(store.settings);
      default: return null;
    }
  });
  return store;
}

// Panneau démarré sur la bibliothèque, profils lus de la base simulée.
export async function startAircraftPanel(profiles) {
  const store = installAircraftStore(profiles);
  await initPrefs();
  await manager.initAircraftProfiles();
  initAircraftPanel();
  resetAircraftPanel();
  await settle();
  return store;
}

export const aircraftScreen = () => document.getElementById('aircraftScreen');
export const screenTitle = () => aircraftScreen().querySelector('.aircraft-screen-title').textContent;
export const screenTexts = (selector) => [...aircraftScreen().querySelectorAll(selector)].map((node) => node.textContent);
export const buttonByText = (text) => [...aircraftScreen().querySelectorAll('button')].find((node) => node.textContent === text);
export const inputNamed = (name, index = 0) => aircraftScreen().querySelectorAll(`[name="${name}"]`)[index];

export async function change(control, value) {
  control.value = value;
  control.dispatchEvent(new window.Event('change'));
  await settle();
  await settle();
}

export async function click(node) {
  node.click();
  await settle();
  await settle();
}
