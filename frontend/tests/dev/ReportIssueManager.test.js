import { test } from 'node:test';
import assert from 'node:assert/strict';

import { installDom, pageMarkup } from '../support/dom.js';
import { callsOf, installBridge, removeBridge, settle } from '../support/fakeBridge.js';

// Un seul document pour tout le fichier : le module pose ses écoutes dès son chargement.
const dom = installDom({
  html: `<meta name="ventrel-version" content="9.9.9">${pageMarkup('settingsPanel')}${pageMarkup('overlayPanel')}${pageMarkup('issueReportPanel')}
    <button id="mapBtn" type="button">Carte OACI</button><input id="searchBox" type="text" aria-label="Recherche">
    <input id="rawBox" type="text">`,
});
globalThis.requestAnimationFrame = (run) => setTimeout(run, 0);
dom.window.requestAnimationFrame = globalThis.requestAnimationFrame;
const reporter = await import('../../src/js/dev/ReportIssueManager.js');
const { state } = await import('../../src/js/state.js');
const account = await import('../../src/js/account/AccountManager.js');

const { document } = dom;
const byId = (id) => document.getElementById(id);
const click = (element) => element.dispatchEvent(new dom.window.MouseEvent('click', { bubbles: true }));

function scriptError(message, filename, lineno, colno) {
  const error = new Error(message);
  dom.window.dispatchEvent(new dom.window.ErrorEvent('error', { message, filename, lineno, colno, error }));
}

test('journal des actions : 12 entrées au plus, clics du panneau ignorés, valeurs saisies jamais gardées', () => {
  reporter.resetJournalsForTests();
  click(byId('issueReportSendBtn'));
  byId('issueReportDescription').value = 'secret-du-pilote';
  click(byId('issueReportDescription'));
  click(byId('issueReportBtn'));
  assert.deepEqual(reporter.journalsForTests().actions.map((a) => a.type), ['demarrage']);

  byId('searchBox').value = 'LFPG mot-de-passe';
  click(byId('searchBox'));
  byId('rawBox').value = 'saisie-privee';
  byId('rawBox').dispatchEvent(new dom.window.Event('change', { bubbles: true }));
  byId('mapBtn').dispatchEvent(new dom.window.KeyboardEvent('keydown', { key: 'k', ctrlKey: true, altKey: true, bubbles: true }));
  byId('mapBtn').dispatchEvent(new dom.window.KeyboardEvent('keydown', { key: 'Enter', ctrlKey: true, bubbles: true }));
  byId('mapBtn').dispatchEvent(new dom.window.KeyboardEvent('keydown', { key: 'k', bubbles: true }));
  const journal = reporter.journalsForTests().actions.slice(1).map(({ type, target }) => ({ type, target }));
  assert.deepEqual(journal, [
    { type: 'click', target: 'Recherche #searchBox' },
    { type: 'changement', target: 'input #rawBox' },
    { type: 'raccourci', target: 'Ctrl+Alt+k' },
  ]);
  assert.doesNotMatch(JSON.stringify(reporter.buildContext()), /mot-de-passe|saisie-privee|secret-du-pilote/);

  for (let i = 0; i < 30; i += 1) click(byId('mapBtn'));
  const actions = reporter.journalsForTests().actions;
  assert.equal(actions.length, 12);
  assert.ok(actions.every((a) => a.type === 'click' && a.target === 'Carte OACI #mapBtn'));
  assert.ok(actions.every((a) => !Number.isNaN(Date.parse(a.at))));
});

test('journal des erreurs : 10 au plus, source fichier:ligne:colonne, ressources et promesses', () => {
  reporter.resetJournalsForTests();
  scriptError('panne', 'app', 42, 7);
  const [first] = reporter.journalsForTests().errors;
  assert.equal(first.type, 'erreur');
  assert.equal(first.message, 'panne');
  assert.equal(first.source, 'app:42:7');
  assert.ok(first.stack.length <= 600);

  for (let i = 2; i <= 25; i += 1) scriptError(`erreur ${i}`, 'app', i, 1);
  const errors = reporter.journalsForTests().errors;
  assert.equal(errors.length, 10);
  assert.deepEqual(errors.map((e) => e.message), Array.from({ length: 10 }, (_, i) => `erreur ${i + 16}`));

  reporter.resetJournalsForTests();
  reporter.recordError({ type: 'erreur', message: 'x'.repeat(900), source: null });
  reporter.recordError({ type: 'erreur', message: '', source: null });
  const image = document.createElement('img');
  image.src = 'http://localhost/absente.png';
  document.body.appendChild(image);
  image.dispatchEvent(new dom.window.Event('error'));
  const [long, empty, resource] = reporter.journalsForTests().errors;
  assert.equal(long.message.length, 500);
  assert.equal(empty.message, 'erreur sans message');
  assert.deepEqual({ type: resource.type, message: resource.message, source: resource.source },
    { type: 'ressource', message: 'img non chargé', source: 'http://localhost/absente.png' });
});

