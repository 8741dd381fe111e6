// Choix de la langue et de la taille de l'interface, et ligne du compte avec sa déconnexion en
// deux temps : un premier appui arme, un second envoie.

import { getLanguage, LANGUAGE_CHANGED_EVENT, setLanguage, t } from '../i18n.js';
import { getUiScaleKey, setUiScale } from '../ui/UiScale.js';
import { accountErrorText, getAccountStatus, signOut } from '../account/AccountManager.js';
import { refreshSettingsSummaries } from './SettingsMenu.js';

export const SIGN_OUT_STEPS = Object.freeze({ idle: 'idle', armed: 'armed', busy: 'busy' });
// Un armement oublié retombe seul : la déconnexion efface les données locales du compte.
export const SIGN_OUT_ARM_TIMEOUT_MS = 10_000;

const STEP_LABELS = Object.freeze({
  idle: 'settings.account.signOut',
  armed: 'settings.account.confirm',
  busy: 'settings.account.busy',
});

const element = (id) => globalThis.document?.getElementById(id) ?? null;

function setPressed(buttons, isCurrent) {
  for (const button of buttons) {
    const pressed = isCurrent(button);
    button.classList.toggle('active', pressed);
    button.setAttribute('aria-pressed', String(pressed));
  }
}

function languageButtons() {
  return [...(globalThis.document?.querySelectorAll('[data-language-option]') ?? [])];
}

function scaleButtons() {
  return [...(globalThis.document?.querySelectorAll('[data-ui-scale]') ?? [])];
}

function refreshLanguageButtons() {
  const language = getLanguage();
  setPressed(languageButtons(), (button) => button.dataset.languageOption === language);
}

function refreshScaleButtons() {
  const key = getUiScaleKey();
  setPressed(scaleButtons(), (button) => button.dataset.uiScale === key);
}

function wireChoices() {
  for (const button of languageButtons()) {
    button.addEventListener('click', () => {
      // La langue a changé même si la préférence n'a pas pu être écrite.
      Promise.resolve(setLanguage(button.dataset.languageOption))
        .catch((error) => console.warn('[i18n] language preference write failed:', error));
    });
  }
  for (const button of scaleButtons()) {
    button.addEventListener('click', () => {
      setUiScale(button.dataset.uiScale);
      refreshScaleButtons();
    });
  }
}

// Ligne du compte : son étape vit avec elle, une par câblage.
function wireAccountRow({ account, reload }) {
  const button = element('accountSignOutBtn');
  if (!button) return;
  const row = button.closest('.settings-account-row');
  let step = SIGN_OUT_STEPS.idle;
  // Dernier refus, montré sous le bouton jusqu'au prochain appui ; gardé en enregistrement pour
  // être réécrit dans la nouvelle langue.
  let failure = null;
  let disarmTimer = null;

  const clearDisarmTimer = () => {
    clearTimeout(disarmTimer);
    disarmTimer = null;
  };

  const render = () => {
    const status = account.getAccountStatus();
    const email = element('settingsAccountEmail');
    if (email) email.textContent = typeof status?.email === 'string' ? status.email : '';
    if (row) row.hidden = status?.signedIn !== true;
    button.textContent = t(STEP_LABELS[step]);
    button.disabled = step === SIGN_OUT_STEPS.busy;
    const note = element('settingsAccountNote');
    if (note) {
      const text = (failure ? account.accountErrorText(failure) : '') || (step === SIGN_OUT_STEPS.armed ? t('settings.account.warning') : '');
      note.textContent = text;
      note.hidden = text === '';
    }
  };

  const disarm = () => {
    if (step === SIGN_OUT_STEPS.busy) return;
    clearDisarmTimer();
    step = SIGN_OUT_STEPS.idle;
    failure = null;
    render();
  };

  const send = async () => {
    clearDisarmTimer();
    step = SIGN_OUT_STEPS.busy;
    render();
    try {
      await account.signOut();
    } catch (error) {
      // Refus ou échec : le pilote reste connecté, la raison s'affiche sous le bouton.
      step = SIGN_OUT_STEPS.idle;
      failure = error ?? {};
      render();
      return;
    }
    // Les données du compte viennent d'être purgées sous la page : le démarrage est rejoué.
    reload();
  };

  button.addEventListener('click', () => {
    if (step === SIGN_OUT_STEPS.idle) {
      step = SIGN_OUT_STEPS.armed;
      failure = null;
      render();
      disarmTimer = setTimeout(disarm, SIGN_OUT_ARM_TIMEOUT_MS);
    } else if (step === SIGN_OUT_STEPS.armed) {
      send();
    }
  });
  element('settingsBtn')?.addEventListener('click', disarm);
  globalThis.document.addEventListener(LANGUAGE_CHANGED_EVENT, render);
  render();
}

function reloadPage() {
  globalThis.location?.reload();
}

export function initSettingsPanel({ account = { getAccountStatus, signOut, accountErrorText }, reload = reloadPage } = {}) {
  if (!globalThis.document) return;
  wireChoices();
  refreshLanguageButtons();
  refreshScaleButtons();
  // Le menu a pu réécrire ses résumés avant cette écoute : il relit l'état des boutons.
  globalThis.document.addEventListener(LANGUAGE_CHANGED_EVENT, () => {
    refreshLanguageButtons();
    refreshSettingsSummaries();
  });
  wireAccountRow({ account, reload });
}
