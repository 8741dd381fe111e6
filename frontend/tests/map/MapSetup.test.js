import { after, afterEach, beforeEach, mock, test } from 'node:test';
import assert from 'node:assert/strict';

import { installDom } from '../support/dom.js';
import { settle } from '../support/fakeBridge.js';
import { controlWithClass, mapViewDouble } from '../support/fakeMaplibre.js';

// Le gestionnaire des panneaux écoute le document dès son chargement : un seul document.
const dom = installDom();
const { t } = await import('../../src/js/i18n.js');
const { state } = await import('../../src/js/state.js');
const { LatLng } = await import('../../src/js/map/geometry.js');
const { connectMapServices } = await import('../../src/js/map/MapServices.js');
const { OACI_DATA_CHANGED_EVENT, mapViewOptions, readTestView, setupMap } = await import('../../src/js/map/MapSetup.js');

const PAGE = `
  <div id="overlayPanel" class="panel"></div>
  <button id="msrc-oaci" title="Carte OACI hors-ligne Protomaps">OACI</button>
  <button id="msrc-sat" title="Satellite ESRI">SAT</button>
  <div id="coordDisplay"><span id="coordValue"></span><span id="cursorElevation">ALT — FT</span></div>`;

const NO_SERVICES = {
  refreshOaciDataStatus: undefined,
  refreshRouteZoomGeometry: undefined,
  createCursorElevationLookup: undefined,
};

const $ = (id) => document.getElementById(id);

beforeEach(() => {
  document.body.innerHTML = PAGE;
  connectMapServices(NO_SERVICES);
  mock.method(console, 'warn', () => {});
});
afterEach(() => {
  mock.restoreAll();
  state.mapSource = null;
});
after(() => dom.remove());

test('vue d’essai lue dans l’adresse de la page', () => {
  const param = (value) => `?weatherPmtilesTestCenter=${encodeURIComponent(value)}`;
  const cases = [
    ['', null],
    [param('45.5,6.25'), { center: [45.5, 6.25], zoom: 8 }],
    [param('45.5, 6.25, 11'), { center: [45.5, 6.25], zoom: 11 }],
    [param('-85,-180,15'), { center: [-85, -180], zoom: 13 }],
    [param('0,0,1'), { center: [0, 0], zoom: 2.5 }],
    [param('85.1,6'), null],
    [param('45,180.5'), null],
    [param('45'), null],
    [param('45,6,7,8'), null],
    [param('nord,6'), null],
    [param('45,,8'), null],
    [param('45,6,'), null],
  ];
  for (const [search, expected] of cases) assert.deepEqual(readTestView(search), expected, search);
});

test('création de la carte : molette du moteur coupée, pavé tactile et double clic sur le bureau seul', () => {
  const common = { minZoom: 2.5, maxZoom: 13, scrollWheelZoom: false, smoothSensitivity: 1.5 };
  assert.deepEqual(mapViewOptions({ mobile: false, testView: null }), {
    ...common, center: [43.2965, 5.3698], zoom: 8, smoothWheelZoom: true, doubleClickZoom: true,
  });
  assert.deepEqual(mapViewOptions({ mobile: true, testView: { center: [48.8, 2.3], zoom: 10 } }), {
    ...common, center: [48.8, 2.3], zoom: 10, smoothWheelZoom: false, doubleClickZoom: false,
  });
});

test('contrôles fixes : échelle en bas à gauche, lecture du zoom sur le bureau seul, îlot des calques', () => {
  const placed = (mobile) => {
    const view = mapViewDouble();
    setupMap(view, { mobile });
    return view.controls.map(({ element, position }) => [element.className.split(' ')[0], position]);
  };
  assert.deepEqual(placed(false), [
    ['ventrel-scale-control', 'bottom-left'],
    ['ventrel-zoom-display', 'top-right'],
    ['ventrel-overlay-control', 'top-right'],
  ]);
  assert.deepEqual(placed(true), [
    ['ventrel-scale-control', 'bottom-left'],
    ['ventrel-overlay-control', 'top-right'],
  ]);
});

