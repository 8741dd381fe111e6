// Démarrage minimal de la page : marque la plateforme, interroge le back-end puis révèle la
// fenêtre, cachée à sa création, dès que l'écran de démarrage est prêt à peindre.

import { markMobilePlatform } from './ui/MobilePlatform.js';

const bridge = window.__VENTREL__;

// Une fenêtre cachée ne reçoit pas d'images d'animation : on attend les polices et la mise en
// page de l'écran de démarrage, pas une image peinte.
async function startupScreenReady() {
  await document.fonts.ready;
  document.getElementById('startupScreen').getBoundingClientRect();
}

async function describeBackEnd() {
  if (!bridge) return 'Mode navigateur : aucun back-end.';
  const devMode = await bridge.core.invoke('is_dev_mode');
  return devMode ? 'Back-end prêt (mode développeur).' : 'Back-end prêt.';
}

async function boot() {
  markMobilePlatform();
  const status = document.getElementById('startupStatus');
  try {
    status.textContent = await describeBackEnd();
  } catch (error) {
    status.textContent = `Back-end injoignable : ${String(error)}`;
  }
  await startupScreenReady();
  if (bridge) await bridge.window.getCurrentWindow().show();
}

boot().catch((error) => console.error('[startup] démarrage', error));
