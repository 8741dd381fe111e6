// Menu circulaire : un anneau de secteurs à icônes, puis des couronnes de pastilles pour les niveaux
// plus profonds. Ne sait rien de la carte : il dessine l'arbre reçu et appelle l'action choisie.
// Tout le SVG (couronnes comprises) est bâti à l'ouverture ; ouvrir une couronne ne fait que changer
// des classes, si bien que l'élément sous le pointeur n'est jamais remplacé.

import { t } from '../i18n.js';

const SVG_NS = 'http://www.w3.org/2000/svg';

// Unités SVG : une unité vaut un pixel CSS avant mise à l'échelle.
export const RADIAL_GEOMETRY = Object.freeze({
  size: 640,
  center: 320,
  hubRadius: 58,
  ringInner: 66,
  ringOuter: 134,
  dotRings: Object.freeze([168, 216, 286]),
  dotRadii: Object.freeze([21, 18, 19]),
  dotSpacingDeg: 26,
});

const ARC_FACTOR = 3.63;
// Pastille de texte : capsule de 1,85 rayon de part et d'autre, espacées de 0,7 rayon.
const CAPSULE_HALF = 1.85;
const CAPSULE_GAP = 0.7;
const CAPSULE_PADDING = 0.42;
const ICON_GRID = 24;
const SECTOR_ICON_PX = 40;
const SECTOR_MARK_INSET = 11;
const SECTOR_MARK_RADIUS = 2.2;
const DOT_MARK_RADIUS = 1.9;
const DOT_DELAY_MS = 22;
const EDGE_MARGIN_PX = 6;
const STATES = new Set(['enabled', 'disabled', 'active']);

const image = (file, plate) => Object.freeze({ image: new URL(`../../img/${file}`, import.meta.url).href, plate });
const stroke = (...shapes) => Object.freeze({ shapes: Object.freeze(shapes) });
const path = (d) => ['path', { d }];

// Dessins au trait sur une grille de 24 ; images pour les plaques d'aérodrome et deux pictogrammes.
export const ICONS = Object.freeze({
  weather: stroke(
    ['circle', { cx: 8.5, cy: 8.5, r: 3.2 }],
    path('M8.5 2.2v1.3M2.2 8.5h1.3M4 4l.9.9M13 4l-.9.9'),
    path('M9.5 20h8.2a3.6 3.6 0 0 0 .3-7.2 5 5 0 0 0-9.4 1.1A3.1 3.1 0 0 0 9.5 20z'),
  ),
  meteogram: stroke(
    path('M4 3.5v16.5h16.5'),
    path('M7 15.5l3.4-4.5 3.2 2.4 4.9-6.6'),
    path('M8 20v-1.8M12 20v-2.6M16 20v-1.4'),
  ),
  weatherLayers: stroke(
    path('M12 3.8l8.4 4.2-8.4 4.2-8.4-4.2z'),
    path('M3.6 12.2l8.4 4.2 8.4-4.2'),
    path('M3.6 16.2l8.4 4.2 8.4-4.2'),
  ),
  cloud: stroke(path('M7.2 19h10.2a4 4 0 0 0 .5-8 5.9 5.9 0 0 0-11.3 1.6A3.2 3.2 0 0 0 7.2 19z')),
  isobars: stroke(
    ['ellipse', { cx: 12, cy: 12, rx: 9.2, ry: 6.4 }],
    ['ellipse', { cx: 12, cy: 12, rx: 5.6, ry: 3.8 }],
    ['circle', { cx: 12, cy: 12, r: 1.3 }],
  ),
  wind: stroke(
    path('M3 9h10.5a2.8 2.8 0 1 0-2.8-2.8'),
    path('M3 13h14.5a2.8 2.8 0 1 1-2.8 2.8'),
    path('M3 17h6'),
  ),
  temperature: stroke(
    path('M10 4.2a2 2 0 0 1 4 0v9.3a4 4 0 1 1-4 0z'),
    path('M12 9v7.5'),
  ),
  // Piste vue en fuyante, axe en tirets.
  airfield: stroke(
    path('M6.5 21 10.3 3h3.4l3.8 18z'),
    path('M12 6v1.8M12 10.4v2.2M12 15.4v2.8'),
  ),
  waypoint: stroke(
    path('M12 21s-6.4-6.1-6.4-10.9a6.4 6.4 0 0 1 12.8 0C18.4 14.9 12 21 12 21z'),
    ['circle', { cx: 12, cy: 10.1, r: 2.3 }],
  ),
  airspace: stroke(
    ['rect', { x: 2.2, y: 6.2, width: 19.6, height: 11.6, rx: 1.6, 'stroke-dasharray': '2.2 1.7' }],
    ['text', { x: 12, y: 12.3, 'font-size': 7.4, 'text-anchor': 'middle', 'dominant-baseline': 'central' }, 'CDR'],
  ),
  info: stroke(
    ['circle', { cx: 12, cy: 12, r: 9 }],
    path('M12 11v6'),
    ['circle', { cx: 12, cy: 7.6, r: 0.4 }],
  ),
  waypointAdd: stroke(
    path('M10 20.5s-5.6-5.3-5.6-9.5a5.6 5.6 0 0 1 11.2 0c0 4.2-5.6 9.5-5.6 9.5z'),
    ['circle', { cx: 10, cy: 11, r: 1.9 }],
    path('M18.6 2.8v6M15.6 5.8h6'),
  ),
  routeInsert: stroke(
    path('M3.5 18.5 9.5 8l11 3.5'),
    ['circle', { cx: 9.5, cy: 8, r: 2 }],
    path('M16.5 15v6M13.5 18h6'),
  ),
  close: stroke(path('M6.5 6.5l11 11M17.5 6.5l-11 11')),
  weatherView: image('icon-meteoview.png', false),
  metar: image('icon-metar.png', false),
  departure: image('icon-departure.png', true),
  arrival: image('icon-arrival.png', true),
  alternate: image('icon-alternate.png', true),
});

