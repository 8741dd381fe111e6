// Panneau des instruments de vol : vitesse sol et route sur ordinateur ; sur la disposition tactile,
// bande de caps avec directeur, vitesse, altitude, destination et fréquences des zones. Les
// éléments sont cherchés une fois à la construction ; la bande réutilise ses 25 graduations.

import { t } from '../i18n.js';
import { escapeHtml } from '../utils/html.js';
import { buildHeadingTapeModel, DOUBLE_TAP_MS, gestureTimeMs } from './FlightInstruments.js';

export const HEADING_TAPE_RADIUS = 12;
const DEFAULT_TAPE_STEP_PX = 52;
const DEFAULT_DIRECTOR_STEP_PX = 34;
// Un double clic qui suit de près une bascule au toucher est le même geste, compté une fois.
const DOUBLE_CLICK_AFTER_TAP_MS = 600;

function node(tag, { id, className, text, attrs } = {}) {
  const element = document.createElement(tag);
  if (id) element.id = id;
  if (className) element.className = className;
  if (text !== undefined) element.textContent = text;
  for (const [name, value] of Object.entries(attrs ?? {})) element.setAttribute(name, value);
  return element;
}

// Double appui (deux relâchers en 420 ms), Entrée ou Espace : `action()`.
function bindDoubleTap(element, action) {
  let lastUp = -Infinity;
  element.addEventListener('pointerup', (event) => {
    const at = gestureTimeMs(event);
    if (at - lastUp <= DOUBLE_TAP_MS) {
      lastUp = -Infinity;
      event.preventDefault();
      action('tap', event);
    } else {
      lastUp = at;
    }
  });
  element.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter' && event.key !== ' ') return;
    event.preventDefault();
    action('key');
  });
}

function readout(id, unit, className) {
  const box = node('div', { className: `fh-readout ${className}` });
  box.append(node('span', { id, className: 'fh-value', text: '--' }), node('span', { className: 'fh-unit', text: unit }));
  return box;
}

export function createFlightHud({ mobile, headingModeLetter = 'M', onToggleHeadingMode, onStepDestination, onOpenDirectTo }) {
  const root = node('div', { id: 'flightHud' });
  const hud = { root, mobile, elements: {}, tape: null, zoneRows: [], zoneExpanded: true };
  const el = hud.elements;
  if (!mobile) {
    root.className = 'flight-hud';
    const gs = node('span', { className: 'fh-item' });
    gs.append(node('span', { id: 'fhGs', className: 'fh-value', text: '--' }), node('span', { className: 'fh-unit', text: 'kt' }));
    const trk = node('span', { className: 'fh-item' });
    trk.append(node('span', { id: 'fhTrk', className: 'fh-value', text: '---' }), node('span', { className: 'fh-unit', text: '°' }));
    root.append(gs, node('span', { className: 'fh-sep', attrs: { 'aria-hidden': 'true' } }), trk);
    el.gs = gs.firstChild;
    el.trk = trk.firstChild;
    return hud;
  }

  root.className = 'flight-hud-mobile';
  root.setAttribute('role', 'status');
  root.setAttribute('aria-label', t('flight.hud.label'));

  const heading = node('div', { className: 'fh-heading', attrs: { role: 'button', tabindex: '0', 'aria-label': t('flight.hud.headingMode') } });
  const scale = node('div', { id: 'fhHeadingScale', className: 'fh-heading-scale' });
  const slots = [];
  for (let index = -HEADING_TAPE_RADIUS; index <= HEADING_TAPE_RADIUS; index += 1) {
    const tick = node('span', { className: 'flight-heading-tick' });
    tick.style.setProperty('--tick-index', String(index));
    const label = node('span', { className: 'flight-heading-label' });
    tick.append(label);
    scale.append(tick);
    slots.push({ tick, label });
  }
  const director = node('div', { id: 'fhDirector', className: 'fh-director', attrs: { 'aria-hidden': 'true' } });
  const index = node('div', { className: 'fh-heading-index', attrs: { 'aria-hidden': 'true' } });
  const current = node('div', { className: 'fh-heading-readout' });
  current.append(
    node('span', { id: 'fhTrk', className: 'fh-value', text: '---' }),
    node('span', { className: 'fh-deg', text: '°' }),
    node('span', { id: 'fhHeadingMode', className: 'fh-mode', text: headingModeLetter }),
  );
  heading.append(scale, director, index, current);

  const gs = readout('fhGs', 'KT', 'fh-gs');
  const alt = readout('fhAlt', 'FT', 'fh-alt');

  const dest = node('div', { className: 'fh-dest' });
  const next = node('button', { className: 'fh-dest-step fh-dest-next', attrs: { type: 'button', 'aria-label': t('flight.hud.destNext') } });
  const prev = node('button', { className: 'fh-dest-step fh-dest-prev', attrs: { type: 'button', 'aria-label': t('flight.hud.destPrev') } });
  const destReadout = node('div', { className: 'fh-dest-readout' });
  const direct = node('span', { className: 'fh-dest-direct', text: 'D→' });
  const ident = node('span', { id: 'fhDest', className: 'fh-dest-ident', text: '--', attrs: { role: 'button', tabindex: '0', 'aria-label': t('flight.hud.directTo') } });
  const distance = node('span', { className: 'fh-dest-distance' });
  distance.append(node('span', { id: 'fhDestDistance', text: '--' }), node('span', { className: 'fh-unit', text: 'NM' }));
  const frequency = node('span', { id: 'fhDestFrequency', className: 'fh-dest-frequency' });
  frequency.hidden = true;
  destReadout.append(direct, ident, distance, frequency);
  dest.append(next, destReadout, prev);

  const zones = node('div', { className: 'fh-zones' });
  const zoneButton = node('button', { id: 'fhZoneFrequencies', className: 'fh-zone-button', text: 'FREQ', attrs: { type: 'button', 'aria-expanded': 'true' } });
  const zoneList = node('div', { id: 'fhZoneFrequencyList', className: 'fh-zone-list' });
  zoneList.innerHTML = '<span class="fh-zone-empty">--</span>';
  zones.append(zoneButton, zoneList);
  zoneButton.addEventListener('click', () => {
    hud.zoneExpanded = !hud.zoneExpanded;
    zoneButton.setAttribute('aria-expanded', String(hud.zoneExpanded));
    zones.classList.toggle('collapsed', !hud.zoneExpanded);
  });

  root.append(heading, gs, alt, dest, zones);
  Object.assign(el, {
    heading, scale, director, trk: current.firstChild, mode: current.querySelector('#fhHeadingMode'),
    gs: gs.querySelector('#fhGs'), alt: alt.querySelector('#fhAlt'), dest: ident, destDirect: direct,
    destDistance: distance.firstChild, destFrequency: frequency, zoneList,
  });
  hud.tape = { slots, base: null, stepPx: null };

  // Bascule vrai ⇄ magnétique : double appui, double clic (sauf juste après un double appui), touche.
  let lastTapToggle = -Infinity;
  bindDoubleTap(heading, (how, event) => {
    if (how === 'tap') lastTapToggle = gestureTimeMs(event);
    onToggleHeadingMode?.();
  });
  heading.addEventListener('dblclick', (event) => {
    if (gestureTimeMs(event) - lastTapToggle < DOUBLE_CLICK_AFTER_TAP_MS) return;
    onToggleHeadingMode?.();
  });
  bindDoubleTap(next, () => onStepDestination?.(1));
  bindDoubleTap(prev, () => onStepDestination?.(-1));
  bindDoubleTap(ident, () => onOpenDirectTo?.());
  return hud;
}

