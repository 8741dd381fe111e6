// Pairs du SIA pour les essais de bout en bout : lance build/tests/ventrel-sia-peer (SOFIA, eAIP et
// site des SUP AIP en HTTPS, autorité des tests), lit sa ligne JSON et rend les variables à donner
// à l'application (`startApplication({ env: peer.env })`). Le processus s'arrête avec `stop`, ou de
// lui-même quand le processus de l'essai meurt.
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { createInterface } from 'node:readline';

import { buildDir } from './harness.js';

export const siaPeerBinary = path.join(buildDir, 'tests', 'ventrel-sia-peer');
const READY_TIMEOUT_MS = 20_000;

// Rend { env, sofiaBaseUrl, eaipBaseUrl, supaipBaseUrl, caBundle, vacBase, stop }.
export async function startSiaPeer() {
  if (!existsSync(siaPeerBinary)) throw new Error(`pair du SIA absent : ${siaPeerBinary} (construire avec -DBUILD_TESTING=ON)`);
  const child = spawn(siaPeerBinary, [], { stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  let timer;
  try {
    const info = await new Promise((resolve, reject) => {
      timer = setTimeout(() => reject(new Error(`pair du SIA muet après ${READY_TIMEOUT_MS} ms`)), READY_TIMEOUT_MS);
      lines.once('line', (line) => {
        try {
          resolve(JSON.parse(line));
        } catch (error) {
          reject(new Error(`ligne du pair du SIA illisible : ${line} (${error.message})`));
        }
      });
      child.once('error', reject);
      child.once('exit', (code, signal) => reject(new Error(`pair du SIA terminé (${signal ?? code})`)));
    });
    lines.close();
    return {
      ...info,
      env: {
        VENTREL_SOFIA_BASE_URL: info.sofiaBaseUrl,
        VENTREL_EAIP_BASE_URL: info.eaipBaseUrl,
        VENTREL_SUPAIP_BASE_URL: info.supaipBaseUrl,
        VENTREL_CA_BUNDLE: info.caBundle,
      },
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
