// Gestes sur les boîtes de dialogue que happy-dom ne simule pas.

// Échap sur une boîte modale : la vue émet « cancel » puis ferme la boîte sauf refus.
export function pressEscape(dialog) {
  const cancel = new dialog.ownerDocument.defaultView.Event('cancel', { cancelable: true });
  if (dialog.dispatchEvent(cancel)) dialog.close();
}

// Saisie au clavier : la valeur change puis l'évènement « input » part.
export function typeInto(input, text) {
  input.value = text;
  input.dispatchEvent(new input.ownerDocument.defaultView.Event('input', { bubbles: true }));
}
