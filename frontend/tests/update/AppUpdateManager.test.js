import { afterEach, beforeEach, describe, mock, test } from 'node:test';
import assert from 'node:assert/strict';

import { installDom, pageMarkup } from '../support/dom.js';
import { callsOf, deferred, installBridge, resetPage, settle } from '../support/fakeBridge.js';
import { initI18n } from '../../src/js/i18n.js';
import {
  APP_UPDATE_PROGRESS_EVENT,
  createAppUpdateController,
  describeUpdateError,
  initAppUpdates,
  parseReleaseNotes,
  renderAppUpdate,
  resolveInstallOutcome,
} from '../../src/js/update/AppUpdateManager.js';

const AVAILABLE = { available: true, currentVersion: '0.34.3', version: '0.35.0', notes: '## Nouveautés\n- Vite', date: '2026-12-01T08:00:00Z' };
const UP_TO_DATE = { available: false, currentVersion: '0.34.3', version: null, notes: null, date: null };

// Un contrôleur sur un faux pont : chaque commande répond par `answers[name]` (valeur, fonction
// ou erreur levée), les événements de progression passent par `fire`.
function harness({ answers = {}, flight = false } = {}) {
  const calls = [];
  const state = { flight, listeners: new Map(), snapshots: [], installs: [], flushes: 0, restarts: 0 };
  const controller = createAppUpdateController({
    invoke: async (name) => {
      calls.push(name);
      const answer = answers[name];
      const value = typeof answer === 'function' ? await answer() : answer;
      if (value instanceof Error) throw value;
      return value ?? null;
    },
    listen: async (event, handler) => {
      state.listeners.set(event, handler);
      return () => state.listeners.delete(event);
    },
    isFlightActive: () => state.flight,
    flushNavigation: async () => {
      state.flushes += 1;
      if (answers.flush instanceof Error) throw answers.flush;
    },
    restart: async () => {
      state.restarts += 1;
      if (answers.restart instanceof Error) throw answers.restart;
    },
    rememberInstall: async (record) => state.installs.push(record),
    onChange: (snapshot) => state.snapshots.push(snapshot),
    currentVersion: '0.34.3',
  });
  return { controller, calls, state, fire: (payload) => state.listeners.get(APP_UPDATE_PROGRESS_EVENT)?.({ payload }) };
}

beforeEach(() => {
  initI18n({ language: 'fr' });
  mock.method(console, 'warn', () => {});
});
afterEach(() => mock.restoreAll());

describe('describeUpdateError', () => {
  test('classe les textes du programme de mise à jour, premier motif gagnant', () => {
    const cases = [
      ['download', 'minisign: signature verification failed', 'La signature du paquet ne correspond pas : mise à jour refusée par sécurité.'],
      ['download', new Error('The PUBLIC KEY is invalid'), 'La signature du paquet ne correspond pas : mise à jour refusée par sécurité.'],
      ['download', 'sha-256 mismatch', 'Le paquet téléchargé est incomplet ou altéré : mise à jour refusée. Réessayez.'],
      ['download', 'error sending request for url (https://h/a)', 'Serveur de mise à jour injoignable. Vérifiez la connexion puis réessayez.'],
      ['check', 'Could not fetch a valid release JSON from the remote: status code 500', 'Serveur de mise à jour injoignable. Vérifiez la connexion puis réessayez.'],
      ['check', 'operation timed out', 'Serveur de mise à jour injoignable. Vérifiez la connexion puis réessayez.'],
      ['save', 'disque plein', 'La navigation en cours n’a pas pu être enregistrée : mise à jour annulée.'],
      ['restart', 'spawn', 'Mise à jour installée, mais le redémarrage a échoué. Quittez puis relancez Ventrel.'],
      ['install', 'install: cannot replace /opt/ventrel: Permission denied', 'L’installation a échoué : install: cannot replace /opt/ventrel: Permission denied'],
      ['check', 'the platform `linux-x86_64` was not found', 'Vérification impossible : the platform `linux-x86_64` was not found'],
      ['download', 'téléchargement déjà en cours', 'Le téléchargement a échoué : téléchargement déjà en cours'],
      ['download', { toString: () => 'objet' }, 'Le téléchargement a échoué : objet'],
    ];
    for (const [phase, error, expected] of cases) assert.equal(describeUpdateError(phase, error), expected, String(error?.message ?? error));
  });
});

