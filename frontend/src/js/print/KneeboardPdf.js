// Pages PDF de la planchette, dessinées en vecteurs avec jsPDF : datacard et log de navigation
// décalé, synthèse radio, METAR/TAF, NOTAM et leur page d'erreur, page VAC d'un terrain. Noir sur
// blanc, police Courier : chaque texte passe par `pdfText` (WinAnsi). Chaque fonction dessine sur la
// page courante et ajoute elle-même des pages A5 quand son contenu déborde. Millimètres.

import { getDateLocale, t } from '../i18n.js';
import {
  A5_MM, airportFrequencies, duration, fuelLine, groupThousands, heading3, infoSectorCount, legTime, litres, pdfText,
  ROLE_KEYS,
} from './KneeboardModel.js';

export const MARGIN = 7;
export const CONTENT_WIDTH = A5_MM.width - 2 * MARGIN;
export const CONTENT_BOTTOM = 203;
export const DIAGRAM_RATIO = 1176 / 1004;
export const DIAGRAM_DPI = 200;
const FOOT_Y = 197;
const UNKNOWN = '____';

export const COLOURS = Object.freeze({
  ink: [20, 24, 31],
  grid: [150, 156, 162],
  muted: [107, 113, 120],
  header: [236, 238, 240],
  report: [40, 44, 51],
  warningFill: [255, 244, 244],
  warningBorder: [220, 160, 160],
  warningText: [170, 60, 70],
  airfieldHeader: [244, 245, 247],
  alternate: [247, 248, 249],
  white: [255, 255, 255],
});

export const CATEGORY_COLOURS = Object.freeze({
  VFR: '#22c55e', MVFR: '#a855f7', IFR: '#ef4444', LIFR: '#b91c1c', unknown: '#94a3b8',
});

// --- Outils -------------------------------------------------------------------------------------

function font(doc, size, style = 'normal') {
  doc.setFont('courier', style);
  doc.setFontSize(size);
}

const colour = (doc, rgb) => doc.setTextColor(rgb[0], rgb[1], rgb[2]);
const stroke = (doc, rgb, width = 0.2) => {
  doc.setDrawColor(rgb[0], rgb[1], rgb[2]);
  doc.setLineWidth(width);
};
const fill = (doc, rgb) => doc.setFillColor(rgb[0], rgb[1], rgb[2]);

function hexRgb(hex) {
  const value = Number.parseInt(hex.slice(1), 16);
  return [(value >> 16) & 255, (value >> 8) & 255, value & 255];
}

// Trop large pour sa case : raccourci d'un caractère à la fois par la fin.
export function fitText(doc, value, width) {
  let text = pdfText(value);
  while (text.length > 0 && doc.getTextWidth(text) > width) text = text.slice(0, -1);
  return text;
}

function write(doc, value, x, y, options) {
  const text = pdfText(value);
  if (text) doc.text(text, x, y, options);
}

const wrap = (doc, value, width) => doc.splitTextToSize(pdfText(value), width);

function newPage(doc) {
  doc.addPage([A5_MM.width, A5_MM.height], 'portrait');
}

const roleLabel = (role) => t(ROLE_KEYS[role] ?? ROLE_KEYS.enroute);
const finite = (value) => typeof value === 'number' && Number.isFinite(value);

// Bande encadrée découpée en cases (fractions de la largeur) : libellé en haut, valeur en bas.
function band(doc, y, height, cells) {
  stroke(doc, COLOURS.ink, 0.3);
  doc.rect(MARGIN, y, CONTENT_WIDTH, height);
  let x = MARGIN;
  cells.forEach((cell, index) => {
    const width = CONTENT_WIDTH * cell.fraction;
    if (index > 0) {
      stroke(doc, COLOURS.grid);
      doc.line(x, y, x, y + height);
    }
    font(doc, 5.5);
    colour(doc, COLOURS.muted);
    write(doc, cell.label, x + 1.5, y + 3.2);
    if (cell.value) {
      font(doc, 7.5, cell.bold ? 'bold' : 'normal');
      colour(doc, COLOURS.ink);
      write(doc, fitText(doc, cell.value, width - 3), x + 1.5, y + height - 2.2);
    }
    x += width;
  });
}

// --- Datacard -----------------------------------------------------------------------------------

export const LOG_COLUMNS = Object.freeze([7, 28, 12, 12, 11, 12, 12, 12, 28]);
const LOG_HEADERS = ['#', 'WAYPOINT', 'ALT', 'Hdg°M', 'Dist', 'ETE', 'ETO', 'ATO', 'NOTES'];

export function logRowHeight(y, rows) {
  return Math.min(7, Math.max(4.5, (A5_MM.height - 15 - 5 - y) / rows));
}

function columnEdges() {
  const edges = [MARGIN];
  for (const width of LOG_COLUMNS) edges.push(edges[edges.length - 1] + width);
  return edges;
}

// Flèche du dégagement : trait vertical, coude vers la droite, triangle plein (« ↳ » manque à la police).
function alternateArrow(doc, cx, cy) {
  stroke(doc, COLOURS.muted, 0.3);
  doc.line(cx - 1.2, cy - 1.6, cx - 1.2, cy);
  doc.line(cx - 1.2, cy, cx + 0.6, cy);
  fill(doc, COLOURS.muted);
  doc.triangle(cx + 0.6, cy - 0.9, cx + 0.6, cy + 0.9, cx + 1.8, cy, 'F');
}

