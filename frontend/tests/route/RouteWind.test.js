import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';

import { installDom } from '../support/dom.js';
import { state } from '../../src/js/state.js';
import { EARTH_RADIUS_NM } from '../../src/js/utils/geo.js';

// Le module s'abonne aux redessins du document dès son chargement : le document vient d'abord.
let dom;
let wind;
before(async () => {
  dom = installDom();
  wind = await import('../../src/js/route/RouteWind.js');
});
after(() => dom.remove());

const HOUR_MS = 3600 * 1000;
const T0_S = 1_800_000_000;
const east = (nm) => ({ lat: 0, lng: (nm / EARTH_RADIUS_NM) * (180 / Math.PI) });

// Source météo factice : bulletin de 48 h, vent qui dépend de la distance, appels comptés.
function fakeSources({ manifest = { validTimes: [T0_S, T0_S + 48 * 3600] }, columns = [{}] } = {}) {
  const calls = { manifest: 0, profile: [] };
  return {
    calls,
    loadWeatherManifest: async () => {
      calls.manifest += 1;
      if (manifest instanceof Error) throw manifest;
      return manifest;
    },
    loadRouteWeatherProfile: async (points, extra, options) => {
      calls.profile.push({ points, extra, options });
      if (columns instanceof Error) throw columns;
      return { columns };
    },
    interpolatedWindComponentKt: (_columns, distanceNm) => -10 + distanceNm,
  };
}

function recorder() {
  const states = [];
  const redraws = [];
  const onChange = (event) => states.push(event.detail.state);
  document.addEventListener('ventrel:route-wind-changed', onChange);
  window.redrawRoute = (options) => redraws.push(options);
  return { states, redraws, stop: () => document.removeEventListener('ventrel:route-wind-changed', onChange) };
}

function setRoute({ departureMs = T0_S * 1000 + HOUR_MS, useWind = false, nm = 6 } = {}) {
  state.routePoints = [east(0), east(nm)];
  state.alternateAirport = null;
  state.plannedDepartureAt = departureMs;
  state.useForecastWind = useWind;
  state.verticalPlan = { climbRateFpm: 500, descentRateFpm: 500, constraints: [], alternateConstraint: null };
}

test('couverture des prévisions : secondes ou millisecondes, une heure de marge', () => {
  const { forecastCoverage, forecastCovers } = wind;
  const seconds = forecastCoverage({ validTimes: [T0_S + 48 * 3600, T0_S, 'x', 0, -5, null] });
  assert.deepEqual(seconds, { fromMs: T0_S * 1000, toMs: (T0_S + 48 * 3600) * 1000 });
  assert.deepEqual(forecastCoverage({ validTimes: [T0_S * 1000, (T0_S + 48 * 3600) * 1000] }), seconds);
  for (const manifest of [null, {}, { validTimes: [] }, { validTimes: ['1', 0] }]) {
    assert.equal(forecastCoverage(manifest), null, JSON.stringify(manifest));
  }
  for (const [label, timestamp, covered] of [
    ['une heure avant la première', T0_S * 1000 - HOUR_MS, true],
    ['deux heures avant', T0_S * 1000 - 2 * HOUR_MS, false],
    ['au milieu', T0_S * 1000 + 24 * HOUR_MS, true],
    ['une heure après la dernière', T0_S * 1000 + 49 * HOUR_MS, true],
    ['50 h après le début d’une plage de 48 h', T0_S * 1000 + 98 * HOUR_MS, false],
    ['heure illisible', Number.NaN, false],
  ]) assert.equal(forecastCovers(seconds, timestamp), covered, label);
  assert.equal(forecastCovers(null, T0_S * 1000), false, 'sans couverture');
});

test('échantillons : tous les 2 NM à l’altitude du plan, rien sans colonnes ni distance', () => {
  const seen = [];
  wind.setRouteWindSources({
    interpolatedWindComponentKt: (_columns, distanceNm, altitudeFt) => {
      seen.push([distanceNm, altitudeFt]);
      return distanceNm === 4 ? Number.NaN : 12.3456;
    },
  });
  const plan = [{ distanceNm: 0, altitudeFt: 1000 }, { distanceNm: 4, altitudeFt: 3000 }];
  assert.deepEqual(wind.sampleRouteWind([{}], 4, plan), [
    { distanceNm: 0, componentKt: 12.35 }, { distanceNm: 2, componentKt: 12.35 }, { distanceNm: 4, componentKt: 0 },
  ]);
  assert.deepEqual(seen, [[0, 1000], [2, 2000], [4, 3000]]);
  seen.length = 0;
  wind.sampleRouteWind([{}], 3, [], 4500);
  assert.deepEqual(seen, [[0, 4500], [2, 4500]], 'sans plan : altitude par défaut, pas au-delà de la route');
  for (const [label, columns, total] of [['sans colonnes', null, 4], ['colonnes vides', [], 4], ['distance nulle', [{}], 0], ['distance illisible', [{}], Number.NaN]]) {
    assert.equal(wind.sampleRouteWind(columns, total, plan), null, label);
  }
  wind.setRouteWindSources(null);
});

