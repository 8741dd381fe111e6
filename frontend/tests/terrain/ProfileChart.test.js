import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';

import { installDom, pageMarkup } from '../support/dom.js';
import { state } from '../../src/js/state.js';
import { EARTH_RADIUS_NM } from '../../src/js/utils/geo.js';
import {
  altitudeFromY,
  altitudeTickStepFt,
  buildTerrainSvgPaths,
  centeredAltitudeWindow,
  chartMetrics,
  clampProfileView,
  defaultProfileView,
  distanceFromX,
  distanceTickIntervalNm,
  forgetChartMeasure,
  horizontalDistanceTicks,
  planClearanceFt,
  planConflicts,
  renderAirspaces,
  renderProfile,
  renderWaypoints,
  updateChartMetrics,
  xFromDistance,
  yFromAltitude,
} from '../../src/js/terrain/VerticalProfileManager.js';
import { noteRouteTimedPlan, profileChartState } from '../../src/js/terrain/ProfileChart.js';

let dom;
let svg;
before(() => {
  dom = installDom({ html: pageMarkup('verticalProfilePanel') });
  svg = dom.document.getElementById('profileChart');
  updateChartMetrics(svg);
});
after(() => dom.remove());

const east = (nm) => ({ lat: 0, lng: (nm / EARTH_RADIUS_NM) * (180 / Math.PI) });
const samples = (pairs) => pairs.map(([distanceNm, altitudeFt, surfaceType]) => ({
  distanceNm, altitudeFt, ...(surfaceType ? { surfaceType } : {}),
}));
const view = (xMinNm, xMaxNm, yMinFt, yMaxFt, yTickFt = 500) => ({ xMinNm, xMaxNm, yMinFt, yMaxFt, yTickFt });

// Aucun attribut du graphique ne porte NaN ni Infinity.
function assertNoBrokenNumbers(root, label) {
  for (const element of [root, ...root.querySelectorAll('*')]) {
    for (const attribute of element.getAttributeNames()) {
      assert.doesNotMatch(element.getAttribute(attribute), /NaN|Infinity|undefined/, `${label} : ${element.tagName}#${element.id} ${attribute}`);
    }
  }
}

test('bornes de la fenêtre de vue', () => {
  for (const { label, input, total, expected } of [
    { label: 'fenêtre trop étroite élargie à 4 % du total', input: view(0, 0.2, 0, 3000), total: 100, expected: [0, 4, 0, 3000] },
    { label: 'fenêtre au-delà de la fin ramenée dedans', input: view(95, 125, 0, 3000), total: 100, expected: [70, 100, 0, 3000] },
    { label: 'étendue de 100 ft portée à 300 ft', input: view(0, 50, 0, 100), total: 100, expected: [0, 50, 0, 300] },
    { label: 'plancher négatif ramené à 0 ft', input: view(0, 50, -500, 2500), total: 100, expected: [0, 50, 0, 3000] },
    { label: 'plus large que le total', input: view(-10, 200, 0, 3000), total: 100, expected: [0, 100, 0, 3000] },
    { label: 'plafond au-delà de 50000 ft', input: view(0, 50, 45000, 60000), total: 100, expected: [0, 50, 35000, 50000] },
    { label: 'route courte : largeur minimale = total', input: view(0, 0.1, 0, 3000), total: 0.5, expected: [0, 0.5, 0, 3000] },
    { label: 'total nul', input: view(5, 10, 0, 9000), total: 0, expected: [0, 1, 0, 3000] },
    { label: 'total non numérique', input: view(5, 10, 0, 9000), total: Number.NaN, expected: [0, 1, 0, 3000] },
    { label: 'vue vide', input: {}, total: 20, expected: [0, 20, 0, 3000] },
  ]) {
    const clamped = clampProfileView(input, total);
    assert.deepEqual([clamped.xMinNm, clamped.xMaxNm, clamped.yMinFt, clamped.yMaxFt].map((value) => Number(value.toFixed(6))), expected, label);
    assert.ok(clamped.yTickFt > 0, label);
  }
  assert.equal(clampProfileView({ xMinNm: 0, xMaxNm: 10, yMinFt: 0, yMaxFt: 3000 }, 10).yTickFt, 500, 'pas dérivé de l’étendue');
  assert.equal(clampProfileView(view(0, 10, 0, 3000, 250), 10).yTickFt, 250, 'pas gardé');
});

