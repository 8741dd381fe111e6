// Décodage en clair des METAR et TAF (groupes de l'annexe 3 de l'OACI) pour la vue « DÉCODER »
// des cartes METAR / TAF. Un groupe inconnu n'est jamais deviné : il est rendu tel quel sous
// « Non décodé », et le texte brut, affiché à côté, fait foi. Fonctions pures.

import { t } from '../i18n.js';

const NARROW_NBSP = '\u202F';
const DESCRIPTORS = ['MI', 'BC', 'PR', 'DR', 'BL', 'SH', 'TS', 'FZ'];
const PHENOMENA = ['DZ', 'RA', 'SN', 'SG', 'IC', 'PL', 'GR', 'GS', 'UP', 'BR', 'FG', 'FU', 'VA', 'DU', 'SA', 'HZ',
  'PY', 'PO', 'SQ', 'FC', 'SS', 'DS'];
const DIRECTIONS = new Set(['N', 'NE', 'E', 'SE', 'S', 'SW', 'W', 'NW']);
const SPEED_UNITS = { KT: 'kt', MPS: 'm/s', KMH: 'km/h' };

const WIND = /^(\d{3}|VRB|\/\/\/)(\d{2,3}|\/\/)(?:G(\d{2,3}))?(KT|MPS|KMH)$/;
const WIND_VARYING = /^(\d{3})V(\d{3})$/;
const VIS_METRES = /^(\d{4})(NDV)?$/;
const VIS_DIRECTION = /^(\d{4})(N|NE|E|SE|S|SW|W|NW)$/;
const VIS_MILES = /^([PM])?(\d{1,2}(?:\/\d{1,2})?)SM$/;
const WHOLE_MILES = /^\d{1,2}$/;
const FRACTION_MILES = /^\d\/\d{1,2}SM$/;
const RVR = /^R(\d{2}[LCR]?)\/([PM])?(\d{4})(?:V([PM])?(\d{4}))?(FT)?\/?([UDN])?$/;
const VERTICAL = /^VV(\d{3}|\/\/\/)$/;
const LAYER = /^(FEW|SCT|BKN|OVC)(\d{3}|\/\/\/)(CB|TCU|\/\/\/)?$/;
const TEMPERATURES = /^(M?\d{2})\/(M?\d{2})?$/;
const QNH = /^Q(\d{4})$/;
const ALTIMETER = /^A(\d{4})$/;
const EXTREME = /^(TX|TN)(M?\d{2})\/(\d{2})(\d{2})Z$/;
const WEATHER = new RegExp(`^(RE)?([-+]|VC)?((?:${DESCRIPTORS.join('|')})*)((?:${PHENOMENA.join('|')})*)$`);
const DAY_TIME = /^(\d{2})(\d{2})(\d{2})Z$/;
const PERIOD = /^(\d{2})(\d{2})\/(\d{2})(\d{2})$/;
const STATION = /^[A-Z0-9]{4}$/;
const CHANGE = /^(BECMG|TEMPO|FM\d{6}|PROB\d{2})$/;

// « 2000 » → « 2 000 » (espace fine insécable) ; en dessous de 1 000, le nombre tel quel.
export function groupThousands(value) {
  return String(value).replace(/\B(?=(\d{3})+(?!\d))/g, NARROW_NBSP);
}

const number = (digits) => Number.parseInt(digits, 10);
const signed = (text) => (text.startsWith('M') ? -number(text.slice(1)) : number(text)) || 0;
const bound = (prefix) => (prefix === 'P' ? '> ' : prefix === 'M' ? '< ' : '');

function dayTime(day, hour, minute) {
  return t('metarDecode.dayTime', { day: number(day), time: `${hour}:${minute}` });
}

function periodText(token) {
  const [, fromDay, fromHour, toDay, toHour] = PERIOD.exec(token);
  return t('metarDecode.period', { from: dayTime(fromDay, fromHour, '00'), to: dayTime(toDay, toHour, '00') });
}

