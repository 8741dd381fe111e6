import { afterEach, beforeEach, describe, mock, test } from 'node:test';
import assert from 'node:assert/strict';

import { installDom, pageMarkup } from '../support/dom.js';
import { callsOf, deferred, installBridge, removeBridge, settle } from '../support/fakeBridge.js';
import { TRANSLATIONS } from '../../src/js/i18n/catalogue.js';
import { initI18n, setLanguage } from '../../src/js/i18n.js';
import { accountErrorText, signOut } from '../../src/js/account/AccountManager.js';
import { initUiScale } from '../../src/js/ui/UiScale.js';
import { initDeclarativeActions } from '../../src/js/ui/DeclarativeActions.js';
import { initSettingsMenu, showSettingsScreen } from '../../src/js/settings/SettingsMenu.js';
import { initSettingsPanel, SIGN_OUT_ARM_TIMEOUT_MS } from '../../src/js/settings/SettingsManager.js';

const SCREENS = ['display', 'route', 'data', 'account', 'app', 'help'];

let dom;
const $ = (id) => document.getElementById(id);
const panel = () => $('settingsPanel');
const summary = (name) => panel().querySelector(`[data-settings-summary="${name}"]`).textContent;
const listRow = (name) => panel().querySelector(`[data-settings-open="${name}"]`);
const shownScreens = () => [...panel().querySelectorAll('[data-settings-screen]')].filter((s) => !s.hidden).map((s) => s.dataset.settingsScreen);
const listedRows = () => [...$('settingsMenu').children].filter((row) => !row.hidden)
  .map((row) => row.dataset.settingsOpen ?? row.id);

// Le panneau tel que le document le porte, avec les commandes des autres modules qu'il lit.
function installPage() {
  dom?.remove();
  dom = installDom({
    html: [pageMarkup('settingsBtn'), pageMarkup('settingsPanel'), pageMarkup('snapBtn'), pageMarkup('headingModeBtn'), pageMarkup('dataPanel')].join(''),
  });
  globalThis.MutationObserver = dom.window.MutationObserver;
}

function fakeAircraft(count) {
  const listeners = new Set();
  const library = {
    profiles: Array.from({ length: count }, (_, i) => ({ id: `ac${i}` })),
    listAircraftProfiles: () => [...library.profiles],
    onAircraftProfilesChanged: (listener) => listeners.add(listener),
    change(profiles) {
      library.profiles = profiles;
      for (const listener of listeners) listener();
    },
  };
  return library;
}

// Compte connecté par défaut ; `signOut` rend la promesse que l'essai règle.
function fakeAccount({ status = { signedIn: true, email: 'pilote@example.fr' }, signOutResult } = {}) {
  const account = {
    status,
    calls: 0,
    getAccountStatus: () => account.status,
    signOut: () => {
      account.calls += 1;
      return signOutResult ? signOutResult() : Promise.resolve({ signedIn: false });
    },
    accountErrorText,
  };
  return account;
}

function start({ prefs = {}, aircraft = fakeAircraft(1), account = fakeAccount(), reload = () => {} } = {}) {
  initI18n(prefs);
  initUiScale(prefs);
  initSettingsMenu({ aircraft });
  initSettingsPanel({ account, reload });
  return { aircraft, account };
}

async function openPanel() {
  $('settingsBtn').click();
  panel().classList.add('open');
  await settle();
}

async function closePanel() {
  panel().classList.remove('open');
  await settle();
}

beforeEach(() => {
  installPage();
  mock.timers.enable({ apis: ['setTimeout'] });
});

afterEach(async () => {
  mock.timers.runAll();
  await settle();
  mock.timers.reset();
  await setLanguage('fr', { persist: false });
  removeBridge();
  delete globalThis.MutationObserver;
  delete globalThis.toggleRouteSnap;
  dom.remove();
  dom = null;
});

