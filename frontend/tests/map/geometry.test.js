import { test } from 'node:test';
import assert from 'node:assert/strict';

import {
  clampLat,
  LatLng,
  latLng,
  LatLngBounds,
  latLngBounds,
  Point,
  screenPoint,
} from '../../src/js/map/geometry.js';

const pair = (value) => [value.lat, value.lng];
const xy = (point) => [point.x, point.y];
const edges = (box) => [box.getSouth(), box.getNorth(), box.getWest(), box.getEast()];

test('latLng lit les tableaux en [lat, lng] et les objets par leurs noms de champs', () => {
  const cases = [
    [[[43.3, 5.4]], [43.3, 5.4]],
    [[{ lat: 1, lon: 2 }], [1, 2]],
    [[{ latitude: 1, longitude: 2 }], [1, 2]],
    [[{ lat: 0, lng: 0, lon: 9 }], [0, 0]],
    [[{ lat: 0, latitude: 7, lng: null, lon: 3 }], [0, 3]],
    [[{ lng: 5.4, lat: 43.3 }], [43.3, 5.4]],
    [[null], [0, 0]],
    [[43, 5], [43, 5]],
    [['43.5', '5'], [43.5, 5]],
    [[190, -400], [190, -400]],
  ];
  for (const [args, expected] of cases) assert.deepEqual(pair(latLng(...args)), expected, JSON.stringify(args));
  assert.deepEqual(latLng([43.3, 5.4]).toArray(), [5.4, 43.3]);
});

test('les constructeurs ramènent à 0 ce qui n’est pas un nombre et laissent passer les infinis', () => {
  const cases = [
    [['abc', undefined], [0, 0]],
    [[NaN, 3], [0, 3]],
    [[null, Symbol('x')], [0, 0]],
    [[Object.create(null), '2.5'], [0, 2.5]],
    [[Infinity, -Infinity], [Infinity, -Infinity]],
    [[], [0, 0]],
  ];
  cases.forEach(([args, expected], index) => {
    assert.deepEqual(pair(new LatLng(...args)), expected, `LatLng, cas ${index}`);
    assert.deepEqual(xy(new Point(...args)), expected, `Point, cas ${index}`);
  });
});

test('les fabriques rendent l’objet reçu lui-même quand il est déjà du bon type', () => {
  const position = new LatLng(1, 2);
  const point = new Point(1, 2);
  const box = new LatLngBounds([1, 2]);
  assert.equal(latLng(position), position);
  assert.equal(screenPoint(point), point);
  assert.equal(latLngBounds(box), box);
  assert.deepEqual(xy(screenPoint([3, 4])), [3, 4]);
  assert.deepEqual(xy(screenPoint({ x: 5, y: 6 })), [5, 6]);
  assert.deepEqual(xy(screenPoint(7, 8)), [7, 8]);
});

test('opérations des points d’écran', () => {
  const p = new Point(3, 4);
  const cases = [
    ['add', p.add([1, 2]), [4, 6]],
    ['subtract', p.subtract({ x: 1, y: 1 }), [2, 3]],
    ['multiplyBy', p.multiplyBy(2), [6, 8]],
    ['multiplyBy NaN', p.multiplyBy(NaN), [0, 0]],
    ['multiplyBy ∞ × 0', new Point(Infinity, 1).multiplyBy(0), [0, 0]],
    ['divideBy', p.divideBy(2), [1.5, 2]],
    ['divideBy 0', new Point(0, -2).divideBy(0), [0, -Infinity]],
    ['round', new Point(0.5, -0.5).round(), [1, 0]],
    ['round des moitiés négatives', new Point(-2.5, 2.5).round(), [-2, 3]],
    ['round ordinaire', new Point(1.4, -1.6).round(), [1, -2]],
  ];
  for (const [name, result, expected] of cases) assert.deepEqual(xy(result), expected, name);
  assert.equal(p.distanceTo([0, 0]), 5);
  assert.equal(new Point(1e200, 1e200).distanceTo([0, 0]), Math.SQRT2 * 1e200, 'sans débordement');
  assert.deepEqual(xy(p), [3, 4], 'le point de départ ne change pas');
});

test('distance sur le grand cercle et égalité à une marge près', () => {
  const cases = [
    [[0, 0], [0, 1], 111195],
    [[43.3, 5.4], [43.3, 5.4], 0],
    [[0, 0], [0, 180], 20015088],
    // Presque antipodaux : l’arrondi pousse le terme du haversine au-dessus de 1.
    [[8, 0], [-8, 180], 20015088],
    [[12, 30], [-12, -150], 20015088],
  ];
  for (const [from, to, metres] of cases) {
    const distance = latLng(from).distanceTo(to);
    assert.ok(Math.abs(distance - metres) < 1, `${from} → ${to} : ${distance}`);
  }
  const origin = new LatLng(43, 5);
  assert.equal(origin.equals([43 + 5e-10, 5 - 5e-10]), true);
  assert.equal(origin.equals([43, 5 + 2e-9]), false);
  assert.equal(origin.equals({ lat: 43.01, lng: 5 }, 0.02), true);
});

