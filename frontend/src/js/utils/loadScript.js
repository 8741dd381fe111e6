// Chargement unique d'un script classique : un même script n'est jamais inséré deux fois, et un
// échec oublie l'adresse pour qu'un appel suivant réessaie.

const pending = new Map();

export function loadClassicScript(url) {
  const address = new URL(url, document.baseURI).href;
  const known = pending.get(address);
  if (known) return known;
  const script = document.createElement('script');
  const loading = new Promise((resolve, reject) => {
    script.addEventListener('load', () => resolve(), { once: true });
    script.addEventListener('error', () => {
      pending.delete(address);
      reject(new Error(`Script introuvable : ${address}`));
    }, { once: true });
  });
  // Noté avant l'insertion : un échec signalé aussitôt doit pouvoir l'oublier.
  pending.set(address, loading);
  script.src = address;
  script.async = false;
  document.head.append(script);
  return loading;
}
