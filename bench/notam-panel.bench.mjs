// Banc du panneau NOTAM · SUP AIP dans la vraie fenêtre : route de 10 branches, bulletin de 150
// NOTAM dont 20 citent chacun un SUP AIP à zones (bulletin et suppléments servis par des services
// injectés dans la page, sans réseau). Mesure, depuis l'arrivée du bulletin : le premier rendu du
// panneau (DOM écrit, puis image suivante) et la présence des zones sur la carte (source remplie
// et couches posées, puis premier rendu du moteur) ; en images de 16,7 ms, cible 2 images. Mesure
// aussi un rendu seul du panneau chargé, l'intersection Turf route × zones de ce cas et, pour lire
// la charge du poste, une ancre : un paragraphe ajouté au document jusqu'à l'image suivante. Tours
// répétés, médianes et pires.
//   node tools/run-e2e.mjs bench/notam-panel.bench.mjs        (espace réseau à lui, port 14300)
// VENTREL_BENCH_ROUNDS (15) change le nombre de tours.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadavg } from 'node:os';

import { APP_BOOTED, acceptDisclaimer, startApplication, waitForPage } from '../tests/e2e/harness.js';

const ROUNDS = Number(process.env.VENTREL_BENCH_ROUNDS ?? 15);
const FRAME_MS = 1000 / 60;
const LEGS = 10;
const NOTAMS = 150;
const SUPS = 20;
const START = { lat: 43.63, lng: 1.37 };
const END = { lat: 48.54, lng: 7.63 };

const route = Array.from({ length: LEGS + 1 }, (_, i) => ({
  lat: START.lat + ((END.lat - START.lat) * i) / LEGS + (i % 2 ? 0.08 : 0),
  lng: START.lng + ((END.lng - START.lng) * i) / LEGS,
}));

const dm = (value, width, positive, negative) => {
  const degrees = Math.floor(Math.abs(value));
  const minutes = Math.round((Math.abs(value) - degrees) * 60) % 60;
  return `${String(degrees).padStart(width, '0')}${String(minutes).padStart(2, '0')}${value < 0 ? negative : positive}`;
};
const dms = (value, width, positive) => {
  const degrees = Math.floor(value);
  const minutes = Math.floor((value - degrees) * 60);
  const seconds = Math.round(((value - degrees) * 60 - minutes) * 60) % 60;
  return `${String(degrees).padStart(width, '0')}°${String(minutes).padStart(2, '0')}’${String(seconds).padStart(2, '0')}’’${positive}`;
};
const coordinate = (lat, lng) => `${dms(lat, 2, 'N')} ${dms(lng, 3, 'E')}`;

function notam(i) {
  const leg = i % LEGS;
  const at = { lat: route[leg].lat + 0.05 * ((i % 7) - 3), lng: route[leg].lng + 0.04 * ((i % 5) - 2) };
  const cites = i < SUPS;
  const text = cites
    ? `NOTAM DECLENCHEUR - SUP AIP ${101 + i}/26 : CREATION D'UNE ZONE REGLEMENTEE TEMPORAIRE ${i}.`
    : `TRAVAUX ${i} : OBSTACLE TEMPORAIRE, GRUE DE 300FT, BALISAGE DE JOUR ET DE NUIT. PRUDENCE.`;
  return {
    id: 20260300000 + i, nof: 'LFFA', series: cites ? 'W' : 'C', number: 100 + i, year: 26, type: 'N',
    qLine: { code23: cites ? 'RT' : 'OB', code45: cites ? 'TT' : 'CE', lower: 0, upper: 65 + (i % 50) },
    coordinates: `${dm(at.lat, 2, 'N', 'S')}${dm(at.lng, 3, 'E', 'W')}`, radius: 2 + (i % 25),
    itemA: 'LFBB', itemB: '2603010600', itemC: '2603311800', itemD: '',
    startValidity: '2603010600', endValidity: '2603311800',
    startValidityFormat: '01/03/2026 06:00', endValidityFormat: '31/03/2026 18:00', estimation: false,
    itemE: text, multiLanguage: { itemE: text },
  };
}

