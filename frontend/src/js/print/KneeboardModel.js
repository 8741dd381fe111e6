// Données de la planchette : le modèle calculé une fois à l'ouverture du dialogue (datacard, log de
// navigation, terrains, fréquences le long de la route, carburant, soleil), la fiche VAC d'un
// terrain, le découpage de la carte de route en pages A5 et les règles d'écriture communes à
// l'aperçu et au PDF. Les lectures (couches, recherches de terrains, profil avion) sont passées en
// paramètres : le module se teste sans carte ni pont.

import { t } from '../i18n.js';
import { solarEvent, SUN_ALTITUDE_DEG, CIVIL_TWILIGHT_DEG } from '../utils/solar.js';
import { distNM, interpolate, latLonToPixel, pixelToLatLon, trueBearing } from '../utils/geo.js';
import { bboxOverlaps, getFeatureBbox } from '../utils/bboxFilter.js';
import { pageBoundsAround, usableSizeMm } from './PrintPages.js';

export const A5_MM = Object.freeze({ width: 148, height: 210 });
export const MAP_PAGE_MARGIN_MM = 10;
export const MAX_MAP_PAGES = 8;
export const MAP_SCALES = Object.freeze([250000, 500000]);
export const PRINT_ZOOM = 11;
export const LABEL_RADIUS_NM = 0.8;
export const DEPARTURE_RADIUS_NM = 1.5;
export const ALTERNATE_RADIUS_NM = 2.5;
export const ENROUTE_RADIUS_NM = 8;
export const MAX_ENROUTE_AIRFIELDS = 6;
export const VOR_RADIUS_NM = 100;
export const ZONE_FLOOR_MARGIN_FT = 1500;
export const ROUTE_BOX_PAD_DEG = 0.05;
export const HEADWIND_SLICES = 200;
export const MAX_AIRPORT_FREQUENCIES = 8;
export const DEFAULT_GROUND_SPEED_KT = 120;
export const FEET_PER_METRE = 3.28084;

export const ROLE_KEYS = Object.freeze({
  dep: 'airport.role.departure',
  arr: 'airport.role.arrival',
  altn: 'airport.role.alternate',
  enroute: 'kb.role.enroute',
});

export const FREQUENCY_TAGS = Object.freeze({
  0: 'APP', 1: 'TRAFIC', 2: 'ARR', 3: 'CTR', 4: 'CTAF', 5: 'DEP', 6: 'CTL', 7: 'FIS', 8: 'RADAR', 9: 'GND',
  10: 'UNICOM', 11: 'INFO', 12: 'A/A', 13: 'RADIO', 14: 'TWR', 15: 'ATIS', 16: 'A/A',
});

const SURFACE_KEYS = Object.freeze({
  0: 'asphalt', 16: 'asphalt', 1: 'concrete', 2: 'grass', 3: 'sand', 4: 'water', 5: 'bitumen', 6: 'brick', 7: 'macadam',
  13: 'macadam', 8: 'sheetMetal', 9: 'gravel', 10: 'earth', 11: 'snow', 12: 'ice', 14: 'fineSand', 15: 'composite',
  17: 'grating', 18: 'turf',
});

export const AIRSPACE_TAGS = Object.freeze({
  1: 'R', 2: 'D', 3: 'P', 4: 'CTR', 5: 'TMZ', 6: 'RMZ', 7: 'TMA', 8: 'TRA', 9: 'TSA', 10: 'FIR', 13: 'ATZ', 14: 'MATZ',
  23: 'TIZ', 24: 'TIA', 26: 'CTA', 33: 'SIV',
});
const INFO_TYPES = new Set([33]);
const ZONE_TYPES = new Set([4, 5, 6, 7, 13, 14, 26]);
// Familles VOR des radiobalises (VOR, VOR-DME, VORTAC, TACAN…).
const VOR_TYPES = new Set([3, 4, 5, 6, 7, 8]);

// Priorité des types pour les cases GND, TWR et ATIS de la datacard.
const DATACARD_TYPES = Object.freeze({ gnd: [9], twr: [14, 16, 12, 4], atis: [15, 11, 7] });

// Unités des limites : 0 mètres, 1 pieds, 6 niveau de vol ; référence 0 sol.
const LIMIT_UNIT_METRES = 0;
const LIMIT_UNIT_FL = 6;
const DATUM_GROUND = 0;

const DASH = '—';

// --- Écriture -----------------------------------------------------------------------------------

const finite = (value) => typeof value === 'number' && Number.isFinite(value);
const text = (value) => (value === undefined || value === null ? '' : String(value).trim());

export function heading3(degrees) {
  if (!finite(degrees)) return '';
  return String(((Math.round(degrees) % 360) + 360) % 360).padStart(3, '0');
}

// Espace ASCII entre les milliers : la police Courier du PDF n'a pas d'espace fine insécable.
export function groupThousands(value) {
  if (!finite(value)) return '';
  const rounded = Math.round(value);
  const digits = String(Math.abs(rounded)).replace(/\B(?=(\d{3})+(?!\d))/g, ' ');
  return rounded < 0 ? `-${digits}` : digits;
}

