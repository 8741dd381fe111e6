import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';

import { installDom, pageMarkup } from '../support/dom.js';
import { state } from '../../src/js/state.js';
import { EARTH_RADIUS_NM } from '../../src/js/utils/geo.js';
import { profileChartState, renderProfile, setProfileView, updateChartMetrics } from '../../src/js/terrain/ProfileChart.js';
import {
  installProfileChartInteraction,
  isVerticalAxisZoomZone,
  panProfileViewByDeltaX,
  shouldHandleProfileWheelZoom,
  touchPinchZoomFactor,
  touchSingleGestureAxis,
  touchVerticalZoomFactor,
  wheelDeltaPixels,
  wheelZoomFactor,
  zoomRangeAt,
} from '../../src/js/terrain/ProfileInteraction.js';

const near = (actual, expected, label, tolerance = 1e-9) => assert.ok(Math.abs(actual - expected) <= tolerance, `${label} : ${actual} ≠ ${expected}`);

test('arithmétique du zoom et des gestes (cadre à gauche en 38)', () => {
  const range = zoomRangeAt(0, 100, 75, 0.5);
  near(range.min, 37.5, 'min');
  near(range.max, 87.5, 'max');
  for (const [start, current, factor] of [[100, 200, 0.5], [200, 100, 2], [0, 100, 1], [100, 0, 1]]) {
    assert.equal(touchPinchZoomFactor(start, current), factor, `pincement ${start} → ${current}`);
  }
  assert.ok(touchVerticalZoomFactor(-100, 250) < 1 && touchVerticalZoomFactor(100, 250) > 1);
  for (const [dx, dy, axis] of [[2, 2, null], [20, 5, 'horizontal'], [5, -20, 'vertical'], [3, 3, 'vertical']]) {
    assert.equal(touchSingleGestureAxis(dx, dy), axis, `geste ${dx}, ${dy}`);
  }
  for (const [x, inside] of [[-1, false], [70, false], [10, true], [60, true]]) {
    assert.equal(isVerticalAxisZoomZone(x), inside, `zone de l’axe en x ${x}`);
  }
  assert.equal(shouldHandleProfileWheelZoom({ ctrlKey: false }, 200), false, 'molette simple : défilement');
  assert.equal(shouldHandleProfileWheelZoom({ ctrlKey: true }, 200), true, 'molette avec Ctrl : pincement');
  assert.ok(wheelZoomFactor(-2, 200) > 0.99 && wheelZoomFactor(-2, 200) < 1);
  assert.equal(wheelZoomFactor(100, 200), wheelZoomFactor(10000, 200), 'amplitude bornée');
  near(wheelZoomFactor(-40, 200) * wheelZoomFactor(40, 200), 1, 'aller-retour');
  assert.ok(wheelZoomFactor(-40, 10) > 1, 'l’axe des altitudes zoome dans l’autre sens');
  for (const [event, page, expected] of [
    [{ deltaX: 40, deltaY: 120, deltaMode: 0 }, 0, { x: 40, y: 120 }],
    [{ deltaX: 1, deltaY: -3, deltaMode: 1 }, 0, { x: 16, y: -48 }],
    [{ deltaX: 0, deltaY: 1, deltaMode: 2 }, 640, { x: 0, y: 640 }],
    [{ deltaY: Number.NaN }, 0, { x: 0, y: 0 }],
  ]) {
    assert.deepEqual(wheelDeltaPixels(event, page), expected, JSON.stringify(event));
  }
  const panned = panProfileViewByDeltaX({ xMinNm: 10, xMaxNm: 30, yMinFt: 0, yMaxFt: 3000, yTickFt: 500 }, 100, 400, 40);
  assert.deepEqual([panned.xMinNm, panned.xMaxNm], [12, 32]);
});

// --- Graphique réel sur une route de 20 NM vers l'est, relief plat à 400 ft -----------------------------
// SVG de 1000 × 248 px : unités du graphique = pixels ; x = 40 + 47.2 × NM, y = 204 − 0.066 × ft.

