import { test } from 'node:test';
import assert from 'node:assert/strict';

import {
  createScalarRainColorLut, createScalarRainLayer, normalizeScalarRainStyle, scalarRainRateForCode,
  scalarRainShaderSources, scalarRainUniformValues, scalarRainVisibilityForRate, visibleScalarRainTiles,
} from '../../src/js/weather/ScalarRainLayer.js';
import {
  createDefaultWeatherRenderTuning, sanitizeWeatherRenderTuning, weatherPatternNameForRate,
} from '../../src/js/weather/WeatherRenderTuning.js';

test('style : rampe par défaut en mm/h, ancienne rampe en mm/3 h remplacée, bornes de l’encodage', () => {
  const normal = normalizeScalarRainStyle(null);
  assert.deepEqual(normal.colorStops.map((stop) => stop.rateMmH), [0.1, 0.5, 1, 2.5, 5, 10, 20, 50, 100]);
  assert.equal(normal.encoding.displayUnit, 'mm/h');
  const legacy = normalizeScalarRainStyle({
    encoding: { displayUnit: 'mm/3h', accumulationHours: 3 }, colorStops: [{ rateMmH: 1, color: '#000000', opacity: 1 }],
  });
  assert.equal(legacy.colorStops.length, 9);
  assert.equal('accumulationHours' in legacy.encoding, false);
  // Valeurs hostiles : le shader ne reçoit que des taux positifs et des codes dans l'octet.
  const hostile = normalizeScalarRainStyle({ encoding: { minimumRateMmH: -4, maximumRateMmH: 1e9, minimumCode: -3, maximumCode: 999, fullyVisibleRateMmH: 0 } });
  assert.deepEqual([hostile.encoding.maximumRateMmH, hostile.encoding.minimumCode, hostile.encoding.maximumCode], [500, 1, 255]);
  assert.ok(hostile.encoding.minimumRateMmH > 0);
  assert.ok(hostile.encoding.fullyVisibleRateMmH > hostile.encoding.minimumVisibleRateMmH);
  const own = normalizeScalarRainStyle({ encoding: { displayUnit: 'mm/h' }, colorStops: [{ rateMmH: 5, color: 'rouge', opacity: 7 }, { rateMmH: 1 }] });
  assert.deepEqual(own.colorStops, [{ rateMmH: 1, color: '#7de4ff', opacity: 0 }, { rateMmH: 5, color: '#7de4ff', opacity: 1 }]);
});

test('code → taux logarithmique et visibilité en smoothstep', () => {
  assert.equal(scalarRainRateForCode(0), null);
  assert.equal(scalarRainRateForCode(Number.NaN), null);
  assert.ok(Math.abs(scalarRainRateForCode(1) - 0.05) < 1e-12);
  assert.ok(Math.abs(scalarRainRateForCode(255) - 100) < 1e-8);
  const middle = scalarRainRateForCode(128);
  assert.ok(Math.abs(middle - Math.sqrt(0.05 * 100)) < 1e-9, 'milieu des codes = moyenne géométrique');
  assert.deepEqual([0.1, 0.15, 0.2, 0.25, 3].map((rate) => Number(scalarRainVisibilityForRate(rate).toFixed(12))), [0, 0, 0.5, 1, 1]);
});

test('palette de 256 entrées : zéro transparent, dernier palier à son opacité, couleur illisible remplacée', () => {
  const lut = createScalarRainColorLut(null);
  assert.equal(lut.length, 1024);
  assert.deepEqual([...lut.slice(0, 4)], [0, 0, 0, 0]);
  const red = createScalarRainColorLut({
    encoding: { displayUnit: 'mm/h' }, colorStops: [{ rateMmH: 0.1, color: '#0000ff', opacity: 0.2 }, { rateMmH: 100, color: '#ff0000', opacity: 0.9 }],
  });
  assert.deepEqual([red[255 * 4], red[255 * 4 + 3]], [255, 230]);
  // Entre deux paliers : interpolation sur log(1 + taux).
  const code = 128;
  const rate = scalarRainRateForCode(code);
  const f = (Math.log1p(rate) - Math.log1p(0.1)) / (Math.log1p(100) - Math.log1p(0.1));
  assert.deepEqual([...red.slice(code * 4, code * 4 + 4)], [Math.round(255 * f), 0, Math.round(255 * (1 - f)), Math.round((0.2 + 0.7 * f) * 255)]);
});

