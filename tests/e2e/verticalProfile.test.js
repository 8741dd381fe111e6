import { before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';

import webdriver from 'selenium-webdriver';

import { ROUTE_AIRCRAFT } from '../../frontend/tests/support/routeAircraft.js';
import {
  demoDistributionDir, dragBy, installFranceOnOaciChart, saveScreenshot, useDemoApplication, waitForPage, waitForTilesPainted,
} from './harness.js';
import { distanceNm, inPage, recordDirtyMarks } from './navigationPage.js';

const LFPN = { lat: 48.751925, lng: 2.106138, icao: 'LFPN' };
const LFLB = { lat: 45.63805, lng: 5.88022, icao: 'LFLB' };
const LFSD = { lat: 47.268681, lng: 5.089968, icao: 'LFSD' };
const LFLY = { lat: 45.72715, lng: 4.94427, icao: 'LFLY' };
const LFMD = { lat: 43.5468, lng: 6.954575, icao: 'LFMD' };
const TIMING_ROUNDS = 5;
const { Key } = webdriver;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const createNavigation = (driver, name, departure, arrival) => inPage(driver, `
  const profile = await import('./src/js/terrain/VerticalProfileManager.js');
  manager.promptNewFlightPlan();
  document.getElementById('newRouteName').value = args[0];
  picker.setPickedAirfield(document.getElementById('newRouteDeparture'), args[1]);
  picker.setPickedAirfield(document.getElementById('newRouteArrival'), args[2]);
  const ok = await manager.confirmNewFlightPlan();
  return { ok, id: state.currentNavId, points: state.routePoints.length };`, name, departure, arrival);

// Le profil est chargé et dessiné (ligne d'état « Profil route … »).
const PROFILE_DRAWN = "/^Profil (route|vertical) /.test(document.getElementById('profileStatus')?.textContent ?? '')";

const panelSummary = (driver) => inPage(driver, `
  const profile = await import('./src/js/terrain/VerticalProfileManager.js');
  const panel = profile.verticalProfilePanelState();
  const samples = panel.profile ?? [];
  const steps = samples.slice(1).map((sample, index) => sample.distanceNm - samples[index].distanceNm);
  const renderer = state.map.getMaplibreMap();
  const mapMarkers = renderer.queryRenderedFeatures({ layers: ['route-vp-icon'] }).map((feature) => feature.properties._type);
  return {
    samples: samples.length,
    finiteElevations: samples.filter((sample) => Number.isFinite(sample.altitudeFt)).length,
    maxStepNm: Math.max(...steps),
    minStepNm: Math.min(...steps),
    totalNm: samples[samples.length - 1]?.distanceNm ?? 0,
    maxAltFt: Math.max(...samples.map((sample) => sample.altitudeFt ?? 0)),
    sections: panel.sections.map((section) => ({ label: section.label, limits: section.limits, kind: section.kind })),
    markers: (panel.planProfile?.markers ?? []).map((marker) => marker.type),
    warnings: [...(panel.planProfile?.warnings ?? []), ...(panel.alternatePlanProfile?.warnings ?? [])].length,
    constraints: state.verticalPlan.constraints.map((constraint) => ({ ...constraint })),
    view: panel.view,
    mapMarkers,
    handles: document.querySelectorAll('.route-vp-constraint-icon, .route-vp-marker-icon').length,
    status: ['profileStatus', 'profileDistance', 'profileSamples', 'profileMaxAlt', 'profileClearance']
      .map((id) => document.getElementById(id)?.textContent),
    terrainPath: document.getElementById('profileLine')?.getAttribute('d')?.length ?? 0,
    airspaceShapes: document.querySelectorAll('#profileAirspaces path').length,
    chartMarkers: document.querySelectorAll('#profileMarkers .vp-marker').length,
    dirtyMarks: window.__dirtyMarks ?? [],
  };`);

// Les repères du plan sont rendus par le moteur (images de la source « route-vp »). Juste après la
// création de la navigation, le relevé peut échouer (plan pas encore posé) : on attend encore.
const mapMarkersRendered = (driver) => driver.wait(async () => ((await panelSummary(driver)).mapMarkers?.length ?? 0) >= 2,
  15_000, 'repères du plan vertical rendus sur la carte');

describe('profil vertical dans la vraie fenêtre', {
  skip: !existsSync(demoDistributionDir) && 'distribution de démonstration absente',
}, () => {
  const demo = useDemoApplication({ windowRect: { x: 0, y: 0, width: 1400, height: 900 } });

  before(async () => {
    await demo.app.driver.manage().setTimeouts({ script: 120_000 });
    await installFranceOnOaciChart(demo.app.driver);
    await waitForPage(demo.app.driver, "typeof window._confirmNewFlightPlan === 'function' && typeof window._navDirty === 'function'");
    await recordDirtyMarks(demo.app.driver);
  });

  test('LFPN → LFLB : relief échantillonné, espaces traversés, plan et repères, zoom, consigne posée et glissée', async () => {
    const { driver } = demo.app;
    const created = await createNavigation(driver, 'Toussus Chambéry', LFPN, LFLB);
    assert.equal(created.ok, true, JSON.stringify(created));
    await inPage(driver, 'state.map.getMaplibreMap().jumpTo({ center: [4.0, 47.2], zoom: 6.6 }); return true;');
    await waitForTilesPainted(driver);

    await driver.executeScript('window.__dirtyMarks = [];');
    await driver.findElement({ id: 'profileBtn' }).click();
    await waitForPage(driver, PROFILE_DRAWN, 30_000);
    await mapMarkersRendered(driver);
    const seen = await panelSummary(driver);
    const routeNm = distanceNm(LFPN, LFLB);
    await saveScreenshot(driver, 'vertical-profile-lfpn-lflb');

    // Relief : au plus 360 stations, pas régulier (0,5 NM, élargi au-delà de 180 NM), altitudes lues.
    assert.ok(seen.samples <= 360 && seen.samples >= 2, `${seen.samples} stations`);
    assert.equal(seen.finiteElevations, seen.samples);
    assert.ok(Math.abs(seen.totalNm - routeNm) < 0.5, `${seen.totalNm} NM pour ${routeNm}`);
    assert.ok(seen.maxStepNm <= Math.max(0.5, routeNm / 359) + 0.01, `pas ${seen.maxStepNm}`);
    assert.ok(seen.maxAltFt > 1500, `relief le plus haut ${seen.maxAltFt} ft (vers les Alpes)`);
    assert.ok(seen.terrainPath > 100, 'ligne du relief dessinée');
    // Espaces aériens traversés, limites telles que publiées.
    assert.ok(seen.sections.length > 0, 'des espaces aériens coupés');
    assert.ok(seen.airspaceShapes > 0, 'espaces dessinés');
    // Plan : montée au départ, descente vers l'arrivée ; repères aussi sur la carte (pas le BOD de l'arrivée).
    for (const type of ['BOC', 'TOC', 'TOD', 'BOD']) assert.ok(seen.markers.includes(type), `${type} : ${seen.markers}`);
    assert.ok(seen.chartMarkers >= 4, JSON.stringify({ ...seen, constraints: undefined }));
    assert.ok(seen.mapMarkers.includes('BOC') && seen.mapMarkers.includes('TOC'), `carte : ${seen.mapMarkers}`);
    assert.ok(seen.handles >= 1, 'poignées du plan sur la carte');
    assert.match(seen.status[0], /^Profil route contraintes altitude$/);
    assert.equal(seen.status[1], `${Math.round(seen.totalNm)} NM`);
    assert.equal(seen.status[2], `${seen.samples} pts`);
    // Les altitudes posées d'après le relief ne comptent pas comme une modification du pilote.
    assert.deepEqual(seen.dirtyMarks.filter(Boolean), [], 'navigation non marquée modifiée à l’ouverture du profil');
    await saveScreenshot(driver, 'vertical-profile-lfpn-lflb');

    // La poignée de la croisière glissée sur la carte le long de la route : distance changée, altitude gardée.
    const cruiseBefore = seen.constraints.find((constraint) => constraint.id === 'route_initial_segment_altitude');
    const grip = await inPage(driver, `
  const profile = await import('./src/js/terrain/VerticalProfileManager.js');
      const handle = [...document.querySelectorAll('.route-vp-constraint-icon')][0];
      const rect = handle.getBoundingClientRect();
      const mapRect = state.map.getContainer().getBoundingClientRect();
      const a = state.map.latLngToContainerPoint(state.routePoints[0]);
      const b = state.map.latLngToContainerPoint(state.routePoints.at(-1));
      const length = Math.hypot(b.x - a.x, b.y - a.y);
      return { x: Math.round(rect.left + rect.width / 2), y: Math.round(rect.top + rect.height / 2),
        ux: (b.x - a.x) / length, uy: (b.y - a.y) / length, inside: rect.top > mapRect.top && rect.bottom < mapRect.bottom };`);
    assert.equal(grip.inside, true, JSON.stringify(grip));
    await dragBy(driver, grip, Math.round(grip.ux * 80), Math.round(grip.uy * 80));
    await driver.wait(async () => {
      const cruise = (await panelSummary(driver)).constraints.find((constraint) => constraint.id === 'route_initial_segment_altitude');
      return cruise && cruise.distanceNm > cruiseBefore.distanceNm + 1;
    }, 5_000, 'consigne déplacée par la carte');
    const cruiseAfter = (await panelSummary(driver)).constraints.find((constraint) => constraint.id === 'route_initial_segment_altitude');
    assert.equal(cruiseAfter.altitudeFt, cruiseBefore.altitudeFt);
    assert.equal(cruiseAfter.manual, true);
    assert.ok((await panelSummary(driver)).dirtyMarks.includes(true), 'le glisser du pilote marque la navigation modifiée');
    await waitForPage(driver, PROFILE_DRAWN);
    await saveScreenshot(driver, 'vertical-profile-map-drag');

    // Une consigne trop haute trop tôt : montée insuffisante, alerte sur le graphique et le bouton.
    const warned = await inPage(driver, `
      const profile = await import('./src/js/terrain/VerticalProfileManager.js');
      profile.upsertConstraint('vc_essai_haut', 8, 9500, { totalNm: args[0], plan: state.verticalPlan });
      window._verticalProfileRouteChanged();
      return true;`, routeNm);
    assert.equal(warned, true, JSON.stringify(warned));
    await driver.wait(async () => (await panelSummary(driver)).warnings > 0, 10_000, 'alerte du plan');
    await waitForPage(driver, "document.getElementById('profileBtn').classList.contains('profile-status-warn')");
    await saveScreenshot(driver, 'vertical-profile-warning');

    // Ctrl + glisser sur le graphique : une consigne posée là puis tirée vers le haut.
    const constraintsBefore = (await panelSummary(driver)).constraints.map((constraint) => constraint.id);
    const chartRect = await driver.executeScript(`
      const rect = document.getElementById('profileChart').getBoundingClientRect();
      return { x: Math.round(rect.left + rect.width * 0.45), y: Math.round(rect.top + rect.height * 0.6) };`);
    // Le pilote de la fenêtre ne porte pas Ctrl sur les pointeurs : les événements sont posés par la page.
    await driver.executeScript(`
      const svg = document.getElementById('profileChart');
      const [x, y] = arguments;
      const send = (type, dy) => svg.dispatchEvent(new PointerEvent(type, { bubbles: true, cancelable: true, ctrlKey: true,
        button: 0, buttons: type === 'pointerup' ? 0 : 1, pointerId: 1, pointerType: 'mouse', isPrimary: true, clientX: x, clientY: y - dy }));
      send('pointerdown', 0);
      send('pointermove', 10);
      send('pointermove', 30);
      send('pointerup', 30);`, chartRect.x, chartRect.y);
    await driver.wait(async () => (await panelSummary(driver)).constraints.some((constraint) => !constraintsBefore.includes(constraint.id)),
      5_000, 'consigne posée sur le graphique');
    const added = (await panelSummary(driver)).constraints.find((constraint) => !constraintsBefore.includes(constraint.id));
    assert.equal(added.manual, true);
    assert.ok(added.distanceNm > routeNm * 0.3 && added.distanceNm < routeNm * 0.6, JSON.stringify(added));
    assert.equal(added.altitudeFt % 100, 0, 'altitude arrondie à 100 ft au lâcher');
    await saveScreenshot(driver, 'vertical-profile-chart-constraint');

    // Molette avec Ctrl (pincement) sur le graphique : la fenêtre en distance se resserre.
    const before = (await panelSummary(driver)).view;
    await driver.executeScript(`
      const svg = document.getElementById('profileChart');
      const rect = svg.getBoundingClientRect();
      for (let i = 0; i < 4; i += 1) {
        svg.dispatchEvent(new WheelEvent('wheel', { bubbles: true, cancelable: true, ctrlKey: true, deltaY: -100,
          clientX: rect.left + rect.width * 0.5, clientY: rect.top + rect.height * 0.5 }));
      }`);
    await driver.wait(async () => {
      const view = (await panelSummary(driver)).view;
      return view.xMaxNm - view.xMinNm < (before.xMaxNm - before.xMinNm) * 0.8;
    }, 5_000, 'zoom de la molette');
    await saveScreenshot(driver, 'vertical-profile-zoomed');
  });

  test('LFLY → LFMD : relief jamais sous la mer ni troué dans les Alpes, croisière dans la vue, champs du panneau suivis, un seul temps', async () => {
    const { driver } = demo.app;
    const created = await createNavigation(driver, 'Bron Cannes', LFLY, LFMD);
    assert.equal(created.ok, true, JSON.stringify(created));
    await inPage(driver, 'state.map.getMaplibreMap().jumpTo({ center: [5.9, 44.6], zoom: 6.8 }); return true;');
    await waitForPage(driver, "document.getElementById('profileBtn')");
    const open = await driver.executeScript("return document.getElementById('verticalProfilePanel').classList.contains('open');");
    if (!open) await driver.findElement({ id: 'profileBtn' }).click();
    await waitForPage(driver, PROFILE_DRAWN, 30_000);
    const figures = () => inPage(driver, `
      const profile = await import('./src/js/terrain/VerticalProfileManager.js');
      const panel = profile.verticalProfilePanelState();
      const samples = panel.profile ?? [];
      const total = samples.at(-1)?.distanceNm ?? 0;
      const alps = samples.filter((sample) => sample.distanceNm > total * 0.25 && sample.distanceNm < total * 0.8);
      const markers = panel.planProfile?.markers ?? [];
      return {
        lowestFt: Math.min(...samples.map((sample) => sample.altitudeFt)),
        lowestAlpsFt: Math.min(...alps.map((sample) => sample.altitudeFt)),
        markers: markers.map((marker) => ({ type: marker.type, distanceNm: marker.distanceNm, altitudeFt: marker.altitudeFt })),
        planTopFt: Math.max(...(panel.planProfile?.points ?? []).map((point) => point.altitudeFt)),
        view: panel.view,
        constraints: state.verticalPlan.constraints.map((constraint) => ({ ...constraint })),
        stats: document.getElementById('routeStats').textContent,
        card: document.querySelector('#activeNav .nav-item-duration')?.textContent ?? '',
      };`);
    const seen = await figures();
    await saveScreenshot(driver, 'vertical-profile-lfly-lfmd');
    assert.ok(seen.lowestFt >= 0, `sol sous la mer : ${seen.lowestFt} ft`);
    assert.ok(seen.lowestAlpsFt > 500, `trou dans les Alpes : ${seen.lowestAlpsFt} ft`);
    for (const marker of seen.markers) assert.ok(marker.altitudeFt >= 0, JSON.stringify(marker));
    assert.ok(seen.view.yMaxFt >= seen.planTopFt, `vue 0..${seen.view.yMaxFt} ft, plan jusqu'à ${seen.planTopFt} ft`);
    // Un temps : la fiche de la navigation et la ligne de stats, arrondis une fois du même total.
    const statsMin = Number(/· (\d+) min$/.exec(seen.stats)?.[1]);
    const cardText = seen.card.split(' · ')[0];
    const cardMin = /^(\d+)h(\d\d)$/.test(cardText) ? Number(cardText.slice(0, -3)) * 60 + Number(cardText.slice(-2)) : Number(cardText.replace(' min', ''));
    assert.equal(cardMin, statsMin, `fiche « ${seen.card} », stats « ${seen.stats} »`);

    // Croisière haute puis Alt + double clic : la vue par défaut la tient. Chaque changement refait
    // le relief du profil : sous charge (fichiers en parallèle), plus de 10 s.
    // La consigne de croisière n'est posée dans le plan qu'une fois le relief lu : le graphique peut
    // être dessiné avant (plan automatique sans relief).
    await driver.wait(() => inPage(driver, `
      return state.verticalPlan?.constraints?.some((constraint) => constraint.id === 'route_initial_segment_altitude') === true;`),
    30_000, 'consigne de croisière posée dans le plan');
    const raised = await inPage(driver, `
      const profile = await import('./src/js/terrain/VerticalProfileManager.js');
      const cruise = state.verticalPlan.constraints.find((constraint) => constraint.id === 'route_initial_segment_altitude');
      profile.upsertConstraint(cruise.id, cruise.distanceNm, 9700, { totalNm: args[0], plan: state.verticalPlan });
      window._verticalProfileRouteChanged();
      return true;`, distanceNm(LFLY, LFMD));
    assert.equal(raised, true, JSON.stringify(raised));
    await driver.wait(async () => (await figures()).planTopFt >= 9700, 30_000, 'croisière à 9700 ft dessinée');
    await driver.executeScript(`
      const svg = document.getElementById('profileChart');
      const rect = svg.getBoundingClientRect();
      svg.dispatchEvent(new MouseEvent('dblclick', { bubbles: true, cancelable: true, altKey: true, clientX: rect.left + rect.width * 0.5, clientY: rect.top + 10 }));`);
    await driver.wait(async () => (await figures()).view.yMaxFt >= 9700, 5_000, 'vue qui tient 9700 ft')
      .catch(async (error) => assert.fail(`${error.message} : ${JSON.stringify((await figures()).view)}`));
    await saveScreenshot(driver, 'vertical-profile-cruise-9700');

    // Montée tapée dans le panneau : le TOC recule ; vitesse sol tapée : le temps de la route change.
    const tocOf = (markers) => markers.find((marker) => marker.type === 'TOC')?.distanceNm ?? null;
    const before = await figures();
    const climb = await driver.findElement({ id: 'profileClimbRate' });
    await climb.clear();
    await climb.sendKeys('200', Key.ENTER);
    await driver.wait(async () => {
      const now = await figures();
      return tocOf(now.markers) === null || tocOf(now.markers) > (tocOf(before.markers) ?? 0) + 1;
    }, 30_000, `TOC inchangé à 200 ft/min : ${JSON.stringify(before.markers)}`).catch(async (error) => assert.fail(`${error.message} ${JSON.stringify(await inPage(driver, `
      const aircraft = await import('./src/js/aircraft/AircraftManager.js');
      const profile = await import('./src/js/terrain/VerticalProfileManager.js');
      const selected = aircraft.getSelectedAircraftProfile();
      return { field: document.getElementById('profileClimbRate').value, plan: state.verticalPlan.climbRateFpm, flat: selected.climbRateFpm,
        climb: selected.performance?.climb ?? null, id: selected.id, markers: (profile.verticalProfilePanelState().planProfile?.markers ?? []).map((m) => m.type + m.distanceNm.toFixed(1)) };`))}`));
    const speed = await driver.findElement({ id: 'gs' });
    await speed.clear();
    await speed.sendKeys('60', Key.ENTER);
    await driver.wait(async () => (await figures()).stats !== before.stats, 30_000, `temps inchangé à 60 kt : ${before.stats}`);
    await saveScreenshot(driver, 'vertical-profile-rates-typed');
  });

  test('une route et son avion : minutes et carburant, repères du plan sur la carte panneau fermé', async () => {
    const { driver } = demo.app;
    const updated = await inPage(driver, `
  const profile = await import('./src/js/terrain/VerticalProfileManager.js');
      const aircraft = await import('./src/js/aircraft/AircraftManager.js');
      await aircraft.updateSelectedAircraftProfile((current) => ({ ...current, ...args[0] }));
      return aircraft.getSelectedAircraftProfile().name;`, ROUTE_AIRCRAFT);
    assert.equal(updated, 'F-GABC', JSON.stringify(updated));
    // Sa croisière a un tableau : la vitesse sol du panneau ne ferait rien, elle est verrouillée et
    // dit d'où vient son chiffre ; montée et descente, sans tableau, restent à saisir.
    const fields = await driver.executeScript(`return ['gs', 'profileClimbRate', 'profileDescentRate'].map((id) => {
      const field = document.getElementById(id);
      return { id, readOnly: field.readOnly, value: field.value, title: field.title };
    });`);
    assert.deepEqual(fields.map((field) => [field.id, field.readOnly]), [['gs', true], ['profileClimbRate', false], ['profileDescentRate', false]]);
    assert.equal(fields[0].value, '100');
    assert.equal(fields[0].title, 'Donné par les tableaux de performances de l’avion « F-GABC » (Avion › Performances)');
    const created = await createNavigation(driver, 'Toussus Chambéry avion', LFPN, LFLB);
    assert.equal(created.ok, true, JSON.stringify(created));
    await waitForPage(driver, PROFILE_DRAWN, 30_000);
    await saveScreenshot(driver, 'vertical-profile-aircraft-tables');
    await mapMarkersRendered(driver);
    await inPage(driver, 'state.map.getMaplibreMap().jumpTo({ center: [2.4, 48.45], zoom: 9 }); return true;');
    await waitForTilesPainted(driver);
    await driver.findElement({ id: 'profileBtn' }).click();
    await waitForPage(driver, "document.getElementById('verticalProfilePanel').hidden === true");
    // Panneau fermé : les repères viennent du plan enregistré et restent sur la carte.
    await new Promise((resolve) => setTimeout(resolve, 500));
    await mapMarkersRendered(driver);
    const shown = await inPage(driver, `
  const profile = await import('./src/js/terrain/VerticalProfileManager.js');
      const renderer = state.map.getMaplibreMap();
      return {
        stats: document.getElementById('routeStats')?.textContent ?? '',
        minuteLabels: renderer.queryRenderedFeatures({ layers: ['route-tick-icon'] }).length,
        markers: renderer.queryRenderedFeatures({ layers: ['route-vp-icon'] }).map((feature) => feature.properties._type),
      };`);
    const minutes = Number(/(\d+) min/.exec(shown.stats)?.[1]);
    const routeNm = distanceNm(LFPN, LFLB);
    // 100 kt en croisière : au moins le temps du trajet à plat.
    assert.ok(minutes >= Math.floor((routeNm / 100) * 60), `${shown.stats}`);
    assert.ok(shown.minuteLabels > 0, 'repères de temps sur la carte');
    assert.ok(shown.markers.includes('TOC'), JSON.stringify(shown.markers));
    await saveScreenshot(driver, 'vertical-profile-closed-map-markers');
    await driver.findElement({ id: 'saveBtn' }).click();
    await waitForPage(driver, "document.querySelectorAll('#activeRouteSummary .route-summary-tile').length === 4");
    const minimum = await driver.executeScript(
      "return document.querySelector('#activeRouteSummary [data-tile=\"minimum\"] .route-summary-tile-value').textContent;");
    const minimumL = Number(/^(\d+) L$/.exec(minimum)?.[1]);
    assert.ok(minimumL > 23 + (routeNm / 100) * 20, `carburant minimum ${minimum}`);
    await driver.findElement({ id: 'saveBtn' }).click();
    await driver.findElement({ id: 'profileBtn' }).click();
  });

  test('~150 NM : temps du rafraîchissement, du changement de route au graphique dessiné (médiane)', async () => {
    const { driver } = demo.app;
    const created = await createNavigation(driver, 'Toussus Dijon', LFPN, LFSD);
    assert.equal(created.ok, true, JSON.stringify(created));
    await waitForPage(driver, PROFILE_DRAWN, 30_000);
    // Changement de route réel (arrivée déplacée puis remise) ; froid : tuiles du relief et branches oubliées.
    const rounds = await inPage(driver, `
  const profile = await import('./src/js/terrain/VerticalProfileManager.js');
      const elevation = await import('./src/js/terrain/TerrariumElevation.js');
      const results = [];
      const drawn = (since) => new Promise((resolve, reject) => {
        const started = performance.now();
        const poll = () => {
          const panel = profile.verticalProfilePanelState();
          if (panel.sequence > since && !panel.loading && panel.profile && /^Profil route /.test(document.getElementById('profileStatus').textContent)) {
            requestAnimationFrame(() => resolve(performance.now()));
          } else if (performance.now() - started > 30000) reject(new Error('profil non dessiné'));
          else setTimeout(poll, 5);
        };
        poll();
      });
      const arrival = state.routePoints.at(-1);
      for (let round = 0; round < args[0] * 2; round += 1) {
        const cold = round % 2 === 0;
        if (cold) elevation.clearTerrariumTileCache();
        const since = profile.verticalProfilePanelState().sequence;
        const shifted = { ...arrival, lat: arrival.lat + (round % 2 === 0 ? 0.01 : 0), lng: arrival.lng };
        const t0 = performance.now();
        state.routePoints[state.routePoints.length - 1] = shifted;
        window.redrawRoute();
        const t1 = await drawn(since);
        results.push({ cold, ms: t1 - t0, pipelineMs: profile.verticalProfilePanelState().lastDrawMs });
      }
      state.routePoints[state.routePoints.length - 1] = arrival;
      window.redrawRoute();
      return { results, totalNm: profile.verticalProfilePanelState().profile.at(-1).distanceNm };`, TIMING_ROUNDS);
    assert.ok(Array.isArray(rounds.results), JSON.stringify(rounds));
    const pick = (cold, key) => rounds.results.filter((round) => round.cold === cold).map((round) => round[key]);
    const figures = {
      routeNm: Math.round(rounds.totalNm),
      coldMedianMs: Math.round(median(pick(true, 'ms'))),
      warmMedianMs: Math.round(median(pick(false, 'ms'))),
      coldPipelineMedianMs: Math.round(median(pick(true, 'pipelineMs'))),
      warmPipelineMedianMs: Math.round(median(pick(false, 'pipelineMs'))),
    };
    console.log(`[profil] temps du rafraîchissement ${JSON.stringify(figures)} ${JSON.stringify(rounds.results)}`);
    assert.ok(figures.coldMedianMs < 10_000, JSON.stringify(figures));
  });
});
