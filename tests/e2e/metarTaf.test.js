// Couche METAR / TAF dans la vraie fenêtre, sur la France de démonstration installée : les
// rapports viennent du pair de l'API de données du NOAA (HTTPS, boucle locale) par la vraie
// commande « noaa_metar_taf ». Fanions sur la France, fiche de Roissy ouverte d'un clic, puis
// décodée ; captures metar-taf-*.png.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';

import { startDemoDistribution } from '../../tools/demo-distribution/server.mjs';
import {
  acceptDisclaimer, demoDistributionDir, demoDistributionEnvironment, installFranceOnOaciChart, saveScreenshot,
  startApplication, waitForPage, waitForTilesPainted,
} from './harness.js';
import { inPage, windowPoint } from './navigationPage.js';
import { noaaPeerBinary, startNoaaPeer } from './noaaPeer.js';

const LFPG = { lat: 49.010986, lng: 2.562412 };

async function screenshot(driver, name) {
  await driver.executeAsyncScript('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 400)));');
  return saveScreenshot(driver, `metar-taf-${name}`);
}

const ready = existsSync(demoDistributionDir) && existsSync(noaaPeerBinary);

describe('couche METAR / TAF dans la vraie fenêtre', {
  skip: !ready && 'distribution de démonstration ou pair NOAA absents',
}, () => {
  let app;
  let distribution;
  let noaa;

  before(async () => {
    noaa = await startNoaaPeer();
    distribution = await startDemoDistribution(demoDistributionDir);
    app = await startApplication({ env: { ...demoDistributionEnvironment(distribution.url), ...noaa.env } });
    await app.driver.manage().window().setRect({ width: 1500, height: 940 });
    await acceptDisclaimer(app.driver);
    await installFranceOnOaciChart(app.driver);
  });

  after(async () => {
    await app?.stop();
    await distribution?.close();
    await noaa?.stop();
  });

  test('un fanion par aérodrome à rapport, couleur de sa catégorie ; fiche au clic, puis décodée', async () => {
    const { driver } = app;
    await inPage(driver, 'state.map.getMaplibreMap().jumpTo({ center: [2.4, 46.6], zoom: 5.4 });');
    await waitForTilesPainted(driver);
    const loaded = await inPage(driver, `
      const weather = await import('./src/js/weather/WeatherManager.js');
      const on = weather.toggleMetarTaf();
      await weather.toggleMetarTaf.loaded;
      return { on, summary: state.weather.lastMetarTaf, enabled: state.weather.metarTafEnabled,
        flags: document.querySelectorAll('.metar-taf-flag').length,
        categories: [...new Set([...document.querySelectorAll('.metar-taf-flag')].map((flag) => flag.classList[1]))].sort(),
        lfpg: document.querySelector('.metar-taf-flag.ifr') !== null };`);
    assert.equal(loaded.on, true, JSON.stringify(loaded));
    assert.equal(loaded.enabled, true, JSON.stringify(loaded));
    assert.ok(loaded.summary.airportCount > 150, JSON.stringify(loaded.summary));
    // Le pair répond pour chaque station demandée : un fanion par aérodrome à code OACI.
    assert.equal(loaded.summary.count, loaded.summary.airportCount);
    assert.equal(loaded.flags, loaded.summary.count);
    assert.deepEqual(loaded.categories, ['ifr', 'lifr', 'mvfr', 'vfr']);
    await screenshot(driver, '1-france');

    await inPage(driver, 'state.map.getMaplibreMap().jumpTo({ center: [args[0].lng, args[0].lat + 0.12], zoom: 10 });', LFPG);
    await waitForTilesPainted(driver);
    const flag = await windowPoint(driver, LFPG);
    // L'ancre (20, 20) d'une icône de 26 × 13 : l'icône est au-dessus à gauche de la position.
    await driver.actions({ async: true }).move({ x: flag.x - 8, y: flag.y - 14 }).click().perform();
    await waitForPage(driver, "document.querySelector('.metar-taf-card .metar-taf-title strong')?.textContent === 'LFPG'", 10_000);
    const card = await driver.executeScript(`
      const card = [...document.querySelectorAll('.metar-taf-card')].find((node) => node.querySelector('strong')?.textContent === 'LFPG');
      return { title: card.querySelector('.metar-taf-title').textContent, badges: [...card.querySelectorAll('.metar-taf-age')].map((b) => [b.textContent, b.className]),
        raws: [...card.querySelectorAll('.metar-taf-raw')].map((pre) => pre.textContent), button: card.querySelector('.metar-taf-decode-btn').textContent };`);
    assert.match(card.title, /LFPG/);
    assert.deepEqual(card.badges.map(([, className]) => className), ['metar-taf-age valid', 'metar-taf-age valid']);
    assert.match(card.raws[0], /^METAR LFPG \d{6}Z 24015G28KT 200V280 0800 R27L\/0600U -SHRA/);
    assert.match(card.raws[1], /^TAF LFPG \d{6}Z \d{4}\/\d{4} /);
    assert.equal(card.button, 'DÉCODER');
    await screenshot(driver, '2-fiche');

    await driver.findElement({ css: '.metar-taf-card .metar-taf-decode-btn' }).click();
    await waitForPage(driver, "document.querySelector('.metar-taf-card.is-decoded .metar-taf-decoded dd') !== null", 5_000);
    const decoded = await driver.executeScript(`
      const card = document.querySelector('.metar-taf-card.is-decoded');
      return { rows: [...card.querySelectorAll('.metar-taf-block[data-kind="metar"] dd')].map((dd) => dd.textContent),
        button: card.querySelector('.metar-taf-decode-btn').textContent };`);
    assert.ok(decoded.rows.includes('240° / 15 kt, rafales 28 kt · direction variable entre 200° et 280°'), JSON.stringify(decoded.rows));
    assert.equal(decoded.button, 'TEXTE BRUT');
    await screenshot(driver, '3-fiche-decodee');

    // Éteinte : plus de fanion.
    const off = await inPage(driver, `
      const weather = await import('./src/js/weather/WeatherManager.js');
      return { on: weather.toggleMetarTaf(), flags: document.querySelectorAll('.metar-taf-flag').length };`);
    assert.deepEqual(off, { on: false, flags: 0 });
  });
});
