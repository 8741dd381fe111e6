// Inspecteur D-EVO : ce qui se trouve au-dessus d'un point. En mode D-EVO, un clic sur la carte
// pose un réticule et ouvre un panneau déplaçable : aérodromes sous le point, espaces aériens qui
// le contiennent (filtres et calques ignorés) et leur coupe verticale. Un espace choisi ouvre son
// détail, est surligné sur la carte et cadré. Tout texte venu des données passe par escapeHtml.

import { t } from '../i18n.js';
import { state } from '../state.js';
import { makePanelDraggable } from '../ui/PanelDrag.js';
import { escapeHtml } from '../utils/html.js';
import { airspaceProfileRole, layoutCompactProfile } from './AirspaceProfileLayout.js';
import { createMarker } from './MapOverlays.js';
import { getFilterCategory } from './OaciTheme.js';
import * as glRenderer from './VectorGLRenderer.js';

export const AIRSPACE_INSPECTOR_PROFILE_DEFAULT_TOP_FT = 8500;
export const AIRSPACE_INSPECTOR_PROFILE_CAP_FT = 60000;
export const MENU_CLICK_SUPPRESSION_MS = 400;
const DETAIL_DEFAULT_WIDTH_PX = 340;
const DETAIL_GAP_PX = 8;
const WINDOW_MARGIN_PX = 8;
const PROFILE_ZERO_HEIGHT_FT = 100;
const FEET_PER_METRE = 3.28084;
const THIN_BAND_PCT = 7;
const FIT_MAX_ZOOM = 12;
const FIT_DURATION_MS = 600;
const FIT_FALLBACK_MARGIN_PX = 20;
const VERTICAL_PROFILE_DEFAULT_PX = 258;
const HIGHLIGHT_SOURCE = 'airspace-highlight';

export const INSPECTOR_APT_TYPE_LABELS = Object.freeze({
  0: 'Aérodrome militaire', 1: 'Aérodrome', 2: 'Aérodrome civil', 3: 'Civil / militaire', 4: 'Héliport',
  5: 'Aérodrome militaire', 6: 'Terrain ULM', 7: 'Hélipad', 8: 'Base militaire', 9: 'Aéroport', 10: 'Hydrosurface',
  13: 'Fermé / inactif',
});

export const INSPECTOR_FREQ_TYPE_LABELS = Object.freeze({
  0: 'Approche', 4: 'CTAF', 5: 'Départ', 7: 'FIS', 9: 'Sol / pré-vol', 11: 'Info', 12: 'Auto-info', 13: 'Radio',
  14: 'Tour', 15: 'ATIS',
});

const ACTIVATION_FLAGS = Object.freeze([
  ['byNotam', 'NOTAM'], ['onDemand', 'Sur demande'], ['onRequest', 'Sur requête'],
  ['specialAgreement', 'Accord spécial'], ['requestCompliance', 'Contact requis'],
]);

const BADGE_BY_TYPE = Object.freeze({
  PROHIBITED: 'P', RESTRICTED: 'R', DANGER: 'D', ALERT: 'A', WARNING: 'W', TRA: 'T', TSA: 'T', TMZ: 'T', RMZ: 'R',
  CTR: 'C', TMA: 'T', CTA: 'C', SIV: 'SIV', LTA: 'LTA', ATZ: 'A', MATZ: 'M', FIR: 'F', UIR: 'U', AWY: 'A',
});

const RED = '#b32614';
const BLUE = '#1040b0';
const COLOR_BY_TYPE = Object.freeze({
  RESTRICTED: RED, DANGER: RED, PROHIBITED: RED, TRA: RED, TSA: RED, ALERT: RED, WARNING: RED, ADIZ: RED,
  CTR: BLUE, ATZ: BLUE, MATZ: BLUE, TMA: BLUE, CTA: BLUE, TMZ: BLUE, RMZ: BLUE,
  FIR: '#000000', UIR: '#000000', ACC: '#000000', AWY: '#555555',
});
const COLOR_BY_CLASS = Object.freeze({ A: RED, B: RED, D: '#00008b', C: BLUE, E: BLUE, F: BLUE });

const RETICLE_PATHS = 'M4 10L4 4L10 4M20 4L26 4L26 10M26 20L26 26L20 26M10 26L4 26L4 20'
  + 'M15 10L15 12.5M15 17.5L15 20M10 15L12.5 15M17.5 15L20 15';
const RETICLE_SVG = '<svg width="30" height="30" viewBox="0 0 30 30" fill="none" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">'
  + `<path d="${RETICLE_PATHS}" stroke="#0a1622" stroke-width="4" stroke-opacity="0.55"/>`
  + `<path d="${RETICLE_PATHS}" stroke="#00c8ff" stroke-width="2"/></svg>`;


const text = (value) => (value === null || value === undefined ? '' : String(value).trim());
const props = (feature) => feature?.properties ?? {};

// --- Fonctions pures : clé, couleur, textes des limites et des fréquences ---

