// Données de démonstration propres à la France : agglomérations (disques autour des lieux de
// Natural Earth), voies ferrées (tracés approchés des grandes lignes), sommets (liste à la main),
// pistes et aérodromes (OurAirports). Pas pour la navigation.

import { placeNames } from './world-features.mjs';

export const LARGE_AGGLOMERATION = 200_000;
export const MEDIUM_AGGLOMERATION = 30_000;

// Densité moyenne supposée d'une agglomération, en habitants par km² : Paris fait un disque de
// 32 km de rayon, une ville de 30 000 habitants un disque de 1,8 km.
const PEOPLE_PER_KM2 = 3000;
const KM_PER_DEGREE = 111.32;
const DISC_SIDES = 32;

const feature = (geometry, properties) => ({ type: 'Feature', geometry, properties });

const inBox = ([lon, lat], [west, south, east, north]) => lon >= west && lon <= east && lat >= south && lat <= north;

const round6 = (value) => Math.round(value * 1e6) / 1e6;

function disc([lon, lat], radiusKm) {
  const ring = [];
  for (let side = 0; side < DISC_SIDES; side += 1) {
    const angle = (2 * Math.PI * side) / DISC_SIDES;
    ring.push([
      round6(lon + (radiusKm * Math.sin(angle)) / (KM_PER_DEGREE * Math.cos((lat * Math.PI) / 180))),
      round6(lat + (radiusKm * Math.cos(angle)) / KM_PER_DEGREE),
    ]);
  }
  // Sens inverse des aiguilles d'une montre, contour fermé.
  ring.reverse();
  return [[...ring, ring[0]]];
}

// places : lieux habités de Natural Earth ; seuls ceux de la France dans le rectangle comptent.
// Rend { medium, large }.
export function agglomerationFeatures(places, box) {
  const medium = [];
  const large = [];
  for (const { geometry, properties } of places) {
    const population = properties.pop_max;
    if (properties.adm0_a3 !== 'FRA' || !inBox(geometry.coordinates, box) || population < MEDIUM_AGGLOMERATION) continue;
    const radiusKm = Math.sqrt(population / PEOPLE_PER_KM2 / Math.PI);
    const agglomeration = feature(
      { type: 'Polygon', coordinates: disc(geometry.coordinates, radiusKm) },
      { ...placeNames(properties.name), population },
    );
    (population >= LARGE_AGGLOMERATION ? large : medium).push(agglomeration);
  }
  return { medium, large };
}

