// Réglage des surcouches par zoom : pour chaque élément réglable, sa plage de zoom et sa courbe de
// taille (paliers zoom → valeur interpolés linéairement), les règles qui rendent valable tout
// réglage enregistré ou édité, et leur évaluation. Valeurs livrées dans tuningDefaults.js.

import { OVERLAY_ZOOM_TUNING_DEFAULTS, WIND_BARB_APPEARANCE_TUNING_DEFAULTS } from './tuningDefaults.js';

export const MIN_MAP_ZOOM = 2.5;
export const MAX_MAP_ZOOM = 20;
export const APPLY_MAX_ZOOM = 24;
const MIN_STOP_GAP = 0.1;
const MIN_STOP_VALUE = 0.01;
const MAX_STOP_VALUE = 64;
const ZOOM_DIGITS = 2;
export const MIN_WIND_BARB_LENGTH_SCALE = 0.6;
export const MAX_WIND_BARB_LENGTH_SCALE = 1.8;
export const MIN_WIND_BARB_STROKE_WIDTH = 1.2;
export const MAX_WIND_BARB_STROKE_WIDTH = 6;

const size = (layer, property, factor = 1, kind = 'layout') => ({ layer, kind, property, factor });
const stops = (...pairs) => pairs.map(([zoom, value]) => ({ zoom, value }));
const element = (overlayKey, kind, label, sizeLabel, [valueStep, valueDigits, chartMax], layerIds, sizeTargets,
  [minzoom, maxzoom, curve]) => ({
  overlayKey, kind, label, sizeLabel, valueStep, valueDigits, chartMax, layerIds, sizeTargets,
  defaults: { minzoom, maxzoom, stops: curve },
});
const iconSize = (layer) => size(layer, 'icon-size');
const textSize = (layer) => size(layer, 'text-size');

