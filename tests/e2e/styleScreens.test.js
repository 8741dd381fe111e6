// Écrans principaux photographiés dans la vraie fenêtre, en grand (1400 × 900) et en étroit
// (390 × 844, la disposition tactile d'un téléphone) : écran de démarrage, panneau des données,
// panneau des calques, écrans de l'avion, carte avec une route. Chaque photo est à regarder ;
// l'essai vérifie en plus que le panneau ouvert tient dans la fenêtre et qu'aucun texte ne déborde
// de sa boîte sans être coupé proprement (points de suspension) ou défilé.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';

import { clickText, goTo, openPanel, screenIs } from './aircraftPanelDriver.js';
import {
  DISCLAIMER_SHOWN, acceptDisclaimer, demoDistributionDir, installFranceOnOaciChart, openOverlayPanel, saveScreenshot,
  settleView, useApplication, useDemoApplication, waitForPage,
} from './harness.js';
import { drawRoute } from './navigationPage.js';
import { tapOn } from './touchPage.js';

const LARGE = { width: 1400, height: 900 };
const NARROW = { width: 390, height: 844 };
const ROUTE = [
  { lat: 48.7519, lng: 2.1061, name: 'LFPN' },
  { lat: 49.05, lng: 1.62 },
  { lat: 49.4544, lng: 2.1128, name: 'LFOB' },
];
const ROUTE_LAYERS = ['route-line', 'route-hdg-icon'];
const AIRCRAFT_SCREENS = ['aircraft', 'fuel', 'weightBalance', 'performance'];

// Défauts de mise en page sous `selector` : boîte hors de la fenêtre, texte qui dépasse de la
// boîte qui le contient sans points de suspension ni défilement.
function layoutFaults(driver, selector) {
  return driver.executeScript(`
    const root = document.querySelector(arguments[0]);
    if (!root) return ['absent : ' + arguments[0]];
    const faults = [];
    const view = { width: document.documentElement.clientWidth, height: document.documentElement.clientHeight };
    const box = root.getBoundingClientRect();
    if (box.left < -0.5 || box.top < -0.5 || box.right > view.width + 0.5) {
      faults.push('hors de la fenêtre : ' + JSON.stringify({ left: box.left, top: box.top, right: box.right, view }));
    }
    const name = (node) => node.tagName.toLowerCase() + (node.id ? '#' + node.id : '') + (node.className && typeof node.className === 'string' ? '.' + node.className.trim().split(/\\s+/).join('.') : '');
    for (const node of root.querySelectorAll('*')) {
      if (!node.getClientRects().length || !node.textContent.trim()) continue;
      const style = getComputedStyle(node);
      if (style.visibility === 'hidden') continue;
      if (style.textOverflow === 'ellipsis' || /auto|scroll/.test(style.overflowX)) continue;
      // Les libellés cachés à l'œil (lecteurs d'écran) tiennent dans 1 px : ils ne comptent pas.
      if (node.scrollWidth > node.clientWidth + 1 && node.clientWidth > 1 && node.clientHeight > 1 && !/^(svg|path|canvas|input|select|textarea)$/i.test(node.tagName)
        && [...node.childNodes].some((child) => child.nodeType === 3 && child.textContent.trim())) {
        faults.push('texte débordant : ' + name(node) + ' « ' + node.textContent.trim().slice(0, 40) + ' » ' + node.scrollWidth + ' > ' + node.clientWidth);
      }
    }
    return faults;`, selector);
}

