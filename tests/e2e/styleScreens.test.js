// Écrans principaux photographiés dans la vraie fenêtre, en grand (1400 × 900) et en étroit :
// écran de démarrage, panneau des données, panneau des calques, écrans de l'avion, carte avec
// une route. Une fenêtre de 390 px est demandée pour l'étroit ; la fenêtre ne descend pas sous sa
// taille minimale (900 × 600), que l'essai vérifie et photographie alors. Chaque photo est à regarder ; l'essai vérifie en plus que le
// panneau ouvert tient dans la fenêtre et qu'aucun texte ne déborde de sa boîte sans être coupé
// proprement (points de suspension) ou défilé.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';

import { clickText, goTo, openPanel, screenIs } from './aircraftPanelDriver.js';
import {
  demoDistributionDir, installFranceOnOaciChart, openOverlayPanel, saveScreenshot, settleView, useApplication,
  useDemoApplication, waitForPage,
} from './harness.js';
import { drawRoute } from './navigationPage.js';

const SIZES = [
  { name: 'large', rect: { width: 1400, height: 900 } },
  { name: 'etroit', rect: { width: 390, height: 844 } },
];
const MIN_WINDOW = { width: 900, height: 600 };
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

async function closePanels(driver) {
  await driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    import('./src/js/ui/PanelManager.js').then(({ closePanel }) => {
      for (const panel of document.querySelectorAll('.panel.open')) closePanel(panel.id);
      done();
    });`);
  await waitForPage(driver, "document.querySelector('.panel.open') === null");
}

// Fenêtre à la taille demandée, ou à sa taille minimale si la demande est en dessous.
async function resizeWindow(driver, rect) {
  await driver.manage().window().setRect(rect);
  await driver.sleep(500);
  const inner = await driver.executeScript('return { width: innerWidth, height: innerHeight };');
  assert.equal(inner.width, Math.max(rect.width, MIN_WINDOW.width), JSON.stringify(inner));
  assert.equal(inner.height, Math.max(rect.height, MIN_WINDOW.height), JSON.stringify(inner));
}

async function shoot(driver, name, selector) {
  // Deux images et un temps : le rendu qui suit un clic est peint.
  await driver.executeAsyncScript('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 250)));');
  const file = await saveScreenshot(driver, name);
  const faults = selector ? await layoutFaults(driver, selector) : [];
  return { file, faults };
}

describe('écran de démarrage photographié', () => {
  const session = useApplication();

  test('avertissement en grand et en étroit', async () => {
    const { driver } = session.app;
    for (const { name, rect } of SIZES) {
      await resizeWindow(driver, rect);
      const { file, faults } = await shoot(driver, `style-${name}-demarrage`, '#startupDisclaimer');
      assert.deepEqual(faults, [], file);
    }
  });
});

describe('panneaux et carte photographiés', {
  skip: !existsSync(demoDistributionDir) && 'distribution de démonstration absente',
}, () => {
  const demo = useDemoApplication({ windowRect: SIZES[0].rect });

  test('données, calques, avion et route, en grand puis en étroit', { timeout: 240_000 }, async () => {
    const { driver } = demo.app;
    await installFranceOnOaciChart(driver);
    const drawn = await drawRoute(driver, ROUTE);
    assert.equal(drawn.error, undefined, drawn.error);
    const faults = {};
    for (const { name, rect } of SIZES) {
      await resizeWindow(driver, rect);
      const settled = await settleView(driver, { center: [1.86, 49.1], zoom: name === 'large' ? 8.7 : 7.6 }, ROUTE_LAYERS);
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

      // Bibliothèque (un avion ajouté la première fois), puis la fiche de cet avion.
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
      faults[`${name}-avion-bibliotheque`] = (await shoot(driver, `style-${name}-avion-bibliotheque`, '#aircraftPanel')).faults;
      await driver.findElement({ css: '.aircraft-library-row' }).click();
      await waitForPage(driver, screenIs('aircraft'));
      for (const screen of AIRCRAFT_SCREENS) {
        if (screen !== 'aircraft') await goTo(driver, screen);
        faults[`${name}-avion-${screen}`] = (await shoot(driver, `style-${name}-avion-${screen}`, '#aircraftPanel')).faults;
        if (screen !== 'aircraft') {
          await clickText(driver, 'Retour');
          await waitForPage(driver, screenIs('aircraft'));
        }
      }
      await goTo(driver, 'performance');
      await goTo(driver, 'cruise');
      // Tableau de croisière (écran large) : un profil ajouté la première fois.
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
      faults[`${name}-avion-croisiere`] = (await shoot(driver, `style-${name}-avion-croisiere`, '#aircraftPanel')).faults;
      await closePanels(driver);
    }
    const found = Object.fromEntries(Object.entries(faults).filter(([, list]) => list.length));
    assert.deepEqual(found, {});
  });
});
