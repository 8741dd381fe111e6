import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { installDom } from '../support/dom.js';

let dom;
let pw;
before(async () => {
  dom = installDom();
  pw = await import('../../src/js/terrain/ProfileWeather.js');
});
after(() => dom.remove());

const near = (actual, expected, label, tolerance = 1e-6) => assert.ok(Math.abs(actual - expected) <= tolerance, `${label} : ${actual} au lieu de ${expected}`);

test('nébulosité interpolée entre deux colonnes, nulle sous le relief, indépendante des champs ajoutés', () => {
  const column = (distanceNm, low, high) => ({
    distanceNm, terrainFt: 100, surfaceAltitudeFt: 132.8,
    levels: [{ altitudeFt: 1000, cloudCoverPct: low }, { altitudeFt: 3000, cloudCoverPct: high }],
  });
  const columns = [column(0, 20, 60), column(20, 40, 80)];
  near(pw.interpolatedCloudCoverPct(columns, 10, 2000), 50, '10 NM, 2000 ft');
  assert.equal(pw.interpolatedCloudCoverPct(columns, 10, 50), null, 'sous le relief');
  near(pw.interpolatedCloudCoverPct(columns, -5, 3000), 60, 'avant la première colonne');
  assert.equal(pw.interpolatedCloudCoverPct(columns, 10, 5000), null, 'au-dessus du plus haut niveau');
  const enriched = columns.map((c) => ({ ...c, ceilingAltitudeFt: 800, cloudLayers: { lowPct: 90, mediumPct: 0, highPct: 0 } }));
  near(pw.interpolatedCloudCoverPct(enriched, 10, 2000), 50, 'plafond et couches ajoutés');
  assert.equal(pw.interpolatedCloudCoverPct([], 10, 2000), null);
});

test('composante du vent interpolée en altitude et entre colonnes', () => {
  const levels = [{ altitudeFt: 33, componentKt: -15 }, { altitudeFt: 1000, componentKt: -10 }, { altitudeFt: 5000, componentKt: 25 }];
  const columns = [{ distanceNm: 0, levels }, { distanceNm: 20, levels }];
  for (const [altitudeFt, expected] of [[33, -15], [3000, 7.5], [5000, 25], [10, -15]]) {
    near(pw.interpolatedWindComponentKt(columns, 10, altitudeFt), expected, `${altitudeFt} ft`);
  }
  assert.equal(pw.interpolatedWindComponentKt(columns, 10, 6000), null, 'au-dessus');
});

test('barbules projetées, étiquettes de composante', () => {
  assert.ok(!pw.projectedWindBarbSvg(20).includes('scale(-1, 1)'), 'arrière : non retournée');
  assert.ok(pw.projectedWindBarbSvg(-20).includes('scale(-1, 1)'), 'face : retournée');
  assert.ok(pw.projectedWindBarbSvg(0).includes('projected-calm'));
  assert.equal(pw.projectedWindBarbSvg(Number.NaN), '');
  const sixtyFive = pw.projectedWindBarbSvg(65);
  assert.equal((sixtyFive.match(/<path/g) ?? []).length, 1, 'un fanion');
  assert.equal((sixtyFive.match(/<line/g) ?? []).length, 3, 'hampe, une barbe, une demi-barbe');
  assert.deepEqual([pw.windComponentLabel(12.4), pw.windComponentLabel(-7.6), pw.windComponentLabel(null)], ['TW 12 kt', 'HW 8 kt', 'HW -- kt']);
});

test('plafonds : cellule et étiquette', () => {
  assert.deepEqual(pw.ceilingCellContent(null, 1200), { label: '--', className: 'vp-ceiling-value vp-ceiling-none', title: '' });
  assert.deepEqual(pw.ceilingCellContent('', 1200).label, '--');
  const low = pw.ceilingCellContent(2400, 2000);
  assert.deepEqual([low.label, low.className], ['2400', 'vp-ceiling-value vp-ceiling-low']);
  assert.ok(low.title.includes('400 ft AGL'));
  assert.ok(!pw.ceilingCellContent(2400, 0).className.includes('low'));
  assert.ok(pw.ceilingCellContent(2400, 0).className.includes('mid'));
  assert.equal(pw.ceilingCellContent(0, 0).label, '0');
  assert.equal(pw.ceilingCellContent(5000, undefined).title, 'Plafond 5000 ft AMSL');
  assert.deepEqual([pw.formatCeilingLabel(12400), pw.formatCeilingLabel(2449), pw.formatCeilingLabel(-30)], ['12k', '2400', '0']);
});

