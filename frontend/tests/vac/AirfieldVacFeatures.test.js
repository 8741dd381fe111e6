import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { latLng, latLngBounds } from '../../src/js/map/geometry.js';
import {
  VAC_GROUPS, airfieldsForUpdate, boundsIntersectsMapBounds, buildAirfieldFeatures, computeAirfieldFeatureBounds,
  osmAerodromeToFeature,
} from '../../src/js/vac/AirfieldVacManager.js';
import { airfieldFixture } from '../support/airfieldFixtures.js';

const ARP = { lat: 45, lon: 2 };
const M_PER_DEG = 111320;

// Point à (est, nord) mètres du point de référence.
const at = (eastM, northM) => ({ lat: ARP.lat + northM / M_PER_DEG, lon: ARP.lon + eastM / (M_PER_DEG * Math.cos((ARP.lat * Math.PI) / 180)) });
const way = (id, tags, points) => ({ type: 'way', id, tags, geometry: points });
const node = (id, tags, point) => ({ type: 'node', id, tags, ...point });

// Piste 11/29 de 780 m sur 25, du seuil 11 (ouest) au seuil 29 (est), au cap 110°.
const heading = (110 * Math.PI) / 180;
const end11 = at(-390 * Math.sin(heading), -390 * Math.cos(heading));
const end29 = at(390 * Math.sin(heading), 390 * Math.cos(heading));
const runway1129 = (tags = {}) => way(1, { aeroway: 'runway', ref: '11/29', width: '25', length: '780', ...tags }, [end11, end29]);

const official = (designator, lda) => ({
  designator, mainRunway: true, surface: { mainComposite: 2 },
  dimension: { length: { value: 780 }, width: { value: 25 } }, declaredDistance: { tora: { value: 780 }, lda: { value: lda } },
});
const aerodrome = (runways = []) => ({ type: 'Feature', geometry: { type: 'Point', coordinates: [ARP.lon, ARP.lat] }, properties: { icaoCode: 'LFZZ', runways } });

const labelsOf = (groups) => groups.labels.map((f) => [f.properties._cls, f.properties._kind ?? null, f.properties._text]);

