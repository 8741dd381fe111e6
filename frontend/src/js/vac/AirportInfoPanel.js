// Fiche d'aérodrome : panneau plein écran, plan vectoriel à gauche, informations de l'objet
// aérodrome à droite (pistes, fréquences, horaires, éphémérides), documents officiels du SIA pour
// les terrains français et boutons des rôles de la route. Une seule fiche à la fois ; un résultat
// asynchrone (plan, NOTAM) n'est appliqué qu'à la fiche qui l'a demandé.

import { getDateLocale, LANGUAGE_CHANGED_EVENT, t } from '../i18n.js';
import {
  getAirportRoles, toggleAlternateAirport, toggleArrivalAirport, toggleDepartureAirport,
} from '../route/RouteManager.js';
import { notamCategoriesHtml, pibHeaderHtml } from '../sia/NotamRender.js';
import { aerodromesFromAeroPib, fetchAeroNotams, isFrenchIcao } from '../sia/SiaFranceManager.js';
import { escapeHtml } from '../utils/html.js';
import { CIVIL_TWILIGHT_DEG, SUN_ALTITUDE_DEG, solarEvent } from '../utils/solar.js';
import { initAirfieldDiagramZoom, loadAirfieldDiagramSvg } from './AirfieldDiagram.js';
import { openVacViewer } from './VacViewer.js';

export const PANEL_ID = 'airportInfoPanel';
export const PANEL_OPENED_EVENT = 'ventrel:airport-panel-opened';
export const PANEL_CLOSED_EVENT = 'ventrel:airport-panel-closed';
export const ROLES_RESOLVED_EVENT = 'ventrel:airport-roles-resolved';

const FEET_PER_METRE = 3.28084;

// --- Tables des codes openAIP ---
// Une entrée « airport. » ou « surface. » est une clé du catalogue ; les autres s'affichent telles quelles.

export const CODE_TABLES = Object.freeze({
  aerodromeType: {
    fallback: 'airport.fallback.type',
    codes: {
      0: 'airport.aptType.military', 1: 'airport.aptType.airfield', 2: 'airport.aptType.civil', 3: 'airport.aptType.joint',
      4: 'airport.aptType.heliport', 5: 'airport.aptType.military', 6: 'airport.aptType.ulm', 7: 'airport.aptType.helipad',
      8: 'airport.aptType.militaryBase', 9: 'airport.aptType.airport', 10: 'airport.aptType.water', 13: 'airport.aptType.closed',
    },
  },
  frequencyType: {
    fallback: 'airport.fallback.frequency',
    codes: {
      0: 'airport.freqType.approach', 1: 'airport.freqType.apron', 2: 'airport.freqType.arrival', 3: 'airport.freqType.centre',
      4: 'CTAF', 5: 'airport.freqType.departure', 6: 'airport.freqType.control', 7: 'FIS', 8: 'Radar',
      9: 'airport.freqType.ground', 10: 'Unicom', 11: 'airport.freqType.info', 12: 'airport.freqType.selfAnnounce',
      13: 'Radio', 14: 'airport.freqType.tower', 15: 'ATIS', 16: 'A/A',
    },
  },
  surface: {
    fallback: 'airport.fallback.surface',
    codes: {
      0: 'surface.asphalt', 1: 'surface.concrete', 2: 'surface.grass', 3: 'surface.gravel', 4: 'surface.earth',
      5: 'surface.sand', 6: 'surface.snow', 7: 'surface.ice', 8: 'surface.water',
    },
  },
  fuel: { fallback: 'airport.fallback.fuel', codes: { 0: 'MOGAS', 1: 'AVGAS 100LL', 3: 'JET A-1', 6: 'UL91' } },
  traffic: { fallback: 'airport.fallback.traffic', codes: { 0: 'VFR', 1: 'IFR' } },
  visualAid: { fallback: 'airport.fallback.aid', codes: { 0: 'airport.visualAid', 1: 'PAPI' } },
  measureUnit: { codes: { 0: 'm', 1: 'ft', 2: 'NM', 3: 'km', 4: 'mi', 5: 'kg', 6: 'FL', 7: 'lb', 8: 'l', 9: 't' } },
  frequencyUnit: { codes: { 0: 'Hz', 1: 'kHz', 2: 'MHz' } },
});

const TURN_KEYS = Object.freeze({ 0: 'airport.turn.right', 1: 'airport.turn.left' });

