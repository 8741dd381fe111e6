import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { VectorTile } from '@mapbox/vector-tile';
import { booleanPointInPolygon } from '@turf/turf';
import { PbfReader } from 'pbf';
import { PMTiles } from 'pmtiles';

import { landBorders } from '../../../tools/demo-chart-data/borders.mjs';
import { extractBox, landPolygons } from '../../../tools/demo-chart-data/extract-land.mjs';
import { SOURCE_PATHS } from '../../../tools/demo-chart-data/sources.mjs';
import { tilePosition, tilesOverBox } from '../../../tools/demo-chart-data/tiles.mjs';
import { FRANCE_BOX, writeDemoVectors } from '../../../tools/demo-chart-data/vectors.mjs';
import { placeNames, populationRank } from '../../../tools/demo-chart-data/world-features.mjs';
import { FileRangeSource } from '../support/fileRangeSource.js';

const DEMO_MARK = 'données de démonstration — pas pour la navigation';
const OPTIONS = { worldZooms: [0, 2], countryZooms: [6, 7] };

let firstDir;
let secondDir;
let written;
let world;
let country;

const tileAt = ([lon, lat], z) => {
  const [x, y] = tilePosition([lon, lat], z).map(Math.floor);
  return { z, x, y };
};

// Couches décodées d'une tuile : { nom: [{ type, properties, feature }] }, ou null si la tuile manque.
async function decodedTile(reader, { z, x, y }) {
  const answer = await reader.getZxy(z, x, y);
  if (!answer) return null;
  const { layers } = new VectorTile(new PbfReader(new Uint8Array(answer.data)));
  return Object.fromEntries(Object.entries(layers).map(([name, layer]) => [name, Array.from({ length: layer.length }, (_, index) => {
    const feature = layer.feature(index);
    return { type: feature.type, properties: feature.properties, feature };
  })]));
}

before(async () => {
  firstDir = mkdtempSync(join(tmpdir(), 'ventrel-vectors-'));
  secondDir = mkdtempSync(join(tmpdir(), 'ventrel-vectors-'));
  written = await writeDemoVectors(firstDir, OPTIONS);
  await writeDemoVectors(secondDir, OPTIONS);
  world = new PMTiles(new FileRangeSource(join(firstDir, 'world.pmtiles')));
  country = new PMTiles(new FileRangeSource(join(firstDir, 'fr.pmtiles')));
});

after(() => {
  for (const dir of [firstDir, secondDir]) if (dir) rmSync(dir, { recursive: true, force: true });
});

