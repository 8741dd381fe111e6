import { afterEach, beforeEach, describe, mock, test } from 'node:test';
import assert from 'node:assert/strict';

import { setLanguage } from '../../src/js/i18n.js';
import { createLayerGroup } from '../../src/js/map/MapOverlays.js';
import { PATH_SOURCE } from '../../src/js/map/PathFeatureStore.js';
import { state } from '../../src/js/state.js';
import { FakeMarker, domEvent, mountMapView } from '../support/fakeMaplibre.js';

let instanceCount = 0;
// Une instance neuve du module par essai : outils, éléments et écoutes repartent de zéro.
function freshManager() {
  instanceCount += 1;
  return import(`../../src/js/tools/AnnotationManager.js?instance=${instanceCount}`);
}

let mounted;
let engine;
let frames;
let dirtyCalls;
let saved;

// Images du document jouées à la main.
function installFrames(window) {
  frames = [];
  window.requestAnimationFrame = (run) => {
    frames.push(run);
    return frames.length;
  };
  window.cancelAnimationFrame = (id) => {
    frames[id - 1] = null;
  };
}

function runFrame() {
  const pending = frames;
  frames = [];
  for (const run of pending) run?.(0);
}

async function setup({ withButton = true, navFlag = null } = {}) {
  mounted = mountMapView();
  engine = mounted.map;
  engine.loadStyle();
  const { window } = mounted.dom;
  installFrames(window);
  if (withButton) document.body.insertAdjacentHTML('beforeend', '<button id="annotationToolsBtn" type="button"></button>');
  if (navFlag !== null) localStorage.setItem('ventrel_nav_annotations', navFlag);
  saved = { map: state.map, drawingsLayer: state.drawingsLayer };
  state.map = mounted.view;
  state.drawingsLayer = createLayerGroup().addTo(mounted.view);
  dirtyCalls = [];
  window._navDirty = (dirty) => dirtyCalls.push(dirty);
  const manager = await freshManager();
  manager.initAnnotations();
  return manager;
}

beforeEach(() => setLanguage('fr', { persist: false }));

afterEach(() => {
  if (!mounted) return;
  state.map = saved.map;
  state.drawingsLayer = saved.drawingsLayer;
  mock.restoreAll();
  mounted.remove();
  mounted = null;
});

const flush = () => new Promise((done) => setImmediate(done));
const mouse = (extra = {}) => Object.assign(domEvent(), { button: 0 }, extra);

// Événement de la carte au point donné ; `hit` : objets de carte sous le pointeur.
async function mapEvent(type, lat, lng, { hit = [] } = {}) {
  engine.rendered = hit.map((object) => ({ layer: { id: object.id }, properties: {} }));
  const event = { lngLat: { lat, lng }, point: { x: lng * 100, y: -lat * 100 }, originalEvent: mouse() };
  engine.fire(type, event);
  engine.rendered = [];
  await flush();
  return event.originalEvent;
}

function release() {
  window.dispatchEvent(new window.MouseEvent('mouseup'));
}

function key(name, target = document.body) {
  target.dispatchEvent(new window.KeyboardEvent('keydown', { key: name, bubbles: true }));
}

function click(element) {
  element.dispatchEvent(new window.MouseEvent('click', { bubbles: true }));
}

const button = (className) => document.querySelector(`.ann-tb .${className}`);
const pathLayers = (type) => engine.layers.filter((layer) => layer.source === PATH_SOURCE && layer.type === type);
const handleLayers = () => pathLayers('circle');
const mouseMoveListeners = () => engine.listenerCount('mousemove');
const pathPublishes = () => engine.getSource(PATH_SOURCE)?.setDataCalls ?? 0;
const objectWithId = (id) => ({ id });
const close = (actual, expected, label) => assert.ok(Math.abs(actual - expected) < 1e-9, `${label}: ${actual} ≠ ${expected}`);