function drawNavigationLog(doc, model, top) {
  const edges = columnEdges();
  const waypoints = model.waypoints ?? [];
  const hasAlternate = Boolean(model.altnLeg);
  const rows = Math.max(1, waypoints.length + (hasAlternate ? 1 : 0));
  const rowHeight = logRowHeight(top, rows);
  const half = rowHeight / 2;
  const chevron = half / 2;
  const bodyTop = top + 5;
  const bottom = bodyTop + rows * rowHeight;
  const split = edges[2];
  const [legStart, legEnd] = [edges[2], edges[6]];

  // En-tête
  fill(doc, COLOURS.header);
  doc.rect(MARGIN, top, CONTENT_WIDTH, 5, 'F');
  font(doc, 6, 'bold');
  colour(doc, COLOURS.muted);
  LOG_HEADERS.forEach((header, index) => {
    const left = index === 1 || index === 8;
    write(doc, header, left ? edges[index] + 1.2 : (edges[index] + edges[index + 1]) / 2, top + 3.5, left ? undefined : { align: 'center' });
  });

  // Rang du dégagement grisé sur ses cases de point.
  if (hasAlternate) {
    const rowTop = bodyTop + (rows - 1) * rowHeight;
    fill(doc, COLOURS.alternate);
    doc.rect(edges[0], rowTop, edges[2] - edges[0], rowHeight, 'F');
    doc.rect(edges[6], rowTop, edges[9] - edges[6], rowHeight, 'F');
  }

  // Séparateurs de colonnes ; entre WAYPOINT et ALT, seulement les bouts d'un demi-rang.
  stroke(doc, COLOURS.grid);
  edges.slice(1, -1).forEach((x) => {
    if (x === split) {
      doc.line(x, top, x, bodyTop + half);
      doc.line(x, bottom - half, x, bottom);
    } else {
      doc.line(x, top, x, bottom);
    }
  });
  doc.line(MARGIN, bodyTop, MARGIN + CONTENT_WIDTH, bodyTop);
  for (let row = 1; row < rows; row += 1) {
    const y = bodyTop + row * rowHeight;
    doc.line(edges[0], y, split - chevron, y);
    doc.line(edges[6], y, edges[9], y);
  }
  for (let row = 0; row < rows; row += 1) {
    const y = bodyTop + row * rowHeight + half;
    doc.line(legStart, y, legEnd, y);
  }

  const rowsData = waypoints.map((waypoint) => ({ waypoint, alternate: false }));
  if (hasAlternate) {
    rowsData.push({
      waypoint: { name: model.altn?.icao || model.altn?.name || 'ALTN', vors: model.altnVors ?? [] },
      leg: model.altnLeg,
      alternate: true,
    });
  }
  const twoNotes = rowHeight >= 6.5;
  rowsData.forEach(({ waypoint, alternate, leg }, index) => {
    const centre = bodyTop + index * rowHeight + half;
    font(doc, 7);
    if (alternate) {
      alternateArrow(doc, (edges[0] + edges[1]) / 2, centre);
    } else {
      colour(doc, COLOURS.muted);
      write(doc, String(waypoint.idx ?? index + 1), (edges[0] + edges[1]) / 2, centre + 1.2, { align: 'center' });
    }
    colour(doc, COLOURS.ink);
    write(doc, fitText(doc, waypoint.name, LOG_COLUMNS[1] - 3), edges[1] + 1.2, centre + 1.2);
    const notes = (waypoint.vors ?? []).slice(0, twoNotes ? 2 : 1);
    font(doc, 5.6);
    colour(doc, COLOURS.report);
    notes.forEach((note, line) => {
      const y = centre + 1 + (line - (notes.length - 1) / 2) * 2.6;
      write(doc, fitText(doc, note, LOG_COLUMNS[8] - 2), edges[8] + 1, y);
    });

    // Cases de branche, centrées sur la ligne entre deux points.
    const legValues = alternate ? leg : index > 0 ? waypoint : null;
    if (!legValues) return;
    const line = bodyTop + index * rowHeight;
    const cells = [
      [2, alternate || !finite(legValues.legAltFt) ? '' : String(legValues.legAltFt), 'normal'],
      [3, finite(legValues.hdg) ? heading3(legValues.hdg) : '', 'bold'],
      [4, finite(legValues.distNm) ? String(Math.round(legValues.distNm)) : '', 'normal'],
      [5, legTime(legValues.eteMin), 'normal'],
    ];
    for (const [column, value, style] of cells) {
      font(doc, 7, style);
      colour(doc, COLOURS.ink);
      write(doc, value, (edges[column] + edges[column + 1]) / 2, line + 1.2, { align: 'center' });
    }
    stroke(doc, COLOURS.grid);
    doc.line(split, line - half, split - chevron, line);
    doc.line(split - chevron, line, split, line + half);
  });

  stroke(doc, COLOURS.ink, 0.3);
  doc.rect(MARGIN, top, CONTENT_WIDTH, bottom - top);
  return bottom;
}

// Notes COM et REP ; une note réduite à son mot seul ne dit rien.
export function annotationNotes(model) {
  const notes = [];
  for (const item of model.freqs ?? []) {
    const parts = [item.label, item.freq, item.note ? `(${item.note})` : ''].filter(Boolean);
    if (parts.length > 0) notes.push(`COM ${parts.join(' ')}`);
  }
  for (const item of model.reps ?? []) {
    const parts = [item.code, item.label, item.note ? `(${item.note})` : ''].filter(Boolean);
    if (parts.length > 0) notes.push(`REP ${parts.join(' ')}`);
  }
  return notes;
}