// Gares et nœuds des tracés, [lon, lat].
const STATIONS = {
  Agen: [0.62, 44.2], Ambérieu: [5.36, 45.96], Amiens: [2.3, 49.89], Angers: [-0.55, 47.47],
  Angoulême: [0.16, 45.65], Arles: [4.63, 43.68], Arras: [2.78, 50.29], Avignon: [4.81, 43.95],
  Bâle: [7.59, 47.55], 'Bar-le-Duc': [5.16, 48.77], Bayeux: [-0.7, 49.28], Bayonne: [-1.47, 43.49],
  Beaune: [4.84, 47.02], Bellegarde: [5.82, 46.11], Belfort: [6.86, 47.64], Besançon: [6.02, 47.24],
  Béziers: [3.22, 43.34], Blois: [1.33, 47.59], Bordeaux: [-0.56, 44.83], Bourgoin: [5.27, 45.59],
  Brest: [-4.48, 48.39], Brive: [1.53, 45.16], Caen: [-0.35, 49.18], Cahors: [1.44, 44.45],
  Calais: [1.86, 50.95], Cannes: [7.01, 43.55], Carcassonne: [2.35, 43.21], Castelnaudary: [1.95, 43.32],
  Cerbère: [3.17, 42.44], Chalon: [4.85, 46.78], Châlons: [4.36, 48.96], Chartres: [1.49, 48.45],
  Châteauroux: [1.69, 46.81], Châtellerault: [0.55, 46.82], Cherbourg: [-1.62, 49.64],
  'Clermont-Ferrand': [3.1, 45.78], Colmar: [7.35, 48.07], Creil: [2.47, 49.26], Culoz: [5.79, 45.85],
  Dax: [-1.05, 43.72], Dijon: [5.03, 47.32], Dole: [5.49, 47.09], Épernay: [3.95, 49.04],
  Étampes: [2.16, 48.43], Évreux: [1.15, 49.02], Genève: [6.14, 46.21], Grenoble: [5.71, 45.19],
  Hazebrouck: [2.54, 50.72], Hendaye: [-1.78, 43.35], Laval: [-0.77, 48.07], 'Laroche-Migennes': [3.52, 47.96],
  'Le Havre': [0.13, 49.49], 'Le Mans': [0.19, 47.99], 'Les Arcs': [6.48, 43.46], Lille: [3.07, 50.64],
  Limoges: [1.27, 45.84], Lisieux: [0.23, 49.15], Lunéville: [6.5, 48.59], Luxembourg: [6.13, 49.6],
  Lyon: [4.86, 45.76], Mâcon: [4.83, 46.31], Mantes: [1.7, 48.99], Marseille: [5.38, 43.3],
  Meaux: [2.88, 48.96], Melun: [2.66, 48.53], Menton: [7.5, 43.78], Metz: [6.18, 49.11],
  Montargis: [2.73, 48.0], Montauban: [1.34, 44.01], Montbéliard: [6.8, 47.51], Montélimar: [4.75, 44.56],
  Montpellier: [3.88, 43.6], Morcenx: [-0.92, 44.03], Morlaix: [-3.83, 48.58], Moulins: [3.33, 46.56],
  Mulhouse: [7.34, 47.74], Nancy: [6.17, 48.69], Nantes: [-1.54, 47.22], Narbonne: [3.0, 43.19],
  Nemours: [2.7, 48.27], Nevers: [3.16, 46.99], Nice: [7.26, 43.7], Nîmes: [4.37, 43.83],
  Orléans: [1.91, 47.91], Orthez: [-0.77, 43.49], Paris: [2.35, 48.86], Pau: [-0.37, 43.29],
  Perpignan: [2.88, 42.7], Poitiers: [0.33, 46.58], Reims: [4.02, 49.26], Rennes: [-1.67, 48.1],
  Rouen: [1.09, 49.45], 'Saint-Brieuc': [-2.76, 48.51], 'Saint-Gaudens': [0.72, 43.11],
  Sarrebourg: [7.05, 48.73], Saverne: [7.36, 48.74], Sète: [3.7, 43.41], Strasbourg: [7.74, 48.59],
  Tarascon: [4.66, 43.81], Tarbes: [0.07, 43.24], Thionville: [6.17, 49.36], Toul: [5.89, 48.68],
  Toulon: [5.93, 43.13], Toulouse: [1.45, 43.61], Tours: [0.69, 47.39], Valence: [4.89, 44.93],
  Vienne: [4.87, 45.52], Vierzon: [2.07, 47.22], Voiron: [5.59, 45.36], Yvetot: [0.75, 49.62],
};

