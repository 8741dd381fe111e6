import { afterEach, beforeEach, mock, test } from 'node:test';
import assert from 'node:assert/strict';

import { installDom } from '../support/dom.js';
import { installFakeMaplibre } from '../support/fakeMaplibre.js';
import { MapView } from '../../src/js/map/MapView.js';
import { LatLng, LatLngBounds, Point } from '../../src/js/map/geometry.js';
import { GLYPHS_URL } from '../../src/js/config.js';

let dom;
let fake;

beforeEach(() => {
  dom = installDom({ html: '<div id="map"></div>' });
  fake = installFakeMaplibre();
});

afterEach(() => {
  mock.timers.reset();
  fake.restore();
  dom.remove();
});

// Un nouvel élément à chaque carte : les écoutes de la précédente restent sur l'ancien.
function freshContainer() {
  document.body.innerHTML = '<div id="map"></div>';
}

function createView(options) {
  const view = new MapView('map', options);
  return { view, map: view.getMaplibreMap() };
}

const callsOf = (map, name) => map.calls.filter(([call]) => call === name).map(([, ...args]) => args);

test('le moteur reçoit le style vide, les défauts et les réglages fixes ; cache de tuiles borné, plus encore sur mobile, sans fondu', () => {
  const { map } = createView();
  const options = map.options;
  assert.equal(options.container, 'map');
  assert.deepEqual(options.style, {
    version: 8,
    glyphs: GLYPHS_URL,
    sources: {},
    layers: [{ id: 'ventrel-background', type: 'background', paint: { 'background-color': '#0a0f1a' } }],
  });
  assert.deepEqual(
    [options.center, options.zoom, options.minZoom, options.maxZoom, options.attributionControl],
    [[0, 0], 0, 0, 22, { compact: true }],
  );
  assert.deepEqual(
    [options.dragRotate, options.pitchWithRotate, options.touchPitch, options.renderWorldCopies],
    [false, false, false, false],
  );
  assert.equal(options.maxTileCacheZoomLevels, 2);
  assert.equal('fadeDuration' in options, false);
  assert.equal(map.touchZoomRotate.rotation, false, 'rotation tactile coupée après création');

  document.documentElement.classList.add('is-mobile');
  const mobile = createView({ center: [43.2965, 5.3698], zoom: 8, attributionControl: false }).map.options;
  assert.deepEqual([mobile.center, mobile.zoom, mobile.attributionControl], [[5.3698, 43.2965], 8, false]);
  assert.deepEqual([mobile.maxTileCacheZoomLevels, mobile.fadeDuration], [3, 0]);
});

test('double clic, molette du moteur et navigation au pavé selon les options', () => {
  const cases = [
    { options: {}, doubleClick: true, scroll: true, trackpad: false },
    { options: { doubleClickZoom: false, scrollWheelZoom: false }, doubleClick: false, scroll: false, trackpad: false },
    { options: { smoothWheelZoom: true, scrollWheelZoom: false }, doubleClick: true, scroll: true, trackpad: true },
  ];
  for (const { options, doubleClick, scroll, trackpad } of cases) {
    freshContainer();
    const { map } = createView(options);
    const name = JSON.stringify(options);
    assert.equal(map.doubleClickZoom.isEnabled(), doubleClick, name);
    assert.equal(map.scrollZoom.isEnabled(), scroll, `${name} : molette du moteur lue seulement sans navigation au pavé`);
    const wheel = new dom.window.WheelEvent('wheel', { deltaY: -100, bubbles: true, cancelable: true });
    Object.assign(wheel, { ctrlKey: true, clientX: 0, clientY: 0 });
    map.canvas.dispatchEvent(wheel);
    assert.equal(wheel.defaultPrevented, trackpad, `${name} : la navigation au pavé prend la molette`);
  }
});