const ROLE_BUTTONS = Object.freeze([
  Object.freeze({ role: 'departure', key: 'airport.role.departure' }),
  Object.freeze({ role: 'arrival', key: 'airport.role.arrival' }),
  Object.freeze({ role: 'alternate', key: 'airport.role.alternate' }),
]);

const blank = (value) => value === undefined || value === null || String(value).trim() === '';
const text = (value) => (blank(value) ? '' : String(value).trim());
const translated = (entry) => (/^(airport|surface)\./.test(entry) ? t(entry) : entry);

export function codeLabel(tableName, code) {
  const table = CODE_TABLES[tableName];
  if (!table || blank(code)) return '';
  const entry = table.codes[String(code).trim()];
  if (entry !== undefined) return translated(entry);
  return table.fallback ? `${t(table.fallback)} ${String(code).trim()}` : String(code).trim();
}

const listOf = (value) => {
  if (Array.isArray(value)) return value;
  return blank(value) ? [] : [value];
};
const codeList = (tableName, values, separator) => listOf(values).map((code) => codeLabel(tableName, code)).filter(Boolean).join(separator);

// --- Mesures ---

export function formatMeasure(measure) {
  if (measure === undefined || measure === null) return '';
  if (typeof measure !== 'object') return text(measure);
  if (blank(measure.value)) return '';
  const unit = codeLabel('measureUnit', measure.unit);
  if (Number(measure.unit) === 6) return `FL${text(measure.value).padStart(3, '0')}`;
  return unit ? `${text(measure.value)} ${unit}` : text(measure.value);
}

function elevationText(raw, props) {
  const measure = raw.elevation;
  if (measure && typeof measure === 'object' && !blank(measure.value)) {
    const value = Number(measure.value);
    const written = formatMeasure(measure);
    if (Number.isFinite(value) && Number(measure.unit) === 0) return `${written} / ${Math.round(value * FEET_PER_METRE)} ft`;
    if (Number.isFinite(value) && Number(measure.unit) === 1) return `${written} / ${Math.round(value / FEET_PER_METRE)} m`;
    return written;
  }
  if (!blank(props.elevation)) return `${text(props.elevation)} ${text(props.elevationUnit)}`.trim();
  return blank(measure) || typeof measure === 'object' ? '' : text(measure);
}

function declinationText(value) {
  if (blank(value)) return '';
  const degrees = Number(value);
  if (!Number.isFinite(degrees)) return '';
  if (degrees === 0) return '0.0°';
  return `${Math.abs(degrees).toFixed(1)}° ${degrees > 0 ? 'E' : 'W'}`;
}

// --- Lecture de l'objet aérodrome ---

const rawOf = (feature) => feature?._sourceProperties ?? feature?.properties ?? {};

export function featurePosition(feature) {
  const coordinates = feature?.geometry?.coordinates;
  if (!Array.isArray(coordinates)) return null;
  const lng = Number(coordinates[0]);
  const lat = Number(coordinates[1]);
  return Number.isFinite(lat) && Number.isFinite(lng) && !blank(coordinates[0]) && !blank(coordinates[1]) ? { lat, lng } : null;
}

function airportCode(feature) {
  return (text(rawOf(feature).icaoCode) || text(feature?.properties?.icao)).toUpperCase();
}

const isOfficial = (raw) => text(raw.source).startsWith('SIA');

export function sourceLabel(raw) {
  if (!isOfficial(raw)) return t('airport.infoSource');
  const date = /^(\d{4})-(\d{2})-(\d{2})/.exec(text(raw._ventrelAirac));
  return date ? t('airport.source.siaCycle', { airac: `${date[3]}/${date[2]}/${date[1]}` }) : t('airport.source.sia');
}

export function attributionText(raw) {
  if (!isOfficial(raw) || blank(raw._ventrelAttribution)) return '';
  const attribution = text(raw._ventrelAttribution);
  const sentence = attribution.endsWith('.') ? attribution : `${attribution}.`;
  return text(raw.source) === 'SIA+openAIP' ? `${sentence} ${t('airport.source.openaipComplement')}` : sentence;
}

// --- Horaires ---

