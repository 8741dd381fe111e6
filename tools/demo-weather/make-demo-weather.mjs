// Distribution météo de démonstration : un run du modèle sur la France, échéances horaires sur
// 48 h, au schéma 3 du manifeste, avec les archives que lit la page (zones du profil, nuages et
// précipitations, vent par niveau, température, isobares). Champs synthétiques (fields.mjs).
// Données de démonstration — pas pour la navigation.
//
//   node tools/demo-weather/make-demo-weather.mjs SORTIE [--run AAAA-MM-JJTHHZ] [--hours N]
//
// Écrit SORTIE/weather/v1/manifest.json et SORTIE/weather/v1/runs/… ; sans --run, le run est
// celui de 00 UTC du jour ; --hours raccourcit la série (essais). Même run, mêmes octets.

import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';

import { cutTiles, tilePosition, tilesOverBox } from '../demo-chart-data/tiles.mjs';
import { COMPRESSION_GZIP, COMPRESSION_NONE, TILE_TYPE_MVT, encodePmtilesArchive } from '../pmtiles-fixture/pmtiles-archive.mjs';
import { PRESSURE_LEVELS_HPA, mslpHpa, pointWeather, windDirectionDeg, windSpeedKt } from './fields.mjs';
import { encodePng } from '../common/png.mjs';

export const NOT_FOR_NAVIGATION = 'données de démonstration — pas pour la navigation';
const ATTRIBUTION = `Ventrel, champs synthétiques (${NOT_FOR_NAVIGATION})`;
const TILE_TYPE_UNKNOWN = 0;
const TILE_TYPE_PNG = 2;

export const BOUNDS = { north: 55, west: -10, south: 40, east: 10 };
const BOX = [BOUNDS.west, BOUNDS.south, BOUNDS.east, BOUNDS.north];
const ZONE_SIZE_DEG = 5;
const ZONE_STEP_DEG = 0.25;
const PROFILE_TILE_ZOOM = 3;
const HOURS = 48;
const TILE_MIN_ZOOM = 3;
const TILE_MAX_ZOOM = 5;
// Clés des niveaux publiées : celles du sélecteur de niveau de la page.
const WIND_LEVELS = ['surface', '850hPa', '700hPa', '500hPa'];

const SCALES = {
  surface: {
    temperatureC: 0.1, uWindMs: 0.1, vWindMs: 0.1, cloudCoverPct: 1, precipitationRateMmH: 0.01, ceilingAglM: 1,
    meanSeaLevelPressureHpa: 0.1,
  },
  cloudLayers: { lowCloudCoverPct: 1, mediumCloudCoverPct: 1, highCloudCoverPct: 1 },
  pressure: { temperatureC: 0.1, uWindMs: 0.1, vWindMs: 0.1, relativeHumidityPct: 1, geopotentialHeightM: 1 },
};

const quantised = (value, scale) => (value === null || value === undefined ? null : Math.round(value / scale));
const pad3 = (hour) => String(hour).padStart(3, '0');

function archiveMetadata(name, description, extra = {}) {
  return { name: `${name} (${NOT_FOR_NAVIGATION})`, description: `${description} — ${NOT_FOR_NAVIGATION}`,
    attribution: ATTRIBUTION, ventrel: NOT_FOR_NAVIGATION, ...extra };
}

function zoneId(south, west) {
  const ns = south >= 0 ? 'N' : 'S';
  const ew = west >= 0 ? 'E' : 'W';
  return `${ns}${String(Math.abs(south)).padStart(2, '0')}${ew}${String(Math.abs(west)).padStart(3, '0')}`;
}

