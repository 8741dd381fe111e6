// Élément où le pilote tape : champ de saisie, zone de texte, liste déroulante ou texte éditable.
// Les raccourcis clavier de la carte s'y taisent.

export function isTextEntry(element) {
  if (!element || typeof element !== 'object') return false;
  const tag = String(element.tagName ?? '').toLowerCase();
  return tag === 'input' || tag === 'textarea' || tag === 'select' || element.isContentEditable === true
    || element.getAttribute?.('contenteditable') === 'true';
}
