import { afterEach, beforeEach, test } from 'node:test';
import assert from 'node:assert/strict';

import { installDom } from '../support/dom.js';
import { t } from '../../src/js/i18n.js';
import { OverlayControl } from '../../src/js/map/OverlayControl.js';
import { ScaleBarControl, scaleBarFor } from '../../src/js/map/ScaleBarControl.js';
import { ZoomDisplayControl } from '../../src/js/map/ZoomDisplayControl.js';
import { mapViewDouble } from '../support/fakeMaplibre.js';

let dom;
beforeEach(() => {
  dom = installDom();
});
afterEach(() => {
  delete globalThis.toggleOverlayPanel;
  dom.remove();
});

test('échelle : plus grande valeur ronde couverte par 140 px, et sa largeur', () => {
  const cases = [
    { spanNm: 3.7, value: 2, widthPx: 76 },
    { spanNm: 12, value: 10, widthPx: 117 },
    { spanNm: 0.5, value: 0.5, widthPx: 140 },
    { spanNm: 0.05, value: 0.1, widthPx: 280 },
    { spanNm: 1400, value: 500, widthPx: 50 },
  ];
  for (const { spanNm, value, widthPx } of cases) assert.deepEqual(scaleBarFor(spanNm), { value, widthPx }, `${spanNm} NM`);
});

test('échelle posée sur la carte : mesurée à l’ajout puis à chaque fin de zoom ou de mouvement', () => {
  const view = mapViewDouble({ nmPerPx: 3.7 / 140 });
  const element = new ScaleBarControl(view).onAdd();
  const bar = element.querySelector('.ventrel-scale-bar');
  assert.ok(element.classList.contains('ventrel-scale-control'));
  assert.equal(bar.style.width, '76px');
  assert.equal(bar.textContent, '2 NM');

  const label = bar.firstChild.firstChild;
  view.nmPerPx = 3.69 / 140;
  view.fire('moveend');
  assert.equal(bar.firstChild.firstChild, label, 'même valeur, même largeur : rien n’est réécrit');

  view.nmPerPx = 0.7 / 140;
  view.fire('zoomend');
  assert.equal(bar.style.width, '100px');
  assert.equal(bar.textContent, '0.5 NM');
});

test('lecture du zoom à une décimale, réécrite seulement quand le texte change', () => {
  const view = mapViewDouble({ zoom: 8.04 });
  const element = new ZoomDisplayControl(view).onAdd();
  view.fire('zoom');
  assert.equal(element.textContent, 'z 8.0');
  const node = element.firstChild;
  view.zoom = 7.96;
  view.fire('zoom');
  assert.equal(element.firstChild, node);
  view.zoom = 12.35;
  view.fire('zoom');
  assert.equal(element.textContent, 'z 12.3');
});

test('onglet des calques : textes du catalogue, bascule du panneau sans atteindre la carte', () => {
  const element = new OverlayControl().onAdd();
  const mapContainer = document.createElement('div');
  mapContainer.append(element);
  document.body.append(mapContainer);
  let mapClicks = 0;
  mapContainer.addEventListener('click', () => { mapClicks += 1; });
  const button = element.querySelector('#overlayBtn');
  globalThis.toggleOverlayPanel = () => button.classList.toggle('active');

  assert.equal(button.title, t('overlay.button.title'));
  assert.equal(button.getAttribute('aria-label'), t('overlay.button.aria'));
  assert.equal(button.getAttribute('aria-controls'), 'overlayPanel');
  assert.equal(button.getAttribute('aria-expanded'), 'false');

  button.click();
  assert.equal(button.getAttribute('aria-expanded'), 'true');
  button.click();
  assert.equal(button.getAttribute('aria-expanded'), 'false');
  assert.equal(mapClicks, 0);

  // Sans panneau des calques publié, l'onglet ne fait rien.
  delete globalThis.toggleOverlayPanel;
  button.click();
  assert.equal(button.getAttribute('aria-expanded'), 'false');
});

test('onglets des terrains de la route : trois boutons désactivés, non pressés', () => {
  const element = new OverlayControl().onAdd();
  const strip = element.querySelector('.ventrel-airfield-role-tabs');
  assert.equal(strip.getAttribute('aria-label'), t('overlay.airfieldRoles.aria'));
  const tabs = [...strip.querySelectorAll('.ventrel-airfield-role-tab')].map((tab) => [
    tab.dataset.airfieldRouteRole,
    tab.textContent,
    tab.disabled,
    tab.getAttribute('aria-pressed'),
  ]);
  assert.deepEqual(tabs, [
    ['departure', 'DEP', true, 'false'],
    ['arrival', 'ARR', true, 'false'],
    ['alternate', 'ALT', true, 'false'],
  ]);
});
