// Pair de l'API de données du NOAA pour les essais de bout en bout : lance
// build/tests/ventrel-noaa-peer (HTTPS, autorité des tests), lit sa ligne JSON et rend les
// variables à donner à l'application (`startApplication({ env: peer.env })`). Le processus
// s'arrête avec `stop`, ou de lui-même quand le processus de l'essai meurt.
import path from 'node:path';

import { buildDir } from './harness.js';
import { startPeerProcess } from './peerProcess.js';

export const noaaPeerBinary = path.join(buildDir, 'tests', 'ventrel-noaa-peer');

// Rend { env, noaaBaseUrl, caBundle, stop }.
export async function startNoaaPeer() {
  const peer = await startPeerProcess(noaaPeerBinary, [], 'pair NOAA');
  return { ...peer, env: { VENTREL_NOAA_BASE_URL: peer.noaaBaseUrl, VENTREL_CA_BUNDLE: peer.caBundle } };
}