function profileArchive(runId, hour, validTime) {
  const tiles = [];
  const cells = ZONE_SIZE_DEG / ZONE_STEP_DEG + 1;
  for (let south = BOUNDS.south; south < BOUNDS.north; south += ZONE_SIZE_DEG) {
    for (let west = BOUNDS.west; west < BOUNDS.east; west += ZONE_SIZE_DEG) {
      const north = south + ZONE_SIZE_DEG;
      const surface = Object.fromEntries(Object.keys(SCALES.surface).map((k) => [k, []]));
      const cloudLayers = Object.fromEntries(Object.keys(SCALES.cloudLayers).map((k) => [k, []]));
      const pressure = Object.fromEntries(Object.keys(SCALES.pressure).map((k) => [k, []]));
      const perLevel = PRESSURE_LEVELS_HPA.map(() => Object.fromEntries(Object.keys(SCALES.pressure).map((k) => [k, []])));
      for (let row = 0; row < cells; row += 1) {
        for (let column = 0; column < cells; column += 1) {
          const lat = north - row * ZONE_STEP_DEG;
          const lon = west + column * ZONE_STEP_DEG;
          const w = pointWeather(lon, lat, hour, hour % 24);
          const s = SCALES.surface;
          surface.temperatureC.push(quantised(w.surfaceC, s.temperatureC));
          surface.uWindMs.push(quantised(w.surfaceWind.u, s.uWindMs));
          surface.vWindMs.push(quantised(w.surfaceWind.v, s.vWindMs));
          surface.cloudCoverPct.push(quantised(w.cloudCoverPct, s.cloudCoverPct));
          surface.precipitationRateMmH.push(quantised(w.precipitationMmH, s.precipitationRateMmH));
          surface.ceilingAglM.push(quantised(w.ceilingAglM, s.ceilingAglM));
          surface.meanSeaLevelPressureHpa.push(quantised(w.mslp, s.meanSeaLevelPressureHpa));
          cloudLayers.lowCloudCoverPct.push(Math.round(w.lowCloud));
          cloudLayers.mediumCloudCoverPct.push(Math.round(w.midCloud));
          cloudLayers.highCloudCoverPct.push(Math.round(w.highCloud));
          w.levels.forEach((level, index) => {
            const p = SCALES.pressure;
            perLevel[index].temperatureC.push(quantised(level.temperatureC, p.temperatureC));
            perLevel[index].uWindMs.push(quantised(level.uWindMs, p.uWindMs));
            perLevel[index].vWindMs.push(quantised(level.vWindMs, p.vWindMs));
            perLevel[index].relativeHumidityPct.push(quantised(level.relativeHumidityPct, p.relativeHumidityPct));
            perLevel[index].geopotentialHeightM.push(quantised(level.heightM, p.geopotentialHeightM));
          });
        }
      }
      // Niveau après niveau, dans l'ordre des niveaux du manifeste.
      for (const level of perLevel) for (const [k, values] of Object.entries(level)) pressure[k].push(...values);
      const payload = {
        schemaVersion: 1, format: 'ventrel-weather-profile-tile', runId, zoneId: zoneId(south, west), validTime,
        notice: NOT_FOR_NAVIGATION,
        grid: { north, west, stepDeg: ZONE_STEP_DEG, width: cells, height: cells },
        surface, cloudLayers, pressure,
      };
      tiles.push({
        z: PROFILE_TILE_ZOOM,
        x: (west - BOUNDS.west) / ZONE_SIZE_DEG,
        y: (south - BOUNDS.south) / ZONE_SIZE_DEG,
        data: gzipSync(Buffer.from(JSON.stringify(payload), 'utf8')),
      });
    }
  }
  return encodePmtilesArchive({
    tiles, tileType: TILE_TYPE_UNKNOWN, tileCompression: COMPRESSION_GZIP, bounds: BOX, center: [2, 46.5, PROFILE_TILE_ZOOM],
    metadata: archiveMetadata('Zones du profil', 'Grilles numériques par zone de 5°', { runId, validTime }),
  });
}