export function drawDatacard(doc, model) {
  let y = 7;
  // Bande 1 : DATA/CARD, NAV, DATE.
  fill(doc, COLOURS.header);
  doc.rect(MARGIN, y, 22, 11, 'F');
  stroke(doc, COLOURS.ink, 0.3);
  doc.rect(MARGIN, y, CONTENT_WIDTH, 11);
  stroke(doc, COLOURS.grid);
  doc.line(MARGIN + 22, y, MARGIN + 22, y + 11);
  doc.line(MARGIN + CONTENT_WIDTH - 34, y, MARGIN + CONTENT_WIDTH - 34, y + 11);
  font(doc, 7.5, 'bold');
  colour(doc, COLOURS.ink);
  write(doc, 'DATA', MARGIN + 11, y + 4.6, { align: 'center' });
  write(doc, 'CARD', MARGIN + 11, y + 8.6, { align: 'center' });
  font(doc, 6);
  colour(doc, COLOURS.muted);
  write(doc, 'NAV', MARGIN + 24, y + 3.5);
  write(doc, 'DATE', MARGIN + CONTENT_WIDTH - 32, y + 3.5);
  font(doc, 8.5, 'bold');
  colour(doc, COLOURS.ink);
  write(doc, fitText(doc, model.navName, CONTENT_WIDTH - 22 - 34 - 4), MARGIN + 24, y + 8.6);
  font(doc, 8);
  write(doc, model.date, MARGIN + CONTENT_WIDTH - 32, y + 8.6);
  y += 11;

  band(doc, y, 9, [
    { label: t('kb.dc.aircraft'), fraction: 0.5, value: [model.immat, model.type].filter(Boolean).join('  '), bold: true },
    { label: t('kb.dc.pilot'), fraction: 0.5, value: model.pilot },
  ]);
  y += 9;
  band(doc, y, 9, [
    { label: t('kb.dc.gsTitle'), fraction: 0.5, value: fuelLine({ gsKt: model.gsAvgKt, burnLph: model.fuel?.consoLph, headwindKt: model.headwindKt }), bold: true },
    { label: t('kb.dc.srTitle'), fraction: 0.25, value: model.sr, bold: true },
    { label: t('kb.dc.ssTitle'), fraction: 0.25, value: model.ss, bold: true },
  ]);
  y += 9;
  band(doc, y, 9, ['M/R', 'TAXI', 'T/O', 'LDG', 'STOP'].map((label) => ({ label, fraction: 0.2 })));
  y += 9;

  // Tableau des terrains.
  const widths = [16, 22, 24, 24, 24, 24];
  const xs = [MARGIN];
  for (const width of widths) xs.push(xs[xs.length - 1] + width);
  fill(doc, COLOURS.header);
  doc.rect(MARGIN, y, CONTENT_WIDTH, 5, 'F');
  font(doc, 6, 'bold');
  colour(doc, COLOURS.muted);
  [t('kb.dc.terr'), 'ICAO', 'GND', 'TWR', 'ATIS', 'RWY'].forEach((header, index) => {
    write(doc, header, (xs[index] + xs[index + 1]) / 2, y + 3.5, { align: 'center' });
  });
  const rows = [['DEP', model.dep], ['ARR', model.arr], ['ALTN', model.altn]];
  rows.forEach(([label, row], index) => {
    const top = y + 5 + index * 6;
    const values = [label, row?.icao, row?.gnd, row?.twr, row?.atis, row?.rwy];
    values.forEach((value, column) => {
      font(doc, 7, column === 1 ? 'bold' : 'normal');
      colour(doc, column === 0 ? COLOURS.muted : COLOURS.ink);
      write(doc, fitText(doc, value ?? '', widths[column] - 1.5), (xs[column] + xs[column + 1]) / 2, top + 4.1, { align: 'center' });
    });
  });
  stroke(doc, COLOURS.grid);
  for (let index = 1; index < 4; index += 1) doc.line(MARGIN, y + 5 + (index - 1) * 6, MARGIN + CONTENT_WIDTH, y + 5 + (index - 1) * 6);
  xs.slice(1, -1).forEach((x) => doc.line(x, y, x, y + 23));
  stroke(doc, COLOURS.ink, 0.3);
  doc.rect(MARGIN, y, CONTENT_WIDTH, 23);
  y += 23;

  y = drawNavigationLog(doc, model, y + 2) + 2;

  const notes = annotationNotes(model);
  if (notes.length > 0 && y < 190) {
    font(doc, 6);
    colour(doc, COLOURS.muted);
    write(doc, 'NOTES', MARGIN, y + 2.5);
    font(doc, 6.5);
    colour(doc, COLOURS.ink);
    const lines = wrap(doc, notes.join('   ·   '), CONTENT_WIDTH);
    let line = y + 5.5;
    for (const text of lines) {
      if (line > FOOT_Y - 1) break;
      doc.text(text, MARGIN, line);
      line += 3;
    }
  }

  // Pied.
  fill(doc, COLOURS.header);
  doc.rect(MARGIN, FOOT_Y, CONTENT_WIDTH, 6, 'F');
  stroke(doc, COLOURS.ink, 0.3);
  doc.rect(MARGIN, FOOT_Y, CONTENT_WIDTH, 6);
  font(doc, 7, 'bold');
  colour(doc, COLOURS.ink);
  const totals = model.totals ?? {};
  const distanceText = finite(totals.distNm) ? groupThousands(totals.distNm) : UNKNOWN;
  const timeText = finite(totals.timeMin) && totals.timeMin > 0 ? duration(totals.timeMin) : UNKNOWN;
  write(doc, `TOTAL ${distanceText} NM · ${timeText} ${model.windOn ? t('kb.dc.withWind') : t('kb.dc.noWind')}`, MARGIN + 1.5, FOOT_Y + 4.1);
  const fuel = model.fuel ?? {};
  const right = `MIN ${litres(fuel.minL) || UNKNOWN} · FOB ${litres(fuel.fobL) || UNKNOWN} · ${t('kb.dc.enduranceShort')} ${duration(fuel.autonMin) || UNKNOWN}`;
  write(doc, right, MARGIN + CONTENT_WIDTH - 1.5, FOOT_Y + 4.1, { align: 'right' });
}

