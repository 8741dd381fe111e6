// Données aéronautiques de la page : chargement d'un calque (ce que le back-end a installé, sinon
// le fichier livré avec la page), état de chaque pays tiré des trois réponses du back-end (statut
// des données, statut des cartes, catalogue), plan des opérations et panneau des données.

import { getDateLocale, LANGUAGE_CHANGED_EVENT, t } from '../i18n.js';
import { refreshOaciDataStatus, reloadProtomapsOaci } from '../map/ProtomapsOaciManager.js';
import { getInvoke, hasBridge, listen } from '../utils/bridge.js';
import { airacCycleId } from './airac.js';

// Calques gérés ici (zones d'activité et itinéraires VFR ne le sont pas).
export const DATA_DEFS = Object.freeze([
  { key: 'asp', label: 'Espaces aériens', short: 'Espaces', file: 'fr_asp.geojson', icon: 'AS' },
  { key: 'apt', label: 'Aéroports', short: 'Aéroports', file: 'fr_apt.geojson', icon: 'AD' },
  { key: 'nav', label: 'Navaids', short: 'Navaids', file: 'fr_nav.geojson', icon: 'NV' },
  { key: 'rpp', label: 'Points de report', short: 'Reports', file: 'fr_rpp.geojson', icon: 'RP' },
  { key: 'obs', label: 'Obstacles', short: 'Obstacles', file: 'fr_obs.geojson', icon: 'OB' },
  { key: 'hot', label: 'Hotspots thermiques', short: 'Hotspots', file: 'fr_hot.geojson', icon: 'HT' },
].map((def) => Object.freeze(def)));

export const REFRESH_MIN_INTERVAL_MS = 30_000;
export const REGION_NAME_OVERRIDES = Object.freeze({ XK: 'Kosovo' });
// Stockage public des exports quotidiens openAIP, lu seulement en mode navigateur.
export const EXPORTS_BASE_URL = 'https://storage.googleapis.com/openaip-system-exports';
export const OACI_PROGRESS_EVENT = 'ventrel:oaci-data-progress';

const EXPORT_LISTING_MAX_PAGES = 60;
const EXPORT_LISTING_PAGE_KEYS = 1000;
const FIRST_REFRESH_DELAY_MS = 20;
const NBSP = '\u00a0';
const DEFAULT_COUNTRY = 'FR';

// ---------------------------------------------------------------------------------------------
// Chargement d'un calque.

// Clé de calque → appel read_geojson_data en cours, partagé par tous ceux qui le demandent.
const inFlight = new Map();

function readInstalled(invoke, key) {
  let pending = inFlight.get(key);
  if (!pending) {
    pending = invoke('read_geojson_data', { key }).finally(() => inFlight.delete(key));
    inFlight.set(key, pending);
  }
  return pending;
}

// Texte de la réponse ; null pour un corps vide ou toute autre forme (le fichier livré sert alors).
function replyText(reply) {
  if (typeof reply === 'string') return reply;
  let bytes = null;
  if (reply instanceof ArrayBuffer) bytes = new Uint8Array(reply);
  else if (ArrayBuffer.isView(reply)) bytes = new Uint8Array(reply.buffer, reply.byteOffset, reply.byteLength);
  else if (Array.isArray(reply)) bytes = Uint8Array.from(reply);
  if (!bytes || bytes.length === 0) return null;
  return new TextDecoder('utf-8').decode(bytes);
}

// Chaque appelant analyse le texte lui-même : deux appelants n'ont jamais le même objet.
// Un rejet du back-end n'est pas rattrapé : l'appelant le reçoit, sans repli.
export async function loadManagedGeojson(key, fallbackUrl) {
  const invoke = getInvoke();
  if (invoke) {
    const text = replyText(await readInstalled(invoke, key));
    if (text !== null) return JSON.parse(text);
  }
  const response = await fetch(fallbackUrl, { cache: 'no-store' });
  if (!response.ok) throw new Error(`${fallbackUrl}: HTTP ${response.status}`);
  return response.json();
}

// ---------------------------------------------------------------------------------------------
// Pays, tailles, progression.

function normalizeCountry(code) {
  const text = String(code ?? '').trim().toUpperCase();
  return /^[A-Z]{2}$/.test(text) ? text : '';
}

// Noms des régions de la langue courante, construits une fois par langue (une liste de deux
// cents pays les demande à chaque rendu).
const regionNames = { locale: null, names: null };

function regionName(code) {
  const locale = getDateLocale();
  if (regionNames.locale !== locale) {
    regionNames.locale = locale;
    try {
      regionNames.names = new Intl.DisplayNames([locale], { type: 'region' });
    } catch {
      regionNames.names = null;
    }
  }
  try {
    return regionNames.names?.of(code) || code;
  } catch {
    return code;
  }
}

export function countryName(code) {
  if (code === undefined || code === null) return '';
  const normalized = normalizeCountry(code);
  if (!normalized) return String(code);
  return REGION_NAME_OVERRIDES[normalized] ?? regionName(normalized);
}

function byCountryName(codes) {
  const collator = new Intl.Collator(getDateLocale());
  const named = [...codes].map((code) => ({ code, name: countryName(code) }));
  named.sort((a, b) => collator.compare(a.name, b.name) || (a.code < b.code ? -1 : a.code > b.code ? 1 : 0));
  return named.map((entry) => entry.code);
}

function nonNegative(value) {
  const number = Number(value);
  return Number.isFinite(number) && number > 0 ? number : 0;
}

