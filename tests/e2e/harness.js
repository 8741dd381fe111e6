// Banc d'essai de bout en bout : Xvfb, WebKitWebDriver et la vraie application en mode
// --automation, avec un dossier de données temporaire. Une application par fichier de tests ; toutes
// les copies écoutent le même port de la boucle locale, donc deux fichiers ne tournent ensemble que
// chacun dans son espace réseau (tools/run-e2e.mjs), sinon un à la fois. Tout le reste est propre au
// fichier : écran Xvfb à numéro libre, pilote sur un port libre, dossiers HOME et XDG temporaires.

import { execFileSync, spawn } from 'node:child_process';
import { appendFileSync, mkdtempSync, mkdirSync, readdirSync, readFileSync, readlinkSync, writeFileSync } from 'node:fs';
import { rm } from 'node:fs/promises';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before } from 'node:test';
import { fileURLToPath } from 'node:url';

import webdriver from 'selenium-webdriver';
import http from 'selenium-webdriver/http/index.js';

import { startDemoDistribution } from '../../tools/demo-distribution/server.mjs';
import { startTilePeer } from './tilePeer.js';

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const buildDir = process.env.VENTREL_BUILD_DIR ?? path.join(repoRoot, 'build');
export const ventrelBinary = process.env.VENTREL_BINARY ?? path.join(buildDir, 'src', 'ventrel');
export const screenshotDir = path.join(buildDir, 'e2e-screenshots');
// Journal du pilote et de l'application (sortie d'erreur), un par fichier d'essai : le lanceur en
// montre la fin quand le fichier échoue.
export const logDir = path.join(buildDir, 'e2e-logs');

const STARTUP_TIMEOUT_MS = 20_000;
// Plafond d'un script de la page, pas une attente : un essai qui passe n'en est pas ralenti. Sous
// charge (machine partagée, rendu GL logiciel), deux images de suite prennent jusqu'à 8 s juste
// après l'avertissement ; les scripts qui attendent eux-mêmes (10 s au plus) doivent tenir dessous.
const SCRIPT_TIMEOUT_MS = 30_000;

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function waitUntil(check, timeoutMs, what) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    try {
      if (await check()) return;
    } catch {
      // pas encore prêt
    }
    if (Date.now() > deadline) throw new Error(`délai dépassé : ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// Un écran virtuel à numéro libre (Xvfb choisit et l'écrit sur le descripteur 3). Un Xvfb qui ne
// donne jamais son numéro (dossier /tmp/.X11-unix retiré sous lui) est arrêté au lieu d'attendre.
const XVFB_START_TIMEOUT_MS = 20_000;

export function startXvfb() {
  return new Promise((resolve, reject) => {
    const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], {
      stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
    });
    const timer = setTimeout(() => {
      xvfb.kill('SIGKILL');
      reject(new Error(`Xvfb sans numéro d'écran en ${XVFB_START_TIMEOUT_MS} ms`));
    }, XVFB_START_TIMEOUT_MS);
    let output = '';
    xvfb.stdio[3].on('data', (chunk) => {
      output += chunk;
      if (!output.includes('\n')) return;
      clearTimeout(timer);
      // Mort en cours de fichier, l'écran ne se voit qu'au lancement suivant : le bilan le dit.
      const state = () => (xvfb.exitCode === null && xvfb.signalCode === null ? 'en vie' : `terminé (${xvfb.signalCode ?? xvfb.exitCode})`);
      resolve({ display: `:${output.trim()}`, state, stop: () => xvfb.kill() });
    });
    xvfb.on('error', (error) => { clearTimeout(timer); reject(error); });
    xvfb.on('exit', (code) => { clearTimeout(timer); reject(new Error(`Xvfb terminé (${code})`)); });
  });
}