// Défauts tactiles de la feuille `selector` : l'onglet du tiroir posé dessus au lieu d'être
// couvert, ou une commande visible de moins de 24 px de côté, trop petite pour le doigt.
function touchFaults(driver, selector) {
  return driver.executeScript(`
    const sheet = document.querySelector(arguments[0]);
    const faults = [];
    const box = sheet.getBoundingClientRect();
    const tab = document.getElementById('mobilePrepLauncher').getBoundingClientRect();
    const x = tab.left + tab.width / 2;
    const y = tab.top + tab.height / 2;
    if (x >= box.left && x <= box.right && y >= box.top && y <= box.bottom && !document.elementFromPoint(x, y)?.closest(arguments[0])) {
      faults.push('onglet du tiroir posé sur la feuille');
    }
    for (const node of sheet.querySelectorAll('button, input, select')) {
      const rect = node.getBoundingClientRect();
      const style = getComputedStyle(node);
      // Une case cachée sous son dessin se touche par sa ligne entière.
      if (!node.getClientRects().length || style.visibility === 'hidden' || style.opacity === '0' || style.pointerEvents === 'none') continue;
      if (rect.bottom <= box.top || rect.top >= box.bottom) continue;
      if (rect.width < 24 || rect.height < 24) {
        faults.push('commande trop petite : ' + node.tagName.toLowerCase() + (node.id ? '#' + node.id : '') + ' « ' + (node.textContent.trim() || node.type || '').slice(0, 30) + ' » ' + Math.round(rect.width) + ' × ' + Math.round(rect.height));
      }
    }
    return faults;`, selector);
}

