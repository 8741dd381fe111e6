import { afterEach, beforeEach, test } from 'node:test';
import assert from 'node:assert/strict';

import { domEvent, mountMapView } from '../support/fakeMaplibre.js';
import {
  createCircleMarker,
  createLayerGroup,
  createMarker,
  createPolyline,
  createRectangle,
  PATH_SOURCE,
} from '../../src/js/map/MapOverlays.js';

let mounted;
let dom;
let view;
let map;

beforeEach(() => {
  mounted = mountMapView();
  ({ dom, view, map } = mounted);
});

afterEach(() => {
  mounted.remove();
});

const source = () => map.getSource(PATH_SOURCE);
const featuresOf = () => source().data.features;
const ownFilter = (id) => ['==', ['get', '_src'], id];

test('un tracé ajouté avant le premier style n’installe rien, puis s’installe au chargement même si les tuiles chargent', () => {
  const line = createPolyline([[43, 5], [44, 6]], { color: 'transparent', weight: 15, opacity: 0, interactive: true }).addTo(view);
  assert.equal(source(), undefined);
  assert.deepEqual(map.layerIds(), []);

  map.loadStyle();
  assert.equal(view.isStyleLoaded(), false);
  assert.deepEqual(map.layerIds(), [line.id]);
  const layer = map.getLayer(line.id);
  assert.deepEqual([layer.type, layer.source, layer.filter], ['line', PATH_SOURCE, ownFilter(line.id)]);
  assert.deepEqual(layer.paint, { 'line-color': '#000000', 'line-width': 15, 'line-opacity': 0.001 });
  assert.deepEqual(featuresOf().map((f) => f.properties._src), [line.id]);
});

test('polyligne après le chargement : couche filtrée sur son id ; changer ses points republie une fois, en [lng, lat]', () => {
  map.loadStyle();
  const line = createPolyline([[43, 5], [44, 6]], { color: '#ffffff', weight: 2.5, opacity: 1 }).addTo(view);
  assert.match(line.id, /^ventrel-object-\d+$/);
  const layer = map.getLayer(line.id);
  assert.deepEqual(layer.filter, ownFilter(line.id));
  assert.deepEqual(layer.layout, { 'line-cap': 'round', 'line-join': 'round' });
  assert.deepEqual(layer.paint, { 'line-color': '#ffffff', 'line-width': 2.5, 'line-opacity': 1 });

  const before = source().setDataCalls;
  line.setLatLngs([{ lat: 45, lng: 7 }, [46, 8]]);
  assert.equal(source().setDataCalls, before + 1);
  assert.deepEqual(featuresOf(), [{
    type: 'Feature',
    geometry: { type: 'LineString', coordinates: [[7, 45], [8, 46]] },
    properties: { _src: line.id },
  }]);
  assert.deepEqual(line.getLatLngs().map((p) => [p.lat, p.lng]), [[45, 7], [46, 8]]);
});

test('deux tracés partagent la source ; retirer le premier republie la source avec le second seul', () => {
  map.loadStyle();
  const first = createPolyline([[43, 5], [44, 6]]).addTo(view);
  const second = createCircleMarker([45, 7]).addTo(view);
  assert.deepEqual([...map.sources.keys()], [PATH_SOURCE]);
  assert.deepEqual(featuresOf().map((f) => f.properties._src), [first.id, second.id]);

  first.remove();
  assert.deepEqual(featuresOf().map((f) => f.properties._src), [second.id]);
  assert.deepEqual(map.layerIds(), [second.id]);
  assert.equal(view.hasLayer(first), false);
});

