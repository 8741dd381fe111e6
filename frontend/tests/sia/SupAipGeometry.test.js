import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { performance } from 'node:perf_hooks';

import {
  circleFeature, featuresBounds, parseCoordinate, parseSupAipZones,
} from '../../src/js/sia/SupAipGeometry.js';
import { distNM, trueBearing } from '../../src/js/utils/geo.js';
// Générateur à graine : un échec se rejoue à l'identique.
import { seededRandom, supAipCorpus } from '../../../tools/make-supaip-corpus.mjs';

const fixture = (name) => readFileSync(new URL(`./fixtures/supaip/${name}`, import.meta.url), 'utf8');
const SUP_206 = fixture('sup-206-26.txt');
// Servi aussi par le pair du site des SUP AIP : un seul exemplaire, avec les fixtures des pairs.
const SUP_208 = readFileSync(new URL('../../../tests/peers/fixtures/supaip-208-26.txt', import.meta.url), 'utf8');
const SUP_005 = fixture('sup-005-26.txt');

const dms = (d, m = 0, s = 0) => d + m / 60 + s / 3600;
const near = (actual, expected, tolerance, label) => {
  assert.ok(Math.abs(actual - expected) <= tolerance, `${label} : ${actual} au lieu de ${expected} ± ${tolerance}`);
};
const ringOf = (feature) => feature.geometry.coordinates[0];
const pointOf = ([lng, lat]) => ({ lat, lng });
const limitsOf = (feature) => {
  const p = feature.properties;
  return [p.lowerLimit, p.upperLimit, p.lowerFt, p.upperFt, p.lowerRef, p.upperRef];
};

// Une fiche d'une zone : nom, triangle, limites verticales données.
const TRIANGLE = "45°00'00''N 005°00'00''E - 45°10'00''N 005°10'00''E - 45°00'00''N 005°20'00''E";
const sheet = (levels, lateral = TRIANGLE, name = 'ZRT ESSAI') => `${name}\nLimites latérales :\n${lateral}\nLimites verticales :\n${levels}\n`;

test('coordonnées : formes lues, refusées, coupées sur deux lignes', () => {
  const cases = [
    ['DMS coupée par un saut de ligne', "043°12'57.00''\nN,002°18'31.00'' E", { lat: dms(43, 12, 57), lng: dms(2, 18, 31) }],
    ['compacte sans secondes', '4359N00311E', { lat: dms(43, 59), lng: dms(3, 11) }],
    ['compacte avec secondes', 'PSN 484749N 0074909E', { lat: dms(48, 47, 49), lng: dms(7, 49, 9) }],
    ['compacte sud et ouest, secondes décimales', '333015,5S 0704010W', { lat: -dms(33, 30, 15.5), lng: -dms(70, 40, 10) }],
    ['minutes décimales à virgule, ouest', "43°12,5' N ; 001°30,25' W", { lat: dms(43, 12.5), lng: -dms(1, 30.25) }],
    ['guillemets typographiques', '43°12’57″N 002°18’31″E', { lat: dms(43, 12, 57), lng: dms(2, 18, 31) }],
    ['secondes au guillemet droit', '48°18\'00" N 004°38\'00" W', { lat: dms(48, 18), lng: -dms(4, 38) }],
    ['la première invalide est passée', "43°75'00''N 005°00'00''E puis 44°00'00''N 005°00'00''E", { lat: 44, lng: 5 }],
    ['minutes de 75 refusées', "43°75'00'' N 005°00'00'' E", null],
    ['secondes de 60 refusées', "43°12'60''N 005°00'00''E", null],
    ['latitude au-delà de 90', "95°00'00''N 010°00'00''E", null],
    ['longitude au-delà de 180', "45°00'N 181°00'E", null],
    ['horaire sans coordonnée', '0600 à 1830', null],
    ['rien', '', null],
  ];
  for (const [label, text, expected] of cases) {
    const actual = parseCoordinate(text);
    if (expected === null) {
      assert.equal(actual, null, label);
      continue;
    }
    assert.ok(actual, label);
    near(actual.lat, expected.lat, 1e-9, `${label} (latitude)`);
    near(actual.lng, expected.lng, 1e-9, `${label} (longitude)`);
  }
});

