import { test } from 'node:test';
import assert from 'node:assert/strict';

import {
  fnv1a32,
  fnv1a32Hex,
  OACI_STYLE_OVERRIDES_DEFAULTS,
  OVERLAY_ZOOM_TUNING_DEFAULTS,
  tuningDefaultsBase,
  WIND_BARB_APPEARANCE_TUNING_DEFAULTS,
} from '../../src/js/map/tuningDefaults.js';

test('FNV-1a 32 bits : valeurs de référence publiées, écriture hexadécimale sur huit chiffres', () => {
  const cases = [
    ['', 0x811c9dc5, '811c9dc5'],
    ['a', 0xe40c292c, 'e40c292c'],
    ['foobar', 0xbf9cf968, 'bf9cf968'],
    // Empreinte sous 2^28 : les zéros de tête restent écrits.
    ['1149', 0x00253920, '00253920'],
  ];
  for (const [text, hash, hex] of cases) {
    assert.equal(fnv1a32(text), hash, JSON.stringify(text));
    assert.equal(fnv1a32Hex(text), hex, JSON.stringify(text));
  }
});

test('empreinte des réglages livrés : celle du texte JSON compact des trois tables, dans leur ordre', () => {
  assert.match(tuningDefaultsBase, /^[0-9a-f]{8}$/);
  const text = JSON.stringify([
    OVERLAY_ZOOM_TUNING_DEFAULTS, WIND_BARB_APPEARANCE_TUNING_DEFAULTS, OACI_STYLE_OVERRIDES_DEFAULTS,
  ]);
  assert.equal(tuningDefaultsBase, fnv1a32Hex(text));
  // Les tables sont figées : rien ne peut les modifier sans que l'empreinte ne le dise.
  assert.throws(() => { OVERLAY_ZOOM_TUNING_DEFAULTS.apt_icon.stops[0].value = 1; }, TypeError);
  assert.throws(() => { OACI_STYLE_OVERRIDES_DEFAULTS.town.hidden.push('place-city'); }, TypeError);
});

test('tables livrées : clés et champs en ordre alphabétique à tous les niveaux', () => {
  const unsorted = [];
  const walk = (value, path) => {
    if (!value || typeof value !== 'object') return;
    if (!Array.isArray(value)) {
      const keys = Object.keys(value);
      if (keys.join('\n') !== [...keys].sort().join('\n')) unsorted.push(path);
    }
    for (const [key, child] of Object.entries(value)) walk(child, `${path}.${key}`);
  };
  walk(OVERLAY_ZOOM_TUNING_DEFAULTS, 'zoom');
  walk(WIND_BARB_APPEARANCE_TUNING_DEFAULTS, 'barbules');
  walk(OACI_STYLE_OVERRIDES_DEFAULTS, 'oaci');
  assert.deepEqual(unsorted, []);
});

test('ajustements OACI livrés : les dix-huit groupes, chacun avec sa paire de zooms ; lignes caractéristiques', () => {
  assert.deepEqual(Object.keys(OACI_STYLE_OVERRIDES_DEFAULTS), [
    'aero', 'agglo-big', 'agglo-med', 'city', 'forest', 'glacier', 'hillshade', 'hydro-lake', 'hydro-river',
    'hydro-sea', 'hypso', 'peak', 'rail', 'road1', 'town', 'village', 'water', 'waterway',
  ]);
  for (const [group, { zoom }] of Object.entries(OACI_STYLE_OVERRIDES_DEFAULTS)) {
    assert.ok(Array.isArray(zoom) && zoom.length === 2 && zoom[0] <= zoom[1], group);
  }
  assert.deepEqual(OACI_STYLE_OVERRIDES_DEFAULTS.hillshade, { ch: { exag: 0.26 }, zoom: [8, 24] });
  assert.deepEqual(OACI_STYLE_OVERRIDES_DEFAULTS.town, {
    ch: { halow: 0, ts: 0.8 }, hidden: ['place-town'], zoom: [9, 24],
  });
  assert.deepEqual(OACI_STYLE_OVERRIDES_DEFAULTS.village, { zoom: [10.5, 24] });
  assert.deepEqual(WIND_BARB_APPEARANCE_TUNING_DEFAULTS, { lengthScale: 1.45, strokeWidth: 1.5 });
});
