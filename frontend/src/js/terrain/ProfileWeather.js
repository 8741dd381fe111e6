// Météo du profil vertical : image interpolée de la nébulosité derrière le relief, barbules de la
// composante du vent le long de la route à chaque niveau, histogramme des précipitations et ligne
// des plafonds sous l'axe des distances, légende. Fournit aussi les deux interpolations (nébulosité
// et composante du vent à une distance et une altitude) que le vent de la route intègre.

import { t } from '../i18n.js';
import { state } from '../state.js';
import { escapeHtml } from '../utils/html.js';
import { cloudCoverFromLookup } from '../weather/CloudCeiling.js';
import { cloudRasterPixel } from '../weather/CloudRaster.js';
import { catmullRomWeatherValue } from '../weather/WeatherInterpolation.js';
import {
  WEATHER_PROFILE_MAX_ALT_FT, cachedRouteWeatherProfile, columnCloudCoverLookup, loadRouteWeatherProfile,
} from '../weather/WeatherProfile.js';
import { windSpeedToBarbParts } from '../weather/WindBarb.js';
import { chartMetrics, xFromDistance, yFromAltitude } from './ProfileChart.js';
import { profileTerrainAltitudeFt } from './ProfileData.js';

const SVG_NS = 'http://www.w3.org/2000/svg';
export const WEATHER_IMAGE_HEIGHT_PX = 420;
export const WEATHER_IMAGE_MIN_WIDTH_PX = 720;
export const WEATHER_IMAGE_MAX_WIDTH_PX = 2400;
export const WEATHER_IMAGE_PX_PER_NM = 9;
export const WEATHER_IMAGE_REBUILD_DELAY_MS = 2000;
const IMAGE_CACHE_ENTRIES = 4;
const ERROR_MESSAGE_MAX = 96;
const MIN_RANGE = 1e-6;
const COLUMN_VIEW_MARGIN_NM = 6;
const PRECIPITATION_MIN_MM_H = 0.1;
const PRECIPITATION_SATURATION_MM_H = 20;
const PRECIPITATION_BAR_MAX = 18;
const VALUE_LABEL_SPACING = 13;
const CEILING_LABEL_SPACING = 34;
const CALM_COMPONENT_KT = 2;
const LOW_CEILING_AGL_FT = 1500;
const MID_CEILING_AGL_FT = 3000;

const finite = (value) => typeof value === 'number' && Number.isFinite(value);
const clamp = (value, low, high) => Math.min(high, Math.max(low, value));
const num = (value) => Number(value.toFixed(2));
const doc = () => globalThis.document ?? null;

// ---------- Interpolations ----------

function levelsOf(column) {
  if (Array.isArray(column?.levels) && column.levels.length > 0) return column.levels;
  return Array.isArray(column?.displayLevels) ? column.displayLevels : [];
}

// Interpolation d'un champ en altitude : Catmull-Rom bornée entre les deux niveaux voisins quand
// les quatre existent, sinon linéaire ; la valeur du plus bas en dessous, rien au-dessus du plus haut.
export function levelFieldAt(levels, field, altitudeFt) {
  const usable = (Array.isArray(levels) ? levels : [])
    .filter((level) => finite(level?.altitudeFt) && finite(level?.[field]))
    .sort((a, b) => a.altitudeFt - b.altitudeFt);
  if (usable.length === 0 || !finite(altitudeFt)) return null;
  if (altitudeFt <= usable[0].altitudeFt) return usable[0][field];
  for (let i = 1; i < usable.length; i += 1) {
    const high = usable[i];
    if (altitudeFt > high.altitudeFt) continue;
    const low = usable[i - 1];
    const ratio = (altitudeFt - low.altitudeFt) / Math.max(MIN_RANGE, high.altitudeFt - low.altitudeFt);
    const before = usable[i - 2];
    const after = usable[i + 1];
    if (before && after) {
      const value = catmullRomWeatherValue(before[field], low[field], high[field], after[field], ratio);
      return clamp(value, Math.min(low[field], high[field]), Math.max(low[field], high[field]));
    }
    return low[field] + (high[field] - low[field]) * ratio;
  }
  return null;
}

