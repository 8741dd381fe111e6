// Gestionnaire des surcouches aéronautiques : table des huit calques, chargement paresseux et
// préparation de leurs jeux de données, ensemble des calques allumés, panneau « CALQUES
// AÉRONAUTIQUES » et ses filtres par type, préférences, reconstruction des étiquettes après un
// déplacement de la carte. Le moteur (sources, visibilités, images) est celui de VectorGLRenderer ;
// le gestionnaire est une fabrique pour qu'un essai lui donne un moteur de substitution.

import { loadManagedGeojson } from '../data/GeojsonDataManager.js';
import { t } from '../i18n.js';
import { state } from '../state.js';
import { savePrefs } from '../storage/PrefsManager.js';
import { findUserWaypointAt, findUserWaypointNear } from '../tools/UserWaypointsManager.js';
import { togglePanel } from '../ui/PanelManager.js';
import { bboxOverlaps, precomputeBboxes } from '../utils/bboxFilter.js';
import { distNM, METRES_PER_NAUTICAL_MILE } from '../utils/geo.js';
import { geometryContainsPoint, latLng } from './geometry.js';
import { enrichActivityStyles } from './ActivityZones.js';
import { createAirspaceCards, renderedCardsAt } from './AirspaceCards.js';
import { createAirspaceInspector } from './AirspaceInspector.js';
import {
  buildAspLabels, buildProhibitedBandsForPrint, buildRestrictedBandsForPrint, passesFlightAirspaceAltitude,
} from './AirspaceLabels.js';
import { labelCoverageIsValid } from './LabelCoverage.js';
import { buildObstacleClusters } from './ObstacleClusters.js';
import { enrichObstacleStyles } from './ObstacleIcons.js';
import { getFilterCategory, normalizeAirport, normalizeAirspace, passesAptFilters } from './OaciTheme.js';
import { isOverlayZoomVisible } from './OverlayZoomTuning.js';
import { buildAptLabels, buildNavLabels, buildRppLabels, enrichNavaidKinds } from './PointLabels.js';
import * as glRenderer from './VectorGLRenderer.js';

export const APT_FILTER_LOGIC_VERSION = 2;
export const DEBOUNCE_MS = 150;
export const DEBOUNCE_MAX_MS = 500;
export const BOUNDS_PAD = 0.15;

const freeze = (value) => Object.freeze(value);

export const LAYER_DEFS = freeze([
  freeze({ key: 'asp', file: 'data/fr_asp.geojson', normalize: normalizeAirspace }),
  freeze({ key: 'apt', file: 'data/fr_apt.geojson', normalize: normalizeAirport }),
  freeze({ key: 'nav', file: 'data/fr_nav.geojson', normalize: null }),
  freeze({ key: 'rpp', file: 'data/fr_rpp.geojson', normalize: null }),
  freeze({ key: 'obs', file: 'data/fr_obs.geojson', normalize: null }),
  freeze({ key: 'hot', file: 'data/fr_hot.geojson', normalize: null }),
  freeze({ key: 'itv', file: 'data/fr_itv.geojson', normalize: null }),
  freeze({ key: 'act', file: 'data/fr_act.geojson', normalize: null }),
]);

export const AERONAUTICAL_OVERLAY_KEYS = freeze(LAYER_DEFS.map((def) => def.key));

const LAYER_BY_KEY = new Map(LAYER_DEFS.map((def) => [def.key, def]));

// Sources de géométrie vidées à l'extinction ; source d'étiquettes ; clé du réglage par zoom.
const GEOMETRY_SOURCES = freeze({
  asp: ['asp', 'asp-crown', 'asp-rz', 'asp-pz'], apt: ['apt'], nav: ['nav'], rpp: ['rpp'], obs: ['obs', 'obs-wind'],
  hot: ['hot'], itv: ['itv'], act: ['act'],
});
const LABEL_SOURCES = freeze({ asp: 'asp-labels', apt: 'apt-labels', nav: 'nav-labels', rpp: 'rpp-labels' });
const LABEL_NAMESPACES = freeze(['asp', 'apt', 'nav', 'rpp']);

// Constructeurs d'étiquettes d'office ; un essai peut en remplacer.
const DEFAULT_LABEL_BUILDERS = freeze({
  asp: buildAspLabels, apt: buildAptLabels, nav: buildNavLabels, rpp: buildRppLabels, obs: buildObstacleClusters,
});

const emptyCollection = () => ({ type: 'FeatureCollection', features: [] });
const errorText = (error) => error?.message ?? String(error);

function paddedBounds(bounds) {
  const latPad = (bounds.north - bounds.south) * BOUNDS_PAD;
  const lngPad = (bounds.east - bounds.west) * BOUNDS_PAD;
  return {
    south: bounds.south - latPad, north: bounds.north + latPad, west: bounds.west - lngPad, east: bounds.east + lngPad,
  };
}

