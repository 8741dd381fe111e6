import { afterEach, test } from 'node:test';
import assert from 'node:assert/strict';

import { installDom } from '../support/dom.js';
import { initWindowControls } from '../../src/js/ui/WindowControlsManager.js';

const CONTROLS = `<div id="winControls" hidden>
  <button id="winMinBtn"></button><button id="winMaxBtn"></button><button id="winCloseBtn"></button></div>`;

let dom;
afterEach(() => {
  delete globalThis.__VENTREL__;
  dom.remove();
});

function withWindow() {
  const actions = [];
  const currentWindow = Object.fromEntries(['minimize', 'toggleMaximize', 'close'].map((name) => [name, () => {
    actions.push(name);
    return Promise.reject(new Error('refusé'));
  }]));
  globalThis.__VENTREL__ = { window: { getCurrentWindow: () => currentWindow } };
  return actions;
}

function setAgent(platform, userAgent) {
  Object.defineProperty(globalThis, 'navigator', { value: { platform, userAgent }, configurable: true });
}

test('sous Linux avec la coquille, les boutons se montrent et agissent sur la fenêtre', async () => {
  dom = installDom({ html: CONTROLS });
  setAgent('Linux x86_64', 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15');
  const actions = withWindow();
  const warnings = [];
  const warn = console.warn;
  console.warn = (...args) => warnings.push(args[0]);
  initWindowControls();
  assert.equal(document.getElementById('winControls').hidden, false);
  assert.ok(document.body.classList.contains('has-window-controls'));
  for (const id of ['winMinBtn', 'winMaxBtn', 'winCloseBtn']) document.getElementById(id).click();
  await new Promise((resolve) => setTimeout(resolve, 0));
  console.warn = warn;
  assert.deepEqual(actions, ['minimize', 'toggleMaximize', 'close']);
  assert.equal(warnings.length, 3);
});

test('sans coquille ou sur macOS, la barre reste cachée', () => {
  const cases = [
    { label: 'navigateur seul', bridge: false, platform: 'Linux x86_64', agent: 'X11; Linux' },
    { label: 'macOS', bridge: true, platform: 'MacIntel', agent: 'Macintosh' },
    { label: 'agent Macintosh', bridge: true, platform: '', agent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X)' },
  ];
  for (const { label, bridge, platform, agent } of cases) {
    dom = installDom({ html: CONTROLS.replace(' hidden', '') });
    setAgent(platform, agent);
    if (bridge) withWindow();
    initWindowControls();
    assert.equal(document.getElementById('winControls').hidden, true, label);
    assert.equal(document.body.classList.contains('has-window-controls'), false, label);
    delete globalThis.__VENTREL__;
    if (label !== cases.at(-1).label) dom.remove();
  }
});