// Table des éléments, dans l'ordre de tout réglage assaini ; « defaults » porte d'abord la valeur
// de secours intégrée, remplacée au chargement par la valeur livrée quand elle est utilisable.
export const OVERLAY_ZOOM_TUNING_META = {
  asp_label: element('asp', 'label', 'Airspaces labels', 'taille label', [0.05, 2, 4],
    ['asp-label-icon'], [iconSize('asp-label-icon')], [10, 18.5, stops([10, 0.86], [17, 4])]),
  apt_icon: element('apt', 'icon', 'Aeroports icones', 'icon-size', [0.005, 3, 1],
    ['apt-icon'], [iconSize('apt-icon')], [7, 15.8, stops([7.62, 0.01], [14.19, 0.499])]),
  apt_label: element('apt', 'label', 'Aeroports labels', 'echelle label', [0.05, 2, 4],
    ['apt-label-icon'], [iconSize('apt-label-icon')], [8.5, 19, stops([7.29, 0.14], [16.15, 3])]),
  nav_icon: element('nav', 'icon', 'Navaids icones', 'icon-size', [0.01, 2, 1.5],
    ['nav-icon'], [iconSize('nav-icon')], [8, 18.5, stops([7, 0.5], [18.15, 1])]),
  nav_label: element('nav', 'label', 'Navaids labels', 'echelle label', [0.05, 2, 2],
    ['nav-label-icon'], [iconSize('nav-label-icon')], [8, 18.5, stops([7.13, 0.33], [13, 1])]),
  rpp_icon: element('rpp', 'icon', 'Points report icones', 'icon-size', [0.01, 2, 1.5],
    ['rpp-icon'], [iconSize('rpp-icon')], [8, 18.5, stops([8, 0.3], [10, 0.5], [13, 0.8])]),
  rpp_label: element('rpp', 'label', 'Points report labels', 'echelle label', [0.05, 2, 2.5],
    ['rpp-label-icon'], [iconSize('rpp-label-icon')], [8, 18.5, stops([8, 0.3], [9.98, 0.91], [13, 1.81])]),
  obs_icon: element('obs', 'icon', 'Obstacles icones', 'icon-size', [0.01, 2, 4],
    ['obs-icon', 'obs-high-icon'], [iconSize('obs-icon'), iconSize('obs-high-icon')],
    [9.3, 18.6, stops([8.99, 1.76], [17.45, 3])]),
  obs_label: element('obs', 'label', 'Obstacles altitude', 'text-size', [0.5, 1, 24],
    ['obs-label'], [textSize('obs-label')], [11, 18.6, stops([10, 9], [15, 13])]),
  obs_wind_icon: element('obs', 'icon', 'Eoliennes icones', 'icon-size', [0.01, 2, 4],
    ['obs-wind-icon'], [iconSize('obs-wind-icon')], [8, 18.6, stops([7.62, 0.7], [17.45, 3])]),
  obs_wind_label: element('obs', 'label', 'Eoliennes altitude', 'text-size', [0.5, 1, 24],
    ['obs-wind-label'], [textSize('obs-wind-label')], [8.5, 18.6, stops([7.58, 5.1], [15.78, 18.7])]),
  act_icon: element('act', 'icon', 'Activites icones', 'icon-size', [0.01, 2, 4],
    ['act-icon'], [iconSize('act-icon')], [9, 18.6, stops([9.38, 1.47], [15.1, 2.51])]),
  act_label: element('act', 'label', 'Activites numero AIP', 'text-size', [0.5, 1, 24],
    ['act-label'], [textSize('act-label')], [10, 18.6, stops([10, 9], [15, 13])]),
  wind_barb: element('weather', 'icon', 'Barbules vent', 'echelle longueur', [0.05, 2, 2],
    ['weather-pmtiles-wind-barb'], [iconSize('weather-pmtiles-wind-barb')],
    [2.5, 20, stops([2.5, 0.6], [5.25, 0.64], [20, 1.4])]),
  hot: element('hot', 'icon', 'Hotspots', 'rayon px', [0.1, 2, 12], ['hot-outer', 'hot-inner'], [
    size('hot-outer', 'circle-radius', 1, 'paint'), size('hot-outer', 'circle-stroke-width', 0.25, 'paint'),
    size('hot-inner', 'circle-radius', 2.5 / 6, 'paint'),
  ], [7.6, 18.5, stops([7, 9], [13, 9])]),
  itv: element('itv', 'icon', 'Itinéraires VFR', 'épaisseur px', [0.1, 1, 6],
    ['itv-line-mandatory', 'itv-line-recommended', 'itv-line-unspecified', 'itv-alt-label'], [
      size('itv-line-mandatory', 'line-width', 1.3, 'paint'), size('itv-line-recommended', 'line-width', 1, 'paint'),
      size('itv-line-unspecified', 'line-width', 1, 'paint'),
    ], [8, 18.5, stops([8, 1.2], [13, 2.4])]),
  // Le tracé de route lit lui-même ces deux courbes : aucune cible de taille.
  route_hdg: element('route', 'icon', 'Route caps', 'echelle cap', [0.05, 2, 4],
    ['route-hdg-icon', 'route-hdg-label-icon'], [], [7.9, 20, stops([7.33, 2.5], [11.5, 1.5], [16.27, 0.1])]),
  route_tick: element('route', 'label', 'Route minutes', 'echelle minutes', [0.05, 2, 4],
    ['route-tick-dot', 'route-tick-icon'], [], [7.9, 20, stops([7.98, 2.8], [11.09, 1.93], [19.78, 0.1])]),
};

// Réglages enregistrés avant la séparation icône / libellé : une clé de groupe couvre ses éléments.
const LEGACY_GROUP_KEYS = {
  asp_label: 'asp',
  apt_icon: 'apt', apt_label: 'apt',
  nav_icon: 'nav', nav_label: 'nav',
  rpp_icon: 'rpp', rpp_label: 'rpp',
  obs_icon: 'obs', obs_label: 'obs', obs_wind_icon: 'obs', obs_wind_label: 'obs',
  act_icon: 'act', act_label: 'act',
  hot: 'hot',
};

const copyStops = (curve) => curve.map(({ zoom, value }) => ({ zoom, value }));
const copyEntry = ({ minzoom, maxzoom, stops: curve }) => ({ minzoom, maxzoom, stops: copyStops(curve) });