function dayValue(slot) {
  const start = text(slot?.startTime);
  const end = text(slot?.endTime);
  let hours = '';
  if (start === '00:00' && end === '00:00') hours = 'H24';
  else if (start || end) hours = `${start} - ${end}`.trim();
  const flags = [
    slot?.byNotam ? 'NOTAM' : '',
    slot?.sunrise ? t('airport.hours.sunrise') : '',
    slot?.sunset ? t('airport.hours.sunset') : '',
    slot?.publicHolidaysExcluded ? t('airport.hours.noHolidays') : '',
  ];
  return [hours, ...flags].filter(Boolean).join(' · ');
}

// Lignes { label, value } des horaires : sept jours H24 en une ligne, sinon les jours qui se
// suivent avec la même valeur fusionnés.
export function hoursRows(schedule) {
  const slots = listOf(schedule?.operatingHours)
    .filter((slot) => slot && typeof slot === 'object')
    .map((slot) => ({ day: Number(slot.dayOfWeek), value: dayValue(slot) }))
    .sort((a, b) => (Number.isFinite(a.day) ? a.day : 99) - (Number.isFinite(b.day) ? b.day : 99));
  if (slots.length === 0) return [];
  const days = new Set(slots.map((slot) => slot.day));
  if (slots.length === 7 && days.size === 7 && slots.every((slot) => slot.value === 'H24')) {
    return [{ label: t('airport.hours.everyDay'), value: 'H24' }];
  }
  const names = t('airport.inspector.days').split(',').map((name) => name.trim());
  const dayName = (day) => names[day] || `J${Number.isFinite(day) ? day : ''}`;
  const groups = [];
  for (const slot of slots) {
    const last = groups.at(-1);
    if (last && last.value === slot.value && Number.isInteger(slot.day) && slot.day === last.lastDay + 1) {
      last.lastDay = slot.day;
    } else {
      groups.push({ firstDay: slot.day, lastDay: slot.day, value: slot.value });
    }
  }
  return groups.map((group) => ({
    label: group.firstDay === group.lastDay ? dayName(group.firstDay) : `${dayName(group.firstDay)} – ${dayName(group.lastDay)}`,
    value: group.value || '—',
  }));
}

// --- Éphémérides ---

const two = (value) => String(value).padStart(2, '0');
const utcClock = (date) => (date instanceof Date && Number.isFinite(date.getTime())
  ? `${two(date.getUTCHours())}:${two(date.getUTCMinutes())} Z` : '—');

export function ephemerisRows(position, now = new Date()) {
  if (!position) return [];
  const day = Date.UTC(now.getUTCFullYear(), now.getUTCMonth(), now.getUTCDate());
  const sun = solarEvent(day, position.lat, position.lng, SUN_ALTITUDE_DEG);
  const civil = solarEvent(day, position.lat, position.lng, CIVIL_TWILIGHT_DEG);
  return [
    { label: t('airport.eph.dawn'), value: utcClock(civil?.rise) },
    { label: t('airport.eph.sunrise'), value: utcClock(sun?.rise) },
    { label: t('airport.eph.sunset'), value: utcClock(sun?.set) },
    { label: t('airport.eph.dusk'), value: utcClock(civil?.set) },
  ];
}

// --- Balisage ---

const DASH = '—';
const cell = (value) => (blank(value) ? DASH : escapeHtml(value));

function section(titleKey, body, extraClass = '') {
  if (!body) return '';
  return `<section class="airport-sheet-section${extraClass ? ` ${extraClass}` : ''}">`
    + `<h3 class="airport-sheet-section-title">${escapeHtml(t(titleKey))}</h3>${body}</section>`;
}

function rowsHtml(rows) {
  const kept = rows.filter((row) => !blank(row.value));
  if (kept.length === 0) return '';
  return `<dl class="airport-sheet-rows">${kept.map((row) => `<div class="airport-sheet-row"><dt>${escapeHtml(row.label)}</dt>`
    + `<dd>${escapeHtml(row.value)}</dd></div>`).join('')}</dl>`;
}

function badgesHtml(raw) {
  const badges = [
    codeLabel('aerodromeType', raw.type),
    codeList('traffic', raw.trafficType, ' · '),
    raw.private === true ? t('airport.badge.private') : '',
    raw.ppr === true ? 'PPR' : '',
    raw.skydiveActivity === true ? t('airport.badge.skydive') : '',
    raw.winchOnly === true ? t('airport.badge.winch') : '',
  ].filter(Boolean);
  if (badges.length === 0) return '';
  return `<div class="airport-badges">${badges.map((badge) => `<span class="airport-badge">${escapeHtml(badge)}</span>`).join('')}</div>`;
}

