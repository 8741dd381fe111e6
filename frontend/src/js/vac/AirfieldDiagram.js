// Plan vectoriel d'aérodrome, nord en haut, en texte SVG pour la fiche et le dossier de vol.
// Simple adaptateur du modèle de pistes : dimensions, surfaces, désignations et seuils viennent
// de AirfieldVacManager. Chaque attribut et chaque texte passent par l'échappement.

import { escapeHtml } from '../utils/html.js';
import { wheelDeltaPixels } from '../map/DesktopTrackpadNavigation.js';
import { WheelGestureClassifier } from '../map/WheelGestureClassifier.js';
import {
  POSITION_UNAVAILABLE, aerodromePosition, airfieldOutline, buildAirfieldRunwayModel, defaultSurfaceClass,
  loadAirfieldDiagramElements, osmSurfaceClass, referenceKey,
} from './AirfieldVacManager.js';
import {
  angleOf, extentPointsOf, localFrame, longestRunway, longestSegment, metricExtent, normalOf, plus, rectangle,
  splitAirfieldElements, tagsOf, unit, upright,
} from './AirfieldGeometry.js';

export const DIAGRAM_WIDTH = 1176;
export const DIAGRAM_HEIGHT = 1004;
const MARGIN = 18;
const INNER_WIDTH = DIAGRAM_WIDTH - 2 * MARGIN;
const INNER_HEIGHT = DIAGRAM_HEIGHT - 2 * MARGIN;
const MIN_SPAN_M = 50;
const FIT = 0.93;
const FONT = 'Helvetica,Arial,sans-serif';
const DEFAULT_TAXIWAY_WIDTH_M = 12;
const HELIPAD_MERGE_UNITS = 28;
const THRESHOLD_BAR_MIN_M = 30;
const DIMENSION_TEXT_SIZE = 15;

export const NO_GEOMETRY = 'Aucune géométrie d’aérodrome disponible dans OpenStreetMap.';

const COLOURS = Object.freeze({
  outlineFill: '#cbe3a2', outlineEdge: '#7bb04e',
  runway: { grass: '#6f9e44', paved: '#6f7378' },
  casing: { grass: '#FEFB53', paved: '#ffffff' },
  runwayInk: '#ffffff',
  taxiway: { grass: '#a9cd7d', paved: '#c5c9ce' },
  taxiwayEdge: { grass: '#74a049', paved: '#9aa0a6' },
  ink: '#33502b',
  apron: { grass: '#bcd98f', paved: '#d3d7dc' }, apronEdge: '#9aa6ad',
  building: '#F2A984', buildingEdge: '#000000',
  helipad: '#e08a24', stand: '#2b4b9b',
  sockBands: ['#e2342a', '#ffffff', '#e2342a', '#ffffff', '#e2342a'], sockEdge: '#b5281f',
});

// --- Écriture SVG : tout attribut et tout texte sont échappés ici, nulle part ailleurs. ---

const n1 = (value) => (Math.round(value * 10) / 10).toString();

function tag(name, attributes, content = null) {
  const attrs = Object.entries(attributes)
    .filter(([, value]) => value !== undefined && value !== null)
    .map(([key, value]) => ` ${key}="${escapeHtml(typeof value === 'number' ? n1(value) : value)}"`).join('');
  return content === null ? `<${name}${attrs}/>` : `<${name}${attrs}>${content}</${name}>`;
}

const text = (attributes, value) => tag('text', attributes, escapeHtml(value));
const points = (list) => list.map((p) => `${n1(p.x)},${n1(p.y)}`).join(' ');

// --- Géométrie du plan ---

function projector(reference, extentPoints) {
  const frame = localFrame(reference);
  const { midX, midY, spanX, spanY } = metricExtent(extentPoints, frame, MIN_SPAN_M);
  const scale = Math.min(INNER_WIDTH / spanX, INNER_HEIGHT / spanY) * FIT;
  const project = (p) => {
    const m = frame.toXY(p);
    return { x: MARGIN + INNER_WIDTH / 2 + (m.x - midX) * scale, y: MARGIN + INNER_HEIGHT / 2 + (m.y - midY) * scale };
  };
  return { project, scale };
}

