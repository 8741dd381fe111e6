// Calques aéronautiques de l'installateur GL : espaces aériens et leurs couronnes, zones
// réglementées, espace en surbrillance, itinéraires VFR, radiobalises, aérodromes, points de
// report, obstacles, activités, points chauds et les quatre calques d'étiquettes ; propriétés de
// style précalculées, icônes et réglage par zoom.

import { APT_ICON_DATA } from '../generated/aptIconData.js';
import {
  ACTIVITY_COLOR, ACTIVITY_FILTER, ACTIVITY_ICONS, activityIconId, activityIconUrl, activityLabelOffsetExpression,
} from './ActivityZones.js';
import { aerodromeUsageAndSurface, aptCategoryOfType } from './AerodromeTypes.js';
import {
  OBS_DEFAULT_ICON_ID, OBS_DEFAULT_ICON_URL, OBS_DEFAULT_SIZE_PX, OBS_HIGH_FILTER, OBS_HIGH_ICON_ID, OBS_HIGH_ICON_URL,
  OBS_ICON_COLOR, OBS_LABEL_FILTER, OBS_STANDARD_FILTER, OBS_WIND_TURBINE_ICON_ID, OBS_WIND_TURBINE_ICON_URL,
  OBS_WIND_TURBINE_SIZE_PX,
} from './ObstacleIcons.js';
import {
  buildZoomInterpolation,
  createDefaultOverlayZoomTuning,
  evaluateZoomCurve,
  getOverlayZoomRange,
  OVERLAY_ZOOM_TUNING_META,
  sanitizeOverlayZoomTuning,
} from './OverlayZoomTuning.js';
import { addImageOnce, drawCanvas, loadImage } from './VectorGLImages.js';

export const AIRSPACE_RED = '#b32614';
export const ITV_COLOR = '#2e7d32';
const CONTROLLED_BLUE = '#1040b0';
const CLASS_D_NAVY = '#00008b';
const NEUTRAL_GREY = '#aaaaaa';

// Tirets de bordure en largeurs de trait ; null : trait plein.
export const DASH_GROUPS = Object.freeze({
  s: null, d: [6, 3], e: [10, 5], f: [4, 6], tra_tsa: [6, 4], tmz: [2, 6], fir: [16, 6], awy: [10, 6], adiz: [8, 5],
});

const TYPED_STYLES = new Set([
  'PROHIBITED', 'RESTRICTED', 'TRA', 'TSA', 'DANGER', 'ALERT', 'WARNING', 'CTR', 'ATZ', 'MATZ', 'TMA', 'CTA',
  'TMZ', 'RMZ', 'FIR', 'UIR', 'ACC', 'AWY', 'ADIZ',
]);
const RED_BORDER_TYPES = new Set(['PROHIBITED', 'RESTRICTED', 'TRA', 'TSA', 'DANGER', 'ALERT', 'WARNING']);
const CROWN_TYPES = new Set(['CTR', 'ATZ', 'MATZ', 'TMA', 'CTA']);
const CROWN_WIDTH_NM = 0.3;
const CROWN_YIELD_MS = 12;

const upper = (value) => String(value ?? '').toUpperCase();
const inSet = (value, ...items) => items.includes(value);

function airspaceFill(type, cls) {
  if (type === 'PROHIBITED') return [AIRSPACE_RED, 0.45];
  if (inSet(type, 'RESTRICTED', 'TRA', 'TSA', 'DANGER')) return [AIRSPACE_RED, 0];
  if (inSet(type, 'ALERT', 'WARNING')) return [AIRSPACE_RED, 0.1];
  if (inSet(type, 'CTR', 'ATZ', 'MATZ')) return [CONTROLLED_BLUE, 0.2];
  if (inSet(type, 'TMA', 'CTA')) return [CONTROLLED_BLUE, 0];
  if (inSet(type, 'TMZ', 'RMZ')) return [CONTROLLED_BLUE, 0.02];
  if (inSet(type, 'FIR', 'UIR', 'ACC', 'AWY', 'ADIZ')) return ['#000000', 0];
  if (inSet(cls, 'A', 'B')) return [AIRSPACE_RED, 0.06];
  if (cls === 'C') return [CONTROLLED_BLUE, 0.05];
  return [NEUTRAL_GREY, 0];
}

