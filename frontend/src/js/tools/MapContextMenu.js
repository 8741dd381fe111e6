// Menu contextuel de la carte : clic secondaire ou appui long sur la carte nue, sondage du point
// (position, aérodrome, espaces aériens), arbre des actions, menu circulaire. Ctrl+clic reste au
// tracé de la route (sous macOS il lève aussi un menu contextuel).

import { t } from '../i18n.js';
import {
  isBareMapGesture, mapEventClientPoint, openAirspaceInspectorAt, probeMapContextAt,
} from '../map/VectorOverlayManager.js';
import {
  addRoutePoint, getAirportRoles, toggleAlternateAirport, toggleArrivalAirport, toggleDepartureAirport,
} from '../route/RouteManager.js';
import { state } from '../state.js';
import { detectMobilePlatform } from '../ui/Layout.js';
import { closeRadialMenu, isRadialMenuOpen, openRadialMenu } from '../ui/RadialMenu.js';
import { addUserWaypoint, newUserWaypointId, openUserWaypointCard } from './UserWaypointsManager.js';

export const LONG_PRESS_MS = 420;
export const LONG_PRESS_SLOP_PX = 8;
export const MOBILE_SCALE = 0.82;
const NO_ROLES = Object.freeze({ departure: false, arrival: false, alternate: false });
const ROLES = Object.freeze(['departure', 'arrival', 'alternate']);
const LOG_TAG = '[menu contextuel]';

// --- Arbre des éléments (pur) ----------------------------------------------------------------------

function finiteLatLng(value) {
  const lat = value?.lat;
  const lng = value?.lng;
  return Number.isFinite(lat) && Number.isFinite(lng) ? { lat, lng } : null;
}

function airportLatLng(airport) {
  const [lng, lat] = Array.isArray(airport?.geometry?.coordinates) ? airport.geometry.coordinates : [];
  return Number.isFinite(lat) && Number.isFinite(lng) ? { lat, lng } : null;
}

function firstNonBlank(...values) {
  for (const value of values) {
    const text = value === null || value === undefined ? '' : String(value).trim();
    if (text) return text;
  }
  return '';
}

function weatherItem(latlng, deps, placed) {
  const weather = deps.weather;
  const layers = new Set(Array.isArray(weather.layers) ? weather.layers : []);
  const altitudes = Array.isArray(weather.altitudes) ? weather.altitudes : [];
  const windShown = layers.has('wind');
  const layer = (name, icon) => ({
    id: `weather-layer-${name}`, icon, label: t(`radial.weather.${name}`), state: placed(layers.has(name)),
    action: () => deps.onWeatherLayer?.(name),
  });
  const levels = altitudes.map((level) => {
    const text = String(level?.label ?? '');
    const label = t('radial.weather.wind.at', { level: text });
    return {
      id: `weather-altitude-${level?.index}`, text, label, hint: firstNonBlank(level?.detail) || label,
      state: placed(windShown && level?.index === weather.altitudeIndex),
      action: () => deps.onWeatherAltitude?.(level?.index),
    };
  });
  // Sans niveau proposé, la pastille du vent bascule sa couche comme les autres.
  const wind = {
    ...layer('wind', 'wind'), hint: t('radial.weather.wind.hint'),
    ...(levels.length ? { action: undefined, children: levels } : {}),
  };
  return {
    id: 'weather', icon: 'weather', label: t('radial.weather'), hint: t('radial.weather.hint'), state: placed(),
    children: [
      {
        id: 'weather-view', icon: 'weatherView', label: t('radial.weather.view'), hint: t('radial.weather.view.hint'),
        state: placed(Boolean(weather.viewActive)), action: () => deps.onWeatherView?.(),
      },
      {
        id: 'weather-meteogram', icon: 'meteogram', label: t('radial.meteogram'), hint: t('radial.meteogram.hint'),
        state: placed(), action: () => deps.onMeteogram?.({ ...latlng }),
      },
      {
        id: 'weather-metar', icon: 'metar', label: t('radial.weather.metar'), hint: t('radial.weather.metar.hint'),
        state: placed(Boolean(weather.metarTafActive)), action: () => deps.onMetarTaf?.(),
      },
      {
        id: 'weather-layers', icon: 'weatherLayers', label: t('radial.weather.layers'), hint: t('radial.weather.layers.hint'),
        state: placed(),
        children: [layer('cloud', 'cloud'), layer('isobars', 'isobars'), wind, layer('temperature', 'temperature')],
      },
    ],
  };
}