function columnPair(columns, distanceNm) {
  const list = (Array.isArray(columns) ? columns : []).filter((c) => finite(c?.distanceNm));
  if (list.length === 0 || !finite(distanceNm)) return null;
  if (distanceNm <= list[0].distanceNm) return { list, i: 0, j: 0, ratio: 0 };
  for (let j = 1; j < list.length; j += 1) {
    if (distanceNm <= list[j].distanceNm) {
      const a = list[j - 1].distanceNm;
      return { list, i: j - 1, j, ratio: (distanceNm - a) / Math.max(MIN_RANGE, list[j].distanceNm - a) };
    }
  }
  const last = list.length - 1;
  return { list, i: last, j: last, ratio: 0 };
}

// Entre deux colonnes : Catmull-Rom bornée quand les quatre colonnes ont une valeur, sinon linéaire ;
// une valeur manquante laisse l'autre.
function blendColumns(before, a, b, after, sameColumn, ratio) {
  if (a === null && b === null) return null;
  if (a === null) return b;
  if (b === null || sameColumn) return a;
  if (before !== null && after !== null) {
    return clamp(catmullRomWeatherValue(before, a, b, after, ratio), Math.min(a, b), Math.max(a, b));
  }
  return a + (b - a) * ratio;
}

function acrossColumns(pair, valueAt) {
  const { list, i, j, ratio } = pair;
  const a = valueAt(list[i]);
  const b = valueAt(list[j]);
  if (a === null || b === null || i === j) return blendColumns(null, a, b, null, i === j, ratio);
  const before = i > 0 ? valueAt(list[i - 1]) : null;
  const after = j + 1 < list.length ? valueAt(list[j + 1]) : null;
  return blendColumns(before, a, b, after, false, ratio);
}

function columnCover(column, altitudeFt) {
  if (finite(column?.surfaceAltitudeFt) && altitudeFt < column.surfaceAltitudeFt) return null;
  const display = Array.isArray(column?.displayLevels) ? column.displayLevels : [];
  const fromLookup = display.length > 0 ? cloudCoverFromLookup(columnCloudCoverLookup(display), altitudeFt) : null;
  const value = fromLookup ?? levelFieldAt(levelsOf(column), 'cloudCoverPct', altitudeFt);
  return value === null ? null : clamp(value, 0, 100);
}

function terrainBetween(pair) {
  const ta = pair.list[pair.i].terrainFt;
  const tb = pair.list[pair.j].terrainFt;
  const terrainA = finite(ta) ? ta : (finite(tb) ? tb : 0);
  const terrainB = finite(tb) ? tb : terrainA;
  return terrainA + (terrainB - terrainA) * pair.ratio;
}

export function interpolatedCloudCoverPct(columns, distanceNm, altitudeFt) {
  const pair = columnPair(columns, distanceNm);
  if (!pair || !finite(altitudeFt)) return null;
  if (altitudeFt < terrainBetween(pair)) return null;
  return acrossColumns(pair, (column) => columnCover(column, altitudeFt));
}

function interpolatedLevelField(columns, distanceNm, altitudeFt, field) {
  const pair = columnPair(columns, distanceNm);
  if (!pair || !finite(altitudeFt)) return null;
  return acrossColumns(pair, (column) => levelFieldAt(levelsOf(column), field, altitudeFt));
}

export function interpolatedWindComponentKt(columns, distanceNm, altitudeFt) {
  return interpolatedLevelField(columns, distanceNm, altitudeFt, 'componentKt');
}

// Vent de travers (kt, positif venant de la droite de la route), pour le cap à tenir.
export function interpolatedWindCrossKt(columns, distanceNm, altitudeFt) {
  return interpolatedLevelField(columns, distanceNm, altitudeFt, 'crossKt');
}

// ---------- Barbules et plafonds ----------

export function windComponentLabel(componentKt) {
  if (!finite(componentKt)) return 'HW -- kt';
  return `${componentKt > 0 ? 'TW' : 'HW'} ${Math.round(Math.abs(componentKt))} kt`;
}

