import assert from 'node:assert/strict';
import { afterEach, beforeEach, describe, test } from 'node:test';

import { state } from '../../src/js/state.js';
import {
  createEcmwfWeatherManager, resolveWeatherLevel, sanitizeWeatherTransparency, weatherForecastOptionsFromManifest,
} from '../../src/js/weather/EcmwfWeatherManager.js';
import { installDom } from '../support/dom.js';
import { settle } from '../support/fakeBridge.js';

const H = 3600 * 1000;
const RUN = Date.parse('2026-12-18T00:00:00Z');
const PANEL = `
  <button data-weather-layer="wind"></button><button data-weather-layer="temperature"></button>
  <button data-weather-layer="cloud"></button><button data-weather-layer="isobars"></button>
  <select id="weatherAltitudeSelect"></select>
  <input id="weatherTransparency" type="range"><span id="weatherTransparencyValue"></span>
  <button id="metarTafBtn"></button><div id="weatherGridMsg"></div>`;

// Manifeste de run : échéances horaires, archives par couche ; `missing` retire une couche.
function manifestOf({ runAt = RUN, runId = `run-${runAt}`, hours = 6, missing = [] } = {}) {
  return { runId, runAt: new Date(runAt).toISOString(), validTimes: Array.from({ length: hours }, (_, h) => (runAt + h * H) / 1000), missing };
}

function nearest(manifest, target) {
  const times = manifest.validTimes.map((s) => s * 1000);
  return times.reduce((best, time) => (Math.abs(time - target) < Math.abs(best - target) ? time : best), times[0]);
}

function harness({ now = RUN + 2 * H, manifests = [manifestOf()], offline = false, coverage = new Map(), stored = null } = {}) {
  const calls = [];
  const record = (name) => (...args) => calls.push([name, ...args]);
  const renderer = new Proxy({}, { get: (_, name) => (name === 'whenReady' ? () => Promise.resolve() : record(name)) });
  const intervals = [];
  let clock = now;
  let loads = 0;
  const timeline = { model: null, callback: null, init: ({ onSelectIndex }) => { timeline.callback = onSelectIndex; }, render: (model) => { timeline.model = model; } };
  const metar = { toggles: 0, refreshes: 0 };
  if (stored) localStorage.setItem('ventrel_ecmwf_weather_settings', JSON.stringify(stored));
  const artifact = (layer) => (manifest, target, level) => {
    if (manifest.missing.includes(layer)) return null;
    const timestamp = nearest(manifest, target);
    return { timestamp, validTime: timestamp / 1000, level, key: `${manifest.runId}/${layer}-${level ?? 'surface'}-${timestamp}.pmtiles`, url: `http://x/${manifest.runId}/${layer}` };
  };
  const manager = createEcmwfWeatherManager({
    now: () => clock,
    storage: () => localStorage,
    hasNativeDb: () => false,
    loadWeatherManifest: async () => {
      loads += 1;
      return manifests[Math.min(loads - 1, manifests.length - 1)];
    },
    isOfflineWeatherManifest: () => offline,
    weatherManifestSavedAt: () => Date.parse('2026-12-17T21:05:00Z'),
    weatherManifestMetadata: (manifest) => ({ unavailable: false, latestAvailabilityTime: Date.parse(manifest.runAt), latestReadyTime: Date.parse(manifest.runAt) }),
    weatherFieldTilesForTimestamp: (manifest, target) => {
      if (manifest.missing.includes('cloud')) return null;
      const timestamp = nearest(manifest, target);
      return { timestamp, cloudUrl: 'http://x/c', precipitationUrl: 'http://x/p', keys: [`c-${timestamp}`, `p-${timestamp}`] };
    },
    weatherIsobarArtifactForTimestamp: artifact('isobars'),
    weatherWindTilesForTimestamp: artifact('wind'),
    weatherTemperatureTilesForTimestamp: artifact('temperature'),
    weatherAdjacentArchiveKeys: () => ['a.pmtiles'],
    weatherTileCacheCoverage: async () => coverage,
    warmWeatherTileCache: async () => 0,
    ensurePmtilesProtocol: () => {},
    renderer,
    timeline,
    toggleMetarTaf: () => { metar.toggles += 1; },
    refreshMetarTafExpiry: () => { metar.refreshes += 1; },
    setMetarTafLayerDeps: () => {},
    setInterval: (fn, ms) => intervals.push({ fn, ms }),
    hook: () => null,
  });
  return {
    manager, calls, timeline, metar, intervals,
    loads: () => loads,
    setNow: (value) => { clock = value; },
    message: () => document.getElementById('weatherGridMsg'),
    click: async (layer) => {
      document.querySelector(`[data-weather-layer="${layer}"]`).click();
      await settle();
    },
  };
}

