import { after, beforeEach, describe, mock, test } from 'node:test';
import assert from 'node:assert/strict';

import { installDom } from '../support/dom.js';

const dom = installDom();
const {
  buildAirspaceSections,
  buildProfileFromSegmentCache,
  buildProfileSamples,
  buildRouteSegments,
  classifyProfileSurfaceTypes,
  clearProfileSegmentCache,
  loadAirspaceHits,
  loadElevations,
  profileTerrainAltitudeFt,
  summarizeProfile,
  waterFeatureContainsPoint,
  waterSurfaceIntervals,
} = await import('../../src/js/terrain/ProfileData.js');
const { EARTH_RADIUS_NM, distNM } = await import('../../src/js/utils/geo.js');

after(() => dom.remove());

const DEG = 180 / Math.PI;
// Point sur l'équateur à une distance donnée de l'origine : longueurs de branches exactes.
const east = (nm, lat = 0) => ({ lat, lng: (nm / EARTH_RADIUS_NM) * DEG });
const close = (a, b, eps = 1e-9) => Math.abs(a - b) <= eps;

describe('stations du profil', () => {
  test('nombre de stations, bornes et pas', () => {
    for (const { label, points, step, count } of [
      { label: 'une branche de 10,3 NM au pas de 0,5', points: [east(0), east(10.3)], step: 0.5, count: 22 },
      { label: 'deux branches : le point commun compté une fois', points: [east(0), east(10.3), east(20.6)], step: 0.5, count: 43 },
      { label: 'branche de longueur nulle sautée', points: [east(0), east(0), east(10.3)], step: 0.5, count: 22 },
      { label: 'branche plus courte que le pas : ses deux bouts', points: [east(0), east(0.2)], step: 0.5, count: 2 },
      { label: 'pas sous 0,1 NM relevé à 0,1', points: [east(0), east(10.25)], step: 0.01, count: 104 },
      { label: '500 NM au pas de 0,5 : 360 stations au plus', points: [east(0), east(500)], step: 0.5, count: 360 },
      { label: 'quatre branches de 130 NM : 360 au plus', points: [0, 130, 260, 390, 520].map((nm) => east(nm)), step: 0.5, count: 357 },
      { label: 'un seul point', points: [east(0)], step: 0.5, count: 0 },
      { label: 'point sans coordonnées', points: [{ lat: Number.NaN, lng: 0 }, east(3)], step: 0.5, count: 0 },
      { label: 'route absente', points: null, step: 0.5, count: 0 },
    ]) {
      const samples = buildProfileSamples(points, step);
      assert.ok(samples.length <= 360, label);
      assert.equal(samples.length, count, label);
      if (count === 0) continue;
      const total = buildRouteSegments(points).reduce((sum, leg) => sum + leg.nm, 0);
      assert.equal(samples[0].distanceNm, 0, label);
      assert.ok(close(samples.at(-1).distanceNm, total), label);
      for (let i = 1; i < samples.length; i += 1) {
        assert.ok(samples[i].distanceNm > samples[i - 1].distanceNm, `${label} : distances croissantes`);
      }
      for (const sample of samples) {
        assert.ok(Number.isFinite(sample.lat) && Number.isFinite(sample.lng), label);
        assert.ok(close(sample.totalNm, total) && close(sample.distanceNm, sample.segmentStartNm + sample.segmentDistanceNm), label);
        // La position est bien sur la branche, à sa distance locale.
        const leg = buildRouteSegments(points).find((entry) => entry.index === sample.segmentIndex);
        assert.ok(close(distNM(leg.a, sample), sample.segmentDistanceNm, 1e-6), label);
      }
    }
  });

  test('une branche de un degré vers l’est à 43° N au pas de 1 ; un pas moitié donne plus de stations', () => {
    const points = [{ lat: 43, lng: 5 }, { lat: 43, lng: 6 }];
    const coarse = buildProfileSamples(points, 1);
    const fine = buildProfileSamples(points, 0.5);
    assert.ok(coarse.length > 2 && coarse.length <= 360);
    assert.ok(fine.length > coarse.length);
    assert.equal(coarse[0].distanceNm, 0);
    assert.ok(close(coarse.at(-1).distanceNm, distNM(points[0], points[1])));
  });

  test('changer le troisième point laisse les stations de la première branche identiques', () => {
    const a = { lat: 48.6, lng: 2.6 };
    const b = { lat: 48.1, lng: 3.3 };
    const before = buildProfileSamples([a, b, { lat: 47.7, lng: 3.9 }], 0.5);
    const afterMove = buildProfileSamples([a, b, { lat: 47.5, lng: 4.4 }], 0.5);
    const firstLeg = (samples) => samples.filter((sample) => sample.segmentIndex === 0)
      .map(({ lat, lng, segmentDistanceNm }) => [lat, lng, segmentDistanceNm]);
    assert.ok(firstLeg(before).length > 60);
    assert.notEqual(afterMove.length, before.length);
    assert.deepEqual(firstLeg(afterMove), firstLeg(before));
  });

  test('branches : indice du premier point gardé, longueur nulle sautée, total partagé', () => {
    const legs = buildRouteSegments([east(0), east(0), east(4), east(10)]);
    assert.deepEqual(legs.map(({ index, startNm, nm }) => [index, Number(startNm.toFixed(9)), Number(nm.toFixed(9))]), [[1, 0, 4], [2, 4, 6]]);
    assert.ok(legs.every((leg) => close(leg.totalNm, 10)));
  });

  test('plus de 359 branches : la borne ne peut tenir, le calcul s’arrête', () => {
    const points = Array.from({ length: 402 }, (_, i) => east(i * 0.3));
    assert.equal(buildProfileSamples(points, 0.5).length, 402);
  });
});