export function legTime(minutes) {
  if (!finite(minutes) || minutes < 0) return '';
  const seconds = Math.round(minutes * 60);
  return `${String(Math.floor(seconds / 60)).padStart(2, '0')}:${String(seconds % 60).padStart(2, '0')}`;
}

export function duration(minutes) {
  if (!finite(minutes) || minutes < 0) return '';
  const total = Math.round(minutes);
  return `${Math.floor(total / 60)}h${String(total % 60).padStart(2, '0')}`;
}

export function fuelLine({ gsKt, burnLph, headwindKt } = {}) {
  const parts = [];
  if (finite(gsKt)) parts.push(`${Math.round(gsKt)} kt`);
  if (finite(burnLph)) parts.push(`${Math.round(burnLph)} L/h`);
  if (finite(headwindKt)) {
    const rounded = Math.round(headwindKt);
    parts.push(`${rounded < 0 ? '-' : '+'}${Math.abs(rounded)} kt`);
  }
  return parts.join(' · ');
}

export const litres = (value) => (finite(value) ? `${groupThousands(value)} L` : '');

const ARROWS_RIGHT = /[▸►▶➤➔→⇒⟶↦↳⤳]/g;
const ARROWS_LEFT = /[◂◄◀←]/g;
const BULLETS = /[•●○∙]/g;
const SPACES = /[\u00a0\u2000-\u200a\u202f\u205f\u3000]/g;
const DASHES = /[\u2010\u2011\u2012\u2212]/g;

// Texte du PDF en WinAnsi : flèches et puces ont un équivalent ; les espaces et tirets
// typographiques deviennent leurs formes ASCII ; une lettre accentuée hors WinAnsi perd son
// accent ; ce qui reste hors de l'alphabet devient « ? », jamais rien (une fréquence ou une
// altitude ne perd pas un chiffre).
export function pdfText(value) {
  const source = text(value)
    .replace(ARROWS_RIGHT, '»')
    .replace(ARROWS_LEFT, '«')
    .replace(BULLETS, '·')
    .replace(SPACES, ' ')
    .replace(DASHES, '-');
  let out = '';
  for (const char of source) {
    if (isWinAnsi(char)) { out += char; continue; }
    const bare = char.normalize('NFD').replace(/[\u0300-\u036f]/g, '');
    out += bare && [...bare].every(isWinAnsi) ? bare : '?';
  }
  return out;
}

// Les 27 signes de 0x80–0x9F que WinAnsi place hors de Latin-1.
const WIN_ANSI_EXTRA = new Set([..."€‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸ"]);
function isWinAnsi(char) {
  const code = char.codePointAt(0);
  if (code === 0x09 || code === 0x0a || code === 0x0d) return true;
  if (code >= 0x20 && code <= 0x7e) return true;
  if (code >= 0xa0 && code <= 0xff) return true;
  return WIN_ANSI_EXTRA.has(char);
}

const pad2 = (value) => String(value).padStart(2, '0');
export function utcClock(date) {
  if (!(date instanceof Date) || Number.isNaN(date.getTime())) return DASH;
  return `${pad2(date.getUTCHours())}:${pad2(date.getUTCMinutes())}`;
}

export function flightDay(ms) {
  const date = new Date(ms);
  return `${pad2(date.getDate())}/${pad2(date.getMonth() + 1)}/${pad2(date.getFullYear() % 100)}`;
}

// --- Géométrie ----------------------------------------------------------------------------------

export function featureLatLng(feature) {
  const coordinates = feature?.geometry?.type === 'Point' ? feature.geometry.coordinates : null;
  if (!Array.isArray(coordinates) || !finite(coordinates[0]) || !finite(coordinates[1])) return null;
  return { lat: coordinates[1], lng: coordinates[0] };
}

const validPoint = (point) => finite(point?.lat) && finite(point?.lng);

export function magneticHeading(from, to, declinationAt) {
  const middle = interpolate(from, to, 0.5);
  const declination = Number(declinationAt(middle.lat, middle.lng)) || 0;
  return ((Math.round(trueBearing(from, to) - declination) % 360) + 360) % 360;
}

// Altitude du plan à une distance : la première avant, la dernière après, linéaire entre deux.
export function altitudeAtDistance(points, distanceNm) {
  const list = Array.isArray(points) ? points.filter((p) => finite(p?.distanceNm) && finite(p?.altitudeFt)) : [];
  if (list.length === 0 || !finite(distanceNm)) return null;
  if (distanceNm <= list[0].distanceNm) return Math.round(list[0].altitudeFt);
  for (let index = 1; index < list.length; index += 1) {
    const low = list[index - 1];
    const high = list[index];
    if (distanceNm <= high.distanceNm) {
      const span = high.distanceNm - low.distanceNm;
      const ratio = span > 0 ? (distanceNm - low.distanceNm) / span : 1;
      return Math.round(low.altitudeFt + (high.altitudeFt - low.altitudeFt) * ratio);
    }
  }
  return Math.round(list[list.length - 1].altitudeFt);
}