describe('liste et rubriques', () => {
  test('le panneau s’ouvre sur la liste ; une rubrique remplace la liste ; Retour y revient', async () => {
    start();
    await openPanel();
    assert.deepEqual(shownScreens(), []);
    assert.equal($('settingsMenu').hidden, false);
    assert.equal($('settingsBackBtn').hidden, true);
    assert.equal($('settingsPanelTitle').textContent, 'PARAMÈTRES');

    listRow('display').click();
    assert.deepEqual(shownScreens(), ['display']);
    assert.equal($('settingsMenu').hidden, true);
    assert.equal($('settingsBackBtn').hidden, false);
    assert.equal($('settingsPanelTitle').textContent, 'Langue et affichage');

    $('settingsBackBtn').click();
    assert.deepEqual(shownScreens(), []);
    assert.equal($('settingsMenu').hidden, false);
    assert.equal($('settingsPanelTitle').textContent, 'PARAMÈTRES');
  });

  test('un nom qui n’est pas une rubrique montre la liste ; fermer le panneau sur une rubrique y ramène', async () => {
    start();
    await openPanel();
    for (const name of ['aircraft', 'inconnue', null, undefined]) {
      showSettingsScreen('route');
      showSettingsScreen(name);
      assert.deepEqual(shownScreens(), [], String(name));
    }
    showSettingsScreen('route');
    await closePanel();
    assert.deepEqual(shownScreens(), []);
    await openPanel();
    assert.equal($('settingsMenu').hidden, false);
    assert.equal($('settingsPanelTitle').textContent, 'PARAMÈTRES');
  });

  test('une seconde pose du menu ne double pas ses écoutes', async () => {
    start();
    initSettingsMenu({ aircraft: fakeAircraft(1) });
    assert.equal(panel().dataset.settingsMenu, 'ready');
    await openPanel();
    listRow('route').click();
    assert.deepEqual(shownScreens(), ['route']);
  });

  test('lignes listées : Application hors de l’application installable, Compte sans personne de connecté', async () => {
    const account = fakeAccount({ status: null });
    start({ account });
    await openPanel();
    assert.deepEqual(listedRows(), ['display', 'aircraftBtn', 'route', 'data', 'help']);
    assert.equal(panel().querySelector('.settings-account-row').hidden, true);

    // Connecté, et l'application peut se mettre à jour : les deux lignes reviennent.
    account.status = { signedIn: true, email: 'pilote@example.fr' };
    $('settingsBtn').click();
    $('settingsAppRow').hidden = false;
    $('settingsAppVersion').textContent = 'Version 0.34.3';
    showSettingsScreen(null);
    assert.deepEqual(listedRows(), ['display', 'aircraftBtn', 'route', 'data', 'account', 'app', 'help']);
    assert.equal(summary('account'), 'pilote@example.fr');
    assert.equal(summary('app'), 'Version 0.34.3');
    assert.equal(listRow('app').classList.contains('has-update'), false);

    $('settingsUpdateRow').hidden = false;
    showSettingsScreen(null);
    assert.equal(summary('app'), 'mise à jour');
    assert.equal(listRow('app').classList.contains('has-update'), true);
  });
});

describe('résumés', () => {
  test('langue et taille tirées des préférences', async () => {
    const cases = [
      [{ language: 'fr', uiScale: 'confort' }, 'Français · Confort'],
      [{ language: 'en', uiScale: 'large' }, 'English · Large'],
      [{ language: 'fr', uiScale: 'compact' }, 'Français · Compact'],
    ];
    for (const [prefs, expected] of cases) {
      installPage();
      start({ prefs });
      await openPanel();
      assert.equal(summary('display'), expected, JSON.stringify(prefs));
      const pressed = [...panel().querySelectorAll('[aria-pressed="true"]')].map((b) => b.dataset.languageOption ?? b.dataset.uiScale);
      assert.deepEqual(pressed.filter(Boolean), [prefs.language, prefs.uiScale]);
      await setLanguage('fr', { persist: false });
    }
  });

  test('avions : un, plusieurs, et en anglais ; un changement des profils réécrit le résumé', async () => {
    const aircraft = fakeAircraft(1);
    start({ aircraft });
    await openPanel();
    assert.equal(summary('aircraft'), '1 avion');
    aircraft.change([{ id: 'a' }, { id: 'b' }]);
    assert.equal(summary('aircraft'), '2 avions');
    await setLanguage('en', { persist: false });
    assert.equal(summary('aircraft'), '2 aircraft');
  });

  test('cartes et données : pays installés, et le cycle seulement s’il porte un numéro', async () => {
    start();
    const cases = [
      ['France', 'Cycle 2610', 'France · Cycle 2610'],
      ['France', 'Cache', 'France'],
      ['aucun pays', 'Cache', 'aucun pays'],
      ['', 'Cycle 2610', 'Cycle 2610'],
    ];
    for (const [country, cycle, expected] of cases) {
      $('dataInstalledCountry').textContent = country;
      $('dataCycleLabel').textContent = cycle;
      showSettingsScreen(null);
      assert.equal(summary('data'), expected, `${country} / ${cycle}`);
    }
  });

  test('route : mode de cap et aimant ; la commande hébergée renvoie au module et le résumé suit un tour plus tard', async () => {
    initDeclarativeActions(document);
    globalThis.toggleRouteSnap = () => {
      const snap = $('snapBtn');
      snap.setAttribute('aria-pressed', String(snap.getAttribute('aria-pressed') !== 'true'));
    };
    start();
    await openPanel();
    assert.equal(summary('route'), 'HDG Mag · aimant');
    listRow('route').click();
    assert.equal($('settingsSnapBtn').getAttribute('aria-pressed'), 'true');

    $('settingsSnapBtn').click();
    assert.equal($('snapBtn').getAttribute('aria-pressed'), 'false', 'l’action déclarée du module a joué');
    mock.timers.tick(0);
    assert.equal(summary('route'), 'HDG Mag · sans aimant');
    assert.equal($('settingsSnapBtn').getAttribute('aria-pressed'), 'false');
    assert.equal($('settingsSnapBtn').classList.contains('active'), false);

    $('headingModeBtn').textContent = 'HDG True';
    $('headingModeBtn').setAttribute('aria-pressed', 'true');
    $('settingsPanelTitle').click();
    mock.timers.tick(0);
    assert.equal(summary('route'), 'HDG True · sans aimant');
    assert.equal($('settingsHeadingModeBtn').textContent, 'HDG True');
    assert.equal($('settingsHeadingModeBtn').getAttribute('aria-pressed'), 'true');
  });
});

