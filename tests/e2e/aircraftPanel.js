// Aides des essais du panneau avion dans la vraie fenêtre : ouverture, boutons, navigation entre écrans.

import webdriver from 'selenium-webdriver';

import { waitForPage } from './harness.js';

const { By } = webdriver;

export const screenIs = (id) => `document.getElementById('aircraftScreen')?.getAttribute('data-screen') === ${JSON.stringify(id)}`;

export async function openPanel(driver) {
  await driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    import('./src/js/ui/PanelManager.js').then(({ togglePanel }) => {
      const button = document.createElement('button');
      button.id = 'aircraftTestOpener';
      button.hidden = true;
      document.body.append(button);
      togglePanel('aircraftPanel', 'aircraftTestOpener');
      done();
    });`);
  await waitForPage(driver, "document.getElementById('aircraftPanel').classList.contains('open')");
}

export async function clickText(driver, text) {
  const found = await driver.wait(() => driver.executeScript(
    'return [...document.querySelectorAll("#aircraftScreen button")].find((node) => node.textContent === arguments[0]) ?? null;', text),
  10_000, `bouton ${text}`);
  await found.click();
}

export async function goTo(driver, screenId) {
  await driver.findElement(By.css(`#aircraftScreen [data-screen="${screenId}"]`)).click();
  await waitForPage(driver, screenIs(screenId));
}
