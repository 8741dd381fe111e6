// Météogramme temporel en un point : panneau flottant clair, graphe SVG (heures, pictogrammes,
// température et point de rosée, vent, nuages et pluie, plafond) et curseur de temps qui cale
// l'échéance de la carte. Le point se choisit en mode cible ou par le menu de la carte.

import { getDateLocale, t } from '../i18n.js';
import { createMarker } from '../map/MapOverlays.js';
import { state } from '../state.js';
import { fetchTerrariumElevation } from '../terrain/TerrariumElevation.js';
import { escapeHtml } from '../utils/html.js';
import { isNightAt } from '../utils/solar.js';
import { cloudRasterPixel } from './CloudRaster.js';
import { selectWeatherForecastAtTimestamp } from './EcmwfWeatherManager.js';
import {
  cloudCoverAtAltitudeFt, FEET_PER_METRE, loadPointMeteogram, meteogramDayGroups, METEOGRAM_TOP_FT,
} from './PointMeteogram.js';
import { formatWeatherRunLabel } from './WeatherRunStatus.js';
import { windSpeedToBarbParts } from './WindBarb.js';

export const METEOGRAM_VIEW = Object.freeze({ width: 1360, height: 330, plotLeft: 132, plotRight: 1346 });
export const METEOGRAM_ROWS = Object.freeze({
  day: [0, 22], hour: [22, 18], icon: [40, 28], temperature: [68, 44], wind: [112, 46], clouds: [158, 148], ceiling: [306, 22],
});
export const METEOGRAM_CLOUD_IMAGE = Object.freeze({ width: 640, height: 220 });
const GRID_FT = [1000, 5000, 10000, 15000, 20000, 30000];
const RAIN_SATURATION_MMH = 50;
const RAIN_BAR_HEIGHT = 40;
const HOUR_MS = 3600 * 1000;

const finite = (value) => typeof value === 'number' && Number.isFinite(value);
const fmt = (value) => (Math.round(value * 100) / 100).toString();
const pad2 = (value) => String(value).padStart(2, '0');

// Échelle d'altitude du panneau des nuages : couches basses étirées.
export function meteogramAltitudeRatio(altitudeFt) {
  return Math.min(1, Math.max(0, altitudeFt / METEOGRAM_TOP_FT)) ** 0.72;
}

export function meteogramAltitudeLabel(altitudeFt) {
  if (altitudeFt >= 10000) return `FL${String(Math.round(altitudeFt / 100)).padStart(3, '0')}`;
  return `${new Intl.NumberFormat('fr-FR').format(altitudeFt).replace(/\s/g, ' ')} ft`;
}

// Échelle de temps et cellules : chaque échéance va du milieu avec la précédente au milieu avec
// la suivante ; les bords s'étendent d'une demi-médiane, comme l'axe.
export function meteogramTimeScale(timestamps) {
  const times = timestamps.filter(finite);
  const gaps = times.slice(1).map((time, i) => time - times[i]).sort((a, b) => a - b);
  const median = gaps.length === 0 ? 3 * HOUR_MS
    : gaps.length % 2 ? gaps[(gaps.length - 1) / 2] : (gaps[gaps.length / 2 - 1] + gaps[gaps.length / 2]) / 2;
  const start = times[0] - median / 2;
  const end = times.at(-1) + median / 2;
  const { plotLeft, plotRight } = METEOGRAM_VIEW;
  const x = (time) => plotLeft + ((time - start) / (end - start)) * (plotRight - plotLeft);
  const cells = times.map((time, i) => {
    const left = i === 0 ? time - median / 2 : (times[i - 1] + time) / 2;
    const right = i === times.length - 1 ? time + median / 2 : (time + times[i + 1]) / 2;
    return { x0: x(left), x1: x(right), cx: x(time) };
  });
  return { median, start, end, x, cells };
}

function smoothPath(points) {
  if (points.length === 0) return '';
  let d = `M${fmt(points[0][0])},${fmt(points[0][1])}`;
  for (let i = 1; i < points.length; i += 1) {
    const [x0, y0] = points[i - 1];
    const [x1, y1] = points[i];
    const mx = (x0 + x1) / 2;
    d += ` C${fmt(mx)},${fmt(y0)} ${fmt(mx)},${fmt(y1)} ${fmt(x1)},${fmt(y1)}`;
  }
  return d;
}

