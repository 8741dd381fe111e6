import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';

const DEMO_MARK = 'données de démonstration — pas pour la navigation';
const KEYS = ['asp', 'apt', 'nav', 'rpp', 'obs', 'hot', 'act', 'itv'];
const read = (key) => readFileSync(new URL(`../../data/fr_${key}.geojson`, import.meta.url));
const layers = Object.fromEntries(KEYS.map((key) => [key, JSON.parse(read(key))]));

test('chaque fichier livré est une FeatureCollection marquée « démonstration »', () => {
  for (const key of KEYS) {
    const layer = layers[key];
    assert.equal(layer.type, 'FeatureCollection', key);
    assert.ok(Array.isArray(layer.features) && layer.features.length > 0, key);
    assert.equal(layer.ventrel.demonstration, DEMO_MARK, key);
    assert.ok(layer.ventrel.attribution.includes(DEMO_MARK), key);
    assert.match(layer.ventrel.airac, /^\d{4}-\d{2}-\d{2}$/, key);
    for (const feature of layer.features) {
      assert.equal(feature.type, 'Feature', key);
      assert.ok(feature.geometry && Array.isArray(feature.geometry.coordinates), key);
    }
  }
});

test('les formes attendues sont là', () => {
  const airspaces = layers.asp.features.map((f) => f.properties);
  const byName = (name) => airspaces.find((p) => p.name === name);
  // CTR circulaire : tous ses sommets à la même distance du centre.
  const ctr = layers.asp.features.find((f) => f.properties.type === 4);
  const ring = ctr.geometry.coordinates[0];
  const centre = ring.slice(0, -1).reduce((c, [lon, lat]) => [c[0] + lon / (ring.length - 1), c[1] + lat / (ring.length - 1)], [0, 0]);
  const distances = ring.map(([lon, lat]) => Math.hypot((lon - centre[0]) * Math.cos((lat * Math.PI) / 180), lat - centre[1]));
  assert.ok(Math.max(...distances) - Math.min(...distances) < 0.01 * Math.max(...distances));
  assert.ok(airspaces.filter((p) => p.type === 1).length >= 2);
  const prohibited = byName('LF-P903 DÉMO');
  assert.equal(prohibited.type, 3);
  assert.deepEqual([prohibited.lowerLimit, prohibited.upperLimit], [
    { value: 0, unit: 1, referenceDatum: 0 }, { value: 3600, unit: 1, referenceDatum: 1 },
  ]);
  assert.ok(layers.obs.features.filter((f) => /^Eolienne/.test(f.properties.name)).length >= 8);
  const statuses = layers.itv.features.filter((f) => f.properties.kind === 'segment').map((f) => f.properties.status);
  assert.deepEqual([...new Set(statuses)].sort(), ['non précisé', 'obligatoire', 'recommandé']);
  assert.ok(layers.apt.features.some((f) => f.properties.icaoCode === 'LFOI' && f.properties.runways.length > 0));
  assert.ok(layers.nav.features.some((f) => f.properties.type === 2 && f.properties.frequency.unit === 1));
  // Les points de report désignent leurs aérodromes par `_id`, comme openAIP.
  const lfoiId = layers.apt.features.find((f) => f.properties.icaoCode === 'LFOI').properties._id;
  for (const point of layers.rpp.features) assert.deepEqual(point.properties.airports, [lfoiId], point.properties.name);
});

test('le manifeste de la distribution de démonstration suit les fichiers livrés', () => {
  const manifest = JSON.parse(readFileSync(new URL('../../../tools/demo-aero-data/aero-manifest.json', import.meta.url)));
  const france = manifest.countries.FR;
  assert.match(france.cycle, /^\d{4}$/);
  assert.deepEqual(france.files.map((file) => file.key), KEYS);
  for (const file of france.files) {
    const bytes = read(file.key);
    assert.equal(file.size, bytes.length, file.key);
    assert.equal(file.sha256, createHash('sha256').update(bytes).digest('hex'), file.key);
    assert.ok(file.path.endsWith(`/fr_${file.key}.geojson`), file.path);
  }
});