// Grandes lignes, tracés approchés par leurs gares principales.
const RAILWAY_LINES = [
  ['Paris', 'Creil', 'Amiens', 'Arras', 'Lille'],
  ['Lille', 'Hazebrouck', 'Calais'],
  ['Paris', 'Meaux', 'Épernay', 'Châlons', 'Bar-le-Duc', 'Toul', 'Nancy', 'Lunéville', 'Sarrebourg', 'Saverne', 'Strasbourg'],
  ['Épernay', 'Reims'],
  ['Luxembourg', 'Thionville', 'Metz', 'Nancy'],
  ['Strasbourg', 'Colmar', 'Mulhouse', 'Bâle'],
  ['Paris', 'Melun', 'Laroche-Migennes', 'Dijon', 'Beaune', 'Chalon', 'Mâcon', 'Lyon'],
  ['Lyon', 'Vienne', 'Valence', 'Montélimar', 'Avignon', 'Tarascon', 'Arles', 'Marseille'],
  ['Marseille', 'Toulon', 'Les Arcs', 'Cannes', 'Nice', 'Menton'],
  ['Dijon', 'Dole', 'Besançon', 'Montbéliard', 'Belfort', 'Mulhouse'],
  ['Lyon', 'Bourgoin', 'Voiron', 'Grenoble'],
  ['Lyon', 'Ambérieu', 'Culoz', 'Bellegarde', 'Genève'],
  ['Paris', 'Étampes', 'Orléans', 'Blois', 'Tours', 'Châtellerault', 'Poitiers', 'Angoulême', 'Bordeaux'],
  ['Bordeaux', 'Agen', 'Montauban', 'Toulouse', 'Castelnaudary', 'Carcassonne', 'Narbonne'],
  ['Narbonne', 'Béziers', 'Sète', 'Montpellier', 'Nîmes', 'Tarascon'],
  ['Narbonne', 'Perpignan', 'Cerbère'],
  ['Bordeaux', 'Morcenx', 'Dax', 'Bayonne', 'Hendaye'],
  ['Dax', 'Orthez', 'Pau', 'Tarbes', 'Saint-Gaudens', 'Toulouse'],
  ['Orléans', 'Vierzon', 'Châteauroux', 'Limoges', 'Brive', 'Cahors', 'Montauban'],
  ['Paris', 'Nemours', 'Montargis', 'Nevers', 'Moulins', 'Clermont-Ferrand'],
  ['Paris', 'Chartres', 'Le Mans', 'Laval', 'Rennes', 'Saint-Brieuc', 'Morlaix', 'Brest'],
  ['Le Mans', 'Angers', 'Nantes'],
  ['Tours', 'Angers'],
  ['Paris', 'Mantes', 'Rouen', 'Yvetot', 'Le Havre'],
  ['Mantes', 'Évreux', 'Lisieux', 'Caen', 'Bayeux', 'Cherbourg'],
];

export function railwayFeatures() {
  return RAILWAY_LINES.map((stations) => feature(
    { type: 'LineString', coordinates: stations.map((station) => STATIONS[station]) },
    { kind: 'rail', name: `${stations[0]} – ${stations.at(-1)}` },
  ));
}

// [nom, lon, lat, altitude en mètres].
const PEAKS = [
  ['Mont Blanc', 6.8652, 45.8326, 4806],
  ['Grandes Jorasses', 6.9881, 45.8686, 4208],
  ['Aiguille Verte', 6.9703, 45.9342, 4122],
  ['Barre des Écrins', 6.3597, 44.9222, 4102],
  ['La Meije', 6.3078, 45.005, 3983],
  ['Mont Pelvoux', 6.39, 44.8967, 3943],
  ['Grande Casse', 6.8275, 45.405, 3855],
  ['Aiguille de Chambeyron', 6.8411, 44.5371, 3412],
  ['Vignemale', -0.1466, 42.7738, 3298],
  ['Pic Carlit', 1.93, 42.5706, 2921],
  ['Pic du Midi de Bigorre', 0.1411, 42.9364, 2877],
  ['Pic du Canigou', 2.4567, 42.5189, 2784],
  ['Monte Cinto', 8.9456, 42.3797, 2706],
  ['Mont Ventoux', 5.2789, 44.1741, 1910],
  ['Puy de Sancy', 2.8142, 45.5283, 1885],
  ['Plomb du Cantal', 2.7606, 45.0594, 1855],
  ['Mont Mézenc', 4.1861, 44.9144, 1753],
  ['Crêt de la Neige', 5.9411, 46.2711, 1720],
  ['Mont Lozère', 3.7328, 44.4275, 1699],
  ['Mont Aigoual', 3.5811, 44.1214, 1567],
  ['Mont Gerbier de Jonc', 4.2189, 44.8439, 1551],
  ['Puy de Dôme', 2.9644, 45.7725, 1465],
  ['Grand Ballon', 7.0989, 47.9014, 1424],
  ['Hohneck', 7.0169, 48.0397, 1363],
];

