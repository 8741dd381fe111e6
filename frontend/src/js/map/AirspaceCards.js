// Cartes d'espace aérien épinglées sur la carte : un cartouche dessiné dans une toile (badge de
// classe, nom, plafond sur plancher, fréquence principale), posé par le moteur à une largeur fixe
// en milles nautiques. Elles appartiennent à la navigation ouverte : rendues par
// `getAirspacePressCardData`, restaurées par `loadAirspacePressCards`, imprimées, déplacées à la
// souris sans quitter leur espace et fermées par leur croix. Le texte des données n'est écrit que
// dans la toile (fillText) : rien n'entre dans le document.

import { t } from '../i18n.js';
import { state } from '../state.js';
import { METRES_PER_NAUTICAL_MILE, tileResolution } from '../utils/geo.js';
import { _airspaceFeatureKey, _airspaceMapColor, colorWithAlpha } from './AirspaceInspector.js';
import { createLabelCanvas } from './LabelCanvas.js';
import { latLng } from './geometry.js';
import * as glRenderer from './VectorGLRenderer.js';

export const AIRSPACE_PRESS_CARD_WIDTH_NM = 8.75;
export const AIRSPACE_PRESS_CARD_CANVAS_W = 316;
export const AIRSPACE_PRESS_CARD_CANVAS_H = 112;
export const AIRSPACE_CARD_CLOSE_X = 264;
export const AIRSPACE_CARD_CLOSE_Y = 25;
export const AIRSPACE_CARD_CLOSE_HIT = 22;
export const AIRSPACE_CARD_ACTION_SUPPRESS_MS = 350;
export const AIRSPACE_CARD_LAYER = 'airspace-press-card-icon';
const CARD_HIT_PX = 5;

// Cartouches dessinés par le moteur à ±5 px d'un point du conteneur ; aucun sans calque des
// cartouches (style en chargement) ou sur une erreur du moteur.
export function renderedCardsAt(engine, containerPoint) {
  const { x, y } = containerPoint ?? {};
  if (!engine?.queryRenderedFeatures || !Number.isFinite(x) || !Number.isFinite(y)) return [];
  try {
    if (engine.getLayer && !engine.getLayer(AIRSPACE_CARD_LAYER)) return [];
    return engine.queryRenderedFeatures(
      [[x - CARD_HIT_PX, y - CARD_HIT_PX], [x + CARD_HIT_PX, y + CARD_HIT_PX]], { layers: [AIRSPACE_CARD_LAYER] },
    ) ?? [];
  } catch {
    return [];
  }
}
const CARD_SOURCE = 'airspace-press-card';
const ACTION_SOURCE = 'airspace-press-card-actions';
const CANVAS_CENTRE_X = AIRSPACE_PRESS_CARD_CANVAS_W / 2;
const CANVAS_CENTRE_Y = AIRSPACE_PRESS_CARD_CANVAS_H / 2;
const DEFAULT_COLOR = 'rgb(36,67,132)';
const TITLE_MAX_WIDTH_PX = 178;
const FONT_FAMILY = '"Share Tech Mono", monospace';
const font = (sizePx) => `bold ${sizePx}px ${FONT_FAMILY}`;

const text = (value) => (value === null || value === undefined ? '' : String(value).trim());
const props = (feature) => feature?.properties ?? {};
const emptyCollection = () => ({ type: 'FeatureCollection', features: [] });
const pointFeature = (position, properties) => ({
  type: 'Feature', geometry: { type: 'Point', coordinates: [position.lng, position.lat] }, properties,
});

// --- Textes et toile du cartouche ---

// Limite du cartouche : « SFC » telle quelle, niveau de vol en capitales aux blancs resserrés,
// sinon sans « AMSL » final et avec « AGL » pour « ASFC ».
export function airspaceCardLimitText(limit) {
  const value = text(limit);
  if (!value) return '?';
  if (value === 'SFC') return value;
  if (/^FL\b/i.test(value)) return value.replace(/\s+/g, ' ').toUpperCase();
  return value.replace(/ AMSL$/, '').replace(/ ASFC$/, ' AGL');
}

