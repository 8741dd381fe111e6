// Annotations de la navigation ouverte : textes, rectangles, lignes et notes NAV dessinés sur la
// carte, sélection à poignées, barre de propriétés et formulaire des notes NAV. La navigation les
// garde dans son champ `annotations` (lues par `getAnnotations`, rendues par `loadAnnotations`).
// Chaque changement marque la navigation modifiée, ce qui programme sa sauvegarde.

import { LANGUAGE_CHANGED_EVENT, t } from '../i18n.js';
import { latLng, latLngBounds } from '../map/geometry.js';
import { stopMapEvent } from '../map/MapEvents.js';
import { createCircleMarker, createLayerGroup, createMarker, createPolyline, createRectangle } from '../map/MapOverlays.js';
import { state } from '../state.js';
import { cancelFrame, requestFrame } from '../utils/frames.js';
import { escapeHtml } from '../utils/html.js';

export const NAV_ANNOTATIONS_FLAG_KEY = 'ventrel_nav_annotations';
export const ANNOTATION_TOOLS_BUTTON_ID = 'annotationToolsBtn';
export const DEFAULT_STROKE_COLOR = '#ff00ff';
export const DEFAULT_FILL_COLOR = 'rgba(255,0,255,0.07)';
export const DEFAULT_WEIGHT_PX = 5;
export const DEFAULT_FONT_SIZE_PX = 14;
const DEFAULT_FILL_OPACITY_PCT = 7;
const MIN_SHAPE_METRES = 10;
const FONT_SIZE_PX = { min: 8, max: 72, step: 1 };
const WEIGHT_PX = { min: 0.5, max: 12, step: 0.5 };
const TEXT_MAX_CHARS = 500;
const LABEL_MAX_CHARS = 40;
const VALUE_MAX_CHARS = 24;
const NOTE_MAX_CHARS = 120;
const TEXT_FIELD_OFFSET_PX = 32;
const TEXT_Z_INDEX = 300;
const NAV_Z_INDEX = 340;
const NAV_ANCHOR = [12, 12];
const LINE_OPACITY = 0.9;
const HANDLE_STYLE = { color: '#00e5ff', fillColor: '#00e5ff', fillOpacity: 1, opacity: 1, weight: 2, radius: 6, interactive: true, zIndexOffset: 500 };
const RECT_PREVIEW_DASH = '4 3';
const LINE_PREVIEW_DASH = '6 4';
const LINE_PREVIEW_OPACITY = 0.5;
const LOG_TAG = '[annotations]';

const NAV_KINDS = Object.freeze({
  frequency: { pin: 'COM', field: 'frequency', nameKey: 'annotation.frequency', valueKey: 'annotation.frequency', placeholder: '124.350' },
  'safe-altitude': { pin: 'ALT', field: 'altitudeFt', nameKey: 'annotation.safeAltitude', valueKey: 'annotation.altitude', placeholder: '3200' },
  'report-point': { pin: 'REP', field: 'code', nameKey: 'annotation.reportPoint', valueKey: 'annotation.code', placeholder: 'SA' },
});
const NAV_TYPES = Object.keys(NAV_KINDS);
const TOOLS = [
  { tool: 'text', className: 'ann-text', glyph: 'T', titleKey: 'annotation.text' },
  { tool: 'rect', className: 'ann-rect', glyph: '▭', titleKey: 'annotation.rectangle' },
  { tool: 'arrow', className: 'ann-arrow', glyph: '╱', titleKey: 'annotation.line' },
  { tool: 'nav', className: 'ann-nav', glyph: 'NAV', titleKey: 'annotation.navNote' },
  { tool: 'del', className: 'ann-del', glyph: '🗑', titleKey: 'annotation.delete' },
];

// Éléments : { id, type, record, objects } dans l'ordre du dessin ; `keptAside` garde tels quels
// les enregistrements que cette version ne dessine pas, réécrits après les autres.
let items = [];
let keptAside = [];
let nextItemId = 1;
let tool = null;
let selectedId = null;
let handles = [];
let propsBar = null;
let drawing = null;
let drag = null;
let group = null;
let toolbar = null;
let toggleButton = null;
let toolbarOpen = false;
let textField = null;
let navForm = null;
let initialised = false;

const markDirty = () => globalThis.window?._navDirty?.(true);
const doc = () => globalThis.document;
const copy = (value) => {
  try {
    return structuredClone(value);
  } catch {
    return value;
  }
};

// --- Forme des enregistrements ----------------------------------------------------------------

const HEX_COLOR = /^#(?:[0-9a-f]{3}|[0-9a-f]{6})$/i;
const RGB_COLOR = /^rgba?\(\s*(\d{1,3})\s*,\s*(\d{1,3})\s*,\s*(\d{1,3})\s*(?:,\s*(\d*\.?\d+)\s*)?\)$/i;

