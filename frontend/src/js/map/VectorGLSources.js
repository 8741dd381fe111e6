// Sources GeoJSON que chaque passe crée, dans l'ordre, avant les sources composites.

export const GEOJSON_SOURCES = [
  'asp', 'asp-crown', 'asp-labels', 'apt', 'apt-labels', 'nav', 'nav-labels', 'rpp', 'rpp-labels', 'obs',
  'obs-wind', 'act', 'hot', 'airspace-press-card', 'airspace-press-card-actions', 'airspace-highlight',
  'route-wp', 'route-ticks', 'route-hdg', 'route-tick-lbl', 'route-vp',
];

// Les points sont tuilés jusqu'au zoom 14 seulement : au-delà le moteur agrandit les tuiles déjà
// faites au lieu d'en découper jusqu'au zoom 18. Les polygones d'espaces gardent le zoom par
// défaut, leur simplification en dépend.
const POINT_SOURCE_MAXZOOM = 14;
const POINT_SOURCES = new Set(['apt', 'apt-labels', 'nav', 'nav-labels', 'rpp', 'rpp-labels', 'obs', 'obs-wind', 'act', 'hot', 'asp-labels']);

export function geojsonSourceDefinition(key, data) {
  const source = { type: 'geojson', data };
  if (POINT_SOURCES.has(key)) source.maxzoom = POINT_SOURCE_MAXZOOM;
  return source;
}

// Remplace les données d'une source GeoJSON quand elle existe dans le style courant.
export function setGeojsonData(map, id, data) {
  const source = map.getSource(id);
  if (typeof source?.setData === 'function') source.setData(data);
}
