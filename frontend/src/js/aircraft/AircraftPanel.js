// Écrans du panneau avion : une pile d'écrans avec retour, chaque saisie passée au gestionnaire.
// Aucune règle métier ici (chiffres des modules de performances et de centrage, écriture par le
// gestionnaire) ; seuls ces écrans convertissent les unités d'affichage. Tout texte montré est
// un nœud texte : seules les silhouettes constantes entrent en balisage. L'outillage commun
// (unités, champs, pile) est dans AircraftScreenKit ; ce module déclare la bibliothèque, la fiche,
// le centrage, l'enveloppe et les équipements.

import {
  ARM_UNITS,
  ENVELOPE_GRAPH_KINDS,
  ICON_KINDS,
  LOAD_POINT_KINDS,
  TICK_INTERVALS,
  WEIGHT_UNITS,
  makeId,
} from './AircraftModel.js';
import {
  addAircraftProfile,
  aircraftDisplayName,
  deleteAircraftProfile,
  listAircraftProfiles,
  onAircraftProfilesChanged,
  registerAircraftEditingGuard,
  selectedAircraftId,
  updateAircraftProfile,
} from './AircraftManager.js';
import { aircraftIconSvg } from './AircraftIcons.js';
import {
  computeFuelTrajectory,
  computeLoadingVectors,
  computeLoadout,
  isInsideEnvelope,
  orderEnvelopeVertices,
} from './AircraftWeightBalance.js';
import { LANGUAGE_CHANGED_EVENT, t } from '../i18n.js';
import {
  armUnitLabel, button, defineAircraftScreens, deleteControl, displayUnit, edit, el, forgetEditedAircraft,
  fuelUnitLabel, labelled, navRow, numberField, numberText, openAircraft, popScreen, render, requestRender,
  section, selectField, showAircraftScreen, svgEl, svgTitle, textField, toDisplayValue, toggleField,
  typingInPanel, weightUnitLabel,
} from './AircraftScreenKit.js';

import './AircraftFuelScreens.js';
import './AircraftPerformanceScreens.js';
import './AircraftChecklistScreens.js';

export { fuelTransferEditor } from './AircraftFuelScreens.js';
export {
  AIRCRAFT_SCREEN_IDS, currentAircraftScreen, render, resetAircraftPanel, showAircraftScreen, toCanonicalValue, toDisplayValue,
} from './AircraftScreenKit.js';

export const ICAO_EQUIPMENT_CODES = Object.freeze([
  'S', 'A', 'B', 'C', 'D', 'E1', 'E2', 'E3', 'F', 'G', 'H', 'I', 'J1', 'K', 'L', 'M1', 'O', 'P1',
  'R', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z',
]);

const GRAPH_WIDTH = 300;
const GRAPH_HEIGHT = 200;
const GRAPH_MARGIN = Object.freeze({ left: 42, right: 10, top: 10, bottom: 26 });
const GRAPH_PADDING_RATIO = 0.08;
const MOMENT_INDEX_DIVISOR = 1000;

let initialised = false;

// --- Graphique de centrage ----------------------------------------------------------------------------

function graphAbscissa(kind, armMm, weightKg, profile) {
  const arm = armMm * displayUnit('arm', profile).factor;
  if (kind !== 'momentIndex') return arm;
  return arm * weightKg * displayUnit('weight', profile).factor / MOMENT_INDEX_DIVISOR;
}

function trajectoryLabel(stage, profile) {
  if (stage.kind === 'departure') return t('aircraft.fuel.trajectory.departure');
  if (stage.kind === 'empty') return t('aircraft.fuel.trajectory.empty');
  if (stage.automatic) return t('aircraft.fuel.trajectory.switch');
  const tank = profile.fuel.tanks.find((entry) => entry.id === stage.tankId);
  const quantity = toDisplayValue(stage.quantityL, 'fuel', profile);
  return t('aircraft.fuel.trajectory.transfer', {
    n: stage.transfer,
    tank: tank?.name || t('aircraft.tank.unnamed'),
    quantity: `${numberText(quantity, 0)} ${fuelUnitLabel(profile)}`,
  });
}