// --- Dessin ---

// Une bande d'une autre surface est au milieu de sa piste de base, dont le texte occupe déjà le
// centre, et une piste plus étroite que le texte ne le contient pas : dans ces deux cas le texte
// passe à côté, à l'encre des voies.
function runwayMarkings(runway, project, scale, baseWidthM) {
  const parts = [];
  const g = runway.way.geometry;
  const a = project(g[0]);
  const b = project(g[g.length - 1]);
  const drawnWidth = runway.widthM * scale;
  if (runway.dimensionText) {
    const along = unit(a, b);
    let aside = 0;
    if (runway.isSurfaceStrip && baseWidthM) aside = (baseWidthM * scale) / 2 + 12;
    else if (drawnWidth < DIMENSION_TEXT_SIZE) aside = drawnWidth / 2 + 12;
    const middle = plus({ x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 }, { x: -along.y, y: along.x }, aside);
    parts.push(text({
      x: middle.x, y: middle.y, 'font-size': DIMENSION_TEXT_SIZE, 'text-anchor': 'middle', 'dominant-baseline': 'central',
      fill: aside ? COLOURS.ink : COLOURS.runwayInk,
      transform: `rotate(${n1(upright(angleOf(a, b)))} ${n1(middle.x)} ${n1(middle.y)})`,
      class: 'airfield-dimension',
    }, runway.dimensionText));
  }
  if (runway.isSurfaceStrip || runway.ends.length !== 2) return parts;
  for (const end of runway.ends) {
    const point = project(end.point);
    const landing = unit(point, project(end.towards));
    const normal = normalOf(landing);
    const drawnDisplacement = end.displacementM * scale;
    const label = plus(point, landing, drawnDisplacement + 14 + drawnWidth * 0.6);
    const size = Math.min(20, drawnWidth / (end.designator.length * 0.62 + 0.1));
    const rotation = angleOf({ x: 0, y: 0 }, landing) + 90;
    parts.push(text({
      x: label.x, y: label.y, 'font-size': size, 'font-weight': 'bold', 'text-anchor': 'middle',
      'dominant-baseline': 'central', fill: COLOURS.runwayInk,
      transform: `rotate(${n1(rotation)} ${n1(label.x)} ${n1(label.y)})`, class: 'airfield-designator',
    }, end.designator));
    if (end.displacementM <= THRESHOLD_BAR_MIN_M) continue;
    const threshold = plus(point, landing, drawnDisplacement);
    const halfBar = (drawnWidth / 2) * 0.9;
    parts.push(tag('line', {
      x1: plus(threshold, normal, halfBar).x, y1: plus(threshold, normal, halfBar).y,
      x2: plus(threshold, normal, -halfBar).x, y2: plus(threshold, normal, -halfBar).y,
      stroke: COLOURS.runwayInk, 'stroke-width': 2.5, class: 'airfield-threshold',
    }));
    const count = Math.max(1, Math.min(4, Math.round(drawnDisplacement / 16)));
    const tip = Math.min(10, drawnDisplacement / (count + 2));
    const arm = halfBar * 0.55;
    for (let i = 1; i <= count; i += 1) {
      const at = plus(point, landing, (drawnDisplacement * i) / (count + 1));
      const back = plus(at, landing, -tip);
      parts.push(tag('polyline', {
        points: points([plus(back, normal, arm), at, plus(back, normal, -arm)]),
        fill: 'none', stroke: COLOURS.runwayInk, 'stroke-width': 1.6,
      }));
    }
  }
  return parts;
}

