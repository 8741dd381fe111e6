// Dialogue de la planchette : rail des pages à gauche, aperçu à droite, puis « Générer PDF » dans
// l'ordre fixe des pages et enregistrement par le chemin natif. Le modèle est calculé une fois à
// l'ouverture ; METAR/TAF, NOTAM et diagrammes sont chargés une fois par dialogue et partagés par
// l'aperçu et le PDF.

import { getSelectedAircraftProfile, selectedAircraftPerformance } from '../aircraft/AircraftManager.js';
import { phasePerformance } from '../aircraft/AircraftPerformance.js';
import { loadManagedGeojson } from '../data/GeojsonDataManager.js';
import { t } from '../i18n.js';
import { findNearestAirportFeature, findNearestRouteFeature } from '../map/VectorOverlayManager.js';
import { routeSummary } from '../route/ActiveRoutePanel.js';
import { createRouteTiming, windComponentAtDistance } from '../route/RouteTiming.js';
import { notamCategoriesHtml, pibHeaderHtml } from '../sia/NotamRender.js';
import {
  aerodromesFromAeroPib, fetchAeroNotams, fetchRouteNotams, isFrenchIcao, sectionsFromRoutePib, sofiaWaypoint,
} from '../sia/SiaFranceManager.js';
import { state } from '../state.js';
import { buildVerticalPlanProfile } from '../terrain/VerticalPlan.js';
import { getAnnotations } from '../tools/AnnotationManager.js';
import { showAppAlert } from '../ui/AppAlert.js';
import { hasBridge } from '../utils/bridge.js';
import { offerDownload } from '../utils/download.js';
import { getMagneticDeclination } from '../utils/geo.js';
import { escapeHtml } from '../utils/html.js';
import { loadAirfieldDiagramSvg } from '../vac/AirfieldDiagram.js';
import { loadJsPdf } from './JsPdfLoader.js';
import {
  A5_MM, airportFrequencies, buildKneeboardModel, duration, fuelLine, groupThousands, heading3, infoSectorCount, legTime,
  litres, mapPagesForScale, MAP_SCALES, ROLE_KEYS, vacDetailSheet,
} from './KneeboardModel.js';
import {
  CATEGORY_COLOURS, diagramPixels, drawDatacard, drawMapErrorPage, drawNotamErrorPage, drawNotamPage, drawRadioPage, drawVacPage,
  drawWeatherPage, radioSynthesis, rasterizeSvg, vacDiagramArea,
} from './KneeboardPdf.js';
import { addFlateImage, rgbFlateStream } from './PdfPageImage.js';
import { pdfSavedWithoutPicker, savePdfNative } from './PdfSave.js';
import { readPagePixels, releaseCanvas } from './PrintPageRenderer.js';

export const MODAL_ID = 'kbModal';
export const PAPER_WIDTH_PX = 520;
export const ZOOM_MIN = 0.4;
export const ZOOM_MAX = 4;
export const ZOOM_STEP = 1.25;
const FIT_MARGIN_PX = 18;
const ICAO_PATTERN = /^[A-Z0-9]{4}$/;
const SEPARATE_FORMATS = Object.freeze([
  ['a4-landscape', 'print.a4Landscape'], ['a4-portrait', 'print.a4Portrait'],
  ['a5-landscape', 'print.a5Landscape'], ['a5-portrait', 'print.a5Portrait'],
]);
const SEPARATE_SCALES = Object.freeze([500000, 250000, 100000]);

// Météo de la route : le chargeur METAR/TAF de la page quand il existe ; sans lui, la page météo
// porte son avertissement.
async function metarTafUnavailable() {
  throw new Error('METAR / TAF : service non disponible dans cette version');
}

function routeLabel(position, radiusNm) {
  return findNearestRouteFeature(position, radiusNm).then((found) => found?.label ?? null);
}

function groundSpeedField() {
  return globalThis.document?.getElementById?.('gs')?.value ?? '';
}

async function buildModelFromPage() {
  const profile = getSelectedAircraftProfile();
  return buildKneeboardModel({
    state,
    profile,
    performance: selectedAircraftPerformance(),
    summary: profile ? routeSummary(profile) : null,
    timing: createRouteTiming({ aircraft: profile }),
    groundSpeedField: groundSpeedField(),
    verticalProfile: buildVerticalPlanProfile,
    phaseBurnLph: (aircraft, altitudeFt) => phasePerformance(aircraft, altitudeFt, 'level').fuelBurnLph,
    findRouteLabel: routeLabel,
    findAirport: findNearestAirportFeature,
    loadLayer: loadManagedGeojson,
    annotations: getAnnotations(),
    declinationAt: getMagneticDeclination,
    windComponentAt: windComponentAtDistance,
    now: () => Date.now(),
    turf: globalThis.turf,
  });
}

// La carte de route sur papier est l'affaire de l'impression de la carte ; tant qu'elle n'est pas
// là, une page de carte échoue et le reste du document se fait.
async function mapRendererUnavailable() {
  throw new Error('rendu de la carte pour l’impression non disponible');
}

const DEFAULT_SERVICES = Object.freeze({
  buildModel: buildModelFromPage,
  loadMetarTaf: metarTafUnavailable,
  fetchRouteNotams,
  fetchAeroNotams,
  loadDiagram: loadAirfieldDiagramSvg,
  loadJsPdf,
  savePdfNative,
  pdfSavedWithoutPicker,
  hasBridge,
  offerDownload,
  loadLayer: loadManagedGeojson,
  ensurePrintAssetsLoaded: async () => {},
  renderRoutePageCanvas: mapRendererUnavailable,
  startMapPlacement: () => {},
  alert: showAppAlert,
  rasterize: rasterizeSvg,
  now: () => Date.now(),
});

let services = DEFAULT_SERVICES;
let current = null;
// Durées de la dernière planchette (ms) : modèle, rendus de carte, dessin du PDF, dépôt.
let lastTimings = null;

export function lastKneeboardTimings() {
  return lastTimings;
}

// Essais et intégration : remplace des services, `null` rend ceux d'origine.
export function setKneeboardServices(overrides) {
  services = overrides ? { ...DEFAULT_SERVICES, ...overrides } : DEFAULT_SERVICES;
}

// Pour les modules qui arrivent après la planchette (METAR, impression de la carte).
export function provideKneeboardService(name, implementation) {
  if (!(name in DEFAULT_SERVICES) || typeof implementation !== 'function') return;
  services = { ...services, [name]: implementation };
}

// --- Règles pures -------------------------------------------------------------------------------

// « LFPN → LFRG vol/1 » : « LFPN___LFRG_vol_1_kneeboard.pdf ».
export function kneeboardFileName(navName) {
  const base = String(navName ?? '').trim().replace(/[^A-Za-z0-9_-]/g, '_') || 'kneeboard';
  return `${base}_kneeboard.pdf`;
}

