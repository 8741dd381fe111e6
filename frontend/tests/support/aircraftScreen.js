// Banc des écrans du panneau avion : profils derrière un faux pont, démarrage du panneau, et
// gestes sur l'écran affiché (saisie validée, clic), chacun suivi des promesses qu'il lance.

import * as manager from '../../src/js/aircraft/AircraftManager.js';
import { initAircraftPanel, resetAircraftPanel } from '../../src/js/aircraft/AircraftPanel.js';
import { initPrefs } from '../../src/js/storage/PrefsManager.js';
import { installBridge, settle } from './fakeBridge.js';

const copy = (value) => JSON.parse(JSON.stringify(value));

export function installProfileStore(profiles) {
  const store = { profiles: copy(profiles), settings: {}, writes: 0 };
  installBridge((name, args) => {
    switch (name) {
      case 'db_get_aircraft_profiles': return copy(store.profiles);
      case 'db_put_aircraft_profile': {
        store.writes += 1;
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

export async function startAircraftPanel(profiles) {
  const store = installProfileStore(profiles);
  await initPrefs();
  await manager.initAircraftProfiles();
  initAircraftPanel();
  resetAircraftPanel();
  await settle();
  return store;
}

export const screen = () => document.getElementById('aircraftScreen');
export const title = () => screen().querySelector('.aircraft-screen-title').textContent;
export const texts = (selector) => [...screen().querySelectorAll(selector)].map((node) => node.textContent);
export const buttonByText = (text) => [...screen().querySelectorAll('button')].find((node) => node.textContent === text);
export const inputNamed = (name) => screen().querySelector(`[name="${name}"]`);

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