export function projectedWindBarbSvg(componentKt) {
  if (!finite(componentKt)) return '';
  const parts = windSpeedToBarbParts(Math.abs(componentKt));
  if (parts.calm) {
    return '<g class="projected-calm"><circle r="4.2" fill="none"></circle><circle r="2.5" fill="none"></circle></g>';
  }
  const shapes = ['<line x1="-8" y1="0" x2="8" y2="0"></line>'];
  let x = -8;
  for (let i = 0; i < parts.flags; i += 1) {
    shapes.push(`<path d="M${num(x)} 0 L${num(x + 2.3)} -6.4 L${num(x + 4.6)} 0 Z"></path>`);
    x += 4.6;
  }
  if (parts.flags > 0 && parts.full + parts.half > 0) x += 3.3;
  for (let i = 0; i < parts.full; i += 1) {
    shapes.push(`<line x1="${num(x)}" y1="0" x2="${num(x - 2.3)}" y2="-6.4"></line>`);
    x += 3.3;
  }
  if (parts.half) shapes.push(`<line x1="${num(x)}" y1="0" x2="${num(x - 1.2)}" y2="-3.4"></line>`);
  const mirror = componentKt < 0 ? ' transform="scale(-1, 1)"' : '';
  return `<g class="projected-barb"${mirror}>${shapes.join('')}</g>`;
}

export function formatCeilingLabel(altitudeFt) {
  if (!finite(altitudeFt)) return '--';
  if (altitudeFt >= 10000) return `${Math.round(altitudeFt / 1000)}k`;
  return String(Math.max(0, Math.round(altitudeFt / 100) * 100));
}

// Un plafond absent (null, vide) n'est jamais lu comme 0.
export function ceilingCellContent(ceilingAltitudeFt, terrainFt) {
  if (ceilingAltitudeFt === null || ceilingAltitudeFt === undefined || ceilingAltitudeFt === '' || !finite(Number(ceilingAltitudeFt))) {
    return { label: '--', className: 'vp-ceiling-value vp-ceiling-none', title: '' };
  }
  const altitude = Number(ceilingAltitudeFt);
  const label = formatCeilingLabel(altitude);
  if (!finite(terrainFt)) return { label, className: 'vp-ceiling-value', title: `Plafond ${Math.round(altitude)} ft AMSL` };
  const agl = altitude - terrainFt;
  let severity = '';
  if (agl < LOW_CEILING_AGL_FT) severity = ' vp-ceiling-low';
  else if (agl < MID_CEILING_AGL_FT) severity = ' vp-ceiling-mid';
  return {
    label, className: `vp-ceiling-value${severity}`, title: `Plafond ${Math.round(agl)} ft AGL · ${Math.round(altitude)} ft AMSL`,
  };
}

// ---------- Image des nuages ----------

export function weatherImageSize(totalNm) {
  const width = clamp(Math.round(Math.max(1, finite(totalNm) ? totalNm : 1) * WEATHER_IMAGE_PX_PER_NM),
    WEATHER_IMAGE_MIN_WIDTH_PX, WEATHER_IMAGE_MAX_WIDTH_PX);
  return { width, height: WEATHER_IMAGE_HEIGHT_PX };
}

// Pixels RGBA de la nébulosité (rangée 0 en haut, 33 000 ft) ; transparents sans valeur. Le même
// champ que `interpolatedCloudCoverPct`, la valeur de chaque colonne étant prise une fois par rangée.
export function weatherCloudCoverPixels(columns, totalNm) {
  const { width, height } = weatherImageSize(totalNm);
  const data = new Uint8ClampedArray(width * height * 4);
  const list = (Array.isArray(columns) ? columns : []).filter((c) => finite(c?.distanceNm));
  if (list.length === 0) return { width, height, data };
  const altitudes = Array.from({ length: height }, (_, y) => WEATHER_PROFILE_MAX_ALT_FT * (1 - y / (height - 1)));
  const covers = list.map((column) => altitudes.map((altitudeFt) => columnCover(column, altitudeFt)));
  const pixels = new Map();
  const pixelOf = (cover) => {
    const key = Math.round(cover * 100);
    if (!pixels.has(key)) pixels.set(key, cloudRasterPixel(key / 100));
    return pixels.get(key);
  };
  for (let x = 0; x < width; x += 1) {
    const pair = columnPair(list, (x / (width - 1)) * totalNm);
    const terrainFt = terrainBetween(pair);
    const { i, j, ratio } = pair;
    const before = i > 0 && i !== j ? covers[i - 1] : null;
    const after = j + 1 < list.length && i !== j ? covers[j + 1] : null;
    for (let y = 0; y < height; y += 1) {
      if (altitudes[y] < terrainFt) continue;
      const cover = blendColumns(before?.[y] ?? null, covers[i][y], covers[j][y], after?.[y] ?? null, i === j, ratio);
      if (cover === null) continue;
      const pixel = pixelOf(cover);
      if (!pixel) continue;
      const offset = (y * width + x) * 4;
      data[offset] = pixel.r;
      data[offset + 1] = pixel.g;
      data[offset + 2] = pixel.b;
      data[offset + 3] = pixel.a;
    }
  }
  return { width, height, data };
}

