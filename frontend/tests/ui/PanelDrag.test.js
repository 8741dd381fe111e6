import { afterEach, beforeEach, test } from 'node:test';
import assert from 'node:assert/strict';

import { installDom } from '../support/dom.js';
import { makePanelDraggable } from '../../src/js/ui/PanelDrag.js';

const PANEL = `<div id="panel" class="panel open">
  <div class="p-head"><span id="title">Réglages</span><button id="close">×</button></div>
  <div id="body"><span id="row">ligne</span></div>
</div>`;

let dom;
let panel;
beforeEach(() => {
  dom = installDom({ html: PANEL });
  dom.window.happyDOM.setWindowSize({ width: 1200, height: 800 });
  panel = document.getElementById('panel');
  panel.getBoundingClientRect = () => ({ left: 100, top: 50, width: 300, height: 400, right: 400, bottom: 450 });
});
afterEach(() => dom.remove());

function pointer(type, x, y, target = panel, button = 0) {
  const event = new window.PointerEvent(type, { bubbles: true, cancelable: true, clientX: x, clientY: y, button, pointerId: 7 });
  target.dispatchEvent(event);
  return event;
}

const position = () => [panel.style.left, panel.style.top];

test('glisser par la tête déplace le panneau, borné à la fenêtre', () => {
  makePanelDraggable(panel, '.p-head');
  const down = pointer('pointerdown', 150, 60, document.getElementById('title'));
  assert.ok(down.defaultPrevented);
  assert.deepEqual(position(), ['100px', '50px']);
  assert.deepEqual([panel.style.right, panel.style.bottom], ['auto', 'auto']);
  assert.deepEqual([panel.style.width, panel.style.height], ['300px', '400px']);
  assert.ok(panel.classList.contains('panel-dragging'));
  assert.ok(panel.hasPointerCapture(7));

  const cases = [
    [[200, 160], ['150px', '150px']],
    [[5000, 5000], ['900px', '760px']],
    [[-500, -500], ['0px', '0px']],
  ];
  // Le pointeur capturé adresse ses déplacements au panneau, où qu'il soit.
  for (const [[x, y], expected] of cases) {
    pointer('pointermove', x, y);
    assert.deepEqual(position(), expected, `${x}, ${y}`);
  }

  pointer('pointerup', 0, 0);
  assert.equal(panel.classList.contains('panel-dragging'), false);
  assert.equal(panel.hasPointerCapture(7), false);
  pointer('pointermove', 300, 300);
  assert.deepEqual(position(), ['0px', '0px']);
});

test('une annulation du pointeur termine aussi le glissement', () => {
  makePanelDraggable(panel, '.p-head');
  pointer('pointerdown', 150, 60, document.getElementById('title'));
  pointer('pointercancel', 0, 0);
  assert.equal(panel.classList.contains('panel-dragging'), false);
  pointer('pointermove', 200, 160);
  assert.deepEqual(position(), ['100px', '50px']);
});

test('un panneau plus large que la fenêtre reste calé à gauche', () => {
  dom.window.happyDOM.setWindowSize({ width: 200, height: 30 });
  makePanelDraggable(panel, '.p-head');
  pointer('pointerdown', 150, 60, document.getElementById('title'));
  pointer('pointermove', 400, 400);
  assert.deepEqual(position(), ['0px', '0px']);
});

test('aucun glissement hors de la tête, sur un bouton de la tête ou d’un autre bouton de souris', () => {
  makePanelDraggable(panel, '.p-head');
  const presses = [
    ['corps', 'row', 0],
    ['bouton de la tête', 'close', 0],
    ['bouton secondaire', 'title', 2],
  ];
  for (const [label, id, button] of presses) {
    const down = pointer('pointerdown', 150, 60, document.getElementById(id), button);
    assert.equal(down.defaultPrevented, false, label);
    assert.equal(panel.classList.contains('panel-dragging'), false, label);
    assert.equal(panel.style.left, '', label);
  }
});

test('un sélecteur d’exclusion donné remplace celui par défaut', () => {
  makePanelDraggable(panel, '.p-head', { ignoreSelector: '#title' });
  pointer('pointerdown', 150, 60, document.getElementById('title'));
  assert.equal(panel.classList.contains('panel-dragging'), false);
  pointer('pointerdown', 150, 60, document.getElementById('close'));
  assert.ok(panel.classList.contains('panel-dragging'));
});

test('sans gel de la taille, largeur et hauteur restent libres', () => {
  makePanelDraggable(panel, '.p-head', { freezeSize: false });
  pointer('pointerdown', 150, 60, document.getElementById('title'));
  assert.deepEqual([panel.style.width, panel.style.height], ['', '']);
  assert.equal(panel.style.left, '100px');
});

test('réservé au bureau : rien sur la disposition mobile', () => {
  makePanelDraggable(panel, '.p-head', { desktopOnly: true });
  document.documentElement.classList.add('is-mobile');
  pointer('pointerdown', 150, 60, document.getElementById('title'));
  assert.equal(panel.classList.contains('panel-dragging'), false);
  document.documentElement.classList.remove('is-mobile');
  pointer('pointerdown', 150, 60, document.getElementById('title'));
  assert.ok(panel.classList.contains('panel-dragging'));
});

test('un second appel ne double pas les écoutes ; un panneau absent est ignoré', () => {
  makePanelDraggable(null, '.p-head');
  makePanelDraggable(panel, '.p-head');
  makePanelDraggable(panel, '.p-head', { freezeSize: false });
  assert.equal(panel.dataset.dragBound, '1');
  let captures = 0;
  const capture = panel.setPointerCapture.bind(panel);
  panel.setPointerCapture = (id) => { captures += 1; capture(id); };
  pointer('pointerdown', 150, 60, document.getElementById('title'));
  assert.equal(captures, 1);
  assert.equal(panel.style.width, '300px', 'les options du premier appel restent');
});

test('les écoutes survivent à un nouveau rendu de la tête', () => {
  makePanelDraggable(panel, '.p-head');
  panel.querySelector('.p-head').outerHTML = '<div class="p-head"><span id="newTitle">Nouveau</span></div>';
  pointer('pointerdown', 150, 60, document.getElementById('newTitle'));
  assert.ok(panel.classList.contains('panel-dragging'));
});
