// Recherche globale de la barre du haut : un index replié des aérodromes, points de report,
// balises, espaces aériens et communes, bâti une fois par langue hors du chemin du démarrage, plus
// les adresses de la recherche nationale par la route /ban du serveur local. Le même index sert le
// choix d'un terrain (formulaire de nouvelle navigation) et le terrain le plus proche d'un point.

import { TILE_PROXY } from '../config.js';
import { getDateLocale, LANGUAGE_CHANGED_EVENT, t } from '../i18n.js';
import { getDataset } from '../map/VectorOverlayManager.js';
import { state } from '../state.js';
import { isApplePlatform } from '../ui/Layout.js';
import { distNM } from '../utils/geo.js';

export const MAX_RESULTS = 12;
export const DEBOUNCE_MS = 140;
export const BAN_MIN_CHARS = 3;
export const BAN_LIMIT = 6;
export const BAN_DELAY_MS = 120;
// Une réponse normale pèse quelques kilo-octets ; au-delà, elle est ignorée sans être lue.
export const BAN_MAX_BYTES = 256 * 1024;
const BAN_MAX_TEXT = 200;
export const COMMUNES_URL = 'data/fr_communes.json';
export const FLY_DURATION_MS = 600;
export const DATASET_KEYS = Object.freeze(['apt', 'rpp', 'nav', 'asp']);

export const TYPE_META = Object.freeze({
  apt: Object.freeze({ zoom: 12, label: 'search.type.apt' }),
  rpp: Object.freeze({ zoom: 12, label: 'search.type.rpp' }),
  nav: Object.freeze({ zoom: 11, label: 'search.type.nav' }),
  asp: Object.freeze({ zoom: 9, label: 'search.type.asp' }),
});
const COMMUNE_ZOOM = 12;
const COMMUNE_SLICE = 1500;
const ADDRESS_ZOOMS = Object.freeze({ municipality: 12, locality: 13, street: 15, housenumber: 16 });
const ADDRESS_ZOOM_OTHER = 14;

// --- Repliement et classement ------------------------------------------------------------------

// Minuscules, sans accents ; ponctuation et espaces réduits à une espace, pour que
// « toussus le noble » trouve « Toussus-le-Noble ».
// Les deux langues de l'interface (fr, en) ont la casse commune : `toLowerCase` donne les mêmes
// lettres que la casse de leur locale, bien plus vite sur 9 000 titres.
export function fold(text) {
  return String(text ?? '')
    .toLowerCase()
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .replace(/[^\p{L}\p{N}]+/gu, ' ')
    .trim();
}

export const trimmed = (value) => (value === null || value === undefined ? '' : String(value).trim());

// Rang d'une entrée pour une requête repliée : plus petit, meilleur ; null sans correspondance.
export function rankEntry(entry, q) {
  const { codes, title } = entry;
  let prefix = false;
  let inside = false;
  for (const code of codes) {
    if (code === q) return 0;
    if (code.startsWith(q)) prefix = true;
    else if (!inside && code.includes(q)) inside = true;
  }
  if (prefix) return 1;
  if (title.startsWith(q)) return 2;
  if (inside) return 3;
  return title.includes(q) ? 4 : null;
}

function collator() {
  const locale = getDateLocale();
  if (collator.locale !== locale) {
    collator.locale = locale;
    collator.compare = new Intl.Collator(locale).compare;
  }
  return collator.compare;
}