// Barbule : hampe de −12 à 12, fanions et barbes au bout d'où vient le vent.
export function meteogramBarbMarkup(speedKt, directionDeg, cx, cy) {
  const parts = windSpeedToBarbParts(speedKt);
  if (parts.calm || !finite(directionDeg)) {
    return `<circle class="mg-barb mg-barb-calm" cx="${fmt(cx)}" cy="${fmt(cy)}" r="3.6"/>`;
  }
  const rotation = ((((directionDeg - 270) % 360) + 360) % 360).toFixed(1);
  const slant = 6.5 * Math.tan((20 * Math.PI) / 180);
  const shapes = ['<line x1="-12" y1="0" x2="12" y2="0"/>'];
  let at = -12;
  for (let i = 0; i < parts.flags; i += 1) {
    shapes.push(`<polygon points="${fmt(at)},0 ${fmt(at + 5)},0 ${fmt(at + 2.5 - slant)},-6.5"/>`);
    at += 5;
  }
  if (parts.flags > 0) at += 1.5;
  for (let i = 0; i < parts.full; i += 1) {
    shapes.push(`<line x1="${fmt(at)}" y1="0" x2="${fmt(at - slant)}" y2="-6.5"/>`);
    at += 3.4;
  }
  if (parts.half) {
    const start = parts.full === 0 && parts.flags === 0 ? at + 3.4 : at;
    shapes.push(`<line x1="${fmt(start)}" y1="0" x2="${fmt(start - slant / 2)}" y2="-3.25"/>`);
  }
  return `<g class="mg-barb" transform="translate(${fmt(cx)} ${fmt(cy)}) rotate(${rotation})">${shapes.join('')}</g>`;
}

// Plafond d'une échéance au-dessus du sol, ou null (« -- »).
export function meteogramCeilingFt(step, terrainFt) {
  const ceiling = finite(step?.ceilingAltitudeFt) ? step.ceilingAltitudeFt : null;
  const terrain = finite(terrainFt) ? terrainFt : null;
  if (ceiling !== null && terrain !== null) return { agl: Math.max(0, ceiling - terrain), amsl: ceiling };
  if (ceiling !== null) return { agl: ceiling, amsl: null };
  const levels = Array.isArray(step?.levels) ? step.levels : [];
  if (levels.some((level) => finite(level?.relativeHumidityPct))) return null;
  return finite(step?.ceilingAglFt) && step.ceilingAglFt > 0 ? { agl: step.ceilingAglFt, amsl: null } : null;
}

function ceilingText(feet) {
  return feet >= 10000 ? `${Math.round(feet / 1000)}k` : String(Math.round(feet / 100) * 100);
}

// Pixels RGBA du champ nuageux : pour chaque colonne les deux échéances voisines, pour chaque
// ligne l'altitude de l'échelle, couverture interpolée dans le temps.
export function meteogramCloudField(steps, scale) {
  const { width, height } = METEOGRAM_CLOUD_IMAGE;
  const pixels = new Uint8ClampedArray(width * height * 4);
  const times = steps.map((step) => step.timestamp);
  const rows = Array.from({ length: height }, (_, row) => {
    const ratio = 1 - (row + 0.5) / height;
    return METEOGRAM_TOP_FT * ratio ** (1 / 0.72);
  });
  const covers = steps.map((step) => rows.map((altitude) => cloudCoverAtAltitudeFt(step.levels, altitude)));
  for (let column = 0; column < width; column += 1) {
    const time = scale.start + ((column + 0.5) / width) * (scale.end - scale.start);
    let right = times.findIndex((value) => value >= time);
    if (right < 0) right = times.length - 1;
    const left = Math.max(0, time >= times[right] ? right : right - 1);
    const f = times[right] === times[left] ? 0 : (time - times[left]) / (times[right] - times[left]);
    for (let row = 0; row < height; row += 1) {
      const a = covers[left][row];
      const b = covers[right][row];
      const cover = a !== null && b !== null ? a + (b - a) * f : a ?? b;
      const pixel = cloudRasterPixel(cover);
      if (!pixel) continue;
      pixels.set([pixel.r, pixel.g, pixel.b, pixel.a], (row * width + column) * 4);
    }
  }
  return pixels;
}

function defaultRasterToDataUrl(pixels, width, height) {
  const doc = globalThis.document;
  if (!doc?.createElement || typeof globalThis.ImageData !== 'function') return null;
  const canvas = doc.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext?.('2d');
  if (!context) return null;
  context.putImageData(new globalThis.ImageData(pixels, width, height), 0, 0);
  return canvas.toDataURL('image/png');
}

