// Petits jeux GeoJSON faits pour les essais des familles de calques, autour d'un aérodrome
// imaginaire près d'Aix : noms, positions et valeurs inventés.
export const NOT_FOR_NAVIGATION = 'données d’essai, pas pour la navigation';

const feature = (geometry, properties = {}) => ({ type: 'Feature', geometry, properties });
const collection = (features) => ({ type: 'FeatureCollection', features, properties: { note: NOT_FOR_NAVIGATION } });
const point = (lng, lat, properties) => feature({ type: 'Point', coordinates: [lng, lat] }, properties);
const line = (coordinates, properties) => feature({ type: 'LineString', coordinates }, properties);
const polygon = (ring, properties) => feature({ type: 'Polygon', coordinates: [ring] }, properties);

// Rectangle fermé de (ouest, sud) à (est, nord).
const box = (west, south, east, north) => [[west, south], [east, south], [east, north], [west, north], [west, south]];

export const CENTER = [5.3, 43.45];
export const AERODROME = [5.3, 43.45];

export const AERO = {
  asp: collection([
    polygon(box(5.12, 43.34, 5.48, 43.56), { type: 'CTR', class: 'D', name: 'CTR ESSAI' }),
    polygon(box(5.02, 43.28, 5.6, 43.64), { type: 'TMA', class: 'D', name: 'TMA ESSAI' }),
    polygon(box(5.36, 43.48, 5.44, 43.53), { type: 'RESTRICTED', name: 'R 99 ESSAI' }),
    polygon(box(5.14, 43.36, 5.22, 43.41), { type: 'PROHIBITED', name: 'P 98 ESSAI' }),
    polygon(box(5.5, 43.4, 5.62, 43.5), { type: 'OTHER', class: 'D', name: 'D ESSAI' }),
  ]),
  apt: collection([
    point(...AERODROME, { type: 2, name: 'ESSAI-LES-PINS', runways: [{ mainRunway: true, trueHeading: 135, surface: { composition: [0] } }] }),
    point(5.19, 43.52, { type: 6, name: 'ULM ESSAI', runways: [{ trueHeading: 90, surface: { composition: [2] } }] }),
    point(5.42, 43.38, { type: 7, name: 'HELI ESSAI' }),
    point(5.2, 43.4, { type: 5, name: 'BA 999 ESSAI', runways: [{ trueHeading: 45, surface: { composition: [0] } }] }),
    point(5.45, 43.5, { type: 1, private: true, name: 'PRIVE ESSAI', runways: [{ trueHeading: 0, surface: { composition: [0] } }] }),
  ]),
  nav: collection([
    point(5.24, 43.47, { _nav_icon: 'nav-vor-dme', name: 'ESS' }),
    point(5.37, 43.42, { _nav_icon: 'nav-ndb', name: 'ES' }),
  ]),
  rpp: collection([point(5.16, 43.46, { name: 'E1' }), point(5.4, 43.55, { name: 'N1' })]),
  obs: collection([point(5.27, 43.5, { _high: 0, _altFt: 820 }), point(5.34, 43.39, { _high: 1, _altFt: 1450 })]),
  'obs-wind': collection([point(5.22, 43.55, { _label: '1200 ft' })]),
  act: collection([
    point(5.33, 43.53, { _act: 'parachutisme', _icon: 'act-parachutisme', _ref: 'LF-P 99' }),
    point(5.44, 43.44, { _act: 'voltige', _icon: 'act-voltige', _ref: 'LF-V 98' }),
  ]),
  hot: collection([point(5.302, 43.452, { name: 'HS1' })]),
  itv: collection([
    line([[5.1, 43.3], [5.25, 43.43]], { kind: 'segment', status: 'obligatoire', alt_label: '1000' }),
    line([[5.25, 43.43], [5.42, 43.6]], { kind: 'segment', status: 'recommandé', alt_label: '1500 MAX' }),
  ]),
};

export const ROUTE = {
  'route-line': collection([line([[5.05, 43.3], [5.3, 43.45], [5.55, 43.62]])]),
  'route-alt-line': collection([line([[5.55, 43.62], [5.7, 43.5]])]),
  'route-hit': collection([line([[5.05, 43.3], [5.3, 43.45]], { _seg: 0 }), line([[5.3, 43.45], [5.55, 43.62]], { _seg: 1 })]),
  'route-wp': collection([
    point(5.05, 43.3, { _t: 'start', _i: 0 }), point(5.3, 43.45, { _t: 'mid', _i: 1 }), point(5.55, 43.62, { _t: 'end', _i: 2 }),
  ]),
  'route-ticks': collection([point(5.12, 43.34), point(5.19, 43.38), point(5.38, 43.5), point(5.46, 43.56)]),
};

// Aérodrome vu de près : une piste 13/31 de 1 200 × 30 m, un taxiway, une aire, un bâtiment.
const rwy = (halfWidth) => {
  const [lng, lat] = AERODROME;
  const dx = 0.0076;
  const dy = -0.0054;
  const nx = halfWidth * 0.7;
  const ny = halfWidth;
  return [[lng - dx - nx, lat - dy - ny], [lng + dx - nx, lat + dy - ny], [lng + dx + nx, lat + dy + ny], [lng - dx + nx, lat - dy + ny], [lng - dx - nx, lat - dy - ny]];
};

// Côté nord-est de la piste : aire de trafic, bâtiment, poste de stationnement, hélisurface.
export const VAC_CENTER = [5.301, 43.4505];

export const VAC = {
  areas: collection([polygon(box(5.3025, 43.45, 5.306, 43.453), { _fill: '#cbe3a2', _stroke: '#7bb04e' })]),
  buildings: collection([polygon(box(5.3045, 43.4515, 5.3055, 43.4525))]),
  rwyCasing: collection([polygon(rwy(0.00018), { _c: '#ffffff' })]),
  rwyFill: collection([polygon(rwy(0.00013), { _c: '#6f7378' })]),
  twy: collection([line([[5.30228, 43.44838], [5.303, 43.4502]], { _w: 15 })]),
  thr: collection([line([[5.29302, 43.45466], [5.29331, 43.45506]])]),
  helipads: collection([point(5.3052, 43.4506)]),
  windsocks: collection([point(5.2985, 43.4492, { _rot: 135 })]),
  parkings: collection([point(5.3035, 43.451, { _ref: '3' })]),
  labels: collection([
    point(5.29392, 43.45432, { _kind: 'qfu', _text: '13', _rot: 135, _fit: 24 }),
    point(5.30608, 43.44568, { _kind: 'qfu', _text: '31', _rot: -45, _fit: 24 }),
    point(5.3, 43.4496, { _kind: 'dim', _text: '1200 × 30', _rot: 45, _fit: 12 }),
    point(5.3026, 43.4493, { _cls: 'twy', _text: 'A' }),
    point(5.3052, 43.4506, { _cls: 'helipad', _text: 'H' }),
  ]),
};