test('SUP 206/26 : trois colonnes, arcs anti-horaires de 3,5 NM', () => {
  const meta = { number: '206/26', title: 'ZRT DEDA', validFrom: '2026-01-12', validTo: '2026-01-23', url: 'https://example.test/206.pdf' };
  const { features, warnings } = parseSupAipZones(SUP_206, meta);
  assert.deepEqual(warnings, []);
  assert.deepEqual(features.map((f) => [f.properties.zoneIndex, f.properties.zone, ...limitsOf(f)]), [
    [0, 'ZRT DEDA ALPHA LOW', 'SFC', '3000 ft AMSL', 0, 3000, 'SFC', 'AMSL'],
    [1, 'ZRT DEDA ALPHA HIGH', '3000 ft AMSL', 'FL 065', 3000, 6500, 'AMSL', 'FL'],
    [2, 'ZRT DEDA BRAVO', 'SFC', 'FL 065', 0, 6500, 'SFC', 'FL'],
  ]);
  const { properties } = features[0];
  assert.deepEqual(
    [properties.supAip, properties.title, properties.validFrom, properties.validTo, properties.url, properties.shape, properties.approximate, properties.exclusion],
    ['206/26', 'ZRT DEDA', '2026-01-12', '2026-01-23', 'https://example.test/206.pdf', 'polygon', false, ''],
  );

  // Sommet de départ, 59 points d'arc sur environ 298°, sommet d'arrivée, point de fermeture.
  const ring = ringOf(features[0]);
  assert.equal(ring.length, 62);
  assert.deepEqual(ring[0], ring[61]);
  assert.deepEqual(ring[0], [4.148333, 43.555278]);
  assert.deepEqual(ring[60], [4.121111, 43.612222]);
  const centre = { lat: 43.6, lng: 4.2 };
  const arc = ring.slice(1, 60).map(pointOf);
  for (const point of arc) near(distNM(centre, point), 3.5, 0.001, 'rayon de l’arc');
  // Sens anti-horaire : chaque relèvement depuis le centre diminue d'un pas de moins de 5°.
  const bearings = [pointOf(ring[0]), ...arc, pointOf(ring[60])].map((p) => trueBearing(centre, p));
  for (let i = 1; i < bearings.length; i += 1) {
    const step = (bearings[i - 1] - bearings[i] + 360) % 360;
    assert.ok(step > 4.5 && step <= 5, `pas ${i} : ${step}°`);
  }
  assert.ok(Math.max(...arc.map((p) => p.lat)) > centre.lat + 3.49 / 60, 'l’arc passe au nord du centre');
});

