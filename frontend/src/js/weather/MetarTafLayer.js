// Couche « TAF / METAR » : un fanion par aérodrome des données actives qui a un METAR ou un
// TAF, sa couleur donnant la catégorie de vol ; survol ou clic ouvrent une fiche avec les textes
// bruts, leur âge et un bouton qui les montre décodés. Tout texte venu des données passe par
// escapeHtml ou textContent.

import { loadManagedGeojson } from '../data/GeojsonDataManager.js';
import { t } from '../i18n.js';
import { createLayerGroup, createMarker } from '../map/MapOverlays.js';
import { state } from '../state.js';
import { escapeHtml } from '../utils/html.js';
import { decodeMetar, decodeTaf } from './MetarTafDecoder.js';
import {
  cleanIcao, formatNoaaAgeMinutes, isIcao, loadMetarTafForAirports, metarAgeStatus, tafAgeStatus,
} from './MetarTafLoader.js';

export const METAR_FLAG_SIZE = [26, 13];
export const METAR_FLAG_ANCHOR = [20, 20];
export const METAR_CARD_MAX_WIDTH = '340px';
export const METAR_CARD_CLOSE_DELAY_MS = 400;
export const METAR_LAMP_COLOURS = {
  vfr: '#22c55e', mvfr: '#a855f7', ifr: '#ef4444', lifr: '#ef4444', unknown: '#94a3b8',
};
const COUNTRY_PROPERTIES = ['_ventrelCountry', 'country', 'iso_country', 'iso2', 'country_code', 'cntry'];
const ICAO_PROPERTIES = ['icao', 'icaoCode', 'icao_id', 'ident'];

// Seams : messages du panneau, chargement des aérodromes, bouton, horloge.
const DEFAULT_DEPS = Object.freeze({
  setStatus: (text, tone) => {
    const line = globalThis.document?.getElementById('weatherStatus');
    if (line) {
      line.textContent = text;
      line.dataset.tone = tone ?? '';
    }
  },
  loadAirports: () => loadManagedGeojson('apt', 'data/fr_apt.geojson'),
  button: () => globalThis.document?.getElementById('metarTafBtn') ?? null,
  now: () => Date.now(),
  load: loadMetarTafForAirports,
});
let deps = DEFAULT_DEPS;
let requestNumber = 0;
let loading = false;

export function setMetarTafLayerDeps(overrides) {
  deps = overrides ? { ...DEFAULT_DEPS, ...overrides } : DEFAULT_DEPS;
}

const present = (value) => value !== undefined && value !== null && String(value).trim() !== '';
const firstOf = (object, names) => names.map((name) => object?.[name]).find(present);

// Aérodromes de la couche installée, triés par code ; le premier objet d'un code l'emporte.
export function metarTafAirportsFromGeojson(geojson) {
  const byIcao = new Map();
  for (const feature of Array.isArray(geojson?.features) ? geojson.features : []) {
    if (feature?.geometry?.type !== 'Point') continue;
    const properties = feature.properties ?? {};
    const source = properties.source && typeof properties.source === 'object' ? properties.source : {};
    const icao = cleanIcao(firstOf(properties, ICAO_PROPERTIES) ?? firstOf(source, ['icaoCode', 'icao']));
    if (!isIcao(icao) || byIcao.has(icao)) continue;
    const [lng, lat] = Array.isArray(feature.geometry.coordinates) ? feature.geometry.coordinates.map(Number) : [];
    if (!Number.isFinite(lat) || !Number.isFinite(lng)) continue;
    const code = String(firstOf(properties, COUNTRY_PROPERTIES) ?? 'FR').trim().toUpperCase();
    byIcao.set(icao, {
      icao,
      name: String(firstOf(source, ['name']) ?? firstOf(properties, ['name']) ?? icao ?? 'Aéroport'),
      country: /^[A-Z]{2}$/.test(code) ? code : 'AIP',
      latlng: { lat, lng },
    });
  }
  return [...byIcao.values()].sort((a, b) => (a.icao < b.icao ? -1 : a.icao > b.icao ? 1 : 0));
}

export async function activeMetarTafAirports() {
  return metarTafAirportsFromGeojson(await deps.loadAirports());
}

// --- Fanion et fiche -------------------------------------------------------------------------------

const categoryClass = (metar) => (metar?.fltCat ? metar.fltCat.toLowerCase() : 'unknown');

export function metarTafFlagHtml(metar) {
  const category = categoryClass(metar);
  const label = metar?.fltCat || 'MET';
  return `<div class="metar-taf-flag ${category}"><span class="metar-taf-led" style="background:${METAR_LAMP_COLOURS[category]}"></span>`
    + `<span class="metar-taf-cat">${escapeHtml(label)}</span></div>`;
}

