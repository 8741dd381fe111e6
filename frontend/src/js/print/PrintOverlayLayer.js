// Les calques aéronautiques sur la page imprimée, aux tailles du papier : espaces aériens et leurs
// bandes R, aérodromes, balises, points de report, obstacles, activités et points chauds, chacun
// montré seulement quand le réglage par zoom le montrerait sur la carte au zoom effectif de la
// page ; puis les cartes d'espace posées par le pilote.

import { APT_ICON_DATA } from '../generated/aptIconData.js';
import { ACTIVITY_COLOR, ACTIVITY_ICONS, activityIconId, activityOf, activityReference } from '../map/ActivityZones.js';
import { buildProhibitedBandsForPrint, buildRestrictedBandsForPrint, computeAspLabelPlacements } from '../map/AirspaceLabels.js';
import { clusterObstacles, obstacleClusterLabel, OBSTACLE_CLUSTER_RADIUS_MM } from '../map/ObstacleClusters.js';
import {
  OBS_DEFAULT_ICON_ID, OBS_DEFAULT_ICON_URL, OBS_DEFAULT_SIZE_PX, OBS_HIGH_ICON_ID, OBS_HIGH_ICON_URL, OBS_ICON_COLOR,
  OBS_WIND_TURBINE_ICON_ID, OBS_WIND_TURBINE_ICON_URL, OBS_WIND_TURBINE_SIZE_PX, obstacleIsVisible, obstacleIsWindTurbine,
} from '../map/ObstacleIcons.js';
import { state } from '../state.js';
import { isOverlayZoomVisible } from '../map/OverlayZoomTuning.js';
import {
  aspLabelWidthMetres, buildAirportLabelData, buildAspLabelCanvas, geoCenter, getFilterCategory, groupAirspaceStacks, styleAirspace,
} from '../map/OaciTheme.js';
import {
  APT_LABEL_OFFSET, buildAptCanvas, buildNavCanvas, buildNavCardData, buildRppCanvas, navaidKind, POINT_LABEL_COLOR, RPP_LABEL_OFFSET,
} from '../map/PointLabels.js';
import { APT_ICON_IMAGES, currentOverlayZoomTuning, enrichAptStyles } from '../map/VectorGLAeroLayers.js';
import {
  boundsOverlap, mmToPrintPx, nmToPrintPxAtReferenceScale, PRINT_LABEL_SCALE, PRINT_LINE_SCALE, PRINT_OVERLAY_MM, PRINT_REFERENCE_SCALE,
} from './PrintSymbolSizes.js';

const INNER_BAND_TYPES = new Set(['TMA', 'CTA', 'CTR', 'ATZ', 'MATZ']);
const NAV_ICON_FILES = Object.freeze({
  'nav-basic': 'basic-navaid', 'nav-vor': 'vor', 'nav-vor-dme': 'vor-dme', 'nav-ndb': 'ndb', 'nav-tacan': 'tacan',
  'nav-dme': 'dme', 'nav-vor-tacan': 'vor-tacan',
});
const NAV_CARD_OFFSET = Object.freeze([26, -18]);
const NDB_CARD_OFFSET = Object.freeze([26, -40]);
const RPP_COLOUR = '#1a2e6c';
const ZONE_BAND_COLOUR = '#b32614';
// Cartouches empilés du thème OpenTopo : ces types, des catégories allumées.
const STACKED_LABEL_CATEGORIES = new Set(['CTR', 'TMA', 'CTA', 'ATZ', 'RESTRICTED', 'DANGER', 'PROHIBITED', 'TRA', 'TMZ', 'RMZ']);
const OBSTACLE_ICONS = Object.freeze({
  [OBS_DEFAULT_ICON_ID]: OBS_DEFAULT_ICON_URL, [OBS_HIGH_ICON_ID]: OBS_HIGH_ICON_URL, [OBS_WIND_TURBINE_ICON_ID]: OBS_WIND_TURBINE_ICON_URL,
});
// Le numéro d'une activité commence juste après son pictogramme ; l'altitude d'un obstacle à
// 0,7 em de son symbole, comme sur la carte.
const ACTIVITY_LABEL_GAP_MM = 0.4;
const OBSTACLE_LABEL_OFFSET_EM = 0.7;
const STACKED_LABEL_GAP_MM = 0.5;

const icons = new Map();
let iconsLoading = null;

function loadImage(url) {
  return new Promise((resolve, reject) => {
    const image = new globalThis.Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error(`icône non chargée : ${url}`));
    image.src = url;
  });
}

