// Gestes d'un doigt dans la vraie fenêtre (actions WebDriver de type toucher), pour la
// disposition tactile.
import { Origin, Pointer } from 'selenium-webdriver/lib/input.js';

import { waitForPage } from './harness.js';

export const finger = () => new Pointer('doigt', Pointer.Type.TOUCH);
export const centre = (rect) => ({ x: Math.round(rect.x + rect.width / 2), y: Math.round(rect.y + rect.height / 2) });
export const rectOf = (driver, css) => driver.findElement({ css }).getRect();
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Transitions et animations de la page finies (tiroir, feuilles), puis un court répit.
export async function settle(driver) {
  await waitForPage(driver, 'document.getAnimations().length === 0', 5000);
  await pause(150);
}

// Toucher bref d'un doigt, par les actions WebDriver.
export async function tap(driver, point) {
  await driver.actions({ async: true, devices: [finger()] })
    .move({ ...point, origin: Origin.VIEWPORT }).press().pause(60).release().perform();
}

// Toucher au centre de l'élément `css`, puis attente de la fin des transitions.
export async function tapOn(driver, css) {
  await tap(driver, centre(await rectOf(driver, css)));
  await settle(driver);
}
