// Regroupement des obstacles à l'écran : un symbole par groupe, posé sur son obstacle le plus
// haut et marqué de l'altitude de celui-ci. Le rayon est en pixels (carte) ou en millimètres
// (impression) : les groupes se séparent d'eux-mêmes quand on zoome.

import { latLonToPixel } from '../utils/geo.js';
import {
  isHighObstacle,
  obstacleAltitudeFt,
  obstacleIsVisible,
  obstacleIsWindTurbine,
} from './ObstacleIcons.js';

export const OBSTACLE_CLUSTER_RADIUS_PX = 30;
export const OBSTACLE_CLUSTER_RADIUS_MM = 3.2;

const altitudeOf = (properties) => (
  Number.isFinite(properties?._altFt) ? properties._altFt : obstacleAltitudeFt(properties));

function projectedPoints(features, project) {
  const points = [];
  for (const feature of Array.isArray(features) ? features : []) {
    const [lng, lat] = feature?.geometry?.coordinates ?? [];
    if (!Number.isFinite(lng) || !Number.isFinite(lat)) continue;
    const projected = project(lat, lng);
    if (!Number.isFinite(projected?.x) || !Number.isFinite(projected?.y)) continue;
    const properties = feature.properties ?? {};
    points.push({
      lng, lat, x: projected.x, y: projected.y, altFt: altitudeOf(properties), high: isHighObstacle(properties),
    });
  }
  return points;
}

// Le plus haut d'abord (altitude inconnue en dernier), puis x et y croissants : même résultat à
// chaque appel.
function byAltitudeThenPosition(a, b) {
  if (a.altFt !== b.altFt) {
    if (a.altFt === null) return 1;
    if (b.altFt === null) return -1;
    return b.altFt - a.altFt;
  }
  return a.x - b.x || a.y - b.y;
}

export function clusterObstacles(features, { project, radiusPx } = {}) {
  if (typeof project !== 'function') return [];
  const radius = Number.isFinite(radiusPx) && radiusPx >= 0 ? radiusPx : OBSTACLE_CLUSTER_RADIUS_PX;
  const points = projectedPoints(features, project).sort(byAltitudeThenPosition);
  const cell = Math.max(1, radius);
  const cellOf = (value) => Math.floor(value / cell);
  const grid = new Map();
  for (const point of points) {
    const key = `${cellOf(point.x)},${cellOf(point.y)}`;
    if (!grid.has(key)) grid.set(key, []);
    grid.get(key).push(point);
  }
  const taken = new Set();
  const groups = [];
  for (const carrier of points) {
    if (taken.has(carrier)) continue;
    taken.add(carrier);
    let count = 1;
    let { high } = carrier;
    const cx = cellOf(carrier.x);
    const cy = cellOf(carrier.y);
    for (let dx = -1; dx <= 1; dx += 1) {
      for (let dy = -1; dy <= 1; dy += 1) {
        for (const other of grid.get(`${cx + dx},${cy + dy}`) ?? []) {
          if (taken.has(other) || Math.hypot(other.x - carrier.x, other.y - carrier.y) > radius) continue;
          taken.add(other);
          count += 1;
          high ||= other.high;
        }
      }
    }
    groups.push({ lng: carrier.lng, lat: carrier.lat, count, altFt: carrier.altFt, high });
  }
  return groups;
}

export function obstacleClusterLabel(group) {
  return Number.isFinite(group?.altFt) ? `${group.altFt} ft` : '';
}

export function obstacleClusterFeatureCollection(groups) {
  const features = (Array.isArray(groups) ? groups : []).map((group) => {
    const properties = { _high: group.high ? 1 : 0 };
    if (Number.isFinite(group.altFt)) properties._altFt = group.altFt;
    properties._label = obstacleClusterLabel(group);
    return { type: 'Feature', geometry: { type: 'Point', coordinates: [group.lng, group.lat] }, properties };
  });
  return { type: 'FeatureCollection', features };
}

// Sources `obs` et `obs-wind` de la carte, à chaque reconstruction des étiquettes : obstacles de
// la vue élargie, projetés au zoom de la carte ; les trop bas sont écartés avant le regroupement.
export function buildObstacleClusters(features, { zoom, renderer }) {
  const project = (lat, lng) => latLonToPixel(lat, lng, zoom);
  const turbines = [];
  const others = [];
  for (const feature of Array.isArray(features) ? features : []) {
    const properties = feature?.properties ?? {};
    if (!obstacleIsVisible(properties)) continue;
    (obstacleIsWindTurbine(properties) ? turbines : others).push(feature);
  }
  const options = { project, radiusPx: OBSTACLE_CLUSTER_RADIUS_PX };
  renderer.setSourceData('obs-wind', obstacleClusterFeatureCollection(clusterObstacles(turbines, options)));
  renderer.setSourceData('obs', obstacleClusterFeatureCollection(clusterObstacles(others, options)));
}