export function _airspaceFeatureKey(feature) {
  const p = props(feature);
  return [p._id ?? feature?.id, p.name, p.type, p.class, p.lowerLimit, p.upperLimit].map((part) => text(part)).join('|');
}

export function _airspaceMapColor(feature) {
  const p = props(feature);
  return text(p._lc) || text(p._fc) || COLOR_BY_TYPE[text(p.type).toUpperCase()]
    || COLOR_BY_CLASS[text(p.class).toUpperCase()] || '#aaaaaa';
}

// rgb(r,g,b) et #rrggbb reçoivent une transparence ; tout autre texte reste tel quel.
export function colorWithAlpha(color, alpha) {
  const rgb = /^rgb\(\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*\)$/i.exec(color);
  if (rgb) return `rgba(${rgb[1]},${rgb[2]},${rgb[3]},${alpha})`;
  const hex = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(color);
  if (hex) return `rgba(${hex.slice(1).map((part) => parseInt(part, 16)).join(',')},${alpha})`;
  return color;
}

function colorStyle(feature) {
  const color = _airspaceMapColor(feature);
  return [
    `--airspace-color:${color}`, `--airspace-color-soft:${colorWithAlpha(color, 0.12)}`,
    `--airspace-color-mid:${colorWithAlpha(color, 0.32)}`, `--airspace-color-strong:${colorWithAlpha(color, 0.58)}`,
  ].join(';');
}

const decimalComma = (value) => String(value).replace('.', ',');

export function _formatVerticalLimitForInspector(limit) {
  const value = text(limit);
  if (!value) return '';
  if (/^SFC$/i.test(value)) return 'Surface';
  const level = /^FL\s*(\d+)$/i.exec(value);
  if (level) return `FL${Number(level[1])}`;
  const relative = /^(\d+(?:\.\d+)?)\s*ASFC$/i.exec(value);
  if (relative) return `${relative[1]} ft AGL`;
  const absolute = /^(\d+(?:\.\d+)?)(?:\s*AMSL)?$/i.exec(value);
  if (absolute) return `${decimalComma(absolute[1])} ft`;
  return value;
}

export function _parseAirspaceLimitForInspectorProfile(limit, fallback, bound) {
  const value = text(limit).toUpperCase().replace(/\s+/g, ' ');
  if (!value) return fallback;
  if (['SFC', 'GND', 'GROUND'].includes(value)) return 0;
  if (['UNL', 'UNLIMITED'].includes(value)) return AIRSPACE_INSPECTOR_PROFILE_CAP_FT;
  const level = /^FL ?(\d+)/.exec(value);
  if (level) return Number(level[1]) * 100;
  const number = /(\d+(?:[.,]\d+)?)/.exec(value);
  if (!number) return fallback;
  let feet = Number(number[1].replace(',', '.'));
  const words = new Set(value.split(/[^A-Z]+/).filter(Boolean));
  if (words.has('M') && !['AMSL', 'ASFC', 'AGL', 'AAL', 'FT'].some((word) => words.has(word))) feet *= FEET_PER_METRE;
  const aboveGround = ['ASFC', 'AGL', 'AAL'].some((word) => words.has(word));
  if (bound === 'lower' && aboveGround && feet <= 1) return 0;
  return feet;
}

function compactLimitLabel(limitText, valueFt) {
  if (limitText === 'Surface') return 'SFC';
  const level = /^FL(\d+)$/.exec(limitText);
  if (level) return limitText;
  const feet = /^([\d.,]+) ft$/.exec(limitText);
  if (feet) return decimalComma(feet[1]);
  if (limitText) return limitText;
  if (!Number.isFinite(valueFt)) return '--';
  if (valueFt <= 0) return 'SFC';
  if (valueFt >= 5000 && valueFt % 100 === 0) return `FL${valueFt / 100}`;
  return String(Math.round(valueFt));
}

export function formatFrequencyValue(value) {
  const number = Number(value);
  if (text(value) === '' || !Number.isFinite(number)) return text(value);
  return number.toFixed(3).replace('.', ',');
}

const frequencyName = (frequency) => text(frequency?.name) || INSPECTOR_FREQ_TYPE_LABELS[frequency?.type]
  || t('airport.inspector.frequency');
const primaryFirst = (list) => [...list].sort((a, b) => Number(Boolean(b?.primary)) - Number(Boolean(a?.primary)));

// Lignes de fréquence d'une carte : la VHF civile d'abord, l'UHF militaire seulement à défaut.
export function airspaceFrequencyRows(properties, max = 2) {
  const list = properties?.frequencies;
  let rows = Array.isArray(list)
    ? primaryFirst(list).map((frequency) => ({ name: frequencyName(frequency), value: text(frequency?.value) }))
    : [{ name: t('airport.inspector.frequency'), value: text(properties?.frequency) }];
  const seen = new Set();
  rows = rows.filter((row) => row.value && !seen.has(row.value) && seen.add(row.value));
  const civil = rows.filter((row) => Number(row.value) >= 118 && Number(row.value) < 137);
  return (civil.length ? civil : rows).slice(0, max);
}

