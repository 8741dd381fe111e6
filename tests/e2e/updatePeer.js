// Hôte des mises à jour pour les essais de bout en bout : construit un flux signé avec
// tools/update-feed/make-update-feed.sh (clé jetable), lance build/tests/ventrel-update-peer sur
// ce dossier et rend les variables à donner à l'application (`startApplication({ env })`).
import { execFileSync } from 'node:child_process';
import path from 'node:path';

import { buildDir, repoRoot } from './harness.js';
import { startPeerProcess } from './peerProcess.js';

export const updatePeerBinary = path.join(buildDir, 'tests', 'ventrel-update-peer');
export const updateFeedTool = path.join(repoRoot, 'tools', 'update-feed', 'make-update-feed.sh');

export function buildUpdateFeed(folder, version, tree, notes) {
  execFileSync(updateFeedTool, [folder, version, tree, ...(notes ? [notes] : [])], { stdio: ['ignore', 'ignore', 'inherit'] });
}

// Rend { env, updateBaseUrl, caBundle, publicKey, stop }.
export async function startUpdatePeer(feedFolder) {
  const peer = await startPeerProcess(updatePeerBinary, [feedFolder], 'pair des mises à jour');
  return {
    ...peer,
    env: {
      VENTREL_UPDATE_BASE_URL: peer.updateBaseUrl,
      VENTREL_UPDATE_PUBLIC_KEY: peer.publicKey,
      VENTREL_CA_BUNDLE: peer.caBundle,
    },
  };
}