// --- Radio --------------------------------------------------------------------------------------

// Synthèse radio : terrains du document avec fréquences, SIV et zones traversés.
export function radioSynthesis(model) {
  const airports = (model.airfields ?? [])
    .map((airfield) => ({ airfield, freqs: airportFrequencies(airfield.feature) }))
    .filter((entry) => entry.freqs.length > 0);
  const info = model.routeAsp?.info ?? [];
  const zones = model.routeAsp?.zones ?? [];
  return { airports, info, zones, hasContent: airports.length + info.length + zones.length > 0 };
}

const plural = (count, one, many) => t(count > 1 ? many : one, { n: count });

export function drawRadioPage(doc, synthesis) {
  let y;
  const header = () => {
    font(doc, 9, 'bold');
    colour(doc, COLOURS.ink);
    write(doc, t('kb.pdf.freqTitle'), MARGIN, 11);
    font(doc, 5.5);
    colour(doc, COLOURS.muted);
    write(doc, t('kb.freq.pdfSub'), MARGIN + CONTENT_WIDTH, 11, { align: 'right' });
    stroke(doc, COLOURS.ink, 0.5);
    doc.line(MARGIN, 12.5, MARGIN + CONTENT_WIDTH, 12.5);
    y = 16.5;
  };
  let firstInSection = true;
  const room = (height) => {
    if (y + height <= CONTENT_BOTTOM) return;
    newPage(doc);
    header();
    firstInSection = true;
  };
  const section = (title, counter) => {
    room(14);
    font(doc, 7, 'bold');
    colour(doc, COLOURS.ink);
    write(doc, title, MARGIN, y + 3);
    font(doc, 6);
    colour(doc, COLOURS.muted);
    write(doc, counter, MARGIN + CONTENT_WIDTH, y + 3, { align: 'right' });
    stroke(doc, COLOURS.ink, 0.35);
    doc.line(MARGIN, y + 4.5, MARGIN + CONTENT_WIDTH, y + 4.5);
    y += 6;
    firstInSection = true;
  };
  const separator = () => {
    if (!firstInSection) {
      stroke(doc, COLOURS.grid, 0.1);
      doc.line(MARGIN, y, MARGIN + CONTENT_WIDTH, y);
      y += 0.8;
    }
    firstInSection = false;
  };
  header();
  const columnWidth = (CONTENT_WIDTH - 6) / 2;

  if (synthesis.airports.length > 0) {
    section(t('kb.freq.pdfAirports'), plural(synthesis.airports.length, 'kb.airfields.one', 'kb.airfields.many'));
    for (const { airfield, freqs } of synthesis.airports) {
      room(4.6 + 5);
      separator();
      font(doc, 7.5, 'bold');
      colour(doc, COLOURS.ink);
      write(doc, airfield.icao || '—', MARGIN, y + 3.4);
      const role = roleLabel(airfield.role);
      font(doc, 6);
      colour(doc, COLOURS.muted);
      write(doc, role, MARGIN + CONTENT_WIDTH, y + 3.4, { align: 'right' });
      const roleWidth = doc.getTextWidth(pdfText(role));
      write(doc, fitText(doc, airfield.name, CONTENT_WIDTH - 10.5 - roleWidth - 3), MARGIN + 10.5, y + 3.4);
      y += 4.6;
      for (let index = 0; index < freqs.length; index += 2) {
        room(5);
        freqs.slice(index, index + 2).forEach((freq, column) => {
          const x = MARGIN + column * (columnWidth + 6);
          font(doc, 5.5, 'bold');
          colour(doc, COLOURS.muted);
          write(doc, freq.tag, x, y + 3.6);
          font(doc, 8.5, 'bold');
          colour(doc, COLOURS.ink);
          write(doc, freq.value, x + columnWidth, y + 3.6, { align: 'right' });
          const valueWidth = doc.getTextWidth(freq.value);
          font(doc, 6);
          colour(doc, COLOURS.report);
          write(doc, fitText(doc, freq.name, columnWidth - 10.5 - valueWidth - 1.5), x + 10.5, y + 3.6);
        });
        y += 5;
      }
    }
    y += 5;
  }

  const airspaceEntries = (records) => {
    for (const record of records) {
      room(5.4);
      separator();
      font(doc, 5.5, 'bold');
      colour(doc, COLOURS.muted);
      write(doc, record.tag, MARGIN, y + 3.8);
      font(doc, 6.4);
      colour(doc, COLOURS.ink);
      const limits = [record.lower, record.upper].filter(Boolean).join(' → ');
      write(doc, fitText(doc, [record.name, limits].filter(Boolean).join('   ·   '), CONTENT_WIDTH - 40), MARGIN + 16, y + 3.8);
      font(doc, 9, 'bold');
      write(doc, record.value, MARGIN + CONTENT_WIDTH, y + 3.8, { align: 'right' });
      y += 5.4;
    }
  };
  if (synthesis.info.length > 0) {
    section(t('kb.freq.pdfInfo'), `${infoSectorCount(synthesis.info)} SIV`);
    airspaceEntries(synthesis.info);
    y += 5;
  }
  if (synthesis.zones.length > 0) {
    section(t('kb.freq.pdfZones'), plural(synthesis.zones.length, 'kb.airspaces.one', 'kb.airspaces.many'));
    airspaceEntries(synthesis.zones);
  }
}