function ageBadge(kind, status) {
  if (!status) return `<span class="metar-taf-age">${kind}</span>`;
  return `<span class="metar-taf-age ${status.expired ? 'expired' : 'valid'}">${kind} (${escapeHtml(formatNoaaAgeMinutes(status.minutes))})</span>`;
}

export function metarTafCardHtml(airport, metar, taf, nowMs = deps.now()) {
  const badges = [
    metar?.raw ? ageBadge('METAR', metarAgeStatus(metar, nowMs)) : '',
    taf?.raw ? ageBadge('TAF', tafAgeStatus(taf, nowMs)) : '',
  ].join('');
  const block = (kind, heading, raw) => `<div class="metar-taf-block" data-kind="${kind}">`
    + `<div class="metar-taf-block-title">${escapeHtml(heading)}</div><pre class="metar-taf-raw">${escapeHtml(raw)}</pre></div>`;
  return `<div class="metar-taf-card"><div class="metar-taf-title"><strong>${escapeHtml(airport.icao)}</strong> `
    + `<span class="metar-taf-name">${escapeHtml(airport.name)}</span></div>`
    + `<div class="metar-taf-badges">${badges}</div>`
    + `<button type="button" class="metar-taf-decode-btn" aria-pressed="false" title="${escapeHtml(t('metarDecode.buttonTitle'))}">`
    + `${escapeHtml(t('metarDecode.button'))}</button>`
    + (metar?.raw ? block('metar', `METAR${metar.fltCat ? ` · ${metar.fltCat}` : ''}`, metar.raw) : '')
    + (taf?.raw ? block('taf', 'TAF', taf.raw) : '')
    + `<div class="metar-taf-disclaimer">${escapeHtml(t('metarDecode.disclaimer'))}</div></div>`;
}

// Partie décodée d'un bloc, construite à la demande ; les textes par textContent.
function decodedElement(documentRef, sections) {
  const part = documentRef.createElement('div');
  part.className = 'metar-taf-decoded';
  for (const entry of sections) {
    if (entry.title) {
      const title = documentRef.createElement('div');
      title.className = 'metar-taf-decoded-title';
      title.textContent = entry.title;
      part.append(title);
    }
    const list = documentRef.createElement('dl');
    for (const row of entry.rows) {
      const label = documentRef.createElement('dt');
      label.textContent = row.label;
      const value = documentRef.createElement('dd');
      value.textContent = row.value;
      if (row.raw) value.className = 'raw';
      list.append(label, value);
    }
    part.append(list);
  }
  return part;
}

export function toggleMetarTafDecoded(button) {
  const card = button?.closest?.('.metar-taf-card');
  if (!card) return false;
  const decoded = !card.classList.contains('is-decoded');
  if (decoded) {
    for (const block of card.querySelectorAll('.metar-taf-block')) {
      if (block.querySelector('.metar-taf-decoded')) continue;
      const raw = block.querySelector('.metar-taf-raw')?.textContent ?? '';
      const sections = block.dataset.kind === 'taf' ? decodeTaf(raw) : decodeMetar(raw);
      block.append(decodedElement(card.ownerDocument, sections));
    }
  }
  card.classList.toggle('is-decoded', decoded);
  button.setAttribute('aria-pressed', decoded ? 'true' : 'false');
  button.textContent = t(decoded ? 'metarDecode.buttonRaw' : 'metarDecode.button');
  return decoded;
}

let decodeListening = false;
function listenForDecodeButtons() {
  if (decodeListening || !globalThis.document) return;
  decodeListening = true;
  globalThis.document.addEventListener('click', (event) => {
    const button = event.target?.closest?.('.metar-taf-decode-btn');
    if (!button) return;
    event.preventDefault();
    event.stopPropagation();
    toggleMetarTafDecoded(button);
  });
}

// --- Couche ---------------------------------------------------------------------------------------

function removeFlags() {
  state.weather.metarTafLayer?.clearLayers?.();
  state.weather.metarTafLayer?.remove?.();
  state.weather.metarTafLayer = null;
  state.weather.metarTafMarkers = [];
}