function iconMarkup(step, cell, night) {
  const cover = step.cloudCoverPct;
  if (!finite(cover)) return '';
  const [top, h] = METEOGRAM_ROWS.icon;
  const cx = cell.cx;
  const cy = top + h / 2 - 2;
  const sun = (x) => (night
    ? `<path class="mg-moon" d="M${fmt(x + 3)},${fmt(cy - 6)} a6,6 0 1,0 0,12 a4.5,4.5 0 1,1 0,-12z"/>`
    : `<g class="mg-sun"><circle cx="${fmt(x)}" cy="${fmt(cy)}" r="4.2"/>${Array.from({ length: 8 }, (_, i) => {
      const a = (i * Math.PI) / 4;
      return `<line x1="${fmt(x + Math.cos(a) * 6)}" y1="${fmt(cy + Math.sin(a) * 6)}" x2="${fmt(x + Math.cos(a) * 8.5)}" y2="${fmt(cy + Math.sin(a) * 8.5)}"/>`;
    }).join('')}</g>`);
  const cloud = (x) => `<path class="mg-cloud" d="M${fmt(x - 8)},${fmt(cy + 5)} h16 a4,4 0 0,0 -1,-7.8 a5.5,5.5 0 0,0 -10.5,-1 a4,4 0 0,0 -4.5,8.8z"/>`;
  let body;
  if (cover >= 55) body = cloud(cx);
  else if (cover >= 20) body = `${sun(cx - 4)}${cloud(cx + 4)}`;
  else body = sun(cx);
  const rain = step.precipitationMmH;
  const drops = rain >= 0.5 ? 3 : rain >= 0.08 ? 2 : 0;
  const dropsMarkup = Array.from({ length: drops }, (_, i) => {
    const x = cx - (drops - 1) * 2.5 + i * 5;
    return `<line class="mg-drop" x1="${fmt(x)}" y1="${fmt(cy + 7)}" x2="${fmt(x - 1.5)}" y2="${fmt(cy + 11)}"/>`;
  }).join('');
  return `<g class="mg-icon">${body}${dropsMarkup}</g>`;
}