test('la sensibilité du pavé vaut 1 quand elle n’est pas un nombre fini', () => {
  const zoomAfterPinch = (smoothSensitivity) => {
    freshContainer();
    const { map } = createView({ zoom: 8, maxZoom: 13, smoothWheelZoom: true, smoothSensitivity });
    map.getContainer().getBoundingClientRect = () => ({ left: 0, top: 0 });
    const wheel = new dom.window.WheelEvent('wheel', { deltaY: -10, bubbles: true, cancelable: true });
    Object.assign(wheel, { ctrlKey: true, clientX: 0, clientY: 0 });
    map.canvas.dispatchEvent(wheel);
    return callsOf(map, 'easeTo')[0][0].zoom;
  };
  assert.ok(Math.abs(zoomAfterPinch(1.5) - 8.15) < 1e-9);
  assert.ok(Math.abs(zoomAfterPinch('vite') - 8.1) < 1e-9);
});

test('caméra : une durée 0 seulement quand animate vaut false, aucune clé sinon', () => {
  const cases = [
    { run: (v) => v.setZoom(12.1, { animate: false }), call: 'easeTo', args: [{ zoom: 12.1, duration: 0 }] },
    { run: (v) => v.setZoom(9), call: 'easeTo', args: [{ zoom: 9 }] },
    { run: (v) => v.setView([43.3, 5.4]), call: 'easeTo', args: [{ center: [5.4, 43.3], zoom: 8 }] },
    { run: (v) => v.setView({ lat: 44, lng: 6 }, 10, { animate: false }), call: 'easeTo', args: [{ center: [6, 44], zoom: 10, duration: 0 }] },
    { run: (v) => v.panBy([30, -20], { animate: true }), call: 'panBy', args: [[30, -20], {}] },
    { run: (v) => v.panBy({ x: 3, y: 4 }, { animate: false }), call: 'panBy', args: [[3, 4], { duration: 0 }] },
    { run: (v) => v.flyTo([43, 5], 11, { speed: 2 }), call: 'flyTo', args: [{ center: [5, 43], zoom: 11, speed: 2 }] },
    { run: (v) => v.flyTo([43, 5]), call: 'flyTo', args: [{ center: [5, 43], zoom: 8 }] },
    { run: (v) => v.flyTo({ center: [1, 2], zoom: 3, essential: true }), call: 'flyTo', args: [{ center: [1, 2], zoom: 3, essential: true }] },
    // Sans elle, une nouvelle navigation restait hors de la vue.
    { run: (v) => v.fitBounds([[2, 48], [3, 49]], { maxZoom: 11, animate: false }), call: 'fitBounds', args: [[[2, 48], [3, 49]], { maxZoom: 11, animate: false }] },
  ];
  for (const { run, call, args } of cases) {
    freshContainer();
    const { view, map } = createView({ zoom: 8 });
    assert.equal(run(view), view, 'chaînable');
    assert.deepEqual(map.calls, [[call, ...args]], run.toString());
  }
});

test('conversions : positions du moteur en LatLng, Point et LatLngBounds', () => {
  const { view, map } = createView({ center: [43.5, 5.25], zoom: 7 });
  map.getContainer().getBoundingClientRect = () => ({});
  Object.defineProperty(map.getContainer(), 'clientWidth', { value: 800 });
  Object.defineProperty(map.getContainer(), 'clientHeight', { value: 600 });

  const center = view.getCenter();
  assert.ok(center instanceof LatLng);
  assert.deepEqual([center.lat, center.lng], [43.5, 5.25]);
  assert.deepEqual(view.getSize(), new Point(800, 600));
  assert.deepEqual(view.latLngToContainerPoint([1, 2]), new Point(200, -100));
  const back = view.containerPointToLatLng([200, -100]);
  assert.deepEqual([back.lat, back.lng], [1, 2]);
  const bounds = view.getBounds();
  assert.ok(bounds instanceof LatLngBounds);
  assert.equal(bounds.toBBoxString(), '5,43,6,44');
});

