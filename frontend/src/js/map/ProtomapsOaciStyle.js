// Style de la carte OACI (MapLibre, version 8) tiré des archives installées : données et
// fonctions pures. Les calques sont écrits une fois sur une source générique « protomaps »,
// puis clonés sur l'archive mondiale et sur l'archive de chaque pays actif.

// L'archive mondiale porte les zooms 0 à 5 (surzoomée au-delà), celles des pays 6 à 11.
const WORLD_MIN_ZOOM = 0;
const WORLD_MAX_ZOOM = 5;
const COUNTRY_MIN_ZOOM = 6;
const COUNTRY_MAX_ZOOM = 11;

const GENERIC_SOURCE = 'protomaps';
const SUPPORT_SOURCE = 'oaci-support';
const PEAK_SOURCE = 'peaks';

// Calque des archives de pays récentes qui porte agglomérations et voies ferrées.
export const SUPPORT_TILE_LAYER = 'ventrel_support';

const VECTOR_ATTRIBUTION = '© OpenStreetMap · Protomaps';
const WORLD_RELIEF_ATTRIBUTION = 'Relief: NOAA ETOPO5';
const COUNTRY_RELIEF_ATTRIBUTION = 'Relief: Copernicus GLO-90 (local)';
const RELIEF_TILE_SIZE_PX = 256;

const FONT_REGULAR = ['Noto Sans Regular'];
const FONT_BOLD = ['Noto Sans Bold'];
const FONT_ITALIC = ['Noto Sans Italic'];

const SRC_MEDIUM = 'agglo-moyenne';
const SRC_LARGE = 'agglo-grande';
const SRC_RAILWAYS = 'railways';

function deepFreeze(value) {
  if (value && typeof value === 'object' && !Object.isFrozen(value)) {
    Object.freeze(value);
    for (const child of Object.values(value)) deepFreeze(child);
  }
  return value;
}

// --- Expressions -------------------------------------------------------------------------

const byZoom = (...stops) => ['interpolate', ['linear'], ['zoom'], ...stops];
const isIn = (property, values) => ['match', ['get', property], values, true, false];
const isNotIn = (property, values) => ['match', ['get', property], values, false, true];
const kindIn = (...kinds) => isIn('kind', kinds);
const kindIs = (kind) => ['==', ['get', 'kind'], kind];
const geometryIs = (type) => ['==', ['geometry-type'], type];
const rank = ['coalesce', ['get', 'population_rank'], 0];
const sortKey = ['coalesce', ['get', 'min_zoom'], 15];
const nameField = ['get', 'name'];
const frenchName = ['coalesce', ['get', 'name:fr'], ['get', 'name']];

const POLYGON = geometryIs('Polygon');
const WATERWAY = ['all', geometryIs('LineString'), kindIn('river', 'canal', 'stream')];
const countryBoundary = () => ['any', kindIs('country'), ['<=', ['coalesce', ['get', 'kind_detail'], 99], 2]];
const MAJOR_ROAD = ['any',
  kindIs('highway'),
  isIn('kind_detail', ['motorway', 'motorway_link', 'trunk', 'trunk_link', 'primary', 'primary_link'])];
const PARK_KINDS = ['national_park', 'park', 'protected_area', 'nature_reserve'];
const ICE_KINDS = ['glacier', 'ice'];
const VILLAGE = ['all', kindIs('locality'), ['<', rank, 7]];
const TOWN = ['all', kindIs('locality'), ['>=', rank, 7], ['<', rank, 11]];
const CITY = ['all', kindIs('locality'), ['>=', rank, 11]];

const HIDDEN = 'none';
const roundLine = () => ({ 'line-cap': 'round', 'line-join': 'round' });
const WATER_LABEL_PAINT = { 'text-color': '#2b6fb0', 'text-halo-color': '#eaf3fb', 'text-halo-width': 0 };

