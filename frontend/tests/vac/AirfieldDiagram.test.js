import { afterEach, beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { Window } from 'happy-dom';

import { NO_GEOMETRY, buildAirfieldDiagramSvg, initAirfieldDiagramZoom, loadAirfieldDiagramSvg } from '../../src/js/vac/AirfieldDiagram.js';
import { forgetAirfieldData } from '../../src/js/vac/AirfieldVacManager.js';
import { installBridge, removeBridge } from '../support/fakeBridge.js';
import { installDom } from '../support/dom.js';
import { airfieldFixture } from '../support/airfieldFixtures.js';

const NNBSP = '\u202f';
const parser = new Window();

function parse(svg) {
  const doc = new parser.DOMParser().parseFromString(svg, 'image/svg+xml');
  assert.equal(doc.documentElement.tagName.toLowerCase(), 'svg');
  return doc;
}

const diagramOf = (code) => {
  const fixture = airfieldFixture(code);
  return parse(buildAirfieldDiagramSvg(fixture.aerodrome, fixture.osm.elements));
};
const all = (doc, selector) => [...doc.querySelectorAll(selector)];
const texts = (doc, selector) => all(doc, selector).map((node) => node.textContent);
const pointsOf = (node) => node.getAttribute('points').trim().split(/\s+/).map((pair) => pair.split(',').map(Number));
const dist = (a, b) => Math.hypot(a[0] - b[0], a[1] - b[1]);
// Rectangle de piste : [début+n, fin+n, fin−n, début−n].
const drawnWidth = (node) => dist(...[pointsOf(node)[0], pointsOf(node)[3]]);
const middle = (a, b) => [(a[0] + b[0]) / 2, (a[1] + b[1]) / 2];

describe('plans des aérodromes d’essai', () => {
  test('LFNR : trois pistes en herbe, bande ULM à 14/60 de la largeur, quatre désignations et quatre seuils', () => {
    const doc = diagramOf('LFNR');
    const casings = all(doc, '.airfield-runway-casing');
    assert.equal(casings.length, 3);
    assert.ok(casings.every((node) => node.getAttribute('fill') === '#FEFB53'));
    const widths = all(doc, '.airfield-runway').map(drawnWidth).sort((a, b) => a - b);
    assert.equal(widths.length, 3);
    assert.ok(Math.abs(widths[0] / widths[2] - 14 / 60) < 0.01, `${widths}`);
    assert.ok(Math.abs(widths[1] - widths[2]) < 0.2);
    assert.deepEqual(texts(doc, '.airfield-designator').sort(), ['08', '16', '26', '34']);
    assert.equal(all(doc, '.airfield-threshold').length, 4);
    // Plus étroite que son texte, la bande ULM le porte à côté d'elle, à l'encre des voies.
    const dimensions = all(doc, '.airfield-dimension');
    const ulm = dimensions.find((node) => node.textContent === 'ULM · 240 x 14');
    assert.equal(ulm.getAttribute('fill'), '#33502b');
    assert.ok(dimensions.filter((node) => node !== ulm).every((node) => node.getAttribute('fill') === '#ffffff'));
  });

  test('LFMV : 1 880 x 45, deux seuils, le seuil 17 aux 200/1 880 de la piste et sa désignation au-delà', () => {
    const doc = diagramOf('LFMV');
    assert.deepEqual(texts(doc, '.airfield-dimension'), [`1${NNBSP}880 x 45`]);
    const [fill] = all(doc, '.airfield-runway');
    const [p0, p1, p2, p3] = pointsOf(fill);
    const northEnd = middle(p0, p3);
    const southEnd = middle(p1, p2);
    const length = dist(northEnd, southEnd);
    const bars = all(doc, '.airfield-threshold').map((line) => middle(
      [Number(line.getAttribute('x1')), Number(line.getAttribute('y1'))],
      [Number(line.getAttribute('x2')), Number(line.getAttribute('y2'))],
    ));
    assert.equal(bars.length, 2);
    const bar17 = bars.reduce((best, bar) => (dist(bar, northEnd) < dist(best, northEnd) ? bar : best));
    assert.ok(Math.abs(dist(bar17, northEnd) / length - 200 / 1880) < 0.002);
    const designators = all(doc, '.airfield-designator');
    assert.deepEqual(designators.map((node) => node.textContent).sort(), ['17', '35']);
    const d17 = designators.find((node) => node.textContent === '17');
    const at17 = [Number(d17.getAttribute('x')), Number(d17.getAttribute('y'))];
    assert.ok(dist(at17, northEnd) > dist(bar17, northEnd));
  });

  test('LFNB : les trois chemins donnent une piste, une dimension et une fois 12 et 30', () => {
    const doc = diagramOf('LFNB');
    assert.equal(all(doc, '.airfield-runway-casing').length, 1);
    assert.equal(all(doc, '.airfield-runway').length, 1);
    assert.deepEqual(texts(doc, '.airfield-dimension'), [`1${NNBSP}285 x 30`]);
    assert.deepEqual(texts(doc, '.airfield-designator').sort(), ['12', '30']);
  });

  test('LFNE : les textes des bandes ne recouvrent pas ceux de leur piste de base', () => {
    const doc = diagramOf('LFNE');
    const at = all(doc, '.airfield-dimension').map((node) => [Number(node.getAttribute('x')), Number(node.getAttribute('y'))]);
    assert.equal(at.length, 6);
    for (let i = 0; i < at.length; i += 1) {
      for (let j = i + 1; j < at.length; j += 1) assert.ok(dist(at[i], at[j]) > 12, `${i} ${j}`);
    }
    assert.ok(texts(doc, '.airfield-dimension').includes('800 x 15'));
  });

  test('sans contour, les pistes suffisent à un plan', () => {
    const fixture = airfieldFixture('LFNB');
    const elements = fixture.osm.elements.filter((e) => e.tags.aeroway !== 'aerodrome');
    const doc = parse(buildAirfieldDiagramSvg(fixture.aerodrome, elements));
    assert.equal(all(doc, '.airfield-outline').length, 0);
    assert.equal(all(doc, '.airfield-runway').length, 1);
  });
});

describe('contour du plan', () => {
  // Deux contours : un voisin cité en premier, et celui qui contient la position de l'aérodrome.
  const square = (lat, lon, half) => [[-1, -1], [1, -1], [1, 1], [-1, 1], [-1, -1]]
    .map(([a, b]) => ({ lat: lat + a * half, lon: lon + b * half }));
  const building = (lat, lon) => ({ type: 'way', id: `b${lat}`, tags: { building: 'yes' }, geometry: square(lat, lon, 0.0002) });
  const feature = { type: 'Feature', geometry: { type: 'Point', coordinates: [3, 44] }, properties: { icaoCode: 'LFZZ', name: 'Essai' } };
  const elements = [
    { type: 'way', id: 1, tags: { aeroway: 'aerodrome', name: 'Voisin' }, geometry: square(44.03, 3.03, 0.01) },
    { type: 'way', id: 2, tags: { aeroway: 'aerodrome', name: 'Essai' }, geometry: square(44, 3, 0.008) },
    { type: 'way', id: 3, tags: { aeroway: 'runway', ref: '09/27', surface: 'grass' }, geometry: [{ lat: 44, lon: 2.995 }, { lat: 44, lon: 3.005 }] },
    building(44.03, 3.03), building(44.032, 3.028), building(44.004, 3.002),
  ];

  test('le plan prend le contour choisi par le modèle, pas le premier cité', () => {
    const doc = parse(buildAirfieldDiagramSvg(feature, elements));
    assert.equal(all(doc, '.airfield-outline').length, 1);
    // Seul le bâtiment de l'aérodrome lui-même est dans son contour.
    assert.equal(all(doc, 'polygon[fill="#F2A984"]').length, 1);
    for (const [x, y] of pointsOf(all(doc, '.airfield-runway')[0])) {
      assert.ok(x > 0 && x < 1176 && y > 0 && y < 1004, `${x},${y}`);
    }
  });
});

describe('textes et échecs', () => {
  const feature = (properties, coordinates = [3.5283, 44.5021]) => ({ type: 'Feature', geometry: { type: 'Point', coordinates }, properties });

  test('nom, références et désignations restent du texte', () => {
    const fixture = airfieldFixture('LFNB');
    const name = 'Aéro "Club" & <b>Fils</b>';
    const elements = fixture.osm.elements.map((e) => (e.tags.aeroway === 'taxiway' ? { ...e, tags: { ...e.tags, ref: '<tspan>A</tspan>' } } : e));
    const svg = buildAirfieldDiagramSvg(feature({ ...fixture.aerodrome.properties, name }), elements);
    const doc = parse(svg);
    assert.equal(doc.documentElement.getAttribute('aria-label'), `Diagramme de l’aérodrome ${name}`);
    assert.equal(doc.documentElement.getAttribute('role'), 'img');
    assert.equal(doc.documentElement.getAttribute('viewBox'), '0 0 1176 1004');
    assert.equal(all(doc, 'tspan').length + all(doc, 'b').length, 0);
    assert.deepEqual(texts(doc, '.airfield-taxiway-label'), ['<tspan>A</tspan>']);
  });

  test('sans nom, le code OACI nomme le plan', () => {
    const fixture = airfieldFixture('LFNB');
    const doc = parse(buildAirfieldDiagramSvg(feature({ icaoCode: 'LFNB' }), fixture.osm.elements));
    assert.equal(doc.documentElement.getAttribute('aria-label'), 'Diagramme de l’aérodrome LFNB');
  });

  test('pistes parallèles : chacune ses distances déclarées par suffixe', () => {
    const runway = (designator, length) => ({ designator, dimension: { length: { value: length }, width: { value: 45 } }, surface: { mainComposite: 0 } });
    const way = (lon, lengthDeg) => ({ type: 'way', tags: { aeroway: 'runway', ref: '13/31', surface: 'asphalt' }, geometry: [{ lat: 43.64, lon }, { lat: 43.64 - lengthDeg * 0.64, lon: lon + lengthDeg * 0.99 }] });
    const properties = { name: 'Parallèles', runways: [runway('13R', 2370), runway('31L', 2370), runway('13L', 3500), runway('31R', 3500)] };
    const doc = parse(buildAirfieldDiagramSvg(feature(properties, [1.36, 43.63]), [way(1.35, 0.028), way(1.37, 0.019)]));
    assert.deepEqual(texts(doc, '.airfield-dimension').sort(), [`2${NNBSP}370 x 45`, `3${NNBSP}500 x 45`]);
    assert.deepEqual(texts(doc, '.airfield-designator').sort(), ['13L', '13R', '31L', '31R']);
  });

  test('échecs : sans position, sans géométrie', () => {
    assert.throws(() => buildAirfieldDiagramSvg(feature({}, [Number.NaN, 1]), []), { message: 'Position de l’aérodrome indisponible.' });
    assert.throws(() => buildAirfieldDiagramSvg({ properties: {} }, []), { message: 'Position de l’aérodrome indisponible.' });
    const onlyNodes = [{ type: 'node', lat: 44.5, lon: 3.5, tags: { aeroway: 'windsock' } }];
    assert.throws(() => buildAirfieldDiagramSvg(feature({}), onlyNodes), { message: NO_GEOMETRY });
    assert.equal(NO_GEOMETRY, 'Aucune géométrie d’aérodrome disponible dans OpenStreetMap.');
  });
});

describe('chargement du plan', () => {
  let originalFetch;
  afterEach(() => {
    globalThis.fetch = originalFetch;
    removeBridge();
    forgetAirfieldData();
  });

  test('les éléments OSM passent par le cache, et l’échec de l’étape remonte tel quel', async () => {
    const fixture = airfieldFixture('LFMV');
    installBridge(() => null);
    originalFetch = globalThis.fetch;
    let status = 502;
    globalThis.fetch = async () => new Response(JSON.stringify(fixture.osm), { status });
    await assert.rejects(loadAirfieldDiagramSvg(fixture.aerodrome), { message: 'Overpass (proxy) HTTP 502' });
    status = 200;
    const doc = parse(await loadAirfieldDiagramSvg(fixture.aerodrome));
    assert.equal(all(doc, '.airfield-runway').length, 1);
  });

  test('un contour immense ne fait pas déborder la pile', () => {
    const fixture = airfieldFixture('LFNB');
    const [outline] = fixture.osm.elements;
    const [a, b] = outline.geometry;
    const geometry = Array.from({ length: 300_000 }, (_, i) => ({ lat: a.lat + ((b.lat - a.lat) * i) / 300_000, lon: a.lon + ((b.lon - a.lon) * i) / 300_000 }));
    const elements = [{ ...outline, geometry: [...geometry, ...outline.geometry.slice(1)] }, ...fixture.osm.elements.slice(1)];
    assert.doesNotThrow(() => buildAirfieldDiagramSvg(fixture.aerodrome, elements));
  });
});

describe('zoom et déplacement du plan', () => {
  const RECT = { left: 100, top: 50, width: 588, height: 502 };
  let dom;
  let root;
  let viewport;
  let svg;
  let zoom;

  const view = () => svg.getAttribute('viewBox').split(' ').map(Number);
  const label = () => root.querySelector('[data-airfield-zoom-label]').textContent;
  // Le WheelEvent de happy-dom ne garde ni la position ni les touches : posées à la main.
  const wheel = ({ clientX, clientY, ctrlKey = false, ...init }) => {
    const event = new dom.window.WheelEvent('wheel', { bubbles: true, cancelable: true, ...init });
    Object.defineProperties(event, { clientX: { value: clientX }, clientY: { value: clientY }, ctrlKey: { value: ctrlKey } });
    viewport.dispatchEvent(event);
    return event;
  };
  const pointer = (type, pointerId, clientX, clientY) => viewport.dispatchEvent(
    new dom.window.PointerEvent(type, { bubbles: true, pointerId, clientX, clientY }),
  );
  // Point du plan sous une position d'écran.
  const worldAt = (clientX, clientY) => {
    const [x, y, w, h] = view();
    return [x + ((clientX - RECT.left) / RECT.width) * w, y + ((clientY - RECT.top) / RECT.height) * h];
  };

  beforeEach(() => {
    dom = installDom({
      html: `<div id="sheet"><div class="airfield-diagram-viewport"><svg viewBox="0 0 1176 1004"></svg></div>
        <button data-airfield-zoom="in">+</button><button data-airfield-zoom="out">−</button>
        <button data-airfield-zoom="reset">1:1</button><span data-airfield-zoom-label></span></div>`,
    });
    root = dom.document.getElementById('sheet');
    viewport = root.querySelector('.airfield-diagram-viewport');
    viewport.getBoundingClientRect = () => ({ ...RECT, right: RECT.left + RECT.width, bottom: RECT.top + RECT.height });
    svg = viewport.querySelector('svg');
    zoom = initAirfieldDiagramZoom(root);
  });

  afterEach(() => {
    zoom?.destroy();
    dom.remove();
  });

  test('sans fenêtre de plan ou sans SVG : null', () => {
    assert.equal(initAirfieldDiagramZoom(dom.document.createElement('div')), null);
    const empty = dom.document.createElement('div');
    empty.innerHTML = '<div class="airfield-diagram-viewport"></div>';
    assert.equal(initAirfieldDiagramZoom(empty), null);
  });

  test('un cran de molette zoome autour du pointeur, placé au quart de la fenêtre', () => {
    assert.equal(label(), '100 %');
    const at = [RECT.left + RECT.width / 4, RECT.top + RECT.height / 4];
    const before = worldAt(...at);
    wheel({ deltaY: -3, deltaMode: 1, clientX: at[0], clientY: at[1] });
    const [, , w, h] = view();
    assert.ok(Math.abs(1176 / w - Math.exp(48 * 0.0025 * 1.5)) < 0.01);
    assert.ok(Math.abs(h / w - 1004 / 1176) < 0.001);
    const after = worldAt(...at);
    assert.ok(Math.abs(after[0] - before[0]) < 0.02 && Math.abs(after[1] - before[1]) < 0.02, `${before} ${after}`);
    assert.ok(viewport.classList.contains('is-zoomed'));
    assert.equal(label(), `${Math.round(Math.exp(0.18) * 100)} %`);
  });

  test('un glissé de pavé sans Ctrl déplace de 20 unités sans changer la taille ; avec Ctrl il zoome', () => {
    zoom.zoomAt(2, RECT.left + RECT.width / 2, RECT.top + RECT.height / 2);
    const [x, y, w, h] = view();
    assert.equal(w, 588);
    wheel({ deltaX: 20, deltaY: 0, deltaMode: 0, clientX: 300, clientY: 300 });
    assert.deepEqual(view(), [x + 20, y, w, h]);
    wheel({ deltaY: -40, deltaMode: 0, ctrlKey: true, clientX: 300, clientY: 300 });
    assert.ok(view()[2] < w);
  });

  test('boutons, double clic, bornes du zoom et de la vue', () => {
    root.querySelector('[data-airfield-zoom="in"]').click();
    assert.equal(label(), '135 %');
    root.querySelector('[data-airfield-zoom="out"]').click();
    assert.equal(label(), '100 %');
    assert.ok(!viewport.classList.contains('is-zoomed'));
    viewport.dispatchEvent(new dom.window.MouseEvent('dblclick', { bubbles: true, clientX: 394, clientY: 301 }));
    assert.equal(label(), '165 %');
    zoom.reset();
    zoom.zoomAt(1000, RECT.left, RECT.top);
    assert.deepEqual(view(), [0, 0, 147, 125.5]);
    assert.equal(label(), '800 %');
    zoom.zoomAt(1 / 1000, RECT.left + RECT.width, RECT.top + RECT.height);
    assert.deepEqual(view(), [0, 0, 1176, 1004]);
    zoom.zoomAt(1.35, RECT.left + RECT.width, RECT.top);
    assert.match(svg.getAttribute('viewBox'), /^(\d+(\.\d?[1-9])? ){3}\d+(\.\d?[1-9])?$/);
    assert.ok(view()[0] + view()[2] <= 1176 + 1e-9);
    root.querySelector('[data-airfield-zoom="reset"]').click();
    assert.deepEqual(view(), [0, 0, 1176, 1004]);
  });

  test('un doigt déplace, deux doigts pincent autour de leur centre', () => {
    zoom.zoomAt(2, RECT.left + RECT.width / 2, RECT.top + RECT.height / 2);
    const [x0, y0] = view();
    pointer('pointerdown', 1, 400, 300);
    pointer('pointermove', 1, 390, 295);
    assert.deepEqual(view().slice(0, 2), [x0 + 10, y0 + 5]);
    pointer('pointerdown', 2, 500, 295);
    const centreWorld = worldAt(445, 295);
    const [, , w] = view();
    pointer('pointermove', 2, 610, 295);
    assert.ok(Math.abs(view()[2] - w / 2) < 0.02);
    const after = worldAt(500, 295);
    assert.ok(Math.abs(after[0] - centreWorld[0]) < 0.02 && Math.abs(after[1] - centreWorld[1]) < 0.02);
    pointer('pointerup', 2, 610, 295);
    pointer('pointerup', 1, 390, 295);
  });

  test('après destroy, la molette n’agit plus', () => {
    zoom.destroy();
    wheel({ deltaY: -3, deltaMode: 1, clientX: 200, clientY: 200 });
    assert.deepEqual(view(), [0, 0, 1176, 1004]);
    zoom = null;
  });
});