// Graphe complet, texte SVG autonome ; vide sans échéance. Toute chaîne passe par escapeHtml.
export function buildMeteogramSvg(steps, { terrainFt = null, point = null, locale = getDateLocale(), rasterToDataUrl = defaultRasterToDataUrl } = {}) {
  const list = (Array.isArray(steps) ? steps : []).filter((step) => finite(step?.timestamp))
    .sort((a, b) => a.timestamp - b.timestamp);
  if (list.length === 0) return '';
  const { width, height, plotLeft, plotRight } = METEOGRAM_VIEW;
  const scale = meteogramTimeScale(list.map((step) => step.timestamp));
  const { cells } = scale;
  const out = [];
  const text = (x, y, value, className, extra = '') => `<text class="${className}" x="${fmt(x)}" y="${fmt(y)}"${extra}>${escapeHtml(value)}</text>`;
  out.push(`<svg xmlns="http://www.w3.org/2000/svg" class="mg-svg" viewBox="0 0 ${width} ${height}" role="img" aria-label="${escapeHtml(t('meteogram.chartAria'))}">`);
  out.push(`<rect class="mg-plot" x="${plotLeft}" y="0" width="${plotRight - plotLeft}" height="${height}"/>`);
  // Nuits.
  const lat = Number(point?.lat);
  const lng = Number(point?.lng);
  const nights = list.map((step) => (point && isNightAt(step.timestamp, lat, lng)));
  nights.forEach((night, i) => {
    if (night) out.push(`<rect class="mg-night" x="${fmt(cells[i].x0)}" y="22" width="${fmt(cells[i].x1 - cells[i].x0)}" height="${height - 22}"/>`);
  });
  // Jours.
  let first = 0;
  meteogramDayGroups(list, locale).forEach((group, g) => {
    const x0 = cells[first].x0;
    const x1 = cells[first + group.count - 1].x1;
    out.push(`<rect class="mg-day-band${g % 2 ? ' odd' : ''}" x="${fmt(x0)}" y="0" width="${fmt(x1 - x0)}" height="22"/>`);
    out.push(`<line class="mg-day-sep" x1="${fmt(x0)}" y1="0" x2="${fmt(x0)}" y2="${height}"/>`);
    out.push(text(x0 + 6, 16, group.label, 'mg-day-label'));
    first += group.count;
  });
  // Étiquettes des rangées.
  const rowLabel = (row, lines, unit) => {
    const [top, h] = METEOGRAM_ROWS[row];
    const y = top + h / 2 + 3 - (lines.length - 1) * 5;
    lines.forEach((line, i) => out.push(text(8, y + i * 11, line, 'mg-row-label')));
    if (unit) out.push(text(plotLeft - 6, top + h / 2 + 3, unit, 'mg-unit', ' text-anchor="end"'));
  };
  rowLabel('hour', [t('meteogram.row.hours')]);
  const temperatureWords = t('meteogram.row.temperature').split(' / ');
  rowLabel('temperature', temperatureWords.length > 1 ? [`${temperatureWords[0]} /`, temperatureWords.slice(1).join(' / ')] : temperatureWords, '°C');
  rowLabel('wind', [t('meteogram.row.wind')], 'kt');
  rowLabel('clouds', [t('meteogram.row.clouds')], 'mm/h');
  rowLabel('ceiling', [t('meteogram.row.cloudBase')], 'ft');
  // Heures et pictogrammes.
  const hourFormat = new Intl.DateTimeFormat(locale, { hour: '2-digit', hourCycle: 'h23' });
  list.forEach((step, i) => {
    out.push(text(cells[i].cx, 35, pad2(hourFormat.format(new Date(step.timestamp)).replace(/\D/g, '')), 'mg-hour', ' text-anchor="middle"'));
    out.push(iconMarkup(step, cells[i], nights[i]));
  });
  // Température et point de rosée.
  {
    const [top, h] = METEOGRAM_ROWS.temperature;
    const values = list.flatMap((step) => [step.temperatureC, step.dewPointC]).filter(finite);
    let low = values.length ? Math.min(...values) - 1 : 0;
    let high = values.length ? Math.max(...values) + 1 : 1;
    if (high - low < 1) high = low + 1;
    const y = (value) => top + 16 + (1 - (value - low) / (high - low)) * (h - 20);
    const temps = list.map((step, i) => (finite(step.temperatureC) ? [cells[i].cx, y(step.temperatureC)] : null)).filter(Boolean);
    const dews = list.map((step, i) => (finite(step.dewPointC) ? [cells[i].cx, y(step.dewPointC)] : null)).filter(Boolean);
    if (temps.length > 0) {
      const line = smoothPath(temps);
      out.push(`<path class="mg-temp-area" d="${line} L${fmt(temps.at(-1)[0])},${top + h} L${fmt(temps[0][0])},${top + h}Z"/>`);
      out.push(`<path class="mg-temp-line" d="${line}"/>`);
    }
    if (dews.length > 0) out.push(`<path class="mg-dew-line" d="${smoothPath(dews)}"/>`);
    list.forEach((step, i) => {
      if (finite(step.temperatureC)) out.push(text(cells[i].cx, y(step.temperatureC) - 4, `${Math.round(step.temperatureC)}°`, 'mg-temp-value', ' text-anchor="middle"'));
      if (finite(step.dewPointC)) out.push(text(cells[i].cx, y(step.dewPointC) + 11, `${Math.round(step.dewPointC)}°`, 'mg-dew-value', ' text-anchor="middle"'));
    });
  }
  // Vent.
  {
    const [top, h] = METEOGRAM_ROWS.wind;
    list.forEach((step, i) => {
      const speed = step.windSpeedKt;
      if (finite(speed) && speed >= 8) {
        out.push(`<rect class="mg-wind-tint" x="${fmt(cells[i].x0)}" y="${top}" width="${fmt(cells[i].x1 - cells[i].x0)}" height="${h}" opacity="${fmt(Math.min(0.42, (speed - 8) / 60))}"/>`);
      }
      out.push(meteogramBarbMarkup(finite(speed) ? speed : 0, step.windDirectionDeg, cells[i].cx, top + 17));
      if (finite(speed)) out.push(text(cells[i].cx, top + h - 5, String(Math.round(speed)), 'mg-wind-value', ' text-anchor="middle"'));
    });
  }
  // Nuages, relief, grille, pression, pluie.
  {
    const [top, h] = METEOGRAM_ROWS.clouds;
    const bottom = top + h;
    const yAlt = (feet) => bottom - meteogramAltitudeRatio(feet) * h;
    const image = rasterToDataUrl?.(meteogramCloudField(list, scale), METEOGRAM_CLOUD_IMAGE.width, METEOGRAM_CLOUD_IMAGE.height);
    if (image) out.push(`<image class="mg-cloud-field" x="${plotLeft}" y="${top}" width="${plotRight - plotLeft}" height="${h}" preserveAspectRatio="none" href="${escapeHtml(image)}"/>`);
    if (finite(terrainFt) && terrainFt > 0) {
      const ground = yAlt(terrainFt);
      out.push(`<rect class="mg-ground" x="${plotLeft}" y="${fmt(ground)}" width="${plotRight - plotLeft}" height="${fmt(bottom - ground)}"/>`);
    }
    for (const feet of GRID_FT) {
      const y = yAlt(feet);
      if (y - top < 6) continue;
      out.push(`<line class="mg-alt-grid" x1="${plotLeft}" y1="${fmt(y)}" x2="${plotRight}" y2="${fmt(y)}"/>`);
      out.push(text(plotLeft - 6, y + 3, meteogramAltitudeLabel(feet), 'mg-alt-label', ' text-anchor="end"'));
    }
    const pressures = list.map((step, i) => (finite(step.pressureHpa) ? { i, p: step.pressureHpa } : null)).filter(Boolean);
    if (pressures.length >= 2) {
      let low = Math.min(...pressures.map((entry) => entry.p)) - 1;
      let high = Math.max(...pressures.map((entry) => entry.p)) + 1;
      if (high - low < 2) {
        const middle = (high + low) / 2;
        low = middle - 1;
        high = middle + 1;
      }
      const y = (p) => top + 10 + (1 - (p - low) / (high - low)) * (h - 20);
      const points = pressures.map((entry) => [cells[entry.i].cx, y(entry.p)]);
      out.push(`<path class="mg-pressure" d="${smoothPath(points)}"/>`);
      const labelled = new Set([1 / 6, 1 / 2, 5 / 6].map((f) => Math.round((pressures.length - 1) * f)));
      for (const index of labelled) {
        const [x, py] = points[index];
        out.push(text(x, py - 4, `${Math.round(pressures[index].p)} hPa`, 'mg-pressure-label', ' text-anchor="middle"'));
      }
    }
    let wettest = null;
    list.forEach((step, i) => {
      const rate = step.precipitationMmH;
      if (!finite(rate) || rate <= 0.02) return;
      const barHeight = Math.max(2, Math.min(1, Math.log1p(rate) / Math.log(1 + RAIN_SATURATION_MMH)) * RAIN_BAR_HEIGHT);
      const barWidth = Math.max(4, (cells[i].x1 - cells[i].x0) * 0.34);
      out.push(`<rect class="mg-rain-bar" x="${fmt(cells[i].cx - barWidth / 2)}" y="${fmt(bottom - barHeight)}" width="${fmt(barWidth)}" height="${fmt(barHeight)}"/>`);
      if (!wettest || rate > wettest.rate) wettest = { rate, i, barHeight };
    });
    if (wettest && wettest.rate >= 0.2) {
      out.push(text(cells[wettest.i].cx, bottom - wettest.barHeight - 4, `${wettest.rate.toFixed(1)} mm/h`, 'mg-rain-label', ' text-anchor="middle"'));
    }
  }
  // Plafond.
  {
    const [top, h] = METEOGRAM_ROWS.ceiling;
    list.forEach((step, i) => {
      const ceiling = meteogramCeilingFt(step, terrainFt);
      if (!ceiling) {
        out.push(text(cells[i].cx, top + h / 2 + 4, '--', 'mg-base mg-base-none', ' text-anchor="middle"'));
        return;
      }
      const tone = ceiling.agl < 1500 ? ' mg-base-low' : ceiling.agl < 3000 ? ' mg-base-mid' : '';
      const tip = ceiling.amsl === null ? `${Math.round(ceiling.agl)} ft AGL` : `${Math.round(ceiling.agl)} ft AGL · ${Math.round(ceiling.amsl)} ft AMSL`;
      out.push(`<text class="mg-base${tone}" x="${fmt(cells[i].cx)}" y="${fmt(top + h / 2 + 4)}" text-anchor="middle"><title>${escapeHtml(tip)}</title>${escapeHtml(ceilingText(ceiling.agl))}</text>`);
    });
  }
  out.push(`<rect class="mg-frame" x="${plotLeft}" y="0" width="${plotRight - plotLeft}" height="${height}"/>`);
  // Curseur de temps et zone de saisie.
  out.push(`<g class="mg-cursor" visibility="hidden"><rect class="mg-cursor-band" x="0" y="22" width="0" height="${height - 22}"/>`
    + `<line class="mg-cursor-line" x1="0" y1="22" x2="0" y2="${height}"/>`
    + `<rect class="mg-cursor-handle" x="-28" y="2" width="56" height="18" rx="3"/><text class="mg-cursor-text" x="0" y="15" text-anchor="middle"></text></g>`);
  out.push(`<rect class="mg-hit" x="${plotLeft}" y="22" width="${plotRight - plotLeft}" height="${height - 22}" fill="transparent"/>`);
  out.push('<style>.mg-plot{fill:#fff}.mg-night{fill:rgba(104,118,178,.13)}.mg-day-band{fill:rgba(11,126,166,.04)}'
    + '.mg-day-band.odd{fill:rgba(11,126,166,.08)}.mg-day-sep,.mg-frame{stroke:rgba(30,39,51,.18);fill:none}'
    + '.mg-day-label{font-size:13px;fill:#1e2733;text-transform:capitalize}.mg-hour{font-size:11px;fill:#1e2733}'
    + '.mg-row-label{font-size:10px;fill:#6b7686}.mg-unit{font-size:10px;fill:#0b7ea6}.mg-sun{fill:#f0a91b;stroke:#f0a91b;stroke-width:1.6}'
    + '.mg-moon{fill:#6f7ea8}.mg-cloud{fill:#9aa7b8}.mg-drop{stroke:#1f7ad6;stroke-width:1.4}'
    + '.mg-temp-area{fill:rgba(226,102,31,.14)}.mg-temp-line{fill:none;stroke:#e2661f;stroke-width:1.4}.mg-temp-value{font-size:14px;fill:#e2661f}'
    + '.mg-dew-line{fill:none;stroke:#2f7cc0;stroke-width:1.2;stroke-dasharray:4 3}.mg-dew-value{font-size:11px;fill:#2f7cc0}'
    + '.mg-wind-tint{fill:#0b7ea6}.mg-barb{stroke:#46525f;stroke-width:1.5;fill:#46525f}.mg-barb-calm{fill:none}.mg-wind-value{font-size:11px;fill:#1e2733}'
    + '.mg-alt-grid{stroke:rgba(30,39,51,.18);stroke-dasharray:3 4}.mg-alt-label{font-size:9px;fill:#6b7686}.mg-ground{fill:rgba(116,169,54,.32)}'
    + '.mg-pressure{fill:none;stroke:rgba(70,82,95,.45);stroke-width:1.2}.mg-pressure-label{font-size:9px;fill:rgba(70,82,95,.8)}'
    + '.mg-rain-bar{fill:#163efc}.mg-rain-label{font-size:10px;fill:#163efc}.mg-base{font-size:11px;fill:#1e2733}.mg-base-none{fill:#6b7686}'
    + '.mg-base-mid{fill:#b07b12}.mg-base-low{fill:#c8481b}.mg-cursor-band{fill:rgba(11,126,166,.10)}.mg-cursor-line{stroke:#0b7ea6;stroke-width:1.3}'
    + '.mg-cursor-handle{fill:#0b7ea6}.mg-cursor-text{fill:#fff;font-size:12px}.mg-hit{cursor:ew-resize}</style>');
  out.push('</svg>');
  return out.join('');
}

