// Promenade d'un nouveau pilote dans la vraie fenêtre, par clics et frappes seulement : la France
// installée depuis la distribution de démonstration, un avion créé aux écrans, une navigation
// Lyon-Bron → Cannes tapée dans le formulaire, son profil vertical, l'export puis l'import. Les
// chiffres relus à l'écran doivent s'accorder : un seul temps de vol, le carburant dans le
// réservoir, aucune altitude sous la mer. Une capture par étape (pilotWalk-*.png).

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync } from 'node:fs';
import path from 'node:path';

import webdriver from 'selenium-webdriver';

import { startDemoDistribution } from '../../tools/demo-distribution/server.mjs';
import { clickText, goTo, openPanelFromSettings, screenIs, typeInField } from './aircraftPanelDriver.js';
import {
  acceptDisclaimer, demoDistributionDir, demoDistributionEnvironment, openOverlayPanel, saveScreenshot, startApplication,
  waitForPage, waitForTilesPainted,
} from './harness.js';
import { inPage, pickAirfieldByTyping } from './navigationPage.js';

const { By, Key } = webdriver;

const AIRCRAFT = 'DR400 Balade';
const NAVIGATION = 'Bron Cannes';
const RENAMED = 'Bron Cannes (original)';
const TANK_CAPACITY_L = 110;
const LOADED_L = 100;
const MAX_MASS_KG = 900;
// Vide 600 kg, pilote 80 kg, 100 L à 0,72 kg/L, tous au bras 1000 mm.
const LOADED_MASS_KG = 600 + 80 + LOADED_L * 0.72;
const ENVELOPE = [[900, 500], [1100, 500], [1100, MAX_MASS_KG], [900, MAX_MASS_KG]];
const INSTALL_TIMEOUT_MS = 180_000;
const PROFILE_TIMEOUT_MS = 60_000;

const PROFILE_DRAWN = "/^Profil (route|vertical) /.test(document.getElementById('profileStatus')?.textContent ?? '')";

let shot = 0;
// Deux images peintes avant la capture : sous charge, la vue capturée retarde sur le document.
async function screenshot(driver, name) {
  shot += 1;
  await driver.executeAsyncScript('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));');
  return saveScreenshot(driver, `pilotWalk-${String(shot).padStart(2, '0')}-${name}`);
}

const textOf = (driver, css) => driver.executeScript(`return document.querySelector(${JSON.stringify(css)})?.textContent ?? null;`);

// « 1h26 » ou « 86 min » en minutes.
function minutesOf(text) {
  const hours = /^(\d+)h(\d\d)$/.exec(text);
  if (hours) return Number(hours[1]) * 60 + Number(hours[2]);
  const minutes = /^(\d+) min$/.exec(text);
  return minutes ? Number(minutes[1]) : NaN;
}

// Ce que montre le panneau des plans de vol : fiche de la route active, ligne de stats, tuiles.
// Rang de la dernière demande du profil, et s'il est dessiné sans rien attendre.
const profilePanel = (driver) => inPage(driver, `
  const profile = await import('./src/js/terrain/VerticalProfileManager.js');
  const panel = profile.verticalProfilePanelState();
  return { sequence: panel.sequence, settled: !panel.loading && Boolean(panel.profile) && ${PROFILE_DRAWN} };`);
const profileSequence = async (driver) => (await profilePanel(driver)).sequence;

async function routeFigures(driver) {
  const seen = await driver.executeScript(`
    const tiles = [...document.querySelectorAll('#activeRouteSummary .route-summary-tile')];
    return {
      name: document.querySelector('#activeNav .nav-item-name')?.textContent ?? '',
      card: document.querySelector('#activeNav .nav-item-duration')?.textContent ?? '',
      distance: document.querySelector('#activeNav .nav-item-distance')?.textContent ?? '',
      stats: document.getElementById('routeStats').textContent,
      tiles: Object.fromEntries(tiles.map((tile) => [tile.dataset.tile, tile.querySelector('.route-summary-tile-value').textContent])),
      shortFuel: document.querySelector('#activeRouteSummary .route-summary-warning')?.textContent ?? null,
    };`);
  return {
    ...seen,
    cardMin: minutesOf(seen.card.split(' · ')[0]),
    statsMin: Number(/· (\d+) min$/.exec(seen.stats)?.[1]),
    litres: (tile) => Number(/^(\d+) L$/.exec(seen.tiles[tile] ?? '')?.[1]),
  };
}

