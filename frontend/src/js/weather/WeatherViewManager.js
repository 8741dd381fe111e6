// Vue météo : un fond parmi les autres. Elle remplace le fond par le style météo, masque les
// surcouches, montre nuages, isobares et vent, et rend exactement l'état d'avant quand le pilote
// choisit une autre carte.

import { t } from '../i18n.js';
import { DEFAULT_MAP_SOURCE } from '../map/MapSources.js';
import { setMapSource } from '../map/MapSourceSwitcher.js';
import { getEnabledOverlayKeys, setEnabledOverlayKeys } from '../map/VectorOverlayManager.js';
import { state } from '../state.js';
import { getDisplayedWeatherLayers, setDisplayedWeatherLayers } from './EcmwfWeatherManager.js';

export const WEATHER_VIEW_SOURCE = 'weather';
export const WEATHER_VIEW_LAYERS = Object.freeze(['cloud', 'isobars', 'wind']);

const DEFAULT_DEPS = {
  setMapSource, getEnabledOverlayKeys, setEnabledOverlayKeys, getDisplayedWeatherLayers, setDisplayedWeatherLayers,
  document: () => globalThis.document,
};

export function createWeatherViewManager(overrides = {}) {
  const deps = { ...DEFAULT_DEPS, ...overrides };
  const weather = () => state.weather;

  function refreshWeatherViewButton() {
    const button = deps.document()?.getElementById('weatherViewBtn');
    if (!button) return;
    button.textContent = t('weather.view.label');
    button.title = t('weather.view.title');
    button.setAttribute('aria-label', t('weather.view.title'));
    button.classList.toggle('active', Boolean(weather().viewActive));
    button.setAttribute('aria-pressed', String(Boolean(weather().viewActive)));
    button.disabled = Boolean(weather().viewSwitching);
  }

  async function switching(task) {
    weather().viewSwitching = true;
    refreshWeatherViewButton();
    try {
      return await task();
    } finally {
      weather().viewSwitching = false;
      refreshWeatherViewButton();
    }
  }

  async function restore(snapshot) {
    await deps.setEnabledOverlayKeys(snapshot?.overlayKeys ?? [], { persist: false });
    await deps.setDisplayedWeatherLayers(snapshot?.weatherLayers ?? [], { persist: false });
  }

  async function enter() {
    const snapshot = {
      mapSource: state.mapSource ?? null,
      overlayKeys: [...(deps.getEnabledOverlayKeys() ?? [])],
      weatherLayers: [...deps.getDisplayedWeatherLayers()],
    };
    const shown = await deps.setMapSource(WEATHER_VIEW_SOURCE, { persist: false });
    if (!shown) return false;
    weather().viewSnapshot = snapshot;
    weather().viewActive = true;
    await deps.setEnabledOverlayKeys([], { persist: false });
    await deps.setDisplayedWeatherLayers([...WEATHER_VIEW_LAYERS], { persist: false });
    return true;
  }

  async function leave(source) {
    const snapshot = weather().viewSnapshot;
    const back = source ?? (snapshot?.mapSource && snapshot.mapSource !== WEATHER_VIEW_SOURCE ? snapshot.mapSource : DEFAULT_MAP_SOURCE);
    const shown = await deps.setMapSource(back, source ? {} : { persist: false });
    if (source && !shown) return false;
    await restore(snapshot);
    weather().viewActive = false;
    weather().viewSnapshot = null;
    return shown;
  }

  async function setWeatherViewActive(active) {
    if (weather().viewSwitching) return false;
    if (Boolean(active) === Boolean(weather().viewActive)) return Boolean(active);
    return switching(() => (active ? enter() : leave(null)));
  }

  // Point d'entrée de tous les boutons de fond.
  async function selectMapSource(source, options = {}) {
    if (weather().viewSwitching) return false;
    if (!weather().viewActive || source === WEATHER_VIEW_SOURCE) return deps.setMapSource(source, options);
    return switching(() => leave(source));
  }

  const toggleWeatherView = () => setWeatherViewActive(!weather().viewActive);
  const activateWeatherView = () => (weather().viewActive ? Promise.resolve(true) : setWeatherViewActive(true));

  function initWeatherView() {
    const d = deps.document();
    d?.getElementById('weatherViewBtn')?.addEventListener('click', () => activateWeatherView());
    d?.addEventListener('ventrel:language-changed', refreshWeatherViewButton);
    refreshWeatherViewButton();
  }

  return { initWeatherView, selectMapSource, setWeatherViewActive, toggleWeatherView, activateWeatherView, refreshWeatherViewButton };
}

const view = createWeatherViewManager();

export const {
  initWeatherView, selectMapSource, setWeatherViewActive, toggleWeatherView, activateWeatherView, refreshWeatherViewButton,
} = view;