describe('objets GeoJSON d’un schéma d’aérodrome', () => {
  test('piste 11/29, voie A1 et une hélisurface : étiquettes, dimensions et désignations', () => {
    const elements = [
      runway1129(),
      way(2, { aeroway: 'taxiway', ref: 'A1' }, [at(-100, 60), at(0, 80), at(150, 90)]),
      node(3, { aeroway: 'helipad' }, at(200, 200)),
    ];
    const groups = buildAirfieldFeatures(aerodrome(), elements);
    assert.deepEqual(Object.keys(groups), [...VAC_GROUPS]);
    assert.deepEqual(labelsOf(groups), [
      ['twy', null, 'A1'], ['rwy', 'dim', '780 x 25'], ['rwy', 'qfu', '11'], ['rwy', 'qfu', '29'], ['helipad', null, 'H'],
    ]);
    const [dim, qfu11] = groups.labels.filter((f) => f.properties._cls === 'rwy').map((f) => f.properties);
    // Le long de la piste (110° au cap : 20° sous l'horizontale de l'écran), lisible à l'endroit.
    assert.ok(Math.abs(dim._rot - 20) < 0.5, dim._rot);
    assert.equal(dim._fit, 25 * 0.44);
    assert.ok(Math.abs(qfu11._fit - 25 / (2 * 0.72 + 0.3)) < 1e-9);
    // Désignation 11 à 25 × 0,9 + 12 m du seuil, dans la piste.
    const [lon, lat] = groups.labels.find((f) => f.properties._text === '11').geometry.coordinates;
    const fromEnd = Math.hypot((lon - end11.lon) * M_PER_DEG * Math.cos((ARP.lat * Math.PI) / 180), (lat - end11.lat) * M_PER_DEG);
    assert.ok(Math.abs(fromEnd - (25 * 0.9 + 12)) < 0.01, fromEnd);
    assert.equal(groups.rwyCasing.length, 1);
    assert.equal(groups.rwyFill.length, 1);
    assert.equal(groups.helipads.length, 1);
    assert.equal(groups.twy[0].properties._w, 12);
  });

  test('seuil décalé : rien jusqu’à 30 m, une barre et des chevrons au-delà', () => {
    const cases = [
      { label: '30 m', lda: 750, lines: 0 },
      { label: '31 m', lda: 749, lines: 2 },
      { label: '140 m : deux chevrons', lda: 640, lines: 3 },
      { label: '400 m : quatre chevrons au plus', lda: 380, lines: 5 },
    ];
    for (const { label, lda, lines } of cases) {
      const groups = buildAirfieldFeatures(aerodrome([official('11', lda), official('29', 780)]), [runway1129()]);
      assert.equal(groups.thr.length, lines, label);
      if (lines === 0) continue;
      const [bar, ...chevrons] = groups.thr.map((f) => f.geometry.coordinates);
      assert.equal(bar.length, 2, label);
      assert.ok(chevrons.every((c) => c.length === 3), label);
      // La pointe de chaque chevron regarde la barre : plus loin du seuil 11 que ses bras.
      const along = ([lon, lat]) => (lon - end11.lon) * M_PER_DEG * Math.cos((ARP.lat * Math.PI) / 180) * Math.sin(heading)
        + (lat - end11.lat) * M_PER_DEG * Math.cos(heading);
      for (const [armA, tip, armB] of chevrons) assert.ok(along(tip) > along(armA) && along(tip) > along(armB), label);
    }
  });

  test('voies et aires : herbe seulement quand leur propre surface le dit', () => {
    const grassField = aerodrome([official('11', 780)]);
    const cases = [
      { label: 'voie sans surface sur un terrain en herbe', element: way(5, { aeroway: 'taxiway' }, [at(0, 100), at(100, 100)]), group: 'twy', expected: { _fill: '#c5c9ce', _edge: '#9aa0a6' } },
      { label: 'voie en herbe', element: way(5, { aeroway: 'taxiway', surface: 'grass' }, [at(0, 100), at(100, 100)]), group: 'twy', expected: { _fill: '#a9cd7d', _edge: '#74a049' } },
      { label: 'aire sans surface', element: way(6, { aeroway: 'apron' }, [at(0, 100), at(50, 100), at(50, 150)]), group: 'areas', expected: { _fill: '#d3d7dc', _stroke: '#9aa6ad' } },
      { label: 'aire en herbe', element: way(6, { aeroway: 'apron', surface: 'grass' }, [at(0, 100), at(50, 100), at(50, 150)]), group: 'areas', expected: { _fill: '#bcd98f', _stroke: '#9aa6ad' } },
    ];
    for (const { label, element, group, expected } of cases) {
      const groups = buildAirfieldFeatures(grassField, [runway1129(), element]);
      const { _w, ...colours } = groups[group][0].properties;
      assert.deepEqual(colours, expected, label);
      if (group === 'areas') {
        const ring = groups.areas[0].geometry.coordinates[0];
        assert.deepEqual(ring[0], ring[ring.length - 1], `${label} : anneau fermé`);
      }
    }
    const [casing, fill] = [buildAirfieldFeatures(grassField, [runway1129()]).rwyCasing[0], buildAirfieldFeatures(grassField, [runway1129()]).rwyFill[0]];
    assert.deepEqual([casing.properties._c, fill.properties._c], ['#FEFB53', '#6f9e44'], 'piste en herbe du terrain');
  });

  test('Avignon : dix groupes remplis depuis les données OSM, bornes sur toute la géométrie', () => {
    const { aerodrome: lfmv, osm } = airfieldFixture('LFMV');
    const groups = buildAirfieldFeatures(lfmv, osm.elements);
    for (const group of VAC_GROUPS) assert.ok(groups[group].length > 0, group);
    const bounds = computeAirfieldFeatureBounds(groups);
    const outline = osm.elements.find((e) => e.tags?.aeroway === 'aerodrome').geometry;
    assert.equal(bounds.north, Math.max(...outline.map((p) => p.lat)));
    assert.equal(bounds.west, Math.min(...outline.map((p) => p.lon)));
    assert.equal(computeAirfieldFeatureBounds(buildAirfieldFeatures(lfmv, [])), null);
  });
});