export function createDocumentState(model) {
  const synthesis = radioSynthesis(model);
  return {
    view: 'datacard',
    freqOn: synthesis.hasContent,
    weatherOn: model.airfields.length > 0,
    notamOn: model.airfields.some((airfield) => isFrenchIcao(airfield.icao)),
    mapOn: true,
    separate: { format: 'a4-landscape', scale: 500000 },
    weather: null,
    notam: null,
    vacSvg: new Map(),
    mapPages: null,
  };
}

const hasFrench = (model) => model.airfields.some((airfield) => isFrenchIcao(airfield.icao));
const weatherAirfields = (model) => model.airfields.filter((airfield) => airfield.wx);
const vacAirfields = (model) => model.airfields.filter((airfield) => airfield.vac);

export function mapPageCount(model, doc) {
  if (doc.mapPages?.scale === model.mapScale) return doc.mapPages.count;
  let count;
  try {
    count = mapPagesForScale(model.route, model.alternate, model.mapScale).length;
  } catch {
    count = 1;
  }
  doc.mapPages = { scale: model.mapScale, count };
  return count;
}

export function pageCount(model, doc) {
  let count = 1;
  if (doc.freqOn && radioSynthesis(model).hasContent) count += 1;
  if (doc.weatherOn && weatherAirfields(model).length > 0) count += 1;
  if (doc.notamOn && hasFrench(model)) count += 1;
  count += vacAirfields(model).length;
  if (doc.mapOn) count += mapPageCount(model, doc);
  return count;
}

// --- Chargements (une fois par dialogue) --------------------------------------------------------

function weatherLoad(session) {
  const { model, doc } = session;
  if (doc.weather?.promise) return doc.weather.promise;
  if (doc.weather) return Promise.resolve(doc.weather);
  const airports = model.airfields.map((airfield) => ({ icao: airfield.icao, name: airfield.name }));
  const promise = Promise.resolve()
    .then(() => services.loadMetarTaf(airports))
    .then((answer) => ({
      status: 'ready', metars: answer?.metars ?? {}, tafs: answer?.tafs ?? {}, fetchedAt: answer?.fetchedAt ?? services.now(), fromCache: answer?.fromCache === true,
    }), (error) => ({ status: 'error', error: errorText(error) }))
    .then((result) => {
      if (doc.weather?.promise === promise) doc.weather = result;
      return result;
    });
  doc.weather = { status: 'loading', promise };
  return promise;
}

// Briefing de la route quand départ et arrivée sont français et différents, sinon des terrains.
export async function requestKneeboardNotams(model, { fetchRoute, fetchAero }) {
  const dep = model.airfields.find((airfield) => airfield.role === 'dep');
  const arr = model.airfields.find((airfield) => airfield.role === 'arr');
  const depCode = dep?.icao ?? '';
  const arrCode = arr?.icao ?? '';
  if (isFrenchIcao(depCode) && isFrenchIcao(arrCode) && depCode !== arrCode && model.route.length >= 2) {
    const middle = model.route.slice(1, -1).map((point) => sofiaWaypoint(point)).filter(Boolean);
    const alternates = model.airfields.filter((airfield) => airfield.role === 'altn' && isFrenchIcao(airfield.icao)).map((airfield) => airfield.icao);
    const pib = await fetchRoute([depCode, ...middle, arrCode], { alternates });
    return { mode: 'route', pib, blocks: sectionsFromRoutePib(pib) };
  }
  const codes = [...new Set(model.airfields.map((airfield) => airfield.icao).filter((code) => isFrenchIcao(code)))];
  if (codes.length === 0) throw new Error(t('sia.notam.noFrench'));
  const pib = await fetchAero(codes);
  const blocks = aerodromesFromAeroPib(pib).map((aerodrome) => {
    const airfield = model.airfields.find((item) => item.icao === aerodrome.code);
    const subtitle = [airfield ? t(ROLE_KEYS[airfield.role]) : '', aerodrome.name || airfield?.name || ''].filter(Boolean).join(' · ');
    return { title: aerodrome.code, subtitle, categories: aerodrome.categories };
  });
  return { mode: 'aero', pib, blocks };
}

function notamLoad(session) {
  const { model, doc } = session;
  if (doc.notam?.promise) return doc.notam.promise;
  if (doc.notam) return Promise.resolve(doc.notam);
  const promise = requestKneeboardNotams(model, { fetchRoute: services.fetchRouteNotams, fetchAero: services.fetchAeroNotams })
    .then((answer) => ({ status: 'ready', ...answer, fetchedAt: services.now() }), (error) => ({ status: 'error', error: errorText(error) }))
    .then((result) => {
      if (doc.notam?.promise === promise) doc.notam = result;
      return result;
    });
  doc.notam = { status: 'loading', promise };
  return promise;
}

function diagramLoad(session, airfield) {
  const known = session.doc.vacSvg.get(airfield.key);
  if (known?.promise) return known.promise;
  if (known) return Promise.resolve(known);
  const promise = Promise.resolve()
    .then(() => services.loadDiagram(airfield.feature))
    .then((svg) => {
      if (typeof svg !== 'string' || svg.trim() === '') throw new Error(t('airport.diagram.unavailable'));
      return { status: 'ready', svg };
    }, (error) => ({ status: 'error', error: errorText(error) }))
    .then((result) => {
      if (session.doc.vacSvg.get(airfield.key)?.promise === promise) session.doc.vacSvg.set(airfield.key, result);
      return result;
    });
  session.doc.vacSvg.set(airfield.key, { status: 'loading', promise });
  return promise;
}

function errorText(error) {
  const message = error?.message ?? error;
  return String(message ?? '').trim() || String(error);
}

const countedBlocks = (notam) => (notam?.blocks ?? []).filter((block) => (block.categories ?? []).some((category) => (category.notams ?? []).length > 0));
const notamCount = (notam) => countedBlocks(notam).reduce((sum, block) => sum + block.categories.reduce((n, category) => n + (category.notams?.length ?? 0), 0), 0);

// --- Ouverture et fermeture ---------------------------------------------------------------------

export async function openKneeboardDialog() {
  if (state.flightPositionSource) return;
  const points = Array.isArray(state.routePoints) ? state.routePoints : [];
  if (points.length < 2) {
    services.alert(t('kneeboard.needWaypoints'));
    return;
  }
  closeKneeboardDialog();
  const element = document.createElement('div');
  element.id = MODAL_ID;
  element.className = 'kb-modal';
  element.innerHTML = `<div class="kb-shell" role="dialog" aria-modal="true" aria-label="KNEEBOARD"><div class="kb-status">${escapeHtml(t('kneeboard.preparing'))}</div></div>`;
  element.addEventListener('pointerdown', (event) => {
    if (event.target === element) closeKneeboardDialog();
  });
  document.body.append(element);
  const session = { element, model: null, doc: null, closed: false, zoom: { scale: 1, x: FIT_MARGIN_PX, y: FIT_MARGIN_PX, fitted: false } };
  current = session;
  let model;
  const started = performance.now();
  try {
    model = await services.buildModel();
    session.modelMs = performance.now() - started;
  } catch (error) {
    console.error('[Kneeboard] build:', error);
    if (!session.closed) element.querySelector('.kb-status').textContent = t('kneeboard.prepareError', { error: errorText(error) });
    return;
  }
  if (session.closed) return;
  session.model = model;
  session.doc = createDocumentState(model);
  const drawing = performance.now();
  drawDialog(session);
  session.dialogMs = performance.now() - drawing;
}