describe('langue et taille', () => {
  // Textes propres, titres et noms accessibles de tout ce que montre le panneau.
  // Les lignes de la mise à jour sont écrites par son module, qui suit la langue lui-même.
  function panelTexts() {
    return [...panel().querySelectorAll('*')].filter((node) => !node.closest('#settingsUpdateRow, #settingsAppRow')).flatMap((node) => [
      [...node.childNodes].filter((child) => child.nodeType === 3).map((child) => child.textContent.trim()).join(''),
      node.getAttribute('title') ?? '',
      node.getAttribute('aria-label') ?? '',
    ]).filter(Boolean);
  }

  test('passer en anglais réécrit tous les textes du panneau, rubrique ouverte gardée ; le français les redonne', async () => {
    const account = fakeAccount();
    start({ prefs: { uiScale: 'standard' }, aircraft: fakeAircraft(2), account });
    $('settingsAppVersion').textContent = 'Version 0.34.3';
    await openPanel();
    listRow('display').click();
    const french = panelTexts();

    panel().querySelector('[data-language-option="en"]').click();
    await settle();
    assert.equal(document.documentElement.getAttribute('lang'), 'en');
    assert.deepEqual(shownScreens(), ['display'], 'la rubrique reste ouverte');
    assert.equal($('settingsPanelTitle').textContent, 'Language and display');
    assert.equal(summary('display'), 'English · Standard');
    assert.equal(summary('aircraft'), '2 aircraft');
    assert.equal(summary('route'), 'HDG Mag · magnet');
    assert.equal($('accountSignOutBtn').textContent, 'Sign out');
    assert.deepEqual([...panel().querySelectorAll('[data-language-option]')].map((b) => [b.textContent, b.getAttribute('aria-pressed')]),
      [['Français', 'false'], ['English', 'true']]);

    // Tout texte montré est un texte du catalogue anglais, ou une donnée (adresse, version, cap, ›).
    const english = new Set(Object.values(TRANSLATIONS.en));
    const data = new Set([
      'pilote@example.fr', 'Version 0.34.3', 'HDG Mag', 'DATA', 'VAC auto', '‹', '›', '2 aircraft', 'English · Standard', 'HDG Mag · magnet',
      'aucun pays', // pied du panneau des données, que son module réécrit
    ]);
    const strays = panelTexts().filter((text) => !english.has(text) && !data.has(text));
    assert.deepEqual(strays, []);
    assert.equal(JSON.parse(localStorage.getItem('ventrel_prefs')).language, 'en', 'préférence écrite');

    panel().querySelector('[data-language-option="fr"]').click();
    await settle();
    assert.deepEqual(panelTexts(), french);
  });

  test('préférence de langue non écrite : avertissement, mais la langue a changé', async () => {
    installBridge((name) => {
      if (name === 'db_put_setting') throw new Error('disque plein');
      return name === 'db_get_settings' ? {} : null;
    });
    const warn = mock.method(console, 'warn', () => {});
    start();
    panel().querySelector('[data-language-option="en"]').click();
    await settle();
    await settle();
    assert.equal($('settingsPanelTitle').textContent, 'SETTINGS');
    const warning = warn.mock.calls.find((call) => call.arguments[0] === '[i18n] language preference write failed:');
    assert.ok(warning, JSON.stringify(warn.mock.calls.map((call) => String(call.arguments[0]))));
    assert.match(String(warning.arguments[1]), /disque plein/);
  });

  test('un cran de taille s’applique aussitôt, est gardé et marque son bouton', async () => {
    start({ prefs: { uiScale: 'standard' } });
    await openPanel();
    listRow('display').click();
    panel().querySelector('[data-ui-scale="large"]').click();
    assert.equal(document.documentElement.style.getPropertyValue('--ui-scale'), '1.3');
    assert.equal(JSON.parse(localStorage.getItem('ventrel_prefs')).uiScale, 'large');
    assert.deepEqual([...panel().querySelectorAll('[data-ui-scale].active')].map((b) => b.dataset.uiScale), ['large']);
    mock.timers.tick(0);
    assert.equal(summary('display'), 'Français · Large');
  });
});