test('SUP 208/26 : quatre colonnes sur trois pages, dix zones dans l’ordre', () => {
  const { features, warnings } = parseSupAipZones(SUP_208, { number: '208/26' });
  assert.deepEqual(warnings, []);
  assert.deepEqual(features.map((f) => [f.properties.zoneIndex, f.properties.zone, ...limitsOf(f), f.properties.exclusion]), [
    [0, 'ZRT GARDON 1', 'SFC', 'FL 115', 0, 11500, 'SFC', 'FL', ''],
    [1, 'ZRT GARDON 2', '3500 ft AMSL', 'FL 115', 3500, 11500, 'AMSL', 'FL', ''],
    [2, 'ZRT GARDON 3', '1000 ft ASFC', '3500 ft AMSL', 1000, 3500, 'ASFC', 'AMSL', 'LF R 11A SAINT CHRISTOL'],
    [3, 'ZRT GARDON 4', 'FL 065', 'FL 115', 6500, 11500, 'FL', 'FL', ''],
    [4, 'ZRT COSTIERES 1', 'SFC', '3500 ft AMSL', 0, 3500, 'SFC', 'AMSL', ''],
    [5, 'ZRT COSTIERES 2', 'GND', '2000 ft AGL', 0, 2000, 'SFC', 'ASFC', ''],
    [6, 'TSA VISTRENQUE', 'FL 115', 'FL 195', 11500, 19500, 'FL', 'FL', "LF R 190 NIMES lorsqu'elles sont actives"],
    [7, 'TSA VIDOURLE', 'SFC', '900 m AMSL', 0, 2953, 'SFC', 'AMSL', ''],
    [8, 'Secteur UZEGE NORD', 'FL 195', 'UNL', 19500, null, 'FL', 'UNL', ''],
    [9, 'Secteur UZEGE SUD', 'SFC', 'FL 065', 0, 6500, 'SFC', 'FL', ''],
  ]);
  // Les cercles des dispositions complémentaires, hors tableau, ne sont pas des zones.
  assert.ok(features.every((f) => f.properties.shape === 'polygon'));
  // Arc horaire de 5 NM autour de Nîmes Garons, du nord à l'est : 17 points entre les sommets.
  const garons = { lat: dms(43, 45, 26), lng: dms(4, 24, 58) };
  const ring = ringOf(features[2]);
  assert.equal(ring.length, 21);
  for (const point of ring.slice(1, 18)) near(distNM(garons, pointOf(point)), 5, 0.001, 'rayon de l’arc horaire');
  near(trueBearing(garons, pointOf(ring[1])), 5, 0.01, 'premier point de l’arc');
});

test('SUP 005/26 : fiche en minuscules, secondes au guillemet, longitudes ouest', () => {
  const { features, warnings } = parseSupAipZones(SUP_005, { number: '005/26' });
  assert.deepEqual(warnings, []);
  assert.equal(features.length, 1);
  assert.deepEqual([features[0].properties.zone, ...limitsOf(features[0])], ['ZRT CROZON', 'SFC', '4000 ft AMSL', 0, 4000, 'SFC', 'AMSL']);
  const ring = ringOf(features[0]);
  assert.equal(ring.length, 8);
  assert.deepEqual(ring[0], [-4.633333, 48.3]);
  assert.ok(ring.every(([lng]) => lng < -4));
});

