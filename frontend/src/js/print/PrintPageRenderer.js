// Une page de carte à 300 DPI : fond (carte OACI rendue hors écran ou tuiles raster), calques,
// plan vertical, route, annotations, cadre, en-tête et barre d'échelle. Sert au placement comme
// aux pages de carte de la planchette.

import { IGN_OACI_URL, PRINT_Z_OSM, PX_PER_MM, TILE_PROXY } from '../config.js';
import { latLngBounds } from '../map/geometry.js';
import { getAirspacePressCardsForPrint, getEnabledOverlayFeatures } from '../map/VectorOverlayManager.js';
import { renderProtomapsOaci } from '../map/ProtomapsOaciManager.js';
import { createRouteTiming } from '../route/RouteTiming.js';
import { state } from '../state.js';
import {
  activeVerticalPlanProfile, computeVerticalPlanMapSpecs, drawVerticalPlanArrow, drawVerticalPlanLabel,
} from '../terrain/VerticalPlanMapMarkers.js';
import { getAnnotations } from '../tools/AnnotationManager.js';
import { latLonToPixel, pathLengthNM, pixelToLatLon } from '../utils/geo.js';
import { drawAirspacePressCards, drawPrintOverlays } from './PrintOverlayLayer.js';
import {
  graticuleLabel, graticuleStepMinutes, PAGE_MARGIN_MM, scaleBarChoice, scaleBarLabels, tilesCovering,
} from './PrintPages.js';
import { drawPrintRoute } from './PrintRouteLayer.js';
import { getPrintRenderMode, getPrintSourceLabel } from './PrintSource.js';
import { mmToPrintPx, pointsBounds, PRINT_BASEMAP_PIXEL_RATIO, PRINT_LINE_SCALE, PRINT_LABEL_SCALE } from './PrintSymbolSizes.js';

const TILE_PX = 256;
const TILE_TIMEOUT_MS = 20000;
const EARTH_CIRCUMFERENCE_M = 40075016.686;
const CSS_TO_PRINT = 300 / 96;
const VP_PRINT_SCALE = CSS_TO_PRINT * 0.75;
const HEADER_FONT_MM = 2.5;
const HEADER_TOP_MM = 2.5;
const SCALE_BAR_INSET_MM = 2;
const SCALE_BAR_HEIGHT_MM = 1.2;
const SCALE_FONT_MM = 2.4;
const ANNOTATION_BADGES = Object.freeze({
  frequency: { pin: 'COM', colour: '#42d9ff', field: 'frequency', fallback: 'Fréquence' },
  'safe-altitude': { pin: 'ALT', colour: '#ffd44d', field: 'altitudeFt', fallback: 'Altitude sécurité' },
  'report-point': { pin: 'REP', colour: '#ff4fd8', field: 'code', fallback: 'Point de report' },
});

export const TAINTED_CANVAS_MESSAGE = 'Carte illisible pour l’impression : une image venue d’un autre serveur sans autorisation (CORS) '
  + 'rend la page inutilisable ; page non enregistrée.';

// Une tuile lue avec CORS : la toile reste lisible. Sans `crossOrigin` posé avant `src`, une seule
// tuile d'un autre serveur souille la toile et la page ne peut plus être encodée.
export function loadTileImage(url, { ImageClass = globalThis.Image, timeoutMs = TILE_TIMEOUT_MS } = {}) {
  return new Promise((resolve, reject) => {
    const image = new ImageClass();
    const timer = setTimeout(() => {
      image.src = '';
      reject(new Error(`tuile trop lente : ${url}`));
    }, timeoutMs);
    image.crossOrigin = 'anonymous';
    image.decoding = 'async';
    image.onload = () => {
      clearTimeout(timer);
      resolve(image);
    };
    image.onerror = () => {
      clearTimeout(timer);
      reject(new Error(`tuile non chargée : ${url}`));
    };
    image.src = url;
  });
}

// Une toile souillée se dessine mais ne se relit plus : mieux vaut une erreur claire qu'une page
// blanche enregistrée comme réussie.
export function assertCanvasReadable(context) {
  try {
    context.getImageData(0, 0, 1, 1);
  } catch (error) {
    if (error?.name === 'SecurityError') throw new Error(TAINTED_CANVAS_MESSAGE);
    throw error;
  }
}