export function closeKneeboardDialog() {
  if (!current) return;
  current.closed = true;
  current.element.remove();
  document.removeEventListener('keydown', current.onKey);
  current = null;
}

export function kneeboardSession() {
  return current;
}

// --- Dessin du dialogue -------------------------------------------------------------------------

function drawDialog(session) {
  const { element } = session;
  element.innerHTML = `
    <div class="kb-shell" role="dialog" aria-modal="true" aria-label="KNEEBOARD">
      <header class="kb-bar">
        <div class="kb-bar-titles"><strong class="kb-title">KNEEBOARD</strong><span class="kb-sub">${escapeHtml(t('kb.sub'))}</span></div>
        <div class="kb-bar-actions">
          <button type="button" class="btn kb-cancel" data-kb-cancel>${escapeHtml(t('prompt.cancel'))}</button>
          <button type="button" class="btn is-primary kb-generate" data-kb-generate>${escapeHtml(t('kneeboard.generate'))}</button>
        </div>
      </header>
      <div class="kb-body">
        <nav class="kb-rail" aria-label="PAGES"></nav>
        <section class="kb-preview"></section>
      </div>
    </div>`;
  element.querySelector('[data-kb-cancel]').addEventListener('click', () => closeKneeboardDialog());
  element.querySelector('[data-kb-generate]').addEventListener('click', (event) => generateKneeboard(session, event.currentTarget));
  session.onKey = (event) => {
    if (event.key === 'Escape' && current === session) closeKneeboardDialog();
  };
  document.addEventListener('keydown', session.onKey);
  const rail = element.querySelector('.kb-rail');
  rail.addEventListener('click', (event) => onRailClick(session, event));
  rail.addEventListener('keydown', (event) => {
    if ((event.key === 'Enter' || event.key === ' ') && event.target.closest('[data-kb-view]') && !event.target.closest('input')) {
      event.preventDefault();
      showView(session, event.target.closest('[data-kb-view]').dataset.kbView);
    }
  });
  rail.addEventListener('change', (event) => onRailSwitch(session, event));
  drawRail(session);
  // L'aperçu à l'image suivante : le rail et le papier font deux tâches courtes, pas une longue.
  nextFrame(() => {
    if (current === session) drawPreview(session);
  });
}

function nextFrame(run) {
  if (typeof globalThis.requestAnimationFrame === 'function') globalThis.requestAnimationFrame(() => run());
  else setTimeout(run, 0);
}

const switchHtml = (name, on, title, extra = '') => `<label class="kb-switch" title="${escapeHtml(title)}">`
  + `<input type="checkbox" data-kb-switch="${escapeHtml(name)}"${extra}${on ? ' checked' : ''} aria-label="${escapeHtml(title)}"><span></span></label>`;

function tileHtml(session, view, { title, sub, badge = '', toggle = '', dimmed = false, extraClass = '' }) {
  const active = session.doc.view === view ? ' is-active' : '';
  return `<div class="kb-tile${active}${dimmed ? ' is-dim' : ''}${extraClass}" data-kb-view="${escapeHtml(view)}" tabindex="0" role="button">`
    + `<div class="kb-tile-text"><span class="kb-tile-title">${escapeHtml(title)}</span><span class="kb-tile-sub">${escapeHtml(sub)}</span></div>`
    + (badge ? `<span class="kb-tile-badge">${escapeHtml(badge)}</span>` : '')
    + toggle
    + '</div>';
}

function roleBadge(role) {
  return `<span class="kb-role kb-role-${escapeHtml(role)}">${escapeHtml(t(ROLE_KEYS[role] ?? ROLE_KEYS.enroute))}</span>`;
}

function radioSubtitle(model) {
  const synthesis = radioSynthesis(model);
  if (!synthesis.hasContent) return t('kb.freq.none');
  const zones = synthesis.zones.length;
  return `${synthesis.airports.length} AD · ${infoSectorCount(synthesis.info)} SIV · ${zones} ${zones >= 2 ? 'zones' : 'zone'}`;
}

function notamSubtitle(model, doc) {
  if (doc.notam?.status === 'ready') return `${notamCount(doc.notam)} NOTAM · ${doc.notam.mode === 'route' ? t('kb.notam.route') : t('kb.notam.aero')}`;
  return hasFrench(model) ? 'PIB SIA / SOFIA-Briefing' : t('kb.notam.noFrench');
}

const airfieldsText = (count) => t(count > 1 ? 'kb.airfields.many' : 'kb.airfields.one', { n: count });

function drawRail(session) {
  const { model, doc, element } = session;
  const include = t('kb.includeInPdf');
  const synthesis = radioSynthesis(model);
  const french = hasFrench(model);
  const withVac = vacAirfields(model).length;
  const mapCount = doc.mapOn ? mapPageCount(model, doc) : null;
  const airfieldTiles = model.airfields.length === 0
    ? `<p class="kb-rail-empty">${escapeHtml(t('kb.noAirfield'))}</p>`
    : model.airfields.map((airfield) => `<div class="kb-tile kb-tile-ad${doc.view === `vac:${airfield.key}` ? ' is-active' : ''}${airfield.vac ? '' : ' is-dim'}" data-kb-view="vac:${escapeHtml(airfield.key)}" tabindex="0" role="button">`
      + `<div class="kb-tile-text"><span class="kb-tile-title">${escapeHtml(airfield.icao || '—')} ${roleBadge(airfield.role)}</span>`
      + `<span class="kb-tile-sub">${escapeHtml(airfield.name)}</span></div>`
      + switchHtml('vac', airfield.vac, t('kb.includeVac'), ` data-kb-key="${escapeHtml(airfield.key)}"`)
      + '</div>').join('');
  element.querySelector('.kb-rail').innerHTML = `
    <div class="kb-rail-head"><span>PAGES</span><span class="kb-page-count">${pageCount(model, doc)} p.</span></div>
    ${tileHtml(session, 'datacard', { title: 'Datacard', sub: t('kb.datacard.sub'), badge: '1' })}
    ${tileHtml(session, 'freq', { title: t('kb.freq.title'), sub: radioSubtitle(model), toggle: switchHtml('freq', doc.freqOn, include), dimmed: !synthesis.hasContent })}
    ${tileHtml(session, 'weather', { title: t('kb.weather.title'), sub: `METAR / TAF · ${airfieldsText(weatherAirfields(model).length)}`, toggle: switchHtml('weather', doc.weatherOn, include) })}
    ${tileHtml(session, 'notam', { title: 'NOTAM', sub: notamSubtitle(model, doc), toggle: switchHtml('notam', doc.notamOn, include), dimmed: !french })}
    <div class="kb-rail-group"><span>${escapeHtml(t('kb.vacGroup'))}</span><span>${withVac}/${model.airfields.length}</span></div>
    ${airfieldTiles}
    <div class="kb-rail-group"><span>${escapeHtml(t('kb.mapGroup'))}</span></div>
    ${tileHtml(session, 'map', { title: t('kb.map.title'), sub: t('kb.map.sub', { n: mapCount ?? '—', scale: model.mapScale / 1000 }), toggle: switchHtml('map', doc.mapOn, include) })}
    <form class="kb-add" data-kb-add>
      <input type="text" class="kb-add-input" maxlength="4" placeholder="${escapeHtml(t('kb.addIcao'))}" aria-label="${escapeHtml(t('kb.addIcao'))}" autocomplete="off" spellcheck="false">
      <button type="submit" class="btn kb-add-btn" aria-label="${escapeHtml(t('kb.addIcao'))}">+</button>
    </form>`;
  element.querySelector('[data-kb-add]').addEventListener('submit', (event) => {
    event.preventDefault();
    addAirfield(session);
  });
}