// --- Lecture des groupes --------------------------------------------------------------------------

// Un groupe de conditions reconnu, en valeurs : la forme que lisent le texte décodé et les essais
// de comparaison. null : groupe inconnu.
export function readConditionGroup(token) {
  let match;
  if ((match = WIND.exec(token))) {
    const [, direction, speed, gust, unit] = match;
    return {
      kind: 'wind',
      direction: /^\d+$/.test(direction) ? direction : null,
      variable: !/^\d+$/.test(direction),
      speed: speed === '//' ? null : number(speed),
      gust: gust === undefined ? null : number(gust),
      unit: SPEED_UNITS[unit],
    };
  }
  if ((match = WIND_VARYING.exec(token))) return { kind: 'windVarying', from: match[1], to: match[2] };
  if (token === 'CAVOK') return { kind: 'cavok' };
  if (token === '9999') return { kind: 'visibility', metres: 10000, atLeast: true };
  if ((match = VIS_METRES.exec(token))) return { kind: 'visibility', metres: number(match[1]) };
  if ((match = VIS_DIRECTION.exec(token)) && DIRECTIONS.has(match[2])) {
    return { kind: 'visibility', metres: number(match[1]), direction: match[2] };
  }
  if ((match = VIS_MILES.exec(token))) return { kind: 'visibility', miles: match[2], bound: match[1] ?? '' };
  if ((match = RVR.exec(token))) {
    const [, runway, minBound, min, maxBound, max, feet, trend] = match;
    return {
      kind: 'rvr', runway, unit: feet ? 'ft' : 'm', trend: trend ?? null,
      min: { bound: minBound ?? '', value: number(min) },
      max: max === undefined ? null : { bound: maxBound ?? '', value: number(max) },
    };
  }
  if (['NSC', 'NCD', 'SKC', 'CLR'].includes(token)) return { kind: 'cloudNone', code: token };
  if ((match = VERTICAL.exec(token))) {
    return { kind: 'vertical', heightFt: match[1] === '///' ? null : number(match[1]) * 100 };
  }
  if ((match = LAYER.exec(token))) {
    return {
      kind: 'cloud', cover: match[1], heightFt: match[2] === '///' ? null : number(match[2]) * 100,
      type: match[3] === 'CB' || match[3] === 'TCU' ? match[3] : null,
    };
  }
  if ((match = TEMPERATURES.exec(token))) {
    return { kind: 'temperature', temperature: signed(match[1]), dewpoint: match[2] ? signed(match[2]) : null };
  }
  if ((match = QNH.exec(token))) return { kind: 'pressure', hpa: number(match[1]) };
  if ((match = ALTIMETER.exec(token))) return { kind: 'pressure', inhg: number(match[1]) / 100 };
  if ((match = EXTREME.exec(token))) {
    return { kind: match[1] === 'TX' ? 'maxTemp' : 'minTemp', value: signed(match[2]), day: match[3], hour: match[4] };
  }
  if (token === 'NSW') return { kind: 'weather', nsw: true };
  if ((match = WEATHER.exec(token)) && (match[3] || match[4])) {
    return {
      kind: 'weather', recent: Boolean(match[1]), intensity: match[2] ?? '',
      codes: [...(match[3].match(/../g) ?? []), ...(match[4].match(/../g) ?? [])],
    };
  }
  return null;
}

// Visibilité en milles : « 1 1/2SM » s'écrit en deux mots, lus ensemble.
function joinMileFractions(tokens) {
  const joined = [];
  for (let i = 0; i < tokens.length; i += 1) {
    if (WHOLE_MILES.test(tokens[i]) && FRACTION_MILES.test(tokens[i + 1] ?? '')) {
      joined.push(`${tokens[i]} ${tokens[i + 1]}`);
      i += 1;
    } else joined.push(tokens[i]);
  }
  return joined;
}