describe('choix des aérodromes de la vue', () => {
  test('recouvrement des bornes : inclusif, refusé quand l’une manque ou n’est pas finie', () => {
    const box = { south: 44, west: 4, north: 45, east: 5 };
    const cases = [
      ['recouvrement', box, latLngBounds([44.5, 4.5], [46, 6]), true],
      ['bord commun', box, { south: 45, west: 5, north: 46, east: 6 }, true],
      ['à côté', box, { south: 45.01, west: 4, north: 46, east: 5 }, false],
      ['bornes absentes', null, box, false],
      ['carte absente', box, undefined, false],
      ['valeur non finie', { ...box, east: Number.NaN }, box, false],
    ];
    for (const [label, a, b, expected] of cases) assert.equal(boundsIntersectsMapBounds(a, b), expected, label);
  });

  test('dessinés, à charger, du plus proche au plus loin ; un schéma sorti de la vue qui la touche encore reste', () => {
    const point = (lat, lon) => ({ type: 'Feature', geometry: { type: 'Point', coordinates: [lon, lat] }, properties: {} });
    const index = new Map([
      ['FAR', point(45.04, 2.04)], ['NEAR', point(45.001, 2.001)], ['MID', point(45.02, 2.02)], ['OUT', point(45.2, 2.2)],
      ['EDGE', point(45.1, 2.0)], ['X1', point(44.97, 2.0)], ['X2', point(44.96, 2.0)],
    ]);
    const builtBounds = new Map([
      ['MID', { south: 45.01, west: 2.01, north: 45.03, east: 2.03 }],
      // Point de référence hors de la vue élargie, géométrie qui y entre.
      ['EDGE', { south: 45.04, west: 1.99, north: 45.1, east: 2.01 }],
      ['OUT', { south: 45.19, west: 2.19, north: 45.21, east: 2.21 }],
    ]);
    const viewBounds = latLngBounds([44.95, 1.95], [45.05, 2.05]);
    const chosen = airfieldsForUpdate({ index, builtBounds, viewBounds, center: latLng(45, 2) });
    assert.deepEqual(chosen.render, ['MID', 'EDGE']);
    // Les trois plus proches qui restent à charger ; le déjà construit n'en prend pas la place.
    assert.deepEqual(chosen.fetch, ['NEAR', 'X1', 'X2']);
  });

  test('aérodrome OSM découvert : clé et propriétés ; sans position, ignoré', () => {
    const cases = [
      ['code OACI', { type: 'node', id: 7, lat: 46.2, lon: 6.1, tags: { icao: 'lsgg ', iata: 'GVA', name: 'Genève' } },
        { key: 'LSGG', icaoCode: 'LSGG', altIdentifier: 'GVA', name: 'Genève', at: [6.1, 46.2] }],
      ['référence locale', { type: 'way', id: 8, center: { lat: 46, lon: 7 }, tags: { ref: 'LS-0042' } },
        { key: 'LS-0042', icaoCode: null, altIdentifier: 'LS-0042', name: 'LS-0042', at: [7, 46] }],
      ['chemin sans code', { type: 'way', id: 123, center: { lat: 45.9, lon: 7.2 }, tags: { 'name:en': 'Alpine strip' } },
        { key: 'OSM-way-123', icaoCode: null, altIdentifier: 'OSM-way-123', name: 'Alpine strip', at: [7.2, 45.9] }],
      ['sans numéro', { type: 'node', lat: 45.5, lon: 7.5, tags: {} },
        { key: 'OSM-node-45.5,7.5', icaoCode: null, altIdentifier: 'OSM-node-45.5,7.5', name: 'OSM-node-45.5,7.5', at: [7.5, 45.5] }],
    ];
    for (const [label, element, expected] of cases) {
      const { key, feature } = osmAerodromeToFeature(element);
      const { icaoCode, altIdentifier, name, runways, _osmDiscovered } = feature.properties;
      assert.deepEqual({ key, icaoCode, altIdentifier, name, at: feature.geometry.coordinates },
        { key: expected.key, icaoCode: expected.icaoCode, altIdentifier: expected.altIdentifier, name: expected.name, at: expected.at }, label);
      assert.deepEqual([runways, _osmDiscovered], [[], true], label);
    }
    for (const element of [{ type: 'way', id: 9, tags: { icao: 'LSZZ' } }, { type: 'node', id: 1, lat: null, lon: 3 }, null]) {
      assert.equal(osmAerodromeToFeature(element), null, JSON.stringify(element));
    }
  });
});
