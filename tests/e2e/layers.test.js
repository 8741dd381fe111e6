import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { acceptDisclaimer, saveScreenshot, startApplication, waitForPage, writeChartDataFile } from './harness.js';
import { AERO, CENTER, ROUTE, VAC, VAC_CENTER } from './layerFixtures.js';
import { weatherArchive } from './weatherFixture.js';

const WEATHER_ARCHIVE = 'meteo-essai.pmtiles';
const WEATHER_URL = `http://127.0.0.1:14300/oaci-data/${WEATHER_ARCHIVE}`;

// Dans la page : modules de l'installateur, attente des tuiles peintes, décompte des objets
// dessinés par calque. `arguments[0]` est le jeu d'essai, le dernier argument la fin du script.
const PAGE_HELPERS = `
  const done = arguments[arguments.length - 1];
  const fixture = arguments[0];
  const gl = await import('./src/js/map/VectorGLRenderer.js');
  const { state } = await import('./src/js/state.js');
  const renderer = state.map.getMaplibreMap();
  const painted = async () => {
    await gl.whenReady();
    for (let attempt = 0; attempt < 150 && !(renderer.loaded() && renderer.areTilesLoaded()); attempt += 1) {
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 400))));
  };
  // Les étiquettes de température sont dessinées à la demande : leurs symboles arrivent une
  // mise en page plus tard.
  const until = async (id) => {
    for (let attempt = 0; attempt < 60 && renderer.queryRenderedFeatures({ layers: [id] }).length === 0; attempt += 1) {
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  };
  const drawn = (ids) => Object.fromEntries(ids.map((id) => [id, renderer.getLayer(id) ? renderer.queryRenderedFeatures({ layers: [id] }).length : -1]));
  const hideAll = () => {
    for (const key of ['asp', 'asp_rz', 'apt', 'nav', 'rpp', 'obs', 'act', 'hot', 'itv', 'vac', 'weather', 'route']) gl.setOverlayVisibility(key, false);
  };
  const labelCanvas = (text, colour) => {
    const canvas = document.createElement('canvas');
    const context = canvas.getContext('2d');
    context.font = 'bold 22px sans-serif';
    canvas.width = Math.ceil(context.measureText(text).width) + 16;
    canvas.height = 32;
    context.fillStyle = 'rgba(255,255,255,0.92)';
    context.fillRect(0, 0, canvas.width, canvas.height);
    context.strokeStyle = colour;
    context.lineWidth = 2;
    context.strokeRect(1, 1, canvas.width - 2, canvas.height - 2);
    context.font = 'bold 22px sans-serif';
    context.fillStyle = colour;
    context.textBaseline = 'middle';
    context.fillText(text, 8, 17);
    canvas.__labelPr = 2;
    return canvas;
  };
`;

function runInPage(driver, body, fixture) {
  return driver.executeAsyncScript(`(async () => { ${PAGE_HELPERS} ${body} })().then(
      (value) => arguments[arguments.length - 1]({ ok: true, value }),
      (error) => arguments[arguments.length - 1]({ ok: false, value: String(error?.stack ?? error) }));`, fixture);
}

function assertDrawn(counts, ids) {
  for (const id of ids) assert.ok(counts[id] > 0, `${id} : ${JSON.stringify(counts)}`);
}

