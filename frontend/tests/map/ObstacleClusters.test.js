import { test } from 'node:test';
import assert from 'node:assert/strict';

import {
  buildObstacleClusters,
  clusterObstacles,
  obstacleClusterFeatureCollection,
  obstacleClusterLabel,
  OBSTACLE_CLUSTER_RADIUS_PX,
} from '../../src/js/map/ObstacleClusters.js';
import {
  enrichObstacleStyles,
  isHighObstacle,
  isWindTurbineObstacle,
  obstacleAltitudeFt,
  obstacleHeightFtAgl,
  obstacleIsVisible,
} from '../../src/js/map/ObstacleIcons.js';

const feet = (value) => ({ value, unit: 1 });
const metres = (value) => ({ value, unit: 0 });
const obstacle = (lng, lat, properties = {}) => ({
  type: 'Feature', geometry: { type: 'Point', coordinates: [lng, lat] }, properties,
});
// Projection d'un pixel par degré : x = longitude, y = latitude.
const degreePixels = (lat, lng) => ({ x: lng, y: lat });

test('altitude et hauteur : mètres, pieds, nombres nus, valeurs inutilisables', () => {
  const cases = [
    ['100 m', metres(100), 328],
    ['pieds tels quels', feet(640), 640],
    ['nombre nu lu en pieds', 253, 253],
    ['arrondi à l’entier', 253.6, 254],
    ['unité absente : mètres', { value: 10 }, 33],
    ['texte', feet('100'), null],
    ['NaN', feet(Number.NaN), null],
    ['infini', Number.POSITIVE_INFINITY, null],
    ['valeur nulle', { value: null, unit: 1 }, null],
    ['absente', undefined, null],
  ];
  for (const [label, measure, expected] of cases) {
    assert.equal(obstacleAltitudeFt({ elevation: measure }), expected, `altitude, ${label}`);
    assert.equal(obstacleHeightFtAgl({ height: measure }), expected, `hauteur, ${label}`);
  }
  assert.equal(obstacleAltitudeFt(undefined), null);
});

test('éoliennes reconnues par le nom ou la nature, quelle que soit la casse', () => {
  const cases = [
    [{ name: 'Eolienne' }, true],
    [{ name: 'Éoliennes DÉMO' }, true],
    [{ name: 'WIND TURBINE 3' }, true],
    [{ name: 'parc windturbine' }, true],
    [{ sia: { kind: 'Wind_Turbine' } }, true],
    [{ name: 'Pylône', sia: { kind: 'Antenne' } }, false],
    [{ name: 'Wind', sia: { kind: 'Turbine' } }, true],
    [{}, false],
    [undefined, false],
  ];
  for (const [properties, expected] of cases) {
    assert.equal(isWindTurbineObstacle(properties), expected, JSON.stringify(properties));
  }
});

test('obstacle haut dès 500 ft, dessiné dès 300 ft sauf les éoliennes toujours dessinées', () => {
  const cases = [
    // propriétés, haut, dessiné
    [{ height: feet(500) }, true, true],
    [{ height: feet(499) }, false, true],
    [{ height: feet(299) }, false, false],
    [{ height: feet(320) }, false, true],
    [{ height: metres(91) }, false, false], // 298,6 ft
    [{ height: metres(100) }, false, true], // 328 ft
    [{ name: 'Eolienne', height: feet(120) }, false, true],
    [{ name: 'Relais', _wind: 1, height: feet(120) }, false, true],
    [{ name: 'Antenne' }, false, true],
    [{ _aglFt: 600, height: feet(100) }, true, true],
  ];
  for (const [properties, high, visible] of cases) {
    const label = JSON.stringify(properties);
    assert.equal(isHighObstacle(properties), high, `haut : ${label}`);
    assert.equal(obstacleIsVisible(properties), visible, `dessiné : ${label}`);
  }
});

