import { afterEach, beforeEach, test } from 'node:test';
import assert from 'node:assert/strict';

import { installDom, pageMarkup } from '../support/dom.js';
import { state } from '../../src/js/state.js';
import {
  _resetProfilePanel,
  _setProfileDataSources,
  centeredAltitudeWindow,
  flightSpeedVectorTarget,
  initVerticalProfile,
  profileChartState,
  setVerticalProfileFlightAircraft,
  setVerticalProfileFlightMode,
  setVerticalProfileFlightTerrain,
  setVerticalProfileOpen,
  setVerticalProfileTrack,
  trackReplayGeometry,
  verticalProfileModeState,
} from '../../src/js/terrain/VerticalProfileManager.js';
import { EARTH_RADIUS_NM, FEET_PER_NAUTICAL_MILE } from '../../src/js/utils/geo.js';

const DEG_PER_NM = (180 / Math.PI) / EARTH_RADIUS_NM;
const close = (actual, expected, tolerance, label) => assert.ok(Math.abs(actual - expected) <= tolerance, `${label} : ${actual} ≠ ${expected}`);

test('fenêtre d’altitude centrée sur l’avion, posée sur 0 ft près du sol', () => {
  for (const [alt, span, min, max] of [[5500, 4000, 3500, 7500], [800, 4000, 0, 4000], [49000, 4000, 46000, 50000], [1000, 'x', 0, 3000]]) {
    const window = centeredAltitudeWindow(alt, span);
    assert.deepEqual([window.yMinFt, window.yMaxFt], [min, max], `${alt} ft, ${span}`);
  }
});

test('vecteur vitesse d’une minute', () => {
  const cases = [
    { label: '120 kt en palier', aircraft: { distanceNm: 0, altitudeFt: 3000, groundSpeedKt: 120 }, horizon: 20, length: 2, distance: 2, altitude: 3000 },
    {
      label: '90 kt à 3°', aircraft: { distanceNm: 2, altitudeFt: 1000, groundSpeedKt: 90, slopeDeg: 3 }, horizon: 20, length: 1.5, distance: 3.5,
      altitude: 1000 + 1.5 * 6076.11549 * Math.tan((3 * Math.PI) / 180),
    },
    {
      label: '100 kt, montée de 500 ft/min', aircraft: { distanceNm: 0, altitudeFt: 2000, groundSpeedKt: 100, slopeDeg: (Math.atan(500 / (100 * FEET_PER_NAUTICAL_MILE / 60)) * 180) / Math.PI },
      horizon: 20, length: 100 / 60, distance: 100 / 60, altitude: 2500,
    },
    { label: 'sans vitesse, horizon 15 NM', aircraft: { distanceNm: 0, altitudeFt: 2000 }, horizon: 15, length: 1.5, distance: 1.5, altitude: 2000 },
    {
      label: '45° compte pour 20°', aircraft: { distanceNm: 0, altitudeFt: 2000, groundSpeedKt: 60, slopeDeg: 45 }, horizon: 10, length: 1, distance: 1,
      altitude: 2000 + FEET_PER_NAUTICAL_MILE * Math.tan((20 * Math.PI) / 180),
    },
  ];
  for (const item of cases) {
    const target = flightSpeedVectorTarget(item.aircraft, item.horizon);
    close(target.lengthNm, item.length, 1e-9, item.label);
    close(target.distanceNm, item.distance, 1e-9, item.label);
    close(target.altitudeFt, item.altitude, 1e-6, item.label);
  }
  assert.equal(flightSpeedVectorTarget(null, 10), null);
  assert.equal(flightSpeedVectorTarget({ distanceNm: 0, altitudeFt: 1000 }, 0), null);
  assert.equal(flightSpeedVectorTarget({ distanceNm: 0, altitudeFt: Number.NaN, groundSpeedKt: 90 }, 10), null);
});

test('géométrie du rejeu : 600 points vers le nord sur 30 NM ramenés à 51 sommets, altitudes gardées', () => {
  const points = Array.from({ length: 600 }, (_, i) => ({
    lat: 45 + ((i * 30) / 599) * DEG_PER_NM, lon: 2 + (i % 2) * 1e-6, altFt: i === 300 ? 2500 : 500 + (i % 7) * 10,
  }));
  const geometry = trackReplayGeometry(points, 51);
  assert.ok(geometry.polyline.length <= 51, `${geometry.polyline.length} sommets`);
  assert.deepEqual(geometry.polyline[0], { lat: points[0].lat, lng: points[0].lon });
  assert.deepEqual(geometry.polyline.at(-1), { lat: points[599].lat, lng: points[599].lon });
  assert.equal(geometry.altitudePoints.length, 600);
  assert.equal(geometry.maxAltFt, 2500);
  close(geometry.altitudePoints.at(-1).distanceNm, 29.95, 0.1, 'dernier point');
  assert.ok(trackReplayGeometry(points).polyline.length <= 240);
  assert.deepEqual(trackReplayGeometry([]), { polyline: [], altitudePoints: [], maxAltFt: null });
  assert.deepEqual(trackReplayGeometry([{ lat: 45, lon: 2, altFt: 100 }]).polyline, []);
});

// --- Le panneau dans les deux modes ---------------------------------------------------------------

let dom;
let fetches;
const text = (id) => dom.document.getElementById(id).textContent;
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const ahead = (count, altitudeFt = 400) => Array.from({ length: count }, (_, i) => ({ distanceNm: i * 0.5, altitudeFt, lat: 45, lng: 2 }));

