// Avis non modal posé sur la carte : il ne retient ni le clic ni le geste du pilote (seul son
// bouton de fermeture prend le pointeur) et se lit comme un état, sans interrompre. L'élément
// vit dans le document dès le départ : une zone annoncée doit exister avant son texte.

const NOTICE_ID = 'mapNotice';
const SHOWN_CLASS = 'show';

const boundNotices = new WeakSet();
// Jeton de l'avis affiché : le retrait d'un avis déjà remplacé ou fermé ne touche pas au suivant.
let shownToken = null;

function hide(notice) {
  shownToken = null;
  notice.classList.remove(SHOWN_CLASS);
}

function bindClose(notice) {
  if (boundNotices.has(notice)) return;
  boundNotices.add(notice);
  notice.querySelector('.map-notice-close')?.addEventListener('click', () => hide(notice));
}

// Montre le message (un avis à la fois, le dernier l'emporte) ; rend la fonction qui le retire.
export function showMapNotice(message) {
  const notice = document.getElementById(NOTICE_ID);
  if (!notice) return () => {};
  bindClose(notice);
  const token = {};
  shownToken = token;
  notice.classList.add(SHOWN_CLASS);
  notice.querySelector('.map-notice-text').textContent = message === null || message === undefined ? '' : String(message);
  return () => {
    if (shownToken === token) hide(notice);
  };
}