function viewBounds(map) {
  const b = map?.getBounds?.();
  if (!b) return null;
  return { south: b.getSouth(), north: b.getNorth(), west: b.getWest(), east: b.getEast() };
}

function featuresWithin(dataset, bounds) {
  return (dataset?.features ?? []).filter((feature) => feature?._bbox && bboxOverlaps(feature._bbox, bounds));
}

// `renderer` : les opérations de VectorGLRenderer utilisées ici ; `labelBuilders` : par calque,
// le constructeur de ses étiquettes (features de la zone élargie, contexte) ; `onFeed` : par calque,
// ce qui publie ses sources à la place de la publication entière (nuages d'obstacles…) ;
// `airspaceCards` : options des cartes d'espace aérien épinglées (AirspaceCards).
export function createOverlayManager({
  renderer = glRenderer,
  loadGeojson = loadManagedGeojson,
  persist = savePrefs,
  pageState = state,
  labelBuilders = {},
  now = () => Date.now(),
  timers = globalThis,
  airspaceCards = {},
} = {}) {
  const builders = { ...DEFAULT_LABEL_BUILDERS, ...labelBuilders };
  const datasets = new Map();
  const inFlight = new Map();
  const enabled = new Set();
  const coverage = new Map();
  const labelImageNames = new Map(LABEL_NAMESPACES.map((ns) => [ns, new Map()]));
  let labelImageCounter = 0;
  // Génération des données : une lecture partie avant un rechargement ne remplit pas le cache.
  let generation = 0;
  const crowns = { dataset: null, collection: null, pending: null };
  // Bandes des zones R : calculées au premier besoin, une fois par jeu de données.
  const restrictedBands = { dataset: null, collection: null };
  let timer = null;
  let deadline = null;
  let map = null;

  const panel = () => globalThis.document?.getElementById('overlayPanel') ?? null;
  const layerBox = (key) => panel()?.querySelector(`input[data-overlay="${key}"]`) ?? null;
  const tick = (key, checked) => {
    const box = layerBox(key);
    if (box) box.checked = checked;
  };
  const savePersisted = (patch) => Promise.resolve()
    .then(() => persist(patch))
    .catch((error) => console.error('[surcouches] préférences non enregistrées:', error));

  // --- Jeux de données ---

  async function prepare(def, collection) {
    const data = collection ?? emptyCollection();
    if (def.normalize) {
      data.features = (data.features ?? []).map((feature) => {
        const normalized = def.normalize(feature);
        if (def.key === 'apt') {
          Object.defineProperty(normalized, '_sourceProperties', {
            value: feature.properties, enumerable: false, configurable: true, writable: true,
          });
        }
        return normalized;
      });
    }
    data.features ??= [];
    precomputeBboxes(data);
    if (def.key === 'asp') {
      renderer.enrichAspStyles?.(data.features, getFilterCategory);
      crowns.dataset = null;
      crowns.collection = null;
      crowns.pending = null;
    } else if (def.key === 'apt') {
      renderer.enrichAptStyles?.(data.features);
    } else if (def.key === 'nav') {
      enrichNavaidKinds(data.features);
    } else if (def.key === 'obs') {
      enrichObstacleStyles(data.features);
    } else if (def.key === 'act') {
      enrichActivityStyles(data.features);
    }
    return data;
  }

  function loadData(key) {
    if (datasets.has(key)) return Promise.resolve(datasets.get(key));
    if (inFlight.has(key)) return inFlight.get(key);
    const def = LAYER_BY_KEY.get(key);
    const started = generation;
    const pending = Promise.resolve()
      .then(() => loadGeojson(key, def.file))
      .then((collection) => prepare(def, collection))
      .then((data) => {
        if (started === generation) datasets.set(key, data);
        return data;
      })
      .finally(() => {
        if (inFlight.get(key) === pending) inFlight.delete(key);
      });
    inFlight.set(key, pending);
    return pending;
  }

  async function getDataset(key) {
    if (!LAYER_BY_KEY.has(key)) return null;
    return loadData(key);
  }

  // --- Espaces aériens ---

  const aspCategoryOn = (feature) => pageState.aspFilters?.[feature?.properties?._fcat] === true;

  const passesFlight = (feature) => passesFlightAirspaceAltitude(feature, pageState.flightAirspaceAltitudeFt);
  const shownAirspace = (feature) => aspCategoryOn(feature) && passesFlight(feature);
  const collectionOf = (features) => ({ type: 'FeatureCollection', features });

  function restrictedBandsOf(data) {
    if (restrictedBands.dataset !== data) {
      restrictedBands.collection = buildRestrictedBandsForPrint(data.features);
      restrictedBands.dataset = data;
    }
    return restrictedBands.collection;
  }

  function applyAirspaceData() {
    const data = datasets.get('asp');
    if (!data) return;
    if (!enabled.has('asp')) {
      renderer.setOverlayVisibility('asp_rz', false);
      renderer.setOverlayVisibility('asp_pz', false);
      return;
    }
    renderer.setSourceData('asp', collectionOf(data.features.filter(shownAirspace)));
    if (crowns.dataset === data && crowns.collection) {
      renderer.setSourceData('asp-crown', collectionOf(crowns.collection.features.filter(shownAirspace)));
    }
    // Bandes calculées seulement quand les zones R sont montrées.
    if (pageState.aspFilters?.RESTRICTED === true) {
      renderer.setSourceData('asp-rz', collectionOf(restrictedBandsOf(data).features.filter(passesFlight)));
      renderer.setOverlayVisibility('asp_rz', true);
    } else {
      renderer.setOverlayVisibility('asp_rz', false);
    }
    const hatching = pageState.aspFilters?.PROHIBITED === true ? buildProhibitedBandsForPrint(data.features) : null;
    if (hatching) {
      renderer.setSourceData('asp-pz', collectionOf(hatching.features.filter(passesFlight)));
      renderer.setOverlayVisibility('asp_pz', true);
    } else {
      renderer.setOverlayVisibility('asp_pz', false);
    }
  }

  // Altitude de vol (mode vol) : ne reconstruit que si un espace change de côté du filtre.
  function setFlightAirspaceAltitude(altitudeFt) {
    const next = typeof altitudeFt === 'number' && Number.isFinite(altitudeFt) ? altitudeFt : null;
    const previous = pageState.flightAirspaceAltitudeFt ?? null;
    if (next === previous) return;
    pageState.flightAirspaceAltitudeFt = next;
    const data = datasets.get('asp');
    if (!data) return;
    const changed = data.features.some((feature) => (
      passesFlightAirspaceAltitude(feature, previous) !== passesFlightAirspaceAltitude(feature, next)));
    if (!changed) return;
    applyAirspaceData();
    if (enabled.has('asp') && map) rebuildLabels('asp', { force: true });
  }

  function ensureCrowns() {
    const data = datasets.get('asp');
    if (!data || crowns.dataset === data || crowns.pending === data || !renderer.computeCrowns) return;
    crowns.pending = data;
    Promise.resolve()
      .then(() => renderer.computeCrowns(data))
      .then((collection) => {
        if (datasets.get('asp') !== data) return;
        const rings = collection ?? emptyCollection();
        for (const ring of rings.features ?? []) {
          ring.properties = { ...ring.properties, _fcat: getFilterCategory(ring) };
        }
        crowns.dataset = data;
        crowns.collection = rings;
        if (enabled.has('asp')) applyAirspaceData();
      })
      .catch((error) => console.warn('[ASP] Couronnes intérieures indisponibles:', error))
      .finally(() => {
        if (crowns.pending === data) crowns.pending = null;
      });
  }

  // --- Alimentation du moteur ---

  function feed(key, data) {
    if (key === 'asp') {
      ensureCrowns();
      applyAirspaceData();
    } else if (key === 'apt') {
      renderer.setSourceData('apt', { type: 'FeatureCollection', features: data.features.filter(passesAptFilters) });
    } else if (key !== 'obs') {
      renderer.setSourceData(key, data);
    }
  }

  function clearLabels(key) {
    const source = LABEL_SOURCES[key];
    if (!source) return;
    renderer.updateLabelImages?.(key, []);
    renderer.setSourceData(source, emptyCollection());
  }

  // --- Étiquettes ---

  // Nom durable d'une image d'étiquette : même contenu, même nom, tant que les données restent.
  function labelImageName(ns, contentKey) {
    const names = labelImageNames.get(ns);
    if (!names) return null;
    let name = names.get(contentKey);
    if (!name) {
      name = `${ns}-lbl-${labelImageCounter}`;
      labelImageCounter += 1;
      names.set(contentKey, name);
    }
    return name;
  }

  function rebuildLabels(key, { force = true } = {}) {
    const zoom = map?.getZoom?.();
    const bounds = viewBounds(map);
    if (!Number.isFinite(zoom) || !bounds) return;
    if (!force && labelCoverageIsValid(coverage.get(key), { zoom, bounds })) return;
    const padded = paddedBounds(bounds);
    const data = datasets.get(key);
    const build = builders[key];
    const context = {
      zoom, bounds: padded, renderer, labelImageName, pageState, map,
      isEnabled: (other) => enabled.has(other),
      loadedDataset: (other) => datasets.get(other) ?? null,
    };
    if (LABEL_SOURCES[key] && !isOverlayZoomVisible(pageState.overlayZoomTuning, `${key}_label`, zoom)) {
      clearLabels(key);
      coverage.set(key, { zoom, cleared: true });
      return;
    }
    if (key === 'hot' || key === 'itv' || key === 'act') {
      coverage.set(key, { zoom, bounds: padded });
      return;
    }
    if (!data) {
      if (key !== 'asp' && key !== 'obs') clearLabels(key);
      coverage.delete(key);
      return;
    }
    build?.(featuresWithin(data, padded), context);
    coverage.set(key, { zoom, bounds: padded });
  }

  function rebuildEnabled({ force }) {
    for (const key of enabled) {
      try {
        rebuildLabels(key, { force });
      } catch (error) {
        console.error(`[surcouches] étiquettes du calque ${key} non reconstruites:`, error);
      }
    }
  }

  function scheduleLabelRebuild() {
    const current = now();
    if (timer === null) deadline = current + DEBOUNCE_MAX_MS;
    else timers.clearTimeout(timer);
    const delay = Math.max(0, Math.min(DEBOUNCE_MS, deadline - current));
    timer = timers.setTimeout(() => {
      timer = null;
      deadline = null;
      rebuildEnabled({ force: false });
    }, delay);
  }

  function refreshOverlayLabels() {
    rebuildEnabled({ force: true });
  }

  // --- Allumer, éteindre ---

  async function switchOn(key, shouldPersist) {
    tick(key, true);
    enabled.add(key);
    if (shouldPersist) await savePersisted({ overlays: [...enabled] });
    let data;
    try {
      data = await loadData(key);
    } catch (error) {
      console.error(`Erreur chargement calque ${key}:`, error);
      enabled.delete(key);
      tick(key, false);
      if (shouldPersist) await savePersisted({ overlays: [...enabled] });
      return false;
    }
    await renderer.whenReady();
    // Éteint pendant l'attente : rien à publier.
    if (!enabled.has(key)) return true;
    feed(key, data);
    renderer.setOverlayVisibility(key, true);
    rebuildLabels(key, { force: true });
    return true;
  }

  async function switchOff(key, shouldPersist) {
    tick(key, false);
    enabled.delete(key);
    if (shouldPersist) await savePersisted({ overlays: [...enabled] });
    renderer.setOverlayVisibility(key, false);
    if (key === 'asp') {
      renderer.setOverlayVisibility('asp_rz', false);
      renderer.setOverlayVisibility('asp_pz', false);
    }
    clearLabels(key);
    coverage.delete(key);
    for (const source of GEOMETRY_SOURCES[key]) renderer.setSourceData(source, emptyCollection());
    return true;
  }

  async function toggleOverlayLayer(key, visible, { persist: shouldPersist = true } = {}) {
    if (!LAYER_BY_KEY.has(key)) return false;
    return visible ? switchOn(key, shouldPersist) : switchOff(key, shouldPersist);
  }

  async function setEnabledOverlayKeys(keys, { persist: shouldPersist = true } = {}) {
    const wanted = new Set(Array.isArray(keys) ? keys : []);
    for (const key of AERONAUTICAL_OVERLAY_KEYS) {
      const target = wanted.has(key);
      if (enabled.has(key) === target) tick(key, target);
      else await toggleOverlayLayer(key, target, { persist: false });
    }
    if (shouldPersist) await savePersisted({ overlays: [...enabled] });
    return [...enabled];
  }

  function getEnabledOverlayKeys() {
    return [...enabled];
  }

  // Rechargement : chaque calque allumé est relu pour son compte. L'échec de l'un n'empêche pas
  // les suivants ; il garde ses données d'avant (celles que montre encore la carte) et le
  // rechargement se termine en le signalant.
  async function reloadGeojsonData() {
    const previous = new Map(datasets);
    generation += 1;
    datasets.clear();
    inFlight.clear();
    coverage.clear();
    for (const names of labelImageNames.values()) names.clear();
    crowns.dataset = null;
    crowns.collection = null;
    crowns.pending = null;
    restrictedBands.dataset = null;
    restrictedBands.collection = null;
    await renderer.whenReady();
    const failures = [];
    for (const key of [...enabled]) {
      let data;
      try {
        data = await loadData(key);
      } catch (error) {
        console.error(`Erreur chargement calque ${key}:`, error);
        failures.push({ key, error });
        if (previous.has(key) && !datasets.has(key)) datasets.set(key, previous.get(key));
        continue;
      }
      if (!enabled.has(key)) continue;
      feed(key, data);
      renderer.setOverlayVisibility(key, true);
      rebuildLabels(key, { force: true });
    }
    cards._updateAirspacePressCardSource();
    if (failures.length > 0) {
      const detail = failures.map(({ key, error }) => `${key} (${errorText(error)})`).join(', ');
      const error = new Error(`rechargement des calques en échec : ${detail}`);
      error.failedKeys = failures.map(({ key }) => key);
      throw error;
    }
  }

  // --- Impression ---

  function getEnabledOverlayFeatures(bounds) {
    const box = {
      south: bounds.getSouth(), north: bounds.getNorth(), west: bounds.getWest(), east: bounds.getEast(),
    };
    const result = [];
    for (const key of enabled) {
      const data = datasets.get(key);
      if (!data) continue;
      let features = featuresWithin(data, box);
      if (key === 'asp') features = features.filter(aspCategoryOn);
      else if (key === 'apt') features = features.filter(passesAptFilters);
      result.push({ key, features });
    }
    return result;
  }

  // --- Panneau ---

  function onAirspaceFilter(box) {
    const category = box.getAttribute('data-asp-filter');
    pageState.aspFilters[category] = box.checked;
    savePersisted({ aspFilters: { ...pageState.aspFilters } });
    if (layerBox('asp')?.checked) {
      applyAirspaceData();
      rebuildLabels('asp', { force: true });
    }
    globalThis.window?._verticalProfileRouteChanged?.({ refreshAirspaces: true });
  }

  function onAerodromeFilter(box) {
    const key = box.getAttribute('data-apt-filter');
    pageState.aptFilters[key] = box.checked;
    savePersisted({ aptFilters: { ...pageState.aptFilters }, aptFilterLogicVersion: APT_FILTER_LOGIC_VERSION });
    const data = datasets.get('apt');
    if (layerBox('apt')?.checked && data) {
      renderer.setSourceData('apt', { type: 'FeatureCollection', features: data.features.filter(passesAptFilters) });
      rebuildLabels('apt', { force: true });
    }
  }

  function onExpand(button) {
    const list = globalThis.document.getElementById(button.getAttribute('data-target'));
    if (!list) return;
    list.hidden = !list.hidden;
    button.textContent = list.hidden ? '▸' : '▾';
  }

  function wirePanel(root) {
    if (!root) return;
    root.addEventListener('change', (event) => {
      const box = event.target;
      if (box?.matches?.('input[data-overlay]')) {
        const key = box.getAttribute('data-overlay');
        toggleOverlayLayer(key, box.checked).catch((error) => console.error(`Erreur chargement calque ${key}:`, error));
      } else if (box?.matches?.('input[data-asp-filter]')) {
        onAirspaceFilter(box);
      } else if (box?.matches?.('input[data-apt-filter]')) {
        onAerodromeFilter(box);
      }
    });
    root.addEventListener('click', (event) => {
      const button = event.target?.closest?.('.overlay-expand-btn');
      if (!button || !root.contains(button)) return;
      event.preventDefault();
      onExpand(button);
    });
  }

  function initOverlay() {
    map = pageState.map ?? null;
    const ready = renderer.initGL?.(map);
    Promise.resolve(ready).catch(() => {});
    wirePanel(panel());
    cards.installAirspaceCards(map);
    map?.on?.('moveend', onMoveEnd);
    map?.on?.('zoomend', onMoveEnd);
    map?.on?.('zoom', () => cards.rescaleAirspacePressCards());
  }

  function onMoveEnd() {
    cards._updateAirspacePressCardSource();
    scheduleLabelRebuild();
  }

  function toggleOverlayPanel() {
    togglePanel('overlayPanel', 'overlayBtn');
  }

  // --- Requêtes sur la carte ---

  const currentMap = () => map ?? pageState.map ?? null;

  function _findAirspacesAt(position, features, { respectFilters = true } = {}) {
    const { lat, lng } = position;
    const found = [];
    for (const feature of features ?? []) {
      if (!feature?.geometry) continue;
      if (respectFilters && !aspCategoryOn(feature)) continue;
      const box = feature._bbox;
      if (!box || lng < box.minLng || lng > box.maxLng || lat < box.minLat || lat > box.maxLat) continue;
      if (pointInAirspace(position, feature)) found.push(feature);
    }
    // Le plus local d'abord ; le tri de JavaScript est stable.
    return found
      .map((feature, index) => ({ feature, index, area: bboxArea(feature._bbox) }))
      .sort((a, b) => a.area - b.area || a.index - b.index)
      .map(({ feature }) => feature);
  }

  function clientToContainerPoint(clientPoint) {
    const rect = currentMap()?.getContainer?.()?.getBoundingClientRect?.();
    return { x: clientPoint.x - (rect?.left ?? 0), y: clientPoint.y - (rect?.top ?? 0) };
  }

  function clientPointToLatLng(clientPoint) {
    const target = currentMap();
    if (!target?.containerPointToLatLng || !validPoint(clientPoint)) return null;
    const position = target.containerPointToLatLng(clientToContainerPoint(clientPoint));
    return position && Number.isFinite(position.lat) && Number.isFinite(position.lng) ? position : null;
  }

  // Aérodromes de la vue élargie projetés dans le rayon, le plus proche d'abord ; ni filtre ni calque.
  function _findAirportsNearClientPoint(clientPoint, data, radiusPx) {
    const target = currentMap();
    const bounds = viewBounds(target);
    if (!target?.latLngToContainerPoint || !bounds || !validPoint(clientPoint)) return [];
    const origin = clientToContainerPoint(clientPoint);
    const near = [];
    for (const feature of featuresWithin(data, paddedBounds(bounds))) {
      const position = featureLatLng(feature);
      if (!position) continue;
      const point = target.latLngToContainerPoint(position);
      const distancePx = Math.hypot(point.x - origin.x, point.y - origin.y);
      if (distancePx <= radiusPx) near.push({ feature, distancePx });
    }
    return near.sort((a, b) => a.distancePx - b.distancePx);
  }

  // Zone grossière de recherche : carré de demi-côté 1,5 × rayon autour du point, déprojeté par
  // ses quatre coins (carte tournée ou inclinée) ; null quand un coin n'est pas lisible.
  function snapSearchArea(target, origin, radiusPx) {
    if (!target.containerPointToLatLng) return null;
    const half = radiusPx * 1.5;
    const corners = [[-half, -half], [half, -half], [half, half], [-half, half]]
      .map(([dx, dy]) => target.containerPointToLatLng({ x: origin.x + dx, y: origin.y + dy }));
    if (corners.some((corner) => !Number.isFinite(corner?.lat) || !Number.isFinite(corner?.lng))) return null;
    const lats = corners.map((corner) => corner.lat);
    const lngs = corners.map((corner) => corner.lng);
    const area = { south: Math.min(...lats), north: Math.max(...lats), west: Math.min(...lngs), east: Math.max(...lngs) };
    return area.east - area.west > 180 ? null : area;
  }

  function snapCandidates(key, data, area, target) {
    const inArea = (feature) => {
      const coordinates = feature?.geometry?.coordinates;
      if (!Array.isArray(coordinates)) return false;
      const [lng, lat] = coordinates;
      return lng >= area.west && lng <= area.east && lat >= area.south && lat <= area.north;
    };
    let features;
    if (area) features = (data.features ?? []).filter(inArea);
    else {
      const bounds = viewBounds(target);
      features = bounds ? featuresWithin(data, paddedBounds(bounds)) : [];
    }
    return key === 'apt' ? features.filter(passesAptFilters) : features;
  }

  function findRouteWaypointSnapTarget(position, { radiusPx = ROUTE_SNAP_RADIUS_PX } = {}) {
    const target = currentMap();
    if (!target?.latLngToContainerPoint || !position) return null;
    const origin = target.latLngToContainerPoint(latLng(position));
    if (!Number.isFinite(origin?.x) || !Number.isFinite(origin?.y)) return null;
    const area = snapSearchArea(target, origin, radiusPx);
    const zoom = target.getZoom?.();
    const tuning = pageState.overlayZoomTuning;
    let best = null;
    for (const key of SNAP_KEYS) {
      const data = datasets.get(key);
      if (!enabled.has(key) || !data) continue;
      if (!isOverlayZoomVisible(tuning, `${key}_icon`, zoom) && !isOverlayZoomVisible(tuning, `${key}_label`, zoom)) continue;
      for (const feature of snapCandidates(key, data, area, target)) {
        const at = featureLatLng(feature);
        if (!at) continue;
        const point = target.latLngToContainerPoint(at);
        const distancePx = Math.hypot(point.x - origin.x, point.y - origin.y);
        if (!(distancePx <= radiusPx)) continue;
        if (!best || distancePx < best.distancePx) {
          best = { key, feature, latlng: at, distancePx, label: routeFeatureLabel(key, feature), type: routeFeatureType(key, feature) };
        }
      }
    }
    if (pageState.userWaypointsVisible !== false) {
      const mine = findUserWaypointNear(position, { radiusPx, map: target });
      if (mine && (!best || mine.distancePx <= best.distancePx)) {
        best = {
          key: 'usr',
          feature: null,
          latlng: latLng(mine.waypoint.lat, mine.waypoint.lng),
          distancePx: mine.distancePx,
          label: mine.waypoint.name,
          type: t('waypoint.layer'),
        };
      }
    }
    return best;
  }

  function snapRouteWaypointLatLng(position, options = {}) {
    if (pageState.routeSnapEnabled === false) return position;
    const snapTarget = findRouteWaypointSnapTarget(position, options);
    if (!snapTarget) return position;
    const props = snapTarget.feature?.properties ?? {};
    const name = firstNonBlank(props.name, props.identifier, props.icao, props.altIdentifier, props.iataCode, snapTarget.label);
    if (name) snapTarget.latlng.name = name;
    return snapTarget.latlng;
  }

  // Le plus proche au sol dans `maxNm` ; un chargement en échec ne répond rien.
  async function nearestOf(key, position, maxMeters) {
    let data;
    try {
      data = await loadData(key);
    } catch {
      return null;
    }
    let best = null;
    for (const feature of data?.features ?? []) {
      const at = featureLatLng(feature);
      if (!at) continue;
      const meters = distNM(position, at) * METRES_PER_NAUTICAL_MILE;
      if (meters <= maxMeters && (!best || meters < best.meters)) best = { key, feature, meters };
    }
    return best;
  }

  async function findNearestAirportFeature(position, maxNm = 1.5) {
    const origin = validLatLng(position);
    if (!origin) return null;
    return (await nearestOf('apt', origin, maxNm * METRES_PER_NAUTICAL_MILE))?.feature ?? null;
  }

  async function findNearestRouteFeature(position, maxNm = 1) {
    const origin = validLatLng(position);
    if (!origin) return null;
    const mine = findUserWaypointAt(origin);
    if (mine) {
      const feature = {
        type: 'Feature',
        geometry: { type: 'Point', coordinates: [mine.lng, mine.lat] },
        properties: { name: mine.name },
      };
      return { key: 'usr', feature, label: mine.name };
    }
    let best = null;
    for (const key of ['apt', 'nav', 'rpp']) {
      const found = await nearestOf(key, origin, maxNm * METRES_PER_NAUTICAL_MILE);
      if (found && (!best || found.meters < best.meters)) best = found;
    }
    return best ? { key: best.key, feature: best.feature, label: routeFeatureLabel(best.key, best.feature) } : null;
  }

  async function getAirspaceFeaturesForProfileSamples(samples) {
    if (!Array.isArray(samples) || samples.length === 0) return [];
    const data = await loadData('asp');
    const placed = samples.filter((sample) => Number.isFinite(sample?.lat) && Number.isFinite(sample?.lng));
    if (placed.length === 0) return [];
    const lats = placed.map((sample) => sample.lat);
    const lngs = placed.map((sample) => sample.lng);
    const bounds = {
      south: Math.min(...lats) - PROFILE_BOUNDS_PAD_DEG,
      north: Math.max(...lats) + PROFILE_BOUNDS_PAD_DEG,
      west: Math.min(...lngs) - PROFILE_BOUNDS_PAD_DEG,
      east: Math.max(...lngs) + PROFILE_BOUNDS_PAD_DEG,
    };
    const candidates = featuresWithin(data, bounds);
    return samples.map((sample) => ({
      distanceNm: sample?.distanceNm,
      features: Number.isFinite(sample?.lat) && Number.isFinite(sample?.lng)
        ? _findAirspacesAt({ lat: sample.lat, lng: sample.lng }, candidates, { respectFilters: true })
        : [],
    }));
  }

  async function probeMapContextAt(clientPoint) {
    const position = clientPointToLatLng(clientPoint);
    if (!position) return { latlng: null, airport: null, airspaces: [] };
    const airportProbe = loadData('apt')
      .then((data) => _findAirportsNearClientPoint(clientPoint, data, AIRSPACE_INSPECTOR_AIRPORT_RADIUS_PX)[0]?.feature ?? null)
      .catch((error) => {
        console.warn('D-EVO — sondage aérodromes indisponible:', error);
        return null;
      });
    const airspaceProbe = loadData('asp')
      .then((data) => {
        const bounds = viewBounds(currentMap());
        const features = bounds ? featuresWithin(data, paddedBounds(bounds)) : [];
        return _findAirspacesAt(position, features, { respectFilters: false });
      })
      .catch((error) => {
        console.warn('D-EVO — sondage espaces aériens indisponible:', error);
        return [];
      });
    const [airport, airspaces] = await Promise.all([airportProbe, airspaceProbe]);
    return { latlng: position, airport, airspaces };
  }

  function isBareMapGesture(event, { allowWaypointHandle = true } = {}) {
    const target = event?.originalEvent?.target ?? event?.target ?? null;
    const onHandle = Boolean(target?.closest?.('.route-waypoint-touch-handle'));
    if (onHandle && !allowWaypointHandle) return false;
    if (!onHandle && target?.closest?.(MAP_CHROME_SELECTOR)) return false;
    if (pageState.drawingMode) return false;
    return !airspaceCardUnder(mapEventClientPoint(event?.originalEvent ?? event));
  }

  // Cartouche d'espace aérien dessiné par le moteur à ±5 px du point (ni élément ni classe du document).
  function airspaceCardUnder(clientPoint) {
    const renderer = pageState.vectorGlLayer?.getMaplibreMap?.();
    return validPoint(clientPoint) && renderedCardsAt(renderer, clientToContainerPoint(clientPoint)).length > 0;
  }

  const cards = createAirspaceCards({
    overlays: { getDataset, _findAirspacesAt, pointInAirspace, mapEventClientPoint, clientToContainerPoint },
    renderer, pageState, ...airspaceCards,
  });

  return {
    loadAirspacePressCards: cards.loadAirspacePressCards,
    getAirspacePressCardData: cards.getAirspacePressCardData,
    getAirspacePressCardsForPrint: cards.getAirspacePressCardsForPrint,
    _airspaceCards: cards,
    findRouteWaypointSnapTarget,
    snapRouteWaypointLatLng,
    findNearestAirportFeature,
    findNearestRouteFeature,
    getAirspaceFeaturesForProfileSamples,
    probeMapContextAt,
    isBareMapGesture,
    clientPointToLatLng,
    _findAirspacesAt,
    _findAirportsNearClientPoint,
    getDataset,
    initOverlay,
    toggleOverlayPanel,
    toggleOverlayLayer,
    setEnabledOverlayKeys,
    getEnabledOverlayKeys,
    refreshOverlayLabels,
    reloadGeojsonData,
    getEnabledOverlayFeatures,
    setFlightAirspaceAltitude,
    labelImageName,
    // Pour les essais et le diagnostic.
    _scheduleLabelRebuild: scheduleLabelRebuild,
    _labelRebuildPending: () => timer !== null,
    _rebuildLabels: rebuildLabels,
    _coverage: coverage,
  };
}

