import { afterEach, beforeEach, describe, mock, test } from 'node:test';
import assert from 'node:assert/strict';

import { getSelectedAircraftProfile, initAircraftProfiles } from '../../src/js/aircraft/AircraftManager.js';
import { normalizeProfile } from '../../src/js/aircraft/AircraftModel.js';
import { setLanguage } from '../../src/js/i18n.js';
import {
  fromLocalInputValue, initActiveRoutePanel, openFuelBudget, renderActiveRouteSummary, routeSummary, toLocalInputValue,
} from '../../src/js/route/ActiveRoutePanel.js';
import { createRouteTiming } from '../../src/js/route/RouteTiming.js';
import { state } from '../../src/js/state.js';
import { distNM } from '../../src/js/utils/geo.js';
import { initPrefs } from '../../src/js/storage/PrefsManager.js';
import { installAircraftStore } from '../support/aircraftPanelPage.js';
import { pressEscape } from '../support/dialog.js';
import { installDom, pageMarkup } from '../support/dom.js';
import { ROUTE_AIRCRAFT } from '../support/routeAircraft.js';
import { resetPage, settle } from '../support/fakeBridge.js';

// Un degré de latitude en NM sur la sphère de la page : la route fait 100 NM, l'avion la couvre en
// 60 min à 100 kt pour 20 L à 20 L/h ; le dégagement à 10 NM prend 6 min et 2 L.
const NM_PER_DEGREE = 3440.065 * Math.PI / 180;
const ROUTE = [{ lat: 45, lng: 2 }, { lat: 45 + 100 / NM_PER_DEGREE, lng: 2 }];
const ALTERNATE = { lat: 45 + 110 / NM_PER_DEGREE, lng: 2 };

const AIRCRAFT = { id: 'f-gabc', ...ROUTE_AIRCRAFT };

const withAircraft = (changes) => normalizeProfile({ ...AIRCRAFT, ...changes });

let dom;
let wind;
let bench;

async function startPanel({ profiles = [AIRCRAFT], fail = {} } = {}) {
  bench = installAircraftStore({ profiles, fail });
  await initPrefs();
  await initAircraftProfiles();
  renderActiveRouteSummary();
  await settle();
}

const summaryBox = () => document.getElementById('activeRouteSummary');
const tileValue = (name) => summaryBox().querySelector(`[data-tile="${name}"] .route-summary-tile-value`).textContent;
const openDialog = () => document.querySelector('#savePanel dialog.route-summary-dialog');
const buttonNamed = (root, text) => [...root.querySelectorAll('button')].find((node) => node.textContent === text);
const budgetValue = (row) => openDialog().querySelector(`tr[data-row="${row}"] .route-fuel-value`).textContent;
const budgetDetail = (row) => openDialog().querySelector(`tr[data-row="${row}"] .route-fuel-detail`).textContent;
const budgetInput = (name) => openDialog().querySelector(`input[name="${name}"]`);

function slide(slider, value) {
  slider.value = String(value);
  slider.dispatchEvent(new window.Event('input', { bubbles: true }));
}

function enter(input, text) {
  input.value = text;
  input.dispatchEvent(new window.Event('input', { bubbles: true }));
}

beforeEach(() => {
  mock.timers.enable({ apis: ['setTimeout'] });
  dom = installDom({ html: pageMarkup('savePanel') });
  wind = { status: { state: 'idle' }, refreshes: [] };
  initActiveRoutePanel({ windStatus: () => wind.status, refreshWind: (options) => wind.refreshes.push(options) });
  window.redrawRoute = () => {};
  window.dirtyReports = [];
  window._navDirty = (dirty) => window.dirtyReports.push(dirty);
  Object.assign(state, {
    currentNavId: null,
    routePoints: ROUTE.map((point) => ({ ...point })),
    alternateAirport: null,
    plannedDepartureAt: null,
    useForecastWind: false,
    routeWindSamples: null,
    verticalPlan: { climbRateFpm: 500, descentRateFpm: 500, constraints: [], alternateConstraint: null },
  });
});

afterEach(async () => {
  await resetPage(mock);
  await setLanguage('fr', { persist: false });
  dom.remove();
});

