// Cartouches des aérodromes, des balises et des points de report : toiles haute densité nommées
// par leur contenu, posées sur le point avec un décalage en pixels. L'impression appelle les
// mêmes constructeurs de toiles. Les textes des données ne vont que dans `fillText`.

import { filterByBounds } from '../utils/bboxFilter.js';
import { latLonToMapPixel } from '../utils/geo.js';
import { createBoxCollisionIndex } from './AirspaceLabels.js';
import { createLabelCanvas, measureTextWidth, wrapWords } from './LabelCanvas.js';
import { buildAirportLabelData, passesAptFilters } from './OaciTheme.js';
import { getOverlayTuningSizeValue, isOverlayZoomVisible } from './OverlayZoomTuning.js';

const FONT_STACK = "'Arial Narrow', Arial, sans-serif";

export const APT_CODE_FONT = `700 14px ${FONT_STACK}`;
export const APT_NAME_FONT = `700 14px ${FONT_STACK}`;
export const APT_META_FONT = `700 11px ${FONT_STACK}`;
export const APT_NAME_MAXW = 150;
export const APT_LABEL_OFFSET = Object.freeze([26, -28]);
export const NAV_NAME_FONT = `700 12px ${FONT_STACK}`;
export const NAV_BOX_FONT_DEFAULT = `700 13px ${FONT_STACK}`;
export const NAV_BOX_FONT_NDB = `700 14px ${FONT_STACK}`;
export const RPP_FONT = `600 14px ${FONT_STACK}`;
export const RPP_LABEL_OFFSET = Object.freeze([18, -8]);

// Bleu des cartouches de la carte ; grenat des aérodromes militaires.
export const POINT_LABEL_COLOR = 'rgb(36,67,132)';
const APT_MILITARY_COLOR = '#901806';

// Séparateur des clés de contenu : un caractère qu'aucun texte publié ne contient.
const KEY_SEPARATOR = '\u0001';

const APT_MARGIN_PX = 2;
const APT_LINE_PX = 13;
const APT_META_GAP_PX = 4;
const APT_META_LINE_PX = 11;
const APT_META_SPACING_PX = 10;
// Emprise type d'un cartouche d'aérodrome, opposée aux cartouches des balises.
const APT_FOOTPRINT = Object.freeze({ width: 160, height: 42 });

const NAV_NAME_X_PX = 18;
const NAV_NAME_LINE_PX = 14;
const NAV_BOX_HEIGHT_PX = 24;
const NAV_BOX_PADDING_PX = 20;
const NAV_COLLISION_PAD_PX = 4;

const RPP_HEIGHT_PX = 16;

const text = (value) => (value === null || value === undefined ? '' : String(value).trim());

// Toile d'étiquette prête à écrire dans la couleur donnée, texte calé en haut à gauche ; null sans toile.
function colouredLabelCanvas(width, height, color) {
  const made = createLabelCanvas(width, height);
  if (!made) return null;
  const { context } = made;
  context.fillStyle = color;
  context.strokeStyle = color;
  context.textBaseline = 'top';
  context.textAlign = 'left';
  return made;
}

// --- Genres de balises ---

const NAV_KIND_BY_TYPE = new Map([
  [0, { kind: 'vor', label: 'VOR', icon: 'nav-vor' }],
  [1, { kind: 'tacan', label: 'TACAN', icon: 'nav-tacan' }],
  [2, { kind: 'ndb', label: 'NDB', icon: 'nav-ndb' }],
  [3, { kind: 'dme', label: 'DME ENR', icon: 'nav-dme' }],
  [4, { kind: 'vor-dme', label: 'VOR-DME', icon: 'nav-vor-dme' }],
  [5, { kind: 'vor-tacan', label: 'VOR-TACAN', icon: 'nav-vor-tacan' }],
  [6, { kind: 'ils', label: 'ILS', icon: 'nav-basic' }],
]);
const OTHER_NAV_KIND = Object.freeze({ kind: 'nav', label: 'NAV', icon: 'nav-basic' });

export function navaidKind(type) {
  return NAV_KIND_BY_TYPE.get(type) ?? OTHER_NAV_KIND;
}

