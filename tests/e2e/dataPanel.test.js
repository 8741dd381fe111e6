import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, statSync } from 'node:fs';
import path from 'node:path';

import { startDemoDistribution } from '../../tools/demo-distribution/server.mjs';
import { acceptDisclaimer, buildDir, openOverlayPanel, saveScreenshot, startApplication, waitForPage, waitForTilesPainted } from './harness.js';

const DISTRIBUTION = path.join(buildDir, 'demo-distribution');
// Vue qui tient les six espaces de démonstration (Picardie).
const DEMO_VIEW = { center: [1.77, 50.04], zoom: 8.6 };
const BATCH_TIMEOUT_MS = 180_000;
const ASP_SWITCH = '#overlayPanel input[data-overlay="asp"]';

// Espaces dessinés dans la vue de démonstration : noms et fichier d'origine, données simples.
function drawnAirspaces(driver, { expectSome }) {
  return driver.executeAsyncScript(`
    const [view, expectSome, done] = arguments;
    (async () => {
      const gl = await import('./src/js/map/VectorGLRenderer.js');
      const { ASP_LINE_LAYERS } = await import('./src/js/map/VectorGLLayerOrder.js');
      const { state } = await import('./src/js/state.js');
      const renderer = state.map.getMaplibreMap();
      renderer.jumpTo(view);
      await gl.whenReady();
      // Chaque espace dessiné a sa bordure ; le remplissage ne prend que les espaces teintés.
      const drawn = () => (ASP_LINE_LAYERS.every((id) => renderer.getLayer(id))
        ? renderer.queryRenderedFeatures({ layers: ASP_LINE_LAYERS }) : []);
      for (let attempt = 0; attempt < 100 && ((drawn().length > 0) !== expectSome || !renderer.areTilesLoaded()); attempt += 1) {
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 400))));
      const features = drawn().map((f) => ({ name: String(f.properties.name), file: f.properties._ventrelSourceFile ?? null }));
      return [...new Map(features.map((f) => [f.name, f])).values()].sort((a, b) => a.name.localeCompare(b.name));
    })().then(done, (error) => done(String(error?.stack ?? error)));`, DEMO_VIEW, expectSome);
}

// Ouvre le panneau des données par les réglages et attend la ligne de la France.
async function openDataPanel(driver) {
  await driver.findElement({ id: 'settingsBtn' }).click();
  await driver.findElement({ css: '[data-settings-open="data"]' }).click();
  await driver.findElement({ id: 'dataBtn' }).click();
  await waitForPage(driver, "document.getElementById('dataPanel').classList.contains('open')");
  await waitForPage(driver, "document.querySelector('.data-map-row[data-country=\"FR\"]') !== null");
}

const textOf = (driver, id) => driver.executeScript(`return document.getElementById('${id}').textContent;`);
const rowState = (driver, country) => driver.executeScript(
  `return document.querySelector('.data-map-row[data-country="${country}"]')?.dataset.state ?? null;`);

// Textes de la ligne des messages et présence de data-busy, notés à chaque changement.
function watchPanel(driver) {
  return driver.executeScript(`
    window.__dataPanelSeen = { messages: [], busy: false };
    const seen = window.__dataPanelSeen;
    const panel = document.getElementById('dataPanel');
    const line = document.getElementById('dataPanelMsg');
    new MutationObserver(() => {
      if (panel.hasAttribute('data-busy')) seen.busy = true;
      if (seen.messages.at(-1) !== line.textContent) seen.messages.push(line.textContent);
    }).observe(panel, { attributes: true, childList: true, subtree: true, characterData: true });
    return null;`);
}

// Le bouton d'application est grisé pendant une vérification de fond (celle de l'ouverture du
// panneau) : un clic sur lui grisé ne fait rien.
async function clickApply(driver) {
  await waitForPage(driver, "!document.getElementById('dataDownloadBtn').disabled");
  await driver.findElement({ id: 'dataDownloadBtn' }).click();
}

async function applyAndWait(driver) {
  await clickApply(driver);
  // Fin de série : data-busy posé puis retiré, et un message final (ni progression ni « ... »).
  await waitForPage(driver, `(() => {
    const seen = window.__dataPanelSeen;
    const text = document.getElementById('dataPanelMsg').textContent;
    return seen.busy && !document.getElementById('dataPanel').hasAttribute('data-busy')
      && text !== '' && !text.endsWith('...') && !text.startsWith('France — ');
  })()`, BATCH_TIMEOUT_MS);
  return driver.executeScript(`return { text: document.getElementById('dataPanelMsg').textContent,
    tone: document.getElementById('dataPanelMsg').className, seen: window.__dataPanelSeen };`);
}