describe('déconnexion en deux temps', () => {
  const button = () => $('accountSignOutBtn');
  const note = () => $('settingsAccountNote');
  const rowState = () => [button().textContent, button().disabled, note().hidden ? null : note().textContent];
  const WARNING = 'Les données locales de ce compte seront effacées. Elles reviendront à votre prochaine connexion, à condition d’avoir été synchronisées.';

  test('un appui arme sans rien envoyer ; le second envoie une fois, le bouton occupé ignore les appuis ; succès : rechargement', async () => {
    const reply = deferred();
    const account = fakeAccount({ signOutResult: () => reply.promise });
    const reloads = [];
    start({ account, reload: () => reloads.push(true) });
    assert.deepEqual(rowState(), ['Se déconnecter', false, null]);

    button().click();
    assert.deepEqual(rowState(), ['Confirmer la déconnexion', false, WARNING]);
    assert.equal(account.calls, 0);

    button().click();
    assert.deepEqual(rowState(), ['Déconnexion…', true, null]);
    button().click();
    $('settingsBtn').click();
    mock.timers.tick(SIGN_OUT_ARM_TIMEOUT_MS);
    assert.deepEqual(rowState(), ['Déconnexion…', true, null], 'ni l’engrenage ni le délai ne désarment un envoi');
    assert.equal(account.calls, 1);
    assert.equal(reloads.length, 0);

    reply.resolve({ signedIn: false });
    await settle();
    assert.equal(reloads.length, 1);
  });

  test('l’engrenage et le délai désarment ; rien n’est envoyé', async () => {
    const cases = [
      ['engrenage', () => $('settingsBtn').click()],
      ['délai écoulé', () => mock.timers.tick(SIGN_OUT_ARM_TIMEOUT_MS)],
    ];
    for (const [label, disarm] of cases) {
      installPage();
      const account = fakeAccount();
      start({ account });
      button().click();
      if (label === 'délai écoulé') {
        mock.timers.tick(SIGN_OUT_ARM_TIMEOUT_MS - 1);
        assert.equal(button().textContent, 'Confirmer la déconnexion', 'encore armé juste avant le délai');
      }
      disarm();
      assert.deepEqual(rowState(), ['Se déconnecter', false, null], label);
      assert.equal(account.calls, 0, label);
      // Désarmé, un appui ré-arme seulement.
      button().click();
      assert.equal(account.calls, 0, label);
      assert.equal(button().textContent, 'Confirmer la déconnexion', label);
    }
  });

  test('refus du back-end : le pilote reste connecté, la raison s’affiche et suit la langue, le bouton resservit', async () => {
    const account = fakeAccount({ signOutResult: () => Promise.reject({ code: 'pendingChanges', message: 'pending' }) });
    const reloads = [];
    start({ account, reload: () => reloads.push(true) });
    button().click();
    button().click();
    await settle();
    assert.deepEqual(rowState(), [
      'Se déconnecter', false,
      'Des modifications n’ont pas encore rejoint votre compte. Reconnectez-vous au réseau avant de changer de compte, sous peine de les perdre.',
    ]);
    assert.equal(reloads.length, 0);
    assert.equal(panel().querySelector('.settings-account-row').hidden, false);

    await setLanguage('en', { persist: false });
    assert.deepEqual(rowState(), ['Sign out', false, 'Some changes have not reached your account yet. Get back online before switching accounts, or they will be lost.']);
    button().click();
    assert.deepEqual(rowState(), ['Confirm sign-out', false, 'This account’s local data will be erased. It returns when you sign back in, provided it was synchronised.']);
  });

  test('armé, un changement de langue garde l’étape', async () => {
    start();
    button().click();
    await setLanguage('en', { persist: false });
    assert.deepEqual(rowState(), ['Confirm sign-out', false, 'This account’s local data will be erased. It returns when you sign back in, provided it was synchronised.']);
  });

  test('par le vrai pont : le premier appui n’appelle aucune commande, le second une seule « account_sign_out »', async () => {
    const calls = installBridge((name) => {
      if (name === 'account_sign_out') throw 'fonctionnalité non disponible : account_sign_out';
      return null;
    });
    start({ account: { ...fakeAccount(), signOut, accountErrorText } });
    const sent = () => calls.filter((call) => !call.name.startsWith('db_')).map((call) => call.name);
    button().click();
    await settle();
    assert.deepEqual(sent(), []);
    button().click();
    await settle();
    assert.deepEqual(sent(), ['account_sign_out']);
    assert.deepEqual(callsOf(calls, 'account_sign_out')[0].args, {});
    assert.deepEqual(rowState(), ['Se déconnecter', false, 'fonctionnalité non disponible : account_sign_out']);
  });
});

