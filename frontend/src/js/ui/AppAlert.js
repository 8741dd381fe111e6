// Messages à un seul bouton OK dans une boîte de dialogue de la page, l'une après l'autre : la vue
// web d'iOS n'affiche rien pour l'alerte native.

import { t } from '../i18n.js';

const queue = [];
let showing = false;

function buildAlertDialog(text) {
  const dialog = document.createElement('dialog');
  dialog.className = 'route-dialog app-alert';
  dialog.setAttribute('role', 'alertdialog');

  const message = document.createElement('p');
  message.className = 'app-alert-message';
  message.textContent = text;

  const actions = document.createElement('div');
  actions.className = 'route-dialog-actions';
  const ok = document.createElement('button');
  ok.type = 'button';
  ok.className = 'btn';
  ok.textContent = t('dialog.ok');
  ok.addEventListener('click', () => dialog.close());
  actions.append(ok);

  dialog.append(message, actions);
  return { dialog, ok };
}

function showNext() {
  if (queue.length === 0) {
    showing = false;
    return;
  }
  showing = true;
  const { dialog, ok } = buildAlertDialog(queue.shift());
  // OK comme Échap (annulation propre au dialogue) passent par la fermeture.
  dialog.addEventListener('close', () => {
    dialog.remove();
    showNext();
  }, { once: true });
  document.body.append(dialog);
  dialog.showModal();
  ok.focus();
}

// Rend la main aussitôt, sans attendre le pilote.
export function showAppAlert(message) {
  queue.push(message === null || message === undefined ? '' : String(message));
  if (!showing) showNext();
}

// Sur iOS seulement, l'alerte native cède la place à la boîte de la page.
export function installIosAlertFallback(platform) {
  if (platform !== 'ios') return false;
  window.alert = showAppAlert;
  return true;
}
