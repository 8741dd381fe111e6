// Outil du répertoire des communes : rapprochement des lieux GeoNames et des communes.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { buildCommunes, communesFileText } from '../../../tools/communes/make-communes.mjs';

const commune = (code, nom, population, extra = {}) => ({
  code, nom, population, type: 'commune-actuelle', codesPostaux: [`${code}0`.slice(0, 5)], ...extra,
});
const place = (name, muniSub, lng, lat, population, muni = muniSub.slice(0, 2) + '1') => ({
  name, country: 'FR', muniSub, muni, population, loc: { coordinates: [lng, lat] },
});

const COMMUNES = [
  commune('91226', 'Étréchy', 6986),
  commune('50129', 'Cherbourg-en-Cotentin', 78000, { anciensCodes: ['50173', '50262'] }),
  commune('75056', 'Paris', 2103778),
  commune('27001', 'Saint-Martin', 500),
  commune('27002', 'Saint-Martin', 400),
  commune('27003', 'Bourg-Achard', 3000),
  commune('14137', 'Carpiquet', 3428),
  commune('99999', 'Sans lieu', 10),
  { ...commune('50173', 'Octeville', 0), type: 'commune-deleguee' },
];

const PLACES = [
  place('Étréchy', '91226', 2.194876, 48.494712, 6461),
  // Deux anciennes communes d'une commune nouvelle : la plus peuplée la situe.
  place('Octeville', '50173', -1.6433, 49.6267, 16000),
  place('Cherbourg-Octeville', '50262', -1.6166, 49.6398, 37000),
  // Paris n'a pas de code dans GeoNames : rapproché par son nom, seul dans toute la France.
  { ...place('Paris', '', 2.3488, 48.85341, 2138551), muni: '' },
  // Homonymes du même département : ni l'un ni l'autre n'est deviné.
  place('Saint-Martin', '', 1.1, 49.1, 1200, '271'),
  // Un seul porteur du nom dans le département : rapproché.
  place('Bourg-Achard', '', 0.8167, 49.35, 3100, '272'),
  // Un quartier au code de la commune et la commune elle-même : celle qui porte son nom.
  place('Carpiquet Bourg', '14137', -0.45, 49.18, 9000),
  place('Carpiquet', '14137', -0.4462, 49.1852, 2040),
  place('Ailleurs', '01001', 5, 45, 1500),
  { ...place('Étranger', '91226', 2, 48, 5000), country: 'BE' },
];

test('rapprochement par code, ancien code, nom unique ; homonymes écartés ; lignes rangées par population', () => {
  const { rows, stats } = buildCommunes(COMMUNES, PLACES);
  assert.deepEqual(rows, [
    ['Paris', 48.8534, 2.3488, '75056', 2103778],
    ['Cherbourg-en-Cotentin', 49.6398, -1.6166, '50129', 78000],
    ['Étréchy', 48.4947, 2.1949, '91226', 6986],
    ['Carpiquet', 49.1852, -0.4462, '14137', 3428],
    ['Bourg-Achard', 49.35, 0.8167, '27003', 3000],
  ]);
  assert.deepEqual(stats, { places: 9, byCode: 3, byName: 2, unmatched: 2, communes: 8, shipped: 5 });
});

test('fichier : une ligne par commune, relu tel quel', () => {
  const rows = [['Paris', 48.8534, 2.3488, '75001', 2103778], ['Ève', 1, 2, '', 0]];
  const text = communesFileText(rows);
  assert.deepEqual(JSON.parse(text), { v: 1, communes: rows });
  assert.equal(text.split('\n').length, 5);
});