// Pixels de la page pour le PDF ; une toile souillée malgré tout donne le même message clair.
export function readPagePixels(canvas) {
  const context = canvas.getContext('2d', { alpha: false });
  try {
    return context.getImageData(0, 0, canvas.width, canvas.height);
  } catch (error) {
    if (error?.name === 'SecurityError') throw new Error(TAINTED_CANVAS_MESSAGE);
    throw error;
  }
}

export function rasterTileUrl(source, { z, x, y }) {
  const fill = (template) => template.replace('{z}', z).replace('{x}', x).replace('{y}', y);
  if (source === 'ign') return fill(IGN_OACI_URL);
  if (source === 'sat') return `${TILE_PROXY}/sat/${z}/${y}/${x}`;
  if (source === 'aip') return `${TILE_PROXY}/otm/${z}/${x}/${y}`;
  throw new Error(`Source raster non prise en charge pour l'impression: ${source}`);
}

function createCanvas(width, height) {
  const canvas = globalThis.document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  return canvas;
}

// Libère la mémoire d'une toile dès qu'elle ne sert plus (WebKit la garde sinon jusqu'au ramasse-miettes).
export function releaseCanvas(canvas) {
  if (!canvas) return;
  canvas.width = 0;
  canvas.height = 0;
}

function drawFailedTile(context, x, y) {
  context.fillStyle = '#e8e8e8';
  context.fillRect(x, y, TILE_PX, TILE_PX);
  context.strokeStyle = '#cccccc';
  context.lineWidth = 1;
  context.beginPath();
  context.moveTo(x, y);
  context.lineTo(x + TILE_PX, y + TILE_PX);
  context.moveTo(x + TILE_PX, y);
  context.lineTo(x, y + TILE_PX);
  context.stroke();
}

async function drawRasterBase(context, page, source, services) {
  const cover = tilesCovering(page.bounds, PRINT_Z_OSM);
  const work = services.createCanvas(cover.columns * TILE_PX, cover.rows * TILE_PX);
  try {
    const workContext = work.getContext('2d');
    const urls = cover.tiles.map((tile) => rasterTileUrl(source, tile));
    await Promise.all(cover.tiles.map(async (tile, index) => {
      const x = tile.x * TILE_PX - cover.originX;
      const y = tile.y * TILE_PX - cover.originY;
      try {
        const image = await services.loadTile(urls[index]);
        workContext.drawImage(image, x, y, TILE_PX, TILE_PX);
      } catch {
        drawFailedTile(workContext, x, y);
      }
    }));
    context.drawImage(
      work,
      page.nw.x - cover.originX, page.nw.y - cover.originY, page.se.x - page.nw.x, page.se.y - page.nw.y,
      page.usable.x, page.usable.y, page.usable.width, page.usable.height,
    );
  } finally {
    releaseCanvas(work);
  }
}

async function blobImage(blob) {
  if (typeof globalThis.createImageBitmap === 'function') return globalThis.createImageBitmap(blob);
  const url = URL.createObjectURL(blob);
  try {
    const image = new globalThis.Image();
    image.src = url;
    await image.decode();
    return image;
  } finally {
    URL.revokeObjectURL(url);
  }
}

// Carte OACI hors écran : moitié de la taille utile, densité double, au zoom qui donne l'échelle.
export function oaciRenderRequest(page, scale) {
  const metresPerPixel = (scale * 25.4) / 300 / 1000;
  const zoom = Math.log2((EARTH_CIRCUMFERENCE_M * Math.cos((page.centre.lat * Math.PI) / 180)) / (512 * metresPerPixel));
  return {
    centerLat: page.centre.lat,
    centerLng: page.centre.lng,
    zoom: zoom - Math.log2(PRINT_BASEMAP_PIXEL_RATIO),
    width: Math.round(page.usable.width / PRINT_BASEMAP_PIXEL_RATIO),
    height: Math.round(page.usable.height / PRINT_BASEMAP_PIXEL_RATIO),
    pixelRatio: PRINT_BASEMAP_PIXEL_RATIO,
  };
}

async function drawVectorBase(context, page, scale, services) {
  const blob = await services.renderOaci(oaciRenderRequest(page, scale));
  const image = await blobImage(blob);
  try {
    context.drawImage(image, page.usable.x, page.usable.y, page.usable.width, page.usable.height);
  } finally {
    image.close?.();
  }
}

