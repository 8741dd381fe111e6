import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { rm } from 'node:fs/promises';
import path from 'node:path';

import { TRANSLATIONS } from '../../frontend/src/js/i18n/catalogue.js';
import { clickClosingWindow, DISCLAIMER_SHOWN, STARTUP_SCREEN_REMOVED, invokeFromPage, saveScreenshot, startApplication, waitForExit, waitForPage } from './harness.js';

// Évalue dans la page le résultat d'une promesse (modules importés à la demande).
function inPage(driver, body) {
  return driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    (async () => { ${body} })().then(done, (error) => done({ error: String(error) }));`);
}

const disclaimerTexts = (driver) => driver.executeScript(`
  return {
    lang: document.documentElement.lang,
    title: document.getElementById('startupDisclaimerTitle').textContent,
    paragraphs: [...document.querySelectorAll('[data-disclaimer-p]')].map((p) => [p.dataset.disclaimerP, p.textContent]),
    accept: document.getElementById('startupDisclaimerAccept').textContent,
  };`);

function expectedDisclaimer(language) {
  const messages = TRANSLATIONS[language];
  return {
    lang: language,
    title: messages['disclaimer.title'],
    paragraphs: [1, 2, 3, 4, 5, 6].map((n) => [String(n), messages[`disclaimer.p${n}`]]),
    accept: messages['disclaimer.accept'],
  };
}

describe('démarrage de la page', () => {
  let app;

  before(async () => {
    app = await startApplication();
    await waitForPage(app.driver, DISCLAIMER_SHOWN);
  });

  after(async () => {
    await app?.stop();
  });

  test('la fenêtre s’ouvre sur l’avertissement en français, à sa taille finale', async () => {
    assert.deepEqual(await disclaimerTexts(app.driver), expectedDisclaimer('fr'));
    const state = await app.driver.executeScript(`return {
      visible: document.visibilityState,
      pending: document.documentElement.classList.contains('startup-pending'),
      focused: document.activeElement?.id,
      controls: !document.getElementById('winControls').hidden && document.body.classList.contains('has-window-controls'),
      scale: document.documentElement.style.getPropertyValue('--ui-scale'),
    };`);
    assert.deepEqual(state, { visible: 'visible', pending: false, focused: 'startupDisclaimerAccept', controls: true, scale: '1' });
    await saveScreenshot(app.driver, 'boot-disclaimer');
  });

  test('la langue change dans la page en marche, sans rechargement, et la préférence est écrite', async () => {
    await app.driver.executeScript('window.__sameDocument = true;');
    const outcome = await inPage(app.driver, `
      const events = [];
      document.addEventListener('ventrel:language-changed', (event) => events.push(event.detail.language));
      const { setLanguage } = await import('./src/js/i18n.js');
      await setLanguage('en');
      return { events, sameDocument: window.__sameDocument === true };`);
    assert.deepEqual(outcome, { events: ['en'], sameDocument: true });
    assert.deepEqual(await disclaimerTexts(app.driver), expectedDisclaimer('en'));
    const settings = await invokeFromPage(app.driver, 'db_get_settings');
    assert.equal(settings.value.prefs.language, 'en');
    assert.equal(settings.value.prefs.uiScale, 'standard');
  });

  test('accepter retire l’écran de démarrage une fois le chargement fini', async () => {
    await app.driver.findElement({ id: 'startupDisclaimerAccept' }).click();
    await waitForPage(app.driver, STARTUP_SCREEN_REMOVED);
    const globals = await app.driver.executeScript(
      "return ['maplibregl', 'pmtiles', 'turf', 'geomagnetism'].filter((name) => !window[name]);");
    assert.deepEqual(globals, []);
    assert.match(app.driverLog(), /\[startup\] fenêtre \d+\.\d\d s · disclaimer \d+\.\d\d s · carte prête \d+\.\d\d s · acceptation \d+\.\d\d s · carte affichée \d+\.\d\d s/);
    await saveScreenshot(app.driver, 'boot-accepted');
  });

  test('les préférences survivent à un redémarrage de l’application', async () => {
    const saved = await inPage(app.driver, `
      const { loadPrefs, savePrefs } = await import('./src/js/storage/PrefsManager.js');
      await savePrefs({ mapSource: 'sat' });
      return loadPrefs();`);
    await app.restart();
    await waitForPage(app.driver, DISCLAIMER_SHOWN);
    assert.deepEqual(await disclaimerTexts(app.driver), expectedDisclaimer('en'));
    const prefs = await inPage(app.driver, `
      const { loadPrefs } = await import('./src/js/storage/PrefsManager.js');
      return loadPrefs();`);
    // Le gestionnaire des avions garde l'avion sélectionné, ici le profil par défaut ; d'autres
    // modules peuvent ajouter leurs clés au fil du temps (rappel de cycle AIRAC…), aucune ne se perd.
    assert.deepEqual(Object.fromEntries(Object.keys(saved).map((key) => [key, prefs[key]])), saved);
    assert.deepEqual(
      { language: prefs.language, mapSource: prefs.mapSource, selectedAircraftProfileId: prefs.selectedAircraftProfileId, uiScale: prefs.uiScale },
      { language: 'en', mapSource: 'sat', selectedAircraftProfileId: 'default-aircraft', uiScale: 'standard' });
    assert.equal(await app.driver.executeScript("return document.documentElement.style.getPropertyValue('--ui-scale');"), '1');
  });

  test('une base neuve reprend une fois les préférences du stockage local de la page', async () => {
    const copied = { language: 'fr', routeSnapEnabled: false, uiScale: 'large' };
    await app.driver.executeScript(`localStorage.setItem('ventrel_prefs', '${JSON.stringify(copied)}');`);
    await app.restart({
      whileStopped: () => Promise.all(['', '-wal', '-shm'].map((suffix) => rm(path.join(app.sandbox.dataDir, `ventrel.sqlite${suffix}`), { force: true }))),
    });
    await waitForPage(app.driver, DISCLAIMER_SHOWN);
    // Les modules du démarrage y ajoutent leurs clés pendant l'avertissement (avion sélectionné…).
    const { prefs } = (await invokeFromPage(app.driver, 'db_get_settings')).value;
    assert.deepEqual(Object.fromEntries(Object.keys(copied).map((key) => [key, prefs[key]])), copied);
    assert.deepEqual(await disclaimerTexts(app.driver), expectedDisclaimer('fr'));
    assert.equal(await app.driver.executeScript("return document.documentElement.style.getPropertyValue('--ui-scale');"), '1.3');
  });

  test('refuser ferme la fenêtre et le processus se termine', async () => {
    await clickClosingWindow(app.driver, 'startupDisclaimerDecline');
    await waitForExit(app.sandbox);
  });
});
