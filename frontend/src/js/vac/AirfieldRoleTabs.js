// Onglets des terrains de la route (départ, arrivée, dégagement) : ils retrouvent les objets
// aérodrome aux extrémités de la route active et ouvrent leur fiche. Ils suivent la route à
// chaque nouveau tracé ; un résultat arrivé après un tracé plus récent est jeté.

import { LANGUAGE_CHANGED_EVENT, t } from '../i18n.js';
import { findNearestAirportFeature, getDataset } from '../map/VectorOverlayManager.js';
import { ROUTE_REDRAWN_EVENT } from '../route/RouteRenderer.js';
import { state } from '../state.js';
import {
  openAirportInfoPanel, PANEL_CLOSED_EVENT, PANEL_OPENED_EVENT, ROLES_RESOLVED_EVENT,
} from './AirportInfoPanel.js';

export const ROLES = Object.freeze(['departure', 'arrival', 'alternate']);
export const AIRFIELD_POINT_RADIUS_NM = 1.5;
export const PLAIN_POINT_RADIUS_NM = 0.12;
export const ALTERNATE_RADIUS_NM = 2.5;
const SAME_POSITION_DEG = 0.000001;

const text = (value) => (value === undefined || value === null ? '' : String(value).trim());

function positionOf(point) {
  const lat = Number(point?.lat);
  const lng = Number(point?.lng);
  return point && Number.isFinite(lat) && Number.isFinite(lng) ? { lat, lng } : null;
}

const written = (point) => {
  const position = positionOf(point);
  return position ? `${position.lat.toFixed(6)},${position.lng.toFixed(6)}` : '-';
};

export function routeSignature(route = state) {
  const points = Array.isArray(route.routePoints) ? route.routePoints : [];
  return [
    written(points[0]),
    points.length >= 2 ? written(points[points.length - 1]) : '-',
    written(route.alternateAirport),
    route.departureIsAirport ? '1' : '0',
    route.arrivalIsAirport ? '1' : '0',
  ].join('|');
}

function identity(feature) {
  const props = feature?.properties ?? {};
  const raw = feature?._sourceProperties ?? props;
  return [props._id ?? raw._id, raw.icaoCode ?? props.icaoCode, props.icao, raw.iataCode ?? props.iataCode, feature?.id]
    .map(text).find(Boolean) ?? '';
}

function featureLatLng(feature) {
  const coordinates = feature?.geometry?.coordinates;
  return Array.isArray(coordinates) ? positionOf({ lat: coordinates[1], lng: coordinates[0] }) : null;
}

export function sameFeature(a, b) {
  if (!a || !b) return false;
  if (a === b) return true;
  const ia = identity(a);
  const ib = identity(b);
  if (ia || ib) return ia !== '' && ia === ib;
  const pa = featureLatLng(a);
  const pb = featureLatLng(b);
  return Boolean(pa && pb) && Math.abs(pa.lat - pb.lat) < SAME_POSITION_DEG && Math.abs(pa.lng - pb.lng) < SAME_POSITION_DEG;
}

function featureCode(feature) {
  const raw = feature?._sourceProperties ?? {};
  const props = feature?.properties ?? {};
  return [raw.icaoCode, props.icao, raw.iataCode, raw.name, props.name].map(text).find(Boolean) ?? '';
}

// Recherche d'un terrain près d'un point. Le plus proche répond « rien » quand le calque ne se
// charge pas : le calque est donc demandé d'abord, pour qu'un échec se voie comme un échec.
async function lookupAirportFeature(latlng, maxNm) {
  await getDataset('apt');
  return findNearestAirportFeature(latlng, maxNm);
}

