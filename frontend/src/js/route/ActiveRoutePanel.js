// Résumé de la navigation ouverte dans le panneau des plans de vol : avion, heure de départ, vent
// prévu, tuiles de carburant, masse et profil de croisière, éditeurs du chargement et bilan
// carburant. Les éditeurs travaillent sur une copie du profil avion et ne l'écrivent qu'à
// « Appliquer » : le chargement appartient à l'avion, donc à toutes ses navigations.

import {
  aircraftDisplayName, getSelectedAircraftProfile, listAircraftProfiles, onAircraftProfilesChanged,
  selectAircraftProfile, updateSelectedAircraftProfile,
} from '../aircraft/AircraftManager.js';
import { normalizeProfile, tanksOf } from '../aircraft/AircraftModel.js';
import { envelopeGraph, fuelTransferEditor, outsideEnvelopeWarning } from '../aircraft/AircraftPanel.js';
import { findCruiseProfile, fuelPlan } from '../aircraft/AircraftPerformance.js';
import { el } from '../aircraft/AircraftScreenKit.js';
import { computeLoadout } from '../aircraft/AircraftWeightBalance.js';
import { getDateLocale, t } from '../i18n.js';
import { state } from '../state.js';
import { closePanel } from '../ui/PanelManager.js';
import { distNM } from '../utils/geo.js';
import { routeDistanceNm } from './NavigationDocument.js';
import { ROUTE_REDRAWN_EVENT } from './RouteRenderer.js';
import { createRouteTiming } from './RouteTiming.js';
import { refreshRouteWind, routeWindStatus } from './RouteWind.js';

export const ROUTE_WIND_CHANGED_EVENT = 'ventrel:route-wind-changed';
const SUMMARY_ID = 'activeRouteSummary';
const PANEL_ID = 'savePanel';
const EMPTY_DEPARTURE = '--/--/---- --:--';
const EMPTY_UTC = '--:-- UTC';
// États du vent où les prévisions couvrent le vol : le pilote peut demander le vent.
const WIND_OFFER_STATES = new Set(['available', 'loading', 'ready']);
const RESERVE_CHOICES_MIN = [30, 45];
// Un minimum égal au carburant utilisable n'est pas un manque : les sommes flottantes en laissent un reste.
const FUEL_TOLERANCE_L = 1e-6;

// Source du statut de vent : le module du vent prévu, qu'un essai peut remplacer au montage.
let windStatus = routeWindStatus;
let refreshWind = refreshRouteWind;
// Panneau NOTAM · SUP AIP de la route, chargé au premier usage.
let openRouteNotams = async () => (await import('../sia/NotamRoutePanel.js')).openNotamRoutePanel();
let listeningToAircraft = false;
let listenedDocument = null;
// Bilan carburant ouvert : le vent et la route le recalculent.
let openBudget = null;

const finitePoint = (point) => Number.isFinite(point?.lat) && Number.isFinite(point?.lng);
const litres = (value) => `${Math.round(value)} L`;
const shortOfFuel = (minimumL, usableL) => minimumL - usableL > FUEL_TOLERANCE_L;
const copyOf = (profile) => normalizeProfile(JSON.parse(JSON.stringify(profile)));
const reportDirty = () => globalThis.window?._navDirty?.(true);
const messageOf = (error) => (error instanceof Error ? error.message : String(error ?? ''));

function currentWindStatus() {
  try {
    const status = windStatus();
    return status && typeof status.state === 'string' ? status : { state: 'idle' };
  } catch (error) {
    console.error('[route] statut du vent illisible:', error);
    return { state: 'idle' };
  }
}

function forceWindRefresh() {
  Promise.resolve()
    .then(() => refreshWind({ force: true }))
    .catch((error) => console.error('[route] actualisation du vent impossible:', error));
}

// --- Calcul ---------------------------------------------------------------------------------------

function phasesOf(segment) {
  const phases = segment.phases;
  const timed = phases && ['climb', 'level', 'descent'].some((key) => phases[key]?.min > 0);
  if (timed) return phases;
  return { climb: { min: 0, fuelL: 0 }, level: { min: segment.segMin, fuelL: segment.fuelL }, descent: { min: 0, fuelL: 0 } };
}

