import { afterEach, beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import {
  OSM_RECORD_TTL_MS, VAC_CACHE_NAMESPACE, airfieldCacheKey, airfieldOutline, airfieldOverpassQuery,
  buildAirfieldRunwayModel, displacedThresholdM, forgetAirfieldData, getAirfieldData, loadAirfieldDiagramElements,
  mergeOsmRunwayWays, normalizeOsmRunwayWays, osmSurfaceClass, pickAerodromeField, usageLabel, vacRetryDelayMs,
} from '../../src/js/vac/AirfieldVacManager.js';
import { airfieldFixture } from '../support/airfieldFixtures.js';
import { callsOf, deferred, installBridge, removeBridge, settle } from '../support/fakeBridge.js';

const NNBSP = '\u202f';

const runwayWays = (fixture) => fixture.osm.elements.filter((e) => e.tags?.aeroway === 'runway');
const modelOf = (code) => {
  const fixture = airfieldFixture(code);
  return buildAirfieldRunwayModel(fixture.aerodrome, runwayWays(fixture));
};
const ends = (entry) => entry.ends.map((end) => `${end.designator}:${Math.round(end.displacementM)}`);

// Chemin droit de `lengthM` mètres vers `headingDeg` depuis un point (petits écarts : approximation plane).
function straightWay(ref, from, headingDeg, lengthM, tags = {}) {
  const h = (headingDeg * Math.PI) / 180;
  const dLat = (lengthM * Math.cos(h)) / 111195;
  const dLon = (lengthM * Math.sin(h)) / (111195 * Math.cos((from.lat * Math.PI) / 180));
  return { type: 'way', id: Math.random(), tags: { aeroway: 'runway', ref, ...tags }, geometry: [from, { lat: from.lat + dLat, lon: from.lon + dLon }] };
}

const official = (designator, lengthM, widthM, code, extra = {}) => ({
  designator, dimension: { length: { value: lengthM }, width: { value: widthM } }, surface: { mainComposite: code }, ...extra,
});

describe('modèle de pistes des aérodromes d’essai', () => {
  test('LFNB : trois tronçons contigus font une piste de 1 285 x 30, désignations 12 et 30', () => {
    const fixture = airfieldFixture('LFNB');
    const merged = mergeOsmRunwayWays(runwayWays(fixture));
    assert.equal(merged.length, 1);
    assert.ok(Math.abs(Number(merged[0].tags.length) - 1285) < 1, merged[0].tags.length);
    assert.equal(merged[0].tags.runway, undefined);
    const model = modelOf('LFNB');
    assert.equal(model.length, 1);
    assert.equal(model[0].dimensionText, `1${NNBSP}285 x 30`);
    assert.deepEqual(ends(model[0]), ['12:0', '30:0']);
  });

  test('LFMV : seuils décalés de 200 m (17) et 320 m (35)', () => {
    const [runway] = modelOf('LFMV');
    assert.equal(runway.dimensionText, `1${NNBSP}880 x 45`);
    assert.deepEqual(ends(runway), ['17:200', '35:320']);
    assert.equal(runway.surfaceClass, 'paved');
  });

  test('LFNR : la bande ULM devient 240 x 14, auxiliaire et sans seuils ; les autres pistes restent', () => {
    const model = modelOf('LFNR');
    const byRef = Object.fromEntries(model.map((entry) => [entry.way.tags.ref, entry]));
    const ulm = byRef['16/34 ULM'];
    assert.equal(ulm.dimensionText, `ULM · 240 x 14`);
    assert.equal(ulm.isAuxiliaryRunway, true);
    assert.equal(ulm.usageLabel, 'ULM');
    assert.deepEqual(ulm.ends, []);
    assert.equal(byRef['16/34'].dimensionText, '940 x 60');
    assert.deepEqual(ends(byRef['16/34']), ['16:130', '34:170']);
    assert.equal(byRef['16/34'].isAuxiliaryRunway, false);
    assert.deepEqual(ends(byRef['08/26']), ['08:60', '26:40']);
    assert.ok(model.every((entry) => entry.surfaceClass === 'grass'));
  });

  test('LFNE : six chemins, quatre pistes de base et deux bandes ; la bande revêtue de 15R/33L fait 800 x 15', () => {
    const fixture = airfieldFixture('LFNE');
    const model = modelOf('LFNE');
    assert.equal(model.length, 6);
    const bases = model.filter((entry) => !entry.isSurfaceStrip);
    const strips = model.filter((entry) => entry.isSurfaceStrip);
    assert.deepEqual(bases.map((entry) => entry.way.tags.ref).sort(), ['07/25', '15/33 ULM', '15L/33R', '15R/33L']);
    assert.deepEqual(strips.map((entry) => entry.way.tags.ref).sort(), ['07/25', '15R/33L']);
    // Les bandes viennent après les pistes ordinaires.
    assert.deepEqual(model.map((entry) => entry.isSurfaceStrip), [false, false, false, false, true, true]);
    const pavedStrip = strips.find((entry) => entry.way.tags.ref === '15R/33L');
    assert.deepEqual([pavedStrip.widthM, pavedStrip.lengthM, pavedStrip.surfaceClass], [15, 800, 'paved']);
    assert.deepEqual(pavedStrip.ends, []);
    // La correction ne touche pas la piste en herbe de même référence.
    const grass = bases.find((entry) => entry.way.tags.ref === '15R/33L');
    assert.deepEqual([grass.widthM, grass.lengthM], [60, 1000]);
    assert.deepEqual(ends(grass), ['15R:0', '33L:0']);
    const normalized = normalizeOsmRunwayWays(fixture.aerodrome, runwayWays(fixture));
    assert.deepEqual(normalized.map((way) => way.tags.ref), model.map((entry) => entry.way.tags.ref));
  });
});

describe('fusion des tronçons', () => {
  const start = { lat: 45, lon: 2 };
  const cases = [
    {
      label: 'bouts jointifs, même axe : fusion',
      ways: () => {
        const a = straightWay('12/30', start, 120, 500);
        return [a, straightWay('12/30', a.geometry[1], 120, 300)];
      },
      count: 1,
    },
    {
      label: 'parallèles à 0,001° : distincts',
      ways: () => {
        const a = straightWay('12/30', start, 120, 500);
        return [a, straightWay('12/30', { lat: a.geometry[1].lat + 0.001, lon: a.geometry[1].lon }, 120, 300)];
      },
      count: 2,
    },
    {
      label: 'angle vif au point commun : distincts',
      ways: () => {
        const a = straightWay('12/30', start, 120, 500);
        return [a, straightWay('12/30', a.geometry[1], 60, 300)];
      },
      count: 2,
    },
    {
      label: 'surfaces connues et différentes : distincts',
      ways: () => {
        const a = straightWay('12/30', start, 120, 500, { surface: 'grass' });
        return [a, straightWay('12/30', a.geometry[1], 120, 300, { surface: 'asphalt' })];
      },
      count: 2,
    },
    {
      label: 'ULM contre piste ordinaire : distincts',
      ways: () => {
        const a = straightWay('12/30', start, 120, 500);
        return [a, straightWay('12/30', a.geometry[1], 120, 300, { description: 'piste ULM' })];
      },
      count: 2,
    },
    {
      label: 'références différentes : distincts',
      ways: () => {
        const a = straightWay('12/30', start, 120, 500);
        return [a, straightWay('13/31', a.geometry[1], 120, 300)];
      },
      count: 2,
    },
    {
      label: 'chemin d’un seul point : écarté',
      ways: () => [straightWay('12/30', start, 120, 500), { type: 'way', tags: { aeroway: 'runway', ref: '12/30' }, geometry: [start] }],
      count: 1,
    },
  ];
  for (const { label, ways, count } of cases) {
    test(label, () => assert.equal(mergeOsmRunwayWays(ways()).length, count));
  }

  test('la fusion ne modifie pas les chemins reçus', () => {
    const a = straightWay('12/30', start, 120, 500, { runway: 'displaced_threshold' });
    const b = straightWay('12/30', a.geometry[1], 120, 300);
    const before = JSON.stringify([a, b]);
    mergeOsmRunwayWays([a, b]);
    assert.equal(JSON.stringify([a, b]), before);
  });
});

describe('seuil décalé', () => {
  const runway = (length, tora, lda) => ({
    dimension: { length: { value: length } },
    declaredDistance: { ...(tora ? { tora: { value: tora } } : {}), ...(lda ? { lda: { value: lda } } : {}) },
  });
  const cases = [
    ['LDA 1 680 sur 1 880 m', runway(1880, 1880, 1680), 1880, 200],
    ['TORA 2 080, LDA 1 880 sur 1 880 m', runway(1880, 2080, 1880), 1880, 0],
    ['LDA 1 850', runway(1880, 0, 1850), 1880, 30],
    ['LDA 1 849', runway(1880, 0, 1849), 1880, 31],
    ['sans LDA', runway(1880, 1880, 0), 1880, 0],
    ['sans longueur officielle : longueur de la piste', runway(0, 0, 900), 1000, 100],
    ['LDA plus longue que la piste : TORA − LDA', runway(800, 1000, 900), 800, 100],
    ['LDA plus longue, sans TORA', runway(800, 0, 900), 800, 0],
  ];
  for (const [label, official, lengthM, expected] of cases) {
    test(label, () => assert.equal(displacedThresholdM(official, lengthM), expected));
  }
});

describe('pistes parallèles de même numéro', () => {
  const left = { lat: 43.6, lon: 1.36 };
  const right = { lat: 43.6, lon: 1.37 };

  test('surfaces différentes : chaque piste officielle va à la piste de sa surface', () => {
    const aerodrome = { properties: { runways: [official('13L', 900, 60, 2), official('13R', 900, 30, 0)] } };
    const model = buildAirfieldRunwayModel(aerodrome, [
      straightWay('13/31', left, 130, 900, { surface: 'asphalt', width: '30' }),
      straightWay('13/31', right, 130, 900, { surface: 'grass', width: '30' }),
    ]);
    const bySurface = Object.fromEntries(model.map((entry) => [entry.surfaceClass, entry.ends[0].designator]));
    assert.deepEqual(bySurface, { paved: '13R', grass: '13L' });
  });

  test('même surface : les dimensions décident, et les suffixes officiels remplacent les numéros OSM', () => {
    const aerodrome = {
      properties: {
        runways: [
          official('13R', 2370, 45, 0), official('31L', 2370, 45, 0), official('13L', 3500, 45, 0), official('31R', 3500, 45, 0),
        ],
      },
    };
    const model = buildAirfieldRunwayModel(aerodrome, [
      straightWay('13/31', left, 130, 3480, { surface: 'asphalt' }),
      straightWay('13/31', right, 130, 2360, { surface: 'asphalt' }),
    ]);
    const texts = model.map((entry) => [entry.ends.map((end) => end.designator).join('/'), entry.dimensionText]);
    assert.deepEqual(texts.sort(), [['13L/31R', `3${NNBSP}500 x 45`], ['13R/31L', `2${NNBSP}370 x 45`]]);
  });
});

describe('classes de surface et usage', () => {
  test('surface d’une étiquette OSM', () => {
    const cases = [['', null], ['Grass', 'grass'], ['unpaved', 'grass'], ['fine_gravel', 'grass'], ['asphalt', 'paved'],
      ['concrete:plates', 'paved'], ['paving_stones', 'paved'], ['wood', null]];
    for (const [surface, expected] of cases) assert.equal(osmSurfaceClass(surface), expected, surface);
  });

  test('usage d’un chemin', () => {
    const cases = [
      [{ ref: '16/34 ULM' }, 'ULM'], [{ name: 'Ultra-light strip' }, 'ULM'], [{ ultralight: 'designated' }, 'ULM'],
      [{ description: 'Planeurs' }, 'PLANEUR'], [{ glider: 'yes' }, 'PLANEUR'], [{ ref: '16/34', name: 'Ulmer Feld' }, null],
    ];
    for (const [tags, expected] of cases) assert.equal(usageLabel({ tags }), expected, JSON.stringify(tags));
  });
});

test('requête Overpass : les dix-neuf lignes exactes', () => {
  const expected = [
    '[out:json][timeout:25];',
    'is_in(46.179200,-1.195300)->.inside;',
    'area.inside["aeroway"="aerodrome"]->.a1;',
    'way(around:1800,46.179200,-1.195300)["aeroway"="aerodrome"]->.nearby;',
    '.nearby map_to_area->.a2;',
    '(.a1; .a2;)->.fields;',
    '(',
    '  way(pivot.fields);',
    '  rel(pivot.fields);',
    '  .nearby;',
    '  way(area.fields)["aeroway"];',
    '  way(area.fields)["building"];',
    '  node(area.fields)["aeroway"];',
    '  node(area.fields)["windsock"];',
    '  way(around:1800,46.179200,-1.195300)["aeroway"];',
    '  node(around:1800,46.179200,-1.195300)["aeroway"];',
    '  node(around:1800,46.179200,-1.195300)["windsock"];',
    ');',
    'out geom;',
  ].join('\n');
  const query = airfieldOverpassQuery(46.1792, -1.1953);
  assert.equal(query, expected);
  assert.equal(query.split('out geom;').length, 2);
  assert.ok(!/around[^\n]*building/.test(query), 'aucun bâtiment pris au rayon');
});

describe('choix du contour', () => {
  const square = (id, lat, lon, half = 0.005) => ({
    type: 'way', id, tags: { aeroway: 'aerodrome' },
    geometry: [[-1, -1], [1, -1], [1, 1], [-1, 1], [-1, -1]].map(([a, b]) => ({ lat: lat + a * half, lon: lon + b * half })),
  });
  const reference = { lat: 44, lon: 3 };

  test('le contour qui contient le point de référence l’emporte sur un voisin cité avant', () => {
    const neighbour = square('voisin', 44.008, 3.008);
    const own = square('propre', 44.009, 3.009, 0.01);
    assert.equal(pickAerodromeField([neighbour, own], reference).id, 'propre');
  });

  test('sans contour qui le contienne, le centre le plus proche', () => {
    assert.equal(pickAerodromeField([square('loin', 44.05, 3), square('près', 44.02, 3)], reference).id, 'près');
  });

  test('sans contour (ou contour de deux points) : null', () => {
    const line = { type: 'way', tags: { aeroway: 'aerodrome' }, geometry: [reference, { lat: 44.1, lon: 3 }] };
    assert.equal(pickAerodromeField([line, straightWay('12/30', reference, 120, 500)], reference), null);
    assert.equal(pickAerodromeField([], reference), null);
  });

  test('le contour d’un objet aérodrome part de sa position', () => {
    const feature = { geometry: { type: 'Point', coordinates: [3, 44] }, properties: {} };
    const elements = [square('voisin', 44.008, 3.008), square('propre', 44.009, 3.009, 0.01), { type: 'node', lat: 44, lon: 3 }];
    assert.equal(airfieldOutline(feature, elements).id, 'propre');
  });
});

test('délais de nouvelle tentative', () => {
  const cases = [[1, 15000], [2, 30000], [3, 60000], [4, 120000], [5, 120000], [9, 120000], [0, 15000]];
  for (const [failures, expected] of cases) assert.equal(vacRetryDelayMs(failures), expected, `${failures}`);
});

describe('cache des réponses OSM', () => {
  let fetches;
  let originalFetch;
  let answer;
  const DAY_MS = 86_400_000;
  const ARP = { lat: 44.5021, lon: 3.5283 };
  const ELEMENTS = [{ type: 'node', id: 1, lat: 44.5, lon: 3.5, tags: { aeroway: 'windsock' } }];

  beforeEach(() => {
    forgetAirfieldData();
    fetches = [];
    answer = () => new Response(JSON.stringify({ elements: ELEMENTS }), { status: 200 });
    originalFetch = globalThis.fetch;
    globalThis.fetch = async (url, options) => {
      fetches.push({ url: String(url), options });
      return answer(url, options);
    };
  });

  afterEach(() => {
    globalThis.fetch = originalFetch;
    removeBridge();
    forgetAirfieldData();
  });

  test('deux demandes simultanées partagent un seul échange, par la route locale', async () => {
    const calls = installBridge(() => null);
    const gate = deferred();
    answer = () => gate.promise;
    const first = getAirfieldData('LFNB', ARP);
    const second = getAirfieldData('LFNB', ARP);
    await settle();
    gate.resolve(new Response(JSON.stringify({ elements: ELEMENTS }), { status: 200 }));
    const [a, b] = await Promise.all([first, second]);
    assert.equal(fetches.length, 1);
    assert.equal(a, b);
    assert.deepEqual(a.elements, ELEMENTS);
    const url = new URL(fetches[0].url);
    assert.equal(url.origin + url.pathname, 'http://127.0.0.1:14300/overpass');
    assert.equal(url.searchParams.get('data'), airfieldOverpassQuery(ARP.lat, ARP.lon));
    await settle();
    const puts = callsOf(calls, 'db_put_cache');
    assert.equal(puts.length, 1);
    assert.deepEqual([puts[0].args.namespace, puts[0].args.key], [VAC_CACHE_NAMESPACE, 'LFNB']);
    // Ensuite, la mémoire répond.
    await getAirfieldData('LFNB', ARP);
    assert.equal(fetches.length, 1);
  });

  test('un enregistrement stocké de 29 jours sert ; de 31 jours, il est redemandé', async () => {
    let stored = { elements: ELEMENTS, createdAt: Date.now() - 29 * DAY_MS };
    installBridge((name) => (name === 'db_get_cache' ? stored : null));
    const fresh = await getAirfieldData('LFMV', ARP);
    assert.equal(fetches.length, 0);
    assert.deepEqual(fresh.elements, ELEMENTS);
    forgetAirfieldData();
    stored = { elements: [], createdAt: Date.now() - 31 * DAY_MS };
    const renewed = await getAirfieldData('LFMV', ARP);
    assert.equal(fetches.length, 1);
    assert.deepEqual(renewed.elements, ELEMENTS);
    assert.ok(Date.now() - renewed.createdAt < OSM_RECORD_TTL_MS);
  });

  test('un échec atteint l’appelant, sans repli sur l’enregistrement périmé, et la demande suivante repart', async () => {
    installBridge((name) => (name === 'db_get_cache' ? { elements: ELEMENTS, createdAt: 0 } : null));
    answer = () => new Response('{}', { status: 504 });
    await assert.rejects(getAirfieldData('LFNR', ARP), { message: 'Overpass (proxy) HTTP 504' });
    answer = () => new Response(JSON.stringify({}), { status: 200 });
    const record = await getAirfieldData('LFNR', ARP);
    assert.equal(fetches.length, 2);
    assert.deepEqual(record.elements, [], 'un aérodrome sans données OSM donne une liste vide');
  });

  test('chargement pour la fiche : clé, position, et refus sans position finie', async () => {
    installBridge(() => null);
    const feature = { type: 'Feature', geometry: { type: 'Point', coordinates: [3.5283, 44.5021] }, properties: { icao: 'lfnb' } };
    assert.deepEqual(await loadAirfieldDiagramElements(feature), ELEMENTS);
    const keys = [
      [{ ...feature, _sourceProperties: { icaoCode: 'LFNB' }, properties: { icao: 'XXXX' } }, 'LFNB'],
      [{ ...feature, properties: { altIdentifier: 'lf5421' } }, 'LF5421'],
      [{ ...feature, properties: { name: 'Bois de Boulogne' } }, 'BOIS DE BOULOGNE'],
      [{ ...feature, properties: {} }, '44.50210,3.52830'],
    ];
    for (const [value, key] of keys) assert.equal(airfieldCacheKey(value), key);
    for (const coordinates of [[Number.NaN, 44], null, ['a', 'b']]) {
      await assert.rejects(
        loadAirfieldDiagramElements({ geometry: { type: 'Point', coordinates }, properties: { icao: 'LFNB' } }),
        { message: 'Position de l’aérodrome indisponible.' },
      );
    }
    assert.equal(fetches.length, 1);
  });
});
