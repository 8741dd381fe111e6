import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { Key } from 'selenium-webdriver';

import { acceptDisclaimer, saveScreenshot, useApplication } from './harness.js';

// Évalue dans la page le résultat d'une promesse (modules importés à la demande).
function inPage(driver, body) {
  return driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    (async () => { ${body} })().then(done, (error) => done({ error: String(error) }));`);
}

// Graphique seul (sans le panneau) : route de 20 NM vers l'est, relief à 400 ft avec une bosse.
const DRAW = `
  const chart = await import('./src/js/terrain/ProfileChart.js');
  const interaction = await import('./src/js/terrain/ProfileInteraction.js');
  const { state } = await import('./src/js/state.js');
  const panel = document.getElementById('verticalProfilePanel');
  panel.hidden = false;
  panel.classList.add('open');
  Object.assign(panel.style, { position: 'fixed', left: '0', right: '0', bottom: '0', height: '258px', zIndex: '50', background: '#0d1322' });
  const svg = document.getElementById('profileChart');
  Object.assign(svg.style, { width: '100%', height: '248px' });
  const east = (nm) => ({ lat: 45, lng: 2 + nm / 60 / Math.cos(Math.PI / 4) });
  state.routePoints = [{ ...east(0), name: 'LFPN' }, { ...east(20), name: 'LFLB' }];
  state.verticalPlan = { climbRateFpm: 500, descentRateFpm: 500, constraints: [], alternateConstraint: null };
  window.__profile = Array.from({ length: 41 }, (_, i) => ({ ...east(i / 2), distanceNm: i / 2, altitudeFt: 400 + 1200 * Math.exp(-((i / 2 - 12) ** 2) / 3) }));
  if (!window.__profileInteraction) window.__profileInteraction = interaction.installProfileChartInteraction(svg, { panel, getMap: () => null });
  await new Promise((resolve) => requestAnimationFrame(resolve));
  chart.renderProfile(window.__profile, true, { svg, sections: [{ label: '<b>R 45</b>', limits: 'SFC - 3000', kind: 'regulated', style: { fill: '#b32614', fillOpacity: 0.15 }, feature: { properties: { type: 'RESTRICTED' } }, points: [14, 15, 16].map((d) => ({ distanceNm: d, lowerFt: 0, upperFt: 3000 })) }] });
  const rect = svg.getBoundingClientRect();
  const label = svg.querySelector('#profileGrid text.vp-altitude-label').getBoundingClientRect();
  const m = chart.chartMetrics();
  return { rect: { left: rect.left, top: rect.top, width: rect.width, height: rect.height }, label: { width: label.width, height: label.height }, box: { left: m.left, right: m.right, top: m.top, bottom: m.bottom, height: m.height }, view: chart.profileChartState().view };`;

describe('graphique du profil dans la vraie fenêtre', () => {
  const session = useApplication();

  test('textes à leurs proportions quelle que soit la largeur, consigne posée avec Ctrl et glissée', async () => {
    const { driver } = session.app;
    await acceptDisclaimer(driver);
    await driver.manage().window().setRect({ width: 1400, height: 800 });
    const wide = await inPage(driver, DRAW);
    assert.equal(wide.error, undefined, wide.error);
    assert.equal(wide.box.height, 248);
    await driver.manage().window().setRect({ width: 900, height: 800 });
    const narrow = await inPage(driver, DRAW);
    assert.ok(Math.abs(wide.label.width - narrow.label.width) < 1.5, `largeur d'un texte : ${wide.label.width} et ${narrow.label.width}`);
    assert.ok(wide.rect.width > narrow.rect.width + 300);

    // Ctrl + glisser : consigne posée à 5 NM puis montée vers 2000 ft, arrondie au lâcher.
    const { rect, box, view } = narrow;
    const toScreen = (nm, ft) => ({
      x: Math.round(rect.left + ((box.left + ((nm - view.xMinNm) / (view.xMaxNm - view.xMinNm)) * (box.right - box.left)) * rect.width) / 1000),
      y: Math.round(rect.top + ((box.bottom - ((ft - view.yMinFt) / (view.yMaxFt - view.yMinFt)) * (box.bottom - box.top)) * rect.height) / box.height),
    });
    const from = toScreen(5, 700);
    const to = toScreen(6, 2040);
    // Ctrl tenu jusqu'au lâcher, dans une action à part (sinon il est relâché avant l'appui).
    await driver.actions({ async: true }).keyDown(Key.CONTROL).perform();
    let actions = driver.actions({ async: true }).move({ x: from.x, y: from.y }).press();
    for (let i = 1; i <= 8; i += 1) {
      actions = actions.move({ x: Math.round(from.x + ((to.x - from.x) * i) / 8), y: Math.round(from.y + ((to.y - from.y) * i) / 8), duration: 20 });
    }
    await actions.release().perform();
    await driver.actions({ async: true }).keyUp(Key.CONTROL).perform();
    const stored = await inPage(driver, `const { state } = await import('./src/js/state.js'); return state.verticalPlan.constraints;`);
    const created = stored.find((constraint) => constraint.id.startsWith('vc_'));
    assert.ok(created, JSON.stringify(stored));
    assert.ok(Math.abs(created.distanceNm - 6) < 0.1, `distance ${created.distanceNm}`);
    assert.equal(created.altitudeFt, 2000);
    assert.equal(created.manual, true);
    const hostile = await driver.executeScript(`return document.querySelectorAll('#profileAirspaces b').length;`);
    assert.equal(hostile, 0);
    await saveScreenshot(driver, 'profile-chart-drag');
  });
});
