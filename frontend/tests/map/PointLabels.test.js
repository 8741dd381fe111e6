import { afterEach, beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { installDom } from '../support/dom.js';
import { installFakeCanvas } from '../support/fakeCanvas.js';

const dom = installDom();
const { state } = await import('../../src/js/state.js');
const { _resetMeasureContext } = await import('../../src/js/map/LabelCanvas.js');
const { normalizeAirport } = await import('../../src/js/map/OaciTheme.js');
const { latLonToPixel, pixelToLatLon } = await import('../../src/js/utils/geo.js');
const {
  buildAptCanvas, buildAptLabels, buildNavCanvas, buildNavCardData, buildNavLabels, buildRppLabels,
  enrichNavaidKinds, navCardUnscaledSize, navaidFrequencyText,
} = await import('../../src/js/map/PointLabels.js');

// Toile factice : un caractère mesure la moitié de la taille de sa police (14 px → 7 px).
let canvas;
beforeEach(() => {
  canvas = installFakeCanvas();
  _resetMeasureContext();
});
afterEach(() => {
  canvas.remove();
  _resetMeasureContext();
  state.aptFilters = { ...DEFAULT_APT_FILTERS };
});

const DEFAULT_APT_FILTERS = { ...state.aptFilters };
const ZOOM = 10;
const point = (lng, lat, properties) => ({ type: 'Feature', geometry: { type: 'Point', coordinates: [lng, lat] }, properties });
const navaid = (lng, lat, properties) => {
  const feature = point(lng, lat, properties);
  enrichNavaidKinds([feature]);
  return feature;
};
const bboxed = (features) => ({
  type: 'FeatureCollection',
  features: features.map((f) => ({
    ...f,
    _bbox: { minLng: f.geometry.coordinates[0], maxLng: f.geometry.coordinates[0], minLat: f.geometry.coordinates[1], maxLat: f.geometry.coordinates[1] },
  })),
});

// Moteur de substitution : note l'ordre des appels, les images et les sources publiées.
function rendererDouble() {
  const calls = [];
  const images = new Map();
  const sources = new Map();
  return {
    calls,
    images,
    sources,
    updateLabelImages(ns, entries, options) {
      calls.push(`images ${ns} prune=${options?.prune}`);
      images.set(ns, entries);
    },
    setSourceData(key, data) {
      calls.push(`source ${key}`);
      sources.set(key, data);
    },
    pruneLabelImages(ns) { calls.push(`prune ${ns}`); },
  };
}

// Contexte du gestionnaire : noms d'images par contenu, aérodromes allumés ou non.
function labelContext({ renderer = rendererDouble(), tuning = {}, airports = null, aptOn = false } = {}) {
  const names = new Map();
  const keys = [];
  return {
    zoom: ZOOM,
    bounds: { south: 40, north: 60, west: -10, east: 10 },
    renderer,
    keys,
    pageState: { overlayZoomTuning: tuning },
    labelImageName(ns, key) {
      keys.push([ns, key]);
      if (!names.has(`${ns}:${key}`)) names.set(`${ns}:${key}`, `${ns}-lbl-${names.size}`);
      return names.get(`${ns}:${key}`);
    },
    isEnabled: (key) => key === 'apt' && aptOn,
    loadedDataset: (key) => (key === 'apt' ? airports : null),
  };
}

describe('textes des cartouches', () => {
  test('fréquence des balises', () => {
    const cases = [
      [{ value: '413.000', unit: 1 }, '413', 'NDB en kHz'],
      [{ value: 412.6, unit: 1 }, '413', 'kHz arrondis'],
      [{ value: '108.450', unit: 2 }, '108.45', 'MHz sans zéro de queue'],
      [{ value: '110.000', unit: 2 }, '110', 'MHz sans point final'],
      [117.95, '117.95', 'valeur nue'],
      ['113.800', '113.8', 'texte nu'],
      [{ value: 'inconnue', unit: 2 }, 'inconnue', 'pas un nombre'],
      [{ value: '', unit: 2 }, '', 'vide'],
      [null, '', 'absente'],
      [undefined, '', 'non donnée'],
    ];
    for (const [frequency, expected, label] of cases) assert.equal(navaidFrequencyText(frequency), expected, label);
  });

  test('genres des balises écrits au chargement', () => {
    const cases = [
      [0, 'vor', 'VOR', 'nav-vor'], [1, 'tacan', 'TACAN', 'nav-tacan'], [2, 'ndb', 'NDB', 'nav-ndb'],
      [3, 'dme', 'DME ENR', 'nav-dme'], [4, 'vor-dme', 'VOR-DME', 'nav-vor-dme'],
      [5, 'vor-tacan', 'VOR-TACAN', 'nav-vor-tacan'], [6, 'ils', 'ILS', 'nav-basic'], [9, 'nav', 'NAV', 'nav-basic'],
      [undefined, 'nav', 'NAV', 'nav-basic'], [null, 'nav', 'NAV', 'nav-basic'],
    ];
    for (const [type, kind, label, icon] of cases) {
      const { properties } = navaid(0, 0, { type });
      assert.deepEqual([properties._nav_kind, properties._nav_label, properties._nav_icon], [kind, label, icon], `type ${type}`);
    }
  });

  test('carte de balise : ligne du nom, texte encadré', () => {
    const mhz = (value) => ({ value, unit: 2 });
    const cases = [
      [{ type: 0, name: 'Abbeville', identifier: 'abb', frequency: mhz('108.450') }, true, 'ABBEVILLE', 'ABB 108.45', 'VOR'],
      [{ type: 4, name: 'ABBEVILLE', identifier: 'ABB', frequency: mhz('108.450') }, true, 'ABBEVILLE', '(D) ABB 108.45', 'VOR-DME'],
      [{ type: 5, name: 'Istres', identifier: 'ITS', frequency: mhz('110.000') }, true, 'ISTRES', '(D) ITS 110', 'VOR-TACAN'],
      [{ type: 3, name: 'Pontoise', identifier: 'PGS', frequency: mhz('112.300') }, false, 'PONTOISE', '(D) PGS 112.3', 'DME'],
      [{ type: 1, name: 'Avord', identifier: 'AVD', frequency: mhz('109.200') }, false, 'AVORD', '(D) AVD (109.2)', 'TACAN'],
      [{ type: 1, identifier: 'AVD' }, false, '', '(D) AVD', 'TACAN sans fréquence'],
      [{ type: 2, name: 'Cerny', identifier: 'CV', frequency: { value: '413.000', unit: 1 } }, false, 'CERNY', 'CV 413', 'NDB'],
      [{ type: 0, identifier: 'BNE', frequency: mhz('113.800') }, false, '', 'BNE 113.8', 'VOR sans nom'],
      [{ type: 7, name: 'balise' }, false, 'BALISE', 'BALISE', 'sans identifiant'],
    ];
    for (const [properties, showName, nameText, boxed, label] of cases) {
      const card = buildNavCardData(navaid(0, 0, properties).properties);
      assert.deepEqual([card.showName, card.nameText, card.boxed], [showName, nameText, boxed], label);
    }
    assert.equal(buildNavCardData({}).kind, 'nav');
  });
});

describe('toiles des cartouches', () => {
  test("aérodrome : code, nom coupé à 150 px, ligne d'informations, taille et couleur", () => {
    const cases = [
      {
        label: 'complet',
        data: { code: 'lfoi', name: 'Abbeville', elev: '220', freq: '123.5', rwyHm: '12', isMilitary: false },
        // code 28, nom 63, informations 17 + 28 + 11 + 2 × 10 = 76 ; hauteur 4 + 13 + 13 + 15.
        size: [80, 45], texts: ['LFOI', 'ABBEVILLE', '220', '123.5', '12'], color: 'rgb(36,67,132)',
      },
      {
        label: 'nom long coupé sur deux lignes',
        data: { code: '', name: 'Saint Valery sur Somme le Crotoy', elev: '', freq: '', rwyHm: '', isMilitary: true },
        size: [116, 30], texts: ['SAINT VALERY SUR', 'SOMME LE CROTOY'], color: '#901806',
      },
      {
        label: 'un mot trop long reste entier',
        data: { code: 'LFXX', name: 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', elev: '', freq: '', rwyHm: '', isMilitary: false },
        size: [186, 30], texts: ['LFXX', 'ABCDEFGHIJKLMNOPQRSTUVWXYZ'], color: 'rgb(36,67,132)',
      },
    ];
    for (const { label, data, size, texts, color } of cases) {
      const made = buildAptCanvas(data);
      assert.deepEqual([made.__cssWidth, made.__cssHeight], size, label);
      assert.deepEqual([made.width, made.height], [size[0] * made.__labelPr, size[1] * made.__labelPr], label);
      assert.deepEqual(made.texts, texts, label);
      assert.equal(made.context.fillStyle, color, label);
    }
    assert.equal(buildAptCanvas({ code: '', name: ' ', elev: '', freq: '', rwyHm: '', isMilitary: true }), null);
  });

  test('balise : taille de la carte et de la toile', () => {
    const abbeville = buildNavCardData(navaid(0, 0, {
      type: 0, name: 'ABBEVILLE', identifier: 'ABB', frequency: { value: '108.450', unit: 2 },
    }).properties);
    // Nom : 18 + 9 × 6 ; encadré : 10 × 6,5 arrondi + 20 ; 24 + 14 de haut.
    assert.deepEqual(navCardUnscaledSize(abbeville), { width: 85, height: 38 });
    const drawn = buildNavCanvas(abbeville, 'rgb(36,67,132)');
    assert.deepEqual([drawn.__cssWidth, drawn.__cssHeight, drawn.width], [85, 38, 85 * drawn.__labelPr]);
    assert.deepEqual(drawn.texts, ['ABBEVILLE', 'ABB 108.45']);

    const ndb = buildNavCardData(navaid(0, 0, { type: 2, identifier: 'CV', frequency: { value: 413, unit: 1 } }).properties);
    assert.deepEqual(navCardUnscaledSize(ndb), { width: 59, height: 24 });
    assert.deepEqual(buildNavCanvas(ndb, 'red').texts, ['CV 413']);
  });
});

describe('constructeurs des calques', () => {
  const lfoi = (properties = {}) => normalizeAirport(point(1.8314, 50.1436, {
    name: 'ABBEVILLE', icaoCode: 'LFOI', type: 2, elevation: { value: 220, unit: 1 }, ...properties,
  }));

  test('aérodromes : un cartouche par contenu, rien pour un aérodrome vide ou filtré, toiles à la demande', () => {
    const renderer = rendererDouble();
    const context = labelContext({ renderer });
    const twin = lfoi();
    twin.geometry.coordinates = [1.9, 50.2];
    const empty = normalizeAirport(point(1.7, 50.1, { type: 2 }));
    const military = lfoi({ type: 8 });
    const closedPrivate = lfoi({ private: true, icaoCode: 'LFZZ' });
    state.aptFilters = { ...DEFAULT_APT_FILTERS, private: false };
    buildAptLabels([lfoi(), twin, empty, military, closedPrivate], context);

    assert.deepEqual(renderer.calls, ['images apt prune=false', 'source apt-labels', 'prune apt']);
    const labels = renderer.sources.get('apt-labels').features;
    assert.deepEqual(labels.map((f) => f.properties._off), [[26, -28], [26, -28], [26, -28]]);
    assert.deepEqual(labels.map((f) => f.properties._img), ['apt-lbl-0', 'apt-lbl-0', 'apt-lbl-1']);
    assert.deepEqual(context.keys[0], ['apt', 'LFOI\u0001ABBEVILLE\u0001220\u0001\u0001\u0001']);
    assert.deepEqual(context.keys[2], ['apt', 'LFOI\u0001ABBEVILLE\u0001220\u0001\u0001\u0001M']);
    // Seule la toile de mesure existe tant que le moteur n'a rien demandé.
    assert.ok(canvas.made.every((made) => made.width === 4));
    const entries = renderer.images.get('apt');
    assert.deepEqual(entries.map(([name]) => name), ['apt-lbl-0', 'apt-lbl-1']);
    assert.deepEqual(entries[0][1]().texts, ['LFOI', 'ABBEVILLE', '220']);
  });

  test('points de report : même nom, même image ; sans nom, rien ; un nom hostile ne va que sur la toile', () => {
    const renderer = rendererDouble();
    const hostile = '<img src=x onerror=alert(1)>';
    const before = dom.document.body.innerHTML;
    buildRppLabels([
      point(1.83, 50.26, { name: 'ECHO' }), point(2.01, 50.14, { name: 'ECHO' }), point(1.9, 50.2, { name: '' }),
      point(1.65, 50.14, { name: hostile }),
    ], labelContext({ renderer }));

    assert.deepEqual(renderer.calls, ['images rpp prune=false', 'source rpp-labels', 'prune rpp']);
    const labels = renderer.sources.get('rpp-labels').features;
    assert.deepEqual(labels.map((f) => [f.properties._img, f.properties._off]), [
      ['rpp-lbl-0', [18, -8]], ['rpp-lbl-0', [18, -8]], ['rpp-lbl-1', [18, -8]],
    ]);
    const drawn = renderer.images.get('rpp').map(([, factory]) => factory());
    // ECHO : 4 × 7 + 4 de large, 16 de haut.
    assert.deepEqual([drawn[0].__cssWidth, drawn[0].__cssHeight], [32, 16]);
    assert.deepEqual(drawn.map((made) => made.texts), [['ECHO'], [hostile]]);
    assert.equal(dom.document.body.innerHTML, before);
    assert.equal(dom.document.querySelector('img'), null);
  });

  // Position en degrés d'un point décalé de quelques pixels CSS au nord ou à l'est, au zoom de l'essai.
  const north = (lng, lat, dy) => {
    const at = latLonToPixel(lat, lng, ZOOM + 1);
    const moved = pixelToLatLon(at.x, at.y - dy, ZOOM + 1);
    return [moved.lng, moved.lat];
  };
  const east = (lng, lat, dx) => {
    const at = latLonToPixel(lat, lng, ZOOM + 1);
    const moved = pixelToLatLon(at.x + dx, at.y, ZOOM + 1);
    return [moved.lng, moved.lat];
  };
  const offsetsOf = (renderer) => renderer.sources.get('nav-labels').features.map((f) => f.properties._off);
  const vor = (lng = 1.85, lat = 50.13) => navaid(lng, lat, { type: 0, identifier: 'ABB' });

  test('balises : positions essayées dans l’ordre, à l’est quand toutes sont prises, même image par contenu', () => {
    // Cartes sans ligne du nom : VOR ABB 40 × 24 (3 × 6,5 arrondi + 20), NDB CV 413 59 × 24.
    const ndb = () => navaid(1.85, 50.13, { type: 2, identifier: 'CV', frequency: { value: 413, unit: 1 } });
    const cases = [
      ['trois VOR au même point : est, ouest, puis est faute de place', [vor(), vor(), vor()], {},
        [[26, -18], [-66, -18], [26, -18]], 1],
      ['quatre NDB au même point : est, sud-est, ouest, puis est', [ndb(), ndb(), ndb(), ndb()], {},
        [[26, -40], [26, 4], [-85, -18], [26, -40]], 1],
      ['NDB gêné au-dessus : nord-est avant sud-est', [vor(...north(1.85, 50.13, 45)), ndb()], {},
        [[26, -18], [26, -32]], 2],
      ['même gêne à l’échelle 2 : le nord-est touche, sud-est', [vor(...north(1.85, 50.13, 45)), ndb()],
        { nav_label: { minzoom: 0, maxzoom: 20, stops: [{ zoom: 5, value: 2 }, { zoom: 15, value: 2 }] } },
        [[26, -18], [26, 4]], 2],
      ['échelle 0,5 : deux VOR à 10 px, décalages et tailles réduits de moitié', [vor(), vor(...east(1.85, 50.13, 10))],
        { nav_label: { minzoom: 0, maxzoom: 20, stops: [{ zoom: 5, value: 0.5 }, { zoom: 15, value: 0.5 }] } },
        [[26, -18], [-66, -18]], 1],
    ];
    for (const [label, features, tuning, offsets, imageCount] of cases) {
      const renderer = rendererDouble();
      buildNavLabels(features, labelContext({ renderer, tuning }));
      assert.deepEqual(offsetsOf(renderer), offsets, label);
      assert.deepEqual(renderer.calls, ['images nav prune=false', 'source nav-labels', 'prune nav'], label);
      assert.equal(renderer.images.get('nav').length, imageCount, label);
    }
  });

  test('balises : les emprises des aérodromes visibles repoussent le cartouche', () => {
    const airport = lfoi();
    airport.geometry.coordinates = [1.85, 50.13];
    const airports = bboxed([airport]);
    const hidden = { apt_label: { minzoom: 12, maxzoom: 18, stops: [{ zoom: 5, value: 1 }, { zoom: 15, value: 1 }] } };
    const cases = [
      ['aérodromes allumés', { aptOn: true, airports }, [[-66, -18]]],
      ['aérodromes éteints', { aptOn: false, airports }, [[26, -18]]],
      ['aérodromes non chargés', { aptOn: true, airports: null }, [[26, -18]]],
      ['étiquettes des aérodromes cachées à ce zoom', { aptOn: true, airports, tuning: hidden }, [[26, -18]]],
    ];
    for (const [label, options, offsets] of cases) {
      const renderer = rendererDouble();
      buildNavLabels([vor()], labelContext({ renderer, ...options }));
      assert.deepEqual(offsetsOf(renderer), offsets, label);
    }
  });

  test('balises : le cartouche ABBEVILLE du jeu de démonstration, dessiné à la demande', () => {
    const renderer = rendererDouble();
    const context = labelContext({ renderer });
    buildNavLabels([navaid(1.85469, 50.135101, {
      name: 'ABBEVILLE', identifier: 'ABB', type: 4, frequency: { value: '108.450', unit: 2 },
    })], context);
    assert.deepEqual(context.keys, [['nav', 'vor-dme\u00011\u0001ABBEVILLE\u0001(D) ABB 108.45\u0001rgb(36,67,132)']]);
    const [[name, factory]] = renderer.images.get('nav');
    assert.equal(name, 'nav-lbl-0');
    assert.deepEqual(factory().texts, ['ABBEVILLE', '(D) ABB 108.45']);
  });
});
