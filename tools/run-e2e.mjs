#!/usr/bin/env node
// Lance les fichiers de bout en bout. Toutes les copies de l'application écoutent 127.0.0.1:14300 :
// quand on a le droit de créer un espace réseau (root), chaque fichier tourne dans le sien (boucle
// locale, port et prises abstraites d'X à lui) et plusieurs à la fois ; sinon un à la fois. La sortie
// de chaque fichier est rendue d'un bloc à sa fin, puis un bilan ; code de sortie 1 si un fichier échoue.
//
//   node tools/run-e2e.mjs [--jobs=N] [fichier.test.js…]
//
// N vient des cœurs utilisables (VENTREL_E2E_JOBS le fixe aussi). Les fichiers longs partent
// d'abord, d'après les durées du dernier passage (build/e2e-durations.json).

import { spawn, spawnSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync, mkdirSync } from 'node:fs';
import { availableParallelism } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const e2eDir = path.join(repoRoot, 'tests', 'e2e');
const buildDir = process.env.VENTREL_BUILD_DIR ?? path.join(repoRoot, 'build');
const durationsFile = path.join(buildDir, 'e2e-durations.json');
// Journaux du pilote et de l'application, écrits par le banc (tests/e2e/harness.js).
const logDir = path.join(buildDir, 'e2e-logs');
const LOG_TAIL_LINES = 40;
const FAILURE_LINES = 60;

// Un fichier occupe bien plus d'un cœur (application, processus web au rendu GL logiciel, Xvfb,
// pilote) : au-delà d'un fichier pour deux cœurs, la machine sature et les attentes s'allongent.
// Mais un fichier passe une part de son temps à attendre (démarrage, tuiles, minuteries) : sur deux
// cœurs, deux fichiers à la fois vont plus vite qu'un (mesuré, tour à tour : 1 224 s, 926 s, 1 440 s).
export function defaultJobs(cores) {
  return Math.max(Math.min(cores, 2), Math.floor(cores / 2));
}

// Bac à sable d'un fichier : espace réseau neuf (son port 14300, sa boucle locale) et dossier des
// prises X à lui. Dans un espace réseau neuf, Xvfb -displayfd trouve l'écran :0 libre (prise
// abstraite) sans poser de verrou : tous les fichiers prendraient :0 et partageraient le fichier
// /tmp/.X11-unix/X0, que le premier Xvfb arrêté efface.
const SANDBOX_SETUP = 'ip link set lo up && mkdir -p /tmp/.X11-unix && mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix';

// Le droit se vérifie en le prenant.
function namespacesAvailable() {
  const probe = spawnSync('unshare', ['--net', '--mount', 'sh', '-c', SANDBOX_SETUP], { stdio: 'ignore' });
  return probe.status === 0;
}

function parseArguments(argv) {
  let jobs = process.env.VENTREL_E2E_JOBS ? Number(process.env.VENTREL_E2E_JOBS) : null;
  const files = [];
  for (const argument of argv) {
    const match = /^--jobs=(\d+)$/.exec(argument);
    if (match) jobs = Number(match[1]);
    else if (argument.startsWith('--')) throw new Error(`option inconnue : ${argument}`);
    else files.push(path.resolve(argument));
  }
  if (jobs !== null && !(Number.isInteger(jobs) && jobs >= 1)) throw new Error(`nombre de fichiers simultanés invalide : ${jobs}`);
  if (files.length === 0) {
    for (const name of readdirSync(e2eDir).sort()) if (name.endsWith('.test.js')) files.push(path.join(e2eDir, name));
  }
  return { jobs, files };
}

function readDurations() {
  try {
    const value = JSON.parse(readFileSync(durationsFile, 'utf8'));
    return value && typeof value === 'object' ? value : {};
  } catch {
    return {};
  }
}

// Les plus longs d'abord pour que la fin ne traîne pas ; faute de durée connue, la taille du
// fichier en donne une idée, et un fichier inconnu passe avant les connus.
export function schedule(files, durations, sizeOf) {
  const known = (file) => Number.isFinite(durations[path.basename(file)]);
  return [...files].sort((a, b) => {
    if (known(a) !== known(b)) return known(a) ? 1 : -1;
    if (known(a)) return durations[path.basename(b)] - durations[path.basename(a)];
    return sizeOf(b) - sizeOf(a);
  });
}

// Bilan du rapporteur « spec » : « ℹ pass 3 », « ℹ fail 0 »…
export function countsOf(output) {
  const counts = {};
  for (const [, name, value] of output.matchAll(/^ℹ (tests|pass|fail|cancelled|skipped|todo) (\d+)$/gm)) {
    counts[name] = Number(value);
  }
  return counts;
}

function logOf(file) {
  return path.join(logDir, `${path.basename(file)}.log`);
}

// Fin du journal d'un fichier en échec : un processus web tombé ou un message du pilote s'y lit.
export function logTail(text, lines = LOG_TAIL_LINES) {
  const all = text.split('\n');
  if (all.at(-1) === '') all.pop();
  return all.slice(-lines).join('\n');
}

