// Zones d'un SUP AIP lues dans le texte extrait de son PDF : polygones GeoJSON (WGS 84), noms et
// limites verticales. Le texte suit l'ordre du flux du PDF : un tableau de limites sort colonne par
// colonne (les noms, puis un bloc latéral par zone, puis un bloc vertical par zone). La géométrie
// est indicative : frontières, exclusions et mises en page inattendues sont signalées, pas redessinées.
// Module pur : ni carte ni document. Aucune expression n'a de quantificateurs imbriqués : un texte
// long se lit en temps linéaire.

import { destPoint, METRES_PER_FOOT, METRES_PER_NAUTICAL_MILE, trueBearing } from '../utils/geo.js';

const ARC_STEP_DEG = 5;
const CIRCLE_POINTS = 72;
const NM_PER_KM = 1000 / METRES_PER_NAUTICAL_MILE;
const NM_PER_M = 1 / METRES_PER_NAUTICAL_MILE;
const FEET_PER_METRE = 1 / METRES_PER_FOOT;
const SAME_VERTEX_DEG = 0.0000001;
const FULL_TURN_EPSILON_DEG = 0.000001;
const SHORT_NAME_MAX = 80;
const MIN_RING_POSITIONS = 4;

// Nombre : entier, décimales après un point ou une virgule.
const NUM = String.raw`\d{1,2}(?:[.,]\d+)?`;
const dmsPart = (hemispheres) => String.raw`(\d{1,3})\s*°\s*(${NUM})\s*'(?:\s*(${NUM})\s*(?:''|"|'))?\s*([${hemispheres}])`;
// Séparateur écrit sans deux blancs facultatifs côte à côte : pas de retour arrière quadratique
// sur une longue suite de blancs.
const SEPARATOR = String.raw`\s*(?:[,;/]\s*)?`;
const DMS = String.raw`(?<!\d)${dmsPart('NS')}${SEPARATOR}${dmsPart('EW')}`;
const COMPACT = String.raw`\b(\d{2})(\d{2})(\d{2}(?:[.,]\d+)?)? ?([NS])${SEPARATOR}(\d{3})(\d{2})(\d{2}(?:[.,]\d+)?)? ?([EW])\b`;
const COORDINATE = new RegExp(`${DMS}|${COMPACT}`, 'g');

const MARKER = /(?<lat1>LIMITES\s+LAT[ÉE]RALES(?!\s+ET\s+VERTICALES))|(?<vert1>LIMITES\s+VERTICALES)|(?<lat2>Limites\s+lat[ée]rales(?!\s+et\s+verticales)\s*:?)|(?<vert2>Limites\s+verticales\s*:?)/g;
const SECTION_TITLE = /LIMITES\s+LAT[ÉE]RALES\s+ET\s+VERTICALES|Limites\s+lat[ée]rales\s+et\s+verticales/g;

// Habillage répété sur chaque page du supplément.
const PAGE_FURNITURE = [
  /SUP AIP(?:\s*N°)?\s*\d+\s*\/\s*\d+/g,
  /Date de publication\s*:\s*\d{1,2}\s+\S{3,4}\s+\d{4}/g,
  /Page\s*\d+\s*\/\s*\d+(?:\s*FR)?/g,
  /©/g,
  /\bSIA\b/g,
  /Internet\s*:\s*www\.sia\.aviation-civile\.gouv\.fr/g,
  SECTION_TITLE,
];
const ZONE_PREFIX = /(?<=^| )(?:ZRT|ZDT|ZIT|ZRS|ZSM|TSA|CBA|RMZ|TMZ|CTR|TMA|CTA|SIV|LTA|ZONE|Zone|SECTEUR|Secteur|PHASE|Phase|LF ?[RDP])(?= )/g;