// Une fois par chargement de page : icônes d'aérodromes, de balises, d'obstacles et d'activités,
// puis les polices de la page. Une icône qui manque laisse son symbole de côté, jamais un autre à
// sa place.
export function ensurePrintAssetsLoaded() {
  iconsLoading ??= (async () => {
    const loads = [
      ...Object.entries(APT_ICON_IMAGES).map(([name, key]) => [name, APT_ICON_DATA[key], '[Print] Icône introuvable :']),
      ...Object.entries(NAV_ICON_FILES).map(([name, file]) => [
        name, new URL(`../../../data/icones/radio-nav/${file}.png`, import.meta.url).href, '[Print] Icône introuvable :',
      ]),
      ...Object.entries(OBSTACLE_ICONS).map(([name, url]) => [name, url, '[Print] Icône obstacle introuvable :']),
      ...Object.entries(ACTIVITY_ICONS).map(([activity, { url }]) => [activityIconId(activity), url, '[Print] Icône activité introuvable :']),
    ];
    await Promise.all(loads.map(async ([name, url, missing]) => {
      try {
        icons.set(name, await loadImage(url));
      } catch (error) {
        console.warn(missing, name, error);
      }
    }));
    await globalThis.document?.fonts?.ready;
  })();
  return iconsLoading;
}

// Essais : icônes rechargées au prochain appel.
export function _resetPrintAssets() {
  icons.clear();
  iconsLoading = null;
}

const ringsOf = (geometry) => {
  if (geometry?.type === 'Polygon') return [geometry.coordinates];
  if (geometry?.type === 'MultiPolygon') return geometry.coordinates;
  return [];
};

function tracePolygons(context, page, geometry) {
  context.beginPath();
  for (const polygon of ringsOf(geometry)) {
    for (const ring of polygon) {
      ring.forEach(([lng, lat], index) => {
        const p = page.project({ lat, lng });
        if (index === 0) context.moveTo(p.x, p.y);
        else context.lineTo(p.x, p.y);
      });
      context.closePath();
    }
  }
}

function drawAirspaces(context, page, features) {
  for (const feature of features) {
    const style = styleAirspace(feature);
    const props = feature.properties ?? {};
    const type = String(props.type ?? '').toUpperCase();
    context.save();
    tracePolygons(context, page, feature.geometry);
    if (style.fillOpacity > 0) {
      context.globalAlpha = style.fillOpacity;
      context.fillStyle = style.fillColor ?? style.color;
      context.fill('evenodd');
    }
    if (String(props.class ?? '').toUpperCase() === 'D' || INNER_BAND_TYPES.has(type)) {
      // Bande intérieure : un trait large coupé par l'espace lui-même.
      context.save();
      context.clip('evenodd');
      context.globalAlpha = 0.12;
      context.strokeStyle = '#00008b';
      context.lineWidth = 14 * PRINT_LINE_SCALE;
      context.stroke();
      context.restore();
    }
    context.globalAlpha = 1;
    context.strokeStyle = style.color;
    context.lineWidth = (style.weight ?? 1.5) * PRINT_LINE_SCALE;
    context.lineCap = style.lineCap ?? 'butt';
    if (style.dashArray) context.setLineDash(String(style.dashArray).split(',').map((part) => Number(part) * PRINT_LINE_SCALE));
    context.stroke();
    context.restore();
  }
}

// Bande intérieure de chaque zone R, calculée une fois par espace (la géométrie ne change pas).
const restrictedBands = new WeakMap();

function restrictedBandsOf(features) {
  const bands = [];
  for (const feature of features) {
    if (!feature || typeof feature !== 'object') continue;
    if (!restrictedBands.has(feature)) restrictedBands.set(feature, buildRestrictedBandsForPrint([feature]).features);
    bands.push(...restrictedBands.get(feature));
  }
  return bands;
}

// Hachures des zones R (remplissage des seules parties « f ») et traits des zones P, chacune
// quand son filtre est allumé.
function drawZoneBands(context, page, features) {
  context.save();
  if (state.aspFilters?.RESTRICTED === true) {
    context.globalAlpha = 0.25;
    context.fillStyle = ZONE_BAND_COLOUR;
    for (const band of restrictedBandsOf(features)) {
      if (band.properties?.rT !== 'f') continue;
      tracePolygons(context, page, band.geometry);
      context.fill('evenodd');
    }
  }
  if (state.aspFilters?.PROHIBITED === true) {
    context.globalAlpha = 0.9;
    context.strokeStyle = ZONE_BAND_COLOUR;
    context.lineWidth = PRINT_LINE_SCALE;
    for (const band of buildProhibitedBandsForPrint(features).features) {
      tracePolygons(context, page, band.geometry);
      context.stroke();
    }
  }
  context.restore();
}

