import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { Origin } from 'selenium-webdriver/lib/input.js';

import { DISCLAIMER_SHOWN, acceptDisclaimer, saveScreenshot, startApplication, waitForPage } from './harness.js';
import { centre, finger, rectOf, settle, tap } from './touchPage.js';

const WIDTH_PX = 390;
const HEIGHT_PX = 844;
const FRENCH_TILES = ['Calques', 'Navigations', 'Kneeboard', 'Profil', 'Mode vol', 'Recherche', 'Vols', 'Réglages', 'Édition FPL'];

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Glissé d'un doigt vers le bas, par défaut par pas de 12 px toutes les 20 ms.
async function swipeDown(driver, from, dy, { stepPx = 12, stepMs = 20 } = {}) {
  let actions = driver.actions({ async: true, devices: [finger()] }).move({ ...from, origin: Origin.VIEWPORT }).press();
  const steps = Math.ceil(dy / stepPx);
  for (let i = 1; i <= steps; i += 1) {
    actions = actions.move({ x: from.x, y: from.y + Math.round((dy * i) / steps), origin: Origin.VIEWPORT, duration: stepMs });
  }
  await actions.release().perform();
}

const pageState = (driver) => driver.executeScript(`
  const root = document.documentElement.classList;
  return {
    drawer: document.getElementById('mobilePrepMenu').classList.contains('open'),
    drawerHidden: document.getElementById('mobilePrepMenu').getAttribute('aria-hidden'),
    rootOpen: root.contains('mobile-prep-menu-open'),
    openPanels: [...document.querySelectorAll('.panel.open')].map((panel) => panel.id),
    backdrop: document.getElementById('mobileSheetBackdrop').classList.contains('show'),
    settingsActive: document.getElementById('settingsBtn').classList.contains('active'),
  };`);

// Feuille à pleine largeur, posée sur le bas de l'écran.
async function assertSheetAtBottom(driver, id) {
  const sheet = await rectOf(driver, `#${id}`);
  assert.equal(Math.round(sheet.x), 0, `${id} : gauche`);
  assert.equal(Math.round(sheet.width), WIDTH_PX, `${id} : largeur`);
  assert.ok(Math.abs(sheet.y + sheet.height - HEIGHT_PX) <= 1, `${id} : posée sur le bas de l’écran`);
}

