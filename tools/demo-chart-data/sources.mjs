// Sources du jeu de démonstration, lues dans les copies du projet seulement.

import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { parseCsv } from '../common/csv.mjs';

export const DEMO_MARK = 'données de démonstration — pas pour la navigation';
// Mention que demande la licence ODbL des terres fines de la France.
export const COAST_ATTRIBUTION = '© les contributeurs d’OpenStreetMap (ODbL)';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const naturalEarth = (name) => join(root, 'data', 'natural-earth', name);

export const SOURCE_PATHS = {
  mapUnits: naturalEarth('ne_50m_admin_0_map_units.geojson'),
  lakes: naturalEarth('ne_50m_lakes.geojson'),
  rivers: naturalEarth('ne_50m_rivers_lake_centerlines.geojson'),
  places: naturalEarth('ne_50m_populated_places_simple.geojson'),
  coast: join(root, 'data', 'osm-land', 'fr_land.geojson'),
  runways: join(root, 'tools', 'demo-aero-data', 'ourairports', 'runways.csv'),
  aerodromes: join(root, 'frontend', 'data', 'fr_apt.geojson'),
};

const readJson = (path) => JSON.parse(readFileSync(path, 'utf8'));

export function readSources(paths = SOURCE_PATHS) {
  return {
    mapUnits: readJson(paths.mapUnits).features,
    lakes: readJson(paths.lakes).features,
    rivers: readJson(paths.rivers).features,
    places: readJson(paths.places).features,
    coast: readJson(paths.coast),
    runways: parseCsv(readFileSync(paths.runways, 'utf8')),
    aerodromes: readJson(paths.aerodromes).features,
  };
}
