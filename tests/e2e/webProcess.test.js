import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync, readlinkSync } from 'node:fs';
import path from 'node:path';

import { acceptDisclaimer, applicationProcesses, screenshotDir, startApplication, waitForPage } from './harness.js';

const RELOADED = '[shell] processus web arrêté (plantage) : page rechargée';
const BOOT_LINE = '[DATA] catalogue des cartes indisponible';
const WARNED = "une seconde fois en moins d'une minute : message affiché";

async function waitFor(check, timeoutMs, what) {
  const deadline = Date.now() + timeoutMs;
  while (!(await check())) {
    if (Date.now() > deadline) throw new Error(`délai dépassé : ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// Le processus web de la vue : enfant direct de l'application, qui le relance après sa mort.
function webProcessOf(appPid) {
  return readdirSync('/proc').filter((entry) => /^\d+$/.test(entry)).find((pid) => {
    try {
      const ppid = readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /, '').split(' ')[1];
      return ppid === appPid && path.basename(readlinkSync(`/proc/${pid}/exe`)) === 'WebKitWebProcess';
    } catch {
      return false;
    }
  });
}

// Capture de l'écran X entier : la page morte ne répond plus à WebDriver.
function screenCapture(display, name) {
  mkdirSync(screenshotDir, { recursive: true });
  execFileSync('import', ['-display', display, '-window', 'root', path.join(screenshotDir, `${name}.png`)]);
}

function topLevelTitles(display) {
  return execFileSync('xwininfo', ['-display', display, '-root', '-children'], { encoding: 'utf8' });
}

// Fenêtres de premier niveau de ce nom (lignes « 0x… "nom": (…) LxH+x+y »), la plus petite.
function smallestWindowNamed(display, name) {
  const windows = [...topLevelTitles(display).matchAll(/(0x[0-9a-f]+) "([^"]*)".*?\s(\d+)x(\d+)\+(-?\d+)\+(-?\d+)/g)]
    .filter((match) => match[2] === name)
    .map(([, id, , width, height, x, y]) => ({ id, width: Number(width), height: Number(height), x: Number(x), y: Number(y) }));
  return windows.sort((a, b) => a.width * a.height - b.width * b.height)[0] ?? null;
}

describe('mort du processus web', () => {
  let app;

  before(async () => {
    app = await startApplication();
    await acceptDisclaimer(app.driver);
  });

  after(async () => {
    await app?.stop();
  });

  test('tué une fois, la page revient ; tué encore dans la minute, un message GTK propose de quitter', async () => {
    const [appPid] = applicationProcesses(app.sandbox);
    const first = webProcessOf(appPid);
    assert.ok(first, 'processus web trouvé');
    await app.driver.executeScript('window.__beforeDeath = true;');

    process.kill(Number(first), 'SIGKILL');
    await waitFor(() => app.driverLog().includes(RELOADED), 15_000, 'rechargement noté au journal');
    const second = await (async () => {
      await waitFor(() => Boolean(webProcessOf(appPid)), 15_000, 'nouveau processus web');
      return webProcessOf(appPid);
    })();
    assert.notEqual(second, first);
    // WebDriver perd sa session avec la page : le nouveau document se voit à son journal de
    // démarrage (catalogue hors ligne, dit à chaque départ de la page) et à l'écran.
    await waitFor(() => app.driverLog().split(BOOT_LINE).length - 1 === 2, 30_000, 'nouveau départ de la page');
    await new Promise((resolve) => setTimeout(resolve, 1000));
    screenCapture(app.display, 'web-process-reloaded');

    process.kill(Number(second), 'SIGKILL');
    await waitFor(() => app.driverLog().includes(WARNED), 15_000, 'message noté au journal');
    assert.equal(app.driverLog().split(RELOADED).length - 1, 1, 'un seul rechargement');
    await new Promise((resolve) => setTimeout(resolve, 500));
    screenCapture(app.display, 'web-process-dead-message');
    assert.equal(applicationProcesses(app.sandbox).length, 1, 'l’application tourne encore');
    // Le bouton « Quitter » de la boîte (la plus petite des deux fenêtres « Ventrel ») ferme l'application.
    const dialog = smallestWindowNamed(app.display, 'Ventrel');
    assert.ok(dialog, topLevelTitles(app.display));
    const x = { env: { ...process.env, DISPLAY: app.display } };
    execFileSync('xdotool', ['mousemove', '--sync', String(dialog.x + Math.round(dialog.width / 2)), String(dialog.y + dialog.height - 14)], x);
    await new Promise((resolve) => setTimeout(resolve, 300));
    execFileSync('xdotool', ['mousedown', '1'], x);
    await new Promise((resolve) => setTimeout(resolve, 100));
    execFileSync('xdotool', ['mouseup', '1'], x);
    await waitFor(() => applicationProcesses(app.sandbox).length === 0, 10_000, 'fin de l’application par « Quitter »');
  });
});