describe('parseReleaseNotes', () => {
  test('titres, points, paragraphes joints, astérisques doubles et accents graves retirés', () => {
    const text = '## Nouveautés\r\n- **Carte** plus rapide\n* calque `METAR`\n  suite du point\n\nUn paragraphe\nsur deux lignes.\n\n#pas un titre\n###### Fin';
    assert.deepEqual(parseReleaseNotes(text), [
      { type: 'heading', text: 'Nouveautés' },
      { type: 'item', text: 'Carte plus rapide' },
      { type: 'item', text: 'calque METAR suite du point' },
      { type: 'paragraph', text: 'Un paragraphe sur deux lignes.' },
      { type: 'paragraph', text: '#pas un titre' },
      { type: 'heading', text: 'Fin' },
    ]);
    assert.deepEqual(parseReleaseNotes(''), []);
    assert.deepEqual(parseReleaseNotes(null), []);
  });
});

describe('resolveInstallOutcome', () => {
  test('réussite, échec ou rien', () => {
    const record = { from: '0.34.3', to: '0.35.0', handoff: false };
    assert.equal(resolveInstallOutcome(record, '0.35.0').status, 'success');
    assert.equal(resolveInstallOutcome(record, '0.34.3').status, 'failed');
    assert.equal(resolveInstallOutcome({ ...record, handoff: true }, '0.34.3'), null);
    assert.equal(resolveInstallOutcome(record, '0.33.0'), null);
    assert.equal(resolveInstallOutcome({ from: '0.34.3' }, '0.34.3'), null);
    assert.equal(resolveInstallOutcome(record, null), null);
  });
});