function encodePng({ width, height, data }) {
  try {
    const canvas = doc()?.createElement?.('canvas');
    const context = canvas?.getContext?.('2d');
    if (!context) return null;
    canvas.width = width;
    canvas.height = height;
    const image = context.createImageData(width, height);
    image.data.set(data);
    context.putImageData(image, 0, 0);
    const url = canvas.toDataURL('image/png');
    return typeof url === 'string' && url.startsWith('data:image/png') ? url : null;
  } catch {
    return null;
  }
}

export function buildWeatherCloudCoverRaster(columns, totalNm) {
  const pixels = weatherCloudCoverPixels(columns, totalNm);
  const url = encodePng(pixels);
  return url ? { url, width: pixels.width, height: pixels.height, totalNm, minAltitudeFt: 0, maxAltitudeFt: WEATHER_PROFILE_MAX_ALT_FT } : null;
}

// ---------- État ----------

function freshWeather() {
  return {
    state: 'idle', key: null, columns: [], message: '', cloudSummary: { count: 0, maxPct: null, avgPct: null },
    forecastHour: 0, forecastLabel: 'T+0', source: 'r2-pmtiles', runId: null, zoneCount: 0, fromCache: false,
  };
}

let weather = freshWeather();
let sequence = 0;
let hidden = false;
let pendingRequest = false;
let askedByPilot = false;
let flightActive = false;
let replayActive = false;
const images = new Map(); // clé des données → image, la plus récente en dernier
let lastImage = null;
let rebuildTimer = null;
let hooks = { redraw: () => {}, status: () => {}, profile: () => null, isOpen: () => false, open: () => {} };

export function connectProfileWeather(next) {
  hooks = { ...hooks, ...next };
}

export function profileWeatherState() {
  return { ...weather };
}

export const profileWeatherShown = () => weather.state !== 'idle';

export function forecastContext(now = Date.now()) {
  const hour = Math.max(0, Number(state.weather?.forecastHour) || 0);
  const given = Number(state.weather?.forecastTimestamp);
  const targetTimestamp = given > 0 ? given : now + hour * 3600 * 1000;
  const label = typeof state.weather?.forecastLabel === 'string' && state.weather.forecastLabel !== ''
    ? state.weather.forecastLabel
    : `T+${hour}`;
  return { hour, targetTimestamp, label };
}

// Clé de la météo d'un profil : ses points (route et dégagement), ses échantillons et ses extrémités.
export function profileWeatherKey(points, profile, targetTimestamp) {
  if (!Array.isArray(points) || points.length < 2 || !Array.isArray(profile) || profile.length === 0) return null;
  const first = profileTerrainAltitudeFt(profile[0]);
  const last = profileTerrainAltitudeFt(profile.at(-1));
  return [...points.map((p) => `${p.lat.toFixed(5)},${p.lng.toFixed(5)}`), profile.length,
    Math.round(finite(first) ? first : 0), Math.round(finite(last) ? last : 0)].join('|')
    // Cible « maintenant + heure » : à la minute, sinon chaque demande aurait sa propre clé.
    + `|forecast:${Math.round(targetTimestamp / 60000) * 60000}`;
}

const terrainOf = (profile) => profile.map((sample) => ({ distanceNm: sample.distanceNm, altitudeFt: profileTerrainAltitudeFt(sample) ?? 0 }));
const routeKeyOfNavigation = () => state.currentNavId ?? 'route';

