import { test } from 'node:test';
import assert from 'node:assert/strict';

import { validateStyleMin } from '@maplibre/maplibre-gl-style-spec';

import {
  APPLY_MAX_ZOOM,
  buildZoomInterpolation,
  cloneOverlayZoomTuning,
  createDefaultOverlayZoomTuning,
  evaluateZoomCurve,
  getOverlayTuningSizeValue,
  getOverlayZoomRange,
  isOverlayZoomVisible,
  MAX_MAP_ZOOM,
  MIN_MAP_ZOOM,
  OVERLAY_ZOOM_TUNING_META,
  sanitizeOverlayZoomTuning,
  sanitizeWindBarbAppearance,
  WIND_BARB_APPEARANCE_DEFAULTS,
} from '../../src/js/map/OverlayZoomTuning.js';
import { OVERLAY_ZOOM_TUNING_DEFAULTS, WIND_BARB_APPEARANCE_TUNING_DEFAULTS } from '../../src/js/map/tuningDefaults.js';

const KEYS = [
  'asp_label', 'apt_icon', 'apt_label', 'nav_icon', 'nav_label', 'rpp_icon', 'rpp_label', 'obs_icon', 'obs_label',
  'obs_wind_icon', 'obs_wind_label', 'act_icon', 'act_label', 'wind_barb', 'hot', 'itv', 'route_hdg', 'route_tick',
];
const stops = (...pairs) => pairs.map(([zoom, value]) => ({ zoom, value }));
const pairs = (curve) => curve.map(({ zoom, value }) => [zoom, value]);
const close = (actual, expected, label) => assert.ok(Math.abs(actual - expected) < 1e-9, `${label}: ${actual} ≠ ${expected}`);
const defaultsOf = (key) => OVERLAY_ZOOM_TUNING_META[key].defaults;

test('valeurs par défaut : celles livrées pour chaque clé, dans l\'ordre de la table ; aspect des barbules livré', () => {
  assert.deepEqual(Object.keys(OVERLAY_ZOOM_TUNING_META), KEYS);
  assert.deepEqual(Object.keys(OVERLAY_ZOOM_TUNING_DEFAULTS).sort(), [...KEYS].sort());
  const tuning = createDefaultOverlayZoomTuning();
  assert.deepEqual(Object.keys(tuning), KEYS);
  for (const key of KEYS) {
    const shipped = OVERLAY_ZOOM_TUNING_DEFAULTS[key];
    assert.deepEqual(tuning[key], {
      minzoom: shipped.minzoom, maxzoom: shipped.maxzoom, stops: stops(...shipped.stops.map((s) => [s.zoom, s.value])),
    }, key);
  }
  // Les valeurs livrées l'emportent sur les valeurs de secours qui en diffèrent.
  assert.deepEqual([tuning.apt_icon.minzoom, tuning.apt_icon.maxzoom], [5, 13]);
  assert.equal(tuning.itv.minzoom, 9);
  assert.deepEqual({ ...WIND_BARB_APPEARANCE_DEFAULTS }, { ...WIND_BARB_APPEARANCE_TUNING_DEFAULTS });
  // Chaque appel rend une copie : la modifier ne touche ni la table ni l'appel suivant.
  tuning.asp_label.stops[0].value = 99;
  assert.equal(createDefaultOverlayZoomTuning().asp_label.stops[0].value, 0.86);
});

test('assainir : entrée vide ou qui n\'est pas un objet → valeurs par défaut des 18 clés ; un réglage valable ne bouge pas', () => {
  const defaults = createDefaultOverlayZoomTuning();
  for (const input of [{}, null, undefined, 'abc', 42, [], { asp_label: 'x', apt_icon: 7, inconnu: {} }]) {
    const sanitized = sanitizeOverlayZoomTuning(input);
    assert.deepEqual(Object.keys(sanitized), KEYS, JSON.stringify(input));
    assert.deepEqual(sanitized, defaults, JSON.stringify(input));
  }
  assert.deepEqual(sanitizeOverlayZoomTuning(defaults), defaults);
  const messy = sanitizeOverlayZoomTuning({
    asp_label: { minzoom: '9.999', stops: stops([20, 1], [20, 2], [19.99, 3]) },
    apt_icon: { stops: stops([2.5, 0.1], [2.504, 0.2], [2.501, 0.3]) },
  });
  assert.deepEqual(sanitizeOverlayZoomTuning(messy), messy);
  assert.deepEqual(cloneOverlayZoomTuning(messy), messy);
  assert.notEqual(cloneOverlayZoomTuning(messy).asp_label, messy.asp_label);
});