function onRailClick(session, event) {
  if (event.target.closest('.kb-switch') || event.target.closest('[data-kb-add]')) return;
  const tile = event.target.closest('[data-kb-view]');
  if (tile) showView(session, tile.dataset.kbView);
}

function onRailSwitch(session, event) {
  const input = event.target.closest('[data-kb-switch]');
  if (!input) return;
  const { doc, model } = session;
  const name = input.dataset.kbSwitch;
  let view = name;
  if (name === 'vac') {
    const airfield = model.airfields.find((item) => item.key === input.dataset.kbKey);
    if (airfield) airfield.vac = input.checked;
    view = `vac:${input.dataset.kbKey}`;
  } else if (name === 'freq') doc.freqOn = input.checked;
  else if (name === 'weather') doc.weatherOn = input.checked;
  else if (name === 'notam') doc.notamOn = input.checked;
  else if (name === 'map') doc.mapOn = input.checked;
  drawRail(session);
  if (doc.view === view) drawPreview(session);
}

function showView(session, view) {
  session.doc.view = view;
  drawRail(session);
  drawPreview(session);
}

async function addAirfield(session) {
  const input = session.element.querySelector('.kb-add-input');
  const code = input.value.trim().toUpperCase();
  if (!ICAO_PATTERN.test(code)) {
    input.focus();
    return;
  }
  const { model } = session;
  const present = model.airfields.find((airfield) => airfield.icao === code || airfield.key === code);
  if (present) {
    showView(session, `vac:${present.key}`);
    return;
  }
  input.disabled = true;
  try {
    const data = await services.loadLayer('apt', 'data/fr_apt.geojson');
    const feature = (data?.features ?? []).find((item) => String(item?.properties?.icaoCode ?? '').trim().toUpperCase() === code);
    const at = feature?.geometry?.type === 'Point' ? feature.geometry.coordinates : null;
    if (!feature || !Array.isArray(at)) {
      services.alert(t('kb.notFound', { icao: code }));
      return;
    }
    if (session.closed) return;
    model.airfields.push({
      key: code, icao: code, name: String(feature.properties.name ?? '').trim(), role: 'enroute', latlng: { lat: at[1], lng: at[0] }, feature, wx: true, vac: true,
    });
    // La météo se recharge avec le nouveau terrain.
    session.doc.weather = null;
    input.value = '';
    showView(session, `vac:${code}`);
  } catch (error) {
    services.alert(t('kb.addError', { error: errorText(error) }));
  } finally {
    const live = session.element.querySelector('.kb-add-input');
    if (live) live.disabled = false;
  }
}

// --- Aperçus ------------------------------------------------------------------------------------

function drawPreview(session) {
  const preview = session.element.querySelector('.kb-preview');
  if (!preview) return;
  const { view } = session.doc;
  preview.className = `kb-preview kb-preview-${view.startsWith('vac:') ? 'vac' : view}`;
  if (view === 'datacard') return drawDatacardPreview(session, preview);
  if (view === 'freq') return drawRadioPreview(session, preview);
  if (view === 'weather') return drawWeatherPreview(session, preview);
  if (view === 'notam') return drawNotamPreview(session, preview);
  if (view === 'map') return drawMapPreview(session, preview);
  if (view.startsWith('vac:')) {
    const airfield = session.model.airfields.find((item) => `vac:${item.key}` === view);
    if (airfield) return drawVacPreview(session, preview, airfield);
  }
  session.doc.view = 'datacard';
  return drawDatacardPreview(session, preview);
}

const stillShown = (session, view) => current === session && session.doc.view === view;
const cell = (value) => escapeHtml(value === undefined || value === null || value === '' ? '' : String(value));