// Altitude moyenne des paliers pondérée par leur longueur ; sans palier, celle du profil avion.
export function meanCruiseAltitudeFt(segments, profile) {
  let weighted = 0;
  let length = 0;
  for (const segment of Array.isArray(segments) ? segments : []) {
    if (segment?.type !== 'level') continue;
    const span = segment.toNm - segment.fromNm;
    if (!(span > 0)) continue;
    weighted += span * segment.fromAltitudeFt;
    length += span;
  }
  if (length > 0) return weighted / length;
  const fallback = Number(profile?.defaultAltitudeFt);
  return Number.isFinite(fallback) ? fallback : 0;
}

// Projection d'un point sur la route (équirectangulaire locale en NM, centrée sur le début de
// chaque segment, bornée au segment) : distance au plus près et distance le long de la route.
export function projectOnRoute(point, route) {
  let best = null;
  let alongBefore = 0;
  for (let index = 1; index < route.length; index += 1) {
    const a = route[index - 1];
    const b = route[index];
    const cos = Math.cos((a.lat * Math.PI) / 180);
    const bx = (b.lng - a.lng) * 60 * cos;
    const by = (b.lat - a.lat) * 60;
    const px = (point.lng - a.lng) * 60 * cos;
    const py = (point.lat - a.lat) * 60;
    const length2 = bx * bx + by * by;
    const ratio = length2 > 0 ? Math.min(1, Math.max(0, (px * bx + py * by) / length2)) : 0;
    const offNm = Math.hypot(px - ratio * bx, py - ratio * by);
    const alongNm = alongBefore + ratio * Math.sqrt(length2);
    if (!best || offNm < best.offNm) best = { offNm, alongNm };
    alongBefore += Math.sqrt(length2);
  }
  return best;
}

// --- Terrains -----------------------------------------------------------------------------------

export function airfieldIcao(feature) {
  const props = feature?.properties ?? {};
  return text(props.icaoCode || props.icao).toUpperCase();
}

function airfieldKey(feature, at) {
  return airfieldIcao(feature) || `${at.lat.toFixed(4)},${at.lng.toFixed(4)}`;
}

export function frequencyList(props) {
  return (Array.isArray(props?.frequencies) ? props.frequencies : []).filter((f) => f && typeof f === 'object');
}

export function frequencyText(value) {
  const number = Number(text(value).replace(',', '.'));
  return text(value) && Number.isFinite(number) ? number.toFixed(3) : '';
}

// Fréquence d'un type de la liste, le premier qui en a : la principale, sinon la première.
export function pickByTypes(frequencies, types) {
  for (const type of types) {
    const ofType = frequencies.filter((f) => Number(f.type) === type && frequencyText(f.value));
    if (ofType.length > 0) return frequencyText((ofType.find((f) => f.primary === true) ?? ofType[0]).value);
  }
  return '';
}

// Élévation en pieds et en mètres. Objet {value, unit} : pieds quand unit vaut 1, mètres sinon ;
// nombre nu : mètres quand `elevationUnit` vaut « m », pieds sinon.
export function elevationOf(props) {
  const raw = props?.elevation;
  let value;
  let metres;
  if (raw && typeof raw === 'object') {
    value = Number(raw.value);
    metres = Number(raw.unit) !== 1;
  } else {
    value = raw === null || raw === undefined || raw === '' ? NaN : Number(raw);
    metres = props?.elevationUnit === 'm';
  }
  if (!Number.isFinite(value)) return null;
  return metres
    ? { ft: Math.round(value * FEET_PER_METRE), m: Math.round(value) }
    : { ft: Math.round(value), m: Math.round(value / FEET_PER_METRE) };
}

export function datacardAirfield(feature) {
  const props = feature?.properties ?? {};
  if (!feature) return { icao: '', name: '', gnd: '', twr: '', atis: '', rwy: '', elevFt: '' };
  const frequencies = frequencyList(props);
  const designators = [];
  for (const runway of Array.isArray(props.runways) ? props.runways : []) {
    const designator = text(runway?.designator);
    if (designator && !designators.includes(designator) && designators.length < 4) designators.push(designator);
  }
  const elevation = elevationOf(props);
  return {
    icao: airfieldIcao(feature),
    name: text(props.name),
    gnd: pickByTypes(frequencies, DATACARD_TYPES.gnd),
    twr: pickByTypes(frequencies, DATACARD_TYPES.twr),
    atis: pickByTypes(frequencies, DATACARD_TYPES.atis),
    rwy: designators.join('/'),
    elevFt: elevation ? elevation.ft : '',
  };
}

function documentAirfield(feature, role) {
  const at = featureLatLng(feature);
  if (!at) return null;
  return {
    key: airfieldKey(feature, at),
    icao: airfieldIcao(feature),
    name: text(feature.properties?.name),
    role,
    latlng: at,
    feature,
    wx: true,
    vac: role !== 'enroute',
  };
}

