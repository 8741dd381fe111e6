// Les cinq silhouettes d'aéronef, dessinées ici en traits seuls : la classe de la feuille de style
// leur donne couleur et épaisseur. Le texte rendu est inséré comme balisage, d'où le nettoyage de
// la classe.

import { ICON_KINDS } from './AircraftModel.js';

export const AIRCRAFT_ICON_KINDS = ICON_KINDS;

const DEFAULT_CLASS_NAME = 'hicon';

const SILHOUETTES = Object.freeze({
  // Vue de dessus : fuselage, aile légèrement en flèche, empennage horizontal.
  fixedWing: '<path d="M12 2.5c.8 0 1.2.9 1.2 2.2V18L12 20.6 10.8 18V4.7c0-1.3.4-2.2 1.2-2.2z"/>'
    + '<path d="M10.8 8.2 2.5 10.9v1.6l8.3-1.2M13.2 8.2l8.3 2.7v1.6l-8.3-1.2"/>'
    + '<path d="M10.8 17.1 7.4 18.6v1.3l3.6-.6M13.2 17.1l3.4 1.5v1.3l-3.6-.6"/>',
  // Trois quarts : aile delta, mât, chariot, trois roues.
  microlight: '<path d="M2.5 9.5 13.5 4l8 6-9.5 1.2z"/>'
    + '<path d="M12.3 11.2 12 15.5"/>'
    + '<path d="M8.5 15.5h7l-1.2 2.2H9.6z"/>'
    + '<path d="M9.6 17.7 7.3 19M14.3 17.7l2.4 1.3M12 17.7v1.8"/>'
    + '<circle cx="6.5" cy="19.6" r="1.2"/><circle cx="17.5" cy="19.6" r="1.2"/><circle cx="12" cy="20.6" r="1"/>',
  // Profil : rotor principal, mât, cabine, poutre de queue, rotor anticouple, patins.
  helicopter: '<path d="M3 5h15"/><path d="M10.5 5v3"/>'
    + '<path d="M4.5 11.5C4.5 9.5 6 8 8 8h5.5v6H7c-1.4 0-2.5-1.1-2.5-2.5z"/>'
    + '<path d="M13.5 10h6.5"/><path d="M20 7.5v5"/>'
    + '<path d="M6.5 14v3M11.5 14v3M4 17h10"/>',
  // Vue de dessus : très grande aile fine, fuselage élancé.
  glider: '<path d="M1.5 10.4 12 9.9l10.5.5v1L12 11.8 1.5 11.4z"/>'
    + '<path d="M12 4c.5 0 .7.6.7 1.5V20h-1.4V5.5c0-.9.2-1.5.7-1.5z"/>'
    + '<path d="M9.3 20h5.4"/>',
  // Point d'interrogation cerclé.
  other: '<circle cx="12" cy="12" r="9"/>'
    + '<path d="M9.6 9.6a2.5 2.5 0 1 1 3.4 2.3c-.6.3-1 .8-1 1.5v.6"/><path d="M12 16.8v.1"/>',
});

function cleanClassName(className) {
  const cleaned = String(className ?? '').replace(/[^A-Za-z0-9_\- ]/g, '').trim();
  return cleaned || DEFAULT_CLASS_NAME;
}

export function aircraftIconSvg(kind, { className = DEFAULT_CLASS_NAME } = {}) {
  const body = typeof kind === 'string' && Object.hasOwn(SILHOUETTES, kind) ? SILHOUETTES[kind] : SILHOUETTES.other;
  return `<svg xmlns="http://www.w3.org/2000/svg" class="${cleanClassName(className)}" viewBox="0 0 24 24" aria-hidden="true">${body}</svg>`;
}