describe('données vectorielles de démonstration de la carte', () => {
  test('les fichiers, leurs rôles, et les mêmes octets d’une exécution à l’autre', () => {
    assert.deepEqual(written.map(({ file, role }) => [file, role]), [
      ['world.pmtiles', 'world'],
      ['fr.pmtiles', 'country'],
      ['fr_agglomerations_medium.geojson', 'agglomerations-medium'],
      ['fr_agglomerations_large.geojson', 'agglomerations-large'],
      ['fr_peaks.geojson', 'peaks'],
      ['fr_railways.geojson', 'railways'],
    ]);
    assert.deepEqual(readdirSync(firstDir).sort(), written.map(({ file }) => file).sort());
    for (const { file } of written) {
      assert.ok(readFileSync(join(firstDir, file)).equals(readFileSync(join(secondDir, file))), file);
    }
  });

  test('les métadonnées portent la mention et listent les couches présentes', async () => {
    const cases = [
      [world, [0, 2], ['earth', 'water', 'boundaries', 'places']],
      [country, [6, 7], ['earth', 'water', 'boundaries', 'landuse', 'roads', 'pois', 'places', 'ventrel_support']],
    ];
    for (const [reader, zooms, layers] of cases) {
      const header = await reader.getHeader();
      assert.deepEqual([header.minZoom, header.maxZoom], zooms);
      const metadata = await reader.getMetadata();
      for (const key of ['name', 'description', 'attribution']) assert.ok(metadata[key].includes(DEMO_MARK), `${key} : ${metadata[key]}`);
      assert.deepEqual(metadata.vector_layers.map(({ id }) => id), layers);
    }
    // Les terres fines de la France viennent d'OpenStreetMap : l'archive du pays le mentionne.
    assert.match((await country.getMetadata()).attribution, /OpenStreetMap/);
    assert.doesNotMatch((await world.getMetadata()).attribution, /OpenStreetMap/);
    const header = await country.getHeader();
    assert.ok(header.minLon <= -5.5 + 1e-7 && header.maxLon >= 10 - 1e-7 && header.minLat <= 41 + 1e-7 && header.maxLat >= 51.5 - 1e-7);
  });

  test('Paris, grande ville nommée en français, dans le fond mondial et dans la France', async () => {
    const paris = [2.35, 48.86];
    for (const [reader, z] of [[world, 2], [country, 6], [country, 7]]) {
      const tile = tileAt(paris, z);
      const places = (await decodedTile(reader, tile)).places;
      const found = places.find(({ properties }) => properties['name:fr'] === 'Paris');
      assert.ok(found, `Paris en ${z}/${tile.x}/${tile.y}`);
      assert.equal(found.properties.kind, 'locality');
      assert.ok(found.properties.population_rank >= 11, `rang ${found.properties.population_rank}`);
      const [lon, lat] = found.feature.toGeoJSON(tile.x, tile.y, z).geometry.coordinates;
      assert.ok(Math.abs(lon - paris[0]) < 0.1 && Math.abs(lat - paris[1]) < 0.1, `Paris en ${lon}, ${lat}`);
    }
    // Le style étiquette `name` : les villes étrangères y portent leur nom français.
    const london = (await decodedTile(world, tileAt([-0.12, 51.5], 2))).places.find(({ properties }) => properties.name === 'Londres');
    assert.equal(london?.properties['name:fr'], 'Londres');
  });

  test('la couche d’appui des tuiles de la France porte les agglomérations et les voies ferrées des fichiers', async () => {
    // Paris, Dijon, Limoges et Poitiers tombent dans la même tuile du niveau 6.
    const tile = await decodedTile(country, tileAt([2.35, 48.86], 6));
    const support = tile.ventrel_support;
    assert.deepEqual([...new Set(support.map(({ properties }) => properties._src))].sort(), ['agglo-grande', 'agglo-moyenne', 'railways']);
    const bySrc = (src) => support.filter(({ properties }) => properties._src === src);
    assert.ok(bySrc('agglo-grande').some(({ properties, type }) => properties.name === 'Paris' && type === 3));
    assert.ok(bySrc('railways').every(({ type }) => type === 2));

    const read = (file) => JSON.parse(readFileSync(join(firstDir, file), 'utf8'));
    const files = {
      'agglo-moyenne': read('fr_agglomerations_medium.geojson'),
      'agglo-grande': read('fr_agglomerations_large.geojson'),
      railways: read('fr_railways.geojson'),
    };
    for (const [src, collection] of Object.entries(files)) {
      assert.equal(collection.ventrel.demonstration, DEMO_MARK);
      const names = new Set(collection.features.map(({ properties }) => properties.name));
      for (const { properties } of bySrc(src)) assert.ok(names.has(properties.name), `${src} ${properties.name}`);
    }
    const population = (collection) => collection.features.map(({ properties }) => properties.population);
    assert.ok(population(files['agglo-grande']).every((value) => value >= 200_000));
    assert.ok(population(files['agglo-moyenne']).every((value) => value >= 30_000 && value < 200_000));
    // Des agglomérations françaises seulement.
    assert.ok(!files['agglo-grande'].features.some(({ properties }) => ['Bruxelles', 'Genève', 'Barcelone'].includes(properties['name:fr'])));

    const peaks = read('fr_peaks.geojson');
    assert.equal(peaks.ventrel.demonstration, DEMO_MARK);
    const montBlanc = peaks.features.find(({ properties }) => properties.name === 'Mont Blanc');
    assert.equal(montBlanc.properties['name:fr'], 'Mont Blanc');
    assert.ok(peaks.features.every(({ properties }) => Number.isInteger(properties.elevation) && properties.elevation > 0));
  });

  test('pistes et aérodromes dans les tuiles de la France', async () => {
    // Roissy-Charles-de-Gaulle.
    const tile = await decodedTile(country, tileAt([2.55, 49.01], 7));
    const runways = tile.roads.filter(({ properties }) => properties.kind_detail === 'runway' && properties.aerodrome === 'LFPG');
    assert.ok(runways.length >= 4 && runways.every(({ type }) => type === 2), `${runways.length} pistes`);
    assert.ok(tile.pois.some(({ properties, type }) => properties.kind === 'aerodrome' && type === 1));
    // Emprise et surfaces de piste en polygones, autour des mêmes pistes.
    const areas = tile.landuse.filter(({ properties }) => properties.aerodrome === 'LFPG');
    assert.equal(areas.filter(({ properties }) => properties.kind === 'runway').length, runways.length);
    assert.ok(areas.every(({ type }) => type === 3) && areas.some(({ properties }) => properties.kind === 'aerodrome'));
  });

  test('la mer est un polygone d’eau : au large, pas dans les terres', async () => {
    const cases = [
      [world, [-30, 40], 2, true, 'Atlantique'],
      [country, [-5.3, 47.8], 7, true, 'au large de la Bretagne'],
      [country, [3.1, 45.8], 7, false, 'Massif central'],
    ];
    for (const [archive, lonLat, z, expected, where] of cases) {
      const { water = [] } = await decodedTile(archive, tileAt(lonLat, z));
      const ocean = water.filter(({ properties, type }) => properties.kind === 'ocean' && type === 3);
      assert.equal(ocean.length > 0, expected, where);
    }
  });

  // Natural Earth 1:50m n'a pas ces îles : leurs aérodromes tombaient en mer.
  test('terre et mer des tuiles de la France : les îles et leurs aérodromes sont à terre', async () => {
    const covers = (features, lonLat, tile) => features.some(({ feature }) =>
      booleanPointInPolygon(lonLat, feature.toGeoJSON(tile.x, tile.y, tile.z)));
    const land = [
      ['LFEC, Ouessant', [-5.0642, 48.4628]],
      ['LFEA, Belle-Île', [-3.2012, 47.3253]],
      ['LFEY, île d’Yeu', [-2.3923, 46.7172]],
      ['Groix', [-3.46, 47.64]],
      ['Noirmoutier', [-2.25, 47.0]],
      ['Jersey', [-2.1955, 49.2079]],
      ['Guernesey', [-2.6019, 49.435]],
      ['Porquerolles', [6.2, 43.0]],
      ['LFRB, Brest', [-4.4182, 48.4494]],
      ['LFBH, La Rochelle', [-1.1964, 46.1792]],
      ['LFTH, Toulon-Hyères', [6.1497, 43.0981]],
      ['LFKJ, Ajaccio', [8.8016, 41.9215]],
    ];
    const sea = [
      ['mer d’Iroise', [-4.95, 48.25]],
      ['entre Quiberon et Belle-Île', [-3.3, 47.45]],
      ['entre Yeu et la côte', [-2.15, 46.72]],
      ['Manche', [-1.5, 50.0]],
      ['golfe du Lion', [4.0, 43.2]],
      ['entre la Corse et le continent', [8.0, 43.0]],
    ];
    for (const z of [6, 7]) {
      for (const [where, lonLat, expected] of [...land.map((c) => [...c, true]), ...sea.map((c) => [...c, false])]) {
        const tile = tileAt(lonLat, z);
        const { earth = [], water = [] } = await decodedTile(country, tile);
        const ocean = water.filter(({ properties, type }) => properties.kind === 'ocean' && type === 3);
        assert.equal(covers(earth, lonLat, tile), expected, `${where} au niveau ${z} : terre`);
        assert.equal(covers(ocean, lonLat, tile), !expected, `${where} au niveau ${z} : mer`);
      }
    }
  });

  test('les frontières sont terrestres : aucune le long d’une côte ou en pleine mer', async () => {
    const cases = [
      [country, [-4.6, 48.4], 7, false, 'côte ouest de la Bretagne'],
      [country, [-1.5, 46.0], 7, false, 'côte atlantique'],
      [world, [-135, -30], 2, false, 'Pacifique Sud'],
      [country, [0.5, 42.7], 7, true, 'Pyrénées'],
      [country, [7.6, 48.6], 7, true, 'Rhin'],
    ];
    for (const [reader, lonLat, z, expected, label] of cases) {
      const tile = await decodedTile(reader, tileAt(lonLat, z));
      const boundaries = tile?.boundaries ?? [];
      assert.equal(boundaries.length > 0, expected, label);
      assert.ok(boundaries.every(({ properties, type }) => type === 2 && properties.kind === 'country' && properties.kind_detail === 2), label);
    }
  });
});