test('point d’un événement de souris : décalage, bord et mise à l’échelle CSS du conteneur, comme le moteur', () => {
  const { view, map } = createView();
  const container = map.getContainer();
  const cases = [
    // [libellé, boîte à l'écran, largeur et hauteur propres, bord, clic, point attendu]
    ['sans échelle', { left: 100, top: 50, width: 800, height: 600 }, [800, 600], [0, 0], [300, 250], [200, 200]],
    ['agrandi deux fois', { left: 100, top: 50, width: 1600, height: 1200 }, [800, 600], [0, 0], [500, 450], [200, 200]],
    ['bord de 2 px', { left: 0, top: 0, width: 804, height: 604 }, [804, 604], [2, 2], [202, 202], [200, 200]],
    ['conteneur sans taille', { left: 10, top: 20, width: 0, height: 0 }, [0, 0], [0, 0], [30, 60], [20, 40]],
  ];
  for (const [label, rect, [width, height], [borderX, borderY], [clientX, clientY], expected] of cases) {
    container.getBoundingClientRect = () => rect;
    for (const [name, value] of [['offsetWidth', width], ['offsetHeight', height], ['clientLeft', borderX], ['clientTop', borderY]]) {
      Object.defineProperty(container, name, { value, configurable: true });
    }
    assert.deepEqual(view.mouseEventToContainerPoint({ clientX, clientY }), new Point(...expected), label);
  }
  const position = view.mouseEventToLatLng({ clientX: 30, clientY: 60 });
  assert.deepEqual([position.lat, position.lng], [-0.4, 0.2]);
});

test('project et unproject : monde de 512 px au zoom 0, latitude bornée', () => {
  const { view } = createView({ zoom: 1 });
  assert.deepEqual(view.project([0, 0], 0), new Point(256, 256));
  const origin = view.unproject([256, 256], 0);
  assert.deepEqual([origin.lat, origin.lng], [0, 0]);
  assert.deepEqual(view.project([0, 180]), new Point(1024, 512), 'zoom courant par défaut');
  assert.ok(Math.abs(view.project([90, 0], 0).y) < 1e-6, 'le pôle est ramené à la limite de Mercator');
  const round = view.unproject(view.project([43.2965, 5.3698], 9), 9);
  assert.ok(Math.abs(round.lat - 43.2965) < 1e-9 && Math.abs(round.lng - 5.3698) < 1e-9);
});

test('on, once, off : abonnements du moteur à charge normalisée ; off sans nom ne retire rien', () => {
  const { view, map } = createView();
  const received = [];
  const context = { id: 'ctx' };
  function listener(event) {
    received.push([this === context ? 'ctx' : this === view ? 'vue' : '?', event.type, event.latlng?.lat]);
  }
  view.on('click moveend', listener);
  view.on('click', listener, context);
  view.once('zoomend', listener);
  assert.deepEqual(['click', 'moveend', 'zoomend'].map((type) => map.listenerCount(type)), [2, 1, 1]);

  map.fire('click', { lngLat: { lng: 5, lat: 43 }, point: { x: 1, y: 2 } });
  map.fire('zoomend');
  map.fire('zoomend');
  assert.deepEqual(received, [['vue', 'click', 43], ['ctx', 'click', 43], ['vue', 'zoomend', undefined]]);
  assert.equal(map.listenerCount('zoomend'), 0);

  view.off();
  assert.equal(map.listenerCount('click'), 2, 'off sans nom laisse tout en place');
  view.off('click', listener, context);
  assert.equal(map.listenerCount('click'), 1);
  view.off('click moveend');
  assert.deepEqual([map.listenerCount('click'), map.listenerCount('moveend')], [0, 0]);

  view.once('idle', listener, context);
  view.off('idle', listener, context);
  map.fire('idle');
  assert.equal(received.length, 3, 'un once retiré avant son événement ne part pas');
});

