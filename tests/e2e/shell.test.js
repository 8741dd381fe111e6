import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import path from 'node:path';

import { DISCLAIMER_SHOWN, invokeFromPage, saveScreenshot, startApplication, waitForPage } from './harness.js';

// Document d'une autre origine (le serveur local, permis par frame-src) qui tente d'appeler le pont.
function listenAsForeignLoopbackServer() {
  const foreign = createServer((request, response) => {
    response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    response.end(`<!doctype html><script>
      const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ventrel;
      const report = (outcome) => parent.postMessage({ outcome, bridge: typeof window.__VENTREL__ }, '*');
      if (!handler) report('pas de gestionnaire');
      else handler.postMessage(JSON.stringify({ cmd: 'is_dev_mode', args: {} }))
        .then((reply) => report(reply), (error) => report('rejet: ' + error));
    </script>`);
  });
  return new Promise((resolve) => {
    foreign.once('error', () => resolve(null)).listen(14300, '127.0.0.1', () => resolve(foreign));
  });
}

describe('coquille de l’application', () => {
  let app;
  let foreign;

  before(async () => {
    // Le port du serveur local est pris avant le lancement : l'application le dit, s'ouvre quand
    // même, et ce serveur étranger y sert le document d'une autre origine.
    foreign = await listenAsForeignLoopbackServer();
    app = await startApplication();
    await waitForPage(app.driver, DISCLAIMER_SHOWN);
  });

  after(async () => {
    await app?.stop();
    foreign?.close();
  });

  test('la page vient de l’origine de l’application et la fenêtre est peinte', async () => {
    assert.equal(await app.driver.getCurrentUrl(), 'ventrel-app://localhost/index.html');
    assert.equal(await app.driver.executeScript('return document.visibilityState'), 'visible');
    const file = await saveScreenshot(app.driver, 'shell-startup');
    assert.ok(statSync(file).size > 1000, file);
    assert.ok(existsSync(path.join(app.sandbox.dataDir, 'ventrel.sqlite')));
  });

  test('le port du serveur local déjà pris est dit, et la fenêtre s’ouvre quand même', async (t) => {
    if (!foreign) {
      t.skip('port 14300 déjà tenu par une autre copie de l’application');
      return;
    }
    assert.match(app.driverLog(), /impossible de démarrer le proxy de tuiles: Address already in use\n/);
    assert.doesNotMatch(app.driverLog(), /\[tile proxy\] écoute sur/);
    assert.equal(await app.driver.executeScript('return document.visibilityState'), 'visible');
  });

  test('les commandes propres passent par le répartiteur', async () => {
    assert.deepEqual(await invokeFromPage(app.driver, 'is_dev_mode'), { ok: true, value: false });
    assert.deepEqual(await invokeFromPage(app.driver, 'is_dev_mode '), { ok: false, value: 'Command is_dev_mode  not found' });
    assert.deepEqual(await invokeFromPage(app.driver, 'db_get_cache', { namespace: 'x' }), {
      ok: false,
      value: 'invalid args `key` for command `db_get_cache`: command db_get_cache missing required key key',
    });
    // Une valeur rangée revient à la page telle qu'elle a été écrite (texte du magasin envoyé tel quel).
    const stored = { z: [1, 2.5, -1.5e-7, null], a: { 'é"\\': 'LFPG 𝄞' }, vide: {} };
    const put = { namespace: 'weather', key: 'e2e', value: stored };
    assert.deepEqual(await invokeFromPage(app.driver, 'db_put_cache', put), {
      ok: true,
      value: null,
    });
    assert.deepEqual(await invokeFromPage(app.driver, 'db_get_cache', { namespace: 'weather', key: 'e2e' }), {
      ok: true,
      value: stored,
    });
    assert.deepEqual(await invokeFromPage(app.driver, 'account_request_password_reset', { email: 'pilote@example.org' }), {
      ok: false,
      value: 'fonctionnalité non disponible : account_request_password_reset',
    });
  });

  test('la table des permissions refuse ce qu’elle n’accorde pas', async () => {
    for (const operation of ['plugin:window|hide', 'plugin:process|exit', 'plugin:updater|check', 'plugin:deep-link|get_current']) {
      assert.deepEqual(await invokeFromPage(app.driver, operation), {
        ok: false,
        value: `Command ${operation} not allowed by ACL`,
      }, operation);
    }
    assert.deepEqual(await invokeFromPage(app.driver, 'plugin:window|is_visible'), { ok: true, value: true });
    assert.deepEqual(await invokeFromPage(app.driver, 'plugin:window|show'), { ok: true, value: null });
    assert.deepEqual(await invokeFromPage(app.driver, 'plugin:app|version'), { ok: true, value: '0.34.3' });
  });

  test('l’écoute des événements du back-end est accordée à la page', async () => {
    const result = await app.driver.executeAsyncScript(`
      const done = arguments[0];
      window.__VENTREL__.event.listen('ventrel:essai', () => {}).then(
        (unlisten) => { unlisten().then(() => done('ok'), (e) => done(String(e))); },
        (error) => done(String(error)));`);
    assert.equal(result, 'ok');
  });

  test('un script en ligne sans nonce est refusé par le moteur', async () => {
    const ran = await app.driver.executeAsyncScript(`
      const done = arguments[0];
      const script = document.createElement('script');
      script.textContent = 'window.__inlineRan = true;';
      document.body.appendChild(script);
      setTimeout(() => done(window.__inlineRan === true), 200);`);
    assert.equal(ran, false);
  });

  test('la fenêtre ne quitte pas l’origine de l’application', async () => {
    await app.driver.executeScript("window.location.href = 'https://example.org/';");
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.ok((await app.driver.getCurrentUrl()).startsWith('ventrel-app://localhost/'));
    assert.deepEqual(await invokeFromPage(app.driver, 'is_dev_mode'), { ok: true, value: false });
  });

  // Un cadre d'une autre origine n'atteint jamais le répartiteur, même en postant directement au
  // gestionnaire de messages.
  test('un document d’une autre origine n’a aucun accès au pont', async (t) => {
    if (!foreign) {
      t.skip('port 14300 déjà tenu par une autre copie de l’application');
      return;
    }
    const result = await app.driver.executeAsyncScript(`
      const done = arguments[0];
      window.addEventListener('message', (event) => done(event.data), { once: true });
      const frame = document.createElement('iframe');
      frame.src = 'http://127.0.0.1:14300/etranger.html';
      document.body.appendChild(frame);`);
    assert.equal(result.bridge, 'undefined');
    // Le gestionnaire existe aussi dans les cadres : c'est le côté natif qui refuse.
    assert.deepEqual(JSON.parse(result.outcome), { ok: false, value: "appel refusé : document hors de l'application" });
  });
});
