// Réglages livrés avec la page : zoom des surcouches, aspect des barbules de vent et ajustements
// de la carte OACI. Tables produites par l'outil de développement depuis l'état de la console ;
// clés et champs en ordre alphabétique, rien ne les réécrit pendant l'exécution.

import { fnv1a32, fnv1a32Hex } from '../utils/hash.js';

const deepFreeze = (value) => {
  if (value && typeof value === 'object') {
    for (const child of Object.values(value)) deepFreeze(child);
    Object.freeze(value);
  }
  return value;
};

export const OVERLAY_ZOOM_TUNING_DEFAULTS = deepFreeze({
  act_icon: { maxzoom: 18.6, minzoom: 9, stops: [{ value: 1.47, zoom: 9.38 }, { value: 2.51, zoom: 15.1 }] },
  act_label: { maxzoom: 18.6, minzoom: 10, stops: [{ value: 9, zoom: 10 }, { value: 13, zoom: 15 }] },
  apt_icon: { maxzoom: 13, minzoom: 5, stops: [{ value: 0.12, zoom: 5 }, { value: 0.499, zoom: 20 }] },
  apt_label: { maxzoom: 19, minzoom: 8.5, stops: [{ value: 0.14, zoom: 7.29 }, { value: 3, zoom: 16.15 }] },
  asp_label: { maxzoom: 18.5, minzoom: 10, stops: [{ value: 0.86, zoom: 10 }, { value: 4, zoom: 17 }] },
  hot: { maxzoom: 18.5, minzoom: 7.6, stops: [{ value: 9, zoom: 7 }, { value: 9, zoom: 13 }] },
  itv: { maxzoom: 18.5, minzoom: 9, stops: [{ value: 1.2, zoom: 9 }, { value: 2.4, zoom: 13 }] },
  nav_icon: { maxzoom: 18.5, minzoom: 8, stops: [{ value: 0.5, zoom: 7 }, { value: 1, zoom: 18.15 }] },
  nav_label: { maxzoom: 18.5, minzoom: 8, stops: [{ value: 0.33, zoom: 7.13 }, { value: 1, zoom: 13 }] },
  obs_icon: { maxzoom: 18.6, minzoom: 9, stops: [{ value: 1.76, zoom: 8.99 }, { value: 3, zoom: 17.45 }] },
  obs_label: { maxzoom: 18.6, minzoom: 9, stops: [{ value: 9, zoom: 10 }, { value: 13, zoom: 15 }] },
  obs_wind_icon: { maxzoom: 18.6, minzoom: 8, stops: [{ value: 0.7, zoom: 7.62 }, { value: 3, zoom: 17.45 }] },
  obs_wind_label: { maxzoom: 18.6, minzoom: 8.5, stops: [{ value: 5.1, zoom: 7.58 }, { value: 18.7, zoom: 15.78 }] },
  route_hdg: {
    maxzoom: 20, minzoom: 7.9,
    stops: [{ value: 2.5, zoom: 7.33 }, { value: 1.5, zoom: 11.5 }, { value: 0.1, zoom: 16.27 }],
  },
  route_tick: {
    maxzoom: 20, minzoom: 7.9,
    stops: [{ value: 2.8, zoom: 7.98 }, { value: 1.93, zoom: 11.09 }, { value: 0.1, zoom: 19.78 }],
  },
  rpp_icon: {
    maxzoom: 18.5, minzoom: 9, stops: [{ value: 0.3, zoom: 8 }, { value: 0.5, zoom: 10 }, { value: 0.8, zoom: 13 }],
  },
  rpp_label: {
    maxzoom: 18.5, minzoom: 9, stops: [{ value: 0.3, zoom: 8 }, { value: 0.91, zoom: 9.98 }, { value: 1.81, zoom: 13 }],
  },
  wind_barb: {
    maxzoom: 20, minzoom: 2.5, stops: [{ value: 0.6, zoom: 2.5 }, { value: 0.64, zoom: 5.25 }, { value: 1.4, zoom: 20 }],
  },
});

export const WIND_BARB_APPEARANCE_TUNING_DEFAULTS = deepFreeze({ lengthScale: 1.45, strokeWidth: 1.5 });

// Par groupe de calques de la carte : plage de zoom, canaux ajustés, calques masqués d'office.
export const OACI_STYLE_OVERRIDES_DEFAULTS = deepFreeze({
  aero: { zoom: [8, 24] },
  'agglo-big': { zoom: [4, 24] },
  'agglo-med': { zoom: [8, 24] },
  city: { zoom: [3, 24] },
  forest: { zoom: [7, 24] },
  glacier: { zoom: [6, 24] },
  hillshade: { ch: { exag: 0.26 }, zoom: [8, 24] },
  'hydro-lake': { zoom: [10.5, 24] },
  'hydro-river': { zoom: [11, 24] },
  'hydro-sea': { zoom: [5, 24] },
  hypso: { zoom: [0, 24] },
  peak: { zoom: [8, 24] },
  rail: { zoom: [6, 24] },
  road1: { zoom: [9, 24] },
  town: { ch: { halow: 0, ts: 0.8 }, hidden: ['place-town'], zoom: [9, 24] },
  village: { zoom: [10.5, 24] },
  water: { zoom: [0, 24] },
  waterway: { zoom: [0, 24] },
});

export { fnv1a32, fnv1a32Hex };

// Empreinte des réglages livrés : un réglage local fait sur d'autres valeurs livrées est écarté.
export const tuningDefaultsBase = fnv1a32Hex(JSON.stringify([
  OVERLAY_ZOOM_TUNING_DEFAULTS, WIND_BARB_APPEARANCE_TUNING_DEFAULTS, OACI_STYLE_OVERRIDES_DEFAULTS,
]));
