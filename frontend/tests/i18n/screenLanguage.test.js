// Les écrans principaux rendus dans chaque langue ne montrent aucun texte de l'autre : ni valeur du
// catalogue propre à l'autre langue, ni français resté en anglais ; en français, accords des
// comptes et virgule décimale.
import { after, before, describe, mock, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';

import { TRANSLATIONS } from '../../src/js/i18n/catalogue.js';
import { setLanguage } from '../../src/js/i18n.js';
import { initAircraftProfiles } from '../../src/js/aircraft/AircraftManager.js';
import { initAircraftPanel, showAircraftScreen } from '../../src/js/aircraft/AircraftPanel.js';
import { openAircraft } from '../../src/js/aircraft/AircraftScreenKit.js';
import {
  initActiveRoutePanel, openFuelBudget, openLoadingEditor, renderActiveRouteSummary,
} from '../../src/js/route/ActiveRoutePanel.js';
import { state } from '../../src/js/state.js';
import { normalizeProfile } from '../../src/js/aircraft/AircraftModel.js';
import { initGeojsonDataPanel } from '../../src/js/data/GeojsonDataManager.js';
import { initSettingsMenu } from '../../src/js/settings/SettingsMenu.js';
import { initSettingsPanel } from '../../src/js/settings/SettingsManager.js';
import { initPrefs } from '../../src/js/storage/PrefsManager.js';
import { installAircraftStore } from '../support/aircraftPanelPage.js';
import { aeroBackend, demoWorld } from '../support/fakeAeroBackend.js';
import { installDom } from '../support/dom.js';
import { installBridge, resetPage, settle } from '../support/fakeBridge.js';
import { ROUTE_AIRCRAFT } from '../support/routeAircraft.js';

const LANGUAGES = ['fr', 'en'];
const SHOWN_ATTRIBUTES = ['title', 'aria-label', 'placeholder', 'alt'];
const FRENCH_LETTERS = /[àâçéèêëîïôûùüÿœ«»]/i;
const DECIMAL_POINT = /(^|[^\d.])\d+\.\d+(\s|\u00a0)*(Mo|Go|Ko|NM|km|kg|L|L\/h|%|ft|h)(?![\w/])/u;
// Les écrans avion et leur graphe de centrage écrivent leurs nombres avec un point, dans les deux
// langues : c'est la règle de ces écrans.
const pointAllowed = (element) => Boolean(element.closest('#aircraftPanel, .aircraft-envelope-graph, .aircraft-verdict'));
// Réécrits par le démarrage de l'application à chaque changement de langue (hors de ce banc).
const REWRITTEN_BY_APP = ['#routeStats', '#userWaypointsBtn', 'label:has(> #userWaypointsBtn)'];

function pageBody() {
  const html = readFileSync(new URL('../../index.html', import.meta.url), 'utf8');
  return html.slice(html.indexOf('<body'), html.lastIndexOf('</body>')).replace(/^<body[^>]*>/, '');
}

// Textes montrés : nœuds texte et attributs lus par le pilote (infobulles, libellés, indications).
export function shownTexts(root) {
  const texts = [];
  const skipped = new Set(REWRITTEN_BY_APP.flatMap((selector) => [...root.querySelectorAll(selector)]));
  const walker = root.ownerDocument.createTreeWalker(root, 4);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const parent = node.parentElement;
    if (!parent || ['SCRIPT', 'STYLE'].includes(parent.tagName) || skipped.has(parent)) continue;
    const text = node.textContent.replace(/\s+/g, ' ').trim();
    if (text) texts.push({ text, where: placeOf(parent), pointAllowed: pointAllowed(parent) });
  }
  for (const element of root.querySelectorAll('*')) {
    if (skipped.has(element)) continue;
    for (const name of SHOWN_ATTRIBUTES) {
      const value = element.getAttribute(name)?.replace(/\s+/g, ' ').trim();
      if (value) texts.push({ text: value, where: `${placeOf(element)}@${name}`, pointAllowed: pointAllowed(element) });
    }
  }
  return texts;
}

function placeOf(element) {
  if (element.id) return `#${element.id}`;
  const withId = element.closest('[id]');
  return `${withId ? `#${withId.id} ` : ''}${element.tagName.toLowerCase()}${element.className ? `.${String(element.className).split(' ')[0]}` : ''}`;
}

// Valeurs du catalogue propres à l'autre langue : différentes de la valeur de la langue montrée
// pour la même clé et qui ne sont la valeur d'aucune clé dans celle-ci.
function foreignValues(language) {
  const other = language === 'fr' ? 'en' : 'fr';
  const own = new Set(Object.values(TRANSLATIONS[language]));
  const foreign = new Map();
  for (const [key, value] of Object.entries(TRANSLATIONS[other])) {
    if (value !== TRANSLATIONS[language][key] && !own.has(value)) foreign.set(value, key);
  }
  return foreign;
}