const RECT = { type: 'rect', sw: { lat: 45, lng: 5 }, ne: { lat: 46, lng: 6 }, strokeColor: '#ff00ff', fillColor: 'rgba(255,0,255,0.07)', weight: 5 };
const LINE = { type: 'arrow', from: { lat: 45, lng: 5 }, to: { lat: 45.5, lng: 5.5 }, strokeColor: '#ff00ff', weight: 5 };
const TEXT = { type: 'text', lat: 45.2, lng: 5.2, text: 'Col', strokeColor: '#ff00ff', fontSize: 14 };
const FREQUENCY = { type: 'frequency', lat: 43.3, lng: 5.4, label: 'MARSEILLE INFO', note: 'Secteur ouest', frequency: '124.350' };

// Le rectangle dessiné (sa couche de contour) : ce que la détection touche.
function rectObject() {
  return objectWithId(pathLayers('line').find((layer) => engine.getLayer(`${layer.id}-fill`)).id);
}

async function selectRect() {
  await mapEvent('click', 45.5, 5.5, { hit: [rectObject()] });
}

describe('notes NAV', () => {
  test('une fréquence saisie au formulaire est gardée telle quelle, et marque la navigation', async () => {
    const manager = await setup();
    click(document.getElementById('annotationToolsBtn'));
    click(button('ann-nav'));
    await mapEvent('click', 43.3, 5.4);
    const form = document.querySelector('.ann-nav-form');
    assert.equal(form.querySelector('.ann-nav-form-title').textContent, 'Nouvelle note NAV');
    form.querySelector('[name="label"]').value = 'MARSEILLE INFO';
    form.querySelector('[name="value"]').value = '124.350';
    form.querySelector('[name="note"]').value = 'Secteur ouest';
    form.querySelector('form').dispatchEvent(new window.Event('submit', { cancelable: true }));

    const [record] = manager.getAnnotations();
    assert.deepEqual(record, FREQUENCY);
    assert.deepEqual(Object.keys(record), ['type', 'lat', 'lng', 'label', 'note', 'frequency']);
    assert.equal(document.querySelector('.ann-nav-form'), null);
    assert.equal(manager.activeAnnotationTool(), 'nav', 'outil réarmé');
    assert.deepEqual(dirtyCalls, [true]);
    assert.equal(document.querySelector('.ann-nav-frequency .ann-nav-main').textContent, 'MARSEILLE INFO 124.350');
  });

  test('sans libellé ni valeur, rien n’est ajouté et le libellé prend le focus', async () => {
    const manager = await setup();
    manager.selectTool('nav');
    await mapEvent('click', 43.3, 5.4);
    const form = document.querySelector('.ann-nav-form');
    form.querySelector('[name="note"]').value = 'seulement une note';
    form.querySelector('form').dispatchEvent(new window.Event('submit', { cancelable: true }));
    assert.deepEqual(manager.getAnnotations(), []);
    assert.equal(document.activeElement, form.querySelector('[name="label"]'));
    assert.deepEqual(dirtyCalls, []);
  });

  test('une note de chaque type revient avec sa valeur, affichée sur sa ligne principale', async () => {
    const manager = await setup();
    const notes = [
      FREQUENCY,
      { type: 'safe-altitude', lat: 44, lng: 6, label: '', note: '', altitudeFt: '3200' },
      { type: 'report-point', lat: 44.5, lng: 5, label: 'Sierra Alpha', note: '', code: 'SA' },
    ];
    manager.loadAnnotations(notes);
    assert.deepEqual(manager.getAnnotations(), notes);
    const lines = [...document.querySelectorAll('.ann-marker .ann-nav')].map((element) => [
      element.className, element.querySelector('.ann-nav-pin').textContent,
      element.querySelector('.ann-nav-main').textContent, element.querySelector('.ann-nav-sub').textContent,
    ]);
    assert.deepEqual(lines, [
      ['ann-nav ann-nav-frequency', 'COM', 'MARSEILLE INFO 124.350', 'Secteur ouest'],
      ['ann-nav ann-nav-safe-altitude', 'ALT', 'MSA 3200 ft', 'Altitude sécurité'],
      ['ann-nav ann-nav-report-point', 'REP', 'SA Sierra Alpha', 'Point de report'],
    ]);
    assert.deepEqual(dirtyCalls, [], 'un chargement ne modifie pas la navigation');
  });

  test('normalisation : type, textes rognés et bornés, valeur rangée selon le type', async () => {
    const { normalizeNavAnnotation } = await freshManager();
    const at = { lat: 45, lng: 5 };
    const cases = [
      ['type inconnu → fréquence', { type: 'vor', value: ' 118.1 ' }, { type: 'frequency', lat: 45, lng: 5, label: '', note: '', frequency: '118.1' }],
      ['code en capitales', { type: 'report-point', label: '  Nord ', value: 'nb' }, { type: 'report-point', lat: 45, lng: 5, label: 'Nord', note: '', code: 'NB' }],
      ['altitude en texte', { type: 'safe-altitude', altitudeFt: 4500 }, { type: 'safe-altitude', lat: 45, lng: 5, label: '', note: '', altitudeFt: '4500' }],
      ['longueurs bornées', { label: 'L'.repeat(50), note: 'N'.repeat(200), value: 'V'.repeat(30) },
        { type: 'frequency', lat: 45, lng: 5, label: 'L'.repeat(40), note: 'N'.repeat(120), frequency: 'V'.repeat(24) }],
    ];
    for (const [label, data, expected] of cases) assert.deepEqual(normalizeNavAnnotation(at, data), expected, label);
    assert.equal(normalizeNavAnnotation({ lat: 95, lng: 5 }, { label: 'x' }), null, 'latitude hors bornes');
    assert.equal(normalizeNavAnnotation(null, { label: 'x' }), null, 'sans position');
  });

  test('modifier une note remplace son marqueur et la resélectionne', async () => {
    const manager = await setup();
    manager.loadAnnotations([FREQUENCY]);
    document.querySelector('.ann-marker .ann-nav').closest('.ann-marker').dispatchEvent(new window.MouseEvent('dblclick', { bubbles: true }));
    const form = document.querySelector('.ann-nav-form');
    assert.equal(form.querySelector('[name="value"]').value, '124.350');
    form.querySelector('[name="type"]').value = 'report-point';
    form.querySelector('[name="value"]').value = 'ws';
    form.querySelector('form').dispatchEvent(new window.Event('submit', { cancelable: true }));
    assert.deepEqual(manager.getAnnotations(), [{ type: 'report-point', lat: 43.3, lng: 5.4, label: 'MARSEILLE INFO', note: 'Secteur ouest', code: 'WS' }]);
    assert.equal(document.querySelectorAll('.ann-marker .ann-nav').length, 1);
    assert.equal(document.querySelector('.ann-props-title').textContent, 'POINT DE REPORT');
    assert.deepEqual(dirtyCalls, [true]);
  });
});

