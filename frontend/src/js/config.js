// Adresses et constantes fixes de la page.

export const TILE_PROXY = 'http://127.0.0.1:14300';

// Toutes les cartes prennent leurs glyphes au serveur local : le moteur ne joint aucun serveur de polices.
export const GLYPHS_URL = `${TILE_PROXY}/oaci-fonts/{fontstack}/{range}.pbf`;

const DEFAULT_WEATHER_DATA_BASE_URL = 'https://dist.ventrel.fr/weather/v1';

// Adresse de la distribution météo : celle donnée à la page, sinon celle que le back-end a résolue
// (sa variable d'environnement ou l'adresse intégrée), sinon l'adresse intégrée.
export function weatherDataBaseUrl(override = globalThis.VENTREL_WEATHER_BASE_URL, resolved = '') {
  const filled = (value) => typeof value === 'string' && value.trim() !== '';
  const base = filled(override) ? override.trim() : filled(resolved) ? resolved.trim() : DEFAULT_WEATHER_DATA_BASE_URL;
  return base.replace(/\/+$/, '');
}

export const WEATHER_DATA_BASE_URL = weatherDataBaseUrl();

// La clé du service IGN reste dans le back-end, qui l'ajoute à la requête : jamais dans la page.
const IGN_OACI_QUERY = [
  ['SERVICE', 'WMTS'],
  ['REQUEST', 'GetTile'],
  ['VERSION', '1.0.0'],
  ['LAYER', 'GEOGRAPHICALGRIDSYSTEMS.MAPS.SCAN-OACI'],
  ['TILEMATRIXSET', 'PM'],
  ['TILEMATRIX', '{z}'],
  ['TILEROW', '{y}'],
  ['TILECOL', '{x}'],
  ['STYLE', 'normal'],
  ['FORMAT', 'image/jpeg'],
].map(([name, value]) => `${name}=${value}`).join('&');

export const IGN_OACI_URL = `${TILE_PROXY}/ign?${IGN_OACI_QUERY}`;

export const IGN_OACI_OPTS = {
  attribution: '<a href="https://www.ign.fr/" target="_blank" rel="noopener">IGN</a> — Carte OACI',
  minZoom: 6,
  maxZoom: 13,
  maxNativeZoom: 11,
  tileSize: 256,
  noWrap: true,
  crossOrigin: 'anonymous',
};

export const OTM_URL = `${TILE_PROXY}/otm/{z}/{x}/{y}`;

export const SAT_URL = 'https://server.arcgisonline.com/ArcGIS/rest/services/World_Imagery/MapServer/tile/{z}/{y}/{x}';

export const SAT_OPTS = {
  attribution: 'Tiles &copy; Esri &mdash; Source: Esri, USGS, AEX, GeoEye, Getmapping, Aerogrid, IGN',
  minZoom: 2.5,
  maxZoom: 19,
  maxNativeZoom: 17,
  noWrap: true,
  crossOrigin: 'anonymous',
};

export const VAC_MIN_ZOOM = 13;

export const OVERPASS_URL = 'https://overpass-api.de/api/interpreter';
export const OVERPASS_PROXY_URL = `${TILE_PROXY}/overpass`;
export const SIA_PROXY = `${TILE_PROXY}/sia`;

export const PRINT_DPI = 300;
export const PX_PER_MM = PRINT_DPI / 25.4;
export const PRINT_Z_OSM = 11;
