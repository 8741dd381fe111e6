// Écran de démarrage : un seul plan sur le fond de carte assombri, qui porte la barre de
// progression puis l'avertissement d'utilisation. Montre la fenêtre native une seule fois, déjà
// peinte, et retire l'écran quand la séquence de démarrage le décide.

import { t } from '../i18n.js';
import { getCurrentWindow } from '../utils/bridge.js';

export const BACKGROUND_URL = new URL('../../img/startup-disclaimer-background.jpg', import.meta.url).href;
// Le fond flouté d'avance sous le pavé de l'avertissement, et son ombre.
export const BACKDROP_URL = new URL('../../img/startup-disclaimer-backdrop.jpg', import.meta.url).href;
export const SHADOW_URL = new URL('../../img/startup-disclaimer-shadow.png', import.meta.url).href;

export const PHASES = Object.freeze({
  code: Object.freeze({ target: 0.22, etaMs: 1500 }),
  storage: Object.freeze({ target: 0.32, etaMs: 1200 }),
  app: Object.freeze({ target: 0.82, etaMs: 9000 }),
  map: Object.freeze({ target: 0.97, etaMs: 4000 }),
});

export const FADE_MS = 240;
const FRAME_WAIT_LIMIT_MS = 120;
const FONT_WAIT_LIMIT_MS = 1500;
const BACKGROUND_WAIT_LIMIT_MS = 2000;
const PAINTED_WAIT_LIMIT_MS = 1000;
const OVERFLOW_MARGIN_PX = 4;
const SETTLE_MS = 200;
const COMPLETE_VIEW_MS = 220;
const UNKNOWN_PHASE_STEP = 0.1;
const UNKNOWN_PHASE_ETA_MS = 1500;

const byId = (id) => document.getElementById(id);
const delay = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function bounded(promise, limitMs) {
  return Promise.race([Promise.resolve(promise).catch(() => {}), delay(limitMs)]);
}

// Fenêtre cachée : la vue suspend les images d'animation, d'où la limite.
function animationFrames(count) {
  return new Promise((resolve) => {
    if (typeof requestAnimationFrame !== 'function') {
      resolve();
      return;
    }
    const step = (left) => (left === 0 ? resolve() : requestAnimationFrame(() => step(left - 1)));
    step(count);
  });
}

export function nextFrame() {
  return bounded(animationFrames(2), FRAME_WAIT_LIMIT_MS);
}

function pictureDecoded(url) {
  const picture = new Image();
  picture.src = url;
  if (typeof picture.decode === 'function') return picture.decode();
  return new Promise((resolve) => {
    picture.addEventListener('load', resolve, { once: true });
    picture.addEventListener('error', resolve, { once: true });
  });
}

export async function prepareStartupScreen() {
  const fonts = document.fonts?.ready;
  await Promise.all([
    bounded(Promise.all([BACKGROUND_URL, BACKDROP_URL, SHADOW_URL].map(pictureDecoded)), BACKGROUND_WAIT_LIMIT_MS),
    fonts ? bounded(fonts, FONT_WAIT_LIMIT_MS) : Promise.resolve(),
  ]);
}

let windowRevealed = false;

export async function revealStartupWindow() {
  if (windowRevealed) return;
  windowRevealed = true;
  document.documentElement.classList.remove('startup-pending');
  // Mise en page synchrone : aucune image n'est peinte tant que la fenêtre est cachée.
  byId('startupScreen')?.getBoundingClientRect();
  const currentWindow = getCurrentWindow();
  if (!currentWindow) return;
  try {
    await currentWindow.show();
  } catch (error) {
    console.debug('[startup] pas de fenêtre native à montrer', error);
  }
}

export function startStartupProgress() {
  const splash = byId('startupSplash');
  const fill = byId('startupSplashFill');
  const track = fill?.parentElement ?? null;
  const status = byId('startupSplashStatus');
  let value = 0;

  const splashVisible = () => Boolean(splash) && !splash.hidden;

  function setValue(target, durationMs, easing = 'linear') {
    value = Math.min(1, Math.max(value, target));
    if (fill) {
      fill.style.transition = `transform ${Math.max(1, Math.round(durationMs))}ms ${easing}`;
      fill.style.transform = `scaleX(${value})`;
    }
    track?.setAttribute('aria-valuenow', String(Math.round(value * 100)));
  }

  function setStatus(key) {
    if (status) status.textContent = t(`startup.phase.${key}`);
  }

  async function run(key, task) {
    const phase = PHASES[key] ?? { target: Math.min(1, value + UNKNOWN_PHASE_STEP), etaMs: UNKNOWN_PHASE_ETA_MS };
    setStatus(key);
    setValue(phase.target, phase.etaMs);
    if (splashVisible()) await nextFrame();
    try {
      return await task();
    } catch (error) {
      console.error(`[startup] phase "${key}" en échec`, error);
      return null;
    } finally {
      setValue(phase.target, SETTLE_MS, 'ease-out');
    }
  }

  function show() {
    if (splash) splash.hidden = false;
  }

  async function complete() {
    setStatus('ready');
    setValue(1, SETTLE_MS, 'ease-out');
    if (splashVisible()) await delay(COMPLETE_VIEW_MS);
  }

  return { run, show, complete };
}

function trackOverflow(scroller) {
  const text = scroller?.querySelector('.startup-disclaimer-text') ?? scroller;
  if (!scroller || !text) return;
  const update = () => {
    const remaining = text.scrollHeight - text.clientHeight - text.scrollTop;
    scroller.classList.toggle('is-overflowing', remaining > OVERFLOW_MARGIN_PX);
  };
  text.addEventListener('scroll', update, { passive: true });
  window.addEventListener('resize', update);
  update();
}

// Fenêtre encore cachée : l'avertissement doit être dans son état final quand elle se montre, sans
// fondu qui démarrerait à la première image.
function revealWithoutTransition(element, reveal) {
  element.style.transition = 'none';
  reveal();
  element.getBoundingClientRect();
  element.style.transition = '';
}

export function showStartupDisclaimer({ onDecline, immediate = false } = {}) {
  const disclaimer = byId('startupDisclaimer');
  const accept = byId('startupDisclaimerAccept');
  const decline = byId('startupDisclaimerDecline');
  if (!disclaimer || !accept) return Promise.resolve();

  return new Promise((resolve) => {
    disclaimer.hidden = false;
    const onAccept = () => {
      decline?.removeEventListener('click', onRefuse);
      disclaimer.classList.remove('is-visible');
      setTimeout(() => { disclaimer.hidden = true; }, FADE_MS);
      resolve();
    };
    const onRefuse = () => {
      accept.removeEventListener('click', onAccept);
      onDecline?.();
    };
    accept.addEventListener('click', onAccept, { once: true });
    decline?.addEventListener('click', onRefuse, { once: true });

    const reveal = () => {
      disclaimer.classList.add('is-visible');
      accept.focus();
      trackOverflow(disclaimer.querySelector('.startup-disclaimer-scroll'));
    };
    if (immediate) revealWithoutTransition(disclaimer, reveal);
    else nextFrame().then(reveal);
  });
}

export async function afterDisclaimerPainted(limitMs = PAINTED_WAIT_LIMIT_MS) {
  await bounded(animationFrames(2), limitMs);
  await delay(0);
}

export function closeStartupScreen() {
  const screen = byId('startupScreen');
  if (!screen) return;
  screen.classList.add('is-closing');
  setTimeout(() => screen.remove(), FADE_MS + 20);
}