// Au chargement : genre, libellé et icône du moteur écrits sur chaque balise.
export function enrichNavaidKinds(features) {
  for (const feature of Array.isArray(features) ? features : []) {
    if (!feature) continue;
    feature.properties ??= {};
    const { kind, label, icon } = navaidKind(feature.properties.type);
    feature.properties._nav_kind = kind;
    feature.properties._nav_label = label;
    feature.properties._nav_icon = icon;
  }
}

// Fréquence d'une balise : {value, unit} ou valeur nue ; unité 1 en kHz entiers, sinon MHz sans
// zéros de queue (108.450 → 108.45, 110.000 → 110).
export function navaidFrequencyText(frequency) {
  const described = frequency !== null && typeof frequency === 'object';
  const value = described ? frequency.value : frequency;
  if (text(value) === '') return '';
  const number = Number(value);
  if (!Number.isFinite(number)) return String(value);
  if (described && Number(frequency.unit) === 1) return String(Math.round(number));
  return number.toFixed(3).replace(/0+$/, '').replace(/\.$/, '');
}

// --- Toile d'aérodrome ---

function aptLabelTexts(data) {
  const texts = {
    code: text(data?.code).toUpperCase(),
    name: text(data?.name).toUpperCase(),
    elev: text(data?.elev),
    freq: text(data?.freq),
    rwyHm: text(data?.rwyHm),
  };
  return Object.values(texts).some(Boolean) ? texts : null;
}

function aptContentKey(data) {
  const texts = aptLabelTexts(data);
  if (!texts) return null;
  return [texts.code, texts.name, texts.elev, texts.freq, texts.rwyHm, data.isMilitary ? 'M' : ''].join(KEY_SEPARATOR);
}

export function buildAptCanvas(data) {
  const texts = aptLabelTexts(data);
  if (!texts) return null;
  const nameLines = wrapWords(texts.name, APT_NAME_FONT, APT_NAME_MAXW);
  const metaParts = [texts.elev, texts.freq, texts.rwyHm].filter(Boolean);
  const metaWidths = metaParts.map((part) => measureTextWidth(part, APT_META_FONT));
  const metaWidth = metaWidths.reduce((sum, width) => sum + width, 0) + APT_META_SPACING_PX * Math.max(0, metaParts.length - 1);
  const widths = [
    texts.code ? measureTextWidth(texts.code, APT_CODE_FONT) : 0,
    ...nameLines.map((line) => measureTextWidth(line, APT_NAME_FONT)),
    metaWidth,
  ];
  const width = Math.max(...widths) + 2 * APT_MARGIN_PX;
  const height = 2 * APT_MARGIN_PX + (texts.code ? APT_LINE_PX : 0) + APT_LINE_PX * nameLines.length
    + (metaParts.length > 0 ? APT_META_GAP_PX + APT_META_LINE_PX : 0);
  const made = colouredLabelCanvas(width, height, data.isMilitary ? APT_MILITARY_COLOR : POINT_LABEL_COLOR);
  if (!made) return null;
  const { canvas, context } = made;
  let y = APT_MARGIN_PX;
  if (texts.code) {
    context.font = APT_CODE_FONT;
    context.fillText(texts.code, APT_MARGIN_PX, y);
    y += APT_LINE_PX;
  }
  context.font = APT_NAME_FONT;
  for (const line of nameLines) {
    context.fillText(line, APT_MARGIN_PX, y);
    y += APT_LINE_PX;
  }
  if (metaParts.length > 0) {
    y += APT_META_GAP_PX;
    context.font = APT_META_FONT;
    let x = APT_MARGIN_PX;
    metaParts.forEach((part, i) => {
      context.fillText(part, x, y);
      x += metaWidths[i] + APT_META_SPACING_PX;
    });
  }
  return canvas;
}

// --- Cartouche de balise ---

const NAV_KINDS = new Set([...NAV_KIND_BY_TYPE.values()].map(({ kind }) => kind).concat(OTHER_NAV_KIND.kind));
const NAV_NAME_LINE_KINDS = new Set(['vor', 'vor-dme', 'vor-tacan']);
const NAV_DISTANCE_KINDS = new Set(['vor-dme', 'dme', 'vor-tacan']);

