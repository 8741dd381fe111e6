// Boutons de fenêtre de la page : la fenêtre sans cadre (hors macOS) se réduit, s'agrandit et se
// ferme par eux. Sur macOS les boutons du système suffisent ; sans coquille, rien n'est montré.

import { getCurrentWindow } from '../utils/bridge.js';
import { isApplePlatform } from './Layout.js';

// Les appels ne sont pas attendus ; un refus ne doit pas laisser de rejet non traité.
function wire(button, action) {
  button?.addEventListener('click', () => {
    Promise.resolve().then(action).catch((error) => console.warn('[window] action refusée', error));
  });
}

export function initWindowControls() {
  const bar = document.getElementById('winControls');
  if (!bar) return;
  const currentWindow = getCurrentWindow();
  if (!currentWindow || isApplePlatform()) {
    bar.hidden = true;
    return;
  }
  bar.hidden = false;
  document.body.classList.add('has-window-controls');
  wire(document.getElementById('winMinBtn'), () => currentWindow.minimize());
  wire(document.getElementById('winMaxBtn'), () => currentWindow.toggleMaximize());
  wire(document.getElementById('winCloseBtn'), () => currentWindow.close());
}