// Nébulosité sur une grille de 0,1°, lue ensuite en bilinéaire pour chaque pixel.
function cloudGrid(hour) {
  const step = 0.1;
  const width = Math.round((BOUNDS.east - BOUNDS.west) / step) + 3;
  const height = Math.round((BOUNDS.north - BOUNDS.south) / step) + 3;
  const values = new Float32Array(width * height);
  for (let j = 0; j < height; j += 1) {
    for (let i = 0; i < width; i += 1) {
      values[j * width + i] = pointWeather(BOUNDS.west - step + i * step, BOUNDS.south - step + j * step, hour, hour % 24).cloudCoverPct;
    }
  }
  return (lon, lat) => {
    const fx = Math.min(width - 1.001, Math.max(0, (lon - BOUNDS.west + step) / step));
    const fy = Math.min(height - 1.001, Math.max(0, (lat - BOUNDS.south + step) / step));
    const i = Math.floor(fx);
    const j = Math.floor(fy);
    const a = fx - i;
    const b = fy - j;
    const at = (di, dj) => values[(j + dj) * width + i + di];
    return (at(0, 0) * (1 - a) + at(1, 0) * a) * (1 - b) + (at(0, 1) * (1 - a) + at(1, 1) * a) * b;
  };
}

function lonLatOfPixel(z, x, y, px, py) {
  const size = 2 ** z;
  const lon = ((x + px / 256) / size) * 360 - 180;
  const n = Math.PI - (2 * Math.PI * (y + py / 256)) / size;
  return [lon, (180 / Math.PI) * Math.atan(Math.sinh(n))];
}

function cloudArchive(hour) {
  const cover = cloudGrid(hour);
  const tiles = [];
  for (let z = TILE_MIN_ZOOM; z <= TILE_MAX_ZOOM; z += 1) {
    for (const tile of tilesOverBox(BOX, z)) {
      const rgba = new Uint8Array(256 * 256 * 4);
      for (let py = 0; py < 256; py += 1) {
        for (let px = 0; px < 256; px += 1) {
          const [lon, lat] = lonLatOfPixel(z, tile.x, tile.y, px + 0.5, py + 0.5);
          const inside = lon >= BOUNDS.west && lon <= BOUNDS.east && lat >= BOUNDS.south && lat <= BOUNDS.north;
          const pct = inside ? cover(lon, lat) : 0;
          const grey = Math.round(255 - pct * 0.9);
          const at = (py * 256 + px) * 4;
          rgba[at] = grey;
          rgba[at + 1] = grey;
          rgba[at + 2] = Math.min(255, grey + 8);
          rgba[at + 3] = Math.round(Math.max(0, pct - 10) * 2.2);
        }
      }
      tiles.push({ ...tile, data: encodePng(256, 256, rgba) });
    }
  }
  return encodePmtilesArchive({
    tiles, tileType: TILE_TYPE_PNG, tileCompression: COMPRESSION_NONE, bounds: BOX, center: [2, 46.5, TILE_MIN_ZOOM],
    metadata: archiveMetadata('Nébulosité', 'Couverture nuageuse totale, image RGBA'),
  });
}

function gridPoints(stepDeg, fn) {
  const features = [];
  for (let lat = BOUNDS.south + stepDeg / 2; lat < BOUNDS.north; lat += stepDeg) {
    for (let lon = BOUNDS.west + stepDeg / 2; lon < BOUNDS.east; lon += stepDeg) {
      const feature = fn(lon, lat);
      if (feature) features.push(feature);
    }
  }
  return features;
}

// Points d'un champ, plus espacés aux petits niveaux (min_zoom).
function thinnedPoints(fn) {
  return gridPoints(0.5, (lon, lat) => {
    const ix = Math.round((lon - BOUNDS.west - 0.25) / 0.5);
    const iy = Math.round((lat - BOUNDS.south - 0.25) / 0.5);
    const minZoom = ix % 4 === 0 && iy % 4 === 0 ? TILE_MIN_ZOOM : ix % 2 === 0 && iy % 2 === 0 ? 4 : 5;
    const properties = fn(lon, lat);
    return { type: 'Feature', geometry: { type: 'Point', coordinates: [lon, lat] }, properties: { ...properties, min_zoom: minZoom } };
  });
}

