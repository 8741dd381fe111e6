// Mesure le temps entre l'acceptation de l'avertissement et le retrait de l'écran de démarrage,
// dans la vraie fenêtre pilotée (Xvfb, WebKitWebDriver), chargement de la page terminé ou non.
// Usage : node tools/measure-accept.mjs [essais]
import { DISCLAIMER_SHOWN, STARTUP_SCREEN_REMOVED, startApplication, waitForPage } from '../tests/e2e/harness.js';

const runs = Number(process.argv[2] ?? 3);
const MAP_READY = "performance.getEntriesByName('ventrel:map-ready').length > 0";
const markGap = (driver) => driver.executeScript(`
  const at = (name) => performance.getEntriesByName(name).at(-1)?.startTime;
  return Math.round(at('ventrel:map-shown') - at('ventrel:accepted'));`);

async function acceptAndWait(app, waitForLoading) {
  await waitForPage(app.driver, DISCLAIMER_SHOWN);
  if (waitForLoading) await waitForPage(app.driver, MAP_READY);
  const started = Date.now();
  await app.driver.findElement({ id: 'startupDisclaimerAccept' }).click();
  await waitForPage(app.driver, STARTUP_SCREEN_REMOVED);
  return { outside: Date.now() - started, marks: await markGap(app.driver) };
}

for (let run = 1; run <= runs; run += 1) {
  for (const waitForLoading of [true, false]) {
    const app = await startApplication();
    try {
      const { outside, marks } = await acceptAndWait(app, waitForLoading);
      const when = waitForLoading ? 'chargement fini' : 'dès l’affichage';
      console.log(`essai ${run} (${when}) : écran retiré ${outside} ms après le clic (acceptation → écran retiré dans la page : ${marks} ms)`);
    } finally {
      await app.stop();
    }
  }
}
