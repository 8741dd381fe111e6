// Aides pures de l'affichage météo : grilles de points sur des pays, pas de grille selon le zoom,
// rampes de couleurs de la nébulosité et des précipitations, images continues en Mercator et
// barbules de vent (objets de carte ou petite image SVG). Seules deux tables de couleurs sont
// gardées, construites au premier usage.

import { t } from '../i18n.js';
import { activeOaciCountries } from '../map/ProtomapsOaciManager.js';
import { bilinearWeatherValue, catmullRomWeatherValue } from './WeatherInterpolation.js';
import { windBarbFeatherVector, windSpeedToBarbParts } from './WindBarb.js';

export { bilinearWeatherValue } from './WeatherInterpolation.js';
export { windSpeedToBarbParts } from './WindBarb.js';

export const WEATHER_BASE_STEP_DEG = 0.25;
export const RASTER_PIXELS_PER_CELL = 8;
export const RASTER_MIN_EDGE_PX = 512;
export const RASTER_MAX_EDGE_PX = 1536;
export const RASTER_MAX_PIXELS = 1_200_000;
export const MERCATOR_MAX_LATITUDE = 85.05112878;
export const PRECIPITATION_THRESHOLD_MM_H = 0.05;
const EPSILON = 1e-9;
const COVERAGE_EPSILON_DEG = 0.000001;
const CLOUD_TABLE_STEPS = 1000;
const PRECIPITATION_TABLE_STEPS = 2048;
const DEG = Math.PI / 180;

const CLOUD_STOPS = [
  [0, [118, 132, 145], 0], [10, [126, 141, 153], 0], [25, [145, 158, 169], 0.08],
  [50, [180, 192, 201], 0.22], [75, [220, 228, 234], 0.42], [100, [248, 250, 252], 0.64],
];
const PRECIPITATION_STOPS = [
  [0.1, [154, 212, 255], 0], [0.5, [90, 169, 240], 0.35], [1, [47, 127, 224], 0.45], [2.5, [31, 166, 74], 0.58],
  [5, [124, 201, 46], 0.66], [10, [245, 212, 35], 0.76], [20, [245, 144, 30], 0.84], [50, [229, 50, 42], 0.90],
  [100, [200, 34, 184], 0.94],
];

const finite = (value) => typeof value === 'number' && Number.isFinite(value);
const round6 = (value) => Math.round(value * 1e6) / 1e6;

export function weatherGridStepDegForZoom(zoom) {
  if (!finite(zoom) || zoom < 4) return 4;
  if (zoom < 5) return 2;
  if (zoom < 6) return 1;
  if (zoom < 7) return 0.5;
  return 0.25;
}

export function normalizeWeatherBounds(bounds) {
  const values = [bounds?.south, bounds?.north, bounds?.west, bounds?.east].map(Number);
  if (!bounds || values.some((value) => !Number.isFinite(value))) return null;
  const [south, north, west, east] = values;
  const clamp = (value, limit) => Math.max(-limit, Math.min(limit, value));
  return {
    south: clamp(Math.min(south, north), 89.5), north: clamp(Math.max(south, north), 89.5),
    west: clamp(Math.min(west, east), 180), east: clamp(Math.max(west, east), 180),
  };
}

function intersectBounds(a, b) {
  const bounds = {
    south: Math.max(a.south, b.south), north: Math.min(a.north, b.north),
    west: Math.max(a.west, b.west), east: Math.min(a.east, b.east),
  };
  return bounds.south <= bounds.north && bounds.west <= bounds.east ? bounds : null;
}

// --- Points dans un polygone ---------------------------------------------------------------------

function onSegment(lng, lat, [x1, y1], [x2, y2]) {
  const cross = (x2 - x1) * (lat - y1) - (y2 - y1) * (lng - x1);
  if (Math.abs(cross) > EPSILON) return false;
  return lng >= Math.min(x1, x2) - EPSILON && lng <= Math.max(x1, x2) + EPSILON
    && lat >= Math.min(y1, y2) - EPSILON && lat <= Math.max(y1, y2) + EPSILON;
}

// -1 : sur un bord ; sinon parité du nombre de traversées.
function ringState(lng, lat, ring) {
  let inside = false;
  for (let i = 0, j = ring.length - 1; i < ring.length; j = i, i += 1) {
    if (onSegment(lng, lat, ring[j], ring[i])) return -1;
    const [xi, yi] = ring[i];
    const [xj, yj] = ring[j];
    if ((yi > lat) !== (yj > lat) && lng < ((xj - xi) * (lat - yi)) / (yj - yi) + xi) inside = !inside;
  }
  return inside ? 1 : 0;
}