function vectorArchive(layers, name, description) {
  const { tiles } = cutTiles(layers, { minZoom: TILE_MIN_ZOOM, maxZoom: TILE_MAX_ZOOM, bounds: BOX });
  return encodePmtilesArchive({
    tiles, tileType: TILE_TYPE_MVT, tileCompression: COMPRESSION_NONE, bounds: BOX, center: [2, 46.5, TILE_MIN_ZOOM],
    metadata: archiveMetadata(name, description, {
      vector_layers: layers.map((layer) => ({ id: layer.name, minzoom: TILE_MIN_ZOOM, maxzoom: TILE_MAX_ZOOM, fields: {} })),
    }),
  });
}

function windArchive(hour, level) {
  const features = thinnedPoints((lon, lat) => {
    const w = pointWeather(lon, lat, hour, hour % 24);
    const wind = level === 'surface' ? w.surfaceWind
      : (({ uWindMs, vWindMs }) => ({ u: uWindMs, v: vWindMs }))(w.levels.find((l) => `${l.levelHpa}hPa` === level));
    return { speedKt: Math.round(windSpeedKt(wind)), directionDeg: Math.round(windDirectionDeg(wind)) % 360 };
  });
  return vectorArchive([{ name: 'wind', features }], `Vent ${level}`, 'Vent en nœuds, direction d’où il vient');
}

function temperatureArchive(hour) {
  const features = thinnedPoints((lon, lat) => ({ tempC10: Math.round(pointWeather(lon, lat, hour, hour % 24).surfaceC * 10) }));
  return vectorArchive([{ name: 'temperature', features }], 'Température', 'Température à 2 m en dixièmes de degré');
}

// Pluie scalaire : PNG dont le rouge porte le code logarithmique du taux en mm/h (0 = sans
// donnée, 1 = 0,05 mm/h, 255 = 100 mm/h), lu par la couche de pluie GPU de la page.
export const RAIN_ENCODING = Object.freeze({
  noDataCode: 0, minimumCode: 1, maximumCode: 255, minimumRateMmH: 0.05, maximumRateMmH: 100,
  minimumVisibleRateMmH: 0.15, fullyVisibleRateMmH: 0.25, displayUnit: 'mm/h',
});

export function rainCodeForRate(rate) {
  const { minimumCode, maximumCode, minimumRateMmH, maximumRateMmH } = RAIN_ENCODING;
  if (!(rate >= minimumRateMmH)) return 0;
  const ratio = Math.min(1, Math.log(rate / minimumRateMmH) / Math.log(maximumRateMmH / minimumRateMmH));
  return Math.round(minimumCode + ratio * (maximumCode - minimumCode));
}

function rainGrid(hour) {
  const step = 0.1;
  const width = Math.round((BOUNDS.east - BOUNDS.west) / step) + 1;
  const height = Math.round((BOUNDS.north - BOUNDS.south) / step) + 1;
  const values = new Float32Array(width * height);
  for (let j = 0; j < height; j += 1) {
    for (let i = 0; i < width; i += 1) {
      values[j * width + i] = pointWeather(BOUNDS.west + i * step, BOUNDS.south + j * step, hour, hour % 24).precipitationMmH;
    }
  }
  return (lon, lat) => {
    const fx = Math.min(width - 1.001, Math.max(0, (lon - BOUNDS.west) / step));
    const fy = Math.min(height - 1.001, Math.max(0, (lat - BOUNDS.south) / step));
    const i = Math.floor(fx);
    const j = Math.floor(fy);
    const a = fx - i;
    const b = fy - j;
    const at = (di, dj) => values[(j + dj) * width + i + di];
    return (at(0, 0) * (1 - a) + at(1, 0) * a) * (1 - b) + (at(0, 1) * (1 - a) + at(1, 1) * a) * b;
  };
}

