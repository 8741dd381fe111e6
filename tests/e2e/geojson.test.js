import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import { DISCLAIMER_SHOWN, invokeFromPage, startApplication, waitForPage } from './harness.js';

const FRENCH = '{"type":"FeatureCollection","features":[{"type":"Feature","id":"é","properties":{"name":"Aérodrome"}}]}';
const SWISS = '{"type":"FeatureCollection","features":[{"type":"Feature","properties":{}}]}';
const MERGED = '{"features":['
  + '{"properties":{"_ventrelCountry":"CH","_ventrelSourceFile":"ch_apt.geojson"},"type":"Feature"},'
  + '{"id":"é","properties":{"_ventrelCountry":"FR","_ventrelSourceFile":"fr_apt.geojson","name":"Aérodrome"},"type":"Feature"}'
  + '],"type":"FeatureCollection"}';

// Réponse d'une commande lue dans la page : la forme reçue et, pour des octets, leur texte UTF-8.
function readFromPage(driver, args) {
  return driver.executeAsyncScript(
    `const [args, done] = arguments;
     window.__VENTREL__.core.invoke('read_geojson_data', args).then(
       (value) => done({
         ok: true,
         isArrayBuffer: value instanceof ArrayBuffer,
         byteLength: value?.byteLength,
         text: value instanceof ArrayBuffer ? new TextDecoder().decode(value) : null,
         bytes: value instanceof ArrayBuffer ? Array.from(new Uint8Array(value)) : null,
       }),
       (value) => done({ ok: false, value }));`,
    args,
  );
}

describe('données aéronautiques par le pont de la page', () => {
  let app;

  before(async () => {
    app = await startApplication({
      beforeLaunch(sandbox) {
        const folder = path.join(sandbox.dataDir, 'geojson');
        mkdirSync(folder, { recursive: true });
        writeFileSync(path.join(folder, 'fr_apt.geojson'), FRENCH);
        writeFileSync(path.join(folder, 'ch_apt.geojson'), SWISS);
      },
    });
    await waitForPage(app.driver, DISCLAIMER_SHOWN);
  });

  after(async () => {
    await app?.stop();
  });

  test('le calque fondu arrive en octets bruts, à l’octet près', async () => {
    const reply = await readFromPage(app.driver, { key: 'apt' });
    assert.equal(reply.isArrayBuffer, true);
    assert.equal(reply.text, MERGED);
    assert.deepEqual(reply.bytes, [...Buffer.from(MERGED)]);
  });

  test('un corps vide est une réponse, un mauvais argument un rejet', async () => {
    assert.deepEqual(await readFromPage(app.driver, { key: 'itv' }), {
      ok: true, isArrayBuffer: true, byteLength: 0, text: '', bytes: [],
    });
    assert.deepEqual(await invokeFromPage(app.driver, 'read_geojson_data', { key: 5 }), {
      ok: false,
      value: 'invalid args `key` for command `read_geojson_data`: invalid type: integer `5`, expected a string',
    });
    // Les autres commandes gardent leur enveloppe JSON.
    assert.deepEqual(await invokeFromPage(app.driver, 'is_dev_mode'), { ok: true, value: false });
  });

  test('le chargement de la page lit le calque installé et, sans lui, le fichier livré', async () => {
    const loaded = await app.driver.executeAsyncScript(
      `const done = arguments[0];
       import('./src/js/data/GeojsonDataManager.js')
         .then(async ({ loadManagedGeojson }) => {
           const installed = await loadManagedGeojson('apt', 'data/fr_apt.geojson');
           const shipped = await loadManagedGeojson('itv', 'data/fr_itv.geojson');
           done({ country: installed.features[1].properties._ventrelCountry, id: installed.features[1].id,
                  shipped: shipped.type, shippedCount: shipped.features.length });
         })
         .catch((error) => done({ error: String(error) }));`,
    );
    assert.equal(loaded.country, 'FR', JSON.stringify(loaded));
    assert.equal(loaded.id, 'é');
    assert.equal(loaded.shipped, 'FeatureCollection');
    assert.ok(loaded.shippedCount > 0);
  });

  // Dernier : change le dossier. Un fichier servi tel quel garde chacun de ses octets (NUL et
  // octets au-delà de 0x7F compris).
  test('les octets passent sans perte', async () => {
    const folder = path.join(app.sandbox.dataDir, 'geojson');
    for (const name of ['fr_apt.geojson', 'ch_apt.geojson']) rmSync(path.join(folder, name));
    writeFileSync(path.join(folder, 'metadata.json'), '{"country":"FRA","files":[]}');
    const raw = Buffer.from([0x7b, 0x00, 0xc3, 0xa9, 0x7f, 0xf0, 0x9f, 0x9b, 0xa9, 0x0a, 0x7d]);
    writeFileSync(path.join(folder, 'fra_apt.geojson'), raw);
    const reply = await readFromPage(app.driver, { key: 'apt' });
    assert.deepEqual(reply.bytes, [...raw]);
  });
});