function airfieldItem(latlng, airport, deps) {
  const position = latlng ? airportLatLng(airport) : null;
  const roles = { ...NO_ROLES, ...(deps.roles ?? {}) };
  const fieldState = (active = false) => (!position ? 'disabled' : active ? 'active' : 'enabled');
  const hint = airport
    ? firstNonBlank(airport.properties?.icao, airport.properties?.name, t('radial.airfield'))
    : t('radial.airfield.none');
  const children = [];
  // La fiche d'aérodrome n'est proposée que lorsque son module est là.
  if (typeof deps.onAirportInfo === 'function') {
    children.push({
      id: 'airfield-info', icon: 'info', label: t('radial.airfield.info'), state: fieldState(),
      action: () => deps.onAirportInfo(airport),
    });
  }
  for (const role of ROLES) {
    children.push({
      id: `airfield-${role}`, icon: role, label: t(`airport.role.${role}`), state: fieldState(roles[role] === true),
      action: () => deps.onRole?.(role, { ...position }),
    });
  }
  return { id: 'airfield', icon: 'airfield', label: t('radial.airfield'), hint, state: fieldState(), children };
}

// Arbre du menu pour le point sondé. `deps.weather` absent : pas de secteur météo (l'affichage
// météo le fournit par `connectMapContextWeather`).
export function buildMapContextItems(context = {}, deps = {}) {
  const latlng = finiteLatLng(context?.latlng);
  const airspaces = Array.isArray(context?.airspaces) ? context.airspaces : [];
  const placed = (active = false) => (!latlng ? 'disabled' : active ? 'active' : 'enabled');
  const at = () => ({ ...latlng });
  const items = [];
  if (deps.weather && typeof deps.weather === 'object') items.push(weatherItem(latlng, deps, placed));
  items.push(airfieldItem(latlng, context?.airport ?? null, deps));
  items.push({
    id: 'waypoint', icon: 'waypoint', label: t('radial.waypoint'), hint: t('radial.waypoint.hint'), state: placed(),
    children: [
      {
        id: 'waypoint-save', icon: 'waypointAdd', label: t('radial.waypoint.save'), state: placed(),
        action: () => deps.onSaveWaypoint?.(at()),
      },
      {
        id: 'waypoint-route', icon: 'routeInsert', label: t('radial.waypoint.route'), state: placed(),
        action: () => deps.onInsertWaypoint?.(at()),
      },
    ],
  });
  items.push({
    id: 'airspace', icon: 'airspace', label: t('radial.airspace'),
    hint: airspaces.length ? t('radial.airspace.hint', { count: airspaces.length }) : t('radial.airspace.none'),
    state: latlng && airspaces.length > 0 ? 'enabled' : 'disabled',
    action: () => deps.onAirspaceProfile?.(at()),
  });
  return items;
}

// --- Météo ----------------------------------------------------------------------------------------

// Fonctions de l'affichage météo, remises par `connectMapContextWeather` : `openMeteogramAt`,
// `toggleWeatherView`, `toggleMetarTaf`, `getDisplayedWeatherLayers`, `setDisplayedWeatherLayers`,
// `weatherAltitudeChoices`, `getWeatherAltitudeIndex`, `setWeatherAltitudeIndex`.
let weatherModule = null;

export function connectMapContextWeather(weather) {
  weatherModule = weather && typeof weather === 'object' ? weather : null;
}

// État et actions météo de l'arbre ; rien sans module météo.
export function weatherDependencies(weather, pageState = state) {
  if (!weather) return {};
  const shown = () => {
    const layers = weather.getDisplayedWeatherLayers?.();
    return Array.isArray(layers) ? [...layers] : [];
  };
  const choices = typeof weather.weatherAltitudeChoices === 'function'
    ? weather.weatherAltitudeChoices()
    : weather.weatherAltitudeChoices;
  const show = (layers) => weather.setDisplayedWeatherLayers?.(layers);
  return {
    weather: {
      viewActive: Boolean(pageState.weather?.viewActive),
      metarTafActive: Boolean(pageState.weather?.metarTafEnabled),
      layers: shown(),
      altitudes: Array.isArray(choices) ? choices : [],
      altitudeIndex: weather.getWeatherAltitudeIndex?.(),
    },
    onWeatherView: () => weather.toggleWeatherView?.(),
    onMeteogram: (latlng) => weather.openMeteogramAt?.(latlng),
    onMetarTaf: () => weather.toggleMetarTaf?.(),
    // Comme sa case : la couche s'ajoute ou se retire des couches affichées.
    onWeatherLayer: (name) => {
      const layers = shown();
      show(layers.includes(name) ? layers.filter((entry) => entry !== name) : [...layers, name]);
    },
    // Le vent déjà affiché à ce niveau se masque ; sinon le niveau change et le vent s'affiche.
    onWeatherAltitude: (index) => {
      const layers = shown();
      const windShown = layers.includes('wind');
      if (windShown && weather.getWeatherAltitudeIndex?.() === index) {
        show(layers.filter((entry) => entry !== 'wind'));
        return;
      }
      weather.setWeatherAltitudeIndex?.(index);
      if (!windShown) show([...layers, 'wind']);
    },
  };
}

// --- Ouverture et déclencheurs -----------------------------------------------------------------------

