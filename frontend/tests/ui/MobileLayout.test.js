import { after, afterEach, beforeEach, mock, test } from 'node:test';
import assert from 'node:assert/strict';

import { installDom } from '../support/dom.js';

// Le gestionnaire des panneaux écoute le document dès son chargement : un seul document pour le
// fichier, dont le corps est refait à chaque essai.
const dom = installDom({ url: 'http://localhost/index.html?mobile=1' });
const { window } = dom;
// Le module se sert de l'observateur du document, global dans la page.
globalThis.MutationObserver = window.MutationObserver;
const mobile = await import('../../src/js/ui/MobileLayout.js');
const { togglePanel } = await import('../../src/js/ui/PanelManager.js');
const { initDeclarativeActions } = await import('../../src/js/ui/DeclarativeActions.js');
const { setLanguage } = await import('../../src/js/i18n.js');
const { state } = await import('../../src/js/state.js');

const PAGE = `
  <header id="appHeader">
    <button id="saveBtn" class="icon-btn" data-action="togglePanel:savePanel,saveBtn"></button>
    <button id="kneeboardBtn" class="icon-btn"></button>
    <button id="profileBtn" class="icon-btn"></button>
    <div id="routeTools">
      <button id="drawBtn" class="icon-btn" aria-pressed="false" data-action="toggleDraw"><svg></svg></button>
      <button id="snapBtn" class="icon-btn active" aria-pressed="true"></button>
    </div>
    <div id="globalSearch"><input id="globalSearchInput" type="search"></div>
    <button id="tracksBtn" class="icon-btn" data-action="togglePanel:tracksPanel,tracksBtn"></button>
    <div id="tracksPanel" class="panel"></div>
    <button id="settingsBtn" class="icon-btn" data-action="togglePanel:settingsPanel,settingsBtn"></button>
    <div id="settingsPanel" class="panel"><p>Réglages</p><input id="settingsField" type="text"></div>
    <div id="overlayPanel" class="panel"><div class="map-source-menu open"></div></div>
    <div id="savePanel" class="panel"></div>
  </header>
  <div id="map">
    <canvas id="mapCanvas"></canvas>
    <div class="route-waypoint-touch-handle" id="wpHandle"></div>
    <div class="maplibregl-control-container"><div class="ventrel-overlay-control"><button id="overlayBtn" class="ventrel-layer-tab" aria-controls="overlayPanel"></button></div></div>
  </div>`;

const FRENCH_TILES = ['Calques', 'Navigations', 'Kneeboard', 'Profil', 'Mode vol', 'Recherche', 'Vols', 'Réglages', 'Édition FPL'];
const ENGLISH_TILES = ['Layers', 'Flight plans', 'Kneeboard', 'Profile', 'Flight mode', 'Search', 'Flights', 'Settings', 'FPL editing'];

const $ = (id) => document.getElementById(id);
const rootHas = (name) => document.documentElement.classList.contains(name);
const isOpen = (id) => $(id).classList.contains('open');
const menuOpen = () => $('mobilePrepMenu').classList.contains('open');
const tick = (ms = 0) => new Promise((resolve) => setTimeout(resolve, ms));

let clock = 0;
let overlayToggles = 0;
initDeclarativeActions(document);

beforeEach(() => {
  document.documentElement.className = '';
  document.body.innerHTML = PAGE;
  state.mobileFplEditMode = false;
  state.routeLayer = null;
  overlayToggles = 0;
  globalThis.togglePanel = togglePanel;
  globalThis.toggleOverlayPanel = () => { overlayToggles += 1; togglePanel('overlayPanel', 'overlayBtn'); };
  clock = 1000;
  mock.method(Date, 'now', () => clock);
  assert.equal(mobile.initMobileUi(), 'ios');
});
afterEach(() => mock.restoreAll());
after(() => {
  delete globalThis.MutationObserver;
  dom.remove();
});

// --- Saisie simulée -----------------------------------------------------------------------------

function pointer(target, type, x, y, { atMs, primary = true } = {}) {
  if (atMs !== undefined) clock = atMs;
  const event = new window.PointerEvent(type, {
    bubbles: true, cancelable: true, isPrimary: primary, pointerId: 1, pointerType: 'touch', button: 0, clientX: x, clientY: y,
  });
  target.dispatchEvent(event);
  return event;
}