function airspaceBorder(type, cls) {
  if (RED_BORDER_TYPES.has(type)) return [AIRSPACE_RED, type === 'PROHIBITED' ? 2.45 : type === 'RESTRICTED' ? 2.1 : 2];
  if (inSet(type, 'CTR', 'ATZ', 'MATZ', 'TMA', 'CTA', 'TMZ', 'RMZ')) return [CONTROLLED_BLUE, 1.5];
  if (inSet(type, 'FIR', 'UIR', 'ACC')) return ['#000000', 1.2];
  if (type === 'AWY') return ['#555555', 1];
  if (type === 'ADIZ') return [AIRSPACE_RED, 1.5];
  const byClass = {
    A: [AIRSPACE_RED, 2.8], B: [AIRSPACE_RED, 2.8], C: [CONTROLLED_BLUE, 2.2], D: [CLASS_D_NAVY, 2.5],
    E: [CONTROLLED_BLUE, 1], F: [CONTROLLED_BLUE, 0.8],
  };
  return byClass[cls] ?? [NEUTRAL_GREY, 0.6];
}

function dashGroup(type, cls) {
  if (TYPED_STYLES.has(type)) {
    if (inSet(type, 'TRA', 'TSA')) return 'tra_tsa';
    if (inSet(type, 'TMZ', 'RMZ')) return 'tmz';
    if (inSet(type, 'FIR', 'UIR', 'ACC')) return 'fir';
    if (type === 'AWY') return 'awy';
    if (type === 'ADIZ') return 'adiz';
    return 's';
  }
  return { D: 'd', E: 'e', F: 'f' }[cls] ?? 's';
}

export function enrichAspStyles(features, getFilterCategory) {
  for (const feature of features ?? []) {
    const props = (feature.properties ??= {});
    const type = upper(props.type);
    const cls = upper(props.class);
    if (typeof getFilterCategory === 'function') props._fcat = getFilterCategory(feature);
    [props._fc, props._fo] = airspaceFill(type, cls);
    [props._lc, props._lw] = airspaceBorder(type, cls);
    props._dg = dashGroup(type, cls);
    props._pat = 0;
  }
  return features;
}

const pause = () => new Promise((resolve) => setTimeout(resolve, 0));

// Couronnes intérieures des espaces contrôlés : l'espace moins son tampon négatif de 0,3 NM.
export async function computeCrowns(aspGeojson) {
  const turf = globalThis.turf;
  const crowns = [];
  if (typeof turf?.buffer !== 'function' || typeof turf?.difference !== 'function') return {
    type: 'FeatureCollection', features: crowns,
  };
  let clock = Date.now();
  for (const feature of aspGeojson?.features ?? []) {
    const type = upper(feature?.properties?.type);
    if (!CROWN_TYPES.has(type)) continue;
    if (Date.now() - clock > CROWN_YIELD_MS) {
      await pause();
      clock = Date.now();
    }
    try {
      const inner = turf.buffer(feature, -CROWN_WIDTH_NM, { units: 'nauticalmiles', steps: 8 });
      if (!inner?.geometry?.coordinates?.length) continue;
      const crown = turf.difference(turf.featureCollection([feature, inner]));
      if (crown) {
        crown.properties = { ...crown.properties, ...feature.properties, type };
        crowns.push(crown);
      }
    } catch {
      // géométrie invalide : espace sauté
    }
  }
  return { type: 'FeatureCollection', features: crowns };
}