function adopt(key, result, context) {
  weather = {
    state: 'ready', key, columns: Array.isArray(result?.columns) ? result.columns : [],
    message: Array.isArray(result?.columns) && result.columns.length > 0 ? '' : 'aucune donnée exploitable',
    cloudSummary: result?.cloudSummary ?? { count: 0, maxPct: null, avgPct: null },
    forecastHour: context.hour, forecastLabel: context.label, source: result?.source ?? 'r2-pmtiles',
    runId: result?.runId ?? null, zoneCount: result?.zoneCount ?? 0, fromCache: result?.fromCache === true,
  };
}

export async function requestWeatherProfile(context, { force = false } = {}) {
  if (flightActive || !context) return;
  const { points, profile, suffix = '' } = context;
  const forecast = forecastContext();
  const key = profileWeatherKey(points, profile, forecast.targetTimestamp);
  if (!key) return;
  if (!force && weather.key === key && (weather.state === 'loading' || weather.state === 'ready')) return;
  const wasShown = weather.state === 'ready';
  const terrain = terrainOf(profile);
  const cached = cachedRouteWeatherProfile(points, terrain, { targetTimestamp: forecast.targetTimestamp });
  if (cached) {
    sequence += 1;
    adopt(key, cached, forecast);
    hooks.redraw({ resetView: !wasShown });
    hooks.status(`Profil route ${suffix} · météo ${forecast.label} · cache`);
    refreshProfileWeatherButton();
    return;
  }
  const request = ++sequence;
  weather = { ...freshWeather(), state: 'loading', key, forecastHour: forecast.hour, forecastLabel: forecast.label };
  refreshProfileWeatherButton();
  hooks.redraw({});
  hooks.status(`Chargement météo ${forecast.label} du profil vertical`);
  try {
    const result = await loadRouteWeatherProfile(points, terrain, {
      forceRefresh: false, targetTimestamp: forecast.targetTimestamp, routeKey: routeKeyOfNavigation(),
    });
    if (request !== sequence) return;
    adopt(key, result, forecast);
    hooks.redraw({ resetView: !wasShown });
    hooks.status(`Profil route ${suffix} · météo ${forecast.label}${result?.fromCache ? ' · cache' : ''}`);
  } catch (error) {
    if (request !== sequence) return;
    console.warn('Profil météo ECMWF indisponible:', error);
    const message = String(error?.message ?? error ?? '').slice(0, ERROR_MESSAGE_MAX);
    weather = { ...weather, state: 'error', message };
    hooks.redraw({});
  }
  refreshProfileWeatherButton();
}

export function clearWeatherProfile() {
  sequence += 1;
  weather = freshWeather();
  clearTimeout(rebuildTimer);
  rebuildTimer = null;
  for (const id of ['profileWeather', 'profileWeatherLabels']) doc()?.getElementById?.(id)?.replaceChildren?.();
  refreshProfileWeatherButton();
}

// La météo demandée au bouton suit les changements de la route comme celle des calques météo.
const weatherAvailable = () => askedByPilot || state.weather?.enabled === true || (state.weather?.activeLayers?.length ?? 0) > 0;

// Après un profil chargé : la demande en attente, sinon la météo suit les calques météo actifs.
export function syncProfileWeatherAfterLoad(context) {
  if (!context) return;
  if (pendingRequest) {
    pendingRequest = false;
    hidden = false;
    askedByPilot = true;
    requestWeatherProfile(context, { force: false });
    return;
  }
  if (weatherAvailable() && !hidden) requestWeatherProfile(context, { force: true });
  else if (!weatherAvailable()) clearWeatherProfile();
}

// Le rejeu d'un vol n'a jamais de météo (le vol est passé) : son début la remet au repos.
export function setProfileWeatherReplay(active) {
  replayActive = active === true;
  if (replayActive) clearWeatherProfile();
  else refreshProfileWeatherButton();
}

