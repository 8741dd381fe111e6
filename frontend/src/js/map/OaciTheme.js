// Thème OACI des surcouches : forme d'affichage des espaces aériens et des aérodromes au format
// openAIP, style d'impression d'un espace, classement des aérodromes, données d'étiquette, filtres
// par sous-type et cartouche empilé des espaces pour la carte imprimée. Bibliothèque pure, sans
// calque ; elle ne lit de l'état partagé que les filtres des aérodromes.

import { state } from '../state.js';
import { METRES_PER_NAUTICAL_MILE, tileResolution } from '../utils/geo.js';
import {
  aerodromePassesFilters,
  aerodromeUsageAndSurface,
  APT_TYPE_MAP,
} from './AerodromeTypes.js';
import { createCanvas } from './VectorGLImages.js';

export { APT_TYPE_MAP };

// Indice `icaoClass` → classe ; toute autre valeur (8 : sans classe) → vide.
export const ICAO_CLASSES = Object.freeze(['A', 'B', 'C', 'D', 'E', 'F', 'G', 'SUA']);

// Code `type` openAIP → nom du type ; tout code absent → OTHER (il n'y a pas de code 32).
export const AIRSPACE_TYPES = Object.freeze({
  0: 'OTHER', 1: 'RESTRICTED', 2: 'DANGER', 3: 'PROHIBITED', 4: 'CTR', 5: 'TMZ', 6: 'RMZ', 7: 'TMA', 8: 'TRA',
  9: 'TSA', 10: 'FIR', 11: 'UIR', 12: 'ADIZ', 13: 'ATZ', 14: 'MATZ', 15: 'AWY', 16: 'MTR', 17: 'ALERT',
  18: 'WARNING', 19: 'PROTECTED', 20: 'HTZ', 21: 'GLIDER', 22: 'TRP', 23: 'TIZ', 24: 'TIA', 25: 'MTA', 26: 'CTA',
  27: 'ACC', 28: 'SPORT', 29: 'LAOTR', 30: 'MILTMZ', 31: 'SRZ', 33: 'SIV', 34: 'LTA',
});

// `referenceDatum` → mot de référence ; 2 (avec les niveaux de vol) n'en a pas.
export const REFERENCE_DATUMS = Object.freeze({ 0: 'ASFC', 1: 'AMSL' });
const UNIT_FLIGHT_LEVEL = 6;
const UNIT_FEET = 1;
const UNIT_METRE = 0;
const FEET_PER_METRE = 3.28084;

// Catégories du filtre des espaces, dans l'ordre où elles sont essayées ; sinon « other ».
export const ASP_FILTER_CATEGORIES = Object.freeze([
  ['CTR', ['CTR']], ['ATZ', ['ATZ', 'MATZ']], ['TMA', ['TMA']], ['CTA', ['CTA']],
  ['PROHIBITED', ['PROHIBITED']], ['RESTRICTED', ['RESTRICTED']], ['DANGER', ['DANGER']], ['TRA', ['TRA', 'TSA']],
  ['WARNING', ['WARNING', 'ALERT']], ['TMZ', ['TMZ']], ['RMZ', ['RMZ']], ['FIR', ['FIR']], ['UIR', ['UIR', 'ACC']],
].map(([category, types]) => Object.freeze([category, Object.freeze(types)])));

const upper = (value) => String(value ?? '').toUpperCase();

function icaoClassName(index) {
  return Number.isInteger(index) ? ICAO_CLASSES[index] ?? '' : '';
}

// Nom du type d'un espace : un code (nombre, ou texte de chiffres) passe par la table ; un nom
// déjà lu est gardé en capitales.
function airspaceTypeName(type) {
  const text = String(type ?? '').trim();
  if (typeof type === 'number' || /^\d+$/.test(text)) return AIRSPACE_TYPES[Number(text)] ?? 'OTHER';
  return text ? text.toUpperCase() : 'OTHER';
}