export function languageFaults(root, language) {
  const foreign = foreignValues(language);
  const own = new Set(Object.values(TRANSLATIONS[language]));
  const faults = [];
  for (const { text, where, pointAllowed } of shownTexts(root)) {
    if (foreign.has(text)) faults.push(`${where} : « ${text} » (${foreign.get(text)})`);
    else if (language === 'en') {
      if (FRENCH_LETTERS.test(text) && !own.has(text)) faults.push(`${where} : « ${text} » (français)`);
      if (/(^|[^\d.,])1 [a-z]{3,}s\b/u.test(text)) faults.push(`${where} : « ${text} » (pluriel après 1)`);
    }
    else if (language === 'fr') {
      if (/(^|[^\d.,])1 \S+ \S+s\b/u.test(text) && !/(^|[^\d.,])1 \S+ (de|des|sur|sans|par|pas)\b/u.test(text)) faults.push(`${where} : « ${text} » (pluriel après 1)`);
      if (DECIMAL_POINT.test(text) && !pointAllowed) faults.push(`${where} : « ${text} » (point décimal)`);
    }
  }
  return faults;
}

describe('écrans rendus dans chaque langue', () => {
  let dom;
  before(async () => {
    mock.timers.enable({ apis: ['setTimeout', 'setInterval'] });
    dom = installDom({ html: pageBody() });
    // Noms des données sans accent : seuls les textes de l'interface sont jugés.
    const cruise = { ...ROUTE_AIRCRAFT.performance.cruise, profiles: ROUTE_AIRCRAFT.performance.cruise.profiles.map((entry) => ({ ...entry, name: entry.id })) };
    installAircraftStore({
      profiles: [normalizeProfile({ schemaVersion: 2, id: 'ac1', ...ROUTE_AIRCRAFT, name: 'DR400', performance: { cruise } })],
    });
    const backend = aeroBackend(demoWorld());
    const aircraftBridge = globalThis.__VENTREL__.core.invoke;
    installBridge((name, args) => (name.startsWith('db_') ? aircraftBridge(name, args) : backend(name, args)));
    globalThis.__VENTREL__.event = { listen: async () => {} };
    window.toggleOverlayLayer = () => {};
    window.togglePanel = () => {};
    window.redrawRoute = () => {};
    window._navDirty = () => {};
    state.routePoints = [{ lat: 45, lng: 2 }, { lat: 46, lng: 2.5 }];
    initActiveRoutePanel({ windStatus: () => ({ state: 'idle' }), refreshWind: () => {} });
    await initPrefs();
    await initAircraftProfiles();
    initAircraftPanel();
    initGeojsonDataPanel({ reloadOverlays: async () => {} });
    initSettingsMenu();
    initSettingsPanel({ account: { getAccountStatus: async () => ({ signedIn: false }), signOut: async () => {}, accountErrorText: String } });
    await settle();
  });
  after(async () => {
    await setLanguage('fr', { persist: false });
    await resetPage(mock);
    dom.remove();
  });

  // Chaque écran : ce qu'il faut pour l'ouvrir, puis la partie du document qui le montre.
  const SCREENS = [
    { name: 'document de la page', open: () => {}, root: () => document.body },
    ...['library', 'aircraft', 'fuel', 'weightBalance', 'envelope', 'performance', 'climb', 'cruise', 'glide'].map((id) => ({
      name: `écran avion ${id}`,
      open: () => {
        openAircraft('ac1');
        if (id !== 'aircraft') showAircraftScreen(id);
      },
      root: () => document.getElementById('aircraftPanel'),
    })),
    { name: 'résumé de la route active', open: () => renderActiveRouteSummary(), root: () => document.getElementById('activeRouteSummary') },
    { name: 'bilan carburant', open: () => openFuelBudget(), root: () => document.querySelector('dialog.route-fuel-budget') },
    { name: 'chargement', open: () => openLoadingEditor('mass'), root: () => document.querySelector('dialog.route-summary-dialog:not(.route-fuel-budget)') },
  ];

  for (const language of LANGUAGES) {
    for (const screen of SCREENS) {
      test(`${screen.name} en ${language}`, async () => {
        await setLanguage(language, { persist: false });
        // Comme l'application : un changement de langue redessine la route, et le résumé suit.
        document.dispatchEvent(new CustomEvent('ventrel:route-redrawn'));
        for (const dialog of document.querySelectorAll('dialog')) dialog.remove();
        screen.open();
        await settle();
        assert.deepEqual(languageFaults(screen.root(), language), []);
      });
    }
  }
});