// Glissé vertical de `dy` en `ms`, par pas de 10 px, depuis (100, 300).
function swipe(target, path, ms, { release = true } = {}) {
  const start = 1000;
  pointer(target, 'pointerdown', 100, 300, { atMs: start });
  path.forEach(([dx, dy], index) => pointer(target, 'pointermove', 100 + dx, 300 + dy, { atMs: start + (ms * (index + 1)) / path.length }));
  const [dx, dy] = path.at(-1) ?? [0, 0];
  if (release) pointer(target, 'pointerup', 100 + dx, 300 + dy, { atMs: start + ms });
}

const down = (distance) => Array.from({ length: Math.ceil(distance / 10) }, (_, i) => [0, Math.min(distance, (i + 1) * 10)]);

function touchPoint(id, x, y, target) {
  return { identifier: id, clientX: x, clientY: y, target };
}

function touch(target, type, { touches = [], changed = [], cancelable = true }) {
  const event = new window.TouchEvent(type, { bubbles: true, cancelable, touches, changedTouches: changed });
  target.dispatchEvent(event);
  return event;
}

function cleanTap(target) {
  const a = touchPoint(1, 50, 50, target);
  touch(target, 'touchstart', { touches: [a], changed: [a] });
  return touch(target, 'touchend', { touches: [], changed: [a] });
}

// --- Construction ---------------------------------------------------------------------------------

test('le tiroir range ses neuf tuiles dans l’ordre, libellé sous l’icône, et se relibelle en anglais', async () => {
  const tiles = [...document.querySelectorAll('#mobilePrepMenu .mobile-prep-grid > .mobile-prep-action')];
  assert.deepEqual(tiles.map((tile) => tile.querySelector('.mobile-prep-label').textContent), FRENCH_TILES);
  for (const tile of tiles) {
    assert.equal(tile.firstElementChild.tagName.toLowerCase(), 'svg', tile.id);
    assert.equal(tile.lastElementChild.className, 'mobile-prep-label', tile.id);
    assert.equal(tile.getAttribute('aria-label'), tile.textContent, tile.id);
  }
  assert.deepEqual(tiles.filter((tile) => tile.hasAttribute('aria-pressed')).map((tile) => [tile.id, tile.getAttribute('aria-pressed')]),
    [['mobileProfileBtn', 'false'], ['mobileFlightBtn', 'false'], ['drawBtn', 'false']]);
  // Le bouton d'édition du bureau est devenu la tuile : un seul élément de cet identifiant.
  assert.equal(document.querySelectorAll('#drawBtn').length, 1);
  assert.equal($('drawBtn').hasAttribute('data-action'), false);
  assert.equal($('routeTools').contains($('drawBtn')), false);
  assert.equal($('mobilePrepMenu').getAttribute('aria-label'), 'Outils de préparation de vol');

  const launcher = $('mobilePrepLauncher');
  assert.equal(launcher.textContent, '');
  assert.deepEqual([...launcher.children].map((child) => child.className), ['sync-dot']);
  assert.ok(launcher.classList.contains('sync-indicator'));
  assert.equal(launcher.getAttribute('aria-label'), 'Ouvrir les outils de préparation de vol');
  assert.equal(launcher.getAttribute('aria-controls'), 'mobilePrepMenu');

  await setLanguage('en', { persist: false });
  try {
    assert.deepEqual(tiles.map((tile) => tile.querySelector('.mobile-prep-label').textContent), ENGLISH_TILES);
    assert.equal(tiles[1].getAttribute('aria-label'), 'Flight plans');
    assert.equal($('mobilePrepMenu').getAttribute('aria-label'), 'Flight preparation tools');
    assert.equal(launcher.title, 'Open the flight preparation tools');
    assert.equal($('mobileSearchSheet').getAttribute('aria-label'), 'Search');
  } finally {
    await setLanguage('fr', { persist: false });
  }
});