export function enrichAptStyles(features) {
  for (const feature of features ?? []) {
    const props = (feature.properties ??= {});
    const { type, usage, surface, runway } = aerodromeUsageAndSurface(props);
    props._acat = aptCategoryOfType(type);
    props._usage = usage;
    if (surface === 'private') props._apt_icon = 'apt-private';
    else if (surface === 'unpaved') props._apt_icon = `apt-unpaved-${usage === 'mixed' ? 'civil' : usage}`;
    else props._apt_icon = `apt-${surface}-${usage}`;
    const heading = Number(runway?.trueHeading);
    const rotates = surface !== 'heliport' && runway?.trueHeading != null && Number.isFinite(heading);
    props._apt_rot = rotates ? heading - 45 : 0;
  }
  return features;
}

// Nom d'image du moteur → clé de la table des icônes (la même pour la carte et l'impression).
export const APT_ICON_IMAGES = Object.freeze({
  'apt-paved-civil': 'aptPavedCivil', 'apt-paved-military': 'aptPavedMilitary', 'apt-paved-mixed': 'aptPavedMixed',
  'apt-unpaved-civil': 'aptUnpavedCivil', 'apt-unpaved-military': 'aptUnpavedMilitary',
  'apt-unpaved-mixed': 'aptUnpavedMixed',
  'apt-heliport-civil': 'aptHeliportCivil', 'apt-heliport-military': 'aptHeliportMilitary',
  'apt-heliport-mixed': 'aptHeliportMixed',
  'apt-seaplane-civil': 'aptSeaplaneCivil', 'apt-seaplane-military': 'aptSeaplaneMilitary',
  'apt-seaplane-mixed': 'aptSeaplaneMixed',
  'apt-private': 'aptPrivate',
});

const NAV_ICONS = Object.freeze({
  'nav-basic': 'basic-navaid', 'nav-vor': 'vor', 'nav-vor-dme': 'vor-dme', 'nav-ndb': 'ndb', 'nav-tacan': 'tacan',
  'nav-dme': 'dme', 'nav-vor-tacan': 'vor-tacan',
});
const OBSTACLE_ICONS = Object.freeze([
  [OBS_DEFAULT_ICON_ID, OBS_DEFAULT_ICON_URL, OBS_DEFAULT_SIZE_PX],
  [OBS_HIGH_ICON_ID, OBS_HIGH_ICON_URL, OBS_DEFAULT_SIZE_PX],
  [OBS_WIND_TURBINE_ICON_ID, OBS_WIND_TURBINE_ICON_URL, OBS_WIND_TURBINE_SIZE_PX],
]);

const APT_ICON_CANVAS = 128;
const NAV_ICON_CANVAS = 48;

function freshAeroState() {
  return {
    tuning: null,
    aptDiagnostics: new Map(Object.keys(APT_ICON_IMAGES).map((name) => [name, { status: 'pending' }])),
  };
}

let aero = freshAeroState();

const currentTuning = () => aero.tuning ?? createDefaultOverlayZoomTuning();

// Réglage par zoom en vigueur : le dernier donné, sinon les défauts.
export function currentOverlayZoomTuning() {
  return currentTuning();
}

function drawIcon(image, size, fit) {
  return drawCanvas(size, size, (context) => {
    const width = image.naturalWidth || image.width;
    const height = image.naturalHeight || image.height;
    if (!width || !height) throw new Error('image vide');
    if (!fit) {
      context.drawImage(image, 0, 0, size, size);
      return;
    }
    const scale = Math.min(size / width, size / height);
    context.drawImage(image, (size - width * scale) / 2, (size - height * scale) / 2, width * scale, height * scale);
  });
}

function naturalImage(image) {
  const width = image.naturalWidth || image.width;
  const height = image.naturalHeight || image.height;
  if (!width || !height) throw new Error('image vide');
  return { canvas: drawCanvas(width, height, (context) => context.drawImage(image, 0, 0)), width };
}