function surfaceText(surface) {
  if (!surface || typeof surface !== 'object') return '';
  const codes = Array.isArray(surface.composition) && surface.composition.length > 0 ? surface.composition : [surface.mainComposite];
  return codeList('surface', codes, ' + ');
}

function headingText(value) {
  if (blank(value) || !Number.isFinite(Number(value))) return '';
  return `${String(Math.round(Number(value))).padStart(3, '0')}°`;
}

function circuitCell(runway) {
  const key = TURN_KEYS[text(runway?.turnDirection)];
  if (!key || blank(runway?.turnDirection)) {
    return `<span class="airport-turn is-unknown" title="${escapeHtml(t('airport.turn.unknownHint'))}">${escapeHtml(t('airport.turn.unknown'))}</span>`;
  }
  const aipText = text(runway?.sia?.circuit?.text);
  const [source, hint] = aipText
    ? ['AIP', `${t('airport.turn.aipHint')} « ${aipText} »`]
    : ['openAIP', t('airport.turn.openaipHint')];
  return `<span class="airport-turn" title="${escapeHtml(hint)}">${escapeHtml(t(key))} `
    + `<small class="airport-turn-source">${source}</small></span>`;
}

function runwayNote(runway) {
  const parts = [
    runway.takeOffOnly === true ? t('runway.takeOffOnly') : '',
    runway.landingOnly === true ? t('runway.landingOnly') : '',
    runway.pilotCtrlLighting === true ? t('runway.pilotLighting') : '',
    codeList('visualAid', runway.visualApproachAids, ' · '),
  ].filter(Boolean);
  return parts.length === 0 ? '' : `${text(runway.designator) || DASH} : ${parts.join(' · ')}`;
}

function runwaysHtml(raw) {
  const runways = listOf(raw.runways).filter((runway) => runway && typeof runway === 'object');
  if (runways.length === 0) return '';
  const head = [t('airport.runway'), t('airport.trueHeadings'), t('airport.dimensions'), t('airport.surface'), 'TORA', 'LDA', t('airport.turnShort')];
  const rows = runways.map((runway) => {
    const main = runway.mainRunway === true
      ? ` <span class="airport-runway-main" title="${escapeHtml(t('airport.mainRunway'))}" aria-label="${escapeHtml(t('airport.mainRunway'))}">★</span>` : '';
    const dimensions = [formatMeasure(runway.dimension?.length), formatMeasure(runway.dimension?.width)].filter(Boolean).join(' × ');
    return '<tr>'
      + `<td class="airport-runway-designator">${cell(runway.designator)}${main}</td>`
      + `<td>${cell(headingText(runway.trueHeading))}</td>`
      + `<td>${cell(dimensions)}</td>`
      + `<td>${cell(surfaceText(runway.surface))}</td>`
      + `<td>${cell(formatMeasure(runway.declaredDistance?.tora))}</td>`
      + `<td>${cell(formatMeasure(runway.declaredDistance?.lda))}</td>`
      + `<td>${circuitCell(runway)}</td></tr>`;
  });
  let html = `<div class="airport-table-wrap"><table class="airport-runways"><thead><tr>${head.map((label) => `<th>${escapeHtml(label)}</th>`).join('')}`
    + `</tr></thead><tbody>${rows.join('')}</tbody></table></div>`;
  if (isOfficial(raw) && runways.some((runway) => runway.source === 'openAIP')) {
    html += `<p class="airport-warning" role="note">${escapeHtml(t('airport.runway.openaipOnly'))}</p>`;
  }
  const notes = runways.map(runwayNote).filter(Boolean);
  if (notes.length > 0) html += `<ul class="airport-runway-notes">${notes.map((note) => `<li>${escapeHtml(note)}</li>`).join('')}</ul>`;
  return html;
}

function frequencyValue(entry) {
  const value = Number(entry.value);
  const written = blank(entry.value) ? '' : (Number.isFinite(value) ? value.toFixed(3) : text(entry.value));
  const unit = codeLabel('frequencyUnit', entry.unit);
  return [written, unit].filter(Boolean).join(' ');
}