export function refreshProfileWeatherButton() {
  const button = doc()?.getElementById?.('profileWeatherPanelBtn');
  if (!button) return;
  const enoughPoints = (state.routePoints?.length ?? 0) >= 2;
  button.disabled = !enoughPoints || flightActive || replayActive || weather.state === 'loading';
  button.classList.toggle('loading', weather.state === 'loading');
  button.classList.toggle('active', weather.state === 'ready');
  button.classList.toggle('error', weather.state === 'error');
  button.setAttribute('aria-pressed', String(weather.state === 'ready'));
  button.title = t('profile.weather.button');
  button.setAttribute('aria-label', t('profile.weather.button'));
}

export function onProfileWeatherButton() {
  if (weather.state === 'loading') return;
  if (!hooks.isOpen()) {
    pendingRequest = true;
    hooks.open();
    return;
  }
  const context = hooks.profile();
  if (weather.state === 'ready') {
    hidden = true;
    askedByPilot = false;
    clearWeatherProfile();
    hooks.redraw({ resetView: true });
    hooks.status(t('profile.weather.hidden'));
    return;
  }
  hidden = false;
  askedByPilot = true;
  if (context) requestWeatherProfile(context, { force: true });
}

export function installProfileWeatherHooks() {
  const win = globalThis.window;
  if (win) {
    win._verticalProfileWeatherSettingsChanged = () => {
      const context = hooks.profile();
      if (weather.state !== 'idle' && context) requestWeatherProfile(context, { force: true });
    };
    win._verticalProfileWeatherSync = () => {
      const context = hooks.profile();
      if (context) syncProfileWeatherAfterLoad(context);
    };
    win._verticalProfileWeatherRequested = () => {
      hidden = false;
      const context = hooks.profile();
      if (context) requestWeatherProfile(context, { force: true });
      else pendingRequest = true;
    };
  }
  doc()?.addEventListener?.('ventrel:flight-mode-changed', (event) => {
    flightActive = event?.detail?.active === true;
    if (flightActive) clearWeatherProfile();
    refreshProfileWeatherButton();
  });
  doc()?.getElementById?.('profileWeatherPanelBtn')?.addEventListener?.('click', onProfileWeatherButton);
}

// ---------- Dessin ----------

function svgElement(tag, attributes = {}, parent = null) {
  const element = doc().createElementNS(SVG_NS, tag);
  for (const [name, value] of Object.entries(attributes)) element.setAttribute(name, String(value));
  parent?.appendChild(element);
  return element;
}

function imageKey(columns) {
  return [weather.key, weather.runId, finite(columns.at(-1)?.totalNm) ? columns.at(-1).totalNm.toFixed(3) : '',
    ...columns.map((c) => c.distanceNm.toFixed(3))].join('|');
}

function rememberImage(key, image) {
  images.delete(key);
  images.set(key, image);
  while (images.size > IMAGE_CACHE_ENTRIES) images.delete(images.keys().next().value);
}

function cloudLegend() {
  const { maxPct, avgPct } = weather.cloudSummary ?? {};
  if (!finite(maxPct)) return 'nuages indisponibles';
  if (maxPct < 10) return `ciel clair · max ${Math.round(maxPct)}%`;
  return `nuages max ${Math.round(maxPct)}%${finite(avgPct) ? ` · moy ${Math.round(avgPct)}%` : ''}`;
}

function legendLines() {
  if (weather.state === 'loading') return ['Météo ECMWF...'];
  if (weather.state === 'error') return ['Météo indisponible', weather.message].filter(Boolean);
  const source = weather.source === 'local-pmtiles' ? 'ECMWF LOCAL' : 'ECMWF R2';
  const zones = `${weather.zoneCount} zone${weather.zoneCount === 1 ? '' : 's'}`;
  return [`${source} ${weather.forecastLabel} · ${zones} route · ← face / arrière → · ${cloudLegend()}`];
}