function defaultActions() {
  return {
    probe: probeMapContextAt,
    isBareGesture: isBareMapGesture,
    clientPoint: mapEventClientPoint,
    airportRoles: getAirportRoles,
    toggleRole: { departure: toggleDepartureAirport, arrival: toggleArrivalAirport, alternate: toggleAlternateAirport },
    insertRoutePoint: addRoutePoint,
    // L'identifiant est choisi ici pour ouvrir la fiche tout de suite, sans attendre la base.
    saveWaypoint: (latlng) => {
      const id = newUserWaypointId();
      const saved = addUserWaypoint({ id, lat: latlng.lat, lng: latlng.lng });
      openUserWaypointCard(id);
      return saved;
    },
    openInspector: openAirspaceInspectorAt,
    airportInfo: () => globalThis.window?.openAirportInfoPanel,
    weather: () => weatherModule,
    scale: () => (detectMobilePlatform() ? MOBILE_SCALE : 1),
    open: openRadialMenu,
    close: closeRadialMenu,
    isOpen: isRadialMenuOpen,
  };
}

// `map` : l'objet carte de la page ; `actions` : seams des essais, par défaut les modules de la page.
export function createMapContextMenu({ map, actions = {}, timers = globalThis, pageState = state } = {}) {
  const use = { ...defaultActions(), ...actions };
  const container = map?.getContainer?.();
  if (!container) return null;
  let request = 0;
  let press = null;

  function dependencies(probe, clientPoint) {
    const airportPosition = airportLatLng(probe.airport);
    const airportInfo = use.airportInfo();
    return {
      ...weatherDependencies(use.weather(), pageState),
      roles: airportPosition ? { ...NO_ROLES, ...(use.airportRoles(airportPosition) ?? {}) } : NO_ROLES,
      onAirportInfo: typeof airportInfo === 'function' ? (airport) => airportInfo(airport) : undefined,
      onRole: (role, position) => use.toggleRole[role]?.(position),
      onSaveWaypoint: (latlng) => use.saveWaypoint(latlng),
      onInsertWaypoint: (latlng) => use.insertRoutePoint(latlng),
      onAirspaceProfile: (latlng) => use.openInspector(latlng, clientPoint),
    };
  }

  // Le menu ne paraît qu'une fois les deux sondages rendus ; une ouverture plus récente ou un
  // mouvement de la carte entre-temps l'annule.
  async function openAt(clientPoint) {
    request += 1;
    const mine = request;
    let probe;
    try {
      probe = await use.probe(clientPoint);
    } catch (error) {
      console.warn(`${LOG_TAG} sondage impossible :`, error);
      probe = null;
    }
    if (mine !== request || !finiteLatLng(probe?.latlng)) return null;
    const items = buildMapContextItems(probe, dependencies(probe, clientPoint));
    return use.open({ x: clientPoint.x, y: clientPoint.y, items, scale: use.scale() });
  }

  function onContextMenu(event) {
    if (event.ctrlKey || use.isOpen() || !use.isBareGesture(event)) return;
    const point = use.clientPoint(event);
    if (!point) return;
    event.preventDefault();
    openAt(point).catch((error) => console.warn(`${LOG_TAG} ouverture impossible :`, error));
  }

  function disarm() {
    if (!press) return;
    timers.clearTimeout(press.timer);
    press = null;
  }

  function onTouchStart(event) {
    disarm();
    // Sur la poignée d'un point de route, l'appui long sert à le glisser.
    if (event.touches?.length !== 1 || !use.isBareGesture(event, { allowWaypointHandle: false })) return;
    const start = use.clientPoint(event);
    if (!start) return;
    press = {
      start,
      timer: timers.setTimeout(() => {
        press = null;
        if (use.isOpen()) return;
        openAt(start).catch((error) => console.warn(`${LOG_TAG} ouverture impossible :`, error));
      }, LONG_PRESS_MS),
    };
  }

  function onTouchMove(event) {
    if (!press) return;
    const point = use.clientPoint(event);
    if (!point || Math.hypot(point.x - press.start.x, point.y - press.start.y) > LONG_PRESS_SLOP_PX) disarm();
  }

  // Le menu décrirait un autre endroit.
  function onMapMove() {
    request += 1;
    if (use.isOpen()) use.close();
  }

  const listeners = [
    ['contextmenu', onContextMenu, undefined],
    ['touchstart', onTouchStart, { passive: true }],
    ['touchmove', onTouchMove, { passive: true }],
    ['touchend', disarm, undefined],
    ['touchcancel', disarm, undefined],
  ];
  for (const [type, handler, options] of listeners) container.addEventListener(type, handler, options);
  map.on('movestart', onMapMove);
  map.on('zoomstart', onMapMove);

  return {
    openAt,
    destroy() {
      disarm();
      for (const [type, handler, options] of listeners) container.removeEventListener(type, handler, options);
      map.off('movestart', onMapMove);
      map.off('zoomstart', onMapMove);
    },
  };
}

let installed = null;

export function initMapContextMenu() {
  if (installed) return installed;
  installed = createMapContextMenu({ map: state.map });
  return installed;
}