test('pas des graduations en distance et en altitude', () => {
  for (const [xMin, xMax, step] of [[0, 12, 2], [0, 30, 5], [0, 75, 20], [0, 140, 50], [7, 37, 5], [0, 3, 0.5], [0, 0.6, 0.1], [0, 0.3, 0.05]]) {
    assert.equal(distanceTickIntervalNm(xMin, xMax), step, `${xMin}..${xMax}`);
  }
  assert.deepEqual(horizontalDistanceTicks(view(7, 37, 0, 3000)), [10, 15, 20, 25, 30, 35].map((nm) => ({ nm, label: `${nm} NM` })));
  assert.deepEqual(horizontalDistanceTicks(view(0, 3, 0, 3000)).map((tick) => tick.label).slice(0, 3), ['0.0 NM', '0.5 NM', '1.0 NM']);
  assert.deepEqual(horizontalDistanceTicks(view(0, 0.3, 0, 3000)).map((tick) => tick.label).slice(0, 2), ['0.00 NM', '0.05 NM']);
  for (const [span, step] of [[300, 100], [1250, 250], [3000, 500], [3750, 500], [10000, 2000], [50000, 10000], [Number.NaN, 100]]) {
    assert.equal(altitudeTickStepFt(span), step, `étendue ${span}`);
  }
});

test('passage distance ↔ x et altitude ↔ y, bornés au cadre', () => {
  const { left, right, top, bottom } = chartMetrics();
  const v = view(10, 30, 1000, 5000);
  for (const [nm, x] of [[10, left], [30, right], [20, (left + right) / 2]]) {
    assert.ok(Math.abs(xFromDistance(nm, v) - x) < 1e-9, `x de ${nm} NM`);
    assert.ok(Math.abs(distanceFromX(x, v) - nm) < 1e-9, `distance en x ${x}`);
  }
  for (const [ft, y] of [[1000, bottom], [5000, top], [3000, (top + bottom) / 2]]) {
    assert.ok(Math.abs(yFromAltitude(ft, v) - y) < 1e-9, `y de ${ft} ft`);
    assert.ok(Math.abs(altitudeFromY(y, v) - ft) < 1e-9, `altitude en y ${y}`);
  }
  assert.equal(distanceFromX(left - 50, v), 10, 'à gauche du cadre');
  assert.equal(distanceFromX(right + 50, v), 30, 'à droite du cadre');
  assert.equal(altitudeFromY(-20, v), 5000, 'au-dessus du cadre');
  assert.equal(altitudeFromY(bottom + 40, v), 1000, 'sous le cadre');
  assert.ok(Number.isFinite(xFromDistance(5, view(5, 5, 0, 0))), 'vue dégénérée');
});

test('vue par défaut et fenêtre centrée', () => {
  const { top, bottom } = chartMetrics();
  const ratio = (bottom - top) / 198;
  const plain = defaultProfileView(42, 1800);
  assert.equal(plain.yMaxFt, 3000 * ratio);
  assert.equal(plain.yTickFt, 500);
  assert.deepEqual([plain.xMinNm, plain.xMaxNm, plain.yMinFt], [0, 42, 0]);
  assert.equal(defaultProfileView(42, 4600).yMaxFt, 5500 * ratio, 'multiple de 500 au-dessus du plus haut + 500');
  assert.equal(defaultProfileView(42, 1800, { weatherActive: true }).yMaxFt, 12500 * ratio, 'plancher de la météo');
  assert.equal(defaultProfileView(0.2, 0).xMaxNm, 1);
  assert.deepEqual(centeredAltitudeWindow(5500, 4000), { yMinFt: 3500, yMaxFt: 7500, yTickFt: 1000 });
  assert.deepEqual(centeredAltitudeWindow(800, 4000), { yMinFt: 0, yMaxFt: 4000, yTickFt: 1000 });
});