const slotTime = (slot, edge) => {
  if (edge === 'start' && slot?.sunrise) return 'SR';
  if (edge === 'end' && slot?.sunset) return 'SS';
  return text(edge === 'start' ? slot?.startTime : slot?.endTime);
};

export function _airspaceHoursText(schedule) {
  if (!schedule || typeof schedule !== 'object') return '';
  const slots = Array.isArray(schedule.operatingHours) ? schedule.operatingHours : [];
  const remarks = text(schedule.remarks);
  if (!slots.length) return remarks;
  if (slots.length >= 7 && slots.every((slot) => slot?.sunrise && slot?.sunset)) return 'HJ';
  if (slots.length >= 7 && slots.every((slot) => text(slot?.startTime) === '00:00' && text(slot?.endTime) === '00:00'
    && !slot?.sunrise && !slot?.sunset)) return 'H24';
  const days = t('airport.inspector.days').split(',');
  const listed = slots.map((slot) => `${days[slot?.dayOfWeek] ?? ''} ${slotTime(slot, 'start')}–${slotTime(slot, 'end')}`.trim())
    .join(', ');
  return remarks ? `${listed} · ${remarks}` : listed;
}

function frenchDate(value) {
  const date = new Date(value);
  return Number.isFinite(date.getTime()) ? date.toLocaleDateString('fr-FR', { dateStyle: 'short' }) : text(value);
}

function airspaceSymbol(p) {
  const cls = text(p.class);
  if (cls) return cls.slice(0, 3);
  const typeLetters = text(p.type).replace(/[^A-Za-z0-9]/g, '').slice(0, 3);
  return typeLetters || 'ASP';
}

const airspaceTitle = (p) => text(p.name) || text(p.type) || t('airport.inspector.airspace');

function airspaceBadge(p) {
  const cls = text(p.class);
  if (cls) return cls.slice(0, 2);
  return BADGE_BY_TYPE[text(p.type).toUpperCase()] ?? airspaceSymbol(p).charAt(0);
}

function bandText(p) {
  const floor = _formatVerticalLimitForInspector(p.lowerLimit);
  const ceiling = _formatVerticalLimitForInspector(p.upperLimit);
  if (!floor && !ceiling) return '';
  return `${floor || '?'} - ${ceiling || '?'}`;
}

function profileLimits(p) {
  const read = (limit, fallback, bound) => {
    const value = _parseAirspaceLimitForInspectorProfile(limit, fallback, bound);
    return Math.min(Math.max(Number.isFinite(value) ? value : fallback, 0), AIRSPACE_INSPECTOR_PROFILE_CAP_FT);
  };
  let lowerFt = read(p.lowerLimit, 0, 'lower');
  let upperFt = read(p.upperLimit, AIRSPACE_INSPECTOR_PROFILE_DEFAULT_TOP_FT, 'upper');
  if (upperFt < lowerFt) [lowerFt, upperFt] = [upperFt, lowerFt];
  if (upperFt === lowerFt) upperFt = Math.min(lowerFt + PROFILE_ZERO_HEIGHT_FT, AIRSPACE_INSPECTOR_PROFILE_CAP_FT);
  return { lowerFt, upperFt };
}

const roleOf = (feature) => airspaceProfileRole(props(feature).class, props(feature).type);

// Ordre des cartes : celles que la colonne dessine (base puis spéciales, par plancher puis plafond).
function orderedDrawnAirspaces(airspaces) {
  const rank = { base: 0, special: 1 };
  return airspaces
    .filter((feature) => roleOf(feature) !== 'info')
    .map((feature, order) => ({ feature, order, role: roleOf(feature), ...profileLimits(props(feature)) }))
    .sort((a, b) => rank[a.role] - rank[b.role] || a.lowerFt - b.lowerFt || a.upperFt - b.upperFt || a.order - b.order)
    .map(({ feature }) => feature);
}

// --- Balisage ---

const attr = (value) => escapeHtml(value);

function frequencyRowsHtml(rows) {
  if (!rows.length) return '';
  return `<span class="airspace-inspector-freqs">${rows.map((row) => `<span class="airspace-inspector-freq">`
    + `<span class="airspace-inspector-freq-name">${escapeHtml(row.name)}</span>`
    + `<span class="airspace-inspector-freq-value">${escapeHtml(formatFrequencyValue(row.value))}</span></span>`).join('')}</span>`;
}

function airspaceCardHtml(feature, { selected, detailed, maxFrequencies }) {
  const p = props(feature);
  const classes = ['airspace-inspector-card', 'airspace-inspector-airspace'];
  if (selected) classes.push('selected');
  if (detailed) classes.push('detailed');
  const band = bandText(p);
  return `<div class="${classes.join(' ')}" tabindex="0" role="button" data-airspace-key="${attr(_airspaceFeatureKey(feature))}"`
    + ` style="${attr(colorStyle(feature))}">`
    + `<span class="airspace-inspector-symbol">${escapeHtml(airspaceSymbol(p))}</span>`
    + '<span class="airspace-inspector-main">'
    + `<span class="airspace-inspector-title">${escapeHtml(airspaceTitle(p))}</span>`
    + (band ? `<span class="airspace-inspector-band">${escapeHtml(band)}</span>` : '')
    + frequencyRowsHtml(airspaceFrequencyRows(p, maxFrequencies))
    + '</span><span class="airspace-inspector-chevron" aria-hidden="true">›</span></div>';
}

