import { afterEach, beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { setLanguage } from '../../src/js/i18n.js';
import {
  buildMapContextItems, createMapContextMenu, LONG_PRESS_MS, MOBILE_SCALE, weatherDependencies,
} from '../../src/js/tools/MapContextMenu.js';
import { installDom } from '../support/dom.js';

const HERE = { lat: 48.75, lng: 2.11 };
const TOUSSUS = { type: 'Feature', geometry: { type: 'Point', coordinates: [2.1061, 48.7519] }, properties: { icao: 'LFPN', name: 'TOUSSUS-LE-NOBLE' } };
const ALTITUDES = [{ index: 0, label: '10 m', detail: 'Vent à 10 m du sol' }, { index: 3, label: 'FL050', detail: '' }];

// Arbre aplati : identifiant → élément.
function byId(items, found = new Map()) {
  for (const item of items) {
    found.set(item.id, item);
    if (item.children) byId(item.children, found);
  }
  return found;
}

// Dépendances complètes : chaque rappel note son nom et ses arguments.
function recordingDeps(calls, overrides = {}) {
  const note = (name) => (...args) => calls.push([name, ...args]);
  return {
    onMeteogram: note('onMeteogram'), onWeatherView: note('onWeatherView'), onMetarTaf: note('onMetarTaf'),
    onWeatherLayer: note('onWeatherLayer'), onWeatherAltitude: note('onWeatherAltitude'),
    onAirportInfo: note('onAirportInfo'), onRole: note('onRole'), onSaveWaypoint: note('onSaveWaypoint'),
    onInsertWaypoint: note('onInsertWaypoint'), onAirspaceProfile: note('onAirspaceProfile'),
    weather: { viewActive: false, metarTafActive: false, layers: [], altitudes: ALTITUDES, altitudeIndex: 0 },
    ...overrides,
  };
}

const states = (items, ids) => ids.map((id) => items.get(id).state);

describe('arbre du menu contextuel', () => {
  beforeEach(() => setLanguage('fr', { persist: false }));

  test('quatre secteurs dans l’ordre ; sans météo fournie, trois', () => {
    const items = buildMapContextItems({ latlng: HERE, airport: null, airspaces: [] }, recordingDeps([]));
    assert.deepEqual(items.map((item) => item.id), ['weather', 'airfield', 'waypoint', 'airspace']);
    assert.deepEqual(items.map((item) => Boolean(item.children?.length)), [true, true, true, false]);
    const { weather, ...withoutWeather } = recordingDeps([]);
    assert.equal(weather.layers.length, 0);
    assert.deepEqual(buildMapContextItems({ latlng: HERE }, withoutWeather).map((item) => item.id), ['airfield', 'waypoint', 'airspace']);
  });

  test('états météo : vent affiché à un niveau, vue et nuages, couche signalée par son nom', () => {
    const cases = [
      // [libellé, état météo, identifiants, états attendus]
      ['vent au niveau 3', { layers: ['wind'], altitudeIndex: 3 },
        ['weather-layer-wind', 'weather-altitude-0', 'weather-altitude-3'], ['active', 'enabled', 'active']],
      ['niveau 3 choisi, vent masqué', { layers: [], altitudeIndex: 3 },
        ['weather-layer-wind', 'weather-altitude-0', 'weather-altitude-3'], ['enabled', 'enabled', 'enabled']],
      ['vue météo et nuages', { viewActive: true, layers: ['cloud'] },
        ['weather-view', 'weather-layer-cloud', 'weather-metar', 'weather-layer-temperature', 'weather-layer-isobars'],
        ['active', 'active', 'enabled', 'enabled', 'enabled']],
      ['METAR affichés', { metarTafActive: true }, ['weather-metar', 'weather-view'], ['active', 'enabled']],
    ];
    for (const [label, weather, ids, expected] of cases) {
      const deps = recordingDeps([]);
      deps.weather = { ...deps.weather, ...weather };
      assert.deepEqual(states(byId(buildMapContextItems({ latlng: HERE }, deps)), ids), expected, label);
    }
    const calls = [];
    const deps = recordingDeps(calls);
    deps.weather.layers = ['isobars'];
    const items = byId(buildMapContextItems({ latlng: HERE }, deps));
    assert.deepEqual(items.get('weather-layer-wind').children.map((level) => level.text), ['10 m', 'FL050']);
    assert.equal(items.get('weather-altitude-3').label, 'Vent à FL050');
    assert.equal(items.get('weather-altitude-0').hint, 'Vent à 10 m du sol');
    assert.equal(items.get('weather-altitude-3').hint, 'Vent à FL050');
    items.get('weather-layer-isobars').action();
    assert.deepEqual(calls, [['onWeatherLayer', 'isobars']]);
  });

  test('aérodrome : absent, désigné par son code ou son nom, coordonnées invalides, rôle tenu', () => {
    const airfield = (airport, roles) => byId(buildMapContextItems({ latlng: HERE, airport }, recordingDeps([], { roles })));
    const ids = ['airfield', 'airfield-info', 'airfield-departure', 'airfield-arrival', 'airfield-alternate'];
    const cases = [
      // [libellé, aérodrome, rôles, bulle, états attendus]
      ['aucun', null, undefined, 'Aucun aérodrome ici', ['disabled', 'disabled', 'disabled', 'disabled', 'disabled']],
      ['Toussus', TOUSSUS, undefined, 'LFPN', ['enabled', 'enabled', 'enabled', 'enabled', 'enabled']],
      ['nom seul', { ...TOUSSUS, properties: { icao: ' ', name: 'LA FERTÉ' } }, undefined, 'LA FERTÉ', null],
      ['ni code ni nom', { ...TOUSSUS, properties: {} }, undefined, 'Aérodrome', null],
      ['coordonnées invalides', { ...TOUSSUS, geometry: { type: 'Point', coordinates: [Number.NaN, 48] } }, undefined, 'LFPN',
        ['disabled', 'disabled', 'disabled', 'disabled', 'disabled']],
      ['départ tenu', TOUSSUS, { departure: true }, 'LFPN', ['enabled', 'enabled', 'active', 'enabled', 'enabled']],
    ];
    for (const [label, airport, roles, hint, expected] of cases) {
      const items = airfield(airport, roles);
      assert.equal(items.get('airfield').hint, hint, label);
      if (expected) assert.deepEqual(states(items, ids), expected, label);
    }
    // Sans fiche d'aérodrome construite, pas d'entrée « fiche ».
    const { onAirportInfo, ...withoutSheet } = recordingDeps([]);
    assert.equal(typeof onAirportInfo, 'function');
    const children = byId(buildMapContextItems({ latlng: HERE, airport: TOUSSUS }, withoutSheet)).get('airfield').children;
    assert.deepEqual(children.map((child) => child.id), ['airfield-departure', 'airfield-arrival', 'airfield-alternate']);
  });

  test('espaces aériens : aucun, deux', () => {
    const airspace = (airspaces) => buildMapContextItems({ latlng: HERE, airspaces }, recordingDeps([])).at(-1);
    assert.deepEqual([airspace([]).state, airspace([]).hint], ['disabled', 'Aucun espace aérien ici']);
    const two = airspace([{ id: 1 }, { id: 2 }]);
    assert.equal(two.state, 'enabled');
    assert.match(two.hint, /\b2\b/);
  });

  test('chaque action appelle son rappel avec son argument ; sans position, tout est désactivé', () => {
    const calls = [];
    const items = byId(buildMapContextItems({ latlng: HERE, airport: TOUSSUS, airspaces: [{}] }, recordingDeps(calls)));
    const toussus = { lat: 48.7519, lng: 2.1061 };
    const cases = [
      ['weather-view', ['onWeatherView']],
      ['weather-meteogram', ['onMeteogram', HERE]],
      ['weather-metar', ['onMetarTaf']],
      ['weather-layer-cloud', ['onWeatherLayer', 'cloud']],
      ['weather-layer-temperature', ['onWeatherLayer', 'temperature']],
      ['weather-altitude-3', ['onWeatherAltitude', 3]],
      ['airfield-info', ['onAirportInfo', TOUSSUS]],
      ['airfield-departure', ['onRole', 'departure', toussus]],
      ['airfield-arrival', ['onRole', 'arrival', toussus]],
      ['airfield-alternate', ['onRole', 'alternate', toussus]],
      ['waypoint-save', ['onSaveWaypoint', HERE]],
      ['waypoint-route', ['onInsertWaypoint', HERE]],
      ['airspace', ['onAirspaceProfile', HERE]],
    ];
    for (const [id, expected] of cases) {
      calls.length = 0;
      items.get(id).action();
      assert.deepEqual(calls, [expected], id);
    }
    for (const [id, item] of items) assert.equal(typeof item.action === 'function' || item.children?.length > 0, true, `${id} sans effet`);

    const blind = buildMapContextItems({ latlng: null, airport: TOUSSUS, airspaces: [{}] }, recordingDeps([]));
    for (const [id, item] of byId(blind)) assert.equal(item.state, 'disabled', id);
  });
});

describe('actions météo remises par l’affichage météo', () => {
  // Module météo factice : couches affichées et niveau du vent.
  function fakeWeather({ layers = [], index = 0 } = {}) {
    const seen = { layers: [...layers], index, sets: [] };
    return {
      seen,
      getDisplayedWeatherLayers: () => [...seen.layers],
      setDisplayedWeatherLayers: (next) => {
        seen.sets.push([...next]);
        seen.layers = [...next];
      },
      weatherAltitudeChoices: () => ALTITUDES,
      getWeatherAltitudeIndex: () => seen.index,
      setWeatherAltitudeIndex: (value) => {
        seen.index = value;
      },
    };
  }

  test('une couche bascule comme sa case ; un niveau de vent masque, change ou affiche', () => {
    const cases = [
      // [libellé, état de départ, geste, couches attendues, niveau attendu]
      ['ajout des nuages', { layers: ['wind'] }, (deps) => deps.onWeatherLayer('cloud'), ['wind', 'cloud'], 0],
      ['retrait des nuages', { layers: ['cloud', 'wind'] }, (deps) => deps.onWeatherLayer('cloud'), ['wind'], 0],
      ['vent affiché à ce niveau : masqué', { layers: ['cloud', 'wind'], index: 3 }, (deps) => deps.onWeatherAltitude(3), ['cloud'], 3],
      ['vent affiché à un autre niveau : le niveau change', { layers: ['wind'], index: 3 }, (deps) => deps.onWeatherAltitude(0), ['wind'], 0],
      ['vent masqué : niveau et vent', { layers: ['cloud'], index: 0 }, (deps) => deps.onWeatherAltitude(3), ['cloud', 'wind'], 3],
    ];
    for (const [label, start, gesture, layers, index] of cases) {
      const weather = fakeWeather(start);
      gesture(weatherDependencies(weather, { weather: {} }));
      assert.deepEqual(weather.seen.layers, layers, label);
      assert.equal(weather.seen.index, index, label);
    }
    const deps = weatherDependencies(fakeWeather({ layers: ['wind'], index: 3 }), { weather: { viewActive: true, metarTafEnabled: true } });
    assert.deepEqual(deps.weather, { viewActive: true, metarTafActive: true, layers: ['wind'], altitudes: ALTITUDES, altitudeIndex: 3 });
    assert.deepEqual(weatherDependencies(null), {});
  });
});

describe('déclencheurs du menu contextuel', () => {
  let dom;
  let map;
  let opened;
  let probes;
  let timers;
  let menu;
  let bare;
  let open;

  // Horloge à la main : `advance(ms)` déclenche les minuteries échues.
  function manualTimers() {
    let now = 0;
    let next = 1;
    const pending = new Map();
    return {
      setTimeout: (fn, ms) => {
        pending.set(next, { fn, at: now + ms });
        return next++;
      },
      clearTimeout: (id) => pending.delete(id),
      advance(ms) {
        now += ms;
        for (const [id, timer] of [...pending]) {
          if (timer.at <= now) {
            pending.delete(id);
            timer.fn();
          }
        }
      },
    };
  }

  function fakeMap(container) {
    const handlers = new Map();
    return {
      getContainer: () => container,
      on: (type, fn) => handlers.set(type, fn),
      off: (type) => handlers.delete(type),
      fire: (type) => handlers.get(type)?.({ type }),
    };
  }

  function start({ probe = async (point) => ({ latlng: HERE, airport: null, airspaces: [] }), actions = {} } = {}) {
    menu = createMapContextMenu({
      map,
      timers,
      pageState: { weather: {} },
      actions: {
        probe: (point) => {
          probes.push(point);
          return probe(point);
        },
        isBareGesture: (event, options) => bare(event, options),
        open: (options) => {
          opened.push(options);
          open = true;
          return {};
        },
        isOpen: () => open,
        close: () => {
          open = false;
        },
        scale: () => 1,
        airportInfo: () => undefined,
        weather: () => null,
        ...actions,
      },
    });
  }

  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
  const rightClick = (init = {}) => {
    const event = new window.MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 210, clientY: 140, ...init });
    map.getContainer().dispatchEvent(event);
    return event;
  };
  const touch = (type, points) => {
    const event = new window.Event(type, { bubbles: true, cancelable: true });
    const list = points.map(([clientX, clientY]) => ({ clientX, clientY }));
    Object.defineProperty(event, 'touches', { value: type === 'touchend' ? [] : list });
    Object.defineProperty(event, 'changedTouches', { value: list });
    map.getContainer().dispatchEvent(event);
  };

  beforeEach(() => {
    dom = installDom({ html: '<div id="map"></div>' });
    setLanguage('fr', { persist: false });
    map = fakeMap(document.getElementById('map'));
    opened = [];
    probes = [];
    timers = manualTimers();
    bare = () => true;
    open = false;
  });

  afterEach(() => {
    menu?.destroy();
    dom.remove();
  });

  test('clic secondaire : Ctrl laissé au tracé, hors carte nue ignoré, sinon ouvert au point après le sondage', async () => {
    start();
    const withCtrl = rightClick({ ctrlKey: true });
    bare = () => false;
    const onChrome = rightClick();
    await settle();
    assert.deepEqual(probes, []);
    assert.equal(withCtrl.defaultPrevented, false);
    assert.equal(onChrome.defaultPrevented, false);

    bare = () => true;
    const onMap = rightClick();
    assert.equal(onMap.defaultPrevented, true);
    await settle();
    assert.deepEqual(probes, [{ x: 210, y: 140 }]);
    assert.equal(opened.length, 1);
    assert.deepEqual([opened[0].x, opened[0].y, opened[0].scale], [210, 140, 1]);
    assert.deepEqual(opened[0].items.map((item) => item.id), ['airfield', 'waypoint', 'airspace']);
    // Déjà ouvert : le menu du système n'est pas retenu, rien ne se rouvre.
    rightClick();
    await settle();
    assert.equal(opened.length, 1);
  });

  test('sans position, rien ; un mouvement pendant le sondage l’annule ; un mouvement ferme le menu', async () => {
    start({ probe: async () => ({ latlng: null, airport: null, airspaces: [] }) });
    rightClick();
    await settle();
    assert.equal(opened.length, 0);
    menu.destroy();

    let answer;
    start({ probe: () => new Promise((resolve) => { answer = resolve; }) });
    rightClick();
    map.fire('movestart');
    answer({ latlng: HERE, airport: null, airspaces: [] });
    await settle();
    assert.equal(opened.length, 0);

    for (const type of ['movestart', 'zoomstart']) {
      rightClick();
      answer({ latlng: HERE, airport: null, airspaces: [] });
      await settle();
      assert.equal(open, true, type);
      map.fire(type);
      assert.equal(open, false, type);
    }
  });

  test('appui long : 420 ms d’un seul doigt immobile sur la carte nue', async () => {
    start();
    const cases = [
      // [libellé, gestes après l'appui, ouvert ?]
      ['tenu 420 ms', [], true],
      ['bougé de 8 px', [['touchmove', [[106, 100]]], ['touchmove', [[100, 108]]]], true],
      ['bougé de plus de 8 px', [['touchmove', [[106, 106]]]], false],
      ['levé avant', [['touchend', [[100, 100]]]], false],
      ['annulé', [['touchcancel', [[100, 100]]]], false],
    ];
    for (const [label, gestures, expected] of cases) {
      opened.length = 0;
      probes.length = 0;
      open = false;
      touch('touchstart', [[100, 100]]);
      for (const [type, points] of gestures) touch(type, points);
      timers.advance(LONG_PRESS_MS - 1);
      assert.equal(probes.length, 0, `${label} : trop tôt`);
      timers.advance(1);
      await settle();
      assert.equal(opened.length, expected ? 1 : 0, label);
      if (expected) assert.deepEqual([opened[0].x, opened[0].y], [100, 100], label);
    }

    // Deux doigts, ou la poignée d'un point de route (son appui long le glisse) : rien.
    opened.length = 0;
    open = false;
    touch('touchstart', [[100, 100], [150, 150]]);
    bare = (event, options) => options?.allowWaypointHandle !== false;
    touch('touchstart', [[100, 100]]);
    timers.advance(LONG_PRESS_MS);
    await settle();
    assert.equal(opened.length, 0);
  });

  test('actions branchées : rôles, enregistrement, insertion, D-EVO au point pressé, fiche si présente, échelle mobile', async () => {
    const calls = [];
    const note = (name) => (...args) => calls.push([name, ...args]);
    const sheet = note('openAirportInfoPanel');
    start({
      probe: async () => ({ latlng: HERE, airport: TOUSSUS, airspaces: [{}] }),
      actions: {
        airportRoles: (position) => {
          calls.push(['roles', position]);
          return { arrival: true };
        },
        toggleRole: { departure: note('toggleDepartureAirport'), arrival: note('toggleArrivalAirport'), alternate: note('toggleAlternateAirport') },
        saveWaypoint: note('saveWaypoint'),
        insertRoutePoint: note('addRoutePoint'),
        openInspector: note('openAirspaceInspectorAt'),
        airportInfo: () => sheet,
        scale: () => MOBILE_SCALE,
      },
    });
    rightClick();
    await settle();
    assert.equal(opened[0].scale, 0.82);
    assert.deepEqual(calls, [['roles', { lat: 48.7519, lng: 2.1061 }]]);
    const items = byId(opened[0].items);
    assert.equal(items.get('airfield-arrival').state, 'active');
    const cases = [
      ['airfield-departure', ['toggleDepartureAirport', { lat: 48.7519, lng: 2.1061 }]],
      ['airfield-alternate', ['toggleAlternateAirport', { lat: 48.7519, lng: 2.1061 }]],
      ['airfield-info', ['openAirportInfoPanel', TOUSSUS]],
      ['waypoint-save', ['saveWaypoint', HERE]],
      ['waypoint-route', ['addRoutePoint', HERE]],
      ['airspace', ['openAirspaceInspectorAt', HERE, { x: 210, y: 140 }]],
    ];
    for (const [id, expected] of cases) {
      calls.length = 0;
      items.get(id).action();
      assert.deepEqual(calls, [expected], id);
    }
  });
});