test('relief : contour et remplissage fermé sous le premier et le dernier échantillon, eau à 0 ft', () => {
  const v = view(10, 20, 0, 3000);
  const { bottom } = chartMetrics();
  const profile = samples([[0, 1200], [15, 800, 'water'], [30, 900]]);
  const { line, fill } = buildTerrainSvgPaths(profile, v);
  const coords = line.split(/[ML]/).filter(Boolean).map((pair) => pair.trim().split(' ').map(Number));
  assert.equal(coords.length, 3);
  assert.ok(coords[0][0] < chartMetrics().left && coords[2][0] > chartMetrics().right, 'échantillons hors du cadre gardés');
  assert.equal(coords[1][1], Number(yFromAltitude(0, v).toFixed(2)), 'l’eau est à 0 ft');
  assert.ok(fill.startsWith(line));
  assert.ok(fill.endsWith(`L${coords[2][0]} ${bottom} L${coords[0][0]} ${bottom} Z`), fill);
  for (const empty of [[], null, samples([[0, 100]])]) assert.deepEqual(buildTerrainSvgPaths(empty, v), { line: '', fill: '' });
});

test('espaces aériens : nom hostile montré comme texte, hachures des zones interdites', () => {
  const hostile = '<img src=x onerror="alert(1)">R 45 & "Ma zone"';
  renderAirspaces([
    {
      key: 'r45', label: hostile, limits: 'SFC - FL 065', kind: 'regulated', feature: { properties: { type: 'RESTRICTED' } },
      style: { fill: '#b32614', fillOpacity: 0.1, stroke: '#b32614', strokeWidth: 0.2, dash: [6, 3], band: { color: '#b32614', opacity: 0.18, width: 7 } },
      points: [{ distanceNm: 2, lowerFt: 0, upperFt: 6500 }, { distanceNm: 3, lowerFt: 0, upperFt: 6500 }],
    },
    { key: 'seul', label: 'Point seul', limits: '', kind: 'other', style: {}, points: [{ distanceNm: 5, lowerFt: 1000, upperFt: 2000 }] },
    { key: 'loin', label: 'Hors vue', kind: 'other', style: {}, points: [{ distanceNm: 40, lowerFt: 0, upperFt: 2000 }] },
  ], view(0, 10, 0, 8000));
  const group = svg.querySelector('#profileAirspaces');
  assert.equal(group.querySelectorAll('img').length, 0);
  const shapes = group.querySelectorAll('.vp-airspace-shape');
  assert.equal(shapes.length, 2, 'la coupe hors de la vue n’est pas dessinée');
  assert.equal(shapes[0].querySelector('title').textContent, `${hostile} · SFC - FL 065`);
  assert.equal(shapes[0].getAttribute('stroke-width'), '0.6', 'trait d’au moins 0.6');
  assert.equal(shapes[0].getAttribute('stroke-dasharray'), '6 3');
  assert.equal(group.querySelectorAll('.vp-airspace-band').length, 1);
  assert.equal(group.querySelectorAll('.vp-airspace-hatch').length, 1);
  assert.equal(group.querySelector('.vp-airspace-hatch').getAttribute('stroke-dasharray'), '1 4');
  const lone = shapes[1].getAttribute('d').match(/-?\d+(\.\d+)?/g).map(Number);
  assert.equal(Math.round(Math.max(...lone.filter((_, i) => i % 2 === 0)) - Math.min(...lone.filter((_, i) => i % 2 === 0))), 6, 'point seul : rectangle de 6 unités');
  assert.equal(shapes[1].querySelector('title').textContent, 'Point seul');
});

