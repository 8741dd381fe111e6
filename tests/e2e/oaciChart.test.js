import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';

import {
  demoDistributionDir, invokeFromPage, openOverlayPanel, saveScreenshot, startApplicationOnDemoDistribution, waitForPage,
  waitForTilesPainted,
} from './harness.js';

const MAP_VIEWPORT = '900x600+250+150';

// Pixels qui diffèrent entre deux captures, dans la zone de la carte (ImageMagick).
function differingPixels(first, second) {
  try {
    return Number(execFileSync('compare', ['-metric', 'AE', '-fuzz', '2%', `${first}[${MAP_VIEWPORT}]`,
      `${second}[${MAP_VIEWPORT}]`, 'null:'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] }));
  } catch (error) {
    // compare sort en 1 quand les images diffèrent ; le compte est sur la sortie d'erreur.
    return Number(String(error.stderr).trim().split(/\s/)[0]);
  }
}

// La France installée depuis la distribution de démonstration par le vrai chemin d'installation,
// puis la carte OACI dessinée depuis ses archives, lues par plages d'octets.
describe('carte OACI de la distribution de démonstration', { skip: !existsSync(demoDistributionDir) && 'distribution de démonstration absente' }, () => {
  let app;
  let distribution;
  const served = [];

  before(async () => {
    ({ app, distribution } = await startApplicationOnDemoDistribution({ log: (entry) => served.push(entry) }));
    await waitForPage(app.driver, "typeof window.setMapSource === 'function'");
  });

  after(async () => {
    await app?.stop();
    await distribution?.close();
  });

  test('la France s’installe avec ses événements de progression, puis la carte OACI se dessine en français', async () => {
    const { driver } = app;
    // Événements de progression reçus par la page pendant l'installation.
    await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      window.__progress = [];
      window.__VENTREL__.event.listen('ventrel:oaci-data-progress', (e) => window.__progress.push(e.payload)).then(() => done());`);
    const update = await invokeFromPage(driver, 'update_geojson_data', { country: 'FR' });
    assert.equal(update.ok, true, JSON.stringify(update.value));
    const progress = await driver.executeScript('return window.__progress;');
    assert.ok(progress.length > 1, 'aucun événement de progression');
    // Compteurs croissants, jusqu'à tout le paquet : fond mondial, France et polices.
    const last = progress.at(-1);
    assert.ok(progress.every((p) => p.country === 'FR' && p.phase === 'distribution' && p.done <= p.total), JSON.stringify(last));
    assert.ok(progress.every((p, i) => i === 0 || (p.done >= progress[i - 1].done)), 'compte des fichiers en recul');
    assert.equal(last.done, last.total);
    assert.equal(last.bytesDone, last.bytesTotal);
    const status = await invokeFromPage(driver, 'get_oaci_data_status');
    assert.equal(status.value.ready, true, JSON.stringify(status.value));
    assert.ok(served.some((r) => r.path.endsWith('/oaci-manifest.json')));

    await waitForTilesPainted(driver);
    const before = await saveScreenshot(driver, 'oaci-chart-before');

    // Requêtes de la page vers la route des archives pendant la première vue.
    const first = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const requests = [];
      const plainFetch = window.fetch;
      window.fetch = async (input, init) => {
        const url = String(input?.url ?? input);
        const headers = new Headers(init?.headers ?? input?.headers);
        const response = await plainFetch(input, init);
        if (url.includes('/oaci-data/')) {
          requests.push({ url, range: headers.get('Range'), status: response.status,
            bytes: Number(response.headers.get('Content-Length') ?? 0) });
        }
        return response;
      };
      Promise.all([import('./src/js/state.js'), import('./src/js/map/MapManager.js')]).then(async ([{ state }, { setMapSource }]) => {
        const renderer = state.map.getMaplibreMap();
        renderer.jumpTo({ center: [2.6, 46.6], zoom: 5.6 });
        const started = performance.now();
        const switched = await setMapSource('oaci');
        await new Promise((resolve) => renderer.once('idle', resolve));
        done({ switched, elapsedMs: performance.now() - started, requests,
          layers: renderer.getStyle().layers.map((l) => l.id) });
      });`);
    assert.equal(first.switched, true);
    assert.ok(first.layers.includes('w_water') && first.layers.includes('d_fr_water'), first.layers.join(' '));
    const archiveRequests = first.requests.filter((r) => /\.pmtiles/.test(r.url));
    assert.ok(archiveRequests.length > 0, 'aucune lecture d’archive');
    assert.ok(archiveRequests.every((r) => r.range && r.status === 206), JSON.stringify(archiveRequests.slice(0, 5)));
    const bytes = archiveRequests.reduce((sum, r) => sum + r.bytes, 0);
    console.log(`[mesure] première vue OACI : ${first.elapsedMs.toFixed(0)} ms jusqu'à « idle », `
      + `${archiveRequests.length} requêtes de plages, ${bytes} octets`);

    // La mention de la carte est celle des archives de démonstration, pas celle des données réelles.
    let attribution = '';
    await driver.wait(async () => {
      attribution = await driver.executeScript(
        "return document.querySelector('.maplibregl-ctrl-attrib-inner')?.textContent ?? '';");
      return attribution.includes('pas pour la navigation');
    }, 10_000).catch(() => assert.fail(`mention de la carte : ${attribution}`));
    assert.ok(!attribution.includes('OpenStreetMap') && !attribution.includes('Copernicus'), attribution);

    await waitForTilesPainted(driver);
    const chart = await saveScreenshot(driver, 'oaci-chart-france');
    assert.ok(differingPixels(before, chart) > 50_000, 'la carte OACI ne change pas l’image');

    // Étiquettes des lieux en français, tirées des tuiles du pays.
    const labels = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      import('./src/js/state.js').then(async ({ state }) => {
        const renderer = state.map.getMaplibreMap();
        renderer.jumpTo({ center: [4.85, 45.76], zoom: 7.5 });
        await new Promise((resolve) => renderer.once('idle', resolve));
        const ids = renderer.getStyle().layers.map((l) => l.id).filter((id) => /^d_fr_place-.*label$/.test(id));
        done(renderer.queryRenderedFeatures({ layers: ids }).map((f) => f.properties['name:fr'] ?? f.properties.name));
      });`);
    assert.ok(labels.includes('Lyon'), JSON.stringify(labels));
    await waitForTilesPainted(driver);
    await saveScreenshot(driver, 'oaci-chart-lyon');

    // Ombrage et teintes d'altitude : Alpes et Massif central, du relief mondial (niveau 6) puis
    // des archives de relief de la France ; Alpes au zoom 10 (grille de 5′ interpolée) et bord
    // nord de la dalle SRTM de Nice (raccord au relief grossier).
    for (const [name, center, zoom] of [['alpes', [6.6, 45.6], 6.5], ['massif-central', [2.9, 45.4], 8],
      ['alpes-z10', [6.87, 45.85], 10], ['bord-srtm-nice', [7.3, 44.0], 9.5]]) {
      await driver.executeScript(`
        const [center, zoom] = arguments;
        return import('./src/js/state.js').then(({ state }) => { state.map.getMaplibreMap().jumpTo({ center, zoom }); return null; });`,
      center, zoom);
      await waitForTilesPainted(driver);
      await saveScreenshot(driver, `oaci-chart-${name}`);
    }

    // Espaces aériens de démonstration (autour d'Abbeville) cochés dans le panneau, sur la carte OACI.
    await driver.executeScript(`
      return import('./src/js/state.js').then(({ state }) => { state.map.getMaplibreMap().jumpTo({ center: [1.83, 50.1], zoom: 8.6 }); return null; });`);
    await openOverlayPanel(driver);
    await driver.findElement({ css: '#overlayPanel input[data-overlay="asp"]' }).click();
    await waitForTilesPainted(driver);
    const airspaces = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      import('./src/js/state.js').then(({ state }) => {
        const renderer = state.map.getMaplibreMap();
        const ids = renderer.getStyle().layers.map((l) => l.id).filter((id) => id.startsWith('asp-line-'));
        done([...new Set(renderer.queryRenderedFeatures({ layers: ids }).map((f) => f.properties.name))]);
      });`);
    assert.ok(airspaces.length >= 3, JSON.stringify(airspaces));
    await saveScreenshot(driver, 'oaci-chart-airspaces');

    // Cartouche d'impression d'une pile d'espaces, mesuré par la vraie toile de la fenêtre.
    const cartouche = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      Promise.all([import('./src/js/map/OaciTheme.js'), fetch('./data/fr_asp.geojson').then((r) => r.json())])
        .then(([theme, data]) => {
          const stack = theme.groupAirspaceStacks(data.features.map(theme.normalizeAirspace))[0];
          const canvas = theme.buildAspLabelCanvas(stack, 160);
          const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
          let inked = 0;
          for (let i = 3; i < pixels.length; i += 4) if (pixels[i] > 0) inked += 1;
          done({ width: canvas.width, height: canvas.height, inked });
        }, (error) => done({ error: String(error) }));`);
    assert.ok(cartouche.width === 160 && cartouche.height > 0 && cartouche.inked > 200, JSON.stringify(cartouche));
  });

  // Les îles que Natural Earth 1:50m perd : la terre du pays les couvre et leurs aérodromes y sont.
  test('Ouessant, Belle-Île et Yeu sont à terre, leurs aérodromes dessus', async () => {
    const { driver } = app;
    const panelOpen = "document.getElementById('overlayPanel').classList.contains('open')";
    if (!(await driver.executeScript(`return ${panelOpen};`))) await openOverlayPanel(driver);
    await driver.findElement({ css: '#overlayPanel input[data-overlay="apt"]' }).click();
    await driver.findElement({ id: 'overlayBtn' }).click();
    await waitForPage(driver, `!(${panelOpen})`);
    const aerodromes = { LFEC: [-5.0642, 48.4628], LFEA: [-3.2012, 47.3253], LFEY: [-2.3923, 46.7172] };
    const views = [['bretagne-vendee', [-3.7, 47.6], 8], ['ouessant', [-4.9, 48.42], 9], ['yeu-noirmoutier', [-2.3, 46.85], 9]];
    for (const [name, center, zoom] of views) {
      await driver.executeScript(`
        const [center, zoom] = arguments;
        return import('./src/js/state.js').then(({ state }) => { state.map.getMaplibreMap().jumpTo({ center, zoom }); return null; });`,
      center, zoom);
      await waitForTilesPainted(driver);
      const found = await driver.executeScript(`
        const aerodromes = arguments[0];
        return import('./src/js/state.js').then(({ state }) => {
          const renderer = state.map.getMaplibreMap();
          const { width, height } = renderer.getCanvas().getBoundingClientRect();
          const seen = {};
          for (const [code, lngLat] of Object.entries(aerodromes)) {
            const point = renderer.project(lngLat);
            if (point.x < 0 || point.y < 0 || point.x > width || point.y > height) continue;
            const layers = renderer.queryRenderedFeatures(point, { layers: ['d_fr_earth', 'd_fr_water'] })
              .map((f) => (f.layer.id === 'd_fr_water' ? 'water:' + f.properties.kind : 'earth'));
            seen[code] = [...new Set(layers)].sort();
          }
          return seen;
        });`, aerodromes);
      assert.ok(Object.keys(found).length > 0, `${name} : aucun aérodrome dans la vue`);
      for (const [code, layers] of Object.entries(found)) assert.deepEqual(layers, ['earth'], `${name} ${code}`);
      await saveScreenshot(driver, `oaci-chart-${name}`);
    }
    // Les côtes de la France viennent d'OpenStreetMap : la mention de l'archive du pays le dit, et
    // ce n'est pas celle d'usage des données réelles (« © OpenStreetMap · Protomaps »).
    const attribution = await driver.executeScript(
      "return document.querySelector('.maplibregl-ctrl-attrib-inner')?.textContent ?? '';");
    assert.ok(attribution.includes('contributeurs d’OpenStreetMap') && !attribution.includes('Protomaps'), attribution);
  });
});
