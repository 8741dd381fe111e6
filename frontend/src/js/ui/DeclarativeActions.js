// Actions déclarées du document : aucun attribut « on… » ni script en ligne, chaque commande
// porte `data-action` (clic) ou `data-change` (changement de valeur), que ce répartiteur unique
// exécute. Seules les fonctions de la liste ci-dessous peuvent être appelées.

export const ALLOWED_ACTIONS = Object.freeze([
  'cancelNewRoute',
  'clearRoute',
  'confirmNewRoute',
  'exportActiveNav',
  'importNavs',
  'openHelpViewer',
  'openKneeboardDialog',
  'promptNewRoute',
  'setMapSource',
  'setTickInterval',
  'toggleDraw',
  'togglePanel',
  'toggleRouteHeadingMode',
  'toggleRouteSnap',
  'toggleUserWaypoints',
  'toggleVacAutoDisplay',
  'undoPoint',
]);

// Argument remplacé par l'élément qui porte la déclaration.
const SELF_ARGUMENT = '@self';

const boundRoots = new WeakSet();

// « nom » ou « nom:arg1,arg2 » ; null quand le nom n'est pas permis. Pas de guillemets ni
// d'échappement : un argument ne peut pas contenir de virgule.
export function parseActionSpec(spec) {
  const text = String(spec ?? '').trim();
  if (!text) return null;
  const colon = text.indexOf(':');
  const name = (colon < 0 ? text : text.slice(0, colon)).trim();
  if (!ALLOWED_ACTIONS.includes(name)) return null;
  const rest = colon < 0 ? '' : text.slice(colon + 1);
  const args = rest ? rest.split(',').map((arg) => arg.trim()) : [];
  return { name, args };
}

// La fonction est cherchée sur l'espace global au moment de l'événement : elle est publiée
// pendant le démarrage, après la pose du répartiteur.
function runDeclaration(element, spec) {
  const parsed = parseActionSpec(spec);
  if (!parsed) {
    console.warn('[actions] action refusée ou inconnue :', spec);
    return;
  }
  const action = globalThis[parsed.name];
  if (typeof action !== 'function') {
    console.warn('[actions] action indisponible :', parsed.name);
    return;
  }
  action(...parsed.args.map((arg) => (arg === SELF_ARGUMENT ? element : arg)));
}

function delegate(root, attribute) {
  return (event) => {
    const element = event.target?.closest?.(`[${attribute}]`);
    if (element && root.contains(element)) runDeclaration(element, element.getAttribute(attribute));
  };
}

// Délégation sur la racine : les commandes ajoutées plus tard n'ont rien à câbler. Une seconde
// pose sur la même racine doublerait chaque action (une bascule s'annulerait elle-même).
export function initDeclarativeActions(root = document) {
  if (boundRoots.has(root)) return;
  boundRoots.add(root);
  root.addEventListener('click', delegate(root, 'data-action'));
  root.addEventListener('change', delegate(root, 'data-change'));
}