describe('frontières chaînées et noms des lieux', () => {
  const square = (west, south) => [[west, south], [west + 1, south], [west + 1, south + 1], [west, south + 1], [west, south]];
  const unit = (country, ...rings) => ({ properties: { country }, geometry: { type: 'MultiPolygon', coordinates: rings.map((ring) => [ring]) } });

  test('un côté partagé par deux pays devient une ligne ; une côte ou une limite interne, rien', () => {
    // A : deux unités côte à côte ; B à l'est de la seconde ; C, une île.
    const lines = landBorders([
      unit('A', square(0, 0)),
      unit('A', square(1, 0)),
      unit('B', square(2, 0)),
      unit('C', square(5, 5)),
    ], (feature) => feature.properties.country);
    assert.deepEqual(lines.map((line) => line.map(String).sort()), [[[2, 0], [2, 1]].map(String).sort()]);
  });

  test('les côtés d’une frontière qui se suivent forment une seule ligne, et une enclave une boucle', () => {
    const outer = [[0, 0], [3, 0], [3, 3], [0, 3], [0, 0]];
    const hole = [[1, 1], [1, 2], [2, 2], [2, 1], [1, 1]];
    const lines = landBorders([
      { properties: { country: 'A' }, geometry: { type: 'Polygon', coordinates: [outer, hole] } },
      { properties: { country: 'E' }, geometry: { type: 'Polygon', coordinates: [[[1, 1], [2, 1], [2, 2], [1, 2], [1, 1]]] } },
    ], (feature) => feature.properties.country);
    assert.equal(lines.length, 1);
    assert.equal(lines[0].length, 5);
    assert.deepEqual(lines[0][0], lines[0].at(-1));
  });

  test('rang de population aux seuils, exonymes et fautes corrigées', () => {
    for (const [population, rank] of [[9_904_000, 14], [200_000, 11], [199_999, 10], [10_000, 7], [9_999, 6], [0, 1]]) {
      assert.equal(populationRank(population), rank, `${population}`);
    }
    assert.deepEqual(placeNames('London'), { name: 'Londres', 'name:fr': 'Londres' });
    assert.deepEqual(placeNames('Poitier'), { name: 'Poitiers', 'name:fr': 'Poitiers' });
    assert.deepEqual(placeNames('Lake Geneva'), { name: 'Lac Léman', 'name:fr': 'Lac Léman' });
    assert.deepEqual(placeNames('Lyon'), { name: 'Lyon', 'name:fr': 'Lyon' });
  });
});