const SIZE_UNITS = [
  { bytes: 1_000_000_000, unit: 'Go', digits: 1 },
  { bytes: 1_000_000, unit: 'Mo', digits: 1 },
  { bytes: 1_000, unit: 'Ko', digits: 0 },
];

// Taille lisible, nombre et unité séparés par une espace insécable (« 4,2 Mo »).
export function formatDownloadBytes(bytes) {
  const value = nonNegative(bytes);
  const scale = SIZE_UNITS.find((entry) => value >= entry.bytes);
  const number = scale ? value / scale.bytes : value;
  const text = new Intl.NumberFormat(getDateLocale(), { maximumFractionDigits: scale?.digits ?? 0 }).format(number);
  return `${text}${NBSP}${scale?.unit ?? 'o'}`;
}

// Textes de progression d'une installation de cartes ; en français quelle que soit la langue.
export function formatOaciProgress(progress) {
  const done = nonNegative(progress?.done);
  const total = nonNegative(progress?.total);
  const bytesDone = nonNegative(progress?.bytesDone);
  const bytesTotal = nonNegative(progress?.bytesTotal);
  if (progress?.phase === 'distribution' && total > 0) {
    const remaining = Math.max(0, total - done);
    const message = `${done}/${total} fichiers terminés · ${remaining} ${remaining === 1 ? 'fichier restant' : 'fichiers restants'}`;
    const pieces = [];
    if (bytesTotal > 0) {
      const percent = Math.min(100, Math.round((100 * bytesDone) / bytesTotal));
      pieces.push(`${formatDownloadBytes(bytesDone)} / ${formatDownloadBytes(bytesTotal)} reçus (${percent} %)`);
    }
    const lastLabel = progress.completedLabel || (progress.bytesTotal === undefined || progress.bytesTotal === null ? progress.label : '');
    if (lastLabel) pieces.push(`Dernier terminé : ${lastLabel}`);
    return bytesTotal > 0
      ? { message, detail: pieces.join(' · '), progressDone: bytesDone, progressTotal: bytesTotal }
      : { message, detail: pieces.join(' · '), progressDone: done, progressTotal: total };
  }
  const head = progress?.label || progress?.phase || 'Données OACI';
  return { message: total !== 0 ? `${head} ${done}/${total}` : head, detail: '', progressDone: done, progressTotal: total };
}

// ---------------------------------------------------------------------------------------------
// État d'un pays et plan des opérations.

const list = (value) => (Array.isArray(value) ? value : []);
const sameCountry = (code) => (item) => normalizeCountry(item?.country) === code;
const sumSizes = (items) => items.reduce((sum, item) => sum + nonNegative(item?.size), 0);

function catalogAvailable(catalog) {
  return catalog?.available === true;
}

export function describeCountryState(status, country, catalog = null) {
  const code = normalizeCountry(country);
  const installedFiles = list(status?.activeFiles).filter((file) => sameCountry(code)(file) && file.exists !== false);
  const entry = list(status?.countryStatuses).find(sameCountry(code)) ?? null;
  const catalogEntry = catalogAvailable(catalog) ? list(catalog.countries).find(sameCountry(code)) ?? null : null;
  const chart = list(status?.oaciData?.countries).find(sameCountry(code)) ?? null;
  const oaciPublished = catalogAvailable(catalog) ? catalogEntry !== null : null;
  const oaciInstalled = chart?.installed === true;
  const installed = installedFiles.length > 0 || oaciInstalled;
  const missingFiles = list(entry?.missingFiles).length;
  const dataSize = sumSizes([...list(entry?.updatedFiles), ...list(entry?.missingFiles)]);
  const mapSize = Number.isFinite(Number(catalogEntry?.downloadSize)) && catalogEntry?.downloadSize !== null
    && catalogEntry?.downloadSize !== undefined ? Number(catalogEntry.downloadSize) : null;
  const dataUpdate = installed && entry?.state === 'update-available';
  const mapMissing = oaciPublished === true && !oaciInstalled;
  const mapUpdate = oaciPublished === true && oaciInstalled && Boolean(catalogEntry.marker) && Boolean(chart.sourceBuild)
    && catalogEntry.marker !== chart.sourceBuild;
  const noAeroData = entry?.state === 'no-data';
  const needsData = (!installed && !noAeroData) || dataUpdate;
  const needsMap = mapMissing || mapUpdate;
  return {
    country,
    dataStatus: entry,
    oaciPublished,
    oaciInstalled,
    installed,
    missingFiles,
    installedCount: installedFiles.length,
    dataSize,
    mapSize,
    dataUpdate,
    mapMissing,
    mapUpdate,
    noAeroData,
    needsData,
    needsMap,
    complete: installed && !mapMissing && missingFiles === 0,
    stale: installed && (dataUpdate || mapUpdate),
    installedCycle: entry?.installedCycle ?? null,
    currentCycle: entry?.currentCycle ?? status?.airacCycle ?? null,
    dataVersion: entry?.packageVersion ?? entry?.currentCycle ?? null,
    mapVersion: catalogEntry?.marker ?? null,
    pendingSize: (needsData ? dataSize : 0) + (needsMap ? mapSize ?? 0 : 0),
    installedSize: sumSizes(installedFiles) + (oaciInstalled ? mapSize ?? 0 : 0),
  };
}

export function countryOperation(info, selected) {
  if (selected && !info.installed) return 'download';
  if (selected && (info.stale || !info.complete)) return 'update';
  if (!selected && info.installed) return 'delete';
  return null;
}

function installedSet(status) {
  const codes = new Set();
  for (const file of list(status?.activeFiles)) {
    const code = normalizeCountry(file?.country);
    if (code && file.exists !== false) codes.add(code);
  }
  for (const chart of list(status?.oaciData?.countries)) {
    const code = normalizeCountry(chart?.country);
    if (code && chart.installed === true) codes.add(code);
  }
  return codes;
}