// Géométrie de la page : surfaces, projection Mercator du zoom 11 vers les pixels imprimés.
export function printPageGeometry(bounds, widthMm, heightMm) {
  const width = Math.round(widthMm * PX_PER_MM);
  const height = Math.round(heightMm * PX_PER_MM);
  const margin = Math.round(PAGE_MARGIN_MM * PX_PER_MM);
  const usable = { x: margin, y: margin, width: width - 2 * margin, height: height - 2 * margin };
  const nw = latLonToPixel(bounds.north, bounds.west, PRINT_Z_OSM);
  const se = latLonToPixel(bounds.south, bounds.east, PRINT_Z_OSM);
  const fx = usable.width / (se.x - nw.x);
  const fy = usable.height / (se.y - nw.y);
  const centre = pixelToLatLon((nw.x + se.x) / 2, (nw.y + se.y) / 2, PRINT_Z_OSM);
  return {
    width, height, margin, usable, nw, se, fx, fy, bounds, centre,
    effectiveZoom: PRINT_Z_OSM + Math.log2(Math.sqrt(fx * fy)),
    project(point) {
      const p = latLonToPixel(point.lat, point.lng, PRINT_Z_OSM);
      return { x: margin + (p.x - nw.x) * fx, y: margin + (p.y - nw.y) * fy };
    },
    unproject(point) {
      return pixelToLatLon(nw.x + (point.x - margin) / fx, nw.y + (point.y - margin) / fy, PRINT_Z_OSM);
    },
  };
}

function drawGraticule(context, page) {
  const stepDeg = graticuleStepMinutes(page.effectiveZoom) / 60;
  const { south, north, west, east } = page.bounds;
  context.save();
  context.globalAlpha = 0.45;
  context.strokeStyle = '#5577aa';
  context.lineWidth = Math.max(0.5, 0.4 * PRINT_LINE_SCALE);
  const lats = [];
  const lngs = [];
  for (let lat = Math.ceil(south / stepDeg) * stepDeg; lat <= north; lat += stepDeg) lats.push(lat);
  for (let lng = Math.ceil(west / stepDeg) * stepDeg; lng <= east; lng += stepDeg) lngs.push(lng);
  context.beginPath();
  for (const lat of lats) {
    const y = page.project({ lat, lng: west }).y;
    context.moveTo(page.usable.x, y);
    context.lineTo(page.usable.x + page.usable.width, y);
  }
  for (const lng of lngs) {
    const x = page.project({ lat: north, lng }).x;
    context.moveTo(x, page.usable.y);
    context.lineTo(x, page.usable.y + page.usable.height);
  }
  context.stroke();
  if (page.effectiveZoom >= 8) {
    context.globalAlpha = 0.65;
    context.fillStyle = '#5577aa';
    context.font = `${9 * PRINT_LABEL_SCALE.graticule}px Arial, sans-serif`;
    context.textBaseline = 'bottom';
    context.textAlign = 'left';
    for (const lat of lats) context.fillText(graticuleLabel(lat, true), page.usable.x + 4, page.project({ lat, lng: west }).y - 2);
    context.textBaseline = 'bottom';
    for (const lng of lngs) context.fillText(graticuleLabel(lng, false), page.project({ lat: south, lng }).x + 4, page.usable.y + page.usable.height - 4);
  }
  context.restore();
}

// Plan vertical : les repères du profil projetés sur la page, en pixels CSS de la page divisés par
// l'échelle des flèches, pour que la mise en page des étiquettes soit celle de la carte.
function verticalPlanItems(page) {
  const plan = state.verticalPlan;
  if (!Array.isArray(state.routePoints) || state.routePoints.length < 2 || (plan?.constraints?.length ?? 0) < 2) return [];
  if (!(pathLengthNM(state.routePoints) > 0)) return [];
  const profile = activeVerticalPlanProfile();
  const printMap = {
    latLngToContainerPoint(latlng) {
      const p = page.project(latlng);
      return { x: p.x / VP_PRINT_SCALE, y: p.y / VP_PRINT_SCALE };
    },
    containerPointToLatLng(point) {
      const [x, y] = Array.isArray(point) ? point : [point.x, point.y];
      return page.unproject({ x: x * VP_PRINT_SCALE, y: y * VP_PRINT_SCALE });
    },
    getZoom: () => page.effectiveZoom,
  };
  return computeVerticalPlanMapSpecs(profile, { map: printMap }).markers;
}