const east = (nm) => ({ lat: 0, lng: (nm / EARTH_RADIUS_NM) * (180 / Math.PI) });
const xOf = (nm) => 40 + 47.2 * nm;
const yOf = (ft) => 204 - 0.066 * ft;

let dom;
let svg;
let interaction;
let calls;
let promptAnswer;
let profile;

function fire(type, init = {}, target = svg) {
  const { window } = dom;
  const Constructor = type.startsWith('pointer') ? window.PointerEvent : type === 'wheel' ? window.WheelEvent : window.MouseEvent;
  const event = new Constructor(type, { bubbles: true, cancelable: true, button: 0, pointerId: 1, pointerType: 'mouse', ...init });
  // La molette de happy-dom ne porte pas les champs de la souris.
  for (const key of ['clientX', 'clientY', 'ctrlKey']) {
    if (event[key] === undefined && init[key] !== undefined) Object.defineProperty(event, key, { value: init[key] });
  }
  target.dispatchEvent(event);
  return event;
}
const constraintsOf = () => state.verticalPlan.constraints.map(({ id, distanceNm, altitudeFt, manual }) => [id, Number(distanceNm.toFixed(3)), altitudeFt, manual === true]);
const view = () => profileChartState().view;

before(() => {
  dom = installDom({ html: pageMarkup('verticalProfilePanel') });
  svg = dom.document.getElementById('profileChart');
  svg.getBoundingClientRect = () => ({ left: 0, top: 0, width: 1000, height: 248, right: 1000, bottom: 248 });
  updateChartMetrics(svg);
  profile = Array.from({ length: 41 }, (_, index) => ({ ...east(index * 0.5), distanceNm: index * 0.5, altitudeFt: 400 }));
  interaction = installProfileChartInteraction(svg, {
    panel: dom.document.getElementById('verticalProfilePanel'),
    getMap: () => null,
    onPlanChanged: () => calls.planChanged.push(JSON.stringify(state.verticalPlan)),
    prompt: async (request) => {
      calls.prompts.push(request);
      return promptAnswer;
    },
  });
});
after(() => {
  interaction.uninstall();
  dom.remove();
});
beforeEach(() => {
  calls = { planChanged: [], dirty: [], prompts: [] };
  dom.window._navDirty = (value) => calls.dirty.push(value);
  state.routePoints = [{ ...east(0), name: 'DEP' }, { ...east(20), name: 'ARR' }];
  state.alternateAirport = null;
  state.verticalPlan = { climbRateFpm: 500, descentRateFpm: 500, constraints: [], alternateConstraint: null };
  interaction.deselect();
  renderProfile(profile, true, { svg });
});

test('le plan du montage : croisière à 1400 ft à mi-route, vue 0..20 NM × 0..3000 ft', () => {
  assert.deepEqual(constraintsOf(), [
    ['route_start_altitude', 0, 400, false], ['route_initial_segment_altitude', 10, 1400, false], ['route_end_altitude', 20, 400, false],
  ]);
  assert.deepEqual([view().xMinNm, view().xMaxNm, view().yMinFt, view().yMaxFt], [0, 20, 0, 3000]);
});