function inPolygon(lng, lat, rings) {
  if (!rings?.length) return false;
  const outer = ringState(lng, lat, rings[0]);
  if (outer === 0) return false;
  if (outer === -1) return true;
  return !rings.slice(1).some((hole) => ringState(lng, lat, hole) === 1);
}

function geometryBounds(geometry) {
  const bounds = { south: Infinity, north: -Infinity, west: Infinity, east: -Infinity };
  const visit = (coordinates) => {
    if (typeof coordinates?.[0] === 'number') {
      const [lng, lat] = coordinates;
      if (!finite(lng) || !finite(lat)) return;
      bounds.south = Math.min(bounds.south, lat);
      bounds.north = Math.max(bounds.north, lat);
      bounds.west = Math.min(bounds.west, lng);
      bounds.east = Math.max(bounds.east, lng);
    } else if (Array.isArray(coordinates)) coordinates.forEach(visit);
  };
  visit(geometry?.coordinates);
  return Number.isFinite(bounds.south) ? bounds : null;
}

function insideGeometry(lng, lat, entry) {
  const bounds = entry.bounds ?? geometryBounds(entry.geometry);
  if (!bounds || lat < bounds.south - EPSILON || lat > bounds.north + EPSILON || lng < bounds.west - EPSILON || lng > bounds.east + EPSILON) return false;
  const { type, coordinates } = entry.geometry ?? {};
  if (type === 'Polygon') return inPolygon(lng, lat, coordinates);
  if (type === 'MultiPolygon') return (coordinates ?? []).some((polygon) => inPolygon(lng, lat, polygon));
  return false;
}

// --- Grilles --------------------------------------------------------------------------------------

function usableCenter(center) {
  const lat = Number(center?.lat);
  const lng = Number(center?.lng ?? center?.lon);
  return Number.isFinite(lat) && Number.isFinite(lng) ? { lat, lng } : null;
}

// Au-delà de la limite : les plus proches du centre (puis nord → sud, ouest → est), sinon des
// indices également espacés.
function limitPoints(points, maxPoints, center) {
  const limit = Math.floor(Number(maxPoints));
  if (!Number.isFinite(limit) || limit <= 0 || points.length <= limit) return points;
  const origin = usableCenter(center);
  if (origin) {
    const scale = Math.max(0.2, Math.cos(origin.lat * DEG));
    const distance = (point) => (point.lat - origin.lat) ** 2 + ((point.lng - origin.lng) * scale) ** 2;
    return points
      .map((point, index) => ({ point, index, d: distance(point) }))
      .sort((a, b) => a.d - b.d || a.index - b.index)
      .slice(0, limit)
      .map((entry) => entry.point)
      .sort((a, b) => b.lat - a.lat || a.lng - b.lng);
  }
  if (limit === 1) return [points[Math.floor((points.length - 1) / 2)]];
  return Array.from({ length: limit }, (_, i) => points[Math.round((i * (points.length - 1)) / (limit - 1))]);
}

export function buildPointForecastGeoGrid(bounds, options = {}) {
  const { spacingDeg, maxPoints, center, clipBounds, clipGeometries } = options;
  const step = Math.max(0.1, finite(spacingDeg) ? spacingDeg : WEATHER_BASE_STEP_DEG);
  const empty = { points: [], totalPoints: 0, spacingDeg: step, limited: false };
  const normal = normalizeWeatherBounds(bounds);
  const clip = clipBounds === undefined || clipBounds === null ? normal : normalizeWeatherBounds(clipBounds);
  const filter = normal && clip ? intersectBounds(normal, clip) : null;
  if (!filter) return empty;
  const points = [];
  for (let lat = Math.ceil(filter.south / step) * step; lat <= filter.north + EPSILON; lat += step) {
    for (let lng = Math.ceil(filter.west / step) * step; lng <= filter.east + EPSILON; lng += step) {
      const point = { lat: round6(lat), lng: round6(lng) };
      if (point.lat < filter.south - EPSILON || point.lat > filter.north + EPSILON) continue;
      if (point.lng < filter.west - EPSILON || point.lng > filter.east + EPSILON) continue;
      if (Array.isArray(clipGeometries) && clipGeometries.length
        && !clipGeometries.some((entry) => insideGeometry(point.lng, point.lat, entry))) continue;
      points.push(point);
    }
  }
  const kept = limitPoints(points, maxPoints, center);
  return { points: kept, totalPoints: points.length, spacingDeg: step, limited: kept.length < points.length };
}

const COUNTRY_KEYS = ['_ventrelCountry', 'country', 'iso_country', 'iso2', 'country_code', 'cntry'];