// Source d'altitudes factice : 1000 ft + 10 ft par mille depuis le départ de la branche.
function elevationSource({ fail = false, gaps = () => false } = {}) {
  const batches = [];
  return {
    batches,
    fetchElevations: async (samples) => {
      batches.push(samples.map((sample) => [sample.segmentIndex, Number(sample.segmentDistanceNm.toFixed(6))]));
      if (fail) throw new Error('Terrarium 503');
      return samples.map((sample) => (gaps(sample) ? Number.NaN : 1000 + 10 * sample.segmentDistanceNm));
    },
  };
}

const TMA = {
  type: 'Feature',
  properties: { _id: 'tma-1', name: 'TMA PARIS 1', type: 'TMA', class: 'D', lowerLimit: '1000 ASFC', upperLimit: 'FL 065' },
};

function airspaceSource({ fail = false } = {}) {
  const calls = [];
  return {
    calls,
    getAirspaceFeatures: async (samples) => {
      calls.push(samples.length);
      if (fail) throw new Error('asp: HTTP 500');
      return samples.map((sample) => ({ distanceNm: sample.distanceNm, features: sample.segmentIndex === 1 ? [TMA] : [] }));
    },
  };
}

describe('profil gardé par branche', () => {
  const a = east(0);
  const b = east(10.3);
  const c = east(20.6);
  const routeOf = (points) => ({ samples: buildProfileSamples(points, 0.5), legs: buildRouteSegments(points) });

  beforeEach(() => clearProfileSegmentCache());

  test('premier chargement : un appel d’altitudes, un appel d’espaces, message du graphique', async () => {
    const elevations = elevationSource();
    const airspaces = airspaceSource();
    const messages = [];
    const { samples, legs } = routeOf([a, b, c]);
    const { profile, sampleHits } = await buildProfileFromSegmentCache(samples, legs, {
      ...elevations, ...airspaces, showChartMessage: (text) => messages.push(text),
    });
    assert.deepEqual(messages, ['Chargement relief Terrarium · 43 pts']);
    assert.equal(elevations.batches.length, 1);
    assert.deepEqual(airspaces.calls, [43]);
    assert.equal(profile.length, 43);
    assert.equal(sampleHits.length, 43);
    assert.ok(profile.every((row, i) => close(row.distanceNm, samples[i].distanceNm) && row.altitudeFt === 1000 + 10 * row.segmentDistanceNm));
    assert.deepEqual(sampleHits.filter((hit) => hit.features.length > 0).map((hit) => hit.segmentIndex), Array(21).fill(1));
  });

  test('troisième point déplacé : seule la seconde branche est relue, la première gardée', async () => {
    const first = routeOf([a, b, c]);
    await buildProfileFromSegmentCache(first.samples, first.legs, { ...elevationSource(), ...airspaceSource() });
    const elevations = elevationSource();
    const airspaces = airspaceSource();
    const moved = routeOf([a, b, east(25.1)]);
    const { profile, sampleHits } = await buildProfileFromSegmentCache(moved.samples, moved.legs, { ...elevations, ...airspaces });
    assert.equal(elevations.batches.length, 1);
    assert.ok(elevations.batches[0].every(([leg]) => leg === 1), 'altitudes de la seule branche changée');
    assert.deepEqual(airspaces.calls, [moved.samples.filter((sample) => sample.segmentIndex === 1).length]);
    assert.equal(profile.length, moved.samples.length);
    assert.equal(sampleHits.length, moved.samples.length);
    assert.ok(close(profile.at(-1).distanceNm, 25.1) && close(profile.at(-1).totalNm, 25.1));
  });

  test('rechargement forcé : tout relu ; espaces rafraîchis : altitudes gardées', async () => {
    const route = routeOf([a, b, c]);
    await buildProfileFromSegmentCache(route.samples, route.legs, { ...elevationSource(), ...airspaceSource() });
    const forced = elevationSource();
    await buildProfileFromSegmentCache(route.samples, route.legs, { ...forced, ...airspaceSource(), reuseSegments: false });
    assert.equal(forced.batches[0].length, 43);
    const kept = elevationSource();
    const airspaces = airspaceSource();
    const { sampleHits } = await buildProfileFromSegmentCache(route.samples, route.legs, { ...kept, ...airspaces, refreshAirspaces: true });
    assert.equal(kept.batches.length, 0);
    assert.deepEqual(airspaces.calls, [43]);
    assert.equal(sampleHits.length, 43);
  });

  test('branche devenue première : relue pour gagner son point de départ', async () => {
    await buildProfileFromSegmentCache(...Object.values(routeOf([a, b, c])), { ...elevationSource(), ...airspaceSource() });
    const elevations = elevationSource();
    const route = routeOf([b, b, c]);
    const { profile } = await buildProfileFromSegmentCache(route.samples, route.legs, { ...elevations, ...airspaceSource() });
    assert.equal(profile.length, 22);
    assert.equal(profile[0].distanceNm, 0);
    assert.equal(elevations.batches.length, 1);
  });

  test('altitudes en échec : rejet, rien de gardé ne change ; stations sans altitude écartées', async () => {
    const route = routeOf([a, b, c]);
    await assert.rejects(buildProfileFromSegmentCache(route.samples, route.legs, { ...elevationSource({ fail: true }), ...airspaceSource() }),
      { message: 'Terrarium 503' });
    const gaps = elevationSource({ gaps: (sample) => sample.segmentIndex === 0 && sample.segmentDistanceNm > 0 && sample.segmentDistanceNm < 1.5 });
    const { profile } = await buildProfileFromSegmentCache(route.samples, route.legs, { ...gaps, ...airspaceSource() });
    assert.equal(gaps.batches[0].length, 43);
    assert.equal(profile.length, 43 - 3);
    assert.ok(profile.every((row) => Number.isFinite(row.altitudeFt)));
  });

  test('sol lu sous la mer (côte du relief mondial) : au niveau de la mer, jamais dessous', async () => {
    const elevations = [-233, -0.4, 0, 13, Number.NaN, Number.POSITIVE_INFINITY];
    const rows = await loadElevations(elevations.map((_, index) => ({ distanceNm: index })), { fetchElevations: async () => elevations });
    assert.deepEqual(rows.map((row) => [row.distanceNm, row.altitudeFt]), [[0, 0], [1, 0], [2, 0], [3, 13]]);
  });

  test('espaces en échec : avertissement, pas de coupes, nouvel essai au chargement suivant', async (t) => {
    const warn = mock.method(console, 'warn', () => {});
    t.after(() => warn.mock.restore());
    const route = routeOf([a, b, c]);
    const failed = await buildProfileFromSegmentCache(route.samples, route.legs, { ...elevationSource(), ...airspaceSource({ fail: true }) });
    assert.equal(failed.profile.length, 43);
    assert.deepEqual(failed.sampleHits, []);
    assert.equal(warn.mock.calls[0].arguments[0], 'Coupe espaces aériens indisponible:');
    const elevations = elevationSource();
    const airspaces = airspaceSource();
    const retried = await buildProfileFromSegmentCache(route.samples, route.legs, { ...elevations, ...airspaces });
    assert.equal(elevations.batches.length, 0);
    assert.deepEqual(airspaces.calls, [43]);
    assert.equal(buildAirspaceSections(retried.profile, retried.sampleHits).length, 1);
  });

  test('relief changé : les altitudes gardées sont oubliées', async () => {
    const route = routeOf([a, b]);
    await buildProfileFromSegmentCache(route.samples, route.legs, { ...elevationSource(), ...airspaceSource() });
    document.dispatchEvent(new CustomEvent('ventrel:oaci-data-changed', { detail: { terrainVersion: 'x' } }));
    const elevations = elevationSource();
    await buildProfileFromSegmentCache(route.samples, route.legs, { ...elevations, ...airspaceSource() });
    assert.equal(elevations.batches.length, 1);
  });

  test('espaces : la recherche reçoit les stations, chaque résultat porte branche et distance locale', async () => {
    const samples = buildProfileSamples([a, b, c], 0.5);
    const hits = await loadAirspaceHits(samples, airspaceSource());
    assert.equal(hits.length, samples.length);
    assert.deepEqual(Object.keys(hits[30]).sort(), ['distanceNm', 'features', 'segmentDistanceNm', 'segmentIndex']);
    assert.equal(hits[30].segmentDistanceNm, samples[30].segmentDistanceNm);
    assert.deepEqual(await loadAirspaceHits([], { getAirspaceFeatures: () => assert.fail('rien à chercher') }), []);
  });
});