function airportCardHtml(feature, index) {
  const source = feature?._sourceProperties ?? props(feature);
  const normalised = props(feature);
  const pick = (...keys) => {
    for (const key of keys) {
      const value = text(source[key] ?? normalised[key]);
      if (value) return value;
    }
    return '';
  };
  const codes = [...new Set([pick('icaoCode', 'icao'), pick('iataCode'), pick('altIdentifier')].filter(Boolean))];
  const symbol = (codes.join('') || 'AD').slice(0, 4);
  const name = pick('name') || t('airport.aptType.airport');
  const elevation = source.elevation ?? normalised.elevation;
  let elevationFt = null;
  if (elevation !== null && elevation !== undefined) {
    const value = Number(typeof elevation === 'object' ? elevation.value : elevation);
    const unit = typeof elevation === 'object' ? elevation.unit : (normalised.elevationUnit === 'ft' ? 1 : 0);
    if (Number.isFinite(value)) elevationFt = Math.round(unit === 1 ? value : value * FEET_PER_METRE);
  }
  const typeLabel = INSPECTOR_APT_TYPE_LABELS[Number(source.type ?? normalised.type)] ?? '';
  const facts = [codes.length ? `IDENT ${codes.join(' · ')}` : '', elevationFt !== null ? `ÉLÉVATION ${elevationFt} ft` : '', typeLabel]
    .filter(Boolean).join(' · ');
  const list = Array.isArray(source.frequencies) ? source.frequencies : [];
  const rows = primaryFirst(list).filter((frequency) => text(frequency?.value)).slice(0, 4)
    .map((frequency) => ({ name: frequencyName(frequency), value: text(frequency.value) }));
  const services = [
    source.private ? t('airport.badge.private') : '', source.ppr ? 'PPR' : '',
    source.skydiveActivity ? t('airport.badge.skydive') : '', source.winchOnly ? t('airport.badge.winch') : '',
  ].filter(Boolean).join(' · ');
  return '<div class="airspace-inspector-card airspace-inspector-airport">'
    + `<span class="airspace-inspector-symbol">${escapeHtml(symbol)}</span>`
    + '<span class="airspace-inspector-main">'
    + `<span class="airspace-inspector-title">${escapeHtml(name)}</span>`
    + (facts ? `<span class="airspace-inspector-band">${escapeHtml(facts)}</span>` : '')
    + frequencyRowsHtml(rows)
    + (services ? `<span class="airspace-inspector-services">${escapeHtml(services)}</span>` : '')
    + `<button type="button" class="btn airspace-inspector-airport-info" data-airport-index="${index}">${escapeHtml(t('devo.airportInfo'))}</button>`
    + '</span></div>';
}

function section(title, body) {
  if (!body) return '';
  const heading = title ? `<div class="airspace-inspector-section-title">${escapeHtml(title)}</div>` : '';
  return `<section class="airspace-inspector-section">${heading}${body}</section>`;
}

export function _airspaceCursorProfileHtml(airspaces, { selectedKeys = new Set(), selectedOnly = false } = {}) {
  const drawn = selectedOnly && selectedKeys.size
    ? airspaces.filter((feature) => selectedKeys.has(_airspaceFeatureKey(feature)))
    : airspaces;
  const slices = drawn.map((feature) => {
    const p = props(feature);
    const { lowerFt, upperFt } = profileLimits(p);
    const key = _airspaceFeatureKey(feature);
    return {
      lowerFt, upperFt, role: roleOf(feature), label: airspaceTitle(p), key, limitText: bandText(p),
      lowerLabel: compactLimitLabel(_formatVerticalLimitForInspector(p.lowerLimit), lowerFt),
      upperLabel: compactLimitLabel(_formatVerticalLimitForInspector(p.upperLimit), upperFt),
      style: colorStyle(feature), badge: airspaceBadge(p), selected: selectedKeys.has(key),
    };
  });
  const { bands } = layoutCompactProfile(slices);
  const bandsHtml = bands.map((band) => {
    const classes = ['airspace-cursor-profile-band', `role-${band.role}`];
    if (band.selected) classes.push('selected');
    if (band.depth > 0) classes.push('nested');
    if (band.overflow) classes.push('overflow');
    if (band.heightPct < THIN_BAND_PCT) classes.push('thin');
    const style = `--profile-bottom:${band.bottomPct.toFixed(2)}%;--profile-height:${band.heightPct.toFixed(2)}%;`
      + `--profile-depth:${band.depth};${band.style}`;
    const title = band.limitText ? `${band.label} · ${band.limitText}` : band.label;
    const badge = band.role === 'base'
      ? `<span class="airspace-cursor-profile-badge${band.badge.length > 1 ? ' wide' : ''}">${escapeHtml(band.badge)}</span>` : '';
    return `<div class="${classes.join(' ')}" style="${attr(style)}" title="${attr(title)}" data-airspace-key="${attr(band.key)}">`
      + (band.showUpper ? `<span class="airspace-cursor-profile-upper">${escapeHtml(band.upperLabel)}</span>` : '')
      + badge
      + (band.showLower ? `<span class="airspace-cursor-profile-lower">${escapeHtml(band.lowerLabel)}</span>` : '')
      + '</div>';
  }).join('');
  const empty = bands.length ? '' : ' airspace-cursor-profile-empty';
  return `<div class="airspace-cursor-profile${empty}"><div class="airspace-cursor-profile-column">${bandsHtml}</div>`
    + '<span class="airspace-cursor-profile-ground">SFC</span></div>';
}