function frameOf(values) {
  let min = Math.min(...values);
  let max = Math.max(...values);
  const span = max - min || 1;
  min -= span * GRAPH_PADDING_RATIO;
  max += span * GRAPH_PADDING_RATIO;
  return { min, max };
}

export function envelopeGraph(profile, { legend = true } = {}) {
  const container = el('div', { className: 'aircraft-envelope-graph' });
  const vertices = orderEnvelopeVertices(profile.weightBalance.envelope.vertices);
  if (vertices.length < 3) {
    container.append(el('p', { className: 'aircraft-empty', text: t('aircraft.wb.envelope.empty') }));
    return container;
  }
  const kind = ENVELOPE_GRAPH_KINDS.includes(profile.weightBalance.envelope.graphKind)
    ? profile.weightBalance.envelope.graphKind : 'datumDistance';
  const weightFactor = displayUnit('weight', profile).factor;
  const project = (armMm, weightKg) => ({ x: graphAbscissa(kind, armMm, weightKg, profile), y: weightKg * weightFactor });

  const loaded = profile.weightBalance.loadPoints.reduce((sum, point) => sum + point.defaultWeightKg, 0) > 0;
  const loadout = computeLoadout(profile);
  const cg = loaded && loadout.cgArmMm !== null && loadout.totalWeightKg > 0
    ? { armMm: loadout.cgArmMm, weightKg: loadout.totalWeightKg } : null;
  const inside = cg ? isInsideEnvelope(profile.weightBalance.envelope, cg) === true : null;
  const trajectory = loaded ? computeFuelTrajectory(profile) : [];
  const vectors = loaded ? computeLoadingVectors(profile) : [];

  const polygon = vertices.map((vertex) => project(vertex.armMm, vertex.weightKg));
  const path = trajectory.map((point) => project(point.armMm, point.weightKg));
  const vectorPoints = vectors.map((vector) => ({
    vector, from: project(vector.from.armMm, vector.from.weightKg), to: project(vector.to.armMm, vector.to.weightKg),
  }));
  const cgPoint = cg ? project(cg.armMm, cg.weightKg) : null;
  const all = [...polygon, ...path, ...vectorPoints.flatMap((entry) => [entry.from, entry.to]), cgPoint].filter(Boolean);
  const xFrame = frameOf(all.map((point) => point.x));
  const yFrame = frameOf(all.map((point) => point.y));
  const plotWidth = GRAPH_WIDTH - GRAPH_MARGIN.left - GRAPH_MARGIN.right;
  const plotHeight = GRAPH_HEIGHT - GRAPH_MARGIN.top - GRAPH_MARGIN.bottom;
  const sx = (x) => GRAPH_MARGIN.left + ((x - xFrame.min) / (xFrame.max - xFrame.min)) * plotWidth;
  const sy = (y) => GRAPH_MARGIN.top + (1 - (y - yFrame.min) / (yFrame.max - yFrame.min)) * plotHeight;
  const coords = (points) => points.map((point) => `${sx(point.x).toFixed(2)},${sy(point.y).toFixed(2)}`).join(' ');

  const svg = svgEl('svg', {
    class: 'aircraft-envelope-svg', viewBox: `0 0 ${GRAPH_WIDTH} ${GRAPH_HEIGHT}`, width: GRAPH_WIDTH, height: GRAPH_HEIGHT,
    'data-graph-kind': kind,
  });
  svg.append(svgEl('rect', {
    class: 'frame', x: GRAPH_MARGIN.left, y: GRAPH_MARGIN.top, width: plotWidth, height: plotHeight, fill: 'none',
  }));
  const graduation = (text, x, y, anchor) => {
    const node = svgEl('text', { class: 'graduation', x, y, 'text-anchor': anchor, 'font-size': 9 });
    node.textContent = text;
    return node;
  };
  svg.append(
    graduation(String(Math.round(xFrame.min)), GRAPH_MARGIN.left, GRAPH_HEIGHT - 12, 'start'),
    graduation(String(Math.round(xFrame.max)), GRAPH_WIDTH - GRAPH_MARGIN.right, GRAPH_HEIGHT - 12, 'end'),
    graduation(String(Math.round(yFrame.min)), GRAPH_MARGIN.left - 3, GRAPH_HEIGHT - GRAPH_MARGIN.bottom, 'end'),
    graduation(String(Math.round(yFrame.max)), GRAPH_MARGIN.left - 3, GRAPH_MARGIN.top + 8, 'end'),
  );
  svg.append(svgEl('polygon', { class: 'envelope', points: coords(polygon) }));
  for (const point of polygon) svg.append(svgEl('circle', { class: 'vertex', cx: sx(point.x), cy: sy(point.y), r: 2 }));
  for (const { vector, from, to } of vectorPoints) {
    svg.append(svgEl('line', { class: 'loading-vector', x1: sx(from.x), y1: sy(from.y), x2: sx(to.x), y2: sy(to.y) }, [
      svgTitle(`${vector.name || t('aircraft.loadPoint.unnamed')} · ${numberText(toDisplayValue(vector.addedWeightKg, 'weight', profile), 1)} ${weightUnitLabel(profile)}`),
    ]));
  }
  const stops = [];
  if (path.length > 0) {
    svg.append(svgEl('polyline', { class: 'fuel-trajectory', points: coords(path), fill: 'none' }));
    trajectory.forEach((point, index) => {
      if (!point.stage) return;
      const label = trajectoryLabel(point.stage, profile);
      stops.push({ number: stops.length + 1, label, point });
      const at = path[index];
      const stop = svgEl('g', { class: 'trajectory-stop' }, [svgTitle(label)]);
      stop.append(svgEl('circle', { cx: sx(at.x), cy: sy(at.y), r: 3 }));
      const number = svgEl('text', { x: sx(at.x) + 4, y: sy(at.y) - 4, 'font-size': 8 });
      number.textContent = String(stops.length);
      stop.append(number);
      svg.append(stop);
    });
  }
  if (cgPoint) {
    svg.append(svgEl('circle', { class: inside ? 'cg cg-in' : 'cg cg-out', cx: sx(cgPoint.x), cy: sy(cgPoint.y), r: 4 }));
  }
  container.append(svg);
  if (!legend) return container;

  const xLabel = kind === 'momentIndex'
    ? `${t('aircraft.wb.graph.momentIndex')} (${weightUnitLabel(profile)}·${armUnitLabel(profile)}/${MOMENT_INDEX_DIVISOR})`
    : `${t('aircraft.field.arm')} (${armUnitLabel(profile)})`;
  container.append(el('p', { className: 'aircraft-graph-axes', text: `${xLabel} · ${t('aircraft.field.weight')} (${weightUnitLabel(profile)})` }));
  if (stops.length > 0) {
    container.append(el('p', { className: 'aircraft-graph-help', text: t('aircraft.fuel.trajectory.help') }));
    const list = el('ol', { className: 'aircraft-trajectory-stops' });
    for (const stop of stops) {
      const weight = numberText(toDisplayValue(stop.point.weightKg, 'weight', profile), 0);
      const arm = numberText(toDisplayValue(stop.point.armMm, 'arm', profile), 0);
      list.append(el('li', { text: `${stop.number}. ${stop.label} · ${weight} ${weightUnitLabel(profile)} · ${arm} ${armUnitLabel(profile)}` }));
    }
    container.append(list);
  }
  let verdict;
  if (!loaded) verdict = el('p', { className: 'aircraft-verdict', text: t('aircraft.wb.cg.noLoad') });
  else if (!cg) verdict = el('p', { className: 'aircraft-verdict', text: t('aircraft.wb.cg.unknown') });
  else verdict = cgVerdict(profile, cg, inside);
  container.append(verdict, el('p', { className: 'aircraft-note', text: t('aircraft.wb.cg.assumption') }));
  return container;
}