async function closePanels(driver) {
  await driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    import('./src/js/ui/PanelManager.js').then(({ closePanel }) => {
      for (const panel of document.querySelectorAll('.panel.open')) closePanel(panel.id);
      done();
    });`);
  await waitForPage(driver, "document.querySelector('.panel.open') === null");
}

async function resizeWindow(driver, rect) {
  await driver.manage().window().setRect(rect);
  // Sous charge, la page peut apprendre sa nouvelle taille bien après la réponse du pilote.
  const inner = 'return { width: innerWidth, height: innerHeight };';
  await driver.wait(async () => {
    const size = await driver.executeScript(inner);
    return size.width === rect.width && size.height === rect.height;
  }, 10_000).catch(() => {});
  assert.deepEqual(await driver.executeScript(inner), rect);
}

// `touch` : la feuille est aussi vérifiée pour le doigt.
async function shoot(driver, name, selector, { touch = false } = {}) {
  // Panneau qui glisse ou fondu fini (une boîte mesurée en mouvement sort de la fenêtre sous
  // charge), puis deux images et un temps : le rendu qui suit un clic est peint.
  await driver.executeAsyncScript(`
    const done = arguments[0];
    const moving = document.getAnimations().filter((animation) => Number.isFinite(animation.effect?.getComputedTiming().endTime));
    Promise.race([Promise.allSettled(moving.map((animation) => animation.finished)), new Promise((resolve) => setTimeout(resolve, 10000))])
      .then(() => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 250))));`);
  const file = await saveScreenshot(driver, name);
  const faults = selector ? await layoutFaults(driver, selector) : [];
  if (touch) faults.push(...await touchFaults(driver, selector));
  return { file, faults };
}

// Bibliothèque (un avion ajouté la première fois), la fiche de cet avion, ses écrans, puis le
// tableau de croisière ; chaque photo rend ses défauts dans `faults`.
async function photographAircraft(driver, name, faults, options = {}) {
  await openPanel(driver);
  await waitForPage(driver, "document.getElementById('aircraftScreen')?.hasAttribute('data-screen')");
  for (let back = 0; back < 5 && !(await driver.executeScript(`return ${screenIs('library')};`)); back += 1) {
    await clickText(driver, 'Retour');
  }
  await waitForPage(driver, screenIs('library'));
  if (!(await driver.executeScript("return document.querySelector('.aircraft-library-row') !== null;"))) {
    await clickText(driver, 'Ajouter un avion');
    await waitForPage(driver, screenIs('aircraft'));
    await clickText(driver, 'Retour');
    await waitForPage(driver, "document.querySelector('.aircraft-library-row') !== null");
  }
  faults[`${name}-avion-bibliotheque`] = (await shoot(driver, `style-${name}-avion-bibliotheque`, '#aircraftPanel', options)).faults;
  await driver.findElement({ css: '.aircraft-library-row' }).click();
  await waitForPage(driver, screenIs('aircraft'));
  for (const screen of AIRCRAFT_SCREENS) {
    if (screen !== 'aircraft') await goTo(driver, screen);
    faults[`${name}-avion-${screen}`] = (await shoot(driver, `style-${name}-avion-${screen}`, '#aircraftPanel', options)).faults;
    if (screen !== 'aircraft') {
      await clickText(driver, 'Retour');
      await waitForPage(driver, screenIs('aircraft'));
    }
  }
  await goTo(driver, 'performance');
  await goTo(driver, 'cruise');
  // Tableau de croisière : un profil ajouté la première fois.
  if (await driver.executeScript("return document.querySelector('#aircraftScreen [data-screen=\"cruiseProfile\"]') !== null;")) {
    await goTo(driver, 'cruiseProfile');
  } else {
    await clickText(driver, 'Ajouter un profil de croisière');
    await waitForPage(driver, screenIs('cruiseProfile'));
  }
  if (!(await driver.executeScript("return document.querySelector('#aircraftScreen table tbody tr') !== null;"))) {
    await clickText(driver, 'Ajouter une ligne');
    await waitForPage(driver, "document.querySelector('#aircraftScreen table tbody tr') !== null");
  }
  faults[`${name}-avion-croisiere`] = (await shoot(driver, `style-${name}-avion-croisiere`, '#aircraftPanel', options)).faults;
  await closePanels(driver);
}

const withoutDemo = !existsSync(demoDistributionDir) && 'distribution de démonstration absente';
const faultsFound = (faults) => Object.fromEntries(Object.entries(faults).filter(([, list]) => list.length));

describe('écran de démarrage photographié', () => {
  const session = useApplication();

  test('avertissement en grand', async () => {
    const { driver } = session.app;
    await resizeWindow(driver, LARGE);
    const { file, faults } = await shoot(driver, 'style-large-demarrage', '#startupDisclaimer');
    assert.deepEqual(faults, [], file);
  });
});

describe('panneaux et carte photographiés en grand', { skip: withoutDemo }, () => {
  const demo = useDemoApplication({ windowRect: LARGE });

  test('données, calques, avion et route', { timeout: 240_000 }, async () => {
    const { driver } = demo.app;
    await installFranceOnOaciChart(driver);
    const drawn = await drawRoute(driver, ROUTE);
    assert.equal(drawn.error, undefined, drawn.error);
    const faults = {};
    const name = 'large';
    await resizeWindow(driver, LARGE);
    const settled = await settleView(driver, { center: [1.86, 49.1], zoom: 8.7 }, ROUTE_LAYERS);
    assert.equal(typeof settled, 'object', String(settled));
    faults[`${name}-route`] = (await shoot(driver, `style-${name}-route`, '.app-header')).faults;

    // Plans de vol (centré sous la barre) et paramètres (sous l'engrenage).
    await driver.findElement({ id: 'saveBtn' }).click();
    await waitForPage(driver, "document.getElementById('savePanel').classList.contains('open')");
    faults[`${name}-plans`] = (await shoot(driver, `style-${name}-plans`, '#savePanel')).faults;
    await closePanels(driver);
    await driver.findElement({ id: 'settingsBtn' }).click();
    await waitForPage(driver, "document.getElementById('settingsPanel').classList.contains('open')");
    faults[`${name}-parametres`] = (await shoot(driver, `style-${name}-parametres`, '#settingsPanel')).faults;
    // Données : par la rubrique « Cartes et données » des paramètres.
    await driver.findElement({ css: '[data-settings-open="data"]' }).click();
    await driver.findElement({ id: 'dataBtn' }).click();
    await waitForPage(driver, "document.querySelector('.data-map-row[data-country=\"FR\"]') !== null");
    faults[`${name}-donnees`] = (await shoot(driver, `style-${name}-donnees`, '#dataPanel')).faults;
    await closePanels(driver);

    await openOverlayPanel(driver);
    faults[`${name}-calques`] = (await shoot(driver, `style-${name}-calques`, '#overlayPanel')).faults;
    await closePanels(driver);

    await photographAircraft(driver, name, faults);
    assert.deepEqual(faultsFound(faults), {});
  });
});

// Téléphone : fenêtre de 390 px (sous la largeur minimale du bureau, permise aux essais) et page
// en disposition tactile (`?mobile=1`) ; tiroir, tuiles et feuilles touchés du doigt.
describe('disposition tactile photographiée dans une fenêtre de 390 px', { skip: withoutDemo }, () => {
  const demo = useDemoApplication({ windowRect: NARROW, env: { VENTREL_TEST_WINDOW_MIN_WIDTH: String(NARROW.width) } });

  test('démarrage, données, calques, avion et route', { timeout: 240_000 }, async () => {
    const { driver } = demo.app;
    const name = 'etroit';
    const faults = {};
    await resizeWindow(driver, NARROW);
    const address = (await driver.getCurrentUrl()).split('?')[0];
    await driver.get(`${address}?mobile=1`);
    await waitForPage(driver, DISCLAIMER_SHOWN);
    faults[`${name}-demarrage`] = (await shoot(driver, `style-${name}-demarrage`, '#startupDisclaimer')).faults;
    await acceptDisclaimer(driver);
    await waitForPage(driver, "document.documentElement.classList.contains('is-mobile') && document.getElementById('mobilePrepLauncher') !== null");

    await installFranceOnOaciChart(driver);
    const drawn = await drawRoute(driver, ROUTE);
    assert.equal(drawn.error, undefined, drawn.error);
    const settled = await settleView(driver, { center: [1.86, 49.1], zoom: 8 }, ROUTE_LAYERS);
    assert.equal(typeof settled, 'object', String(settled));
    faults[`${name}-route`] = (await shoot(driver, `style-${name}-route`, '#mobilePrepLauncher')).faults;

    // Plans de vol et réglages par les tuiles du tiroir, puis « Cartes et données » et DATA.
    await tapOn(driver, '#mobilePrepLauncher');
    await tapOn(driver, '#mobileNavBtn');
    await waitForPage(driver, "document.getElementById('savePanel').classList.contains('open')");
    faults[`${name}-plans`] = (await shoot(driver, `style-${name}-plans`, '#savePanel', { touch: true })).faults;
    await closePanels(driver);
    await tapOn(driver, '#mobilePrepLauncher');
    await tapOn(driver, '#mobileSettingsBtn');
    await waitForPage(driver, "document.getElementById('settingsPanel').classList.contains('open')");
    faults[`${name}-parametres`] = (await shoot(driver, `style-${name}-parametres`, '#settingsPanel', { touch: true })).faults;
    await tapOn(driver, '[data-settings-open="data"]');
    await tapOn(driver, '#dataBtn');
    await waitForPage(driver, "document.querySelector('.data-map-row[data-country=\"FR\"]') !== null");
    faults[`${name}-donnees`] = (await shoot(driver, `style-${name}-donnees`, '#dataPanel', { touch: true })).faults;
    await closePanels(driver);

    await tapOn(driver, '#mobilePrepLauncher');
    await tapOn(driver, '#mobileLayersBtn');
    await waitForPage(driver, "document.getElementById('overlayPanel').classList.contains('open')");
    faults[`${name}-calques`] = (await shoot(driver, `style-${name}-calques`, '#overlayPanel', { touch: true })).faults;
    await closePanels(driver);

    await photographAircraft(driver, name, faults, { touch: true });
    assert.deepEqual(faultsFound(faults), {});
  });
});