function precipitationArchive(hour) {
  const rate = rainGrid(hour);
  const tiles = [];
  for (let z = TILE_MIN_ZOOM; z <= TILE_MAX_ZOOM; z += 1) {
    for (const tile of tilesOverBox(BOX, z)) {
      const rgba = new Uint8Array(256 * 256 * 4);
      for (let py = 0; py < 256; py += 1) {
        for (let px = 0; px < 256; px += 1) {
          const [lon, lat] = lonLatOfPixel(z, tile.x, tile.y, px + 0.5, py + 0.5);
          const inside = lon >= BOUNDS.west && lon <= BOUNDS.east && lat >= BOUNDS.south && lat <= BOUNDS.north;
          const at = (py * 256 + px) * 4;
          rgba[at] = inside ? rainCodeForRate(rate(lon, lat)) : 0;
          rgba[at + 3] = 255;
        }
      }
      tiles.push({ ...tile, data: encodePng(256, 256, rgba) });
    }
  }
  return encodePmtilesArchive({
    tiles, tileType: TILE_TYPE_PNG, tileCompression: COMPRESSION_NONE, bounds: BOX, center: [2, 46.5, TILE_MIN_ZOOM],
    metadata: archiveMetadata('Précipitations', 'Taux de pluie en mm/h, code logarithmique dans le rouge'),
  });
}

// Isobares tous les 4 hPa par carrés marchants sur une grille de 0,25°, segments chaînés.
function isobarArchive(hour) {
  const step = 0.25;
  const columns = Math.round((BOUNDS.east - BOUNDS.west) / step) + 1;
  const rows = Math.round((BOUNDS.north - BOUNDS.south) / step) + 1;
  const p = (i, j) => mslpHpa(BOUNDS.west + i * step, BOUNDS.south + j * step, hour);
  const grid = Array.from({ length: rows }, (_, j) => Array.from({ length: columns }, (_, i) => p(i, j)));
  let low = Infinity;
  let high = -Infinity;
  for (const row of grid) for (const value of row) { low = Math.min(low, value); high = Math.max(high, value); }
  const lines = [];
  for (let level = Math.ceil(low / 4) * 4; level <= high; level += 4) {
    const segments = [];
    for (let j = 0; j + 1 < rows; j += 1) {
      for (let i = 0; i + 1 < columns; i += 1) {
        const corners = [[i, j], [i + 1, j], [i + 1, j + 1], [i, j + 1]];
        const crossings = [];
        for (let k = 0; k < 4; k += 1) {
          const [ai, aj] = corners[k];
          const [bi, bj] = corners[(k + 1) % 4];
          const a = grid[aj][ai] - level;
          const b = grid[bj][bi] - level;
          if ((a < 0) !== (b < 0)) {
            const t = a / (a - b);
            crossings.push([BOUNDS.west + (ai + t * (bi - ai)) * step, BOUNDS.south + (aj + t * (bj - aj)) * step]);
          }
        }
        if (crossings.length === 2) segments.push(crossings);
        else if (crossings.length === 4) segments.push([crossings[0], crossings[1]], [crossings[2], crossings[3]]);
      }
    }
    for (const coordinates of chained(segments)) {
      if (coordinates.length < 4) continue;
      lines.push({ type: 'Feature', geometry: { type: 'LineString', coordinates }, properties: { pressureHpa: level, label: String(level) } });
    }
  }
  const centers = pressureCenters(grid, step);
  return vectorArchive([{ name: 'isobars', features: lines }, { name: 'pressure_centers', features: centers }],
    'Isobares', 'Pression au niveau de la mer, hPa');
}