function cgVerdict(profile, cg, inside) {
  const total = `${t('aircraft.wb.total')} ${numberText(toDisplayValue(cg.weightKg, 'weight', profile), 1)} ${weightUnitLabel(profile)}`;
  return el('p', {
    className: inside ? 'aircraft-verdict cg-in' : 'aircraft-verdict cg-out aircraft-warning',
    text: `${t(inside ? 'aircraft.wb.cg.inside' : 'aircraft.wb.cg.outside')} · ${total}`,
    attrs: inside ? {} : { role: 'alert' },
  });
}

// L'avertissement d'un chargement hors enveloppe (masse ou centrage), ou null quand il est dedans
// ou qu'on ne peut pas le juger : les boîtes de chargement le montrent sous leur graphe sans légende.
export function outsideEnvelopeWarning(profile) {
  const loaded = profile.weightBalance.loadPoints.reduce((sum, point) => sum + point.defaultWeightKg, 0) > 0;
  const loadout = computeLoadout(profile);
  if (!loaded || loadout.cgArmMm === null || !(loadout.totalWeightKg > 0)) return null;
  const cg = { armMm: loadout.cgArmMm, weightKg: loadout.totalWeightKg };
  return isInsideEnvelope(profile.weightBalance.envelope, cg) === false ? cgVerdict(profile, cg, false) : null;
}