const usableShippedEntry = (entry) => Boolean(entry)
  && Number.isFinite(entry.minzoom) && Number.isFinite(entry.maxzoom)
  && Array.isArray(entry.stops) && entry.stops.length >= 2
  && entry.stops.every((stop) => Number.isFinite(stop?.zoom) && Number.isFinite(stop?.value));

for (const [key, shipped] of Object.entries(OVERLAY_ZOOM_TUNING_DEFAULTS)) {
  const meta = OVERLAY_ZOOM_TUNING_META[key];
  if (meta && usableShippedEntry(shipped)) meta.defaults = copyEntry(shipped);
}

const shippedAppearance = (field, builtIn) => (
  Number.isFinite(WIND_BARB_APPEARANCE_TUNING_DEFAULTS[field]) ? WIND_BARB_APPEARANCE_TUNING_DEFAULTS[field] : builtIn
);
export const WIND_BARB_APPEARANCE_DEFAULTS = Object.freeze({
  lengthScale: shippedAppearance('lengthScale', 1.45),
  strokeWidth: shippedAppearance('strokeWidth', 1.5),
});

export function createDefaultOverlayZoomTuning() {
  return Object.fromEntries(Object.entries(OVERLAY_ZOOM_TUNING_META).map(([key, meta]) => [
    key, copyEntry(meta.defaults),
  ]));
}

// Conversion numérique ordinaire (null et texte vide valent 0) ; ce qui n'en sort pas fini manque.
function readNumber(value) {
  if (typeof value === 'symbol') return undefined;
  const number = Number(value);
  return Number.isFinite(number) ? number : undefined;
}

const clamp = (value, low, high) => Math.min(high, Math.max(low, value));
const round = (value, digits) => Math.round(value * 10 ** digits) / 10 ** digits;
const clampZoom = (zoom) => clamp(zoom, MIN_MAP_ZOOM, MAX_MAP_ZOOM);
const isAbsent = (value) => value === undefined || value === null;
const given = (candidate, field, fallback) => (isAbsent(candidate[field]) ? fallback[field] : candidate[field]);

function sanitizeLimit(value) {
  const number = readNumber(value);
  return number === undefined ? null : round(clampZoom(number), ZOOM_DIGITS);
}

// Le moteur exige des zooms strictement croissants : des paliers confondus (entassés contre le zoom
// maximal, ou réunis par l'arrondi) sont écartés d'un centième, vers le bas d'abord, vers le haut
// s'ils butent sur le zoom minimal ; une courbe déjà croissante ne bouge pas.
function separateEqualZooms(curve) {
  const step = 10 ** -ZOOM_DIGITS;
  for (let index = curve.length - 2; index >= 0; index -= 1) {
    if (curve[index].zoom >= curve[index + 1].zoom) {
      curve[index].zoom = round(curve[index + 1].zoom - step, ZOOM_DIGITS);
    }
  }
  if (curve[0].zoom < MIN_MAP_ZOOM) {
    curve[0].zoom = MIN_MAP_ZOOM;
    for (let index = 1; index < curve.length; index += 1) {
      if (curve[index].zoom <= curve[index - 1].zoom) {
        curve[index].zoom = round(curve[index - 1].zoom + step, ZOOM_DIGITS);
      }
    }
  }
  // Au-delà de ce que la plage peut séparer, les paliers en trop sont abandonnés.
  return curve.filter((stop, index) => stop.zoom <= MAX_MAP_ZOOM && (index === 0 || stop.zoom > curve[index - 1].zoom));
}

function sanitizeStops(candidateStops, fallbackStops, valueDigits) {
  if (!Array.isArray(candidateStops) || candidateStops.length < 2) return copyStops(fallbackStops);
  const curve = candidateStops
    .map((stop) => ({ zoom: readNumber(stop?.zoom), value: readNumber(stop?.value) }))
    .filter((stop) => stop.zoom !== undefined && stop.value !== undefined)
    .map((stop) => ({ zoom: clampZoom(stop.zoom), value: clamp(stop.value, MIN_STOP_VALUE, MAX_STOP_VALUE) }))
    .sort((a, b) => a.zoom - b.zoom);
  if (curve.length < 2) return copyStops(fallbackStops);
  for (let index = 1; index < curve.length; index += 1) {
    if (curve[index].zoom <= curve[index - 1].zoom) curve[index].zoom = clampZoom(curve[index - 1].zoom + MIN_STOP_GAP);
  }
  const rounded = curve.map((stop) => ({ zoom: round(stop.zoom, ZOOM_DIGITS), value: round(stop.value, valueDigits) }));
  return separateEqualZooms(rounded);
}