function verticalPlanBoxes(page, markers) {
  const boxes = [];
  for (const spec of markers) {
    const at = page.project(spec.routePoint.latlng);
    const reach = 22 * VP_PRINT_SCALE;
    boxes.push(pointsBounds([at], reach));
    if (spec.label) {
      const width = Math.max(...spec.label.lines.map((line) => line.length)) * 15 * 0.5 * VP_PRINT_SCALE;
      const height = spec.label.lines.length * 17 * VP_PRINT_SCALE;
      const cx = at.x + spec.label.offset.x * VP_PRINT_SCALE;
      const cy = at.y + spec.label.offset.y * VP_PRINT_SCALE;
      boxes.push({ minX: cx - width / 2, minY: cy - height / 2, maxX: cx + width / 2, maxY: cy + height / 2 });
    }
  }
  return boxes;
}

function drawVerticalPlan(context, page, markers) {
  for (const spec of markers) {
    const at = page.project(spec.routePoint.latlng);
    context.save();
    context.translate(at.x, at.y);
    context.scale(VP_PRINT_SCALE, VP_PRINT_SCALE);
    drawVerticalPlanArrow(context, spec.marker.type, spec.routePoint.screenAngleDeg, '#ff00ff');
    if (spec.label) drawVerticalPlanLabel(context, spec.label, null);
    context.restore();
  }
}

function outlinedText(context, text, x, y, colour, outlineWidth) {
  context.lineJoin = 'round';
  context.strokeStyle = '#000000';
  context.lineWidth = outlineWidth;
  context.strokeText(text, x, y);
  context.fillStyle = colour;
  context.fillText(text, x, y);
}

function drawAnnotations(context, page, annotations) {
  const k = CSS_TO_PRINT;
  for (const record of annotations) {
    context.save();
    if (record.type === 'rect') {
      const a = page.project(record.sw);
      const b = page.project(record.ne);
      const x = Math.min(a.x, b.x);
      const y = Math.min(a.y, b.y);
      const w = Math.abs(b.x - a.x);
      const h = Math.abs(b.y - a.y);
      if (record.fillColor) {
        context.fillStyle = record.fillColor;
        context.fillRect(x, y, w, h);
      }
      context.strokeStyle = record.strokeColor ?? '#ff00ff';
      context.lineWidth = (record.weight ?? 5) * k;
      context.strokeRect(x, y, w, h);
    } else if (record.type === 'arrow') {
      const a = page.project(record.from);
      const b = page.project(record.to);
      const width = (record.weight ?? 5) * k;
      const angle = Math.atan2(b.y - a.y, b.x - a.x);
      const head = 4 * width;
      context.strokeStyle = record.strokeColor ?? '#ff00ff';
      context.lineWidth = width;
      context.lineCap = 'round';
      context.beginPath();
      context.moveTo(a.x, a.y);
      context.lineTo(b.x, b.y);
      context.moveTo(b.x - head * Math.cos(angle - 0.45), b.y - head * Math.sin(angle - 0.45));
      context.lineTo(b.x, b.y);
      context.lineTo(b.x - head * Math.cos(angle + 0.45), b.y - head * Math.sin(angle + 0.45));
      context.stroke();
    } else if (record.type === 'text') {
      const at = page.project(record);
      const size = (record.fontSize ?? 14) * k;
      context.font = `bold ${size}px "Barlow Condensed", sans-serif`;
      context.textBaseline = 'top';
      outlinedText(context, String(record.text ?? ''), at.x, at.y, record.strokeColor ?? '#ff00ff', 0.15 * size);
    } else if (ANNOTATION_BADGES[record.type]) {
      drawNoteBadge(context, page.project(record), record, ANNOTATION_BADGES[record.type], k);
    }
    context.restore();
  }
}

function noteMainLine(record, badge) {
  const value = typeof record[badge.field] === 'string' ? record[badge.field] : String(record[badge.field] ?? '');
  const label = record.label ?? '';
  if (record.type === 'safe-altitude') return [label || 'MSA', value ? `${value} ft` : ''].filter(Boolean).join(' ');
  if (record.type === 'report-point') return [value, label].filter(Boolean).join(' ');
  return [label, value].filter(Boolean).join(' ');
}