function detailRows(rows) {
  const kept = rows.filter(([, value]) => text(value));
  return kept.map(([label, value]) => '<div class="airspace-inspector-detail-row">'
    + `<span class="airspace-inspector-detail-label">${escapeHtml(label)}</span>`
    + `<span class="airspace-inspector-detail-value">${escapeHtml(value)}</span></div>`).join('');
}

function detailFrequenciesHtml(p) {
  const list = Array.isArray(p.frequencies) ? primaryFirst(p.frequencies) : [];
  const rows = list.length ? list : (text(p.frequency) ? [{ value: p.frequency }] : []);
  return rows.filter((frequency) => text(frequency?.value)).map((frequency) => {
    const notes = [frequency.primary ? t('airport.inspector.primary') : '', text(frequency.remarks).replace(/#/g, ' · ')]
      .filter(Boolean);
    return '<div class="airspace-inspector-detail-row">'
      + `<span class="airspace-inspector-detail-label">${escapeHtml(frequencyName(frequency))}`
      + notes.map((note) => `<small>${escapeHtml(note)}</small>`).join('') + '</span>'
      + `<span class="airspace-inspector-detail-value">${escapeHtml(formatFrequencyValue(frequency.value))}</span></div>`;
  }).join('');
}

export function airspaceDetailHtml(feature, { hiddenByFilter = false } = {}) {
  const p = props(feature);
  const type = text(p.type);
  const cls = text(p.class);
  const kicker = [type && type !== 'OTHER' ? type : '', cls ? `${t('airport.inspector.class')} ${cls}` : '']
    .filter(Boolean).join(' · ') || t('airport.inspector.airspace');
  const alternative = p.sia?.lowerLimitAlternative;
  const activation = ACTIVATION_FLAGS.filter(([flag]) => p[flag] === true).map(([, label]) => label).join(' · ');
  const validity = [p.activeFrom ? `du ${frenchDate(p.activeFrom)}` : '', p.activeUntil ? `au ${frenchDate(p.activeUntil)}` : '']
    .filter(Boolean).join(' ');
  const remarks = text(p.remarks).split('#').map((line) => line.trim()).filter(Boolean)
    .map((line) => `<p>${escapeHtml(line)}</p>`).join('');
  return '<div class="airspace-inspector-detail-head">'
    + `<span class="airspace-inspector-symbol">${escapeHtml(airspaceSymbol(p))}</span>`
    + '<span class="airspace-inspector-main">'
    + `<span class="airspace-inspector-kicker">${escapeHtml(kicker)}</span>`
    + `<span class="airspace-inspector-title">${escapeHtml(airspaceTitle(p))}</span></span>`
    + `<button type="button" class="airspace-inspector-close" data-detail-close title="${attr(t('airport.close'))}"`
    + ` aria-label="${attr(t('airport.close'))}">×</button></div>`
    + '<div class="airspace-inspector-detail-body">'
    + (hiddenByFilter ? `<div class="airspace-inspector-alert">${escapeHtml(t('airport.inspector.hiddenByFilter'))}</div>` : '')
    + section(t('airport.inspector.limits'), detailRows([
      [t('airport.inspector.ceiling'), _formatVerticalLimitForInspector(p.upperLimit)],
      [t('airport.inspector.floor'), _formatVerticalLimitForInspector(p.lowerLimit)],
      [t('airport.inspector.floorAlt'), _formatVerticalLimitForInspector(alternative)],
    ]))
    + section(t('airport.frequencies'), detailFrequenciesHtml(p))
    + section(t('airport.inspector.status'), detailRows([
      [t('airport.inspector.type'), type === 'OTHER' ? '' : type],
      [t('airport.inspector.class'), cls],
      [t('airport.inspector.activation'), activation],
      [t('airport.inspector.hours'), _airspaceHoursText(p.hoursOfOperation)],
      [t('airport.inspector.validity'), validity],
      [t('airport.inspector.country'), p.country],
      [t('airport.inspector.source'), text(p.source) || 'openAIP'],
    ]))
    + section(t('airport.inspector.remarks'), remarks)
    + '</div>';
}

// --- Inspecteur ---

// `overlays` : les requêtes du gestionnaire des surcouches (jeux de données, espaces au point,
// aérodromes près d'un point d'écran, point d'écran → position) ; `chromeSelector` : l'interface
// posée sur la carte, dont les clics ne sont pas des inspections ; `airportRadiusPx` : rayon des
// aérodromes retenus autour du point cliqué.
export function createAirspaceInspector({
  overlays,
  chromeSelector,
  airportRadiusPx,
  pageState = state,
  renderer = glRenderer,
  placeMarker = createMarker,
  openAirportInfo = (feature) => globalThis.window?.openAirportInfoPanel?.(feature),
  now = () => Date.now(),
} = {}) {
  const inspector = {
    active: false,
    panel: null,
    reticle: null,
    result: null,
    selectedKeys: new Set(),
    selectedOnly: false,
    detailKey: null,
    detail: null,
    request: 0,
    suppressUntilMs: 0,
  };
  let listenedContainer = null;

  const doc = () => globalThis.document;
  const currentMap = () => pageState.map ?? null;

  function syncButton() {
    const button = doc()?.getElementById('airspaceInspectorBtn');
    if (!button) return;
    button.classList.toggle('active', inspector.active);
    button.setAttribute('aria-pressed', String(inspector.active));
  }

  function onMapClick(event) {
    if (!inspector.active || now() < inspector.suppressUntilMs) return;
    if (chromeSelector && event.target?.closest?.(chromeSelector)) return;
    event.preventDefault();
    event.stopPropagation();
    const clientPoint = { x: event.clientX, y: event.clientY };
    const position = overlays.clientPointToLatLng(clientPoint);
    if (position) openAt(position, clientPoint);
  }

  function onKeyDown(event) {
    if (event.key !== 'Escape') return;
    if (inspector.active) setAirspaceInspectorMode(false);
    else closeAirspaceInspector();
  }

  function setAirspaceInspectorMode(active) {
    const on = Boolean(active);
    if (on === inspector.active) {
      syncButton();
      return;
    }
    inspector.active = on;
    syncButton();
    const container = currentMap()?.getContainer?.() ?? null;
    container?.classList.toggle('airspace-inspector-mode-cursor', on);
    if (on) {
      container?.addEventListener('click', onMapClick, true);
      listenedContainer = container;
      doc()?.addEventListener('keydown', onKeyDown);
    } else {
      listenedContainer?.removeEventListener('click', onMapClick, true);
      listenedContainer = null;
      doc()?.removeEventListener('keydown', onKeyDown);
      closeAirspaceInspector();
    }
  }

  // Clics ignorés pendant `ms` (une carte d'espace vient d'être déplacée).
  function suppressAirspaceInspectorClicks(ms) {
    inspector.suppressUntilMs = Math.max(inspector.suppressUntilMs, now() + ms);
  }

  function toggleAirspaceInspectorMode() {
    setAirspaceInspectorMode(!inspector.active);
  }

  function openAirspaceInspectorAt(position, clientPoint) {
    if (!position || !Number.isFinite(position.lat) || !Number.isFinite(position.lng)) return undefined;
    // Le clic qui a fermé le menu contextuel n'est pas une nouvelle inspection.
    inspector.suppressUntilMs = now() + MENU_CLICK_SUPPRESSION_MS;
    setAirspaceInspectorMode(true);
    return openAt(position, clientPoint);
  }

  async function openAt(position, clientPoint) {
    inspector.request += 1;
    const request = inspector.request;
    const [aspOutcome, aptOutcome] = await Promise.allSettled([overlays.getDataset('asp'), overlays.getDataset('apt')]);
    // Une inspection plus récente est partie entre-temps : celle-ci ne s'affiche pas.
    if (request !== inspector.request) return;
    const errors = [];
    let airspaces = [];
    if (aspOutcome.status === 'fulfilled') {
      airspaces = overlays._findAirspacesAt(position, aspOutcome.value?.features ?? [], { respectFilters: false });
    } else {
      console.warn('Inspecteur airspace — espaces aériens indisponibles:', aspOutcome.reason);
      errors.push('Espaces aériens indisponibles');
    }
    let airports = [];
    if (aptOutcome.status === 'fulfilled') {
      airports = clientPoint
        ? overlays._findAirportsNearClientPoint(clientPoint, aptOutcome.value, airportRadiusPx)
          .map(({ feature }) => feature)
        : [];
    } else {
      console.warn('Inspecteur airspace — aéroports indisponibles:', aptOutcome.reason);
      errors.push('Aéroports indisponibles');
    }
    inspector.result = { latlng: position, clientPoint, airspaces, airports, errors };
    inspector.selectedKeys = new Set();
    inspector.selectedOnly = false;
    inspector.detailKey = null;
    placeReticle(position);
    if (!inspector.panel) buildPanel();
    refresh();
  }

  function placeReticle(position) {
    if (inspector.reticle) {
      inspector.reticle.setLatLng(position);
      return;
    }
    const map = currentMap();
    if (!map) return;
    inspector.reticle = placeMarker(position, {
      icon: { className: 'airspace-inspector-reticle', html: RETICLE_SVG, iconSize: [30, 30], iconAnchor: [15, 15] },
      interactive: false,
    }).addTo(map);
  }

  function buildPanel() {
    const panel = doc().createElement('aside');
    panel.id = 'airspaceInspectorPanel';
    panel.className = 'airspace-inspector-panel';
    panel.setAttribute('aria-label', t('airport.inspector.aria'));
    panel.innerHTML = '<div class="devo-head">'
      + `<span class="airspace-inspector-head-title">${escapeHtml(t('airport.inspector.airspaces'))}</span>`
      + `<button type="button" class="airspace-inspector-close" title="${attr(t('airport.close'))}"`
      + ` aria-label="${attr(t('airport.close'))}">×</button></div>`
      + '<div class="airspace-inspector-content"><div class="airspace-inspector-profile-slot"></div>'
      + '<div class="airspace-inspector-body"></div></div>';
    panel.querySelector('.devo-head .airspace-inspector-close').addEventListener('click', () => setAirspaceInspectorMode(false));
    panel.addEventListener('click', onPanelClick);
    panel.addEventListener('dblclick', onPanelDoubleClick);
    panel.addEventListener('keydown', onPanelKey);
    // Le détail suit le panneau qu'on déplace.
    panel.addEventListener('pointermove', () => {
      if (panel.classList.contains('panel-dragging')) positionDetail();
    });
    doc().body.appendChild(panel);
    makePanelDraggable(panel, '.devo-head');
    inspector.panel = panel;
  }

  const keyOf = (event) => event.target?.closest?.('[data-airspace-key]')?.getAttribute('data-airspace-key') ?? null;
  const featureByKey = (key) => inspector.result?.airspaces.find((feature) => _airspaceFeatureKey(feature) === key) ?? null;

  function onPanelClick(event) {
    const airportButton = event.target?.closest?.('[data-airport-index]');
    if (airportButton) {
      const feature = inspector.result?.airports[Number(airportButton.getAttribute('data-airport-index'))];
      if (feature) openAirportInfo(feature);
      return;
    }
    const key = keyOf(event);
    if (key !== null) toggleDetail(key);
  }

  function onPanelDoubleClick(event) {
    const key = keyOf(event);
    if (key === null) return;
    inspector.selectedKeys.add(key);
    inspector.selectedOnly = true;
    refresh();
  }

  function onPanelKey(event) {
    if (event.key !== 'Enter' && event.key !== ' ') return;
    const key = keyOf(event);
    if (key === null) return;
    event.preventDefault();
    toggleDetail(key);
  }

  function toggleDetail(key) {
    if (inspector.detailKey === key) {
      inspector.detailKey = null;
      inspector.selectedKeys.delete(key);
    } else {
      inspector.detailKey = key;
      inspector.selectedKeys = new Set([key]);
    }
    if (!inspector.selectedKeys.size) inspector.selectedOnly = false;
    refresh();
    const feature = inspector.detailKey ? featureByKey(inspector.detailKey) : null;
    if (feature) fitFeature(feature);
  }

  function bodyHtml() {
    const { airspaces, airports, errors } = inspector.result;
    const card = (feature, maxFrequencies) => airspaceCardHtml(feature, {
      selected: inspector.selectedKeys.has(_airspaceFeatureKey(feature)),
      detailed: inspector.detailKey === _airspaceFeatureKey(feature),
      maxFrequencies,
    });
    const info = airspaces.filter((feature) => roleOf(feature) === 'info');
    return (errors.length ? `<div class="airspace-inspector-alert">${escapeHtml(errors.join(' · '))}</div>` : '')
      + section(t('airport.inspector.points'), airports.map((feature, index) => airportCardHtml(feature, index)).join(''))
      + section('', orderedDrawnAirspaces(airspaces).map((feature) => card(feature, 2)).join(''))
      + section(t('airport.inspector.flightInfo'), info.map((feature) => card(feature, 3)).join(''))
      + (!airspaces.length && !airports.length
        ? `<div class="airspace-inspector-empty">${escapeHtml(t('airport.inspector.empty'))}</div>` : '');
  }

  function refresh() {
    const panel = inspector.panel;
    if (!panel || !inspector.result) return;
    panel.querySelector('.airspace-inspector-profile-slot').innerHTML = _airspaceCursorProfileHtml(inspector.result.airspaces, {
      selectedKeys: inspector.selectedKeys, selectedOnly: inspector.selectedOnly,
    });
    panel.querySelector('.airspace-inspector-body').innerHTML = bodyHtml();
    renderDetail();
    publishHighlight();
  }

  function renderDetail() {
    const feature = inspector.detailKey ? featureByKey(inspector.detailKey) : null;
    if (!feature) {
      inspector.detail?.remove();
      inspector.detail = null;
      return;
    }
    if (!inspector.detail) {
      const detail = doc().createElement('aside');
      detail.id = 'airspaceInspectorDetail';
      detail.className = 'airspace-inspector-detail';
      detail.setAttribute('aria-label', t('airport.inspector.detail'));
      detail.addEventListener('click', (event) => {
        if (event.target?.closest?.('[data-detail-close]') && inspector.detailKey) toggleDetail(inspector.detailKey);
      });
      doc().body.appendChild(detail);
      inspector.detail = detail;
    }
    const category = props(feature)._fcat ?? getFilterCategory(feature);
    inspector.detail.setAttribute('style', colorStyle(feature));
    inspector.detail.innerHTML = airspaceDetailHtml(feature, { hiddenByFilter: pageState.aspFilters?.[category] !== true });
    positionDetail();
  }

  // À droite du panneau quand il tient dans la fenêtre, sinon à sa gauche ; jamais à moins de 8 px du bord.
  function positionDetail() {
    const { panel, detail } = inspector;
    if (!panel || !detail) return;
    const box = panel.getBoundingClientRect();
    const width = detail.getBoundingClientRect().width || DETAIL_DEFAULT_WIDTH_PX;
    const viewportWidth = globalThis.window?.innerWidth ?? 0;
    let left = box.right + DETAIL_GAP_PX;
    if (left + width > viewportWidth - WINDOW_MARGIN_PX) left = Math.max(WINDOW_MARGIN_PX, box.left - DETAIL_GAP_PX - width);
    detail.style.left = `${Math.round(left)}px`;
    detail.style.top = `${Math.round(box.top)}px`;
    if (box.height > 0) detail.style.maxHeight = `${Math.round(box.height)}px`;
  }

  function publishHighlight() {
    const features = (inspector.result?.airspaces ?? [])
      .filter((feature) => inspector.selectedKeys.has(_airspaceFeatureKey(feature)))
      .map((feature) => ({ type: 'Feature', geometry: feature.geometry, properties: {} }));
    renderer.setSourceData(HIGHLIGHT_SOURCE, { type: 'FeatureCollection', features });
  }

  // Profil vertical ouvert : sa hauteur (variable de style), 258 px quand elle ne se lit pas.
  function verticalProfileHeightPx() {
    const profile = doc()?.getElementById('verticalProfilePanel');
    if (!profile || profile.hidden) return 0;
    const value = parseFloat(globalThis.getComputedStyle?.(profile).getPropertyValue('--profile-height') ?? '');
    return Number.isFinite(value) ? value : VERTICAL_PROFILE_DEFAULT_PX;
  }

  function fitFeature(feature) {
    const box = feature._bbox;
    const engine = currentMap()?.getMaplibreMap?.();
    if (!box || !engine?.fitBounds) return;
    const width = globalThis.window?.innerWidth ?? 0;
    const height = globalThis.window?.innerHeight ?? 0;
    const covers = [inspector.panel, inspector.detail].filter(Boolean).map((element) => element.getBoundingClientRect());
    let left = 0;
    let right = 0;
    if (covers.length && covers.every((rect) => rect.right <= width / 2)) left = Math.max(...covers.map((rect) => rect.right));
    else if (covers.length) right = Math.max(...covers.map((rect) => width - rect.left));
    let padding = { top: 80, bottom: 40 + verticalProfileHeightPx(), left: 40 + left, right: 40 + right };
    if (padding.left + padding.right >= 0.8 * width || padding.top + padding.bottom >= 0.8 * height) {
      padding = { top: FIT_FALLBACK_MARGIN_PX, bottom: FIT_FALLBACK_MARGIN_PX, left: FIT_FALLBACK_MARGIN_PX, right: FIT_FALLBACK_MARGIN_PX };
    }
    const bounds = [[box.minLng, box.minLat], [box.maxLng, box.maxLat]];
    try {
      engine.fitBounds(bounds, { padding, maxZoom: FIT_MAX_ZOOM, duration: FIT_DURATION_MS });
    } catch {
      try {
        engine.fitBounds(bounds, { padding: FIT_FALLBACK_MARGIN_PX, maxZoom: FIT_MAX_ZOOM, duration: FIT_DURATION_MS });
      } catch (error) {
        console.warn('Inspecteur airspace — cadrage impossible:', error);
      }
    }
  }

  function closeAirspaceInspector() {
    // Une inspection encore en route ne rouvre pas ce qui vient d'être fermé.
    inspector.request += 1;
    inspector.panel?.remove();
    inspector.panel = null;
    inspector.detail?.remove();
    inspector.detail = null;
    inspector.reticle?.remove();
    inspector.reticle = null;
    inspector.result = null;
    inspector.selectedKeys = new Set();
    inspector.selectedOnly = false;
    inspector.detailKey = null;
    renderer.setSourceData(HIGHLIGHT_SOURCE, { type: 'FeatureCollection', features: [] });
    if (!inspector.active) doc()?.removeEventListener('keydown', onKeyDown);
  }

  return {
    setAirspaceInspectorMode,
    toggleAirspaceInspectorMode,
    openAirspaceInspectorAt,
    closeAirspaceInspector,
    suppressAirspaceInspectorClicks,
    _openAirspaceInspectorAt: openAt,
    _state: inspector,
  };
}
