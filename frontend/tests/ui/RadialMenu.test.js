import { afterEach, beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { setLanguage } from '../../src/js/i18n.js';
import {
  closeRadialMenu, dotAngles, dotSpacingFor, isRadialMenuOpen, openRadialMenu, polarPoint, RADIAL_GEOMETRY,
  ringGeometry, sectorAngles, sectorEdgePath, sectorPath, usedRadius,
} from '../../src/js/ui/RadialMenu.js';
import { installDom } from '../support/dom.js';

const close = (actual, expected, label, tolerance = 1e-6) => assert.ok(Math.abs(actual - expected) <= tolerance, `${label} : ${actual} ≠ ${expected}`);

// Arbre d'une profondeur donnée : un seul fil d'éléments à enfants.
function chain(depth) {
  let items = [{ id: `leaf-${depth}`, icon: 'info', label: 'feuille' }];
  for (let level = depth - 1; level >= 1; level -= 1) items = [{ id: `node-${level}`, icon: 'info', label: 'nœud', children: items }];
  return items;
}

// Couples (x, y) des commandes d'un chemin SVG.
function pathPoints(d) {
  const points = [];
  for (const [, command, args] of d.matchAll(/([MLA])([^MLAZ]*)/g)) {
    const numbers = args.trim().split(/[\s,]+/).map(Number);
    points.push(command === 'A' ? numbers.slice(5, 7) : numbers.slice(0, 2));
  }
  return points;
}

describe('géométrie du menu circulaire', () => {
  test('secteurs : milieux, pavage sans trou, drapeau de grand arc, tour entier dessinable', () => {
    assert.deepEqual([0, 1, 2, 3].map((index) => sectorAngles(index, 4).mid), [-90, 0, 90, 180]);
    const five = [0, 1, 2, 3, 4].map((index) => sectorAngles(index, 5));
    for (let index = 1; index < five.length; index += 1) assert.equal(five[index].start, five[index - 1].end);
    assert.equal(five[4].end - five[0].start, 360);

    const { center, ringInner, ringOuter } = RADIAL_GEOMETRY;
    const cases = [
      // [libellé, début, fin, drapeau de grand arc attendu]
      ['quart', -135, -45, '0'],
      ['deux cents degrés', -190, 10, '1'],
    ];
    for (const [label, start, end, large] of cases) {
      const d = sectorPath(start, end);
      assert.equal(d.match(/A\S+ \S+ 0 (\d)/)[1], large, label);
      // Arc extérieur puis intérieur : chaque sommet sur son rayon.
      const radii = pathPoints(d).map(([x, y]) => Math.hypot(x - center, y - center));
      [ringOuter, ringOuter, ringInner, ringInner].forEach((radius, at) => close(radii[at], radius, `${label} sommet ${at}`, 1e-3));
    }
    // Un seul secteur : l'arc aux extrémités confondues ne se dessinerait pas, il est coupé en deux.
    const { start, end } = sectorAngles(0, 1);
    const whole = sectorPath(start, end);
    assert.equal(whole.match(/A/g).length, 4);
    const [, halfway] = pathPoints(whole);
    close(halfway[1], center - ringOuter, 'mi-tour au milieu du secteur, en haut', 1e-3);
    assert.equal(sectorEdgePath(-135, -45).startsWith(`M${polarPoint(ringOuter, -135).x} `), true);
  });

  test('points polaires : −90° en haut, 0° à droite', () => {
    assert.deepEqual(polarPoint(100, -90), { x: 320, y: 220 });
    assert.deepEqual(polarPoint(100, 0), { x: 420, y: 320 });
    assert.deepEqual(polarPoint(10, 90, 0), { x: 0, y: 10 });
  });

  test('couronnes : angles centrés, profondeurs, écart des pastilles, rayon occupé', () => {
    assert.deepEqual(dotAngles(0, 4, 20), [-30, -10, 10, 30]);
    assert.deepEqual(dotAngles(90, 1, 20), [90]);
    assert.deepEqual(dotAngles(45, 0, 20), []);
    assert.deepEqual(ringGeometry(1), { ring: 168, radius: 21 });
    assert.deepEqual(ringGeometry(2), { ring: 216, radius: 18 });
    assert.deepEqual(ringGeometry(9), ringGeometry(3));
    assert.deepEqual(ringGeometry(9), { ring: 286, radius: 19 });
    close(dotSpacingFor(168, 21), RADIAL_GEOMETRY.dotSpacingDeg, 'écart à la première couronne', 0.01);
    assert.equal(usedRadius(chain(1)), 134);
    assert.equal(usedRadius(chain(2)), 168 + 21);
    assert.equal(usedRadius(chain(4)), 286 + 19);
    assert.equal(usedRadius(chain(6)), 286 + 19);
  });
});

describe('menu circulaire dans le document', () => {
  let dom;
  let calls;
  let closes;

  // Deux secteurs : « météo » à enfants (une feuille, une désactivée, un nœud à deux feuilles), et une feuille.
  function tree() {
    const act = (id) => () => calls.push(id);
    return [
      {
        id: 'weather', icon: 'weather', label: 'Météo', hint: 'Météo en ce point',
        children: [
          { id: 'view', icon: 'weatherView', label: 'Vue météo', state: 'active', action: act('view') },
          { id: 'off', icon: 'metar', label: 'Indisponible', state: 'disabled', action: act('off') },
          {
            id: 'layers', icon: 'weatherLayers', label: 'Couches',
            children: [
              { id: 'lvl-0', text: '10 m', label: 'Vent à 10 m', action: act('lvl-0') },
              { id: 'lvl-3', text: 'FL050', label: 'Vent à FL050', action: act('lvl-3') },
            ],
          },
        ],
      },
      { id: 'space', icon: 'airspace', label: '<b>Espaces</b>', action: act('space') },
    ];
  }

  const item = (id) => document.querySelector(`[data-radial-id="${id}"]`);
  const crown = (parentId) => document.querySelector(`.radial-crown[data-parent-id="${parentId}"]`);
  const hub = () => document.querySelector('.radial-hub');
  const pointer = (type, target) => target.dispatchEvent(new window.PointerEvent(type, {
    bubbles: true, cancelable: true, pointerType: 'mouse',
  }));
  const press = (target) => {
    pointer('pointerdown', target);
    pointer('pointerup', target);
  };
  const open = (options = {}) => openRadialMenu({ x: 500, y: 350, items: tree(), onClose: () => { closes += 1; }, ...options });

  beforeEach(() => {
    dom = installDom();
    Object.defineProperty(window, 'innerWidth', { value: 1000, configurable: true });
    Object.defineProperty(window, 'innerHeight', { value: 700, configurable: true });
    setLanguage('fr', { persist: false });
    calls = [];
    closes = 0;
  });

  afterEach(() => {
    closeRadialMenu({ silent: true });
    dom.remove();
  });

  test('rendu : calque, racine, secteurs, couronnes de chaque profondeur, états, textes', () => {
    const overlay = open();
    assert.equal(overlay.className, 'radial-menu-overlay');
    assert.equal(overlay.parentNode, document.body);
    const root = overlay.querySelector('.radial-menu-root');
    assert.equal(root.getAttribute('role'), 'menu');
    assert.equal(root.getAttribute('aria-label'), 'Menu contextuel de la carte');
    assert.equal(root.style.getPropertyValue('--radial-scale'), '1');
    assert.equal(root.querySelector('svg').getAttribute('viewBox'), '0 0 640 640');
    assert.equal(root.querySelectorAll('.radial-sector').length, 2);
    assert.equal(root.querySelectorAll('.radial-separator').length, 2);
    assert.deepEqual([...root.querySelectorAll('.radial-crown')].map((element) => element.getAttribute('data-parent-id')), ['weather', 'layers']);
    assert.equal(root.querySelectorAll('.radial-crown.is-open').length, 0);
    assert.equal(hub().querySelector('.radial-hub-label').textContent, 'Fermer');

    assert.match(item('weather').getAttribute('class'), /\bis-enabled\b.*\bhas-children\b/);
    assert.equal(item('weather').getAttribute('aria-haspopup'), 'true');
    assert.match(item('view').getAttribute('class'), /\bis-active\b/);
    assert.equal(item('off').getAttribute('aria-disabled'), 'true');
    assert.equal(item('off').hasAttribute('tabindex'), false);
    assert.equal(item('view').getAttribute('tabindex'), '0');
    // Plaque ou pictogramme : une image ; le texte d'un niveau est du texte, à sa taille.
    assert.match(item('view').querySelector('image').getAttribute('href'), /img\/icon-meteoview\.png$/);
    const level = item('lvl-3').querySelector('text');
    assert.equal(level.textContent, 'FL050');
    assert.ok(Number(level.getAttribute('font-size')) <= 0.95 * 19);
    // Un libellé n'est jamais lu comme du balisage.
    assert.equal(item('space').querySelector('title').textContent, '<b>Espaces</b>');
    assert.equal(item('space').querySelector('b'), null);
  });

  test('placement : le centre reste à un rayon du bord, à l’échelle près', () => {
    const twoLevels = [{ id: 'a', icon: 'info', label: 'a', children: [{ id: 'b', icon: 'info', label: 'b' }] }];
    const cases = [
      // [libellé, x, y, échelle, gauche attendue, haut attendu]
      ['coin haut gauche', 4, 4, 1, 168 + 21 + 6, 168 + 21 + 6],
      ['coin bas droit', 998, 699, 1, 1000 - 195, 700 - 195],
      ['échelle mobile', 4, 4, 0.82, 189 * 0.82 + 6, 189 * 0.82 + 6],
      ['au milieu de la fenêtre', 480, 300, 1, 480, 300],
    ];
    for (const [label, x, y, scale, left, top] of cases) {
      const root = openRadialMenu({ x, y, scale, items: twoLevels }).querySelector('.radial-menu-root');
      close(parseFloat(root.style.left), left, `${label} (gauche)`);
      close(parseFloat(root.style.top), top, `${label} (haut)`);
    }
    // Fenêtre plus petite que le menu : au milieu.
    Object.defineProperty(window, 'innerHeight', { value: 300, configurable: true });
    const root = openRadialMenu({ x: 4, y: 4, items: chain(4) }).querySelector('.radial-menu-root');
    assert.equal(root.style.top, '150px');
  });

  test('le relâcher du geste d’ouverture ne fait rien ; une feuille agit une fois et ferme', () => {
    open();
    pointer('pointerup', item('space'));
    assert.equal(isRadialMenuOpen(), true);
    assert.deepEqual(calls, []);

    press(item('space'));
    assert.deepEqual(calls, ['space']);
    assert.equal(isRadialMenuOpen(), false);
    assert.equal(document.querySelector('.radial-menu-overlay'), null);
    assert.equal(closes, 1);
  });

  test('appui vu seulement en souris, ou en pointeur puis en souris : une seule action', () => {
    const mouse = (type, target) => target.dispatchEvent(new window.MouseEvent(type, { bubbles: true, cancelable: true }));
    const cases = [
      // [libellé, suite d'événements sur la feuille]
      ['souris seule (pointeur resté enfoncé pour le moteur)', ['mousedown', 'mouseup']],
      ['pointeur puis souris', ['pointerdown', 'mousedown', 'pointerup', 'mouseup']],
    ];
    for (const [label, types] of cases) {
      calls = [];
      open();
      const leaf = item('space');
      for (const type of types) (type.startsWith('pointer') ? pointer : mouse)(type, leaf);
      assert.deepEqual(calls, ['space'], label);
      assert.equal(isRadialMenuOpen(), false, label);
    }
    // Sur un nœud, le relâcher de souris qui suit celui du pointeur ne refait rien.
    open();
    for (const type of ['pointerdown', 'mousedown', 'pointerup', 'mouseup']) {
      (type.startsWith('pointer') ? pointer : mouse)(type, item('weather'));
    }
    assert.equal(crown('weather').classList.contains('is-open'), true);
    pointer('pointerup', item('space'));
    assert.deepEqual(calls, ['space']);
  });

  test('élément désactivé : le menu reste ouvert et rien n’agit', () => {
    open();
    press(item('weather'));
    press(item('off'));
    assert.equal(isRadialMenuOpen(), true);
    assert.deepEqual(calls, []);
  });

  test('chemin ouvert : survol, relâcher d’un nœud, espace entre couronnes, moyeu qui nomme', () => {
    open();
    pointer('pointermove', item('weather'));
    assert.equal(crown('weather').classList.contains('is-open'), true);
    assert.equal(item('weather').classList.contains('is-expanded'), true);
    assert.equal(hub().classList.contains('is-naming'), true);
    assert.equal(hub().querySelector('.radial-hub-label').textContent, 'Météo');

    // Au toucher, pas de survol : le relâcher ouvre la couronne.
    press(item('layers'));
    assert.equal(crown('layers').classList.contains('is-open'), true);
    assert.equal(isRadialMenuOpen(), true);

    // Entre deux couronnes, rien ne change ; le moyeu reprend son libellé.
    pointer('pointermove', document.querySelector('.radial-menu-svg'));
    assert.equal(crown('layers').classList.contains('is-open'), true);
    assert.equal(hub().classList.contains('is-naming'), false);
    assert.equal(hub().querySelector('.radial-hub-label').textContent, 'Fermer');

    // Survol d'un élément désactivé : nommé, indisponible, le chemin reste.
    pointer('pointermove', item('off'));
    assert.equal(hub().classList.contains('is-unavailable'), true);
    assert.equal(crown('layers').classList.contains('is-open'), true);

    // Survol d'une feuille sœur : la couronne plus profonde se referme.
    pointer('pointermove', item('view'));
    assert.equal(crown('layers').classList.contains('is-open'), false);
    assert.equal(crown('weather').classList.contains('is-open'), true);
    assert.equal(hub().classList.contains('is-unavailable'), false);

    // Une feuille d'un autre secteur : tout se replie.
    pointer('pointermove', item('space'));
    assert.equal(document.querySelectorAll('.radial-crown.is-open').length, 0);
    assert.equal(document.querySelectorAll('.is-expanded').length, 0);
  });

  test('fermetures : moyeu, dehors, Échap, nouvelle ouverture (silencieuse), Entrée sur une feuille', () => {
    const cases = [
      ['moyeu', () => press(hub())],
      ['hors des éléments', () => press(document.querySelector('.radial-menu-overlay'))],
      ['Échap', () => document.dispatchEvent(new window.KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))],
    ];
    for (const [label, gesture] of cases) {
      closes = 0;
      open();
      gesture();
      assert.equal(isRadialMenuOpen(), false, label);
      assert.equal(document.querySelector('.radial-menu-overlay'), null, label);
      assert.equal(closes, 1, label);
    }
    assert.deepEqual(calls, []);

    closes = 0;
    open();
    open();
    assert.equal(document.querySelectorAll('.radial-menu-overlay').length, 1);
    assert.equal(closes, 0);
    closeRadialMenu({ silent: true });
    assert.equal(closes, 0);

    open();
    item('space').dispatchEvent(new window.KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    assert.deepEqual(calls, ['space']);
    assert.equal(isRadialMenuOpen(), false);
  });

  test('une action qui échoue ne s’échappe pas ; un arbre vide n’ouvre rien', () => {
    const warned = [];
    const { warn } = console;
    console.warn = (...args) => warned.push(args[0]);
    try {
      openRadialMenu({ x: 10, y: 10, items: [{ id: 'x', icon: 'info', label: 'x', action: () => { throw new Error('panne'); } }] });
      press(item('x'));
    } finally {
      console.warn = warn;
    }
    assert.equal(isRadialMenuOpen(), false);
    assert.equal(warned.length, 1);
    assert.equal(openRadialMenu({ x: 10, y: 10, items: [] }), null);
    assert.equal(document.querySelector('.radial-menu-overlay'), null);
  });
});