// Largeur imprimée d'un cartouche empilé : celle qu'il a au 1:500 000, à toutes les échelles.
export function stackedLabelWidthPx() {
  return mmToPrintPx((aspLabelWidthMetres() * 1000) / PRINT_REFERENCE_SCALE);
}

// Sur OpenTopo : les cartouches empilés du thème, centrés sur leur espace. Les espaces de même
// centre (CTR dans sa TMA) donneraient deux cartouches l'un sur l'autre, illisibles : un cartouche
// qui en couvrirait un déjà posé descend juste sous lui.
function drawStackedAirspaceLabels(context, page, features) {
  const labelled = features.filter((feature) => {
    const category = getFilterCategory(feature);
    return STACKED_LABEL_CATEGORIES.has(category) && state.aspFilters?.[category] === true;
  });
  const widthPx = stackedLabelWidthPx();
  const gapPx = mmToPrintPx(STACKED_LABEL_GAP_MM);
  const placed = [];
  for (const stack of groupAirspaceStacks(labelled)) {
    const centre = geoCenter(stack[0].geometry);
    if (!centre) continue;
    const canvas = buildAspLabelCanvas(stack, widthPx);
    if (!canvas) continue;
    const p = page.project({ lat: centre[0], lng: centre[1] });
    const box = { minX: p.x - canvas.width / 2, maxX: p.x + canvas.width / 2, minY: p.y - canvas.height / 2, maxY: p.y + canvas.height / 2 };
    for (let other = placed.find((done) => boundsOverlap(box, done)); other; other = placed.find((done) => boundsOverlap(box, done))) {
      const shift = other.maxY + gapPx - box.minY;
      box.minY += shift;
      box.maxY += shift;
    }
    placed.push(box);
    context.drawImage(canvas, box.minX, box.minY, canvas.width, canvas.height);
  }
}

// Étiquettes des espaces à la place que leur donne la carte, le long de leur plus longue arête.
function drawAirspaceLabels(context, page, features) {
  let placements = [];
  try {
    placements = computeAspLabelPlacements({
      features, projectFn: (lat, lng) => page.project({ lat, lng }), aspFilters: state.aspFilters, scale: PRINT_LABEL_SCALE.airspace,
    });
  } catch (error) {
    // Des étiquettes en moins valent mieux qu'une page perdue.
    console.warn('[Print] étiquettes des espaces non placées :', error);
  }
  for (const { canvas, cx, cy, angleRad } of placements) {
    const width = canvas.__cssWidth * PRINT_LABEL_SCALE.airspace;
    const height = canvas.__cssHeight * PRINT_LABEL_SCALE.airspace;
    context.save();
    context.translate(cx, cy);
    context.rotate(angleRad);
    context.drawImage(canvas, -width / 2, -height / 2, width, height);
    context.restore();
  }
}

const pointOf = (feature) => {
  const [lng, lat] = feature?.geometry?.type === 'Point' ? feature.geometry.coordinates : [];
  return Number.isFinite(lat) && Number.isFinite(lng) ? { lat, lng } : null;
};

function drawIcon(context, image, at, sizePx, rotationDeg = 0) {
  const width = image.naturalWidth || image.width;
  const height = image.naturalHeight || image.height;
  if (!width || !height) return;
  const fit = Math.min(sizePx / width, sizePx / height);
  context.save();
  context.translate(at.x, at.y);
  if (rotationDeg) context.rotate((rotationDeg * Math.PI) / 180);
  context.drawImage(image, (-width * fit) / 2, (-height * fit) / 2, width * fit, height * fit);
  context.restore();
}

function drawLabelCanvas(context, canvas, at, offset, scale) {
  if (!canvas) return;
  const width = canvas.__cssWidth ?? canvas.width;
  const height = canvas.__cssHeight ?? canvas.height;
  context.drawImage(canvas, at.x + offset[0] * scale - (width * scale) / 2, at.y + offset[1] * scale - (height * scale) / 2, width * scale, height * scale);
}

function drawAirports(context, page, features, visible) {
  const size = mmToPrintPx(PRINT_OVERLAY_MM.airportIcon);
  for (const feature of features) {
    const at = pointOf(feature);
    if (!at) continue;
    const p = page.project(at);
    const props = { ...(feature.properties ?? {}) };
    if (!props._apt_icon) enrichAptStyles([{ properties: props }]);
    const image = icons.get(props._apt_icon);
    if (visible.icon && image) drawIcon(context, image, p, size, Number(props._apt_rot) || 0);
    if (visible.label) drawLabelCanvas(context, buildAptCanvas(buildAirportLabelData(props)), p, APT_LABEL_OFFSET, PRINT_LABEL_SCALE.airport);
  }
}