const all = Array.from({ length: NOTAMS }, (_, i) => notam(i));
const pib = {
  dateProd: '2026-03-02T07:00:00Z', validFrom: '2026-03-02T07:05:00Z', validTo: '2026-03-02T19:05:00Z', nbNotams: NOTAMS,
  listnotams: {
    ADDep: { code: 'LFBO', name: 'TOULOUSE BLAGNAC', aerodromes_services: all.slice(40, 70) },
    ADDeg: [],
    ADSur: [],
    ADDes: { code: 'LFST', name: 'STRASBOURG ENTZHEIM', aerodromes_services: all.slice(70, 100) },
    FIR: {
      LFBB: [{ sortedNotamsByImpactedAerodromes: [{ code: 'LFBB', name: '', notam: all.slice(0, 20), sortedNotamsByPurpose: [{ notam: all.slice(100, 125) }] }] }],
      LFEE: [{ sortedNotamsByImpactedAerodromes: [{ code: 'LFEE', name: '', notam: all.slice(20, 40).concat(all.slice(125)) }] }],
    },
    Other: [],
  },
};

// Un SUP AIP d'une zone de six sommets, en travers de la branche `leg`.
function supText(seq, leg) {
  const a = route[leg];
  const b = route[leg + 1];
  const mid = { lat: (a.lat + b.lat) / 2, lng: (a.lng + b.lng) / 2 };
  const corners = [[-0.08, -0.1], [0.02, -0.12], [0.09, -0.02], [0.08, 0.1], [-0.03, 0.12], [-0.09, 0.02]]
    .map(([dLat, dLng]) => coordinate(mid.lat + dLat, mid.lng + dLng));
  return [`SUP AIP ${seq}/26`, 'Page 1/1 FR', `Objet : zone réglementée temporaire ${seq}`, 'LIMITES LATÉRALES ET VERTICALES',
    `ZRT BANC ${seq}`, 'LIMITES LATÉRALES', `${corners.join(' -\n')}, puis retour au point de départ.`,
    'LIMITES VERTICALES', 'SFC / FL 115'].join('\n');
}
const sups = Object.fromEntries(Array.from({ length: SUPS }, (_, i) => [`2026-${101 + i}`, {
  seq: 101 + i, year: 2026, number: `${101 + i}/26`, title: `Zone réglementée temporaire ${101 + i}`,
  validFrom: '01/03/2026', validTo: '31/03/2026', url: '', text: supText(101 + i, i % LEGS), fromCache: false,
}]));

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const frames = (ms) => (ms / FRAME_MS).toFixed(2);

