// Accès des essais de bout en bout au gestionnaire des navigations de la page et à la base.
import assert from 'node:assert/strict';

import { invokeFromPage } from './harness.js';

// Exécute `body` dans la page avec `manager`, `picker` et `state` sous la main ; une levée revient
// comme { error }.
export function inPage(driver, body) {
  return driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    (async () => {
      const manager = await import('./src/js/route/StorageManager.js');
      const picker = await import('./src/js/tools/AirfieldPicker.js');
      const { state } = await import('./src/js/state.js');
      ${body}
    })().then(done, (error) => done({ error: String(error?.stack ?? error) }));`);
}

export async function storedNavigations(driver) {
  const reply = await invokeFromPage(driver, 'db_get_navigations');
  assert.equal(reply.ok, true, JSON.stringify(reply.value));
  return reply.value;
}
