import { afterEach, beforeEach, test } from 'node:test';
import assert from 'node:assert/strict';

import { join } from 'node:path';

import { installDom, pageMarkup } from '../support/dom.js';
import { collectRules, readStyleSheets } from '../support/styleRules.js';
import { state } from '../../src/js/state.js';
import { loadPrefs } from '../../src/js/storage/PrefsManager.js';
import {
  _resetProfilePanel,
  _setProfileDataSources,
  clampProfilePanelHeight,
  initVerticalProfile,
  profilePanelHeightBounds,
  refreshVerticalProfile,
  setVerticalProfileOpen,
  verticalProfilePanelState,
} from '../../src/js/terrain/VerticalProfileManager.js';
import { EARTH_RADIUS_NM } from '../../src/js/utils/geo.js';

const DEG_PER_NM = (180 / Math.PI) / EARTH_RADIUS_NM;
const east = (nm, lat = 45) => ({ lat, lng: (nm * DEG_PER_NM) / Math.cos((lat * Math.PI) / 180) });

let dom;
let fetches;

// Altitudes servies par l'essai : `answer` (stations) → altitudes ou promesse.
function serveElevations(answer) {
  fetches = [];
  _setProfileDataSources({
    fetchElevations: (samples) => {
      fetches.push(samples.length);
      return answer(samples);
    },
    getAirspaceFeatures: async (samples) => samples.map((sample) => ({ distanceNm: sample.distanceNm, features: [] })),
  });
}

const text = (id) => dom.document.getElementById(id).textContent;
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeEach(() => {
  dom = installDom({
    html: `<button id="profileBtn"></button><button id="mobileProfileBtn"></button>${pageMarkup('verticalProfilePanel')}`,
  });
  state.map = null;
  state.routePoints = [];
  state.alternateAirport = null;
  state.currentNavId = null;
  state.verticalPlan = { climbRateFpm: 500, descentRateFpm: 500, constraints: [], alternateConstraint: null };
  serveElevations((samples) => samples.map(() => 300));
  initVerticalProfile();
});

afterEach(() => {
  _resetProfilePanel();
  _setProfileDataSources();
  state.routePoints = [];
  dom.remove();
});

test('hauteur du panneau bornée à 70 % de la fenêtre sur ordinateur, 85 % en disposition mobile', () => {
  for (const [label, height, windowPx, mobile, expected] of [
    ['ordinateur', 900, 1000, false, 700],
    ['mobile', 900, 1000, true, 850],
    ['minimum ordinateur', 100, 1000, false, 210],
    ['minimum mobile', 100, 1000, true, 140],
    ['fenêtre minuscule', 500, 100, false, 210],
    ['valeur illisible', Number.NaN, 1000, false, 258],
  ]) assert.equal(clampProfilePanelHeight(height, windowPx, mobile), expected, label);
});

// Les commandes de la carte se posent d'après --profile-height : la feuille doit borner le panneau
// comme la poignée, sinon son bord s'écarte d'elles.
test('la feuille de style borne la hauteur du panneau comme la poignée, sur ordinateur et sur mobile', () => {
  const frontend = new URL('../..', import.meta.url).pathname;
  const rules = collectRules(readStyleSheets(join(frontend, 'src', 'css'), join(frontend, 'index.html')));
  const heightOf = (selector) => rules.filter((rule) => rule.selectors.includes(selector))
    .flatMap((rule) => rule.declarations).filter((d) => d.property === 'height').at(-1)?.value ?? null;
  for (const [selector, mobile] of [['.vertical-profile-panel', false], ['.is-mobile .vertical-profile-panel', true]]) {
    const bounds = profilePanelHeightBounds(1000, mobile);
    const match = /^clamp\((\d+)px,var\(--profile-height(?:,[^)]*)?\),(\d+)vh\)$/.exec(heightOf(selector) ?? '');
    assert.ok(match, `${selector} : ${heightOf(selector)}`);
    assert.deepEqual([Number(match[1]), Number(match[2]) * 10], [bounds.minPx, bounds.maxPx], selector);
  }
});