function drawNoteBadge(context, at, record, badge, k) {
  const main = noteMainLine(record, badge) || badge.fallback;
  const sub = record.note ?? '';
  const badgeWidth = 28 * k;
  const badgeHeight = 20 * k;
  context.font = `bold ${12 * k}px "Barlow Condensed", sans-serif`;
  const width = Math.max(context.measureText(main).width, sub ? context.measureText(sub).width : 0) + 8 * k;
  const height = sub ? 30 * k : badgeHeight;
  context.fillStyle = badge.colour;
  context.fillRect(at.x, at.y - badgeHeight / 2, badgeWidth, badgeHeight);
  context.fillStyle = '#000000';
  context.textAlign = 'center';
  context.textBaseline = 'middle';
  context.fillText(badge.pin, at.x + badgeWidth / 2, at.y);
  context.fillStyle = 'rgba(9,13,20,0.88)';
  context.fillRect(at.x + badgeWidth, at.y - height / 2, width, height);
  context.fillStyle = '#ffffff';
  context.textAlign = 'left';
  context.fillText(main, at.x + badgeWidth + 4 * k, sub ? at.y - 7 * k : at.y);
  if (sub) {
    context.font = `${10 * k}px "Barlow Condensed", sans-serif`;
    context.fillText(sub, at.x + badgeWidth + 4 * k, at.y + 8 * k);
  }
}

const frenchGrouping = (value) => String(Math.round(value)).replace(/\B(?=(\d{3})+(?!\d))/g, ' ');

export function headerTexts({ navName, scale, mapSource, label, date }) {
  const name = String(navName ?? '').trim() || 'Ventrel';
  return {
    left: ['Ventrel', name, `1:${frenchGrouping(scale)}`, getPrintSourceLabel(mapSource)].join('  ·  '),
    centre: date.toLocaleDateString('fr-FR'),
    right: String(label ?? ''),
  };
}

function drawHeader(context, page, request) {
  const texts = headerTexts(request);
  const y = mmToPrintPx(HEADER_TOP_MM);
  context.save();
  context.font = `${mmToPrintPx(HEADER_FONT_MM)}px "Barlow Condensed", sans-serif`;
  context.fillStyle = '#444444';
  context.textBaseline = 'top';
  context.textAlign = 'left';
  context.fillText(texts.left, page.usable.x, y);
  context.textAlign = 'center';
  context.fillText(texts.centre, page.width / 2, y);
  context.textAlign = 'right';
  context.fillText(texts.right, page.usable.x + page.usable.width, y);
  context.restore();
}

// Barre d'échelle dans le coin bas gauche de la surface utile ; rend sa géométrie (pixels imprimés)
// pour les vérifications du dehors.
function drawScaleBar(context, page, scale) {
  const bar = scaleBarChoice(scale);
  const lengthPx = mmToPrintPx(bar.lengthMm);
  const segmentPx = lengthPx / bar.segments;
  const fontPx = mmToPrintPx(SCALE_FONT_MM);
  const pad = mmToPrintPx(1.5);
  context.save();
  context.font = `${fontPx}px "Barlow Condensed", sans-serif`;
  const unitWidth = context.measureText(' NM').width;
  const lastWidth = context.measureText(scaleBarLabels(bar).at(-1).text).width;
  const cardWidth = lengthPx + 2 * pad + lastWidth / 2 + unitWidth;
  const cardHeight = fontPx + mmToPrintPx(SCALE_BAR_HEIGHT_MM) + 3 * pad;
  const left = page.usable.x + mmToPrintPx(SCALE_BAR_INSET_MM);
  const top = page.usable.y + page.usable.height - mmToPrintPx(SCALE_BAR_INSET_MM) - cardHeight;
  context.globalAlpha = 0.88;
  context.fillStyle = '#ffffff';
  context.beginPath();
  if (typeof context.roundRect === 'function') context.roundRect(left, top, cardWidth, cardHeight, mmToPrintPx(1));
  else context.rect(left, top, cardWidth, cardHeight);
  context.fill();
  context.globalAlpha = 1;
  context.strokeStyle = 'rgba(0,0,0,0.25)';
  context.lineWidth = 1;
  context.stroke();
  const barX = left + pad;
  const barY = top + pad + fontPx + pad / 2;
  const barHeight = mmToPrintPx(SCALE_BAR_HEIGHT_MM);
  for (let index = 0; index < bar.segments; index += 1) {
    context.fillStyle = index % 2 === 0 ? '#1d2733' : '#ffffff';
    context.fillRect(barX + index * segmentPx, barY, segmentPx, barHeight);
  }
  context.strokeStyle = '#1d2733';
  context.lineWidth = 1.5;
  context.strokeRect(barX, barY, lengthPx, barHeight);
  context.fillStyle = '#1d2733';
  context.textBaseline = 'bottom';
  context.textAlign = 'center';
  for (let index = 0; index <= bar.segments; index += 1) {
    const x = barX + index * segmentPx;
    context.fillRect(x - 0.75, barY - pad / 2, 1.5, pad / 2 + barHeight);
  }
  for (const label of scaleBarLabels(bar)) context.fillText(label.text, barX + label.index * segmentPx, barY - pad / 2);
  context.textAlign = 'left';
  context.fillText(' NM', barX + lengthPx + lastWidth / 2, barY - pad / 2);
  context.restore();
  return { x: barX, y: barY, lengthPx, totalNm: bar.totalNm };
}

