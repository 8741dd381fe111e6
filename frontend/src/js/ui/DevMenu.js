// Menu développeur caché : montré d'emblée en développement, sinon après son code d'accès tapé
// hors des champs de saisie en 6 s au plus depuis la première touche.

import { isTextEntry } from '../utils/textEntry.js';

export const DEV_MENU_WINDOW_MS = 6000;
// Code par défaut du réglage `devMenuAccessCode`. Ce n'est pas une barrière de sécurité : il
// cache des outils de réglage à l'usage courant, rien de plus.
export const DEFAULT_DEV_MENU_ACCESS_CODE = 'quokka-tune';

const LOCAL_HOSTS = new Set(['localhost', '127.0.0.1']);
const CLOSED_PANELS = [['zoomTuningPanel', 'zoomTuningBtn'], ['issueReportPanel', 'issueReportBtn']];

export function devMenuAccessCode(prefs) {
  const code = prefs?.devMenuAccessCode;
  return typeof code === 'string' && code.trim() ? code.trim().toLowerCase() : DEFAULT_DEV_MENU_ACCESS_CODE;
}

function setShown(doc, shown) {
  const menu = doc.getElementById('devMenu');
  if (menu) {
    menu.hidden = !shown;
    menu.classList.toggle('dev-menu-hidden', !shown);
  }
  doc.documentElement.classList.toggle('dev-mode', shown);
  if (shown) return;
  for (const [panelId, buttonId] of CLOSED_PANELS) {
    doc.getElementById(panelId)?.classList.remove('open');
    doc.getElementById(buttonId)?.classList.remove('active');
  }
}

async function startsShown({ invoke, hasBridge, location }) {
  if (!hasBridge()) return LOCAL_HOSTS.has(location?.hostname ?? '');
  try {
    return (await invoke('is_dev_mode', {})) === true;
  } catch {
    return false;
  }
}

// Pose l'écoute du clavier et rend une promesse résolue une fois l'état de départ appliqué.
export async function initDevMenu({
  doc = document, code, now = () => Date.now(), invoke, hasBridge, location = globalThis.location,
}) {
  let shown = false;
  let buffer = '';
  let windowStart = null;
  const reset = () => {
    buffer = '';
    windowStart = null;
  };
  doc.addEventListener('keydown', (event) => {
    if (shown && event.key === 'Escape') {
      shown = false;
      setShown(doc, false);
      reset();
      return;
    }
    if (isTextEntry(event.target) || event.ctrlKey || event.metaKey || event.altKey) return;
    if (typeof event.key !== 'string' || event.key.length !== 1) return;
    const at = now();
    if (windowStart === null || at - windowStart > DEV_MENU_WINDOW_MS) {
      buffer = '';
      windowStart = at;
    }
    buffer = (buffer + event.key.toLowerCase()).slice(-code.length);
    if (buffer === code && at - windowStart <= DEV_MENU_WINDOW_MS) {
      shown = true;
      setShown(doc, true);
      reset();
    }
  });
  if (await startsShown({ invoke, hasBridge, location })) {
    shown = true;
    setShown(doc, true);
  }
}