function availableCountries(status) {
  const codes = new Set();
  for (const code of [...list(status?.availableCountries), ...list(status?.installedCountries), status?.country, manager.currentCountry]) {
    const normalized = normalizeCountry(code);
    if (normalized) codes.add(normalized);
  }
  if (codes.size === 0) codes.add(manager.currentCountry || DEFAULT_COUNTRY);
  return byCountryName(codes);
}

function listedCountries(status, catalog) {
  const available = availableCountries(status);
  if (!hasBridge()) return available;
  const installed = installedSet(status);
  if (!catalogAvailable(catalog)) return available.filter((code) => installed.has(code));
  const codes = new Set(installed);
  for (const entry of list(catalog.countries)) {
    const code = normalizeCountry(entry?.country);
    if (code) codes.add(code);
  }
  return byCountryName(codes);
}

function describeWith(status, catalog) {
  // Cache propre au statut et au catalogue en main : une description d'un autre statut n'y entre
  // jamais, et un nouveau statut ou catalogue le vide.
  const cached = status === manager.lastStatus && catalog === manager.catalog;
  if (cached && (manager.descriptionsOf.status !== status || manager.descriptionsOf.catalog !== catalog)) {
    manager.descriptions.clear();
    manager.descriptionsOf = { status, catalog };
  }
  return (country) => {
    if (!cached) return describeCountryState(status, country, catalog);
    let info = manager.descriptions.get(country);
    if (!info) {
      info = describeCountryState(status, country, catalog);
      manager.descriptions.set(country, info);
    }
    return info;
  };
}

export function planOperations(status, selection, catalog = null) {
  const selected = new Set([...(selection ?? [])].map(normalizeCountry).filter(Boolean));
  const codes = new Set([...availableCountries(status), ...installedSet(status), ...selected]);
  const describe = describeWith(status, catalog);
  const operations = [];
  for (const country of codes) {
    const type = countryOperation(describe(country), selected.has(country));
    if (type) operations.push({ country, type });
  }
  const order = byCountryName(operations.map((operation) => operation.country));
  return operations.sort((a, b) => order.indexOf(a.country) - order.indexOf(b.country));
}

// Octets à télécharger pour un plan ; le fond mondial et les polices une fois, s'ils manquent.
function planDownloadSize(status, operations, catalog) {
  const describe = describeWith(status, catalog);
  const downloads = operations.filter((operation) => operation.type !== 'delete').map((operation) => describe(operation.country));
  let size = downloads.reduce((sum, info) => sum + info.pendingSize, 0);
  if (downloads.some((info) => info.needsMap) && status?.oaciData?.ready === false) size += nonNegative(catalog?.sharedSize);
  return size;
}

// Signature d'une offre : change avec une publication nouvelle, pas quand on regarde la même.
export function updateSignature(infos) {
  return list(infos)
    .map((info) => `${info.country}:${info.needsData ? `data=${info.dataVersion ?? '?'}` : ''}:${info.needsMap ? `map=${info.mapVersion ?? '?'}` : ''}`)
    .sort()
    .join('|');
}

// ---------------------------------------------------------------------------------------------
// État du module, pour la vie de la page.

const manager = {
  lastStatus: null,
  catalog: null,
  reloadOverlays: null,
  busy: false,
  busyCountry: null,
  batchActive: false,
  cancelRequested: false,
  currentCountry: DEFAULT_COUNTRY,
  searchText: '',
  installedOnly: false,
  lastCheckAt: null,
  selectionDirty: false,
  awaitingDeleteConfirmation: false,
  selected: new Set(),
  descriptions: new Map(),
  descriptionsOf: { status: null, catalog: null },
  rows: new Map(),
  panelWired: false,
};

function describeCurrent(country) {
  return describeWith(manager.lastStatus, manager.catalog)(country);
}

function errorText(error) {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return `${error.name}: ${error.message}`;
  if (error && typeof error.message === 'string') return error.message;
  return String(error);
}

// Texte d'une erreur d'opération : le message seul (un rejet du back-end est déjà un texte).
function failureText(error) {
  if (error instanceof Error) return error.message;
  return errorText(error);
}

// ---------------------------------------------------------------------------------------------
// Appels au back-end.

async function listExportCountries() {
  const countries = new Set();
  const layerKeys = DATA_DEFS.map((def) => def.key).join('|');
  const pattern = new RegExp(`^([a-z]{2})_(${layerKeys})\\.geojson$`, 'i');
  let token = null;
  for (let page = 0; page < EXPORT_LISTING_MAX_PAGES; page += 1) {
    const query = new URLSearchParams({ 'list-type': '2', 'max-keys': String(EXPORT_LISTING_PAGE_KEYS) });
    if (token) query.set('continuation-token', token);
    const response = await fetch(`${EXPORTS_BASE_URL}/?${query}`, { cache: 'no-store' });
    if (!response.ok) throw new Error(`listing des exports HTTP ${response.status}`);
    const xml = new DOMParser().parseFromString(await response.text(), 'application/xml');
    for (const key of xml.querySelectorAll('Contents > Key')) {
      const match = pattern.exec(key.textContent.trim());
      if (match) countries.add(match[1].toUpperCase());
    }
    const truncated = xml.querySelector('IsTruncated')?.textContent.trim() === 'true';
    token = xml.querySelector('NextContinuationToken')?.textContent.trim() || null;
    if (!truncated || !token) break;
  }
  return [...countries].sort();
}

