// Fiches d'un marqueur : la fiche de survol et la fiche épinglée par un clic, une seule épinglée
// à la fois sur toute la carte. Le HTML des fiches est celui que donne l'appelant, qui échappe
// le texte des données (escapeHtml) en le composant.

export const DEFAULT_CARD_CLOSE_DELAY_MS = 300;

const isOpen = (card) => Boolean(card?.isOpen());

function createCard(html, { closeButton, closeOnClick, className, maxWidth }, position) {
  const options = { closeButton, closeOnClick, focusAfterOpen: false };
  if (className) options.className = className;
  if (maxWidth) options.maxWidth = maxWidth;
  return new globalThis.maplibregl.Popup(options).setLngLat(position.toArray()).setHTML(String(html ?? ''));
}

export class MarkerCards {
  #marker;
  #hoverCard = null;
  #pinned = null;
  #closeTimer = null;

  constructor(marker) {
    this.#marker = marker;
  }

  // Posées une fois par élément ; les attributs `data-ventrel-tooltip` et `data-ventrel-popup`
  // disent qu'elles le sont.
  bind(element) {
    if (this.#marker._tooltip && !element.dataset.ventrelTooltip) {
      element.dataset.ventrelTooltip = '1';
      element.addEventListener('mouseenter', () => this.#onMarkerEnter());
      element.addEventListener('mouseleave', () => this.#scheduleClose());
    }
    if (this.#marker._popup && !element.dataset.ventrelPopup) {
      element.dataset.ventrelPopup = '1';
      // Le marqueur est dans le conteneur du canevas : sans arrêt, le même clic atteindrait la
      // carte, fermerait aussitôt la fiche et ajouterait un point de route.
      element.addEventListener('click', (event) => {
        event.stopPropagation();
        this.#openPinned();
      });
    }
  }

  closeAll() {
    this.#closeHoverCard();
    this.#pinned?.remove();
    const map = this.#marker._map;
    if (map?.pinnedPopup === this.#pinned) map.pinnedPopup = null;
    this.#pinned = null;
  }

  #onMarkerEnter() {
    this.#cancelClose();
    if (!this.#marker._tooltip || isOpen(this.#pinned) || isOpen(this.#hoverCard)) return;
    this.#openHoverCard();
  }

  #openHoverCard() {
    this.#closeHoverCard();
    const { html, options } = this.#marker._tooltip;
    const interactive = Boolean(options.interactive);
    const card = createCard(html, {
      closeButton: false,
      closeOnClick: interactive,
      className: options.className,
      maxWidth: options.maxWidth,
    }, this.#marker.getLatLng());
    card.addTo(this.#marker._map.getMaplibreMap());
    this.#hoverCard = card;
    // Le pointeur peut passer du marqueur à la fiche : elle reste ouverte tant qu'il est sur l'un
    // ou l'autre.
    if (interactive) {
      const cardElement = card.getElement();
      cardElement?.addEventListener('mouseenter', () => this.#cancelClose());
      cardElement?.addEventListener('mouseleave', () => this.#scheduleClose());
    }
  }

  #scheduleClose() {
    this.#cancelClose();
    if (!this.#hoverCard) return;
    const options = this.#marker._tooltip?.options ?? {};
    if (!options.interactive) {
      this.#closeHoverCard();
      return;
    }
    this.#closeTimer = setTimeout(() => {
      this.#closeTimer = null;
      this.#closeHoverCard();
    }, options.closeDelay ?? DEFAULT_CARD_CLOSE_DELAY_MS);
  }

  #cancelClose() {
    clearTimeout(this.#closeTimer);
    this.#closeTimer = null;
  }

  #closeHoverCard() {
    this.#cancelClose();
    this.#hoverCard?.remove();
    this.#hoverCard = null;
  }

  // Une fiche de survol interactive au même HTML devient elle-même la fiche épinglée : la
  // recréer perdrait ce que le pilote y a basculé.
  #openPinned() {
    this.#cancelClose();
    const map = this.#marker._map;
    const tooltip = this.#marker._tooltip;
    const popup = this.#marker._popup;
    if (!map || !popup) return;
    let pinned;
    if (isOpen(this.#hoverCard) && tooltip?.options.interactive && popup.html === tooltip.html) {
      pinned = this.#hoverCard;
      this.#hoverCard = null;
    } else {
      this.#closeHoverCard();
      pinned = createCard(popup.html, {
        closeButton: popup.options.closeButton !== false,
        closeOnClick: true,
        className: popup.options.className,
        maxWidth: popup.options.maxWidth,
      }, this.#marker.getLatLng());
      pinned.addTo(map.getMaplibreMap());
    }
    if (map.pinnedPopup && map.pinnedPopup !== pinned) map.pinnedPopup.remove();
    this.#pinned = pinned;
    map.pinnedPopup = pinned;
    this.#marker.fire('popupopen', { popup: pinned });
  }
}
