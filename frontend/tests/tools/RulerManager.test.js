import { afterEach, beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { validateStyleMin } from '@maplibre/maplibre-gl-style-spec';

import { createLayerGroup } from '../../src/js/map/MapOverlays.js';
import { state } from '../../src/js/state.js';
import { destPoint, distNM } from '../../src/js/utils/geo.js';
import { FakeMarker, mountMapView } from '../support/fakeMaplibre.js';

const SOURCE = 'ventrel-ruler';
const LAYERS = ['ventrel-ruler-halo', 'ventrel-ruler-line', 'ventrel-ruler-dot'];
const A = { lat: 45, lng: 5 };

let instanceCount = 0;
// Une instance neuve du module par essai : son état repart de zéro.
function freshRuler() {
  instanceCount += 1;
  return import(`../../src/js/tools/RulerManager.js?instance=${instanceCount}`);
}

let mounted;
let engine;
let frames;
let cancelled;
let saved;
let ruler;

beforeEach(async () => {
  mounted = mountMapView();
  engine = mounted.map;
  engine.loadStyle();
  const { document, window } = mounted.dom;
  document.body.insertAdjacentHTML('beforeend',
    '<input id="decl" type="hidden" value="0"><input id="gs" type="number" value="120"><input id="name" type="text">');
  // Images du document tenues à la main : l'essai dit quand elles passent.
  frames = new Map();
  cancelled = [];
  let lastFrame = 0;
  window.requestAnimationFrame = (run) => {
    lastFrame += 1;
    frames.set(lastFrame, run);
    return lastFrame;
  };
  window.cancelAnimationFrame = (id) => {
    cancelled.push(id);
    frames.delete(id);
  };
  saved = { map: state.map, drawingsLayer: state.drawingsLayer, drawingsVisible: state.drawingsVisible };
  state.map = mounted.view;
  state.drawingsLayer = createLayerGroup().addTo(mounted.view);
  state.drawingsVisible = true;
  ruler = await freshRuler();
  ruler.initRuler();
});

afterEach(() => {
  Object.assign(state, saved);
  mounted.remove();
});

function key(type, name, options = {}) {
  const { document, window } = mounted.dom;
  const target = options.target ?? document.body;
  target.dispatchEvent(new window.KeyboardEvent(type, { key: name, bubbles: true, ...options }));
}

const shiftDown = () => key('keydown', 'Shift', { shiftKey: true });
const shiftUp = () => key('keyup', 'Shift');

// Le faux moteur projette à 100 px par degré depuis (0, 0).
const clientPoint = ({ lat, lng }) => ({ clientX: lng * 100, clientY: -lat * 100 });

function clickAt(position) {
  const { window } = mounted.dom;
  const event = new window.MouseEvent('click', { bubbles: true, cancelable: true, shiftKey: true, ...clientPoint(position) });
  engine.getCanvas().dispatchEvent(event);
  return event;
}

function moveTo(position) {
  engine.fire('mousemove', { lngLat: position, point: { x: position.lng * 100, y: -position.lat * 100 }, originalEvent: {} });
}

function runFrames() {
  const pending = [...frames.values()];
  frames.clear();
  for (const run of pending) run(0);
}

const data = () => engine.getSource(SOURCE)?.data;
const kinds = () => data().features.map((feature) => feature.geometry.type === 'Point' ? feature.properties._t : 'line');
const rulerUpdates = () => engine.dataUpdates.filter((id) => id === SOURCE).length;
const labels = () => [...mounted.dom.document.querySelectorAll('.ventrel-ruler-label:not(.ventrel-ruler-tick-label)')];
const tickLabels = () => [...mounted.dom.document.querySelectorAll('.ventrel-ruler-tick-label')];
const shown = (elements) => elements.filter((element) => element.style.display !== 'none');
const textOf = (element) => element.querySelector('.ventrel-ruler-text').textContent;
const markerOf = (element) => FakeMarker.created.find((marker) => marker.element === element);
const near = (actual, expected, tolerance = 1e-6) => Math.abs(actual - expected) < tolerance;

describe('activation et retrait de la règle', () => {
  test('Maj pose une source et trois couches valides, dans l’ordre halo, ligne, point, et coupe le zoom de boîte', () => {
    shiftDown();
    assert.deepEqual([...engine.sources.keys()], [SOURCE]);
    assert.deepEqual(engine.addedLayers, LAYERS);
    assert.equal(engine.boxZoom.isEnabled(), false);
    assert.ok(engine.getContainer().classList.contains('ruler-measuring'));
    const style = {
      version: 8,
      sources: { [SOURCE]: engine.getSource(SOURCE).definition },
      layers: LAYERS.map((id) => engine.getLayer(id)),
    };
    assert.deepEqual(validateStyleMin(style).map((error) => error.message), []);
  });

  for (const [label, release] of [
    ['Maj relâchée', shiftUp],
    ['Échap', () => key('keydown', 'Escape')],
  ]) {
    test(`${label} retire tout, étiquettes comprises, et rend le zoom de boîte`, () => {
      shiftDown();
      clickAt(A);
      moveTo({ lat: 45.5, lng: 5 });
      release();
      assert.deepEqual(cancelled.length, 1, 'image en attente annulée');
      assert.equal(engine.getSource(SOURCE), undefined);
      assert.deepEqual(engine.layerIds().filter((id) => LAYERS.includes(id)), []);
      assert.equal(engine.boxZoom.isEnabled(), true);
      assert.equal(engine.getContainer().classList.contains('ruler-measuring'), false);
      assert.equal(mounted.dom.document.querySelectorAll('.ventrel-ruler-label').length, 0);
      // Plus rien ne suit la souris ni ne prend les clics.
      moveTo({ lat: 46, lng: 5 });
      assert.equal(frames.size, 0);
      assert.equal(clickAt(A).defaultPrevented, false);
    });
  }

  test('Maj ne l’active pas dans un champ de saisie, ni par la répétition de la touche', () => {
    const field = mounted.dom.document.getElementById('name');
    field.focus();
    key('keydown', 'Shift', { target: field });
    assert.equal(engine.getSource(SOURCE), undefined, 'champ de saisie');
    field.blur();
    key('keydown', 'Shift', { repeat: true });
    assert.equal(engine.getSource(SOURCE), undefined, 'répétition');
    shiftDown();
    assert.ok(engine.getSource(SOURCE));
  });

  test('un rechargement du style repose source et couches avec la mesure en cours', () => {
    shiftDown();
    clickAt(A);
    clickAt({ lat: 45.5, lng: 5 });
    engine.setStyle({ version: 8, sources: {}, layers: [] });
    // Pendant le remplacement, une mesure ne lève rien et attend le chargement.
    clickAt(A);
    moveTo({ lat: 45.2, lng: 5 });
    runFrames();
    engine.loadStyle();
    assert.deepEqual(engine.addedLayers, LAYERS);
    assert.deepEqual(kinds(), ['line', 'end', 'tick', 'tick', 'tick', 'tick', 'tick']);
    // Règle retirée : le prochain chargement ne la remet pas.
    shiftUp();
    engine.setStyle({ version: 8, sources: {}, layers: [] });
    engine.loadStyle();
    assert.equal(engine.getSource(SOURCE), undefined);
  });
});

describe('mesure', () => {
  test('les mouvements ne créent ni ne retirent aucune source ou couche ; huit dans une image font une mise à jour', () => {
    shiftDown();
    clickAt(A);
    const layersBefore = engine.layerIds();
    const addedBefore = engine.addedLayers.length;
    for (let i = 1; i <= 12; i += 1) {
      moveTo({ lat: 45 + i * 0.01, lng: 5 });
      runFrames();
    }
    assert.deepEqual(engine.layerIds(), layersBefore);
    assert.equal(engine.addedLayers.length, addedBefore);
    assert.deepEqual([...engine.sources.keys()], [SOURCE]);

    const before = rulerUpdates();
    for (let i = 1; i <= 8; i += 1) moveTo({ lat: 45 + i * 0.02, lng: 5 + i * 0.01 });
    assert.equal(rulerUpdates(), before, 'rien avant l’image');
    runFrames();
    assert.equal(rulerUpdates(), before + 1);
    assert.deepEqual(data().features[0].geometry.coordinates, [[5, 45], [5.08, 45.16]], 'dernière position');
  });

  test('A à 45° N 5° E, souris à 45,5° N : ligne, un bout, graduations tous les 5 NM ; deux bouts après le second clic', () => {
    shiftDown();
    clickAt(A);
    assert.deepEqual(kinds(), ['line', 'end'], 'départ posé');
    assert.deepEqual(shown(labels()), [], 'pas de texte sous 0,01 NM');
    moveTo({ lat: 45.5, lng: 5 });
    runFrames();
    assert.deepEqual(kinds(), ['line', 'end', 'tick', 'tick', 'tick', 'tick', 'tick']);
    const ticks = data().features.filter((feature) => feature.properties._t === 'tick');
    const d = distNM(A, { lat: 45.5, lng: 5 });
    ticks.forEach((tick, i) => {
      const [lng, lat] = tick.geometry.coordinates;
      assert.ok(near(lat, 45 + (0.5 * 5 * (i + 1)) / d) && lng === 5, JSON.stringify(tick.geometry));
    });
    assert.deepEqual(tickLabels().map(textOf), ['5', '10', '15', '20', '25']);
    assert.deepEqual(labels().map(textOf), ['▶  000°Mv  ·  30.0 NM  ·  15\'', '◀  180°Mv  ·  30.0 NM  ·  15\'']);

    // Une mesure plus courte cache les graduations de trop sans rien retirer.
    moveTo({ lat: 45.05, lng: 5 });
    runFrames();
    assert.equal(tickLabels().length, 5);
    assert.deepEqual(shown(tickLabels()).map(textOf), ['1', '2']);

    moveTo({ lat: 45.5, lng: 5 });
    clickAt({ lat: 45.5, lng: 5 });
    assert.deepEqual(kinds(), ['line', 'end', 'end', 'tick', 'tick', 'tick', 'tick', 'tick']);
  });

  test('le second clic avant l’image dessine le segment final, et l’image en attente est annulée', () => {
    shiftDown();
    clickAt(A);
    const B = { lat: 45.3, lng: 5.2 };
    moveTo({ lat: 45.1, lng: 5.1 });
    clickAt(B);
    assert.equal(frames.size, 0);
    assert.equal(cancelled.length, 1);
    assert.deepEqual(data().features[0].geometry.coordinates, [[5, 45], [5.2, 45.3]]);
    assert.deepEqual(kinds().filter((kind) => kind === 'end').length, 2);
    // La mesure est fixée : la souris ne la déplace plus.
    moveTo({ lat: 46, lng: 6 });
    runFrames();
    assert.deepEqual(data().features[0].geometry.coordinates, [[5, 45], [5.2, 45.3]]);
    // Le clic suivant repart de sa position.
    clickAt({ lat: 44, lng: 4 });
    assert.deepEqual(data().features.map((feature) => feature.geometry.coordinates),
      [[[4, 44], [4, 44]], [4, 44]]);
  });

  test('les clics de la règle n’atteignent ni le moteur ni ce qui est posé sur la carte', () => {
    const reached = [];
    const marker = mounted.dom.document.createElement('div');
    engine.getCanvasContainer().append(marker);
    marker.addEventListener('click', () => reached.push('marqueur'));
    engine.getCanvasContainer().addEventListener('click', () => reached.push('moteur'));
    const clickOn = (target) => target.dispatchEvent(new mounted.dom.window.MouseEvent('click', { bubbles: true, cancelable: true }));
    shiftDown();
    clickOn(marker);
    clickOn(engine.getCanvas());
    assert.deepEqual(reached, []);
    shiftUp();
    clickOn(marker);
    assert.deepEqual(reached, ['marqueur', 'moteur']);
  });

  test('le clic qui finit un glissé de la carte ne pose pas de point ; un appui à moins de 3 px en reste un', () => {
    const { window } = mounted.dom;
    const press = (position, dx) => engine.getCanvas().dispatchEvent(new window.MouseEvent('mousedown', {
      bubbles: true, clientX: clientPoint(position).clientX + dx, clientY: clientPoint(position).clientY,
    }));
    shiftDown();
    press(A, 10);
    assert.equal(clickAt(A).defaultPrevented, false);
    assert.deepEqual(data().features, []);
    press(A, 3);
    assert.equal(clickAt(A).defaultPrevented, true);
    assert.deepEqual(kinds(), ['line', 'end']);
  });

  test('dessins cachés : les données restent vides et aucun texte ne se montre', () => {
    state.drawingsVisible = false;
    shiftDown();
    clickAt(A);
    moveTo({ lat: 45.5, lng: 5 });
    runFrames();
    clickAt({ lat: 45.5, lng: 5 });
    assert.deepEqual(data().features, []);
    assert.deepEqual(shown(labels()), []);
  });

  test('étiquettes sur la normale, jamais à l’envers, flèches dans le sens de leur route', () => {
    shiftDown();
    const cases = [
      // [vers, angle attendu, texte aller, texte retour, côté du texte aller (px à l’écran)]
      [{ lat: 45, lng: 5.5 }, 0, /^▶  \d{3}°Mv/, /^◀ /, { x: 0, y: -26 }],
      [{ lat: 45, lng: 4.5 }, 0, /^◀ /, /^▶ /, { x: 0, y: 26 }],
      [{ lat: 45.5, lng: 5 }, -90, /^▶ /, /^◀ /, { x: -26, y: 0 }],
      [{ lat: 44.5, lng: 4.5 }, -45, /^◀ /, /^▶ /, { x: 26 / Math.SQRT2, y: 26 / Math.SQRT2 }],
    ];
    for (const [to, angle, forward, backward, side] of cases) {
      clickAt(A);
      moveTo(to);
      runFrames();
      const [ahead, behind] = labels();
      const label = JSON.stringify(to);
      assert.match(textOf(ahead), forward, label);
      assert.match(textOf(behind), backward, label);
      for (const element of [ahead, behind, ...shown(tickLabels())]) {
        const rotation = Number(/rotate\((-?[\d.e-]+)deg\)/.exec(element.firstElementChild.style.transform)[1]);
        assert.ok(near(rotation, angle, 1e-9), `${label} : ${rotation}`);
      }
      // Le faux moteur : 100 px par degré, y vers le bas.
      const middle = { x: ((A.lng + to.lng) / 2) * 100, y: (-(A.lat + to.lat) / 2) * 100 };
      const placed = (element) => {
        const marker = markerOf(element);
        return { x: marker.lngLat.lng * 100 - middle.x, y: -marker.lngLat.lat * 100 - middle.y };
      };
      const aheadOffset = placed(ahead);
      const behindOffset = placed(behind);
      assert.ok(near(aheadOffset.x, side.x, 1e-6) && near(aheadOffset.y, side.y, 1e-6), `${label} aller ${JSON.stringify(aheadOffset)}`);
      assert.ok(near(behindOffset.x, -side.x, 1e-6) && near(behindOffset.y, -side.y, 1e-6), `${label} retour`);
      clickAt(to);
    }
  });

  test('la déclinaison et la vitesse sol sont lues dans leurs champs à chaque rendu ; illisible, 120 kt', () => {
    const { document } = mounted.dom;
    shiftDown();
    clickAt(A);
    document.getElementById('decl').value = '3';
    document.getElementById('gs').value = '';
    moveTo({ lat: 45.5, lng: 5 });
    runFrames();
    assert.deepEqual(labels().map(textOf), ['▶  357°Mv  ·  30.0 NM  ·  15\'', '◀  177°Mv  ·  30.0 NM  ·  15\'']);
    document.getElementById('decl').value = '';
    document.getElementById('gs').value = '0';
    moveTo({ lat: 45.5, lng: 5 });
    runFrames();
    assert.deepEqual(labels().map(textOf), ['▶  000°Mv  ·  30.0 NM', '◀  180°Mv  ·  30.0 NM']);
  });
});

describe('textes de la règle', () => {
  // Arrivée à `distanceNm` de A, route vraie `bearing`.
  const to = (bearing, distanceNm) => destPoint(A, bearing, distanceNm);

  test('temps de vol, route magnétique et distance', () => {
    const cases = [
      // [libellé, route vraie, distance NM, déclinaison, vitesse sol, texte aller]
      ['60 NM à 120 kt', 90, 60, 0, 120, '▶  090°Mv  ·  60.0 NM  ·  30\''],
      ['60 NM à 40 kt', 90, 60, 0, 40, '▶  090°Mv  ·  60.0 NM  ·  1h30\''],
      ['119,6 min', 90, 60, 0, (60 * 60) / 119.6, '▶  090°Mv  ·  60.0 NM  ·  2h00\''],
      ['65 min', 90, 65, 0, 60, '▶  090°Mv  ·  65.0 NM  ·  1h05\''],
      ['42 min', 90, 42, 0, 60, '▶  090°Mv  ·  42.0 NM  ·  42\''],
      ['vitesse sol nulle : pas de temps', 90, 60, 0, 0, '▶  090°Mv  ·  60.0 NM'],
      ['déclinaison est', 45, 30, 2, 120, '▶  043°Mv  ·  30.0 NM  ·  15\''],
      ['déclinaison ouest, passage du nord', 1, 30, -3.6, 120, '▶  005°Mv  ·  30.0 NM  ·  15\''],
      ['déclinaison est, passage du nord', 1, 30, 3, 120, '▶  358°Mv  ·  30.0 NM  ·  15\''],
    ];
    for (const [label, bearing, distanceNm, declinationDeg, groundSpeedKt, forward] of cases) {
      const texts = ruler.rulerTexts(A, to(bearing, distanceNm), { declinationDeg, groundSpeedKt });
      assert.equal(texts.forward, forward, label);
      assert.ok(near(texts.distanceNm, distanceNm, 1e-6), label);
    }
  });

  test('la route retour est la route vraie de B vers A moins la déclinaison', () => {
    const B = to(45, 30);
    const { backward } = ruler.rulerTexts(A, B, { declinationDeg: 2, groundSpeedKt: 120 });
    // Route vraie retour ≈ 225,35° (convergence des méridiens) : 223° magnétique.
    assert.equal(backward, '◀  223°Mv  ·  30.0 NM  ·  15\'');
  });
});
