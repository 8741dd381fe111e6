import { test } from 'node:test';
import assert from 'node:assert/strict';

import { airspaceProfileRole, layoutCompactProfile, profileScale } from '../../src/js/map/AirspaceProfileLayout.js';

const slice = (label, lowerFt, upperFt, role = 'base') => ({ label, lowerFt, upperFt, role });
const summary = (bands) => bands.map((band) => [band.label, band.depth, band.showLower, band.showUpper]);

test('rôles des espaces dans la colonne', () => {
  const cases = [
    ['D', 'CTR', 'base'], ['C', 'TMA', 'base'], [' e ', ' cta ', 'base'], ['', 'RMZ', 'base'],
    ['', 'RESTRICTED', 'special'], ['D', 'DANGER', 'special'], ['', 'TSA', 'special'], ['', 'OTHER', 'special'],
    ['G', 'FIR', 'info'], ['', 'SIV', 'info'], ['', 'UIR', 'info'],
  ];
  for (const [cls, type, role] of cases) assert.equal(airspaceProfileRole(cls, type), role, `${cls} ${type}`);
});

test('échelle : 0 au sol, 100 au sommet, monotone, une tranche basse lisible', () => {
  const scale = profileScale([0, 2500, 4500, 11500, 19500], 19500);
  assert.equal(scale(0), 0);
  assert.equal(scale(19500), 100);
  assert.equal(scale(-500), 0);
  assert.equal(scale(25000), 100);
  let previous = -1;
  for (let feet = 0; feet <= 19500; feet += 50) {
    const value = scale(feet);
    assert.ok(value >= previous, `${feet} ft`);
    previous = value;
  }
  // Rang 1 / 4 et racine de 2500 / 19500.
  assert.ok(Math.abs(scale(2500) - 100 * (0.6 * 0.25 + 0.4 * Math.sqrt(2500 / 19500))) < 1e-9);
  const plain = profileScale([0, 19500], 19500);
  assert.ok(plain(2500) > 20, `${plain(2500)} % (13 % en échelle linéaire)`);
  assert.equal(profileScale([], 0)(0.5), 100 * (0.6 * 0.5 + 0.4 * Math.sqrt(0.5)), 'sommet d’au moins 1 ft');
});

test('colonne d’un point sous une TMA, des CTA et deux zones réglementées', () => {
  const { bands, topFt } = layoutCompactProfile([
    slice('FIR', 0, 19500, 'info'), slice('SIV', 0, 19500, 'info'),
    slice('CTA haute', 14500, 19500), slice('CTA moyenne', 11500, 14500), slice('TMA', 4500, 11500),
    slice('CTR', 0, 2500), slice('CTA basse', 1700, 4500),
    slice('R 0-6000', 0, 6000, 'special'), slice('R 2500-4500', 2500, 4500, 'special'),
  ]);
  assert.equal(topFt, 19500);
  assert.deepEqual(summary(bands), [
    ['CTR', 0, false, true],
    ['CTA basse', 1, true, true],
    ['TMA', 0, false, true],
    ['CTA moyenne', 0, false, true],
    ['CTA haute', 0, false, true],
    ['R 0-6000', 0, false, true],
    ['R 2500-4500', 1, false, true],
  ]);
  const scale = profileScale([0, 19500, 14500, 19500, 11500, 14500, 4500, 11500, 0, 2500, 1700, 4500, 0, 6000, 2500, 4500], 19500);
  for (const band of bands) {
    assert.ok(Math.abs(band.bottomPct - scale(band.lowerFt)) < 1e-9, band.label);
    assert.ok(Math.abs(band.heightPct - (scale(band.upperFt) - scale(band.lowerFt))) < 1e-9, band.label);
    assert.equal(band.overflow, false);
  }
});

test('plafond commun : étiquette sur la bande la moins imbriquée seulement', () => {
  const { bands } = layoutCompactProfile([slice('CTR', 0, 2500), slice('CTA', 1700, 4500), slice('TMA', 2500, 4500)]);
  assert.deepEqual(summary(bands), [['CTR', 0, false, true], ['CTA', 1, true, false], ['TMA', 0, false, true]]);
});

test('cas limites : rien à dessiner, sommet plancher, bande minimale, champs passés, débordement', () => {
  assert.deepEqual(layoutCompactProfile([slice('SIV', 0, 19500, 'info')]), { bands: [], topFt: null });
  assert.deepEqual(layoutCompactProfile([]), { bands: [], topFt: null });

  const low = layoutCompactProfile([{ ...slice('ATZ', 0, 400), id: 'atz-1', frequencies: ['120.0'] }]);
  assert.equal(low.topFt, 1000, 'sommet d’au moins 1000 ft');
  assert.deepEqual([low.bands[0].id, low.bands[0].frequencies], ['atz-1', ['120.0']]);

  const thin = layoutCompactProfile([slice('fine', 5000, 5000), slice('haute', 0, 60000)]);
  assert.equal(thin.bands.find((band) => band.label === 'fine').heightPct, 1.5);

  const deep = layoutCompactProfile(Array.from({ length: 5 }, (_, i) => slice(`B${i}`, 0, 1000 + i)));
  assert.deepEqual(deep.bands.map((band) => [band.depth, band.overflow]), [[0, false], [1, false], [2, false], [3, false], [3, true]]);
});
