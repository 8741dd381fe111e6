// Les calques aéronautiques sur la page imprimée, aux tailles du papier : espaces aériens,
// aérodromes, balises, points de report et points chauds, chacun montré seulement quand le réglage
// par zoom le montrerait sur la carte au zoom effectif de la page.

import { APT_ICON_DATA } from '../generated/aptIconData.js';
import { computeAspLabelPlacements } from '../map/AirspaceLabels.js';
import { state } from '../state.js';
import { isOverlayZoomVisible } from '../map/OverlayZoomTuning.js';
import { buildAirportLabelData, styleAirspace } from '../map/OaciTheme.js';
import {
  APT_LABEL_OFFSET, buildAptCanvas, buildNavCanvas, buildNavCardData, buildRppCanvas, navaidKind, POINT_LABEL_COLOR, RPP_LABEL_OFFSET,
} from '../map/PointLabels.js';
import { APT_ICON_IMAGES, currentOverlayZoomTuning, enrichAptStyles } from '../map/VectorGLAeroLayers.js';
import { mmToPrintPx, PRINT_LABEL_SCALE, PRINT_LINE_SCALE, PRINT_OVERLAY_MM } from './PrintSymbolSizes.js';

const INNER_BAND_TYPES = new Set(['TMA', 'CTA', 'CTR', 'ATZ', 'MATZ']);
const NAV_ICON_FILES = Object.freeze({
  'nav-basic': 'basic-navaid', 'nav-vor': 'vor', 'nav-vor-dme': 'vor-dme', 'nav-ndb': 'ndb', 'nav-tacan': 'tacan',
  'nav-dme': 'dme', 'nav-vor-tacan': 'vor-tacan',
});
const NAV_CARD_OFFSET = Object.freeze([26, -18]);
const NDB_CARD_OFFSET = Object.freeze([26, -40]);
const RPP_COLOUR = '#1a2e6c';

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

// Une fois par chargement de page : icônes d'aérodromes et de balises, puis les polices de la page.
// Une icône qui manque laisse son symbole de côté, jamais un autre à sa place.
export function ensurePrintAssetsLoaded() {
  iconsLoading ??= (async () => {
    const loads = [
      ...Object.entries(APT_ICON_IMAGES).map(([name, key]) => [name, APT_ICON_DATA[key]]),
      ...Object.entries(NAV_ICON_FILES).map(([name, file]) => [name, new URL(`../../../data/icones/radio-nav/${file}.png`, import.meta.url).href]),
    ];
    await Promise.all(loads.map(async ([name, url]) => {
      try {
        icons.set(name, await loadImage(url));
      } catch (error) {
        console.warn('[Print] Icône introuvable :', name, error);
      }
    }));
    await globalThis.document?.fonts?.ready;
  })();
  return iconsLoading;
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

// `layers` : [{key, features}] des calques allumés dans l'emprise de la page.
export async function drawPrintOverlays(context, page, layers, { tuning = currentOverlayZoomTuning(), mapSource = null } = {}) {
  const zoom = page.effectiveZoom;
  const shown = (key) => isOverlayZoomVisible(tuning, key, zoom);
  const byKey = new Map((layers ?? []).map(({ key, features }) => [key, features ?? []]));
  if (byKey.has('apt') || byKey.has('nav')) await ensurePrintAssetsLoaded();
  context.save();
  if (byKey.has('asp') && shown('asp')) drawAirspaces(context, page, byKey.get('asp'));
  // Sur OpenTopo, la carte montre les cartouches empilés du thème : pas encore sur le papier.
  if (byKey.has('asp') && shown('asp_label') && mapSource !== 'aip') drawAirspaceLabels(context, page, byKey.get('asp'));
  if (byKey.has('hot') && shown('hot')) drawHotspots(context, page, byKey.get('hot'));
  if (byKey.has('rpp')) drawReportingPoints(context, page, byKey.get('rpp'), { icon: shown('rpp_icon'), label: shown('rpp_label') });
  if (byKey.has('nav')) drawNavaids(context, page, byKey.get('nav'), { icon: shown('nav_icon'), label: shown('nav_label') });
  if (byKey.has('apt')) drawAirports(context, page, byKey.get('apt'), { icon: shown('apt_icon'), label: shown('apt_label') });
  context.restore();
}
