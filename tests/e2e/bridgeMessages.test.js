import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { invokeFromPage, useApplication } from './harness.js';

// Ce que posterait un script quelconque du document, directement au gestionnaire de messages,
// sans passer par le script du pont (il n'a pas le jeton) : la réponse brute du programme.
function postRaw(driver, message) {
  return driver.executeAsyncScript(
    `const [message, done] = arguments;
     window.webkit.messageHandlers.ventrel.postMessage(message).then(
       (reply) => done({ resolved: reply }),
       (error) => done({ rejected: String(error) }));`,
    message,
  );
}

const refused = (value) => ({ resolved: JSON.stringify({ ok: false, value }) });

describe('messages hostiles au pont de la page', () => {
  const session = useApplication();

  test('un message mal formé est refusé avec sa faute et noté, et l’application répond encore', async () => {
    const { driver } = session.app;
    const cases = [
      // Pas un texte : lu comme un texte vide.
      [{ token: 5, cmd: 'is_dev_mode' }, refused('message du pont illisible: EOF while parsing a value at line 1 column 0')],
      [42, refused('message du pont illisible: EOF while parsing a value at line 1 column 0')],
      ['{"token":"t",', refused('message du pont illisible: EOF while parsing a value at line 1 column 13')],
      ['['.repeat(5000), refused('message du pont illisible: recursion limit exceeded at line 1 column 128')],
      ['[1]', refused('message du pont mal formé: pas un objet')],
      ['{"token":5,"cmd":"is_dev_mode","args":{}}', refused('message du pont mal formé: jeton pas un texte')],
      ['{"token":"t","cmd":{"x":1}}', refused('message du pont mal formé: commande absente ou pas un texte')],
      ['{"token":"t","cmd":"db_get_cache","bytes":"oui"}', refused('message du pont mal formé: « bytes » pas un booléen')],
      ['{"token":"t","cmd":"is_dev_mode","token":"u"}', refused('message du pont mal formé: membre « token » répété')],
      ['{"token":"t","cmd":"is_dev_mode","args":{},"args":{}}', refused('message du pont mal formé: membre « args » répété')],
      // De la bonne forme, mais sans le jeton du script injecté.
      ['{"token":"deviné","cmd":"is_dev_mode","args":{}}', refused('appel refusé : document hors de l\'application')],
      ['{"cmd":"is_dev_mode","args":{}}', refused('appel refusé : document hors de l\'application')],
    ];
    for (const [message, expected] of cases) {
      assert.deepEqual(await postRaw(driver, message), expected, JSON.stringify(message).slice(0, 60));
    }
    assert.deepEqual(await invokeFromPage(driver, 'is_dev_mode'), { ok: true, value: false });
    const log = session.app.driverLog();
    assert.match(log, /\[bridge\] message refusé: message du pont mal formé: « bytes » pas un booléen\n/);
    assert.match(log, /\[bridge\] message refusé: message du pont mal formé: membre « token » répété\n/);
    assert.match(log, /\[bridge\] message refusé: jeton absent ou faux \(commande « is_dev_mode »\)\n/);
  });
});
