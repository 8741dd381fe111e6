import { afterEach, beforeEach, mock, test } from 'node:test';
import assert from 'node:assert/strict';

import { FakeMarker, FakePopup, mountMapView } from '../support/fakeMaplibre.js';
import { createMarker } from '../../src/js/map/MapOverlays.js';
import { escapeHtml } from '../../src/js/utils/html.js';

let mounted;
let dom;
let view;
let map;

beforeEach(() => {
  mounted = mountMapView();
  ({ dom, view, map } = mounted);
  mock.timers.enable({ apis: ['setTimeout'] });
});

afterEach(() => {
  mock.timers.reset();
  mounted.remove();
});

const mouse = (element, type) => {
  const event = new dom.window.MouseEvent(type, { bubbles: type !== 'mouseenter' && type !== 'mouseleave', cancelable: true });
  element.dispatchEvent(event);
  return event;
};
const openCards = () => FakePopup.opened.filter((card) => card.isOpen());
// Le marqueur du moteur factice qui porte l'élément du marqueur.
const rendererMarkerOf = (marker) => FakeMarker.created.find((created) => created.element === marker.getElement());

test('élément du marqueur : classe, HTML, image, taille, décalage de l’ancre et options', () => {
  const cases = [
    {
      name: 'défauts',
      options: {},
      className: 'ventrel-marker', html: '', style: {}, offset: [0, 0], draggable: false, opacity: undefined,
    },
    {
      name: 'icône complète, ancre en bas au centre',
      options: {
        icon: { className: 'user-wp', html: '<span class="t"></span>', iconUrl: 'img/wp.png', iconSize: [20, 30], iconAnchor: [10, 30] },
        opacity: 0.5, interactive: false, zIndexOffset: 1000, draggable: true,
      },
      className: 'user-wp', html: '<span class="t"></span><img src="img/wp.png" alt="">',
      style: { width: '20px', height: '30px', pointerEvents: 'none', zIndex: '1000' }, offset: [0, -15], draggable: true, opacity: 0.5,
    },
  ];
  for (const { name, options, className, html, style, offset, draggable, opacity } of cases) {
    const marker = createMarker([43.3, 5.4], options).addTo(view);
    const element = marker.getElement();
    const { options: rendererOptions } = rendererMarkerOf(marker);
    assert.ok(map.getCanvasContainer().contains(element), name);
    assert.deepEqual(
      [rendererOptions.anchor, rendererOptions.offset, rendererOptions.draggable, rendererOptions.opacity],
      ['center', offset, draggable, opacity],
      name,
    );
    assert.ok(element.classList.contains(className), name);
    assert.equal(element.innerHTML, html, name);
    for (const [key, value] of Object.entries(style)) assert.equal(element.style[key], value, `${name} : ${key}`);
    const latlng = marker.getLatLng();
    assert.deepEqual([latlng.lat, latlng.lng], [43.3, 5.4], name);
    marker.remove();
    assert.equal(element.isConnected, false, `${name} : élément retiré`);
  }
});

test('événements du pointeur et du glissé relayés avec latlng et originalEvent', () => {
  const marker = createMarker([43, 5], { draggable: true }).addTo(view);
  const log = [];
  for (const type of ['click', 'dblclick', 'mousedown', 'mouseup', 'mouseover', 'mouseout', 'contextmenu', 'dragstart', 'drag', 'dragend']) {
    marker.on(type, (event) => log.push([event.type, event.latlng.lat, event.target === marker, Boolean(event.originalEvent)]));
  }
  const element = marker.getElement();
  const pairs = [['click', 'click'], ['dblclick', 'dblclick'], ['mousedown', 'mousedown'], ['mouseup', 'mouseup'],
    ['mouseenter', 'mouseover'], ['mouseleave', 'mouseout'], ['contextmenu', 'contextmenu']];
  for (const [domType] of pairs) mouse(element, domType);
  assert.deepEqual(log, pairs.map(([, type]) => [type, 43, true, true]));

  log.length = 0;
  const rendererMarker = rendererMarkerOf(marker);
  rendererMarker.setLngLat([6, 44]);
  rendererMarker.fire('drag');
  assert.deepEqual(log, [['drag', 44, true, true]]);
});

test('setLatLng, setOpacity et setIcon passent par le marqueur du moteur ; setIcon refait l’élément', () => {
  const marker = createMarker([43, 5], { icon: { className: 'a' } });
  marker.setLatLng([1, 2]);
  assert.deepEqual([marker.getLatLng().lat, marker.getElement()], [1, null], 'détaché : position gardée, pas d’élément');
  marker.addTo(view);
  marker.setLatLng([44, 6]);
  assert.deepEqual(rendererMarkerOf(marker).getLngLat(), { lng: 6, lat: 44 });
  marker.setOpacity(0.3);
  assert.equal(rendererMarkerOf(marker).opacity, 0.3);

  const first = marker.getElement();
  marker.setIcon({ className: 'b' });
  assert.equal(first.isConnected, false);
  assert.ok(marker.getElement().classList.contains('b'));
  assert.deepEqual(rendererMarkerOf(marker).getLngLat(), { lng: 6, lat: 44 });
  assert.ok(view.hasLayer(marker));
});

