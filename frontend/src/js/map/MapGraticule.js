// Quadrillage des degrés de la carte OPEN TOPO, posé au chargement du fond et recalculé à chaque
// fin de mouvement.

import { state } from '../state.js';

export const GRATICULE_ID = 'aip-graticule';
// Sous les diagrammes d'aérodrome et toutes les couches de l'application.
const GRATICULE_BELOW_LAYER = 'vac-area-fill';
const GRATICULE_PAINT = Object.freeze({ 'line-color': '#5577aa', 'line-width': 0.4, 'line-opacity': 0.45 });

// Clé de la dernière grille publiée : un déplacement dans la même maille ne change rien, et le
// mode vol déplace la carte plusieurs fois par seconde.
let lastGridKey = null;

export function graticuleStep(zoom) {
  if (zoom >= 10) return 1 / 6;
  if (zoom >= 8) return 0.5;
  return 1;
}

export function graticuleGrid(bounds, zoom) {
  const step = graticuleStep(zoom);
  const south = Math.floor(bounds.getSouth() / step) * step;
  const north = Math.ceil(bounds.getNorth() / step) * step;
  const west = Math.floor(bounds.getWest() / step) * step;
  const east = Math.ceil(bounds.getEast() / step) * step;
  return { step, south, north, west, east, key: [step, south, north, west, east].join('|') };
}

// Valeurs comptées en pas entiers : des additions successives du pas (1/6) dériveraient et
// perdraient la dernière ligne.
function gridValues(from, to, step) {
  const count = Math.round((to - from) / step);
  return Array.from({ length: count + 1 }, (_, index) => from + index * step);
}

function line(coordinates) {
  return { type: 'Feature', properties: {}, geometry: { type: 'LineString', coordinates } };
}

export function graticuleData({ step, south, north, west, east }) {
  const parallels = gridValues(south, north, step).map((lat) => line([[west, lat], [east, lat]]));
  const meridians = gridValues(west, east, step).map((lng) => line([[lng, south], [lng, north]]));
  return { type: 'FeatureCollection', features: [...parallels, ...meridians] };
}

// Le style accepte sources et couches dès son « style.load », tuiles encore en chargement :
// attendre `isStyleLoaded()` laissait la carte sans quadrillage jusqu'au premier mouvement. Avant
// ce chargement l'ajout échoue sans bruit et le chargement suivant repose la grille.
export function updateGraticule(mapView = state.map) {
  if (!mapView || state.mapSource !== 'aip') return;
  const rawMap = mapView.getMaplibreMap();
  const grid = graticuleGrid(mapView.getBounds(), mapView.getZoom());
  const source = rawMap.getSource(GRATICULE_ID);
  if (source) {
    if (grid.key === lastGridKey) return;
    lastGridKey = grid.key;
    source.setData(graticuleData(grid));
    return;
  }
  // Un changement de style a emporté la source : elle est reposée, quelle que soit la clé.
  try {
    rawMap.addSource(GRATICULE_ID, { type: 'geojson', data: graticuleData(grid) });
    const beforeId = rawMap.getLayer(GRATICULE_BELOW_LAYER) ? GRATICULE_BELOW_LAYER : undefined;
    rawMap.addLayer({ id: GRATICULE_ID, type: 'line', source: GRATICULE_ID, paint: { ...GRATICULE_PAINT } }, beforeId);
    lastGridKey = grid.key;
  } catch {
    lastGridKey = null;
  }
}