export function formatLimit(limit) {
  if (!limit || typeof limit !== 'object') return '';
  const { value, unit, referenceDatum } = limit;
  if (value === null || value === undefined || value === '') return '';
  if (unit === UNIT_FLIGHT_LEVEL) return `FL ${String(value).padStart(3, '0')}`;
  if (Number(value) === 0 && referenceDatum === 0) return 'SFC';
  // Une limite en mètres garde son unité : lue comme des pieds, elle paraîtrait 3,3 fois plus basse.
  const number = unit === UNIT_METRE ? `${value} M` : String(value);
  const reference = REFERENCE_DATUMS[referenceDatum];
  return reference ? `${number} ${reference}` : number;
}

// Fréquence principale, sinon la première de la liste ; null sans fréquence.
function pickFrequency(frequencies) {
  if (!Array.isArray(frequencies) || frequencies.length === 0) return null;
  return frequencies.find((frequency) => frequency?.primary === true) ?? frequencies[0] ?? null;
}

const frequencyValue = (frequency) => frequency?.value ?? null;

export function normalizeAirspace(feature) {
  const source = feature?.properties ?? {};
  return {
    ...feature,
    properties: {
      ...source,
      class: icaoClassName(source.icaoClass),
      type: airspaceTypeName(source.type),
      lowerLimit: formatLimit(source.lowerLimit),
      upperLimit: formatLimit(source.upperLimit),
      lowerLimitUnit: '',
      lowerLimitRef: '',
      upperLimitUnit: '',
      upperLimitRef: '',
      frequency: frequencyValue(pickFrequency(source.frequencies)),
    },
  };
}

export function normalizeAirport(feature) {
  const source = feature?.properties ?? {};
  const elevation = source.elevation;
  const elevationValue = elevation === null || elevation === undefined ? null
    : typeof elevation === 'object' ? elevation.value ?? null : elevation;
  const frequency = pickFrequency(source.frequencies);
  return {
    ...feature,
    properties: {
      ...source,
      icao: source.icaoCode || '',
      elevation: elevationValue,
      elevationUnit: elevationValue === null ? '' : elevation?.unit === UNIT_FEET ? 'ft' : 'm',
      frequency: frequencyValue(frequency),
      frequencyName: frequency ? String(frequency.name ?? '') : '',
      controlled: Boolean(source.icaoCode),
    },
  };
}

const RED = '#b32614';
const BLUE = 'rgb(36,67,132)';

// Style d'impression, première ligne qui convient. `dashArray` null : trait plein demandé ; un
// membre absent n'est pas fixé par le style.
const TYPE_STYLES = [
  [['PROHIBITED'], { color: RED, weight: 2.45, fillColor: RED, fillOpacity: 0.45, dashArray: null, lineCap: 'butt' }],
  [['RESTRICTED'], { color: RED, weight: 2.1, fillColor: RED, fillOpacity: 0, dashArray: null, lineCap: 'butt' }],
  [['TRA', 'TSA'], { color: RED, weight: 2, fillColor: RED, fillOpacity: 0, dashArray: '6,4', lineCap: 'butt' }],
  [['DANGER'], { color: RED, weight: 2, fillColor: RED, fillOpacity: 0, lineCap: 'butt' }],
  [['ALERT', 'WARNING'], { color: RED, weight: 2, fillColor: RED, fillOpacity: 0.1, lineCap: 'butt' }],
  [['CTR', 'ATZ', 'MATZ'],
    { color: BLUE, weight: 1.5, fillColor: BLUE, fillOpacity: 0.2, dashArray: null, lineCap: 'butt' }],
  [['TMA', 'CTA'], { color: BLUE, weight: 1.5, fillColor: BLUE, fillOpacity: 0, dashArray: null, lineCap: 'butt' }],
  [['TMZ', 'RMZ'],
    { color: BLUE, weight: 1.5, fillColor: BLUE, fillOpacity: 0.02, dashArray: '2,6', lineCap: 'square' }],
  [['FIR', 'UIR', 'ACC'], { color: '#000', weight: 1.2, fillOpacity: 0, dashArray: '16,6', lineCap: 'butt' }],
  [['AWY'], { color: '#555', weight: 1, fillOpacity: 0, dashArray: '10,6' }],
  [['ADIZ'], { color: RED, weight: 1.5, fillOpacity: 0, dashArray: '8,5' }],
];
const CLASS_STYLES = [
  [['A', 'B'], { color: RED, weight: 2.8, fillColor: RED, fillOpacity: 0.06 }],
  [['C'], { color: BLUE, weight: 2.2, fillColor: BLUE, fillOpacity: 0.05 }],
  [['D'], { color: '#00008b', weight: 2.5, fillOpacity: 0, dashArray: '6,3', lineCap: 'butt' }],
  [['E'], { color: BLUE, weight: 1, fillOpacity: 0, dashArray: '10,5' }],
  [['F'], { color: BLUE, weight: 0.8, fillOpacity: 0, dashArray: '4,6' }],
];
const DEFAULT_STYLE = { color: '#aaaaaa', weight: 0.6, fillOpacity: 0 };