export function countryBoundsFromAirspaceGeojson(geojson) {
  const areas = new Map();
  for (const feature of Array.isArray(geojson?.features) ? geojson.features : []) {
    const properties = feature?.properties ?? {};
    const raw = COUNTRY_KEYS.map((key) => properties[key]).find((value) => value !== undefined && value !== null && String(value).trim() !== '');
    const code = String(raw ?? 'FR').trim().toUpperCase();
    const country = /^[A-Z]{2}$/.test(code) ? code : 'AIP';
    const bounds = geometryBounds(feature?.geometry);
    if (!bounds) continue;
    const area = areas.get(country) ?? { country, bounds: { ...bounds }, geometries: [] };
    area.bounds.south = Math.min(area.bounds.south, bounds.south);
    area.bounds.north = Math.max(area.bounds.north, bounds.north);
    area.bounds.west = Math.min(area.bounds.west, bounds.west);
    area.bounds.east = Math.max(area.bounds.east, bounds.east);
    if (feature.geometry.type === 'Polygon' || feature.geometry.type === 'MultiPolygon') area.geometries.push({ geometry: feature.geometry, bounds });
    areas.set(country, area);
  }
  return [...areas.values()].sort((a, b) => (a.country < b.country ? -1 : a.country > b.country ? 1 : 0));
}

// Zones des continents des pays actifs de la carte, bornées par le manifeste (ses limites nord et est
// sont exclues : retirées de 0,000001°). Le premier pays d'un continent crée la zone, les suivants
// n'ajoutent que leur code.
export function weatherContinentBoundsFromOaciStatus(oaciStatus, manifestBounds) {
  const manifest = normalizeWeatherBounds(manifestBounds);
  if (!manifest) return [];
  const limit = { ...manifest, north: manifest.north - COVERAGE_EPSILON_DEG, east: manifest.east - COVERAGE_EPSILON_DEG };
  const areas = new Map();
  for (const entry of activeOaciCountries(oaciStatus)) {
    const continent = typeof entry.continent === 'string' ? entry.continent.trim() : '';
    const box = Array.isArray(entry.continentBounds) && entry.continentBounds.length === 4 ? entry.continentBounds : null;
    if (!continent || !box) continue;
    const [west, south, east, north] = box;
    const own = normalizeWeatherBounds({ south, north, west, east });
    const bounds = own ? intersectBounds(own, limit) : null;
    if (!bounds) continue;
    const area = areas.get(continent);
    if (area) {
      if (!area.countries.includes(entry.country)) area.countries.push(entry.country);
      continue;
    }
    areas.set(continent, {
      country: `continent:${continent}`, continent, countries: [entry.country], bounds, geometries: [],
      gridSourceKey: 'oaci-active-continent',
    });
  }
  return [...areas.values()].sort((a, b) => (a.continent < b.continent ? -1 : a.continent > b.continent ? 1 : 0));
}

export function weatherCoverageBounds(areas) {
  let union = null;
  for (const area of Array.isArray(areas) ? areas : []) {
    const bounds = normalizeWeatherBounds(area?.bounds);
    if (!bounds) continue;
    union = union ? {
      south: Math.min(union.south, bounds.south), north: Math.max(union.north, bounds.north),
      west: Math.min(union.west, bounds.west), east: Math.max(union.east, bounds.east),
    } : bounds;
  }
  return union;
}

export function buildCountryForecastGeoGrid(areas, options = {}) {
  const { spacingDeg, maxPoints, maxPointsPerCountry, center, viewBounds } = options;
  const seen = new Set();
  const points = [];
  const countries = new Set();
  const continents = new Set();
  let step = WEATHER_BASE_STEP_DEG;
  for (const area of Array.isArray(areas) ? areas : []) {
    const grid = buildPointForecastGeoGrid(area.bounds, {
      spacingDeg, maxPoints: maxPointsPerCountry, center, clipBounds: viewBounds ?? null, clipGeometries: area.geometries,
    });
    step = grid.spacingDeg;
    if (area.continent) continents.add(area.continent);
    for (const point of grid.points) {
      const key = `${point.lat},${point.lng}`;
      if (seen.has(key)) continue;
      seen.add(key);
      points.push({ ...point, country: area.country });
      countries.add(area.country);
    }
  }
  const kept = limitPoints(points, maxPoints, center);
  return {
    points: kept, totalPoints: points.length, spacingDeg: step, limited: kept.length < points.length,
    countries: [...countries].sort(), continents: [...continents].sort(),
  };
}

const roundUpQuarter = (value) => Math.max(0.25, Math.ceil(Math.round(value * 100) / 25 - EPSILON) * 0.25);