describe('createAppUpdateController', () => {
  test('vérification hors ligne : automatique muette, manuelle avec le message réseau, toujours « idle »', async () => {
    const { controller } = harness({ answers: { app_update_check: new Error('error sending request for url') } });
    let snapshot = await controller.check();
    assert.equal(snapshot.status, 'idle');
    assert.equal(snapshot.checkResult, null);
    snapshot = await controller.check({ manual: true });
    assert.equal(snapshot.status, 'idle');
    assert.equal(snapshot.checkResult, 'failed');
    assert.equal(snapshot.checkError, 'Serveur de mise à jour injoignable. Vérifiez la connexion puis réessayez.');
  });

  test('une version proposée le reste quand une vérification suivante échoue ; à jour efface tout', async () => {
    const answers = { app_update_check: AVAILABLE };
    const { controller } = harness({ answers });
    assert.equal((await controller.check({ manual: true })).checkResult, 'available');
    answers.app_update_check = new Error('operation timed out');
    let snapshot = await controller.check();
    assert.equal(snapshot.status, 'available');
    assert.equal(snapshot.version, '0.35.0');
    answers.app_update_check = UP_TO_DATE;
    snapshot = await controller.check({ manual: true });
    assert.equal(snapshot.status, 'idle');
    assert.equal(snapshot.version, null);
    assert.equal(snapshot.checkResult, 'upToDate');
  });

  test('téléchargement suivi, navigation écrite, enregistrement, installation puis redémarrage', async () => {
    const gate = deferred();
    const answers = { app_update_check: AVAILABLE, app_update_download: () => gate.promise };
    const { controller, calls, state, fire } = harness({ answers });
    await controller.check();
    const running = controller.update();
    await settle();
    assert.equal(controller.getState().status, 'downloading');
    fire({ downloaded: 524288, total: 1048576 });
    assert.deepEqual(controller.getState().progress, { downloaded: 524288, total: 1048576 });
    gate.resolve(null);
    assert.equal(await running, true);
    assert.deepEqual(calls, ['app_update_check', 'app_update_download', 'app_update_install']);
    assert.equal(state.flushes, 1);
    assert.equal(state.restarts, 1);
    assert.deepEqual(state.installs, [{ from: '0.34.3', to: '0.35.0', notes: AVAILABLE.notes, date: AVAILABLE.date, handoff: false }]);
    assert.equal(state.listeners.size, 0, 'auditeur de progression retiré');
    const statuses = state.snapshots.map((s) => s.status);
    assert.ok(statuses.indexOf('downloading') < statuses.indexOf('ready') && statuses.indexOf('ready') < statuses.indexOf('installing'));
  });

  test('échec réseau du téléchargement, puis un nouvel appui retélécharge, installe et redémarre une fois', async () => {
    const answers = { app_update_check: AVAILABLE, app_update_download: new Error('error sending request for url (https://h)') };
    const { controller, calls, state } = harness({ answers });
    await controller.check();
    assert.equal(await controller.update(), false);
    assert.equal(controller.getState().status, 'error');
    assert.deepEqual(controller.getState().error, { phase: 'download', message: 'Serveur de mise à jour injoignable. Vérifiez la connexion puis réessayez.' });
    answers.app_update_download = null;
    assert.equal(await controller.update(), true);
    assert.equal(callsOf(calls.map((name) => ({ name })), 'app_update_download').length, 2);
    assert.equal(callsOf(calls.map((name) => ({ name })), 'app_update_install').length, 1);
    assert.equal(state.restarts, 1);
  });

  test('signature refusée : message de sécurité, l’installation n’est jamais appelée', async () => {
    const { controller, calls } = harness({ answers: { app_update_check: AVAILABLE, app_update_download: new Error('minisign: signature verification failed') } });
    await controller.check();
    assert.equal(await controller.update(), false);
    assert.equal(controller.getState().error.message, 'La signature du paquet ne correspond pas : mise à jour refusée par sécurité.');
    assert.equal(calls.includes('app_update_install'), false);
  });

  test('navigation non écrite : arrêt avant l’installation (phase « save »)', async () => {
    const { controller, calls, state } = harness({ answers: { app_update_check: AVAILABLE, flush: new Error('disque plein') } });
    await controller.check();
    assert.equal(await controller.update(), false);
    assert.equal(controller.getState().error.phase, 'save');
    assert.equal(calls.includes('app_update_install'), false);
    assert.equal(state.installs.length, 0);
  });

  test('mode vol : rien ne se télécharge, rien ne s’installe, rien ne redémarre', async () => {
    const { controller, calls, state } = harness({ answers: { app_update_check: AVAILABLE }, flight: true });
    await controller.check();
    assert.equal(await controller.update(), false);
    assert.deepEqual(calls, ['app_update_check']);
    assert.equal(controller.getState().flightLocked, true);
    assert.equal(state.snapshots.at(-1).flightLocked, true);
  });

  test('vol commencé pendant l’installation : pas de redémarrage ; après le vol, un appui redémarre sans réinstaller', async () => {
    const answers = { app_update_check: AVAILABLE };
    const { controller, calls, state } = harness({ answers });
    answers.app_update_install = () => {
      state.flight = true;
      return null;
    };
    await controller.check();
    assert.equal(await controller.update(), false);
    assert.equal(controller.getState().status, 'ready');
    assert.equal(state.restarts, 0);
    state.flight = false;
    assert.equal(await controller.update(), true);
    assert.equal(calls.filter((name) => name === 'app_update_install').length, 1);
    assert.equal(state.restarts, 1);
  });

  test('une vérification pendant le téléchargement est ignorée ; une archive prête reste prête', async () => {
    const gate = deferred();
    const answers = { app_update_check: AVAILABLE, app_update_download: () => gate.promise, app_update_install: new Error('install: refused') };
    const { controller, calls } = harness({ answers });
    await controller.check();
    const running = controller.update();
    await settle();
    await controller.check();
    assert.equal(calls.filter((name) => name === 'app_update_check').length, 1);
    gate.resolve(null);
    await running;
    assert.equal(controller.getState().status, 'error');
    assert.equal(controller.getState().hasPackage, true);
    await controller.check();
    assert.equal(controller.getState().hasPackage, true, 'même version : archive gardée');
    answers.app_update_check = { ...AVAILABLE, version: '0.36.0' };
    await controller.check();
    assert.equal(controller.getState().hasPackage, false);
  });
});