function resetWeatherState() {
  Object.assign(state.weather, { enabled: false, lastPointGrid: null, activeLayers: [], pmtilesForecast: null, metarTafEnabled: false });
}

test('échéances d’un manifeste : secondes et millisecondes, doublons, ordre ; liste vide sans effet', () => {
  const { options, runTime } = weatherForecastOptionsFromManifest({
    runAt: '2026-12-18T00:00:00Z', validTimes: [RUN / 1000 + 7200, RUN + 3600 * 1000, RUN / 1000 + 3600, 'x', -5, RUN / 1000],
  });
  assert.equal(runTime, RUN);
  assert.deepEqual(options, [0, 1, 2].map((h) => ({ timestamp: RUN + h * H, forecastHour: h })));
  assert.deepEqual(weatherForecastOptionsFromManifest({ validTimes: [] }).options, []);
});

test('transparence et niveaux : bornes, anciens réglages, index hors table', () => {
  assert.deepEqual(['37', 85, 'x', -3, 12.4].map(sanitizeWeatherTransparency), [37, 80, 0, 0, 12]);
  assert.equal(resolveWeatherLevel({ altitudeIndex: 2 }), 4, 'ancienne table : 700hPa');
  assert.equal(resolveWeatherLevel({ altitudeValue: '925hPa', altitudeIndex: 0 }), 2);
});

