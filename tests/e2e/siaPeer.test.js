import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { DISCLAIMER_SHOWN, startApplication, waitForPage } from './harness.js';
import { startSiaPeer } from './siaPeer.js';

// Lecture depuis la page, par fetch, d'une route du serveur local : statut, type, premiers octets
// et texte d'une réponse courte.
function fetchFromPage(driver, route) {
  return driver.executeAsyncScript(`
    const [route, done] = arguments;
    fetch('http://127.0.0.1:14300' + route).then(async (response) => {
      const bytes = new Uint8Array(await response.arrayBuffer());
      done({ status: response.status, type: response.headers.get('Content-Type'), size: bytes.length,
             head: new TextDecoder('latin1').decode(bytes.subarray(0, 200)),
             text: bytes.length < 65536 ? new TextDecoder().decode(bytes) : null });
    }, (error) => done({ error: String(error) }));`, route);
}

describe('pairs du SIA joints par le serveur local de la vraie fenêtre', () => {
  let peer;
  let app;

  before(async () => {
    peer = await startSiaPeer();
    app = await startApplication({ env: peer.env });
    await waitForPage(app.driver, DISCLAIMER_SHOWN);
  });

  after(async () => {
    await app?.stop();
    await peer?.stop();
  });

  test('carte VAC en PDF, base du cycle, SUP AIP 123/25 et exposé NOTAM', async () => {
    const { driver } = app;
    const vac = await fetchFromPage(driver, '/sia/vac/LFBO');
    assert.equal(vac.status, 200, JSON.stringify(vac));
    assert.equal(vac.type, 'application/pdf');
    assert.ok(vac.head.startsWith('%PDF-'), vac.head);

    const link = await fetchFromPage(driver, '/sia/vac-link');
    assert.equal(link.status, 200, JSON.stringify(link));
    const { eaipBase } = JSON.parse(link.text);
    assert.equal(eaipBase, peer.vacBase);
    assert.match(eaipBase, /eAIP_19_MAR_2026/);

    const supaip = await fetchFromPage(driver, '/sia/supaip-pdf/2025/123');
    assert.equal(supaip.status, 200, JSON.stringify(supaip));
    assert.ok(supaip.head.startsWith('%PDF-'));

    const notam = await fetchFromPage(driver, '/sia/notam-aero?icaos=LFBO,LFPG');
    assert.equal(notam.status, 200, JSON.stringify(notam));
    assert.match(notam.text, /LFBO/);
  });
});