test(`banc : panneau NOTAM, ${LEGS} branches, ${NOTAMS} NOTAM dont ${SUPS} à zones`, { timeout: 600_000 }, async () => {
  const app = await startApplication();
  try {
    const { driver } = app;
    await acceptDisclaimer(driver);
    await waitForPage(driver, APP_BOOTED, 60_000);
    await driver.manage().setTimeouts({ script: 120_000 });
    const result = await driver.executeAsyncScript(`
      const [route, pib, sups, rounds, done] = arguments;
      (async () => {
        const { state } = await import('./src/js/state.js');
        const { createNotamRoutePanel } = await import('./src/js/sia/NotamRoutePanel.js');
        Object.assign(state, { routePoints: route, departureIsAirport: true, arrivalIsAirport: true, alternateAirport: null, currentNavName: 'Banc' });
        const map = state.map.getMaplibreMap();
        const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve(performance.now())));
        const measures = [];
        for (let round = 0; round < rounds; round += 1) {
          let release;
          const arrived = new Promise((resolve) => { release = resolve; });
          let arrival = 0;
          const panel = createNotamRoutePanel({
            findAirport: async (point) => ({ properties: { icaoCode: point === route[0] ? 'LFBO' : 'LFST' } }),
            fetchRouteNotams: () => arrived,
            fetchSupAipDocument: async (reference) => structuredClone(sups[reference.year + '-' + reference.seq]),
          });
          const loading = panel.open();
          await frame();
          await new Promise((resolve) => setTimeout(resolve, 50));
          let rendered = 0;
          let mapped = 0;
          const observer = new MutationObserver(() => {
            if (!rendered && document.querySelector('#notamRoutePanel .notam-sup-card')) rendered = performance.now();
          });
          observer.observe(document.body, { childList: true, subtree: true });
          const firstPaint = new Promise((resolve) => {
            const check = () => (rendered ? resolve(performance.now()) : requestAnimationFrame(check));
            requestAnimationFrame(check);
          });
          // Zones sur la carte : premier rendu du moteur après que la source a reçu toutes les zones.
          const zonesDrawn = new Promise((resolve) => {
            const onRender = () => {
              const view = panel.view();
              if (view.sups.length === ${SUPS} && view.sups.every((sup) => sup.status === 'ready')
                && map.getLayer('notam-panel-fill') && map.getSource('notam-panel-areas')) {
                if (!mapped) mapped = performance.now();
                map.off('render', onRender);
                resolve(performance.now());
              }
            };
            map.on('render', onRender);
          });
          arrival = performance.now();
          release(structuredClone(pib));
          await loading;
          const painted = await firstPaint;
          const drawn = await Promise.race([zonesDrawn, new Promise((resolve) => setTimeout(() => resolve(NaN), 5000))]);
          observer.disconnect();
          const view = panel.view();
          const zones = view.sups.flatMap((sup) => sup.features);
          // Tout prêt : un rendu du panneau et de la carte seul (sélection posée puis ôtée).
          const selectStart = performance.now();
          panel.select('sup:2026-101', { frame: false });
          panel.select('sup:2026-101', { frame: false });
          const selectMs = (performance.now() - selectStart) / 2;
          // Ancre, même tour : un paragraphe ajouté au document, puis l'image suivante.
          const anchorStart = performance.now();
          const marker = document.createElement('p');
          marker.textContent = 'ancre ' + round;
          document.body.append(marker);
          const anchorPaint = (await frame()) - anchorStart;
          marker.remove();
          measures.push({ dom: rendered - arrival, paint: painted - arrival, map: drawn - arrival, selectMs, anchorPaint,
            cards: view.sups.length, zones: zones.length, onRoute: zones.filter((zone) => zone.properties.crossesRoute).length,
            items: document.querySelectorAll('#notamRoutePanel .notam-item').length });
          panel.close();
          await frame();
        }
        // Intersection Turf route × zones du même cas, seule.
        const turf = globalThis.turf;
        const panel = createNotamRoutePanel({
          findAirport: async (point) => ({ properties: { icaoCode: point === route[0] ? 'LFBO' : 'LFST' } }),
          fetchRouteNotams: async () => structuredClone(pib),
          fetchSupAipDocument: async (reference) => structuredClone(sups[reference.year + '-' + reference.seq]),
        });
        await panel.open();
        const zones = panel.view().sups.flatMap((sup) => sup.features);
        panel.close();
        const turfTimes = [];
        for (let round = 0; round < rounds * 4; round += 1) {
          const start = performance.now();
          const line = turf.lineString(route.map((point) => [point.lng, point.lat]));
          for (const zone of zones) turf.booleanIntersects(line, zone);
          turfTimes.push(performance.now() - start);
        }
        return { measures, turfTimes, zones: zones.length };
      })().then(done, (error) => done({ error: String(error?.stack ?? error) }));`, route, pib, sups, ROUNDS);
    assert.equal(result.error, undefined, result.error);
    const { measures, turfTimes } = result;
    assert.ok(measures.every((m) => m.cards === SUPS && m.zones === SUPS && m.items >= NOTAMS), JSON.stringify(measures[0]));
    assert.ok(measures.every((m) => Number.isFinite(m.map)), 'zones jamais rendues sur la carte');
    const line = (label, key) => {
      const values = measures.map((m) => m[key]);
      return `${label} : médiane ${median(values).toFixed(1)} ms (${frames(median(values))} images), pire ${Math.max(...values).toFixed(1)} ms (${frames(Math.max(...values))} images)`;
    };
    console.log(`[banc notam] ${ROUNDS} tours, ${measures[0].cards} SUP AIP, ${measures[0].zones} zones dont ${measures[0].onRoute} sur la route, ${measures[0].items} NOTAM affichés ; charge ${loadavg().map((v) => v.toFixed(1)).join(' ')}`);
    console.log(`[banc notam] ${line('bulletin → panneau écrit', 'dom')}`);
    console.log(`[banc notam] ${line('bulletin → panneau peint (image suivante)', 'paint')}`);
    console.log(`[banc notam] ${line('bulletin → zones rendues sur la carte', 'map')}`);
    console.log(`[banc notam] ${line('un rendu du panneau et de la carte, tout chargé', 'selectMs')}`);
    console.log(`[banc notam] ${line('ancre : un paragraphe ajouté → image suivante', 'anchorPaint')}`);
    console.log(`[banc notam] intersection Turf de ${result.zones} zones : médiane ${median(turfTimes).toFixed(2)} ms, pire ${Math.max(...turfTimes).toFixed(2)} ms`);
  } finally {
    await app.stop();
  }
});