export function peakFeatures() {
  return PEAKS.map(([name, lon, lat, elevation]) => feature(
    { type: 'Point', coordinates: [lon, lat] },
    { kind: 'peak', name, 'name:fr': name, elevation },
  ));
}

const coordinate = (text) => (text === '' ? null : Number(text));

// Pistes ouvertes des aérodromes LF dont les deux seuils sont placés, avec leurs seuils.
function placedRunways(runways) {
  const placed = [];
  for (const runway of runways) {
    if (!runway.airport_ident.startsWith('LF') || runway.closed === '1') continue;
    const ends = [
      [coordinate(runway.le_longitude_deg), coordinate(runway.le_latitude_deg)],
      [coordinate(runway.he_longitude_deg), coordinate(runway.he_latitude_deg)],
    ];
    if (ends.flat().some((value) => value === null || !Number.isFinite(value))) continue;
    placed.push({ runway, ends, properties: { aerodrome: runway.airport_ident, ref: `${runway.le_ident}/${runway.he_ident}` } });
  }
  return placed;
}

export function runwayFeatures(runways) {
  return placedRunways(runways).map(({ ends, properties }) =>
    feature({ type: 'LineString', coordinates: ends }, { kind: 'aeroway', kind_detail: 'runway', ...properties }));
}

// Rectangle autour du segment [a, b] : `side` mètres de chaque côté, `extra` mètres au-delà des
// deux bouts.
function corridor([a, b], side, extra) {
  const metresPerDegreeLat = KM_PER_DEGREE * 1000;
  const metresPerDegreeLon = metresPerDegreeLat * Math.cos((((a[1] + b[1]) / 2) * Math.PI) / 180);
  const dx = (b[0] - a[0]) * metresPerDegreeLon;
  const dy = (b[1] - a[1]) * metresPerDegreeLat;
  const length = Math.hypot(dx, dy) || 1;
  const [ux, uy] = [dx / length, dy / length];
  const at = ([lon, lat], along, across) => [
    round6(lon + (ux * along - uy * across) / metresPerDegreeLon),
    round6(lat + (uy * along + ux * across) / metresPerDegreeLat),
  ];
  const ring = [at(a, -extra, -side), at(b, extra, -side), at(b, extra, side), at(a, -extra, side)];
  return [[...ring, ring[0]]];
}

const FEET = 0.3048;
const DEFAULT_RUNWAY_WIDTH_M = 30;

// Emprises d'aérodrome (kind « aerodrome ») et surfaces de piste (kind « runway ») de la couche
// landuse, tirées des pistes : 150 m de part et d'autre de l'axe et 200 m au-delà des seuils.
export function aerodromeAreaFeatures(runways) {
  return placedRunways(runways).flatMap(({ runway, ends, properties }) => {
    const widthFt = Number(runway.width_ft);
    const halfWidth = (widthFt > 0 ? widthFt * FEET : DEFAULT_RUNWAY_WIDTH_M) / 2;
    return [
      feature({ type: 'Polygon', coordinates: corridor(ends, 150, 200) }, { kind: 'aerodrome', ...properties }),
      feature({ type: 'Polygon', coordinates: corridor(ends, halfWidth, 0) }, { kind: 'runway', ...properties }),
    ];
  });
}

export function aerodromeFeatures(aerodromes) {
  return aerodromes.map(({ geometry, properties }) => feature(geometry, {
    kind: 'aerodrome', name: properties.name, ...(properties.icaoCode ? { ref: properties.icaoCode } : {}),
  }));
}
