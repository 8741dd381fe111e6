import { afterEach, beforeEach, test } from 'node:test';
import assert from 'node:assert/strict';

import { t } from '../../src/js/i18n.js';
import { ERROR_HOLD_MS, FADE_MS, SHOW_DELAY_MS, createVacLoadingIndicator } from '../../src/js/vac/VacLoadingIndicator.js';
import { fakeClock } from '../support/fakeClock.js';
import { installDom } from '../support/dom.js';

const AVIGNON = { lat: 43.9073, lon: 4.9018 };

let dom;
let clock;
let created;
let indicator;

// Marqueur factice : l'élément que poserait la carte, avec le gabarit donné.
function createMarker(position, options) {
  const element = document.createElement('div');
  element.className = options.icon.className;
  element.innerHTML = options.icon.html;
  const marker = {
    position, options, element, removed: false,
    addTo() {
      document.body.append(element);
      return marker;
    },
    remove() {
      element.remove();
      marker.removed = true;
    },
    getElement: () => element,
  };
  created.push(marker);
  return marker;
}

beforeEach(() => {
  dom = installDom();
  clock = fakeClock();
  created = [];
  indicator = createVacLoadingIndicator({
    map: () => ({}), createMarker, setTimer: clock.setTimer, clearTimer: clock.clearTimer,
    nextFrame: (run) => clock.setTimer(run, 16),
  });
});
afterEach(() => dom.remove());

const markers = () => [...document.querySelectorAll('.vac-loading')];
const classesOf = (element) => ['is-shown', 'is-error', 'is-hidden'].filter((name) => element.classList.contains(name));

test('délais de la marque : cache rapide sans marque, échec rapide ambre, second échec discret', async () => {
  const cases = [
    { label: 'succès servi par le cache en 200 ms', settleAt: 200, options: { ok: true }, marker: false },
    { label: 'succès après 1 s', settleAt: 1000, options: { ok: true }, marker: true, holdMs: 0, error: false },
    { label: 'échec en 50 ms', settleAt: 50, options: { ok: false }, marker: true, holdMs: ERROR_HOLD_MS, error: true },
    { label: 'second échec, discret', settleAt: 1000, options: { ok: false, quiet: true }, marker: true, holdMs: 0, error: false },
    { label: 'second échec discret avant la marque', settleAt: 100, options: { ok: false, quiet: true }, marker: false },
  ];
  for (const { label, settleAt, options, marker, holdMs, error } of cases) {
    created = [];
    indicator.showVacLoading('LFMV', AVIGNON, 'LFMV');
    await clock.advance(settleAt);
    indicator.settleVacLoading('LFMV', options);
    await clock.advance(20);
    if (!marker) {
      assert.equal(created.length, 0, label);
      await clock.advance(SHOW_DELAY_MS + ERROR_HOLD_MS);
      assert.equal(created.length, 0, label);
      continue;
    }
    const [element] = markers();
    assert.ok(element, label);
    assert.equal(element.querySelector('.vac-loading-text').textContent, t(error ? 'vac.unavailable' : 'vac.loading'), label);
    assert.equal(element.classList.contains('is-error'), error, label);
    await clock.advance(Math.max(0, holdMs - 20) + 1);
    assert.deepEqual(classesOf(element).includes('is-shown'), false, `${label} : s’efface`);
    assert.equal(markers().length, 1, `${label} : encore là pendant le fondu`);
    await clock.advance(FADE_MS);
    assert.equal(markers().length, 0, `${label} : retirée après le fondu`);
  }
});

test('marque : 44 × 44 centrée, sans clic, libellé en texte ; une nouvelle demande remplace l’ancienne', async () => {
  indicator.showVacLoading('LFXX', AVIGNON, '<img src=x onerror="alert(1)">');
  await clock.advance(SHOW_DELAY_MS);
  const [marker] = created;
  assert.deepEqual(marker.position, [AVIGNON.lat, AVIGNON.lon]);
  assert.deepEqual([marker.options.icon.iconSize, marker.options.icon.iconAnchor, marker.options.interactive], [[44, 44], [22, 22], false]);
  const [element] = markers();
  assert.equal(element.querySelector('.vac-loading-code').textContent, '<img src=x onerror="alert(1)">');
  assert.equal(element.querySelector('img'), null);
  await clock.advance(16);
  assert.deepEqual(classesOf(element), ['is-shown']);

  indicator.showVacLoading('LFXX', AVIGNON, 'LFXX');
  assert.equal(marker.removed, true);
  assert.equal(markers().length, 0);
  indicator.showVacLoading('LFYY', { lat: Number.NaN, lon: 4 }, 'LFYY');
  await clock.advance(SHOW_DELAY_MS + 16);
  assert.deepEqual(markers().map((m) => m.querySelector('.vac-loading-code').textContent), ['LFXX']);
});

test('visibilité : cache et rend toutes les marques, y compris celles qui apparaissent ensuite', async () => {
  indicator.showVacLoading('A', AVIGNON, 'A');
  await clock.advance(SHOW_DELAY_MS + 16);
  indicator.setVacLoadingVisible(false);
  indicator.showVacLoading('B', { lat: 44, lon: 5 }, 'B');
  await clock.advance(SHOW_DELAY_MS + 16);
  assert.deepEqual(markers().map((m) => m.classList.contains('is-hidden')), [true, true]);
  indicator.setVacLoadingVisible(true);
  assert.deepEqual(markers().map((m) => m.classList.contains('is-hidden')), [false, false]);
});
