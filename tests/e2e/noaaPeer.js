// Pair de l'API de données du NOAA pour les essais de bout en bout : lance
// build/tests/ventrel-noaa-peer (HTTPS, autorité des tests), lit sa ligne JSON et rend les
// variables à donner à l'application (`startApplication({ env: peer.env })`). Le processus
// s'arrête avec `stop`, ou de lui-même quand le processus de l'essai meurt.
import { spawn } from 'node:child_process';
import path from 'node:path';
import { createInterface } from 'node:readline';

import { buildDir } from './harness.js';

export const noaaPeerBinary = path.join(buildDir, 'tests', 'ventrel-noaa-peer');
const READY_TIMEOUT_MS = 20_000;

// Rend { env, noaaBaseUrl, caBundle, stop }.
export async function startNoaaPeer() {
  const child = spawn(noaaPeerBinary, [], { stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  let timer;
  try {
    const info = await new Promise((resolve, reject) => {
      timer = setTimeout(() => reject(new Error(`pair NOAA muet après ${READY_TIMEOUT_MS} ms`)), READY_TIMEOUT_MS);
      lines.once('line', (line) => {
        try {
          resolve(JSON.parse(line));
        } catch (error) {
          reject(new Error(`ligne du pair NOAA illisible : ${line} (${error.message})`));
        }
      });
      child.once('error', reject);
      child.once('exit', (code, signal) => reject(new Error(`pair NOAA terminé (${signal ?? code})`)));
    });
    lines.close();
    return {
      ...info,
      env: { VENTREL_NOAA_BASE_URL: info.noaaBaseUrl, VENTREL_CA_BUNDLE: info.caBundle },
      stop: () => new Promise((resolve) => {
        if (child.exitCode !== null || child.signalCode !== null) {
          resolve();
          return;
        }
        child.once('exit', () => resolve());
        child.kill('SIGTERM');
      }),
    };
  } catch (error) {
    child.kill('SIGKILL');
    throw error;
  } finally {
    clearTimeout(timer);
  }
}