export function buildAdaptiveCountryForecastGeoGrid(areas, options = {}) {
  const { initialSpacingDeg, maxPoints, center, viewBounds } = options;
  const base = roundUpQuarter(finite(initialSpacingDeg) ? initialSpacingDeg : WEATHER_BASE_STEP_DEG);
  const limit = Math.floor(Number(maxPoints));
  let step = base;
  let initialPointCount = null;
  for (let attempt = 0; attempt < 12; attempt += 1) {
    const grid = buildCountryForecastGeoGrid(areas, { spacingDeg: step, center, viewBounds });
    if (initialPointCount === null) initialPointCount = grid.points.length;
    if (!Number.isFinite(limit) || limit <= 0 || grid.points.length <= limit) {
      return { ...grid, limited: false, pointLimit: limit, baseSpacingDeg: base, initialPointCount, spacingAdjusted: step !== base };
    }
    step = roundUpQuarter(Math.max(step + 0.25, step * Math.sqrt(grid.points.length / limit)));
  }
  const grid = buildCountryForecastGeoGrid(areas, { spacingDeg: step, maxPoints: limit, center, viewBounds });
  return { ...grid, pointLimit: limit, baseSpacingDeg: base, initialPointCount, spacingAdjusted: true };
}

// --- Couleurs ---------------------------------------------------------------------------------------

export function cloudCoverToOctas(pct) {
  const value = Number(pct);
  if (!Number.isFinite(value)) return null;
  return Math.max(0, Math.min(8, Math.round((value / 100) * 8)));
}

export function cloudCoverStyleForOctas(octas) {
  const value = Number(octas);
  const style = (category, code, opacity) => ({ category, code, opacity, color: '#ffffff' });
  if (!(value > 0)) return style('sky_clear', 'SKC', 0);
  if (value <= 2) return style('few', 'FEW', 0.1);
  if (value <= 4) return style('scattered', 'SCT', 0.5);
  if (value <= 7) return style('broken', 'BKN', 0.9);
  return style('overcast', 'OVC', 1);
}

// Couleur entre deux arrêts, sur la valeur ou sur log(1 + valeur).
function colourFromStops(stops, value, logarithmic) {
  const at = (x) => (logarithmic ? Math.log1p(x) : x);
  if (value <= stops[0][0]) return { r: stops[0][1][0], g: stops[0][1][1], b: stops[0][1][2], a: stops[0][2] };
  for (let i = 1; i < stops.length; i += 1) {
    if (value === stops[i][0]) return { r: stops[i][1][0], g: stops[i][1][1], b: stops[i][1][2], a: stops[i][2] };
    if (value < stops[i][0]) {
      const [v0, c0, a0] = stops[i - 1];
      const [v1, c1, a1] = stops[i];
      const f = (at(value) - at(v0)) / (at(v1) - at(v0));
      return {
        r: Math.round(c0[0] + (c1[0] - c0[0]) * f), g: Math.round(c0[1] + (c1[1] - c0[1]) * f),
        b: Math.round(c0[2] + (c1[2] - c0[2]) * f), a: a0 + (a1 - a0) * f,
      };
    }
  }
  const last = stops[stops.length - 1];
  return { r: last[1][0], g: last[1][1], b: last[1][2], a: last[2] };
}

export function cloudCoverColor(pct) {
  const value = Number(pct);
  return Number.isFinite(value) ? colourFromStops(CLOUD_STOPS, Math.max(0, Math.min(100, value)), false) : null;
}

export function precipitationColorForRate(rate) {
  const value = Number(rate);
  if (!Number.isFinite(value) || value < PRECIPITATION_THRESHOLD_MM_H) return null;
  return colourFromStops(PRECIPITATION_STOPS, value, true);
}

export function precipitationStyleForRate(rate) {
  const colour = precipitationColorForRate(rate);
  return colour ? { color: `rgb(${colour.r}, ${colour.g}, ${colour.b})`, opacity: colour.a } : null;
}

let cloudTable = null;
let precipitationTable = null;
const cloudColourAt = (index) => {
  cloudTable ??= Array.from({ length: CLOUD_TABLE_STEPS + 1 }, (_, i) => cloudCoverColor((i / CLOUD_TABLE_STEPS) * 100));
  return cloudTable[Math.max(0, Math.min(CLOUD_TABLE_STEPS, index))];
};
const precipitationColourAt = (index) => {
  precipitationTable ??= Array.from({ length: PRECIPITATION_TABLE_STEPS + 1 }, (_, i) => precipitationColorForRate(Math.expm1((i / PRECIPITATION_TABLE_STEPS) * Math.log(101))));
  return precipitationTable[Math.max(0, Math.min(PRECIPITATION_TABLE_STEPS, index))];
};

// --- Images en Mercator --------------------------------------------------------------------------

export function weatherMercatorY(lat) {
  const clamped = Math.max(-MERCATOR_MAX_LATITUDE, Math.min(MERCATOR_MAX_LATITUDE, Number(lat)));
  return Math.log(Math.tan(Math.PI / 4 + (clamped * DEG) / 2));
}