// Départ, arrivée, dégagement, puis jusqu'à six terrains à 8 NM au plus de la route, dans l'ordre
// du trajet. `aptFeatures` null : la couche n'a pas pu être lue, seuls les trois premiers restent.
export function routeAirfields({ dep, arr, altn }, route, aptFeatures) {
  const list = [];
  const add = (feature, role) => {
    const entry = feature ? documentAirfield(feature, role) : null;
    if (entry && !list.some((item) => item.key === entry.key)) list.push(entry);
  };
  add(dep, 'dep');
  add(arr, 'arr');
  add(altn, 'altn');
  const points = route.filter(validPoint);
  if (!Array.isArray(aptFeatures) || points.length < 2) return list;
  const candidates = [];
  for (const feature of aptFeatures) {
    const icao = airfieldIcao(feature);
    const at = featureLatLng(feature);
    if (!icao || !at || list.some((item) => item.icao === icao) || candidates.some((c) => c.icao === icao)) continue;
    const projected = projectOnRoute(at, points);
    if (projected && projected.offNm <= ENROUTE_RADIUS_NM) candidates.push({ icao, feature, alongNm: projected.alongNm });
  }
  candidates.sort((a, b) => a.alongNm - b.alongNm);
  for (const candidate of candidates.slice(0, MAX_ENROUTE_AIRFIELDS)) add(candidate.feature, 'enroute');
  return list;
}

// Fréquences d'un terrain pour la page radio : la principale d'abord, étiquetées, huit au plus.
export function airportFrequencies(feature) {
  const frequencies = frequencyList(feature?.properties).filter((f) => frequencyText(f.value));
  const ordered = [...frequencies.filter((f) => f.primary === true), ...frequencies.filter((f) => f.primary !== true)];
  return ordered.slice(0, MAX_AIRPORT_FREQUENCIES).map((f) => ({
    tag: FREQUENCY_TAGS[Number(f.type)] ?? 'FREQ',
    name: text(f.name || f.remarks),
    value: frequencyText(f.value),
    primary: f.primary === true,
  }));
}

// --- VOR ----------------------------------------------------------------------------------------

function navaidFrequency(props) {
  const raw = props?.frequency && typeof props.frequency === 'object' ? props.frequency.value : props?.frequency;
  const value = Number(text(raw).replace(',', '.'));
  return text(raw) && Number.isFinite(value) ? value : null;
}

// Deux VOR au plus à 100 NM d'un point : « ABB 108,45 212°/34 », QDR = route vraie du VOR vers le
// point moins la déclinaison du VOR (la sienne, sinon celle du modèle).
export function vorNotes(point, navFeatures, declinationAt) {
  if (!validPoint(point)) return [];
  const near = [];
  for (const feature of Array.isArray(navFeatures) ? navFeatures : []) {
    const props = feature?.properties ?? {};
    if (!VOR_TYPES.has(Number(props.type))) continue;
    const frequency = navaidFrequency(props);
    const at = featureLatLng(feature);
    if (frequency === null || !at) continue;
    const distanceNm = distNM(at, point);
    if (distanceNm <= VOR_RADIUS_NM) near.push({ props, frequency, at, distanceNm });
  }
  near.sort((a, b) => a.distanceNm - b.distanceNm);
  return near.slice(0, 2).map(({ props, frequency, at, distanceNm }) => {
    const own = Number(props.magneticDeclination);
    const declination = Number.isFinite(own) && props.magneticDeclination !== null ? own : Number(declinationAt(at.lat, at.lng)) || 0;
    const qdr = ((Math.round(trueBearing(at, point) - declination) % 360) + 360) % 360;
    const ident = text(props.identifier || props.name);
    return `${ident} ${frequency.toFixed(2).replace('.', ',')} ${String(qdr).padStart(3, '0')}°/${Math.round(distanceNm)}`;
  });
}

// --- Espaces et fréquences ----------------------------------------------------------------------

// Limite : {ft, label}. Niveau de vol ; « SFC » au sol ; sinon pieds (les mètres convertis),
// « AGL » quand la référence est le sol.
export function limitOf(limit) {
  if (!limit || typeof limit !== 'object') return { ft: null, label: '' };
  const value = Number(limit.value);
  if (!Number.isFinite(value)) return { ft: null, label: '' };
  const unit = Number(limit.unit);
  const datum = Number(limit.referenceDatum);
  if (unit === LIMIT_UNIT_FL) return { ft: value * 100, label: `FL${String(Math.round(value)).padStart(3, '0')}` };
  if (value === 0 && datum === DATUM_GROUND) return { ft: 0, label: 'SFC' };
  const ft = unit === LIMIT_UNIT_METRES ? Math.round(value * FEET_PER_METRE) : Math.round(value);
  return { ft, label: `${ft} ft${datum === DATUM_GROUND ? ' AGL' : ''}` };
}

// « TMA AJACCIO 2 » et « SIV BALE 1.1 » : nom de base « TMA AJACCIO », « SIV BALE ».
export function baseAirspaceName(name) {
  return text(name).replace(/\s+\d+(?:\.\d+)?[A-Za-z]?$/, '').trim();
}