// Fréquence : celle de l'espace, sinon de sa liste la principale (ou la première), nom et valeur.
export function airspaceCardFrequencyText(properties) {
  const main = text(properties?.frequency);
  if (main) return main;
  const list = Array.isArray(properties?.frequencies) ? properties.frequencies : [];
  const chosen = list.find((frequency) => frequency?.primary === true) ?? list[0];
  return chosen ? [text(chosen.name), text(chosen.value)].filter(Boolean).join(' ') : '';
}

function fitted(context, value, maxWidthPx) {
  if (context.measureText(value).width <= maxWidthPx) return value;
  let shortened = value;
  while (shortened.length > 0 && context.measureText(`${shortened}…`).width > maxWidthPx) {
    shortened = shortened.slice(0, -1);
  }
  return `${shortened}…`;
}

function setShadow(context, color, blur, offsetY) {
  context.shadowColor = color;
  context.shadowBlur = blur;
  context.shadowOffsetX = 0;
  context.shadowOffsetY = offsetY;
}

const noShadow = (context) => setShadow(context, 'transparent', 0, 0);

// Toile du cartouche (316 × 112 px CSS, densité d'au moins 2) ; null sans toile 2D.
export function drawAirspacePressCard(feature, { othersCount = 0 } = {}) {
  const made = createLabelCanvas(AIRSPACE_PRESS_CARD_CANVAS_W, AIRSPACE_PRESS_CARD_CANVAS_H);
  if (!made) return null;
  const { canvas, context } = made;
  const p = props(feature);
  const color = feature ? _airspaceMapColor(feature) : DEFAULT_COLOR;
  const soft = colorWithAlpha(color, 0.55);
  context.textAlign = 'center';
  context.textBaseline = 'middle';

  setShadow(context, 'rgba(0,0,0,0.42)', 12, 5);
  context.fillStyle = 'rgba(236,244,250,0.3)';
  context.beginPath();
  context.roundRect(38, 12, 240, 88, 8);
  context.fill();
  noShadow(context);
  context.strokeStyle = soft;
  context.lineWidth = 1.4;
  context.beginPath();
  context.roundRect(38.5, 12.5, 239, 87, 8);
  context.stroke();

  // Badge à cheval sur le bord gauche ; son texte garde l'ombre du badge.
  setShadow(context, 'rgba(0,0,0,0.24)', 8, 3);
  context.fillStyle = color;
  context.beginPath();
  context.roundRect(15, 33, 46, 46, 7);
  context.fill();
  context.fillStyle = '#f2f8ff';
  context.font = font(24);
  context.fillText((text(p.class) || text(p.type) || 'ASP').slice(0, 3).toUpperCase(), 38, 56);

  setShadow(context, 'rgba(255,255,255,0.8)', 1, 1);
  context.fillStyle = color;
  context.font = font(20);
  const title = (text(p.name) || text(p.type) || t('airport.inspector.airspace')).toUpperCase();
  context.fillText(fitted(context, title, TITLE_MAX_WIDTH_PX), CANVAS_CENTRE_X, 34);
  context.font = font(17);
  context.fillText(airspaceCardLimitText(p.upperLimit), CANVAS_CENTRE_X, 55);
  context.fillText(airspaceCardLimitText(p.lowerLimit), CANVAS_CENTRE_X, 76);
  context.strokeStyle = soft;
  context.lineWidth = 1;
  context.beginPath();
  context.moveTo(100, 62);
  context.lineTo(216, 62);
  context.stroke();
  const frequency = airspaceCardFrequencyText(p);
  if (frequency) {
    context.font = font(12);
    context.fillText(frequency, CANVAS_CENTRE_X, 94);
  }

  noShadow(context);
  context.fillStyle = colorWithAlpha(color, 0.72);
  context.font = font(15);
  context.fillText('×', AIRSPACE_CARD_CLOSE_X, AIRSPACE_CARD_CLOSE_Y);
  if (othersCount > 0) {
    context.fillStyle = colorWithAlpha(color, 0.82);
    context.font = font(10);
    context.fillText(`+${othersCount}`, AIRSPACE_CARD_CLOSE_X, 91);
  }
  return canvas;
}