function isRecord(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function validPosition(value) {
  return isRecord(value) && Number.isFinite(value.lat) && Number.isFinite(value.lng)
    && Math.abs(value.lat) <= 90 && Math.abs(value.lng) <= 180;
}

function readableColor(text) {
  if (typeof text !== 'string') return false;
  if (HEX_COLOR.test(text)) return true;
  const match = RGB_COLOR.exec(text);
  if (!match) return false;
  const alpha = match[4] === undefined ? 1 : Number(match[4]);
  return match.slice(1, 4).every((part) => Number(part) <= 255) && alpha >= 0 && alpha <= 1;
}

const optional = (record, key, check) => record[key] === undefined || check(record[key]);
const textUpTo = (max) => (value) => typeof value === 'string' && value.length <= max;
const numberIn = ({ min, max }) => (value) => Number.isFinite(value) && value >= min && value <= max;

// Motif du refus d'un enregistrement, ou null quand cette version sait le dessiner.
export function annotationShapeError(record) {
  if (!isRecord(record)) return 'pas un objet';
  const { type } = record;
  if (type === 'text') {
    if (!validPosition(record)) return 'position invalide';
    if (typeof record.text !== 'string' || !record.text.trim() || record.text.length > TEXT_MAX_CHARS) return 'texte invalide';
    if (!optional(record, 'strokeColor', readableColor)) return 'couleur invalide';
    if (!optional(record, 'fontSize', numberIn(FONT_SIZE_PX))) return 'taille invalide';
    return null;
  }
  if (type === 'rect' || type === 'arrow') {
    const [a, b] = type === 'rect' ? ['sw', 'ne'] : ['from', 'to'];
    if (!validPosition(record[a]) || !validPosition(record[b])) return 'position invalide';
    if (!optional(record, 'strokeColor', readableColor)) return 'couleur invalide';
    if (type === 'rect' && !optional(record, 'fillColor', readableColor)) return 'remplissage invalide';
    if (!optional(record, 'weight', numberIn(WEIGHT_PX))) return 'épaisseur invalide';
    return null;
  }
  if (NAV_TYPES.includes(type)) {
    if (!validPosition(record)) return 'position invalide';
    const field = NAV_KINDS[type].field;
    if (!optional(record, 'label', textUpTo(LABEL_MAX_CHARS)) || !optional(record, 'note', textUpTo(NOTE_MAX_CHARS))
      || !optional(record, field, textUpTo(VALUE_MAX_CHARS))) return 'texte invalide';
    return null;
  }
  return `type inconnu « ${String(type).slice(0, 40)} »`;
}

// --- Couleurs de remplissage ------------------------------------------------------------------

const hexPart = (value) => Number(value).toString(16).padStart(2, '0');

function expandHex(text) {
  if (text.length === 4) return `#${[...text.slice(1)].map((digit) => digit + digit).join('')}`.toLowerCase();
  return text.toLowerCase();
}

// Couleur hexadécimale et opacité en pour cent d'un texte rgba ; ce qui ne se lit pas prend
// « #ff00ff » et 7 %.
export function readFillColor(text) {
  const result = { color: DEFAULT_STROKE_COLOR, opacityPct: DEFAULT_FILL_OPACITY_PCT };
  if (typeof text !== 'string') return result;
  if (HEX_COLOR.test(text)) return { ...result, color: expandHex(text) };
  const match = RGB_COLOR.exec(text.trim());
  if (!match) return result;
  const channels = match.slice(1, 4).map(Number);
  if (channels.every((channel) => channel <= 255)) result.color = `#${channels.map(hexPart).join('')}`;
  const alpha = match[4] === undefined ? NaN : Number(match[4]);
  if (Number.isFinite(alpha) && alpha >= 0 && alpha <= 1) result.opacityPct = Math.round(alpha * 100);
  return result;
}

// Texte rgba sans espaces, opacité sur deux décimales.
export function fillColorText(hex, opacityPct) {
  const color = HEX_COLOR.test(hex) ? expandHex(hex) : DEFAULT_STROKE_COLOR;
  const channels = [1, 3, 5].map((start) => parseInt(color.slice(start, start + 2), 16));
  const pct = Math.min(100, Math.max(0, Number.isFinite(opacityPct) ? opacityPct : DEFAULT_FILL_OPACITY_PCT));
  return `rgba(${channels.join(',')},${(pct / 100).toFixed(2)})`;
}

// --- Notes NAV --------------------------------------------------------------------------------

const trimmed = (value, max) => (value === undefined || value === null ? '' : String(value).trim().slice(0, max));

// Note NAV telle qu'enregistrée : type connu (fréquence sinon), position, libellé et note rognés,
// valeur rangée selon le type (code en capitales). Null pour une position invalide.
export function normalizeNavAnnotation(position, data = {}) {
  const at = position ? latLng(position) : null;
  if (!validPosition(at)) return null;
  const type = NAV_TYPES.includes(data.type) ? data.type : 'frequency';
  const field = NAV_KINDS[type].field;
  const raw = data.value !== undefined ? data.value : data[field];
  const value = trimmed(raw, VALUE_MAX_CHARS);
  return {
    type,
    lat: at.lat,
    lng: at.lng,
    label: trimmed(data.label, LABEL_MAX_CHARS),
    note: trimmed(data.note, NOTE_MAX_CHARS),
    [field]: type === 'report-point' ? value.toUpperCase() : value,
  };
}

function navValue(record) {
  const value = record[NAV_KINDS[record.type].field];
  return typeof value === 'string' ? value : '';
}

function navMainLine(record) {
  const label = record.label ?? '';
  const value = navValue(record);
  let parts;
  if (record.type === 'safe-altitude') parts = [label || 'MSA', value ? `${value} ft` : ''];
  else if (record.type === 'report-point') parts = [value, label];
  else parts = [label, value];
  return parts.filter(Boolean).join(' ');
}

function navIcon(record) {
  const kind = NAV_KINDS[record.type];
  const sub = record.note || t(kind.nameKey);
  const html = `<div class="ann-nav ann-nav-${record.type}"><span class="ann-nav-pin">${kind.pin}</span>`
    + `<span class="ann-nav-body"><span class="ann-nav-main">${escapeHtml(navMainLine(record))}</span>`
    + `<span class="ann-nav-sub">${escapeHtml(sub)}</span></span></div>`;
  return { className: 'ann-marker', html, iconSize: [0, 0], iconAnchor: NAV_ANCHOR };
}

function textIcon(record) {
  const size = record.fontSize ?? DEFAULT_FONT_SIZE_PX;
  const color = record.strokeColor ?? DEFAULT_STROKE_COLOR;
  const html = `<div class="ann-txt" style="font-size:${size}px;color:${escapeHtml(color)}">${escapeHtml(record.text)}</div>`;
  return { className: 'ann-marker', html, iconSize: [0, 0], iconAnchor: [0, 0] };
}

// --- Dessin -----------------------------------------------------------------------------------

function rectBounds(record) {
  return latLngBounds(latLng(record.sw), latLng(record.ne));
}

function rectStyle(record) {
  const fill = readFillColor(record.fillColor ?? DEFAULT_FILL_COLOR);
  return {
    color: record.strokeColor ?? DEFAULT_STROKE_COLOR,
    weight: record.weight ?? DEFAULT_WEIGHT_PX,
    fillColor: fill.color,
    fillOpacity: fill.opacityPct / 100,
  };
}

function lineStyle(record) {
  return { color: record.strokeColor ?? DEFAULT_STROKE_COLOR, weight: record.weight ?? DEFAULT_WEIGHT_PX, opacity: LINE_OPACITY };
}

function mainObject(item) {
  return item.objects?.main ?? null;
}

function batched(run) {
  const view = state.map;
  if (typeof view?.batchPathUpdates === 'function') return view.batchPathUpdates(run);
  return run();
}

function drawItem(item) {
  if (!group) return;
  const { record } = item;
  let main;
  if (item.type === 'text') {
    main = createMarker([record.lat, record.lng], { icon: textIcon(record), interactive: true, zIndexOffset: TEXT_Z_INDEX });
  } else if (item.type === 'rect') {
    main = createRectangle(rectBounds(record), { ...rectStyle(record), interactive: true });
  } else if (item.type === 'arrow') {
    main = createPolyline([latLng(record.from), latLng(record.to)], { ...lineStyle(record), interactive: true });
  } else {
    main = createMarker([record.lat, record.lng], { icon: navIcon(record), interactive: true, zIndexOffset: NAV_Z_INDEX });
  }
  item.objects = { main };
  main.on('click', (event) => onItemClick(item, event));
  if (item.type === 'rect') {
    // Glisser du corps : lié une fois pour toutes, il n'agit que sur le rectangle sélectionné.
    main.on('mousedown', (event) => onRectBodyDown(item, event));
  }
  if (item.type === 'text' || NAV_TYPES.includes(item.type)) {
    main.on('dblclick', (event) => {
      stopMapEvent(event);
      if (NAV_TYPES.includes(item.type) && !tool) openNavForm({ item });
    });
    main.on('drag', (event) => onMarkerDrag(item, event));
    main.on('dragend', (event) => onMarkerDragEnd(item, event));
  }
  group.addLayer(main);
  // L'intérieur d'un rectangle se saisit aussi : sa couche de remplissage répond pour lui.
  if (item.type === 'rect') state.map?.registerHitLayer?.(`${main.id}-fill`, main);
}

function undrawItem(item) {
  const main = mainObject(item);
  if (!main) return;
  if (item.type === 'rect') state.map?.unregisterHitLayer?.(`${main.id}-fill`);
  group?.removeLayer(main);
  main.remove();
  item.objects = null;
}

function addItem(type, record, { dirty = true } = {}) {
  const item = { id: nextItemId, type, record, objects: null };
  nextItemId += 1;
  items.push(item);
  drawItem(item);
  if (dirty) markDirty();
  return item;
}

function removeItem(item) {
  if (selectedId === item.id) deselect();
  undrawItem(item);
  items = items.filter((entry) => entry !== item);
  markDirty();
}

function refreshMarkerIcon(item) {
  const main = mainObject(item);
  if (!main) return;
  main.setIcon(item.type === 'text' ? textIcon(item.record) : navIcon(item.record));
}

// --- Interfaces -------------------------------------------------------------------------------

export function getAnnotations() {
  return [...items.map((item) => copy(item.record)), ...keptAside.map(copy)];
}

export function loadAnnotations(list) {
  cancelDrawing();
  deselect();
  for (const item of items) undrawItem(item);
  group?.clearLayers();
  items = [];
  keptAside = [];
  for (const record of Array.isArray(list) ? list : []) {
    const problem = annotationShapeError(record);
    if (problem) {
      console.warn(`${LOG_TAG} annotation non dessinée (${problem}), gardée telle quelle`);
      keptAside.push(copy(record));
      continue;
    }
    addItem(record.type, copy(record), { dirty: false });
  }
}

export function setAnnotationsVisible(visible) {
  if (visible === false) {
    cancelDrawing();
    deselect();
  }
  if (state.drawingsLayer || !group || !state.map) return;
  const present = state.map.hasLayer(group);
  if (visible !== false && !present) state.map.addLayer(group);
  else if (visible === false && present) state.map.removeLayer(group);
}

export function addNavAnnotation(position, data) {
  const record = normalizeNavAnnotation(position, data);
  if (!record) return null;
  addItem(record.type, record);
  return copy(record);
}

// --- Barre d'outils ---------------------------------------------------------------------------

function navToolAllowed() {
  try {
    return globalThis.localStorage?.getItem(NAV_ANNOTATIONS_FLAG_KEY) !== '0';
  } catch {
    return true;
  }
}

function buildToolbar() {
  const bar = doc().createElement('div');
  bar.className = 'ann-tb ann-tb-hidden';
  for (const entry of TOOLS) {
    if (entry.tool === 'nav' && !navToolAllowed()) continue;
    if (entry.tool === 'del') {
      const separator = doc().createElement('div');
      separator.className = 'ann-tb-sep';
      bar.append(separator);
    }
    const button = doc().createElement('button');
    button.type = 'button';
    button.className = `ann-tb-btn ${entry.className}`;
    button.dataset.tool = entry.tool;
    button.textContent = entry.glyph;
    button.addEventListener('click', () => selectTool(entry.tool));
    bar.append(button);
  }
  return bar;
}

function translateToolbar() {
  for (const button of toolbar?.querySelectorAll('button[data-tool]') ?? []) {
    const entry = TOOLS.find((candidate) => candidate.tool === button.dataset.tool);
    const title = t(entry.titleKey);
    button.title = title;
    button.setAttribute('aria-label', title);
  }
}

function showToolbar(open) {
  // Sans le bouton qui l'ouvre, la barre reste cachée.
  toolbarOpen = open && Boolean(toggleButton);
  toolbar?.classList.toggle('ann-tb-hidden', !toolbarOpen);
  toggleButton?.classList.toggle('active', toolbarOpen);
  toggleButton?.setAttribute('aria-pressed', String(toolbarOpen));
}

function toggleToolbar() {
  if (toolbarOpen) {
    if (tool) selectTool(null);
    showToolbar(false);
  } else {
    showToolbar(true);
  }
}

function setMapCursor(value) {
  const canvas = state.map?.getMaplibreMap?.()?.getCanvas?.();
  if (canvas) canvas.style.cursor = value;
}

// Même outil : il s'éteint ; null : plus d'outil.
export function selectTool(name) {
  cancelDrawing();
  deselect();
  tool = name && name !== tool ? name : null;
  if (tool) showToolbar(true);
  for (const button of toolbar?.querySelectorAll('button[data-tool]') ?? []) {
    button.classList.toggle('active', button.dataset.tool === tool);
  }
  setMapCursor(tool === 'del' ? 'not-allowed' : tool ? 'crosshair' : '');
}

export function activeAnnotationTool() {
  return tool;
}

// --- Dessin en cours --------------------------------------------------------------------------

function followMouse(onMove) {
  let latest = null;
  let frame = null;
  const flush = () => {
    frame = null;
    if (latest) batched(() => onMove(latest));
  };
  const move = (event) => {
    if (!event.latlng) return;
    latest = event.latlng;
    if (frame === null) frame = requestFrame(flush);
  };
  state.map.on('mousemove', move);
  return {
    latest: () => latest,
    // Le dernier mouvement pas encore appliqué l'est tout de suite.
    stop({ applyLast = true } = {}) {
      state.map?.off('mousemove', move);
      if (frame !== null) cancelFrame(frame);
      const pending = frame !== null;
      frame = null;
      if (applyLast && pending && latest) batched(() => onMove(latest));
    },
  };
}

function onWindowRelease(finish) {
  const view = globalThis.window;
  const end = () => {
    view.removeEventListener('mouseup', end, true);
    view.removeEventListener('blur', end);
    finish();
  };
  view.addEventListener('mouseup', end, true);
  view.addEventListener('blur', end);
  return () => {
    view.removeEventListener('mouseup', end, true);
    view.removeEventListener('blur', end);
  };
}

function cancelDrawing() {
  if (textField) {
    const field = textField;
    textField = null;
    field.remove();
  }
  if (!drawing) return;
  const current = drawing;
  drawing = null;
  current.follow?.stop({ applyLast: false });
  current.unbindRelease?.();
  current.preview?.remove();
  if (current.kind === 'rect') state.map?.dragging?.enable?.();
}

const farEnough = (a, b) => latLng(a).distanceTo(latLng(b)) > MIN_SHAPE_METRES;
const plainPosition = (position) => ({ lat: position.lat, lng: position.lng });

function startRectDrawing(event) {
  const start = event.latlng;
  state.map.dragging?.disable?.();
  const preview = createRectangle(latLngBounds(start, start), {
    color: DEFAULT_STROKE_COLOR, weight: 2, dashArray: RECT_PREVIEW_DASH, fillColor: DEFAULT_STROKE_COLOR, fillOpacity: DEFAULT_FILL_OPACITY_PCT / 100,
  }).addTo(group ?? state.map);
  drawing = { kind: 'rect', start, preview };
  drawing.follow = followMouse((position) => preview.setBounds(latLngBounds(start, position)));
  drawing.unbindRelease = onWindowRelease(() => finishRectDrawing());
}

function finishRectDrawing() {
  if (drawing?.kind !== 'rect') return;
  const current = drawing;
  current.follow.stop();
  const end = current.follow.latest();
  drawing = null;
  current.preview.remove();
  state.map?.dragging?.enable?.();
  if (end && farEnough(current.start, end)) {
    const bounds = latLngBounds(current.start, end);
    addItem('rect', {
      type: 'rect',
      sw: plainPosition(bounds.getSouthWest()),
      ne: plainPosition(bounds.getNorthEast()),
      strokeColor: DEFAULT_STROKE_COLOR,
      fillColor: DEFAULT_FILL_COLOR,
      weight: DEFAULT_WEIGHT_PX,
    });
  }
}

function lineClick(position) {
  if (drawing?.kind !== 'arrow') {
    const preview = createPolyline([position, position], {
      color: DEFAULT_STROKE_COLOR, weight: DEFAULT_WEIGHT_PX, opacity: LINE_PREVIEW_OPACITY, dashArray: LINE_PREVIEW_DASH,
    }).addTo(group ?? state.map);
    drawing = { kind: 'arrow', start: position, preview };
    drawing.follow = followMouse((at) => preview.setLatLngs([position, at]));
    return;
  }
  const { start } = drawing;
  cancelDrawing();
  if (!farEnough(start, position)) return;
  addItem('arrow', {
    type: 'arrow', from: plainPosition(start), to: plainPosition(position), strokeColor: DEFAULT_STROKE_COLOR, weight: DEFAULT_WEIGHT_PX,
  });
}

function openTextField(position) {
  const container = state.map?.getContainer?.();
  if (!container) return;
  const point = state.map.latLngToContainerPoint(position);
  const field = doc().createElement('input');
  field.type = 'text';
  field.className = 'ann-txt-input';
  field.maxLength = TEXT_MAX_CHARS;
  field.placeholder = t('annotation.placeholderText');
  field.style.left = `${point.x}px`;
  field.style.top = `${point.y - TEXT_FIELD_OFFSET_PX}px`;
  for (const type of ['click', 'dblclick', 'mousedown', 'pointerdown', 'wheel', 'contextmenu']) {
    field.addEventListener(type, (event) => event.stopPropagation());
  }
  const confirm = () => {
    if (textField !== field) return;
    textField = null;
    field.remove();
    const text = field.value.trim();
    if (text) {
      addItem('text', {
        type: 'text', lat: position.lat, lng: position.lng, text, strokeColor: DEFAULT_STROKE_COLOR, fontSize: DEFAULT_FONT_SIZE_PX,
      });
    }
  };
  field.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      confirm();
    } else if (event.key === 'Escape') {
      event.preventDefault();
      textField = null;
      field.remove();
      selectTool(null);
    }
  });
  field.addEventListener('blur', confirm);
  container.append(field);
  textField = field;
  field.focus();
}