async function loadAptIcon(map, name) {
  const url = APT_ICON_DATA[APT_ICON_IMAGES[name]];
  const prefix = String(url).slice(0, 32);
  aero.aptDiagnostics.set(name, { status: 'loading', prefix });
  let image;
  try {
    image = await loadImage(url);
  } catch {
    aero.aptDiagnostics.set(name, { status: 'load-error', prefix });
    console.warn('[VectorGL] Icône apt introuvable :', name, prefix);
    return;
  }
  try {
    const canvas = drawIcon(image, APT_ICON_CANVAS, false);
    if (!canvas) throw new Error('toile 2D indisponible');
    addImageOnce(map, name, canvas, { pixelRatio: 1 });
    aero.aptDiagnostics.set(
      name,
      {
        status: 'loaded', width: image.naturalWidth, height: image.naturalHeight, hasImage: map.hasImage(name), prefix,
      },
    );
  } catch (error) {
    aero.aptDiagnostics.set(name, { status: 'draw-error', message: error.message, prefix });
    console.warn('[VectorGL] Icône apt ignorée :', name, error.message);
  }
}

async function loadNavIcon(map, name, file) {
  const url = `data/icones/radio-nav/${file}.png`;
  let image;
  try {
    image = await loadImage(url);
  } catch {
    console.warn('[VectorGL] Icône navaid introuvable :', name, url);
    return;
  }
  try {
    const canvas = drawIcon(image, NAV_ICON_CANVAS, true);
    if (!canvas) throw new Error('toile 2D indisponible');
    addImageOnce(map, name, canvas, { pixelRatio: 1 });
  } catch (error) {
    console.warn('[VectorGL] Icône navaid ignorée :', name, error.message);
  }
}

async function loadNaturalIcon(map, name, url, displayWidth) {
  let image;
  try {
    image = await loadImage(url);
  } catch {
    console.warn('[VectorGL] Icône introuvable :', url);
    return;
  }
  try {
    const { canvas, width } = naturalImage(image);
    if (!canvas) throw new Error('toile 2D indisponible');
    addImageOnce(map, name, canvas, { pixelRatio: width / displayWidth });
  } catch (error) {
    console.warn('[VectorGL] Icône ignorée :', name, error.message);
  }
}

function loadIcons(gl) {
  const map = gl.map;
  const missing = (name) => !map.hasImage(name);
  const loads = [
    ...Object.keys(APT_ICON_IMAGES).filter(missing).map((name) => loadAptIcon(map, name)),
    ...Object.entries(NAV_ICONS).filter(([name]) => missing(name)).map(([name, file]) => loadNavIcon(map, name, file)),
    ...OBSTACLE_ICONS.filter(([name]) => missing(name)).map(([name, url, width]) => loadNaturalIcon(
      map, name, url, width,
    )),
    ...Object.entries(ACTIVITY_ICONS).filter(([activity]) => missing(activityIconId(activity)))
      .map(([activity, { sizePx }]) => loadNaturalIcon(
        map, activityIconId(activity), activityIconUrl(activity), sizePx[0],
      )),
  ];
  return Promise.all(loads).then(() => {});
}

export function createTriangleIcon(size, color, filled) {
  return drawCanvas(size, size, (context) => {
    const height = 0.85 * size;
    const top = (size - height) / 2;
    context.beginPath();
    context.moveTo(size / 2, top);
    context.lineTo(0.9 * size, top + height);
    context.lineTo(0.1 * size, top + height);
    context.closePath();
    if (filled) {
      context.fillStyle = color;
      context.fill();
    }
    context.strokeStyle = color;
    context.lineWidth = 1;
    context.stroke();
  });
}

function hatchRed() {
  return drawCanvas(20, 20, (context) => {
    context.strokeStyle = AIRSPACE_RED;
    context.lineWidth = 1;
    context.globalAlpha = 0.9;
    for (const i of [-20, -10, 0, 10, 20, 30]) {
      context.beginPath();
      context.moveTo(i, 0);
      context.lineTo(i + 20, 20);
      context.stroke();
    }
  });
}

function itvBadge() {
  return drawCanvas(48, 24, (context) => {
    context.fillStyle = ITV_COLOR;
    context.beginPath();
    context.roundRect(1, 1, 46, 22, 11);
    context.fill();
  });
}