test('molette : défilement en pixels, lignes et pages, zoom avec Ctrl et sur l’axe des altitudes', () => {
  for (const { label, init, expected } of [
    // 10 NM sur les 944 px du tracé.
    { label: 'pixels', init: { deltaX: 94.4, deltaMode: 0 }, expected: [1, 11] },
    { label: 'lignes', init: { deltaX: 2, deltaMode: 1 }, expected: [320 / 944, 10 + 320 / 944] },
    { label: 'pages', init: { deltaX: 0.0944, deltaMode: 2 }, expected: [1, 11] },
    { label: 'défilement vertical seul : rien', init: { deltaY: 120, deltaMode: 0 }, expected: [0, 10] },
  ]) {
    setProfileView({ ...view(), xMinNm: 0, xMaxNm: 10 });
    const event = fire('wheel', { clientX: 500, clientY: 100, ...init });
    assert.equal(event.defaultPrevented, true, label);
    near(view().xMinNm, expected[0], `${label} min`, 1e-6);
    near(view().xMaxNm, expected[1], `${label} max`, 1e-6);
  }
  setProfileView({ ...view(), xMinNm: 0, xMaxNm: 20 });
  fire('wheel', { clientX: xOf(15), clientY: 100, deltaY: -100, ctrlKey: true });
  const factor = wheelZoomFactor(-100, 500);
  near(view().xMaxNm - view().xMinNm, 20 * factor, 'Ctrl : largeur réduite', 1e-6);
  near(view().xMinNm + (15 / 20) * (view().xMaxNm - view().xMinNm), 15, 'Ctrl : point sous le pointeur gardé', 1e-6);
  assert.equal(view().yMaxFt, 3000, 'Ctrl : altitudes inchangées');

  fire('wheel', { clientX: 20, clientY: 100, deltaY: 100 });
  near(view().yMaxFt, 3000 * wheelZoomFactor(100, 20), 'axe des altitudes', 1e-6);
  assert.equal(view().yMinFt, 0, 'ancré à 0 ft');

  const before = { ...view() };
  const outside = fire('wheel', { clientX: 500, clientY: 400, deltaX: 100 });
  assert.equal(outside.defaultPrevented, false, 'hors du graphique : laissée à la page');
  fire('gesturestart', { clientX: 500, clientY: 100 });
  fire('gestureend', {});
  const swallowed = fire('wheel', { clientX: 500, clientY: 100, deltaX: 100 });
  assert.equal(swallowed.defaultPrevented, true, 'juste après un geste : avalée');
  assert.deepEqual(view(), before);
});

test('Ctrl + glisser : consigne posée puis déplacée, arrondie aux 100 ft au lâcher', () => {
  fire('pointerdown', { clientX: xOf(8), clientY: 150, ctrlKey: true });
  const created = state.verticalPlan.constraints.find((constraint) => constraint.id.startsWith('vc_'));
  assert.ok(created, 'consigne posée');
  near(created.distanceNm, 8, 'distance sous le pointeur', 1e-6);
  assert.equal(created.altitudeFt, Math.round((204 - 150) / 0.066));
  assert.equal(svg.querySelector('.vp-constraint.editing')?.getAttribute('data-constraint-id'), created.id, 'dessinée en cours d’édition');
  fire('pointermove', { clientX: xOf(9), clientY: yOf(2549) });
  const moved = state.verticalPlan.constraints.find((constraint) => constraint.id === created.id);
  assert.deepEqual([Number(moved.distanceNm.toFixed(6)), moved.altitudeFt, moved.manual], [9, 2549, true]);
  fire('pointerup', { clientX: xOf(9), clientY: yOf(2549) });
  assert.equal(state.verticalPlan.constraints.find((constraint) => constraint.id === created.id).altitudeFt, 2500);
  assert.ok(calls.planChanged.length >= 1 && calls.dirty.includes(true));
  assert.equal(interaction.selectedConstraintId(), created.id);

  // Près d'un palier, la consigne se pose dessus.
  fire('pointerdown', { clientX: xOf(12), clientY: yOf(1400) + 10, ctrlKey: true, pointerId: 2 });
  fire('pointerup', { clientX: xOf(12), clientY: yOf(1400) + 10, pointerId: 2 });
  assert.ok(state.verticalPlan.constraints.some((constraint) => constraint.id.startsWith('vc_') && constraint.altitudeFt === 1400
    && Math.abs(constraint.distanceNm - 12) < 1e-6), JSON.stringify(constraintsOf()));
});