// Statut fabriqué du mode navigateur, jamais venu du back-end (il n'a pas d'`oaciData`).
function browserStatus(countries) {
  const country = manager.currentCountry;
  const cycle = airacCycleId();
  const lower = country.toLowerCase();
  return {
    country,
    installedCountry: null,
    installedCountries: [],
    availableCountries: [...countries],
    availableCountryFiles: Object.fromEntries(countries.map((code) => [code, DATA_DEFS.length])),
    sourceUrl: EXPORTS_BASE_URL,
    catalogAvailable: countries.length > 0,
    airacCycle: cycle,
    cacheDir: t('data.browserCache'),
    checkedAt: new Date().toISOString(),
    countryStatuses: countries.map((code) => ({
      country: code,
      state: 'not-installed',
      message: t('data.status.browserMode'),
      installedCycle: null,
      currentCycle: cycle,
      updatedFiles: [],
      missingFiles: [],
    })),
    activeFiles: [],
    dataState: 'none',
    dataMessage: null,
    oaciState: 'none',
    oaciMessage: null,
    files: DATA_DEFS.map((def) => ({
      ...def,
      country,
      file: `${lower}_${def.key}.geojson`,
      url: `${EXPORTS_BASE_URL}/${lower}_${def.key}.geojson`,
      source: 'bundle',
      active: false,
      installedExists: false,
      installedSize: null,
      installedModified: null,
      installedCycle: null,
      published: false,
      publishedSize: null,
      state: 'bundle',
      message: t('data.status.browserMode'),
    })),
  };
}

async function enrichStatus(invoke, answer) {
  if (!answer || typeof answer !== 'object' || Array.isArray(answer)) throw new Error(t('data.invalidStatus'));
  let oaciData;
  try {
    oaciData = await invoke('get_oaci_data_status', {});
  } catch (error) {
    console.warn('[DATA] statut OACI indisponible:', errorText(error));
    oaciData = { ready: false, countries: [] };
  }
  return { ...answer, oaciData };
}

async function checkStatus(country = manager.currentCountry) {
  const invoke = getInvoke();
  if (!invoke) {
    let countries = [];
    try {
      countries = await listExportCountries();
    } catch {
      countries = [];
    }
    return browserStatus(countries);
  }
  return enrichStatus(invoke, await invoke('check_geojson_updates', { country }));
}

async function refreshCatalog(force = false) {
  const invoke = getInvoke();
  if (!invoke) return;
  try {
    manager.catalog = await invoke('get_oaci_catalog', { refresh: force });
  } catch (error) {
    console.warn('[DATA] catalogue des cartes indisponible:', errorText(error));
    manager.catalog = { available: false, countries: [], sharedSize: 0, message: failureText(error) };
  }
  if (!catalogAvailable(manager.catalog)) {
    console.warn('[DATA] catalogue des cartes indisponible:', manager.catalog?.message, manager.catalog?.sourceUrl);
  }
  manager.descriptions.clear();
}

async function runOperation(operation, info) {
  const invoke = getInvoke();
  if (operation.type === 'delete') {
    if (!invoke) throw new Error(t('data.nativeOnly.activate'));
    return enrichStatus(invoke, await invoke('set_geojson_country_active', { country: operation.country, active: false }));
  }
  if (!invoke) throw new Error(t('data.nativeOnly.import'));
  // Installer un pays couvre toujours données et carte ; une mise à jour vise ce qui manque.
  const scope = operation.type === 'update' ? { data: info.needsData, map: info.needsMap } : null;
  return enrichStatus(invoke, await invoke('update_geojson_data', { country: operation.country, scope }));
}