export function buildNavCardData(properties) {
  const props = properties ?? {};
  const kind = NAV_KINDS.has(props._nav_kind) ? props._nav_kind : OTHER_NAV_KIND.kind;
  const name = text(props.name).toUpperCase();
  const identifier = (text(props.identifier) || name).toUpperCase();
  const frequency = navaidFrequencyText(props.frequency);
  let parts;
  if (kind === 'tacan') parts = ['(D)', identifier, frequency && `(${frequency})`];
  else if (NAV_DISTANCE_KINDS.has(kind)) parts = ['(D)', identifier, frequency];
  else parts = [identifier, frequency];
  return {
    kind,
    showName: NAV_NAME_LINE_KINDS.has(kind) && name !== '',
    nameText: name,
    boxed: parts.filter(Boolean).join(' '),
  };
}

export function navCardUnscaledSize(card) {
  const nameWidth = card?.showName ? NAV_NAME_X_PX + measureTextWidth(card.nameText, NAV_NAME_FONT) : 0;
  const boxWidth = measureTextWidth(card?.boxed ?? '', NAV_BOX_FONT_DEFAULT) + NAV_BOX_PADDING_PX;
  return { width: Math.max(nameWidth, boxWidth), height: NAV_BOX_HEIGHT_PX + (card?.showName ? NAV_NAME_LINE_PX : 0) };
}

export function buildNavCanvas(card, color) {
  const { width, height } = navCardUnscaledSize(card);
  const made = colouredLabelCanvas(width, height, color);
  if (!made) return null;
  const { canvas, context } = made;
  let boxTop = 0;
  if (card.showName) {
    context.font = NAV_NAME_FONT;
    context.fillText(card.nameText, NAV_NAME_X_PX, 0);
    boxTop = NAV_NAME_LINE_PX;
  }
  context.lineWidth = 2;
  context.strokeRect(1, boxTop + 1, width - 2, NAV_BOX_HEIGHT_PX - 2);
  const font = card.kind === 'ndb' ? NAV_BOX_FONT_NDB : NAV_BOX_FONT_DEFAULT;
  context.font = font;
  context.textBaseline = 'middle';
  const x = Math.max(0, (width - measureTextWidth(card.boxed, font)) / 2);
  context.fillText(card.boxed, x, boxTop + NAV_BOX_HEIGHT_PX / 2);
  return canvas;
}

// Carte et taille d'un cartouche : calculées une fois par balise (elles ne dépendent que de ses
// propriétés ; un rechargement donne de nouveaux objets).
const navCards = new WeakMap();

function navCardOf(feature) {
  let entry = navCards.get(feature);
  if (!entry) {
    const card = buildNavCardData(feature.properties);
    entry = { card, size: navCardUnscaledSize(card) };
    navCards.set(feature, entry);
  }
  return entry;
}

// Coins haut-gauche essayés autour de la balise, dans l'ordre, en pixels CSS non mis à l'échelle.
function navCandidateOffsets(kind, { width, height }) {
  const east = [26, kind === 'ndb' ? -40 : -18];
  const southEast = [26, 4];
  const northEast = [26, -height - 8];
  const west = [-(width + 26), -18];
  const northWest = [-(width + 26), -height - 8];
  return kind === 'ndb' ? [east, northEast, southEast, west] : [east, southEast, northEast, west, northWest];
}

// --- Point de report ---

export function buildRppCanvas(name) {
  const label = String(name ?? '');
  const made = colouredLabelCanvas(measureTextWidth(label, RPP_FONT) + 4, RPP_HEIGHT_PX, POINT_LABEL_COLOR);
  if (!made) return null;
  const { canvas, context } = made;
  context.font = RPP_FONT;
  context.fillText(label, 2, 1);
  return canvas;
}

// --- Constructeurs des calques de la carte ---

function pointCoordinates(feature) {
  const geometry = feature?.geometry;
  if (geometry?.type !== 'Point' || !Array.isArray(geometry.coordinates)) return null;
  const [lng, lat] = geometry.coordinates;
  return Number.isFinite(lng) && Number.isFinite(lat) ? [lng, lat] : null;
}

const projectAt = (zoom) => ([lng, lat]) => latLonToMapPixel(lat, lng, zoom);

const labelPoint = (coordinates, image, offset) => ({
  type: 'Feature',
  geometry: { type: 'Point', coordinates: [...coordinates] },
  properties: { _img: image, _off: [...offset] },
});

