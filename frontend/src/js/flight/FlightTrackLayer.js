// Rejeu d'un vol enregistré sur la carte, au-dessus de la route (prévu et volé se lisent ensemble),
// son bandeau et le passage du profil vertical sur la trace.

import { LANGUAGE_CHANGED_EVENT, t } from '../i18n.js';
import { state } from '../state.js';
import { setVerticalProfileTrack } from '../terrain/VerticalProfileManager.js';
import { openProfileHeightPx } from '../ui/Layout.js';
import { decodeTrackPoints } from './FlightRecorder.js';

export const TRACK_COLOR = '#ff6b35';
export const FLIGHT_TRACK_DISPLAY_EVENT = 'ventrel:flight-track-display';
export const TRACK_SOURCE_ID = 'ventrel-flight-track';
const FLIGHT_MODE_CHANGED_EVENT = 'ventrel:flight-mode-changed';
const FIT_MAX_ZOOM = 13;
const FIT_FALLBACK_PADDING_PX = 20;

const isLine = ['==', ['geometry-type'], 'LineString'];
const ROUND = { 'line-cap': 'round', 'line-join': 'round' };
export const TRACK_LAYERS = Object.freeze([
  {
    id: 'ventrel-flight-track-casing', type: 'line', source: TRACK_SOURCE_ID, filter: isLine, layout: ROUND,
    paint: { 'line-color': '#000', 'line-width': 5.5, 'line-opacity': 0.8 },
  },
  {
    id: 'ventrel-flight-track-line', type: 'line', source: TRACK_SOURCE_ID, filter: isLine, layout: ROUND,
    paint: { 'line-color': TRACK_COLOR, 'line-width': 2.8, 'line-opacity': 0.95 },
  },
  {
    id: 'ventrel-flight-track-events', type: 'circle', source: TRACK_SOURCE_ID, filter: ['==', ['geometry-type'], 'Point'],
    paint: {
      'circle-radius': 5, 'circle-color': ['match', ['get', 'kind'], 'takeoff', '#39ff14', '#ffffff'],
      'circle-stroke-color': '#000', 'circle-stroke-width': 1.5,
    },
  },
]);

const replay = { track: null, geojson: null, styleHandler: null, banner: null, bound: false };

const renderer = () => state.map?.getMaplibreMap?.() ?? null;
const finite = (value) => typeof value === 'number' && Number.isFinite(value);
const positions = (track) => decodeTrackPoints(track).filter((fix) => Number.isFinite(fix.lat) && Number.isFinite(fix.lon));

export function flightTrackGeoJson(track) {
  const features = [];
  const fixes = positions(track);
  if (fixes.length >= 2) {
    features.push({
      type: 'Feature', properties: { kind: 'line' },
      geometry: { type: 'LineString', coordinates: fixes.map((fix) => [fix.lon, fix.lat]) },
    });
  }
  for (const event of Array.isArray(track?.events) ? track.events : []) {
    if (event?.type !== 'takeoff' && event?.type !== 'landing') continue;
    if (!finite(event.lat) || !finite(event.lon)) continue;
    features.push({ type: 'Feature', properties: { kind: event.type }, geometry: { type: 'Point', coordinates: [event.lon, event.lat] } });
  }
  return { type: 'FeatureCollection', features };
}

export function flightTrackBounds(track) {
  const fixes = positions(track);
  if (fixes.length === 0) return null;
  let west = Infinity;
  let south = Infinity;
  let east = -Infinity;
  let north = -Infinity;
  for (const fix of fixes) {
    west = Math.min(west, fix.lon);
    east = Math.max(east, fix.lon);
    south = Math.min(south, fix.lat);
    north = Math.max(north, fix.lat);
  }
  return [[west, south], [east, north]];
}

function installLayers(map) {
  if (!replay.geojson) return;
  try {
    const source = map.getSource(TRACK_SOURCE_ID);
    if (source) source.setData(replay.geojson);
    else map.addSource(TRACK_SOURCE_ID, { type: 'geojson', data: replay.geojson });
    for (const layer of TRACK_LAYERS) if (!map.getLayer(layer.id)) map.addLayer(structuredClone(layer));
  } catch (error) {
    // Style en cours de chargement : le prochain « style.load » réinstalle la trace.
    console.warn('[vols] calque de la trace', error);
  }
}

