// Le document d'une navigation : identifiant, lecture tolérante d'un document gardé, et
// réécriture complète depuis l'état courant. Le contenu sérialisé (sans centre ni zoom) sert à
// savoir si la navigation ouverte a changé : un simple déplacement de la carte n'en est pas un.

import { state } from '../state.js';
import { pathLengthNM } from '../utils/geo.js';

export const DEFAULT_RATE_FPM = 500;
export const TICK_INTERVALS_MIN = Object.freeze([1, 2, 5, 10]);
const ALTERNATE_RATIO_MIN = 0.05;
const ALTERNATE_RATIO_MAX = 0.95;
const ALTERNATE_RATIO_DEFAULT = 0.5;

function isRecord(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

const finite = (value) => typeof value === 'number' && Number.isFinite(value);

export function newNavId(nowMs = Date.now()) {
  return `nav-${nowMs.toString(36)}-${Math.random().toString(36).substring(2, 8)}`;
}

// Points gardés : objets aux lat et lng finis ; le nom, rogné, seulement s'il reste non vide.
export function validRoutePoints(points) {
  if (!Array.isArray(points)) return [];
  const valid = [];
  for (const point of points) {
    if (!isRecord(point) || !finite(point.lat) || !finite(point.lng)) continue;
    const entry = { lat: point.lat, lng: point.lng };
    const name = typeof point.name === 'string' ? point.name.trim() : '';
    if (name) entry.name = name;
    valid.push(entry);
  }
  return valid;
}

// Longueur de la route, sur ses seuls points valides.
export function routeDistanceNm(points) {
  return pathLengthNM(validRoutePoints(points));
}

function latLngOrNull(value) {
  return isRecord(value) && finite(value.lat) && finite(value.lng) ? { lat: value.lat, lng: value.lng } : null;
}

function cleanHdgPositions(value) {
  const out = {};
  if (!isRecord(value)) return out;
  for (const [key, position] of Object.entries(value)) {
    const clean = latLngOrNull(position);
    if (clean) out[key] = clean;
  }
  return out;
}

export function cleanConstraints(list) {
  if (!Array.isArray(list)) return [];
  return list
    .filter((entry) => isRecord(entry) && typeof entry.id === 'string' && entry.id !== ''
      && finite(entry.distanceNm) && finite(entry.altitudeFt))
    .map((entry) => {
      const clean = { id: entry.id, distanceNm: entry.distanceNm, altitudeFt: entry.altitudeFt };
      if (entry.manual === true) clean.manual = true;
      return clean;
    });
}

export function cleanAlternateConstraint(value) {
  if (!isRecord(value) || !finite(value.altitudeFt)) return null;
  const ratio = finite(value.distanceRatio) && value.distanceRatio !== 0 ? value.distanceRatio : ALTERNATE_RATIO_DEFAULT;
  return {
    distanceRatio: Math.min(ALTERNATE_RATIO_MAX, Math.max(ALTERNATE_RATIO_MIN, ratio)),
    altitudeFt: Math.round(value.altitudeFt),
    manual: value.manual === true,
  };
}

export function tickIntervalOf(value) {
  return TICK_INTERVALS_MIN.includes(value) ? value : 1;
}

// Heure prévue : texte ISO dans le document, millisecondes dans l'état (0 ou moins : pas d'heure).
export function plannedDepartureIso(ms) {
  return finite(ms) && ms > 0 ? new Date(ms).toISOString() : null;
}

export function plannedDepartureMs(text) {
  if (typeof text !== 'string') return null;
  const ms = Date.parse(text);
  return Number.isFinite(ms) ? ms : null;
}

// Lecture d'un document gardé : un identifiant s'il en manque, le rang de liste si l'ordre
// n'est pas un nombre fini. `assignedId` dit s'il a fallu en créer un.
export function normalizeNavDocument(raw, index) {
  const doc = isRecord(raw) ? { ...raw } : {};
  let assignedId = false;
  if (typeof doc.id !== 'string' || doc.id === '') {
    doc.id = newNavId();
    assignedId = true;
  }
  if (!finite(doc.sortOrder)) doc.sortOrder = index;
  if (typeof doc.name !== 'string') doc.name = '';
  return { doc, assignedId };
}

// Contenu de la route tel qu'écrit, sans centre ni zoom.
export function routeContent({ aircraftId = null, annotations = [], airspaceCards = [] } = {}) {
  const plan = state.verticalPlan ?? {};
  return {
    points: validRoutePoints(state.routePoints),
    hdgPositions: cleanHdgPositions(state.hdgPositions),
    tickInterval: tickIntervalOf(state.tickInterval),
    verticalPlan: {
      constraints: cleanConstraints(plan.constraints),
      alternateConstraint: cleanAlternateConstraint(plan.alternateConstraint),
    },
    aircraftId,
    plannedDepartureAt: plannedDepartureIso(state.plannedDepartureAt),
    useForecastWind: state.useForecastWind === true,
    departureIsAirport: state.departureIsAirport === true,
    arrivalIsAirport: state.arrivalIsAirport === true,
    alternateAirport: latLngOrNull(state.alternateAirport),
    alternateHdgPosition: latLngOrNull(state.alternateHdgPosition),
    annotations: Array.isArray(annotations) ? annotations : [],
    airspaceCards: Array.isArray(airspaceCards) ? airspaceCards : [],
  };
}

export function serializedContent(content) {
  return JSON.stringify(content);
}

// Document complet : les champs dans l'ordre du document, centre et zoom après l'avion de
// dégagement. Les champs hérités (copie `aircraft`, inconnus) ne sont pas repris.
export function buildNavDocument({ id, name, date, sortOrder }, content, view = {}) {
  const order = Number(sortOrder);
  const { annotations, airspaceCards, ...route } = content;
  return {
    id,
    name,
    date,
    sortOrder: Number.isFinite(order) ? order : 0,
    ...route,
    center: latLngOrNull(view.center) ?? { lat: 0, lng: 0 },
    zoom: finite(view.zoom) ? view.zoom : 0,
    annotations,
    airspaceCards,
  };
}

// Document venu d'un fichier (non fiable) : réécrit champ par champ comme une sauvegarde, avec les
// mêmes règles de nettoyage ; null pour ce qui n'est pas un objet. La date et l'ordre gardés ne
// sont repris que bien formés ; l'identifiant est laissé à l'appelant.
export function importedNavDocument(raw, { id, sortOrder, nowIso }) {
  if (!isRecord(raw)) return null;
  const plan = isRecord(raw.verticalPlan) ? raw.verticalPlan : {};
  const planned = plannedDepartureMs(raw.plannedDepartureAt);
  const content = {
    points: validRoutePoints(raw.points),
    hdgPositions: cleanHdgPositions(raw.hdgPositions),
    tickInterval: tickIntervalOf(raw.tickInterval),
    verticalPlan: {
      constraints: cleanConstraints(plan.constraints),
      alternateConstraint: cleanAlternateConstraint(plan.alternateConstraint),
    },
    aircraftId: typeof raw.aircraftId === 'string' ? raw.aircraftId : null,
    plannedDepartureAt: planned === null ? null : new Date(planned).toISOString(),
    useForecastWind: raw.useForecastWind === true,
    departureIsAirport: raw.departureIsAirport === true,
    arrivalIsAirport: raw.arrivalIsAirport === true,
    alternateAirport: latLngOrNull(raw.alternateAirport),
    alternateHdgPosition: latLngOrNull(raw.alternateHdgPosition),
    annotations: Array.isArray(raw.annotations) ? raw.annotations : [],
    airspaceCards: Array.isArray(raw.airspaceCards) ? raw.airspaceCards : [],
  };
  const date = typeof raw.date === 'string' && Number.isFinite(Date.parse(raw.date)) ? raw.date : nowIso;
  const doc = buildNavDocument(
    { id, name: typeof raw.name === 'string' ? raw.name : '', date, sortOrder: finite(raw.sortOrder) ? raw.sortOrder : sortOrder },
    content,
    { center: raw.center, zoom: raw.zoom },
  );
  // Copie d'avion des anciens documents : seulement lue pour l'affichage, gardée si bien formée.
  const legacy = raw.aircraft;
  if (isRecord(legacy) && typeof legacy.name === 'string' && finite(legacy.groundSpeedKt)) {
    doc.aircraft = { name: legacy.name, groundSpeedKt: legacy.groundSpeedKt };
  }
  return doc;
}

export { cleanHdgPositions, latLngOrNull };