describe('résumé de la route', () => {
  test('cas du manuel : minimum 45 L (20 + 2 + 1 + 10 + 10 + 2), 50 L à bord dont 45 utilisables', () => {
    const summary = routeSummary(withAircraft(), ROUTE);
    assert.equal(Math.round(summary.nm), 100);
    assert.equal(Math.round(summary.minutes), 60);
    assert.equal(summary.alternate, null);
    const plan = summary.plan;
    const items = [plan.tripL, plan.taxiTakeoffL, plan.landingL, plan.holdingL, plan.reserveL, plan.contingencyL];
    assert.deepEqual(items.map(Math.round), [20, 2, 1, 10, 10, 2]);
    assert.equal(Math.round(summary.minimum), 45);
    assert.equal(summary.loaded, 50);
    assert.equal(summary.usable, 45);
    // Plan pas encore posé par le profil : montée et descente du plan automatique sans relief
    // (0 → 1000 ft à 500 ft/min, 2 min au pas d'intégration près), jamais 0 min.
    for (const phase of ['climb', 'descent']) {
      assert.ok(Math.abs(summary.phases[phase].min - 2) < 0.2, `${phase} : ${summary.phases[phase].min} min`);
    }
    const { climb, level, descent } = summary.phases;
    assert.equal(Math.round(climb.fuelL + level.fuelL + descent.fuelL), 20);
    assert.equal(climb.min + level.min + descent.min, summary.minutes);
  });

  test('un seul temps : le résumé additionne les branches comme la ligne de stats, et non une seule intégration', () => {
    const route = [ROUTE[0], { lat: 45 + 7 / NM_PER_DEGREE, lng: 2 }, ROUTE[1]];
    state.routePoints = route;
    state.verticalPlan.constraints = [
      { id: 'route_start_altitude', distanceNm: 0, altitudeFt: 0 }, { id: 'route_initial_segment_altitude', distanceNm: 7, altitudeFt: 3100, manual: true },
      { id: 'route_end_altitude', distanceNm: 100, altitudeFt: 0 },
    ];
    // Montée lente (60 kt indiqués) : la fin de la montée tombe entre deux pas d'une intégration
    // d'un bout à l'autre.
    const profile = withAircraft({ performance: { ...AIRCRAFT.performance, climb: { seaLevelRateFpm: 500, ceilingFt: 0, indicatedSpeedKt: 60 } } });
    const timing = createRouteTiming({ aircraft: profile, routePoints: route });
    const firstNm = distNM(route[0], route[1]);
    const legs = [timing.segment(0, firstNm), timing.segment(firstNm, distNM(route[1], route[2]))];
    const summary = routeSummary(profile, route);
    assert.equal(summary.minutes, legs[0].segMin + legs[1].segMin);
    assert.equal(summary.phases.climb.min, legs[0].phases.climb.min + legs[1].phases.climb.min);
  });

  test('dégagement et vent pris en compte : 2 L de dégagement, pas d’imprévus, total 45 L', () => {
    state.alternateAirport = ALTERNATE;
    state.useForecastWind = true;
    state.routeWindSamples = [{ distanceNm: 0, componentKt: 0 }, { distanceNm: 100, componentKt: 0 }];
    const summary = routeSummary(withAircraft(), ROUTE);
    assert.equal(Math.round(summary.alternate.nm), 10);
    assert.equal(Math.round(summary.alternate.minutes), 6);
    assert.equal(Math.round(summary.alternate.fuelL), 2);
    assert.equal(summary.fuelInputs.windAccounted, true);
    assert.equal(summary.plan.contingencyL, 0);
    assert.equal(Math.round(summary.minimum), 45);
  });

  test('le vent ne compte que demandé et échantillonné', () => {
    for (const [useForecastWind, routeWindSamples, expected] of [
      [true, null, false],
      [true, [], false],
      [false, [{ distanceNm: 0, componentKt: 5 }], false],
      [true, [{ distanceNm: 0, componentKt: 5 }], true],
    ]) {
      Object.assign(state, { useForecastWind, routeWindSamples });
      assert.equal(routeSummary(withAircraft(), ROUTE).fuelInputs.windAccounted, expected, JSON.stringify({ useForecastWind, routeWindSamples }));
    }
  });
});

