import { afterEach, beforeEach, mock, test } from 'node:test';
import assert from 'node:assert/strict';

import { installDom } from '../support/dom.js';
import { FakeMap } from '../support/fakeMaplibre.js';
import { DesktopTrackpadNavigation, wheelDeltaPixels, wheelZoomDelta } from '../../src/js/map/DesktopTrackpadNavigation.js';
import { WheelGestureClassifier } from '../../src/js/map/WheelGestureClassifier.js';

const PIXEL = 0;
const LINE = 1;
const PAGE = 2;

let dom;
let container;
let rendererWheelEvents;

beforeEach(() => {
  dom = installDom({ html: '<div id="map"><canvas></canvas></div>' });
  container = document.getElementById('map');
  container.getBoundingClientRect = () => ({ left: 20, top: 10, width: 800, height: 600 });
  Object.defineProperty(container, 'clientWidth', { value: 800 });
  Object.defineProperty(container, 'clientHeight', { value: 600 });
  // Écouteur « wheel » du moteur, posé comme lui sur le canevas.
  rendererWheelEvents = 0;
  container.querySelector('canvas').addEventListener('wheel', () => { rendererWheelEvents += 1; });
  mock.timers.enable({ apis: ['setTimeout', 'Date'], now: 10_000 });
  mock.method(performance, 'now', () => Date.now());
});

afterEach(() => {
  mock.timers.reset();
  mock.restoreAll();
  dom.remove();
});

// Moteur factice sur le conteneur : le zoom ne bouge pas de lui-même, les appels sont notés.
function fakeMap({ zoom = 8, minZoom = 2.5, maxZoom = 13 } = {}) {
  return new FakeMap({ container, zoom, minZoom, maxZoom, attributionControl: false });
}

function navigation(mapOptions, navigationOptions) {
  const map = fakeMap(mapOptions);
  const nav = new DesktopTrackpadNavigation(map, navigationOptions).enable();
  return { map, nav };
}

// Le WheelEvent de happy-dom n'a pas les champs de MouseEvent : on les pose.
function wheel({ deltaX = 0, deltaY = 0, deltaMode = PIXEL, clientX = 0, clientY = 0, ctrlKey = false } = {}) {
  const event = new dom.window.WheelEvent('wheel', { deltaX, deltaY, deltaMode, bubbles: true, cancelable: true });
  Object.assign(event, { clientX, clientY, ctrlKey });
  container.querySelector('canvas').dispatchEvent(event);
  return event;
}

const zooms = (map) => map.calls.filter(([name]) => name === 'easeTo').map(([, options]) => options.zoom);
const pans = (map) => map.calls.filter(([name]) => name === 'panBy').map(([, offset]) => offset);
const near = (actual, expected) => actual.length === expected.length && actual.every((z, i) => Math.abs(z - expected[i]) < 1e-9);

test('wheelDeltaPixels convertit lignes et pages ; wheelZoomDelta borne le pas à ½ niveau', () => {
  const pixelCases = [
    [{ deltaX: 2, deltaY: -3, deltaMode: PIXEL }, 0, [2, -3]],
    [{ deltaX: 2, deltaY: -3, deltaMode: LINE }, 0, [32, -48]],
    [{ deltaX: 1, deltaY: -1, deltaMode: PAGE }, 800, [800, -800]],
    [{ deltaX: 1, deltaY: -1, deltaMode: PAGE }, 'large', [1, -1]],
    [{ deltaX: 1, deltaY: -1, deltaMode: PAGE }, 0, [1, -1]],
    [{ deltaY: 5 }, 0, [0, 5]],
  ];
  for (const [event, pageSize, expected] of pixelCases) {
    const delta = wheelDeltaPixels(event, pageSize);
    assert.deepEqual([delta.x, delta.y], expected, JSON.stringify([event, pageSize]));
  }
  const zoomCases = [
    [[-200, 1.5], 0.5],
    [[200, 1.5], -0.5],
    [[-16], 0.16],
    [[-12, 1.5], 0.18],
    [['beaucoup'], 0],
  ];
  for (const [args, expected] of zoomCases) assert.ok(Math.abs(wheelZoomDelta(...args) - expected) < 1e-12, JSON.stringify(args));
});

test('un glissé à deux doigts arrête la caméra et déplace la carte sans animation', () => {
  const { map } = navigation();
  const event = wheel({ deltaX: 35, deltaY: -18 });
  assert.deepEqual(map.calls, [['stop'], ['panBy', [35, -18], { duration: 0 }]]);
  assert.equal(event.defaultPrevented, true);
  assert.equal(rendererWheelEvents, 0, 'le moteur ne voit pas l’événement');
});