test('issues des textes : cercles, frontières, exclusions, noms introuvables', () => {
  const viewMap = 'Voir carte en annexe.';
  const swiss = "46°30'00''N 006°10'00''E - 46°25'00''N 006°25'00''E puis la frontière franco-suisse jusqu'à 46°20'00''N 006°05'00''E";
  const cases = [
    {
      label: 'cercle seul, niveaux inversés',
      text: "ZRT ALBION\nLIMITES LATÉRALES\nCercle de 2.5 NM de rayon centré sur 44°03'00''N 005°30'00''E\nLIMITES VERTICALES\nFL 115 / SFC\n",
      zones: [['ZRT ALBION', 'circle', 'SFC', 'FL 115', 0, 11500]],
      warnings: [],
      radius: { centre: { lat: 44.05, lng: 5.5 }, nm: 2.5 },
    },
    {
      label: 'carte seule puis frontière',
      text: `LIMITES LATÉRALES ET VERTICALES\nZRT LEMAN 1\nZRT LEMAN 2\nLIMITES LATÉRALES\n${viewMap}\nLIMITES LATÉRALES\n${swiss}\nLIMITES VERTICALES\nSFC / FL 065\nLIMITES VERTICALES\nSFC / FL 065\n`,
      zones: [['ZRT LEMAN 2', 'polygon', 'SFC', 'FL 065', 0, 6500]],
      warnings: [{ zone: 'ZRT LEMAN 1', code: 'no-geometry' }, { zone: 'ZRT LEMAN 2', code: 'border' }],
      approximate: [true],
    },
    {
      label: 'noms introuvables : zones gardées sans nom',
      text: `Bloc A, bloc B\nLIMITES LATÉRALES\n${TRIANGLE}\nLIMITES LATÉRALES\n${TRIANGLE}\nLIMITES VERTICALES\nSFC / 1000 ft ASFC\nLIMITES VERTICALES\nSFC / 2000 ft ASFC\n`,
      zones: [['', 'polygon', 'SFC', '1000 ft ASFC', 0, 1000], ['', 'polygon', 'SFC', '2000 ft ASFC', 0, 2000]],
      warnings: [{ zone: '', code: 'names' }],
    },
    {
      label: 'un seul bloc vertical pour deux zones',
      text: `LIMITES LATÉRALES ET VERTICALES\nZRT NORD\nZRT SUD\nLIMITES LATÉRALES\n${TRIANGLE}\nLIMITES LATÉRALES\n${TRIANGLE}\nLIMITES VERTICALES\n1500 ft AMSL / FL 095\n`,
      zones: [['ZRT NORD', 'polygon', '1500 ft AMSL', 'FL 095', 1500, 9500], ['ZRT SUD', 'polygon', '1500 ft AMSL', 'FL 095', 1500, 9500]],
      warnings: [],
    },
    {
      label: 'blocs verticaux en nombre différent : pas de limites',
      text: `LIMITES LATÉRALES ET VERTICALES\nZRT A1\nZRT A2\nZRT A3\nLIMITES LATÉRALES\n${TRIANGLE}\nLIMITES LATÉRALES\n${TRIANGLE}\nLIMITES LATÉRALES\n${TRIANGLE}\nLIMITES VERTICALES\nSFC / FL 065\nLIMITES VERTICALES\nSFC / FL 065\n`,
      zones: [['ZRT A1', 'polygon', '', '', null, null], ['ZRT A2', 'polygon', '', '', null, null], ['ZRT A3', 'polygon', '', '', null, null]],
      warnings: [],
    },
    {
      label: 'fiches successives, tirets entre niveaux',
      text: `${sheet('SFC – 3300 ft AMSL', TRIANGLE, 'Zone VALENCE 1')}Activité : largages.\n${sheet('3300 ft AMSL – FL100', TRIANGLE, 'Zone VALENCE 2')}`,
      zones: [['Zone VALENCE 1', 'polygon', 'SFC', '3300 ft AMSL', 0, 3300], ['Zone VALENCE 2', 'polygon', '3300 ft AMSL', 'FL 100', 3300, 10000]],
      warnings: [],
    },
    {
      label: 'habillage de page entre les noms et le tableau',
      text: `LIMITES LATÉRALES ET VERTICALES\nZRT ARGONNE 1\nZRT ARGONNE 2\nSUP AIP N° 112/26\nPage 2/3 FR\nDate de publication : 05 MARS 2026\n© SIA\nInternet : www.sia.aviation-civile.gouv.fr\nLIMITES LATÉRALES\n${TRIANGLE}\nLIMITES LATÉRALES\n${TRIANGLE}\nLIMITES VERTICALES\nSFC / FL 065\nLIMITES VERTICALES\nSFC / FL 065\n`,
      zones: [['ZRT ARGONNE 1', 'polygon', 'SFC', 'FL 065', 0, 6500], ['ZRT ARGONNE 2', 'polygon', 'SFC', 'FL 065', 0, 6500]],
      warnings: [],
    },
    {
      label: 'fiche sans nom après une autre : ses niveaux lus ne deviennent pas un nom',
      text: `${sheet('SFC / FL 065', TRIANGLE, 'ZRT OISANS')}${sheet('FL 065 / FL 115', TRIANGLE, '')}`,
      zones: [['ZRT OISANS', 'polygon', 'SFC', 'FL 065', 0, 6500], ['', 'polygon', 'FL 065', 'FL 115', 6500, 11500]],
      warnings: [{ zone: '', code: 'names' }],
    },
    {
      label: 'marqueur vertical avant tout tableau ignoré',
      text: `Les LIMITES VERTICALES sont données en pieds.\n${sheet('SFC / FL 065')}`,
      zones: [['ZRT ESSAI', 'polygon', 'SFC', 'FL 065', 0, 6500]],
      warnings: [],
    },
    {
      label: 'aller-retour A - B - A : pas de polygone',
      text: sheet('SFC / FL 065', "45°00'00''N 005°00'00''E - 45°10'00''N 005°10'00''E - 45°00'00''N 005°00'00''E"),
      zones: [],
      warnings: [{ zone: 'ZRT ESSAI', code: 'no-geometry' }],
    },
    {
      label: 'sans marqueur',
      text: `Objet : ${TRIANGLE} SFC / FL 065`,
      zones: [],
      warnings: [],
    },
  ];
  for (const { label, text, zones, warnings, radius, approximate } of cases) {
    const result = parseSupAipZones(text);
    assert.deepEqual(result.warnings, warnings, label);
    assert.deepEqual(result.features.map((f) => [f.properties.zone, f.properties.shape, ...limitsOf(f).slice(0, 4)]), zones, label);
    assert.deepEqual(result.features.map((f) => f.properties.zoneIndex), zones.map((_, i) => i), label);
    if (approximate) assert.deepEqual(result.features.map((f) => f.properties.approximate), approximate, label);
    if (radius) {
      const ring = ringOf(result.features[0]);
      assert.equal(ring.length, 73, label);
      for (const point of ring) near(distNM(radius.centre, pointOf(point)), radius.nm, 0.001, label);
    }
  }
  // Réponse sans texte ou méta absente : rien, sans erreur.
  for (const input of [null, undefined, 42, {}]) assert.deepEqual(parseSupAipZones(input, null), { features: [], warnings: [] });
});