// Environnement isolé : dossiers XDG et HOME dans un dossier temporaire.
export function isolatedEnvironment(display) {
  const home = mkdtempSync(path.join(tmpdir(), 'ventrel-e2e-'));
  // Le cache des shaders GL n'a rien à tester et survit aux processus web qui s'attardent.
  const env = { ...process.env, DISPLAY: display, HOME: home, MESA_SHADER_CACHE_DISABLE: 'true' };
  for (const [name, sub] of [['XDG_DATA_HOME', 'share'], ['XDG_CONFIG_HOME', 'config'], ['XDG_CACHE_HOME', 'cache']]) {
    env[name] = path.join(home, sub);
    mkdirSync(env[name], { recursive: true });
  }
  // Le dossier d'exécution hérité serait commun aux fichiers lancés ensemble (prises de GLib et WebKit).
  env.XDG_RUNTIME_DIR = path.join(home, 'run');
  mkdirSync(env.XDG_RUNTIME_DIR, { mode: 0o700 });
  delete env.WAYLAND_DISPLAY;
  // Aucun service extérieur : les relais du serveur local visent un port fermé de la boucle locale.
  for (const service of ['OTM', 'SAT', 'IGN', 'BAN', 'GLYPHS', 'OVERPASS_1', 'OVERPASS_2', 'OVERPASS_3', 'OVERPASS_4']) {
    env[`VENTREL_${service}_BASE_URL`] = 'http://127.0.0.1:1';
  }
  return { home, env, dataDir: path.join(env.XDG_DATA_HOME, 'fr.ventrel.app'), remove: () => rm(home, { recursive: true, force: true, maxRetries: 20, retryDelay: 200 }).catch(() => {}) };
}