// --- Géométrie -----------------------------------------------------------------------------------

const radians = (degrees) => (degrees * Math.PI) / 180;
const degrees = (value) => (value * 180) / Math.PI;
const fixed = (value) => Number(value.toFixed(3));

// Secteur i sur n : le premier en haut, puis dans le sens des aiguilles d'une montre.
export function sectorAngles(index, count) {
  const span = 360 / count;
  const mid = -90 + index * span;
  return { start: mid - span / 2, mid, end: mid + span / 2, span };
}

// Le SVG a l'axe des y vers le bas : −90° est en haut.
export function polarPoint(radius, angleDeg, center = RADIAL_GEOMETRY.center) {
  const angle = radians(angleDeg);
  return { x: fixed(center + radius * Math.cos(angle)), y: fixed(center + radius * Math.sin(angle)) };
}

// Arc de startDeg à endDeg ; un tour entier se coupe en deux (un arc aux extrémités confondues
// ne se dessine pas).
function arcTo(radius, startDeg, endDeg, sweep, center) {
  const span = Math.abs(endDeg - startDeg);
  if (span >= 360 - 1e-9) {
    const half = (startDeg + endDeg) / 2;
    return arcTo(radius, startDeg, half, sweep, center) + arcTo(radius, half, endDeg, sweep, center);
  }
  const end = polarPoint(radius, endDeg, center);
  return `A${radius} ${radius} 0 ${span > 180 ? 1 : 0} ${sweep} ${end.x} ${end.y}`;
}

export function sectorPath(startDeg, endDeg, inner = RADIAL_GEOMETRY.ringInner, outer = RADIAL_GEOMETRY.ringOuter,
  center = RADIAL_GEOMETRY.center) {
  const outerStart = polarPoint(outer, startDeg, center);
  const innerEnd = polarPoint(inner, endDeg, center);
  return `M${outerStart.x} ${outerStart.y}${arcTo(outer, startDeg, endDeg, 1, center)}`
    + `L${innerEnd.x} ${innerEnd.y}${arcTo(inner, endDeg, startDeg, 0, center)}Z`;
}

export function sectorEdgePath(startDeg, endDeg, outer = RADIAL_GEOMETRY.ringOuter, center = RADIAL_GEOMETRY.center) {
  const start = polarPoint(outer, startDeg, center);
  return `M${start.x} ${start.y}${arcTo(outer, startDeg, endDeg, 1, center)}`;
}

// Angles des pastilles, centrés sur l'axe du parent.
export function dotAngles(midDeg, count, spacingDeg) {
  const first = midDeg - ((count - 1) * spacingDeg) / 2;
  return Array.from({ length: Math.max(0, count) }, (_, index) => first + index * spacingDeg);
}