test('les feuilles passent dans le corps avec leur poignée en tête ; un second départ n’ajoute rien', () => {
  const count = () => ['#mobilePrepMenu', '#mobilePrepLauncher', '#mobileSheetBackdrop', '#mobileSearchSheet', '.mobile-sheet-grab', '.mobile-prep-action']
    .map((selector) => document.querySelectorAll(selector).length);
  const before = count();
  for (const id of ['settingsPanel', 'overlayPanel', 'savePanel', 'tracksPanel']) {
    assert.equal($(id).parentElement, document.body, id);
    assert.ok($(id).firstElementChild.classList.contains('mobile-sheet-grab'), id);
    assert.equal($(id).firstElementChild.getAttribute('aria-hidden'), 'true', id);
    assert.ok($(id).classList.contains('sheet-grabbable'), id);
  }
  assert.equal($('globalSearch').parentElement, $('mobileSearchSheet'));
  assert.equal(mobile.initMobileUi(), 'ios');
  assert.deepEqual(count(), before);
  assert.deepEqual(before, [1, 1, 1, 1, 4, 9]);
});

test('sur le bureau, rien n’est construit', () => {
  const saved = Object.getOwnPropertyDescriptor(globalThis, 'location');
  Object.defineProperty(globalThis, 'location', { value: { search: '' }, configurable: true, writable: true });
  try {
    document.documentElement.className = '';
    document.body.innerHTML = PAGE;
    assert.equal(mobile.initMobileUi(), undefined);
    assert.equal(document.documentElement.className, '');
    assert.equal($('mobilePrepMenu'), null);
    assert.equal($('settingsPanel').parentElement.id, 'appHeader');
  } finally {
    Object.defineProperty(globalThis, 'location', saved);
  }
});

// --- Tiroir et tuiles -----------------------------------------------------------------------------

test('l’ouverture du tiroir ferme les feuilles et la recherche et sort les onglets des terrains', () => {
  $('settingsBtn').click();
  assert.ok(isOpen('settingsPanel'));
  $('mobilePrepLauncher').click();
  assert.ok(menuOpen());
  assert.equal(isOpen('settingsPanel'), false);
  assert.equal($('settingsBtn').classList.contains('active'), false);
  assert.ok($('snapBtn').classList.contains('active'), 'témoin de l’aimant gardé');
  assert.equal(document.querySelector('.map-source-menu.open'), null);
  assert.equal(document.querySelector('.ventrel-overlay-control').parentElement, document.body);
  assert.ok(rootHas('mobile-prep-menu-open'));
  assert.equal($('mobilePrepMenu').getAttribute('aria-hidden'), 'false');
  assert.equal($('mobilePrepLauncher').getAttribute('aria-expanded'), 'true');
  $('mobilePrepLauncher').click();
  assert.equal(menuOpen(), false);
  assert.equal(rootHas('mobile-prep-menu-open'), false);
  assert.equal($('mobilePrepMenu').getAttribute('aria-hidden'), 'true');
  assert.equal($('mobilePrepLauncher').getAttribute('aria-expanded'), 'false');
});