// --- Requêtes sur la carte : constantes et fonctions pures ---

export const ROUTE_SNAP_RADIUS_PX = 11;
export const AIRSPACE_INSPECTOR_AIRPORT_RADIUS_PX = 36;
const SNAP_KEYS = freeze(['rpp', 'nav', 'apt']);
const PROFILE_BOUNDS_PAD_DEG = 0.08;
const MAP_CHROME_SELECTOR = [
  'header', '.panel', '#ann-tb', '#ann-nav-form', '#airspaceInspectorPanel', '#airportInfoPanel',
  '.route-waypoint-touch-handle', 'button', 'input', 'select', 'textarea', 'a',
].join(', ');

const validPoint = (point) => Number.isFinite(point?.x) && Number.isFinite(point?.y);

function validLatLng(position) {
  if (!position) return null;
  const at = latLng(position);
  return Number.isFinite(at.lat) && Number.isFinite(at.lng) ? at : null;
}

function featureLatLng(feature) {
  const coordinates = feature?.geometry?.coordinates;
  if (!Array.isArray(coordinates)) return null;
  const [lng, lat] = coordinates;
  return Number.isFinite(lat) && Number.isFinite(lng) ? latLng(lat, lng) : null;
}

const bboxArea = (box) => Math.abs((box.maxLng - box.minLng) * (box.maxLat - box.minLat));

