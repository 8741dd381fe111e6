// Un pair de la boucle locale lancé comme processus à part (build/tests/ventrel-*-peer) : sa
// première ligne de sortie est un objet JSON (adresses, faisceau de l'autorité des tests…), rendu
// avec `stop`. Le processus s'arrête avec `stop`, ou de lui-même quand le processus de l'essai meurt.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';

const READY_TIMEOUT_MS = 20_000;

// `name` : le pair tel que le nomment les messages (« pair du SIA »). Rend { ...ligne, stop }.
export async function startPeerProcess(binary, args, name) {
  const child = spawn(binary, args, { stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  let timer;
  try {
    const info = await new Promise((resolve, reject) => {
      timer = setTimeout(() => reject(new Error(`${name} muet après ${READY_TIMEOUT_MS} ms`)), READY_TIMEOUT_MS);
      lines.once('line', (line) => {
        try {
          resolve(JSON.parse(line));
        } catch (error) {
          reject(new Error(`ligne illisible (${name}) : ${line} (${error.message})`));
        }
      });
      child.once('error', reject);
      child.once('exit', (code, signal) => reject(new Error(`${name} terminé (${signal ?? code})`)));
    });
    lines.close();
    return {
      ...info,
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