// Seul calcul de la distance, du temps, du minimum et du chargement.
export function routeSummary(profile, points = state.routePoints) {
  const route = Array.isArray(points) ? points : [];
  const snapshot = createRouteTiming({ aircraft: profile, routePoints: route });
  const nm = routeDistanceNm(route);
  const main = snapshot.route();
  const valid = route.filter(finitePoint);
  let alternate = null;
  if (valid.length > 0 && finitePoint(state.alternateAirport)) {
    const lengthNm = distNM(valid[valid.length - 1], state.alternateAirport);
    const branch = snapshot.segment(nm, lengthNm, true);
    alternate = { nm: lengthNm, minutes: branch.segMin, fuelL: branch.fuelL };
  }
  const fuelInputs = {
    flightTimeMin: main.segMin,
    tripL: main.fuelL,
    alternateL: alternate ? alternate.fuelL : 0,
    windAccounted: state.useForecastWind === true && Array.isArray(state.routeWindSamples) && state.routeWindSamples.length > 0,
    cruiseAltitudeFt: profile?.defaultAltitudeFt,
  };
  const plan = fuelPlan(profile, fuelInputs);
  const tanks = tanksOf(profile);
  return {
    nm,
    minutes: main.segMin,
    alternate,
    fuelInputs,
    plan,
    minimum: plan ? plan.totalL : 0,
    loaded: tanks.reduce((sum, tank) => sum + (tank.defaultQtyL || 0), 0),
    usable: tanks.reduce((sum, tank) => sum + Math.max(0, (tank.defaultQtyL || 0) - (tank.unusableL || 0)), 0),
    weight: computeLoadout(profile).totalWeightKg ?? 0,
    phases: phasesOf(main),
  };
}

// --- Heure de départ --------------------------------------------------------------------------------

const pad = (value) => String(value).padStart(2, '0');
const LOCAL_INPUT_PATTERN = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})$/;