function frequenciesHtml(raw) {
  const locale = getDateLocale();
  const entries = listOf(raw.frequencies).filter((entry) => entry && typeof entry === 'object')
    .map((entry) => ({ entry, name: text(entry.name) || codeLabel('frequencyType', entry.type) }))
    .sort((a, b) => Number(b.entry.primary === true) - Number(a.entry.primary === true) || a.name.localeCompare(b.name, locale));
  if (entries.length === 0) return '';
  return `<ul class="airport-frequencies">${entries.map(({ entry, name }) => {
    const detail = [
      entry.primary === true ? t('airport.inspector.primary') : '',
      entry.publicUse === false ? t('airport.restrictedUse') : '',
      text(entry.remarks),
    ].filter(Boolean).join(' · ');
    return `<li class="airport-frequency${entry.primary === true ? ' is-primary' : ''}"><div class="airport-frequency-name">`
      + `<span>${escapeHtml(name)}</span>${detail ? `<small>${escapeHtml(detail)}</small>` : ''}</div>`
      + `<span class="airport-frequency-value">${escapeHtml(frequencyValue(entry))}</span></li>`;
  }).join('')}</ul>`;
}

function hoursHtml(raw) {
  const schedule = raw.hoursOfOperation;
  if (!schedule || typeof schedule !== 'object') return '';
  const remarks = text(schedule.remarks);
  const rows = rowsHtml(hoursRows(schedule));
  return `${remarks ? `<p class="airport-hours-remarks">${escapeHtml(remarks)}</p>` : ''}${rows}`;
}

function contactText(contact) {
  if (contact && typeof contact === 'object') {
    return Object.values(contact).filter((value) => !blank(value) && typeof value !== 'object').map(text).join(' · ');
  }
  return text(contact);
}

function updatedAtText(value) {
  if (blank(value)) return '';
  const date = new Date(value);
  if (Number.isNaN(date.getTime())) return text(value);
  return date.toLocaleString(getDateLocale(), { day: '2-digit', month: '2-digit', year: 'numeric', hour: '2-digit', minute: '2-digit' });
}

function siaHtml(code) {
  return `<section class="airport-sheet-section airport-sia">`
    + `<h3 class="airport-sheet-section-title">${escapeHtml(t('sia.section.title'))}</h3>`
    + '<div class="airport-sia-actions">'
    + `<button type="button" class="btn airport-sia-btn" data-sia-vac>${escapeHtml(t('sia.vac.open'))}</button>`
    + `<button type="button" class="btn airport-sia-btn" data-sia-notam aria-expanded="false" aria-controls="airportNotamZone">`
    + `${escapeHtml(t('sia.notam.aeroButton'))}</button></div>`
    + `<div id="airportNotamZone" class="airport-notam-zone" data-code="${escapeHtml(code)}" hidden></div>`
    + `<p class="airport-sia-source">${escapeHtml(t('sia.section.source'))}</p></section>`;
}

// Silhouette d'avion vue de dessus (balisage fixe, aucune donnée).
const AERODROME_ICON = '<svg viewBox="0 0 24 24" aria-hidden="true" fill="currentColor">'
  + '<path d="M12 2.2c.9 0 1.4 1 1.4 2.2v5.1l7.6 4.4v2l-7.6-2.3v4.5l2.3 1.7v1.5L12 20.3l-3.7 1v-1.5l2.3-1.7v-4.5L3 15.9v-2l7.6-4.4'
  + 'V4.4c0-1.2.5-2.2 1.4-2.2z"/></svg>';