test('états : sans route, sans heure, disponible, chargement, prêt, puis vent retiré', async () => {
  const sources = fakeSources();
  wind.setRouteWindSources(sources);
  const seen = recorder();
  try {
    state.routePoints = [east(0)];
    await wind.refreshRouteWind();
    assert.equal(wind.routeWindStatus().state, 'idle');

    setRoute({ departureMs: null });
    state.routeWindSamples = [{ distanceNm: 0, componentKt: 5 }];
    await wind.refreshRouteWind();
    assert.deepEqual([wind.routeWindStatus().state, state.routeWindSamples], ['no-date', null]);

    setRoute();
    await wind.refreshRouteWind();
    assert.deepEqual(wind.routeWindStatus(), { state: 'available', coverage: { fromMs: T0_S * 1000, toMs: (T0_S + 48 * 3600) * 1000 } });
    assert.equal(sources.calls.profile.length, 0, 'rien n’est chargé tant que le pilote ne le demande pas');

    seen.redraws.length = 0;
    state.useForecastWind = true;
    await wind.refreshRouteWind();
    assert.equal(wind.routeWindStatus().state, 'ready');
    assert.deepEqual(state.routeWindSamples.map((s) => [s.distanceNm, s.componentKt]), [[0, -10], [2, -8], [4, -6], [6, -4]]);
    assert.deepEqual(seen.redraws, [{ notifyProfile: false }], 'un seul redessin, sans prévenir le profil');
    assert.deepEqual(sources.calls.profile[0].options, { targetTimestamp: state.plannedDepartureAt, routeKey: 'route' });

    // Même clé : rien ; forcé : rechargé, mais des échantillons identiques ne redessinent pas.
    await wind.refreshRouteWind();
    assert.equal(sources.calls.profile.length, 1);
    await wind.refreshRouteWind({ force: true });
    assert.equal(sources.calls.profile.length, 2);
    assert.equal(seen.redraws.length, 1);

    state.useForecastWind = false;
    await wind.refreshRouteWind();
    assert.deepEqual([wind.routeWindStatus().state, state.routeWindSamples, seen.redraws.length], ['available', null, 2]);

    // L'état de départ est déjà « idle » : pas d'événement pour lui ; le rechargement forcé repasse par « loading ».
    assert.deepEqual(seen.states, ['no-date', 'checking', 'available', 'loading', 'ready', 'loading', 'ready', 'available']);
  } finally {
    seen.stop();
  }
});

test('états : hors prévisions, échecs, colonnes absentes, sans source', async () => {
  for (const [label, options, route, expected] of [
    ['départ hors prévisions', {}, { departureMs: (T0_S + 100 * 3600) * 1000, useWind: true }, { state: 'unavailable', coverage: { fromMs: T0_S * 1000, toMs: (T0_S + 48 * 3600) * 1000 } }],
    ['bulletin injoignable', { manifest: new Error('réseau coupé') }, { useWind: true }, { state: 'error', message: 'réseau coupé' }],
    ['profil météo en échec', { columns: new Error('archive illisible') }, { useWind: true }, { state: 'error', message: 'archive illisible' }],
    ['profil sans colonnes', { columns: null }, { useWind: true }, { state: 'unavailable', coverage: { fromMs: T0_S * 1000, toMs: (T0_S + 48 * 3600) * 1000 } }],
  ]) {
    wind.setRouteWindSources(fakeSources(options));
    setRoute(route);
    state.routeWindSamples = [{ distanceNm: 0, componentKt: 5 }];
    await wind.refreshRouteWind({ force: true });
    assert.deepEqual(wind.routeWindStatus(), expected, label);
    assert.equal(state.routeWindSamples, null, `${label} : échantillons effacés`);
  }
  wind.setRouteWindSources(null);
  setRoute({ useWind: true });
  await wind.refreshRouteWind({ force: true });
  assert.deepEqual(wind.routeWindStatus(), { state: 'unavailable' }, 'sans source météo : aucune prévision');
});