// --- Météo --------------------------------------------------------------------------------------

function warningBox(doc, y, lines) {
  const height = Math.max(6, lines.length * 3 + 3);
  fill(doc, COLOURS.warningFill);
  stroke(doc, COLOURS.warningBorder, 0.3);
  doc.rect(MARGIN, y, CONTENT_WIDTH, height, 'FD');
  font(doc, 6.4, 'bold');
  colour(doc, COLOURS.warningText);
  lines.forEach((line, index) => doc.text(line, MARGIN + 3, y + 4 + index * 3));
  return y + height;
}

function headerFrame(doc, title, right) {
  stroke(doc, COLOURS.ink, 0.3);
  doc.rect(MARGIN, 7, CONTENT_WIDTH, 9);
  font(doc, 9, 'bold');
  colour(doc, COLOURS.ink);
  write(doc, title, MARGIN + 2, 12.8);
  font(doc, 6);
  colour(doc, COLOURS.muted);
  write(doc, fitText(doc, right, CONTENT_WIDTH - doc.getTextWidth(pdfText(title)) - 10), MARGIN + CONTENT_WIDTH - 2, 12.8, { align: 'right' });
  return 16;
}

const metarText = (entry) => (entry ? String(entry.raw ?? entry.rawOb ?? entry.rawText ?? '') : '');
const tafText = (entry) => (entry ? String(entry.raw ?? entry.rawTAF ?? entry.rawText ?? '') : '');
const categoryOf = (entry) => {
  const value = String(entry?.fltCat ?? entry?.flightCategory ?? '').toUpperCase();
  return CATEGORY_COLOURS[value] ? value : '';
};

function fetchedAtText(ms) {
  if (!finite(ms)) return '';
  return new Date(ms).toLocaleString(getDateLocale(), { day: '2-digit', month: '2-digit', hour: '2-digit', minute: '2-digit' });
}

// `load` : {status: "ready", metars, tafs, fetchedAt, fromCache} ou {status: "error", error}.
export function drawWeatherPage(doc, airfields, load) {
  const header = () => headerFrame(doc, t('kb.pdf.weatherTitle'), `NOAA AWC · ${fetchedAtText(load?.fetchedAt)}`.replace(/ · $/, '')) + 3;
  let y = header();
  if (load?.status !== 'ready') {
    font(doc, 6.4, 'bold');
    y = warningBox(doc, y, wrap(doc, t('kb.wx.pdfUnavailable'), CONTENT_WIDTH - 6)) + 3;
  }
  const textWidth = CONTENT_WIDTH - 14;
  for (const airfield of airfields) {
    const metar = load?.metars?.[airfield.icao];
    const taf = load?.tafs?.[airfield.icao];
    font(doc, 6.6);
    const metarLines = metarText(metar) ? wrap(doc, metarText(metar), textWidth) : [];
    const tafLines = tafText(taf) ? wrap(doc, tafText(taf), textWidth) : [];
    const height = 7 + (Math.max(1, metarLines.length) + tafLines.length) * 3 + 4;
    if (y + height > CONTENT_BOTTOM) {
      newPage(doc);
      y = header();
    }
    fill(doc, COLOURS.airfieldHeader);
    stroke(doc, COLOURS.grid);
    doc.rect(MARGIN, y, CONTENT_WIDTH, 6, 'FD');
    const category = categoryOf(metar);
    fill(doc, hexRgb(CATEGORY_COLOURS[category || 'unknown']));
    doc.roundedRect(MARGIN + 1.5, y + 1.3, 13, 3.4, 0.8, 0.8, 'F');
    font(doc, 5.6, 'bold');
    colour(doc, COLOURS.white);
    write(doc, category || 'N/A', MARGIN + 8, y + 3.9, { align: 'center' });
    font(doc, 8, 'bold');
    colour(doc, COLOURS.ink);
    write(doc, airfield.icao || '—', MARGIN + 17, y + 4.2);
    font(doc, 6);
    colour(doc, COLOURS.muted);
    const [nameLine] = wrap(doc, airfield.name, CONTENT_WIDTH - 64);
    if (nameLine) doc.text(nameLine, MARGIN + 31, y + 4.2);
    write(doc, roleLabel(airfield.role), MARGIN + CONTENT_WIDTH - 1.5, y + 4.2, { align: 'right' });
    y += 9;
    if (metarLines.length === 0 && tafLines.length === 0) {
      font(doc, 6.4, 'italic');
      colour(doc, COLOURS.muted);
      write(doc, t('kb.wx.noDataFor', { icao: airfield.icao || airfield.name }), MARGIN + 1.5, y);
      y += 3;
    }
    for (const [label, lines] of [['METAR', metarLines], ['TAF', tafLines]]) {
      if (lines.length === 0) continue;
      font(doc, 5.5);
      colour(doc, COLOURS.muted);
      write(doc, label, MARGIN + 1.5, y);
      font(doc, 6.6);
      colour(doc, COLOURS.report);
      for (const line of lines) {
        doc.text(line, MARGIN + 14, y);
        y += 3;
      }
    }
    y += 2.5 + 1;
  }
}