export function weatherRasterLatitudeAtY(y, height, bounds) {
  const north = weatherMercatorY(bounds.north);
  const south = weatherMercatorY(bounds.south);
  const ratio = height > 1 ? y / (height - 1) : 0;
  const mercator = north + (south - north) * ratio;
  return (2 * Math.atan(Math.exp(mercator)) - Math.PI / 2) / DEG;
}

// Garde (bord − 1) proportionnel.
const scaleEdge = (edge, factor) => Math.max(2, Math.round((edge - 1) * factor) + 1);

export function weatherRasterDimensions(bounds, stepDeg) {
  const step = finite(stepDeg) && stepDeg > 0 ? stepDeg : WEATHER_BASE_STEP_DEG;
  let width = Math.max(2, Math.round(((bounds.east - bounds.west) / step) * RASTER_PIXELS_PER_CELL) + 1);
  let height = Math.max(2, Math.round(((weatherMercatorY(bounds.north) - weatherMercatorY(bounds.south)) / (step * DEG)) * RASTER_PIXELS_PER_CELL) + 1);
  const longest = () => Math.max(width, height);
  if (longest() < RASTER_MIN_EDGE_PX) {
    const factor = (RASTER_MIN_EDGE_PX - 1) / (longest() - 1);
    [width, height] = [scaleEdge(width, factor), scaleEdge(height, factor)];
  }
  if (longest() > RASTER_MAX_EDGE_PX) {
    const factor = (RASTER_MAX_EDGE_PX - 1) / (longest() - 1);
    [width, height] = [scaleEdge(width, factor), scaleEdge(height, factor)];
  }
  if (width * height > RASTER_MAX_PIXELS) {
    const factor = Math.sqrt(RASTER_MAX_PIXELS / (width * height));
    width = Math.max(2, Math.floor(width * factor));
    height = Math.max(2, Math.floor(height * factor));
    while (width * height > RASTER_MAX_PIXELS) {
      if (width >= height) width -= 1;
      else height -= 1;
    }
  }
  return { width, height };
}

function stationPosition(station) {
  const lat = Number(station?.latlng?.lat ?? station?.lat);
  const lng = Number(station?.latlng?.lng ?? station?.lng ?? station?.lon);
  return Number.isFinite(lat) && Number.isFinite(lng) ? { lat, lng } : null;
}

function smallestSpacing(values) {
  let best = Infinity;
  for (let i = 1; i < values.length; i += 1) best = Math.min(best, values[i] - values[i - 1]);
  return Number.isFinite(best) && best > 0 ? best : WEATHER_BASE_STEP_DEG;
}

function createCanvas(width, height) {
  const documentRef = globalThis.document;
  const canvas = documentRef?.createElement?.('canvas');
  if (!canvas) return null;
  canvas.width = width;
  canvas.height = height;
  return canvas;
}

// Extension d'au plus une rangée ou colonne de chaque côté vers le cadre voulu, bords recopiés.
function extendAxis(axis, step, low, high) {
  const out = [...axis];
  if (low !== undefined && low < out[0] - EPSILON) out.unshift(round6(out[0] - step));
  if (high !== undefined && high > out[out.length - 1] + EPSILON) out.push(round6(out[out.length - 1] + step));
  return out;
}