// Rayon de couronne et de pastille d'une profondeur (1 = enfants des secteurs) ; au-delà de la
// dernière, la dernière resservie.
export function ringGeometry(depth) {
  const last = RADIAL_GEOMETRY.dotRings.length - 1;
  const index = Math.min(last, Math.max(0, Math.floor(depth) - 1));
  return { ring: RADIAL_GEOMETRY.dotRings[index], radius: RADIAL_GEOMETRY.dotRadii[index] };
}

// Écart angulaire de deux pastilles rondes : 26° à la première couronne.
export function dotSpacingFor(ring, radius) {
  return ring > 0 && radius > 0 ? degrees((ARC_FACTOR * radius) / ring) : RADIAL_GEOMETRY.dotSpacingDeg;
}

function textDotSpacing(ring, radius) {
  return degrees((2 * radius * CAPSULE_HALF + CAPSULE_GAP * radius) / ring);
}

function treeDepth(items, depth = 0) {
  let deepest = depth;
  for (const item of items) {
    if (hasChildren(item)) deepest = Math.max(deepest, treeDepth(item.children, depth + 1));
  }
  return deepest;
}

// Rayon occupé par l'arbre : l'anneau seul, ou la couronne la plus profonde et sa pastille.
export function usedRadius(items) {
  const depth = Array.isArray(items) ? treeDepth(items) : 0;
  if (depth === 0) return RADIAL_GEOMETRY.ringOuter;
  const { ring, radius } = ringGeometry(depth);
  return ring + radius;
}

// Centre posé au pointeur, gardé à 6 px des bords ; au milieu quand l'intervalle est vide.
function clampAxis(value, half, size) {
  const low = half + EDGE_MARGIN_PX;
  const high = size - half - EDGE_MARGIN_PX;
  if (low > high) return size / 2;
  return Math.min(high, Math.max(low, value));
}

// Largeur estimée d'un texte, en em.
function estimatedEms(text) {
  let ems = 0;
  for (const character of text) {
    if (character === ' ') ems += 0.3;
    else if (/\d/.test(character)) ems += 0.58;
    else if (character !== character.toLowerCase()) ems += 0.66;
    else ems += 0.5;
  }
  return ems;
}

function textFontSize(text, radius) {
  const inner = 2 * radius * CAPSULE_HALF - CAPSULE_PADDING * radius;
  const ems = estimatedEms(text);
  return fixed(ems > 0 ? Math.min(0.95 * radius, inner / ems) : 0.95 * radius);
}

// Rotation ramenée dans [−90°, 90°] : un texte ne se lit jamais à l'envers.
function uprightRotation(rotation) {
  let value = ((rotation % 360) + 360) % 360;
  if (value > 180) value -= 360;
  if (value > 90) value -= 180;
  if (value < -90) value += 180;
  return value;
}

// --- Construction ---------------------------------------------------------------------------------

function hasChildren(item) {
  return Array.isArray(item?.children) && item.children.length > 0;
}

function itemState(item) {
  return STATES.has(item?.state) ? item.state : 'enabled';
}

function svg(tag, attributes = {}, parent = null) {
  const element = globalThis.document.createElementNS(SVG_NS, tag);
  for (const [name, value] of Object.entries(attributes)) element.setAttribute(name, String(value));
  parent?.append(element);
  return element;
}

// Icône de nom donné, centrée en (x, y) sur un carré de `size` ; un nom inconnu ne dessine rien.
function drawIcon(parent, name, x, y, size, { plateSize = size } = {}) {
  const icon = Object.hasOwn(ICONS, name ?? '') ? ICONS[name] : null;
  if (!icon) return null;
  if (icon.image) {
    const side = icon.plate ? plateSize : size;
    return svg('image', {
      class: icon.plate ? 'radial-icon-image radial-plate' : 'radial-icon-image',
      href: icon.image, x: fixed(x - side / 2), y: fixed(y - side / 2), width: fixed(side), height: fixed(side),
    }, parent);
  }
  const group = svg('g', {
    class: 'radial-icon',
    transform: `translate(${fixed(x - size / 2)} ${fixed(y - size / 2)}) scale(${fixed(size / ICON_GRID)})`,
  }, parent);
  for (const [tag, attributes, text] of icon.shapes) {
    const shape = svg(tag, attributes, group);
    if (text) shape.textContent = text;
  }
  return group;
}