async function openSavePanel(driver) {
  if (!(await driver.executeScript("return document.getElementById('savePanel').classList.contains('open');"))) {
    await driver.findElement(By.id('saveBtn')).click();
  }
  await waitForPage(driver, "document.getElementById('savePanel').classList.contains('open')");
}

// Un temps pour la route : la fiche et la ligne de stats arrondissent le même total.
function assertOneTime(figures, where) {
  assert.ok(Number.isFinite(figures.cardMin) && figures.cardMin > 0, `${where} : fiche « ${figures.card} »`);
  assert.equal(figures.cardMin, figures.statsMin, `${where} : fiche « ${figures.card} », stats « ${figures.stats} »`);
}

// Le carburant reste dans le réservoir et la masse sous le maximum ; le minimum tient dans l'utilisable.
function assertFuelWithinTank(figures) {
  assert.equal(figures.tiles.loaded, `${LOADED_L} L`, JSON.stringify(figures.tiles));
  assert.ok(figures.litres('loaded') <= TANK_CAPACITY_L, JSON.stringify(figures.tiles));
  assert.equal(figures.tiles.weight, `${Math.round(LOADED_MASS_KG)} kg`, JSON.stringify(figures.tiles));
  const minimumL = figures.litres('minimum');
  assert.ok(minimumL > 0 && minimumL <= LOADED_L, `minimum ${figures.tiles.minimum} pour ${LOADED_L} L à bord`);
  assert.equal(figures.shortFuel, null);
}

// Une navigation de la bibliothèque ouverte d'un clic sur sa ligne ; rend ce que montre le panneau
// une fois le profil redessiné.
async function openFromLibrary(driver, name, shotName) {
  await openSavePanel(driver);
  await driver.findElement(By.id('openNavLibrary')).click();
  await waitForPage(driver, "document.getElementById('navLibraryDialog').open === true");
  const row = await driver.findElement(By.xpath(`//div[@id='navList']//div[contains(@class, 'nav-item-name') and .=${JSON.stringify(name)}]`));
  const sequence = await profileSequence(driver);
  await row.click();
  await waitForPage(driver, `document.getElementById('navLibraryDialog').open === false
    && document.querySelector('#activeNav .nav-item-name')?.textContent === ${JSON.stringify(name)}`, 20_000);
  await openSavePanel(driver);
  await waitForPage(driver, "document.querySelectorAll('#activeRouteSummary .route-summary-tile').length === 4");
  // Le profil de cette navigation-ci, pas celui de la précédente resté affiché.
  await driver.wait(async () => (await profileSequence(driver)) > sequence, PROFILE_TIMEOUT_MS, 'profil rechargé');
  await driver.wait(async () => (await profilePanel(driver)).settled, PROFILE_TIMEOUT_MS, 'profil dessiné');
  const figures = await routeFigures(driver);
  await screenshot(driver, shotName);
  return figures;
}

// Le bilan carburant ouvert par sa tuile : montée, croisière et descente (arrondies chacune) font le
// temps de la route, son total est la tuile du minimum ; fermé par « Annuler ». Rend ce qu'il montre.
async function checkFuelBudget(driver, figures, shotName) {
  await driver.findElement(By.css('#activeRouteSummary [data-tile="minimum"]')).click();
  await waitForPage(driver, "document.querySelector('#savePanel dialog.route-fuel-budget')?.open === true");
  const budget = await driver.executeScript(`
    const dialog = document.querySelector('#savePanel dialog.route-fuel-budget');
    const minutes = (key) => dialog.querySelector('tr[data-row="' + key + '"] .route-fuel-detail').textContent;
    return { phases: ['climb', 'cruise', 'descent'].map(minutes), total: dialog.querySelector('.route-fuel-total').textContent,
      usable: dialog.querySelector('.route-fuel-usable').textContent };`);
  await screenshot(driver, shotName);
  await driver.findElement(By.css('#savePanel dialog.route-fuel-budget .route-summary-actions .btn:not(.is-primary)')).click();
  await waitForPage(driver, "document.querySelector('#savePanel dialog.route-fuel-budget') === null");
  console.log(`[promenade] ${shotName} : fiche ${figures.card}, ${figures.stats}, ${JSON.stringify(figures.tiles)} ; bilan ${JSON.stringify(budget)}`);
  const phases = budget.phases.map(minutesOf);
  assert.ok(phases[0] > 0 && phases[2] > 0, JSON.stringify(budget));
  assert.ok(Math.abs(phases.reduce((sum, value) => sum + value, 0) - figures.statsMin) <= 1.5, `${JSON.stringify(budget)} pour ${figures.stats}`);
  assert.equal(budget.total, `Carburant minimum: ${figures.tiles.minimum}`);
  assert.equal(budget.usable, `Utilisable à bord : ${LOADED_L} L`);
  return budget;
}