// --- NOTAM --------------------------------------------------------------------------------------

const two = (value) => String(value).padStart(2, '0');
function utcShort(value) {
  const date = new Date(value);
  if (value === undefined || value === null || value === '' || Number.isNaN(date.getTime())) return String(value ?? '');
  return `${two(date.getUTCDate())}/${two(date.getUTCMonth() + 1)} ${two(date.getUTCHours())}:${two(date.getUTCMinutes())}`;
}

function notamHeader(doc, pib) {
  const right = pib?.dateProd ? `PIB ${utcShort(pib.dateProd)} UTC` : 'SIA / SOFIA-Briefing';
  return headerFrame(doc, 'NOTAM', right);
}

function notamFlags(notam) {
  const flags = [];
  if (notam.type === 'R' && notam.referred) flags.push(t('kb.notam.replaces', { ref: notam.referred }));
  if (notam.type === 'C' && notam.referred) flags.push(t('kb.notam.cancels', { ref: notam.referred }));
  if (notam.permanent) flags.push('PERM');
  if (notam.estimated) flags.push('EST');
  return flags.join(' ');
}

// `notam` : {pib, blocks [{title, subtitle, categories}]}.
export function drawNotamPage(doc, notam) {
  const pib = notam?.pib ?? {};
  let y = notamHeader(doc, pib) + 3;
  if (pib.validFrom && pib.validTo) {
    font(doc, 6);
    colour(doc, COLOURS.muted);
    const count = pib.nbNotams !== undefined && pib.nbNotams !== null && pib.nbNotams !== '' ? ` · ${pib.nbNotams} NOTAM` : '';
    write(doc, `${t('kb.notam.validity', { from: utcShort(pib.validFrom), to: utcShort(pib.validTo) })}${count}`, MARGIN, y + 2);
    y += 5;
  }
  const room = (height) => {
    if (y + height <= CONTENT_BOTTOM) return;
    newPage(doc);
    y = notamHeader(doc, pib) + 3;
  };
  for (const block of notam?.blocks ?? []) {
    const categories = (block.categories ?? []).filter((category) => (category.notams ?? []).length > 0);
    if (categories.length === 0) continue;
    room(5.5 + 10);
    fill(doc, COLOURS.header);
    doc.rect(MARGIN, y, CONTENT_WIDTH, 5.5, 'F');
    font(doc, 7.5, 'bold');
    colour(doc, COLOURS.ink);
    write(doc, block.title, MARGIN + 1.5, y + 3.9);
    const titleWidth = doc.getTextWidth(pdfText(block.title));
    font(doc, 6);
    colour(doc, COLOURS.muted);
    write(doc, fitText(doc, block.subtitle, CONTENT_WIDTH - titleWidth - 6), MARGIN + CONTENT_WIDTH - 1.5, y + 3.9, { align: 'right' });
    y += 7.5;
    for (const category of categories) {
      room(4 + 8);
      font(doc, 6, 'bold');
      colour(doc, COLOURS.ink);
      const label = pdfText(String(category.label ?? category.key ?? '').toUpperCase());
      doc.text(label, MARGIN, y + 2);
      stroke(doc, COLOURS.grid, 0.2);
      doc.line(MARGIN + doc.getTextWidth(label) + 2, y + 1.3, MARGIN + CONTENT_WIDTH, y + 1.3);
      y += 4;
      for (const item of category.notams) {
        font(doc, 6.4);
        const lines = wrap(doc, item.text ?? '', CONTENT_WIDTH - 3);
        const dates = item.start || item.end ? `${item.start ?? ''} → ${item.end ?? ''} UTC` : '';
        const height = 3 + (dates ? 2.8 : 0) + lines.length * 2.8 + 2;
        room(height);
        font(doc, 6.6, 'bold');
        colour(doc, COLOURS.ink);
        write(doc, [item.nof, item.id].filter(Boolean).join(' '), MARGIN, y + 2.2);
        font(doc, 5.2);
        colour(doc, COLOURS.muted);
        write(doc, notamFlags(item), MARGIN + CONTENT_WIDTH, y + 2.2, { align: 'right' });
        y += 3;
        if (dates) {
          write(doc, dates, MARGIN, y + 2);
          y += 2.8;
        }
        font(doc, 6.4);
        colour(doc, COLOURS.report);
        for (const line of lines) {
          doc.text(line, MARGIN + 1.5, y + 2.2);
          y += 2.8;
        }
        y += 0.8;
        stroke(doc, COLOURS.grid, 0.1);
        doc.line(MARGIN, y, MARGIN + CONTENT_WIDTH, y);
        y += 1.2;
      }
    }
  }
}

