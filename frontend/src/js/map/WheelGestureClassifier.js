// Tri des impulsions de molette : un événement « wheel » ne dit pas s'il vient d'une molette
// (zoom par crans) ou d'un pavé tactile (glissé à deux doigts). Le type reconnu vaut pour tout le
// geste, jusqu'à une pause de plus de 400 ms ; une impulsion ambiguë attend 40 ms la suivante
// avant d'être prise pour une molette.

import { coerceNumber, screenPoint } from './geometry.js';

export const DELTA_MODE = Object.freeze({ PIXEL: 0, LINE: 1, PAGE: 2 });

// Écart vertical brut d'un cran de molette dans certains moteurs : un multiple exact trahit une
// molette.
export const WHEEL_ZOOM_DELTA = 4.000244140625;
export const WHEEL_GESTURE_RESET_MS = 400;
export const WHEEL_CLASSIFICATION_DELAY_MS = 40;

// Facteur des lignes propre au tri, plus fort que celui de la conversion en pixels.
const RAW_LINE_FACTOR = 40;
const TRACKPAD_MAX_STEP = 4;
const TRACKPAD_RHYTHM_LIMIT = 200;

function rawDeltaY(event) {
  const deltaY = coerceNumber(event.deltaY);
  return event.deltaMode === DELTA_MODE.LINE ? deltaY * RAW_LINE_FACTOR : deltaY;
}

export class WheelGestureClassifier {
  #onWheel;
  #onTrackpad;
  #gestureType = null;
  #lastTime = 0;
  #pending = null;
  #pendingTimer = null;

  constructor({ onWheel, onTrackpad }) {
    this.#onWheel = onWheel;
    this.#onTrackpad = onTrackpad;
  }

  handle(event, delta) {
    const pixels = screenPoint(delta);
    if (pixels.x === 0 && pixels.y === 0) return;

    const now = performance.now();
    const sinceLast = now - this.#lastTime;
    this.#lastTime = now;
    if (sinceLast > WHEEL_GESTURE_RESET_MS) this.#gestureType = null;

    const type = this.#decide(event, pixels, sinceLast);
    if (type === null) {
      this.#hold(event, pixels);
      return;
    }
    this.#gestureType = type;
    const pending = this.#takePending();
    this.#emit(type, {
      delta: pending ? pending.delta.add(pixels) : pixels,
      clientX: event.clientX ?? pending?.clientX ?? 0,
      clientY: event.clientY ?? pending?.clientY ?? 0,
    });
  }

  reset() {
    this.#takePending();
    this.#gestureType = null;
    this.#lastTime = 0;
  }

  #decide(event, pixels, sinceLast) {
    const raw = rawDeltaY(event);
    if (event.deltaMode !== DELTA_MODE.PIXEL || (raw !== 0 && raw % WHEEL_ZOOM_DELTA === 0)) return 'wheel';
    if (pixels.x !== 0 || (raw !== 0 && Math.abs(raw) < TRACKPAD_MAX_STEP)) return 'trackpad';
    if (this.#gestureType) return this.#gestureType;
    // Deux impulsions rapprochées et petites : un pavé ; espacées ou grandes : des crans.
    if (this.#pending) return Math.abs(sinceLast * raw) < TRACKPAD_RHYTHM_LIMIT ? 'trackpad' : 'wheel';
    return null;
  }

  // Seule une impulsion sans impulsion en attente reste indécise : il n'y en a qu'une à la fois.
  #hold(event, pixels) {
    this.#pending = { delta: pixels, clientX: event.clientX, clientY: event.clientY };
    this.#pendingTimer = setTimeout(() => {
      const pending = this.#takePending();
      this.#gestureType = 'wheel';
      this.#emit('wheel', { delta: pending.delta, clientX: pending.clientX ?? 0, clientY: pending.clientY ?? 0 });
    }, WHEEL_CLASSIFICATION_DELAY_MS);
  }

  #takePending() {
    const pending = this.#pending;
    clearTimeout(this.#pendingTimer);
    this.#pending = null;
    this.#pendingTimer = null;
    return pending;
  }

  #emit(type, input) {
    if (type === 'wheel') this.#onWheel(input);
    else this.#onTrackpad(input);
  }
}
