// Règle de mesure, tant que Maj est tenue : un clic pose le départ, la ligne suit la souris, un
// second clic fixe l'arrivée, le suivant commence une nouvelle mesure. Ligne, halo, extrémités et
// graduations passent par une seule source GeoJSON peinte par trois couches, posées à
// l'activation seulement ; les textes sont des marqueurs réutilisés d'un mouvement à l'autre.
// Un mouvement coûte une mise à jour des données par image, jamais une source ni une couche.

import { createLayerGroup, createMarker } from '../map/MapOverlays.js';
import { state } from '../state.js';
import { cancelFrame, requestFrame } from '../utils/frames.js';
import { distNM, trueBearing } from '../utils/geo.js';
import { parseNumericInput } from '../utils/numericInput.js';
import { isTextEntry } from '../utils/textEntry.js';

export const RULER_SOURCE = 'ventrel-ruler';
export const RULER_HALO_LAYER = 'ventrel-ruler-halo';
export const RULER_LINE_LAYER = 'ventrel-ruler-line';
export const RULER_DOT_LAYER = 'ventrel-ruler-dot';
export const RULER_CURSOR_CLASS = 'ruler-measuring';

const DEFAULT_GROUND_SPEED_KT = 120;
const MIN_LABELLED_NM = 0.01;
const MIN_GRADUATED_NM = 0.5;
// Une graduation trop près de l'arrivée se confondrait avec elle.
const GRADUATION_END_MARGIN_NM = 0.05;
const LABEL_OFFSET_PX = 26;
const TICK_LABEL_OFFSET_PX = 14;
const MAIN_LABEL_SIZE = [320, 22];
const TICK_LABEL_SIZE = [44, 16];
const MAIN_LABEL_Z = 600;
const TICK_LABEL_Z = 590;
// Pas des graduations : [distance au-delà de laquelle il s'applique, pas], en milles.
const GRADUATION_STEPS = [[200, 50], [100, 20], [50, 10], [20, 5], [10, 2]];

// Tolérance du moteur entre l'appui et le clic : au-delà, c'est un glissé de la carte.
const CLICK_TOLERANCE_PX = 3;
// Clics qui ne sont pas sur la carte elle-même : contrôles du moteur et fiches.
const MAP_CHROME = '.maplibregl-control-container, .maplibregl-popup';

const ON_LINES = ['==', ['geometry-type'], 'LineString'];
const ON_POINTS = ['==', ['geometry-type'], 'Point'];
const IS_END = ['==', ['get', '_t'], 'end'];
const ROUND = { 'line-cap': 'round', 'line-join': 'round' };

export const RULER_LAYERS = Object.freeze([
  {
    id: RULER_HALO_LAYER, type: 'line', source: RULER_SOURCE, filter: ON_LINES, layout: ROUND,
    paint: { 'line-color': '#000', 'line-width': 6, 'line-opacity': 0.55 },
  },
  {
    id: RULER_LINE_LAYER, type: 'line', source: RULER_SOURCE, filter: ON_LINES, layout: ROUND,
    paint: { 'line-color': '#fff', 'line-width': 2.5, 'line-opacity': 1 },
  },
  {
    id: RULER_DOT_LAYER, type: 'circle', source: RULER_SOURCE, filter: ON_POINTS,
    paint: {
      'circle-color': '#fff',
      'circle-opacity': 1,
      'circle-stroke-color': '#000',
      'circle-radius': ['case', IS_END, 5, 3.5],
      'circle-stroke-width': ['case', IS_END, 2, 1.5],
    },
  },
]);

const emptyData = () => ({ type: 'FeatureCollection', features: [] });

const ruler = {
  active: false,
  start: null,
  group: null,
  published: emptyData(),
  installed: false,
  styleHandler: null,
  renderer: null,
  container: null,
  labels: null,
  ticks: [],
  pendingPosition: null,
  frame: null,
  following: false,
  pressedAt: null,
};

// --- Textes ---------------------------------------------------------------------------------------

const pad3 = (value) => String(value).padStart(3, '0');

// Route magnétique arrondie au degré, sur trois chiffres.
function magneticText(trueDeg, declinationDeg) {
  const magnetic = (((trueDeg - declinationDeg) % 360) + 360) % 360;
  return pad3(Math.round(magnetic));
}

// « 42' », ou « 1h05' » dès l'heure.
export function formatRulerTime(minutes) {
  const rounded = Math.round(minutes);
  if (rounded < 60) return `${rounded}'`;
  return `${Math.floor(rounded / 60)}h${String(rounded % 60).padStart(2, '0')}'`;
}

