// Accès au pont de commandes de la coquille. Relu à chaque appel : la page ne garde aucune
// copie, pour qu'un pont absent (navigateur seul) ou remplacé (tests) soit vu tel quel.

function commandCore() {
  const core = globalThis.__VENTREL__?.core;
  return typeof core?.invoke === 'function' ? core : null;
}

// La fonction d'appel d'une commande, ou null sans coquille. Elle rend toujours une promesse,
// même si le pont lève sur-le-champ, pour que les appelants n'aient qu'un chemin d'échec.
export function getInvoke() {
  const core = commandCore();
  return core ? async (name, args) => core.invoke(name, args) : null;
}

export function hasBridge() {
  return commandCore() !== null;
}

// La fenêtre courante de la coquille, ou null (navigateur seul, mobile).
export function getCurrentWindow() {
  try {
    return globalThis.__VENTREL__?.window?.getCurrentWindow?.() ?? null;
  } catch {
    return null;
  }
}

// Écoute d'un événement du back-end ; le rappel reçoit { payload }. Sans coquille, la promesse
// est rejetée : les appelants ignorent un enregistrement manqué.
export async function listen(event, handler) {
  const events = globalThis.__VENTREL__?.event;
  if (typeof events?.listen !== 'function') throw new Error('pont des événements absent');
  return events.listen(event, handler);
}