function placeLabelPaint(color) {
  return { 'text-color': color, 'text-halo-color': '#fbf7ee', 'text-halo-width': 0 };
}

// --- Tables des calques --------------------------------------------------------------------

export const COUNTRY_EARTH = deepFreeze([
  { id: 'earth', type: 'fill', source: GENERIC_SOURCE, 'source-layer': 'earth', filter: POLYGON,
    paint: { 'fill-color': '#FFFFFB' } },
]);

export const OACI_UNDER = deepFreeze([
  { id: 'landcover-wood', type: 'fill', source: GENERIC_SOURCE, 'source-layer': 'landcover', maxzoom: 10,
    filter: kindIn('forest', 'wood', 'tree', 'scrub'),
    paint: { 'fill-color': '#9cbb78', 'fill-opacity': 0.16 } },
  { id: 'landuse-wood', type: 'fill', source: GENERIC_SOURCE, 'source-layer': 'landuse',
    filter: kindIn('wood', 'forest', 'scrub'),
    paint: { 'fill-color': '#9cbb78', 'fill-opacity': 0.21 } },
  { id: 'landcover-ice', type: 'fill', source: GENERIC_SOURCE, 'source-layer': 'landuse',
    filter: kindIn(...ICE_KINDS),
    paint: { 'fill-color': '#ffffff', 'fill-opacity': byZoom(6, 0.385, 11, 0.49) } },
  { id: 'landcover-ice-outline', type: 'line', source: GENERIC_SOURCE, 'source-layer': 'landuse', minzoom: 6,
    filter: kindIn(...ICE_KINDS),
    layout: { 'line-join': 'round' },
    paint: { 'line-color': '#4a90c8', 'line-width': byZoom(6, 0.4, 11, 0.8, 13, 1.1), 'line-opacity': 1 } },
  { id: 'landuse-urban', type: 'fill', source: GENERIC_SOURCE, 'source-layer': 'landuse', minzoom: 10.5,
    filter: kindIn('residential', 'commercial', 'industrial', 'retail', 'urban_area'),
    paint: { 'fill-color': '#c0c0c0', 'fill-opacity': 0.225 } },
  { id: 'aerodrome-area', type: 'fill', source: GENERIC_SOURCE, 'source-layer': 'landuse', minzoom: 9,
    filter: kindIs('aerodrome'),
    paint: { 'fill-color': '#b9c9e0', 'fill-opacity': 0.5 } },
  { id: 'aerodrome-area-outline', type: 'line', source: GENERIC_SOURCE, 'source-layer': 'landuse', minzoom: 9,
    filter: kindIs('aerodrome'),
    layout: { 'line-join': 'round' },
    paint: { 'line-color': '#d6d6d6', 'line-width': 1.1, 'line-dasharray': [2, 1.5], 'line-opacity': 0.9 } },
]);