// Un enregistrement par nom de base et fréquence : plancher le plus bas, plafond le plus haut ;
// triés par plancher (absent = 0) puis par nom.
export function mergeFrequencyRecords(records) {
  const merged = new Map();
  for (const record of records) {
    const name = baseAirspaceName(record.name);
    const key = `${name}\u0000${record.value}`;
    const known = merged.get(key);
    if (!known) {
      merged.set(key, { ...record, name });
      continue;
    }
    if (finite(record.lowerFt) && (!finite(known.lowerFt) || record.lowerFt < known.lowerFt)) {
      known.lowerFt = record.lowerFt;
      known.lower = record.lower;
    }
    if (finite(record.upperFt) && (!finite(known.upperFt) || record.upperFt > known.upperFt)) {
      known.upperFt = record.upperFt;
      known.upper = record.upper;
    }
  }
  return [...merged.values()].sort((a, b) => ((a.lowerFt ?? 0) - (b.lowerFt ?? 0)) || a.name.localeCompare(b.name));
}

function frequencyRecord(props, frequency) {
  const lower = limitOf(props.lowerLimit);
  const upper = limitOf(props.upperLimit);
  const type = Number(props.type);
  return {
    type,
    tag: AIRSPACE_TAGS[type] ?? 'ZONE',
    name: text(props.name),
    freqName: text(frequency.name),
    value: frequencyText(frequency.value),
    lowerFt: lower.ft,
    upperFt: upper.ft,
    lower: lower.label,
    upper: upper.label,
  };
}

// SIV (toutes leurs fréquences) et zones (leur fréquence principale) traversés par la route ; une
// zone dont le plancher dépasse de plus de 1 500 ft le plafond du plan est laissée.
export function routeAirspaceFrequencies(points, aspFeatures, ceilingFt, turf = globalThis.turf) {
  const route = points.filter(validPoint);
  if (route.length < 2 || !turf) return { info: [], zones: [] };
  const line = turf.lineString(route.map((point) => [point.lng, point.lat]));
  const lats = route.map((point) => point.lat);
  const lngs = route.map((point) => point.lng);
  const bounds = {
    south: Math.min(...lats) - ROUTE_BOX_PAD_DEG,
    north: Math.max(...lats) + ROUTE_BOX_PAD_DEG,
    west: Math.min(...lngs) - ROUTE_BOX_PAD_DEG,
    east: Math.max(...lngs) + ROUTE_BOX_PAD_DEG,
  };
  const info = [];
  const zones = [];
  for (const feature of Array.isArray(aspFeatures) ? aspFeatures : []) {
    const props = feature?.properties ?? {};
    const type = Number(props.type);
    const isInfo = INFO_TYPES.has(type);
    if (!isInfo && !ZONE_TYPES.has(type)) continue;
    const frequencies = frequencyList(props).filter((f) => frequencyText(f.value));
    if (frequencies.length === 0) continue;
    if (!isInfo && finite(ceilingFt)) {
      const floor = limitOf(props.lowerLimit).ft;
      if (finite(floor) && floor > ceilingFt + ZONE_FLOOR_MARGIN_FT) continue;
    }
    if (!bboxOverlaps(getFeatureBbox(feature), bounds)) continue;
    let crosses = false;
    try {
      crosses = turf.booleanIntersects(line, feature);
    } catch {
      crosses = false;
    }
    if (!crosses) continue;
    if (isInfo) for (const frequency of frequencies) info.push(frequencyRecord(props, frequency));
    else zones.push(frequencyRecord(props, frequencies.find((f) => f.primary === true) ?? frequencies[0]));
  }
  return { info: mergeFrequencyRecords(info), zones: mergeFrequencyRecords(zones) };
}

export const infoSectorCount = (records) => new Set(records.map((record) => record.name)).size;

// --- Fiche VAC ----------------------------------------------------------------------------------

function degreesMinutes(value, isLat) {
  const letter = isLat ? (value < 0 ? 'S' : 'N') : (value < 0 ? 'W' : 'E');
  const hundredths = Math.round(Math.abs(value) * 6000);
  const degrees = String(Math.floor(hundredths / 6000)).padStart(isLat ? 2 : 3, '0');
  const minutes = ((hundredths % 6000) / 100).toFixed(2).padStart(5, '0');
  return `${letter}${degrees}°${minutes}'`;
}

export function coordinateText(lat, lng) {
  return `${degreesMinutes(lat, true)}  ${degreesMinutes(lng, false)}`;
}

export function declinationText(value) {
  const number = Number(value);
  if (!Number.isFinite(number) || number === 0) return '0°';
  const rounded = Math.round(Math.abs(number) * 10) / 10;
  return `${rounded}°${number > 0 ? 'E' : 'W'}`;
}

