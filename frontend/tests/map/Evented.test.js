import { test } from 'node:test';
import assert from 'node:assert/strict';

import { Evented } from '../../src/js/map/Evented.js';
import { normalizeMapEvent, stopMapEvent } from '../../src/js/map/MapEvents.js';
import { LatLng, Point } from '../../src/js/map/geometry.js';

// Émetteur dont chaque écoute note son nom, son `this` et l'événement reçu.
function recorder() {
  const emitter = new Evented();
  const calls = [];
  const listener = (name) => function listen(event) {
    calls.push([name, this, event]);
  };
  return { emitter, calls, listener };
}

test('on et once acceptent plusieurs noms ; fire appelle dans l’ordre avec this = contexte ou émetteur', () => {
  const { emitter, calls, listener } = recorder();
  const context = { name: 'contexte' };
  const a = listener('a');
  emitter.on('click  mouseover', a);
  emitter.on('click', a, context);
  emitter.once('click', listener('une fois'));
  emitter.fire('click', { features: [1], type: 'écrasé' });
  emitter.fire('click');
  emitter.fire('mouseover');

  assert.deepEqual(calls.map(([name, self]) => [name, self === context ? 'contexte' : self === emitter ? 'émetteur' : '?']), [
    ['a', 'émetteur'], ['a', 'contexte'], ['une fois', 'émetteur'],
    ['a', 'émetteur'], ['a', 'contexte'],
    ['a', 'émetteur'],
  ]);
  const [, , event] = calls[0];
  assert.deepEqual(event, { features: [1], type: 'click', target: emitter });
  assert.equal(calls[1][2], event, 'un même objet pour toutes les écoutes');
});

test('off retire selon le nom, la fonction et le contexte ; sans nom il retire tout', () => {
  const ctx = {};
  const cases = [
    { name: 'fonction et contexte', off: (e, a) => e.off('click', a, ctx), left: ['a', 'b'] },
    { name: 'fonction, tout contexte', off: (e, a) => e.off('click', a), left: ['b'] },
    { name: 'tout pour ce type', off: (e) => e.off('click'), left: [] },
    { name: 'un autre type ne touche rien', off: (e, a) => e.off('mouseout', a), left: ['a', 'a', 'b'] },
    { name: 'sans nom : tout', off: (e) => e.off(), left: [] },
  ];
  for (const { name, off, left } of cases) {
    const { emitter, calls, listener } = recorder();
    const a = listener('a');
    emitter.on('click', a).on('click', a, ctx).on('click', listener('b'));
    off(emitter, a);
    emitter.fire('click');
    assert.deepEqual(calls.map(([n]) => n), left, name);
    assert.equal(emitter.hasListeners('click'), left.length > 0, name);
  }
});

test('fire sert l’instantané du départ : une écoute retirée ou ajoutée pendant l’envoi ne change pas ce tour', () => {
  const { emitter, calls, listener } = recorder();
  const late = listener('tard');
  const b = listener('b');
  emitter.on('click', () => {
    emitter.off('click', b);
    emitter.on('click', late);
  });
  emitter.on('click', b);
  emitter.fire('click');
  emitter.fire('click');
  assert.deepEqual(calls.map(([n]) => n), ['b', 'tard']);
});

test('une écoute unique n’est appelée qu’une fois, même si elle relance l’événement ou lève une erreur', () => {
  const emitter = new Evented();
  let reentrant = 0;
  emitter.once('click', () => {
    reentrant += 1;
    emitter.fire('click');
  });
  emitter.fire('click');
  assert.equal(reentrant, 1);

  let throwing = 0;
  emitter.once('drag', () => {
    throwing += 1;
    throw new Error('écoute en échec');
  });
  assert.throws(() => emitter.fire('drag'), /écoute en échec/);
  emitter.fire('drag');
  assert.equal(throwing, 1);
  assert.equal(emitter.hasListeners('drag'), false);
});

test('stopMapEvent agit sur l’événement du document quand il est là, sinon sur l’événement lui-même', () => {
  const domEvent = () => {
    const calls = [];
    return {
      calls,
      preventDefault: () => calls.push('preventDefault'),
      stopPropagation: () => calls.push('stopPropagation'),
      stopImmediatePropagation: () => calls.push('stopImmediatePropagation'),
    };
  };
  const all = ['preventDefault', 'stopPropagation', 'stopImmediatePropagation'];

  const original = domEvent();
  const wrapper = domEvent();
  stopMapEvent({ ...wrapper, originalEvent: original });
  assert.deepEqual(original.calls, all);
  assert.deepEqual(wrapper.calls, []);

  const bare = domEvent();
  stopMapEvent(bare);
  assert.deepEqual(bare.calls, all);

  const partial = { calls: [], stopPropagation() { this.calls.push('stopPropagation'); } };
  stopMapEvent(partial);
  assert.deepEqual(partial.calls, ['stopPropagation'], 'les opérations absentes sont sautées');
  assert.doesNotThrow(() => stopMapEvent(undefined));
});

test('normalizeMapEvent ajoute latlng, containerPoint et originalEvent', () => {
  const dom = { kind: 'souris' };
  const cases = [
    {
      name: 'événement de pointeur du moteur',
      event: { type: 'click', lngLat: { lng: 5.4, lat: 43.3 }, point: { x: 10, y: 20 }, originalEvent: dom },
      latlng: [43.3, 5.4], point: [10, 20], original: dom,
    },
    { name: 'latlng déjà là', event: { type: 'x', latlng: [44, 6] }, latlng: [44, 6], point: null, original: 'self' },
    { name: 'sans position', event: { type: 'zoomend' }, latlng: null, point: null, original: 'self' },
  ];
  for (const { name, event, latlng, point, original } of cases) {
    const normalized = normalizeMapEvent(event);
    assert.equal(normalized.type, event.type, name);
    if (latlng) {
      assert.ok(normalized.latlng instanceof LatLng, name);
      assert.deepEqual([normalized.latlng.lat, normalized.latlng.lng], latlng, name);
    } else {
      assert.equal('latlng' in normalized, false, name);
    }
    if (point) assert.deepEqual(normalized.containerPoint, new Point(...point), name);
    else assert.equal('containerPoint' in normalized, false, name);
    assert.equal(normalized.originalEvent, original === 'self' ? event : original, name);
  }
});
