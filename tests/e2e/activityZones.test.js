import { before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';

import {
  demoDistributionDir, installFranceOnOaciChart, openOverlayPanel, saveScreenshot, settleView,
  useDemoApplication, waitForPage,
} from './harness.js';

// Données de démonstration autour d'Abbeville (LFOI) : huit zones d'activité (les six
// pictogrammes, une voltige sans numéro, un site sensible sans pictogramme), un itinéraire VFR
// de trois tronçons (un par statut, chacun avec son altitude), trois points chauds.
const WIDE_VIEW = { center: [1.86, 50.11], zoom: 9.02 };
const NEAR_VIEW = { center: [1.83, 50.195], zoom: 10.4 };
const CABLE_VIEW = { center: [1.9136, 50.4387], zoom: 14 };
const ACTIVITIES = ['aeromodelisme', 'ballon', 'cable', 'parachutisme', 'planeur', 'voltige'];
const ITV_LINES = ['itv-line-mandatory', 'itv-line-recommended', 'itv-line-unspecified'];

// Cadre la vue (voir `settleView`), puis relève ce que le moteur a dessiné : pictogrammes
// (position dans la fenêtre), numéros, tronçons par calque, badges, points chauds. `awaited` : les
// calques qui doivent avoir dessiné quelque chose dans la vue.
async function drawnLayers(driver, view, awaited = ['act-icon', 'hot-outer', ...ITV_LINES]) {
  const shown = await settleView(driver, view, awaited, { every: true });
  if (typeof shown !== 'object') return shown;
  return driver.executeAsyncScript(`
    const [itvLines, done] = arguments;
    (async () => {
      const { state } = await import('./src/js/state.js');
      const renderer = state.map.getMaplibreMap();
      const rendered = (layer) => (renderer.getLayer(layer) ? renderer.queryRenderedFeatures({ layers: [layer] }) : []);
      const rect = renderer.getContainer().getBoundingClientRect();
      const byName = (features, read) => Object.values(Object.fromEntries(features.map((f) => [f.properties.name, read(f)])));
      const icons = byName(rendered('act-icon'), (f) => {
        const point = renderer.project(f.geometry.coordinates);
        return { name: f.properties.name, act: f.properties._act, x: rect.left + point.x, y: rect.top + point.y };
      });
      const labels = byName(rendered('act-label'), (f) => f.properties._ref);
      const image = (id) => (renderer.getImage ? renderer.getImage(id) : renderer.style.getImage(id));
      const images = Object.fromEntries([...new Set(icons.map((icon) => icon.act))].map((act) => {
        const found = image('act-' + act);
        return [act, found ? { pixelRatio: found.pixelRatio, width: found.data.width, height: found.data.height } : null];
      }));
      const lines = Object.fromEntries(itvLines.map((layer) => [layer, [...new Set(rendered(layer).map((f) => f.properties.status))]]));
      const badges = [...new Set(rendered('itv-alt-label').map((f) => f.properties.alt_label))].sort();
      const hotspots = (layer) => new Set(rendered(layer).map((f) => f.properties.name)).size;
      return {
        icons, labels: labels.sort(), images, lines, badges, hot: [hotspots('hot-outer'), hotspots('hot-inner')],
        pixelRatio: window.devicePixelRatio,
      };
    })().then(done, (error) => done(String(error?.stack ?? error)));`, ITV_LINES);
}

// Gris le plus sombre (0 noir, 1 blanc) d'un carré de 5 px autour d'un point de la capture.
function darkestAround(file, x, y) {
  const crop = `5x5+${Math.round(x) - 2}+${Math.round(y) - 2}`;
  return Number(execFileSync('convert', [file, '-crop', crop, '-colorspace', 'gray', '-format', '%[fx:minima]', 'info:'],
    { encoding: 'utf8' }));
}

// Sur la carte OACI de démonstration, la France installée par le vrai chemin d'installation.
describe('zones d’activité, itinéraires VFR et points chauds dans la fenêtre', {
  skip: !existsSync(demoDistributionDir) && 'distribution de démonstration absente',
}, () => {
  const demo = useDemoApplication();

  before(async () => {
    await installFranceOnOaciChart(demo.app.driver);
  });

  test('six pictogrammes sur leur point, trois statuts de tronçon, points chauds ; numéros de près', async () => {
    await openOverlayPanel(demo.app.driver);
    for (const key of ['act', 'itv', 'hot']) {
      await demo.app.driver.findElement({ css: `#overlayPanel input[data-overlay="${key}"]` }).click();
    }
    // Panneau refermé par son bouton (caché sous le panneau ouvert pour un clic de WebDriver).
    await demo.app.driver.executeScript("document.getElementById('overlayBtn').click();");
    await waitForPage(demo.app.driver, "!document.getElementById('overlayPanel').classList.contains('open')");

    const wide = await drawnLayers(demo.app.driver, WIDE_VIEW);
    assert.equal(typeof wide, 'object', String(wide));
    assert.deepEqual([...new Set(wide.icons.map((icon) => icon.act))].sort(), ACTIVITIES);
    assert.equal(wide.icons.length, 7, JSON.stringify(wide.icons.map((icon) => icon.name)));
    assert.ok(!wide.icons.some((icon) => icon.name.startsWith('Site sensible')));
    // Image au quadruple de sa taille affichée : rapport de pixels 4 pour chaque pictogramme.
    for (const [act, found] of Object.entries(wide.images)) assert.equal(found?.pixelRatio, 4, act);
    assert.deepEqual(wide.lines, {
      'itv-line-mandatory': ['obligatoire'], 'itv-line-recommended': ['recommandé'], 'itv-line-unspecified': ['non précisé'],
    });
    assert.deepEqual(wide.badges, ['1500', '1500 MNM', '2300 MAX']);
    assert.deepEqual(wide.hot, [3, 3]);
    assert.deepEqual(wide.labels, [], 'pas de numéro sous le zoom 10');
    const wideShot = await saveScreenshot(demo.app.driver, 'activity-zones-z9');
    // Le point noir de chaque dessin est sur le point publié (le mot CABLE n'en a pas).
    for (const icon of wide.icons.filter(({ act }) => act !== 'cable')) {
      const dark = darkestAround(wideShot, icon.x * wide.pixelRatio, icon.y * wide.pixelRatio);
      assert.ok(dark < 0.3, `${icon.name} : gris ${dark} au point publié`);
    }

    const near = await drawnLayers(demo.app.driver, NEAR_VIEW, ['act-icon', 'act-label']);
    assert.equal(typeof near, 'object', String(near));
    const names = near.icons.map((icon) => icon.name).sort();
    assert.ok(names.includes('Voltige sans numéro DÉMO (80)'), JSON.stringify(names));
    assert.ok(!names.some((name) => name.startsWith('Site sensible')));
    // Un numéro par zone en vue, sauf la voltige sans numéro.
    assert.ok(near.labels.includes('901') && near.labels.includes('902'), JSON.stringify(near.labels));
    assert.equal(near.labels.length, near.icons.length - 1, JSON.stringify({ labels: near.labels, names }));
    await saveScreenshot(demo.app.driver, 'activity-zones-z10');

    // De près, le mot CABLE et son numéro à sa droite.
    const cable = await drawnLayers(demo.app.driver, CABLE_VIEW, ['act-icon', 'act-label']);
    assert.equal(typeof cable, 'object', String(cable));
    assert.deepEqual(cable.icons.map((icon) => icon.act), ['cable']);
    assert.deepEqual(cable.labels, ['904']);
    await saveScreenshot(demo.app.driver, 'activity-zones-cable-z14');
  });
});