function lengthMetres(measure) {
  if (measure === null || measure === undefined) return null;
  const raw = typeof measure === 'object' ? measure.value : measure;
  const value = Number(raw);
  if (raw === null || raw === undefined || raw === '' || !Number.isFinite(value)) return null;
  return typeof measure === 'object' && Number(measure.unit) === 1 ? Math.round(value / FEET_PER_METRE) : Math.round(value);
}

function runwayEnd(runway) {
  const length = lengthMetres(runway.dimension?.length);
  const width = lengthMetres(runway.dimension?.width);
  const surfaceKey = SURFACE_KEYS[Number(runway.surface?.mainComposite)];
  const extras = [];
  const turn = runway.turnDirection;
  const turnKnown = turn !== null && turn !== undefined && turn !== '';
  if (turnKnown && Number(turn) === 1) extras.push(t('runway.circuitLeft'));
  if (turnKnown && Number(turn) === 0) extras.push(t('runway.circuitRight'));
  if (runway.takeOffOnly === true) extras.push(t('runway.takeOffOnly'));
  if (runway.landingOnly === true) extras.push(t('runway.landingOnly'));
  if (runway.pilotCtrlLighting === true) extras.push(t('runway.pilotLighting'));
  const trueHeading = Number(runway.trueHeading);
  return {
    desig: text(runway.designator),
    hdg: runway.trueHeading !== null && runway.trueHeading !== undefined && Number.isFinite(trueHeading) ? `${heading3(trueHeading)}°` : '',
    dim: length !== null && width !== null ? `${length} × ${width} m` : '',
    surf: surfaceKey ? t(`surface.${surfaceKey}`) : DASH,
    tora: lengthMetres(runway.declaredDistance?.tora ?? runway.tora),
    lda: lengthMetres(runway.declaredDistance?.lda ?? runway.lda),
    main: runway.mainRunway === true,
    extras: extras.join(' · '),
  };
}

// Éphéméride du jour du vol (UTC) : lever et coucher à −0,833°, aube et crépuscule civils à −6°.
export function ephemeris(dayMs, lat, lng) {
  if (!finite(dayMs) || !finite(lat) || !finite(lng)) return null;
  const date = new Date(dayMs);
  const noon = Date.UTC(date.getUTCFullYear(), date.getUTCMonth(), date.getUTCDate());
  const sun = solarEvent(noon, lat, lng, SUN_ALTITUDE_DEG);
  const civil = solarEvent(noon, lat, lng, CIVIL_TWILIGHT_DEG);
  return {
    dawn: civil ? utcClock(civil.rise) : DASH,
    sunrise: sun ? utcClock(sun.rise) : DASH,
    sunset: sun ? utcClock(sun.set) : DASH,
    dusk: civil ? utcClock(civil.set) : DASH,
  };
}

export function vacDetailSheet(feature, dayMs) {
  const props = feature?.properties?._source ?? feature?.properties ?? {};
  const at = featureLatLng(feature);
  const elevation = elevationOf(props);
  const frequencies = frequencyList(props).filter((f) => frequencyText(f.value));
  const ordered = [...frequencies.filter((f) => f.primary === true), ...frequencies.filter((f) => f.primary !== true)];
  return {
    lat: at?.lat ?? null,
    lon: at?.lng ?? null,
    coordText: at ? coordinateText(at.lat, at.lng) : '',
    elevFt: elevation?.ft ?? null,
    elevM: elevation?.m ?? null,
    hpa: elevation ? Math.round(elevation.m / 8) : null,
    declText: declinationText(props.magneticDeclination),
    freqs: ordered.map((f) => ({
      tag: FREQUENCY_TAGS[Number(f.type)] ?? 'FREQ', name: text(f.name || f.remarks), value: frequencyText(f.value), primary: f.primary === true,
    })),
    runways: (Array.isArray(props.runways) ? props.runways : []).filter((r) => r && typeof r === 'object').map(runwayEnd),
    eph: at ? ephemeris(dayMs, at.lat, at.lng) : null,
  };
}

// --- Pages de carte -----------------------------------------------------------------------------

function pageAround(center, scale) {
  return pageBoundsAround(center, scale, usableSizeMm(A5_MM));
}

const contains = (bounds, point) => point.lat >= bounds.south && point.lat <= bounds.north
  && point.lng >= bounds.west && point.lng <= bounds.east;

// Points de la route tous les `stepNm` (chaque branche en morceaux égaux, plus l'arrivée), avec
// leur distance le long de la route.
function routeSamples(route, stepNm) {
  const samples = [];
  let along = 0;
  for (let index = 1; index < route.length; index += 1) {
    const a = route[index - 1];
    const b = route[index];
    const legNm = distNM(a, b);
    const pieces = Math.max(1, Math.ceil(legNm / stepNm));
    for (let piece = 0; piece < pieces; piece += 1) {
      const point = interpolate(a, b, piece / pieces);
      samples.push({ lat: point.lat, lng: point.lng, nm: along + (legNm * piece) / pieces });
    }
    along += legNm;
  }
  const last = route[route.length - 1];
  samples.push({ lat: last.lat, lng: last.lng, nm: along });
  return samples;
}

