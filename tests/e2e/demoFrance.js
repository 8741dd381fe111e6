// L'application avec la France de démonstration installée : distribution servie en boucle locale,
// installation par la commande de la page, carte OACI et données aéronautiques prêtes.
import path from 'node:path';

import { startDemoDistribution } from '../../tools/demo-distribution/server.mjs';
import { acceptDisclaimer, buildDir, invokeFromPage, startApplication, waitForPage } from './harness.js';

export const DEMO_DISTRIBUTION = path.join(buildDir, 'demo-distribution');

export async function startWithDemoFrance() {
  const distribution = await startDemoDistribution(DEMO_DISTRIBUTION, { log: () => {} });
  const base = distribution.url;
  let app;
  try {
    app = await startApplication({
      env: {
        VENTREL_OACI_BASE_URL: `${base}/oaci/v1`,
        VENTREL_AERO_BASE_URL: `${base}/oaci/v1`,
        VENTREL_OPENAIP_BASE_URL: `${base}/openaip-system-exports`,
      },
    });
    await acceptDisclaimer(app.driver);
    await waitForPage(app.driver, "typeof window.toggleOverlayLayer === 'function'");
    const update = await invokeFromPage(app.driver, 'update_geojson_data', { country: 'FR' });
    if (!update.ok) throw new Error(`installation de la France refusée : ${JSON.stringify(update.value)}`);
  } catch (error) {
    await app?.stop();
    await distribution.close();
    throw error;
  }
  return {
    app,
    async stop() {
      await app.stop();
      await distribution.close();
    },
  };
}
