// Faux pont de la coquille pour les tests de la page : chaque appel est noté, et la réponse
// vient de `answer(name, args)` (une valeur, une promesse, ou une levée pour un rejet).

export function installBridge(answer = () => null) {
  const calls = [];
  globalThis.__VENTREL__ = {
    core: {
      invoke(name, args) {
        calls.push({ name, args });
        return Promise.resolve().then(() => answer(name, args));
      },
    },
  };
  return calls;
}

export function removeBridge() {
  delete globalThis.__VENTREL__;
}

export function callsOf(calls, name) {
  return calls.filter((call) => call.name === name);
}

// Une promesse réglée à la main, pour ordonner des réponses qui se croisent.
export function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

// Laisse passer les suites de promesses en attente (setImmediate n'est pas simulé).
export function settle() {
  return new Promise((done) => setImmediate(done));
}

// Fin de test : les minuteries en attente sont jouées avant la remise à zéro, car annuler
// plus tard une minuterie simulée d'une séance close retire celle de la séance suivante.
export async function resetPage(mock) {
  mock.timers.runAll();
  await settle();
  mock.timers.reset();
  mock.restoreAll();
  removeBridge();
}
