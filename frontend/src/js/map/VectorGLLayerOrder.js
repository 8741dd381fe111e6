// Ids des calques de l'application et ordre dans lequel une passe les pose, du bas vers le haut.
// Les styles viennent des familles de calques ; ici, seulement les ids, l'ordre et les déplacements.

export const VAC_LAYERS = [
  'vac-area-fill', 'vac-area-line', 'vac-twy-casing', 'vac-twy-fill', 'vac-rwy-casing', 'vac-rwy-fill',
  'vac-thr', 'vac-helipad-circle', 'vac-building-fill', 'vac-building-line', 'vac-windsock', 'vac-parking',
  'vac-label-rwy', 'vac-label-dim', 'vac-label-twy', 'vac-label-helipad',
];

// Un calque de bordure par groupe de tirets.
const ASP_DASH_GROUP_KEYS = ['s', 'd', 'e', 'f', 'tra_tsa', 'tmz', 'fir', 'awy', 'adiz'];
export const ASP_LINE_LAYERS = ASP_DASH_GROUP_KEYS.map((group) => `asp-line-${group}`);

export const ASP_BASE_LAYERS = ['asp-crown-fill', 'asp-fill', 'asp-pattern', 'asp-band-d', ...ASP_LINE_LAYERS];
const ZONE_LAYERS = ['asp-rz-fill', 'asp-pz-line'];
const HIGHLIGHT_LAYERS = ['airspace-highlight-fill', 'airspace-highlight-casing', 'airspace-highlight-line'];

export const ITV_LAYERS = ['itv-line-mandatory', 'itv-line-recommended', 'itv-line-unspecified', 'itv-alt-label'];

const POINT_LAYERS = [
  'nav-icon', 'apt-icon', 'rpp-icon', 'obs-icon', 'obs-high-icon', 'obs-label', 'obs-wind-icon', 'obs-wind-label',
  'act-icon', 'act-label', 'hot-outer', 'hot-inner',
];

const LABEL_IMAGE_LAYERS = ['asp-label-icon', 'nav-label-icon', 'apt-label-icon', 'rpp-label-icon'];

export const WEATHER_ISOBAR_LAYERS = ['weather-pmtiles-isobar-line', 'weather-pmtiles-isobar-label', 'weather-pmtiles-pressure-center'];
export const WEATHER_WIND_LAYERS = ['weather-pmtiles-wind-barb', 'weather-pmtiles-wind-label'];
export const WEATHER_TEMPERATURE_LAYERS = ['weather-pmtiles-temperature-label'];
export const WEATHER_LABEL_LAYERS = [...WEATHER_ISOBAR_LAYERS, ...WEATHER_WIND_LAYERS, ...WEATHER_TEMPERATURE_LAYERS];

export const ROUTE_HALO_LAYER = 'route-line-halo';
export const ROUTE_HIT_LINE_LAYER = 'route-hit-line';
export const ROUTE_HIT_WP_LAYER = 'route-hit-wp';
// Flèches et altitudes du plan vertical le long de la route.
export const ROUTE_VERTICAL_PLAN_LAYER = 'route-vp-icon';
export const ROUTE_LAYERS = [
  ROUTE_HALO_LAYER, 'route-line', 'route-alt-line', 'route-tick-dot', 'route-wp-start', 'route-wp-start-magenta',
  'route-wp-mid', 'route-wp-mid-magenta', 'route-wp-end-base', 'route-wp-end-yellow', 'route-wp-end-dot',
  'route-hdg-icon', 'route-hdg-label-icon', 'route-tick-icon', ROUTE_VERTICAL_PLAN_LAYER, ROUTE_HIT_LINE_LAYER,
  ROUTE_HIT_WP_LAYER,
];

const PRESS_CARD_LAYERS = ['airspace-press-card-icon', 'airspace-press-card-action-close'];

// Étapes d'une installation, dans l'ordre : « add » pose les calques déclarés par les familles,
// « archives » laisse les familles poser leurs calques d'archives météo, « moveBelow » glisse des
// calques juste sous une cible (seulement quand les deux existent).
export const LAYER_INSTALL_STEPS = [
  { kind: 'add', layers: VAC_LAYERS },
  { kind: 'add', layers: [...ASP_BASE_LAYERS, ...ZONE_LAYERS, ...HIGHLIGHT_LAYERS] },
  { kind: 'add', layers: ITV_LAYERS },
  { kind: 'add', layers: POINT_LAYERS },
  { kind: 'archives' },
  { kind: 'add', layers: LABEL_IMAGE_LAYERS },
  { kind: 'add', layers: ROUTE_LAYERS },
  { kind: 'moveBelow', target: ROUTE_HALO_LAYER, layers: ['apt-icon', 'apt-label-icon', ...WEATHER_LABEL_LAYERS] },
  { kind: 'add', layers: PRESS_CARD_LAYERS },
  // Les schémas d'aérodrome reposent sur le fond, sous tous les calques opérationnels.
  { kind: 'moveBelow', target: 'asp-crown-fill', layers: VAC_LAYERS },
];
