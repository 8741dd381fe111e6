import { afterEach, beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import {
  countryOperation,
  describeCountryState,
  formatDownloadBytes,
  formatOaciProgress,
  loadManagedGeojson,
  planOperations,
  updateSignature,
} from '../../src/js/data/GeojsonDataManager.js';
import { chartStatusOf, demoWorld, statusOf } from '../support/fakeAeroBackend.js';
import { callsOf, deferred, installBridge, removeBridge, settle } from '../support/fakeBridge.js';

const SHIPPED = { type: 'FeatureCollection', features: [{ id: 'livré' }] };

function bytesOf(value) {
  return new TextEncoder().encode(JSON.stringify(value));
}

describe('chargement d’un calque', () => {
  let fetches;
  let originalFetch;
  let shippedStatus;

  beforeEach(() => {
    fetches = [];
    shippedStatus = 200;
    originalFetch = globalThis.fetch;
    globalThis.fetch = async (url, options) => {
      fetches.push({ url, options });
      return new Response(JSON.stringify(SHIPPED), { status: shippedStatus });
    };
  });

  afterEach(() => {
    globalThis.fetch = originalFetch;
    removeBridge();
  });

  test('les octets UTF-8 du back-end, sous toutes leurs formes, donnent le calque installé', async () => {
    const collection = { type: 'FeatureCollection', features: [{ id: 'é' }] };
    const bytes = bytesOf(collection);
    const forms = [
      ['ArrayBuffer', bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength)],
      ['Uint8Array', bytes],
      ['vue partielle', new Uint8Array([32, ...bytes, 32]).subarray(1, bytes.length + 1)],
      ['tableau d’octets', Array.from(bytes)],
      ['texte', JSON.stringify(collection)],
    ];
    for (const [label, reply] of forms) {
      installBridge(() => reply);
      const loaded = await loadManagedGeojson('apt', 'data/fr_apt.geojson');
      assert.equal(loaded.features[0].id, 'é', label);
    }
    assert.equal(fetches.length, 0);
  });

  test('un corps vide ou une forme inconnue : le fichier livré, sans cache', async () => {
    for (const reply of [new ArrayBuffer(0), new Uint8Array(0), [], null, 42, { bytes: [] }]) {
      fetches = [];
      installBridge(() => reply);
      assert.deepEqual(await loadManagedGeojson('apt', 'data/fr_apt.geojson'), SHIPPED);
      assert.deepEqual(fetches, [{ url: 'data/fr_apt.geojson', options: { cache: 'no-store' } }]);
    }
  });

  test('deux chargements ensemble : un seul appel, deux objets distincts', async () => {
    const answer = deferred();
    const calls = installBridge(() => answer.promise);
    const first = loadManagedGeojson('asp', 'data/fr_asp.geojson');
    const second = loadManagedGeojson('asp', 'data/fr_asp.geojson');
    await settle();
    answer.resolve(bytesOf({ type: 'FeatureCollection', features: [] }));
    const [a, b] = await Promise.all([first, second]);
    assert.deepEqual(callsOf(calls, 'read_geojson_data'), [{ name: 'read_geojson_data', args: { key: 'asp' } }]);
    assert.notEqual(a, b);
    assert.deepEqual(a, b);
    // Réglé, l'appel n'est plus partagé : le suivant redemande.
    await loadManagedGeojson('asp', 'data/fr_asp.geojson');
    assert.equal(callsOf(calls, 'read_geojson_data').length, 2);
  });

  test('sans pont, le fichier livré et jamais le back-end', async () => {
    removeBridge();
    assert.deepEqual(await loadManagedGeojson('nav', 'data/fr_nav.geojson'), SHIPPED);
    assert.equal(fetches[0].url, 'data/fr_nav.geojson');
  });

  test('fichier livré absent : l’adresse et le statut', async () => {
    shippedStatus = 404;
    installBridge(() => new ArrayBuffer(0));
    await assert.rejects(loadManagedGeojson('apt', 'data/fr_apt.geojson'), { message: 'data/fr_apt.geojson: HTTP 404' });
  });

  test('un rejet du back-end va à l’appelant, sans repli, et libère la clé', async () => {
    const calls = installBridge(() => {
      throw 'calque inconnu: xyz';
    });
    await assert.rejects(loadManagedGeojson('xyz', 'data/fr_xyz.geojson'), (error) => error === 'calque inconnu: xyz');
    await assert.rejects(loadManagedGeojson('xyz', 'data/fr_xyz.geojson'));
    assert.equal(callsOf(calls, 'read_geojson_data').length, 2);
    assert.equal(fetches.length, 0);
  });
});

