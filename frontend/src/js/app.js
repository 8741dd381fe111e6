// Démarrage de l'application, appelé par `boot` pendant que le pilote lit l'avertissement : les
// trois phases passent par le contrôleur de progression, qui journalise et absorbe un échec.

export async function bootApp(progress) {
  await progress.run('storage', async () => {});
  await progress.run('app', async () => {});
  await progress.run('map', async () => {});
}