// Pages A5 de la carte de route à une échelle : une page centrée quand la route y tient, sinon une
// grille de pages (recouvrement 10 %), gardées quand un point de la route y tombe, dans l'ordre du
// trajet, huit au plus.
export function mapPagesForScale(route, alternate, scale) {
  const points = [...route, ...(alternate ? [alternate] : [])].filter(validPoint);
  if (points.length === 0) return [];
  const lats = points.map((p) => p.lat);
  const lngs = points.map((p) => p.lng);
  const box = { south: Math.min(...lats), north: Math.max(...lats), west: Math.min(...lngs), east: Math.max(...lngs) };
  const center = { lat: (box.south + box.north) / 2, lng: (box.west + box.east) / 2 };
  const model = pageAround(center, scale);
  const pageHeightDeg = model.bounds.north - model.bounds.south;
  const pageWidthDeg = model.bounds.east - model.bounds.west;
  const rows = Math.max(1, Math.ceil((box.north - box.south) / (pageHeightDeg * 0.9)));
  const columns = Math.max(1, Math.ceil((box.east - box.west) / (pageWidthDeg * 0.9)));
  if (rows === 1 && columns === 1) return [{ ...model, firstNm: 0 }];
  // Cellules en pixels de Mercator autour du centre : même recouvrement en haut et en bas.
  const middle = latLonToPixel(center.lat, center.lng, PRINT_ZOOM);
  const stepX = model.widthPx * 0.9;
  const stepY = model.heightPx * 0.9;
  const path = route.filter(validPoint);
  const samples = path.length > 0 ? routeSamples(path, Math.max(0.5, (pageHeightDeg * 60) / 4)) : [];
  const pages = [];
  for (let row = 0; row < rows; row += 1) {
    for (let column = 0; column < columns; column += 1) {
      const cell = pixelToLatLon(
        middle.x + (column - (columns - 1) / 2) * stepX,
        middle.y + (row - (rows - 1) / 2) * stepY,
        PRINT_ZOOM,
      );
      const page = pageAround(cell, scale);
      const inside = samples.filter((sample) => contains(page.bounds, sample));
      if (inside.length > 0) pages.push({ ...page, firstNm: Math.min(...inside.map((sample) => sample.nm)) });
    }
  }
  pages.sort((a, b) => a.firstNm - b.firstNm);
  return pages.slice(0, MAX_MAP_PAGES);
}

// --- Modèle -------------------------------------------------------------------------------------

function legDistances(route) {
  const legs = [];
  for (let index = 1; index < route.length; index += 1) legs.push(distNM(route[index - 1], route[index]));
  return legs;
}

// Une lecture qui échoue ne compte pour rien : le modèle se fait quand même.
async function quietly(promise, fallback, tag) {
  try {
    return await promise;
  } catch (error) {
    if (tag) console.warn(tag, error);
    return fallback;
  }
}

function navigationName(currentName, firstLabel, lastLabel) {
  const own = text(currentName);
  if (own) return own;
  return `${text(firstLabel)} ▸ ${text(lastLabel)}`.replace(/^\s*▸\s*/, '').replace(/\s*▸\s*$/, '').trim();
}

