import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';

import { fixtureArchive } from '../../tools/pmtiles-fixture/fixture-archive.mjs';
import { acceptDisclaimer, invokeFromPage, saveScreenshot, startApplication, waitForPage, writeChartDataFile } from './harness.js';

const ARCHIVE = 'essai.pmtiles';
const AGGLOMERATION = 'agglo #1?.geojson';

// L'archive d'essai, posée dans les données de cartes, lue par le protocole « pmtiles:// » à
// travers la route des archives du serveur local, par plages d'octets.
describe('archives PMTiles servies par le serveur local', () => {
  let app;

  before(async () => {
    app = await startApplication({
      beforeLaunch: (sandbox) => {
        writeChartDataFile(sandbox, ARCHIVE, fixtureArchive().archive);
        // Fond mondial et un pays incomplet dont un fichier porte un nom à coder dans l'adresse.
        writeChartDataFile(sandbox, 'world.pmtiles', fixtureArchive().archive);
        writeChartDataFile(sandbox, AGGLOMERATION, '{"type":"FeatureCollection","features":[]}');
        writeChartDataFile(sandbox, 'oaci-data.json', JSON.stringify({
          countries: { FR: { pmtiles: ARCHIVE, sourceBuild: 'distribution:essai', terrainFiles: [],
            agglomerationFiles: [AGGLOMERATION] } },
          worldBuild: '',
        }));
      },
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

  test('l’état des cartes, lu par le pont de la page, mène aux fichiers par la route des archives', async () => {
    const reply = await invokeFromPage(app.driver, 'get_oaci_data_status');
    assert.equal(reply.ok, true, JSON.stringify(reply));
    const status = reply.value;
    // L'ordre des membres se lit dans la page : WebDriver ne le garde pas en rendant un objet.
    const order = await app.driver.executeAsyncScript(`
      const done = arguments[0];
      window.__VENTREL__.core.invoke('get_oaci_data_status', {}).then(
        (value) => done([Object.keys(value), Object.keys(value.countries[0])]), (error) => done(String(error)));`);
    assert.deepEqual(order, [
      ['ready', 'dataDir', 'worldUrl', 'terrainVersion', 'countries'],
      ['country', 'installed', 'sourceBuild', 'continent', 'countryBounds', 'continentBounds', 'pmtilesUrl',
        'pmtilesSize', 'terrainTerrariumUrl', 'terrainHypsometricUrl', 'terrainTiles', 'agglomerationUrls', 'peakUrl',
        'railwayUrl', 'supportLayers'],
    ]);
    assert.equal(status.ready, false);
    assert.equal(status.dataDir, path.join(app.sandbox.dataDir, 'data'));
    assert.match(status.worldUrl, /^http:\/\/127\.0\.0\.1:14300\/oaci-data\/world\.pmtiles\?v=\d+-\d+$/);
    assert.match(status.terrainVersion, /^[0-9a-f]{64}$/);
    assert.equal(status.countries.length, 1);
    const [france] = status.countries;
    assert.equal(france.country, 'FR');
    assert.equal(france.installed, false);
    assert.equal(france.pmtilesUrl, null);
    assert.deepEqual(france.agglomerationUrls, ['http://127.0.0.1:14300/oaci-data/agglo%20%231%3F.geojson']);
    const fetched = await app.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const [world, agglomeration] = arguments;
      Promise.all([
        fetch(world, { headers: { Range: 'bytes=0-6' } }).then((r) => r.text()),
        fetch(agglomeration).then((r) => r.json()),
      ]).then(done, (error) => done(String(error)));`, status.worldUrl, france.agglomerationUrls[0]);
    assert.deepEqual(fetched, ['PMTiles', { type: 'FeatureCollection', features: [] }]);
  });
  // Le fond mondial sans son relief : le fond météo se pose par le gestionnaire de la carte, la
  // carte OACI reste refusée ; le rendu hors écran reprend le style posé et ne laisse rien.
  test('fond météo posé depuis l’archive mondiale, carte OACI refusée, rendu hors écran en PNG', async () => {
    const outcome = await app.driver.executeAsyncScript(`
      const done = arguments[0];
      (async () => {
        const { state } = await import('./src/js/state.js');
        const { renderProtomapsOaci } = await import('./src/js/map/ProtomapsOaciManager.js');
        const ready = [];
        document.addEventListener('ventrel:oaci-style-ready', (event) => ready.push(event.detail.source ?? null));
        const weather = await window.setMapSource('weather', { persist: false });
        const renderer = state.map.getMaplibreMap();
        const worldSource = renderer.getStyle()?.sources.world?.url ?? null;
        const handle = state.overlayLayer?.source ?? null;
        const sameMap = state.oaciGlMap === renderer;
        const containers = document.body.children.length;
        const image = await renderProtomapsOaci({ centerLat: 46.6, centerLng: 2.35, zoom: 3, width: 320, height: 200 });
        const leftOver = document.body.children.length - containers;
        const oaci = await window.setMapSource('oaci');
        return { weather, worldSource, handle, sameMap, ready, type: image.type, size: image.size, leftOver, oaci,
          source: state.mapSource, warned: document.getElementById('msrc-oaci').classList.contains('map-status-warn') };
      })().then(done, (error) => done({ error: String(error) }));`);
    assert.equal(outcome.weather, true, JSON.stringify(outcome));
    assert.match(outcome.worldSource, /^pmtiles:\/\/http:\/\/127\.0\.0\.1:14300\/oaci-data\/world\.pmtiles\?v=/);
    assert.equal(outcome.handle, 'weather');
    assert.equal(outcome.sameMap, true);
    assert.deepEqual(outcome.ready, ['weather']);
    assert.equal(outcome.type, 'image/png');
    assert.ok(outcome.size > 0);
    assert.equal(outcome.leftOver, 0);
    assert.equal(outcome.oaci, false);
    assert.equal(outcome.source, 'weather');
    assert.equal(outcome.warned, true);
  });
});

// Fond mondial et ses deux archives de relief : la carte OACI se pose par le gestionnaire, puis
// se recharge sur place après un changement des données.
describe('carte OACI posée depuis les archives installées', () => {
  let app;

  before(async () => {
    app = await startApplication({
      beforeLaunch: (sandbox) => {
        const names = ['world.pmtiles', 'terrain_world_v1_terrarium.pmtiles', 'terrain_world_v1_hypsometric.pmtiles'];
        for (const name of names) writeChartDataFile(sandbox, name, fixtureArchive().archive);
      },
    });
    await acceptDisclaimer(app.driver);
    await waitForPage(app.driver, "typeof window.setMapSource === 'function'");
  });

  after(async () => {
    await app?.stop();
  });

  test('carte OACI montrée dès le démarrage, rechargée sur place avec une nouvelle poignée', async () => {
    await waitForPage(app.driver, "document.getElementById('msrc-oaci').classList.contains('active')");
    const outcome = await app.driver.executeAsyncScript(`
      const done = arguments[0];
      (async () => {
        const { state } = await import('./src/js/state.js');
        const { getOaciMaplibreMap, reloadProtomapsOaci } = await import('./src/js/map/ProtomapsOaciManager.js');
        const events = [];
        for (const type of ['ventrel:oaci-data-changed', 'ventrel:oaci-style-ready', 'ventrel:oaci-style-detached']) {
          const name = type.slice('ventrel:'.length);
          document.addEventListener(type, (event) => events.push([name, event.detail?.source ?? null]));
        }
        const switched = await window.setMapSource('oaci');
        const renderer = state.map.getMaplibreMap();
        const first = state.overlayLayer;
        const shown = { switched, source: first?.source,
          sameMap: getOaciMaplibreMap() === renderer && first.getMaplibreMap() === renderer,
          world: renderer.getStyle()?.sources.world?.url ?? null,
          warned: document.getElementById('msrc-oaci').classList.contains('map-status-warn') };
        const reloaded = await reloadProtomapsOaci();
        const renewed = reloaded !== first && state.overlayLayer === reloaded && state.oaciGlLayer === reloaded;
        return { ...shown, events, renewed, mapSource: state.mapSource };
      })().then(done, (error) => done({ error: String(error) }));`);
    assert.equal(outcome.switched, true, JSON.stringify(outcome));
    assert.equal(outcome.source, 'oaci');
    assert.equal(outcome.sameMap, true);
    assert.match(outcome.world, /^pmtiles:\/\/http:\/\/127\.0\.0\.1:14300\/oaci-data\/world\.pmtiles\?v=/);
    assert.equal(outcome.warned, false);
    // Rien à changer pour la bascule ; le rechargement relit l'état, détache, relit, repose.
    assert.deepEqual(outcome.events, [
      ['oaci-data-changed', null], ['oaci-style-detached', null],
      ['oaci-data-changed', null], ['oaci-style-ready', null],
    ]);
    assert.equal(outcome.renewed, true);
    assert.equal(outcome.mapSource, 'oaci');
    await saveScreenshot(app.driver, 'map-oaci-world');
  });
});