// Correspondances classées : rang, population (si `useBoost`), titre plus court, ordre alphabétique.
// Seules les `limit` meilleures sont gardées au fil de la lecture : une requête de deux lettres
// correspond à des milliers de communes, que l'on ne trie pas toutes à chaque frappe.
export function searchEntries(entries, query, { limit = MAX_RESULTS, key = null, useBoost = true } = {}) {
  const q = fold(query);
  if (q.length < 2 || limit <= 0) return [];
  const compareText = collator();
  const order = (a, b) => a.rank - b.rank
    || (useBoost ? b.entry.boost - a.entry.boost : 0)
    || a.entry.title.length - b.entry.title.length
    || compareText(a.entry.primary, b.entry.primary);
  const best = [];
  for (const entry of entries) {
    if ((key && entry.key !== key) || !entry.haystack.includes(q)) continue;
    const rank = rankEntry(entry, q);
    if (rank === null) continue;
    const match = { entry, rank };
    if (best.length === limit && order(match, best[limit - 1]) >= 0) continue;
    let at = best.length;
    while (at > 0 && order(match, best[at - 1]) < 0) at -= 1;
    best.splice(at, 0, match);
    if (best.length > limit) best.pop();
  }
  return best.map((match) => match.entry);
}

// --- Entrées de l'index --------------------------------------------------------------------------

function featureCentre(feature) {
  const geometry = feature?.geometry;
  if (geometry?.type === 'Point' && Array.isArray(geometry.coordinates)) {
    const [lng, lat] = geometry.coordinates;
    return Number.isFinite(lat) && Number.isFinite(lng) ? { lat, lng } : null;
  }
  const box = feature?._bbox;
  if (box && [box.minLat, box.maxLat, box.minLng, box.maxLng].every(Number.isFinite)) {
    return { lat: (box.minLat + box.maxLat) / 2, lng: (box.minLng + box.maxLng) / 2 };
  }
  return null;
}

// Code d'un aérodrome : l'OACI, sinon l'identifiant (les données openAIP le nomment
// `altIdentifier`), sinon le code IATA.
function airportCodes(props) {
  const candidates = [props.icao, props.icaoCode, props.identifier, props.altIdentifier, props.iataCode].map(trimmed);
  const codes = [];
  for (const code of candidates) if (code && !codes.includes(code)) codes.push(code);
  return codes;
}

// `haystack` : titre et identifiants repliés d'un bloc, pour écarter d'un coup les entrées sans
// correspondance (le saut de ligne ne survit pas au repliement d'une requête).
export function makeEntry(key, feature, centre, primary, sub, codes, zoom, boost = 0) {
  const title = fold(primary);
  const folded = codes.map(fold).filter(Boolean);
  return {
    key, feature, lat: centre.lat, lng: centre.lng, zoom, boost, primary, sub, title, codes: folded,
    haystack: [title, ...folded].join('\n'),
  };
}

export function datasetEntry(key, feature) {
  const meta = TYPE_META[key];
  const centre = featureCentre(feature);
  if (!meta || !centre) return null;
  const props = feature.properties ?? {};
  const category = t(meta.label);
  if (key === 'apt') {
    const codes = airportCodes(props);
    const code = codes[0] ?? '';
    const primary = trimmed(props.name) || code || category;
    return makeEntry(key, feature, centre, primary, code ? `${category} · ${code}` : category, codes, meta.zoom);
  }
  if (key === 'nav') {
    const identifier = trimmed(props.identifier);
    const name = trimmed(props.name);
    const primary = (identifier && name ? `${identifier} ${name}`.trim() : identifier || name) || category;
    return makeEntry(key, feature, centre, primary, category, identifier ? [identifier] : [], meta.zoom);
  }
  if (key === 'rpp') return makeEntry(key, feature, centre, trimmed(props.name) || category, category, [], meta.zoom);
  const kind = trimmed(props.type) || trimmed(props.class);
  return makeEntry(key, feature, centre, trimmed(props.name) || category, kind ? `${category} · ${kind}` : category, [],
    meta.zoom);
}

// Répertoire livré : {v: 1, communes: [[nom, lat, lng, code postal, population], …]}.
export function communeRows(data) {
  return data && typeof data === 'object' && data.v === 1 && Array.isArray(data.communes) ? data.communes : [];
}

export function communeEntries(data) {
  return communeRowEntries(communeRows(data));
}