// --- Écrans -----------------------------------------------------------------------------------------

function libraryScreen() {
  const selected = selectedAircraftId();
  const rows = listAircraftProfiles().map((profile) => {
    const active = profile.id === selected;
    // is-active : l'avion de la navigation, marqué en vert par la feuille.
    const row = el('button', { className: `aircraft-row aircraft-library-row${active ? ' is-active' : ''}`, attrs: { type: 'button', 'data-aircraft-id': profile.id } });
    const icon = el('span', { className: 'aircraft-row-icon' });
    icon.innerHTML = aircraftIconSvg(profile.iconKind);
    // append() écrirait « null » pour une pièce absente : on ne passe que les pièces présentes.
    row.append(...[
      icon,
      el('span', { className: 'aircraft-row-label', text: aircraftDisplayName(profile) }),
      profile.registration ? el('span', { className: 'aircraft-row-sub', text: profile.registration }) : null,
      active ? el('span', { className: 'aircraft-row-note', text: t('aircraft.library.inRoute') }) : null,
    ].filter(Boolean));
    row.addEventListener('click', () => openAircraft(profile.id));
    return row;
  });
  const add = button(t('aircraft.library.add'), async () => {
    add.disabled = true;
    try {
      const profile = await addAircraftProfile({ select: false });
      openAircraft(profile.id);
    } catch (error) {
      console.error(`[aircraft] ${t('aircraft.save.error')}:`, error);
      render();
    }
  }, { className: 'btn aircraft-add' });
  return [el('p', { className: 'aircraft-hint', text: t('aircraft.library.selectHint') }), ...rows, add];
}