// --- Écoutes de la carte ----------------------------------------------------------------------

function onMapClick(event) {
  // Les écoutes des objets touchés passent d'abord, quel que soit l'ordre d'inscription.
  queueMicrotask(() => {
    if (event.originalEvent?.defaultPrevented || !event.latlng) return;
    if (!tool) {
      deselect();
      return;
    }
    if (tool === 'text') {
      if (!textField) openTextField(event.latlng);
    } else if (tool === 'arrow') {
      lineClick(event.latlng);
    } else if (tool === 'nav') {
      openNavForm({ position: event.latlng });
    }
  });
}

function onMapMouseDown(event) {
  const original = event.originalEvent ?? {};
  if (tool !== 'rect' || drawing || !event.latlng) return;
  if (original.button !== undefined && original.button !== 0) return;
  stopMapEvent(event);
  startRectDrawing(event);
}

function onItemClick(item, event) {
  stopMapEvent(event);
  if (tool === 'del') {
    removeItem(item);
    return;
  }
  if (!tool) select(item.id);
}

function onKeyDown(event) {
  const target = event.target;
  if (target?.closest?.('input, textarea, select, [contenteditable="true"]')) return;
  if (event.key === 'Escape') {
    if (tool || drawing) selectTool(null);
    else deselect();
  } else if (event.key === 'Delete') {
    const item = items.find((entry) => entry.id === selectedId);
    if (!item) return;
    event.preventDefault();
    removeItem(item);
  }
}