beforeEach(() => {
  dom = installDom({ html: `<button id="profileBtn"></button>${pageMarkup('verticalProfilePanel')}` });
  state.map = null;
  state.routePoints = [{ lat: 45, lng: 2 }, { lat: 45 + 10 * DEG_PER_NM, lng: 2 }];
  state.alternateAirport = null;
  state.verticalPlan = { climbRateFpm: 500, descentRateFpm: 500, constraints: [], alternateConstraint: null };
  fetches = [];
  _setProfileDataSources({
    fetchElevations: async (samples) => {
      fetches.push(samples.length);
      return samples.map(() => 300);
    },
    getAirspaceFeatures: async (samples) => samples.map((sample) => ({ distanceNm: sample.distanceNm, features: [] })),
  });
  initVerticalProfile();
});

afterEach(() => {
  _resetProfilePanel();
  _setProfileDataSources();
  state.routePoints = [];
  dom.remove();
});

test('mode vol : attente, relief devant l’avion, symbole déplacé sans être recréé, retour à la route', async () => {
  setVerticalProfileOpen(true, { persist: false });
  await settle();
  assert.match(text('profileStatus'), /Profil route/);
  setVerticalProfileFlightMode(true);
  assert.equal(text('profileStatus'), 'Acquisition du terrain devant l’avion…');
  assert.equal(text('profileDistance'), '10 min');
  assert.deepEqual([text('profileSamples'), text('profileMaxAlt'), text('profileClearance')], ['-- pts', 'Terrain --', 'Marge --']);
  assert.match(dom.document.getElementById('profileGrid').textContent, /Terrain des 10 prochaines minutes en cours de chargement/);
  setVerticalProfileFlightTerrain(ahead(1));
  assert.equal(text('profileStatus'), 'Acquisition du terrain devant l’avion…', 'un seul point : toujours en attente');

  setVerticalProfileFlightAircraft({ distanceNm: 7, altitudeFt: 2500, slopeDeg: 0, groundSpeedKt: 100 });
  setVerticalProfileFlightTerrain(ahead(34));
  assert.equal(text('profileStatus'), 'Mode vol · terrain des 10 prochaines minutes');
  assert.equal(text('profileDistance'), '16.5 NM · 10 min');
  assert.equal(text('profileClearance'), 'Marge 2100 ft');
  assert.equal(dom.document.getElementById('profilePlannedLine').getAttribute('d'), '', 'pas de plan en mode vol');
  const view = profileChartState().view;
  close((view.yMinFt + view.yMaxFt) / 2, 2500, 1, 'fenêtre centrée sur l’avion');
  const symbol = dom.document.querySelector('#profileFlightAircraft .vp-flight-aircraft');
  assert.ok(symbol);
  assert.equal(symbol.querySelector('path').getAttribute('d'), 'M48 9 79 82 48 68 17 82Z');
  const before = symbol.getAttribute('transform');
  setVerticalProfileFlightAircraft({ distanceNm: 0, altitudeFt: 2500, slopeDeg: 5, groundSpeedKt: 100 });
  assert.equal(dom.document.querySelector('#profileFlightAircraft .vp-flight-aircraft'), symbol, 'même élément');
  assert.notEqual(symbol.getAttribute('transform'), before, 'tourné avec la pente');
  // Horizon plus long : la vue qui montrait tout le suit.
  setVerticalProfileFlightTerrain(ahead(40));
  close(profileChartState().view.xMaxNm, 19.5, 1e-9, 'vue étirée');

  fetches.length = 0;
  setVerticalProfileFlightMode(false);
  await settle();
  await settle();
  assert.ok(fetches.length > 0, 'le profil de la route est relu');
  assert.match(text('profileStatus'), /Profil route/);
});

test('rejeu : relief sous la trace, altitude enregistrée, statut et altitude maximale ; retour à la route', async () => {
  setVerticalProfileOpen(true, { persist: false });
  await settle();
  const n = 200;
  const startedAt = Date.UTC(2026, 5, 1);
  const track = {
    id: 'trk-1', name: 'LFOI → LFOI · 01/06', startedAt,
    points: {
      t: Array.from({ length: n }, (_, i) => i * 5),
      lat: Array.from({ length: n }, (_, i) => Math.round((45 + (i * 15 / n) * DEG_PER_NM) * 1e5)),
      lon: Array.from({ length: n }, () => 200000),
      alt: Array.from({ length: n }, (_, i) => (i === 120 ? 3200 : 1500)),
      gs: Array.from({ length: n }, () => 90),
      trk: Array.from({ length: n }, () => 0),
    },
  };
  setVerticalProfileTrack(track);
  assert.equal(text('profileStatus'), 'Relief sous la trace en cours de chargement');
  assert.equal(text('profileClearance'), 'Alt. max 3200 ft');
  await settle();
  await settle();
  assert.equal(text('profileStatus'), 'Trace · LFOI → LFOI · 01/06');
  assert.equal(text('profileClearance'), 'Alt. max 3200 ft');
  const line = dom.document.getElementById('profilePlannedLine');
  assert.ok(line.classList.contains('vp-track-line'));
  assert.ok(line.getAttribute('d').split('L').length >= n, 'chaque point enregistré est tracé');
  assert.ok(profileChartState().view.yMaxFt >= 3200);
  assert.equal(verticalProfileModeState().mode, 'replay');

  setVerticalProfileTrack(null);
  await settle();
  await settle();
  assert.equal(verticalProfileModeState().mode, null);
  assert.equal(line.classList.contains('vp-track-line'), false);
  assert.match(text('profileStatus'), /Profil route/);

  setVerticalProfileTrack({ id: 'court', name: 'court', startedAt, points: { t: [0], lat: [4500000], lon: [200000], alt: [100] } });
  assert.equal(text('profileStatus'), 'Trace trop courte');
});