function actionClose() {
  return drawCanvas(62, 54, (context) => {
    context.fillStyle = 'rgba(255,255,255,0.01)';
    context.fillRect(0, 0, 62, 54);
  });
}

function registerStaticImages(gl) {
  const map = gl.map;
  const images = [
    ['hatch-red', hatchRed, undefined],
    [
      'itv-alt-badge', itvBadge,
      { pixelRatio: 2, stretchX: [[23, 25]], stretchY: [[11, 13]], content: [12, 3, 36, 21] },
    ],
    ['rpp-tri', () => createTriangleIcon(32, '#1a2e6c', true), { sdf: false }],
    ['airspace-action-close', actionClose, { sdf: false }],
  ];
  for (const [name, draw, options] of images) {
    if (!map.hasImage(name)) addImageOnce(map, name, draw(), options);
  }
}

// Plage et taille d'un calque d'après son entrée de réglage.
function tuned(key, declaration, property, kind = 'layout', factor = 1) {
  const entry = currentTuning()[key];
  const { minzoom, maxzoom } = getOverlayZoomRange(entry);
  const result = { ...declaration, minzoom, maxzoom };
  if (property) result[kind] = { ...result[kind], [property]: buildZoomInterpolation(entry.stops, factor) };
  return result;
}

const HIDDEN = { visibility: 'none' };
const FREE_ICON = { 'icon-allow-overlap': true, 'icon-ignore-placement': true };
const hasText = (property) => ['==', ['typeof', ['get', property]], 'string'];

function labelImageLayer(source, key) {
  return tuned(key, {
    type: 'symbol', source,
    layout: {
      ...HIDDEN, ...FREE_ICON, 'icon-image': ['get', '_img'], 'icon-anchor': 'top-left',
      'icon-offset': ['coalesce', ['get', '_off'], ['literal', [0, 0]]],
      'icon-rotation-alignment': 'viewport', 'icon-pitch-alignment': 'viewport',
    },
  }, 'icon-size');
}

function textLabel(key, textExpression, color, offsetEm, filter) {
  return tuned(key, {
    type: 'symbol', ...(filter ? { filter } : {}),
    layout: {
      ...HIDDEN, 'text-field': textExpression, 'text-font': ['Noto Sans Italic'], 'text-anchor': 'left',
      'text-offset': offsetEm, 'text-optional': true,
    },
    paint: { 'text-color': color },
  }, 'text-size');
}

// Le tableau des décalages met le numéro juste à droite du pictogramme à l'échelle 1 et pour un
// texte de 8 px. Pictogramme et numéro suivent chacun leur courbe de réglage : le décalage suit le
// rapport des deux, sans quoi le numéro mord sur le pictogramme quand celui-ci grandit plus vite.
const ACTIVITY_LABEL_REFERENCE_TEXT_PX = 8;

function activityLabelOffset(tuning) {
  const icon = tuning.act_icon ?? OVERLAY_ZOOM_TUNING_META.act_icon.defaults;
  const text = tuning.act_label ?? OVERLAY_ZOOM_TUNING_META.act_label.defaults;
  const scaleAt = (zoom) => {
    const textPx = evaluateZoomCurve(text, zoom);
    return textPx > 0 ? (evaluateZoomCurve(icon, zoom) * ACTIVITY_LABEL_REFERENCE_TEXT_PX) / textPx : 1;
  };
  const stops = [...(icon.stops ?? []), ...(text.stops ?? [])].map((stop) => stop.zoom).filter(Number.isFinite);
  if (stops.length === 0) return activityLabelOffsetExpression(1);
  // Le rapport de deux droites n'est pas une droite : un échantillon par niveau entre les paliers.
  const low = Math.min(...stops);
  const high = Math.max(...stops);
  const zooms = [...new Set([...stops, ...Array.from({ length: Math.floor(high) - Math.ceil(low) + 1 }, (_, i) => Math.ceil(low) + i)])]
    .sort((a, b) => a - b);
  if (zooms.length < 2) return activityLabelOffsetExpression(scaleAt(low));
  return ['interpolate', ['linear'], ['zoom'], ...zooms.flatMap((zoom) => [zoom, activityLabelOffsetExpression(scaleAt(zoom))])];
}