test('copies à plat écrites au chargement, listes et features incomplètes tolérées', () => {
  const features = [
    obstacle(1, 50, { name: 'Eolienne', elevation: feet(640), height: metres(150) }),
    obstacle(2, 49, { name: 'Pylône' }),
    { type: 'Feature', geometry: { type: 'Point', coordinates: [3, 48] } },
    null,
  ];
  enrichObstacleStyles(features);
  assert.deepEqual(features[0].properties, {
    name: 'Eolienne', elevation: feet(640), height: metres(150), _wind: 1, _altFt: 640, _aglFt: 492,
  });
  assert.deepEqual(features[1].properties, { name: 'Pylône', _wind: 0 });
  assert.deepEqual(features[2].properties, { _wind: 0 });
  assert.doesNotThrow(() => enrichObstacleStyles(undefined));
});

test('regroupement : le plus haut porte le groupe, rayon inclus, pas de chaîne', () => {
  const cases = [
    ['trois obstacles proches, porteur à 253 ft', 10,
      [obstacle(0, 0, { elevation: 200 }), obstacle(3, 0, { elevation: 253 }), obstacle(0, 4, { elevation: 210 })],
      [{ lng: 3, lat: 0, count: 3, altFt: 253, high: false }]],
    ['100 px d’écart : deux groupes', 30,
      [obstacle(0, 0, { elevation: 300 }), obstacle(100, 0, { elevation: 400 })],
      [{ lng: 100, lat: 0, count: 1, altFt: 400, high: false }, { lng: 0, lat: 0, count: 1, altFt: 300, high: false }]],
    ['20 px d’écart, rayon 30 : un groupe', 30,
      [obstacle(0, 0, { elevation: 300 }), obstacle(20, 0, { elevation: 400 })],
      [{ lng: 20, lat: 0, count: 2, altFt: 400, high: false }]],
    ['20 px d’écart, rayon 5 : deux groupes', 5,
      [obstacle(0, 0, { elevation: 300 }), obstacle(20, 0, { elevation: 400 })],
      [{ lng: 20, lat: 0, count: 1, altFt: 400, high: false }, { lng: 0, lat: 0, count: 1, altFt: 300, high: false }]],
    ['à la distance du rayon exactement : pris', 10,
      [obstacle(0, 0, { elevation: 500 }), obstacle(6, 8, { elevation: 100 })],
      [{ lng: 0, lat: 0, count: 2, altFt: 500, high: false }]],
    // C est à moins du rayon de B, pas du porteur A : il forme son propre groupe.
    ['pas de regroupement de proche en proche', 10,
      [obstacle(0, 0, { elevation: 900 }), obstacle(8, 0, { elevation: 500 }), obstacle(16, 0, { elevation: 400 })],
      [{ lng: 0, lat: 0, count: 2, altFt: 900, high: false }, { lng: 16, lat: 0, count: 1, altFt: 400, high: false }]],
    ['un membre haut rend le groupe haut, l’altitude reste celle du porteur', 30,
      [obstacle(0, 0, { elevation: feet(900), height: feet(320) }),
        obstacle(5, 0, { elevation: feet(850), height: feet(640) })],
      [{ lng: 0, lat: 0, count: 2, altFt: 900, high: true }]],
    ['altitude inconnue : porteur en dernier', 30,
      [obstacle(0, 0, {}), obstacle(5, 0, { elevation: 300 })],
      [{ lng: 5, lat: 0, count: 2, altFt: 300, high: false }]],
    ['obstacle seul sans altitude', 30, [obstacle(0, 0, {})],
      [{ lng: 0, lat: 0, count: 1, altFt: null, high: false }]],
    ['sans géométrie ni coordonnées utilisables : écartés', 30,
      [{ type: 'Feature', properties: { elevation: 900 } }, obstacle(Number.NaN, 0, { elevation: 800 }),
        obstacle(0, 0, { elevation: 100 })],
      [{ lng: 0, lat: 0, count: 1, altFt: 100, high: false }]],
    ['liste vide', 30, [], []],
    ['liste absente', 30, undefined, []],
  ];
  for (const [label, radiusPx, features, expected] of cases) {
    assert.deepEqual(clusterObstacles(features, { project: degreePixels, radiusPx }), expected, label);
  }
});

