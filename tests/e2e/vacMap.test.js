// Schémas VAC sur la carte, dans la vraie fenêtre, sur la France de démonstration installée et la
// carte OACI : au zoom 14 sur Avignon, le plan OSM servi par une instance Overpass de la boucle
// locale remplit les calques « vac » ; les icônes des aérodromes s'effacent au-dessus de 15 et
// reviennent au choix du panneau des calques ; le bouton « VAC auto » éteint tout. Captures
// vac-map-*.png.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';

import { startDemoDistribution } from '../../tools/demo-distribution/server.mjs';
import {
  acceptDisclaimer, demoDistributionDir, demoDistributionEnvironment, installFranceOnOaciChart, saveScreenshot,
  startApplication, waitForPage, waitForTilesPainted, enableOnlyOverlays,
} from './harness.js';
import { inPage } from './navigationPage.js';
import { AVIGNON_OSM, isAround, LFMV, startOverpassPeer } from './overpassPeer.js';

// Edgar Soumille : son instance Overpass répond en échec, après un temps.
const LFNH = { lat: 44.02985, lng: 5.078145 };

// Ce que montre le moteur : calques « vac » dessinés (objets rendus par calque, textes des
// étiquettes) et visibilité des icônes d'aérodrome.
const mapSeen = (driver) => inPage(driver, `
  const { VAC_LAYERS } = await import('./src/js/map/VectorGLLayerOrder.js');
  const engine = state.map.getMaplibreMap();
  const present = VAC_LAYERS.filter((id) => engine.getLayer(id));
  const rendered = engine.queryRenderedFeatures(undefined, { layers: present });
  const perLayer = {};
  for (const feature of rendered) perLayer[feature.layer.id] = (perLayer[feature.layer.id] ?? 0) + 1;
  return {
    zoom: Math.round(engine.getZoom() * 10) / 10,
    vacVisible: present.map((id) => engine.getLayoutProperty(id, 'visibility')),
    perLayer,
    labels: [...new Set(rendered.filter((f) => f.layer.id.startsWith('vac-label')).map((f) => f.properties._text))].sort(),
    aptIcons: engine.getLayoutProperty('apt-icon', 'visibility'),
    markers: document.querySelectorAll('.vac-loading').length,
  };`);

async function showAt(driver, zoom, at = LFMV) {
  await inPage(driver, 'state.map.getMaplibreMap().jumpTo({ center: [args[0].lng, args[0].lat], zoom: args[1] });', at, zoom);
  await waitForTilesPainted(driver);
}

const ready = existsSync(demoDistributionDir);