function declareLayers() {
  const borders = Object.fromEntries(Object.entries(DASH_GROUPS).map(([group, dashes]) => [`asp-line-${group}`, {
    type: 'line', source: 'asp', filter: ['==', ['get', '_dg'], group],
    layout: { ...HIDDEN, 'line-cap': 'butt' },
    paint: {
      'line-color': ['coalesce', ['get', '_lc'], NEUTRAL_GREY], 'line-width': ['coalesce', ['get', '_lw'], 0.6],
      ...(dashes ? { 'line-dasharray': dashes } : {}),
    },
  }]));
  const itvFilter = (status) => ['all', ['==', ['get', 'kind'], 'segment'], ['==', ['get', 'status'], status]];
  return {
    'asp-crown-fill': {
      type: 'fill', source: 'asp-crown', layout: HIDDEN, paint: { 'fill-color': CONTROLLED_BLUE, 'fill-opacity': 0.12 },
    },
    // Les espaces sans teinte (opacité 0 : FIR, TMA, zones R…) ne passent pas au remplissage : le
    // rendu logiciel peignait pour rien plusieurs fois l'écran entier à chaque image.
    'asp-fill': {
      type: 'fill', source: 'asp', filter: ['>', ['coalesce', ['get', '_fo'], 0], 0], layout: HIDDEN,
      paint: {
        'fill-color': ['coalesce', ['get', '_fc'], NEUTRAL_GREY], 'fill-opacity': ['coalesce', ['get', '_fo'], 0],
      },
    },
    'asp-pattern': {
      type: 'fill', source: 'asp', filter: ['==', ['get', '_pat'], 1], layout: HIDDEN,
      paint: { 'fill-pattern': 'hatch-red' },
    },
    'asp-band-d': {
      type: 'line', source: 'asp', filter: ['==', ['get', '_dg'], 'd'], layout: {
        ...HIDDEN, 'line-cap': 'butt', 'line-join': 'round',
      },
      paint: { 'line-color': CLASS_D_NAVY, 'line-width': 14, 'line-opacity': 0.12 },
    },
    ...borders,
    'asp-rz-fill': {
      type: 'fill', source: 'asp-rz', filter: ['==', ['get', 'rT'], 'f'], layout: HIDDEN,
      paint: { 'fill-color': AIRSPACE_RED, 'fill-opacity': 0.25 },
    },
    'asp-pz-line': {
      type: 'line', source: 'asp-pz', layout: HIDDEN,
      paint: { 'line-color': AIRSPACE_RED, 'line-width': 1, 'line-opacity': 0.9 },
    },
    'airspace-highlight-fill': {
      type: 'fill', source: 'airspace-highlight', paint: { 'fill-color': '#39ff14', 'fill-opacity': 0.1 },
    },
    'airspace-highlight-casing': {
      type: 'line', source: 'airspace-highlight', layout: { 'line-join': 'round' },
      paint: { 'line-color': '#0b1a10', 'line-width': 5, 'line-opacity': 0.55 },
    },
    'airspace-highlight-line': {
      type: 'line', source: 'airspace-highlight', layout: { 'line-join': 'round' },
      paint: { 'line-color': '#39ff14', 'line-width': 2.5 },
    },
    'itv-line-mandatory': tuned('itv', {
      type: 'line', source: 'itv', filter: itvFilter('obligatoire'), layout: {
        ...HIDDEN, 'line-cap': 'round', 'line-join': 'round',
      },
      paint: { 'line-color': ITV_COLOR },
    }, 'line-width', 'paint', 1.3),
    'itv-line-recommended': tuned('itv', {
      type: 'line', source: 'itv', filter: itvFilter('recommandé'), layout: { ...HIDDEN, 'line-cap': 'butt' },
      paint: { 'line-color': ITV_COLOR, 'line-dasharray': [5, 2] },
    }, 'line-width', 'paint'),
    'itv-line-unspecified': tuned('itv', {
      type: 'line', source: 'itv', filter: itvFilter('non précisé'), layout: { ...HIDDEN, 'line-cap': 'butt' },
      paint: { 'line-color': ITV_COLOR, 'line-dasharray': [2, 1.6] },
    }, 'line-width', 'paint'),
    'itv-alt-label': tuned('itv', {
      type: 'symbol', source: 'itv', filter: ['all', ['==', ['get', 'kind'], 'segment'], hasText('alt_label')],
      layout: {
        ...HIDDEN, 'symbol-placement': 'line-center', 'icon-image': 'itv-alt-badge', 'icon-text-fit': 'both',
        'icon-text-fit-padding': [
          0.5, 3.5, 0.5, 3.5,
        ], 'text-field': ['get', 'alt_label'], 'text-font': ['Noto Sans Bold'],
        'text-size': 8, 'text-keep-upright': true, 'text-padding': 2,
      },
      paint: { 'text-color': '#ffffff' },
    }),
    'nav-icon': tuned(
      'nav_icon',
      {
        type: 'symbol', source: 'nav',
        layout: { ...HIDDEN, ...FREE_ICON, 'icon-image': ['coalesce', ['get', '_nav_icon'], 'nav-basic'] },
      },
      'icon-size',
    ),
    'apt-icon': tuned('apt_icon', {
      type: 'symbol', source: 'apt',
      layout: {
        ...HIDDEN, ...FREE_ICON, 'icon-image': ['get', '_apt_icon'],
        'icon-rotate': ['coalesce', ['get', '_apt_rot'], 0], 'icon-rotation-alignment': 'map',
      },
    }, 'icon-size'),
    'rpp-icon': tuned(
      'rpp_icon', { type: 'symbol', source: 'rpp', layout: { ...HIDDEN, ...FREE_ICON, 'icon-image': 'rpp-tri' } },
      'icon-size',
    ),
    'obs-icon': tuned(
      'obs_icon',
      {
        type: 'symbol', source: 'obs', filter: OBS_STANDARD_FILTER,
        layout: { ...HIDDEN, ...FREE_ICON, 'icon-image': OBS_DEFAULT_ICON_ID },
      },
      'icon-size',
    ),
    'obs-high-icon': tuned(
      'obs_icon',
      {
        type: 'symbol', source: 'obs', filter: OBS_HIGH_FILTER,
        layout: { ...HIDDEN, ...FREE_ICON, 'icon-image': OBS_HIGH_ICON_ID },
      },
      'icon-size',
    ),
    'obs-label': {
      ...textLabel(
        'obs_label', ['concat', ['to-string', ['get', '_altFt']], ' ft'], OBS_ICON_COLOR, ['literal', [0.7, 0]],
        OBS_LABEL_FILTER,
      ),
      source: 'obs',
    },
    'obs-wind-icon': tuned(
      'obs_wind_icon',
      {
        type: 'symbol', source: 'obs-wind',
        layout: { ...HIDDEN, ...FREE_ICON, 'icon-image': OBS_WIND_TURBINE_ICON_ID },
      },
      'icon-size',
    ),
    'obs-wind-label': {
      ...textLabel('obs_wind_label', ['get', '_label'], OBS_ICON_COLOR, ['literal', [0.7, 0]]), source: 'obs-wind',
    },
    'act-icon': tuned(
      'act_icon',
      {
        type: 'symbol', source: 'act', filter: ACTIVITY_FILTER,
        layout: { ...HIDDEN, ...FREE_ICON, 'icon-image': ['get', '_icon'] },
      },
      'icon-size',
    ),
    'act-label': {
      ...textLabel(
        'act_label', ['get', '_ref'], ACTIVITY_COLOR, activityLabelOffset(currentTuning()),
        ['all', ACTIVITY_FILTER, ['!=', ['coalesce', ['get', '_ref'], ''], '']],
      ),
      source: 'act',
    },
    'hot-outer': withHotPaint(
      {
        type: 'circle', source: 'hot', layout: HIDDEN,
        paint: { 'circle-color': 'rgba(232,160,0,0.4)', 'circle-stroke-color': '#e8a000' },
      },
      'hot-outer',
    ),
    'hot-inner': withHotPaint(
      { type: 'circle', source: 'hot', layout: HIDDEN, paint: { 'circle-color': '#e8a000' } }, 'hot-inner',
    ),
    'asp-label-icon': tuned('asp_label', {
      type: 'symbol', source: 'asp-labels',
      layout: {
        ...HIDDEN, ...FREE_ICON, 'icon-image': ['get', '_img'], 'symbol-placement': 'line-center',
        'icon-rotation-alignment': 'map', 'icon-pitch-alignment': 'map',
      },
    }, 'icon-size'),
    'nav-label-icon': labelImageLayer('nav-labels', 'nav_label'),
    'apt-label-icon': labelImageLayer('apt-labels', 'apt_label'),
    'rpp-label-icon': labelImageLayer('rpp-labels', 'rpp_label'),
  };
}