test('fiche de survol interactive : elle tient tant que le pointeur est sur le marqueur ou sur elle, puis ferme après le délai', () => {
  const html = '<b>LFML</b>';
  const marker = createMarker([43, 5]).bindTooltip(html, { interactive: true, closeDelay: 400 }).bindPopup(html).addTo(view);
  const element = marker.getElement();

  mouse(element, 'mouseenter');
  const [card] = openCards();
  assert.deepEqual(card.options, { closeButton: false, closeOnClick: true, focusAfterOpen: false });
  assert.deepEqual([card.html, card.lngLat], [html, { lng: 5, lat: 43 }]);

  mouse(element, 'mouseleave');
  mock.timers.tick(299);
  mouse(card.getElement(), 'mouseenter');
  mock.timers.tick(60_000);
  assert.equal(card.isOpen(), true, 'reste ouverte tant que le pointeur est dessus');
  mouse(card.getElement(), 'mouseleave');
  mock.timers.tick(399);
  assert.equal(card.isOpen(), true);
  mock.timers.tick(1);
  assert.equal(card.isOpen(), false, 'fermée 400 ms après');

  const popups = [];
  marker.on('popupopen', (event) => popups.push(event.popup));
  mouse(element, 'mouseenter');
  const [again] = openCards();
  mouse(element, 'click');
  assert.deepEqual(popups, [again], 'la fiche de survol devient la fiche épinglée');
  assert.equal(view.pinnedPopup, again);
  mouse(element, 'mouseleave');
  mock.timers.tick(10_000);
  assert.equal(again.isOpen(), true, 'épinglée, elle ne se ferme plus au départ du pointeur');
});

test('fiche de survol non interactive : fermée dès que le pointeur part, sans fermeture au clic de carte', () => {
  const marker = createMarker([43, 5]).bindTooltip('LFMT', { className: 'fiche', maxWidth: '200px' }).addTo(view);
  marker.bindTooltip('LFMT', { className: 'fiche', maxWidth: '200px' });
  mouse(marker.getElement(), 'mouseenter');
  assert.equal(openCards().length, 1, 'écoutes posées une seule fois par élément');
  const [card] = openCards();
  assert.deepEqual(card.options, { closeButton: false, closeOnClick: false, focusAfterOpen: false, className: 'fiche', maxWidth: '200px' });
  mouse(marker.getElement(), 'mouseleave');
  assert.equal(card.isOpen(), false);
});

test('clic sur un marqueur à fiche : la carte ne le reçoit pas ; une seule fiche épinglée sur toute la carte', () => {
  const options = { closeButton: false, className: 'fiche fiche-epinglee', maxWidth: '340px' };
  const first = createMarker([43, 5]).bindTooltip('survol').bindPopup('<p>LFML</p>', options).addTo(view);
  const second = createMarker([44, 6]).bindPopup('<p>LFMT</p>').addTo(view);
  let mapClicks = 0;
  map.getContainer().addEventListener('click', () => { mapClicks += 1; });

  mouse(first.getElement(), 'mouseenter');
  const [hover] = openCards();
  mouse(first.getElement(), 'click');
  assert.equal(mapClicks, 0, 'le clic ne remonte pas au conteneur de la carte');
  assert.equal(hover.isOpen(), false, 'la fiche de survol est fermée');
  const [pinned] = openCards();
  assert.deepEqual(pinned.options, { closeButton: false, closeOnClick: true, focusAfterOpen: false, className: 'fiche fiche-epinglee', maxWidth: '340px' });
  assert.equal(pinned.html, '<p>LFML</p>');

  mouse(first.getElement(), 'mouseleave');
  mouse(first.getElement(), 'mouseenter');
  assert.deepEqual(openCards(), [pinned], 'épinglée : pas de fiche de survol');

  mouse(second.getElement(), 'click');
  assert.equal(pinned.isOpen(), false);
  const [other] = openCards();
  assert.equal(other.options.closeButton, true, 'bouton de fermeture sauf false');
  assert.equal(view.pinnedPopup, other);

  second.remove();
  assert.deepEqual([other.isOpen(), view.pinnedPopup], [false, null], 'le retrait ferme sa fiche');
});

test('le texte des données reste du texte dans les fiches, l’image et la classe du marqueur', () => {
  const hostile = '<img src=x onerror="alert(1)">&"\'';
  const marker = createMarker([43, 5], { icon: { className: hostile, iconUrl: `x" onerror="alert(1)` } })
    .bindTooltip(`<b class="nom">${escapeHtml(hostile)}</b>`)
    .bindPopup(null)
    .addTo(view);
  const element = marker.getElement();
  assert.equal(element.querySelectorAll('img').length, 1);
  assert.equal(element.querySelector('img').getAttribute('src'), `x" onerror="alert(1)`);
  assert.equal(element.querySelector('img').getAttribute('onerror'), null);
  assert.ok(element.className.startsWith(hostile), 'la classe est une valeur, pas du balisage');
  assert.equal(element.children.length, 1);

  mouse(element, 'mouseenter');
  const [card] = openCards();
  assert.equal(card.getElement().querySelectorAll('img').length, 0);
  assert.equal(card.getElement().querySelector('.nom').textContent, hostile);

  mouse(element, 'click');
  const [popup] = openCards();
  assert.equal(popup.html, '', 'une fiche sans HTML est vide');
});