function datacardHtml(model) {
  const rows = [['DEP', model.dep], ['ARR', model.arr], ['ALTN', model.altn]].map(([label, row]) => `<tr><th>${label}</th>`
    + `<td class="kb-dc-icao">${cell(row?.icao)}</td><td>${cell(row?.gnd)}</td><td>${cell(row?.twr)}</td><td>${cell(row?.atis)}</td><td>${cell(row?.rwy)}</td></tr>`).join('');
  const log = [];
  const rowsCount = model.waypoints.length + (model.altnLeg ? 1 : 0);
  model.waypoints.forEach((waypoint, index) => {
    const row = index * 2 + 2;
    log.push(`<div class="kb-log-wpt" style="grid-row:${row} / span 2"><span class="kb-log-idx">${waypoint.idx}</span><span class="kb-log-name">${cell(waypoint.name)}</span></div>`);
    log.push(`<div class="kb-log-times" style="grid-row:${row} / span 2"><span></span><span></span></div>`);
    log.push(`<div class="kb-log-notes" style="grid-row:${row} / span 2">${(waypoint.vors ?? []).slice(0, 2).map((note) => `<span>${cell(note)}</span>`).join('')}</div>`);
    if (index > 0) {
      log.push(`<div class="kb-log-leg" style="grid-row:${row - 1} / span 2"><span>${cell(waypoint.legAltFt)}</span><strong>${cell(heading3(waypoint.hdg))}</strong>`
        + `<span>${cell(Math.round(waypoint.distNm))}</span><span>${cell(legTime(waypoint.eteMin))}</span></div>`);
    }
  });
  if (model.altnLeg) {
    const row = model.waypoints.length * 2 + 2;
    log.push(`<div class="kb-log-wpt is-altn" style="grid-row:${row} / span 2"><span class="kb-log-idx">↳</span><span class="kb-log-name">${cell(model.altn?.icao || model.altn?.name || 'ALTN')}</span></div>`);
    log.push(`<div class="kb-log-times is-altn" style="grid-row:${row} / span 2"><span></span><span></span></div>`);
    log.push(`<div class="kb-log-notes is-altn" style="grid-row:${row} / span 2">${(model.altnVors ?? []).slice(0, 2).map((note) => `<span>${cell(note)}</span>`).join('')}</div>`);
    log.push(`<div class="kb-log-leg" style="grid-row:${row - 1} / span 2"><span></span><strong>${cell(heading3(model.altnLeg.hdg))}</strong>`
      + `<span>${cell(Math.round(model.altnLeg.distNm))}</span><span>${cell(legTime(model.altnLeg.eteMin))}</span></div>`);
  }
  const notes = [
    ...(model.freqs ?? []).map((item) => `COM ${[item.label, item.freq, item.note ? `(${item.note})` : ''].filter(Boolean).join(' ')}`),
    ...(model.reps ?? []).map((item) => `REP ${[item.code, item.label, item.note ? `(${item.note})` : ''].filter(Boolean).join(' ')}`),
  ].filter((note) => note.includes(' '));
  const fuel = model.fuel ?? {};
  const unknown = '____';
  return `<div class="kb-paper kb-dc">
    <div class="kb-dc-band kb-dc-head"><div class="kb-dc-tag">DATA<br>CARD</div>
      <div class="kb-dc-cell kb-dc-nav"><label>NAV</label><strong>${cell(model.navName)}</strong></div>
      <div class="kb-dc-cell kb-dc-date"><label>DATE</label><span>${cell(model.date)}</span></div></div>
    <div class="kb-dc-band"><div class="kb-dc-cell"><label>${cell(t('kb.dc.aircraft'))}</label><strong>${cell([model.immat, model.type].filter(Boolean).join('  '))}</strong></div>
      <div class="kb-dc-cell"><label>${cell(t('kb.dc.pilot'))}</label><input type="text" class="kb-dc-pilot" value="${cell(model.pilot)}" maxlength="40" aria-label="${cell(t('kb.dc.pilot'))}"></div></div>
    <div class="kb-dc-band kb-dc-band-3"><div class="kb-dc-cell"><label>${cell(t('kb.dc.gsTitle'))}</label><strong>${cell(fuelLine({ gsKt: model.gsAvgKt, burnLph: fuel.consoLph, headwindKt: model.headwindKt }))}</strong></div>
      <div class="kb-dc-cell"><label>${cell(t('kb.dc.srTitle'))}</label><strong>${cell(model.sr)}</strong></div>
      <div class="kb-dc-cell"><label>${cell(t('kb.dc.ssTitle'))}</label><strong>${cell(model.ss)}</strong></div></div>
    <div class="kb-dc-band kb-dc-band-5">${['M/R', 'TAXI', 'T/O', 'LDG', 'STOP'].map((label) => `<div class="kb-dc-cell"><label>${label}</label></div>`).join('')}</div>
    <table class="kb-dc-ad"><thead><tr><th>${cell(t('kb.dc.terr'))}</th><th>ICAO</th><th>GND</th><th>TWR</th><th>ATIS</th><th>RWY</th></tr></thead><tbody>${rows}</tbody></table>
    <div class="kb-log" style="grid-template-rows:repeat(${rowsCount * 2 + 2}, 11px)">
      <div class="kb-log-head">${['#', 'WAYPOINT', 'ALT', 'Hdg°M', 'Dist', 'ETE', 'ETO', 'ATO', 'NOTES'].map((header) => `<span>${header}</span>`).join('')}</div>
      ${log.join('')}
    </div>
    ${notes.length > 0 ? `<div class="kb-dc-notes"><label>NOTES</label><p>${notes.map(cell).join('   ·   ')}</p></div>` : ''}
    <div class="kb-dc-foot"><strong>TOTAL ${cell(groupThousands(model.totals?.distNm) || unknown)} NM · ${cell(duration(model.totals?.timeMin) || unknown)} ${cell(model.windOn ? t('kb.dc.withWind') : t('kb.dc.noWind'))}</strong>
      <strong>MIN ${cell(litres(fuel.minL) || unknown)} · FOB ${cell(litres(fuel.fobL) || unknown)} · ${cell(t('kb.dc.enduranceShort'))} ${cell(duration(fuel.autonMin) || unknown)}</strong></div>
  </div>`;
}

function drawDatacardPreview(session, preview) {
  preview.innerHTML = `<div class="kb-stage"><div class="kb-zoom">${datacardHtml(session.model)}</div>
    <div class="kb-zoom-tools"><button type="button" class="btn" data-kb-zoom="out" aria-label="−">−</button>
      <button type="button" class="btn" data-kb-zoom="fit">${escapeHtml(t('kb.zoom.fit'))}</button>
      <button type="button" class="btn" data-kb-zoom="in" aria-label="+">+</button></div></div>
    <p class="kb-legend">${escapeHtml(t('kb.dc.legend'))}</p>`;
  preview.querySelector('.kb-dc-pilot').addEventListener('input', (event) => {
    session.model.pilot = event.target.value;
  });
  installZoom(session, preview.querySelector('.kb-stage'));
}

// Zoom et déplacement du papier : pincement (molette + Ctrl) autour du pointeur, molette seule pour
// se déplacer, glisser sur le fond, boutons par 1,25 autour du centre, « ajuster » une fois dessiné.
function installZoom(session, stage) {
  const paper = stage.querySelector('.kb-zoom');
  const zoom = session.zoom;
  const apply = () => {
    paper.style.transform = `translate(${zoom.x}px, ${zoom.y}px) scale(${zoom.scale})`;
  };
  const zoomAbout = (factor, cx, cy) => {
    const next = Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, zoom.scale * factor));
    const ratio = next / zoom.scale;
    zoom.x = cx - (cx - zoom.x) * ratio;
    zoom.y = cy - (cy - zoom.y) * ratio;
    zoom.scale = next;
    apply();
  };
  const fit = () => {
    const width = stage.clientWidth || PAPER_WIDTH_PX;
    zoom.scale = Math.min(1, (width - 2 * FIT_MARGIN_PX) / PAPER_WIDTH_PX);
    zoom.x = Math.max(FIT_MARGIN_PX, (width - PAPER_WIDTH_PX * zoom.scale) / 2);
    zoom.y = FIT_MARGIN_PX;
    apply();
  };
  stage.addEventListener('wheel', (event) => {
    event.preventDefault();
    const box = stage.getBoundingClientRect();
    if (event.ctrlKey) {
      zoomAbout(Math.exp(-event.deltaY * 0.01), event.clientX - box.left, event.clientY - box.top);
    } else {
      zoom.x -= event.deltaX;
      zoom.y -= event.deltaY;
      apply();
    }
  }, { passive: false });
  let drag = null;
  stage.addEventListener('pointerdown', (event) => {
    if (event.target.closest('input, button, textarea, select')) return;
    drag = { x: event.clientX, y: event.clientY, originX: zoom.x, originY: zoom.y };
    stage.setPointerCapture?.(event.pointerId);
  });
  stage.addEventListener('pointermove', (event) => {
    if (!drag) return;
    zoom.x = drag.originX + event.clientX - drag.x;
    zoom.y = drag.originY + event.clientY - drag.y;
    apply();
  });
  const end = () => { drag = null; };
  stage.addEventListener('pointerup', end);
  stage.addEventListener('pointercancel', end);
  for (const button of stage.querySelectorAll('[data-kb-zoom]')) {
    button.addEventListener('click', () => {
      const action = button.dataset.kbZoom;
      if (action === 'fit') return fit();
      return zoomAbout(action === 'in' ? ZOOM_STEP : 1 / ZOOM_STEP, (stage.clientWidth || PAPER_WIDTH_PX) / 2, (stage.clientHeight || 600) / 2);
    });
  }
  if (!zoom.fitted) {
    zoom.fitted = true;
    fit();
  } else {
    apply();
  }
}