test('ouverture : les deux boutons suivent, la préférence est gardée, état vide sans route', async () => {
  setVerticalProfileOpen(true);
  for (const id of ['profileBtn', 'mobileProfileBtn']) {
    const button = dom.document.getElementById(id);
    assert.equal(button.classList.contains('active'), true, id);
    assert.equal(button.getAttribute('aria-pressed'), 'true', id);
  }
  assert.equal(dom.document.getElementById('verticalProfilePanel').hidden, false);
  assert.equal(dom.document.body.classList.contains('profile-open'), true);
  await settle();
  assert.equal(loadPrefs().verticalProfileOpen, true);
  assert.equal(text('profileStatus'), 'Tracez au moins 2 points');
  assert.equal(text('profileSamples'), '-- pts');

  setVerticalProfileOpen(false, { persist: false });
  await settle();
  assert.equal(dom.document.getElementById('mobileProfileBtn').getAttribute('aria-pressed'), 'false');
  assert.equal(loadPrefs().verticalProfileOpen, true, 'fermeture sans enregistrement');
});

test('chargement : textes du profil, vue du profil entier, clé inchangée sans relecture du relief, route changée relue', async () => {
  // D'abord l'état vide (moins de deux points), puis la route : la vue couvre toute la route.
  setVerticalProfileOpen(true, { persist: false });
  await settle();
  state.routePoints = [east(0), east(20)];
  await refreshVerticalProfile();
  const { view } = verticalProfilePanelState();
  assert.deepEqual([view.xMinNm, Math.round(view.xMaxNm)], [0, 20]);
  const samples = verticalProfilePanelState().profile.length;
  assert.equal(samples, 41, 'une station toutes les 0,5 NM');
  assert.equal(text('profileStatus'), 'Profil route contraintes altitude');
  assert.equal(text('profileDistance'), '20 NM');
  assert.equal(text('profileSamples'), `${samples} pts`);
  assert.equal(text('profileMaxAlt'), 'Terrain 300 ft');
  const reads = fetches.length;
  await refreshVerticalProfile();
  assert.equal(fetches.length, reads, 'rien n’a changé : pas de nouvelle lecture');
  state.routePoints = [east(0), east(30)];
  await refreshVerticalProfile();
  assert.ok(fetches.length > reads);
  assert.equal(text('profileDistance'), '30 NM');
});

test('un résultat périmé est ignoré ; échec et altitudes absentes donnent leur texte', async () => {
  state.routePoints = [east(0), east(5)];
  setVerticalProfileOpen(true, { persist: false });
  await settle();
  const pending = [];
  serveElevations((samples) => new Promise((resolve) => pending.push(() => resolve(samples.map(() => 111)))));
  state.routePoints = [east(0), east(10)];
  const first = refreshVerticalProfile(true);
  await settle();
  state.routePoints = [east(0), east(12)];
  const second = refreshVerticalProfile(true);
  await settle();
  pending[1]();
  await second;
  pending[0]();
  await first;
  assert.equal(text('profileDistance'), '12 NM', 'le premier résultat, arrivé après, ne remplace pas le second');

  serveElevations(async () => { throw new Error('Terrarium 503'); });
  await refreshVerticalProfile(true);
  assert.equal(text('profileStatus'), 'Terrarium 503');
  assert.equal(verticalProfilePanelState().profile, null);

  serveElevations(async (samples) => samples.map(() => Number.NaN));
  await refreshVerticalProfile(true);
  assert.equal(text('profileStatus'), 'Aucune altitude reçue');
});

// Un champ verrouillé montre le chiffre des tableaux de l'avion : une saisie de la vitesse sol ne le
// recopie pas dans le taux plat de l'avion.
test('saisie d’un champ : les champs en lecture seule ne sont pas recopiés dans les chiffres plats de l’avion', async () => {
  const aircraft = await import('../../src/js/aircraft/AircraftManager.js');
  const before = aircraft.getSelectedAircraftProfile();
  const climb = dom.document.getElementById('profileClimbRate');
  climb.value = '900';
  climb.readOnly = true;
  const speed = dom.document.getElementById('gs');
  speed.value = '95';
  speed.dispatchEvent(new dom.window.Event('change'));
  const after = aircraft.getSelectedAircraftProfile();
  assert.deepEqual([after.groundSpeedKt, after.climbRateFpm], [95, before.climbRateFpm]);
});