const sample = (distanceNm, altitudeFt, extra = {}) => ({ distanceNm, altitudeFt, ...extra });
const feature = (properties, extra = {}) => ({ type: 'Feature', properties, ...extra });
const hitsAt = (...entries) => entries.map(([distanceNm, features]) => ({ distanceNm, features }));
const slices = (section) => section.points.map(({ distanceNm, lowerFt, upperFt }) => [distanceNm, Number(lowerFt.toFixed(3)), upperFt]);

describe('coupes des espaces aériens', () => {
  test('TMA de classe D de « 1000 ASFC » au « FL 065 » : une coupe contrôlée', () => {
    const profile = [sample(0, 900), sample(1, 800), sample(2, 700)];
    const sections = buildAirspaceSections(profile, hitsAt([0, []], [1, [TMA]], [2, [TMA]]));
    assert.equal(sections.length, 1);
    const [section] = sections;
    assert.deepEqual(
      [section.key, section.label, section.limits, section.kind, section.feature],
      ['tma-1', 'TMA PARIS 1', '1000 ASFC - FL 065', 'controlled', TMA],
    );
    assert.deepEqual(slices(section), [[1, 1800, 6500], [2, 1700, 6500]]);
  });

  test('planchers et plafonds publiés, sur un sol à 800 ft', () => {
    for (const [label, lowerLimit, upperLimit, expected] of [
      ['SFC : le sol', 'SFC', '2500 AMSL', [800, 2500]],
      ['GND et plafond vide : 50000 ft', 'gnd', '', [800, 50000]],
      ['FL sans espace', '1500', 'FL65', [1500, 6500]],
      ['AGL et AAL ajoutent le sol', '500 AGL', '1500 AAL', [1300, 2300]],
      ['virgule décimale', '1000,5', 'FL 115', [1000.5, 11500]],
      ['mètres convertis', '300 M ASFC', '1500 M AMSL', [800 + 984.252, 4921.26]],
      ['illisibles : valeurs par défaut', 'voir NOTAM', 'UNL', [0, 50000]],
      ['inversées : échangées', 'FL 095', '3000', [3000, 9500]],
      ['négatif relevé à 0, plafond borné', '-200', '99000', [0, 50000]],
    ]) {
      const sections = buildAirspaceSections([sample(0, 800)], hitsAt([0, [feature({ name: label, lowerLimit, upperLimit })]]));
      assert.equal(sections.length, 1, label);
      const [{ lowerFt, upperFt }] = sections[0].points;
      assert.ok(close(lowerFt, expected[0], 1e-6) && close(upperFt, expected[1], 1e-6), `${label} : ${lowerFt} ${upperFt}`);
    }
  });

  test('épaisseur nulle écartée ; sortie puis retour : deux coupes ; doublon d’une station compté une fois', () => {
    const flat = feature({ _id: 'flat', lowerLimit: 'SFC', upperLimit: 'GND' });
    const zone = feature({ _id: 'zone', name: 'R 45', type: 'RESTRICTED', lowerLimit: 'SFC', upperLimit: '3000' });
    const profile = [0, 1, 2, 3].map((nm) => sample(nm, 500));
    const sections = buildAirspaceSections(profile, hitsAt([0, [zone, flat, zone]], [1, []], [2, [zone]], [3, [zone]]));
    assert.deepEqual(sections.map((section) => [section.key, section.points.map((point) => point.distanceNm)]), [['zone', [0]], ['zone', [2, 3]]]);
  });

  test('résultat pris par rang à la même distance, sinon par distance ; rien au-delà', () => {
    const zone = feature({ _id: 'z', lowerLimit: 'SFC', upperLimit: '3000' });
    const profile = [0, 1, 2].map((nm) => sample(nm, 100));
    // Première branche sans résultat : les résultats commencent à 1 NM.
    const sections = buildAirspaceSections(profile, hitsAt([1, [zone]], [2, []]));
    assert.deepEqual(sections.map((section) => section.points.map((point) => point.distanceNm)), [[1]]);
    assert.deepEqual(buildAirspaceSections(profile, null), []);
    assert.deepEqual(buildAirspaceSections(null, hitsAt([0, [zone]])), []);
  });

  test('clé, étiquette, sorte', () => {
    const long = 'FRANCE   TMA PARIS PARTIE NORD EST BIS';
    for (const [label, props, extra, key, name, kind] of [
      ['_id d’abord', { _id: 'a1', name: 'X' }, { id: 7 }, 'a1', 'X', 'other'],
      ['puis l’id de l’objet', { name: 'CTR LYON', type: 'CTR' }, { id: 7 }, '7', 'CTR LYON', 'controlled'],
      ['sinon nom, type, classe et limites', { type: 'danger', lowerLimit: 'SFC', upperLimit: 'FL 065' }, {}, 'ASP|danger||SFC|FL 065', 'danger', 'regulated'],
      ['« FRANCE » ôté, coupé à 27 + …', { name: long, class: 'e' }, {}, `${long}||e||1000`, 'TMA PARIS PARTIE NORD EST B…', 'controlled'],
      ['28 caractères gardés', { name: 'A'.repeat(28), type: 'FIR', class: 'G' }, {}, `${'A'.repeat(28)}|FIR|G||1000`, 'A'.repeat(28), 'other'],
      ['sans nom ni type', {}, {}, 'ASP||||1000', 'ASP', 'other'],
    ]) {
      const [section] = buildAirspaceSections([sample(0, 0)], hitsAt([0, [feature({ upperLimit: '1000', ...props }, extra)]]));
      assert.deepEqual([section.key, section.label, section.kind], [key, name, kind], label);
    }
  });

  test('style des propriétés d’affichage', () => {
    const styleOf = (props) => buildAirspaceSections([sample(0, 0)], hitsAt([0, [feature({ upperLimit: '1000', ...props })]]))[0].style;
    assert.deepEqual(styleOf({}), {
      fill: '#aaaaaa', fillOpacity: 0, stroke: '#aaaaaa', strokeWidth: 0.6, dash: null, band: null, hatch: false,
    });
    assert.deepEqual(styleOf({ type: 'RESTRICTED', _fc: '#ff0000', _fo: 0.2, _lc: '#880000', _lw: 2, _dg: 'tra_tsa' }), {
      fill: '#ff0000', fillOpacity: 0.2, stroke: '#880000', strokeWidth: 2, dash: [6, 4],
      band: { color: '#b32614', opacity: 0.18, width: 7 }, hatch: true,
    });
    assert.deepEqual(styleOf({ type: 'DANGER', _fc: '#0000aa', _lw: 0.2, _dg: 'd' }), {
      fill: '#0000aa', fillOpacity: 0, stroke: '#0000aa', strokeWidth: 0.6, dash: [6, 3],
      band: { color: '#00008b', opacity: 0.12, width: 14 }, hatch: false,
    });
    assert.equal(styleOf({ type: 'PROHIBITED' }).hatch, true);
    for (const [group, dash] of [['e', [10, 5]], ['f', [4, 6]], ['tmz', [2, 6]], ['fir', [16, 6]], ['awy', [10, 6]], ['adiz', [8, 5]], ['x', null]]) {
      assert.deepEqual(styleOf({ _dg: group }).dash, dash, group);
    }
  });
});

