import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';

import { acceptDisclaimer, clickClosingWindow, invokeFromPage, startApplication, waitForExit } from './harness.js';

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Vrai pointeur X (xdotool) : le gestionnaire de fenêtres ne suit que des événements réels.
describe('boutons et bande de déplacement de la fenêtre, avec un gestionnaire de fenêtres', () => {
  let app;
  let windowId;

  const xdotool = (...args) => execFileSync('xdotool', args.map(String), { env: app.sandbox.env, encoding: 'utf8', timeout: 10_000 });
  const geometry = () => {
    const fields = Object.fromEntries(xdotool('getwindowgeometry', '--shell', windowId).trim().split('\n').map((line) => line.split('=')));
    return { x: Number(fields.X), y: Number(fields.Y), width: Number(fields.WIDTH), height: Number(fields.HEIGHT) };
  };
  const windowState = async (name) => (await invokeFromPage(app.driver, `plugin:window|${name}`)).value;
  const waitForState = (name, expected) => app.driver.wait(async () => (await windowState(name)) === expected, 5000, `${name} = ${expected}`);

  // Appui du bouton principal à une position de la fenêtre, déplacement, relâchement.
  async function dragFrom(x, y, dx, dy) {
    xdotool('mousemove', '--window', windowId, x, y);
    await pause(100);
    xdotool('mousedown', 1);
    await pause(150);
    for (let step = 1; step <= 10; step += 1) {
      xdotool('mousemove_relative', '--', Math.round(dx / 10), Math.round(dy / 10));
      // Un déplacement natif demandé à tort au premier pas aurait le temps de commencer.
      await pause(step === 1 ? 500 : 40);
    }
    xdotool('mouseup', 1);
    await pause(300);
  }

  before(async () => {
    app = await startApplication({ windowManager: true });
    await acceptDisclaimer(app.driver);
    windowId = xdotool('search', '--onlyvisible', '--name', '^Ventrel$').trim().split('\n')[0];
  });

  after(async () => {
    await app?.stop();
  });

  // Les réglages de l'enregistrement de la fenêtre, tels que le gestionnaire de fenêtres les reçoit.
  test('la fenêtre suit son enregistrement : sans cadre, 900 × 600 au moins, listée, pile ordinaire', () => {
    const xprop = (...names) => execFileSync('xprop', ['-id', windowId, ...names], { env: app.sandbox.env, encoding: 'utf8', timeout: 10_000 });
    assert.match(xprop('WM_NORMAL_HINTS'), /program specified minimum size: 900 by 600/);
    // Drapeau « décorations » posé, aucune décoration.
    assert.match(xprop('_MOTIF_WM_HINTS'), /= 0x2, 0x0, 0x0/);
    const state = xprop('_NET_WM_STATE');
    for (const refused of ['_NET_WM_STATE_SKIP_TASKBAR', '_NET_WM_STATE_SKIP_PAGER', '_NET_WM_STATE_ABOVE', '_NET_WM_STATE_BELOW', '_NET_WM_STATE_STICKY', '_NET_WM_STATE_FULLSCREEN']) {
      assert.ok(!state.includes(refused), state);
    }
    const { width, height } = geometry();
    assert.ok(width >= 900 && height >= 600, JSON.stringify({ width, height }));
  });

  test('le bouton d’agrandissement agrandit puis restaure', async () => {
    await app.driver.findElement({ id: 'winMaxBtn' }).click();
    await waitForState('is_maximized', true);
    await app.driver.findElement({ id: 'winMaxBtn' }).click();
    await waitForState('is_maximized', false);
  });

  test('la bande du haut déplace la fenêtre ; un bouton de l’en-tête ne la déplace pas', async () => {
    // Le déplacement natif ne suit le pointeur qu'une fois commencé chez le gestionnaire de
    // fenêtres, et les pas d'avant sont perdus : sur une machine chargée, il commence bien après le
    // seuil. De petits pas jusqu'à ce que la fenêtre bouge, puis dix pas qu'elle doit suivre.
    const before = geometry();
    xdotool('mousemove', '--window', windowId, 120, 12);
    await pause(100);
    xdotool('mousedown', 1);
    await pause(150);
    let started = null;
    for (const deadline = Date.now() + 10_000; !started && Date.now() < deadline;) {
      xdotool('mousemove_relative', '--', 3, 2);
      await pause(100);
      const now = geometry();
      if (now.x !== before.x || now.y !== before.y) started = now;
    }
    for (let step = 1; started && step <= 10; step += 1) {
      xdotool('mousemove_relative', '--', 15, 9);
      await pause(40);
    }
    xdotool('mouseup', 1);
    await pause(300);
    const moved = geometry();
    assert.ok(started && Math.abs(moved.x - started.x - 150) <= 3 && Math.abs(moved.y - started.y - 90) <= 3,
      JSON.stringify({ before, started, moved }));

    const button = await app.driver.executeScript(`
      const rect = document.getElementById('saveBtn').getBoundingClientRect();
      return { x: Math.round(rect.x + rect.width / 2), y: Math.round(rect.y + rect.height / 2) };`);
    await dragFrom(button.x, button.y, 120, 60);
    assert.deepEqual(geometry(), moved);
  });

  test('un double appui sur la bande agrandit la fenêtre', async () => {
    xdotool('mousemove', '--window', windowId, 120, 12);
    await pause(100);
    xdotool('click', '--repeat', 2, '--delay', 80, 1);
    await waitForState('is_maximized', true);
    await app.driver.findElement({ id: 'winMaxBtn' }).click();
    await waitForState('is_maximized', false);
  });

  // Une fenêtre réduite ne peint plus : un clic ou un script de WebDriver qui attend l'image
  // suivante n'y reviendrait jamais. Le clic passe par le vrai pointeur et l'état réduit se lit
  // chez le gestionnaire de fenêtres ; la page répond de nouveau une fois la fenêtre rendue.
  test('le bouton de réduction réduit la fenêtre', async () => {
    const button = await app.driver.executeScript(`
      const rect = document.getElementById('winMinBtn').getBoundingClientRect();
      return { x: Math.round(rect.x + rect.width / 2), y: Math.round(rect.y + rect.height / 2) };`);
    // L'état se lit sur les fenêtres que gère le gestionnaire, relues à chaque fois : une fenêtre
    // disparue entre deux lectures (BadWindow) ne fait pas échouer l'essai.
    const read = (...args) => {
      try {
        return execFileSync('xprop', args, { env: app.sandbox.env, encoding: 'utf8', timeout: 10_000, stdio: ['ignore', 'pipe', 'ignore'] });
      } catch {
        return '';
      }
    };
    const hiddenWindow = () => (read('-root', '_NET_CLIENT_LIST').match(/0x[0-9a-f]+/g) ?? []).find((id) => {
      const state = read('-id', id, 'WM_NAME', '_NET_WM_STATE');
      return state.includes('"Ventrel"') && state.includes('_NET_WM_STATE_HIDDEN');
    });
    // Un clic peut se perdre tant que le gestionnaire de fenêtres range encore l'état de l'essai
    // précédent : un second essai, puis le constat. Un bouton qui ne réduit pas échoue aux deux.
    for (let attempt = 0; attempt < 2 && !hiddenWindow(); attempt += 1) {
      xdotool('mousemove', '--window', windowId, button.x, button.y);
      await pause(100);
      xdotool('click', 1);
      const deadline = Date.now() + 4000;
      while (!hiddenWindow() && Date.now() < deadline) await pause(50);
    }
    const minimised = hiddenWindow();
    assert.ok(minimised, 'fenêtre réduite');
    xdotool('windowactivate', String(parseInt(minimised, 16)));
    await waitForState('is_minimized', false);
  });

  test('le bouton de fermeture ferme la fenêtre et termine le processus', async () => {
    await clickClosingWindow(app.driver, 'winCloseBtn');
    await waitForExit(app.sandbox);
  });
});
