import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

import { expression } from '@maplibre/maplibre-gl-style-spec';

import {
  ACTIVITY_COLOR, ACTIVITY_FILTER, ACTIVITY_ICONS, ACTIVITY_LABEL_OFFSET_EXPRESSION, activityIconId, activityIconUrl,
  activityOf, activityReference, enrichActivityStyles,
} from '../../src/js/map/ActivityZones.js';

const frontend = fileURLToPath(new URL('../../', import.meta.url));
const zone = (kind, id) => ({ type: 'Feature', geometry: { type: 'Point', coordinates: [1.8, 50.1] }, properties: { sia: { kind, id } } });

const evaluate = (value, properties) => {
  const parsed = expression.createExpression(value, { type: 'array', value: 'number', length: 2 });
  assert.equal(parsed.result, 'success', JSON.stringify(parsed.value));
  return parsed.value.evaluate({ zoom: 12 }, { type: 'Point', properties });
};

// Largeur d'un PNG lue dans son en-tête IHDR.
const pngSize = (file) => {
  const bytes = readFileSync(file);
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
};

test('codes SIA → activité : deux codes pour le câble, aucun pictogramme pour les autres', () => {
  const cases = [
    [{ sia: { kind: 'Vol' } }, 'voltige'],
    [{ sia: { kind: 'Pje' } }, 'parachutisme'],
    [{ sia: { kind: 'TrPla' } }, 'planeur'],
    [{ sia: { kind: 'TrVL' } }, 'cable'],
    [{ sia: { kind: 'TrPVL' } }, 'cable'],
    [{ sia: { kind: 'Bal' } }, 'ballon'],
    [{ sia: { kind: 'Aer' } }, 'aeromodelisme'],
    [{ sia: { kind: 'SUR' } }, null],
    [{ sia: { kind: 'PRN' } }, null],
    [{ sia: { kind: 'AP' } }, null],
    [{ sia: { kind: 'D' } }, null],
    [{ sia: { kind: 'constructor' } }, null],
    [{ name: 'Voltige sans sia' }, null],
    [null, null],
  ];
  for (const [properties, expected] of cases) assert.equal(activityOf(properties), expected, JSON.stringify(properties));
});

test('numéro AIP tiré de l’identifiant entre crochets', () => {
  const cases = [
    ['[LF][Vol 6158]', '6158'],
    ['[LF][Aer 9657-2]', '9657-2'],
    ['[LF][AP 31-002]', '31-002'],
    ['[LF][TrPla  12 ]', '12'],
    ['Vol 6158', ''],
    ['[LF][Vol]', ''],
    ['', ''],
    [undefined, ''],
    [6158, ''],
  ];
  for (const [id, expected] of cases) assert.equal(activityReference({ sia: { kind: 'Vol', id } }), expected, String(id));
  assert.equal(activityReference(null), '');
});

test('préparation : activité, image et numéro sur les seules zones à pictogramme', () => {
  const features = [
    zone('Vol', '[LF][Vol 6158]'), zone('TrPVL', '[LF][TrPVL 77]'), zone('SUR', '[LF][SUR 12]'), zone('Pje', '[LF][Pje]'),
    { type: 'Feature', geometry: null, properties: null }, { type: 'Feature' }, null,
  ];
  features[2].properties._act = 'voltige';
  enrichActivityStyles(features);
  const seen = features.slice(0, 6).map(({ properties: p }) => [p._act, p._icon, p._ref]);
  assert.deepEqual(seen, [
    ['voltige', 'act-voltige', '6158'],
    ['cable', 'act-cable', '77'],
    [undefined, undefined, undefined],
    ['parachutisme', 'act-parachutisme', ''],
    [undefined, undefined, undefined],
    [undefined, undefined, undefined],
  ]);
  assert.doesNotThrow(() => enrichActivityStyles(undefined));
  assert.doesNotThrow(() => enrichActivityStyles({ features: 'pas une liste' }));
});

test('table des pictogrammes : tailles, décalages du numéro, fichiers au quadruple de la taille affichée', () => {
  const expected = {
    voltige: [24, 33, 1.6], parachutisme: [19, 25, 1.35], planeur: [44, 15, 2.6], cable: [51, 12, 2.95],
    ballon: [13, 32, 1.05], aeromodelisme: [19, 17, 1.35],
  };
  assert.deepEqual(Object.keys(ACTIVITY_ICONS), Object.keys(expected));
  for (const [activity, [width, height, offsetEm]] of Object.entries(expected)) {
    const entry = ACTIVITY_ICONS[activity];
    assert.deepEqual([...entry.sizePx, entry.labelOffsetEm], [width, height, offsetEm], activity);
    assert.equal(activityIconUrl(activity), `data/icones/activites/${activity}.png`);
    assert.equal(activityIconId(activity), `act-${activity}`);
    const file = `${frontend}${entry.url}`;
    assert.ok(existsSync(file), file);
    // Même rapport largeur/hauteur que la taille affichée : le moteur ne pose qu'un rapport de pixels.
    assert.deepEqual(pngSize(file), [width * 4, height * 4], activity);
  }
  assert.equal(activityIconUrl('inconnue'), null);
  assert.equal(ACTIVITY_COLOR, '#e30613');
});

test('expressions du moteur : filtre sur _act, décalage par activité, 1,5 em par défaut', () => {
  const filter = expression.createExpression(ACTIVITY_FILTER, { type: 'boolean' });
  assert.equal(filter.result, 'success');
  const drawn = (properties) => filter.value.evaluate({ zoom: 12 }, { type: 'Point', properties });
  const [vol, sur] = enrichActivityStyles([zone('Vol', '[LF][Vol 1]'), zone('SUR', '[LF][SUR 2]')]);
  assert.equal(drawn(vol.properties), true);
  assert.equal(drawn(sur.properties), false);

  for (const [activity, { labelOffsetEm }] of Object.entries(ACTIVITY_ICONS)) {
    assert.deepEqual(evaluate(ACTIVITY_LABEL_OFFSET_EXPRESSION, { _act: activity }), [labelOffsetEm, 0], activity);
  }
  assert.deepEqual(evaluate(ACTIVITY_LABEL_OFFSET_EXPRESSION, { _act: 'inconnue' }), [1.5, 0]);
});