test('clampLat borne la latitude à la limite de Mercator', () => {
  const cases = [
    [90, 85.05112878],
    [-90, -85.05112878],
    [-Infinity, -85.05112878],
    [45, 45],
    ['12', 12],
    ['nord', 0],
  ];
  for (const [input, expected] of cases) assert.equal(clampLat(input), expected, String(input));
});

test('une emprise se construit de deux points ou d’une liste de points, même imbriquée', () => {
  const cases = [
    ['deux tableaux', new LatLngBounds([43, 5], [44, 6])],
    ['une liste', new LatLngBounds([[43, 5], [44, 6]])],
    ['liste de listes', new LatLngBounds([[[44, 5]], [[43, 6]]])],
    ['objets', new LatLngBounds([{ lat: 44, lon: 5 }, { latitude: 43, longitude: 6 }])],
    ['deux coins', new LatLngBounds(new LatLng(44, 6), { lat: 43, lng: 5 })],
    ['une autre emprise', new LatLngBounds(new LatLngBounds([43, 5], [44, 6]))],
    ['null ignoré', new LatLngBounds(null, [[43, 5], [44, 6]])],
  ];
  for (const [name, box] of cases) assert.deepEqual(edges(box), [43, 44, 5, 6], name);
  const box = new LatLngBounds([43, 5]);
  assert.equal(box.extend([42, 7]), box, 'extend rend la même emprise');
  assert.deepEqual(edges(box), [42, 43, 5, 7]);
});

test('une emprise vide : invalide, centre (0, 0), coins infinis, ne contient rien', () => {
  const box = new LatLngBounds();
  assert.equal(box.isValid(), false);
  assert.deepEqual(pair(box.getCenter()), [0, 0]);
  assert.deepEqual(pair(box.getSouthWest()), [Infinity, Infinity]);
  assert.deepEqual(pair(box.getNorthEast()), [-Infinity, -Infinity]);
  for (const point of [[0, 0], [43, 5], [Infinity, Infinity]]) assert.equal(box.contains(point), false, String(point));
});

test('une emprise vide ou une liste vide n’étend rien', () => {
  const cases = [
    ['emprise vide', new LatLngBounds([43, 5], [44, 6]).extend(new LatLngBounds())],
    ['liste vide', new LatLngBounds([43, 5], [44, 6]).extend([])],
  ];
  for (const [name, box] of cases) {
    assert.deepEqual(edges(box), [43, 44, 5, 6], name);
    assert.equal(box.isValid(), true, name);
  }
  for (const empty of [new LatLngBounds(new LatLngBounds()), new LatLngBounds([]), new LatLngBounds().pad(0)]) {
    assert.deepEqual(edges(empty), [Infinity, -Infinity, Infinity, -Infinity]);
  }
});

test('contains inclut les bords et les coins', () => {
  const box = new LatLngBounds([40, 0], [50, 10]);
  const cases = [
    [[45, 5], true],
    [[40, 5], true],
    [[50, 10], true],
    [[40, 0], true],
    [{ lat: 45, lng: 10 }, true],
    [[39.999, 5], false],
    [[45, 10.001], false],
    [[45, -360], false],
  ];
  for (const [point, expected] of cases) assert.equal(box.contains(point), expected, JSON.stringify(point));
  assert.deepEqual(pair(box.getCenter()), [45, 5]);
  const corners = [box.getSouthWest(), box.getSouthEast(), box.getNorthWest(), box.getNorthEast()];
  assert.deepEqual(corners.map(pair), [[40, 0], [40, 10], [50, 0], [50, 10]]);
});

test('pad élargit chaque côté d’un ratio de l’étendue ; toBBoxString écrit ouest, sud, est, nord', () => {
  const box = new LatLngBounds([40, 0], [50, 10]);
  const padded = box.pad(0.1);
  assert.notEqual(padded, box);
  assert.deepEqual(edges(padded), [39, 51, -1, 11]);
  assert.deepEqual(edges(box), [40, 50, 0, 10], 'l’emprise de départ ne change pas');
  const cases = [
    [padded, '-1,39,11,51'],
    [new LatLngBounds([43.2965, 5.3698], [43.1, 5.1]), '5.1,43.1,5.3698,43.2965'],
    [new LatLngBounds([1e-7, -1.5e-7]), '-0.00000015,0.0000001,-0.00000015,0.0000001'],
    [new LatLngBounds([0.1 + 0.2, 1 / 3]), `${1 / 3},${0.1 + 0.2},${1 / 3},${0.1 + 0.2}`],
  ];
  for (const [subject, expected] of cases) {
    const text = subject.toBBoxString();
    assert.equal(text, expected);
    assert.deepEqual(text.split(',').map(Number), [subject.getWest(), subject.getSouth(), subject.getEast(), subject.getNorth()]);
  }
});
