// Barre des échéances au-dessus de la carte : run ECMWF, validité de l'échéance affichée,
// précédente / lecture / suivante, badge d'un run dépassé. La lecture avance d'une échéance
// toutes les 3 s, attente du chargement comprise.

import { getDateLocale, t } from '../i18n.js';
import { formatForecastValidity, formatWeatherRunLabel, weatherRunObsoleteAt } from './WeatherRunStatus.js';

export const WEATHER_TIMELINE_STEP_MS = 3000;

const ICONS = {
  prev: 'M15 6l-6 6 6 6',
  next: 'M9 6l6 6-6 6',
  play: 'M8 5v14l11-7z',
  pause: 'M7 5h4v14H7zM13 5h4v14h-4z',
};

const DEFAULT_CLOCK = {
  now: () => Date.now(),
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (id) => globalThis.clearTimeout(id),
};

export function createWeatherTimelineBar({ document: givenDocument = null, clock = DEFAULT_CLOCK } = {}) {
  const doc = () => givenDocument ?? globalThis.document;
  let bar = null;
  let onSelectIndex = null;
  let model = { visible: false, options: [], index: 0, runTimestamp: null, obsolete: false, busy: false };
  let playing = false;
  let token = 0;
  let waitTimer = null;
  const parts = {};

  function icon(name) {
    const d = doc();
    const svg = d.createElementNS('http://www.w3.org/2000/svg', 'svg');
    svg.setAttribute('viewBox', '0 0 24 24');
    svg.setAttribute('aria-hidden', 'true');
    const path = d.createElementNS('http://www.w3.org/2000/svg', 'path');
    path.setAttribute('d', ICONS[name]);
    svg.append(path);
    return svg;
  }

  function element(tag, className, parent) {
    const node = doc().createElement(tag);
    if (className) node.className = className;
    parent?.append(node);
    return node;
  }

  function build() {
    const d = doc();
    bar = element('div', 'wx-timeline');
    bar.id = 'weatherTimeline';
    bar.hidden = true;
    bar.setAttribute('role', 'group');
    const run = element('div', 'wx-timeline-run', bar);
    parts.runTag = element('span', 'wx-timeline-run-tag', run);
    parts.runCycle = element('span', 'wx-timeline-run-cycle', run);
    parts.runDate = element('span', 'wx-timeline-run-date', run);
    parts.stale = element('span', 'wx-timeline-stale', run);
    parts.stale.hidden = true;
    const validity = element('div', 'wx-timeline-validity', bar);
    parts.day = element('span', 'wx-timeline-day', validity);
    parts.local = element('span', 'wx-timeline-local', validity);
    parts.utc = element('span', 'wx-timeline-utc', validity);
    const controls = element('div', 'wx-timeline-controls', bar);
    for (const name of ['prev', 'play', 'next']) {
      const button = element('button', `wx-timeline-btn wx-timeline-${name}`, controls);
      button.type = 'button';
      button.dataset.timelineAction = name;
      button.append(icon(name));
      parts[name] = button;
    }
    parts.step = element('span', 'wx-timeline-step', controls);
    const progress = element('div', 'wx-timeline-progress', bar);
    parts.fill = element('div', 'wx-timeline-progress-fill', progress);
    parts.prev.addEventListener('click', () => step(-1));
    parts.next.addEventListener('click', () => step(1));
    parts.play.addEventListener('click', () => (playing ? stop() : play()));
    // Les gestes sur la barre ne passent pas à la carte.
    for (const type of ['pointerdown', 'dblclick', 'wheel']) bar.addEventListener(type, (event) => event.stopPropagation());
    (d.getElementById('mapViewport') ?? d.body).append(bar);
    followHeader();
  }

  function followHeader() {
    const header = doc().querySelector('header');
    const place = () => {
      const height = header?.getBoundingClientRect?.().height ?? 0;
      bar.style.setProperty('--wx-timeline-top', `${Math.round(height + 6)}px`);
    };
    place();
    if (header && typeof globalThis.ResizeObserver === 'function') new globalThis.ResizeObserver(place).observe(header);
  }

  const count = () => model.options.length;

  function ask(index) {
    return Promise.resolve().then(() => onSelectIndex?.(index));
  }

  function step(delta) {
    stop();
    if (count() === 0) return;
    const next = Math.min(count() - 1, Math.max(0, model.index + delta));
    if (next === model.index) return;
    ask(next).catch(() => {});
  }

  function stop() {
    if (waitTimer !== null) clock.clearTimeout(waitTimer);
    waitTimer = null;
    token += 1;
    if (playing) {
      playing = false;
      if (bar) paint();
    }
  }

  function wait(ms) {
    return new Promise((resolve) => {
      waitTimer = clock.setTimeout(() => {
        waitTimer = null;
        resolve();
      }, ms);
    });
  }

  async function loop(mine) {
    while (mine === token) {
      const started = clock.now();
      const next = (model.index + 1) % count();
      try {
        await ask(next);
      } catch {
        if (mine === token) stop();
        return;
      }
      if (mine !== token) return;
      model.index = next;
      const rest = WEATHER_TIMELINE_STEP_MS - (clock.now() - started);
      if (rest > 0) await wait(rest);
    }
  }

  function play() {
    if (count() < 2) return;
    stop();
    playing = true;
    paint();
    loop(token);
  }

  function paint() {
    const locale = getDateLocale();
    const total = count();
    const option = model.options[model.index];
    bar.hidden = !(model.visible && total > 0);
    bar.classList.toggle('is-busy', Boolean(model.busy));
    bar.classList.toggle('is-obsolete', Boolean(model.obsolete));
    bar.setAttribute('aria-label', t('weather.timeline.aria'));
    const validity = formatForecastValidity(option?.timestamp ?? null, locale);
    parts.day.textContent = validity.day;
    parts.day.title = validity.full ? `${validity.full} · ${validity.utcTime}` : '';
    parts.local.textContent = validity.localTime;
    parts.utc.textContent = validity.utcTime;
    parts.step.textContent = Number.isFinite(option?.forecastHour) ? `H+${Math.max(0, option.forecastHour)}` : '';
    parts.fill.style.width = `${total > 1 ? (model.index / (total - 1)) * 100 : 100}%`;
    const run = formatWeatherRunLabel(model.runTimestamp, locale);
    parts.runTag.textContent = t('weather.timeline.runLabel');
    parts.runCycle.textContent = run.cycle;
    parts.runDate.textContent = run.date ? `· ${run.date}` : '';
    parts.stale.hidden = !model.obsolete;
    parts.stale.textContent = t('weather.timeline.stale');
    const since = weatherRunObsoleteAt(model.runTimestamp);
    parts.stale.title = t('weather.timeline.staleTitle', {
      run: `${run.cycle} ${run.date}`.trim(),
      since: since === null ? '' : new Intl.DateTimeFormat(locale, {
        weekday: 'short', day: 'numeric', hour: '2-digit', minute: '2-digit', hourCycle: 'h23',
      }).format(new Date(since)),
    });
    const few = total < 2;
    parts.prev.disabled = few || model.index <= 0;
    parts.next.disabled = few || model.index >= total - 1;
    parts.play.disabled = few;
    parts.prev.title = t('weather.timeline.prev');
    parts.next.title = t('weather.timeline.next');
    parts.play.title = t(playing ? 'weather.timeline.pause' : 'weather.timeline.play');
    parts.play.setAttribute('aria-label', parts.play.title);
    parts.play.classList.toggle('is-playing', playing);
    parts.play.setAttribute('aria-pressed', String(playing));
    parts.play.replaceChildren(icon(playing ? 'pause' : 'play'));
  }

  function render(next = {}) {
    if (!bar) return;
    model = { ...model, ...next };
    model.options = Array.isArray(model.options) ? model.options : [];
    const last = Math.max(0, model.options.length - 1);
    const index = Number(model.index);
    model.index = Math.min(last, Math.max(0, Number.isFinite(index) ? Math.round(index) : 0));
    if (!(model.visible && model.options.length > 0)) stop();
    paint();
  }

  return {
    init({ onSelectIndex: callback } = {}) {
      onSelectIndex = typeof callback === 'function' ? callback : null;
      if (!bar) build();
      return bar;
    },
    render,
    isPlaying: () => playing,
    stop,
    element: () => bar,
  };
}

const timeline = createWeatherTimelineBar();

export function initWeatherTimelineBar(options) {
  return timeline.init(options);
}

export function renderWeatherTimelineBar(model) {
  timeline.render(model);
}

export function isWeatherTimelinePlaying() {
  return timeline.isPlaying();
}

export function stopWeatherTimelinePlayback() {
  timeline.stop();
}