test('peinture et géométrie selon le genre et les options', () => {
  map.loadStyle();
  const cases = [
    {
      name: 'cercle : défauts',
      make: () => createCircleMarker([43, 5]),
      layers: [['circle', {
        'circle-radius': 6, 'circle-color': '#3388ff', 'circle-opacity': 0.2,
        'circle-stroke-color': '#3388ff', 'circle-stroke-width': 3, 'circle-stroke-opacity': 1,
      }]],
      geometry: { type: 'Point', coordinates: [5, 43] },
    },
    {
      name: 'cercle : options, opacité en texte',
      make: () => createCircleMarker([43, 5], { radius: 9, color: '#f00', fillColor: '#0f0', fillOpacity: 0.5, weight: 1, opacity: '0.4' }),
      layers: [['circle', {
        'circle-radius': 9, 'circle-color': '#0f0', 'circle-opacity': 0.5,
        'circle-stroke-color': '#f00', 'circle-stroke-width': 1, 'circle-stroke-opacity': 0.4,
      }]],
      geometry: { type: 'Point', coordinates: [5, 43] },
    },
    {
      name: 'rectangle : remplissage puis contour, anneau SO, NO, NE, SE, SO',
      make: () => createRectangle([[43, 5], [44, 6]], { color: '#abc', interactive: true, opacity: -1 }),
      layers: [
        ['fill', { 'fill-color': '#abc', 'fill-opacity': 0.2 }],
        ['line', { 'line-color': '#abc', 'line-width': 3, 'line-opacity': 0.001 }],
      ],
      geometry: { type: 'Polygon', coordinates: [[[5, 43], [5, 44], [6, 44], [6, 43], [5, 43]]] },
    },
    {
      name: 'polyligne : tirets, extrémités ; transparent non interactif reste transparent',
      make: () => createPolyline([[43, 5], [44, 6]], { color: 'Transparent', opacity: 0, dashArray: '6, 4', lineCap: 'butt', lineJoin: 'miter' }),
      layers: [['line', { 'line-color': 'Transparent', 'line-width': 3, 'line-opacity': 0, 'line-dasharray': [6, 4] }]],
      layout: { 'line-cap': 'butt', 'line-join': 'miter' },
      geometry: { type: 'LineString', coordinates: [[5, 43], [6, 44]] },
    },
    {
      name: 'interactif transparent en majuscules : noir',
      make: () => createPolyline([[43, 5], [44, 6]], { color: 'TRANSPARENT', interactive: true }),
      layers: [['line', { 'line-color': '#000000', 'line-width': 3, 'line-opacity': 1 }]],
      geometry: { type: 'LineString', coordinates: [[5, 43], [6, 44]] },
    },
  ];
  for (const { name, make, layers, layout, geometry } of cases) {
    const path = make().addTo(view);
    const own = map.layers.filter((layer) => layer.id.startsWith(path.id) && (layer.id === path.id || layer.id === `${path.id}-fill`));
    assert.deepEqual(own.map((layer) => [layer.type, layer.paint]), layers, name);
    assert.ok(own.every((layer) => layer.source === PATH_SOURCE && JSON.stringify(layer.filter) === JSON.stringify(ownFilter(path.id))), name);
    if (layout) assert.deepEqual(map.getLayer(path.id).layout, layout, name);
    assert.deepEqual(featuresOf().find((f) => f.properties._src === path.id).geometry, geometry, name);
    path.remove();
    assert.deepEqual(map.layerIds(), [], `${name} : tout part au retrait`);
  }
});

test('setStyle rafraîchit la peinture et republie, sans toucher tirets ni extrémités', () => {
  map.loadStyle();
  const line = createPolyline([[43, 5], [44, 6]], { dashArray: '2,2' }).addTo(view);
  const box = createRectangle([[43, 5], [44, 6]]).addTo(view);
  const circle = createCircleMarker([43, 5]).addTo(view);
  line.setStyle({ color: '#ff00ff', weight: 5, lineCap: 'square', dashArray: '9,9' });
  box.setStyle({ fillColor: '#111', fillOpacity: 0.6, opacity: 0.5 });
  circle.setStyle({ radius: 12 });
  circle.setLatLng([10, 20]);

  assert.deepEqual(map.getLayer(line.id).paint, { 'line-color': '#ff00ff', 'line-width': 5, 'line-opacity': 1, 'line-dasharray': [2, 2] });
  assert.deepEqual(map.getLayer(line.id).layout['line-cap'], 'round');
  assert.deepEqual(map.getLayer(`${box.id}-fill`).paint, { 'fill-color': '#111', 'fill-opacity': 0.6 });
  assert.equal(map.getLayer(box.id).paint['line-opacity'], 0.5);
  assert.equal(map.getLayer(circle.id).paint['circle-radius'], 12);
  assert.deepEqual(featuresOf().find((f) => f.properties._src === circle.id).geometry.coordinates, [20, 10]);
  assert.deepEqual(circle.getBounds().toBBoxString(), '20,10,20,10');
  assert.equal(box.getBounds().toBBoxString(), '5,43,6,44');
});