async function startWindowManager(sandbox) {
  const manager = spawn('openbox', ['--sm-disable'], { env: sandbox.env, stdio: 'ignore' });
  await waitUntil(() => execFileSync('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { env: sandbox.env, encoding: 'utf8' }).includes('window id'), 10_000, 'openbox');
  return manager;
}

// Une session WebKitWebDriver qui lance l'application dans l'environnement donné.
// Ouverture d'une session : WebKitWebDriver reste parfois pendu sans lancer l'application ;
// passé ce délai, pilote et application sont arrêtés et la session est reprise une fois.
const SESSION_START_TIMEOUT_MS = 60_000;

async function startSession(sandbox, attempt = 1) {
  const port = await freePort();
  const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`], { env: sandbox.env, stdio: ['ignore', 'ignore', 'pipe'] });
  let log = '';
  driverProcess.stderr.on('data', (chunk) => { log += chunk; });
  const serverUrl = `http://127.0.0.1:${port}`;
  await waitUntil(async () => (await fetch(`${serverUrl}/status`)).ok, 10_000, 'WebKitWebDriver');

  const capabilities = new webdriver.Capabilities({
    'webkitgtk:browserOptions': { binary: ventrelBinary, args: ['--automation'] },
  });
  const executor = new http.Executor(new http.HttpClient(serverUrl));
  const driver = webdriver.WebDriver.createSession(executor, capabilities);
  let timer;
  const timedOut = new Promise((_resolve, reject) => {
    timer = setTimeout(() => reject(new Error(`session WebKitWebDriver non ouverte en ${SESSION_START_TIMEOUT_MS} ms`)),
      SESSION_START_TIMEOUT_MS);
  });
  try {
    await Promise.race([driver.getSession(), timedOut]);
  } catch (error) {
    // Ce qui tourne encore dans le bac à sable et le journal du pilote disent où la session a calé.
    keepLog(`${log}[banc] session non ouverte (essai ${attempt}) ; Xvfb ${sandbox.xvfbState?.() ?? 'inconnu'} ; processus du bac à sable : ${sandboxProcesses(sandbox).join(', ') || 'aucun'}\n`);
    driverProcess.kill();
    for (const pid of applicationProcesses(sandbox)) {
      try {
        process.kill(Number(pid), 'SIGKILL');
      } catch {
        // déjà sorti
      }
    }
    if (attempt >= 2) throw error;
    return startSession(sandbox, attempt + 1);
  } finally {
    clearTimeout(timer);
  }
  await driver.manage().setTimeouts({ script: SCRIPT_TIMEOUT_MS, pageLoad: STARTUP_TIMEOUT_MS, implicit: 0 });

  const end = async () => {
    try {
      await driver.quit();
    } catch {
      // l'application a pu se fermer d'elle-même
    }
    driverProcess.kill();
    // Un pilote tombé d'un signal a exitCode nul et son « exit » déjà passé : signalCode le dit.
    const ended = () => driverProcess.exitCode !== null || driverProcess.signalCode !== null;
    await new Promise((resolve) => (ended() ? resolve() : driverProcess.once('exit', resolve)));
  };
  return { driver, log: () => log, end };
}

// Une application par fichier le plus souvent ; une seconde du même fichier s'ajoute au journal.
function keepLog(text) {
  if (!text) return;
  mkdirSync(logDir, { recursive: true });
  appendFileSync(path.join(logDir, `${path.basename(process.argv[1] ?? 'e2e')}.log`), text);
}

// Processus de l'application lancés dans ce bac à sable (même HOME), encore en vie.
export function applicationProcesses(sandbox) {
  const marker = `HOME=${sandbox.home}`;
  return readdirSync('/proc').filter((entry) => /^\d+$/.test(entry)).filter((pid) => {
    try {
      return readlinkSync(`/proc/${pid}/exe`) === ventrelBinary
        && readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(marker);
    } catch {
      return false;
    }
  });
}

// Noms des processus de ce bac à sable (application, processus web et réseau de WebKit, pilote).
function sandboxProcesses(sandbox) {
  const marker = `HOME=${sandbox.home}`;
  return readdirSync('/proc').filter((entry) => /^\d+$/.test(entry)).flatMap((pid) => {
    try {
      if (!readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(marker)) return [];
      return [`${path.basename(readlinkSync(`/proc/${pid}/exe`))}[${pid}]`];
    } catch {
      return [];
    }
  });
}

export async function waitForExit(sandbox, timeoutMs = 10_000) {
  await waitUntil(() => applicationProcesses(sandbox).length === 0, timeoutMs, 'fin du processus de l’application');
}

// Démarre l'application pilotée ; rend { driver, sandbox, restart, stop }. `restart` ferme
// l'application, lance `whileStopped` s'il est donné, puis la relance sur le même dossier.
// `windowManager` : un gestionnaire de fenêtres (openbox) sur l'écran, pour réduire, agrandir et
// déplacer la fenêtre ; `env` : variables ajoutées (adresses des pairs de la boucle locale) ;
// `beforeLaunch(sandbox)` : prépare le dossier de données avant le lancement.
// Le fond topographique, seul fond du démarrage sans données OACI, vise par défaut un pair de
// tuiles qui les sert : sans lui, l'avis « fond de carte » couvrirait la fenêtre de chaque essai.
export async function startApplication({ windowManager = false, env = {}, beforeLaunch } = {}) {
  const xvfb = await startXvfb();
  const sandbox = isolatedEnvironment(xvfb.display);
  sandbox.xvfbState = xvfb.state;
  const tiles = env.VENTREL_OTM_BASE_URL ? null : await startTilePeer();
  if (tiles) sandbox.env.VENTREL_OTM_BASE_URL = tiles.url;
  Object.assign(sandbox.env, env);
  await beforeLaunch?.(sandbox);
  const manager = windowManager ? await startWindowManager(sandbox) : null;
  let session = await startSession(sandbox);
  let previousLogs = '';
  const app = {
    driver: session.driver,
    sandbox,
    display: xvfb.display,
    driverLog: () => previousLogs + session.log(),
    async restart({ whileStopped } = {}) {
      await session.end();
      await waitForExit(sandbox);
      await whileStopped?.();
      previousLogs += session.log();
      session = await startSession(sandbox);
      app.driver = session.driver;
    },
    // Arrêt brutal (SIGKILL de l'application, rien n'est écrit à la fermeture), puis relance sur
    // le même dossier.
    async kill() {
      for (const pid of applicationProcesses(sandbox)) {
        try {
          process.kill(Number(pid), 'SIGKILL');
        } catch {
          // déjà sorti
        }
      }
      await waitForExit(sandbox);
      await session.end();
      previousLogs += session.log();
      session = await startSession(sandbox);
      app.driver = session.driver;
    },
    async stop() {
      await session.end();
      keepLog(previousLogs + session.log());
      manager?.kill();
      tiles?.close();
      xvfb.stop();
      await sandbox.remove();
    },
  };
  return app;
}

// Distribution de démonstration construite dans build/ ; absente, les essais qui la servent sont sautés.
export const demoDistributionDir = path.join(buildDir, 'demo-distribution');

// Adresses de la distribution de démonstration servie à `base` (cartes, données aéronautiques,
// export openAIP), à passer à `startApplication` dans `env`.
export function demoDistributionEnvironment(base) {
  return {
    VENTREL_OACI_BASE_URL: `${base}/oaci/v1`,
    VENTREL_AERO_BASE_URL: `${base}/oaci/v1`,
    VENTREL_OPENAIP_BASE_URL: `${base}/openaip-system-exports`,
  };
}

// Distribution de démonstration servie sur la boucle locale et application pointée sur elle,
// avertissement accepté ; rend { app, distribution }. `log` reçoit chaque requête servie ; `env` :
// variables ajoutées à celles de la distribution.
export async function startApplicationOnDemoDistribution({ log, env = {} } = {}) {
  const distribution = await startDemoDistribution(demoDistributionDir, { log });
  try {
    const app = await startApplication({ env: { ...demoDistributionEnvironment(distribution.url), ...env } });
    await acceptDisclaimer(app.driver);
    return { app, distribution };
  } catch (error) {
    await distribution.close();
    throw error;
  }
}

// Même application en disposition tactile (?mobile=1) dans une fenêtre étroite.
export async function startMobileDemoApplication({ width = 390, height = 844 } = {}) {
  const session = await startApplicationOnDemoDistribution({ env: { VENTREL_TEST_WINDOW_MIN_WIDTH: String(width) } });
  const { driver } = session.app;
  await driver.manage().window().setRect({ width, height });
  const address = (await driver.getCurrentUrl()).split('?')[0];
  await driver.get(`${address}?mobile=1`);
  await waitForPage(driver, DISCLAIMER_SHOWN);
  await acceptDisclaimer(driver);
  return session;
}

// La France de la distribution installée par la commande de la page, puis la carte OACI montrée.
export async function installFranceOnOaciChart(driver) {
  await waitForPage(driver, "typeof window.setMapSource === 'function' && typeof window.toggleOverlayLayer === 'function'");
  const update = await invokeFromPage(driver, 'update_geojson_data', { country: 'FR' });
  if (!update.ok) throw new Error(`installation de la France refusée : ${JSON.stringify(update.value)}`);
  const switched = await driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    import('./src/js/map/MapManager.js').then(({ setMapSource }) => setMapSource('oaci')).then(done, (e) => done(String(e)));`);
  if (switched !== true) throw new Error(`carte OACI non montrée : ${switched}`);
}

// Pose un fichier dans le dossier des données de cartes du bac à sable, servi par /oaci-data.
export function writeChartDataFile(sandbox, name, bytes) {
  const dataRoot = path.join(sandbox.dataDir, 'data');
  mkdirSync(dataRoot, { recursive: true });
  writeFileSync(path.join(dataRoot, name), bytes);
}

// Appelle une commande par le pont de la page ; rend { ok, value }.
export function invokeFromPage(driver, command, args = {}) {
  return driver.executeAsyncScript(
    `const [command, args, done] = arguments;
     window.__VENTREL__.core.invoke(command, args).then(
       (value) => done({ ok: true, value }),
       (value) => done({ ok: false, value }));`,
    command,
    args,
  );
}

export async function saveScreenshot(driver, name) {
  mkdirSync(screenshotDir, { recursive: true });
  const file = path.join(screenshotDir, `${name}.png`);
  writeFileSync(file, await driver.takeScreenshot(), 'base64');
  return file;
}

// Attend qu'une expression évaluée dans la page soit vraie.
export async function waitForPage(driver, expression, timeoutMs = STARTUP_TIMEOUT_MS) {
  await driver.wait(async () => Boolean(await driver.executeScript(`return (${expression});`)), timeoutMs, expression);
}

// Tuiles chargées par le moteur (30 s au plus), puis deux images et un temps pour qu'elles soient
// peintes.
// Script de la page qui attend lui-même jusqu'à `innerMs` : le délai des scripts est porté au-delà
// le temps de l'appel (une machine chargée peut y passer toute son attente), puis remis comme avant.
async function executeLongAsyncScript(driver, innerMs, script, ...args) {
  const { script: before = SCRIPT_TIMEOUT_MS } = await driver.manage().getTimeouts();
  await driver.manage().setTimeouts({ script: Math.max(before, innerMs + SCRIPT_TIMEOUT_MS) });
  try {
    return await driver.executeAsyncScript(script, ...args);
  } finally {
    await driver.manage().setTimeouts({ script: before });
  }
}

export function waitForTilesPainted(driver) {
  return executeLongAsyncScript(driver, 30_000, `
    const done = arguments[arguments.length - 1];
    import('./src/js/state.js').then(async ({ state }) => {
      const renderer = state.map.getMaplibreMap();
      for (let attempt = 0; attempt < 300 && !(renderer.loaded() && renderer.areTilesLoaded()); attempt += 1) {
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
      requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 300)));
    });`);
}

// Cadre la vue, attend que les calques nommés dessinent (l'un d'eux, ou chacun avec `every`) et
// que les tuiles soient chargées (10 s au plus), puis deux images et un temps pour les peindre ;
// rend le nombre d'objets dessinés par calque (−1 pour un calque absent), ou le texte de l'erreur.
export function settleView(driver, view, layers = [], { every = false } = {}) {
  return executeLongAsyncScript(driver, 12_000, `
    const [view, layers, every, done] = arguments;
    (async () => {
      const gl = await import('./src/js/map/VectorGLRenderer.js');
      const { state } = await import('./src/js/state.js');
      const overlays = await import('./src/js/map/VectorOverlayManager.js');
      const renderer = state.map.getMaplibreMap();
      await gl.whenReady();
      renderer.jumpTo(view);
      const count = () => Object.fromEntries(layers.map((layer) => [
        layer, renderer.getLayer(layer) ? renderer.queryRenderedFeatures({ layers: [layer] }).length : -1,
      ]));
      const drawn = () => {
        const counts = Object.values(count());
        return every ? counts.every((n) => n > 0) : counts.some((n) => n > 0);
      };
      await new Promise((resolve) => setTimeout(resolve, 800));
      // Reconstruction des groupes passée (minuterie échue, données reçues par le moteur) :
      // sous charge, les symboles de l'ancienne vue restent dessinés jusque-là.
      const settled = () => drawn() && !overlays._labelRebuildPending() && renderer.loaded() && renderer.areTilesLoaded();
      for (let attempt = 0; attempt < 100 && !settled(); attempt += 1) {
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 400))));
      return count();
    })().then(done, (error) => done(String(error?.stack ?? error)));`, view, layers, every);
}

// N'allume que ces surcouches, sans les enregistrer ; rend celles qui sont allumées (ou l'erreur).
export function enableOnlyOverlays(driver, keys) {
  return driver.executeAsyncScript(`
    const [keys, done] = arguments;
    import('./src/js/map/VectorOverlayManager.js')
      .then((overlays) => overlays.setEnabledOverlayKeys(keys, { persist: false }).then(() => overlays.getEnabledOverlayKeys()))
      .then((shown) => done([...shown]), (error) => done(String(error)));`, keys);
}

// Ouvre le panneau des calques par son bouton de l'en-tête.
export async function openOverlayPanel(driver) {
  await driver.findElement({ id: 'overlayBtn' }).click();
  await waitForPage(driver, "document.getElementById('overlayPanel').classList.contains('open')");
}

// Clic qui ferme la fenêtre : la session peut perdre sa fenêtre avant de répondre.
export async function clickClosingWindow(driver, id) {
  try {
    await driver.findElement({ id }).click();
  } catch (error) {
    if (!(error instanceof webdriver.error.WebDriverError)) throw error;
  }
}

export const DISCLAIMER_SHOWN = "document.getElementById('startupDisclaimer')?.classList.contains('is-visible') === true";
export const STARTUP_SCREEN_REMOVED = "document.getElementById('startupScreen') === null";
// Démarrage de la page fini (écoutes, navigation rouverte, commandes publiées) : l'écran de
// démarrage peut se fermer avant, passé son délai, sur une machine chargée.
// Plus aucune animation (panneau qui glisse, fondu) : un clic calculé sur un élément en mouvement
// tombe à côté sous charge.
export const PAGE_STILL = 'document.getAnimations().length === 0';
export const APP_BOOTED = "performance.getEntriesByName('ventrel:map-ready').length > 0";

// Une application pour tout le fichier d'essai, démarrée jusqu'à l'avertissement puis arrêtée :
// `session.app` la donne aux essais.
export function useApplication({ accept = false, ...options } = {}) {
  const session = { app: null };
  before(async () => {
    session.app = await startApplication(options);
    if (accept) await acceptDisclaimer(session.app.driver);
    else await waitForPage(session.app.driver, DISCLAIMER_SHOWN);
  });
  after(async () => {
    await session.app?.stop();
  });
  return session;
}

// Application sur la distribution de démonstration pour tout un bloc d'essais, avertissement
// accepté ; `windowRect` fixe la taille de la fenêtre, `env` ajoute des variables. Rend
// { app, distribution }, remplis avant le premier essai.
export function useDemoApplication({ windowRect = null, env } = {}) {
  const session = { app: null, distribution: null };
  before(async () => {
    Object.assign(session, await startApplicationOnDemoDistribution({ env }));
    if (windowRect) await session.app.driver.manage().window().setRect(windowRect);
  });
  after(async () => {
    await session.app?.stop();
    await session.distribution?.close();
  });
  return session;
}

// Accepte l'avertissement et attend que l'écran de démarrage soit retiré ; `timeoutMs` : la carte
// prête peut passer 20 s sur une machine chargée.
// L'écran de démarrage attend le chargement de la page jusqu'à 30 s (son délai propre), puis finit
// sa barre : l'attente de sa fermeture ne peut pas être plus courte.
const STARTUP_SCREEN_CLOSE_MS = 45_000;

export async function acceptDisclaimer(driver, timeoutMs = STARTUP_TIMEOUT_MS) {
  await waitForPage(driver, DISCLAIMER_SHOWN, timeoutMs);
  await driver.findElement({ id: 'startupDisclaimerAccept' }).click();
  await waitForPage(driver, STARTUP_SCREEN_REMOVED, Math.max(timeoutMs, STARTUP_SCREEN_CLOSE_MS));
}

// Glisser à la souris par petits pas (un mouvement de pointeur par pas).
// Un écran peut se redessiner entre la recherche d'un bouton et le clic (rendu qui suit une
// écriture), ou pendant que le pilote rend le bouton trouvé par un script : le bouton est alors
// cherché de nouveau, le clic reste celui du pointeur.
export async function clickFound(locate) {
  for (let attempt = 1; ; attempt += 1) {
    try {
      const element = await locate();
      await element.click();
      return;
    } catch (error) {
      if (error?.name !== 'StaleElementReferenceError' || attempt >= 5) throw error;
    }
  }
}

export async function dragBy(driver, from, dx, dy, steps = 12) {
  let actions = driver.actions({ async: true }).move({ x: from.x, y: from.y }).press();
  for (let i = 1; i <= steps; i += 1) {
    actions = actions.move({ x: Math.round(from.x + (dx * i) / steps), y: Math.round(from.y + (dy * i) / steps), duration: 20 });
  }
  await actions.release().perform();
}