export const OACI_OVER = deepFreeze([
  { id: 'landuse-urban-outline', type: 'line', source: GENERIC_SOURCE, 'source-layer': 'landuse', minzoom: 10.5,
    filter: kindIn('residential', 'commercial', 'industrial', 'retail'),
    paint: { 'line-color': '#aaaaaa', 'line-width': 0.7, 'line-opacity': 0.75 } },
  { id: 'water', type: 'fill', source: GENERIC_SOURCE, 'source-layer': 'water', filter: POLYGON,
    paint: { 'fill-color': '#9cc4de' } },
  { id: 'water-outline', type: 'line', source: GENERIC_SOURCE, 'source-layer': 'water', minzoom: 7, filter: POLYGON,
    paint: { 'line-color': '#5f8fb5', 'line-width': 0.6 } },
  { id: 'waterway', type: 'line', source: GENERIC_SOURCE, 'source-layer': 'water', filter: WATERWAY,
    paint: { 'line-color': '#6ba0c4', 'line-width': byZoom(6, 0.4, 12, 1.4) } },
  { id: 'park-area', type: 'fill', source: GENERIC_SOURCE, 'source-layer': 'landuse', minzoom: 7,
    filter: isIn('kind', PARK_KINDS),
    layout: { visibility: HIDDEN },
    paint: { 'fill-color': '#ff40ff', 'fill-opacity': 0.28 } },
  { id: 'park-outline', type: 'line', source: GENERIC_SOURCE, 'source-layer': 'landuse', minzoom: 8,
    filter: isIn('kind', PARK_KINDS),
    layout: { 'line-join': 'round' },
    paint: { 'line-color': '#009051', 'line-width': 1.08, 'line-dasharray': [4, 2], 'line-opacity': 0.85 } },
  { id: 'boundary-country', type: 'line', source: GENERIC_SOURCE, 'source-layer': 'boundaries',
    filter: countryBoundary(),
    paint: { 'line-color': '#7a4a8a', 'line-width': 1.3, 'line-dasharray': [3, 1.5], 'line-opacity': 0.7 } },
  { id: 'road-secondary', type: 'line', source: GENERIC_SOURCE, 'source-layer': 'roads', minzoom: 12,
    filter: isIn('kind_detail', ['secondary', 'secondary_link', 'tertiary', 'tertiary_link']),
    layout: roundLine(),
    paint: { 'line-color': '#8a7256', 'line-width': byZoom(8, 0.5, 11, 0.9, 13, 1.3) } },
  // Sous le zoom 9 une route majeure est un seul trait brun ; au-delà, un liseré brun sous un trait crème.
  { id: 'road-primary-low', type: 'line', source: GENERIC_SOURCE, 'source-layer': 'roads', maxzoom: 9,
    filter: MAJOR_ROAD,
    layout: roundLine(),
    paint: { 'line-color': '#6e5844', 'line-width': byZoom(4, 0.5, 7, 1.0, 9, 1.6) } },
  { id: 'road-primary-casing', type: 'line', source: GENERIC_SOURCE, 'source-layer': 'roads', minzoom: 9,
    filter: MAJOR_ROAD,
    layout: roundLine(),
    paint: { 'line-color': '#6e5844', 'line-width': byZoom(9, 2.2, 11, 3.6, 13, 5.0) } },
  { id: 'road-primary', type: 'line', source: GENERIC_SOURCE, 'source-layer': 'roads', minzoom: 9,
    filter: MAJOR_ROAD,
    layout: roundLine(),
    paint: { 'line-color': '#efe3cc', 'line-width': byZoom(9, 0.9, 11, 1.7, 13, 2.6) } },
]);