const DEFAULT_SERVICES = Object.freeze({
  renderOaci: renderProtomapsOaci,
  loadTile: (url) => loadTileImage(url),
  overlays: (bounds) => getEnabledOverlayFeatures(latLngBounds([bounds.south, bounds.west], [bounds.north, bounds.east])),
  pressCards: () => getAirspacePressCardsForPrint(),
  annotations: () => getAnnotations(),
  createCanvas,
  now: () => performance.now(),
});
let services = DEFAULT_SERVICES;

// Essais : remplace des services, `null` rend ceux d'origine.
export function setPrintRenderServices(overrides) {
  services = overrides ? { ...DEFAULT_SERVICES, ...overrides } : DEFAULT_SERVICES;
}

// Rend la toile d'une page et ses durées (fond, composition) ; une erreur laisse tomber la page.
export async function renderPrintPage({ bounds, scale, widthMm, heightMm, label, mapSource = state.mapSource, navName = state.currentNavName, date = new Date() }) {
  const page = printPageGeometry(bounds, widthMm, heightMm);
  const canvas = services.createCanvas(page.width, page.height);
  try {
    // Toile opaque : le PNG n'a pas de couche alpha, et le PDF pas de masque à décoder et compresser.
    const context = canvas.getContext('2d', { alpha: false });
    context.fillStyle = '#ffffff';
    context.fillRect(0, 0, page.width, page.height);
    const started = services.now();
    if (getPrintRenderMode(mapSource) === 'oaci-vector') await drawVectorBase(context, page, scale, services);
    else await drawRasterBase(context, page, mapSource, services);
    assertCanvasReadable(context);
    const rendered = services.now();
    context.save();
    context.beginPath();
    context.rect(page.usable.x, page.usable.y, page.usable.width, page.usable.height);
    context.clip();
    if (mapSource === 'aip') drawGraticule(context, page);
    await drawPrintOverlays(context, page, services.overlays(bounds), { scale, mapSource });
    drawAirspacePressCards(context, page, services.pressCards());
    if (state.routeVisible !== false) {
      const markers = verticalPlanItems(page);
      const occupied = verticalPlanBoxes(page, markers);
      drawPrintRoute(context, page, {
        points: Array.isArray(state.routePoints) ? state.routePoints : [],
        alternate: state.alternateAirport,
        timing: createRouteTiming(),
        tickInterval: state.tickInterval,
        hdgPositions: state.hdgPositions,
        alternateHdgPosition: state.alternateHdgPosition,
        occupied,
      });
      drawVerticalPlan(context, page, markers);
    }
    if (state.drawingsVisible !== false) drawAnnotations(context, page, services.annotations() ?? []);
    context.restore();
    context.strokeStyle = '#888888';
    context.lineWidth = 1;
    context.strokeRect(page.usable.x - 0.5, page.usable.y - 0.5, page.usable.width + 1, page.usable.height + 1);
    drawHeader(context, page, { navName, scale, mapSource, label, date });
    const scaleBar = drawScaleBar(context, page, scale);
    assertCanvasReadable(context);
    canvas.__printTimings = { renderMs: rendered - started, composeMs: services.now() - rendered };
    canvas.__printGeometry = { page, scaleBar };
    return canvas;
  } catch (error) {
    releaseCanvas(canvas);
    throw error;
  }
}
