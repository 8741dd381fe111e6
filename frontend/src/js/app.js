// Démarrage de l'application, appelé par `boot` pendant que le pilote lit l'avertissement : les
// trois phases passent par le contrôleur de progression, qui journalise et absorbe un échec.

import { initDeclarativeActions } from './ui/DeclarativeActions.js';
import { togglePanel } from './ui/PanelManager.js';

// Actions déclarées du document, publiées à la fin du démarrage.
function publishWindowGlobals() {
  Object.assign(window, { togglePanel });
}

export async function bootApp(progress) {
  initDeclarativeActions();
  await progress.run('storage', async () => {});
  await progress.run('app', async () => publishWindowGlobals());
  await progress.run('map', async () => {});
}