describe('disposition tactile dans une fenêtre de 390 px avec ?mobile=1', () => {
  let app;
  let driver;

  before(async () => {
    app = await startApplication({ env: { VENTREL_TEST_WINDOW_MIN_WIDTH: String(WIDTH_PX) } });
    driver = app.driver;
    await acceptDisclaimer(driver);
    await driver.manage().window().setRect({ width: WIDTH_PX, height: HEIGHT_PX });
    const address = (await driver.getCurrentUrl()).split('?')[0];
    await driver.get(`${address}?mobile=1`);
    await waitForPage(driver, DISCLAIMER_SHOWN);
    await pause(500);
    await saveScreenshot(driver, 'mobile-390-avertissement');
    await acceptDisclaimer(driver);
    await waitForPage(driver, "document.getElementById('mobilePrepLauncher') !== null && typeof window.togglePanel === 'function'");
    await pause(1000);
  });

  after(async () => {
    await app?.stop();
  });

  test('la fenêtre est étroite et la page en disposition tactile, sans en-tête de bureau', async () => {
    const view = await driver.executeScript(`return {
      width: innerWidth,
      classes: [...document.documentElement.classList],
      header: getComputedStyle(document.querySelector('.app-header')).display,
      coords: getComputedStyle(document.getElementById('coordDisplay')).display,
    };`);
    assert.equal(view.width, WIDTH_PX);
    assert.ok(view.classes.includes('is-mobile'));
    assert.equal(view.header, 'none');
    assert.equal(view.coords, 'none');
    await saveScreenshot(driver, 'mobile-390-carte');
  });

  test('un toucher sur l’onglet ouvre le tiroir, ses neuf tuiles tiennent dans l’écran', async () => {
    await tap(driver, centre(await rectOf(driver, '#mobilePrepLauncher')));
    await settle(driver);
    const state = await pageState(driver);
    assert.equal(state.drawer, true);
    assert.equal(state.rootOpen, true);
    assert.equal(state.drawerHidden, 'false');
    const tiles = await driver.executeScript(`return [...document.querySelectorAll('.mobile-prep-action')].map((tile) => {
      const box = tile.getBoundingClientRect();
      const label = tile.querySelector('.mobile-prep-label');
      return { text: label.textContent, left: box.left, right: box.right, top: box.top, bottom: box.bottom,
        clipped: label.scrollWidth > label.clientWidth + 1 };
    });`);
    await saveScreenshot(driver, 'mobile-390-tiroir');
    assert.deepEqual(tiles.map((tile) => tile.text), FRENCH_TILES);
    for (const tile of tiles) {
      assert.ok(tile.left >= 0 && tile.right <= WIDTH_PX && tile.bottom <= HEIGHT_PX, `${tile.text} hors de l’écran ${JSON.stringify(tile)}`);
      assert.equal(tile.clipped, false, `${tile.text} coupé`);
    }
    await saveScreenshot(driver, 'mobile-390-tiroir');
  });

  test('la tuile des réglages ouvre sa feuille ; un glissé de la poignée la ferme', async () => {
    await tap(driver, centre(await rectOf(driver, '#mobileSettingsBtn')));
    await settle(driver);
    let state = await pageState(driver);
    assert.equal(state.drawer, false);
    assert.deepEqual(state.openPanels, ['settingsPanel']);
    assert.equal(state.backdrop, true);
    await assertSheetAtBottom(driver, 'settingsPanel');
    await saveScreenshot(driver, 'mobile-390-feuille-reglages');

    const grab = centre(await rectOf(driver, '#settingsPanel > .mobile-sheet-grab'));
    // Feuille basse : la poignée est à moins de 90 px du bord, c'est la vitesse qui ferme.
    await swipeDown(driver, grab, Math.min(160, HEIGHT_PX - 1 - grab.y), { stepPx: 30, stepMs: 10 });
    await settle(driver);
    state = await pageState(driver);
    assert.deepEqual(state.openPanels, []);
    assert.equal(state.settingsActive, false);
    assert.equal(state.backdrop, false);
  });

  test('un court glissé lent laisse la feuille ouverte ; le fond la ferme sans toucher la carte', async () => {
    await tap(driver, centre(await rectOf(driver, '#mobilePrepLauncher')));
    await settle(driver);
    await tap(driver, centre(await rectOf(driver, '#mobileNavBtn')));
    await settle(driver);
    assert.deepEqual((await pageState(driver)).openPanels, ['savePanel']);
    await assertSheetAtBottom(driver, 'savePanel');
    const grab = centre(await rectOf(driver, '#savePanel > .mobile-sheet-grab'));
    await driver.actions({ async: true, devices: [finger()] }).move({ ...grab, origin: Origin.VIEWPORT }).press()
      .move({ x: grab.x, y: grab.y + 20, origin: Origin.VIEWPORT, duration: 200 })
      .move({ x: grab.x, y: grab.y + 40, origin: Origin.VIEWPORT, duration: 300 })
      .release().perform();
    await settle(driver);
    assert.deepEqual((await pageState(driver)).openPanels, ['savePanel']);
    await saveScreenshot(driver, 'mobile-390-feuille-navigations');

    await driver.executeScript(`window.__mapClicks = 0;
      document.querySelector('#map canvas').addEventListener('click', () => { window.__mapClicks += 1; });`);
    await tap(driver, { x: 120, y: 80 });
    await settle(driver);
    const state = await pageState(driver);
    assert.deepEqual(state.openPanels, []);
    assert.equal(await driver.executeScript('return window.__mapClicks'), 0, 'le clic du fond a traversé jusqu’à la carte');
  });

  test('la tuile des calques ouvre la feuille des calques à pleine largeur', async () => {
    await tap(driver, centre(await rectOf(driver, '#mobilePrepLauncher')));
    await settle(driver);
    await tap(driver, centre(await rectOf(driver, '#mobileLayersBtn')));
    await settle(driver);
    assert.deepEqual((await pageState(driver)).openPanels, ['overlayPanel']);
    await assertSheetAtBottom(driver, 'overlayPanel');
    await saveScreenshot(driver, 'mobile-390-feuille-calques');
    await tap(driver, { x: 200, y: 40 });
    await settle(driver);
    assert.deepEqual((await pageState(driver)).openPanels, []);
  });

  test('avec le tiroir ouvert, un toucher sur la carte le ferme sans agir dessous', async () => {
    await tap(driver, centre(await rectOf(driver, '#mobilePrepLauncher')));
    await settle(driver);
    assert.equal((await pageState(driver)).drawer, true);
    await driver.executeScript('window.__mapClicks = 0;');
    await tap(driver, { x: 150, y: 200 });
    await settle(driver);
    assert.equal((await pageState(driver)).drawer, false);
    assert.equal(await driver.executeScript('return window.__mapClicks'), 0);
    // Tiroir fermé : le toucher suivant atteint la carte.
    await tap(driver, { x: 150, y: 200 });
    await settle(driver);
    assert.equal(await driver.executeScript('return window.__mapClicks'), 1);
  });

  test('un glissé depuis la poignée du tiroir le ferme', async () => {
    await tap(driver, centre(await rectOf(driver, '#mobilePrepLauncher')));
    await settle(driver);
    assert.equal((await pageState(driver)).drawer, true);
    await swipeDown(driver, centre(await rectOf(driver, '.mobile-prep-handle')), 120);
    await settle(driver);
    const state = await pageState(driver);
    assert.equal(state.drawer, false);
    assert.equal(state.drawerHidden, 'true');
  });

  // Les bornes du mobile (140 px à 85 % de la fenêtre) débordent celles du bureau (210 px à 70 %) :
  // aux deux bouts, le haut du panneau reste là où les coins de la carte se posent.
  test('le profil vertical suit sa hauteur dans les bornes du mobile ; les coins de la carte restent sur son bord', async () => {
    const measure = (heightPx) => driver.executeAsyncScript(`
      const [heightPx, done] = arguments;
      (async () => {
        const profile = await import('./src/js/terrain/VerticalProfileManager.js');
        profile.setVerticalProfileOpen(true, { persist: false });
        profile.setProfilePanelHeight(heightPx);
        await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
        const top = (css) => document.querySelector(css)?.getBoundingClientRect();
        return {
          panelTop: Math.round(top('#verticalProfilePanel').top),
          panelHeight: Math.round(top('#verticalProfilePanel').height),
          cornerBottoms: ['.maplibregl-ctrl-bottom-left', '.maplibregl-ctrl-bottom-right'].map((css) => Math.round(top(css).bottom)),
        };
      })().then(done, (error) => done({ error: String(error?.stack ?? error) }));`, heightPx);
    for (const [heightPx, shownPx] of [[150, 150], [700, 700], [100, 140]]) {
      const seen = await measure(heightPx);
      assert.equal(seen.panelHeight, shownPx, JSON.stringify({ heightPx, seen }));
      assert.equal(seen.panelTop, HEIGHT_PX - shownPx, JSON.stringify({ heightPx, seen }));
      assert.deepEqual(seen.cornerBottoms, [seen.panelTop, seen.panelTop], JSON.stringify({ heightPx, seen }));
      if (heightPx === 150) await saveScreenshot(driver, 'mobile-390-profil-150');
    }
    await driver.executeScript(`
      return import('./src/js/terrain/VerticalProfileManager.js').then((profile) => profile.setVerticalProfileOpen(false, { persist: false }));`);
  });
});