test('conflits du chemin prévu : sous le relief, dans un espace réglementé seulement', () => {
  const plan = [{ distanceNm: 0, altitudeFt: 1000 }, { distanceNm: 10, altitudeFt: 1000 }];
  const profile = samples([[0, 500], [2, 900], [4, 1200], [6, 1300], [8, 800], [10, 500]]);
  const restricted = { kind: 'regulated', label: 'R 12', points: [[6, 0, 3000], [8, 0, 3000], [10, 2000, 3000]].map(([distanceNm, lowerFt, upperFt]) => ({ distanceNm, lowerFt, upperFt })) };
  const controlled = { ...restricted, kind: 'controlled', label: 'CTR' };
  assert.deepEqual(planConflicts(plan, profile, [restricted, controlled]).map(({ type, fromNm, toNm, message }) => [type, fromNm, toNm, message]), [
    ['terrain', 4, 6, 'Sous le relief'],
    ['airspace', 6, 8, 'Dans R 12'],
  ]);
  assert.deepEqual(planConflicts([], profile), []);
});

test('points de la route : un nom trop proche du précédent est omis, son repère reste', () => {
  renderWaypoints([{ ...east(0), name: 'LFPN' }, { ...east(0.3), name: 'PROCHE' }, { ...east(20), label: 'VOR' }, east(40)], view(0, 40, 0, 3000));
  const ticks = svg.querySelectorAll('#profileWaypoints .vp-waypoint');
  assert.equal(ticks.length, 4);
  assert.deepEqual([...svg.querySelectorAll('#profileWaypoints .vp-waypoint-label')].map((text) => text.textContent), ['LFPN', 'VOR', 'W4']);
  const last = [...svg.querySelectorAll('#profileWaypoints .vp-waypoint-label')].pop();
  assert.equal(last.getAttribute('text-anchor'), 'end', 'le dernier nom passe à gauche du repère au bord droit');
});

test('dessin complet : profil vide, à un point ou normal, sans NaN dans aucun attribut', () => {
  state.routePoints = [{ ...east(0), name: 'DEP' }, { ...east(20), name: 'ARR' }];
  state.alternateAirport = null;
  state.verticalPlan = { climbRateFpm: 500, descentRateFpm: 500, constraints: [], alternateConstraint: null };
  for (const [label, profile] of [['vide', []], ['un point', samples([[0, 300]])], ['absent', null]]) {
    assert.equal(renderProfile(profile, true, { svg }), null, label);
    assert.equal(svg.querySelector('.vp-message')?.textContent, 'Altitude indisponible', label);
    assertNoBrokenNumbers(svg, label);
  }
  const profile = samples(Array.from({ length: 41 }, (_, index) => [index * 0.5, index === 20 ? 1800 : 400, index > 30 && index < 34 ? 'water' : undefined]));
  const drawn = renderProfile(profile, true, {
    svg, waterIntervals: [{ fromNm: 15.25, toNm: 16.75 }], sections: [{ label: 'TMA', limits: '1000 ASFC - FL 065', kind: 'controlled', style: {}, points: [{ distanceNm: 3, lowerFt: 1400, upperFt: 6500 }, { distanceNm: 4, lowerFt: 1400, upperFt: 6500 }] }],
  });
  assertNoBrokenNumbers(svg, 'profil normal');
  assert.ok(drawn.planProfile.points.length >= 3, 'plan construit sur les extrémités et la croisière');
  assert.equal(drawn.view.xMaxNm, 20);
  assert.ok(svg.querySelector('#profileFill').getAttribute('d').endsWith('Z'));
  assert.notEqual(svg.querySelector('#profileWaterLine').getAttribute('d'), '');
  assert.notEqual(svg.querySelector('#profilePlannedLine').getAttribute('d'), '');
  assert.deepEqual([...svg.querySelectorAll('#profileMarkers .vp-marker')].map((marker) => marker.getAttribute('class')), ['vp-marker vp-marker-BOC', 'vp-marker vp-marker-TOC', 'vp-marker vp-marker-TOD', 'vp-marker vp-marker-BOD']);
  assert.match(svg.querySelector('#profileMarkers .vp-marker title').textContent, /^BOC · 0\.0 NM · 400 ft$/);
  const constraint = svg.querySelector('#profileConstraints .vp-constraint.vp-segment-constraint');
  assert.equal(constraint.querySelector('title').textContent, 'Contrainte segment · 10.0 NM · 2800 ft');
  assert.equal(constraint.querySelector('.vp-constraint-label').textContent, '2800 ft');
  assert.equal(constraint.querySelectorAll('.vp-constraint-bar').length, 2);
  // Marge en route (du TOC au TOD) : 2800 ft au-dessus de la bosse de 1800 ft, pas le 0 du départ.
  assert.equal(drawn.clearanceFt, 1000);
  assert.ok(svg.querySelector('#profileAirspaces').getAttribute('clip-path').includes('profileChartClip'));
});