// Statut enrichi du décor de démonstration, après `change` (monde) ; catalogue à part.
function demo(change = () => {}) {
  const world = demoWorld();
  change(world);
  return { status: { ...statusOf(world), oaciData: chartStatusOf(world) }, catalog: world.catalog };
}

const pick = (info, keys) => Object.fromEntries(keys.map((key) => [key, info[key]]));

describe('état d’un pays', () => {
  const updated = (size) => [{ key: 'asp', label: 'Espaces aériens', file: 'fr_asp.geojson', state: 'update-available', size }];
  const cases = [
    {
      label: 'absent du disque, catalogue sans lui',
      world: () => {},
      country: 'DE',
      expect: { installed: false, stale: false, oaciPublished: false, needsData: true, needsMap: false },
    },
    {
      label: 'six fichiers, carte publiée non installée',
      world: (w) => { w.installed.FR.chart = false; },
      expect: { installed: true, complete: false, needsMap: true, mapMissing: true, mapSize: 700_000_000, pendingSize: 700_000_000 },
    },
    {
      label: 'six fichiers et la carte du marqueur du catalogue',
      world: () => {},
      expect: { installed: true, complete: true, stale: false, pendingSize: 0, installedCount: 6, installedSize: 712_000_000 },
      operation: [true, null],
    },
    {
      label: 'quatre fichiers « current » (la source en annonce neuf) : le verdict du back-end fait foi',
      world: (w) => { w.installed.FR.files = 4; },
      expect: { dataUpdate: false, complete: true, installedCount: 4 },
      operation: [true, null],
    },
    {
      label: 'mise à jour des données de 4 200 000 octets, carte à jour',
      world: (w) => { w.entries.FR = { state: 'update-available', updatedFiles: updated(4_200_000) }; },
      expect: { dataUpdate: true, mapUpdate: false, needsMap: false, needsData: true, pendingSize: 4_200_000, dataSize: 4_200_000 },
      operation: [true, 'update'],
    },
    {
      label: 'carte installée d’un marqueur plus ancien',
      world: (w) => { w.installed.FR.sourceBuild = 'distribution:fr-0'; },
      expect: { mapUpdate: true, dataUpdate: false, pendingSize: 700_000_000, stale: true },
      operation: [true, 'update'],
    },
    {
      label: 'carte installée sans sourceBuild : rien d’annoncé',
      world: (w) => { w.installed.FR.sourceBuild = null; },
      expect: { mapUpdate: false, stale: false },
      operation: [true, null],
    },
    {
      label: 'pas de carte publiée, données installées',
      world: (w) => { w.catalog.countries = w.catalog.countries.filter((c) => c.country !== 'FR'); w.installed.FR.chart = false; },
      expect: { oaciPublished: false, complete: true, needsMap: false, mapSize: null },
    },
    {
      label: 'carte seule, pays sans données aéro',
      world: (w) => { w.installed.FR.files = 0; w.entries.FR = { state: 'no-data', installedCycle: null } ; },
      expect: { installed: true, needsData: false, noAeroData: true, complete: true, installedSize: 700_000_000 },
      operation: [true, null],
    },
    {
      label: 'cycle 2607 installé, 2608 courant',
      world: (w) => { w.entries.FR = { state: 'update-available', installedCycle: '2607', updatedFiles: updated(2_000_000) }; },
      expect: { stale: true, needsData: true, needsMap: false, installedCycle: '2607', currentCycle: '2608' },
      operation: [true, 'update'],
    },
    {
      label: 'catalogue indisponible',
      world: (w) => { w.catalog = { available: false, countries: [], sharedSize: 0, message: 'hors ligne' }; },
      expect: { oaciPublished: null, complete: true, mapVersion: null },
    },
  ];

  test('les descriptions tirées des trois réponses', () => {
    for (const { label, world, country = 'FR', expect, operation } of cases) {
      const { status, catalog } = demo(world);
      const info = describeCountryState(status, country, catalog);
      assert.deepEqual(pick(info, Object.keys(expect)), expect, label);
      assert.equal(info.country, country, label);
      if (operation) assert.equal(countryOperation(info, operation[0]), operation[1], label);
    }
  });

  test('version des données et de la carte : paquet, sinon cycle', () => {
    const { status, catalog } = demo();
    assert.equal(describeCountryState(status, 'FR', catalog).dataVersion, '2608:abcdef012345');
    assert.equal(describeCountryState(status, 'FR', catalog).mapVersion, 'distribution:fr-1');
    assert.equal(describeCountryState(status, 'ES', catalog).dataVersion, '2608');
  });

  test('opération pour une case', () => {
    const table = [
      [{ installed: false, complete: false, stale: false }, true, 'download'],
      [{ installed: false, complete: false, stale: false }, false, null],
      [{ installed: true, complete: true, stale: false }, false, 'delete'],
      [{ installed: true, complete: true, stale: false }, true, null],
      [{ installed: true, complete: true, stale: true }, true, 'update'],
      [{ installed: true, complete: false, stale: false }, true, 'update'],
    ];
    for (const [info, selected, expected] of table) assert.equal(countryOperation(info, selected), expected, JSON.stringify([info, selected]));
  });
});