function chained(segments) {
  const keyOf = ([x, y]) => `${x.toFixed(6)},${y.toFixed(6)}`;
  const ends = new Map();
  segments.forEach((segment, index) => {
    for (const point of segment) {
      const key = keyOf(point);
      if (!ends.has(key)) ends.set(key, []);
      ends.get(key).push(index);
    }
  });
  const used = new Set();
  const lines = [];
  const extend = (line) => {
    for (;;) {
      const tail = line[line.length - 1];
      const next = (ends.get(keyOf(tail)) ?? []).find((index) => !used.has(index));
      if (next === undefined) return;
      used.add(next);
      const [a, b] = segments[next];
      line.push(keyOf(a) === keyOf(tail) ? b : a);
    }
  };
  segments.forEach((segment, index) => {
    if (used.has(index)) return;
    used.add(index);
    const line = [...segment];
    extend(line);
    line.reverse();
    extend(line);
    lines.push(line);
  });
  return lines;
}

function pressureCenters(grid, step) {
  const centers = [];
  const radius = 8;
  for (let j = radius; j + radius < grid.length; j += 1) {
    for (let i = radius; i + radius < grid[0].length; i += 1) {
      const value = grid[j][i];
      let isLow = true;
      let isHigh = true;
      let ring = -Infinity;
      let ringLow = Infinity;
      for (let dj = -radius; dj <= radius; dj += 1) {
        for (let di = -radius; di <= radius; di += 1) {
          if (di === 0 && dj === 0) continue;
          const other = grid[j + dj][i + di];
          if (other <= value) isLow = false;
          if (other >= value) isHigh = false;
          if (Math.abs(di) === radius || Math.abs(dj) === radius) { ring = Math.max(ring, other); ringLow = Math.min(ringLow, other); }
        }
      }
      if (!isLow && !isHigh) continue;
      centers.push({
        type: 'Feature', geometry: { type: 'Point', coordinates: [BOUNDS.west + i * step, BOUNDS.south + j * step] },
        properties: {
          kind: isLow ? 'L' : 'H', pressureHpa: Math.round(value),
          prominenceHpa: Math.round(isLow ? ring - value : value - ringLow),
        },
      });
    }
  }
  return centers;
}

function runAtOf(text) {
  const match = /^(\d{4})-(\d{2})-(\d{2})T(\d{2})Z$/.exec(text ?? '');
  if (!match) throw new Error(`run invalide (AAAA-MM-JJTHHZ attendu) : ${text}`);
  return Date.UTC(Number(match[1]), Number(match[2]) - 1, Number(match[3]), Number(match[4])) / 1000;
}

