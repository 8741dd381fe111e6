// Banc des écrans du panneau avion : démarrage du panneau sur des profils derrière un faux pont, et
// gestes sur l'écran affiché (saisie validée, clic), chacun suivi des promesses qu'il lance.

import * as manager from '../../src/js/aircraft/AircraftManager.js';
import { initAircraftPanel, resetAircraftPanel } from '../../src/js/aircraft/AircraftPanel.js';
import { initPrefs } from '../../src/js/storage/PrefsManager.js';
import { settle } from './fakeBridge.js';
import { installProfileStore } from './profileStore.js';

export async function startAircraftPanel(profiles) {
  const bench = installProfileStore({ profiles });
  await initPrefs();
  await manager.initAircraftProfiles();
  initAircraftPanel();
  resetAircraftPanel();
  await settle();
  return bench;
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