function communeRowEntries(rows) {
  const category = t('search.type.commune');
  const entries = [];
  for (const row of rows) {
    if (!Array.isArray(row)) continue;
    const [name, lat, lng, postcode, population] = row;
    const primary = trimmed(name);
    if (!primary || !Number.isFinite(lat) || !Number.isFinite(lng)) continue;
    const code = trimmed(postcode);
    entries.push(makeEntry('commune', null, { lat, lng }, primary, code ? `${category} · ${code}` : category, [],
      COMMUNE_ZOOM, Number.isFinite(population) ? population : 0));
  }
  return entries;
}

const shortText = (value) => (typeof value === 'string' ? value.trim().slice(0, BAN_MAX_TEXT) : '');

// Réponse GeoJSON de la recherche d'adresses, vérifiée avant usage : null si sa forme n'est pas
// celle attendue (elle laisse alors les résultats locaux seuls).
export function addressEntries(answer) {
  if (!answer || typeof answer !== 'object' || !Array.isArray(answer.features)) return null;
  const entries = [];
  for (const feature of answer.features.slice(0, BAN_LIMIT)) {
    const coordinates = feature?.geometry?.type === 'Point' ? feature.geometry.coordinates : null;
    if (!Array.isArray(coordinates)) continue;
    const [lng, lat] = coordinates;
    if (!Number.isFinite(lat) || !Number.isFinite(lng) || Math.abs(lat) > 90 || Math.abs(lng) > 180) continue;
    const props = feature.properties && typeof feature.properties === 'object' ? feature.properties : {};
    const type = shortText(props.type);
    const zoom = Object.hasOwn(ADDRESS_ZOOMS, type) ? ADDRESS_ZOOMS[type] : ADDRESS_ZOOM_OTHER;
    const primary = shortText(props.label) || shortText(props.name) || '?';
    entries.push(makeEntry('ban', null, { lat, lng }, primary, shortText(props.context) || t('search.type.address'), [],
      zoom));
  }
  return entries;
}

// Terrain tel que le rendent `searchAirfields` et `nearestAirfield`.
export function airfieldResult(entry) {
  const props = entry.feature?.properties ?? {};
  const code = airportCodes(props)[0] ?? '';
  const name = trimmed(props.name) || code;
  const id = trimmed(entry.feature?._id ?? props._id) || code || `${entry.lat.toFixed(6)},${entry.lng.toFixed(6)}`;
  return { lat: entry.lat, lng: entry.lng, code, name, id };
}

// Le plus proche dans le rayon ; à distance égale, le dernier vu.
export function nearestAirfieldIn(entries, latlng, maxNm = 1.5) {
  const lat = Number(latlng?.lat);
  const lng = Number(latlng?.lng);
  if (!Number.isFinite(lat) || !Number.isFinite(lng)) return null;
  let best = null;
  let bestNm = maxNm;
  for (const entry of entries) {
    if (entry.key !== 'apt') continue;
    const distanceNm = distNM({ lat, lng }, entry);
    if (distanceNm <= bestNm) {
      best = entry;
      bestNm = distanceNm;
    }
  }
  return best ? airfieldResult(best) : null;
}

// --- Index -----------------------------------------------------------------------------------------

async function fetchCommunes(fetchImpl) {
  const response = await fetchImpl(COMMUNES_URL, { cache: 'force-cache' });
  if (!response.ok) throw new Error(`${COMMUNES_URL}: HTTP ${response.status}`);
  return response.json();
}