export function createAirfieldRoleTabs({ lookupAirport = lookupAirportFeature, openSheet = openAirportInfoPanel, route = state } = {}) {
  let features = { departure: null, arrival: null, alternate: null };
  let openFeature = null;
  let resolvedSignature = null;
  let refreshes = 0;
  let busy = false;
  let installed = false;

  const doc = () => globalThis.document;
  const container = () => doc()?.querySelector('.ventrel-airfield-role-tabs') ?? null;
  const tabs = () => [...(container()?.querySelectorAll('[data-airfield-route-role]') ?? [])];

  function render() {
    const strip = container();
    if (strip) strip.setAttribute('aria-label', t('overlay.airfieldRoles.aria'));
    for (const tab of tabs()) {
      const role = tab.dataset.airfieldRouteRole;
      const feature = features[role] ?? null;
      const pressed = Boolean(feature) && sameFeature(feature, openFeature);
      const code = feature ? featureCode(feature) : '';
      const label = t(`overlay.airfieldRoles.${role}${feature ? '' : 'Unavailable'}`) + (code ? ` — ${code}` : '');
      tab.disabled = busy || !feature;
      tab.classList.toggle('active', pressed);
      tab.setAttribute('aria-pressed', String(pressed));
      tab.title = label;
      tab.setAttribute('aria-label', label);
      if (busy) tab.setAttribute('aria-busy', 'true');
      else tab.removeAttribute('aria-busy');
    }
  }

  // Chaque recherche rend { ok, feature } : un échec n'est pas une absence de terrain.
  const settle = (latlng, maxNm) => (latlng
    ? Promise.resolve().then(() => lookupAirport(latlng, maxNm)).then(
      (feature) => ({ ok: true, feature: feature ?? null }),
      (error) => {
        console.warn('[fiche] recherche du terrain de la route en échec', error);
        return { ok: false, feature: null };
      },
    )
    : Promise.resolve({ ok: true, feature: null }));

  async function refreshAirfieldRoleTabs({ force = false } = {}) {
    const signature = routeSignature(route);
    if (!force && signature === resolvedSignature) return;
    refreshes += 1;
    const run = refreshes;
    busy = true;
    render();
    const points = Array.isArray(route.routePoints) ? route.routePoints : [];
    const radius = (isAirfield) => (isAirfield ? AIRFIELD_POINT_RADIUS_NM : PLAIN_POINT_RADIUS_NM);
    const [departure, arrival, alternate] = await Promise.all([
      settle(positionOf(points[0]), radius(route.departureIsAirport)),
      settle(points.length >= 2 ? positionOf(points[points.length - 1]) : null, radius(route.arrivalIsAirport)),
      settle(positionOf(route.alternateAirport), ALTERNATE_RADIUS_NM),
    ]);
    if (run !== refreshes) return;
    busy = false;
    if (routeSignature(route) !== signature) {
      render();
      return;
    }
    features = { departure: departure.feature, arrival: arrival.feature, alternate: alternate.feature };
    // Ces drapeaux sont enregistrés avec la navigation et protègent ses extrémités : une
    // recherche en échec (données aéro indisponibles un instant) les laisse tels quels.
    if (departure.ok) route.departureIsAirport = Boolean(departure.feature);
    if (arrival.ok) route.arrivalIsAirport = Boolean(arrival.feature);
    // Après un échec, le tracé suivant recommence la recherche.
    resolvedSignature = departure.ok && arrival.ok && alternate.ok ? routeSignature(route) : null;
    render();
    doc()?.dispatchEvent(new CustomEvent(ROLES_RESOLVED_EVENT, { detail: { ...features } }));
  }

  function onTabClick(event) {
    const tab = event.target?.closest?.('[data-airfield-route-role]');
    if (!tab) return;
    event.stopPropagation();
    const feature = features[tab.dataset.airfieldRouteRole];
    if (!feature || tab.disabled) return;
    doc().getElementById('overlayPanel')?.classList.remove('open');
    const layersButton = doc().getElementById('overlayBtn');
    if (layersButton) {
      layersButton.classList.remove('active');
      layersButton.setAttribute('aria-expanded', 'false');
    }
    openSheet(feature);
  }

  function initAirfieldRoleTabs() {
    const page = doc();
    if (!installed && page) {
      installed = true;
      container()?.addEventListener('click', onTabClick);
      page.addEventListener(ROUTE_REDRAWN_EVENT, () => {
        refreshAirfieldRoleTabs().catch((error) => console.warn('[fiche] onglets des terrains', error));
      });
      page.addEventListener(PANEL_OPENED_EVENT, (event) => {
        openFeature = event.detail?.feature ?? null;
        render();
      });
      page.addEventListener(PANEL_CLOSED_EVENT, () => {
        openFeature = null;
        render();
      });
      page.addEventListener(LANGUAGE_CHANGED_EVENT, render);
    }
    return refreshAirfieldRoleTabs({ force: true });
  }

  return { initAirfieldRoleTabs, refreshAirfieldRoleTabs, features: () => ({ ...features }) };
}

const roleTabs = createAirfieldRoleTabs();

export const { initAirfieldRoleTabs, refreshAirfieldRoleTabs } = roleTabs;