test('contexte : compte réduit à des drapeaux, sans e-mail ni jeton ; stockage local sans pont natif', async () => {
  reporter.resetJournalsForTests();
  removeBridge();
  const context = reporter.buildContext();
  assert.deepEqual(context.account, { known: false });
  assert.equal(context.storage.backend, 'localStorage');
  assert.equal(context.app.version, '9.9.9');
  assert.equal(context.mode, 'navigation');
  assert.equal(context.map.view, null);
  assert.deepEqual(context.lastAction, context.recentActions[0]);
  assert.deepEqual(Object.keys(context), ['app', 'mode', 'account', 'lastAction', 'recentActions', 'errors', 'map',
    'route', 'weather', 'data', 'storage', 'viewport']);

  // Un état du compte qui porte une adresse et un jeton (réponse d'une commande du compte).
  const planted = { configured: true, signedIn: true, email: 'pilote@example.org', token: 'eyJ-jeton-secret', lastOnlineMs: 0 };
  installBridge((name) => (name === 'account_sign_out' ? planted : null));
  await account.signOut();
  removeBridge();
  assert.equal(account.getAccountStatus(), planted);
  assert.deepEqual(reporter.buildContext().account,
    { known: true, signedIn: true, configured: true, lastOnline: '1970-01-01T00:00:00.000Z' });
  state.routePoints = [{ lat: 48.123456789, lng: 2.987654321, name: 'secret-email@example.org' }];
  const text = JSON.stringify(reporter.buildContext());
  assert.doesNotMatch(text, /pilote@example\.org|eyJ-jeton-secret|secret-email/);
  assert.deepEqual(reporter.buildContext().route.points, [{ index: 0, lat: 48.123457, lng: 2.987654 }]);
  state.routePoints = [];
});