describe('barre d’outils et clavier', () => {
  test('le bouton ouvre la barre, un outil s’y allume, le même outil l’éteint, fermer la barre l’éteint', async () => {
    const manager = await setup();
    const toggle = document.getElementById('annotationToolsBtn');
    const bar = document.querySelector('.ann-tb');
    assert.ok(bar.classList.contains('ann-tb-hidden'));
    assert.deepEqual([...bar.querySelectorAll('button')].map((entry) => [entry.textContent, entry.title]), [
      ['T', 'Texte'], ['▭', 'Rectangle'], ['╱', 'Ligne'], ['NAV', 'Note NAV'], ['🗑', 'Supprimer'],
    ]);
    click(toggle);
    assert.ok(!bar.classList.contains('ann-tb-hidden'));
    assert.deepEqual([toggle.classList.contains('active'), toggle.getAttribute('aria-pressed')], [true, 'true']);
    click(button('ann-rect'));
    assert.equal(manager.activeAnnotationTool(), 'rect');
    assert.equal(engine.getCanvas().style.cursor, 'crosshair');
    click(button('ann-del'));
    assert.equal(engine.getCanvas().style.cursor, 'not-allowed');
    click(button('ann-del'));
    assert.equal(manager.activeAnnotationTool(), null);
    click(button('ann-text'));
    click(toggle);
    assert.equal(manager.activeAnnotationTool(), null);
    assert.ok(bar.classList.contains('ann-tb-hidden'));
    assert.deepEqual([toggle.classList.contains('active'), toggle.getAttribute('aria-pressed')], [false, 'false']);
  });

  test('avec le drapeau « 0 », pas de bouton NAV', async () => {
    await setup({ navFlag: '0' });
    assert.equal(button('ann-nav'), null);
    assert.ok(button('ann-text'));
  });

  test('sans bouton d’ouverture, la barre reste cachée ; une lettre n’ouvre aucun outil', async () => {
    const manager = await setup({ withButton: false });
    key('t');
    assert.equal(manager.activeAnnotationTool(), null);
    manager.selectTool('text');
    assert.ok(document.querySelector('.ann-tb').classList.contains('ann-tb-hidden'));
  });

  test('Échap éteint l’outil et désélectionne, Suppr efface la sélection, sauf dans un champ', async () => {
    const manager = await setup();
    manager.loadAnnotations([RECT, LINE]);
    await selectRect();
    assert.equal(handleLayers().length, 4);
    const field = document.createElement('input');
    document.body.append(field);
    key('Delete', field);
    assert.equal(manager.getAnnotations().length, 2, 'Suppr dans un champ ne touche pas la carte');
    key('Delete');
    assert.deepEqual(manager.getAnnotations(), [LINE]);
    assert.equal(handleLayers().length, 0);
    manager.selectTool('arrow');
    await mapEvent('click', 45, 5);
    key('Escape');
    assert.equal(manager.activeAnnotationTool(), null);
    assert.equal(pathLayers('line').length, 1, 'aperçu retiré');
    assert.equal(mouseMoveListeners(), 1, 'seule la détection partagée écoute encore');
  });

  test('le changement de langue retraduit la barre et le nom des notes', async () => {
    const manager = await setup();
    manager.loadAnnotations([{ ...FREQUENCY, note: '' }]);
    setLanguage('en', { persist: false });
    assert.equal(button('ann-rect').title, 'Rectangle');
    assert.equal(button('ann-arrow').title, 'Line');
    assert.equal(document.querySelector('.ann-nav-sub').textContent, 'Frequency');
  });
});

