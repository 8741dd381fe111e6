// Style de la carte OACI (MapLibre, version 8) tiré des archives installées. Provisoire : seul
// le fond mondial est posé, les tables de calques viennent avec le module complet.

export const SUPPORT_TILE_LAYER = 'ventrel_support';
export const COUNTRY_EARTH = [];
export const OACI_UNDER = [];
export const OACI_OVER = [];
export const OACI_LABELS = [];
export const AGGLO_LAYERS = [];
export const RAILWAY_LAYERS = [];
export const PEAK_LAYERS = [];

export function oaciSupportData() {
  return { type: 'FeatureCollection', features: [] };
}

export function zoneClone(layers, sourceId, prefix) {
  return layers.map((layer) => ({ ...structuredClone(layer), id: prefix + layer.id, source: sourceId }));
}

const worldSource = (worldUrl) => ({
  type: 'vector', url: `pmtiles://${worldUrl}`, minzoom: 0, maxzoom: 5, attribution: '© OpenStreetMap · Protomaps',
});

export function buildOaciStyle({ worldUrl, glyphsUrl }) {
  return {
    version: 8,
    glyphs: glyphsUrl,
    sources: { world: worldSource(worldUrl) },
    layers: [{ id: 'background', type: 'background', paint: { 'background-color': '#b3d0e0' } }],
  };
}

export function buildWeatherStyle({ worldUrl, glyphsUrl }) {
  return {
    version: 8,
    glyphs: glyphsUrl,
    sources: { world: worldSource(worldUrl) },
    layers: [{ id: 'weather-background', type: 'background', paint: { 'background-color': '#18262e' } }],
  };
}