function windsockShape(at, angleDeg) {
  const bands = [];
  const halfHeight = (x) => 7 - ((7 - 1.4) * x) / 38;
  for (let band = 0; band < 5; band += 1) {
    const x0 = (38 * band) / 5;
    const x1 = (38 * (band + 1)) / 5;
    bands.push(tag('polygon', {
      points: points([{ x: x0, y: -halfHeight(x0) }, { x: x1, y: -halfHeight(x1) }, { x: x1, y: halfHeight(x1) }, { x: x0, y: halfHeight(x0) }]),
      fill: COLOURS.sockBands[band], stroke: COLOURS.sockEdge, 'stroke-width': 0.8,
    }));
  }
  return tag('g', { class: 'airfield-windsock', transform: `translate(${n1(at.x)} ${n1(at.y)}) rotate(${n1(angleDeg)})` }, bands.join(''));
}

function northArrow() {
  const x = MARGIN + INNER_WIDTH - 44;
  const y = MARGIN + 74;
  return tag('g', { class: 'airfield-north' }, [
    text({ x, y: y - 50, 'font-size': 15, 'font-weight': 600, 'text-anchor': 'middle', fill: '#000000' }, 'N'),
    tag('line', { x1: x, y1: y - 30, x2: x, y2: y, stroke: '#000000', 'stroke-width': 2 }),
    tag('polygon', { points: points([{ x, y: y - 42 }, { x: x - 6, y: y - 28 }, { x: x + 6, y: y - 28 }]), fill: '#000000' }),
  ].join(''));
}