test('un cran de molette en lignes zoome aussitôt autour du pointeur, en 260 ms', () => {
  const { map } = navigation();
  wheel({ deltaY: -1, deltaMode: LINE, clientX: 120, clientY: 80 });
  assert.equal(pans(map).length, 0);
  assert.equal(map.calls.length, 1);
  const [, options] = map.calls[0];
  assert.ok(near([options.zoom], [8.16]));
  assert.deepEqual(options.around, map.unproject([100, 70]));
  assert.equal(options.duration, 260);
  assert.deepEqual([0, 0.5, 1].map(options.easing), [0, 0.875, 1]);
});

test('une impulsion isolée ambiguë attend 40 ms puis compte comme une molette', () => {
  const { map } = navigation();
  const event = wheel({ deltaY: -100, clientX: 220, clientY: 310 });
  assert.equal(event.defaultPrevented, true);
  mock.timers.tick(39);
  assert.deepEqual(map.calls, []);
  mock.timers.tick(1);
  assert.ok(near(zooms(map), [8.5]), 'pas limité à ½ niveau');
  assert.deepEqual(map.calls[0][1].around, map.unproject([200, 300]));
});

test('le rythme de la deuxième impulsion décide du type ; le type vaut pour tout le geste', () => {
  const cases = [
    {
      name: 'petites et rapprochées : pavé, une seule translation des deux',
      impulses: [[0, -10], [10, -10]],
      pans: [[0, -20]],
      zooms: [],
    },
    {
      name: 'le geste reconnu reste un pavé',
      impulses: [[0, -10], [10, -10], [30, -30]],
      pans: [[0, -20], [0, -30]],
      zooms: [],
    },
    {
      name: 'grandes : molette, un zoom des deux (borné)',
      impulses: [[0, -100], [10, -100]],
      pans: [],
      zooms: [8.5],
    },
    {
      name: 'espacées : molette, puis le geste reste une molette',
      impulses: [[0, -10], [30, -10], [320, -5]],
      pans: [],
      zooms: [8.2, 8.25],
    },
    {
      name: 'après une pause de plus de 400 ms, un nouveau geste attend de nouveau',
      impulses: [[0, -10], [10, -10], [411, -50]],
      pans: [[0, -20]],
      zooms: [8.5],
    },
    {
      name: 'une impulsion prise pour molette après l’attente fixe le geste',
      impulses: [[0, -100], [100, -10], [105, -10]],
      pans: [],
      zooms: [8.5, 8.6, 8.7],
    },
  ];
  for (const { name, impulses, pans: expectedPans, zooms: expectedZooms } of cases) {
    const { map, nav } = navigation();
    let elapsed = 0;
    for (const [at, deltaY] of impulses) {
      mock.timers.tick(at - elapsed);
      elapsed = at;
      wheel({ deltaY });
    }
    mock.timers.tick(1000);
    assert.deepEqual(pans(map), expectedPans, name);
    assert.ok(near(zooms(map), expectedZooms), `${name} : ${zooms(map)}`);
    nav.disable();
  }
});

test('certaines impulsions se reconnaissent seules, sans attente', () => {
  const cases = [
    ['multiple exact du cran : molette', { deltaY: -2 * 4.000244140625 }, [], [8 + 0.0800048828125]],
    ['moins de 4 px : pavé', { deltaY: 3.5 }, [[0, 3.5]], []],
    ['un écart horizontal : pavé', { deltaX: 6, deltaY: -20 }, [[6, -20]], []],
    ['en pages : molette', { deltaY: -0.05, deltaMode: PAGE }, [], [8.4]],
  ];
  for (const [name, impulse, expectedPans, expectedZooms] of cases) {
    const { map, nav } = navigation();
    wheel(impulse);
    assert.deepEqual(pans(map), expectedPans, name);
    assert.ok(near(zooms(map), expectedZooms), `${name} : ${zooms(map)}`);
    nav.disable();
  }
});

test('une impulsion nulle ne change rien au tri en cours', () => {
  const { map } = navigation();
  wheel({ deltaY: -10 });
  mock.timers.tick(10);
  wheel({ deltaX: 0, deltaY: 0 });
  mock.timers.tick(29);
  assert.deepEqual(map.calls, []);
  mock.timers.tick(1);
  assert.ok(near(zooms(map), [8.1]));
});

