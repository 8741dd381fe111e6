import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { Key } from 'selenium-webdriver';

import { acceptDisclaimer, saveScreenshot, useApplication, waitForPage } from './harness.js';

const VIEWER_OPEN = "document.getElementById('helpViewerOverlay') !== null";
const VIEWER_CLOSED = "document.getElementById('helpViewerOverlay') === null";
const MANUAL_LOADED = `(() => {
  const doc = document.querySelector('#helpViewerOverlay iframe')?.contentDocument;
  return Boolean(doc && doc.readyState === 'complete' && doc.querySelector('section#raccourcis')
    && [...doc.images].every((img) => img.complete));
})()`;

// Le bouton du manuel des paramètres quand il est là, sinon un bouton qui porte la même action.
async function openFromButton(driver) {
  await driver.executeScript(`
    if (!document.getElementById('helpOpenBtn')) {
      const button = document.createElement('button');
      button.id = 'helpOpenBtn';
      button.type = 'button';
      button.dataset.action = 'openHelpViewer';
      button.textContent = 'Manuel utilisateur';
      button.style.cssText = 'position:fixed;left:8px;bottom:8px;z-index:10';
      document.body.appendChild(button);
    }
    document.getElementById('helpOpenBtn').click();`);
  await waitForPage(driver, VIEWER_OPEN, 5_000);
  await waitForPage(driver, MANUAL_LOADED, 10_000);
}

// Ce que montre le cadre : adresse, langue, titre, sections, fond admis par la politique.
const shownManual = (driver) => driver.executeScript(`
  const frame = document.querySelector('#helpViewerOverlay iframe');
  const doc = frame.contentDocument;
  return {
    src: frame.getAttribute('src'),
    lang: doc.documentElement.lang,
    title: doc.title,
    sections: doc.querySelectorAll('main section[id]').length,
    firstHeading: doc.querySelector('main section h2')?.lastChild?.textContent.trim(),
    background: getComputedStyle(doc.body).backgroundColor,
    styleNonce: doc.querySelector('style')?.nonce ?? null,
    images: doc.images.length,
    brokenImages: [...doc.images].filter((img) => img.naturalWidth === 0).map((img) => img.getAttribute('src')),
    closeLabel: document.querySelector('#helpViewerOverlay .help-viewer-close').getAttribute('aria-label'),
  };`);

describe('visionneuse du manuel dans la vraie fenêtre', () => {
  const session = useApplication();

  test('le manuel s’ouvre en français puis en anglais, sa feuille de style admise ; fond, croix et Échap ferment', async () => {
    const { driver } = session.app;
    await acceptDisclaimer(driver);
    await driver.manage().window().setRect({ width: 1280, height: 800 });

    // Par langue : ce que montre le cadre, puis une façon de fermer (Échap dans le manuel, fond).
    const cases = [
      {
        language: 'fr', title: 'VENTREL — Manuel de l\'utilisateur', heading: 'Avertissement d\'usage', close: 'Fermer le manuel',
        async closeIt() {
          await driver.switchTo().frame(await driver.findElement({ css: '#helpViewerOverlay iframe' }));
          await driver.findElement({ css: 'body' }).sendKeys(Key.ESCAPE);
          await driver.switchTo().defaultContent();
        },
      },
      {
        language: 'en', title: 'VENTREL — User manual', heading: 'Terms of use', close: 'Close the manual',
        // Une pression sur le fond assombri, hors de la boîte (marge de 26 px).
        closeIt: () => driver.actions({ async: true }).move({ x: 10, y: 400 }).click().perform(),
      },
    ];
    const backgrounds = new Set();
    for (const { language, title, heading, close, closeIt } of cases) {
      await driver.executeAsyncScript(`
        const [language, done] = arguments;
        import('./src/js/i18n.js').then(({ setLanguage }) => setLanguage(language, { persist: false })).then(() => done(), done);`, language);
      await openFromButton(driver);
      const shown = await shownManual(driver);
      assert.deepEqual(
        { src: shown.src, lang: shown.lang, title: shown.title, sections: shown.sections, heading: shown.firstHeading, close: shown.closeLabel },
        { src: `help/${language}/index.html`, lang: language, title, sections: 21, heading, close },
      );
      // La coquille a remplacé la marque du nonce par un nombre, et la feuille en ligne s'applique.
      assert.match(String(shown.styleNonce), /^\d+$/, language);
      assert.notEqual(shown.background, 'rgba(0, 0, 0, 0)', language);
      backgrounds.add(shown.background);
      assert.ok(shown.images > 0, language);
      assert.deepEqual(shown.brokenImages, [], language);
      await saveScreenshot(driver, `help-viewer-${language}`);
      await closeIt();
      await waitForPage(driver, VIEWER_CLOSED, 5_000);
    }
    assert.equal(backgrounds.size, 1);

    // Ouverture sur une section : le cadre s'ouvre à son ancre.
    await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      import('./src/js/help/HelpViewer.js').then(({ openHelpViewer }) => { openHelpViewer('plans'); done(); }, done);`);
    await waitForPage(driver, MANUAL_LOADED, 10_000);
    // Défilement doux jusqu'à l'ancre.
    await waitForPage(driver, `Math.abs(document.querySelector('#helpViewerOverlay iframe').contentDocument
      .getElementById('plans').getBoundingClientRect().top) < 40`, 5_000).catch(() => {});
    const aimed = await driver.executeScript(`
      const frame = document.querySelector('#helpViewerOverlay iframe');
      return { hash: frame.contentWindow.location.hash, top: Math.round(frame.contentDocument.getElementById('plans').getBoundingClientRect().top) };`);
    assert.equal(aimed.hash, '#plans');
    assert.ok(Math.abs(aimed.top) < 40, `section à ${aimed.top} px du haut du cadre`);
    await saveScreenshot(driver, 'help-viewer-plans-en');
    await driver.findElement({ css: '#helpViewerOverlay .help-viewer-close' }).click();
    await waitForPage(driver, VIEWER_CLOSED, 5_000);
  });
});
