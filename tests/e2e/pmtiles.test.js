import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { fixtureArchive } from '../../tools/pmtiles-fixture/fixture-archive.mjs';
import { acceptDisclaimer, saveScreenshot, startApplication, waitForPage, writeChartDataFile } from './harness.js';

const ARCHIVE = 'essai.pmtiles';

// L'archive d'essai, posée dans les données de cartes, lue par le protocole « pmtiles:// » à
// travers la route des archives du serveur local, par plages d'octets.
describe('archives PMTiles servies par le serveur local', () => {
  let app;

  before(async () => {
    app = await startApplication({
      beforeLaunch: (sandbox) => writeChartDataFile(sandbox, ARCHIVE, fixtureArchive().archive),
    });
    await acceptDisclaimer(app.driver);
    await waitForPage(app.driver, "typeof window.setMapSource === 'function'");
  });

  after(async () => {
    await app?.stop();
  });

  test('la couche vectorielle de l’archive est lue et dessinée', async () => {
    const features = await app.driver.executeAsyncScript(`
      const done = arguments[0];
      (async () => {
        const { state } = await import('./src/js/state.js');
        const { ensurePmtilesProtocol } = await import('./src/js/map/PmtilesProtocolManager.js');
        ensurePmtilesProtocol();
        const renderer = state.map.getMaplibreMap();
        renderer.jumpTo({ center: [2.35, 46.6], zoom: 3 });
        renderer.addSource('essai', { type: 'vector', url: 'pmtiles://http://127.0.0.1:14300/oaci-data/${ARCHIVE}' });
        renderer.addLayer({ id: 'essai-fill', type: 'fill', source: 'essai', 'source-layer': 'essai',
          paint: { 'fill-color': '#ff00ff', 'fill-opacity': 0.8 } });
        for (let attempt = 0; attempt < 100; attempt += 1) {
          await new Promise((resolve) => setTimeout(resolve, 100));
          const found = renderer.querySourceFeatures('essai', { sourceLayer: 'essai' });
          if (found.length > 0 && renderer.areTilesLoaded()) return found.map((feature) => feature.properties.nom);
        }
        return [];
      })().then(done, (error) => done(['erreur', String(error)]));`);
    assert.ok(features.includes('France (essai)'), JSON.stringify(features));
    await saveScreenshot(app.driver, 'map-pmtiles');
  });
});
