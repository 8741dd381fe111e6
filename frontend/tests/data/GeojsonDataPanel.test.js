import { afterEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { LANGUAGE_CHANGED_EVENT, setLanguage } from '../../src/js/i18n.js';
import { aeroBackend, demoWorld } from '../support/fakeAeroBackend.js';
import { callsOf, deferred, installBridge, removeBridge } from '../support/fakeBridge.js';
import { installDom, pageMarkup } from '../support/dom.js';

const OVERLAY_SWITCHES = `<div id="overlayPanel">${['asp', 'apt', 'nav', 'rpp', 'obs', 'hot']
  .map((key) => `<input type="checkbox" data-overlay="${key}">`).join('')}</div>`;

let dom = null;
let moduleCase = 0;

afterEach(async () => {
  await setLanguage('fr', { persist: false });
  removeBridge();
  dom?.remove();
  dom = null;
});

async function waitFor(predicate, label) {
  for (let attempt = 0; attempt < 400; attempt += 1) {
    if (predicate()) return;
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
  assert.fail(`attente trop longue : ${label}`);
}

// Page neuve (document, pont, module) sur le monde donné ; le panneau démarré et vérifié.
async function startPanel(world = demoWorld(), { bridge = true } = {}) {
  dom?.remove();
  removeBridge();
  dom = installDom({ html: `${pageMarkup('dataPanel')}<button id="dataBtn">DATA</button>${OVERLAY_SWITCHES}` });
  const calls = bridge ? installBridge(aeroBackend(world)) : null;
  const progress = {};
  const toggles = [];
  const reloads = [];
  if (bridge) globalThis.__VENTREL__.event = { listen: async (name, handler) => { progress[name] = handler; } };
  dom.window.toggleOverlayLayer = (key, on) => toggles.push([key, on]);
  dom.window.togglePanel = (panel, button) => {
    toggles.push(['panel', panel, button]);
    document.getElementById(panel).classList.toggle('open');
  };
  moduleCase += 1;
  const manager = await import(`../../src/js/data/GeojsonDataManager.js?panel=${moduleCase}`);
  manager.initGeojsonDataPanel({ reloadOverlays: async () => reloads.push(Date.now()) });
  if (bridge) await waitFor(() => callsOf(calls, 'check_geojson_updates').length > 0, 'première vérification');
  await settled();
  return { world, calls, progress, toggles, reloads, manager };
}

// Laisse finir les promesses et minuteries en cours (vérifications, série).
async function settled() {
  await new Promise((resolve) => setTimeout(resolve, 40));
}

const $ = (id) => document.getElementById(id);
const row = (country) => document.querySelector(`.data-map-row[data-country="${country}"]`);
const rows = () => [...document.querySelectorAll('#dataCountryList .data-map-row')].map((r) => r.dataset.country);
const apply = () => $('dataDownloadBtn');
const message = () => ({ text: $('dataPanelMsg').textContent, tone: [...$('dataPanelMsg').classList].find((c) => c !== 'data-msg') });
const tick = (country) => row(country).querySelector('.data-map-checkbox').click();

async function clickApply() {
  apply().click();
  await settled();
}

describe('panneau des données', () => {
  test('au démarrage : lignes triées, états, résumé, pied et bouton DATA', async () => {
    await startPanel();
    // L'Allemagne n'a pas de carte publiée : absente de la liste.
    assert.deepEqual(rows(), ['ES', 'FR', 'IT']);
    assert.equal(row('FR').dataset.state, 'installed');
    assert.ok(row('FR').classList.contains('ok'));
    assert.equal(row('FR').querySelector('small').textContent, 'Installé · cycle 2608 · 712\u00a0Mo');
    assert.equal(row('ES').dataset.state, 'absent');
    assert.equal(row('ES').querySelector('small').textContent, 'Non installé · 500\u00a0Mo');
    assert.equal(row('ES').querySelector('strong').textContent, 'Espagne');
    assert.equal(row('FR').querySelector('.data-map-checkbox').checked, true);
    assert.equal(apply().disabled, true);
    assert.equal(apply().textContent, 'Appliquer');
    assert.match($('dataOverallState').textContent, /^1 pays installé · 712\u00a0Mo$/);
    assert.equal($('dataCycleLabel').textContent, 'Cycle 2608');
    assert.equal($('dataInstalledCountry').textContent, 'FR');
    assert.ok($('dataBtn').classList.contains('data-status-current'));
    assert.equal($('dataBtn').title, 'Données GeoJSON - à jour');
    assert.equal($('dataPanel').hasAttribute('data-busy'), false);
  });

  test('machine neuve : la ligne d’un pays annonce ce que son installation téléchargera, fond mondial compris', async () => {
    const world = demoWorld();
    world.installed = {};
    world.chartReady = false;
    await startPanel(world);
    // 500 Mo de paquet espagnol et 90 Mo de fond mondial, relief mondial et polices : 590 Mo, comme l'en-tête.
    assert.equal(row('ES').querySelector('small').textContent, 'Non installé · 590\u00a0Mo');
    tick('ES');
    assert.equal(row('ES').querySelector('small').textContent, 'À télécharger · 590\u00a0Mo');
    assert.match($('dataOverallState').textContent, / · 590\u00a0Mo$/);
  });

  test('résumé d’un seul pays au singulier, dans les deux langues', async () => {
    const cases = [
      { label: 'un pays installé', language: 'en', installed: true, expected: /^1 country installed · / },
      { label: 'un pays disponible', language: 'fr', installed: false, expected: /^1 pays disponible$/ },
      { label: 'one country available', language: 'en', installed: false, expected: /^1 country available$/ },
    ];
    for (const { label, language, installed, expected } of cases) {
      const world = demoWorld();
      world.catalog.countries = world.catalog.countries.filter((entry) => entry.country === 'FR');
      world.aeroCountries = ['FR'];
      if (!installed) world.installed = {};
      await setLanguage(language, { persist: false });
      await startPanel(world);
      assert.match($('dataOverallState').textContent, expected, label);
      await setLanguage('fr', { persist: false });
    }
  });

  test('un pays du seul catalogue est proposé ; catalogue injoignable : seuls les pays installés', async () => {
    const world = demoWorld();
    world.catalog.countries.push({ country: 'PT', marker: 'distribution:pt-1', downloadSize: 210_000_000 });
    await startPanel(world);
    assert.equal(row('PT').dataset.state, 'absent');
    assert.match(row('PT').querySelector('small').textContent, /210\u00a0Mo/);
    tick('PT');
    assert.equal(row('PT').dataset.state, 'pending-download');

    const offline = demoWorld();
    offline.catalogError = 'catalogue injoignable: connexion refusée';
    await startPanel(offline);
    assert.deepEqual(rows(), ['FR']);
  });

  test('cocher l’Espagne puis appliquer : téléchargement, calques rechargés, interrupteurs alignés', async () => {
    const { calls, toggles, reloads } = await startPanel();
    const before = row('ES');
    tick('ES');
    // La ligne est réécrite sur place, pas remplacée.
    assert.equal(row('ES'), before);
    assert.equal(row('ES').dataset.state, 'pending-download');
    assert.equal(apply().disabled, false);
    assert.equal(apply().textContent, 'Télécharger (1)');
    assert.match($('dataOverallState').textContent, /^1 à installer · 500\u00a0Mo$/);
    await clickApply();
    assert.deepEqual(callsOf(calls, 'update_geojson_data').map((c) => c.args), [{ country: 'ES', scope: null }]);
    assert.equal(row('ES').dataset.state, 'installed');
    assert.deepEqual(message(), { text: 'Modifications appliquées.', tone: 'ok' });
    assert.equal(reloads.length, 1);
    assert.deepEqual(toggles.filter(([key]) => key === 'asp'), [['asp', true]]);
    assert.equal(document.querySelector('#overlayPanel input[data-overlay="asp"]').checked, true);
    assert.equal($('dataInstalledCountry').textContent, 'ES, FR');
  });

  test('décocher la France : « Confirmer », retrait par une case, puis suppression', async () => {
    const { calls } = await startPanel();
    tick('FR');
    assert.equal(row('FR').dataset.state, 'pending-delete');
    assert.equal(row('FR').querySelector('small').textContent, 'À supprimer · 712\u00a0Mo');
    assert.equal(apply().textContent, 'Supprimer (1)');
    assert.ok(apply().classList.contains('destructive'));
    await clickApply();
    assert.equal(callsOf(calls, 'set_geojson_country_active').length, 0);
    assert.equal(apply().textContent, 'Confirmer');
    assert.equal(message().tone, 'bad');
    assert.match(message().text, /France \(712\u00a0Mo\)/);

    // Recocher retire la confirmation.
    tick('FR');
    assert.equal(apply().textContent, 'Appliquer');
    assert.equal(apply().disabled, true);
    assert.equal(message().text, '');

    tick('FR');
    await clickApply();
    await clickApply();
    assert.deepEqual(callsOf(calls, 'set_geojson_country_active').map((c) => c.args), [{ country: 'FR', active: false }]);
    assert.equal(row('FR').dataset.state, 'absent');
    assert.deepEqual(message(), { text: 'Modifications appliquées.', tone: 'ok' });
    assert.equal($('dataInstalledCountry').textContent, 'aucun pays');
    assert.ok($('dataBtn').classList.contains('data-status-empty'));
  });

  test('suppressions d’abord ; un pays en échec n’arrête pas les autres', async () => {
    const world = demoWorld();
    world.updateFailures.IT = 'réseau indisponible';
    const { calls } = await startPanel(world);
    tick('ES');
    tick('IT');
    tick('FR');
    assert.equal(apply().textContent, 'Appliquer (3)');
    assert.match($('dataOverallState').textContent, /^3 modifications · 800\u00a0Mo$/);
    await clickApply();
    await clickApply();
    const order = calls.filter((c) => c.name === 'update_geojson_data' || c.name === 'set_geojson_country_active')
      .map((c) => `${c.name}:${c.args.country}`);
    assert.deepEqual(order, ['set_geojson_country_active:FR', 'update_geojson_data:ES', 'update_geojson_data:IT']);
    assert.equal(row('ES').dataset.state, 'installed');
    assert.equal(row('IT').dataset.state, 'absent');
    assert.deepEqual(message(), { text: '2 pays traité(s), avec des erreurs : Italie: réseau indisponible', tone: 'bad' });
  });

  test('une suppression qui échoue après avoir supprimé : le disque est relu', async () => {
    const world = demoWorld();
    world.deleteFailure = 'suppression fr_obs.geojson: Permission non accordée';
    await startPanel(world);
    tick('FR');
    await clickApply();
    await clickApply();
    assert.equal(row('FR').dataset.state, 'absent');
    assert.equal($('dataInstalledCountry').textContent, 'aucun pays');
    assert.equal(message().tone, 'bad');
    assert.match(message().text, /^0 pays traité\(s\), avec des erreurs : France: suppression fr_obs\.geojson/);
  });

  test('fin de série selon l’état explicite rendu par la course', async () => {
    const table = [
      { label: 'tout installé', outcome: {}, expected: { text: 'Modifications appliquées.', tone: 'ok' } },
      // Carte annulée après les données : la série est interrompue, jamais « appliquée ».
      { label: 'carte annulée', outcome: { oaciState: 'cancelled', oaciMessage: 'Téléchargement annulé' }, expected: { text: 'Téléchargement interrompu. Les pays déjà installés sont conservés.', tone: 'warn' } },
      { label: 'carte en échec sans message', outcome: { oaciState: 'error', oaciMessage: null }, tone: 'bad', contains: 'Espagne: error' },
      { label: 'carte en échec', outcome: { oaciState: 'error', oaciMessage: 'ES: HTTP 500' }, tone: 'bad', contains: 'Espagne: ES: HTTP 500' },
      { label: 'aucune donnée', outcome: { dataState: 'error', dataMessage: 'ES: aucune donnée aéronautique installée — x' }, tone: 'bad', contains: 'aucune donnée aéronautique n’a pu être téléchargée' },
      { label: 'données partielles', outcome: { dataState: 'partial', dataMessage: 'ES: 3/4 fichiers installés — y' }, tone: 'warn', contains: 'Espagne : ES: 3/4 fichiers installés' },
      { label: 'fond non publié', outcome: { oaciState: 'not-published' }, tone: 'warn', contains: 'fond de carte hors-ligne pas encore publié' },
    ];
    for (const { label, outcome, expected, tone, contains } of table) {
      const world = demoWorld();
      world.updateOutcome = outcome;
      await startPanel(world);
      tick('ES');
      await clickApply();
      if (expected) assert.deepEqual(message(), expected, label);
      else {
        assert.equal(message().tone, tone, label);
        assert.ok(message().text.includes(contains), `${label} : ${message().text}`);
      }
      if (!expected || expected.tone !== 'ok') assert.notEqual(message().text, 'Modifications appliquées.', label);
      assert.equal(row('ES').dataset.state, 'installed', label);
    }
  });

  test('arrêt pendant une série : « Arrêter », data-busy, annulation demandée au back-end', async () => {
    const world = demoWorld();
    const running = deferred();
    world.updateFailures.ES = () => running.promise;
    const { calls } = await startPanel(world);
    tick('ES');
    tick('IT');
    apply().click();
    await waitFor(() => row('ES').dataset.state === 'busy', 'Espagne en cours');
    assert.equal($('dataPanel').hasAttribute('data-busy'), true);
    assert.equal($('dataCancelBtn').textContent, 'Arrêter');
    assert.equal(apply().textContent, 'En cours...');
    assert.equal($('dataOverallState').textContent, 'Opération en cours...');
    assert.equal(row('ES').querySelector('small').textContent, 'Opération en cours...');
    assert.ok(row('IT').classList.contains('locked'));
    $('dataCancelBtn').click();
    await settled();
    assert.equal(callsOf(calls, 'cancel_geojson_update').length, 1);
    assert.equal($('dataCancelBtn').disabled, true);
    assert.equal(message().text, 'Arrêt du téléchargement...');
    running.reject('Téléchargement annulé');
    await settled();
    assert.deepEqual(callsOf(calls, 'update_geojson_data').map((c) => c.args.country), ['ES']);
    assert.deepEqual(message(), { text: 'Téléchargement interrompu. Les pays déjà installés sont conservés.', tone: 'warn' });
    assert.equal($('dataPanel').hasAttribute('data-busy'), false);
    assert.equal($('dataCancelBtn').textContent, 'Annuler');
  });

  test('arrêt demandé pendant la dernière opération, qui rend quand même un statut : série interrompue', async () => {
    const world = demoWorld();
    const running = deferred();
    world.updateFailures.ES = () => running.promise;
    // Annulée pendant la collecte, la course se termine normalement, données partielles.
    world.updateOutcome = { dataState: 'partial', dataMessage: 'ES: 2/6 fichiers installés — Téléchargement annulé', oaciState: 'installed' };
    await startPanel(world);
    tick('ES');
    apply().click();
    await waitFor(() => row('ES').dataset.state === 'busy', 'Espagne en cours');
    $('dataCancelBtn').click();
    await settled();
    running.resolve();
    await settled();
    assert.deepEqual(message(), { text: 'Téléchargement interrompu. Les pays déjà installés sont conservés.', tone: 'warn' });
  });

  test('mise à jour des données : « Actualiser (1) » et la portée des données seules', async () => {
    const world = demoWorld();
    world.entries.FR = { state: 'update-available', updatedFiles: [{ key: 'asp', label: 'Espaces aériens', size: 4_200_000 }] };
    const { calls } = await startPanel(world);
    assert.equal(row('FR').dataset.state, 'pending-update');
    assert.equal(row('FR').querySelector('small').textContent, 'Données à mettre à jour · 4,2\u00a0Mo');
    assert.equal(apply().textContent, 'Actualiser (1)');
    assert.ok($('dataBtn').classList.contains('data-status-warn'));
    await clickApply();
    assert.deepEqual(callsOf(calls, 'update_geojson_data').map((c) => c.args), [{ country: 'FR', scope: { data: true, map: false } }]);
  });

  test('carte seule d’un pays sans données aéro ; carte à mettre à jour', async () => {
    const world = demoWorld();
    world.installed.FR.files = 0;
    world.entries.FR = { state: 'no-data' };
    await startPanel(world);
    assert.equal(row('FR').dataset.state, 'installed');
    assert.equal(row('FR').querySelector('small').textContent, 'Installé · carte seule · 700\u00a0Mo');
    assert.equal(apply().disabled, true);

    const older = demoWorld();
    older.installed.FR.sourceBuild = 'distribution:fr-0';
    const { calls } = await startPanel(older);
    assert.equal(row('FR').querySelector('small').textContent, 'Carte à mettre à jour · 700\u00a0Mo');
    await clickApply();
    assert.deepEqual(callsOf(calls, 'update_geojson_data').map((c) => c.args.scope), [{ data: false, map: true }]);
  });

  test('recherche et filtre des pays installés', async () => {
    await startPanel();
    const search = $('dataCountrySearch');
    const type = (text) => {
      search.value = text;
      search.dispatchEvent(new Event('input'));
    };
    type('esp');
    assert.deepEqual(rows(), ['ES']);
    type(' it ');
    assert.deepEqual(rows(), ['IT']);
    type('zz');
    assert.equal(document.querySelector('.data-map-empty').textContent, 'Aucun pays ne correspond.');
    type('');
    $('dataActiveFilterBtn').click();
    assert.deepEqual(rows(), ['FR']);
    assert.equal($('dataActiveFilterBtn').textContent, 'TOUS');
    assert.equal($('dataActiveFilterBtn').getAttribute('aria-pressed'), 'true');
    $('dataActiveFilterBtn').click();
    assert.deepEqual(rows(), ['ES', 'FR', 'IT']);
    assert.equal($('dataActiveFilterBtn').textContent, 'INSTALLÉS');
  });

  test('un changement de langue garde les cases en attente', async () => {
    await startPanel();
    tick('ES');
    await setLanguage('en', { persist: false });
    assert.equal(row('ES').dataset.state, 'pending-download');
    assert.equal(row('ES').querySelector('strong').textContent, 'Spain');
    assert.equal(row('ES').querySelector('small').textContent, 'To download · 500\u00a0Mo');
    assert.equal(apply().textContent, 'Download (1)');
    assert.equal(apply().disabled, false);
  });

  // Une ligne retirée puis remise entre l'appui et le relâché perd le clic dans la vraie vue web.
  test('redessinée par une vérification de fond, la liste garde ses lignes en place', async () => {
    const { manager } = await startPanel();
    const list = $('dataCountryList');
    const removed = [];
    new dom.window.MutationObserver((records) => {
      for (const record of records) removed.push(...record.removedNodes);
    }).observe(list, { childList: true });
    await manager.inspectInstalledUpdates();
    document.dispatchEvent(new dom.window.CustomEvent(LANGUAGE_CHANGED_EVENT, { detail: { language: 'fr' } }));
    await settled();
    assert.deepEqual(removed.map((node) => node.dataset?.country ?? node.className), []);
    assert.deepEqual(rows(), ['ES', 'FR', 'IT']);
  });

  test('progression : message, barre et détail tirés des événements', async () => {
    const { progress } = await startPanel();
    const deliver = progress['ventrel:oaci-data-progress'];
    deliver({ payload: { country: 'FR', phase: 'distribution', done: 19, total: 22, bytesDone: 347_252_224, bytesTotal: 726_462_346, completedLabel: 'Voies ferrées' } });
    assert.deepEqual(message(), { text: 'France — 19/22 fichiers terminés · 3 fichiers restants', tone: 'mute' });
    assert.equal($('dataProgress').hidden, false);
    assert.equal($('dataProgressFill').style.width, '47.8%');
    assert.equal($('dataProgress').getAttribute('aria-valuenow'), '48');
    assert.match($('dataProgress').getAttribute('aria-valuetext'), /Dernier terminé : Voies ferrées$/);
    assert.equal($('dataProgressDetail').textContent, $('dataProgress').getAttribute('aria-valuetext'));
    deliver({ payload: { phase: 'polices', done: 0, total: 0 } });
    assert.equal(message().text, 'polices');
    assert.equal($('dataProgress').hidden, true);
    assert.equal($('dataProgressFill').style.width, '0%');
    assert.equal($('dataProgress').hasAttribute('aria-valuetext'), false);
  });

  test('un pays installé hors du panneau apparaît installé à l’ouverture suivante', async () => {
    // L'ouverture est observée : l'observateur de la fenêtre du document de l'essai.
    globalThis.MutationObserver = class { constructor(callback) { return new globalThis.window.MutationObserver(callback); } };
    let started;
    try {
      started = await startPanel();
    } finally {
      delete globalThis.MutationObserver;
    }
    const { world, calls, progress } = started;
    assert.equal(row('ES').dataset.state, 'absent');
    // Installation par la commande de la page, hors du panneau : ses événements de progression passent.
    world.installed.ES = { files: 6, fileSize: 1_000_000, chart: true, sourceBuild: 'distribution:es-1' };
    progress['ventrel:oaci-data-progress']({ payload: { country: 'ES', phase: 'distribution', done: 22, total: 22 } });
    const checks = callsOf(calls, 'check_geojson_updates').length;
    $('dataPanel').classList.add('open');
    await waitFor(() => callsOf(calls, 'check_geojson_updates').length > checks, 'vérification à l’ouverture');
    await settled();
    assert.equal(row('ES').dataset.state, 'installed');
  });

  test('les textes venus des données n’entrent jamais comme balisage', async () => {
    const hostile = '<img src=x id=injected onerror="window.__pwned=1">';
    const DisplayNames = Intl.DisplayNames;
    Intl.DisplayNames = class extends DisplayNames {
      of(code) {
        return code === 'ES' ? hostile : super.of(code);
      }
    };
    try {
      const world = demoWorld();
      world.updateOutcome = { dataState: 'partial', dataMessage: `<b id="injected">ES</b>` };
      world.entries.FR = { state: 'update-available', updatedFiles: [{ key: 'asp', label: '<i id="injected">x</i>' }] };
      await startPanel(world);
      assert.equal(row('ES').querySelector('strong').textContent, hostile);
      tick('ES');
      tick('FR');
      await clickApply();
      await clickApply();
      assert.ok(message().text.includes(`${hostile} : <b id="injected">ES</b>`), message().text);
      assert.equal(document.getElementById('injected'), null);
      assert.equal(globalThis.__pwned, undefined);
      const offline = demoWorld();
      offline.installed = {};
      offline.catalogError = '<svg id="injected" onload="x">';
      await startPanel(offline);
      assert.equal(document.querySelector('.data-map-empty').textContent, 'Catalogue des cartes injoignable : <svg id="injected" onload="x">');
      assert.equal(document.getElementById('injected'), null);
    } finally {
      Intl.DisplayNames = DisplayNames;
    }
  });

  test('rappel : mises à jour en attente et leur application par le panneau', async () => {
    const world = demoWorld();
    world.entries.FR = { state: 'update-available', updatedFiles: [{ key: 'asp', label: 'Espaces aériens', size: 4_200_000 }] };
    world.installed.IT = { files: 6, fileSize: 1, chart: true, sourceBuild: 'distribution:it-0' };
    const { manager, calls, toggles } = await startPanel(world);
    assert.deepEqual(await manager.inspectInstalledUpdates(), {
      countries: ['FR', 'IT'],
      data: ['FR'],
      map: ['IT'],
      size: 304_200_000,
      signature: 'FR:data=2608:abcdef012345:|IT::map=distribution:it-1',
    });
    await manager.startPendingUpdates();
    assert.deepEqual(toggles.filter(([kind]) => kind === 'panel'), [['panel', 'dataPanel', 'dataBtn']]);
    assert.deepEqual(callsOf(calls, 'update_geojson_data').map((c) => c.args), [
      { country: 'FR', scope: { data: true, map: false } },
      { country: 'IT', scope: { data: false, map: true } },
    ]);

    world.installed = {};
    const empty = await startPanel(world);
    assert.deepEqual(await empty.manager.inspectInstalledUpdates(), { countries: [], data: [], map: [], size: 0 });
  });

  test('mode navigateur : statut fabriqué, rien d’installable', async () => {
    const originalFetch = globalThis.fetch;
    globalThis.fetch = async () => new Response('', { status: 403 });
    try {
      const { manager } = await startPanel(demoWorld(), { bridge: false });
      await settled();
      assert.deepEqual(rows(), ['FR']);
      assert.equal(row('FR').dataset.state, 'absent');
      assert.ok(row('FR').classList.contains('locked'));
      assert.equal(apply().disabled, true);
      assert.equal(await manager.inspectInstalledUpdates(), null);
    } finally {
      globalThis.fetch = originalFetch;
    }
  });
});
