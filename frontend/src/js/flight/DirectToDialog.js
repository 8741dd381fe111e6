// Boîte « Direct To » du mode vol : aérodromes, balises et points de report les plus proches de
// l'avion, filtrés par onglet. Le module ne connaît ni l'affichage de vol ni la route : l'appelant
// fournit la position, le chargeur des jeux de données, les formats et les actions.
// Les textes des données n'entrent dans le document que par `textContent`.

import { t } from '../i18n.js';
import { navaidFrequencyText } from '../map/PointLabels.js';
import { distNM, trueBearing } from '../utils/geo.js';

export const DIRECT_TO_TABS = Object.freeze(['all', 'apt', 'nav', 'rpp']);
export const DIRECT_TO_LIMIT = 40;

// Hélisurfaces et hydrosurfaces ; l'ILS est un axe d'approche, pas un point où aller.
const EXCLUDED_AIRPORT_TYPES = new Set([4, 7, 13]);
const ILS_TYPE = 6;
const DETAIL_SEPARATOR = ' · ';
const NO_TEXT = '—';

// Boîte ouverte (une au plus) et dernier onglet choisi, gardé d'une ouverture à l'autre.
let current = null;
let lastTab = 'all';

const trimmed = (value) => (value === null || value === undefined ? '' : String(value).trim());

function firstNonBlank(...values) {
  for (const value of values) {
    const text = trimmed(value);
    if (text) return text;
  }
  return '';
}

function validPosition(position) {
  const lat = Number(position?.lat);
  const lng = Number(position?.lng);
  return position && Number.isFinite(lat) && Number.isFinite(lng) ? { lat, lng } : null;
}

function pointOf(feature) {
  if (feature?.geometry?.type !== 'Point') return null;
  const [lng, lat] = Array.isArray(feature.geometry.coordinates) ? feature.geometry.coordinates : [];
  return typeof lat === 'number' && typeof lng === 'number' && Number.isFinite(lat) && Number.isFinite(lng)
    ? { lat, lng }
    : null;
}

const featuresOf = (collection) => (Array.isArray(collection?.features) ? collection.features : []);
const airportProperties = (feature) => feature?._sourceProperties ?? feature?.properties ?? {};
const airportIdent = (props) => firstNonBlank(props.icaoCode, props.icao).toUpperCase();

function aerodromeCandidates(collection) {
  const candidates = [];
  for (const feature of featuresOf(collection)) {
    const at = pointOf(feature);
    const props = airportProperties(feature);
    if (!at || EXCLUDED_AIRPORT_TYPES.has(Number(props.type))) continue;
    const ident = airportIdent(props);
    candidates.push({
      key: 'apt',
      id: `apt:${firstNonBlank(props._id, ident) || `${at.lat},${at.lng}`}`,
      ident,
      name: trimmed(props.name),
      detail: t('flight.direct.kind.apt'),
      ...at,
      feature,
    });
  }
  return candidates;
}

function beaconCandidates(collection) {
  const candidates = [];
  for (const feature of featuresOf(collection)) {
    const at = pointOf(feature);
    const props = feature?.properties ?? {};
    if (!at || Number(props.type) === ILS_TYPE) continue;
    const ident = trimmed(props.identifier).toUpperCase();
    const label = firstNonBlank(props._nav_label) || t('flight.direct.kind.nav');
    candidates.push({
      key: 'nav',
      id: `nav:${firstNonBlank(props._id, ident) || `${at.lat},${at.lng}`}`,
      ident,
      name: trimmed(props.name),
      detail: [label, navaidFrequencyText(props.frequency)].filter(Boolean).join(DETAIL_SEPARATOR),
      ...at,
      feature,
    });
  }
  return candidates;
}

// Les points de report désignent leurs aérodromes par `_id`, types écartés compris.
function airportCodesById(collection) {
  const codes = new Map();
  for (const feature of featuresOf(collection)) {
    const props = airportProperties(feature);
    const id = trimmed(props._id);
    const ident = airportIdent(props);
    if (id && ident && !codes.has(id)) codes.set(id, ident);
  }
  return codes;
}