function cssPixels(element, name, fallback) {
  try {
    const value = Number.parseFloat(getComputedStyle(element).getPropertyValue(name));
    return Number.isFinite(value) && value > 0 ? value : fallback;
  } catch {
    return fallback;
  }
}

// Pas de la bande, relu après un redimensionnement (`forgetHudMeasures`).
export function headingTapeStep(hud) {
  if (!hud?.tape) return DEFAULT_DIRECTOR_STEP_PX;
  if (hud.tape.stepPx === null) hud.tape.stepPx = cssPixels(hud.elements.scale, '--heading-step', DEFAULT_TAPE_STEP_PX);
  return hud.tape.stepPx;
}

export function directorStep(hud) {
  return hud?.tape ? headingTapeStep(hud) : DEFAULT_DIRECTOR_STEP_PX;
}

export function forgetHudMeasures(hud) {
  if (hud?.tape) hud.tape.stepPx = null;
}

export function drawHeadingTape(hud, headingDeg) {
  if (!hud?.tape || !Number.isFinite(headingDeg)) return;
  const model = buildHeadingTapeModel(headingDeg, HEADING_TAPE_RADIUS);
  const { scale } = hud.elements;
  const step = headingTapeStep(hud);
  const rebased = model.base !== hud.tape.base;
  if (rebased) {
    model.ticks.forEach((tick, i) => {
      const slot = hud.tape.slots[i];
      slot.tick.classList.toggle('major', tick.major);
      slot.label.textContent = tick.label;
    });
    hud.tape.base = model.base;
    // Le recentrage sur une nouvelle base ne s'anime pas.
    scale.style.transition = 'none';
  }
  scale.style.transform = `translateX(${(-model.residual * step) / 5}px)`;
  if (rebased) {
    requestAnimationFrame(() => {
      scale.style.transition = '';
    });
  }
}

export function drawDirector(hud, model) {
  const director = hud?.elements?.director;
  if (!director) return;
  const visible = Boolean(model?.visible);
  director.classList.toggle('visible', visible);
  director.classList.toggle('saturated', visible && model.saturated);
  director.classList.toggle('left', visible && model.saturated && model.direction < 0);
  director.classList.toggle('right', visible && model.saturated && model.direction > 0);
  director.style.setProperty('--director-offset', `${visible ? model.offset : 0}px`);
}

export function drawZoneFrequencies(hud, rows) {
  const list = hud?.elements?.zoneList;
  if (!list) return;
  const key = JSON.stringify(rows ?? []);
  if (hud.zoneRowsKey === key) return;
  hud.zoneRowsKey = key;
  list.innerHTML = rows?.length
    ? rows.map((row) => `<span class="fh-zone-row"><small>${escapeHtml(row.label)}</small><strong>${escapeHtml(row.value)}</strong></span>`).join('')
    : '<span class="fh-zone-empty">--</span>';
}

export function drawDestination(hud, { ident, distance, frequency, direct }) {
  const el = hud?.elements;
  if (!el?.dest) return;
  el.dest.textContent = ident;
  el.dest.classList.toggle('direct', Boolean(direct));
  el.destDirect.hidden = !direct;
  el.destDistance.textContent = distance;
  el.destFrequency.textContent = frequency ? `TWR ${frequency}` : '';
  el.destFrequency.hidden = !frequency;
}