describe('gestionnaire dans le document', () => {
  let dom;
  beforeEach(() => {
    dom = installDom({ html: PANEL });
    resetWeatherState();
  });
  afterEach(() => dom.remove());

  test('réglages : même run garde l’heure choisie, autre run garde le décalage ; opacité et niveau', async () => {
    const h = harness({ stored: { forecastTimestamp: RUN + 4 * H, forecastRunId: `run-${RUN}`, forecastHour: 1, altitudeIndex: 2 } });
    const events = [];
    document.addEventListener('ventrel:weather-forecast-changed', (event) => events.push(event.detail.timestamp));
    await h.manager.initWeatherTool();
    await settle();
    assert.equal(h.manager.settings().forecastTimestamp, RUN + 4 * H, 'même run : l’échéance choisie reste');
    assert.equal(h.manager.settings().altitudeValue, '700hPa', 'ancien réglage sans valeur : table ancienne');
    assert.ok(events.includes(RUN + 4 * H));
    assert.equal(h.message().textContent, 'ECMWF : choisir une couche météo à afficher.');
    assert.equal(h.message().className, 'weather-dev-msg warn');

    const other = manifestOf({ runAt: RUN + 6 * H, hours: 12 });
    h.manager.updateSettings({ forecastHour: 3, forecastTimestamp: null });
    h.manager.applyManifest(other);
    // décalage de 3 h depuis maintenant (RUN + 2 h) : RUN + 5 h n'existe pas dans le run de 6 h, le plus proche est RUN + 6 h.
    assert.equal(h.manager.settings().forecastTimestamp, RUN + 6 * H);
    assert.equal(h.manager.applyManifest({ validTimes: [] }), false);

    h.manager.updateSettings({ transparency: 80, altitudeIndex: 42 });
    assert.deepEqual([state.weather.opacity, h.manager.settings().altitudeValue], [0.2, '250hPa']);
    assert.equal(document.getElementById('weatherTransparencyValue').textContent, '80%');
    assert.equal(document.getElementById('weatherTransparency').style.getPropertyValue('--weather-transparency-fill'), '100%');
    assert.equal(document.getElementById('weatherAltitudeSelect').options.length, 10);
    assert.equal(JSON.parse(localStorage.getItem('ventrel_ecmwf_weather_settings')).transparency, 80);
  });

  test('vent non publié : message nommant la couche, aucune autre source essayée', async () => {
    const h = harness({ manifests: [manifestOf({ missing: ['wind'] })] });
    await h.manager.initWeatherTool();
    await settle();
    await h.click('wind');
    await settle();
    assert.equal(h.message().textContent, 'Les tuiles météo vent ne sont pas encore publiées.');
    assert.equal(h.message().className, 'weather-dev-msg bad');
    assert.deepEqual(h.calls.filter(([name]) => name === 'setWeatherWindTiles').map(([, value]) => value), [null]);
    assert.equal(h.calls.some(([name]) => /Raster|Forecast/.test(name) && name !== 'setWeatherRasterImage'), false);
    assert.deepEqual(h.manager.getDisplayedWeatherLayers(), []);
  });

  test('hors ligne : seule l’archive du vent en cache, vent et nuages demandés', async () => {
    const wantedWind = `run-${RUN}/wind-surface-${RUN + 2 * H}.pmtiles`;
    const h = harness({ offline: true, coverage: new Map([[wantedWind, { ready: true }], [`c-${RUN + 2 * H}`, { ready: false }]]) });
    await h.manager.initWeatherTool();
    await settle();
    await h.manager.setDisplayedWeatherLayers(['wind', 'cloud']);
    const text = h.message().textContent;
    assert.match(text, /^Couche vent ECMWF affichée\. · hors ligne, run du 1[78] déc\.?,? \d\d:05, zones déjà consultées /);
    assert.ok(text.endsWith('Hors ligne : les tuiles météo nuages + précipitations ne sont pas dans le cache local.'), text);
    assert.deepEqual(h.manager.getDisplayedWeatherLayers(), ['wind']);

    const none = harness({ offline: true });
    await none.manager.initWeatherTool();
    await settle();
    await none.manager.setDisplayedWeatherLayers(['temperature']);
    assert.equal(none.message().textContent, 'Hors ligne : aucune donnée météo en cache local pour cette échéance.');
  });

  test('run de 8 h sans cycle suivant : badge caché ; un run plus récent prend la main à « online »', async () => {
    const old = manifestOf();
    const newer = manifestOf({ runAt: RUN + 6 * H, hours: 12 });
    const h = harness({ now: RUN + 8 * H, manifests: [old, old, old, old, newer] });
    await h.manager.initWeatherTool();
    await settle();
    await h.manager.setDisplayedWeatherLayers(['wind']);
    assert.equal(await h.manager.checkObsoleteRun({ force: true }), false, 'le manifeste du réseau a le même run');
    assert.equal(h.timeline.model.obsolete, false);
    assert.equal(h.timeline.model.visible, true);
    await h.manager.checkObsoleteRun({ force: true });
    const switched = await h.manager.checkObsoleteRun({ force: true });
    assert.equal(switched, true);
    const lastWind = h.calls.filter(([name]) => name === 'setWeatherWindTiles').at(-1)[1];
    assert.equal(lastWind.url, `http://x/run-${RUN + 6 * H}/wind`);
    assert.equal(h.manager.settings().forecastRunId, `run-${RUN + 6 * H}`);
  });

  test('niveau changé avec la seule température : pas de rechargement ; vent : rechargement', async () => {
    const h = harness();
    await h.manager.initWeatherTool();
    await settle();
    await h.click('temperature');
    await settle();
    const loads = h.loads();
    h.manager.setWeatherAltitudeIndex(3);
    await settle();
    assert.equal(h.loads(), loads);
    await h.click('wind');
    await settle();
    const withWind = h.loads();
    h.manager.setWeatherAltitudeIndex(4);
    await settle();
    assert.equal(h.loads(), withWind + 1);
    assert.equal(h.calls.filter(([name]) => name === 'setWeatherWindTiles').at(-1)[1].level, '700hPa');
    await h.click('temperature');
    assert.deepEqual(h.manager.getDisplayedWeatherLayers(), ['wind']);
    assert.equal(h.message().textContent, 'Couche température ECMWF masquée.');
    // La température masquée reste éteinte après le rallumage du groupe « weather ».
    const visibility = new Map(h.calls.filter(([name]) => name === 'setOverlayVisibility').map(([, key, value]) => [key, value]));
    assert.deepEqual([visibility.get('weather'), visibility.get('weather-wind'), visibility.get('weather-temperature')], [true, true, false]);
  });

  test('bouton TAF / METAR et rafraîchissement minute de son échéance', async () => {
    const h = harness();
    await h.manager.initWeatherTool();
    document.getElementById('metarTafBtn').click();
    assert.equal(h.metar.toggles, 1);
    const minute = h.intervals.find((entry) => entry.ms === 60000);
    const before = h.metar.refreshes;
    minute.fn();
    assert.ok(h.metar.refreshes > before);
  });

  test('échéance choisie par le météogramme ou la barre : couches rechargées à cette heure', async () => {
    const h = harness();
    await h.manager.initWeatherTool();
    await settle();
    await h.click('isobars');
    await settle();
    assert.equal(h.manager.selectWeatherForecastAtTimestamp('x'), null);
    assert.equal(h.manager.selectWeatherForecastAtTimestamp(RUN + 4.4 * H), RUN + 4 * H);
    await settle();
    assert.equal(h.calls.filter(([name]) => name === 'setWeatherIsobarTiles').at(-1)[1].timestamp, RUN + 4 * H);
    await h.timeline.callback(1);
    assert.equal(state.weather.forecastTimestamp, RUN + H);
    assert.equal(h.timeline.model.index, 1);
  });
});