// Chaque famille de calques, seule, sur la carte topographique servie par le pair de tuiles.
describe('familles de calques sur la carte topographique', () => {
  let app;

  before(async () => {
    app = await startApplication({
      beforeLaunch: (sandbox) => writeChartDataFile(sandbox, WEATHER_ARCHIVE, weatherArchive()),
    });
    await acceptDisclaimer(app.driver);
    // Une scène attend ses tuiles et ses symboles : plus que le délai ordinaire d'un script.
    await app.driver.manage().setTimeouts({ script: 40_000 });
    await waitForPage(app.driver, "typeof window.setMapSource === 'function'");
    await waitForPage(app.driver, "document.getElementById('msrc-aip').classList.contains('active')");
  });

  after(async () => {
    await app?.stop();
  });

  test('surcouches aéronautiques : espaces et couronnes, aérodromes, balises, obstacles, activités, itinéraires', async () => {
    const result = await runInPage(app.driver, `
      hideAll();
      const aero = structuredClone(fixture.aero);
      gl.enrichAspStyles(aero.asp.features, (feature) => feature.properties.type);
      gl.enrichAptStyles(aero.apt.features);
      const crowns = await gl.computeCrowns(aero.asp);
      gl.setSourceData('asp', aero.asp);
      gl.setSourceData('asp-crown', crowns);
      gl.setSourceData('asp-rz', { type: 'FeatureCollection', features: [{ ...aero.asp.features[2], properties: { rT: 'f' } }] });
      for (const key of ['apt', 'nav', 'rpp', 'obs', 'obs-wind', 'act', 'hot', 'itv']) gl.setSourceData(key, aero[key]);
      gl.updateLabelImages('apt', [['apt-essai-les-pins', () => labelCanvas('ESSAI-LES-PINS', '#1f4e9c')]]);
      gl.setSourceData('apt-labels', { type: 'FeatureCollection', features: [{ type: 'Feature',
        geometry: aero.apt.features[0].geometry, properties: { _img: 'apt-essai-les-pins', _off: [14, -8] } }] });
      for (const key of ['asp', 'asp_rz', 'apt', 'nav', 'rpp', 'obs', 'act', 'hot', 'itv']) gl.setOverlayVisibility(key, true);
      renderer.jumpTo({ center: fixture.center, zoom: 10.6, bearing: 0 });
      await painted();
      return { crowns: crowns.features.length, drawn: drawn(['asp-fill', 'asp-crown-fill', 'asp-line-s', 'asp-band-d', 'asp-rz-fill',
        'apt-icon', 'apt-label-icon', 'nav-icon', 'rpp-icon', 'obs-icon', 'obs-high-icon', 'obs-label', 'obs-wind-icon', 'act-icon', 'act-label',
        'hot-outer', 'itv-line-mandatory', 'itv-line-recommended', 'itv-alt-label']), diagnostics: gl.getAptIconDiagnostics() };`,
    { aero: AERO, center: CENTER });
    assert.ok(result.ok, result.value);
    await saveScreenshot(app.driver, 'layers-aero');
    assert.equal(result.value.crowns, 2);
    assertDrawn(result.value.drawn, ['asp-fill', 'asp-crown-fill', 'asp-line-s', 'asp-band-d', 'asp-rz-fill', 'apt-icon', 'apt-label-icon', 'nav-icon',
      'rpp-icon', 'obs-icon', 'obs-high-icon', 'obs-wind-icon', 'act-icon', 'hot-outer', 'itv-line-mandatory', 'itv-line-recommended', 'itv-alt-label']);
    const icons = Object.values(result.value.diagnostics.icons);
    assert.ok(icons.every((icon) => icon.status === 'loaded' && icon.hasImage), JSON.stringify(result.value.diagnostics));
  });

  test('route chargée : ligne, dérivation, points tournants, minutes et cartouche de cap', async () => {
    const result = await runInPage(app.driver, `
      hideAll();
      for (const [key, data] of Object.entries(fixture.route)) gl.setSourceData(key, data);
      const frame = labelCanvas('  ', '#000000');
      frame.__routePr = 2;
      gl.updateRouteImages([{ name: 'route-hdg-frame', image: frame }, { name: 'hdg-045', image: labelCanvas('045°', '#c2008f'), options: { stable: true, pixelRatio: 2 } }]);
      gl.setSourceData('route-hdg', { type: 'FeatureCollection', features: [{ type: 'Feature', geometry: { type: 'Point', coordinates: [5.18, 43.375] },
        properties: { _bearing: 0, _labelImg: 'hdg-045' } }] });
      gl.setRouteVisibility(true);
      renderer.jumpTo({ center: fixture.center, zoom: 9.6, bearing: 0 });
      await painted();
      return drawn(['route-line-halo', 'route-line', 'route-alt-line', 'route-tick-dot', 'route-wp-start', 'route-wp-mid', 'route-wp-end-yellow', 'route-hdg-label-icon', 'route-hit-line']);`,
    { route: ROUTE, center: CENTER });
    assert.ok(result.ok, result.value);
    await saveScreenshot(app.driver, 'layers-route');
    assertDrawn(result.value, ['route-line-halo', 'route-line', 'route-alt-line', 'route-tick-dot', 'route-wp-start', 'route-wp-mid', 'route-wp-end-yellow', 'route-hdg-label-icon', 'route-hit-line']);
  });

  test('schéma d’aérodrome aux grands zooms, sous les surcouches', async () => {
    const result = await runInPage(app.driver, `
      hideAll();
      // Les schémas automatiques suivent la carte (regroupés sur 500 ms au plus) : la vue d'abord,
      // leur mise à jour passée, puis le jeu d'essai confié au moteur.
      renderer.jumpTo({ center: fixture.center, zoom: 15.2, bearing: 0 });
      await new Promise((resolve) => setTimeout(resolve, 900));
      gl.setVacData(fixture.vac);
      gl.setVacVisible(true);
      await painted();
      return drawn(['vac-area-fill', 'vac-building-fill', 'vac-rwy-casing', 'vac-rwy-fill', 'vac-twy-fill', 'vac-thr', 'vac-helipad-circle',
        'vac-windsock', 'vac-parking', 'vac-label-rwy', 'vac-label-twy']);`,
    { vac: VAC, center: VAC_CENTER });
    assert.ok(result.ok, result.value);
    await saveScreenshot(app.driver, 'layers-vac');
    assertDrawn(result.value, ['vac-area-fill', 'vac-building-fill', 'vac-rwy-casing', 'vac-rwy-fill', 'vac-twy-fill', 'vac-helipad-circle', 'vac-windsock', 'vac-label-rwy']);
  });

  test('météo : isobares et centres, barbules de vent, étiquettes de température, d’une archive PMTiles', async () => {
    const result = await runInPage(app.driver, `
      hideAll();
      gl.setWeatherIsobarTiles({ url: fixture.url, tileMaxZoom: 6 });
      gl.setWeatherWindTiles({ url: fixture.url, maxZoom: 6 });
      gl.setWeatherTemperatureTiles({ url: fixture.url, maxZoom: 6 });
      for (const key of ['weather', 'weather-isobars', 'weather-wind', 'weather-temperature']) gl.setOverlayVisibility(key, true);
      renderer.jumpTo({ center: [2.6, 46.6], zoom: 5.2, bearing: 0 });
      await painted();
      await until('weather-pmtiles-temperature-label');
      return drawn(['weather-pmtiles-isobar-line', 'weather-pmtiles-isobar-label', 'weather-pmtiles-pressure-center', 'weather-pmtiles-wind-barb', 'weather-pmtiles-temperature-label']);`,
    { url: WEATHER_URL });
    assert.ok(result.ok, result.value);
    await saveScreenshot(app.driver, 'layers-weather');
    assertDrawn(result.value, ['weather-pmtiles-isobar-line', 'weather-pmtiles-pressure-center', 'weather-pmtiles-wind-barb', 'weather-pmtiles-temperature-label']);
  });
});