function drawImage(group, image, view, stale) {
  let element = group.querySelector('image.vp-weather-raster');
  if (!element) {
    element = svgElement('image', { class: 'vp-weather-raster', preserveAspectRatio: 'none' });
    svgElement('title', {}, element).textContent = 'Couverture nuageuse interpolée';
  }
  group.appendChild(element);
  element.classList.toggle('vp-weather-raster-stale', stale);
  element.setAttribute('href', image.url);
  const x0 = xFromDistance(0, view);
  const x1 = xFromDistance(image.totalNm, view);
  const y0 = yFromAltitude(image.maxAltitudeFt, view);
  const y1 = yFromAltitude(image.minAltitudeFt, view);
  element.setAttribute('x', num(x0));
  element.setAttribute('y', num(y0));
  element.setAttribute('width', num(Math.max(0, x1 - x0)));
  element.setAttribute('height', num(Math.max(0, y1 - y0)));
  element.setAttribute('clip-path', 'url(#profileChartClip)');
}

function columnStepNm(columns) {
  if (columns.length < 2) return 5;
  return Math.max(0.5, (columns.at(-1).distanceNm - columns[0].distanceNm) / (columns.length - 1));
}

function drawPrecipitation(labels, columns, view, spacing) {
  const metrics = chartMetrics();
  const width = clamp(spacing * 0.42, 2, 8);
  for (const column of columns) {
    const rate = column.precipitationMmH;
    if (!finite(rate) || rate < PRECIPITATION_MIN_MM_H) continue;
    const x = xFromDistance(column.distanceNm, view);
    if (x < metrics.left || x > metrics.right) continue;
    const height = Math.max(2.5, PRECIPITATION_BAR_MAX * Math.min(1, Math.sqrt(rate / PRECIPITATION_SATURATION_MM_H)));
    const bar = svgElement('rect', {
      class: 'vp-weather-precip', x: num(x - width / 2), y: num(metrics.bottom - height), width: num(width), height: num(height),
      rx: 0.8, 'clip-path': 'url(#profileChartClip)',
    }, labels);
    svgElement('title', {}, bar).textContent = `Précipitations ${rate.toFixed(1)} mm/h · ${Math.round(column.distanceNm)} NM`;
    if (spacing >= VALUE_LABEL_SPACING) {
      const text = svgElement('text', { class: 'vp-weather-precip-label', x: num(x), y: num(metrics.bottom - height - 2), 'text-anchor': 'middle' }, labels);
      text.textContent = rate >= 9.95 ? String(Math.round(rate)) : rate.toFixed(1);
    }
  }
}

function drawCeilingRow(labels, columns, view) {
  const metrics = chartMetrics();
  const y = metrics.bottom + 31 + 18 * (metrics.k - 1);
  // Le titre est plus large que les altitudes de l'axe : il part du bord gauche du graphique.
  const title = svgElement('text', { class: 'vp-ceiling-title', x: 2, y: num(y), 'text-anchor': 'start' }, labels);
  title.textContent = t('profile.ceilingRow');
  let lastX = -Infinity;
  for (const column of columns) {
    const x = xFromDistance(column.distanceNm, view);
    if (x < metrics.left || x > metrics.right || (x - lastX) * metrics.s < CEILING_LABEL_SPACING) continue;
    lastX = x;
    const cell = ceilingCellContent(column.ceilingAltitudeFt, column.terrainFt);
    const text = svgElement('text', { class: cell.className, x: num(x), y: num(y), 'text-anchor': 'middle' }, labels);
    text.textContent = cell.label;
    if (cell.title) svgElement('title', {}, text).textContent = cell.title;
  }
}

