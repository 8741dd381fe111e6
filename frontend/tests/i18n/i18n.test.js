import { afterEach, beforeEach, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';

import { installDom, pageMarkup } from '../support/dom.js';
import { callsOf, installBridge, removeBridge } from '../support/fakeBridge.js';
import { applyTranslations, getDateLocale, getLanguage, initI18n, setLanguage, t } from '../../src/js/i18n.js';

const PAGE = `
  <h1 id="startupDisclaimerTitle">Conditions d’utilisation</h1>
  <button id="settingsBtn" title="Paramètres"></button>
  <input id="globalSearchInput" placeholder="Rechercher">
  <label data-i18n-tail="overlay.airspaces"><input type="checkbox" id="asp"> Espaces aériens</label>`;

let dom;
beforeEach(() => {
  dom = installDom({ html: PAGE });
});
afterEach(async () => {
  await setLanguage('fr', { persist: false });
  removeBridge();
  dom.remove();
});

test('recherche : langue courante, puis français, puis la clé ; placeholders remplis une fois', async () => {
  assert.equal(getDateLocale(), 'fr-FR');
  assert.equal(t('clé.absente'), 'clé.absente');
  assert.equal(t('settings.summary.aircraft.many', { n: 3 }), '3 avions');
  assert.equal(t('data.overall.installed', { count: 1, plural: '' }), '1 pays installé');
  assert.equal(t('data.overall.installed', { count: 2, plural: 's' }), '2 pays installés');
  assert.equal(t('settings.summary.aircraft.many'), '{n} avions');
  assert.equal(t('settings.summary.aircraft.many', { n: '{n}', other: 1 }), '{n} avions');
  await setLanguage('en', { persist: false });
  assert.equal(t('settings.summary.aircraft.many', { n: 3 }), '3 aircraft');
  assert.equal(t('data.overall.installed', { count: 1, plural: '' }), '1 countries installed');
  assert.equal(getDateLocale(), 'en-US');
});

test('la langue de démarrage : préférence, puis copie locale, puis français', () => {
  const cases = [
    { prefs: { language: 'en' }, stored: 'fr', expected: 'en' },
    { prefs: {}, stored: 'en', expected: 'en' },
    { prefs: { language: '' }, stored: null, expected: 'fr' },
    { prefs: { language: 'EN-gb' }, stored: null, expected: 'en' },
    { prefs: { language: 'de' }, stored: 'en', expected: 'fr' },
  ];
  for (const { prefs, stored, expected } of cases) {
    if (stored === null) localStorage.removeItem('ventrel_language');
    else localStorage.setItem('ventrel_language', stored);
    assert.equal(initI18n(prefs), expected, JSON.stringify({ prefs, stored }));
    assert.equal(document.documentElement.getAttribute('lang'), expected);
  }
});

test('la bascule réécrit les textes liés, garde les cases, prévient et enregistre la préférence', async () => {
  const calls = installBridge((name) => (name === 'db_get_settings' ? { prefs: { mapSource: 'oaci' } } : null));
  const events = [];
  document.addEventListener('ventrel:language-changed', (event) => events.push(event.detail));
  const checkbox = document.getElementById('asp');
  checkbox.checked = true;

  await setLanguage('en');
  assert.equal(getLanguage(), 'en');
  assert.deepEqual(events, [{ language: 'en' }]);
  assert.equal(localStorage.getItem('ventrel_language'), 'en');
  assert.equal(document.documentElement.getAttribute('lang'), 'en');
  assert.equal(document.getElementById('startupDisclaimerTitle').textContent, t('disclaimer.title'));
  assert.equal(document.getElementById('settingsBtn').getAttribute('title'), 'Settings');
  assert.equal(document.getElementById('globalSearchInput').getAttribute('placeholder'), t('search.placeholder'));
  const label = document.querySelector('[data-i18n-tail]');
  assert.equal(label.querySelector('input'), checkbox);
  assert.ok(checkbox.checked);
  assert.equal(label.textContent, ` ${t('overlay.airspaces')}`);
  const writes = callsOf(calls, 'db_put_setting');
  assert.equal(writes.length, 1);
  assert.equal(writes[0].args.value.language, 'en');

  // Même langue : textes réappliqués, ni événement ni écriture.
  document.getElementById('settingsBtn').setAttribute('title', 'x');
  await setLanguage('english');
  assert.equal(events.length, 1);
  assert.equal(callsOf(calls, 'db_put_setting').length, 1);
  assert.equal(document.getElementById('settingsBtn').getAttribute('title'), 'Settings');
});

test('sans « persist », seule la copie locale change ; un élément absent est ignoré', async () => {
  const calls = installBridge(() => null);
  document.getElementById('settingsBtn').remove();
  await setLanguage('en', { persist: false });
  assert.equal(callsOf(calls, 'db_put_setting').length, 0);
  assert.equal(localStorage.getItem('ventrel_language'), 'en');
  applyTranslations();
  assert.equal(document.getElementById('startupDisclaimerTitle').textContent, t('disclaimer.title'));
});

test('boutons de la fenêtre et des navigations : textes du document repris du catalogue, en anglais en anglais', async () => {
  const html = readFileSync(new URL('../../index.html', import.meta.url), 'utf8');
  const controls = html.match(/<div id="winControls"[\s\S]*?<\/div>/)[0];
  const saveButton = html.match(/<button id="saveBtn"[^>]*>/)[0];
  document.body.innerHTML = `${controls}${saveButton}</button>`;
  const texts = () => ['winMinBtn', 'winMaxBtn', 'winCloseBtn', 'saveBtn'].map((id) => {
    const button = document.getElementById(id);
    return [id, button.getAttribute('title'), button.getAttribute('aria-label')];
  });
  const written = texts();
  assert.deepEqual(written, [
    ['winMinBtn', 'Réduire', 'Réduire la fenêtre'],
    ['winMaxBtn', 'Agrandir / Restaurer', 'Agrandir ou restaurer la fenêtre'],
    ['winCloseBtn', 'Fermer', 'Fermer la fenêtre'],
    ['saveBtn', 'Navigations', null],
  ]);
  await setLanguage('en', { persist: false });
  assert.deepEqual(texts(), [
    ['winMinBtn', 'Minimise', 'Minimise the window'],
    ['winMaxBtn', 'Maximise / Restore', 'Maximise or restore the window'],
    ['winCloseBtn', 'Close', 'Close the window'],
    ['saveBtn', 'Flight plans', null],
  ]);
  await setLanguage('fr', { persist: false });
  assert.deepEqual(texts(), written, 'le catalogue français redonne les textes du document');
});

test('panneau des plans de vol et bibliothèque : textes, libellés et invites du document repris du catalogue', async () => {
  document.body.innerHTML = pageMarkup('savePanel');
  // Pour chaque élément nommé : son texte propre, son invite, son titre. Les statistiques de la
  // route et le bouton du mode de cap sont écrits par le dessin de la route, qui suit la langue.
  const drawn = new Set(['routeStats', 'headingModeBtn']);
  const texts = () => [...document.querySelectorAll('#savePanel [id]')].filter((node) => !drawn.has(node.id)).map((node) => [
    node.id,
    [...node.childNodes].filter((child) => child.nodeType === 3).map((child) => child.textContent.trim()).join('').replace(/^\(\)$/, '') || null,
    node.getAttribute('placeholder'),
    node.getAttribute('title'),
  ]).filter(([, ...values]) => values.some((value) => value !== null));
  const written = texts();
  await setLanguage('en', { persist: false });
  assert.deepEqual(texts(), [
    ['savePanelTitle', 'FLIGHT PLANS', null, null],
    ['nav-dirty-mark', 'Unsaved', null, null],
    ['newFlightPlanBtn', 'New flight plan', null, 'Create a new flight plan'],
    ['newRouteHint', 'Name the flight plan and choose its airfields.', null, null],
    ['newRouteName', null, 'Flight plan name', null],
    ['newRouteDepartureLabel', 'Departure', null, null],
    ['newRouteDeparture', null, 'ICAO code or airfield name', null],
    ['newRouteArrivalLabel', 'Arrival', null, null],
    ['newRouteArrival', null, 'ICAO code or airfield name', null],
    ['newRouteAlternateLabel', 'Alternate (optional)', null, null],
    ['newRouteAlternate', null, 'ICAO code or airfield name', null],
    ['newRouteConfirmBtn', 'Create', null, null],
    ['newRouteCancelBtn', 'Cancel', null, null],
    ['activeNavLabel', 'Active route', null, null],
    ['exportActiveNavBtn', 'Export', null, 'Export the active flight plan'],
    ['importNavsLabel', null, null, 'Import flight plans (.json file)'],
    ['importNavsText', 'Import', null, null],
    ['openNavLabel', 'Other flight plans', null, null],
    ['openNavCount', '0', null, null],
    ['navLibraryTitle', 'Other flight plans', null, null],
    ['closeNavLibrary', 'Close', null, null],
    ['navLibraryFilter', null, 'Filter flight plans…', null],
  ]);
  await setLanguage('fr', { persist: false });
  assert.deepEqual(texts(), written, 'le catalogue français redonne les textes du document');
});

test('aimant des waypoints de la barre : titre et nom accessible suivent la langue', async () => {
  document.body.innerHTML = pageMarkup('snapBtn');
  const texts = () => ['title', 'aria-label'].map((name) => document.getElementById('snapBtn').getAttribute(name));
  const written = texts();
  await setLanguage('en', { persist: false });
  assert.deepEqual(texts(), ['Waypoint magnet: snaps points to nearby aeronautical points', 'Waypoint magnet']);
  await setLanguage('fr', { persist: false });
  assert.deepEqual(texts(), written);
});
