// Panneau NOTAM · SUP AIP de la navigation ouverte : bulletin SOFIA de la route, suppléments cités
// par les NOTAM, leurs zones lues dans le texte du PDF et tracées sur la carte ; le pilote choisit
// un supplément, une zone ou un NOTAM pour le repérer et le cadrer. Un compteur de chargements
// écarte les réponses d'un chargement dépassé ; les couches reviennent après un changement de fond.

import { LANGUAGE_CHANGED_EVENT, t } from '../i18n.js';
import { findNearestAirportFeature } from '../map/VectorOverlayManager.js';
import { ROUTE_REDRAWN_EVENT } from '../route/RouteRenderer.js';
import { state } from '../state.js';
import { openProfileHeightPx } from '../ui/Layout.js';
import { escapeHtml } from '../utils/html.js';
import { openSupAipViewer } from '../vac/VacViewer.js';
import { notamCategoriesHtml, pibHeaderHtml } from './NotamRender.js';
import {
  aerodromesFromAeroPib, collectSupAipRefs, fetchAeroNotams, fetchRouteNotams, fetchSupAipDocument, isFrenchIcao,
  notamsOfSections, sectionsFromRoutePib, sofiaWaypoint,
} from './SiaFranceManager.js';
import { circleFeature, featuresBounds, parseSupAipZones } from './SupAipGeometry.js';

export const NOTAM_PANEL_ID = 'notamRoutePanel';
export const NOTAM_SOURCE_ID = 'notam-panel-areas';
export const NOTAM_FILL_LAYER = 'notam-panel-fill';
export const NOTAM_SUP_LINE_LAYER = 'notam-panel-sup-line';
export const NOTAM_NOTAM_LINE_LAYER = 'notam-panel-notam-line';
export const NOTAM_PANEL_LAYERS = Object.freeze([NOTAM_FILL_LAYER, NOTAM_SUP_LINE_LAYER, NOTAM_NOTAM_LINE_LAYER]);

// Au-delà, la zone d'un NOTAM couvre une région ou une FIR : rien à repérer.
export const MAX_NOTAM_RADIUS_NM = 60;
const DEPARTURE_LOOKUP_NM = 1.5;
const ALTERNATE_LOOKUP_NM = 2.5;
const FIT_MAX_ZOOM = 11;
const FIT_DURATION_MS = 600;
const FIT_PADDING_TOP_PX = 70;
const FIT_PADDING_EDGE_PX = 40;
const FIT_FALLBACK_PADDING_PX = 20;
const MIN_RING_POSITIONS = 4;
// Les zones passent sous le trait de la route : la route reste lisible à travers elles.
const BELOW_ROUTE_LAYER = 'route-line-halo';

const SUP_COLOUR = '#ff4fa3';
const NOTAM_COLOUR = '#00c8ff';
const isSelected = ['boolean', ['get', 'selected'], false];
const isNotamKind = ['==', ['get', 'kind'], 'notam'];

export const NOTAM_LAYER_DEFINITIONS = Object.freeze([
  {
    id: NOTAM_FILL_LAYER,
    type: 'fill',
    source: NOTAM_SOURCE_ID,
    paint: {
      'fill-color': ['case', isNotamKind, NOTAM_COLOUR, SUP_COLOUR],
      'fill-opacity': ['case', isSelected, 0.3, 0.08],
    },
  },
  {
    id: NOTAM_SUP_LINE_LAYER,
    type: 'line',
    source: NOTAM_SOURCE_ID,
    filter: ['==', ['get', 'kind'], 'sup'],
    layout: { 'line-join': 'round' },
    paint: { 'line-color': SUP_COLOUR, 'line-width': ['case', isSelected, 3, 1.2], 'line-opacity': 0.9 },
  },
  {
    id: NOTAM_NOTAM_LINE_LAYER,
    type: 'line',
    source: NOTAM_SOURCE_ID,
    filter: isNotamKind,
    paint: { 'line-color': NOTAM_COLOUR, 'line-width': 2.5, 'line-dasharray': [2, 1.5] },
  },
]);