test('centres annoncés : PSN compact, arc horaire coupé, unités de rayon', () => {
  const cases = [
    ['cercle centré sur PSN compact', 'Cercle de 1.5 NM de rayon centré sur PSN 484749N 0074909E', { lat: dms(48, 47, 49), lng: dms(7, 49, 9) }, 1.5, 73],
    ['cercle en kilomètres', "cercle de 5,556 km de rayon centré sur 45°00'00''N 005°00'00''E", { lat: 45, lng: 5 }, 3, 73],
    ['cercle en mètres', "cercle de 926 m de rayon centré sur le point 45°00'00''N 005°00'00''E", { lat: 45, lng: 5 }, 0.5, 73],
  ];
  for (const [label, lateral, centre, nm, points] of cases) {
    const { features } = parseSupAipZones(sheet('SFC / FL 065', lateral));
    assert.equal(features.length, 1, label);
    const ring = ringOf(features[0]);
    assert.equal(ring.length, points, label);
    for (const point of ring) near(distNM(centre, pointOf(point)), nm, 0.001, label);
  }

  // Arc horaire « centré sur PSN » dont la coordonnée du centre est coupée en deux lignes ; l'arc
  // ferme l'anneau (dernier sommet vers le premier).
  const centre = { lat: 45, lng: 5 };
  const start = "45°05'00''N 005°00'00''E";
  const east = "45°00'00''N 005°07'04''E";
  const arcText = `${start} - ${east} puis arc de cercle horaire de 5 NM de rayon centré sur PSN 45°00'00''N\n005°00'00''E jusqu'au point de départ.`;
  const { features } = parseSupAipZones(sheet('SFC / FL 065', arcText));
  const ring = ringOf(features[0]);
  // Du point est (relèvement 89,96°) au point nord par le sud et l'ouest : 270,04° en 55 pas.
  assert.equal(ring.length, 2 + 54 + 1);
  for (const point of ring.slice(2, 56)) near(distNM(centre, pointOf(point)), 5, 0.001, 'arc coupé');
  assert.ok(ring.some(([, lat]) => lat < 45 - 4.9 / 60), 'l’arc passe au sud');
});