// Les deux textes d'une mesure de `a` à `b`. Sans vitesse sol positive, pas de temps.
export function rulerTexts(a, b, { declinationDeg = 0, groundSpeedKt = DEFAULT_GROUND_SPEED_KT } = {}) {
  const distanceNm = distNM(a, b);
  const tail = [`${distanceNm.toFixed(1)} NM`];
  if (groundSpeedKt > 0) tail.push(formatRulerTime((distanceNm / groundSpeedKt) * 60));
  const text = (glyph, from, to) => [`${glyph}  ${magneticText(trueBearing(from, to), declinationDeg)}°Mv`, ...tail]
    .join('  ·  ');
  return { distanceNm, forward: text('▶', a, b), backward: text('◀', b, a) };
}

function fieldNumber(id) {
  return parseNumericInput(globalThis.document?.getElementById(id)?.value);
}

// Lus à chaque rendu : la déclinaison que l'en-tête tient pour le centre de la carte, la vitesse
// sol du panneau de la route.
function readInputs() {
  const declinationDeg = fieldNumber('decl') ?? 0;
  const groundSpeedKt = fieldNumber('gs') ?? DEFAULT_GROUND_SPEED_KT;
  return { declinationDeg, groundSpeedKt };
}

function graduationStep(distanceNm) {
  for (const [above, step] of GRADUATION_STEPS) if (distanceNm > above) return step;
  return 1;
}

// --- Étiquettes -----------------------------------------------------------------------------------

function createLabel(className, size, zIndexOffset) {
  const marker = createMarker([0, 0], {
    icon: { className, html: '<span class="ventrel-ruler-text"></span>', iconSize: size },
    interactive: false,
    zIndexOffset,
  });
  marker.addTo(ruler.group);
  return { marker, element: null, text: null, shown: true, content: '', angle: null };
}

// Un groupe détaché puis rattaché refait l'élément du marqueur : ce qu'on en savait est oublié.
function syncElement(label) {
  const element = label.marker.getElement();
  if (element === label.element) return;
  Object.assign(label, { element, text: element?.firstElementChild ?? null, shown: true, content: '', angle: null });
}

function mainLabels() {
  if (!ruler.labels) {
    ruler.labels = [0, 1].map(() => createLabel('ventrel-ruler-label', MAIN_LABEL_SIZE, MAIN_LABEL_Z));
  }
  return ruler.labels;
}

function tickLabel(index) {
  while (ruler.ticks.length <= index) {
    ruler.ticks.push(createLabel('ventrel-ruler-label ventrel-ruler-tick-label', TICK_LABEL_SIZE, TICK_LABEL_Z));
  }
  return ruler.ticks[index];
}

function showLabel(label, shown) {
  syncElement(label);
  if (label.shown === shown || !label.element) return;
  label.shown = shown;
  label.element.style.display = shown ? '' : 'none';
}

// Seuls la position, l'angle et, s'il a changé, le texte sont écrits.
function placeLabel(label, position, content, angle) {
  label.marker.setLatLng(position);
  syncElement(label);
  if (label.content !== content && label.text) {
    label.content = content;
    label.text.textContent = content;
  }
  if (label.angle !== angle && label.text) {
    label.angle = angle;
    label.text.style.transform = `rotate(${angle}deg)`;
  }
  showLabel(label, true);
}

// Les graduations au-delà du nombre courant sont cachées : la réserve ne fait que grandir.
function hideTickLabels(from) {
  for (let index = from; index < ruler.ticks.length; index += 1) showLabel(ruler.ticks[index], false);
}

function hideLabels() {
  for (const label of ruler.labels ?? []) showLabel(label, false);
  hideTickLabels(0);
}

function removeLabels() {
  ruler.group?.clearLayers();
  ruler.labels = null;
  ruler.ticks = [];
}

// --- Source et couches ----------------------------------------------------------------------------

function publish(data) {
  ruler.published = data;
  if (!ruler.installed) return;
  try {
    ruler.renderer?.getSource(RULER_SOURCE)?.setData(data);
  } catch {
    // Style en cours de remplacement : son chargement republiera.
  }
}

