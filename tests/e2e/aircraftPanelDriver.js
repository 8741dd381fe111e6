// Conduite du panneau avion dans la vraie fenêtre : ouverture, boutons cherchés par leur texte,
// saisie par les gestionnaires des champs, navigation entre écrans.

import webdriver from 'selenium-webdriver';

import { clickFound, waitForPage } from './harness.js';

const { By, Key } = webdriver;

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
  await clickFound(() => driver.wait(() => driver.executeScript(
    'return [...document.querySelectorAll("#aircraftScreen button")].find((node) => node.textContent === arguments[0]) ?? null;', text),
  10_000, `bouton ${text}`));
}

// Saisie par les gestionnaires du champ (valeur puis « change », comme à la sortie du champ) ;
// on attend que le rendu qui suit soit passé avant la saisie suivante.
export async function typeNamed(driver, name, text, index = 0) {
  await driver.executeScript(`
    const [name, text, index] = arguments;
    const field = document.querySelectorAll('#aircraftScreen [name="' + name + '"]')[index];
    field.value = text;
    field.dispatchEvent(new Event('change'));`, name, text, index);
  await driver.sleep(150);
}

// Saisie au clavier, comme le pilote : clic dans le champ, tout sélectionné, texte tapé puis
// Entrée (le champ est quitté, la valeur enregistrée). Rend le refus affiché sous le champ, ou null
// une fois l'écran redessiné par l'enregistrement (le champ tapé est alors détaché).
export async function typeInField(driver, name, text, index = 0) {
  const field = await driver.wait(() => driver.executeScript(
    'return document.querySelectorAll(`#aircraftScreen [name="${arguments[0]}"]`)[arguments[1]] ?? null;', name, index),
  20_000, `champ ${name}`);
  await field.click();
  // Le pilote de la fenêtre garde Ctrl enfoncé jusqu'à la fin de l'envoi : la frappe à part.
  await field.sendKeys(Key.chord(Key.CONTROL, 'a'));
  await field.sendKeys(text, Key.ENTER);
  let refusal = null;
  await driver.wait(async () => {
    try {
      refusal = await driver.executeScript(
        "return arguments[0].closest('.aircraft-field')?.querySelector('.aircraft-field-error')?.textContent ?? null;", field);
      return refusal !== null;
    } catch (error) {
      if (error?.name === 'StaleElementReferenceError') return true;
      throw error;
    }
  }, 20_000, `champ ${name} enregistré ou refusé`);
  return refusal;
}

// Le panneau avion ouvert par le pilote : Paramètres, puis « Avions ».
export async function openPanelFromSettings(driver) {
  await driver.findElement(By.id('settingsBtn')).click();
  await waitForPage(driver, "document.getElementById('settingsPanel').classList.contains('open')");
  await driver.findElement(By.id('aircraftBtn')).click();
  await waitForPage(driver, "document.getElementById('aircraftPanel').classList.contains('open')");
}

export async function goTo(driver, screenId) {
  await clickFound(() => driver.findElement(By.css(`#aircraftScreen [data-screen="${screenId}"]`)));
  await waitForPage(driver, screenIs(screenId));
}

// Panneau ouvert sur la bibliothèque, un avion ajouté et ouvert.
export async function addAircraftFromLibrary(driver) {
  await openPanel(driver);
  await waitForPage(driver, screenIs('library'));
  await clickText(driver, 'Ajouter un avion');
  await waitForPage(driver, screenIs('aircraft'));
}