describe('extrait des terres fines', () => {
  const ring = (west, south, east, north) => [[west, south], [east, south], [east, north], [west, north], [west, south]];
  const polygonFeature = (...rings) => ({ type: 'Feature', properties: {}, geometry: { type: 'Polygon', coordinates: rings } });

  test('pays fondus et coupés au rectangle, lac bouché, île du lac retirée, île en mer gardée', () => {
    const polygons = landPolygons([
      // Deux pays voisins, le second coupé par le rectangle ; le premier a un lac (trou) qui porte une île.
      polygonFeature(ring(0, 0, 2, 2), ring(0.5, 0.5, 1.5, 1.5)),
      polygonFeature(ring(2, 0, 8, 2)),
      polygonFeature(ring(0.9, 0.9, 1.1, 1.1)),
      // Une île en mer, et une terre hors du rectangle.
      polygonFeature(ring(5, 2.5, 5.2, 2.7)),
      polygonFeature(ring(20, 20, 21, 21)),
    ], [-1, -1, 6, 3]);
    const extent = (polygon) => {
      const lons = polygon[0].map(([lon]) => lon);
      return [Math.min(...lons), Math.max(...lons)];
    };
    assert.deepEqual(polygons.map(extent).sort(([a], [b]) => a - b), [[0, 6], [5, 5.2]]);
    assert.ok(polygons.every((polygon) => polygon.length === 1), 'sans trou');
  });

  test('l’extrait livré couvre toutes les tuiles du premier niveau de la France', () => {
    const { bbox } = JSON.parse(readFileSync(SOURCE_PATHS.coast, 'utf8'));
    assert.deepEqual(bbox, extractBox());
    const tiles = tilesOverBox(FRANCE_BOX, 6);
    const [left, top] = tilePosition([bbox[0], bbox[3]], 6);
    const [right, bottom] = tilePosition([bbox[2], bbox[1]], 6);
    assert.ok(left <= Math.min(...tiles.map(({ x }) => x)) && right >= Math.max(...tiles.map(({ x }) => x)) + 1, 'colonnes');
    assert.ok(top <= Math.min(...tiles.map(({ y }) => y)) && bottom >= Math.max(...tiles.map(({ y }) => y)) + 1, 'rangées');
  });
});