// La France installée puis retirée par le panneau des données, sur la distribution de
// démonstration, par le vrai chemin d'installation.
describe('panneau des données dans la fenêtre', { skip: !existsSync(DISTRIBUTION) && 'distribution de démonstration absente' }, () => {
  let app;
  let distribution;

  // Octets servis par la distribution, d'après les requêtes (plages comprises).
  const served = { bytes: 0 };
  const countServed = ({ method, path: urlPath, range }) => {
    if (method !== 'GET') return;
    const file = path.join(DISTRIBUTION, decodeURIComponent(urlPath));
    let size;
    try {
      const info = statSync(file);
      if (!info.isFile()) return;
      size = info.size;
    } catch {
      return;
    }
    const match = /^bytes=(\d+)-(\d*)$/.exec(range ?? '');
    served.bytes += match ? Math.min(size - 1, match[2] ? Number(match[2]) : size - 1) - Number(match[1]) + 1 : size;
  };

  before(async () => {
    distribution = await startDemoDistribution(DISTRIBUTION, { log: countServed });
    const base = distribution.url;
    app = await startApplication({
      env: {
        VENTREL_OACI_BASE_URL: `${base}/oaci/v1`,
        VENTREL_AERO_BASE_URL: `${base}/oaci/v1`,
        VENTREL_OPENAIP_BASE_URL: `${base}/openaip-system-exports`,
      },
    });
    await acceptDisclaimer(app.driver);
    await waitForPage(app.driver, "typeof window.toggleOverlayLayer === 'function'");
  });

  after(async () => {
    await app?.stop();
    await distribution?.close();
  });

  // Une vérification de fond redessine la liste quand elle veut, parfois entre l'appui et le
  // relâché d'un clic : la ligne doit rester la même pour que le clic compte.
  test('un clic sur une ligne compte même si la liste est redessinée pendant l’appui', async () => {
    const { driver } = app;
    await openDataPanel(driver);
    const toggle = await driver.findElement({ css: '.data-map-row[data-country="FR"] .data-map-switch' });
    await driver.actions({ async: true }).move({ origin: toggle }).press().perform();
    await driver.executeScript("document.dispatchEvent(new CustomEvent('ventrel:language-changed', { detail: { language: 'fr' } }));");
    await driver.actions({ async: true }).release().perform();
    assert.equal(await rowState(driver, 'FR'), 'pending-download');
    assert.equal(await textOf(driver, 'dataDownloadBtn'), 'Télécharger (1)');
    await driver.findElement({ id: 'dataCancelBtn' }).click();
    await waitForPage(driver, "!document.getElementById('dataPanel').classList.contains('open')");
    assert.equal(await rowState(driver, 'FR'), 'absent');
  });

  test('installer la France fait paraître ses espaces aériens ; la retirer les fait partir', { timeout: 2 * BATCH_TIMEOUT_MS }, async () => {
    const { driver } = app;
    await openDataPanel(driver);
    assert.equal(await rowState(driver, 'FR'), 'absent');
    assert.equal(await driver.executeScript("return document.getElementById('dataInstalledCountry').textContent;"), 'aucun pays');

    // Taille annoncée avant l'installation : ce que l'installation télécharge (à 1 % près, les
    // couches aéro du pays ne sont pas connues avant d'être installées).
    const announced = await driver.executeScript(
      "return document.querySelector('.data-map-row[data-country=\"FR\"] small').textContent;");
    const announcedMatch = /^Non installé · ([\d,]+)\u00a0Mo$/.exec(announced);
    assert.ok(announcedMatch, announced);
    const announcedBytes = Number(announcedMatch[1].replace(',', '.')) * 1e6;
    served.bytes = 0;
    await saveScreenshot(driver, 'data-panel-before-install');

    await driver.findElement({ css: '.data-map-row[data-country="FR"] .data-map-switch' }).click();
    assert.equal(await rowState(driver, 'FR'), 'pending-download');
    assert.equal(await textOf(driver, 'dataDownloadBtn'), 'Télécharger (1)');
    await watchPanel(driver);
    const installed = await applyAndWait(driver);
    assert.equal(installed.text, 'Modifications appliquées.', JSON.stringify(installed));
    assert.ok(Math.abs(announcedBytes - served.bytes) <= served.bytes * 0.01,
      `annoncé ${announced}, téléchargé ${served.bytes} octets`);
    assert.match(installed.tone, /\bok\b/);
    assert.equal(installed.seen.busy, true);
    // Progression de l'installation des cartes, tirée des événements du back-end.
    assert.ok(installed.seen.messages.some((text) => /^France — \d+\/\d+ fichiers terminés · \d+ fichiers? restants?$/.test(text)),
      JSON.stringify(installed.seen.messages));
    assert.equal(await rowState(driver, 'FR'), 'installed');
    assert.equal(await driver.executeScript("return document.getElementById('dataInstalledCountry').textContent;"), 'FR');
    await saveScreenshot(driver, 'data-panel-france-installed');

    // « Annuler » hors série ferme le panneau.
    await driver.findElement({ id: 'dataCancelBtn' }).click();
    await waitForPage(driver, "!document.getElementById('dataPanel').classList.contains('open')");

    // Les interrupteurs suivent les calques installés ; les espaces viennent du fichier installé.
    await openOverlayPanel(driver);
    if (!(await driver.executeScript(`return document.querySelector('${ASP_SWITCH}').checked;`))) {
      await driver.findElement({ css: ASP_SWITCH }).click();
    }
    const drawn = await drawnAirspaces(driver, { expectSome: true });
    assert.ok(Array.isArray(drawn), String(drawn));
    const names = drawn.map((f) => f.name);
    for (const name of ['CTR DÉMO', 'TMA DÉMO 1', 'LF-D904 DÉMO', 'LF-P903 DÉMO', 'LF-R901A DÉMO', 'LF-R902 DÉMO']) {
      assert.ok(names.includes(name), `${name} : ${JSON.stringify(names)}`);
    }
    assert.ok(names.every((name) => name.endsWith('DÉMO') || name.includes('DÉMO ')), JSON.stringify(names));
    assert.ok(drawn.every((f) => f.file === 'fr_asp.geojson'), JSON.stringify(drawn));
    await waitForTilesPainted(driver);
    await saveScreenshot(driver, 'data-panel-france-airspaces');

    // La carte OACI des archives installées, sans redémarrage.
    const switched = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      import('./src/js/map/MapManager.js').then(({ setMapSource }) => setMapSource('oaci')).then(
        (value) => done(value), (error) => done(String(error)));`);
    assert.equal(switched, true);
    await waitForTilesPainted(driver);
    await saveScreenshot(driver, 'data-panel-france-oaci');

    // Retrait : « Supprimer (1) », « Confirmer », puis plus aucun fichier installé.
    await openDataPanel(driver);
    // Le panneau rouvert relit l'état : la case de la France cochée avant qu'on la décoche.
    await waitForPage(driver, "document.querySelector('.data-map-row[data-country=\"FR\"] .data-map-checkbox')?.checked === true && !document.getElementById('dataPanel').hasAttribute('data-busy')");
    await driver.findElement({ css: '.data-map-row[data-country="FR"] .data-map-switch' }).click();
    await waitForPage(driver, "document.getElementById('dataDownloadBtn').textContent === 'Supprimer (1)'");
    await clickApply(driver);
    assert.equal(await textOf(driver, 'dataDownloadBtn'), 'Confirmer');
    assert.match(await textOf(driver, 'dataPanelMsg'), /France/);
    await watchPanel(driver);
    const removed = await applyAndWait(driver);
    assert.match(removed.tone, /\b(ok|bad)\b/);
    assert.equal(await rowState(driver, 'FR'), 'absent');
    assert.equal(await driver.executeScript("return document.getElementById('dataInstalledCountry').textContent;"), 'aucun pays');

    // Plus de calque actif : l'interrupteur des espaces est coupé et ils ne sont plus dessinés.
    assert.equal(await driver.executeScript(`return document.querySelector('${ASP_SWITCH}').checked;`), false);
    await saveScreenshot(driver, 'data-panel-france-removed');
    await driver.findElement({ id: 'dataCancelBtn' }).click();
    await waitForPage(driver, "!document.getElementById('dataPanel').classList.contains('open')");
    assert.deepEqual(await drawnAirspaces(driver, { expectSome: false }), []);

    // Rien d'installé : rallumés, les espaces viennent du fichier livré avec la page.
    await openOverlayPanel(driver);
    await driver.findElement({ css: ASP_SWITCH }).click();
    const shipped = await drawnAirspaces(driver, { expectSome: true });
    assert.deepEqual(shipped.map((f) => f.name), names, JSON.stringify(shipped));
    assert.ok(shipped.every((f) => f.file === null), JSON.stringify(shipped));
    assert.equal(removed.text, 'Modifications appliquées.', JSON.stringify(removed));
  });
});
