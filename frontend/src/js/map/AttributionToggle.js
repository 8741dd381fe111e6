// Crédits de la carte ouverts et fermés par le pilote seul : le moteur les ouvre de lui-même à un
// changement de source ou de taille, son propre bouton est donc court-circuité.

const ATTRIBUTION_SELECTOR = '.maplibregl-ctrl-attrib';
const BUTTON_SELECTOR = '.maplibregl-ctrl-attrib-button';

export function installAttributionToggle(container) {
  const element = container.querySelector(ATTRIBUTION_SELECTOR);
  const button = element?.querySelector(BUTTON_SELECTOR);
  if (!button) return;
  element.classList.add('ventrel-attribution');
  button.setAttribute('aria-expanded', 'false');
  // En capture sur l'élément : le clic n'atteint jamais l'écoute du moteur posée sur le bouton.
  element.addEventListener('click', (event) => {
    if (!button.contains(event.target)) return;
    event.preventDefault();
    event.stopPropagation();
    event.stopImmediatePropagation();
    const open = !element.classList.contains('ventrel-attribution-open');
    element.classList.toggle('ventrel-attribution-open', open);
    element.toggleAttribute('open', open);
    element.classList.toggle('maplibregl-compact-show', open);
    button.setAttribute('aria-expanded', String(open));
  }, { capture: true });
}
