// Client des routes SIA du back-end : requêtes NOTAM (SOFIA), cartes VAC, SUP AIP et leurs copies
// hors ligne ; lecture des bulletins (PIB) en sections, catégories et NOTAM, et repérage des SUP AIP
// cités. Aucun élément du document n'est touché : les textes des bulletins restent du texte brut,
// à insérer par `textContent` ou `escapeHtml`.

import { SIA_PROXY } from '../config.js';
import { t } from '../i18n.js';
import { dbGetCache, dbPutCache, hasNativeDb } from '../storage/DbClient.js';

export const SUP_AIP_CACHE_NAMESPACE = 'sup_aip';

const DEFAULT_DURATION = '1200';
const ROUTE_DEFAULTS = { duration: DEFAULT_DURATION, flUpper: '115', width: '20', radiusAd: '10' };

const FRENCH_ICAO = /^LF[A-Z]{2}$/;
const AREA_COORDINATES = /^(\d{2})(\d{2})([NS])(\d{3})(\d{2})([EW])$/;
const SUP_AIP_CITATION = /\b(?:SUP\s*AIP|AIP\s*SUP)\s*(?:(?:N°|NO)\.?\s*)?(\d{1,3})\s*\/\s*(\d{2,4})\b/i;
const TRIGGER_WORD = /TRIGGER/i;
// Nom de zone sur une seule ligne, sans ponctuation de fin de phrase.
const ZONE_ACTIVATION = /\b(?:ZONE|AREA|PHASE)\s+([^\r\n.;:]+?)\s+(?:ACTIVE|ACT)\b/i;

const ROLE_LISTS = { trigger: 'triggers', activation: 'activations', reference: 'references' };

const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);
const present = (value) => value !== undefined && value !== null && value !== '';
const textOf = (value) => (present(value) ? String(value) : '');
const nonEmptyText = (value) => typeof value === 'string' && value.trim() !== '';
const twoDigitYear = (year) => String(year).padStart(2, '0').slice(-2);

export function isFrenchIcao(code) {
  return FRENCH_ICAO.test(String(code ?? '').trim().toUpperCase());
}

export function sofiaWaypoint(point) {
  const lat = Number(point?.lat);
  const lng = Number(point?.lng);
  if (!Number.isFinite(lat) || !Number.isFinite(lng)) return '';
  const part = (value, width, positive, negative) => {
    let degrees = Math.floor(Math.abs(value));
    let minutes = Math.round((Math.abs(value) - degrees) * 60);
    if (minutes === 60) {
      degrees += 1;
      minutes = 0;
    }
    return `${String(degrees).padStart(width, '0')}${String(minutes).padStart(2, '0')}${value < 0 ? negative : positive}`;
  };
  return part(lat, 2, 'N', 'S') + part(lng, 3, 'E', 'W');
}

async function _fetchJson(url) {
  const response = await fetch(url);
  const body = await response.text();
  let json;
  let readable = true;
  try {
    json = JSON.parse(body);
  } catch {
    readable = false;
  }
  if (!response.ok) {
    throw new Error(readable && nonEmptyText(json?.error) ? json.error : `SIA HTTP ${response.status}`);
  }
  if (!readable) throw new Error(t('notam.error.unreadable'));
  return json;
}

function cleanItems(items) {
  const list = Array.isArray(items) ? items : [items];
  return list.map((item) => textOf(item).trim().toUpperCase()).filter((item) => item !== '');
}

export function fetchAeroNotams(codes, { duration } = {}) {
  const icaos = cleanItems(codes);
  if (icaos.length === 0) return Promise.reject(new Error(t('notam.error.noIcao')));
  const query = new URLSearchParams({ icaos: icaos.join(','), duration: String(duration ?? DEFAULT_DURATION) });
  return _fetchJson(`${SIA_PROXY}/notam-aero?${query}`);
}

// `traffic`, `fl_lower` et `valid_from` ne partent jamais : les défauts du back-end valent.
export function fetchRouteNotams(items, options = {}) {
  const route = cleanItems(items);
  if (route.length < 2) return Promise.reject(new Error(t('notam.error.routeIncomplete')));
  const option = (name) => String(options[name] ?? ROUTE_DEFAULTS[name]);
  const query = new URLSearchParams({
    route: route.join(','),
    duration: option('duration'),
    fl_upper: option('flUpper'),
    width: option('width'),
    radius_ad: option('radiusAd'),
  });
  const alternates = cleanItems(options.alternates ?? []);
  if (alternates.length > 0) query.set('alternates', alternates.join(','));
  return _fetchJson(`${SIA_PROXY}/notam-route?${query}`);
}

export function vacPdfProxyUrl(code) {
  return `${SIA_PROXY}/vac/${encodeURIComponent(textOf(code).trim().toUpperCase())}`;
}

export function fetchVacInfo() {
  return _fetchJson(`${SIA_PROXY}/vac-link`);
}