describe('promenade d’un pilote dans la vraie fenêtre', {
  skip: !existsSync(demoDistributionDir) && 'distribution de démonstration absente',
}, () => {
  let app;
  let distribution;
  let exportPath;
  let failed = null;
  const timings = {};
  // Chiffres de l'importée et de l'originale rouvertes.
  let reopened = null;

  before(async () => {
    distribution = await startDemoDistribution(demoDistributionDir);
    app = await startApplication({
      env: demoDistributionEnvironment(distribution.url),
      // Le dialogue d'enregistrement répond ce chemin (variable d'essai de la coquille).
      beforeLaunch: (sandbox) => {
        const folder = path.join(sandbox.home, 'exports');
        mkdirSync(folder, { recursive: true });
        exportPath = path.join(folder, 'bron-cannes.json');
        sandbox.env.VENTREL_TEST_SAVE_DIALOG_PATH = exportPath;
      },
    });
    await acceptDisclaimer(app.driver, 60_000);
    await app.driver.manage().window().setRect({ x: 0, y: 0, width: 1400, height: 900 });
  });

  after(async () => {
    console.log(`[promenade] durées des étapes (ms) ${JSON.stringify(timings)}`);
    await app?.stop();
    await distribution?.close();
  });

  // Chaque étape suit la précédente : après un échec, les suivantes sont sautées.
  // `todo` : un défaut connu, signalé sans arrêter la promenade.
  const step = (name, timeoutMs, body, { todo } = {}) => test(name, { timeout: timeoutMs, todo }, async (context) => {
    if (failed) {
      context.skip(`étape précédente en échec : ${failed}`);
      return;
    }
    const started = Date.now();
    try {
      await body(app.driver);
    } catch (error) {
      if (!todo) failed = name;
      await screenshot(app.driver, todo ? 'defaut-connu' : 'echec').catch(() => {});
      throw error;
    } finally {
      timings[name] = Date.now() - started;
    }
  });

  step('France installée par le panneau des données, carte OACI choisie', INSTALL_TIMEOUT_MS + 60_000, async (driver) => {
    await driver.findElement(By.id('settingsBtn')).click();
    await driver.findElement(By.css('[data-settings-open="data"]')).click();
    await driver.findElement(By.id('dataBtn')).click();
    const row = '.data-map-row[data-country="FR"]';
    await waitForPage(driver, `document.querySelector('${row}') !== null`);
    assert.equal(await textOf(driver, '#dataInstalledCountry'), 'aucun pays');
    await screenshot(driver, 'donnees-avant');
    await driver.findElement(By.css(`${row} .data-map-switch`)).click();
    await waitForPage(driver, "document.getElementById('dataDownloadBtn').textContent === 'Télécharger (1)' && !document.getElementById('dataDownloadBtn').disabled");
    await driver.findElement(By.id('dataDownloadBtn')).click();
    await waitForPage(driver, `document.querySelector('${row}')?.dataset.state === 'installed'
      && !document.getElementById('dataPanel').hasAttribute('data-busy')
      && document.getElementById('dataPanelMsg').textContent === 'Modifications appliquées.'`, INSTALL_TIMEOUT_MS);
    assert.equal(await textOf(driver, '#dataInstalledCountry'), 'FR');
    await screenshot(driver, 'donnees-france-installee');
    await driver.findElement(By.id('dataCancelBtn')).click();
    await waitForPage(driver, "!document.getElementById('dataPanel').classList.contains('open')");

    await openOverlayPanel(driver);
    await driver.findElement(By.id('msrc-oaci')).click();
    await waitForPage(driver, "document.getElementById('msrc-oaci').getAttribute('aria-pressed') === 'true'");
    await driver.findElement(By.id('overlayBtn')).click();
    await waitForPage(driver, "!document.getElementById('overlayPanel').classList.contains('open')");
    await waitForTilesPainted(driver);
    await screenshot(driver, 'carte-oaci');
  });

  step('un avion créé aux écrans : réservoir de 110 L, 500 L refusés, croisière, masse maximale', 120_000, async (driver) => {
    await openPanelFromSettings(driver);
    await waitForPage(driver, screenIs('library'));
    await clickText(driver, 'Ajouter un avion');
    await waitForPage(driver, screenIs('aircraft'));
    assert.equal(await typeInField(driver, 'name', AIRCRAFT), null);
    await waitForPage(driver, `document.querySelector('#aircraftScreen .aircraft-screen-title')?.textContent === ${JSON.stringify(AIRCRAFT)}`);

    await goTo(driver, 'fuel');
    await clickText(driver, 'Ajouter un réservoir');
    await waitForPage(driver, screenIs('tank'));
    for (const [name, value] of [['tankName', 'Principal'], ['tankArm', '1000'], ['tankCapacity', String(TANK_CAPACITY_L)]]) {
      assert.equal(await typeInField(driver, name, value), null, name);
    }
    // Plus que le réservoir : refusé en clair, la valeur d'avant reste.
    assert.equal(await typeInField(driver, 'tankDefaultQty', '500'), 'Plus que la capacité du réservoir (110 L) : valeur inchangée');
    assert.equal(await driver.findElement(By.css('#aircraftScreen [name="tankDefaultQty"]')).getAttribute('value'), '0');
    await screenshot(driver, 'reservoir-500-refuse');
    assert.equal(await typeInField(driver, 'tankDefaultQty', String(LOADED_L)), null);
    assert.equal(await driver.findElement(By.css('#aircraftScreen [name="tankDefaultQty"]')).getAttribute('value'), String(LOADED_L));
    await clickText(driver, 'Retour');
    await waitForPage(driver, screenIs('fuel'));
    assert.equal(await textOf(driver, '#aircraftScreen [data-screen="tank"]'), `Principal${TANK_CAPACITY_L} L`);
    await clickText(driver, 'Retour');
    await waitForPage(driver, screenIs('aircraft'));

    // Consommation : un profil de croisière d'une ligne, 110 kt pour 30 L/h.
    await goTo(driver, 'performance');
    await goTo(driver, 'cruise');
    await clickText(driver, 'Ajouter un profil de croisière');
    await waitForPage(driver, screenIs('cruiseProfile'));
    assert.equal(await typeInField(driver, 'cruiseName', 'Éco'), null);
    await clickText(driver, 'Ajouter une ligne');
    await waitForPage(driver, "document.querySelector('#aircraftScreen [name=\"entryBurn\"]') !== null");
    assert.equal(await typeInField(driver, 'entryBurn', '30'), null);
    assert.equal(await typeInField(driver, 'entrySpeed', '110'), null);
    await screenshot(driver, 'croisiere');
    for (let back = 0; back < 2; back += 1) await clickText(driver, 'Retour');
    await waitForPage(driver, screenIs('performance'));
    // Une montée plus lente que la croisière : le temps de la route n'est plus distance sur vitesse.
    await goTo(driver, 'climb');
    for (const [name, value] of [['indicatedSpeed', '75'], ['seaLevelRate', '700'], ['seaLevelBurn', '35']]) {
      assert.equal(await typeInField(driver, name, value), null, name);
    }
    for (let back = 0; back < 2; back += 1) await clickText(driver, 'Retour');
    await waitForPage(driver, screenIs('aircraft'));

    // Masse et centrage : vide, pilote, enveloppe plafonnée à la masse maximale.
    await goTo(driver, 'weightBalance');
    assert.equal(await typeInField(driver, 'emptyWeight', '600'), null);
    assert.equal(await typeInField(driver, 'emptyArm', '1000'), null);
    await clickText(driver, 'Ajouter un point de chargement');
    await waitForPage(driver, screenIs('loadPoint'));
    for (const [name, value] of [['pointName', 'Pilote'], ['pointArm', '1000'], ['pointMaxWeight', '120'], ['pointDefaultWeight', '80']]) {
      assert.equal(await typeInField(driver, name, value), null, name);
    }
    await clickText(driver, 'Retour');
    await waitForPage(driver, screenIs('weightBalance'));
    await goTo(driver, 'envelope');
    for (let i = 0; i < ENVELOPE.length; i += 1) {
      await clickText(driver, 'Ajouter un sommet');
      await waitForPage(driver, `document.querySelectorAll('#aircraftScreen .aircraft-vertex-row').length === ${i + 1}`);
    }
    for (const [index, [armMm, weightKg]] of ENVELOPE.entries()) {
      assert.equal(await typeInField(driver, 'vertexArm', String(armMm), index), null);
      assert.equal(await typeInField(driver, 'vertexWeight', String(weightKg), index), null);
    }
    assert.equal(await textOf(driver, '#aircraftScreen .aircraft-verdict'), `Centrage dans l’enveloppe · Total ${LOADED_MASS_KG.toFixed(1)} kg`);
    await screenshot(driver, 'enveloppe');
  });

  step('navigation tapée dans le formulaire : « lfly », « lfmd », Créer, puis l’avion choisi', 90_000, async (driver) => {
    await openSavePanel(driver);
    await driver.findElement(By.id('newFlightPlanBtn')).click();
    await waitForPage(driver, "document.getElementById('newRouteConfirm').hidden === false");
    await driver.wait(webdriver.until.elementIsVisible(driver.findElement(By.id('newRouteName'))), 20_000);
    await driver.findElement(By.id('newRouteName')).sendKeys(NAVIGATION);
    assert.match(await pickAirfieldByTyping(driver, 'newRouteDeparture', 'lfly', /LFLY/), /^LFLY — /);
    assert.match(await pickAirfieldByTyping(driver, 'newRouteArrival', 'lfmd', /LFMD/), /^LFMD — /);
    await screenshot(driver, 'formulaire-navigation');
    await driver.findElement(By.id('newRouteConfirmBtn')).click();
    await waitForPage(driver, "!document.getElementById('savePanel').classList.contains('open')");

    // L'avion d'une navigation se choisit dans le panneau des plans de vol.
    await openSavePanel(driver);
    await waitForPage(driver, `document.querySelector('#activeNav .nav-item-name')?.textContent === ${JSON.stringify(NAVIGATION)}`);
    await waitForPage(driver, "document.querySelector('#activeRouteSummary select.route-summary-aircraft') !== null");
    // Le résumé se redessine à chaque événement de la route : l'option est cherchée de nouveau.
    for (let attempt = 1; ; attempt += 1) {
      try {
        await driver.findElement(By.xpath(`//select[contains(@class, 'route-summary-aircraft')]/option[.=${JSON.stringify(AIRCRAFT)}]`)).click();
        break;
      } catch (error) {
        if (!['StaleElementReferenceError', 'ElementNotInteractableError'].includes(error?.name) || attempt >= 5) throw error;
      }
    }
    await waitForPage(driver, `(() => {
      const select = document.querySelector('#activeRouteSummary select.route-summary-aircraft');
      return select?.options[select.selectedIndex]?.text === ${JSON.stringify(AIRCRAFT)}
        && document.querySelector('#activeRouteSummary [data-tile="loaded"] .route-summary-tile-value')?.textContent === '${LOADED_L} L';
    })()`);
    // L'enregistrement automatique suit le choix : la fiche relit le document écrit.
    await waitForPage(driver, "document.getElementById('nav-dirty-mark').hidden === true", 20_000);
    const figures = await routeFigures(driver);
    assert.match(figures.stats, /^2 WPT · \d+\.\d NM · \d+ min$/, figures.stats);
    assertOneTime(figures, 'route créée');
    assertFuelWithinTank(figures);
    await screenshot(driver, 'panneau-route');

    await checkFuelBudget(driver, figures, 'bilan-carburant');
  });

  step('profil vertical : relief jamais sous la mer, arrivée au-dessus, croisière dans l’axe des altitudes', PROFILE_TIMEOUT_MS + 30_000, async (driver) => {
    await driver.findElement(By.id('profileBtn')).click();
    await waitForPage(driver, "document.getElementById('verticalProfilePanel').hidden === false");
    await waitForPage(driver, PROFILE_DRAWN, PROFILE_TIMEOUT_MS);
    // La croisière est posée d'après le relief lu, puis le graphique redessiné.
    await waitForPage(driver, `document.querySelector('#profileConstraints [data-constraint-id="route_initial_segment_altitude"]') !== null
      && document.querySelectorAll('#profileMarkers .vp-marker').length >= 2`, PROFILE_TIMEOUT_MS);
    const seen = await inPage(driver, `
      const profile = await import('./src/js/terrain/VerticalProfileManager.js');
      const panel = profile.verticalProfilePanelState();
      const samples = panel.profile ?? [];
      const total = samples.at(-1)?.distanceNm ?? 0;
      const ys = (id) => [...(document.getElementById(id)?.getAttribute('d') ?? '').matchAll(/[ML]\\s*(-?[\\d.]+)[ ,](-?[\\d.]+)/g)].map((m) => Number(m[2]));
      const axis = [...document.querySelectorAll('#profileChart .vp-axis')].map((line) => ({
        y1: Number(line.getAttribute('y1')), y2: Number(line.getAttribute('y2')) }));
      return {
        samples: samples.length,
        lowestFt: Math.min(...samples.map((sample) => sample.altitudeFt)),
        lowestAlpsFt: Math.min(...samples.filter((s) => s.distanceNm > total * 0.25 && s.distanceNm < total * 0.8).map((s) => s.altitudeFt)),
        markers: [...document.querySelectorAll('#profileMarkers .vp-marker')].map((node) => ({
          type: node.dataset.type, altitudeFt: Number(node.dataset.altitudeFt), title: node.querySelector('title')?.textContent })),
        constraintLabels: [...document.querySelectorAll('#profileConstraints .vp-constraint-label')].map((node) => node.textContent),
        altitudeLabels: [...document.querySelectorAll('#profileChart .vp-altitude-label')].map((node) => Number(node.textContent)),
        planYs: ys('profilePlannedLine'),
        axisTop: Math.min(...axis.map((line) => Math.min(line.y1, line.y2))),
        axisBottom: Math.max(...axis.map((line) => Math.max(line.y1, line.y2))),
        planTopFt: Math.max(...(panel.planProfile?.points ?? []).map((point) => point.altitudeFt)),
        view: panel.view,
        status: document.getElementById('profileStatus').textContent,
      };`);
    await screenshot(driver, 'profil-vertical');
    assert.ok(seen.samples >= 2, JSON.stringify(seen));
    assert.ok(seen.lowestFt >= 0, `relief sous la mer : ${seen.lowestFt} ft`);
    assert.ok(seen.lowestAlpsFt > 500, `trou dans les Alpes : ${seen.lowestAlpsFt} ft`);
    for (const marker of seen.markers) assert.ok(marker.altitudeFt >= 0 && !/ -\d/.test(marker.title), JSON.stringify(marker));
    assert.ok(seen.markers.some((marker) => marker.type === 'BOD'), JSON.stringify(seen.markers));
    // La croisière dessinée dans l'axe : tous ses points entre le haut et le bas de l'axe vertical.
    assert.ok(seen.planYs.length >= 2, JSON.stringify(seen));
    assert.ok(seen.planYs.every((y) => y >= seen.axisTop - 0.5 && y <= seen.axisBottom + 0.5),
      `ligne du plan hors de l'axe ${seen.axisTop}..${seen.axisBottom} : ${JSON.stringify(seen.planYs)}`);
    assert.ok(seen.view.yMaxFt >= seen.planTopFt, `axe 0..${seen.view.yMaxFt} ft, plan jusqu'à ${seen.planTopFt} ft`);
    assert.ok(seen.view.yMinFt >= 0 || seen.altitudeLabels.every((ft) => ft >= 0), JSON.stringify(seen.altitudeLabels));
    console.log(`[promenade] plan du profil : ${JSON.stringify(seen.markers.map((m) => m.title))}`);
  });

  // Le profil pose la croisière d'après le relief (plus haute, montée plus longue) : fiche, ligne de
  // stats, tuile du minimum et bilan doivent suivre ce plan, et dire le même temps.
  step('plan posé par le profil : fiche, stats et bilan disent un seul temps', 60_000, async (driver) => {
    await openSavePanel(driver);
    const figures = await routeFigures(driver);
    await screenshot(driver, 'profil-et-route');
    assertFuelWithinTank(figures);
    await checkFuelBudget(driver, figures, 'bilan-carburant-profil');
    assertOneTime(figures, 'profil ouvert');
  });

  step('export par le bouton, import du même nom refusé et dit, puis import sous le nom libéré', 90_000, async (driver) => {
    await openSavePanel(driver);
    await waitForPage(driver, "document.getElementById('exportActiveNavBtn').disabled === false");
    await driver.findElement(By.id('exportActiveNavBtn')).click();
    await driver.wait(() => existsSync(exportPath), 20_000, 'fichier exporté');

    const alertText = "document.querySelector('dialog.app-alert[open] .app-alert-message')?.textContent ?? null";
    const dismissAlert = async () => {
      await driver.findElement(By.css('dialog.app-alert[open] button')).click();
      await waitForPage(driver, "document.querySelector('dialog.app-alert[open]') === null");
    };
    await driver.findElement(By.id('importNavsInput')).sendKeys(exportPath);
    await waitForPage(driver, `${alertText} !== null`, 20_000);
    assert.equal(await driver.executeScript(`return ${alertText};`), `0 plan de vol importé. Nom déjà utilisé, non importé : ${NAVIGATION}.`);
    await screenshot(driver, 'import-nom-pris');
    await dismissAlert();

    // Le pilote renomme la navigation ouverte (double clic sur son nom), puis importe de nouveau.
    await openSavePanel(driver);
    await driver.actions({ async: true }).doubleClick(await driver.findElement(By.css('#activeNav .nav-item-name'))).perform();
    const rename = await driver.wait(webdriver.until.elementLocated(By.css('#activeNav .nav-rename-input')), 20_000);
    await rename.sendKeys(Key.chord(Key.CONTROL, 'a'));
    await rename.sendKeys(RENAMED, Key.ENTER);
    await waitForPage(driver, `document.querySelector('#activeNav .nav-item-name')?.textContent === ${JSON.stringify(RENAMED)}`);
    await driver.findElement(By.id('importNavsInput')).sendKeys(exportPath);
    await waitForPage(driver, `${alertText} === '1 plan de vol importé.'`, 20_000);
    await dismissAlert();

    // L'importée puis l'originale ouvertes depuis la bibliothèque : les mêmes chiffres.
    const imported = await openFromLibrary(driver, NAVIGATION, 'navigation-importee');
    assert.equal(await textOf(driver, '#navList .nav-item-name'), RENAMED);
    const original = await openFromLibrary(driver, RENAMED, 'navigation-originale');
    console.log(`[promenade] importée : ${imported.card}, ${imported.stats}, ${JSON.stringify(imported.tiles)} ; originale : ${original.card}, ${original.stats}`);
    for (const key of ['card', 'distance', 'stats', 'shortFuel']) {
      assert.deepEqual(imported[key], original[key], `${key} : importée ${JSON.stringify(imported[key])}, originale ${JSON.stringify(original[key])}`);
    }
    for (const tile of ['loaded', 'weight', 'performance']) assert.equal(imported.tiles[tile], original.tiles[tile], tile);
    assertFuelWithinTank(imported);
    assertOneTime(imported, 'importée');
    reopened = { imported, original };
  });

  // Même défaut que plus haut : la tuile du minimum dit le plan d'avant ou d'après le profil selon
  // le moment où le résumé a été redessiné.
  step('importée et originale : le même carburant minimum', 10_000, async () => {
    assert.equal(reopened.imported.tiles.minimum, reopened.original.tiles.minimum);
  });
});