describe('heure de départ locale', () => {
  let zone;
  beforeEach(() => {
    zone = process.env.TZ;
    process.env.TZ = 'Europe/Paris';
  });
  afterEach(() => {
    if (zone === undefined) delete process.env.TZ;
    else process.env.TZ = zone;
  });

  test('2026-09-26T09:05 à Paris (UTC+2 en été) est 07:05 UTC, et revient à l’identique', () => {
    const instant = fromLocalInputValue('2026-09-26T09:05');
    assert.equal(instant, Date.UTC(2026, 8, 26, 9, 5) - 2 * 3600 * 1000);
    assert.equal(toLocalInputValue(instant), '2026-09-26T09:05');
    // En hiver l'écart n'est plus que d'une heure.
    assert.equal(fromLocalInputValue('2026-12-01T09:05'), Date.UTC(2026, 11, 1, 8, 5));
  });

  test('textes refusés et instants sans valeur', () => {
    for (const text of ['', '2026-09-26', '2026-09-26 09:05', '2026-09-26T9:05', '2026-13-01T09:05', '2026-02-31T09:05',
      '2026-09-26T24:00', '2026-09-26T09:60', '2026-09-26T09:05:00', null, 42]) {
      assert.equal(fromLocalInputValue(text), null, String(text));
    }
    for (const value of [0, -1, Number.NaN, null, undefined, '1790000000000']) assert.equal(toLocalInputValue(value), '', String(value));
  });

  test('choisir le départ le garde, affiche l’heure UTC, signale la modification et force le vent ; vider donne null', async () => {
    await startPanel();
    const row = summaryBox().querySelector('.route-summary-departure');
    assert.ok(row.classList.contains('is-empty'));
    assert.equal(row.querySelector('.route-summary-utc').textContent, '--:-- UTC');
    const input = row.querySelector('input');
    input.value = '2026-09-26T09:05';
    input.dispatchEvent(new window.Event('change'));
    await settle();
    assert.equal(state.plannedDepartureAt, Date.UTC(2026, 8, 26, 7, 5));
    assert.equal(row.querySelector('.route-summary-utc').textContent, '07:05 UTC');
    assert.ok(!row.classList.contains('is-empty'));
    assert.deepEqual(window.dirtyReports, [true]);
    assert.deepEqual(wind.refreshes, [{ force: true }]);

    input.value = '2026-09-26T09:05';
    input.dispatchEvent(new window.Event('change'));
    await settle();
    assert.deepEqual(window.dirtyReports, [true], 'même heure : rien ne change');

    input.value = '';
    input.dispatchEvent(new window.Event('change'));
    await settle();
    assert.equal(state.plannedDepartureAt, null);
    assert.ok(row.classList.contains('is-empty'));
    assert.equal(wind.refreshes.length, 2);
  });
});