describe('schémas VAC sur la carte dans la vraie fenêtre', { skip: !ready && 'distribution de démonstration absente' }, () => {
  let app;
  let distribution;
  let overpass;

  before(async () => {
    overpass = await startOverpassPeer((query) => {
      if (isAround(query, LFNH)) return { status: 500, delayMs: 2500 };
      return isAround(query, LFMV) ? AVIGNON_OSM.elements : [];
    });
    distribution = await startDemoDistribution(demoDistributionDir);
    app = await startApplication({ env: { ...demoDistributionEnvironment(distribution.url), ...overpass.env } });
    await app.driver.manage().window().setRect({ width: 1500, height: 940 });
    await acceptDisclaimer(app.driver);
    await installFranceOnOaciChart(app.driver);
    const shown = await enableOnlyOverlays(app.driver, ['apt']);
    assert.deepEqual([...shown], ['apt']);
  });

  after(async () => {
    await app?.stop();
    await distribution?.close();
    await overpass?.close();
  });

  test('zoom 14 sur Avignon : le schéma est dessiné, les icônes restent ; au-dessus de 15 elles cèdent la place', async () => {
    const { driver } = app;
    await showAt(driver, 14);
    // Les symboles (textes, manche à air, postes) sont placés après les surfaces, glyphes reçus.
    await driver.wait(async () => {
      const { perLayer } = await mapSeen(driver);
      return (perLayer['vac-rwy-fill'] ?? 0) > 0 && (perLayer['vac-label-rwy'] ?? 0) > 0 && (perLayer['vac-windsock'] ?? 0) > 0;
    }, 20_000, 'piste, désignations et manche à air d’Avignon dessinées');
    await waitForTilesPainted(driver);
    let seen = await mapSeen(driver);
    assert.equal(seen.zoom, 14);
    assert.ok(seen.vacVisible.every((value) => value === 'visible'), JSON.stringify(seen.vacVisible));
    // Les données de démonstration n'ont pas de distances déclarées : aucun seuil décalé à Avignon.
    for (const layer of ['vac-area-fill', 'vac-twy-fill', 'vac-rwy-casing', 'vac-rwy-fill', 'vac-building-fill', 'vac-windsock', 'vac-parking', 'vac-helipad-circle', 'vac-label-rwy', 'vac-label-dim', 'vac-label-twy']) {
      assert.ok((seen.perLayer[layer] ?? 0) > 0, `${layer} : ${JSON.stringify(seen.perLayer)}`);
    }
    assert.ok(['17', '35', '1\u202f880 x 45'].every((text) => seen.labels.includes(text)), JSON.stringify(seen.labels));
    assert.equal(seen.aptIcons, 'visible');
    assert.ok(overpass.queries.some((query) => query.includes('around:1800,43.907299,4.901820')), 'plan demandé autour d’Avignon');
    assert.ok(overpass.queries.some((query) => query.includes('nwr["aeroway"="aerodrome"]')), 'recherche des aérodromes hors index');
    await saveScreenshot(driver, 'vac-map-01-avignon-z14');

    await showAt(driver, 16);
    await driver.wait(async () => (await mapSeen(driver)).aptIcons === 'none', 5_000, 'icônes cachées au zoom 16');
    seen = await mapSeen(driver);
    assert.equal(seen.markers, 0, 'plan servi par la mémoire : aucune marque');
    await saveScreenshot(driver, 'vac-map-02-avignon-z16');

    await showAt(driver, 14);
    await driver.wait(async () => (await mapSeen(driver)).aptIcons === 'visible', 5_000, 'icônes rendues au zoom 14');
  });

  test('plan qui tarde puis manque : lunette jaune « Chargement du plan… », puis ambre « Plan indisponible »', async () => {
    const { driver } = app;
    await showAt(driver, 14, LFNH);
    const marker = () => driver.executeScript(`const m = document.querySelector('.vac-loading');
      return m && { classes: [...m.classList].filter((c) => c.startsWith('is-')), code: m.querySelector('.vac-loading-code').textContent,
        text: m.querySelector('.vac-loading-text').textContent, pointer: getComputedStyle(m).pointerEvents,
        size: [m.offsetWidth, m.offsetHeight] };`);
    // Relevée dans la lecture même qui voit la lunette : machine chargée, l'échec peut suivre de près.
    let loading = null;
    await driver.wait(async () => {
      const seen = await marker();
      if (seen?.classes.includes('is-shown') && !seen.classes.includes('is-error')) loading = seen;
      return loading !== null;
    }, 5_000, 'lunette de chargement');
    assert.deepEqual([loading.code, loading.text, loading.pointer, loading.size], ['LFNH', 'Chargement du plan…', 'none', [44, 44]]);
    await saveScreenshot(driver, 'vac-map-03-loading');
    await driver.wait(async () => (await marker())?.classes.includes('is-error'), 10_000, 'lunette en échec');
    assert.equal((await marker()).text, 'Plan indisponible');
    await saveScreenshot(driver, 'vac-map-04-unavailable');
    await driver.wait(async () => (await marker()) === null, 10_000, 'lunette retirée après 4 s');
  });

  test('« VAC auto » éteint les schémas et rend les icônes au choix du panneau, même au zoom 16', async () => {
    const { driver } = app;
    await showAt(driver, 16);
    await driver.wait(async () => (await mapSeen(driver)).aptIcons === 'none', 5_000, 'icônes cachées au zoom 16');
    await driver.executeScript("document.getElementById('vacAutoBtn').click();");
    await driver.wait(async () => (await mapSeen(driver)).aptIcons === 'visible', 5_000, 'icônes rendues');
    const seen = await mapSeen(driver);
    assert.ok(seen.vacVisible.every((value) => value === 'none'), JSON.stringify(seen.vacVisible));
    const button = await driver.executeScript("const b = document.getElementById('vacAutoBtn'); return [b.classList.contains('active'), b.getAttribute('aria-pressed')];");
    assert.deepEqual(button, [false, 'false']);
    const prefs = await inPage(driver, "const { loadPrefs } = await import('./src/js/storage/PrefsManager.js'); return loadPrefs().vacAutoDisplay;");
    assert.equal(prefs, false);
    await saveScreenshot(driver, 'vac-map-05-off-z16');
    await driver.executeScript("document.getElementById('vacAutoBtn').click();");
    await driver.wait(async () => (await mapSeen(driver)).aptIcons === 'none', 5_000, 'schémas revenus');
  });
});