function reportingPointCandidates(collection, codes) {
  const candidates = [];
  for (const feature of featuresOf(collection)) {
    const at = pointOf(feature);
    const props = feature?.properties ?? {};
    const name = trimmed(props.name);
    if (!at || !name) continue;
    const airports = Array.isArray(props.airports) ? props.airports : [];
    const owners = airports.map((id) => codes.get(trimmed(id))).filter(Boolean);
    candidates.push({
      key: 'rpp',
      id: `rpp:${firstNonBlank(props._id) || `${name}@${at.lat},${at.lng}`}`,
      ident: name.toUpperCase(),
      name: owners.join(DETAIL_SEPARATOR),
      detail: t(props.compulsory === true ? 'flight.direct.kind.rppCompulsory' : 'flight.direct.kind.rpp'),
      ...at,
      feature,
    });
  }
  return candidates;
}

// Toutes les cibles, de la plus proche ; à distance égale, aérodromes, balises puis points.
export function buildDirectToCandidates(datasets, position) {
  const from = validPosition(position);
  if (!from) return [];
  const candidates = [
    ...aerodromeCandidates(datasets?.apt),
    ...beaconCandidates(datasets?.nav),
    ...reportingPointCandidates(datasets?.rpp, airportCodesById(datasets?.apt)),
  ].map((candidate) => ({
    ...candidate,
    distanceNm: distNM(from, candidate),
    bearingTrue: trueBearing(from, candidate),
  }));
  // Tri stable : l'ordre de construction départage les distances égales.
  return candidates
    .filter((candidate) => Number.isFinite(candidate.distanceNm))
    .sort((a, b) => a.distanceNm - b.distanceNm);
}

export function filterDirectToCandidates(candidates, tab = 'all', limit = DIRECT_TO_LIMIT) {
  const list = Array.isArray(candidates) ? candidates : [];
  const count = Number.isFinite(limit) && limit >= 0 ? Math.floor(limit) : DIRECT_TO_LIMIT;
  const kept = tab === 'all' || !DIRECT_TO_TABS.includes(tab) ? list : list.filter((c) => c.key === tab);
  return kept.slice(0, count);
}

// --- Boîte ---

const defaultDistance = (nm) => (Number.isFinite(nm) ? nm.toFixed(1) : NO_TEXT);
const defaultBearing = (deg) => (Number.isFinite(deg) ? `${String(Math.round(deg) % 360).padStart(3, '0')}°` : NO_TEXT);

function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function button(className, text) {
  const node = element('button', className, text);
  node.type = 'button';
  return node;
}

function callQuietly(action, ...args) {
  if (typeof action !== 'function') return;
  try {
    action(...args);
  } catch (error) {
    console.error('Direct To : action refusée', error);
  }
}

function buildBanner(entry, { activeLabel, hasRoute, onResume }) {
  const banner = element('div', 'direct-to-banner');
  const label = element('span', 'direct-to-banner-label', t('flight.direct.activeLabel'));
  const target = element('strong', 'direct-to-banner-target', trimmed(activeLabel) || NO_TEXT);
  const action = button('btn direct-to-resume', t(hasRoute ? 'flight.direct.resume' : 'flight.direct.cancel'));
  action.addEventListener('click', () => {
    dismiss(entry);
    callQuietly(onResume);
  });
  banner.append(label, target, action);
  return banner;
}

function buildRow(entry, candidate) {
  const { activeTargetId, formatDistance, formatBearing, onSelect } = entry.options;
  const row = button(`direct-to-row direct-to-row-${candidate.key}`);
  row.dataset.id = candidate.id;
  if (activeTargetId !== undefined && activeTargetId !== null && candidate.id === activeTargetId) {
    row.classList.add('active');
    row.setAttribute('aria-current', 'true');
  }
  const badge = element('span', `direct-to-badge direct-to-badge-${candidate.key}`, t(`flight.direct.badge.${candidate.key}`));
  const title = element('span', 'direct-to-title');
  title.append(element('strong', 'direct-to-ident', candidate.ident || candidate.name || NO_TEXT));
  if (candidate.ident && candidate.name) title.append(document.createTextNode(` ${candidate.name}`));
  const main = element('span', 'direct-to-main');
  main.append(title, element('span', 'direct-to-detail', candidate.detail));
  const distance = element('span', 'direct-to-distance', `${(formatDistance ?? defaultDistance)(candidate.distanceNm)} NM`);
  const bearing = element('span', 'direct-to-bearing', String((formatBearing ?? defaultBearing)(candidate.bearingTrue)));
  row.append(badge, main, distance, bearing);
  row.addEventListener('click', () => {
    dismiss(entry);
    callQuietly(onSelect, candidate);
  });
  return row;
}