describe('panneau de la route active', () => {
  test('tuiles du cas du manuel, sans alerte ; l’alerte vient quand le carburant utilisable manque', async () => {
    await startPanel();
    assert.equal(tileValue('minimum'), '45 L');
    assert.equal(tileValue('loaded'), '50 L');
    assert.equal(tileValue('weight'), `${Math.round(600 + 80 + 50 * 0.72)} kg`);
    assert.equal(tileValue('performance'), 'Économique');
    assert.equal(summaryBox().querySelector('[data-tile="minimum"]').title, 'Carburant minimum — détail du bilan');
    assert.equal(summaryBox().querySelector('.route-summary-warning'), null, '45 L de minimum pour 45 L utilisables');

    const tight = { ...AIRCRAFT, fuel: { ...AIRCRAFT.fuel, tanks: [{ ...AIRCRAFT.fuel.tanks[0], defaultQtyL: 49 }] } };
    await startPanel({ profiles: [tight] });
    assert.equal(summaryBox().querySelector('.route-summary-warning').textContent, 'Carburant utilisable à bord inférieur au minimum');
  });

  test('le sélecteur d’avion choisit par le gestionnaire : tuiles recalculées, navigation modifiée', async () => {
    state.currentNavId = 'nav-1';
    const fast = { ...AIRCRAFT, id: 'f-gxyz', name: 'F-GXYZ', fuel: { ...AIRCRAFT.fuel, tanks: [{ ...AIRCRAFT.fuel.tanks[0], defaultQtyL: 80 }] } };
    await startPanel({ profiles: [AIRCRAFT, fast] });
    const select = summaryBox().querySelector('select');
    assert.deepEqual([...select.options].map((option) => option.textContent), ['F-GABC', 'F-GXYZ']);
    assert.equal(select.value, 'f-gabc');
    select.value = 'f-gxyz';
    select.dispatchEvent(new window.Event('change'));
    await settle();
    assert.equal(getSelectedAircraftProfile().id, 'f-gxyz');
    assert.equal(tileValue('loaded'), '80 L');
    assert.equal(summaryBox().querySelector('select').value, 'f-gxyz');
    assert.ok(window.dirtyReports.includes(true));
  });

  test('sans point de route, rien ; un seul point, ni départ ni vent', async () => {
    state.routePoints = [];
    await startPanel();
    assert.equal(summaryBox().childNodes.length, 0);
    assert.ok(summaryBox().hidden);
    state.routePoints = [ROUTE[0]];
    renderActiveRouteSummary();
    assert.ok(!summaryBox().hidden);
    assert.equal(summaryBox().querySelector('.route-summary-departure'), null);
    assert.equal(summaryBox().querySelector('.route-summary-wind'), null);
    assert.equal(summaryBox().querySelector('.route-summary-notam'), null);
  });

  test('le bouton NOTAM · SUP AIP ferme le panneau des plans de vol et ouvre le panneau NOTAM', async () => {
    const opened = [];
    initActiveRoutePanel({ openNotams: () => opened.push(document.getElementById('savePanel').classList.contains('open')) });
    await startPanel();
    document.getElementById('savePanel').classList.add('open');
    const button = summaryBox().querySelector('.route-summary-notam');
    assert.equal(button.textContent, 'NOTAM · SUP AIP');
    assert.equal(button.title, 'NOTAM et SUP AIP le long de la route');
    button.click();
    await settle();
    assert.deepEqual(opened, [false], 'panneau des plans de vol fermé avant l’ouverture');
  });

  test('ligne du vent selon le statut', async () => {
    await startPanel();
    const coverage = { fromMs: Date.UTC(2026, 8, 26, 0, 0), toMs: Date.UTC(2026, 8, 28, 0, 0) };
    const cases = [
      { status: { state: 'idle' }, text: '', toggle: false },
      { status: { state: 'no-date' }, text: 'Indiquez l’heure de départ pour utiliser le vent prévu', toggle: false },
      { status: { state: 'checking' }, text: 'Vérification des prévisions…', toggle: false },
      { status: { state: 'error', message: 'hors ligne' }, text: 'Prévisions injoignables', toggle: false },
      { status: { state: 'unavailable' }, text: 'Aucune prévision de vent disponible', toggle: false },
      { status: { state: 'unavailable', coverage }, text: /^Heure hors des prévisions \(du .+ au .+\)$/, toggle: false },
      { status: { state: 'available', coverage }, text: 'Utiliser le vent prévu', toggle: true, on: false },
      { status: { state: 'loading', coverage }, text: 'Vent prévu pris en compteChargement du vent prévu…', wanted: true, toggle: true, disabled: true },
      { status: { state: 'ready', coverage }, text: 'Vent prévu pris en compte', wanted: true, toggle: true, on: true },
    ];
    for (const { status, text, toggle, on = false, wanted = false, disabled = false } of cases) {
      wind.status = status;
      state.useForecastWind = wanted;
      document.dispatchEvent(new window.CustomEvent('ventrel:route-wind-changed', { detail: status }));
      const line = summaryBox().querySelector('.route-summary-wind');
      const button = line.querySelector('.route-wind-toggle');
      if (text instanceof RegExp) assert.match(line.textContent, text, status.state);
      else assert.equal(line.textContent, text, status.state);
      assert.equal(Boolean(button), toggle, status.state);
      if (!button) continue;
      assert.equal(button.classList.contains('is-on'), on, status.state);
      assert.equal(button.disabled, disabled, status.state);
      assert.equal(button.getAttribute('aria-pressed'), String(wanted), status.state);
    }
  });

  test('le bouton du vent le demande, signale la modification et force l’actualisation', async () => {
    await startPanel();
    wind.status = { state: 'available', coverage: { fromMs: 1, toMs: 2 } };
    document.dispatchEvent(new window.CustomEvent('ventrel:route-wind-changed'));
    summaryBox().querySelector('.route-wind-toggle').click();
    await settle();
    assert.equal(state.useForecastWind, true);
    assert.deepEqual(window.dirtyReports, [true]);
    assert.deepEqual(wind.refreshes, [{ force: true }]);
    assert.equal(summaryBox().querySelector('.route-wind-toggle').textContent, 'Vent prévu pris en compte');
  });
});