// `loadDataset` : jeu normalisé d'une clé de surcouche ; `loadCommunes` : le répertoire livré.
export function createSearchIndex({
  loadDataset = getDataset,
  loadCommunes = () => fetchCommunes(globalThis.fetch.bind(globalThis)),
} = {}) {
  let entries = [];
  let ready = false;
  let pending = null;
  // Génération : un index commencé avant un changement de langue n'est pas gardé.
  let generation = 0;
  // Durées de la dernière construction : en tout (lectures comprises) et des seules entrées.
  let lastBuild = null;

  async function build(started) {
    const clock = () => globalThis.performance?.now?.() ?? Date.now();
    const begin = clock();
    const next = [];
    // Lectures en parallèle ; les entrées gardent l'ordre des catégories.
    const [communes, ...datasets] = await Promise.allSettled([
      Promise.resolve().then(() => loadCommunes()),
      ...DATASET_KEYS.map((key) => Promise.resolve().then(() => loadDataset(key))),
    ]);
    let workMs = 0;
    let start = clock();
    DATASET_KEYS.forEach((key, at) => {
      const outcome = datasets[at];
      if (outcome.status === 'rejected') {
        console.warn(`Recherche — chargement ${key} indisponible:`, outcome.reason);
        return;
      }
      for (const feature of outcome.value?.features ?? []) {
        const entry = datasetEntry(key, feature);
        if (entry) next.push(entry);
      }
    });
    if (communes.status === 'fulfilled') {
      // Par tranches, la page reprend la main entre deux : pas de longue tâche au repos.
      const rows = communeRows(communes.value);
      for (let at = 0; at < rows.length; at += COMMUNE_SLICE) {
        if (at > 0) {
          workMs += clock() - start;
          await new Promise((resolve) => { globalThis.setTimeout(resolve, 0); });
          start = clock();
        }
        next.push(...communeRowEntries(rows.slice(at, at + COMMUNE_SLICE)));
      }
    } else {
      console.warn('Recherche — gazetteer communes indisponible:', communes.reason);
    }
    if (started !== generation) return null;
    entries = next;
    ready = true;
    const end = clock();
    lastBuild = { totalMs: end - begin, indexMs: workMs + end - start };
    return entries;
  }

  function buildSearchIndex() {
    if (ready) return Promise.resolve(entries);
    if (pending) return pending;
    const started = generation;
    const run = build(started).then((built) => built ?? buildSearchIndex());
    pending = run;
    run.finally(() => {
      if (pending === run) pending = null;
    }).catch(() => {});
    return run;
  }

  function reset() {
    generation += 1;
    entries = [];
    ready = false;
    pending = null;
  }

  return {
    buildSearchIndex,
    reset,
    isReady: () => ready,
    entries: () => entries,
    lastBuild: () => lastBuild,
    search: (query) => searchEntries(entries, query),
    searchAirfields: (query, limit = 8) => searchEntries(entries, query, { limit, key: 'apt', useBoost: false })
      .map(airfieldResult),
    nearestAirfield: (latlng, maxNm = 1.5) => nearestAirfieldIn(entries, latlng, maxNm),
  };
}

const index = createSearchIndex();

export const buildSearchIndex = () => index.buildSearchIndex();
export const isSearchIndexReady = () => index.isReady();
export const searchAll = (query) => index.search(query);
export const searchAirfields = (query, limit = 8) => index.searchAirfields(query, limit);
export const nearestAirfield = (latlng, maxNm = 1.5) => index.nearestAirfield(latlng, maxNm);
export const searchIndexBuildTimes = () => index.lastBuild();

// --- Liste des résultats (partagée avec le choix d'un terrain) -------------------------------------

const BADGES = Object.freeze({ commune: 'VIL', ban: 'ADR' });

export function createResultItem(documentRef, entry) {
  const item = documentRef.createElement('div');
  item.className = 'global-search-item';
  item.setAttribute('role', 'option');
  const badge = documentRef.createElement('span');
  badge.className = `global-search-badge gs-${entry.key}`;
  badge.textContent = BADGES[entry.key] ?? entry.key.toUpperCase();
  const text = documentRef.createElement('span');
  text.className = 'global-search-text';
  const title = documentRef.createElement('b');
  title.textContent = entry.primary;
  const sub = documentRef.createElement('small');
  sub.textContent = entry.sub;
  text.append(title, sub);
  item.append(badge, text);
  return item;
}

export function createEmptyLine(documentRef, text) {
  const line = documentRef.createElement('div');
  line.className = 'global-search-empty';
  line.textContent = text;
  return line;
}

export function highlightItem(list, at) {
  list.querySelectorAll('.global-search-item').forEach((item, i) => item.classList.toggle('active', i === at));
  return at;
}