function formatCheckedAt(value) {
  if (!value) return t('data.unavailable');
  const date = new Date(value);
  if (Number.isNaN(date.getTime())) return String(value);
  return date.toLocaleString(getDateLocale(), { year: 'numeric', month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit' });
}

async function refreshStatus({ silent = false, country = manager.currentCountry, force = false } = {}) {
  if (manager.busy) return;
  if (!force && manager.lastCheckAt !== null && Date.now() - manager.lastCheckAt < REFRESH_MIN_INTERVAL_MS) return;
  manager.busy = true;
  manager.busyCountry = country;
  if (!silent) showMessage(t('data.checking', { country }), 'mute');
  try {
    await refreshCatalog(force);
    const status = await checkStatus(country);
    manager.lastCheckAt = Date.now();
    manager.busy = false;
    manager.busyCountry = null;
    renderStatus(status);
    if (!silent) showMessage(t('data.checkedAt', { date: formatCheckedAt(status.checkedAt) }), 'ok');
  } catch (error) {
    manager.busy = false;
    manager.busyCountry = null;
    showMessage(errorText(error), 'bad');
    renderStatus(manager.lastStatus ?? browserStatus([]));
  }
}

export async function inspectInstalledUpdates() {
  if (!hasBridge()) return null;
  await refreshStatus({ silent: true });
  const status = manager.lastStatus;
  // Sans statut du back-end, rien n'est conclu plutôt que d'annoncer que tout est à jour.
  if (!status?.oaciData) return null;
  const installed = installedSet(status);
  if (installed.size === 0) return { countries: [], data: [], map: [], size: 0 };
  const updates = planOperations(status, installed, manager.catalog).filter((operation) => operation.type === 'update');
  const infos = updates.map((operation) => describeCurrent(operation.country));
  return {
    countries: infos.map((info) => info.country),
    data: infos.filter((info) => info.needsData).map((info) => info.country),
    map: infos.filter((info) => info.needsMap).map((info) => info.country),
    size: planDownloadSize(status, updates, manager.catalog),
    signature: updateSignature(infos),
  };
}

export async function startPendingUpdates() {
  if (!element('dataPanel')?.classList.contains('open')) togglePanel();
  await applyBatch();
}

// ---------------------------------------------------------------------------------------------
// Panneau des données. Tout texte venu des données passe par textContent.

const element = (id) => globalThis.document?.getElementById(id) ?? null;

// Bascule du panneau par le gestionnaire des panneaux, publié sur la fenêtre.
function togglePanel() {
  globalThis.window?.togglePanel?.('dataPanel', 'dataBtn');
}

const ROW_TONES = {
  busy: 'queued',
  'pending-download': 'queued',
  'pending-update': 'update',
  'pending-delete': 'bad',
  absent: 'mute',
  incomplete: 'warn',
  stale: 'update',
  installed: 'ok',
};
const ALL_ROW_TONES = [...new Set(Object.values(ROW_TONES))];
const MESSAGE_TONES = ['mute', 'ok', 'warn', 'bad'];

function showMessage(text, tone) {
  const line = element('dataPanelMsg');
  if (!line) return;
  line.textContent = text ?? '';
  line.classList.add('data-msg');
  line.classList.remove(...MESSAGE_TONES);
  if (text && tone) line.classList.add(tone);
}

function setProgress(done, total, detail = '') {
  const bar = element('dataProgress');
  const fill = element('dataProgressFill');
  const detailLine = element('dataProgressDetail');
  const totalValue = Number(total);
  if (!Number.isFinite(totalValue) || totalValue <= 0) {
    if (bar) {
      bar.hidden = true;
      bar.removeAttribute('aria-valuetext');
    }
    if (fill) fill.style.width = '0%';
    if (detailLine) detailLine.textContent = '';
    return;
  }
  const ratio = Math.min(1, Math.max(0, Number(done) / totalValue || 0));
  if (bar) {
    bar.hidden = false;
    bar.setAttribute('aria-valuenow', String(Math.round(ratio * 100)));
    if (detail) bar.setAttribute('aria-valuetext', detail);
    else bar.removeAttribute('aria-valuetext');
  }
  if (fill) fill.style.width = `${(ratio * 100).toFixed(1)}%`;
  if (detailLine) detailLine.textContent = detail ?? '';
}

function rowState(info, country, operation) {
  if (manager.busy && manager.busyCountry === country) return 'busy';
  if (operation === 'download') return 'pending-download';
  if (operation === 'update') return 'pending-update';
  if (operation === 'delete') return 'pending-delete';
  if (!info.installed) return 'absent';
  if (!info.complete) return 'incomplete';
  if (info.stale) return 'stale';
  return 'installed';
}

function updateLabel(info) {
  if (info.needsMap && info.needsData) return t('data.row.updateBoth');
  if (info.needsMap) return t('data.row.updateMap');
  return t('data.row.updateData');
}

function rowMessage(info, state) {
  if (state === 'busy') return t('data.row.busy');
  const parts = [];
  if (state === 'pending-delete') {
    parts.push(t('data.row.pendingDelete'));
    if (info.installedSize) parts.push(formatDownloadBytes(info.installedSize));
    return parts.join(' · ');
  }
  if (state === 'installed') {
    parts.push(t('data.row.installed'));
    if (info.noAeroData) parts.push(t('data.row.mapOnly'));
    else if (info.installedCycle) parts.push(t('data.row.cycle', { cycle: info.installedCycle }));
    if (info.installedSize) parts.push(formatDownloadBytes(info.installedSize));
    return parts.join(' · ');
  }
  if (state === 'pending-download') parts.push(t('data.row.pendingDownload'));
  else if (state === 'pending-update' || state === 'stale') parts.push(updateLabel(info));
  else if (state === 'incomplete') parts.push(t('data.row.incomplete'));
  else parts.push(t('data.row.absent'));
  if (info.oaciPublished === false) parts.push(t('data.row.aeroOnly'));
  else if (info.noAeroData) parts.push(t('data.row.mapOnly'));
  // Ce que l'installation de ce pays téléchargera vraiment : avec le fond mondial, le relief mondial
  // et les polices tant qu'ils manquent, comme le total de l'en-tête.
  const size = planDownloadSize(manager.lastStatus, [{ country: info.country, type: 'download' }], manager.catalog);
  if (size) parts.push(formatDownloadBytes(size));
  else if (info.mapSize) parts.push(formatDownloadBytes(info.mapSize));
  return parts.join(' · ');
}

function createRow(country) {
  const row = document.createElement('label');
  row.className = 'data-map-row';
  const code = document.createElement('span');
  code.className = 'data-country-code';
  code.setAttribute('aria-hidden', 'true');
  const copy = document.createElement('span');
  copy.className = 'data-map-copy';
  copy.append(document.createElement('strong'), document.createElement('small'));
  const badge = document.createElement('span');
  badge.className = 'data-map-info';
  badge.textContent = 'i';
  badge.setAttribute('role', 'img');
  // Le badge est dans le libellé : son clic ne doit pas basculer la case.
  badge.addEventListener('click', (event) => {
    event.preventDefault();
    event.stopPropagation();
  });
  const box = document.createElement('input');
  box.type = 'checkbox';
  box.className = 'data-map-checkbox';
  box.addEventListener('change', () => toggleCountry(country, box.checked));
  const drawn = document.createElement('span');
  drawn.className = 'data-map-switch';
  drawn.setAttribute('aria-hidden', 'true');
  row.append(code, copy, badge, box, drawn);
  return row;
}

function renderRow(country) {
  let row = manager.rows.get(country);
  if (!row) {
    row = createRow(country);
    manager.rows.set(country, row);
  }
  const info = describeCurrent(country);
  const selected = manager.selected.has(country);
  const state = rowState(info, country, countryOperation(info, selected));
  const name = countryName(country);
  const locked = !hasBridge() || manager.busy || manager.batchActive;
  row.classList.remove(...ALL_ROW_TONES, 'locked');
  row.classList.add(ROW_TONES[state]);
  row.classList.toggle('locked', locked);
  row.dataset.country = country;
  row.dataset.state = state;
  row.querySelector('.data-country-code').textContent = country;
  row.querySelector('.data-map-copy strong').textContent = name;
  row.querySelector('.data-map-copy small').textContent = rowMessage(info, state);
  const badge = row.querySelector('.data-map-info');
  badge.setAttribute('aria-label', t('data.detail.aria', { country: name }));
  const files = [...list(info.dataStatus?.updatedFiles), ...list(info.dataStatus?.missingFiles)];
  const showBadge = (state === 'stale' || state === 'incomplete') && files.length > 0;
  badge.hidden = !showBadge;
  badge.title = showBadge ? files.map((file) => file?.label || file?.key).join(', ') : t('data.detail.none');
  const box = row.querySelector('.data-map-checkbox');
  box.checked = selected;
  box.disabled = locked;
  return row;
}

function toggleCountry(country, checked) {
  if (checked) manager.selected.add(country);
  else manager.selected.delete(country);
  manager.selectionDirty = true;
  if (manager.awaitingDeleteConfirmation) {
    manager.awaitingDeleteConfirmation = false;
    showMessage('', null);
  }
  // Seuls la ligne et l'en-tête : redessiner toute la liste à chaque clic la faisait sauter.
  renderRow(country);
  renderHeader();
}

function currentPlan() {
  return planOperations(manager.lastStatus ?? browserStatus([]), manager.selected, manager.catalog);
}

function renderFilterButton() {
  const button = element('dataActiveFilterBtn');
  if (!button) return;
  const on = manager.installedOnly;
  button.textContent = on ? t('data.filter.all') : t('data.filter.installed');
  button.classList.toggle('active', on);
  button.setAttribute('aria-pressed', String(on));
  button.title = on ? t('data.filter.showAll') : t('data.filter.showInstalled');
}

function emptyListText() {
  if (manager.searchText.trim()) return t('data.empty.search');
  if (manager.installedOnly) return t('data.empty.installed');
  if (!catalogAvailable(manager.catalog)) {
    const reason = manager.catalog?.message;
    return reason ? t('data.empty.catalogReason', { reason }) : t('data.empty.catalog');
  }
  return t('data.empty.none');
}

function renderList() {
  renderFilterButton();
  const container = element('dataCountryList');
  if (!container) return;
  const status = manager.lastStatus ?? browserStatus([]);
  const installed = installedSet(status);
  const search = manager.searchText.trim().toLocaleLowerCase(getDateLocale());
  const countries = listedCountries(status, manager.catalog).filter((country) => {
    if (manager.installedOnly && !installed.has(country) && !manager.selected.has(country)) return false;
    if (!search) return true;
    return `${country} ${countryName(country)}`.toLocaleLowerCase(getDateLocale()).includes(search);
  });
  if (countries.length === 0) {
    const empty = document.createElement('div');
    empty.className = 'data-map-empty';
    empty.textContent = emptyListText();
    container.replaceChildren(empty);
    return;
  }
  // Les lignes déjà à leur place y restent : retirée puis remise entre l'appui et le relâché, une
  // ligne perdrait le clic (une vérification de fond redessine la liste quand elle veut).
  const rows = countries.map(renderRow);
  rows.forEach((row, index) => {
    const current = container.children[index] ?? null;
    if (current !== row) container.insertBefore(row, current);
  });
  while (container.children.length > rows.length) container.lastElementChild.remove();
}

function renderDataButton(status) {
  const button = element('dataBtn');
  if (!button) return;
  const installed = [...installedSet(status)].map(describeCurrent);
  let state = 'current';
  if (installed.length === 0) state = 'empty';
  else if (installed.some((info) => info.stale || !info.complete)) state = 'warn';
  button.classList.remove('data-status-empty', 'data-status-current', 'data-status-warn');
  button.classList.add(`data-status-${state}`);
  button.title = t(`data.button.title.${state}`);
}

function summaryText(plan) {
  if (manager.batchActive) return t('data.overall.working');
  const status = manager.lastStatus ?? browserStatus([]);
  if (plan.length > 0) {
    const deletions = plan.filter((operation) => operation.type === 'delete').length;
    const downloads = plan.length - deletions;
    let text;
    if (deletions && downloads) text = t('data.overall.pending', { count: plan.length });
    else if (deletions) text = t('data.overall.toDelete', { count: deletions });
    else if (plan.every((operation) => operation.type === 'update')) text = t('data.overall.toUpdate', { count: downloads });
    else text = t('data.overall.toDownload', { count: downloads });
    const size = downloads ? planDownloadSize(status, plan, manager.catalog) : 0;
    return size ? `${text} · ${formatDownloadBytes(size)}` : text;
  }
  const installed = [...installedSet(status)];
  if (installed.length > 0) {
    // Un seul pays : au singulier dans les deux langues (« 1 countries » n'est pas de l'anglais).
    const text = installed.length === 1
      ? t('data.overall.installed.one', { count: 1 })
      : t('data.overall.installed', { count: installed.length, plural: installed.length > 1 ? 's' : '' });
    const size = installed.reduce((sum, country) => sum + describeCurrent(country).installedSize, 0);
    return size ? `${text} · ${formatDownloadBytes(size)}` : text;
  }
  const listed = listedCountries(status, manager.catalog).length;
  return t(listed === 1 ? 'data.overall.countries.one' : 'data.overall.countries', { count: listed });
}

function applyLabel(plan) {
  if (manager.batchActive) return t('data.panel.working');
  if (manager.awaitingDeleteConfirmation) return t('data.panel.confirmDelete');
  const deletions = plan.filter((operation) => operation.type === 'delete').length;
  let label = t('data.panel.apply');
  if (plan.length > 0 && deletions === 0) {
    label = plan.every((operation) => operation.type === 'update') ? t('data.panel.update') : t('data.panel.download');
  } else if (plan.length > 0 && deletions === plan.length) {
    label = t('data.panel.delete');
  }
  return plan.length > 0 ? `${label} (${plan.length})` : label;
}

function renderHeader() {
  const plan = currentPlan();
  const summary = element('dataOverallState');
  if (summary) summary.textContent = summaryText(plan);
  const apply = element('dataDownloadBtn');
  if (apply) {
    apply.textContent = applyLabel(plan);
    apply.disabled = !hasBridge() || manager.busy || manager.batchActive || plan.length === 0;
    const deletionsOnly = plan.length > 0 && plan.every((operation) => operation.type === 'delete');
    apply.classList.toggle('destructive', manager.awaitingDeleteConfirmation || deletionsOnly);
  }
  const cancel = element('dataCancelBtn');
  if (cancel) {
    cancel.textContent = manager.batchActive ? t('data.panel.stop') : t('data.panel.cancel');
    cancel.disabled = manager.batchActive && manager.cancelRequested;
  }
}

function renderPanel() {
  const status = manager.lastStatus ?? browserStatus([]);
  const installed = [...installedSet(status)].sort();
  const countryLabel = element('dataInstalledCountry');
  if (countryLabel) countryLabel.textContent = installed.length ? installed.join(', ') : t('data.noneCountry');
  const cycleLabel = element('dataCycleLabel');
  if (cycleLabel) cycleLabel.textContent = status.airacCycle ? t('data.footer.cycle', { cycle: status.airacCycle }) : t('data.footer.cache');
  renderDataButton(status);
  renderHeader();
  renderList();
  element('dataPanel')?.toggleAttribute('data-busy', manager.batchActive);
}

function renderStatus(status) {
  manager.descriptions.clear();
  manager.lastStatus = status;
  const country = normalizeCountry(status?.country);
  if (country) manager.currentCountry = country;
  // Une vérification de fond n'efface jamais des cases changées et pas encore appliquées.
  if (!manager.batchActive && !manager.selectionDirty) manager.selected = installedSet(status);
  renderPanel();
}

// Interrupteurs du panneau des calques alignés sur les calques actifs après une série.
function syncOverlaySwitches(status) {
  const active = new Set(list(status?.activeFiles).filter((file) => file?.active === true).map((file) => file.key));
  for (const { key } of DATA_DEFS) {
    const box = globalThis.document?.querySelector(`#overlayPanel input[data-overlay="${key}"]`);
    const wanted = active.has(key);
    if (!box || box.checked === wanted) continue;
    box.checked = wanted;
    if (typeof window.toggleOverlayLayer === 'function') window.toggleOverlayLayer(key, wanted);
    else box.dispatchEvent(new Event('change', { bubbles: true }));
  }
}

// Avertissements et échecs d'un statut rendu par une opération. L'état explicite de la course
// compte : une carte annulée ou en échec n'est jamais un succès silencieux.
function examineResult(result, name, outcome) {
  if (result.dataState === 'error') {
    outcome.failures.push(t('data.error.noData', { country: name, message: result.dataMessage ?? '' }).trim());
  } else if (result.dataState === 'partial' && result.dataMessage) {
    outcome.warnings.push(t('data.warn.partialData', { country: name, message: result.dataMessage }));
  } else if (result.dataState === 'no-data') {
    outcome.warnings.push(t('data.warn.noAeroData', { country: name }));
  }
  if (result.oaciState === 'not-published') outcome.warnings.push(t('data.warn.noBasemap', { country: name }));
  else if (result.oaciState === 'catalog-unavailable') outcome.warnings.push(t('data.warn.catalog', { country: name }));
  else if (result.oaciState === 'error') outcome.failures.push(`${name}: ${result.oaciMessage || result.oaciState}`);
  else if (result.oaciState === 'cancelled') outcome.stopped = true;
}

async function applyBatch() {
  if (manager.busy || manager.batchActive) return;
  const status = manager.lastStatus ?? browserStatus([]);
  const plan = planOperations(status, manager.selected, manager.catalog);
  if (plan.length === 0) {
    showMessage(t('data.noChanges'), 'mute');
    return;
  }
  const deletions = plan.filter((operation) => operation.type === 'delete');
  if (deletions.length > 0 && !manager.awaitingDeleteConfirmation) {
    // La confirmation est rendue par le panneau : la vue web n'a pas de boîte de confirmation.
    manager.awaitingDeleteConfirmation = true;
    const size = deletions.reduce((sum, operation) => sum + describeCurrent(operation.country).installedSize, 0);
    showMessage(t('data.confirmDelete', {
      countries: deletions.map((operation) => countryName(operation.country)).join(', '),
      size: size ? ` (${formatDownloadBytes(size)})` : '',
    }), 'bad');
    renderHeader();
    return;
  }
  manager.batchActive = true;
  manager.cancelRequested = false;
  manager.awaitingDeleteConfirmation = false;
  renderPanel();

  // Les suppressions d'abord : elles libèrent de la place.
  const ordered = [...deletions, ...plan.filter((operation) => operation.type !== 'delete')];
  const outcome = { succeeded: 0, failures: [], warnings: [], stopped: false };
  for (const [index, operation] of ordered.entries()) {
    if (manager.cancelRequested) {
      outcome.stopped = true;
      break;
    }
    const name = countryName(operation.country);
    const info = describeCurrent(operation.country);
    manager.busy = true;
    manager.busyCountry = operation.country;
    showMessage(operation.type === 'delete'
      ? t('data.delete', { country: name })
      : t('data.download', { country: name, index: index + 1, total: ordered.length }), 'mute');
    setProgress(0, 0);
    renderList();
    try {
      const result = await runOperation(operation, info);
      outcome.succeeded += 1;
      manager.lastStatus = result;
      examineResult(result, name, outcome);
      // Un arrêt demandé pendant l'opération l'a peut-être coupée sans rejet (données partielles).
      if (manager.cancelRequested) outcome.stopped = true;
    } catch (error) {
      const text = failureText(error);
      if (manager.cancelRequested || /annul/i.test(text)) outcome.stopped = true;
      else outcome.failures.push(`${name}: ${text}`);
    }
    manager.busy = false;
    manager.busyCountry = null;
    renderStatus(manager.lastStatus ?? status);
    if (outcome.stopped) break;
  }
  setProgress(0, 0);

  if (outcome.succeeded > 0) {
    showMessage(t('data.reloading'), 'mute');
    try {
      await manager.reloadOverlays?.();
      syncOverlaySwitches(manager.lastStatus);
      await refreshOaciDataStatus();
      await reloadProtomapsOaci();
      const invoke = getInvoke();
      if (invoke && manager.lastStatus) manager.lastStatus = await enrichStatus(invoke, manager.lastStatus);
    } catch (error) {
      outcome.failures.push(failureText(error));
    }
  }

  manager.batchActive = false;
  manager.cancelRequested = false;
  manager.selectionDirty = false;
  // Après un échec, le disque a pu changer avant l'erreur : il est relu.
  if (outcome.failures.length > 0) {
    manager.lastCheckAt = null;
    await refreshStatus({ silent: true, force: true });
  } else {
    renderStatus(manager.lastStatus ?? status);
  }

  if (outcome.stopped) showMessage(t('data.cancelled'), 'warn');
  else if (outcome.failures.length > 0) showMessage(`${t('data.partial', { done: outcome.succeeded })} ${outcome.failures.join(' — ')}`, 'bad');
  else if (outcome.warnings.length > 0) showMessage(outcome.warnings.join(' — '), 'warn');
  else showMessage(t('data.done'), 'ok');
}

async function cancelOrStop() {
  if (manager.batchActive) {
    const invoke = getInvoke();
    if (!invoke) return;
    manager.cancelRequested = true;
    showMessage(t('data.cancelling'), 'mute');
    renderHeader();
    try {
      await invoke('cancel_geojson_update', {});
    } catch (error) {
      showMessage(errorText(error), 'bad');
    }
    return;
  }
  manager.selectionDirty = false;
  manager.awaitingDeleteConfirmation = false;
  manager.selected = installedSet(manager.lastStatus ?? browserStatus([]));
  showMessage('', null);
  renderPanel();
  if (element('dataPanel')?.classList.contains('open')) togglePanel();
}

function showProgress(payload) {
  const formatted = formatOaciProgress(payload);
  const country = normalizeCountry(payload?.country);
  showMessage(country ? `${countryName(country)} — ${formatted.message}` : formatted.message, 'mute');
  setProgress(formatted.progressDone, formatted.progressTotal, formatted.detail);
}

export function initGeojsonDataPanel({ reloadOverlays } = {}) {
  manager.reloadOverlays = typeof reloadOverlays === 'function' ? reloadOverlays : null;
  if (manager.panelWired) return;
  manager.panelWired = true;
  element('dataCancelBtn')?.addEventListener('click', () => { cancelOrStop(); });
  element('dataCountrySearch')?.addEventListener('input', (event) => {
    manager.searchText = String(event.target.value ?? '');
    renderList();
  });
  element('dataActiveFilterBtn')?.addEventListener('click', () => {
    manager.installedOnly = !manager.installedOnly;
    renderList();
  });
  element('dataDownloadBtn')?.addEventListener('click', () => { applyBatch(); });

  // L'ouverture est observée plutôt que le clic : la carte ouvre aussi le panneau.
  const panel = element('dataPanel');
  if (panel && typeof MutationObserver === 'function') {
    let open = panel.classList.contains('open');
    new MutationObserver(() => {
      const nowOpen = panel.classList.contains('open');
      if (nowOpen && !open) refreshStatus({ silent: true });
      open = nowOpen;
    }).observe(panel, { attributes: true, attributeFilter: ['class'] });
  }

  renderStatus(browserStatus([]));
  setTimeout(() => { refreshStatus({ silent: true, force: true }); }, FIRST_REFRESH_DELAY_MS);
  document.addEventListener(LANGUAGE_CHANGED_EVENT, () => renderStatus(manager.lastStatus ?? browserStatus([])));
  // Une installation lancée ailleurs (commande, rappel de mise à jour) change l'état : le panneau
  // le relit à sa prochaine ouverture, même dans l'intervalle minimal entre deux vérifications.
  listen(OACI_PROGRESS_EVENT, (event) => {
    manager.lastCheckAt = null;
    showProgress(event?.payload);
  }).catch(() => {});
}