function buildRasterImage(stations, options, valueOf, colourFor) {
  const cells = new Map();
  for (const station of Array.isArray(stations) ? stations : []) {
    const position = stationPosition(station);
    const value = valueOf(station);
    if (!position || value === null) continue;
    cells.set(`${round6(position.lat)},${round6(position.lng)}`, value);
  }
  const lats = [...new Set([...cells.keys()].map((key) => Number(key.split(',')[0])))].sort((a, b) => a - b);
  const lngs = [...new Set([...cells.keys()].map((key) => Number(key.split(',')[1])))].sort((a, b) => a - b);
  if (lats.length < 2 || lngs.length < 2) return null;
  const step = finite(options.stepDeg) && options.stepDeg > 0 ? options.stepDeg : Math.min(smallestSpacing(lats), smallestSpacing(lngs));
  const render = normalizeWeatherBounds(options.renderBounds);
  const gridLats = extendAxis(lats, step, render?.south, render?.north);
  const gridLngs = extendAxis(lngs, step, render?.west, render?.east);
  const nearest = (axis, value) => axis.reduce((best, item) => (Math.abs(item - value) < Math.abs(best - value) ? item : best), axis[0]);
  const valueAt = (lat, lng) => {
    const key = `${round6(lat)},${round6(lng)}`;
    if (cells.has(key)) return cells.get(key);
    // Rangée ou colonne ajoutée : valeur du bord.
    const edgeLat = Math.min(Math.max(lat, lats[0]), lats[lats.length - 1]);
    const edgeLng = Math.min(Math.max(lng, lngs[0]), lngs[lngs.length - 1]);
    if (edgeLat === lat && edgeLng === lng) return null;
    return cells.get(`${round6(nearest(lats, edgeLat))},${round6(nearest(lngs, edgeLng))}`) ?? null;
  };
  const bounds = { south: gridLats[0], north: gridLats[gridLats.length - 1], west: gridLngs[0], east: gridLngs[gridLngs.length - 1] };
  const { width, height } = weatherRasterDimensions(bounds, step);
  const canvas = createCanvas(width, height);
  const context = canvas?.getContext?.('2d');
  if (!context) return null;
  const image = context.createImageData(width, height);
  const cellIndex = (axis, value) => {
    for (let i = 0; i < axis.length - 1; i += 1) if (value >= axis[i] - EPSILON && value <= axis[i + 1] + EPSILON) return i;
    return -1;
  };
  for (let y = 0; y < height; y += 1) {
    const lat = weatherRasterLatitudeAtY(y, height, bounds);
    const row = cellIndex(gridLats, lat);
    if (row < 0 || gridLats[row + 1] - gridLats[row] > step * 1.5 + EPSILON) continue;
    const fy = (gridLats[row + 1] - lat) / (gridLats[row + 1] - gridLats[row]);
    for (let x = 0; x < width; x += 1) {
      const lng = bounds.west + ((bounds.east - bounds.west) * x) / (width - 1);
      const column = cellIndex(gridLngs, lng);
      if (column < 0 || gridLngs[column + 1] - gridLngs[column] > step * 1.5 + EPSILON) continue;
      const fx = (lng - gridLngs[column]) / (gridLngs[column + 1] - gridLngs[column]);
      const corner = (r, c) => (gridLats[r] === undefined || gridLngs[c] === undefined ? null : valueAt(gridLats[r], gridLngs[c]));
      const nw = corner(row + 1, column);
      const ne = corner(row + 1, column + 1);
      const sw = corner(row, column);
      const se = corner(row, column + 1);
      let value = null;
      const block = [row - 1, row, row + 1, row + 2].map((r) => [column - 1, column, column + 1, column + 2].map((c) => corner(r, c)));
      if (block.every((line) => line.every((item) => item !== null)) && [nw, ne, sw, se].every((item) => item !== null)) {
        const rows = block.map((line) => catmullRomWeatherValue(line[0], line[1], line[2], line[3], fx));
        const corners = [nw, ne, sw, se];
        value = Math.min(Math.max(...corners), Math.max(Math.min(...corners), catmullRomWeatherValue(rows[0], rows[1], rows[2], rows[3], 1 - fy)));
      } else value = bilinearWeatherValue(nw, ne, sw, se, fx, fy);
      if (value === null) continue;
      const colour = colourFor(value);
      if (!colour || colour.a <= 0) continue;
      const offset = (y * width + x) * 4;
      image.data[offset] = colour.r;
      image.data[offset + 1] = colour.g;
      image.data[offset + 2] = colour.b;
      image.data[offset + 3] = Math.round(colour.a * 255);
    }
  }
  try {
    context.putImageData(image, 0, 0);
    const url = canvas.toDataURL('image/png');
    if (typeof url !== 'string' || !url.startsWith('data:image/png')) return null;
    return { url, bounds: [[bounds.south, bounds.west], [bounds.north, bounds.east]], width, height };
  } catch {
    return null;
  }
}

const numberOrNull = (value) => (value === null || value === undefined || value === '' || !Number.isFinite(Number(value)) ? null : Number(value));

export function buildCloudCoverRasterImage(stations, options = {}) {
  return buildRasterImage(stations, options, (station) => numberOrNull(station?.cloudCoverPct),
    (pct) => cloudColourAt(Math.round((pct / 100) * CLOUD_TABLE_STEPS)));
}

export function buildPrecipitationRasterImage(stations, options = {}) {
  return buildRasterImage(stations, options, (station) => {
    const rate = numberOrNull(station?.precipitationMmH ?? station?.precipitation ?? station?.precipitationRateMmH);
    return rate === null ? null : Math.log1p(Math.max(0, rate));
  }, (logValue) => precipitationColourAt(Math.round((logValue / Math.log(101)) * PRECIPITATION_TABLE_STEPS)));
}

// --- Barbules ---------------------------------------------------------------------------------------

const NM_PER_DEGREE = 60;