function drawRadioPreview(session, preview) {
  const synthesis = radioSynthesis(session.model);
  if (!synthesis.hasContent) {
    preview.innerHTML = `<div class="kb-empty"><strong>${escapeHtml(t('kb.freq.empty'))}</strong><p>${escapeHtml(t('kb.freq.emptySub'))}</p></div>`;
    return;
  }
  const airports = synthesis.airports.map(({ airfield, freqs }) => `<div class="kb-fq-ad"><div class="kb-fq-ad-head">${roleBadge(airfield.role)}`
    + `<strong>${escapeHtml(airfield.icao || '—')}</strong><span>${escapeHtml(airfield.name)}</span></div><div class="kb-fq-cells">`
    + freqs.map((freq) => `<div class="kb-fq-cell${freq.primary ? ' is-primary' : ''}"><span class="kb-fq-tag">${escapeHtml(freq.tag)}</span>`
      + `<span class="kb-fq-name">${escapeHtml(freq.name)}</span><strong>${escapeHtml(freq.value)}</strong></div>`).join('')
    + '</div></div>').join('');
  const airspaces = (records) => records.map((record) => `<div class="kb-fq-cell kb-fq-asp"><span class="kb-fq-tag">${escapeHtml(record.tag)}</span>`
    + `<span class="kb-fq-name">${escapeHtml([record.name, [record.lower, record.upper].filter(Boolean).join(' → '), record.freqName].filter(Boolean).join(' · '))}</span>`
    + `<strong>${escapeHtml(record.value)}</strong></div>`).join('');
  const section = (titleKey, subKey, body) => `<section class="kb-fq-section"><h3>${escapeHtml(t(titleKey))}</h3><p class="kb-fq-sub">${escapeHtml(t(subKey))}</p>${body}</section>`;
  preview.innerHTML = `<div class="kb-sheet">${section('kb.freq.airports', 'kb.freq.airportsSub', airports)}`
    + `${section('kb.freq.info', 'kb.freq.infoSub', airspaces(synthesis.info))}${section('kb.freq.zones', 'kb.freq.zonesSub', airspaces(synthesis.zones))}</div>`;
}

function clock(ms) {
  const date = new Date(ms);
  return Number.isNaN(date.getTime()) ? '' : `${String(date.getHours()).padStart(2, '0')}:${String(date.getMinutes()).padStart(2, '0')}`;
}

function drawWeatherPreview(session, preview) {
  const { model, doc } = session;
  const load = doc.weather;
  if (!load || load.status === 'loading') {
    preview.innerHTML = `<div class="kb-status">${escapeHtml(t('kb.wx.loading'))}</div>`;
    weatherLoad(session).then(() => {
      if (stillShown(session, 'weather')) drawPreview(session);
    });
    return;
  }
  const head = load.status === 'error'
    ? `<div class="kb-warning"><strong>${escapeHtml(t('kb.wx.unavailable'))}</strong> ${escapeHtml(load.error)}</div>`
    : `<div class="kb-wx-status">NOAA AWC · ${escapeHtml(t('kb.updated', { time: clock(load.fetchedAt) }))}${load.fromCache ? ' (cache)' : ''}</div>`;
  const none = weatherAirfields(model).length === 0
    ? `<div class="kb-empty"><strong>${escapeHtml(t('kb.wx.none'))}</strong><p>${escapeHtml(t('kb.wx.noneSub'))}</p></div>` : '';
  const cards = model.airfields.map((airfield) => {
    const metar = load.metars?.[airfield.icao];
    const taf = load.tafs?.[airfield.icao];
    const category = String(metar?.fltCat ?? '').toUpperCase();
    const colour = CATEGORY_COLOURS[category] ?? CATEGORY_COLOURS.unknown;
    const raw = (entry) => String(entry?.raw ?? entry?.rawOb ?? entry?.rawTAF ?? '');
    const texts = metar || taf
      ? `${metar ? `<div class="kb-wx-line"><span>METAR</span><pre>${escapeHtml(raw(metar))}</pre></div>` : ''}${taf ? `<div class="kb-wx-line"><span>TAF</span><pre>${escapeHtml(raw(taf))}</pre></div>` : ''}`
      : `<p class="kb-wx-nodata">${escapeHtml(t('kb.wx.noDataFor', { icao: airfield.icao || airfield.name }))}</p>`;
    return `<article class="kb-wx-card${airfield.wx ? '' : ' is-off'}"><header>`
      + `<label class="kb-wx-include" title="${escapeHtml(t('kb.wx.include'))}"><input type="checkbox" data-kb-wx="${escapeHtml(airfield.key)}"${airfield.wx ? ' checked' : ''} aria-label="${escapeHtml(t('kb.wx.include'))}"></label>`
      + `<span class="kb-wx-cat" style="background:${colour}">${escapeHtml(CATEGORY_COLOURS[category] ? category : 'N/A')}</span>`
      + `<strong>${escapeHtml(airfield.icao || '—')}</strong><span class="kb-wx-name">${escapeHtml(airfield.name)}</span>${roleBadge(airfield.role)}</header>${texts}</article>`;
  }).join('');
  preview.innerHTML = `<div class="kb-sheet">${head}${none}${cards}</div>`;
  for (const box of preview.querySelectorAll('[data-kb-wx]')) {
    box.addEventListener('change', () => {
      const airfield = model.airfields.find((item) => item.key === box.dataset.kbWx);
      if (airfield) airfield.wx = box.checked;
      drawRail(session);
      drawPreview(session);
    });
  }
}

function drawNotamPreview(session, preview) {
  const { model, doc } = session;
  if (!hasFrench(model)) {
    preview.innerHTML = `<div class="kb-empty"><strong>${escapeHtml(t('sia.notam.noFrench'))}</strong><p>${escapeHtml(t('sia.notam.frenchOnly'))}</p></div>`;
    return;
  }
  const load = doc.notam;
  if (!load || load.status === 'loading') {
    preview.innerHTML = `<div class="kb-status">${escapeHtml(t('sia.notam.loading'))}</div>`;
    notamLoad(session).then(() => {
      if (current === session) drawRail(session);
      if (stillShown(session, 'notam')) drawPreview(session);
    });
    return;
  }
  if (load.status === 'error') {
    preview.innerHTML = `<div class="kb-warning"><strong>${escapeHtml(t('sia.notam.error'))}</strong> ${escapeHtml(load.error)}</div>`
      + `<button type="button" class="btn" data-kb-notam-retry>${escapeHtml(t('airport.diagram.retry'))}</button>`;
    preview.querySelector('[data-kb-notam-retry]').addEventListener('click', () => {
      doc.notam = null;
      drawPreview(session);
    });
    return;
  }
  const blocks = countedBlocks(load);
  const body = blocks.length === 0
    ? `<p class="notam-empty">${escapeHtml(t('sia.notam.none'))}</p>`
    : blocks.map((block) => `<section class="kb-notam-block"><h3>${escapeHtml(block.title)}</h3>${block.subtitle ? `<p class="kb-notam-sub">${escapeHtml(block.subtitle)}</p>` : ''}`
      + `${notamCategoriesHtml(block.categories)}</section>`).join('');
  preview.innerHTML = `<div class="kb-sheet"><div class="kb-wx-status">SIA · ${escapeHtml(load.mode === 'route' ? t('kb.notam.route') : t('kb.notam.aero'))} · `
    + `${escapeHtml(t('kb.updated', { time: clock(load.fetchedAt) }))}</div>${pibHeaderHtml(load.pib)}${body}</div>`;
}