export function buildAirfieldDiagramSvg(feature, elements) {
  const reference = aerodromePosition(feature);
  if (!reference) throw new Error(POSITION_UNAVAILABLE);
  const raw = feature?._sourceProperties ?? feature?.properties ?? {};
  // Le contour est celui que le modèle a choisi, le même que sur la carte.
  const outline = airfieldOutline(feature, elements);
  const { runwayWays, taxiways, aprons, helipads: helipadPoints, buildings, windsocks, stands } = splitAirfieldElements(elements, outline);
  const runways = buildAirfieldRunwayModel(feature, runwayWays);
  const fallbackSurface = defaultSurfaceClass(feature);

  const extentPoints = extentPointsOf(outline, runways, taxiways, aprons);
  if (extentPoints.length === 0) throw new Error(NO_GEOMETRY);
  const { project, scale } = projector(reference, extentPoints);

  const parts = [tag('rect', { x: 0, y: 0, width: DIAGRAM_WIDTH, height: DIAGRAM_HEIGHT, fill: '#ffffff' })];
  if (outline) {
    parts.push(tag('polygon', {
      points: points(outline.geometry.map(project)), fill: COLOURS.outlineFill, stroke: COLOURS.outlineEdge,
      'stroke-width': 2.5, class: 'airfield-outline',
    }));
  }
  for (const apron of aprons) {
    const paved = /asphalt|concrete|paved/.test(String(tagsOf(apron).surface ?? '').toLowerCase());
    parts.push(tag('polygon', {
      points: points(apron.geometry.map(project)), fill: COLOURS.apron[paved ? 'paved' : 'grass'],
      stroke: COLOURS.apronEdge, 'stroke-width': 1,
    }));
  }
  const taxiwayClass = (way) => osmSurfaceClass(tagsOf(way).surface) ?? fallbackSurface;
  const taxiwayWidth = (way) => (Number.parseFloat(tagsOf(way).width) || DEFAULT_TAXIWAY_WIDTH_M) * scale;
  const taxiwayLine = (way, stroke, width) => tag('polyline', {
    points: points(way.geometry.map(project)), fill: 'none', stroke, 'stroke-width': width,
    'stroke-linecap': 'round', 'stroke-linejoin': 'round',
  });
  for (const way of taxiways) parts.push(taxiwayLine(way, COLOURS.taxiwayEdge[taxiwayClass(way)], taxiwayWidth(way) + 2));
  for (const way of taxiways) parts.push(taxiwayLine(way, COLOURS.taxiway[taxiwayClass(way)], taxiwayWidth(way)));

  const runwayShape = (runway, growth, extension, fill, className) => {
    const g = runway.way.geometry;
    return tag('polygon', {
      points: points(rectangle(project(g[0]), project(g[g.length - 1]), (runway.widthM * scale) / 2 + growth, extension)),
      fill, class: className,
    });
  };
  for (const runway of runways) {
    if (!runway.isSurfaceStrip) parts.push(runwayShape(runway, 2, 2, COLOURS.casing[runway.surfaceClass], 'airfield-runway-casing'));
  }
  for (const runway of runways) parts.push(runwayShape(runway, 0, 0, COLOURS.runway[runway.surfaceClass], 'airfield-runway'));
  const baseWidths = new Map();
  for (const runway of runways) {
    const key = referenceKey(runway.way);
    if (!runway.isSurfaceStrip && runway.widthM > (baseWidths.get(key) ?? 0)) baseWidths.set(key, runway.widthM);
  }
  for (const runway of runways) parts.push(...runwayMarkings(runway, project, scale, baseWidths.get(referenceKey(runway.way))));

  const helipads = [];
  for (const p of helipadPoints.map(project)) {
    if (!helipads.some((h) => Math.hypot(h.x - p.x, h.y - p.y) < HELIPAD_MERGE_UNITS)) helipads.push(p);
  }
  for (const h of helipads) {
    parts.push(tag('circle', { cx: h.x, cy: h.y, r: 12, fill: '#ffffff', stroke: COLOURS.helipad, 'stroke-width': 2.5 }));
    parts.push(text({ x: h.x, y: h.y, 'font-size': 14, 'font-weight': 'bold', 'text-anchor': 'middle', 'dominant-baseline': 'central', fill: COLOURS.helipad }, 'H'));
  }
  for (const building of buildings) {
    parts.push(tag('polygon', { points: points(building.geometry.map(project)), fill: COLOURS.building, stroke: COLOURS.buildingEdge, 'stroke-width': 0.8 }));
  }

  // Étiquettes de voies et postes partagent une liste : un candidat trop proche est refusé.
  const placed = [];
  const place = (p, gap) => {
    if (placed.some((q) => Math.abs(q.x - p.x) < gap && Math.abs(q.y - p.y) < gap)) return false;
    placed.push(p);
    return true;
  };
  const taxiwaysByRef = new Map();
  for (const way of taxiways) {
    const ref = String(tagsOf(way).ref ?? '').trim();
    if (!ref) continue;
    if (!taxiwaysByRef.has(ref)) taxiwaysByRef.set(ref, []);
    taxiwaysByRef.get(ref).push(way);
  }
  const labels = [...taxiwaysByRef].map(([ref, group]) => ({ ref, segment: longestSegment(group, project) }))
    .filter((label) => label.segment).sort((a, b) => b.segment.length - a.segment.length);
  for (const { ref, segment } of labels) {
    const at = { x: (segment.a.x + segment.b.x) / 2, y: (segment.a.y + segment.b.y) / 2 };
    if (!place(at, 30)) continue;
    parts.push(text({
      x: at.x, y: at.y, 'font-size': 12, 'font-weight': 'bold', 'text-anchor': 'middle', 'dominant-baseline': 'central',
      fill: COLOURS.ink, transform: `rotate(${n1(upright(angleOf(segment.a, segment.b)))} ${n1(at.x)} ${n1(at.y)})`,
      class: 'airfield-taxiway-label',
    }, ref));
  }
  for (const stand of stands) {
    const at = project(stand);
    if (!place(at, 24)) continue;
    const content = [
      tag('rect', { x: at.x - 6.5, y: at.y - 6.5, width: 13, height: 13, rx: 2.5, fill: COLOURS.stand }),
      text({ x: at.x, y: at.y, 'font-size': 13 * 0.82, 'font-weight': 'bold', 'text-anchor': 'middle', 'dominant-baseline': 'central', fill: '#ffffff' }, 'P'),
    ];
    const ref = String(stand.ref ?? '').trim();
    if (ref) content.push(text({ x: at.x + 6.5 + 3, y: at.y, 'font-size': 11, 'font-weight': 'bold', 'dominant-baseline': 'central', fill: COLOURS.ink }, ref));
    parts.push(tag('g', { class: 'airfield-stand' }, content.join('')));
  }

  const longest = longestRunway(runways);
  const sockAngle = longest ? angleOf(project(longest.way.geometry[0]), project(longest.way.geometry[longest.way.geometry.length - 1])) : 0;
  for (const sock of windsocks) parts.push(windsockShape(project(sock), sockAngle));
  parts.push(northArrow());

  const name = String(raw.name ?? '').trim() || String(raw.icaoCode ?? feature?.properties?.icao ?? '').trim();
  return tag('svg', {
    xmlns: 'http://www.w3.org/2000/svg', viewBox: `0 0 ${DIAGRAM_WIDTH} ${DIAGRAM_HEIGHT}`, class: 'airfield-diagram-svg',
    role: 'img', 'aria-label': `Diagramme de l’aérodrome ${name}`, 'font-family': FONT,
  }, parts.join(''));
}