function readConditionToken(token) {
  const mixed = /^(\d{1,2}) (\d\/\d{1,2})SM$/.exec(token);
  if (mixed) return { kind: 'visibility', miles: `${mixed[1]} ${mixed[2]}`, bound: '' };
  return readConditionGroup(token);
}

// --- Texte des groupes ------------------------------------------------------------------------------

function amount(part, unit) {
  return `${bound(part.bound)}${groupThousands(part.value)} ${unit}`;
}

function weatherText(group) {
  if (group.nsw) return t('metarDecode.wx.NSW');
  const text = group.codes.map((code) => t(`metarDecode.wx.${code}`)).join(', ');
  const intensity = { '-': 'light', '+': 'heavy', VC: 'vicinity' }[group.intensity];
  return intensity ? `${text} (${t(`metarDecode.wx.${intensity}`)})` : text;
}

function windText(group) {
  if (group.speed === null) return t('metarDecode.unavailable');
  if (group.speed === 0 && group.gust === null) return t('metarDecode.wind.calm');
  const base = group.variable
    ? t('metarDecode.wind.variable', { speed: group.speed, unit: group.unit })
    : t('metarDecode.wind.from', { dir: group.direction, speed: group.speed, unit: group.unit });
  return group.gust === null ? base : base + t('metarDecode.wind.gust', { gust: group.gust, unit: group.unit });
}

function visibilityText(group) {
  if (group.miles !== undefined) return t('metarDecode.vis.statuteMiles', { sm: `${bound(group.bound)}${group.miles}` });
  if (group.atLeast) return t('metarDecode.vis.10km');
  const m = groupThousands(group.metres);
  return group.direction
    ? t('metarDecode.vis.minDirection', { m, dir: group.direction })
    : t('metarDecode.vis.meters', { m });
}

function rvrText(group) {
  const value = group.max
    ? t('metarDecode.rvr.range', { runway: group.runway, min: amount(group.min, group.unit), max: amount(group.max, group.unit) })
    : t('metarDecode.rvr.value', { runway: group.runway, value: amount(group.min, group.unit) });
  return group.trend ? `${value} (${t(`metarDecode.rvr.trend.${group.trend}`)})` : value;
}

function cloudText(group) {
  const cover = t(`metarDecode.cloud.${group.cover}`);
  const layer = group.heightFt === null ? cover : t('metarDecode.cloud.layer', { cover, height: groupThousands(group.heightFt) });
  return group.type ? `${layer}, ${t(`metarDecode.cloud.${group.type}`)}` : layer;
}

// Les lignes (clé du libellé, valeur) d'un groupe reconnu.
function groupRows(group) {
  switch (group.kind) {
    case 'wind': return [['wind', windText(group)]];
    case 'windVarying': return [['wind', t('metarDecode.wind.varying', { from: group.from, to: group.to })]];
    case 'cavok': return [['visibility', t('metarDecode.cavok')]];
    case 'visibility': return [['visibility', visibilityText(group)]];
    case 'rvr': return [['rvr', rvrText(group)]];
    case 'cloudNone': return [['clouds', t(`metarDecode.cloud.${group.code}`)]];
    case 'vertical':
      return [['clouds', group.heightFt === null
        ? t('metarDecode.cloud.vvUnknown')
        : t('metarDecode.cloud.vv', { height: groupThousands(group.heightFt) })]];
    case 'cloud': return [['clouds', cloudText(group)]];
    case 'temperature': {
      const rows = [['temperature', t('metarDecode.celsius', { value: group.temperature })]];
      if (group.dewpoint !== null) rows.push(['dewpoint', t('metarDecode.celsius', { value: group.dewpoint })]);
      return rows;
    }
    case 'pressure':
      return [['pressure', group.hpa !== undefined
        ? t('metarDecode.pressure.hpa', { value: group.hpa })
        : t('metarDecode.pressure.inhg', { value: group.inhg.toFixed(2) })]];
    case 'maxTemp':
    case 'minTemp':
      return [[group.kind, t('metarDecode.tempAt', { value: group.value, when: dayTime(group.day, group.hour, '00') })]];
    case 'weather': return [[group.recent ? 'recentWeather' : 'weather', weatherText(group)]];
    default: return [];
  }
}