test('exclusion : préfixes et ponctuation retirés', () => {
  const cases = [
    ['à l\'exclusion de : - la RMZ de Valence LFLU', 'la RMZ de Valence LFLU'],
    ['à l’exclusion de la LF R 11A SAINT CHRISTOL', 'LF R 11A SAINT CHRISTOL'],
    ['a l\'exclusion du secteur ouest', 'secteur ouest'],
    ['À l\'exclusion de l\'ATZ de Pierrelatte', 'ATZ de Pierrelatte'],
    ['puis retour au point de départ.', ''],
  ];
  for (const [tail, expected] of cases) {
    const { features } = parseSupAipZones(sheet('SFC / FL 065', `${TRIANGLE}, ${tail}`));
    assert.equal(features[0].properties.exclusion, expected, tail);
  }
});

test('niveaux : formes lues, conversions et rangement plancher puis plafond', () => {
  const cases = [
    ['SFC/FL 115', ['SFC', 'FL 115', 0, 11500, 'SFC', 'FL']],
    ['FL 115 / SFC', ['SFC', 'FL 115', 0, 11500, 'SFC', 'FL']],
    ['GND - 1500 ft AGL', ['GND', '1500 ft AGL', 0, 1500, 'SFC', 'ASFC']],
    ['fl065/fl115', ['FL 065', 'FL 115', 6500, 11500, 'FL', 'FL']],
    ['1000 m AMSL / FL 195', ['1000 m AMSL', 'FL 195', 3281, 19500, 'AMSL', 'FL']],
    ['FL 195 / UNLTD', ['FL 195', 'UNL', 19500, null, 'FL', 'UNL']],
    ['UNL / FL 195', ['FL 195', 'UNL', 19500, null, 'FL', 'UNL']],
    ['2500FT MSL — 4500 ft', ['2500 ft MSL', '4500 ft', 2500, 4500, 'AMSL', 'AMSL']],
    ['3300 ft AMSL – FL100', ['3300 ft AMSL', 'FL 100', 3300, 10000, 'AMSL', 'FL']],
    ['SFC\n/\n3500 ft\nAMSL', ['SFC', '3500 ft AMSL', 0, 3500, 'SFC', 'AMSL']],
    ['Voir carte', ['', '', null, null, '', '']],
  ];
  for (const [levels, expected] of cases) {
    const { features } = parseSupAipZones(sheet(levels));
    assert.deepEqual(limitsOf(features[0]), expected, levels);
  }
});

test('cercle de 5 NM : 10 NM du sud au nord ; emprise des anneaux', () => {
  const centre = { lat: 45, lng: 5 };
  const circle = circleFeature(centre, 5, { kind: 'notam' });
  const ring = ringOf(circle);
  assert.equal(ring.length, 73);
  assert.deepEqual(ring[0], ring[72]);
  assert.deepEqual(circle.properties, { kind: 'notam' });
  const lats = ring.map(([, lat]) => lat);
  near(distNM({ lat: Math.min(...lats), lng: 5 }, { lat: Math.max(...lats), lng: 5 }), 10, 0.001, 'diamètre');

  assert.equal(featuresBounds([]), null);
  assert.equal(featuresBounds(undefined), null);
  const { features } = parseSupAipZones(SUP_206);
  const [[west, south], [east, north]] = featuresBounds([...features, circle]);
  const all = [...features, circle].flatMap(ringOf);
  assert.deepEqual([west, south, east, north], [
    Math.min(...all.map((p) => p[0])), Math.min(...all.map((p) => p[1])),
    Math.max(...all.map((p) => p[0])), Math.max(...all.map((p) => p[1])),
  ]);
  near(east, 5 + 5 / 60 / Math.cos((45 * Math.PI) / 180), 0.001, 'bord est du cercle');
});

