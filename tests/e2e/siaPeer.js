// Pairs du SIA pour les essais de bout en bout : lance build/tests/ventrel-sia-peer (SOFIA, eAIP et
// site des SUP AIP en HTTPS, autorité des tests), lit sa ligne JSON et rend les variables à donner
// à l'application (`startApplication({ env: peer.env })`). Le processus s'arrête avec `stop`, ou de
// lui-même quand le processus de l'essai meurt.
import { existsSync } from 'node:fs';
import path from 'node:path';

import { buildDir } from './harness.js';
import { startPeerProcess } from './peerProcess.js';

export const siaPeerBinary = path.join(buildDir, 'tests', 'ventrel-sia-peer');

// Rend { env, sofiaBaseUrl, eaipBaseUrl, supaipBaseUrl, caBundle, vacBase, stop }.
export async function startSiaPeer() {
  if (!existsSync(siaPeerBinary)) throw new Error(`pair du SIA absent : ${siaPeerBinary} (construire avec -DBUILD_TESTING=ON)`);
  const peer = await startPeerProcess(siaPeerBinary, [], 'pair du SIA');
  return {
    ...peer,
    env: {
      VENTREL_SOFIA_BASE_URL: peer.sofiaBaseUrl,
      VENTREL_EAIP_BASE_URL: peer.eaipBaseUrl,
      VENTREL_SUPAIP_BASE_URL: peer.supaipBaseUrl,
      VENTREL_CA_BUNDLE: peer.caBundle,
    },
  };
}
