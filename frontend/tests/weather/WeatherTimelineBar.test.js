import assert from 'node:assert/strict';
import { afterEach, beforeEach, test } from 'node:test';

import { createWeatherTimelineBar } from '../../src/js/weather/WeatherTimelineBar.js';
import { installDom } from '../support/dom.js';
import { fakeClock } from '../support/fakeClock.js';

const T0 = Date.parse('2026-12-18T12:00:00Z');
const OPTIONS = [0, 1, 2, 3].map((h) => ({ timestamp: T0 + h * 3600e3, forecastHour: h }));

let dom;
let clock;
let asked;
let bar;

function setUp(callback) {
  asked = [];
  bar = createWeatherTimelineBar({
    clock: { now: clock.now, setTimeout: clock.setTimer, clearTimeout: clock.clearTimer },
  });
  bar.init({ onSelectIndex: callback ?? (async (index) => { asked.push(index); bar.render({ index }); }) });
  return bar.element();
}

const button = (name) => bar.element().querySelector(`.wx-timeline-${name}`);

beforeEach(() => {
  dom = installDom({ html: '<header style="height:46px"></header><div id="mapViewport"></div>' });
  clock = fakeClock(0);
});
afterEach(() => dom.remove());

test('barre cachée sans « visible » ou sans échéance ; créée une fois dans la zone de carte', () => {
  const element = setUp();
  assert.equal(element.parentElement.id, 'mapViewport');
  assert.equal(element.id, 'weatherTimeline');
  bar.render({ visible: false, options: OPTIONS });
  assert.equal(element.hidden, true);
  bar.render({ visible: true, options: [] });
  assert.equal(element.hidden, true);
  bar.init({ onSelectIndex: () => {} });
  assert.equal(document.querySelectorAll('.wx-timeline').length, 1);
});

test('précédent, suivant et remplissage de la progression', async () => {
  const element = setUp();
  bar.render({ visible: true, options: OPTIONS, index: 0, runTimestamp: T0 });
  assert.equal(element.hidden, false);
  assert.equal(button('prev').disabled, true);
  assert.equal(element.querySelector('.wx-timeline-progress-fill').style.width, '0%');
  for (let i = 0; i < 3; i += 1) {
    button('next').click();
    await clock.advance(0);
  }
  assert.deepEqual(asked, [1, 2, 3]);
  assert.equal(button('next').disabled, true);
  assert.equal(element.querySelector('.wx-timeline-progress-fill').style.width, '100%');
  bar.render({ index: 1 });
  assert.match(element.querySelector('.wx-timeline-progress-fill').style.width, /^33\.33/);
  assert.equal(element.querySelector('.wx-timeline-step').textContent, 'H+1');
  assert.equal(element.querySelector('.wx-timeline-utc').textContent, '13:00Z');
  assert.equal(element.querySelector('.wx-timeline-run-cycle').textContent, '12Z');
  assert.equal(element.querySelector('.wx-timeline-stale').hidden, true);
  bar.render({ obsolete: true });
  assert.equal(element.querySelector('.wx-timeline-stale').hidden, false);
  assert.ok(element.classList.contains('is-obsolete'));
  bar.render({ options: OPTIONS.slice(0, 1), index: 0 });
  assert.deepEqual(['prev', 'play', 'next'].map((name) => button(name).disabled), [true, true, true]);
});

test('lecture à 3 s par échéance sous une horloge injectée ; masquer la barre l’arrête', async () => {
  const element = setUp();
  bar.render({ visible: true, options: OPTIONS, index: 0 });
  button('play').click();
  await clock.advance(2900);
  assert.deepEqual(asked, [1]);
  assert.equal(bar.isPlaying(), true);
  assert.ok(button('play').classList.contains('is-playing'));
  await clock.advance(3 * 3000);
  assert.deepEqual(asked, [1, 2, 3, 0]);
  bar.render({ visible: false });
  assert.equal(bar.isPlaying(), false);
  assert.equal(element.hidden, true);
  await clock.advance(9000);
  assert.deepEqual(asked, [1, 2, 3, 0]);
});

test('un chargement plus long que le pas enchaîne sans attente ; un échec arrête la lecture', async () => {
  let calls = 0;
  setUp(async (index) => {
    calls += 1;
    asked.push(index);
    if (calls === 1) await new Promise((resolve) => clock.setTimer(resolve, 4000));
    if (calls === 2) throw new Error('tuiles absentes');
    bar.render({ index });
  });
  bar.render({ visible: true, options: OPTIONS, index: 0 });
  button('play').click();
  await clock.advance(4000);
  assert.deepEqual(asked, [1, 2], 'le pas suivant part dès la fin du chargement lent');
  assert.equal(bar.isPlaying(), false);
});