export const OACI_LABELS = deepFreeze([
  { id: 'place-village', type: 'circle', source: GENERIC_SOURCE, 'source-layer': 'places', minzoom: 9,
    filter: VILLAGE,
    paint: { 'circle-radius': 2.4, 'circle-color': '#ffffff', 'circle-stroke-color': '#3a3a3a', 'circle-stroke-width': 0.8 } },
  { id: 'place-village-label', type: 'symbol', source: GENERIC_SOURCE, 'source-layer': 'places', minzoom: 9,
    filter: VILLAGE,
    layout: { 'text-field': nameField, 'text-font': FONT_REGULAR, 'text-size': 10, 'text-anchor': 'left', 'text-offset': [0.5, 0] },
    paint: placeLabelPaint('#1a1a1a') },
  { id: 'place-town', type: 'circle', source: GENERIC_SOURCE, 'source-layer': 'places', minzoom: 6,
    filter: TOWN,
    layout: { visibility: HIDDEN },
    paint: { 'circle-radius': 3.4, 'circle-color': '#FFFF54', 'circle-stroke-color': '#8a6a1e', 'circle-stroke-width': 0.9 } },
  { id: 'place-town-label', type: 'symbol', source: GENERIC_SOURCE, 'source-layer': 'places', minzoom: 6,
    filter: TOWN,
    layout: { 'text-field': nameField, 'text-font': FONT_REGULAR, 'text-size': 13.2, 'text-anchor': 'left', 'text-offset': [0.5, 0] },
    paint: placeLabelPaint('#1a1a1a') },
  { id: 'place-city', type: 'circle', source: GENERIC_SOURCE, 'source-layer': 'places', minzoom: 3,
    filter: CITY,
    layout: { visibility: HIDDEN },
    paint: { 'circle-radius': 4, 'circle-color': '#ffffff' } },
  { id: 'place-city-label', type: 'symbol', source: GENERIC_SOURCE, 'source-layer': 'places', minzoom: 3,
    filter: CITY,
    layout: { 'text-field': nameField, 'text-font': FONT_BOLD, 'text-size': byZoom(4, 15.4, 10, 22.4), 'text-anchor': 'left', 'text-offset': [0.6, 0] },
    paint: placeLabelPaint('#232323') },
  { id: 'aerodrome-runway-fill', type: 'fill', source: GENERIC_SOURCE, 'source-layer': 'landuse', minzoom: 10,
    filter: kindIn('runway', 'taxiway'),
    paint: { 'fill-color': '#c0c0c0', 'fill-opacity': 0.85 } },
  { id: 'aerodrome-runway', type: 'line', source: GENERIC_SOURCE, 'source-layer': 'roads', minzoom: 9,
    filter: ['==', ['get', 'kind_detail'], 'runway'],
    layout: { 'line-cap': 'butt' },
    paint: { 'line-color': '#c0c0c0', 'line-width': byZoom(9, 0.8, 12, 2.6, 14, 5) } },
  { id: 'aerodrome-point', type: 'circle', source: GENERIC_SOURCE, 'source-layer': 'pois', minzoom: 8,
    filter: kindIs('aerodrome'),
    layout: { visibility: HIDDEN },
    paint: { 'circle-radius': byZoom(8, 3, 12, 5.5), 'circle-color': '#1c4fb0', 'circle-stroke-color': '#ffffff', 'circle-stroke-width': 1.6 } },
  { id: 'aerodrome-label', type: 'symbol', source: GENERIC_SOURCE, 'source-layer': 'pois', minzoom: 9,
    filter: kindIs('aerodrome'),
    layout: { visibility: HIDDEN, 'text-field': nameField, 'text-font': FONT_BOLD, 'text-size': 6.6, 'text-anchor': 'top', 'text-offset': [0, 0.6] },
    paint: { 'text-color': '#1c4fb0', 'text-halo-color': '#ffffff', 'text-halo-width': 1.4 } },
  { id: 'water-label-sea', type: 'symbol', source: GENERIC_SOURCE, 'source-layer': 'water', minzoom: 5,
    filter: ['all', geometryIs('Point'), kindIn('sea', 'bay', 'strait', 'gulf', 'lagoon')],
    layout: {
      'text-field': nameField, 'text-font': FONT_ITALIC, 'text-size': byZoom(5, 11, 9, 15),
      'text-transform': 'uppercase', 'text-letter-spacing': 0.12, 'text-max-width': 7, 'symbol-sort-key': sortKey,
    },
    paint: WATER_LABEL_PAINT },
  // Les archives répètent des points d'étiquette le long des canaux et rivières : pas des lacs.
  { id: 'water-label-lake', type: 'symbol', source: GENERIC_SOURCE, 'source-layer': 'water', minzoom: 10.5,
    filter: ['all', geometryIs('Point'), kindIs('water'), isNotIn('kind_detail', ['canal', 'river', 'stream', 'ditch', 'drain'])],
    layout: {
      'text-field': nameField, 'text-font': FONT_ITALIC, 'text-size': byZoom(9, 10, 13, 14),
      'text-max-width': 7, 'symbol-sort-key': sortKey,
    },
    paint: WATER_LABEL_PAINT },
  { id: 'waterway-label', type: 'symbol', source: GENERIC_SOURCE, 'source-layer': 'water', minzoom: 11,
    filter: WATERWAY,
    layout: {
      'text-field': nameField, 'text-font': FONT_ITALIC, 'text-size': 10,
      'symbol-placement': 'line-center', 'text-max-angle': 40, 'symbol-sort-key': sortKey,
    },
    paint: WATER_LABEL_PAINT },
]);