// --- Sections ---------------------------------------------------------------------------------------

function section(title = null) {
  const rows = [];
  return {
    title,
    rows,
    // Deux lignes de même libellé qui se suivent n'en font qu'une.
    add(labelKey, value, raw = false) {
      const label = t(`metarDecode.label.${labelKey}`);
      const last = rows[rows.length - 1];
      if (!raw && last && !last.raw && last.label === label) last.value = `${last.value} · ${value}`;
      else rows.push(raw ? { label, value, raw: true } : { label, value });
    },
  };
}

function decodeConditions(target, tokens) {
  const unknown = [];
  for (const token of joinMileFractions(tokens)) {
    if (!token || token === '=') continue;
    const group = readConditionToken(token);
    if (!group) {
      unknown.push(token);
      continue;
    }
    for (const [labelKey, value] of groupRows(group)) target.add(labelKey, value);
  }
  if (unknown.length) target.add('unknown', unknown.join(' '), true);
}

function tokensOf(raw) {
  const text = String(raw ?? '').replace(/=\s*$/, '').trim();
  return text ? text.split(/\s+/) : [];
}

// Mots de type, COR / AMD, station (placée en tête), jour et heure. Rend l'indice suivant.
function readHeader(tokens, first, typeWords, timeLabel) {
  let i = 0;
  while (i < tokens.length && typeWords.includes(tokens[i])) i += 1;
  const reports = [];
  while (tokens[i] === 'COR' || tokens[i] === 'AMD') {
    reports.push(t(`metarDecode.${tokens[i]}`));
    i += 1;
  }
  if (tokens[i] !== undefined && STATION.test(tokens[i])) {
    first.add('station', tokens[i]);
    i += 1;
  }
  for (const report of reports) first.add('report', report);
  const time = DAY_TIME.exec(tokens[i] ?? '');
  if (time) {
    first.add(timeLabel, dayTime(time[1], time[2], time[3]));
    i += 1;
  }
  return i;
}

function headText(part) {
  if (part.startsWith('FM')) return t('metarDecode.group.FM', { when: dayTime(part.slice(2, 4), part.slice(4, 6), part.slice(6, 8)) });
  if (part.startsWith('PROB')) return t('metarDecode.group.PROB', { prob: number(part.slice(4)) });
  if (part === 'BECMG' || part === 'TEMPO') return t(`metarDecode.group.${part}`);
  return part;
}

// Groupes d'évolution : un en-tête (PROBnn éventuellement suivi d'un second mot), un corps
// jusqu'au mot suivant, une période en tête du corps qui donne la validité.
function changeSections(tokens) {
  const sections = [];
  let i = 0;
  const bodyFrom = (start) => {
    let end = start;
    while (end < tokens.length && !CHANGE.test(tokens[end])) end += 1;
    return tokens.slice(start, end);
  };
  // Des mots avant le premier mot d'évolution (après NOSIG) : une section sans titre.
  const lead = bodyFrom(0);
  if (lead.length) {
    const untitled = section();
    decodeConditions(untitled, lead);
    sections.push(untitled);
    i = lead.length;
  }
  while (i < tokens.length) {
    const head = [tokens[i]];
    i += 1;
    if (head[0].startsWith('PROB') && i < tokens.length && CHANGE.test(tokens[i]) && !tokens[i].startsWith('PROB')) {
      head.push(tokens[i]);
      i += 1;
    }
    const body = bodyFrom(i);
    i += body.length;
    let title = head.map(headText).join(', ');
    if (body.length && PERIOD.test(body[0])) title += ` ${periodText(body.shift())}`;
    const group = section(title);
    decodeConditions(group, body);
    sections.push(group);
  }
  return sections;
}

