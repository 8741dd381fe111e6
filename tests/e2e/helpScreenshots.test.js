// Captures du manuel de l'utilisateur, prises dans la vraie fenêtre sur la carte OACI de la France
// de démonstration, avec la navigation d'exemple d'Aix-les-Milles à Cuers, en français puis en
// anglais. Les images finies vont dans build/e2e-screenshots/manuel/{fr,en}/ ; celles qu'on
// retient sont copiées à la main dans frontend/help/{fr,en}/img/.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync } from 'node:fs';
import path from 'node:path';

import { startDemoDistribution } from '../../tools/demo-distribution/server.mjs';
import { ROUTE_AIRCRAFT } from '../../frontend/tests/support/routeAircraft.js';
import {
  DISCLAIMER_SHOWN, STARTUP_SCREEN_REMOVED, demoDistributionDir, demoDistributionEnvironment, installFranceOnOaciChart,
  saveScreenshot, screenshotDir, settleView, startApplication, waitForPage, waitForTilesPainted,
} from './harness.js';
import { inPage } from './navigationPage.js';

const LFMA = { lat: 43.50565, lng: 5.36793, icao: 'LFMA' };
const LFTF = { lat: 43.247801, lng: 6.126695, icao: 'LFTF' };
const ROUTE_VIEW = { center: [5.72, 43.36], zoom: 9.2 };
const WINDOW = { width: 1280, height: 800 };

const setLanguage = (driver, language) => inPage(driver, `
  const i18n = await import('./src/js/i18n.js');
  await i18n.setLanguage(${JSON.stringify(language)}, { persist: false });
  return true;`);

// Rectangle d'un élément dans la fenêtre, agrandi de `margin` pixels.
async function elementBox(driver, selector, margin = 0) {
  const box = await driver.executeScript(`
    const rect = document.querySelector(arguments[0])?.getBoundingClientRect();
    return rect ? [rect.left, rect.top, rect.width, rect.height].map(Math.round) : null;`, selector);
  assert.ok(box, `élément absent : ${selector}`);
  const [x, y, w, h] = box;
  return { x: Math.max(0, x - margin), y: Math.max(0, y - margin), w: w + 2 * margin, h: h + 2 * margin };
}

// Capture de la fenêtre, rognée à `box` puis réduite à `width` pixels au plus ; JPEG ou PNG
// selon le nom.
async function manualImage(driver, language, name, { box = null, width = 960 } = {}) {
  const raw = await saveScreenshot(driver, `manuel-${language}-${path.parse(name).name}`);
  const folder = path.join(screenshotDir, 'manuel', language);
  mkdirSync(folder, { recursive: true });
  const target = path.join(folder, name);
  const crop = box ? ['-crop', `${box.w}x${box.h}+${box.x}+${box.y}`, '+repage'] : [];
  const format = name.endsWith('.jpg') ? ['-quality', '78', '-strip'] : ['-strip', '-define', 'png:compression-level=9'];
  execFileSync('convert', [raw, ...crop, '-resize', `${width}x>`, ...format, target]);
  return target;
}