test('une réponse arrivée après une demande plus récente est ignorée', async () => {
  let releaseFirst;
  const slow = new Promise((resolve) => { releaseFirst = resolve; });
  let call = 0;
  const seen = recorder();
  wind.setRouteWindSources({
    loadWeatherManifest: () => {
      call += 1;
      return call === 1 ? slow : Promise.resolve({ validTimes: [T0_S] });
    },
  });
  try {
    setRoute({ departureMs: T0_S * 1000 });
    const first = wind.refreshRouteWind({ force: true });
    state.plannedDepartureAt = (T0_S + 10 * 3600) * 1000;
    await wind.refreshRouteWind();
    assert.equal(wind.routeWindStatus().state, 'unavailable');
    seen.states.length = 0;
    releaseFirst({ validTimes: [T0_S, T0_S + 48 * 3600] });
    await first;
    assert.equal(wind.routeWindStatus().state, 'unavailable', 'la première réponse ne remplace pas la seconde');
    assert.deepEqual(seen.states, []);
  } finally {
    seen.stop();
    wind.setRouteWindSources(null);
  }
});

test('rafraîchissement 400 ms après le dernier redessin de la route', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  const sources = fakeSources();
  wind.setRouteWindSources(sources);
  setRoute({ departureMs: (T0_S + 5 * 3600) * 1000 });
  for (let index = 0; index < 3; index += 1) document.dispatchEvent(new Event('ventrel:route-redrawn'));
  t.mock.timers.tick(399);
  assert.equal(sources.calls.manifest, 0);
  t.mock.timers.tick(1);
  await new Promise((resolve) => setImmediate(resolve));
  assert.equal(sources.calls.manifest, 1);
  assert.equal(wind.routeWindStatus().state, 'available');
  wind.setRouteWindSources(null);
});

// Triangle des vitesses fait à la main : vitesse propre 100 kt, route vraie 090°, vent uniforme à
// tous les niveaux, colonnes bâties par le profil météo de la route et lues par les interpolations
// du profil vertical, comme dans l'application.
test('vent prévu : vitesse sol et cap d’une branche contre le triangle des vitesses fait à la main', async () => {
  const { buildRouteWeatherSamples, buildWeatherProfile } = await import('../../src/js/weather/WeatherProfile.js');
  const { interpolatedWindComponentKt, interpolatedWindCrossKt } = await import('../../src/js/terrain/ProfileWeather.js');
  const { integrateSegmentTime } = await import('../../src/js/route/RouteTiming.js');
  wind.setRouteWindSources({ interpolatedWindComponentKt, interpolatedWindCrossKt });
  const route = [east(0), east(20)];
  const samples = buildRouteWeatherSamples(route, []);
  const uniform = (speedKt, fromDeg) => {
    const hourly = { time: [T0_S], wind_speed_10m: [speedKt], wind_direction_10m: [fromDeg], temperature_2m: [15], cloud_cover: [0] };
    for (const hpa of [1000, 925, 850, 700, 600, 500, 400, 300, 250]) {
      Object.assign(hourly, { [`wind_speed_${hpa}hPa`]: [speedKt], [`wind_direction_${hpa}hPa`]: [fromDeg], [`relative_humidity_${hpa}hPa`]: [30] });
    }
    return { hourly };
  };
  const cases = [
    // vent, vitesse sol attendue, cap vrai attendu (calculés à la main)
    ['face', 20, 90, 80, 90],
    ['travers de droite', 20, 180, 97.98, 101.54], // sin c = 0,2 ; 100 cos c
    ['trois quarts avant droit', 30, 135, 76.51, 102.25], // travers et face 21,21 ; sin c = 0,2121 ; 97,72 − 21,21
    ['trois quarts arrière gauche', 30, 315, 118.93, 77.75], // travers −21,21, arrière 21,21
  ];
  for (const [label, speedKt, fromDeg, groundSpeedKt, headingDeg] of cases) {
    const columns = buildWeatherProfile(samples, samples.map(() => uniform(speedKt, fromDeg)), T0_S);
    const windSamples = wind.sampleRouteWind(columns, 20, [{ distanceNm: 0, altitudeFt: 4500 }, { distanceNm: 20, altitudeFt: 4500 }]);
    const leg = integrateSegmentTime(0, 20, () => ({ groundSpeedKt: 100, fuelBurnLph: 30, phase: 'level' }), windSamples);
    const legGroundSpeedKt = (20 / leg.segMin) * 60;
    assert.ok(Math.abs(legGroundSpeedKt - groundSpeedKt) <= 1, `${label} : ${legGroundSpeedKt.toFixed(2)} kt au lieu de ${groundSpeedKt}`);
    const heading = 90 + leg.windCorrectionDeg;
    assert.ok(Math.abs(heading - headingDeg) <= 1, `${label} : cap ${heading.toFixed(2)}° au lieu de ${headingDeg}°`);
  }
  wind.setRouteWindSources(null);
});
