import { afterEach, beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { installDom, pageMarkup } from '../support/dom.js';

const dom = installDom({ html: pageMarkup('dataUpdateToast') });
const {
  createDataUpdateNotifier, MIDCYCLE_RECHECK_MS, PREF_KEY, RECHECK_INTERVAL_MS, SIGNATURE_KEY,
} = await import('../../src/js/data/DataUpdateNotifier.js');
const { updateSignature } = await import('../../src/js/data/GeojsonDataManager.js');
const { setLanguage } = await import('../../src/js/i18n.js');

// Premier jour du cycle 2608.
const CYCLE_2608_MS = Date.UTC(2026, 7, 6);
const CYCLE_2609_MS = Date.UTC(2026, 8, 3);
const HOUR_MS = 3_600_000;
const NBSP = '\u00a0';

const toast = () => document.getElementById('dataUpdateToast');
const toastText = () => document.getElementById('dataUpdateToastText').textContent;
const summaryFor = (countries, { data = countries, map = [], size = 0, signature } = {}) => ({
  countries, data, map, size, signature,
});

// Horloge, minuteries, préférences et gestionnaire des données de substitution.
function harness({ prefs = {}, inspections = [] } = {}) {
  const world = { nowMs: CYCLE_2608_MS, prefs: { ...prefs }, inspected: 0, started: 0, timeouts: [], intervals: [], frames: [] };
  const queue = [...inspections];
  const notifier = createDataUpdateNotifier({
    now: () => world.nowMs,
    timers: {
      setTimeout: (callback, delayMs) => world.timeouts.push({ callback, delayMs }),
      setInterval: (callback, delayMs) => world.intervals.push({ callback, delayMs }),
    },
    requestFrame: (callback) => world.frames.push(callback),
    inspect: async () => {
      world.inspected += 1;
      return queue.length > 1 ? queue.shift() : queue[0] ?? null;
    },
    startUpdates: async () => { world.started += 1; },
    readPrefs: () => world.prefs,
    writePrefs: async (patch) => { world.prefs = { ...world.prefs, ...patch }; },
  });
  return { world, notifier, check: (options) => notifier.checkForCycleUpdates(options) };
}

function resetToast() {
  toast().hidden = true;
  toast().classList.remove('is-visible');
  document.getElementById('dataUpdateToastText').textContent = '';
}

describe('rappel de mise à jour des données', () => {
  beforeEach(() => {
    setLanguage('fr', { persist: false });
    resetToast();
  });
  afterEach(() => setLanguage('fr', { persist: false }));

  test('texte du bandeau', () => {
    const { notifier } = harness();
    const cases = [
      {
        label: 'données de deux pays, avec taille',
        summary: summaryFor(['FR', 'BE'], { size: 4_200_000 }),
        text: `Cycle AIRAC 2608 : de nouvelles données aéronautiques sont disponibles pour France, Belgique (4,2${NBSP}Mo).`,
      },
      {
        label: 'carte seule',
        summary: summaryFor(['FR'], { data: [], map: ['FR'], size: 0 }),
        text: 'Cycle AIRAC 2608 : une nouvelle carte est disponible pour France.',
      },
      {
        label: 'données et cartes',
        summary: summaryFor(['FR', 'CH'], { data: ['FR'], map: ['CH'], size: 500_000_000 }),
        text: `Cycle AIRAC 2608 : de nouvelles données et cartes sont disponibles pour France, Suisse (500${NBSP}Mo).`,
      },
    ];
    for (const { label, summary, text } of cases) assert.equal(notifier.updateMessage('2608', summary), text, label);
    setLanguage('en', { persist: false });
    assert.equal(notifier.updateMessage('2608', summaryFor(['FR'], { size: 3_400_000 })),
      `AIRAC cycle 2608: new aeronautical data is available for France (3.4${NBSP}Mo).`);
  });

  test('signature des descriptions de pays', () => {
    const cases = [
      { label: 'données seules', infos: [{ country: 'FR', needsData: true, dataVersion: '2608' }], signature: 'FR:data=2608:' },
      {
        label: 'trié, carte sans version',
        infos: [{ country: 'FR', needsMap: true }, { country: 'BE', needsData: true, dataVersion: '2608', needsMap: true, mapVersion: 'v3' }],
        signature: 'BE:data=2608:map=v3|FR::map=?',
      },
      { label: 'rien', infos: [], signature: '' },
    ];
    for (const { label, infos, signature } of cases) assert.equal(updateSignature(infos), signature, label);
  });

  test('une proposition par cycle et par signature, sous l’horloge injectée', async () => {
    // Chaque pas : heures écoulées depuis le début, résultat attendu (bandeau, interrogation).
    const scenarios = [
      {
        label: 'même signature déjà traitée dans le cycle',
        prefs: { [PREF_KEY]: '2608', [SIGNATURE_KEY]: 'FR:data=2608:aaa:' },
        inspections: [summaryFor(['FR'], { signature: 'FR:data=2608:aaa:' })],
        steps: [{ atH: 0, toast: false, inspected: 1 }],
      },
      {
        label: 'rien à mettre à jour dans un cycle traité : six heures entre deux interrogations',
        prefs: { [PREF_KEY]: '2608', [SIGNATURE_KEY]: '' },
        inspections: [summaryFor([])],
        steps: [{ atH: 0, toast: false, inspected: 1 }, { atH: 1, toast: false, inspected: 1 }, { atH: 6, toast: false, inspected: 2 }],
      },
      {
        label: 'rien à mettre à jour dans un nouveau cycle : cycle retenu, l’espacement part du deuxième examen',
        prefs: { [PREF_KEY]: '2607' },
        inspections: [summaryFor([])],
        steps: [
          { atH: 0, toast: false, inspected: 1, stored: ['2608', ''] },
          { atH: 0, toast: false, inspected: 2 },
          { atH: 0, toast: false, inspected: 2 },
        ],
      },
      {
        label: 'examen impossible : rien de retenu, l’heure suivante réessaie',
        prefs: { [PREF_KEY]: '2607' },
        inspections: [null],
        steps: [{ atH: 0, toast: false, inspected: 1, stored: ['2607', undefined] }, { atH: 0, toast: false, inspected: 2 }],
      },
    ];
    for (const { label, prefs, inspections, steps } of scenarios) {
      resetToast();
      const { world, check } = harness({ prefs, inspections });
      for (const [index, step] of steps.entries()) {
        world.nowMs = CYCLE_2608_MS + step.atH * HOUR_MS;
        await check();
        const where = `${label}, pas ${index + 1}`;
        assert.equal(toast().hidden, !step.toast, where);
        assert.equal(world.inspected, step.inspected, where);
        if (step.stored) assert.deepEqual([world.prefs[PREF_KEY], world.prefs[SIGNATURE_KEY]], step.stored, where);
      }
    }
  });

  test('boutons du bandeau câblés par l’initialisation, premier examen après le délai puis chaque heure', async () => {
    const inspections = [
      summaryFor(['FR'], { size: 3_400_000, signature: 'FR:data=2608:bbb:' }),
      summaryFor(['FR'], { size: 3_400_000, signature: 'FR:data=2608:bbb:' }),
      summaryFor(['FR'], { signature: 'FR:data=2608:ccc:' }),
    ];
    const { world, notifier, check } = harness({ prefs: { [PREF_KEY]: '2608', [SIGNATURE_KEY]: '' }, inspections });
    notifier.initDataUpdateNotifier({ startDelayMs: 4000 });
    assert.deepEqual(world.timeouts.map(({ delayMs }) => delayMs), [4000]);
    world.timeouts[0].callback();
    assert.deepEqual(world.intervals.map(({ delayMs }) => delayMs), [RECHECK_INTERVAL_MS]);
    await new Promise((resolve) => setImmediate(resolve));
    assert.equal(toast().hidden, false);
    assert.equal(toast().classList.contains('is-visible'), false, 'la classe attend une image');
    world.frames.shift()();
    assert.equal(toast().classList.contains('is-visible'), true);
    assert.equal(toastText(), `Cycle AIRAC 2608 : de nouvelles données aéronautiques sont disponibles pour France (3,4${NBSP}Mo).`);

    document.getElementById('dataUpdateToastLater').click();
    await new Promise((resolve) => setImmediate(resolve));
    assert.equal(toast().hidden, true);
    assert.equal(toast().classList.contains('is-visible'), false);
    assert.deepEqual([world.prefs[PREF_KEY], world.prefs[SIGNATURE_KEY]], ['2608', 'FR:data=2608:bbb:']);

    world.nowMs += MIDCYCLE_RECHECK_MS;
    assert.equal(await check(), null, 'même signature six heures après');
    assert.equal(toast().hidden, true);
    world.nowMs += MIDCYCLE_RECHECK_MS;
    assert.equal((await check()).signature, 'FR:data=2608:ccc:');
    assert.equal(toast().hidden, false);
    assert.equal(world.started, 0);
  });

  test('« Plus tard » dans un nouveau cycle : muet jusqu’au cycle suivant ; « Mettre à jour » lance la mise à jour', async () => {
    const offer = summaryFor(['FR'], { signature: 'FR:data=2608:' });
    const { world, notifier, check } = harness({ prefs: { [PREF_KEY]: '2607' }, inspections: [offer] });
    notifier.initDataUpdateNotifier({ startDelayMs: 0 });
    await check();
    assert.equal(toast().hidden, false);
    document.getElementById('dataUpdateToastLater').click();
    await new Promise((resolve) => setImmediate(resolve));
    assert.equal(world.prefs[PREF_KEY], '2608');
    assert.equal(await check(), null, 'même offre, aussitôt après');
    assert.equal(world.inspected, 2, 'la distribution est quand même interrogée');
    assert.equal(toast().hidden, true);

    world.nowMs = CYCLE_2609_MS;
    assert.ok(await check());
    assert.equal(toast().hidden, false);
    document.getElementById('dataUpdateToastApply').click();
    await new Promise((resolve) => setImmediate(resolve));
    assert.equal(toast().hidden, true);
    assert.equal(world.prefs[PREF_KEY], '2609');
    assert.equal(world.started, 1);
  });

  test('un examen en cours fait taire le suivant ; une erreur est un avertissement', async () => {
    let release;
    const notifier = createDataUpdateNotifier({
      now: () => CYCLE_2608_MS,
      inspect: () => new Promise((resolve) => { release = resolve; }),
      readPrefs: () => ({}),
      writePrefs: async () => {},
    });
    const first = notifier.checkForCycleUpdates();
    assert.equal(await notifier.checkForCycleUpdates({ force: true }), null);
    release(summaryFor([]));
    assert.deepEqual((await first).countries, []);

    const warnings = [];
    const originalWarn = console.warn;
    console.warn = (...args) => warnings.push(args.join(' '));
    try {
      const failing = createDataUpdateNotifier({
        now: () => CYCLE_2608_MS,
        inspect: async () => { throw new Error('panne'); },
        readPrefs: () => null,
        writePrefs: async () => {},
      });
      assert.equal(await failing.checkForCycleUpdates(), null);
      const unsaved = createDataUpdateNotifier({
        now: () => CYCLE_2608_MS,
        inspect: async () => summaryFor([]),
        readPrefs: () => ({}),
        writePrefs: async () => { throw new Error('disque plein'); },
      });
      assert.deepEqual((await unsaved.checkForCycleUpdates()).countries, []);
    } finally {
      console.warn = originalWarn;
    }
    assert.ok(warnings[0].startsWith('[DATA] vérification de cycle AIRAC impossible:'), warnings[0]);
    assert.ok(warnings[1].startsWith('[DATA] cycle AIRAC non mémorisé:'), warnings[1]);
  });
});

process.on('exit', () => dom.remove());