test('assainir : une ancienne clé de groupe vaut pour chacun de ses éléments, la clé propre l\'emporte', () => {
  const saved = { minzoom: 6, maxzoom: 14, stops: stops([6, 0.2], [14, 0.4]) };
  const groups = [
    ['asp', ['asp_label']],
    ['apt', ['apt_icon', 'apt_label']],
    ['nav', ['nav_icon', 'nav_label']],
    ['rpp', ['rpp_icon', 'rpp_label']],
    ['obs', ['obs_icon', 'obs_label', 'obs_wind_icon', 'obs_wind_label']],
    ['act', ['act_icon', 'act_label']],
    ['hot', ['hot']],
  ];
  for (const [group, covered] of groups) {
    const sanitized = sanitizeOverlayZoomTuning({ [group]: saved });
    for (const key of KEYS) {
      assert.deepEqual(sanitized[key], covered.includes(key) ? saved : defaultsOf(key), `${group} → ${key}`);
    }
  }
  const own = { minzoom: 11, maxzoom: 12, stops: stops([11, 1], [12, 2]) };
  const mixed = sanitizeOverlayZoomTuning({ obs: saved, obs_label: own });
  assert.deepEqual(mixed.obs_label, own);
  assert.deepEqual(mixed.obs_icon, saved);
  // « route » n'a jamais été une clé de groupe.
  assert.deepEqual(sanitizeOverlayZoomTuning({ route: own }).route_hdg, defaultsOf('route_hdg'));
});

test('assainir les limites : lecture numérique, bornes 2,5 à 20, deux décimales, maximum relevé au minimum', () => {
  const cases = [
    ['minimum au-dessus du maximum', { minzoom: 12, maxzoom: 9 }, [12, 12]],
    ['minimum absent', { maxzoom: 15 }, [10, 15]],
    ['minimum null', { minzoom: null, maxzoom: 15 }, [10, 15]],
    ['minimum illisible : pas de borne basse', { minzoom: 'abc' }, [null, 18.5]],
    ['maximum infini : pas de borne haute', { minzoom: 11, maxzoom: Infinity }, [11, null]],
    ['maximum NaN', { maxzoom: Number.NaN }, [10, null]],
    ['texte numérique', { minzoom: '11.256', maxzoom: ' 17 ' }, [11.26, 17]],
    ['texte vide vaut 0', { minzoom: '' }, [2.5, 18.5]],
    ['hors bornes', { minzoom: -3, maxzoom: 30 }, [2.5, 20]],
    ['objet illisible', { minzoom: {}, maxzoom: [] }, [null, 2.5]],
  ];
  for (const [label, limits, expected] of cases) {
    const { asp_label: entry } = sanitizeOverlayZoomTuning({ asp_label: { ...limits, stops: stops([10, 1], [17, 2]) } });
    assert.deepEqual([entry.minzoom, entry.maxzoom], expected, label);
  }
});

test('assainir les paliers : lecture, bornes, tri, écart minimal, arrondis ; trop peu de paliers → par défaut', () => {
  const aspDefault = pairs(defaultsOf('asp_label').stops);
  const cases = [
    ['zooms égaux écartés de 0,1', 'asp_label', stops([5, 0.5], [5, 0.7]), [[5, 0.5], [5.1, 0.7]]],
    ['zooms et valeurs bornés', 'asp_label', stops([1, 0], [30, 100]), [[2.5, 0.01], [20, 64]]],
    ['un seul palier', 'asp_label', stops([12, 1]), aspDefault],
    ['aucun palier lisible', 'asp_label', [{ zoom: 'x', value: 1 }, { zoom: 9, value: Infinity }, null, 7], aspDefault],
    ['un seul palier lisible', 'asp_label', [{ zoom: 9, value: 1 }, { value: 2 }], aspDefault],
    ['pas une liste', 'asp_label', { 0: { zoom: 9, value: 1 }, 1: { zoom: 12, value: 2 } }, aspDefault],
    ['liste absente (null)', 'asp_label', null, aspDefault],
    ['dans le désordre', 'asp_label', stops([13, 2], [9, 1], [11, 1.5]), [[9, 1], [11, 1.5], [13, 2]]],
    ['palier illisible écarté', 'asp_label', [{ zoom: 9, value: 1 }, { zoom: 'z', value: 2 }, { zoom: 12, value: 3 }],
      [[9, 1], [12, 3]]],
    ['texte numérique, null vaut 0', 'asp_label', [{ zoom: '9', value: '1.5' }, { zoom: 12, value: null }],
      [[9, 1.5], [12, 0.01]]],
    ['arrondi aux chiffres de la clé (3)', 'apt_icon', stops([9.876, 0.12345], [12.5, 0.4996]),
      [[9.88, 0.123], [12.5, 0.5]]],
    ['arrondi aux chiffres de la clé (1)', 'obs_label', stops([10, 9.26], [15, 12.95]), [[10, 9.3], [15, 13]]],
    ['trois zooms égaux', 'asp_label', stops([8, 1], [8, 2], [8, 3]), [[8, 1], [8.1, 2], [8.2, 3]]],
  ];
  for (const [label, key, input, expected] of cases) {
    assert.deepEqual(pairs(sanitizeOverlayZoomTuning({ [key]: { stops: input } })[key].stops), expected, label);
  }
});

