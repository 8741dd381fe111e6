import { afterEach, beforeEach, test } from 'node:test';
import assert from 'node:assert/strict';

import { domEvent, mountMapView } from '../support/fakeMaplibre.js';
import { stopMapEvent } from '../../src/js/map/MapView.js';

let mounted;
let dom;
let view;
let map;

beforeEach(() => {
  mounted = mountMapView();
  ({ dom, view, map } = mounted);
  map.loadStyle();
  for (const id of ['route-hit-wp', 'route-hit-line', 'ruler-ticks']) map.addLayer({ id, type: 'line', source: 's' });
});

afterEach(() => {
  mounted.remove();
});

const feature = (layer, props = {}) => ({ layer: { id: layer }, properties: props });

// Événement de pointeur du moteur au point (10, 20).
function pointer(type, original = domEvent()) {
  map.fire(type, { point: { x: 10, y: 20 }, lngLat: { lng: 5.4, lat: 43.3 }, originalEvent: original });
  return original;
}

// Journal de ce que reçoivent les cibles : [couche, type, propriétés des objets].
function listen(target, layer, types, handler = () => {}) {
  const log = [];
  for (const type of types) {
    target.on(type, (event) => {
      log.push([layer, event.type, (event.features ?? []).map((f) => f.properties.n)]);
      handler(event);
    });
  }
  return log;
}

test('une seule requête par événement, limitée aux couches présentes qui écoutent ce type', () => {
  const wp = view.createHitTarget('route-hit-wp');
  assert.equal(view.createHitTarget('route-hit-wp'), wp, 'la même cible pour le même identifiant');
  view.createHitTarget('ruler-ticks');
  const line = view.createHitTarget('route-hit-line');
  view.createHitTarget('absente-du-style').on('mousedown', () => {});
  wp.on('mousedown', () => {});
  line.on('mousemove', () => {});

  pointer('mousedown');
  pointer('mousemove');
  pointer('click');
  assert.deepEqual(map.queries.map((q) => q.layers), [['route-hit-wp'], ['route-hit-line']], 'rien pour click : aucune écoute');
  assert.deepEqual(map.queries[0].point, { x: 10, y: 20 });
  assert.equal(map.listenerCount('mousemove'), 1, 'écoutes du moteur posées une seule fois');
  assert.equal(map.listenerCount('mousedown'), 1);
});

test('le clic sert les couches de haut en bas, avec leurs objets, et s’arrête à celle qui appelle stopMapEvent', () => {
  const cases = [
    { name: 'le haut arrête', stops: true, prevented: false, served: ['route-hit-wp'] },
    { name: 'le haut laisse passer', stops: false, prevented: false, served: ['route-hit-wp', 'route-hit-line'] },
    { name: 'déjà empêché par le moteur : le bas est servi', stops: true, prevented: true, served: ['route-hit-wp', 'route-hit-line'] },
  ];
  for (const { name, stops, prevented, served } of cases) {
    const wp = view.createHitTarget('route-hit-wp');
    const line = view.createHitTarget('route-hit-line');
    wp.off();
    line.off();
    const log = listen(wp, 'route-hit-wp', ['click'], (event) => { if (stops) stopMapEvent(event); });
    const lineLog = listen(line, 'route-hit-line', ['click']);
    map.rendered = [feature('route-hit-wp', { n: 'wp1' }), feature('route-hit-line', { n: 'seg0' }), feature('route-hit-wp', { n: 'wp2' })];
    pointer('click', domEvent({ prevented }));
    const all = [...log, ...lineLog];
    assert.deepEqual(all.map(([layer]) => layer), served, name);
    assert.deepEqual(all[0], ['route-hit-wp', 'click', ['wp1', 'wp2']], name);
  }
});

test('l’événement servi porte latlng, containerPoint, originalEvent, features et la cible', () => {
  const wp = view.createHitTarget('route-hit-wp');
  let received;
  wp.on('contextmenu', (event) => { received = event; });
  map.rendered = [feature('route-hit-wp', { n: 1 })];
  const original = pointer('contextmenu');
  assert.deepEqual([received.latlng.lat, received.latlng.lng], [43.3, 5.4]);
  assert.deepEqual([received.containerPoint.x, received.containerPoint.y], [10, 20]);
  assert.equal(received.originalEvent, original);
  assert.equal(received.target, wp);
  assert.equal(received.type, 'contextmenu');
  assert.equal(received.features.length, 1);
});