// Mention du supplément dans le texte d'un NOTAM, avec « MODIFIE » et la ponctuation qui la suivent.
const SUP_MENTION = /(?:SUP\s*AIP|AIP\s*SUP)\s*(?:(?:N°|NO)\.?\s*)?\d{1,3}\s*\/\s*\d{2,4}\b(?:\s*MODIFIE\b)?\s*[.:]?/i;
const SUP_TEXT_END = /CE SUP AIP|THIS AIP SUP/i;

const present = (value) => value !== undefined && value !== null && String(value).trim() !== '';
const textOf = (value) => (present(value) ? String(value) : '');
const messageOf = (error) => textOf(error?.message ?? error) || String(error);
const round4 = (value) => Math.round(Number(value) * 1e4) / 1e4;
const finitePoint = (point) => Number.isFinite(point?.lat) && Number.isFinite(point?.lng);

export function triggerTitle(notam) {
  const text = textOf(notam?.text);
  const mention = SUP_MENTION.exec(text);
  if (!mention) return '';
  const rest = text.slice(mention.index + mention[0].length);
  const end = SUP_TEXT_END.exec(rest);
  return (end ? rest.slice(0, end.index) : rest).replace(/\s+/g, ' ').trim();
}

export function routeSignature(route = state) {
  const position = (point) => (finitePoint(point) ? [round4(point.lat), round4(point.lng)] : null);
  const points = Array.isArray(route.routePoints) ? route.routePoints : [];
  return JSON.stringify([
    points.map(position),
    route.departureIsAirport === true,
    route.arrivalIsAirport === true,
    route.alternateAirport ? position(route.alternateAirport) : null,
  ]);
}

// Une géométrie venue d'un texte n'atteint la carte que bien formée : anneaux fermés d'au moins
// quatre positions finies, latitudes et longitudes dans leurs bornes.
function soundPosition(position) {
  return Array.isArray(position) && position.length >= 2
    && Number.isFinite(position[0]) && Number.isFinite(position[1])
    && Math.abs(position[0]) <= 180 && Math.abs(position[1]) <= 90;
}

function soundRing(ring) {
  if (!Array.isArray(ring) || ring.length < MIN_RING_POSITIONS || !ring.every(soundPosition)) return false;
  const first = ring[0];
  const last = ring[ring.length - 1];
  return first[0] === last[0] && first[1] === last[1];
}

export function isDrawableZone(feature) {
  const geometry = feature?.geometry;
  if (feature?.type !== 'Feature' || geometry?.type !== 'Polygon') return false;
  return Array.isArray(geometry.coordinates) && geometry.coordinates.length > 0 && geometry.coordinates.every(soundRing);
}

const airportCode = (feature) => {
  const properties = feature?.properties ?? {};
  const raw = feature?._sourceProperties ?? {};
  return textOf(properties.icaoCode ?? raw.icaoCode ?? properties.icao ?? raw.icao).trim().toUpperCase();
};

function firstNotamOf(sup) {
  return sup.triggers[0] ?? sup.activations[0] ?? sup.references[0] ?? null;
}

function freshView() {
  return { status: 'idle', error: '', pib: null, sections: [], sups: [], selected: '', routeKey: '', stale: false };
}

const DEFAULT_SERVICES = Object.freeze({
  findAirport: findNearestAirportFeature,
  fetchRouteNotams,
  fetchAeroNotams,
  fetchSupAipDocument,
  openSupAipViewer,
  // Turf est chargé par le démarrage de la page, en global.
  turf: () => globalThis.turf ?? null,
  renderer: () => state.map?.getMaplibreMap?.() ?? null,
});