function referencePath(reference) {
  return `${Number(reference?.year)}/${Number(reference?.seq)}`;
}

export function supAipPdfProxyUrl(reference) {
  return `${SIA_PROXY}/supaip-pdf/${referencePath(reference)}`;
}

// Un supplément ne change jamais sous son numéro : la dernière copie reste bonne hors ligne.
export async function fetchSupAipDocument(reference) {
  const key = `${Number(reference?.year)}-${Number(reference?.seq)}`;
  try {
    const doc = await _fetchJson(`${SIA_PROXY}/supaip/${referencePath(reference)}`);
    if (hasNativeDb()) dbPutCache(SUP_AIP_CACHE_NAMESPACE, key, { savedAt: Date.now(), doc });
    return { ...doc, fromCache: false };
  } catch (error) {
    const copy = hasNativeDb() ? await dbGetCache(SUP_AIP_CACHE_NAMESPACE, key).catch(() => null) : null;
    if (isObject(copy) && isObject(copy.doc) && nonEmptyText(copy.doc.text)) {
      return { ...copy.doc, fromCache: true, savedAt: copy.savedAt };
    }
    throw error;
  }
}

function notamTexts(raw) {
  const french = raw.multiLanguage?.itemE;
  return [french, raw.itemE].filter(nonEmptyText);
}

export function supAipReference(raw) {
  if (!isObject(raw)) return null;
  const texts = notamTexts(raw);
  let match = null;
  for (const text of texts) {
    match = SUP_AIP_CITATION.exec(text);
    if (match) break;
  }
  if (!match) return null;
  const seq = Number(match[1]);
  let year = Number(match[2]);
  if (year < 100) year += 2000;
  if (!(seq > 0) || year < 2000 || year > 2099) return null;
  let role = 'reference';
  let zone = '';
  if (textOf(raw.qLine?.code45).toUpperCase() === 'TT' || texts.some((text) => TRIGGER_WORD.test(text))) {
    role = 'trigger';
  } else {
    for (const text of texts) {
      const activation = ZONE_ACTIVATION.exec(text);
      if (activation) {
        role = 'activation';
        zone = activation[1].trim();
        break;
      }
    }
  }
  return { seq, year, number: `${String(seq).padStart(3, '0')}/${twoDigitYear(year % 100)}`, role, zone };
}

function notamArea(raw) {
  const match = AREA_COORDINATES.exec(textOf(raw.coordinates).trim().toUpperCase());
  const radiusNm = Number(raw.radius);
  if (!match || !present(raw.radius) || !(radiusNm > 0) || !Number.isFinite(radiusNm)) return null;
  const [, latDeg, latMin, ns, lngDeg, lngMin, ew] = match;
  if (Number(latMin) >= 60 || Number(lngMin) >= 60) return null;
  const lat = (Number(latDeg) + Number(latMin) / 60) * (ns === 'S' ? -1 : 1);
  const lng = (Number(lngDeg) + Number(lngMin) / 60) * (ew === 'W' ? -1 : 1);
  if (Math.abs(lat) > 90 || Math.abs(lng) > 180) return null;
  return { lat, lng, radiusNm };
}

// Un NOTAM sans texte, ou qui n'est pas un objet, est écarté (null).
function normaliseNotam(raw, impacted) {
  if (!isObject(raw)) return null;
  const french = raw.multiLanguage?.itemE;
  const textIsFrench = nonEmptyText(french);
  const text = textIsFrench ? french : raw.itemE;
  if (!nonEmptyText(text)) return null;
  const id = present(raw.series) && present(raw.number)
    ? `${raw.series}${raw.number}/${present(raw.year) ? twoDigitYear(raw.year) : ''}`
    : textOf(raw.id);
  const referred = present(raw.referredSeries) && present(raw.referredNumber)
    ? `${raw.referredSeries}${raw.referredNumber}/${present(raw.referredYear) ? twoDigitYear(raw.referredYear) : ''}`
    : '';
  const qLine = isObject(raw.qLine) ? raw.qLine : {};
  const endText = `${textOf(raw.endValidity)} ${textOf(raw.endValidityFormat)}`;
  const notam = {
    id,
    nof: textOf(raw.nof),
    type: present(raw.type) ? String(raw.type) : 'N',
    referred,
    start: textOf(raw.startValidityFormat) || textOf(raw.startValidity),
    end: textOf(raw.endValidityFormat) || textOf(raw.endValidity),
    estimated: /EST/i.test(textOf(raw.itemC)) || raw.estimation === true,
    permanent: endText.includes('PERM'),
    lower: qLine.lower ?? null,
    upper: qLine.upper ?? null,
    schedule: textOf(raw.itemD),
    text,
    textIsFrench,
    uid: present(raw.id) ? String(raw.id) : id,
    itemA: textOf(raw.itemA),
    qCode: textOf(qLine.code23) + textOf(qLine.code45),
    area: notamArea(raw),
    supAip: supAipReference(raw),
  };
  if (impacted !== undefined) notam.impacted = impacted;
  return notam;
}