function drawVacPreview(session, preview, airfield) {
  const view = `vac:${airfield.key}`;
  const sheet = vacDetailSheet(airfield.feature, session.model.dayMs);
  const designators = [...new Set(sheet.runways.map((runway) => runway.desig).filter(Boolean))].join('/');
  const tags = [
    roleBadge(airfield.role),
    designators ? `<span class="kb-tag">RWY ${escapeHtml(designators)}</span>` : '',
    Number.isFinite(sheet.elevFt) ? `<span class="kb-tag">ALT ${escapeHtml(groupThousands(sheet.elevFt))} ft</span>` : '',
    `<span class="kb-tag">DÉCL ${escapeHtml(sheet.declText)}</span>`,
  ].join('');
  const diagram = session.doc.vacSvg.get(airfield.key);
  let diagramHtml;
  if (!diagram || diagram.status === 'loading') {
    diagramHtml = '<div class="kb-status">Génération du diagramme…</div>';
    diagramLoad(session, airfield).then(() => {
      if (stillShown(session, view)) drawPreview(session);
    });
  } else if (diagram.status === 'error') {
    diagramHtml = `<div class="kb-warning">${escapeHtml(t('airport.diagram.unavailable'))} : ${escapeHtml(diagram.error)}</div>`;
  } else {
    diagramHtml = `<img class="kb-vac-svg" alt="" src="data:image/svg+xml;charset=utf-8,${encodeURIComponent(diagram.svg)}">`;
  }
  const freqs = sheet.freqs.map((freq) => `<div class="kb-fq-cell${freq.primary ? ' is-primary' : ''}"><span class="kb-fq-tag">${escapeHtml(freq.tag)}</span>`
    + `<span class="kb-fq-name">${escapeHtml(freq.name)}</span><strong>${escapeHtml(freq.value)}</strong></div>`).join('');
  const runways = sheet.runways.map((runway) => `<tr><td><strong>${escapeHtml(runway.desig)}</strong></td><td>${escapeHtml(runway.hdg)}</td>`
    + `<td>${escapeHtml(runway.dim)}</td><td>${escapeHtml(runway.surf)}</td><td>${runway.tora === null ? '—' : `${escapeHtml(groupThousands(runway.tora))} m`}</td>`
    + `<td>${runway.lda === null ? '—' : `${escapeHtml(groupThousands(runway.lda))} m`}</td><td>${runway.main ? 'oui' : 'non'}</td></tr>`).join('');
  const notes = sheet.runways.filter((runway) => runway.extras).map((runway) => `<li>${escapeHtml(`${runway.desig} : ${runway.extras}`)}</li>`).join('');
  const eph = sheet.eph
    ? `<section class="kb-vac-eph"><h4>${escapeHtml(t('kb.eph.title'))} <small>${escapeHtml(t('kb.eph.sub'))}</small></h4><div class="kb-eph-cells">`
      + [['kb.eph.dawn', sheet.eph.dawn], ['kb.eph.sunrise', sheet.eph.sunrise], ['kb.eph.sunset', sheet.eph.sunset], ['kb.eph.dusk', sheet.eph.dusk]]
        .map(([key, value]) => `<div><span>${escapeHtml(t(key))}</span><strong>${escapeHtml(value)} Z</strong></div>`).join('')
      + '</div></section>' : '';
  const title = `${airfield.icao || '—'} · ${airfield.name}${airfield.vac ? '' : ` · ${t('kb.vac.notIncluded')}`}`;
  preview.innerHTML = `<div class="kb-sheet kb-vac"><h3 class="kb-vac-title">${escapeHtml(title)}</h3><div class="kb-vac-tags">${tags}</div>`
    + `<div class="kb-vac-diagram">${diagramHtml}</div>`
    + `<div class="kb-vac-info"><dl><dt>${escapeHtml(t('kb.vac.position'))}</dt><dd>${escapeHtml(sheet.coordText)}</dd>`
    + `<dt>ALT</dt><dd>${Number.isFinite(sheet.elevFt) ? escapeHtml(`${groupThousands(sheet.elevFt)} ft · ${sheet.elevM} m · ${sheet.hpa} hPa`) : '—'}</dd>`
    + `<dt>${escapeHtml(t('kb.vac.decl'))}</dt><dd>${escapeHtml(sheet.declText)}</dd></dl>`
    + `${freqs ? `<div class="kb-fq-cells">${freqs}</div>` : ''}`
    + `${runways ? `<table class="kb-vac-rwy"><thead><tr><th>${escapeHtml(t('kb.rwy.runway'))}</th><th>${escapeHtml(t('kb.rwy.heading'))}</th><th>${escapeHtml(t('kb.rwy.dim'))}</th>`
      + `<th>${escapeHtml(t('kb.rwy.surface'))}</th><th>TORA</th><th>LDA</th><th>${escapeHtml(t('kb.rwy.main'))}</th></tr></thead><tbody>${runways}</tbody></table>` : ''}`
    + `${notes ? `<ul class="kb-vac-notes">${notes}</ul>` : ''}${eph}</div></div>`;
}