test('textes ramenés à leurs proportions quand le panneau s’élargit', () => {
  svg.getBoundingClientRect = () => ({ left: 0, top: 0, width: 2000, height: 300 });
  forgetChartMeasure();
  const metrics = updateChartMetrics(svg);
  assert.equal(svg.style.getPropertyValue('--vp-text-unstretch'), '0.5000');
  assert.equal(svg.getAttribute('viewBox'), '0 0 1000 300');
  assert.deepEqual([metrics.left, metrics.top, metrics.bottom], [20, 6, 256]);
  renderProfile(samples([[0, 100], [10, 300], [20, 200]]), true, { svg });
  const label = svg.querySelector('#profileGrid text.vp-altitude-label');
  assert.equal(label.style.transformOrigin, `${label.getAttribute('x')}px ${label.getAttribute('y')}px`);
  // Un texte ajouté plus tard est ancré aussi (observateur des ajouts).
  const late = dom.document.createElementNS('http://www.w3.org/2000/svg', 'text');
  late.setAttribute('x', '12');
  late.setAttribute('y', '34');
  svg.querySelector('#profileWeatherLabels').appendChild(late);
  return new Promise((resolve) => setTimeout(() => {
    assert.equal(late.style.transformOrigin, '12px 34px');
    resolve();
  }, 0));
});

// La marge se prend sur la partie en route du plan : la montée initiale et la descente finale
// partent du sol et donneraient toujours 0 ft, donc une marge en défaut sur toute route.
test('marge : du premier TOC au dernier TOD, tout le plan sans palier', () => {
  const ground = (nm) => ({ distanceNm: nm, altitudeFt: nm === 10 ? 2100 : 400 });
  const profile = Array.from({ length: 41 }, (_, index) => ground(index / 2));
  const cruise = {
    points: [[0, 400], [5, 2400], [15, 2400], [20, 400]].map(([distanceNm, altitudeFt]) => ({ distanceNm, altitudeFt })),
    markers: [{ type: 'BOC', distanceNm: 0 }, { type: 'TOC', distanceNm: 5 }, { type: 'TOD', distanceNm: 15 }, { type: 'BOD', distanceNm: 20 }],
  };
  const low = { ...cruise, points: cruise.points.map((point) => ({ ...point, altitudeFt: Math.min(point.altitudeFt, 1900) })) };
  const noLevel = { points: [{ distanceNm: 0, altitudeFt: 400 }, { distanceNm: 10, altitudeFt: 3000 }, { distanceNm: 20, altitudeFt: 400 }], markers: [] };
  for (const [label, plans, expected] of [
    ['palier au-dessus de la crête', [cruise], 300],
    ['palier sous la crête', [low], -200],
    ['sans palier : extrémités comprises', [noLevel], 0],
    ['aucun plan', [], null],
  ]) {
    assert.equal(planClearanceFt(profile, plans), expected, label);
  }
});