// Images posées d'abord sans élaguer, source publiée une fois, puis élagage des images que plus
// rien ne désigne. Les toiles ne sont dessinées que pour un nom encore inconnu du moteur.
function publishLabels(renderer, ns, source, images, features) {
  renderer.updateLabelImages?.(ns, [...images], { prune: false });
  renderer.setSourceData(source, { type: 'FeatureCollection', features });
  renderer.pruneLabelImages?.(ns);
}

export function buildAptLabels(features, { renderer, labelImageName }) {
  const images = new Map();
  const labels = [];
  for (const feature of Array.isArray(features) ? features : []) {
    if (!passesAptFilters(feature)) continue;
    const coordinates = pointCoordinates(feature);
    if (!coordinates) continue;
    const data = buildAirportLabelData(feature.properties);
    const key = aptContentKey(data);
    if (!key) continue;
    const image = labelImageName('apt', key);
    if (!images.has(image)) images.set(image, () => buildAptCanvas(data));
    labels.push(labelPoint(coordinates, image, APT_LABEL_OFFSET));
  }
  publishLabels(renderer, 'apt', 'apt-labels', images, labels);
}

// Emprises fixes des cartouches d'aérodromes visibles : les balises les évitent sans dépendre
// du dessin de ces cartouches.
function addAirportFootprints(index, { zoom, bounds, pageState, isEnabled, loadedDataset }, project) {
  const tuning = pageState?.overlayZoomTuning;
  const airports = loadedDataset?.('apt');
  if (!isEnabled?.('apt') || !airports || !isOverlayZoomVisible(tuning, 'apt_label', zoom)) return;
  const aptScale = getOverlayTuningSizeValue(tuning, 'apt_label', zoom);
  for (const feature of filterByBounds(airports, bounds).features) {
    const coordinates = pointCoordinates(feature);
    if (!coordinates || !passesAptFilters(feature)) continue;
    const point = project(coordinates);
    index.add({
      x: point.x + APT_LABEL_OFFSET[0] * aptScale,
      y: point.y + APT_LABEL_OFFSET[1] * aptScale,
      w: APT_FOOTPRINT.width * aptScale,
      h: APT_FOOTPRINT.height * aptScale,
    });
  }
}

export function buildNavLabels(features, context) {
  const { zoom, renderer, labelImageName, pageState } = context;
  const scale = getOverlayTuningSizeValue(pageState?.overlayZoomTuning, 'nav_label', zoom);
  const project = projectAt(zoom);
  const index = createBoxCollisionIndex(NAV_COLLISION_PAD_PX);
  addAirportFootprints(index, context, project);
  const images = new Map();
  const labels = [];
  for (const feature of Array.isArray(features) ? features : []) {
    const coordinates = pointCoordinates(feature);
    if (!coordinates) continue;
    const beacon = project(coordinates);
    const { card, size } = navCardOf(feature);
    const boxAt = ([dx, dy]) => ({
      x: beacon.x + dx * scale, y: beacon.y + dy * scale, w: size.width * scale, h: size.height * scale,
    });
    const offsets = navCandidateOffsets(card.kind, size);
    const chosen = offsets.find((offset) => !index.collides(boxAt(offset))) ?? offsets[0];
    index.add(boxAt(chosen));
    const key = [card.kind, card.showName ? '1' : '0', card.nameText, card.boxed, POINT_LABEL_COLOR].join(KEY_SEPARATOR);
    const image = labelImageName('nav', key);
    if (!images.has(image)) images.set(image, () => buildNavCanvas(card, POINT_LABEL_COLOR));
    labels.push(labelPoint(coordinates, image, chosen));
  }
  publishLabels(renderer, 'nav', 'nav-labels', images, labels);
}

export function buildRppLabels(features, { renderer, labelImageName }) {
  const images = new Map();
  const labels = [];
  for (const feature of Array.isArray(features) ? features : []) {
    const coordinates = pointCoordinates(feature);
    const name = text(feature?.properties?.name);
    if (!coordinates || !name) continue;
    const image = labelImageName('rpp', name);
    if (!images.has(image)) images.set(image, () => buildRppCanvas(name));
    labels.push(labelPoint(coordinates, image, RPP_LABEL_OFFSET));
  }
  publishLabels(renderer, 'rpp', 'rpp-labels', images, labels);
}