// Pendant un remplacement de style, l'échec attend le prochain chargement.
function installLayers() {
  const renderer = ruler.renderer;
  if (!renderer) return;
  try {
    if (!renderer.getSource(RULER_SOURCE)) renderer.addSource(RULER_SOURCE, { type: 'geojson', data: ruler.published });
    for (const layer of RULER_LAYERS) if (!renderer.getLayer(layer.id)) renderer.addLayer(structuredClone(layer));
    ruler.installed = true;
  } catch {
    ruler.installed = false;
  }
}

function uninstallLayers() {
  const renderer = ruler.renderer;
  ruler.installed = false;
  if (!renderer) return;
  try {
    for (const { id } of [...RULER_LAYERS].reverse()) if (renderer.getLayer(id)) renderer.removeLayer(id);
    if (renderer.getSource(RULER_SOURCE)) renderer.removeSource(RULER_SOURCE);
  } catch {
    // Le style a déjà été vidé.
  }
}

// --- Rendu ----------------------------------------------------------------------------------------

const endPoint = (position) => ({
  type: 'Feature', properties: { _t: 'end' }, geometry: { type: 'Point', coordinates: [position.lng, position.lat] },
});

// Angle d'écran de A→B ramené dans [−90°, 90°] pour que le texte ne se lise jamais à l'envers ;
// `flipped` dit qu'il a été retourné.
function readableAngle(dx, dy) {
  const angle = (Math.atan2(dy, dx) * 180) / Math.PI;
  if (angle > 90) return { angle: angle - 180, flipped: true };
  if (angle < -90) return { angle: angle + 180, flipped: true };
  return { angle, flipped: false };
}

function offsetPosition(map, point, normal, distancePx) {
  return map.containerPointToLatLng([point.x + normal.x * distancePx, point.y + normal.y * distancePx]);
}

function render(a, b, { fixed = false } = {}) {
  if (!state.drawingsVisible) {
    if (ruler.published.features.length > 0) publish(emptyData());
    hideLabels();
    return;
  }
  const features = [
    { type: 'Feature', properties: {}, geometry: { type: 'LineString', coordinates: [[a.lng, a.lat], [b.lng, b.lat]] } },
    endPoint(a),
  ];
  if (fixed) features.push(endPoint(b));
  const { distanceNm, forward, backward } = rulerTexts(a, b, readInputs());
  if (distanceNm < MIN_LABELLED_NM) {
    hideLabels();
    publish({ type: 'FeatureCollection', features });
    return;
  }
  const map = state.map;
  const pa = map.latLngToContainerPoint(a);
  const pb = map.latLngToContainerPoint(b);
  const dx = pb.x - pa.x;
  const dy = pb.y - pa.y;
  const length = Math.hypot(dx, dy) || 1;
  const normal = { x: dy / length, y: -dx / length };
  const middle = { x: (pa.x + pb.x) / 2, y: (pa.y + pb.y) / 2 };
  const { angle, flipped } = readableAngle(dx, dy);
  // Le texte retourné montre ses flèches à l'envers : chaque flèche garde le sens de sa route.
  const [forwardText, backwardText] = flipped
    ? [`◀${forward.slice(1)}`, `▶${backward.slice(1)}`]
    : [forward, backward];
  const [ahead, behind] = mainLabels();
  placeLabel(ahead, offsetPosition(map, middle, normal, LABEL_OFFSET_PX), forwardText, angle);
  placeLabel(behind, offsetPosition(map, middle, normal, -LABEL_OFFSET_PX), backwardText, angle);

  let count = 0;
  if (distanceNm >= MIN_GRADUATED_NM) {
    const step = graduationStep(distanceNm);
    for (let n = step; n < distanceNm - GRADUATION_END_MARGIN_NM; n += step) {
      const f = n / distanceNm;
      const at = { lat: a.lat + (b.lat - a.lat) * f, lng: a.lng + (b.lng - a.lng) * f };
      features.push({ type: 'Feature', properties: { _t: 'tick' }, geometry: { type: 'Point', coordinates: [at.lng, at.lat] } });
      // Le texte suit son point, même quand Mercator écarte l'écran de l'interpolation.
      const point = map.latLngToContainerPoint(at);
      placeLabel(tickLabel(count), offsetPosition(map, point, normal, -TICK_LABEL_OFFSET_PX), String(n), angle);
      count += 1;
    }
  }
  hideTickLabels(count);
  publish({ type: 'FeatureCollection', features });
}

// --- Souris ---------------------------------------------------------------------------------------

function renderPending() {
  ruler.frame = null;
  if (ruler.start && ruler.pendingPosition) render(ruler.start, ruler.pendingPosition);
}