function normaliseList(list, impacted) {
  return list.map((raw) => normaliseNotam(raw, impacted)).filter(Boolean);
}

// Clé absente du catalogue : la clé brute du bulletin.
function categoryLabel(key) {
  const catalogueKey = `notam.cat.${key}`;
  const label = t(catalogueKey);
  return label === catalogueKey ? key : label;
}

function _categoriesOf(entry) {
  const categories = [];
  for (const [key, value] of Object.entries(entry)) {
    if (key === 'code' || key === 'name' || !Array.isArray(value) || value.length === 0) continue;
    const notams = normaliseList(value);
    if (notams.length > 0) categories.push({ key, label: categoryLabel(key), notams });
  }
  return categories;
}

function aerodromeOf(entry) {
  return { code: textOf(entry.code), name: textOf(entry.name), categories: _categoriesOf(entry) };
}

export function aerodromesFromAeroPib(bulletin) {
  const list = bulletin?.listnotams?.AD;
  return Array.isArray(list) ? list.filter(isObject).map(aerodromeOf) : [];
}

function aerodromeSection(entry, titleKey) {
  const { code, name, categories } = aerodromeOf(entry);
  return { kind: 'AD', title: t(titleKey), subtitle: [code, name].filter((part) => part !== '').join(' — '), categories };
}

function firNotams(buckets) {
  const notams = [];
  for (const bucket of buckets) {
    const elements = bucket?.sortedNotamsByImpactedAerodromes;
    if (!Array.isArray(elements)) continue;
    for (const element of elements.filter(isObject)) {
      const impacted = textOf(element.name) || textOf(element.code);
      if (Array.isArray(element.notam)) notams.push(...normaliseList(element.notam, impacted));
      const purposes = Array.isArray(element.sortedNotamsByPurpose) ? element.sortedNotamsByPurpose : [];
      for (const purpose of purposes) {
        if (Array.isArray(purpose?.notam)) notams.push(...normaliseList(purpose.notam, impacted));
      }
    }
  }
  return notams;
}

export function sectionsFromRoutePib(bulletin) {
  const listnotams = isObject(bulletin?.listnotams) ? bulletin.listnotams : {};
  const entries = (value) => (Array.isArray(value) ? value.filter(isObject) : []);
  const sections = [];
  if (isObject(listnotams.ADDep)) sections.push(aerodromeSection(listnotams.ADDep, 'notam.section.departure'));
  for (const entry of entries(listnotams.ADDeg)) sections.push(aerodromeSection(entry, 'notam.section.alternate'));
  for (const entry of entries(listnotams.ADSur)) sections.push(aerodromeSection(entry, 'notam.section.overflown'));
  if (isObject(listnotams.ADDes)) sections.push(aerodromeSection(listnotams.ADDes, 'notam.section.destination'));
  if (isObject(listnotams.FIR)) {
    const categories = [];
    for (const [key, value] of Object.entries(listnotams.FIR)) {
      if (!Array.isArray(value) || value.length === 0) continue;
      const notams = firNotams(value);
      if (notams.length > 0) categories.push({ key, label: categoryLabel(key), notams });
    }
    if (categories.length > 0) sections.push({ kind: 'FIR', title: t('notam.section.fir'), subtitle: '', categories });
  }
  if (Array.isArray(listnotams.Other)) {
    const notams = normaliseList(listnotams.Other);
    if (notams.length > 0) {
      const category = { key: 'other', label: t('notam.section.otherCat'), notams };
      sections.push({ kind: 'OTHER', title: t('notam.section.other'), subtitle: '', categories: [category] });
    }
  }
  return sections;
}

export function notamsOfSections(sections) {
  const notams = [];
  for (const section of Array.isArray(sections) ? sections : []) {
    for (const category of Array.isArray(section?.categories) ? section.categories : []) {
      if (Array.isArray(category?.notams)) notams.push(...category.notams);
    }
  }
  return notams;
}

// Un même NOTAM revient souvent dans les sections d'aérodrome et de FIR : un seul par uid.
export function collectSupAipRefs(notams) {
  const groups = new Map();
  for (const notam of Array.isArray(notams) ? notams : []) {
    const reference = notam?.supAip;
    if (!reference) continue;
    const key = `${reference.year}-${reference.seq}`;
    if (!groups.has(key)) {
      groups.set(key, {
        key, seq: reference.seq, year: reference.year, number: reference.number, triggers: [], activations: [], references: [],
      });
    }
    const list = groups.get(key)[ROLE_LISTS[reference.role] ?? 'references'];
    const duplicate = list.some((other) => other === notam || (notam.uid !== '' && other.uid === notam.uid));
    if (!duplicate) list.push(notam);
  }
  return [...groups.values()].sort((a, b) => b.year - a.year || b.seq - a.seq);
}