// Des textes longs et hostiles se lisent en temps linéaire : quelques millisecondes ici, des
// secondes dès qu'une expression revient en arrière sur chaque blanc ou chaque mot répété.
test('textes hostiles : lecture en temps linéaire', () => {
  const size = 100000;
  const cases = [
    ['longue suite de blancs après une latitude', "43°12'N" + ' '.repeat(size) + 'x'],
    ['blancs et sauts de ligne après le séparateur', "43°12'N ," + ' \n'.repeat(size / 2) + 'x'],
    ['latitudes sans longitude', "43°12' N ".repeat(size / 9)],
    ['annonces d’arc sans centre', `LIMITES LATÉRALES ${'arc de cercle horaire de 3 NM de '.repeat(size / 34)}centré sur 45°00'00''N 005°00'00''E`],
    ['« centré sur » répété', `LIMITES LATÉRALES ${'centré sur le point '.repeat(size / 20)}45°00'00''N 005°00'00''E`],
    ['préfixes de zone répétés', `${'ZRT '.repeat(size / 4)}\nLIMITES LATÉRALES ${TRIANGLE}`],
    ['niveau interminable', `LIMITES LATÉRALES ${TRIANGLE} LIMITES VERTICALES SFC / ${'1'.repeat(size)}`],
  ];
  for (const [label, text] of cases) {
    const started = performance.now();
    parseCoordinate(text);
    parseSupAipZones(text);
    const elapsedMs = performance.now() - started;
    assert.ok(elapsedMs < 1000, `${label} : ${elapsedMs.toFixed(0)} ms`);
  }
});


function cutLines(text, random) {
  let out = '';
  for (const ch of text) {
    if (ch === '\n' && random() < 0.3) out += ' ';
    else out += ch;
    if (random() < 0.04) out += '\n';
  }
  return out;
}

function assertNoNaN(features, where) {
  for (const feature of features) {
    const ring = ringOf(feature);
    assert.ok(ring.length >= 4, where);
    assert.deepEqual(ring[0], ring[ring.length - 1], where);
    for (const [lng, lat] of ring) assert.ok(Number.isFinite(lng) && Number.isFinite(lat), `${where} : ${lng}, ${lat}`);
    const { lowerFt, upperFt, zoneIndex } = feature.properties;
    for (const value of [lowerFt, upperFt]) assert.ok(value === null || Number.isFinite(value), where);
    assert.ok(Number.isInteger(zoneIndex), where);
  }
  const bounds = featuresBounds(features);
  if (bounds) assert.ok(bounds.flat().every(Number.isFinite), where);
}

test('propriété : aucun NaN ne sort du lecteur, lignes coupées au hasard', () => {
  const fixtures = [SUP_206, SUP_208, SUP_005, sheet('SFC / FL 065', "cercle de 2.5 NM de rayon centré sur 44°03'00''N 005°30'00''E")];
  const random = seededRandom(20260112);
  for (const [index, text] of fixtures.entries()) {
    for (let round = 0; round < 150; round += 1) {
      const { features, warnings } = parseSupAipZones(cutLines(text, random));
      assert.ok(Array.isArray(warnings));
      assertNoNaN(features, `texte ${index}, tour ${round}`);
    }
  }
  // Le corpus du banc : tableaux sur plusieurs pages, fiches, arcs, cercles, longues listes.
  let zones = 0;
  for (const { name, text } of supAipCorpus()) {
    for (let round = 0; round < 2; round += 1) {
      const { features } = parseSupAipZones(cutLines(text, random));
      zones += features.length;
      assertNoNaN(features, `${name}, tour ${round}`);
    }
  }
  assert.ok(zones > 1000, `${zones} zones dans le corpus`);
});