function sheetHtml(feature, now) {
  const raw = rawOf(feature);
  const props = feature?.properties ?? {};
  const position = featurePosition(feature);
  const name = text(raw.name) || text(props.name) || t('airport.aptType.airport');
  const codes = [...new Set([text(raw.icaoCode) || text(props.icao), text(raw.iataCode), text(raw.altIdentifier)].filter(Boolean))];
  const code = airportCode(feature);

  const roles = position ? `<div class="airport-roles" role="group">${ROLE_BUTTONS.map(({ role, key }) => `<button type="button" `
    + `class="airport-role-btn" data-airport-role="${role}" aria-pressed="false">${escapeHtml(t(key))}</button>`).join('')}</div>` : '';
  const head = '<header class="airport-sheet-head" data-ventrel-drag-region>'
    + `<span class="airport-sheet-icon">${AERODROME_ICON}</span>`
    + '<div class="airport-sheet-titles">'
    + `<div class="airport-sheet-kicker">${escapeHtml(t('airport.diagram.kicker'))}</div>`
    + `<h2 class="airport-sheet-name">${escapeHtml(name)}</h2>`
    + `<div class="airport-sheet-codes">${escapeHtml(codes.length > 0 ? codes.join(' · ') : t('airport.noCode'))}</div></div>`
    + `${roles}<button type="button" class="airport-sheet-close" data-airport-close title="${escapeHtml(t('airport.close'))}" `
    + `aria-label="${escapeHtml(t('airport.close'))}">×</button></header>`;

  const diagram = '<section class="airport-sheet-page airport-sheet-diagram"><div class="airport-diagram-card">'
    + '<div class="airport-diagram-toolbar">'
    + `<span class="airport-diagram-title">${escapeHtml(t('airport.diagram.plan'))}</span>`
    + '<span class="airport-diagram-status" aria-live="polite"></span>'
    + `<div class="airport-diagram-zoom" role="group" aria-label="${escapeHtml(t('airport.diagram.zoomAria'))}">`
    + `<button type="button" data-airfield-zoom="out" title="${escapeHtml(t('airport.diagram.zoomOut'))}" aria-label="${escapeHtml(t('airport.diagram.zoomOut'))}">−</button>`
    + `<button type="button" data-airfield-zoom="reset" data-airfield-zoom-label title="${escapeHtml(t('airport.diagram.resetZoom'))}">100 %</button>`
    + `<button type="button" data-airfield-zoom="in" title="${escapeHtml(t('airport.diagram.zoomIn'))}" aria-label="${escapeHtml(t('airport.diagram.zoomIn'))}">+</button>`
    + '</div></div>'
    + `<div class="airfield-diagram-viewport" aria-label="${escapeHtml(t('airport.diagram.aria'))}"></div>`
    + `<p class="airport-diagram-help">${escapeHtml(t('airport.diagram.help'))}</p></div></section>`;

  const summary = rowsHtml([
    { label: t('airport.altitude'), value: elevationText(raw, props) },
    { label: t('airport.declination'), value: declinationText(raw.magneticDeclination) },
    { label: t('airport.fuels'), value: codeList('fuel', raw.services?.fuelTypes, ' · ') },
    { label: t('airport.country'), value: text(raw.country) },
  ]);
  const grid = [
    section('airport.summary', summary),
    section('airport.inspector.hours', hoursHtml(raw)),
    section('airport.eph.title', rowsHtml(ephemerisRows(position, now))),
  ].filter(Boolean).join('');
  const contact = text(contactText(raw.contact));
  const remarks = text(raw.remarks);
  const updated = updatedAtText(raw.updatedAt);
  const attribution = attributionText(raw);

  const info = '<section class="airport-sheet-page airport-sheet-info">'
    + '<div class="airport-info-heading">'
    + `<h3 class="airport-info-title">${escapeHtml(t('airport.infoHeading'))}</h3>`
    + `<span class="airport-source">${escapeHtml(sourceLabel(raw))}</span></div>`
    + (attribution ? `<p class="airport-attribution">${escapeHtml(attribution)}</p>` : '')
    + badgesHtml(raw)
    + section('airport.runways', runwaysHtml(raw))
    + section('airport.frequencies', frequenciesHtml(raw))
    + (grid ? `<div class="airport-sheet-grid">${grid}</div>` : '')
    + section('airport.contact', contact ? `<p class="airport-sheet-text">${escapeHtml(contact)}</p>` : '')
    + section('airport.remarks', remarks ? `<p class="airport-sheet-text">${escapeHtml(remarks)}</p>` : '')
    + (isFrenchIcao(code) ? siaHtml(code) : '')
    + (updated ? `<footer class="airport-sheet-footer">${escapeHtml(`${t('airport.updatedAt')} · ${updated}`)}</footer>` : '')
    + '</section>';

  return `<div class="airport-sheet">${head}<div class="airport-sheet-pages">${diagram}${info}</div></div>`;
}

// --- Fiche ouverte ---

const DEFAULT_SERVICES = Object.freeze({
  loadDiagram: loadAirfieldDiagramSvg,
  initDiagramZoom: initAirfieldDiagramZoom,
  fetchNotams: fetchAeroNotams,
  openVac: openVacViewer,
  getRoles: getAirportRoles,
  toggles: { departure: toggleDepartureAirport, arrival: toggleArrivalAirport, alternate: toggleAlternateAirport },
  now: () => new Date(),
});