function firstNonBlank(...values) {
  for (const value of values) {
    const text = value === null || value === undefined ? '' : String(value).trim();
    if (text) return text;
  }
  return '';
}

export function routeFeatureLabel(key, feature) {
  const props = feature?.properties ?? {};
  if (key === 'nav') {
    const joined = [props.identifier, props.name].map((part) => firstNonBlank(part)).filter(Boolean).join(' ');
    return joined || firstNonBlank(props._nav_label) || 'NAV';
  }
  if (key === 'apt') return firstNonBlank(props.icao, props.altIdentifier, props.iataCode, props.name) || 'Aérodrome';
  if (key === 'rpp') return firstNonBlank(props.name) || 'Point de report';
  return firstNonBlank(props.name);
}

function routeFeatureType(key, feature) {
  if (key === 'apt') return 'aérodrome';
  if (key === 'nav') return firstNonBlank(feature?.properties?._nav_label) || 'NAV';
  return 'point de report';
}

export function pointInAirspace(position, feature) {
  const geometry = feature?.geometry;
  const turf = globalThis.turf;
  if (typeof turf?.booleanPointInPolygon === 'function'
    && (geometry?.type === 'Polygon' || geometry?.type === 'MultiPolygon')) {
    try {
      return turf.booleanPointInPolygon([position.lng, position.lat], feature);
    } catch {
      // Géométrie refusée par la bibliothèque : le lancer de rayon tranche.
    }
  }
  return geometryContainsPoint(geometry, position.lat, position.lng);
}