test('image des nuages : taille, pixels transparents sans valeur', () => {
  assert.deepEqual(pw.weatherImageSize(50), { width: 720, height: 420 });
  assert.deepEqual(pw.weatherImageSize(150), { width: 1350, height: 420 });
  assert.deepEqual(pw.weatherImageSize(300), { width: 2400, height: 420 });
  const columns = [0, 25, 50].map((distanceNm) => ({
    distanceNm, terrainFt: 0, surfaceAltitudeFt: 32.8, levels: [{ altitudeFt: 1000, cloudCoverPct: 100 }, { altitudeFt: 4000, cloudCoverPct: 100 }],
  }));
  const { width, height, data } = pw.weatherCloudCoverPixels(columns, 50);
  const alphaAt = (altitudeFt) => data[(Math.round((1 - altitudeFt / 33000) * (height - 1)) * width + 100) * 4 + 3];
  assert.ok(alphaAt(2000) > 200, 'couvert à 2000 ft');
  assert.equal(alphaAt(20000), 0, 'rien au-dessus du plus haut niveau');
});

test('image des nuages : le même champ que l’interpolation, pixel par pixel', async () => {
  const { cloudRasterPixel } = await import('../../src/js/weather/CloudRaster.js');
  const columns = [0, 5, 10, 15, 20, 26].map((distanceNm, i) => ({
    distanceNm, terrainFt: 300 * i, surfaceAltitudeFt: 300 * i + 32.8,
    levels: [{ altitudeFt: 1000, cloudCoverPct: (i * 37) % 100 }, { altitudeFt: 6000, cloudCoverPct: (i * 53) % 100 },
      { altitudeFt: 12000, cloudCoverPct: 80 - i * 10 }],
  }));
  const { width, height, data } = pw.weatherCloudCoverPixels(columns, 26);
  for (let k = 0; k < 400; k += 1) {
    const x = (k * 131) % width;
    const y = (k * 71) % height;
    const expected = cloudRasterPixel(pw.interpolatedCloudCoverPct(columns, (x / (width - 1)) * 26, 33000 * (1 - y / (height - 1))));
    const alpha = data[(y * width + x) * 4 + 3];
    assert.ok(Math.abs(alpha - (expected?.a ?? 0)) <= 1, `pixel ${x},${y} : ${alpha} au lieu de ${expected?.a ?? 0}`);
  }
});

test('clé de la météo du profil : points, échantillons, extrémités, heure à la minute', () => {
  const points = [{ lat: 47.123456, lng: 1.5 }, { lat: 47.5, lng: 2 }];
  const profile = [{ distanceNm: 0, altitudeFt: 120.4 }, { distanceNm: 0.5, altitudeFt: 300 }, { distanceNm: 1, altitudeFt: 455.6 }];
  assert.equal(pw.profileWeatherKey(points, profile, 1_800_000_010_000), '47.12346,1.50000|47.50000,2.00000|3|120|456|forecast:1800000000000');
  assert.equal(pw.profileWeatherKey(points.slice(0, 1), profile, 1), null);
});