test('bouton OACI selon le statut des données, au démarrage puis à chaque changement', async () => {
  const cases = [
    { label: 'prêtes', status: () => Promise.resolve({ ready: true }), warning: null },
    { label: 'absentes', status: () => Promise.resolve({ ready: false }), warning: 'map.warning.oaciDataMissing' },
    { label: 'statut en échec', status: () => Promise.reject(new Error('hors ligne')), warning: 'map.warning.unavailable' },
    { label: 'gestionnaire absent', status: undefined, warning: 'map.warning.unavailable' },
  ];
  for (const { label, status, warning } of cases) {
    document.body.innerHTML = PAGE;
    connectMapServices({ refreshOaciDataStatus: status });
    setupMap(mapViewDouble(), { mobile: false });
    await settle();
    const button = $('msrc-oaci');
    assert.equal(button.classList.contains('map-status-warn'), warning !== null, label);
    assert.equal(button.title, warning ? `Carte OACI hors-ligne Protomaps - ${t(warning)}` : 'Carte OACI hors-ligne Protomaps', label);
  }

  // Données installées plus tard : l'avertissement part et le fond courant reste allumé.
  state.mapSource = 'sat';
  document.dispatchEvent(new CustomEvent(OACI_DATA_CHANGED_EVENT, { detail: { ready: true } }));
  assert.equal($('msrc-oaci').classList.contains('map-status-warn'), false);
  assert.ok($('msrc-sat').classList.contains('active'));
  document.dispatchEvent(new CustomEvent(OACI_DATA_CHANGED_EVENT, { detail: { ready: false } }));
  assert.ok($('msrc-oaci').title.endsWith(t('map.warning.oaciDataMissing')));
});

test('sous le curseur : coordonnées en degrés et minutes, altitude du terrain demandée pour le point', () => {
  const asked = [];
  let lookups = 0;
  const view = mapViewDouble();
  setupMap(view, { mobile: false });
  // Les outils de carte se branchent après la création de la carte.
  connectMapServices({
    createCursorElevationLookup: ({ onUpdate }) => {
      lookups += 1;
      return (latlng) => {
        asked.push(latlng);
        onUpdate('ALT 1 234 FT');
      };
    },
  });
  const latlng = new LatLng(43.42187, -1.5);
  view.fire('mousemove', { latlng });
  assert.equal($('coordValue').textContent, "43°25'312 N   001°30'000 W");
  assert.equal($('cursorElevation').textContent, 'ALT 1 234 FT');
  view.fire('mousemove', { latlng });
  assert.deepEqual(asked, [latlng, latlng]);
  assert.equal(lookups, 1);

  // Sans altitude du terrain branchée, les coordonnées suivent seules.
  connectMapServices(NO_SERVICES);
  const plain = mapViewDouble();
  document.body.innerHTML = PAGE;
  setupMap(plain, { mobile: false });
  plain.fire('mousemove', { latlng: new LatLng(-12.5, 45.25) });
  assert.equal($('coordValue').textContent, "12°30'000 S   045°15'000 E");
  assert.equal($('cursorElevation').textContent, 'ALT — FT');
});

test('fin de zoom : la route recoupe ses segments ; clic sur la carte : le panneau des calques se ferme', () => {
  let routeRefreshes = 0;
  connectMapServices({ refreshRouteZoomGeometry: () => { routeRefreshes += 1; } });
  const view = mapViewDouble();
  setupMap(view, { mobile: false });
  view.fire('zoomend');
  assert.equal(routeRefreshes, 1);

  document.body.append(controlWithClass(view, 'ventrel-overlay-control').element);
  const button = $('overlayBtn');
  $('overlayPanel').classList.add('open');
  button.classList.add('active');
  button.setAttribute('aria-expanded', 'true');
  view.fire('click');
  assert.equal($('overlayPanel').classList.contains('open'), false);
  assert.equal(button.classList.contains('active'), false);
  assert.equal(button.getAttribute('aria-expanded'), 'false');
});