const finished = (sections) => sections
  .filter((entry) => entry.rows.length > 0)
  .map(({ title, rows }) => ({ title, rows }));

// Coupe un METAR en en-tête, conditions, tendance et remarques : la forme partagée par le texte
// décodé et la comparaison avec un décodeur indépendant.
function splitMetar(raw) {
  const tokens = tokensOf(raw);
  const first = section();
  let i = readHeader(tokens, first, ['METAR', 'SPECI'], 'observed');
  let rest = tokens.slice(i);
  const remarksAt = rest.indexOf('RMK');
  const remarks = remarksAt >= 0 ? rest.slice(remarksAt + 1) : null;
  if (remarksAt >= 0) rest = rest.slice(0, remarksAt);
  const trendAt = rest.findIndex((token) => token === 'NOSIG' || token === 'BECMG' || token === 'TEMPO');
  const trend = trendAt >= 0 ? rest.slice(trendAt) : [];
  if (trendAt >= 0) rest = rest.slice(0, trendAt);
  i = 0;
  if (rest[i] === 'AUTO') {
    first.add('report', t('metarDecode.auto'));
    i += 1;
  }
  if (rest[i] === 'NIL') {
    first.add('report', t('metarDecode.nil'));
    i += 1;
  }
  return { first, conditions: rest.slice(i), trend, remarks };
}

export function decodeMetar(raw) {
  const { first, conditions, trend, remarks } = splitMetar(raw);
  decodeConditions(first, conditions);
  const sections = [first];
  let changes = trend;
  if (trend[0] === 'NOSIG') {
    first.add('trend', t('metarDecode.nosig'));
    changes = trend.slice(1);
  }
  sections.push(...changeSections(changes));
  if (remarks && remarks.length) {
    const last = section();
    last.add('remarks', remarks.join(' '), true);
    sections.push(last);
  }
  return finished(sections);
}

function splitTaf(raw) {
  const tokens = tokensOf(raw);
  const first = section();
  let i = readHeader(tokens, first, ['TAF'], 'issued');
  while (tokens[i] === 'COR' || tokens[i] === 'AMD') {
    first.add('report', t(`metarDecode.${tokens[i]}`));
    i += 1;
  }
  if (tokens[i] !== undefined && PERIOD.test(tokens[i])) {
    first.add('validity', periodText(tokens[i]));
    i += 1;
  }
  if (tokens[i] === 'NIL' || tokens[i] === 'CNL') {
    first.add('report', t(tokens[i] === 'NIL' ? 'metarDecode.nil' : 'metarDecode.cnl'));
    i += 1;
  }
  const rest = tokens.slice(i);
  const changeAt = rest.findIndex((token) => CHANGE.test(token));
  return {
    first,
    base: changeAt >= 0 ? rest.slice(0, changeAt) : rest,
    changes: changeAt >= 0 ? rest.slice(changeAt) : [],
  };
}

export function decodeTaf(raw) {
  const { first, base, changes } = splitTaf(raw);
  const forecast = section(t('metarDecode.group.base'));
  decodeConditions(forecast, base);
  return finished([first, forecast, ...changeSections(changes)]);
}

// Les groupes reconnus d'un METAR (hors tendance et remarques), en valeurs : pour comparer ce
// décodeur à un autre sur les mêmes textes.
export function metarConditionGroups(raw) {
  return joinMileFractions(splitMetar(raw).conditions).map(readConditionToken).filter(Boolean);
}

// Les groupes reconnus de la partie de base d'un TAF (avant le premier groupe d'évolution).
export function tafBaseConditionGroups(raw) {
  return joinMileFractions(splitTaf(raw).base).map(readConditionToken).filter(Boolean);
}