// Taille de l'icône : 8,75 NM à l'échelle des tuiles de 256 px au zoom donné, sur 316 px de toile.
export function airspaceCardIconSize(zoom, lat) {
  const pxPerNm = METRES_PER_NAUTICAL_MILE / tileResolution(zoom, lat);
  return (AIRSPACE_PRESS_CARD_WIDTH_NM * pxPerNm) / AIRSPACE_PRESS_CARD_CANVAS_W;
}

const finitePosition = (lat, lng) => Number.isFinite(lat) && Number.isFinite(lng);

// --- Cartes de la navigation ouverte ---

// `overlays` : du gestionnaire des surcouches, `getDataset`, `_findAirspacesAt`, `pointInAirspace`,
// `mapEventClientPoint` et `clientToContainerPoint` ; `suppressInspectorClicks` (ms) : le clic qui suit un déplacement n'est pas
// une inspection D-EVO ; `markModified` : la navigation est modifiée (sauvegarde programmée).
export function createAirspaceCards({
  overlays,
  renderer = glRenderer,
  pageState = state,
  suppressInspectorClicks = () => {},
  markModified = () => globalThis.window?._navDirty?.(true),
  loadFont = (spec) => globalThis.document?.fonts?.load?.(spec),
} = {}) {
  let cards = [];
  let nextId = 1;
  let publishedSomething = false;
  let restoreRequest = 0;
  let drag = null;
  let container = null;

  const currentMap = () => pageState.map ?? null;
  const rendererMap = () => pageState.vectorGlLayer?.getMaplibreMap?.() ?? currentMap()?.getMaplibreMap?.() ?? null;
  const shownFeature = (card) => card.features[card.selectedIndex] ?? null;

  // --- Publication ---

  function rescale() {
    const map = currentMap();
    const last = cards[cards.length - 1];
    const zoom = map?.getZoom?.();
    if (!last || !Number.isFinite(zoom)) return;
    renderer.setAirspacePressCardScale?.(zoom, airspaceCardIconSize(zoom, last.latlng.lat));
  }

  // Sans carte, deux sources vides ne sont réécrites qu'une fois (le mode vol déplace sans cesse).
  function _updateAirspacePressCardSource() {
    if (cards.length === 0) {
      if (!publishedSomething) return;
      renderer.setSourceData(CARD_SOURCE, emptyCollection());
      renderer.setSourceData(ACTION_SOURCE, emptyCollection());
      publishedSomething = false;
      return;
    }
    renderer.setSourceData(CARD_SOURCE, {
      type: 'FeatureCollection',
      features: cards.map((card) => pointFeature(card.latlng, { _img: card.imageName, _id: card.id })),
    });
    renderer.setSourceData(ACTION_SOURCE, {
      type: 'FeatureCollection',
      features: cards.map((card) => pointFeature(card.latlng, { _id: card.id, _kind: 'close' })),
    });
    publishedSomething = true;
    rescale();
  }

  function clearCards() {
    cards = [];
    renderer.updateAirspacePressCardImage?.(null, null);
    _updateAirspacePressCardSource();
  }

  // --- Sauvegarde, restauration, impression ---

  function getAirspacePressCardData() {
    const saved = [];
    for (const card of cards) {
      const feature = shownFeature(card);
      if (!feature || !finitePosition(card.latlng?.lat, card.latlng?.lng)) continue;
      const p = props(feature);
      const id = p._id ?? feature.id;
      saved.push({
        lat: card.latlng.lat,
        lng: card.latlng.lng,
        selectedKey: _airspaceFeatureKey(feature),
        featureId: id === null || id === undefined ? null : String(id),
        name: text(p.name),
        type: text(p.type),
        class: text(p.class),
        lowerLimit: text(p.lowerLimit),
        upperLimit: text(p.upperLimit),
      });
    }
    return saved;
  }

  function shownIndex(features, saved) {
    const byKey = typeof saved.selectedKey === 'string'
      ? features.findIndex((feature) => _airspaceFeatureKey(feature) === saved.selectedKey) : -1;
    if (byKey >= 0) return byKey;
    const wanted = saved.featureId === null || saved.featureId === undefined ? '' : String(saved.featureId);
    const byId = wanted ? features.findIndex((feature) => text(props(feature)._id ?? feature.id) === wanted) : -1;
    return byId >= 0 ? byId : 0;
  }

  function createCard(position, features, selectedIndex) {
    const id = nextId;
    nextId += 1;
    const card = {
      id, latlng: latLng(position.lat, position.lng), features, selectedIndex,
      selectedKey: _airspaceFeatureKey(features[selectedIndex]), imageName: `airspace-press-card-${id}`,
    };
    const canvas = drawAirspacePressCard(features[selectedIndex], { othersCount: features.length - 1 });
    if (canvas) renderer.updateAirspacePressCardImage?.(card.imageName, canvas);
    cards.push(card);
    return card;
  }

  // `applyRestored` reçoit la pose des cartes une fois les données prêtes : le gestionnaire des
  // navigations y voit une réécriture de la page, pas une modification du pilote.
  async function loadAirspacePressCards(saved = [], { applyRestored = (restore) => restore() } = {}) {
    restoreRequest += 1;
    const request = restoreRequest;
    endDrag({ moved: false });
    clearCards();
    if (!Array.isArray(saved) || saved.length === 0) return;
    let data;
    try {
      await renderer.whenReady?.();
      data = await overlays.getDataset('asp');
      // Police du cartouche chargée avant la première toile (sinon dessinée en police de repli).
      await Promise.resolve().then(() => loadFont(font(20))).catch(() => {});
    } catch (error) {
      console.warn('Cartouches airspace non restaurés:', error);
      return;
    }
    // Une autre navigation ouverte pendant l'attente : ses cartes l'emportent.
    if (request !== restoreRequest) return;
    applyRestored(() => {
      for (const entry of saved) {
        if (!entry || typeof entry !== 'object' || !finitePosition(entry.lat, entry.lng)) continue;
        const position = { lat: entry.lat, lng: entry.lng };
        const features = overlays._findAirspacesAt(position, data?.features ?? [], { respectFilters: false });
        if (features.length === 0) continue;
        createCard(position, features, shownIndex(features, entry));
      }
      _updateAirspacePressCardSource();
    });
  }

  function getAirspacePressCardsForPrint() {
    return cards.filter((card) => shownFeature(card)).map((card) => ({
      latlng: card.latlng,
      widthNm: AIRSPACE_PRESS_CARD_WIDTH_NM,
      canvas: drawAirspacePressCard(shownFeature(card), { othersCount: card.features.length - 1 }),
    }));
  }

  function removeCard(card) {
    cards = cards.filter((other) => other !== card);
    renderer.removeAirspacePressCardImage?.(card.imageName);
    _updateAirspacePressCardSource();
    markModified();
  }

  // --- Pointeur ---

  // Croix touchée : la carte la plus haute d'abord, échelle au zoom réel du moteur.
  function closeTargetAt(point) {
    const map = currentMap();
    const zoom = rendererMap()?.getZoom?.() ?? map?.getZoom?.();
    if (!map?.latLngToContainerPoint || !Number.isFinite(zoom)) return null;
    for (let i = cards.length - 1; i >= 0; i -= 1) {
      const card = cards[i];
      const scale = airspaceCardIconSize(zoom, card.latlng.lat);
      if (!Number.isFinite(scale) || scale <= 0) continue;
      const centre = map.latLngToContainerPoint(card.latlng);
      const localX = (point.x - centre.x) / scale + CANVAS_CENTRE_X;
      const localY = (point.y - centre.y) / scale + CANVAS_CENTRE_Y;
      if (Math.abs(localX - AIRSPACE_CARD_CLOSE_X) <= AIRSPACE_CARD_CLOSE_HIT
        && Math.abs(localY - AIRSPACE_CARD_CLOSE_Y) <= AIRSPACE_CARD_CLOSE_HIT) return card;
    }
    return null;
  }

  // Carte dessinée par le moteur à ±5 px d'un point de la fenêtre ; null sans carte.
  function airspaceCardAt(clientPoint) {
    if (cards.length === 0 || !Number.isFinite(clientPoint?.x) || !Number.isFinite(clientPoint?.y)) return null;
    const hits = renderedCardsAt(rendererMap(), overlays.clientToContainerPoint(clientPoint));
    const id = Number(hits[0]?.properties?._id);
    return cards.find((card) => card.id === id) ?? null;
  }

  const consume = (event) => {
    event.preventDefault?.();
    event.stopPropagation?.();
  };

  function onPointerDown(event) {
    if (cards.length === 0) return;
    const clientPoint = overlays.mapEventClientPoint(event);
    if (!clientPoint) return;
    const closing = closeTargetAt(overlays.clientToContainerPoint(clientPoint));
    if (closing) {
      consume(event);
      removeCard(closing);
      return;
    }
    const isTouch = event.type === 'touchstart';
    if ((!isTouch && event.button !== 0) || pageState.drawingMode) return;
    const card = airspaceCardAt(clientPoint);
    if (!card || !shownFeature(card)) return;
    consume(event);
    startDrag(card, clientPoint, event);
  }

  function startDrag(card, clientPoint, event) {
    const map = currentMap();
    const pointer = overlays.clientToContainerPoint(clientPoint);
    const centre = map?.latLngToContainerPoint?.(card.latlng);
    const offset = centre && Number.isFinite(centre.x) && Number.isFinite(centre.y)
      ? { x: pointer.x - centre.x, y: pointer.y - centre.y } : { x: 0, y: 0 };
    drag = { card, feature: shownFeature(card), offset, moved: false };
    map?.dragging?.disable?.();
    globalThis.document?.body?.classList.add('airspace-card-dragging');
    const doc = globalThis.document;
    doc?.addEventListener('mousemove', onDragMove, true);
    doc?.addEventListener('touchmove', onDragMove, { capture: true, passive: false });
    for (const type of ['mouseup', 'touchend', 'touchcancel']) doc?.addEventListener(type, onDragEnd, true);
    onDragMove(event);
  }

  function onDragMove(event) {
    if (!drag) return;
    consume(event);
    const clientPoint = overlays.mapEventClientPoint(event);
    const map = currentMap();
    if (!clientPoint || !map?.containerPointToLatLng) return;
    const pointer = overlays.clientToContainerPoint(clientPoint);
    const position = map.containerPointToLatLng({ x: pointer.x - drag.offset.x, y: pointer.y - drag.offset.y });
    if (!finitePosition(position?.lat, position?.lng)) return;
    // Hors de son espace, la carte reste au dernier point intérieur.
    if (!overlays.pointInAirspace(position, drag.feature)) return;
    if (position.lat === drag.card.latlng.lat && position.lng === drag.card.latlng.lng) return;
    drag.card.latlng = latLng(position.lat, position.lng);
    drag.moved = true;
    _updateAirspacePressCardSource();
  }

  function endDrag({ moved }) {
    if (!drag) return;
    const doc = globalThis.document;
    doc?.removeEventListener('mousemove', onDragMove, true);
    doc?.removeEventListener('touchmove', onDragMove, { capture: true });
    for (const type of ['mouseup', 'touchend', 'touchcancel']) doc?.removeEventListener(type, onDragEnd, true);
    currentMap()?.dragging?.enable?.();
    doc?.body?.classList.remove('airspace-card-dragging');
    const wasMoved = moved && drag.moved;
    drag = null;
    if (wasMoved) {
      suppressInspectorClicks(AIRSPACE_CARD_ACTION_SUPPRESS_MS);
      markModified();
    }
  }

  function onDragEnd() {
    endDrag({ moved: true });
  }

  // Poignées du pointeur en phase de capture, écoutes de la carte : posées une fois au départ.
  function installAirspaceCards(map = currentMap()) {
    const element = map?.getContainer?.() ?? null;
    if (element && element !== container) {
      element.addEventListener('mousedown', onPointerDown, true);
      element.addEventListener('touchstart', onPointerDown, { capture: true, passive: false });
      container = element;
    }
  }

  return {
    loadAirspacePressCards,
    getAirspacePressCardData,
    getAirspacePressCardsForPrint,
    installAirspaceCards,
    airspaceCardAt,
    rescaleAirspacePressCards: rescale,
    _updateAirspacePressCardSource,
    _cards: () => cards,
  };
}