export function drawNotamErrorPage(doc, message) {
  const y = notamHeader(doc, null) + 3;
  font(doc, 6.4, 'bold');
  warningBox(doc, y, wrap(doc, `${t('kb.notam.pdfUnavailable')} ${message ?? ''}`.trim(), CONTENT_WIDTH - 6));
}

// --- VAC ----------------------------------------------------------------------------------------

export function diagramBox(areaTop, areaBottom) {
  const width = CONTENT_WIDTH - 2;
  const height = areaBottom - areaTop - 2;
  let w = width;
  let h = w / DIAGRAM_RATIO;
  if (h > height) {
    h = height;
    w = h * DIAGRAM_RATIO;
  }
  return { x: MARGIN + 1 + (width - w) / 2, y: areaTop + 1 + (height - h) / 2, width: w, height: h };
}

const yesNo = (value) => (value ? 'oui' : 'non');

const EPH_BLOCK_MM = 4 + 7;
const BLOCK_GAP_MM = 2.2;
const TITLE_BOTTOM_MM = 22;

// Hauteurs des blocs du bas de la page VAC, du bas vers le haut : éphémérides, pistes, fréquences.
function vacBlockHeights(sheet) {
  const notes = sheet.runways.filter((runway) => runway.extras).length;
  return {
    eph: sheet.eph ? EPH_BLOCK_MM : 0,
    runways: sheet.runways.length > 0 ? 4 + 5 + sheet.runways.length * 5.6 + notes * 3.4 : 0,
    freqs: sheet.freqs.length > 0 ? 4 + Math.ceil(sheet.freqs.length / 3) * 8.6 : 0,
  };
}

// Cadre du diagramme : entre le titre (1,5 dessous) et les blocs (2,5 dessus), 50 mm au moins.
export function vacDiagramArea(sheet) {
  const heights = Object.values(vacBlockHeights(sheet)).filter((height) => height > 0);
  const blocks = heights.reduce((sum, height) => sum + height + BLOCK_GAP_MM, 0);
  const top = TITLE_BOTTOM_MM + 1.5;
  const bottom = Math.max(top + 50, CONTENT_BOTTOM - blocks + BLOCK_GAP_MM - 2.5);
  return diagramBox(top, bottom);
}

// Page de carte dont le rendu a échoué : le reste du document se fait quand même.
export function drawMapErrorPage(doc, label, message) {
  const y = headerFrame(doc, `${t('kb.map.title').toUpperCase()} ${label}`, '') + 3;
  font(doc, 6.4, 'bold');
  warningBox(doc, y, wrap(doc, message, CONTENT_WIDTH - 6));
}