const CENTRE_ENDING = /centr[ée]e?\s+sur(?:\s+le)?(?:\s+(?:psn|point))?\s*$/iu;
const ARC_DIRECTION = /(?<!\p{L})arc\s+(?:de\s+)?(?:cercle\s+)?(anti[- ]?horaire|horaire)/iu;
const CIRCLE_WORD = /cercle/i;
const RADIUS = /(\d+(?:[.,]\d+)?)\s*(nm|km|m)(?!\p{L})/iu;
const BORDER = /fronti[èe]re|parall[èe]le|\ble\s+long\s+d(?:es|e|u)\b/i;
const EXCLUSION = /(?<!\p{L})[àa]\s+l'exclusion\s+(?:de la |de l'|des |du |de )?[\s:;,–—-]*/iu;

const LEVEL = String.raw`(?:SFC|GND|UNL(?:TD)?|FL\s*\d{2,3}|\d{1,6}\s*(?:ft|m)(?!\p{L})(?:\s+(?:AMSL|ASFC|AGL|MSL))?)`;
const LEVEL_PAIR = new RegExp(String.raw`^(${LEVEL})\s*(?:\/|–|—|-)\s*(${LEVEL})`, 'iu');

export function normalizeSupAipText(text) {
  return String(text ?? '')
    .normalize('NFC')
    .replace(/[\u00A0\u202F]/g, ' ')
    .replace(/[’‘´′`]/g, "'")
    .replace(/[″“”]/g, "''")
    .replace(/\r/g, '');
}

const collapse = (text) => text.replace(/\s+/g, ' ').trim();
const decimal = (text) => Number(String(text).replace(',', '.'));
const round6 = (value) => Math.round(value * 1e6) / 1e6;

function angle(degrees, minutes, seconds) {
  const m = decimal(minutes);
  const s = seconds === undefined ? 0 : decimal(seconds);
  if (m >= 60 || s >= 60) return null;
  return Number(degrees) + m / 60 + s / 3600;
}

// Une correspondance de COORDINATE en position, ou null si minutes, secondes ou bornes sont fausses.
function coordinateOfMatch(match) {
  const groups = match[1] !== undefined ? match.slice(1, 9) : match.slice(9, 17);
  const [latD, latM, latS, ns, lngD, lngM, lngS, ew] = groups;
  const lat = angle(latD, latM, latS);
  const lng = angle(lngD, lngM, lngS);
  if (lat === null || lng === null || lat > 90 || lng > 180) return null;
  return { lat: ns === 'S' ? -lat : lat, lng: ew === 'W' ? -lng : lng };
}

function* coordinatesIn(text) {
  for (const match of text.matchAll(COORDINATE)) {
    const point = coordinateOfMatch(match);
    if (point) yield { point, start: match.index, end: match.index + match[0].length };
  }
}

export function parseCoordinate(text) {
  const first = coordinatesIn(normalizeSupAipText(text)).next();
  return first.done ? null : first.value.point;
}

const wrapLongitude = (lng) => ((((lng + 180) % 360) + 360) % 360) - 180;

function pointAt(centre, bearingDeg, radiusNm) {
  const p = destPoint(centre, bearingDeg, radiusNm);
  return { lat: p.lat, lng: wrapLongitude(p.lng) };
}

// Points intermédiaires d'un arc autour du centre, sommets exclus.
function arcPoints(start, end, centre, radiusNm, clockwise) {
  const b1 = trueBearing(centre, start);
  const b2 = trueBearing(centre, end);
  let sweep = clockwise ? (b2 - b1 + 360) % 360 : -((b1 - b2 + 360) % 360);
  if (Math.abs(sweep) < FULL_TURN_EPSILON_DEG) sweep = clockwise ? 360 : -360;
  const steps = Math.max(2, Math.ceil(Math.abs(sweep) / ARC_STEP_DEG));
  const points = [];
  for (let i = 1; i < steps; i += 1) points.push(pointAt(centre, b1 + (sweep * i) / steps, radiusNm));
  return points;
}

function radiusNmOf(match) {
  const value = decimal(match[1]);
  const unit = match[2].toLowerCase();
  if (unit === 'km') return value * NM_PER_KM;
  if (unit === 'm') return value * NM_PER_M;
  return value;
}

// Rayon annoncé après le premier mot trouvé (sens de l'arc ou « cercle »), dans ce qui précède
// « centré sur » : première occurrence, comme une lecture de gauche à droite.
function radiusAfter(head, wordMatch) {
  if (!wordMatch) return null;
  const radius = RADIUS.exec(head.slice(wordMatch.index + wordMatch[0].length));
  if (!radius) return null;
  return radiusNmOf(radius);
}

// Annonce d'un centre à la fin de l'écart : un arc (avec son sens) ou un cercle, ou rien.
function centreAnnouncement(gap) {
  const ending = CENTRE_ENDING.exec(gap);
  if (!ending) return null;
  const head = gap.slice(0, ending.index);
  const direction = ARC_DIRECTION.exec(head);
  const arcRadius = radiusAfter(head, direction);
  if (arcRadius !== null) {
    return { kind: 'arc', radiusNm: arcRadius, clockwise: !/anti/i.test(direction[1]) };
  }
  const circleRadius = radiusAfter(head, CIRCLE_WORD.exec(head));
  return circleRadius === null ? null : { kind: 'circle', radiusNm: circleRadius };
}

const sameVertex = (a, b) => Math.abs(a.lat - b.lat) < SAME_VERTEX_DEG && Math.abs(a.lng - b.lng) < SAME_VERTEX_DEG;

function closedRing(points) {
  const ring = points.map((p) => [round6(p.lng), round6(p.lat)]);
  const first = ring[0];
  const last = ring[ring.length - 1];
  if (first[0] !== last[0] || first[1] !== last[1]) ring.push([...first]);
  return ring;
}

function circleRing(centre, radiusNm) {
  const points = [];
  for (let i = 0; i < CIRCLE_POINTS; i += 1) points.push(pointAt(centre, (360 * i) / CIRCLE_POINTS, radiusNm));
  return closedRing(points);
}

// Bloc latéral : sommets, arcs et cercle dans l'ordre du texte ; null sans forme.
function parseLateral(body) {
  const text = collapse(body);
  const vertices = [];
  let circle = null;
  let pendingArc = null;
  let border = false;
  let previousEnd = 0;
  for (const { point, start, end } of coordinatesIn(text)) {
    const gap = text.slice(previousEnd, start);
    previousEnd = end;
    const announced = centreAnnouncement(gap);
    if (announced?.kind === 'arc') {
      pendingArc = { centre: point, radiusNm: announced.radiusNm, clockwise: announced.clockwise };
      continue;
    }
    if (announced?.kind === 'circle') {
      circle ??= { centre: point, radiusNm: announced.radiusNm };
      continue;
    }
    if (BORDER.test(gap)) border = true;
    const last = vertices[vertices.length - 1];
    if (pendingArc && last) {
      vertices.push(...arcPoints(last, point, pendingArc.centre, pendingArc.radiusNm, pendingArc.clockwise));
    }
    pendingArc = null;
    if (!vertices.length || !sameVertex(vertices[vertices.length - 1], point)) vertices.push(point);
  }
  if (pendingArc && vertices.length >= 2) {
    vertices.push(...arcPoints(vertices[vertices.length - 1], vertices[0], pendingArc.centre, pendingArc.radiusNm, pendingArc.clockwise));
  }
  const tail = text.slice(previousEnd);
  if (BORDER.test(tail)) border = true;
  const exclusionMatch = EXCLUSION.exec(tail);
  const exclusion = exclusionMatch ? tail.slice(exclusionMatch.index + exclusionMatch[0].length).trim() : '';
  let ring = null;
  let shape = '';
  // « A - B - A » a trois sommets mais un anneau de trois positions : un aller-retour, pas un
  // polygone (GeoJSON en veut quatre au moins).
  const polygon = vertices.length >= 3 ? closedRing(vertices) : null;
  if (polygon && polygon.length >= MIN_RING_POSITIONS) {
    ring = polygon;
    shape = 'polygon';
  } else if (circle) {
    ring = circleRing(circle.centre, circle.radiusNm);
    shape = 'circle';
  }
  return ring ? { ring, shape, border, exclusion } : { ring: null, border, exclusion };
}

function levelOf(raw) {
  const text = collapse(raw).toUpperCase();
  if (text === 'SFC' || text === 'GND') return { text, ft: 0, ref: 'SFC' };
  if (text.startsWith('UNL')) return { text: 'UNL', ft: null, ref: 'UNL' };
  const flight = /^FL ?(\d{2,3})$/.exec(text);
  if (flight) return { text: `FL ${flight[1].padStart(3, '0')}`, ft: Number(flight[1]) * 100, ref: 'FL' };
  const height = /^(\d{1,6}) ?(FT|M)(?: (AMSL|ASFC|AGL|MSL))?$/.exec(text);
  if (height) {
    const [, number, unit, reference] = height;
    const value = Number(number);
    return {
      text: [number, unit.toLowerCase(), reference].filter(Boolean).join(' '),
      ft: unit === 'M' ? Math.round(value * FEET_PER_METRE) : value,
      ref: reference === 'ASFC' || reference === 'AGL' ? 'ASFC' : 'AMSL',
    };
  }
  return { text, ft: null, ref: '' };
}

// Début replié d'un bloc, assez long pour deux niveaux : le dernier bloc d'un document court
// souvent jusqu'à sa fin, inutile de tout replier.
const LEVELS_SPAN_CHARS = 128;
function collapsedStart(body) {
  let span = 4 * LEVELS_SPAN_CHARS;
  let start = collapse(body.slice(0, span));
  while (span < body.length && start.length < LEVELS_SPAN_CHARS) {
    span *= 4;
    start = collapse(body.slice(0, span));
  }
  return start;
}

const levelRank = (level) => (level.ref === 'UNL' ? Infinity : level.ft ?? -1);

// Bloc vertical : deux niveaux en tête du bloc, rangés plancher puis plafond ; `consumed` compte
// les caractères non blancs lus, pour retrouver la fin des niveaux dans le texte brut.
function parseVertical(body) {
  const match = LEVEL_PAIR.exec(collapsedStart(body));
  if (!match) return null;
  let lower = levelOf(match[1]);
  let upper = levelOf(match[2]);
  if (levelRank(lower) > levelRank(upper)) [lower, upper] = [upper, lower];
  return { lower, upper, consumed: match[0].replace(/\s/g, '').length };
}

function rawOffsetAfter(text, from, nonBlankCount) {
  let seen = 0;
  let index = from;
  while (index < text.length && seen < nonBlankCount) {
    if (!/\s/.test(text[index])) seen += 1;
    index += 1;
  }
  return index;
}

function cleanHeader(header) {
  return PAGE_FURNITURE.reduce((text, pattern) => text.replace(pattern, ' '), header);
}

export function zoneNames(header, count) {
  const cleaned = cleanHeader(header);
  const collapsed = collapse(cleaned);
  const starts = [...collapsed.matchAll(ZONE_PREFIX)].map((match) => match.index);
  if (starts.length === count) {
    return starts.map((start, i) => collapsed.slice(start, starts[i + 1] ?? collapsed.length).trim());
  }
  const lines = cleaned.split('\n').map(collapse).filter(Boolean);
  if (count > 0 && lines.length >= count) return lines.slice(lines.length - count);
  if (count === 1 && collapsed.length <= SHORT_NAME_MAX) return [collapsed];
  return Array.from({ length: count }, () => '');
}

// En-tête du premier tableau : après le dernier titre de section, sinon sa dernière ligne.
function firstHeader(header) {
  let lastTitleEnd = -1;
  for (const match of header.matchAll(SECTION_TITLE)) lastTitleEnd = match.index + match[0].length;
  if (lastTitleEnd >= 0) return header.slice(lastTitleEnd);
  const lines = header.split('\n').filter((line) => line.trim());
  return lines.length ? lines[lines.length - 1] : '';
}

function findMarkers(text) {
  const found = [...text.matchAll(MARKER)].map((match) => ({
    kind: match.groups.lat1 !== undefined || match.groups.lat2 !== undefined ? 'lateral' : 'vertical',
    start: match.index,
    end: match.index + match[0].length,
  }));
  return found.map((marker, i) => ({ ...marker, body: text.slice(marker.end, found[i + 1]?.start ?? text.length) }));
}

function groupTables(markers) {
  const tables = [];
  for (const marker of markers) {
    let current = tables[tables.length - 1];
    if (marker.kind === 'lateral' && (!current || current.verticals.length)) {
      current = { laterals: [], verticals: [] };
      tables.push(current);
    }
    if (!current) continue;
    (marker.kind === 'lateral' ? current.laterals : current.verticals).push(marker);
  }
  return tables;
}

const metaText = (value) => (value === null || value === undefined ? '' : String(value));

export function parseSupAipZones(text, meta = {}) {
  const normalized = normalizeSupAipText(text);
  const features = [];
  const warnings = [];
  const copied = {
    title: metaText(meta?.title), validFrom: metaText(meta?.validFrom), validTo: metaText(meta?.validTo), url: metaText(meta?.url),
  };
  let headerStart = 0;
  groupTables(findMarkers(normalized)).forEach((table, tableIndex) => {
    const markers = [...table.laterals, ...table.verticals];
    const rawHeader = normalized.slice(headerStart, markers[0].start);
    const header = tableIndex === 0 ? firstHeader(rawHeader) : rawHeader;
    const names = zoneNames(header, table.laterals.length);
    if (names.some((name) => !name)) warnings.push({ zone: '', code: 'names' });
    const verticals = table.verticals.map((marker) => parseVertical(marker.body));
    table.laterals.forEach((marker, i) => {
      const zone = names[i] ?? '';
      const lateral = parseLateral(marker.body);
      if (!lateral.ring) {
        warnings.push({ zone, code: 'no-geometry' });
        return;
      }
      if (lateral.border) warnings.push({ zone, code: 'border' });
      let limits = null;
      if (verticals.length === table.laterals.length) limits = verticals[i];
      else if (verticals.length === 1) [limits] = verticals;
      features.push({
        type: 'Feature',
        geometry: { type: 'Polygon', coordinates: [lateral.ring] },
        properties: {
          supAip: metaText(meta?.number),
          zone,
          zoneIndex: features.length,
          ...copied,
          lowerLimit: limits?.lower.text ?? '',
          upperLimit: limits?.upper.text ?? '',
          lowerFt: limits?.lower.ft ?? null,
          upperFt: limits?.upper.ft ?? null,
          lowerRef: limits?.lower.ref ?? '',
          upperRef: limits?.upper.ref ?? '',
          exclusion: lateral.exclusion,
          shape: lateral.shape,
          approximate: lateral.border,
        },
      });
    });
    const lastMarker = markers[markers.length - 1];
    const lastVertical = table.verticals[table.verticals.length - 1];
    const lastLevels = verticals[verticals.length - 1];
    headerStart = lastVertical && lastLevels
      ? rawOffsetAfter(normalized, lastVertical.end, lastLevels.consumed)
      : lastMarker.end;
  });
  return { features, warnings };
}

export function circleFeature(center, radiusNm, properties = {}) {
  return {
    type: 'Feature',
    geometry: { type: 'Polygon', coordinates: [circleRing(center, radiusNm)] },
    properties: { ...properties },
  };
}

export function featuresBounds(features) {
  let west = Infinity;
  let south = Infinity;
  let east = -Infinity;
  let north = -Infinity;
  for (const feature of features ?? []) {
    for (const ring of feature?.geometry?.coordinates ?? []) {
      for (const [lng, lat] of ring ?? []) {
        if (!Number.isFinite(lng) || !Number.isFinite(lat)) continue;
        west = Math.min(west, lng);
        east = Math.max(east, lng);
        south = Math.min(south, lat);
        north = Math.max(north, lat);
      }
    }
  }
  return Number.isFinite(west) ? [[west, south], [east, north]] : null;
}
