// Réglage des surcouches par zoom : pour chaque élément réglable, sa plage de zoom et sa courbe de
// taille. Corps réduit au besoin des calques GL ; le sous-système des données aéronautiques le
// complète (éditeur, valeurs livrées).

export const APPLY_MAX_ZOOM = 24;
const MIN_STOP_VALUE = 0.01;
const MAX_STOP_VALUE = 64;

const size = (layer, property, factor = 1, kind = 'layout') => ({ layer, kind, property, factor });
const stops = (...pairs) => pairs.map(([zoom, value]) => ({ zoom, value }));
const entry = (layerIds, sizeTargets, minzoom, maxzoom, curve) => ({
  layerIds, sizeTargets, minzoom, maxzoom, stops: curve,
});

// Clés dans l'ordre de la table ; calques limités, cibles de taille et valeurs par défaut.
export const OVERLAY_ZOOM_TUNING_META = {
  asp_label: entry(['asp-label-icon'], [size('asp-label-icon', 'icon-size')], 10, 18.5, stops([10, 0.86], [17, 4])),
  apt_icon: entry(['apt-icon'], [size('apt-icon', 'icon-size')], 5, 13, stops([5, 0.12], [20, 0.499])),
  apt_label: entry(['apt-label-icon'], [size('apt-label-icon', 'icon-size')], 8.5, 19, stops([7.29, 0.14], [16.15, 3])),
  nav_icon: entry(['nav-icon'], [size('nav-icon', 'icon-size')], 8, 18.5, stops([7, 0.5], [18.15, 1])),
  nav_label: entry(['nav-label-icon'], [size('nav-label-icon', 'icon-size')], 8, 18.5, stops([7.13, 0.33], [13, 1])),
  rpp_icon: entry(['rpp-icon'], [size('rpp-icon', 'icon-size')], 9, 18.5, stops([8, 0.3], [10, 0.5], [13, 0.8])),
  rpp_label: entry(
    ['rpp-label-icon'], [size('rpp-label-icon', 'icon-size')], 9, 18.5, stops([8, 0.3], [9.98, 0.91], [13, 1.81]),
  ),
  obs_icon: entry(
    ['obs-icon', 'obs-high-icon'], [size('obs-icon', 'icon-size'), size('obs-high-icon', 'icon-size')], 9, 18.6,
    stops([8.99, 1.76], [17.45, 3]),
  ),
  obs_label: entry(['obs-label'], [size('obs-label', 'text-size')], 9, 18.6, stops([10, 9], [15, 13])),
  obs_wind_icon: entry(
    ['obs-wind-icon'], [size('obs-wind-icon', 'icon-size')], 8, 18.6, stops([7.62, 0.7], [17.45, 3]),
  ),
  obs_wind_label: entry(
    ['obs-wind-label'], [size('obs-wind-label', 'text-size')], 8.5, 18.6, stops([7.58, 5.1], [15.78, 18.7]),
  ),
  act_icon: entry(['act-icon'], [size('act-icon', 'icon-size')], 9, 18.6, stops([9.38, 1.47], [15.1, 2.51])),
  act_label: entry(['act-label'], [size('act-label', 'text-size')], 10, 18.6, stops([10, 9], [15, 13])),
  wind_barb: entry(
    ['weather-pmtiles-wind-barb'], [size('weather-pmtiles-wind-barb', 'icon-size')], 2.5, 20,
    stops([2.5, 0.6], [5.25, 0.64], [20, 1.4]),
  ),
  hot: entry(['hot-outer', 'hot-inner'], [
    size('hot-outer', 'circle-radius', 1, 'paint'), size('hot-outer', 'circle-stroke-width', 0.25, 'paint'),
    size('hot-inner', 'circle-radius', 2.5 / 6, 'paint'),
  ], 7.6, 18.5, stops([7, 9], [13, 9])),
  itv: entry(['itv-line-mandatory', 'itv-line-recommended', 'itv-line-unspecified', 'itv-alt-label'], [
    size('itv-line-mandatory', 'line-width', 1.3, 'paint'), size('itv-line-recommended', 'line-width', 1, 'paint'),
    size('itv-line-unspecified', 'line-width', 1, 'paint'),
  ], 9, 18.5, stops([9, 1.2], [13, 2.4])),
  route_hdg: entry(
    ['route-hdg-icon', 'route-hdg-label-icon'], [], 7.9, 20, stops([7.33, 2.5], [11.5, 1.5], [16.27, 0.1]),
  ),
  route_tick: entry(
    ['route-tick-dot', 'route-tick-icon'], [], 7.9, 20, stops([7.98, 2.8], [11.09, 1.93], [19.78, 0.1]),
  ),
};