export function styleAirspace(feature) {
  const props = feature?.properties ?? {};
  const type = airspaceTypeName(props.type);
  const cls = upper(props.class);
  const row = TYPE_STYLES.find(([types]) => types.includes(type))
    ?? CLASS_STYLES.find(([classes]) => classes.includes(cls));
  return { ...(row ? row[1] : DEFAULT_STYLE) };
}

export function classifyAirport(properties) {
  const props = properties ?? {};
  const { usage, surface, runway } = aerodromeUsageAndSurface(props, { ulm: true });
  const heading = runway?.trueHeading;
  return {
    usage,
    surface,
    isIFR: String(props.icao ?? props.icaoCode ?? '').length === 4,
    runwayHeading: heading === undefined ? null : heading,
  };
}

// Mots de service radio : le nom radio s'arrête au premier d'entre eux.
const RADIO_SERVICE_WORDS = [
  'TOWER', 'AFIS', 'A/A', 'INFO', 'RADIO', 'APP', 'APPROCHE', 'APCH', 'APPROACH', 'GND', 'GROUND', 'ATIS', 'FIS',
];
const RADIO_SERVICE_WORD = new RegExp(
  `(?:^|[^\\p{L}\\p{N}])(?:${RADIO_SERVICE_WORDS.join('|')})(?![\\p{L}\\p{N}])`, 'iu',
);

function radioName(frequencyName) {
  const text = String(frequencyName ?? '');
  const match = RADIO_SERVICE_WORD.exec(text);
  return (match ? text.slice(0, match.index) : text).trim();
}

const isBlank = (value) => value === null || value === undefined || (typeof value === 'string' && value.trim() === '');

function labelElevation(props) {
  const elevation = props.elevation;
  if (isBlank(elevation)) return '';
  const raw = typeof elevation === 'object' ? elevation.value : elevation;
  if (isBlank(raw)) return '';
  const value = Number(raw);
  if (!Number.isFinite(value)) return '';
  const unit = props.elevationUnit || (typeof elevation === 'object' && elevation.unit === UNIT_FEET ? 'ft' : 'm');
  return String(Math.round(unit === 'ft' ? value : value * FEET_PER_METRE));
}

function labelFrequency(frequency) {
  if (isBlank(frequency)) return '';
  const value = Number(frequency);
  if (!Number.isFinite(value)) return String(frequency);
  return value.toFixed(3).replace(/0+$/, '').replace(/\.$/, '.0');
}

function longestRunwayHm(runways) {
  let longest = 0;
  for (const runway of Array.isArray(runways) ? runways : []) {
    const length = Number(runway?.dimension?.length?.value);
    if (Number.isFinite(length) && length > longest) longest = length;
  }
  return longest > 0 ? String(Math.floor(longest / 100)) : '';
}

// Données d'étiquette d'un aérodrome normalisé : des textes, jamais du balisage.
export function buildAirportLabelData(properties) {
  const props = properties ?? {};
  return {
    code: String(props.icao || props.altIdentifier || props.iataCode || ''),
    name: (radioName(props.frequencyName) || String(props.name ?? '')).toUpperCase(),
    elev: labelElevation(props),
    freq: labelFrequency(props.frequency),
    rwyHm: longestRunwayHm(props.runways),
    isMilitary: classifyAirport(props).usage === 'military',
  };
}

// Catégorie du filtre des espaces aériens.
export function getFilterCategory(feature) {
  const type = airspaceTypeName(feature?.properties?.type);
  return ASP_FILTER_CATEGORIES.find(([, types]) => types.includes(type))?.[0] ?? 'other';
}

