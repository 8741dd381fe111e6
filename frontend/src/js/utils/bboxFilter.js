// Boîtes englobantes des objets et test contre l'emprise de la vue.
// Version provisoire : seules les fonctions dont a besoin le gestionnaire des surcouches.

function extend(box, coordinates) {
  if (!Array.isArray(coordinates)) return;
  if (typeof coordinates[0] === 'number') {
    const [lng, lat] = coordinates;
    if (lng < box.minLng) box.minLng = lng;
    if (lng > box.maxLng) box.maxLng = lng;
    if (lat < box.minLat) box.minLat = lat;
    if (lat > box.maxLat) box.maxLat = lat;
    return;
  }
  for (const child of coordinates) extend(box, child);
}

function walkGeometry(box, geometry) {
  if (geometry?.type === 'GeometryCollection') {
    for (const part of geometry.geometries ?? []) walkGeometry(box, part);
  } else {
    extend(box, geometry?.coordinates);
  }
}

export function getFeatureBbox(feature) {
  const box = { minLng: Infinity, maxLng: -Infinity, minLat: Infinity, maxLat: -Infinity };
  walkGeometry(box, feature?.geometry);
  return box;
}

export function bboxOverlaps(box, bounds) {
  return box.maxLng >= bounds.west && box.minLng <= bounds.east
    && box.maxLat >= bounds.south && box.minLat <= bounds.north;
}

export function precomputeBboxes(collection) {
  for (const feature of collection?.features ?? []) {
    if (feature?.geometry) feature._bbox = getFeatureBbox(feature);
  }
}