test('une extrémité ne se déplace pas : glisser le repère du départ ou de l’arrivée laisse le plan', () => {
  const before = JSON.stringify(state.verticalPlan);
  for (const [nm, ft] of [[0, 400], [20, 400]]) {
    fire('pointerdown', { clientX: xOf(nm) + 2, clientY: yOf(ft) });
    fire('pointermove', { clientX: xOf(nm) - 150, clientY: yOf(ft) - 60 });
    fire('pointerup', { clientX: xOf(nm) - 150, clientY: yOf(ft) - 60 });
  }
  assert.equal(JSON.stringify(state.verticalPlan), before);
  assert.deepEqual(calls.planChanged, []);
});

test('glisser le repère TOD déplace la consigne de croisière, distance et altitude', () => {
  fire('pointerdown', { clientX: xOf(16), clientY: yOf(1400) });
  fire('pointermove', { clientX: xOf(14), clientY: yOf(1800) });
  fire('pointerup', { clientX: xOf(14), clientY: yOf(1800) });
  const cruise = state.verticalPlan.constraints.find((constraint) => constraint.id === 'route_initial_segment_altitude');
  assert.deepEqual([Number(cruise.distanceNm.toFixed(6)), cruise.altitudeFt, cruise.manual], [14, 1800, true]);
});

test('au doigt : toucher une poignée la choisit sans la bouger, 8 px la déplacent', () => {
  const handle = [xOf(10), yOf(1400) - 6.5];
  fire('pointerdown', { clientX: handle[0], clientY: handle[1], pointerType: 'touch', pointerId: 7 });
  assert.equal(interaction.selectedConstraintId(), 'route_initial_segment_altitude');
  fire('pointermove', { clientX: handle[0] + 3, clientY: handle[1] - 4, pointerType: 'touch', pointerId: 7 });
  assert.equal(state.verticalPlan.constraints.find((constraint) => constraint.id === 'route_initial_segment_altitude').manual, undefined, 'pas encore bougée');
  fire('pointermove', { clientX: handle[0], clientY: handle[1] - 40, pointerType: 'touch', pointerId: 7 });
  fire('pointerup', { clientX: handle[0], clientY: handle[1] - 40, pointerType: 'touch', pointerId: 7 });
  const cruise = state.verticalPlan.constraints.find((constraint) => constraint.id === 'route_initial_segment_altitude');
  assert.equal(cruise.manual, true);
  assert.equal(cruise.altitudeFt % 100, 0);
  assert.ok(cruise.altitudeFt > 1400);
});

test('au doigt : pincement et glissement vertical zooment, un toucher sur le chemin pose une consigne', () => {
  fire('pointerdown', { clientX: 300, clientY: 60, pointerType: 'touch', pointerId: 1 });
  fire('pointerdown', { clientX: 500, clientY: 60, pointerType: 'touch', pointerId: 2 });
  fire('pointermove', { clientX: 600, clientY: 60, pointerType: 'touch', pointerId: 2 });
  near(view().xMaxNm - view().xMinNm, 20 * (200 / 300), 'pincement', 1e-6);
  fire('pointerup', { clientX: 600, clientY: 60, pointerType: 'touch', pointerId: 2 });
  fire('pointerup', { clientX: 300, clientY: 60, pointerType: 'touch', pointerId: 1 });
  assert.equal(state.verticalPlan.constraints.length, 3, 'un pincement n’est pas un toucher');

  renderProfile(profile, true, { svg });
  fire('pointerdown', { clientX: 300, clientY: 60, pointerType: 'touch', pointerId: 3 });
  fire('pointermove', { clientX: 301, clientY: 110, pointerType: 'touch', pointerId: 3 });
  fire('pointerup', { clientX: 301, clientY: 110, pointerType: 'touch', pointerId: 3 });
  near(view().yMaxFt, 3000 * touchVerticalZoomFactor(50, 248), 'glissement vertical', 1e-6);

  renderProfile(profile, true, { svg });
  fire('pointerdown', { clientX: xOf(6), clientY: yOf(1400) + 5, pointerType: 'touch', pointerId: 4 });
  fire('pointerup', { clientX: xOf(6), clientY: yOf(1400) + 5, pointerType: 'touch', pointerId: 4 });
  const tapped = state.verticalPlan.constraints.find((constraint) => constraint.id.startsWith('vc_'));
  assert.ok(tapped && Math.abs(tapped.distanceNm - 6) < 1e-6 && tapped.altitudeFt === 1400, JSON.stringify(constraintsOf()));
  assert.equal(interaction.selectedConstraintId(), tapped.id);
});