// --- Sélection et poignées --------------------------------------------------------------------

function itemById(id) {
  return items.find((item) => item.id === id) ?? null;
}

function cornerPositions(record) {
  const { sw, ne } = record;
  return [sw, { lat: ne.lat, lng: sw.lng }, ne, { lat: sw.lat, lng: ne.lng }];
}

function handlePositions(item) {
  return item.type === 'rect' ? cornerPositions(item.record) : [item.record.from, item.record.to];
}

function placeHandles(item) {
  handlePositions(item).forEach((position, index) => handles[index]?.setLatLng([position.lat, position.lng]));
}

function select(id) {
  const item = itemById(id);
  if (!item) return;
  deselect();
  selectedId = id;
  const main = mainObject(item);
  if (item.type === 'rect' || item.type === 'arrow') {
    handles = handlePositions(item).map((position, index) => {
      const handle = createCircleMarker([position.lat, position.lng], HANDLE_STYLE);
      handle.on('mousedown', (event) => onHandleDown(item, index, event));
      handle.on('click', (event) => stopMapEvent(event));
      return handle.addTo(group ?? state.map);
    });
  } else {
    main?.setDraggable?.(true);
  }
  showProps(item);
}

export function deselect() {
  if (drag) endDrag({ cancelled: true });
  const item = itemById(selectedId);
  selectedId = null;
  for (const handle of handles) handle.remove();
  handles = [];
  if (item && (item.type === 'text' || NAV_TYPES.includes(item.type))) mainObject(item)?.setDraggable?.(false);
  propsBar?.remove();
  propsBar = null;
}