// Détail des essais en échec tel que le rapporteur le donne à la fin : redit après le bilan, il
// reste lisible quand seule la fin du journal de la CI est gardée.
export function failureDetails(output, lines = FAILURE_LINES) {
  const start = output.lastIndexOf('\n✖ failing tests:');
  if (start < 0) return '';
  return logTail(output.slice(start + 1), Number.MAX_SAFE_INTEGER).split('\n').slice(0, lines).join('\n');
}

// Le même pilote a une seconde course, entre contextes GL de fils différents (le fil du
// compositeur, les fils de peinture de Skia et le fil principal du WebGL) : le processus web tombe
// dans swrast_dri.so, sans lien avec la page, et Debian 12 n'a pas d'autre Mesa. Un fichier en échec
// est relancé une fois, et une seule, quand les deux traces y sont : son application a noté la mort
// du processus web par plantage, et le noyau a noté une faute dans swrast_dri.so pendant qu'il
// tournait. Sans accès au journal du noyau, rien n'est relancé.
const WEB_PROCESS_CRASH = '[shell] processus web arrêté (plantage)';
const GL_DRIVER_FAULT = /\bin swrast_dri\.so\[/;

export function glDriverFaults(kernelLog) {
  if (typeof kernelLog !== 'string') return null;
  return kernelLog.split('\n').filter((line) => GL_DRIVER_FAULT.test(line));
}

function kernelGlDriverFaults() {
  const result = spawnSync('dmesg', [], { encoding: 'utf8', maxBuffer: 64 * 1024 * 1024 });
  return result.status === 0 ? glDriverFaults(result.stdout) : null;
}

// Les fautes apparues entre deux relevés (le journal du noyau est un anneau : les anciennes lignes
// peuvent en sortir, on compare donc les lignes et non leur nombre).
export function newGlDriverFaults(before, after) {
  if (!Array.isArray(before) || !Array.isArray(after)) return [];
  const seen = new Set(before);
  return after.filter((line) => !seen.has(line));
}

export function crashedInGlDriver(appLog, faults) {
  return typeof appLog === 'string' && appLog.includes(WEB_PROCESS_CRASH) && faults.length > 0;
}

function runFile(file, isolated) {
  rmSync(logOf(file), { force: true });
  const nodeArgs = ['--test', '--test-reporter=spec', file];
  const [command, args] = isolated
    ? ['unshare', ['--net', '--mount', 'sh', '-c', `${SANDBOX_SETUP} && exec "$0" "$@"`, process.execPath, ...nodeArgs]]
    : [process.execPath, nodeArgs];
  const started = Date.now();
  return new Promise((resolve) => {
    // Lancé depuis un essai, le contexte hérité ferait sauter tous les fichiers sans rien dire.
    const { NODE_TEST_CONTEXT: _context, ...env } = process.env;
    if (file.endsWith('.test.js') && env.LP_NUM_THREADS === undefined) env.LP_NUM_THREADS = MESA_RASTER_THREADS;
    // Un groupe de processus par fichier : Xvfb, pilote et application y restent, et partent avec lui.
    const child = spawn(command, args, { cwd: repoRoot, env, stdio: ['ignore', 'pipe', 'pipe'], detached: true });
    running.add(child);
    let output = '';
    child.stdout.on('data', (chunk) => { output += chunk; });
    child.stderr.on('data', (chunk) => { output += chunk; });
    child.on('error', (error) => { output += `lancement impossible : ${error.message}\n`; });
    child.on('close', (code, signal) => {
      running.delete(child);
      killGroup(child, 'SIGKILL');
      resolve({ file, code, signal, output, durationMs: Date.now() - started, counts: countsOf(output) });
    });
  });
}

const running = new Set();

// Le GL logiciel de Debian 12 (llvmpipe, Mesa 22.3) a une course : le fil d'un contexte parcourt la
// liste des ressources d'une scène pendant qu'un fil de tramage la libère, et le processus web tombe
// (swrast_dri.so, lp_scene_is_resource_referenced, vu deux fois dans dmesg). Sans fils de tramage,
// la scène se trame dans le fil du contexte : plus de course, quelques pour cent de temps en plus.
// Les essais seulement : les bancs mesurent le rendu tel que l'utilisateur l'a.
const MESA_RASTER_THREADS = '0';

function killGroup(child, signal) {
  try {
    process.kill(-child.pid, signal);
  } catch {
    // groupe déjà vide
  }
}

function seconds(ms) {
  return `${(ms / 1000).toFixed(1)} s`;
}

async function main() {
  const { jobs: requestedJobs, files } = parseArguments(process.argv.slice(2));
  if (files.length === 0) throw new Error(`aucun fichier d'essai dans ${e2eDir}`);
  const isolated = namespacesAvailable();
  const jobs = isolated ? Math.min(files.length, requestedJobs ?? defaultJobs(availableParallelism())) : 1;
  const durations = readDurations();
  const queue = schedule(files, durations, (file) => statSync(file).size);
  console.log(isolated
    ? `[e2e] ${files.length} fichiers, ${jobs} à la fois, chacun dans son espace réseau`
    : `[e2e] ${files.length} fichiers, un à la fois (pas de droit de créer un espace réseau et de montage : unshare --net --mount)`);

  for (const signal of ['SIGINT', 'SIGTERM']) {
    process.on(signal, () => {
      for (const child of running) killGroup(child, 'SIGKILL');
      process.exit(1);
    });
  }

  const started = Date.now();
  const results = [];
  const worker = async () => {
    while (queue.length > 0) {
      const file = queue.shift();
      const faultsBefore = kernelGlDriverFaults();
      let result = await runFile(file, isolated);
      // Un fichier qui n'a rien lancé n'a rien vérifié.
      result.passed = result.code === 0 && result.counts.tests > 0;
      if (!result.passed && faultsBefore) {
        const faults = newGlDriverFaults(faultsBefore, kernelGlDriverFaults());
        const appLog = existsSync(logOf(file)) ? readFileSync(logOf(file), 'utf8') : '';
        if (crashedInGlDriver(appLog, faults)) {
          const first = result;
          console.log(`\n[e2e] ${path.basename(file)} : processus web tombé dans le pilote GL logiciel`
            + ` (noyau : ${faults[0].trim()}) ; sortie de ce passage, puis le fichier relancé une fois`);
          process.stdout.write(first.output.endsWith('\n') ? first.output : `${first.output}\n`);
          result = await runFile(file, isolated);
          result.passed = result.code === 0 && result.counts.tests > 0;
          result.rerunAfter = faults[0].trim();
        }
      }
      results.push(result);
      const name = path.relative(repoRoot, result.file);
      console.log(`\n──── ${name} : ${result.passed ? 'réussi' : 'ÉCHEC'} en ${seconds(result.durationMs)} ────`);
      process.stdout.write(result.output.endsWith('\n') ? result.output : `${result.output}\n`);
      if (!result.passed && existsSync(logOf(result.file))) {
        console.log(`── fin du journal du pilote et de l'application (${path.relative(repoRoot, logOf(result.file))}) ──`);
        console.log(logTail(readFileSync(logOf(result.file), 'utf8')));
      }
    }
  };
  await Promise.all(Array.from({ length: jobs }, worker));
  const wallMs = Date.now() - started;

  for (const result of results) if (result.passed) durations[path.basename(result.file)] = result.durationMs;
  mkdirSync(buildDir, { recursive: true });
  writeFileSync(durationsFile, `${JSON.stringify(durations, null, 2)}\n`);

  console.log('\n[e2e] bilan');
  const byDuration = [...results].sort((a, b) => b.durationMs - a.durationMs);
  for (const result of byDuration) {
    const { pass = 0, fail = 0, tests = 0 } = result.counts;
    const status = result.passed ? 'ok   ' : 'ÉCHEC';
    const why = result.passed ? '' : result.signal ? ` (signal ${result.signal})`
      : result.code === 0 ? ' (aucun essai lancé)' : ` (code ${result.code})`;
    const rerun = result.rerunAfter ? ' (relancé après une faute du pilote GL)' : '';
    console.log(`  ${status} ${path.basename(result.file).padEnd(32)} ${`${pass}/${tests}`.padStart(6)} ${seconds(result.durationMs).padStart(8)}${fail ? ` ${fail} en échec` : ''}${why}${rerun}`);
  }
  const reruns = results.filter((result) => result.rerunAfter);
  if (reruns.length > 0) {
    console.log(`[e2e] relancés une fois après une faute du pilote GL logiciel : ${reruns.map((result) => `${path.basename(result.file)} (${result.rerunAfter})`).join(' ; ')}`);
  }
  const failed = results.filter((result) => !result.passed);
  const totals = results.reduce((sum, { counts }) => ({
    tests: sum.tests + (counts.tests ?? 0), pass: sum.pass + (counts.pass ?? 0), fail: sum.fail + (counts.fail ?? 0),
  }), { tests: 0, pass: 0, fail: 0 });
  const busyMs = results.reduce((sum, result) => sum + result.durationMs, 0);
  console.log(`[e2e] ${results.length - failed.length}/${results.length} fichiers réussis, ${totals.pass}/${totals.tests} essais`
    + ` ; ${seconds(wallMs)} au total (${seconds(busyMs)} de fichiers, ${jobs} à la fois)`);
  if (failed.length > 0) {
    for (const result of failed) {
      const details = failureDetails(result.output);
      if (details) console.log(`\n── ${path.basename(result.file)} : essais en échec ──\n${details}`);
    }
    console.log(`[e2e] en échec : ${failed.map((result) => path.basename(result.file)).join(', ')}`);
    process.exitCode = 1;
  }
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  main().catch((error) => {
    console.error(`[e2e] ${error.message}`);
    process.exit(1);
  });
}
