// Déplacement d'un panneau flottant à la souris, par sa tête, sans qu'il quitte la fenêtre.
// La position n'est pas retenue : elle dure autant que l'élément.

import { isMobileLayout } from './Layout.js';

const DEFAULT_IGNORE = 'button, a, input, select, textarea';
// Bande du panneau qui reste toujours à l'écran pour le reprendre.
const GRAB_BAND_PX = 40;

const clamp = (value, max) => Math.min(Math.max(value, 0), Math.max(0, max));

export function makePanelDraggable(panel, handleSelector, options = {}) {
  if (!panel || panel.dataset.dragBound === '1') return;
  panel.dataset.dragBound = '1';
  const { ignoreSelector = DEFAULT_IGNORE, desktopOnly = false, freezeSize = true } = options;
  let grab = null;

  // Écoutes sur le panneau lui-même : un nouveau rendu de son contenu ne les perd pas.
  panel.addEventListener('pointerdown', (event) => {
    if (event.button !== 0) return;
    if (desktopOnly && isMobileLayout()) return;
    const handle = event.target?.closest?.(handleSelector);
    if (!handle || !panel.contains(handle) || event.target.closest(ignoreSelector)) return;
    const box = panel.getBoundingClientRect();
    grab = { x: event.clientX - box.left, y: event.clientY - box.top };
    if (freezeSize) {
      panel.style.width = `${box.width}px`;
      panel.style.height = `${box.height}px`;
    }
    // Le placement libre par la gauche et le haut remplace l'ancrage de la feuille de style.
    panel.style.left = `${box.left}px`;
    panel.style.top = `${box.top}px`;
    panel.style.right = 'auto';
    panel.style.bottom = 'auto';
    panel.classList.add('panel-dragging');
    panel.setPointerCapture(event.pointerId);
    event.preventDefault();
  });

  panel.addEventListener('pointermove', (event) => {
    if (!grab) return;
    const width = panel.getBoundingClientRect().width;
    panel.style.left = `${clamp(event.clientX - grab.x, window.innerWidth - width)}px`;
    panel.style.top = `${clamp(event.clientY - grab.y, window.innerHeight - GRAB_BAND_PX)}px`;
  });

  const endDrag = (event) => {
    if (!grab) return;
    grab = null;
    panel.classList.remove('panel-dragging');
    if (panel.hasPointerCapture(event.pointerId)) panel.releasePointerCapture(event.pointerId);
  };
  panel.addEventListener('pointerup', endDrag);
  panel.addEventListener('pointercancel', endDrag);
}
