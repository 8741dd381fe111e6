// Page du panneau avion pour les tests : base des profils simulée par le faux pont, document avec
// le panneau et le panneau des paramètres, saisies et clics suivis du rendu qu'ils demandent.

import { afterEach, beforeEach, mock } from 'node:test';

import { initAircraftProfiles } from '../../src/js/aircraft/AircraftManager.js';
import { initAircraftPanel, resetAircraftPanel } from '../../src/js/aircraft/AircraftPanel.js';

import { setLanguage } from '../../src/js/i18n.js';
import { state } from '../../src/js/state.js';
import { initPrefs } from '../../src/js/storage/PrefsManager.js';
import { installDom, pageMarkup } from './dom.js';
import { callsOf, installBridge, resetPage, settle } from './fakeBridge.js';

const copy = (value) => JSON.parse(JSON.stringify(value));

// La table des profils et la ligne des préférences derrière un faux pont. Les profils listés sont
// rendus tels qu'écrits ; `fail` : commandes qui rejettent.
export function installAircraftStore({ profiles = [], prefs = null, fail = {} } = {}) {
  const store = { profiles: copy(profiles), settings: prefs ? { prefs: copy(prefs) } : {} };
  const calls = installBridge((name, args) => {
    if (fail[name]) throw new Error(fail[name]);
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
      case 'db_put_setting':
        store.settings[args.key] = copy(args.value);
        return null;
      default: return null;
    }
  });
  return { store, calls, puts: () => callsOf(calls, 'db_put_aircraft_profile').map((call) => call.args) };
}

// Chaque test du fichier part d'un document neuf avec le panneau, sans minuterie réelle.
export function useAircraftPanelPage() {
  let dom;
  beforeEach(() => {
    mock.timers.enable({ apis: ['setTimeout'] });
    dom = installDom({ html: `${pageMarkup('aircraftPanel')}${pageMarkup('verticalProfilePanel')}<button id="settingsBtn"></button><div id="settingsPanel" class="panel"></div>` });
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

// Panneau démarré sur la bibliothèque, au-dessus d'une base qui tient ces profils : rend la base,
// ses appels et les profils écrits.
export async function startAircraftPanelBench(profiles) {
  const bench = installAircraftStore({ profiles });
  await initPrefs();
  await initAircraftProfiles();
  initAircraftPanel();
  resetAircraftPanel();
  await settle();
  return bench;
}

export async function startAircraftPanel(profiles) {
  return (await startAircraftPanelBench(profiles)).store;
}

export const screen = () => document.getElementById('aircraftScreen');
export const title = () => screen().querySelector('.aircraft-screen-title').textContent;
export const texts = (selector, root = screen()) => [...root.querySelectorAll(selector)].map((node) => node.textContent);
export const buttonByText = (text, root = screen()) => [...root.querySelectorAll('button')].find((node) => node.textContent === text);
export const inputNamed = (name, index = 0) => screen().querySelectorAll(`[name="${name}"]`)[index] ?? null;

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