export function selectedAnnotation() {
  const item = itemById(selectedId);
  return item ? copy(item.record) : null;
}

// Glisser d'une poignée ou du corps : un mouvement par image, le dernier appliqué au relâchement.
function beginDrag(item, event, applyAt) {
  const original = event.originalEvent ?? {};
  if (original.button !== undefined && original.button !== 0) return;
  if (tool || drag || !event.latlng) return;
  stopMapEvent(event);
  state.map.dragging?.disable?.();
  const start = event.latlng;
  drag = { item, moved: false };
  drag.follow = followMouse((position) => {
    applyAt(start, position);
    drag.moved = true;
    placeHandles(item);
  });
  drag.unbindRelease = onWindowRelease(() => endDrag());
}

function endDrag({ cancelled = false } = {}) {
  if (!drag) return;
  const current = drag;
  current.follow.stop({ applyLast: !cancelled });
  current.unbindRelease();
  drag = null;
  state.map?.dragging?.enable?.();
  if (current.moved) markDirty();
}

function onHandleDown(item, index, event) {
  if (item.type === 'rect') {
    const corners = cornerPositions(item.record);
    const opposite = corners[(index + 2) % 4];
    beginDrag(item, event, (_start, position) => {
      const bounds = latLngBounds(latLng(opposite), latLng(position));
      item.record.sw = plainPosition(bounds.getSouthWest());
      item.record.ne = plainPosition(bounds.getNorthEast());
      mainObject(item)?.setBounds(bounds);
    });
    return;
  }
  const end = index === 0 ? 'from' : 'to';
  beginDrag(item, event, (_start, position) => {
    item.record[end] = plainPosition(position);
    mainObject(item)?.setLatLngs([latLng(item.record.from), latLng(item.record.to)]);
  });
}