function onMouseMove(event) {
  if (!ruler.start || !event.latlng) return;
  ruler.pendingPosition = event.latlng;
  if (ruler.frame === null) ruler.frame = requestFrame(renderPending);
}

function cancelPendingFrame() {
  if (ruler.frame !== null) cancelFrame(ruler.frame);
  ruler.frame = null;
  ruler.pendingPosition = null;
}

function follow(on) {
  if (on === ruler.following) return;
  ruler.following = on;
  if (on) state.map.on('mousemove', onMouseMove);
  else state.map.off('mousemove', onMouseMove);
}

function isMapClick(event) {
  const target = event.target;
  return Boolean(ruler.container && target && ruler.container.contains(target) && !target.closest?.(MAP_CHROME));
}

function onPress(event) {
  ruler.pressedAt = { x: event.clientX, y: event.clientY };
}

// Le clic qui finit un glissé de la carte (Maj tenue, la carte se déplace) ne pose pas de point.
function endsDrag(event) {
  const pressed = ruler.pressedAt;
  ruler.pressedAt = null;
  return pressed !== null && Math.hypot(event.clientX - pressed.x, event.clientY - pressed.y) > CLICK_TOLERANCE_PX;
}

// Pris avant le moteur et tout ce qui est posé sur la carte : ni la route, ni l'inspecteur, ni
// les fiches des marqueurs ne voient le clic de la règle.
function onClick(event) {
  if (!ruler.active || !isMapClick(event) || endsDrag(event)) return;
  event.preventDefault();
  event.stopImmediatePropagation();
  const position = state.map.mouseEventToLatLng(event);
  if (!Number.isFinite(position?.lat) || !Number.isFinite(position?.lng)) return;
  if (ruler.start) {
    // Arrivée : la dernière position compte, même si son image n'est pas encore venue.
    follow(false);
    cancelPendingFrame();
    render(ruler.start, position, { fixed: true });
    ruler.start = null;
    return;
  }
  ruler.start = position;
  render(position, position);
  follow(true);
}

// Deux clics rapprochés font un double clic, que le moteur prendrait pour un zoom.
function onDoubleClick(event) {
  if (!ruler.active || !isMapClick(event)) return;
  event.preventDefault();
  event.stopImmediatePropagation();
}

// --- Activation -----------------------------------------------------------------------------------

function onStyleLoad() {
  if (!ruler.active) return;
  ruler.installed = false;
  installLayers();
}

function activate() {
  const map = state.map;
  const renderer = map?.getMaplibreMap?.();
  if (!renderer) return;
  ruler.active = true;
  ruler.start = null;
  ruler.renderer = renderer;
  ruler.container = map.getContainer();
  ruler.published = emptyData();
  map.boxZoom?.disable?.();
  ruler.container?.classList.add(RULER_CURSOR_CLASS);
  installLayers();
  ruler.styleHandler = onStyleLoad;
  renderer.on('style.load', ruler.styleHandler);
  ruler.pressedAt = null;
  globalThis.window.addEventListener('mousedown', onPress, true);
  globalThis.window.addEventListener('click', onClick, true);
  globalThis.window.addEventListener('dblclick', onDoubleClick, true);
}

function deactivate() {
  if (!ruler.active) return;
  ruler.active = false;
  cancelPendingFrame();
  follow(false);
  ruler.start = null;
  ruler.published = emptyData();
  removeLabels();
  uninstallLayers();
  ruler.renderer?.off('style.load', ruler.styleHandler);
  ruler.styleHandler = null;
  globalThis.window.removeEventListener('mousedown', onPress, true);
  globalThis.window.removeEventListener('click', onClick, true);
  globalThis.window.removeEventListener('dblclick', onDoubleClick, true);
  state.map?.boxZoom?.enable?.();
  ruler.container?.classList.remove(RULER_CURSOR_CLASS);
  ruler.renderer = null;
  ruler.container = null;
}

function onKeyDown(event) {
  if (event.key === 'Shift') {
    if (ruler.active || event.repeat || isTextEntry(globalThis.document.activeElement)) return;
    activate();
  } else if (event.key === 'Escape') {
    deactivate();
  }
}

function onKeyUp(event) {
  if (event.key === 'Shift') deactivate();
}

export function initRuler() {
  if (ruler.group || !state.map) return;
  ruler.group = createLayerGroup().addTo(state.drawingsLayer ?? state.map);
  globalThis.document.addEventListener('keydown', onKeyDown);
  globalThis.document.addEventListener('keyup', onKeyUp);
}