// Un panneau bas réduit la hauteur montrée ; la croisière prévue doit rester dans le graphique.
test('vue par défaut d’un panneau bas : le chemin prévu tient dans la hauteur montrée', () => {
  svg.getBoundingClientRect = () => ({ left: 0, top: 0, width: 1000, height: 150 });
  forgetChartMeasure();
  updateChartMetrics(svg);
  state.routePoints = [{ ...east(0), name: 'DEP' }, { ...east(40), name: 'ARR' }];
  state.alternateAirport = null;
  const profile = Array.from({ length: 81 }, (_, index) => ({ ...east(index * 0.5), distanceNm: index * 0.5, altitudeFt: 600 }));
  for (const cruiseFt of [3500, 9700]) {
    state.verticalPlan = {
      climbRateFpm: 500, descentRateFpm: 500, alternateConstraint: null,
      constraints: [{ id: 'route_initial_segment_altitude', distanceNm: 20, altitudeFt: cruiseFt, manual: true }],
    };
    renderProfile(profile, true, { svg });
    const shown = profileChartState().view;
    assert.ok(shown.yMaxFt >= cruiseFt + 500, `croisière ${cruiseFt} ft, vue 0..${shown.yMaxFt} ft`);
  }
  // Un relief bas garde la hauteur réduite du panneau ; plus haut, elle monte au multiple de 500.
  const { top, bottom } = chartMetrics();
  assert.equal(defaultProfileView(42, 500).yMaxFt, 3000 * ((bottom - top) / 198));
  assert.equal(defaultProfileView(42, 1800).yMaxFt, 2500);
  assert.equal(defaultProfileView(42, 3500).yMaxFt, 4000);
  svg.getBoundingClientRect = () => ({ left: 0, top: 0, width: 1000, height: 248 });
  forgetChartMeasure();
  updateChartMetrics(svg);
});

// Les temps de la route suivent le plan : un dessin qui le change (relief lu, consigne déplacée)
// recalcule la route, sans renvoyer au profil ; un dessin qui ne change rien ne la refait pas.
test('plan changé par le dessin : la route est recalculée une fois, sans rappeler le profil', async () => {
  const calls = [];
  window.redrawRoute = (options) => calls.push(options);
  state.routePoints = [east(0), east(20)];
  state.verticalPlan = { climbRateFpm: 500, descentRateFpm: 500, constraints: [], alternateConstraint: null };
  const ground = samples([[0, 300], [10, 2600], [20, 400]]);
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
  try {
    renderProfile(ground, true, { svg });
    await settle();
    assert.deepEqual(calls, [{ notifyProfile: false }], 'relief lu : extrémités et croisière posées');
    renderProfile(ground, false, { svg });
    renderProfile(ground, false, { svg, viewOnly: true });
    await settle();
    assert.equal(calls.length, 1, 'rien de changé');
    const cruise = state.verticalPlan.constraints.find((constraint) => constraint.id === 'route_initial_segment_altitude');
    cruise.altitudeFt += 1000;
    cruise.manual = true;
    renderProfile(ground, false, { svg });
    await settle();
    assert.equal(calls.length, 2, 'consigne relevée par le pilote');
    // Une autre navigation de même route ouverte : la route est refaite avec son plan enregistré
    // (sans relief), puis le dessin rend le plan d'ici : la route doit être refaite encore.
    noteRouteTimedPlan({ ...state.verticalPlan, constraints: [] }, 120);
    renderProfile(ground, false, { svg });
    await settle();
    assert.equal(calls.length, 3, 'plan du dessin autre que celui du dernier calcul de la route');
  } finally {
    delete window.redrawRoute;
    state.routePoints = [];
  }
});