describe('résumé et sol dessiné', () => {
  test('résumé du profil, gardé pour la même liste', () => {
    const profile = [sample(0, 300), sample(12, 1800), sample(24, 1200)];
    const summary = summarizeProfile(profile);
    assert.deepEqual(summary, { totalNm: 24, maxAltFt: 1800, clearanceFt: 700, samples: 3 });
    assert.equal(summarizeProfile(profile), summary);
    assert.deepEqual(summarizeProfile([]), { totalNm: 0, maxAltFt: 0, clearanceFt: 2500, samples: 0 });
    assert.deepEqual(summarizeProfile(null), { totalNm: 0, maxAltFt: 0, clearanceFt: 2500, samples: 0 });
    assert.deepEqual(summarizeProfile([sample(0, undefined), sample(3, -40)]), { totalNm: 3, maxAltFt: 0, clearanceFt: 2500, samples: 2 });
  });

  test('altitude du sol dessiné : 0 sur l’eau, 0 sans altitude', () => {
    assert.equal(profileTerrainAltitudeFt(sample(0, 1200, { surfaceType: 'water' })), 0);
    assert.equal(profileTerrainAltitudeFt(sample(0, 1200)), 1200);
    assert.equal(profileTerrainAltitudeFt(sample(0, Number.NaN)), 0);
    assert.equal(profileTerrainAltitudeFt(null), 0);
  });
});

