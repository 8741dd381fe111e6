// Données vectorielles de démonstration de la carte : fond mondial « world.pmtiles » (niveaux
// 0 à 5), archive de la France « fr.pmtiles » (niveaux 6 à 11 sur le rectangle de la France, avec
// pistes, aérodromes et la couche « ventrel_support »), et les fichiers GeoJSON des agglomérations,
// des sommets et des voies ferrées. Données de démonstration — pas pour la navigation. Même
// entrée, mêmes octets.
//
//   node tools/demo-chart-data/vectors.mjs DOSSIER

import { mkdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { COMPRESSION_NONE, TILE_TYPE_MVT, encodePmtilesArchive } from '../pmtiles-fixture/pmtiles-archive.mjs';
import {
  aerodromeAreaFeatures, aerodromeFeatures, agglomerationFeatures, peakFeatures, railwayFeatures, runwayFeatures,
} from './france-features.mjs';
import { COAST_ATTRIBUTION, DEMO_MARK, SOURCE_PATHS, readSources } from './sources.mjs';
import { cutTiles } from './tiles.mjs';
import { boundaryFeatures, earthFeatures, oceanFeatures, placeFeatures, waterFeatures } from './world-features.mjs';

export const SUPPORT_TILE_LAYER = 'ventrel_support';
export const WORLD_BOUNDS = [-180, -85.0511287798, 180, 85.0511287798];
export const FRANCE_BOX = [-5.5, 41, 10, 51.5];

const ATTRIBUTION = `Natural Earth, OurAirports (domaine public) — ${DEMO_MARK}`;
// Les tuiles de la France portent aussi les terres fines d'OpenStreetMap.
const COUNTRY_ATTRIBUTION = `${COAST_ATTRIBUTION}, Natural Earth, OurAirports (domaine public) — ${DEMO_MARK}`;
const FILES = {
  world: 'world.pmtiles',
  country: 'fr.pmtiles',
  'agglomerations-medium': 'fr_agglomerations_medium.geojson',
  'agglomerations-large': 'fr_agglomerations_large.geojson',
  peaks: 'fr_peaks.geojson',
  railways: 'fr_railways.geojson',
};

const DEFAULTS = { worldZooms: [0, 5], countryZooms: [6, 11], countryBox: FRANCE_BOX, sources: SOURCE_PATHS };

// Rectangle [ouest, sud, est, nord] des positions d'une géométrie.
function geometryBox(geometry) {
  const box = [Infinity, Infinity, -Infinity, -Infinity];
  const visit = (coordinates) => {
    if (typeof coordinates[0] === 'number') {
      box[0] = Math.min(box[0], coordinates[0]);
      box[1] = Math.min(box[1], coordinates[1]);
      box[2] = Math.max(box[2], coordinates[0]);
      box[3] = Math.max(box[3], coordinates[1]);
    } else coordinates.forEach(visit);
  };
  visit(geometry.coordinates);
  return box;
}

const touches = (feature, [west, south, east, north]) => {
  const [minLon, minLat, maxLon, maxLat] = geometryBox(feature.geometry);
  return minLon <= east && maxLon >= west && minLat <= north && maxLat >= south;
};

const FIELD_TYPES = { string: 'String', number: 'Number', boolean: 'Boolean' };

// Entrées « vector_layers » des couches qui ont des tuiles, champs triés par nom.
function vectorLayers(layers, zooms) {
  return layers.filter(({ name }) => Number.isFinite(zooms.get(name).minzoom)).map(({ name, features }) => {
    const fields = {};
    for (const { properties } of features) {
      for (const [key, value] of Object.entries(properties)) fields[key] ??= FIELD_TYPES[typeof value] ?? 'String';
    }
    const sorted = Object.fromEntries(Object.keys(fields).sort().map((key) => [key, fields[key]]));
    return { id: name, fields: sorted, ...zooms.get(name) };
  });
}

function archive(layers, { name, zoomRange: [minZoom, maxZoom], bounds, center, attribution = ATTRIBUTION }) {
  const { tiles, zooms } = cutTiles(layers, { minZoom, maxZoom, bounds });
  const metadata = {
    name: `${name} — ${DEMO_MARK}`,
    description: `${name}, schéma Protomaps : ${DEMO_MARK}`,
    attribution,
    version: '1',
    type: 'baselayer',
    format: 'pbf',
    minzoom: minZoom,
    maxzoom: maxZoom,
    bounds,
    vector_layers: vectorLayers(layers, zooms),
  };
  const bytes = encodePmtilesArchive({
    tiles, metadata, tileType: TILE_TYPE_MVT, tileCompression: COMPRESSION_NONE, bounds, center,
  });
  return { bytes, tileCount: tiles.length };
}

function geojsonText(features, layer) {
  const collection = {
    type: 'FeatureCollection',
    ventrel: { layer, country: 'FR', attribution: ATTRIBUTION, demonstration: DEMO_MARK },
    features,
  };
  return `${JSON.stringify(collection)}\n`;
}

const tagged = (features, src) => features.map((feature) => ({ ...feature, properties: { ...feature.properties, _src: src } }));

// options : worldZooms et countryZooms [min, max], countryBox [ouest, sud, est, nord], sources
// (chemins des copies du projet). Rend [{ file, role, bytes, tiles? }].
export async function writeDemoVectors(outDir, options = {}) {
  const { worldZooms, countryZooms, countryBox, sources: paths } = { ...DEFAULTS, ...options };
  mkdirSync(outDir, { recursive: true });
  const sources = readSources(paths);
  const earth = earthFeatures(sources.mapUnits);
  const water = waterFeatures(sources);
  const boundaries = boundaryFeatures(sources.mapUnits);
  const places = placeFeatures(sources.places);

  const { medium, large } = agglomerationFeatures(sources.places, countryBox);
  const railways = railwayFeatures();
  const peaks = peakFeatures();
  const support = [...tagged(medium, 'agglo-moyenne'), ...tagged(large, 'agglo-grande'), ...tagged(railways, 'railways')];

  const world = archive([
    { name: 'earth', features: earth },
    { name: 'water', features: water },
    { name: 'boundaries', features: boundaries },
    { name: 'places', features: places },
  ], { name: 'Ventrel, fond mondial', zoomRange: worldZooms, bounds: WORLD_BOUNDS, center: [2.35, 46.6, worldZooms[0]] });

  // Terres et mer du pays tirées de l'extrait fin : les petites îles y sont, et la mer de Natural
  // Earth ne les recouvre plus. Lacs et rivières restent ceux de Natural Earth.
  const coast = sources.coast.features;
  const countryWater = waterFeatures(sources, oceanFeatures(coast, sources.coast.bbox));
  const inCountry = (features) => features.filter((feature) => touches(feature, countryBox));
  const [west, south, east, north] = countryBox;
  const country = archive([
    { name: 'earth', features: inCountry(earthFeatures(coast)) },
    { name: 'water', features: inCountry(countryWater) },
    { name: 'boundaries', features: inCountry(boundaries) },
    { name: 'landuse', features: inCountry(aerodromeAreaFeatures(sources.runways)) },
    { name: 'roads', features: inCountry(runwayFeatures(sources.runways)) },
    { name: 'pois', features: inCountry(aerodromeFeatures(sources.aerodromes)) },
    { name: 'places', features: inCountry(places) },
    { name: SUPPORT_TILE_LAYER, features: inCountry(support) },
  ], {
    name: 'Ventrel, France',
    attribution: COUNTRY_ATTRIBUTION,
    zoomRange: countryZooms,
    bounds: countryBox,
    center: [(west + east) / 2, (south + north) / 2, countryZooms[0]],
  });

  const outputs = [
    { role: 'world', bytes: world.bytes, tiles: world.tileCount },
    { role: 'country', bytes: country.bytes, tiles: country.tileCount },
    { role: 'agglomerations-medium', bytes: geojsonText(medium, 'agglomerations-medium') },
    { role: 'agglomerations-large', bytes: geojsonText(large, 'agglomerations-large') },
    { role: 'peaks', bytes: geojsonText(peaks, 'peaks') },
    { role: 'railways', bytes: geojsonText(railways, 'railways') },
  ];
  return outputs.map(({ role, bytes, tiles }) => {
    const file = FILES[role];
    writeFileSync(join(outDir, file), bytes);
    return { file, role, bytes: Buffer.byteLength(bytes), ...(tiles === undefined ? {} : { tiles }) };
  });
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const outDir = process.argv[2];
  if (!outDir) {
    console.error('usage : node tools/demo-chart-data/vectors.mjs DOSSIER');
    process.exit(2);
  }
  const started = process.hrtime.bigint();
  let written;
  try {
    written = await writeDemoVectors(resolve(outDir));
  } catch (error) {
    console.error(`données vectorielles de démonstration non écrites : ${error.message}`);
    process.exit(1);
  }
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  for (const { file, bytes, tiles } of written) console.log(`${file} : ${bytes} octets${tiles ? `, ${tiles} tuiles` : ''}`);
  console.log(`données vectorielles de démonstration écrites en ${seconds.toFixed(1)} s (${DEMO_MARK})`);
}