function itemElement(parent, item, depth, className) {
  const state = itemState(item);
  const group = svg('g', {
    class: `radial-item ${className} is-${state}${hasChildren(item) ? ' has-children' : ''}`,
    role: 'menuitem',
    'aria-haspopup': hasChildren(item) ? 'true' : 'false',
    'data-depth': depth,
  }, parent);
  group.setAttribute('data-radial-id', String(item.id));
  group.setAttribute('aria-label', String(item.label ?? ''));
  if (state === 'disabled') group.setAttribute('aria-disabled', 'true');
  else group.setAttribute('tabindex', '0');
  svg('title', {}, group).textContent = String(item.hint || item.label || '');
  return group;
}

function buildSector(layer, item, index, count, records) {
  const G = RADIAL_GEOMETRY;
  const { start, mid, end } = sectorAngles(index, count);
  const group = itemElement(layer, item, 0, 'radial-sector');
  svg('path', { class: 'radial-sector-face', d: sectorPath(start, end) }, group);
  svg('path', { class: 'radial-sector-edge', d: sectorEdgePath(start, end) }, group);
  const at = polarPoint((G.ringInner + G.ringOuter) / 2, mid);
  drawIcon(group, item.icon, at.x, at.y, SECTOR_ICON_PX);
  if (hasChildren(item)) {
    const mark = polarPoint(G.ringOuter - SECTOR_MARK_INSET, mid);
    svg('circle', { class: 'radial-child-mark', cx: mark.x, cy: mark.y, r: SECTOR_MARK_RADIUS }, group);
  }
  records.set(String(item.id), { item, depth: 0, angle: mid, ancestors: [], element: group });
}

function buildDot(crown, item, index, angle, ring, radius, parentRecord, records) {
  const depth = parentRecord.depth + 1;
  const group = itemElement(crown, item, depth, 'radial-dot');
  group.style.animationDelay = `${DOT_DELAY_MS * index}ms`;
  const center = polarPoint(ring, angle);
  const text = item.text !== undefined && item.text !== null && !item.icon ? String(item.text) : null;
  const halfWidth = text === null ? radius : CAPSULE_HALF * radius;
  // Face tournée vers le centre ; son texte reste à l'endroit.
  const rotation = text === null ? angle + 90 : uprightRotation(angle + 90);
  const face = svg('g', { transform: `translate(${center.x} ${center.y}) rotate(${fixed(rotation)})` }, group);
  svg('rect', {
    class: 'radial-dot-face', x: fixed(-halfWidth), y: -radius, width: fixed(2 * halfWidth), height: 2 * radius, rx: radius,
  }, face);
  if (text !== null) {
    const label = svg('text', {
      class: 'radial-dot-text', x: 0, y: 0, 'text-anchor': 'middle', 'dominant-baseline': 'central',
      'font-size': textFontSize(text, radius),
    }, face);
    label.textContent = text;
  } else {
    drawIcon(group, item.icon, center.x, center.y, (ICON_GRID / 21) * radius, { plateSize: 2 * radius });
  }
  if (hasChildren(item)) {
    const mark = polarPoint(ring + radius * 0.74, angle);
    svg('circle', { class: 'radial-child-mark', cx: mark.x, cy: mark.y, r: DOT_MARK_RADIUS }, group);
  }
  records.set(String(item.id), {
    item, depth, angle, ancestors: [...parentRecord.ancestors, String(parentRecord.item.id)], element: group,
  });
}

// Couronne des enfants d'un élément, puis, en profondeur, celles de ses enfants.
function buildCrown(layer, parentRecord, records, crowns) {
  const children = parentRecord.item.children;
  const { ring, radius } = ringGeometry(parentRecord.depth + 1);
  const spacing = children.some((child) => child.text !== undefined && child.text !== null && !child.icon)
    ? textDotSpacing(ring, radius)
    : dotSpacingFor(ring, radius);
  const crown = svg('g', { class: 'radial-crown' }, layer);
  crown.setAttribute('data-parent-id', String(parentRecord.item.id));
  crowns.push({ parentId: String(parentRecord.item.id), depth: parentRecord.depth, element: crown });
  dotAngles(parentRecord.angle, children.length, spacing).forEach((angle, index) => {
    buildDot(crown, children[index], index, angle, ring, radius, parentRecord, records);
  });
  for (const child of children) {
    if (hasChildren(child)) buildCrown(layer, records.get(String(child.id)), records, crowns);
  }
}