// `deps` : lectures de la page (voir KneeboardManager) ; toutes remplaçables dans les essais.
export async function buildKneeboardModel(deps) {
  const {
    state, profile, performance, summary, timing, groundSpeedField, verticalProfile, phaseBurnLph,
    findRouteLabel, findAirport, loadLayer, annotations, declinationAt, windComponentAt, now, turf,
  } = deps;
  const route = (Array.isArray(state.routePoints) ? state.routePoints : []).filter(validPoint);
  const alternate = validPoint(state.alternateAirport) ? state.alternateAirport : null;
  const gsKt = Number(groundSpeedField) > 0 ? Number(groundSpeedField)
    : Number(performance?.groundSpeedKt) > 0 ? Number(performance.groundSpeedKt) : DEFAULT_GROUND_SPEED_KT;
  const legs = legDistances(route);
  const totalNm = legs.reduce((sum, leg) => sum + leg, 0);
  const plan = verticalProfile(totalNm, state.verticalPlan, gsKt, profile) ?? { points: [], segments: [] };

  const labels = await Promise.all(route.map((point) => quietly(findRouteLabel(point, LABEL_RADIUS_NM), null)));
  const layer = (key, fallback) => quietly(loadLayer(key, fallback).then((data) => data?.features ?? []), null, `[Kneeboard] couche ${key} :`);
  const [navFeatures, aptFeatures, aspFeatures] = await Promise.all([
    layer('nav', 'data/fr_nav.geojson'), layer('apt', 'data/fr_apt.geojson'), layer('asp', 'data/fr_asp.geojson'),
  ]);
  const notesOf = (point) => {
    try {
      return navFeatures ? vorNotes(point, navFeatures, declinationAt) : [];
    } catch {
      return [];
    }
  };

  const waypoints = [];
  let cumNm = 0;
  let cumMin = 0;
  route.forEach((point, index) => {
    const row = { idx: index + 1, name: text(labels[index]) || `WPT${index + 1}`, vors: notesOf(point) };
    if (index > 0) {
      const distanceNm = legs[index - 1];
      const eteMin = timing.segment(cumNm, distanceNm).segMin;
      row.legAltFt = altitudeAtDistance(plan.points, cumNm + distanceNm / 2);
      row.hdg = magneticHeading(route[index - 1], point, declinationAt);
      row.distNm = distanceNm;
      row.eteMin = eteMin;
      cumNm += distanceNm;
      cumMin += eteMin;
      row.cumNm = cumNm;
      row.cumMin = cumMin;
    }
    waypoints.push(row);
  });

  let altnLeg = null;
  if (alternate && route.length > 0) {
    const last = route[route.length - 1];
    const distanceNm = distNM(last, alternate);
    altnLeg = { hdg: magneticHeading(last, alternate, declinationAt), distNm: distanceNm, eteMin: timing.segment(totalNm, distanceNm, true).segMin };
  }

  const [depFeature, arrFeature, altnFeature] = await Promise.all([
    state.departureIsAirport && route.length > 0 ? quietly(findAirport(route[0], DEPARTURE_RADIUS_NM), null) : null,
    state.arrivalIsAirport && route.length > 0 ? quietly(findAirport(route[route.length - 1], DEPARTURE_RADIUS_NM), null) : null,
    alternate ? quietly(findAirport(alternate, ALTERNATE_RADIUS_NM), null) : null,
  ]);
  let airfields;
  try {
    airfields = routeAirfields({ dep: depFeature, arr: arrFeature, altn: altnFeature }, route, aptFeatures);
  } catch (error) {
    console.warn('[Kneeboard] détection aérodromes en route:', error);
    airfields = routeAirfields({ dep: depFeature, arr: arrFeature, altn: altnFeature }, route, null);
  }
  const ceilingFt = Math.max(0, ...plan.points.map((p) => p.altitudeFt).filter(finite));
  let routeAsp = { info: [], zones: [] };
  try {
    routeAsp = routeAirspaceFrequencies(alternate ? [...route, alternate] : route, aspFeatures ?? [], ceilingFt, turf);
  } catch (error) {
    console.warn('[Kneeboard] fréquences des espaces :', error);
  }

  const cruiseFt = meanCruiseAltitudeFt(plan.segments, profile);
  const burn = profile ? Number(phaseBurnLph(profile, cruiseFt)) : Number(performance?.fuelBurnLph);
  const fuel = {
    consoLph: burn > 0 ? burn : null,
    minL: summary?.minimum > 0 ? summary.minimum : null,
    fobL: finite(summary?.loaded) ? summary.loaded : null,
    autonMin: summary?.usable > 0 && burn > 0 ? (summary.usable / burn) * 60 : null,
  };

  const windOn = state.useForecastWind === true && Array.isArray(state.routeWindSamples) && state.routeWindSamples.length > 0;
  let headwindKt = null;
  if (windOn && totalNm > 0) {
    let sum = 0;
    for (let slice = 0; slice < HEADWIND_SLICES; slice += 1) {
      sum += windComponentAt(state.routeWindSamples, ((slice + 0.5) / HEADWIND_SLICES) * totalNm);
    }
    headwindKt = -sum / HEADWIND_SLICES;
  }

  const dayMs = Number(state.plannedDepartureAt) > 0 ? Number(state.plannedDepartureAt) : now();
  const first = route[0];
  const last = route[route.length - 1];
  const firstSun = first ? ephemeris(dayMs, first.lat, first.lng) : null;
  const lastSun = last ? ephemeris(dayMs, last.lat, last.lng) : null;

  const notes = Array.isArray(annotations) ? annotations : [];
  const props = profile ?? {};
  return {
    navName: navigationName(state.currentNavName, labels[0], labels.length > 1 ? labels[labels.length - 1] : ''),
    date: flightDay(dayMs),
    dayMs,
    immat: text(props.registration),
    type: text(props.flightPlan?.icaoType) || text(props.name),
    pilot: '',
    windOn,
    gsAvgKt: cumMin > 0 ? (totalNm / cumMin) * 60 : null,
    headwindKt,
    fuel,
    sr: firstSun?.sunrise ?? DASH,
    ss: lastSun?.sunset ?? DASH,
    waypoints,
    altnLeg,
    altnVors: alternate ? notesOf(alternate) : [],
    airfields,
    routeAsp,
    dep: datacardAirfield(depFeature),
    arr: datacardAirfield(arrFeature),
    altn: datacardAirfield(altnFeature),
    freqs: notes.filter((note) => note?.type === 'frequency').map((note) => ({ label: text(note.label), freq: text(note.frequency), note: text(note.note) })),
    reps: notes.filter((note) => note?.type === 'report-point').map((note) => ({ code: text(note.code), label: text(note.label), note: text(note.note) })),
    totals: { distNm: totalNm, timeMin: cumMin },
    mapScale: MAP_SCALES[0],
    route,
    alternate,
  };
}