test('assainir : des paliers entassés ou confondus par l\'arrondi restent strictement croissants', () => {
  const cases = [
    ['entassés contre le zoom maximal', stops([19.95, 1], [20, 2], [25, 3]), [[19.95, 1], [19.99, 2], [20, 3]]],
    ['tous au-delà du zoom maximal', stops([21, 1], [22, 2], [23, 3]), [[19.98, 1], [19.99, 2], [20, 3]]],
    ['confondus par l\'arrondi', stops([9.001, 1], [9.004, 2]), [[8.99, 1], [9, 2]]],
    ['confondus contre le zoom minimal', stops([2.5, 1], [2.504, 2]), [[2.5, 1], [2.51, 2]]],
  ];
  for (const [label, input, expected] of cases) {
    assert.deepEqual(pairs(sanitizeOverlayZoomTuning({ asp_label: { stops: input } }).asp_label.stops), expected, label);
  }
});

// Un calque par cible de taille, avec le type qui porte sa propriété.
const LAYER_TYPE_OF_PROPERTY = { 'icon-size': 'symbol', 'text-size': 'symbol', 'circle-radius': 'circle',
  'circle-stroke-width': 'circle', 'line-width': 'line' };

function styleErrors(tuning) {
  const layers = [];
  for (const [key, meta] of Object.entries(OVERLAY_ZOOM_TUNING_META)) {
    for (const target of meta.sizeTargets) {
      layers.push({
        id: `${key}-${layers.length}`, type: LAYER_TYPE_OF_PROPERTY[target.property], source: 'essai',
        ...getOverlayZoomRange(tuning[key]),
        [target.kind]: { [target.property]: buildZoomInterpolation(tuning[key].stops, target.factor) },
      });
    }
  }
  const style = { version: 8, sources: { essai: { type: 'geojson', data: { type: 'FeatureCollection', features: [] } } }, layers };
  return validateStyleMin(style).map((error) => error.message);
}

test('expressions d\'interpolation : acceptées par la spécification de style pour chaque cible de taille', () => {
  assert.deepEqual(buildZoomInterpolation(stops([10, 0.86], [17, 4]), 2.5 / 6, 3),
    ['interpolate', ['linear'], ['zoom'], 10, 0.358, 17, 1.667]);
  assert.deepEqual(styleErrors(createDefaultOverlayZoomTuning()), []);
  const crowded = { stops: stops([20, 1], [20, 2], [19.999, 3], [2.5, 4], [2.501, 5]), minzoom: 0, maxzoom: 99 };
  const tuning = sanitizeOverlayZoomTuning(Object.fromEntries(KEYS.map((key) => [key, crowded])));
  assert.deepEqual(styleErrors(tuning), []);
  // Les mêmes paliers non séparés sont refusés par le moteur.
  const unseparated = Object.fromEntries(KEYS.map((key) => [key, { ...tuning[key], stops: stops([19, 1], [20, 2], [20, 3]) }]));
  assert.ok(styleErrors(unseparated).some((message) => /ascending order/.test(message)));
});

test('visibilité : sans entrée toujours visible ; limites incluses ; limite null sans effet', () => {
  const tuning = { asp_label: { minzoom: 10, maxzoom: 18.5, stops: [] }, itv: { minzoom: null, maxzoom: null, stops: [] } };
  const cases = [
    [{}, 'asp_label', 3, true],
    [null, 'asp_label', 3, true],
    [tuning, 'asp_label', 9.99, false],
    [tuning, 'asp_label', 10, true],
    [tuning, 'asp_label', 18.5, true],
    [tuning, 'asp_label', 18.51, false],
    [tuning, 'itv', 0, true],
    [tuning, 'itv', 24, true],
    [tuning, 'apt_icon', 1, true],
  ];
  for (const [input, key, zoom, expected] of cases) {
    assert.equal(isOverlayZoomVisible(input, key, zoom), expected, `${key} à ${zoom}`);
  }
});

