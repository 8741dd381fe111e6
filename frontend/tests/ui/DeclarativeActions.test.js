import { afterEach, test } from 'node:test';
import assert from 'node:assert/strict';

import { installDom } from '../support/dom.js';
import { ALLOWED_ACTIONS, initDeclarativeActions, parseActionSpec } from '../../src/js/ui/DeclarativeActions.js';

let dom;
const published = [];
let warnings = [];
const warn = console.warn;

function publish(name, fn) {
  globalThis[name] = fn;
  published.push(name);
}

function page(html) {
  dom = installDom({ html });
  warnings = [];
  console.warn = (...args) => warnings.push(args);
  initDeclarativeActions();
}

afterEach(() => {
  console.warn = warn;
  for (const name of published.splice(0)) delete globalThis[name];
  dom?.remove();
  dom = null;
});

test('la liste des actions permises compte dix-sept noms', () => {
  assert.equal(ALLOWED_ACTIONS.length, 17);
  assert.ok(Object.isFrozen(ALLOWED_ACTIONS));
});

test('une déclaration se lit en nom et arguments', () => {
  const cases = [
    ['promptNewRoute', { name: 'promptNewRoute', args: [] }],
    ['togglePanel:savePanel,saveBtn', { name: 'togglePanel', args: ['savePanel', 'saveBtn'] }],
    ['importNavs:@self', { name: 'importNavs', args: ['@self'] }],
    ['  togglePanel :  styler , oaciRenderBtn  ', { name: 'togglePanel', args: ['styler', 'oaciRenderBtn'] }],
    ['setMapSource:', { name: 'setMapSource', args: [] }],
    ['setMapSource:ign:sat', { name: 'setMapSource', args: ['ign:sat'] }],
    ['togglePanel:a,,b', { name: 'togglePanel', args: ['a', '', 'b'] }],
    ['setMapSource:   ', { name: 'setMapSource', args: [] }],
  ];
  for (const [spec, expected] of cases) assert.deepEqual(parseActionSpec(spec), expected, spec);
});

test('un nom hors de la liste, vide ou absent est refusé', () => {
  const refused = [
    'alert:1', 'eval', 'eval:1+1', 'constructor', '__proto__', 'toString', 'hasOwnProperty', 'valueOf',
    'Function:return 1', 'deleteNav', 'TogglePanel:savePanel,saveBtn', 'toggle Panel', ':savePanel',
    '', '   ', null, undefined, 42,
  ];
  for (const spec of refused) assert.equal(parseActionSpec(spec), null, String(spec));
});

test('un clic sur l’icône d’un bouton déclaré exécute l’action du bouton avec ses arguments', () => {
  page('<button id="saveBtn" data-action="togglePanel:savePanel,saveBtn"><svg><path id="icon"/></svg></button>');
  const calls = [];
  publish('togglePanel', (...args) => calls.push(args));
  document.getElementById('icon').dispatchEvent(new window.MouseEvent('click', { bubbles: true }));
  assert.deepEqual(calls, [['savePanel', 'saveBtn']]);
  assert.deepEqual(warnings, []);
});

test('la déclaration la plus proche l’emporte ; un élément sans déclaration ne lance rien', () => {
  page(`<div data-action="promptNewRoute"><button id="inner" data-action="cancelNewRoute">×</button>
    <span id="plain">texte</span></div><p id="outside">hors</p>`);
  const calls = [];
  publish('promptNewRoute', () => calls.push('prompt'));
  publish('cancelNewRoute', () => calls.push('cancel'));
  document.getElementById('inner').click();
  document.getElementById('plain').click();
  document.getElementById('outside').click();
  assert.deepEqual(calls, ['cancel', 'prompt']);
});

test('un changement de l’entrée de fichier passe l’élément lui-même ; un clic n’y lance rien', () => {
  page('<input id="navFile" type="file" data-change="importNavs:@self">');
  const calls = [];
  publish('importNavs', (...args) => calls.push(args));
  const input = document.getElementById('navFile');
  input.click();
  input.dispatchEvent(new window.Event('change', { bubbles: true }));
  assert.equal(calls.length, 1);
  assert.equal(calls[0].length, 1);
  assert.equal(calls[0][0], input);
});

test('le résultat est ignoré et l’événement n’est pas annulé', () => {
  page('<a id="link" href="#x" data-action="openHelpViewer">aide</a>');
  publish('openHelpViewer', () => false);
  const click = new window.MouseEvent('click', { bubbles: true, cancelable: true });
  document.getElementById('link').dispatchEvent(click);
  assert.equal(click.defaultPrevented, false);
});

test('une action refusée ou non publiée ne fait qu’avertir, même si un global de ce nom existe', () => {
  page(`<button id="evil" data-action="alert:1">a</button><button id="proto" data-action="constructor">b</button>
    <button id="late" data-action="toggleRouteSnap">c</button>`);
  const calls = [];
  publish('alert', () => calls.push('alert'));
  publish('toggleRouteSnap', 'pas une fonction');
  for (const id of ['evil', 'proto', 'late']) document.getElementById(id).click();
  assert.deepEqual(calls, []);
  assert.deepEqual(warnings, [
    ['[actions] action refusée ou inconnue :', 'alert:1'],
    ['[actions] action refusée ou inconnue :', 'constructor'],
    ['[actions] action indisponible :', 'toggleRouteSnap'],
  ]);
});

test('la fonction est cherchée au moment du clic, publiée après la pose du répartiteur', () => {
  page('<button id="snap" data-action="toggleRouteSnap">aimant</button><div id="later"></div>');
  const button = document.getElementById('snap');
  button.click();
  let calls = 0;
  publish('toggleRouteSnap', () => { calls += 1; });
  button.click();
  // Commande ajoutée plus tard : rien à câbler.
  document.getElementById('later').innerHTML = '<button id="added" data-action="toggleRouteSnap">+</button>';
  document.getElementById('added').click();
  assert.equal(calls, 2);
  assert.deepEqual(warnings, [['[actions] action indisponible :', 'toggleRouteSnap']]);
});

test('une seconde pose sur la même racine n’exécute pas l’action deux fois', () => {
  page('<button id="vac" data-action="toggleVacAutoDisplay">VAC</button>');
  initDeclarativeActions(document);
  let calls = 0;
  publish('toggleVacAutoDisplay', () => { calls += 1; });
  document.getElementById('vac').click();
  assert.equal(calls, 1);
});

test('sur une racine partielle, une déclaration au-dessus de la racine n’est pas exécutée', () => {
  dom = installDom({ html: '<div data-action="promptNewRoute"><section id="zone"><span id="in">x</span></section></div>' });
  let calls = 0;
  publish('promptNewRoute', () => { calls += 1; });
  initDeclarativeActions(document.getElementById('zone'));
  document.getElementById('in').click();
  assert.equal(calls, 0);
});