function aircraftScreen(profile) {
  const icons = el('div', { className: 'aircraft-icon-picker', attrs: { role: 'group', 'aria-label': t('aircraft.icon.title') } });
  for (const kind of ICON_KINDS) {
    const choice = el('button', {
      className: kind === profile.iconKind ? 'aircraft-icon-choice is-chosen' : 'aircraft-icon-choice',
      attrs: { type: 'button', 'data-icon-kind': kind, 'aria-pressed': String(kind === profile.iconKind), title: t(`aircraft.icon.${kind}`) },
    });
    choice.innerHTML = aircraftIconSvg(kind);
    choice.addEventListener('click', () => edit((doc) => { doc.iconKind = kind; }));
    icons.append(choice);
  }
  const last = listAircraftProfiles().length <= 1;
  const name = aircraftDisplayName(profile);
  const equipment = profile.flightPlan.equipment.join(', ') || t('aircraft.equipment.empty');
  return [
    textField(t('aircraft.field.name'), profile.name, (value) => edit((doc) => { doc.name = value; }), { name: 'name' }),
    labelled(t('aircraft.icon.title'), icons),
    textField(t('aircraft.field.registration'), profile.registration, (value) => edit((doc) => { doc.registration = value; }), { name: 'registration' }),
    numberField(t('aircraft.field.defaultAltitude'), profile.defaultAltitudeFt, (value) => edit((doc) => { doc.defaultAltitudeFt = value; }), {
      unit: t('aircraft.unit.ft'), name: 'defaultAltitude', step: 100, min: 0,
    }),
    section('aircraft.section.navigation', [
      selectField(t('aircraft.tick.label'), TICK_INTERVALS.map((minutes) => ({ value: minutes, label: `${minutes} ${t('aircraft.unit.min')}` })),
        profile.tickIntervalMin, (value) => edit((doc) => { doc.tickIntervalMin = Number(value); }, { applyCore: true }), { name: 'tickInterval' }),
      el('p', { className: 'aircraft-note', text: t('aircraft.section.navigation.note') }),
    ]),
    navRow(t('aircraft.nav.fuel'), '', 'fuel'),
    navRow(t('aircraft.nav.weightBalance'), '', 'weightBalance'),
    navRow(t('aircraft.nav.checklists'), String(profile.checklists.length), 'checklists'),
    navRow(t('aircraft.nav.performance'), '', 'performance'),
    section('aircraft.section.flightPlan', [
      textField(t('aircraft.field.icaoType'), profile.flightPlan.icaoType, (value) => edit((doc) => { doc.flightPlan.icaoType = value; })),
      textField(t('aircraft.field.colours'), profile.flightPlan.colours, (value) => edit((doc) => { doc.flightPlan.colours = value; })),
      navRow(t('aircraft.field.equipment'), equipment, 'equipment'),
      textField(t('aircraft.field.hexCode'), profile.flightPlan.hexCode, (value) => edit((doc) => { doc.flightPlan.hexCode = value; })),
      toggleField(t('aircraft.field.brsFitted'), profile.flightPlan.brsFitted, (value) => edit((doc) => { doc.flightPlan.brsFitted = value; })),
    ]),
    section('aircraft.section.direct', [
      numberField(t('aircraft.field.minRunway'), profile.direct.minRunwayLengthM, (value) => edit((doc) => { doc.direct.minRunwayLengthM = value; }), {
        unit: t('aircraft.unit.m'), step: 50, min: 0,
      }),
    ]),
    section('aircraft.section.costs', [
      numberField(t('aircraft.field.hourlyCost'), profile.costs.hourlyCost, (value) => edit((doc) => { doc.costs.hourlyCost = value; }), {
        unit: t('aircraft.unit.currencyPerHour'),
      }),
      toggleField(t('aircraft.field.fuelIncluded'), profile.costs.fuelIncluded, (value) => edit((doc) => { doc.costs.fuelIncluded = value; })),
    ]),
    deleteControl(t('aircraft.delete'), t('aircraft.delete.confirm', { name }), async () => {
      const deleted = await deleteAircraftProfile(profile.id);
      if (deleted) forgetEditedAircraft();
    }, { disabled: last, title: last ? t('aircraft.library.last') : '' }),
  ];
}

function unitOptions(units) {
  return units.map((unit) => ({ value: unit, label: t(`aircraft.unit.${unit}`) }));
}

function weightBalanceScreen(profile) {
  const wb = profile.weightBalance;
  const points = wb.loadPoints.map((point) => navRow(
    point.name || t('aircraft.loadPoint.unnamed'),
    `${numberText(toDisplayValue(point.armMm, 'arm', profile))} ${armUnitLabel(profile)}`,
    'loadPoint',
    { pointId: point.id },
  ));
  const add = button(t('aircraft.wb.loadPoint.add'), () => {
    const pointId = makeId('load');
    updateAircraftProfile(profile.id, (doc) => {
      doc.weightBalance.loadPoints.push({ id: pointId, name: '', armMm: 0, kind: 'baggage', maxWeightKg: 0, defaultWeightKg: 0 });
    })
      .then(() => showAircraftScreen('loadPoint', { pointId }))
      .catch((error) => console.error(`[aircraft] ${t('aircraft.save.error')}:`, error));
  }, { className: 'btn aircraft-add' });
  return [
    textField(t('aircraft.wb.model'), wb.modelName, (value) => edit((doc) => { doc.weightBalance.modelName = value; })),
    selectField(t('aircraft.wb.weightUnit'), unitOptions(WEIGHT_UNITS), profile.units.weight,
      (value) => edit((doc) => { doc.units.weight = value; }), { name: 'weightUnit' }),
    selectField(t('aircraft.wb.armUnit'), unitOptions(ARM_UNITS), profile.units.arm,
      (value) => edit((doc) => { doc.units.arm = value; }), { name: 'armUnit' }),
    section('aircraft.wb.empty', [
      numberField(t('aircraft.wb.emptyWeight'), wb.empty.weightKg, (value) => edit((doc) => { doc.weightBalance.empty.weightKg = value; }), {
        quantity: 'weight', profile, unit: weightUnitLabel(profile), name: 'emptyWeight',
      }),
      numberField(t('aircraft.field.arm'), wb.empty.armMm, (value) => edit((doc) => { doc.weightBalance.empty.armMm = value; }), {
        quantity: 'arm', profile, unit: armUnitLabel(profile), name: 'emptyArm',
      }),
    ]),
    section('aircraft.wb.loadPoints', [
      points.length > 0 ? null : el('p', { className: 'aircraft-empty', text: t('aircraft.wb.loadPoints.empty') }),
      ...points,
      add,
    ]),
    section('aircraft.wb.envelope', [
      selectField(t('aircraft.wb.graphKind'), ENVELOPE_GRAPH_KINDS.map((kind) => ({ value: kind, label: t(`aircraft.wb.graph.${kind}`) })),
        wb.envelope.graphKind, (value) => edit((doc) => { doc.weightBalance.envelope.graphKind = value; }), { name: 'graphKind' }),
      envelopeGraph(profile, { legend: false }),
      navRow(t('aircraft.wb.envelope.edit'), '', 'envelope'),
    ]),
  ];
}