test('un marqueur, une polyligne et un groupe survivent au remplacement du style, avec leur géométrie du moment', () => {
  map.loadStyle();
  const marker = createMarker([43, 5], { icon: { className: 'user-wp' } }).addTo(view);
  const line = createPolyline([[43, 5], [44, 6]], { color: '#ff0000' }).addTo(view);
  const child = createCircleMarker([45, 7]);
  const box = createRectangle([[40, 1], [41, 2]]);
  const group = createLayerGroup([child]).addTo(view);
  group.addLayer(box);
  const clicks = [];
  line.on('click', (event) => clicks.push(event.features.length));

  map.setStyle({ version: 8, sources: {}, layers: [] }, { diff: false });
  line.setLatLngs([[50, 1], [51, 2]]);
  assert.deepEqual(map.layerIds(), [], 'le style sortant emporte tout');
  map.loadStyle();

  assert.deepEqual(map.layerIds(), [line.id, child.id, `${box.id}-fill`, box.id]);
  assert.deepEqual(featuresOf().map((f) => f.properties._src), [line.id, child.id, box.id]);
  assert.deepEqual(featuresOf()[0].geometry.coordinates, [[1, 50], [2, 51]]);
  assert.equal(map.getLayer(line.id).paint['line-color'], '#ff0000');
  assert.ok(map.getCanvasContainer().contains(marker.getElement()), 'le marqueur est un élément du document, intact');
  assert.equal(document.querySelectorAll('.user-wp').length, 1);

  map.rendered = [{ layer: { id: line.id }, properties: {} }];
  map.fire('click', { point: { x: 1, y: 1 }, originalEvent: domEvent() });
  assert.deepEqual(clicks, [1], 'la détection du tracé tient après le remplacement');
});

test('bringPathLayersToFront remonte les tracés attachés, remplissage puis contour, dans l’ordre d’attachement', () => {
  map.loadStyle();
  const box = createRectangle([[43, 5], [44, 6]]).addTo(view);
  const line = createPolyline([[43, 5], [44, 6]]).addTo(view);
  createMarker([43, 5]).addTo(view);
  map.addLayer({ id: 'route-line', type: 'line', source: 'route-lines' });
  assert.equal(view.bringPathLayersToFront(), view);
  assert.deepEqual(map.layerIds(), ['route-line', `${box.id}-fill`, box.id, line.id]);
});

test('groupes : les enfants suivent le groupe sur la carte, y compris ceux ajoutés plus tard', () => {
  map.loadStyle();
  const a = createPolyline([[43, 5], [44, 6]]);
  const b = createMarker([43, 5]);
  const group = createLayerGroup([a, null]);
  group.addLayer(b);
  assert.deepEqual([view.hasLayer(a), map.layerIds().length], [false, 0], 'groupe détaché : rien sur la carte');

  group.addTo(view);
  const later = createCircleMarker([45, 7]);
  group.addLayer(later);
  assert.deepEqual([a, b, later].map((o) => view.hasLayer(o)), [true, true, true]);
  assert.deepEqual(map.layerIds(), [a.id, later.id]);

  const seen = [];
  const context = {};
  group.eachLayer(function each(child) { seen.push([child, this]); }, context);
  assert.deepEqual(seen, [[a, context], [b, context], [later, context]]);

  later.remove();
  assert.deepEqual([group.hasLayer(later), view.hasLayer(later)], [false, false]);
  view.removeLayer(group);
  assert.deepEqual([view.hasLayer(a), view.hasLayer(b), map.layerIds()], [false, false, []]);
  assert.equal(b.getElement(), null);
  assert.ok(group.hasLayer(a), 'le groupe garde ses enfants');

  group.addTo(view);
  group.clearLayers();
  assert.deepEqual([group.hasLayer(a), view.hasLayer(a), map.layerIds()], [false, false, []]);
});

test('getElement d’un tracé règle le curseur du canevas du moteur, et rien d’autre', () => {
  const line = createPolyline([[43, 5], [44, 6]]);
  assert.equal(line.getElement(), null, 'sans carte');
  line.addTo(view);
  const element = line.getElement();
  element.style.cursor = 'pointer';
  assert.equal(map.canvas.style.cursor, 'pointer');
  element.style.removeProperty('cursor');
  assert.equal(map.canvas.style.cursor, '');
  element.style.setProperty('cursor', 'grab');
  element.style.setProperty('color', 'red');
  assert.deepEqual([map.canvas.style.cursor, map.canvas.style.color], ['grab', '']);
});
