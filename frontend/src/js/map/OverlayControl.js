// Îlot de la carte : l'onglet du panneau des calques et, dessous, les onglets des terrains de la
// route (départ, arrivée, dégagement), que les fiches d'aérodrome activent.

import { t } from '../i18n.js';

const AIRFIELD_ROLE_TABS = Object.freeze([
  Object.freeze({ role: 'departure', text: 'DEP' }),
  Object.freeze({ role: 'arrival', text: 'ARR' }),
  Object.freeze({ role: 'alternate', text: 'ALT' }),
]);

// Pictogramme de calques empilés (balisage fixe, aucune donnée).
const LAYERS_ICON = '<svg viewBox="0 0 24 24" aria-hidden="true" fill="none" stroke="currentColor" stroke-width="1.6" stroke-linejoin="round">'
  + '<path d="M12 3 2.5 8 12 13l9.5-5z"/><path d="m2.5 12 9.5 5 9.5-5"/><path d="m2.5 16 9.5 5 9.5-5"/></svg>';

function layersButton() {
  const button = document.createElement('button');
  button.type = 'button';
  button.id = 'overlayBtn';
  button.className = 'ventrel-layer-tab';
  button.title = t('overlay.button.title');
  button.setAttribute('aria-label', t('overlay.button.aria'));
  button.setAttribute('aria-controls', 'overlayPanel');
  button.setAttribute('aria-expanded', 'false');
  button.innerHTML = LAYERS_ICON;
  button.addEventListener('click', (event) => {
    event.stopPropagation();
    // Publié par le démarrage de l'application ; absent, l'onglet ne fait rien.
    globalThis.toggleOverlayPanel?.();
    button.setAttribute('aria-expanded', String(button.classList.contains('active')));
  });
  return button;
}

function airfieldRoleTabs() {
  const strip = document.createElement('nav');
  strip.className = 'ventrel-airfield-role-tabs';
  strip.setAttribute('aria-label', t('overlay.airfieldRoles.aria'));
  for (const { role, text } of AIRFIELD_ROLE_TABS) {
    const tab = document.createElement('button');
    tab.type = 'button';
    tab.className = 'ventrel-airfield-role-tab';
    tab.dataset.airfieldRouteRole = role;
    tab.textContent = text;
    tab.disabled = true;
    tab.setAttribute('aria-pressed', 'false');
    strip.append(tab);
  }
  return strip;
}

export class OverlayControl {
  onAdd() {
    this.container = document.createElement('div');
    this.container.className = 'ventrel-overlay-control maplibregl-ctrl';
    this.container.append(layersButton(), airfieldRoleTabs());
    return this.container;
  }

  onRemove() {
    this.container.remove();
  }
}