test('regroupement déterministe : même résultat d’un appel à l’autre et quel que soit l’ordre lu', () => {
  // Altitudes égales : l’ordre se décide par x puis y, pas par l’ordre du fichier.
  const features = [
    obstacle(40, 0, { elevation: 500 }), obstacle(0, 10, { elevation: 500 }), obstacle(0, 0, { elevation: 500 }),
    obstacle(20, 0, { elevation: 500 }), obstacle(60, 5, { elevation: 300 }), obstacle(75, 5, {}),
  ];
  const options = { project: degreePixels, radiusPx: 25 };
  const first = clusterObstacles(features, options);
  assert.deepEqual(clusterObstacles(features, options), first);
  assert.deepEqual(clusterObstacles([...features].reverse(), options), first);
  assert.deepEqual(first, [
    { lng: 0, lat: 0, count: 3, altFt: 500, high: false },
    { lng: 40, lat: 0, count: 2, altFt: 500, high: false },
    { lng: 75, lat: 5, count: 1, altFt: null, high: false },
  ]);
});

test('feature publiée d’un groupe : _high, _altFt seulement connu, étiquette sans le nombre', () => {
  const groups = [
    { lng: 1, lat: 2, count: 4, altFt: 253, high: true },
    { lng: 3, lat: 4, count: 1, altFt: null, high: false },
  ];
  assert.equal(obstacleClusterLabel(groups[0]), '253 ft');
  assert.equal(obstacleClusterLabel(groups[1]), '');
  assert.deepEqual(obstacleClusterFeatureCollection(groups), {
    type: 'FeatureCollection',
    features: [
      {
        type: 'Feature', geometry: { type: 'Point', coordinates: [1, 2] },
        properties: { _high: 1, _altFt: 253, _label: '253 ft' },
      },
      { type: 'Feature', geometry: { type: 'Point', coordinates: [3, 4] }, properties: { _high: 0, _label: '' } },
    ],
  });
  assert.deepEqual(obstacleClusterFeatureCollection(undefined).features, []);
});

function publishAt(zoom, features) {
  const sources = new Map();
  enrichObstacleStyles(features);
  buildObstacleClusters(features, { zoom, renderer: { setSourceData: (key, data) => sources.set(key, data) } });
  const props = (key) => sources.get(key).features.map((feature) => feature.properties);
  return { obs: props('obs'), wind: props('obs-wind') };
}

test('sources de la carte : éoliennes à part, obstacles bas écartés, groupes séparés en zoomant', () => {
  // Deux éoliennes et deux pylônes à 0,01° les uns des autres, au même endroit ; un pylône bas.
  const field = () => [
    obstacle(2.0, 48.0, { name: 'Eolienne', elevation: feet(640), height: feet(120) }),
    obstacle(2.01, 48.0, { name: 'Eolienne', elevation: feet(700), height: feet(150) }),
    obstacle(2.0, 48.0, { name: 'Pylône', elevation: feet(900), height: feet(320) }),
    obstacle(2.01, 48.0, { name: 'Cheminée', elevation: feet(800), height: feet(560) }),
    obstacle(2.005, 48.0, { name: 'Antenne basse', elevation: feet(2000), height: feet(299) }),
  ];
  // Zoom 8 : 0,01° font moins de 2 unités, un groupe par famille.
  assert.deepEqual(publishAt(8, field()), {
    obs: [{ _high: 1, _altFt: 900, _label: '900 ft' }],
    wind: [{ _high: 0, _altFt: 700, _label: '700 ft' }],
  });
  // Zoom 14 : plus de 100 unités, chaque obstacle a son symbole ; l’antenne basse n’en a jamais.
  assert.deepEqual(publishAt(14, field()), {
    obs: [{ _high: 0, _altFt: 900, _label: '900 ft' }, { _high: 1, _altFt: 800, _label: '800 ft' }],
    wind: [{ _high: 0, _altFt: 700, _label: '700 ft' }, { _high: 0, _altFt: 640, _label: '640 ft' }],
  });
  assert.equal(OBSTACLE_CLUSTER_RADIUS_PX, 30);
});