function loadPointScreen(profile, { pointId }) {
  const point = profile.weightBalance.loadPoints.find((entry) => entry.id === pointId);
  if (!point) return null;
  const weightUnit = weightUnitLabel(profile);
  const armUnit = armUnitLabel(profile);
  if (point.kind === 'tank') {
    const line = (label, value, unit) => el('p', { className: 'aircraft-readonly', text: `${label} : ${value} ${unit}`.trim() });
    return [
      line(t('aircraft.field.name'), point.name || t('aircraft.tank.unnamed'), ''),
      line(t('aircraft.field.arm'), numberText(toDisplayValue(point.armMm, 'arm', profile)), armUnit),
      line(t('aircraft.loadPoint.maxWeight'), numberText(toDisplayValue(point.maxWeightKg, 'weight', profile)), weightUnit),
      line(t('aircraft.loadPoint.defaultWeight'), numberText(toDisplayValue(point.defaultWeightKg, 'weight', profile)), weightUnit),
      line(t('aircraft.loadPoint.kind'), t('aircraft.loadPoint.kind.tank'), ''),
      el('p', { className: 'aircraft-note', text: t('aircraft.loadPoint.derived') }),
    ];
  }
  const editPoint = (mutate) => edit((doc) => {
    const target = doc.weightBalance.loadPoints.find((entry) => entry.id === pointId);
    if (target) mutate(target);
  });
  const kinds = LOAD_POINT_KINDS.filter((kind) => kind !== 'tank').map((kind) => ({ value: kind, label: t(`aircraft.loadPoint.kind.${kind}`) }));
  return [
    textField(t('aircraft.field.name'), point.name, (value) => editPoint((target) => { target.name = value; }), { name: 'pointName' }),
    numberField(t('aircraft.field.arm'), point.armMm, (value) => editPoint((target) => { target.armMm = value; }), {
      quantity: 'arm', profile, unit: armUnit, name: 'pointArm',
    }),
    numberField(t('aircraft.loadPoint.maxWeight'), point.maxWeightKg, (value) => editPoint((target) => { target.maxWeightKg = value; }), {
      quantity: 'weight', profile, unit: weightUnit, name: 'pointMaxWeight',
    }),
    numberField(t('aircraft.loadPoint.defaultWeight'), point.defaultWeightKg, (value) => editPoint((target) => { target.defaultWeightKg = value; }), {
      quantity: 'weight', profile, unit: weightUnit, name: 'pointDefaultWeight',
    }),
    selectField(t('aircraft.loadPoint.kind'), kinds, point.kind, (value) => editPoint((target) => { target.kind = value; }), { name: 'pointKind' }),
    deleteControl(t('aircraft.loadPoint.delete'), t('aircraft.loadPoint.delete.confirm', { name: point.name || t('aircraft.loadPoint.unnamed') }), async () => {
      await updateAircraftProfile(profile.id, (doc) => {
        doc.weightBalance.loadPoints = doc.weightBalance.loadPoints.filter((entry) => entry.id !== pointId);
      });
      popScreen();
    }),
  ];
}