test('un pincement (Ctrl tenu) zoome toujours, avec la sensibilité, sans translation', () => {
  const { map } = navigation({}, { zoomSensitivity: 1.5 });
  wheel({ deltaX: 4, deltaY: -12, ctrlKey: true, clientX: 50, clientY: 60 });
  assert.equal(pans(map).length, 0);
  assert.ok(near(zooms(map), [8.18]));
  assert.deepEqual(map.calls[0][1].around, map.unproject([30, 50]));
});

test('une sensibilité qui n’est pas un nombre fini vaut 1', () => {
  for (const zoomSensitivity of [NaN, Infinity, '2', null]) {
    const { map, nav } = navigation({}, { zoomSensitivity });
    wheel({ deltaY: -10, ctrlKey: true });
    assert.ok(near(zooms(map), [8.1]), String(zoomSensitivity));
    nav.disable();
  }
});

test('les impulsions d’un même zoom s’ajoutent au zoom visé, borné aux limites de la carte', () => {
  const { map } = navigation({ zoom: 12.5 });
  for (let i = 0; i < 6; i += 1) wheel({ deltaY: -1, deltaMode: LINE });
  assert.ok(near(zooms(map), [12.66, 12.82, 12.98, 13, 13, 13]), String(zooms(map)));

  // 300 ms après la dernière impulsion, le zoom visé est oublié : on repart du zoom de la carte.
  map.calls.length = 0;
  map.zoom = 2.6;
  mock.timers.tick(299);
  wheel({ deltaY: 1, deltaMode: LINE });
  assert.ok(near(zooms(map), [12.84]), 'encore le zoom visé');
  mock.timers.tick(300);
  for (let i = 0; i < 2; i += 1) wheel({ deltaY: 1, deltaMode: LINE });
  assert.ok(near(zooms(map), [12.84, 2.5, 2.5]), String(zooms(map)));
});

test('activation et désactivation : écouteur en capture non passif, idempotentes, l’attente oubliée', () => {
  const map = fakeMap();
  const added = mock.method(container, 'addEventListener');
  const nav = new DesktopTrackpadNavigation(map);
  assert.equal(nav.enabled(), false);
  assert.equal(nav.enable(), nav);
  nav.enable();
  assert.equal(nav.enabled(), true);
  assert.equal(added.mock.callCount(), 1);
  assert.equal(added.mock.calls[0].arguments[0], 'wheel');
  assert.deepEqual(added.mock.calls[0].arguments[2], { capture: true, passive: false });

  wheel({ deltaY: -1, deltaMode: LINE });
  assert.equal(nav.disable(), nav);
  nav.disable();
  assert.equal(nav.enabled(), false);
  nav.enable();
  wheel({ deltaY: -1, deltaMode: LINE });
  assert.ok(near(zooms(map), [8.16, 8.16]), 'le zoom visé est oublié à la désactivation');

  nav.disable();
  mock.timers.tick(1000);
  nav.enable();
  wheel({ deltaY: -100 });
  nav.disable();
  mock.timers.tick(1000);
  assert.equal(zooms(map).length, 2, 'l’impulsion en attente est oubliée');
  const event = wheel({ deltaY: -1, deltaMode: LINE });
  assert.equal(event.defaultPrevented, false);
  assert.equal(rendererWheelEvents, 1, 'désactivée, le moteur retrouve la molette');
  assert.equal(zooms(map).length, 2);
});

test('le classeur seul : coordonnées reprises de l’impulsion en attente, reset oublie le geste', () => {
  const inputs = [];
  const classifier = new WheelGestureClassifier({
    onWheel: (input) => inputs.push(['wheel', input]),
    onTrackpad: (input) => inputs.push(['trackpad', input]),
  });
  const describe = ([type, input]) => [type, input.delta.x, input.delta.y, input.clientX, input.clientY];
  classifier.handle({ deltaMode: PIXEL, deltaY: -10, clientX: 5, clientY: 6 }, { x: 0, y: -10 });
  mock.timers.tick(10);
  classifier.handle({ deltaMode: PIXEL, deltaY: -10 }, [0, -10]);
  mock.timers.tick(10);
  classifier.handle({ deltaMode: PIXEL, deltaY: -10 }, [0, -10]);
  assert.deepEqual(inputs.map(describe), [['trackpad', 0, -20, 5, 6], ['trackpad', 0, -10, 0, 0]]);

  classifier.reset();
  classifier.handle({ deltaMode: PIXEL, deltaY: -10, clientX: 7, clientY: 8 }, [0, -10]);
  assert.equal(inputs.length, 2, 'après reset, l’impulsion ambiguë attend de nouveau');
  classifier.reset();
  mock.timers.tick(1000);
  assert.equal(inputs.length, 2, 'reset annule l’attente');
});
