// Archive météo d'essai (vent, températures, isobares, centres de pression) sur la France, aux
// zooms 0 à 6 : valeurs inventées, pas pour la navigation. Tuiles découpées par geojson-vt et
// codées par vt-pbf.
import { geoJSONToTile } from '@maplibre/geojson-vt';
import { fromGeojsonVt } from '@maplibre/vt-pbf';

import { COMPRESSION_NONE, TILE_TYPE_MVT, encodePmtilesArchive } from '../../tools/pmtiles-fixture/pmtiles-archive.mjs';
import { NOT_FOR_NAVIGATION } from './layerFixtures.js';

const BOUNDS = [-5, 41, 10, 51.5];
const MAX_ZOOM = 6;

const point = (lng, lat, properties) => ({ type: 'Feature', geometry: { type: 'Point', coordinates: [lng, lat] }, properties });
const collection = (features) => ({ type: 'FeatureCollection', features });

// Points tous les `step` degrés, au milieu des mailles.
function grid(step, make) {
  const features = [];
  for (let lat = BOUNDS[1] + step / 2; lat < BOUNDS[3]; lat += step) {
    for (let lng = BOUNDS[0] + step / 2; lng < BOUNDS[2]; lng += step) features.push(point(lng, lat, make(lng, lat)));
  }
  return collection(features);
}

export const WEATHER_LAYERS = {
  wind: grid(1.5, (lng, lat) => ({ speedKt: Math.round(5 + (lat - 41) * 4 + lng), directionDeg: Math.round(250 + lng * 4) })),
  // Tous les 3° : à mi-chemin des barbules, tous les 1,5°.
  temperature: grid(3, (lng, lat) => ({ tempC10: Math.round((24 - (lat - 41) * 1.6 + lng * 0.3) * 10) })),
  isobars: collection([1008, 1012, 1016, 1020, 1024].map((pressureHpa, index) => ({
    type: 'Feature', properties: { pressureHpa, label: String(pressureHpa) },
    geometry: { type: 'LineString', coordinates: Array.from({ length: 16 }, (_, i) => [-5 + i, 42 + index * 2 + Math.sin(i / 2.5) * 0.8]) },
  }))),
  pressure_centers: collection([point(1.5, 50.2, { kind: 'H', pressureHpa: 1031, prominenceHpa: 12 }), point(8, 42.4, { kind: 'L', pressureHpa: 1003, prominenceHpa: 9 })]),
};

function tilesOver(z) {
  const n = 2 ** z;
  const x = (lng) => Math.floor(((lng + 180) / 360) * n);
  const y = (lat) => {
    const phi = (lat * Math.PI) / 180;
    return Math.floor(((1 - Math.log(Math.tan(phi) + 1 / Math.cos(phi)) / Math.PI) / 2) * n);
  };
  const tiles = [];
  for (let tx = x(BOUNDS[0]); tx <= x(BOUNDS[2]); tx += 1) {
    for (let ty = y(BOUNDS[3]); ty <= y(BOUNDS[1]); ty += 1) tiles.push({ z, x: tx, y: ty });
  }
  return tiles;
}

export function weatherArchive() {
  const tiles = [];
  for (let z = 0; z <= MAX_ZOOM; z += 1) {
    for (const tile of tilesOver(z)) {
      const layers = Object.fromEntries(Object.entries(WEATHER_LAYERS).map(([name, data]) => [
        name, geoJSONToTile(data, tile.z, tile.x, tile.y, { clip: true, extent: 4096, buffer: 64 }) ?? { features: [] },
      ]));
      tiles.push({ ...tile, data: fromGeojsonVt(layers, { version: 2, extent: 4096 }) });
    }
  }
  return encodePmtilesArchive({
    tiles,
    metadata: { name: 'meteo-essai', attribution: NOT_FOR_NAVIGATION, vector_layers: Object.keys(WEATHER_LAYERS).map((id) => ({ id, fields: {} })) },
    tileType: TILE_TYPE_MVT,
    tileCompression: COMPRESSION_NONE,
    bounds: [BOUNDS[0], BOUNDS[1], BOUNDS[2], BOUNDS[3]],
    center: [2.5, 46.5, 5],
  });
}