// `sheet` : fiche VAC du modèle ; `png` : image du diagramme (data URL) ou null ; `error` : texte.
export function drawVacPage(doc, airfield, sheet, { png = null, error = '' } = {}) {
  // Cadre du titre.
  stroke(doc, COLOURS.ink, 0.4);
  doc.rect(MARGIN, 7, CONTENT_WIDTH, 15);
  font(doc, 13, 'bold');
  colour(doc, COLOURS.ink);
  write(doc, airfield.icao || '—', MARGIN + 2, 13);
  font(doc, 7);
  const [nameLine] = wrap(doc, airfield.name, CONTENT_WIDTH - 52);
  if (nameLine) doc.text(nameLine, MARGIN + 2, 17);
  font(doc, 6);
  colour(doc, COLOURS.muted);
  write(doc, `VAC · ${roleLabel(airfield.role)}`, MARGIN + 2, 20.3);
  const right = [
    sheet.coordText,
    finite(sheet.elevFt) ? `${groupThousands(sheet.elevFt)} ft · ${sheet.hpa} hPa` : '',
    t('kb.vac.declShort', { declination: sheet.declText }),
  ].filter(Boolean).slice(0, 3);
  right.forEach((line, index) => write(doc, line, MARGIN + CONTENT_WIDTH - 2, 11 + index * 3.3, { align: 'right' }));

  // Blocs du bas, empilés depuis le bas de la page.
  let bottom = CONTENT_BOTTOM;
  // Éphémérides.
  if (sheet.eph) {
    const top = bottom - 7 - 4;
    font(doc, 5.5, 'bold');
    colour(doc, COLOURS.muted);
    write(doc, t('kb.eph.pdfTitle'), MARGIN, top + 2.8);
    stroke(doc, COLOURS.ink, 0.3);
    doc.rect(MARGIN, top + 4, CONTENT_WIDTH, 7);
    const cells = [['kb.eph.dawn', sheet.eph.dawn], ['kb.eph.sunrise', sheet.eph.sunrise], ['kb.eph.sunset', sheet.eph.sunset], ['kb.eph.dusk', sheet.eph.dusk]];
    const cellWidth = CONTENT_WIDTH / 4;
    cells.forEach(([key, value], index) => {
      const x = MARGIN + index * cellWidth;
      if (index > 0) {
        stroke(doc, COLOURS.grid);
        doc.line(x, top + 4, x, top + 11);
      }
      font(doc, 5, 'bold');
      colour(doc, COLOURS.muted);
      write(doc, t(key), x + 1.5, top + 6.5);
      font(doc, 7.5, 'bold');
      colour(doc, COLOURS.ink);
      write(doc, `${value} Z`, x + cellWidth - 1.5, top + 9.8, { align: 'right' });
    });
    bottom = top - 2.2;
  }
  // Pistes.
  if (sheet.runways.length > 0) {
    const notes = sheet.runways.filter((runway) => runway.extras);
    const height = 4 + 5 + sheet.runways.length * 5.6 + notes.length * 3.4;
    const top = bottom - height;
    font(doc, 5.5, 'bold');
    colour(doc, COLOURS.muted);
    write(doc, t('kb.pdf.runways'), MARGIN, top + 2.8);
    const widths = [11, 13, 28, 22, 15, 15];
    widths.push(CONTENT_WIDTH - widths.reduce((sum, width) => sum + width, 0));
    const xs = [MARGIN];
    for (const width of widths) xs.push(xs[xs.length - 1] + width);
    fill(doc, COLOURS.header);
    doc.rect(MARGIN, top + 4, CONTENT_WIDTH, 5, 'F');
    font(doc, 5.6, 'bold');
    colour(doc, COLOURS.muted);
    [t('kb.rwy.runway'), t('kb.rwy.heading'), t('kb.rwy.dimensions'), t('kb.rwy.surface'), 'TORA', 'LDA', t('kb.rwy.main')]
      .forEach((header, index) => write(doc, header, xs[index] + 1, top + 7.5));
    sheet.runways.forEach((runway, index) => {
      const rowTop = top + 9 + index * 5.6;
      const values = [runway.desig, runway.hdg, runway.dim, runway.surf,
        finite(runway.tora) ? groupThousands(runway.tora) : '—', finite(runway.lda) ? groupThousands(runway.lda) : '—', yesNo(runway.main)];
      values.forEach((value, column) => {
        font(doc, 5.6, column === 0 ? 'bold' : 'normal');
        colour(doc, COLOURS.ink);
        write(doc, fitText(doc, value, widths[column] - 1.5), xs[column] + 1, rowTop + 3.9);
      });
      stroke(doc, COLOURS.grid, 0.1);
      doc.line(MARGIN, rowTop + 5.6, MARGIN + CONTENT_WIDTH, rowTop + 5.6);
    });
    let noteY = top + 9 + sheet.runways.length * 5.6 + 2.6;
    font(doc, 5.4);
    colour(doc, COLOURS.report);
    for (const runway of notes) {
      write(doc, fitText(doc, `${runway.desig} : ${runway.extras}`, CONTENT_WIDTH), MARGIN, noteY);
      noteY += 3.4;
    }
    stroke(doc, COLOURS.ink, 0.3);
    doc.rect(MARGIN, top + 4, CONTENT_WIDTH, 5 + sheet.runways.length * 5.6);
    bottom = top - 2.2;
  }
  // Fréquences.
  if (sheet.freqs.length > 0) {
    const rows = Math.ceil(sheet.freqs.length / 3);
    const top = bottom - (4 + rows * 8.6);
    font(doc, 5.5, 'bold');
    colour(doc, COLOURS.muted);
    write(doc, t('kb.pdf.frequencies'), MARGIN, top + 2.8);
    const cellWidth = CONTENT_WIDTH / 3;
    sheet.freqs.forEach((freq, index) => {
      const x = MARGIN + (index % 3) * cellWidth;
      const cellTop = top + 4 + Math.floor(index / 3) * 8.6;
      stroke(doc, COLOURS.grid);
      doc.rect(x, cellTop, cellWidth, 8.6);
      font(doc, 4.8, 'bold');
      colour(doc, COLOURS.muted);
      write(doc, fitText(doc, [freq.tag, freq.name].filter(Boolean).join(' '), cellWidth - 2), x + 1, cellTop + 2.8);
      font(doc, 8.5, 'bold');
      colour(doc, COLOURS.ink);
      write(doc, freq.value, x + 1, cellTop + 7);
    });
    bottom = top - 2.2;
  }

  // Diagramme entre le titre et les blocs.
  const box = vacDiagramArea(sheet);
  if (png) {
    doc.addImage(png, 'PNG', box.x, box.y, box.width, box.height, undefined, 'FAST');
  } else {
    stroke(doc, COLOURS.grid, 0.3);
    doc.rect(box.x, box.y, box.width, box.height);
    font(doc, 7, 'italic');
    colour(doc, COLOURS.muted);
    const message = `${t('airport.diagram.unavailable')}.${error ? ` (${error})` : ''}`;
    const lines = wrap(doc, message, box.width - 6);
    lines.forEach((line, index) => doc.text(line, box.x + box.width / 2, box.y + box.height / 2 + (index - (lines.length - 1) / 2) * 3, { align: 'center' }));
  }
}

export const diagramPixels = (mm) => Math.max(1, Math.round((mm * DIAGRAM_DPI) / 25.4));

// SVG → PNG (data URL) par un canevas sur fond blanc.
export function rasterizeSvg(svgText, width, height, { document: doc = globalThis.document, Image: ImageClass = globalThis.Image } = {}) {
  return new Promise((resolve, reject) => {
    const image = new ImageClass();
    image.onload = () => {
      try {
        const canvas = doc.createElement('canvas');
        canvas.width = Math.max(1, Math.round(width));
        canvas.height = Math.max(1, Math.round(height));
        const context = canvas.getContext('2d');
        context.fillStyle = '#ffffff';
        context.fillRect(0, 0, canvas.width, canvas.height);
        context.drawImage(image, 0, 0, canvas.width, canvas.height);
        resolve(canvas.toDataURL('image/png'));
      } catch (error) {
        reject(error);
      }
    };
    image.onerror = () => reject(new Error('SVG non rendu'));
    image.src = `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svgText)}`;
  });
}
