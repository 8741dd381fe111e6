import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';

import { acceptDisclaimer, invokeFromPage, openOverlayPanel, saveScreenshot, startApplication, waitForPage, waitForTilesPainted } from './harness.js';
import { startTilePeer } from './tilePeer.js';

const MAP_VIEWPORT = '900x600+250+150';

// Écart-type et moyenne des pixels d'une zone de la capture (ImageMagick), entre 0 et 1.
function pixelStatistics(file) {
  const [deviation, mean] = execFileSync('convert', [file, '-crop', MAP_VIEWPORT, '-colorspace', 'gray',
    '-format', '%[fx:standard_deviation] %[fx:mean]', 'info:'], { encoding: 'utf8' }).trim().split(' ').map(Number);
  return { deviation, mean };
}

const classes = (driver, id) => driver.executeScript('return [...document.getElementById(arguments[0]).classList];', id);

describe('carte : moteur, fonds et serveur local', () => {
  let app;
  let tiles;

  before(async () => {
    tiles = await startTilePeer();
    app = await startApplication({ env: { VENTREL_OTM_BASE_URL: tiles.url } });
    await acceptDisclaimer(app.driver);
    await waitForPage(app.driver, "typeof window.setMapSource === 'function'");
  });

  after(async () => {
    await app?.stop();
    tiles?.close();
  });

  test('sans données OACI, le démarrage se rabat sur la carte topographique servie par /otm', async () => {
    await waitForPage(app.driver, "document.getElementById('msrc-aip').classList.contains('active')");
    await app.driver.wait(() => tiles.requested.length >= 4, 10_000, 'tuiles demandées au pair');
    await waitForTilesPainted(app.driver);
    const file = await saveScreenshot(app.driver, 'map-topographic');
    const { deviation, mean } = pixelStatistics(file);
    assert.ok(deviation > 0.05 && mean > 0.12, JSON.stringify({ deviation, mean, requested: tiles.requested.slice(0, 8) }));
    assert.ok(tiles.requested.every((tile) => /^\d+\/\d+\/\d+$/.test(tile)));
    // Le statut dit les données absentes : le repli est gardé comme fond du pilote.
    const settings = await invokeFromPage(app.driver, 'db_get_settings');
    assert.equal(settings.value.prefs?.mapSource, 'aip');
  });

  test('la carte OACI refusée marque son bouton et ouvre le panneau des données', async () => {
    await openOverlayPanel(app.driver);
    await app.driver.findElement({ id: 'msrc-oaci' }).click();
    await waitForPage(app.driver, "document.getElementById('msrc-oaci').classList.contains('map-status-warn')");
    await waitForPage(app.driver, "document.getElementById('dataPanel').classList.contains('open')");
    assert.ok((await classes(app.driver, 'msrc-aip')).includes('active'));
  });

  test('les fonds satellite et IGN se choisissent, le zoom est ramené dans les bornes du fond', async () => {
    const switchTo = (source) => app.driver.executeAsyncScript(
      'const [source, done] = arguments; window.setMapSource(source).then(done, (e) => done(String(e)));', source);
    assert.equal(await switchTo('sat'), true);
    assert.ok((await classes(app.driver, 'msrc-sat')).includes('active'));
    const zoomAfter = await app.driver.executeAsyncScript(`
      const done = arguments[0];
      import('./src/js/state.js').then(async ({ state }) => {
        state.map.setZoom(18, { animate: false });
        await window.setMapSource('ign');
        done({ zoom: state.map.getZoom(), max: state.map.getMaxZoom() });
      });`);
    assert.ok(zoomAfter.zoom <= zoomAfter.max && zoomAfter.max <= 13, JSON.stringify(zoomAfter));
    assert.equal(await switchTo('aip'), true);
  });

  test('les crédits restent un simple rond tant que le pilote ne les ouvre pas, même ouverts par le moteur', async () => {
    const credits = () => app.driver.executeScript(`
      const element = document.querySelector('.ventrel-attribution');
      const inner = element.querySelector('.maplibregl-ctrl-attrib-inner');
      const box = element.getBoundingClientRect();
      return { display: getComputedStyle(inner).display, width: box.width, height: box.height,
        engineOpen: element.classList.contains('maplibregl-compact-show') };`);
    await waitForPage(app.driver, "document.querySelector('.ventrel-attribution')?.getBoundingClientRect().width > 0");
    // Le moteur ouvre les crédits de lui-même à un changement de taille : on le provoque.
    await app.driver.executeScript("document.querySelector('.ventrel-attribution').classList.add('maplibregl-compact-show');");
    const closed = await credits();
    assert.equal(closed.display, 'none', JSON.stringify(closed));
    assert.ok(Math.abs(closed.width - closed.height) < 2 && closed.width < 40, JSON.stringify(closed));
    const button = await app.driver.findElement({ css: '.ventrel-attribution .maplibregl-ctrl-attrib-button' });
    await button.click();
    const open = await credits();
    assert.equal(open.display, 'block', JSON.stringify(open));
    assert.ok(open.width > closed.width + 40, JSON.stringify(open));
    await button.click();
    assert.equal((await credits()).display, 'none');
  });
});