function drawNavaids(context, page, features, visible) {
  const size = mmToPrintPx(PRINT_OVERLAY_MM.navaidIcon);
  for (const feature of features) {
    const at = pointOf(feature);
    if (!at) continue;
    const p = page.project(at);
    const kind = navaidKind(feature.properties?.type);
    const image = icons.get(kind.icon);
    if (visible.icon && image) drawIcon(context, image, p, size);
    if (visible.label) {
      const offset = kind.kind === 'ndb' ? NDB_CARD_OFFSET : NAV_CARD_OFFSET;
      drawLabelCanvas(context, buildNavCanvas(buildNavCardData(feature.properties), POINT_LABEL_COLOR), p, offset, PRINT_LABEL_SCALE.navaid);
    }
  }
}

function drawReportingPoints(context, page, features, visible) {
  const size = mmToPrintPx(PRINT_OVERLAY_MM.reportingPointIcon);
  for (const feature of features) {
    const at = pointOf(feature);
    if (!at) continue;
    const p = page.project(at);
    if (visible.icon) {
      const height = 0.85 * size;
      context.beginPath();
      context.moveTo(p.x, p.y - height / 2);
      context.lineTo(p.x + 0.4 * size, p.y + height / 2);
      context.lineTo(p.x - 0.4 * size, p.y + height / 2);
      context.closePath();
      context.fillStyle = RPP_COLOUR;
      context.fill();
    }
    const name = feature.properties?.name ?? feature.properties?.code;
    if (visible.label && name) drawLabelCanvas(context, buildRppCanvas(String(name)), p, RPP_LABEL_OFFSET, PRINT_LABEL_SCALE.reportingPoint);
  }
}

function drawHotspots(context, page, features) {
  const radius = mmToPrintPx(PRINT_OVERLAY_MM.thermalHotspotRadius);
  for (const feature of features) {
    const at = pointOf(feature);
    if (!at) continue;
    const p = page.project(at);
    context.beginPath();
    context.arc(p.x, p.y, radius, 0, 2 * Math.PI);
    context.fillStyle = 'rgba(232,160,0,0.4)';
    context.fill();
    context.strokeStyle = '#e8a000';
    context.lineWidth = radius / 4;
    context.stroke();
    context.beginPath();
    context.arc(p.x, p.y, (radius * 2.5) / 6, 0, 2 * Math.PI);
    context.fillStyle = '#e8a000';
    context.fill();
  }
}

// Obstacles que la carte montrerait, éoliennes et autres regroupés à part au rayon du papier ; un
// symbole par groupe, puis les altitudes du plus haut au plus bas, une qui en chevaucherait une
// autre déjà posée est laissée.
function drawObstacles(context, page, features, visible) {
  const project = (lat, lng) => page.project({ lat, lng });
  const radiusPx = mmToPrintPx(OBSTACLE_CLUSTER_RADIUS_MM);
  const iconPx = mmToPrintPx(PRINT_OVERLAY_MM.obstacleIcon);
  const turbines = [];
  const others = [];
  for (const feature of features) {
    const properties = feature?.properties ?? {};
    if (!obstacleIsVisible(properties)) continue;
    (obstacleIsWindTurbine(properties) ? turbines : others).push(feature);
  }
  const groups = [];
  if (visible.icon) {
    for (const group of clusterObstacles(others, { project, radiusPx })) {
      groups.push({ ...group, icon: group.high ? OBS_HIGH_ICON_ID : OBS_DEFAULT_ICON_ID, sizePx: iconPx, label: visible.label });
    }
  }
  if (visible.windIcon) {
    const sizePx = (iconPx * OBS_WIND_TURBINE_SIZE_PX) / OBS_DEFAULT_SIZE_PX;
    for (const group of clusterObstacles(turbines, { project, radiusPx })) {
      groups.push({ ...group, icon: OBS_WIND_TURBINE_ICON_ID, sizePx, label: visible.windLabel });
    }
  }
  for (const group of groups) {
    const image = icons.get(group.icon);
    if (image) drawIcon(context, image, project(group.lat, group.lng), group.sizePx);
  }
  const fontPx = mmToPrintPx(PRINT_OVERLAY_MM.windTurbineAltitudeFont);
  context.save();
  context.font = `italic ${fontPx}px 'Barlow Condensed', sans-serif`;
  context.fillStyle = OBS_ICON_COLOR;
  context.textAlign = 'left';
  context.textBaseline = 'middle';
  const placed = [];
  const highestFirst = groups.filter((group) => group.label && obstacleClusterLabel(group))
    .sort((a, b) => b.altFt - a.altFt);
  for (const group of highestFirst) {
    const text = obstacleClusterLabel(group);
    const p = project(group.lat, group.lng);
    const x = p.x + group.sizePx / 2 + OBSTACLE_LABEL_OFFSET_EM * fontPx;
    const box = { minX: x, minY: p.y - fontPx / 2, maxX: x + context.measureText(text).width, maxY: p.y + fontPx / 2 };
    if (placed.some((other) => boundsOverlap(box, other))) continue;
    placed.push(box);
    context.fillText(text, x, p.y);
  }
  context.restore();
}