function buildSvg(items, records, crowns) {
  const G = RADIAL_GEOMETRY;
  const root = svg('svg', { class: 'radial-menu-svg', viewBox: `0 0 ${G.size} ${G.size}`, width: G.size, height: G.size });
  svg('circle', {
    class: 'radial-backplate', cx: G.center, cy: G.center, r: (G.ringInner + G.ringOuter) / 2,
    'stroke-width': G.ringOuter - G.ringInner,
  }, root);
  svg('circle', { class: 'radial-rim', cx: G.center, cy: G.center, r: G.ringInner }, root);
  svg('circle', { class: 'radial-rim', cx: G.center, cy: G.center, r: G.ringOuter }, root);
  const sectors = svg('g', { class: 'radial-sectors' }, root);
  items.forEach((item, index) => buildSector(sectors, item, index, items.length, records));
  const separators = svg('g', { class: 'radial-separators' }, root);
  items.forEach((_, index) => {
    const { start } = sectorAngles(index, items.length);
    const from = polarPoint(G.ringInner, start);
    const to = polarPoint(G.ringOuter, start);
    svg('line', { class: 'radial-separator', x1: from.x, y1: from.y, x2: to.x, y2: to.y }, separators);
  });
  const crownLayer = svg('g', { class: 'radial-crowns' }, root);
  for (const item of items) {
    if (hasChildren(item)) buildCrown(crownLayer, records.get(String(item.id)), records, crowns);
  }
  return root;
}

function buildHub(documentRef) {
  const hub = documentRef.createElement('button');
  hub.type = 'button';
  hub.className = 'radial-hub';
  hub.setAttribute('aria-label', t('radial.hub.close'));
  const cross = svg('svg', { class: 'radial-hub-cross', viewBox: '0 0 24 24', width: 22, height: 22, 'aria-hidden': 'true' }, hub);
  drawIcon(cross, 'close', 12, 12, ICON_GRID);
  const label = documentRef.createElement('span');
  label.className = 'radial-hub-label';
  label.textContent = t('radial.hub.close');
  hub.append(label);
  return { hub, label };
}

// --- Menu ouvert ----------------------------------------------------------------------------------

let menu = null;

export function isRadialMenuOpen() {
  return menu !== null;
}

function recordOf(target) {
  const element = target?.closest?.('[data-radial-id]');
  return element ? menu?.records.get(element.getAttribute('data-radial-id')) ?? null : null;
}

function applyPath() {
  for (const crown of menu.crowns) {
    crown.element.classList.toggle('is-open', menu.path[crown.depth] === crown.parentId);
  }
  for (const [id, record] of menu.records) {
    record.element.classList.toggle('is-expanded', menu.path[record.depth] === id);
  }
}

function nameInHub(record) {
  if (menu.hovered && menu.hovered !== record) menu.hovered.element.classList.remove('is-hovered');
  menu.hovered = record;
  menu.hub.classList.toggle('is-naming', Boolean(record));
  menu.hub.classList.toggle('is-unavailable', Boolean(record) && itemState(record.item) === 'disabled');
  if (record) record.element.classList.add('is-hovered');
  menu.hubLabel.textContent = record ? String(record.item.label ?? '') : t('radial.hub.close');
}

function hover(record) {
  nameInHub(record);
  // Entre deux couronnes, rien ne change.
  if (!record || itemState(record.item) === 'disabled') return;
  menu.path = hasChildren(record.item)
    ? [...record.ancestors, String(record.item.id)]
    : [...record.ancestors];
  applyPath();
}

function runAction(action) {
  try {
    const outcome = action();
    if (typeof outcome?.catch === 'function') {
      outcome.catch((error) => console.warn('[menu circulaire] action en échec :', error));
    }
  } catch (error) {
    console.warn('[menu circulaire] action en échec :', error);
  }
}

function activate(record) {
  const { item } = record;
  if (itemState(item) === 'disabled') return;
  if (hasChildren(item)) {
    // Au toucher, pas de survol : le relâcher ouvre la couronne.
    nameInHub(record);
    menu.path = [...record.ancestors, String(item.id)];
    applyPath();
    return;
  }
  if (typeof item.action !== 'function') return;
  closeRadialMenu();
  runAction(item.action);
}

