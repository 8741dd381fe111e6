// Boîtes englobantes des objets GeoJSON et filtrage d'une collection par l'emprise de la vue.
// Boîte : { minLng, maxLng, minLat, maxLat } en degrés ; emprise : { south, north, west, east }.

// Étend la boîte de chaque position rencontrée, sans liste intermédiaire : le fichier des espaces
// aériens compte plus de cent mille sommets.
function extend(box, coordinates) {
  if (!Array.isArray(coordinates) || coordinates.length === 0) return;
  if (typeof coordinates[0] === 'number') {
    const [lng, lat] = coordinates;
    if (!Number.isFinite(lng) || !Number.isFinite(lat)) return;
    if (lng < box.minLng) box.minLng = lng;
    if (lng > box.maxLng) box.maxLng = lng;
    if (lat < box.minLat) box.minLat = lat;
    if (lat > box.maxLat) box.maxLat = lat;
    return;
  }
  for (const child of coordinates) extend(box, child);
}

function extendGeometry(box, geometry) {
  if (!geometry) return;
  if (Array.isArray(geometry.geometries)) {
    for (const part of geometry.geometries) extendGeometry(box, part);
    return;
  }
  extend(box, geometry.coordinates);
}

// Boîte d'un objet ; null sans géométrie ou sans aucune position lisible.
export function getFeatureBbox(feature) {
  const box = { minLng: Infinity, maxLng: -Infinity, minLat: Infinity, maxLat: -Infinity };
  extendGeometry(box, feature?.geometry);
  return box.minLng <= box.maxLng ? box : null;
}

// Chevauchement boîte / emprise, bords compris.
export function bboxOverlaps(box, bounds) {
  if (!box || !bounds) return false;
  return box.maxLng >= bounds.west && box.minLng <= bounds.east
    && box.maxLat >= bounds.south && box.minLat <= bounds.north;
}

export function precomputeBboxes(featureCollection) {
  for (const feature of featureCollection?.features ?? []) {
    if (!feature?.geometry) continue;
    const box = getFeatureBbox(feature);
    if (box) feature._bbox = box;
  }
  return featureCollection;
}

// Nouvelle collection des objets de l'emprise ; les objets eux-mêmes sont partagés, pas copiés,
// pour que les caches tenus par objet restent valides.
export function filterByBounds(featureCollection, bounds) {
  const features = [];
  for (const feature of featureCollection?.features ?? []) {
    if (!feature?.geometry) continue;
    if (bboxOverlaps(feature._bbox ?? getFeatureBbox(feature), bounds)) features.push(feature);
  }
  return { ...featureCollection, type: 'FeatureCollection', features };
}
