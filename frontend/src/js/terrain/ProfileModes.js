// Deux autres lectures du profil vertical : le mode vol (relief des dix prochaines minutes devant
// l'avion, symbole de l'avion et son vecteur vitesse d'une minute) et le rejeu d'un vol enregistré
// (relief sous la trace, altitude enregistrée à la place du plan). Rien n'y est modifiable.

import { distNM, FEET_PER_NAUTICAL_MILE } from '../utils/earth.js';
import {
  buildTerrainSvgPaths,
  centeredAltitudeWindow,
  chartMetrics,
  clampProfileView,
  defaultProfileView,
  drawGrid,
  profileChartState,
  profileTotalNm,
  renderAirspaces,
  renderVerticalPlan,
  renderWaypoints,
  updateChartMetrics,
  xFromDistance,
  yFromAltitude,
} from './ProfileChart.js';
import { profileTerrainAltitudeFt } from './ProfileData.js';

export const AIRCRAFT_SYMBOL_PATH = 'M48 9 79 82 48 68 17 82Z';
const AIRCRAFT_BOX = 96;
const AIRCRAFT_SPAN_UNITS = 73;
const AIRCRAFT_LENGTH_PX = 28;
export const SPEED_VECTOR_MINUTES = 1;
export const PROFILE_HORIZON_MINUTES = 10;
export const TRACK_REPLAY_MAX_VERTICES = 240;
const MAX_SLOPE_DEG = 20;
const AIRCRAFT_HEADROOM_FT = 500;
const VECTOR_MIN_LENGTH = 0.5;
const SVG_NS = 'http://www.w3.org/2000/svg';

const finite = (value) => typeof value === 'number' && Number.isFinite(value);
const clamp = (value, low, high) => Math.min(high, Math.max(low, value));
const RAD = Math.PI / 180;

export function flightSpeedVectorTarget(aircraft, horizonNm) {
  if (!aircraft || !finite(aircraft.distanceNm) || !finite(aircraft.altitudeFt)) return null;
  const gs = finite(aircraft.groundSpeedKt) ? aircraft.groundSpeedKt : 0;
  let lengthNm = 0;
  if (gs > 0) lengthNm = (gs * SPEED_VECTOR_MINUTES) / 60;
  else if (finite(horizonNm) && horizonNm > 0) lengthNm = (horizonNm * SPEED_VECTOR_MINUTES) / PROFILE_HORIZON_MINUTES;
  if (!(lengthNm > 0)) return null;
  const slopeDeg = clamp(finite(aircraft.slopeDeg) ? aircraft.slopeDeg : 0, -MAX_SLOPE_DEG, MAX_SLOPE_DEG);
  return {
    distanceNm: aircraft.distanceNm + lengthNm,
    altitudeFt: aircraft.altitudeFt + lengthNm * FEET_PER_NAUTICAL_MILE * Math.tan(slopeDeg * RAD),
    lengthNm,
  };
}

// Le relief est lu sous une ligne simplifiée (chaque branche coûte des stations) ; l'altitude
// garde chaque point enregistré, ramené sur l'échelle de distance de la ligne simplifiée.
export function trackReplayGeometry(points, maxVertices = TRACK_REPLAY_MAX_VERTICES) {
  const valid = (Array.isArray(points) ? points : []).filter((point) => finite(point?.lat) && finite(point?.lon));
  if (valid.length < 2) return { polyline: [], altitudePoints: [], maxAltFt: null };
  const cumulative = [0];
  for (let index = 1; index < valid.length; index += 1) {
    const a = valid[index - 1];
    const b = valid[index];
    cumulative.push(cumulative[index - 1] + distNM({ lat: a.lat, lng: a.lon }, { lat: b.lat, lng: b.lon }));
  }
  const totalNm = cumulative[cumulative.length - 1];
  const stepNm = totalNm / Math.max(1, maxVertices - 1);
  const kept = [0];
  for (let index = 1; index < valid.length - 1; index += 1) {
    if (cumulative[index] - cumulative[kept[kept.length - 1]] >= stepNm) kept.push(index);
  }
  kept.push(valid.length - 1);
  const polyline = kept.map((index) => ({ lat: valid[index].lat, lng: valid[index].lon }));
  let polylineNm = 0;
  for (let index = 1; index < polyline.length; index += 1) polylineNm += distNM(polyline[index - 1], polyline[index]);
  const scale = totalNm > 0 ? polylineNm / totalNm : 1;
  const altitudePoints = [];
  let maxAltFt = null;
  valid.forEach((point, index) => {
    if (!finite(point.altFt)) return;
    altitudePoints.push({ distanceNm: cumulative[index] * scale, altitudeFt: point.altFt });
    maxAltFt = maxAltFt === null ? point.altFt : Math.max(maxAltFt, point.altFt);
  });
  return { polyline, altitudePoints, maxAltFt };
}

function highestTerrainFt(profile) {
  let highest = 0;
  for (const sample of profile) highest = Math.max(highest, profileTerrainAltitudeFt(sample));
  return highest;
}

const pathAlong = (points, view) => points
  .filter((point) => finite(point.distanceNm) && finite(point.altitudeFt))
  .map((point, index) => `${index === 0 ? 'M' : 'L'}${xFromDistance(point.distanceNm, view).toFixed(2)} ${yFromAltitude(point.altitudeFt, view).toFixed(2)}`)
  .join(' ');