export const WIND_BARB_APPEARANCE_DEFAULTS = Object.freeze({ lengthScale: 1.45, strokeWidth: 1.5 });

const copyEntry = ({ minzoom, maxzoom, stops: curve }) => ({
  minzoom, maxzoom, stops: curve.map((stop) => ({ ...stop })),
});

export function createDefaultOverlayZoomTuning() {
  return Object.fromEntries(Object.entries(OVERLAY_ZOOM_TUNING_META).map(([key, meta]) => [key, copyEntry(meta)]));
}

const finite = (value) => (value === null || value === '' ? 0 : Number(value));

function usableEntry(candidate) {
  if (!candidate || typeof candidate !== 'object' || !Array.isArray(candidate.stops)) return null;
  const minzoom = finite(candidate.minzoom);
  const maxzoom = finite(candidate.maxzoom);
  const curve = candidate.stops
    .map((stop) => ({ zoom: finite(stop?.zoom), value: finite(stop?.value) }))
    .filter((stop) => Number.isFinite(stop.zoom) && Number.isFinite(stop.value))
    .map((stop) => ({ zoom: stop.zoom, value: Math.min(MAX_STOP_VALUE, Math.max(MIN_STOP_VALUE, stop.value)) }))
    .sort((a, b) => a.zoom - b.zoom);
  if (!Number.isFinite(minzoom) || !Number.isFinite(maxzoom) || curve.length < 2) return null;
  return { minzoom, maxzoom, stops: curve };
}

// Une entrée gardée valable est reprise, sinon la valeur par défaut de sa clé.
export function sanitizeOverlayZoomTuning(tuning) {
  const source = tuning && typeof tuning === 'object' ? tuning : {};
  return Object.fromEntries(Object.entries(OVERLAY_ZOOM_TUNING_META).map(([key, meta]) => [
    key, usableEntry(source[key]) ?? copyEntry(meta),
  ]));
}

const round = (value, digits) => Math.round(value * 10 ** digits) / 10 ** digits;

export function buildZoomInterpolation(curve, factor = 1, digits = 4) {
  return [
    'interpolate', ['linear'], ['zoom'], ...curve.flatMap((stop) => [stop.zoom, round(stop.value * factor, digits)]),
  ];
}

export function getOverlayZoomRange(entryValue) {
  return { minzoom: entryValue?.minzoom ?? 0, maxzoom: entryValue?.maxzoom ?? APPLY_MAX_ZOOM };
}

const bounded = (value, low, high, fallback) => {
  const number = Number(value);
  return Number.isFinite(number) ? round(Math.min(high, Math.max(low, number)), 2) : fallback;
};

export function sanitizeWindBarbAppearance(appearance) {
  return {
    lengthScale: bounded(appearance?.lengthScale, 0.6, 1.8, WIND_BARB_APPEARANCE_DEFAULTS.lengthScale),
    strokeWidth: bounded(appearance?.strokeWidth, 1.2, 6, WIND_BARB_APPEARANCE_DEFAULTS.strokeWidth),
  };
}

// Provisoire : visible dans la plage de zoom de l'entrée ; sans entrée, toujours visible.
export function isOverlayZoomVisible(tuning, key, zoom) {
  const entryValue = tuning?.[key];
  if (!entryValue) return true;
  const { minzoom, maxzoom } = getOverlayZoomRange(entryValue);
  return zoom >= minzoom && zoom <= maxzoom;
}