function onRectBodyDown(item, event) {
  if (selectedId !== item.id) return;
  const { sw, ne } = item.record;
  beginDrag(item, event, (start, position) => {
    const dLat = position.lat - start.lat;
    const dLng = position.lng - start.lng;
    item.record.sw = { lat: sw.lat + dLat, lng: sw.lng + dLng };
    item.record.ne = { lat: ne.lat + dLat, lng: ne.lng + dLng };
    mainObject(item)?.setBounds(rectBounds(item.record));
  });
}

// Le moteur déplace l'élément du marqueur ; l'enregistrement suit une fois par image.
function onMarkerDrag(item, event) {
  if (!event.latlng) return;
  item.pendingPosition = event.latlng;
  if (item.dragFrame) return;
  item.dragFrame = requestFrame(() => {
    item.dragFrame = null;
    if (item.pendingPosition) Object.assign(item.record, plainPosition(item.pendingPosition));
  });
}

function onMarkerDragEnd(item, event) {
  if (item.dragFrame) cancelFrame(item.dragFrame);
  item.dragFrame = null;
  const position = event.latlng ?? item.pendingPosition;
  item.pendingPosition = null;
  if (position) Object.assign(item.record, plainPosition(position));
  state.map?.dragging?.enable?.();
  markDirty();
}

