// Rapport de diagnostic des icônes d'aérodrome, écrit par la coquille quand il est demandé
// (?airportDiag=1 ou clé locale). Ne lève jamais vers le démarrage.

import { APT_ICON_DATA } from './generated/aptIconData.js';
import { getAptIconDiagnostics, whenReady } from './map/VectorGLRenderer.js';
import { state } from './state.js';
import { getInvoke } from './utils/bridge.js';

export const AIRPORT_DIAG_STORAGE_KEY = 'ventrel_airport_diagnostics';
const PROBED_ICONS = ['aptPavedCivil', 'aptHeliportCivil', 'aptPrivate'];
const SETTLE_MS = 1200;
const MARKER_WAIT_MS = 300;

const delay = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export function airportDiagnosticsEnabled(location = globalThis.location, storage = globalThis.localStorage) {
  try {
    if (new URLSearchParams(location?.search ?? '').get('airportDiag') === '1') return true;
    return storage?.getItem(AIRPORT_DIAG_STORAGE_KEY) === '1';
  } catch {
    return false;
  }
}

function probeIcon(name) {
  const started = performance.now();
  const ms = () => Math.round(performance.now() - started);
  return new Promise((resolve) => {
    if (typeof globalThis.Image !== 'function') {
      resolve({ name, ok: false, ms: ms() });
      return;
    }
    const image = new Image();
    image.onload = () => resolve({ name, ok: true, width: image.naturalWidth, height: image.naturalHeight, ms: ms() });
    image.onerror = () => resolve({ name, ok: false, ms: ms() });
    image.src = APT_ICON_DATA[name] ?? '';
  });
}

async function fetchAirports() {
  try {
    const response = await fetch('data/fr_apt.geojson', { cache: 'no-store' });
    const text = await response.text();
    return { ok: response.ok, status: response.status, bytes: text.length, prefix: text.slice(0, 40) };
  } catch (error) {
    return { ok: false, error: String(error?.message ?? error) };
  }
}

async function probeMarker() {
  const renderer = state.map?.getMaplibreMap?.();
  const maplibre = globalThis.maplibregl;
  if (!renderer || !maplibre?.Marker) return { error: 'marker element missing' };
  const element = document.createElement('img');
  element.src = APT_ICON_DATA.aptPavedCivil;
  element.width = 36;
  element.height = 36;
  const marker = new maplibre.Marker({
    element, anchor: 'top-left', offset: [-18, -18],
  }).setLngLat(renderer.getCenter()).addTo(renderer);
  await delay(MARKER_WAIT_MS);
  try {
    const found = marker.getElement();
    if (!found) return { error: 'marker element missing' };
    const style = getComputedStyle(found);
    return {
      tag: found.tagName, className: found.className, width: found.width, height: found.height,
      naturalWidth: found.naturalWidth, naturalHeight: found.naturalHeight, srcPrefix: String(found.src).slice(0, 32),
      display: style.display, opacity: style.opacity, visibility: style.visibility, zIndex: style.zIndex,
      paneParentClass: found.parentElement?.className ?? '',
    };
  } finally {
    marker.remove();
  }
}

export async function runAirportBuildDiagnostics(phase = 'early') {
  const invoke = getInvoke();
  if (!invoke) return;
  try {
    await whenReady().catch(() => {});
    await delay(SETTLE_MS);
    const [probes, geojsonFetch] = await Promise.all([Promise.all(PROBED_ICONS.map(probeIcon)), fetchAirports()]);
    const failedProbe = (error) => ({ error: String(error?.message ?? error) });
    const markerProbe = phase === 'gl-ready' && state.map ? await probeMarker().catch(failedProbe) : null;
    const report = {
      phase, timestamp: new Date().toISOString(), href: location.href, origin: location.origin,
      userAgent: globalThis.navigator?.userAgent ?? '',
      probes, vector: getAptIconDiagnostics(), geojsonFetch, markerProbe,
    };
    const path = await invoke(
      'write_debug_report', { name: `ventrel-airport-icons-${phase}.json`, content: JSON.stringify(report, null, 2) },
    );
    console.info('[diag] airport icons report ->', path);
  } catch (error) {
    console.warn('[diag] airport icons report failed', error);
  }
}