export function makeDemoWeather(output, { run, hours = HOURS } = {}) {
  const now = new Date();
  const runText = run ?? `${now.toISOString().slice(0, 10)}T00Z`;
  const runAtS = runAtOf(runText);
  const runId = runText.replaceAll('-', '');
  const publicationId = `${runId}-rev-1`;
  const root = join(resolve(output), 'weather', 'v1');
  rmSync(join(root, 'runs'), { recursive: true, force: true });
  const written = new Map();
  const put = (key, bytes) => {
    const path = join(root, key);
    mkdirSync(dirname(path), { recursive: true });
    writeFileSync(path, bytes);
    written.set(key, bytes.length);
    return { key, bytes: bytes.length };
  };
  const base = `runs/${publicationId}`;
  const validTimes = [];
  const profileForecasts = {};
  const fieldForecasts = {};
  const windForecasts = {};
  const temperatureForecasts = {};
  const isobarArtifacts = [];
  for (let hour = 0; hour <= hours; hour += 1) {
    const validTime = runAtS + hour * 3600;
    const validAt = new Date(validTime * 1000).toISOString();
    const t = String(validTime);
    validTimes.push(validTime);
    profileForecasts[t] = put(`${base}/profile/zones-${pad3(hour)}.pmtiles`, profileArchive(runId, hour, validTime));
    fieldForecasts[t] = {
      validAt,
      layers: {
        cloud: put(`${base}/tiles/cloud-${pad3(hour)}.pmtiles`, cloudArchive(hour)),
        precipitation: put(`${base}/tiles/precipitation-${pad3(hour)}.pmtiles`, precipitationArchive(hour)),
      },
    };
    windForecasts[t] = {
      validAt,
      levels: Object.fromEntries(WIND_LEVELS.map((level) => [
        level, { ...put(`${base}/wind/${level}-${pad3(hour)}.pmtiles`, windArchive(hour, level)), sourceLayer: 'wind' },
      ])),
    };
    temperatureForecasts[t] = {
      validAt,
      artifact: { ...put(`${base}/temperature/surface-${pad3(hour)}.pmtiles`, temperatureArchive(hour)), sourceLayer: 'temperature' },
    };
    isobarArtifacts.push({ validTime, validAt, ...put(`${base}/isobars/mslp-${pad3(hour)}.pmtiles`, isobarArchive(hour)) });
  }
  const manifest = {
    schemaVersion: 3,
    format: 'ventrel-weather-manifest',
    runId,
    publicationId,
    runAt: new Date(runAtS * 1000).toISOString(),
    notice: NOT_FOR_NAVIGATION,
    attribution: ATTRIBUTION,
    bounds: BOUNDS,
    validTimes,
    pressureLevelsHpa: PRESSURE_LEVELS_HPA,
    profileTiles: {
      format: 'pmtiles', addressing: 'ventrel-zone-grid-v1', tileZoom: PROFILE_TILE_ZOOM, zoneSizeDeg: ZONE_SIZE_DEG,
      bounds: BOUNDS, pressureLevelsHpa: PRESSURE_LEVELS_HPA, encoding: { scales: SCALES }, forecasts: profileForecasts,
    },
    weatherTiles: {
      format: 'pmtiles', bounds: BOUNDS, maxNativeZoom: TILE_MAX_ZOOM,
      layers: { precipitation: { rendering: 'scalar-webgl-pattern', encoding: RAIN_ENCODING, patterns: { 'rain-dots': { size: 5 } } } },
      forecasts: fieldForecasts,
    },
    windTiles: {
      format: 'pmtiles', levels: WIND_LEVELS.map((key) => ({ key })), sourceLayer: 'wind', minZoom: TILE_MIN_ZOOM,
      maxNativeZoom: TILE_MAX_ZOOM, bounds: BOUNDS, forecasts: windForecasts,
    },
    temperatureTiles: {
      format: 'pmtiles', sourceLayer: 'temperature', minZoom: TILE_MIN_ZOOM, maxNativeZoom: TILE_MAX_ZOOM, bounds: BOUNDS,
      forecasts: temperatureForecasts,
    },
    isobars: {
      format: 'pmtiles', artifacts: isobarArtifacts,
      sourceLayers: { lines: 'isobars', labels: '', centers: 'pressure_centers' },
      tileMinZoom: TILE_MIN_ZOOM, tileMaxZoom: TILE_MAX_ZOOM,
    },
  };
  mkdirSync(root, { recursive: true });
  writeFileSync(join(root, 'manifest.json'), `${JSON.stringify(manifest)}\n`);
  return { root, manifest, archives: written };
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const [output, ...rest] = process.argv.slice(2);
  if (!output) {
    console.error('usage : node tools/demo-weather/make-demo-weather.mjs SORTIE [--run AAAA-MM-JJTHHZ] [--hours N]');
    process.exit(2);
  }
  const option = (name) => (rest.indexOf(name) >= 0 ? rest[rest.indexOf(name) + 1] : undefined);
  const hours = option('--hours') === undefined ? undefined : Number(option('--hours'));
  const { root, archives } = makeDemoWeather(output, { run: option('--run'), hours });
  let total = 0;
  for (const size of archives.values()) total += size;
  console.log(`${archives.size} archives météo (${(total / 1e6).toFixed(1)} Mo) dans ${root} — ${NOT_FOR_NAVIGATION}`);
}