export async function loadAirfieldDiagramSvg(feature) {
  const elements = await loadAirfieldDiagramElements(feature);
  return buildAirfieldDiagramSvg(feature, elements);
}

// --- Zoom et déplacement du plan dans la fiche ---

const MAX_ZOOM = 8;
const BUTTON_STEP = 1.35;
const DOUBLE_CLICK_STEP = 1.65;
const WHEEL_RATE = 0.0025;
const WHEEL_SENSITIVITY = 1.5;

const wheelFactor = (deltaY) => Math.exp(-deltaY * WHEEL_RATE * WHEEL_SENSITIVITY);
const viewNumber = (value) => String(Number(value.toFixed(2)));

export function initAirfieldDiagramZoom(root) {
  const viewport = root?.querySelector?.('.airfield-diagram-viewport');
  const svg = viewport?.querySelector('svg');
  if (!viewport || !svg) return null;
  const numbers = String(svg.getAttribute('viewBox') ?? '').trim().split(/[\s,]+/).map(Number);
  if (numbers.length !== 4 || !numbers.every(Number.isFinite) || numbers[2] <= 0 || numbers[3] <= 0) return null;
  const base = { x: numbers[0], y: numbers[1], w: numbers[2], h: numbers[3] };
  const label = root.querySelector('[data-airfield-zoom-label]');
  let view = { ...base };

  const clampView = (next) => {
    const w = Math.max(base.w / MAX_ZOOM, Math.min(base.w, next.w));
    const h = (w * base.h) / base.w;
    return {
      w, h,
      x: Math.max(base.x, Math.min(base.x + base.w - w, next.x)),
      y: Math.max(base.y, Math.min(base.y + base.h - h, next.y)),
    };
  };
  const render = () => {
    svg.setAttribute('viewBox', [view.x, view.y, view.w, view.h].map(viewNumber).join(' '));
    const zoom = base.w / view.w;
    if (label) label.textContent = `${Math.round(zoom * 100)} %`;
    viewport.classList.toggle('is-zoomed', zoom > 1.001);
  };
  const box = () => {
    const rect = viewport.getBoundingClientRect();
    return { left: rect.left, top: rect.top, width: rect.width || base.w, height: rect.height || base.h };
  };
  // Position d'écran → fraction de la vue.
  const fraction = (clientX, clientY) => {
    const rect = box();
    return { fx: (clientX - rect.left) / rect.width, fy: (clientY - rect.top) / rect.height };
  };
  const zoomAt = (factor, clientX, clientY) => {
    if (!(factor > 0)) return;
    const { fx, fy } = fraction(clientX, clientY);
    const w = view.w / factor;
    const h = (w * base.h) / base.w;
    view = clampView({ x: view.x + fx * view.w - fx * w, y: view.y + fy * view.h - fy * h, w, h });
    render();
  };
  const panBy = (dx, dy) => {
    const rect = box();
    view = clampView({ ...view, x: view.x + (dx * view.w) / rect.width, y: view.y + (dy * view.h) / rect.height });
    render();
  };
  const centre = () => {
    const rect = box();
    return [rect.left + rect.width / 2, rect.top + rect.height / 2];
  };
  const reset = () => {
    view = { ...base };
    render();
  };

  const classifier = new WheelGestureClassifier({
    onWheel: (input) => zoomAt(wheelFactor(input.delta.y), input.clientX, input.clientY),
    onTrackpad: (input) => panBy(input.delta.x, input.delta.y),
  });
  const onWheel = (event) => {
    event.preventDefault();
    const rect = box();
    const delta = wheelDeltaPixels(event, Math.max(rect.width, rect.height));
    if (event.ctrlKey) {
      classifier.reset();
      zoomAt(wheelFactor(delta.y), event.clientX, event.clientY);
    } else {
      classifier.handle(event, delta);
    }
  };
  const onDoubleClick = (event) => {
    event.preventDefault();
    zoomAt(DOUBLE_CLICK_STEP, event.clientX, event.clientY);
  };
  const onButton = (event) => {
    const button = event.target?.closest?.('[data-airfield-zoom]');
    if (!button || !root.contains(button)) return;
    const action = button.getAttribute('data-airfield-zoom');
    if (action === 'reset') reset();
    else if (action === 'in') zoomAt(BUTTON_STEP, ...centre());
    else if (action === 'out') zoomAt(1 / BUTTON_STEP, ...centre());
  };

  // Geste de pointeurs : recommencé à chaque pointeur ajouté ou retiré.
  const pointers = new Map();
  let gesture = null;
  const restart = () => {
    const list = [...pointers.values()];
    gesture = list.length === 0 ? null : { view: { ...view }, start: list.map((p) => ({ ...p })) };
  };
  const onPointerDown = (event) => {
    pointers.set(event.pointerId, { x: event.clientX, y: event.clientY });
    viewport.setPointerCapture?.(event.pointerId);
    restart();
  };
  const onPointerMove = (event) => {
    if (!pointers.has(event.pointerId) || !gesture) return;
    pointers.set(event.pointerId, { x: event.clientX, y: event.clientY });
    const current = [...pointers.values()];
    const rect = box();
    const start = gesture.view;
    if (current.length === 1) {
      const dx = current[0].x - gesture.start[0].x;
      const dy = current[0].y - gesture.start[0].y;
      view = clampView({ ...start, x: start.x - (dx * start.w) / rect.width, y: start.y - (dy * start.h) / rect.height });
    } else if (current.length >= 2 && gesture.start.length >= 2) {
      const [a0, b0] = gesture.start;
      const [a1, b1] = current;
      const startDistance = Math.hypot(b0.x - a0.x, b0.y - a0.y);
      const distance = Math.hypot(b1.x - a1.x, b1.y - a1.y);
      if (!(startDistance > 0) || !(distance > 0)) return;
      const c0 = { x: (a0.x + b0.x) / 2, y: (a0.y + b0.y) / 2 };
      const c1 = { x: (a1.x + b1.x) / 2, y: (a1.y + b1.y) / 2 };
      const worldX = start.x + ((c0.x - rect.left) / rect.width) * start.w;
      const worldY = start.y + ((c0.y - rect.top) / rect.height) * start.h;
      const w = start.w / (distance / startDistance);
      const h = (w * base.h) / base.w;
      view = clampView({ w, h, x: worldX - ((c1.x - rect.left) / rect.width) * w, y: worldY - ((c1.y - rect.top) / rect.height) * h });
    }
    render();
  };
  const onPointerEnd = (event) => {
    if (!pointers.delete(event.pointerId)) return;
    restart();
  };

  const listeners = [
    [viewport, 'wheel', onWheel, { passive: false }],
    [viewport, 'dblclick', onDoubleClick],
    [root, 'click', onButton],
    [viewport, 'pointerdown', onPointerDown],
    [viewport, 'pointermove', onPointerMove],
    [viewport, 'pointerup', onPointerEnd],
    [viewport, 'pointercancel', onPointerEnd],
  ];
  for (const [target, type, handler, options] of listeners) target.addEventListener(type, handler, options);
  render();

  return {
    reset,
    zoomAt,
    destroy() {
      for (const [target, type, handler, options] of listeners) target.removeEventListener(type, handler, options);
      classifier.reset();
      pointers.clear();
      gesture = null;
    },
  };
}