// Filtre des aérodromes, sur la table des types partagée avec le classement de la carte.
export function passesAptFilters(feature) {
  return aerodromePassesFilters(feature?.properties, state.aptFilters);
}

// Centre d'un polygone pour l'impression : moyenne du premier anneau (point de fermeture compris).
export function geoCenter(geometry) {
  let ring = null;
  if (geometry?.type === 'Polygon') ring = geometry.coordinates?.[0];
  else if (geometry?.type === 'MultiPolygon') ring = geometry.coordinates?.[0]?.[0];
  if (!Array.isArray(ring) || ring.length === 0) return null;
  let lng = 0;
  let lat = 0;
  for (const position of ring) {
    lng += Number(position?.[0]);
    lat += Number(position?.[1]);
  }
  if (!Number.isFinite(lng) || !Number.isFinite(lat)) return null;
  return [lat / ring.length, lng / ring.length];
}

// Cartouche de 158,75 unités de large ; ses crochets (126,76 unités) couvrent 4 NM sur la carte.
const CARTOUCHE_WIDTH = 158.75;
const CARTOUCHE_BRACKET_SPAN = 126.76;
const CARTOUCHE_SPAN_NM = 4;

// Largeur au sol d'un cartouche, en mètres.
export function aspLabelWidthMetres() {
  return CARTOUCHE_SPAN_NM * METRES_PER_NAUTICAL_MILE * (CARTOUCHE_WIDTH / CARTOUCHE_BRACKET_SPAN);
}

export function aspLabelWidthPx(zoom, lat) {
  return aspLabelWidthMetres() / tileResolution(zoom, lat);
}

// Valeur de tri d'une limite affichée : vide tout en bas, SFC au sol, FL en pieds.
function limitSortValue(text) {
  const limit = String(text ?? '').trim();
  if (limit === '') return -Infinity;
  if (limit === 'SFC') return 0;
  if (limit.startsWith('FL')) {
    const level = Number.parseFloat(limit.slice(2).trim());
    return Number.isFinite(level) ? level * 100 : 0;
  }
  const leading = /^\d+(?:\.\d+)?/.exec(limit);
  return leading ? Number(leading[0]) : 0;
}

const stratumProps = (item) => item?.properties ?? item ?? {};
const byUpperLimitDesc = (a, b) => limitSortValue(stratumProps(b).upperLimit)
  - limitSortValue(stratumProps(a).upperLimit);

// Espaces de géométrie identique empilés, du plus haut au plus bas ; piles dans l'ordre du premier
// membre rencontré.
export function groupAirspaceStacks(features) {
  const stacks = new Map();
  for (const feature of features ?? []) {
    const key = JSON.stringify(feature?.geometry?.coordinates ?? null);
    if (!stacks.has(key)) stacks.set(key, []);
    stacks.get(key).push(feature);
  }
  return [...stacks.values()].map((stack) => stack.sort(byUpperLimitDesc));
}

const RED_STACK_TYPES = new Set(['RESTRICTED', 'DANGER', 'PROHIBITED', 'TRA', 'TSA']);
const RD_TYPES = new Set(['RESTRICTED', 'DANGER']);
const STACK_RED = RED;
const STACK_BLUE = '#1040b0';

function stratumName(props) {
  const name = String(props.name ?? '').replace('FRANCE ', '');
  if (RD_TYPES.has(airspaceTypeName(props.type))) {
    const code = /^LF-[RD]\d\S*/.exec(name);
    if (code) return code[0];
  }
  return name;
}

// Altitude raccourcie : nombre de tête arrondi à la centaine, reste du texte gardé.
function shortAltitude(text) {
  const limit = String(text ?? '');
  if (limit === 'SFC' || limit.startsWith('FL')) return limit;
  const leading = /^\d+(?:\.\d+)?/.exec(limit);
  if (!leading) return limit;
  return `${Math.round(Number(leading[0]) / 100) * 100}${limit.slice(leading[0].length)}`;
}