describe('dessin', () => {
  test('texte : le clic ouvre un champ, Entrée l’ajoute et réarme, un texte vide n’ajoute rien', async () => {
    const manager = await setup();
    manager.selectTool('text');
    await mapEvent('click', 45.2, 5.2);
    let field = document.querySelector('.ann-txt-input');
    assert.equal(field.placeholder, 'Votre texte…');
    field.value = '  Col  ';
    field.dispatchEvent(new window.KeyboardEvent('keydown', { key: 'Enter' }));
    assert.deepEqual(manager.getAnnotations(), [TEXT]);
    assert.equal(manager.activeAnnotationTool(), 'text');
    await mapEvent('click', 45.3, 5.3);
    field = document.querySelector('.ann-txt-input');
    field.value = '   ';
    field.dispatchEvent(new window.Event('blur'));
    assert.equal(manager.getAnnotations().length, 1);
    await mapEvent('click', 45.3, 5.3);
    document.querySelector('.ann-txt-input').dispatchEvent(new window.KeyboardEvent('keydown', { key: 'Escape' }));
    assert.equal(document.querySelector('.ann-txt-input'), null);
    assert.equal(manager.activeAnnotationTool(), null);
  });

  test('rectangle : appui, mouvements à une image près, relâchement ; trop petit, rien', async () => {
    const manager = await setup();
    manager.selectTool('rect');
    await mapEvent('mousedown', 45, 5);
    assert.equal(mounted.view.dragging.enabled(), false);
    const preview = pathLayers('line')[0];
    assert.deepEqual(preview.paint['line-dasharray'], [4, 3]);
    await mapEvent('mousemove', 45.5, 5.5);
    await mapEvent('mousemove', 46, 6);
    release();
    assert.deepEqual(manager.getAnnotations(), [RECT]);
    assert.equal(mounted.view.dragging.enabled(), true);
    assert.equal(pathLayers('line').length, 1, 'aperçu remplacé par le rectangle');
    assert.equal(manager.activeAnnotationTool(), 'rect');

    await mapEvent('mousedown', 45, 5);
    await mapEvent('mousemove', 45.00005, 5);
    release();
    assert.equal(manager.getAnnotations().length, 1, 'moins de 10 m : rien');
    assert.equal(mouseMoveListeners(), 1);
  });

  test('ligne : deux clics, aperçu en tirets qui suit la souris ; l’outil suppression efface au clic', async () => {
    const manager = await setup();
    manager.selectTool('arrow');
    await mapEvent('click', 45, 5);
    const preview = pathLayers('line')[0];
    assert.deepEqual([preview.paint['line-opacity'], preview.paint['line-dasharray']], [0.5, [6, 4]]);
    await mapEvent('mousemove', 45.4, 5.4);
    runFrame();
    assert.deepEqual(engine.getSource(PATH_SOURCE).data.features.at(-1).geometry.coordinates, [[5, 45], [5.4, 45.4]]);
    await mapEvent('click', 45.5, 5.5);
    assert.deepEqual(manager.getAnnotations(), [LINE]);
    assert.equal(pathLayers('line')[0].paint['line-opacity'], 0.9);

    manager.selectTool('del');
    await mapEvent('click', 45.2, 5.2, { hit: [objectWithId(pathLayers('line')[0].id)] });
    assert.deepEqual(manager.getAnnotations(), []);
    assert.equal(pathLayers('line').length, 0);
  });
});