test('chaque tuile ferme le tiroir puis agit', async () => {
  const cases = [
    ['mobileNavBtn', () => isOpen('savePanel') && $('saveBtn').classList.contains('active')],
    ['mobileSettingsBtn', () => isOpen('settingsPanel')],
    ['mobileTracksBtn', () => isOpen('tracksPanel')],
    ['mobileLayersBtn', () => isOpen('overlayPanel') && overlayToggles === 1],
    ['drawBtn', () => state.mobileFplEditMode && $('drawBtn').classList.contains('active') && rootHas('mobile-fpl-editing')],
  ];
  for (const [id, acted] of cases) {
    mobile.closeAllSheets();
    overlayToggles = 0;
    $('mobilePrepLauncher').click();
    $(id).click();
    assert.equal(menuOpen(), false, id);
    assert.ok(acted(), id);
  }
  assert.equal($('drawBtn').getAttribute('aria-pressed'), 'true');
  // La tuile du vol quitte l'édition sans se marquer pressée.
  $('mobileFlightBtn').click();
  assert.equal(state.mobileFplEditMode, false);
  assert.equal($('drawBtn').getAttribute('aria-pressed'), 'false');
  assert.equal($('mobileFlightBtn').getAttribute('aria-pressed'), 'false');
  // La recherche s'ouvre ; le champ prend la main après la mise en page.
  $('mobileSearchBtn').click();
  assert.ok(rootHas('mobile-search-open'));
  assert.equal($('mobileSearchSheet').getAttribute('aria-hidden'), 'false');
  await tick(mobile.SEARCH_FOCUS_DELAY_MS + 20);
  assert.equal(document.activeElement, $('globalSearchInput'));
  document.dispatchEvent(new window.KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
  assert.equal(rootHas('mobile-search-open'), false);
  assert.equal($('mobileSearchSheet').getAttribute('aria-hidden'), 'true');
  assert.notEqual(document.activeElement, $('globalSearchInput'));
});

test('en vol, le tiroir s’ouvre encore mais la recherche refuse', () => {
  document.documentElement.classList.add('mobile-flight-active');
  cleanTap($('mobilePrepLauncher'));
  assert.ok(menuOpen());
  assert.equal(mobile.setMobileSearchOpen(true), false);
  assert.equal(rootHas('mobile-search-open'), false);
});

// --- Activation directe au toucher ----------------------------------------------------------------

test('le toucher active le bouton une fois, ou laisse faire la plateforme', () => {
  const a = (x, y) => touchPoint(1, x, y);
  const b = (x, y) => touchPoint(2, x, y);
  const cases = [
    // [libellé, pas, clics attendus]
    ['appui net', [['touchstart', [a(50, 50)], [a(50, 50)]], ['touchend', [], [a(50, 50)]]], 1],
    ['6 px de côté et 5 vers le bas', [['touchstart', [a(50, 50)], [a(50, 50)]], ['touchmove', [a(56, 55)], [a(56, 55)]], ['touchend', [], [a(56, 55)]]], 1],
    ['parti à 20 px puis revenu', [['touchstart', [a(50, 50)], [a(50, 50)]], ['touchmove', [a(70, 50)], [a(70, 50)]],
      ['touchmove', [a(50, 50)], [a(50, 50)]], ['touchend', [], [a(50, 50)]]], 0],
    ['annulé', [['touchstart', [a(50, 50)], [a(50, 50)]], ['touchcancel', [], [a(50, 50)]], ['touchend', [], [a(50, 50)]]], 0],
    ['commencé à deux doigts', [['touchstart', [a(50, 50), b(90, 90)], [a(50, 50), b(90, 90)]], ['touchend', [], [a(50, 50), b(90, 90)]]], 0],
    ['second doigt en route', [['touchstart', [a(50, 50)], [a(50, 50)]], ['touchmove', [a(50, 50), b(90, 90)], [b(90, 90)]],
      ['touchend', [], [a(50, 50), b(90, 90)]]], 0],
    ['lâché par un autre doigt', [['touchstart', [a(50, 50)], [a(50, 50)]], ['touchend', [], [b(50, 50)]]], 0],
    ['lâché à 20 px', [['touchstart', [a(50, 50)], [a(50, 50)]], ['touchend', [], [a(50, 70)]]], 0],
    ['un doigt reste posé', [['touchstart', [a(50, 50)], [a(50, 50)]], ['touchend', [b(90, 90)], [a(50, 50)]]], 0],
    ['second lâcher sans nouvel appui', [['touchstart', [a(50, 50)], [a(50, 50)]], ['touchend', [], [a(50, 50)]], ['touchend', [], [a(50, 50)]]], 1],
    ['lâcher non annulable', [['touchstart', [a(50, 50)], [a(50, 50)]], ['touchend', [], [a(50, 50)], false]], 0],
    ['désactivé avant l’appui', [['disable'], ['touchstart', [a(50, 50)], [a(50, 50)]], ['enable'], ['touchend', [], [a(50, 50)]]], 0],
    ['désactivé avant le lâcher', [['touchstart', [a(50, 50)], [a(50, 50)]], ['disable'], ['touchend', [], [a(50, 50)]], ['enable']], 0],
  ];
  for (const [label, steps, expected] of cases) {
    const button = $('mobileSettingsBtn');
    let clicks = 0;
    const count = () => { clicks += 1; };
    button.addEventListener('click', count);
    let cleanEnd = null;
    for (const [type, touches, changed, cancelable = true] of steps) {
      if (type === 'disable') button.disabled = true;
      else if (type === 'enable') button.disabled = false;
      else {
        const event = touch(button, type, { touches, changed, cancelable });
        if (type === 'touchend') cleanEnd = event;
      }
    }
    assert.equal(clicks, expected, label);
    if (expected === 1) assert.ok(cleanEnd.defaultPrevented || clicks === 1, label);
    // L'appui net suivant marche toujours.
    const end = cleanTap(button);
    assert.equal(clicks, expected + 1, `${label} : appui suivant`);
    assert.ok(end.defaultPrevented, `${label} : clic synthétique supprimé`);
    button.removeEventListener('click', count);
  }
});

test('après un toucher, souris et clic par programme basculent encore le tiroir', () => {
  const launcher = $('mobilePrepLauncher');
  const end = cleanTap(launcher);
  assert.ok(end.defaultPrevented);
  assert.ok(menuOpen());
  launcher.dispatchEvent(new window.MouseEvent('click', { bubbles: true, cancelable: true }));
  assert.equal(menuOpen(), false);
  launcher.click();
  assert.ok(menuOpen());
  cleanTap(launcher);
  assert.equal(menuOpen(), false);
});

// --- Glisser pour fermer --------------------------------------------------------------------------

test('une feuille suit le doigt et se ferme par la distance ou la vitesse', () => {
  const cases = [
    // [libellé, départ, trajet, durée (ms), fermée]
    ['160 px depuis la poignée', 'grab', down(160), 500, true],
    ['90 px lentement', 'grab', down(90), 2000, true],
    ['40 px en 400 ms', 'grab', down(40), 400, false],
    ['40 px en 50 ms', 'grab', down(40), 50, true],
    ['20 px très vite', 'grab', down(20), 5, false],
    ['vers le haut puis le bas', 'grab', [[0, -10], ...down(200)], 300, false],
    ['de côté', 'grab', [[30, 12], [60, 20], [90, 150]], 200, false],
    ['depuis le texte de la feuille', 'body', down(160), 300, true],
    ['depuis un champ de saisie', 'field', down(160), 300, false],
  ];
  for (const [label, from, path, ms, closes] of cases) {
    mobile.closeAllSheets();
    $('settingsBtn').click();
    const sheet = $('settingsPanel');
    const target = { grab: sheet.querySelector('.mobile-sheet-grab > span'), body: sheet.querySelector('p'), field: $('settingsField') }[from];
    swipe(target, path, ms);
    assert.equal(isOpen('settingsPanel'), !closes, label);
    assert.equal($('settingsBtn').classList.contains('active'), !closes, `${label} : ouvreur`);
    assert.equal(sheet.classList.contains('sheet-dragging'), false, label);
    assert.equal(sheet.style.getPropertyValue('--sheet-drag'), '', label);
  }
});

test('pendant le glissé la feuille porte son décalage, puis revient en s’animant', async () => {
  $('settingsBtn').click();
  const sheet = $('settingsPanel');
  const grab = sheet.querySelector('.mobile-sheet-grab');
  swipe(grab, down(40), 800, { release: false });
  assert.equal(sheet.style.getPropertyValue('--sheet-drag'), '40px');
  assert.ok(sheet.classList.contains('sheet-dragging'));
  // Le clic de fin de geste est avalé : la case survolée ne bascule pas.
  pointer(grab, 'pointerup', 100, 340, { atMs: 1800 });
  let reached = 0;
  sheet.querySelector('p').addEventListener('click', () => { reached += 1; });
  sheet.querySelector('p').click();
  assert.equal(reached, 0);
  assert.ok(isOpen('settingsPanel'));
  assert.ok(sheet.classList.contains('sheet-settling'));
  await tick(mobile.SHEET_SETTLE_MS + 30);
  assert.equal(sheet.classList.contains('sheet-settling'), false);
  sheet.querySelector('p').click();
  assert.equal(reached, 1);
});

test('une feuille défilée vers le bas défile au lieu de se fermer, sauf depuis sa poignée', () => {
  $('settingsBtn').click();
  const sheet = $('settingsPanel');
  sheet.scrollTop = 120;
  Object.defineProperty(sheet, 'scrollTop', { value: 120, configurable: true });
  swipe(sheet.querySelector('p'), down(200), 200);
  assert.ok(isOpen('settingsPanel'));
  swipe(sheet.querySelector('.mobile-sheet-grab'), down(200), 200);
  assert.equal(isOpen('settingsPanel'), false);
});

test('le tiroir se ferme d’un glissé depuis sa poignée, pas depuis une tuile', () => {
  $('mobilePrepLauncher').click();
  swipe($('mobileSearchBtn'), down(160), 200);
  assert.ok(menuOpen());
  swipe(document.querySelector('.mobile-prep-handle'), down(120), 200);
  assert.equal(menuOpen(), false);
  assert.equal($('mobilePrepMenu').getAttribute('aria-hidden'), 'true');
});

// --- Fond et gardes de la carte -------------------------------------------------------------------

test('le fond suit les feuilles ouvertes ; son appui ferme tout et avale le clic qui suit', async () => {
  const backdrop = $('mobileSheetBackdrop');
  assert.equal(backdrop.parentElement, document.body);
  $('settingsBtn').click();
  await tick();
  assert.ok(backdrop.classList.contains('show'));
  let mapClicks = 0;
  $('mapCanvas').addEventListener('click', () => { mapClicks += 1; });
  pointer(backdrop, 'pointerdown', 100, 100);
  assert.equal(isOpen('settingsPanel'), false);
  await tick();
  assert.equal(backdrop.classList.contains('show'), false);
  // Le fond n'est plus touchable : le clic de cet appui tombe sur la carte et doit être avalé.
  pointer($('mapCanvas'), 'pointerup', 100, 100);
  $('mapCanvas').click();
  assert.equal(mapClicks, 0);
  pointer($('mapCanvas'), 'pointerdown', 100, 100);
  $('mapCanvas').click();
  assert.equal(mapClicks, 1);
});

test('un appui sur le fond sans clic qui suive n’avale pas un clic du clavier venu ensuite', async () => {
  for (const end of ['pointerup', 'pointercancel']) {
    $('settingsBtn').click();
    await tick();
    let clicks = 0;
    const count = () => { clicks += 1; };
    $('snapBtn').addEventListener('click', count);
    pointer($('mobileSheetBackdrop'), 'pointerdown', 100, 100);
    await tick();
    pointer($('mapCanvas'), end, 100, 100);
    await tick(mobile.PRESS_CLICK_WINDOW_MS + 50);
    // Entrée ou espace sur un bouton : un clic sans appui du pointeur.
    $('snapBtn').click();
    $('snapBtn').removeEventListener('click', count);
    assert.equal(clicks, 1, end);
  }
});

test('un appui sur la carte ferme le tiroir ouvert sans agir dessous', () => {
  const cases = [
    // [libellé, tiroir ouvert, cible de l'appui, déplacement (px), tiroir fermé, clic transmis]
    ['même point, tiroir ouvert', true, 'mapCanvas', 0, true, false],
    ['10 px, tiroir ouvert', true, 'mapCanvas', 10, true, false],
    ['20 px, tiroir ouvert', true, 'mapCanvas', 20, false, true],
    ['tiroir fermé', false, 'mapCanvas', 0, false, true],
    ['poignée d’un point de route', true, 'wpHandle', 0, false, true],
  ];
  for (const [label, open, targetId, moved, closes, clickReaches] of cases) {
    mobile.setPreparationMenuOpen(open);
    let clicks = 0;
    const count = () => { clicks += 1; };
    const target = $(targetId);
    target.addEventListener('click', count);
    pointer(target, 'pointerdown', 200, 200);
    const release = pointer(target, 'pointerup', 200 + moved, 200);
    target.click();
    assert.equal(menuOpen(), open && !closes, label);
    assert.equal(clicks, clickReaches ? 1 : 0, label);
    assert.equal(release.defaultPrevented, closes, `${label} : lâcher`);
    // Le clic suivant passe toujours.
    target.click();
    assert.equal(clicks, clickReaches ? 2 : 1, `${label} : clic suivant`);
    target.removeEventListener('click', count);
  }
});

test('un double toucher sur la carte n’agit jamais, quel que soit le mode', () => {
  let reached = 0;
  $('mapCanvas').addEventListener('dblclick', () => { reached += 1; });
  for (const mode of ['', 'mobile-fpl-editing', 'mobile-flight-active']) {
    if (mode) document.documentElement.classList.add(mode);
    const event = new window.MouseEvent('dblclick', { bubbles: true, cancelable: true });
    $('mapCanvas').dispatchEvent(event);
    assert.ok(event.defaultPrevented, mode);
    assert.equal(menuOpen(), false, mode);
  }
  assert.equal(reached, 0);
});