function removeLayers(map) {
  try {
    for (const layer of [...TRACK_LAYERS].reverse()) if (map.getLayer(layer.id)) map.removeLayer(layer.id);
    if (map.getSource(TRACK_SOURCE_ID)) map.removeSource(TRACK_SOURCE_ID);
  } catch {
    // style en cours de rechargement : il n'a plus ces calques
  }
}

function fitToTrack(map, bounds) {
  if (!bounds || !map?.fitBounds) return;
  try {
    map.fitBounds(bounds, {
      padding: { top: 110, bottom: 60 + openProfileHeightPx(), left: 60, right: 60 }, maxZoom: FIT_MAX_ZOOM, animate: false,
    });
  } catch {
    map.fitBounds(bounds, { padding: FIT_FALLBACK_PADDING_PX, maxZoom: FIT_MAX_ZOOM, animate: false });
  }
}

function renderBanner() {
  const page = globalThis.document;
  if (!replay.track || !page?.body) return;
  const banner = replay.banner ?? page.createElement('div');
  banner.className = 'flight-track-banner';
  banner.setAttribute('role', 'status');
  banner.replaceChildren();
  const title = page.createElement('div');
  title.className = 'flight-track-banner-title';
  const label = page.createElement('strong');
  label.textContent = t('tracks.replay.label');
  const name = page.createElement('span');
  name.className = 'flight-track-banner-name';
  name.textContent = ` ${replay.track.name ?? ''}`;
  title.append(label, name);
  const stats = replay.track.stats ?? {};
  const parts = [];
  if (finite(stats.distanceNm)) parts.push(`${Math.round(stats.distanceNm)} NM`);
  if (finite(stats.maxAltFt)) parts.push(`${t('tracks.replay.maxAlt')} ${Math.round(stats.maxAltFt)} ft`);
  const figures = page.createElement('div');
  figures.className = 'flight-track-banner-stats';
  figures.textContent = parts.join(' · ');
  const close = page.createElement('button');
  close.type = 'button';
  close.className = 'flight-track-banner-close';
  close.textContent = '×';
  close.title = t('tracks.replay.close');
  close.setAttribute('aria-label', t('tracks.replay.close'));
  close.addEventListener('click', () => hideFlightTrack());
  banner.append(title, figures, close);
  if (!banner.isConnected) page.body.append(banner);
  replay.banner = banner;
}

function emitDisplay() {
  globalThis.document?.dispatchEvent?.(new CustomEvent(FLIGHT_TRACK_DISPLAY_EVENT, { detail: { id: shownFlightTrackId() } }));
}

export function showFlightTrack(track) {
  if (!track?.points) return;
  const map = renderer();
  if (replay.track && map) removeLayers(map);
  replay.track = track;
  replay.geojson = flightTrackGeoJson(track);
  if (map) {
    if (!replay.styleHandler) {
      replay.styleHandler = () => {
        if (replay.track) installLayers(map);
      };
      map.on?.('style.load', replay.styleHandler);
    }
    installLayers(map);
  }
  fitToTrack(state.map ?? map, flightTrackBounds(track));
  renderBanner();
  setVerticalProfileTrack(track);
  emitDisplay();
}

export function hideFlightTrack() {
  if (!replay.track) return;
  replay.track = null;
  replay.geojson = null;
  const map = renderer();
  if (map) {
    if (replay.styleHandler) map.off?.('style.load', replay.styleHandler);
    removeLayers(map);
  }
  replay.styleHandler = null;
  replay.banner?.remove();
  replay.banner = null;
  setVerticalProfileTrack(null);
  emitDisplay();
}

export const isFlightTrackShown = () => replay.track !== null;
export const shownFlightTrackId = () => replay.track?.id ?? null;

export function initFlightTrackLayer() {
  if (replay.bound) return;
  replay.bound = true;
  const page = globalThis.document;
  page?.addEventListener?.(FLIGHT_MODE_CHANGED_EVENT, (event) => {
    if (event.detail?.active) hideFlightTrack();
  });
  page?.addEventListener?.(LANGUAGE_CHANGED_EVENT, () => renderBanner());
}