const srcIs = (tag) => ['==', ['get', '_src'], tag];

export const AGGLO_LAYERS = deepFreeze([
  { id: 'landuse-urban-medium', type: 'fill', source: SUPPORT_SOURCE, minzoom: 8, filter: srcIs(SRC_MEDIUM),
    paint: { 'fill-color': '#FFFF54', 'fill-opacity': 0.84 } },
  { id: 'landuse-urban-large', type: 'fill', source: SUPPORT_SOURCE, minzoom: 4, filter: srcIs(SRC_LARGE),
    paint: { 'fill-color': '#F0AA3C', 'fill-opacity': 0.88 } },
]);

export const RAILWAY_LAYERS = deepFreeze([
  { id: 'railway', type: 'line', source: SUPPORT_SOURCE, minzoom: 6, filter: srcIs(SRC_RAILWAYS),
    paint: { 'line-color': '#333333', 'line-width': 0.45 } },
  { id: 'railway-hatch', type: 'line', source: SUPPORT_SOURCE, minzoom: 7, filter: srcIs(SRC_RAILWAYS),
    paint: { 'line-color': '#333333', 'line-width': 3.5, 'line-dasharray': [0.25, 3] } },
]);

export const PEAK_LAYERS = deepFreeze([
  { id: 'mountain-peak-point', type: 'circle', source: PEAK_SOURCE, minzoom: 8,
    paint: { 'circle-radius': byZoom(7, 2.5, 11, 3.5), 'circle-color': '#3a2f22', 'circle-stroke-color': '#fbf7ee', 'circle-stroke-width': 1 } },
  { id: 'mountain-peak-label', type: 'symbol', source: PEAK_SOURCE, minzoom: 9,
    layout: {
      'text-field': ['case',
        ['has', 'elevation'], ['concat', frenchName, '\n', ['to-string', ['get', 'elevation']], ' m'],
        frenchName],
      'text-font': FONT_REGULAR, 'text-size': 10, 'text-anchor': 'left', 'text-offset': [0.75, 0], 'symbol-sort-key': sortKey,
    },
    paint: { 'text-color': '#5a3a22', 'text-halo-color': '#fbf7ee', 'text-halo-width': 1.2 } },
]);

// --- Sources --------------------------------------------------------------------------------

const EMPTY_COLLECTION = () => ({ type: 'FeatureCollection', features: [] });

// Chaque entité est une copie légère : même objet géométrie, propriétés recopiées et marquées.
export function oaciSupportData(medium, large, railways) {
  const tagged = (collection, tag) => (collection?.features ?? []).map((feature) => ({
    ...feature,
    properties: { ...(feature.properties ?? {}), _src: tag },
  }));
  return {
    type: 'FeatureCollection',
    features: [...tagged(medium, SRC_MEDIUM), ...tagged(large, SRC_LARGE), ...tagged(railways, SRC_RAILWAYS)],
  };
}

const vectorSource = (url, minzoom, maxzoom, attribution = VECTOR_ATTRIBUTION) => ({
  type: 'vector', url: `pmtiles://${url}`, minzoom, maxzoom, attribution,
});

// Mention propre d'une archive (ses métadonnées), sinon la mention d'usage de la source.
const attributionOf = (attributions, sourceId, fallback) => {
  const text = attributions?.[sourceId];
  return typeof text === 'string' && text.trim() !== '' ? text : fallback;
};