test('tuiles visibles : antiméridien, marge, liste gardée pour un même cadrage', () => {
  const across = visibleScalarRainTiles({ west: 170, east: -170, north: 10, south: -10 }, 2, 0);
  assert.deepEqual([...new Set(across.map((tile) => tile.x))], [3, 0]);
  assert.deepEqual([...new Set(across.map((tile) => tile.worldX))], [3, 4]);
  const bounds = { west: 0, east: 5, north: 48, south: 44 };
  assert.ok(visibleScalarRainTiles(bounds, 5, 1).length > visibleScalarRainTiles(bounds, 5, 0).length);
  assert.equal(visibleScalarRainTiles({ ...bounds, east: 5.01 }, 5, 0), visibleScalarRainTiles(bounds, 5, 0));
  assert.equal(visibleScalarRainTiles({ west: -180, east: 180 }, 1).length, 4);
});

test('réglage v2 : bornes, seuil fort au-dessus du moyen, motifs par taux', () => {
  const tuned = sanitizeWeatherRenderTuning({
    cloud: { opacity: 3, contrast: -4, brightness: 2 },
    rain: { densityMultiplier: 99, dotRadius: 0, lineWidth: 4, mediumThresholdMmH: 8, strongThresholdMmH: 4 },
  });
  assert.deepEqual(
    [tuned.cloud.opacity, tuned.cloud.contrast, tuned.cloud.brightness, tuned.rain.densityMultiplier, tuned.rain.dotRadius, tuned.rain.lineWidth, tuned.rain.mediumThresholdMmH],
    [1, -1, 0.5, 12, 0.2, 1.5, 8],
  );
  assert.ok(Math.abs(tuned.rain.strongThresholdMmH - 8.1) < 1e-12);
  assert.equal(createDefaultWeatherRenderTuning().rain.strongThresholdMmH, 10);
  assert.deepEqual([2.4, 2.5, 9.9, 10, Number.NaN].map((rate) => weatherPatternNameForRate(rate)), ['rain-dots', 'rain-lines', 'rain-lines', 'rain-cross', 'rain-dots']);
});

test('uniformes et shaders : pas du motif par la densité, formule du décodage identique au CPU', () => {
  const values = scalarRainUniformValues({ patterns: { 'rain-dots': { size: 8 } } }, { rain: { densityMultiplier: 4, dotRadius: 0.5 } }, 3, 2);
  assert.deepEqual([values.pitch, values.dot, values.opacity], [8, 1, 1]);
  assert.deepEqual(values.rates, [0.05, 100, 0.15, 0.25]);
  for (const webgl2 of [true, false]) {
    const { fragment } = scalarRainShaderSources(webgl2);
    assert.match(fragment, /clamp\(\(code - u_codes\.x\) \/ max\(1\.0, u_codes\.y - u_codes\.x\), 0\.0, 1\.0\)/);
    assert.match(fragment, /u_rates\.x \* exp\(ratio \* log\(u_rates\.y \/ u_rates\.x\)\)/);
    assert.doesNotMatch(fragment, /\b(IN|OUT|TEX|FRAG_OUT|FRAG_DECL)\b/);
  }
});

test('couche : même archive sans effet, autre archive redessinée, opacité bornée', () => {
  let repaints = 0;
  const layer = createScalarRainLayer({ id: 'rain', url: 'http://x/a.pmtiles', opacity: 4 });
  layer.map = { triggerRepaint: () => { repaints += 1; } };
  assert.equal(layer.opacity, 1);
  layer.setArchive({ url: 'http://x/a.pmtiles', maxZoom: 6 });
  assert.equal(repaints, 0);
  layer.setArchive({ url: 'http://x/b.pmtiles', maxZoom: 6 });
  layer.setOpacity('x');
  assert.deepEqual([layer.url, layer.opacity, repaints], ['http://x/b.pmtiles', 1, 2]);
  assert.deepEqual([layer.type, layer.renderingMode], ['custom', '2d']);
});