// Position de l'événement : premier toucher, sinon premier toucher changé, sinon l'événement.
export function mapEventClientPoint(event) {
  const source = event?.touches?.[0] ?? event?.changedTouches?.[0] ?? event;
  const x = source?.clientX;
  const y = source?.clientY;
  return Number.isFinite(x) && Number.isFinite(y) ? { x, y } : null;
}

// Le clic qui suit le déplacement d'une carte d'espace n'est pas une inspection D-EVO ; l'inspecteur,
// bâti sur ce gestionnaire, n'existe qu'après lui.
const manager = createOverlayManager({
  airspaceCards: { suppressInspectorClicks: (ms) => inspector.suppressAirspaceInspectorClicks(ms) },
});

export const {
  getDataset,
  initOverlay,
  toggleOverlayPanel,
  toggleOverlayLayer,
  setEnabledOverlayKeys,
  getEnabledOverlayKeys,
  refreshOverlayLabels,
  reloadGeojsonData,
  getEnabledOverlayFeatures,
  setFlightAirspaceAltitude,
  findRouteWaypointSnapTarget,
  snapRouteWaypointLatLng,
  findNearestAirportFeature,
  findNearestRouteFeature,
  getAirspaceFeaturesForProfileSamples,
  probeMapContextAt,
  isBareMapGesture,
  clientPointToLatLng,
  loadAirspacePressCards,
  getAirspacePressCardData,
  getAirspacePressCardsForPrint,
  _labelRebuildPending,
} = manager;

// Inspecteur D-EVO, sur les requêtes de ce gestionnaire.
const inspector = createAirspaceInspector({
  overlays: manager, chromeSelector: MAP_CHROME_SELECTOR, airportRadiusPx: AIRSPACE_INSPECTOR_AIRPORT_RADIUS_PX,
});

export const { toggleAirspaceInspectorMode, openAirspaceInspectorAt } = inspector;