describe('sélection et glisser', () => {
  test('glisser le corps du rectangle : une mise à jour par image, la dernière au relâchement, mêmes poignées', async () => {
    const manager = await setup();
    manager.loadAnnotations([RECT]);
    for (let i = 0; i < 5; i += 1) await selectRect();
    const handlesBefore = handleLayers().map((layer) => layer.id);
    assert.equal(handlesBefore.length, 4);
    const baseListeners = mouseMoveListeners();

    await mapEvent('mousedown', 45.5, 5.5, { hit: [rectObject()] });
    assert.equal(mounted.view.dragging.enabled(), false);
    const publishesBefore = pathPublishes();
    for (let i = 1; i <= 8; i += 1) await mapEvent('mousemove', 45.5 + (0.1 * i) / 8, 5.5 + (0.1 * i) / 8);
    assert.equal(pathPublishes(), publishesBefore, 'rien avant l’image');
    runFrame();
    assert.equal(pathPublishes(), publishesBefore + 1, 'huit mouvements, une mise à jour');
    let [rect] = manager.getAnnotations();
    close(rect.sw.lat, 45.1, 'sud-ouest'); close(rect.ne.lng, 6.1, 'nord-est');
    release();
    assert.deepEqual(handleLayers().map((layer) => layer.id), handlesBefore, 'poignées déplacées, pas recréées');
    assert.equal(mouseMoveListeners(), baseListeners, 'plus d’écoute des mouvements');
    assert.equal(mounted.view.dragging.enabled(), true);

    await mapEvent('mousedown', 45.6, 5.6, { hit: [rectObject()] });
    await mapEvent('mousemove', 45.7, 5.7);
    release();
    [rect] = manager.getAnnotations();
    close(rect.sw.lat, 45.2, 'mouvement appliqué au relâchement avant l’image');
    close(rect.ne.lat, 46.2, 'nord-est suivi');
    const corners = engine.getSource(PATH_SOURCE).data.features.filter((feature) => feature.geometry.type === 'Point');
    assert.deepEqual(corners.map((feature) => feature.geometry.coordinates.map((value) => +value.toFixed(6))),
      [[5.2, 45.2], [5.2, 46.2], [6.2, 46.2], [6.2, 45.2]]);
    assert.equal(mouseMoveListeners(), baseListeners);
    assert.deepEqual(dirtyCalls, [true, true]);
  });

  test('un coin glissé garde le coin opposé ; une extrémité de ligne se déplace seule', async () => {
    const manager = await setup();
    manager.loadAnnotations([RECT, LINE]);
    await selectRect();
    const northEastHandle = objectWithId(handleLayers()[2].id);
    await mapEvent('mousedown', 46, 6, { hit: [northEastHandle] });
    await mapEvent('mousemove', 44, 4);
    release();
    assert.deepEqual(manager.getAnnotations()[0], { ...RECT, sw: { lat: 44, lng: 4 }, ne: { lat: 45, lng: 5 } });

    await mapEvent('click', 45.2, 5.2, { hit: [objectWithId(pathLayers('line').find((layer) => !engine.getLayer(`${layer.id}-fill`)).id)] });
    assert.equal(handleLayers().length, 2);
    await mapEvent('mousedown', 45.5, 5.5, { hit: [objectWithId(handleLayers()[1].id)] });
    await mapEvent('mousemove', 45.6, 5.8);
    release();
    assert.deepEqual(manager.getAnnotations()[1], { ...LINE, to: { lat: 45.6, lng: 5.8 } });
  });

  test('un texte sélectionné devient déplaçable ; sa position suit au lâcher ; désélectionné, il ne l’est plus', async () => {
    const manager = await setup();
    manager.loadAnnotations([TEXT]);
    click(document.querySelector('.ann-txt'));
    const marker = FakeMarker.created.find((entry) => entry.element.querySelector('.ann-txt') && entry.map);
    assert.equal(marker.isDraggable(), true);
    assert.equal(document.querySelector('.ann-props-title').textContent, 'TEXTE');
    marker.setLngLat([5.9, 45.9]);
    marker.fire('dragend');
    assert.deepEqual(manager.getAnnotations(), [{ ...TEXT, lat: 45.9, lng: 5.9 }]);
    await mapEvent('click', 44, 4);
    assert.equal(marker.isDraggable(), false);
    assert.equal(document.querySelector('.ann-props'), null);
  });
});

