// Console de rendu OACI : les réglages livrés (groupes de calques masqués, plages de zoom, tailles
// de texte, relief) posés sur la carte OACI à chaque chargement de son style. Le panneau de la
// console n'est pas encore construit ; sans lui, villes moyennes, villages et routes principales
// s'affichaient dès les petits zooms et encombraient la carte sous les aérodromes.

import {
  AGGLO_LAYERS, HILLSHADE_PAINT, OACI_LABELS, OACI_OVER, OACI_UNDER, PEAK_LAYERS, RAILWAY_LAYERS,
} from '../map/ProtomapsOaciStyle.js';
import { OACI_STYLE_DETACHED_EVENT, OACI_STYLE_READY_EVENT, getOaciMaplibreMap } from '../map/ProtomapsOaciManager.js';
import { OACI_STYLE_OVERRIDES_DEFAULTS } from '../map/tuningDefaults.js';
import { state } from '../state.js';

const DEFAULT_MAX_ZOOM = 24;
const EMPTY_RANGE_STEP = 0.001;

// Propriétés posées par la mise en page ; toutes les autres sont des propriétés de peinture.
const LAYOUT_PROPERTIES = new Set([
  'text-size', 'text-font', 'text-transform', 'text-max-width', 'text-letter-spacing', 'text-anchor', 'text-offset',
]);

// Jeu d'étiquette d'un groupe : police, couleur, échelle du texte, contour et son épaisseur.
const labelChannels = (layer) => ({
  font: { kind: 'font', targets: [[layer, 'text-font']] },
  label: { kind: 'color', targets: [[layer, 'text-color']] },
  ts: { kind: 'scale', targets: [[layer, 'text-size']] },
  halo: { kind: 'color', targets: [[layer, 'text-halo-color']] },
  halow: { kind: 'value', targets: [[layer, 'text-halo-width']] },
});

// Groupes de la console et leurs calques de base. Les canaux des remplissages et des traits
// viendront avec le panneau ; ceux des étiquettes et du relief servent aux réglages livrés.
export const OACI_RENDER_GROUPS = Object.freeze({
  hypso: { layers: ['hypsometric-tint'] },
  hillshade: {
    layers: ['hillshade'],
    channels: {
      exag: { kind: 'value', targets: [['hillshade', 'hillshade-exaggeration']] },
      shadow: { kind: 'color', targets: [['hillshade', 'hillshade-shadow-color']] },
    },
  },
  forest: { layers: ['landcover-wood', 'landuse-wood'] },
  glacier: { layers: ['landcover-ice', 'landcover-ice-outline'] },
  park: { layers: ['park-area', 'park-outline'] },
  urban: { layers: ['landuse-urban', 'landuse-urban-outline'] },
  'agglo-med': { layers: ['landuse-urban-medium'] },
  'agglo-big': { layers: ['landuse-urban-large'] },
  water: { layers: ['water', 'water-outline'] },
  waterway: { layers: ['waterway'] },
  'hydro-lake': { layers: ['water-label-lake'], channels: labelChannels('water-label-lake') },
  'hydro-river': { layers: ['waterway-label'], channels: labelChannels('waterway-label') },
  'hydro-sea': { layers: ['water-label-sea'], channels: labelChannels('water-label-sea') },
  boundary: { layers: ['boundary-country'] },
  rail: { layers: ['railway', 'railway-hatch'] },
  road2: { layers: ['road-secondary'] },
  road1: { layers: ['road-primary-low', 'road-primary-casing', 'road-primary'] },
  aero: {
    layers: [
      'aerodrome-area', 'aerodrome-area-outline', 'aerodrome-runway-fill', 'aerodrome-runway', 'aerodrome-point',
      'aerodrome-label',
    ],
    channels: labelChannels('aerodrome-label'),
  },
  peak: { layers: ['mountain-peak-point', 'mountain-peak-label'], channels: labelChannels('mountain-peak-label') },
  village: { layers: ['place-village', 'place-village-label'], channels: labelChannels('place-village-label') },
  town: { layers: ['place-town', 'place-town-label'], channels: labelChannels('place-town-label') },
  city: { layers: ['place-city', 'place-city-label'], channels: labelChannels('place-city-label') },
});

const clone = (value) => (value === undefined ? undefined : structuredClone(value));

// Valeurs de référence de chaque calque de base, tirées des définitions du style (jamais modifiées).
function buildReferences() {
  const references = new Map();
  for (const layer of [...OACI_UNDER, ...OACI_OVER, ...AGGLO_LAYERS, ...RAILWAY_LAYERS, ...PEAK_LAYERS, ...OACI_LABELS]) {
    references.set(layer.id, {
      minzoom: layer.minzoom ?? 0, maxzoom: layer.maxzoom ?? DEFAULT_MAX_ZOOM,
      paint: clone(layer.paint) ?? {}, layout: clone(layer.layout) ?? {},
    });
  }
  references.set('hypsometric-tint', { minzoom: 0, maxzoom: DEFAULT_MAX_ZOOM, paint: {}, layout: {} });
  references.set('hillshade', {
    minzoom: 0, maxzoom: DEFAULT_MAX_ZOOM,
    paint: { ...HILLSHADE_PAINT }, layout: {},
  });
  return references;
}

