// Document de test (happy-dom) publié sur les globaux que lisent les modules de la page.
import { readFileSync } from 'node:fs';
import { Window } from 'happy-dom';

const GLOBALS = ['window', 'document', 'localStorage', 'CustomEvent', 'Event', 'Image', 'navigator', 'location', 'screen', 'devicePixelRatio'];

export function installDom({ html = '', url = 'ventrel-app://localhost/index.html', settings = {} } = {}) {
  const window = new Window({ url: url.startsWith('ventrel-app:') ? 'http://localhost/index.html' : url, settings });
  window.document.write(`<!doctype html><html lang="fr"><head></head><body>${html}</body></html>`);
  const saved = new Map(GLOBALS.map((name) => [name, Object.getOwnPropertyDescriptor(globalThis, name)]));
  for (const name of GLOBALS) {
    Object.defineProperty(globalThis, name, { value: name === 'window' ? window : window[name], configurable: true, writable: true });
  }
  return {
    window,
    document: window.document,
    remove() {
      for (const [name, descriptor] of saved) {
        if (descriptor) Object.defineProperty(globalThis, name, descriptor);
        else delete globalThis[name];
      }
      window.happyDOM.abort();
      window.close();
    },
  };
}

// Balisage d'un élément du document de la page, tel qu'il y est écrit.
export function pageMarkup(id) {
  const window = new Window();
  const page = new window.DOMParser().parseFromString(readFileSync(new URL('../../index.html', import.meta.url), 'utf8'), 'text/html');
  const html = page.getElementById(id)?.outerHTML;
  window.close();
  if (!html) throw new Error(`élément absent du document de la page : #${id}`);
  return html;
}
