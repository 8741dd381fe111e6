// Suppression confirmée sur place : la rangée cède la place à la question et à deux boutons. La
// confirmation désactive les deux boutons le temps de l'action.

export function deleteConfirmation({ question, confirmLabel, cancelLabel, onConfirm, onCancel }) {
  const page = globalThis.document;
  const box = page.createElement('div');
  box.className = 'nav-delete-confirm';
  const text = page.createElement('span');
  text.className = 'nav-delete-question';
  text.textContent = question;
  const yes = page.createElement('button');
  yes.type = 'button';
  yes.className = 'btn btn-danger';
  yes.textContent = confirmLabel;
  const no = page.createElement('button');
  no.type = 'button';
  no.className = 'btn';
  no.textContent = cancelLabel;
  yes.addEventListener('click', async () => {
    yes.disabled = true;
    no.disabled = true;
    await onConfirm();
  });
  no.addEventListener('click', () => onCancel());
  box.append(text, yes, no);
  return box;
}