export function createNotamRoutePanel(overrides = {}) {
  const services = { ...DEFAULT_SERVICES, ...overrides };
  let view = freshView();
  let run = 0;
  let element = null;
  let attached = null;
  let listening = false;

  const doc = () => globalThis.document;
  const attempt = (call) => {
    try {
      return Promise.resolve(call());
    } catch (error) {
      return Promise.reject(error);
    }
  };

  // --- Bulletin ----------------------------------------------------------------------------------

  async function chooseBulletin() {
    const points = (Array.isArray(state.routePoints) ? state.routePoints : []).filter(finitePoint);
    if (points.length < 2) throw new Error(t('notamPanel.noRoute'));
    const lookup = (point, maxNm) => attempt(() => services.findAirport(point, maxNm)).catch(() => null);
    const alternate = finitePoint(state.alternateAirport) ? state.alternateAirport : null;
    const [departure, arrival, alternateFeature] = await Promise.all([
      state.departureIsAirport ? lookup(points[0], DEPARTURE_LOOKUP_NM) : null,
      state.arrivalIsAirport ? lookup(points[points.length - 1], DEPARTURE_LOOKUP_NM) : null,
      alternate ? lookup(alternate, ALTERNATE_LOOKUP_NM) : null,
    ]);
    const [from, to, spare] = [departure, arrival, alternateFeature].map(airportCode);
    if (isFrenchIcao(from) && isFrenchIcao(to) && from !== to) {
      const middle = points.slice(1, -1).map(sofiaWaypoint).filter((item) => item !== '');
      const pib = await services.fetchRouteNotams([from, ...middle, to], { alternates: isFrenchIcao(spare) ? [spare] : [] });
      return { pib, sections: sectionsFromRoutePib(pib) };
    }
    const codes = [...new Set([from, to, spare].filter(isFrenchIcao))];
    if (codes.length === 0) throw new Error(`${t('sia.notam.noFrench')} ${t('sia.notam.frenchOnly')}`);
    const pib = await services.fetchAeroNotams(codes);
    const sections = aerodromesFromAeroPib(pib)
      .map(({ code, name, categories }) => ({ kind: 'AD', title: code, subtitle: name, categories }));
    return { pib, sections };
  }

  function routeLine() {
    const turf = services.turf();
    const points = (Array.isArray(state.routePoints) ? state.routePoints : []).filter(finitePoint);
    if (!turf || points.length < 2) return null;
    try {
      return turf.lineString(points.map((point) => [point.lng, point.lat]));
    } catch {
      return null;
    }
  }

  function crosses(line, zone) {
    if (!line) return false;
    try {
      return services.turf().booleanIntersects(line, zone) === true;
    } catch {
      return false;
    }
  }

  async function loadSupplement(loadRun, sup, line) {
    try {
      const doc = await services.fetchSupAipDocument({ year: sup.year, seq: sup.seq });
      if (loadRun !== run) return;
      const meta = {
        number: sup.number,
        title: textOf(doc?.title),
        validFrom: textOf(doc?.validFrom),
        validTo: textOf(doc?.validTo),
        url: textOf(doc?.url),
      };
      const { features, warnings } = parseSupAipZones(textOf(doc?.text), meta);
      sup.meta = meta;
      sup.features = features.filter(isDrawableZone).map((zone) => ({
        ...zone, properties: { ...zone.properties, crossesRoute: crosses(line, zone) },
      }));
      sup.warnings = warnings;
      sup.fromCache = doc?.fromCache === true;
      sup.status = 'ready';
    } catch (error) {
      if (loadRun !== run) return;
      sup.status = 'error';
      sup.error = messageOf(error);
    }
    scheduleRefresh();
  }

  // Les suppléments arrivent l'un après l'autre : un seul rendu du panneau et de la carte par image,
  // et le dernier tout de suite quand tous sont là.
  let refreshFrame = null;
  const requestFrame = (callback) => (typeof globalThis.requestAnimationFrame === 'function'
    ? globalThis.requestAnimationFrame(callback) : setTimeout(callback, 16));
  const cancelFrame = (id) => (typeof globalThis.cancelAnimationFrame === 'function'
    ? globalThis.cancelAnimationFrame(id) : clearTimeout(id));

  function refreshNow() {
    render();
    syncMap();
  }

  function scheduleRefresh() {
    if (refreshFrame !== null) return;
    refreshFrame = requestFrame(() => {
      refreshFrame = null;
      refreshNow();
    });
  }

  function flushRefresh() {
    if (refreshFrame === null) return;
    cancelFrame(refreshFrame);
    refreshFrame = null;
    refreshNow();
  }

  function dropRefresh() {
    if (refreshFrame !== null) cancelFrame(refreshFrame);
    refreshFrame = null;
  }

  async function load() {
    run += 1;
    dropRefresh();
    const loadRun = run;
    view = { ...freshView(), status: 'loading', routeKey: routeSignature() };
    render();
    syncMap();
    let bulletin;
    try {
      bulletin = await chooseBulletin();
    } catch (error) {
      if (loadRun !== run) return;
      view.status = 'error';
      view.error = messageOf(error);
      render();
      syncMap();
      return;
    }
    if (loadRun !== run) return;
    view.pib = bulletin.pib;
    view.sections = bulletin.sections;
    view.sups = collectSupAipRefs(notamsOfSections(bulletin.sections)).map((group) => ({
      ...group, status: 'loading', meta: null, features: [], warnings: [], error: '', fromCache: false,
    }));
    view.status = 'ready';
    render();
    syncMap();
    const line = routeLine();
    await Promise.all(view.sups.map((sup) => loadSupplement(loadRun, sup, line)));
    if (loadRun === run) flushRefresh();
  }

  // --- Sélection ---------------------------------------------------------------------------------

  const supOf = (key) => view.sups.find((sup) => sup.key === key) ?? null;
  const allNotams = () => notamsOfSections(view.sections);

  function notamCircle(notam) {
    const area = notam?.area;
    if (!area || !(area.radiusNm <= MAX_NOTAM_RADIUS_NM)) return null;
    const circle = circleFeature({ lat: area.lat, lng: area.lng }, area.radiusNm, { kind: 'notam', uid: notam.uid });
    return isDrawableZone(circle) ? circle : null;
  }

  // Le NOTAM qui cite un supplément montre les zones de celui-ci : le lien se voit sur la carte.
  function selectionOf(key) {
    if (key.startsWith('sup:')) return { zones: supOf(key.slice(4))?.features ?? [], circle: null };
    if (key.startsWith('zone:')) {
      const at = key.lastIndexOf(':');
      const index = Number(key.slice(at + 1));
      const zone = supOf(key.slice(5, at))?.features.find((feature) => feature.properties.zoneIndex === index);
      return { zones: zone ? [zone] : [], circle: null };
    }
    if (key.startsWith('notam:')) {
      const uid = key.slice(6);
      const notam = allNotams().find((candidate) => String(candidate.uid) === uid);
      if (!notam) return { zones: [], circle: null };
      if (notam.supAip) {
        const sup = supOf(`${notam.supAip.year}-${notam.supAip.seq}`);
        if (sup?.features.length) return { zones: sup.features, circle: null };
      }
      return { zones: [], circle: notamCircle(notam) };
    }
    return { zones: [], circle: null };
  }

  function select(key, { frame = true } = {}) {
    view.selected = view.selected === key ? '' : key;
    render();
    syncMap();
    if (view.selected && frame) frameSelection();
  }

  function frameSelection() {
    const renderer = services.renderer();
    const { zones, circle } = selectionOf(view.selected);
    const bounds = featuresBounds(circle ? [...zones, circle] : zones);
    if (!renderer || !bounds) return;
    const padding = { top: FIT_PADDING_TOP_PX, bottom: FIT_PADDING_EDGE_PX + openProfileHeightPx(), left: FIT_PADDING_EDGE_PX, right: FIT_PADDING_EDGE_PX };
    const rect = element?.getBoundingClientRect?.();
    if (rect && rect.width > 0) {
      const width = globalThis.window?.innerWidth ?? 0;
      const side = rect.left + rect.width / 2 < width / 2 ? 'left' : 'right';
      padding[side] += rect.width;
    }
    try {
      renderer.fitBounds(bounds, { padding, maxZoom: FIT_MAX_ZOOM, duration: FIT_DURATION_MS });
    } catch {
      try {
        renderer.fitBounds(bounds, { padding: FIT_FALLBACK_PADDING_PX, maxZoom: FIT_MAX_ZOOM, duration: FIT_DURATION_MS });
      } catch (error) {
        console.warn('[notam] cadrage impossible:', error);
      }
    }
  }

  // --- Carte -------------------------------------------------------------------------------------

  function mapData() {
    const { zones: chosen, circle } = selectionOf(view.selected);
    const features = [];
    for (const sup of view.sups) {
      for (const zone of sup.features) {
        features.push({
          type: 'Feature',
          geometry: zone.geometry,
          properties: { ...zone.properties, kind: 'sup', supKey: sup.key, selected: chosen.includes(zone) },
        });
      }
    }
    if (circle) features.push({ ...circle, properties: { ...circle.properties, selected: true } });
    return { type: 'FeatureCollection', features };
  }

  function onStyleLoad() {
    syncMap();
  }

  function onMapClick(event) {
    const renderer = attached;
    const point = event?.point;
    if (!renderer || !point || !renderer.getLayer?.(NOTAM_FILL_LAYER)) return;
    let rendered = [];
    try {
      rendered = renderer.queryRenderedFeatures([point.x, point.y], { layers: [NOTAM_FILL_LAYER] }) ?? [];
    } catch {
      return;
    }
    const hit = rendered.find((feature) => feature?.properties?.kind === 'sup');
    if (!hit) return;
    const key = `zone:${hit.properties.supKey}:${hit.properties.zoneIndex}`;
    select(key, { frame: false });
    if (view.selected === key) {
      const entry = [...(element?.querySelectorAll('[data-select]') ?? [])].find((item) => item.dataset.select === key);
      entry?.scrollIntoView?.({ block: 'nearest' });
    }
  }

  function attach(renderer) {
    if (attached === renderer) return;
    detach();
    attached = renderer;
    renderer.on('style.load', onStyleLoad);
    renderer.on('click', onMapClick);
  }

  function detach() {
    if (!attached) return;
    attached.off?.('style.load', onStyleLoad);
    attached.off?.('click', onMapClick);
    attached = null;
  }

  // Un style en cours de chargement refuse sources et couches : son « style.load » les reposera.
  function syncMap() {
    if (!element) return;
    const renderer = services.renderer();
    if (!renderer || typeof renderer.addLayer !== 'function') return;
    attach(renderer);
    try {
      const data = mapData();
      const source = renderer.getSource(NOTAM_SOURCE_ID);
      if (source) source.setData(data);
      else renderer.addSource(NOTAM_SOURCE_ID, { type: 'geojson', data });
      const beforeId = renderer.getLayer(BELOW_ROUTE_LAYER) ? BELOW_ROUTE_LAYER : undefined;
      for (const layer of NOTAM_LAYER_DEFINITIONS) {
        if (!renderer.getLayer(layer.id)) renderer.addLayer(structuredClone(layer), beforeId);
      }
    } catch {
      // le prochain « style.load » rétablit tout
    }
  }

  function clearMap() {
    const renderer = attached ?? services.renderer();
    detach();
    if (!renderer) return;
    for (const id of [...NOTAM_PANEL_LAYERS].reverse()) {
      try {
        if (renderer.getLayer(id)) renderer.removeLayer(id);
      } catch {
        // style remplacé : la couche est déjà partie
      }
    }
    try {
      if (renderer.getSource(NOTAM_SOURCE_ID)) renderer.removeSource(NOTAM_SOURCE_ID);
    } catch {
      // idem
    }
  }

  // --- Rendu -------------------------------------------------------------------------------------

  const badge = (text, kind) => `<span class="notam-badge notam-badge-${kind}">${escapeHtml(text)}</span>`;

  function datesOf(sup) {
    const from = sup.meta?.validFrom;
    const to = sup.meta?.validTo;
    if (present(from) || present(to)) return `${textOf(from)} → ${textOf(to)}`;
    const first = firstNotamOf(sup);
    if (!first || (!present(first.start) && !present(first.end))) return '';
    return `${textOf(first.start)} → ${textOf(first.end)}`;
  }

  function zoneHtml(sup, zone) {
    const properties = zone.properties;
    const key = `zone:${sup.key}:${properties.zoneIndex}`;
    const selected = view.selected === key;
    const name = present(properties.zone) ? properties.zone : `${t('notamPanel.zone')} ${properties.zoneIndex + 1}`;
    const limits = present(properties.lowerLimit) || present(properties.upperLimit)
      ? `${textOf(properties.lowerLimit)} / ${textOf(properties.upperLimit)}` : '';
    return `<li><button type="button" class="notam-zone${selected ? ' is-selected' : ''}" data-select="${escapeHtml(key)}" aria-pressed="${selected}">`
      + `<span class="notam-zone-name">${escapeHtml(name)}</span>`
      + (properties.crossesRoute ? badge(t('notamPanel.onRoute'), 'route') : '')
      + (limits ? `<span class="notam-zone-limits">${escapeHtml(limits)}</span>` : '')
      + (present(properties.exclusion) ? `<span class="notam-zone-exclusion">${escapeHtml(`${t('notamPanel.exclusion')} ${properties.exclusion}`)}</span>` : '')
      + '</button></li>';
  }

  function statusHtml(sup) {
    if (sup.status === 'loading') return `<p class="notam-sup-status">${escapeHtml(t('notamPanel.supLoading'))}</p>`;
    if (sup.status === 'error') {
      return `<p class="notam-sup-status is-error" role="alert">${escapeHtml(`${t('notamPanel.supError')} : ${sup.error}`)}</p>`;
    }
    if (sup.features.length === 0) return `<p class="notam-sup-status">${escapeHtml(t('notamPanel.supNoGeometry'))}</p>`;
    return '';
  }

  function supCardHtml(sup) {
    const key = `sup:${sup.key}`;
    const selected = view.selected === key;
    const onRoute = sup.features.some((zone) => zone.properties.crossesRoute);
    const title = present(sup.meta?.title) ? sup.meta.title : triggerTitle(firstNotamOf(sup));
    const dates = datesOf(sup);
    const warnings = [];
    if (sup.warnings.some((warning) => warning.code === 'border')) warnings.push(t('notamPanel.warnBorder'));
    if (sup.warnings.some((warning) => warning.code === 'names')) warnings.push(t('notamPanel.warnNames'));
    const activations = sup.activations.map((notam) => {
      const when = present(notam.start) || present(notam.end) ? `${textOf(notam.start)} → ${textOf(notam.end)} UTC` : '';
      const line = [t('notamPanel.activation'), notam.supAip?.zone, when].filter(present).join(' · ');
      return `<p class="notam-sup-activation">${escapeHtml(line)}</p>`;
    });
    return `<article class="notam-sup-card${selected ? ' is-selected' : ''}" data-sup-key="${escapeHtml(sup.key)}">`
      + `<button type="button" class="notam-sup-head" data-select="${escapeHtml(key)}" aria-pressed="${selected}">`
      + `<span class="notam-sup-line"><span class="notam-sup-number">${escapeHtml(`SUP AIP ${sup.number}`)}</span>`
      + (onRoute ? badge(t('notamPanel.onRoute'), 'route') : '')
      + (sup.fromCache ? badge(t('notamPanel.supCached'), 'cached') : '')
      + '</span>'
      + (title ? `<span class="notam-sup-title">${escapeHtml(title)}</span>` : '')
      + (dates ? `<span class="notam-sup-dates">${escapeHtml(`${t('sia.notam.validity')} ${dates}`)}</span>` : '')
      + '</button>'
      + statusHtml(sup)
      + warnings.map((warning) => `<p class="notam-sup-warning">${escapeHtml(warning)}</p>`).join('')
      + (sup.features.length ? `<ul class="notam-sup-zones">${sup.features.map((zone) => zoneHtml(sup, zone)).join('')}</ul>` : '')
      + activations.join('')
      + `<button type="button" class="btn notam-sup-open" data-sup-open="${escapeHtml(sup.key)}">${escapeHtml(t('notamPanel.supOpen'))}</button>`
      + '</article>';
  }

  function readyHtml() {
    const sups = view.sups;
    const supSection = `<section class="notam-panel-section"><h3 class="notam-panel-heading">${escapeHtml(t('notamPanel.supSection'))}`
      + `<span class="notam-panel-count">${sups.length}</span></h3>`
      + (sups.length === 0
        ? `<p class="notam-empty">${escapeHtml(t('notamPanel.supNone'))}</p>`
        : `<p class="notam-panel-note">${escapeHtml(t('notamPanel.geometryNote'))}</p>${sups.map(supCardHtml).join('')}`)
      + '</section>';
    const selectedUid = view.selected.startsWith('notam:') ? view.selected.slice(6) : '';
    const blocks = view.sections.filter((section) => section.categories.length > 0).map((section) => '<div class="notam-panel-block">'
      + `<h4 class="notam-panel-block-title">${escapeHtml(section.title)}`
      + (present(section.subtitle) ? ` <span class="notam-panel-block-subtitle">${escapeHtml(section.subtitle)}</span>` : '')
      + '</h4>'
      + notamCategoriesHtml(section.categories, { selectable: true, selectedUid, maxRadiusNm: MAX_NOTAM_RADIUS_NM })
      + '</div>');
    const notamSection = `<section class="notam-panel-section"><h3 class="notam-panel-heading">${escapeHtml(t('notamPanel.notamSection'))}</h3>`
      + pibHeaderHtml(view.pib)
      + (blocks.length ? blocks.join('') : `<p class="notam-empty">${escapeHtml(t('sia.notam.none'))}</p>`)
      + '</section>';
    return `<p class="notam-panel-hint">${escapeHtml(t('notamPanel.selectHint'))}</p>${supSection}${notamSection}`
      + `<p class="notam-panel-source">${escapeHtml(t('sia.section.source'))}</p>`;
  }

  function bodyHtml() {
    const parts = [];
    if (view.stale) parts.push(`<p class="notam-panel-stale" role="status">${escapeHtml(t('notamPanel.stale'))}</p>`);
    if (view.status === 'loading') parts.push(`<p class="notam-panel-status">${escapeHtml(t('sia.notam.loading'))}</p>`);
    if (view.status === 'error') {
      parts.push(`<div class="notam-panel-error" role="alert"><strong>${escapeHtml(t('sia.notam.error'))}</strong>`
        + `<p>${escapeHtml(view.error)}</p></div>`);
    }
    if (view.status === 'ready') parts.push(readyHtml());
    return parts.join('');
  }

  function render() {
    if (!element) return;
    const previous = element.querySelector('.notam-panel-body');
    const scrollTop = previous?.scrollTop ?? 0;
    const name = textOf(state.currentNavName);
    element.innerHTML = '<header class="notam-panel-head"><div class="notam-panel-titles">'
      + `<strong class="notam-panel-title">${escapeHtml(t('notamPanel.title'))}</strong>`
      + (name ? `<span class="notam-panel-nav">${escapeHtml(name)}</span>` : '')
      + '</div>'
      + `<button type="button" class="btn notam-panel-refresh" data-notam-refresh${view.status === 'loading' ? ' disabled' : ''}>`
      + `${escapeHtml(t('notamPanel.refresh'))}</button>`
      + `<button type="button" class="notam-panel-close" data-notam-close title="${escapeHtml(t('notamPanel.close'))}" `
      + `aria-label="${escapeHtml(t('notamPanel.close'))}">×</button></header>`
      + `<div class="notam-panel-body">${bodyHtml()}</div>`;
    element.setAttribute('aria-label', t('notamPanel.aria'));
    const body = element.querySelector('.notam-panel-body');
    if (body) body.scrollTop = scrollTop;
  }

  // --- Événements --------------------------------------------------------------------------------

  // Copier le texte d'un NOTAM ne le choisit pas.
  const textSelected = () => textOf(doc()?.getSelection?.()?.toString()) !== '';

  function onPanelClick(event) {
    const target = event.target?.closest?.('[data-notam-close], [data-notam-refresh], [data-sup-open], [data-select], [data-notam-uid]');
    if (!target || !element?.contains(target)) return;
    if (target.hasAttribute('data-notam-close')) {
      close();
    } else if (target.hasAttribute('data-notam-refresh')) {
      load();
    } else if (target.hasAttribute('data-sup-open')) {
      const sup = supOf(target.dataset.supOpen);
      if (sup) {
        services.openSupAipViewer({ seq: sup.seq, year: sup.year, number: sup.number, title: sup.meta?.title ?? triggerTitle(firstNotamOf(sup)) });
      }
    } else if (target.hasAttribute('data-select')) {
      select(target.dataset.select);
    } else if (!textSelected()) {
      select(`notam:${target.dataset.notamUid}`);
    }
  }

  function onPanelKey(event) {
    if (event.key !== 'Enter' && event.key !== ' ') return;
    const item = event.target?.closest?.('[data-notam-uid]');
    if (!item || item !== event.target) return;
    event.preventDefault();
    select(`notam:${item.dataset.notamUid}`);
  }

  function onRouteRedrawn() {
    if (!element || view.status === 'idle' || view.stale || routeSignature() === view.routeKey) return;
    view.stale = true;
    render();
  }

  function onLanguageChanged() {
    render();
  }

  function listen() {
    if (listening || !doc()) return;
    listening = true;
    doc().addEventListener(ROUTE_REDRAWN_EVENT, onRouteRedrawn);
    doc().addEventListener(LANGUAGE_CHANGED_EVENT, onLanguageChanged);
  }

  function unlisten() {
    if (!listening) return;
    listening = false;
    doc()?.removeEventListener(ROUTE_REDRAWN_EVENT, onRouteRedrawn);
    doc()?.removeEventListener(LANGUAGE_CHANGED_EVENT, onLanguageChanged);
  }

  // --- Ouverture ---------------------------------------------------------------------------------

  function open() {
    if (!element) {
      element = doc().createElement('aside');
      element.id = NOTAM_PANEL_ID;
      element.className = 'notam-route-panel';
      element.setAttribute('aria-label', t('notamPanel.aria'));
      element.addEventListener('click', onPanelClick);
      element.addEventListener('keydown', onPanelKey);
      doc().body.append(element);
      listen();
    }
    return load();
  }

  function close() {
    run += 1;
    dropRefresh();
    element?.remove();
    element = null;
    view = freshView();
    unlisten();
    clearMap();
  }

  return {
    open,
    close,
    load,
    select,
    view: () => view,
    element: () => element,
  };
}

let panel = null;

export function openNotamRoutePanel() {
  panel ??= createNotamRoutePanel();
  return panel.open();
}

export function closeNotamRoutePanel() {
  panel?.close();
}