function onPointerDown(event) {
  // La carte ne voit pas l'appui.
  event.preventDefault();
  event.stopPropagation();
  menu.pressed = true;
}

// Seul un relâcher précédé d'un appui sur le calque compte : celui du geste d'ouverture ne fait rien.
function onPointerUp(event) {
  if (!menu?.pressed) return;
  menu.pressed = false;
  event.preventDefault();
  event.stopPropagation();
  const target = pointedTarget(event);
  const record = recordOf(target);
  if (!record || target?.closest?.('.radial-hub')) closeRadialMenu();
  else activate(record);
}

// Au toucher, les événements reviennent à l'élément de l'appui (capture implicite) : on relit
// l'élément sous le doigt.
function pointedTarget(event) {
  if (event.pointerType !== 'touch' || typeof menu.documentRef.elementFromPoint !== 'function') return event.target;
  return menu.documentRef.elementFromPoint(event.clientX, event.clientY) ?? event.target;
}

function onPointerMove(event) {
  const target = pointedTarget(event);
  if (target?.closest?.('.radial-hub')) {
    nameInHub(null);
    return;
  }
  hover(recordOf(target));
}

function onKeyDown(event) {
  if (event.key !== 'Enter' && event.key !== ' ') return;
  const record = recordOf(event.target);
  if (!record) return;
  event.preventDefault();
  activate(record);
}

function onDocumentKeyDown(event) {
  if (event.key !== 'Escape') return;
  event.preventDefault();
  event.stopPropagation();
  closeRadialMenu();
}

const preventDefault = (event) => event.preventDefault();

// `x`, `y` : point du client ; `scale` : 0,82 sur une plateforme tactile. Rend le calque, ou null
// sans élément.
export function openRadialMenu({ x, y, items, scale = 1, onClose = null } = {}) {
  closeRadialMenu({ silent: true });
  if (!Array.isArray(items) || items.length === 0) return null;
  const documentRef = globalThis.document;
  const view = documentRef.defaultView ?? globalThis.window;
  const factor = Number.isFinite(scale) && scale > 0 ? scale : 1;

  const overlay = documentRef.createElement('div');
  overlay.className = 'radial-menu-overlay';
  const root = documentRef.createElement('div');
  root.className = 'radial-menu-root';
  root.setAttribute('role', 'menu');
  root.setAttribute('aria-label', t('radial.aria'));
  root.style.setProperty('--radial-scale', String(factor));
  const half = usedRadius(items) * factor;
  root.style.left = `${clampAxis(Number(x) || 0, half, view?.innerWidth ?? 0)}px`;
  root.style.top = `${clampAxis(Number(y) || 0, half, view?.innerHeight ?? 0)}px`;

  const records = new Map();
  const crowns = [];
  const drawing = buildSvg(items, records, crowns);
  const { hub, label } = buildHub(documentRef);
  root.append(drawing, hub);
  overlay.append(root);

  menu = {
    overlay, hub, hubLabel: label, records, crowns, path: [], hovered: null, pressed: false, onClose, documentRef,
  };
  // Les événements de souris doublent ceux du pointeur : un bouton relâché sans « pointerup »
  // laisse le pointeur enfoncé pour le moteur, et l'appui suivant n'est plus qu'un « mousedown ».
  // Le premier relâcher agit, le second ne trouve plus d'appui.
  for (const type of ['pointerdown', 'mousedown']) overlay.addEventListener(type, onPointerDown);
  for (const type of ['pointerup', 'mouseup']) overlay.addEventListener(type, onPointerUp);
  overlay.addEventListener('pointercancel', () => {
    if (menu) menu.pressed = false;
  });
  overlay.addEventListener('pointermove', onPointerMove);
  overlay.addEventListener('keydown', onKeyDown);
  overlay.addEventListener('contextmenu', preventDefault);
  documentRef.addEventListener('keydown', onDocumentKeyDown, true);
  documentRef.body.append(overlay);
  return overlay;
}

export function closeRadialMenu({ silent = false } = {}) {
  if (!menu) return;
  const { overlay, onClose, documentRef } = menu;
  menu = null;
  documentRef.removeEventListener('keydown', onDocumentKeyDown, true);
  overlay.remove();
  if (silent || typeof onClose !== 'function') return;
  try {
    onClose();
  } catch (error) {
    console.warn('[menu circulaire] fermeture en échec :', error);
  }
}