function showStatus(entry, key) {
  entry.list.replaceChildren(element('div', 'direct-to-status', t(key)));
  entry.list.scrollTop = 0;
}

function renderList(entry) {
  if (!entry.candidates) return;
  const shown = filterDirectToCandidates(entry.candidates, lastTab, DIRECT_TO_LIMIT);
  if (shown.length === 0) {
    showStatus(entry, 'flight.direct.empty');
    return;
  }
  entry.list.replaceChildren(...shown.map((candidate) => buildRow(entry, candidate)));
  entry.list.scrollTop = 0;
}

function selectTab(entry, tab) {
  lastTab = tab;
  for (const node of entry.tabs) {
    const selected = node.dataset.tab === tab;
    node.classList.toggle('active', selected);
    node.setAttribute('aria-selected', String(selected));
  }
  renderList(entry);
}

function dismiss(entry) {
  if (current === entry) current = null;
  if (entry.dialog.open) entry.dialog.close();
  entry.dialog.remove();
}

async function loadInto(entry, loadDatasets, position) {
  try {
    if (typeof loadDatasets !== 'function') throw new Error('chargeur absent');
    const datasets = await loadDatasets();
    // Boîte fermée ou remplacée pendant le chargement : le résultat est perdu.
    if (current !== entry) return;
    entry.candidates = buildDirectToCandidates(datasets, position);
    renderList(entry);
  } catch (error) {
    if (current !== entry) return;
    console.error('Direct To : cibles indisponibles', error);
    showStatus(entry, 'flight.direct.unavailable');
  }
}

export function openDirectToDialog(options = {}) {
  closeDirectToDialog();
  const { position, loadDatasets, activeTargetId } = options;
  const dialog = element('dialog', 'route-dialog direct-to-dialog');
  dialog.setAttribute('aria-label', t('flight.direct.title'));
  const entry = { dialog, options, candidates: null, tabs: [], list: null };
  current = entry;

  const head = element('div', 'route-dialog-head direct-to-head');
  const close = button('btn direct-to-close', '×');
  close.setAttribute('aria-label', t('flight.direct.close'));
  close.title = t('flight.direct.close');
  close.addEventListener('click', () => dismiss(entry));
  head.append(element('h2', '', t('flight.direct.title')), close);
  dialog.append(head);

  if (activeTargetId !== undefined && activeTargetId !== null && activeTargetId !== '') {
    dialog.append(buildBanner(entry, options));
  }

  const tabBar = element('div', 'direct-to-tabs');
  tabBar.setAttribute('role', 'tablist');
  entry.tabs = DIRECT_TO_TABS.map((tab) => {
    const node = button('direct-to-tab', t(`flight.direct.tab.${tab}`));
    node.dataset.tab = tab;
    node.setAttribute('role', 'tab');
    node.addEventListener('click', () => selectTab(entry, tab));
    return node;
  });
  tabBar.append(...entry.tabs);
  entry.list = element('div', 'direct-to-list');
  dialog.append(tabBar, entry.list);

  // Échap passe par « cancel » ; un clic hors du rectangle de la boîte touche le fond.
  dialog.addEventListener('cancel', (event) => {
    event.preventDefault();
    dismiss(entry);
  });
  dialog.addEventListener('close', () => dismiss(entry));
  dialog.addEventListener('click', (event) => {
    if (event.target !== dialog) return;
    const box = dialog.getBoundingClientRect();
    const inside = event.clientX >= box.left && event.clientX <= box.right
      && event.clientY >= box.top && event.clientY <= box.bottom;
    if (!inside) dismiss(entry);
  });

  selectTab(entry, DIRECT_TO_TABS.includes(lastTab) ? lastTab : 'all');
  showStatus(entry, 'flight.direct.loading');
  document.body.append(dialog);
  dialog.showModal();
  loadInto(entry, loadDatasets, validPosition(position));
}

export function closeDirectToDialog() {
  if (current) dismiss(current);
}

export function isDirectToDialogOpen() {
  return current !== null;
}