const demSource = (where, minzoom, maxzoom, attribution) => ({
  type: 'raster-dem', tileSize: RELIEF_TILE_SIZE_PX, encoding: 'terrarium', ...where, minzoom, maxzoom, attribution,
});

const colourSource = (where, minzoom, maxzoom, attribution) => ({
  type: 'raster', tileSize: RELIEF_TILE_SIZE_PX, ...where, minzoom, maxzoom, attribution,
});

// --- Clonage --------------------------------------------------------------------------------

// Copies profondes posées sur une source ; un clone de pays ne commence pas avant les tuiles
// du pays. Les clones du monde gardent leurs zooms : le zoom 5 surzoomé couvre les autres.
export function zoneClone(layers, sourceId, prefix, zone) {
  return layers.map((layer) => {
    const clone = { ...structuredClone(layer), id: prefix + layer.id, source: sourceId };
    if (zone === 'country') clone.minzoom = Math.max(layer.minzoom ?? 0, COUNTRY_MIN_ZOOM);
    return clone;
  });
}

// --- Calques fixes ----------------------------------------------------------------------------

const hypsometricLayer = (id, source, minzoom) => ({
  id, type: 'raster', source, minzoom,
  paint: { 'raster-opacity': 1, 'raster-resampling': 'linear' },
});

// Peinture de l'estompage, aussi la référence des réglages livrés de la carte.
export const HILLSHADE_PAINT = Object.freeze({
  'hillshade-exaggeration': 0.28,
  'hillshade-shadow-color': '#2b2014',
  'hillshade-highlight-color': '#fffaf0',
  'hillshade-accent-color': '#8a6a45',
  'hillshade-illumination-direction': 315,
});

const hillshadeLayer = (id, source, minzoom) => ({
  id, type: 'hillshade', source, minzoom,
  paint: { ...HILLSHADE_PAINT },
});

const hasRelief = (detail) => Boolean(detail.terrainUrl && detail.hypsometricUrl);

// --- Styles -----------------------------------------------------------------------------------

