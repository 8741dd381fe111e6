import { afterEach, mock, test } from 'node:test';
import assert from 'node:assert/strict';

import { callsOf, installBridge, removeBridge } from './support/fakeBridge.js';
import { AIRPORT_DIAG_STORAGE_KEY, airportDiagnosticsEnabled, runAirportBuildDiagnostics } from '../src/js/AirportDiagnostics.js';
import { registerApplicationLayers } from '../src/js/map/VectorGLLayers.js';

afterEach(() => {
  removeBridge();
  mock.restoreAll();
  mock.timers.reset();
});

const storage = (value) => ({ getItem: (key) => (key === AIRPORT_DIAG_STORAGE_KEY ? value : null) });
const failing = { getItem: () => { throw new Error('stockage refusé'); } };

test('diagnostic demandé par l’adresse ou par la clé locale ; une erreur de stockage le coupe', () => {
  const cases = [
    ['?airportDiag=1', storage(null), true],
    ['?airportDiag=0', storage(null), false],
    ['', storage('1'), true],
    ['', storage('oui'), false],
    ['', failing, false],
    ['?x=1', null, false],
  ];
  for (const [search, store, expected] of cases) {
    assert.equal(airportDiagnosticsEnabled({ search }, store), expected, `${search} ${JSON.stringify(store?.getItem?.toString())}`);
  }
});

test('sans la coquille, le diagnostic ne fait rien ; avec elle, le rapport est écrit par write_debug_report', async (t) => {
  const fetches = mock.method(globalThis, 'fetch', async () => new Response('{"type":"FeatureCollection"}'));
  await runAirportBuildDiagnostics('early');
  assert.equal(fetches.mock.calls.length, 0);

  const unregister = registerApplicationLayers();
  t.after(unregister);
  const calls = installBridge(() => '/tmp/rapport.json');
  const logs = mock.method(console, 'info', () => {});
  mock.method(console, 'warn', () => {});
  globalThis.location ??= { href: 'ventrel-app://localhost/index.html', origin: 'ventrel-app://localhost' };
  mock.timers.enable({ apis: ['setTimeout'] });
  const run = runAirportBuildDiagnostics('early');
  for (let round = 0; round < 10 && callsOf(calls, 'write_debug_report').length === 0; round += 1) {
    mock.timers.tick(1200);
    await new Promise((resolve) => setImmediate(resolve));
  }
  await run;
  const [report] = callsOf(calls, 'write_debug_report');
  assert.equal(report.args.name, 'ventrel-airport-icons-early.json');
  const content = JSON.parse(report.args.content);
  assert.equal(content.phase, 'early');
  assert.equal(content.markerProbe, null);
  assert.deepEqual(content.probes.map((probe) => probe.name), ['aptPavedCivil', 'aptHeliportCivil', 'aptPrivate']);
  assert.equal(content.geojsonFetch.ok, true);
  assert.equal(content.vector.icons['apt-private'].status, 'pending');
  assert.ok(report.args.content.includes('\n  "phase"'), 'indentation de deux espaces');
  assert.deepEqual(logs.mock.calls.at(-1).arguments, ['[diag] airport icons report ->', '/tmp/rapport.json']);
});
