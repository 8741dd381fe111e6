// Visionneuse du manuel de l'utilisateur : le manuel embarqué, dans la langue de l'interface,
// ouvert dans un cadre au-dessus de la carte.

import { getLanguage, t } from '../i18n.js';
import { escapeHtml } from '../utils/html.js';

export const HELP_OVERLAY_ID = 'helpViewerOverlay';
const HELP_LANGUAGES = ['fr', 'en'];

let openOverlay = null;
let listenedWindows = [];

// Adresse du manuel, relative au document de la page ; l'ancre ne garde que [A-Za-z0-9-].
export function helpUrl(language = getLanguage(), section = '') {
  const lang = HELP_LANGUAGES.includes(language) ? language : 'fr';
  const anchor = String(section ?? '').replace(/[^A-Za-z0-9-]/g, '');
  return `help/${lang}/index.html${anchor ? `#${anchor}` : ''}`;
}

function onKeyDown(event) {
  if (event.key === 'Escape') closeHelpViewer();
}

function listenForEscape(target) {
  target.addEventListener('keydown', onKeyDown);
  listenedWindows.push(target);
}

export function closeHelpViewer() {
  for (const target of listenedWindows) {
    try {
      target.removeEventListener('keydown', onKeyDown);
    } catch {
      // fenêtre du cadre déjà partie
    }
  }
  listenedWindows = [];
  openOverlay?.remove();
  openOverlay = null;
}

export function openHelpViewer(section = '') {
  closeHelpViewer();
  const title = escapeHtml(t('help.title'));
  const close = escapeHtml(t('help.close'));
  const overlay = document.createElement('div');
  overlay.id = HELP_OVERLAY_ID;
  overlay.className = 'help-viewer-overlay';
  overlay.innerHTML = `
    <div class="help-viewer-box" role="dialog" aria-modal="true" aria-label="${title}">
      <div class="help-viewer-head">
        <strong class="help-viewer-title">${title}</strong>
        <button type="button" class="help-viewer-close" title="${close}" aria-label="${close}">×</button>
      </div>
      <div class="help-viewer-body">
        <iframe class="help-viewer-frame" src="${escapeHtml(helpUrl(getLanguage(), section))}" title="${title}"></iframe>
      </div>
    </div>`;
  document.body.appendChild(overlay);
  openOverlay = overlay;

  // Seul le fond assombri ferme : une pression dans la boîte la laisse ouverte.
  overlay.addEventListener('pointerdown', (event) => {
    if (event.target === overlay) closeHelpViewer();
  });
  overlay.querySelector('.help-viewer-close').addEventListener('click', () => closeHelpViewer());
  listenForEscape(document);
  const frame = overlay.querySelector('iframe');
  frame.addEventListener('load', () => {
    if (openOverlay !== overlay) return;
    try {
      const frameWindow = frame.contentWindow;
      if (frameWindow) listenForEscape(frameWindow);
    } catch {
      // fenêtre d'une autre origine : la croix et le fond ferment encore
    }
  });
  return overlay;
}