// Contenu et géométrie du cartouche d'une pile (strates du plus haut au plus bas).
function buildAspStackLayout(stack) {
  const strata = (Array.isArray(stack) ? [...stack] : [stack]).map(stratumProps).sort(byUpperLimitDesc);
  const topType = airspaceTypeName(strata[0]?.type);
  const rdForm = RD_TYPES.has(topType);
  const names = strata.map(stratumName);
  const altitudes = [strata[0]?.upperLimit, ...strata.map((props) => props.lowerLimit)].map(shortAltitude);
  const frequencies = rdForm ? [] : [...new Set(strata.map((props) => props.frequency).filter((f) => !isBlank(f)))]
    .map(String);
  const nameY = names.map((_, i) => 33.48 + 12 * i);
  const firstAltitudeY = nameY[nameY.length - 1] + 26.65;
  const altitudeY = altitudes.map((_, i) => firstAltitudeY + 23.28 * i);
  const separatorY = strata.map((_, i) => firstAltitudeY + 6.56 + 23.28 * i);
  const firstFrequencyY = altitudeY[altitudeY.length - 1] + 22.46;
  const frequencyY = Array.from({ length: Math.max(1, frequencies.length) }, (_, i) => firstFrequencyY + 12 * i);
  const lastFrequencyY = frequencyY[frequencyY.length - 1];
  return {
    color: RED_STACK_TYPES.has(topType) ? STACK_RED : STACK_BLUE,
    rdForm,
    classes: strata.map((props) => String(props.class ?? '')),
    names, nameY, altitudes, altitudeY, separatorY, frequencies, frequencyY,
    bracketTop: 33.48 - 2.54,
    bracketBottom: lastFrequencyY - 3.34,
    height: lastFrequencyY + 29.6,
  };
}

const NAME_FONT = '600 9.88px Calibri, Arial, sans-serif';
const ALTITUDE_FONT = '500 16.93px Calibri, Arial, sans-serif';
const FREQUENCY_FONT = '500 9.88px Calibri, Arial, sans-serif';
const CLASS_FONT = '600 14px Calibri, Arial, sans-serif';

function drawPolyline(context, points) {
  context.beginPath();
  context.moveTo(...points[0]);
  for (const point of points.slice(1)) context.lineTo(...point);
  context.stroke();
}

function drawCentred(context, texts, ys, x, font) {
  context.font = font;
  texts.forEach((text, i) => context.fillText(text, x, ys[i]));
}

// Cartouche empilé d'impression ; null quand l'environnement ne dessine pas de toile.
export function buildAspLabelCanvas(stack, widthPx = 120) {
  const layout = buildAspStackLayout(stack);
  const width = Math.max(8, Math.round(widthPx));
  const height = Math.round((width * layout.height) / CARTOUCHE_WIDTH);
  const canvas = createCanvas(width, height);
  if (!canvas) return null;
  const context = canvas.getContext('2d');
  const scale = width / CARTOUCHE_WIDTH;
  context.scale(scale, scale);
  context.shadowColor = 'transparent';
  context.shadowBlur = 0;
  context.strokeStyle = layout.color;
  context.fillStyle = layout.color;
  const { bracketTop: top, bracketBottom: bottom } = layout;
  if (!layout.rdForm) {
    context.lineWidth = 4.9;
    context.lineCap = 'butt';
    drawPolyline(context, [[33.19, top], [19.98, top], [19.98, bottom], [52.70, bottom]]);
    drawPolyline(context, [[133.52, top], [146.74, top], [146.74, bottom], [114.00, bottom]]);
    for (const y of layout.separatorY) context.fillRect(7.96, y - 10.87, 21.64, 23.18);
  }
  context.lineWidth = 2.87;
  const separatorStart = layout.rdForm ? 19.98 : 29.50;
  for (const y of layout.separatorY) drawPolyline(context, [[separatorStart, y], [136.78, y]]);
  context.textAlign = 'center';
  context.textBaseline = 'alphabetic';
  drawCentred(context, layout.names, layout.nameY, 83, NAME_FONT);
  drawCentred(context, layout.altitudes, layout.altitudeY, 88, ALTITUDE_FONT);
  drawCentred(context, layout.frequencies, layout.frequencyY, 83, FREQUENCY_FONT);
  if (!layout.rdForm) {
    context.fillStyle = '#ffffff';
    context.font = CLASS_FONT;
    context.textBaseline = 'middle';
    layout.classes.forEach((letter, i) => {
      if (letter) context.fillText(letter, 19.78, layout.separatorY[i] + 0.72);
    });
  }
  return canvas;
}