function sanitizeEntry(candidate, meta) {
  const fallback = meta.defaults;
  const minzoom = sanitizeLimit(given(candidate, 'minzoom', fallback));
  let maxzoom = sanitizeLimit(given(candidate, 'maxzoom', fallback));
  if (minzoom !== null && maxzoom !== null && maxzoom < minzoom) maxzoom = minzoom;
  return { minzoom, maxzoom, stops: sanitizeStops(given(candidate, 'stops', fallback), fallback.stops, meta.valueDigits) };
}

function candidateEntry(source, key) {
  const own = source[key];
  const candidate = isAbsent(own) && LEGACY_GROUP_KEYS[key] ? source[LEGACY_GROUP_KEYS[key]] : own;
  return candidate && typeof candidate === 'object' ? candidate : {};
}

// Un réglage valable, complet et dans l'ordre de la table, quoi qu'on lui donne.
export function sanitizeOverlayZoomTuning(tuning) {
  const source = tuning && typeof tuning === 'object' ? tuning : {};
  return Object.fromEntries(Object.entries(OVERLAY_ZOOM_TUNING_META).map(([key, meta]) => [
    key, sanitizeEntry(candidateEntry(source, key), meta),
  ]));
}

export const cloneOverlayZoomTuning = (tuning) => sanitizeOverlayZoomTuning(tuning);

export function buildZoomInterpolation(curve, factor = 1, digits = 4) {
  return [
    'interpolate', ['linear'], ['zoom'], ...curve.flatMap((stop) => [stop.zoom, round(stop.value * factor, digits)]),
  ];
}

export function getOverlayZoomRange(entry) {
  return { minzoom: entry?.minzoom ?? 0, maxzoom: entry?.maxzoom ?? APPLY_MAX_ZOOM };
}

export function isOverlayZoomVisible(tuning, key, zoom) {
  const entry = tuning?.[key];
  if (!entry) return true;
  if (Number.isFinite(entry.minzoom) && zoom < entry.minzoom) return false;
  if (Number.isFinite(entry.maxzoom) && zoom > entry.maxzoom) return false;
  return true;
}

export function evaluateZoomCurve(entry, zoom) {
  if (!Array.isArray(entry?.stops) || entry.stops.length === 0) return 0;
  const curve = [...entry.stops].sort((a, b) => a.zoom - b.zoom);
  const first = curve[0];
  const last = curve[curve.length - 1];
  if (zoom <= first.zoom) return first.value;
  if (zoom >= last.zoom) return last.value;
  for (let index = 1; index < curve.length; index += 1) {
    const high = curve[index];
    if (zoom <= high.zoom) {
      const low = curve[index - 1];
      const span = high.zoom - low.zoom || 1;
      return low.value + ((zoom - low.zoom) / span) * (high.value - low.value);
    }
  }
  return last.value;
}

export function getOverlayTuningSizeValue(tuning, key, zoom) {
  const entry = tuning?.[key];
  return entry ? evaluateZoomCurve(entry, zoom) : 1;
}

function sanitizeAppearanceField(value, low, high, fallback) {
  const number = readNumber(value);
  return round(clamp(number === undefined ? fallback : number, low, high), 2);
}

export function sanitizeWindBarbAppearance(appearance) {
  const source = appearance && typeof appearance === 'object' ? appearance : {};
  return {
    lengthScale: sanitizeAppearanceField(source.lengthScale, MIN_WIND_BARB_LENGTH_SCALE, MAX_WIND_BARB_LENGTH_SCALE,
      WIND_BARB_APPEARANCE_DEFAULTS.lengthScale),
    strokeWidth: sanitizeAppearanceField(source.strokeWidth, MIN_WIND_BARB_STROKE_WIDTH, MAX_WIND_BARB_STROKE_WIDTH,
      WIND_BARB_APPEARANCE_DEFAULTS.strokeWidth),
  };
}