test('envoi : description trop courte refusée avant tout appel ; capture cachant le panneau ; issue ouverte si https', async () => {
  reporter.resetJournalsForTests();
  const opened = [];
  dom.window.open = (url) => { opened.push(url); return null; };
  let visibilityDuringCall = null;
  let hiddenSince = null;
  let hiddenForMs = null;
  let answer = { issue_url: 'https://example.org/issues/1', screenshot_url: null, screenshot_error: null };
  const calls = installBridge((name) => {
    if (name === 'submit_issue_report') {
      visibilityDuringCall = byId('issueReportPanel').style.visibility;
      hiddenForMs = performance.now() - hiddenSince;
      return answer;
    }
    return { mode: 'convex', repo: null, token_source: null, asset_branch: null };
  });
  reporter.initIssueReporter();
  await settle();
  assert.equal(byId('issueReportMsg').textContent, 'Envoi par le serveur VENTREL, avec ton compte.');
  assert.equal(byId('issueReportMsg').className, 'issue-report-msg ok');
  byId('issueReportMsg').textContent = 'Configuration GitHub en cours de lecture...';
  document.dispatchEvent(new dom.window.CustomEvent('ventrel:language-changed'));
  await settle();
  assert.equal(byId('issueReportMsg').textContent, 'Envoi par le serveur VENTREL, avec ton compte.');

  byId('issueReportPanel').classList.add('open');
  byId('issueReportDescription').value = ' 7 car. ';
  await reporter.sendReport();
  assert.equal(callsOf(calls, 'submit_issue_report').length, 0);
  assert.equal(byId('issueReportMsg').textContent, 'Ajoute une description exploitable avant envoi.');
  assert.equal(byId('issueReportMsg').className, 'issue-report-msg warn');

  byId('issueReportTitle').value = '  Carte figée  ';
  byId('issueReportDescription').value = 'La carte reste figée après un zoom.';
  byId('issueReportScreenshot').checked = true;
  hiddenSince = performance.now();
  await reporter.sendReport();
  const [call] = callsOf(calls, 'submit_issue_report');
  assert.deepEqual({ ...call.args.report, context: undefined }, {
    kind: 'bug', title: 'Carte figée', description: 'La carte reste figée après un zoom.', include_screenshot: true, context: undefined,
  });
  assert.equal(call.args.report.context.mode, 'navigation');
  assert.equal(visibilityDuringCall, 'hidden');
  // La capture lit l'écran : le compositeur a eu le temps d'y poser le panneau caché.
  assert.ok(hiddenForMs >= 200, `capture ${hiddenForMs.toFixed(0)} ms après avoir caché le panneau`);
  assert.equal(byId('issueReportPanel').style.visibility, '');
  assert.equal(byId('issueReportMsg').textContent, 'Issue créée: https://example.org/issues/1');
  assert.equal(byId('issueReportSendBtn').dataset.mode, 'close');
  assert.equal(byId('issueReportSendBtn').textContent, 'FERMER');
  assert.deepEqual(opened, ['https://example.org/issues/1']);

  // Nouvelle saisie : le bouton repart en envoi ; capture ratée chez le relais : avertissement.
  byId('issueReportDescription').dispatchEvent(new dom.window.Event('input'));
  assert.equal(byId('issueReportSendBtn').dataset.mode, 'send');
  answer = { issue_url: 'http://example.org/issues/2', screenshot_url: null, screenshot_error: 'capture écran: fenêtre introuvable' };
  await reporter.sendReport();
  assert.equal(byId('issueReportMsg').textContent, 'Issue créée sans screenshot: capture écran: fenêtre introuvable');
  assert.equal(byId('issueReportMsg').className, 'issue-report-msg warn');
  // Adresse en clair : pas ouverte.
  assert.deepEqual(opened, ['https://example.org/issues/1']);

  // Fermer : formulaire vidé, panneau fermé.
  await reporter.sendReport();
  assert.equal(byId('issueReportPanel').classList.contains('open'), false);
  assert.equal(byId('issueReportDescription').value, '');
  assert.equal(byId('issueReportScreenshot').checked, false);
  assert.equal(byId('issueReportSendBtn').dataset.mode, 'send');

  // Échec du relais : texte tel quel, bouton remis, saisie gardée.
  byId('issueReportPanel').classList.add('open');
  byId('issueReportDescription').value = 'Encore une description utile.';
  installBridge(() => { throw 'issues/report: HTTP 500 quota'; });
  await reporter.sendReport();
  assert.equal(byId('issueReportMsg').textContent, 'issues/report: HTTP 500 quota');
  assert.equal(byId('issueReportMsg').className, 'issue-report-msg bad');
  assert.equal(byId('issueReportSendBtn').disabled, false);
  assert.equal(byId('issueReportDescription').value, 'Encore une description utile.');
  removeBridge();
});

test('aperçu : sept lignes ; placement borné à la fenêtre avec 8 pixels de marge', () => {
  const lines = reporter.previewLines(reporter.buildContext());
  assert.equal(lines.length, 7);
  assert.equal(lines[1], `Carte: ${state.mapSource} / z --`);
  assert.match(lines[2], /^Route: 0 point\(s\), snap ON$/);
  assert.equal(lines[6], 'Version: 9.9.9');

  const panel = byId('issueReportPanel');
  panel.getBoundingClientRect = () => ({ width: 400, height: 300, left: 0, top: 0 });
  dom.window.innerWidth = 1000;
  dom.window.innerHeight = 700;
  for (const [left, top, expected] of [[-50, -50, ['8px', '8px']], [900, 600, ['592px', '392px']], [100, 120, ['100px', '120px']]]) {
    reporter.placePanel(panel, left, top);
    assert.deepEqual([panel.style.left, panel.style.top], expected);
  }
  assert.equal(panel.style.right, 'auto');
  assert.equal(panel.style.transform, 'none');
  assert.equal(reporter.isOpenableIssueUrl('javascript:alert(1)'), false);
  assert.equal(reporter.isOpenableIssueUrl('http://127.0.0.1/issues/1'), false);
});