describe('plan des opérations', () => {
  test('ordre par nom français, types selon les cases', () => {
    const table = [
      { label: 'rien coché, rien installé', world: (w) => { w.installed = {}; }, selection: [], expected: [] },
      { label: 'France installée, Allemagne cochée', world: () => {}, selection: ['de'], expected: [{ country: 'DE', type: 'download' }, { country: 'FR', type: 'delete' }] },
      {
        label: 'Italie et Espagne cochées avec la France',
        world: () => {},
        selection: ['IT', 'FR', ' es '],
        expected: [{ country: 'ES', type: 'download' }, { country: 'IT', type: 'download' }],
      },
      {
        label: 'France à mettre à jour, Espagne décochée et absente',
        world: (w) => { w.installed.FR.sourceBuild = 'distribution:fr-0'; },
        selection: ['FR', 'XX1'],
        expected: [{ country: 'FR', type: 'update' }],
      },
    ];
    for (const { label, world, selection, expected } of table) {
      const { status, catalog } = demo(world);
      assert.deepEqual(planOperations(status, selection, catalog), expected, label);
    }
  });

  test('signature : ce qui est proposé, pas combien de fois on l’a regardé', () => {
    assert.equal(updateSignature([{ country: 'FR', needsData: true, dataVersion: '2608', needsMap: false }]), 'FR:data=2608:');
    assert.equal(updateSignature([
      { country: 'IT', needsData: false, needsMap: true, mapVersion: null },
      { country: 'ES', needsData: true, dataVersion: null, needsMap: true, mapVersion: 'distribution:es-1' },
    ]), 'ES:data=?:map=distribution:es-1|IT::map=?');
    assert.equal(updateSignature([]), '');
  });
});

describe('textes de taille et de progression', () => {
  test('tailles : unité, décimale, espace insécable', () => {
    const table = [
      [4_200_000, '4,2\u00a0Mo'],
      [500_000_000, '500\u00a0Mo'],
      [1_250_000_000, '1,3\u00a0Go'],
      [1_500, '2\u00a0Ko'],
      [999, '999\u00a0o'],
      [-5, '0\u00a0o'],
      ['abc', '0\u00a0o'],
    ];
    for (const [bytes, expected] of table) assert.equal(formatDownloadBytes(bytes), expected, String(bytes));
  });

  test('progression de la distribution et autres phases', () => {
    const bytes = formatOaciProgress({ phase: 'distribution', done: 19, total: 22, bytesDone: 347_252_224, bytesTotal: 726_462_346, completedLabel: 'Voies ferrées', label: 'x' });
    assert.equal(bytes.message, '19/22 fichiers terminés · 3 fichiers restants');
    assert.match(bytes.detail, /^347,3\u00a0Mo \/ 726,5\u00a0Mo reçus \(48 %\) · Dernier terminé : Voies ferrées$/);
    assert.deepEqual([bytes.progressDone, bytes.progressTotal], [347_252_224, 726_462_346]);

    const files = formatOaciProgress({ phase: 'distribution', done: 21, total: 22, label: 'Tuiles de relief Terrarium' });
    assert.match(files.message, /1 fichier restant$/);
    assert.equal(files.detail, 'Dernier terminé : Tuiles de relief Terrarium');
    assert.deepEqual([files.progressDone, files.progressTotal], [21, 22]);

    // Octets au-delà du total : 100 % au plus ; compteurs négatifs lus comme 0.
    assert.match(formatOaciProgress({ phase: 'distribution', done: -3, total: 2, bytesDone: 9, bytesTotal: 4 }).detail, /\(100 %\)$/);
    assert.equal(formatOaciProgress({ phase: 'distribution', done: -3, total: 2 }).message, '0/2 fichiers terminés · 2 fichiers restants');
    assert.deepEqual(formatOaciProgress({ phase: 'polices', done: 1, total: 3 }), { message: 'polices 1/3', detail: '', progressDone: 1, progressTotal: 3 });
    assert.equal(formatOaciProgress({}).message, 'Données OACI');
  });
});
