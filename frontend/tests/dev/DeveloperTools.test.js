import { test } from 'node:test';
import assert from 'node:assert/strict';

import { initOverlayTuningTool, loadOverlayTuningPrefs } from '../../src/js/dev/DeveloperTools.js';
import { createDefaultOverlayZoomTuning, isOverlayZoomVisible } from '../../src/js/map/OverlayZoomTuning.js';
import { tuningDefaultsBase } from '../../src/js/map/tuningDefaults.js';
import { state } from '../../src/js/state.js';

test('réglage enregistré repris seulement sur les défauts livrés actuels', () => {
  const stored = { asp_label: { minzoom: 6, maxzoom: 18, stops: [{ zoom: 6, value: 1 }, { zoom: 12, value: 2 }] } };
  const cases = [
    [{ tuningDefaultsBase, overlayZoomTuning: stored, windBarbAppearance: { lengthScale: 1 } },
      { overlayZoomTuning: stored, windBarbAppearance: { lengthScale: 1 } }, 'empreinte actuelle'],
    [{ tuningDefaultsBase: '00000000', overlayZoomTuning: stored }, {}, 'défauts changés depuis'],
    [{ overlayZoomTuning: stored }, {}, 'sans empreinte'],
    [null, {}, 'sans préférences'],
  ];
  for (const [prefs, expected, label] of cases) assert.deepEqual(loadOverlayTuningPrefs(prefs), expected, label);
});

// Sans réglage posé au démarrage, l'état reste vide et les étiquettes des espaces se construisaient
// à tout zoom (cachées par le moteur, mais dessinées pour rien).
test('démarrage : réglage par défaut posé dans l’état et donné au moteur ; un second appel ne fait rien', () => {
  const given = [];
  const renderer = {
    setOverlayZoomTuning: (tuning) => given.push(['zoom', tuning]),
    setWindBarbAppearance: (appearance) => given.push(['barbes', appearance]),
  };
  initOverlayTuningTool(undefined, undefined, { renderer });
  assert.deepEqual(state.overlayZoomTuning, createDefaultOverlayZoomTuning());
  assert.equal(isOverlayZoomVisible(state.overlayZoomTuning, 'asp_label', 8), false);
  assert.equal(isOverlayZoomVisible(state.overlayZoomTuning, 'asp_label', 11), true);
  assert.deepEqual(given.map(([kind]) => kind), ['zoom', 'barbes']);
  assert.deepEqual(state.windBarbAppearance, { lengthScale: 1.45, strokeWidth: 1.5 });
  initOverlayTuningTool({}, {}, { renderer });
  assert.equal(given.length, 2);
});