describe('éditeurs du chargement', () => {
  test('curseurs bornés par le réservoir (100 L) et par le point (120 kg) ; annuler ne touche pas au profil', async () => {
    await startPanel();
    const before = JSON.stringify(getSelectedAircraftProfile());
    const putsBefore = bench.puts().length;
    for (const [tile, max, value, moved, total] of [
      ['loaded', '100', '50', 80, 'Carburant à bord: 80 L'],
      ['weight', '120', '80', 110, `Masse: ${600 + 110 + 36} kg`],
    ]) {
      summaryBox().querySelector(`[data-tile="${tile}"]`).click();
      const slider = openDialog().querySelector('input[type="range"]');
      assert.equal(slider.max, max, tile);
      assert.equal(slider.value, value, tile);
      const graphBefore = openDialog().querySelector('.route-summary-graph').innerHTML;
      slide(slider, moved);
      assert.notEqual(openDialog().querySelector('.route-summary-graph').innerHTML, graphBefore, `${tile} : centrage redessiné`);
      assert.equal(openDialog().querySelector('.route-summary-total').textContent, total, tile);
      buttonNamed(openDialog(), 'Annuler').click();
      await settle();
      assert.equal(openDialog(), null, tile);
    }
    assert.equal(JSON.stringify(getSelectedAircraftProfile()), before);
    assert.equal(bench.puts().length, putsBefore);
    assert.equal(tileValue('loaded'), '50 L');
  });

  test('un chargement au-delà de l’enveloppe (900 kg) est dit en clair sous le graphe, en direct', async () => {
    const loadPoints = [
      ...ROUTE_AIRCRAFT.weightBalance.loadPoints,
      { id: 'rear', kind: 'passenger', name: 'Arrière', armMm: 1000, defaultWeightKg: 0, maxWeightKg: 400 },
    ];
    await startPanel({ profiles: [{ ...AIRCRAFT, weightBalance: { ...ROUTE_AIRCRAFT.weightBalance, loadPoints } }] });
    summaryBox().querySelector('[data-tile="weight"]').click();
    const warning = () => openDialog().querySelector('.route-summary-graph .cg-out.aircraft-warning');
    assert.equal(warning(), null, '716 kg : dans l’enveloppe');
    const rear = openDialog().querySelectorAll('input[type="range"]')[1];
    slide(rear, 400);
    // 600 + 80 + 400 + 36 kg de carburant.
    assert.equal(warning()?.textContent, 'Centrage hors enveloppe · Total 1116.0 kg');
    assert.equal(warning().getAttribute('role'), 'alert');
    slide(rear, 50);
    assert.equal(warning(), null, 'revenu dans l’enveloppe');
  });

  test('appliquer écrit le carburant, la masse ou le profil de croisière choisi', async () => {
    await startPanel();
    summaryBox().querySelector('[data-tile="loaded"]').click();
    slide(openDialog().querySelector('input[type="range"]'), 70);
    buttonNamed(openDialog(), 'Appliquer').click();
    await settle();
    assert.equal(openDialog(), null);
    assert.equal(getSelectedAircraftProfile().fuel.tanks[0].defaultQtyL, 70);
    assert.equal(bench.store.profiles[0].fuel.tanks[0].defaultQtyL, 70);
    assert.equal(tileValue('loaded'), '70 L');

    summaryBox().querySelector('[data-tile="weight"]').click();
    slide(openDialog().querySelector('input[type="range"]'), 95);
    buttonNamed(openDialog(), 'Appliquer').click();
    await settle();
    assert.equal(getSelectedAircraftProfile().weightBalance.loadPoints.find((point) => point.id === 'pilot').defaultWeightKg, 95);

    summaryBox().querySelector('[data-tile="performance"]').click();
    const radios = [...openDialog().querySelectorAll('input[type="radio"]')];
    assert.deepEqual(radios.map((radio) => radio.checked), [true, false]);
    radios[1].checked = true;
    radios[1].dispatchEvent(new window.Event('change'));
    buttonNamed(openDialog(), 'Appliquer').click();
    await settle();
    assert.equal(getSelectedAircraftProfile().performance.cruise.selectedProfileId, 'fast');
    assert.equal(tileValue('performance'), 'Rapide');
  });

  test('un échec d’écriture reste affiché et rend le bouton', async () => {
    await startPanel({ fail: { db_put_aircraft_profile: 'disque plein' } });
    summaryBox().querySelector('[data-tile="loaded"]').click();
    slide(openDialog().querySelector('input[type="range"]'), 60);
    const apply = buttonNamed(openDialog(), 'Appliquer');
    apply.click();
    await settle();
    assert.ok(openDialog(), 'la boîte reste ouverte');
    assert.match(openDialog().querySelector('.route-summary-error').textContent, /^Enregistrement avion impossible: .*disque plein/);
    assert.equal(apply.disabled, false);
  });

  // La tuile nomme le profil que les calculs prennent : sans choix valable, le premier (pas « Standard »).
  test('tuile de croisière : le profil choisi, sinon le premier, sinon « Standard »', async () => {
    const cruise = (selectedProfileId, profiles) => ({ ...AIRCRAFT, performance: { cruise: { selectedProfileId, profiles } } });
    const eco = { id: 'eco', name: 'Éco', entries: [{ altitudeFt: 0, speedKt: 100, burnLph: 20 }] };
    const fast = { id: 'fast', name: 'Rapide', entries: [{ altitudeFt: 0, speedKt: 120, burnLph: 30 }] };
    for (const [label, profile, expected] of [
      ['choix valable', cruise('fast', [eco, fast]), 'Rapide'],
      ['aucun choix', cruise('', [eco, fast]), 'Éco'],
      ['choix inconnu', cruise('absent', [eco, fast]), 'Éco'],
      ['premier sans nom', cruise('', [{ ...eco, name: '' }]), 'Standard'],
      ['aucun profil', cruise('', []), 'Standard'],
    ]) {
      await startPanel({ profiles: [{ ...profile, id: `a-${label}` }] });
      assert.equal(tileValue('performance'), expected, label);
    }
  });

  test('sans réservoir, sans point ni profil de croisière : le texte qui le dit', async () => {
    const bare = { id: 'bare', name: 'Nu', groundSpeedKt: 100 };
    await startPanel({ profiles: [bare] });
    for (const [tile, text] of [
      ['loaded', 'Rien à charger : définissez les réservoirs et les points de chargement de l’avion.'],
      ['weight', 'Rien à charger : définissez les réservoirs et les points de chargement de l’avion.'],
      ['performance', 'Aucun profil de croisière pour cet avion'],
    ]) {
      summaryBox().querySelector(`[data-tile="${tile}"]`).click();
      assert.ok(openDialog().textContent.includes(text), tile);
      assert.equal(buttonNamed(openDialog(), 'Appliquer'), undefined, tile);
      buttonNamed(openDialog(), 'Annuler').click();
    }
  });
});