function envelopeScreen(profile) {
  const vertices = profile.weightBalance.envelope.vertices;
  const editVertex = (vertexId, mutate) => edit((doc) => {
    const target = doc.weightBalance.envelope.vertices.find((entry) => entry.id === vertexId);
    if (target) mutate(target);
  });
  const rows = vertices.map((vertex) => el('div', { className: 'aircraft-vertex-row', attrs: { 'data-vertex-id': vertex.id } }, [
    numberField(t('aircraft.field.arm'), vertex.armMm, (value) => editVertex(vertex.id, (target) => { target.armMm = value; }), {
      quantity: 'arm', profile, unit: armUnitLabel(profile), name: 'vertexArm',
    }),
    numberField(t('aircraft.field.weight'), vertex.weightKg, (value) => editVertex(vertex.id, (target) => { target.weightKg = value; }), {
      quantity: 'weight', profile, unit: weightUnitLabel(profile), name: 'vertexWeight',
    }),
    deleteControl('×', t('aircraft.envelope.vertex.delete.confirm'), () => updateAircraftProfile(profile.id, (doc) => {
      doc.weightBalance.envelope.vertices = doc.weightBalance.envelope.vertices.filter((entry) => entry.id !== vertex.id);
    }), { title: t('aircraft.envelope.vertex.delete') }),
  ]));
  return [
    envelopeGraph(profile),
    section('aircraft.envelope.vertices', [
      rows.length > 0 ? null : el('p', { className: 'aircraft-empty', text: t('aircraft.envelope.vertices.empty') }),
      ...rows,
      button(t('aircraft.envelope.vertex.add'), () => edit((doc) => {
        doc.weightBalance.envelope.vertices.push({ id: makeId('vertex'), armMm: 0, weightKg: 0 });
      }), { className: 'btn aircraft-add' }),
    ]),
  ];
}

function equipmentScreen(profile) {
  const stored = profile.flightPlan.equipment;
  const offered = [...ICAO_EQUIPMENT_CODES, ...stored.filter((code) => !ICAO_EQUIPMENT_CODES.includes(code))];
  const toggles = el('div', { className: 'aircraft-equipment-codes' });
  for (const code of offered) {
    const field = toggleField(code, stored.includes(code), (checked) => edit((doc) => {
      const codes = doc.flightPlan.equipment.filter((entry) => entry !== code);
      if (checked) codes.push(code);
      doc.flightPlan.equipment = codes;
    }));
    field.setAttribute('data-code', code);
    toggles.append(field);
  }
  return [
    el('p', { className: 'aircraft-hint', text: t('aircraft.equipment.hint') }),
    toggles,
    el('p', { className: 'aircraft-equipment-summary', text: `${t('aircraft.equipment.summary')} : ${stored.join(', ') || t('aircraft.equipment.empty')}` }),
  ];
}

defineAircraftScreens({
  library: { title: () => t('aircraft.library.title'), build: () => libraryScreen() },
  aircraft: { title: (profile) => aircraftDisplayName(profile), build: (profile) => aircraftScreen(profile) },
  weightBalance: { title: () => t('aircraft.wb.title'), build: (profile) => weightBalanceScreen(profile) },
  loadPoint: { title: () => t('aircraft.loadPoint.title'), build: (profile, params) => loadPointScreen(profile, params) },
  envelope: { title: () => t('aircraft.envelope.title'), build: (profile) => envelopeScreen(profile) },
  equipment: { title: () => t('aircraft.field.equipment'), build: (profile) => equipmentScreen(profile) },
});

export function initAircraftPanel() {
  if (!initialised) {
    initialised = true;
    registerAircraftEditingGuard(typingInPanel);
    onAircraftProfilesChanged(requestRender);
    globalThis.document?.addEventListener(LANGUAGE_CHANGED_EVENT, () => render());
  }
  render({ preserveScroll: false });
}