describe('barre de propriétés', () => {
  test('couleur et opacité de remplissage écrites en rgba, épaisseur au changement, valeur hors bornes refusée', async () => {
    const manager = await setup();
    manager.loadAnnotations([RECT]);
    await selectRect();
    const bar = document.querySelector('.ann-props');
    assert.equal(bar.querySelector('.ann-props-title').textContent, 'RECT');
    const [stroke, fill] = bar.querySelectorAll('input[type="color"]');
    const opacity = bar.querySelector('input[type="range"]');
    assert.deepEqual([stroke.value, fill.value, opacity.value], ['#ff00ff', '#ff00ff', '7']);
    fill.value = '#00ff80';
    fill.dispatchEvent(new window.Event('input'));
    opacity.value = '45';
    opacity.dispatchEvent(new window.Event('input'));
    const weight = bar.querySelector('input[type="number"]');
    weight.value = '2,5';
    weight.dispatchEvent(new window.Event('change'));
    assert.deepEqual(manager.getAnnotations()[0], { ...RECT, fillColor: 'rgba(0,255,128,0.45)', weight: 2.5 });
    const fillLayer = engine.layers.find((layer) => layer.type === 'fill');
    assert.deepEqual([fillLayer.paint['fill-color'], fillLayer.paint['fill-opacity']], ['#00ff80', 0.45]);

    weight.value = '40';
    weight.dispatchEvent(new window.Event('change'));
    assert.equal(manager.getAnnotations()[0].weight, 2.5);
    assert.equal(weight.value, '2.5');
    assert.equal(bar.querySelector('.ann-props-error').textContent, 'Valeur refusée : de 0.5 à 12');
  });

  test('relecture d’un texte rgba', async () => {
    const { readFillColor, fillColorText } = await freshManager();
    const cases = [
      ['rgba(255,0,255,0.07)', '#ff00ff', 7],
      ['rgba(0, 128, 255, 0.5)', '#0080ff', 50],
      ['rgba(0,128,255,2)', '#0080ff', 7],
      ['rgb(10,20,30)', '#0a141e', 7],
      ['rgba(300,0,0,0.4)', '#ff00ff', 40],
      ['#0f0', '#00ff00', 7],
      ['bleu', '#ff00ff', 7],
      [undefined, '#ff00ff', 7],
    ];
    for (const [text, color, opacityPct] of cases) assert.deepEqual(readFillColor(text), { color, opacityPct }, String(text));
    assert.equal(fillColorText('#00FF80', 100), 'rgba(0,255,128,1.00)');
    assert.equal(fillColorText('#0f0', 7), 'rgba(0,255,0,0.07)');
  });
});