function drawFlags(airports, data) {
  removeFlags();
  const group = createLayerGroup();
  const markers = [];
  const now = deps.now();
  for (const airport of airports) {
    const metar = data.metars[airport.icao];
    const taf = data.tafs[airport.icao];
    if (!metar?.raw && !taf?.raw) continue;
    const marker = createMarker(airport.latlng, {
      icon: {
        className: 'metar-taf-flag-icon', html: metarTafFlagHtml(metar), iconSize: METAR_FLAG_SIZE, iconAnchor: METAR_FLAG_ANCHOR,
      },
      interactive: true,
      zIndexOffset: 10000,
    });
    const html = metarTafCardHtml(airport, metar, taf, now);
    marker.bindTooltip(html, {
      interactive: true, className: 'metar-taf-tooltip', closeDelay: METAR_CARD_CLOSE_DELAY_MS, maxWidth: METAR_CARD_MAX_WIDTH,
    });
    marker.bindPopup(html, { className: 'metar-taf-tooltip', closeButton: false, maxWidth: METAR_CARD_MAX_WIDTH });
    marker.metarTafIcao = airport.icao;
    group.addLayer(marker);
    markers.push(marker);
  }
  if (state.map) group.addTo(state.map);
  state.weather.metarTafLayer = group;
  state.weather.metarTafMarkers = markers;
  return markers.length;
}

function cacheAgeText(ms) {
  const minutes = Math.floor(Math.max(0, ms ?? 0) / 60000);
  return minutes >= 60 ? `${Math.floor(minutes / 60)} h ${String(minutes % 60).padStart(2, '0')}` : `${minutes} min`;
}

function setButton(pressed, busy) {
  const button = deps.button();
  if (!button) return;
  button.classList.toggle('active', pressed);
  button.setAttribute('aria-pressed', pressed ? 'true' : 'false');
  button.classList.toggle('loading', busy);
  button.disabled = busy;
}

async function loadFlags() {
  requestNumber += 1;
  const mine = requestNumber;
  const current = () => mine === requestNumber && state.weather.metarTafEnabled;
  loading = true;
  setButton(true, true);
  deps.setStatus(t('weather.loadingMetar'), '');
  try {
    const airports = await activeMetarTafAirports();
    if (!current()) return;
    if (!airports.length) {
      removeFlags();
      deps.setStatus(t('weather.noIcao'), 'bad');
      return;
    }
    const data = await deps.load(airports, ({ completedRequests, totalRequests }) => {
      if (current()) deps.setStatus(t('weather.loadingMetarProgress', { current: completedRequests, total: totalRequests }), '');
    });
    if (!current()) return;
    const count = drawFlags(airports, data);
    state.weather.metarTafData = { metars: data.metars, tafs: data.tafs, airports };
    state.weather.lastMetarTaf = { count, airportCount: airports.length, displayedAt: deps.now() };
    const countries = [...new Set(airports.map((airport) => airport.country))].sort();
    const cache = data.fromCache ? `${t('weather.cacheSuffix')} ${cacheAgeText(data.ageMs)}` : '';
    deps.setStatus(t('weather.metarDisplayed', { count, countries: countries.length ? countries.join(', ') : 'DATA', cache }), count ? 'ok' : 'warn');
  } catch (error) {
    if (mine !== requestNumber) return;
    removeFlags();
    state.weather.metarTafEnabled = false;
    setButton(false, false);
    deps.setStatus(String(error?.message ?? error), 'bad');
  } finally {
    if (mine === requestNumber) {
      loading = false;
      setButton(state.weather.metarTafEnabled, false);
      refreshMetarTafExpiry();
    }
  }
}

// Rend la promesse du chargement (essais) en plus de l'état : `toggleMetarTaf().loaded`.
export function toggleMetarTaf() {
  listenForDecodeButtons();
  if (!state.weather.metarTafEnabled) {
    state.weather.metarTafEnabled = true;
    const loaded = loadFlags();
    toggleMetarTaf.loaded = loaded;
    return true;
  }
  state.weather.metarTafEnabled = false;
  requestNumber += 1;
  loading = false;
  removeFlags();
  setButton(false, false);
  deps.setStatus(t('weather.metarHidden'), 'warn');
  toggleMetarTaf.loaded = Promise.resolve();
  return false;
}

// Le bouton passe en « périmé » si un aérodrome affiché a un METAR ou un TAF échu.
export function refreshMetarTafExpiry(nowMs = deps.now()) {
  const button = deps.button();
  const data = state.weather.metarTafData;
  let expired = false;
  if (state.weather.metarTafEnabled && data && !loading) {
    for (const marker of state.weather.metarTafMarkers) {
      const icao = marker.metarTafIcao;
      if (metarAgeStatus(data.metars[icao], nowMs)?.expired || tafAgeStatus(data.tafs[icao], nowMs)?.expired) {
        expired = true;
        break;
      }
    }
  }
  button?.classList.toggle('weather-data-expired', expired);
  return expired;
}