test('textes hostiles montrés comme du texte', async () => {
  const hostile = '<img src=x onerror="globalThis.__pwned=1">';
  const account = fakeAccount({
    status: { signedIn: true, email: hostile },
    signOutResult: () => Promise.reject({ code: 'x', message: `<b>${hostile}</b>` }),
  });
  start({ account });
  $('dataInstalledCountry').textContent = hostile;
  $('settingsAppRow').hidden = false;
  $('settingsAppVersion').textContent = hostile;
  $('accountSignOutBtn').click();
  $('accountSignOutBtn').click();
  await settle();
  showSettingsScreen(null);
  assert.equal($('settingsAccountEmail').textContent, hostile);
  assert.equal($('settingsAccountNote').textContent, `<b>${hostile}</b>`);
  for (const name of ['account', 'data', 'app']) assert.equal(summary(name), hostile, name);
  assert.equal(panel().querySelector('img, b'), null);
  assert.equal(globalThis.__pwned, undefined);
});

test('texte d’une erreur du compte : code nommé, sinon message, sinon serveur', () => {
  const cases = [
    [{ code: 'pendingChanges', message: 'ignoré' }, 'Des modifications n’ont pas encore rejoint votre compte. Reconnectez-vous au réseau avant de changer de compte, sous peine de les perdre.'],
    [{ code: 'offline' }, 'Aucune connexion au serveur. Vérifiez votre réseau, puis réessayez.'],
    [{ code: 'inconnu', message: 'refus du serveur de comptes' }, 'refus du serveur de comptes'],
    [{ code: 'inconnu', message: '  ' }, 'Le serveur n’a pas pu traiter la demande.'],
    [{}, 'Le serveur n’a pas pu traiter la demande.'],
    [null, 'Le serveur n’a pas pu traiter la demande.'],
  ];
  for (const [error, expected] of cases) assert.equal(accountErrorText(error), expected, JSON.stringify(error));
});

test('signOut : refus du back-end rendu en enregistrement { code, message } ; sans pont, « notConfigured »', async () => {
  const cases = [
    ['{"code":"pendingChanges","message":"2 modifications"}', { code: 'pendingChanges', message: '2 modifications' }],
    ['fonctionnalité non disponible : account_sign_out', { code: '', message: 'fonctionnalité non disponible : account_sign_out' }],
    [new Error('pont coupé'), { code: '', message: 'pont coupé' }],
  ];
  for (const [refusal, expected] of cases) {
    installBridge(() => {
      throw refusal;
    });
    await assert.rejects(signOut(), (error) => {
      assert.deepEqual(error, expected);
      return true;
    });
  }
  removeBridge();
  await assert.rejects(signOut(), (error) => error.code === 'notConfigured');
});