// Pictogramme de l'activité à 0,11 mm par pixel d'icône, sa référence AIP juste à sa droite.
function drawActivities(context, page, features, visible) {
  const fontPx = mmToPrintPx(PRINT_OVERLAY_MM.activityLabelFont);
  context.save();
  context.font = `italic ${fontPx}px sans-serif`;
  context.fillStyle = ACTIVITY_COLOR;
  context.textAlign = 'left';
  context.textBaseline = 'middle';
  for (const feature of features) {
    const at = pointOf(feature);
    const activity = activityOf(feature?.properties);
    if (!at || !activity) continue;
    const p = page.project(at);
    const [widthPx, heightPx] = ACTIVITY_ICONS[activity].sizePx.map((iconPx) => mmToPrintPx(iconPx * PRINT_OVERLAY_MM.activityMmPerIconPx));
    const image = icons.get(activityIconId(activity));
    if (visible.icon && image) context.drawImage(image, p.x - widthPx / 2, p.y - heightPx / 2, widthPx, heightPx);
    const reference = activityReference(feature.properties);
    if (visible.label && reference) context.fillText(reference, p.x + widthPx / 2 + mmToPrintPx(ACTIVITY_LABEL_GAP_MM), p.y);
  }
  context.restore();
}

// Cartes d'espace posées par le pilote, chacune à sa largeur au 1:500 000, centrée sur sa place.
export function drawAirspacePressCards(context, page, cards) {
  for (const card of cards ?? []) {
    const lat = Number(card?.latlng?.lat);
    const lng = Number(card?.latlng?.lng);
    const { canvas } = card ?? {};
    if (!Number.isFinite(lat) || !Number.isFinite(lng) || !canvas?.width || !canvas?.height) continue;
    const width = nmToPrintPxAtReferenceScale(card.widthNm);
    const height = (width * canvas.height) / canvas.width;
    const p = page.project({ lat, lng });
    context.drawImage(canvas, p.x - width / 2, p.y - height / 2, width, height);
  }
}

// `layers` : [{key, features}] des calques allumés dans l'emprise de la page.
export async function drawPrintOverlays(context, page, layers, { tuning = currentOverlayZoomTuning(), mapSource = null } = {}) {
  const zoom = page.effectiveZoom;
  const shown = (key) => isOverlayZoomVisible(tuning, key, zoom);
  const byKey = new Map((layers ?? []).map(({ key, features }) => [key, features ?? []]));
  if (['apt', 'nav', 'obs', 'act'].some((key) => byKey.has(key))) await ensurePrintAssetsLoaded();
  context.save();
  if (byKey.has('asp') && shown('asp')) {
    drawAirspaces(context, page, byKey.get('asp'));
    drawZoneBands(context, page, byKey.get('asp'));
  }
  if (byKey.has('asp') && shown('asp_label')) {
    if (mapSource === 'aip') drawStackedAirspaceLabels(context, page, byKey.get('asp'));
    else drawAirspaceLabels(context, page, byKey.get('asp'));
  }
  if (byKey.has('obs')) {
    drawObstacles(context, page, byKey.get('obs'), {
      icon: shown('obs_icon'), label: shown('obs_label'), windIcon: shown('obs_wind_icon'), windLabel: shown('obs_wind_label'),
    });
  }
  if (byKey.has('act')) drawActivities(context, page, byKey.get('act'), { icon: shown('act_icon'), label: shown('act_label') });
  if (byKey.has('hot') && shown('hot')) drawHotspots(context, page, byKey.get('hot'));
  if (byKey.has('rpp')) drawReportingPoints(context, page, byKey.get('rpp'), { icon: shown('rpp_icon'), label: shown('rpp_label') });
  if (byKey.has('nav')) drawNavaids(context, page, byKey.get('nav'), { icon: shown('nav_icon'), label: shown('nav_label') });
  if (byKey.has('apt')) drawAirports(context, page, byKey.get('apt'), { icon: shown('apt_icon'), label: shown('apt_label') });
  context.restore();
}
