// Plancher de tools/measure-memory.mjs : les trois processus d'une fenêtre WebKitGTK nue
// (tools/memory_floor.cpp) de la taille de celle de Ventrel, sur le même écran Xvfb, relevés de la
// même façon après 30 s, d'abord sans WebGL, puis avec une toile WebGL2 redessinée à chaque image.
// Usage : node tools/measure-memory-floor.mjs [tours]
import { spawn } from 'node:child_process';
import path from 'node:path';

import { sample, showWithSplit } from './common/memorySplit.mjs';
import { buildDir, isolatedEnvironment, startXvfb } from '../tests/e2e/harness.js';

const rounds = Number(process.argv[2] ?? 1);
const floor = process.env.VENTREL_MEMORY_FLOOR ?? path.join(buildDir, 'tools', 'memory-floor');
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

for (let round = 1; round <= rounds; round += 1) {
  for (const variant of ['nu', 'webgl']) {
    const xvfb = await startXvfb();
    const sandbox = isolatedEnvironment(xvfb.display);
    const child = spawn(floor, variant === 'webgl' ? ['webgl'] : [], { env: sandbox.env, stdio: 'ignore' });
    try {
      await sleep(30_000);
      showWithSplit(`tour ${round}, fenêtre nue ${variant === 'webgl' ? 'avec WebGL2' : 'sans WebGL'}`, sample(child.pid), child.pid);
    } finally {
      child.kill();
      await sleep(1000);
      xvfb.stop();
      await sandbox.remove();
    }
  }
}