test('bouton et état : demande profil fermé, chargement, prêt, masqué, suivi de la route demandée', async () => {
  const { mkdtempSync, rmSync } = await import('node:fs');
  const { tmpdir } = await import('node:os');
  const { join } = await import('node:path');
  const pmtiles = await import('pmtiles');
  const { makeDemoWeather } = await import('../../../tools/demo-weather/make-demo-weather.mjs');
  const { startRangeFileServer } = await import('../support/rangeFileServer.js');
  const { clearRouteWeatherProfileCache } = await import('../../src/js/weather/WeatherProfile.js');
  const { clearWeatherClientCache } = await import('../../src/js/weather/VentrelWeatherClient.js');
  const { state } = await import('../../src/js/state.js');
  const dir = mkdtempSync(join(tmpdir(), 'meteo-profil-'));
  const { manifest } = makeDemoWeather(dir, { hours: 2 });
  const server = await startRangeFileServer(dir);
  globalThis.pmtiles = pmtiles;
  globalThis.VENTREL_WEATHER_BASE_URL = `${server.url}/weather/v1`;
  document.body.innerHTML = '<button id="profileWeatherPanelBtn" disabled></button><svg><g id="profileWeather"></g><g id="profileWeatherLabels"></g></svg>';
  const points = [{ lat: 47.2, lng: 1.1 }, { lat: 47.6, lng: 2.3 }];
  const profile = [{ distanceNm: 0, altitudeFt: 300 }, { distanceNm: 30, altitudeFt: 500 }, { distanceNm: 56, altitudeFt: 400 }];
  const seen = { redraws: [], statuses: [], opened: 0 };
  let open = false;
  try {
    pw._resetProfileWeather();
    state.routePoints = points;
    state.weather.forecastTimestamp = manifest.validTimes[1] * 1000;
    pw.connectProfileWeather({
      redraw: (options) => seen.redraws.push(options), status: (text) => seen.statuses.push(text),
      profile: () => (open ? { points, profile, suffix: 'sans contrainte altitude' } : null),
      isOpen: () => open, open: () => { open = true; seen.opened += 1; },
    });
    pw.installProfileWeatherHooks();
    const button = document.getElementById('profileWeatherPanelBtn');
    pw.refreshProfileWeatherButton();
    assert.equal(button.disabled, false, 'deux points : actif');
    // Profil fermé : le clic l'ouvre et la demande attend le profil chargé.
    button.click();
    assert.equal(seen.opened, 1);
    assert.equal(pw.profileWeatherState().state, 'idle');
    const loading = pw.syncProfileWeatherAfterLoad({ points, profile, suffix: 'sans contrainte altitude' });
    assert.equal(pw.profileWeatherState().state, 'loading');
    assert.ok(button.classList.contains('loading') && button.disabled);
    await loading;
    await new Promise((resolve) => setTimeout(resolve, 0));
    await settleUntil(() => pw.profileWeatherState().state === 'ready');
    assert.equal(button.getAttribute('aria-pressed'), 'true');
    assert.ok(seen.statuses.includes('Chargement météo T+0 du profil vertical'), JSON.stringify(seen.statuses));
    assert.equal(seen.statuses.at(-1), 'Profil route sans contrainte altitude · météo T+0');
    assert.deepEqual(seen.redraws.at(-1), { resetView: true }, 'première météo : la vue s’ouvre aux niveaux');
    // La route redessinée remet la météo à zéro ; demandée au bouton, elle revient (de la mémoire).
    pw.clearWeatherProfile();
    pw.syncProfileWeatherAfterLoad({ points, profile, suffix: 'sans contrainte altitude' });
    assert.equal(pw.profileWeatherState().state, 'ready');
    assert.equal(seen.statuses.at(-1), 'Profil route sans contrainte altitude · météo T+0 · cache');
    // Prête : le clic la masque, et elle ne revient plus au chargement suivant.
    button.click();
    assert.equal(pw.profileWeatherState().state, 'idle');
    assert.equal(seen.statuses.at(-1), 'Météo du profil vertical masquée');
    pw.syncProfileWeatherAfterLoad({ points, profile, suffix: '' });
    assert.equal(pw.profileWeatherState().state, 'idle');
    // Rejeu d'un vol : la météo montrée est remise au repos et le bouton reste inactif jusqu'à sa fin.
    button.click();
    await settleUntil(() => pw.profileWeatherState().state === 'ready');
    pw.setProfileWeatherReplay(true);
    assert.equal(pw.profileWeatherState().state, 'idle');
    assert.equal(button.disabled, true);
    pw.setProfileWeatherReplay(false);
    assert.equal(button.disabled, false);
    // Mode vol : aucune météo, bouton inactif.
    document.dispatchEvent(new CustomEvent('ventrel:flight-mode-changed', { detail: { active: true } }));
    assert.equal(button.disabled, true);
  } finally {
    pw._resetProfileWeather();
    clearRouteWeatherProfileCache();
    clearWeatherClientCache();
    state.routePoints = [];
    state.weather.forecastTimestamp = null;
    delete globalThis.VENTREL_WEATHER_BASE_URL;
    delete globalThis.pmtiles;
    server.close();
    rmSync(dir, { recursive: true, force: true });
  }
});

async function settleUntil(done, timeoutMs = 20_000) {
  const started = Date.now();
  while (!done()) {
    if (Date.now() - started > timeoutMs) throw new Error('délai dépassé');
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
}
