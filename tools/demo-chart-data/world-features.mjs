// Couches du fond au schéma Protomaps, tirées de Natural Earth : terres, eaux, frontières
// terrestres et lieux habités avec leur nom français. Les terres et la mer des tuiles de la
// France viennent d'un extrait plus fin (OpenStreetMap), passé aux mêmes fonctions.

import { bboxPolygon, difference, featureCollection, feature as turfFeature, union } from '@turf/turf';

import { landBorders } from './borders.mjs';

const feature = (geometry, properties) => ({ type: 'Feature', geometry, properties });

const WORLD_RECTANGLE = [-180, -85.0511287798, 180, 85.0511287798];

// Rang de population (population_rank) depuis pop_max : 11 et plus, grandes villes (200 000
// habitants et plus) ; 7 à 10, villes (10 000 à 200 000) ; en dessous de 7, villages.
const POPULATION_RANKS = [
  [10_000_000, 15], [5_000_000, 14], [1_000_000, 13], [500_000, 12], [200_000, 11],
  [100_000, 10], [50_000, 9], [20_000, 8], [10_000, 7], [5_000, 6], [2_000, 5], [1_000, 4], [200, 3], [1, 2],
];

export function populationRank(population) {
  return POPULATION_RANKS.find(([floor]) => population >= floor)?.[1] ?? 1;
}

// Fautes sûres de Natural Earth, corrigées dans tous les noms.
const NAME_FIXES = { Poitier: 'Poitiers', 'Basse-terre': 'Basse-Terre' };

// Exonymes français des noms de Natural Earth (lieux, lacs, fleuves) ; les autres gardent leur nom.
const FRENCH_NAMES = {
  Algiers: 'Alger', Ancona: 'Ancône', Andorra: 'Andorre-la-Vieille', Athens: 'Athènes', Barcelona: 'Barcelone',
  Beijing: 'Pékin', Bern: 'Berne', Bologna: 'Bologne', Brussels: 'Bruxelles', Bucharest: 'Bucarest',
  'Cairo': 'Le Caire', 'Cape Town': 'Le Cap', Catania: 'Catane', Córdoba: 'Cordoue', Dresden: 'Dresde',
  Edinburgh: 'Édimbourg', Florence: 'Florence', Frankfurt: 'Francfort', Geneva: 'Genève', Genoa: 'Gênes',
  Hamburg: 'Hambourg', København: 'Copenhague', Kraków: 'Cracovie', Lisbon: 'Lisbonne', London: 'Londres',
  'Mexico City': 'Mexico', Moscow: 'Moscou', Palermo: 'Palerme', Perugia: 'Pérouse', 'San Marino': 'Saint-Marin',
  Seville: 'Séville', 'St.-Denis': 'Saint-Denis', 'The Hague': 'La Haye', Thessaloniki: 'Thessalonique',
  Trento: 'Trente', 'Vatican City': 'Cité du Vatican', Valletta: 'La Valette', Venice: 'Venise',
  Vienna: 'Vienne', Warsaw: 'Varsovie', Zürich: 'Zurich',
  Bodensee: 'Lac de Constance', Danube: 'Danube', Donau: 'Danube', 'Lake Geneva': 'Lac Léman', Rhein: 'Rhin',
  Rhine: 'Rhin', Thames: 'Tamise', Vistula: 'Vistule',
};

// Le style de la carte étiquette `name` : la carte d'un pilote français y porte le nom français.
export function placeNames(sourceName) {
  const fixed = NAME_FIXES[sourceName] ?? sourceName;
  const french = FRENCH_NAMES[fixed] ?? fixed;
  return { name: french, 'name:fr': french };
}

// Étiquettes des mers et golfes : [lon, lat, kind, nom français, min_zoom].
const SEA_LABELS = [
  [-2.2, 50.0, 'sea', 'Manche', 4],
  [3.0, 54.5, 'sea', 'Mer du Nord', 3],
  [-3.8, 45.2, 'gulf', 'Golfe de Gascogne', 4],
  [4.2, 42.9, 'gulf', 'Golfe du Lion', 5],
  [5.5, 40.5, 'sea', 'Mer Méditerranée', 3],
  [8.2, 43.6, 'sea', 'Mer Ligure', 5],
  [-8.0, 49.3, 'sea', 'Mer Celtique', 4],
  [-12.0, 46.5, 'sea', 'Océan Atlantique', 2],
];

// Mers et océans (kind « ocean ») : un rectangle (le monde par défaut) moins l'union des terres.
// Le relief peint les fonds marins comme la terre basse ; seul ce polygone rend la mer bleue.
export function oceanFeatures(landFeatures, rectangle = WORLD_RECTANGLE) {
  const land = union(featureCollection(landFeatures.map((unit) => turfFeature(unit.geometry))));
  const ocean = difference(featureCollection([bboxPolygon(rectangle), land]));
  return ocean ? [feature(ocean.geometry, { kind: 'ocean' })] : [];
}

export function earthFeatures(landFeatures) {
  return landFeatures.map((unit) => feature(unit.geometry, { kind: 'earth' }));
}

// ocean : les entités de mer, celles du monde (Natural Earth) par défaut.
export function waterFeatures({ lakes, rivers, mapUnits }, ocean = oceanFeatures(mapUnits)) {
  const named = (properties) => (properties.name ? placeNames(properties.name) : {});
  const minZoom = (properties) => (typeof properties.min_zoom === 'number' ? { min_zoom: properties.min_zoom } : {});
  return [
    ...ocean,
    ...lakes.map((lake) => feature(lake.geometry, { kind: 'water', ...named(lake.properties), ...minZoom(lake.properties) })),
    ...rivers.map((river) => feature(river.geometry, {
      kind: 'river', ...named(river.properties), ...minZoom(river.properties),
    })),
    ...SEA_LABELS.map(([lon, lat, kind, name, zoom]) => feature(
      { type: 'Point', coordinates: [lon, lat] },
      { kind, name, 'name:fr': name, min_zoom: zoom },
    )),
  ];
}

export function boundaryFeatures(mapUnits) {
  return landBorders(mapUnits, (unit) => unit.properties.ADM0_A3)
    .map((line) => feature({ type: 'LineString', coordinates: line }, { kind: 'country', kind_detail: 2 }));
}

export function placeFeatures(places) {
  return places.map(({ geometry, properties }) => feature(geometry, {
    kind: 'locality',
    ...placeNames(properties.name),
    population: properties.pop_max,
    population_rank: populationRank(properties.pop_max),
    min_zoom: properties.min_zoom,
  }));
}