export function toLocalInputValue(timestamp) {
  if (typeof timestamp !== 'number' || !(timestamp > 0)) return '';
  const date = new Date(timestamp);
  if (Number.isNaN(date.getTime())) return '';
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}T${pad(date.getHours())}:${pad(date.getMinutes())}`;
}

export function fromLocalInputValue(text) {
  const match = typeof text === 'string' ? LOCAL_INPUT_PATTERN.exec(text) : null;
  if (!match) return null;
  const [year, month, day, hours, minutes] = match.slice(1).map(Number);
  if (month < 1 || month > 12 || hours > 23 || minutes > 59) return null;
  const date = new Date(year, month - 1, day, hours, minutes);
  // Le 31 février n'existe pas : le calendrier le reporterait en mars.
  if (date.getMonth() !== month - 1 || date.getDate() !== day) return null;
  return date.getTime();
}

function utcText(timestamp) {
  if (!(typeof timestamp === 'number' && timestamp > 0)) return EMPTY_UTC;
  const date = new Date(timestamp);
  return `${pad(date.getUTCHours())}:${pad(date.getUTCMinutes())} UTC`;
}

function coverageText(ms) {
  return new Date(ms).toLocaleString(getDateLocale(), {
    weekday: 'short', day: 'numeric', month: 'short', hour: '2-digit', minute: '2-digit',
  });
}

// --- Résumé ---------------------------------------------------------------------------------------

function aircraftRow() {
  const select = el('select', { className: 'route-summary-aircraft', attrs: { 'aria-label': t('save.summary.aircraft') } });
  const selected = getSelectedAircraftProfile();
  for (const profile of listAircraftProfiles()) {
    select.append(el('option', { text: aircraftDisplayName(profile), attrs: { value: profile.id } }));
  }
  select.value = selected.id;
  select.addEventListener('change', () => {
    Promise.resolve()
      .then(() => selectAircraftProfile(select.value))
      .catch((error) => console.error(t('aircraft.select.error', { error: messageOf(error) })));
  });
  return el('label', { className: 'route-summary-row' }, [
    el('span', { className: 'route-summary-label', text: t('save.summary.aircraft') }), select,
  ]);
}

function departureRow(reused) {
  const input = reused ?? el('input', {
    className: 'route-summary-departure-input',
    attrs: { type: 'datetime-local', 'aria-label': t('save.departure.label') },
  });
  const utc = el('span', { className: 'route-summary-utc' });
  const placeholder = el('span', { className: 'route-summary-placeholder', text: EMPTY_DEPARTURE, attrs: { 'aria-hidden': 'true' } });
  const row = el('label', { className: 'route-summary-row route-summary-departure' }, [
    el('span', { className: 'route-summary-label', text: t('save.departure.label') }),
    el('span', { className: 'route-summary-departure-field' }, [input, placeholder]),
    utc,
  ]);
  const show = () => {
    const at = state.plannedDepartureAt;
    row.classList.toggle('is-empty', !(typeof at === 'number' && at > 0));
    utc.textContent = utcText(at);
  };
  if (!reused) {
    input.value = toLocalInputValue(state.plannedDepartureAt);
    input.addEventListener('change', () => {
      const value = fromLocalInputValue(input.value);
      if (value === (state.plannedDepartureAt ?? null)) return;
      state.plannedDepartureAt = value;
      reportDirty();
      forceWindRefresh();
      const current = input.closest('.route-summary-departure');
      current?.refreshDeparture?.();
    });
  }
  row.refreshDeparture = show;
  show();
  return row;
}

function windToggle(status) {
  const on = state.useForecastWind === true;
  const toggle = el('button', {
    className: `btn route-wind-toggle${on && status.state === 'ready' ? ' is-on' : ''}`,
    text: t(on ? 'save.wind.on' : 'save.wind.off'),
    attrs: { type: 'button', 'aria-pressed': String(on), title: t('save.wind.hint') },
  });
  toggle.disabled = status.state === 'loading';
  toggle.addEventListener('click', () => {
    state.useForecastWind = !(state.useForecastWind === true);
    reportDirty();
    forceWindRefresh();
    renderWindLines();
  });
  return toggle;
}

function windLineContent(status) {
  switch (status.state) {
    case 'no-date': return [el('span', { text: t('save.wind.noDate') })];
    case 'checking': return [el('span', { text: t('save.wind.checking') })];
    case 'error': return [el('span', { text: t('save.wind.error') })];
    case 'unavailable': {
      const coverage = status.coverage;
      const text = coverage && Number.isFinite(coverage.fromMs) && Number.isFinite(coverage.toMs)
        ? t('save.wind.unavailable', { from: coverageText(coverage.fromMs), to: coverageText(coverage.toMs) })
        : t('save.wind.none');
      return [el('span', { text })];
    }
    case 'available':
    case 'loading':
    case 'ready': {
      const parts = [windToggle(status)];
      if (status.state === 'loading') parts.push(el('span', { className: 'route-wind-loading', text: t('save.wind.loading') }));
      return parts;
    }
    default: return [];
  }
}

function fillWindLine(line) {
  const status = currentWindStatus();
  line.replaceChildren(...windLineContent(status));
  line.hidden = line.childNodes.length === 0;
}

// Ligne du vent du résumé et, bilan ouvert, contenu de sa ligne des imprévus.
function renderWindLines() {
  for (const line of document.querySelectorAll('.route-summary-wind')) fillWindLine(line);
  openBudget?.refresh();
}

function tile(key, value, onClick, detailKey = 'save.summary.edit') {
  const label = t(key);
  const button = el('button', {
    className: 'route-summary-tile',
    attrs: { type: 'button', 'data-tile': key.split('.').pop(), title: `${label} — ${t(detailKey)}` },
  }, [
    el('span', { className: 'route-summary-tile-label', text: label }),
    el('strong', { className: 'route-summary-tile-value', text: value }),
  ]);
  button.addEventListener('click', onClick);
  return button;
}

// Le profil de croisière que les calculs prennent : sans choix valable, le premier.
function notamButton() {
  const button = el('button', {
    className: 'btn route-summary-notam',
    text: t('save.summary.notam'),
    attrs: { type: 'button', title: t('save.summary.notamHint') },
  });
  button.addEventListener('click', () => {
    closePanel(PANEL_ID);
    Promise.resolve()
      .then(() => openRouteNotams())
      .catch((error) => console.error('[route] panneau NOTAM indisponible:', error));
  });
  return button;
}

function cruiseName(profile) {
  return findCruiseProfile(profile)?.name || t('save.summary.standard');
}

export function renderActiveRouteSummary() {
  const container = globalThis.document?.getElementById(SUMMARY_ID);
  if (!container) return;
  const points = Array.isArray(state.routePoints) ? state.routePoints : [];
  if (points.length === 0) {
    container.replaceChildren();
    container.hidden = true;
    return;
  }
  const active = document.activeElement;
  const reused = active && container.contains(active) && active.classList.contains('route-summary-departure-input') ? active : null;
  const profile = getSelectedAircraftProfile();
  const summary = routeSummary(profile, points);
  const parts = [aircraftRow()];
  if (points.length >= 2) {
    parts.push(departureRow(reused));
    const wind = el('div', { className: 'route-summary-wind' });
    fillWindLine(wind);
    parts.push(wind);
  }
  parts.push(el('div', { className: 'route-summary-tiles' }, [
    tile('save.summary.minimum', summary.minimum > 0 ? litres(summary.minimum) : '—', () => openFuelBudget(), 'save.fuel.detail'),
    tile('save.summary.loaded', litres(summary.loaded), () => openLoadingEditor('fuel')),
    tile('save.summary.weight', summary.weight > 0 ? `${Math.round(summary.weight)} kg` : '—', () => openLoadingEditor('mass')),
    tile('save.summary.performance', cruiseName(profile), () => openLoadingEditor('cruise')),
  ]));
  parts.push(el('p', { className: 'route-summary-note', text: t('save.summary.fuelNote') }));
  if (shortOfFuel(summary.minimum, summary.usable)) {
    parts.push(el('p', { className: 'route-summary-warning', text: t('save.summary.shortFuel'), attrs: { role: 'alert' } }));
  }
  if (points.length >= 2) parts.push(notamButton());
  container.replaceChildren(...parts);
  container.hidden = false;
  if (reused) reused.focus();
}

// --- Boîtes ---------------------------------------------------------------------------------------

// Boîte modale montée dans le panneau des plans de vol : la fermer ramène au panneau.
function mountDialog(className, title) {
  const dialog = el('dialog', { className: `route-dialog route-summary-dialog ${className}` });
  const host = document.getElementById(PANEL_ID) ?? document.body;
  dialog.append(el('strong', { className: 'route-summary-dialog-title', text: title }));
  host.append(dialog);
  dialog.addEventListener('close', () => closeDialog(dialog));
  if (typeof dialog.showModal === 'function') dialog.showModal();
  else dialog.setAttribute('open', '');
  return dialog;
}

// Fermeture par un bouton ou par Échap : le nettoyage ne passe qu'une fois.
function closeDialog(dialog) {
  const cleanup = dialog.cleanup;
  dialog.cleanup = null;
  cleanup?.();
  if (typeof dialog.close === 'function' && dialog.open) dialog.close();
  dialog.remove();
}

// « Annuler » / « Appliquer » : l'écriture passe par le gestionnaire des avions ; un échec reste
// affiché dans la boîte et rend la main.
function dialogActions(dialog, mutate, onApplied = () => {}) {
  const error = el('p', { className: 'route-summary-error', attrs: { role: 'alert' } });
  error.hidden = true;
  const cancel = el('button', { className: 'btn', text: t('save.delete.cancel'), attrs: { type: 'button' } });
  const apply = el('button', { className: 'btn is-primary', text: t('save.summary.apply'), attrs: { type: 'button' } });
  cancel.addEventListener('click', () => closeDialog(dialog));
  apply.addEventListener('click', async () => {
    apply.disabled = true;
    error.hidden = true;
    try {
      await updateSelectedAircraftProfile(mutate);
    } catch (failure) {
      error.textContent = `${t('aircraft.save.error')}: ${messageOf(failure)}`;
      error.hidden = false;
      apply.disabled = false;
      return;
    }
    onApplied();
    renderActiveRouteSummary();
    closeDialog(dialog);
  });
  return el('div', { className: 'route-summary-dialog-foot' }, [
    error, el('div', { className: 'route-summary-actions' }, [cancel, apply]),
  ]);
}

function sliderRow(label, max, value, unit, onInput) {
  const slider = el('input', { attrs: { type: 'range', min: 0, max, step: 1, 'aria-label': label } });
  slider.value = String(value);
  slider.disabled = !(max > 0);
  const shown = el('span', { className: 'route-summary-slider-value', text: `${value} ${unit}` });
  slider.addEventListener('input', () => {
    shown.textContent = `${slider.value} ${unit}`;
    onInput(Number(slider.value));
  });
  return el('label', { className: 'route-summary-slider' }, [
    el('span', { className: 'route-summary-label', text: label }), slider, shown,
  ]);
}

function liveGraph(profile) {
  const holder = el('div', { className: 'route-summary-graph' });
  holder.draw = (next) => holder.replaceChildren(...[envelopeGraph(next, { legend: false }), outsideEnvelopeWarning(next)].filter(Boolean));
  holder.draw(profile);
  return holder;
}

// Curseurs à gauche, centrage à droite (une colonne sur fenêtre étroite).
function loadingLayout(controls, graph) {
  return el('div', { className: 'route-summary-loading' }, [
    el('div', { className: 'route-summary-controls' }, controls), graph,
  ]);
}

function fuelEditor(dialog, working) {
  const tanks = working.fuel.tanks;
  if (tanks.length === 0) return { body: [el('p', { text: t('save.summary.noLoading') })], mutate: null };
  const total = el('p', { className: 'route-summary-total' });
  const graph = liveGraph(working);
  const showTotal = () => {
    const sum = working.fuel.tanks.reduce((acc, tank) => acc + tank.defaultQtyL, 0);
    total.textContent = `${t('save.summary.loaded')}: ${Math.round(sum)} L`;
  };
  const transfers = fuelTransferEditor(working, {
    current: () => working,
    commit: (_sequence, next) => {
      working = next;
      graph.draw(working);
    },
    preview: (next) => graph.draw(next),
  });
  const sliders = tanks.map((tank, index) => sliderRow(
    tank.name || t('aircraft.tank.unnamed'),
    Math.floor(tank.capacityL),
    Math.round(tank.defaultQtyL),
    'L',
    (value) => {
      const next = JSON.parse(JSON.stringify(working));
      next.fuel.tanks[index].defaultQtyL = value;
      working = normalizeProfile(next);
      showTotal();
      transfers.refreshTransfers(working);
      graph.draw(working);
    },
  ));
  showTotal();
  return {
    body: [loadingLayout([...sliders, total, transfers], graph)],
    mutate: (profile) => {
      profile.fuel.tanks = working.fuel.tanks;
      profile.fuel.burnSequence = working.fuel.burnSequence;
    },
  };
}

function massEditor(working) {
  const points = working.weightBalance.loadPoints.filter((point) => point.kind !== 'tank');
  if (points.length === 0) return { body: [el('p', { text: t('save.summary.noLoading') })], mutate: null };
  const total = el('p', { className: 'route-summary-total' });
  const graph = liveGraph(working);
  const showTotal = () => {
    total.textContent = `${t('save.summary.weight')}: ${Math.round(computeLoadout(working).totalWeightKg ?? 0)} kg`;
  };
  const sliders = points.map((point) => sliderRow(
    point.name || t(`aircraft.loadPoint.kind.${point.kind}`),
    Math.floor(point.maxWeightKg),
    Math.round(point.defaultWeightKg),
    'kg',
    (value) => {
      const next = JSON.parse(JSON.stringify(working));
      const target = next.weightBalance.loadPoints.find((entry) => entry.id === point.id);
      if (target) target.defaultWeightKg = value;
      working = normalizeProfile(next);
      showTotal();
      graph.draw(working);
    },
  ));
  showTotal();
  return {
    body: [loadingLayout([...sliders, total], graph)],
    mutate: (profile) => {
      profile.weightBalance.loadPoints = working.weightBalance.loadPoints;
    },
  };
}

function cruiseEditor(working) {
  const cruise = working.performance.cruise;
  if (cruise.profiles.length === 0) return { body: [el('p', { text: t('save.summary.noPerformance') })], mutate: null };
  let chosen = (cruise.profiles.find((entry) => entry.id === cruise.selectedProfileId) ?? cruise.profiles[0]).id;
  const radios = cruise.profiles.map((entry) => {
    const radio = el('input', { attrs: { type: 'radio', name: 'routeCruiseProfile', value: entry.id } });
    radio.checked = entry.id === chosen;
    radio.addEventListener('change', () => {
      if (radio.checked) chosen = entry.id;
    });
    return el('label', { className: 'route-summary-radio' }, [radio, el('span', { text: entry.name || t('save.summary.standard') })]);
  });
  return {
    body: radios,
    mutate: (profile) => {
      profile.performance.cruise.selectedProfileId = chosen;
    },
  };
}

const LOADING_EDITORS = {
  fuel: { title: 'save.summary.loaded', build: fuelEditor },
  mass: { title: 'save.summary.weight', build: (_dialog, working) => massEditor(working) },
  cruise: { title: 'save.summary.performance', build: (_dialog, working) => cruiseEditor(working) },
};

export function openLoadingEditor(kind) {
  const editor = LOADING_EDITORS[kind];
  if (!editor) return null;
  const dialog = mountDialog(`route-loading-${kind}`, t(editor.title));
  const { body, mutate } = editor.build(dialog, copyOf(getSelectedAircraftProfile()));
  dialog.append(el('p', { className: 'route-summary-note', text: t('save.summary.shared') }), ...body);
  if (mutate) {
    dialog.append(dialogActions(dialog, mutate));
  } else {
    const close = el('button', { className: 'btn', text: t('save.delete.cancel'), attrs: { type: 'button' } });
    close.addEventListener('click', () => closeDialog(dialog));
    dialog.append(el('div', { className: 'route-summary-actions' }, [close]));
  }
  return dialog;
}

// --- Bilan carburant --------------------------------------------------------------------------------

// Pas numérique borné : une saisie non numérique vaut 0.
function clampEntry(value, min, max) {
  const number = Number(value);
  return Math.min(max, Math.max(min, Number.isFinite(number) ? number : 0));
}

function stepper(name, value, { step, min = 0, max = 10000 }, onChange) {
  const input = el('input', { attrs: { type: 'number', name, step, min, max, inputmode: 'decimal' } });
  input.value = String(value);
  input.addEventListener('input', () => {
    const raw = input.value.trim().replace(',', '.');
    onChange(clampEntry(raw === '' ? 0 : raw, min, max));
  });
  input.addEventListener('change', () => {
    input.value = String(clampEntry(input.value.trim().replace(',', '.') || 0, min, max));
  });
  return input;
}

const minutesText = (minutes) => `${Math.round(minutes)} min`;
const flowText = (flowLph) => (flowLph > 0 ? `${Math.round(flowLph)} L/h` : '');

export function openFuelBudget() {
  openBudget?.close();
  const selected = getSelectedAircraftProfile();
  const working = copyOf(selected);
  const consumption = working.fuel.consumption;
  const dialog = mountDialog('route-fuel-budget', t('save.fuel.title'));
  dialog.append(el('p', { className: 'route-summary-note', text: t('save.fuel.shared', { name: aircraftDisplayName(selected) }) }));
  const table = el('table', { className: 'route-fuel-table' });
  const rows = new Map();
  const row = (key, control) => {
    const detail = el('td', { className: 'route-fuel-detail' });
    const value = el('td', { className: 'route-fuel-value' });
    const line = el('tr', { attrs: { 'data-row': key } }, [
      el('th', { text: t(`save.fuel.${key}`), attrs: { scope: 'row' } }),
      el('td', { className: 'route-fuel-control' }, [control ?? el('span', { className: 'route-fuel-auto', text: t('save.fuel.auto') })]),
      detail, value,
    ]);
    rows.set(key, { detail, value, line });
    table.append(line);
  };
  const setConsumption = (field) => (value) => {
    consumption[field] = value;
    refresh();
  };
  const withUnit = (input, unit) => el('span', { className: 'route-fuel-unit' }, [input, el('span', { text: unit })]);
  row('taxi', withUnit(stepper('taxiTakeoffL', consumption.taxiTakeoffL, { step: 0.5 }, setConsumption('taxiTakeoffL')), 'L'));
  row('climb');
  row('cruise');
  row('descent');
  row('landing', withUnit(stepper('landingL', consumption.landingL, { step: 0.5 }, setConsumption('landingL')), 'L'));
  row('holding', withUnit(stepper('holdingMin', consumption.holdingMin, { step: 5 }, setConsumption('holdingMin')), 'min'));
  row('alternate');
  const reserveButtons = RESERVE_CHOICES_MIN.map((minutes) => {
    const choice = el('button', {
      className: 'btn route-fuel-reserve', text: `${minutes} min`,
      attrs: { type: 'button', 'data-minutes': minutes, title: t(`save.fuel.reserve${minutes}`) },
    });
    choice.addEventListener('click', () => setConsumption('reserveMin')(minutes));
    return choice;
  });
  row('reserve', el('span', { className: 'route-fuel-choices' }, reserveButtons));
  const contingency = stepper(
    'contingencyPercent', consumption.contingencyPercent, { step: 1, max: 100 }, setConsumption('contingencyPercent'),
  );
  row('contingency', withUnit(contingency, '%'));

  const total = el('p', { className: 'route-fuel-total' });
  const usable = el('p', { className: 'route-fuel-usable' });
  const warning = el('p', { className: 'route-summary-warning', text: t('save.summary.shortFuel'), attrs: { role: 'alert' } });
  dialog.append(table, total, usable, warning, el('p', { className: 'route-summary-note', text: t('save.fuel.note') }));

  function refresh() {
    const summary = routeSummary(working, state.routePoints);
    const plan = summary.plan;
    const set = (key, valueL, detail = '') => {
      const entry = rows.get(key);
      entry.value.textContent = litres(valueL ?? 0);
      if (typeof detail === 'string') entry.detail.textContent = detail;
      else entry.detail.replaceChildren(detail);
    };
    const flow = plan?.cruiseBurnLph ?? 0;
    set('taxi', plan?.taxiTakeoffL);
    set('climb', summary.phases.climb.fuelL, minutesText(summary.phases.climb.min));
    set('cruise', summary.phases.level.fuelL, minutesText(summary.phases.level.min));
    set('descent', summary.phases.descent.fuelL, minutesText(summary.phases.descent.min));
    set('landing', plan?.landingL);
    set('holding', plan?.holdingL, flowText(flow));
    set('alternate', plan?.alternateL, summary.alternate
      ? `${Math.round(summary.alternate.nm)} NM · ${minutesText(summary.alternate.minutes)}`
      : t('save.fuel.noAlternate'));
    set('reserve', plan?.reserveL, flowText(flow));
    for (const choice of reserveButtons) {
      const marked = Number(choice.dataset.minutes) === plan?.reserveMin;
      choice.classList.toggle('is-active', marked);
      choice.setAttribute('aria-pressed', String(marked));
    }
    const accounted = summary.fuelInputs.windAccounted;
    contingency.disabled = accounted;
    const status = currentWindStatus();
    set('contingency', plan?.contingencyL, WIND_OFFER_STATES.has(status.state)
      ? windToggle(status)
      : t(accounted ? 'save.fuel.windAccounted' : 'save.fuel.ofTrip'));
    total.textContent = `${t('save.summary.minimum')}: ${litres(summary.minimum)}`;
    usable.textContent = t('save.fuel.usableLoaded', { value: Math.round(summary.usable) });
    warning.hidden = !shortOfFuel(summary.minimum, summary.usable);
  }

  const picked = ['taxiTakeoffL', 'landingL', 'holdingMin', 'reserveMin', 'contingencyPercent'];
  dialog.append(dialogActions(dialog, (profile) => {
    for (const field of picked) profile.fuel.consumption[field] = consumption[field];
  }));
  const onRouteChange = () => refresh();
  document.addEventListener(ROUTE_REDRAWN_EVENT, onRouteChange);
  document.addEventListener(ROUTE_WIND_CHANGED_EVENT, onRouteChange);
  const handle = { refresh, close: () => closeDialog(dialog) };
  dialog.cleanup = () => {
    document.removeEventListener(ROUTE_REDRAWN_EVENT, onRouteChange);
    document.removeEventListener(ROUTE_WIND_CHANGED_EVENT, onRouteChange);
    if (openBudget === handle) openBudget = null;
  };
  openBudget = handle;
  refresh();
  return dialog;
}

// --- Montage --------------------------------------------------------------------------------------

// `windStatus`() et `refreshWind`({force}) : ceux du module du vent prévu, `openNotams`() : le
// panneau NOTAM de la route, sauf s'ils sont donnés.
export function initActiveRoutePanel({ windStatus: status, refreshWind: refresh, openNotams } = {}) {
  if (typeof status === 'function') windStatus = status;
  if (typeof refresh === 'function') refreshWind = refresh;
  if (typeof openNotams === 'function') openRouteNotams = openNotams;
  if (!listeningToAircraft) {
    listeningToAircraft = true;
    onAircraftProfilesChanged(() => renderActiveRouteSummary());
  }
  const page = globalThis.document;
  if (!page || listenedDocument === page) return;
  listenedDocument = page;
  page.addEventListener(ROUTE_REDRAWN_EVENT, () => renderActiveRouteSummary());
  page.addEventListener(ROUTE_WIND_CHANGED_EVENT, () => renderWindLines());
}