export function buildOaciStyle({
  worldUrl, details = [], terrainUrl, hypsometricUrl, glyphsUrl, agglomerations = {}, peaks = null, railways = null,
  attributions = {},
}) {
  const sources = {
    world: vectorSource(worldUrl, WORLD_MIN_ZOOM, WORLD_MAX_ZOOM, attributionOf(attributions, 'world', VECTOR_ATTRIBUTION)),
    'terrain-dem': demSource({ tiles: [terrainUrl] }, WORLD_MIN_ZOOM, WORLD_MAX_ZOOM, WORLD_RELIEF_ATTRIBUTION),
    'terrain-color': colourSource({ tiles: [hypsometricUrl] }, WORLD_MIN_ZOOM, WORLD_MAX_ZOOM, WORLD_RELIEF_ATTRIBUTION),
    [SUPPORT_SOURCE]: {
      type: 'geojson',
      data: oaciSupportData(agglomerations?.medium, agglomerations?.large, railways),
    },
    [PEAK_SOURCE]: { type: 'geojson', data: peaks ?? EMPTY_COLLECTION() },
  };
  for (const detail of details) {
    sources[detail.id] = vectorSource(detail.url, COUNTRY_MIN_ZOOM, COUNTRY_MAX_ZOOM,
      attributionOf(attributions, detail.id, VECTOR_ATTRIBUTION));
    if (hasRelief(detail)) {
      const dem = `${detail.id}_terrain-dem`;
      const colour = `${detail.id}_terrain-color`;
      sources[dem] = demSource({ url: `pmtiles://${detail.terrainUrl}` }, COUNTRY_MIN_ZOOM, COUNTRY_MAX_ZOOM,
        attributionOf(attributions, dem, COUNTRY_RELIEF_ATTRIBUTION));
      sources[colour] = colourSource({ url: `pmtiles://${detail.hypsometricUrl}` }, COUNTRY_MIN_ZOOM, COUNTRY_MAX_ZOOM,
        attributionOf(attributions, colour, COUNTRY_RELIEF_ATTRIBUTION));
    }
  }

  const layers = [
    { id: 'background', type: 'background', paint: { 'background-color': '#b3d0e0' } },
    hypsometricLayer('hypsometric-tint', 'terrain-color', 0),
    hillshadeLayer('hillshade', 'terrain-dem', 0),
    ...zoneClone(OACI_UNDER, 'world', 'w_', 'world'),
    ...zoneClone(OACI_OVER, 'world', 'w_', 'world'),
    ...zoneClone(OACI_LABELS, 'world', 'w_', 'world'),
  ];
  if (details.length === 0) return { version: 8, glyphs: glyphsUrl, sources, layers };

  const earth = [];
  const relief = [];
  const under = [];
  const over = [];
  for (const detail of details) {
    const prefix = `${detail.id}_`;
    earth.push(...zoneClone(COUNTRY_EARTH, detail.id, prefix, 'country'));
    if (hasRelief(detail)) {
      relief.push(
        hypsometricLayer(`${prefix}hypsometric-tint`, `${prefix}terrain-color`, COUNTRY_MIN_ZOOM),
        hillshadeLayer(`${prefix}hillshade`, `${prefix}terrain-dem`, COUNTRY_MIN_ZOOM),
      );
    }
    under.push(...zoneClone(OACI_UNDER, detail.id, prefix, 'country'));
    over.push(...zoneClone([...OACI_OVER, ...OACI_LABELS], detail.id, prefix, 'country'));
  }

  // Agglomérations et voies ferrées dans les tuiles seulement si tous les pays les portent.
  const support = [];
  if (details.every((detail) => detail.supportLayers === true)) {
    const large = AGGLO_LAYERS.find((layer) => layer.id === 'landuse-urban-large');
    // Les grandes agglomérations du GeoJSON tiennent du zoom 4 jusqu'aux tuiles des pays.
    support.push({ ...large, maxzoom: COUNTRY_MIN_ZOOM });
    for (const detail of details) {
      for (const clone of zoneClone([...AGGLO_LAYERS, ...RAILWAY_LAYERS], detail.id, `${detail.id}_`, 'country')) {
        support.push({ ...clone, 'source-layer': SUPPORT_TILE_LAYER });
      }
    }
  } else {
    support.push(...AGGLO_LAYERS, ...RAILWAY_LAYERS);
  }

  layers.push(...earth, ...relief, ...under, ...support, ...over, ...PEAK_LAYERS);
  return { version: 8, glyphs: glyphsUrl, sources, layers };
}

export function buildWeatherStyle({ worldUrl, glyphsUrl }) {
  return {
    version: 8,
    glyphs: glyphsUrl,
    sources: { world: vectorSource(worldUrl, WORLD_MIN_ZOOM, WORLD_MAX_ZOOM) },
    layers: [
      { id: 'weather-background', type: 'background', paint: { 'background-color': '#18262e' } },
      { id: 'weather-land', type: 'fill', source: 'world', 'source-layer': 'earth', filter: geometryIs('Polygon'),
        paint: { 'fill-color': '#2b3430' } },
      { id: 'weather-coastline', type: 'line', source: 'world', 'source-layer': 'earth', filter: geometryIs('Polygon'),
        layout: roundLine(),
        paint: { 'line-color': '#82979d', 'line-width': byZoom(2.5, 0.7, 8, 1.05), 'line-opacity': 0.7 } },
      { id: 'weather-country-boundaries', type: 'line', source: 'world', 'source-layer': 'boundaries',
        filter: countryBoundary(),
        layout: roundLine(),
        paint: { 'line-color': '#94a7aa', 'line-width': byZoom(2.5, 0.6, 8, 0.9), 'line-opacity': 0.64 } },
    ],
  };
}