test('survol : mouseover puis mousemove à l’entrée, mouseout en quittant la couche ou le canevas', () => {
  const wp = view.createHitTarget('route-hit-wp');
  const line = view.createHitTarget('route-hit-line');
  const log = [];
  const record = (target, layer) => {
    for (const type of ['mouseover', 'mousemove', 'mouseout']) target.on(type, (event) => log.push(`${layer}:${event.type}`));
  };
  record(wp, 'wp');
  record(line, 'line');
  const step = (rendered, type = 'mousemove') => {
    log.length = 0;
    map.rendered = rendered;
    if (type === 'mouseout') map.fire('mouseout', { originalEvent: domEvent() });
    else pointer(type);
    return [...log];
  };
  const wpHit = [feature('route-hit-wp', { n: 1 })];
  const both = [feature('route-hit-wp', { n: 1 }), feature('route-hit-line', { n: 2 })];
  const lineHit = [feature('route-hit-line', { n: 2 })];

  assert.deepEqual(step(wpHit), ['wp:mouseover', 'wp:mousemove']);
  assert.deepEqual(step(both), ['wp:mousemove', 'line:mouseover', 'line:mousemove']);
  assert.deepEqual(step(lineHit), ['wp:mouseout', 'line:mousemove']);
  assert.deepEqual(step([]), ['line:mouseout'], 'de la couche à la carte vide : un seul mouseout');
  assert.deepEqual(step([]), [], 'rien avant, rien maintenant : rien');
  assert.deepEqual(step(wpHit), ['wp:mouseover', 'wp:mousemove']);
  assert.deepEqual(step(wpHit, 'mouseout'), ['wp:mouseout'], 'le pointeur quitte le canevas');
  assert.deepEqual(step([]), [], 'puis un mouvement sur la carte vide ne donne rien');
  assert.deepEqual(step(wpHit, 'mouseout'), [], 'quitter le canevas sans survol ne donne rien');
});

test('une requête qui échoue pendant un remplacement de style ne sert rien ; une cible retirée non plus', () => {
  const wp = view.createHitTarget('route-hit-wp');
  const log = listen(wp, 'route-hit-wp', ['mousedown', 'mouseover']);
  map.rendered = [feature('route-hit-wp', { n: 1 })];
  map.queryError = new Error('style en cours de remplacement');
  assert.doesNotThrow(() => pointer('mousedown'));
  assert.doesNotThrow(() => pointer('mousemove'));
  assert.deepEqual(log, []);

  map.queryError = null;
  pointer('mousemove');
  assert.equal(log.length, 1);
  view.removeHitTarget('route-hit-wp');
  pointer('mousedown');
  pointer('mousemove');
  assert.equal(log.length, 1);
  assert.notEqual(view.createHitTarget('route-hit-wp'), wp, 'une nouvelle cible après retrait');
});

test('les cibles restent inscrites à travers un changement de style et reviennent avec leur couche', () => {
  const wp = view.createHitTarget('route-hit-wp');
  const log = listen(wp, 'route-hit-wp', ['click']);
  map.rendered = [feature('route-hit-wp', { n: 1 })];
  map.setStyle({ version: 8, sources: {}, layers: [] });
  pointer('click');
  assert.deepEqual([log.length, map.queries.length], [0, 0], 'couche absente : sautée sans requête');
  map.loadStyle();
  map.addLayer({ id: 'route-hit-wp', type: 'circle', source: 's' });
  pointer('click');
  assert.equal(log.length, 1);
});

test('une erreur d’écoute remonte et arrête le service des couches du dessous', () => {
  const wp = view.createHitTarget('route-hit-wp');
  const line = view.createHitTarget('route-hit-line');
  wp.on('mouseup', () => { throw new Error('écoute en échec'); });
  const log = listen(line, 'route-hit-line', ['mouseup']);
  map.rendered = [feature('route-hit-wp'), feature('route-hit-line')];
  assert.throws(() => pointer('mouseup'), /écoute en échec/);
  assert.deepEqual(log, []);
});
