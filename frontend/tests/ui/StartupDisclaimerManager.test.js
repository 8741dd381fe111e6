import { afterEach, beforeEach, mock, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';

import { installDom } from '../support/dom.js';
import {
  closeStartupScreen,
  prepareStartupScreen,
  revealStartupWindow,
  showStartupDisclaimer,
  startStartupProgress,
} from '../../src/js/ui/StartupDisclaimerManager.js';
import { t } from '../../src/js/i18n.js';

const SCREEN = `<div id="startupScreen">
  <div id="startupSplash" hidden>
    <div class="startup-track"><div id="startupSplashFill"></div></div>
    <div id="startupSplashStatus"></div>
  </div>
  <section id="startupDisclaimer" hidden>
    <div class="startup-disclaimer-scroll"><div class="startup-disclaimer-text"><p data-disclaimer-p="1">…</p></div></div>
    <button id="startupDisclaimerDecline"></button><button id="startupDisclaimerAccept"></button>
  </section>
</div>`;

const byId = (id) => document.getElementById(id);
const settle = () => new Promise((resolve) => setImmediate(resolve));
let dom;

beforeEach(() => {
  dom = installDom({ html: SCREEN });
  document.documentElement.classList.add('startup-pending');
});
afterEach(() => {
  mock.timers.reset();
  delete globalThis.__VENTREL__;
  dom.remove();
});

test('avec « immediate », l’avertissement est visible et le bouton a le focus avant toute image', async () => {
  const accepted = showStartupDisclaimer({ immediate: true });
  assert.equal(byId('startupDisclaimer').hidden, false);
  assert.ok(byId('startupDisclaimer').classList.contains('is-visible'));
  assert.equal(document.activeElement, byId('startupDisclaimerAccept'));

  mock.timers.enable({ apis: ['setTimeout'] });
  byId('startupDisclaimerAccept').click();
  await accepted;
  // L'écran reste : c'est à la séquence de démarrage de le retirer.
  assert.ok(byId('startupScreen'));
  assert.equal(byId('startupDisclaimer').classList.contains('is-visible'), false);
  mock.timers.tick(240);
  assert.equal(byId('startupDisclaimer').hidden, true);
});

test('refuser appelle onDecline une fois et la promesse reste en suspens', async () => {
  let declines = 0;
  let settled = false;
  showStartupDisclaimer({ immediate: true, onDecline: () => { declines += 1; } }).then(() => { settled = true; });
  byId('startupDisclaimerDecline').click();
  byId('startupDisclaimerDecline').click();
  byId('startupDisclaimerAccept').click();
  await settle();
  assert.equal(declines, 1);
  assert.equal(settled, false);
});

test('fermer l’écran le fait passer en fondu puis le retire du document', () => {
  mock.timers.enable({ apis: ['setTimeout'] });
  closeStartupScreen();
  assert.ok(byId('startupScreen').classList.contains('is-closing'));
  mock.timers.tick(259);
  assert.ok(byId('startupScreen'));
  mock.timers.tick(1);
  assert.equal(byId('startupScreen'), null);
});

test('une phase court derrière l’écran caché ; une tâche qui lève rend null', async () => {
  const progress = startStartupProgress();
  const error = mock.method(console, 'error', () => {});
  assert.equal(await progress.run('storage', async () => 'ouvert'), 'ouvert');
  assert.equal(byId('startupSplash').hidden, true);
  assert.equal(byId('startupSplashFill').style.transform, 'scaleX(0.32)');
  assert.equal(byId('startupSplashFill').parentElement.getAttribute('aria-valuenow'), '32');
  progress.show();
  assert.equal(byId('startupSplashStatus').textContent, t('startup.phase.storage'));
  assert.equal(await progress.run('code', async () => { throw new Error('module absent'); }), null);
  assert.match(String(error.mock.calls[0].arguments[0]), /\[startup\] phase "code" en échec/);
  // La barre ne recule jamais ; une phase inconnue avance de 0,1.
  assert.equal(byId('startupSplashFill').style.transform, 'scaleX(0.32)');
  await progress.run('inconnue', async () => null);
  assert.equal(byId('startupSplashFill').style.transform, `scaleX(${0.32 + 0.1})`);
  error.mock.restore();
});

test('révéler retire l’état en attente et montre la fenêtre native une seule fois', async () => {
  let shows = 0;
  globalThis.__VENTREL__ = { window: { getCurrentWindow: () => ({ show: async () => { shows += 1; } }) } };
  await revealStartupWindow();
  await revealStartupWindow();
  assert.equal(document.documentElement.classList.contains('startup-pending'), false);
  assert.equal(shows, 1);
});

// La fenêtre se montre une seule fois, déjà peinte : chaque image du plan de démarrage doit être
// décodée avant, sinon la première image montre le pavé sans son fond flouté.
test('l’écran n’est prêt qu’une fois décodées toutes les images du plan de démarrage', async () => {
  const pending = new Map();
  const OriginalImage = globalThis.Image;
  globalThis.Image = class {
    set src(url) {
      this.url = url;
    }
    decode() {
      return new Promise((resolve) => pending.set(this.url.split('/').pop(), resolve));
    }
  };
  try {
    let ready = false;
    const preparing = prepareStartupScreen().then(() => { ready = true; });
    await settle();
    const css = readFileSync(new URL('../../src/css/panels.css', import.meta.url), 'utf8');
    const startupPictures = [...css.matchAll(/url\('\.\.\/img\/(startup-[^']+)'\)/g)].map((match) => match[1]);
    assert.deepEqual([...pending.keys()].sort(), [...new Set(startupPictures)].sort());
    for (const [name, resolve] of pending) {
      assert.equal(ready, false, `prêt avant le décodage de ${name}`);
      resolve();
      await settle();
    }
    await preparing;
    assert.equal(ready, true);
  } finally {
    globalThis.Image = OriginalImage;
  }
});