describe('captures du manuel', { skip: !existsSync(demoDistributionDir) && 'distribution de démonstration absente' }, () => {
  let app;
  let distribution;

  before(async () => {
    distribution = await startDemoDistribution(demoDistributionDir);
    app = await startApplication({ env: demoDistributionEnvironment(distribution.url) });
    await app.driver.manage().window().setRect(WINDOW);
    await waitForPage(app.driver, DISCLAIMER_SHOWN);
  });

  after(async () => {
    await app?.stop();
    await distribution?.close();
  });

  test('avertissement de démarrage dans les deux langues', async () => {
    const { driver } = app;
    for (const language of ['en', 'fr']) {
      await setLanguage(driver, language);
      await new Promise((resolve) => setTimeout(resolve, 300));
      await manualImage(driver, language, 'conditions.jpg');
    }
    await driver.findElement({ id: 'startupDisclaimerAccept' }).click();
    await waitForPage(driver, STARTUP_SCREEN_REMOVED);
  });

  test('écran, calques et plans de vol sur la navigation d’Aix-les-Milles à Cuers', async () => {
    const { driver } = app;
    await installFranceOnOaciChart(driver);
    await driver.wait(async () => (await inPage(driver, 'return Boolean(window._confirmNewFlightPlan);')) === true,
      20_000, 'panneau des plans de vol prêt');
    await inPage(driver, `
      const aircraft = await import('./src/js/aircraft/AircraftManager.js');
      await aircraft.updateSelectedAircraftProfile((profile) => ({ ...profile, ...${JSON.stringify(ROUTE_AIRCRAFT)} }));
      return true;`);
    for (const layer of ['asp', 'apt', 'nav', 'rpp']) {
      await driver.executeScript('window.toggleOverlayLayer(arguments[0], true);', layer);
    }

    for (const language of ['fr', 'en']) {
      await setLanguage(driver, language);

      // Création du plan : le formulaire rempli, puis le panneau de la route active.
      await driver.findElement({ id: 'saveBtn' }).click();
      await waitForPage(driver, "document.getElementById('savePanel').classList.contains('open')");
      const name = language === 'fr' ? 'Aix-les-Milles – Cuers' : 'Aix-les-Milles to Cuers';
      const filled = await inPage(driver, `
        manager.promptNewFlightPlan();
        document.getElementById('newRouteName').value = ${JSON.stringify(name)};
        picker.setPickedAirfield(document.getElementById('newRouteDeparture'), ${JSON.stringify(LFMA)});
        picker.setPickedAirfield(document.getElementById('newRouteArrival'), ${JSON.stringify(LFTF)});
        return !document.getElementById('newRouteConfirm').hidden;`);
      assert.equal(filled, true);
      await manualImage(driver, language, 'nouveau-plan.png', { box: await elementBox(driver, '#savePanel', 6), width: 520 });
      const created = await inPage(driver, `
        const ok = await manager.confirmNewFlightPlan();
        return { ok, points: state.routePoints.length, error: document.getElementById('newRouteError').textContent || null };`);
      assert.equal(created.error ?? null, null, created.error);
      assert.equal(created.ok, true);
      await driver.executeScript("if (!document.getElementById('savePanel').classList.contains('open')) document.getElementById('saveBtn').click();");
      await waitForPage(driver, "document.querySelectorAll('#activeRouteSummary .route-summary-tile').length === 4");
      await waitForPage(driver, "document.getElementById('exportActiveNavBtn').disabled === false");
      await waitForPage(driver, "document.querySelector('#activeRouteSummary .route-summary-wind')?.textContent.trim().length > 0");
      // Les boutons finissent leur transition d'état.
      await new Promise((resolve) => setTimeout(resolve, 400));
      await manualImage(driver, language, 'plans-de-vol.png', { box: await elementBox(driver, '#savePanel', 6), width: 520 });
      await driver.findElement({ id: 'saveBtn' }).click();
      await waitForPage(driver, "!document.getElementById('savePanel').classList.contains('open')");

      // L'écran entier, la route tracée sur la carte OACI.
      const counts = await settleView(driver, ROUTE_VIEW, ['route-line', 'apt-label-icon'], { every: true });
      assert.equal(typeof counts, 'object', String(counts));
      await waitForTilesPainted(driver);
      await manualImage(driver, language, 'ecran-general.jpg', { width: 1100 });

      // Le panneau des calques.
      await driver.findElement({ id: 'overlayBtn' }).click();
      await waitForPage(driver, "document.getElementById('overlayPanel').classList.contains('open')");
      await manualImage(driver, language, 'calques.png', { box: await elementBox(driver, '#overlayPanel', 6), width: 420 });
      await driver.executeScript('window.toggleOverlayPanel();');
      await waitForPage(driver, "!document.getElementById('overlayPanel').classList.contains('open')");

      // Plan retiré : la langue suivante repart d'une bibliothèque vide.
      const removed = await inPage(driver, 'return manager.deleteNav(0, { confirmed: true });');
      assert.equal(removed, true);
    }
  });
});