describe('renderAppUpdate et initAppUpdates', () => {
  let dom;
  beforeEach(() => {
    dom = installDom({
      html: ['settingsBtn', 'settingsPanel', 'appUpdatePanel', 'appUpdateDonePanel'].map(pageMarkup).join(''),
    });
    const meta = document.createElement('meta');
    meta.setAttribute('name', 'ventrel-version');
    meta.setAttribute('content', '0.34.3');
    document.head.append(meta);
    initI18n({ language: 'fr' });
    mock.timers.enable({ apis: ['setTimeout', 'setInterval'] });
  });
  afterEach(async () => {
    await resetPage(mock);
    dom.remove();
  });

  test('bouton, point, ligne des paramètres, progression en Mo et verrou du vol', () => {
    const base = { currentVersion: '0.34.3', version: '0.35.0', notes: '- Un', date: '2026-12-01T08:00:00Z', error: null, checking: false, checkResult: null, handoff: false, handedOff: false };
    renderAppUpdate({ ...base, status: 'downloading', progress: { downloaded: 3_670_016, total: 10_485_760 }, flightLocked: false });
    assert.equal(document.documentElement.classList.contains('has-app-update'), true);
    assert.equal(document.getElementById('settingsUpdateDot').hidden, false);
    assert.equal(document.getElementById('appUpdateBtn').textContent, 'Mettre à jour — 0.35.0');
    assert.equal(document.getElementById('settingsBtn').getAttribute('aria-label'), 'Paramètres — Une mise à jour de Ventrel est disponible');
    assert.equal(document.getElementById('appUpdateProgressDetail').textContent, '3,5 Mo sur 10,0 Mo'.replace(/,/g, '.'));
    assert.equal(document.getElementById('appUpdateProgress').getAttribute('aria-valuenow'), '35');
    assert.equal(document.getElementById('appUpdatePanel').hasAttribute('data-busy'), true);
    assert.equal(document.getElementById('appUpdateActionBtn').disabled, true);
    assert.equal(document.getElementById('appUpdateDate').textContent, 'Publiée le 1 décembre 2026');

    renderAppUpdate({ ...base, status: 'available', progress: { downloaded: 0, total: null }, flightLocked: true });
    const action = document.getElementById('appUpdateActionBtn');
    assert.equal(action.disabled, true);
    assert.equal(action.classList.contains('is-flight-locked'), true);
    assert.equal(document.getElementById('appUpdateMessage').textContent, 'Mode vol actif : la mise à jour sera possible après le vol.');
    assert.equal(document.getElementById('appUpdateProgress').hidden, true);

    renderAppUpdate({ ...base, status: 'idle', version: null, progress: { downloaded: 0, total: null }, flightLocked: false, checkResult: 'upToDate' });
    assert.equal(document.documentElement.classList.contains('has-app-update'), false);
    assert.equal(document.getElementById('settingsUpdateRow').hidden, true);
    assert.equal(document.getElementById('settingsAppUpdateNote').textContent, 'Ventrel est à jour.');
    assert.equal(document.getElementById('settingsAppVersion').textContent, 'Version 0.34.3');
  });

  test('notes d’une page hostile rendues en texte brut', () => {
    renderAppUpdate({ status: 'available', currentVersion: '0.34.3', version: '0.35.0', notes: '- <img src=x onerror=alert(1)>', date: null, progress: { downloaded: 0, total: null }, error: null, flightLocked: false });
    const notes = document.getElementById('appUpdateNotes');
    assert.equal(notes.querySelector('img'), null);
    assert.equal(notes.querySelector('li').textContent, '<img src=x onerror=alert(1)>');
  });

  test('démarrage : issue de l’installation précédente montrée puis effacée, vérification après le délai', async () => {
    localStorage.setItem('ventrel_prefs', JSON.stringify({ appUpdateInstall: { from: '0.34.2', to: '0.34.3', notes: '- Corrigé', date: '2026-11-01T00:00:00Z', handoff: false } }));
    const calls = installBridge((name) => (name === 'app_update_check' ? AVAILABLE : null));
    const controller = initAppUpdates({ flushNavigation: async () => {}, startDelayMs: 100, intervalMs: 1000, outcomeDelayMs: 50 });
    assert.ok(controller);
    assert.equal(document.getElementById('settingsAppRow').hidden, false);
    assert.equal(callsOf(calls, 'app_update_check').length, 0, 'aucune vérification au démarrage même');
    mock.timers.tick(50);
    const done = document.getElementById('appUpdateDonePanel');
    assert.equal(done.classList.contains('open'), true);
    assert.equal(document.getElementById('appUpdateDoneTitle').textContent, 'Mise à jour installée');
    assert.equal(document.getElementById('appUpdateDoneMessage').textContent, 'Ventrel est passé en version 0.34.3.');
    await settle();
    const cleared = callsOf(calls, 'db_put_setting').at(-1);
    assert.equal(cleared?.args.key, 'prefs');
    assert.equal(cleared.args.value.appUpdateInstall, null);
    mock.timers.tick(50);
    await settle();
    assert.equal(callsOf(calls, 'app_update_check').length, 1);
    assert.equal(document.getElementById('appUpdateBtn').textContent, 'Mettre à jour — 0.35.0');
    mock.timers.tick(1000);
    await settle();
    assert.equal(callsOf(calls, 'app_update_check').length, 2);
  });

  test('sans pont de la coquille, ou sur iOS : rien', () => {
    assert.equal(initAppUpdates(), null);
    installBridge();
    document.documentElement.classList.add('is-mobile');
    assert.equal(initAppUpdates(), null);
  });
});