test('saisie d’une consigne : annulée, illisible ou valable', async () => {
  const before = JSON.stringify(state.verticalPlan);
  for (const answer of [null, '', 'abc', '12 00']) {
    promptAnswer = answer;
    fire('dblclick', { clientX: xOf(6), clientY: yOf(1400) });
    await new Promise((resolve) => setTimeout(resolve, 0));
    assert.equal(JSON.stringify(state.verticalPlan), before, `réponse ${JSON.stringify(answer)}`);
  }
  assert.deepEqual(calls.prompts.at(-1), {
    title: 'Altitude prévue', label: 'Altitude prévue à ce point du profil', value: '1400', unit: 'ft', numeric: true,
  });
  assert.deepEqual(calls.planChanged, []);

  promptAnswer = '2500,4';
  fire('dblclick', { clientX: xOf(10), clientY: yOf(1400) - 6.5 });
  await new Promise((resolve) => setTimeout(resolve, 0));
  assert.equal(calls.prompts.at(-1).value, '1400', 'valeur de la consigne existante');
  const cruise = state.verticalPlan.constraints.find((constraint) => constraint.id === 'route_initial_segment_altitude');
  assert.deepEqual([cruise.distanceNm, cruise.altitudeFt, cruise.manual], [10, 2500, true]);
  assert.equal(calls.planChanged.length, 1);
});

test('double clic sur une consigne, barres ou point du chemin entre elles : elle change, aucune autre n’apparaît', async () => {
  for (const [label, dy, answer] of [['barre du haut', -6.5, '1800'], ['point de la consigne', 0, '2000'], ['barre du bas', 6.5, '2200']]) {
    promptAnswer = answer;
    fire('dblclick', { clientX: xOf(10), clientY: yOf(Number(state.verticalPlan.constraints.find((c) => c.id === 'route_initial_segment_altitude')?.altitudeFt ?? 1400)) + dy });
    await new Promise((resolve) => setTimeout(resolve, 0));
    renderProfile(profile, false, { svg });
    assert.deepEqual(constraintsOf(), [
      ['route_start_altitude', 0, 400, false], ['route_initial_segment_altitude', 10, Number(answer), true], ['route_end_altitude', 20, 400, false],
    ], label);
  }
});

test('suppression au clavier : jamais depuis un champ de saisie', () => {
  fire('pointerdown', { clientX: xOf(8), clientY: 150, ctrlKey: true });
  fire('pointerup', { clientX: xOf(8), clientY: 150 });
  const id = interaction.selectedConstraintId();
  assert.match(id, /^vc_/);
  const planChanges = calls.planChanged.length;
  const input = dom.document.createElement('input');
  dom.document.body.append(input);
  input.focus();
  input.dispatchEvent(new dom.window.KeyboardEvent('keydown', { key: 'Delete', bubbles: true }));
  assert.ok(state.verticalPlan.constraints.some((constraint) => constraint.id === id), 'gardée');
  input.blur();
  input.remove();
  dom.document.dispatchEvent(new dom.window.KeyboardEvent('keydown', { key: 'Backspace', bubbles: true }));
  assert.equal(state.verticalPlan.constraints.some((constraint) => constraint.id === id), false, 'supprimée');
  assert.equal(interaction.selectedConstraintId(), null);
  assert.equal(calls.planChanged.length, planChanges + 1);
});