// Point à `distanceNm` dans la direction `bearingDeg` (petites distances : plan local).
function offset(origin, bearingDeg, distanceNm) {
  const lat = origin.lat + (distanceNm * Math.cos(bearingDeg * DEG)) / NM_PER_DEGREE;
  const lng = origin.lng + (distanceNm * Math.sin(bearingDeg * DEG)) / (NM_PER_DEGREE * Math.max(0.01, Math.cos(origin.lat * DEG)));
  return [round6(lng), round6(lat)];
}

function lengthScaleOf(appearance) {
  const curve = appearance?.zoomCurve;
  if (typeof curve === 'function') {
    const value = Number(curve());
    if (Number.isFinite(value) && value > 0) return value;
  }
  const scale = Number(appearance?.lengthScale);
  return Number.isFinite(scale) && scale > 0 ? scale : 1.45;
}

export function buildWindBarbVectorFeatures(station, properties = {}, appearance = {}) {
  const origin = stationPosition(station);
  if (!origin) return [];
  const scale = lengthScaleOf(appearance);
  const parts = windSpeedToBarbParts(Number(station?.speedKt));
  const feature = (kind, type, coordinates) => ({ type: 'Feature', properties: { ...properties, _kind: kind }, geometry: { type, coordinates } });
  if (parts.calm) {
    const circle = (radius) => {
      const ring = Array.from({ length: 33 }, (_, i) => offset(origin, (i % 32) * (360 / 32), radius * scale));
      return feature('calm', 'LineString', ring);
    };
    return [circle(1.0), circle(0.62)];
  }
  const direction = Number(station?.directionDeg);
  const from = Number.isFinite(direction) ? direction : 0;
  const features = [feature('stem', 'LineString', [offset(origin, from + 180, 3.8 * scale), offset(origin, from, 3.8 * scale)])];
  // Les éléments partent du bout au vent et avancent vers la station ; côté à droite de la hampe.
  const along = (distance) => ({ at: offset(origin, from, distance * scale), distance });
  const side = from + 90;
  let position = 3.8;
  for (let i = 0; i < parts.flags; i += 1) {
    const base = along(position);
    const tip = offset({ lat: base.at[1], lng: base.at[0] }, side, 1.8 * scale);
    const next = along(position - 1.3);
    features.push(feature('flag', 'Polygon', [[base.at, tip, next.at, base.at]]));
    position -= 1.3;
  }
  if (parts.flags && (parts.full || parts.half)) position -= 0.9;
  const barb = (kind, length) => {
    const vector = windBarbFeatherVector(length);
    const base = along(position);
    const back = offset({ lat: base.at[1], lng: base.at[0] }, from, vector.outward * scale);
    const tip = offset({ lat: back[1], lng: back[0] }, side, vector.side * scale);
    features.push(feature(kind, 'LineString', [base.at, tip]));
    position -= 0.9;
  };
  for (let i = 0; i < parts.full; i += 1) barb('full', 1.8);
  if (parts.half) barb('half', 0.95);
  return features;
}

const collection = (features) => ({ type: 'FeatureCollection', features });

export function buildWeatherVectorData(stations, appearance = {}) {
  const lines = [];
  const pennants = [];
  const labels = [];
  (Array.isArray(stations) ? stations : []).forEach((station, index) => {
    const position = stationPosition(station);
    if (!position) return;
    const properties = { _stationId: `w${index}` };
    for (const item of buildWindBarbVectorFeatures(station, properties, appearance)) (item.properties._kind === 'flag' ? pennants : lines).push(item);
    const direction = numberOrNull(station?.directionDeg);
    const speed = numberOrNull(station?.speedKt);
    const gust = numberOrNull(station?.gustKt);
    const directionLabel = `${direction === null ? '---' : String(Math.round(((direction % 360) + 360) % 360)).padStart(3, '0')}°`;
    const speedLabel = speed === null ? '--' : gust === null ? `${Math.round(speed)}` : `${Math.round(speed)}G${Math.round(gust)}`;
    labels.push({ type: 'Feature', properties: { ...properties, _directionLabel: directionLabel, _speedLabel: speedLabel }, geometry: { type: 'Point', coordinates: [position.lng, position.lat] } });
  });
  return { lines: collection(lines), pennants: collection(pennants), labels: collection(labels) };
}

export function weatherStationsForVectorDisplay(stations, { zoom, bounds } = {}) {
  const step = weatherGridStepDegForZoom(zoom);
  const view = normalizeWeatherBounds(bounds);
  const multiple = (value) => Math.abs(value / step - Math.round(value / step)) * step <= 1e-6;
  return (Array.isArray(stations) ? stations : []).filter((station) => {
    const position = stationPosition(station);
    if (!position || !multiple(position.lat) || !multiple(position.lng)) return false;
    if (!view) return true;
    return position.lat >= view.south - step && position.lat <= view.north + step && position.lng >= view.west - step && position.lng <= view.east + step;
  });
}