describe('chaque changement marque la navigation modifiée', () => {
  const changes = [
    ['ajout d’un rectangle', async (manager) => {
      manager.selectTool('rect');
      await mapEvent('mousedown', 44, 4);
      await mapEvent('mousemove', 44.5, 4.5);
      release();
    }],
    ['ajout d’une ligne', async (manager) => {
      manager.selectTool('arrow');
      await mapEvent('click', 44, 4);
      await mapEvent('click', 44.5, 4.5);
    }],
    ['ajout d’un texte', async (manager) => {
      manager.selectTool('text');
      await mapEvent('click', 44, 4);
      const field = document.querySelector('.ann-txt-input');
      field.value = 'Lac';
      field.dispatchEvent(new window.KeyboardEvent('keydown', { key: 'Enter' }));
    }],
    ['déplacement du rectangle', async () => {
      await selectRect();
      await mapEvent('mousedown', 45.5, 5.5, { hit: [rectObject()] });
      await mapEvent('mousemove', 45.6, 5.6);
      release();
    }],
    ['coin du rectangle', async () => {
      await selectRect();
      await mapEvent('mousedown', 45, 5, { hit: [objectWithId(handleLayers()[0].id)] });
      await mapEvent('mousemove', 44.9, 4.9);
      release();
    }],
    ['déplacement d’un texte', async () => {
      click(document.querySelector('.ann-txt'));
      const marker = FakeMarker.created.find((entry) => entry.element.querySelector('.ann-txt') && entry.map);
      marker.setLngLat([5.3, 45.3]);
      marker.fire('dragend');
    }],
    ['couleur du trait', async () => {
      await selectRect();
      const stroke = document.querySelector('.ann-props input[type="color"]');
      stroke.value = '#00e5ff';
      stroke.dispatchEvent(new window.Event('input'));
    }],
    ['taille d’un texte', async () => {
      click(document.querySelector('.ann-txt'));
      const size = document.querySelector('.ann-props input[type="number"]');
      size.value = '20';
      size.dispatchEvent(new window.Event('change'));
    }],
    ['suppression par la barre', async () => {
      await selectRect();
      click(document.querySelector('.ann-props-del'));
    }],
  ];
  for (const [label, change] of changes) {
    test(label, async () => {
      const manager = await setup();
      manager.loadAnnotations([RECT, TEXT]);
      const before = JSON.stringify(manager.getAnnotations());
      await change(manager);
      assert.notEqual(JSON.stringify(manager.getAnnotations()), before, 'l’annotation a changé');
      assert.ok(dirtyCalls.length > 0 && dirtyCalls.every((dirty) => dirty === true), `${label} : ${JSON.stringify(dirtyCalls)}`);
    });
  }

  test('une sélection, un clic sans mouvement ou un chargement ne marquent rien', async () => {
    const manager = await setup();
    manager.loadAnnotations([RECT]);
    await selectRect();
    await mapEvent('mousedown', 45.5, 5.5, { hit: [rectObject()] });
    release();
    key('Escape');
    assert.deepEqual(dirtyCalls, []);
  });
});