// Surlignage cyclique des éléments d'une liste ; rend l'indice surligné.
export function moveHighlight(list, current, step) {
  const count = list.querySelectorAll('.global-search-item').length;
  if (count === 0) return -1;
  return highlightItem(list, current < 0 ? (step > 0 ? 0 : count - 1) : (current + step + count) % count);
}

// Élément choisi au bouton enfoncé, avant que le champ ne perde le focus ; surligné au survol.
export function createChoiceItem(documentRef, entry, { onChoose, onHover }) {
  const item = createResultItem(documentRef, entry);
  item.addEventListener('mousedown', (event) => {
    event.preventDefault();
    onChoose();
  });
  item.addEventListener('mousemove', onHover);
  return item;
}

// --- Champ de la barre du haut ---------------------------------------------------------------------

// `fetchImpl`, `timers`, `searchIndex` : seams des essais.
export function createSearchField({
  box, input, list, searchIndex = index, fetchImpl = (...args) => globalThis.fetch(...args), timers = globalThis,
  openAirport = (feature) => globalThis.window?.openAirportInfoPanel?.(feature), pageState = state,
}) {
  const documentRef = input.ownerDocument;
  let localResults = [];
  let addressResults = [];
  let highlighted = -1;
  let searchTimer = null;
  let addressTimer = null;
  let addressRequest = 0;

  const shown = () => [...localResults, ...addressResults];

  // Fermer oublie aussi la recherche en attente : une réponse d'adresses tardive ne rouvre rien.
  function close() {
    timers.clearTimeout(searchTimer);
    timers.clearTimeout(addressTimer);
    addressRequest += 1;
    list.hidden = true;
    list.replaceChildren();
    highlighted = -1;
    input.setAttribute('aria-expanded', 'false');
  }

  function open() {
    list.hidden = false;
    input.setAttribute('aria-expanded', 'true');
  }

  function render() {
    const query = fold(input.value);
    highlighted = -1;
    if (localResults.length === 0 && addressResults.length === 0) {
      if (query.length < 2) {
        close();
        return;
      }
      list.replaceChildren(createEmptyLine(documentRef, t(searchIndex.isReady() ? 'search.empty' : 'search.indexing')));
      open();
      return;
    }
    const nodes = [];
    const addItem = (entry, at) => nodes.push(createChoiceItem(documentRef, entry, {
      onChoose: () => select(entry),
      onHover: () => {
        if (highlighted !== at) highlighted = highlightItem(list, at);
      },
    }));
    localResults.forEach((entry, at) => addItem(entry, at));
    if (addressResults.length) {
      const header = documentRef.createElement('div');
      header.className = 'global-search-section';
      header.textContent = t('search.addresses');
      nodes.push(header);
      addressResults.forEach((entry, at) => addItem(entry, localResults.length + at));
    }
    list.replaceChildren(...nodes);
    open();
  }

  function runLocal() {
    localResults = searchIndex.search(input.value);
    render();
    if (!searchIndex.isReady()) {
      const query = input.value;
      searchIndex.buildSearchIndex().then(() => {
        if (input.value === query && documentRef.activeElement === input) runLocal();
      }).catch(() => {});
    }
  }

  async function runAddresses(query) {
    const request = ++addressRequest;
    try {
      const url = `${TILE_PROXY}/ban?q=${encodeURIComponent(query)}&limit=${BAN_LIMIT}&autocomplete=1`;
      const response = await fetchImpl(url);
      if (!response.ok || request !== addressRequest) return;
      const declared = Number(response.headers?.get?.('content-length'));
      if (Number.isFinite(declared) && declared > BAN_MAX_BYTES) return;
      const text = await response.text();
      if (request !== addressRequest || text.length > BAN_MAX_BYTES) return;
      const entries = addressEntries(JSON.parse(text));
      if (!entries) return;
      addressResults = entries;
      render();
    } catch {
      // service d'adresses absent ou réponse illisible : les résultats locaux restent
    }
  }

  function onInput() {
    timers.clearTimeout(searchTimer);
    timers.clearTimeout(addressTimer);
    addressResults = [];
    // Une réponse encore en route est celle d'un texte qui n'est plus là.
    addressRequest += 1;
    const query = input.value.trim();
    searchTimer = timers.setTimeout(() => {
      runLocal();
      if (query.length >= BAN_MIN_CHARS) {
        addressTimer = timers.setTimeout(() => runAddresses(query), BAN_DELAY_MS);
      }
    }, DEBOUNCE_MS);
  }

  function select(entry) {
    try {
      pageState.map?.flyTo?.([entry.lat, entry.lng], entry.zoom, { duration: FLY_DURATION_MS });
    } catch (error) {
      console.warn('Recherche — centrage impossible:', error);
    }
    if (entry.key === 'apt' && entry.feature) {
      try {
        Promise.resolve(openAirport(entry.feature)).catch(() => {});
      } catch {
        // fiche d'aérodrome indisponible : le centrage suffit
      }
    }
    input.value = entry.primary;
    close();
    input.blur();
  }

  function onKeydown(event) {
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      if (list.hidden) return;
      event.preventDefault();
      highlighted = moveHighlight(list, highlighted, event.key === 'ArrowDown' ? 1 : -1);
    } else if (event.key === 'Enter') {
      const results = shown();
      const entry = results[highlighted] ?? results[0];
      if (!entry) return;
      event.preventDefault();
      select(entry);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      close();
      input.blur();
    }
  }

  input.setAttribute('aria-expanded', 'false');
  input.setAttribute('aria-autocomplete', 'list');
  list.setAttribute('role', 'listbox');
  input.addEventListener('input', onInput);
  input.addEventListener('keydown', onKeydown);
  input.addEventListener('focus', () => {
    if (fold(input.value).length >= 2) runLocal();
  });
  box.addEventListener('mousedown', (event) => {
    if (event.target === input || list.contains(event.target)) return;
    event.preventDefault();
    input.focus();
  });
  documentRef.addEventListener('mousedown', (event) => {
    if (!box.contains(event.target)) close();
  });
  documentRef.addEventListener('keydown', (event) => {
    if (String(event.key).toLowerCase() !== 'k' || !(isApplePlatform() ? event.metaKey : event.ctrlKey)) return;
    event.preventDefault();
    input.focus();
    input.select();
  });
  const hint = box.querySelector('.global-search-kbd');
  if (hint) hint.textContent = isApplePlatform() ? '⌘K' : 'Ctrl K';

  return {
    refresh() {
      localResults = [];
      addressResults = [];
      render();
    },
    close,
    // Pour les essais.
    _runLocal: runLocal,
    _onInput: onInput,
  };
}