export function renderWindBarbSvg({ speedKt, directionDeg, label } = {}) {
  const parts = windSpeedToBarbParts(Number(speedKt));
  const direction = Number.isFinite(Number(directionDeg)) ? Number(directionDeg) : 0;
  const rotation = ((((direction - 270) % 360) + 360) % 360);
  const title = label ?? t('weather.windFrom', { speed: Math.round(Number(speedKt) || 0), direction: String(Math.round(((direction % 360) + 360) % 360)).padStart(3, '0') });
  const escape = (text) => String(text).replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
  let body;
  if (parts.calm) {
    body = '<circle cx="58" cy="36" r="14" fill="none"/><circle cx="58" cy="36" r="9" fill="none"/>';
  } else {
    const items = ['<line x1="28" y1="40" x2="98" y2="40"/>'];
    let x = 28;
    for (let i = 0; i < parts.flags; i += 1) {
      items.push(`<polygon points="${x},40 ${x + 6.5},22 ${x + 13},40"/>`);
      x += 13;
    }
    if (parts.flags && (parts.full || parts.half)) x += 4;
    for (let i = 0; i < parts.full; i += 1) {
      items.push(`<line x1="${x}" y1="40" x2="${x - 6}" y2="22"/>`);
      x += 9;
    }
    if (parts.half) items.push(`<line x1="${x}" y1="40" x2="${x - 3}" y2="30"/>`);
    body = items.join('');
  }
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 116 72" width="116" height="72"><title>${escape(title)}</title>`
    + `<g stroke="currentColor" stroke-width="3" fill="currentColor" stroke-linecap="round" transform="rotate(${rotation} 58 36)">${body}</g></svg>`;
}

// --- Échantillon d'une prévision ------------------------------------------------------------------

// Variables lues pour un niveau : la surface (vent à 10 m, température à 2 m, rafales) ou un niveau
// de pression ("850hPa" : "wind_speed_850hPa"…, sans rafales).
export function weatherLevelVariables(level = 'surface') {
  const value = typeof level === 'object' && level !== null ? level.value : level;
  if (value === undefined || value === null || value === '' || value === 'surface') {
    return { temperature: 'temperature_2m', speed: 'wind_speed_10m', direction: 'wind_direction_10m', gust: 'wind_gusts_10m' };
  }
  return { temperature: `temperature_${value}`, speed: `wind_speed_${value}`, direction: `wind_direction_${value}`, gust: null };
}

// Heure d'une échéance en secondes : nombre de secondes, ou texte de date (UTC sans fuseau écrit).
function forecastTimeSeconds(value) {
  if (typeof value === 'number') return Number.isFinite(value) ? value : Number.NaN;
  if (typeof value !== 'string' || value.trim() === '') return Number.NaN;
  const text = value.trim();
  const zoned = /(?:Z|[+-]\d{2}:?\d{2})$/i.test(text) || !text.includes('T') ? text : `${text}Z`;
  const ms = Date.parse(zoned);
  return Number.isFinite(ms) ? ms / 1000 : Number.NaN;
}

function forecastNumber(value) {
  if (value === null || value === undefined || (typeof value === 'string' && value.trim() === '')) return null;
  if (typeof value !== 'number' && typeof value !== 'string') return null;
  const number = Number(value);
  return Number.isFinite(number) ? number : null;
}

// Valeurs d'une heure de prévision : l'échéance la plus proche de la cible (maintenant par défaut, la
// première à égalité), ou null sans échéance lisible.
export function selectVentrelWeatherForecast(response, level = 'surface', targetTimestamp = Date.now()) {
  const hourly = response?.hourly;
  const times = Array.isArray(hourly?.time) ? hourly.time.map(forecastTimeSeconds) : [];
  const target = Number(targetTimestamp ?? Date.now());
  const targetSeconds = Math.abs(target) >= 1e12 ? target / 1000 : target;
  let best = -1;
  times.forEach((seconds, index) => {
    if (!Number.isFinite(seconds)) return;
    if (best < 0 || Math.abs(seconds - targetSeconds) < Math.abs(times[best] - targetSeconds)) best = index;
  });
  if (best < 0 || !Number.isFinite(targetSeconds)) return null;
  const names = weatherLevelVariables(level);
  const read = (name) => (name && Array.isArray(hourly[name]) ? forecastNumber(hourly[name][best]) : null);
  return {
    timestamp: times[best] * 1000,
    tempC: read(names.temperature),
    speedKt: read(names.speed),
    gustKt: read(names.gust),
    directionDeg: read(names.direction),
    cloudCoverPct: read('cloud_cover'),
    precipitationMmH: read('precipitation'),
    pressureHpa: read('mean_sea_level_pressure'),
  };
}