function drawMapPreview(session, preview) {
  const { model, doc } = session;
  const scales = MAP_SCALES.map((scale) => `<option value="${scale}"${model.mapScale === scale ? ' selected' : ''}>1 : ${groupThousands(scale)}</option>`).join('');
  const pages = doc.mapOn ? `${mapPageCount(model, doc)} page(s) A5` : t('kb.map.off');
  const formats = SEPARATE_FORMATS.map(([value, key]) => `<option value="${value}"${doc.separate.format === value ? ' selected' : ''}>${escapeHtml(t(key))}</option>`).join('');
  const separateScales = SEPARATE_SCALES.map((scale) => `<option value="${scale}"${doc.separate.scale === scale ? ' selected' : ''}>1 : ${groupThousands(scale)}</option>`).join('');
  preview.innerHTML = `<div class="kb-sheet kb-map-cards">
    <section class="kb-card"><h3>${escapeHtml(t('kb.map.onKneeboard'))}</h3><p>${escapeHtml(t('kb.map.onKneeboardSub'))}</p>
      <label class="kb-row">${escapeHtml(t('kb.map.includeTitle'))} ${switchHtml('map-preview', doc.mapOn, t('kb.includeInPdf'))}</label>
      <label class="kb-row"><select data-kb-map-scale aria-label="${escapeHtml(t('kb.map.title'))}">${scales}</select></label>
      <p class="kb-map-pages">${escapeHtml(pages)}</p></section>
    <section class="kb-card"><h3>${escapeHtml(t('kb.map.separate'))}</h3><p>${escapeHtml(t('kb.map.separateSub'))}</p>
      <label class="kb-row"><select data-kb-sep-format>${formats}</select></label>
      <label class="kb-row"><select data-kb-sep-scale>${separateScales}</select></label>
      <p class="kb-hint">${escapeHtml(t('kb.map.separateHint'))}</p>
      <button type="button" class="btn" data-kb-placement>${escapeHtml(t('print.placement'))}</button></section>
  </div>`;
  preview.querySelector('[data-kb-switch="map-preview"]').addEventListener('change', (event) => {
    doc.mapOn = event.target.checked;
    drawRail(session);
    drawPreview(session);
  });
  preview.querySelector('[data-kb-map-scale]').addEventListener('change', (event) => {
    model.mapScale = Number(event.target.value);
    doc.mapPages = null;
    drawRail(session);
    drawPreview(session);
  });
  preview.querySelector('[data-kb-sep-format]').addEventListener('change', (event) => { doc.separate.format = event.target.value; });
  preview.querySelector('[data-kb-sep-scale]').addEventListener('change', (event) => { doc.separate.scale = Number(event.target.value); });
  preview.querySelector('[data-kb-placement]').addEventListener('click', () => {
    const { format, scale } = doc.separate;
    closeKneeboardDialog();
    services.startMapPlacement(scale, format);
  });
}

// --- Génération ---------------------------------------------------------------------------------

async function vacPng(session, airfield, sheet) {
  const diagram = await diagramLoad(session, airfield);
  if (diagram.status !== 'ready') return { png: null, error: diagram.error };
  const box = vacDiagramArea(sheet);
  try {
    return { png: await services.rasterize(diagram.svg, diagramPixels(box.width), diagramPixels(box.height)), error: '' };
  } catch (error) {
    return { png: null, error: errorText(error) };
  }
}

// Les pages dans l'ordre fixe ; `progress` reçoit les textes du bouton. Rend les octets du PDF.
export async function buildKneeboardPdf(session, progress = () => {}) {
  const { model, doc } = session;
  progress(t('kneeboard.generating'));
  const JsPdf = await services.loadJsPdf();
  const pdf = new JsPdf({ orientation: 'portrait', unit: 'mm', format: 'a5' });
  const timings = { drawMs: 0, mapMs: 0 };
  const timed = async (key, run) => {
    const started = performance.now();
    try {
      return await run();
    } finally {
      timings[key] += performance.now() - started;
    }
  };
  let first = true;
  const page = () => {
    if (!first) pdf.addPage([A5_MM.width, A5_MM.height], 'portrait');
    first = false;
  };
  await timed('drawMs', () => { page(); drawDatacard(pdf, model); });
  const synthesis = radioSynthesis(model);
  if (doc.freqOn && synthesis.hasContent) {
    progress('Fréquences…');
    await timed('drawMs', () => { page(); drawRadioPage(pdf, synthesis); });
  }
  const included = weatherAirfields(model);
  if (doc.weatherOn && included.length > 0) {
    progress('Météo…');
    const load = await weatherLoad(session);
    await timed('drawMs', () => { page(); drawWeatherPage(pdf, included, load); });
  }
  if (doc.notamOn && hasFrench(model)) {
    progress('NOTAM…');
    const load = await notamLoad(session);
    if (load.status === 'error') {
      await timed('drawMs', () => { page(); drawNotamErrorPage(pdf, load.error); });
    } else if (countedBlocks(load).length > 0) {
      await timed('drawMs', () => { page(); drawNotamPage(pdf, load); });
    }
  }
  const vacs = vacAirfields(model);
  for (const [index, airfield] of vacs.entries()) {
    progress(`VAC ${index + 1}/${vacs.length}…`);
    const sheet = vacDetailSheet(airfield.feature, model.dayMs);
    const { png, error } = await vacPng(session, airfield, sheet);
    await timed('drawMs', () => { page(); drawVacPage(pdf, airfield, sheet, { png, error }); });
  }
  if (doc.mapOn) {
    await services.ensurePrintAssetsLoaded();
    const pages = mapPagesForScale(model.route, model.alternate, model.mapScale);
    for (const [index, mapPage] of pages.entries()) {
      progress(t('kneeboard.mapProgress', { current: index + 1, total: pages.length }));
      const label = `${index + 1}/${pages.length}`;
      let image = null;
      let failure = '';
      try {
        const canvas = await timed('mapMs', () => services.renderRoutePageCanvas(mapPage.bounds, model.mapScale, A5_MM.width, A5_MM.height, label, pages.length));
        // Flux Flate fait par le moteur, comme l'impression de la carte : la voie PNG de jsPDF coûte
        // près d'un Go de mémoire passagère par page à 300 DPI.
        try {
          image = await timed('drawMs', () => rgbFlateStream(readPagePixels(canvas)));
        } finally {
          releaseCanvas(canvas);
        }
      } catch (error) {
        console.warn(`[Kneeboard] carte ${label} :`, error);
        failure = errorText(error);
      }
      await timed('drawMs', () => {
        page();
        if (image) addFlateImage(pdf, JsPdf, image, 0, 0, A5_MM.width, A5_MM.height);
        else drawMapErrorPage(pdf, label, failure);
      });
    }
  }
  // La mise en octets du document compte dans le dessin.
  const bytes = await timed('drawMs', () => pdf.output('arraybuffer'));
  session.timings = timings;
  return bytes;
}

async function generateKneeboard(session, button) {
  const label = t('kneeboard.generate');
  button.disabled = true;
  try {
    const bytes = await buildKneeboardPdf(session, (text) => { button.textContent = text; });
    button.textContent = t('kneeboard.saving');
    const fileName = kneeboardFileName(session.model.navName);
    if (services.hasBridge()) {
      const saving = performance.now();
      const path = await services.savePdfNative(bytes, fileName);
      lastTimings = { modelMs: session.modelMs ?? null, dialogMs: session.dialogMs ?? null, ...session.timings, saveMs: performance.now() - saving, bytes: bytes.byteLength };
      if (path) {
        closeKneeboardDialog();
        if (services.pdfSavedWithoutPicker()) services.alert(t('kneeboard.savedTo', { path }));
      }
    } else {
      services.offerDownload(bytes, fileName, 'application/pdf');
      closeKneeboardDialog();
    }
  } catch (error) {
    console.error('[Kneeboard] PDF:', error);
    services.alert(t('kneeboard.error', { error: errorText(error) }));
  } finally {
    button.disabled = false;
    button.textContent = label;
  }
}