// Sans requestIdleCallback (WebKitGTK), un délai : le démarrage finit d'abord. Un premier usage
// du champ ou du choix d'un terrain lance la construction sans attendre.
const IDLE_FALLBACK_MS = 2000;
function scheduleIdle(run) {
  if (typeof globalThis.requestIdleCallback === 'function') globalThis.requestIdleCallback(run, { timeout: 5000 });
  else globalThis.setTimeout(run, IDLE_FALLBACK_MS);
}

function setPlaceholder(input) {
  const text = t('search.placeholder');
  input.placeholder = text;
}

export function initSearch() {
  const documentRef = globalThis.document;
  const box = documentRef?.getElementById('globalSearch');
  const input = documentRef?.getElementById('globalSearchInput');
  const list = documentRef?.getElementById('globalSearchResults');
  if (!box || !input || !list) return;
  const field = createSearchField({ box, input, list });
  const build = () => index.buildSearchIndex()
    .then(() => setPlaceholder(input))
    .catch((error) => console.warn('Recherche — index indisponible:', error));
  // Hors du chemin du démarrage : l'index attend que la page soit au repos.
  scheduleIdle(build);
  documentRef.addEventListener(LANGUAGE_CHANGED_EVENT, () => {
    setPlaceholder(input);
    index.reset();
    field.refresh();
    build();
  });
}