// --- Panneau ------------------------------------------------------------------------------

const RETICLE_HTML = '<svg width="30" height="30" viewBox="0 0 30 30" aria-hidden="true">'
  + '<g fill="none" stroke="rgba(0,20,40,.55)" stroke-width="4"><path d="M15 3a12 12 0 0 1 12 12"/><path d="M27 15a12 12 0 0 1-12 12"/><path d="M15 27a12 12 0 0 1-12-12"/><path d="M3 15a12 12 0 0 1 12-12"/></g>'
  + '<g fill="none" stroke="#00c8ff" stroke-width="2" stroke-dasharray="14 5"><circle cx="15" cy="15" r="12"/></g>'
  + '<circle cx="15" cy="15" r="2.2" fill="#00c8ff" stroke="rgba(0,20,40,.6)"/></svg>';

const DEFAULT_DEPS = {
  document: () => globalThis.document,
  window: () => globalThis.window,
  loadPointMeteogram,
  fetchTerrariumElevation,
  selectWeatherForecastAtTimestamp,
  createMarker,
  map: () => state.map,
};

export function createMeteogramPanel(overrides = {}) {
  const deps = { ...DEFAULT_DEPS, ...overrides };
  const ui = {};
  let panel = null;
  let marker = null;
  let requestNumber = 0;
  let lastPoint = null;
  let steps = [];
  let cursorIndex = -1;
  let picking = false;
  let initialised = false;

  const doc = () => deps.document();
  const div = (className, parent) => {
    const node = doc().createElement('div');
    node.className = className;
    parent?.append(node);
    return node;
  };

  function ensurePanel() {
    if (panel) return panel;
    panel = div('meteogram-panel');
    panel.id = 'meteogramPanel';
    panel.hidden = true;
    panel.setAttribute('role', 'dialog');
    panel.setAttribute('aria-label', t('meteogram.title'));
    const head = div('mg-head', panel);
    ui.tag = div('mg-tag', head);
    ui.place = div('mg-place', head);
    ui.run = div('mg-run', head);
    ui.status = div('mg-status', head);
    ui.close = doc().createElement('button');
    ui.close.type = 'button';
    ui.close.className = 'mg-close';
    ui.close.textContent = '✕';
    ui.close.addEventListener('click', () => closeMeteogram());
    head.append(ui.close);
    ui.body = div('mg-body', panel);
    ui.chart = div('mg-chart', ui.body);
    ui.foot = div('mg-foot', panel);
    bindDrag(head);
    bindCursor();
    doc().body.append(panel);
    relabel();
    return panel;
  }

  function relabel() {
    if (!panel) return;
    panel.setAttribute('aria-label', t('meteogram.title'));
    ui.tag.textContent = t('meteogram.tag');
    ui.close.title = t('meteogram.close');
    ui.close.setAttribute('aria-label', t('meteogram.close'));
  }

  function setStatus(text, tone = '') {
    ui.status.textContent = text;
    ui.status.className = tone ? `mg-status ${tone}` : 'mg-status';
  }

  // Glisser par l'en-tête (pas par ses boutons), gardé dans la fenêtre.
  function bindDrag(head) {
    head.addEventListener('pointerdown', (event) => {
      if (event.target?.closest?.('button')) return;
      const box = panel.getBoundingClientRect();
      const offset = { x: event.clientX - box.left, y: event.clientY - box.top };
      const win = deps.window();
      const move = (moveEvent) => {
        const width = win?.innerWidth ?? 0;
        const height = win?.innerHeight ?? 0;
        const left = Math.min(Math.max(0, moveEvent.clientX - offset.x), Math.max(0, width - box.width));
        const top = Math.min(Math.max(0, moveEvent.clientY - offset.y), Math.max(0, height - 40));
        panel.classList.add('is-placed');
        Object.assign(panel.style, { position: 'fixed', left: `${left}px`, top: `${top}px` });
      };
      const up = () => {
        doc().removeEventListener('pointermove', move);
        doc().removeEventListener('pointerup', up);
      };
      doc().addEventListener('pointermove', move);
      doc().addEventListener('pointerup', up);
      event.preventDefault();
    });
  }

  function svgPoint(event) {
    const svg = ui.chart.querySelector('svg');
    const box = svg?.getBoundingClientRect?.();
    if (!box?.width) return null;
    return ((event.clientX - box.left) / box.width) * METEOGRAM_VIEW.width;
  }

  function nearestStepIndex(x) {
    const { cells } = meteogramTimeScale(steps.map((step) => step.timestamp));
    let best = -1;
    cells.forEach((cell, i) => {
      if (best < 0 || Math.abs(cell.cx - x) < Math.abs(cells[best].cx - x)) best = i;
    });
    return best;
  }

  function placeCursor(index) {
    const cursor = ui.chart.querySelector('.mg-cursor');
    if (!cursor || index < 0 || index >= steps.length) return;
    cursorIndex = index;
    const { cells } = meteogramTimeScale(steps.map((step) => step.timestamp));
    const cell = cells[index];
    const { plotLeft, plotRight } = METEOGRAM_VIEW;
    const handleX = Math.min(plotRight - 28, Math.max(plotLeft + 28, cell.cx));
    const band = cursor.querySelector('.mg-cursor-band');
    band.setAttribute('x', fmt(cell.x0));
    band.setAttribute('width', fmt(cell.x1 - cell.x0));
    const line = cursor.querySelector('.mg-cursor-line');
    line.setAttribute('x1', fmt(cell.cx));
    line.setAttribute('x2', fmt(cell.cx));
    cursor.querySelector('.mg-cursor-handle').setAttribute('x', fmt(handleX - 28));
    const label = cursor.querySelector('.mg-cursor-text');
    label.setAttribute('x', fmt(handleX));
    label.textContent = new Intl.DateTimeFormat(getDateLocale(), { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' })
      .format(new Date(steps[index].timestamp));
    cursor.setAttribute('visibility', 'visible');
  }

  function followMapForecast() {
    const time = state.weather.forecastTimestamp;
    if (!finite(time) || steps.length === 0) return;
    let best = 0;
    steps.forEach((step, i) => {
      if (Math.abs(step.timestamp - time) < Math.abs(steps[best].timestamp - time)) best = i;
    });
    placeCursor(best);
  }

  function bindCursor() {
    let pressed = false;
    const act = (event) => {
      const x = svgPoint(event);
      if (x === null) return;
      const index = nearestStepIndex(x);
      if (index < 0 || index === cursorIndex) return;
      placeCursor(index);
      try {
        deps.selectWeatherForecastAtTimestamp(steps[index].timestamp);
      } catch {
        // l'échéance de la carte reste
      }
    };
    ui.chart.addEventListener('pointerdown', (event) => {
      if (!event.target?.classList?.contains('mg-hit')) return;
      pressed = true;
      act(event);
    });
    ui.chart.addEventListener('pointermove', (event) => {
      if (pressed) act(event);
    });
    doc().addEventListener('pointerup', () => {
      pressed = false;
    });
  }

  function renderChart(svgText) {
    const Parser = doc().defaultView?.DOMParser ?? globalThis.DOMParser;
    const parsed = new Parser().parseFromString(svgText, 'image/svg+xml');
    const root = parsed.documentElement;
    ui.chart.replaceChildren(root?.nodeName === 'svg' ? doc().importNode(root, true) : doc().createTextNode(''));
  }

  function showMarker(latlng) {
    const map = deps.map();
    if (!map) return;
    if (!marker) {
      marker = deps.createMarker(latlng, {
        icon: { className: 'meteogram-reticle', html: RETICLE_HTML, iconSize: [30, 30], iconAnchor: [15, 15] }, interactive: false,
      });
    } else marker.setLatLng(latlng);
    marker.addTo?.(map);
  }

  async function openMeteogramAt(latlng) {
    const lat = Number(latlng?.lat);
    const lng = Number(latlng?.lng);
    if (!Number.isFinite(lat) || !Number.isFinite(lng)) return false;
    ensurePanel();
    const mine = ++requestNumber;
    lastPoint = { lat, lng };
    steps = [];
    cursorIndex = -1;
    panel.hidden = false;
    ui.place.textContent = `${Math.abs(lat).toFixed(3)}° ${lat >= 0 ? 'N' : 'S'}  ${Math.abs(lng).toFixed(3)}° ${lng >= 0 ? 'E' : 'W'}`;
    ui.run.textContent = '';
    ui.foot.textContent = '';
    setStatus(t('meteogram.loading'), 'loading');
    showMarker(lastPoint);
    const terrain = Promise.resolve().then(() => deps.fetchTerrariumElevation({ lat, lng })).catch(() => null);
    try {
      const result = await deps.loadPointMeteogram(lastPoint, {
        onProgress: (current, total) => {
          if (mine === requestNumber) setStatus(t('meteogram.loadingProgress', { current, total }), 'loading');
        },
      });
      const terrainFt = await terrain;
      if (mine !== requestNumber) return false;
      steps = (result?.steps ?? []).filter((step) => finite(step?.timestamp)).sort((a, b) => a.timestamp - b.timestamp);
      const run = formatWeatherRunLabel(result?.runAt ?? null, getDateLocale());
      ui.run.textContent = run.cycle === '--' ? '' : `${t('weather.timeline.runLabel')} ${run.cycle} · ${run.date}`;
      setStatus('');
      const ground = finite(terrainFt) ? terrainFt : null;
      renderChart(buildMeteogramSvg(steps, { terrainFt: ground, point: lastPoint }));
      const foot = [t('meteogram.cursorHint'), t('meteogram.source')];
      if (ground !== null) foot.push(t('meteogram.terrain', { m: Math.round(ground / FEET_PER_METRE), ft: Math.round(ground) }));
      let footText = foot.join(' · ');
      if (result?.missingCount > 0) footText += ` · ${t('meteogram.missing', { count: result.missingCount })}`;
      ui.foot.textContent = footText;
      followMapForecast();
      return true;
    } catch (error) {
      if (mine !== requestNumber) return false;
      ui.chart.replaceChildren();
      setStatus(t('meteogram.error', { error: String(error?.message ?? error) }), 'bad');
      return false;
    }
  }

  function setPickMode(active) {
    picking = Boolean(active);
    state.weather.pointPickMode = picking;
    const container = deps.map()?.getContainer?.();
    container?.classList?.toggle('meteogram-picking', picking);
    doc()?.getElementById('map')?.classList.toggle('meteogram-picking', picking);
    const button = doc()?.getElementById('meteogramPickBtn');
    button?.setAttribute('aria-pressed', String(picking));
    button?.classList.toggle('active', picking);
  }

  function toggleMeteogramPickMode() {
    setPickMode(!picking);
    return picking;
  }

  function closeMeteogram() {
    requestNumber += 1;
    if (panel) panel.hidden = true;
    marker?.remove?.();
    cursorIndex = -1;
    setPickMode(false);
  }

  function onMapClick(event) {
    if (!picking) return;
    const position = event?.latlng ?? event?.lngLat;
    setPickMode(false);
    if (position) openMeteogramAt({ lat: position.lat, lng: position.lng });
  }

  function initMeteogram() {
    if (initialised) return;
    initialised = true;
    const button = doc()?.getElementById('meteogramPickBtn');
    button?.addEventListener('click', () => toggleMeteogramPickMode());
    deps.map()?.on?.('click', onMapClick);
    doc()?.addEventListener('keydown', (event) => {
      if (event.key !== 'Escape') return;
      if (picking) setPickMode(false);
      else if (panel && !panel.hidden) closeMeteogram();
    });
    doc()?.addEventListener('ventrel:weather-forecast-changed', () => {
      if (panel && !panel.hidden) followMapForecast();
    });
    doc()?.addEventListener('ventrel:language-changed', () => {
      relabel();
      if (button) {
        button.textContent = t('meteogram.button');
        button.title = t('meteogram.buttonTitle');
      }
      if (panel && !panel.hidden && lastPoint) openMeteogramAt(lastPoint);
    });
  }

  return {
    initMeteogram, toggleMeteogramPickMode, openMeteogramAt, closeMeteogram, onMapClick,
    panel: () => panel, cursorIndex: () => cursorIndex,
  };
}

const meteogram = createMeteogramPanel();

export const { initMeteogram, toggleMeteogramPickMode, openMeteogramAt, closeMeteogram } = meteogram;