test('addLayer attache une fois, removeLayer détache ; chaque chargement de style réinstalle dans l’ordre', () => {
  const { view, map } = createView();
  const log = [];
  const object = (name, install = true) => ({
    _attach: (m) => log.push(`${name} attaché à ${m === view ? 'la vue' : '?'}`),
    _detach: () => log.push(`${name} détaché`),
    ...(install && { _install: () => log.push(`${name} installé`) }),
  });
  const a = object('a');
  const b = object('b', false);
  const c = object('c');
  view.addLayer(a).addLayer(null).addLayer(b).addLayer(c).addLayer(a);
  view.removeLayer(object('inconnu'));
  assert.deepEqual([view.hasLayer(a), view.hasLayer(b)], [true, true]);
  map.loadStyle();
  view.removeLayer(c);
  map.loadStyle();
  assert.deepEqual(log, [
    'a attaché à la vue', 'b attaché à la vue', 'c attaché à la vue',
    'a installé', 'c installé',
    'c détaché',
    'a installé',
  ]);
  assert.equal(view.hasLayer(c), false);
});

test('crédits : seul le pilote les ouvre, le bouton du moteur ne reçoit pas le clic', () => {
  const { map } = createView();
  const element = map.getContainer().querySelector('.maplibregl-ctrl-attrib');
  const button = element.querySelector('.maplibregl-ctrl-attrib-button');
  assert.ok(element.classList.contains('ventrel-attribution'));
  assert.equal(button.getAttribute('aria-expanded'), 'false');

  const states = [];
  for (let i = 0; i < 2; i += 1) {
    const click = new dom.window.MouseEvent('click', { bubbles: true, cancelable: true });
    button.dispatchEvent(click);
    states.push([
      click.defaultPrevented,
      element.classList.contains('ventrel-attribution-open'),
      element.hasAttribute('open'),
      element.classList.contains('maplibregl-compact-show'),
      button.getAttribute('aria-expanded'),
    ]);
  }
  assert.deepEqual(states, [[true, true, true, true, 'true'], [true, false, false, false, 'false']]);
  assert.equal(map.rendererAttributionClicks, 0);
});

test('perte du contexte WebGL : annonce, puis une demande de restauration après 1200 ms sans retour', () => {
  mock.timers.enable({ apis: ['setTimeout'] });
  const { map } = createView();
  const events = [];
  for (const type of ['ventrel:webgl-context-lost', 'ventrel:webgl-context-restored']) {
    document.addEventListener(type, (event) => events.push([type, event.detail ?? null]));
  }
  let restores = 0;
  const contexts = { webgl2: null, webgl: { getExtension: (name) => name === 'WEBGL_lose_context' && { restoreContext: () => { restores += 1; } } } };
  map.canvas.getContext = (kind) => contexts[kind];
  const lose = () => map.canvas.dispatchEvent(new dom.window.Event('webglcontextlost'));
  const restore = () => map.canvas.dispatchEvent(new dom.window.Event('webglcontextrestored'));

  lose();
  assert.deepEqual(events, [['ventrel:webgl-context-lost', null]]);
  mock.timers.tick(1199);
  assert.equal(restores, 0);
  mock.timers.tick(1);
  assert.equal(restores, 1, 'contexte webgl pris quand webgl2 manque');
  mock.timers.tick(5000);
  assert.equal(restores, 1);

  lose();
  mock.timers.tick(600);
  restore();
  mock.timers.tick(5000);
  assert.equal(restores, 1, 'un retour dans le délai annule la demande');
  assert.deepEqual([callsOf(map, 'resize').length, callsOf(map, 'triggerRepaint').length], [1, 1], 'retaille et redessin au retour');
  assert.deepEqual(events.map(([type]) => type), [
    'ventrel:webgl-context-lost', 'ventrel:webgl-context-lost', 'ventrel:webgl-context-restored',
  ]);

  map.canvas.getContext = () => { throw new Error('contexte inaccessible'); };
  lose();
  assert.doesNotThrow(() => mock.timers.tick(1200), 'l’échec de la demande est avalé');
});

test('dragging passe par le glissé du moteur ; boxZoom est son zoom par boîte', () => {
  const { view, map } = createView();
  view.dragging.disable();
  assert.deepEqual([view.dragging.enabled(), map.dragPan.isEnabled()], [false, false]);
  view.dragging.enable();
  assert.equal(view.dragging.enabled(), true);
  assert.equal(view.boxZoom, map.boxZoom);
});