describe('bilan carburant', () => {
  test('lignes du cas du manuel et total de 45 L', async () => {
    await startPanel();
    summaryBox().querySelector('[data-tile="minimum"]').click();
    const values = ['taxi', 'climb', 'cruise', 'descent', 'landing', 'holding', 'alternate', 'reserve', 'contingency'].map(budgetValue);
    assert.deepEqual(values, ['2 L', '1 L', '19 L', '1 L', '1 L', '10 L', '0 L', '10 L', '2 L']);
    assert.deepEqual(['climb', 'cruise', 'descent'].map(budgetDetail), ['2 min', '56 min', '2 min']);
    assert.equal(budgetDetail('holding'), '20 L/h');
    assert.equal(budgetDetail('alternate'), 'Pas de dégagement');
    assert.equal(budgetDetail('contingency'), 'du trajet');
    assert.equal(openDialog().querySelector('.route-fuel-total').textContent, 'Carburant minimum: 45 L');
    assert.equal(openDialog().querySelector('.route-fuel-usable').textContent, 'Utilisable à bord : 45 L');
    assert.ok(openDialog().querySelector('.route-summary-warning').hidden);
    assert.equal(openDialog().querySelector('.route-fuel-reserve.is-active').textContent, '30 min');
  });

  test('dégagement et vent pris en compte : 2 L en 6 min, imprévus à 0 L et verrouillés, total 45 L', async () => {
    state.alternateAirport = ALTERNATE;
    state.useForecastWind = true;
    state.routeWindSamples = [{ distanceNm: 0, componentKt: 0 }, { distanceNm: 100, componentKt: 0 }];
    await startPanel();
    openFuelBudget();
    assert.equal(budgetValue('alternate'), '2 L');
    assert.equal(budgetDetail('alternate'), '10 NM · 6 min');
    assert.equal(budgetValue('contingency'), '0 L');
    assert.equal(budgetInput('contingencyPercent').disabled, true);
    assert.equal(budgetDetail('contingency'), 'vent prévu pris en compte');
    assert.equal(openDialog().querySelector('.route-fuel-total').textContent, 'Carburant minimum: 45 L');
  });

  test('les prévisions couvrant le vol, la ligne des imprévus porte le bouton du vent', async () => {
    await startPanel();
    wind.status = { state: 'available', coverage: { fromMs: 1, toMs: 2 } };
    openFuelBudget();
    const toggle = openDialog().querySelector('tr[data-row="contingency"] .route-wind-toggle');
    assert.equal(toggle.textContent, 'Utiliser le vent prévu');
    toggle.click();
    await settle();
    assert.equal(state.useForecastWind, true);
    assert.deepEqual(wind.refreshes, [{ force: true }]);
    // Les échantillons arrivent : le bilan se recalcule sur l'évènement du vent.
    state.routeWindSamples = [{ distanceNm: 0, componentKt: 0 }];
    wind.status = { state: 'ready', coverage: { fromMs: 1, toMs: 2 } };
    document.dispatchEvent(new window.CustomEvent('ventrel:route-wind-changed'));
    assert.equal(budgetValue('contingency'), '0 L');
    assert.ok(openDialog().querySelector('tr[data-row="contingency"] .route-wind-toggle').classList.contains('is-on'));
  });

  test('fermé par Échap, le bilan n’écrit rien et ne suit plus la route', async () => {
    await startPanel();
    openFuelBudget();
    enter(budgetInput('holdingMin'), '60');
    const dialog = openDialog();
    pressEscape(dialog);
    assert.equal(openDialog(), null);
    state.routePoints = [ROUTE[0], ALTERNATE];
    document.dispatchEvent(new window.Event('ventrel:route-redrawn'));
    assert.equal(dialog.querySelector('tr[data-row="cruise"] .route-fuel-value').textContent, '19 L', 'plus recalculé');
    assert.equal(tileValue('minimum'), `${Math.round(2 + 22 + 1 + 10 + 10 + 2.2)} L`, 'le résumé, lui, suit la route');
    assert.equal(getSelectedAircraftProfile().fuel.consumption.holdingMin, 30);
  });

  test('pas bornés, chiffres recalculés en direct ; appliquer copie les réglages dans le profil', async () => {
    await startPanel();
    openFuelBudget();
    for (const [name, entry, row, expected] of [
      ['contingencyPercent', '150', 'contingency', '20 L'],
      ['contingencyPercent', 'abc', 'contingency', '0 L'],
      ['contingencyPercent', '-5', 'contingency', '0 L'],
      ['contingencyPercent', '25', 'contingency', '5 L'],
      ['taxiTakeoffL', '3.5', 'taxi', '4 L'],
      ['holdingMin', '-10', 'holding', '0 L'],
      ['holdingMin', '45', 'holding', '15 L'],
    ]) {
      enter(budgetInput(name), entry);
      assert.equal(budgetValue(row), expected, `${name} = ${entry}`);
    }
    buttonNamed(openDialog(), '45 min').click();
    assert.equal(budgetValue('reserve'), '15 L');
    // 3,5 + 20 + 1 + 15 + 15 + 5
    assert.equal(openDialog().querySelector('.route-fuel-total').textContent, 'Carburant minimum: 60 L');
    assert.equal(openDialog().querySelector('.route-summary-warning').hidden, false);
    assert.equal(getSelectedAircraftProfile().fuel.consumption.reserveMin, 30, 'rien d’écrit avant « Appliquer »');

    buttonNamed(openDialog(), 'Appliquer').click();
    await settle();
    assert.equal(openDialog(), null);
    const { consumption } = getSelectedAircraftProfile().fuel;
    assert.deepEqual(
      [consumption.taxiTakeoffL, consumption.landingL, consumption.holdingMin, consumption.reserveMin, consumption.contingencyPercent],
      [3.5, 1, 45, 45, 25],
    );
    assert.equal(tileValue('minimum'), '60 L');
  });
});
