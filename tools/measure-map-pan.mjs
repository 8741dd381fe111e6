// Mesure, dans la vraie fenêtre (Xvfb, rendu GL logiciel), le temps des images pendant un
// déplacement de la carte chargée de 500 repères et d'une ligne de 200 points, et le coût du
// test de survol par mouvement du pointeur. Usage : node tools/measure-map-pan.mjs [essais]
import { FRAME_RECORDER } from './common/frameTimes.mjs';
import { acceptDisclaimer, startApplication, waitForPage } from '../tests/e2e/harness.js';
import { startTilePeer } from '../tests/e2e/tilePeer.js';

const runs = Number(process.argv[2] ?? 3);

const MEASURE_IN_PAGE = `
  const done = arguments[arguments.length - 1];
  ${FRAME_RECORDER}
  (async () => {
    const { state } = await import('./src/js/state.js');
    const { createMarker, createPolyline } = await import('./src/js/map/MapOverlays.js');
    const map = state.map;
    const center = map.getCenter();
    for (let i = 0; i < 500; i += 1) {
      createMarker([center.lat + ((i % 25) - 12) * 0.04, center.lng + (Math.floor(i / 25) - 10) * 0.05]).addTo(map);
    }
    const line = createPolyline(Array.from({ length: 200 }, (_, i) =>
      [center.lat + Math.sin(i / 12) * 0.3, center.lng - 1 + i * 0.01]), { interactive: true, weight: 4 }).addTo(map);
    line.on('mousemove', () => {});
    await new Promise((resolve) => setTimeout(resolve, 1500));

    const renderer = map.getMaplibreMap();
    const stop = recordFrames();
    renderer.panBy([500, 200], { duration: 3000, easing: (t) => t });
    await new Promise((resolve) => setTimeout(resolve, 3200));
    const pan = stop();

    const canvas = renderer.getCanvas();
    const rect = canvas.getBoundingClientRect();
    const moves = 300;
    const started = performance.now();
    for (let i = 0; i < moves; i += 1) {
      canvas.dispatchEvent(new MouseEvent('mousemove', {
        bubbles: true, clientX: rect.left + 100 + (i % 600), clientY: rect.top + 200 + (i % 200),
      }));
    }
    const perMove = (performance.now() - started) / moves;
    return { ...pan, perMove };
  })().then(done, (error) => done({ error: String(error) }));`;

for (let run = 1; run <= runs; run += 1) {
  const tiles = await startTilePeer();
  const app = await startApplication({ env: { VENTREL_OTM_BASE_URL: tiles.url } });
  try {
    await acceptDisclaimer(app.driver);
    await waitForPage(app.driver, "typeof window.setMapSource === 'function'");
    await app.driver.manage().setTimeouts({ script: 30_000 });
    const result = await app.driver.executeAsyncScript(MEASURE_IN_PAGE);
    if (result.error) throw new Error(result.error);
    console.log(`essai ${run} : ${result.frames} images, médiane ${result.median.toFixed(1)} ms, 95e centile ${result.p95.toFixed(1)} ms ; survol ${result.perMove.toFixed(3)} ms par mouvement du pointeur`);
  } finally {
    await app.stop();
    tiles.close();
  }
}