export function createAirportInfoPanel(overrides = {}) {
  const services = { ...DEFAULT_SERVICES, ...overrides };
  let current = null;

  const errorText = (error) => text(error?.message ?? error) || String(error);
  // Un service qui lève au lieu de rendre une promesse rompue finit au même endroit.
  const attempt = (run) => {
    try {
      return Promise.resolve(run());
    } catch (error) {
      return Promise.reject(error);
    }
  };

  function refreshRoleButtons(sheet = current) {
    const position = featurePosition(sheet?.feature);
    if (!sheet || !position) return;
    let roles = {};
    try {
      roles = services.getRoles(position) ?? {};
    } catch (error) {
      console.warn('[fiche] rôles de la route illisibles', error);
    }
    for (const button of sheet.element.querySelectorAll('[data-airport-role]')) {
      const active = roles[button.dataset.airportRole] === true;
      button.classList.toggle('active', active);
      button.setAttribute('aria-pressed', String(active));
    }
  }

  function loadDiagram(sheet, { retry = false } = {}) {
    const card = sheet.element.querySelector('.airport-diagram-card');
    const status = card.querySelector('.airport-diagram-status');
    const viewport = card.querySelector('.airfield-diagram-viewport');
    sheet.zoom?.destroy();
    sheet.zoom = null;
    status.textContent = t(retry ? 'airport.diagram.retrying' : 'airport.diagram.loading');
    viewport.setAttribute('aria-busy', 'true');
    viewport.innerHTML = '<div class="airport-diagram-loading"><span class="airport-diagram-spinner" aria-hidden="true"></span>'
      + `<strong>${escapeHtml(t(retry ? 'airport.diagram.querying' : 'airport.diagram.generating'))}</strong>`
      + `<span>${escapeHtml(t('airport.diagram.source'))}</span></div>`;
    const run = (sheet.diagramRun ?? 0) + 1;
    sheet.diagramRun = run;
    attempt(() => services.loadDiagram(sheet.feature)).then((svg) => {
      if (current !== sheet || sheet.diagramRun !== run) return;
      // Texte SVG construit par le module du plan, textes des données déjà échappés.
      viewport.innerHTML = svg;
      viewport.removeAttribute('aria-busy');
      status.textContent = t('airport.diagram.ready');
      sheet.zoom = services.initDiagramZoom(card);
    }, (error) => {
      if (current !== sheet || sheet.diagramRun !== run) return;
      viewport.removeAttribute('aria-busy');
      status.textContent = t('airport.diagram.unavailable');
      viewport.innerHTML = '<div class="airport-diagram-error" role="alert">'
        + `<strong>${escapeHtml(t('airport.diagram.unavailable'))}</strong><span>${escapeHtml(errorText(error))}</span>`
        + `<button type="button" class="btn" data-diagram-retry>${escapeHtml(t('airport.diagram.retry'))}</button></div>`;
    });
  }

  function loadNotams(sheet) {
    const zone = sheet.element.querySelector('.airport-notam-zone');
    const code = zone.dataset.code;
    sheet.notam.loading = true;
    zone.innerHTML = `<p class="airport-notam-status">${escapeHtml(t('sia.notam.loading'))}</p>`;
    attempt(() => services.fetchNotams([code])).then((bulletin) => {
      if (current !== sheet) return;
      const aerodromes = aerodromesFromAeroPib(bulletin);
      const entry = aerodromes.find((aerodrome) => aerodrome.code.trim().toUpperCase() === code) ?? aerodromes[0];
      zone.innerHTML = pibHeaderHtml(bulletin) + notamCategoriesHtml(entry?.categories ?? []);
      sheet.notam = { loaded: true, loading: false };
    }, (error) => {
      if (current !== sheet) return;
      sheet.notam.loading = false;
      zone.innerHTML = `<div class="airport-notam-error" role="alert"><p>${escapeHtml(`${t('sia.notam.error')} : ${errorText(error)}`)}</p>`
        + `<button type="button" class="btn" data-notam-retry>${escapeHtml(t('airport.diagram.retry'))}</button></div>`;
    });
  }

  function toggleNotams(sheet, button) {
    const zone = sheet.element.querySelector('.airport-notam-zone');
    const open = button.getAttribute('aria-expanded') !== 'true';
    button.setAttribute('aria-expanded', String(open));
    button.classList.toggle('active', open);
    zone.hidden = !open;
    if (open && !sheet.notam.loaded && !sheet.notam.loading) loadNotams(sheet);
  }

  function onClick(sheet, event) {
    if (event.target === sheet.element) {
      closeAirportInfoPanel();
      return;
    }
    const target = event.target?.closest?.('button');
    if (!target || !sheet.element.contains(target)) return;
    const position = featurePosition(sheet.feature);
    if (target.hasAttribute('data-airport-close')) {
      closeAirportInfoPanel();
    } else if (target.dataset.airportRole && position) {
      // Le point de la route porte le nom du terrain, comme ceux du formulaire de navigation.
      const name = text(rawOf(sheet.feature).name) || text(sheet.feature?.properties?.name) || airportCode(sheet.feature);
      services.toggles[target.dataset.airportRole]?.(name ? { ...position, name } : position);
      refreshRoleButtons(sheet);
    } else if (target.hasAttribute('data-diagram-retry')) {
      loadDiagram(sheet, { retry: true });
    } else if (target.hasAttribute('data-sia-vac')) {
      services.openVac(airportCode(sheet.feature), text(rawOf(sheet.feature).name) || text(sheet.feature?.properties?.name));
    } else if (target.hasAttribute('data-sia-notam')) {
      toggleNotams(sheet, target);
    } else if (target.hasAttribute('data-notam-retry')) {
      loadNotams(sheet);
    }
  }

  // La visionneuse ouverte par-dessus prend Échap pour elle.
  function onKeyDown(event) {
    if (event.key !== 'Escape' || event.defaultPrevented || !current) return;
    if (current.element.ownerDocument.getElementById('vacViewerOverlay')) return;
    closeAirportInfoPanel();
  }

  function onLanguageChanged() {
    if (!current) return;
    const { feature } = current;
    const scroll = current.element.querySelector('.airport-sheet-info')?.scrollTop ?? 0;
    discard(current);
    current = build(feature);
    const info = current.element.querySelector('.airport-sheet-info');
    if (info) info.scrollTop = scroll;
  }

  function onRolesResolved() {
    refreshRoleButtons();
  }

  function build(feature) {
    const doc = globalThis.document;
    const element = doc.createElement('aside');
    element.id = PANEL_ID;
    element.className = 'airport-info-panel';
    element.setAttribute('aria-label', t('airport.info.aria'));
    element.innerHTML = sheetHtml(feature, services.now());
    const sheet = { feature, element, zoom: null, diagramRun: 0, notam: { loaded: false, loading: false } };
    element.addEventListener('click', (event) => onClick(sheet, event));
    doc.body.append(element);
    current = sheet;
    refreshRoleButtons(sheet);
    loadDiagram(sheet);
    return sheet;
  }

  function discard(sheet) {
    sheet.zoom?.destroy();
    sheet.zoom = null;
    sheet.element.remove();
  }

  function listen(doc, on) {
    const method = on ? 'addEventListener' : 'removeEventListener';
    doc[method]('keydown', onKeyDown);
    doc[method](LANGUAGE_CHANGED_EVENT, onLanguageChanged);
    doc[method](ROLES_RESOLVED_EVENT, onRolesResolved);
  }

  function openAirportInfoPanel(feature, { focus } = {}) {
    closeAirportInfoPanel();
    const doc = globalThis.document;
    const sheet = build(feature);
    listen(doc, true);
    sheet.element.querySelector('[data-airport-close]')?.focus?.({ preventScroll: true });
    if (focus === 'diagram') {
      sheet.element.querySelector('.airport-diagram-card')?.scrollIntoView?.({ behavior: 'smooth', block: 'start' });
    }
    doc.dispatchEvent(new CustomEvent(PANEL_OPENED_EVENT, { detail: { feature } }));
    return sheet.element;
  }

  function closeAirportInfoPanel() {
    const sheet = current;
    if (!sheet) {
      globalThis.document?.getElementById(PANEL_ID)?.remove();
      return;
    }
    current = null;
    const doc = sheet.element.ownerDocument;
    listen(doc, false);
    discard(sheet);
    doc.dispatchEvent(new CustomEvent(PANEL_CLOSED_EVENT));
  }

  return { openAirportInfoPanel, closeAirportInfoPanel, openFeature: () => current?.feature ?? null };
}

const panel = createAirportInfoPanel();

export const { openAirportInfoPanel, closeAirportInfoPanel } = panel;

// Crochet de la page pour ceux qui ne peuvent pas importer la fiche sans cycle (inspecteur de
// la carte, recherche, menu contextuel).
if (globalThis.window) Object.assign(globalThis.window, { openAirportInfoPanel, closeAirportInfoPanel });