// --- Barre de propriétés ----------------------------------------------------------------------

function propsTitle(item) {
  if (item.type === 'text') return t('annotation.text').toUpperCase();
  if (item.type === 'rect') return 'RECT';
  if (item.type === 'arrow') return t('annotation.arrow');
  return t(NAV_KINDS[item.type].nameKey).toUpperCase();
}

function labelled(labelKey, control) {
  const label = doc().createElement('label');
  label.className = 'ann-props-field';
  const caption = doc().createElement('span');
  caption.textContent = t(labelKey);
  label.append(caption, control);
  return label;
}

function inputOf(type, value, attributes = {}) {
  const input = doc().createElement('input');
  input.type = type;
  for (const [name, attribute] of Object.entries(attributes)) input.setAttribute(name, String(attribute));
  input.value = String(value);
  return input;
}

function propsButton(className, text, action, title) {
  const button = doc().createElement('button');
  button.type = 'button';
  button.className = className;
  button.textContent = text;
  if (title) button.title = title;
  button.addEventListener('click', action);
  return button;
}

// Restyle appliqué sur la carte et noté ; une couleur illisible ne change rien.
function restyle(item, patch) {
  Object.assign(item.record, patch);
  const main = mainObject(item);
  if (item.type === 'text') refreshMarkerIcon(item);
  else if (item.type === 'rect') main?.setStyle(rectStyle(item.record));
  else main?.setStyle(lineStyle(item.record));
  markDirty();
}

function numberField(item, key, range, fallback, labelKey) {
  const input = inputOf('number', item.record[key] ?? fallback, range);
  const error = doc().createElement('span');
  error.className = 'ann-props-error';
  error.hidden = true;
  input.addEventListener('change', () => {
    const value = Number(String(input.value).replace(',', '.'));
    if (!numberIn(range)(value)) {
      error.textContent = t('annotation.range', { min: range.min, max: range.max });
      error.hidden = false;
      input.value = String(item.record[key] ?? fallback);
      return;
    }
    error.hidden = true;
    restyle(item, { [key]: value });
  });
  const field = labelled(labelKey, input);
  field.append(error);
  return field;
}

function colorField(labelKey, value, onColor) {
  const input = inputOf('color', value);
  input.addEventListener('input', () => {
    if (HEX_COLOR.test(input.value)) onColor(input.value);
  });
  return { input, field: labelled(labelKey, input) };
}

function showProps(item) {
  propsBar?.remove();
  const bar = doc().createElement('div');
  bar.className = 'ann-props';
  const title = doc().createElement('span');
  title.className = 'ann-props-title';
  title.textContent = propsTitle(item);
  bar.append(title);
  if (NAV_TYPES.includes(item.type)) {
    bar.append(propsButton('ann-props-edit', t('annotation.edit'), () => openNavForm({ item })));
  } else {
    const strokeValue = HEX_COLOR.test(item.record.strokeColor ?? '') ? expandHex(item.record.strokeColor) : DEFAULT_STROKE_COLOR;
    bar.append(colorField('annotation.stroke', strokeValue, (color) => restyle(item, { strokeColor: color })).field);
  }
  if (item.type === 'rect') {
    const fill = readFillColor(item.record.fillColor ?? DEFAULT_FILL_COLOR);
    const opacity = inputOf('range', fill.opacityPct, { min: 0, max: 100, step: 1 });
    const color = colorField('annotation.fill', fill.color, () => applyFill());
    const applyFill = () => restyle(item, { fillColor: fillColorText(color.input.value, Number(opacity.value)) });
    opacity.addEventListener('input', applyFill);
    color.field.append(opacity);
    bar.append(color.field);
  }
  if (item.type === 'text') bar.append(numberField(item, 'fontSize', FONT_SIZE_PX, DEFAULT_FONT_SIZE_PX, 'annotation.size'));
  if (item.type === 'rect' || item.type === 'arrow') bar.append(numberField(item, 'weight', WEIGHT_PX, DEFAULT_WEIGHT_PX, 'annotation.weight'));
  bar.append(
    propsButton('ann-props-del', '🗑', () => removeItem(item), t('annotation.delete')),
    propsButton('ann-props-close', '✕', () => deselect()),
  );
  doc().body.append(bar);
  propsBar = bar;
}

