// Navigation de bureau à la molette et au pavé tactile : la molette zoome par crans, le glissé à
// deux doigts déplace la carte, le pincement (Ctrl tenu) zoome en douceur autour du pointeur.
// Le moteur de carte ne voit plus aucun événement « wheel » du conteneur.

import { coerceNumber, screenPoint } from './geometry.js';
import { DELTA_MODE, WheelGestureClassifier } from './WheelGestureClassifier.js';

export const TRACKPAD_ZOOM_RATE = 1 / 100;
export const TRACKPAD_ZOOM_DURATION_MS = 260;

const LINES_TO_PIXELS = 16;
const MAX_ZOOM_STEP = 0.5;
// Le zoom visé est oublié un peu après la fin de l'animation.
const ZOOM_TARGET_TTL_MS = TRACKPAD_ZOOM_DURATION_MS + 40;
const LISTENER_OPTIONS = { capture: true, passive: false };

function clamp(value, min, max) {
  return Math.max(min, Math.min(max, value));
}

function easeOutCubic(t) {
  return 1 - (1 - t) ** 3;
}

function deltaModeFactor(deltaMode, pageSize) {
  if (deltaMode === DELTA_MODE.LINE) return LINES_TO_PIXELS;
  if (deltaMode === DELTA_MODE.PAGE) return Math.max(1, coerceNumber(pageSize));
  return 1;
}

export function wheelDeltaPixels(event, pageSize = 0) {
  return screenPoint(event.deltaX, event.deltaY).multiplyBy(deltaModeFactor(event.deltaMode, pageSize));
}

// Un écart négatif (molette poussée, doigts vers le haut) zoome en avant.
export function wheelZoomDelta(deltaY, sensitivity = 1) {
  return clamp(-coerceNumber(deltaY) * TRACKPAD_ZOOM_RATE * sensitivity, -MAX_ZOOM_STEP, MAX_ZOOM_STEP);
}

export class DesktopTrackpadNavigation {
  #map;
  #container;
  #zoomSensitivity;
  #classifier;
  #enabled = false;
  #zoomTarget = null;
  #zoomTargetTimer = null;
  #onWheelEvent = (event) => this.#handleWheel(event);

  constructor(map, { zoomSensitivity = 1 } = {}) {
    this.#map = map;
    this.#container = map.getContainer();
    this.#zoomSensitivity = Number.isFinite(zoomSensitivity) ? zoomSensitivity : 1;
    this.#classifier = new WheelGestureClassifier({
      onWheel: (input) => this.#zoomBy(input.delta.y, input.clientX, input.clientY),
      onTrackpad: (input) => this.#panBy(input.delta.x, input.delta.y),
    });
  }

  // En capture et non passif sur le conteneur : l'écouteur passe avant celui du moteur, posé sur
  // le canevas, et peut annuler l'événement.
  enable() {
    if (this.#enabled) return this;
    this.#container.addEventListener('wheel', this.#onWheelEvent, LISTENER_OPTIONS);
    this.#enabled = true;
    return this;
  }

  disable() {
    this.#container.removeEventListener('wheel', this.#onWheelEvent, LISTENER_OPTIONS);
    this.#classifier.reset();
    this.#forgetZoomTarget();
    this.#enabled = false;
    return this;
  }

  enabled() {
    return this.#enabled;
  }

  #handleWheel(event) {
    event.preventDefault();
    event.stopPropagation();
    event.stopImmediatePropagation();
    const delta = wheelDeltaPixels(event, Math.max(this.#container.clientWidth, this.#container.clientHeight));
    if (event.ctrlKey) {
      // Pincement du pavé (ou Ctrl + molette) : toujours un zoom.
      this.#classifier.reset();
      this.#zoomBy(delta.y, event.clientX, event.clientY);
    } else {
      this.#classifier.handle(event, delta);
    }
  }

  #panBy(dx, dy) {
    this.#map.stop();
    this.#map.panBy([dx, dy], { duration: 0 });
  }

  // Les impulsions d'un même zoom s'ajoutent au zoom visé, pas au zoom atteint par l'animation.
  #zoomBy(deltaY, clientX, clientY) {
    if (deltaY === 0) return;
    const base = this.#zoomTarget ?? this.#map.getZoom();
    const target = clamp(
      base + wheelZoomDelta(deltaY, this.#zoomSensitivity),
      this.#map.getMinZoom(),
      this.#map.getMaxZoom(),
    );
    this.#zoomTarget = target;
    const rect = this.#container.getBoundingClientRect();
    const pointer = screenPoint(clientX, clientY).subtract([rect.left, rect.top]);
    this.#map.easeTo({
      zoom: target,
      around: this.#map.unproject([pointer.x, pointer.y]),
      duration: TRACKPAD_ZOOM_DURATION_MS,
      easing: easeOutCubic,
    });
    clearTimeout(this.#zoomTargetTimer);
    this.#zoomTargetTimer = setTimeout(() => this.#forgetZoomTarget(), ZOOM_TARGET_TTL_MS);
  }

  #forgetZoomTarget() {
    clearTimeout(this.#zoomTargetTimer);
    this.#zoomTargetTimer = null;
    this.#zoomTarget = null;
  }
}