const REFERENCES = buildReferences();

// Calques réels d'un calque de base : lui-même, sa copie mondiale et ses copies par pays.
export function concreteLayerIds(map, baseId) {
  const sources = Object.keys(map.getStyle()?.sources ?? {}).filter((id) => id.startsWith('d_'));
  return [baseId, `w_${baseId}`, ...sources.map((source) => `${source}_${baseId}`)].filter((id) => map.getLayer(id));
}

function referenceValue(layerId, property) {
  const reference = REFERENCES.get(layerId);
  if (!reference) return undefined;
  return LAYOUT_PROPERTIES.has(property) ? reference.layout[property] : reference.paint[property];
}

function scaled(value, factor) {
  if (typeof value === 'number') return value * factor;
  if (Array.isArray(value) && value[0] === 'interpolate') {
    return [...value.slice(0, 3), ...value.slice(3).map((item, index) => (
      index % 2 === 1 && typeof item === 'number' ? item * factor : item))];
  }
  return value;
}

function channelValue(kind, override, reference) {
  if (kind === 'scale') return scaled(reference, Number.isFinite(override) ? override : 1);
  if (kind === 'font') {
    const font = override ?? reference;
    return Array.isArray(font) ? font : [font];
  }
  return override ?? reference;
}

function setProperty(map, layerId, property, value) {
  try {
    if (LAYOUT_PROPERTIES.has(property)) map.setLayoutProperty(layerId, property, value);
    else map.setPaintProperty(layerId, property, value);
  } catch {
    // erreur du moteur ignorée : le calque garde sa valeur
  }
}

const defaultHidden = (group) => group.layers.filter((id) => REFERENCES.get(id)?.layout.visibility === 'none');

// Plages de zoom des calques réels, relevées juste après le chargement du style.
export function captureCloneRanges(map) {
  const ranges = new Map();
  for (const group of Object.values(OACI_RENDER_GROUPS)) {
    for (const baseId of group.layers) {
      for (const id of concreteLayerIds(map, baseId)) {
        const layer = map.getLayer(id);
        ranges.set(id, [layer.minzoom ?? 0, layer.maxzoom ?? DEFAULT_MAX_ZOOM]);
      }
    }
  }
  return ranges;
}

export function applyGroup(map, groupId, override = {}, cloneRanges = new Map()) {
  const group = OACI_RENDER_GROUPS[groupId];
  if (!map || !group) return;
  const hidden = new Set(Array.isArray(override.hidden) ? override.hidden : defaultHidden(group));
  for (const baseId of group.layers) {
    const reference = REFERENCES.get(baseId);
    for (const id of concreteLayerIds(map, baseId)) {
      setProperty(map, id, 'visibility', hidden.has(baseId) ? 'none' : 'visible');
      let [low, high] = cloneRanges.get(id) ?? [reference?.minzoom ?? 0, reference?.maxzoom ?? DEFAULT_MAX_ZOOM];
      if (Array.isArray(override.zoom)) {
        low = Math.max(low, override.zoom[0]);
        high = Math.min(high, override.zoom[1]);
      }
      if (!(high > low)) high = low + EMPTY_RANGE_STEP;
      try {
        map.setLayerZoomRange(id, low, high);
      } catch {
        // idem
      }
    }
  }
  for (const [key, { kind, targets }] of Object.entries(group.channels ?? {})) {
    for (const [baseId, property] of targets) {
      const reference = referenceValue(baseId, property);
      if (reference === undefined) continue;
      const value = channelValue(kind, override.ch?.[key], reference);
      for (const id of concreteLayerIds(map, baseId)) setProperty(map, id, property, value);
    }
  }
}

export function applyAllGroups(map, overrides = OACI_STYLE_OVERRIDES_DEFAULTS) {
  const ranges = captureCloneRanges(map);
  for (const groupId of Object.keys(OACI_RENDER_GROUPS)) applyGroup(map, groupId, overrides?.[groupId], ranges);
}

let attached = null;
let listening = false;

function applyWhenOaci() {
  if (attached && state.mapSource === 'oaci') applyAllGroups(attached);
}

function attach(map) {
  if (map === attached) return;
  attached?.off?.('style.load', applyWhenOaci);
  attached = map ?? null;
  if (!attached) return;
  attached.on?.('style.load', applyWhenOaci);
  applyWhenOaci();
}

export function initOaciRenderConsole() {
  if (!listening && globalThis.document) {
    listening = true;
    document.addEventListener(OACI_STYLE_READY_EVENT, (event) => attach(event.detail?.map));
    document.addEventListener(OACI_STYLE_DETACHED_EVENT, () => attach(null));
  }
  const map = getOaciMaplibreMap();
  if (map) attach(map);
}