// --- Formulaire des notes NAV -----------------------------------------------------------------

function closeNavForm() {
  navForm?.remove();
  navForm = null;
}

function formRow(labelKey, control) {
  const label = doc().createElement('label');
  const caption = doc().createElement('span');
  caption.textContent = t(labelKey);
  label.append(caption, control);
  return { label, caption };
}

// Pour une nouvelle note (`position`) ou pour modifier celle d'un élément (`item`).
function openNavForm({ position = null, item = null }) {
  closeNavForm();
  const record = item?.record ?? { type: 'frequency', label: '', note: '' };
  const at = item ? { lat: record.lat, lng: record.lng } : position;
  const veil = doc().createElement('div');
  veil.className = 'ann-nav-form';
  const form = doc().createElement('form');
  form.className = 'ann-nav-card';
  const title = doc().createElement('div');
  title.className = 'ann-nav-form-title';
  title.textContent = t(item ? 'annotation.editNav' : 'annotation.newNav');

  const type = doc().createElement('select');
  type.name = 'type';
  for (const name of NAV_TYPES) {
    const option = doc().createElement('option');
    option.value = name;
    option.textContent = t(NAV_KINDS[name].nameKey);
    type.append(option);
  }
  type.value = record.type;
  const label = inputOf('text', record.label ?? '', { maxlength: LABEL_MAX_CHARS, name: 'label' });
  const value = inputOf('text', item ? navValue(record) : '', { maxlength: VALUE_MAX_CHARS, name: 'value' });
  const note = doc().createElement('textarea');
  note.name = 'note';
  note.maxLength = NOTE_MAX_CHARS;
  note.value = record.note ?? '';
  const valueRow = formRow(NAV_KINDS[record.type].valueKey, value);
  const followType = () => {
    const kind = NAV_KINDS[type.value] ?? NAV_KINDS.frequency;
    valueRow.caption.textContent = t(kind.valueKey);
    value.placeholder = kind.placeholder;
  };
  type.addEventListener('change', followType);
  followType();

  const cancel = propsButton('ann-nav-cancel', t('annotation.cancel'), () => {
    closeNavForm();
  });
  const save = doc().createElement('button');
  save.type = 'submit';
  save.className = 'ann-nav-save';
  save.textContent = t(item ? 'annotation.update' : 'annotation.add');
  const actions = doc().createElement('div');
  actions.className = 'ann-nav-actions';
  actions.append(cancel, save);
  form.append(title, formRow('annotation.type', type).label, formRow('annotation.label', label).label, valueRow.label,
    formRow('annotation.note', note).label, actions);
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    if (!label.value.trim() && !value.value.trim()) {
      label.focus();
      return;
    }
    const normalized = normalizeNavAnnotation(at, { type: type.value, label: label.value, note: note.value, value: value.value });
    if (!normalized) return;
    if (item && items.includes(item)) {
      deselect();
      undrawItem(item);
      item.type = normalized.type;
      item.record = normalized;
      drawItem(item);
      select(item.id);
      markDirty();
    } else if (!item) {
      addItem(normalized.type, normalized);
    }
    closeNavForm();
  });
  for (const eventType of ['click', 'dblclick', 'mousedown', 'pointerdown', 'wheel', 'contextmenu', 'keydown']) {
    veil.addEventListener(eventType, (event) => event.stopPropagation());
  }
  veil.append(form);
  doc().body.append(veil);
  navForm = veil;
  label.focus();
}

// --- Mise en place ----------------------------------------------------------------------------

function onLanguageChanged() {
  translateToolbar();
  for (const item of items) if (NAV_TYPES.includes(item.type)) refreshMarkerIcon(item);
  const selected = itemById(selectedId);
  if (selected) showProps(selected);
}

export function initAnnotations() {
  if (initialised || !state.map) return;
  initialised = true;
  group = createLayerGroup();
  group.addTo(state.drawingsLayer ?? state.map);
  for (const item of items) drawItem(item);
  toolbar = buildToolbar();
  doc().body.append(toolbar);
  toggleButton = doc().getElementById(ANNOTATION_TOOLS_BUTTON_ID);
  toggleButton?.addEventListener('click', toggleToolbar);
  showToolbar(false);
  translateToolbar();
  doc().addEventListener(LANGUAGE_CHANGED_EVENT, onLanguageChanged);
  doc().addEventListener('keydown', onKeyDown);
  state.map.on('click', onMapClick);
  state.map.on('mousedown', onMapMouseDown);
}