const square = (west, south, size) => [[west, south], [west + size, south], [west + size, south + size], [west, south + size], [west, south]];
const lake = { type: 'Feature', geometry: { type: 'Polygon', coordinates: [square(0, 0, 10), square(4, 4, 2)] } };

describe('eau de la carte', () => {
  test('point dans l’eau : trou exclu, multipolygone, sommet non fini sauté, autre géométrie', () => {
    const broken = { geometry: { type: 'Polygon', coordinates: [[[0, 0], [10, 0], [Number.NaN, 5], [10, 10], [0, 10], [0, 0]]] } };
    const multi = { geometry: { type: 'MultiPolygon', coordinates: [[square(0, 0, 1)], [square(5, 5, 1)]] } };
    for (const [label, water, lng, lat, expected] of [
      ['dans le lac', lake, 2, 2, true],
      ['dans l’île', lake, 5, 5, false],
      ['hors du lac', lake, 11, 2, false],
      ['sommet NaN sauté', broken, 9, 5, true],
      ['seconde partie', multi, 5.5, 5.5, true],
      ['entre les parties', multi, 3, 3, false],
      ['ligne', { geometry: { type: 'LineString', coordinates: square(0, 0, 10) } }, 2, 2, false],
      ['coordonnée non finie', lake, Number.NaN, 2, false],
      ['sans géométrie', {}, 2, 2, false],
    ]) {
      assert.equal(waterFeatureContainsPoint(water, lng, lat), expected, label);
    }
  });

  function renderer({ layers, features = {}, failing = [] }) {
    const queried = [];
    return {
      queried,
      getStyle: () => ({ layers }),
      querySourceFeatures(source, options) {
        queried.push([source, options.sourceLayer]);
        if (failing.includes(source)) throw new Error('source absente');
        return features[source] ?? [];
      },
    };
  }

  test('stations sous l’eau marquées sur des copies, sources des couches d’eau seulement', () => {
    const map = renderer({
      layers: [
        { id: 'water', type: 'fill', source: 'oaci', 'source-layer': 'water' },
        { id: 'd_fr_water', type: 'fill', source: 'd_fr', 'source-layer': 'hydro' },
        { id: 'lakes', type: 'fill', source: 'oaci', 'source-layer': 'water' },
        { id: 'w_water', type: 'line', source: 'lines', 'source-layer': 'water' },
        { id: 'waterway', type: 'fill', source: 'rivers', 'source-layer': 'rivers' },
        { id: 'x_water', type: 'fill', source: 'broken' },
      ],
      features: { oaci: [lake] },
      failing: ['broken'],
    });
    const profile = [
      { lat: 2, lng: 2, distanceNm: 0, altitudeFt: 300 },
      { lat: 5, lng: 5, distanceNm: 1, altitudeFt: 300 },
      { lat: 20, lng: 20, distanceNm: 2, altitudeFt: 300, surfaceType: 'water' },
      { lat: Number.NaN, lng: 2, distanceNm: 3, altitudeFt: 300 },
    ];
    const classified = classifyProfileSurfaceTypes(profile, map);
    assert.deepEqual(map.queried, [['oaci', 'water'], ['d_fr', 'water'], ['broken', 'water']]);
    assert.deepEqual(classified.map((entry) => entry.surfaceType ?? 'land'), ['water', 'land', 'water', 'land']);
    assert.equal(profile[0].surfaceType, undefined, 'le profil donné n’est pas touché');
    assert.equal(classified[1], profile[1]);
    assert.deepEqual(waterSurfaceIntervals(classified), [{ fromNm: 0, toNm: 0.5 }, { fromNm: 1.5, toNm: 2.5 }]);
  });

  test('sans couche d’eau, sans objet chargé, rien qui change : le même profil', () => {
    const profile = [{ lat: 30, lng: 30, distanceNm: 0, altitudeFt: 10 }];
    assert.equal(classifyProfileSurfaceTypes(profile, renderer({ layers: [] })), profile);
    assert.equal(classifyProfileSurfaceTypes(profile, renderer({ layers: [{ id: 'water', type: 'fill', source: 'o' }] })), profile);
    assert.equal(classifyProfileSurfaceTypes(profile, renderer({ layers: [{ id: 'water', type: 'fill', source: 'o' }], features: { o: [lake] } })), profile);
    assert.equal(classifyProfileSurfaceTypes(profile, { getStyle: () => { throw new Error('style absent'); } }), profile);
    assert.equal(classifyProfileSurfaceTypes(profile, null), profile);
  });

  test('étendues d’eau entre stations', () => {
    const at = (...kinds) => kinds.map((kind, index) => ({ distanceNm: index, ...(kind === 'w' ? { surfaceType: 'water' } : {}) }));
    for (const [label, profile, expected] of [
      ['terre, eau, eau, terre', at('l', 'w', 'w', 'l'), [{ fromNm: 0.5, toNm: 2.5 }]],
      ['eau au départ', at('w', 'l', 'l'), [{ fromNm: 0, toNm: 0.5 }]],
      ['deux lacs séparés', at('w', 'l', 'w'), [{ fromNm: 0, toNm: 0.5 }, { fromNm: 1.5, toNm: 2 }]],
      ['eau partout', at('w', 'w'), [{ fromNm: 0, toNm: 1 }]],
      ['une station d’eau isolée', at('l', 'w', 'l'), [{ fromNm: 0.5, toNm: 1.5 }]],
      ['terre partout', at('l', 'l', 'l'), []],
      ['une seule station', at('w'), []],
      ['rien', null, []],
    ]) {
      assert.deepEqual(waterSurfaceIntervals(profile), expected, label);
    }
  });
});