// Dessin d'un mode : relief, espaces, puis l'altitude enregistrée (rejeu) ; ni plan, ni points
// de la route, ni météo. `options` : { svg, mode ('flight' | 'replay'), sections, aircraft,
// altitudePoints, maxAltFt }. Rend la vue.
export function renderModeProfile(profile, resetView, options = {}) {
  const chart = profileChartState();
  updateChartMetrics(options.svg ?? chartMetrics().svg);
  const samples = (Array.isArray(profile) ? profile : []).filter((sample) => finite(sample?.distanceNm));
  if (samples.length < 2) return null;
  const totalNm = profileTotalNm(samples);
  const flight = options.mode === 'flight';
  if (!chart.view || resetView) {
    const aircraftTop = flight && finite(options.aircraft?.altitudeFt) ? options.aircraft.altitudeFt + AIRCRAFT_HEADROOM_FT : 0;
    const recordedTop = !flight && finite(options.maxAltFt) ? options.maxAltFt : 0;
    const view = defaultProfileView(totalNm, Math.max(highestTerrainFt(samples), aircraftTop, recordedTop));
    if (flight && finite(options.aircraft?.altitudeFt)) Object.assign(view, centeredAltitudeWindow(options.aircraft.altitudeFt, view.yMaxFt - view.yMinFt));
    chart.view = view;
  }
  chart.view = clampProfileView(chart.view, totalNm);
  Object.assign(chart, {
    profile, planProfile: null, alternatePlanProfile: null, effectiveConstraints: [], routeTotalNm: totalNm, routePoints: [],
    sections: Array.isArray(options.sections) ? options.sections : [],
  });
  const { view } = chart;
  const svg = chartMetrics().svg;
  drawGrid(view);
  svg?.querySelector('#profileWeather')?.replaceChildren();
  svg?.querySelector('#profileWeatherLabels')?.replaceChildren();
  renderAirspaces(chart.sections, view);
  const terrain = buildTerrainSvgPaths(samples, view);
  const fill = svg?.querySelector('#profileFill');
  fill?.setAttribute('d', terrain.fill);
  fill?.classList.add('vp-terrain-fill');
  const line = svg?.querySelector('#profileLine');
  line?.setAttribute('d', terrain.line);
  line?.classList.add('vp-terrain-line');
  svg?.querySelector('#profileWaterLine')?.setAttribute('d', '');
  renderVerticalPlan(null, view);
  renderWaypoints([], view);
  const planned = svg?.querySelector('#profilePlannedLine');
  if (!flight && planned) {
    planned.setAttribute('d', pathAlong(options.altitudePoints ?? [], view));
    planned.classList.add('vp-track-line');
  }
  return view;
}

export function removeTrackLineStyle(svg = chartMetrics().svg) {
  svg?.querySelector('#profilePlannedLine')?.classList.remove('vp-track-line');
}

// Symbole et vecteur créés une fois, puis seulement déplacés.
function aircraftElements(svg) {
  const layer = svg?.querySelector('#profileFlightAircraft');
  if (!layer) return null;
  let vector = layer.querySelector('.vp-flight-vector');
  let symbol = layer.querySelector('.vp-flight-aircraft');
  if (!vector || !symbol) {
    layer.replaceChildren();
    const page = svg.ownerDocument;
    vector = page.createElementNS(SVG_NS, 'line');
    vector.setAttribute('class', 'vp-flight-vector');
    vector.setAttribute('clip-path', 'url(#profileChartClip)');
    symbol = page.createElementNS(SVG_NS, 'g');
    symbol.setAttribute('class', 'vp-flight-aircraft');
    const path = page.createElementNS(SVG_NS, 'path');
    path.setAttribute('d', AIRCRAFT_SYMBOL_PATH);
    symbol.append(path);
    layer.append(vector, symbol);
  }
  return { layer, vector, symbol };
}

export function renderFlightAircraft(aircraft, { flightMode = true } = {}) {
  const metrics = chartMetrics();
  const chart = profileChartState();
  const view = chart.view;
  const elements = aircraftElements(metrics.svg);
  if (!elements) return false;
  const hide = () => {
    elements.layer.setAttribute('visibility', 'hidden');
    return false;
  };
  if (!aircraft || !view || !chart.profile || !finite(aircraft.distanceNm) || !finite(aircraft.altitudeFt)) return hide();
  let x = xFromDistance(aircraft.distanceNm, view);
  const y = yFromAltitude(aircraft.altitudeFt, view);
  if (flightMode) x = Math.max(x, metrics.left);
  if (x < metrics.left - 0.5 || x > metrics.right + 0.5 || y < metrics.top - 0.5 || y > metrics.bottom + 0.5) return hide();
  elements.layer.setAttribute('visibility', 'visible');
  const target = flightSpeedVectorTarget(aircraft, profileTotalNm(chart.profile));
  let angle = 0;
  const tipX = target ? xFromDistance(target.distanceNm, view) : x;
  const tipY = target ? yFromAltitude(target.altitudeFt, view) : y;
  if (target && tipX - x > VECTOR_MIN_LENGTH) {
    for (const [name, value] of [['x1', x], ['y1', y], ['x2', tipX], ['y2', tipY]]) elements.vector.setAttribute(name, value.toFixed(2));
    elements.vector.setAttribute('visibility', 'visible');
    angle = Math.atan2(tipY - y, (tipX - x) * metrics.s) / RAD;
  } else {
    elements.vector.setAttribute('visibility', 'hidden');
  }
  const scale = AIRCRAFT_LENGTH_PX / AIRCRAFT_SPAN_UNITS;
  const half = AIRCRAFT_BOX / 2;
  elements.symbol.setAttribute('transform', `translate(${x.toFixed(2)} ${y.toFixed(2)}) scale(${(1 / metrics.s).toFixed(4)} 1) `
    + `rotate(${angle.toFixed(2)}) scale(${scale.toFixed(4)}) rotate(90) translate(${-half} ${-half})`);
  return true;
}