// Un texte ne flotte jamais seul : à tout zoom où il se montre, ce qu'il désigne est dessiné.
// (Le pictogramme « CABLE » des treuillages de vol libre est le symbole lui-même, sans trait.)
test('réglage livré : chaque texte reste dans la plage de son symbole ou de son trait', () => {
  const tuning = createDefaultOverlayZoomTuning();
  const cases = [
    ['act_label', 'act_icon'], ['obs_label', 'obs_icon'], ['obs_wind_label', 'obs_wind_icon'],
    ['nav_label', 'nav_icon'], ['rpp_label', 'rpp_icon'],
  ];
  const zooms = Array.from({ length: 176 }, (_, index) => MIN_MAP_ZOOM + index / 10);
  for (const [label, drawing] of cases) {
    const alone = zooms.filter((zoom) => isOverlayZoomVisible(tuning, label, zoom) && !isOverlayZoomVisible(tuning, drawing, zoom));
    assert.deepEqual(alone, [], `${label} sans ${drawing}`);
  }
  // Minutes et badges d'altitude des itinéraires partagent la clé de leurs points et de leurs traits.
  const sharing = [['route_tick', 'route-tick-dot', 'route-tick-icon'], ['itv', 'itv-line-mandatory', 'itv-alt-label']];
  for (const [key, ...layers] of sharing) {
    for (const layer of layers) assert.ok(OVERLAY_ZOOM_TUNING_META[key].layerIds.includes(layer), `${key} : ${layer}`);
  }
});

test('valeur de courbe : constante aux extrémités, linéaire entre deux paliers, dans l\'ordre des zooms', () => {
  const asp = { stops: stops([10, 0.86], [17, 4]) };
  const reversed = { stops: stops([17, 4], [10, 0.86]) };
  const decreasing = { stops: stops([7.33, 2.5], [11.5, 1.5], [16.27, 0.1]) };
  const cases = [
    [asp, 8, 0.86], [asp, 10, 0.86], [asp, 13.5, 2.43], [asp, 17, 4], [asp, 19, 4],
    [reversed, 8, 0.86], [reversed, 13.5, 2.43], [reversed, 19, 4],
    [decreasing, 11.5, 1.5], [decreasing, 13.885, 0.8],
    [{ stops: [] }, 12, 0], [{}, 12, 0], [null, 12, 0],
  ];
  for (const [entry, zoom, expected] of cases) close(evaluateZoomCurve(entry, zoom), expected, `zoom ${zoom}`);
  assert.deepEqual(pairs(reversed.stops), [[17, 4], [10, 0.86]], 'les paliers donnés ne sont pas réordonnés sur place');

  close(getOverlayTuningSizeValue({}, 'route_hdg', 12), 1, 'sans entrée');
  close(getOverlayTuningSizeValue({ route_hdg: decreasing }, 'route_hdg', 11.5), 1.5, 'avec entrée');
});

test('plage de zoom d\'une entrée : 0 et 24 à défaut de limites', () => {
  assert.deepEqual(getOverlayZoomRange({ minzoom: null, maxzoom: null }), { minzoom: 0, maxzoom: APPLY_MAX_ZOOM });
  assert.deepEqual(getOverlayZoomRange(undefined), { minzoom: 0, maxzoom: 24 });
  assert.deepEqual(getOverlayZoomRange({ minzoom: MIN_MAP_ZOOM, maxzoom: MAX_MAP_ZOOM }), { minzoom: 2.5, maxzoom: 20 });
});

test('aspect des barbules : valeurs par défaut si absentes, bornées et arrondies ; null vaut 0', () => {
  const cases = [
    [undefined, [1.45, 1.5]],
    ['abc', [1.45, 1.5]],
    [{ lengthScale: 3 }, [1.8, 1.5]],
    [{ strokeWidth: null }, [1.45, 1.2]],
    [{ lengthScale: 0.1, strokeWidth: 9 }, [0.6, 6]],
    [{ lengthScale: '1.234', strokeWidth: 'épais' }, [1.23, 1.5]],
    [{ lengthScale: Infinity, strokeWidth: 2.345 }, [1.45, 2.35]],
  ];
  for (const [input, expected] of cases) {
    const { lengthScale, strokeWidth } = sanitizeWindBarbAppearance(input);
    assert.deepEqual([lengthScale, strokeWidth], expected, JSON.stringify(input));
  }
});