describe('enregistrements venus d’ailleurs', () => {
  const BAD = [
    ['type inconnu', { type: 'circle', lat: 45, lng: 5, radius: 3 }],
    ['pas un objet', 'texte'],
    ['nul', null],
    ['latitude hors bornes', { ...TEXT, lat: 91 }],
    ['longitude en texte', { ...TEXT, lng: '5' }],
    ['texte vide', { ...TEXT, text: '   ' }],
    ['texte qui n’est pas une chaîne', { ...TEXT, text: 42 }],
    ['couleur invalide', { ...TEXT, strokeColor: 'red;background:url(x)' }],
    ['taille démesurée', { ...TEXT, fontSize: 4000 }],
    ['coin manquant', { ...RECT, ne: undefined }],
    ['remplissage illisible', { ...RECT, fillColor: 'url(javascript:1)' }],
    ['épaisseur négative', { ...LINE, weight: -3 }],
    ['extrémité infinie', { ...LINE, to: { lat: Infinity, lng: 5 } }],
    ['libellé NAV trop long', { ...FREQUENCY, label: 'x'.repeat(41) }],
    ['fréquence en nombre', { ...FREQUENCY, frequency: 124.35 }],
  ];

  test('un enregistrement mal formé n’est pas dessiné, est signalé, et revient intact après les autres', async () => {
    const manager = await setup();
    const warn = mock.method(console, 'warn', () => {});
    const good = [RECT, TEXT, FREQUENCY];
    manager.loadAnnotations([BAD[0][1], RECT, ...BAD.slice(1).map(([, record]) => record), TEXT, FREQUENCY]);
    assert.equal(warn.mock.callCount(), BAD.length);
    for (const call of warn.mock.calls) assert.match(call.arguments[0], /^\[annotations\] annotation non dessinée \(/);
    assert.equal(document.querySelectorAll('.ann-txt').length, 1);
    assert.equal(document.querySelectorAll('.ann-marker .ann-nav').length, 1);
    assert.equal(engine.layers.filter((layer) => layer.type === 'fill').length, 1);
    assert.deepEqual(manager.getAnnotations(), [...good, ...BAD.map(([, record]) => record)]);

    // Un changement du pilote ne perd rien de ce qui n'est pas montré.
    manager.addNavAnnotation({ lat: 44, lng: 4 }, { type: 'report-point', value: 'nb' });
    assert.deepEqual(manager.getAnnotations().slice(-BAD.length), BAD.map(([, record]) => record));
    // Une autre navigation les remplace.
    manager.loadAnnotations([]);
    assert.deepEqual(manager.getAnnotations(), []);
  });

  test('un texte en balisage reste du texte, sur la carte comme dans les notes', async () => {
    const manager = await setup();
    const markup = '<img src=x onerror="window.hacked=1">';
    manager.loadAnnotations([{ ...TEXT, text: markup }, { ...FREQUENCY, label: markup, note: '<b>gras</b>' }]);
    assert.equal(document.querySelector('.ann-txt').textContent, markup);
    assert.equal(document.querySelector('.ann-nav-main').textContent, `${markup} 124.350`);
    assert.equal(document.querySelector('.ann-nav-sub').textContent, '<b>gras</b>');
    assert.equal(document.querySelectorAll('.ann-marker img, .ann-marker b').length, 0);
  });
});

describe('visibilité', () => {
  test('cacher désélectionne ; sans calque des dessins, le groupe quitte la carte et y revient', async () => {
    mounted = null;
    const manager = await setup();
    manager.loadAnnotations([RECT]);
    await selectRect();
    manager.setAnnotationsVisible(false);
    assert.equal(handleLayers().length, 0);
    assert.equal(pathLayers('line').length, 1, 'le calque des dessins décide de l’affichage');

    state.drawingsLayer.remove();
    state.drawingsLayer = null;
    const other = await freshManager();
    other.initAnnotations();
    other.loadAnnotations([LINE]);
    other.setAnnotationsVisible(false);
    assert.equal(pathLayers('line').length, 0);
    other.setAnnotationsVisible(true);
    assert.equal(pathLayers('line').length, 1);
  });
});
