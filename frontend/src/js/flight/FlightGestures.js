// Gestes du pilote sur la carte mobile : un glisser, un pincement, la molette ou un geste de la
// carte suspendent le suivi ; dix secondes sans geste le rétablissent. Horloge et minuteries
// injectables : les essais font passer le temps sans attendre.

export const AUTO_RECENTER_MS = 10000;
export const GESTURE_MOVE_PX = 3;
// Laisse à l'inertie de la carte le temps de finir avant de compter le geste terminé.
export const GESTURE_RELEASE_MS = 420;
export const WHEEL_RELEASE_MS = 260;

export class FlightGestures {
  // `onBegin()` : un geste commence (suivi coupé) ; `onEnd()` : geste fini ; `onRecenter()` :
  // le délai sans geste est passé ; `canRecenter()` : mode vol actif et suivi coupé.
  constructor({
    onBegin, onEnd, onRecenter, canRecenter,
    setTimer = (run, ms) => setTimeout(run, ms), clearTimer = (id) => clearTimeout(id),
  }) {
    this.onBegin = onBegin;
    this.onEnd = onEnd;
    this.onRecenter = onRecenter;
    this.canRecenter = canRecenter;
    this.setTimer = setTimer;
    this.clearTimer = clearTimer;
    this.mapGestures = new Set();
    this.pointers = new Map();
    this.userGesture = false;
    this.releaseTimer = null;
    this.recenterTimer = null;
  }

  get active() {
    return this.userGesture || this.mapGestures.size > 0;
  }

  reset() {
    this.mapGestures.clear();
    this.pointers.clear();
    this.userGesture = false;
    this.cancelTimers();
  }

  cancelTimers() {
    if (this.releaseTimer !== null) this.clearTimer(this.releaseTimer);
    if (this.recenterTimer !== null) this.clearTimer(this.recenterTimer);
    this.releaseTimer = null;
    this.recenterTimer = null;
  }

  begin() {
    this.userGesture = true;
    this.cancelTimers();
    this.onBegin?.();
  }

  pointerDown(id, x, y) {
    this.pointers.set(id, { x, y, moved: false });
    // Deux doigts : pincement ou rotation, un geste à coup sûr.
    if (this.pointers.size >= 2) this.begin();
  }

  pointerMove(id, x, y) {
    const origin = this.pointers.get(id);
    if (!origin || origin.moved) return;
    if (Math.hypot(x - origin.x, y - origin.y) >= GESTURE_MOVE_PX) {
      origin.moved = true;
      this.begin();
    }
  }

  pointerUp(id) {
    if (!this.pointers.delete(id)) return;
    if (this.userGesture) this.scheduleEnd(GESTURE_RELEASE_MS);
  }

  wheel() {
    this.begin();
    if (this.pointers.size === 0) this.scheduleEnd(WHEEL_RELEASE_MS);
  }

  mapGestureStart(type) {
    this.mapGestures.add(type);
    this.begin();
  }

  mapGestureEnd(type) {
    this.mapGestures.delete(type);
    if (this.mapGestures.size === 0 && this.pointers.size === 0) this.end();
  }

  scheduleEnd(delayMs) {
    if (this.releaseTimer !== null) this.clearTimer(this.releaseTimer);
    this.releaseTimer = this.setTimer(() => {
      this.releaseTimer = null;
      this.end();
    }, delayMs);
  }

  end() {
    if (this.pointers.size > 0) return;
    if (this.releaseTimer !== null) this.clearTimer(this.releaseTimer);
    this.releaseTimer = null;
    this.userGesture = false;
    this.onEnd?.();
    if (!this.canRecenter?.() || this.mapGestures.size > 0) return;
    if (this.recenterTimer !== null) this.clearTimer(this.recenterTimer);
    this.recenterTimer = this.setTimer(() => {
      this.recenterTimer = null;
      if (this.active || !this.canRecenter?.()) return;
      this.onRecenter?.();
    }, AUTO_RECENTER_MS);
  }
}