// Rayon et trait des points chauds suivent les cibles de taille de la clé « hot ».
function withHotPaint(declaration, layerId) {
  const entry = currentTuning().hot;
  const { minzoom, maxzoom } = getOverlayZoomRange(entry);
  const paint = { ...declaration.paint };
  for (const target of OVERLAY_ZOOM_TUNING_META.hot.sizeTargets) {
    if (target.layer === layerId) paint[target.property] = buildZoomInterpolation(entry.stops, target.factor);
  }
  return { ...declaration, minzoom, maxzoom, paint };
}

function applyZoomTuning(gl) {
  const map = gl.map;
  const tuning = currentTuning();
  for (const [key, meta] of Object.entries(OVERLAY_ZOOM_TUNING_META)) {
    const entry = tuning[key] ?? meta.defaults;
    const { minzoom, maxzoom } = getOverlayZoomRange(entry);
    for (const id of meta.layerIds) {
      if (map.getLayer(id)) map.setLayerZoomRange(id, minzoom, maxzoom);
    }
    for (const target of meta.sizeTargets) {
      if (!map.getLayer(target.layer)) continue;
      const value = buildZoomInterpolation(entry.stops, target.factor);
      if (target.kind === 'paint') map.setPaintProperty(target.layer, target.property, value);
      else map.setLayoutProperty(target.layer, target.property, value);
    }
  }
  if (map.getLayer('act-label')) map.setLayoutProperty('act-label', 'text-offset', activityLabelOffset(tuning));
}

function setOverlayZoomTuning(gl, tuning) {
  aero.tuning = sanitizeOverlayZoomTuning(tuning);
  if (gl.isReady()) applyZoomTuning(gl);
}

function getAptIconDiagnostics(gl) {
  const map = gl.map;
  const icons = Object.fromEntries([...aero.aptDiagnostics].map(([name, record]) => [
    name, { ...record, hasImage: Boolean(map?.hasImage(name)) },
  ]));
  return { ready: gl.isReady(), hasMap: Boolean(map), icons };
}

export const aeroLayersFamily = Object.freeze({
  declareLayers,
  registerStaticImages,
  loadIcons,
  applyZoomTuning,
  reset: () => { aero = freshAeroState(); },
  operations: {
    enrichAspStyles: (_gl, features, getFilterCategory) => enrichAspStyles(features, getFilterCategory),
    enrichAptStyles: (_gl, features) => enrichAptStyles(features),
    computeCrowns: (_gl, geojson) => computeCrowns(geojson),
    setOverlayZoomTuning,
    getAptIconDiagnostics,
    createTriangleIcon: (_gl, size, color, filled) => createTriangleIcon(size, color, filled),
  },
});