function drawBarbs(group, columns, view) {
  const metrics = chartMetrics();
  const markup = [];
  columns.forEach((column, index) => {
    const x = xFromDistance(column.distanceNm, view);
    const previous = columns[index - 1];
    const next = columns[index + 1];
    const fromX = previous ? xFromDistance((previous.distanceNm + column.distanceNm) / 2, view) : xFromDistance(column.distanceNm - 5, view);
    const toX = next ? xFromDistance((next.distanceNm + column.distanceNm) / 2, view) : xFromDistance(column.distanceNm + 5, view);
    const band = (clamp(toX, metrics.left, metrics.right) - clamp(fromX, metrics.left, metrics.right)) * metrics.s;
    if (band < VALUE_LABEL_SPACING || x < metrics.left || x > metrics.right) return;
    for (const level of levelsOf(column)) {
      if (!finite(level?.altitudeFt) || !finite(level?.componentKt)) continue;
      const y = yFromAltitude(level.altitudeFt, view);
      if (y < metrics.top + 9 || y > metrics.bottom - 4) continue;
      const kind = Math.abs(level.componentKt) < CALM_COMPONENT_KT ? 'calm' : (level.componentKt > 0 ? 'tailwind' : 'headwind');
      const cover = finite(level.cloudCoverPct) ? Math.round(level.cloudCoverPct) : '--';
      const tooltip = `Vent ${Math.round(level.speedKt ?? 0)} kt du ${Math.round(level.directionDeg ?? 0)}° · ${windComponentLabel(level.componentKt)}`
        + ` · nuages ${cover}% · ${level.label ?? level.key} · ${Math.round(column.distanceNm)} NM`;
      // Barbule ramenée à ses proportions malgré l'étirement horizontal du SVG.
      markup.push(`<g class="vp-weather-barb ${kind}" transform="translate(${num(x)} ${num(y)}) scale(${num(1 / metrics.s)} 1)">`
        + `<title>${escapeHtml(tooltip)}</title><rect class="vp-weather-barb-hit" x="-12" y="-9" width="24" height="18"></rect>`
        + `${projectedWindBarbSvg(level.componentKt)}</g>`);
    }
  });
  const holder = svgElement('g', { class: 'vp-weather-barbs' }, group);
  holder.innerHTML = markup.join('');
}

export function renderWeatherProfile(view, { deferCloudRaster = false } = {}) {
  const group = doc()?.getElementById?.('profileWeather');
  const labels = doc()?.getElementById?.('profileWeatherLabels');
  if (!group || !labels) return;
  const keptImage = group.querySelector('image.vp-weather-raster');
  group.replaceChildren();
  labels.replaceChildren();
  if (weather.state === 'idle' || !view) return;
  const metrics = chartMetrics();
  const lines = legendLines();
  lines.forEach((line, index) => {
    const text = svgElement('text', {
      class: `vp-weather-legend${weather.state === 'error' ? ' error' : ''}`, x: num(metrics.right - 4), y: num(metrics.top + 12 + index * 12), 'text-anchor': 'end',
    }, labels);
    text.textContent = line;
  });
  const columns = weather.columns;
  if (weather.state !== 'ready' || columns.length === 0) return;
  const totalNm = finite(columns.at(-1)?.totalNm) ? columns.at(-1).totalNm : columns.at(-1).distanceNm;
  const dataKey = imageKey(columns);
  if (keptImage) group.appendChild(keptImage);
  let image = images.get(dataKey) ?? null;
  let stale = false;
  if (!image && deferCloudRaster && lastImage?.weatherKey === weather.key) {
    image = lastImage;
    stale = true;
    clearTimeout(rebuildTimer);
    rebuildTimer = setTimeout(() => {
      rebuildTimer = null;
      if (weather.state === 'ready') hooks.redraw({});
    }, WEATHER_IMAGE_REBUILD_DELAY_MS);
  } else if (!image) {
    const built = buildWeatherCloudCoverRaster(columns, totalNm);
    if (built) {
      image = { ...built, dataKey, weatherKey: weather.key };
      rememberImage(dataKey, image);
      lastImage = image;
    }
  }
  if (image) drawImage(group, image, view, stale);
  else keptImage?.remove();
  const visible = columns.filter((c) => c.distanceNm >= view.xMinNm - COLUMN_VIEW_MARGIN_NM && c.distanceNm <= view.xMaxNm + COLUMN_VIEW_MARGIN_NM);
  const pxPerNm = ((metrics.right - metrics.left) * metrics.s) / Math.max(0.001, view.xMaxNm - view.xMinNm);
  const spacing = pxPerNm * (columns.length === 1 ? 5 : columnStepNm(columns));
  drawPrecipitation(labels, visible, view, spacing);
  drawCeilingRow(labels, visible, view);
  drawBarbs(group, visible, view);
}

// Pour les essais.
export function _resetProfileWeather() {
  weather = freshWeather();
  sequence = 0;
  hidden = false;
  pendingRequest = false;
  askedByPilot = false;
  flightActive = false;
  replayActive = false;
  images.clear();
  lastImage = null;
  clearTimeout(rebuildTimer);
  rebuildTimer = null;
}
